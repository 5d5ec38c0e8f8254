// The dialogs' interfaces and shared declarations, and the process-wide choice of the dialog
// provider. The library shows its dialogs through these interfaces only; the dialog families
// ("Forms", "FMX", and the console wait cursor) implement them.
#pragma once

#include <atomic>
#include <functional>

#include "RtlClasses.h"
#include "uQXStanGUIHook.h"
#include "uQXStanIntf.h"

namespace Quonix {

class EQXDBEngineException;
struct IQXGUIxScriptDialogInfoProvider;

// ---------------------------------------------------------------------------------------------
// Enumerations

QX_ENUM(TQXGUIxLoginHistoryStorage, hsRegistry, hsFile)
QX_ENUM(TQXGUIxScreenCursor, gcrNone, gcrDefault, gcrHourGlass, gcrSQLWait, gcrAppWait)
// The kinds of script output lines.
QX_ENUM(TQXScriptOuputKind, soSeparator, soEcho, soScript, soInfo, soError, soConnect, soServerOutput,
        soUserOutput, soCommand, soMacro, soData, soParam)
QX_ENUM(TQXGUIxScriptOption, ssCallstack, ssConsole, ssAutoHide)
using TQXGUIxScriptOptions = TQXSet<TQXGUIxScriptOption>;

// ---------------------------------------------------------------------------------------------
// Events

using TQXGUIxLoginDialogEvent = std::function<void(TObject* ASender, bool& AResult)>;
using TQXGUIxErrorDialogEvent = std::function<void(TObject* ASender, EQXDBEngineException* AException)>;
using TQXGUIxScriptProgressEvent =
    std::function<void(TObject* ASender, const IPtr<IQXGUIxScriptDialogInfoProvider>& AInfoProvider)>;
using TQXGUIxScriptOutputEvent = std::function<void(TObject* ASender, const String& AStr)>;
using TQXGUIxScriptInputEvent = std::function<void(TObject* ASender, const String& APrompt, String& AResult)>;
using TQXGUIxScriptPauseEvent = std::function<void(TObject* ASender, const String& APrompt)>;
// The action the login dialog runs to connect.
using TQXGUIxLoginAction = std::function<void()>;

// ---------------------------------------------------------------------------------------------
// Interfaces

// The login dialog.
struct IQXGUIxLoginDialog : virtual IInterface {
  static constexpr TGUID IID = QXGuid("{3E9B315B-F456-4175-A864-B2573C4A2200}");
  virtual IPtr<IQXStanConnectionDef> GetConnectionDef() = 0;
  virtual TNotifyEvent GetOnHide() = 0;
  virtual TNotifyEvent GetOnShow() = 0;
  virtual String GetCaption() = 0;
  virtual bool GetChangeExpiredPassword() = 0;
  virtual bool GetHistoryEnabled() = 0;
  virtual String GetHistoryKey() = 0;
  virtual TQXGUIxLoginHistoryStorage GetHistoryStorage() = 0;
  virtual bool GetHistoryWithPassword() = 0;
  virtual int GetLoginRetries() = 0;
  virtual TQXGUIxLoginDialogEvent GetOnChangePassword() = 0;
  virtual TQXGUIxLoginDialogEvent GetOnLogin() = 0;
  virtual TStrings* GetVisibleItems() = 0;
  virtual void SetConnectionDef(IQXStanConnectionDef* AValue) = 0;
  virtual void SetOnHide(TNotifyEvent AValue) = 0;
  virtual void SetOnShow(TNotifyEvent AValue) = 0;
  virtual void SetCaption(const String& AValue) = 0;
  virtual void SetChangeExpiredPassword(bool AValue) = 0;
  virtual void SetHistoryEnabled(bool AValue) = 0;
  virtual void SetHistoryKey(const String& AValue) = 0;
  virtual void SetHistoryStorage(TQXGUIxLoginHistoryStorage AValue) = 0;
  virtual void SetHistoryWithPassword(bool AValue) = 0;
  virtual void SetLoginRetries(int AValue) = 0;
  virtual void SetOnChangePassword(TQXGUIxLoginDialogEvent AValue) = 0;
  virtual void SetOnLogin(TQXGUIxLoginDialogEvent AValue) = 0;
  virtual void SetVisibleItems(TStrings* AValue) = 0;
  virtual void GetAllLoginParams() = 0;
  // Shows the dialog and runs AAction to connect; false when the user cancelled.
  virtual bool Execute(TQXGUIxLoginAction AAction) = 0;
};

// The wait cursor. StartWait and StopWait bracket one period of waiting; PushWait and PopWait
// suspend and resume it.
struct IQXGUIxWaitCursor : virtual IInterface {
  static constexpr TGUID IID = QXGuid("{3E9B315B-F456-4175-A864-B2573C4A2201}");
  virtual TQXGUIxScreenCursor GetWaitCursor() = 0;
  virtual void SetWaitCursor(TQXGUIxScreenCursor AValue) = 0;
  virtual TNotifyEvent GetOnShow() = 0;
  virtual void SetOnShow(TNotifyEvent AValue) = 0;
  virtual TNotifyEvent GetOnHide() = 0;
  virtual void SetOnHide(TNotifyEvent AValue) = 0;
  virtual void StartWait() = 0;
  virtual void StopWait() = 0;
  virtual void PushWait() = 0;
  virtual void PopWait() = 0;
  virtual void ForceStopWait() = 0;
};

// The dialog shown while an operation runs in a worker thread. Delays are in milliseconds.
struct IQXGUIxAsyncExecuteDialog : virtual IInterface {
  static constexpr TGUID IID = QXGuid("{3E9B315B-F456-4175-A864-B2573C4A2202}");
  virtual TNotifyEvent GetOnShow() = 0;
  virtual void SetOnShow(TNotifyEvent AValue) = 0;
  virtual TNotifyEvent GetOnHide() = 0;
  virtual void SetOnHide(TNotifyEvent AValue) = 0;
  virtual String GetCaption() = 0;
  virtual void SetCaption(const String& AValue) = 0;
  virtual String GetPrompt() = 0;
  virtual void SetPrompt(const String& AValue) = 0;
  virtual int GetShowDelay() = 0;
  virtual void SetShowDelay(int AValue) = 0;
  virtual int GetHideDelay() = 0;
  virtual void SetHideDelay(int AValue) = 0;
  virtual void Show(IQXStanAsyncExecutor* AExecutor) = 0;
  virtual void Hide() = 0;
  virtual bool IsFormActive() = 0;
  // True when the event's receiver belongs to the dialog.
  virtual bool IsFormMouseMessage(const TQXGUIEvent& AMsg) = 0;
};

// The dialog that shows database errors.
struct IQXGUIxErrorDialog : virtual IInterface {
  static constexpr TGUID IID = QXGuid("{3E9B315B-F456-4175-A864-B2573C4A2203}");
  virtual TQXGUIxErrorDialogEvent GetOnShow() = 0;
  virtual void SetOnShow(TQXGUIxErrorDialogEvent AValue) = 0;
  virtual TQXGUIxErrorDialogEvent GetOnHide() = 0;
  virtual void SetOnHide(TQXGUIxErrorDialogEvent AValue) = 0;
  virtual String GetCaption() = 0;
  virtual void SetCaption(const String& AValue) = 0;
  virtual bool GetEnabled() = 0;
  virtual void SetEnabled(bool AValue) = 0;
  virtual bool GetStayOnTop() = 0;
  virtual void SetStayOnTop(bool AValue) = 0;
  virtual void Execute(EQXDBEngineException* AException) = 0;
};

// The progress dialog of the script engine.
struct IQXGUIxScriptDialog : virtual IInterface {
  static constexpr TGUID IID = QXGuid("{3E9B315B-F456-4175-A864-B2573C4A2205}");
  virtual TNotifyEvent GetOnShow() = 0;
  virtual void SetOnShow(TNotifyEvent AValue) = 0;
  virtual TNotifyEvent GetOnHide() = 0;
  virtual void SetOnHide(TNotifyEvent AValue) = 0;
  virtual TQXGUIxScriptProgressEvent GetOnProgress() = 0;
  virtual void SetOnProgress(TQXGUIxScriptProgressEvent AValue) = 0;
  virtual TQXGUIxScriptOutputEvent GetOnOutput() = 0;
  virtual void SetOnOutput(TQXGUIxScriptOutputEvent AValue) = 0;
  virtual TQXGUIxScriptInputEvent GetOnInput() = 0;
  virtual void SetOnInput(TQXGUIxScriptInputEvent AValue) = 0;
  virtual TQXGUIxScriptPauseEvent GetOnPause() = 0;
  virtual void SetOnPause(TQXGUIxScriptPauseEvent AValue) = 0;
  virtual String GetCaption() = 0;
  virtual void SetCaption(const String& AValue) = 0;
  virtual TQXGUIxScriptOptions GetOptions() = 0;
  virtual void SetOptions(TQXGUIxScriptOptions AValue) = 0;
  virtual void Show() = 0;
  virtual void Progress(IQXGUIxScriptDialogInfoProvider* AInfoProvider) = 0;
  virtual void Output(const String& AStr) = 0;
  virtual void Input(const String& APrompt, String& AResult) = 0;
  virtual void Pause(const String& APrompt) = 0;
  virtual void Hide() = 0;
};

// Offered beside IQXGUIxScriptDialog by a dialog that can ask for an answer not to be seen (an
// ACCEPT ... HIDE of the script): the answer is typed with the password echo, and neither it nor
// its length reaches the output.
struct IQXGUIxScriptDialogHiddenInput : virtual IInterface {
  static constexpr TGUID IID = QXGuid("{3E9B315B-F456-4175-A864-B2573C4A2207}");
  // As IQXGUIxScriptDialog::Input otherwise.
  virtual void InputHidden(const String& APrompt, String& AResult) = 0;
};

// What the script dialog reads from the running script.
struct IQXGUIxScriptDialogInfoProvider : virtual IInterface {
  static constexpr TGUID IID = QXGuid("{3E9B315B-F456-4175-A864-B2573C4A2206}");
  virtual TStrings* GetCallStack() = 0;
  virtual int GetTotalJobSize() = 0;
  virtual int GetTotalJobDone() = 0;
  virtual int GetTotalPct10Done() = 0;
  virtual int GetTotalErrors() = 0;
  virtual bool GetIsRunning() = 0;
  virtual void RequestStop() = 0;
};

// ---------------------------------------------------------------------------------------------
// The dialog provider and the silent mode

// When true no dialog is shown. Set at start-up to whether the process is a console program;
// applications may set it.
extern std::atomic<bool> FQXGUIxSilentMode;
// The provider that serves dialog requests without a provider name: "Console", "Forms" or "FMX".
// Chosen at start-up; read by every dialog lookup.
extern String& FQXGUIxProvider;

// True when no dialog may be shown: silent mode, a thread other than the GUI's, or no GUI running.
bool QXGUIxSilent();

// Start-up of the unit: chooses the provider and the silent mode from the installed GUI hook, and
// again whenever a hook is installed. The finalization clears the provider.
void QXGUIxInitialize();
void QXGUIxFinalize();

}  // namespace Quonix
