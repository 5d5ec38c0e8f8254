// The application object of every program with windows, over Qt Widgets. No exception may unwind
// through Qt's frames: Qt does not clean up behind one (the event copies of an input event's
// dispatch, for one, are lost). So code that Qt calls catches its own: a slot or callback is
// connected through QXGuarded, and a model's data() or a paint routine calls
// HandleCurrentException from its catch block. notify() is the last line: it catches whatever
// still escapes a receiver and hands it to the same handling, so the program goes on.
//
// The libraries that need the application (the dialogs library installs its GUI hook) register
// start-up handlers; they run when a QXApplication is made and again when it goes.
#pragma once

#include <QApplication>
#include <QString>
#include <atomic>
#include <concepts>
#include <functional>
#include <utility>

#include "RtlExcept.h"
#include "RtlTypes.h"

class QWidget;

namespace Quonix {

// Text between the library's UTF-16 strings and Qt's, both UTF-16: no conversion of content.
QString QXToQString(const String& AText);
String QXFromQString(const QString& AText);

// The modal results of forms and message boxes, with the class library's numbers.
constexpr int mrNone = 0;
constexpr int mrOk = 1;
constexpr int mrCancel = 2;
constexpr int mrAbort = 3;
constexpr int mrRetry = 4;
constexpr int mrIgnore = 5;
constexpr int mrYes = 6;
constexpr int mrNo = 7;
constexpr int mrAll = 8;
constexpr int mrNoToAll = 9;
constexpr int mrYesToAll = 10;
constexpr int mrClose = 11;

// What the two application objects share (this one over Qt Widgets, QXGuiApplication over Qt
// Quick): the calls queued for the main thread run from the event loop while the application
// lives, the running flag, the exception event and the start-up handlers of the libraries that
// build on the application. Each application kind keeps its own handlers and flag.
class QXApplicationCore {
 public:
  // An application-wide exception event; while set it takes the place of the handler chain.
  using TExceptionEvent = std::function<void(const Exception& AException)>;
  // Runs with true once the application is made (after its own set-up) and with false when it is
  // about to go (before Qt's own tear-down).
  using TStartupHandler = void (*)(bool AStarting);
  struct THandlers;

  virtual ~QXApplicationCore() = default;

  // The application when it is one of the two kinds; nil otherwise.
  static QXApplicationCore* Current();

  TExceptionEvent GetOnException() const { return FOnException; }
  void SetOnException(TExceptionEvent AValue) { FOnException = std::move(AValue); }
  // OnException when set, else the platform's handler chain (HandleApplicationException). The
  // silent abort shows nothing.
  void HandleException(const Exception& AException);
  // Inside a catch block: the exception being handled, whatever was thrown, goes to the
  // application's handling (to the handler chain when no application of the two kinds exists).
  static void HandleCurrentException();

  // Asks the event loop to end: posts a quit request, which the application takes when its loop
  // gets to it.
  void Terminate();
  // True once the application has taken a quit request, or Qt is closing down.
  bool Terminated() const;

 protected:
  QXApplicationCore(QCoreApplication* AApp, std::atomic<bool>& ARunning, THandlers& AHandlers)
      : FApp(AApp), FRunning(ARunning), FHandlers(AHandlers) {}
  // The end of the derived constructor and the start of its destructor.
  void Started();
  void Finishing();
  // A quit request that reaches the application ends its running state.
  void NoteEvent(QEvent* AEvent);
  // The handlers of one application kind; AExists: an application of the kind exists.
  static THandlers& NewHandlers();
  static void AddHandler(THandlers& AHandlers, TStartupHandler AHandler, bool AExists);
  static void RemoveHandler(THandlers& AHandlers, TStartupHandler AHandler, bool AExists);

 private:
  QCoreApplication* FApp;
  std::atomic<bool>& FRunning;
  THandlers& FHandlers;
  TExceptionEvent FOnException;
  std::function<void()> FPreviousWake;
  bool FPreviousPump = false;
};

class QXApplication : public QApplication, public QXApplicationCore {
 public:
  // Qt keeps the two references: they must outlive the application.
  QXApplication(int& AArgc, char** AArgv);
  ~QXApplication() override;

  // The application, or nil when none exists or it is not a QXApplication.
  static QXApplication* Instance();
  // True from the end of the constructor until the application takes a quit request (the one
  // Terminate posts, or another) or goes. Safe from any thread (the timer thread asks it).
  static bool IsRunning();

  // Every event passes here; whatever a receiver throws ends in HandleException and the event
  // counts as not handled.
  bool notify(QObject* AReceiver, QEvent* AEvent) override;

  // The event loop; returns the exit code.
  int Run();
  // Runs the pending events once.
  static void ProcessMessages();

  QWidget* MainForm() const { return FMainForm; }
  void SetMainForm(QWidget* AForm) { FMainForm = AForm; }
  // Raises the window and gives it the focus.
  static void BringToFront(QWidget* AForm);

  // The handlers of the libraries that build on the application. A handler added while an
  // application exists runs at once; one removed while it exists runs with false first.
  static void AddStartupHandler(TStartupHandler AHandler);
  static void RemoveStartupHandler(TStartupHandler AHandler);

 protected:
  bool event(QEvent* AEvent) override;

 private:
  static THandlers& Handlers();
  QWidget* FMainForm = nullptr;
};

// AFunction as a slot or callback for Qt: what it throws goes to the application's exception
// handling at once (QXApplication::HandleCurrentException), never into Qt. The slot takes as many of
// the signal's arguments as AFunction does.
template <class F>
auto QXGuarded(F AFunction) {
  return [function = std::move(AFunction)](auto&&... AArgs) mutable -> void
           requires std::invocable<F&, decltype(AArgs)...>
  {
    try {
      function(std::forward<decltype(AArgs)>(AArgs)...);
    } catch (...) {
      QXApplication::HandleCurrentException();
    }
  };
}

}  // namespace Quonix
