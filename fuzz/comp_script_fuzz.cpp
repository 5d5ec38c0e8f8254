// Bytes from outside as a UTF-8 script, run by the script component and its own commands over a
// fresh in-memory SQLite database per input. The commands that reach outside the process are not
// registered for the run (host commands, spooling, COPY, nested script files, CONNECT and
// DISCONNECT, creating and dropping databases); the database may attach no other (which also
// stops VACUUM INTO), and the connection is never opened again (a client library named by SET
// CLIENTLIB is never loaded). Allowed outcomes: the run ends, every failed command reported as the
// engine reports a bad script (the script errors 801 to 816, a value or parameter the command
// cannot take, or the database's own error); nothing else escapes the run.
#include <sqlite3.h>

#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <memory>

#include "RtlString.h"
#include "uQXCompClient.h"
#include "uQXCompScript.h"
#include "uQXCompScriptCommands.h"
#include "uQXPhysManager.h"
#include "uQXPhysSQLite.h"
#include "uQXStanError.h"

using namespace Quonix;

namespace {

// The commands that stay inside the process, with the SQL commands as the defaults.
TQXScriptCommandRegistry& Registry() {
  static TQXScriptCommandRegistry* reg = [] {
    auto* r = new TQXScriptCommandRegistry();
    for (TQXScriptCommandClass c : std::initializer_list<TQXScriptCommandClass>{
             TQXAcceptScriptCommand::StaticClass(), TQXDefineScriptCommand::StaticClass(),
             TQXDelimiterScriptCommand::StaticClass(), TQXExecuteScriptCommand::StaticClass(),
             TQXExitScriptCommand::StaticClass(), TQXHelpScriptCommand::StaticClass(),
             TQXPauseScriptCommand::StaticClass(), TQXPromptScriptCommand::StaticClass(),
             TQXPrintScriptCommand::StaticClass(), TQXRemarkScriptCommand::StaticClass(),
             TQXSetScriptCommand::StaticClass(), TQXUndefineScriptCommand::StaticClass(),
             TQXVariableScriptCommand::StaticClass()})
      r->AddCommand(c);
    r->SetDefaultSQLCommandClass(TQXSQLScriptCommand::StaticClass());
    r->SetDefaultPLSQLCommandClass(TQXPLSQLScriptCommand::StaticClass());
    return r;
  }();
  return *reg;
}

// What the engine reports for a bad script: its own errors, a command's value it cannot read (0,
// "'x' is not a valid ... value"), a parameter or value a statement cannot take (the library's
// codes below 100 and the access layer's 300s), the database's errors.
bool Reported(const Exception& AError) {
  if (dynamic_cast<const EQXDBEngineException*>(&AError)) return true;
  const auto* e = dynamic_cast<const EQXException*>(&AError);
  if (!e) return false;
  const int code = e->GetQXCode();
  return (code >= 801 && code <= 816) || (code >= 0 && code < 100) || (code >= 300 && code < 400);
}

TQXPhysSQLiteDriverLink GLink(nullptr);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TQXConnection conn;
  conn.SetConnectionString(u"DriverID=SQLite;Database=:memory:");
  conn.SetLoginPrompt(false);
  conn.Open();
  bool connected = true;
  conn.BeforeConnect = [&](TObject*) {
    if (connected) throw EQXException(809, u"the fuzzed run connects no second time");
  };
  // The engine's own guards, which no statement can lift: no database attached (ATTACH, VACUUM
  // INTO), no extension loaded.
  auto* handles = static_cast<TQXPhysCliHandles*>(conn.GetConnectionIntf()->GetCliHandle());
  auto* db = static_cast<sqlite3*>(handles->FDriverCliHandles);
  if (db == nullptr || sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0) < 0 ||
      sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr) != SQLITE_OK ||
      sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, -1) != 0)
    __builtin_trap();

  TQXScript script;
  script.SetConnection(&conn);
  script.OnCommandFailed = [](TQXScript*, const String&, int32_t, const Exception& AError) {
    if (Reported(AError)) return;
    std::fprintf(stderr, "unexpected failure: %s\n", Utf8Encode(AError.GetMessage()).c_str());
    __builtin_trap();
  };
  // Input and pauses answer nothing.
  script.OnConsoleGet = [](TQXScript*, const String&, String&) {};
  script.OnPause = [](TQXScript*, const String&) {};
  TQXSQLScript* text = script.GetSQLScripts()->Add();
  text->SetName(u"fuzzed");
  text->GetSQL()->SetText(Utf8ToString(std::string_view(reinterpret_cast<const char*>(data), size)));
  TQXTextFile* file = nullptr;
  script.GetText(text->GetName(), TQXScriptTextMode::smRead, file);
  if (file == nullptr) __builtin_trap();
  {
    TQXScriptParser parser(text->GetName(), nullptr, file, script.GetScriptOptions());
    parser.SetRegistry(&Registry());
    try {
      script.ExecuteAll(&parser);
    } catch (const Exception& e) {
      if (!Reported(e)) __builtin_trap();
    }
  }
  script.ReleaseText(text->GetName(), TQXScriptTextMode::smRead, file);
  return 0;
}
