/*
 * Runs the monitor's modal options dialog, a grid whose rows are addressed by name. Execute hands
 * the caller's options to the one shared form through Setup, which must come before Prepare and
 * WriteBack because both use the stored pointer. Prepare fills the rows from the options, GetRows
 * reads them back, btnOkClick lets the dialog close with OK only when they pass Check, and
 * WriteBack applies them to the options and records whether buffers are to be cleared.
 */
#include "fOptionsFrm.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "QXPrompts.h"
#include "QXVerticalGrid.h"

namespace Quonix {

namespace {

using E = TQXGridEditor;
using K = TQXMoniEventKind;

// The check boxes of the event kinds, by category.
struct TKindRow {
  // Names the grid row in the constructor, Prepare and GetRows, so it must be unique across the
  // three tables.
  const char16_t* FName;
  const char16_t* FCaption;
  K FKind;
};
// An entry added to a table gets its check box, its loading and its reading with no other change.
const TKindRow CGeneralRows[] = {
    {u"erMoniLiveCycle", u"Objects live cycle", K::ekLiveCycle},
    {u"erMoniError", u"Errors", K::ekError},
    {u"erMoniUpdate", u"Updates", K::ekAdaptUpdate},
    {u"erMoniVendor", u"Vendor calls", K::ekVendor},
    {u"erMoniComponents", u"Components live cycle", K::ekComponent},
};
const TKindRow CConnectionRows[] = {
    {u"erMoniConnection", u"Actions", K::ekConnConnect},
    {u"erMoniTransaction", u"Transactions", K::ekConnTransact},
    {u"erMoniService", u"Others", K::ekConnService},
};
const TKindRow CCommandRows[] = {
    {u"erMoniPrepare", u"Prepare", K::ekCmdPrepare},
    {u"erMoniExecute", u"Execute", K::ekCmdExecute},
    {u"erMoniDataIn", u"Data input", K::ekCmdDataIn},
    {u"erMoniDataOut", u"Data output", K::ekCmdDataOut},
};
// A new table must be listed here as well as in the constructor, or its boxes would show but be
// neither filled nor read.
template <class F>
void ForEachKindRow(F AWork) {
  for (const TKindRow& row : CGeneralRows) AWork(row);
  for (const TKindRow& row : CConnectionRows) AWork(row);
  for (const TKindRow& row : CCommandRows) AWork(row);
}

constexpr const char16_t* CBufferMode = u"cbxBufferMode";

// One clock for the whole process, read each time WriteBack applies the options.
TDateTime (*GClock)() = &Now;

}  // namespace

TfrmOptions::TfrmOptions() : TfrmQXGUIxFormsOptsBase(u"frmOptions") {
  SetCaption(u"Quonix Monitor");
  GetPrompt()->setText(QStringLiteral("Adjust monitor settings"));
  setSizeGripEnabled(true);
  auto* layout = new QVBoxLayout(GetClientArea());
  layout->setContentsMargins(5, 2, 5, 2);
  cxVerticalGrid1 = new QXVerticalGrid(GetClientArea());
  cxVerticalGrid1->setObjectName(QStringLiteral("cxVerticalGrid1"));
  cxVerticalGrid1->SetRowHeaderWidth(175);
  // The event kinds sit two categories deep: a narrow indentation and a header a little wider than
  // the designed 160 leave their captions room in this toolkit's fonts.
  cxVerticalGrid1->setIndentation(10);
  layout->addWidget(cxVerticalGrid1);

  QTreeWidgetItem* kinds = cxVerticalGrid1->AddCategory(u"Output event kinds");
  const auto addKinds = [this, kinds](const char16_t* ACaption, const auto& ARows) {
    // AddRow takes no category, so the category has to be added just before its rows.
    cxVerticalGrid1->AddCategory(ACaption, kinds);
    for (const TKindRow& row : ARows) cxVerticalGrid1->AddRow(E::geBoolean, row.FName, row.FCaption);
  };
  addKinds(u"General", CGeneralRows);
  addKinds(u"Connection", CConnectionRows);
  addKinds(u"Command", CCommandRows);
  cxVerticalGrid1->AddCategory(u"Listening");
  cxVerticalGrid1->AddRow(E::geInteger, u"edtPort", u"Port");
  cxVerticalGrid1->AddCategory(u"Buffer");
  // The position of a choice is its value: Prepare sets and GetRows returns the index, with "Limit
  // by memory, overwrite" as 2. Reordering the texts would change what a selection means.
  cxVerticalGrid1->AddRow(E::geCombo, CBufferMode, u"Buffer mode", String(),
                          {u"Limit by count, overwrite", u"Limit by count, page out", u"Limit by memory, overwrite",
                           u"Limit by memory, page out"});
  cxVerticalGrid1->AddRow(E::geInteger, u"edtCount", u"Count");
  cxVerticalGrid1->AddRow(E::geInteger, u"edtMemory", u"Memory");
  cxVerticalGrid1->AddRow(E::geButtonText, u"edtPageFile", u"Page out file");
  cxVerticalGrid1->expandAll();
  cxVerticalGrid1->OnButtonClick = [this](const String& AName) {
    if (AName == u"edtPageFile") edtPageFileButtonClick();
  };

  // OK closes the dialog only over rows that can be confirmed.
  QObject::disconnect(GetOkButton(), &QAbstractButton::clicked, this, nullptr);
  // Connected after the disconnect, which would otherwise remove this handler too.
  QObject::connect(GetOkButton(), &QAbstractButton::clicked, this, QXGuarded([this] { btnOkClick(); }));
  // FFocusOnPort is read at each showing, not now, since the same form serves later calls with
  // another choice.
  OnShow = [this] { FocusRow(FFocusOnPort ? u"edtPort" : u"erMoniLiveCycle"); };
  SetClientSize(366, 384);
}

TfrmOptions& TfrmOptions::Form() {
  static QPointer<TfrmOptions> form;
  // The QPointer turns null when the form is destroyed, so a later call builds a new one, and the
  // post routine's delete of a null pointer does nothing.
  if (!form) {
    form = new TfrmOptions();
    // The application owns the one dialog: it goes with the application.
    qAddPostRoutine([] { delete form.data(); });
  }
  return *form;
}

bool TfrmOptions::Execute(TQXMoniOptions& AOptions, bool AFocusOnPort, bool& AClearBuffers) {
  TfrmOptions& form = Form();
  form.Setup(AOptions, AFocusOnPort);
  form.LoadState();
  const bool ok = form.ShowModal() == mrOk;
  // The state is saved after Cancel as well as after OK.
  form.SaveState();
  // The form's flag counts only after OK; any other result reports false.
  AClearBuffers = ok && form.GetClearBuffers();
  return ok;
}

// Returns the clock in use before, so a caller can put it back; null selects Now. After
// SetClock(f), SetClock(nullptr) returns f.
TfrmOptions::TClock TfrmOptions::SetClock(TClock AClock) { return std::exchange(GClock, AClock ? AClock : &Now); }

void TfrmOptions::SetComboIndex(const String& ARow, int AIndex) { cxVerticalGrid1->SetItemIndex(ARow, AIndex); }

int TfrmOptions::GetComboIndex(const String& ARow) const {
  // A negative index, such as -1, becomes 0, the first choice.
  return std::max(cxVerticalGrid1->GetItemIndex(ARow), 0);
}

void TfrmOptions::Setup(TQXMoniOptions& AOptions, bool AFocusOnPort) {
  // Only the address is kept, so the options must live until the dialog has ended; WriteBack
  // changes them in place.
  FOptions = &AOptions;
  FFocusOnPort = AFocusOnPort;
  FClearBuffers = false;
}

void TfrmOptions::Prepare() {
  FClearBuffers = false;
  const TQXMoniOptionsRows rows = TQXMoniOptionsRows::FromOptions(*FOptions);
  // Sets every box, on or off, so nothing remains from an earlier showing of the shared form.
  ForEachKindRow([&](const TKindRow& ARow) { cxVerticalGrid1->SetBoolean(ARow.FName, rows.EventKinds.Contains(ARow.FKind)); });
  SetComboIndex(CBufferMode, rows.BufferMode);
  cxVerticalGrid1->SetText(u"edtCount", rows.Count);
  cxVerticalGrid1->SetText(u"edtMemory", rows.Memory);
  cxVerticalGrid1->SetText(u"edtPageFile", rows.PageFile);
  cxVerticalGrid1->SetText(u"edtPort", rows.Port);
}

// Numbers are passed on as the text typed, without conversion, so that Check can judge them and
// name the faulty row.
TQXMoniOptionsRows TfrmOptions::GetRows() const {
  TQXMoniOptionsRows rows;
  ForEachKindRow([&](const TKindRow& ARow) {
    if (cxVerticalGrid1->GetBoolean(ARow.FName)) rows.EventKinds.Include(ARow.FKind);
  });
  rows.BufferMode = GetComboIndex(CBufferMode);
  rows.Port = cxVerticalGrid1->GetText(u"edtPort");
  rows.Count = cxVerticalGrid1->GetText(u"edtCount");
  rows.Memory = cxVerticalGrid1->GetText(u"edtMemory");
  rows.PageFile = cxVerticalGrid1->GetText(u"edtPageFile");
  return rows;
}

// Reads the grid afresh. ApplyTo's result is kept for Execute, which fetches it through
// GetClearBuffers once the dialog has closed.
void TfrmOptions::WriteBack() { FClearBuffers = GetRows().ApplyTo(*FOptions, GClock()); }

void TfrmOptions::btnOkClick() {
  String row;
  // An empty text means no problem; otherwise the row's name comes back in the argument.
  const String problem = GetRows().Check(row);
  if (problem.empty()) {
    SetModalResult(mrOk);
    return;
  }
  QXPrompts()->MessageDlg(GetCaption(), problem, TMsgDlgType::mtError, TMsgDlgButtons{TMsgDlgBtn::mbOK});
  // Focus moves after the message box has closed, and the dialog stays open for a correction.
  FocusRow(row);
}

void TfrmOptions::edtPageFileButtonClick() {
  TQXFileRequest request;
  request.FFileName = cxVerticalGrid1->GetText(u"edtPageFile");
  // The row's present text is the starting file name; if SaveFile returns false, the row keeps it.
  if (QXPrompts()->SaveFile(request)) cxVerticalGrid1->SetText(u"edtPageFile", request.FFileName);
}

void TfrmOptions::FocusRow(const String& AName) {
  // Relies on an editor's object name being its row's name; an unknown name leaves the focus where
  // it is.
  QWidget* editor = cxVerticalGrid1->findChild<QWidget*>(QXToQString(AName));
  if (!editor) return;
  // Finds the item that holds the editor in column 1, as the tree's current item and the keyboard
  // focus are set separately.
  for (QTreeWidgetItemIterator it(cxVerticalGrid1); *it; ++it)
    if (cxVerticalGrid1->itemWidget(*it, 1) == editor) {
      cxVerticalGrid1->setCurrentItem(*it);
      cxVerticalGrid1->scrollToItem(*it);
      break;
    }
  // Runs even when no item matched, so the editor still gets the keyboard.
  editor->setFocus(Qt::OtherFocusReason);
}

}  // namespace Quonix
