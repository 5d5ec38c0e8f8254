// The option frames over an option chain manager -> connection -> query, driven with clicks and
// typing: a save assigns only what the user changed, a bad entry assigns nothing at all, the
// connection-level and generator-bound controls come and go with the object and the mode.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QToolButton>

#include "QXGuiTest_fixture.h"
#include "QXPanelTree.h"
#include "RtlExcept.h"
#include "uQXCompClient.h"
#include "uQXGUIxFormsfFetchOptions.h"
#include "uQXGUIxFormsfResourceOptions.h"
#include "uQXGUIxFormsfUpdateOptions.h"
#include "uQXStanOption.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

template <class T = QWidget>
T* Child(QWidget* AFrame, const char* AName) {
  T* child = AFrame->findChild<T*>(QLatin1String(AName));
  EXPECT_NE(child, nullptr) << AName;
  return child;
}

void Type(QWidget* AFrame, const char* AEdit, const QString& AText) {
  auto* edit = Child<QLineEdit>(AFrame, AEdit);
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Delete);
  QTest::keyClicks(edit, AText);
}

void Tick(QWidget* AFrame, const char* ACheck) {
  auto* check = Child<QCheckBox>(AFrame, ACheck);
  QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(6, check->height() / 2));
}

// The assigned values of an option set, as ordinals.
template <class O>
std::vector<int> Assigned(O* AOpts) {
  std::vector<int> bits;
  for (int i = 0; i < 64; ++i)
    if (AOpts->IsAssigned(i)) bits.push_back(i);
  return bits;
}

// A connection under the manager and a query under the connection, with the frames shown.
class OptionFrames : public testing::Test {
 protected:
  void SetUp() override {
    Query.SetConnection(&Conn);
    for (QWidget* frame : {static_cast<QWidget*>(&Fetch), static_cast<QWidget*>(&Update),
                           static_cast<QWidget*>(&Resource)}) {
      frame->show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    }
    for (TQXGUIxFormsOptionFrame* frame : {static_cast<TQXGUIxFormsOptionFrame*>(&Fetch),
                                           static_cast<TQXGUIxFormsOptionFrame*>(&Update),
                                           static_cast<TQXGUIxFormsOptionFrame*>(&Resource)})
      frame->OnModified = [this](QWidget*) { ++Modified; };
  }
  TQXConnection Conn;
  TQXQuery Query;
  TfrmQXGUIxFormsFetchOptions Fetch;
  TfrmQXGUIxFormsUpdateOptions Update;
  TfrmQXGUIxFormsResourceOptions Resource;
  int Modified = 0;
};

}  // namespace

TEST_F(OptionFrames, AnUntouchedSaveAssignsNothingAtAnyLevel) {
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
  const std::vector<int> connFetch = Assigned(Conn.GetFetchOptions());
  for (const Case& c : cases) {
    c.LoadSave();
    if (std::string(c.What) == "fetch, connection") {
      EXPECT_EQ(c.Assigned(), connFetch) << c.What;
    } else {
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
  struct Case {
    const char* What;
    std::function<void()> Edit;
    std::function<std::vector<int>()> Save;
    std::vector<int> Expected;
  };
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
      {"wait cursor", [&] { Tick(&Resource, "ro_cbShowWaitCursor"); },
       [&] { Resource.SaveTo(resource); return Assigned(resource); }, {static_cast<int>(RV::rvSilentMode)}},
  };
  for (const Case& c : cases) {
    fetch->SetAssignedValues({});
    resource->SetAssignedValues({});
    Fetch.LoadFrom(fetch);
    Resource.LoadFrom(resource);
    const int before = Modified;
    c.Edit();
    EXPECT_GT(Modified, before) << c.What;
    EXPECT_EQ(c.Save(), c.Expected) << c.What;
  }
  EXPECT_EQ(resource->GetSilentMode(), !silent) << "the box shows the wait cursor, not the silent mode";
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
         Type(&Fetch, "fo_edtRowSetSize", QStringLiteral("77"));
         Type(&Fetch, "fo_edtDetailDelay", QStringLiteral("12ms"));
       },
       [&] { Fetch.SaveTo(Query.GetFetchOptions()); }, u"[fo_edtDetailDelay]: '12ms'",
       [&] { return Assigned(Query.GetFetchOptions()); }},
      {"resource, out of range",
       [&] {
         Tick(&Resource, "ro_cbCreateParams");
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
    Fetch.LoadFrom(Query.GetFetchOptions());
    Resource.LoadFrom(Conn.GetResourceOptions());
    c.Edit();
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
  auto shown = [&](const char* AName) { return Child(&Resource, AName)->isVisibleTo(&Resource); };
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
  ASSERT_TRUE(QXWaitFor([&] { return menu->isVisible(); }));
  QAction* fast = menu->actions().at(3);
  ASSERT_EQ(fast->text(), QStringLiteral("Fast updates"));
  QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(fast).center());
  std::vector<int> expected;
  if (opts->GetUpdateChangedFields()) expected.push_back(static_cast<int>(UV::uvUpdateChngFields));
  if (opts->GetUpdateMode() != TUpdateMode::upWhereKeyOnly) expected.push_back(static_cast<int>(UV::uvUpdateMode));
  if (opts->GetRefreshMode() != TQXRefreshMode::rmManual) expected.push_back(static_cast<int>(UV::uvRefreshMode));
  if (opts->GetCheckRequired()) expected.push_back(static_cast<int>(UV::uvCheckRequired));
  if (opts->GetCheckReadOnly()) expected.push_back(static_cast<int>(UV::uvCheckReadOnly));
  std::sort(expected.begin(), expected.end());
  Update.SaveTo(opts);
  EXPECT_EQ(Assigned(opts), expected);
  EXPECT_FALSE(expected.empty());
  EXPECT_EQ(opts->GetUpdateMode(), TUpdateMode::upWhereKeyOnly);
  EXPECT_FALSE(opts->IsAssigned(static_cast<int>(UV::uvLockMode)));
}

TEST_F(OptionFrames, TheGeneratorModeLeavesItsControlsOutBothWays) {
  TQXBottomUpdateOptions* opts = Query.GetUpdateOptions();
  opts->SetKeyFields(u"ID");
  opts->SetAssignedValues({});
  Update.LoadFrom(opts);
  Tick(&Update, "uo_cbUpdateChangedFields");
  const int modified = Modified;
  const char* bound[] = {"uo_cbxLockPoint", "uo_cbUpdateChangedFields", "uo_cbCheckRequired", "uo_cbCheckReadOnly",
                         "uo_cbUpdateNonBaseFields", "uo_cbCountUpdatedRecords", "uo_edtUpdateTableName",
                         "uo_edtKeyFields", "uo_cbxFetchGeneratorsPoint", "uo_edtGeneratorName",
                         "uo_edtAutoIncFields"};
  auto resetShown = [&] {
    EXPECT_FALSE(Child<QCheckBox>(&Update, "uo_cbUpdateChangedFields")->isChecked());
    EXPECT_FALSE(Child<QCheckBox>(&Update, "uo_cbUpdateNonBaseFields")->isChecked());
    EXPECT_TRUE(Child<QCheckBox>(&Update, "uo_cbCountUpdatedRecords")->isChecked());
    EXPECT_TRUE(Child<QLineEdit>(&Update, "uo_edtKeyFields")->text().isEmpty());
    EXPECT_EQ(Child<QComboBox>(&Update, "uo_cbxFetchGeneratorsPoint")->currentIndex(), -1);
  };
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
  for (TQXGUIxFormsOptionFrame* frame : {static_cast<TQXGUIxFormsOptionFrame*>(&Fetch),
                                         static_cast<TQXGUIxFormsOptionFrame*>(&Update),
                                         static_cast<TQXGUIxFormsOptionFrame*>(&Resource)})
    tree.addFrame(frame->GetHint(), frame->Panels());
  Fetch.LoadFrom(Query.GetFetchOptions());
  Update.LoadFrom(Query.GetUpdateOptions());
  Resource.LoadFrom(Conn.GetResourceOptions());
  ASSERT_EQ(tree.ItemCount(), 3 + 5 + 5 + 4);
  EXPECT_EQ(tree.Caption(1)->text(), QStringLiteral(" General Fetching"));
  EXPECT_EQ(tree.Caption(7)->text(), QStringLiteral(" General Updating"));
  EXPECT_EQ(tree.Caption(16)->text(), QStringLiteral("Connection Resources"));
  // Loaded while every section is closed (and so disabled by the tree): the values are there.
  EXPECT_EQ(Child<QComboBox>(&tree, "uo_cbxLockMode")->currentIndex(),
            static_cast<int>(Query.GetUpdateOptions()->GetLockMode()));
  EXPECT_EQ(Child<QComboBox>(&tree, "uo_cbxLockPoint")->currentIndex(),
            static_cast<int>(Query.GetUpdateOptions()->GetLockPoint()));
  tree.SetExpanded(1, true);
  tree.SetExpanded(8, true);
  tree.SetExpanded(16, true);
  tree.resize(420, 900);
  tree.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree));
  QXScreenshot(&tree, QStringLiteral("forms_optionframes"));
}
