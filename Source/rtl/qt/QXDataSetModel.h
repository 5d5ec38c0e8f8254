// The table model of the dataset grids: a dataset's visible fields as columns, its records as
// rows, the field display texts as cells (the edit texts when editing). The view's current row
// follows the dataset's record and the record follows the view. An edit in the view is posted to
// the record (Edit, the field's text, Post; Cancel when that fails).
//
// The rows are those the dataset has at hand (FetchedCount); a dataset that brings its rows as
// they are needed says so with CanFetchMore and brings more with FetchMore, which views call as
// the user scrolls. The base reads a cell by moving to its record and back; a dataset that can read
// a row where it stands overrides CellText. Nothing that Qt calls lets an exception through.
#pragma once

#include <QAbstractTableModel>
#include <QItemSelectionModel>
#include <QPointer>
#include <memory>
#include <vector>

#include "RtlDBSource.h"

namespace Quonix {

class QXDataSetModel : public QAbstractTableModel {
 public:
  explicit QXDataSetModel(QObject* AParent = nullptr);
  ~QXDataSetModel() override;

  TDataSet* GetDataSet() const { return FDataSource->GetDataSet(); }
  // Shows the dataset (nil: none). Not in the constructor, so that a derived model's answers count.
  void SetDataSet(TDataSet* AValue);
  TField* GetColumnField(int AColumn) const;
  // The dataset's current record as a row, -1 when it has none; setting moves the record.
  int GetCurrentRow() const;
  void SetCurrentRow(int ARow);
  // The selection's current row and the dataset's record follow each other from now on, until
  // the selection model goes (nil unbinds).
  void BindSelection(QItemSelectionModel* ASelection);
  // Takes the dataset's rows, fields and record anew (after a change the model was not told of).
  void Reload();

  int rowCount(const QModelIndex& AParent = QModelIndex()) const override;
  int columnCount(const QModelIndex& AParent = QModelIndex()) const override;
  QVariant data(const QModelIndex& AIndex, int ARole = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& AIndex, const QVariant& AValue, int ARole = Qt::EditRole) override;
  Qt::ItemFlags flags(const QModelIndex& AIndex) const override;
  QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole = Qt::DisplayRole) const override;
  bool canFetchMore(const QModelIndex& AParent) const override;
  void fetchMore(const QModelIndex& AParent) override;

 protected:
  // The records at hand; the base: the dataset's record count.
  virtual int FetchedCount() const;
  // More records can come; the base: none.
  virtual bool CanFetchMore() const { return false; }
  // Brings more records (the model then shows the new count).
  virtual void FetchMore() {}
  // The field's text in the row (ADisplay: the display text, else the edit text).
  virtual String CellText(int ARow, TField* AField, bool ADisplay) const;
  // Takes the row count again: new rows at the end are inserted, fewer rows reset the model.
  void SyncRowCount();

 private:
  class TLink;
  friend class TLink;
  void DataSetChanged();
  void RecordMoved();
  void FieldChanged(TField* AField);
  void RebuildColumns();
  std::unique_ptr<TDataSource> FDataSource;
  std::unique_ptr<TLink> FLink;
  std::vector<TField*> FColumns;
  QPointer<QItemSelectionModel> FSelection;
  int FRowCount = 0;
  // Set while the model moves the record itself, so the moves it makes are not followed.
  mutable int FBusy = 0;
};

}  // namespace Quonix
