// Shared declarations of the dialogs.
#pragma once

#include <functional>

#include "uQXStanIntf.h"

namespace Quonix {

class EQXDBEngineException;
struct IQXGUIxScriptDialogInfoProvider;

// ---------------------------------------------------------------------------------------------
// Enumerations

QX_ENUM(TQXGUIxLoginHistoryStorage, hsRegistry, hsFile)
QX_ENUM(TQXGUIxScreenCursor, gcrNone, gcrDefault, gcrHourGlass, gcrSQLWait, gcrAppWait)
// The kinds of script output lines.
QX_ENUM(TQXScriptOuputKind, soSeparator, soEcho, soScript, soInfo, soError, soConnect, soServerOutput,
        soUserOutput, soCommand, soMacro, soData, soParam)
QX_ENUM(TQXGUIxScriptOption, ssCallstack, ssConsole, ssAutoHide)
using TQXGUIxScriptOptions = TQXSet<TQXGUIxScriptOption>;

// ---------------------------------------------------------------------------------------------
// Events

using TQXGUIxLoginDialogEvent = std::function<void(TObject* ASender, bool& AResult)>;
using TQXGUIxErrorDialogEvent = std::function<void(TObject* ASender, EQXDBEngineException* AException)>;
using TQXGUIxScriptProgressEvent =
    std::function<void(TObject* ASender, const IPtr<IQXGUIxScriptDialogInfoProvider>& AInfoProvider)>;
using TQXGUIxScriptOutputEvent = std::function<void(TObject* ASender, const String& AStr)>;
using TQXGUIxScriptInputEvent = std::function<void(TObject* ASender, const String& APrompt, String& AResult)>;
using TQXGUIxScriptPauseEvent = std::function<void(TObject* ASender, const String& APrompt)>;
// The action the login dialog runs to connect.
using TQXGUIxLoginAction = std::function<void()>;

}  // namespace Quonix
