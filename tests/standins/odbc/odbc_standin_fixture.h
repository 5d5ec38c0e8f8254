// What the stand-in driver's tests share: unixODBC pointed at the odbc service's files, the
// driver's control functions in the instance the driver manager loaded, and raw ODBC handles on
// a database file of the test's own (data source keywords first, then DATABASE= overriding the
// data source's file, so parallel test programs never share tables).
#pragma once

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

#include "odbc_standin_control.h"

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
