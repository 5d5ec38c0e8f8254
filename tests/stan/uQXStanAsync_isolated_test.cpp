// No dialog library is registered in this process: the executor must fail its set-up cleanly.
#include <gtest/gtest.h>

#include <thread>

#include "uQXStanAsync.h"
#include "uQXStanGUIHook.h"

using namespace Quonix;

namespace {

// Counts its runs, so the test can tell a set-up that was refused from one that went on to
// execute.
class TCountingOp : public TInterfacedObject, public IQXStanAsyncOperation {
  QX_CLASS(TCountingOp, TInterfacedObject)
  QX_INTERFACES(TInterfacedObject, IQXStanAsyncOperation)
 public:
  int Runs = 0;
  void Execute() override { ++Runs; }
  void AbortJob() override {}
  bool AbortSupported() override { return true; }
};

class TGuiHook : public TQXGUIHook {
 public:
  std::thread::id Main = std::this_thread::get_id();
  String GetProvider() const override { return u"Forms"; }
  bool IsGUIRunning() const override { return true; }
  // Makes the test's thread the GUI thread. Without one, amCancelDialog would fall back to
  // blocking and need no dialog.
  bool IsMainThread() const override { return std::this_thread::get_id() == Main; }
};

}  // namespace

TEST(AsyncExecutorWithoutDialogs, SetupFailsWithTheRegistryErrorAndRunsNothing) {
  TGuiHook hook;
  QXSetGUIHook(&hook);
  FQXGUIxSilentMode = false;
  IPtr<IQXStanAsyncExecutor> exec;
  QXCreateInterface(exec);
  IPtr<TCountingOp> op(new TCountingOp());
  // Each case lacks a different thing: the first needs the wait cursor because it isn't silent,
  // the second needs the dialog even though it is.
  struct {
    TQXStanAsyncMode Mode;
    bool Silent;
  } cases[] = {{TQXStanAsyncMode::amBlocking, false}, {TQXStanAsyncMode::amCancelDialog, true}};
  for (const auto& c : cases) {
    EXPECT_THROW(exec->Setup(op.Get(), c.Mode, 1000, nullptr, c.Silent), Exception);
    EXPECT_EQ(exec->GetOperation(), nullptr);
    // Only the test's own reference is left, so the failed set-up let go of the operation. The
    // waiting count must be back at zero too, or later waiting runs would be refused.
    EXPECT_EQ(op->RefCount(), 1);
    EXPECT_EQ(TQXStanAsyncExecutor::GetWaitingCount(), 0);
  }
  // A silent blocking run needs neither.
  exec->Setup(op.Get(), TQXStanAsyncMode::amBlocking, TQXStanAsyncExecutor::CInfinite, nullptr, true);
  exec->Run();
  EXPECT_EQ(op->Runs, 1);
  // The hook is a local object, so it is uninstalled before it goes out of scope.
  QXSetGUIHook(nullptr);
}
