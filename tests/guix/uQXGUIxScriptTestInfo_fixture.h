// What a running script reports to the script dialogs of the tests.
#pragma once

#include "RtlClasses.h"
#include "uQXGUIxIntf.h"

namespace QuonixTest {

using namespace Quonix;

// What a running script reports.
class TFakeInfo : public TInterfacedObject, public IQXGUIxScriptDialogInfoProvider {
  QX_CLASS(TFakeInfo, TInterfacedObject)
  QX_INTERFACES(TInterfacedObject, IQXGUIxScriptDialogInfoProvider)
 public:
  TStrings* GetCallStack() override { return &FStack; }
  int GetTotalJobSize() override { return FSize; }
  int GetTotalJobDone() override { return FDone; }
  int GetTotalPct10Done() override { return FPct10; }
  int GetTotalErrors() override { return FErrors; }
  bool GetIsRunning() override { return FRunning; }
  void RequestStop() override { ++FStops; }
  TStringList FStack;
  int FSize = 0, FDone = 0, FPct10 = 0, FErrors = 0, FStops = 0;
  bool FRunning = true;
};

}  // namespace QuonixTest
