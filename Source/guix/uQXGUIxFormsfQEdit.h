// The query editor: the SQL text, parameters, macros and option sets of a query component, edited
// on a working query that shares the edited one's option sets and borrows its update object; a
// test run (optionally rolled back), further result sets, the result's structure and the server's
// messages; the query builder and the update-SQL editor started from it. OK writes the edits back;
// Cancel leaves the edited query as it was, its option sets included.
#pragma once

#include <memory>

#include "uQXGUIxFormsQEditModel.h"
#include "uQXGUIxFormsfOptsBase.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTableView;
class QTreeWidget;

namespace Quonix {

class TQXGUIxDataSetModel;
class TQXGUIxFormsMemo;
class TQXGUIxFormsPanelTree;
class TQXGUIxFormsQBldrDialog;
class TfrmQXGUIxFormsFetchOptions;
class TfrmQXGUIxFormsFormatOptions;
class TfrmQXGUIxFormsResourceOptions;
class TfrmQXGUIxFormsUpdateOptions;

class TfrmQXGUIxFormsQEdit : public TfrmQXGUIxFormsOptsBase {
 public:
  TfrmQXGUIxFormsQEdit();
  ~TfrmQXGUIxFormsQEdit() override;

  // Edits AQuery; true on OK, after the edits were written back.
  static bool Execute(TQXCustomQuery* AQuery, const String& ACaption);

  // What Execute does before and after the modal display; a form shown without its own event
  // loop (benches) calls them itself. Finish writes the edits back into AQuery.
  void Start(TQXCustomQuery* AQuery, const String& ACaption);
  void Finish(TQXCustomQuery* AQuery);

  TQXQuery* GetQuery() const { return FQuery.get(); }
  TQXGUIxFormsMemo* GetMemo() const { return mmSQL; }
  TQXGUIxFormsQBldrDialog* GetQBldrDialog() const { return QBldrDialog.get(); }

  // What the buttons run; tests reach them as a user does.
  void ExecQuery();
  void NextRecordSet();
  void QueryBuilder();
  void UpdateSQLEditor();

 protected:
  bool eventFilter(QObject* AWatched, QEvent* AEvent) override;
  void LoadFormState(TCustomIniFile& AIni) override;
  void SaveFormState(TCustomIniFile& AIni) override;

 private:
  void UpdateQuery();
  void LoadParameters(int AIndex);
  void LoadParameter(int AIndex);
  void SaveParameter();
  void LoadMacros(int AIndex);
  void LoadMacro(int AIndex);
  void SaveMacros();
  void FillInfos();
  void FillStructure(TQXDatSTable* ATable);
  void UpdateActions();
  void LoadOptions(IQXStanOptions* AOpts);
  void SaveOptions(IQXStanOptions* AOpts);

  bool FDefinitionChanged = false;
  std::unique_ptr<TQXQuery> FQuery;
  std::unique_ptr<TQXGUIxFormsQBldrDialog> QBldrDialog;
  TQXGUIxDataSetModel* FDataModel;
  TQXGUIxFormsMemo* mmSQL;
  QTabWidget* pcMain;
  QListWidget* lbParams;
  QComboBox* cbParamType;
  QComboBox* cbDataType;
  QLineEdit* edtDataSize;
  QLineEdit* edtValue;
  QComboBox* cbArrayType;
  QLineEdit* edtArraySize;
  QLineEdit* edtPosition;
  QListWidget* lbMacros;
  QComboBox* cbMacroType;
  QLineEdit* edtMacroValue;
  TQXGUIxFormsPanelTree* ptreeOptions;
  TfrmQXGUIxFormsFetchOptions* frmFetchOptions;
  TfrmQXGUIxFormsUpdateOptions* frmUpdateOptions;
  TfrmQXGUIxFormsFormatOptions* frmFormatOptions;
  TfrmQXGUIxFormsResourceOptions* frmResourceOptions;
  QPushButton* btnExecute;
  QPushButton* btnNextRS;
  QPushButton* btnUpdateSQLEditor;
  QPushButton* btnQueryBuilder;
  QCheckBox* cbRollback;
  QTabWidget* pcResult;
  QTableView* dbGrid;
  QTreeWidget* lvStructure;
  QPlainTextEdit* mmMessages;
};

}  // namespace Quonix
