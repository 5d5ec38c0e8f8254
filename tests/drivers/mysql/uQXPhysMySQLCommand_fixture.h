// A connection through the driver manager to the test server, working in a database of its own,
// for the tests of the MySQL command and its metadata results.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "../uQXTestCode_fixture.h"
#include "../uQXTestCommand_fixture.h"
#include "RtlOS.h"
#include "RtlString.h"
#include "uQXDatSManager.h"
#include "uQXPhysMySQL.h"
#include "uQXPhysMySQL_fixture.h"
#include "uQXPhysTestDriver.h"

namespace QuonixTest {

// A connection through the driver manager working in a database of its own (the process id and
// a random token), dropped with everything in it at the end.
class MySQLCommandTest : public testing::Test {
 protected:
  void SetUp() override {
    Params = ServerParams();
    uint64_t token;
    RandomBytes(&token, sizeof token);
    char name[64];
    std::snprintf(name, sizeof name, "qx_cmd_%d_%016llx", static_cast<int>(::getpid()),
                  static_cast<unsigned long long>(token));
    Conn = Connect();
    DB = Utf8Decode(name);
    Direct(u"CREATE DATABASE " + DB);
    Direct(u"USE " + DB);
  }
  void TearDown() override {
    if (Conn && Conn->GetState() == TQXPhysConnectionState::csConnected) {
      IPtr<IQXPhysTransaction> tx = Conn->GetTransaction();
      if (tx->GetActive()) tx->Rollback();
      Direct(u"DROP DATABASE IF EXISTS " + DB);
    }
    Conn = nullptr;
  }

  // The server the test works on: the shared one of the fixture.
  virtual TTestServiceParams ServerParams() { return QXTestServiceParams("mariadb"); }
  // A new connection of the test account; AKeys: "Name=Value" definition keys.
  IPtr<IQXPhysConnection> Connect(std::initializer_list<String> AKeys = {}) {
    IPtr<IQXPhysConnection> conn;
    (*Scope)->CreateConnection(u"DriverID=MySQL", conn, true);
    IPtr<IQXStanConnectionDef> def = conn->GetConnectionDef();
    def->SetAsString(u"Server", u"<LOCAL>");
    def->SetAsString(u"Port", IntToStr(Params.Port));
    def->SetAsString(u"User_Name", Utf8Decode(Params.User));
    def->SetAsString(u"Password", Utf8Decode(Params.Password));
    def->SetAsString(u"Database", DB.empty() ? Utf8Decode(Params.Database) : DB);
    for (const String& key : AKeys) {
      const size_t eq = key.find(u'=');
      def->SetAsString(key.substr(0, eq), key.substr(eq + 1));
    }
    conn->Open();
    return conn;
  }
  static TQXPhysMySQLConnection* Phys(const IPtr<IQXPhysConnection>& AConn) {
    return dynamic_cast<TQXPhysMySQLConnection*>(AConn.Get());
  }
  void Direct(const String& ASQL) { Phys(Conn)->ExecuteDirect(ASQL); }
  std::string Value(const String& ASQL, const IPtr<IQXPhysConnection>& AConn = nullptr) {
    return Utf8Encode(Phys(AConn ? AConn : Conn)->QueryValue(ASQL, 0));
  }
  // A session counter of the statements of kind AName ("insert", "update") run so far.
  int Statements(const char* AName) {
    return std::stoi(Utf8Encode(
        Phys(Conn)->QueryValue(u"SHOW SESSION STATUS LIKE 'Com_" + Utf8Decode(AName) + u"'", 1)));
  }
  IPtr<IQXPhysCommand> Command(const String& ASQL, const IPtr<IQXPhysConnection>& AConn = nullptr) {
    return QXCommand((AConn ? AConn : Conn).Get(), ASQL);
  }
  static TQXPhysMySQLCommand* Phys(const IPtr<IQXPhysCommand>& ACmd) {
    return dynamic_cast<TQXPhysMySQLCommand*>(ACmd.Get());
  }
  int Run(const String& ASQL) { return QXRun(Conn.Get(), ASQL); }
  // The rows of ACmd's current result set in a new table defined from it.
  static std::unique_ptr<TQXDatSTable> Fetch(IQXPhysCommand* ACmd) { return QXFetch(ACmd); }
  // The rows of a table as "a|b,c|d" (values as text, "<null>" for null).
  static std::string Rows(TQXDatSTable* ATable) {
    std::string out;
    for (int r = 0; r < ATable->GetRows()->GetCount(); ++r) {
      if (r) out += ",";
      TQXDatSRow* row = ATable->GetRows()->GetItemsI(r);
      for (int c = 0; c < ATable->GetColumns()->GetCount(); ++c) {
        if (c) out += "|";
        const Variant v = row->GetData(c);
        out += v.IsNull() ? "<null>" : Utf8Encode(VarToStr(v));
      }
    }
    return out;
  }
  std::string Rows(const String& ASQL) { return Rows(Fetch(Command(ASQL).Get()).get()); }

  // Every row of ASql as the client library gives it (texts, "<null>" for NULL), on a session of
  // the client's own in the test's database, apart from the driver.
  std::vector<std::vector<std::string>> RawRows(const std::string& ASql) {
    TMySQLSession session(&MySQLLib(), nullptr);
    session.Init();
    session.Connect(Params.Host, Params.User, Params.Password, Utf8Encode(DB), Params.Port, 0);
    session.Query(RawByteString(ASql));
    std::vector<std::vector<std::string>> rows;
    std::unique_ptr<TMySQLResult> result = session.StoreResult();
    const unsigned n = result->GetFieldCount();
    while (result->Fetch()) {
      rows.emplace_back();
      for (unsigned c = 0; c < n; ++c) {
        const char* data;
        unsigned long len;
        rows.back().push_back(result->GetData(c, data, len) ? std::string(data, len) : "<null>");
      }
    }
    return rows;
  }

  TTestServiceParams Params;
  String DB;
  std::unique_ptr<TTestManagerScope> Scope = std::make_unique<TTestManagerScope>();
  IPtr<IQXPhysConnection> Conn;
};

}  // namespace QuonixTest
