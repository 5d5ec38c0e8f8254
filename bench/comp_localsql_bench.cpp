// SQL over a memory table through the module "DataSet", beside its anchors in the same run:
// - Items(ID INTEGER key, NAME string(20), PRICE float) of 1,000,000 rows offered to an in-memory
//   SQLite connection by a TQXLocalSQL: "SELECT ID, NAME, PRICE FROM Items" stepped by the
//   engine's own calls, each value read as the engine hands it over; against a First/Next loop
//   over the same memory table reading the same three fields through their accessors.
// - keyed lookups: 1,000 statements "SELECT NAME FROM Keys WHERE ID = ?" on a 10,000-row table
//   (each scan ranges the cloned cursor and the ID order that the first scan made and the table
//   keeps while the rows do not change), against Locate on the memory table.
// - a slice of 1,000 ID values of the 1M rows, another one each run, by the range path (bounds
//   without ORDER BY) and by the filter path (the same rows by bounds on PRICE with an ORDER BY
//   ID, which keeps the bounds out of the range); both read their cloned cursor in the kept ID
//   order.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <random>

#include "uQXCompClient.h"
#include "uQXPhysSQLite.h"
#include "uQXPhysSQLiteVDataSet.h"

using namespace Quonix;

namespace {

constexpr int CScanRows = 1000000;
constexpr int CKeyRows = 10000;
constexpr int CLookups = 1000;

void Fill(TQXMemTable& ATable, const String& AName, int ACount) {
  ATable.SetName(AName);
  ATable.GetFieldDefs()->Add(u"ID", TFieldType::ftInteger, 0, true);
  ATable.GetFieldDefs()->Add(u"NAME", TFieldType::ftWideString, 20);
  ATable.GetFieldDefs()->Add(u"PRICE", TFieldType::ftFloat);
  ATable.CreateDataSet();
  ATable.FieldByName(u"ID")->SetProviderFlags({TProviderFlag::pfInKey, TProviderFlag::pfInWhere});
  ATable.DisableControls();
  for (int i = 1; i <= ACount; ++i) {
    ATable.Append();
    ATable.FieldByName(u"ID")->SetAsInteger(i);
    ATable.FieldByName(u"NAME")->SetAsString(u"item " + IntToStr(i));
    ATable.FieldByName(u"PRICE")->SetAsFloat(i * 0.5);
    ATable.Post();
  }
  ATable.EnableControls();
  ATable.MergeChangeLog();
}

struct TLocalSQLBench {
  TQXPhysSQLiteDriverLink Link;
  std::unique_ptr<TQXConnection> Conn;
  TQXMemTable Items, Keys;
  TQXLocalSQL Local;
  sqlite3* DB = nullptr;

  TLocalSQLBench() {
    Fill(Items, u"Items", CScanRows);
    Fill(Keys, u"Keys", CKeyRows);
    Conn = std::make_unique<TQXConnection>();
    Conn->GetParams()->SetText(u"DriverID=SQLite\r\nDatabase=:memory:");
    Conn->SetLoginPrompt(false);
    Conn->GetResourceOptions()->SetSilentMode(true);
    Conn->Open();
    Local.SetConnection(Conn.get());
    Local.GetDataSets()->Add(&Items);
    Local.GetDataSets()->Add(&Keys);
    Local.SetActive(true);
    DB = static_cast<TSQLiteDatabase*>(Conn->GetCliObj())->GetDBHandle();
  }
  ~TLocalSQLBench() {
    Local.SetConnection(nullptr);
    Conn.reset();
    QXCompClientFinalize();
  }
  static TLocalSQLBench& Get() {
    static TLocalSQLBench bench;
    return bench;
  }
  sqlite3_stmt* Prepare(const char* ASQL) {
    sqlite3_stmt* h = nullptr;
    if (sqlite3_prepare_v2(DB, ASQL, -1, &h, nullptr) != SQLITE_OK) {
      fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(DB));
      std::abort();
    }
    return h;
  }
};

void BM_SelectThreeColumns(benchmark::State& AState) {
  TLocalSQLBench& b = TLocalSQLBench::Get();
  sqlite3_stmt* h = b.Prepare("SELECT ID, NAME, PRICE FROM Items");
  for (auto _ : AState) {
    int rows = 0;
    int64_t ids = 0;
    double prices = 0;
    size_t chars = 0;
    while (sqlite3_step(h) == SQLITE_ROW) {
      ids += sqlite3_column_int64(h, 0);
      chars += static_cast<size_t>(sqlite3_column_bytes16(h, 1));
      benchmark::DoNotOptimize(sqlite3_column_text16(h, 1));
      prices += sqlite3_column_double(h, 2);
      ++rows;
    }
    sqlite3_reset(h);
    benchmark::DoNotOptimize(ids + prices + static_cast<double>(chars));
    if (rows != CScanRows) AState.SkipWithError("rows missing");
  }
  sqlite3_finalize(h);
  AState.SetItemsProcessed(AState.iterations() * CScanRows);
}
BENCHMARK(BM_SelectThreeColumns)->Unit(benchmark::kMillisecond);

// The anchor: the same fields of the same rows through the dataset's own walk.
void BM_FirstNextThreeFields(benchmark::State& AState) {
  TLocalSQLBench& b = TLocalSQLBench::Get();
  TField* id = b.Items.FieldByName(u"ID");
  TField* name = b.Items.FieldByName(u"NAME");
  TField* price = b.Items.FieldByName(u"PRICE");
  b.Items.DisableControls();
  for (auto _ : AState) {
    int rows = 0;
    int64_t ids = 0;
    double prices = 0;
    size_t chars = 0;
    for (b.Items.First(); !b.Items.GetEOF(); b.Items.Next()) {
      ids += id->GetAsLargeInt();
      chars += name->GetAsString().size();
      prices += price->GetAsFloat();
      ++rows;
    }
    benchmark::DoNotOptimize(ids + prices + static_cast<double>(chars));
    if (rows != CScanRows) AState.SkipWithError("rows missing");
  }
  b.Items.EnableControls();
  AState.SetItemsProcessed(AState.iterations() * CScanRows);
}
BENCHMARK(BM_FirstNextThreeFields)->Unit(benchmark::kMillisecond);

void BM_KeyedLookupSQL(benchmark::State& AState) {
  TLocalSQLBench& b = TLocalSQLBench::Get();
  sqlite3_stmt* h = b.Prepare("SELECT NAME FROM Keys WHERE ID = ?");
  std::mt19937 random(7);
  for (auto _ : AState) {
    size_t found = 0;
    for (int i = 0; i < CLookups; ++i) {
      sqlite3_bind_int(h, 1, static_cast<int>(random() % CKeyRows) + 1);
      if (sqlite3_step(h) == SQLITE_ROW) found += static_cast<size_t>(sqlite3_column_bytes16(h, 0)) > 0;
      sqlite3_reset(h);
    }
    if (found != CLookups) AState.SkipWithError("keys missing");
  }
  sqlite3_finalize(h);
  AState.SetItemsProcessed(AState.iterations() * CLookups);
}
BENCHMARK(BM_KeyedLookupSQL)->Unit(benchmark::kMillisecond);

void BM_KeyedLookupLocate(benchmark::State& AState) {
  TLocalSQLBench& b = TLocalSQLBench::Get();
  std::mt19937 random(7);
  b.Keys.SetIndexFieldNames(u"ID");
  for (auto _ : AState) {
    size_t found = 0;
    for (int i = 0; i < CLookups; ++i)
      if (b.Keys.Locate(u"ID", Variant(static_cast<int>(random() % CKeyRows) + 1), {}))
        found += !b.Keys.FieldByName(u"NAME")->GetAsString().empty();
    if (found != CLookups) AState.SkipWithError("keys missing");
  }
  b.Keys.SetIndexFieldNames(String());
  AState.SetItemsProcessed(AState.iterations() * CLookups);
}
BENCHMARK(BM_KeyedLookupLocate)->Unit(benchmark::kMillisecond);

// A slice of 1,000 rows of the 1M: the bounds as a range, and as a filter. Each run takes another
// slice, so that neither path finds the last run's range or filter in place.
void Slice(benchmark::State& AState, const char* ASQL, double AScale) {
  TLocalSQLBench& b = TLocalSQLBench::Get();
  sqlite3_stmt* h = b.Prepare(ASQL);
  std::mt19937 random(11);
  for (auto _ : AState) {
    const int start = static_cast<int>(random() % (CScanRows - 1000));
    sqlite3_bind_double(h, 1, start * AScale);
    sqlite3_bind_double(h, 2, (start + 1000) * AScale);
    int rows = 0;
    while (sqlite3_step(h) == SQLITE_ROW) ++rows;
    sqlite3_reset(h);
    if (rows != 1000) AState.SkipWithError("slice wrong");
  }
  sqlite3_finalize(h);
}
void BM_SliceByRange(benchmark::State& AState) {
  Slice(AState, "SELECT ID FROM Items WHERE ID > ? AND ID <= ?", 1.0);
}
BENCHMARK(BM_SliceByRange)->Unit(benchmark::kMillisecond);
void BM_SliceByFilter(benchmark::State& AState) {
  Slice(AState, "SELECT ID FROM Items WHERE PRICE > ? AND PRICE <= ? ORDER BY ID", 0.5);
}
BENCHMARK(BM_SliceByFilter)->Unit(benchmark::kMillisecond);

}  // namespace
