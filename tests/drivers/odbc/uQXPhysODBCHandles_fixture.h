// What the tests of the handle objects share: an environment object on the process's binding,
// connections made through it, a statement handle object over the binding's raw calls (the
// statement classes come later), the stand-in driver's controls, and the test servers' logins.
#pragma once

#include <memory>
#include <vector>

#include "odbc_standin_control.h"
#include "uQXPhysODBC_fixture.h"

namespace QuonixTest {

// The connection attributes the stand-in saw set, as (attribute, value) in order.
inline std::vector<std::pair<int, std::string>> StandinConnectionAttributes() {
  std::vector<std::pair<int, std::string>> out;
  for (const QXOdbcAttrLogEntry& e : Standin().AttrLog())
    if (std::string(e.scope) == "dbc") out.emplace_back(e.attribute, e.value);
  return out;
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
    Standin().Reset();
    Env = std::make_unique<TODBCEnvironment>(Lib, nullptr);
  }
  void TearDown() override {
    Standin().Reset();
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
    Files.push_back(UniqueDatabase());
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
