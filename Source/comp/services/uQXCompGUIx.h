// Components that place the library's dialogs on a form: the asynchronous-execution dialog, the
// error dialog, the login dialog, the script progress dialog and the wait cursor. A component
// shows nothing itself: it obtains the dialog of its provider from the factory registry on first
// use, keeps what was set on it while it was being read from a form, hands that over when reading
// ends, passes later changes straight on, and forwards the dialog's events as its own.
#pragma once

#include "RtlTypInfo.h"
#include "uQXGUIxIntf.h"
#include "uQXStanFactory.h"
#include "uQXStanResStrs.h"

namespace Quonix {

class TQXGUIxComponent : public TQXComponent {
  QX_COMPONENT_CLASS(TQXGUIxComponent, TQXComponent)
  QX_PUBLISHED()
 public:
  explicit TQXGUIxComponent(TComponent* AOwner = nullptr) : TQXComponent(AOwner) {}

  // The component's own provider when one was set, else the process's default dialog provider.
  String GetProvider() const { return FProviderSet ? FProvider : FQXGUIxProvider; }
  // A non-empty name counts as set; an empty one returns the component to the default.
  virtual void SetProvider(const String& AValue);
  // The identifier of the component's dialog interface; the null identifier here.
  virtual TGUID GetGUID() const { return TGUID{}; }

 protected:
  bool GetLoading() const { return GetComponentState().Contains(TComponentStateItem::csLoading); }
  bool IsProviderStored() const { return FProviderSet; }

  // The dialog of the component's interface and provider, created on first use and given a
  // reference to this component (so it can find the form that owns it); ImplCreated then
  // installs the event forwarders. The factory's error passes on when nothing serves.
  // A read may be the first use, so the reference is held in a mutable member.
  template <class I>
  I* Impl(IPtr<I>& AImpl) const {
    if (!AImpl) {
      auto* self = const_cast<TQXGUIxComponent*>(this);
      IPtr<I> impl;
      QXCreateInterface(impl, true, GetProvider());
      if (auto ref = IPtr<IQXStanComponentReference>::Query(impl)) ref->SetComponentReference(self);
      AImpl = impl;
      self->ImplCreated();
    }
    return AImpl.Get();
  }
  // Lets the dialog go: its reference to this component is cleared, then the facade's
  // forwarders (ReleaseForwarders), then the reference.
  template <class I>
  void ReleaseImpl(IPtr<I>& AImpl) {
    if (!AImpl) return;
    if (auto ref = IPtr<IQXStanComponentReference>::Query(AImpl)) ref->SetComponentReference(nullptr);
    ReleaseForwarders();
    AImpl = nullptr;
  }
  virtual void ImplCreated() {}
  virtual void ReleaseForwarders() {}

 private:
  String FProvider;
  bool FProviderSet = false;
};

// =============================================================================================

class TQXGUIxAsyncExecuteDialog : public TQXGUIxComponent {
  QX_COMPONENT_CLASS(TQXGUIxAsyncExecuteDialog, TQXGUIxComponent)
  QX_PUBLISHED()
 public:
  explicit TQXGUIxAsyncExecuteDialog(TComponent* AOwner = nullptr);
  ~TQXGUIxAsyncExecuteDialog() override { ReleaseImpl(FImpl); }

  IQXGUIxAsyncExecuteDialog* GetAsyncDialog() const { return Impl(FImpl); }
  TGUID GetGUID() const override { return IQXGUIxAsyncExecuteDialog::IID; }
  void Loaded() override;

  String GetCaption() const;
  void SetCaption(const String& AValue);
  String GetPrompt() const;
  void SetPrompt(const String& AValue);
  int GetShowDelay() const;
  void SetShowDelay(int AValue);
  int GetHideDelay() const;
  void SetHideDelay(int AValue);
  const TNotifyEvent& GetOnShow() const { return FOnShow; }
  void SetOnShow(TNotifyEvent AValue) { FOnShow = std::move(AValue); }
  const TNotifyEvent& GetOnHide() const { return FOnHide; }
  void SetOnHide(TNotifyEvent AValue) { FOnHide = std::move(AValue); }

 protected:
  void ImplCreated() override;
  void ReleaseForwarders() override;

 private:
  bool IsCaptionStored() const { return FCaption != S_QX_AsyncDialogDefCaption; }
  bool IsPromptStored() const { return FPrompt != S_QX_AsyncDialogDefPrompt; }

  mutable IPtr<IQXGUIxAsyncExecuteDialog> FImpl;
  String FCaption;
  String FPrompt;
  int FShowDelay = 200;
  int FHideDelay = 200;
  TNotifyEvent FOnShow;
  TNotifyEvent FOnHide;
};

class TQXGUIxErrorDialog : public TQXGUIxComponent {
  QX_COMPONENT_CLASS(TQXGUIxErrorDialog, TQXGUIxComponent)
  QX_PUBLISHED()
 public:
  explicit TQXGUIxErrorDialog(TComponent* AOwner = nullptr);
  ~TQXGUIxErrorDialog() override { ReleaseImpl(FImpl); }

  IQXGUIxErrorDialog* GetErrorDialog() const { return Impl(FImpl); }
  TGUID GetGUID() const override { return IQXGUIxErrorDialog::IID; }
  void Loaded() override;
  void Execute(EQXDBEngineException* AException) { Impl(FImpl)->Execute(AException); }

  String GetCaption() const;
  void SetCaption(const String& AValue);
  bool GetEnabled() const;
  void SetEnabled(bool AValue);
  bool GetStayOnTop() const;
  void SetStayOnTop(bool AValue);
  const TQXGUIxErrorDialogEvent& GetOnShow() const { return FOnShow; }
  void SetOnShow(TQXGUIxErrorDialogEvent AValue) { FOnShow = std::move(AValue); }
  const TQXGUIxErrorDialogEvent& GetOnHide() const { return FOnHide; }
  void SetOnHide(TQXGUIxErrorDialogEvent AValue) { FOnHide = std::move(AValue); }

 protected:
  void ImplCreated() override;
  void ReleaseForwarders() override;

 private:
  bool IsCaptionStored() const { return FCaption != S_QX_ErrorDialogDefCaption; }

  mutable IPtr<IQXGUIxErrorDialog> FImpl;
  String FCaption;
  bool FEnabled = true;
  bool FStayOnTop = true;
  TQXGUIxErrorDialogEvent FOnShow;
  TQXGUIxErrorDialogEvent FOnHide;
};

class TQXGUIxLoginDialog : public TQXGUIxComponent {
  QX_COMPONENT_CLASS(TQXGUIxLoginDialog, TQXGUIxComponent)
  QX_PUBLISHED()
 public:
  explicit TQXGUIxLoginDialog(TComponent* AOwner = nullptr);
  ~TQXGUIxLoginDialog() override { ReleaseImpl(FImpl); }

  IQXGUIxLoginDialog* GetLoginDialog() const { return Impl(FImpl); }
  TGUID GetGUID() const override { return IQXGUIxLoginDialog::IID; }
  void Loaded() override;
  bool Execute(TQXGUIxLoginAction AAction) { return Impl(FImpl)->Execute(std::move(AAction)); }
  void GetAllLoginParams() { Impl(FImpl)->GetAllLoginParams(); }

  // The definition whose login is asked; a connection component sets it when the facade becomes
  // its login dialog and clears it when it lets the facade go.
  IPtr<IQXStanConnectionDef> GetConnectionDef() const;
  void SetConnectionDef(IQXStanConnectionDef* AValue);
  String GetCaption() const;
  void SetCaption(const String& AValue);
  bool GetHistoryEnabled() const;
  void SetHistoryEnabled(bool AValue);
  // Lets the dialog keep passwords in its history: off unless the application turns it on.
  bool GetHistoryWithPassword() const;
  void SetHistoryWithPassword(bool AValue);
  TQXGUIxLoginHistoryStorage GetHistoryStorage() const;
  void SetHistoryStorage(TQXGUIxLoginHistoryStorage AValue);
  String GetHistoryKey() const;
  void SetHistoryKey(const String& AValue);
  // The dialog's items; the single line "*" shows them all.
  TStrings* GetVisibleItems() const;
  void SetVisibleItems(TStrings* AValue);
  int GetLoginRetries() const;
  void SetLoginRetries(int AValue);
  bool GetChangeExpiredPassword() const;
  void SetChangeExpiredPassword(bool AValue);
  const TNotifyEvent& GetOnShow() const { return FOnShow; }
  void SetOnShow(TNotifyEvent AValue) { FOnShow = std::move(AValue); }
  const TNotifyEvent& GetOnHide() const { return FOnHide; }
  void SetOnHide(TNotifyEvent AValue) { FOnHide = std::move(AValue); }
  const TQXGUIxLoginDialogEvent& GetOnLogin() const { return FOnLogin; }
  // Installs the forwarder on a dialog already obtained, or removes it when cleared.
  void SetOnLogin(TQXGUIxLoginDialogEvent AValue);
  const TQXGUIxLoginDialogEvent& GetOnChangePassword() const { return FOnChangePassword; }
  void SetOnChangePassword(TQXGUIxLoginDialogEvent AValue);

 protected:
  void ImplCreated() override;
  void ReleaseForwarders() override;

 private:
  bool IsCaptionStored() const { return FCaption != S_QX_LoginDialogDefCaption; }
  bool IsHistoryKeyStored() const;
  bool IsVisibleItemsStored() const;
  void InstallLoginForwarders();

  mutable IPtr<IQXGUIxLoginDialog> FImpl;
  IPtr<IQXStanConnectionDef> FConnectionDef;
  String FCaption;
  bool FHistoryEnabled = false;
  bool FHistoryWithPassword = false;
  TQXGUIxLoginHistoryStorage FHistoryStorage = TQXGUIxLoginHistoryStorage::hsRegistry;
  String FHistoryKey;
  TStringList FVisibleItems;
  int FLoginRetries = 3;
  bool FChangeExpiredPassword = true;
  TNotifyEvent FOnShow;
  TNotifyEvent FOnHide;
  TQXGUIxLoginDialogEvent FOnLogin;
  TQXGUIxLoginDialogEvent FOnChangePassword;
};

class TQXGUIxScriptDialog : public TQXGUIxComponent {
  QX_COMPONENT_CLASS(TQXGUIxScriptDialog, TQXGUIxComponent)
  QX_PUBLISHED()
 public:
  explicit TQXGUIxScriptDialog(TComponent* AOwner = nullptr);
  ~TQXGUIxScriptDialog() override { ReleaseImpl(FImpl); }

  IQXGUIxScriptDialog* GetScriptDialog() const { return Impl(FImpl); }
  TGUID GetGUID() const override { return IQXGUIxScriptDialog::IID; }
  void Loaded() override;

  String GetCaption() const;
  void SetCaption(const String& AValue);
  TQXGUIxScriptOptions GetOptions() const;
  void SetOptions(TQXGUIxScriptOptions AValue);
  const TNotifyEvent& GetOnShow() const { return FOnShow; }
  void SetOnShow(TNotifyEvent AValue) { FOnShow = std::move(AValue); }
  const TNotifyEvent& GetOnHide() const { return FOnHide; }
  void SetOnHide(TNotifyEvent AValue) { FOnHide = std::move(AValue); }
  const TQXGUIxScriptProgressEvent& GetOnProgress() const { return FOnProgress; }
  void SetOnProgress(TQXGUIxScriptProgressEvent AValue) { FOnProgress = std::move(AValue); }
  const TQXGUIxScriptOutputEvent& GetOnOutput() const { return FOnOutput; }
  void SetOnOutput(TQXGUIxScriptOutputEvent AValue) { FOnOutput = std::move(AValue); }
  const TQXGUIxScriptInputEvent& GetOnInput() const { return FOnInput; }
  void SetOnInput(TQXGUIxScriptInputEvent AValue) { FOnInput = std::move(AValue); }
  const TQXGUIxScriptPauseEvent& GetOnPause() const { return FOnPause; }
  void SetOnPause(TQXGUIxScriptPauseEvent AValue) { FOnPause = std::move(AValue); }

 protected:
  void ImplCreated() override;
  void ReleaseForwarders() override;

 private:
  bool IsCaptionStored() const { return FCaption != S_QX_ScriptDialogDefCaption; }

  mutable IPtr<IQXGUIxScriptDialog> FImpl;
  String FCaption;
  TQXGUIxScriptOptions FOptions;
  TNotifyEvent FOnShow;
  TNotifyEvent FOnHide;
  TQXGUIxScriptProgressEvent FOnProgress;
  TQXGUIxScriptOutputEvent FOnOutput;
  TQXGUIxScriptInputEvent FOnInput;
  TQXGUIxScriptPauseEvent FOnPause;
};

class TQXGUIxWaitCursor : public TQXGUIxComponent {
  QX_COMPONENT_CLASS(TQXGUIxWaitCursor, TQXGUIxComponent)
  QX_PUBLISHED()
 public:
  explicit TQXGUIxWaitCursor(TComponent* AOwner = nullptr) : TQXGUIxComponent(AOwner) {}
  ~TQXGUIxWaitCursor() override { ReleaseImpl(FImpl); }

  IQXGUIxWaitCursor* GetWaitCursor() const { return Impl(FImpl); }
  TGUID GetGUID() const override { return IQXGUIxWaitCursor::IID; }
  void Loaded() override;
  // Also makes the name the process's default dialog provider.
  void SetProvider(const String& AValue) override;

  TQXGUIxScreenCursor GetScreenCursor() const;
  void SetScreenCursor(TQXGUIxScreenCursor AValue);
  const TNotifyEvent& GetOnShow() const { return FOnShow; }
  void SetOnShow(TNotifyEvent AValue) { FOnShow = std::move(AValue); }
  const TNotifyEvent& GetOnHide() const { return FOnHide; }
  void SetOnHide(TNotifyEvent AValue) { FOnHide = std::move(AValue); }

 protected:
  void ImplCreated() override;
  void ReleaseForwarders() override;

 private:
  mutable IPtr<IQXGUIxWaitCursor> FImpl;
  TQXGUIxScreenCursor FScreenCursor = TQXGUIxScreenCursor::gcrSQLWait;
  TNotifyEvent FOnShow;
  TNotifyEvent FOnHide;
};

}  // namespace Quonix
