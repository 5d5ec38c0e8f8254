// The first use of the process-wide expression registry, from many threads at once: it needs a
// process of its own, where nothing has created the registry yet.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "uQXStanExpr.h"

namespace QuonixTest {
namespace {

using namespace Quonix;

TEST(ExprManagerFirstUse, ManyThreadsGetOneCompleteRegistry) {
  constexpr int CThreads = 8;
  std::atomic<int> ready{0};
  std::vector<TQXExpressionManager*> seen(CThreads);
  std::vector<int> found(CThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < CThreads; ++i)
    threads.emplace_back([&, i] {
      ready.fetch_add(1);
      while (ready.load() < CThreads) {
      }
      seen[static_cast<size_t>(i)] = QXExpressionManager();
      found[static_cast<size_t>(i)] = seen[static_cast<size_t>(i)]->FindFunction(u"IIF");
    });
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < CThreads; ++i) {
    EXPECT_EQ(seen[static_cast<size_t>(i)], seen[0]);
    EXPECT_GE(found[static_cast<size_t>(i)], 0) << "a registry is handed out only once filled";
  }
}

}  // namespace
}  // namespace QuonixTest
