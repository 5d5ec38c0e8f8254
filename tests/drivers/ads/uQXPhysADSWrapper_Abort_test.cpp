// Aborting a running statement from another thread: it stops the execution it was meant for, never
// a later one, and never one of another connection.
#include <atomic>
#include <chrono>
#include <thread>

#include "uQXPhysADS_fixture.h"

namespace QuonixTest {
namespace {

using namespace std::chrono_literals;

// Runs long enough that only an abort ends it within a test's time.
constexpr const char16_t* CLongSQL =
    u"WITH RECURSIVE C(X) AS (SELECT 1 UNION ALL SELECT X + 1 FROM C WHERE X < 2000000000) SELECT COUNT(*) AS N FROM C";
constexpr const char16_t* CShortSQL =
    u"WITH RECURSIVE C(X) AS (SELECT 1 UNION ALL SELECT X + 1 FROM C WHERE X < 20000) SELECT COUNT(*) AS N FROM C";

// ASQL run on AConn in a thread of its own, bracketed as a command brackets an execution.
class TExecution {
 public:
  TExecution(TADSConnection& AConn, const char16_t* ASQL)
      : FThread([this, &AConn, ASQL] {
          Failure = ADSRaised([&] {
            AConn.EnableAbort();
            try {
              TADSSession::Exec(AConn, ASQL);
            } catch (...) {
              AConn.DisableAbort();
              throw;
            }
            AConn.DisableAbort();
          });
          FDone = true;
        }) {}
  ~TExecution() { Join(); }
  bool Done() const { return FDone; }
  void Join() {
    if (FThread.joinable()) FThread.join();
  }

  std::unique_ptr<EADSNativeException> Failure;

 private:
  std::atomic<bool> FDone{false};
  std::thread FThread;
};

// Aborts AConn until AExecution ends; false when it did not end within the bound.
bool AbortUntilDone(TADSConnection& AConn, TExecution& AExecution) {
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!AExecution.Done() && std::chrono::steady_clock::now() < deadline) {
    AConn.Abort();
    std::this_thread::sleep_for(10ms);
  }
  return AExecution.Done();
}

TEST(ADSAbort, AnAbortFromAnotherThreadStopsTheRunningStatement) {
  TADSSession s(CADSBuilds[0]);
  auto conn = s.Connect();
  TExecution run(*conn, CLongSQL);
  ASSERT_TRUE(AbortUntilDone(*conn, run));
  run.Join();
  ASSERT_NE(run.Failure, nullptr);
  EXPECT_EQ(run.Failure->GetErrors(0)->GetKind(), TQXCommandExceptionKind::ekCmdAborted);
}

TEST(ADSAbort, AnAbortOutsideAnExecutionLeavesTheNextOneAlone) {
  TADSSession s(CADSBuilds[0]);
  auto conn = s.Connect();
  conn->Abort();  // before any execution
  {
    TExecution first(*conn, CShortSQL);
    first.Join();
    EXPECT_EQ(first.Failure, nullptr);
  }
  conn->Abort();  // after the execution's end
  TExecution next(*conn, CShortSQL);
  next.Join();
  EXPECT_EQ(next.Failure, nullptr);
}

TEST(ADSAbort, OfTwoConnectionsOnTwoThreadsOnlyTheAbortedOneStops) {
  TADSSession s(CADSBuilds[0]);
  auto aborted = s.Connect();
  auto other = s.Connect();
  TExecution stopped(*aborted, CLongSQL);
  TExecution running(*other, CShortSQL);
  ASSERT_TRUE(AbortUntilDone(*aborted, stopped));
  stopped.Join();
  running.Join();
  ASSERT_NE(stopped.Failure, nullptr);
  EXPECT_EQ(stopped.Failure->GetErrors(0)->GetKind(), TQXCommandExceptionKind::ekCmdAborted);
  EXPECT_EQ(running.Failure, nullptr);
}

}  // namespace
}  // namespace QuonixTest
