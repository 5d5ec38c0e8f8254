// What the tests of the handle objects share: an environment object on the process's binding,
// connections made through it, a statement handle object over the binding's raw calls (the
// statement classes come later), the stand-in driver's controls, and the test servers' logins.
#pragma once

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

#include "odbc_standin.h"
#include "uQXPhysODBC_fixture.h"

namespace QuonixTest {

// The stand-in driver's controls, in the instance the driver manager loads (the same file opened
// again answers that instance).
struct TStandinControl {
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
  void FailNext(const char* ACall, const char* AState, const char* AText) const {
    Get<void (*)(const char*, const char*, const char*)>("qxodbc_fail_next")(ACall, AState, AText);
  }
  int AddHandler(const char* APattern, const char* AKind, const std::string& AArg) const {
    return Get<int (*)(const char*, const char*, const char*)>("qxodbc_add_handler")(APattern, AKind, AArg.c_str());
  }
  // The connection attributes set, as (attribute, value) in order.
  std::vector<std::pair<int, std::string>> ConnectionAttributes() const {
    std::vector<std::pair<int, std::string>> out;
    const int n = Get<int (*)()>("qxodbc_attr_count")();
    for (int i = 0; i < n; ++i) {
      QXOdbcAttrLogEntry e{};
      Get<int (*)(int, QXOdbcAttrLogEntry*)>("qxodbc_attr_entry")(i, &e);
      if (std::string(e.scope) == "dbc") out.emplace_back(e.attribute, e.value);
    }
    return out;
  }
};

inline const TStandinControl& StandinControl() {
  static const TStandinControl control = [] {
    ODBCService();
    TStandinControl c;
    c.FLib = dlopen(QX_ODBC_STANDIN, RTLD_NOW);
    if (c.FLib == nullptr) throw std::runtime_error(std::string("cannot load the stand-in: ") + dlerror());
    return c;
  }();
  return control;
}

// A database file of the test's own for a stand-in connection: the process id and a random token.
inline std::string StandinDatabase() {
  std::random_device rd;
  char name[128];
  std::snprintf(name, sizeof name, "/tmp/qxodbc-h-%d-%016llx.db", static_cast<int>(getpid()),
                (static_cast<unsigned long long>(rd()) << 32) ^ rd());
  return name;
}

// A statement handle object over the binding's own calls. AShift >= 0 makes it a statement of a
// parameter array whose buffer starts at that row.
class TTestStatement : public TODBCHandle {
 public:
  explicit TTestStatement(TODBCConnection* AConnection, int AShift = -1)
      : TODBCHandle(AConnection->GetLib(), AConnection, AConnection->GetOwningObj(), SQL_HANDLE_STMT),
        FShift(AShift) {
    AllocHandle();
  }
  bool GetParamArrayShift(int& AShift) const override {
    if (FShift < 0) return false;
    AShift = FShift;
    return true;
  }
  void Exec(const String& ASQL) {
    String text = ASQL;
    GetConnection()->SetLastCommandText(ASQL);
    Check(GetLib()->FSQLExecDirect(FHandle, reinterpret_cast<SQLWCHAR*>(text.data()), SQL_NTS));
  }
  // The first column of the next row as a number (the row must be there).
  long FetchInt() {
    Check(GetLib()->FSQLFetch(FHandle));
    SQLINTEGER value = 0;
    SQLLEN indicator = 0;
    Check(GetLib()->FSQLGetData(FHandle, 1, SQL_C_SLONG, &value, sizeof(value), &indicator));
    return value;
  }
  void CloseCursor() { GetLib()->FSQLFreeStmt(FHandle, SQL_CLOSE); }

 private:
  int FShift;
};

// An environment object on the process's binding; connections through it; stand-in connections
// on a database file of their own, removed at the end.
class ODBCHandleTest : public ODBCTest {
 protected:
  void SetUp() override {
    ODBCTest::SetUp();
    StandinControl().Reset();
    Env = std::make_unique<TODBCEnvironment>(Lib, nullptr);
  }
  void TearDown() override {
    StandinControl().Reset();
    Env.reset();
    for (const std::string& file : Files) std::remove(file.c_str());
    ODBCTest::TearDown();
  }

  std::unique_ptr<TODBCConnection> Connect(const String& AConnString) {
    auto connection = std::make_unique<TODBCConnection>(Env.get(), nullptr);
    connection->Connect(AConnString, false);
    return connection;
  }
  // A stand-in connection of a persona (AExtra: more keywords, each after a ";").
  std::unique_ptr<TODBCConnection> ConnectPersona(const std::string& APersona, const std::string& AExtra = "") {
    Files.push_back(StandinDatabase());
    return Connect(Utf8ToString("DSN=qx_standin_" + APersona + ";DATABASE=" + Files.back() + AExtra));
  }
  // The connection string of a test server's data source, with its login.
  static String ServerDSN(const char* AService) {
    const std::string upper = std::string(AService) == "postgres" ? "POSTGRES" : "MARIADB";
    auto env = QXTestServiceEnv(AService);
    const std::string dsn = ODBCService().at("QX_ODBC_" + upper + "_DSN");
    return Utf8ToString("DSN=" + dsn + ";UID=" + env["QX_" + upper + "_USER"] + ";PWD=" +
                        Utf8Encode(TODBCLib::DecorateKeyValue(Utf8ToString(env["QX_" + upper + "_PASSWORD"]))));
  }

  std::unique_ptr<TODBCEnvironment> Env;
  std::vector<std::string> Files;
};

// The exception a call raised, or null.
template <class F>
std::unique_ptr<EODBCNativeException> Raised(F&& ACall) {
  try {
    ACall();
  } catch (const EODBCNativeException& e) {
    return std::unique_ptr<EODBCNativeException>(static_cast<EODBCNativeException*>(e.Clone().release()));
  }
  return nullptr;
}

}  // namespace QuonixTest
