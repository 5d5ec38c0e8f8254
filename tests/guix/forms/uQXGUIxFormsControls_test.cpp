/*
 * Exercises the shared controls of the option forms with real mouse, key, wheel and drop events.
 * The panel tree is tested through its state text, which has one character per item, and through
 * saving that text to an ini store and loading it back. The double list box is followed through
 * one long sequence in which each step starts from the lists the step before left, so its steps
 * cannot be reordered. The remaining tests cover the choice of an editor by type code and the
 * disabling of other windows during a modal state.
 */
#include "uQXGUIxFormsControls.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "QXFileEdit.h"
#include "QXGuiTest_fixture.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

// A panel of the given height with a caption and a line of text.
QWidget* NewPanel(const QString& ACaption, int AHeight) {
  auto* panel = new QWidget();
  // The tree takes the window title as the section's caption, which is how the tests recognise a
  // section.
  panel->setWindowTitle(ACaption);
  // The fixed height gives the geometry checks a known number: Locking is 90 px.
  panel->setFixedHeight(AHeight);
  auto* layout = new QVBoxLayout(panel);
  layout->addWidget(new QLabel(QStringLiteral("Options of ") + ACaption, panel));
  return panel;
}

// Two frames of three panels each: eight items, the frame headers at 0 and 4.
struct TTwoFrames {
  TQXGUIxFormsPanelTree Tree;
  TTwoFrames() {
    // The object name is the key the state is stored under, so the ini test depends on this exact
    // text.
    Tree.setObjectName(QStringLiteral("ptreeOptions"));
    Tree.addFrame(QStringLiteral("Fetch"), {NewPanel(QStringLiteral("Rowsets"), 80), NewPanel(QStringLiteral("Items"), 60),
                                            NewPanel(QStringLiteral("Cache"), 70)});
    Tree.addFrame(QStringLiteral("Update"), {NewPanel(QStringLiteral("Locking"), 90), NewPanel(QStringLiteral("Refresh"), 60),
                                             NewPanel(QStringLiteral("Generators"), 120)});
    // The panels add up to 480 px, so a tree 220 px high has to scroll once all of them are open.
    Tree.resize(260, 220);
    Tree.show();
  }
};

QStringList Texts(const QListWidget* AList) {
  QStringList texts;
  for (int i = 0; i < AList->count(); ++i) texts << AList->item(i)->text();
  return texts;
}

void Select(QListWidget* AList, const QStringList& ATexts) {
  // The old selection is dropped first, so exactly the items with the given texts end up selected.
  AList->clearSelection();
  for (int i = 0; i < AList->count(); ++i)
    if (ATexts.contains(AList->item(i)->text())) AList->item(i)->setSelected(true);
}

// Sends a drag of the selected items of ASource onto ATarget at the item ARow (past the last
// item when -1), as a drag brings it: the entry, then the drop; answers whether the target took
// the drag (a target that refuses the entry gets no drop).
bool SendDrop(QListWidget* ASource, QListWidget* ATarget, int ARow) {
  // The caller owns what mimeData returns, and the events keep only a pointer to it, so the data
  // has to outlive both of them.
  std::unique_ptr<QMimeData> data(ASource->model()->mimeData(ASource->selectionModel()->selectedIndexes()));
  // For an empty list the null rectangle has its bottom at -1, so a drop with ARow -1 lands at (5,
  // 9), still inside the viewport.
  const QRect last = ATarget->count() ? ATarget->visualItemRect(ATarget->item(ATarget->count() - 1)) : QRect();
  const QPoint pos = ARow >= 0 ? ATarget->visualItemRect(ATarget->item(ARow)).center()
                               : QPoint(5, last.bottom() + 10);
  QDragEnterEvent enter(pos, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
  // The entry starts out ignored, so an accepted one can only be the target's doing.
  enter.ignore();
  QApplication::sendEvent(ATarget->viewport(), &enter);
  if (!enter.isAccepted()) return false;
  QDropEvent drop(pos, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(ATarget->viewport(), &drop);
  return drop.isAccepted();
}

}  // namespace

TEST(FormsPanelTree, TwoFramesOfThreePanelsStateKeysAndWheel) {
  TTwoFrames f;
  QXPanelTree& tree = f.Tree;
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree));
  ASSERT_EQ(tree.ItemCount(), 8);
  EXPECT_TRUE(tree.IsFrameHeader(0));
  EXPECT_TRUE(tree.IsFrameHeader(4));
  EXPECT_EQ(tree.Caption(4)->text(), QStringLiteral("Update"));
  EXPECT_EQ(tree.Caption(5)->text(), QStringLiteral("Locking"));
  // A closed tree is eight blanks, one for each item; the frame headers at 0 and 4 have a position
  // too, though it stays blank.
  EXPECT_EQ(tree.GetState(), QStringLiteral("        "));

  // By position: the fifth character opens the first section of the second frame; a longer text
  // is cut to the items, a shorter one leaves the rest closed.
  struct Case {
    QString FState, FExpected;
  };
  // The eleven X are cut to eight, and those at 0 and 4 fall on headers, which leaves " XXX XXX".
  // In "XX" the first falls on a header too, so only item 1 opens.
  const Case cases[] = {{QStringLiteral("     X  "), QStringLiteral("     X  ")},
                        {QStringLiteral("XXXXXXXXXXX"), QStringLiteral(" XXX XXX")},
                        {QStringLiteral("XX"), QStringLiteral(" X      ")},
                        {QString(), QStringLiteral("        ")}};
  for (const Case& c : cases) {
    tree.SetState(c.FState);
    EXPECT_EQ(tree.GetState(), c.FExpected) << c.FState.toStdString();
  }

  tree.SetState(QStringLiteral("     X  "));
  QWidget* locking = tree.GlyphHolder(5);
  ASSERT_NE(locking, nullptr);
  // A frame header has no glyph holder, so the keys below always go to a section.
  EXPECT_EQ(tree.GlyphHolder(4), nullptr);
  locking->setFocus();
  QTest::keyClick(locking, Qt::Key_Plus);  // already open: nothing
  EXPECT_EQ(tree.GetState(), QStringLiteral("     X  "));
  QTest::keyClick(locking, Qt::Key_Space);
  EXPECT_EQ(tree.GetState(), QStringLiteral("        "));
  QTest::keyClick(tree.GlyphHolder(2), Qt::Key_Plus);
  EXPECT_EQ(tree.GetState(), QStringLiteral("  X     "));
  QTest::keyClick(tree.GlyphHolder(2), Qt::Key_Minus);
  EXPECT_EQ(tree.GetState(), QStringLiteral("        "));
  // Plus and Minus act on the focused section alone, while asterisk and slash open and close every
  // section, whichever has the focus.
  QTest::keyClick(locking, Qt::Key_Asterisk);
  EXPECT_EQ(tree.GetState(), QStringLiteral(" XXX XXX"));
  QTest::keyClick(locking, Qt::Key_Slash);
  EXPECT_EQ(tree.GetState(), QStringLiteral("        "));
  // A click on the glyph toggles.
  QTest::mouseClick(tree.GlyphHolder(1)->findChild<QLabel*>(QStringLiteral("imgGlyph")), Qt::LeftButton);
  EXPECT_EQ(tree.GetState(), QStringLiteral(" X      "));

  // Everything open is taller than the tree: one line per notch, down for a negative delta.
  tree.ChangeAllState(true);
  QApplication::processEvents();
  QScrollBar* bar = tree.verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  bar->setValue(0);
  // A notch is 120 units, so -240 scrolls two single steps down from 0, and the 120 sent
  // afterwards takes one of them back.
  QWheelEvent down(QPointF(50, 50), tree.mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, -240), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(tree.viewport(), &down);
  EXPECT_EQ(bar->value(), 2 * bar->singleStep());
  QWheelEvent up(QPointF(50, 50), tree.mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, 120), Qt::NoButton,
                 Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(tree.viewport(), &up);
  EXPECT_EQ(bar->value(), bar->singleStep());

  tree.SetState(QStringLiteral("     X  "));
  // An open section's header holds its body (90 px high), a closed one only its caption.
  auto top = [&](int AItem) { return tree.Caption(AItem)->parentWidget()->y(); };
  EXPECT_GE(top(6) - top(5), 90);
  EXPECT_LT(top(2) - top(1), 40);
  bar->setValue(0);
  QXScreenshot(&tree, QStringLiteral("forms_paneltree"));

  // Disabled, the captions turn grey.
  tree.setEnabled(false);
  EXPECT_EQ(tree.Caption(5)->palette().color(QPalette::WindowText), QColor(Qt::gray));
  tree.setEnabled(true);
  EXPECT_NE(tree.Caption(5)->palette().color(QPalette::WindowText), QColor(Qt::gray));
}

TEST(FormsPanelTree, StateIsKeptUnderTheTreesName) {
  TMemIniFile ini(String{});
  {
    // The first tree is destroyed before the second one loads, so only the ini store can carry the
    // state across.
    TTwoFrames f;
    f.Tree.SetState(QStringLiteral(" X   X X"));
    f.Tree.SaveState(u"frmQXGUIxFormsConnEdit", ini);
  }
  EXPECT_EQ(ini.ReadString(u"frmQXGUIxFormsConnEdit", u"ptreeOptions", String()), u"\" X   X X\"")
      << "in quotes, since the store trims its values";
  TTwoFrames f;
  f.Tree.LoadState(u"frmQXGUIxFormsConnEdit", ini);
  EXPECT_EQ(f.Tree.GetState(), QStringLiteral(" X   X X"));
  // The blanks here lie between the X, so trimming does not harm them. Position 0 is the header
  // and is dropped, position 3 opens Cache, and the missing four characters count as closed.
  ini.WriteString(u"older", u"ptreeOptions", u"X  X");  // written without quotes
  f.Tree.LoadState(u"older", ini);
  EXPECT_EQ(f.Tree.GetState(), QStringLiteral("   X    ")) << "an X on a frame header opens nothing";
  // Nothing is stored under this section, and loading then closes everything instead of keeping
  // Cache open from the load before.
  f.Tree.LoadState(u"other", ini);
  EXPECT_EQ(f.Tree.GetState(), QStringLiteral("        "));
}

TEST(FormsDblListBox, IncludeExcludeDropsAndReordering) {
  TQXGUIxFormsDblListBox box;
  TStringList fields;
  // Added out of order, so that the sorting shows.
  for (const char16_t* name : {u"e", u"c", u"a", u"d", u"b"}) fields.Add(name);
  box.SetSrcItems(&fields);
  box.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
  EXPECT_EQ(Texts(box.SrcList), QStringList({"a", "b", "c", "d", "e"})) << "sorted";
  EXPECT_TRUE(box.IncludeBtn->isEnabled());
  EXPECT_FALSE(box.ExcludeBtn->isEnabled());
  EXPECT_FALSE(box.UpBtn->isEnabled());

  // Three fields included at once arrive in reverse order; dropped, they keep theirs.
  Select(box.SrcList, {"a", "b", "c"});
  QTest::mouseClick(box.IncludeBtn, Qt::LeftButton);
  EXPECT_EQ(Texts(box.DstList), QStringList({"c", "b", "a"}));
  EXPECT_EQ(Texts(box.SrcList), QStringList({"d", "e"}));
  // Rows 0 to 2 have left the source list, so the current row falls back to 0, which is now "d".
  EXPECT_EQ(box.SrcList->currentRow(), 0) << "the first selected index, clamped";
  EXPECT_TRUE(box.UpBtn->isEnabled());
  QTest::mouseClick(box.ExAllBtn, Qt::LeftButton);
  EXPECT_EQ(Texts(box.SrcList), QStringList({"a", "b", "c", "d", "e"}));
  // Put straight into the included list, so that the drop has an item to land on and its place
  // before "x" can be seen.
  box.DstList->addItem(QStringLiteral("x"));
  Select(box.SrcList, {"a", "b", "c"});
  EXPECT_TRUE(SendDrop(box.SrcList, box.DstList, 0));
  EXPECT_EQ(Texts(box.DstList), QStringList({"a", "b", "c", "x"}));
  EXPECT_EQ(Texts(box.SrcList), QStringList({"d", "e"}));

  // A drop inside the source list is refused; inside the included list it reorders.
  Select(box.SrcList, {"e"});
  EXPECT_FALSE(SendDrop(box.SrcList, box.SrcList, 0));
  EXPECT_EQ(Texts(box.SrcList), QStringList({"d", "e"}));
  Select(box.DstList, {"a", "b"});
  // Row 3 is "x". Once "a" and "b" are taken out, "c" moves up to the front and the two go in
  // before "x", so the target row cannot be used as a plain index after the removal.
  EXPECT_TRUE(SendDrop(box.DstList, box.DstList, 3));
  EXPECT_EQ(Texts(box.DstList), QStringList({"c", "a", "b", "x"})) << "before the item dropped on, in order";
  Select(box.DstList, {"x"});
  EXPECT_TRUE(SendDrop(box.DstList, box.SrcList, -1));
  EXPECT_EQ(Texts(box.SrcList), QStringList({"d", "e", "x"})) << "sorted again";

  // Up and Down; Insert and Delete in the lists.
  Select(box.DstList, {"b"});
  QTest::mouseClick(box.UpBtn, Qt::LeftButton);
  EXPECT_EQ(Texts(box.DstList), QStringList({"c", "b", "a"}));
  // The moved item stays selected, so repeated clicks carry "b" on without selecting it again: the
  // first brings it to the top and the second finds no room.
  QTest::mouseClick(box.UpBtn, Qt::LeftButton);
  QTest::mouseClick(box.UpBtn, Qt::LeftButton);  // at the top: nothing
  EXPECT_EQ(Texts(box.DstList), QStringList({"b", "c", "a"}));
  QTest::mouseClick(box.DownBtn, Qt::LeftButton);
  EXPECT_EQ(Texts(box.DstList), QStringList({"c", "b", "a"}));
  Select(box.SrcList, {"d"});
  // Insert on the source list includes the selected field at the end, after the items already
  // there.
  QTest::keyClick(box.SrcList, Qt::Key_Insert);
  EXPECT_EQ(Texts(box.DstList), QStringList({"c", "b", "a", "d"}));
  Select(box.DstList, {"c"});
  // Delete on the included list sends the field back, and it lands in its sorted place before "e".
  QTest::keyClick(box.DstList, Qt::Key_Delete);
  EXPECT_EQ(Texts(box.SrcList), QStringList({"c", "e", "x"}));
  TStringList included;
  box.GetDstItems(&included);
  EXPECT_EQ(included.GetCommaText(), u"b,a,d");
  QXScreenshot(&box, QStringLiteral("forms_dbllistbox"));
}

TEST(FormsControls, SetupEditorByTypeCode) {
  QLineEdit edit;
  QComboBox combo;
  QXFileEdit fileEdit;
  struct Case {
    const char16_t* FType;
    int FResult;
    QStringList FItems;  // of the combo box
    QString FText;       // of the editor chosen
  };
  // The result names the editor to show: 0 the line edit, 1 the combo box, 2 the file edit. A code
  // without "@" is a list split at semicolons, where a quoted part stays one item and keeps its
  // quotes. The two boolean codes start on their negative answer and "@I" on 0.
  const Case cases[] = {
      {u"@L", 1, {"True", "False"}, "False"},
      {u"@Y", 1, {"Yes", "No"}, "No"},
      {u"@I", 0, {}, "0"},
      {u"@S", 0, {}, ""},
      {u"", 0, {}, ""},
      {u"@F:Databases|*.db;*.sqlite", 2, {}, ""},
      {u"Read Committed;\"Repeatable;Read\";Serializable", 1, {"Read Committed", "\"Repeatable;Read\"", "Serializable"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(QString::fromUtf16(c.FType).toStdString());
    // The old text makes a missing reset visible, since every editor chosen must start with its
    // own default.
    edit.setText(QStringLiteral("old"));
    fileEdit.setText(QStringLiteral("old"));
    combo.clear();
    const int result = QXGUIxSetupEditor(c.FType, &edit, &combo, &fileEdit);
    ASSERT_EQ(result, c.FResult);
    if (result == 1) {
      QStringList items;
      for (int i = 0; i < combo.count(); ++i) items << combo.itemText(i);
      EXPECT_EQ(items, c.FItems);
      EXPECT_TRUE(combo.isEditable());
      EXPECT_EQ(combo.currentText(), c.FText);
    }
    if (result == 0) {
      EXPECT_EQ(edit.text(), c.FText);
    }
    if (result == 2) {
      EXPECT_EQ(fileEdit.text(), QString());
      // The part after "@F:" becomes the dialog's filter, and an entry for all files is added to
      // it.
      EXPECT_EQ(fileEdit.GetRequest().FFilter, u"Databases|*.db;*.sqlite|All Files|*.*");
    }
  }
  // The browse button asks through the prompts and takes the file chosen.
  TQXScriptedPrompts prompts;
  // The answer is queued before the trigger, so that the browse action finds it when it asks.
  prompts.AnswerOpen(true, u"/data/orders.db");
  fileEdit.GetBrowseAction()->trigger();
  EXPECT_EQ(fileEdit.text(), QStringLiteral("/data/orders.db"));
}

TEST(FormsControls, BeginAndEndModalReEnableWhatStillExists) {
  QWidget main, tool, disabled;
  auto* gone = new QWidget();
  for (QWidget* w : {&main, &tool, &disabled, gone}) w->show();
  disabled.setEnabled(false);
  QWidget wait;
  wait.show();
  // The returned record holds what the call disabled. It must be handed to QXGUIxEndModal, which
  // sets the caller's pointer to null.
  TQXGUIxModalData* data = QXGUIxBeginModal(&wait, true);
  ASSERT_NE(data, nullptr);
  EXPECT_FALSE(main.isEnabled());
  EXPECT_FALSE(tool.isEnabled());
  EXPECT_FALSE(gone->isEnabled());
  EXPECT_TRUE(wait.isEnabled()) << "the form that runs the modal state stays usable";
  // The record must not touch this window when it enables the others again.
  delete gone;  // a window closed while the state lasted
  QXGUIxEndModal(data);
  EXPECT_EQ(data, nullptr);
  EXPECT_TRUE(main.isEnabled());
  EXPECT_TRUE(tool.isEnabled());
  EXPECT_FALSE(disabled.isEnabled()) << "disabled before, disabled after";

  // Cancel releases the mouse.
  main.grabMouse();
  ASSERT_EQ(QWidget::mouseGrabber(), &main);
  QXGUIxCancel();
  EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
}
