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

namespace {

// Set while an application runs and has not been asked to end.
std::atomic<bool> GRunning{false};

// Both live until the process ends, never destroyed: a library loaded at run time (a design-time
// package and the dialogs library it brings into its host) removes its handlers from its
// finalization, which runs at exit after the destructors of statics made meanwhile.
std::mutex& HandlersLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}

std::vector<QXApplication::TStartupHandler>& Handlers() {
  static auto* handlers = new std::vector<QXApplication::TStartupHandler>;
  return *handlers;
}

std::vector<QXApplication::TStartupHandler> HandlersCopy() {
  std::lock_guard<std::mutex> guard(HandlersLock());
  return Handlers();
}

}  // namespace

QXApplication::QXApplication(int& AArgc, char** AArgv) : QApplication(AArgc, AArgv) {
  // Calls queued for the main thread run from the event loop: the queueing thread posts a
  // CheckSynchronize to the application.
  FPreviousPump = GetMainThreadPump();
  FPreviousWake = SetWakeMainThread([this] {
    QMetaObject::invokeMethod(this, QXGuarded([] { CheckSynchronize(); }), Qt::QueuedConnection);
  });
  SetMainThreadPump(true);
  GRunning = true;
  for (TStartupHandler handler : HandlersCopy()) handler(true);
}

QXApplication::~QXApplication() {
  GRunning = false;
  auto handlers = HandlersCopy();
  for (auto it = handlers.rbegin(); it != handlers.rend(); ++it) (*it)(false);
  SetWakeMainThread(std::move(FPreviousWake));
  SetMainThreadPump(FPreviousPump);
  // What was queued for the main thread and not yet pumped still runs, here.
  while (CheckSynchronize()) {
  }
}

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

void QXApplication::HandleException(const Exception& AException) {
  if (dynamic_cast<const EAbort*>(&AException)) return;
  if (FOnException)
    FOnException(AException);
  else
    HandleApplicationException(AException);
}

void QXApplication::HandleCurrentException() {
  std::unique_ptr<Exception> e = CaptureCurrentException();
  // A handler that fails in turn must not unwind into Qt either.
  try {
    if (QXApplication* app = Instance())
      app->HandleException(*e);
    else if (!dynamic_cast<EAbort*>(e.get()))
      HandleApplicationException(*e);
  } catch (...) {
  }
}

int QXApplication::Run() { return exec(); }

void QXApplication::ProcessMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void QXApplication::Terminate() { QCoreApplication::postEvent(this, new QEvent(QEvent::Quit)); }

bool QXApplication::event(QEvent* AEvent) {
  if (AEvent->type() == QEvent::Quit) GRunning = false;
  return QApplication::event(AEvent);
}

bool QXApplication::Terminated() const { return !GRunning.load() || QCoreApplication::closingDown(); }

void QXApplication::BringToFront(QWidget* AForm) {
  if (!AForm) return;
  AForm->raise();
  AForm->activateWindow();
}

void QXApplication::AddStartupHandler(TStartupHandler AHandler) {
  {
    std::lock_guard<std::mutex> guard(HandlersLock());
    auto& handlers = Handlers();
    if (std::find(handlers.begin(), handlers.end(), AHandler) != handlers.end()) return;
    handlers.push_back(AHandler);
  }
  if (Instance()) AHandler(true);
}

void QXApplication::RemoveStartupHandler(TStartupHandler AHandler) {
  {
    std::lock_guard<std::mutex> guard(HandlersLock());
    auto& handlers = Handlers();
    auto it = std::find(handlers.begin(), handlers.end(), AHandler);
    if (it == handlers.end()) return;
    handlers.erase(it);
  }
  if (Instance()) AHandler(false);
}

}  // namespace Quonix
