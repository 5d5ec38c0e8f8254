/*
 * Shows a database exception in a modal dialog: the message on top and, on demand, a panel with
 * the single errors, the failed command and the exception object. Execute lends the exception to
 * the form through FError, showEvent fills the controls from it, and the arrow buttons move
 * CurItem through its error items. FError is valid only while Execute runs, since the form does
 * not own the exception. One form is created on first use and kept for later errors, so every
 * filling must replace what the last one left. It is deleted by the startup handler's closing call
 * or by the destructor of the dialog implementation.
 */
#include "uQXGUIxFormsfError.h"

#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "RtlString.h"
#include "uQXGUIxFormsMemo.h"
#include "uQXStanDef.h"
#include "uQXStanError.h"
#include "uQXStanResStrs.h"
#include "uQXStanUtil.h"

namespace Quonix {

namespace {

QLabel* NewLabel(const char16_t* AText, QWidget* AParent) { return new QLabel(QXToQString(AText), AParent); }

// The font is changed in a copy and set back, because a widget's own font cannot be altered in
// place.
QLabel* NewHeading(const char16_t* AText, QWidget* AParent) {
  QLabel* label = NewLabel(AText, AParent);
  QFont font = label->font();
  font.setBold(true);
  label->setFont(font);
  return label;
}

// Read-only still lets the user select and copy text, which a disabled control would not.
QPlainTextEdit* NewMemo(QWidget* AParent, const char* AName) {
  auto* memo = new QPlainTextEdit(AParent);
  memo->setObjectName(QLatin1String(AName));
  memo->setReadOnly(true);
  memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  return memo;
}

}  // namespace

// =============================================================================================
// TfrmQXGUIxFormsError

TfrmQXGUIxFormsError::TfrmQXGUIxFormsError() : TfrmQXGUIxFormsOptsBase(u"frmQXGUIxFormsError") {
  SetCaption(S_QX_ErrorDialogDefCaption);
  GetPrompt()->setText(QXToQString(CQXGUIxErrorPrompt));
  GetPrompt()->setWordWrap(true);
  SetStayOnTop(true);

  QWidget* client = GetClientArea();
  auto* layout = new QVBoxLayout(client);
  layout->setContentsMargins(8, 8, 8, 4);
  FMemMsg = NewMemo(client, "memMsg");
  // The message takes all the height that is left over, while the panel below has a fixed height;
  // resizing the form therefore changes only the message box.
  layout->addWidget(FMemMsg, 1);

  FPnlAdvanced = new QWidget(client);
  FPnlAdvanced->setObjectName(QStringLiteral("pnlAdvanced"));
  // UpdateLayout takes exactly this height off the form when the panel is hidden. A form 470 high
  // shrinks to 470 - 260 = 210.
  FPnlAdvanced->setFixedHeight(260);
  auto* advanced = new QVBoxLayout(FPnlAdvanced);
  advanced->setContentsMargins(0, 4, 0, 0);
  FPcAdvanced = new QTabWidget(FPnlAdvanced);
  FPcAdvanced->setObjectName(QStringLiteral("pcAdvanced"));
  FPcAdvanced->setUsesScrollButtons(false);
  advanced->addWidget(FPcAdvanced);
  layout->addWidget(FPnlAdvanced);

  // "Error": the item on display.
  auto* tsError = new QWidget(FPcAdvanced);
  tsError->setObjectName(QStringLiteral("tsError"));
  auto* grid = new QGridLayout(tsError);
  grid->addWidget(NewHeading(u"Advanced Error Information", tsError), 0, 0, 1, 3);
  FEdtErrorCode = NewField(tsError, "edtErrorCode");
  FEdtErrorKind = NewField(tsError, "edtErrorKind");
  FEdtMessage = NewMemo(tsError, "edtMessage");
  FEdtServerObject = NewField(tsError, "edtServerObject");
  FEdtCommandTextOffset = NewField(tsError, "edtCommandTextOffset");
  grid->addWidget(NewLabel(CQXGUIxErrorCodeLabel, tsError), 1, 0);
  grid->addWidget(FEdtErrorCode, 1, 1);
  grid->addWidget(NewLabel(CQXGUIxErrorKindLabel, tsError), 1, 2);
  grid->addWidget(FEdtErrorKind, 1, 3);
  grid->addWidget(NewLabel(CQXGUIxErrorMessageLabel, tsError), 2, 0, Qt::AlignTop);
  grid->addWidget(FEdtMessage, 2, 1, 1, 3);
  grid->addWidget(NewLabel(CQXGUIxErrorObjectLabel, tsError), 3, 0);
  grid->addWidget(FEdtServerObject, 3, 1, 1, 3);
  grid->addWidget(NewLabel(CQXGUIxErrorOffsetLabel, tsError), 4, 0);
  grid->addWidget(FEdtCommandTextOffset, 4, 1);
  auto* arrows = new QHBoxLayout();
  // The ampersand makes the bracket after it the button's Alt shortcut.
  FBtnPrior = new QPushButton(QStringLiteral("&<<"), tsError);
  FBtnPrior->setObjectName(QStringLiteral("btnPrior"));
  FBtnNext = new QPushButton(QStringLiteral(">&>"), tsError);
  FBtnNext->setObjectName(QStringLiteral("btnNext"));
  arrows->addStretch();
  arrows->addWidget(FBtnPrior);
  arrows->addWidget(FBtnNext);
  grid->addLayout(arrows, 4, 2, 1, 2);
  FPcAdvanced->addTab(tsError, QStringLiteral("Error"));

  // "Query": the failing command.
  FTsQuery = new QWidget(FPcAdvanced);
  FTsQuery->setObjectName(QStringLiteral("tsQuery"));
  auto* query = new QVBoxLayout(FTsQuery);
  query->addWidget(NewHeading(u"Failed Command Information", FTsQuery));
  query->addWidget(NewLabel(CQXGUIxErrorCommandLabel, FTsQuery));
  FMmCommandText = new TQXGUIxFormsMemo(FTsQuery);
  FMmCommandText->setObjectName(QStringLiteral("mmCommandText"));
  FMmCommandText->SetReadOnly(true);
  // Focus by click only, so the Tab key passes over the command text.
  FMmCommandText->setFocusPolicy(Qt::ClickFocus);
  query->addWidget(FMmCommandText, 1);
  query->addWidget(NewLabel(CQXGUIxErrorParamsLabel, FTsQuery));
  FLvCommandParams = new QTreeWidget(FTsQuery);
  FLvCommandParams->setObjectName(QStringLiteral("lvCommandParams"));
  FLvCommandParams->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Value")});
  FLvCommandParams->setRootIsDecorated(false);
  FLvCommandParams->header()->resizeSection(0, 150);
  FLvCommandParams->header()->resizeSection(1, 250);
  query->addWidget(FLvCommandParams, 1);
  FPcAdvanced->addTab(FTsQuery, QStringLiteral("Query"));

  // "Other": the exception object.
  auto* tsOther = new QWidget(FPcAdvanced);
  tsOther->setObjectName(QStringLiteral("tsOther"));
  auto* other = new QGridLayout(tsOther);
  other->addWidget(NewHeading(u"Exception Object Information", tsOther), 0, 0, 1, 2);
  FEdtClassName = NewField(tsOther, "edtClassName");
  FEdtQXCode = NewField(tsOther, "edtQXCode");
  FEdtQXObjName = NewField(tsOther, "edtQXObjName");
  other->addWidget(NewLabel(CQXGUIxErrorClassLabel, tsOther), 1, 0);
  other->addWidget(FEdtClassName, 1, 1);
  other->addWidget(NewLabel(CQXGUIxErrorQXCodeLabel, tsOther), 2, 0);
  other->addWidget(FEdtQXCode, 2, 1);
  other->addWidget(NewLabel(CQXGUIxErrorQXObjLabel, tsOther), 3, 0);
  other->addWidget(FEdtQXObjName, 3, 1);
  other->setRowStretch(4, 1);
  FPcAdvanced->addTab(tsOther, QStringLiteral("Other"));

  // The button strip: Copy at the left; Cancel becomes the details button, without a result.
  QPushButton* details = GetCancelButton();
  // Drops the connections of this click to the form, so that a click no longer closes the dialog.
  // It has to come before the new connection below, which it would remove as well. Escape still
  // cancels, through FormKeyDown.
  QObject::disconnect(details, &QPushButton::clicked, this, nullptr);
  details->setAutoDefault(false);
  FDetails = u"Details";
  FBtnCopy = new QPushButton(QStringLiteral("&Copy"), details->parentWidget());
  FBtnCopy->setObjectName(QStringLiteral("btnCopy"));
  FBtnCopy->setAutoDefault(false);
  // The base form's layout is not at hand, so the row is searched for: indexOf gives -1 for a
  // layout that does not hold the details button, and Copy goes in front of the row that does.
  for (auto* row : details->parentWidget()->findChildren<QHBoxLayout*>())
    if (row->indexOf(details) >= 0) row->insertWidget(0, FBtnCopy);

  QObject::connect(FBtnPrior, &QPushButton::clicked, this, QXGuarded([this] { BackClick(); }));
  QObject::connect(FBtnNext, &QPushButton::clicked, this, QXGuarded([this] { NextClick(); }));
  QObject::connect(details, &QPushButton::clicked, this, QXGuarded([this] { DetailsBtnClick(); }));
  QObject::connect(FBtnCopy, &QPushButton::clicked, this, QXGuarded([this] { btnCopyClick(); }));

  // Every key reaches the form first, whichever control has the focus.
  for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);

  // The size is set with the panel still showing, so it is the size of the opened form; the form
  // is then collapsed to its first appearance.
  SetClientSize(460, 470);
  FDetailsHeight = height();
  FPnlAdvanced->setVisible(false);
  UpdateLayout();
  GetOkButton()->setFocus();
}

// Shows a value that can be selected and copied but not edited, and that Tab passes over.
QLineEdit* TfrmQXGUIxFormsError::NewField(QWidget* AParent, const char* AName) {
  auto* edit = new QLineEdit(AParent);
  edit->setObjectName(QLatin1String(AName));
  edit->setReadOnly(true);
  edit->setFocusPolicy(Qt::ClickFocus);
  return edit;
}

// AException is borrowed and must live until the call returns. FOnShow runs before the form
// appears and FOnHide after it has closed; when ShowModal throws, FOnHide is not called.
void TfrmQXGUIxFormsError::Execute(EQXDBEngineException* AException) {
  // The sender is nil: the form is no library object.
  if (FOnShow) FOnShow(nullptr, AException);
  // Must be set before ShowModal, because showEvent fills the controls only when it finds an
  // exception here.
  FError = AException;
  // Remembered before the main form is raised, which may change the active window; it gets the
  // front place back after the dialog has closed.
  QWidget* previous = QApplication::activeWindow();
  if (QXApplication* app = QXApplication::Instance())
    if (QWidget* main = app->MainForm()) QXApplication::BringToFront(main);
  try {
    ShowModal();
  } catch (...) {
    // The form outlives this call, so the pointer is dropped on this way out too; otherwise a
    // later show would read an exception that may be gone.
    FError = nullptr;
    throw;
  }
  if (previous && previous != this) QXApplication::BringToFront(previous);
  FError = nullptr;
  if (FOnHide) FOnHide(nullptr, AException);
}

void TfrmQXGUIxFormsError::Fill(EQXDBEngineException* AException) {
  FMemMsg->setPlainText(QXToQString(QXFixCRLF(AException->GetMessage())));
  FEdtClassName->setText(QXToQString(AException->ClassName()));
  FEdtQXCode->setText(QXToQString(IntToStr(AException->GetQXCode())));
  FEdtQXObjName->setText(QXToQString(AException->GetQXObjName()));
  FError = AException;
  // The form is reused, so the position left by the previous exception has to be reset before
  // ShowError reads it.
  CurItem = 0;
  ShowError();
  ShowCommand(AException);
}

// Shows item CurItem, or empty fields when there is none. With 3 items, CurItem 0 enables only
// Next (0 < 2) and CurItem 2 only Prior. With none, both are off: 0 < -1 is false.
void TfrmQXGUIxFormsError::ShowError() {
  const int count = FError ? FError->GetErrorCount() : 0;
  FBtnPrior->setEnabled(CurItem > 0);
  FBtnNext->setEnabled(CurItem < count - 1);
  // The outer max matters for an empty list: min(0, -1) gives -1, and max lifts it back to 0.
  CurItem = std::max(0, std::min(CurItem, count - 1));
  if (count == 0) {
    FEdtErrorCode->clear();
    FEdtErrorKind->clear();
    FEdtMessage->clear();
    FEdtServerObject->clear();
    FEdtCommandTextOffset->clear();
    return;
  }
  const TQXGUIxErrorView item = TQXGUIxErrorView::Item(*FError, CurItem);
  FEdtErrorCode->setText(QXToQString(item.FCode));
  FEdtErrorKind->setText(QXToQString(item.FKind));
  FEdtMessage->setPlainText(QXToQString(item.FMessage));
  FEdtServerObject->setText(QXToQString(item.FObject));
  FEdtCommandTextOffset->setText(QXToQString(item.FOffset));
}

void TfrmQXGUIxFormsError::ShowCommand(EQXDBEngineException* AException) {
  FMmCommandText->SetLines(AException->GetSQL());
  // Deletes the rows of the exception shown before; the new items below attach themselves to the
  // tree, which owns them.
  FLvCommandParams->clear();
  for (const auto& [name, value] : TQXGUIxErrorView::Params(*AException))
    new QTreeWidgetItem(FLvCommandParams, {QXToQString(name), QXToQString(value)});
  // A command of blanks alone counts as none, but parameters are enough to show the page even
  // without a command text.
  const bool any = !Trim(AException->GetSQL()).empty() || FLvCommandParams->topLevelItemCount() > 0;
  // The page is hidden, not removed, so its index stays valid and a later exception can bring it
  // back.
  FPcAdvanced->setTabVisible(FPcAdvanced->indexOf(FTsQuery), any);
}

// Moves without checking and leaves the range to ShowError: from item 0 it goes to -1 and is set
// back to 0.
void TfrmQXGUIxFormsError::BackClick() {
  --CurItem;
  ShowError();
}

void TfrmQXGUIxFormsError::NextClick() {
  ++CurItem;
  ShowError();
}

void TfrmQXGUIxFormsError::DetailsBtnClick() {
  // isVisibleTo asks whether the panel would show together with the form, not whether it is on
  // screen at the moment.
  FPnlAdvanced->setVisible(!FPnlAdvanced->isVisibleTo(this));
  UpdateLayout();
}

// Call this only right after the panel was shown or hidden. A second call with the panel closed
// would take its height off again and remember the small height as the opened one.
void TfrmQXGUIxFormsError::UpdateLayout() {
  // The layouts take the panel's part in or out at once, so the form may shrink to it.
  GetClientArea()->layout()->activate();
  layout()->activate();
  // The constructor calls this before the form is shown, when isVisible would be false in either
  // state.
  const bool open = FPnlAdvanced->isVisibleTo(this);
  if (open) {
    resize(width(), FDetailsHeight);
  } else {
    // Keeps a height the user has chosen: a form stretched to 600 closes to 340 and opens again at
    // 600. A change made while it is closed is not remembered.
    FDetailsHeight = height();
    resize(width(), height() - FPnlAdvanced->height());
  }
  GetCancelButton()->setText(QXToQString(open ? u"<< " + FDetails : FDetails + u" >>"));
}

// Collects the text from the controls and not from the exception, so the copy holds the error item
// on display, not all of them, and needs no valid FError.
String TfrmQXGUIxFormsError::CopyText() const {
  const auto field = [](const QLineEdit* AEdit) { return QXFromQString(AEdit->text()); };
  TQXGUIxErrorView shown;
  shown.FMessage = QXFromQString(FEdtMessage->toPlainText());
  shown.FCode = field(FEdtErrorCode);
  shown.FKind = field(FEdtErrorKind);
  shown.FObject = field(FEdtServerObject);
  shown.FOffset = field(FEdtCommandTextOffset);
  for (int i = 0; i < FLvCommandParams->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* row = FLvCommandParams->topLevelItem(i);
    shown.FParams.emplace_back(QXFromQString(row->text(0)), QXFromQString(row->text(1)));
  }
  return TQXGUIxErrorView::CopyText(GetCaption(), shown, FMmCommandText->GetLines(), field(FEdtClassName),
                                    field(FEdtQXCode), field(FEdtQXObjName));
}

void TfrmQXGUIxFormsError::btnCopyClick() { QGuiApplication::clipboard()->setText(QXToQString(CopyText())); }

// Returns true when the key is used up. The modifiers must match exactly, so Ctrl+Shift+C passes
// through. Ctrl+C copies the whole report even when a field has selected text, since the event
// filter sees the key before the field does.
bool TfrmQXGUIxFormsError::FormKeyDown(QKeyEvent* AEvent) {
  const bool ctrl = AEvent->modifiers() == Qt::ControlModifier;
  if (AEvent->key() == Qt::Key_Escape && AEvent->modifiers() == Qt::NoModifier) {
    // The cancel button now toggles the details, so Escape has to set the result itself.
    SetModalResult(mrCancel);
    return true;
  }
  if (ctrl && (AEvent->key() == Qt::Key_C || AEvent->key() == Qt::Key_Insert)) {
    btnCopyClick();
    return true;
  }
  return false;
}

// Exceptions must not travel through Qt's event delivery, so they are handled here; the key then
// counts as used and goes no further.
bool TfrmQXGUIxFormsError::TakeKey(QKeyEvent* AEvent) {
  try {
    return FormKeyDown(AEvent);
  } catch (...) {
    QXApplication::HandleCurrentException();
    return true;
  }
}

// Serves keys that arrive at the form itself; those meant for a control pass through eventFilter
// first.
void TfrmQXGUIxFormsError::keyPressEvent(QKeyEvent* AEvent) {
  if (!TakeKey(AEvent)) TfrmQXGUIxFormsOptsBase::keyPressEvent(AEvent);
}

// The constructor installs this filter on the controls that exist by then, so a control added
// later needs its own installation. The type is tested first because only then is the cast to
// QKeyEvent valid.
bool TfrmQXGUIxFormsError::eventFilter(QObject* AWatched, QEvent* AEvent) {
  if (AEvent->type() == QEvent::KeyPress && TakeKey(static_cast<QKeyEvent*>(AEvent))) return true;
  return TfrmQXGUIxFormsOptsBase::eventFilter(AWatched, AEvent);
}

void TfrmQXGUIxFormsError::showEvent(QShowEvent* AEvent) {
  // A spontaneous event comes from the window system, as when a minimised window is restored;
  // filling again would throw the user back to the first item. Without an exception the controls
  // stay as they are.
  if (FError && !AEvent->spontaneous()) {
    try {
      Fill(FError);
    } catch (...) {
      // A failure while filling is reported, and the form is still shown with what it has so far.
      QXApplication::HandleCurrentException();
    }
  }
  TfrmQXGUIxFormsOptsBase::showEvent(AEvent);
}

// =============================================================================================
// TQXGUIxErrorDialogImpl

void TQXGUIxErrorDialogImpl::ApplicationStarts(bool AStarting) {
  // On the closing call the form is deleted, because a widget must not outlive the QApplication.
  // Deleting null does nothing, and the destroyed handler set in Form clears GForm.
  if (!AStarting) delete GForm;
}

// Covers a form that is still there when the implementation goes; after the closing call GForm is
// already null.
TQXGUIxErrorDialogImpl::~TQXGUIxErrorDialogImpl() {
  delete GForm;
  GForm = nullptr;
}

TQXGUIxErrorForm* TQXGUIxErrorDialogImpl::Form() {
  if (!GForm) {
    GForm = new TfrmQXGUIxFormsError();
    // Whoever deletes the form, the pointer is cleared with it, so the next call builds a new form
    // instead of returning a dead one.
    QObject::connect(GForm, &QObject::destroyed, [] { GForm = nullptr; });
  }
  return GForm;
}

// =============================================================================================

namespace {

// Held from Initialize to Finalize, which needs it to release the factory.
TQXFactory* GErrorDialogFactory = nullptr;

}  // namespace

// Registers the handler and the factory only; the form itself waits until Form is first called.
void QXGUIxFormsfErrorInitialize() {
  QXApplication::AddStartupHandler(&TQXGUIxErrorDialogImpl::ApplicationStarts);
  GErrorDialogFactory = new TQXSingletonFactory(TQXGUIxErrorDialogImpl::StaticClass(), IQXGUIxErrorDialog::IID,
                                                u"Forms", u"uQXGUIxFormsfError");
  GErrorDialogFactory->AddFriend(u"FMX=uQXGUIxFMXfError");
}

void QXGUIxFormsfErrorFinalize() {
  // Has to name the same function that was registered. From here on only the implementation's
  // destructor deletes a remaining form.
  QXApplication::RemoveStartupHandler(&TQXGUIxErrorDialogImpl::ApplicationStarts);
  QXReleaseFactory(GErrorDialogFactory);
}

}  // namespace Quonix
