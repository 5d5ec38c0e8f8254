// The context menus of the components on the designed form: the verbs each editor adds after the
// IDE's, the editors they open answered as a user does (OK marks the form changed, Cancel
// changes nothing), the command editor's round trip through its query, the Execute verbs leaving
// Prepared as it was, the query's double-click, and the fields editor's designer.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "QXGuiTest_fixture.h"
#include "uQXCompClient.h"
#include "uQXCompDataMove.h"
#include "uQXCompReg_fixture.h"
#include "uQXCompScript.h"
#include "uQXGUIxFormsMemo.h"
#include "uQXGUIxFormsfDesignTimeOptions.h"
#include "uQXGUIxFormsfOptsBase.h"
#include "uQXGUIxFormsfQBldr.h"
#include "uQXGUIxFormsfQEdit.h"

namespace QuonixTest {

namespace {

// The designed form over a SQLite file with a table ITEMS, the dialogs' saved state kept in a
// folder of the test's own.
class DesignVerbs : public DesignSQLite {
 protected:
  void SetUp() override {
    DesignSQLite::SetUp();
    // A fatal failure leaves SetUp here, before the environment is changed to a folder that does
    // not exist.
    ASSERT_TRUE(FConfig.isValid());
    const char* old = getenv("XDG_CONFIG_HOME");
    // Unset and set to nothing are different states, so the flag records which one TearDown has to
    // bring back.
    FHadConfig = old != nullptr;
    if (old) FOldConfig = old;
    setenv("XDG_CONFIG_HOME", FConfig.path().toUtf8().constData(), 1);
    // One open connection on the form serves the components under test and the row counts, so both
    // see the same data.
    FConn = Place<TQXConnection>(u"Conn1");
    FConn->SetDriverName(u"SQLite");
    FConn->GetParams()->SetValues(u"Database", FDatabase);
    FConn->SetLoginPrompt(false);
    FConn->Open();
    FConn->ExecSQL(u"CREATE TABLE ITEMS(ID INTEGER PRIMARY KEY, NAME VARCHAR(30) NOT NULL, PRICE NUMERIC(10,2))");
    // Keys 1 and 2 are taken from here on: later tests insert them again to provoke a key
    // conflict, and start their row counts at 2.
    FConn->ExecSQL(u"INSERT INTO ITEMS VALUES (1, 'pen', 1.5), (2, 'ink', 3)");
  }
  // The option is global and would carry over into the next test if one stopped early. The host is
  // taken down before the environment is restored, so anything written during unloading still goes
  // to the test's folder.
  void TearDown() override {
    GQXDCFieldsEditor = false;
    DesignSQLite::TearDown();
    if (FHadConfig)
      setenv("XDG_CONFIG_HOME", FOldConfig.c_str(), 1);
    else
      unsetenv("XDG_CONFIG_HOME");
  }

  // Runs verb AVerb of AComponent's editor; the modal window it opens gets AWork, then OK or
  // Cancel (when it is still shown). Answers the designer's modified count it added.
  int RunDialogVerb(TComponent* AComponent, int AVerb, bool AOk,
                    const std::function<void(TfrmQXGUIxFormsOptsBase&)>& AWork = nullptr,
                    const QString& AScreenshot = QString()) {
    const int before = FHost->GetModifiedCount();
    bool shown = false;
    // The answer has to be armed before the verb runs, because ExecuteVerb does not return while
    // the modal window is open. The lambda refers to locals of this method, so it must be called
    // before the method ends.
    QXAnswerNextModal([&](QWidget* AModal) {
      auto* form = dynamic_cast<TfrmQXGUIxFormsOptsBase*>(AModal);
      if (!form) {
        ADD_FAILURE() << "no editor form";
        // A window of another kind is closed as well, otherwise ExecuteVerb would wait for good.
        // As shown stays false, the check after the verb fails too.
        AModal->close();
        return;
      }
      shown = true;
      if (!AScreenshot.isEmpty()) QXScreenshot(form, AScreenshot);
      if (AWork) AWork(*form);
      // AWork may have closed the form itself, and then there is no button left to click.
      if (form->isVisible()) QTest::mouseClick(AOk ? form->GetOkButton() : form->GetCancelButton(), Qt::LeftButton);
    });
    FHost->ComponentEditor(AComponent)->ExecuteVerb(AVerb);
    // Catches a verb that opened nothing, which would otherwise pass for a Cancel with no change.
    EXPECT_TRUE(shown);
    return FHost->GetModifiedCount() - before;
  }

  // Replaces the text with key events instead of a setter, so the memo goes through the same input
  // handling as for a user: select all, delete, then type character by character.
  static void TypeSQL(TQXGUIxFormsMemo* AMemo, const QString& AText) {
    AMemo->setFocus();
    QTest::keyClick(AMemo, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(AMemo, Qt::Key_Delete);
    QTest::keyClicks(AMemo, AText);
  }

  // Answers the number as text, so callers compare it with u"4", not 4. It asks through FConn, the
  // connection the tested components share.
  String Count() { return FConn->ExecSQLScalar(u"SELECT COUNT(*) FROM ITEMS").AsString(); }

  QTemporaryDir FConfig;
  bool FHadConfig = false;
  std::string FOldConfig;
  // Placed on the host's form in SetUp and valid until the host goes in TearDown.
  TQXConnection* FConn = nullptr;
};

}  // namespace

TEST_F(DesignVerbs, EachEditorAddsItsVerbsAfterTheIDEsOwn) {
  struct TCase {
    TComponent* FComponent;
    const char* FEditor;
    std::vector<String> FVerbs;
  };
  const String fields = u"Fields Editor...";
  // The order counts: the code after the loop picks the memory table as entry 3 and the query as
  // entry 6.
  const TCase cases[] = {
      {FConn, "TQXConnectionEditor", {u"&Connection Editor ..."}},
      {Place<TQXUpdateSQL>(u"Upd1"), "TQXUpdateSQLEditor", {u"&Update SQL Editor ..."}},
      {Place<TQXCommand>(u"Cmd1"), "TQXCommandEditor", {u"&Query Editor ...", u"&Execute"}},
      {Place<TQXMemTable>(u"Mem1"), "TQXDataSetEditor", {fields}},
      {Place<TQXTable>(u"Table1"), "TQXDataSetEditor", {fields}},
      {Place<TQXStoredProc>(u"Proc1"), "TQXStoredProcEditor", {fields, u"&Execute", u"&Next record set"}},
      {Place<TQXQuery>(u"Query1"), "TQXQueryEditor", {u"&Query Editor ...", fields, u"&Execute", u"&Next record set"}},
      {Place<TQXDataMove>(u"Move1"), "TQXDataMoveEditor", {u"&Execute", u"&Guess Text Format", u"&Add All Mappings"}},
      {Place<TQXScript>(u"Script1"), "TQXScriptEditor", {u"&Execute", u"&Validate"}},
      {Place<TQXGUIxFormsQBldrDialog>(u"QB1"), "TQXGUIxFormsQBldrDialogEditor", {u"&Execute"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.FEditor);
    std::unique_ptr<TComponentEditor> editor = FHost->ComponentEditor(c.FComponent);
    // Fatal, because the next lines use the editor.
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(StringToUtf8(editor->ClassName()), c.FEditor);
    EXPECT_EQ(FHost->Verbs(c.FComponent), c.FVerbs);
    // Verbs count from 0, so the size is the first index past the end. With the two verbs of
    // TQXCommand that is GetVerb(2), which must answer an empty string.
    EXPECT_EQ(editor->GetVerb(static_cast<int>(c.FVerbs.size())), String()) << "no verb past the last";
  }
  // The IDE's own verb opens its fields editor with the library's designer; the form is not changed.
  FHost->ComponentEditor(cases[6].FComponent)->ExecuteVerb(1);
  // The fields editor is verb 0 here but verb 1 for the query, whose own editor comes first. The
  // host only records the request, so no window needs an answer.
  FHost->ComponentEditor(cases[3].FComponent)->ExecuteVerb(0);
  EXPECT_EQ(FHost->GetFieldsEditorRequests(), (std::vector<String>{u"Query1: TQXDSDesigner", u"Mem1: TQXDSDesigner"}));
  EXPECT_EQ(FHost->GetModifiedCount(), 0);
}

TEST_F(DesignVerbs, AnEditorClosedWithOkMarksTheFormChangedAndCancelChangesNothing) {
  auto* update = Place<TQXUpdateSQL>(u"Upd1");
  update->SetConnection(FConn);
  auto* query = Place<TQXQuery>(u"Query1");
  query->SetConnection(FConn);
  // The query needs a statement of its own, so that the last check can show that OK without typing
  // leaves the text as it was.
  query->GetSQL()->SetText(u"SELECT * FROM ITEMS");
  auto* builder = Place<TQXGUIxFormsQBldrDialog>(u"QB1");
  builder->SetConnection(FConn);
  struct TCase {
    TComponent* FComponent;
    int FVerb;
    QString FShot;
    // The caption the editor shows; empty for one without the component's name.
    String FCaption;
  };
  const TCase cases[] = {
      {FConn, 0, QStringLiteral("design_verb_connedit"), u"Quonix Connection Editor - [Conn1]"},
      {update, 0, QStringLiteral("design_verb_usedit"), u"Quonix Update SQL Editor - [Upd1]"},
      {query, 0, QStringLiteral("design_verb_qedit"), u"Quonix Query Editor - [Query1]"},
      {builder, 0, QStringLiteral("design_verb_qbldr"), String()},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.FComponent->GetName()));
    String caption;
    // The caption is read while the dialog is open, as the form is not available once the verb has
    // returned.
    auto look = [&](TfrmQXGUIxFormsOptsBase& AForm) { caption = AForm.GetCaption(); };
    // Cancel comes first and must add 0 to the modified count. OK on the same component then adds
    // exactly 1, even though nothing was edited.
    EXPECT_EQ(RunDialogVerb(c.FComponent, c.FVerb, false, look, c.FShot), 0);
    if (!c.FCaption.empty()) {
      EXPECT_EQ(caption, c.FCaption);
    }
    EXPECT_EQ(RunDialogVerb(c.FComponent, c.FVerb, true), 1);
  }
  EXPECT_EQ(query->GetSQL()->GetStrings(0), u"SELECT * FROM ITEMS");
}

TEST_F(DesignVerbs, TheCommandEditorEditsACopyAndTheCommandTakesItBackOnOkOnly) {
  auto* command = Place<TQXCommand>(u"Cmd1");
  command->SetConnection(FConn);
  command->SetCommandText(u"SELECT * FROM ITEMS WHERE ID = :ID AND &WHERE", false);
  // The parameter and the macro are looked up by name, so the command text that contains them has
  // to be set before this.
  command->ParamByName(u"ID")->SetAsInteger(2);
  command->MacroByName(u"WHERE")->SetAsRaw(u"1 = 1");
  // One setting from each option group (fetch, format, resource, update) stands for its group, so
  // a group left out of the copy in either direction shows.
  command->GetFetchOptions()->SetRowsetSize(17);
  command->GetFormatOptions()->SetMaxStringSize(77);
  command->GetResourceOptions()->SetCmdExecTimeout(4321);
  command->GetUpdateOptions()->SetEnableDelete(false);
  // Read back rather than repeated as a literal, so the comparisons hold whatever line ending
  // GetText adds.
  const String text = command->GetCommandText()->GetText();

  // What the editor was given: the command's name, text, parameter value, macro and options.
  String shownSQL;
  int rowsetSize = 0, paramValue = 0;
  String macro;
  // Serves both the Cancel and the OK run. It reads everything from the editor's query before it
  // types, since typing may already change that query.
  auto typed = [&](TfrmQXGUIxFormsOptsBase& AForm) {
    // A cast to a reference throws std::bad_cast for another form, so no null check is needed.
    auto& form = dynamic_cast<TfrmQXGUIxFormsQEdit&>(AForm);
    TQXCustomQuery* edited = form.GetQuery();
    shownSQL = edited->GetSQL()->GetText();
    rowsetSize = edited->GetFetchOptions()->GetRowsetSize();
    paramValue = edited->ParamByName(u"ID")->GetAsInteger();
    macro = edited->MacroByName(u"WHERE")->GetAsRaw();
    // The new text swaps :ID for :LOW and keeps &WHERE, which lets the checks after OK tell a
    // dropped parameter from a kept macro.
    TypeSQL(form.GetMemo(), QStringLiteral("SELECT NAME FROM ITEMS WHERE ID > :LOW AND &WHERE"));
  };
  EXPECT_EQ(RunDialogVerb(command, 0, false, typed), 0);
  EXPECT_EQ(shownSQL, text);
  EXPECT_EQ(rowsetSize, 17);
  EXPECT_EQ(paramValue, 2);
  EXPECT_EQ(macro, u"1 = 1");
  EXPECT_EQ(command->GetCommandText()->GetText(), text) << "Cancel";
  // After Cancel the parameter list must still belong to the old text, not to the one typed into
  // the copy.
  EXPECT_NE(command->FindParam(u"ID"), nullptr);

  EXPECT_EQ(RunDialogVerb(command, 0, true, typed), 1);
  ASSERT_EQ(command->GetCommandText()->GetCount(), 1);
  EXPECT_EQ(command->GetCommandText()->GetStrings(0), u"SELECT NAME FROM ITEMS WHERE ID > :LOW AND &WHERE");
  // The parameters follow the new text: LOW has appeared and ID is gone. The macro is named in
  // both texts, so its value 1 = 1 survives.
  EXPECT_NE(command->FindParam(u"LOW"), nullptr);
  EXPECT_EQ(command->FindParam(u"ID"), nullptr);
  EXPECT_EQ(command->MacroByName(u"WHERE")->GetAsRaw(), u"1 = 1");
  // These values have been to the editor's query and back, so a group reset on the way would fail
  // here.
  EXPECT_EQ(command->GetFetchOptions()->GetRowsetSize(), 17);
  EXPECT_EQ(command->GetFormatOptions()->GetMaxStringSize(), 77);
  EXPECT_EQ(command->GetResourceOptions()->GetCmdExecTimeout(), 4321);
  EXPECT_FALSE(command->GetUpdateOptions()->GetEnableDelete());
}

TEST_F(DesignVerbs, ExecuteLeavesPreparedAsItWasAlsoWhenItFails) {
  auto* query = Place<TQXQuery>(u"Query1");
  query->SetConnection(FConn);
  auto* command = Place<TQXCommand>(u"Cmd1");
  command->SetConnection(FConn);
  struct TCase {
    bool FCommand;
    bool FPrepared;
    const char16_t* FSQL;
    bool FFails;
  };
  // The failing inserts use key 1 or 2, which SetUp has already stored, or a table that does not
  // exist. The good ones leave ID out and let SQLite assign it, so they never collide.
  const TCase cases[] = {
      {false, false, u"INSERT INTO ITEMS(NAME) VALUES ('cap')", false},
      {false, false, u"INSERT INTO NO_SUCH_TABLE VALUES (1)", true},
      {false, true, u"INSERT INTO ITEMS(ID, NAME) VALUES (2, 'twice')", true},
      {false, false, u"INSERT INTO ITEMS(ID, NAME) VALUES (1, 'twice')", true},
      {false, true, u"INSERT INTO ITEMS(NAME) VALUES ('cup')", false},
      {true, false, u"INSERT INTO ITEMS(NAME) VALUES ('cog')", false},
      {true, false, u"INSERT INTO ITEMS(ID, NAME) VALUES (1, 'twice')", true},
      {true, true, u"INSERT INTO ITEMS(NAME) VALUES ('cam')", false},
      {true, true, u"INSERT INTO ITEMS(ID, NAME) VALUES (2, 'twice')", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.FSQL) + (c.FCommand ? " (command)" : " (query)") + (c.FPrepared ? " prepared" : ""));
    TComponent* component = c.FCommand ? static_cast<TComponent*>(command) : query;
    if (c.FCommand) {
      // Unpreparing before the text changes gives each case a known start, free of the state that
      // the previous one left on the shared component.
      command->SetPrepared(false);
      command->SetCommandText(c.FSQL, true);
    } else {
      query->SetPrepared(false);
      query->GetSQL()->SetText(c.FSQL);
    }
    // A key conflict appears only on execution, so those statements can be prepared here. The one
    // on the missing table would already fail at this point, outside the verb, and is therefore
    // run unprepared only.
    if (c.FPrepared) c.FCommand ? command->Prepare() : query->Prepare();
    const String rows = Count();
    // Execute is verb 1 for a command, after its query editor, and verb 2 for a query, which has
    // the fields editor in between.
    const int verb = c.FCommand ? 1 : 2;
    if (c.FFails)
      EXPECT_ANY_THROW(FHost->ComponentEditor(component)->ExecuteVerb(verb));
    else
      EXPECT_NO_THROW(FHost->ComponentEditor(component)->ExecuteVerb(verb));
    // Holds on both paths: a verb that prepared for its own use must undo that even when the
    // statement throws.
    EXPECT_EQ(c.FCommand ? command->GetPrepared() : query->GetPrepared(), c.FPrepared);
    // Checks both directions at once: a good insert must change the count, for example from 2 to 3
    // in the first case, and a failed one must leave it alone.
    EXPECT_EQ(Count() != rows, !c.FFails);
  }
  EXPECT_EQ(FHost->GetModifiedCount(), 0);
}

TEST_F(DesignVerbs, TheDataMoveAndScriptVerbsRunTheirComponent) {
  const String text = NewFile(u"qxdesignmove");
  {
    TStringList lines;
    // A header line and two rows. Keys 3 and 4 follow the stored 1 and 2, so the move meets no
    // conflict.
    lines.SetText(u"ID;NAME\n3;cap\n4;cup\n");
    lines.SaveToFile(text);
  }
  auto* destination = Place<TQXQuery>(u"Dest1");
  destination->SetConnection(FConn);
  destination->GetSQL()->SetText(u"SELECT ID, NAME FROM ITEMS");
  auto* move = Place<TQXDataMove>(u"Move1");
  move->SetSourceKind(TQXDataSourceKind::skText);
  move->SetTextFileName(text);
  move->SetDestination(destination);
  // One editor runs the three steps in the order they depend on: the guess yields the fields, the
  // mappings are built from them, and the move uses both.
  std::unique_ptr<TComponentEditor> mover = FHost->ComponentEditor(move);
  mover->ExecuteVerb(1);  // guess the text format
  // Fatal, because the next line reads the second field.
  ASSERT_EQ(move->GetTextDataDef()->GetFields()->GetCount(), 2);
  EXPECT_EQ(move->GetTextDataDef()->GetFields()->GetItems(1)->GetFieldName(), u"NAME");
  mover->ExecuteVerb(2);  // add all mappings
  EXPECT_EQ(move->GetMappings()->GetCount(), 2);
  mover->ExecuteVerb(0);
  // The two rows from SetUp plus the two from the file.
  EXPECT_EQ(Count(), u"4");

  auto* script = Place<TQXScript>(u"Script1");
  script->SetConnection(FConn);
  script->GetSQLScripts()->Add()->GetSQL()->SetText(u"INSERT INTO ITEMS(NAME) VALUES ('scripted');");
  std::unique_ptr<TComponentEditor> runner = FHost->ComponentEditor(script);
  runner->ExecuteVerb(1);  // validate: nothing runs
  EXPECT_EQ(Count(), u"4");
  runner->ExecuteVerb(0);
  // The count was still 4 after validating, so the fifth row comes from this execution alone.
  EXPECT_EQ(Count(), u"5");
  EXPECT_EQ(FHost->GetModifiedCount(), 0);
}

TEST_F(DesignVerbs, TheQueryDoubleClickFollowsTheFieldsEditorOption) {
  auto* query = Place<TQXQuery>(u"Query1");
  query->SetConnection(FConn);
  query->GetSQL()->SetText(u"SELECT * FROM ITEMS");
  // A global switch read when the component is double-clicked. TearDown sets it back to false.
  GQXDCFieldsEditor = true;
  FHost->ComponentEditor(query)->Edit();
  EXPECT_EQ(FHost->GetFieldsEditorRequests(), std::vector<String>{u"Query1: TQXDSDesigner"});

  GQXDCFieldsEditor = false;
  bool editor = false;
  // Armed before Edit for the same reason as in RunDialogVerb. Any other window is closed so that
  // the test can go on and fail on the flag.
  QXAnswerNextModal([&](QWidget* AModal) {
    auto* form = dynamic_cast<TfrmQXGUIxFormsQEdit*>(AModal);
    editor = form != nullptr;
    if (form)
      QTest::mouseClick(form->GetCancelButton(), Qt::LeftButton);
    else
      AModal->close();
  });
  FHost->ComponentEditor(query)->Edit();
  EXPECT_TRUE(editor);
  EXPECT_EQ(FHost->GetFieldsEditorRequests().size(), 1u) << "the query editor, not the fields editor";
}

TEST_F(DesignVerbs, AFieldTheFieldsEditorAddsTakesItsColumnsAttributes) {
  auto* query = Place<TQXQuery>(u"Query1");
  query->SetConnection(FConn);
  // Each column brings out one attribute: a key, a NOT NULL column and an expression that cannot
  // be written back.
  query->GetSQL()->SetText(u"SELECT ID, NAME, PRICE * 2 AS DOUBLED FROM ITEMS");
  // The verb has to run first, as it is what hands the host the designer fetched on the next line.
  FHost->ComponentEditor(query)->ExecuteVerb(1);
  std::unique_ptr<TDSDesigner> designer = FHost->FieldsDesigner();
  ASSERT_NE(designer, nullptr);
  EXPECT_TRUE(designer->SupportsAggregates());
  EXPECT_TRUE(designer->SupportsInternalCalc());

  struct TCase {
    const char16_t* FField;
    bool FRequired;
    bool FReadOnly;
    bool FInKey;
  };
  // NAME is NOT NULL and so required. DOUBLED is computed and so read-only. ID is the primary key
  // and goes into the key flags, yet is not required, because SQLite assigns an INTEGER PRIMARY
  // KEY when none is given.
  const TCase cases[] = {
      {u"NAME", true, false, false},
      {u"DOUBLED", false, true, false},
      {u"ID", false, false, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.FField));
    TField* field = designer->DoCreateField(c.FField, FHost->GetForm());
    ASSERT_NE(field, nullptr);
    // The name joins the dataset's name and the column's, for example Query1NAME.
    EXPECT_EQ(field->GetName(), u"Query1" + String(c.FField));
    EXPECT_EQ(field->GetDataSet(), query);
    EXPECT_EQ(field->GetRequired(), c.FRequired);
    EXPECT_EQ(field->GetReadOnly(), c.FReadOnly);
    EXPECT_EQ(field->GetProviderFlags().Contains(TProviderFlag::pfInKey), c.FInKey);
  }
  // Opening with the created fields in place shows that they bind to the real columns. The first
  // row is the pen with key 1.
  query->Open();
  EXPECT_EQ(query->FieldByName(u"NAME")->GetAsString(), u"pen");
}

}  // namespace QuonixTest
