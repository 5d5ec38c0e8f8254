/*
 * Ties the GUI hook to Qt: pumps pending events, tells whether the GUI runs, and hands messages
 * and folder choices to the prompts object. Once the startup handler is registered, the
 * application's start puts GHook in place and its end brings back the hook before it. Each pump
 * runs behind its own TInputGate, which puts input to the caller's filter and turns a quit into
 * the pump's result.
 */
#include "uQXGUIxQtHook.h"

#include <QEvent>
#include <QObject>

#include "QXApplication.h"
#include "QXPrompts.h"

namespace Quonix {

namespace {

bool IsInputEvent(QEvent::Type AType) {
  switch (AType) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove:
      return true;
    default:
      return false;
  }
}

// Installed on the application for one ProcessMessages.
class TInputGate : public QObject {
 public:
  explicit TInputGate(const TQXGUIEventFilter& AAccept) : FAccept(AAccept) {}
  bool FQuitTaken = false;

 protected:
  bool eventFilter(QObject* AReceiver, QEvent* AEvent) override {
    // True keeps an event from its receiver, so the quit is only noted here and the caller of
    // ProcessMessages has to act on it.
    if (AEvent->type() == QEvent::Quit && AReceiver == QCoreApplication::instance()) {
      FQuitTaken = true;
      return true;
    }
    if (!FAccept || !IsInputEvent(AEvent->type())) return false;
    // The filter is the caller's code, called from inside Qt: a failure drops the event.
    try {
      // The senses are opposite: the caller's true accepts the event, Qt's true drops it.
      return !FAccept(TQXGUIEvent{AReceiver, AEvent});
    } catch (...) {
      QXApplication::HandleCurrentException();
      return true;
    }
  }

 private:
  // A reference, so the gate must not outlive the caller's filter.
  const TQXGUIEventFilter& FAccept;
};

TQXGUIxQtHook GHook;
TQXGUIHook* GPreviousHook = nullptr;

void ApplicationStarts(bool AStarting) {
  // At the end, a hook that has replaced GHook since stays in place.
  if (AStarting)
    GPreviousHook = QXSetGUIHook(&GHook);
  else if (QXGetGUIHook() == &GHook)
    QXSetGUIHook(GPreviousHook);
}

}  // namespace

bool TQXGUIxQtHook::IsGUIRunning() const { return QXApplication::IsRunning() && !QCoreApplication::closingDown(); }

bool TQXGUIxQtHook::ProcessMessages(const TQXGUIEventFilter& AAcceptInput) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return false;
  TInputGate gate(AAcceptInput);
  app->installEventFilter(&gate);
  // Without WaitForMoreEvents this returns once nothing is pending.
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  app->removeEventFilter(&gate);
  return gate.FQuitTaken;
}

void TQXGUIxQtHook::Terminate() {
  if (QXApplication* app = QXApplication::Instance()) app->Terminate();
}

int TQXGUIxQtHook::ShowMessage(const String& ACaption, const String& AText, bool AWarning) {
  return QXPrompts()->MessageDlg(ACaption, AText, AWarning ? TMsgDlgType::mtWarning : TMsgDlgType::mtInformation,
                                 {TMsgDlgBtn::mbOK});
}

String TQXGUIxQtHook::BrowseForFolder(const String& ATitle) { return QXPrompts()->BrowseForFolder(ATitle); }

void QXGUIxQtHookInitialize() { QXApplication::AddStartupHandler(&ApplicationStarts); }

void QXGUIxQtHookFinalize() { QXApplication::RemoveStartupHandler(&ApplicationStarts); }

}  // namespace Quonix
