#include "uQXGUIxManager.h"

#include "RtlNumber.h"
#include "RtlString.h"
#include "uQXStanResStrs.h"
#include "uQXStanUtil.h"

namespace Quonix {

bool TQXGUIxObject::ClassIsFactoryEnabled(const String& AFactoryProvider, const String& ARequestedProvider) {
  String requested;
  if (QXIsDesignTime())
    requested = u"Forms";
  else if (ARequestedProvider.empty())
    requested = FQXGUIxProvider;
  else
    requested = ARequestedProvider;
  return QXCompareText(AFactoryProvider, requested) == 0;
}

// =============================================================================================
// TQXGUIxVisualWaitCursorImplBase

// The family's destructor runs ForceStopWait: the cursor operations are its own, gone here.
TQXGUIxVisualWaitCursorImplBase::~TQXGUIxVisualWaitCursorImplBase() {
  StopTimer();
  FTimer.reset();
}

void TQXGUIxVisualWaitCursorImplBase::Initialize() {
  TQXGUIxWaitCursorImplBase::Initialize();
  FWaitCursor = TQXGUIxScreenCursor::gcrSQLWait;
}

bool TQXGUIxVisualWaitCursorImplBase::IsVisible() {
  return !QXGUIxSilent() && FWaitCursor != TQXGUIxScreenCursor::gcrNone;
}

void TQXGUIxVisualWaitCursorImplBase::StartWait() {
  if (!IsVisible()) return;
  StopTimer();
  ShowCursor();
}

void TQXGUIxVisualWaitCursorImplBase::StopWait() {
  if (IsVisible()) StartTimer();
}

void TQXGUIxVisualWaitCursorImplBase::StartTimer() {
  if (!FTimer) {
    FTimer = std::make_unique<TQXTimer>();
    FTimer->SetInterval(static_cast<uint32_t>(CStopDelay));
    FTimer->SetOptions({TQXTimerOption::toSynchronized});
    FTimer->OnTimer = [this] { TimerProc(); };
  }
  FTimer->SetEnabled(true);
  FStopRequestTime = QXGetTickCount();
  FStopPending = true;
}

void TQXGUIxVisualWaitCursorImplBase::StopTimer() {
  if (FTimer) FTimer->SetEnabled(false);
  FStopRequestTime = 0;
  FStopPending = false;
}

void TQXGUIxVisualWaitCursorImplBase::TimerProc() {
  if (!FStopPending || !QXTimeout(FStopRequestTime, CStopDelay)) return;
  if (IsVisible()) HideCursor();
  StopTimer();
}

void TQXGUIxVisualWaitCursorImplBase::ShowCursor() {
  if (IsCursorShown()) return;
  if (FOnShow) FOnShow(this);
  InternalShowCursor();
}

void TQXGUIxVisualWaitCursorImplBase::HideCursor() {
  if (InternalHideCursor() && FOnHide) FOnHide(this);
}

void TQXGUIxVisualWaitCursorImplBase::PopWait() {
  if (!IsVisible()) return;
  if (!IsCursorShown())
    FWasActive = 0;
  else
    FWasActive = FStopPending ? 2 : 1;
  HideCursor();
  StopTimer();
}

void TQXGUIxVisualWaitCursorImplBase::PushWait() {
  if (!IsVisible()) return;
  if (FWasActive == 1) {
    ShowCursor();
  } else if (FWasActive == 2) {
    ShowCursor();
    StartTimer();
  }
}

void TQXGUIxVisualWaitCursorImplBase::ForceStopWait() {
  // Like every other operation, nothing for another thread (the screen and the timer state are
  // the main thread's), in silent mode or for the kind gcrNone, so no event fires then.
  if (!IsVisible()) return;
  StopTimer();
  HideCursor();
  FWasActive = 0;
}

// =============================================================================================
// TQXGUIxVisualScriptImplBase

void TQXGUIxVisualScriptImplBase::Initialize() {
  TQXGUIxScriptImplBase::Initialize();
  FCaption = S_QX_ScriptDialogDefCaption;
  FOptions = {TQXGUIxScriptOption::ssCallstack, TQXGUIxScriptOption::ssConsole, TQXGUIxScriptOption::ssAutoHide};
  FOnShow = nullptr;
  FOnHide = nullptr;
  FOnProgress = nullptr;
  FOnOutput = nullptr;
  FOnInput = nullptr;
  FOnPause = nullptr;
}

String TQXGUIxVisualScriptImplBase::SizeText(int ASize, bool AProcessed, const TFormatSettings& AFormat) {
  if (ASize <= 0 && !AProcessed) return u"<unknown>";
  if (ASize <= 999) return IntToStr(ASize) + u" bytes";
  if (ASize > 999999) return FormatFloat(u"0.000 Mb", ASize / 1000000.0, AFormat);
  return FormatFloat(u"0.000 Kb", ASize / 1000.0, AFormat);
}

String TQXGUIxVisualScriptImplBase::PercentText(int ATotalSize, int APct10Done, const TFormatSettings& AFormat) {
  if (ATotalSize <= 0) return u"<unknown>";
  return FormatFloat(u"0.0 %", APct10Done / 10.0, AFormat);
}

}  // namespace Quonix
