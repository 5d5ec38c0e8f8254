// The base classes of the dialog implementations. Nothing here needs a GUI toolkit, so a console
// program links this unit for its own implementations.
#pragma once

#include <memory>

#include "RtlLocale.h"
#include "uQXGUIxIntf.h"
#include "uQXStanFactory.h"
#include "uQXStanUtil.h"

namespace Quonix {

// Dialog classes derive from it, so that their factories serve requests for the process's dialog
// provider.
class TQXGUIxObject : public TQXObject {
  QX_OBJECT_CLASS(TQXGUIxObject, TQXObject)
 public:
  // In the design environment the forms family always serves; otherwise an empty request stands
  // for FQXGUIxProvider. Provider names compare without regard to case.
  static bool ClassIsFactoryEnabled(const String& AFactoryProvider, const String& ARequestedProvider);
};

// The wait cursor's state shared by every provider: the cursor kind and the two events. The
// providers fill in the five operations.
class TQXGUIxWaitCursorImplBase : public TQXGUIxObject, public IQXGUIxWaitCursor {
  QX_OBJECT_CLASS(TQXGUIxWaitCursorImplBase, TQXGUIxObject)
  QX_INTERFACES(TQXGUIxObject, IQXGUIxWaitCursor)
 public:
  TQXGUIxScreenCursor GetWaitCursor() override { return FWaitCursor; }
  void SetWaitCursor(TQXGUIxScreenCursor AValue) override { FWaitCursor = AValue; }
  TNotifyEvent GetOnShow() override { return FOnShow; }
  void SetOnShow(TNotifyEvent AValue) override { FOnShow = std::move(AValue); }
  TNotifyEvent GetOnHide() override { return FOnHide; }
  void SetOnHide(TNotifyEvent AValue) override { FOnHide = std::move(AValue); }

 protected:
  TQXGUIxScreenCursor FWaitCursor = TQXGUIxScreenCursor::gcrSQLWait;
  TNotifyEvent FOnShow;
  TNotifyEvent FOnHide;
};

// The wait cursor of a family with windows: StartWait shows the cursor, StopWait hides it 50 to
// about 100 ms later through a synchronized timer, so that a StartWait soon after leaves it on
// screen without a hide and a show. Every operation does nothing while QXGUIxSilent answers true
// (silent mode, a worker thread, no GUI) or the kind is gcrNone; so the screen is only touched in
// the main thread. The family fills in the three cursor operations.
//
// States: hidden; shown; shown with a stop pending (the timer running). PopWait hides the cursor
// and remembers which of the three it left; PushWait goes back there (a pending stop starts
// again from that moment); ForceStopWait hides and forgets.
class TQXGUIxVisualWaitCursorImplBase : public TQXGUIxWaitCursorImplBase {
  QX_OBJECT_CLASS(TQXGUIxVisualWaitCursorImplBase, TQXGUIxWaitCursorImplBase)
 public:
  // The delay between a stop request and the hide, and the timer's period.
  static constexpr uint64_t CStopDelay = 50;

  ~TQXGUIxVisualWaitCursorImplBase() override;
  // The kind starts as gcrSQLWait.
  void Initialize() override;

  void StartWait() override;
  void StopWait() override;
  void PushWait() override;
  void PopWait() override;
  void ForceStopWait() override;

  // The timer's event: hides the cursor once the stop request is CStopDelay old. Runs in the main
  // thread (the timer is synchronized); tests call it directly.
  void TimerProc();

 protected:
  // Is the wait cursor on screen now.
  virtual bool IsCursorShown() = 0;
  // Puts the default cursor back; true when it could.
  virtual bool InternalHideCursor() = 0;
  // Puts the wait cursor on screen.
  virtual void InternalShowCursor() = 0;

  bool IsVisible();
  void StartTimer();
  void StopTimer();
  // OnShow, then the cursor; nothing when it is on screen already.
  void ShowCursor();
  // The default cursor, then OnHide when the family could put it back.
  void HideCursor();

  std::unique_ptr<TQXTimer> FTimer;  // made on the first stop request
  // The tick (QXGetTickCount) of the pending stop request; FStopPending tells whether there is
  // one, since any tick, 0 included, may be the moment of a request.
  uint64_t FStopRequestTime = 0;
  bool FStopPending = false;
  // What PopWait left: 0 hidden, 1 shown, 2 shown with a stop pending.
  int FWasActive = 0;
};

// The script dialog's state shared by every provider: its six events, caption and options,
// answered from fields. The providers fill in the six operations that show the run.
class TQXGUIxScriptImplBase : public TQXGUIxObject, public IQXGUIxScriptDialog {
  QX_OBJECT_CLASS(TQXGUIxScriptImplBase, TQXGUIxObject)
  QX_INTERFACES(TQXGUIxObject, IQXGUIxScriptDialog)
 public:
  TNotifyEvent GetOnShow() override { return FOnShow; }
  void SetOnShow(TNotifyEvent AValue) override { FOnShow = std::move(AValue); }
  TNotifyEvent GetOnHide() override { return FOnHide; }
  void SetOnHide(TNotifyEvent AValue) override { FOnHide = std::move(AValue); }
  TQXGUIxScriptProgressEvent GetOnProgress() override { return FOnProgress; }
  void SetOnProgress(TQXGUIxScriptProgressEvent AValue) override { FOnProgress = std::move(AValue); }
  TQXGUIxScriptOutputEvent GetOnOutput() override { return FOnOutput; }
  void SetOnOutput(TQXGUIxScriptOutputEvent AValue) override { FOnOutput = std::move(AValue); }
  TQXGUIxScriptInputEvent GetOnInput() override { return FOnInput; }
  void SetOnInput(TQXGUIxScriptInputEvent AValue) override { FOnInput = std::move(AValue); }
  TQXGUIxScriptPauseEvent GetOnPause() override { return FOnPause; }
  void SetOnPause(TQXGUIxScriptPauseEvent AValue) override { FOnPause = std::move(AValue); }
  String GetCaption() override { return FCaption; }
  void SetCaption(const String& AValue) override { FCaption = AValue; }
  TQXGUIxScriptOptions GetOptions() override { return FOptions; }
  void SetOptions(TQXGUIxScriptOptions AValue) override { FOptions = AValue; }

 protected:
  TNotifyEvent FOnShow;
  TNotifyEvent FOnHide;
  TQXGUIxScriptProgressEvent FOnProgress;
  TQXGUIxScriptOutputEvent FOnOutput;
  TQXGUIxScriptInputEvent FOnInput;
  TQXGUIxScriptPauseEvent FOnPause;
  String FCaption;
  TQXGUIxScriptOptions FOptions;
};

// The script dialog of a family with windows: "Quonix Processing", the call stack, the output
// and the automatic hide, no event set.
class TQXGUIxVisualScriptImplBase : public TQXGUIxScriptImplBase {
  QX_OBJECT_CLASS(TQXGUIxVisualScriptImplBase, TQXGUIxScriptImplBase)
 public:
  void Initialize() override;

  // The texts of the size labels, in the format settings given (the calling thread's in the
  // dialogs): "<unknown>" for a size of 0 or less (AProcessed: "%d bytes" for that too), bytes
  // up to 999, then "0.000 Kb" and above 999999 "0.000 Mb".
  static String SizeText(int ASize, bool AProcessed, const TFormatSettings& AFormat);
  // The per mille done as "0.0 %"; "<unknown>" while the total size is not known.
  static String PercentText(int ATotalSize, int APct10Done, const TFormatSettings& AFormat);
};

}  // namespace Quonix
