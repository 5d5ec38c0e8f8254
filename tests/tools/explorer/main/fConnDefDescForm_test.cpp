// The connection definition page in the main window on SQLite, as a user works it: an edit
// applied and read back from the file, an edit cancelled, Test and Info on the real file, the
// editor's panels back home once the page goes; and a new user's first steps, from a new
// definition to a script run, with a stored password that no window, trace or output shows.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QPointer>
#include <QTest>
#include <QToolBar>

#include "../../../phys/uQXPhysTestDriver.h"
#include "../TQXExplorerWindow_fixture.h"
#include "QXGuiTest_fixture.h"
#include "fConnDefDescForm.h"
#include "fDbDescForm.h"
#include "fSQL.h"
#include "uQXGUIxFormsMemo.h"
#include "uQXGUIxFormsfConnEdit.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

using S = TQXExplorerNodeStatus;

class ExplorerDefinitionPage : public TQXExplorerWindowTest {
 protected:
  static void SetUpTestSuite() {
    static void* engine = dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_GLOBAL);
    ASSERT_NE(engine, nullptr);
  }
  void SetUp() override {
    TQXExplorerWindowTest::SetUp();
    TQXConnection conn;
    conn.SetDriverName(u"SQLite");
    conn.GetParams()->SetValues(u"Database", File("demo.db"));
    conn.SetLoginPrompt(false);
    conn.Open();
    conn.ExecSQL(u"CREATE TABLE orders (id integer PRIMARY KEY, item text)");
    conn.ExecSQL(u"INSERT INTO orders VALUES (1, 'bolt'), (2, 'nut')");
    conn.Close();
  }
};

}  // namespace

TEST_F(ExplorerDefinitionPage, EditApplyCancelTestAndInfoOnSQLite) {
  AddDefinition(u"Demo", u"SQLite", {u"Database=" + File("demo.db")});
  ShowWindow();
  Select(Item({u"Demo"}));
  TfrmConnectionDefDesc* page = Page();
  ASSERT_NE(page, nullptr);
  QTabWidget* tabs = page->GetPageControl();
  ASSERT_EQ(tabs->count(), 3);
  EXPECT_EQ(tabs->tabText(0), QStringLiteral("Definition"));
  EXPECT_EQ(tabs->tabText(1), QStringLiteral("Advanced"));
  EXPECT_EQ(tabs->tabText(2), QStringLiteral("Info"));
  TfrmQXGUIxFormsConnEdit* editor = TfrmConnectionDefDesc::Editor();
  EXPECT_TRUE(page->isAncestorOf(editor->GetConnectionPanel()));
  EXPECT_TRUE(page->isAncestorOf(editor->GetOptionsPanel()));
  EXPECT_TRUE(page->isAncestorOf(editor->GetInfoPanel()));
  EXPECT_EQ(ValueOf(QStringLiteral("Database")), QXToQString(File("demo.db")));
  QXScreenshot(FWindow.get(), QStringLiteral("explorer_conndef_definition"));
  tabs->setCurrentIndex(1);
  QXScreenshot(FWindow.get(), QStringLiteral("explorer_conndef_advanced"));
  tabs->setCurrentIndex(0);

  // An edit, applied by Ctrl+A: in the file.
  TypeValue(QStringLiteral("BusyTimeout"), QStringLiteral("7000"));
  EXPECT_TRUE(page->GetModified());
  // Ctrl+A selects the grid's cells there: the tool bar's Apply.
  ClickTool("actFileApply");
  EXPECT_NE(ReadAll(File("defs.ini")).find("BusyTimeout=7000"), std::string::npos);
  EXPECT_FALSE(Node({u"Demo"})->GetStatus().Contains(S::nsModified));
  EXPECT_EQ(FWindow->GetPanelText(1), u"");

  // Another, cancelled by Alt+Backspace after the question: the page and the file as applied.
  TypeValue(QStringLiteral("BusyTimeout"), QStringLiteral("8000"));
  List()->setFocus();
  {
    TQXScriptedPrompts prompts;
    prompts.AnswerMessage(mrOk);
    Press(Qt::Key_Backspace, Qt::AltModifier);
    ASSERT_EQ(prompts.GetAsked().size(), 1u);
  }
  EXPECT_EQ(ValueOf(QStringLiteral("BusyTimeout")), QStringLiteral("7000"));
  EXPECT_EQ(ReadAll(File("defs.ini")).find("8000"), std::string::npos);
  EXPECT_FALSE(Node({u"Demo"})->GetStatus().Contains(S::nsModified));

  // Test (Ctrl+T) connects through a login of its own and says so.
  {
    TQXScriptedPrompts prompts;
    prompts.AnswerShowMessage();
    TQXLoginAnswerer logins;
    List()->setFocus();
    Key(List(), Qt::Key_T, Qt::ControlModifier);
    ASSERT_EQ(prompts.GetAsked().size(), 1u);
    EXPECT_NE(prompts.GetAsked()[0].find(u"Connection established successfully."), String::npos);
  }
  // Info of an open definition: its connection's report.
  FWindow->Action("actFileOpenObject")->trigger();
  ASSERT_TRUE(Node({u"Demo"})->GetStatus().Contains(S::nsActive));
  tabs->setCurrentIndex(2);
  auto* info = Child<QPlainTextEdit>("mmInfo");
  ASSERT_NE(info, nullptr);
  EXPECT_TRUE(info->toPlainText().contains(QXToQString(File("demo.db"))));
  QXScreenshot(FWindow.get(), QStringLiteral("explorer_conndef_info"));

  // Another class of page: the panels go back to the editor's own tabs.
  QPointer<TfrmConnectionDefDesc> gone(page);
  Select(RootItem());
  EXPECT_TRUE(gone.isNull());
  QTabWidget* home = editor->GetPageControl();
  EXPECT_TRUE(home->isAncestorOf(editor->GetConnectionPanel()));
  EXPECT_TRUE(home->isAncestorOf(editor->GetOptionsPanel()));
  EXPECT_TRUE(home->isAncestorOf(editor->GetInfoPanel()));
  EXPECT_EQ(editor->parentWidget(), nullptr);
  EXPECT_EQ(FErrors, std::vector<String>());
}

TEST_F(ExplorerDefinitionPage, ANewUserDefinesOpensBrowsesAndRunsAScriptAndNoWindowShowsThePassword) {
  const QString marker = QStringLiteral("Qx7Marker-z41");
  // A definition whose password the user stored; never shown.
  AddDefinition(u"Vault", u"SQLite", {u"Database=" + File("vault.db"), u"Password=" + QXFromQString(marker)});
  TQXNewUserWalk walk;
  walk.FDriver = QStringLiteral("SQLite");
  walk.FParams = {{QStringLiteral("Database"), QXToQString(File("demo.db"))}};
  walk.FTable = {u"Tables", u"orders"};
  walk.FScript = QStringLiteral("INSERT INTO orders VALUES (3, 'washer');");
  walk.FCount = [this] {
    TQXConnection check;
    check.SetDriverName(u"SQLite");
    check.GetParams()->SetValues(u"Database", File("demo.db"));
    check.SetLoginPrompt(false);
    check.Open();
    return VarToStr(check.ExecSQLScalar(u"SELECT count(*) FROM orders"));
  };
  walk.FSecret = marker;
  walk.FSecretDefinition = u"Vault";
  walk.FShot = QStringLiteral("explorer_new_user_sqlite");
  WalkAsANewUser(walk);
}

namespace {

// A driver under a base the explorer offers a wizard for, whose wizard picks a database.
class TWizardDB2Driver : public TTestDriver, public IQXPhysDriverConnectionWizard {
  QX_PHYS_DRIVER_CLASS(TWizardDB2Driver, TTestDriver)
  QX_INTERFACES(TTestDriver, IQXPhysDriverConnectionWizard)
 public:
  using TTestDriver::TTestDriver;
  static String GetBaseDriverID() { return u"DB2"; }
  bool RunConnectionWizard(IQXStanConnectionDef* AConnectionDef) override {
    AConnectionDef->GetParams()->SetValues(u"Database", u"/wizard/chosen.db");
    return true;
  }
};

}  // namespace

TEST_F(ExplorerDefinitionPage, TheWizardFillsTheDefinitionWhichThenWaitsToBeApplied) {
  TTestDriverClassRegistration wizard(TWizardDB2Driver::StaticClass());
  AddDefinition(u"Warehouse", u"DB2", {u"Database=/first.db"});
  AddDefinition(u"Demo", u"SQLite", {u"Database=" + File("demo.db")});
  ShowWindow();
  Select(Item({u"Demo"}));
  EXPECT_FALSE(Enabled("actToolsWizard"));
  Select(Item({u"Warehouse"}));
  ASSERT_TRUE(Enabled("actToolsWizard"));
  Key(List(), Qt::Key_W, Qt::ControlModifier);
  EXPECT_EQ(ValueOf(QStringLiteral("Database")), QStringLiteral("/wizard/chosen.db"));
  EXPECT_TRUE(Node({u"Warehouse"})->GetStatus().Contains(S::nsModified));
  EXPECT_EQ(FWindow->GetPanelText(1), u"modified");
  EXPECT_EQ(ReadAll(File("defs.ini")).find("/wizard/chosen.db"), std::string::npos);
  ClickTool("actFileApply");
  EXPECT_NE(ReadAll(File("defs.ini")).find("Database=/wizard/chosen.db"), std::string::npos);
  EXPECT_EQ(FErrors, std::vector<String>());
}
