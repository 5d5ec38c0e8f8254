// The login dialog of the forms family, answered as a user does: typing into its edits and
// clicking its buttons while Execute waits for each form. The login loop over an action that
// fails with each password kind, the rows a driver's parameters give, the profile history in the
// settings store and in an INI file with its passwords protected, and what a password leaves
// behind (nothing: not in a trace, a store, the clipboard or a widget).
#include "uQXGUIxFormsfLogin.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <deque>
#include <filesystem>
#include <fstream>

#include "../../drivers/uQXTestTempFolder_fixture.h"
#include "../../phys/uQXPhysTestDriver.h"
#include "../uQXGUIxLoginTestDriver_fixture.h"
#include "QXFileEdit.h"
#include "QXGuiTest_fixture.h"
#include "RtlExcept.h"
#include "RtlSettings.h"
#include "uQXCompClient.h"
#include "uQXGUIxSecret.h"
#include "uQXMoniFlatFile.h"
#include "uQXStanCipher.h"
#include "uQXStanError.h"
#include "uQXStanFactory.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

namespace fs = std::filesystem;
using K = TQXCommandExceptionKind;

// Looks through the whole tree below the form. Without a type given, any widget of that name will
// do; with one, a widget of another class counts as missing, which lets the tests check an
// editor's class as well.
template <class T = QWidget>
T* Child(QWidget* AForm, const char* AName) {
  T* child = AForm->findChild<T*>(QLatin1String(AName));
  EXPECT_NE(child, nullptr) << AName;
  return child;
}

void Click(QWidget* AForm, const char* AButton) { QTest::mouseClick(Child(AForm, AButton), Qt::LeftButton); }

// Clears the edit by keys and not by setting its text, so the edit sees what it would see from a
// user and builds up the undo history that the wiping tests look for.
void Type(QWidget* AForm, const char* AEdit, const QString& AText) {
  auto* edit = Child<QLineEdit>(AForm, AEdit);
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Delete);
  QTest::keyClicks(edit, AText);
}

// Reads the raw bytes, so a text is found wherever it stands in the file. A file that cannot be
// opened gives an empty string, in which no text is found; a check for absence therefore needs
// another one that the file is there.
std::string FileBytes(const fs::path& AFile) {
  std::ifstream in(AFile, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Keeps the permission bits and drops the file type: a regular file of mode 0100600 gives 0600.
// When stat fails the result is 0, after the failure is reported.
mode_t ModeOf(const fs::path& AFile) {
  struct stat st {};
  EXPECT_EQ(::stat(AFile.c_str(), &st), 0) << AFile;
  return st.st_mode & 0777;
}

// Answers the forms one after another: each answer is given the form when it is up, and the next
// one waits for the next form.
class TUser {
 public:
  using TAnswer = std::function<void(QWidget*)>;
  // Arms the first answer at once, so a TUser has to be made before the call that shows the form
  // and must live until that call is over.
  explicit TUser(std::deque<TAnswer> AAnswers) : FAnswers(std::move(AAnswers)) { Next(); }
  // An answer left over means that the code under test showed fewer forms than the test planned
  // for.
  ~TUser() { EXPECT_TRUE(FAnswers.empty()) << FAnswers.size() << " forms never came"; }
  int Forms() const { return FForms; }
  // The prompt of each form, read before its answer runs, so it tells which of the dialog's two
  // modes the form came up in.
  std::vector<String> Prompts;

  static TAnswer Login(const QString& APassword) {
    return [APassword](QWidget* AForm) {
      Type(AForm, "edtPassword", APassword);
      Click(AForm, "btnOk");
    };
  }
  // Fills both entries alike, as the OK button stays disabled while they differ.
  static TAnswer NewPassword(const QString& APassword) {
    return [APassword](QWidget* AForm) {
      Type(AForm, "edtNewPassword", APassword);
      Type(AForm, "edtNewPassword2", APassword);
      Click(AForm, "btnOk");
    };
  }
  static TAnswer Cancel() {
    return [](QWidget* AForm) { Click(AForm, "btnCancel"); };
  }

 private:
  // Takes one answer off the queue and arms the following one before running it. The answer closes
  // the form, and the code under test may show the next form soon after; the waiter has to be
  // ready by then. The recursion ends with the empty queue.
  void Next() {
    if (FAnswers.empty()) return;
    QXAnswerNextModal([this](QWidget* AForm) {
      // Moved to a local, because the queue entry is gone before the answer is called.
      TAnswer answer = std::move(FAnswers.front());
      FAnswers.pop_front();
      ++FForms;
      Prompts.push_back(QXFromQString(Child<QLabel>(AForm, "lblPrompt")->text()));
      Next();
      answer(AForm);
    });
  }
  std::deque<TAnswer> FAnswers;
  int FForms = 0;
};

// The kind stands in the item added to the exception; the code 1 and the message are the same for
// each kind, so a test that sees the dialog react differently sees it react to the kind.
EQXDBEngineException PasswordError(K AKind) {
  EQXDBEngineException e(1, u"[Quonix][Phys][Test] password refused");
  e.AppendError(1, 1, e.GetMessage(), String(), AKind, -1, -1);
  return e;
}

// The settings store and the key file in a folder of the test's own, the scripted driver with
// the login test driver beside it, and the messages the application's exception handling gets.
class FormsLogin : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Keeps the engine mapped across the tests' driver managers, as a program linking it does.
    static void* engine = dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_GLOBAL);
    ASSERT_NE(engine, nullptr);
  }
  // Points the configuration folder to the temporary one before the dialog is created, so that the
  // settings store and the key file of the tests land there and the user's own stay untouched.
  void SetUp() override {
    const char* old = getenv("XDG_CONFIG_HOME");
    FHadOld = old != nullptr;
    // Copied, because the pointer that getenv returns may no longer hold after setenv.
    if (old) FOld = old;
    setenv("XDG_CONFIG_HOME", FConfig.Path().c_str(), 1);
    FPreviousHandler = SetApplicationExceptionHandler(
        [this](const Exception& E) { FMessages.push_back(E.GetMessage()); });
    FPreviousLog = TQXSecretProtector::SetLogProc([this](const String& AMessage) { FLog.push_back(AMessage); });
    QXCreateInterface(FDialog, true, u"Forms");
  }
  // The dialog goes first, while the handlers and the folder it works with are still in place.
  // Both handlers capture this fixture and so have to be taken out before it is destroyed.
  void TearDown() override {
    FDialog = nullptr;
    TQXSecretProtector::SetLogProc(std::move(FPreviousLog));
    SetApplicationExceptionHandler(std::move(FPreviousHandler));
    if (FHadOld)
      setenv("XDG_CONFIG_HOME", FOld.c_str(), 1);
    else
      unsetenv("XDG_CONFIG_HOME");
  }
  // The file behind the hsRegistry storage, used to look at its raw bytes and its mode.
  fs::path SettingsFile() const { return FConfig.Path() / "Velmor" / "Quonix" / "registry.ini"; }

  // Members are destroyed in reverse order: the folder outlives all that writes to it, and the
  // test driver's registration outlives the manager scope that uses it.
  TQXTestTempFolder FConfig{"qxlogin"};
  TTestDriverClassRegistration FRegistration{TLoginTestDriver::StaticClass()};
  TTestManagerScope FScope;
  IPtr<IQXGUIxLoginDialog> FDialog;
  // What the application's exception handler was given, such as the errors that the login loop
  // reports between two forms.
  std::vector<String> FMessages;
  // What the password protector logged; the history test expects it to stay empty.
  std::vector<String> FLog;

 private:
  std::string FOld;
  // Tells a variable that was not set from one that was set to nothing, so TearDown can bring back
  // either.
  bool FHadOld = false;
  TApplicationExceptionHandler FPreviousHandler;
  TQXSecretProtector::TLogProc FPreviousLog;
};

}  // namespace

// Each case scripts both sides: the kinds the action raises and the answers the user gives. The
// counts then show how far the loop went.
TEST_F(FormsLogin, TheLoopRetriesChangesAndGivesUpAsTheUserAnswers) {
  using U = TUser;
  struct Case {
    const char* What;
    int Retries;
    std::vector<K> Failures;  // what the action raises, call by call (ekOther: nothing)
    std::deque<U::TAnswer> Answers;
    int Result;  // 1 true, 0 false, 317 the error
    // Calls of the action, messages handed to the application's handler, and calls of the hide
    // event.
    int Actions, Messages, Hides;
  };
  const QString pw = QStringLiteral("Pa55");
  // In "wrong, then right" the first action fails and is reported, a second form comes and the
  // second action passes: two actions, one message, one hide. With 0 retries the action still runs
  // once before the error 317. A password that will expire is reported, yet the login counts as
  // done: its case has two messages and the result 1.
  Case cases[] = {
      {"right at once", 3, {K::ekOther}, {U::Login(pw)}, 1, 1, 0, 1},
      {"wrong, then right", 3, {K::ekUserPwdInvalid, K::ekOther}, {U::Login(pw), U::Login(pw)}, 1, 2, 1, 1},
      {"three times wrong", 3, {K::ekUserPwdInvalid, K::ekUserPwdInvalid, K::ekUserPwdInvalid},
       {U::Login(pw), U::Login(pw), U::Login(pw)}, 317, 3, 3, 0},
      {"no retries", 0, {K::ekUserPwdInvalid}, {U::Login(pw)}, 317, 1, 1, 0},
      {"expired, a new one given", 3, {K::ekUserPwdExpired, K::ekOther}, {U::Login(pw), U::NewPassword(QStringLiteral("N3w"))},
       1, 2, 1, 1},
      {"expired, cancelled", 3, {K::ekUserPwdExpired}, {U::Login(pw), U::Cancel()}, 0, 1, 1, 0},
      {"cancelled", 3, {}, {U::Cancel()}, 0, 0, 0, 0},
      {"wrong, then will expire", 3, {K::ekUserPwdInvalid, K::ekUserPwdWillExpire},
       {U::Login(pw), U::Login(pw)}, 1, 2, 2, 1},
  };
  // Not const, because the answers of a case are moved into its user.
  for (Case& c : cases) {
    SCOPED_TRACE(c.What);
    FMessages.clear();
    IPtr<IQXStanConnectionDef> def = AddConnectionDef(FScope, u"Loop", u"User_Name=scott");
    FDialog->SetConnectionDef(def.Get());
    FDialog->SetLoginRetries(c.Retries);
    int shows = 0, hides = 0;
    FDialog->SetOnShow([&](TObject*) { ++shows; });
    FDialog->SetOnHide([&](TObject*) { ++hides; });
    size_t actions = 0;
    std::vector<String> seen;
    auto action = [&] {
      // Records the passwords as the action meets them in the definition, the way a real
      // connection would read them.
      seen.push_back(def->GetPassword() + u"/" + def->GetNewPassword());
      // Calls beyond the list succeed, so a loop that runs on too long shows in the count of
      // actions and not as a failed login.
      const K kind = actions < c.Failures.size() ? c.Failures[actions] : K::ekOther;
      ++actions;
      if (kind != K::ekOther) throw PasswordError(kind);
    };
    // Stays -1 if Execute neither returns nor throws an EQXException, so no case can match by
    // accident.
    int result = -1;
    String error;
    {
      // The user lives in a block of its own, so its check for unanswered forms runs before the
      // next case begins.
      TUser user(std::move(c.Answers));
      try {
        result = FDialog->Execute(action) ? 1 : 0;
      } catch (const EQXException& e) {
        result = e.GetQXCode();
        error = e.GetMessage();
      }
      EXPECT_EQ(user.Forms(), static_cast<int>(user.Prompts.size()));
      if (!user.Prompts.empty()) {
        EXPECT_EQ(user.Prompts[0], u"Enter your credentials");
      }
      if (std::string(c.What).starts_with("expired")) {
        EXPECT_EQ(user.Prompts.back(), u"Enter your new password");
      }
    }
    EXPECT_EQ(result, c.Result);
    if (c.Result == 317) {
      EXPECT_EQ(error, Format(u"[Quonix][GUIx][Forms]-317. Too many login retries. Allowed [%d] times", {c.Retries}));
    }
    EXPECT_EQ(static_cast<int>(actions), c.Actions);
    EXPECT_EQ(static_cast<int>(FMessages.size()), c.Messages);
    // One show event for the whole Execute, even in the case that brings up three forms.
    EXPECT_EQ(shows, 1);
    // In these cases the hide event comes with a login that succeeds and stays away after a cancel
    // or the error.
    EXPECT_EQ(hides, c.Hides);
    if (!seen.empty()) {
      // Nothing stands behind the slash: no new password is in the definition at the first try.
      EXPECT_EQ(seen.front(), u"Pa55/");
    }
    if (std::string(c.What) == "expired, a new one given") {
      // The new password goes in beside the old one and does not replace it; the action needs both
      // to change it.
      EXPECT_EQ(seen.back(), u"Pa55/N3w");
    }
    // The next case adds a definition of the same name, so this one has to be gone by then.
    def->Delete();
  }
}

// No form and no retry: the action's failure leaves with its own class and not as the error about
// too many retries, and it does not go to the application's handler either.
TEST_F(FormsLogin, SilentModeRunsTheActionOnceAndShowsNothing) {
  IPtr<IQXStanConnectionDef> def = AddConnectionDef(FScope, u"Silent");
  FDialog->SetConnectionDef(def.Get());
  int shows = 0, runs = 0;
  FDialog->SetOnShow([&](TObject*) { ++shows; });
  // The flag is global. The macros below catch what Execute throws, so the line that puts the flag
  // back is reached even when a check fails.
  const bool silent = FQXGUIxSilentMode;
  FQXGUIxSilentMode = true;
  bool result = false;
  EXPECT_NO_THROW(result = FDialog->Execute([&] { ++runs; }));
  EXPECT_THROW(FDialog->Execute([] { throw PasswordError(K::ekUserPwdInvalid); }), EQXDBEngineException)
      << "a failure leaves at once";
  FQXGUIxSilentMode = silent;
  EXPECT_TRUE(result);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(shows, 0);
  EXPECT_TRUE(FMessages.empty());
}

// The dialog's settings start as the login dialog component's: passwords stay out of the history
// unless the application asks for them.
TEST_F(FormsLogin, SettingsStartAsTheComponentsDefaults) {
  EXPECT_FALSE(FDialog->GetHistoryWithPassword());
  EXPECT_FALSE(FDialog->GetHistoryEnabled());
  EXPECT_EQ(FDialog->GetHistoryStorage(), TQXGUIxLoginHistoryStorage::hsRegistry);
  EXPECT_EQ(FDialog->GetHistoryKey(), u"\\Software\\Velmor\\Quonix\\Profiles");
  EXPECT_EQ(FDialog->GetLoginRetries(), 3);
  EXPECT_TRUE(FDialog->GetChangeExpiredPassword());
  EXPECT_EQ(FDialog->GetCaption(), u"Quonix Login");
  // Bare names without captions, unlike the Name=Caption lines that GetAllLoginParams gives.
  EXPECT_EQ(FDialog->GetVisibleItems()->GetText(), u"User_Name\r\nPassword\r\n");
}

// Once a form has answered, nothing typed stays in it: the edits are empty with no undo left,
// for the login rows and the new-password entries alike.
TEST_F(FormsLogin, AnAnsweredFormKeepsNothingTyped) {
  // Works on the form itself and not through the dialog, because the form has to be there for a
  // look at its edits after it has answered.
  IPtr<IQXStanConnectionDef> def = AddConnectionDef(FScope, u"Wipe", u"DriverID=LoginTest;User_Name=scott");
  TStringList visible;
  // The asterisk asks for a row for each parameter of the driver, so there is an API token to type
  // besides the password.
  visible.Add(u"*");
  TfrmQXGUIxFormsLogin form;
  form.FConnectionDef = def;
  // The form is given a pointer to the list; the list is declared before the form and so outlives
  // it.
  form.FVisibleItems = &visible;
  // Names each line edit that holds text or an undo step. The undo counts too, as it could bring a
  // cleared password back. The search goes through all levels and so includes the edits inside
  // combo boxes and other editors.
  auto typedLeft = [&] {
    std::vector<std::string> left;
    for (QLineEdit* edit : form.findChildren<QLineEdit*>())
      if (!edit->text().isEmpty() || edit->isUndoAvailable()) left.push_back(edit->objectName().toStdString());
    return left;
  };
  {
    TUser user({[](QWidget* AForm) {
      Type(AForm, "edtPassword", QStringLiteral("Typed-Pa55"));
      Type(AForm, "edtApiToken", QStringLiteral("Typed-T0ken"));
      Click(AForm, "btnOk");
    }});
    ASSERT_TRUE(form.ExecuteLogin());
  }
  EXPECT_EQ(typedLeft(), std::vector<std::string>{});
  // The wiping must not come too early: the typed value has to be in the definition by then.
  EXPECT_EQ(def->GetAsString(u"ApiToken"), u"Typed-T0ken");
  {
    TUser user({TUser::NewPassword(QStringLiteral("N3w-Pa55"))});
    // The same form object is used again in its second mode, as happens when a password has
    // expired.
    ASSERT_TRUE(form.ExecuteChngPwd());
  }
  EXPECT_EQ(typedLeft(), std::vector<std::string>{});
  EXPECT_EQ(def->GetNewPassword(), u"N3w-Pa55");
  def->Delete();
}

// The OK button is read after each entry: nothing typed, the first alone, "Secret1" against
// "secret1", and both equal. The last state alone enables it.
TEST_F(FormsLogin, NewPasswordIsTakenOnlyWhileBothEntriesMatch) {
  IPtr<IQXStanConnectionDef> def = AddConnectionDef(FScope, u"Change");
  {
    TUser user({[&](QWidget* AForm) {
      auto* ok = Child<QPushButton>(AForm, "btnOk");
      std::vector<bool> enabled{ok->isEnabled()};
      Type(AForm, "edtNewPassword", QStringLiteral("Secret1"));
      enabled.push_back(ok->isEnabled());
      Type(AForm, "edtNewPassword2", QStringLiteral("secret1"));
      enabled.push_back(ok->isEnabled());
      Type(AForm, "edtNewPassword2", QStringLiteral("Secret1"));
      enabled.push_back(ok->isEnabled());
      EXPECT_EQ(enabled, (std::vector<bool>{false, false, false, true})) << "equal, case counting";
      // The simulated keys go straight to the named edits without moving the focus, so this is
      // still the focus the form chose when it came up.
      EXPECT_EQ(AForm->focusWidget(), Child(AForm, "edtNewPassword"));
      EXPECT_TRUE(Child(AForm, "pnlChngPwd")->isVisible());
      EXPECT_FALSE(Child(AForm, "pnlLogin")->isVisible());
      QXScreenshot(AForm, QStringLiteral("forms_login_chngpwd"));
      Click(AForm, "btnOk");
    }});
    FDialog->SetConnectionDef(def.Get());
    // Answers the credentials step in place of a form, so the one form that the user gets is that
    // for the new password.
    FDialog->SetOnLogin([](TObject*, bool& AResult) { AResult = true; });
    bool first = true;
    EXPECT_TRUE(FDialog->Execute([&] {
      // The first call finds true and raises the expired error; std::exchange leaves false behind,
      // so the call after the change passes.
      if (std::exchange(first, false)) throw PasswordError(K::ekUserPwdExpired);
    }));
  }
  EXPECT_EQ(def->GetNewPassword(), u"Secret1");
}

// The list starts with User_Name and has Database third. The form places its rows by login index
// instead, which is why the next test expects Database at the top.
TEST_F(FormsLogin, AllLoginParamsListsTheDriversInItsOrder) {
  IPtr<IQXStanConnectionDef> def = AddConnectionDef(FScope, u"All", u"DriverID=LoginTest");
  FDialog->SetConnectionDef(def.Get());
  FDialog->GetAllLoginParams();
  EXPECT_EQ(FDialog->GetVisibleItems()->GetText(),
            u"User_Name=User name\r\nPassword=Password\r\nDatabase=Database\r\nReadOnly=Read only\r\n"
            u"Role=Role\r\nApiToken=API token\r\n");
  def->Delete();
}

// Checks the rows as they stand on the screen: their order, captions, editor classes and the
// control that gets the focus.
TEST_F(FormsLogin, RowsFollowTheLoginIndexTheVisibleItemsAndTheirTypes) {
  struct Case {
    const char* What;
    String Visible;  // lines separated by "|"
    String Values;
    std::vector<QString> Rows;  // editor names, top to bottom
    std::vector<QString> Labels;
    // The first row without a value, or the OK button when all are filled. In the first case the
    // database is given, so the focus passes over it to the user name.
    const char* Focus;
  };
  // The form adds the mnemonic sign and the colon itself. A caption in the visible items goes
  // before the driver's: "Login name" stands in place of "User name".
  const Case cases[] = {
      {"every parameter", u"*", u"Database=/data/t.tdb",
       {"edtDatabase", "edtUser_Name", "edtPassword", "edtReadOnly", "edtRole", "edtApiToken"},
       {"&Database:", "&User name:", "&Password:", "&Read only:", "&Role:", "&API token:"}, "edtUser_Name"},
      {"one captioned", u"User_Name=Login name", u"", {"edtUser_Name"}, {"&Login name:"}, "edtUser_Name"},
      {"the defaults, all filled", u"User_Name|Password", u"User_Name=scott;Password=tiger",
       {"edtUser_Name", "edtPassword"}, {"&User name:", "&Password:"}, "btnOk"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    IPtr<IQXStanConnectionDef> def =
        AddConnectionDef(FScope, u"Rows", u"DriverID=LoginTest" + (c.Values.empty() ? String() : u";" + c.Values));
    TStringList visible;
    // Splits at the bars: "User_Name|Password" gives the piece from 0 to the bar at 9, then the
    // rest from 10, and ends as no further bar is found. A text without a bar gives one piece.
    for (size_t start = 0, bar;; start = bar + 1) {
      bar = c.Visible.find(u'|', start);
      visible.Add(c.Visible.substr(start, bar == String::npos ? String::npos : bar - start));
      if (bar == String::npos) break;
    }
    FDialog->SetVisibleItems(&visible);
    FDialog->SetConnectionDef(def.Get());
    TUser user({[&](QWidget* AForm) {
      std::vector<std::pair<int, QString>> rows;
      // The pattern takes the editors by their names and leaves out the inner widgets they are
      // built of.
      for (QWidget* editor : Child(AForm, "pnlControls")->findChildren<QWidget*>(QRegularExpression("^edt\\w+$")))
        rows.emplace_back(editor->parentWidget()->y(), editor->objectName());
      std::sort(rows.begin(), rows.end());
      std::vector<QString> names, labels;
      for (const auto& [y, name] : rows) {
        names.push_back(name);
        // The label shares the end of the editor's name: edtUser_Name without its first three
        // characters gives lblUser_Name.
        labels.push_back(Child<QLabel>(AForm, ("lbl" + name.mid(3)).toLatin1().constData())->text());
      }
      EXPECT_EQ(names, c.Rows);
      EXPECT_EQ(labels, c.Labels);
      EXPECT_EQ(AForm->focusWidget(), Child(AForm, c.Focus));
      EXPECT_FALSE(Child(AForm, "pnlHistory")->isVisible());
      // Six rows mark the first case, the one with an editor of each kind. It is filled in and
      // accepted, while the others are cancelled after the checks.
      if (c.Rows.size() == 6) {
        EXPECT_EQ(Child<QXFileEdit>(AForm, "edtDatabase")->GetRequest().FFilter,
                  u"Test Database|*.tdb|All Files|*.*");
        EXPECT_NE(Child<QCheckBox>(AForm, "edtReadOnly"), nullptr);
        auto* role = Child<QComboBox>(AForm, "edtRole");
        EXPECT_EQ(role->count(), 2);
        EXPECT_EQ(role->itemText(1), QStringLiteral("Guest"));
        // The API token is masked like the password, though it is a parameter of the driver's own.
        EXPECT_EQ(Child<QLineEdit>(AForm, "edtApiToken")->echoMode(), QLineEdit::Password);
        EXPECT_EQ(Child<QLineEdit>(AForm, "edtPassword")->echoMode(), QLineEdit::Password);
        EXPECT_EQ(Child<QLineEdit>(AForm, "edtUser_Name")->echoMode(), QLineEdit::Normal);
        QTest::keyClicks(Child(AForm, "edtUser_Name"), QStringLiteral("scott"));
        QTest::keyClicks(Child(AForm, "edtPassword"), QStringLiteral("tiger"));
        QTest::mouseClick(Child(AForm, "edtReadOnly"), Qt::LeftButton);
        QXScreenshot(AForm, QStringLiteral("forms_login"));
        Click(AForm, "btnOk");
      } else {
        Click(AForm, "btnCancel");
      }
    }});
    // With no action given, the result tells just whether the form was accepted.
    const bool ok = FDialog->Execute(nullptr);
    EXPECT_EQ(ok, c.Rows.size() == 6);
    if (ok) {
      EXPECT_EQ(def->GetAsString(u"ReadOnly"), u"Yes");
      EXPECT_EQ(def->GetUserName(), u"scott");
      EXPECT_EQ(def->GetPassword(), u"tiger");
    }
    def->Delete();
  }
}

// Runs the same story over both storages, with and without passwords: a login that saves, an old
// plain value taken over, a changed value refused, and a profile deleted.
TEST_F(FormsLogin, HistoryKeepsProfilesWithTheirPasswordsProtected) {
  using S = TQXGUIxLoginHistoryStorage;
  struct Case {
    const char* What;
    S Storage;
    bool WithPassword;
  };
  const Case cases[] = {
      {"settings store, no passwords", S::hsRegistry, false},
      {"settings store, passwords", S::hsRegistry, true},
      {"INI file, no passwords", S::hsFile, false},
      {"INI file, passwords", S::hsFile, true},
  };
  // The section name is made from driver, database and user. The database is put in upper case
  // with forward slashes, so C:\Data\My.fdb gives C:/DATA/MY.FDB; the list on the form shows it
  // with backslashes again.
  const String section = u"LoginTest - C:/DATA/MY.FDB - sysdba";
  const QString shown = QStringLiteral("LoginTest - C:\\DATA\\MY.FDB - sysdba");
  const String guest = u"LoginTest - C:/DATA/MY.FDB - guest";
  const QString guestShown = QStringLiteral("LoginTest - C:\\DATA\\MY.FDB - guest");
  const fs::path keyFile = FConfig.Path() / "Velmor" / "Quonix" / "profiles.key";
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    // The run number gives each case a file name of its own, so an INI case starts without
    // profiles.
    const fs::path iniFile = FConfig.Path() / ("profiles" + std::to_string(++run) + ".ini");
    // The file to search for leaked text. The key below is what the dialog is given, which for the
    // settings store is a path inside that file and not a file name.
    const fs::path store = c.Storage == S::hsFile ? iniFile : SettingsFile();
    const String key = c.Storage == S::hsFile ? Utf8Decode(iniFile.string()) : u"\\Software\\Velmor\\Quonix\\Profiles";
    // Opens the store anew for each look, so a check reads what was written and not what an older
    // object still holds.
    auto storeIni = [&]() -> std::unique_ptr<TCustomIniFile> {
      return TQXGUIxLoginHistory(c.Storage, key, c.WithPassword).CreateIniFile();
    };
    IPtr<IQXStanConnectionDef> def =
        AddConnectionDef(FScope, u"History", u"DriverID=LoginTest;Database=C:\\Data\\My.fdb;User_Name=sysdba");
    TStringList visible;
    visible.Add(u"User_Name");
    visible.Add(u"Password");
    FDialog->SetVisibleItems(&visible);
    FDialog->SetConnectionDef(def.Get());
    FDialog->SetHistoryEnabled(true);
    FDialog->SetHistoryStorage(c.Storage);
    FDialog->SetHistoryKey(key);
    FDialog->SetHistoryWithPassword(c.WithPassword);
    // Without a key left from the case before, the checks below show whether this case made one.
    fs::remove(keyFile);

    // A login saves the profile: the user's name, and the password only protected.
    {
      TUser user({TUser::Login(QStringLiteral("Typed-Pa55"))});
      ASSERT_TRUE(FDialog->Execute(nullptr));
    }
    {
      std::unique_ptr<TCustomIniFile> ini = storeIni();
      EXPECT_TRUE(ini->SectionExists(section));
      EXPECT_EQ(ini->ReadString(section, u"User_Name", String()), u"sysdba");
      const String stored = ini->ReadString(section, u"Password", String());
      if (c.WithPassword) {
        EXPECT_TRUE(TQXSecretProtector::IsProtected(stored)) << Utf8Encode(stored);
        // A new key file must be open to its owner alone, since the key unlocks the stored
        // passwords.
        EXPECT_EQ(ModeOf(keyFile), 0600u);
      } else {
        // The entry is missing altogether, not stored empty, and no key is made when there is
        // nothing to protect.
        EXPECT_FALSE(ini->ValueExists(section, u"Password"));
        EXPECT_FALSE(fs::exists(keyFile));
      }
    }
    EXPECT_EQ(FileBytes(store).find("Typed-Pa55"), std::string::npos);
    EXPECT_EQ(ModeOf(store), 0600u);

    // A plain value written earlier is used as it is; on the next save it is protected or dropped.
    {
      // Adds a profile with an unprotected password and one of another driver, which the list must
      // leave out.
      std::unique_ptr<TCustomIniFile> ini = storeIni();
      ini->WriteString(guest, u"User_Name", u"guest");
      ini->WriteString(guest, u"Password", u"plain-old");
      ini->WriteString(u"SQLite - X - y", u"User_Name", u"y");
      ini->UpdateFile();
    }
    // This user has no profile, so none is chosen at first, and with the password emptied what the
    // edits show later has to come from a profile.
    def->SetUserName(u"nobody");
    def->SetPassword(String());
    {
      TUser user({[&](QWidget* AForm) {
        auto* profiles = Child<QComboBox>(AForm, "cbxProfiles");
        // Three sections are in the store by now, and two of them belong to this driver.
        EXPECT_EQ(profiles->count(), 2) << "the profiles of the driver only";
        EXPECT_EQ(profiles->currentIndex(), -1) << "no profile of nobody";
        EXPECT_FALSE(Child(AForm, "SpeedButton1")->isEnabled());
        // From no selection the first Down goes to the sysdba profile and the second to guest;
        // each step loads the values of its profile into the edits.
        QTest::keyClick(profiles, Qt::Key_Down);
        EXPECT_EQ(profiles->currentText(), shown);
        EXPECT_EQ(Child<QLineEdit>(AForm, "edtUser_Name")->text(), QStringLiteral("sysdba"));
        EXPECT_EQ(Child<QLineEdit>(AForm, "edtPassword")->text(),
                  c.WithPassword ? QStringLiteral("Typed-Pa55") : QString());
        QTest::keyClick(profiles, Qt::Key_Down);
        EXPECT_EQ(profiles->currentText(), guestShown);
        EXPECT_EQ(Child<QLineEdit>(AForm, "edtUser_Name")->text(), QStringLiteral("guest"));
        EXPECT_EQ(Child<QLineEdit>(AForm, "edtPassword")->text(), QStringLiteral("plain-old"));
        // Accepting the form saves the guest profile again, which is the moment its plain password
        // is replaced or removed.
        Click(AForm, "btnOk");
      }});
      ASSERT_TRUE(FDialog->Execute(nullptr));
    }
    {
      std::unique_ptr<TCustomIniFile> ini = storeIni();
      const String rewritten = ini->ReadString(guest, u"Password", String());
      EXPECT_EQ(TQXSecretProtector::IsProtected(rewritten), c.WithPassword);
      EXPECT_EQ(ini->ValueExists(guest, u"Password"), c.WithPassword);
      // A stored value changed by someone: the editor stays empty, never shows the marked text.
      if (c.WithPassword) {
        String tampered = ini->ReadString(section, u"Password", String());
        // Swaps the third character from the end for x, or for y if it is x already, so the value
        // differs for certain while its length stays the same.
        tampered[tampered.size() - 3] = tampered[tampered.size() - 3] == u'x' ? u'y' : u'x';
        ini->WriteString(section, u"Password", tampered);
        ini->UpdateFile();
      }
    }
    EXPECT_EQ(FileBytes(store).find("plain-old"), std::string::npos);

    // Loading the tampered profile, then deleting it.
    def->SetUserName(u"sysdba");
    {
      TUser user({[&](QWidget* AForm) {
        auto* profiles = Child<QComboBox>(AForm, "cbxProfiles");
        EXPECT_EQ(profiles->currentText(), shown) << "the definition's own profile is chosen";
        // Goes to the other profile and back, so the changed one is loaded from the store by a
        // choice in the list. The guest's password must not stay behind in the edit either.
        QTest::keyClick(profiles, Qt::Key_Down);
        QTest::keyClick(profiles, Qt::Key_Up);
        EXPECT_EQ(profiles->currentText(), shown);
        EXPECT_TRUE(Child<QLineEdit>(AForm, "edtPassword")->text().isEmpty());
        EXPECT_TRUE(Child(AForm, "SpeedButton1")->isEnabled());
        // The deletion takes effect at once: the store is checked while the form is still up, and
        // the cancel that follows does not bring the profile back.
        Click(AForm, "SpeedButton1");
        EXPECT_EQ(profiles->count(), 1);
        EXPECT_TRUE(profiles->currentText().isEmpty());
        EXPECT_FALSE(Child(AForm, "SpeedButton1")->isEnabled());
        EXPECT_FALSE(storeIni()->SectionExists(section));
        if (run == 1) QXScreenshot(AForm, QStringLiteral("forms_login_history"));
        Click(AForm, "btnCancel");
      }});
      EXPECT_FALSE(FDialog->Execute(nullptr));
    }
    // The streamed part is evaluated just when the check fails, so front is not called on an empty
    // list.
    EXPECT_TRUE(FLog.empty()) << Utf8Encode(FLog.front());
    // The settings store is shared by two of the cases, and profiles left in it would upset the
    // counts of the next one.
    std::unique_ptr<TCustomIniFile> ini = storeIni();
    ini->EraseSection(guest);
    ini->EraseSection(u"SQLite - X - y");
    ini->UpdateFile();
    def->Delete();
  }
}

// A login must not fail because its password cannot be protected: the profile is saved without it
// and the reason is logged.
TEST_F(FormsLogin, AProfileIsSavedWithoutItsPasswordWhenNoKeyCanBeHad) {
  const fs::path keyFile = FConfig.Path() / "Velmor" / "Quonix" / "profiles.key";
  fs::create_directories(keyFile.parent_path());
  // The key has the right size, so it is turned down for its mode alone: others may read it.
  std::ofstream(keyFile) << std::string(TQXSecretProtector::CKeySize, 'k');
  fs::permissions(keyFile, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  IPtr<IQXStanConnectionDef> def = AddConnectionDef(FScope, u"NoKey", u"DriverID=LoginTest;Database=db;User_Name=u");
  FDialog->SetConnectionDef(def.Get());
  FDialog->SetHistoryEnabled(true);
  FDialog->SetHistoryWithPassword(true);
  {
    TUser user({TUser::Login(QStringLiteral("Typed-Pa55"))});
    ASSERT_TRUE(FDialog->Execute(nullptr));
  }
  // The dialog was left at its default storage and key, so the profile is looked up there; the
  // database "db" stands as "DB" in the section name.
  TRegistryIniFile ini(u"\\Software\\Velmor\\Quonix\\Profiles", true);
  const String section = u"LoginTest - DB - u";
  EXPECT_EQ(ini.ReadString(section, u"User_Name", String()), u"u");
  EXPECT_FALSE(ini.ValueExists(section, u"Password"));
  EXPECT_EQ(FileBytes(SettingsFile()).find("Typed-Pa55"), std::string::npos);
  ASSERT_EQ(FLog.size(), 1u);
  EXPECT_NE(FLog[0].find(u"saved without [Password]"), String::npos) << Utf8Encode(FLog[0]);
  EXPECT_NE(FLog[0].find(u"open to other users"), String::npos) << Utf8Encode(FLog[0]);
  def->Delete();
}

// An INI history that cannot be written: the failure leaves Execute (no action runs) and the form
// goes all the same.
TEST_F(FormsLogin, AHistoryFileThatCannotBeWrittenReachesTheCaller) {
  // A plain file where the path needs a folder, so the INI file below it cannot be created
  // whatever rights the test runs with.
  const fs::path blocker = FConfig.Path() / "not-a-folder";
  std::ofstream(blocker) << "x";
  IPtr<IQXStanConnectionDef> def = AddConnectionDef(FScope, u"BadIni", u"DriverID=LoginTest;Database=db;User_Name=u");
  FDialog->SetConnectionDef(def.Get());
  FDialog->SetHistoryEnabled(true);
  FDialog->SetHistoryStorage(TQXGUIxLoginHistoryStorage::hsFile);
  FDialog->SetHistoryKey(Utf8Decode((blocker / "profiles.ini").string()));
  const int widgetsBefore = static_cast<int>(QApplication::allWidgets().size());
  int runs = 0;
  {
    TUser user({TUser::Login(QStringLiteral("Typed-Pa55"))});
    EXPECT_THROW(FDialog->Execute([&] { ++runs; }), Exception);
  }
  // The history is saved before the action is called, so a failed save keeps the action from
  // running.
  EXPECT_EQ(runs, 0);
  // Widgets released by deleteLater stay until their deferred delete event is handled. It is
  // forced here, as otherwise they would still be counted.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(static_cast<int>(QApplication::allWidgets().size()), widgetsBefore);
  def->Delete();
}

// An encrypted SQLite file opened through the connection component: two wrong passwords, then
// the right one. What was typed reaches no trace, message, clipboard or widget left behind.
TEST_F(FormsLogin, AnEncryptedFileOpensAfterWrongPasswordsAndKeepsNoneOfThem) {
  // Takes the first name of a list separated by semicolons. The semicolon added to the end makes
  // the search succeed for a single name too.
  const String cipher = [] {
    const String all = QXCipherGetClasses() + u";";
    return all.substr(0, all.find(u';'));
  }();
  const fs::path database = FConfig.Path() / "secret.db";
  const fs::path trace = FConfig.Path() / "trace.txt";
  const String text = u"DriverID=SQLite;MonitorBy=FlatFile;Encrypt=" + cipher + u";Database=" +
                      Utf8Decode(database.string());
  {
    // Makes the encrypted file without any form: the prompt is off and the password is passed to
    // Open. The table is created because SQLite writes nothing to a new file before the first
    // change.
    TQXConnection conn;
    conn.SetConnectionString(text);
    conn.SetLoginPrompt(false);
    conn.Open(String(), u"Right-Key-77");
    IPtr<IQXPhysCommand> cmd;
    conn.GetConnectionIntf()->CreateCommand(cmd);
    cmd->SetCommandText(u"CREATE TABLE T (ID INTEGER)");
    cmd->Execute(1, 0, true);
    // The command is released before the connection it belongs to is closed.
    cmd = nullptr;
    conn.Close();
  }
  const int widgetsBefore = static_cast<int>(QApplication::allWidgets().size());
  // A known text, so a copy or cut from the password edit would show as a change.
  QApplication::clipboard()->setText(QStringLiteral("clipboard before"));
  TQXMoniFlatFileClientLink link;
  const String oldFile = link.GetFileName();
  // The file is set before tracing starts, so the trace covers the whole login, including the two
  // attempts that fail.
  link.SetFileName(Utf8Decode(trace.string()));
  link.SetTracing(true);
  {
    TQXConnection conn;
    // The connection string has no password, so the component has to ask for it and each wrong one
    // brings up another form.
    conn.SetConnectionString(text);
    TUser user({TUser::Login(QStringLiteral("Wrong-One-11")), TUser::Login(QStringLiteral("Wrong-Two-22")),
                [](QWidget* AForm) {
                  Type(AForm, "edtPassword", QStringLiteral("Right-Key-77"));
                  auto* edit = Child<QLineEdit>(AForm, "edtPassword");
                  edit->selectAll();
                  QTest::keyClick(edit, Qt::Key_C, Qt::ControlModifier);
                  // The cut has to remove the text without putting it on the clipboard, which is
                  // compared in the next line.
                  QTest::keyClick(edit, Qt::Key_X, Qt::ControlModifier);
                  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("clipboard before"));
                  // A cut only deletes; what was there comes back by no undo.
                  QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
                  EXPECT_TRUE(edit->text().isEmpty());
                  Type(AForm, "edtPassword", QStringLiteral("Right-Key-77"));
                  Click(AForm, "btnOk");
                }});
    conn.Open();
    EXPECT_TRUE(conn.GetConnected());
    EXPECT_EQ(user.Forms(), 3);
    conn.Close();
  }
  link.SetTracing(false);
  link.SetFileName(oldFile);
  // One message for each wrong password; the right one adds none.
  EXPECT_EQ(FMessages.size(), 2u);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(static_cast<int>(QApplication::allWidgets().size()), widgetsBefore) << "no widget of the dialog left";
  const std::string bytes = FileBytes(trace);
  // An empty or missing trace would pass the searches below without proving anything.
  EXPECT_FALSE(bytes.empty());
  for (const char* typed : {"Wrong-One-11", "Wrong-Two-22", "Right-Key-77"}) {
    EXPECT_EQ(bytes.find(typed), std::string::npos) << typed;
    for (const String& message : FMessages) EXPECT_EQ(Utf8Encode(message).find(typed), std::string::npos) << typed;
  }
}
