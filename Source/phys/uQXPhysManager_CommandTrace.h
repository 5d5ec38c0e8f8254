// The traced operation of a command, shared by the command's source files.
#pragma once

#include <functional>
#include <type_traits>
#include <utility>

#include "uQXPhysManager_Command.h"
#include "uQXPhysManager_Connection.h"

namespace Quonix {

// A traced operation: the start report, a reference to the command for the operation's length,
// and the end report only when the command outlived the release of that reference's siblings
// (an owner may let the command go from a handler it calls meanwhile).

class TQXPhysCommandTraceScope {
 public:
  TQXPhysCommandTraceScope(TQXPhysCommand* ACommand, TQXMoniEventKind AKind, const String& AMsg, TVarRecList AArgs)
      : FCommand(ACommand), FKind(AKind), FMsg(AMsg), FTracing(ACommand->GetTracing()) {
    if (!FTracing) return;
    FCommand->_AddRef();
    FCommand->Trace(FKind, TQXMoniEventStep::esStart, FMsg, AArgs);
  }
  // AStart writes the start report, called only while tracing: the report's arguments (the
  // command's text among them) cost nothing on untraced runs.
  template <class TStart, std::enable_if_t<std::is_invocable_v<TStart&>, int> = 0>
  TQXPhysCommandTraceScope(TQXPhysCommand* ACommand, TQXMoniEventKind AKind, const String& AMsg, TStart AStart)
      : FCommand(ACommand), FKind(AKind), FMsg(AMsg), FTracing(ACommand->GetTracing()) {
    if (!FTracing) return;
    FCommand->_AddRef();
    AStart();
  }
  ~TQXPhysCommandTraceScope() {
    if (!FTracing) return;
    // Ours is the last reference: the command goes without an end report.
    if (FCommand->FRefCount.load() > 1) {
      try {
        if (FCommand->GetTracing()) {
          FCommand->FConnectionObj->GetMonitor()->AdapterChanged(FCommand);
          if (FEnd)
            FEnd();
          else
            FCommand->Trace(FKind, TQXMoniEventStep::esEnd, FMsg, {u"Command", FCommand->GetTraceCommandText()});
        }
      } catch (...) {
        // A failing monitor client does not change the operation's outcome.
      }
    }
    FCommand->_Release();
  }
  // Replaces the default end report (the message with the trace text); kept only while tracing,
  // so an untraced run builds no function object.
  template <class TEnd>
  void SetEnd(TEnd&& AEnd) {
    if (FTracing) FEnd = std::forward<TEnd>(AEnd);
  }

 private:
  TQXPhysCommand* FCommand;
  TQXMoniEventKind FKind;
  String FMsg;
  bool FTracing;
  std::function<void()> FEnd;
};

}  // namespace Quonix
