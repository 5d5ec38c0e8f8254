/*
 * Runs the modal dialog that collects a connection's login values, or a new password, and writes
 * them into FConnectionDef. ExecuteLogin turns the definition into FParams, builds one row per
 * entry and, on OK, writes the rows back and may save them as a history profile; ExecuteChngPwd
 * shows the other panel instead. FRows and FParams run in parallel: entry i describes row i until
 * WipeInput empties FParams. Answers therefore have to be written before the wipe that follows the
 * dialog. The two functions at the end create and release the factory of the dialog objects.
 */
#include "uQXGUIxFormsfLogin.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "QXFileEdit.h"
#include "uQXStanDef.h"
#include "uQXStanResStrs.h"
#include "uQXStanUtil.h"

namespace Quonix {

namespace {

// Both the height of a row's panel and the step from one row to the next, in pixels: the row with
// index 2 starts at y 52.
constexpr int CRowHeight = 26;
constexpr int CFormWidth = 250;
constexpr int CHistoryHeight = 30;
constexpr int CChngPwdHeight = 60;

// A password edit shows "#" for each character and gives nothing away: no copy, cut or drag of
// its text (the password echo refuses them), no context menu, and its undo history goes with
// every text set from code.
void MakeSecret(QLineEdit* AEdit) {
  AEdit->setEchoMode(QLineEdit::Password);
  AEdit->setStyleSheet(QStringLiteral("lineedit-password-character: 35;"));
  AEdit->setContextMenuPolicy(Qt::NoContextMenu);
  AEdit->setDragEnabled(false);
}

// Empties the edit (its undo history too) and overwrites the characters it held, where this copy
// is the last one.
void WipeEdit(QLineEdit* AEdit) {
  // This copy shares the edit's buffer until setText lets go of it. Only when no other copy is
  // left does isDetached hold; otherwise data() would make a fresh copy and the fill would
  // overwrite that one instead of the characters held.
  QString held = AEdit->text();
  AEdit->setText(QString());
  if (!held.isEmpty() && held.isDetached()) std::fill(held.data(), held.data() + held.size(), QChar(0));
}

QLineEdit* NewPasswordEdit(QWidget* AParent, const char* AName) {
  auto* edit = new QLineEdit(AParent);
  edit->setObjectName(QLatin1String(AName));
  MakeSecret(edit);
  return edit;
}

}  // namespace

// =============================================================================================
// TfrmQXGUIxFormsLogin

TfrmQXGUIxFormsLogin::TfrmQXGUIxFormsLogin() : TfrmQXGUIxFormsOptsBase(u"frmQXGUIxFormsLogin") {
  SetCaption(S_QX_LoginDialogDefCaption);
  auto* client = new QVBoxLayout(GetClientArea());
  client->setContentsMargins(0, 0, 0, 0);
  client->setSpacing(0);

  // The login panel and the new-password panel share the client area. Both start hidden, and each
  // Execute method shows the one it needs and hides the other.
  FPnlLogin = new QFrame(GetClientArea());
  FPnlLogin->setObjectName(QStringLiteral("pnlLogin"));
  auto* login = new QVBoxLayout(FPnlLogin);
  login->setContentsMargins(0, 0, 0, 0);
  login->setSpacing(0);
  FPnlControls = new QWidget(FPnlLogin);
  FPnlControls->setObjectName(QStringLiteral("pnlControls"));
  login->addWidget(FPnlControls, 1);
  FPnlHistory = new QFrame(FPnlLogin);
  FPnlHistory->setObjectName(QStringLiteral("pnlHistory"));
  // The fixed height makes height() right before the form is ever shown; the constructor's end and
  // both Execute methods calculate with it.
  FPnlHistory->setFixedHeight(CHistoryHeight);
  auto* history = new QHBoxLayout(FPnlHistory);
  history->setContentsMargins(6, 2, 6, 2);
  auto* profileLabel = new QLabel(QStringLiteral("&Profile: "), FPnlHistory);
  profileLabel->setObjectName(QStringLiteral("Label1"));
  FCbxProfiles = new QComboBox(FPnlHistory);
  FCbxProfiles->setObjectName(QStringLiteral("cbxProfiles"));
  FCbxProfiles->setEditable(true);
  // A typed name stays in the edit only; Enter does not add it to the list of stored profiles.
  FCbxProfiles->setInsertPolicy(QComboBox::NoInsert);
  profileLabel->setBuddy(FCbxProfiles);
  FSpeedButton1 = new QToolButton(FPnlHistory);
  FSpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
  FSpeedButton1->setText(QStringLiteral("X"));
  FSpeedButton1->setToolTip(QStringLiteral("Delete profile"));
  FSpeedButton1->setEnabled(false);
  history->addWidget(profileLabel);
  history->addWidget(FCbxProfiles, 1);
  history->addWidget(FSpeedButton1);
  login->addWidget(FPnlHistory);
  client->addWidget(FPnlLogin, 1);

  FPnlChngPwd = new QFrame(GetClientArea());
  FPnlChngPwd->setObjectName(QStringLiteral("pnlChngPwd"));
  auto* chngPwd = new QGridLayout(FPnlChngPwd);
  chngPwd->setContentsMargins(6, 4, 6, 4);
  FEdtNewPassword = NewPasswordEdit(FPnlChngPwd, "edtNewPassword");
  FEdtNewPassword2 = NewPasswordEdit(FPnlChngPwd, "edtNewPassword2");
  auto* newLabel = new QLabel(QStringLiteral("&New Password:"), FPnlChngPwd);
  newLabel->setObjectName(QStringLiteral("Label2"));
  newLabel->setBuddy(FEdtNewPassword);
  auto* confirmLabel = new QLabel(QStringLiteral("C&onfirm:"), FPnlChngPwd);
  confirmLabel->setObjectName(QStringLiteral("Label3"));
  confirmLabel->setBuddy(FEdtNewPassword2);
  chngPwd->addWidget(newLabel, 0, 0);
  chngPwd->addWidget(FEdtNewPassword, 0, 1);
  chngPwd->addWidget(confirmLabel, 1, 0);
  chngPwd->addWidget(FEdtNewPassword2, 1, 1);
  client->addWidget(FPnlChngPwd, 1);
  FPnlLogin->hide();
  FPnlChngPwd->hide();

  QObject::connect(FSpeedButton1, &QToolButton::clicked, this, QXGuarded([this] { SpeedButton1Click(); }));
  // Qt emits activated only for a user's choice, so FillProfiles can select the current profile
  // from code without cbxProfilesClick overwriting the rows.
  QObject::connect(FCbxProfiles, &QComboBox::activated, this, QXGuarded([this] { cbxProfilesClick(); }));
  QObject::connect(FCbxProfiles, &QComboBox::editTextChanged, this, QXGuarded([this] { cbxProfilesChange(); }));
  // Both password edits share one handler, since a change in either can make the pair agree or
  // differ.
  QObject::connect(FEdtNewPassword, &QLineEdit::textChanged, this, QXGuarded([this] { edtNewPasswordChange(); }));
  QObject::connect(FEdtNewPassword2, &QLineEdit::textChanged, this, QXGuarded([this] { edtNewPasswordChange(); }));
  // Runs when the form appears, so the Execute methods have to set FFocus before they call
  // ShowModal.
  OnShow = [this] {
    if (FFocus) FFocus->setFocus();
  };

  // The strips around the rows: the title, the buttons and the history.
  FAddToOptionsHeight = GetPrompt()->parentWidget()->height() + GetOkButton()->parentWidget()->height() +
                        FPnlHistory->height();
}

// Runs while the editors still exist: the child widgets are deleted later, by the base class. A
// run that has already wiped leaves nothing to do here, and wiping twice does no harm.
TfrmQXGUIxFormsLogin::~TfrmQXGUIxFormsLogin() { WipeInput(); }

// Deleting a panel deletes the label and editor inside it, so FFocus, which may point to one of
// those editors, has to be reset as well.
void TfrmQXGUIxFormsLogin::ClearRows() {
  for (TRow& row : FRows) delete row.FPanel;
  FRows.clear();
  FFocus = nullptr;
}

// Builds the controls for entry AIndex of FParams. The rows have to be added in the order of
// FParams, because WriteRows and cbxProfilesClick match them by index alone.
void TfrmQXGUIxFormsLogin::BuildRow(int AIndex, const TQXLoginItem& AItem) {
  TRow row;
  row.FPanel = new QFrame(FPnlControls);
  row.FPanel->setObjectName(QXToQString(u"pnl" + AItem.FParam));
  row.FPanel->setGeometry(3, CRowHeight * AIndex, CFormWidth - 6, CRowHeight);
  auto* label = new QLabel(QXToQString(u"&" + AItem.FCaption + u":"), row.FPanel);
  label->setObjectName(QXToQString(u"lbl" + AItem.FParam));
  label->move(3, 5);
  const String& type = AItem.FType;
  if (type == u"@L" || type == u"@Y") {
    auto* check = new QCheckBox(row.FPanel);
    check->move(70, 4);
    row.FEditor = check;
  } else if (type == u"@S" || type == u"@I") {
    auto* edit = new QLineEdit(row.FPanel);
    if (QXIsSecretKey(AItem.FParam)) MakeSecret(edit);
    row.FEditor = edit;
  } else if (type.starts_with(u"@F")) {
    auto* edit = new QXFileEdit(row.FPanel);
    TQXFileRequest& request = edit->GetRequest();
    // What follows the first three characters becomes the leading filter: "@F:Ini|*.ini" gives
    // "Ini|*.ini|All Files|*.*".
    request.FFilter = (type.size() > 3 ? type.substr(3) : String()) + u"|All Files|*.*";
    request.FFilterIndex = 1;  // the first filter (the prompts count from 1)
    row.FEditor = edit;
  } else {
    auto* combo = new QComboBox(row.FPanel);
    combo->setEditable(true);
    // The position counts from 1 and is moved on by QXExtractFieldName until it passes the end. An
    // empty type adds no items and leaves a combo box that only takes typed text.
    int pos = 1;
    while (pos <= static_cast<int>(type.size())) combo->addItem(QXToQString(Trim(QXExtractFieldName(type, pos))));
    row.FEditor = combo;
  }
  row.FEditor->setObjectName(QXToQString(u"edt" + AItem.FParam));
  // A check box keeps its own size and the place given above; the other editors fill the space to
  // the right of the label.
  if (!qobject_cast<QCheckBox*>(row.FEditor)) row.FEditor->setGeometry(70, 2, 166, CRowHeight - 4);
  label->setBuddy(row.FEditor);
  SetEditorValue(row.FEditor, AItem.FValue);
  FRows.push_back(row);
}

// Sets the value by the kind of editor. An editable combo box takes any text, so a value that is
// not among its items is shown too.
void TfrmQXGUIxFormsLogin::SetEditorValue(QWidget* AEditor, const String& AValue) {
  if (auto* check = qobject_cast<QCheckBox*>(AEditor))
    check->setChecked(QXGUIxLoginChecked(AValue));
  else if (auto* edit = qobject_cast<QLineEdit*>(AEditor))
    edit->setText(QXToQString(AValue));
  else if (auto* combo = qobject_cast<QComboBox*>(AEditor))
    combo->setCurrentText(QXToQString(AValue));
}

// A check box yields an empty string here, which is why WriteRows deals with check boxes before it
// calls this.
String TfrmQXGUIxFormsLogin::EditorValue(QWidget* AEditor) {
  if (auto* edit = qobject_cast<QLineEdit*>(AEditor)) return QXFromQString(edit->text());
  if (auto* combo = qobject_cast<QComboBox*>(AEditor)) return QXFromQString(combo->currentText());
  return String();
}

// A check box never counts as empty, so it is never chosen for the first focus.
bool TfrmQXGUIxFormsLogin::EditorEmpty(QWidget* AEditor) {
  if (auto* edit = qobject_cast<QLineEdit*>(AEditor)) return edit->text().isEmpty();
  if (auto* combo = qobject_cast<QComboBox*>(AEditor)) return combo->currentText().isEmpty();
  return false;
}

// Lists the stored profiles of the definition's driver and selects the one whose name matches the
// definition, or none.
void TfrmQXGUIxFormsLogin::FillProfiles() {
  FCbxProfiles->clear();
  const String current = TQXGUIxLoginHistory::ProfileName(FConnectionDef.Get());
  int selected = -1;
  for (const String& name : History().Profiles(FConnectionDef->GetDriverID())) {
    if (name == current) selected = FCbxProfiles->count();
    FCbxProfiles->addItem(QXToQString(name));
  }
  // Qt makes the first item added to an empty combo box current, so the index has to be set even
  // when it is -1.
  FCbxProfiles->setCurrentIndex(selected);
  if (selected < 0) FCbxProfiles->clearEditText();
  cbxProfilesChange();
}

bool TfrmQXGUIxFormsLogin::ExecuteLogin() {
  if (!FConnectionDef) return false;
  FPnlChngPwd->hide();
  FPnlLogin->show();
  GetPrompt()->setText(QXToQString(S_QX_LoginCredentials));
  WipeInput();
  FParams = QXGUIxLoginRows(FConnectionDef.Get(), FVisibleItems);
  // With nothing to ask, the run succeeds without showing the dialog.
  if (FParams.empty()) return true;
  ClearRows();
  for (size_t i = 0; i < FParams.size(); ++i) BuildRow(static_cast<int>(i), FParams[i]);
  FPnlControls->setFixedHeight(CRowHeight * static_cast<int>(FRows.size()));
  // The focus goes to the first row that still needs a value, or to OK when every row is filled.
  for (const TRow& row : FRows)
    if (EditorEmpty(row.FEditor)) {
      FFocus = row.FEditor;
      break;
    }
  if (!FFocus) FFocus = GetOkButton();
  // Three rows with the history strip take 26 * 3 + (39 + 38 + 30) = 185 pixels; without the
  // history the strip's 30 come off again, leaving 155.
  int height = CRowHeight * static_cast<int>(FRows.size()) + FAddToOptionsHeight;
  if (FHistoryEnabled) {
    FPnlHistory->show();
    FillProfiles();
  } else {
    FPnlHistory->hide();
    height -= FPnlHistory->height();
  }
  SetClientSize(CFormWidth, height);
  const bool ok = ShowModal() == mrOk;
  if (ok) {
    // The rows go first, so that the definition passed to Save holds the answers. Both steps need
    // FParams, which WipeInput empties.
    WriteRows();
    if (FHistoryEnabled) History().Save(FConnectionDef.Get(), FParams);
  }
  WipeInput();
  QCoreApplication::processEvents();
  return ok;
}

// Writes each answer under its parameter's name. Check boxes go through the yes/no or the boolean
// setter by type; the other values pass through a local string that is wiped after use.
void TfrmQXGUIxFormsLogin::WriteRows() {
  for (size_t i = 0; i < FRows.size(); ++i) {
    const TQXLoginItem& item = FParams[i];
    QWidget* editor = FRows[i].FEditor;
    if (auto* check = qobject_cast<QCheckBox*>(editor)) {
      if (item.FType == u"@Y")
        FConnectionDef->SetAsYesNo(item.FParam, check->isChecked());
      else
        FConnectionDef->SetAsBoolean(item.FParam, check->isChecked());
      continue;
    }
    String value = EditorValue(editor);
    FConnectionDef->SetAsString(item.FParam, value);
    QXGUIxWipe(value);
  }
}

bool TfrmQXGUIxFormsLogin::ExecuteChngPwd() {
  FPnlLogin->hide();
  FPnlChngPwd->show();
  GetPrompt()->setText(QXToQString(S_QX_LoginNewPassword));
  // The history strip is taken out and the password rows added: 107 - 30 + 60 = 137 pixels.
  SetClientSize(CFormWidth, FAddToOptionsHeight - FPnlHistory->height() + CChngPwdHeight);
  WipeInput();
  // Has to follow WipeInput: clearing an edit that held text fires edtNewPasswordChange, which
  // enables OK because two empty edits are equal.
  GetOkButton()->setEnabled(false);
  FFocus = FEdtNewPassword;
  bool ok = ShowModal() == mrOk;
  // OK counts only while both entries agree, however the form was closed.
  ok = ok && FEdtNewPassword->text() == FEdtNewPassword2->text();
  if (ok) {
    String value = QXFromQString(FEdtNewPassword->text());
    FConnectionDef->SetNewPassword(value);
    QXGUIxWipe(value);
  }
  WipeInput();
  return ok;
}

// Clears the editors and FParams but keeps the rows, so WriteRows must not be called between this
// and the next fill of FParams.
void TfrmQXGUIxFormsLogin::WipeInput() {
  for (const TRow& row : FRows) {
    if (auto* edit = qobject_cast<QLineEdit*>(row.FEditor))
      WipeEdit(edit);
    else if (auto* combo = qobject_cast<QComboBox*>(row.FEditor))
      combo->setEditText(QString());
  }
  for (TQXLoginItem& item : FParams) QXGUIxWipe(item.FValue);
  FParams.clear();
  WipeEdit(FEdtNewPassword);
  WipeEdit(FEdtNewPassword2);
}

void TfrmQXGUIxFormsLogin::cbxProfilesChange() { FSpeedButton1->setEnabled(!FCbxProfiles->currentText().isEmpty()); }

// Load gets FParams so that its values come back in row order. The loop stops at the shorter of
// the two lists, and each value is wiped once it is in its editor.
void TfrmQXGUIxFormsLogin::cbxProfilesClick() {
  std::vector<String> values = History().Load(QXFromQString(FCbxProfiles->currentText()), FParams);
  for (size_t i = 0; i < FRows.size() && i < values.size(); ++i) {
    SetEditorValue(FRows[i].FEditor, values[i]);
    QXGUIxWipe(values[i]);
  }
}

void TfrmQXGUIxFormsLogin::SpeedButton1Click() {
  History().Delete(QXFromQString(FCbxProfiles->currentText()));
  if (FCbxProfiles->currentIndex() >= 0) FCbxProfiles->removeItem(FCbxProfiles->currentIndex());
  // Removing the current item makes Qt select a neighbour. Index -1 and the cleared text undo
  // that, and the text change disables the delete button through cbxProfilesChange.
  FCbxProfiles->setCurrentIndex(-1);
  FCbxProfiles->clearEditText();
}

void TfrmQXGUIxFormsLogin::edtNewPasswordChange() {
  GetOkButton()->setEnabled(FEdtNewPassword->text() == FEdtNewPassword2->text());
}

// =============================================================================================
// TQXGUIxFormsLoginDialogImpl

// A new form for each question, deleted as soon as it is answered.
bool TQXGUIxFormsLoginDialogImpl::InternalExecuteLogin() { return NewLoginForm<TfrmQXGUIxFormsLogin>()->ExecuteLogin(); }

bool TQXGUIxFormsLoginDialogImpl::InternalExecuteChngPwd() {
  return NewLoginForm<TfrmQXGUIxFormsLogin>()->ExecuteChngPwd();
}

namespace {

TQXFactory* GLoginFactory = nullptr;

}  // namespace

// Call this once before QXGUIxFormsLoginFinalize: GLoginFactory is the only pointer kept here for
// the release.
void QXGUIxFormsLoginInitialize() {
  GLoginFactory = new TQXMultyInstanceFactory(TQXGUIxFormsLoginDialogImpl::StaticClass(), IQXGUIxLoginDialog::IID,
                                              u"Forms", u"uQXGUIxFormsfLogin");
  GLoginFactory->AddFriend(u"FMX=uQXGUIxFMXfLogin");
}

void QXGUIxFormsLoginFinalize() { QXReleaseFactory(GLoginFactory); }

}  // namespace Quonix
