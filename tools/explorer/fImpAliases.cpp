/*
 * Lists the BDE aliases of a session in a grid with check boxes and hands the checked ones to the
 * alias importer. Execute drives the whole run: it settles the session, fills the grid, shows the
 * dialog, and only after confirmation reads the checks and sets up the importer. The grid is the
 * only store of the choice, so the alias names are read back from its cells. Bulk changes to the
 * rows run under a guard that suspends sorting and repainting.
 */
#include "fImpAliases.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <memory>

#include "QXPrompts.h"
#include "QXScreen.h"
#include "RtlFormat.h"
#include "uQXCompBDEAliasImport.h"

namespace Quonix {

namespace {

enum { colCheck, colAlias, colDriver };

// The hour glass for a scope; the cursor shown before comes back.
class TWaitCursor {
 public:
  TWaitCursor() : FPrevious(QXScreen::GetCursor()) { QXScreen::SetCursor(crHourGlass); }
  ~TWaitCursor() { QXScreen::SetCursor(FPrevious); }

 private:
  int FPrevious;
};

// The grid's rows change without a repaint between them.
class TGridUpdate {
 public:
  explicit TGridUpdate(QTableWidget* AGrid) : FGrid(AGrid), FSorting(AGrid->isSortingEnabled()) {
    FGrid->setUpdatesEnabled(false);
    // With sorting on, QTableWidget may move a row as soon as its cell in the sorted column is
    // set, and the next setItem with the same row number would land in another row.
    FGrid->setSortingEnabled(false);
  }
  ~TGridUpdate() {
    // Turning sorting on again sorts the rows at once. Updates resume after that, so the rows are
    // painted in their final order.
    FGrid->setSortingEnabled(FSorting);
    FGrid->setUpdatesEnabled(true);
  }

 private:
  QTableWidget* FGrid;
  bool FSorting;
};

QTableWidgetItem* ReadOnlyItem(const String& AText) {
  auto* item = new QTableWidgetItem(QXToQString(AText));
  // Leaving out Qt::ItemIsEditable is what keeps the cell from being edited. The tool tip repeats
  // the text for columns too narrow to show it.
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  item->setToolTip(item->text());
  return item;
}

}  // namespace

TfrmImportAliases::TfrmImportAliases() : TfrmDialog(u"frmImportAliases") {
  SetCaption(u"Quonix BDE Aliases Importer");
  GetPrompt()->setText(QStringLiteral("Select BDE aliases to import into Quonix"));
  auto* layout = new QVBoxLayout(GetClientArea());
  layout->setContentsMargins(5, 2, 5, 2);

  FGrid = new QTableWidget(0, 3, GetClientArea());
  FGrid->setObjectName(QStringLiteral("grAliases"));
  FGrid->setHorizontalHeaderLabels({QString(), QStringLiteral("Alias"), QStringLiteral("Driver")});
  FGrid->verticalHeader()->hide();
  FGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  FGrid->setStyleSheet(QStringLiteral("QTableWidget { gridline-color: silver; }"));
  FGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  FGrid->horizontalHeader()->setSectionResizeMode(colCheck, QHeaderView::Fixed);
  FGrid->setColumnWidth(colCheck, 32);
  FGrid->setSortingEnabled(true);
  // The grid is still empty here. This sets the column and order that later rows are sorted by.
  FGrid->sortItems(colAlias, Qt::AscendingOrder);
  layout->addWidget(FGrid, 1);

  FCbOverwrite = new QCheckBox(QStringLiteral("&Overwrite existing connection definitions with the same name"),
                               GetClientArea());
  FCbOverwrite->setObjectName(QStringLiteral("cbOverwrite"));
  layout->addWidget(FCbOverwrite);

  auto* buttons = new QHBoxLayout();
  FBtnSelectAll = new QPushButton(QStringLiteral("&Select All"), GetClientArea());
  FBtnSelectAll->setObjectName(QStringLiteral("btnSelectAll"));
  FBtnUnselectAll = new QPushButton(QStringLiteral("&Unselect All"), GetClientArea());
  FBtnUnselectAll->setObjectName(QStringLiteral("btnUnselectAll"));
  buttons->addWidget(FBtnSelectAll);
  buttons->addWidget(FBtnUnselectAll);
  buttons->addStretch();
  layout->addLayout(buttons);
  connect(FBtnSelectAll, &QPushButton::clicked, this, QXGuarded([this] { SetAllChecked(true); }));
  connect(FBtnUnselectAll, &QPushButton::clicked, this, QXGuarded([this] { SetAllChecked(false); }));
  SetClientSize(380, 374);
}

void TfrmImportAliases::LoadAliases(TQXBDESession& ASession) {
  TWaitCursor wait;
  // Destroyed before the wait cursor, so the sorting on its way out still happens under the hour
  // glass.
  TGridUpdate update(FGrid);
  // Activated before the old rows are dropped: if this throws, the grid keeps its contents.
  ASession.Activate();
  FGrid->setRowCount(0);
  for (const TQXBDEDatabaseDesc& db : ASession.GetDatabaseList()) {
    const int row = FGrid->rowCount();
    FGrid->insertRow(row);
    auto* check = new QTableWidgetItem();
    check->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    check->setCheckState(Qt::Unchecked);
    // The grid owns an item from here on and deletes it with the row.
    FGrid->setItem(row, colCheck, check);
    FGrid->setItem(row, colAlias, ReadOnlyItem(db.Name));
    FGrid->setItem(row, colDriver, ReadOnlyItem(db.DriverType));
  }
  for (int row = 0; row < FGrid->rowCount(); ++row) FGrid->item(row, colCheck)->setCheckState(Qt::Checked);
}

void TfrmImportAliases::SetAllChecked(bool AChecked) {
  TGridUpdate update(FGrid);
  for (int row = 0; row < FGrid->rowCount(); ++row)
    FGrid->item(row, colCheck)->setCheckState(AChecked ? Qt::Checked : Qt::Unchecked);
}

// Needs an item in the check and alias cells of every row, as LoadAliases leaves them, because
// item() returns null for a cell that was never set.
std::vector<String> TfrmImportAliases::CheckedAliases() const {
  std::vector<String> aliases;
  for (int row = 0; row < FGrid->rowCount(); ++row)
    if (FGrid->item(row, colCheck)->checkState() == Qt::Checked)
      aliases.push_back(QXFromQString(FGrid->item(row, colAlias)->text()));
  return aliases;
}

bool TfrmImportAliases::Execute(const String& AConnectionDefFileName, bool ABDEOverwriteConnectionDef,
                                TQXBDESession* ASession) {
  // Holds the session only when it was made here; a caller's session is not freed. Declared first,
  // it outlives the form and the importer that use it.
  std::unique_ptr<TQXBDESession> own;
  if (!ASession) {
    own = std::make_unique<TQXBDEExportSession>();
    ASession = own.get();
  }
  TfrmImportAliases form;
  form.LoadAliases(*ASession);
  form.FCbOverwrite->setChecked(ABDEOverwriteConnectionDef);
  if (form.ShowModal() != mrOk) return false;
  const std::vector<String> aliases = form.CheckedAliases();
  // Confirming with no row checked ends like a cancel, before an importer is made.
  if (aliases.empty()) return false;

  TQXBDEAliasImporter importer(ASession);
  importer.SetConnectionDefFileName(AConnectionDefFileName);
  // Taken from the box, not from the parameter, which only preset it.
  importer.SetOverwriteDefs(form.FCbOverwrite->isChecked());
  importer.OnOverwrite = [](const String& AName, int& AOverwrite) {
    const int answer =
        QXPrompts()->MessageDlg(u"Confirmation", u"Would you like to overwrite existing connection [" + AName + u"]?",
                                TMsgDlgType::mtConfirmation, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo, TMsgDlgBtn::mbCancel});
    // Yes gives 1, No gives 0, and any other answer, Cancel included, gives -1.
    AOverwrite = answer == mrYes ? 1 : answer == mrNo ? 0 : -1;
  };
  for (const String& alias : aliases) importer.GetAliasesToImport()->Add(alias);
  // Covers the import alone, and the former cursor comes back even when Execute throws.
  TWaitCursor wait;
  importer.Execute();
  return true;
}

}  // namespace Quonix
