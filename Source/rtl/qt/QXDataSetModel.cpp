/*
 * Shows a dataset's records as a Qt table and keeps the current record, row count and cell
 * contents in step in both directions. Dataset events arrive through TLink and become Qt model
 * signals; a row change in the bound selection or an edit in a view moves the dataset. FRowCount
 * and FColumns hold the shape last announced to views, so they change between Qt's begin and end
 * calls. FBusy counts the model's own moves, and DataSetChanged, RecordMoved and FieldChanged do
 * nothing while it is above zero.
 */
#include "QXDataSetModel.h"


#include "QXApplication.h"

namespace Quonix {

namespace {

// Counts a move of the model's own for its lifetime.
class TBusy {
 public:
  // A count, not a flag, because moves nest: a cell read during setData takes it from 1 to 2 and
  // back to 1, and the outer move stays covered.
  explicit TBusy(int& ACount) : FCount(ACount) { ++FCount; }
  ~TBusy() { --FCount; }
  TBusy(const TBusy&) = delete;
  TBusy& operator=(const TBusy&) = delete;

 private:
  int& FCount;
};

}  // namespace

// Hands the dataset's events to the model.
class QXDataSetModel::TLink : public TDataLink {
 public:
  explicit TLink(QXDataSetModel* AModel) : FModel(AModel) {}

 protected:
  void ActiveChanged() override { FModel->Reload(); }
  void LayoutChanged() override { FModel->Reload(); }
  void DataSetChanged() override { FModel->DataSetChanged(); }
  // The distance is not needed, since RecordMoved asks the dataset where it stands.
  void DataSetScrolled(int) override { FModel->RecordMoved(); }
  void RecordChanged(TField* AField) override { FModel->FieldChanged(AField); }

 private:
  QXDataSetModel* FModel;
};

QXDataSetModel::QXDataSetModel(QObject* AParent)
    : QAbstractTableModel(AParent), FDataSource(std::make_unique<TDataSource>()), FLink(std::make_unique<TLink>(this)) {
  FLink->SetDataSource(FDataSource.get());
}

void QXDataSetModel::SetDataSet(TDataSet* AValue) {
  FDataSource->SetDataSet(AValue);
  Reload();
}

QXDataSetModel::~QXDataSetModel() {
  // Unbinding first leaves FSelection nil, so an event raised while the link is detached finds no
  // selection to move.
  BindSelection(nullptr);
  FLink->SetDataSource(nullptr);
}

TField* QXDataSetModel::GetColumnField(int AColumn) const {
  // The column of an invalid index is -1 and gives nil here; setData and flags rely on that
  // instead of testing the index.
  return AColumn >= 0 && AColumn < static_cast<int>(FColumns.size()) ? FColumns[static_cast<size_t>(AColumn)]
                                                                      : nullptr;
}

int QXDataSetModel::GetCurrentRow() const {
  TDataSet* dataSet = GetDataSet();
  if (!dataSet || !dataSet->GetActive() || dataSet->IsEmpty()) return -1;
  return dataSet->GetRecNo() - 1;
}

void QXDataSetModel::SetCurrentRow(int ARow) {
  TDataSet* dataSet = GetDataSet();
  // The test for the same row ends the circle of view moving dataset moving view, and leaves a
  // record being edited where it is.
  if (!dataSet || !dataSet->GetActive() || ARow < 0 || ARow == GetCurrentRow()) return;
  dataSet->SetRecNo(ARow + 1);
}

void QXDataSetModel::BindSelection(QItemSelectionModel* ASelection) {
  if (FSelection) QObject::disconnect(FSelection, nullptr, this, nullptr);
  FSelection = ASelection;
  if (!FSelection) return;
  QObject::connect(FSelection, &QItemSelectionModel::currentRowChanged, this,
                   QXGuarded([this](const QModelIndex& ACurrent) {
                     // An invalid current index leaves the dataset alone, and FBusy filters out
                     // the change that RecordMoved itself makes in the selection.
                     if (ACurrent.isValid() && !FBusy) SetCurrentRow(ACurrent.row());
                   }));
  RecordMoved();
}

void QXDataSetModel::Reload() {
  beginResetModel();
  RebuildColumns();
  TDataSet* dataSet = GetDataSet();
  FRowCount = dataSet && dataSet->GetActive() ? FetchedCount() : 0;
  endResetModel();
  // The reset makes a selection model drop its current index; this puts it back on the dataset's
  // record, once the new row count holds.
  RecordMoved();
}

// Call it inside a model reset. Hidden fields are skipped, so a column is not a field index: with
// the second of three fields hidden, column 1 is the third field. The pointers are the dataset's.
void QXDataSetModel::RebuildColumns() {
  FColumns.clear();
  TDataSet* dataSet = GetDataSet();
  if (!dataSet || !dataSet->GetActive()) return;
  for (int i = 0; i < dataSet->GetFieldCount(); ++i)
    if (TField* field = dataSet->GetFields()->GetFields(i); field->GetVisible()) FColumns.push_back(field);
}

void QXDataSetModel::SyncRowCount() {
  TDataSet* dataSet = GetDataSet();
  const int count = dataSet && dataSet->GetActive() ? FetchedCount() : 0;
  if (count > FRowCount) {
    // Going from 5 to 8 records announces rows 5 to 7. A smaller count does not tell which rows
    // went, hence the reset below.
    beginInsertRows(QModelIndex(), FRowCount, count - 1);
    FRowCount = count;
    endInsertRows();
  } else if (count < FRowCount) {
    beginResetModel();
    FRowCount = count;
    endResetModel();
  }
}

void QXDataSetModel::DataSetChanged() {
  if (FBusy) return;
  SyncRowCount();
  if (FRowCount > 0 && !FColumns.empty())
    emit dataChanged(index(0, 0), index(FRowCount - 1, static_cast<int>(FColumns.size()) - 1));
  RecordMoved();
}

void QXDataSetModel::RecordMoved() {
  if (FBusy || !FSelection) return;
  const int row = GetCurrentRow();
  // A record past the known rows, such as row 3 when FRowCount is 3, may be a new one, so the
  // count is taken again before the row is judged.
  if (row >= FRowCount) SyncRowCount();
  if (row < 0 || row >= FRowCount || FSelection->currentIndex().row() == row) return;
  const int column = FSelection->currentIndex().isValid() ? FSelection->currentIndex().column() : 0;
  TBusy busy(FBusy);
  FSelection->setCurrentIndex(index(row, column),
                              QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void QXDataSetModel::FieldChanged(TField* AField) {
  if (FBusy) return;
  const int row = GetCurrentRow();
  if (row < 0 || row >= FRowCount || FColumns.empty()) return;
  int first = 0;
  int last = static_cast<int>(FColumns.size()) - 1;
  // A match at column 2 sets first and last to 2, which also ends the loop. A nil field, or one
  // without a column, leaves the range at the whole row.
  for (int i = 0; AField && i <= last; ++i)
    if (FColumns[static_cast<size_t>(i)] == AField) first = last = i;
  emit dataChanged(index(row, first), index(row, last));
}

int QXDataSetModel::rowCount(const QModelIndex& AParent) const { return AParent.isValid() ? 0 : FRowCount; }

int QXDataSetModel::columnCount(const QModelIndex& AParent) const {
  return AParent.isValid() ? 0 : static_cast<int>(FColumns.size());
}

// Needs a dataset: callers test for nil and inactive first. A negative record count is taken as no
// rows.
int QXDataSetModel::FetchedCount() const {
  const int count = GetDataSet()->GetRecordCount();
  return count < 0 ? 0 : count;
}

String QXDataSetModel::CellText(int ARow, TField* AField, bool ADisplay) const {
  auto read = [&] { return ADisplay ? AField->GetDisplayText() : AField->GetText(); };
  TDataSet* dataSet = GetDataSet();
  // The current row is read without a move, so this works during an edit as well.
  if (ARow == GetCurrentRow()) return read();
  // Moving away from a record being edited would post it: the other rows wait for the post.
  if (dataSet->GetState() != TDataSetState::dsBrowse) return String();
  TBusy busy(FBusy);
  const int saved = dataSet->GetRecNo();
  dataSet->SetRecNo(ARow + 1);
  String text;
  try {
    text = read();
  } catch (...) {
    // The dataset goes back to its record before the exception travels on to data().
    dataSet->SetRecNo(saved);
    throw;
  }
  dataSet->SetRecNo(saved);
  return text;
}

QVariant QXDataSetModel::data(const QModelIndex& AIndex, int ARole) const {
  if (!AIndex.isValid() || AIndex.row() >= FRowCount || (ARole != Qt::DisplayRole && ARole != Qt::EditRole))
    return QVariant();
  try {
    TField* field = GetColumnField(AIndex.column());
    if (!field) return QVariant();
    return QXToQString(CellText(AIndex.row(), field, ARole == Qt::DisplayRole));
  } catch (...) {
    QXApplication::HandleCurrentException();
  }
  return QVariant();
}

bool QXDataSetModel::setData(const QModelIndex& AIndex, const QVariant& AValue, int ARole) {
  TField* field = GetColumnField(AIndex.column());
  if (!field || ARole != Qt::EditRole || AIndex.row() >= FRowCount) return false;
  TDataSet* dataSet = GetDataSet();
  bool posted = false;
  {
    TBusy busy(FBusy);
    try {
      SetCurrentRow(AIndex.row());
      dataSet->Edit();
      field->SetText(QXFromQString(AValue.toString()));
      dataSet->Post();
      posted = true;
    } catch (...) {
      try {
        // A failure of Cancel is swallowed, so that the handler below still sees the exception
        // that made the edit fail.
        if (dataSet->GetState() == TDataSetState::dsEdit) dataSet->Cancel();
      } catch (...) {
      }
      QXApplication::HandleCurrentException();
    }
  }
  // The post may have moved or changed rows (an index order, a filter): show what is there now.
  DataSetChanged();
  return posted;
}

Qt::ItemFlags QXDataSetModel::flags(const QModelIndex& AIndex) const {
  Qt::ItemFlags result = QAbstractTableModel::flags(AIndex);
  TField* field = GetColumnField(AIndex.column());
  if (!field) return result;
  try {
    if (GetDataSet()->GetCanModify() && !field->GetReadOnly() && field->GetCanModify()) result |= Qt::ItemIsEditable;
  } catch (...) {
    QXApplication::HandleCurrentException();
  }
  return result;
}

QVariant QXDataSetModel::headerData(int ASection, Qt::Orientation AOrientation, int ARole) const {
  if (ARole != Qt::DisplayRole) return QAbstractTableModel::headerData(ASection, AOrientation, ARole);
  if (AOrientation == Qt::Vertical) return ASection + 1;
  TField* field = GetColumnField(ASection);
  return field ? QVariant(QXToQString(field->GetDisplayLabel())) : QVariant();
}

bool QXDataSetModel::canFetchMore(const QModelIndex& AParent) const {
  if (AParent.isValid()) return false;
  try {
    TDataSet* dataSet = GetDataSet();
    return dataSet && dataSet->GetActive() && CanFetchMore();
  } catch (...) {
    QXApplication::HandleCurrentException();
  }
  return false;
}

void QXDataSetModel::fetchMore(const QModelIndex& AParent) {
  if (AParent.isValid()) return;
  try {
    {
      // The count is released before SyncRowCount, so a selection change made in answer to the new
      // rows is followed again.
      TBusy busy(FBusy);
      FetchMore();
    }
    SyncRowCount();
  } catch (...) {
    QXApplication::HandleCurrentException();
  }
}

}  // namespace Quonix
