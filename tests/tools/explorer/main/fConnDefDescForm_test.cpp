// The connection definition page in the main window on SQLite, as a user works it: an edit
// applied and read back from the file, an edit cancelled, Test and Info on the real file, the
// editor's panels back home once the page goes; and a new user's first steps, from a new
// definition to a script run, with a stored password that no window, trace or output shows.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QPointer>
#include <QTest>
#include <QToolBar>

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
  QTableWidget* Grid() const { return Child<QTableWidget>("sgParams"); }
  int RowOf(const QString& AName) const {
    for (int r = 0; r < Grid()->rowCount(); ++r)
      if (Grid()->item(r, 0) && Grid()->item(r, 0)->text() == AName) return r;
    return -1;
  }
  QString ValueOf(const QString& AName) const {
    const int row = RowOf(AName);
    return row < 0 ? QString() : Grid()->item(row, 1)->text();
  }
  // Types into the parameter's in-place editor and commits it with Enter.
  void TypeValue(const QString& AName, const QString& AText) {
    const int row = RowOf(AName);
    ASSERT_GE(row, 0) << AName.toStdString();
    Grid()->scrollToItem(Grid()->item(row, 1));
    QTest::mouseClick(Grid()->viewport(), Qt::LeftButton, {}, Grid()->visualItemRect(Grid()->item(row, 1)).center());
    // The plain editor, or the file name editor of a file parameter.
    auto* edit = Child<QLineEdit>("edtParams");
    if (edit && !edit->isVisible()) edit = Child<QLineEdit>("bedtParams");
    ASSERT_TRUE(edit && edit->isVisible());
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, AText);
    QTest::keyClick(edit, Qt::Key_Return);
  }
  // The command's button on the explorer tool bar, clicked.
  void ClickTool(const char* AAction) {
    FWindow->UpdateActions();
    QWidget* button = Child<QToolBar>("ExplorerToolbar")->widgetForAction(FWindow->Action(AAction));
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isEnabled()) << AAction;
    QTest::mouseClick(button, Qt::LeftButton);
  }
  TfrmConnectionDefDesc* Page() const { return dynamic_cast<TfrmConnectionDefDesc*>(FWindow->GetCurrentFrame()); }
  // The shortcut pressed where the focus is.
  void Press(int AKey, Qt::KeyboardModifiers AModifiers = {}) {
    FWindow->UpdateActions();
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : FWindow.get();
    QTest::keyClick(target, static_cast<Qt::Key>(AKey), AModifiers);
  }
};

// The login dialog of a definition without a password: OK.
void AnswerLogin(QWidget* ALogin) {
  EXPECT_EQ(ALogin->objectName(), QStringLiteral("frmQXGUIxFormsLogin"));
  if (auto* ok = ALogin->findChild<QWidget*>(QStringLiteral("btnOk"))) QTest::mouseClick(ok, Qt::LeftButton);
}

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
    QXAnswerNextModal(AnswerLogin);
    Press(Qt::Key_T, Qt::ControlModifier);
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
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  ShowWindow();
  // A new definition below the root (Ctrl+N), named by the user.
  Select(RootItem());
  Press(Qt::Key_N, Qt::ControlModifier);
  // The name's in-place editor opens on the proposed name.
  QLineEdit* nameEditor = nullptr;
  ASSERT_TRUE(QXWaitFor([&] { return (nameEditor = List()->findChild<QLineEdit*>()) && nameEditor->isVisible(); }));
  EXPECT_EQ(nameEditor->text(), QStringLiteral("ConnectionDef1"));
  nameEditor->selectAll();
  QTest::keyClicks(nameEditor, "Shop");
  QTest::keyClick(nameEditor, Qt::Key_Return);
  EXPECT_TRUE(QXWaitFor([&] { return Item({u"Shop"}) != nullptr; }));
  ASSERT_NE(Item({u"Shop"}), nullptr);
  Select(Item({u"Shop"}));
  ASSERT_NE(Page(), nullptr);
  // The driver SQLite, the database file.
  auto* driver = Child<QComboBox>("cbServerID");
  ASSERT_NE(driver, nullptr);
  ASSERT_GE(driver->findText(QStringLiteral("SQLite")), 0);
  driver->setFocus();
  QTest::keyClicks(driver, "SQLite");
  ASSERT_EQ(driver->currentText(), QStringLiteral("SQLite"));
  // Chosen as from the list.
  emit driver->activated(driver->currentIndex());
  TypeValue(QStringLiteral("Database"), QXToQString(File("demo.db")));
  ClickTool("actFileApply");
  const std::string stored = ReadAll(File("defs.ini"));
  EXPECT_NE(stored.find("[Shop]"), std::string::npos);
  EXPECT_NE(stored.find("DriverID=SQLite"), std::string::npos);
  EXPECT_NE(stored.find(Utf8Encode(u"Database=" + File("demo.db"))), std::string::npos);

  // Expanded: the tables; a table's Data tab shows its rows.
  List()->setFocus();
  EXPECT_FALSE(Expand({u"Shop"}).empty());
  Expand({u"Shop", u"Tables"});
  Select(Item({u"Shop", u"Tables", u"orders"}));
  auto* object = dynamic_cast<TfrmDbObjDesc*>(FWindow->GetCurrentFrame());
  ASSERT_NE(object, nullptr);
  QTabWidget* tabs = object->GetMainPages();
  for (int i = 0; i < tabs->count(); ++i)
    if (tabs->widget(i)->objectName() == QStringLiteral("tsData")) tabs->setCurrentIndex(i);
  ASSERT_NE(object->GetDataView(), nullptr);
  EXPECT_TRUE(QXWaitFor([&] { return object->GetDataView()->model()->rowCount() == 2; }));

  // A new script window on the table's connection (Ctrl+Q), run with F9.
  List()->setFocus();
  Press(Qt::Key_Q, Qt::ControlModifier);
  ASSERT_EQ(FWindow->GetSQLDocks().size(), 1u);
  TfrmSQL* sql = FWindow->GetSQLDocks()[0]->GetFrame();
  sql->GetEditor()->setFocus();
  QXWaitFor([&] { return sql->GetEditor()->hasFocus(); }, 3000);
  QTest::keyClicks(sql->GetEditor(), "INSERT INTO orders VALUES (3, 'washer');");
  Press(Qt::Key_F9);
  {
    TQXConnection check;
    check.SetDriverName(u"SQLite");
    check.GetParams()->SetValues(u"Database", File("demo.db"));
    check.SetLoginPrompt(false);
    check.Open();
    EXPECT_EQ(VarToStr(check.ExecSQLScalar(u"SELECT count(*) FROM orders")), u"3");
  }
  QXScreenshot(FWindow.get(), QStringLiteral("explorer_new_user_script"));

  // The stored password: in the file alone, which is the user's; on no screen.
  Select(Item({u"Vault"}));
  ASSERT_NE(Page(), nullptr);
  EXPECT_EQ(ValueOf(QStringLiteral("Password")), QStringLiteral("*****"));
  for (int i = 0; i < Page()->GetPageControl()->count(); ++i) {
    Page()->GetPageControl()->setCurrentIndex(i);
    EXPECT_FALSE(AnyTextHolds(marker)) << "tab " << i;
  }
  EXPECT_NE(ReadAll(File("defs.ini")).find(Utf8Encode(QXFromQString(marker))), std::string::npos);
  EXPECT_EQ(ModeOf(File("defs.ini")), 0600u);

  // Closing with the script unsaved asks; No lets the window go.
  {
    TQXScriptedPrompts prompts;
    prompts.AnswerMessage(mrNo);
    FWindow->close();
    ASSERT_EQ(prompts.GetAsked().size(), 1u);
    EXPECT_NE(prompts.GetAsked()[0].find(u"SQL script is modified"), String::npos);
  }
  EXPECT_FALSE(FWindow->isVisible());
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out.find(marker.toStdString()), std::string::npos);
  EXPECT_EQ(err.find(marker.toStdString()), std::string::npos);
  EXPECT_EQ(FErrors, std::vector<String>());
}
