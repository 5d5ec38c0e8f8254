/*
 * Feeds a grid from the rows of the dataset's source view and reads each cell by pointing the
 * dataset at that row for a moment.
 */
#include "uQXGUIxDataSetModel.h"

#include "uQXDatSManager.h"

namespace Quonix {

TQXGUIxDataSetModel::TQXGUIxDataSetModel(TQXDataSet* ADataSet, QObject* AParent)
    : QXDataSetModel(AParent), FDataSet(ADataSet) {
  SetDataSet(ADataSet);
}

int TQXGUIxDataSetModel::FetchedCount() const {
  // Without a source view the count is 0.
  TQXDatSView* view = FDataSet->GetSourceView();
  return view ? view->GetRows()->GetCount() : 0;
}

bool TQXGUIxDataSetModel::CanFetchMore() const { return !FDataSet->GetSourceEOF(); }

void TQXGUIxDataSetModel::FetchMore() { FDataSet->FetchNext(); }

String TQXGUIxDataSetModel::CellText(int ARow, TField* AField, bool ADisplay) const {
  // The record being edited or inserted shows its buffer, not its row in the view.
  if (FDataSet->GetState() != TDataSetState::dsBrowse && ARow == GetCurrentRow())
    return QXDataSetModel::CellText(ARow, AField, ADisplay);
  TQXDatSView* view = FDataSet->GetSourceView();
  if (!view || ARow < 0 || ARow >= view->GetRows()->GetCount()) return String();
  // The field reads its text from the forced row, so every BeginForceRow needs its EndForceRow,
  // also when reading throws; otherwise the dataset would stay on that row.
  FDataSet->BeginForceRow(view->GetRows()->GetItemsI(ARow), false, true);
  String text;
  try {
    text = ADisplay ? AField->GetDisplayText() : AField->GetText();
  } catch (...) {
    FDataSet->EndForceRow();
    throw;
  }
  FDataSet->EndForceRow();
  return text;
}

}  // namespace Quonix
