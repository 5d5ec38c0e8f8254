/*
 * Works out, for one command and one snapshot of the window's state, whether the command is
 * enabled and which caption it shows. The node's status set is read once and a single switch tests
 * it. The result starts out disabled with an empty caption, and nothing is stored between calls,
 * so an answer holds only as long as the context it was given.
 */
#include "fExplorer_Model.h"

namespace Quonix {

namespace {

using S = TQXExplorerNodeStatus;
using C = TQXExplorerCommand;

const char16_t* const CObjectCaption = u"&Object";

String OrObject(const String& AName) { return AName.empty() ? String(CObjectCaption) : AName; }

}  // namespace

TQXExplorerCommandState QXExplorerCommandState(TQXExplorerCommand ACommand, const TQXExplorerContext& AContext) {
  TQXExplorerNode* node = AContext.FNode;
  const TQXExplorerNodeStatuses status = node ? node->GetStatus() : TQXExplorerNodeStatuses();
  // Fails for a null node, so a condition placed after a successful call may dereference the node.
  auto holds = [&](std::initializer_list<S> AAll) {
    for (S s : AAll)
      if (!status.Contains(s)) return false;
    return node != nullptr;
  };
  TQXExplorerCommandState state;
  switch (ACommand) {
    case C::ecNewSQLScript:
    case C::ecOpenSQLScript:
      state.FEnabled = node && node->GetConnection() != nullptr;
      break;
    case C::ecNewObject: {
      state.FEnabled = holds({S::nsInsertable}) || holds({S::nsParentInsertable});
      TQXExplorerNode* kind = node;
      // A node that takes children itself names the new object, even when its parent is insertable
      // too. Otherwise the new object becomes a sibling, and the parent supplies the name.
      if (node && !status.Contains(S::nsInsertable) && status.Contains(S::nsParentInsertable))
        kind = node->GetParentNode();
      state.FCaption = OrObject(state.FEnabled && kind ? kind->GetObjectSubKindName() : String());
      break;
    }
    case C::ecOpenObject:
      state.FEnabled = holds({S::nsInactive});
      state.FCaption = OrObject(node ? node->GetObjectKindName() : String());
      break;
    case C::ecDelete: {
      TQXExplorerNode* parent = node ? node->GetParentNode() : nullptr;
      // The parent decides: a node can be deleted where a node could be inserted.
      state.FEnabled = AContext.FTreeFocused && parent && parent->GetStatus().Contains(S::nsInsertable);
      break;
    }
    case C::ecRename:
      state.FEnabled = AContext.FTreeFocused && holds({S::nsEditable, S::nsNameEditable});
      break;
    case C::ecApply:
    case C::ecCancel:
      // Also while the page holds edits: applying writes them into the node first.
      state.FEnabled = holds({S::nsEditable}) && (status.Contains(S::nsModified) || AContext.FPageModified);
      break;
    case C::ecRefresh:
      // Not on the top level: its parent is the tree's invisible root.
      state.FEnabled = node && node->GetParentNode() != nullptr;
      break;
    case C::ecWizard:
      state.FEnabled = AContext.FPageShown && holds({S::nsWizard, S::nsEditable, S::nsDataEditable}) &&
                       !status.Contains(S::nsActive);
      break;
    case C::ecTest:
      state.FEnabled = AContext.FPageShown && holds({S::nsTest});
      break;
    case C::ecMakeBDECompatible:
      // The order matters: the last test calls the node, which the first has shown to exist.
      state.FEnabled = holds({S::nsEditable, S::nsDataEditable}) && !status.Contains(S::nsActive) &&
                       node->GetConnectionDef() != nullptr;
      break;
    case C::ecImportBDE:
      state.FEnabled = AContext.FHasConnectionDefFile;
      break;
  }
  return state;
}

}  // namespace Quonix
