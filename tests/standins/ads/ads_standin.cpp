// The stand-in Advantage engine over SQLite: its one state, the controls of ads_standin.h, the
// engine's settings and last error, connections and transactions. Handles are 32-bit ids into one
// table of objects (connections, statements, cursors); a stale id answers 5018 (invalid handle).
// The last error and the progress callback belong to the calling thread. One lock guards all
// state; every connection has a SQLite connection of its own, and nothing process-wide of SQLite
// is configured. The statements are in ads_standin_sql.cpp, cursors and values in
// ads_standin_values.cpp, tables in ads_standin_tables.cpp.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "ads_standin_engine.h"

using namespace QxAds;

namespace QxAds {

// The state is built on first use, which the language makes safe between threads, so it exists
// whatever order the program's static objects start in. The reference is handed out without the
// lock; callers take Lock before they touch a member.
TEngine& Engine() {
  static TEngine engine;
  return engine;
}

thread_local TCallbackReg GCallback;

// The code and text of the calling thread's latest failure. Fail overwrites both, and setting or
// transaction calls that succeed leave them alone, so they mean something only right after a call
// that returned an error.
struct TLastError {
  UNSIGNED32 Code = 0;
  std::string Text;
};

thread_local TLastError GLastError;

// Opens a call: logs it and answers a failure injected for it (0 when none). Under the lock.
UNSIGNED32 Enter(TEngine& AEngine, const char* AEntry, const std::string& AArgs) {
  // The call is logged before a failure is looked up, so an injected failure still shows in the
  // log. Quiet stops only the logging.
  if (!AEngine.Quiet) AEngine.Calls.push_back(std::string(AEntry) + "(" + AArgs + ")");
  for (auto it = AEngine.Failures.begin(); it != AEngine.Failures.end(); ++it)
    if (it->Entry == AEntry) {
      // The entry is copied first because erasing it destroys what the iterator points to. Each
      // failure serves one call; two queued for the same entry answer two calls in the order they
      // were added.
      const TFailure f = *it;
      AEngine.Failures.erase(it);
      return QxAds::Fail(f.Code, f.Text);
    }
  return 0;
}

// A null pointer reads as empty text, which lets optional arguments go straight into the log and
// into comparisons.
std::string Str(const UNSIGNED8* AText) { return AText ? reinterpret_cast<const char*>(AText) : ""; }
std::string Num(long long AValue) { return std::to_string(AValue); }
std::string Args(std::initializer_list<std::string> AArgs) {
  std::string s;
  for (const std::string& a : AArgs) s += (s.empty() ? "" : ", ") + a;
  return s;
}

// Copies text into an 8-bit buffer of *ALen characters: 5005 with the length needed when it does not
// fit; a terminator follows only while null termination is on (and there is room for it).
UNSIGNED32 PutText(TEngine& AEngine, const std::string& AText, UNSIGNED8* ABuf, UNSIGNED16* ALen) {
  if (!ALen) return QxAds::Fail(AE_INSUFFICIENT_BUFFER, "no length given");
  if (AEngine.LengthExcess > 0) {
    // The faulty engine: copies what fits and reports more than the whole text.
    const size_t n = std::min<size_t>(AText.size(), *ALen);
    if (ABuf) std::memcpy(ABuf, AText.data(), n);
    *ALen = static_cast<UNSIGNED16>(std::min<size_t>(AText.size() + AEngine.LengthExcess, 65535));
    return 0;
  }
  // On entry the length is the room, on return the need: "abc" with room for 2 fails and reports
  // 3, so the caller can try again with a larger buffer. Nothing is copied in that case.
  if (AText.size() > *ALen) {
    *ALen = static_cast<UNSIGNED16>(std::min<size_t>(AText.size(), 65535));
    return QxAds::Fail(AE_INSUFFICIENT_BUFFER, "The buffer is too small for the text");
  }
  if (ABuf) {
    std::memcpy(ABuf, AText.data(), AText.size());
    // A text that fills the buffer exactly is a success without a terminator: "abc" fits a room of
    // 3, and the caller has to go by the returned length.
    if (AEngine.NullTerminate && AText.size() < *ALen) ABuf[AText.size()] = 0;
  }
  *ALen = static_cast<UNSIGNED16>(AText.size());
  return 0;
}

// The kind is checked together with the id, so the handle of a statement or cursor does not pass
// for a connection. The object stays owned by the table, and the pointer is good only until the
// entry is erased.
TObject* Find(TEngine& AEngine, ADSHANDLE AHandle, int AKind) {
  auto it = AEngine.Objects.find(AHandle);
  if (it == AEngine.Objects.end() || it->second->Kind != AKind) return nullptr;
  return it->second.get();
}

// The live connection of a handle; fails with 5018 for a stale one and 6420 for a lost one.
UNSIGNED32 ConnOf(TEngine& AEngine, ADSHANDLE AHandle, TConnection*& AConn) {
  // Stale and lost are told apart here for calls that need a working connection. Calls that must
  // also accept a lost one use Find directly, as AdsDisconnect and AdsIsConnectionAlive do. AConn
  // is set only on success.
  TObject* obj = Find(AEngine, AHandle, TObject::kConnection);
  if (!obj) return QxAds::Fail(AE_INVALID_HANDLE, "Invalid connection handle " + Num(AHandle));
  if (obj->Conn.Lost) return QxAds::Fail(AE_CONNECTION_LOST, "The connection to the server was lost");
  AConn = &obj->Conn;
  return 0;
}

// Takes over the object and gives it the next number. Numbers of erased objects are not handed out
// again while the counter runs upwards, which is how an old handle stays recognizable as stale.
ADSHANDLE AddObject(TEngine& AEngine, std::unique_ptr<TObject> AObj) {
  const ADSHANDLE h = AEngine.NextHandle++;
  AEngine.Objects[h] = std::move(AObj);
  return h;
}

bool EndsWithNoCase(const std::string& AText, const std::string& ASuffix) {
  if (AText.size() < ASuffix.size()) return false;
  // Compares the last characters one by one, so "Sales.ADD" ends with ".add". The cast to unsigned
  // char is needed because tolower is undefined for negative values, which bytes above 0x7F can
  // be.
  for (size_t i = 0; i < ASuffix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(AText[AText.size() - ASuffix.size() + i])) !=
        std::tolower(static_cast<unsigned char>(ASuffix[i])))
      return false;
  return true;
}

// Used on both sides wherever names are compared without case, and for the keys of the procedure
// tables. Storing a key without it would make the entry unreachable.
std::string Upper(std::string AText) {
  for (char& c : AText) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return AText;
}

// Opens a connection to a dictionary file or a folder of free tables, checking the login against
// the dictionary's users.
UNSIGNED32 Connect(TEngine& AEngine, const std::string& APath, const std::string& AUser, const std::string& APassword,
                   ADSHANDLE* AHandle) {
  // Checked before anything is opened, since a connection whose handle cannot be returned could
  // never be closed.
  if (!AHandle) return QxAds::Fail(AE_INVALID_HANDLE, "no handle given");
  auto obj = std::make_unique<TObject>();
  obj->Kind = TObject::kConnection;
  TConnection& c = obj->Conn;
  c.Path = APath;
  c.Dictionary = EndsWithNoCase(APath, ".add");
  // A dictionary is its own database file; a folder gets one file inside it. "/data" and "/data/"
  // both lead to "/data/qxads_free.sqlite", and an empty path gives the bare file name.
  c.File = c.Dictionary ? APath : APath + (APath.empty() || APath.back() == '/' ? "" : "/") + "qxads_free.sqlite";
  if (c.Dictionary) {
    const auto users = AEngine.Users.equal_range(APath);
    // A dictionary with no registered users accepts every login. As soon as it has one, the user
    // name must match without case and the password exactly.
    bool ok = users.first == users.second;
    for (auto it = users.first; it != users.second && !ok; ++it)
      ok = Upper(it->second.first) == Upper(AUser) && it->second.second == APassword;
    if (!ok) return QxAds::Fail(AE_INVALID_LOGIN, "The user name or password is not valid");
  }
  // SQLite's own mutex is switched off for this connection, which works because the engine's lock
  // already lets one call in at a time. Code that uses Db must hold that lock.
  if (sqlite3_open_v2(c.File.c_str(), &c.Db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    // SQLite usually returns a connection even when opening fails. The message has to be read from
    // it before it is closed, and it must be closed or it leaks.
    const std::string why = c.Db ? sqlite3_errmsg(c.Db) : "out of memory";
    sqlite3_close(c.Db);
    return QxAds::Fail(AE_NO_CONNECTION, "Cannot open " + c.File + ": " + why);
  }
  // Waits up to 5 seconds for a file that another connection has locked before a statement gives
  // up.
  sqlite3_busy_timeout(c.Db, 5000);
  AddCatalogFunctions(c.Db);
  // Referential integrity is enforced until the connection turns it off.
  sqlite3_exec(c.Db, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr);
  *AHandle = AddObject(AEngine, std::move(obj));
  return 0;
}

// Splits "key=value;key=value" into pairs in their order, keeping the spelling of the keys. A
// value in braces may hold semicolons, and "}}" inside it stands for one brace: "x;Data
// Source=/d;Password={p;}}q}" gives Data Source with /d and Password with p;}q, while x has no
// value and is dropped.
std::vector<std::pair<std::string, std::string>> ConnStrPairs(const std::string& AConnStr) {
  std::vector<std::pair<std::string, std::string>> pairs;
  size_t i = 0;
  const size_t n = AConnStr.size();
  while (i < n) {
    const size_t eq = AConnStr.find_first_of("=;", i);
    // A semicolon before the next equals sign means that this part has no "=". Skipping only that
    // part keeps it from being glued to the key that follows.
    if (eq == std::string::npos || AConnStr[eq] == ';') {  // no value: skipped
      i = eq == std::string::npos ? n : eq + 1;
      continue;
    }
    std::string key = AConnStr.substr(i, eq - i), value;
    i = eq + 1;
    if (i < n && AConnStr[i] == '{') {
      for (++i; i < n; ++i) {
        if (AConnStr[i] == '}') {
          if (i + 1 < n && AConnStr[i + 1] == '}') {
            // The first brace of the pair is skipped here and the second by the loop's own step,
            // so one brace is kept and the value goes on.
            value += '}';
            ++i;
            continue;
          }
          // Steps over the closing brace; anything between it and the next semicolon is then
          // ignored.
          ++i;
          break;
        }
        value += AConnStr[i];
      }
      while (i < n && AConnStr[i] != ';') ++i;
    } else {
      const size_t to = std::min(AConnStr.find(';', i), n);
      value = AConnStr.substr(i, to - i);
      i = to;
    }
    // Steps over the semicolon. At the end of the text this moves past the end, and the outer loop
    // stops.
    ++i;
    pairs.emplace_back(std::move(key), std::move(value));
  }
  return pairs;
}

// The value of key AKey (without regard to case); empty when absent.
std::string ConnStrValue(const std::vector<std::pair<std::string, std::string>>& APairs, const std::string& AKey) {
  // The first pair with the key wins when a key is given twice.
  for (const auto& [key, value] : APairs)
    if (Upper(key) == Upper(AKey)) return value;
  return std::string();
}

// Runs statements that return no rows. A failure goes through SqlFail with the statement text, so
// callers can return the result as their own answer.
UNSIGNED32 Exec(TConnection& AConn, const char* ASql) {
  if (sqlite3_exec(AConn.Db, ASql, nullptr, nullptr, nullptr) != SQLITE_OK) return SqlFail(AConn.Db, ASql);
  return 0;
}

// Only the W entries (not in the legacy build) take UTF-16 text.
std::string FromUtf16(const WCHAR16* AText) {
  std::string s;
  // A null pointer gives an empty text, and the text ends at the first zero unit.
  for (; AText && *AText; ++AText) {
    char32_t c = *AText;
    // Looking one unit ahead stays inside the text, because the current unit is not zero and so at
    // least the terminator follows. A surrogate without its partner is not combined and is written
    // as three bytes like other units of that size.
    if (c >= 0xD800 && c < 0xDC00 && AText[1] >= 0xDC00 && AText[1] < 0xE000) {
      // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which is written below
      // as the bytes F0 9F 98 80.
      c = 0x10000 + ((c - 0xD800) << 10) + (AText[1] - 0xDC00);
      ++AText;
    }
    if (c < 0x80) {
      s += static_cast<char>(c);
    } else if (c < 0x800) {
      // Example: 0xE9 becomes C3 A9, the upper bits in the lead byte and the lower six in the
      // second.
      s += static_cast<char>(0xC0 | (c >> 6));
      s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      s += static_cast<char>(0xE0 | (c >> 12));
      s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      s += static_cast<char>(0xF0 | (c >> 18));
      s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return s;
}

std::string FieldText(ADSFIELD AField) {
  // A field argument is either a pointer to a name or a small column number passed in the pointer
  // itself. Values up to C_ADSMaxFieldNo are numbers and must not be dereferenced; they are shown
  // as "#3".
  const auto v = reinterpret_cast<uintptr_t>(AField);
  return v > C_ADSMaxFieldNo ? Str(AField) : "#" + Num(static_cast<long long>(v));
}

// The cursor of a handle and the column a field reference names (by number or name, without regard
// to case); fails with 5018 or 5072.
UNSIGNED32 ColumnOf(TEngine& AEngine, ADSHANDLE AHandle, ADSFIELD AField, TCursor*& ACursor, size_t& AIndex) {
  TObject* obj = Find(AEngine, AHandle, TObject::kCursor);
  if (!obj) return QxAds::Fail(AE_INVALID_HANDLE, "Invalid table handle " + Num(AHandle));
  ACursor = &obj->Cursor;
  const auto v = reinterpret_cast<uintptr_t>(AField);
  if (v <= C_ADSMaxFieldNo) {
    // Column numbers start at 1 and the index at 0, so field 3 of a five-column cursor gives index
    // 2, while 0 and 6 fail.
    if (v < 1 || v > ACursor->Columns.size()) return QxAds::Fail(AE_INVALID_FIELD, "Invalid field " + FieldText(AField));
    AIndex = v - 1;
    return 0;
  }
  const std::string name = Upper(Str(AField));
  // The output parameter is the loop variable, so it already holds the column found when the loop
  // returns. After a failure it has no usable value.
  for (AIndex = 0; AIndex < ACursor->Columns.size(); ++AIndex)
    if (Upper(ACursor->Columns[AIndex].Name) == name) return 0;
  return QxAds::Fail(AE_INVALID_FIELD, "Invalid field " + FieldText(AField));
}

// The value of the current record's column; fails with 5022 (no current record) at BOF or EOF.
UNSIGNED32 ValueOf(TEngine& AEngine, ADSHANDLE AHandle, ADSFIELD AField, const TValue*& AValue) {
  TCursor* cur = nullptr;
  size_t index = 0;
  if (UNSIGNED32 rc = ColumnOf(AEngine, AHandle, AField, cur, index)) return rc;
  // The position is checked before a row is touched: below 0 is before the first record, and the
  // row count or more is after the last. An empty cursor therefore fails at every position.
  if (cur->Pos < 0 || cur->Pos >= static_cast<long long>(cur->Rows.size()))
    return QxAds::Fail(AE_NO_CURRENT_RECORD, "No current record");
  // Points into the cursor's own row and copies nothing, so it may be used only under the lock and
  // while the rows stay as they are.
  AValue = &cur->Rows[cur->Pos][index];
  return 0;
}

UNSIGNED32 CursorOf(TEngine& AEngine, ADSHANDLE AHandle, TCursor*& ACursor) {
  TObject* obj = Find(AEngine, AHandle, TObject::kCursor);
  if (!obj) return QxAds::Fail(AE_INVALID_HANDLE, "Invalid table handle " + Num(AHandle));
  ACursor = &obj->Cursor;
  return 0;
}

// Settings: a text and a number, read and written under the lock.
UNSIGNED32 GetSetting(const char* AEntry, std::string TEngine::*AField, UNSIGNED8* ABuf, UNSIGNED16* ALen) {
  // One body serves the date format, default path and search path; the member pointer picks the
  // text. The entry name comes from the caller so that the log and injected failures see the
  // public function and not this helper.
  TEngine& e = Engine();
  std::lock_guard<std::mutex> g(e.Lock);
  if (UNSIGNED32 rc = Enter(e, AEntry, Num(ALen ? *ALen : 0))) return rc;
  return PutText(e, e.*AField, ABuf, ALen);
}

UNSIGNED32 SetSetting(const char* AEntry, std::string TEngine::*AField, UNSIGNED8* AValue) {
  TEngine& e = Engine();
  std::lock_guard<std::mutex> g(e.Lock);
  if (UNSIGNED32 rc = Enter(e, AEntry, Str(AValue))) return rc;
  // Reached only when no failure was injected, so a failed call leaves the setting unchanged. A
  // null value stores an empty text.
  e.*AField = Str(AValue);
  return 0;
}

UNSIGNED32 GetWord(const char* AEntry, UNSIGNED16 TEngine::*AField, UNSIGNED16* AValue) {
  TEngine& e = Engine();
  std::lock_guard<std::mutex> g(e.Lock);
  if (UNSIGNED32 rc = Enter(e, AEntry, "")) return rc;
  // A null target is accepted: the call is logged and succeeds without returning a value.
  if (AValue) *AValue = e.*AField;
  return 0;
}

UNSIGNED32 SetWord(const char* AEntry, UNSIGNED16 TEngine::*AField, UNSIGNED16 AValue) {
  TEngine& e = Engine();
  std::lock_guard<std::mutex> g(e.Lock);
  if (UNSIGNED32 rc = Enter(e, AEntry, Num(AValue))) return rc;
  e.*AField = AValue;
  return 0;
}

// Records the error for the calling thread and returns the code, so a function can fail in one
// return statement. It does not take the lock, which its callers usually hold already and which
// cannot be taken twice by one thread.
UNSIGNED32 Fail(UNSIGNED32 ACode, const std::string& AText) {
  GLastError.Code = ACode;
  GLastError.Text = AText;
  return ACode;
}

// The answer of entries with no implementation. They are still logged and can still have a failure
// injected, and otherwise return an error that names the entry.
UNSIGNED32 NotBuilt(const char* AEntry) {
  TEngine& e = Engine();
  std::lock_guard<std::mutex> g(e.Lock);
  if (UNSIGNED32 rc = Enter(e, AEntry, "")) return rc;
  return Fail(QXADS_NOT_BUILT, std::string(AEntry) + " is not built yet in the Quonix Advantage stand-in");
}

}  // namespace QxAds

// ---------------------------------------------------------------------------------------------
// Control

extern "C" {

// Brings settings, registered data, the log and pending failures back to their starting values.
// Objects that are still open stay open and keep their handles, so a forgotten handle still shows
// in qxads_live_handles after a reset.
void qxads_reset(void) {
  TEngine& e = Engine();
  std::lock_guard<std::mutex> g(e.Lock);
  e.Users.clear();
  e.Procedures.clear();
  e.ProcedureNames.clear();
  e.ProcedureArgs.clear();
  e.Servers.clear();
  e.Encrypted.clear();
  e.ServerVersion = "10.10.0.5";
  e.Description = CDescription;
  e.Failures.clear();
  e.Calls.clear();
  e.Quiet = false;
  e.ConnectPairs.clear();
  e.LengthExcess = 0;
  e.NullTerminate = true;
  e.DateFormat = "MM/DD/CCYY";
  e.DefaultPath.clear();
  e.SearchPath.clear();
  e.Decimals = 2;
  e.Epoch = 1900;
  e.ShowDeleted = 0;
  e.Exact = 0;
  // Connections marked as lost work again, since the mark was the only thing that made them fail.
  for (auto& [h, obj] : e.Objects)
    if (obj->Kind == TObject::kConnection) obj->Conn.Lost = false;
}

void qxads_add_user(const char* dictionary, const char* user, const char* password) {
  TEngine& e = Engine();
  std::lock_guard<std::mutex> g(e.Lock);
  // Adding the first user closes the dictionary to unknown logins, see Connect. The path must be
  // given as it will be given when connecting.
  e.Users.emplace(dictionary, std::make_pair(std::string(user), std::string(password)));
}

void qxads_register_procedure(const char* name, const char* sql) {
  TEngine& e = Engine();
  std::lock_guard<std::mutex> g(e.Lock);
  // The key is in upper case so that a procedure is found in any spelling; the name as registered
  // is kept beside it. Registering the same name again replaces the statement.
  e.Procedures[Upper(name)] = sql;
  e.ProcedureNames[Upper(name)] = name;
}

void qxads_describe_procedure(const char* name, const char* arguments) {
  TEngine& e = Engine();
  std::lock_guard<std::mutex> g(e.Lock);
  // Describing a procedure again replaces its earlier arguments, and null or blank text leaves it
  // with none.
  std::vector<TProcArg>& args = e.ProcedureArgs[Upper(name)];
  args.clear();
  // "IN a INTEGER, OUT r NUMERIC(12,2)": a type's own commas sit inside its parentheses.
  for (const std::string& item : SplitArguments(std::string("(") + (arguments ? arguments : "") + ")")) {
    // Each item consists of direction, name and type, and all three must be there. " OUT r
    // NUMERIC(12,2)" gives direction 3, name r and type NUMERIC(12,2); the type takes the rest of
    // the item and may contain spaces.
    const size_t from = item.find_first_not_of(' ');
    if (from == std::string::npos) continue;
    const size_t dirEnd = item.find(' ', from), nameFrom = item.find_first_not_of(' ', dirEnd);
    const size_t nameEnd = item.find(' ', nameFrom);
    TProcArg a;
    // Only OUT, in any case, gives 3; every other word counts as an input and gives 1.
    a.Direction = Upper(item.substr(from, dirEnd - from)) == "OUT" ? 3 : 1;
    a.Name = item.substr(nameFrom, nameEnd - nameFrom);
    a.Type = item.substr(item.find_first_not_of(' ', nameEnd));
    args.push_back(a);
  }
}

void qxads_add_server(const char* name, const char* address, int port) {
  TEngine& e = Engine();
  std::lock_guard<std::mutex> g(e.Lock);
  e.Servers.push_back({name ? name : "", address ? address : "", port});
}

void qxads_set_server_version(const char* version) {
  TEngine& e = Engine();
  std::lock_guard<std::mutex> g(e.Lock);
  e.ServerVersion = version;
}

void qxads_set_description(const char* text) {
  TEngine& e = Engine();
  std::lock_guard<std::mutex> g(e.Lock);
  // Null and empty text both bring the default description back.
  e.Description = text && *text ? text : CDescription;
}

void qxads_fail_next(const char* entry, unsigned code, const char* text) {
  TEngine& e = Engine();
  std::lock_guard<std::mutex> g(e.Lock);
  // Waits in the queue until Enter meets a call of exactly this name. A failure whose entry is
  // never called stays until qxads_reset.
  e.Failures.push_back({entry, code, text ? text : ""});
}

void qxads_lose_connections(void) {
  TEngine& e = Engine();
  std::lock_guard<std::mutex> g(e.Lock);
  // Marks only the connections open now; later ones work normally. The handles remain valid, so
  // the caller can still ask whether the connection is alive and disconnect it.
  for (auto& [h, obj] : e.Objects)
    if (obj->Kind == TObject::kConnection) obj->Conn.Lost = true;
}

void qxads_set_quiet(int quiet) {
  TEngine& e = Engine();
  std::lock_guard<std::mutex> g(e.Lock);
  e.Quiet = quiet != 0;
}

void qxads_set_length_excess(unsigned excess) {
  TEngine& e = Engine();
  std::lock_guard<std::mutex> g(e.Lock);
  e.LengthExcess = excess;
}

int qxads_table_encrypted(const char* file, const char* table) {
  TEngine& e = Engine();
  std::lock_guard<std::mutex> g(e.Lock);
  // The file has to be spelled as it was stored, while the table name is looked up without regard
  // to case.
  return e.Encrypted.count({file, Upper(table)}) ? 1 : 0;
}

int qxads_live_handles(void) {
  TEngine& e = Engine();
  std::lock_guard<std::mutex> g(e.Lock);
  // Counts connections, statements and cursors together. A test that closes what it opens finds
  // the same number before and after.
  return static_cast<int>(e.Objects.size());
}

int qxads_null_terminate(void) {
  TEngine& e = Engine();
  std::lock_guard<std::mutex> g(e.Lock);
  return e.NullTerminate ? 1 : 0;
}

int qxads_connect_key_count(void) {
  TEngine& e = Engine();
  std::lock_guard<std::mutex> g(e.Lock);
  return static_cast<int>(e.ConnectPairs.size());
}

const char* qxads_connect_value(const char* key) {
  TEngine& e = Engine();
  std::lock_guard<std::mutex> g(e.Lock);
  // Answers from the connection string last accepted by AdsConnect101, with null for an absent
  // key, so absent and empty can be told apart. The pointer belongs to the stored pair and must be
  // copied before another such connect or a reset.
  for (const auto& [k, value] : e.ConnectPairs)
    if (Upper(k) == Upper(key)) return value.c_str();
  return nullptr;
}

int qxads_call_count(void) {
  TEngine& e = Engine();
  std::lock_guard<std::mutex> g(e.Lock);
  return static_cast<int>(e.Calls.size());
}

const char* qxads_call(int index) {
  TEngine& e = Engine();
  std::lock_guard<std::mutex> g(e.Lock);
  // Index 0 is the oldest call. The text belongs to the log, which further calls may move in
  // memory, so copy it before making another one.
  if (index < 0 || index >= static_cast<int>(e.Calls.size())) return nullptr;
  return e.Calls[index].c_str();
}

int qxads_calls_of(const char* entry) {
  TEngine& e = Engine();
  std::lock_guard<std::mutex> g(e.Lock);
  // The bracket belongs to the prefix so that only whole names count: "AdsGetDateFormat" does not
  // also count calls of AdsGetDateFormat60.
  const std::string prefix = std::string(entry) + "(";
  return static_cast<int>(std::count_if(e.Calls.begin(), e.Calls.end(),
                                        [&](const std::string& c) { return c.compare(0, prefix.size(), prefix) == 0; }));
}

}  // extern "C"

// ---------------------------------------------------------------------------------------------
// The engine, its settings and its last error

UNSIGNED32 AdsGetVersion(UNSIGNED32* pulMajor, UNSIGNED32* pulMinor, UNSIGNED8* pucLetter, UNSIGNED8* pucDesc,
                         UNSIGNED16* pusDescLen) {
  TEngine& e = Engine();
  std::lock_guard<std::mutex> g(e.Lock);
  if (UNSIGNED32 rc = Enter(e, "AdsGetVersion", Num(pusDescLen ? *pusDescLen : 0))) return rc;
#ifdef QX_ADS_LEGACY
  const UNSIGNED32 major = 9, minor = 1;
  const char letter = 'a';
#else
  const UNSIGNED32 major = 10, minor = 10;
  const char letter = 'b';
#endif
  // The numbers are written before the description is tried, so they are valid even when the call
  // fails because the text buffer is too small.
  if (pulMajor) *pulMajor = major;
  if (pulMinor) *pulMinor = minor;
  if (pucLetter) *pucLetter = static_cast<UNSIGNED8>(letter);
  return PutText(e, e.Description, pucDesc, pusDescLen);
}

UNSIGNED32 AdsNullTerminateStrings(UNSIGNED16 bTerminate) {
  TEngine& e = Engine();
  std::lock_guard<std::mutex> g(e.Lock);
  if (UNSIGNED32 rc = Enter(e, "AdsNullTerminateStrings", Num(bTerminate))) return rc;
  // Applies to the whole engine and to later copies made by PutText; texts already handed out do
  // not change.
  e.NullTerminate = bTerminate != 0;
  return 0;
}

UNSIGNED32 AdsGetLastError(UNSIGNED32* pulErrCode, UNSIGNED8* pucBuf, UNSIGNED16* pusBufLen) {
  // Not logged and never failed: it tells about the call before it.
  TEngine& e = Engine();
  std::lock_guard<std::mutex> g(e.Lock);
  if (pulErrCode) *pulErrCode = GLastError.Code;
  std::string text = GLastError.Text;
  // Cutting the text to the room given keeps PutText from failing. Such a failure would be
  // recorded as the last error and replace the very message the caller asked for.
  if (pusBufLen && text.size() > *pusBufLen) text.resize(*pusBufLen);
  return PutText(e, text, pucBuf, pusBufLen);
}

UNSIGNED32 AdsGetDateFormat(UNSIGNED8* pucFormat, UNSIGNED16* pusLen) {
  return GetSetting("AdsGetDateFormat", &TEngine::DateFormat, pucFormat, pusLen);
}
UNSIGNED32 AdsSetDateFormat(UNSIGNED8* pucFormat) { return SetSetting("AdsSetDateFormat", &TEngine::DateFormat, pucFormat); }
UNSIGNED32 AdsGetDefault(UNSIGNED8* pucDefault, UNSIGNED16* pusLen) {
  return GetSetting("AdsGetDefault", &TEngine::DefaultPath, pucDefault, pusLen);
}
UNSIGNED32 AdsSetDefault(UNSIGNED8* pucDefault) { return SetSetting("AdsSetDefault", &TEngine::DefaultPath, pucDefault); }
UNSIGNED32 AdsGetSearchPath(UNSIGNED8* pucPath, UNSIGNED16* pusLen) {
  return GetSetting("AdsGetSearchPath", &TEngine::SearchPath, pucPath, pusLen);
}
UNSIGNED32 AdsSetSearchPath(UNSIGNED8* pucPath) { return SetSetting("AdsSetSearchPath", &TEngine::SearchPath, pucPath); }
UNSIGNED32 AdsGetDecimals(UNSIGNED16* pusDecimals) { return GetWord("AdsGetDecimals", &TEngine::Decimals, pusDecimals); }
UNSIGNED32 AdsSetDecimals(UNSIGNED16 usDecimals) { return SetWord("AdsSetDecimals", &TEngine::Decimals, usDecimals); }
UNSIGNED32 AdsGetDeleted(UNSIGNED16* pbShow) { return GetWord("AdsGetDeleted", &TEngine::ShowDeleted, pbShow); }
UNSIGNED32 AdsShowDeleted(UNSIGNED16 bShow) { return SetWord("AdsShowDeleted", &TEngine::ShowDeleted, bShow); }
UNSIGNED32 AdsGetEpoch(UNSIGNED16* pusCentury) { return GetWord("AdsGetEpoch", &TEngine::Epoch, pusCentury); }
UNSIGNED32 AdsSetEpoch(UNSIGNED16 usCentury) { return SetWord("AdsSetEpoch", &TEngine::Epoch, usCentury); }
UNSIGNED32 AdsGetExact(UNSIGNED16* pbExact) { return GetWord("AdsGetExact", &TEngine::Exact, pbExact); }
UNSIGNED32 AdsSetExact(UNSIGNED16 bExact) { return SetWord("AdsSetExact", &TEngine::Exact, bExact); }

// ---------------------------------------------------------------------------------------------
// Connections

UNSIGNED32 AdsConnect60(UNSIGNED8* pucServerPath, UNSIGNED16 usServerTypes, UNSIGNED8* pucUserName,
                        UNSIGNED8* pucPassword, UNSIGNED32 ulOptions, ADSHANDLE* phConnect) {
  TEngine& e = Engine();
  std::lock_guard<std::mutex> g(e.Lock);
  // The password is written as "***", since the log can be read back through qxads_call.
  if (UNSIGNED32 rc = Enter(e, "AdsConnect60",
                            Args({Str(pucServerPath), Num(usServerTypes), Str(pucUserName), "***", Num(ulOptions)})))
    return rc;
  return Connect(e, Str(pucServerPath), Str(pucUserName), Str(pucPassword), phConnect);
}

#ifndef QX_ADS_LEGACY
UNSIGNED32 AdsConnect101(UNSIGNED8* pucConnectString, ADSHANDLE* phConnectionOptions, ADSHANDLE* phConnect) {
  TEngine& e = Engine();
  std::lock_guard<std::mutex> g(e.Lock);
  // The string is taken apart before Enter because the log line is built from the pairs, with the
  // passwords masked.
  const std::string s = Str(pucConnectString);
  // The log masks the value of every password key.
  const auto pairs = ConnStrPairs(s);
  std::string logged;
  for (const auto& [key, value] : pairs) {
    const std::string k = Upper(key);
    const bool secret = k == "PASSWORD" || k == "DDPASSWORD" || k == "ENCRYPTIONPASSWORD";
    logged += (logged.empty() ? "" : ";") + key + "=" + (secret ? std::string("***") : value);
  }
  if (UNSIGNED32 rc = Enter(e, "AdsConnect101", logged)) return rc;
  // Kept even when the connect below fails, so a test can look at what was sent. An injected
  // failure returns earlier and leaves the previous pairs in place.
  e.ConnectPairs = pairs;
  return Connect(e, ConnStrValue(pairs, "Data Source"), ConnStrValue(pairs, "User ID"), ConnStrValue(pairs, "Password"),
                 phConnect);
}
#endif

UNSIGNED32 AdsDisconnect(ADSHANDLE hConnect) {
  TEngine& e = Engine();
  std::lock_guard<std::mutex> g(e.Lock);
  if (UNSIGNED32 rc = Enter(e, "AdsDisconnect", Num(hConnect))) return rc;
  // Uses Find and not ConnOf, so a lost connection can still be closed and its handle released.
  TObject* obj = Find(e, hConnect, TObject::kConnection);
  if (!obj) return QxAds::Fail(AE_INVALID_HANDLE, "Invalid connection handle " + Num(hConnect));
  // The statements of the connection go with it.
  for (auto it = e.Objects.begin(); it != e.Objects.end();)
    if (it->second->Kind == TObject::kStatement && it->second->Stmt.Connection == hConnect)
      it = e.Objects.erase(it);
    else
      ++it;
  // This form of close accepts statements that are still open and puts the real closing off until
  // the last of them is finalized. It must come before the erase below, which destroys the object
  // that obj points to.
  sqlite3_close_v2(obj->Conn.Db);
  DropEvents(e, hConnect);
  e.Objects.erase(hConnect);
  return 0;
}

UNSIGNED32 AdsIsConnectionAlive(ADSHANDLE hConnect, UNSIGNED16* pbConnectionIsAlive) {
  TEngine& e = Engine();
  std::lock_guard<std::mutex> g(e.Lock);
  if (UNSIGNED32 rc = Enter(e, "AdsIsConnectionAlive", Num(hConnect))) return rc;
  TObject* obj = Find(e, hConnect, TObject::kConnection);
  if (!obj) return QxAds::Fail(AE_INVALID_HANDLE, "Invalid connection handle " + Num(hConnect));
  // A lost connection is a successful answer of 0 here; only an unknown handle is an error.
  if (pbConnectionIsAlive) *pbConnectionIsAlive = obj->Conn.Lost ? 0 : 1;
  return 0;
}

UNSIGNED32 AdsGetConnectionPath(ADSHANDLE hConnect, UNSIGNED8* pucConnectionPath, UNSIGNED16* pusLen) {
  return OnConnection("AdsGetConnectionPath", hConnect, "", [&](TEngine& e, TConnection& c) {
    // Returns the path as given when connecting. For a folder of free tables that is the folder
    // and not the database file inside it.
    return PutText(e, c.Path, pucConnectionPath, pusLen);
  });
}

#ifndef QX_ADS_LEGACY
UNSIGNED32 AdsGetCollation(ADSHANDLE hConnect, UNSIGNED8* pucCollation, UNSIGNED16* pusLen) {
  return OnConnection("AdsGetCollation", hConnect, "", [&](TEngine& e, TConnection& c) {
    return PutText(e, c.Collation, pucCollation, pusLen);
  });
}
UNSIGNED32 AdsSetCollation(ADSHANDLE hConnect, UNSIGNED8* pucCollation) {
  return OnConnection("AdsSetCollation", hConnect, Str(pucCollation), [&](TEngine&, TConnection& c) {
    c.Collation = Str(pucCollation);
    return UNSIGNED32(0);
  });
}
#endif

UNSIGNED32 AdsGetDateFormat60(ADSHANDLE hConnect, UNSIGNED8* pucFormat, UNSIGNED16* pusLen) {
  return OnConnection("AdsGetDateFormat60", hConnect, "", [&](TEngine& e, TConnection& c) {
    // This format belongs to the connection. AdsSetDateFormat changes the engine-wide one and does
    // not touch it.
    return PutText(e, c.DateFormat, pucFormat, pusLen);
  });
}
UNSIGNED32 AdsSetDateFormat60(ADSHANDLE hConnect, UNSIGNED8* pucFormat) {
  return OnConnection("AdsSetDateFormat60", hConnect, Str(pucFormat), [&](TEngine&, TConnection& c) {
    c.DateFormat = Str(pucFormat);
    return UNSIGNED32(0);
  });
}

// Generates one function that sets one flag of a connection. #AEntry turns the function's name
// into the text that is logged and matched against injected failures, so the two cannot drift
// apart.
#define QX_ADS_ENFORCEMENT(AEntry, AFlag, AValue)                                           \
  UNSIGNED32 AEntry(ADSHANDLE hConnect) {                                                   \
    return OnConnection(#AEntry, hConnect, "", [&](TEngine&, TConnection& c) {              \
      c.AFlag = AValue;                                                                     \
      return UNSIGNED32(0);                                                                 \
    });                                                                                     \
  }
QX_ADS_ENFORCEMENT(AdsEnableAutoIncEnforcement, AutoIncEnforcement, true)
QX_ADS_ENFORCEMENT(AdsDisableAutoIncEnforcement, AutoIncEnforcement, false)
QX_ADS_ENFORCEMENT(AdsEnableUniqueEnforcement, UniqueEnforcement, true)
QX_ADS_ENFORCEMENT(AdsDisableUniqueEnforcement, UniqueEnforcement, false)
#undef QX_ADS_ENFORCEMENT

// Referential integrity is SQLite's foreign-key switch (which SQLite ignores inside a transaction).
UNSIGNED32 AdsEnableRI(ADSHANDLE hConnect) {
  return OnConnection("AdsEnableRI", hConnect, "", [&](TEngine&, TConnection& c) {
    c.RIEnforcement = true;
    return Exec(c, "PRAGMA foreign_keys = ON");
  });
}
UNSIGNED32 AdsDisableRI(ADSHANDLE hConnect) {
  return OnConnection("AdsDisableRI", hConnect, "", [&](TEngine&, TConnection& c) {
    c.RIEnforcement = false;
    return Exec(c, "PRAGMA foreign_keys = OFF");
  });
}

// Data dictionary properties live in the dictionary's own table qx__ddprops (id, value); free
// tables answer 5125. A property never set reads as empty.
UNSIGNED32 AdsDDGetDatabaseProperty(ADSHANDLE hObject, UNSIGNED16 usPropertyID, void* pvProperty,
                                    UNSIGNED16* pusPropertyLen) {
  return OnConnection("AdsDDGetDatabaseProperty", hObject, Num(usPropertyID), [&](TEngine&, TConnection& c) {
    if (!c.Dictionary) return QxAds::Fail(AE_NOT_A_DICTIONARY, "The connection is not to a data dictionary");
    if (!pusPropertyLen) return QxAds::Fail(AE_INSUFFICIENT_BUFFER, "no length given");
    std::string value;
    sqlite3_stmt* st = nullptr;
    // Preparing fails while the table does not exist, that is, before the first property is set.
    // That case falls through with an empty value and is no error; finalizing a null statement
    // does nothing.
    if (sqlite3_prepare_v2(c.Db, "SELECT value FROM qx__ddprops WHERE id = ?", -1, &st, nullptr) == SQLITE_OK) {
      sqlite3_bind_int(st, 1, usPropertyID);
      if (sqlite3_step(st) == SQLITE_ROW)
        value.assign(static_cast<const char*>(sqlite3_column_blob(st, 0)), sqlite3_column_bytes(st, 0));
    }
    sqlite3_finalize(st);
    // The needed size is returned with the error, so the caller can repeat the call with enough
    // room. The value is copied as raw bytes without a terminator, and its length is the only sign
    // of where it ends.
    if (value.size() > *pusPropertyLen) {
      *pusPropertyLen = static_cast<UNSIGNED16>(value.size());
      return QxAds::Fail(AE_INSUFFICIENT_BUFFER, "The buffer is too small for the property");
    }
    if (pvProperty) std::memcpy(pvProperty, value.data(), value.size());
    *pusPropertyLen = static_cast<UNSIGNED16>(value.size());
    return UNSIGNED32(0);
  });
}

UNSIGNED32 AdsDDSetDatabaseProperty(ADSHANDLE hObject, UNSIGNED16 usPropertyID, void* pvProperty,
                                    UNSIGNED16 usPropertyLen) {
  return OnConnection("AdsDDSetDatabaseProperty", hObject, Num(usPropertyID), [&](TEngine&, TConnection& c) {
    if (!c.Dictionary) return QxAds::Fail(AE_NOT_A_DICTIONARY, "The connection is not to a data dictionary");
    // The table is created on the first write, so reading alone never changes a dictionary.
    if (UNSIGNED32 rc = Exec(c, "CREATE TABLE IF NOT EXISTS qx__ddprops (id INTEGER PRIMARY KEY, value BLOB)")) return rc;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(c.Db, "INSERT OR REPLACE INTO qx__ddprops VALUES (?, ?)", -1, &st, nullptr) != SQLITE_OK)
      return SqlFail(c.Db, "qx__ddprops");
    sqlite3_bind_int(st, 1, usPropertyID);
    // SQLITE_TRANSIENT makes SQLite take its own copy of the caller's buffer. The empty literal
    // stands in for a null pointer because binding null would store NULL and not an empty value.
    sqlite3_bind_blob(st, 2, pvProperty ? pvProperty : "", pvProperty ? usPropertyLen : 0, SQLITE_TRANSIENT);
    // The result is kept in a variable because the statement has to be finalized on success and
    // failure alike before returning.
    const int rc = sqlite3_step(st);
    sqlite3_finalize(st);
    return rc == SQLITE_DONE ? UNSIGNED32(0) : SqlFail(c.Db, "qx__ddprops");
  });
}

// ---------------------------------------------------------------------------------------------
// Transactions: one level on SQLite; savepoints are SQLite's.

UNSIGNED32 AdsBeginTransaction(ADSHANDLE hConnect) {
  return OnConnection("AdsBeginTransaction", hConnect, "", [&](TEngine&, TConnection& c) {
    // SQLite cannot nest BEGIN, so only the outermost call reaches it and further ones just raise
    // the count. If BEGIN fails, the count stays 0.
    if (c.TransactionCount == 0)
      if (UNSIGNED32 rc = Exec(c, "BEGIN")) return rc;
    ++c.TransactionCount;
    return UNSIGNED32(0);
  });
}

UNSIGNED32 AdsCommitTransaction(ADSHANDLE hConnect) {
  return OnConnection("AdsCommitTransaction", hConnect, "", [&](TEngine&, TConnection& c) {
    if (c.TransactionCount == 0) return QxAds::Fail(AE_NO_TRANSACTION, "No transaction is active");
    if (UNSIGNED32 rc = Exec(c, "COMMIT")) return rc;
    // One commit ends all levels: after three begins the count is 3, and this single call brings
    // it to 0. When COMMIT fails the count is left alone, so the transaction still counts as open
    // and can be committed again or rolled back.
    c.TransactionCount = 0;
    return UNSIGNED32(0);
  });
}

UNSIGNED32 AdsCreateSavepoint(ADSHANDLE hConnect, UNSIGNED8* pucSavepoint, UNSIGNED32 ulOptions) {
  return OnConnection("AdsCreateSavepoint", hConnect, Args({Str(pucSavepoint), Num(ulOptions)}),
                      [&](TEngine&, TConnection& c) {
                        // Outside a transaction SQLite would let SAVEPOINT open one by itself, and
                        // TransactionCount would know nothing of it. The check keeps the two in
                        // step.
                        if (c.TransactionCount == 0) return QxAds::Fail(AE_NO_TRANSACTION, "No transaction is active");
                        const std::string sql = "SAVEPOINT \"" + Str(pucSavepoint) + "\"";
                        return Exec(c, sql.c_str());
                      });
}

UNSIGNED32 AdsRollbackTransaction80(ADSHANDLE hConnect, UNSIGNED8* pucSavepoint, UNSIGNED32 ulOptions) {
  return OnConnection("AdsRollbackTransaction80", hConnect, Args({Str(pucSavepoint), Num(ulOptions)}),
                      [&](TEngine&, TConnection& c) {
                        if (c.TransactionCount == 0) return QxAds::Fail(AE_NO_TRANSACTION, "No transaction is active");
                        // With a name only the work since that savepoint is undone. The
                        // transaction and the savepoint itself stay, so the count does not change.
                        // A null or empty name rolls back everything and ends all levels.
                        if (pucSavepoint && *pucSavepoint) {
                          const std::string sql = "ROLLBACK TO \"" + Str(pucSavepoint) + "\"";
                          return Exec(c, sql.c_str());
                        }
                        if (UNSIGNED32 rc = Exec(c, "ROLLBACK")) return rc;
                        c.TransactionCount = 0;
                        return UNSIGNED32(0);
                      });
}

#ifndef QX_ADS_LEGACY
UNSIGNED32 AdsGetTransactionCount(ADSHANDLE hConnect, UNSIGNED32* pulTransactionCount) {
  return OnConnection("AdsGetTransactionCount", hConnect, "", [&](TEngine&, TConnection& c) {
    // Reports the number of begins since the transaction started, 0 when none is active;
    // savepoints are not counted.
    if (pulTransactionCount) *pulTransactionCount = c.TransactionCount;
    return UNSIGNED32(0);
  });
}
#endif

