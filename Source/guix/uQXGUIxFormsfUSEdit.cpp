/*
 * Builds the three pages of the update-SQL editor and moves data between its controls and the
 * model. Execute runs the whole cycle: Start creates the model and fills the form, the dialog is
 * shown, and the memo texts go back to the update object only on OK. Column choices live in both
 * the model and the three lists; ShowColumns copies them to the lists and TakeSelections copies
 * them back, matching by row, so the lists must mirror the model's columns whenever selections are
 * taken. Generation reads the options, selections and memos together and replaces just the texts
 * it produced.
 */
#include "uQXGUIxFormsfUSEdit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "QXPrompts.h"
#include "uQXGUIxFormsControls.h"
#include "uQXGUIxFormsMemo.h"
#include "uQXGUIxFormsfUpdateOptions.h"
#include "uQXStanOption.h"
#include "uQXStanResStrs.h"

namespace Quonix {

namespace {

// The captions, the requests, the memos and the generated texts share one index: 1 is the "Modify"
// page, arUpdate and FMemos[1]. A change of order must be made in both tables. The captions also
// form the object names, such as "tsModify" and "mmModify".
const char* const CPageCaptions[CQXUSEditTextCount] = {"Insert", "Modify", "Delete", "Lock", "Unlock", "FetchRow"};
const TQXUpdateRequest CRequests[CQXUSEditTextCount] = {
    TQXActionRequest::arInsert, TQXActionRequest::arUpdate, TQXActionRequest::arDelete,
    TQXActionRequest::arLock,   TQXActionRequest::arUnlock, TQXActionRequest::arFetchRow};

// The table box: opening its list is announced first, so the list can be filled then.
class TTableNameBox : public QComboBox {
 public:
  using QComboBox::QComboBox;
  // May be left empty; the list then opens as in a plain combo box.
  std::function<void()> OnDropDown;
  void showPopup() override {
    if (OnDropDown) {
      try {
        OnDropDown();
      } catch (...) {
        // Qt calls showPopup from its event handling, where an exception must not escape. It is
        // reported here and the list stays closed.
        QXApplication::HandleCurrentException();
        return;
      }
    }
    QComboBox::showPopup();
  }
};

QListWidget* NewList(QWidget* AParent, const char* AName) {
  auto* list = new QListWidget(AParent);
  list->setObjectName(QLatin1String(AName));
  // Several columns can be chosen in one list, for example for a key made of two fields.
  list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  return list;
}

}  // namespace

TfrmQXGUIxFormsUSEdit::TfrmQXGUIxFormsUSEdit() : TfrmQXGUIxFormsOptsBase(u"frmQXGUIxFormsUSEdit") {
  setSizeGripEnabled(true);
  GetPrompt()->setText(QStringLiteral("Select table, describe it and generate Update SQL's"));
  SetClientSize(560, 480);
  auto* client = new QVBoxLayout(GetClientArea());
  client->setContentsMargins(0, 0, 0, 0);
  pcMain = new QTabWidget(GetClientArea());
  pcMain->setObjectName(QStringLiteral("pcMain"));
  client->addWidget(pcMain);

  // Generate
  auto* tsGenerate = new QWidget(pcMain);
  tsGenerate->setObjectName(QStringLiteral("tsGenerate"));
  pcMain->addTab(tsGenerate, QStringLiteral("Generate"));
  auto* generate = new QGridLayout(tsGenerate);
  generate->setContentsMargins(5, 5, 5, 5);
  // Kept under its own type as well, because OnDropDown, set at the end of the constructor, is not
  // a member of QComboBox.
  auto* box = new TTableNameBox(tsGenerate);
  cbxTableName = box;
  cbxTableName->setObjectName(QStringLiteral("cbxTableName"));
  cbxTableName->setEditable(true);
  // Typed names never join the list. TableDropDown relies on this, as it takes any entry to mean
  // that the list has been filled.
  cbxTableName->setInsertPolicy(QComboBox::NoInsert);
  auto* lblTableName = new QLabel(QStringLiteral("&Table Name"), tsGenerate);
  lblTableName->setBuddy(cbxTableName);
  auto button = [&](const char* AName, const char* ACaption) {
    auto* b = new QPushButton(QLatin1String(ACaption), tsGenerate);
    b->setObjectName(QLatin1String(AName));
    // Otherwise Enter could press one of these buttons when it has the focus, instead of the
    // dialog's default button.
    b->setAutoDefault(false);
    return b;
  };
  btnServerInfo = button("btnServerInfo", "&Describe From DB");
  btnDSDefaults = button("btnDSDefaults", "&Revert To Defaults");
  btnGenSQL = button("btnGenSQL", "&Generate SQL");
  generate->addWidget(lblTableName, 0, 0);
  generate->addWidget(cbxTableName, 0, 1, 1, 2);
  auto* buttons = new QVBoxLayout();
  buttons->addWidget(btnServerInfo);
  buttons->addWidget(btnDSDefaults);
  buttons->addWidget(btnGenSQL);
  buttons->addStretch(1);
  lbKeyFields = NewList(tsGenerate, "lbKeyFields");
  lbUpdateFields = NewList(tsGenerate, "lbUpdateFields");
  lbRefetchFields = NewList(tsGenerate, "lbRefetchFields");
  int column = 0;
  // Each list takes one grid column, 0 to 2, with its label in row 1 and the list in row 2; the
  // buttons then stand in column 3 beside both rows.
  for (auto [list, caption] : {std::pair{lbKeyFields, "Key Fields"}, std::pair{lbUpdateFields, "Updating Fields"},
                               std::pair{lbRefetchFields, "Refreshing Fields"}}) {
    generate->addWidget(new QLabel(QLatin1String(caption), tsGenerate), 1, column);
    generate->addWidget(list, 2, column);
    ++column;
  }
  generate->addLayout(buttons, 1, 3, 2, 1);
  generate->setRowStretch(2, 1);

  // Options
  auto* tsOptions = new QWidget(pcMain);
  tsOptions->setObjectName(QStringLiteral("tsOptions"));
  pcMain->addTab(tsOptions, QStringLiteral("Options"));
  auto* options = new QVBoxLayout(tsOptions);
  options->setContentsMargins(5, 5, 5, 5);
  ptrOptions = new TQXGUIxFormsPanelTree(tsOptions);
  ptrOptions->setObjectName(QStringLiteral("ptrOptions"));
  options->addWidget(ptrOptions);
  auto* gbSQLGeneration = new QFrame(ptrOptions);
  gbSQLGeneration->setObjectName(QStringLiteral("gbSQLGeneration"));
  gbSQLGeneration->setWindowTitle(QStringLiteral("SQL generation"));
  auto* generation = new QVBoxLayout(gbSQLGeneration);
  cbQuoteFields = new QCheckBox(QStringLiteral("Quote Column Names"), gbSQLGeneration);
  cbQuoteFields->setObjectName(QStringLiteral("cbQuoteFields"));
  cbQuoteTable = new QCheckBox(QStringLiteral("Quote Table Name"), gbSQLGeneration);
  cbQuoteTable->setObjectName(QStringLiteral("cbQuoteTable"));
  generation->addWidget(cbQuoteFields);
  generation->addWidget(cbQuoteTable);
  ptrOptions->addPanel(gbSQLGeneration);
  frmUpdateOptions = new TfrmQXGUIxFormsUpdateOptions(ptrOptions);
  frmUpdateOptions->setObjectName(QStringLiteral("frmUpdateOptions"));
  ptrOptions->addFrame(frmUpdateOptions->GetHint(), frmUpdateOptions->Panels());
  // The tree presents the frame's panels, so the frame itself is not shown. It remains the object
  // through which the options are loaded and saved.
  frmUpdateOptions->hide();

  // SQL Commands
  auto* tsSQL = new QWidget(pcMain);
  tsSQL->setObjectName(QStringLiteral("tsSQL"));
  pcMain->addTab(tsSQL, QStringLiteral("SQL Commands"));
  auto* sql = new QVBoxLayout(tsSQL);
  sql->setContentsMargins(5, 5, 5, 5);
  pcSQL = new QTabWidget(tsSQL);
  pcSQL->setObjectName(QStringLiteral("pcSQL"));
  sql->addWidget(pcSQL);
  for (int i = 0; i < CQXUSEditTextCount; ++i) {
    auto* page = new QWidget(pcSQL);
    page->setObjectName(QStringLiteral("ts") + QLatin1String(CPageCaptions[i]));
    pcSQL->addTab(page, QLatin1String(CPageCaptions[i]));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(5, 5, 7, 7);
    FMemos[i] = new TQXGUIxFormsMemo(page);
    FMemos[i]->setObjectName(QStringLiteral("mm") + QLatin1String(CPageCaptions[i]));
    // Lets eventFilter see the memo's keys and its loss of focus.
    FMemos[i]->installEventFilter(this);
    layout->addWidget(FMemos[i]);
  }

  box->OnDropDown = [this] { TableDropDown(); };
  // Fires for typed text and for setEditText alike, so generation is possible exactly while the
  // table name is not empty.
  QObject::connect(cbxTableName, &QComboBox::editTextChanged, this,
                   QXGuarded([this](const QString& AText) { btnGenSQL->setEnabled(!AText.isEmpty()); }));
  // The activated signal comes only from a choice by the user. Text set by code does not raise it,
  // which is why Start calls the two button handlers itself.
  QObject::connect(cbxTableName, &QComboBox::activated, this, QXGuarded([this] { TableChosen(); }));
  QObject::connect(btnServerInfo, &QPushButton::clicked, this, QXGuarded([this] { btnServerInfoClick(); }));
  QObject::connect(btnDSDefaults, &QPushButton::clicked, this, QXGuarded([this] { btnDSDefaultsClick(); }));
  QObject::connect(btnGenSQL, &QPushButton::clicked, this, QXGuarded([this] { btnGenSQLClick(); }));
}

TfrmQXGUIxFormsUSEdit::~TfrmQXGUIxFormsUSEdit() = default;

bool TfrmQXGUIxFormsUSEdit::Execute(TQXUpdateSQL* AUpdateSQL, const String& ACaption) {
  auto form = std::make_unique<TfrmQXGUIxFormsUSEdit>();
  form->LoadState();
  // The model holds the acquired connection; it goes with the form, also on failure.
  form->Start(AUpdateSQL, ACaption);
  const bool result = form->ShowModal() == mrOk;
  // After Cancel the update object keeps its statements, while the form's state is saved in both
  // cases.
  if (result)
    for (int i = 0; i < CQXUSEditTextCount; ++i)
      AUpdateSQL->GetURSQL(CRequests[i])->SetText(form->FMemos[i]->GetLines());
  form->SaveState();
  return result;
}

void TfrmQXGUIxFormsUSEdit::Start(TQXUpdateSQL* AUpdateSQL, const String& ACaption) {
  FModel = std::make_unique<TQXGUIxFormsUSEditModel>(AUpdateSQL);
  // The user is asked only if the dataset can be opened. This comes before the columns are read,
  // and the question still carries the form's earlier caption, as the new one is set below.
  if (FModel->CanOpenDataSet() &&
      QXPrompts()->MessageDlg(GetCaption(), S_QX_USEditOpenDS, TMsgDlgType::mtConfirmation,
                              {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}) == mrYes)
    FModel->OpenDataSet();
  SetCaption(Format(S_QX_USEditCaption, {ACaption}));
  btnDSDefaults->setEnabled(FModel->GetDataSet() != nullptr);
  // No table name is set yet; the edit's change handler or the lines below enable the button.
  btnGenSQL->setEnabled(false);
  pcMain->setCurrentIndex(0);
  cbxTableName->setFocus();
  frmUpdateOptions->LoadFrom(FModel->GetOptions()->GetUpdateOptions());
  frmUpdateOptions->SetSQLGenerator(true);
  const String table = FModel->InitialTableName();
  // A known table is described from the database first, and the dataset's defaults are then
  // applied on top of that.
  if (!table.empty()) {
    cbxTableName->setEditText(QXToQString(table));
    btnGenSQL->setEnabled(true);
    btnServerInfoClick();
    btnDSDefaultsClick();
  }
  // Also covers a dataset for which no table name was found: the defaults are applied and the
  // lists filled without describing a table.
  if (btnDSDefaults->isEnabled()) btnDSDefaultsClick();
  const TQXRDBMSKind kind = FModel->GetConnection()->GetRDBMSKind();
  for (int i = 0; i < CQXUSEditTextCount; ++i) {
    FMemos[i]->SetRDBMSKind(kind);
    FMemos[i]->SetLines(AUpdateSQL->GetURSQL(CRequests[i])->GetText());
  }
  MarkPages();
}

String TfrmQXGUIxFormsUSEdit::TableName() const { return QXFromQString(cbxTableName->currentText()); }

void TfrmQXGUIxFormsUSEdit::TableDropDown() {
  cbxTableName->view()->setMinimumWidth(width() / 2);
  // The names are requested from the model at the first opening and kept. If none came back, the
  // next opening asks again.
  if (cbxTableName->count() > 0) return;
  const TStrings* names = FModel->GetTableNames();
  // Adding the first item to an empty combo box makes it current and overwrites the edit. With
  // "ORD" typed and "CUSTOMERS" first in the list, the edit would change to "CUSTOMERS"; the saved
  // text is put back after the loop.
  const QString text = cbxTableName->currentText();
  for (int i = 0; i < names->GetCount(); ++i) cbxTableName->addItem(QXToQString(names->Get(i)));
  cbxTableName->setEditText(text);
}

void TfrmQXGUIxFormsUSEdit::TableChosen() {
  // Without a name there is nothing to describe, and the lists stay as they are.
  if (TableName().empty()) return;
  btnServerInfoClick();
  btnDSDefaultsClick();
}

// Every column is added to all three lists in the model's order, so row i is column i in each of
// them. Only the selection differs: a column with FKey and FRefetch set is selected in the first
// and third list. Sorting or filtering a list would break TakeSelections.
void TfrmQXGUIxFormsUSEdit::ShowColumns() {
  for (QListWidget* list : {lbKeyFields, lbUpdateFields, lbRefetchFields}) list->clear();
  for (const TQXGUIxFormsUSEditModel::TColumn& col : FModel->GetColumns()) {
    const QString name = QXToQString(col.FName);
    for (auto [list, on] : {std::pair{lbKeyFields, col.FKey}, std::pair{lbUpdateFields, col.FUpdate},
                            std::pair{lbRefetchFields, col.FRefetch}}) {
      list->addItem(name);
      list->item(list->count() - 1)->setSelected(on);
    }
  }
}

// Requires that ShowColumns has run since the model's columns last changed: item() returns null
// for a row that does not exist, and the result is used unchecked. With no columns the loop does
// nothing.
void TfrmQXGUIxFormsUSEdit::TakeSelections() {
  std::vector<TQXGUIxFormsUSEditModel::TColumn>& cols = FModel->GetColumns();
  for (size_t i = 0; i < cols.size(); ++i) {
    const int row = static_cast<int>(i);
    cols[i].FKey = lbKeyFields->item(row)->isSelected();
    cols[i].FUpdate = lbUpdateFields->item(row)->isSelected();
    cols[i].FRefetch = lbRefetchFields->item(row)->isSelected();
  }
}

// The selections in the lists are not taken over first, so those made by hand give way to what the
// model holds after the description.
void TfrmQXGUIxFormsUSEdit::btnServerInfoClick() {
  FModel->DescribeFromDB(TableName());
  ShowColumns();
}

void TfrmQXGUIxFormsUSEdit::btnDSDefaultsClick() {
  if (!FModel->GetDataSet()) return;
  // The model must know the current selections before it applies the defaults, since ShowColumns
  // rebuilds the lists from the model afterwards.
  TakeSelections();
  // The options frame is reloaded only when the model returns true; otherwise values edited there
  // but not yet saved stay visible.
  if (FModel->RevertToDefaults()) frmUpdateOptions->LoadFrom(FModel->GetOptions()->GetUpdateOptions());
  ShowColumns();
}

void TfrmQXGUIxFormsUSEdit::btnGenSQLClick() {
  // Within this form, edited options reach the model only here, so they must be saved before the
  // commands are generated. If SaveTo raises, the memos are left untouched.
  frmUpdateOptions->SaveTo(FModel->GetOptions()->GetUpdateOptions());
  TakeSelections();
  TQXUSEditTexts texts;
  for (int i = 0; i < CQXUSEditTextCount; ++i) texts[i] = FMemos[i]->GetLines();
  TQXUSEditGenerated generated;
  // Into a copy: a failure part way leaves every memo as it was.
  FModel->GenCommands(TableName(), cbQuoteFields->isChecked(), cbQuoteTable->isChecked(), texts, generated);
  // Only texts marked as generated are replaced; a statement written by hand on any other page
  // survives.
  for (int i = 0; i < CQXUSEditTextCount; ++i)
    if (generated[i]) FMemos[i]->SetLines(texts[i]);
  MarkPages();
  // Index 2 is the "SQL Commands" page, after "Generate" (0) and "Options" (1), so the user sees
  // the result at once.
  pcMain->setCurrentIndex(2);
}

void TfrmQXGUIxFormsUSEdit::MarkPages() {
  for (int i = 0; i < CQXUSEditTextCount; ++i) {
    // Starts from the plain caption each time, so the mark never piles up and disappears once the
    // memo is empty.
    QString caption = QLatin1String(CPageCaptions[i]);
    if (!FMemos[i]->GetLines().empty()) caption += QStringLiteral(" *");
    pcSQL->setTabText(i, caption);
  }
}

bool TfrmQXGUIxFormsUSEdit::eventFilter(QObject* AWatched, QEvent* AEvent) {
  for (TQXGUIxFormsMemo* memo : FMemos) {
    if (AWatched != memo) continue;
    // The marks are refreshed when the user leaves a memo, not at each key. The event itself is
    // not consumed by this and goes on.
    if (AEvent->type() == QEvent::FocusOut) QXGuarded([this] { MarkPages(); })();
    // True means that the memo has handled the event, and it then goes no further; other events
    // continue to the base class.
    if (memo->EditorKey(AEvent, this)) return true;
  }
  return TfrmQXGUIxFormsOptsBase::eventFilter(AWatched, AEvent);
}

}  // namespace Quonix
