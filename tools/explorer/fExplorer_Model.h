// The rules of the main window's commands that follow the tree: for the node selected there and
// what else the window knows (the focus in the tree, a property page shown, a connection
// definition file set), whether a command is enabled and the caption it takes. Toolkit-free, so
// the rules are tested without a window.
#pragma once

#include "fBase.h"

namespace Quonix {

QX_ENUM(TQXExplorerCommand, ecNewSQLScript, ecOpenSQLScript, ecNewObject, ecOpenObject, ecDelete, ecRename, ecApply,
        ecCancel, ecRefresh, ecWizard, ecTest, ecMakeBDECompatible, ecImportBDE)

struct TQXExplorerContext {
  // The node of the tree's focused item, or none.
  TQXExplorerNode* FNode = nullptr;
  bool FTreeFocused = false;
  bool FPageShown = false;
  // The page shows the node and holds edits not yet written into it.
  bool FPageModified = false;
  // The component manager has a connection definition file name.
  bool FHasConnectionDefFile = false;
};

struct TQXExplorerCommandState {
  bool FEnabled = false;
  // The caption the command takes; empty when it keeps its own.
  String FCaption;
};

TQXExplorerCommandState QXExplorerCommandState(TQXExplorerCommand ACommand, const TQXExplorerContext& AContext);

}  // namespace Quonix
