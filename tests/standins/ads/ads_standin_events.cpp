// The stand-in engine's events: sp_CreateEvent registers a name for the calling connection,
// sp_SignalEvent counts a signal for every connection that registered the name (keeping the data of
// the last), sp_WaitForAnyEvent blocks until one of the connection's events was signalled and
// answers a row of name, count and data per event (the counts start again from 0), and
// sp_DropAllEvents forgets the connection's registrations. A wait sleeps on the engine's lock and
// asks the calling thread's callback every 50 ms whether to stop.
//
// CREATE PROCEDURE keeps the procedure's name for the database (system.storedprocedures lists
// it); calling a created procedure signals its first argument with its third as the data, which is
// what the one procedure the driver creates does.
#include <chrono>
#include <cstring>

#include "ads_standin_engine.h"

namespace QxAds {

namespace {

constexpr auto CWaitTurn = std::chrono::milliseconds(50);

std::string TextOf(const TValue& AValue) { return AValue.IsText ? AValue.Text : Num(AValue.Int); }

void Signal(TEngine& AEngine, const std::string& AName, const TValue& AData) {
  for (auto& [conn, events] : AEngine.Events) {
    auto it = events.find(Upper(AName));
    if (it == events.end()) continue;
    ++it->second.Count;
    it->second.Data = AData;
  }
  AEngine.EventSignalled.notify_all();
}

// Waits for a signal of one of the connection's events: the rows of those signalled, counts reset.
UNSIGNED32 WaitForAny(TEngine& AEngine, ADSHANDLE AConnection, std::string& ASql) {
  const TCallbackReg callback = GCallback;
  for (;;) {
    if (callback.Fn && callback.Fn(0, callback.Id) != 0)
      return QxAds::Fail(AE_CALL_ABORTED, "Error 7209: The operation was aborted by the callback function");
    std::string rows;
    for (auto& [key, event] : AEngine.Events[AConnection]) {
      if (event.Count == 0) continue;
      rows += std::string(rows.empty() ? "SELECT " : " UNION ALL SELECT ") + Quote(event.Name) + " AS EventName, " +
              Num(event.Count) + " AS EventCount, " + (event.Data.Null ? "NULL" : Quote(TextOf(event.Data))) +
              " AS EventData";
      event.Count = 0;
      event.Data = TValue();
    }
    if (!rows.empty()) {
      ASql = rows;
      return 0;
    }
    AEngine.EventSignalled.wait_for(AEngine.Lock, CWaitTurn);
  }
}

}  // namespace

// An argument as a value: a literal, NULL or a bound marker.
TValue ArgumentOf(const TStatement& AStmt, const std::vector<std::string>& AArgs, size_t AIndex) {
  TValue v;
  if (AIndex >= AArgs.size()) return v;
  const size_t from = AArgs[AIndex].find_first_not_of(' ');
  const std::string text = from == std::string::npos ? std::string() : AArgs[AIndex].substr(from);
  if (text.empty() || Upper(text) == "NULL") return v;
  if (text[0] == ':') {
    auto it = AStmt.Named.find(Upper(text.substr(1)));
    return it == AStmt.Named.end() ? v : it->second;
  }
  v.Null = false;
  v.IsText = true;
  v.Text = Unquote(text);
  return v;
}

bool EventProcedure(TEngine& AEngine, TConnection& AConn, const TStatement& AStmt, const std::string& AName,
                    const std::vector<std::string>& AArgs, std::string& ASql, UNSIGNED32& ACode) {
  ACode = 0;
  ASql.clear();
  auto arg = [&](size_t AIndex) { return ArgumentOf(AStmt, AArgs, AIndex); };
  if (AName == "SP_CREATEEVENT") {
    const TValue name = arg(0);
    if (name.Null) return ACode = QxAds::Fail(AE_SQL_ERROR, "Error 7200: sp_CreateEvent needs a name"), true;
    TEvent& event = AEngine.Events[AStmt.Connection][Upper(TextOf(name))];
    event.Name = TextOf(name);
  } else if (AName == "SP_SIGNALEVENT") {
    const TValue name = arg(0);
    if (name.Null) return ACode = QxAds::Fail(AE_SQL_ERROR, "Error 7200: sp_SignalEvent needs a name"), true;
    Signal(AEngine, TextOf(name), arg(3));
  } else if (AName == "SP_DROPALLEVENTS") {
    AEngine.Events.erase(AStmt.Connection);
  } else if (AName == "SP_WAITFORANYEVENT") {
    ACode = WaitForAny(AEngine, AStmt.Connection, ASql);
  } else if (AEngine.StoredProcedures[AConn.Path].count(AName)) {
    Signal(AEngine, TextOf(arg(0)), arg(2));
  } else {
    return false;
  }
  return true;
}

bool CreateProcedure(TEngine& AEngine, TConnection& AConn, const std::string& ASql, UNSIGNED32& ACode) {
  ACode = 0;
  const std::string upper = Upper(ASql);
  if (!StartsWithWords(upper, "CREATE PROCEDURE")) return false;
  const size_t from = upper.find_first_not_of(' ', upper.find("PROCEDURE") + std::strlen("PROCEDURE"));
  const std::string name = upper.substr(from, upper.find_first_of(" (", from) - from);
  if (!AEngine.StoredProcedures[AConn.Path].insert(name).second)
    ACode = QxAds::Fail(AE_SQL_ERROR, "Error 7200: NativeError = 5132; The procedure " + name + " exists already");
  return true;
}

std::string WithStoredProcedures(TEngine& AEngine, const TConnection& AConn, const std::string& ASql) {
  std::string table;
  for (const std::string& name : AEngine.StoredProcedures[AConn.Path])
    table += std::string(table.empty() ? "SELECT " : " UNION ALL SELECT ") + Quote(name) + " AS Name";
  return ReplaceNoCase(ASql, "system.storedprocedures",
                       "(" + (table.empty() ? std::string("SELECT CAST(NULL AS TEXT) AS Name WHERE 0") : table) + ")");
}

void DropEvents(TEngine& AEngine, ADSHANDLE AConnection) { AEngine.Events.erase(AConnection); }

}  // namespace QxAds
