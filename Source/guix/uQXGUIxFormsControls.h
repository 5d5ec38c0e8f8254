// The small kit of the dialogs: the panel tree whose open sections are kept in the settings
// store, the double list box over string lists, the in-place editor of a connection parameter
// chosen from its type code, and the routines that let a non-modal form behave modally.
#pragma once

#include <QPointer>
#include <vector>

#include "QXDblListBox.h"
#include "QXPanelTree.h"
#include "RtlClasses.h"
#include "RtlIni.h"

class QComboBox;
class QLineEdit;

namespace Quonix {

class QXFileEdit;

class TQXGUIxFormsPanelTree : public QXPanelTree {
 public:
  using QXPanelTree::QXPanelTree;
  // The state under the tree's object name in ASection (default: all closed).
  void LoadState(const String& ASection, TCustomIniFile& AIni);
  void SaveState(const String& ASection, TCustomIniFile& AIni);
};

class TQXGUIxFormsDblListBox : public QXDblListBox {
 public:
  using QXDblListBox::QXDblListBox;
  // The items of the lists: texts with their attached objects (kept as item data).
  void GetSrcItems(TStrings* AItems) const { GetItems(SrcList, AItems); }
  void SetSrcItems(TStrings* AItems) { SetItems(SrcList, AItems); }
  void GetDstItems(TStrings* AItems) const { GetItems(DstList, AItems); }
  void SetDstItems(TStrings* AItems) { SetItems(DstList, AItems); }
  int GetSrcItemIndex() const { return SrcList->currentRow(); }
  int GetDstItemIndex() const { return DstList->currentRow(); }

 private:
  static void GetItems(QListWidget* AList, TStrings* AItems);
  void SetItems(QListWidget* AList, TStrings* AItems);
};

// Prepares the editor of a parameter of type AType and answers which one it is: 0 the edit, 1 the
// combo box, 2 the file edit. "@L" True/False, "@Y" Yes/No, "@I" an integer, "@S" or empty a
// text, "@F:<filter>" a file, anything else a ";"-separated list of the names to choose from.
int QXGUIxSetupEditor(const String& AType, QLineEdit* AEdit, QComboBox* ACombo, QXFileEdit* AFileEdit);

// The windows that a modal state disabled, and the one to activate again.
struct TQXGUIxModalData {
  std::vector<QPointer<QWidget>> FWindowList;
  QPointer<QWidget> FActiveWindow;
};

// Ends a drag in progress and releases the mouse from whichever widget holds it.
void QXGUIxCancel();
// Disables every visible, enabled top-level window but AForm (which is the one that stays usable);
// with AKeepActive the active window is remembered. A failure re-enables what was disabled.
TQXGUIxModalData* QXGUIxBeginModal(QWidget* AForm, bool AKeepActive);
// Re-enables the windows that still exist, activates the remembered one, frees the record and
// clears the reference.
void QXGUIxEndModal(TQXGUIxModalData*& AData);

}  // namespace Quonix
