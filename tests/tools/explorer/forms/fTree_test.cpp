/*
 * Tests the object tree, TfrmTree, on fake nodes and a fake host, mostly through real key and
 * mouse events. A test sets what a fake node will list or how it will fail, acts on the tree, and
 * then compares three sides: the items in the QTreeWidget, the node's own state, and the host's
 * counters and log. Errors reach the application's exception handler, which collects them in
 * FErrors, so a failing action does not end the test. Some reactions come after a delay and are
 * waited for with QXWaitFor. The last test works on real connection definitions in a file.
 */
#include "fTree.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QLineEdit>
#include <QDrag>
#include <QMenu>
#include <QMimeData>
#include <QTimer>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>

#include "../TQXFakeHost_fixture.h"
#include "../TQXFakeNode_fixture.h"
#include "QXApplication.h"
#include "QXGuiTest_fixture.h"
#include "RtlFiles.h"
#include "RtlString.h"
#include "fOptions.h"
#include "uQXStanFactory.h"
#include "uQXStanIntf.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

using S = TQXExplorerNodeStatus;

// A shown tree over a fake root with three children, the errors the application shows counted.
class ObjectTree : public testing::Test {
 protected:
  void SetUp() override {
    // Fixed here whatever the settings hold, so that the later switch to ByUsers is a real change.
    QXExplorerManager().GetOptions().FHierarchy = u"ByObjType";
    FTree = std::make_unique<TfrmTree>(FHost);
    FTree->resize(300, 260);
    FTree->InitTree(
        [this](IQXExplorerTree& ATree) {
          FRoot = new TFakeNode(nullptr, u"Connections", CRootStatus, &ATree);
          // The names are set before the node is handed over, since the tests find the three
          // children listed without expanding the root themselves.
          FRoot->FChildNames = {u"Alpha", u"Beta", u"Gamma"};
          FRoot->FChildStatus = CDefStatus;
          return FRoot;
        },
        true);
    QXApplication::Instance()->SetOnException([this](const Exception& E) { FErrors.push_back(E.GetMessage()); });
    FTree->show();
    // Item rectangles and keyboard focus need a window that is really on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FTree.get()));
    List()->setFocus();
  }
  void TearDown() override {
    // The handler captures this fixture, so it is taken off before the fixture goes. The tree goes
    // next, while the host it was given still exists, and LoadSettings then replaces the
    // FHierarchy that was set in memory.
    QXApplication::Instance()->SetOnException(nullptr);
    FTree.reset();
    QXExplorerManager().GetOptions().LoadSettings();
  }
  QTreeWidget* List() const { return FTree->GetTreeList(); }
  QTreeWidgetItem* RootItem() const { return List()->topLevelItem(0); }
  // The cast is unchecked and holds for fake nodes alone. AIndex must name an existing child, as
  // QTreeWidgetItem::child returns null outside the range.
  TFakeNode* Child(int AIndex) const { return static_cast<TFakeNode*>(TfrmTree::NodeOf(RootItem()->child(AIndex))); }
  std::vector<String> Captions(QTreeWidgetItem* AItem) const {
    std::vector<String> captions;
    for (int i = 0; i < AItem->childCount(); ++i) captions.push_back(QXFromQString(AItem->child(i)->text(0)));
    return captions;
  }
  // The focused item by keys: the root, then Down AIndex + 1 times.
  void FocusChild(int AIndex) {
    List()->setCurrentItem(RootItem());
    // Down walks the visible rows, so this lands on child AIndex only while the siblings above it
    // are collapsed. For AIndex 2 the three presses pass Alpha and Beta and stop on Gamma.
    for (int i = 0; i <= AIndex; ++i) QTest::keyClick(List(), Qt::Key_Down);
  }
  void ExpandByKey() { QTest::keyClick(List(), Qt::Key_Right); }

  TFakeHost FHost;
  std::unique_ptr<TfrmTree> FTree;
  TFakeNode* FRoot = nullptr;
  // Nothing clears this during a test, so a later count includes the earlier errors.
  std::vector<String> FErrors;
};

TEST_F(ObjectTree, ExpansionListsChildrenOrRefusesAndStaysCollapsed) {
  ASSERT_EQ(Captions(RootItem()), (std::vector<String>{u"Alpha", u"Beta", u"Gamma"}));
  EXPECT_EQ(RootItem()->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);

  // An expander that yields nothing takes the expand button away.
  FocusChild(0);
  ExpandByKey();
  EXPECT_EQ(RootItem()->child(0)->childIndicatorPolicy(), QTreeWidgetItem::DontShowIndicatorWhenChildless);
  // An empty list counts as listed. The declined and failed cases below leave this flag false,
  // which is what lets the next expansion ask again.
  EXPECT_TRUE(Child(0)->GetExpanderCalled());

  // The user declines to apply pending changes: nothing listed, collapsed, asked again next time.
  FocusChild(1);
  Child(1)->FChildNames = {u"t1", u"t2"};
  FHost.FApply = false;
  ExpandByKey();
  EXPECT_FALSE(RootItem()->child(1)->isExpanded());
  EXPECT_EQ(RootItem()->child(1)->childCount(), 0);
  EXPECT_FALSE(Child(1)->GetExpanderCalled());
  FHost.FApply = true;

  // An expander that fails midway: shown once, collapsed, no partial list left behind.
  FocusChild(2);
  Child(2)->FChildNames = {u"a", u"b", u"c"};
  // The failure comes before the third name, so the child count of 0 below shows that the names
  // already listed were taken out again. Setting -1 later turns the failure off.
  Child(2)->FFailAfter = 2;
  ExpandByKey();
  EXPECT_EQ(FErrors, std::vector<String>{u"The list broke off"});
  EXPECT_FALSE(RootItem()->child(2)->isExpanded());
  EXPECT_EQ(RootItem()->child(2)->childCount(), 0);
  EXPECT_FALSE(Child(2)->GetExpanderCalled());
  EXPECT_EQ(RootItem()->child(2)->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
  Child(2)->FFailAfter = -1;
  ExpandByKey();
  EXPECT_EQ(Captions(RootItem()->child(2)), (std::vector<String>{u"a", u"b", u"c"}));

  // Failing to open: shown, collapsed, tried again next time.
  FocusChild(1);
  Child(1)->FOpenError = u"Cannot connect";
  ExpandByKey();
  // One error from the list that broke off plus this one. The declined expansion added none.
  EXPECT_EQ(FErrors.size(), 2u);
  EXPECT_FALSE(RootItem()->child(1)->isExpanded());
  Child(1)->FOpenError.clear();
  ExpandByKey();
  // These names were set in the declined step, and only now, after a refusal and a failed opening,
  // do they get listed.
  EXPECT_EQ(Captions(RootItem()->child(1)), (std::vector<String>{u"t1", u"t2"}));
  // Declined, failed and successful expansions must all end the waits they began.
  EXPECT_EQ(FHost.FWaits, 0);
}

TEST_F(ObjectTree, RefreshFocusesTheSameCaptionElseTheNextElseNothing) {
  struct TCase {
    int FFocus;
    std::vector<String> FAfter;  // the children listed again
    const char16_t* FFocused;    // nullptr: none
  };
  // Beta is found again in the first two rows, the second showing that case is ignored. In the
  // third Beta is gone and the focus takes its successor, Gamma. In the last Gamma was the final
  // child, so there is no successor.
  const TCase cases[] = {
      {1, {u"Alpha", u"Beta", u"Gamma"}, u"Beta"},
      {1, {u"alpha", u"BETA", u"gamma"}, u"BETA"},
      {1, {u"Alpha", u"Gamma"}, u"Gamma"},
      {2, {u"Alpha", u"Beta"}, nullptr},
  };
  for (const TCase& c : cases) {
    FRoot->FChildNames = {u"Alpha", u"Beta", u"Gamma"};
    FTree->RefreshTree();  // back to the three
    FocusChild(c.FFocus);
    FRoot->FChildNames = c.FAfter;
    FTree->RefreshTree();
    EXPECT_EQ(Captions(RootItem()), c.FAfter);
    QTreeWidgetItem* focused = List()->currentItem();
    // With no successor either no item or the root may be current. The failure text reads the
    // focused item only when the check fails, and it cannot fail for a null one.
    if (c.FFocused)
      EXPECT_EQ(focused ? QXFromQString(focused->text(0)) : String(u"-"), c.FFocused);
    else
      EXPECT_TRUE(!focused || focused == RootItem()) << Utf8Encode(QXFromQString(focused->text(0)));
  }
}

TEST_F(ObjectTree, AHierarchyChangeClosesOnlyTheNodesThatDependOnIt) {
  // The children below the root depend on the option; the root does not.
  for (int i = 0; i < 2; ++i) {
    Child(i)->FChildNames = {u"x", u"y"};
    FTree->Expand(Child(i)->GetTreeNode());
  }
  // Changes the shown text but not the node's name, so Alpha coming back below proves that closing
  // a node restores its caption.
  FTree->SetCaption(Child(0)->GetTreeNode(), u"shown otherwise");
  FTree->OptionsChanged();  // no change: nothing closes
  EXPECT_EQ(RootItem()->child(0)->childCount(), 2);
  EXPECT_EQ(Child(0)->FClosed, 0);

  QXExplorerManager().GetOptions().FHierarchy = u"ByUsers";
  // Goes through the manager this time, so the tree must also be among the frames the manager
  // tells.
  QXExplorerManager().OptionsChanged();
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(RootItem()->child(i)->childCount(), 0);
    EXPECT_FALSE(RootItem()->child(i)->isExpanded());
    // Exactly one close per node, while the root, which does not depend on the option, keeps its
    // children and a count of 0.
    EXPECT_EQ(Child(i)->FClosed, 1);
  }
  EXPECT_EQ(RootItem()->child(0)->text(0), QStringLiteral("Alpha"));
  EXPECT_EQ(FRoot->FClosed, 0);
  EXPECT_EQ(RootItem()->childCount(), 3);
  EXPECT_NE(std::find(FHost.FLog.begin(), FHost.FLog.end(), u"current -"), FHost.FLog.end());
}

TEST_F(ObjectTree, F2RenamesInPlaceAndARefusedNameRestoresTheCaption) {
  FocusChild(0);
  // With Shift or Ctrl held, F2 must not open the editor.
  for (Qt::KeyboardModifier modifier : {Qt::ShiftModifier, Qt::ControlModifier}) {
    QTest::keyClick(List(), Qt::Key_F2, modifier);
    EXPECT_EQ(List()->findChild<QLineEdit*>(), nullptr);
  }
  struct TCase {
    const char* FTyped;
    const char16_t* FCaption;
    size_t FErrors;
  };
  // The rows run in order on the same node. The first name is kept as typed, markup and ampersand
  // included. GAMMA then clashes with the sibling Gamma because case is ignored, so the caption
  // falls back to the first row's name and the error total becomes 1.
  const TCase cases[] = {
      {"<i>Al</i> \"q\" 'x' &amp;", u"<i>Al</i> \"q\" 'x' &amp;", 0},
      {"GAMMA", u"<i>Al</i> \"q\" 'x' &amp;", 1},
  };
  for (const TCase& c : cases) {
    QTest::keyClick(List(), Qt::Key_F2);
    QLineEdit* editor = nullptr;
    ASSERT_TRUE(QXWaitFor([&] { return (editor = List()->findChild<QLineEdit*>()) && editor->isVisible(); }));
    editor->selectAll();
    QTest::keyClicks(editor, QLatin1String(c.FTyped));
    QTest::keyClick(editor, Qt::Key_Return);
    // The editor may be hidden or already deleted. Looking for it first means the old pointer is
    // read only while some editor still exists.
    ASSERT_TRUE(QXWaitFor([&] { return !List()->findChild<QLineEdit*>() || !editor->isVisible(); }));
    EXPECT_EQ(RootItem()->child(0)->text(0), QXToQString(c.FCaption)) << c.FTyped;
    EXPECT_EQ(Child(0)->GetObjectName(), c.FCaption) << c.FTyped;
    EXPECT_EQ(FErrors.size(), c.FErrors) << c.FTyped;
  }
  EXPECT_EQ(FErrors.back(), u"Object name dublicated");
  // The modified state comes from the first rename and must outlast the refused second one.
  EXPECT_TRUE(Child(0)->GetStatus().Contains(S::nsModified));
  EXPECT_EQ(RootItem()->child(0)->data(0, Qt::UserRole).toInt(), CQXStateModified);

  // The root's name is not edited in place.
  List()->setCurrentItem(RootItem());
  QTest::keyClick(List(), Qt::Key_F2);
  EXPECT_TRUE(!List()->findChild<QLineEdit*>() || !List()->findChild<QLineEdit*>()->isVisible());
}

TEST_F(ObjectTree, EnteringTheTreeOrMovingTheFocusWritesThePageBack) {
  // A child of the tree that lives on the stack: it is destroyed at the end of the test, before
  // TearDown deletes its parent, and so is not deleted twice.
  QLineEdit other(FTree.get());
  other.show();
  other.setFocus();
  ASSERT_TRUE(QXWaitFor([&] { return other.hasFocus(); }));
  // Counted from here, since setting up the focus may have caused saves already.
  const int before = FHost.FSaves;
  QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, List()->visualItemRect(RootItem()).center());
  ASSERT_TRUE(QXWaitFor([&] { return List()->hasFocus(); }));
  EXPECT_EQ(FHost.FSaves, before + 1);
  // The click has made the root current, so the single Down to Alpha is the one focus move, and
  // one more save is due.
  FocusChild(0);
  ASSERT_TRUE(QXWaitFor([&] { return FHost.FSaves == before + 2; }));
}

TEST_F(ObjectTree, TheRightButtonSelectsAndShowsThePopupAndCloseActsOnTheSelectedNode) {
  FTree->GetPopupMenu()->addAction(QStringLiteral("Rename"));
  const QRect beta = List()->visualItemRect(RootItem()->child(1));
  QTest::mouseClick(List()->viewport(), Qt::RightButton, {}, beta.center());
  EXPECT_EQ(List()->currentItem(), RootItem()->child(1));
  ASSERT_TRUE(QXWaitFor([&] { return FTree->GetPopupMenu()->isVisible(); }));
  FTree->GetPopupMenu()->hide();

  // Close is offered only for an open node; it drops the node's children.
  Child(1)->FChildNames = {u"t"};
  FTree->Expand(Child(1)->GetTreeNode());
  // Listed children are not enough: a node counts as open for closing once it is active.
  EXPECT_FALSE(FTree->CanClose());
  Child(1)->SetActive(true);
  EXPECT_TRUE(FTree->CanClose());
  FTree->Close();
  EXPECT_EQ(Child(1)->FClosed, 1);
  EXPECT_EQ(RootItem()->child(1)->childCount(), 0);
  EXPECT_EQ(FHost.FLog.back(), u"status Beta");
}

TEST_F(ObjectTree, ADragStartsOnlyPastTenPixelsWithTheLeftButtonHeld) {
  QWidget* viewport = List()->viewport();
  const QPoint at = List()->visualItemRect(RootItem()->child(0)).center();
  // Builds the event by hand so that each step chooses which buttons are held during the move.
  auto move = [&](QPoint ATo, Qt::MouseButtons AButtons) {
    QMouseEvent event(QEvent::MouseMove, ATo, viewport->mapToGlobal(ATo), Qt::NoButton, AButtons, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &event);
  };
  auto dragging = [&] { return List()->findChild<QDrag*>() != nullptr; };
  QTest::mousePress(viewport, Qt::LeftButton, {}, at);
  // Ten pixels on both axes is still no drag, although the straight distance is about 14. Each
  // axis is measured by itself, and the 11 pixels down on one axis further below are enough.
  move(at + QPoint(10, -10), Qt::LeftButton);
  EXPECT_FALSE(dragging());
  QTest::mouseRelease(viewport, Qt::LeftButton, {}, at + QPoint(10, -10));
  move(at + QPoint(30, 0), Qt::NoButton);
  EXPECT_FALSE(dragging());

  // Past the distance the drag starts and carries the caption; where the platform runs it, Esc
  // ends it.
  QTest::mousePress(viewport, Qt::LeftButton, {}, at);
  // Queued before the move, because a running drag may hold control inside that call until Esc
  // arrives.
  QTimer::singleShot(200, List(), [this] { QTest::keyClick(List(), Qt::Key_Escape); });
  move(at + QPoint(0, 11), Qt::LeftButton);
  QDrag* drag = List()->findChild<QDrag*>();
  // Without a drag the text stays empty and the comparison fails, instead of a null pointer being
  // read.
  const QString carried = drag ? drag->mimeData()->text() : QString();
  EXPECT_EQ(carried, QStringLiteral("Alpha"));
}

TEST_F(ObjectTree, GotoChildNodeSelectsInRangeAndIsSilentPastTheCount) {
  List()->setCurrentItem(RootItem());
  // One past the three children. The short wait gives a late selection time to show up before the
  // check that nothing moved.
  FTree->GotoChildNode(4);
  QTest::qWait(50);
  EXPECT_EQ(List()->currentItem(), RootItem());
  EXPECT_TRUE(FErrors.empty());
  FTree->GotoChildNode(2);
  // The number counts from one, so 2 means the item at index 1, Beta.
  ASSERT_TRUE(QXWaitFor([&] { return List()->currentItem() == RootItem()->child(1); }));
  // The focus handler follows after its delay.
  ASSERT_TRUE(QXWaitFor([&] {
    return std::find(FHost.FLog.begin(), FHost.FLog.end(), u"data Beta") != FHost.FLog.end();
  }));
}

TEST_F(ObjectTree, AThreeLevelTreeShowsStateImagesAndNamesAsTyped) {
  FRoot->FChildNames = {};
  Child(0)->FChildNames = {u"<b>bold</b> & \"quoted\"", u"Müller's Ü"};
  FTree->Expand(Child(0)->GetTreeNode());
  Child(1)->MarkAsModified();
  FocusChild(2);
  TQXExplorerNode* added = Child(2)->NewChildNode();
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->GetObjectName(), u"obj1");
  // A new node opens its name editor at once. Escape ends the naming, but the node stays.
  QTest::keyClick(List()->findChild<QLineEdit*>(), Qt::Key_Escape);
  EXPECT_EQ(Captions(RootItem()->child(0)), (std::vector<String>{u"<b>bold</b> & \"quoted\"", u"Müller's Ü"}));
  EXPECT_EQ(RootItem()->child(1)->data(0, Qt::UserRole).toInt(), CQXStateModified);
  // Index 3 follows Alpha, Beta and Gamma: the node made through Gamma stands beside it under the
  // root, not below it.
  EXPECT_EQ(RootItem()->child(3)->data(0, Qt::UserRole).toInt(), CQXStateInserted);
  QXScreenshot(FTree.get(), QStringLiteral("explorer_tree"));
}

// The tree as the file of the connection definitions, in a folder of the test's own.
TEST_F(ObjectTree, SaveWritesOnlyChangedDefinitionsAndSaveAsIsRefused) {
  char dir[] = "/tmp/qxexpltreeXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const String file = Utf8Decode(dir) + u"/defs.ini";
  IPtr<IQXStanConnectionDefs> defs;
  QXCreateInterface(defs);
  defs->GetStorage()->SetFileName(file);
  for (const char16_t* name : {u"One", u"Two"}) {
    IPtr<IQXStanConnectionDef> def = defs->AddConnectionDef();
    def->SetName(name);
    def->SetDriverID(u"SQLite");
    def->MarkPersistent();
  }
  // Gives the file a first state, against which the tree then reports no changes.
  defs->Save(false);
  FHost.FDefs = defs;
  EXPECT_FALSE(FTree->IsModified());

  // Another writer changes One in the file; the tree changes Two only.
  {
    IPtr<IQXStanConnectionDefs> other;
    QXCreateInterface(other);
    other->GetStorage()->SetFileName(file);
    other->ConnectionDefByName(u"One")->SetDatabase(u"theirs.db");
    other->Save(true);
  }
  // These definitions were saved before the other writer came and know nothing of theirs.db, so
  // writing One again would wipe it out.
  defs->ConnectionDefByName(u"Two")->SetDatabase(u"mine.db");
  EXPECT_TRUE(FTree->IsModified());
  FTree->Save();
  EXPECT_FALSE(FTree->IsModified());
  // A third set reads the file afresh, as defs could only show its own memory.
  IPtr<IQXStanConnectionDefs> again;
  QXCreateInterface(again);
  again->GetStorage()->SetFileName(file);
  EXPECT_EQ(again->ConnectionDefByName(u"One")->GetDatabase(), u"theirs.db");
  EXPECT_EQ(again->ConnectionDefByName(u"Two")->GetDatabase(), u"mine.db");

  EXPECT_TRUE(FTree->HasFileName());
  EXPECT_FALSE(FTree->CanSaveAs());
  try {
    FTree->SaveAs(u"elsewhere.ini");
    // Reached only if SaveAs does not throw, which would otherwise pass unnoticed.
    ADD_FAILURE() << "SaveAs went through";
  } catch (const Exception& e) {
    EXPECT_EQ(e.GetMessage(), u"Cannot SaveAs connection definition file");
  }
  // The host lets go of the definitions before TearDown takes the tree apart.
  FHost.FDefs = nullptr;
  std::filesystem::remove_all(dir);
}

}  // namespace
