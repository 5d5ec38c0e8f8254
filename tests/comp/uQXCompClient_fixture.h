// What the component tests share: the fake driver's manager scope with the component manager of
// the test, the driver's recording handler and login dialog stubs, and a dataset client.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "RtlDataSet.h"
#include "uQXCompClient.h"
#include "uQXPhysTestDriver.h"
#include "uQXStanFactory.h"
#include "uQXStanGUIHook.h"

namespace QuonixTest {

using namespace Quonix;

// The fake driver's manager for one test; at the end the automatically made component manager
// (and with it its temporary connections) goes, so that each test starts without one. A test
// that places a manager frees it before the scope ends.
class TCompScope {
 public:
  explicit TCompScope(const String& ADriverIni = String()) : FPhys(ADriverIni) {}
  ~TCompScope() {
    QXCompClientFinalize();
    QXSetManagerClass(nullptr);
    QXSetConnectionClass(nullptr);
  }
  TTestManagerScope& Phys() { return FPhys; }

 private:
  TTestManagerScope FPhys;
};

// A process with a GUI running in the test's thread, so dialogs may show.
class TGuiScope : public TQXGUIHook {
 public:
  TGuiScope() : FPrevious(QXSetGUIHook(this)) {}
  ~TGuiScope() override { QXSetGUIHook(FPrevious); }
  String GetProvider() const override { return u"Forms"; }
  bool IsGUIRunning() const override { return true; }

 private:
  TQXGUIHook* FPrevious;
};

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

// The login dialog of the factory for the lifetime of the object, in a process with a GUI.
class TLoginDialogScope {
 public:
  TLoginDialogScope() : FFactory(TStubLoginDialog::StaticClass(), IQXGUIxLoginDialog::IID) {
    TStubLoginDialog::Reset();
  }
  ~TLoginDialogScope() { TStubLoginDialog::Reset(); }

 private:
  TGuiScope FGui;
  TQXMultyInstanceFactory FFactory;
};

// A dataset client of a connection that holds rows until it is closed: what "keeps its data"
// means for a client of the connection.
class TRowsDataSet : public TDataSet {
  QX_COMPONENT_CLASS(TRowsDataSet, TDataSet)
 public:
  using TDataSet::TDataSet;
  int Rows = 0;

 protected:
  void InternalOpen() override { Rows = 3; }
  void InternalClose() override { Rows = 0; }
  bool IsCursorOpen() const override { return Rows > 0; }
};

// A connection of the fake driver ("DriverID=Test"), not connected.
inline std::unique_ptr<TQXConnection> TestConnection(const String& AName = String()) {
  auto conn = std::make_unique<TQXConnection>();
  conn->SetDriverName(u"Test");
  if (!AName.empty()) conn->SetConnectionName(AName);
  return conn;
}

}  // namespace QuonixTest
