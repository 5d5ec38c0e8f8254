// The operation of the "working" dialogs' tests.
#pragma once

#include <atomic>

#include "RtlSync.h"
#include "uQXStanAsync.h"

namespace QuonixTest {

using namespace Quonix;

// An operation that runs until its time is up or it is aborted.
class TTimedOperation : public TInterfacedObject, public IQXStanAsyncOperation {
  QX_CLASS(TTimedOperation, TInterfacedObject)
  QX_INTERFACES(TInterfacedObject, IQXStanAsyncOperation)
 public:
  TTimedOperation(IQXStanAsyncExecutor* AExecutor, uint32_t AMs, bool AAbortable)
      : FExecutor(AExecutor), FMs(AMs), FAbortable(AAbortable) {}
  void Execute() override {
    FExecutor->Launched();
    FAborted.WaitFor(FMs);
  }
  void AbortJob() override {
    ++FAborts;
    FAborted.SetEvent();
  }
  bool AbortSupported() override { return FAbortable; }
  std::atomic<int> FAborts{0};

 private:
  IQXStanAsyncExecutor* FExecutor;
  uint32_t FMs;
  bool FAbortable;
  TEvent FAborted{true, false};
};

}  // namespace QuonixTest
