// A fetch of bound fixed-size columns asks the heap for nothing per row or value beyond what the
// driver itself asks for: the same rows through a raw SQLFetch loop over bound arrays and through
// Fetch differ by a handful of requests, whatever the number of rows. The program counts every
// heap request of its own process (the driver manager's and the driver's included), so it runs
// alone.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "../uQXTestAllocCounter.h"
#include "uQXPhysODBC_fixture.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

class TAllocStmt : public TODBCStatementBase {
 public:
  using TODBCStatementBase::TODBCStatementBase;
  void Exec(const String& ASQL) {
    String text = ASQL;
    Check(GetLib()->FSQLExecDirect(FHandle, reinterpret_cast<SQLWCHAR*>(text.data()), SQL_NTS));
    FExecuted = true;
    FNoMoreResults = false;
    FResultCols = -1;
  }
};

class ODBCAllocTest : public ODBCTest {
 protected:
  void SetUp() override {
    ODBCTest::SetUp();
    std::random_device rd;
    char name[128];
    std::snprintf(name, sizeof name, "/tmp/qxodbc-alloc-%d-%016llx.db", static_cast<int>(getpid()),
                  (static_cast<unsigned long long>(rd()) << 32) ^ rd());
    FFile = name;
    Env = std::make_unique<TODBCEnvironment>(Lib, nullptr);
    Conn = std::make_unique<TODBCConnection>(Env.get(), nullptr);
    Conn->Connect(Utf8ToString("DSN=" + ODBCService().at("QX_ODBC_SQLITE_DSN") + ";Database=" + FFile), false);
  }
  void TearDown() override {
    Conn.reset();
    Env.reset();
    std::remove(FFile.c_str());
    ODBCTest::TearDown();
  }
  static String Rows(int ARows) {
    return u"WITH RECURSIVE r(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM r WHERE i < " + IntToStr(ARows) +
           u") SELECT i, i / 7.0, date('2026-01-01', '+' || (i % 1000) || ' days') FROM r";
  }
  // The requests of a raw fetch of ARows rows in rowsets of 50 into bound arrays.
  long RawRequests(int ARows) {
    TAllocStmt stmt(Conn.get(), nullptr);
    stmt.Exec(Rows(ARows));
    SQLBIGINT ids[50];
    double values[50];
    SQL_DATE_STRUCT dates[50];
    SQLLEN inds[3][50];
    SQLULEN fetched = 0;
    SQLHSTMT h = stmt.GetHandle();
    Lib->FSQLSetStmtAttr(h, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(50), 0);
    Lib->FSQLSetStmtAttr(h, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
    Lib->FSQLBindCol(h, 1, SQL_C_SBIGINT, ids, sizeof ids[0], inds[0]);
    Lib->FSQLBindCol(h, 2, SQL_C_DOUBLE, values, sizeof values[0], inds[1]);
    Lib->FSQLBindCol(h, 3, SQL_C_TYPE_DATE, dates, sizeof dates[0], inds[2]);
    long rows = 0;
    GRequests = 0;
    GCounting = true;
    while (SQL_SUCCEEDED(Lib->FSQLFetch(h))) rows += static_cast<long>(fetched);
    GCounting = false;
    EXPECT_EQ(rows, ARows);
    return GRequests.load();
  }
  // The same through Fetch, every value read with GetData.
  long FetchRequests(int ARows) {
    TAllocStmt stmt(Conn.get(), nullptr);
    stmt.Exec(Rows(ARows));
    stmt.AddCol(1, SQL_BIGINT, 19, SQL_C_SBIGINT);
    stmt.AddCol(2, SQL_DOUBLE, 15, SQL_C_DOUBLE);
    stmt.AddCol(3, SQL_TYPE_DATE, 10, SQL_C_TYPE_DATE);
    stmt.BindColumns(50);
    long rows = 0;
    int64_t sum = 0;
    GRequests = 0;
    GCounting = true;
    for (SQLULEN n; (n = stmt.Fetch(50)) > 0;) {
      for (SQLULEN r = 0; r < n; ++r)
        for (int c = 0; c < 3; ++c) {
          int64_t value[2] = {};
          void* target = value;
          SQLLEN size = 0;
          stmt.GetColumnList()->Items(c)->GetData(static_cast<SQLLEN>(r), target, size, false);
          sum += value[0];
        }
      rows += static_cast<long>(n);
    }
    GCounting = false;
    EXPECT_EQ(rows, ARows);
    EXPECT_NE(sum, 0);
    return GRequests.load();
  }

  std::string FFile;
  std::unique_ptr<TODBCEnvironment> Env;
  std::unique_ptr<TODBCConnection> Conn;
};

TEST_F(ODBCAllocTest, BoundFixedSizeColumnsFetchWithoutAllocatingPerRow) {
#if !QX_ALLOC_COUNTED
  GTEST_SKIP() << "the sanitizers own the heap's entry points";
#endif
  constexpr int CFew = 1000, CMany = 5000;
  RawRequests(CMany);  // warm: the driver's own caches
  const long extraFew = FetchRequests(CFew) - RawRequests(CFew);
  const long extraMany = FetchRequests(CMany) - RawRequests(CMany);
  // One request per row would add 4,000, one per value 12,000; the wrapper may only add a fixed
  // few (the warnings' lists, the binding).
  EXPECT_LT(extraMany - extraFew, (CMany - CFew) / 20) << "beyond the raw loop: " << extraFew << " requests for "
                                                       << CFew << " rows, " << extraMany << " for " << CMany;
}

}  // namespace
