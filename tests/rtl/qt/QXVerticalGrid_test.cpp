/*
 * Drives a property grid as a user would, by keys and clicks on the editors inside its rows, and
 * compares what the typed getters return. A fixture builds and shows the same grid for each test
 * and records which row names its callbacks report. The tests then cover typing, access by name
 * from code, and replacing the rows of one category.
 */
#include "QXVerticalGrid.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include "QXGuiTest_fixture.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

// Two categories with one row of each kind, shown.
class VerticalGrid : public testing::Test {
 protected:
  // AddRow names no category: a row lands in the one added last, so the order of these calls
  // decides the layout. The first three rows belong to General, the others to More.
  void SetUp() override {
    FGrid.resize(400, 260);
    FGrid.SetRowHeaderWidth(180);
    FGrid.AddCategory(u"General");
    FGrid.AddRow(TQXGridEditor::geText, u"edName", u"Name", u"The object's name");
    FGrid.AddRow(TQXGridEditor::geButtonText, u"edFile", u"File");
    FGrid.AddRow(TQXGridEditor::geBoolean, u"cbFlag", u"Flag");
    FGrid.AddCategory(u"More");
    FGrid.AddRow(TQXGridEditor::geCombo, u"cbxKind", u"Kind", String(), {u"first", u"second"});
    FGrid.AddRow(TQXGridEditor::geInteger, u"edCount", u"Count");
    FGrid.AddRow(TQXGridEditor::geReadOnly, u"edShown", u"Shown");
    FGrid.OnChange = [this](const String& AName) { FChanged.push_back(AName); };
    FGrid.OnButtonClick = [this](const String& AName) { FClicked.push_back(AName); };
    FGrid.show();
    // Key and mouse events are sent to the editors, so the tests wait until the window is really
    // on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&FGrid));
  }
  QXVerticalGrid FGrid;
  std::vector<String> FChanged, FClicked;
};

TEST_F(VerticalGrid, RowsStartWithoutValueAndTakeWhatTheUserGives) {
  EXPECT_EQ(FGrid.GetText(u"edName"), u"");
  // Partially checked stands for a Boolean row without a value, which keeps it apart from an
  // explicit false.
  EXPECT_EQ(FGrid.BooleanEditor(u"cbFlag")->checkState(), Qt::PartiallyChecked);
  EXPECT_EQ(FGrid.GetItemIndex(u"cbxKind"), -1);
  EXPECT_EQ(FGrid.GetInteger(u"edCount"), 0);

  QLineEdit* name = FGrid.TextEditor(u"edName");
  QTest::keyClicks(name, QStringLiteral("<b>\""));
  // The umlaut goes as the text of an event without a key code, between two runs of plain keys.
  // The quotes and angle brackets around it must come back unescaped.
  QTest::sendKeyEvent(QTest::Click, name, Qt::Key_unknown, QStringLiteral("ä"), Qt::NoModifier);
  QTest::keyClicks(name, QStringLiteral("\"</b>"));
  EXPECT_EQ(FGrid.GetText(u"edName"), u"<b>\"ä\"</b>");

  // A click gives the Boolean a value; from then on it toggles between two states only.
  QCheckBox* flag = FGrid.BooleanEditor(u"cbFlag");
  // A check box reacts on its indicator and label, not over its whole width, so the click lands
  // near the left edge.
  QTest::mouseClick(flag, Qt::LeftButton, {}, QPoint(6, flag->height() / 2));
  EXPECT_TRUE(FGrid.GetBoolean(u"cbFlag"));
  // Checked goes to unchecked and back to checked. A box still in three-state mode would go from
  // checked to unchecked to partially checked and fail here.
  QTest::keyClick(flag, Qt::Key_Space);
  QTest::keyClick(flag, Qt::Key_Space);
  EXPECT_TRUE(FGrid.GetBoolean(u"cbFlag"));
  EXPECT_FALSE(flag->isTristate());

  QComboBox* kind = FGrid.ComboEditor(u"cbxKind");
  kind->setFocus();
  // From -1, the first Down selects item 0 and the second item 1.
  QTest::keyClick(kind, Qt::Key_Down);
  QTest::keyClick(kind, Qt::Key_Down);
  EXPECT_EQ(FGrid.GetItemIndex(u"cbxKind"), 1);

  // The integer row takes digits only; the read-only row nothing.
  QTest::keyClicks(FGrid.TextEditor(u"edCount"), QStringLiteral("4x2"));
  // The x is dropped and the digits on both sides stay, so 4x2 reads as 42.
  EXPECT_EQ(FGrid.GetInteger(u"edCount"), 42);
  FGrid.SetText(u"edShown", u"fixed");
  QTest::keyClicks(FGrid.TextEditor(u"edShown"), QStringLiteral("zz"));
  EXPECT_EQ(FGrid.GetText(u"edShown"), u"fixed");

  // The row's button is an action below its line edit, found by the row name plus "Button".
  // Triggering it directly needs no mouse position.
  FGrid.TextEditor(u"edFile")->findChild<QAction*>(QStringLiteral("edFileButton"))->trigger();
  EXPECT_EQ(FClicked, std::vector<String>{u"edFile"});
  // Looks only for each name's presence, so it doesn't matter how often a row reports while it is
  // edited.
  for (const String name : {u"edName", u"cbFlag", u"cbxKind", u"edCount"})
    EXPECT_NE(std::find(FChanged.begin(), FChanged.end(), name), FChanged.end()) << Utf8Encode(name);
  QXScreenshot(&FGrid, QStringLiteral("vertical_grid"));
}

TEST_F(VerticalGrid, TypedAccessIsByRowNameAndKind) {
  FGrid.SetBoolean(u"cbFlag", false);
  EXPECT_EQ(FGrid.BooleanEditor(u"cbFlag")->checkState(), Qt::Unchecked);
  FGrid.SetItemIndex(u"cbxKind", 0);
  EXPECT_EQ(FGrid.GetItemIndex(u"cbxKind"), 0);
  // The row has items 0 and 1, so 7 clears the selection instead of leaving the earlier 0 in
  // place.
  FGrid.SetItemIndex(u"cbxKind", 7);
  EXPECT_EQ(FGrid.GetItemIndex(u"cbxKind"), -1);
  FGrid.SetInteger(u"edCount", -3);
  EXPECT_EQ(FGrid.GetInteger(u"edCount"), -3);
  // Another kind or no such row: nothing, and no value read.
  EXPECT_EQ(FGrid.ComboEditor(u"cbFlag"), nullptr);
  EXPECT_EQ(FGrid.GetText(u"missing"), u"");
  EXPECT_FALSE(FGrid.GetBoolean(u"edName"));
  // Nothing to compare afterwards: the call just has to come back without creating or needing the
  // row.
  FGrid.SetBoolean(u"missing", true);
}

TEST_F(VerticalGrid, RowsOfACategoryAreReplacedInPlace) {
  QTreeWidgetItem* general = FGrid.topLevelItem(0);
  QTreeWidgetItem* nested = FGrid.AddCategory(u"Nested", general);
  // The nested category is now the current one, so this row goes into it and not directly into
  // General.
  FGrid.AddRow(TQXGridEditor::geReadOnly, u"edInner", u"Inner");
  EXPECT_EQ(nested->parent(), general);
  // Rows go below the category chosen, and deleting them keeps the categories below it.
  FGrid.SetCategory(general);
  FGrid.AddRow(TQXGridEditor::geReadOnly, u"edRow", u"Row");
  FGrid.SetText(u"edRow", u"old");
  // General holds five children here: edName, edFile, cbFlag, Nested and edRow. The four rows go
  // and Nested stays, with its own row.
  FGrid.DeleteRows(general);
  EXPECT_EQ(general->childCount(), 1);
  EXPECT_EQ(general->child(0), nested);
  EXPECT_EQ(FGrid.TextEditor(u"edName"), nullptr);
  FGrid.AddRow(TQXGridEditor::geReadOnly, u"edRow", u"Row");
  EXPECT_EQ(FGrid.GetText(u"edRow"), u"") << "the new row's editor, not the one on its way out";
  // A missing row gives an empty text too, so the next check proves that the editor still exists.
  EXPECT_EQ(FGrid.GetText(u"edInner"), u"");
  EXPECT_NE(FGrid.TextEditor(u"edInner"), nullptr);
}

}  // namespace
