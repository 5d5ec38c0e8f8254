#include "QXApplication.h"

#include <QWidget>
#include <algorithm>
#include <mutex>
#include <vector>

#include "RtlThread.h"

namespace Quonix {

QString QXToQString(const String& AText) {
  return QString::fromUtf16(AText.data(), static_cast<qsizetype>(AText.size()));
}

String QXFromQString(const QString& AText) {
  return String(reinterpret_cast<const char16_t*>(AText.utf16()), static_cast<size_t>(AText.size()));
}

// The start-up handlers of one application kind. They live until the process ends, never
// destroyed: a library loaded at run time (a design-time package and the dialogs library it
// brings into its host) removes its handlers from its finalization, which runs at exit after the
// destructors of statics made meanwhile.
struct QXApplicationCore::THandlers {
  std::mutex FLock;
  std::vector<TStartupHandler> FList;

  std::vector<TStartupHandler> Copy() {
    std::lock_guard<std::mutex> guard(FLock);
    return FList;
  }
};

namespace {

// Set while a QXApplication runs and has not been asked to end.
std::atomic<bool> GRunning{false};

}  // namespace

QXApplicationCore* QXApplicationCore::Current() { return dynamic_cast<QXApplicationCore*>(QCoreApplication::instance()); }

void QXApplicationCore::Started() {
  // Calls queued for the main thread run from the event loop: the queueing thread posts a
  // CheckSynchronize to the application.
  FPreviousPump = GetMainThreadPump();
  FPreviousWake = SetWakeMainThread([app = FApp] {
    QMetaObject::invokeMethod(app, QXGuarded([] { CheckSynchronize(); }), Qt::QueuedConnection);
  });
  SetMainThreadPump(true);
  FRunning = true;
  for (TStartupHandler handler : FHandlers.Copy()) handler(true);
}

void QXApplicationCore::Finishing() {
  FRunning = false;
  auto handlers = FHandlers.Copy();
  for (auto it = handlers.rbegin(); it != handlers.rend(); ++it) (*it)(false);
  SetWakeMainThread(std::move(FPreviousWake));
  SetMainThreadPump(FPreviousPump);
  // What was queued for the main thread and not yet pumped still runs, here.
  while (CheckSynchronize()) {
  }
}

void QXApplicationCore::NoteEvent(QEvent* AEvent) {
  if (AEvent->type() == QEvent::Quit) FRunning = false;
}

QXApplicationCore::THandlers& QXApplicationCore::NewHandlers() { return *new THandlers; }

void QXApplicationCore::AddHandler(THandlers& AHandlers, TStartupHandler AHandler, bool AExists) {
  {
    std::lock_guard<std::mutex> guard(AHandlers.FLock);
    auto& handlers = AHandlers.FList;
    if (std::find(handlers.begin(), handlers.end(), AHandler) != handlers.end()) return;
    handlers.push_back(AHandler);
  }
  if (AExists) AHandler(true);
}

void QXApplicationCore::RemoveHandler(THandlers& AHandlers, TStartupHandler AHandler, bool AExists) {
  {
    std::lock_guard<std::mutex> guard(AHandlers.FLock);
    auto& handlers = AHandlers.FList;
    auto it = std::find(handlers.begin(), handlers.end(), AHandler);
    if (it == handlers.end()) return;
    handlers.erase(it);
  }
  if (AExists) AHandler(false);
}

void QXApplicationCore::HandleException(const Exception& AException) {
  if (dynamic_cast<const EAbort*>(&AException)) return;
  if (FOnException)
    FOnException(AException);
  else
    HandleApplicationException(AException);
}

void QXApplicationCore::HandleCurrentException() {
  std::unique_ptr<Exception> e = CaptureCurrentException();
  // A handler that fails in turn must not unwind into Qt either.
  try {
    if (QXApplicationCore* app = Current())
      app->HandleException(*e);
    else if (!dynamic_cast<EAbort*>(e.get()))
      HandleApplicationException(*e);
  } catch (...) {
  }
}

void QXApplicationCore::Terminate() { QCoreApplication::postEvent(FApp, new QEvent(QEvent::Quit)); }

bool QXApplicationCore::Terminated() const { return !FRunning.load() || QCoreApplication::closingDown(); }

// =============================================================================================
// QXApplication

QXApplicationCore::THandlers& QXApplication::Handlers() {
  static THandlers& handlers = NewHandlers();
  return handlers;
}

QXApplication::QXApplication(int& AArgc, char** AArgv)
    : QApplication(AArgc, AArgv), QXApplicationCore(this, GRunning, Handlers()) {
  Started();
}

QXApplication::~QXApplication() { Finishing(); }

QXApplication* QXApplication::Instance() { return dynamic_cast<QXApplication*>(QCoreApplication::instance()); }

bool QXApplication::IsRunning() { return GRunning.load(); }

bool QXApplication::notify(QObject* AReceiver, QEvent* AEvent) {
  try {
    return QApplication::notify(AReceiver, AEvent);
  } catch (...) {
    HandleCurrentException();
    return false;
  }
}

int QXApplication::Run() { return exec(); }

void QXApplication::ProcessMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

bool QXApplication::event(QEvent* AEvent) {
  NoteEvent(AEvent);
  return QApplication::event(AEvent);
}

void QXApplication::BringToFront(QWidget* AForm) {
  if (!AForm) return;
  AForm->raise();
  AForm->activateWindow();
}

void QXApplication::AddStartupHandler(TStartupHandler AHandler) { AddHandler(Handlers(), AHandler, Instance()); }

void QXApplication::RemoveStartupHandler(TStartupHandler AHandler) { RemoveHandler(Handlers(), AHandler, Instance()); }

}  // namespace Quonix
