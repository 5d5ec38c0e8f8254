// The base classes of the dialog implementations. Nothing here needs a GUI toolkit, so a console
// program links this unit for its own implementations.
#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "RtlIni.h"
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

// One row of the login dialog: a connection parameter, the driver's editor type for it (see
// QXGUIxSetupEditor), its label, the driver's login index (the row order) and the value shown.
struct TQXLoginItem {
  String FParam;
  String FType;
  String FCaption;
  int FOrder = 0;
  String FValue;
};

// The login dialog's settings and the login loop shared by every provider; a provider fills in
// the two forms. Execute asks for the login parameters, writes them into the definition and runs
// the action, again after each wrong password up to LoginRetries (then error 317), and after an
// expired password once a new one was given (the action then runs without the login form).
class TQXGUIxLoginDialogImplBase : public TQXGUIxObject, public IQXGUIxLoginDialog {
  QX_OBJECT_CLASS(TQXGUIxLoginDialogImplBase, TQXGUIxObject)
  QX_INTERFACES(TQXGUIxObject, IQXGUIxLoginDialog)
 public:
  static constexpr const char16_t* CDefaultHistoryKey = u"\\Software\\Velmor\\Quonix\\Profiles";

  ~TQXGUIxLoginDialogImplBase() override;
  void Initialize() override;

  IPtr<IQXStanConnectionDef> GetConnectionDef() override { return FConnectionDef; }
  TNotifyEvent GetOnHide() override { return FOnHide; }
  TNotifyEvent GetOnShow() override { return FOnShow; }
  String GetCaption() override { return FCaption; }
  bool GetChangeExpiredPassword() override { return FChangeExpiredPassword; }
  bool GetHistoryEnabled() override { return FHistoryEnabled; }
  String GetHistoryKey() override { return FHistoryKey; }
  TQXGUIxLoginHistoryStorage GetHistoryStorage() override { return FHistoryStorage; }
  bool GetHistoryWithPassword() override { return FHistoryWithPassword; }
  int GetLoginRetries() override { return FLoginRetries; }
  TQXGUIxLoginDialogEvent GetOnChangePassword() override { return FOnChangePassword; }
  TQXGUIxLoginDialogEvent GetOnLogin() override { return FOnLogin; }
  // The owned list itself.
  TStrings* GetVisibleItems() override { return FVisibleItems.get(); }
  void SetConnectionDef(IQXStanConnectionDef* AValue) override { FConnectionDef = AValue; }
  void SetOnHide(TNotifyEvent AValue) override { FOnHide = std::move(AValue); }
  void SetOnShow(TNotifyEvent AValue) override { FOnShow = std::move(AValue); }
  void SetCaption(const String& AValue) override { FCaption = AValue; }
  void SetChangeExpiredPassword(bool AValue) override { FChangeExpiredPassword = AValue; }
  void SetHistoryEnabled(bool AValue) override { FHistoryEnabled = AValue; }
  void SetHistoryKey(const String& AValue) override { FHistoryKey = AValue; }
  void SetHistoryStorage(TQXGUIxLoginHistoryStorage AValue) override { FHistoryStorage = AValue; }
  void SetHistoryWithPassword(bool AValue) override { FHistoryWithPassword = AValue; }
  void SetLoginRetries(int AValue) override { FLoginRetries = AValue; }
  void SetOnChangePassword(TQXGUIxLoginDialogEvent AValue) override { FOnChangePassword = std::move(AValue); }
  void SetOnLogin(TQXGUIxLoginDialogEvent AValue) override { FOnLogin = std::move(AValue); }
  // Copies the lines.
  void SetVisibleItems(TStrings* AValue) override;
  // The visible items become "name=caption" for every login parameter of the definition's driver,
  // in the driver's order.
  void GetAllLoginParams() override;
  // In silent mode runs AAction and answers true, showing nothing. Otherwise OnShow, then the
  // login loop; OnHide when it ends accepted. False when a form was cancelled.
  bool Execute(TQXGUIxLoginAction AAction) override;

  // The login parameters of ADef's driver (login index other than -1), in the driver's order:
  // name, type, caption and login index; the value is left empty.
  static std::vector<TQXLoginItem> DriverLoginParams(IQXStanConnectionDef* ADef);

 protected:
  // Shows the login form; true on OK.
  virtual bool InternalExecuteLogin() = 0;
  // Shows the change-password form; true on OK.
  virtual bool InternalExecuteChngPwd() = 0;
  // A new login form of a family, given what it works with: the definition, the caption, the
  // visible items (shared, not copied) and the history settings.
  template <class TForm>
  std::unique_ptr<TForm> NewLoginForm() const {
    auto form = std::make_unique<TForm>();
    form->SetCaption(FCaption);
    form->FConnectionDef = FConnectionDef;
    form->FVisibleItems = FVisibleItems.get();
    form->FHistoryEnabled = FHistoryEnabled;
    form->FHistoryWithPassword = FHistoryWithPassword;
    form->FHistoryStorage = FHistoryStorage;
    form->FHistoryKey = FHistoryKey;
    return form;
  }

  TNotifyEvent FOnHide;
  TNotifyEvent FOnShow;
  int FLoginRetries = 3;
  TQXGUIxLoginDialogEvent FOnChangePassword;
  TQXGUIxLoginDialogEvent FOnLogin;
  bool FChangeExpiredPassword = true;
  String FCaption;
  IPtr<IQXStanConnectionDef> FConnectionDef;
  bool FHistoryEnabled = false;
  String FHistoryKey;
  TQXGUIxLoginHistoryStorage FHistoryStorage = TQXGUIxLoginHistoryStorage::hsRegistry;
  // Off, as the login dialog component has it: an application asks for passwords in its history.
  bool FHistoryWithPassword = false;
  std::unique_ptr<TStringList> FVisibleItems;
};

// A form's window state in the settings store, one section per form name: "State" (0 normal,
// 1 minimised, 2 maximised) and, in the normal state, "Width", "Height", "Top" and "Left".
struct TQXGUIxFormState {
  int FState = 0;
  int FLeft = 0;
  int FTop = 0;
  int FWidth = 0;
  int FHeight = 0;

  // The stored state; each value missing from the section keeps this one's.
  TQXGUIxFormState Read(TCustomIniFile& AIni, const String& ASection) const;
  // The place and size are written only in the normal state.
  void Write(TCustomIniFile& AIni, const String& ASection) const;

  // A form's own loading (ALoad) over the per-user settings store, when the store has its
  // section, and its saving (ASave): a store that cannot be read or written is passed over, so
  // the form keeps its geometry and the dialog never fails for it.
  static void LoadFrom(const String& ASection, const std::function<void(TCustomIniFile&)>& ALoad);
  static void SaveTo(const std::function<void(TCustomIniFile&)>& ASave);
};

// The rows of the login form for ADef: every login parameter of its driver that AVisibleItems
// admits (a line naming it, compared without regard to case, whose caption part, when given,
// replaces the driver's; or any, when the list is empty or its trimmed text is "*"), ordered by
// login index (equal indexes keep the driver's order), each with the definition's own or
// inherited value.
std::vector<TQXLoginItem> QXGUIxLoginRows(IQXStanConnectionDef* ADef, TStrings* AVisibleItems);

// How a login row's switch or check box reads a value: on for "True" or "Yes" (any case).
bool QXGUIxLoginChecked(const String& AValue);

// Overwrites the text's characters before it is emptied, so a secret does not stay in memory.
void QXGUIxWipe(String& AText);

// The login history: one profile per driver, database and user, in the settings store (under the
// key, a sub-key per profile) or in an INI file (a section per profile), one value per parameter.
// A parameter that holds a secret (QXIsSecretKey) is stored only with passwords on and only
// protected (TQXSecretProtector); when the protector cannot work the profile is saved without it
// and the reason logged. The store is opened and closed around each use; a store that cannot be
// read or written raises to the caller.
class TQXGUIxLoginHistory {
 public:
  TQXGUIxLoginHistory(TQXGUIxLoginHistoryStorage AStorage, const String& AKey, bool AWithPassword)
      : FStorage(AStorage), FKey(AKey), FWithPassword(AWithPassword) {}

  // "DriverID - DATABASE - user name", as the list shows it.
  static String ProfileName(IQXStanConnectionDef* ADef);
  // The stored form of a shown name has "/" for each "\", and the shown one the reverse.
  static String StoredName(const String& AShown);
  static String ShownName(const String& AStored);

  // The store: the settings key, or the INI file whose path is the key.
  std::unique_ptr<TCustomIniFile> CreateIniFile() const;
  // The shown names of the profiles of the driver (the name holds "<DriverID> - ").
  std::vector<String> Profiles(const String& ADriverID) const;
  // The stored value of each row's parameter (empty when absent); a protected value decrypted, one
  // that does not decrypt empty.
  std::vector<String> Load(const String& AShownName, const std::vector<TQXLoginItem>& ARows) const;
  // The profile of ADef's current values, written afresh: each row's parameter as ADef holds it.
  void Save(IQXStanConnectionDef* ADef, const std::vector<TQXLoginItem>& ARows) const;
  void Delete(const String& AShownName) const;

 private:
  TQXGUIxLoginHistoryStorage FStorage;
  String FKey;
  bool FWithPassword;
};

// The "working" dialog's form, as every family makes it: the delays, the two events, its texts,
// and what the executor asks of it.
class TQXGUIxAsyncForm {
 public:
  virtual ~TQXGUIxAsyncForm() = default;
  virtual String GetAsyncCaption() const = 0;
  virtual void SetAsyncCaption(const String& AValue) = 0;
  virtual String GetAsyncPrompt() const = 0;
  virtual void SetAsyncPrompt(const String& AValue) = 0;
  virtual void Show(IQXStanAsyncExecutor* AExecutor) = 0;
  virtual void Hide() = 0;
  virtual bool IsFormActive() const = 0;
  virtual bool IsFormMouseMessage(const TQXGUIEvent& AMsg) const = 0;

  int FShowDelay = 200;
  int FHideDelay = 200;
  TNotifyEvent FOnShow;
  TNotifyEvent FOnHide;
};

// The "working" dialog's answers, shared by every family: every getter makes the form, a setter
// given nothing (no event, an empty text, a delay of 0) makes none; nothing in silent mode, where
// the two queries answer false. The family makes the form.
class TQXGUIxAsyncExecuteImplBase : public TQXGUIxObject, public IQXGUIxAsyncExecuteDialog {
  QX_OBJECT_CLASS(TQXGUIxAsyncExecuteImplBase, TQXGUIxObject)
  QX_INTERFACES(TQXGUIxObject, IQXGUIxAsyncExecuteDialog)
 public:
  TNotifyEvent GetOnShow() override { return Form()->FOnShow; }
  void SetOnShow(TNotifyEvent AValue) override;
  TNotifyEvent GetOnHide() override { return Form()->FOnHide; }
  void SetOnHide(TNotifyEvent AValue) override;
  String GetCaption() override { return Form()->GetAsyncCaption(); }
  void SetCaption(const String& AValue) override;
  String GetPrompt() override { return Form()->GetAsyncPrompt(); }
  void SetPrompt(const String& AValue) override;
  int GetShowDelay() override { return Form()->FShowDelay; }
  void SetShowDelay(int AValue) override;
  int GetHideDelay() override { return Form()->FHideDelay; }
  void SetHideDelay(int AValue) override;
  void Show(IQXStanAsyncExecutor* AExecutor) override;
  void Hide() override;
  bool IsFormActive() override;
  bool IsFormMouseMessage(const TQXGUIEvent& AMsg) override;

 protected:
  // The form, made on first need; and the form when it exists, else nil.
  virtual TQXGUIxAsyncForm* Form() = 0;
  virtual TQXGUIxAsyncForm* ExistingForm() = 0;
};

// The error dialog's place in the application's exception handler chain, shared by every family:
// the object takes its place as soon as it exists, shows each database exception that reaches
// the application's handling while none is showing, a GUI runs and a dialog can be shown, and
// hands every other one to the handler before it (else to the process's own display). The
// family fills in the form.
// The error dialog's form, as every family makes it: the two events and what the dialog sets.
class TQXGUIxErrorForm {
 public:
  virtual ~TQXGUIxErrorForm() = default;
  virtual String GetErrorCaption() const = 0;
  virtual void SetErrorCaption(const String& AValue) = 0;
  virtual bool GetErrorStayOnTop() const = 0;
  virtual void SetErrorStayOnTop(bool AValue) = 0;
  // Shows AException modally and brings back the window that was active before.
  virtual void Execute(EQXDBEngineException* AException) = 0;

  TQXGUIxErrorDialogEvent FOnShow;
  TQXGUIxErrorDialogEvent FOnHide;
};

class TQXGUIxErrorDialogImplBase : public TQXGUIxObject, public IQXGUIxErrorDialog {
  QX_OBJECT_CLASS(TQXGUIxErrorDialogImplBase, TQXGUIxObject)
  QX_INTERFACES(TQXGUIxObject, IQXGUIxErrorDialog)
 public:
  // Gives the handler before back.
  ~TQXGUIxErrorDialogImplBase() override;
  // The handler is in place from creation on.
  void Initialize() override;

  // Reading makes the form; setting nothing (no event, an empty caption) makes none.
  TQXGUIxErrorDialogEvent GetOnShow() override { return Form()->FOnShow; }
  void SetOnShow(TQXGUIxErrorDialogEvent AValue) override;
  TQXGUIxErrorDialogEvent GetOnHide() override { return Form()->FOnHide; }
  void SetOnHide(TQXGUIxErrorDialogEvent AValue) override;
  String GetCaption() override { return Form()->GetErrorCaption(); }
  void SetCaption(const String& AValue) override;
  bool GetStayOnTop() override { return Form()->GetErrorStayOnTop(); }
  void SetStayOnTop(bool AValue) override { Form()->SetErrorStayOnTop(AValue); }
  // True while the handler in the chain is this object's.
  bool GetEnabled() override;
  // Enabling puts the handler in the chain and keeps the one before; disabling gives that one
  // back, unless another handler has taken the place since.
  void SetEnabled(bool AValue) override;
  // Nothing in silent mode.
  void Execute(EQXDBEngineException* AException) override;

 protected:
  // The form, made on first need; and the form when it exists, else nil.
  virtual TQXGUIxErrorForm* Form() = 0;
  virtual TQXGUIxErrorForm* ExistingForm() = 0;

 private:
  void HandleAppException(const Exception& AException);
  TApplicationExceptionHandler FPrevOnException;
  bool FHandlingException = false;
};

// What the error dialog shows of an exception, as both families' forms show it and the Copy
// button puts it on the clipboard.
struct TQXGUIxErrorView {
  // The item fields of item AItem (all empty without items).
  String FCode, FKind, FMessage, FObject, FOffset;
  // "name", "value" of each parameter; the value of one whose name marks a secret is hidden.
  std::vector<std::pair<String, String>> FParams;

  // The item fields: the native code in decimal, padded with zeros to five digits when above 0,
  // the kind's name, the message, the server object, and the command text offset (empty for -1).
  static TQXGUIxErrorView Item(const EQXDBEngineException& AException, int AItem);
  // The parameter rows of the failing command.
  static std::vector<std::pair<String, String>> Params(const EQXDBEngineException& AException);
  // The copied text, each line ended by CR LF: the caption, the prompt and the fields shown
  // (the item on display, the command, its parameters and the exception's own class, code and
  // object), with the labels of the form.
  static String CopyText(const String& ACaption, const TQXGUIxErrorView& AShown, const String& ACommand,
                         const String& AClassName, const String& AQXCode, const String& AQXObjName);
};

// The form's texts: the prompt, and the labels that the copied text repeats.
constexpr const char16_t* CQXGUIxErrorPrompt = u"The application performed an incorrect operation with the database.";
constexpr const char16_t* CQXGUIxErrorMessageLabel = u"Mesage text:";
constexpr const char16_t* CQXGUIxErrorCodeLabel = u"Error code:";
constexpr const char16_t* CQXGUIxErrorKindLabel = u"Error kind:";
constexpr const char16_t* CQXGUIxErrorObjectLabel = u"Server object:";
constexpr const char16_t* CQXGUIxErrorOffsetLabel = u"Command text offset:";
constexpr const char16_t* CQXGUIxErrorCommandLabel = u"Command text:";
constexpr const char16_t* CQXGUIxErrorParamsLabel = u"Command parameters:";
constexpr const char16_t* CQXGUIxErrorClassLabel = u"Exception class name:";
constexpr const char16_t* CQXGUIxErrorQXCodeLabel = u"Quonix error code:";
constexpr const char16_t* CQXGUIxErrorQXObjLabel = u"Quonix object name:";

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

// The script dialog's form, as every family makes it: the run's state, what the dialog copies in
// before a run, and the operations the dialog passes on.
class TQXGUIxScriptForm {
 public:
  virtual ~TQXGUIxScriptForm() = default;

  virtual void SetScriptCaption(const String& AValue) = 0;
  virtual bool IsShown() const = 0;
  // Starts a run: empties the form, shows the panels the options ask for and brings the form up,
  // modally for the other windows.
  virtual void Show() = 0;
  // Adds one line to the output, following the tail while the last line is the selected one.
  virtual void Output(const String& AText) = 0;
  // Asks for a value; AHidden: typed unseen, and nothing of the answer is written.
  virtual void Input(const String& APrompt, String& AResult, bool AHidden) = 0;
  // A message to go on with.
  virtual void Pause(const String& APrompt) = 0;
  // Shows the provider's report; passes a stop the user asked for on to it.
  virtual void Progress(IQXGUIxScriptDialogInfoProvider* AInfo) = 0;
  // The end of a run: with ssAutoHide the form closes 200 ms later, else it waits for the user.
  virtual void Hide() = 0;

  // A script reports after every command: while it runs, a report within CRedrawMs of the last
  // one drawn only passes the stop and the event on. True when this report is to be drawn (the
  // one at the end of a run always is); notes the time when so.
  static constexpr uint64_t CRedrawMs = 50;
  bool RedrawDue(bool ARunning);
  // The Cancel button: true when the form is to close (nothing runs). While a script runs and no
  // stop was asked for, AConfirm asks the user, and a yes asks for the stop.
  bool CancelClosesForm(const std::function<bool()>& AConfirm);
  // An output line: tabs and line breaks become blanks.
  static String OutputLine(const String& AText);

  bool FIsRunning = false;
  bool FRequestStop = false;
  TQXGUIxScriptProgressEvent FOnProgress;
  TQXGUIxScriptOutputEvent FOnOutput;
  TQXGUIxScriptInputEvent FOnInput;
  TQXGUIxScriptPauseEvent FOnPause;
  TQXGUIxScriptOptions FOptions;
  TNotifyEvent FOnShow;
  TNotifyEvent FOnHide;
  // Whether a report of this run was drawn, and when (the tick of GetTickCount64Ms).
  bool FDrawn = false;
  uint64_t FLastDrawn = 0;
};

// The script dialog of a family with windows: "Quonix Processing", the call stack, the output
// and the automatic hide, no event set. The six operations are passed on to the family's form,
// made by the first Show and handed the events, the options and the caption at every Show;
// nothing in silent mode, except that Input empties its result. A dialog offers the hidden input
// of an ACCEPT ... HIDE too.
class TQXGUIxVisualScriptImplBase : public TQXGUIxScriptImplBase, public IQXGUIxScriptDialogHiddenInput {
  QX_OBJECT_CLASS(TQXGUIxVisualScriptImplBase, TQXGUIxScriptImplBase)
  QX_INTERFACES(TQXGUIxScriptImplBase, IQXGUIxScriptDialogHiddenInput)
 public:
  void Initialize() override;

  void Show() override;
  void Progress(IQXGUIxScriptDialogInfoProvider* AInfoProvider) override;
  void Output(const String& AStr) override;
  void Input(const String& APrompt, String& AResult) override;
  void InputHidden(const String& APrompt, String& AResult) override;
  void Pause(const String& APrompt) override;
  void Hide() override;

  // The texts of the size labels, in the format settings given (the calling thread's in the
  // dialogs): "<unknown>" for a size of 0 or less (AProcessed: "%d bytes" for that too), bytes
  // up to 999, then "0.000 Kb" and above 999999 "0.000 Mb".
  static String SizeText(int ASize, bool AProcessed, const TFormatSettings& AFormat);
  // The per mille done as "0.0 %"; "<unknown>" while the total size is not known.
  static String PercentText(int ATotalSize, int APct10Done, const TFormatSettings& AFormat);

 protected:
  // The family's form: the one this object made, nil before the first Show (or once it went);
  // and a new one.
  virtual TQXGUIxScriptForm* ScriptForm() const = 0;
  virtual TQXGUIxScriptForm* NewScriptForm() = 0;
  // Lets the application run its pending events.
  virtual void ProcessMessages() = 0;
};

}  // namespace Quonix
