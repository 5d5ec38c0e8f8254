// A login dialog that shows nothing and keeps the definition it is given: the base of the tests'
// scripted dialogs, which answer Execute (and watch SetConnectionDef) as their tests need.
#pragma once

#include "uQXGUIxIntf.h"
#include "uQXStanFactory.h"

namespace QuonixTest {

using namespace Quonix;

class TNullLoginDialog : public TQXObject, public IQXGUIxLoginDialog {
  QX_OBJECT_CLASS(TNullLoginDialog, TQXObject)
  QX_INTERFACES(TQXObject, IQXGUIxLoginDialog)
 public:
  IPtr<IQXStanConnectionDef> GetConnectionDef() override { return FDef; }
  void SetConnectionDef(IQXStanConnectionDef* AValue) override { FDef = AValue; }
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
  // Cancels, like a user who closes the dialog.
  bool Execute(TQXGUIxLoginAction) override { return false; }

 protected:
  IPtr<IQXStanConnectionDef> FDef;
};

}  // namespace QuonixTest
