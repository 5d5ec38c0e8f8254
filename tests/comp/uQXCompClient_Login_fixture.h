// A login dialog that plays a user, registered as the factory's dialog in a process with a GUI;
// shared by the component tests over the fake driver and over SQLite.
#pragma once

#include "../stan/uQXGUIxLoginDialog_fixture.h"
#include "../stan/uQXStanAsync_fixture.h"

namespace QuonixTest {

using namespace Quonix;

// A login dialog that plays a user: it types Password (and NewPassword when set) into the
// definition it was given, then runs the login action, or cancels when Cancel is set.
class TStubLoginDialog : public TNullLoginDialog {
  QX_OBJECT_CLASS(TStubLoginDialog, TNullLoginDialog)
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
