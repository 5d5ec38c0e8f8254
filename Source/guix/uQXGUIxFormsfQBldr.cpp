/*
 * Lets the user build a SELECT by placing tables in a diagram and ticking their fields, then hands
 * the text back to the TQXGUIxFormsQBldrDialog component. The controller links the diagram, the
 * table list and the column grid and reports each change to the form. FSQLModelChanged records
 * that the diagram has moved ahead of the SQL memo, so closing with OK knows whether to generate
 * again. Names and metadata are read over a connection that is acquired for each task and released
 * on every path. The result query FResult is separate and is disconnected when the dialog ends.
 */
#include "uQXGUIxFormsfQBldr.h"

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>

#include "QXActions.h"
#include "QXPrompts.h"
#include "RtlFiles.h"
#include "RtlConsts.h"
#include "RtlFormat.h"
#include "RtlStream.h"
#include "uQXCompDataMove.h"
#include "uQXGUIxDataSetModel.h"
#include "uQXGUIxFormsMemo.h"
#include "uQXGUIxFormsfDesignTimeOptions.h"
#include "uQXStanResStrs.h"

namespace Quonix {

namespace {

constexpr const char16_t* CQueryFilter = u"QBuilder file (*.qb)|*.qb|All files (*.*)|*.*";
// The order matters: actRunSaveResultClick turns the chosen filter's number less one into a
// TQXEncoding value, so the second filter, UTF-8, gives 1. Moving a filter would change the
// encoding written.
constexpr const char16_t* CDataFilter =
    u"ANSI Text Files (*.txt)|*.txt|UTF-8 Text Files (*.txt)|*.txt|UTF-16 Text Files (*.txt)|*.txt|All files "
    u"(*.*)|*.*";
// Tab indexes, which have to match the order in which the form's constructor adds its pages.
enum TPage { pgColumns, pgSQL, pgResults };

// "Query" with the info "Demo" becomes "Query [Demo]"; an empty info adds no brackets.
String WithInfo(const String& AText, const String& AInfo) {
  return AInfo.empty() ? AText : AText + u" [" + AInfo + u"]";
}

std::string FileBytes(const String& AFileName) {
  // A folder would open as a stream of no sensible size.
  if (DirectoryExists(AFileName)) throw EFOpenError(Format(SFOpenErrorEx, {AFileName, String(u"It is a folder")}));
  TFileStream stream(AFileName, fmOpenRead);
  std::string bytes(size_t(stream.GetSize()), '\0');
  stream.ReadBuffer(bytes.data(), int64_t(bytes.size()));
  return bytes;
}

}  // namespace

// =============================================================================================
// TQXGUIxFormsQBldrDialog

TQXGUIxFormsQBldrDialog::TQXGUIxFormsQBldrDialog(TComponent* AOwner)
    : TQXComponent(AOwner), FSQL(std::make_unique<TStringList>()) {}

// Takes the dialog off the connection's notification list, so the connection does not later notify
// a component that is gone.
TQXGUIxFormsQBldrDialog::~TQXGUIxFormsQBldrDialog() { SetConnection(nullptr); }

const TPropTable& TQXGUIxFormsQBldrDialog::StaticPropTable() {
  using T = TQXGUIxFormsQBldrDialog;
  // Built once, on the first call, and shared by all instances.
  static const TPropTable table = [] {
    TPropTable t;
    TPropTableBuilder<T>(t)
        .Prop(u"ConnectionName", &T::GetConnectionName, &T::SetConnectionName)
        .Prop(u"Connection", &T::GetConnection, &T::SetConnection)
        .Prop(u"SQL", &T::GetSQL, &T::SetSQL);
    return t;
  }();
  return table;
}

// A name and a connection object exclude each other: a name that is not empty drops the object. An
// empty name leaves the object in place.
void TQXGUIxFormsQBldrDialog::SetConnectionName(const String& AValue) {
  if (AValue == FConnectionName) return;
  FConnectionName = AValue;
  if (!AValue.empty()) SetConnection(nullptr);
}

// Asks the new connection to report its destruction and withdraws that request from the old one.
// Setting null keeps the name, which is what lets SetConnectionName call this after storing its
// value.
void TQXGUIxFormsQBldrDialog::SetConnection(TQXCustomConnection* AValue) {
  if (AValue == FConnection) return;
  if (FConnection) FConnection->RemoveFreeNotification(this);
  FConnection = AValue;
  if (FConnection) {
    FConnection->FreeNotification(this);
    FConnectionName.clear();
  }
}

void TQXGUIxFormsQBldrDialog::Notification(TComponent* AComponent, TOperation AOperation) {
  TQXComponent::Notification(AComponent, AOperation);
  // The pointer is cleared directly, because SetConnection would call back into a connection that
  // is just being removed.
  if (AOperation == TOperation::opRemove && AComponent == FConnection) FConnection = nullptr;
}

// Each call uses a new form. If StartBldrFrm raises, for example because the table list cannot be
// read, no dialog appears. FinishBldrFrm also runs after Cancel, since it disconnects the result
// query.
bool TQXGUIxFormsQBldrDialog::Execute() {
  auto form = std::make_unique<TfrmQXGUIxFormsQBldr>();
  form->StartBldrFrm(this);
  const bool result = form->ShowModal() == mrOk;
  form->FinishBldrFrm(this, result);
  return result;
}

// =============================================================================================
// TQXGUIxFormsQBldrController

void TQXGUIxFormsQBldrController::DoGetFields(TQXGUIxFormsQBldrTable* ATable, std::vector<String>& AFields) {
  FForm->ReadFieldList(ATable->TableName, AFields);
  if (!AFields.empty()) AFields.erase(AFields.begin());  // the table window adds "*" itself
}

// Gives the name of the table selected in the list, or an empty name when nothing is selected.
void TQXGUIxFormsQBldrController::DoGetTable(String& AName) {
  QListWidgetItem* item = FForm->GetTableList()->currentItem();
  AName = item ? QXFromQString(item->text()) : String();
}

// Keeps the grid in step with the ticks in a table window. Ticking adds one column; unticking
// removes every column of that field, as the grid may hold it more than once. The search runs
// again after each removal because the column numbers shift.
void TQXGUIxFormsQBldrController::DoFieldChecked(TQXGUIxFormsQBldrTable* ATable, const String& AField,
                                                 bool AChecked) {
  TQXGUIxFormsQBldrGrid* grid = FForm->GetGrid();
  const String ref = ATable->GetRefTableName();
  if (AChecked)
    grid->Insert(-1, AField, ref);
  else
    for (int col; (col = grid->FindColumn(AField, ref)) > 0;) grid->RemoveColumn(col);
  grid->viewport()->update();
  DoChanged();
}

void TQXGUIxFormsQBldrController::DoTableFocused(TQXGUIxFormsQBldrTable* ATable) {
  FForm->GetStatus()->setText(QXToQString(u"Table: [" + ATable->GetRefTableName() + u"]"));
}

void TQXGUIxFormsQBldrController::DoFieldFocused(TQXGUIxFormsQBldrTable* ATable, const String& AField) {
  FForm->GetStatus()->setText(QXToQString(u"Field: [" + ATable->GetRefTableName() + u"," + AField + u"]"));
}

void TQXGUIxFormsQBldrController::DoLinkFocused(TQXGUIxFormsQBldrLink* ALink) {
  // A link with an end missing has no pair of names to show, so the text stays as it was.
  if (!ALink->GetTbl1() || !ALink->GetTbl2()) return;
  FForm->GetStatus()->setText(QXToQString(u"Link: [" + ALink->GetTbl1()->GetRefTableName() + u"," +
                                          ALink->GetTbl2()->GetRefTableName() + u"]"));
}

void TQXGUIxFormsQBldrController::DoAreaFocused(TQXGUIxFormsQBldrArea*) { FForm->GetStatus()->setText("Area"); }

// =============================================================================================
// TfrmQXGUIxFormsQBldr

TfrmQXGUIxFormsQBldr::TfrmQXGUIxFormsQBldr()
    : TfrmQXGUIxFormsOptsBase(u"frmQXGUIxFormsQBldr"),
      FController(std::make_unique<TQXGUIxFormsQBldrController>(this)),
      FResult(std::make_unique<TQXQuery>()) {
  SetCaption(u"Quonix QB");
  resize(731, 523);
  setSizeGripEnabled(true);
  auto* layout = new QVBoxLayout(GetClientArea());
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  FToolBar = new QToolBar(GetClientArea());
  FToolBar->setObjectName("ToolBar1");
  FToolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  layout->addWidget(FToolBar);
  actFileNew = AddAction("actFileNew", u"&New", scCtrl | 'N', u"Create new empty query", [this] { actFileNewClick(); });
  actFileLoad = AddAction("actFileLoad", u"&Open...", scCtrl | 'O', u"Load query from file",
                          [this] { actFileOpenClick(); });
  actFileSave = AddAction("actFileSave", u"&Save...", scCtrl | 'S', u"Save query to file", [this] { actFileSaveClick(); });
  FToolBar->addSeparator();
  actRunGenerate = AddAction("actRunGenerate", u"&Gen SQL", scCtrl | 0x78, u"Generate SQL command",
                             [this] { actRunGenerateClick(true); });
  actRunResults = AddAction("actRunResults", u"&Run...", 0x78, u"Run query", [this] { actRunResultsClick(); });
  actRunSaveResult = AddAction("actRunSaveResult", u"Save Data...", 0, u"Save result data into file",
                               [this] { actRunSaveResultClick(); });
  FToolBar->addSeparator();
  actViewPages = AddAction("actViewPages", u"&Pages", 0, u"Show bottom panes", [this] { actViewPagesClick(); });
  actViewTables = AddAction("actViewTables", u"&Tables", 0, u"Show table list", [this] { actViewTablesClick(); });
  for (QAction* a : {actViewPages, actViewTables}) {
    a->setCheckable(true);
    a->setChecked(true);
  }
  actViewSetup = AddAction("actViewSetup", u"&Setup...", 0, nullptr, [this] { actViewSetupClick(); });

  FSplMain = new QSplitter(Qt::Vertical, GetClientArea());
  FSplMain->setObjectName("splBottom");
  // A pane cannot be dragged down to nothing, so only ShowPane hides one and the size it remembers
  // stays usable.
  FSplMain->setChildrenCollapsible(false);
  layout->addWidget(FSplMain, 1);
  FSplTop = new QSplitter(Qt::Horizontal, FSplMain);
  FSplTop->setObjectName("splRight");
  FSplTop->setChildrenCollapsible(false);
  FSplMain->addWidget(FSplTop);

  FArea = FController->NewArea(FSplTop);
  FSplTop->addWidget(FArea);
  FTablesPane = new QWidget(FSplTop);
  FTablesPane->setObjectName("pnlTables");
  auto* tables = new QVBoxLayout(FTablesPane);
  tables->setContentsMargins(2, 2, 2, 2);
  auto* tablesLabel = new QLabel(QStringLiteral("Include Tables:"), FTablesPane);
  tablesLabel->setObjectName("Label1");
  tables->addWidget(tablesLabel);
  FTableList = new TQXGUIxFormsQBldrTableList(FTablesPane);
  FTableList->setObjectName("lbTables");
  FTableList->setSelectionMode(QAbstractItemView::SingleSelection);
  tables->addWidget(FTableList, 1);
  FSplTop->addWidget(FTablesPane);
  // When the window grows, the diagram gets the extra space and the table list keeps its width.
  FSplTop->setStretchFactor(0, 1);
  FSplTop->setSizes({580, FTablesWidth});

  FPages = new QTabWidget(FSplMain);
  FPages->setObjectName("pgcBottom");
  FSplMain->addWidget(FPages);
  FSplMain->setStretchFactor(0, 1);
  FSplMain->setSizes({300, FPagesHeight});
  // Wraps a control in a tab page, which becomes its parent. The order of the calls below fixes
  // the page indexes that TPage names.
  auto page = [this](const char* AName, const char* ACaption, QWidget* AControl) {
    auto* sheet = new QWidget();
    sheet->setObjectName(AName);
    auto* l = new QVBoxLayout(sheet);
    l->setContentsMargins(5, 5, 6, 6);
    AControl->setParent(sheet);
    l->addWidget(AControl);
    FPages->addTab(sheet, QString::fromLatin1(ACaption));
  };
  FGrid = new TQXGUIxFormsQBldrGrid();
  FGrid->setObjectName("QBGrid");
  FGrid->QBArea = FArea;
  page("tsColumns", "Columns", FGrid);
  FMemo = new TQXGUIxFormsMemo();
  FMemo->setObjectName("mmSQL");
  page("tsSQL", "SQL", FMemo);
  FResultGrid = new QTableView();
  FResultGrid->setObjectName("grdResults");
  FResultGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The model holds a plain pointer to FResult while the grid owns the model, which is why the
  // destructor has to take them apart by hand.
  FResultModel = new TQXGUIxDataSetModel(FResult.get(), FResultGrid);
  FResultGrid->setModel(FResultModel);
  // Has to follow setModel, which gives the view a new selection model.
  FResultModel->BindSelection(FResultGrid->selectionModel());
  page("tsResults", "Results", FResultGrid);

  FStatus = new QLabel(GetClientArea());
  FStatus->setObjectName("L");
  FStatus->hide();
  layout->addWidget(FStatus);

  FController->QBTableList = FTableList;
  // From here on, every change the controller reports reaches DoSQLModelChanged.
  FController->OnChanged = [this] { DoSQLModelChanged(); };
  FArea->SetQBController(FController.get());
}

// The members FController and FResult are destroyed after this body but before the base class
// deletes the remaining child widgets. Whatever still points to them has to be gone by then.
TfrmQXGUIxFormsQBldr::~TfrmQXGUIxFormsQBldr() {
  // The diagram reports to the controller, the grid shows the result query: both go first.
  delete FArea;
  FResultGrid->setModel(nullptr);
  delete FResultModel;
}

// Creates an action that works both as a tool button and by its shortcut anywhere in the window. A
// null hint leaves the tool tip and status tip unset.
QAction* TfrmQXGUIxFormsQBldr::AddAction(const char* AName, const char16_t* ACaption, int AShortCut,
                                          const char16_t* AHint, std::function<void()> AOnExecute) {
  auto* action = new QAction(QXToQString(ACaption), this);
  action->setObjectName(AName);
  action->setShortcut(QXShortCutToKeySequence(AShortCut));
  action->setShortcutContext(Qt::WindowShortcut);
  if (AHint) {
    action->setToolTip(QXToQString(AHint));
    action->setStatusTip(QXToQString(AHint));
  }
  QObject::connect(action, &QAction::triggered, this, QXGuarded([AOnExecute](bool) { AOnExecute(); }));
  addAction(action);
  FToolBar->addAction(action);
  return action;
}

// Copies the dialog's settings into the form. The connection has to be set before ReadTableList,
// which uses it; a connection object takes precedence over a name.
void TfrmQXGUIxFormsQBldr::StartBldrFrm(TQXGUIxFormsQBldrDialog* ADialog) {
  using enum TQXGUIxFormsQBldrButton;
  FController->UseTableAliases = ADialog->UseTableAliases;
  FMemo->SetLines(ADialog->GetSQL()->GetText());
  actFileLoad->setVisible(ADialog->ShowButtons.Contains(bbOpenDialog));
  actFileSave->setVisible(ADialog->ShowButtons.Contains(bbSaveDialog));
  actRunResults->setVisible(ADialog->ShowButtons.Contains(bbRunQuery));
  actRunSaveResult->setVisible(ADialog->ShowButtons.Contains(bbSaveResultsDialog));
  SetCaption(WithInfo(S_QX_QBMainCaption, ADialog->InfoCaption1));
  GetPrompt()->setText(QXToQString(WithInfo(S_QX_QBInfoCaption, ADialog->InfoCaption2)));
  if (ADialog->GetConnection())
    FResult->SetConnection(ADialog->GetConnection());
  else if (!ADialog->GetConnectionName().empty())
    FResult->SetConnectionName(ADialog->GetConnectionName());
  ReadTableList();
  // Filling the form is not a change by the user: if nothing in the diagram changes, OK returns
  // the SQL that came in, with any edits made in the memo.
  FSQLModelChanged = false;
}

// On OK the statement is generated again only if the grid has columns and the diagram has changed
// since the last generation; otherwise the memo's text is returned as it stands. The result query
// is disconnected on every path, including when generation raises.
void TfrmQXGUIxFormsQBldr::FinishBldrFrm(TQXGUIxFormsQBldrDialog* ADialog, bool AResult) {
  try {
    if (AResult) {
      if (!FGrid->IsEmpty() && FSQLModelChanged) actRunGenerateClick(false);
      ADialog->GetSQL()->SetText(FMemo->GetLines());
    }
  } catch (...) {
    FResult->Disconnect();
    throw;
  }
  FResult->Disconnect();
}

// Acquires a connection from the manager by object or, failing that, by name. If CheckActive
// raises, the connection is released here; after a normal return the caller owes one
// ReleaseConnection.
TQXCustomConnection* TfrmQXGUIxFormsQBldr::GetConnection() {
  const String name = QXFromQString(objectName());
  TQXCustomConnection* conn = FResult->GetConnection()
                                  ? QXManager()->AcquireConnection(FResult->GetConnection(), name)
                                  : QXManager()->AcquireConnection(FResult->GetConnectionName(), name);
  try {
    conn->CheckActive();
  } catch (...) {
    ReleaseConnection(conn);
    throw;
  }
  return conn;
}

void TfrmQXGUIxFormsQBldr::ReleaseConnection(TQXCustomConnection*& AConnection) {
  QXManager()->ReleaseConnection(AConnection);
}

// Reads everything needed from the server before it touches the form, so a failure leaves the old
// list, dialect and memo setting in place. The GQXDT settings are taken afresh on each call.
void TfrmQXGUIxFormsQBldr::ReadTableList() {
  TQXCustomConnection* conn = GetConnection();
  TStringList names;
  TQXRDBMSKind kind;
  try {
    conn->GetTableNames(GQXDTCatalog, GQXDTSchema, GQXDTMask, &names, GQXDTScope, GQXDTTableKinds, true);
    kind = conn->GetRDBMSKind();
  } catch (...) {
    ReleaseConnection(conn);
    throw;
  }
  ReleaseConnection(conn);
  FSQLDialect = QXQBldrJoinDialect(kind);
  FMemo->SetRDBMSKind(kind);
  FTableList->clear();
  for (int i = 0; i < names.GetCount(); ++i) FTableList->addItem(QXToQString(names.Get(i)));
}

// Returns "*" followed by the field names: a table with ID and NAME gives *, ID, NAME. Callers
// that want real fields only drop the first entry. AFields is not changed if the read fails.
void TfrmQXGUIxFormsQBldr::ReadFieldList(const String& ATableName, std::vector<String>& AFields) {
  TQXCustomConnection* conn = GetConnection();
  TStringList names;
  try {
    conn->GetFieldNames(String(), String(), ATableName, String(), &names);
  } catch (...) {
    ReleaseConnection(conn);
    throw;
  }
  ReleaseConnection(conn);
  AFields = {u"*"};
  for (int i = 0; i < names.GetCount(); ++i) AFields.push_back(names.Get(i));
}

// The diagram and the grid each hold part of the query; the generator and the query file both work
// from this joined model.
TQXQBldrModel TfrmQXGUIxFormsQBldr::Snapshot() const {
  TQXQBldrModel model = FArea->Snapshot();
  model.FColumns = FGrid->Snapshot();
  return model;
}

// Shows or hides one pane of a splitter that has exactly two, keeping its size in ARemembered
// while it is hidden.
void TfrmQXGUIxFormsQBldr::ShowPane(QWidget* APane, QSplitter* ASplitter, int AIndex, bool AShow, int& ARemembered) {
  QList<int> sizes = ASplitter->sizes();
  if (AShow) {
    APane->show();
    const int total = sizes[0] + sizes[1];
    // The other pane keeps at least 50 pixels where there is room. With 730 in all and 150
    // remembered, the split is 580 and 150; with only 120 in all, the pane gets 70 and the other
    // 50.
    sizes[AIndex] = std::min(ARemembered, std::max(total - 50, 0));
    sizes[1 - AIndex] = total - sizes[AIndex];
    ASplitter->setSizes(sizes);
  } else {
    // A hidden pane has size 0 in the splitter, so hiding it a second time must not overwrite the
    // remembered size.
    if (!APane->isHidden()) ARemembered = sizes[AIndex];
    APane->hide();
  }
}

TQXQBldrLayout TfrmQXGUIxFormsQBldr::GetLayout() const {
  TQXQBldrLayout layout;
  layout.FMaximized = isMaximized();
  layout.FTop = y();
  layout.FLeft = x();
  layout.FHeight = height();
  layout.FWidth = width();
  // isHidden tells whether the pane itself was hidden; isVisible would also be false while the
  // whole form is not on screen.
  layout.FTablesShown = !FTablesPane->isHidden();
  // The splitter reports 0 for a hidden pane, so the remembered size is taken instead.
  layout.FTablesWidth = layout.FTablesShown ? FSplTop->sizes()[1] : FTablesWidth;
  layout.FPagesShown = !FPages->isHidden();
  layout.FPagesHeight = layout.FPagesShown ? FSplMain->sizes()[1] : FPagesHeight;
  return layout;
}

void TfrmQXGUIxFormsQBldr::SetLayout(const TQXQBldrLayout& ALayout) {
  if (ALayout.FMaximized) {
    SetWindowState(2);
  } else {
    SetWindowState(0);
    // A size the file gives is taken no smaller than the form can be used at.
    const QSize least = minimumSizeHint().expandedTo(QSize(320, 240));
    // A file that asks for 200 by 100 still opens at 320 by 240 or more; the position is taken as
    // the file gives it.
    SetBounds(ALayout.FLeft, ALayout.FTop, std::max(ALayout.FWidth, least.width()),
              std::max(ALayout.FHeight, least.height()));
  }
  // Set before ShowPane is called, because that is where it finds the size for a pane it shows.
  FTablesWidth = ALayout.FTablesWidth;
  FPagesHeight = ALayout.FPagesHeight;
  ShowPane(FTablesPane, FSplTop, 1, ALayout.FTablesShown, FTablesWidth);
  ShowPane(FPages, FSplMain, 1, ALayout.FPagesShown, FPagesHeight);
  // setChecked emits toggled but not triggered, so the view handlers do not run a second time.
  actViewTables->setChecked(ALayout.FTablesShown);
  actViewPages->setChecked(ALayout.FPagesShown);
}

// ---------------------------------------------------------------------------------------------
// Actions

void TfrmQXGUIxFormsQBldr::actFileNewClick() {
  // The table names are needed to remove their columns, so this has to come before Clear takes the
  // tables away.
  std::vector<TQXGUIxFormsQBldrTable*> tables = FArea->Tables();
  for (auto it = tables.rbegin(); it != tables.rend(); ++it) FGrid->RemoveColumns((*it)->GetRefTableName());
  FArea->Clear();
  FGrid->Apply({});
  FMemo->SetLines(String());
  // The result query is disconnected before its text is cleared, so no rows stay open for a query
  // that no longer exists.
  FResult->Disconnect();
  FResult->GetSQL()->Clear();
  FPages->setCurrentIndex(pgColumns);
}

void TfrmQXGUIxFormsQBldr::actFileOpenClick() {
  TQXFileRequest request;
  request.FTitle = u"Open Query";
  request.FFilter = CQueryFilter;
  request.FDefaultExt = u"qb";
  if (!QXPrompts()->OpenFile(request)) return;
  OpenQueryFile(request.FFileName);
}

// Everything that can fail on a bad file or connection, the parsing, the table list and the
// resolving of names, comes before the first change to the diagram.
void TfrmQXGUIxFormsQBldr::OpenQueryFile(const String& AFileName) {
  const TQXQBldrFile file = QXQBldrReadFile(AFileName, FileBytes(AFileName));
  ReadTableList();
  const TQXQBldrModel model =
      QXQBldrResolveFile(AFileName, file, FController->UseTableAliases, [this](const String& AName, auto& AFields) {
        ReadFieldList(AName, AFields);
        // Drops the leading "*" of ReadFieldList, so the file's columns are checked against real
        // fields only.
        AFields.erase(AFields.begin());
      });
  // Known good: only now the builder changes.
  actFileNewClick();
  SetLayout(file.FLayout);
  FArea->Apply(model);
  FGrid->Apply(model.FColumns);
  // The memo holds no statement of this diagram yet: OK generates one.
  FSQLModelChanged = true;
}

void TfrmQXGUIxFormsQBldr::actFileSaveClick() {
  TQXFileRequest request;
  request.FTitle = u"Save Query";
  request.FFilter = CQueryFilter;
  request.FDefaultExt = u"qb";
  if (!QXPrompts()->SaveFile(request)) return;
  SaveQueryFile(request.FFileName);
}

// Stores the window and pane layout along with the query, which is what OpenQueryFile restores.
void TfrmQXGUIxFormsQBldr::SaveQueryFile(const String& AFileName) { QXQBldrSaveFile(AFileName, Snapshot(), GetLayout()); }

// Generates the statement into the memo and returns true, or shows a message and returns false
// when there are no columns, leaving the memo alone. AFromAction only decides whether the SQL page
// comes to the front, so OK and Run can use this without switching there.
bool TfrmQXGUIxFormsQBldr::actRunGenerateClick(bool AFromAction) {
  if (FGrid->IsEmpty()) {
    QXPrompts()->ShowMessage(S_QX_QBNoColumns);
    return false;
  }
  std::vector<String> lines;
  bool generated;
  TQXCustomConnection* conn = GetConnection();
  try {
    // The metadata reference and the generator live only inside this block, so both are gone
    // before the connection is released, on success and on an exception alike.
    IPtr<IQXPhysConnectionMetadata> meta = conn->GetConnectionMetadata(true);
    TQXGUIxFormsQBldrMetaNames names(meta.Get());
    TQXGUIxFormsQBldrSQLGenerator generator(FSQLDialect, names);
    generated = generator.Generate(Snapshot(), lines);
  } catch (...) {
    ReleaseConnection(conn);
    throw;
  }
  ReleaseConnection(conn);
  if (!generated) {
    QXPrompts()->ShowMessage(S_QX_QBNoColumns);
    return false;
  }
  String text;
  // Joins with a line feed between lines and none at the end: "SELECT *" and "FROM T" become two
  // lines.
  for (size_t i = 0; i < lines.size(); ++i) text += (i ? u"\n" : u"") + lines[i];
  FMemo->SetLines(text);
  if (AFromAction) FPages->setCurrentIndex(pgSQL);
  // The memo now matches the diagram, so OK returns it without generating again.
  FSQLModelChanged = false;
  return true;
}

void TfrmQXGUIxFormsQBldr::actRunResultsClick() {
  // With columns in the grid, the statement is always generated afresh and replaces what the memo
  // held. With an empty grid, the text typed in the memo is run as it is.
  if (!FGrid->IsEmpty()) actRunGenerateClick(false);
  // Closes the previous result before the statement changes.
  FResult->Disconnect();
  FResult->GetSQL()->SetText(FMemo->GetLines());
  FResult->Open();
  // The new statement may have other fields, so the model has to read its layout again after Open.
  FResultModel->Reload();
  FPages->setCurrentIndex(pgResults);
}

void TfrmQXGUIxFormsQBldr::actRunSaveResultClick() {
  TQXFileRequest request;
  request.FTitle = u"Save Data";
  request.FFilter = CDataFilter;
  request.FDefaultExt = u"txt";
  request.FFileName = u"Data.txt";
  if (!QXPrompts()->SaveFile(request)) return;
  // The filters stand in TQXEncoding's order; "All files" is the default encoding.
  const int encoding = std::clamp(request.FFilterIndex - 1, 0, int(TQXEncoding::ecDefault));
  SaveResultFile(request.FFileName, TQXEncoding(encoding));
}

// Writes the rows of the result query to a text file. The log's name is fixed, so every save into
// one folder uses the same Data.log there: "C:\out\Rows.txt" logs to "C:\out\Data.log".
void TfrmQXGUIxFormsQBldr::SaveResultFile(const String& AFileName, TQXEncoding AEncoding) {
  TQXDataMove mover;
  mover.SetSource(FResult.get());
  mover.SetDestinationKind(TQXDataSourceKind::skText);
  mover.SetOptions({TQXDataMoveOption::poOptimiseDest, TQXDataMoveOption::poAbortOnExc,
                    TQXDataMoveOption::poIdentityInsert});
  // The log goes beside the data, not into whatever folder the process stands in.
  mover.SetLogFileName(ExtractFilePath(ExpandFileName(AFileName)) + u"Data.log");
  mover.SetTextFileEncoding(AEncoding);
  mover.SetTextFileName(AFileName);
  mover.Execute();
}

// Qt has already switched the check mark when triggered arrives, so isChecked gives the state the
// user wants.
void TfrmQXGUIxFormsQBldr::actViewPagesClick() {
  ShowPane(FPages, FSplMain, 1, actViewPages->isChecked(), FPagesHeight);
}

void TfrmQXGUIxFormsQBldr::actViewTablesClick() {
  ShowPane(FTablesPane, FSplTop, 1, actViewTables->isChecked(), FTablesWidth);
}

// The list is read again only when the options were accepted, because they decide which tables
// ReadTableList asks for.
void TfrmQXGUIxFormsQBldr::actViewSetupClick() {
  if (TfrmQXGUIxFormsDesignTimeOptions::Execute()) ReadTableList();
}

}  // namespace Quonix
