// The query editor over a SQLite file, used as a user does: the SQL typed into the memo, the
// parameter fields typed into, the buttons clicked, OK and Cancel; and the texts of its Structure
// page, its value texts and its keeping of the edited query's option sets, without a window.
#include "uQXGUIxFormsfQEdit.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include "../../phys/uQXPhysTestDriver.h"
#include "QXGuiTest_fixture.h"
#include "RtlString.h"
#include "uQXGUIxFormsEditors_fixture.h"
#include "uQXGUIxFormsMemo.h"
#include "uQXGUIxFormsfQBldr.h"
#include "uQXGUIxFormsfUSEdit.h"
#include "uQXStanOption.h"
#include "uQXStanParam.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

// Looks a widget up by type and object name among the form's descendants. A wrong name is reported
// by EXPECT, since ASSERT cannot be used in a function that returns a value; the caller then gets
// null.
template <class T = QWidget>
T* Child(QWidget* AForm, const char* AName) {
  T* child = AForm->findChild<T*>(QLatin1String(AName));
  EXPECT_NE(child, nullptr) << AName;
  return child;
}

// The click goes through Qt's mouse events, so a disabled button ignores it as it would for a
// user.
void Click(QWidget* AForm, const char* AButton) { QTest::mouseClick(Child<QPushButton>(AForm, AButton), Qt::LeftButton); }

// Replaces the memo's text as typed.
void TypeSQL(TfrmQXGUIxFormsQEdit& AForm, const QString& AText) {
  // Ctrl+A, Delete and single key events take the text through the memo's own key handling, which
  // a call of SetLines would pass by.
  TQXGUIxFormsMemo* memo = AForm.GetMemo();
  memo->setFocus();
  QTest::keyClick(memo, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(memo, Qt::Key_Delete);
  QTest::keyClicks(memo, AText);
}

void TypeInto(QWidget* AForm, const char* AEdit, const QString& AText) {
  // With the old text selected, the first typed character replaces it. An empty AText sends no key
  // and so leaves the old text in place.
  auto* edit = Child<QLineEdit>(AForm, AEdit);
  edit->setFocus();
  edit->selectAll();
  QTest::keyClicks(edit, AText);
}

// Gives each test a connection to a database with an ITEMS table of two rows, the count that
// Rows() is compared with, and a way to drive the modal editor from inside its own event loop.
class FormsQEdit : public TQXFormsEditorsTest {
 protected:
  void SetUp() override {
    OpenDatabase(u"qedit_test",
                 {u"CREATE TABLE ITEMS(ID INTEGER PRIMARY KEY, NAME VARCHAR(30), PRICE NUMERIC(10,2))",
                  u"INSERT INTO ITEMS VALUES (1, 'pen', 1.5), (2, 'ink', 3)"});
  }

  // Runs the editor on AQuery with AWork done on the shown form, then closed by OK or Cancel.
  static bool Run(TQXCustomQuery* AQuery, std::function<void(TfrmQXGUIxFormsQEdit& AForm)> AWork, bool AOk = true) {
    // The handler has to be set before Execute, which returns only after the dialog is closed.
    // AWork and AOk are copied because the handler runs later, from the dialog's event loop.
    QXAnswerNextModal([AWork, AOk](QWidget* AModal) {
      auto* form = dynamic_cast<TfrmQXGUIxFormsQEdit*>(AModal);
      ASSERT_NE(form, nullptr);
      form->activateWindow();
      // Keyboard focus moves only in the active window, and several tests rely on a field losing
      // focus to store what was typed into it.
      EXPECT_TRUE(QTest::qWaitForWindowActive(form));
      AWork(*form);
      // AWork may have closed the form itself, as the Esc test does; then there is no button left
      // to press and the result is the one of that closing.
      if (form->isVisible()) QTest::mouseClick(AOk ? form->GetOkButton() : form->GetCancelButton(), Qt::LeftButton);
    });
    return TfrmQXGUIxFormsQEdit::Execute(AQuery, u"qry");
  }
  // Counts with a statement of its own, so the result does not depend on what the edited query
  // holds or shows.
  int Rows() { return FConn->ExecSQLScalar(u"select count(*) from ITEMS").AsInteger(); }

};

}  // namespace

TEST_F(FormsQEdit, ATableOpensWithItsSelectAndKeepsItsNameOnOK) {
  TQXTable table;
  table.SetConnection(FConn.get());
  table.SetTableName(u"ITEMS");
  // Filled from inside the dialog and checked after it has closed, hence declared outside the
  // lambda and captured by reference.
  String shown;
  EXPECT_TRUE(Run(&table, [&shown](TfrmQXGUIxFormsQEdit& AForm) {
    shown = AForm.GetMemo()->GetLines();
    Click(&AForm, "acExecute");
    // GetQuery() is the form's working query, not the table: the Execute button opens this one.
    EXPECT_TRUE(AForm.GetQuery()->GetActive());
  }));
  EXPECT_NE(UpperCase(shown).find(u"SELECT"), String::npos) << StringToUtf8(shown);
  EXPECT_NE(UpperCase(shown).find(u"ITEMS"), String::npos) << StringToUtf8(shown);
  EXPECT_EQ(table.GetTableName(), u"ITEMS");
  // The select shown in the memo stands for the table name. After OK with that text unchanged the
  // table is still defined by its name, and its own SQL stays empty.
  EXPECT_TRUE(Trim(table.GetSQL()->GetText()).empty());
}

TEST_F(FormsQEdit, NullTextsSetANullValueAndAShownNullStaysNull) {
  TQXQuery query;
  query.SetConnection(FConn.get());
  // Two parameters, so that moving from one to the other in the list can be tested: N starts with
  // a text, P with a null.
  query.GetSQL()->SetText(u"select * from ITEMS where NAME = :N or PRICE = :P");
  query.ParamByName(u"N")->SetDataType(TFieldType::ftString);
  query.ParamByName(u"N")->SetAsVariant(u"pen");
  query.ParamByName(u"P")->SetDataType(TFieldType::ftFloat);
  query.ParamByName(u"P")->SetAsVariant(Variant::Null());
  EXPECT_TRUE(Run(&query, [](TfrmQXGUIxFormsQEdit& AForm) {
    // Page 1 holds the parameters; its first one, N, is shown without a click, which is why "pen"
    // is expected right away.
    Child<QTabWidget>(&AForm, "pcMain")->setCurrentIndex(1);
    auto* list = Child<QListWidget>(&AForm, "lbParams");
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(Child<QLineEdit>(&AForm, "edtValue")->text(), QStringLiteral("pen"));
    // Typed in capitals on purpose: the editor itself writes "<null>", but the reading of the text
    // does not depend on case.
    TypeInto(&AForm, "edtValue", QStringLiteral("<NULL>"));
    // The click selects P and ends the typing for N. That N took the null is checked on the query
    // after OK.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
    EXPECT_EQ(Child<QLineEdit>(&AForm, "edtValue")->text(), QStringLiteral("<null>"));
    // Left unchanged, the shown text saves the null again.
    Child<QLineEdit>(&AForm, "edtValue")->setFocus();
    // Moving the focus to another field leaves edtValue with its text untouched, the step that
    // could turn a shown null into the string "<null>".
    Child<QLineEdit>(&AForm, "edtPosition")->setFocus();
  }));
  EXPECT_TRUE(query.ParamByName(u"N")->GetIsNull());
  EXPECT_TRUE(query.ParamByName(u"P")->GetIsNull());
  // Null and unassigned are different values with different texts. This check makes sure that
  // "<null>" came back as a null and not as an empty variant.
  EXPECT_FALSE(VarIsEmpty(query.ParamByName(u"P")->GetAsVariant()));
}

TEST_F(FormsQEdit, AutoRollbackLeavesNoRowAndNextRecordSetNeedsAnOpenQuery) {
  TQXQuery query;
  query.SetConnection(FConn.get());
  query.GetSQL()->SetText(u"select * from ITEMS");
  Run(&query, [](TfrmQXGUIxFormsQEdit& AForm) {
    // Nothing has been run yet, so there is no record set to go on from; the button follows the
    // working query's state, on after the select and off again after the insert.
    EXPECT_FALSE(Child<QPushButton>(&AForm, "acNextRS")->isEnabled());
    Click(&AForm, "acExecute");
    EXPECT_TRUE(Child<QPushButton>(&AForm, "acNextRS")->isEnabled());
    auto* structure = Child<QTreeWidget>(&AForm, "lvStructure");
    // One item per column of ITEMS, in the order of the select: ID, NAME, PRICE. The assertion
    // also guards the item accesses below.
    ASSERT_EQ(structure->topLevelItemCount(), 3);
    EXPECT_EQ(structure->topLevelItem(0)->text(0), QStringLiteral("ID"));
    // Text column 3 gives the origin of the result column as table and column name.
    EXPECT_EQ(structure->topLevelItem(1)->text(3), QStringLiteral("ITEMS.NAME"));
    QXScreenshot(&AForm, "qedit_recordset");
    TypeSQL(AForm, QStringLiteral("insert into ITEMS(NAME) values ('cap')"));
    QXScreenshot(&AForm, "qedit_sql");
    // Has to be checked before the run, as it decides what becomes of the statement that follows.
    Child<QCheckBox>(&AForm, "cbRollback")->setChecked(true);
    Click(&AForm, "acExecute");
    // An insert returns no rows, so the working query that was open for the select is closed after
    // it.
    EXPECT_FALSE(AForm.GetQuery()->GetActive());
    EXPECT_FALSE(Child<QPushButton>(&AForm, "acNextRS")->isEnabled());
  }, false);
  // The insert did run in the dialog; a row that survived the rollback would make the count 3.
  EXPECT_EQ(Rows(), 2);
}

TEST_F(FormsQEdit, CancelLeavesSQLParametersMacrosAndOptionsAsTheyWere) {
  TQXQuery query;
  query.SetConnection(FConn.get());
  query.GetSQL()->SetText(u"select * from ITEMS where ID = :ID");
  query.ParamByName(u"ID")->SetAsVariant(1);
  // Set on the query itself, while EnableDelete is left to come from the connection. The checks at
  // the end need both kinds: a value of its own that returns to 7, and an inherited one that stays
  // inherited.
  query.GetFetchOptions()->SetRowsetSize(7);
  EXPECT_FALSE(Run(
      &query,
      [](TfrmQXGUIxFormsQEdit& AForm) {
        // The new text replaces the parameter ID by N and adds a macro M, so SQL, parameters and
        // macros of the working query all differ from the edited query when the dialog is
        // cancelled.
        TypeSQL(AForm, QStringLiteral("select * from ITEMS where NAME = :N and 1 = &M"));
        // Options applied to the working query reach the shared sets: a run takes them.
        TQXFetchOptions* fetch = AForm.GetQuery()->GetFetchOptions();
        // 99 against the query's own 7: if the option sets were not put back, the check after the
        // dialog would read 99.
        fetch->SetRowsetSize(99);
        AForm.GetQuery()->GetUpdateOptions()->SetEnableDelete(false);
        Child<QTabWidget>(&AForm, "pcMain")->setCurrentIndex(1);
        // The list follows the text just typed: its first entry is N, no longer ID.
        EXPECT_EQ(Child<QListWidget>(&AForm, "lbParams")->item(0)->text(), QStringLiteral("N"));
        // Esc in the memo cancels.
        Child<QTabWidget>(&AForm, "pcMain")->setCurrentIndex(0);
        AForm.GetMemo()->setFocus();
        QTest::keyClick(AForm.GetMemo(), Qt::Key_Escape);
        // Esc has already ended the dialog, so Run finds the form hidden and presses no button.
        // The false that Run returns therefore comes from Esc alone.
        EXPECT_FALSE(AForm.isVisible());
      },
      false));
  EXPECT_EQ(Trim(query.GetSQL()->GetText()), u"select * from ITEMS where ID = :ID");
  // One parameter, ID with its value 1: neither N nor the loss of ID reached the edited query.
  ASSERT_EQ(query.GetParams()->GetCount(), 1);
  EXPECT_EQ(query.ParamByName(u"ID")->GetAsVariant().AsInteger(), 1);
  EXPECT_EQ(query.GetMacros()->GetCount(), 0);
  EXPECT_EQ(query.GetFetchOptions()->GetRowsetSize(), 7);
  EXPECT_TRUE(query.GetUpdateOptions()->GetEnableDelete());
  // A value the query did not set itself follows its connection again.
  FConn->GetUpdateOptions()->SetEnableDelete(false);
  EXPECT_FALSE(query.GetUpdateOptions()->GetEnableDelete());
}

TEST_F(FormsQEdit, AMillionRowSelectShownFetchesOnlyWhatTheGridShows) {
  FConn->ExecSQL(u"CREATE TABLE BIG(ID INTEGER PRIMARY KEY, NAME VARCHAR(20))");
  // The recursive query counts from 1 to 1000000 inside the database, which fills the table with
  // one statement instead of a million inserts.
  FConn->ExecSQL(u"WITH RECURSIVE N(I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM N WHERE I < 1000000) "
                 u"INSERT INTO BIG SELECT I, 'n' || I FROM N");
  TQXQuery query;
  query.SetConnection(FConn.get());
  query.GetSQL()->SetText(u"select * from BIG");
  Run(&query, [](TfrmQXGUIxFormsQEdit& AForm) {
    Click(&AForm, "acExecute");
    // Repaints at once, so the grid has asked for the rows it draws before the fetched ones are
    // counted.
    AForm.repaint();
    auto* grid = Child<QTableView>(&AForm, "dbGrid");
    EXPECT_GT(grid->model()->rowCount(), 0);
    const int rowset = AForm.GetQuery()->GetFetchOptions()->GetActualRowsetSize();
    // Allows a few rowsets for filling the grid. With a rowset of 50, for example, up to 200 rows
    // pass, while fetching the whole table would give 1000000.
    EXPECT_LE(AForm.GetQuery()->GetTable()->GetRows()->GetCount(), 4 * rowset);
  }, false);
}

TEST_F(FormsQEdit, TheBuilderReplacesTheSQLAndTheUpdateObjectIsBorrowedAndGivenBack) {
  TQXQuery query;
  query.SetConnection(FConn.get());
  query.GetSQL()->SetText(u"select * from ITEMS");
  TQXUpdateSQL update;
  update.SetName(u"updItems");
  query.SetUpdateObject(&update);
  EXPECT_TRUE(Run(&query, [&](TfrmQXGUIxFormsQEdit& AForm) {
    // While the form is shown the update object belongs to the working query, so that its editor
    // works on the SQL being edited; the last check of the test sees it back at the edited query.
    EXPECT_EQ(update.GetDataSet(), AForm.GetQuery());
    // The builder is a second modal dialog opened from within the first. Its handler is set just
    // before the click that opens it, because that click returns only when the builder has closed.
    QXAnswerNextModal([](QWidget* AModal) {
      auto* builder = dynamic_cast<TfrmQXGUIxFormsQBldr*>(AModal);
      ASSERT_NE(builder, nullptr);
      builder->GetMemo()->SetLines(u"SELECT NAME FROM ITEMS");
      QTest::mouseClick(builder->GetOkButton(), Qt::LeftButton);
    });
    Click(&AForm, "acQueryBuilder");
    // OK in the builder puts its text in place of the memo's whole text; the edited query gets it
    // only by OK in this editor.
    EXPECT_EQ(Trim(AForm.GetMemo()->GetLines()), u"SELECT NAME FROM ITEMS");
    QXAnswerNextModal([](QWidget* AModal) {
      auto* editor = dynamic_cast<TfrmQXGUIxFormsUSEdit*>(AModal);
      if (!editor) {
        ADD_FAILURE() << "no update-SQL editor";
        return;
      }
      EXPECT_EQ(editor->GetCaption(), u"Quonix Update SQL Editor - [updItems]");
      QTest::mouseClick(editor->GetCancelButton(), Qt::LeftButton);
    });
    // The closed working query is offered to be run first.
    TQXScriptedPrompts prompts;
    // No leaves the working query closed, and the update-SQL editor opens all the same.
    prompts.AnswerMessage(mrNo);
    Click(&AForm, "acUpdateSQLEditor");
  }));
  EXPECT_EQ(Trim(query.GetSQL()->GetText()), u"SELECT NAME FROM ITEMS");
  EXPECT_EQ(query.GetUpdateObject(), &update);
  EXPECT_EQ(update.GetDataSet(), &query);
}

TEST(FormsQEditMessages, AStatementWithoutRowsShowsTheServersMessages) {
  // Makes the test driver known under the name given to SetDriverName below; the registration
  // object must outlive the connection, so it is declared first.
  TTestDriverClassRegistration registration{TTestDriver::StaticClass()};
  TTestDriverScript& script = TestDriverScript();
  // The script is one shared object reached by reference. It is reset before use and again at the
  // end, so no setting passes from one test to another.
  script.Reset();
  // The driver recognises the statement by its text, so this must be the same as the SQL given to
  // the query.
  script.NoResultSet = {u"call notify_me"};
  script.ServerMessages = {u"NOTICE: first", u"NOTICE: second"};
  TQXConnection conn;
  conn.SetDriverName(u"Test");
  conn.SetLoginPrompt(false);
  TQXQuery query;
  query.SetConnection(&conn);
  query.GetSQL()->SetText(u"call notify_me");
  QXAnswerNextModal([](QWidget* AModal) {
    auto* form = dynamic_cast<TfrmQXGUIxFormsQEdit*>(AModal);
    ASSERT_NE(form, nullptr);
    Click(form, "acExecute");
    auto* pages = Child<QTabWidget>(form, "pcResult");
    // The test does not choose the page: running a statement without rows but with messages brings
    // Messages to the front by itself.
    EXPECT_EQ(pages->tabText(pages->currentIndex()), QStringLiteral("Messages"));
    // Both server messages are kept in their order, one to a line; trimmed() takes off a line
    // break at the end.
    EXPECT_EQ(Child<QPlainTextEdit>(form, "mmMessages")->toPlainText().trimmed(),
              QStringLiteral("NOTICE: first\nNOTICE: second"));
    QTest::mouseClick(form->GetCancelButton(), Qt::LeftButton);
  });
  TfrmQXGUIxFormsQEdit::Execute(&query, u"qry");
  script.Reset();
}

TEST(FormsQEditTexts, TypeTextsFollowTheirKinds) {
  using enum TQXDataType;
  struct TCase {
    TQXDataType FType;
    int FSize, FPrecision, FScale;
    const char16_t* FText;
  } cases[] = {
      {dtInt32, 0, 10, 0, u"Int32(10)"},          {dtInt16, 0, 0, 0, u"Int16"},
      {dtBCD, 0, 18, 4, u"BCD(18, 4)"},           {dtDouble, 0, 0, 2, u"Double(*, 2)"},
      {dtDateTime, 0, 0, 3, u"DateTime(*, 3 msec)"}, {dtDate, 0, 5, 5, u"Date"},
      {dtTimeIntervalDS, 0, 0, 0, u"TimeIntervalDS"}, {dtTimeIntervalYM, 0, 2, 0, u"TimeIntervalYM(2, 0)"},
      {dtWideString, 40, 0, 0, u"WideString(40)"}, {dtBlob, 10, 0, 0, u"Blob"},
  };
  // The cases cover the rules for the brackets: a zero size or precision with no scale gives none,
  // a missing precision before a scale is written "*", so 0 and 2 give "Double(*, 2)", and Date
  // and Blob ignore the numbers passed. TimeIntervalYM writes its scale even when it is 0, unlike
  // Int32.
  for (const TCase& c : cases)
    EXPECT_EQ(QXQEditTypeText(c.FType, c.FSize, c.FPrecision, c.FScale), c.FText) << StringToUtf8(c.FText);
}

TEST(FormsQEditTexts, ValueTextsAndTheirValues) {
  EXPECT_EQ(QXQEditValueText(Variant()), u"<unassigned>");
  EXPECT_EQ(QXQEditValueText(Variant::Null()), u"<null>");
  // The marker texts are recognised in any case and win over the wanted type: no attempt is made
  // to read them as an integer.
  EXPECT_TRUE(VarIsEmpty(QXQEditTextValue(u"<Unassigned>", varInteger)));
  EXPECT_TRUE(VarIsNull(QXQEditTextValue(u"<NULL>", varInteger)));
  EXPECT_EQ(QXQEditTextValue(u"42", varInteger).AsInteger(), 42);
  // With varError as the type the text is not converted and comes back as a string.
  EXPECT_EQ(QXQEditTextValue(u"abc", varError).AsString(), u"abc");
}
