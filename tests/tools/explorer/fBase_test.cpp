/*
 * Checks how explorer nodes keep their status, names and children, and how the manager notifies
 * its frames, with no widget involved. The nodes live in an in-memory tree that takes ownership of
 * each node added, links node and item to each other, and records the captions, state images,
 * focus and counters the nodes ask for. Fake nodes hand out their children through an expander
 * when their item is expanded, so a test sets the child names first, expands, then calls the node
 * and compares its status with what the item recorded.
 */
#include "fBase.h"

#include <gtest/gtest.h>

#include <functional>

#include "RtlExcept.h"
#include "RtlString.h"
#include "TQXFakeNode_fixture.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

using S = TQXExplorerNodeStatus;

// A tree of items held in memory, as the tree frame holds them: an item owns its node and its
// children; expanding an item whose node has not produced its children drains its expander.
class TFakeTree : public IQXExplorerTree {
 public:
  // The order of the fields matters: members are destroyed in reverse, so FChildren goes before
  // FNode and a child node never outlives the parent node it points to.
  struct TItem : TQXExplorerTreeItem {
    std::unique_ptr<TQXExplorerNode> FNode;
    TItem* FParent = nullptr;
    std::vector<std::unique_ptr<TItem>> FChildren;
    bool FExpanded = false;
    bool FHasChildren = false;
    int FStateImage = CQXStateNone;
    String FCaption;
  };

  // The flag is set before the items go, so a node that asks during its own destruction learns
  // that the tree is going. Clearing FTop here, rather than leaving it to member destruction,
  // keeps the tree's other members alive meanwhile.
  ~TFakeTree() override {
    FDestroying = true;
    FTop.clear();
  }

  // The cast holds because AddChildNode, the one place that makes items, makes them as TItem. A
  // node must have been added before its item can be looked up.
  static TItem* Of(TQXExplorerTreeItem* AItem) { return static_cast<TItem*>(AItem); }
  static TItem* Of(TQXExplorerNode* ANode) { return Of(ANode->GetTreeNode()); }

  void BeginUpdate() override { ++FUpdates; }
  void EndUpdate() override { --FUpdates; }
  bool IsDestroying() const override { return FDestroying; }
  std::vector<TQXExplorerNode*> GetChildNodes(TQXExplorerTreeItem* AItem) const override {
    std::vector<TQXExplorerNode*> nodes;
    for (const auto& child : Of(AItem)->FChildren) nodes.push_back(child->FNode.get());
    return nodes;
  }
  TQXExplorerTreeItem* GetParentItem(TQXExplorerTreeItem* AItem) const override { return Of(AItem)->FParent; }
  TQXExplorerTreeItem* GetPrevSibling(TQXExplorerTreeItem* AItem) const override { return Sibling(AItem, -1); }
  TQXExplorerTreeItem* GetNextSibling(TQXExplorerTreeItem* AItem) const override { return Sibling(AItem, +1); }
  bool IsExpanded(TQXExplorerTreeItem* AItem) const override { return Of(AItem)->FExpanded; }
  // Expanding under a lock sets the flag but fetches nothing, so a caller can open an item and add
  // a child by itself. A node whose expander was already called is not drained again, which would
  // list its children twice.
  void Expand(TQXExplorerTreeItem* AItem) override {
    TItem* item = Of(AItem);
    item->FExpanded = true;
    if (FLocks || item->FNode->GetExpanderCalled()) return;
    auto expander = item->FNode->CreateExpander();
    if (expander)
      while (TQXExplorerNode* child = expander->Next()) AddChildNode(child);
  }
  void Collapse(TQXExplorerTreeItem* AItem) override { Of(AItem)->FExpanded = false; }
  void DeleteChildren(TQXExplorerTreeItem* AItem) override { Of(AItem)->FChildren.clear(); }
  // An item without a parent sits in FTop. Erasing the item also destroys its node, so a node that
  // deletes its own item must not touch its members afterwards.
  void DeleteItem(TQXExplorerTreeItem* AItem) override {
    TItem* item = Of(AItem);
    auto& list = item->FParent ? item->FParent->FChildren : FTop;
    std::erase_if(list, [&](const std::unique_ptr<TItem>& AEach) { return AEach.get() == item; });
  }
  void SetHasChildren(TQXExplorerTreeItem* AItem, bool AValue) override { Of(AItem)->FHasChildren = AValue; }
  void SetStateImage(TQXExplorerTreeItem* AItem, int AIndex) override { Of(AItem)->FStateImage = AIndex; }
  void SetCaption(TQXExplorerTreeItem* AItem, const String& ACaption) override { Of(AItem)->FCaption = ACaption; }
  void Focus(TQXExplorerTreeItem* AItem) override { FFocused = Of(AItem); }
  void EditCaption(TQXExplorerTreeItem* AItem) override { FEditing = Of(AItem); }
  // Takes ownership of the node. The parent's item must exist already, since it is found through
  // the parent node. The item pointer given to the node stays valid after the move into the list,
  // because only the owning pointer moves and not the item.
  TQXExplorerTreeItem* AddChildNode(TQXExplorerNode* AChildNode) override {
    auto item = std::make_unique<TItem>();
    item->FNode.reset(AChildNode);
    item->FCaption = AChildNode->GetObjectName();
    item->FHasChildren = AChildNode->GetStatus().Contains(S::nsExpandable);
    TItem* parent = AChildNode->GetParentNode() ? Of(AChildNode->GetParentNode()) : nullptr;
    item->FParent = parent;
    AChildNode->SetTreeNode(item.get());
    auto& list = parent ? parent->FChildren : FTop;
    list.push_back(std::move(item));
    return list.back().get();
  }
  void Lock() override { ++FLocks; }
  void Unlock() override { --FLocks; }

  std::vector<std::unique_ptr<TItem>> FTop;
  TItem* FFocused = nullptr;
  TItem* FEditing = nullptr;
  int FUpdates = 0;
  // Counts nested locks; zero means that expanding may fetch children.
  int FLocks = 0;
  bool FDestroying = false;

 private:
  TItem* Sibling(TQXExplorerTreeItem* AItem, int AStep) const {
    TItem* item = Of(AItem);
    const auto& list = item->FParent ? item->FParent->FChildren : FTop;
    for (size_t i = 0; i < list.size(); ++i)
      if (list[i].get() == item) {
        // Signed arithmetic keeps a step before the first item negative instead of wrapping round:
        // index 0 with step -1 gives -1, and index 2 of three with step +1 gives 3, and both
        // answer nullptr.
        const ptrdiff_t at = static_cast<ptrdiff_t>(i) + AStep;
        return at >= 0 && at < static_cast<ptrdiff_t>(list.size()) ? list[at].get() : nullptr;
      }
    return nullptr;
  }
};


// A root whose children carry the given names, expanded.
class ExplorerNode : public testing::Test {
 protected:
  // The names and the child status are set before Expand because the expander reads them while it
  // is drained. The tree owns the returned node. AStatus lets a test make a root that accepts no
  // new children.
  TFakeNode* MakeRoot(std::vector<String> AChildren, TQXExplorerNodeStatuses AStatus = CRootStatus) {
    auto* root = new TFakeNode(nullptr, u"Connections", AStatus, &FTree);
    root->FChildNames = std::move(AChildren);
    root->FChildStatus = CDefStatus;
    FTree.AddChildNode(root);
    FTree.Expand(root->GetTreeNode());
    return root;
  }
  // The cast holds because TFakeNode makes its children as TFakeNode, both in its expander and in
  // DoNewChild. An index out of range throws.
  TFakeNode* Child(TQXExplorerNode* AParent, size_t AIndex) {
    return static_cast<TFakeNode*>(FTree.GetChildNodes(AParent->GetTreeNode()).at(AIndex));
  }
  // Answers a fixed text when nothing was thrown, so a missing error fails the comparison with the
  // expected message.
  static String Message(const std::function<void()>& AAction) {
    try {
      AAction();
    } catch (const Exception& e) {
      return e.GetMessage();
    }
    return u"(no error)";
  }
  TFakeTree FTree;
};

TEST_F(ExplorerNode, NewNodeHasTheBaseStatusAndNoImage) {
  // This node stays on the stack and is never added to the tree, which would otherwise delete it.
  TQXExplorerNode node(nullptr, &FTree);
  EXPECT_EQ(node.GetStatus(), (TQXExplorerNodeStatuses{S::nsExpandable, S::nsPassive}));
  EXPECT_EQ(node.GetImageIndex(), -1);
  EXPECT_EQ(node.GetTemplateName(), u"obj");
  EXPECT_EQ(node.GetConnection(), nullptr);
  EXPECT_EQ(node.GetConnectionDefs(), nullptr);
  EXPECT_EQ(node.GetConnectionDef(), nullptr);
  // With neither a parent nor a tree the node has nowhere to live, so construction fails.
  EXPECT_THROW(TQXExplorerNode(nullptr), EInvalidOperation);
}

TEST_F(ExplorerNode, UniqueChildNameSkipsNamesInAnyLetterCase) {
  struct TCase {
    std::vector<String> FSiblings;
    String FStem, FExpected;
  };
  // The first free number from 1 is taken, so gaps are filled: with 1 and 3 in use the answer is
  // 2. The stem keeps the letter case it was given, and "Straße1" blocks "STRASSE1" because ß
  // folds to SS.
  const TCase cases[] = {
      {{}, u"ConnectionDef", u"ConnectionDef1"},
      {{u"ConnectionDef1", u"connectiondef2"}, u"ConnectionDef", u"ConnectionDef3"},
      {{u"CONNECTIONDEF1", u"ConnectionDef3"}, u"ConnectionDef", u"ConnectionDef2"},
      // Letters beyond ASCII fold as the locale folds them.
      {{u"Ärger1", u"ÄRGER2"}, u"ärger", u"ärger3"},
      {{u"Straße1"}, u"STRASSE", u"STRASSE2"},
  };
  for (const TCase& c : cases) {
    TFakeTree tree;
    auto* root = new TFakeNode(nullptr, u"root", CRootStatus, &tree);
    root->FChildNames = c.FSiblings;
    tree.AddChildNode(root);
    tree.Expand(root->GetTreeNode());
    EXPECT_EQ(root->UniqueChildName(c.FStem), c.FExpected) << Utf8Encode(c.FStem);
  }
  // Without an item in the tree there are no siblings to compare with, so the stem comes back
  // without a number.
  TQXExplorerNode detached(nullptr, &FTree);
  EXPECT_EQ(detached.UniqueChildName(u"obj"), u"obj");
}

TEST_F(ExplorerNode, RenameChecksTheNameAndMarksOnlyRealChanges) {
  struct TCase {
    String FNewName;
    String FError;  // empty: renamed
    bool FModified;
  };
  // The node being renamed is "Alpha", beside "Beta". A change of case alone is a real change and
  // does not clash with the node's own name, while "beta" clashes with the sibling. An accent
  // makes a different name, and markup or quotes are kept as typed.
  const TCase cases[] = {
      {u"Alpha", u"", false},
      {u"ALPHA", u"", true},
      {u"beta", u"Object name dublicated", false},
      {u"BÉTA", u"", true},
      {u"", u"Object name cant be empty", false},
      {u"<b>a \"q\" 'x'</b> ü", u"", true},
  };
  for (const TCase& c : cases) {
    TFakeTree tree;
    auto* root = new TFakeNode(nullptr, u"root", CRootStatus, &tree);
    root->FChildNames = {u"Alpha", u"Beta"};
    tree.AddChildNode(root);
    tree.Expand(root->GetTreeNode());
    auto* node = static_cast<TFakeNode*>(tree.GetChildNodes(root->GetTreeNode())[0]);
    const String error = [&]() -> String {
      try {
        node->Rename(c.FNewName);
      } catch (const Exception& e) {
        return e.GetMessage();
      }
      return String();
    }();
    EXPECT_EQ(error, c.FError) << Utf8Encode(c.FNewName);
    // A refused name leaves the old one in place, and the checks below expect no modified mark
    // either.
    EXPECT_EQ(node->GetObjectName(), c.FError.empty() ? c.FNewName : u"Alpha") << Utf8Encode(c.FNewName);
    EXPECT_EQ(node->GetStatus().Contains(S::nsModified), c.FModified) << Utf8Encode(c.FNewName);
    EXPECT_EQ(TFakeTree::Of(node)->FStateImage, c.FModified ? CQXStateModified : CQXStateNone) << Utf8Encode(c.FNewName);
  }
}

TEST_F(ExplorerNode, ApplyCancelAndMarkKeepStatusAndStateImageInStep) {
  TFakeNode* root = MakeRoot({u"One"});
  TFakeNode* node = Child(root, 0);
  node->FChildNames = {u"x", u"y"};
  FTree.Expand(node->GetTreeNode());
  ASSERT_EQ(FTree.GetChildNodes(node->GetTreeNode()).size(), 2u);

  node->MarkAsModified();
  EXPECT_EQ(TFakeTree::Of(node)->FStateImage, CQXStateModified);
  node->Apply();
  EXPECT_FALSE(node->GetStatus().Contains(S::nsModified));
  EXPECT_EQ(TFakeTree::Of(node)->FStateImage, CQXStateNone);

  // Cancel drops the children and the marks and shows the stored name again.
  node->Rename(u"Two");
  // Only the item's text is changed, as by an unfinished edit, so the check below proves that
  // Cancel writes the node's name back. The earlier Rename is not undone: the name stays "Two".
  TFakeTree::Of(node)->FCaption = u"edited";
  node->Cancel();
  EXPECT_FALSE(node->GetStatus().Contains(S::nsModified));
  // The cleared flag lets the next Expand fetch the children afresh.
  EXPECT_FALSE(node->GetExpanderCalled());
  EXPECT_TRUE(FTree.GetChildNodes(node->GetTreeNode()).empty());
  EXPECT_TRUE(TFakeTree::Of(node)->FHasChildren);
  EXPECT_EQ(TFakeTree::Of(node)->FCaption, u"Two");
  EXPECT_EQ(TFakeTree::Of(node)->FStateImage, CQXStateNone);

  // Apply checks the current name against the siblings.
  TQXExplorerNode* added = root->NewChildNode();
  ASSERT_NE(added, nullptr);
  // SetObjectName does not check for duplicates as Rename does, so the clash with "Two" surfaces
  // in Apply. The failed Apply must leave the node marked as inserted.
  added->SetObjectName(u"two");
  EXPECT_EQ(Message([&] { added->Apply(); }), u"Object name dublicated");
  EXPECT_TRUE(added->GetStatus().Contains(S::nsInserted));
  EXPECT_EQ(TFakeTree::Of(added)->FStateImage, CQXStateInserted);
  // A node that is both inserted and modified keeps showing the inserted image.
  added->MarkAsModified();
  EXPECT_EQ(TFakeTree::Of(added)->FStateImage, CQXStateInserted);
}

TEST_F(ExplorerNode, CloseDropsChildrenUnlessTheTreeIsGoing) {
  TFakeNode* root = MakeRoot({u"a", u"b"});
  root->Close();
  EXPECT_FALSE(TFakeTree::Of(root)->FExpanded);
  EXPECT_TRUE(FTree.GetChildNodes(root->GetTreeNode()).empty());
  EXPECT_TRUE(TFakeTree::Of(root)->FHasChildren);
  EXPECT_FALSE(root->GetExpanderCalled());
  EXPECT_EQ(root->FClosed, 1);
  // Zero shows that each BeginUpdate was matched by an EndUpdate.
  EXPECT_EQ(FTree.FUpdates, 0);

  FTree.Expand(root->GetTreeNode());
  // While the tree is going, Close leaves the items alone, as the tree removes them itself, but it
  // still runs DoClose and resets the expander flag.
  FTree.FDestroying = true;
  root->Close();
  EXPECT_EQ(FTree.GetChildNodes(root->GetTreeNode()).size(), 2u);
  EXPECT_EQ(root->FClosed, 2);
  EXPECT_FALSE(root->GetExpanderCalled());
  FTree.FDestroying = false;
}

TEST_F(ExplorerNode, DeleteFocusesPreviousThenNextThenParent) {
  TFakeNode* root = MakeRoot({u"a", u"b", u"c"});
  // Deleting "b" focuses "a" before it. Then "a" has nothing before it, so "c" gets the focus, and
  // deleting "c", the last child, leaves only the parent.
  Child(root, 1)->Delete();
  EXPECT_EQ(FTree.FFocused->FCaption, u"a");
  Child(root, 0)->Delete();
  EXPECT_EQ(FTree.FFocused->FCaption, u"c");
  TFakeNode* last = Child(root, 0);
  last->Delete();
  EXPECT_EQ(FTree.FFocused->FNode.get(), root);
  EXPECT_TRUE(FTree.GetChildNodes(root->GetTreeNode()).empty());
}

TEST_F(ExplorerNode, NodesThatMayNotGoAreNeverDeleted) {
  // A root; an object below a parent that takes no new children; a child that is not deletable.
  TFakeNode* root = MakeRoot({u"def"}, TQXExplorerNodeStatuses{S::nsExpandable, S::nsPassive});
  root->Delete();
  EXPECT_EQ(FTree.FTop.size(), 1u);
  // This child is deletable by its own status; the parent, which lacks nsInsertable, is what
  // forbids it.
  TFakeNode* def = Child(root, 0);
  def->Delete();
  EXPECT_EQ(def->FDeleted, 0);
  EXPECT_EQ(FTree.GetChildNodes(root->GetTreeNode()).size(), 1u);

  TFakeTree tree;
  auto* insertable = new TFakeNode(nullptr, u"root", CRootStatus, &tree);
  insertable->FChildNames = {u"fixed"};
  // The opposite case: the parent takes new children, but the child lacks nsDeletable. The focus
  // stays unset, so the refusal comes before any move of the focus.
  insertable->FChildStatus = {S::nsExpandable};
  tree.AddChildNode(insertable);
  tree.Expand(insertable->GetTreeNode());
  static_cast<TFakeNode*>(tree.GetChildNodes(insertable->GetTreeNode())[0])->Delete();
  EXPECT_EQ(tree.GetChildNodes(insertable->GetTreeNode()).size(), 1u);
  EXPECT_EQ(tree.FFocused, nullptr);
}

TEST_F(ExplorerNode, NewChildOfASiblingGoesToTheParentNamedAndEdited) {
  TFakeNode* root = MakeRoot({u"ConnectionDef1", u"connectiondef2"});
  root->FChildTemplate = u"ConnectionDef";
  // The first child cannot take children itself but carries nsParentInsertable, so the new node is
  // made by the root. Its template name is the stem, and numbers 1 and 2 are taken in either
  // letter case, which gives 3.
  TQXExplorerNode* added = Child(root, 0)->NewChildNode();
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->GetParentNode(), root);
  EXPECT_EQ(added->GetObjectName(), u"ConnectionDef3");
  EXPECT_TRUE(added->GetStatus().Contains(S::nsModified));
  EXPECT_TRUE(added->GetStatus().Contains(S::nsInserted));
  EXPECT_EQ(FTree.FFocused, TFakeTree::Of(added));
  EXPECT_EQ(FTree.FEditing, TFakeTree::Of(added));
  EXPECT_EQ(TFakeTree::Of(added)->FStateImage, CQXStateInserted);
  EXPECT_EQ(FTree.GetChildNodes(root->GetTreeNode()).back(), added);

  // A node that takes no children makes none.
  TFakeTree tree;
  TFakeNode passive(nullptr, u"p", {S::nsExpandable, S::nsPassive}, &tree);
  EXPECT_EQ(passive.NewChildNode(), nullptr);
}

TEST_F(ExplorerNode, FirstNewChildOfAnEmptyNodeExpandsItLocked) {
  TFakeNode* root = MakeRoot({});
  root->FChildTemplate = u"ConnectionDef";
  ASSERT_TRUE(FTree.GetChildNodes(root->GetTreeNode()).empty());
  // AddChildNode had set this from the root's expandable status. It is cleared so that the check
  // below shows NewChildNode setting it again.
  TFakeTree::Of(root)->FHasChildren = false;
  TQXExplorerNode* added = root->NewChildNode();
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->GetObjectName(), u"ConnectionDef1");
  EXPECT_TRUE(TFakeTree::Of(root)->FHasChildren);
  EXPECT_TRUE(TFakeTree::Of(root)->FExpanded);
  // The lock taken for the expansion has been released; a leftover lock would stop later
  // expansions from fetching children.
  EXPECT_EQ(FTree.FLocks, 0);
  EXPECT_EQ(FTree.GetChildNodes(root->GetTreeNode()).size(), 1u);
}

TEST(ExplorerManager, TellsEachFrameInRegistrationOrder) {
  struct TFrame : IQXExplorerFrame {
    TFrame(std::vector<String>& ALog, String AName) : FLog(ALog), FName(std::move(AName)) {}
    void OptionsChanged() override { FLog.push_back(FName + u" options"); }
    void ConnectionChanged(TQXCustomConnection*, TQXConnectionAction AAction) override {
      // Any action other than caOpened is logged as closing.
      FLog.push_back(FName + (AAction == TQXConnectionAction::caOpened ? u" opened" : u" closing"));
    }
    std::vector<String>& FLog;
    String FName;
  };
  std::vector<String> log;
  TFrame a(log, u"a"), b(log, u"b");
  TQXExplorerManager& manager = QXExplorerManager();
  manager.RegisterFrame(&a);
  manager.RegisterFrame(&b);
  manager.OptionsChanged();
  manager.ConnectionChange(nullptr, TQXConnectionAction::caClosing);
  // After this only "b" hears of the opening, and once "b" has left too, the last OptionsChanged
  // adds nothing to the log. Both frames are locals, so they must be unregistered before the test
  // ends.
  manager.UnregisterFrame(&a);
  manager.ConnectionChange(nullptr, TQXConnectionAction::caOpened);
  manager.UnregisterFrame(&b);
  manager.OptionsChanged();
  EXPECT_EQ(log, (std::vector<String>{u"a options", u"b options", u"a closing", u"b closing", u"b opened"}));
}

}  // namespace
