// The stand-in dbExpress framework: the factory with its driver registry and tracing delegate, the
// SQLite backend, the scripted backend and the control interface (dbx4_standin.h).
#include "dbx4_standin.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "DBXCommon.h"

using namespace dbx4;

namespace {

std::string Upper(std::string A) {
  for (char& c : A)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return A;
}

struct TScripted {
  std::string Product, Version, MetaVersion;
  bool DataSnap = false;
};

struct TInjected {
  std::string Entry;
  int Nth;
  int Code;
  std::string Message;
};

// The instance's state; one lock guards it all (tests open connections from several threads).
struct TState {
  std::mutex Lock;
  std::map<std::string, TScripted> Drivers;  // by upper-cased name
  std::vector<TInjected> Injected;
  std::vector<std::string> ScriptedTrace, Calls, PropertyLists, Trace;
  int Live = 0;
  TDBXErrorEvent OnError;
  TDBXTraceEvent OnTrace;
};

TState& State() {
  static TState s;
  return s;
}

void LogCall(const std::string& AName) {
  std::lock_guard<std::mutex> g(State().Lock);
  State().Calls.push_back(AName);
}

// Counts the call of the entry down in the injected failures; answers the one due now, if any.
bool TakeInjected(const std::string& AEntry, TInjected& AOut) {
  std::lock_guard<std::mutex> g(State().Lock);
  auto& list = State().Injected;
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->Entry != AEntry) continue;
    if (--it->Nth > 0) continue;
    AOut = *it;
    list.erase(it);
    return true;
  }
  return false;
}

// Hands an error to the handler; answers when the handler returned instead of throwing.
void Report(const TDBXErrorEvent& AHandler, int ACode, const std::string& AMessage) {
  if (AHandler) AHandler(new TDBXError(ACode, AMessage));
}

// ---- values and readers -------------------------------------------------------------------------

class TValue : public TDBXWritableValue {
 public:
  TDBXValueType FType;
  bool FNull = true;
  std::string FText;
  std::vector<uint8_t> FBytes;
  int64_t FInt = 0;
  double FFloat = 0;

  const TDBXValueType& ValueType() const override { return FType; }
  bool IsNull() const override { return FNull; }
  void SetNull() override { FNull = true; }
  std::string GetAnsiString() const override { return FText; }
  std::u16string GetWideString() const override { return std::u16string(FText.begin(), FText.end()); }
  int16_t GetInt16() const override { return static_cast<int16_t>(FInt); }
  int32_t GetInt32() const override { return static_cast<int32_t>(FInt); }
  int64_t GetInt64() const override { return FInt; }
  double GetDouble() const override { return FFloat; }
  bool GetBoolean() const override { return FInt != 0; }
  std::vector<uint8_t> GetBytes() const override { return FBytes; }
  void SetAnsiString(const std::string& A) override { Set(AnsiStringType), FText = A; }
  void SetWideString(const std::u16string& A) override { Set(WideStringType), FText.assign(A.begin(), A.end()); }
  void SetInt16(int16_t A) override { Set(Int16Type), FInt = A; }
  void SetInt32(int32_t A) override { Set(Int32Type), FInt = A; }
  void SetInt64(int64_t A) override { Set(Int64Type), FInt = A; }
  void SetDouble(double A) override { Set(DoubleType), FFloat = A; }
  void SetBoolean(bool A) override { Set(BooleanType), FInt = A ? 1 : 0; }
  void SetBytes(const std::vector<uint8_t>& A) override { Set(BytesType), FBytes = A; }
  TDBXReader* GetDBXReader() override { return nullptr; }

 private:
  void Set(int AType) {
    FNull = false;
    FType.DataType = AType;
  }
};

// A reader over rows held in memory: every value is read as the column's type says.
class TRowsReader : public TDBXReader, public TDBXByteReader {
 public:
  std::vector<TDBXValueType> FColumns;
  std::vector<std::vector<TValue>> FRows;
  size_t FPos = 0;
  bool FStarted = false;

  bool Next() override {
    if (FStarted) ++FPos;
    FStarted = true;
    return FPos < FRows.size();
  }
  bool Closed() const override { return FStarted && FPos >= FRows.size(); }
  int ColumnCount() const override { return static_cast<int>(FColumns.size()); }
  TDBXWritableValue& Value(int AOrdinal) override { return FRows.at(FPos).at(static_cast<size_t>(AOrdinal)); }
  const TDBXValueType& ValueType(int AOrdinal) const override { return FColumns.at(static_cast<size_t>(AOrdinal)); }
  TDBXByteReader& ByteReader() override { return *this; }
  std::string GetObjectTypeName(int) const override { return std::string(); }
  int64_t GetByteLength(int AOrdinal) override {
    return static_cast<int64_t>(FRows.at(FPos).at(static_cast<size_t>(AOrdinal)).FBytes.size());
  }
  int64_t GetBytes(int AOrdinal, int64_t AOffset, uint8_t* ABuffer, int64_t ALength) override {
    const auto& b = FRows.at(FPos).at(static_cast<size_t>(AOrdinal)).FBytes;
    if (AOffset < 0 || static_cast<size_t>(AOffset) >= b.size()) return 0;
    const int64_t n = std::min<int64_t>(ALength, static_cast<int64_t>(b.size()) - AOffset);
    std::memcpy(ABuffer, b.data() + AOffset, static_cast<size_t>(n));
    return n;
  }
};

class TNoParams : public TDBXParameterList {
 public:
  std::vector<std::unique_ptr<TDBXParameter>> FItems;
  int Count() const override { return static_cast<int>(FItems.size()); }
  TDBXParameter& Parameter(int AOrdinal) override { return *FItems.at(static_cast<size_t>(AOrdinal)); }
  void SetParameter(int AOrdinal, TDBXParameter* AParameter) override {
    if (AOrdinal >= Count()) FItems.resize(static_cast<size_t>(AOrdinal) + 1);
    FItems[static_cast<size_t>(AOrdinal)].reset(AParameter);
  }
};

class TParam : public TDBXParameter {
 public:
  int FPos = 0, FDir = 1;
  TDBXValueType FType;
  TValue FValue;
  int ChildPosition() const override { return FPos; }
  void SetChildPosition(int A) override { FPos = A; }
  int ParameterDirection() const override { return FDir; }
  void SetParameterDirection(int A) override { FDir = A; }
  TDBXValueType& ValueType() override { return FType; }
  TDBXWritableValue& Value() override { return FValue; }
};

// ---- connections --------------------------------------------------------------------------------

class TMeta : public TDBXDatabaseMetaData {
 public:
  explicit TMeta(std::string AVersion) : FVersion(std::move(AVersion)) {}
  std::string MetaDataVersion() const override { return FVersion; }
  bool SupportsRowSetSize() const override { return false; }
  std::string QuotePrefix() const override { return "\""; }
  std::string QuoteSuffix() const override { return "\""; }
  bool SupportsLowerCaseIdentifiers() const override { return false; }
  bool SupportsUpperCaseIdentifiers() const override { return false; }
  bool SupportsTransactions() const override { return true; }
  bool SupportsNestedTransactions() const override { return false; }

 private:
  std::string FVersion;
};

class TTrans : public TDBXTransaction {
 public:
  explicit TTrans(int AIsolation) : FIsolation(AIsolation) {}
  int IsolationLevel() const override { return FIsolation; }

 private:
  int FIsolation;
};

class TConn;

class TCmd : public TDBXCommand {
 public:
  explicit TCmd(TConn* AConn) : FConn(AConn) {}
  std::string CommandType() const override { return FType; }
  void SetCommandType(const std::string& A) override { FType = A; }
  std::string Text() const override { return FText; }
  void SetText(const std::string& A) override { FText = A; }
  int64_t RowSetSize() const override { return FRowSetSize; }
  void SetRowSetSize(int64_t A) override { FRowSetSize = A; }
  void Prepare() override {}
  TDBXParameterList& Parameters() override { return FParams; }
  TDBXParameter* CreateParameter() override { return new TParam(); }
  TDBXReader* ExecuteQuery() override;
  TDBXReader* GetNextReader() override { return nullptr; }
  int64_t RowsAffected() const override { return FRowsAffected; }

 private:
  TConn* FConn;
  std::string FType = DbxSQL, FText;
  int64_t FRowSetSize = -1, FRowsAffected = 0;
  TNoParams FParams;
};

const char* const CReservedWords[] = {"SELECT", "FROM", "WHERE", "ORDER", "GROUP"};

class TConn : public TDBXConnection {
 public:
  TConn(std::string ADriver, TScripted AScript, sqlite3* ADb, bool ATraced)
      : FDriver(std::move(ADriver)), FScript(std::move(AScript)), FDb(ADb), FTraced(ATraced) {
    if (!FScript.MetaVersion.empty()) FMeta = std::make_unique<TMeta>(FScript.MetaVersion);
    std::lock_guard<std::mutex> g(State().Lock);
    ++State().Live;
  }
  ~TConn() override {
    LogCall("Close");
    Trace("Close");
    if (FDb) sqlite3_close(FDb);
    std::lock_guard<std::mutex> g(State().Lock);
    --State().Live;
  }
  bool IsOpen() const override { return true; }
  TDBXCommand* CreateCommand() override {
    LogCall("CreateCommand");
    Trace("CreateCommand");
    return new TCmd(this);
  }
  TDBXTransaction* BeginTransaction(int AIsolation) override {
    LogCall("BeginTransaction " + std::to_string(AIsolation));
    Trace("BeginTransaction");
    if (Fail("BeginTransaction")) return nullptr;
    Exec("BEGIN");
    return new TTrans(AIsolation);
  }
  void CommitFreeAndNil(TDBXTransaction*& ATransaction) override { End(ATransaction, "Commit", "COMMIT"); }
  void RollbackFreeAndNil(TDBXTransaction*& ATransaction) override { End(ATransaction, "Rollback", "ROLLBACK"); }
  TDBXDatabaseMetaData* DatabaseMetaData() override { return FMeta.get(); }
  std::string ProductName() const override { return FScript.Product; }
  std::string ProductVersion() const override { return FScript.Version; }
  void SetOnErrorEvent(TDBXErrorEvent AHandler) override { FOnError = std::move(AHandler); }
  void SetTraceInfoEvent(TDBXTraceEvent AHandler) override { FOnTrace = std::move(AHandler); }

  // Reports an injected failure of the entry due now; answers whether there was one.
  bool Fail(const std::string& AEntry) {
    TInjected inj;
    if (!TakeInjected(AEntry, inj)) return false;
    ReportError(inj.Code, inj.Message);
    return true;
  }
  void ReportError(int ACode, const std::string& AMessage) {
    if (FOnError)
      Report(FOnError, ACode, AMessage);
    else
      Report(State().OnError, ACode, AMessage);
  }
  void Trace(const std::string& ALine) {
    if (!FTraced) return;
    {
      std::lock_guard<std::mutex> g(State().Lock);
      State().Trace.push_back(ALine);
    }
    if (FOnTrace) FOnTrace(TDBXTraceInfo(ALine));
  }
  // Runs SQL that returns no rows on the SQLite backend; answers false after reporting a failure.
  bool Exec(const std::string& ASQL) {
    if (!FDb) return true;
    char* msg = nullptr;
    if (sqlite3_exec(FDb, ASQL.c_str(), nullptr, nullptr, &msg) == SQLITE_OK) return true;
    const std::string text = msg ? msg : "SQLite error";
    sqlite3_free(msg);
    ReportError(sqlite3_errcode(FDb), text);
    return false;
  }

  std::string FDriver;
  TScripted FScript;
  sqlite3* FDb;
  bool FTraced;
  std::unique_ptr<TMeta> FMeta;
  TDBXErrorEvent FOnError;
  TDBXTraceEvent FOnTrace;

 private:
  void End(TDBXTransaction*& ATransaction, const char* AEntry, const char* ASQL) {
    LogCall(AEntry);
    Trace(AEntry);
    std::unique_ptr<TDBXTransaction> t(ATransaction);
    ATransaction = nullptr;
    if (!Fail(AEntry)) Exec(ASQL);
  }
};

TDBXValueType ColumnOf(sqlite3_stmt* AStmt, int AIndex) {
  TDBXValueType t;
  t.Name = sqlite3_column_name(AStmt, AIndex);
  const char* decl = sqlite3_column_decltype(AStmt, AIndex);
  const std::string d = Upper(decl ? decl : "");
  if (d.find("INT") != std::string::npos)
    t.DataType = Int64Type;
  else if (d.find("REAL") != std::string::npos || d.find("FLOA") != std::string::npos ||
           d.find("DOUB") != std::string::npos)
    t.DataType = DoubleType;
  else if (d.find("BLOB") != std::string::npos)
    t.DataType = BlobType;
  else
    t.DataType = AnsiStringType;
  return t;
}

TDBXReader* TCmd::ExecuteQuery() {
  LogCall("ExecuteQuery");
  FConn->Trace("ExecuteQuery");
  if (FConn->Fail("ExecuteQuery")) return nullptr;
  auto reader = std::make_unique<TRowsReader>();
  if (FType == DbxMetaData) {
    if (Upper(FText) != "GETRESERVEDWORDS" || FConn->FScript.DataSnap) {
      FConn->ReportError(25, "Metadata command not supported: " + FText);
      return nullptr;
    }
    TDBXValueType col;
    col.Name = "ReservedWord";
    col.DataType = AnsiStringType;
    reader->FColumns.push_back(col);
    for (const char* w : CReservedWords) {
      TValue v;
      v.SetAnsiString(w);
      reader->FRows.push_back({v});
    }
    return reader.release();
  }
  sqlite3* db = FConn->FDb;
  if (!db) return nullptr;  // a scripted driver answers no rows
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, FText.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    FConn->ReportError(sqlite3_errcode(db), sqlite3_errmsg(db));
    return nullptr;
  }
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> guard(stmt, sqlite3_finalize);
  const int n = sqlite3_column_count(stmt);
  for (int i = 0; i < n; ++i) reader->FColumns.push_back(ColumnOf(stmt, i));
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    std::vector<TValue> row(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      TValue& v = row[static_cast<size_t>(i)];
      v.FType = reader->FColumns[static_cast<size_t>(i)];
      if (sqlite3_column_type(stmt, i) == SQLITE_NULL) continue;
      v.FNull = false;
      v.FInt = sqlite3_column_int64(stmt, i);
      v.FFloat = sqlite3_column_double(stmt, i);
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
      v.FText = text ? text : "";
      const auto* blob = static_cast<const uint8_t*>(sqlite3_column_blob(stmt, i));
      v.FBytes.assign(blob, blob + sqlite3_column_bytes(stmt, i));
    }
    reader->FRows.push_back(std::move(row));
  }
  if (rc != SQLITE_DONE) {
    FConn->ReportError(sqlite3_errcode(db), sqlite3_errmsg(db));
    return nullptr;
  }
  FRowsAffected = sqlite3_changes(db);
  if (n == 0) return nullptr;
  return reader.release();
}

// ---- the factory --------------------------------------------------------------------------------

class TFactory : public TDBXConnectionFactory {
 public:
  TDBXErrorEvent SetOnError(TDBXErrorEvent AHandler) override {
    std::lock_guard<std::mutex> g(State().Lock);
    std::swap(State().OnError, AHandler);
    return AHandler;
  }
  TDBXErrorEvent OnError() const override {
    std::lock_guard<std::mutex> g(State().Lock);
    return State().OnError;
  }
  void SetOnTrace(TDBXTraceEvent AHandler) override {
    std::lock_guard<std::mutex> g(State().Lock);
    State().OnTrace = std::move(AHandler);
  }
  TDBXConnection* GetConnection(const TDBXProperties& AProperties) override;
};

TDBXConnection* TFactory::GetConnection(const TDBXProperties& AProperties) {
  TDBXErrorEvent onError;
  TDBXTraceEvent onTrace;
  std::vector<std::string> scriptedTrace;
  TScripted script;
  bool scripted = false;
  const std::string driver = AProperties.Values("DriverName");
  {
    std::lock_guard<std::mutex> g(State().Lock);
    State().Calls.push_back("GetConnection");
    std::string joined;
    for (const auto& line : AProperties.Properties()) joined += (joined.empty() ? "" : "\n") + line;
    State().PropertyLists.push_back(joined);
    onError = State().OnError;
    onTrace = State().OnTrace;
    scriptedTrace = State().ScriptedTrace;
    auto it = State().Drivers.find(Upper(driver));
    if (it != State().Drivers.end()) script = it->second, scripted = true;
  }
  const std::string delegate = AProperties.Values("DelegateConnection");
  const bool traced = !delegate.empty() && Upper(AProperties.Values(delegate + ".DriverName")) == "DBXTRACE";
  auto trace = [&](const std::string& ALine) {
    if (!traced) return;
    {
      std::lock_guard<std::mutex> g(State().Lock);
      State().Trace.push_back(ALine);
    }
    if (onTrace) onTrace(TDBXTraceInfo(ALine));
  };
  if (traced) {
    // Names only: what a property holds (a password among them) never reaches a trace line.
    std::string names = "GetConnection";
    for (const auto& line : AProperties.Properties()) names += " " + TDBXProperties::NameOf(line);
    trace(names);
  }
  TInjected inj;
  if (TakeInjected("GetConnection", inj)) {
    Report(onError, inj.Code, inj.Message);
    return nullptr;
  }
  sqlite3* db = nullptr;
  if (!scripted) {
    if (Upper(driver) != "SQLITE") {
      Report(onError, 2, "Unknown driver: " + driver);
      return nullptr;
    }
    const std::string file = AProperties.Values("Database");
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
      const std::string text = db ? sqlite3_errmsg(db) : "out of memory";
      sqlite3_close(db);
      Report(onError, 21, "Cannot open database " + file + ": " + text);
      return nullptr;
    }
    script.Product = "SQLite (Quonix dbExpress stand-in)";
    script.Version = sqlite3_libversion();
    script.MetaVersion = "4.0";
  }
  auto* conn = new TConn(driver, script, db, traced);
  for (const auto& line : scriptedTrace) trace(line);
  return conn;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) TDBXConnectionFactory* DBXGetConnectionFactory(void) {
  static TFactory factory;
  return &factory;
}

void qxdbx_reset(void) {
  TState& s = State();
  std::lock_guard<std::mutex> g(s.Lock);
  s.Drivers.clear();
  s.Injected.clear();
  s.ScriptedTrace.clear();
  s.Calls.clear();
  s.PropertyLists.clear();
  s.Trace.clear();
  s.OnError = nullptr;
  s.OnTrace = nullptr;
}

void qxdbx_script_driver(const char* name, const char* product, const char* version, const char* metadata_version,
                         int datasnap) {
  std::lock_guard<std::mutex> g(State().Lock);
  State().Drivers[Upper(name ? name : "")] =
      TScripted{product ? product : "", version ? version : "", metadata_version ? metadata_version : "",
                datasnap != 0};
}

int qxdbx_inject(const char* entry, int nth, int code, const char* message) {
  if (nth < 1 || !entry) return -1;
  std::lock_guard<std::mutex> g(State().Lock);
  State().Injected.push_back(TInjected{entry, nth, code, message ? message : ""});
  return 0;
}

void qxdbx_script_trace(const char* line) {
  std::lock_guard<std::mutex> g(State().Lock);
  State().ScriptedTrace.emplace_back(line ? line : "");
}

static const char* At(const std::vector<std::string>& AList, int AIndex) {
  return AIndex < 0 || static_cast<size_t>(AIndex) >= AList.size() ? nullptr : AList[static_cast<size_t>(AIndex)].c_str();
}

int qxdbx_call_count(void) {
  std::lock_guard<std::mutex> g(State().Lock);
  return static_cast<int>(State().Calls.size());
}
const char* qxdbx_call_name(int index) {
  std::lock_guard<std::mutex> g(State().Lock);
  return At(State().Calls, index);
}
int qxdbx_property_list_count(void) {
  std::lock_guard<std::mutex> g(State().Lock);
  return static_cast<int>(State().PropertyLists.size());
}
const char* qxdbx_property_list(int index) {
  std::lock_guard<std::mutex> g(State().Lock);
  return At(State().PropertyLists, index);
}
int qxdbx_trace_count(void) {
  std::lock_guard<std::mutex> g(State().Lock);
  return static_cast<int>(State().Trace.size());
}
const char* qxdbx_trace_line(int index) {
  std::lock_guard<std::mutex> g(State().Lock);
  return At(State().Trace, index);
}
int qxdbx_live_connections(void) {
  std::lock_guard<std::mutex> g(State().Lock);
  return State().Live;
}
int qxdbx_has_error_handler(void) {
  std::lock_guard<std::mutex> g(State().Lock);
  return State().OnError ? 1 : 0;
}

}  // extern "C"
