/*
 * Joins Qt's GUI application with the shared application core, handing the core this class's own
 * running flag and handler list. Events pass through notify(), which stops exceptions before they
 * reach Qt's event loop, and then event(), which lets the core note them first.
 */
#include "QXGuiApplication.h"

namespace Quonix {

namespace {

// Set while a QXGuiApplication runs and has not been asked to end.
std::atomic<bool> GRunning{false};

}  // namespace

QXApplicationCore::THandlers& QXGuiApplication::Handlers() {
  static THandlers& handlers = NewHandlers();
  return handlers;
}

QXGuiApplication::QXGuiApplication(int& AArgc, char** AArgv)
    : QGuiApplication(AArgc, AArgv), QXApplicationCore(this, GRunning, Handlers()) {
  Started();
}

// Runs in the destructor's body, while the QGuiApplication base still exists.
QXGuiApplication::~QXGuiApplication() { Finishing(); }

QXGuiApplication* QXGuiApplication::Instance() {
  return dynamic_cast<QXGuiApplication*>(QCoreApplication::instance());
}

bool QXGuiApplication::IsRunning() { return GRunning.load(); }

bool QXGuiApplication::notify(QObject* AReceiver, QEvent* AEvent) {
  try {
    return QGuiApplication::notify(AReceiver, AEvent);
  } catch (...) {
    HandleCurrentException();
    // The event counts as not handled when its receiver threw.
    return false;
  }
}

bool QXGuiApplication::event(QEvent* AEvent) {
  NoteEvent(AEvent);
  return QGuiApplication::event(AEvent);
}

void QXGuiApplication::AddStartupHandler(TStartupHandler AHandler) { AddHandler(Handlers(), AHandler, Instance()); }

void QXGuiApplication::RemoveStartupHandler(TStartupHandler AHandler) {
  RemoveHandler(Handlers(), AHandler, Instance());
}

}  // namespace Quonix
