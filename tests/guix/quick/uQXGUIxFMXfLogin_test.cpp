// The login dialog of the Quick family, answered as a user does: clicking and typing into its
// items while Execute waits for each form. Where this family differs from the forms one: switch
// rows, drop-down lists that write nothing without a choice, the file button's image, the wait
// cursor put away while the form is up, and a profile deleted only when one is chosen. The login
// loop itself is the one both families share.
#include "uQXGUIxFMXfLogin.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <deque>

#include "../../drivers/uQXTestTempFolder_fixture.h"
#include "../uQXGUIxLoginTestDriver_fixture.h"
#include "QXPlatformServices.h"
#include "QXQuickTest_fixture.h"
#include "QXScreen.h"
#include "uQXStanError.h"
#include "uQXStanFactory.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

using K = TQXCommandExceptionKind;

QQuickItem* Item(QQuickWindow* AForm, const char* AName) {
  auto* item = qobject_cast<QQuickItem*>(QXQuickFind(AForm->contentItem(), QLatin1String(AName)));
  EXPECT_NE(item, nullptr) << AName;
  return item;
}

void Click(QQuickWindow* AForm, const char* AName) { QXClickItem(Item(AForm, AName)); }

// Clicks into the field, takes away what it holds and types the text.
void Type(QQuickWindow* AForm, const char* AField, const QString& AText) {
  QQuickItem* field = Item(AForm, AField);
  QXClickItem(field);
  QTest::keyClick(AForm, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(AForm, Qt::Key_Delete);
  for (QChar c : AText) QTest::keyClick(AForm, c.toLatin1());
  EXPECT_EQ(field->property("text").toString(), AText) << AField;
}

// Answers the forms one after another, each when it is up.
class TUser {
 public:
  using TAnswer = std::function<void(QQuickWindow*)>;
  explicit TUser(std::deque<TAnswer> AAnswers) : FAnswers(std::move(AAnswers)) { Next(); }
  ~TUser() { EXPECT_TRUE(FAnswers.empty()) << FAnswers.size() << " forms never came"; }
  int Forms() const { return FForms; }

 private:
  void Next() {
    if (FAnswers.empty()) return;
    QXAnswerNextQuickModal([this](QQuickWindow* AForm) {
      TAnswer answer = std::move(FAnswers.front());
      FAnswers.pop_front();
      ++FForms;
      Next();
      answer(AForm);
    });
  }
  std::deque<TAnswer> FAnswers;
  int FForms = 0;
};

// The cursors set through the platform's service.
class TCursorServices : public TQXPlatformServices, public IQXMouseCursorService {
 public:
  IQXMouseCursorService* MouseCursor() override { return this; }
  void SetCursor(int ACursor) override { FCursor = ACursor; }
  int GetCursor() override { return FCursor; }
  int FCursor = crDefault;
};

// The settings store in a folder of the test's own and the login test driver.
class FMXLogin : public testing::Test {
 protected:
  void SetUp() override {
    const char* old = getenv("XDG_CONFIG_HOME");
    FHadOld = old != nullptr;
    if (old) FOld = old;
    setenv("XDG_CONFIG_HOME", FConfig.Path().c_str(), 1);
    FPreviousHandler = SetApplicationExceptionHandler([this](const Exception& E) { FMessages.push_back(E.GetMessage()); });
    FPreviousServices = QXSetPlatformServices(&FServices);
    QXCreateInterface(FDialog, true, u"FMX");
  }
  void TearDown() override {
    FDialog = nullptr;
    QXSetPlatformServices(FPreviousServices);
    SetApplicationExceptionHandler(std::move(FPreviousHandler));
    if (FHadOld)
      setenv("XDG_CONFIG_HOME", FOld.c_str(), 1);
    else
      unsetenv("XDG_CONFIG_HOME");
  }

  TQXTestTempFolder FConfig{"qxfmxlogin"};
  TTestDriverClassRegistration FRegistration{TLoginTestDriver::StaticClass()};
  TTestManagerScope FScope;
  IPtr<IQXGUIxLoginDialog> FDialog;
  TCursorServices FServices;
  std::vector<String> FMessages;

 private:
  std::string FOld;
  bool FHadOld = false;
  TApplicationExceptionHandler FPreviousHandler;
  TQXPlatformServices* FPreviousServices = nullptr;
};

TEST_F(FMXLogin, TheRowsOfEveryKindAreAnsweredAndWrittenBack) {
  IPtr<IQXStanConnectionDef> def =
      AddConnectionDef(FScope, u"Rows", u"DriverID=LoginTest;User_Name=scott;ReadOnly=No;ApiToken=tok");
  FDialog->SetConnectionDef(def.Get());
  FDialog->GetVisibleItems()->SetText(u"*");
  TQXScriptedPrompts prompts;
  prompts.AnswerOpen(true, u"/data/sales.tdb");
  // The wait cursor is on screen when the login starts; the form puts it away while it is up.
  IPtr<IQXGUIxWaitCursor> cursor;
  QXCreateInterface(cursor, true, u"FMX");
  cursor->StartWait();
  ASSERT_EQ(FServices.FCursor, crSQLWait);
  int cursorWhileUp = -1;
  bool ran = false;
  {
    TUser user({[&](QQuickWindow* AForm) {
      cursorWhileUp = FServices.FCursor;
      // Display order: the login indexes, equal ones in the driver's order.
      double lastY = -1;
      for (const char* row : {"pnlDatabase", "pnlUser_Name", "pnlPassword", "pnlReadOnly", "pnlRole", "pnlApiToken"}) {
        QQuickItem* panel = Item(AForm, row);
        ASSERT_NE(panel, nullptr);
        EXPECT_GT(panel->y(), lastY) << row;
        lastY = panel->y();
      }
      EXPECT_EQ(Item(AForm, "lblUser_Name")->property("text").toString(), QStringLiteral("User name:"));
      // Every secret is masked, not only the password.
      EXPECT_EQ(Item(AForm, "edtPassword")->property("echoMode").toInt(), 2);
      EXPECT_EQ(Item(AForm, "edtApiToken")->property("echoMode").toInt(), 2);
      EXPECT_EQ(Item(AForm, "edtUser_Name")->property("echoMode").toInt(), 0);
      // A list without the value chooses nothing; a switch reads Yes and No.
      EXPECT_EQ(Item(AForm, "edtRole")->property("currentIndex").toInt(), -1);
      EXPECT_EQ(Item(AForm, "edtRole")->property("model").toStringList(),
                (QStringList{QStringLiteral("Admin"), QStringLiteral("Guest")}));
      EXPECT_FALSE(Item(AForm, "edtReadOnly")->property("checked").toBool());
      // The first empty editor has the focus: the database.
      EXPECT_TRUE(QXWaitFor([&] { return Item(AForm, "edtDatabase")->hasActiveFocus(); }));
      Click(AForm, "btnDatabase");
      EXPECT_EQ(Item(AForm, "edtDatabase")->property("text").toString(), QStringLiteral("/data/sales.tdb"));
      Type(AForm, "edtPassword", QStringLiteral("tiger"));
      Click(AForm, "edtReadOnly");
      EXPECT_TRUE(Item(AForm, "edtReadOnly")->property("checked").toBool());
      QXScreenshot(AForm, QStringLiteral("fmx_login"));
      QTest::keyClick(AForm, Qt::Key_Return);
    }});
    EXPECT_TRUE(FDialog->Execute([&] { ran = true; }));
  }
  EXPECT_TRUE(ran);
  EXPECT_EQ(cursorWhileUp, crDefault) << "the wait cursor stays on screen over the form";
  EXPECT_EQ(def->GetAsString(u"Database"), u"/data/sales.tdb");
  EXPECT_EQ(def->GetPassword(), u"tiger");
  EXPECT_EQ(def->GetAsString(u"ReadOnly"), u"Yes");
  EXPECT_EQ(def->GetAsString(u"ApiToken"), u"tok");
  EXPECT_EQ(def->GetParams()->IndexOfName(u"Role"), -1) << "a list without a choice is not written";
  ASSERT_EQ(prompts.GetAsked().size(), 1u);
  cursor->ForceStopWait();
}

TEST_F(FMXLogin, TheNewPasswordIsTakenOnlyWhenBothEntriesAgree) {
  IPtr<IQXStanConnectionDef> def = AddConnectionDef(FScope, u"Expired", u"DriverID=LoginTest;User_Name=scott");
  FDialog->SetConnectionDef(def.Get());
  int actions = 0;
  {
    TUser user({[](QQuickWindow* AForm) {
                  Type(AForm, "edtPassword", QStringLiteral("old"));
                  Click(AForm, "btnOk");
                },
                [](QQuickWindow* AForm) {
                  EXPECT_FALSE(Item(AForm, "btnOk")->isEnabled());
                  Type(AForm, "edtNewPassword", QStringLiteral("N3w"));
                  EXPECT_FALSE(Item(AForm, "btnOk")->isEnabled()) << "the entries differ";
                  Type(AForm, "edtNewPassword2", QStringLiteral("N3w"));
                  EXPECT_TRUE(Item(AForm, "btnOk")->isEnabled());
                  QXScreenshot(AForm, QStringLiteral("fmx_login_chngpwd"));
                  Click(AForm, "btnOk");
                }});
    EXPECT_TRUE(FDialog->Execute([&] {
      if (actions++ == 0) {
        EQXDBEngineException e(1, u"[Quonix][Phys][Test] password expired");
        e.AppendError(1, 1, e.GetMessage(), String(), K::ekUserPwdExpired, -1, -1);
        throw e;
      }
    }));
    EXPECT_EQ(user.Forms(), 2);
  }
  EXPECT_EQ(actions, 2);
  EXPECT_EQ(def->GetNewPassword(), u"N3w");
  EXPECT_EQ(FMessages.size(), 1u);
}

TEST_F(FMXLogin, AProfileIsLoadedWhenChosenAndDeletedOnlyWhenOneIsChosen) {
  IPtr<IQXStanConnectionDef> def = AddConnectionDef(FScope, u"Hist", u"DriverID=LoginTest;Database=/db/a.tdb");
  FDialog->SetConnectionDef(def.Get());
  FDialog->SetHistoryEnabled(true);
  FDialog->GetVisibleItems()->SetText(u"User_Name\nRole");
  // Two runs store two profiles.
  for (const char* user : {"alice", "bob"}) {
    TUser answer({[user](QQuickWindow* AForm) {
      Type(AForm, "edtUser_Name", QLatin1String(user));
      Click(AForm, "btnOk");
    }});
    def->SetAsString(u"User_Name", String());
    ASSERT_TRUE(FDialog->Execute(nullptr));
  }
  def->SetAsString(u"User_Name", String());
  {
    TUser answer({[](QQuickWindow* AForm) {
      QQuickItem* profiles = Item(AForm, "cbxProfiles");
      const QStringList names = profiles->property("model").toStringList();
      ASSERT_EQ(names.size(), 2);
      EXPECT_EQ(profiles->property("currentIndex").toInt(), -1) << "no profile of an empty user";
      EXPECT_FALSE(Item(AForm, "imgEnabled")->isVisible());
      EXPECT_TRUE(Item(AForm, "imgDisabled")->isVisible());
      // Nothing chosen: the delete does nothing.
      QMetaObject::invokeMethod(Item(AForm, "imgEnabled"), "clicked");
      EXPECT_EQ(profiles->property("model").toStringList().size(), 2);
      // Choosing the first one loads it.
      QXClickItem(profiles);
      QTest::keyClick(AForm, Qt::Key_Down);
      QTest::keyClick(AForm, Qt::Key_Return);
      EXPECT_TRUE(QXWaitFor([&] { return profiles->property("currentIndex").toInt() >= 0; }));
      const QString chosen = names.value(profiles->property("currentIndex").toInt());
      EXPECT_TRUE(chosen.endsWith(Item(AForm, "edtUser_Name")->property("text").toString())) << chosen.toStdString();
      EXPECT_FALSE(Item(AForm, "edtUser_Name")->property("text").toString().isEmpty());
      QXScreenshot(AForm, QStringLiteral("fmx_login_history"));
      Click(AForm, "imgEnabled");
      EXPECT_EQ(profiles->property("model").toStringList().size(), 1);
      EXPECT_EQ(profiles->property("currentIndex").toInt(), -1);
      Click(AForm, "btnCancel");
    }});
    EXPECT_FALSE(FDialog->Execute(nullptr));
  }
  TQXGUIxLoginHistory history(TQXGUIxLoginHistoryStorage::hsRegistry, FDialog->GetHistoryKey(), false);
  EXPECT_EQ(history.Profiles(u"LoginTest").size(), 1u);
}

}  // namespace
