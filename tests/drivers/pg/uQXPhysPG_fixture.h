// What the PostgreSQL wrapper's tests share: the client library loaded once, and a connection to
// the test server made with the library's own calls, working in a schema of its own.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "../../stan/uQXStanTestDoubles_fixture.h"
#include "RtlString.h"
#include "uQXPhysPGWrapper.h"
#include "uQXTestService_fixture.h"

namespace QuonixTest {

using namespace Quonix;

// The system's client library, loaded on first use for the whole test program.
inline TPgLib& PgLib() {
  static TPgLib* lib = [] {
    auto* l = new TPgLib(nullptr);
    l->Load(String(), String());
    return l;
  }();
  return *lib;
}

// A connection string for the test server; values are quoted as the client's syntax wants.
inline std::string PgConnInfo(const TTestServiceParams& AParams, const std::string& AUser, const std::string& APassword,
                              int APort = 0) {
  auto quoted = [](const std::string& AValue) {
    std::string result = "'";
    for (char c : AValue) {
      if (c == '\'' || c == '\\') result += '\\';
      result += c;
    }
    return result + "'";
  };
  return "host=" + quoted(AParams.Host) + " port=" + std::to_string(APort ? APort : AParams.Port) +
         " dbname=" + quoted(AParams.Database) + " user=" + quoted(AUser) + " password=" + quoted(APassword) +
         " connect_timeout=30";
}

// A test with its own connection to the test server, in a schema of its own (the process id and
// a counter), which is the search path and is dropped with everything in it at the end.
class PgServerTest : public testing::Test {
 protected:
  void SetUp() override {
    Params = QXTestServiceParams("postgres");
    Conn = PgLib().FPQconnectdb(PgConnInfo(Params, Params.User, Params.Password).c_str());
    ASSERT_EQ(PgLib().FPQstatus(Conn), CONNECTION_OK) << PgLib().FPQerrorMessage(Conn);
    Schema = QXTestUniqueName("qx_");
    Exec("CREATE SCHEMA " + Schema + "; SET search_path TO " + Schema);
  }

  void TearDown() override {
    if (!Conn) return;
    if (!Schema.empty()) Exec("DROP SCHEMA " + Schema + " CASCADE");
    PgLib().FPQfinish(Conn);
  }

  // The result of ASql, which must succeed; the caller clears it.
  PGresult* Query(const std::string& ASql) {
    PGresult* result = PgLib().FPQexec(Conn, ASql.c_str());
    const ExecStatusType status = PgLib().FPQresultStatus(result);
    EXPECT_TRUE(status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
        << ASql << ": " << PgLib().FPQresultErrorMessage(result);
    return result;
  }
  void Exec(const std::string& ASql) { PgLib().FPQclear(Query(ASql)); }
  // Large objects belong to the database, not to a schema: a test that makes them or counts them
  // holds this lock until its connection closes, so that tests running beside it move no count.
  void LockLargeObjects() { Exec("SELECT pg_advisory_lock(7411)"); }
  // Every row of ASql as texts (null as "").
  std::vector<std::vector<std::string>> Rows(const std::string& ASql) {
    PGresult* result = Query(ASql);
    std::vector<std::vector<std::string>> rows;
    for (int r = 0; r < PgLib().FPQntuples(result); ++r) {
      rows.emplace_back();
      for (int c = 0; c < PgLib().FPQnfields(result); ++c) rows.back().push_back(PgLib().FPQgetvalue(result, r, c));
    }
    PgLib().FPQclear(result);
    return rows;
  }

  TTestServiceParams Params;
  PGconn* Conn = nullptr;
  std::string Schema;
};

// Beside the raw connection, a wrapper connection to the test server in the same schema, in UTF-8
// mode when the client encoding is UTF8 (as the driver sets it); its traces go to Monitor once
// Env traces.
class PgWrapperTest : public PgServerTest {
 protected:
  void SetUp() override {
    PgServerTest::SetUp();
    if (HasFatalFailure()) return;
    Env.SetMonitor(Monitor.Get());
    Connection = Connect(Env);
  }

  void TearDown() override {
    // The wrapper's locks and open blocks would hold the schema's drop.
    Connection.reset();
    PgServerTest::TearDown();
  }

  std::unique_ptr<TPgConnection> Connect(TPgEnv& AEnv) {
    auto connection = std::make_unique<TPgConnection>(&AEnv, nullptr);
    connection->Connect(Utf8ToString(PgConnInfo(Params, Params.User, Params.Password)));
    if (connection->GetClientEncoding() == u"UTF8") connection->GetEncoder()->SetEncoding(TQXEncoding::ecUTF8);
    connection->ExecuteQuery(u"SET search_path TO " + Utf8ToString(Schema));
    return connection;
  }

  // The server process of a connection.
  static int BackendPid(TPgConnection& AConnection) {
    TPgStatement stmt(&AConnection, nullptr);
    stmt.PrepareSQL(u"SELECT pg_backend_pid()");
    stmt.Execute();
    stmt.DescribeFields();
    int32_t pid = 0;
    EXPECT_TRUE(stmt.Fetch());
    stmt.GetFields()->GetItems(0)->GetData(&pid);
    return pid;
  }

  // Every row of a statement (executed, fields described) as its fields' trace texts.
  static std::vector<std::vector<std::string>> DumpRows(TPgStatement& AStmt) {
    std::vector<std::vector<std::string>> rows;
    while (AStmt.Fetch()) {
      rows.emplace_back();
      for (int i = 0; i < AStmt.GetFields()->GetCount(); ++i)
        rows.back().push_back(Utf8Encode(AStmt.GetFields()->GetItems(i)->DumpValue()));
    }
    return rows;
  }

  // The vendor events named AName that were traced.
  std::vector<TRecordingMonitor::TEvent> Traced(const std::string& AName) {
    std::vector<TRecordingMonitor::TEvent> result;
    for (const auto& event : Monitor->Events())
      if (event.Msg == AName) result.push_back(event);
    return result;
  }

  TPgEnv Env{&PgLib(), nullptr};
  IPtr<TRecordingMonitor> Monitor{new TRecordingMonitor()};
  std::unique_ptr<TPgConnection> Connection;
};

}  // namespace QuonixTest
