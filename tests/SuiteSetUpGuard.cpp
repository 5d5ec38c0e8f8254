// Linked into every test executable. When a suite's SetUpTestSuite fails, the test framework marks
// each of its tests "skipped", and ctest counts skipped tests as passing, so a broken fixture would
// hide a whole suite behind a green run. This listener turns that case into a failing process
// before the first of those tests is reported.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

class TSuiteSetUpGuard : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo& Info) override {
    const ::testing::TestSuite* Suite = ::testing::UnitTest::GetInstance()->current_test_suite();
    if (Suite == nullptr || !Suite->ad_hoc_test_result().Failed()) return;
    std::printf("[  FAILED  ] %s: the suite's set-up failed, so %s would be reported as skipped\n",
                Info.test_suite_name(), Info.name());
    std::fflush(stdout);
    std::_Exit(1);
  }
};

const bool Registered = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new TSuiteSetUpGuard);
  return true;
}();

}  // namespace
