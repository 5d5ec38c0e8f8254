/*
 * Brings up the working dialog after a delay, takes it away after another, and passes Cancel to
 * the running operation. Show and Hide only record the request in FRequestShow and start one
 * shared timer; tmrDelayTimer then compares the request with what is on screen and does the
 * change. The implementation class keeps a single form in GForm, made on first use and cleared
 * when the form is destroyed.
 */
#include "uQXGUIxFormsfAsync.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include "uQXGUIxFormsControls.h"
#include "uQXStanResStrs.h"

namespace Quonix {

// =============================================================================================
// TfrmQXGUIxFormsAsyncExecute

TfrmQXGUIxFormsAsyncExecute::TfrmQXGUIxFormsAsyncExecute() : TfrmQXGUIxFormsOptsBase(u"frmQXGUIxFormsAsyncExecute") {
  SetCaption(S_QX_AsyncDialogDefCaption);
  GetPrompt()->setText(QXToQString(S_QX_AsyncDialogDefPrompt));
  // Hides the whole panel that holds the inherited OK button; the dialog has its own Cancel button
  // in the client area.
  GetOkButton()->parentWidget()->setVisible(false);

  auto* row = new QHBoxLayout(GetClientArea());
  row->setContentsMargins(8, 4, 8, 4);
  row->addStretch();
  FBtnCancel2 = new QToolButton(GetClientArea());
  FBtnCancel2->setObjectName(QStringLiteral("btnCancel2"));
  FBtnCancel2->setText(QLatin1Char('&') + QCoreApplication::translate("QPlatformTheme", "Cancel"));
  FBtnCancel2->setToolButtonStyle(Qt::ToolButtonTextOnly);
  FBtnCancel2->setMinimumWidth(75);
  row->addWidget(FBtnCancel2);
  QObject::connect(FBtnCancel2, &QToolButton::clicked, this, QXGuarded([this] { btnCancelClick(); }));

  FTmrDelay = new QTimer(this);
  FTmrDelay->setObjectName(QStringLiteral("tmrDelay"));
  QObject::connect(FTmrDelay, &QTimer::timeout, this, QXGuarded([this] { tmrDelayTimer(); }));
  SetClientSize(241, 69);
}

TfrmQXGUIxFormsAsyncExecute::~TfrmQXGUIxFormsAsyncExecute() {
  FDestroying = true;
  FTmrDelay->stop();
  // A form destroyed while it shows must still end its modal state, or the other windows would
  // stay disabled.
  if (FModalData) QXGUIxEndModal(FModalData);
}

void TfrmQXGUIxFormsAsyncExecute::Show(IQXStanAsyncExecutor* AExecutor) {
  FExecutor = AExecutor;
  // A repeated Show only swaps the executor; the timer is not restarted, so the show delay counts
  // from the first request.
  if (FRequestShow) return;
  FRequestShow = true;
  IPtr<IQXStanAsyncOperation> operation = AExecutor ? AExecutor->GetOperation() : nullptr;
  FBtnCancel2->setVisible(operation && operation->AbortSupported());
  FTmrDelay->setInterval(FShowDelay);
  FTmrDelay->start();
}

void TfrmQXGUIxFormsAsyncExecute::Hide() {
  if (!FRequestShow) return;
  FRequestShow = false;
  FExecutor = nullptr;
  // Starting a running timer restarts it with the new interval. A Show that comes before the hide
  // delay is over sets the request back to true, which matches the visible form, so the form stays
  // up without flicker.
  FTmrDelay->setInterval(FHideDelay);
  FTmrDelay->start();
}

String TfrmQXGUIxFormsAsyncExecute::GetAsyncPrompt() const { return QXFromQString(GetPrompt()->text()); }

void TfrmQXGUIxFormsAsyncExecute::SetAsyncPrompt(const String& AValue) { GetPrompt()->setText(QXToQString(AValue)); }

bool TfrmQXGUIxFormsAsyncExecute::IsFormActive() const { return QApplication::activeWindow() == this; }

bool TfrmQXGUIxFormsAsyncExecute::IsFormMouseMessage(const TQXGUIEvent& AMsg) const {
  auto* receiver = static_cast<QObject*>(AMsg.FReceiver);
  if (!receiver || !isVisible()) return false;
  // A window's event comes first to its window, then to the control under the mouse.
  if (auto* window = qobject_cast<QWindow*>(receiver)) return window == windowHandle();
  auto* widget = qobject_cast<QWidget*>(receiver);
  return widget && widget->window() == this;
}

void TfrmQXGUIxFormsAsyncExecute::tmrDelayTimer() {
  // Nothing to do when the request already matches the screen: an operation that ended before the
  // show delay ran out has FRequestShow false and an invisible form, so the dialog does not flash
  // up.
  if (FRequestShow == isVisible() || FDestroying) return;
  QXGUIxCancel();
  if (FRequestShow) {
    FModalData = QXGUIxBeginModal(this, false);
    show();
  } else {
    // The modal state ends before the form hides, so the other windows are enabled again by the
    // time it goes.
    if (FModalData) QXGUIxEndModal(FModalData);
    QDialog::hide();
  }
  FTmrDelay->stop();
}

void TfrmQXGUIxFormsAsyncExecute::btnCancelClick() {
  if (!FExecutor) return;
  IPtr<IQXStanAsyncOperation> operation = FExecutor->GetOperation();
  if (operation && operation->AbortSupported()) FExecutor->AbortJob();
}

// Does not call the inherited reject, which would hide the dialog while the operation is still
// running; the form goes when Hide is called.
void TfrmQXGUIxFormsAsyncExecute::reject() { QXGuarded([this] { btnCancelClick(); })(); }

void TfrmQXGUIxFormsAsyncExecute::showEvent(QShowEvent* AEvent) {
  TfrmQXGUIxFormsOptsBase::showEvent(AEvent);
  if (FOnShow) QXGuarded(FOnShow)(nullptr);
}

void TfrmQXGUIxFormsAsyncExecute::hideEvent(QHideEvent* AEvent) {
  TfrmQXGUIxFormsOptsBase::hideEvent(AEvent);
  if (FOnHide) QXGuarded(FOnHide)(nullptr);
}

// =============================================================================================
// TQXGUIxFormsAsyncExecuteImpl

void TQXGUIxFormsAsyncExecuteImpl::ApplicationStarts(bool AStarting) {
  // The destroyed handler connected in Form sets GForm to nil, so a later call of Form makes a new
  // one instead of using a dead pointer.
  if (!AStarting) delete GForm;
}

TQXGUIxFormsAsyncExecuteImpl::~TQXGUIxFormsAsyncExecuteImpl() {
  delete GForm;
  GForm = nullptr;
}

TQXGUIxAsyncForm* TQXGUIxFormsAsyncExecuteImpl::Form() {
  if (!GForm) {
    GForm = new TfrmQXGUIxFormsAsyncExecute();
    QObject::connect(GForm, &QObject::destroyed, [] { GForm = nullptr; });
  }
  return GForm;
}

// =============================================================================================

namespace {

TQXFactory* GAsyncDialogFactory = nullptr;

}  // namespace

void QXGUIxFormsfAsyncInitialize() {
  QXApplication::AddStartupHandler(&TQXGUIxFormsAsyncExecuteImpl::ApplicationStarts);
  GAsyncDialogFactory = new TQXSingletonFactory(TQXGUIxFormsAsyncExecuteImpl::StaticClass(),
                                                IQXGUIxAsyncExecuteDialog::IID, u"Forms", u"uQXGUIxFormsfAsync");
  GAsyncDialogFactory->AddFriend(u"FMX=uQXGUIxFMXfAsync");
}

void QXGUIxFormsfAsyncFinalize() {
  QXApplication::RemoveStartupHandler(&TQXGUIxFormsAsyncExecuteImpl::ApplicationStarts);
  QXReleaseFactory(GAsyncDialogFactory);
}

}  // namespace Quonix
