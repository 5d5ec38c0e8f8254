#include "fExplorer_Model.h"

#include <gtest/gtest.h>

#include "RtlString.h"
#include "TQXFakeNode_fixture.h"
#include "uQXCompClient.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

using S = TQXExplorerNodeStatus;
using C = TQXExplorerCommand;

// A node with kind names, and a connection component when a test gives one.
class TKindNode : public TFakeNode {
 public:
  using TFakeNode::TFakeNode;
  using TQXExplorerNode::SetStoredStatus;
  String GetObjectKindName() override { return FKind; }
  String GetObjectSubKindName() override { return FSubKind; }
  TQXCustomConnection* GetConnection() override { return FConnection; }
  IQXStanConnectionDef* GetConnectionDef() override { return FDef.Get(); }
  String FKind, FSubKind;
  TQXCustomConnection* FConnection = nullptr;
  IPtr<IQXStanConnectionDef> FDef;
};

// The rules read nodes only: a tree that holds no items.
class TNoItemsTree : public IQXExplorerTree {
 public:
  void BeginUpdate() override {}
  void EndUpdate() override {}
  bool IsDestroying() const override { return false; }
  std::vector<TQXExplorerNode*> GetChildNodes(TQXExplorerTreeItem*) const override { return {}; }
  TQXExplorerTreeItem* GetParentItem(TQXExplorerTreeItem*) const override { return nullptr; }
  TQXExplorerTreeItem* GetPrevSibling(TQXExplorerTreeItem*) const override { return nullptr; }
  TQXExplorerTreeItem* GetNextSibling(TQXExplorerTreeItem*) const override { return nullptr; }
  bool IsExpanded(TQXExplorerTreeItem*) const override { return false; }
  void Expand(TQXExplorerTreeItem*) override {}
  void Collapse(TQXExplorerTreeItem*) override {}
  void DeleteChildren(TQXExplorerTreeItem*) override {}
  void DeleteItem(TQXExplorerTreeItem*) override {}
  void SetHasChildren(TQXExplorerTreeItem*, bool) override {}
  void SetStateImage(TQXExplorerTreeItem*, int) override {}
  void SetCaption(TQXExplorerTreeItem*, const String&) override {}
  void Focus(TQXExplorerTreeItem*) override {}
  void EditCaption(TQXExplorerTreeItem*) override {}
  TQXExplorerTreeItem* AddChildNode(TQXExplorerNode*) override { return nullptr; }
  void Lock() override {}
  void Unlock() override {}
};

// Which node of the small tree a case selects: the root, a definition below it, an object below
// that, or none.
enum class TWhich { None, Root, Def, Obj };

struct TCase {
  const char* Name;
  C Command;
  TWhich Which;
  // Added to the selected node's stored status.
  TQXExplorerNodeStatuses Extra;
  bool TreeFocused, PageShown, HasFile, Connected;
  bool Enabled;
  const char16_t* Caption;  // nullptr: not checked
  // The page holds edits of the selected node.
  bool PageModified = false;
};

}  // namespace

TEST(ExplorerCommands, EnablingAndCaptionsFollowTheSelectedNode) {
  const bool T = true, F = false;
  const TCase cases[] = {
      // Refresh: never on the top level, whose parent is the invisible root.
      {"refresh on the root", C::ecRefresh, TWhich::Root, {}, T, T, T, F, F, nullptr},
      {"refresh on a definition", C::ecRefresh, TWhich::Def, {}, T, T, T, F, T, nullptr},
      {"refresh on nothing", C::ecRefresh, TWhich::None, {}, T, T, T, F, F, nullptr},
      // New object: the sub-kind of the node, or of its parent for a parent-insertable node.
      {"new below the root", C::ecNewObject, TWhich::Root, {}, F, F, T, F, T, u"Connection Definition"},
      {"new beside a definition", C::ecNewObject, TWhich::Def, {}, F, F, T, F, T, u"Connection Definition"},
      {"new below an object that takes none", C::ecNewObject, TWhich::Obj, {}, F, F, T, F, F, u"&Object"},
      {"new with nothing selected", C::ecNewObject, TWhich::None, {}, F, F, T, F, F, u"&Object"},
      // Open object: closed nodes only; the caption is the node's kind.
      {"open a closed definition", C::ecOpenObject, TWhich::Def, {S::nsInactive}, F, F, T, F, T, u"Connection"},
      {"open an open definition", C::ecOpenObject, TWhich::Def, {S::nsActive}, F, F, T, F, F, u"Connection"},
      {"open a node without kind", C::ecOpenObject, TWhich::Obj, {S::nsInactive}, F, F, T, F, T, u"&Object"},
      {"open nothing", C::ecOpenObject, TWhich::None, {}, F, F, T, F, F, u"&Object"},
      // Delete and Rename only with the tree focused.
      {"delete a definition, tree focused", C::ecDelete, TWhich::Def, {}, T, F, T, F, T, nullptr},
      {"delete a definition, page focused", C::ecDelete, TWhich::Def, {}, F, T, T, F, F, nullptr},
      {"delete below a parent that takes no new ones", C::ecDelete, TWhich::Obj, {}, T, F, T, F, F, nullptr},
      {"delete the root", C::ecDelete, TWhich::Root, {}, T, F, T, F, F, nullptr},
      {"rename a definition, tree focused", C::ecRename, TWhich::Def, {}, T, F, T, F, T, nullptr},
      {"rename a definition, page focused", C::ecRename, TWhich::Def, {}, F, T, T, F, F, nullptr},
      {"rename the root", C::ecRename, TWhich::Root, {}, T, F, T, F, F, nullptr},
      // Apply and Cancel: modified and editable.
      {"apply a modified definition", C::ecApply, TWhich::Def, {S::nsModified}, F, T, T, F, T, nullptr},
      {"apply an unmodified definition", C::ecApply, TWhich::Def, {}, F, T, T, F, F, nullptr},
      {"apply edits still on the page", C::ecApply, TWhich::Def, {}, F, T, T, F, T, nullptr, T},
      {"cancel edits still on the page", C::ecCancel, TWhich::Def, {}, F, T, T, F, T, nullptr, T},
      {"apply edits on the page of a node that is not editable", C::ecApply, TWhich::Obj, {}, F, T, T, F, F, nullptr,
       T},
      {"cancel a modified definition", C::ecCancel, TWhich::Def, {S::nsModified}, F, T, T, F, T, nullptr},
      {"cancel a modified object that is not editable", C::ecCancel, TWhich::Obj, {S::nsModified}, F, T, T, F, F,
       nullptr},
      // Wizard: a wizard mark, editable, closed, and a page shown.
      {"wizard on a closed definition", C::ecWizard, TWhich::Def, {S::nsWizard}, F, T, T, F, T, nullptr},
      {"wizard without a page", C::ecWizard, TWhich::Def, {S::nsWizard}, F, F, T, F, F, nullptr},
      {"wizard on an open definition", C::ecWizard, TWhich::Def, {S::nsWizard, S::nsActive}, F, T, T, F, F, nullptr},
      {"wizard without the mark", C::ecWizard, TWhich::Def, {}, F, T, T, F, F, nullptr},
      // Test: the test mark and a page.
      {"test a definition", C::ecTest, TWhich::Def, {}, F, T, T, F, T, nullptr},
      {"test without a page", C::ecTest, TWhich::Def, {}, F, F, T, F, F, nullptr},
      {"test the root", C::ecTest, TWhich::Root, {}, F, T, T, F, F, nullptr},
      // BDE: a closed editable definition; the import needs a definitions file.
      {"BDE on a closed definition", C::ecMakeBDECompatible, TWhich::Def, {}, F, F, T, F, T, nullptr},
      {"BDE on an open definition", C::ecMakeBDECompatible, TWhich::Def, {S::nsActive}, F, F, T, F, F, nullptr},
      {"BDE on the root", C::ecMakeBDECompatible, TWhich::Root, {}, F, F, T, F, F, nullptr},
      {"import with a file", C::ecImportBDE, TWhich::None, {}, F, F, T, F, T, nullptr},
      {"import without a file", C::ecImportBDE, TWhich::Root, {}, F, F, F, F, F, nullptr},
      // Scripts: on a node that has a connection component.
      {"new script on an opened definition", C::ecNewSQLScript, TWhich::Def, {}, F, F, T, T, T, nullptr},
      {"new script on a closed definition", C::ecNewSQLScript, TWhich::Def, {}, F, F, T, F, F, nullptr},
      {"open script on the root", C::ecOpenSQLScript, TWhich::Root, {}, F, F, T, F, F, nullptr},
  };
  TQXConnection connection;
  TNoItemsTree tree;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TKindNode root(nullptr, u"Connection definitions", CRootStatus, &tree);
    root.FKind = u"Connection Definitions";
    root.FSubKind = u"Connection Definition";
    TKindNode def(&root, u"Demo", CDefStatus);
    def.FKind = u"Connection";
    def.FDef = QXManager()->GetConnectionDefs()->AddConnectionDef();
    TKindNode obj(&def, u"T1", {S::nsExpandable, S::nsPassive});
    TKindNode* selected = c.Which == TWhich::Root ? &root : c.Which == TWhich::Def ? &def
                          : c.Which == TWhich::Obj ? &obj : nullptr;
    if (selected) {
      selected->SetStoredStatus(selected->TQXExplorerNode::GetStatus() + c.Extra);
      if (c.Connected) selected->FConnection = &connection;
    }
    TQXExplorerContext context;
    context.FNode = selected;
    context.FTreeFocused = c.TreeFocused;
    context.FPageShown = c.PageShown;
    context.FHasConnectionDefFile = c.HasFile;
    context.FPageModified = c.PageModified;
    const TQXExplorerCommandState state = QXExplorerCommandState(c.Command, context);
    EXPECT_EQ(state.FEnabled, c.Enabled);
    if (c.Caption) {
      EXPECT_EQ(state.FCaption, String(c.Caption));
    }
    QXManager()->GetConnectionDefs()->Clear();
  }
}
