/*
 * Works the modal options dialog by clicks and keys, then checks the settings store, the manager's
 * options and the number of notices a registered frame got. Answer queues the user's actions
 * first, because Execute runs the dialog and returns only once it is closed. SetUp points
 * XDG_CONFIG_HOME at a fresh folder, so each test starts without stored values. Results are read
 * back through a second TQXExplorerOptions, which shows what was stored and not what the manager
 * holds in memory.
 */
#include "fOptionsForm.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <filesystem>

#include "QXGuiTest_fixture.h"
#include "QXVerticalGrid.h"
#include "RtlClasses.h"
#include "RtlSettings.h"
#include "fBase.h"
#include "fOptions.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

// The settings store in a folder of the test's own, the manager's options read from it, and one
// frame registered that counts what it is told.
class OptionsDialog : public testing::Test, public IQXExplorerFrame {
 protected:
  void SetUp() override {
    const char* old = getenv("XDG_CONFIG_HOME");
    // FHadOld tells an unset variable from an empty one. The text is copied because the setenv
    // below may invalidate the pointer from getenv.
    FHadOld = old != nullptr;
    if (old) FOld = old;
    // mkdtemp replaces the six X in place, so this has to be a writable array.
    char dir[] = "/tmp/qxexplformXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    FDir = dir;
    setenv("XDG_CONFIG_HOME", dir, 1);
    QXExplorerManager().GetOptions().LoadSettings();
    QXExplorerManager().RegisterFrame(this);
  }
  void TearDown() override {
    QXExplorerManager().UnregisterFrame(this);
    if (FHadOld)
      setenv("XDG_CONFIG_HOME", FOld.c_str(), 1);
    else
      unsetenv("XDG_CONFIG_HOME");
    std::filesystem::remove_all(FDir);
    // Reloaded after the variable is back, so that later tests in this process don't keep this
    // test's options.
    QXExplorerManager().GetOptions().LoadSettings();
  }
  void OptionsChanged() override { ++FToldOptions; }
  void ConnectionChanged(TQXCustomConnection*, TQXConnectionAction) override {}

  static bool SettingsWritten() { return std::filesystem::exists(Utf8Encode(GetSettingsFileName())); }
  static int StoredValueCount() {
    TRegistry reg;
    TStringList names;
    if (reg.OpenKeyReadOnly(TQXExplorerOptions::CKey)) reg.GetValueNames(names);
    return names.GetCount();
  }
  // Answers the dialog's next run: AWork on its grid, then a click on the named button.
  static void Answer(std::function<void(QXVerticalGrid&)> AWork, const char* AButton) {
    // The callback runs after Answer has returned: AWork is moved into it, but AButton stays a
    // bare pointer and must outlive the dialog, as a literal does.
    QXAnswerNextModal([AWork = std::move(AWork), AButton](QWidget* AModal) {
      auto* grid = AModal->findChild<QXVerticalGrid*>(QStringLiteral("cxVerticalGrid1"));
      ASSERT_NE(grid, nullptr);
      AWork(*grid);
      QTest::mouseClick(AModal->findChild<QPushButton*>(QLatin1String(AButton)), Qt::LeftButton);
    });
  }
  static void Click(QXVerticalGrid& AGrid, const char16_t* ARow) {
    QCheckBox* check = AGrid.BooleanEditor(ARow);
    // A QCheckBox takes clicks on its indicator and label alone, so the middle of a wide one could
    // miss.
    QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(6, check->height() / 2));
  }
  static void ChooseFirstView(QXVerticalGrid& AGrid) {
    QComboBox* combo = AGrid.ComboEditor(u"cbxHierarchy");
    combo->setFocus();
    // A key makes the combo emit activated, which setCurrentIndex would not.
    QTest::keyClick(combo, Qt::Key_Home);
  }

  std::string FDir, FOld;
  bool FHadOld = false;
  int FToldOptions = 0;
};

TEST_F(OptionsDialog, ConfirmingSavesAllTenAndTellsEachFrameOnce) {
  Answer(
      [](QXVerticalGrid& AGrid) {
        EXPECT_EQ(AGrid.GetItemIndex(u"cbxHierarchy"), 1);
        EXPECT_TRUE(AGrid.GetBoolean(u"cbConfirmations"));
        ChooseFirstView(AGrid);
        Click(AGrid, u"cbTracing");
        Click(AGrid, u"cbShowMessages");
        QXScreenshot(AGrid.window(), QStringLiteral("explorer_options"));
      },
      "btnOk");
  EXPECT_TRUE(TfrmOptions::Execute());
  EXPECT_EQ(FToldOptions, 1);
  // Three values were edited, yet ten are stored: confirming writes the unchanged ones too.
  EXPECT_EQ(StoredValueCount(), 10);
  TQXExplorerOptions stored;
  stored.LoadSettings();
  EXPECT_EQ(stored.FHierarchy, u"ByUsers");
  EXPECT_TRUE(stored.FTracing);
  EXPECT_FALSE(stored.FSQLShowMessages);
  EXPECT_TRUE(stored.FConfirmations);
  EXPECT_EQ(QXExplorerManager().GetOptions().FHierarchy, u"ByUsers");
}

TEST_F(OptionsDialog, CancelChangesNothingAndTheNextRunShowsTheStoredValues) {
  Answer(
      [](QXVerticalGrid& AGrid) {
        ChooseFirstView(AGrid);
        Click(AGrid, u"cbConfirmations");
        Click(AGrid, u"cbEnableBCD");
      },
      "btnCancel");
  EXPECT_FALSE(TfrmOptions::Execute());
  EXPECT_EQ(FToldOptions, 0);
  // The folder began empty, so a file here would mean that loading or the cancelled run had
  // written.
  EXPECT_FALSE(SettingsWritten());
  EXPECT_TRUE(QXExplorerManager().GetOptions().FConfirmations);
  Answer(
      [](QXVerticalGrid& AGrid) {
        EXPECT_EQ(AGrid.GetItemIndex(u"cbxHierarchy"), 1);
        EXPECT_TRUE(AGrid.GetBoolean(u"cbConfirmations"));
        EXPECT_FALSE(AGrid.GetBoolean(u"cbEnableBCD"));
      },
      "btnCancel");
  EXPECT_FALSE(TfrmOptions::Execute());
}

TEST_F(OptionsDialog, AnUnknownStoredViewShowsNoItemAndIsSavedAsByUsers) {
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(TQXExplorerOptions::CKey, true));
    reg.WriteString(u"Hierarchy", u"<Flat> \"é\"");
  }
  QXExplorerManager().GetOptions().LoadSettings();
  // -1 is Qt's index for no selection. Confirming in that state still stores a known view, so the
  // odd text does not survive.
  Answer([](QXVerticalGrid& AGrid) { EXPECT_EQ(AGrid.GetItemIndex(u"cbxHierarchy"), -1); }, "btnOk");
  EXPECT_TRUE(TfrmOptions::Execute());
  TQXExplorerOptions stored;
  stored.LoadSettings();
  EXPECT_EQ(stored.FHierarchy, u"ByUsers");
}

}  // namespace
