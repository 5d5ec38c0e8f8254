// The query builder over a SQLite file, used as a user does: tables dropped from the list onto
// the diagram, columns linked and ticked, the actions by their keys, the file dialogs answered by
// the scripted prompts.
#include "uQXGUIxFormsfQBldr.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QTemporaryDir>
#include <fstream>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include "QXGuiTest_fixture.h"
#include "RtlFiles.h"
#include "RtlString.h"
#include "uQXGUIxFormsMemo.h"
#include "uQXGUIxFormsQBldr_fixture.h"
#include "uQXGUIxFormsfDesignTimeOptions.h"
#include "uQXStanError.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

// Gives each test a fresh SQLite database with four tables, an open connection named qbldr_test
// and a settings folder of its own. Start builds the form from a dialog's properties; DropTable,
// Tick, TwoLinkedTables and Key then drive it, and Memo reads back the generated SQL.
class FormsQBldr : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The static handle is not closed here, so the engine stays loaded, with its symbols globally
    // visible, for the tests that follow.
    static void* engine = dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_GLOBAL);
    ASSERT_NE(engine, nullptr);
  }
  void SetUp() override {
    ASSERT_TRUE(FTmp.isValid());
    FDir = IncludeTrailingPathDelimiter(QXFromQString(FTmp.path()));
    // The Setup dialog writes the user's settings: into the test's folder.
    const char* old = getenv("XDG_CONFIG_HOME");
    FHadConfig = old != nullptr;
    if (old) FOldConfig = old;
    setenv("XDG_CONFIG_HOME", StringToUtf8(FDir).c_str(), 1);
    FConn = std::make_unique<TQXConnection>();
    FConn->SetConnectionName(u"qbldr_test");
    FConn->SetDriverName(u"SQLite");
    FConn->GetParams()->SetValues(u"Database", FDir + u"db.sqlite");
    FConn->SetLoginPrompt(false);
    FConn->Open();
    // The rows fix the counts expected later: three employees who each match a department, two
    // departments, one row in OTHER and one in the odd table. A doubled quote inside a quoted name
    // stands for one, so the last table is named odd "t"; DROP TABLE OTHER; -- and has the columns
    // a"b and c d;. The ampersand and the umlaut in a department name exercise the encodings of
    // the saved file.
    for (const char16_t* sql :
         {u"CREATE TABLE EMPLOYEE(EMP_NO INTEGER PRIMARY KEY, NAME VARCHAR(30), DEPT_NO INTEGER)",
          u"CREATE TABLE DEPARTMENT(DEPT_NO INTEGER PRIMARY KEY, DEPARTMENT VARCHAR(30))",
          u"CREATE TABLE OTHER(ID INTEGER)", u"INSERT INTO OTHER VALUES (7)",
          u"INSERT INTO DEPARTMENT VALUES (1, 'Sales'), (2, 'Forschung & Entwicklung \u00e4')",
          u"INSERT INTO EMPLOYEE VALUES (10, 'Ann', 1), (11, 'Bo', 2), (12, 'Cy', 2)",
          u"CREATE TABLE \"odd \"\"t\"\"; DROP TABLE OTHER; --\"(\"a\"\"b\" INTEGER, \"c d;\" VARCHAR(5))",
          u"INSERT INTO \"odd \"\"t\"\"; DROP TABLE OTHER; --\" VALUES (1, 'x')"})
      FConn->ExecSQL(sql);
  }
  void TearDown() override {
    // The form goes before the connection its result query uses, and both go before the client
    // layer is finalized. The options are loaded again at the end, once XDG_CONFIG_HOME is back,
    // so they are not read from the test's folder.
    FForm.reset();
    FConn.reset();
    QXCompClientFinalize();
    if (FHadConfig)
      setenv("XDG_CONFIG_HOME", FOldConfig.c_str(), 1);
    else
      unsetenv("XDG_CONFIG_HOME");
    QXGUIxDesignTimeOptionsLoad();
  }

  // The form as Execute makes it, shown without its own event loop.
  TfrmQXGUIxFormsQBldr& Start(TQXGUIxFormsQBldrDialog& ADialog) {
    FForm = std::make_unique<TfrmQXGUIxFormsQBldr>();
    FForm->StartBldrFrm(&ADialog);
    FForm->resize(900, 640);
    FForm->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(FForm.get()));
    return *FForm;
  }
  // Drops the listed table at APoint on the canvas and returns its window, or null when the list
  // has no such name. The new window is taken to be the last of Tables(), so that order must hold.
  TQXGUIxFormsQBldrTable* DropTable(const String& AName, QPoint APoint) {
    TQXGUIxFormsQBldrTableList* list = FForm->GetTableList();
    QList<QListWidgetItem*> items = list->findItems(QXToQString(AName), Qt::MatchExactly);
    if (items.isEmpty()) return nullptr;
    list->setCurrentItem(items.first());
    QBldrDrop(list, FForm->GetArea()->GetCanvas(), APoint);
    return FForm->GetArea()->Tables().back();
  }
  // Row 0 is the "*" entry and the columns follow from row 1 in table order: in DEPARTMENT,
  // DEPT_NO is row 1 and DEPARTMENT row 2.
  static void Tick(TQXGUIxFormsQBldrTable* ATable, int ARow) {
    ATable->GetFields()->item(ARow)->setCheckState(Qt::Checked);
  }
  // The two linked tables of the screenshots: EMPLOYEE E and DEPARTMENT D, linked by DEPT_NO,
  // with D's "*" unticked and D.DEPARTMENT ticked.
  void TwoLinkedTables() {
    TQXGUIxFormsQBldrTable* e = DropTable(u"EMPLOYEE", {20, 20});
    TQXGUIxFormsQBldrTable* d = DropTable(u"DEPARTMENT", {300, 60});
    ASSERT_TRUE(e && d);
    // Row 3 of EMPLOYEE and row 1 of DEPARTMENT are the two DEPT_NO columns. A dropped table
    // starts with its "*" ticked, which is why D's is cleared before its one column is ticked.
    QBldrDragField(e, 3, d, 1);
    d->GetFields()->item(0)->setCheckState(Qt::Unchecked);
    Tick(d, 2);
  }
  void Key(int AKey, Qt::KeyboardModifiers AModifiers = Qt::NoModifier) {
    QTest::keyClick(FForm.get(), Qt::Key(AKey), AModifiers);
  }
  String Memo() const { return FForm->GetMemo()->GetLines(); }

  // Members are destroyed in reverse order, so the folder is removed last, after the form and the
  // connection whose database file lies in it.
  QTemporaryDir FTmp;
  String FDir;
  bool FHadConfig = false;
  std::string FOldConfig;
  std::unique_ptr<TQXConnection> FConn;
  std::unique_ptr<TfrmQXGUIxFormsQBldr> FForm;
};

// Reads in binary, so byte order marks and line ends arrive unchanged; a file that cannot be
// opened gives an empty string.
std::string FileText(const String& AFileName) {
  std::ifstream in(StringToUtf8(AFileName), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST_F(FormsQBldr, GeneratesRunsAndSavesTheRowsOfTwoLinkedTables) {
  TQXGUIxFormsQBldrDialog dialog;
  dialog.SetConnection(FConn.get());
  dialog.InfoCaption1 = u"orders";
  TfrmQXGUIxFormsQBldr& form = Start(dialog);
  EXPECT_EQ(form.GetCaption(), u"Quonix Query Builder [orders]");
  EXPECT_EQ(form.GetTableList()->count(), 4);
  EXPECT_EQ(form.GetSQLDialect(), TQXGUIxFormsQBldrSQLJoinDialect::sdAnsiSQL);
  TwoLinkedTables();
  EXPECT_TRUE(form.GetSQLModelChanged());

  // Ctrl+F9 generates the SQL and shows page 1; F9 below runs it and shows page 2. Generating also
  // clears the changed flag that building the diagram had set.
  Key(Qt::Key_F9, Qt::ControlModifier);
  EXPECT_EQ(Memo(), u"SELECT E.*, D.DEPARTMENT\nFROM EMPLOYEE E INNER JOIN DEPARTMENT D ON E.DEPT_NO=D.DEPT_NO");
  EXPECT_EQ(form.GetPages()->currentIndex(), 1);
  EXPECT_FALSE(form.GetSQLModelChanged());
  QXScreenshot(&form, "qbldr_sql");

  Key(Qt::Key_F9);
  EXPECT_EQ(form.GetPages()->currentIndex(), 2);
  auto* results = form.findChild<QTableView*>("grdResults");
  ASSERT_NE(results, nullptr);
  // Each of the three employees finds one department; E.* gives three columns and D.DEPARTMENT the
  // fourth.
  EXPECT_EQ(results->model()->rowCount(), 3);
  EXPECT_EQ(results->model()->columnCount(), 4);
  QXScreenshot(&form, "qbldr_results");

  // Save Data: the filter chosen is the encoding; the log goes beside the file.
  struct Case {
    int FFilter;
    std::string FStart;  // the first bytes of the file
  } cases[] = {{2, "\xEF\xBB\xBF"}, {3, "\xFF\xFE"}};
  for (const Case& c : cases) {
    const String file = FDir + u"rows" + IntToStr(c.FFilter) + u".txt";
    TQXScriptedPrompts prompts;
    prompts.AnswerSave(true, file, c.FFilter);
    form.actRunSaveResult->trigger();
    const std::string text = FileText(file);
    // The size check has to be fatal: substr(3) throws on a shorter text, and text.size() - 2
    // would wrap round below two.
    ASSERT_GE(text.size(), c.FStart.size()) << c.FFilter;
    EXPECT_EQ(text.substr(0, c.FStart.size()), c.FStart) << c.FFilter;
    // Filter 2 is decoded as UTF-8 after its 3-byte mark. Filter 3 is read as 16-bit units after a
    // 2-byte mark, so 10 bytes would give (10 - 2) / 2 = 4 units; the cast relies on a
    // little-endian host.
    const String decoded = c.FFilter == 2 ? Utf8ToString(text.substr(3))
                                          : String(reinterpret_cast<const char16_t*>(text.data() + 2),
                                                   (text.size() - 2) / 2);
    EXPECT_NE(decoded.find(u"Forschung & Entwicklung \u00e4"), String::npos) << c.FFilter;
  }
}

TEST_F(FormsQBldr, AHostileTableIsReadByTheGeneratedSQLAsOneSelect) {
  TQXGUIxFormsQBldrDialog dialog;
  dialog.SetConnection(FConn.get());
  dialog.UseTableAliases = false;  // the table's own name stands in every reference
  TfrmQXGUIxFormsQBldr& form = Start(dialog);
  String listed;
  // The entry is found by a fragment and its text passed on as listed, so the test does not depend
  // on how the list writes such a name.
  for (int i = 0; i < form.GetTableList()->count(); ++i)
    if (form.GetTableList()->item(i)->text().contains("odd")) listed = QXFromQString(form.GetTableList()->item(i)->text());
  ASSERT_FALSE(listed.empty());
  TQXGUIxFormsQBldrTable* t = DropTable(listed, {20, 20});
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->GetFields()->count(), 3);
  Tick(t, 1);
  Tick(t, 2);
  Key(Qt::Key_F9);
  ASSERT_EQ(form.GetPages()->currentIndex(), 2) << StringToUtf8(Memo());
  EXPECT_EQ(form.GetResultQuery()->GetRecordCount(), 1) << StringToUtf8(Memo());
  // Four fields: the "*" still ticked from the drop brings both columns, and the two ticks bring
  // them again.
  EXPECT_EQ(form.GetResultQuery()->GetFieldCount(), 4) << StringToUtf8(Memo());
  // Nothing else ran: the other table is there with its row.
  EXPECT_EQ(VarToStr(FConn->ExecSQLScalar(u"SELECT COUNT(*) FROM OTHER")), u"1");
  // sqlite_master holds just the four tables, since SQLite makes no separate index for an INTEGER
  // PRIMARY KEY.
  EXPECT_EQ(VarToStr(FConn->ExecSQLScalar(u"SELECT COUNT(*) FROM sqlite_master")), u"4");
}

TEST_F(FormsQBldr, ButtonsAndWhatOkReturns) {
  TQXGUIxFormsQBldrDialog dialog;
  dialog.SetConnection(FConn.get());
  dialog.ShowButtons.Exclude(TQXGUIxFormsQBldrButton::bbRunQuery);
  dialog.GetSQL()->SetText(u"select 1 /* the user's own */");
  // OK with an empty grid gives the statement handed in.
  QXAnswerNextModal([](QWidget* AModal) {
    auto* form = dynamic_cast<TfrmQXGUIxFormsQBldr*>(AModal);
    ASSERT_NE(form, nullptr);
    EXPECT_FALSE(form->actRunResults->isVisible());
    EXPECT_TRUE(form->actRunGenerate->isVisible());
    EXPECT_TRUE(form->actFileLoad->isVisible());
    form->GetOkButton()->click();
  });
  // Execute blocks in its modal loop, so the answer has to be set up before the call.
  ASSERT_TRUE(dialog.Execute());
  // The text comes back with a line end after its last line, though it was set without one.
  EXPECT_EQ(dialog.GetSQL()->GetText(), u"select 1 /* the user's own */\r\n");

  // After a change OK generates again; Cancel leaves SQL alone.
  QXAnswerNextModal([](QWidget* AModal) {
    auto* form = dynamic_cast<TfrmQXGUIxFormsQBldr*>(AModal);
    form->GetTableList()->setCurrentItem(form->GetTableList()->findItems("DEPARTMENT", Qt::MatchExactly).first());
    QBldrDrop(form->GetTableList(), form->GetArea()->GetCanvas(), {30, 30});
    form->GetOkButton()->click();
  });
  ASSERT_TRUE(dialog.Execute());
  EXPECT_EQ(dialog.GetSQL()->GetText(), u"SELECT D.*\r\nFROM DEPARTMENT D\r\n");
  QXAnswerNextModal([](QWidget* AModal) {
    auto* form = dynamic_cast<TfrmQXGUIxFormsQBldr*>(AModal);
    form->GetTableList()->setCurrentItem(form->GetTableList()->findItems("EMPLOYEE", Qt::MatchExactly).first());
    QBldrDrop(form->GetTableList(), form->GetArea()->GetCanvas(), {30, 30});
    form->GetCancelButton()->click();
  });
  EXPECT_FALSE(dialog.Execute());
  EXPECT_EQ(dialog.GetSQL()->GetText(), u"SELECT D.*\r\nFROM DEPARTMENT D\r\n");
}

TEST_F(FormsQBldr, ConnectionByNameAndAConnectionThatWentAway) {
  TQXGUIxFormsQBldrDialog dialog;
  dialog.SetConnectionName(u"qbldr_test");
  TfrmQXGUIxFormsQBldr& form = Start(dialog);
  EXPECT_EQ(form.GetTableList()->count(), 4);
  TwoLinkedTables();
  Key(Qt::Key_F9);
  EXPECT_EQ(form.GetResultQuery()->GetRecordCount(), 3);
  FForm.reset();

  // Setting one clears the other; a destroyed connection leaves no reference behind.
  auto other = std::make_unique<TQXConnection>();
  dialog.SetConnection(other.get());
  EXPECT_EQ(dialog.GetConnectionName(), u"");
  dialog.SetConnectionName(u"qbldr_test");
  EXPECT_EQ(dialog.GetConnection(), nullptr);
  dialog.SetConnection(other.get());
  other.reset();
  EXPECT_EQ(dialog.GetConnection(), nullptr);
  // Nothing to connect to: a coded error, and no window.
  try {
    // By now both the connection and the name are empty: setting other cleared the name, and
    // destroying it cleared the pointer.
    dialog.Execute();
    ADD_FAILURE() << "the builder ran without a connection";
  } catch (const EQXException& e) {
    EXPECT_EQ(e.GetQXCode(), 512);
  }
}

TEST_F(FormsQBldr, AConnectionDestroyedUnderAnOpenBuilderIsNotUsed) {
  TQXGUIxFormsQBldrDialog dialog;
  dialog.SetConnection(FConn.get());
  TfrmQXGUIxFormsQBldr& form = Start(dialog);
  TwoLinkedTables();
  // Both the dialog and the form's result query must drop their pointers when the connection is
  // destroyed; one left behind would dangle when F9 runs the query below.
  FConn.reset();
  EXPECT_EQ(dialog.GetConnection(), nullptr);
  EXPECT_EQ(form.GetResultQuery()->GetConnection(), nullptr);
  auto* app = QXApplication::Instance();
  const auto previous = app->GetOnException();
  int code = 0;
  // The error raised by the key's action is reported to the application's handler rather than
  // thrown into the test, so its code is picked up here.
  app->SetOnException([&code](const Exception& AError) {
    if (auto* e = dynamic_cast<const EQXException*>(&AError)) code = e->GetQXCode();
  });
  Key(Qt::Key_F9);
  // The handler refers to the local code, so it must be taken out before this function returns.
  app->SetOnException(previous);
  // The result query asks the manager by the name it kept, which names no definition.
  EXPECT_EQ(code, 340);
  EXPECT_EQ(form.GetPages()->currentIndex(), 0);
}

TEST_F(FormsQBldr, SetupWithANewMaskReadsTheTableListAgain) {
  TQXGUIxFormsQBldrDialog dialog;
  dialog.SetConnection(FConn.get());
  TfrmQXGUIxFormsQBldr& form = Start(dialog);
  ASSERT_EQ(form.GetTableList()->count(), 4);
  QXAnswerNextModal([](QWidget* AModal) {
    auto* mask = AModal->findChild<QLineEdit*>("edtMask");
    ASSERT_NE(mask, nullptr);
    // The field may already hold a mask; clearing it makes DEP% the whole filter. Of the four
    // tables DEPARTMENT alone begins with DEP, and % matches whatever follows.
    mask->clear();
    QTest::keyClicks(mask, "DEP%");
    dynamic_cast<TfrmQXGUIxFormsOptsBase*>(AModal)->GetOkButton()->click();
  });
  form.actViewSetup->trigger();
  ASSERT_EQ(form.GetTableList()->count(), 1);
  EXPECT_EQ(form.GetTableList()->item(0)->text(), "DEPARTMENT");
}

TEST_F(FormsQBldr, AQueryFileComesBackAndARefusedOneChangesNothing) {
  TQXGUIxFormsQBldrDialog dialog;
  dialog.SetConnection(FConn.get());
  TfrmQXGUIxFormsQBldr& form = Start(dialog);
  TwoLinkedTables();
  // A window far down the scrolled area, another minimized, the table list hidden.
  TQXGUIxFormsQBldrTable* far = DropTable(u"OTHER", {40, 1100});
  form.GetArea()->verticalScrollBar()->setValue(900);
  far->GetMinimizeButton()->click();
  form.actViewTables->trigger();
  // Taken after the scrolling, minimizing and hiding, this snapshot is the reference for the
  // reload and for the refused files that follow.
  const TQXQBldrModel before = form.Snapshot();
  const String file = FDir + u"query.qb";
  {
    TQXScriptedPrompts prompts;
    prompts.AnswerSave(true, file);
    Key(Qt::Key_S, Qt::ControlModifier);
  }
  ASSERT_TRUE(FileExists(file));

  auto expectModel = [&form](const TQXQBldrModel& AModel) {
    const TQXQBldrModel now = form.Snapshot();
    // The sizes are asserted first because the loops index both models with the same i. A fatal
    // failure leaves the lambda, not the test. Links are compared by count alone.
    ASSERT_EQ(now.FTables.size(), AModel.FTables.size());
    for (size_t i = 0; i < now.FTables.size(); ++i) {
      EXPECT_EQ(now.FTables[i].FTableName, AModel.FTables[i].FTableName);
      EXPECT_EQ(now.FTables[i].FTableAlias, AModel.FTables[i].FTableAlias);
      EXPECT_EQ(std::make_pair(now.FTables[i].FLeft, now.FTables[i].FTop),
                std::make_pair(AModel.FTables[i].FLeft, AModel.FTables[i].FTop));
      EXPECT_EQ(now.FTables[i].FMinimized, AModel.FTables[i].FMinimized);
      EXPECT_EQ(now.FTables[i].FChecked, AModel.FTables[i].FChecked);
    }
    ASSERT_EQ(now.FLinks.size(), AModel.FLinks.size());
    ASSERT_EQ(now.FColumns.size(), AModel.FColumns.size());
    for (size_t i = 0; i < now.FColumns.size(); ++i) EXPECT_EQ(now.FColumns[i].FCells, AModel.FColumns[i].FCells);
  };

  // Emptying the builder first means that the tables and columns found after Ctrl+O came from the
  // file.
  Key(Qt::Key_N, Qt::ControlModifier);
  EXPECT_TRUE(form.GetArea()->Tables().empty());
  EXPECT_TRUE(form.GetGrid()->IsEmpty());
  {
    TQXScriptedPrompts prompts;
    prompts.AnswerOpen(true, file);
    Key(Qt::Key_O, Qt::ControlModifier);
  }
  expectModel(before);
  EXPECT_FALSE(form.actViewTables->isChecked());
  EXPECT_TRUE(form.GetTableList()->parentWidget()->isHidden());

  // A file naming a table the database no longer has, and one with a value the builder cannot
  // take: each refused with its message, the diagram as it was.
  std::string text = FileText(file);
  // The first two texts are copies of the good file with one change each. Replacing 5 characters
  // of "OTHER," keeps the comma, giving "GONE,". Were a pattern absent, find would return npos and
  // replace would throw, so the test would stop rather than load an undamaged file.
  struct Case {
    std::string FText;
    const char16_t* FMessage;
  } cases[] = {
      {std::string(text).replace(text.find("OTHER,"), 5, "GONE"), u"Table [GONE] does not exists in database"},
      {std::string(text).replace(text.find(",Show,"), 6, ",Shown,"), u"the show text [Shown] is unknown"},
      {"[Main]\r\nVersion=3\r\n", u"is not Quonix QB's query file."},
  };
  auto* app = QXApplication::Instance();
  const auto previous = app->GetOnException();
  for (const Case& c : cases) {
    const String bad = FDir + u"bad.qb";
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // Ctrl+O reads it.
    std::ofstream(StringToUtf8(bad), std::ios::binary) << c.FText;
    String message;
    app->SetOnException([&message](const Exception& AError) { message = AError.GetMessage(); });
    TQXScriptedPrompts prompts;
    prompts.AnswerOpen(true, bad);
    Key(Qt::Key_O, Qt::ControlModifier);
    app->SetOnException(previous);
    EXPECT_NE(message.find(c.FMessage), String::npos) << StringToUtf8(message);
    expectModel(before);
  }
  // A folder chosen in the file's place.
  String message;
  app->SetOnException([&message](const Exception& AError) { message = AError.GetMessage(); });
  {
    TQXScriptedPrompts prompts;
    prompts.AnswerOpen(true, FDir);
    Key(Qt::Key_O, Qt::ControlModifier);
  }
  app->SetOnException(previous);
  EXPECT_NE(message.find(u"It is a folder"), String::npos) << StringToUtf8(message);
  expectModel(before);

  // A window size of nothing is taken as the least the form is used at.
  TQXQBldrLayout tiny;
  tiny.FWidth = tiny.FHeight = 0;
  form.SetLayout(tiny);
  EXPECT_GE(form.width(), 320);
  EXPECT_GE(form.height(), 240);
}
