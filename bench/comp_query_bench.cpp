// The query component over one SQLite file, beside its anchors in the same run:
// - t(id INTEGER PRIMARY KEY, i INTEGER, d REAL, s VARCHAR(20), b BLOB (16 bytes), dt DATETIME)
//   of 1,000,000 rows: a TQXQuery opened and fetched whole, against
//   the physical command of the same connection fetching into a local table (the work of
//   sqlite_command_bench); and the open followed by a walk reading every field through the
//   field accessors, against a sqlite3_step loop reading the same columns into one vector each
//   (texts as UTF-8 strings, the date and time parsed by a fixed-format reader).
// - items(id, name, price) of 10,000 rows, every row's price edited through the dataset and
//   posted: cached, then ApplyUpdates inside one transaction; and immediately, each post inside
//   one transaction; against the same rows edited in the local table and the journal posted
//   through the schema adapter directly inside one transaction (the work of e2e_sqlite_bench),
//   and against one prepared UPDATE stepped per row on the engine's calls inside BEGIN/COMMIT.
//   Each iteration first puts the prices back (untimed).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "sqlite_bench_fixture.h"
#include "uQXCompClient.h"
#include "uQXDAptManager.h"
#include "uQXDatSManager.h"
#include "uQXPhysSQLite.h"

using namespace QuonixBench;

namespace {

constexpr int CFetchRows = 1000000;
constexpr int CPostRows = 10000;
constexpr const char* CSelect = "SELECT id, i, d, s, b, dt FROM t";
constexpr const char* CItems = "SELECT id, name, price FROM items";
constexpr const char* CRestore = "UPDATE items SET price = id * 0.5";
constexpr const char* CCountChanged = "SELECT count(*) FROM items WHERE price <> id * 0.5";

// The file with both tables, a raw engine connection to it and a connection component; the same
// pragmas on both sides (the engine's defaults), texts as UTF-16 in the local tables.
struct TQueryBench {
  TSQLiteBenchDir Dir{"qx_comp_query_bench"};
  std::string File = (Dir.Dir / "bench.db").string();
  sqlite3* Raw = nullptr;
  TQXPhysSQLiteDriverLink Link;
  std::unique_ptr<TQXConnection> Conn;

  TQueryBench() {
    Check(sqlite3_open(File.c_str(), &Raw), Raw);
    Check(sqlite3_exec(Raw,
                       "CREATE TABLE t(id INTEGER PRIMARY KEY, i INTEGER, d REAL, s VARCHAR(20), b BLOB, dt DATETIME);"
                       "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 1000000) "
                       "INSERT INTO t SELECT n, random(), (random() % 1099511627776) / 1048576.0, "
                       "substr(hex(randomblob(10)), 1, 20), randomblob(16), "
                       "datetime(abs(random()) % 2145916800, 'unixepoch') FROM c;"
                       "CREATE TABLE items(id INTEGER PRIMARY KEY, name VARCHAR(20) NOT NULL, price DOUBLE);"
                       "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 10000) "
                       "INSERT INTO items SELECT n, printf('item %06d', n), n * 0.5 FROM c",
                       nullptr, nullptr, nullptr),
          Raw);
    Conn = std::make_unique<TQXConnection>();
    Conn->GetParams()->SetText(u"DriverID=SQLite\r\nStringFormat=Unicode\r\nSynchronous=Full\r\nLockingMode=Normal\r\n"
                               u"CacheSize=-2000\r\nForeignKeys=Off\r\nDatabase=" +
                               Utf8ToString(File));
    Conn->SetLoginPrompt(false);
    Conn->GetResourceOptions()->SetSilentMode(true);
    Conn->Open();
  }
  ~TQueryBench() {
    Conn.reset();
    QXCompClientFinalize();
    sqlite3_close(Raw);
  }
  static TQueryBench& Get() {
    static TQueryBench bench;
    return bench;
  }
  void Restore() { Check(sqlite3_exec(Raw, CRestore, nullptr, nullptr, nullptr), Raw); }
  int64_t Changed() {
    sqlite3_stmt* h = nullptr;
    Check(sqlite3_prepare_v2(Raw, CCountChanged, -1, &h, nullptr), Raw);
    Check(sqlite3_step(h), Raw);
    const int64_t n = sqlite3_column_int64(h, 0);
    sqlite3_finalize(h);
    return n;
  }
};

// The same rowset size and type mapping on every Quonix side: SQLite's integers as 64-bit.
void SetUpOptions(TQXFetchOptions* AFetch, TQXFormatOptions* AFormat) {
  AFetch->SetRowsetSize(10000);
  AFormat->SetOwnMapRules(true);
  AFormat->GetMapRules()->Add(TQXDataType::dtInt32, TQXDataType::dtInt64);
}

// ---------------------------------------------------------------------------------------------
// Fetching 1M rows

void BM_QueryOpenFetchAll(benchmark::State& AState) {
  TQueryBench& b = TQueryBench::Get();
  TQXQuery q;
  q.SetConnection(b.Conn.get());
  q.GetSQL()->SetText(Utf8ToString(CSelect));
  SetUpOptions(q.GetFetchOptions(), q.GetFormatOptions());
  for (auto _ : AState) {
    q.Open();
    q.FetchAll();
    benchmark::DoNotOptimize(q.GetTable()->GetRows()->GetCount());
    AState.PauseTiming();
    if (q.GetTable()->GetRows()->GetCount() != CFetchRows) AState.SkipWithError("rows not fetched");
    q.Close();
    AState.ResumeTiming();
  }
  AState.SetItemsProcessed(AState.iterations() * CFetchRows);
}
BENCHMARK(BM_QueryOpenFetchAll)->Unit(benchmark::kMillisecond);

// The anchor of the open: the physical command of the same connection into a local table.
void BM_CommandFetch(benchmark::State& AState) {
  TQueryBench& b = TQueryBench::Get();
  for (auto _ : AState) {
    AState.PauseTiming();
    auto table = std::make_unique<TQXDatSTable>();
    AState.ResumeTiming();
    IPtr<IQXPhysCommand> cmd;
    b.Conn->GetConnectionIntf()->CreateCommand(cmd);
    cmd->SetCommandText(Utf8ToString(CSelect));
    SetUpOptions(cmd->GetOptions()->GetFetchOptions(), cmd->GetOptions()->GetFormatOptions());
    cmd->Define(table.get(), TQXPhysMetaInfoMergeMode::mmReset);
    cmd->Fetch(table.get(), true, true);
    benchmark::DoNotOptimize(table->GetRows()->GetCount());
    AState.PauseTiming();
    cmd = nullptr;
    table.reset();
    AState.ResumeTiming();
  }
  AState.SetItemsProcessed(AState.iterations() * CFetchRows);
}
BENCHMARK(BM_CommandFetch)->Unit(benchmark::kMillisecond);

// Open, then every record visited and every field read through its accessor.
void BM_QueryOpenWalk(benchmark::State& AState) {
  TQueryBench& b = TQueryBench::Get();
  TQXQuery q;
  q.SetConnection(b.Conn.get());
  q.GetSQL()->SetText(Utf8ToString(CSelect));
  SetUpOptions(q.GetFetchOptions(), q.GetFormatOptions());
  for (auto _ : AState) {
    q.Open();
    TField* id = q.FieldByName(u"id");
    TField* i = q.FieldByName(u"i");
    TField* d = q.FieldByName(u"d");
    TField* s = q.FieldByName(u"s");
    TField* blob = q.FieldByName(u"b");
    TField* dt = q.FieldByName(u"dt");
    std::vector<int64_t> ids, ints;
    std::vector<double> reals;
    std::vector<String> texts;
    std::vector<TBytes> blobs;
    std::vector<TSQLTimeStamp> stamps;
    for (; !q.GetEOF(); q.Next()) {
      ids.push_back(id->GetAsLargeInt());
      ints.push_back(i->GetAsLargeInt());
      reals.push_back(d->GetAsFloat());
      texts.push_back(s->GetAsString());
      blobs.push_back(blob->GetAsBytes());
      stamps.push_back(dt->GetAsSQLTimeStamp());
    }
    benchmark::DoNotOptimize(ids.data());
    AState.PauseTiming();
    if (ids.size() != CFetchRows) AState.SkipWithError("rows not walked");
    ids = {};
    ints = {};
    reals = {};
    texts = {};
    blobs = {};
    stamps = {};
    q.Close();
    AState.ResumeTiming();
  }
  AState.SetItemsProcessed(AState.iterations() * CFetchRows);
}
BENCHMARK(BM_QueryOpenWalk)->Unit(benchmark::kMillisecond);

// The anchor of the walk: the same columns read into one vector each by a sqlite3_step loop.
void BM_RawStepWalk(benchmark::State& AState) {
  TQueryBench& b = TQueryBench::Get();
  for (auto _ : AState) {
    TRawColumns cols;
    RawFetch(b.Raw, CSelect, true, cols);
    benchmark::DoNotOptimize(cols.Ids.data());
    AState.PauseTiming();
    cols = {};
    AState.ResumeTiming();
  }
  AState.SetItemsProcessed(AState.iterations() * CFetchRows);
}
BENCHMARK(BM_RawStepWalk)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------------------------
// Editing and posting 10k rows

// Argument 0: cached, then ApplyUpdates inside one transaction; 1: each post immediate, all
// inside one transaction.
void BM_QueryEditPost(benchmark::State& AState) {
  TQueryBench& b = TQueryBench::Get();
  const bool cached = AState.range(0) == 0;
  TQXQuery q;
  q.SetConnection(b.Conn.get());
  q.GetSQL()->SetText(Utf8ToString(CItems));
  SetUpOptions(q.GetFetchOptions(), q.GetFormatOptions());
  q.SetCachedUpdates(cached);
  for (auto _ : AState) {
    AState.PauseTiming();
    b.Restore();
    q.Open();
    q.FetchAll();
    TField* price = q.FieldByName(u"price");
    AState.ResumeTiming();
    if (!cached) b.Conn->StartTransaction();
    for (q.First(); !q.GetEOF(); q.Next()) {
      q.Edit();
      price->SetAsFloat(price->GetAsFloat() + 1.0);
      q.Post();
    }
    int errors = 0;
    if (cached) {
      b.Conn->StartTransaction();
      errors = q.ApplyUpdates(-1);
      b.Conn->Commit();
      q.CommitUpdates();
    } else {
      b.Conn->Commit();
    }
    AState.PauseTiming();
    if (errors != 0 || b.Changed() != CPostRows) AState.SkipWithError("rows not posted");
    q.Close();
    AState.ResumeTiming();
  }
  AState.SetItemsProcessed(AState.iterations() * CPostRows);
}
BENCHMARK(BM_QueryEditPost)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The anchor: the rows edited in the adapter's local table and the journal posted through the
// schema adapter directly, inside one transaction.
void BM_AdapterEditPost(benchmark::State& AState) {
  TQueryBench& b = TQueryBench::Get();
  IPtr<IQXPhysConnection> conn(b.Conn->GetConnectionIntf());
  for (auto _ : AState) {
    AState.PauseTiming();
    b.Restore();
    IPtr<IQXDAptSchemaAdapter> schema;
    QXCreateInterface(schema);
    IPtr<IQXDAptTableAdapter> adapter = schema->GetTableAdapters()->Add(u"items", u"items", u"items");
    IPtr<IQXPhysCommand> select;
    conn->CreateCommand(select);
    select->SetCommandText(Utf8ToString(CItems));
    SetUpOptions(select->GetOptions()->GetFetchOptions(), select->GetOptions()->GetFormatOptions());
    adapter->SetSelectCommand(select.Get());
    TQXDatSTable* table = adapter->Define();
    adapter->Fetch(true, true);
    AState.ResumeTiming();
    TQXDatSTableRowList* rows = table->GetRows();
    for (int i = 0; i < rows->GetCount(); ++i) {
      TQXDatSRow* row = rows->GetItemsI(i);
      row->BeginEdit();
      row->SetData(2, Variant(row->GetData(2).AsDouble() + 1.0));
      row->EndEdit();
    }
    IPtr<IQXPhysTransaction> tx = conn->GetTransaction();
    tx->StartTransaction();
    const int errors = adapter->Update(-1);
    tx->Commit();
    AState.PauseTiming();
    if (errors != 0 || b.Changed() != CPostRows) AState.SkipWithError("rows not posted");
    adapter = nullptr;
    select = nullptr;
    schema = nullptr;
    AState.ResumeTiming();
  }
  AState.SetItemsProcessed(AState.iterations() * CPostRows);
}
BENCHMARK(BM_AdapterEditPost)->Unit(benchmark::kMillisecond);

// The raw anchor of both: the rows' ids and prices read into a vector (untimed, as the dataset's
// fetch is), then one prepared UPDATE of the price by id bound, stepped and reset per row inside
// BEGIN/COMMIT on the engine's own connection to the file.
void BM_RawEditPost(benchmark::State& AState) {
  TQueryBench& b = TQueryBench::Get();
  struct TItem {
    int64_t Id;
    double Price;
  };
  for (auto _ : AState) {
    AState.PauseTiming();
    b.Restore();
    std::vector<TItem> items;
    sqlite3_stmt* h = nullptr;
    Check(sqlite3_prepare_v2(b.Raw, "SELECT id, price FROM items", -1, &h, nullptr), b.Raw);
    while (sqlite3_step(h) == SQLITE_ROW) items.push_back({sqlite3_column_int64(h, 0), sqlite3_column_double(h, 1)});
    sqlite3_finalize(h);
    AState.ResumeTiming();
    sqlite3_stmt* upd = nullptr;
    Check(sqlite3_prepare_v2(b.Raw, "UPDATE items SET price = ? WHERE id = ?", -1, &upd, nullptr), b.Raw);
    Check(sqlite3_exec(b.Raw, "BEGIN", nullptr, nullptr, nullptr), b.Raw);
    for (TItem& item : items) {
      item.Price += 1.0;
      sqlite3_bind_double(upd, 1, item.Price);
      sqlite3_bind_int64(upd, 2, item.Id);
      Check(sqlite3_step(upd), b.Raw);
      sqlite3_reset(upd);
    }
    Check(sqlite3_exec(b.Raw, "COMMIT", nullptr, nullptr, nullptr), b.Raw);
    sqlite3_finalize(upd);
    AState.PauseTiming();
    if (b.Changed() != CPostRows) AState.SkipWithError("rows not posted");
    AState.ResumeTiming();
  }
  AState.SetItemsProcessed(AState.iterations() * CPostRows);
}
BENCHMARK(BM_RawEditPost)->Unit(benchmark::kMillisecond);

}  // namespace
