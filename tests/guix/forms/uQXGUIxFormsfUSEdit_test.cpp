// The update-SQL editor over a SQLite file, used as a user does: the table chosen or typed, the
// lists selected by clicks, the buttons clicked, the memos typed into, Esc; the open-dataset
// question answered by the scripted prompts.
#include "uQXGUIxFormsfUSEdit.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include "QXGuiTest_fixture.h"
#include "RtlString.h"
#include "uQXGUIxFormsEditors_fixture.h"
#include "uQXGUIxFormsMemo.h"
#include "uQXStanError.h"
#include "uQXStanOption.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

// Returns the named widget of the wanted type, or null after recording a failure with the missing
// name. The tests see the form through these names, so renaming a widget there breaks them here.
template <class T = QWidget>
T* Child(QWidget* AForm, const char* AName) {
  T* child = AForm->findChild<T*>(QLatin1String(AName));
  EXPECT_NE(child, nullptr) << AName;
  return child;
}

// The selected names of a list, ";"-separated.
std::string Selected(QWidget* AForm, const char* AList) {
  auto* list = Child<QListWidget>(AForm, AList);
  std::string names;
  // Walks the list from the top, so the names come in list order whatever the order of the clicks,
  // and can be compared with a fixed text.
  for (int i = 0; i < list->count(); ++i)
    if (list->item(i)->isSelected()) names += (names.empty() ? "" : ";") + list->item(i)->text().toStdString();
  return names;
}

// A click with Ctrl on the item named AName: toggles it, as a user adds to or takes from a
// selection.
void ToggleItem(QWidget* AForm, const char* AList, const QString& AName) {
  auto* list = Child<QListWidget>(AForm, AList);
  QList<QListWidgetItem*> items = list->findItems(AName, Qt::MatchExactly);
  // The name must match exactly one item: with none there is nothing to click, with two it would
  // be unclear which is meant.
  ASSERT_EQ(items.size(), 1) << AName.toStdString();
  // The click is aimed at viewport coordinates, so the item has to be scrolled into view first.
  list->scrollToItem(items[0]);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, list->visualItemRect(items[0]).center());
}

// Goes through mouse events, so the button must be enabled for the click to do anything.
void Click(QWidget* AForm, const char* AButton) { QTest::mouseClick(Child<QPushButton>(AForm, AButton), Qt::LeftButton); }

// Trimmed so that line breaks at the end of the joined lines do not matter when it is compared
// with a literal.
String Text(TStrings* ALines) { return Trim(ALines->GetText()); }

// The QX code of what the application's exception handling receives while AAction runs (0: none).
int HandledCode(const std::function<void()>& AAction) {
  auto* app = QXApplication::Instance();
  const auto previous = app->GetOnException();
  // Stays -1 when no exception arrives. An exception that is not an EQXException gives 0, so a
  // result of 0 or more means that something was raised.
  int code = -1;
  app->SetOnException([&code](const Exception& AError) {
    auto* e = dynamic_cast<const EQXException*>(&AError);
    code = e ? e->GetQXCode() : 0;
  });
  AAction();
  // Puts the former handler back, as the one set above refers to the local variable code.
  app->SetOnException(previous);
  return code;
}

// Prepares a closed query on ORDERS with an update object attached, the state in which the editor
// first offers to run the query. Run() opens the editor on that update object.
class FormsUSEdit : public TQXFormsEditorsTest {
 protected:
  void SetUp() override {
    // The columns of ORDERS differ on purpose: a primary key, a required one, a plain one and one
    // with a default. OTHER has no key and serves as the second table to choose, and as the one
    // that a typed name must not drop.
    OpenDatabase(u"usedit_test", {u"CREATE TABLE ORDERS(ID INTEGER PRIMARY KEY, CUSTOMER VARCHAR(30) NOT NULL, "
                                  u"NOTE VARCHAR(50), STAMP VARCHAR(20) DEFAULT 'now')",
                                  u"CREATE TABLE OTHER(X INTEGER)", u"INSERT INTO ORDERS(CUSTOMER) VALUES ('Ann')",
                                  u"INSERT INTO OTHER VALUES (1)"});
    // A fatal assertion in OpenDatabase returns from that function alone; without this check the
    // set-up would go on without a connection.
    if (HasFatalFailure()) return;
    FQuery = std::make_unique<TQXQuery>();
    FQuery->SetConnection(FConn.get());
    FQuery->GetSQL()->SetText(u"select * from ORDERS");
    FUpdate = std::make_unique<TQXUpdateSQL>();
    FUpdate->SetName(u"updOrders");
    // The editor gets its connection through this link. An update object without a dataset is
    // refused, as the first test shows.
    FQuery->SetUpdateObject(FUpdate.get());
  }
  void TearDown() override {
    // The components go before the base class ends the connection they use.
    FQuery.reset();
    FUpdate.reset();
    TQXFormsEditorsTest::TearDown();
  }

  // Runs the editor with AWork done on the shown form, which then ends it by AClose.
  bool Run(std::function<void(TfrmQXGUIxFormsUSEdit& AForm)> AWork, const char* AClose = "OK") {
    QXAnswerNextModal([AWork, AClose](QWidget* AModal) {
      // The form may already have been closed by AWork, and a modal of another type is left alone;
      // in both cases there is no button to press.
      auto* form = dynamic_cast<TfrmQXGUIxFormsUSEdit*>(AModal);
      if (form) AWork(*form);
      if (!form || !form->isVisible()) return;
      // Texts other than "OK" press Cancel, so "none" still ends the dialog if Esc should fail to,
      // and the test does not hang in the modal loop.
      if (QString(AClose) == "OK")
        QTest::mouseClick(form->GetOkButton(), Qt::LeftButton);
      else
        QTest::mouseClick(form->GetCancelButton(), Qt::LeftButton);
    });
    return TfrmQXGUIxFormsUSEdit::Execute(FUpdate.get(), u"updOrders");
  }
  int TableCount() {
    // Reads SQLite's own catalogue, so a table created or dropped by any statement shows in the
    // count.
    return FConn->ExecSQLScalar(u"select count(*) from sqlite_master where type = 'table'").AsInteger();
  }

  std::unique_ptr<TQXQuery> FQuery;
  std::unique_ptr<TQXUpdateSQL> FUpdate;
};

}  // namespace

TEST_F(FormsUSEdit, WithoutAConnectionTheEditorFailsAndNoFormOpens) {
  TQXUpdateSQL lone;
  try {
    TfrmQXGUIxFormsUSEdit::Execute(&lone, u"lone");
    FAIL() << "no error";
  } catch (const Exception& E) {
    EXPECT_EQ(E.GetMessage(), u"Cannot edit TQXUpdateSQL - connection is undefined");
  }
  // The error must come without leaving an editor behind, hidden or not, so the application's
  // top-level widgets are searched for one.
  for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_EQ(dynamic_cast<TfrmQXGUIxFormsUSEdit*>(w), nullptr);
}

TEST_F(FormsUSEdit, AClosedQueryIsOfferedOnceAndTheListsComeFromTheMetadata) {
  TQXScriptedPrompts prompts;
  prompts.AnswerMessage(mrNo);
  // With the query closed there is no result to take a table from; the name set in the options
  // fills the box.
  FQuery->GetUpdateOptions()->SetUpdateTableName(u"ORDERS");
  const bool ok = Run([](TfrmQXGUIxFormsUSEdit& AForm) {
    EXPECT_EQ(AForm.GetCaption(), u"Quonix Update SQL Editor - [updOrders]");
    EXPECT_EQ(Child<QComboBox>(&AForm, "cbxTableName")->currentText(), QStringLiteral("ORDERS"));
    EXPECT_TRUE(Child<QPushButton>(&AForm, "btnGenSQL")->isEnabled());
    // No fields after No: Revert To Defaults keeps what the metadata said.
    EXPECT_EQ(Selected(&AForm, "lbKeyFields"), "ID");
    // With no fields to go by, the four columns of the table are all chosen for updating, the key
    // included.
    EXPECT_EQ(Selected(&AForm, "lbUpdateFields"), "ID;CUSTOMER;NOTE;STAMP");
    QXScreenshot(&AForm, "usedit_generate");
  });
  EXPECT_TRUE(ok);
  // One question for the whole session, even though the editor needed the table's description
  // several times over.
  ASSERT_EQ(prompts.GetAsked().size(), 1u);
  EXPECT_NE(prompts.GetAsked()[0].find(u"would you like to execute the query"), String::npos);
  EXPECT_FALSE(FQuery->GetActive());
}

TEST_F(FormsUSEdit, ProviderFlagsAndClickedSelectionsReachTheGeneratedStatements) {
  // An open query has fields, so the editor asks nothing; no answer is queued in the prompts
  // below.
  FQuery->Open();
  // Without the flag for updating, NOTE may serve in a where clause but not in the set list.
  FQuery->FieldByName(u"NOTE")->SetProviderFlags({TProviderFlag::pfInWhere});
  TQXScriptedPrompts prompts;
  String modify, del;
  Run([&](TfrmQXGUIxFormsUSEdit& AForm) {
    // The table comes from the dataset's local table; the flags of NOTE drop it from the updated
    // columns.
    EXPECT_EQ(Child<QComboBox>(&AForm, "cbxTableName")->currentText(), QStringLiteral("ORDERS"));
    EXPECT_EQ(Selected(&AForm, "lbUpdateFields"), "ID;CUSTOMER;STAMP");
    // CUSTOMER into the key, STAMP out of the updated columns, by the user's clicks.
    ToggleItem(&AForm, "lbKeyFields", QStringLiteral("CUSTOMER"));
    ToggleItem(&AForm, "lbUpdateFields", QStringLiteral("STAMP"));
    Click(&AForm, "btnGenSQL");
    // Generating turns to page 2, which holds the statements. The memos are numbered as their
    // pages: 0 insert, 1 modify, 2 delete.
    EXPECT_EQ(Child<QTabWidget>(&AForm, "pcMain")->currentIndex(), 2);
    modify = AForm.GetMemo(1)->GetLines();
    del = AForm.GetMemo(2)->GetLines();
    Child<QTabWidget>(&AForm, "pcSQL")->setCurrentIndex(1);
    QXScreenshot(&AForm, "usedit_modify");
  });
  // CUSTOMER is both updated and part of the key, so it appears with its new value in the set list
  // and with its old one in the condition. STAMP was clicked away and NOTE left out by its flags.
  EXPECT_NE(modify.find(u"CUSTOMER = :NEW_CUSTOMER"), String::npos) << StringToUtf8(modify);
  EXPECT_EQ(modify.find(u"STAMP = :NEW_STAMP"), String::npos) << StringToUtf8(modify);
  EXPECT_EQ(modify.find(u"NOTE = :NEW_NOTE"), String::npos) << StringToUtf8(modify);
  EXPECT_NE(del.find(u"ID = :OLD_ID"), String::npos) << StringToUtf8(del);
  EXPECT_NE(del.find(u"CUSTOMER = :OLD_CUSTOMER"), String::npos) << StringToUtf8(del);
  // OK writes the memo's text to the update object.
  EXPECT_EQ(Text(FUpdate->GetModifySQL()), Trim(modify));
}

TEST_F(FormsUSEdit, TextsThatTheOptionsDoNotGenerateAreKept) {
  struct TCase {
    bool FEnableDelete;
    TQXLockMode FLockMode;
    bool FDeleteKept;
    bool FLockKept;
  };
  // The first case allows neither delete nor lock, so those texts are not generated and the
  // handwritten ones stay. The second allows both, and they are replaced.
  for (const TCase& c : {TCase{false, TQXLockMode::lmNone, true, true},
                         TCase{true, TQXLockMode::lmPessimistic, false, false}}) {
    // Set again for each case, because the second must start from handwritten texts whatever the
    // first left.
    for (TStrings* t : {FUpdate->GetDeleteSQL(), FUpdate->GetLockSQL(), FUpdate->GetUnlockSQL()})
      t->SetText(u"-- by hand");
    FQuery->GetUpdateOptions()->SetEnableDelete(c.FEnableDelete);
    FQuery->GetUpdateOptions()->SetLockMode(c.FLockMode);
    FQuery->GetUpdateOptions()->SetUpdateTableName(u"ORDERS");
    TQXScriptedPrompts prompts;
    prompts.AnswerMessage(mrNo);
    Run([](TfrmQXGUIxFormsUSEdit& AForm) { Click(&AForm, "btnGenSQL"); });
    EXPECT_EQ(Text(FUpdate->GetDeleteSQL()) == u"-- by hand", c.FDeleteKept);
    EXPECT_EQ(Text(FUpdate->GetLockSQL()) == u"-- by hand", c.FLockKept);
    EXPECT_EQ(Text(FUpdate->GetUnlockSQL()) == u"-- by hand", c.FLockKept);
    // The statement for fetching a row depends on neither option and is generated in both cases.
    EXPECT_NE(Text(FUpdate->GetFetchRowSQL()).find(u"SELECT"), String::npos);
  }
  // The editor's option changes stay its own.
  EXPECT_EQ(FQuery->GetUpdateOptions()->GetLockMode(), TQXLockMode::lmPessimistic);
}

TEST_F(FormsUSEdit, TheMemosMarkTheirPagesTakeCtrlAAndCancelByEsc) {
  FUpdate->GetInsertSQL()->SetText(u"insert into ORDERS(ID) values (:NEW_ID)");
  FUpdate->GetModifySQL()->SetText(u"update ORDERS set NOTE = :NEW_NOTE");
  TQXScriptedPrompts prompts;
  prompts.AnswerMessage(mrNo);
  const bool ok = Run(
      [](TfrmQXGUIxFormsUSEdit& AForm) {
        // Focus moves only in the active window.
        AForm.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&AForm));
        auto* pages = Child<QTabWidget>(&AForm, "pcSQL");
        Child<QTabWidget>(&AForm, "pcMain")->setCurrentIndex(2);
        // The star marks a page whose memo has text: Insert was filled above, Delete was not.
        EXPECT_EQ(pages->tabText(0), QStringLiteral("Insert *"));
        EXPECT_EQ(pages->tabText(2), QStringLiteral("Delete"));
        TQXGUIxFormsMemo* memo = AForm.GetMemo(0);
        memo->setFocus();
        QTest::keyClick(memo, Qt::Key_A, Qt::ControlModifier);
        EXPECT_EQ(memo->selectedText().trimmed().toStdString(), "insert into ORDERS(ID) values (:NEW_ID)");
        QTest::keyClick(memo, Qt::Key_Delete);
        EXPECT_EQ(memo->GetLines(), u"");
        // The memo is empty, but the mark is renewed only when the focus leaves it, which the next
        // step brings about.
        EXPECT_EQ(pages->tabText(0), QStringLiteral("Insert *"));
        Child<QComboBox>(&AForm, "cbxTableName")->setFocus();
        EXPECT_EQ(pages->tabText(0), QStringLiteral("Insert"));
        AForm.GetMemo(1)->setFocus();
        QTest::keyClick(AForm.GetMemo(1), Qt::Key_Escape);
        EXPECT_FALSE(AForm.isVisible());
      },
      "none");
  EXPECT_FALSE(ok);
  // The memo had been emptied before Esc, so the old text here shows that cancelling writes
  // nothing back.
  EXPECT_EQ(Text(FUpdate->GetInsertSQL()), u"insert into ORDERS(ID) values (:NEW_ID)");
}

TEST_F(FormsUSEdit, ATypedTableNameIsReadAsOneNameAndNeverRunAsSQL) {
  TQXScriptedPrompts prompts;
  prompts.AnswerMessage(mrNo);
  const int tables = TableCount();
  struct TCase {
    const char* FTyped;
    int FCode;  // 2101: refused before anything is prepared; else the database's own error
  };
  Run([&](TfrmQXGUIxFormsUSEdit& AForm) {
    auto* box = Child<QComboBox>(&AForm, "cbxTableName");
    // The first name has a stray quote and the second five parts, and both are refused with 2101.
    // The third can be read as one odd name, so it gets as far as the database, which has no such
    // table.
    for (const TCase& c : {TCase{"ORDERS\"; DROP TABLE OTHER; --", 2101}, TCase{"a.b.c.d.e", 2101},
                           TCase{"OTHER; DROP TABLE OTHER", 0}}) {
      // A text of the user's that must survive: a generation that fails may not have changed the
      // memo before the error.
      AForm.GetMemo(0)->SetLines(u"-- mine");
      box->lineEdit()->selectAll();
      QTest::keyClicks(box->lineEdit(), QString::fromUtf8(c.FTyped));
      const int code = HandledCode([&] { Click(&AForm, "btnGenSQL"); });
      if (c.FCode == 2101)
        EXPECT_EQ(code, 2101) << c.FTyped;
      else
        EXPECT_GE(code, 0) << c.FTyped;
      EXPECT_EQ(AForm.GetMemo(0)->GetLines(), u"-- mine") << c.FTyped;
    }
  });
  EXPECT_EQ(TableCount(), tables);
  // The table count alone would miss a table dropped and made anew; the one row of OTHER shows
  // that it was not touched.
  EXPECT_EQ(FConn->ExecSQLScalar(u"select count(*) from OTHER").AsInteger(), 1);
}

TEST_F(FormsUSEdit, TheTableListIsReadOnceAndChoosingATableDescribesIt) {
  TQXScriptedPrompts prompts;
  prompts.AnswerMessage(mrNo);
  Run([&](TfrmQXGUIxFormsUSEdit& AForm) {
    auto* box = Child<QComboBox>(&AForm, "cbxTableName");
    // Opening the list is what reads the table names, here ORDERS and OTHER.
    box->showPopup();
    box->hidePopup();
    EXPECT_EQ(box->count(), 2);
    FConn->ExecSQL(u"CREATE TABLE LATER(Y INTEGER PRIMARY KEY)");
    box->showPopup();
    box->hidePopup();
    // LATER exists by now, but the second opening uses the names already read, so there are still
    // two.
    EXPECT_EQ(box->count(), 2);
    const int other = box->findText(QStringLiteral("OTHER"));
    ASSERT_GE(other, 0);
    box->setCurrentIndex(other);
    // Qt sends activated only for a choice made by the user, not for setCurrentIndex, so the test
    // sends it itself.
    emit box->activated(other);
    EXPECT_EQ(Selected(&AForm, "lbUpdateFields"), "X");
    // OTHER has no primary key, so no key column is proposed, while its single column X is chosen
    // for updating.
    EXPECT_EQ(Selected(&AForm, "lbKeyFields"), "");
  });
}
