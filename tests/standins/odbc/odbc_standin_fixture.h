// What the stand-in driver's tests share: unixODBC pointed at the odbc service's files, the
// driver's control functions in the instance the driver manager loaded, and raw ODBC handles on
// a database file of the test's own (data source keywords first, then DATABASE= overriding the
// data source's file, so parallel test programs never share tables).
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "odbc_standin.h"
#include "uQXTestService_fixture.h"

namespace QuonixTest {

inline std::u16string W(const std::string& AText) {
  std::u16string out;
  for (unsigned char c : AText) out += static_cast<char16_t>(c);  // the tests' texts are ASCII
  return out;
}
inline SQLWCHAR* WP(std::u16string& AText) { return reinterpret_cast<SQLWCHAR*>(AText.data()); }
inline std::string N(const SQLWCHAR* AText, SQLLEN AChars = -1) {
  std::string out;
  for (SQLLEN i = 0; AChars < 0 ? AText[i] != 0 : i < AChars; ++i) out += static_cast<char>(AText[i]);
  return out;
}

// The control functions, looked up in the library the driver manager loads (opening the same
// file again answers that instance; it stays open for the test program's life).
struct TStandin {
  void* FLib = nullptr;
  template <class F>
  F Get(const char* AName) const {
    auto f = reinterpret_cast<F>(dlsym(FLib, AName));
    if (f == nullptr) throw std::runtime_error(std::string("stand-in lacks ") + AName);
    return f;
  }
  void Reset() const { Get<void (*)()>("qxodbc_reset")(); }
  int PersonaSet(const char* APersona, const char* AName, const char* AValue) const {
    return Get<int (*)(const char*, const char*, const char*)>("qxodbc_persona_set")(APersona, AName, AValue);
  }
  std::string PersonaGet(const char* APersona, const char* AName) const {
    char buf[512] = {};
    Get<int (*)(const char*, const char*, char*, int)>("qxodbc_persona_get")(APersona, AName, buf, sizeof buf);
    return buf;
  }
  void FailNext(const char* ACall, const char* AState, const char* AText) const {
    Get<void (*)(const char*, const char*, const char*)>("qxodbc_fail_next")(ACall, AState, AText);
  }
  void AddUser(const char* AUser, const char* APassword) const {
    Get<void (*)(const char*, const char*)>("qxodbc_add_user")(AUser, APassword);
  }
  std::string Password(const char* AUser) const {
    char buf[256] = {};
    const int n = Get<int (*)(const char*, char*, int)>("qxodbc_user_password")(AUser, buf, sizeof buf);
    return n < 0 ? "<unknown>" : buf;
  }
  std::vector<std::string> Calls() const {
    std::vector<std::string> out;
    const int n = Get<int (*)()>("qxodbc_call_count")();
    for (int i = 0; i < n; ++i) out.emplace_back(Get<const char* (*)(int)>("qxodbc_call_name")(i));
    return out;
  }
  int CallsOf(const char* ACall) const { return Get<int (*)(const char*)>("qxodbc_calls_of")(ACall); }
  std::vector<QXOdbcAttrLogEntry> AttrLog() const {
    std::vector<QXOdbcAttrLogEntry> out;
    const int n = Get<int (*)()>("qxodbc_attr_count")();
    for (int i = 0; i < n; ++i) {
      QXOdbcAttrLogEntry e{};
      Get<int (*)(int, QXOdbcAttrLogEntry*)>("qxodbc_attr_entry")(i, &e);
      out.push_back(e);
    }
    return out;
  }
  int AddHandler(const char* APattern, const char* AKind, const char* AArg) const {
    return Get<int (*)(const char*, const char*, const char*)>("qxodbc_add_handler")(APattern, AKind, AArg);
  }
  int OverrideColumn(const char* APattern, int AColumn, int AType, const char* ATypeName, int AAttr,
                     const char* AValue) const {
    return Get<int (*)(const char*, int, int, const char*, int, const char*)>("qxodbc_override_column")(
        APattern, AColumn, AType, ATypeName, AAttr, AValue);
  }
  int Connections(const char* AFile) const { return Get<int (*)(const char*)>("qxodbc_connections")(AFile); }
  int SendMessage(const char* AFile, int ACode, const char* AText) const {
    return Get<int (*)(const char*, int, const char*)>("qxodbc_send_message")(AFile, ACode, AText);
  }
  int Notify(const char* AFile, const char* AService, const char* AText) const {
    return Get<int (*)(const char*, const char*, const char*)>("qxodbc_notify")(AFile, AService, AText);
  }
  int Subscriptions(const char* AFile) const { return Get<int (*)(const char*)>("qxodbc_subscriptions")(AFile); }
  int QueueLength(const char* AFile, const char* AQueue) const {
    return Get<int (*)(const char*, const char*)>("qxodbc_queue_length")(AFile, AQueue);
  }
};

inline const TStandin& Standin() {
  static const TStandin standin = [] {
    auto env = QXTestServiceEnv("odbc");
    for (const char* name : {"ODBCSYSINI", "ODBCINSTINI", "ODBCINI"}) setenv(name, env[name].c_str(), 1);
    TStandin s;
    s.FLib = dlopen(QX_ODBC_STANDIN, RTLD_NOW);
    if (s.FLib == nullptr) throw std::runtime_error(std::string("cannot load the stand-in: ") + dlerror());
    return s;
  }();
  return standin;
}

// Waits up to a minute for ACondition (a loaded machine may be slow; nothing here measures time).
inline bool WaitUntil(const std::function<bool()>& ACondition) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!ACondition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Cancels a statement from another thread, again and again once AStarted() holds, until Stop():
// no cancel comes after Stop() returned (the driver manager's SQLCancel clears the statement's
// diagnostics, so a late one would hide the cancelled call's record).
class TCanceller {
 public:
  TCanceller(SQLHSTMT AStmt, std::function<bool()> AStarted)
      : FThread([this, AStmt, AStarted] {
          const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
          while (std::chrono::steady_clock::now() < until) {
            {
              std::lock_guard lock(FLock);
              if (FStopped) return;
              if (AStarted()) SQLCancel(AStmt);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }
        }) {}
  ~TCanceller() { Stop(); }
  void Stop() {
    {
      std::lock_guard lock(FLock);
      FStopped = true;
    }
    if (FThread.joinable()) FThread.join();
  }

 private:
  std::mutex FLock;
  bool FStopped = false;
  std::thread FThread;  // last: it starts once the members above exist
};

// A database file name no other test program uses: the process id and a random token.
inline std::string UniqueDatabase() {
  std::random_device rd;
  char name[128];
  std::snprintf(name, sizeof name, "/tmp/qxodbc-%d-%016llx.db", static_cast<int>(getpid()),
                (static_cast<unsigned long long>(rd()) << 32) ^ rd());
  return name;
}

// The diagnostics of a handle: "STATE native text" per record, joined by " | ".
inline std::string Diags(SQLSMALLINT AType, SQLHANDLE AHandle) {
  std::string out;
  for (SQLSMALLINT i = 1;; ++i) {
    SQLWCHAR state[6] = {};
    SQLWCHAR text[1024] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(SQLGetDiagRecW(AType, AHandle, i, state, &native, text, 1024, &length))) break;
    if (!out.empty()) out += " | ";
    out += N(state) + " " + std::to_string(native) + " " + N(text);
  }
  return out;
}

// An environment and a connection of unixODBC; the database file the connection named goes at
// the end.
class TConn {
 public:
  TConn() {
    Standin();
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &FEnv);
    SQLSetEnvAttr(FEnv, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, FEnv, &FDbc);
  }
  ~TConn() {
    for (SQLHSTMT s : FStmts) SQLFreeHandle(SQL_HANDLE_STMT, s);
    if (FConnected) SQLDisconnect(FDbc);
    SQLFreeHandle(SQL_HANDLE_DBC, FDbc);
    SQLFreeHandle(SQL_HANDLE_ENV, FEnv);
    if (!FFile.empty()) std::remove(FFile.c_str());
  }
  TConn(const TConn&) = delete;
  TConn& operator=(const TConn&) = delete;

  // SQLDriverConnectW with AText; AFile (when not empty) is added as the DATABASE and removed at
  // the end.
  SQLRETURN Connect(const std::string& AText, const std::string& AFile = UniqueDatabase()) {
    FFile = AFile;
    std::u16string in = W(AText + (AFile.empty() ? "" : ";DATABASE=" + AFile));
    SQLWCHAR out[1024];
    SQLSMALLINT length = 0;
    const SQLRETURN rc = SQLDriverConnectW(FDbc, nullptr, WP(in), SQL_NTS, out, 1024, &length, SQL_DRIVER_NOPROMPT);
    FConnected = SQL_SUCCEEDED(rc);
    return rc;
  }
  // Connects to the data source of a persona, or fails the test.
  void Open(const std::string& APersona, const std::string& AExtra = "") {
    ASSERT_TRUE(SQL_SUCCEEDED(Connect("DSN=qx_standin_" + APersona + AExtra))) << Diags();
  }
  std::string Diags() const { return QuonixTest::Diags(SQL_HANDLE_DBC, FDbc); }
  SQLHSTMT Stmt() {
    SQLHSTMT s = SQL_NULL_HSTMT;
    SQLAllocHandle(SQL_HANDLE_STMT, FDbc, &s);
    FStmts.push_back(s);
    return s;
  }
  std::string InfoText(SQLUSMALLINT AType) {
    SQLWCHAR buf[1024] = {};
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(SQLGetInfoW(FDbc, AType, buf, sizeof buf, &length))) return "<error " + Diags() + ">";
    return N(buf);
  }
  SQLUINTEGER InfoInt(SQLUSMALLINT AType) {
    SQLUINTEGER v = 0;
    SQLGetInfoW(FDbc, AType, &v, sizeof v, nullptr);
    return v;
  }
  SQLHENV FEnv = SQL_NULL_HENV;
  SQLHDBC FDbc = SQL_NULL_HDBC;
  bool FConnected = false;
  std::string FFile;
  std::vector<SQLHSTMT> FStmts;
};

// Every test starts from a driver without overrides, failures, logins or log entries.
class StandinTest : public ::testing::Test {
 protected:
  void SetUp() override { Standin().Reset(); }
  void TearDown() override { Standin().Reset(); }
};

}  // namespace QuonixTest
