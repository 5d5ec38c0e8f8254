// A login dialog that plays a user, registered as the factory's dialog in a process with a GUI;
// shared by the component tests over the fake driver and over SQLite.
#pragma once

#include "../stan/uQXStanAsync_fixture.h"
#include "uQXGUIxIntf.h"
#include "uQXStanFactory.h"

namespace QuonixTest {

using namespace Quonix;

// A login dialog that plays a user: it types Password (and NewPassword when set) into the
// definition it was given, then runs the login action, or cancels when Cancel is set.
class TStubLoginDialog : public TQXObject, public IQXGUIxLoginDialog {
  QX_OBJECT_CLASS(TStubLoginDialog, TQXObject)
  QX_INTERFACES(TQXObject, IQXGUIxLoginDialog)
 public:
  static inline bool Cancel = false;
  static inline String Password;
  static inline String NewPassword;
  static inline int Executes = 0;
  // The definition the dialog holds after the login; "nil" when it was cleared.
  static inline String HeldAfter;

  static void Reset() {
    Cancel = false;
    Password.clear();
    NewPassword.clear();
    Executes = 0;
    HeldAfter.clear();
  }

  IPtr<IQXStanConnectionDef> GetConnectionDef() override { return FDef; }
  void SetConnectionDef(IQXStanConnectionDef* AValue) override {
    FDef = AValue;
    HeldAfter = AValue ? String(u"def") : String(u"nil");
  }
  bool Execute(TQXGUIxLoginAction AAction) override {
    ++Executes;
    if (Cancel) return false;
    if (!Password.empty()) FDef->SetPassword(Password);
    if (!NewPassword.empty()) FDef->SetNewPassword(NewPassword);
    AAction();
    return true;
  }
  TNotifyEvent GetOnHide() override { return nullptr; }
  TNotifyEvent GetOnShow() override { return nullptr; }
  String GetCaption() override { return String(); }
  bool GetChangeExpiredPassword() override { return false; }
  bool GetHistoryEnabled() override { return false; }
  String GetHistoryKey() override { return String(); }
  TQXGUIxLoginHistoryStorage GetHistoryStorage() override { return {}; }
  bool GetHistoryWithPassword() override { return false; }
  int GetLoginRetries() override { return 0; }
  TQXGUIxLoginDialogEvent GetOnChangePassword() override { return nullptr; }
  TQXGUIxLoginDialogEvent GetOnLogin() override { return nullptr; }
  TStrings* GetVisibleItems() override { return nullptr; }
  void SetOnHide(TNotifyEvent) override {}
  void SetOnShow(TNotifyEvent) override {}
  void SetCaption(const String&) override {}
  void SetChangeExpiredPassword(bool) override {}
  void SetHistoryEnabled(bool) override {}
  void SetHistoryKey(const String&) override {}
  void SetHistoryStorage(TQXGUIxLoginHistoryStorage) override {}
  void SetHistoryWithPassword(bool) override {}
  void SetLoginRetries(int) override {}
  void SetOnChangePassword(TQXGUIxLoginDialogEvent) override {}
  void SetOnLogin(TQXGUIxLoginDialogEvent) override {}
  void SetVisibleItems(TStrings*) override {}
  void GetAllLoginParams() override {}

 private:
  IPtr<IQXStanConnectionDef> FDef;
};

// The login dialog of the factory for the lifetime of the object, in a process with a GUI (and
// its wait cursor).
class TLoginDialogScope {
 public:
  TLoginDialogScope() : FFactory(TStubLoginDialog::StaticClass(), IQXGUIxLoginDialog::IID) {
    TStubLoginDialog::Reset();
  }
  ~TLoginDialogScope() { TStubLoginDialog::Reset(); }

 private:
  TTestGUIScope FGui;
  TQXMultyInstanceFactory FFactory;
};

}  // namespace QuonixTest
