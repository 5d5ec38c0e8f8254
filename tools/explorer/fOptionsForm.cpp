/*
 * Edits the explorer manager's options in a vertical grid. Prepare fills the rows from the
 * options, and WriteBack copies the rows into them, saves them and notifies the manager. The
 * Boolean options go through one table that pairs row names with fields, while the view combo is
 * converted by hand. Both methods work on the manager's own object. One dialog serves repeated
 * calls, so its rows keep old edits until Prepare fills them again.
 */
#include "fOptionsForm.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "QXVerticalGrid.h"
#include "fBase.h"
#include "fOptions.h"

namespace Quonix {

namespace {

using E = TQXGridEditor;

// The rows that show a Boolean option, by row name.
struct TBoolRow {
  // Must equal the name given to AddRow in the constructor, as the grid finds the row by it.
  const char16_t* FName;
  // A pointer to member, applied to the options with ".*": the cbTracing entry reads and writes
  // options.FTracing.
  bool TQXExplorerOptions::*FField;
};
// A new Boolean option needs an entry here, a row in the constructor, and a line each in
// LoadSettings and SaveSettings.
const TBoolRow CBoolRows[] = {
    {u"cbConfirmations", &TQXExplorerOptions::FConfirmations},
    {u"cbTracing", &TQXExplorerOptions::FTracing},
    {u"cbDblclickMemo", &TQXExplorerOptions::FDblclickMemo},
    {u"cbEnableBCD", &TQXExplorerOptions::FBDEEnableBCD},
    {u"cbEnableIntegers", &TQXExplorerOptions::FBDEEnableIntegers},
    {u"cbOverwriteConnDef", &TQXExplorerOptions::FBDEOverwriteConnectionDef},
    {u"cbBreakOnError", &TQXExplorerOptions::FSQLBreakOnError},
    {u"cbDropNonexistent", &TQXExplorerOptions::FSQLDropNonexistent},
    {u"cbShowMessages", &TQXExplorerOptions::FSQLShowMessages},
};

}  // namespace

TfrmOptions::TfrmOptions() : TfrmDialog(u"frmOptions") {
  SetCaption(u"Quonix Explorer Options");
  GetPrompt()->setText(QStringLiteral("Set general, BDE alias importer and SQL script engine options"));
  auto* layout = new QVBoxLayout(GetClientArea());
  layout->setContentsMargins(5, 2, 5, 2);
  FGrid = new QXVerticalGrid(GetClientArea());
  FGrid->setObjectName(QStringLiteral("cxVerticalGrid1"));
  FGrid->SetRowHeaderWidth(199);
  layout->addWidget(FGrid);

  FGrid->AddCategory(u"General");
  // The order of the items carries meaning: Prepare and WriteBack take index 0 as ByUsers and
  // index 1 as ByObjType.
  FGrid->AddRow(E::geCombo, u"cbxHierarchy", u"Prefered explorer view", String(),
                {u"all objects grouped by users", u"all objects grouped by object types"});
  FGrid->AddRow(E::geBoolean, u"cbConfirmations", u"Confirm critical operations",
                u"Turns of / off confirmation of some (delete, cancel, etc) Quonix Explorer operations");
  FGrid->AddRow(E::geBoolean, u"cbTracing", u"Produce debug monitor output", u"Turns on / off debug monitor output");
  FGrid->AddRow(E::geBoolean, u"cbDblclickMemo", u"Popup blob viewer on double click",
                u"Popup blob viewer on double click or through popup menu");
  FGrid->AddCategory(u"BDE Alias Importer");
  FGrid->AddRow(E::geBoolean, u"cbEnableBCD", u"Enable BCD");
  FGrid->AddRow(E::geBoolean, u"cbEnableIntegers", u"Enable Integers");
  FGrid->AddRow(E::geBoolean, u"cbOverwriteConnDef", u"Overwrite Connection Definitions");
  FGrid->AddCategory(u"SQL Script");
  FGrid->AddRow(E::geBoolean, u"cbBreakOnError", u"Stop Execution on Error");
  FGrid->AddRow(E::geBoolean, u"cbDropNonexistent", u"Drop Nonexistent Objects");
  FGrid->AddRow(E::geBoolean, u"cbShowMessages", u"Show Messages");
  SetClientSize(409, 320);
}

TQXExplorerOptions& TfrmOptions::Options() const { return QXExplorerManager().GetOptions(); }

void TfrmOptions::Prepare() {
  const TQXExplorerOptions& options = Options();
  // Stays -1 when the stored text is neither known name. Case is ignored, so "byusers" still gives
  // 0.
  int index = -1;
  if (AnsiSameText(options.FHierarchy, TQXExplorerOptions::CByUsers))
    index = 0;
  else if (AnsiSameText(options.FHierarchy, TQXExplorerOptions::CByObjType))
    index = 1;
  FGrid->SetItemIndex(u"cbxHierarchy", index);
  for (const TBoolRow& row : CBoolRows) FGrid->SetBoolean(row.FName, options.*row.FField);
}

void TfrmOptions::WriteBack() {
  TQXExplorerOptions& options = Options();
  // No item chosen counts as the first.
  options.FHierarchy = FGrid->GetItemIndex(u"cbxHierarchy") == 1 ? TQXExplorerOptions::CByObjType
                                                                   : TQXExplorerOptions::CByUsers;
  for (const TBoolRow& row : CBoolRows) options.*row.FField = FGrid->GetBoolean(row.FName);
  // Comes after all the fields are set, so what is saved, and what the manager is told about next,
  // is the complete new set.
  options.SaveSettings();
  QXExplorerManager().OptionsChanged();
}

bool TfrmOptions::Execute() {
  // QPointer turns null when the dialog is destroyed, so a later call makes a new one. The post
  // routine then deletes either a live dialog or null, which does nothing, even if it was
  // registered more than once.
  static QPointer<TfrmOptions> form;
  if (!form) {
    form = new TfrmOptions();
    // The application owns the one dialog: it goes with the application.
    qAddPostRoutine([] { delete form.data(); });
  }
  return form->ShowModal() == mrOk;
}

}  // namespace Quonix
