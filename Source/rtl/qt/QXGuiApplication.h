// The application object of a program whose windows are Qt Quick's, over QGuiApplication: the
// counterpart of QXApplication, with the same exception routing (notify() catches whatever a
// receiver throws, slots and callbacks go through QXGuarded) and start-up handlers of its own, so
// the libraries built on a Quick program (the Quick dialogs install their GUI hook) never start
// in a widget program and the reverse.
#pragma once

#include <QGuiApplication>
#include <QPointer>
#include <QWindow>

#include "QXApplication.h"

namespace Quonix {

class QXGuiApplication : public QGuiApplication, public QXApplicationCore {
 public:
  // Qt keeps the two references: they must outlive the application.
  QXGuiApplication(int& AArgc, char** AArgv);
  ~QXGuiApplication() override;

  // The application, or nil when none exists or it is not a QXGuiApplication.
  static QXGuiApplication* Instance();
  // True from the end of the constructor until the application takes a quit request or goes.
  // Safe from any thread.
  static bool IsRunning();

  bool notify(QObject* AReceiver, QEvent* AEvent) override;

  // The event loop; returns the exit code.
  int Run() { return exec(); }

  // The program's main window, when it set one.
  QWindow* MainForm() const { return FMainForm; }
  void SetMainForm(QWindow* AForm) { FMainForm = AForm; }

  // A handler added while a QXGuiApplication exists runs at once; one removed while it exists
  // runs with false first.
  static void AddStartupHandler(TStartupHandler AHandler);
  static void RemoveStartupHandler(TStartupHandler AHandler);

 protected:
  bool event(QEvent* AEvent) override;

 private:
  static THandlers& Handlers();
  QPointer<QWindow> FMainForm;
};

}  // namespace Quonix
