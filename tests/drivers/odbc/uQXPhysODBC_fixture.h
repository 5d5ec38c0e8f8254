// What the ODBC binding's tests share: unixODBC pointed at the files of the odbc test service, the
// process's binding for the length of a test, a raw connection made with the binding's entries,
// and a bounded wait.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "RtlLibrary.h"
#include "RtlOS.h"
#include "RtlString.h"
#include "uQXPhysODBCWrapper.h"
#include "uQXPhysTestDriver.h"
#include "uQXTestService_fixture.h"

namespace QuonixTest {

using namespace Quonix;

// The odbc service's assignments (scripts/services/odbc.sh env), with unixODBC pointed at its
// files: the machine's own ODBC files are never read.
//
// The test program also keeps the driver manager and its installer loaded for its whole life:
// unixODBC keeps what it read of its files in memory its globals point at, which a process that
// unloads it loses (the leak checker reports it). The bindings the tests make and free still load
// and unload as an application's do.
inline const std::map<std::string, std::string>& ODBCService() {
  static const std::map<std::string, std::string> env = [] {
    for (const char16_t* pinned : {C_ODBC, C_ODBCCP}) LoadLibrary(pinned);
    auto values = QXTestServiceEnv("odbc");
    for (const char* name : {"ODBCSYSINI", "ODBCINSTINI", "ODBCINI"})
      SetEnvironmentVariable(Utf8ToString(name), Utf8ToString(values[name]));
    return values;
  }();
  return env;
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

// An environment and a connection handle of the binding, freed at the end.
class TRawConnection {
 public:
  explicit TRawConnection(TODBCLib* ALib) : FLib(ALib) {
    FLib->FSQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &FEnv);
    FLib->FSQLSetEnvAttr(FEnv, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    FLib->FSQLAllocHandle(SQL_HANDLE_DBC, FEnv, &FDbc);
  }
  ~TRawConnection() {
    if (FConnected) FLib->FSQLDisconnect(FDbc);
    FLib->FSQLFreeHandle(SQL_HANDLE_DBC, FDbc);
    FLib->FSQLFreeHandle(SQL_HANDLE_ENV, FEnv);
  }
  // SQLDriverConnectW without prompting; true when connected.
  bool Connect(const String& AConnectionString) {
    String in = AConnectionString;
    const SQLRETURN rc = FLib->FSQLDriverConnect(FDbc, nullptr, reinterpret_cast<SQLWCHAR*>(in.data()), SQL_NTS,
                                                 nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    FConnected = SQL_SUCCEEDED(rc);
    return FConnected;
  }
  // The first diagnostic record of the connection: state and message.
  String Diagnostics() {
    SQLWCHAR state[6] = {};
    SQLWCHAR message[1024] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    FLib->FSQLGetDiagRec(SQL_HANDLE_DBC, FDbc, 1, state, &native, message, 1023, &length);
    return String(reinterpret_cast<char16_t*>(state)) + u" " + String(reinterpret_cast<char16_t*>(message));
  }
  // A text of SQLGetInfoW.
  String Info(SQLUSMALLINT AInfo) {
    SQLWCHAR buffer[256] = {};
    SQLSMALLINT length = 0;
    FLib->FSQLGetInfoString(FDbc, AInfo, buffer, sizeof(buffer), &length);
    return String(reinterpret_cast<char16_t*>(buffer));
  }

 private:
  TODBCLib* FLib;
  SQLHENV FEnv = SQL_NULL_HENV;
  SQLHDBC FDbc = SQL_NULL_HDBC;
  bool FConnected = false;
};

// A test with the process's binding (the system's driver manager) and unixODBC pointed at the
// service's files.
class ODBCTest : public testing::Test {
 protected:
  void SetUp() override {
    ODBCService();
    Lib = TODBCLib::Allocate(String(), String(), nullptr);
  }
  void TearDown() override { TODBCLib::Release(Lib); }

  // A few calls the driver manager traces: an environment made, set and freed.
  void SomeCalls() {
    SQLHENV env = SQL_NULL_HENV;
    Lib->FSQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    Lib->FSQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    Lib->FSQLFreeHandle(SQL_HANDLE_ENV, env);
  }

  TODBCLib* Lib = nullptr;
};

}  // namespace QuonixTest
