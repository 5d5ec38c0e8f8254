// The option frames over an option chain manager -> connection -> query, driven with clicks and
// typing: a save assigns only what the user changed, a bad entry assigns nothing at all, the
// connection-level and generator-bound controls come and go with the object and the mode.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include "QXApplication.h"
#include "QXGuiTest_fixture.h"
#include "QXPanelTree.h"
#include "RtlExcept.h"
#include "uQXCompClient.h"
#include "uQXGUIxFormsfFetchOptions.h"
#include "uQXGUIxFormsfFormatOptions.h"
#include "uQXGUIxFormsfResourceOptions.h"
#include "uQXGUIxFormsfUpdateOptions.h"
#include "uQXStanOption.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

// A missing child is reported by name as a failure and null is returned. The default type serves
// callers that only click the child or ask for its state.
template <class T = QWidget>
T* Child(QWidget* AFrame, const char* AName) {
  T* child = AFrame->findChild<T*>(QLatin1String(AName));
  EXPECT_NE(child, nullptr) << AName;
  return child;
}

// The text goes in through key events, as a user's would, so the frame notices the edit. The old
// text is deleted separately, so an empty AText leaves the edit blank.
void Type(QWidget* AFrame, const char* AEdit, const QString& AText) {
  auto* edit = Child<QLineEdit>(AFrame, AEdit);
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Delete);
  QTest::keyClicks(edit, AText);
}

void Tick(QWidget* AFrame, const char* ACheck) {
  auto* check = Child<QCheckBox>(AFrame, ACheck);
  // The click goes near the left edge, where the box itself is; the middle of a wide check box may
  // lie beyond its label and would not toggle it.
  QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(6, check->height() / 2));
}

// The assigned values of an option set, as ordinals.
template <class O>
std::vector<int> Assigned(O* AOpts) {
  // The ordinals come out in ascending order, so an expected list has to be sorted the same way.
  std::vector<int> bits;
  for (int i = 0; i < 64; ++i)
    if (AOpts->IsAssigned(i)) bits.push_back(i);
  return bits;
}

// A connection under the manager and a query under the connection, with the frames shown.
class OptionFrames : public testing::Test {
 protected:
  void SetUp() override {
    // From here the query inherits each option it does not set itself.
    Query.SetConnection(&Conn);
    for (QWidget* frame : {static_cast<QWidget*>(&Fetch), static_cast<QWidget*>(&Update),
                           static_cast<QWidget*>(&Resource), static_cast<QWidget*>(&Format)}) {
      frame->show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    }
    // A second pass with another cast, because OnModified belongs to the common base of the frames
    // and not to QWidget. All four frames count into the same Modified.
    for (TQXGUIxFormsOptionFrame* frame : {static_cast<TQXGUIxFormsOptionFrame*>(&Fetch),
                                           static_cast<TQXGUIxFormsOptionFrame*>(&Update),
                                           static_cast<TQXGUIxFormsOptionFrame*>(&Resource),
                                           static_cast<TQXGUIxFormsOptionFrame*>(&Format)})
      frame->OnModified = [this](QWidget*) { ++Modified; };
  }
  // The connection is declared before the query and the frames, so it is destroyed after
  // everything that may refer to it.
  TQXConnection Conn;
  TQXQuery Query;
  TfrmQXGUIxFormsFetchOptions Fetch;
  TfrmQXGUIxFormsUpdateOptions Update;
  TfrmQXGUIxFormsResourceOptions Resource;
  TfrmQXGUIxFormsFormatOptions Format;
  int Modified = 0;
};

using DT = TQXDataType;

// "Source -> Target [bounds] mask" of each rule.
std::vector<std::string> Rules(TQXMapRules* ARules) {
  std::vector<std::string> lines;
  for (int i = 0; i < ARules->GetCount(); ++i) {
    const TQXMapRule* r = ARules->GetItems(i);
    // A bound that is not set shows as -1 for precision and scale and as 4294967295 for the
    // unsigned sizes.
    lines.push_back(Utf8Encode(GetEnumName(r->GetSourceDataType()) + u" -> " + GetEnumName(r->GetTargetDataType()) +
                               Format(u" [%d %d %d %d %u %u] ", {r->GetPrecMin(), r->GetPrecMax(), r->GetScaleMin(),
                                                                 r->GetScaleMax(), r->GetSizeMin(), r->GetSizeMax()}) +
                               r->GetNameMask()));
  }
  return lines;
}

// The cells of the grid, row by row, joined by "|".
std::vector<std::string> Cells(QTableWidget* AGrid) {
  std::vector<std::string> rows;
  for (int r = 0; r < AGrid->rowCount(); ++r) {
    QStringList cells;
    // A cell that has no item reads as empty, so a blank row of nine columns gives eight bars.
    for (int c = 0; c < AGrid->columnCount(); ++c) cells << (AGrid->item(r, c) ? AGrid->item(r, c)->text() : QString());
    rows.push_back(cells.join(QLatin1Char('|')).toStdString());
  }
  return rows;
}

void ClickCell(QTableWidget* AGrid, int ARow, int AColumn) {
  const QRect cell = AGrid->visualRect(AGrid->model()->index(ARow, AColumn));
  // The viewport receives the mouse events, and visualRect already answers in its coordinates.
  QTest::mouseClick(AGrid->viewport(), Qt::LeftButton, {}, cell.center());
}

// Opens the cell's editor with F2, replaces its text and takes it with Enter.
void TypeInCell(QTableWidget* AGrid, int ARow, int AColumn, const QString& AText) {
  // A closed editor is deleted later by an event. Flushing those events first keeps the search
  // below from finding the editor of the previous cell.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ClickCell(AGrid, ARow, AColumn);
  QTest::keyClick(AGrid, Qt::Key_F2);
  QLineEdit* editor = nullptr;
  for (QLineEdit* edit : AGrid->viewport()->findChildren<QLineEdit*>())
    if (edit->isVisible()) editor = edit;
  ASSERT_NE(editor, nullptr);
  editor->selectAll();
  QTest::keyClick(editor, Qt::Key_Delete);
  QTest::keyClicks(editor, AText);
  QTest::keyClick(editor, Qt::Key_Return);
  // The grid takes an editor's text on Enter through a queued call.
  QCoreApplication::processEvents();
}

// The type list appears over the cell some time after the click or key, so it is waited for; null
// means that none became visible. Callers ask again after each move to another row.
QComboBox* TypeList(QTableWidget* AGrid) {
  QComboBox* list = nullptr;
  QXWaitFor([&] {
    for (QComboBox* combo : AGrid->findChildren<QComboBox*>(QStringLiteral("mo_cbxDataType")))
      if (combo->isVisible()) list = combo;
    return list != nullptr;
  });
  return list;
}

// Three rules at the connection, which the query inherits.
void ThreeRules(TQXFormatOptions* AOpts) {
  // The options are given rules of their own before the list is fetched, so the additions go to
  // this level.
  AOpts->SetOwnMapRules(true);
  TQXMapRules* rules = AOpts->GetMapRules();
  rules->Add(DT::dtInt32, DT::dtInt64);
  // Precision 10 to 18 and scale 0 to 4; the shorter call below gives the size bounds 0 to 100
  // instead. The grid shows them in columns 2 to 7.
  rules->Add(10, 18, 0, 4, DT::dtBCD, DT::dtDouble);
  TQXMapRule* memo = rules->Add(0, 100, DT::dtAnsiString, DT::dtWideString);
  memo->SetNameMask(u"NAME%");
}

}  // namespace

TEST_F(OptionFrames, AnUntouchedSaveAssignsNothingAtAnyLevel) {
  // Saving the query's frame must not turn this inherited 33 into a value of the query's own.
  Conn.GetFetchOptions()->SetRowsetSize(33);  // the query inherits an own value of its parent
  struct Case {
    const char* What;
    std::function<void()> LoadSave;
    std::function<std::vector<int>()> Assigned;
  };
  const Case cases[] = {
      {"fetch, connection", [&] { Fetch.LoadFrom(Conn.GetFetchOptions()); Fetch.SaveTo(Conn.GetFetchOptions()); },
       [&] { return Assigned(Conn.GetFetchOptions()); }},
      {"fetch, query", [&] { Fetch.LoadFrom(Query.GetFetchOptions()); Fetch.SaveTo(Query.GetFetchOptions()); },
       [&] { return Assigned(Query.GetFetchOptions()); }},
      {"update, connection", [&] { Update.LoadFrom(Conn.GetUpdateOptions()); Update.SaveTo(Conn.GetUpdateOptions()); },
       [&] { return Assigned(Conn.GetUpdateOptions()); }},
      {"update, query", [&] { Update.LoadFrom(Query.GetUpdateOptions()); Update.SaveTo(Query.GetUpdateOptions()); },
       [&] { return Assigned(Query.GetUpdateOptions()); }},
      {"resource, connection",
       [&] { Resource.LoadFrom(Conn.GetResourceOptions()); Resource.SaveTo(Conn.GetResourceOptions()); },
       [&] { return Assigned(Conn.GetResourceOptions()); }},
      {"resource, query",
       [&] { Resource.LoadFrom(Query.GetResourceOptions()); Resource.SaveTo(Query.GetResourceOptions()); },
       [&] { return Assigned(Query.GetResourceOptions()); }},
  };
  // Taken after the rowset size was set, since the connection's fetch options are the only ones
  // that start with something assigned.
  const std::vector<int> connFetch = Assigned(Conn.GetFetchOptions());
  for (const Case& c : cases) {
    c.LoadSave();
    if (std::string(c.What) == "fetch, connection") {
      EXPECT_EQ(c.Assigned(), connFetch) << c.What;
    } else {
      // A save that wrote every control back would list its options here, even though no value had
      // changed.
      EXPECT_EQ(c.Assigned(), std::vector<int>{}) << c.What;
    }
  }
  EXPECT_EQ(Query.GetFetchOptions()->GetRowsetSize(), 33) << "still inherited";
  EXPECT_EQ(Modified, 0) << "no notification while loading";
}

TEST_F(OptionFrames, OneChangeAssignsThatValueAlone) {
  using FV = TQXFetchOptionValue;
  using RV = TQXResourceOptionValue;
  TQXFetchOptions* fetch = Query.GetFetchOptions();
  TQXResourceOptions* resource = Query.GetResourceOptions();
  // Edit acts on the frame as a user would, Save writes the frame back and returns what is then
  // assigned, and Expected is that list in full, so a value assigned by mistake fails too.
  struct Case {
    const char* What;
    std::function<void()> Edit;
    std::function<std::vector<int>()> Save;
    std::vector<int> Expected;
  };
  TQXFormatOptions* format = Query.GetFormatOptions();
  // Remembered before the cases run, because the last one reverses it.
  const bool silent = resource->GetSilentMode();
  const Case cases[] = {
      {"rowset size", [&] { Type(&Fetch, "fo_edtRowSetSize", QStringLiteral("77")); },
       [&] {
         Fetch.SaveTo(fetch);
         EXPECT_EQ(fetch->GetRowsetSize(), 77);
         return Assigned(fetch);
       },
       {static_cast<int>(FV::evRowsetSize)}},
      {"one item to fetch, the set whole", [&] { Tick(&Fetch, "fo_cbIBlobs"); },
       [&] { Fetch.SaveTo(fetch); return Assigned(fetch); }, {static_cast<int>(FV::evItems)}},
      {"parameter data type, by the field types' order",
       [&] {
         auto* types = Child<QComboBox>(&Format, "mo_cbDefaultParamDataType");
         EXPECT_EQ(types->count(), 42);
         EXPECT_EQ(types->itemText(41), QStringLiteral("ftOraInterval"));
         // End goes to the last of the 42 entries, index 41, which must be stored as the field
         // type of that name.
         QTest::keyClick(types, Qt::Key_End);
       },
       [&] {
         Format.SaveTo(format);
         EXPECT_EQ(format->GetDefaultParamDataType(), TFieldType::ftOraInterval);
         return Assigned(format);
       },
       {static_cast<int>(TQXFormatOptionValue::fvDefaultParamDataType)}},
      {"wait cursor", [&] { Tick(&Resource, "ro_cbShowWaitCursor"); },
       [&] { Resource.SaveTo(resource); return Assigned(resource); }, {static_cast<int>(RV::rvSilentMode)}},
  };
  for (const Case& c : cases) {
    // Each case starts with nothing assigned. The frames are loaded after the clearing, because a
    // save compares with what was loaded and would otherwise work from the case before.
    fetch->SetAssignedValues({});
    resource->SetAssignedValues({});
    format->SetAssignedValues({});
    Fetch.LoadFrom(fetch);
    Resource.LoadFrom(resource);
    Format.LoadFrom(format);
    // Read after the loads, so that only the edit can raise it.
    const int before = Modified;
    c.Edit();
    EXPECT_GT(Modified, before) << c.What;
    EXPECT_EQ(c.Save(), c.Expected) << c.What;
  }
  EXPECT_EQ(resource->GetSilentMode(), !silent) << "the box shows the wait cursor, not the silent mode";
  // The box shows the reverse of the silent mode: if that was off, the box was ticked, and the
  // click unticks it and turns the silent mode on.
  EXPECT_EQ(Child<QCheckBox>(&Resource, "ro_cbShowWaitCursor")->isChecked(), silent);
}

TEST_F(OptionFrames, ABadIntegerAssignsNothingAndNamesItsEdit) {
  struct Case {
    const char* What;
    std::function<void()> Edit;
    std::function<void()> Save;
    const char16_t* Named;
    std::function<std::vector<int>()> Assigned;
  };
  const Case cases[] = {
      {"fetch",
       [&] {
         // A valid change stands beside the bad one. If the save assigned values as it read them,
         // 77 would already be stored when the delay failed.
         Type(&Fetch, "fo_edtRowSetSize", QStringLiteral("77"));
         Type(&Fetch, "fo_edtDetailDelay", QStringLiteral("12ms"));
       },
       [&] { Fetch.SaveTo(Query.GetFetchOptions()); }, u"[fo_edtDetailDelay]: '12ms'",
       [&] { return Assigned(Query.GetFetchOptions()); }},
      {"resource, out of range",
       [&] {
         Tick(&Resource, "ro_cbCreateParams");
         // The digits are all valid, but the number is beyond the 2147483647 of a 32-bit integer.
         Type(&Resource, "ro_edtServerOutputSize", QStringLiteral("99999999999"));
       },
       [&] { Resource.SaveTo(Conn.GetResourceOptions()); }, u"[ro_edtServerOutputSize]",
       [&] { return Assigned(Conn.GetResourceOptions()); }},
      {"resource, array size",
       [&] {
         Tick(&Resource, "ro_cbCreateParams");
         Type(&Resource, "ro_edtArrayDMLSize", QStringLiteral("ten"));
       },
       [&] { Resource.SaveTo(Conn.GetResourceOptions()); }, u"[ro_edtArrayDMLSize]",
       [&] { return Assigned(Conn.GetResourceOptions()); }},
  };
  for (const Case& c : cases) {
    // Reloading removes the bad text the previous case left in its edit, and brings the ticked box
    // back to the stored value so that ticking it is a change again.
    Fetch.LoadFrom(Query.GetFetchOptions());
    Resource.LoadFrom(Conn.GetResourceOptions());
    c.Edit();
    // A save that gets through is a failure in itself. The message has to name the edit, so that
    // the user can find it among the panels.
    try {
      c.Save();
      ADD_FAILURE() << c.What << ": saved";
    } catch (const EConvertError& e) {
      EXPECT_NE(e.GetMessage().find(c.Named), String::npos) << c.What << ": " << Utf8Encode(e.GetMessage());
    }
    EXPECT_EQ(c.Assigned(), std::vector<int>{}) << c.What << ": nothing assigned";
  }
}

TEST_F(OptionFrames, ConnectionLevelControlsComeAndGoWithTheObject) {
  // Asks whether the control would show if the frame did, which leaves out the state of the
  // windows around it.
  auto shown = [&](const char* AName) { return Child(&Resource, AName)->isVisibleTo(&Resource); };
  // The query comes first and the connection second, so the same frame must both hide these
  // controls and bring them back.
  Resource.LoadFrom(Query.GetResourceOptions());
  EXPECT_FALSE(shown("ro_cbAutoConnect"));
  EXPECT_FALSE(shown("ro_edtDefaultStorageFolder"));
  EXPECT_FALSE(shown("ro_cbDefaultStoreFormat"));
  EXPECT_TRUE(shown("ro_cbPersistent"));
  Resource.LoadFrom(Conn.GetResourceOptions());
  EXPECT_TRUE(shown("ro_cbAutoConnect"));
  EXPECT_TRUE(shown("ro_edtDefaultStorageFolder"));
  EXPECT_TRUE(shown("ro_cbDefaultStoreFormat"));
  EXPECT_TRUE(Child<QCheckBox>(&Resource, "ro_cbKeepConnection")->isChecked() ==
              Conn.GetTopResourceOptions()->GetKeepConnection());

  // The folder buttons ask through the prompts; cancelling keeps the text.
  TQXScriptedPrompts prompts;
  // The two answers serve the two clicks in turn: a folder first, then an empty one, which stands
  // for cancelling.
  prompts.AnswerFolder(u"/data/store").AnswerFolder(String());
  QTest::mouseClick(Child(&Resource, "ro_btnFld1"), Qt::LeftButton);
  QTest::mouseClick(Child(&Resource, "ro_btnFld1"), Qt::LeftButton);
  EXPECT_EQ(Child<QLineEdit>(&Resource, "ro_edtDefaultStorageFolder")->text(), QStringLiteral("/data/store"));
  EXPECT_EQ(prompts.GetAsked().front().find(u"Select storage files folder") != String::npos, true);
  Resource.SaveTo(Conn.GetResourceOptions());
  EXPECT_EQ(Conn.GetTopResourceOptions()->GetDefaultStoreFolder(), u"/data/store");
  EXPECT_EQ(Assigned(Conn.GetResourceOptions()), std::vector<int>{static_cast<int>(TQXResourceOptionValue::rvDefaultStoreFolder)});
}

TEST_F(OptionFrames, APresetThenSaveAssignsOnlyWhatDiffers) {
  using UV = TQXUpdateOptionValue;
  TQXUpdateOptions* opts = Query.GetUpdateOptions();
  // One of the preset's values is the current one already: it stays inherited.
  Conn.GetUpdateOptions()->SetLockMode(TQXLockMode::lmOptimistic);
  Update.LoadFrom(opts);
  auto* menu = Child<QMenu>(&Update, "uo_PopupMenu1");
  QTest::mouseClick(Child(&Update, "uo_SpeedButton1"), Qt::LeftButton);
  // The menu opens from the click's event, so its actions have a place to click only once it is
  // visible.
  ASSERT_TRUE(QXWaitFor([&] { return menu->isVisible(); }));
  QAction* fast = menu->actions().at(3);
  ASSERT_EQ(fast->text(), QStringLiteral("Fast updates"));
  QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(fast).center());
  // The expected list is worked out from the values in force before the save, which then
  // overwrites them. An option counts only where it differs from the preset: if CheckRequired is
  // on, its ordinal is added, as the preset turns it off.
  std::vector<int> expected;
  if (opts->GetUpdateChangedFields()) expected.push_back(static_cast<int>(UV::uvUpdateChngFields));
  if (opts->GetUpdateMode() != TUpdateMode::upWhereKeyOnly) expected.push_back(static_cast<int>(UV::uvUpdateMode));
  if (opts->GetRefreshMode() != TQXRefreshMode::rmManual) expected.push_back(static_cast<int>(UV::uvRefreshMode));
  if (opts->GetCheckRequired()) expected.push_back(static_cast<int>(UV::uvCheckRequired));
  if (opts->GetCheckReadOnly()) expected.push_back(static_cast<int>(UV::uvCheckReadOnly));
  // Assigned lists the ordinals in ascending order, which need not be the order of the checks
  // above.
  std::sort(expected.begin(), expected.end());
  Update.SaveTo(opts);
  EXPECT_EQ(Assigned(opts), expected);
  // Guards against a preset that equals the current values, which would let the test pass without
  // assigning anything.
  EXPECT_FALSE(expected.empty());
  EXPECT_EQ(opts->GetUpdateMode(), TUpdateMode::upWhereKeyOnly);
  EXPECT_FALSE(opts->IsAssigned(static_cast<int>(UV::uvLockMode)));
}

TEST_F(OptionFrames, TheGeneratorModeLeavesItsControlsOutBothWays) {
  TQXBottomUpdateOptions* opts = Query.GetUpdateOptions();
  // The clearing below removes only the assigned marks: the key field stays, so the generator mode
  // has a value to leave alone.
  opts->SetKeyFields(u"ID");
  opts->SetAssignedValues({});
  Update.LoadFrom(opts);
  // An edit is left pending, so that the change of mode has something to reset. The counter is
  // read after it.
  Tick(&Update, "uo_cbUpdateChangedFields");
  const int modified = Modified;
  // The controls that belong to the object and not to the statements generated. The lock mode is
  // not among them and must stay enabled.
  const char* bound[] = {"uo_cbxLockPoint", "uo_cbUpdateChangedFields", "uo_cbCheckRequired", "uo_cbCheckReadOnly",
                         "uo_cbUpdateNonBaseFields", "uo_cbCountUpdatedRecords", "uo_edtUpdateTableName",
                         "uo_edtKeyFields", "uo_cbxFetchGeneratorsPoint", "uo_edtGeneratorName",
                         "uo_edtAutoIncFields"};
  // The state after a reset: boxes off except the count of updated records, edits empty and no
  // entry chosen in the generator list. It is not the state a load from opts would give, since
  // opts has a key field.
  auto resetShown = [&] {
    EXPECT_FALSE(Child<QCheckBox>(&Update, "uo_cbUpdateChangedFields")->isChecked());
    EXPECT_FALSE(Child<QCheckBox>(&Update, "uo_cbUpdateNonBaseFields")->isChecked());
    EXPECT_TRUE(Child<QCheckBox>(&Update, "uo_cbCountUpdatedRecords")->isChecked());
    EXPECT_TRUE(Child<QLineEdit>(&Update, "uo_edtKeyFields")->text().isEmpty());
    EXPECT_EQ(Child<QComboBox>(&Update, "uo_cbxFetchGeneratorsPoint")->currentIndex(), -1);
  };
  // Entering the mode and leaving it both reset the controls. Within the mode a load must not fill
  // them and a save must not write their blanks over the options; the key field "ID" would be lost
  // if it did.
  for (bool generator : {true, false}) {
    SCOPED_TRACE(generator);
    Update.SetSQLGenerator(generator);
    for (const char* name : bound) EXPECT_EQ(Child(&Update, name)->isEnabled(), !generator) << name;
    EXPECT_TRUE(Child(&Update, "uo_cbxLockMode")->isEnabled());
    resetShown();
    if (generator) {
      Update.LoadFrom(opts);
      resetShown();
      Update.SaveTo(opts);
      EXPECT_EQ(Assigned(opts), std::vector<int>{}) << "the generator-bound options untouched";
      EXPECT_EQ(opts->GetKeyFields(), u"ID");
    }
  }
  EXPECT_EQ(Modified, modified) << "no notification from the mode's resets";
}

TEST_F(OptionFrames, ScreenshotOfTheFramesInAPanelTree) {
  QXPanelTree tree;
  for (TQXGUIxFormsOptionFrame* frame :
       {static_cast<TQXGUIxFormsOptionFrame*>(&Fetch), static_cast<TQXGUIxFormsOptionFrame*>(&Update),
        static_cast<TQXGUIxFormsOptionFrame*>(&Resource), static_cast<TQXGUIxFormsOptionFrame*>(&Format)})
    tree.addFrame(frame->GetHint(), frame->Panels());
  ThreeRules(Conn.GetFormatOptions());
  Format.LoadFrom(Query.GetFormatOptions());
  Fetch.LoadFrom(Query.GetFetchOptions());
  Update.LoadFrom(Query.GetUpdateOptions());
  // Loaded from the connection and not the query, because the controls of the connection's section
  // show only for it.
  Resource.LoadFrom(Conn.GetResourceOptions());
  // Four headers and the sections of each frame make 24 items. The headers fall at 0, 6, 12 and
  // 17, so item 7 is the first section of the update frame and item 16 the last of the resource
  // frame.
  ASSERT_EQ(tree.ItemCount(), 4 + 5 + 5 + 4 + 6);
  EXPECT_EQ(tree.Caption(1)->text(), QStringLiteral(" General Fetching"));
  EXPECT_EQ(tree.Caption(7)->text(), QStringLiteral(" General Updating"));
  EXPECT_EQ(tree.Caption(16)->text(), QStringLiteral("Connection Resources"));
  // Loaded while every section is closed (and so disabled by the tree): the values are there.
  EXPECT_EQ(Child<QComboBox>(&tree, "uo_cbxLockMode")->currentIndex(),
            static_cast<int>(Query.GetUpdateOptions()->GetLockMode()));
  EXPECT_EQ(Child<QComboBox>(&tree, "uo_cbxLockPoint")->currentIndex(),
            static_cast<int>(Query.GetUpdateOptions()->GetLockPoint()));
  // One section of each frame is opened for the picture.
  tree.SetExpanded(1, true);
  tree.SetExpanded(8, true);
  tree.SetExpanded(16, true);
  tree.SetExpanded(18, true);
  tree.resize(520, 1400);
  tree.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree));
  QXScreenshot(&tree, QStringLiteral("forms_optionframes"));
}

TEST_F(OptionFrames, InheritedRulesStayInheritedUntilTheBoxIsTicked) {
  ThreeRules(Conn.GetFormatOptions());
  TQXFormatOptions* opts = Query.GetFormatOptions();
  Format.LoadFrom(opts);
  auto* grid = Child<QTableWidget>(&Format, "mo_sgMapRules");
  EXPECT_FALSE(Child<QCheckBox>(&Format, "mo_cbOwnMapRules")->isChecked());
  EXPECT_FALSE(grid->isEnabled());
  EXPECT_FALSE(Child(&Format, "mo_btnAddRule")->isEnabled());
  // The columns are source type, target type, the lower and upper bounds of precision, scale and
  // size, and the name mask. Bounds that are not set are left blank.
  EXPECT_EQ(Cells(grid), (std::vector<std::string>{"dtInt32|dtInt64|||||||", "dtBCD|dtDouble|10|18|0|4|||",
                                                   "dtAnsiString|dtWideString|||||0|100|NAME%"}));
  EXPECT_EQ(Modified, 0);
  Format.SaveTo(opts);
  EXPECT_FALSE(opts->IsMRS()) << "an untouched save keeps them inherited";
  EXPECT_EQ(Assigned(opts), std::vector<int>{});

  // Ticking the box makes the rules the query's own: the save copies the inherited ones into a
  // separate list with the same contents, which can then change without touching the connection.
  Tick(&Format, "mo_cbOwnMapRules");
  EXPECT_TRUE(grid->isEnabled());
  EXPECT_EQ(Modified, 1);
  Format.SaveTo(opts);
  EXPECT_TRUE(opts->IsMRS());
  EXPECT_NE(opts->GetMapRules(), Conn.GetFormatOptions()->GetMapRules());
  EXPECT_EQ(Rules(opts->GetMapRules()), Rules(Conn.GetFormatOptions()->GetMapRules()));
}

TEST_F(OptionFrames, RulesAreAddedDeletedAndTypedAsTheUserDoes) {
  TQXFormatOptions* opts = Query.GetFormatOptions();
  ThreeRules(opts);
  Format.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Format));
  Format.LoadFrom(opts);
  auto* grid = Child<QTableWidget>(&Format, "mo_sgMapRules");
  // The source type of each row, enough to tell the rules apart; the full rules are compared after
  // the save.
  auto firstCells = [&] {
    std::vector<std::string> firsts;
    for (const std::string& row : Cells(grid)) firsts.push_back(row.substr(0, row.find('|')));
    return firsts;
  };
  // Column 8 is the mask, so the click makes row 1 current without opening a type list. The added
  // rule repeats the current one with its bounds, hence dtBCD twice.
  ClickCell(grid, 1, 8);
  QTest::mouseClick(Child(&Format, "mo_btnAddRule"), Qt::LeftButton);
  EXPECT_EQ(firstCells(), (std::vector<std::string>{"dtInt32", "dtBCD", "dtBCD", "dtAnsiString"}));
  ClickCell(grid, 0, 8);
  // Deleting takes the current row, which is the first one here.
  QTest::mouseClick(Child(&Format, "mo_btnRemRule"), Qt::LeftButton);
  EXPECT_EQ(firstCells(), (std::vector<std::string>{"dtBCD", "dtBCD", "dtAnsiString"}));

  // Bounds and the mask typed into the last row: an emptied bound is none, the mask trimmed.
  TypeInCell(grid, 2, 7, QString());
  TypeInCell(grid, 2, 8, QStringLiteral("  ID*  "));
  Format.SaveTo(opts);
  EXPECT_EQ(Rules(opts->GetMapRules()),
            (std::vector<std::string>{"dtBCD -> dtDouble [10 18 0 4 4294967295 4294967295] ",
                                      "dtBCD -> dtDouble [10 18 0 4 4294967295 4294967295] ",
                                      "dtAnsiString -> dtWideString [-1 -1 -1 -1 0 4294967295] ID*"}));

  // Deleting down to the last row empties it; a single empty row saves one default rule.
  for (int i = 0; i < 3; ++i) QTest::mouseClick(Child(&Format, "mo_btnRemRule"), Qt::LeftButton);
  // Three rows were left: two deletions remove rows, and the third only clears the one that
  // remains.
  EXPECT_EQ(Cells(grid), std::vector<std::string>{"||||||||"});
  Format.SaveTo(opts);
  EXPECT_EQ(Rules(opts->GetMapRules()),
            std::vector<std::string>{"dtUnknown -> dtUnknown [-1 -1 -1 -1 4294967295 4294967295] "});
}

TEST_F(OptionFrames, TheTypeListTakesItsKeysAsTheUserPressesThem) {
  TQXFormatOptions* opts = Query.GetFormatOptions();
  ThreeRules(opts);
  Format.resize(640, 720);
  Format.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Format));
  Format.LoadFrom(opts);
  auto* grid = Child<QTableWidget>(&Format, "mo_sgMapRules");
  // Column 1 holds the target type, so the click brings up the type list over the cell.
  ClickCell(grid, 0, 1);
  QComboBox* list = TypeList(grid);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->currentText(), QStringLiteral("dtInt64"));
  QXScreenshot(&Format, QStringLiteral("forms_formatoptions_overlay"));
  // Stepping through the list must not count as a change until Enter takes the choice.
  const int modified = Modified;
  QTest::keyClick(list, Qt::Key_End);
  EXPECT_EQ(list->currentText(), QStringLiteral("dtObject"));
  QTest::keyClick(list, Qt::Key_Escape);
  EXPECT_EQ(list->currentText(), QStringLiteral("dtInt64")) << "Esc puts the cell back";
  EXPECT_EQ(grid->currentRow(), 0);
  EXPECT_EQ(Modified, modified);
  QTest::keyClick(list, Qt::Key_End);
  QTest::keyClick(list, Qt::Key_Return);
  EXPECT_EQ(grid->item(0, 1)->text(), QStringLiteral("dtObject"));
  EXPECT_EQ(grid->currentRow(), 1) << "Enter takes the choice and moves down";
  EXPECT_GT(Modified, modified);
  // The list now stands over row 1, so it is fetched again; its text shows that it took the value
  // of the new cell.
  list = TypeList(grid);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->currentText(), QStringLiteral("dtDouble"));
  // Down belongs to the grid here: it moves to the next row and leaves the type of the row it came
  // from as it was.
  QTest::keyClick(list, Qt::Key_Down);
  EXPECT_EQ(grid->currentRow(), 2);
  list = TypeList(grid);
  ASSERT_NE(list, nullptr);
  QTest::keyClick(list, Qt::Key_Down);
  EXPECT_EQ(grid->currentRow(), 2) << "the last row stays";
  QTest::keyClick(list, Qt::Key_Up);
  EXPECT_EQ(grid->currentRow(), 1);
  // The 25 characters are exactly the two types of the last row, so arrow keys pressed there must
  // have changed neither.
  EXPECT_EQ(Cells(grid)[2].substr(0, 25), "dtAnsiString|dtWideString") << "moving took nothing else";
}

TEST_F(OptionFrames, ARuleThatCannotBeOrABadEntryChangesNothing) {
  // A pair the converter refuses.
  std::pair<DT, DT> refused{DT::dtUnknown, DT::dtUnknown};
  for (int s = 1; s < EnumCount<DT>() && refused.first == DT::dtUnknown; ++s)
    for (int t = 1; t < EnumCount<DT>(); ++t)
      if (!QXIsConversionAllowed(static_cast<DT>(s), static_cast<DT>(t))) {
        // The first pair refused is used, and ordinal 0 is passed over because it is dtUnknown,
        // the mark for not found. The break ends the inner loop, and the outer one stops as soon
        // as the source is set.
        refused = {static_cast<DT>(s), static_cast<DT>(t)};
        break;
      }
  // Without a refused pair the first case would have nothing to test.
  ASSERT_NE(refused.first, DT::dtUnknown);
  TQXFormatOptions* opts = Query.GetFormatOptions();
  ThreeRules(opts);
  // The rules are the query's own and already valid, so every failed save has to leave exactly
  // this list.
  const std::vector<std::string> before = Rules(opts->GetMapRules());
  struct Case {
    const char* What;
    std::function<void(QTableWidget*)> Edit;
    const char16_t* Named;
  };
  const Case cases[] = {
      {"a refused pair in row 3",
       [&](QTableWidget* AGrid) {
         // A valid change in row 1 comes ahead of the bad row. It would be stored if the rules
         // were written one by one as they were read.
         AGrid->item(0, 8)->setText(QStringLiteral("CHANGED"));
         AGrid->item(2, 0)->setText(QXToQString(GetEnumName(refused.first)));
         // The message counts rules from 1, so grid row 2 is "Map rule 3".
         AGrid->item(2, 1)->setText(QXToQString(GetEnumName(refused.second)));
       },
       u"Map rule 3: "},
      {"a bad bound in row 2",
       [](QTableWidget* AGrid) {
         AGrid->item(0, 8)->setText(QStringLiteral("CHANGED"));
         // The second character is the letter O, not a zero. Column 3 is the upper precision
         // bound, which the message names as PrecMax.
         AGrid->item(1, 3)->setText(QStringLiteral("1O"));
       },
       u"Map rule 2: [PrecMax] '1O'"},
      {"a bad integer beside a changed rule",
       [&](QTableWidget* AGrid) {
         AGrid->item(0, 8)->setText(QStringLiteral("CHANGED"));
         // Here the rules themselves are fine, and an edit outside the grid fails; the changed
         // mask must still not be stored.
         Type(&Format, "mo_edtMaxStringSize", QStringLiteral("big"));
       },
       u"[mo_edtMaxStringSize]"},
  };
  for (const Case& c : cases) {
    // The load throws away the edits of the case before, so each case fails for its own reason.
    Format.LoadFrom(opts);
    // One more valid change, in a plain option this time. It shows in the list of assigned values
    // below if a failed save stored any part of it.
    Tick(&Format, "mo_cbDataSnapCompatibility");
    EXPECT_NE(Child<QCheckBox>(&Format, "mo_cbDataSnapCompatibility")->isChecked(), opts->GetDataSnapCompatibility());
    c.Edit(Child<QTableWidget>(&Format, "mo_sgMapRules"));
    try {
      Format.SaveTo(opts);
      ADD_FAILURE() << c.What << ": saved";
    } catch (const Exception& e) {
      EXPECT_NE(e.GetMessage().find(c.Named), String::npos) << c.What << ": " << Utf8Encode(e.GetMessage());
    }
    EXPECT_EQ(Rules(opts->GetMapRules()), before) << c.What;
    // The map rules are listed because ThreeRules gave the query its own; nothing may be added to
    // them.
    EXPECT_EQ(Assigned(opts), std::vector<int>{static_cast<int>(TQXFormatOptionValue::fvMapRules)}) << c.What;
  }
}
