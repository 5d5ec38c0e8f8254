/*
 * Builds the pages for a set of objects and for a single object, the first listing the set, the
 * second showing properties and data rows. LoadData prepares the query for the selected node, and
 * PageChange opens it through Rebind only when the tab with the grid is in front. The models refer
 * to datasets they do not own, so LoadData, Rebind and the destructors let go of the view's model
 * first, then the model, then the dataset. In the object page the focused field also steers the
 * separate value viewer.
 */
#include "fDbDescForm.h"

#include <QHeaderView>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include "QXApplication.h"
#include "QXVerticalGrid.h"
#include "fBlob.h"
#include "fDbObjDesc.h"
#include "fDbSetDesc.h"
#include "fOptions.h"
#include "fTree.h"
#include "uQXCompClient.h"
#include "uQXGUIxDataSetModel.h"
#include "uQXPhysConnMeta.h"

namespace Quonix {

namespace {

// The data page's model: a post the database refuses is reported once and the record stays in
// edit with what the user typed, so nothing is written and nothing typed is lost.
class TQXDataPageModel : public TQXGUIxDataSetModel {
 public:
  using TQXGUIxDataSetModel::TQXGUIxDataSetModel;

  // Writes one cell as a complete edit: move to the row, edit, set the text, post. True is
  // returned only when the post went through.
  bool setData(const QModelIndex& AIndex, const QVariant& AValue, int ARole) override {
    TField* field = GetColumnField(AIndex.column());
    if (!field || ARole != Qt::EditRole || AIndex.row() >= rowCount()) return false;
    TDataSet* dataSet = GetDataSet();
    try {
      // The dataset edits its current record, so it has to stand on the cell's row before Edit is
      // called.
      SetCurrentRow(AIndex.row());
      dataSet->Edit();
      field->SetText(QXFromQString(AValue.toString()));
      dataSet->Post();
      return true;
    } catch (...) {
      // Reported here, since an exception must not travel through Qt's event code; the handler
      // needs the exception that is still being caught.
      QXApplication::HandleCurrentException();
    }
    // The whole row is announced as changed, so the view reads every cell of it again from the
    // model.
    emit dataChanged(index(AIndex.row(), 0), index(AIndex.row(), columnCount() - 1));
    return false;
  }
};

// Our pages are made without owner and live in the main window's page area.
IQXBaseFile* TreeFile(TQXExplorerNode& ANode) { return dynamic_cast<IQXBaseFile*>(ANode.GetTree()); }

}  // namespace

// Gives null when the tree does not offer IQXBaseFile, so a caller has to expect no page.
TfrmBaseDesc* TQXDbSetNode::CreateFrame() {
  IQXBaseFile* file = TreeFile(*this);
  return file ? new TfrmDbSetDesc(*file) : nullptr;
}

TfrmBaseDesc* TQXDbObjNode::CreateFrame() {
  IQXBaseFile* file = TreeFile(*this);
  return file ? new TfrmDbObjDesc(*file) : nullptr;
}

// ---------------------------------------------------------------------------------------------

TfrmDbDesc::TfrmDbDesc(IQXBaseFile& ATreeFile, QWidget* AParent) : TfrmBaseDesc(ATreeFile, AParent) {
  setToolTip(QStringLiteral("Database object properties"));
  resize(420, 386);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  FPcMain = new QTabWidget(this);
  FPcMain->setObjectName(QStringLiteral("pcMain"));
  FPcMain->setDocumentMode(true);
  layout->addWidget(FPcMain);
}

// The layout makes the new tab the parent of AContent. The tab is returned because pages compare
// it with the current widget.
QWidget* TfrmDbDesc::AddTab(const char* AName, const QString& ACaption, const QString& AHint, QWidget* AContent) {
  auto* tab = new QWidget(FPcMain);
  tab->setObjectName(QString::fromLatin1(AName));
  tab->setToolTip(AHint);
  auto* layout = new QVBoxLayout(tab);
  // The grid keeps a margin of 5 pixels inside its tab as the page is resized.
  layout->setContentsMargins(5, 5, 5, 5);
  layout->addWidget(AContent);
  FPcMain->addTab(tab, ACaption);
  return tab;
}

QTableView* TfrmDbDesc::NewDataView(const char* AName) {
  auto* view = new QTableView(this);
  view->setObjectName(QString::fromLatin1(AName));
  view->setStyleSheet(QStringLiteral("QTableView { gridline-color: silver; }"));
  view->setSelectionBehavior(QAbstractItemView::SelectItems);
  view->setSelectionMode(QAbstractItemView::SingleSelection);
  // Row height follows the font: a font height of 16 gives rows of 22 pixels.
  view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 6);
  return view;
}

// Reopens the dataset and gives the view a new model over it. If opening fails, the view has no
// model, AModel is null and the exception passes on to the caller.
void TfrmDbDesc::Rebind(QTableView& AView, std::unique_ptr<TQXGUIxDataSetModel>& AModel, TQXDataSet& ADataSet,
                        bool AKeepRefusedEdit) {
  // Moved out first, so AModel is already empty should Open throw.
  std::unique_ptr<TQXGUIxDataSetModel> old = std::move(AModel);
  // A view keeps the selection models it was given: the old one goes with its model.
  std::unique_ptr<QItemSelectionModel> oldSelection(old ? AView.selectionModel() : nullptr);
  // Painting stays off while the model is exchanged. Both ways out must turn it on again, or the
  // grid would stay frozen.
  AView.setUpdatesEnabled(false);
  try {
    // The order matters: the view lets go of the model, then the selection and the model are
    // deleted, and only then does the dataset below them close.
    AView.setModel(nullptr);
    oldSelection.reset();
    old.reset();
    ADataSet.Close();
    ADataSet.Open();
    // A memo shows its text in the grid, as its editor does.
    for (int i = 0; i < ADataSet.GetFields()->GetCount(); ++i)
      if (auto* memo = dynamic_cast<TMemoField*>(ADataSet.GetFields()->GetFields(i)))
        memo->OnGetText = [](TField* AField, String& AText, bool) { AText = AField->GetAsString(); };
  } catch (...) {
    AView.setUpdatesEnabled(true);
    throw;
  }
  AModel = AKeepRefusedEdit ? std::make_unique<TQXDataPageModel>(&ADataSet)
                            : std::make_unique<TQXGUIxDataSetModel>(&ADataSet);
  AView.setModel(AModel.get());
  // Setting a model gives the view a new selection model, so the binding can only follow it.
  AModel->BindSelection(AView.selectionModel());
  AView.setUpdatesEnabled(true);
}

// ---------------------------------------------------------------------------------------------

TfrmDbSetDesc::TfrmDbSetDesc(IQXBaseFile& ATreeFile, QWidget* AParent)
    : TfrmDbDesc(ATreeFile, AParent),
      FQuery(std::make_unique<TQXQuery>()),
      FMetaQuery(std::make_unique<TQXMetaInfoQuery>()) {
  setObjectName(QStringLiteral("frmDbSetDesc"));
  setToolTip(QStringLiteral("Database object list properties"));
  FQuery->GetFetchOptions()->SetItems(FQuery->GetFetchOptions()->GetItems() + TQXFetchItem::fiBlobs +
                                      TQXFetchItem::fiDetails);
  FSummary = NewDataView("dbgSummary");
  FSummary->setEditTriggers(QAbstractItemView::NoEditTriggers);
  AddTab("tsSummary", QStringLiteral("Summary"), QStringLiteral("List of objects"), FSummary);
  // Gives FShown a valid target from the start; LoadData then points it at whichever query the
  // node uses.
  FShown = FQuery.get();
  // Connected after AddTab, because the first tab added becomes current and would already call
  // PageChange.
  QObject::connect(FPcMain, &QTabWidget::currentChanged, this, QXGuarded([this] { PageChange(); }));
  QObject::connect(FSummary, &QAbstractItemView::doubleClicked, this, QXGuarded([this] { SummaryDblClick(); }));
}

TfrmDbSetDesc::~TfrmDbSetDesc() {
  // This body runs before the members and child widgets are destroyed, so the view is detached
  // while its model and the queries still exist.
  FSummary->setModel(nullptr);
  FModel.reset();
}

TQXDbSetNode* TfrmDbSetDesc::Node() const { return dynamic_cast<TQXDbSetNode*>(GetExplNode()); }

void TfrmDbSetDesc::LoadData() {
  TQXDbSetNode* node = Node();
  FSummary->setModel(nullptr);
  FModel.reset();
  FQuery->Close();
  FMetaQuery->Close();
  // Both queries are disconnected, so the one this node does not use keeps no hold on the previous
  // node's connection.
  FQuery->SetConnection(nullptr);
  FMetaQuery->SetConnection(nullptr);
  TQXCustomConnection* conn = node->GetConnection();
  if (node->GetNodeFromMetaInfo()) {
    IPtr<IQXPhysConnectionMetadata> meta;
    FMetaQuery->SetConnection(conn);
    conn->GetConnectionIntf()->CreateMetadata(meta);
    FMetaQuery->SetMetaInfoKind(node->GetMetaInfoKind());
    FMetaQuery->SetTableKinds(node->GetMetaTableKinds());
    FMetaQuery->SetObjectScopes(node->GetMetaObjectScopes());
    // The node's names are raw, so each is quoted for the connection's dialect; an empty name
    // stays empty.
    FMetaQuery->SetCatalogName(TQXDbNode::QuoteName(*meta, node->GetMetaCatalogName()));
    FMetaQuery->SetSchemaName(TQXDbNode::QuoteName(*meta, node->GetMetaSchemaName()));
    FMetaQuery->SetBaseObjectName(TQXDbNode::QuoteName(*meta, node->GetMetaBaseObjectName()));
    FMetaQuery->SetObjectName(TQXDbNode::QuoteName(*meta, node->GetMetaObjectName()));
    FShown = FMetaQuery.get();
  } else {
    FQuery->SetConnection(conn);
    // The SQL must be in place first, since SetQParams fills only the parameters and macros the
    // query already has.
    FQuery->GetSQL()->SetText(node->GetExpandSQL());
    node->SetQParams(*FQuery);
    FShown = FQuery.get();
  }
  // Opens the list at once when its tab is in front; otherwise the tab change does it later.
  PageChange();
  TfrmDbDesc::LoadData();
}

void TfrmDbSetDesc::PageChange() {
  if (FPcMain->currentWidget() != FSummary->parentWidget() || !Node()) return;
  Rebind(*FSummary, FModel, *FShown, false);
}

void TfrmDbSetDesc::SummaryDblClick() {
  // The set's objects come in the order of its rows.
  auto* tree = dynamic_cast<TfrmTree*>(Node() ? Node()->GetTree() : nullptr);
  // A double click does nothing when the list is empty or its query did not open, since there is
  // no row to go to.
  if (!tree || !FShown->GetActive() || FShown->IsEmpty()) return;
  tree->GotoChildNode(FShown->GetRecNo());
}

// ---------------------------------------------------------------------------------------------

TfrmDbObjDesc::TfrmDbObjDesc(IQXBaseFile& ATreeFile, QWidget* AParent)
    : TfrmDbDesc(ATreeFile, AParent), FQuery(std::make_unique<TQXQuery>()) {
  setObjectName(QStringLiteral("frmDbObjDesc"));
  resize(420, 405);
  FQuery->GetFetchOptions()->SetItems(FQuery->GetFetchOptions()->GetItems() + TQXFetchItem::fiBlobs +
                                      TQXFetchItem::fiDetails);
  FDef = new QXVerticalGrid(this);
  FDef->setObjectName(QStringLiteral("sgDef"));
  FDef->setToolTip(QStringLiteral("Definition of current selected object"));
  FDef->setStyleSheet(QStringLiteral("QTreeView { gridline-color: silver; }"));
  FDef->SetRowHeaderWidth(160);
  FDef->setRootIsDecorated(false);
  AddTab("tsDef", QStringLiteral("Info"), QStringLiteral("Properties of current selected object"), FDef);
  FData = NewDataView("dbgData");
  FDataTab = AddTab("tsData", QStringLiteral("Data"), QStringLiteral("Rows of current selected object"), FData);
  // Sets the edit triggers for the first time, so it has to follow the creation of FData.
  OptionsChanged();
  QObject::connect(FPcMain, &QTabWidget::currentChanged, this, QXGuarded([this] { PageChange(); }));
  QObject::connect(FData, &QAbstractItemView::doubleClicked, this, QXGuarded([this] { DataDblClick(); }));
}

TfrmDbObjDesc::~TfrmDbObjDesc() {
  FData->setModel(nullptr);
  FModel.reset();
}

TQXDbObjNode* TfrmDbObjDesc::Node() const { return dynamic_cast<TQXDbObjNode*>(GetExplNode()); }

TField* TfrmDbObjDesc::FocusedField() const {
  // Before the first Rebind the view has no selection model, and FModel is null whenever no rows
  // are bound; both cases answer null.
  const QModelIndex current = FData->selectionModel() ? FData->selectionModel()->currentIndex() : QModelIndex();
  return FModel && current.isValid() ? FModel->GetColumnField(current.column()) : nullptr;
}

void TfrmDbObjDesc::LoadData() {
  TQXDbObjNode* node = Node();
  FDef->clear();
  TStringList& props = node->GetProps();
  for (int i = 0; i < props.GetCount(); ++i) {
    const String line = props.GetStrings(i);
    // The first "=" separates name and value: "A=b=c" gives "A" and "b=c". A line without one
    // becomes a name with empty text. Rows are keyed by number, so two properties of the same name
    // do not clash.
    const String::size_type eq = line.find(u'=');
    const String row = u"row" + IntToStr(i);
    FDef->AddRow(TQXGridEditor::geReadOnly, row, line.substr(0, eq));
    FDef->SetText(row, eq == String::npos ? String() : line.substr(eq + 1));
  }
  FData->setModel(nullptr);
  FModel.reset();
  FQuery->Close();
  FQuery->SetConnection(nullptr);
  // The data SQL belongs to the parent set's definition. A node whose parent is not a set
  // therefore shows no Data tab.
  auto* set = dynamic_cast<TQXDbSetNode*>(node->GetParentNode());
  const bool data = set && !set->GetDataSQL().empty();
  if (data) {
    FQuery->SetConnection(node->GetConnection());
    FQuery->GetSQL()->SetText(set->GetDataSQL());
  }
  // Hiding the current tab makes Qt select another and calls PageChange, which leaves again
  // because the query has no connection.
  FPcMain->setTabVisible(FPcMain->indexOf(FDataTab), data);
  PageChange();
  TfrmDbDesc::LoadData();
}

void TfrmDbObjDesc::PageChange() {
  // LoadData connects the query only when there is data SQL, so a missing connection means there
  // is nothing to show.
  if (FPcMain->currentWidget() != FDataTab || !Node() || !FQuery->GetConnection()) return;
  FQuery->Close();
  // Values are set anew at each visit to the tab, and Rebind then reads the rows again.
  Node()->SetQParams(*FQuery);
  Rebind(*FData, FModel, *FQuery, true);
  // Rebind has given the view a new selection model, so the signals must be connected each time;
  // the old connections went with the old one.
  QObject::connect(FData->selectionModel(), &QItemSelectionModel::currentColumnChanged, this,
                   QXGuarded([this] { FocusedColumnChanged(); }));
  QObject::connect(FData->selectionModel(), &QItemSelectionModel::currentChanged, this,
                   QXGuarded([this] { FocusedColumnChanged(); }));
}

void TfrmDbObjDesc::OptionsChanged() {
  QAbstractItemView::EditTriggers triggers = QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed;
  // A double click either edits the cell or opens the value viewer, depending on the option. With
  // the option on, the trigger is left out so that DataDblClick alone responds.
  if (!QXExplorerManager().GetOptions().FDblclickMemo) triggers |= QAbstractItemView::DoubleClicked;
  FData->setEditTriggers(triggers);
}

void TfrmDbObjDesc::ShowBLOB() {
  TField* field = FocusedField();
  if (!field) return;
  TfrmBlob::FocusField(field);
  TfrmBlob::Instance()->raise();
  TfrmBlob::Instance()->activateWindow();
}

void TfrmDbObjDesc::DataDblClick() {
  if (QXExplorerManager().GetOptions().FDblclickMemo) ShowBLOB();
}

void TfrmDbObjDesc::FocusedColumnChanged() {
  TfrmBlob* viewer = TfrmBlob::Instance();
  TField* field = FocusedField();
  // Follows the focus only while the viewer is visible, so moving through the grid does not open
  // it. Two signals may report the same move; the second finds the field already shown and does
  // nothing.
  if (viewer && viewer->isVisible() && field && field != viewer->GetField()) TfrmBlob::FocusField(field);
}

}  // namespace Quonix
