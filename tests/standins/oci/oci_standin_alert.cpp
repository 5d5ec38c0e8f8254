// The stand-in's DBMS_ALERT and DBMS_PIPE (see oci_standin_alert.h) and their controls.
#include "oci_standin_alert.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <set>

#include "oci_standin.h"

namespace qxoci {

namespace {

// External types of binds, by what an item of a pipe takes from them.
bool IsNumberType(int AType) {
  return AType == 2 || AType == 3 || AType == 4 || AType == 6 || AType == 21 || AType == 22 || AType == 68 ||
         AType == 100 || AType == 101;
}
bool IsDateType(int AType) { return AType == 12 || AType == 156; }
// Values of these types carry the bytes themselves in Text, so Pack turns them into hex and
// UNPACK_MESSAGE_RAW turns them back.
bool IsRawType(int AType) { return AType == 23 || AType == 24 || AType == 95; }

// Item types as NEXT_ITEM_TYPE tells them.
constexpr int CItemNumber = 6, CItemVarchar = 9, CItemRowid = 11, CItemDate = 12, CItemRaw = 23;
// A message holds this many bytes; each item takes its value and 3 more.
constexpr size_t CPipeBufferSize = 4096, CItemOverhead = 3;
// The packages' "no time-out" (a thousand days).
constexpr double CMaxWait = 86400000;

// A NULL item keeps its type and leaves Value empty, so NEXT_ITEM_TYPE and the type check on
// unpacking still work for it.
struct TItem {
  int Type = CItemVarchar;
  bool Null = false;
  std::string Value;  // numbers and dates as text, raw bytes as upper-case hex
};
using TMessage = std::vector<TItem>;

struct TSignal {
  std::string Name, Message;
};

// Holds one message, not a queue: a second signal before the wait overwrites the first. Taking the
// alert clears Signalled and leaves Message as it was.
struct TRegistration {
  bool Signalled = false;
  std::string Message;
};

struct TSessionPackages {
  // Kept as SessionBegan was given it. The control functions look servers up by upper-case name,
  // so watches and pipes set there meet a session only when this name is upper case too.
  std::string Server;
  std::map<std::string, TRegistration> Alerts;  // by upper-case name
  std::vector<TSignal> Pending;                 // signalled in the open transaction
  TMessage Packing;                             // the pack buffer
  std::deque<TItem> Received;                   // the receive buffer
};

struct TWatch {
  std::string Table, Alert, Message;
};

struct TServerPackages {
  std::map<std::string, std::deque<TMessage>> Pipes;  // by upper-case name
  std::vector<TWatch> Watches;
};

// The state that all sessions share. The control functions below reach it under StandinLock. The
// condition variable is the "any" kind because std::condition_variable works only with a
// unique_lock on a plain std::mutex.
struct TPackages {
  std::map<const void*, TSessionPackages> Sessions;
  std::map<std::string, TServerPackages> Servers;
  std::condition_variable_any Changed;
  int WaitCapMs = 60000;
  // A multiset, since one service can have several waits running at once and each has to be
  // counted.
  std::multiset<const void*> Waits;  // the services a wait runs on
};

TPackages& Packages() {
  static TPackages packages;
  return packages;
}

std::string Upper(std::string AText) {
  for (char& c : AText) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return AText;
}

// The pointer holds until the session is erased, which can happen while a wait has let the lock
// go. Look the session up again after each Wait instead of keeping the pointer.
TSessionPackages* SessionOf(const void* ASession) {
  auto it = Packages().Sessions.find(ASession);
  return it == Packages().Sessions.end() ? nullptr : &it->second;
}

std::string HexOf(const std::string& ABytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string hex;
  for (unsigned char c : ABytes) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}
// Reads pairs of hex digits: "4A4B" gives the two bytes "JK", and an odd length is refused. After
// a refusal ABytes may hold the bytes read before the bad digit.
bool BytesOf(const std::string& AHex, std::string& ABytes) {
  if (AHex.size() % 2) return false;
  ABytes.clear();
  for (size_t i = 0; i < AHex.size(); i += 2) {
    // strtol alone would accept a sign or a leading blank, as in "+5", so both characters are
    // checked first.
    if (!std::isxdigit(static_cast<unsigned char>(AHex[i])) || !std::isxdigit(static_cast<unsigned char>(AHex[i + 1])))
      return false;
    ABytes += static_cast<char>(std::strtol(AHex.substr(i, 2).c_str(), nullptr, 16));
  }
  return true;
}

const char* ItemTypeName(int AType) {
  switch (AType) {
    case CItemNumber: return "number";
    case CItemVarchar: return "string";
    case CItemRowid: return "rowid";
    case CItemDate: return "date";
    case CItemRaw: return "raw";
    default: return "unknown";
  }
}

// Waits until AReady holds, the time-out (at most the cap) or an interruption. Answers 0 when
// ready, 1 at the time-out, -1 with the error when interrupted.
int Wait(TPackageCall& ACall, double ASeconds, const std::function<bool()>& AReady, std::string& AError) {
  TPackages& p = Packages();
  // A negative time-out becomes 0. With the default cap of 60000 ms, the packages' "no time-out"
  // of 86400000 seconds ends after 60 seconds, with the time-out status.
  const double seconds = std::max(0.0, std::min(ASeconds, p.WaitCapMs / 1000.0));
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000));
  p.Waits.insert(ACall.Service);
  int result = 1;
  for (;;) {
    // What the call runs on may have gone while the lock was let go: that is looked at first.
    AError = ACall.Interrupted ? ACall.Interrupted() : std::string();
    if (!AError.empty()) {
      result = -1;
      break;
    }
    if (AReady()) {
      result = 0;
      break;
    }
    // Tested after AReady, so a time-out of 0 still looks once, and something that became ready
    // right at the deadline is still taken. Wake-ups for other sessions' events just go round the
    // loop again.
    if (std::chrono::steady_clock::now() >= end) break;
    p.Changed.wait_until(*ACall.Lock, end);
  }
  // Erases by iterator to take out this wait's entry alone; erasing by key would drop the other
  // waits on the same service as well.
  p.Waits.erase(p.Waits.find(ACall.Service));
  return result;
}

// Text that is no number reads as 0, which makes the wait a single look.
double SecondsOf(const TValue& AValue, double ADefault) {
  return AValue.Null ? ADefault : std::strtod(AValue.Text.c_str(), nullptr);
}

// The answer is false in every case, so that a caller can return it directly as its own failure.
bool WrongArguments(const std::string& AName, std::string& AError) {
  AError = "ORA-06550: PLS-00306: wrong number or types of arguments in call to '" + AName + "'";
  return false;
}

void SetOut(TArgument& AArg, const TValue& AValue) {
  AArg.Out = true;
  AArg.OutValue = AValue;
}

// ---- DBMS_ALERT

bool Alert(TPackageCall& ACall, TSessionPackages& ASession, const std::string& ARoutine, std::vector<TArgument>& AArgs,
           std::string& AError) {
  const auto name = [&](size_t AIndex) { return Upper(AArgs[AIndex].In.Text); };
  if (ARoutine == "REGISTER" && (AArgs.size() == 1 || AArgs.size() == 2)) {
    // emplace leaves an existing registration alone, so registering twice does not lose a signal
    // that has arrived but was not yet waited for. A second argument is accepted and not used.
    ASession.Alerts.emplace(name(0), TRegistration());
    return true;
  }
  if (ARoutine == "REMOVE" && AArgs.size() == 1) {
    ASession.Alerts.erase(name(0));
    return true;
  }
  if (ARoutine == "REMOVEALL" && AArgs.empty()) {
    ASession.Alerts.clear();
    return true;
  }
  if (ARoutine == "SIGNAL" && AArgs.size() == 2) {
    if (AArgs[0].In.Null || AArgs[0].In.Text.empty() || AArgs[0].In.Text.size() > 30) {
      AError = "ORA-20000: ORU-10021: invalid alert name";
      return false;
    }
    // Part of the session's transaction: one starts when none is open.
    if (ACall.Db && sqlite3_get_autocommit(ACall.Db) && sqlite3_exec(ACall.Db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) {
      AError = std::string("ORA-03002: stand-in SQLite: ") + sqlite3_errmsg(ACall.Db);
      return false;
    }
    // Nobody sees the signal yet: TransactionEnded hands it out on commit and drops it on
    // rollback. A NULL message is kept as empty text, which the waiter gets back as NULL.
    ASession.Pending.push_back({name(0), AArgs[1].In.Null ? std::string() : AArgs[1].In.Text});
    return true;
  }
  // Both forms take the message at 1, the status at 2 and the time-out at 3. They differ at 0,
  // where WAITONE reads the alert's name and WAITANY writes it.
  const bool any = ARoutine == "WAITANY" && AArgs.size() == 4;
  if (any || (ARoutine == "WAITONE" && AArgs.size() == 4)) {
    const std::string one = any ? std::string() : name(0);
    if (any ? ASession.Alerts.empty() : !ASession.Alerts.count(one)) {
      AError = any ? "ORA-20000: ORU-10024: there are no alerts registered"
                   : "ORA-20000: ORU-10025: the alert is not registered";
      return false;
    }
    // The session is found by its key from here on: ASession may be gone once Wait has released
    // the lock.
    const void* key = ACall.Session;
    std::string found;
    const int status = Wait(ACall, SecondsOf(AArgs[3].In, CMaxWait), [&] {
      TSessionPackages* s = SessionOf(key);
      if (s == nullptr) return false;
      // The map runs in name order, so with several alerts signalled WAITANY takes the first by
      // name, not the oldest.
      for (auto& [alert, registration] : s->Alerts)
        if (registration.Signalled && (any || alert == one)) {
          found = alert;
          return true;
        }
      return false;
    }, AError);
    if (status < 0) return false;
    TSessionPackages* s = SessionOf(key);
    if (s == nullptr) {
      AError = "ORA-03113: end-of-file on communication channel";
      return false;
    }
    // WAITANY names the alert it took; both give its message at 1 and the status at 2.
    if (status == 0) {
      // The entry exists, because Wait returns without releasing the lock again once its condition
      // held. Clearing the flag makes each signal count for one wait only.
      TRegistration& r = s->Alerts[found];
      r.Signalled = false;
      if (any) SetOut(AArgs[0], TValue::Of(found));
      // An empty text is NULL, as the server's are.
      SetOut(AArgs[1], r.Message.empty() ? TValue() : TValue::Of(r.Message));
    } else {
      if (any) SetOut(AArgs[0], TValue());
      SetOut(AArgs[1], TValue());
    }
    SetOut(AArgs[2], TValue::Of(std::to_string(status)));
    return true;
  }
  return WrongArguments("DBMS_ALERT." + ARoutine, AError);
}

// ---- DBMS_PIPE

bool Pack(TSessionPackages& ASession, int AType, const TValue& AValue, std::string& AError) {
  TItem item;
  item.Type = AType;
  item.Null = AValue.Null;
  if (!item.Null) {
    if (AType == CItemRaw && !IsRawType(AValue.Type)) {
      // Text given for a RAW is read as hex digits.
      std::string bytes;
      if (!BytesOf(AValue.Text, bytes)) {
        AError = "ORA-06502: PL/SQL: numeric or value error: hex to raw conversion error";
        return false;
      }
      item.Value = Upper(AValue.Text);
    } else {
      item.Value = IsRawType(AValue.Type) ? HexOf(AValue.Text) : AValue.Text;
    }
  }
  // Each item costs its stored length plus 3, and a NULL just 3. A 4093-byte text fills an empty
  // buffer exactly (4096). Raw bytes count as hex, two for each byte: 2046 fit (4092 + 3 = 4095),
  // 2047 do not (4097).
  size_t used = 0;
  for (const TItem& i : ASession.Packing) used += i.Value.size() + CItemOverhead;
  if (used + item.Value.size() + CItemOverhead > CPipeBufferSize) {
    AError = "ORA-06558: buffer in dbms_pipe package is full. No more items allowed";
    return false;
  }
  ASession.Packing.push_back(item);
  return true;
}

// The item type an UNPACK form takes into its argument.
int WantedType(const std::string& ARoutine, const TValue& APlace) {
  if (ARoutine == "UNPACK_MESSAGE_RAW") return CItemRaw;
  if (ARoutine == "UNPACK_MESSAGE_ROWID") return CItemRowid;
  if (IsNumberType(APlace.Type)) return CItemNumber;
  if (IsDateType(APlace.Type)) return CItemDate;
  // A RAW place given to plain UNPACK_MESSAGE ends here too and asks for a string. This matches
  // plain PACK_MESSAGE, which stores a RAW as its hex text.
  return CItemVarchar;
}

bool Pipe(TPackageCall& ACall, TSessionPackages& ASession, const std::string& ARoutine, std::vector<TArgument>& AArgs,
          TValue* AResult, std::string& AError) {
  // This reference must not be used after a Wait, since ForgetServerPackages may have cleared the
  // map meanwhile. RECEIVE_MESSAGE therefore looks the server up by name each time.
  TServerPackages& server = Packages().Servers[ACall.Server];
  if (ARoutine == "PACK_MESSAGE" && AArgs.size() == 1) {
    const TValue& v = AArgs[0].In;
    // A RAW given to the plain form arrives as its hex text, as PL/SQL converts it.
    return Pack(ASession, IsNumberType(v.Type) ? CItemNumber : IsDateType(v.Type) ? CItemDate : CItemVarchar, v, AError);
  }
  if (ARoutine == "PACK_MESSAGE_RAW" && AArgs.size() == 1) return Pack(ASession, CItemRaw, AArgs[0].In, AError);
  if (ARoutine == "PACK_MESSAGE_ROWID" && AArgs.size() == 1) return Pack(ASession, CItemRowid, AArgs[0].In, AError);
  if (ARoutine == "RESET_BUFFER" && AArgs.empty()) {
    ASession.Packing.clear();
    ASession.Received.clear();
    return true;
  }
  if (ARoutine == "PURGE" && AArgs.size() == 1) {
    server.Pipes.erase(Upper(AArgs[0].In.Text));
    return true;
  }
  if (ARoutine == "SEND_MESSAGE" && AArgs.size() >= 1 && AArgs.size() <= 3 && AResult) {
    if (AArgs[0].In.Null || AArgs[0].In.Text.empty() || AArgs[0].In.Text.size() > 128) {
      AError = "ORA-23322: Privilege error accessing pipe";
      return false;
    }
    // Sending is not part of the transaction: the message can be received at once and a rollback
    // does not take it back. An empty pack buffer sends a message without items, which still ends
    // a receiver's wait with status 0.
    server.Pipes[Upper(AArgs[0].In.Text)].push_back(std::move(ASession.Packing));
    // A moved-from vector has no specified content; clearing it makes sure the next message starts
    // empty.
    ASession.Packing.clear();
    Packages().Changed.notify_all();
    *AResult = TValue::Of("0");
    return true;
  }
  if (ARoutine == "RECEIVE_MESSAGE" && (AArgs.size() == 1 || AArgs.size() == 2) && AResult) {
    const std::string pipe = Upper(AArgs[0].In.Text);
    const std::string serverName = ACall.Server;
    const int status = Wait(ACall, AArgs.size() == 2 ? SecondsOf(AArgs[1].In, CMaxWait) : CMaxWait, [&] {
      auto& pipes = Packages().Servers[serverName].Pipes;
      auto it = pipes.find(pipe);
      return it != pipes.end() && !it->second.empty();
    }, AError);
    if (status < 0) return false;
    TSessionPackages* s = SessionOf(ACall.Session);
    if (s == nullptr) {
      AError = "ORA-03113: end-of-file on communication channel";
      return false;
    }
    if (status == 0) {
      std::deque<TMessage>& queue = Packages().Servers[serverName].Pipes[pipe];
      // Replaces whatever was left unread of the message before. At a time-out the receive buffer
      // stays untouched.
      s->Received.assign(queue.front().begin(), queue.front().end());
      queue.pop_front();
    }
    *AResult = TValue::Of(std::to_string(status));
    return true;
  }
  // Only looks at the front item and leaves it in place; 0 tells that nothing is left to unpack.
  if (ARoutine == "NEXT_ITEM_TYPE" && AArgs.empty() && AResult) {
    *AResult = TValue::Of(std::to_string(ASession.Received.empty() ? 0 : ASession.Received.front().Type));
    return true;
  }
  if ((ARoutine == "UNPACK_MESSAGE" || ARoutine == "UNPACK_MESSAGE_RAW" || ARoutine == "UNPACK_MESSAGE_ROWID") &&
      AArgs.size() == 1) {
    if (ASession.Received.empty()) {
      AError = "ORA-06556: the pipe is empty, cannot fulfill the unpack_message request";
      return false;
    }
    const TItem item = ASession.Received.front();
    const int wanted = WantedType(ARoutine, AArgs[0].In);
    // The item is still in the buffer when this fails, so the caller can ask again with the form
    // that fits.
    if (item.Type != wanted) {
      AError = std::string("ORA-06559: wrong datatype requested, ") + ItemTypeName(wanted) + ", actual datatype is " +
               ItemTypeName(item.Type);
      return false;
    }
    ASession.Received.pop_front();
    TValue out = item.Null ? TValue() : TValue::Of(item.Value);
    // Into a RAW place the bytes themselves, into text their hex digits.
    if (!item.Null && item.Type == CItemRaw && IsRawType(AArgs[0].In.Type)) BytesOf(item.Value, out.Text);
    SetOut(AArgs[0], out);
    return true;
  }
  return WrongArguments("DBMS_PIPE." + ARoutine, AError);
}

// The package and routine of a name: "SYS.DBMS_ALERT.SIGNAL" or "DBMS_ALERT.SIGNAL".
bool Split(const std::string& AName, std::string& APackage, std::string& ARoutine) {
  // The comparison is case-sensitive, so names have to come in upper case. "SYS.DBMS_PIPE.PURGE"
  // gives "DBMS_PIPE" and "PURGE"; a further dot in the routine is refused.
  std::string name = AName;
  if (name.compare(0, 4, "SYS.") == 0) name = name.substr(4);
  const size_t dot = name.find('.');
  if (dot == std::string::npos) return false;
  APackage = name.substr(0, dot);
  ARoutine = name.substr(dot + 1);
  return (APackage == "DBMS_ALERT" || APackage == "DBMS_PIPE") && ARoutine.find('.') == std::string::npos;
}

// The change hook of a session's connection: a watched table's change signals its alert.
void TableChanged(void* ASession, int, const char*, const char* ATable, sqlite3_int64) {
  // SQLite calls this for each changed row, inside the running statement, so it must not use the
  // connection. An UPDATE of five rows queues five equal signals, which end as one signalled alert
  // at the commit.
  TSessionPackages* s = SessionOf(ASession);
  if (s == nullptr || ATable == nullptr) return;
  for (const TWatch& w : Packages().Servers[s->Server].Watches)
    if (w.Table == Upper(ATable)) s->Pending.push_back({w.Alert, w.Message});
}

}  // namespace

// Checks the package alone. An unknown routine of either package is still claimed here and then
// fails in the call with PLS-00306.
bool IsServerPackage(const std::string& AName) {
  std::string package, routine;
  return Split(AName, package, routine);
}

bool CallServerPackage(TPackageCall& ACall, const std::string& AName, std::vector<TArgument>& AArgs, TValue* AResult,
                       std::string& AError) {
  std::string package, routine;
  // The answer is not looked at: callers are expected to have asked IsServerPackage first, as any
  // package other than DBMS_ALERT goes to Pipe.
  Split(AName, package, routine);
  TSessionPackages* session = SessionOf(ACall.Session);
  if (session == nullptr) {
    AError = "ORA-01012: not logged on";
    return false;
  }
  return package == "DBMS_ALERT" ? Alert(ACall, *session, routine, AArgs, AError)
                                 : Pipe(ACall, *session, routine, AArgs, AResult, AError);
}

void SessionBegan(const void* ASession, const std::string& AServer, sqlite3* ADb) {
  TSessionPackages& s = Packages().Sessions[ASession];
  s.Server = AServer;
  // The session pointer serves TableChanged as a map key and is not dereferenced there. A
  // connection has one update hook, so this replaces any hook set before.
  sqlite3_update_hook(ADb, &TableChanged, const_cast<void*>(ASession));
}

void TransactionEnded(const void* ASession, bool ACommitted) {
  TSessionPackages* s = SessionOf(ASession);
  if (s == nullptr || s->Pending.empty()) return;
  std::vector<TSignal> pending;
  // Emptied before the outcome is looked at, so a rollback discards the signals and none carries
  // over into the next transaction.
  pending.swap(s->Pending);
  if (!ACommitted) return;
  const std::string server = s->Server;
  // Reaches every session registered on the same server, the signalling one included. Signals
  // apply in order, so "A" sent with "1" and then "2" leaves "2".
  for (auto& [key, session] : Packages().Sessions) {
    if (session.Server != server) continue;
    for (const TSignal& signal : pending) {
      auto it = session.Alerts.find(signal.Name);
      if (it == session.Alerts.end()) continue;
      it->second.Signalled = true;
      it->second.Message = signal.Message;
    }
  }
  Packages().Changed.notify_all();
}

// The hook comes off first, so later changes on the connection no longer report for this session.
// Waiters are woken to notice that it is gone.
void SessionEnded(const void* ASession, sqlite3* ADb) {
  if (ADb) sqlite3_update_hook(ADb, nullptr, nullptr);
  Packages().Sessions.erase(ASession);
  Packages().Changed.notify_all();
}

// A waiter asks Interrupted only when it wakes or reaches its time-out, so code that changes that
// answer has to call this for the wait to end promptly.
void WakeWaiters() { Packages().Changed.notify_all(); }

bool WaitsOn(const void* AService) { return Packages().Waits.count(AService) > 0; }

void ForgetServerPackages() {
  TPackages& p = Packages();
  // Sessions alive stay known (their change hooks point here), without what they held.
  for (auto& [key, session] : p.Sessions) {
    const std::string server = session.Server;
    session = TSessionPackages();
    session.Server = server;
  }
  // Waits is deliberately left out of the reset: each running wait erases its own entry at its end
  // and would otherwise pass an end iterator to erase.
  p.Servers.clear();
  p.WaitCapMs = 60000;
  p.Changed.notify_all();
}

}  // namespace qxoci

extern "C" {

// Applies to waits that begin afterwards, as a running wait fixed its end when it started. With 0
// or less, a wait looks once and times out.
void qxoci_set_wait_cap(int milliseconds) {
  std::lock_guard<std::recursive_mutex> g(qxoci::StandinLock());
  qxoci::Packages().WaitCapMs = std::max(0, milliseconds);
}

int qxoci_waiting(void) {
  std::lock_guard<std::recursive_mutex> g(qxoci::StandinLock());
  return static_cast<int>(qxoci::Packages().Waits.size());
}

// Adds a watch without checking for an equal one, and the server need not be known yet. A null
// message becomes empty text, which the waiter sees as NULL.
int qxoci_signal_on_change(const char* server, const char* table, const char* alert, const char* message) {
  if (server == nullptr || table == nullptr || alert == nullptr) return -1;
  std::lock_guard<std::recursive_mutex> g(qxoci::StandinLock());
  qxoci::Packages().Servers[qxoci::Upper(server)].Watches.push_back(
      {qxoci::Upper(table), qxoci::Upper(alert), message ? message : ""});
  return 0;
}

// Puts a message in without going through Pack, so neither the buffer size nor the types are
// checked, and raw values must be given as pairs of hex digits. A null value is a NULL item; with
// count 0 both arrays may be null and the message has no items.
int qxoci_pipe_put(const char* server, const char* pipe, int count, const int* types, const char* const* values) {
  if (server == nullptr || pipe == nullptr || count < 0 || (count > 0 && (types == nullptr || values == nullptr)))
    return -1;
  std::lock_guard<std::recursive_mutex> g(qxoci::StandinLock());
  qxoci::TMessage message;
  for (int i = 0; i < count; ++i) {
    qxoci::TItem item;
    item.Type = types[i];
    item.Null = values[i] == nullptr;
    if (values[i]) item.Value = types[i] == qxoci::CItemRaw ? qxoci::Upper(values[i]) : values[i];
    message.push_back(item);
  }
  qxoci::Packages().Servers[qxoci::Upper(server)].Pipes[qxoci::Upper(pipe)].push_back(std::move(message));
  qxoci::Packages().Changed.notify_all();
  return 0;
}

int qxoci_pipe_messages(const char* server, const char* pipe) {
  if (server == nullptr || pipe == nullptr) return -1;
  std::lock_guard<std::recursive_mutex> g(qxoci::StandinLock());
  // Uses find rather than operator[] so that asking does not create the server or the pipe; an
  // unknown one has 0 messages.
  auto& servers = qxoci::Packages().Servers;
  auto s = servers.find(qxoci::Upper(server));
  if (s == servers.end()) return 0;
  auto p = s->second.Pipes.find(qxoci::Upper(pipe));
  return p == s->second.Pipes.end() ? 0 : static_cast<int>(p->second.size());
}

// Counts registrations, not names: one alert registered by two sessions counts as 2, over all
// servers.
int qxoci_registered_alerts(void) {
  std::lock_guard<std::recursive_mutex> g(qxoci::StandinLock());
  int n = 0;
  for (const auto& [key, session] : qxoci::Packages().Sessions) n += static_cast<int>(session.Alerts.size());
  return n;
}

}  // extern "C"
