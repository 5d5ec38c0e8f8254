/*
 * Holds the toolkit-independent logic behind the login, wait cursor, script, async and error
 * dialogs; derived classes supply the windows and the cursor through calls such as
 * InternalExecuteLogin, InternalShowCursor, ScriptForm and Form. Operations that bring up a window
 * or the cursor ask QXGUIxSilent first. Login rows come from the driver's parameter list, are
 * narrowed and captioned by the visible items, and are kept per profile in a file or the registry
 * by TQXGUIxLoginHistory. The error dialog hooks the application's exception handler while it is
 * enabled and hands on what it does not show.
 */
#include "uQXGUIxManager.h"

#include <algorithm>

#include "RtlClock.h"
#include "RtlNumber.h"
#include "RtlSettings.h"
#include "RtlString.h"
#include "uQXGUIxSecret.h"

#include "uQXPhysIntf.h"
#include "uQXStanError.h"
#include "uQXStanResStrs.h"
#include "uQXStanDef.h"
#include "uQXStanUtil.h"

namespace Quonix {

// At design time the provider is "Forms" even when the caller asks for another one. Otherwise an
// explicit request wins, and an empty request falls back to FQXGUIxProvider.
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
// TQXGUIxLoginDialogImplBase

TQXGUIxLoginDialogImplBase::~TQXGUIxLoginDialogImplBase() = default;

// FVisibleItems is created here, so Initialize must run before SetVisibleItems or
// GetAllLoginParams, which both use the list without a null test.
void TQXGUIxLoginDialogImplBase::Initialize() {
  TQXGUIxObject::Initialize();
  FVisibleItems = std::make_unique<TStringList>();
  FVisibleItems->Add(u"User_Name");
  FVisibleItems->Add(u"Password");
  FLoginRetries = 3;
  FChangeExpiredPassword = true;
  FCaption = S_QX_LoginDialogDefCaption;
  FHistoryEnabled = false;
  FHistoryKey = CDefaultHistoryKey;
  FHistoryStorage = TQXGUIxLoginHistoryStorage::hsRegistry;
  FHistoryWithPassword = false;
}

// The list stays owned by this object and just its contents are replaced. The pointer test covers
// a caller that passes the object's own list back.
void TQXGUIxLoginDialogImplBase::SetVisibleItems(TStrings* AValue) {
  if (AValue != FVisibleItems.get()) FVisibleItems->Assign(AValue);
}

// Asks the driver named by the definition for its connection parameters and keeps those meant for
// a login form. A null definition gives an empty list. The driver manager is opened if it is still
// inactive, so a call can have that side effect.
std::vector<TQXLoginItem> TQXGUIxLoginDialogImplBase::DriverLoginParams(IQXStanConnectionDef* ADef) {
  std::vector<TQXLoginItem> items;
  if (!ADef) return items;
  IPtr<IQXPhysManager> manager = QXPhysManager();
  if (manager->GetState() == TQXPhysManagerState::dmsInactive) manager->Open();
  IPtr<IQXPhysManagerMetadata> meta;
  manager->CreateMetadata(meta);
  IPtr<IQXPhysDriverMetadata> driver;
  meta->CreateDriverMetadata(ADef->GetDriverID(), driver);
  TStrings* keys = ADef->GetParams();
  const int count = driver->GetConnParamCount(keys);
  for (int i = 0; i < count; ++i) {
    TQXLoginItem item;
    String defVal;
    // -1 marks a parameter with no place on the login form. It is set before the call, so a driver
    // that leaves FOrder untouched has the parameter left out below.
    item.FOrder = -1;
    driver->GetConnParams(keys, i, item.FParam, item.FType, defVal, item.FCaption, item.FOrder);
    if (item.FOrder != -1) items.push_back(std::move(item));
  }
  return items;
}

void TQXGUIxLoginDialogImplBase::GetAllLoginParams() {
  // The driver is asked before the list is cleared, so an exception from it leaves the old items
  // in place. The entries take the form "Param=Caption", which QXGUIxLoginRows reads back as name
  // and caption.
  const std::vector<TQXLoginItem> items = DriverLoginParams(FConnectionDef.Get());
  FVisibleItems->Clear();
  for (const TQXLoginItem& item : items) FVisibleItems->Add(item.FParam + u"=" + item.FCaption);
}

// Runs the login prompt and then the action, and repeats while the engine reports a password
// problem that the user can correct. Returns false when the user cancels, and the action is then
// not run. In silent mode there is no prompt and no retry: the action runs once and its exceptions
// go straight to the caller.
bool TQXGUIxLoginDialogImplBase::Execute(TQXGUIxLoginAction AAction) {
  if (QXGUIxSilent()) {
    if (AAction) AAction();
    return true;
  }
  if (FOnShow) FOnShow(this);
  // Counts wrong passwords over the whole call; an expired password in between does not reset it.
  int failures = 0;
  // The previous pass took a new password for an expired one: the action runs again at once.
  bool changed = false;
  bool result = false;
  for (;;) {
    try {
      if (!changed) {
        if (FOnLogin) {
          // A handler replaces the built-in dialog. The result starts as true, so a handler that
          // leaves it alone accepts the login, and one that sets it to false cancels.
          result = true;
          FOnLogin(this, result);
        } else {
          result = InternalExecuteLogin();
        }
      }
      // Cleared before the action runs, so that if the action fails with a wrong password the next
      // pass prompts again instead of repeating the same attempt.
      changed = false;
      if (result && AAction) AAction();
      break;
    } catch (EQXDBEngineException& e) {
      const TQXCommandExceptionKind kind = e.GetKind();
      if (kind == TQXCommandExceptionKind::ekUserPwdInvalid) {
        QXHandleException();
        // With the initial FLoginRetries of 3, the first two wrong passwords lead back to the
        // prompt and the third goes to QXException.
        if (++failures >= FLoginRetries) QXException(this, {u"GUIx", u"Forms"}, 317, {FLoginRetries});
      } else if (kind == TQXCommandExceptionKind::ekUserPwdExpired && FChangeExpiredPassword) {
        QXHandleException();
        if (FOnChangePassword) {
          result = true;
          FOnChangePassword(this, result);
        } else {
          result = InternalExecuteChngPwd();
        }
        // Set after a cancelled change too. The next pass then skips the prompt, finds result
        // false, does not run the action and leaves the loop, so Execute returns false.
        changed = true;
      } else if (kind == TQXCommandExceptionKind::ekUserPwdWillExpire) {
        QXHandleException();
        // A coming expiry is a notice, not a failure: the loop ends with result still true and the
        // action is not repeated.
        break;
      } else {
        // Other kinds go to the caller, and so does an expired password when
        // FChangeExpiredPassword is off.
        throw;
      }
    }
  }
  if (result && FOnHide) FOnHide(this);
  return result;
}

// =============================================================================================
// Login rows and history

TQXGUIxFormState TQXGUIxFormState::Read(TCustomIniFile& AIni, const String& ASection) const {
  // The current fields serve as defaults, so a key absent from the section comes back with the
  // value this object already has. The object itself is not changed.
  TQXGUIxFormState stored;
  stored.FState = static_cast<int>(AIni.ReadInteger(ASection, u"State", FState));
  stored.FLeft = static_cast<int>(AIni.ReadInteger(ASection, u"Left", FLeft));
  stored.FTop = static_cast<int>(AIni.ReadInteger(ASection, u"Top", FTop));
  stored.FWidth = static_cast<int>(AIni.ReadInteger(ASection, u"Width", FWidth));
  stored.FHeight = static_cast<int>(AIni.ReadInteger(ASection, u"Height", FHeight));
  return stored;
}

void TQXGUIxFormState::Write(TCustomIniFile& AIni, const String& ASection) const {
  AIni.WriteInteger(ASection, u"State", FState);
  // Size and position are written for state 0 alone. For another state the keys of an earlier save
  // remain, so the form can still return to its former geometry.
  if (FState != 0) return;
  AIni.WriteInteger(ASection, u"Width", FWidth);
  AIni.WriteInteger(ASection, u"Height", FHeight);
  AIni.WriteInteger(ASection, u"Top", FTop);
  AIni.WriteInteger(ASection, u"Left", FLeft);
}

// ALoad is called just when the section exists. Exceptions from ALoad are swallowed together with
// those of the store, so a callback that throws halfway keeps what it has already applied.
void TQXGUIxFormState::LoadFrom(const String& ASection, const std::function<void(TCustomIniFile&)>& ALoad) {
  try {
    TQXConfigFile ini(true);
    if (ini.SectionExists(ASection)) ALoad(ini);
  } catch (...) {
    // The form keeps its designed or current geometry.
  }
}

// ASave runs inside the try block as well, so the caller gets no sign that saving failed.
void TQXGUIxFormState::SaveTo(const std::function<void(TCustomIniFile&)>& ASave) {
  try {
    TQXConfigFile ini(false);
    ASave(ini);
  } catch (...) {
    // A store that cannot be written loses the state, never the dialog.
  }
}

// Letter case does not matter: "yes" and "TRUE" count as checked, while "1" and an empty text do
// not.
bool QXGUIxLoginChecked(const String& AValue) { return SameText(AValue, u"True") || SameText(AValue, u"Yes"); }

// Builds the rows of a login form: the driver's parameters, filtered by the visible items, with
// current values from the definition, in ascending FOrder. A null definition gives no rows.
std::vector<TQXLoginItem> QXGUIxLoginRows(IQXStanConnectionDef* ADef, TStrings* AVisibleItems) {
  std::vector<TQXLoginItem> rows;
  if (!ADef) return rows;
  const String listed = AVisibleItems ? Trim(AVisibleItems->GetText()) : String();
  // No list, an empty or blank list and a lone "*" admit the driver's full set. The loop below
  // still runs in that case, so a matching entry can supply a caption.
  const bool all = !AVisibleItems || AVisibleItems->GetCount() == 0 || listed.empty() || listed == u"*";
  for (TQXLoginItem& item : TQXGUIxLoginDialogImplBase::DriverLoginParams(ADef)) {
    bool admitted = all;
    for (int i = 0; AVisibleItems && i < AVisibleItems->GetCount(); ++i) {
      // An entry without "=" has an empty name, so its whole trimmed text is taken as the
      // parameter name: "Password" and "Password=Pass phrase" both match the parameter Password.
      if (!SameText(AVisibleItems->GetNames(i).empty() ? Trim(AVisibleItems->GetStrings(i)) : AVisibleItems->GetNames(i),
                    item.FParam))
        continue;
      admitted = true;
      const String caption = AVisibleItems->GetValueFromIndex(i);
      if (!caption.empty()) item.FCaption = caption;
      // The first matching entry wins; a later duplicate has no effect on the caption.
      break;
    }
    if (!admitted) continue;
    item.FValue = ADef->GetAsString(item.FParam);
    rows.push_back(std::move(item));
  }
  // The stable sort keeps the driver's sequence among equal orders: orders 2, 0, 2 become 0, 2, 2
  // with the earlier 2 still first.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const TQXLoginItem& A, const TQXLoginItem& B) { return A.FOrder < B.FOrder; });
  return rows;
}

// The characters are overwritten before clear, which by itself would set the length to zero and
// leave the text in the buffer.
void QXGUIxWipe(String& AText) {
  std::fill(AText.begin(), AText.end(), u'\0');
  AText.clear();
}

// The result looks like "Drv - SALES - app". The database part is put in upper case, so spellings
// that differ in case share one profile, while the user name keeps its case. Profiles searches for
// the driver ID with the same " - " behind it, so the two must change together.
String TQXGUIxLoginHistory::ProfileName(IQXStanConnectionDef* ADef) {
  return ADef->GetDriverID() + u" - " + UpperCase(ADef->GetDatabase()) + u" - " + ADef->GetUserName();
}

// A backslash separates keys in a registry path, so a database such as C:\DATA\A.DB would split
// the section into nested keys; it is stored as C:/DATA/A.DB.
String TQXGUIxLoginHistory::StoredName(const String& AShown) {
  String name = AShown;
  std::replace(name.begin(), name.end(), u'\\', u'/');
  return name;
}

// Turns slashes back into backslashes for display, including those that were slashes from the
// start: /srv/a shows as \srv\a. StoredName maps that text to /srv/a again, so Load and Delete
// still reach the right section.
String TQXGUIxLoginHistory::ShownName(const String& AStored) {
  String name = AStored;
  std::replace(name.begin(), name.end(), u'/', u'\\');
  return name;
}

// FKey is a file name for hsFile and a registry key otherwise. The caller owns the returned
// object.
std::unique_ptr<TCustomIniFile> TQXGUIxLoginHistory::CreateIniFile() const {
  if (FStorage == TQXGUIxLoginHistoryStorage::hsFile) return std::make_unique<TQXIniFile>(FKey);
  return std::make_unique<TRegistryIniFile>(FKey);
}

// Returns the names in their shown form, which is what Load and Delete expect.
std::vector<String> TQXGUIxLoginHistory::Profiles(const String& ADriverID) const {
  std::unique_ptr<TCustomIniFile> ini = CreateIniFile();
  TStringList sections;
  ini->ReadSections(sections);
  std::vector<String> names;
  const String mark = ADriverID + u" - ";
  for (int i = 0; i < sections.GetCount(); ++i)
    if (sections.GetStrings(i).find(mark) != String::npos) names.push_back(ShownName(sections.GetStrings(i)));
  return names;
}

// Gives one value per row in the order of ARows, so a caller can pair them by index. A parameter
// that was not stored yields an empty string and still takes its place.
std::vector<String> TQXGUIxLoginHistory::Load(const String& AShownName, const std::vector<TQXLoginItem>& ARows) const {
  std::unique_ptr<TCustomIniFile> ini = CreateIniFile();
  const String section = StoredName(AShownName);
  const TQXSecretProtector protector;
  std::vector<String> values;
  for (const TQXLoginItem& row : ARows) {
    String value = ini->ReadString(section, row.FParam, String());
    if (QXIsSecretKey(row.FParam) && TQXSecretProtector::IsProtected(value)) {
      // A value that does not decrypt (another user's key, a changed byte) shows as nothing.
      String plain;
      protector.Unprotect(value, plain);
      // The protected text is wiped before its variable takes over the plain one.
      QXGUIxWipe(value);
      value = std::move(plain);
    }
    values.push_back(std::move(value));
  }
  return values;
}

void TQXGUIxLoginHistory::Save(IQXStanConnectionDef* ADef, const std::vector<TQXLoginItem>& ARows) const {
  std::unique_ptr<TCustomIniFile> ini = CreateIniFile();
  const String section = StoredName(ProfileName(ADef));
  const TQXSecretProtector protector;
  // The old section goes first, so a parameter that is not written this time, such as a password
  // after FWithPassword was turned off, does not survive from an earlier save.
  ini->EraseSection(section);
  for (const TQXLoginItem& row : ARows) {
    String value = ADef->GetAsString(row.FParam);
    if (QXIsSecretKey(row.FParam)) {
      if (!FWithPassword || value.empty()) {
        QXGUIxWipe(value);
        continue;
      }
      String stored, reason;
      const bool ok = protector.Protect(value, stored, reason);
      // Wiped before the outcome is tested, so the plain text is cleared on success and on failure
      // alike.
      QXGUIxWipe(value);
      if (!ok) {
        // The log entry carries the section, the parameter name and the reason, but not the value.
        // The other parameters of the profile are still saved.
        TQXSecretProtector::Log(u"Login profile [" + section + u"] saved without [" + row.FParam + u"]: " + reason);
        continue;
      }
      value = std::move(stored);
    }
    ini->WriteString(section, row.FParam, value);
  }
  ini->UpdateFile();
}

void TQXGUIxLoginHistory::Delete(const String& AShownName) const {
  std::unique_ptr<TCustomIniFile> ini = CreateIniFile();
  ini->EraseSection(StoredName(AShownName));
  ini->UpdateFile();
}

// =============================================================================================
// TQXGUIxVisualWaitCursorImplBase

// The family's destructor runs ForceStopWait: the cursor operations are its own, gone here.
TQXGUIxVisualWaitCursorImplBase::~TQXGUIxVisualWaitCursorImplBase() {
  // The timer's callback holds this, so the timer is stopped and destroyed while the object's
  // fields still exist.
  StopTimer();
  FTimer.reset();
}

void TQXGUIxVisualWaitCursorImplBase::Initialize() {
  TQXGUIxWaitCursorImplBase::Initialize();
  FWaitCursor = TQXGUIxScreenCursor::gcrSQLWait;
}

// Tells whether the cursor operations may act at all, not whether the cursor is on screen;
// IsCursorShown answers that.
bool TQXGUIxVisualWaitCursorImplBase::IsVisible() {
  return !QXGUIxSilent() && FWaitCursor != TQXGUIxScreenCursor::gcrNone;
}

// Cancelling a pending stop first lets a wait that begins soon after another one keep the cursor
// up without a flicker.
void TQXGUIxVisualWaitCursorImplBase::StartWait() {
  if (!IsVisible()) return;
  StopTimer();
  ShowCursor();
}

// Does not hide the cursor: it starts the delay after which TimerProc does.
void TQXGUIxVisualWaitCursorImplBase::StopWait() {
  if (IsVisible()) StartTimer();
}

// The timer is created on first use and kept for later stops. A repeated call sets
// FStopRequestTime to the present, so the delay counts from the last request.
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
  // With the flag cleared, a tick that still arrives returns from TimerProc without hiding
  // anything.
  FStopPending = false;
}

void TQXGUIxVisualWaitCursorImplBase::TimerProc() {
  // A tick counts just while a stop is pending and once CStopDelay has passed since the latest
  // request.
  if (!FStopPending || !QXTimeout(FStopRequestTime, CStopDelay)) return;
  if (IsVisible()) HideCursor();
  StopTimer();
}

// FOnShow fires on the change from hidden to shown; a call while the cursor is up does nothing.
void TQXGUIxVisualWaitCursorImplBase::ShowCursor() {
  if (IsCursorShown()) return;
  if (FOnShow) FOnShow(this);
  InternalShowCursor();
}

void TQXGUIxVisualWaitCursorImplBase::HideCursor() {
  // FOnHide depends on the result of InternalHideCursor, so a call that hid nothing raises no
  // event.
  if (InternalHideCursor() && FOnHide) FOnHide(this);
}

// Takes the cursor away for a while and notes in FWasActive what PushWait has to restore: 0 not
// shown, 1 shown, 2 shown with a stop pending. The note must be taken before HideCursor and
// StopTimer, which destroy the state it is read from.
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
    // The pending stop starts over with its full delay, not with the part that was left at
    // PopWait.
    StartTimer();
  }
}

void TQXGUIxVisualWaitCursorImplBase::ForceStopWait() {
  // Like every other operation, nothing for another thread (the screen and the timer state are
  // the main thread's), in silent mode or for the kind gcrNone, so no event fires then.
  if (!IsVisible()) return;
  // Hides at once instead of after the delay. Clearing FWasActive keeps a later PushWait from
  // bringing the cursor back.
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

// The first call creates the form and later ones reuse it. Handlers, options and caption are
// copied to the form at each call, before it is shown, so its events already reach the right
// handlers.
void TQXGUIxVisualScriptImplBase::Show() {
  if (QXGUIxSilent()) return;
  TQXGUIxScriptForm* form = ScriptForm();
  if (!form) form = NewScriptForm();
  form->FOnShow = FOnShow;
  form->FOnHide = FOnHide;
  form->FOnProgress = FOnProgress;
  form->FOnOutput = FOnOutput;
  form->FOnInput = FOnInput;
  form->FOnPause = FOnPause;
  form->FOptions = FOptions;
  form->SetScriptCaption(FCaption);
  form->Show();
  // Lets the window paint before the script goes on and occupies the thread.
  ProcessMessages();
}

void TQXGUIxVisualScriptImplBase::Progress(IQXGUIxScriptDialogInfoProvider* AInfoProvider) {
  if (TQXGUIxScriptForm* form = ScriptForm(); form && !QXGUIxSilent()) form->Progress(AInfoProvider);
}

void TQXGUIxVisualScriptImplBase::Output(const String& AStr) {
  if (TQXGUIxScriptForm* form = ScriptForm(); form && !QXGUIxSilent()) form->Output(AStr);
}

void TQXGUIxVisualScriptImplBase::Input(const String& APrompt, String& AResult) {
  // Cleared first, so that without a form or in silent mode the caller gets an empty answer and
  // not its old text.
  AResult.clear();
  if (TQXGUIxScriptForm* form = ScriptForm(); form && !QXGUIxSilent()) form->Input(APrompt, AResult, false);
}

void TQXGUIxVisualScriptImplBase::InputHidden(const String& APrompt, String& AResult) {
  AResult.clear();
  if (TQXGUIxScriptForm* form = ScriptForm(); form && !QXGUIxSilent()) form->Input(APrompt, AResult, true);
}

void TQXGUIxVisualScriptImplBase::Pause(const String& APrompt) {
  if (TQXGUIxScriptForm* form = ScriptForm(); form && !QXGUIxSilent()) form->Pause(APrompt);
}

// Does not create a form, and leaves one that is not shown alone. Messages are processed in either
// case.
void TQXGUIxVisualScriptImplBase::Hide() {
  if (TQXGUIxScriptForm* form = ScriptForm(); form && form->IsShown()) form->Hide();
  ProcessMessages();
}

// =============================================================================================
// TQXGUIxScriptForm

bool TQXGUIxScriptForm::RedrawDue(bool ARunning) {
  // Limits repainting during a run: while ARunning is true, a call within CRedrawMs of the last
  // accepted one is refused. The first call and a call with ARunning false are accepted, so the
  // final state gets drawn. A refused call does not move FLastDrawn, so steady calls cannot
  // postpone the redraw for ever.
  const uint64_t now = GetTickCount64Ms();
  if (ARunning && FDrawn && now - FLastDrawn < CRedrawMs) return false;
  FDrawn = true;
  FLastDrawn = now;
  return true;
}

// True means the form may close now, which needs a script that is not running. During a run the
// user is asked to confirm until a stop has been requested, and the answer stays false, so the
// form remains open while the script winds down.
bool TQXGUIxScriptForm::CancelClosesForm(const std::function<bool()>& AConfirm) {
  if (!FIsRunning) return true;
  if (!FRequestStop && AConfirm()) FRequestStop = true;
  return false;
}

// Replaces character for character, so the length is kept: a CR LF pair becomes two spaces.
String TQXGUIxScriptForm::OutputLine(const String& AText) {
  String line = AText;
  for (WideChar& c : line)
    if (c == u'\t' || c == u'\n' || c == u'\r') c = u' ';
  return line;
}

// Units are decimal: 999 gives "999 bytes", 1000 gives 1.000 Kb and 1000000 gives 1.000 Mb. Size 0
// reads "<unknown>" until AProcessed is true, then "0 bytes". AFormat decides the decimal
// separator.
String TQXGUIxVisualScriptImplBase::SizeText(int ASize, bool AProcessed, const TFormatSettings& AFormat) {
  if (ASize <= 0 && !AProcessed) return u"<unknown>";
  if (ASize <= 999) return IntToStr(ASize) + u" bytes";
  if (ASize > 999999) return FormatFloat(u"0.000 Mb", ASize / 1000000.0, AFormat);
  return FormatFloat(u"0.000 Kb", ASize / 1000.0, AFormat);
}

// APct10Done is in tenths of a percent, so 455 shows as 45.5 %. Without a known total size there
// is no percentage to show.
String TQXGUIxVisualScriptImplBase::PercentText(int ATotalSize, int APct10Done, const TFormatSettings& AFormat) {
  if (ATotalSize <= 0) return u"<unknown>";
  return FormatFloat(u"0.0 %", APct10Done / 10.0, AFormat);
}

// =============================================================================================
// TQXGUIxAsyncExecuteImplBase

void TQXGUIxAsyncExecuteImplBase::SetOnShow(TNotifyEvent AValue) {
  // An empty handler matters just when a form exists to be cleared, so resetting the property does
  // not create a form. The other setters below follow the same rule, with an empty text or zero as
  // the value that creates nothing.
  if (AValue || ExistingForm()) Form()->FOnShow = std::move(AValue);
}

void TQXGUIxAsyncExecuteImplBase::SetOnHide(TNotifyEvent AValue) {
  if (AValue || ExistingForm()) Form()->FOnHide = std::move(AValue);
}

void TQXGUIxAsyncExecuteImplBase::SetCaption(const String& AValue) {
  if (!AValue.empty() || ExistingForm()) Form()->SetAsyncCaption(AValue);
}

void TQXGUIxAsyncExecuteImplBase::SetPrompt(const String& AValue) {
  if (!AValue.empty() || ExistingForm()) Form()->SetAsyncPrompt(AValue);
}

void TQXGUIxAsyncExecuteImplBase::SetShowDelay(int AValue) {
  if (AValue != 0 || ExistingForm()) Form()->FShowDelay = AValue;
}

void TQXGUIxAsyncExecuteImplBase::SetHideDelay(int AValue) {
  if (AValue != 0 || ExistingForm()) Form()->FHideDelay = AValue;
}

void TQXGUIxAsyncExecuteImplBase::Show(IQXStanAsyncExecutor* AExecutor) {
  if (!QXGUIxSilent()) Form()->Show(AExecutor);
}

void TQXGUIxAsyncExecuteImplBase::Hide() {
  if (!QXGUIxSilent()) Form()->Hide();
}

// Asks the existing form and does not create one merely to answer the question.
bool TQXGUIxAsyncExecuteImplBase::IsFormActive() {
  TQXGUIxAsyncForm* form = ExistingForm();
  return !QXGUIxSilent() && form && form->IsFormActive();
}

bool TQXGUIxAsyncExecuteImplBase::IsFormMouseMessage(const TQXGUIEvent& AMsg) {
  TQXGUIxAsyncForm* form = ExistingForm();
  return !QXGUIxSilent() && form && form->IsFormMouseMessage(AMsg);
}

// =============================================================================================
// TQXGUIxErrorDialogImplBase

TQXGUIxErrorDialogImplBase::~TQXGUIxErrorDialogImplBase() { SetEnabled(false); }

void TQXGUIxErrorDialogImplBase::Initialize() {
  TQXGUIxObject::Initialize();
  SetEnabled(true);
}

// There is no flag of its own: the dialog is enabled as long as it owns the application's
// exception handler. If another owner takes the handler over, this one counts as disabled.
bool TQXGUIxErrorDialogImplBase::GetEnabled() { return GetApplicationExceptionHandlerOwner() == this; }

// Enabling stores the handler that was in place, and disabling puts it back. When another owner
// has since replaced this one, GetEnabled is false and disabling returns early, leaving that
// owner's handler installed.
void TQXGUIxErrorDialogImplBase::SetEnabled(bool AValue) {
  if (AValue == GetEnabled()) return;
  if (AValue) {
    FPrevOnException = SetApplicationExceptionHandler(
        TOwnedExceptionHandler{this, [this](const Exception& AException) { HandleAppException(AException); }});
  } else {
    SetApplicationExceptionHandler(std::move(FPrevOnException));
    // A moved-from handler has no guaranteed content, so it is set to null explicitly.
    FPrevOnException = nullptr;
  }
}

void TQXGUIxErrorDialogImplBase::SetOnShow(TQXGUIxErrorDialogEvent AValue) {
  if (AValue || ExistingForm()) Form()->FOnShow = std::move(AValue);
}

void TQXGUIxErrorDialogImplBase::SetOnHide(TQXGUIxErrorDialogEvent AValue) {
  if (AValue || ExistingForm()) Form()->FOnHide = std::move(AValue);
}

void TQXGUIxErrorDialogImplBase::SetCaption(const String& AValue) {
  if (!AValue.empty() || ExistingForm()) Form()->SetErrorCaption(AValue);
}

void TQXGUIxErrorDialogImplBase::Execute(EQXDBEngineException* AException) {
  if (QXGUIxSilent()) return;
  Form()->Execute(AException);
}

void TQXGUIxErrorDialogImplBase::HandleAppException(const Exception& AException) {
  // The dialog takes engine exceptions alone; for another type the cast gives null and the
  // exception goes down the chain.
  const auto* db = dynamic_cast<const EQXDBEngineException*>(&AException);
  // In silent mode (a worker thread among others, an application that is ending or none) the
  // dialog cannot show: the exception goes on, so it is not lost.
  if (db && !FHandlingException && !QXGUIxSilent()) {
    // An exception that arrives while the dialog is open finds this flag set and goes to the
    // previous handler, instead of opening a second dialog on top.
    FHandlingException = true;
    // The form works on a copy: the exception handed to the chain is the raiser's.
    std::unique_ptr<Exception> copy = db->Clone();
    try {
      Execute(static_cast<EQXDBEngineException*>(copy.get()));
    } catch (...) {
      // Without this reset a failure inside the dialog would leave the flag set and send later
      // engine exceptions past the dialog.
      FHandlingException = false;
      throw;
    }
    FHandlingException = false;
    return;
  }
  if (FPrevOnException)
    FPrevOnException(AException);
  else
    ShowApplicationException(AException);
}

// =============================================================================================
// TQXGUIxErrorView

namespace {

// What a parameter whose name marks a secret shows in place of its value.
constexpr const char16_t* CHiddenValue = u"*****";

// Indexed by the numeric value of TQXCommandExceptionKind, so the names must follow the order of
// that enum.
constexpr const char16_t* CKindNames[] = {
    u"Other",        u"NoDataFound", u"TooManyRows",       u"RecordLocked", u"UKViolated",
    u"FKViolated",   u"ObjNotExists", u"UserPwdInvalid",   u"UserPwdExpired", u"UserPwdWillExpire",
    u"CmdAborted",   u"ServerGone",  u"ServerOutput",      u"ArrExecMalfunc", u"InvalidParams"};

// Pads positive codes to five digits: 942 becomes "00942", while 12345, 0 and -803 stay as they
// are.
String CodeText(int ACode) {
  String text = IntToStr(ACode);
  if (ACode > 0 && text.size() < 5) text.insert(0, 5 - text.size(), u'0');
  return text;
}

String KindText(TQXCommandExceptionKind AKind) {
  const auto index = static_cast<size_t>(AKind);
  // A kind beyond the table gives an empty text. A negative value turns into a huge size_t in the
  // cast and fails the same test.
  return index < std::size(CKindNames) ? String(CKindNames[index]) : String();
}

}  // namespace

// An index outside 0 to GetErrorCount() - 1 gives a view with empty fields. FParams is not filled
// here; Params builds those rows.
TQXGUIxErrorView TQXGUIxErrorView::Item(const EQXDBEngineException& AException, int AItem) {
  TQXGUIxErrorView view;
  if (AItem < 0 || AItem >= AException.GetErrorCount()) return view;
  const TQXDBError* item = AException.GetErrors(AItem);
  view.FCode = CodeText(item->GetErrorCode());
  view.FKind = KindText(item->GetKind());
  view.FMessage = QXFixCRLF(item->GetMessage());
  view.FObject = item->GetObjName();
  const int offset = item->GetCommandTextOffset();
  // -1 stands for no offset and leaves the field blank, while 0 is a real position and is shown.
  if (offset != -1) view.FOffset = IntToStr(offset);
  return view;
}

std::vector<std::pair<String, String>> TQXGUIxErrorView::Params(const EQXDBEngineException& AException) {
  std::vector<std::pair<String, String>> rows;
  if (TStrings* params = AException.GetParams())
    for (int i = 0; i < params->GetCount(); ++i) {
      const String name = QXNameFromIndex(*params, i);
      // The decision rests on the parameter's name. For a secret one the value is not read at all,
      // so the rows hold the mask instead.
      rows.emplace_back(name, QXIsSecretKey(name) ? String(CHiddenValue) : QXValueFromIndex(*params, i));
    }
  return rows;
}

// Builds the clipboard text from the view as given, with CR LF line ends and the labels of the
// dialog. Parameters are written just as they stand in AShown.FParams, so the masking must already
// have been done by Params.
String TQXGUIxErrorView::CopyText(const String& ACaption, const TQXGUIxErrorView& AShown, const String& ACommand,
                                  const String& AClassName, const String& AQXCode, const String& AQXObjName) {
  const String separator(43, u'-');
  String text;
  const auto line = [&text](const String& ALine) { text += ALine + u"\r\n"; };
  const auto labelled = [&line](const char16_t* ALabel, const String& AValue) { line(String(ALabel) + u" " + AValue); };
  line(ACaption);
  line(CQXGUIxErrorPrompt);
  line(separator);
  labelled(CQXGUIxErrorMessageLabel, AShown.FMessage);
  labelled(CQXGUIxErrorCodeLabel, AShown.FCode);
  labelled(CQXGUIxErrorKindLabel, AShown.FKind);
  labelled(CQXGUIxErrorObjectLabel, AShown.FObject);
  labelled(CQXGUIxErrorOffsetLabel, AShown.FOffset);
  line(separator);
  labelled(CQXGUIxErrorCommandLabel, ACommand);
  line(CQXGUIxErrorParamsLabel);
  for (const auto& [name, value] : AShown.FParams) line(u"  " + name + u"=" + value);
  line(separator);
  labelled(CQXGUIxErrorClassLabel, AClassName);
  labelled(CQXGUIxErrorQXCodeLabel, AQXCode);
  labelled(CQXGUIxErrorQXObjLabel, AQXObjName);
  return text;
}

}  // namespace Quonix
