/*
 * Shows the root node's two file names and default mark in a grid and writes them back. LoadData
 * copies node to rows and SaveData rows to node; in between, edits arrive through the grid's
 * callbacks and are reported with CtrlChange. If the node has no connection definition file,
 * loading goes on to set up the default files and tells the user.
 */
#include "fRootDescForm.h"

#include <QVBoxLayout>

#include "QXPrompts.h"
#include "QXVerticalGrid.h"
#include "fRootDesc.h"

namespace Quonix {

namespace {

// These names are the keys for every read and write of a row, and the callbacks receive them as
// ARow.
const char16_t* const CConnDefRow = u"erConnDefFile";
const char16_t* const CDriverRow = u"erDriverCfgFile";
const char16_t* const CDefaultRow = u"erDefaultFile";

}  // namespace

// The root's page lives here, with the widgets, so that the node itself needs no toolkit.
TfrmBaseDesc* TQXRootNode::CreateFrame() {
  // A tree that is not also an IQXBaseFile gets no page, and the result is null.
  auto* file = dynamic_cast<IQXBaseFile*>(GetTree());
  return file ? new TfrmRootDesc(*file) : nullptr;
}

TfrmRootDesc::TfrmRootDesc(IQXBaseFile& ATreeFile, QWidget* AParent) : TfrmBaseDesc(ATreeFile, AParent) {
  setObjectName(QStringLiteral("frmRootDesc"));
  setToolTip(QStringLiteral("Connection definition file properties"));
  auto* layout = new QVBoxLayout(this);
  // The grid keeps a margin of 5 pixels on every side.
  layout->setContentsMargins(5, 5, 5, 5);
  FSettings = new QXVerticalGrid(this);
  FSettings->setObjectName(QStringLiteral("vgSettings"));
  FSettings->SetRowHeaderWidth(250);
  FSettings->setStyleSheet(QStringLiteral("QTreeView { gridline-color: silver; }"));
  layout->addWidget(FSettings);
  FSettings->AddCategory(u"Workstation configuration");
  FSettings->AddRow(TQXGridEditor::geButtonText, CConnDefRow, u"Connection definition file");
  FSettings->AddRow(TQXGridEditor::geButtonText, CDriverRow, u"Driver configuration file");
  FSettings->AddRow(TQXGridEditor::geBoolean, CDefaultRow, u"Make above settings default for workstation");
  FSettings->expandAll();
  // The category shows no expand button: its rows are always shown.
  FSettings->setRootIsDecorated(false);
  FSettings->setItemsExpandable(false);
  FSettings->OnChange = [this](const String& ARow) { SettingsChanged(ARow); };
  FSettings->OnButtonClick = [this](const String& ARow) { FileButtonClick(ARow); };
}

// Null for a node of another type. LoadData and SaveData use the result directly, so the page must
// belong to a root node.
TQXRootNode* TfrmRootDesc::Node() const { return dynamic_cast<TQXRootNode*>(GetExplNode()); }

void TfrmRootDesc::LoadData() {
  TQXRootNode* node = Node();
  FSettings->SetText(CConnDefRow, node->GetConnectionDefFile());
  FSettings->SetText(CDriverRow, node->GetDriverCfgFile());
  FSettings->SetBoolean(CDefaultRow, node->GetDefaultFile());
  TfrmBaseDesc::LoadData();
  if (!FSettings->GetText(CConnDefRow).empty()) return;
  // The order matters: the defaults go into the rows, SaveData carries them into the node, and
  // only then can applying and opening work from the node's copies.
  ResetPageData();
  SaveData();
  node->Apply();
  node->Open(false);
  QXPrompts()->MessageDlg(u"Warning",
                          u"Quonix Explorer has not found a connection definition file.\n"
                          u"It will create a new file at default location.",
                          TMsgDlgType::mtWarning, {TMsgDlgBtn::mbOK});
}

void TfrmRootDesc::SaveData() {
  TfrmBaseDesc::SaveData();
  Node()->SetFiles(FSettings->GetText(CConnDefRow), FSettings->GetText(CDriverRow),
                   FSettings->GetBoolean(CDefaultRow));
}

void TfrmRootDesc::ResetPageData() {
  FSettings->SetText(CConnDefRow, TQXRootNode::DefaultConnectionDefFile());
  FSettings->SetText(CDriverRow, TQXRootNode::DefaultDriverCfgFile());
  // With the mark set, the node's DoApply also stores both names as the workstation's defaults.
  FSettings->SetBoolean(CDefaultRow, true);
  CtrlChange();
}

void TfrmRootDesc::UpdateReadOnly() { FSettings->setEnabled(!GetReadOnly()); }

// The mark depends on the connection definition name alone, yet an edit of the driver file
// recomputes it too. The name is trimmed as SetFiles would trim it.
void TfrmRootDesc::SettingsChanged(const String& ARow) {
  // A file name edited decides the default mark afresh; the mark edited itself stays as set.
  if (ARow != CDefaultRow)
    FSettings->SetBoolean(CDefaultRow, TQXRootNode::IsDefaultFile(Trim(FSettings->GetText(CConnDefRow))));
  CtrlChange();
}

void TfrmRootDesc::FileButtonClick(const String& ARow) {
  TQXFileRequest request;
  request.FTitle = u"Select File";
  request.FFilter = u"Ini Files|*.ini|All Files|*.*";
  request.FDefaultExt = u"ini";
  // Serves both file rows: ARow says whose name the file dialog starts from and which row takes
  // the choice.
  request.FFileName = FSettings->GetText(ARow);
  // Cancelling leaves the row as it was and reports no change.
  if (!QXPrompts()->OpenFile(request)) return;
  FSettings->SetText(ARow, request.FFileName);
  CtrlChange();
}

}  // namespace Quonix
