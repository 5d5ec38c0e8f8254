// The main window on SQLite definitions, worked as a user does (clicks, keys, scripted prompts):
// both editions, the commands' enabling, the property page's reuse and state, the status bar,
// closing with unapplied definitions and unsaved scripts, and a new definition file.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QMenu>
#include <QPointer>
#include <QTest>

#include "../TQXExplorerWindow_fixture.h"
#include "QXGuiTest_fixture.h"
#include "fConnDefDescForm.h"
#include "fRootDescForm.h"
#include "fSQL.h"
#include "RtlSettings.h"
#include "QXScreen.h"
#include "fOptions.h"
#include "uQXGUIxFormsMemo.h"
#include "uQXGUIxIntf.h"
#include "uQXStanFactory.h"
#include "uQXGUIxQtHook.h"
#include "uQXStanExpr.h"
#include "uQXStanGUIHook.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

using S = TQXExplorerNodeStatus;

class ExplorerWindow : public TQXExplorerWindowTest {
 protected:
  static void SetUpTestSuite() {
    static void* engine = dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_GLOBAL);
    ASSERT_NE(engine, nullptr);
  }
  void SetUp() override {
    TQXExplorerWindowTest::SetUp();
    FConfirmations = QXExplorerManager().GetOptions().FConfirmations;
  }
  void TearDown() override {
    QXExplorerManager().GetOptions().FConfirmations = FConfirmations;
    TQXExplorerWindowTest::TearDown();
  }
  // A SQLite file with a table of two rows.
  String MakeDatabase(const char* AName) {
    TQXConnection conn;
    conn.SetDriverName(u"SQLite");
    conn.GetParams()->SetValues(u"Database", File(AName));
    conn.SetLoginPrompt(false);
    conn.Open();
    conn.ExecSQL(u"CREATE TABLE orders (id integer PRIMARY KEY, item text)");
    conn.ExecSQL(u"INSERT INTO orders VALUES (1, 'bolt'), (2, 'nut')");
    conn.Close();
    return File(AName);
  }
  bool FConfirmations = true;
};

// Records the documents the window opens instead of opening them.
class TRecordingHook : public TQXGUIxQtHook {
 public:
  TRecordingHook() : FPrevious(QXSetGUIHook(this)) {}
  ~TRecordingHook() override { QXSetGUIHook(FPrevious); }
  void OpenDocument(const String& ATarget) override { FOpened.push_back(ATarget); }
  std::vector<String> FOpened;

 private:
  TQXGUIHook* FPrevious;
};

QString BaseCaption(const QString& ACaption) { return ACaption.left(ACaption.indexOf(QStringLiteral(" - "))); }

}  // namespace

TEST_F(ExplorerWindow, BothEditionsShowTheirCaptionMenusAndVersion) {
  AddDefinition(u"Demo", u"SQLite", {u"Database=" + MakeDatabase("demo.db")});
  struct {
    TQXExplorerMode Mode;
    const char16_t* Version;
    const char* Caption;
    bool Scripts;
    const char* Panel;
    const char* Shot;
  } cases[] = {
      {TQXExplorerMode::emExplorer, u"1.2.3.4", "Quonix Explorer", true, "Version: 1.2.3.4", "explorer_main_window"},
      {TQXExplorerMode::emAdministrator, u"", "Quonix Administrator", false, "Version: ",
       "explorer_administrator_window"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Caption);
    ShowWindow(c.Mode, c.Version);
    EXPECT_EQ(BaseCaption(FWindow->windowTitle()), QString::fromLatin1(c.Caption));
    EXPECT_TRUE(FWindow->windowTitle().endsWith(QXToQString(u" - " + File("defs.ini"))));
    EXPECT_EQ(Child<QMenu>("mnScript")->menuAction()->isVisible(), c.Scripts);
    for (const char* name : {"actFileNewSQLScript", "actFileOpenSQLScript", "actScriptRun", "actScriptStep",
                             "actScriptSkip"})
      EXPECT_EQ(FWindow->Action(name)->isVisible(), c.Scripts) << name;
    EXPECT_EQ(FWindow->GetPanelText(3), Utf8Decode(c.Panel));
    // The administrator connects but lists nothing below a definition.
    const std::vector<String> children = Expand({u"Demo"});
    EXPECT_EQ(children.empty(), !c.Scripts);
    EXPECT_TRUE(Node({u"Demo"})->GetStatus().Contains(S::nsActive));
    if (c.Scripts) Expand({u"Demo", u"Tables"});
    TQXExplorerNode* shown = c.Scripts ? Node({u"Demo", u"Tables"}) : Node({u"Demo"});
    EXPECT_TRUE(QXWaitFor([&] { return FWindow->GetCurrentFrame() && FWindow->GetCurrentFrame()->GetExplNode() == shown; }));
    QXScreenshot(FWindow.get(), QString::fromLatin1(c.Shot));
    // The error dialog takes the application's errors while the window lives.
    IPtr<IQXGUIxErrorDialog> errors;
    QXCreateInterface(errors, true, u"Forms");
    EXPECT_TRUE(errors->GetEnabled());
    FWindow.reset();
    EXPECT_FALSE(errors->GetEnabled());
  }
  EXPECT_EQ(FErrors, std::vector<String>());
}

TEST_F(ExplorerWindow, CommandsFollowTheSelectedNodeTheFocusAndTheActivePanel) {
  AddDefinition(u"Demo", u"SQLite", {u"Database=" + MakeDatabase("demo.db")});
  ShowWindow();
  Select(RootItem());
  EXPECT_FALSE(Enabled("actViewRefresh"));
  EXPECT_TRUE(Enabled("actFileNewObject"));
  EXPECT_EQ(FWindow->Action("actFileNewObject")->text(), QStringLiteral("Connection Definition"));
  EXPECT_FALSE(Enabled("actFileNewSQLScript"));

  Select(Item({u"Demo"}));
  EXPECT_TRUE(Enabled("actViewRefresh"));
  EXPECT_EQ(FWindow->Action("actFileOpenObject")->text(), QStringLiteral("Connection"));
  EXPECT_TRUE(Enabled("actFileOpenObject"));
  EXPECT_TRUE(Enabled("actFileDelete"));
  EXPECT_TRUE(Enabled("actFileRename"));
  EXPECT_TRUE(Enabled("actToolsTest"));
  EXPECT_FALSE(Enabled("actToolsWizard"));  // no wizard for SQLite
  // The tree is the active file: Close closes an open definition; nothing to save as.
  EXPECT_FALSE(Enabled("actFileClose"));
  EXPECT_FALSE(Enabled("actFileSaveAs"));
  // With the page focused, the tree's own commands are off.
  auto* grid = Child<QTableWidget>("sgParams");
  ASSERT_NE(grid, nullptr);
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualItemRect(grid->item(0, 0)).center());
  EXPECT_FALSE(Enabled("actFileDelete"));
  EXPECT_FALSE(Enabled("actFileRename"));

  // Open by the command: read-only page, Close enabled, a script window possible.
  List()->setFocus();
  FWindow->Action("actFileOpenObject")->trigger();
  EXPECT_TRUE(Node({u"Demo"})->GetStatus().Contains(S::nsActive));
  EXPECT_EQ(PropsCaption(), u"Demo (R/O)");
  EXPECT_TRUE(Enabled("actFileClose"));
  EXPECT_FALSE(Enabled("actToolsMakeBDECompatible"));
  ASSERT_TRUE(Enabled("actFileNewSQLScript"));
  Key(List(), Qt::Key_Q, Qt::ControlModifier);
  ASSERT_EQ(FWindow->GetSQLDocks().size(), 1u);
  TfrmSQL* sql = FWindow->GetSQLDocks()[0]->GetFrame();
  sql->GetEditor()->setFocus();
  QXWaitFor([&] { return sql->GetEditor()->hasFocus(); }, 3000);
  // The script window is the active file and script now.
  EXPECT_TRUE(Enabled("actFileSaveAs"));
  EXPECT_TRUE(Enabled("actFileClose"));
  EXPECT_FALSE(Enabled("actScriptRun"));
  QTest::keyClicks(sql->GetEditor(), "select 1;");
  EXPECT_TRUE(Enabled("actScriptRun"));
  EXPECT_FALSE(Enabled("actFileDelete"));
  // Back in the tree: its file again.
  List()->setFocus();
  QXWaitFor([&] { return List()->hasFocus(); }, 3000);
  EXPECT_FALSE(Enabled("actFileSaveAs"));
  EXPECT_FALSE(Enabled("actScriptRun"));
  sql->GetEditor()->SetModified(false);
  EXPECT_EQ(FErrors, std::vector<String>());
}

TEST_F(ExplorerWindow, ThePageIsReusedForOneClassAndFollowsTheNodesState) {
  const String db = MakeDatabase("demo.db");
  AddDefinition(u"A", u"SQLite", {u"Database=" + db});
  AddDefinition(u"B", u"SQLite", {u"Database=" + db});
  ShowWindow();
  Select(RootItem());
  EXPECT_NE(dynamic_cast<TfrmRootDesc*>(FWindow->GetCurrentFrame()), nullptr);
  // The root is open while the manager is: read-only.
  EXPECT_EQ(PropsCaption(), u"Connection definitions (R/O)");
  EXPECT_EQ(FWindow->GetPanelText(1), u"");
  EXPECT_EQ(FWindow->GetPanelText(2), u"");
  Select(Item({u"A"}));
  QPointer<TfrmBaseDesc> page = FWindow->GetCurrentFrame();
  ASSERT_NE(dynamic_cast<TfrmConnectionDefDesc*>(page.data()), nullptr);
  EXPECT_EQ(PropsCaption(), u"A");
  Select(Item({u"B"}));
  EXPECT_EQ(FWindow->GetCurrentFrame(), page.data());
  EXPECT_EQ(PropsCaption(), u"B");
  // Another class replaces it; nothing shows "Properties".
  Select(RootItem());
  EXPECT_TRUE(page.isNull());
  FWindow->SetCurrentNode(nullptr);
  EXPECT_EQ(FWindow->GetCurrentFrame(), nullptr);
  EXPECT_EQ(PropsCaption(), u"Properties");

  // Connected: read-only, the user and database; a connection gone: "disconnected".
  Select(Item({u"A"}));
  FWindow->Action("actFileOpenObject")->trigger();
  EXPECT_EQ(PropsCaption(), u"A (R/O)");
  EXPECT_TRUE(FWindow->GetCurrentFrame()->GetReadOnly());
  EXPECT_EQ(FWindow->GetPanelText(2), u"/" + db);
  Node({u"A"})->GetConnection()->Close();
  FWindow->UpdateStatusBar(Node({u"A"}));
  EXPECT_EQ(FWindow->GetPanelText(2), u"disconnected");
  // An edit left on the page marks its node "modified" when the focus moves on.
  Select(Item({u"B"}));
  EXPECT_FALSE(FWindow->GetCurrentFrame()->GetReadOnly());
  EXPECT_EQ(FWindow->GetPanelText(2), u"");
  auto* grid = Child<QTableWidget>("sgParams");
  int row = -1;
  for (int r = 0; r < grid->rowCount(); ++r)
    if (grid->item(r, 0) && grid->item(r, 0)->text() == QStringLiteral("BusyTimeout")) row = r;
  ASSERT_GE(row, 0);
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualItemRect(grid->item(row, 1)).center());
  auto* edit = Child<QLineEdit>("edtParams");
  ASSERT_TRUE(edit && edit->isVisible());
  edit->selectAll();
  QTest::keyClicks(edit, "7000");
  QTest::keyClick(edit, Qt::Key_Return);
  Select(RootItem());
  Select(Item({u"B"}));
  EXPECT_EQ(FWindow->GetPanelText(1), u"modified");
  EXPECT_TRUE(Node({u"B"})->GetStatus().Contains(S::nsModified));
  // Discarded on the way out, without a question while confirmations are off.
  QXExplorerManager().GetOptions().FConfirmations = false;
  Key(List(), Qt::Key_Backspace, Qt::AltModifier);
  EXPECT_FALSE(Node({u"B"})->GetStatus().Contains(S::nsModified));
  EXPECT_EQ(FErrors, std::vector<String>());
}

TEST_F(ExplorerWindow, CancelOnANeverAppliedDefinitionRemovesItWithOneQuestion) {
  AddDefinition(u"Demo", u"SQLite", {u"Database=" + File("demo.db")});
  const std::string before = ReadAll(File("defs.ini"));
  ShowWindow();
  Select(RootItem());
  Key(List(), Qt::Key_N, Qt::ControlModifier);
  ASSERT_NE(Item({u"ConnectionDef1"}), nullptr);
  // The name's editor is open: Return keeps the proposed name.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  Select(Item({u"ConnectionDef1"}));
  TQXExplorerNodeStatuses status = Node({u"ConnectionDef1"})->GetStatus();
  EXPECT_TRUE(status.Contains(S::nsInserted));
  {
    TQXScriptedPrompts prompts;
    prompts.AnswerMessage(mrOk);
    List()->setFocus();
    Key(List(), Qt::Key_Backspace, Qt::AltModifier);
    ASSERT_EQ(prompts.GetAsked().size(), 1u);
    EXPECT_NE(prompts.GetAsked()[0].find(u"Do you want to cancel editings for 'ConnectionDef1' ?"), String::npos);
  }
  EXPECT_EQ(Item({u"ConnectionDef1"}), nullptr);
  EXPECT_EQ(Captions(RootItem()), std::vector<String>{u"Demo"});
  EXPECT_EQ(ReadAll(File("defs.ini")), before);
  EXPECT_EQ(FErrors, std::vector<String>());
}

// Closing used to clear the tree without a word: edits of definitions and scripts were lost.
TEST_F(ExplorerWindow, ClosingAsksAboutUnappliedDefinitionsAndUnsavedScripts) {
  const String db = MakeDatabase("demo.db");
  AddDefinition(u"Demo", u"SQLite", {u"Database=" + db});
  AddDefinition(u"Other", u"SQLite", {u"Database=" + db});
  struct {
    const char* Name;
    int Definitions;  // the answer about the definitions
    int Script;       // the script window's, or mrNone when not asked
    bool Closed;
    bool Applied;
  } cases[] = {
      {"cancel at the definitions", mrCancel, mrNone, false, false},
      {"discard them, cancel at the script", mrNo, mrCancel, false, false},
      {"discard both", mrNo, mrNo, true, false},
      {"apply them, discard the script", mrYes, mrNo, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ShowWindow();
    // A script window on Other, typed into; an edit of Demo's timeout, not applied.
    Select(Item({u"Other"}));
    FWindow->Action("actFileOpenObject")->trigger();
    FWindow->UpdateActions();
    FWindow->Action("actFileNewSQLScript")->trigger();
    ASSERT_EQ(FWindow->GetSQLDocks().size(), 1u);
    QTest::keyClicks(FWindow->GetSQLDocks()[0]->GetFrame()->GetEditor(), "select 1;");
    Select(Item({u"Demo"}));
    Node({u"Demo"})->GetConnectionDef()->GetParams()->SetValues(u"BusyTimeout", u"9000");
    Node({u"Demo"})->MarkAsModified();
    {
      TQXScriptedPrompts prompts;
      prompts.AnswerMessage(c.Definitions);
      if (c.Script != mrNone) prompts.AnswerMessage(c.Script);
      FWindow->close();
      ASSERT_GE(prompts.GetAsked().size(), 1u);
      EXPECT_NE(prompts.GetAsked()[0].find(u"not applied"), String::npos);
      if (c.Script != mrNone) {
        ASSERT_EQ(prompts.GetAsked().size(), 2u);
        EXPECT_NE(prompts.GetAsked()[1].find(u"SQL script is modified"), String::npos);
      }
    }
    EXPECT_EQ(FWindow->isVisible(), !c.Closed);
    EXPECT_EQ(ReadAll(File("defs.ini")).find("BusyTimeout=9000") != std::string::npos, c.Applied);
    if (!c.Closed) {
      EXPECT_TRUE(Node({u"Demo"})->GetStatus().Contains(S::nsModified));
      EXPECT_EQ(FWindow->GetSQLDocks().size(), 1u);
      FWindow->GetSQLDocks()[0]->GetFrame()->GetEditor()->SetModified(false);
    }
    FWindow.reset();
    FManager->GetConnectionDefs()->Clear();
    FManager->Close();
  }
  EXPECT_EQ(FErrors, std::vector<String>());
}

// A new definition file used to truncate an existing one without asking.
TEST_F(ExplorerWindow, ANewDefinitionFileReplacesAnExistingOneOnlyWhenTheUserSaysSo) {
  AddDefinition(u"Demo", u"SQLite", {u"Database=" + File("demo.db")});
  WriteFile("other.ini", "[Kept]\nDriverID=SQLite\nDatabase=/nowhere.db\n");
  const std::string other = ReadAll(File("other.ini"));
  ShowWindow();
  {
    TQXScriptedPrompts prompts;
    prompts.AnswerSave(true, File("other.ini")).AnswerMessage(mrNo);
    FWindow->Action("actFileNewConnDefFile")->trigger();
    ASSERT_EQ(prompts.GetAsked().size(), 2u);
    EXPECT_NE(prompts.GetAsked()[1].find(u"already exists"), String::npos);
  }
  EXPECT_EQ(ReadAll(File("other.ini")), other);
  EXPECT_EQ(FManager->GetConnectionDefFileName(), File("defs.ini"));
  {
    TQXScriptedPrompts prompts;
    prompts.AnswerSave(true, File("other.ini")).AnswerMessage(mrYes);
    FWindow->Action("actFileNewConnDefFile")->trigger();
  }
  EXPECT_EQ(ReadAll(File("other.ini")), "");
  EXPECT_EQ(ModeOf(File("other.ini")), 0600u);
  EXPECT_EQ(FManager->GetConnectionDefFileName(), File("other.ini"));
  EXPECT_EQ(Captions(RootItem()), std::vector<String>());
  // A new name is made without a question, the user's alone.
  {
    TQXScriptedPrompts prompts;
    prompts.AnswerSave(true, File("fresh.ini"));
    FWindow->Action("actFileNewConnDefFile")->trigger();
  }
  EXPECT_EQ(ModeOf(File("fresh.ini")), 0600u);
  EXPECT_EQ(FManager->GetConnectionDefFileName(), File("fresh.ini"));
  EXPECT_TRUE(FWindow->windowTitle().endsWith(QXToQString(File("fresh.ini"))));
  EXPECT_EQ(FErrors, std::vector<String>());
}

TEST_F(ExplorerWindow, HelpOpensOnlyAnHttpsAddressFromTheSettings) {
  ShowWindow();
  // The definition file's expressions run without these two.
  EXPECT_EQ(QXExpressionManager()->FindFunction(u"DATABASE"), -1);
  EXPECT_EQ(QXExpressionManager()->FindFunction(u"USER"), -1);
  const String fallback = QXExplorerHelpAddress();
  EXPECT_EQ(fallback.rfind(u"https://", 0), 0u);
  struct {
    const char16_t* Stored;
    bool Taken;
  } cases[] = {
      {u"https://docs.example.org/explorer/", true},
      {u"http://docs.example.org/explorer/", false},
      {u"file:///etc/passwd", false},
      {u"xterm -e sh", false},
      {u"https://docs.example.org/a b", false},
      {u"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.Stored));
    {
      TRegistry reg;
      ASSERT_TRUE(reg.OpenKey(TQXExplorerOptions::CKey, true));
      reg.WriteString(u"HelpAddress", c.Stored);
    }
    TRecordingHook hook;
    // The tree is no viewer with help of its own: the documentation page opens.
    List()->setFocus();
    Key(List(), Qt::Key_F1);
    ASSERT_EQ(hook.FOpened.size(), 1u);
    EXPECT_EQ(hook.FOpened[0], c.Taken ? String(c.Stored) : fallback);
  }
  // About: the library's box, closed by Escape.
  QString about;
  QXAnswerNextModal([&](QWidget* AModal) {
    about = AModal->objectName();
    QTest::keyClick(AModal, Qt::Key_Escape);
  });
  FWindow->Action("actHelpAbout")->trigger();
  EXPECT_EQ(about, QStringLiteral("frmQXGUIxFormsAbout"));
  EXPECT_TRUE(QXWaitFor([] { return QApplication::activeModalWidget() == nullptr; }));
  EXPECT_EQ(FErrors, std::vector<String>());
}

TEST_F(ExplorerWindow, AFailingCommandLeavesNoWaitAndAnotherDefinitionFileIsOpened) {
  // A definition that cannot connect: the file is not there and may not be made.
  AddDefinition(u"Broken", u"SQLite", {u"Database=" + File("missing/none.db"), u"OpenMode=ReadOnly"});
  ShowWindow();
  Select(Item({u"Broken"}));
  FWindow->Action("actFileOpenObject")->trigger();
  EXPECT_EQ(FErrors.size(), 1u);
  EXPECT_EQ(FWindow->GetWaitCount(), 0);
  EXPECT_EQ(QXScreen::GetCursor(), crDefault);
  EXPECT_EQ(FWindow->GetPanelText(0), u"");
  EXPECT_TRUE(Node({u"Broken"})->GetStatus().Contains(S::nsInactive));
  EXPECT_EQ(PropsCaption(), u"Broken");
  FErrors.clear();

  // Open Connection Definitions File: the tree shows the other file's definitions.
  WriteFile("other.ini", "[Elsewhere]\nDriverID=SQLite\nDatabase=" + Utf8Encode(File("x.db")) + "\n");
  {
    TQXScriptedPrompts prompts;
    prompts.AnswerOpen(true, File("other.ini"));
    FWindow->Action("actFileOpenConnDefFile")->trigger();
  }
  EXPECT_EQ(FManager->GetConnectionDefFileName(), File("other.ini"));
  EXPECT_EQ(Captions(RootItem()), std::vector<String>{u"Elsewhere"});
  EXPECT_TRUE(FWindow->windowTitle().endsWith(QXToQString(u" - " + File("other.ini"))));
  EXPECT_EQ(FErrors, std::vector<String>());
}
