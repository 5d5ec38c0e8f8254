/*
 * Shows a small window with a cancel button while an asynchronous operation runs. Show and Hide of
 * the form only record the wish and restart one shared timer; its tick compares the wish with what
 * is visible and makes the change. The implementation class keeps a single form in GForm, made on
 * first use, and swaps the wait cursor for the dialog and back.
 */
#include "uQXGUIxFMXfAsync.h"

#include <QQuickItem>
#include <QTimer>

#include "QXGuiApplication.h"
#include "QXPlatformServices.h"
#include "uQXStanResStrs.h"

namespace Quonix {

namespace {

// Applies one operation to the wait cursor of the "FMX" family, and does nothing when none is
// obtained.
void WaitCursor(void (IQXGUIxWaitCursor::*AOperation)()) {
  IPtr<IQXGUIxWaitCursor> cursor;
  QXCreateInterface(cursor, false, u"FMX");
  if (cursor) (cursor.Get()->*AOperation)();
}

}  // namespace

// =============================================================================================
// TfrmQXGUIxFMXAsyncExecute

TfrmQXGUIxFMXAsyncExecute::TfrmQXGUIxFMXAsyncExecute()
    : TfrmQXGUIxFMXOptsBase(u"frmQXGUIxFMXAsyncExecute", QStringLiteral("FMXAsync.qml")) {
  setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  setColor(Qt::transparent);
  SetAsyncPrompt(S_QX_AsyncDialogDefPrompt);
  SetAsyncCaption(S_QX_AsyncDialogDefCaption);
  SetCaption(S_QX_AsyncDialogDefCaption);
  Set("pnlTop", "visible", false);
  Set("pnlButtons", "visible", false);
  FCentered = true;
  QXQuickConnect(Control("btnCancel2"), SIGNAL(clicked()), [this] { btnCancel2Click(); });
  // FOnShow is looked up when the window shows, so a handler assigned after construction is still
  // called; the same holds for FOnHide.
  OnShow = [this] {
    if (FOnShow) FOnShow(nullptr);
  };
  OnHide = [this] {
    if (FOnHide) FOnHide(nullptr);
  };
  FTmrDelay = new QTimer(this);
  FTmrDelay->setObjectName(QStringLiteral("tmrDelay"));
  QObject::connect(FTmrDelay, &QTimer::timeout, this, QXGuarded([this] { tmrDelayTimer(); }));
}

// The flag keeps a late tick from showing or hiding a window that is going away. A modal state
// still held is ended here, as no tick will do it any more.
TfrmQXGUIxFMXAsyncExecute::~TfrmQXGUIxFMXAsyncExecute() {
  FDestroying = true;
  FTmrDelay->stop();
  if (FModalData) QXGUIxFMXEndModal(FModalData);
}

// A second Show before a Hide only changes the executor that the cancel button acts on; the delay
// already running goes on.
void TfrmQXGUIxFMXAsyncExecute::Show(IQXStanAsyncExecutor* AExecutor) {
  FExecutor = AExecutor;
  if (FRequestShow) return;
  FRequestShow = true;
  IPtr<IQXStanAsyncOperation> operation = AExecutor ? AExecutor->GetOperation() : nullptr;
  Set("btnCancel2", "visible", operation && operation->AbortSupported());
  FTmrDelay->setInterval(FShowDelay);
  FTmrDelay->start();
}

// The executor is dropped at once, so a click during the hide delay does nothing. Restarting the
// timer also discards a pending show: with an FShowDelay of 500, a job hidden after 200 ms never
// brings the window up.
void TfrmQXGUIxFMXAsyncExecute::Hide() {
  if (!FRequestShow) return;
  FRequestShow = false;
  FExecutor = nullptr;
  FTmrDelay->setInterval(FHideDelay);
  FTmrDelay->start();
}

// Tests where the mouse is now, not a position from AMsg. Only a visible child of the root item
// counts, so the bare transparent area gives false.
bool TfrmQXGUIxFMXAsyncExecute::IsFormMouseMessage(const TQXGUIEvent& AMsg) const {
  (void)AMsg;
  IQXMouseService* mouse = QXPlatformServices()->Mouse();
  if (!mouse || !isVisible() || !rootObject()) return false;
  const QPointF local = mapFromGlobal(mouse->GetMousePos().toPoint());
  return rootObject()->childAt(local.x(), local.y()) != nullptr;
}

void TfrmQXGUIxFMXAsyncExecute::tmrDelayTimer() {
  // Nothing to change when the wish already matches the window, as after a Show and Hide within
  // the delay.
  if (FRequestShow == isVisible() || FDestroying) return;
  QXGUIxFMXCancel();
  if (FRequestShow) {
    FModalData = QXGUIxFMXBeginModal(this, false);
    show();
    requestActivate();
  } else {
    if (FModalData) QXGUIxFMXEndModal(FModalData);
    hide();
  }
  FTmrDelay->stop();
}

// FExecutor is null once Hide was called, and support for aborting is asked again at the click.
void TfrmQXGUIxFMXAsyncExecute::btnCancel2Click() {
  if (!FExecutor) return;
  IPtr<IQXStanAsyncOperation> operation = FExecutor->GetOperation();
  if (operation && operation->AbortSupported()) FExecutor->AbortJob();
}

// =============================================================================================
// TQXGUIxFMXAsyncExecuteImpl

TQXGUIxFMXAsyncExecuteImpl::~TQXGUIxFMXAsyncExecuteImpl() {
  delete GForm;
  GForm = nullptr;
}

TQXGUIxAsyncForm* TQXGUIxFMXAsyncExecuteImpl::Form() {
  if (!GForm) {
    GForm = new TfrmQXGUIxFMXAsyncExecute();
    // Clears GForm whoever deletes the form, so the next call makes a new one instead of using a
    // dangling pointer.
    QObject::connect(GForm, &QObject::destroyed, [] { GForm = nullptr; });
  }
  return GForm;
}

// Takes one wait off the cursor while the dialog stands in for it; Hide puts it back, so the two
// calls belong in pairs.
void TQXGUIxFMXAsyncExecuteImpl::Show(IQXStanAsyncExecutor* AExecutor) {
  if (QXGUIxSilent()) return;
  WaitCursor(&IQXGUIxWaitCursor::PopWait);
  TQXGUIxAsyncExecuteImplBase::Show(AExecutor);
}

void TQXGUIxFMXAsyncExecuteImpl::Hide() {
  if (QXGUIxSilent()) return;
  WaitCursor(&IQXGUIxWaitCursor::PushWait);
  TQXGUIxAsyncExecuteImplBase::Hide();
}

namespace {

TQXFactory* GAsyncDialogFactory = nullptr;

// When the application goes, the form goes with it.
void ApplicationStarts(bool AStarting) {
  if (!AStarting) delete TQXGUIxFMXAsyncExecuteImpl::GetForm();
}

}  // namespace

void QXGUIxFMXfAsyncInitialize() {
  QXGuiApplication::AddStartupHandler(&ApplicationStarts);
  GAsyncDialogFactory = new TQXSingletonFactory(TQXGUIxFMXAsyncExecuteImpl::StaticClass(),
                                                IQXGUIxAsyncExecuteDialog::IID, u"FMX", u"uQXGUIxFMXfAsync");
}

void QXGUIxFMXfAsyncFinalize() {
  // The handler list holds a pointer into this library, which must not remain there after the
  // unload.
  QXGuiApplication::RemoveStartupHandler(&ApplicationStarts);
  QXReleaseFactory(GAsyncDialogFactory);
}

}  // namespace Quonix
