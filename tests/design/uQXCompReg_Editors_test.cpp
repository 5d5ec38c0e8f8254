// The dialog editors of the object inspector as a designer uses them: file and folder pickers
// answered in place of the user, the field list editor driven with keys and the mouse, the SQL
// text through the host's own string-list editor, and the units a form needs.
#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "QXGuiTest_fixture.h"
#include "uQXCompClient.h"
#include "uQXCompDataMove.h"
#include "uQXCompGUIx.h"
#include "uQXCompReg_fixture.h"
#include "uQXCompScript.h"
#include "uQXGUIxFormsfFields.h"
#include "uQXPhysSQLite.h"

namespace QuonixTest {

namespace {

// The scripted user, who also keeps each file request as the editor made it.
class TRecordingPrompts : public TQXScriptedPrompts {
 public:
  // The request is copied before the base class answers it. ARequest is a non-const reference that
  // the answer can change, so a later copy could show the file picked and not the one the editor
  // proposed.
  bool OpenFile(TQXFileRequest& ARequest) override {
    FRequests.push_back(ARequest);
    return TQXScriptedPrompts::OpenFile(ARequest);
  }
  std::vector<TQXFileRequest> FRequests;
};

}  // namespace

using DesignEditors = DesignSQLite;

// Every case takes one editor through three dialogs: cancelled, answered with a file, and
// cancelled again. The last one is there only to see where a dialog opens after a choice has been
// made.
TEST_F(DesignEditors, FilePickersOfferTheirFilterAndWriteOnlyAChosenFile) {
  auto* move = Place<TQXDataMove>(u"DataMove1");
  auto* script = Place<TQXScript>(u"Script1");
  auto* query = Place<TQXQuery>(u"Query1");
  auto* link = Place<TQXPhysSQLiteDriverLink>(u"SQLiteLink1");
  struct TCase {
    TPersistent* FObject;
    const char16_t* FProp;
    const char16_t* FExt;
    const char16_t* FFilter;
  };
  const TCase cases[] = {
      {FManager.get(), u"ConnectionDefFileName", u"ini", u"Ini Files (*.ini)|*.ini|All files (*.*)|*.*"},
      {move, u"TextFileName", u"txt", u"Text Files (*.txt)|*.txt|CSV Files (*.csv)|*.csv|All files (*.*)|*.*"},
      {move, u"LogFileName", u"log", u"Log Files (*.log)|*.log|Text Files (*.txt)|*.txt|All files (*.*)|*.*"},
      {script, u"SQLScriptFileName", u"sql", u"SQL Files (*.sql)|*.sql|All files (*.*)|*.*"},
      {query->GetResourceOptions(), u"PersistentFileName", u"qxb",
       u"XML Files (*.xml)|*.xml|Binary Files (*.qxb)|*.qxb|All files (*.*)|*.*"},
      {link, u"VendorLib", u"so", u"Shared Objects (*.so*)|*.so*|All files (*.*)|*.*"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.FProp));
    std::unique_ptr<TPropertyEditor> editor = FHost->PropertyEditor(c.FObject, c.FProp);
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->GetAttributes().Contains(TPropertyAttribute::paDialog));
    // Both baselines are taken before the first dialog, so the cancelled one must leave value and
    // count exactly here, and the accepted one must raise the count by one and no more.
    const String before = editor->GetValue();
    const int modified = FHost->GetModifiedCount();
    {
      // The prompts object is never handed to the editor; being alive while Edit() runs is enough.
      // Each dialog gets an object of its own, so its FRequests starts empty and index 0 is that
      // dialog's request.
      TRecordingPrompts prompts;
      prompts.AnswerOpen(false);
      editor->Edit();
      EXPECT_EQ(editor->GetValue(), before) << "Cancel writes nothing";
      EXPECT_EQ(FHost->GetModifiedCount(), modified);
      // This has to be an ASSERT, because the next lines index FRequests[0], which does not exist
      // when the editor asked for nothing.
      ASSERT_EQ(prompts.FRequests.size(), 1u);
      EXPECT_EQ(prompts.FRequests[0].FDefaultExt, c.FExt);
      EXPECT_EQ(prompts.FRequests[0].FFilter, c.FFilter);
      EXPECT_EQ(prompts.FRequests[0].FFileName, before) << "the dialog starts at the current value";
    }
    // The chosen file is written; the next dialog starts in its folder.
    const String chosen = c.FObject == FManager.get() ? FDefsFile : u"/srv/design/chosen." + String(c.FExt);
    {
      // For a case with extension "txt" the answer is "/srv/design/chosen.txt". The manager's case
      // is answered with the fixture's FDefsFile instead of such a made-up path.
      TRecordingPrompts prompts;
      prompts.AnswerOpen(true, chosen);
      editor->Edit();
    }
    EXPECT_EQ(editor->GetValue(), chosen);
    EXPECT_EQ(FHost->GetModifiedCount(), modified + 1);
    TRecordingPrompts prompts;
    prompts.AnswerOpen(false);
    editor->Edit();
    EXPECT_EQ(prompts.FRequests.at(0).FInitialDir, ExtractFilePath(chosen));
  }
}

// The two answers are used up in order: the first Edit() gets a folder, the second an empty
// string, which stands for a user who chose nothing.
TEST_F(DesignEditors, TheFolderPickerWritesOnlyAFolderChosen) {
  auto* link = Place<TQXPhysSQLiteDriverLink>(u"SQLiteLink1");
  auto* conn = Place<TQXConnection>(u"Connection1");
  struct TCase {
    TPersistent* FObject;
    const char16_t* FProp;
  };
  const TCase cases[] = {{link, u"VendorHome"},
                         {conn->GetTopResourceOptions(), u"DefaultStoreFolder"},
                         {conn->GetTopResourceOptions(), u"BackupFolder"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.FProp));
    std::unique_ptr<TPropertyEditor> editor = FHost->PropertyEditor(c.FObject, c.FProp);
    ASSERT_NE(editor, nullptr);
    TQXScriptedPrompts prompts;
    prompts.AnswerFolder(u"/srv/design/home").AnswerFolder(String());
    editor->Edit();
    const String chosen = editor->GetValue();
    // Only the first 16 characters are compared, the length of "/srv/design/home", so an object
    // may keep the folder with something after it, such as a closing separator. The second check
    // compares with the value kept, not with the literal.
    EXPECT_EQ(chosen.substr(0, 16), u"/srv/design/home") << "the folder chosen, as the object keeps it";
    editor->Edit();
    EXPECT_EQ(editor->GetValue(), chosen) << "an empty choice writes nothing";
    // Two entries show that the second Edit() really asked. Without this check, an editor that
    // opened no dialog at all would also leave the value unchanged.
    EXPECT_EQ(prompts.GetAsked(), (std::vector<String>{u"BrowseForFolder: Select folder", u"BrowseForFolder: Select folder"}));
  }
}

// Each field-list editor opens the field list editor over its dataset with its caption; the
// user includes a field with the Insert key and chooses OK.
TEST_F(DesignEditors, FieldListEditorsOpenOverTheirDatasetWithTheirCaption) {
  auto* master = Place<TQXMemTable>(u"Master1");
  auto* detail = Place<TQXMemTable>(u"Detail1");
  // The master's own fields are offered for its detail: its third one is "M".
  for (const char16_t* name : {u"B", u"A", u"M"}) master->GetFieldDefs()->Add(name, TFieldType::ftInteger, 0, false);
  // The detail ends in "C" where the master ends in "M", so the list on offer tells which of the
  // two datasets an editor read. "A" is not the first definition, so a result of "B;A" can't come
  // from the fields' own order.
  for (const char16_t* name : {u"B", u"A", u"C"}) detail->GetFieldDefs()->Add(name, TFieldType::ftInteger, 0, false);
  master->CreateDataSet();
  detail->CreateDataSet();
  auto* source = Place<TDataSource>(u"MasterSource1");
  source->SetDataSet(master);
  detail->SetMasterSource(source);
  TQXIndex* index = detail->GetIndexes()->Add();

  struct TCase {
    TPersistent* FObject;
    const char16_t* FProp;
    const char16_t* FCaption;
    QStringList FSource;  // before the user's choice, with "B" included
    const char16_t* FResult;
  };
  const TCase cases[] = {
      {detail, u"IndexFieldNames", u"Select sort field list", {"A", "C"}, u"B;A"},
      {index, u"Fields", u"Select sort field list", {"A", "C"}, u"B;A"},
      {index, u"DescFields", u"Select sort field list", {"A", "C"}, u"B;A"},
      {detail, u"MasterFields", u"Select master dataset field list", {"A", "M"}, u"B;A"},
      {detail->GetUpdateOptions(), u"KeyFields", u"Select primary key field list", {"A", "C"}, u"B;A"},
      {detail->GetUpdateOptions(), u"AutoIncFields", u"Select auto incremented field list", {"A", "C"}, u"B;A"},
  };
  // In each case the value starts as "B", which leaves for example "A" and "C" on offer. Insert on
  // row 0 adds "A" behind "B", and OK writes "B;A".
  for (const TCase& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.FProp));
    std::unique_ptr<TPropertyEditor> editor = FHost->PropertyEditor(c.FObject, c.FProp);
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->GetAttributes().Contains(TPropertyAttribute::paDialog));
    editor->SetValue(u"B");
    // Set from inside the callback, because a dialog that never opened would otherwise skip the
    // checks in there unnoticed. A failed ASSERT in the lambda leaves only the lambda, and the
    // flag then stays false as well.
    bool shown = false;
    // The answer must be registered before Edit(), which does not return until the modal form is
    // closed; the click on OK at the end of the callback closes it.
    QXAnswerNextModal([&](QWidget* AModal) {
      auto* form = dynamic_cast<TfrmQXGUIxFormsFields*>(AModal);
      ASSERT_NE(form, nullptr);
      shown = true;
      EXPECT_EQ(form->GetPrompt()->text(), QString::fromStdU16String(c.FCaption));
      QListWidget* src = form->GetFieldsBox()->SrcList;
      // The texts are read before the key press, since Insert takes the current row out of this
      // list.
      QStringList items;
      for (int i = 0; i < src->count(); ++i) items << src->item(i)->text();
      EXPECT_EQ(items, c.FSource);
      src->setCurrentRow(0);
      QTest::keyClick(src, Qt::Key_Insert);
      if (c.FObject == detail && String(c.FProp) == u"MasterFields") QXScreenshot(form, QStringLiteral("design_masterfields"));
      QTest::mouseClick(form->GetOkButton(), Qt::LeftButton);
    });
    editor->Edit();
    EXPECT_TRUE(shown);
    EXPECT_EQ(editor->GetValue(), c.FResult);
  }

  // Without a master source there is no dataset, and nothing opens.
  detail->SetMasterSource(nullptr);
  // No modal answer is registered here, so a form that opened would have nobody to close it. The
  // value "A" must come through Edit() untouched.
  std::unique_ptr<TPropertyEditor> masterFields = FHost->PropertyEditor(detail, u"MasterFields");
  masterFields->SetValue(u"A");
  masterFields->Edit();
  EXPECT_EQ(masterFields->GetValue(), u"A");
}

TEST_F(DesignEditors, SQLTextIsEditedInTheHostsListEditorAndTheSelectionIsSetAnew) {
  auto* query = Place<TQXQuery>(u"Query1");
  auto* command = Place<TQXCommand>(u"Command1");
  query->GetSQL()->SetText(u"select 1");
  command->GetCommandText()->SetText(u"select 3");
  FHost->SetSelections({query});
  // One answer for each Edit() below, in the order of the calls: the query's text is replaced, the
  // command's editor is cancelled.
  FHost->AnswerStringList(true, u"select 2").AnswerStringList(false);

  std::unique_ptr<TPropertyEditor> sql = FHost->PropertyEditor(query, u"SQL");
  ASSERT_NE(sql, nullptr);
  EXPECT_EQ(sql->GetValue(), u"(TStrings)");
  const int modified = FHost->GetModifiedCount();
  sql->Edit();
  // Trim removes white space around the list's text, such as a closing line break, so that only
  // the statement itself is compared.
  EXPECT_EQ(Trim(query->GetSQL()->GetText()), u"select 2");
  EXPECT_EQ(FHost->GetModifiedCount(), modified + 1);
  // The first entry comes from the test's own SetSelections above. The editor adds the other two,
  // an empty selection and then the query again.
  EXPECT_EQ(FHost->GetSelectionLog(), (std::vector<String>{u"Query1", u"", u"Query1"}));

  std::unique_ptr<TPropertyEditor> text = FHost->PropertyEditor(command, u"CommandText");
  ASSERT_NE(text, nullptr);
  text->Edit();
  EXPECT_EQ(Trim(command->GetCommandText()->GetText()), u"select 3") << "Cancel keeps the text";
  // The count still stands at the one change made by the query's editor, so the cancelled edit
  // reported none.
  EXPECT_EQ(FHost->GetModifiedCount(), modified + 1);
  ASSERT_EQ(FHost->GetStringListRequests().size(), 2u);
  EXPECT_EQ(Trim(FHost->GetStringListRequests()[0]), u"SQL: select 1");
  EXPECT_EQ(Trim(FHost->GetStringListRequests()[1]), u"CommandText: select 3");
}

// The lists are compared whole, so order and duplicates count too. Each step adds a component to
// the same form and expects the earlier units unchanged, with the new ones at the end.
TEST_F(DesignEditors, RequiredUnitsFollowTheFormsComponentsInOrder) {
  const std::vector<String> datasetUnits = {u"uQXStanIntf", u"uQXStanOption", u"uQXStanParam", u"uQXStanError",
                                            u"uQXDatSManager", u"uQXPhysIntf", u"uQXDAptIntf", u"uQXStanAsync",
                                            u"uQXDAptManager"};
  Place<TQXQuery>(u"Query1");
  EXPECT_EQ(FHost->RequiresUnits(), datasetUnits) << "a query is a dataset, an adapted and an RDBMS dataset";

  // A link reports its unit through the editor of another component on the form.
  Place<TQXPhysSQLiteDriverLink>(u"SQLiteLink1");
  std::vector<String> units = datasetUnits;
  units.push_back(u"uQXStanExprFuncs");
  EXPECT_EQ(FHost->RequiresUnits(), units);

  // A dialog component names the unit of its provider's implementation.
  auto* login = Place<TQXGUIxLoginDialog>(u"Login1");
  struct TCase {
    const char16_t* FProvider;
    std::vector<String> FUnits;
  };
  const TCase cases[] = {{u"Forms", {u"uQXGUIxIntf", u"uQXGUIxFormsfLogin"}},
                         {u"FMX", {u"uQXGUIxIntf", u"uQXGUIxFMXfLogin"}},
                         {u"forms", {u"uQXGUIxIntf"}}};
  // One login component goes through all the providers, so a unit named for the previous provider
  // must disappear again. The last case, "forms" in lower case, yields only the interface unit:
  // the provider's name is matched with its case.
  for (const TCase& c : cases) {
    login->SetProvider(c.FProvider);
    std::vector<String> expected = units;
    expected.insert(expected.end(), c.FUnits.begin(), c.FUnits.end());
    EXPECT_EQ(FHost->RequiresUnits(), expected) << StringToUtf8(c.FProvider);
  }
}

}  // namespace QuonixTest
