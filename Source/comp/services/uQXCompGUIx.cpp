/*
 * Components that can be placed on a form and stand in front of the asynchronous-execution, error,
 * login and script dialogs and the wait cursor. While a form is being read, property values go
 * only into the component's own fields; Loaded then hands them to the implementation object in one
 * pass, and later writes go to both places. Events travel the other way: ImplCreated hooks lambdas
 * onto the implementation that call the component's handlers with the component as sender, and
 * ReleaseForwarders unhooks them. The static property tables describe the published properties,
 * with each component's table chained to the base one.
 */
#include "uQXCompGUIx.h"

namespace Quonix {

using LS = TQXGUIxLoginHistoryStorage;

// The login dialog's items when nothing else was chosen.
static const char16_t* const CDefaultVisibleItems[] = {u"User_Name", u"Password"};
// Shared by the login dialog's constructor and IsHistoryKeyStored, so a changed value moves both
// the initial key and the key that counts as not stored.
static constexpr const char16_t* CDefaultHistoryKey = u"\\Software\\Velmor\\Quonix\\Profiles";

// A property read: the stored value while the component is read from a form, else the dialog's.
#define QX_GUIX_GET(Facade, Type, Name, Field) \
  Type Facade::Get##Name() const { return GetLoading() ? Field : Impl(FImpl)->Get##Name(); }
// A property write: stored, and passed on unless the component is being read.
#define QX_GUIX_SET(Facade, Type, Name, Field) \
  void Facade::Set##Name(Type AValue) {        \
    Field = AValue;                            \
    if (!GetLoading()) Impl(FImpl)->Set##Name(AValue); \
  }
// ArgType is separate from Type so that strings can be taken by const reference while the getter
// still returns them by value.
#define QX_GUIX_PROP(Facade, Type, ArgType, Name, Field) \
  QX_GUIX_GET(Facade, Type, Name, Field)                 \
  QX_GUIX_SET(Facade, ArgType, Name, Field)

// =============================================================================================

void TQXGUIxComponent::SetProvider(const String& AValue) {
  // An empty name is kept but clears FProviderSet, so assigning an empty string undoes an earlier
  // choice.
  FProvider = AValue;
  FProviderSet = !AValue.empty();
}

const TPropTable& TQXGUIxComponent::StaticPropTable() {
  using T = TQXGUIxComponent;
  // Built once, on the first call. Derived tables keep a pointer to this one, which works because
  // a function-level static stays at the same address, and calling the function guarantees it is
  // built before they use it.
  static const TPropTable table = [] {
    TPropTable t;
    TPropTableBuilder<T>(t).Prop(u"Provider", &T::GetProvider, &T::SetProvider).Stored(&T::IsProviderStored);
    return t;
  }();
  return table;
}

// =============================================================================================

TQXGUIxAsyncExecuteDialog::TQXGUIxAsyncExecuteDialog(TComponent* AOwner)
    : TQXGUIxComponent(AOwner), FCaption(S_QX_AsyncDialogDefCaption), FPrompt(S_QX_AsyncDialogDefPrompt) {}

// With a form being read, SetCaption changes FCaption alone and GetCaption returns it; afterwards
// SetCaption updates both, but GetCaption answers from the dialog.
QX_GUIX_PROP(TQXGUIxAsyncExecuteDialog, String, const String&, Caption, FCaption)
QX_GUIX_PROP(TQXGUIxAsyncExecuteDialog, String, const String&, Prompt, FPrompt)
QX_GUIX_PROP(TQXGUIxAsyncExecuteDialog, int, int, ShowDelay, FShowDelay)
QX_GUIX_PROP(TQXGUIxAsyncExecuteDialog, int, int, HideDelay, FHideDelay)

void TQXGUIxAsyncExecuteDialog::Loaded() {
  TQXGUIxComponent::Loaded();
  IQXGUIxAsyncExecuteDialog* impl = Impl(FImpl);
  // The setters skipped the dialog during reading, so the fields are passed on here. A property
  // added to the class needs a line here too, or its value from the form never reaches the dialog.
  impl->SetCaption(FCaption);
  impl->SetPrompt(FPrompt);
  impl->SetShowDelay(FShowDelay);
  impl->SetHideDelay(FHideDelay);
}

void TQXGUIxAsyncExecuteDialog::ImplCreated() {
  // The dialog's own sender is dropped and the component passed instead. FOnShow is tested when
  // the event fires, not when the lambda is installed, so a handler can be assigned or removed
  // later without hooking again.
  FImpl->SetOnShow([this](TObject*) {
    if (FOnShow) FOnShow(this);
  });
  FImpl->SetOnHide([this](TObject*) {
    if (FOnHide) FOnHide(this);
  });
}

void TQXGUIxAsyncExecuteDialog::ReleaseForwarders() {
  // The lambdas hold a plain pointer to this component, so they must be removed before it goes
  // away if the dialog can outlive it. Every event hooked in ImplCreated needs its counterpart
  // here.
  FImpl->SetOnShow(nullptr);
  FImpl->SetOnHide(nullptr);
}

const TPropTable& TQXGUIxAsyncExecuteDialog::StaticPropTable() {
  using T = TQXGUIxAsyncExecuteDialog;
  static const TPropTable table = [] {
    TPropTable t(&TQXGUIxComponent::StaticPropTable());
    // Stored and Default apply to the Prop just before them, so the order within the chain
    // matters. Captions use a check method, while the delays compare with a constant.
    TPropTableBuilder<T>(t)
        .Prop(u"Caption", &T::GetCaption, &T::SetCaption).Stored(&T::IsCaptionStored)
        .Prop(u"Prompt", &T::GetPrompt, &T::SetPrompt).Stored(&T::IsPromptStored)
        .Prop(u"ShowDelay", &T::GetShowDelay, &T::SetShowDelay).Default(200)
        .Prop(u"HideDelay", &T::GetHideDelay, &T::SetHideDelay).Default(200);
    return t;
  }();
  return table;
}

// =============================================================================================

TQXGUIxErrorDialog::TQXGUIxErrorDialog(TComponent* AOwner)
    : TQXGUIxComponent(AOwner), FCaption(S_QX_ErrorDialogDefCaption) {}

QX_GUIX_PROP(TQXGUIxErrorDialog, String, const String&, Caption, FCaption)
QX_GUIX_PROP(TQXGUIxErrorDialog, bool, bool, Enabled, FEnabled)
QX_GUIX_PROP(TQXGUIxErrorDialog, bool, bool, StayOnTop, FStayOnTop)

void TQXGUIxErrorDialog::Loaded() {
  TQXGUIxComponent::Loaded();
  // Obtaining the dialog installs its hook on the application's exceptions.
  IQXGUIxErrorDialog* impl = Impl(FImpl);
  // All three values are passed on even when the form left them unchanged, so the dialog takes the
  // component's state rather than keeping its own.
  impl->SetCaption(FCaption);
  impl->SetEnabled(FEnabled);
  impl->SetStayOnTop(FStayOnTop);
}

void TQXGUIxErrorDialog::ImplCreated() {
  // The exception pointer is handed through unchanged; the forwarder neither copies nor frees it.
  FImpl->SetOnShow([this](TObject*, EQXDBEngineException* AException) {
    if (FOnShow) FOnShow(this, AException);
  });
  FImpl->SetOnHide([this](TObject*, EQXDBEngineException* AException) {
    if (FOnHide) FOnHide(this, AException);
  });
}

void TQXGUIxErrorDialog::ReleaseForwarders() {
  FImpl->SetOnShow(nullptr);
  FImpl->SetOnHide(nullptr);
}

const TPropTable& TQXGUIxErrorDialog::StaticPropTable() {
  using T = TQXGUIxErrorDialog;
  static const TPropTable table = [] {
    TPropTable t(&TQXGUIxComponent::StaticPropTable());
    TPropTableBuilder<T>(t)
        .Prop(u"Caption", &T::GetCaption, &T::SetCaption).Stored(&T::IsCaptionStored)
        .Prop(u"Enabled", &T::GetEnabled, &T::SetEnabled).Default(true)
        .Prop(u"StayOnTop", &T::GetStayOnTop, &T::SetStayOnTop).Default(true);
    return t;
  }();
  return table;
}

// =============================================================================================

TQXGUIxLoginDialog::TQXGUIxLoginDialog(TComponent* AOwner)
    : TQXGUIxComponent(AOwner), FCaption(S_QX_LoginDialogDefCaption), FHistoryKey(CDefaultHistoryKey) {
  // IsVisibleItemsStored checks against this same array but with a fixed count of two, so adding a
  // default item means changing that method as well.
  for (const char16_t* item : CDefaultVisibleItems) FVisibleItems.Add(item);
}

QX_GUIX_PROP(TQXGUIxLoginDialog, String, const String&, Caption, FCaption)
QX_GUIX_PROP(TQXGUIxLoginDialog, bool, bool, HistoryEnabled, FHistoryEnabled)
QX_GUIX_PROP(TQXGUIxLoginDialog, bool, bool, HistoryWithPassword, FHistoryWithPassword)
QX_GUIX_PROP(TQXGUIxLoginDialog, LS, LS, HistoryStorage, FHistoryStorage)
QX_GUIX_PROP(TQXGUIxLoginDialog, String, const String&, HistoryKey, FHistoryKey)
QX_GUIX_PROP(TQXGUIxLoginDialog, int, int, LoginRetries, FLoginRetries)
QX_GUIX_PROP(TQXGUIxLoginDialog, bool, bool, ChangeExpiredPassword, FChangeExpiredPassword)

IPtr<IQXStanConnectionDef> TQXGUIxLoginDialog::GetConnectionDef() const {
  // Written out instead of using the macro because the setter takes a raw interface pointer while
  // the field and the getter use IPtr.
  return GetLoading() ? FConnectionDef : Impl(FImpl)->GetConnectionDef();
}

void TQXGUIxLoginDialog::SetConnectionDef(IQXStanConnectionDef* AValue) {
  // The field is set even while reading, since Loaded takes the definition from it.
  FConnectionDef = AValue;
  if (!GetLoading()) Impl(FImpl)->SetConnectionDef(AValue);
}

TStrings* TQXGUIxLoginDialog::GetVisibleItems() const {
  // The caller gets the component's own list, not a copy, so items added through it during reading
  // land in FVisibleItems and are passed on by Loaded. The cast is needed because the getter is
  // const.
  if (GetLoading()) return const_cast<TStringList*>(&FVisibleItems);
  TStrings* items = Impl(FImpl)->GetVisibleItems();
  // Falls back to the component's list when the dialog has none, so this path does not return
  // null.
  return items ? items : const_cast<TStringList*>(&FVisibleItems);
}

void TQXGUIxLoginDialog::SetVisibleItems(TStrings* AValue) {
  // GetVisibleItems can return this very list; clearing it before copying would then lose the
  // items. A null argument leaves the list empty.
  if (AValue != &FVisibleItems) {
    FVisibleItems.Clear();
    if (AValue) FVisibleItems.AddStrings(*AValue);
  }
  // The dialog is given the component's list, not the caller's, so it sees the same items the
  // component has stored.
  if (!GetLoading()) Impl(FImpl)->SetVisibleItems(&FVisibleItems);
}

// Judged by the field, not by asking the dialog, so the check does not need one.
bool TQXGUIxLoginDialog::IsHistoryKeyStored() const { return FHistoryKey != CDefaultHistoryKey; }

bool TQXGUIxLoginDialog::IsVisibleItemsStored() const {
  // The count is tested first, which keeps indexes 0 and 1 valid. Order matters: Password followed
  // by User_Name differs at index 0, so the list counts as changed, as does an empty one.
  return !(FVisibleItems.GetCount() == 2 && FVisibleItems.GetStrings(0) == CDefaultVisibleItems[0] &&
           FVisibleItems.GetStrings(1) == CDefaultVisibleItems[1]);
}

void TQXGUIxLoginDialog::SetOnLogin(TQXGUIxLoginDialogEvent AValue) {
  FOnLogin = std::move(AValue);
  // FImpl is tested directly, so assigning a handler does not call for a dialog. If there is none
  // yet, ImplCreated installs the forwarders later.
  if (FImpl) InstallLoginForwarders();
}

void TQXGUIxLoginDialog::SetOnChangePassword(TQXGUIxLoginDialogEvent AValue) {
  FOnChangePassword = std::move(AValue);
  if (FImpl) InstallLoginForwarders();
}

// The dialog asks the login and password-change events only when the application handles them:
// without a handler it does its own work.
void TQXGUIxLoginDialog::InstallLoginForwarders() {
  // Runs again whenever either handler changes and decides both events afresh from the fields, so
  // repeated calls do no harm. Assigning an empty handler takes the forwarder away again.
  if (FOnLogin)
    FImpl->SetOnLogin([this](TObject*, bool& AResult) {
      // AResult is passed by reference, so the handler's answer goes straight back to the dialog.
      if (FOnLogin) FOnLogin(this, AResult);
    });
  else
    FImpl->SetOnLogin(nullptr);
  if (FOnChangePassword)
    FImpl->SetOnChangePassword([this](TObject*, bool& AResult) {
      if (FOnChangePassword) FOnChangePassword(this, AResult);
    });
  else
    FImpl->SetOnChangePassword(nullptr);
}

void TQXGUIxLoginDialog::Loaded() {
  TQXGUIxComponent::Loaded();
  IQXGUIxLoginDialog* impl = Impl(FImpl);
  // Passed on even when no definition was set, in which case the dialog receives null.
  impl->SetConnectionDef(FConnectionDef.Get());
  impl->SetCaption(FCaption);
  impl->SetHistoryEnabled(FHistoryEnabled);
  impl->SetHistoryWithPassword(FHistoryWithPassword);
  impl->SetHistoryStorage(FHistoryStorage);
  impl->SetHistoryKey(FHistoryKey);
  impl->SetVisibleItems(&FVisibleItems);
  impl->SetLoginRetries(FLoginRetries);
  impl->SetChangeExpiredPassword(FChangeExpiredPassword);
}

void TQXGUIxLoginDialog::ImplCreated() {
  FImpl->SetOnShow([this](TObject*) {
    if (FOnShow) FOnShow(this);
  });
  FImpl->SetOnHide([this](TObject*) {
    if (FOnHide) FOnHide(this);
  });
  // Unlike the show and hide events, which are hooked unconditionally, these depend on the
  // handlers assigned so far.
  InstallLoginForwarders();
}

void TQXGUIxLoginDialog::ReleaseForwarders() {
  FImpl->SetOnShow(nullptr);
  FImpl->SetOnHide(nullptr);
  FImpl->SetOnLogin(nullptr);
  FImpl->SetOnChangePassword(nullptr);
}

const TPropTable& TQXGUIxLoginDialog::StaticPropTable() {
  using T = TQXGUIxLoginDialog;
  static const TPropTable table = [] {
    TPropTable t(&TQXGUIxComponent::StaticPropTable());
    // HistoryKey and VisibleItems use check methods because their defaults are a named constant
    // and a list; the other history settings compare with a fixed value.
    TPropTableBuilder<T>(t)
        .Prop(u"Caption", &T::GetCaption, &T::SetCaption).Stored(&T::IsCaptionStored)
        .Prop(u"HistoryEnabled", &T::GetHistoryEnabled, &T::SetHistoryEnabled).Default(false)
        .Prop(u"HistoryWithPassword", &T::GetHistoryWithPassword, &T::SetHistoryWithPassword).Default(false)
        .Prop(u"HistoryStorage", &T::GetHistoryStorage, &T::SetHistoryStorage).Default(LS::hsRegistry)
        .Prop(u"HistoryKey", &T::GetHistoryKey, &T::SetHistoryKey).Stored(&T::IsHistoryKeyStored)
        .Prop(u"VisibleItems", &T::GetVisibleItems, &T::SetVisibleItems).Stored(&T::IsVisibleItemsStored)
        .Prop(u"LoginRetries", &T::GetLoginRetries, &T::SetLoginRetries).Default(3)
        .Prop(u"ChangeExpiredPassword", &T::GetChangeExpiredPassword, &T::SetChangeExpiredPassword).Default(true);
    return t;
  }();
  return table;
}

// =============================================================================================

TQXGUIxScriptDialog::TQXGUIxScriptDialog(TComponent* AOwner)
    : TQXGUIxComponent(AOwner),
      FCaption(S_QX_ScriptDialogDefCaption),
      FOptions{TQXGUIxScriptOption::ssCallstack, TQXGUIxScriptOption::ssConsole, TQXGUIxScriptOption::ssAutoHide} {}

QX_GUIX_PROP(TQXGUIxScriptDialog, String, const String&, Caption, FCaption)
QX_GUIX_PROP(TQXGUIxScriptDialog, TQXGUIxScriptOptions, TQXGUIxScriptOptions, Options, FOptions)

void TQXGUIxScriptDialog::Loaded() {
  TQXGUIxComponent::Loaded();
  IQXGUIxScriptDialog* impl = Impl(FImpl);
  impl->SetCaption(FCaption);
  impl->SetOptions(FOptions);
}

void TQXGUIxScriptDialog::ImplCreated() {
  FImpl->SetOnShow([this](TObject*) {
    if (FOnShow) FOnShow(this);
  });
  FImpl->SetOnHide([this](TObject*) {
    if (FOnHide) FOnHide(this);
  });
  FImpl->SetOnProgress([this](TObject*, const IPtr<IQXGUIxScriptDialogInfoProvider>& AInfo) {
    if (FOnProgress) FOnProgress(this, AInfo);
  });
  FImpl->SetOnOutput([this](TObject*, const String& AText) {
    if (FOnOutput) FOnOutput(this, AText);
  });
  // AResult refers to the dialog's own string. Without a handler it keeps whatever the dialog put
  // there.
  FImpl->SetOnInput([this](TObject*, const String& APrompt, String& AResult) {
    if (FOnInput) FOnInput(this, APrompt, AResult);
  });
  FImpl->SetOnPause([this](TObject*, const String& AText) {
    if (FOnPause) FOnPause(this, AText);
  });
}

void TQXGUIxScriptDialog::ReleaseForwarders() {
  FImpl->SetOnShow(nullptr);
  FImpl->SetOnHide(nullptr);
  FImpl->SetOnProgress(nullptr);
  FImpl->SetOnOutput(nullptr);
  FImpl->SetOnInput(nullptr);
  FImpl->SetOnPause(nullptr);
}

const TPropTable& TQXGUIxScriptDialog::StaticPropTable() {
  using T = TQXGUIxScriptDialog;
  using O = TQXGUIxScriptOption;
  static const TPropTable table = [] {
    TPropTable t(&TQXGUIxComponent::StaticPropTable());
    // The default set repeats the one in the constructor. Change both together, or a new component
    // would no longer match its declared default.
    TPropTableBuilder<T>(t)
        .Prop(u"Caption", &T::GetCaption, &T::SetCaption).Stored(&T::IsCaptionStored)
        .Prop(u"Options", &T::GetOptions, &T::SetOptions)
        .Default(TQXGUIxScriptOptions{O::ssCallstack, O::ssConsole, O::ssAutoHide});
    return t;
  }();
  return table;
}

// =============================================================================================

void TQXGUIxWaitCursor::SetScreenCursor(TQXGUIxScreenCursor AValue) {
  FScreenCursor = AValue;
  // The implementation calls this value WaitCursor, so the property macros, which use one name on
  // both sides, cannot generate this pair.
  if (!GetLoading()) Impl(FImpl)->SetWaitCursor(AValue);
}

TQXGUIxScreenCursor TQXGUIxWaitCursor::GetScreenCursor() const {
  return GetLoading() ? FScreenCursor : Impl(FImpl)->GetWaitCursor();
}

void TQXGUIxWaitCursor::SetProvider(const String& AValue) {
  TQXGUIxComponent::SetProvider(AValue);
  // The name is also copied to FQXGUIxProvider, including an empty one, so clearing the provider
  // here clears it there too.
  FQXGUIxProvider = AValue;
}

void TQXGUIxWaitCursor::Loaded() {
  TQXGUIxComponent::Loaded();
  // The cursor is the only property value this class itself has to pass on after reading.
  Impl(FImpl)->SetWaitCursor(FScreenCursor);
}

void TQXGUIxWaitCursor::ImplCreated() {
  FImpl->SetOnShow([this](TObject*) {
    if (FOnShow) FOnShow(this);
  });
  FImpl->SetOnHide([this](TObject*) {
    if (FOnHide) FOnHide(this);
  });
}

void TQXGUIxWaitCursor::ReleaseForwarders() {
  FImpl->SetOnShow(nullptr);
  FImpl->SetOnHide(nullptr);
}

const TPropTable& TQXGUIxWaitCursor::StaticPropTable() {
  using T = TQXGUIxWaitCursor;
  static const TPropTable table = [] {
    TPropTable t(&TQXGUIxComponent::StaticPropTable());
    TPropTableBuilder<T>(t).Prop(u"ScreenCursor", &T::GetScreenCursor, &T::SetScreenCursor).Default(
        TQXGUIxScreenCursor::gcrSQLWait);
    return t;
  }();
  return table;
}

}  // namespace Quonix
