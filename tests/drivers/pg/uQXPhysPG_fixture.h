// What the PostgreSQL wrapper's tests share: the client library loaded once, and a connection to
// the test server made with the library's own calls, working in a schema of its own.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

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
    static std::atomic<int> counter{0};
    Schema = "qx_" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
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

}  // namespace QuonixTest
