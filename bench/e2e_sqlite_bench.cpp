// The whole path an application takes over a SQLite file, beside the same work written on the
// engine's own calls, in the same run and on the same file state:
// - Quonix: a schema adapter's table adapter defines and fetches the 100,000 rows of "items" into
//   a local table, 10% of the rows get a new price locally, and the change journal is posted
//   through the adapter (the dialect's generated UPDATE) inside one explicit transaction.
// - anchor: the rows stepped into a std::vector of structs, the same 10% changed in the vector,
//   and one prepared UPDATE bound, stepped and reset per changed row inside BEGIN/COMMIT.
// Each iteration first puts the changed prices back (untimed, through the same connection), so
// every iteration starts from the file as it was created.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <string>
#include <vector>

#include "sqlite_bench_fixture.h"
#include "uQXDAptManager.h"
#include "uQXDatSManager.h"
#include "uQXPhysSQLite.h"

using namespace QuonixBench;

namespace {

constexpr int CRows = 100000;
constexpr int CEvery = 10;  // every tenth row changes
constexpr int CChanged = CRows / CEvery;
constexpr const char* CRestore = "UPDATE items SET price = id * 0.5 WHERE id % 10 = 0";
constexpr const char* CCountChanged = "SELECT count(*) FROM items WHERE price <> id * 0.5";

// The rows that change: the ids the restore statement matches.
constexpr bool Changes(int64_t AId) { return AId % CEvery == 0; }

using Clock = std::chrono::steady_clock;

// Where an iteration's time goes: fetch, local change and post, reported as milliseconds per
// iteration beside the total.
struct TPhases {
  double Fetch = 0, Modify = 0, Post = 0;
  void Add(Clock::time_point AStart, Clock::time_point AFetched, Clock::time_point AModified, Clock::time_point AEnd) {
    Fetch += Ms(AFetched - AStart);
    Modify += Ms(AModified - AFetched);
    Post += Ms(AEnd - AModified);
  }
  void Report(benchmark::State& AState) const {
    const double n = static_cast<double>(AState.iterations());
    AState.counters["fetch_ms"] = Fetch / n;
    AState.counters["modify_ms"] = Modify / n;
    AState.counters["post_ms"] = Post / n;
  }
  static double Ms(Clock::duration ADuration) { return std::chrono::duration<double, std::milli>(ADuration).count(); }
};

// The database file, created once with the engine's own calls.
struct TE2EFile {
  TSQLiteBenchDir Dir{"qx_e2e_sqlite_bench"};
  std::string File = (Dir.Dir / "e2e.db").string();

  TE2EFile() {
    sqlite3* db = nullptr;
    Check(sqlite3_open(File.c_str(), &db), db);
    Check(sqlite3_exec(db,
                       "CREATE TABLE items(id INTEGER PRIMARY KEY, name VARCHAR(20) NOT NULL, price DOUBLE, qty INTEGER);"
                       "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 100000) "
                       "INSERT INTO items SELECT n, printf('item %06d', n), n * 0.5, n % 97 FROM c",
                       nullptr, nullptr, nullptr),
          db);
    sqlite3_close(db);
  }
  static TE2EFile& Get() {
    static TE2EFile file;
    return file;
  }
};

// One count query through the engine's calls.
int64_t Count(sqlite3* ADB, const char* ASQL) {
  sqlite3_stmt* h = nullptr;
  Check(sqlite3_prepare_v2(ADB, ASQL, -1, &h, nullptr), ADB);
  Check(sqlite3_step(h), ADB);
  const int64_t n = sqlite3_column_int64(h, 0);
  sqlite3_finalize(h);
  return n;
}

// The driver's connection to the file, through the driver manager, as an application opens it.
struct TQuonixSide {
  IPtr<IQXPhysManager> Manager = QXPhysManager();
  IPtr<IQXPhysConnection> Conn;

  explicit TQuonixSide(TE2EFile& AFile) {
    Manager->GetDriverDefs()->Clear();
    Manager->GetDriverDefs()->GetStorage()->SetFileName(Utf8ToString((AFile.Dir.Dir / "drivers.ini").string()));
    Manager->Open();
    // Texts land in the local table as UTF-16, the form the anchor keeps.
    Manager->CreateConnection(
        u"DriverID=SQLite;LockingMode=Normal;StringFormat=Unicode;Database=" + Utf8ToString(AFile.File), Conn, true);
    Conn->Open();
  }
  ~TQuonixSide() {
    Conn = nullptr;
    Manager->Close();
    Manager->GetDriverDefs()->GetStorage()->SetFileName(String());
  }
  void Run(const String& ASQL) {
    IPtr<IQXPhysCommand> cmd;
    Conn->CreateCommand(cmd);
    cmd->SetCommandText(ASQL);
    cmd->Execute(1, 0, true);
  }
  int64_t Count(const String& ASQL) {
    IPtr<IQXPhysCommand> cmd;
    Conn->CreateCommand(cmd);
    cmd->SetCommandText(ASQL);
    TQXDatSTable table;
    cmd->Define(&table, TQXPhysMetaInfoMergeMode::mmReset);
    cmd->Fetch(&table, true, true);
    return table.GetRows()->GetItemsI(0)->GetData(0).AsInteger();
  }
};

void BM_AdapterFetchModifyPost(benchmark::State& AState) {
  TE2EFile& file = TE2EFile::Get();
  TQuonixSide q(file);
  TPhases phases;
  int64_t posted = 0;
  for (auto _ : AState) {
    AState.PauseTiming();
    q.Run(Utf8ToString(CRestore));
    AState.ResumeTiming();

    const auto start = Clock::now();
    IPtr<IQXDAptSchemaAdapter> schema;
    QXCreateInterface(schema);
    IPtr<IQXDAptTableAdapter> adapter = schema->GetTableAdapters()->Add(u"items", u"items", u"items");
    IPtr<IQXPhysCommand> select;
    q.Conn->CreateCommand(select);
    select->SetCommandText(u"SELECT id, name, price, qty FROM items");
    select->GetOptions()->GetFetchOptions()->SetRowsetSize(1000);
    if (AState.range(0) == 1) {
      // Every column in the SET list and the key alone in WHERE: the UPDATE's text is the same
      // for every row, so the adapter keeps one prepared command for the whole post.
      TQXUpdateOptions* update = select->GetOptions()->GetUpdateOptions();
      update->SetUpdateMode(TUpdateMode::upWhereKeyOnly);
      update->SetUpdateChangedFields(false);
    }
    adapter->SetSelectCommand(select.Get());
    TQXDatSTable* table = adapter->Define();
    adapter->Fetch(true, true);
    const auto fetched = Clock::now();

    TQXDatSTableRowList* rows = table->GetRows();
    const int count = rows->GetCount();
    for (int i = 0; i < count; ++i) {
      TQXDatSRow* row = rows->GetItemsI(i);
      if (!Changes(row->GetData(0).AsInteger())) continue;
      row->BeginEdit();
      row->SetData(2, Variant(row->GetData(2).AsDouble() + 1.0));
      row->EndEdit();
    }
    const auto modified = Clock::now();
    // One transaction around the post, as the anchor has: in the connection's automatic mode the
    // engine would commit (and create and remove its journal file) once per posted row.
    IPtr<IQXPhysTransaction> tx = q.Conn->GetTransaction();
    tx->StartTransaction();
    const int errors = adapter->Update(-1);
    tx->Commit();
    phases.Add(start, fetched, modified, Clock::now());

    AState.PauseTiming();
    if (count != CRows || errors != 0) AState.SkipWithError("rows not fetched or not posted");
    posted = q.Count(Utf8ToString(CCountChanged));
    adapter = nullptr;
    select = nullptr;
    schema = nullptr;
    AState.ResumeTiming();
  }
  if (posted != CChanged) AState.SkipWithError("the file does not hold the posted prices");
  AState.SetItemsProcessed(AState.iterations() * CRows);
  phases.Report(AState);
}

// Argument 0: the default update options (changed columns only, so an UPDATE per row's changes);
// 1: one kept UPDATE of every column by key.
BENCHMARK(BM_AdapterFetchModifyPost)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The anchor: what an application writes by hand on the engine's calls.
struct TItem {
  int64_t Id;
  std::u16string Name;
  double Price;
  int64_t Qty;
  bool Changed;
};

void BM_RawFetchModifyPost(benchmark::State& AState) {
  TE2EFile& file = TE2EFile::Get();
  sqlite3* db = nullptr;
  Check(sqlite3_open(file.File.c_str(), &db), db);
  // The driver connection's defaults (Synchronous Off, CacheSize 10000).
  Check(sqlite3_exec(db, "PRAGMA synchronous = OFF; PRAGMA cache_size = 10000", nullptr, nullptr, nullptr), db);
  TPhases phases;
  int64_t posted = 0;
  for (auto _ : AState) {
    AState.PauseTiming();
    Check(sqlite3_exec(db, CRestore, nullptr, nullptr, nullptr), db);
    AState.ResumeTiming();

    const auto start = Clock::now();
    std::vector<TItem> items;
    sqlite3_stmt* select = nullptr;
    Check(sqlite3_prepare_v2(db, "SELECT id, name, price, qty FROM items", -1, &select, nullptr), db);
    while (sqlite3_step(select) == SQLITE_ROW) {
      const auto* name = static_cast<const char16_t*>(sqlite3_column_text16(select, 1));
      items.push_back({sqlite3_column_int64(select, 0),
                       std::u16string(name, static_cast<size_t>(sqlite3_column_bytes16(select, 1)) / 2),
                       sqlite3_column_double(select, 2), sqlite3_column_int64(select, 3), false});
    }
    sqlite3_finalize(select);
    const auto fetched = Clock::now();

    for (TItem& item : items) {
      if (!Changes(item.Id)) continue;
      item.Price += 1.0;
      item.Changed = true;
    }
    const auto modified = Clock::now();

    sqlite3_stmt* update = nullptr;
    Check(sqlite3_prepare_v2(db, "UPDATE items SET price = ?1 WHERE id = ?2", -1, &update, nullptr), db);
    Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
    for (const TItem& item : items) {
      if (!item.Changed) continue;
      sqlite3_bind_double(update, 1, item.Price);
      sqlite3_bind_int64(update, 2, item.Id);
      Check(sqlite3_step(update), db);
      sqlite3_reset(update);
    }
    Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    sqlite3_finalize(update);
    phases.Add(start, fetched, modified, Clock::now());

    AState.PauseTiming();
    if (items.size() != static_cast<size_t>(CRows)) AState.SkipWithError("rows not fetched");
    posted = Count(db, CCountChanged);
    items = {};
    AState.ResumeTiming();
  }
  sqlite3_close(db);
  if (posted != CChanged) AState.SkipWithError("the file does not hold the posted prices");
  AState.SetItemsProcessed(AState.iterations() * CRows);
  phases.Report(AState);
}
BENCHMARK(BM_RawFetchModifyPost)->Unit(benchmark::kMillisecond);

}  // namespace
