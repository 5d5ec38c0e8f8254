// The visual query builder: the user drops the database's tables onto the diagram, ticks and
// links their columns and chooses per output column whether it is shown, sorted, aggregated or
// grouped; the builder generates the SELECT statement, runs it, shows and saves its rows, and
// keeps the composition in a query file. The dialog component is what applications call; the
// form shows the diagram, the controller answers what the diagram asks. The statement's text and
// the query file are made by the toolkit-free units beside this one.
#pragma once

#include <memory>
#include <vector>

#include "uQXCompClient.h"
#include "uQXGUIxFormsQBldrCtrls.h"
#include "uQXGUIxFormsQBldrFile.h"
#include "uQXGUIxFormsQBldrSQL.h"
#include "uQXGUIxFormsfOptsBase.h"

class QAction;
class QLabel;
class QSplitter;
class QTabWidget;
class QTableView;
class QToolBar;

namespace Quonix {

class TQXGUIxFormsMemo;
class TQXGUIxDataSetModel;
class TfrmQXGUIxFormsQBldr;

QX_ENUM(TQXGUIxFormsQBldrButton, bbOpenDialog, bbSaveDialog, bbRunQuery, bbSaveResultsDialog)
using TQXGUIxFormsQBldrButtons = TQXSet<TQXGUIxFormsQBldrButton>;

class TQXGUIxFormsQBldrDialog : public TQXComponent {
  QX_COMPONENT_CLASS(TQXGUIxFormsQBldrDialog, TQXComponent)
  QX_PUBLISHED()
 public:
  explicit TQXGUIxFormsQBldrDialog(TComponent* AOwner = nullptr);
  ~TQXGUIxFormsQBldrDialog() override;

  TQXGUIxFormsQBldrButtons ShowButtons{TQXGUIxFormsQBldrButton::bbOpenDialog, TQXGUIxFormsQBldrButton::bbSaveDialog,
                                       TQXGUIxFormsQBldrButton::bbRunQuery,
                                       TQXGUIxFormsQBldrButton::bbSaveResultsDialog};
  String InfoCaption1;
  String InfoCaption2;
  bool UseTableAliases = true;

  const String& GetConnectionName() const { return FConnectionName; }
  // A different name clears Connection.
  void SetConnectionName(const String& AValue);
  TQXCustomConnection* GetConnection() const { return FConnection; }
  // Clears ConnectionName; the reference goes when the connection component is destroyed.
  void SetConnection(TQXCustomConnection* AValue);
  // The statement in and out.
  TStrings* GetSQL() const { return FSQL.get(); }
  void SetSQL(TStrings* AValue) { FSQL->Assign(AValue); }

  // Shows the builder; true when the user closed it with OK, SQL then holding the statement.
  virtual bool Execute();

 protected:
  void Notification(TComponent* AComponent, TOperation AOperation) override;

 private:
  String FConnectionName;
  TQXCustomConnection* FConnection = nullptr;
  std::unique_ptr<TStringList> FSQL;
};

// Answers the diagram for the builder form.
class TQXGUIxFormsQBldrController : public TQXGUIxFormsQBldrControllerBase {
 public:
  explicit TQXGUIxFormsQBldrController(TfrmQXGUIxFormsQBldr* AForm) : FForm(AForm) {}

  void DoGetFields(TQXGUIxFormsQBldrTable* ATable, std::vector<String>& AFields) override;
  void DoGetTable(String& AName) override;
  // A checked column is appended to the grid; an unchecked one leaves it wherever it stands.
  void DoFieldChecked(TQXGUIxFormsQBldrTable* ATable, const String& AField, bool AChecked) override;
  void DoTableFocused(TQXGUIxFormsQBldrTable* ATable) override;
  void DoFieldFocused(TQXGUIxFormsQBldrTable* ATable, const String& AField) override;
  void DoLinkFocused(TQXGUIxFormsQBldrLink* ALink) override;
  void DoAreaFocused(TQXGUIxFormsQBldrArea* AArea) override;

 private:
  TfrmQXGUIxFormsQBldr* FForm;
};

class TfrmQXGUIxFormsQBldr : public TfrmQXGUIxFormsOptsBase {
 public:
  TfrmQXGUIxFormsQBldr();
  ~TfrmQXGUIxFormsQBldr() override;

  // The halves around the modal display: the form from the dialog, and the dialog from the form
  // (on OK the statement, generated again when the diagram changed since the last generation).
  void StartBldrFrm(TQXGUIxFormsQBldrDialog* ADialog);
  void FinishBldrFrm(TQXGUIxFormsQBldrDialog* ADialog, bool AResult);

  // The result query's connection, acquired through the manager and connected; and given back.
  TQXCustomConnection* GetConnection();
  void ReleaseConnection(TQXCustomConnection*& AConnection);
  // The database's tables under the design-time restrictions; sets the join style.
  void ReadTableList();
  // A table's columns, "*" first.
  void ReadFieldList(const String& ATableName, std::vector<String>& AFields);
  void DoSQLModelChanged() { FSQLModelChanged = true; }
  bool GetSQLModelChanged() const { return FSQLModelChanged; }

  // The actions' work.
  void actFileNewClick();
  void actFileOpenClick();
  void actFileSaveClick();
  // False, after the message, when no column is shown. AFromAction: the page turns to the SQL.
  bool actRunGenerateClick(bool AFromAction = true);
  void actRunResultsClick();
  void actRunSaveResultClick();
  void actViewPagesClick();
  void actViewTablesClick();
  void actViewSetupClick();

  // A query file read and resolved whole before the builder changes: a refused file raises and
  // leaves the builder as it was.
  void OpenQueryFile(const String& AFileName);
  void SaveQueryFile(const String& AFileName);
  // The result rows into a text file in the encoding given.
  void SaveResultFile(const String& AFileName, TQXEncoding AEncoding);

  TQXGUIxFormsQBldrArea* GetArea() const { return FArea; }
  TQXGUIxFormsQBldrGrid* GetGrid() const { return FGrid; }
  TQXGUIxFormsQBldrTableList* GetTableList() const { return FTableList; }
  TQXGUIxFormsMemo* GetMemo() const { return FMemo; }
  TQXQuery* GetResultQuery() const { return FResult.get(); }
  QTabWidget* GetPages() const { return FPages; }
  QLabel* GetStatus() const { return FStatus; }
  TQXGUIxFormsQBldrController* GetController() const { return FController.get(); }
  TQXGUIxFormsQBldrSQLJoinDialect GetSQLDialect() const { return FSQLDialect; }
  // The model and the layout as the query file keeps them.
  TQXQBldrModel Snapshot() const;
  TQXQBldrLayout GetLayout() const;
  void SetLayout(const TQXQBldrLayout& ALayout);

 private:
  QAction* AddAction(const char* AName, const char16_t* ACaption, int AShortCut, const char16_t* AHint,
                     std::function<void()> AOnExecute);
  void ShowPane(QWidget* APane, QSplitter* ASplitter, int AIndex, bool AShow, int& ARemembered);

  TQXGUIxFormsQBldrSQLJoinDialect FSQLDialect = TQXGUIxFormsQBldrSQLJoinDialect::sdAnsiSQL;
  bool FSQLModelChanged = false;
  std::unique_ptr<TQXGUIxFormsQBldrController> FController;
  std::unique_ptr<TQXQuery> FResult;
  QToolBar* FToolBar;
  QSplitter* FSplMain;   // the diagram and the bottom pages
  QSplitter* FSplTop;    // the diagram and the table list
  QWidget* FTablesPane;
  TQXGUIxFormsQBldrTableList* FTableList;
  TQXGUIxFormsQBldrArea* FArea;
  QTabWidget* FPages;
  TQXGUIxFormsQBldrGrid* FGrid;
  TQXGUIxFormsMemo* FMemo;
  QTableView* FResultGrid;
  TQXGUIxDataSetModel* FResultModel;
  QLabel* FStatus;
  int FTablesWidth = 150;
  int FPagesHeight = 170;

 public:
  QAction* actFileNew;
  QAction* actFileLoad;
  QAction* actFileSave;
  QAction* actRunGenerate;
  QAction* actRunResults;
  QAction* actRunSaveResult;
  QAction* actViewPages;
  QAction* actViewTables;
  QAction* actViewSetup;
};

}  // namespace Quonix
