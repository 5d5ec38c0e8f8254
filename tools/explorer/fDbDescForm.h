// The property pages of the database nodes: the common base with its tab control, the page of a
// set (its list in a read-only grid) and the page of an object (its describing lines, and the rows
// of its data when its set defines a data query).
#pragma once

#include <memory>

#include "fBaseDesc.h"

class QTabWidget;
class QTableView;

namespace Quonix {

class QXVerticalGrid;
class TQXQuery;
class TQXMetaInfoQuery;
class TQXDataSet;
class TQXGUIxDataSetModel;
class TQXDbSetNode;
class TQXDbObjNode;
class TField;

class TfrmDbDesc : public TfrmBaseDesc {
 public:
  explicit TfrmDbDesc(IQXBaseFile& ATreeFile, QWidget* AParent = nullptr);
  QTabWidget* GetMainPages() const { return FPcMain; }

 protected:
  // A tab holding one widget with the 5-pixel margin.
  QWidget* AddTab(const char* AName, const QString& ACaption, const QString& AHint, QWidget* AContent);
  // A grid of dataset rows as both pages show them.
  QTableView* NewDataView(const char* AName);
  // Shows ADataSet in the view through a new model (the old one goes): closed, opened again, one
  // column per field in field order.
  static void Rebind(QTableView& AView, std::unique_ptr<TQXGUIxDataSetModel>& AModel, TQXDataSet& ADataSet,
                     bool AKeepRefusedEdit);
  QTabWidget* FPcMain;
};

class TfrmDbSetDesc : public TfrmDbDesc {
 public:
  explicit TfrmDbSetDesc(IQXBaseFile& ATreeFile, QWidget* AParent = nullptr);
  ~TfrmDbSetDesc() override;

  QTableView* GetSummaryView() const { return FSummary; }
  // The dataset the summary shows: the set's query or its metadata request.
  TQXDataSet* GetSummaryDataSet() const { return FShown; }

  void LoadData() override;

 private:
  TQXDbSetNode* Node() const;
  void PageChange();
  void SummaryDblClick();
  QTableView* FSummary;
  std::unique_ptr<TQXQuery> FQuery;
  std::unique_ptr<TQXMetaInfoQuery> FMetaQuery;
  TQXDataSet* FShown = nullptr;
  std::unique_ptr<TQXGUIxDataSetModel> FModel;
};

class TfrmDbObjDesc : public TfrmDbDesc, public IQXBaseOther {
 public:
  explicit TfrmDbObjDesc(IQXBaseFile& ATreeFile, QWidget* AParent = nullptr);
  ~TfrmDbObjDesc() override;

  QXVerticalGrid* GetDefGrid() const { return FDef; }
  QTableView* GetDataView() const { return FData; }
  TQXQuery* GetDataQuery() const { return FQuery.get(); }
  // The field of the data view's focused column, or none.
  TField* FocusedField() const;

  void LoadData() override;
  // Double click opens the cell's editor exactly when "DblclickMemo" is off.
  void OptionsChanged() override;

  bool CanShowHelp() override { return false; }
  void ShowHelp() override {}
  bool CanShowBLOB() override { return true; }
  void ShowBLOB() override;

 private:
  TQXDbObjNode* Node() const;
  void PageChange();
  void DataDblClick();
  void FocusedColumnChanged();
  QXVerticalGrid* FDef;
  QTableView* FData;
  QWidget* FDataTab;
  std::unique_ptr<TQXQuery> FQuery;
  std::unique_ptr<TQXGUIxDataSetModel> FModel;
};

}  // namespace Quonix
