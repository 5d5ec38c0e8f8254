// The SQL script window offscreen over a SQLite file: scripts typed into the editor and run by
// the window's tool bar and keys as a user would, the log, the files and the close query, the
// connection closed and opened again, and the script's questions through the scripted prompts.
#include "fSQL.h"

#include <gtest/gtest.h>
#include <dlfcn.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QAction>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "QXActions.h"
#include "QXApplication.h"
#include "QXGuiTest_fixture.h"
#include "RtlExcept.h"
#include "RtlString.h"
#include "fOptions.h"
#include "uQXCompClient.h"
#include "uQXCompScript.h"
#include "uQXGUIxFormsMemo.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

// The docking panel and the main window as the script window sees them: the caption and the
// status texts are kept, and the three script actions run the active panel's commands.
class TFakeHost : public IQXSQLHost {
 public:
  TFakeHost() {
    FRun = FActions.Add(u"&Run Script", VK_F9, [this](QAction*) { FFrame->Run(); },
                        [this](QAction* A) { A->setEnabled(FFrame && FFrame->CanRun()); });
    FStep = FActions.Add(u"Run &Command", VK_F7, [this](QAction*) { FFrame->Step(); },
                         [this](QAction* A) { A->setEnabled(FFrame && FFrame->CanStep()); });
    FSkip = FActions.Add(u"S&kip Command", scShift + VK_F7, [this](QAction*) { FFrame->Skip(); },
                         [this](QAction* A) { A->setEnabled(FFrame && FFrame->CanSkip()); });
    for (QAction* action : {FRun, FStep, FSkip}) action->setShortcutContext(Qt::WindowShortcut);
  }
  void SetCaption(const String& ACaption) override { FCaption = ACaption; }
  void ClosePanel() override { ++FClosed; }
  void ShowStatus(const String& AText) override { FStatus.push_back(AText); }
  std::vector<QAction*> GetScriptActions() override { return {FRun, FStep, FSkip}; }

  static constexpr int VK_F7 = 0x76, VK_F9 = 0x78;
  QXActionList FActions;
  QAction *FRun, *FStep, *FSkip;
  TfrmSQL* FFrame = nullptr;
  String FCaption;
  std::vector<String> FStatus;
  int FClosed = 0;
};

std::string ReadFile(const QString& AName) {
  std::ifstream in(AName.toStdString(), std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

void WriteFile(const QString& AName, const std::string& AContent) {
  std::ofstream(AName.toStdString(), std::ios::binary) << AContent;
}

class SQLWindow : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The engine the driver loads stays for the whole program.
    static void* engine = dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_GLOBAL);
    ASSERT_NE(engine, nullptr);
  }
  void SetUp() override {
    ASSERT_TRUE(FDir.isValid());
    FDocs = FDir.filePath(QStringLiteral("docs"));
    ASSERT_TRUE(std::filesystem::create_directory(FDocs.toStdString()));
    const char* docs = getenv("XDG_DOCUMENTS_DIR");
    FOldDocs = docs ? std::optional<std::string>(docs) : std::nullopt;
    setenv("XDG_DOCUMENTS_DIR", FDocs.toStdString().c_str(), 1);
    FOldCwd = std::filesystem::current_path();
    std::filesystem::current_path(FDir.path().toStdString());
    FConfirmations = QXExplorerManager().GetOptions().FConfirmations;
    FBreakOnError = QXExplorerManager().GetOptions().FSQLBreakOnError;
    FManager.Open();
    FManager.GetConnectionDefs()->Clear();
    FManager.SetConnectionDefFileName(Path("defs.ini"));
    FConnection = Connect(u"Local");
    FFrame = std::make_unique<TfrmSQL>(FHost);
    FHost.FFrame = FFrame.get();
    FFrame->resize(640, 420);
    FFrame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FFrame.get()));
    QXApplication::Instance()->SetOnException([this](const Exception& E) { FErrors.push_back(E.GetMessage()); });
  }
  void TearDown() override {
    QXApplication::Instance()->SetOnException(nullptr);
    if (FFrame) FFrame->GetEditor()->SetModified(false);
    FHost.FFrame = nullptr;
    FFrame.reset();
    FConnections.clear();
    FManager.GetConnectionDefs()->Clear();
    FManager.SetConnectionDefFileName(String());
    QXExplorerManager().GetOptions().FConfirmations = FConfirmations;
    QXExplorerManager().GetOptions().FSQLBreakOnError = FBreakOnError;
    std::filesystem::current_path(FOldCwd);
    if (FOldDocs)
      setenv("XDG_DOCUMENTS_DIR", FOldDocs->c_str(), 1);
    else
      unsetenv("XDG_DOCUMENTS_DIR");
  }
  static void TearDownTestSuite() { QXCompClientFinalize(); }

  String Path(const char* AName) const { return QXFromQString(FDir.filePath(QString::fromUtf8(AName))); }
  TQXConnection* Connect(const String& AName) {
    auto connection = std::make_unique<TQXConnection>();
    connection->SetConnectionName(AName);
    connection->SetConnectionString(u"DriverID=SQLite;Database=" + Path("db.sqlite"));
    connection->SetLoginPrompt(false);
    connection->Open();
    FConnections.push_back(std::move(connection));
    return FConnections.back().get();
  }
  TQXGUIxFormsMemo* Editor() const { return FFrame->GetEditor(); }
  QTreeWidget* Log() const { return FFrame->GetLog(); }
  // Types the text into the editor key by key (a line end is Return, a tab is Tab).
  void Type(const QString& AText) {
    Editor()->setFocus();
    for (QChar c : AText) {
      if (c == u'\n')
        QTest::keyClick(Editor(), Qt::Key_Return);
      else if (c == u'\t')
        QTest::keyClick(Editor(), Qt::Key_Tab);
      else
        QTest::keyClicks(Editor(), QString(c));
    }
  }
  void NewScript(const QString& AText) {
    FFrame->NewFile(FConnection, u"Unnamed1.sql");
    Type(AText);
    // Auto-indentation is not what the user typed.
    ASSERT_EQ(QXToQString(Editor()->GetLines()), AText);
  }
  QToolButton* Button(QAction* AAction) const {
    return qobject_cast<QToolButton*>(FFrame->findChild<QToolBar*>(QStringLiteral("ScriptToolbat"))->widgetForAction(AAction));
  }
  // A click on the tool button of the action, once the action list has updated it.
  void Click(QAction* AAction) {
    FHost.FActions.UpdateActions();
    ASSERT_TRUE(AAction->isEnabled()) << AAction->text().toStdString();
    QTest::mouseClick(Button(AAction), Qt::LeftButton);
    // A run of the whole script shows the progress dialog, which hides itself shortly after.
    ASSERT_TRUE(QXWaitFor([this] { return FFrame->isEnabled(); }));
  }
  QStringList LogLines() const {
    QStringList lines;
    for (int i = 0; i < Log()->topLevelItemCount(); ++i) lines << Log()->topLevelItem(i)->text(0);
    return lines;
  }
  // A click on the row (a double click with ADouble), scrolled into view first.
  void ClickRow(int ARow, bool ADouble = false) {
    Log()->scrollToItem(Log()->topLevelItem(ARow));
    const QPoint at = Log()->visualItemRect(Log()->topLevelItem(ARow)).center();
    QTest::mouseClick(Log()->viewport(), Qt::LeftButton, {}, at);
    if (ADouble) QTest::mouseDClick(Log()->viewport(), Qt::LeftButton, {}, at);
  }
  int LineOf(int ARow) const { return Log()->topLevelItem(ARow)->data(1, Qt::DisplayRole).toInt(); }
  int RowOf(const QString& AStart) const {
    for (int i = 0; i < Log()->topLevelItemCount(); ++i)
      if (Log()->topLevelItem(i)->text(0).startsWith(AStart)) return i;
    return -1;
  }
  String Values(const String& ATable) {
    return VarToStr(FConnection->ExecSQLScalar(u"select group_concat(v, ',') from (select v from " + ATable +
                                               u" order by rowid)"));
  }
  bool TableExists(const String& ATable) {
    return VarToStr(FConnection->ExecSQLScalar(u"select count(*) from sqlite_master where name = '" + ATable + u"'")) ==
           u"1";
  }

  QTemporaryDir FDir;
  QString FDocs;
  std::optional<std::string> FOldDocs;
  std::filesystem::path FOldCwd;
  bool FConfirmations = true, FBreakOnError = false;
  TQXManager FManager;
  std::vector<std::unique_ptr<TQXConnection>> FConnections;
  TQXConnection* FConnection = nullptr;
  TFakeHost FHost;
  std::unique_ptr<TfrmSQL> FFrame;
  std::vector<String> FErrors;
};

const QString CScript = QStringLiteral(
    "create table t (v integer);\n"
    "insert into t values (1);\n"
    "insert into nosuch values (2);\n"
    "insert into t values (3);");

// Run starts at the first command wherever the caret is; a failing statement gives "Done with
// errors." and, with "SQLBreakOnError", the run stops there.
TEST_F(SQLWindow, RunStartsAtTheTopAndAFailureStopsTheRunOnlyWithBreakOnError) {
  struct {
    bool FBreak;
    const char16_t* FRows;
  } cases[] = {{false, u"1,3"}, {true, u"1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.FBreak);
    FConnection->ExecSQL(u"drop table if exists t");
    QXExplorerManager().GetOptions().FSQLBreakOnError = c.FBreak;
    QXExplorerManager().OptionsChanged();
    NewScript(CScript);
    // The caret in the middle of the text, put there by the keys.
    QTest::keyClick(Editor(), Qt::Key_Up);
    QTest::keyClick(Editor(), Qt::Key_Up);
    QTest::keyClick(Editor(), Qt::Key_End);
    ASSERT_EQ(Editor()->GetCaretPos().y(), 1);
    Click(FHost.FRun);
    EXPECT_EQ(FHost.FStatus.back(), u"Done with errors.");
    EXPECT_EQ(Values(u"t"), c.FRows);
    const int error = RowOf(QStringLiteral("ERROR: "));
    ASSERT_GE(error, 0) << LogLines().join(u'|').toStdString();
    EXPECT_EQ(LineOf(error), 2) << "the error carries the line of its command";
  }
  QXScreenshot(FFrame.get(), QStringLiteral("explorer_sqlwindow"));
}

TEST_F(SQLWindow, AScriptThatFailsValidationRunsNothing) {
  NewScript(QStringLiteral("create table never (v integer);\nset echo sideways;\ninsert into never values (1);"));
  Click(FHost.FRun);
  EXPECT_EQ(FHost.FStatus.back(), u"Failed.");
  EXPECT_FALSE(TableExists(u"never"));
}

// Step runs the next command, Skip passes one by; the status after each execution shows the
// separator and the script's position, and a failing command keeps the caret.
TEST_F(SQLWindow, StepAndSkipFollowTheCaret) {
  NewScript(CScript);
  QTest::keyClick(Editor(), Qt::Key_Home, Qt::ControlModifier);
  FHost.FStatus.clear();
  FHost.FActions.UpdateActions();
  QTest::keyClick(Editor(), Qt::Key_F7);  // create
  EXPECT_EQ(FHost.FStatus, (std::vector<String>{u"Delim: [;] Pos: 0, 1", u"Done."}));
  EXPECT_EQ(Editor()->GetCaretPos(), QPoint(0, 1));
  EXPECT_TRUE(TableExists(u"t"));
  FHost.FStatus.clear();
  FHost.FActions.UpdateActions();
  QTest::keyClick(Editor(), Qt::Key_F7, Qt::ShiftModifier);  // skip the first insert
  EXPECT_EQ(FHost.FStatus, (std::vector<String>{u"Delim: [;] Pos: 0, 2"}));
  EXPECT_EQ(Editor()->GetCaretPos(), QPoint(0, 2));
  // The failing insert, twice: the caret stays before it, the error is logged and shown.
  for (int i = 1; i <= 2; ++i) {
    Click(FHost.FStep);
    EXPECT_EQ(FHost.FStatus.back(), u"Done with errors.");
    EXPECT_EQ(Editor()->GetCaretPos(), QPoint(0, 2));
    ASSERT_EQ(FErrors.size(), static_cast<size_t>(i));
    EXPECT_NE(FErrors.back().find(u"nosuch"), String::npos);
  }
  Click(FHost.FSkip);
  EXPECT_EQ(Editor()->GetCaretPos(), QPoint(0, 3));
  FHost.FStatus.clear();
  Click(FHost.FStep);
  EXPECT_EQ(FHost.FStatus, (std::vector<String>{u"Delim: [;] Pos: EOF", u"Done."}));
  EXPECT_EQ(Values(u"t"), u"3");
  // At the end nothing is left to step or skip; the whole script still runs from the top.
  FHost.FActions.UpdateActions();
  EXPECT_FALSE(FHost.FStep->isEnabled());
  EXPECT_FALSE(FHost.FSkip->isEnabled());
  EXPECT_TRUE(FHost.FRun->isEnabled());
}

// Connection information first (no password), then every line with its command's line; the log
// follows the output only while its end is focused; a double click leads back to the line.
TEST_F(SQLWindow, TheLogLeadsBackToTheEditor) {
  NewScript(CScript);
  const QStringList start = LogLines();
  ASSERT_GE(start.size(), 3);
  EXPECT_EQ(start.first(), QStringLiteral("Connection info:"));
  EXPECT_EQ(start.last(), QString());
  EXPECT_TRUE(start[1].contains(QStringLiteral(" = "))) << start[1].toStdString();
  for (int i = 0; i < start.size(); ++i) EXPECT_EQ(LineOf(i), -1);
  Click(FHost.FRun);
  ASSERT_TRUE(QXWaitFor([&] { return Log()->currentItem() == Log()->topLevelItem(Log()->topLevelItemCount() - 1); }));
  const int error = RowOf(QStringLiteral("ERROR: "));
  ASSERT_GT(error, start.size());
  EXPECT_EQ(LineOf(error), 2);
  // The user reads an earlier line: the next run's output comes without moving the focus.
  ClickRow(error);
  ASSERT_EQ(Log()->currentItem(), Log()->topLevelItem(error));
  const int before = Log()->topLevelItemCount();
  FConnection->ExecSQL(u"drop table t");
  Click(FHost.FRun);
  QTest::qWait(50);
  EXPECT_GT(Log()->topLevelItemCount(), before);
  EXPECT_EQ(Log()->currentItem(), Log()->topLevelItem(error));
  // A double click on the error moves the caret to its command's line.
  Editor()->SetCaretPos(QPoint(3, 0));
  ClickRow(error, true);
  EXPECT_EQ(Editor()->GetCaretPos(), QPoint(0, 2));
  // A line outside any command does not; nor does one past the end of a shortened text.
  Editor()->SetCaretPos(QPoint(3, 0));
  ClickRow(0, true);
  EXPECT_EQ(Editor()->GetCaretPos(), QPoint(3, 0));
  Editor()->SetLines(u"select 1;");
  ClickRow(error, true);
  EXPECT_EQ(Editor()->GetCaretPos(), QPoint(0, 0));
}

TEST_F(SQLWindow, TabsAreTypedIntoTheText) {
  NewScript(QStringLiteral("select\t1;"));
  EXPECT_TRUE(Editor()->hasFocus());
}

// A new script has no name of its own: the first save asks for one, later ones do not; the
// caption follows the modified flag.
TEST_F(SQLWindow, SavingANewScriptAsksForANameOnce) {
  FFrame->NewFile(FConnection, u"Unnamed1.sql");
  EXPECT_EQ(FHost.FCaption, u"Unnamed1.sql (*)");
  EXPECT_FALSE(FFrame->HasFileName());
  Type(QStringLiteral("select 1;"));
  const QString chosen = FDir.filePath(QStringLiteral("mine.sql"));
  {
    TQXScriptedPrompts prompts;
    prompts.AnswerSave(true, QXFromQString(chosen));
    FFrame->Save();
    EXPECT_EQ(prompts.GetAsked(), std::vector<String>{u"SaveFile: Save SQL Script: SQL Files (*.sql)|*.sql|All Files|*.*"});
  }
  EXPECT_EQ(ReadFile(chosen), "select 1;\n");
  EXPECT_EQ(FHost.FCaption, u"mine.sql");
  EXPECT_FALSE(FFrame->IsModified());
  Type(QStringLiteral("\nselect 2;"));
  EXPECT_EQ(FHost.FCaption, u"mine.sql (*)");
  {
    TQXScriptedPrompts prompts;  // no question expected
    FFrame->Save();
  }
  EXPECT_EQ(ReadFile(chosen), "select 1;\nselect 2;\n");
  EXPECT_EQ(FHost.FCaption, u"mine.sql");
  // Cancelling the dialog of Save As changes nothing.
  Type(QStringLiteral(" "));
  {
    TQXScriptedPrompts prompts;
    prompts.AnswerSave(false);
    FFrame->SaveAs(String());
  }
  EXPECT_TRUE(FFrame->IsModified());
  EXPECT_EQ(FFrame->GetFileName(), QXFromQString(chosen));
}

// A write that fails midway (the file size limit stands for a full disk) keeps the old file and
// the script modified.
TEST_F(SQLWindow, AFailedSaveKeepsTheOldFileAndTheScriptModified) {
  const QString file = FDir.filePath(QStringLiteral("big.sql"));
  WriteFile(file, "select 1;\n");
  FFrame->LoadFile(FConnection, QXFromQString(file));
  Editor()->SetLines(String(20000, u'x'));
  ASSERT_TRUE(FFrame->IsModified());
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  sighandler_t previous = signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  bool raised = false;
  try {
    FFrame->Save();
  } catch (const Exception&) {
    raised = true;
  }
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, previous);
  EXPECT_TRUE(raised);
  EXPECT_EQ(ReadFile(file), "select 1;\n");
  EXPECT_TRUE(FFrame->IsModified());
  EXPECT_EQ(FHost.FCaption, u"big.sql (*)");
}

// A script of non-ASCII text is read as UTF-8, its caret counts characters, it runs and is
// written back byte for byte; a file that cannot be read raises its error.
TEST_F(SQLWindow, ANonASCIIScriptRoundTrips) {
  const std::string bytes = "create table u (v text);\ninsert into u values ('Grüße 日本 😀');\n";
  const QString file = FDir.filePath(QStringLiteral("ünï.sql"));
  WriteFile(file, bytes);
  FFrame->LoadFile(FConnection, QXFromQString(file));
  EXPECT_EQ(FHost.FCaption, u"ünï.sql");
  EXPECT_FALSE(FFrame->IsModified());
  Editor()->setFocus();
  QTest::keyClick(Editor(), Qt::Key_Down);
  QTest::keyClick(Editor(), Qt::Key_End);
  EXPECT_EQ(Editor()->GetCaretPos(), QPoint(static_cast<int>(QStringLiteral("insert into u values ('Grüße 日本 😀');").size()), 1));
  Click(FHost.FRun);
  EXPECT_EQ(FHost.FStatus.back(), u"Done.");
  EXPECT_EQ(Values(u"u"), u"Grüße 日本 😀");
  QTest::keyClick(Editor(), Qt::Key_End, Qt::ControlModifier);
  Type(QStringLiteral(" "));
  FFrame->Save();
  EXPECT_EQ(ReadFile(file), "create table u (v text);\ninsert into u values ('Grüße 日本 😀'); \n");
  TfrmSQL other(FHost);
  EXPECT_THROW(other.LoadFile(FConnection, Path("missing.sql")), EFOpenError);
}

// The close query: Yes saves, No drops the changes, Cancel keeps the window; with confirmations
// off an unnamed script goes to a new file in the documents folder, replacing nothing.
TEST_F(SQLWindow, TheCloseQuery) {
  const QString named = FDir.filePath(QStringLiteral("named.sql"));
  struct {
    int FAnswer;
    bool FClosed;
    const char* FFile;
  } cases[] = {{mrYes, true, "select 9;\n"}, {mrNo, true, "select 1;\n"}, {mrCancel, false, "select 1;\n"}};
  QXExplorerManager().GetOptions().FConfirmations = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.FAnswer);
    WriteFile(named, "select 1;\n");
    FFrame->LoadFile(FConnection, QXFromQString(named));
    Editor()->SetLines(u"select 9;");
    FHost.FClosed = 0;
    TQXScriptedPrompts prompts;
    prompts.AnswerMessage(c.FAnswer);
    FFrame->Close();
    EXPECT_EQ(prompts.GetAsked(), std::vector<String>{u"MessageDlg: Confirm: SQL script is modified. Do you want to save it ?\n" +
                                                      QXFromQString(named)});
    EXPECT_EQ(FHost.FClosed, c.FClosed ? 1 : 0);
    EXPECT_EQ(ReadFile(named), c.FFile);
  }
  // Yes on a script without a name of its own asks for one; cancelling that keeps the window.
  FFrame->NewFile(FConnection, u"Unnamed1.sql");
  Type(QStringLiteral("select 4;"));
  const QString chosen = FDir.filePath(QStringLiteral("chosen.sql"));
  for (bool named : {false, true}) {
    FHost.FClosed = 0;
    TQXScriptedPrompts prompts;
    prompts.AnswerMessage(mrYes).AnswerSave(named, named ? QXFromQString(chosen) : String());
    FFrame->Close();
    EXPECT_EQ(FHost.FClosed, named ? 1 : 0);
  }
  EXPECT_EQ(ReadFile(chosen), "select 4;\n");
  // Confirmations off: a file of that name in the current folder and in the documents stays.
  QXExplorerManager().GetOptions().FConfirmations = false;
  WriteFile(FDir.filePath(QStringLiteral("Unnamed1.sql")), "cwd's own\n");
  WriteFile(FDocs + QStringLiteral("/Unnamed1.sql"), "docs' own\n");
  FFrame->NewFile(FConnection, u"Unnamed1.sql");
  Type(QStringLiteral("select 5;"));
  FHost.FClosed = 0;
  {
    TQXScriptedPrompts prompts;  // nothing is asked
    FFrame->Close();
  }
  EXPECT_EQ(FHost.FClosed, 1);
  EXPECT_EQ(ReadFile(FDir.filePath(QStringLiteral("Unnamed1.sql"))), "cwd's own\n");
  EXPECT_EQ(ReadFile(FDocs + QStringLiteral("/Unnamed1.sql")), "docs' own\n");
  const QString saved = FDocs + QStringLiteral("/Unnamed2.sql");
  EXPECT_EQ(ReadFile(saved), "select 5;\n");
  EXPECT_EQ(FHost.FStatus.back(), u"SQL script saved as " + QXFromQString(saved));
  EXPECT_EQ(LogLines().last(), QStringLiteral("SQL script saved as ") + saved);
}

// Closing the connection detaches the script; the same name opened again re-attaches it without
// new connection info, another name does not.
TEST_F(SQLWindow, ReattachingByConnectionName) {
  NewScript(QStringLiteral("insert into r values (1);"));
  QTest::keyClick(Editor(), Qt::Key_Home, Qt::ControlModifier);
  FConnection->ExecSQL(u"create table r (v integer)");
  const int lines = Log()->topLevelItemCount();
  EXPECT_EQ(FFrame->GetConnDefNameEdit()->text(), QStringLiteral("Local"));
  EXPECT_TRUE(FFrame->GetConnDefNameEdit()->isReadOnly());
  QXExplorerManager().ConnectionChange(FConnection, TQXConnectionAction::caClosing);
  FConnection->Close();
  FHost.FActions.UpdateActions();
  EXPECT_FALSE(FHost.FRun->isEnabled());
  EXPECT_FALSE(FHost.FStep->isEnabled());
  EXPECT_TRUE(FHost.FSkip->isEnabled());
  TQXConnection* other = Connect(u"Other");
  QXExplorerManager().ConnectionChange(other, TQXConnectionAction::caOpened);
  EXPECT_FALSE(FFrame->CanRun());
  // The node frees its connection and makes a new one of the same name.
  FConnections.erase(FConnections.begin());
  TQXConnection* again = Connect(u"Local");
  QXExplorerManager().ConnectionChange(again, TQXConnectionAction::caOpened);
  EXPECT_EQ(FFrame->GetScript()->GetConnection(), again);
  EXPECT_EQ(Log()->topLevelItemCount(), lines);
  Click(FHost.FRun);
  EXPECT_EQ(FHost.FStatus.back(), u"Done.");
  FConnection = again;
  EXPECT_EQ(Values(u"r"), u"1");
  // Closed again and freed: the script has no connection and runs nothing.
  QXExplorerManager().ConnectionChange(again, TQXConnectionAction::caClosing);
  EXPECT_EQ(FFrame->GetScript()->GetConnection(), nullptr);
}

// HELP prints the script language's help into the log; PAUSE and ACCEPT ask through the prompts,
// a hidden answer with the password echo and in no log line.
TEST_F(SQLWindow, HelpPauseAndAccept) {
  FFrame->NewFile(FConnection, u"Unnamed1.sql");
  const int before = Log()->topLevelItemCount();
  FFrame->ShowHelp();
  const int help = RowOf(QStringLiteral("(SPOol | OUTput)"));
  ASSERT_GT(help, before - 1) << "the spool command's help";
  EXPECT_EQ(LineOf(help), -1);
  Editor()->SetLines(
      u"variable pwd char(30)\naccept pwd char prompt 'Password?' hide\npause Tables next\n"
      u"variable nm char(30)\naccept nm char prompt 'Name?'\ncreate table a (p text, n text);\n"
      u"insert into a values (:pwd, :nm);");
  TQXScriptedPrompts prompts;
  prompts.AnswerInput(true, u"s3cret-word").AnswerShowMessage().AnswerInput(true, u"bob");
  Click(FHost.FRun);
  EXPECT_EQ(FHost.FStatus.back(), u"Done.");
  EXPECT_EQ(prompts.GetAsked(), (std::vector<String>{u"InputBox: Enter value: Password?",
                                                     u"ShowMessage: Tables next\nPress OK to continue script execution",
                                                     u"InputBox: Enter value: Name?"}));
  EXPECT_EQ(prompts.GetPasswordEcho(), (std::vector<bool>{true, false}));
  EXPECT_EQ(VarToStr(FConnection->ExecSQLScalar(u"select p || '/' || n from a")), u"s3cret-word/bob");
  for (const QString& line : LogLines()) EXPECT_FALSE(line.contains(QStringLiteral("s3cret"))) << line.toStdString();
}

}  // namespace
