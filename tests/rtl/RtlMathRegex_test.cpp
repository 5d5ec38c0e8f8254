// The process-wide random generator and the per-thread regular-expression cache under several
// threads at once, and the limits that stop a runaway match.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "RtlMath.h"
#include "RtlRegex.h"

namespace QuonixTest {
namespace {

using namespace Quonix;

TEST(RtlMath, RoundingGoesHalfToEven) {
  const struct {
    double In, Out;
  } cases[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {-2.5, -2}, {-3.5, -4}, {2.4999, 2}, {2.5001, 3}};
  for (const auto& c : cases) EXPECT_EQ(Round(c.In), c.Out) << c.In;
}

TEST(RtlMathRegex, ThreadsShareTheGeneratorAndKeepTheirOwnPatterns) {
  Randomize();
  std::vector<std::thread> threads;
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        const int64_t n = Random(7);
        const double f = RandomFloat();
        if (n < 0 || n >= 7 || f < 0 || f >= 1) ++failures[static_cast<size_t>(t)];
        // More patterns than the cache holds, so entries are dropped and compiled again.
        const String digits = u"^a{" + String(1, static_cast<char16_t>(u'1' + i % 9)) + u"}$";
        const String text(static_cast<size_t>(i % 9 + 1), u'a');
        if (!ExecRegExpr(digits, text) || ExecRegExpr(digits, text + u"b")) ++failures[static_cast<size_t>(t)];
      }
    });
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
  EXPECT_EQ(Random(0), 0);
  EXPECT_EQ(Random(-3), 0);
}

TEST(RtlRegex, BadPatternsAndRunawayMatchesRaise) {
  try {
    ExecRegExpr(u"ab(c", u"abc");
    FAIL() << "no error";
  } catch (const ERegExprError& e) {
    EXPECT_EQ(e.GetOffset(), 4);
  }
  try {
    ExecRegExpr(u"(a|aa)+$", String(40, u'a') + u"b");
    FAIL() << "no error";
  } catch (const ERegExprError& e) {
    EXPECT_EQ(e.GetOffset(), -1);
  }
  EXPECT_TRUE(ExecRegExpr(u"\\p{Lu}", u"abÄ"));
}

}  // namespace
}  // namespace QuonixTest
