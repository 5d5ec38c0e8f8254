// The one GUI hook of the library. Nothing below the dialogs library knows a GUI toolkit: code that
// must know whether a GUI runs, pump its events, hand a quit back to it, show a message or open a
// document asks the installed hook. A console program installs a console hook, the dialogs library
// a hook over its toolkit; without any, the process has no GUI. A library call never ends the
// process: a quit request is handed back to the application through the hook.
#pragma once

#include <functional>

#include "RtlTypes.h"

namespace Quonix {

// One event of the GUI toolkit, opaque below the dialogs library: the object that receives it and
// the toolkit's event. Window messages in the library's signatures are of this type.
struct TQXGUIEvent {
  void* FReceiver = nullptr;
  void* FEvent = nullptr;
};

// Decides whether an input event is let through while events are pumped.
using TQXGUIEventFilter = std::function<bool(const TQXGUIEvent& AEvent)>;

class TQXGUIHook {
 public:
  virtual ~TQXGUIHook() = default;

  // The dialog provider this hook serves: "Console" for a program without windows, "Forms" or
  // "FMX" for the two dialog families.
  virtual String GetProvider() const;
  // True while a GUI application exists and is not terminating.
  virtual bool IsGUIRunning() const;
  // True in the thread that runs the GUI (the process's main thread by default).
  virtual bool IsMainThread() const;
  // Runs the pending GUI events once. With a filter, input events it refuses are dropped. Answers
  // true when a quit request was taken from the queue: the caller stops what it waits for and
  // hands the request back with Terminate, so the application's own event loop ends the program.
  virtual bool ProcessMessages(const TQXGUIEventFilter& AAcceptInput = nullptr);
  // Asks the application to end; it decides when. The default has no application to ask.
  virtual void Terminate();
  // A top-most message box with the OK button (the warning icon when AWarning is set); without a
  // GUI the text goes to standard error. Blocks until closed; answers the box's result.
  virtual int ShowMessage(const String& ACaption, const String& AText, bool AWarning);
  // Opens a document, folder or address with the desktop's handler.
  virtual void OpenDocument(const String& ATarget);
  // Starts the program file APath directly, without arguments (no shell, no desktop handler).
  virtual void StartProgram(const String& APath);
  // Lets the user choose a file-system folder; the chosen path, or empty when cancelled. Without
  // a GUI there is nobody to ask: the default answers empty.
  virtual String BrowseForFolder(const String& ATitle);
};

// The installed hook; never nil (the hook of a process without a GUI when none is installed).
TQXGUIHook* QXGetGUIHook();
// Installs a hook (not owned; it must live until it is replaced) and answers the previous one;
// nil restores the default. Installing a hook is part of a program's start-up: the start-up
// choices that depend on the GUI (the dialog provider, the silent mode) are made again.
TQXGUIHook* QXSetGUIHook(TQXGUIHook* AHook);
// The routine that makes those choices again; the dialog unit sets it when it starts.
void QXSetGUIHookChanged(void (*AProc)());

}  // namespace Quonix
