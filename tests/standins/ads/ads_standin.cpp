// The stand-in Advantage engine: the entries built so far, over SQLite. Handles are 32-bit ids into
// one table of objects (connections, statements, cursors); a stale id answers 5018 (invalid handle).
// The last error belongs to the calling thread. One lock guards all state; every connection has a
// SQLite connection of its own, and nothing process-wide of SQLite is configured.
//
// Cursors are read-only copies of a result: executing a query reads all its rows, so the engine's
// navigation (top, bottom, skip, record numbers) works on that copy.
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <sys/stat.h>

#include <ctime>
#include <mutex>
#include <set>
#include <tuple>
#include <string>
#include <vector>

#include "ads_standin.h"
#include "ads_standin_entries.h"

namespace {

constexpr UNSIGNED32 AE_INVALID_HANDLE = 5018;
constexpr UNSIGNED32 AE_NO_TRANSACTION = 5047;
constexpr UNSIGNED32 AE_INVALID_FIELD = 5072;
constexpr UNSIGNED32 AE_NO_CONNECTION = 6060;
constexpr UNSIGNED32 AE_READ_ONLY = 5076;  // the stand-in's code for writing a result cursor
constexpr UNSIGNED32 AE_NO_CURRENT_RECORD = 5022;

// Engine field types the cursors report.
constexpr UNSIGNED16 CLogical = 1, CNumeric = 2, CDate = 3, CString = 4, CMemo = 5, CBinary = 6, CVarChar = 8,
                     CDouble = 10, CInteger = 11, CTime = 13, CTimeStamp = 14, CAutoInc = 15, CMoney = 18,
                     CLongLong = 19;

struct TValue {
  bool Null = true;
  bool IsText = false;  // else a number in Int or Real
  bool IsBlob = false;  // text bytes bound as a blob
  long long Int = 0;
  double Real = 0;
  std::string Text;
};

struct TColumn {
  std::string Name;
  UNSIGNED16 Type = CString;
  UNSIGNED32 Length = 0;
  UNSIGNED16 Decimals = 0;
};

// The progress callback of the calling thread: called before and while a statement runs.
struct TCallbackReg {
  TAdsCallback Fn = nullptr;
  ADSCALLBACKID Id = 0;
};
thread_local TCallbackReg GCallback;

struct TConnection {
  std::string Path;
  std::string File;  // the SQLite file
  bool Dictionary = false;
  sqlite3* Db = nullptr;
  bool Lost = false;
  UNSIGNED32 TransactionCount = 0;
  std::string Collation;
  std::string DateFormat = "MM/DD/CCYY";
  bool AutoIncEnforcement = true, RIEnforcement = true, UniqueEnforcement = true;
  bool AutoCommit = true;
};

struct TStatement {
  ADSHANDLE Connection = 0;
  std::string Prepared;
  UNSIGNED32 Affected = 0;
  UNSIGNED32 LastAutoInc = 0;
  // Parameter values by upper-cased name (without ":") and by 1-based position.
  std::map<std::string, TValue> Named;
  std::map<int, TValue> Positional;
  // Options stored as set; the stand-in's cursors do not depend on them.
  UNSIGNED32 Timeout = 0;
  UNSIGNED16 ReadOnly = 2, CharType = 1, LockType = 1, TableType = 0;
  std::string Collation;
};

struct TCursor {
  std::vector<TColumn> Columns;
  std::vector<std::vector<TValue>> Rows;
  long long Pos = 0;  // 0-based; Rows.size() after the last (EOF)
  bool Bof = false;
  UNSIGNED16 CacheRecords = 0;
  // A table opened or created by name: its rows are SQLite's, by rowid (0 for a row appended and
  // not yet written); deleted rows are marked until the table is packed.
  bool IsTable = false;
  ADSHANDLE Connection = 0;
  std::string File, Table;
  bool Exclusive = false;
  std::vector<long long> RowIds;
  std::vector<bool> Deleted;
  UNSIGNED16 TableType = 0, CharType = 1, LockType = 1, Rights = 2;
};

struct TObject {
  enum { kConnection, kStatement, kCursor } Kind;
  TConnection Conn;
  TStatement Stmt;
  TCursor Cursor;
};

struct TFailure {
  std::string Entry;
  UNSIGNED32 Code;
  std::string Text;
};

constexpr const char* CDescription = "Quonix Advantage stand-in, not an Advantage engine";

struct TEngine {
  std::mutex Lock;
  std::map<ADSHANDLE, std::unique_ptr<TObject>> Objects;
  ADSHANDLE NextHandle = 1;
  std::multimap<std::string, std::pair<std::string, std::string>> Users;  // dictionary -> user, password
  std::map<std::string, std::string> Procedures;  // upper-cased name -> SQL with ?1, ?2 ... for the arguments
  struct TServer {
    std::string Name, Address;
    int Port;
  };
  std::vector<TServer> Servers;
  // Record locks: file, table and rowid -> the table handle holding it.
  std::map<std::tuple<std::string, std::string, long long>, ADSHANDLE> Locks;
  // Encrypted tables by file and upper-cased name, and the table handles given a password (a table
  // is encrypted or decrypted only through one).
  std::set<std::pair<std::string, std::string>> Encrypted;
  std::set<ADSHANDLE> EncryptionOn;
  std::string ServerVersion = "10.10.0.5";
  std::string Description = CDescription;
  std::vector<TFailure> Failures;
  std::vector<std::string> Calls;
  unsigned LengthExcess = 0;
  bool NullTerminate = true;
  // Process-wide settings.
  std::string DateFormat = "MM/DD/CCYY", DefaultPath, SearchPath;
  UNSIGNED16 Decimals = 2, Epoch = 1900, ShowDeleted = 0, Exact = 0;
};

TEngine& Engine() {
  static TEngine engine;
  return engine;
}

struct TLastError {
  UNSIGNED32 Code = 0;
  std::string Text;
};
thread_local TLastError GLastError;

// Opens a call: logs it and answers a failure injected for it (0 when none). Under the lock.
UNSIGNED32 Enter(TEngine& AEngine, const char* AEntry, const std::string& AArgs) {
  AEngine.Calls.push_back(std::string(AEntry) + "(" + AArgs + ")");
  for (auto it = AEngine.Failures.begin(); it != AEngine.Failures.end(); ++it)
    if (it->Entry == AEntry) {
      const TFailure f = *it;
      AEngine.Failures.erase(it);
      return QxAds::Fail(f.Code, f.Text);
    }
  return 0;
}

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
  if (AText.size() > *ALen) {
    *ALen = static_cast<UNSIGNED16>(std::min<size_t>(AText.size(), 65535));
    return QxAds::Fail(AE_INSUFFICIENT_BUFFER, "The buffer is too small for the text");
  }
  if (ABuf) {
    std::memcpy(ABuf, AText.data(), AText.size());
    if (AEngine.NullTerminate && AText.size() < *ALen) ABuf[AText.size()] = 0;
  }
  *ALen = static_cast<UNSIGNED16>(AText.size());
  return 0;
}

TObject* Find(TEngine& AEngine, ADSHANDLE AHandle, int AKind) {
  auto it = AEngine.Objects.find(AHandle);
  if (it == AEngine.Objects.end() || it->second->Kind != AKind) return nullptr;
  return it->second.get();
}

// The live connection of a handle; fails with 5018 for a stale one and 6420 for a lost one.
UNSIGNED32 ConnOf(TEngine& AEngine, ADSHANDLE AHandle, TConnection*& AConn) {
  TObject* obj = Find(AEngine, AHandle, TObject::kConnection);
  if (!obj) return QxAds::Fail(AE_INVALID_HANDLE, "Invalid connection handle " + Num(AHandle));
  if (obj->Conn.Lost) return QxAds::Fail(AE_CONNECTION_LOST, "The connection to the server was lost");
  AConn = &obj->Conn;
  return 0;
}

ADSHANDLE AddObject(TEngine& AEngine, std::unique_ptr<TObject> AObj) {
  const ADSHANDLE h = AEngine.NextHandle++;
  AEngine.Objects[h] = std::move(AObj);
  return h;
}

bool EndsWithNoCase(const std::string& AText, const std::string& ASuffix) {
  if (AText.size() < ASuffix.size()) return false;
  for (size_t i = 0; i < ASuffix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(AText[AText.size() - ASuffix.size() + i])) !=
        std::tolower(static_cast<unsigned char>(ASuffix[i])))
      return false;
  return true;
}

std::string Upper(std::string AText) {
  for (char& c : AText) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return AText;
}

// Opens a connection to a dictionary file or a folder of free tables, checking the login against
// the dictionary's users.
UNSIGNED32 Connect(TEngine& AEngine, const std::string& APath, const std::string& AUser, const std::string& APassword,
                   ADSHANDLE* AHandle) {
  if (!AHandle) return QxAds::Fail(AE_INVALID_HANDLE, "no handle given");
  auto obj = std::make_unique<TObject>();
  obj->Kind = TObject::kConnection;
  TConnection& c = obj->Conn;
  c.Path = APath;
  c.Dictionary = EndsWithNoCase(APath, ".add");
  c.File = c.Dictionary ? APath : APath + (APath.empty() || APath.back() == '/' ? "" : "/") + "qxads_free.sqlite";
  if (c.Dictionary) {
    const auto users = AEngine.Users.equal_range(APath);
    bool ok = users.first == users.second;
    for (auto it = users.first; it != users.second && !ok; ++it)
      ok = Upper(it->second.first) == Upper(AUser) && it->second.second == APassword;
    if (!ok) return QxAds::Fail(AE_INVALID_LOGIN, "The user name or password is not valid");
  }
  if (sqlite3_open_v2(c.File.c_str(), &c.Db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    const std::string why = c.Db ? sqlite3_errmsg(c.Db) : "out of memory";
    sqlite3_close(c.Db);
    return QxAds::Fail(AE_NO_CONNECTION, "Cannot open " + c.File + ": " + why);
  }
  sqlite3_busy_timeout(c.Db, 5000);
  // Referential integrity is enforced until the connection turns it off.
  sqlite3_exec(c.Db, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr);
  *AHandle = AddObject(AEngine, std::move(obj));
  return 0;
}

// The value of key AKey in a connection string ("Data Source=x;User ID=y"), without regard to case
// (only the connect of the modern build reads one).
[[maybe_unused]] std::string ConnStrValue(const std::string& AConnStr, const std::string& AKey) {
  size_t from = 0;
  while (from < AConnStr.size()) {
    size_t to = AConnStr.find(';', from);
    if (to == std::string::npos) to = AConnStr.size();
    const std::string pair = AConnStr.substr(from, to - from);
    const size_t eq = pair.find('=');
    if (eq != std::string::npos && Upper(pair.substr(0, eq)) == Upper(AKey)) return pair.substr(eq + 1);
    from = to + 1;
  }
  return std::string();
}

// A failure of SQLite as the engine reports SQL failures: code 7200 with the engine's own error as
// "NativeError = n;" (7041 missing table, 7057 unique key, 7076 foreign key, else 2115) and, when
// SQLite knows where, the 1-based position in the statement's text (ABase: where the failing
// statement starts in the text the caller gave).
UNSIGNED32 SqlFail(sqlite3* ADb, const std::string& ASql, size_t ABase = 0) {
  const int native = sqlite3_extended_errcode(ADb);
  const std::string msg = sqlite3_errmsg(ADb);
  const int offset = sqlite3_error_offset(ADb);
  UNSIGNED32 code = 2115;
  std::string state = "42000", detail = msg;
  if (msg.find("no such table") != std::string::npos) {
    code = AE_TABLE_NOT_FOUND;
    state = "S0002";
    detail = "The table was not found: " + msg;
  } else if (native == SQLITE_CONSTRAINT_UNIQUE || native == SQLITE_CONSTRAINT_PRIMARYKEY) {
    code = AE_UNIQUE_VIOLATION;
    state = "23000";
    const size_t colon = msg.find(": ");
    detail = "The key value supplied for " + (colon == std::string::npos ? msg : msg.substr(colon + 2)) + " is not unique.";
  } else if (native == SQLITE_CONSTRAINT_FOREIGNKEY) {
    code = AE_FK_VIOLATION;
    state = "23000";
    detail = "The operation violates the referential integrity rule for the foreign key update to " + msg;
  }
  std::string text = "Error 7200: AQE Error: State = " + state + "; NativeError = " + Num(code) + "; [Quonix stand-in] ";
  if (offset >= 0) text += "-- Location of error in the SQL statement is: " + Num(static_cast<long long>(ABase) + offset + 1) + " ";
  return QxAds::Fail(AE_SQL_ERROR, text + detail);
}

UNSIGNED32 Exec(TConnection& AConn, const char* ASql) {
  if (sqlite3_exec(AConn.Db, ASql, nullptr, nullptr, nullptr) != SQLITE_OK) return SqlFail(AConn.Db, ASql);
  return 0;
}

UNSIGNED16 TypeOfDecl(const char* ADecl, UNSIGNED32& ALength) {
  const std::string d = Upper(ADecl ? ADecl : "");
  const size_t paren = d.find('(');
  if (paren != std::string::npos) ALength = static_cast<UNSIGNED32>(std::atoi(d.c_str() + paren + 1));
  if (d.find("AUTOINC") != std::string::npos) return CAutoInc;
  if (d.find("BIGINT") != std::string::npos || d.find("LONG") != std::string::npos) return CLongLong;
  if (d.find("INT") != std::string::npos) return CInteger;
  if (d.find("VARCHAR") != std::string::npos) return CVarChar;
  if (d.find("CHAR") != std::string::npos) return CString;
  if (d.find("MEMO") != std::string::npos || d.find("TEXT") != std::string::npos) return CMemo;
  if (d.find("BLOB") != std::string::npos || d.find("BINARY") != std::string::npos) return CBinary;
  if (d.find("MONEY") != std::string::npos) return CMoney;
  if (d.find("NUMERIC") != std::string::npos || d.find("DECIMAL") != std::string::npos) return CNumeric;
  if (d.find("DOUBLE") != std::string::npos || d.find("REAL") != std::string::npos || d.find("FLOAT") != std::string::npos)
    return CDouble;
  if (d.find("TIMESTAMP") != std::string::npos) return CTimeStamp;
  if (d.find("DATE") != std::string::npos) return CDate;
  if (d.find("TIME") != std::string::npos) return CTime;
  if (d.find("LOGICAL") != std::string::npos || d.find("BOOL") != std::string::npos) return CLogical;
  return 0;  // decided by the values
}

// Runs every statement of the text; the rows of the last one that returns columns become a cursor.
// The value a marker of the statement takes: by its name, else by its position; null when unset.
TValue ParamOf(const TStatement& AStmt, sqlite3_stmt* ASt, int AIndex) {
  if (const char* name = sqlite3_bind_parameter_name(ASt, AIndex)) {
    auto it = AStmt.Named.find(Upper(name + 1));
    if (it != AStmt.Named.end()) return it->second;
  }
  auto it = AStmt.Positional.find(AIndex);
  return it == AStmt.Positional.end() ? TValue() : it->second;
}

void BindParams(const TStatement& AStmt, sqlite3_stmt* ASt) {
  for (int i = 1; i <= sqlite3_bind_parameter_count(ASt); ++i) {
    const TValue v = ParamOf(AStmt, ASt, i);
    if (v.Null)
      sqlite3_bind_null(ASt, i);
    else if (v.IsBlob)
      sqlite3_bind_blob(ASt, i, v.Text.data(), static_cast<int>(v.Text.size()), SQLITE_TRANSIENT);
    else if (v.IsText)
      sqlite3_bind_text(ASt, i, v.Text.data(), static_cast<int>(v.Text.size()), SQLITE_TRANSIENT);
    else if (static_cast<double>(v.Int) != v.Real)
      sqlite3_bind_double(ASt, i, v.Real);
    else
      sqlite3_bind_int64(ASt, i, v.Int);
  }
}

// The calling thread's callback while a statement runs on the connection: SQLite's progress handler
// asks it, and a non-zero answer interrupts the statement. The callback must not call the engine.
class TProgressGuard {
 public:
  explicit TProgressGuard(sqlite3* ADb) : FDb(ADb), FReg(GCallback) {
    if (FReg.Fn) sqlite3_progress_handler(FDb, 1000, &TProgressGuard::Step, this);
  }
  ~TProgressGuard() {
    if (FReg.Fn) sqlite3_progress_handler(FDb, 0, nullptr, nullptr);
  }
  // The first call, before anything runs: true when it asks to stop.
  bool StopAtStart() {
    FAborted = FReg.Fn && FReg.Fn(0, FReg.Id) != 0;
    return FAborted;
  }
  bool Aborted() const { return FAborted; }

 private:
  static int Step(void* AThis) {
    auto* self = static_cast<TProgressGuard*>(AThis);
    if (self->FReg.Fn(50, self->FReg.Id) != 0) self->FAborted = true;
    return self->FAborted ? 1 : 0;
  }
  sqlite3* FDb;
  TCallbackReg FReg;
  bool FAborted = false;
};

UNSIGNED32 Aborted() { return QxAds::Fail(AE_CALL_ABORTED, "Error 7209: The operation was aborted by the callback function"); }

UNSIGNED32 RunSql(TEngine& AEngine, TConnection& AConn, TStatement& AStmt, const std::string& ASql, ADSHANDLE* ACursor,
                  size_t ABase) {
  if (ACursor) *ACursor = 0;
  std::unique_ptr<TCursor> result;
  const char* tail = ASql.c_str();
  AStmt.Affected = 0;
  TProgressGuard progress(AConn.Db);
  if (progress.StopAtStart()) return Aborted();
  while (*tail) {
    sqlite3_stmt* st = nullptr;
    const char* next = nullptr;
    if (sqlite3_prepare_v2(AConn.Db, tail, -1, &st, &next) != SQLITE_OK)
      return progress.Aborted() ? Aborted() : SqlFail(AConn.Db, ASql, ABase + (tail - ASql.c_str()));
    tail = next;
    if (!st) continue;  // blanks or a comment
    BindParams(AStmt, st);
    const int cols = sqlite3_column_count(st);
    std::unique_ptr<TCursor> cur;
    if (cols > 0) {
      cur = std::make_unique<TCursor>();
      for (int i = 0; i < cols; ++i) {
        TColumn c;
        c.Name = sqlite3_column_name(st, i);
        c.Type = TypeOfDecl(sqlite3_column_decltype(st, i), c.Length);
        cur->Columns.push_back(c);
      }
    }
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      std::vector<TValue> row(cols);
      for (int i = 0; i < cols; ++i) {
        TValue& v = row[i];
        switch (sqlite3_column_type(st, i)) {
          case SQLITE_NULL: break;
          case SQLITE_INTEGER: v.Null = false; v.Int = sqlite3_column_int64(st, i); v.Real = static_cast<double>(v.Int); break;
          case SQLITE_FLOAT: v.Null = false; v.Real = sqlite3_column_double(st, i); v.Int = static_cast<long long>(v.Real); break;
          default:
            v.Null = false;
            v.IsText = true;
            v.Text.assign(static_cast<const char*>(sqlite3_column_blob(st, i)), sqlite3_column_bytes(st, i));
        }
      }
      cur->Rows.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) {
      const UNSIGNED32 code = progress.Aborted() ? Aborted() : SqlFail(AConn.Db, ASql, ABase);
      sqlite3_finalize(st);
      return code;
    }
    if (cur) {
      // Columns without a declared type take the type of their first value.
      for (size_t i = 0; i < cur->Columns.size(); ++i) {
        TColumn& c = cur->Columns[i];
        UNSIGNED32 longest = 0;
        for (const auto& row : cur->Rows) longest = std::max<UNSIGNED32>(longest, row[i].IsText ? row[i].Text.size() : 0);
        if (c.Type == 0) {
          const TValue* first = cur->Rows.empty() ? nullptr : &cur->Rows[0][i];
          c.Type = !first || first->IsText || first->Null ? CString : CInteger;
          if (first && !first->IsText && !first->Null && static_cast<double>(first->Int) != first->Real) c.Type = CDouble;
        }
        if (c.Length == 0)
          c.Length = c.Type == CInteger || c.Type == CAutoInc ? 4 : c.Type == CDouble || c.Type == CLongLong ? 8 : std::max<UNSIGNED32>(longest, 1);
      }
      result = std::move(cur);
    } else {
      AStmt.Affected = static_cast<UNSIGNED32>(sqlite3_changes(AConn.Db));
      if (sqlite3_stmt_readonly(st) == 0 && sqlite3_changes(AConn.Db) > 0)
        AStmt.LastAutoInc = static_cast<UNSIGNED32>(sqlite3_last_insert_rowid(AConn.Db));
    }
    sqlite3_finalize(st);
  }
  if (result && ACursor) {
    auto obj = std::make_unique<TObject>();
    obj->Kind = TObject::kCursor;
    obj->Cursor = std::move(*result);
    obj->Cursor.Pos = 0;
    *ACursor = AddObject(AEngine, std::move(obj));
  }
  return 0;
}

// The statements of a text, split at the ";" outside quotes and brackets, trimmed; empty ones left out.
std::vector<std::string> SplitStatements(const std::string& AText) {
  std::vector<std::string> parts;
  std::string current;
  char quote = 0;
  for (char c : AText) {
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '[') {
      quote = ']';
    } else if (c == ';') {
      parts.push_back(current);
      current.clear();
      continue;
    }
    current += c;
  }
  parts.push_back(current);
  std::vector<std::string> result;
  for (std::string& p : parts) {
    const size_t from = p.find_first_not_of(" \t\r\n");
    if (from == std::string::npos) continue;
    result.push_back(p.substr(from, p.find_last_not_of(" \t\r\n") - from + 1));
  }
  return result;
}

// Replaces every occurrence of AWhat (without regard to case) by AWith.
std::string ReplaceNoCase(const std::string& AText, const std::string& AWhat, const std::string& AWith) {
  std::string result;
  const std::string upper = Upper(AText), what = Upper(AWhat);
  size_t from = 0;
  for (size_t at; (at = upper.find(what, from)) != std::string::npos; from = at + what.size())
    result += AText.substr(from, at - from) + AWith;
  return result + AText.substr(from);
}

// The engine's SQL_ type names in casts, as SQLite's types.
std::string WithSQLiteTypes(const std::string& ASql) {
  static const std::map<std::string, const char*> types{
      {"SQL_BIT", "INTEGER"},      {"SQL_TINYINT", "INTEGER"},   {"SQL_SMALLINT", "INTEGER"},
      {"SQL_INTEGER", "INTEGER"},  {"SQL_BIGINT", "INTEGER"},    {"SQL_NUMERIC", "NUMERIC"},
      {"SQL_DECIMAL", "NUMERIC"},  {"SQL_FLOAT", "REAL"},        {"SQL_REAL", "REAL"},
      {"SQL_DOUBLE", "REAL"},      {"SQL_CHAR", "TEXT"},         {"SQL_VARCHAR", "TEXT"},
      {"SQL_LONGVARCHAR", "TEXT"}, {"SQL_WCHAR", "TEXT"},        {"SQL_WVARCHAR", "TEXT"},
      {"SQL_WLONGVARCHAR", "TEXT"}, {"SQL_DATE", "TEXT"},        {"SQL_TIME", "TEXT"},
      {"SQL_TIMESTAMP", "TEXT"},   {"SQL_BINARY", "BLOB"},       {"SQL_VARBINARY", "BLOB"},
      {"SQL_LONGVARBINARY", "BLOB"}, {"SQL_MONEY", "NUMERIC"},
  };
  std::string out;
  for (size_t i = 0; i < ASql.size();) {
    const auto isWord = [&](size_t k) { return k < ASql.size() && (std::isalnum(static_cast<unsigned char>(ASql[k])) || ASql[k] == '_'); };
    if (isWord(i) && (i == 0 || !isWord(i - 1))) {
      size_t j = i;
      while (isWord(j)) ++j;
      const std::string word = ASql.substr(i, j - i);
      auto it = types.find(Upper(word));
      out += it == types.end() ? word : it->second;
      i = j;
    } else {
      out += ASql[i++];
    }
  }
  return out;
}

// "SELECT [DISTINCT] TOP n [START AT m] ..." as SQLite's "SELECT [DISTINCT] ... LIMIT n OFFSET m - 1".
std::string WithRowWindow(const std::string& ASql) {
  const std::string u = Upper(ASql);
  size_t at = 0;
  const auto skipBlanks = [&] { while (at < u.size() && std::isspace(static_cast<unsigned char>(u[at]))) ++at; };
  const auto word = [&](const char* AWord) {
    const size_t n = std::strlen(AWord);
    if (u.compare(at, n, AWord) != 0 || (at + n < u.size() && !std::isspace(static_cast<unsigned char>(u[at + n])))) return false;
    at += n;
    skipBlanks();
    return true;
  };
  const auto number = [&](long long& AValue) {
    const size_t from = at;
    while (at < u.size() && std::isdigit(static_cast<unsigned char>(u[at]))) ++at;
    if (at == from) return false;
    AValue = std::atoll(u.substr(from, at - from).c_str());
    skipBlanks();
    return true;
  };
  skipBlanks();
  if (!word("SELECT")) return ASql;
  word("DISTINCT");
  const size_t top = at;
  long long rows = 0, start = 1;
  if (!word("TOP") || !number(rows)) return ASql;
  if (word("START") && !(word("AT") && number(start))) return ASql;
  return ASql.substr(0, top) + ASql.substr(at) + " LIMIT " + Num(rows) + " OFFSET " + Num(std::max(0LL, start - 1));
}

// The engine's SQL in SQLite's terms: its one-row table, the connection's transaction count, the
// last auto-increment value, SQL_ casts and row windows.
std::string ForSQLite(const TConnection& AConn, const std::string& ASql) {
  std::string sql = WithRowWindow(WithSQLiteTypes(ASql));
  sql = ReplaceNoCase(sql, "system.iota", "(SELECT 1 AS iota)");
  sql = ReplaceNoCase(sql, "::conn.TransactionCount", Num(AConn.TransactionCount));
  sql = ReplaceNoCase(sql, "LASTAUTOINC(CONNECTION)", "last_insert_rowid()");
  sql = ReplaceNoCase(sql, "LASTAUTOINC(STATEMENT)", "last_insert_rowid()");
  return sql;
}

bool StartsWithWords(const std::string& AUpper, const char* AWords) {
  const size_t n = std::strlen(AWords);
  return AUpper.compare(0, n, AWords) == 0 && (AUpper.size() == n || !std::isalnum(static_cast<unsigned char>(AUpper[n])));
}

// A transaction statement of the text, run as the engine counts them: BEGIN TRANSACTION nests,
// COMMIT commits the outermost, ROLLBACK rolls all back, SAVEPOINT and ROLLBACK TO SAVEPOINT are
// SQLite's, SET TRANSACTION AUTOCOMMIT_ON/OFF is kept. False when the statement is none of them.
bool TransactionStatement(TConnection& AConn, const std::string& ASql, UNSIGNED32& ACode) {
  const std::string u = Upper(ASql);
  ACode = 0;
  if (StartsWithWords(u, "BEGIN TRANSACTION") || StartsWithWords(u, "BEGIN TRAN")) {
    if (AConn.TransactionCount == 0) ACode = Exec(AConn, "BEGIN");
    if (ACode == 0) ++AConn.TransactionCount;
  } else if (StartsWithWords(u, "ROLLBACK TO SAVEPOINT")) {
    const std::string sql = "ROLLBACK TO " + ASql.substr(std::strlen("ROLLBACK TO SAVEPOINT"));
    ACode = Exec(AConn, sql.c_str());
  } else if (StartsWithWords(u, "COMMIT") || StartsWithWords(u, "ROLLBACK")) {
    if (AConn.TransactionCount == 0) {
      ACode = QxAds::Fail(AE_NO_TRANSACTION, "No transaction is active");
    } else {
      ACode = Exec(AConn, u[0] == 'C' ? "COMMIT" : "ROLLBACK");
      if (ACode == 0) AConn.TransactionCount = 0;
    }
  } else if (StartsWithWords(u, "SET TRANSACTION AUTOCOMMIT_ON") || StartsWithWords(u, "SET TRANSACTION AUTOCOMMIT_OFF")) {
    AConn.AutoCommit = u.find("AUTOCOMMIT_ON") != std::string::npos;
  } else {
    return false;
  }
  return true;
}

// The quoted SQL string literal's text ('it''s' gives it's); other text as it stands.
std::string Unquote(const std::string& AText) {
  const size_t from = AText.find_first_not_of(' '), to = AText.find_last_not_of(' ');
  if (from == std::string::npos || AText[from] != '\'' || to == from || AText[to] != '\'') return AText;
  std::string out;
  for (size_t i = from + 1; i < to; ++i) {
    out += AText[i];
    if (AText[i] == '\'' && i + 1 < to && AText[i + 1] == '\'') ++i;
  }
  return out;
}

// The arguments of a call's text "(a, 'b,c', f(d, e))", split at the top-level commas.
std::vector<std::string> SplitArguments(const std::string& AText) {
  std::vector<std::string> args;
  std::string current;
  int depth = 0;
  bool quote = false;
  for (char c : AText) {
    if (quote) {
      if (c == '\'') quote = false;
    } else if (c == '\'') {
      quote = true;
    } else if (c == '(') {
      if (depth++ == 0) continue;
    } else if (c == ')') {
      if (--depth == 0) break;
    } else if (c == ',' && depth == 1) {
      args.push_back(current);
      current.clear();
      continue;
    }
    if (depth > 0) current += c;
  }
  if (!current.empty() || !args.empty()) args.push_back(current);
  return args;
}

// The SQLite text of "EXECUTE PROCEDURE name(args)": the installation's row of sp_mgGetInstallInfo,
// a password change of sp_ModifyUserProperty (done here; no text to run), or a registered
// procedure's text with its arguments in place of ?1, ?2 ... Fails with 7041 for a procedure unknown.
UNSIGNED32 ProcedureSql(TEngine& AEngine, TConnection& AConn, const std::string& ACall, std::string& ASql) {
  const size_t nameFrom = ACall.find_first_not_of(' ', std::strlen("EXECUTE PROCEDURE"));
  const size_t nameTo = ACall.find_first_of(" (", nameFrom);
  const std::string name = Upper(ACall.substr(nameFrom, nameTo == std::string::npos ? std::string::npos : nameTo - nameFrom));
  const std::vector<std::string> args =
      SplitArguments(nameTo == std::string::npos ? std::string() : ACall.substr(ACall.find('(', nameTo) == std::string::npos ? ACall.size() : ACall.find('(', nameTo)));
  if (name == "SP_MGGETINSTALLINFO") {
    const std::string v = AEngine.ServerVersion;
    ASql = "SELECT '' AS UserOption, 'Quonix stand-in' AS RegisteredOwner, 'Quonix Advantage stand-in ' || '" + v +
           "' AS VersionStr, '" + v + "' AS Version, '' AS InstallDate, '' AS SerialNumber";
    return 0;
  }
  if (name == "SP_MODIFYUSERPROPERTY") {
    ASql.clear();
    if (args.size() != 3) return QxAds::Fail(AE_SQL_ERROR, "Error 7200: NativeError = 2115; sp_ModifyUserProperty takes 3 arguments");
    const std::string user = Unquote(args[0]), property = Upper(Unquote(args[1])), value = Unquote(args[2]);
    if (property != "USER_PASSWORD")
      return QxAds::Fail(QXADS_NOT_BUILT, "sp_ModifyUserProperty of " + property + " is not built yet in the Quonix Advantage stand-in");
    const auto users = AEngine.Users.equal_range(AConn.Path);
    for (auto it = users.first; it != users.second; ++it)
      if (Upper(it->second.first) == Upper(user)) {
        it->second.second = value;
        return 0;
      }
    return QxAds::Fail(AE_SQL_ERROR, "Error 7200: NativeError = 5132; The user " + user + " does not exist");
  }
  auto it = AEngine.Procedures.find(name);
  if (it == AEngine.Procedures.end())
    return QxAds::Fail(AE_SQL_ERROR, "Error 7200: AQE Error: State = S0002; NativeError = 7041; The procedure " + name +
                                         " was not found");
  ASql = it->second;
  for (size_t i = args.size(); i > 0; --i) ASql = ReplaceNoCase(ASql, "?" + Num(static_cast<long long>(i)), args[i - 1]);
  return 0;
}

// "(EXECUTE PROCEDURE name(args))" inside a statement, as the procedure's text in parentheses.
UNSIGNED32 ProceduresInFrom(TEngine& AEngine, TConnection& AConn, std::string& ASql) {
  for (size_t at; (at = Upper(ASql).find("(EXECUTE PROCEDURE ")) != std::string::npos;) {
    int depth = 0;
    size_t end = at;
    for (; end < ASql.size(); ++end) {
      if (ASql[end] == '(') ++depth;
      if (ASql[end] == ')' && --depth == 0) break;
    }
    std::string inner;
    if (UNSIGNED32 rc = ProcedureSql(AEngine, AConn, ASql.substr(at + 1, end - at - 1), inner)) return rc;
    ASql = ASql.substr(0, at + 1) + inner + ASql.substr(std::min(end, ASql.size()));
  }
  return 0;
}

// Runs a statement's text: each of its statements in turn; the result of the last that returns rows
// is the cursor.
UNSIGNED32 Execute(TEngine& AEngine, ADSHANDLE AStatement, const std::string& ASql, ADSHANDLE* ACursor) {
  if (ACursor) *ACursor = 0;
  TObject* obj = Find(AEngine, AStatement, TObject::kStatement);
  if (!obj) return QxAds::Fail(AE_INVALID_HANDLE, "Invalid statement handle " + Num(AStatement));
  TConnection* conn = nullptr;
  if (UNSIGNED32 rc = ConnOf(AEngine, obj->Stmt.Connection, conn)) return rc;
  for (const std::string& sql : SplitStatements(ASql)) {
    ADSHANDLE cursor = 0;
    UNSIGNED32 rc = 0;
    if (TransactionStatement(*conn, sql, rc)) {
      if (rc) return rc;
      continue;
    }
    const size_t base = ASql.find(sql);
    std::string text = sql;
    if (StartsWithWords(Upper(sql), "EXECUTE PROCEDURE")) {
      if ((rc = ProcedureSql(AEngine, *conn, sql, text))) return rc;
      if (text.empty()) continue;
    } else if ((rc = ProceduresInFrom(AEngine, *conn, text))) {
      return rc;
    }
    rc = RunSql(AEngine, *conn, obj->Stmt, ForSQLite(*conn, text), &cursor, base == std::string::npos ? 0 : base);
    if (rc) return rc;
    if (cursor) {
      if (ACursor && *ACursor) AEngine.Objects.erase(*ACursor);
      if (ACursor)
        *ACursor = cursor;
      else
        AEngine.Objects.erase(cursor);
    }
  }
  return 0;
}

// Only the W entries (not in the legacy build) take UTF-16 text.
[[maybe_unused]] std::string FromUtf16(const WCHAR16* AText) {
  std::string s;
  for (; AText && *AText; ++AText) {
    char32_t c = *AText;
    if (c >= 0xD800 && c < 0xDC00 && AText[1] >= 0xDC00 && AText[1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (AText[1] - 0xDC00);
      ++AText;
    }
    if (c < 0x80) {
      s += static_cast<char>(c);
    } else if (c < 0x800) {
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
    if (v < 1 || v > ACursor->Columns.size()) return QxAds::Fail(AE_INVALID_FIELD, "Invalid field " + FieldText(AField));
    AIndex = v - 1;
    return 0;
  }
  const std::string name = Upper(Str(AField));
  for (AIndex = 0; AIndex < ACursor->Columns.size(); ++AIndex)
    if (Upper(ACursor->Columns[AIndex].Name) == name) return 0;
  return QxAds::Fail(AE_INVALID_FIELD, "Invalid field " + FieldText(AField));
}

// The value of the current record's column; fails with 5022 (no current record) at BOF or EOF.
UNSIGNED32 ValueOf(TEngine& AEngine, ADSHANDLE AHandle, ADSFIELD AField, const TValue*& AValue) {
  TCursor* cur = nullptr;
  size_t index = 0;
  if (UNSIGNED32 rc = ColumnOf(AEngine, AHandle, AField, cur, index)) return rc;
  if (cur->Pos < 0 || cur->Pos >= static_cast<long long>(cur->Rows.size()))
    return QxAds::Fail(AE_NO_CURRENT_RECORD, "No current record");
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
  TEngine& e = Engine();
  std::lock_guard<std::mutex> g(e.Lock);
  if (UNSIGNED32 rc = Enter(e, AEntry, Num(ALen ? *ALen : 0))) return rc;
  return PutText(e, e.*AField, ABuf, ALen);
}
UNSIGNED32 SetSetting(const char* AEntry, std::string TEngine::*AField, UNSIGNED8* AValue) {
  TEngine& e = Engine();
  std::lock_guard<std::mutex> g(e.Lock);
  if (UNSIGNED32 rc = Enter(e, AEntry, Str(AValue))) return rc;
  e.*AField = Str(AValue);
  return 0;
}
UNSIGNED32 GetWord(const char* AEntry, UNSIGNED16 TEngine::*AField, UNSIGNED16* AValue) {
  TEngine& e = Engine();
  std::lock_guard<std::mutex> g(e.Lock);
  if (UNSIGNED32 rc = Enter(e, AEntry, "")) return rc;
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

// A call on a live connection: logged, failed as injected, 5018 or 6420 for a stale or lost one.
template <class F>
UNSIGNED32 OnConnection(const char* AEntry, ADSHANDLE AHandle, const std::string& AArgs, F ABody) {
  TEngine& e = Engine();
  std::lock_guard<std::mutex> g(e.Lock);
  if (UNSIGNED32 rc = Enter(e, AEntry, Num(AHandle) + (AArgs.empty() ? "" : ", " + AArgs))) return rc;
  TConnection* conn = nullptr;
  if (UNSIGNED32 rc = ConnOf(e, AHandle, conn)) return rc;
  return ABody(e, *conn);
}

// A call on a cursor.
template <class F>
UNSIGNED32 OnCursor(const char* AEntry, ADSHANDLE AHandle, const std::string& AArgs, F ABody) {
  TEngine& e = Engine();
  std::lock_guard<std::mutex> g(e.Lock);
  if (UNSIGNED32 rc = Enter(e, AEntry, Num(AHandle) + (AArgs.empty() ? "" : ", " + AArgs))) return rc;
  TCursor* cur = nullptr;
  if (UNSIGNED32 rc = CursorOf(e, AHandle, cur)) return rc;
  return ABody(e, *cur);
}

// A value read of the current record.
template <class F>
UNSIGNED32 OnValue(const char* AEntry, ADSHANDLE AHandle, ADSFIELD AField, F ABody) {
  TEngine& e = Engine();
  std::lock_guard<std::mutex> g(e.Lock);
  if (UNSIGNED32 rc = Enter(e, AEntry, Num(AHandle) + ", " + FieldText(AField))) return rc;
  const TValue* v = nullptr;
  if (UNSIGNED32 rc = ValueOf(e, AHandle, AField, v)) return rc;
  return ABody(e, *v);
}

}  // namespace

namespace QxAds {

UNSIGNED32 Fail(UNSIGNED32 ACode, const std::string& AText) {
  GLastError.Code = ACode;
  GLastError.Text = AText;
  return ACode;
}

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

void qxads_reset(void) {
  TEngine& e = Engine();
  std::lock_guard<std::mutex> g(e.Lock);
  e.Users.clear();
  e.Procedures.clear();
  e.Servers.clear();
  e.Encrypted.clear();
  e.ServerVersion = "10.10.0.5";
  e.Description = CDescription;
  e.Failures.clear();
  e.Calls.clear();
  e.LengthExcess = 0;
  e.NullTerminate = true;
  e.DateFormat = "MM/DD/CCYY";
  e.DefaultPath.clear();
  e.SearchPath.clear();
  e.Decimals = 2;
  e.Epoch = 1900;
  e.ShowDeleted = 0;
  e.Exact = 0;
  for (auto& [h, obj] : e.Objects)
    if (obj->Kind == TObject::kConnection) obj->Conn.Lost = false;
}

void qxads_add_user(const char* dictionary, const char* user, const char* password) {
  TEngine& e = Engine();
  std::lock_guard<std::mutex> g(e.Lock);
  e.Users.emplace(dictionary, std::make_pair(std::string(user), std::string(password)));
}

void qxads_register_procedure(const char* name, const char* sql) {
  TEngine& e = Engine();
  std::lock_guard<std::mutex> g(e.Lock);
  e.Procedures[Upper(name)] = sql;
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
  e.Description = text && *text ? text : CDescription;
}

void qxads_fail_next(const char* entry, unsigned code, const char* text) {
  TEngine& e = Engine();
  std::lock_guard<std::mutex> g(e.Lock);
  e.Failures.push_back({entry, code, text ? text : ""});
}

void qxads_lose_connections(void) {
  TEngine& e = Engine();
  std::lock_guard<std::mutex> g(e.Lock);
  for (auto& [h, obj] : e.Objects)
    if (obj->Kind == TObject::kConnection) obj->Conn.Lost = true;
}

void qxads_set_length_excess(unsigned excess) {
  TEngine& e = Engine();
  std::lock_guard<std::mutex> g(e.Lock);
  e.LengthExcess = excess;
}

int qxads_table_encrypted(const char* file, const char* table) {
  TEngine& e = Engine();
  std::lock_guard<std::mutex> g(e.Lock);
  return e.Encrypted.count({file, Upper(table)}) ? 1 : 0;
}

int qxads_live_handles(void) {
  TEngine& e = Engine();
  std::lock_guard<std::mutex> g(e.Lock);
  return static_cast<int>(e.Objects.size());
}

int qxads_null_terminate(void) {
  TEngine& e = Engine();
  std::lock_guard<std::mutex> g(e.Lock);
  return e.NullTerminate ? 1 : 0;
}

int qxads_call_count(void) {
  TEngine& e = Engine();
  std::lock_guard<std::mutex> g(e.Lock);
  return static_cast<int>(e.Calls.size());
}

const char* qxads_call(int index) {
  TEngine& e = Engine();
  std::lock_guard<std::mutex> g(e.Lock);
  if (index < 0 || index >= static_cast<int>(e.Calls.size())) return nullptr;
  return e.Calls[index].c_str();
}

int qxads_calls_of(const char* entry) {
  TEngine& e = Engine();
  std::lock_guard<std::mutex> g(e.Lock);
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
  if (pulMajor) *pulMajor = major;
  if (pulMinor) *pulMinor = minor;
  if (pucLetter) *pucLetter = static_cast<UNSIGNED8>(letter);
  return PutText(e, e.Description, pucDesc, pusDescLen);
}

UNSIGNED32 AdsNullTerminateStrings(UNSIGNED16 bTerminate) {
  TEngine& e = Engine();
  std::lock_guard<std::mutex> g(e.Lock);
  if (UNSIGNED32 rc = Enter(e, "AdsNullTerminateStrings", Num(bTerminate))) return rc;
  e.NullTerminate = bTerminate != 0;
  return 0;
}

UNSIGNED32 AdsGetLastError(UNSIGNED32* pulErrCode, UNSIGNED8* pucBuf, UNSIGNED16* pusBufLen) {
  // Not logged and never failed: it tells about the call before it.
  TEngine& e = Engine();
  std::lock_guard<std::mutex> g(e.Lock);
  if (pulErrCode) *pulErrCode = GLastError.Code;
  std::string text = GLastError.Text;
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
  if (UNSIGNED32 rc = Enter(e, "AdsConnect60",
                            Args({Str(pucServerPath), Num(usServerTypes), Str(pucUserName), "***", Num(ulOptions)})))
    return rc;
  return Connect(e, Str(pucServerPath), Str(pucUserName), Str(pucPassword), phConnect);
}

#ifndef QX_ADS_LEGACY
UNSIGNED32 AdsConnect101(UNSIGNED8* pucConnectString, ADSHANDLE* phConnectionOptions, ADSHANDLE* phConnect) {
  TEngine& e = Engine();
  std::lock_guard<std::mutex> g(e.Lock);
  const std::string s = Str(pucConnectString);
  // The log masks the value of every password key.
  std::string logged;
  size_t from = 0;
  while (from <= s.size()) {
    size_t to = s.find(';', from);
    if (to == std::string::npos) to = s.size();
    std::string pair = s.substr(from, to - from);
    const size_t eq = pair.find('=');
    const std::string key = eq == std::string::npos ? "" : Upper(pair.substr(0, eq));
    if (key == "PASSWORD" || key == "DDPASSWORD" || key == "ENCRYPTIONPASSWORD") pair = pair.substr(0, eq + 1) + "***";
    logged += (from ? ";" : "") + pair;
    from = to + 1;
  }
  if (UNSIGNED32 rc = Enter(e, "AdsConnect101", logged)) return rc;
  return Connect(e, ConnStrValue(s, "Data Source"), ConnStrValue(s, "User ID"), ConnStrValue(s, "Password"), phConnect);
}
#endif

UNSIGNED32 AdsDisconnect(ADSHANDLE hConnect) {
  TEngine& e = Engine();
  std::lock_guard<std::mutex> g(e.Lock);
  if (UNSIGNED32 rc = Enter(e, "AdsDisconnect", Num(hConnect))) return rc;
  TObject* obj = Find(e, hConnect, TObject::kConnection);
  if (!obj) return QxAds::Fail(AE_INVALID_HANDLE, "Invalid connection handle " + Num(hConnect));
  // The statements of the connection go with it.
  for (auto it = e.Objects.begin(); it != e.Objects.end();)
    if (it->second->Kind == TObject::kStatement && it->second->Stmt.Connection == hConnect)
      it = e.Objects.erase(it);
    else
      ++it;
  sqlite3_close_v2(obj->Conn.Db);
  e.Objects.erase(hConnect);
  return 0;
}

UNSIGNED32 AdsIsConnectionAlive(ADSHANDLE hConnect, UNSIGNED16* pbConnectionIsAlive) {
  TEngine& e = Engine();
  std::lock_guard<std::mutex> g(e.Lock);
  if (UNSIGNED32 rc = Enter(e, "AdsIsConnectionAlive", Num(hConnect))) return rc;
  TObject* obj = Find(e, hConnect, TObject::kConnection);
  if (!obj) return QxAds::Fail(AE_INVALID_HANDLE, "Invalid connection handle " + Num(hConnect));
  if (pbConnectionIsAlive) *pbConnectionIsAlive = obj->Conn.Lost ? 0 : 1;
  return 0;
}

UNSIGNED32 AdsGetConnectionPath(ADSHANDLE hConnect, UNSIGNED8* pucConnectionPath, UNSIGNED16* pusLen) {
  return OnConnection("AdsGetConnectionPath", hConnect, "", [&](TEngine& e, TConnection& c) {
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
    return PutText(e, c.DateFormat, pucFormat, pusLen);
  });
}
UNSIGNED32 AdsSetDateFormat60(ADSHANDLE hConnect, UNSIGNED8* pucFormat) {
  return OnConnection("AdsSetDateFormat60", hConnect, Str(pucFormat), [&](TEngine&, TConnection& c) {
    c.DateFormat = Str(pucFormat);
    return UNSIGNED32(0);
  });
}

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
    if (sqlite3_prepare_v2(c.Db, "SELECT value FROM qx__ddprops WHERE id = ?", -1, &st, nullptr) == SQLITE_OK) {
      sqlite3_bind_int(st, 1, usPropertyID);
      if (sqlite3_step(st) == SQLITE_ROW)
        value.assign(static_cast<const char*>(sqlite3_column_blob(st, 0)), sqlite3_column_bytes(st, 0));
    }
    sqlite3_finalize(st);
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
    if (UNSIGNED32 rc = Exec(c, "CREATE TABLE IF NOT EXISTS qx__ddprops (id INTEGER PRIMARY KEY, value BLOB)")) return rc;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(c.Db, "INSERT OR REPLACE INTO qx__ddprops VALUES (?, ?)", -1, &st, nullptr) != SQLITE_OK)
      return SqlFail(c.Db, "qx__ddprops");
    sqlite3_bind_int(st, 1, usPropertyID);
    sqlite3_bind_blob(st, 2, pvProperty ? pvProperty : "", pvProperty ? usPropertyLen : 0, SQLITE_TRANSIENT);
    const int rc = sqlite3_step(st);
    sqlite3_finalize(st);
    return rc == SQLITE_DONE ? UNSIGNED32(0) : SqlFail(c.Db, "qx__ddprops");
  });
}

// ---------------------------------------------------------------------------------------------
// Transactions: one level on SQLite; savepoints are SQLite's.

UNSIGNED32 AdsBeginTransaction(ADSHANDLE hConnect) {
  return OnConnection("AdsBeginTransaction", hConnect, "", [&](TEngine&, TConnection& c) {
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
    c.TransactionCount = 0;
    return UNSIGNED32(0);
  });
}

UNSIGNED32 AdsCreateSavepoint(ADSHANDLE hConnect, UNSIGNED8* pucSavepoint, UNSIGNED32 ulOptions) {
  return OnConnection("AdsCreateSavepoint", hConnect, Args({Str(pucSavepoint), Num(ulOptions)}),
                      [&](TEngine&, TConnection& c) {
                        if (c.TransactionCount == 0) return QxAds::Fail(AE_NO_TRANSACTION, "No transaction is active");
                        const std::string sql = "SAVEPOINT \"" + Str(pucSavepoint) + "\"";
                        return Exec(c, sql.c_str());
                      });
}

UNSIGNED32 AdsRollbackTransaction80(ADSHANDLE hConnect, UNSIGNED8* pucSavepoint, UNSIGNED32 ulOptions) {
  return OnConnection("AdsRollbackTransaction80", hConnect, Args({Str(pucSavepoint), Num(ulOptions)}),
                      [&](TEngine&, TConnection& c) {
                        if (c.TransactionCount == 0) return QxAds::Fail(AE_NO_TRANSACTION, "No transaction is active");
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
    if (pulTransactionCount) *pulTransactionCount = c.TransactionCount;
    return UNSIGNED32(0);
  });
}
#endif

// ---------------------------------------------------------------------------------------------
// Statements

UNSIGNED32 AdsCreateSQLStatement(ADSHANDLE hConnect, ADSHANDLE* phStatement) {
  return OnConnection("AdsCreateSQLStatement", hConnect, "", [&](TEngine& e, TConnection&) {
    auto obj = std::make_unique<TObject>();
    obj->Kind = TObject::kStatement;
    obj->Stmt.Connection = hConnect;
    *phStatement = AddObject(e, std::move(obj));
    return UNSIGNED32(0);
  });
}

UNSIGNED32 AdsCloseSQLStatement(ADSHANDLE hStatement) {
  TEngine& e = Engine();
  std::lock_guard<std::mutex> g(e.Lock);
  if (UNSIGNED32 rc = Enter(e, "AdsCloseSQLStatement", Num(hStatement))) return rc;
  if (!Find(e, hStatement, TObject::kStatement))
    return QxAds::Fail(AE_INVALID_HANDLE, "Invalid statement handle " + Num(hStatement));
  e.Objects.erase(hStatement);
  return 0;
}

UNSIGNED32 AdsExecuteSQLDirect(ADSHANDLE hStatement, UNSIGNED8* pucSQL, ADSHANDLE* phCursor) {
  TEngine& e = Engine();
  std::lock_guard<std::mutex> g(e.Lock);
  if (UNSIGNED32 rc = Enter(e, "AdsExecuteSQLDirect", Args({Num(hStatement), Str(pucSQL)}))) return rc;
  return Execute(e, hStatement, Str(pucSQL), phCursor);
}

UNSIGNED32 AdsPrepareSQL(ADSHANDLE hStatement, UNSIGNED8* pucSQL) {
  TEngine& e = Engine();
  std::lock_guard<std::mutex> g(e.Lock);
  if (UNSIGNED32 rc = Enter(e, "AdsPrepareSQL", Args({Num(hStatement), Str(pucSQL)}))) return rc;
  TObject* obj = Find(e, hStatement, TObject::kStatement);
  if (!obj) return QxAds::Fail(AE_INVALID_HANDLE, "Invalid statement handle " + Num(hStatement));
  obj->Stmt.Prepared = Str(pucSQL);
  return 0;
}

#ifndef QX_ADS_LEGACY
UNSIGNED32 AdsExecuteSQLDirectW(ADSHANDLE hStatement, WCHAR16* pwcSQL, ADSHANDLE* phCursor) {
  TEngine& e = Engine();
  std::lock_guard<std::mutex> g(e.Lock);
  const std::string sql = FromUtf16(pwcSQL);
  if (UNSIGNED32 rc = Enter(e, "AdsExecuteSQLDirectW", Args({Num(hStatement), sql}))) return rc;
  return Execute(e, hStatement, sql, phCursor);
}

UNSIGNED32 AdsPrepareSQLW(ADSHANDLE hStatement, WCHAR16* pwcSQL) {
  TEngine& e = Engine();
  std::lock_guard<std::mutex> g(e.Lock);
  const std::string sql = FromUtf16(pwcSQL);
  if (UNSIGNED32 rc = Enter(e, "AdsPrepareSQLW", Args({Num(hStatement), sql}))) return rc;
  TObject* obj = Find(e, hStatement, TObject::kStatement);
  if (!obj) return QxAds::Fail(AE_INVALID_HANDLE, "Invalid statement handle " + Num(hStatement));
  obj->Stmt.Prepared = sql;
  return 0;
}
#endif

UNSIGNED32 AdsExecuteSQL(ADSHANDLE hStatement, ADSHANDLE* phCursor) {
  TEngine& e = Engine();
  std::lock_guard<std::mutex> g(e.Lock);
  if (UNSIGNED32 rc = Enter(e, "AdsExecuteSQL", Num(hStatement))) return rc;
  TObject* obj = Find(e, hStatement, TObject::kStatement);
  if (!obj) return QxAds::Fail(AE_INVALID_HANDLE, "Invalid statement handle " + Num(hStatement));
  return Execute(e, hStatement, obj->Stmt.Prepared, phCursor);
}

UNSIGNED32 AdsGetLastAutoinc(ADSHANDLE hStatement, UNSIGNED32* pulAutoIncVal) {
  TEngine& e = Engine();
  std::lock_guard<std::mutex> g(e.Lock);
  if (UNSIGNED32 rc = Enter(e, "AdsGetLastAutoinc", Num(hStatement))) return rc;
  TObject* obj = Find(e, hStatement, TObject::kStatement);
  if (!obj) return QxAds::Fail(AE_INVALID_HANDLE, "Invalid statement handle " + Num(hStatement));
  if (pulAutoIncVal) *pulAutoIncVal = obj->Stmt.LastAutoInc;
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Cursors

UNSIGNED32 AdsGetRecordCount(ADSHANDLE hTable, UNSIGNED16 usFilterOption, UNSIGNED32* pulCount) {
  TEngine& e = Engine();
  std::lock_guard<std::mutex> g(e.Lock);
  if (UNSIGNED32 rc = Enter(e, "AdsGetRecordCount", Args({Num(hTable), Num(usFilterOption)}))) return rc;
  if (TObject* obj = Find(e, hTable, TObject::kStatement)) {
    if (pulCount) *pulCount = obj->Stmt.Affected;
    return 0;
  }
  TCursor* cur = nullptr;
  if (UNSIGNED32 rc = CursorOf(e, hTable, cur)) return rc;
  if (pulCount) *pulCount = static_cast<UNSIGNED32>(cur->Rows.size());
  return 0;
}

UNSIGNED32 AdsCloseTable(ADSHANDLE hTable) {
  TEngine& e = Engine();
  std::lock_guard<std::mutex> g(e.Lock);
  if (UNSIGNED32 rc = Enter(e, "AdsCloseTable", Num(hTable))) return rc;
  if (!Find(e, hTable, TObject::kCursor)) return QxAds::Fail(AE_INVALID_HANDLE, "Invalid table handle " + Num(hTable));
  // Its record locks and its encryption password go with it.
  e.EncryptionOn.erase(hTable);
  for (auto it = e.Locks.begin(); it != e.Locks.end();)
    it = it->second == hTable ? e.Locks.erase(it) : std::next(it);
  e.Objects.erase(hTable);
  return 0;
}

UNSIGNED32 AdsGetNumFields(ADSHANDLE hTable, UNSIGNED16* pusCount) {
  return OnCursor("AdsGetNumFields", hTable, "", [&](TEngine&, TCursor& c) {
    if (pusCount) *pusCount = static_cast<UNSIGNED16>(c.Columns.size());
    return UNSIGNED32(0);
  });
}

UNSIGNED32 AdsAtBOF(ADSHANDLE hTable, UNSIGNED16* pbBOF) {
  return OnCursor("AdsAtBOF", hTable, "", [&](TEngine&, TCursor& c) {
    if (pbBOF) *pbBOF = c.Bof || c.Rows.empty() ? 1 : 0;
    return UNSIGNED32(0);
  });
}

UNSIGNED32 AdsAtEOF(ADSHANDLE hTable, UNSIGNED16* pbEOF) {
  return OnCursor("AdsAtEOF", hTable, "", [&](TEngine&, TCursor& c) {
    if (pbEOF) *pbEOF = c.Pos >= static_cast<long long>(c.Rows.size()) ? 1 : 0;
    return UNSIGNED32(0);
  });
}

UNSIGNED32 AdsGotoTop(ADSHANDLE hTable) {
  return OnCursor("AdsGotoTop", hTable, "", [&](TEngine&, TCursor& c) {
    c.Pos = 0;
    c.Bof = c.Rows.empty();
    return UNSIGNED32(0);
  });
}

UNSIGNED32 AdsGotoBottom(ADSHANDLE hTable) {
  return OnCursor("AdsGotoBottom", hTable, "", [&](TEngine&, TCursor& c) {
    c.Pos = c.Rows.empty() ? 0 : static_cast<long long>(c.Rows.size()) - 1;
    c.Bof = c.Rows.empty();
    return UNSIGNED32(0);
  });
}

UNSIGNED32 AdsSkip(ADSHANDLE hTable, SIGNED32 lRecs) {
  return OnCursor("AdsSkip", hTable, Num(lRecs), [&](TEngine&, TCursor& c) {
    const long long n = static_cast<long long>(c.Rows.size());
    c.Pos += lRecs;
    c.Bof = false;
    if (c.Pos < 0) {
      // Skipping back past the first record stays on it, at BOF.
      c.Pos = 0;
      c.Bof = true;
    }
    if (c.Pos > n) c.Pos = n;
    return UNSIGNED32(0);
  });
}

UNSIGNED32 AdsGetRecordNum(ADSHANDLE hTable, UNSIGNED16 usFilterOption, UNSIGNED32* pulRec) {
  return OnCursor("AdsGetRecordNum", hTable, Num(usFilterOption), [&](TEngine&, TCursor& c) {
    const bool outside = c.Pos >= static_cast<long long>(c.Rows.size());
    if (pulRec) *pulRec = outside ? 0 : static_cast<UNSIGNED32>(c.Pos + 1);
    return UNSIGNED32(0);
  });
}

UNSIGNED32 AdsGotoRecord(ADSHANDLE hTable, UNSIGNED32 ulRec) {
  return OnCursor("AdsGotoRecord", hTable, Num(ulRec), [&](TEngine&, TCursor& c) {
    const long long n = static_cast<long long>(c.Rows.size());
    c.Bof = false;
    // A record number outside the records is at EOF.
    c.Pos = ulRec >= 1 && ulRec <= n ? static_cast<long long>(ulRec) - 1 : n;
    return UNSIGNED32(0);
  });
}

UNSIGNED32 AdsGetFieldName(ADSHANDLE hTable, UNSIGNED16 usFld, UNSIGNED8* pucName, UNSIGNED16* pusBufLen) {
  return OnCursor("AdsGetFieldName", hTable, Num(usFld), [&](TEngine& e, TCursor& c) {
    if (usFld < 1 || usFld > c.Columns.size()) return QxAds::Fail(AE_INVALID_FIELD, "Invalid field #" + Num(usFld));
    return PutText(e, c.Columns[usFld - 1].Name, pucName, pusBufLen);
  });
}

// Column properties by field reference.
template <class F>
UNSIGNED32 OnColumn(const char* AEntry, ADSHANDLE hTable, ADSFIELD AField, F ABody) {
  TEngine& e = Engine();
  std::lock_guard<std::mutex> g(e.Lock);
  if (UNSIGNED32 rc = Enter(e, AEntry, Num(hTable) + ", " + FieldText(AField))) return rc;
  TCursor* cur = nullptr;
  size_t index = 0;
  if (UNSIGNED32 rc = ColumnOf(e, hTable, AField, cur, index)) return rc;
  return ABody(cur->Columns[index]);
}

UNSIGNED32 AdsGetFieldType(ADSHANDLE hTable, ADSFIELD pucFldName, UNSIGNED16* pusType) {
  return OnColumn("AdsGetFieldType", hTable, pucFldName, [&](const TColumn& c) {
    if (pusType) *pusType = c.Type;
    return UNSIGNED32(0);
  });
}

UNSIGNED32 AdsGetFieldLength(ADSHANDLE hTable, ADSFIELD pucFldName, UNSIGNED32* pulLength) {
  return OnColumn("AdsGetFieldLength", hTable, pucFldName, [&](const TColumn& c) {
    if (pulLength) *pulLength = c.Length;
    return UNSIGNED32(0);
  });
}

UNSIGNED32 AdsGetFieldDecimals(ADSHANDLE hTable, ADSFIELD pucFldName, UNSIGNED16* pusDecimals) {
  return OnColumn("AdsGetFieldDecimals", hTable, pucFldName, [&](const TColumn& c) {
    if (pusDecimals) *pusDecimals = c.Decimals;
    return UNSIGNED32(0);
  });
}

// ---------------------------------------------------------------------------------------------
// Values of the current record

UNSIGNED32 AdsIsEmpty(ADSHANDLE hTable, ADSFIELD pucFldName, UNSIGNED16* pbEmpty) {
  return OnValue("AdsIsEmpty", hTable, pucFldName, [&](TEngine&, const TValue& v) {
    if (pbEmpty) *pbEmpty = v.Null ? 1 : 0;
    return UNSIGNED32(0);
  });
}

UNSIGNED32 AdsGetString(ADSHANDLE hTable, ADSFIELD pucFldName, UNSIGNED8* pucBuf, UNSIGNED32* pulLen, UNSIGNED16 usOption) {
  UNSIGNED16 type = 0;
  UNSIGNED32 width = 0;
  {
    TEngine& e = Engine();
    std::lock_guard<std::mutex> g(e.Lock);
    TCursor* cur = nullptr;
    size_t index = 0;
    if (Find(e, hTable, TObject::kCursor) && ColumnOf(e, hTable, pucFldName, cur, index) == 0) {
      type = cur->Columns[index].Type;
      width = cur->Columns[index].Length;
    }
  }
  return OnValue("AdsGetString", hTable, pucFldName, [&](TEngine& e, const TValue& v) {
    std::string text = v.Null ? "" : v.IsText ? v.Text : (v.Real == static_cast<double>(v.Int) ? Num(v.Int) : std::to_string(v.Real));
    // CHAR values are padded with blanks to the field's width.
    if (type == CString && !v.Null && text.size() < width) text.append(width - text.size(), ' ');
    if (!pulLen) return QxAds::Fail(AE_INSUFFICIENT_BUFFER, "no length given");
    if (text.size() > *pulLen) {
      *pulLen = static_cast<UNSIGNED32>(text.size());
      return QxAds::Fail(AE_INSUFFICIENT_BUFFER, "The buffer is too small for the value");
    }
    std::memcpy(pucBuf, text.data(), text.size());
    if (e.NullTerminate && text.size() < *pulLen) pucBuf[text.size()] = 0;
    *pulLen = static_cast<UNSIGNED32>(text.size());
    return UNSIGNED32(0);
  });
}

UNSIGNED32 AdsGetLong(ADSHANDLE hTable, ADSFIELD pucFldName, SIGNED32* plValue) {
  return OnValue("AdsGetLong", hTable, pucFldName, [&](TEngine&, const TValue& v) {
    if (plValue) *plValue = v.Null ? 0 : static_cast<SIGNED32>(v.IsText ? std::atoll(v.Text.c_str()) : v.Int);
    return UNSIGNED32(0);
  });
}

UNSIGNED32 AdsGetLongLong(ADSHANDLE hTable, ADSFIELD pucFldName, SIGNED64* pqValue) {
  return OnValue("AdsGetLongLong", hTable, pucFldName, [&](TEngine&, const TValue& v) {
    if (pqValue) *pqValue = v.Null ? 0 : v.IsText ? std::atoll(v.Text.c_str()) : v.Int;
    return UNSIGNED32(0);
  });
}

UNSIGNED32 AdsGetShort(ADSHANDLE hTable, ADSFIELD pucFldName, SIGNED16* psValue) {
  return OnValue("AdsGetShort", hTable, pucFldName, [&](TEngine&, const TValue& v) {
    if (psValue) *psValue = v.Null ? 0 : static_cast<SIGNED16>(v.IsText ? std::atoll(v.Text.c_str()) : v.Int);
    return UNSIGNED32(0);
  });
}

UNSIGNED32 AdsGetDouble(ADSHANDLE hTable, ADSFIELD pucFldName, double* pdValue) {
  return OnValue("AdsGetDouble", hTable, pucFldName, [&](TEngine&, const TValue& v) {
    if (pdValue) *pdValue = v.Null ? 0 : v.IsText ? std::atof(v.Text.c_str()) : v.Real;
    return UNSIGNED32(0);
  });
}

UNSIGNED32 AdsGetLogical(ADSHANDLE hTable, ADSFIELD pucFldName, UNSIGNED16* pbValue) {
  return OnValue("AdsGetLogical", hTable, pucFldName, [&](TEngine&, const TValue& v) {
    if (pbValue) *pbValue = !v.Null && (v.IsText ? (v.Text == "T" || v.Text == "true" || v.Text == "1") : v.Int != 0);
    return UNSIGNED32(0);
  });
}

// ---------------------------------------------------------------------------------------------
// The progress callback, per calling thread

UNSIGNED32 AdsRegisterCallbackFunction(TAdsCallback pfn, ADSCALLBACKID iCallbackID) {
  TEngine& e = Engine();
  std::lock_guard<std::mutex> g(e.Lock);
  if (UNSIGNED32 rc = Enter(e, "AdsRegisterCallbackFunction", Num(static_cast<long long>(iCallbackID)))) return rc;
  GCallback = {pfn, iCallbackID};
  return 0;
}

UNSIGNED32 AdsClearCallbackFunction() {
  TEngine& e = Engine();
  std::lock_guard<std::mutex> g(e.Lock);
  if (UNSIGNED32 rc = Enter(e, "AdsClearCallbackFunction", "")) return rc;
  GCallback = {};
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Statement and cursor options, stored as set

namespace {

template <class F>
UNSIGNED32 OnStatement(const char* AEntry, ADSHANDLE AHandle, const std::string& AArgs, F ABody) {
  TEngine& e = Engine();
  std::lock_guard<std::mutex> g(e.Lock);
  if (UNSIGNED32 rc = Enter(e, AEntry, Num(AHandle) + (AArgs.empty() ? "" : ", " + AArgs))) return rc;
  TObject* obj = Find(e, AHandle, TObject::kStatement);
  if (!obj) return QxAds::Fail(AE_INVALID_HANDLE, "Invalid statement handle " + Num(AHandle));
  ABody(obj->Stmt);
  return UNSIGNED32(0);
}

}  // namespace

#ifndef QX_ADS_LEGACY
UNSIGNED32 AdsSetSQLTimeout(ADSHANDLE hObj, UNSIGNED32 ulTimeout) {
  return OnStatement("AdsSetSQLTimeout", hObj, Num(ulTimeout), [&](TStatement& s) { s.Timeout = ulTimeout; });
}
UNSIGNED32 AdsStmtSetTableCollation(ADSHANDLE hStatement, UNSIGNED8* pucCollation) {
  return OnStatement("AdsStmtSetTableCollation", hStatement, Str(pucCollation),
                     [&](TStatement& s) { s.Collation = Str(pucCollation); });
}
#endif
UNSIGNED32 AdsStmtSetTableReadOnly(ADSHANDLE hStatement, UNSIGNED16 usReadOnly) {
  return OnStatement("AdsStmtSetTableReadOnly", hStatement, Num(usReadOnly), [&](TStatement& s) { s.ReadOnly = usReadOnly; });
}
UNSIGNED32 AdsStmtSetTableCharType(ADSHANDLE hStatement, UNSIGNED16 usCharType) {
  return OnStatement("AdsStmtSetTableCharType", hStatement, Num(usCharType), [&](TStatement& s) { s.CharType = usCharType; });
}
UNSIGNED32 AdsStmtSetTableLockType(ADSHANDLE hStatement, UNSIGNED16 usLockType) {
  return OnStatement("AdsStmtSetTableLockType", hStatement, Num(usLockType), [&](TStatement& s) { s.LockType = usLockType; });
}
UNSIGNED32 AdsStmtSetTableType(ADSHANDLE hStatement, UNSIGNED16 usTableType) {
  return OnStatement("AdsStmtSetTableType", hStatement, Num(usTableType), [&](TStatement& s) { s.TableType = usTableType; });
}
UNSIGNED32 AdsClearSQLParams(ADSHANDLE hStatement) {
  return OnStatement("AdsClearSQLParams", hStatement, "", [&](TStatement& s) {
    s.Named.clear();
    s.Positional.clear();
  });
}
UNSIGNED32 AdsCacheRecords(ADSHANDLE hTable, UNSIGNED16 usRecords) {
  return OnCursor("AdsCacheRecords", hTable, Num(usRecords), [&](TEngine&, TCursor& c) {
    c.CacheRecords = usRecords;
    return UNSIGNED32(0);
  });
}
UNSIGNED32 AdsGetKeyColumn(ADSHANDLE hTable, UNSIGNED8* pucKeyColumn, UNSIGNED16* pusLen) {
  // The result cursors are read-only copies without a key.
  return OnCursor("AdsGetKeyColumn", hTable, "", [&](TEngine&, TCursor&) { return QxAds::Fail(AE_NO_KEY, "No key"); });
}

// ---------------------------------------------------------------------------------------------
// Dates and times: Julian day numbers and milliseconds of the day, stored in SQLite as ISO texts

namespace {

// The Julian day number of a civil date, and back (Fliegel and Van Flandern).
long long JulianOf(int AYear, int AMonth, int ADay) {
  const long long a = (14 - AMonth) / 12, y = AYear + 4800 - a, m = AMonth + 12 * a - 3;
  return ADay + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 - 32045;
}

std::string DateText(long long AJulian) {
  // Sized for any day a 32-bit Julian number can name.
  const long long a = AJulian + 32044, b = (4 * a + 3) / 146097, c = a - 146097 * b / 4, d = (4 * c + 3) / 1461,
                  e = c - 1461 * d / 4, m = (5 * e + 2) / 153;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lld", 100 * b + d - 4800 + m / 10, m + 3 - 12 * (m / 10),
                e - (153 * m + 2) / 5 + 1);
  return buf;
}

std::string TimeText(long long AMs) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld.%03lld", AMs / 3600000, AMs / 60000 % 60, AMs / 1000 % 60, AMs % 1000);
  return buf;
}

// The Julian day of a value "YYYY-MM-DD[ ...]"; 0 for a null, empty or other value.
long long JulianOfValue(const TValue& AValue) {
  int y = 0, m = 0, d = 0;
  if (AValue.Null || !AValue.IsText || std::sscanf(AValue.Text.c_str(), "%d-%d-%d", &y, &m, &d) != 3) return 0;
  return JulianOf(y, m, d);
}

// The milliseconds of a value "HH:MM:SS[.mmm]" or "YYYY-MM-DD HH:MM:SS[.mmm]"; 0 when it has none.
long long MsOfValue(const TValue& AValue) {
  if (AValue.Null || !AValue.IsText) return 0;
  const size_t blank = AValue.Text.find(' ');
  const std::string time = blank == std::string::npos ? AValue.Text : AValue.Text.substr(blank + 1);
  int h = 0, mi = 0, sec = 0, ms = 0;
  if (std::sscanf(time.c_str(), "%d:%d:%d.%3d", &h, &mi, &sec, &ms) < 3) return 0;
  return ((h * 60LL + mi) * 60 + sec) * 1000 + ms;
}

// UTF-16 texts of the W entries (not in the legacy build).
[[maybe_unused]] std::string Utf8Of(const WCHAR16* AText, size_t ALen) {
  std::u16string s(AText, ALen);
  return FromUtf16(s.c_str());
}

[[maybe_unused]] std::u16string Utf16Of(const std::string& AText) {
  std::u16string out;
  for (size_t i = 0; i < AText.size();) {
    const auto c = static_cast<unsigned char>(AText[i]);
    char32_t cp = c;
    int n = 1;
    if (c >= 0xF0) cp = c & 0x07, n = 4;
    else if (c >= 0xE0) cp = c & 0x0F, n = 3;
    else if (c >= 0xC0) cp = c & 0x1F, n = 2;
    for (int k = 1; k < n && i + k < AText.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(AText[i + k]) & 0x3F);
    i += n;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

TValue TextValue(std::string AText, bool ABlob = false) {
  TValue v;
  v.Null = false;
  v.IsText = true;
  v.IsBlob = ABlob;
  v.Text = std::move(AText);
  return v;
}

TValue NumberValue(long long AInt, double AReal) {
  TValue v;
  v.Null = false;
  v.Int = AInt;
  v.Real = AReal;
  return v;
}

// A parameter write: the value of the statement's parameter by name (":" optional) or position.
// Writing a cursor's record is not built yet.
UNSIGNED32 SetParam(const char* AEntry, ADSHANDLE AHandle, ADSFIELD AField, const TValue& AValue, const std::string& AShown) {
  TEngine& e = Engine();
  std::lock_guard<std::mutex> g(e.Lock);
  if (UNSIGNED32 rc = Enter(e, AEntry, Args({Num(AHandle), FieldText(AField), AShown}))) return rc;
  TObject* obj = Find(e, AHandle, TObject::kStatement);
  if (!obj) {
    // A field of a table's current record.
    TCursor* cur = nullptr;
    size_t index = 0;
    if (UNSIGNED32 rc = ColumnOf(e, AHandle, AField, cur, index)) return rc;
    if (!cur->IsTable) return QxAds::Fail(AE_READ_ONLY, "The cursor is read-only");
    if (cur->Pos >= static_cast<long long>(cur->Rows.size())) return QxAds::Fail(AE_NO_CURRENT_RECORD, "No current record");
    cur->Rows[cur->Pos][index] = AValue;
    return 0;
  }
  const auto ref = reinterpret_cast<uintptr_t>(AField);
  if (ref <= C_ADSMaxFieldNo) {
    obj->Stmt.Positional[static_cast<int>(ref)] = AValue;
  } else {
    std::string name = Str(AField);
    if (!name.empty() && name[0] == ':') name.erase(0, 1);
    obj->Stmt.Named[Upper(name)] = AValue;
  }
  return 0;
}

// A text read into a buffer of *ALen units: 5005 with the length needed when it does not fit.
template <class C>
UNSIGNED32 PutValue(TEngine& AEngine, const std::basic_string<C>& AText, C* ABuf, UNSIGNED32* ALen) {
  if (!ALen) return QxAds::Fail(AE_INSUFFICIENT_BUFFER, "no length given");
  if (AText.size() > *ALen) {
    *ALen = static_cast<UNSIGNED32>(AText.size());
    return QxAds::Fail(AE_INSUFFICIENT_BUFFER, "The buffer is too small for the value");
  }
  if (ABuf) {
    std::memcpy(ABuf, AText.data(), AText.size() * sizeof(C));
    if (AEngine.NullTerminate && AText.size() < *ALen) ABuf[AText.size()] = 0;
  }
  *ALen = static_cast<UNSIGNED32>(AText.size());
  return 0;
}

}  // namespace

UNSIGNED32 AdsSetString(ADSHANDLE hObj, ADSFIELD pucFldName, UNSIGNED8* pucBuf, UNSIGNED32 ulLen) {
  const std::string text(reinterpret_cast<const char*>(pucBuf), ulLen);
  return SetParam("AdsSetString", hObj, pucFldName, TextValue(text), text);
}
UNSIGNED32 AdsSetField(ADSHANDLE hObj, ADSFIELD pucFldName, UNSIGNED8* pucBuf, UNSIGNED32 ulLen) {
  const std::string text(reinterpret_cast<const char*>(pucBuf), ulLen);
  return SetParam("AdsSetField", hObj, pucFldName, TextValue(text), text);
}
#ifndef QX_ADS_LEGACY
UNSIGNED32 AdsSetStringW(ADSHANDLE hObj, ADSFIELD pucFldName, WCHAR16* pwcBuf, UNSIGNED32 ulLen) {
  const std::string text = Utf8Of(pwcBuf, ulLen);
  return SetParam("AdsSetStringW", hObj, pucFldName, TextValue(text), text);
}
UNSIGNED32 AdsSetNull(ADSHANDLE hObj, ADSFIELD pucFldName) {
  return SetParam("AdsSetNull", hObj, pucFldName, TValue(), "NULL");
}
#endif
UNSIGNED32 AdsSetEmpty(ADSHANDLE hObj, ADSFIELD pucFldName) {
  return SetParam("AdsSetEmpty", hObj, pucFldName, TValue(), "NULL");
}
UNSIGNED32 AdsSetLong(ADSHANDLE hObj, ADSFIELD pucFldName, SIGNED32 lValue) {
  return SetParam("AdsSetLong", hObj, pucFldName, NumberValue(lValue, lValue), Num(lValue));
}
UNSIGNED32 AdsSetShort(ADSHANDLE hObj, ADSFIELD pucFldName, SIGNED16 sValue) {
  return SetParam("AdsSetShort", hObj, pucFldName, NumberValue(sValue, sValue), Num(sValue));
}
UNSIGNED32 AdsSetLongLong(ADSHANDLE hObj, ADSFIELD pucFldName, SIGNED64 qValue) {
  return SetParam("AdsSetLongLong", hObj, pucFldName, NumberValue(qValue, static_cast<double>(qValue)), Num(qValue));
}
UNSIGNED32 AdsSetDouble(ADSHANDLE hObj, ADSFIELD pucFldName, double dValue) {
  return SetParam("AdsSetDouble", hObj, pucFldName, NumberValue(static_cast<long long>(dValue), dValue), std::to_string(dValue));
}
UNSIGNED32 AdsSetLogical(ADSHANDLE hObj, ADSFIELD pucFldName, UNSIGNED16 bValue) {
  return SetParam("AdsSetLogical", hObj, pucFldName, NumberValue(bValue ? 1 : 0, bValue ? 1 : 0), Num(bValue));
}
UNSIGNED32 AdsSetJulian(ADSHANDLE hObj, ADSFIELD pucFldName, SIGNED32 lDate) {
  return SetParam("AdsSetJulian", hObj, pucFldName, TextValue(DateText(lDate)), Num(lDate));
}
UNSIGNED32 AdsSetMilliseconds(ADSHANDLE hObj, ADSFIELD pucFldName, SIGNED32 lTime) {
  return SetParam("AdsSetMilliseconds", hObj, pucFldName, TextValue(TimeText(lTime)), Num(lTime));
}
UNSIGNED32 AdsSetTimeStampRaw(ADSHANDLE hObj, ADSFIELD pucFldName, void* pucBuf, UNSIGNED32 ulLen) {
  // Two 32-bit values: the Julian day, then the milliseconds of the day.
  SIGNED32 parts[2] = {};
  if (pucBuf && ulLen >= sizeof parts) std::memcpy(parts, pucBuf, sizeof parts);
  return SetParam("AdsSetTimeStampRaw", hObj, pucFldName, TextValue(DateText(parts[0]) + " " + TimeText(parts[1])),
                  Num(parts[0]) + " " + Num(parts[1]));
}
UNSIGNED32 AdsSetBinary(ADSHANDLE hObj, ADSFIELD pucFldName, UNSIGNED16 usBinaryType, UNSIGNED32 ulTotalLength,
                        UNSIGNED32 ulOffset, UNSIGNED8* pucBuf, UNSIGNED32 ulLen) {
  if (ulOffset != 0)
    return QxAds::Fail(QXADS_NOT_BUILT, "AdsSetBinary in pieces is not built yet in the Quonix Advantage stand-in");
  const std::string bytes(reinterpret_cast<const char*>(pucBuf), ulLen);
  return SetParam("AdsSetBinary", hObj, pucFldName, TextValue(bytes, true), Num(usBinaryType) + ", " + Num(ulTotalLength));
}

// ---------------------------------------------------------------------------------------------
// More value reads

UNSIGNED32 AdsGetJulian(ADSHANDLE hTable, ADSFIELD pucFldName, SIGNED32* plDate) {
  return OnValue("AdsGetJulian", hTable, pucFldName, [&](TEngine&, const TValue& v) {
    if (plDate) *plDate = static_cast<SIGNED32>(JulianOfValue(v));
    return UNSIGNED32(0);
  });
}
UNSIGNED32 AdsGetMilliseconds(ADSHANDLE hTable, ADSFIELD pucFldName, SIGNED32* plTime) {
  return OnValue("AdsGetMilliseconds", hTable, pucFldName, [&](TEngine&, const TValue& v) {
    if (plTime) *plTime = static_cast<SIGNED32>(MsOfValue(v));
    return UNSIGNED32(0);
  });
}
UNSIGNED32 AdsGetField(ADSHANDLE hTable, ADSFIELD pucFldName, UNSIGNED8* pucBuf, UNSIGNED32* pulLen, UNSIGNED16 usOption) {
  return OnValue("AdsGetField", hTable, pucFldName, [&](TEngine& e, const TValue& v) {
    const std::string text = v.Null ? "" : v.IsText ? v.Text : Num(v.Int);
    return PutValue(e, text, reinterpret_cast<char*>(pucBuf), pulLen);
  });
}
UNSIGNED32 AdsGetMemoLength(ADSHANDLE hTable, ADSFIELD pucFldName, UNSIGNED32* pulLength) {
  return OnValue("AdsGetMemoLength", hTable, pucFldName, [&](TEngine&, const TValue& v) {
    if (pulLength) *pulLength = v.IsText ? static_cast<UNSIGNED32>(v.Text.size()) : 0;
    return UNSIGNED32(0);
  });
}
UNSIGNED32 AdsGetBinaryLength(ADSHANDLE hTable, ADSFIELD pucFldName, UNSIGNED32* pulLength) {
  return OnValue("AdsGetBinaryLength", hTable, pucFldName, [&](TEngine&, const TValue& v) {
    if (pulLength) *pulLength = v.IsText ? static_cast<UNSIGNED32>(v.Text.size()) : 0;
    return UNSIGNED32(0);
  });
}
UNSIGNED32 AdsGetBinary(ADSHANDLE hTable, ADSFIELD pucFldName, UNSIGNED32 ulOffset, UNSIGNED8* pucBuf, UNSIGNED32* pulLen) {
  return OnValue("AdsGetBinary", hTable, pucFldName, [&](TEngine&, const TValue& v) {
    const size_t size = v.IsText ? v.Text.size() : 0;
    const size_t n = ulOffset >= size || !pulLen ? 0 : std::min<size_t>(*pulLen, size - ulOffset);
    if (n) std::memcpy(pucBuf, v.Text.data() + ulOffset, n);
    if (pulLen) *pulLen = static_cast<UNSIGNED32>(n);
    return UNSIGNED32(0);
  });
}
UNSIGNED32 AdsGetMemoDataType(ADSHANDLE hTable, ADSFIELD pucFldName, UNSIGNED16* pusType) {
  return OnColumn("AdsGetMemoDataType", hTable, pucFldName, [&](const TColumn& c) {
    if (c.Type != CMemo && c.Type != CBinary) return QxAds::Fail(AE_INVALID_MEMO_TYPE, "The field is not a memo field");
    if (pusType) *pusType = c.Type;
    return UNSIGNED32(0);
  });
}
#ifndef QX_ADS_LEGACY
UNSIGNED32 AdsIsNull(ADSHANDLE hTable, ADSFIELD pucFldName, UNSIGNED16* pbNull) {
  return OnValue("AdsIsNull", hTable, pucFldName, [&](TEngine&, const TValue& v) {
    if (pbNull) *pbNull = v.Null ? 1 : 0;
    return UNSIGNED32(0);
  });
}
UNSIGNED32 AdsGetFieldLength100(ADSHANDLE hTable, ADSFIELD pucFldName, UNSIGNED16 usOption, UNSIGNED32* pulLength) {
  return OnColumn("AdsGetFieldLength100", hTable, pucFldName, [&](const TColumn& c) {
    if (pulLength) *pulLength = c.Length;
    return UNSIGNED32(0);
  });
}
UNSIGNED32 AdsGetStringW(ADSHANDLE hTable, ADSFIELD pucFldName, WCHAR16* pwcBuf, UNSIGNED32* pulLen, UNSIGNED16 usOption) {
  return OnValue("AdsGetStringW", hTable, pucFldName, [&](TEngine& e, const TValue& v) {
    return PutValue(e, Utf16Of(v.Null ? "" : v.IsText ? v.Text : Num(v.Int)), pwcBuf, pulLen);
  });
}
#endif

// ---------------------------------------------------------------------------------------------
// Server discovery: the servers the test added, as a result cursor

#ifndef QX_ADS_LEGACY
UNSIGNED32 AdsFindServers(UNSIGNED32 ulOptions, ADSHANDLE* phTable) {
  TEngine& e = Engine();
  std::lock_guard<std::mutex> g(e.Lock);
  if (UNSIGNED32 rc = Enter(e, "AdsFindServers", Num(ulOptions))) return rc;
  auto obj = std::make_unique<TObject>();
  obj->Kind = TObject::kCursor;
  TCursor& c = obj->Cursor;
  c.Columns = {{"Server Name", CString, 64, 0}, {"IP Addr", CString, 64, 0}, {"Port", CInteger, 4, 0}};
  for (const auto& server : e.Servers) {
    std::vector<TValue> row{TextValue(server.Name), TextValue(server.Address), NumberValue(server.Port, server.Port)};
    c.Rows.push_back(std::move(row));
  }
  *phTable = AddObject(e, std::move(obj));
  return 0;
}
#endif

// ---------------------------------------------------------------------------------------------
// Tables opened or created by name

namespace {

// "dir/items.adt" names the table "items".
std::string TableOf(const std::string& AName) {
  std::string name = AName.substr(AName.find_last_of("/\\") == std::string::npos ? 0 : AName.find_last_of("/\\") + 1);
  const size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string Quoted(const std::string& AName) {
  std::string q = "\"";
  for (char c : AName) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

// Opens the table for the connection: its rows with their rowids. An exclusive open and an open
// beside another connection's exclusive one fail with 5035.
UNSIGNED32 OpenTableOf(TEngine& AEngine, ADSHANDLE AConn, TConnection& AConnection, const std::string& AName,
                       UNSIGNED16 ATableType, UNSIGNED16 ACharType, UNSIGNED16 ALockType, UNSIGNED16 ARights,
                       UNSIGNED32 AOptions, ADSHANDLE* APhTable) {
  const std::string table = TableOf(AName);
  const bool exclusive = (AOptions & 1) != 0;
  for (const auto& [h, obj] : AEngine.Objects)
    if (obj->Kind == TObject::kCursor && obj->Cursor.IsTable && obj->Cursor.File == AConnection.File &&
        Upper(obj->Cursor.Table) == Upper(table) && obj->Cursor.Connection != AConn &&
        (exclusive || obj->Cursor.Exclusive))
      return QxAds::Fail(AE_LOCK_FAILED, "The table " + table + " is opened exclusively");
  TStatement scratch;
  ADSHANDLE h = 0;
  if (UNSIGNED32 rc = RunSql(AEngine, AConnection, scratch, "SELECT rowid AS qx__rowid, * FROM " + Quoted(table), &h, 0))
    return rc;
  TCursor& c = Find(AEngine, h, TObject::kCursor)->Cursor;
  c.Columns.erase(c.Columns.begin());
  for (auto& row : c.Rows) {
    c.RowIds.push_back(row[0].Int);
    row.erase(row.begin());
  }
  c.Deleted.assign(c.Rows.size(), false);
  c.IsTable = true;
  c.Connection = AConn;
  c.File = AConnection.File;
  c.Table = table;
  c.Exclusive = exclusive;
  c.TableType = ATableType;
  c.CharType = ACharType;
  c.LockType = ALockType;
  c.Rights = ARights;
  *APhTable = h;
  return 0;
}

// A table cursor of a live connection.
template <class F>
UNSIGNED32 OnTable(const char* AEntry, ADSHANDLE AHandle, const std::string& AArgs, F ABody) {
  TEngine& e = Engine();
  std::lock_guard<std::mutex> g(e.Lock);
  if (UNSIGNED32 rc = Enter(e, AEntry, Num(AHandle) + (AArgs.empty() ? "" : ", " + AArgs))) return rc;
  TCursor* cur = nullptr;
  if (UNSIGNED32 rc = CursorOf(e, AHandle, cur)) return rc;
  if (!cur->IsTable) return QxAds::Fail(AE_READ_ONLY, "The cursor is read-only");
  TConnection* conn = nullptr;
  if (UNSIGNED32 rc = ConnOf(e, cur->Connection, conn)) return rc;
  return ABody(e, *cur, *conn);
}

// Runs one statement with the values bound in order.
UNSIGNED32 RunBound(TConnection& AConn, const std::string& ASql, const std::vector<TValue>& AValues, long long* ARowId) {
  TStatement stmt;
  for (size_t i = 0; i < AValues.size(); ++i) stmt.Positional[static_cast<int>(i) + 1] = AValues[i];
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(AConn.Db, ASql.c_str(), -1, &st, nullptr) != SQLITE_OK) return SqlFail(AConn.Db, ASql);
  BindParams(stmt, st);
  const int rc = sqlite3_step(st);
  sqlite3_finalize(st);
  if (rc != SQLITE_DONE) return SqlFail(AConn.Db, ASql);
  if (ARowId) *ARowId = sqlite3_last_insert_rowid(AConn.Db);
  return 0;
}

}  // namespace

UNSIGNED32 AdsOpenTable(ADSHANDLE hConnect, UNSIGNED8* pucName, UNSIGNED8* pucAlias, UNSIGNED16 usTableType,
                        UNSIGNED16 usCharType, UNSIGNED16 usLockType, UNSIGNED16 usCheckRights, UNSIGNED32 ulOptions,
                        ADSHANDLE* phTable) {
  return OnConnection("AdsOpenTable", hConnect,
                      Args({Str(pucName), Str(pucAlias), Num(usTableType), Num(usCharType), Num(usLockType),
                            Num(usCheckRights), Num(ulOptions)}),
                      [&](TEngine& e, TConnection& c) {
                        return OpenTableOf(e, hConnect, c, Str(pucName), usTableType, usCharType, usLockType,
                                           usCheckRights, ulOptions, phTable);
                      });
}

#ifndef QX_ADS_LEGACY
UNSIGNED32 AdsOpenTable101(ADSHANDLE hConnect, UNSIGNED8* pucName, ADSHANDLE* phTable) {
  return OnConnection("AdsOpenTable101", hConnect, Str(pucName), [&](TEngine& e, TConnection& c) {
    return OpenTableOf(e, hConnect, c, Str(pucName), 0, 1, 1, 2, 0, phTable);
  });
}
#endif

// The field list "name,type[,length[,decimals]];..." as SQLite columns of the engine's type names.
UNSIGNED32 AdsCreateTable(ADSHANDLE hConnect, UNSIGNED8* pucName, UNSIGNED8* pucAlias, UNSIGNED16 usTableType,
                          UNSIGNED16 usCharType, UNSIGNED16 usLockType, UNSIGNED16 usCheckRights, UNSIGNED16 usMemoSize,
                          UNSIGNED8* pucFields, ADSHANDLE* phTable) {
  return OnConnection("AdsCreateTable", hConnect,
                      Args({Str(pucName), Str(pucAlias), Num(usTableType), Num(usCharType), Num(usLockType),
                            Num(usCheckRights), Num(usMemoSize), Str(pucFields)}),
                      [&](TEngine& e, TConnection& c) {
                        std::string columns;
                        for (const std::string& field : SplitStatements(Str(pucFields))) {
                          std::vector<std::string> parts;
                          size_t from = 0;
                          for (size_t to; (to = field.find(',', from)) != std::string::npos; from = to + 1)
                            parts.push_back(field.substr(from, to - from));
                          parts.push_back(field.substr(from));
                          if (parts.size() < 2) return QxAds::Fail(5012, "Invalid field definition: " + field);
                          std::string column = Quoted(parts[0]) + " " + Upper(parts[1]);
                          if (parts.size() > 2) column += "(" + parts[2] + (parts.size() > 3 ? "," + parts[3] : "") + ")";
                          columns += (columns.empty() ? "" : ", ") + column;
                        }
                        const std::string sql = "CREATE TABLE " + Quoted(TableOf(Str(pucName))) + " (" + columns + ")";
                        if (UNSIGNED32 rc = Exec(c, sql.c_str())) return rc;
                        return OpenTableOf(e, hConnect, c, Str(pucName), usTableType, usCharType, usLockType,
                                           usCheckRights, 0, phTable);
                      });
}

UNSIGNED32 AdsAppendRecord(ADSHANDLE hTable) {
  return OnTable("AdsAppendRecord", hTable, "", [&](TEngine&, TCursor& t, TConnection&) {
    t.Rows.emplace_back(t.Columns.size());
    t.RowIds.push_back(0);
    t.Deleted.push_back(false);
    t.Pos = static_cast<long long>(t.Rows.size()) - 1;
    t.Bof = false;
    return UNSIGNED32(0);
  });
}

UNSIGNED32 AdsWriteRecord(ADSHANDLE hTable) {
  return OnTable("AdsWriteRecord", hTable, "", [&](TEngine&, TCursor& t, TConnection& c) {
    if (t.Pos >= static_cast<long long>(t.Rows.size())) return QxAds::Fail(AE_NO_CURRENT_RECORD, "No current record");
    const std::vector<TValue>& row = t.Rows[t.Pos];
    std::string names, marks, sets;
    for (size_t i = 0; i < t.Columns.size(); ++i) {
      names += (i ? ", " : "") + Quoted(t.Columns[i].Name);
      marks += i ? ", ?" : "?";
      sets += (i ? ", " : "") + Quoted(t.Columns[i].Name) + " = ?";
    }
    long long& rowid = t.RowIds[t.Pos];
    if (rowid == 0)
      return RunBound(c, "INSERT INTO " + Quoted(t.Table) + " (" + names + ") VALUES (" + marks + ")", row, &rowid);
    std::vector<TValue> values = row;
    values.push_back(NumberValue(rowid, static_cast<double>(rowid)));
    return RunBound(c, "UPDATE " + Quoted(t.Table) + " SET " + sets + " WHERE rowid = ?", values, nullptr);
  });
}

UNSIGNED32 AdsDeleteRecord(ADSHANDLE hTable) {
  return OnTable("AdsDeleteRecord", hTable, "", [&](TEngine&, TCursor& t, TConnection&) {
    if (t.Pos >= static_cast<long long>(t.Rows.size())) return QxAds::Fail(AE_NO_CURRENT_RECORD, "No current record");
    t.Deleted[t.Pos] = true;
    return UNSIGNED32(0);
  });
}

UNSIGNED32 AdsRecallRecord(ADSHANDLE hTable) {
  return OnTable("AdsRecallRecord", hTable, "", [&](TEngine&, TCursor& t, TConnection&) {
    if (t.Pos >= static_cast<long long>(t.Rows.size())) return QxAds::Fail(AE_NO_CURRENT_RECORD, "No current record");
    t.Deleted[t.Pos] = false;
    return UNSIGNED32(0);
  });
}

UNSIGNED32 AdsRecallAllRecords(ADSHANDLE hTable) {
  return OnTable("AdsRecallAllRecords", hTable, "", [&](TEngine&, TCursor& t, TConnection&) {
    t.Deleted.assign(t.Rows.size(), false);
    return UNSIGNED32(0);
  });
}

UNSIGNED32 AdsIsRecordDeleted(ADSHANDLE hTable, UNSIGNED16* pbDeleted) {
  return OnTable("AdsIsRecordDeleted", hTable, "", [&](TEngine&, TCursor& t, TConnection&) {
    if (t.Pos >= static_cast<long long>(t.Rows.size())) return QxAds::Fail(AE_NO_CURRENT_RECORD, "No current record");
    if (pbDeleted) *pbDeleted = t.Deleted[t.Pos] ? 1 : 0;
    return UNSIGNED32(0);
  });
}

// Packing removes the deleted rows from the file; zapping removes every row. Both need the table
// opened exclusively.
UNSIGNED32 AdsPackTable(ADSHANDLE hTable) {
  return OnTable("AdsPackTable", hTable, "", [&](TEngine&, TCursor& t, TConnection& c) {
    if (!t.Exclusive) return QxAds::Fail(5036, "The table must be opened exclusively");
    for (size_t i = t.Rows.size(); i-- > 0;)
      if (t.Deleted[i]) {
        if (t.RowIds[i] != 0)
          if (UNSIGNED32 rc = RunBound(c, "DELETE FROM " + Quoted(t.Table) + " WHERE rowid = ?",
                                       {NumberValue(t.RowIds[i], static_cast<double>(t.RowIds[i]))}, nullptr))
            return rc;
        t.Rows.erase(t.Rows.begin() + static_cast<long>(i));
        t.RowIds.erase(t.RowIds.begin() + static_cast<long>(i));
        t.Deleted.erase(t.Deleted.begin() + static_cast<long>(i));
      }
    t.Pos = 0;
    return UNSIGNED32(0);
  });
}

UNSIGNED32 AdsZapTable(ADSHANDLE hTable) {
  return OnTable("AdsZapTable", hTable, "", [&](TEngine&, TCursor& t, TConnection& c) {
    if (!t.Exclusive) return QxAds::Fail(5036, "The table must be opened exclusively");
    if (UNSIGNED32 rc = Exec(c, ("DELETE FROM " + Quoted(t.Table)).c_str())) return rc;
    t.Rows.clear();
    t.RowIds.clear();
    t.Deleted.clear();
    t.Pos = 0;
    return UNSIGNED32(0);
  });
}

UNSIGNED32 AdsReindex(ADSHANDLE hTable) {
  return OnTable("AdsReindex", hTable, "", [&](TEngine&, TCursor& t, TConnection& c) {
    return Exec(c, ("REINDEX " + Quoted(t.Table)).c_str());
  });
}

UNSIGNED32 AdsCreateIndex(ADSHANDLE hObj, UNSIGNED8* pucFileName, UNSIGNED8* pucTag, UNSIGNED8* pucExpr,
                          UNSIGNED8* pucCondition, UNSIGNED8* pucWhile, UNSIGNED32 ulOptions, ADSHANDLE* phIndex) {
  return OnTable("AdsCreateIndex", hObj,
                 Args({Str(pucFileName), Str(pucTag), Str(pucExpr), Str(pucCondition), Str(pucWhile), Num(ulOptions)}),
                 [&](TEngine&, TCursor& t, TConnection& c) {
                   // The key expression: field names joined by "+" or ";".
                   std::string keys = Str(pucExpr);
                   std::replace(keys.begin(), keys.end(), '+', ',');
                   std::replace(keys.begin(), keys.end(), ';', ',');
                   const bool unique = (ulOptions & 1) != 0;
                   std::string sql = std::string("CREATE ") + (unique ? "UNIQUE " : "") + "INDEX " +
                                     Quoted(t.Table + "_" + Str(pucTag)) + " ON " + Quoted(t.Table) + " (" + keys + ")";
                   if (pucCondition && *pucCondition) sql += " WHERE " + Str(pucCondition);
                   if (phIndex) *phIndex = 0;
                   return Exec(c, sql.c_str());
                 });
}

// Record locks hold across connections: a record locked through another table handle is 5035.
UNSIGNED32 AdsLockRecord(ADSHANDLE hTable, UNSIGNED32 ulRec) {
  return OnTable("AdsLockRecord", hTable, Num(ulRec), [&](TEngine& e, TCursor& t, TConnection&) {
    const long long pos = ulRec == 0 ? t.Pos : static_cast<long long>(ulRec) - 1;
    if (pos < 0 || pos >= static_cast<long long>(t.Rows.size())) return QxAds::Fail(AE_NO_CURRENT_RECORD, "No such record");
    const auto key = std::make_tuple(t.File, Upper(t.Table), t.RowIds[pos]);
    auto it = e.Locks.find(key);
    if (it != e.Locks.end() && it->second != hTable)
      return QxAds::Fail(AE_LOCK_FAILED, "Error 5035: The record is locked by another user");
    e.Locks[key] = hTable;
    return UNSIGNED32(0);
  });
}

UNSIGNED32 AdsUnlockRecord(ADSHANDLE hTable, UNSIGNED32 ulRec) {
  return OnTable("AdsUnlockRecord", hTable, Num(ulRec), [&](TEngine& e, TCursor& t, TConnection&) {
    const long long pos = ulRec == 0 ? t.Pos : static_cast<long long>(ulRec) - 1;
    if (pos < 0 || pos >= static_cast<long long>(t.Rows.size())) return QxAds::Fail(AE_NO_CURRENT_RECORD, "No such record");
    auto it = e.Locks.find(std::make_tuple(t.File, Upper(t.Table), t.RowIds[pos]));
    if (it != e.Locks.end() && it->second == hTable) e.Locks.erase(it);
    return UNSIGNED32(0);
  });
}

#define QX_ADS_TABLE_PROPERTY(AEntry, AField)                                         \
  UNSIGNED32 AEntry(ADSHANDLE hTable, UNSIGNED16* pusValue) {                          \
    return OnCursor(#AEntry, hTable, "", [&](TEngine&, TCursor& c) {                  \
      if (pusValue) *pusValue = c.AField;                                             \
      return UNSIGNED32(0);                                                           \
    });                                                                               \
  }
QX_ADS_TABLE_PROPERTY(AdsGetTableType, TableType)
QX_ADS_TABLE_PROPERTY(AdsGetTableCharType, CharType)
QX_ADS_TABLE_PROPERTY(AdsGetTableLockType, LockType)
QX_ADS_TABLE_PROPERTY(AdsGetTableRights, Rights)
#undef QX_ADS_TABLE_PROPERTY

// ---------------------------------------------------------------------------------------------
// Table services: copy, encryption, the date of the last update; binary values from and to files

UNSIGNED32 AdsCopyTable(ADSHANDLE hTable, UNSIGNED16 usFilterOption, UNSIGNED8* pucFile) {
  return OnTable("AdsCopyTable", hTable, Args({Num(usFilterOption), Str(pucFile)}), [&](TEngine&, TCursor& t, TConnection& c) {
    const std::string sql = "CREATE TABLE " + Quoted(TableOf(Str(pucFile))) + " AS SELECT * FROM " + Quoted(t.Table);
    return Exec(c, sql.c_str());
  });
}

UNSIGNED32 AdsEnableEncryption(ADSHANDLE hTable, UNSIGNED8* pucPassword) {
  return OnTable("AdsEnableEncryption", hTable, "***", [&](TEngine& e, TCursor&, TConnection&) {
    if (!pucPassword || !*pucPassword) return QxAds::Fail(5039, "An encryption password is needed");
    e.EncryptionOn.insert(hTable);
    return UNSIGNED32(0);
  });
}

UNSIGNED32 AdsEncryptTable(ADSHANDLE hTable) {
  return OnTable("AdsEncryptTable", hTable, "", [&](TEngine& e, TCursor& t, TConnection&) {
    if (!e.EncryptionOn.count(hTable)) return QxAds::Fail(5039, "Encryption is not enabled for the table");
    e.Encrypted.insert({t.File, Upper(t.Table)});
    return UNSIGNED32(0);
  });
}

#ifndef QX_ADS_WITHOUT_REQUIRED
UNSIGNED32 AdsDecryptTable(ADSHANDLE hTable) {
  return OnTable("AdsDecryptTable", hTable, "", [&](TEngine& e, TCursor& t, TConnection&) {
    if (!e.EncryptionOn.count(hTable)) return QxAds::Fail(5039, "Encryption is not enabled for the table");
    e.Encrypted.erase({t.File, Upper(t.Table)});
    return UNSIGNED32(0);
  });
}
#endif

UNSIGNED32 AdsGetLastTableUpdate(ADSHANDLE hTable, UNSIGNED8* pucDate, UNSIGNED16* pusDateLen) {
  return OnTable("AdsGetLastTableUpdate", hTable, "", [&](TEngine& e, TCursor& t, TConnection&) {
    // The date the file changed last, in the engine's date format MM/DD/CCYY.
    struct stat st {};
    if (::stat(t.File.c_str(), &st) != 0) return QxAds::Fail(AE_TABLE_NOT_FOUND, "The table's file was not found");
    struct tm day {};
    localtime_r(&st.st_mtime, &day);
    char text[40];
    std::snprintf(text, sizeof text, "%02d/%02d/%04d", day.tm_mon + 1, day.tm_mday, day.tm_year + 1900);
    return PutText(e, text, pucDate, pusDateLen);
  });
}

UNSIGNED32 AdsConvertStringToJulian(UNSIGNED8* pucJulian, UNSIGNED16 usLen, double* pdJulian) {
  TEngine& e = Engine();
  std::lock_guard<std::mutex> g(e.Lock);
  const std::string text(reinterpret_cast<const char*>(pucJulian), pucJulian ? usLen : 0);
  if (UNSIGNED32 rc = Enter(e, "AdsConvertStringToJulian", text)) return rc;
  int m = 0, d = 0, y = 0;
  if (std::sscanf(text.c_str(), "%d/%d/%d", &m, &d, &y) != 3 && std::sscanf(text.c_str(), "%d-%d-%d", &y, &m, &d) != 3)
    return QxAds::Fail(5095, "Invalid date: " + text);
  if (pdJulian) *pdJulian = static_cast<double>(JulianOf(y, m, d));
  return 0;
}

UNSIGNED32 AdsFileToBinary(ADSHANDLE hTable, ADSFIELD pucFldName, UNSIGNED16 usBinaryType, UNSIGNED8* pucFileName) {
  std::string bytes;
  if (FILE* f = std::fopen(Str(pucFileName).c_str(), "rb")) {
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.append(buf, n);
    std::fclose(f);
  } else {
    return QxAds::Fail(5004, "Cannot open " + Str(pucFileName));
  }
  return SetParam("AdsFileToBinary", hTable, pucFldName, TextValue(bytes, true), Num(usBinaryType) + ", " + Str(pucFileName));
}

UNSIGNED32 AdsBinaryToFile(ADSHANDLE hTable, ADSFIELD pucFldName, UNSIGNED8* pucFileName) {
  return OnValue("AdsBinaryToFile", hTable, pucFldName, [&](TEngine&, const TValue& v) {
    FILE* f = std::fopen(Str(pucFileName).c_str(), "wb");
    if (!f) return QxAds::Fail(5004, "Cannot create " + Str(pucFileName));
    const bool ok = v.Text.empty() || std::fwrite(v.Text.data(), 1, v.Text.size(), f) == v.Text.size();
    std::fclose(f);
    return ok ? UNSIGNED32(0) : QxAds::Fail(5004, "Cannot write " + Str(pucFileName));
  });
}
