// The whole path an application takes over a SQLite file, beside the same work written on the
// engine's own calls, in the same run and on the same file state. The file holds the SQLite
// yardstick's table t(id INTEGER PRIMARY KEY, i INTEGER, d REAL, s TEXT, b BLOB, dt TEXT) of
// 100,000 rows: i over the whole 64-bit range, d a multiple of 2^-20, s 20 letters and digits,
// b 16 bytes, dt 'YYYY-MM-DD HH:MM:SS'.
// - Quonix: a schema adapter's table adapter defines and fetches all six columns into a local
//   table, every tenth row gets d + 1 locally, and the change journal is posted through the
//   adapter (the dialect's generated UPDATE) inside one explicit transaction. Argument 0: the
//   driver's default options (texts in 8-bit columns, UTF-8); 1: StringFormat=Unicode (UTF-16).
// - anchor: the rows stepped into a std::vector of structs, texts kept as the engine's UTF-8 in a
//   std::string (argument 0) or read as UTF-16 into a std::u16string (1), the same rows changed in
//   the vector, and one prepared UPDATE bound, stepped and reset per changed row inside
//   BEGIN/COMMIT.
// Every value is checked after the timer: the rows each side holds, and then every row of the file
// (the changed d posted, nothing else touched); a wrong value stops the bench with an error. The
// changed rows are then put back (untimed), so every iteration starts from the file as it was made.
// The phases (fetch, local modify, post) are reported as milliseconds per iteration beside the total.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstring>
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
constexpr const char* CSelect = "SELECT id, i, d, s, b, dt FROM t";
constexpr const char* CRestore = "UPDATE t SET d = d - 1.0 WHERE id % 10 = 0";

// The rows that change: the ids the restore statement matches.
constexpr bool Changes(int64_t AId) { return AId % CEvery == 0; }

[[noreturn]] void Wrong(const char* AWhat, int64_t AId) {
  fprintf(stderr, "e2e_sqlite_bench: wrong %s in row %lld\n", AWhat, static_cast<long long>(AId));
  std::abort();
}

// The rows as made: row id is a pure function of id.
struct TRowValues {
  int64_t Id, I;
  double D;
  std::string S, B, DT;
};

uint64_t SplitMix(uint64_t& AState) {
  uint64_t z = (AState += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

TRowValues MakeRow(int64_t AId) {
  static const char CAlnum[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  uint64_t st = static_cast<uint64_t>(AId) * 0x2545F4914F6CDD1DULL + 20261217ULL;
  TRowValues r;
  r.Id = AId;
  r.I = static_cast<int64_t>(SplitMix(st));
  r.D = static_cast<double>(static_cast<int64_t>(SplitMix(st) % 2000000000000ULL) - 1000000000000LL) / 1048576.0;
  for (int k = 0; k < 20; ++k) r.S += CAlnum[SplitMix(st) % 62];
  for (int k = 0; k < 16; ++k) r.B += static_cast<char>(SplitMix(st) & 0xff);
  const uint64_t y = SplitMix(st);
  char dt[32];
  snprintf(dt, sizeof dt, "%04d-%02d-%02d %02d:%02d:%02d", 1970 + static_cast<int>(y % 68),
           1 + static_cast<int>(y / 68 % 12), 1 + static_cast<int>(y / 816 % 28), static_cast<int>(y / 22848 % 24),
           static_cast<int>(y / 548352 % 60), static_cast<int>(y / 32901120 % 60));
  r.DT = dt;
  return r;
}

// The database file, made once with the engine's own calls, and the rows it was made with.
struct TE2EFile {
  TSQLiteBenchDir Dir{"qx_e2e_sqlite_bench"};
  std::string File = (Dir.Dir / "e2e.db").string();
  std::vector<TRowValues> Made;

  TE2EFile() {
    sqlite3* db = nullptr;
    Check(sqlite3_open(File.c_str(), &db), db);
    Check(sqlite3_exec(db, "CREATE TABLE t(id INTEGER PRIMARY KEY, i INTEGER, d REAL, s TEXT, b BLOB, dt TEXT); BEGIN",
                       nullptr, nullptr, nullptr),
          db);
    sqlite3_stmt* h = nullptr;
    Check(sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?, ?, ?, ?, ?, ?)", -1, &h, nullptr), db);
    for (int64_t id = 1; id <= CRows; ++id) {
      const TRowValues& r = Made.emplace_back(MakeRow(id));
      sqlite3_bind_int64(h, 1, r.Id);
      sqlite3_bind_int64(h, 2, r.I);
      sqlite3_bind_double(h, 3, r.D);
      sqlite3_bind_text(h, 4, r.S.data(), static_cast<int>(r.S.size()), SQLITE_STATIC);
      sqlite3_bind_blob(h, 5, r.B.data(), static_cast<int>(r.B.size()), SQLITE_STATIC);
      sqlite3_bind_text(h, 6, r.DT.data(), static_cast<int>(r.DT.size()), SQLITE_STATIC);
      Check(sqlite3_step(h), db);
      sqlite3_reset(h);
    }
    sqlite3_finalize(h);
    Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    sqlite3_close(db);
  }
  static TE2EFile& Get() {
    static TE2EFile file;
    return file;
  }
  // The value d of row AId has once the change is made.
  double ChangedD(int64_t AId) const {
    const double d = Made[static_cast<size_t>(AId - 1)].D;
    return Changes(AId) ? d + 1.0 : d;
  }
  // Every row of the file holds its changed values; then the change is undone.
  void CheckPostedAndRestore(sqlite3* ADB) const {
    sqlite3_stmt* h = nullptr;
    Check(sqlite3_prepare_v2(ADB, CSelect, -1, &h, nullptr), ADB);
    int64_t n = 0;
    while (sqlite3_step(h) == SQLITE_ROW) {
      const int64_t id = sqlite3_column_int64(h, 0);
      if (id != ++n) Wrong("id", id);
      const TRowValues& r = Made[static_cast<size_t>(id - 1)];
      if (sqlite3_column_type(h, 1) != SQLITE_INTEGER || sqlite3_column_int64(h, 1) != r.I) Wrong("posted i", id);
      if (sqlite3_column_type(h, 2) != SQLITE_FLOAT || sqlite3_column_double(h, 2) != ChangedD(id)) Wrong("posted d", id);
      const auto text = [h](int ACol) {
        return std::string(static_cast<const char*>(sqlite3_column_blob(h, ACol)),
                           static_cast<size_t>(sqlite3_column_bytes(h, ACol)));
      };
      if (sqlite3_column_type(h, 3) != SQLITE_TEXT || text(3) != r.S) Wrong("posted s", id);
      if (sqlite3_column_type(h, 4) != SQLITE_BLOB || text(4) != r.B) Wrong("posted b", id);
      if (sqlite3_column_type(h, 5) != SQLITE_TEXT || text(5) != r.DT) Wrong("posted dt", id);
    }
    sqlite3_finalize(h);
    if (n != CRows) Wrong("row count of the file", n);
    Check(sqlite3_exec(ADB, CRestore, nullptr, nullptr, nullptr), ADB);
  }
};

using Clock = std::chrono::steady_clock;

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

// A raw connection to the file for the checks, with the driver connection's pragmas.
sqlite3* OpenRaw(const std::string& AFile) {
  sqlite3* db = nullptr;
  Check(sqlite3_open(AFile.c_str(), &db), db);
  Check(sqlite3_exec(db, "PRAGMA synchronous = OFF; PRAGMA cache_size = 10000", nullptr, nullptr, nullptr), db);
  return db;
}

// The text of a local row's column as its bytes: UTF-8 in an 8-bit column, UTF-16 in a wide one.
bool SameText(TQXDatSRow* ARow, int ACol, const std::string& AExpected) {
  void* buff = nullptr;
  uint32_t len = 0;
  if (!ARow->GetData(ACol, TQXDatSRowVersion::rvDefault, buff, 0, len, false)) return false;
  const TQXDataType type = ARow->GetTable()->GetColumns()->GetItemsI(ACol)->GetDataType();
  if (type == TQXDataType::dtWideString || type == TQXDataType::dtWideMemo) {
    const String expected = Utf8ToString(AExpected);
    return len == expected.size() && memcmp(buff, expected.data(), len * sizeof(char16_t)) == 0;
  }
  return len == AExpected.size() && memcmp(buff, AExpected.data(), len) == 0;
}

void CheckLocalRows(const TE2EFile& AFile, TQXDatSTable* ATable) {
  TQXDatSTableRowList* rows = ATable->GetRows();
  if (rows->GetCount() != CRows) Wrong("row count of the local table", rows->GetCount());
  for (int n = 0; n < CRows; ++n) {
    TQXDatSRow* row = rows->GetItemsI(n);
    const int64_t id = row->GetData(0).AsInt64();
    if (id != n + 1) Wrong("local id", id);
    const TRowValues& r = AFile.Made[static_cast<size_t>(n)];
    if (row->GetData(1).AsInt64() != r.I) Wrong("local i", id);
    if (row->GetData(2).AsDouble() != AFile.ChangedD(id)) Wrong("local d", id);
    if (!SameText(row, 3, r.S)) Wrong("local s", id);
    if (!SameText(row, 4, r.B)) Wrong("local b", id);
    if (!SameText(row, 5, r.DT)) Wrong("local dt", id);
  }
}

// The driver's connection to the file, through the driver manager, as an application opens it.
struct TQuonixSide {
  IPtr<IQXPhysManager> Manager = QXPhysManager();
  IPtr<IQXPhysConnection> Conn;

  TQuonixSide(TE2EFile& AFile, bool AUnicode) {
    Manager->GetDriverDefs()->Clear();
    Manager->GetDriverDefs()->GetStorage()->SetFileName(Utf8ToString((AFile.Dir.Dir / "drivers.ini").string()));
    Manager->Open();
    Manager->CreateConnection(u"DriverID=SQLite;LockingMode=Normal;" +
                                  String(AUnicode ? u"StringFormat=Unicode;" : u"") + u"Database=" +
                                  Utf8ToString(AFile.File),
                              Conn, true);
    Conn->Open();
  }
  ~TQuonixSide() {
    Conn = nullptr;
    Manager->Close();
    Manager->GetDriverDefs()->GetStorage()->SetFileName(String());
  }
};

// The local modify: a function of its own, so that a profiler can take the phase alone.
[[gnu::noinline]] void ModifyLocally(TQXDatSTable* ATable) {
  TQXDatSTableRowList* rows = ATable->GetRows();
  const int count = rows->GetCount();
  for (int i = 0; i < count; ++i) {
    TQXDatSRow* row = rows->GetItemsI(i);
    if (!Changes(row->GetData(0).AsInt64())) continue;
    row->BeginEdit();
    row->SetData(2, Variant(row->GetData(2).AsDouble() + 1.0));
    row->EndEdit();
  }
}

void BM_AdapterFetchModifyPost(benchmark::State& AState) {
  TE2EFile& file = TE2EFile::Get();
  TQuonixSide q(file, AState.range(0) == 1);
  sqlite3* raw = OpenRaw(file.File);
  TPhases phases;
  for (auto _ : AState) {
    const auto start = Clock::now();
    IPtr<IQXDAptSchemaAdapter> schema;
    QXCreateInterface(schema);
    IPtr<IQXDAptTableAdapter> adapter = schema->GetTableAdapters()->Add(u"t", u"t", u"t");
    IPtr<IQXPhysCommand> select;
    q.Conn->CreateCommand(select);
    select->SetCommandText(Utf8ToString(CSelect));
    select->GetOptions()->GetFetchOptions()->SetRowsetSize(1000);
    adapter->SetSelectCommand(select.Get());
    TQXDatSTable* table = adapter->Define();
    adapter->Fetch(true, true);
    const auto fetched = Clock::now();

    ModifyLocally(table);
    const auto modified = Clock::now();
    // One transaction around the post, as the anchor has: in the connection's automatic mode the
    // engine would commit (and create and remove its journal file) once per posted row.
    IPtr<IQXPhysTransaction> tx = q.Conn->GetTransaction();
    tx->StartTransaction();
    const int errors = adapter->Update(-1);
    tx->Commit();
    phases.Add(start, fetched, modified, Clock::now());

    AState.PauseTiming();
    if (errors != 0) Wrong("post: rows refused, first", errors);
    CheckLocalRows(file, table);
    file.CheckPostedAndRestore(raw);
    adapter = nullptr;
    select = nullptr;
    schema = nullptr;
    AState.ResumeTiming();
  }
  sqlite3_close(raw);
  AState.SetItemsProcessed(AState.iterations() * CRows);
  phases.Report(AState);
}
BENCHMARK(BM_AdapterFetchModifyPost)->Arg(0)->Arg(1)->ArgName("utf16")->Unit(benchmark::kMillisecond);

// The anchor: what an application writes by hand on the engine's calls, texts as TText.
template <class TText>
struct TItem {
  int64_t Id, I;
  double D;
  TText S;
  std::vector<uint8_t> B;
  TText DT;
  bool Changed;
};

template <class TText>
TText ColumnText(sqlite3_stmt* AStmt, int ACol) {
  if constexpr (std::is_same_v<TText, std::string>)
    return TText(reinterpret_cast<const char*>(sqlite3_column_text(AStmt, ACol)),
                 static_cast<size_t>(sqlite3_column_bytes(AStmt, ACol)));
  else
    return TText(static_cast<const char16_t*>(sqlite3_column_text16(AStmt, ACol)),
                 static_cast<size_t>(sqlite3_column_bytes16(AStmt, ACol)) / 2);
}

template <class TText>
void CheckItems(const TE2EFile& AFile, const std::vector<TItem<TText>>& AItems) {
  if (AItems.size() != static_cast<size_t>(CRows)) Wrong("row count of the vector", static_cast<int64_t>(AItems.size()));
  const auto same = [](const TText& AText, const std::string& AExpected) {
    if constexpr (std::is_same_v<TText, std::string>)
      return AText == AExpected;
    else
      return AText == Utf8ToString(AExpected);
  };
  for (const TItem<TText>& item : AItems) {
    const TRowValues& r = AFile.Made[static_cast<size_t>(item.Id - 1)];
    if (item.I != r.I || item.D != AFile.ChangedD(item.Id) || !same(item.S, r.S) || !same(item.DT, r.DT) ||
        std::string(item.B.begin(), item.B.end()) != r.B)
      Wrong("value in the vector", item.Id);
  }
}

template <class TText>
void RawFetchModifyPost(benchmark::State& AState) {
  TE2EFile& file = TE2EFile::Get();
  sqlite3* db = OpenRaw(file.File);
  TPhases phases;
  for (auto _ : AState) {
    const auto start = Clock::now();
    std::vector<TItem<TText>> items;
    sqlite3_stmt* select = nullptr;
    Check(sqlite3_prepare_v2(db, CSelect, -1, &select, nullptr), db);
    while (sqlite3_step(select) == SQLITE_ROW) {
      const auto* blob = static_cast<const uint8_t*>(sqlite3_column_blob(select, 4));
      items.push_back({sqlite3_column_int64(select, 0), sqlite3_column_int64(select, 1),
                       sqlite3_column_double(select, 2), ColumnText<TText>(select, 3),
                       std::vector<uint8_t>(blob, blob + sqlite3_column_bytes(select, 4)),
                       ColumnText<TText>(select, 5), false});
    }
    sqlite3_finalize(select);
    const auto fetched = Clock::now();

    for (TItem<TText>& item : items) {
      if (!Changes(item.Id)) continue;
      item.D += 1.0;
      item.Changed = true;
    }
    const auto modified = Clock::now();

    sqlite3_stmt* update = nullptr;
    Check(sqlite3_prepare_v2(db, "UPDATE t SET d = ?1 WHERE id = ?2", -1, &update, nullptr), db);
    Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
    for (const TItem<TText>& item : items) {
      if (!item.Changed) continue;
      sqlite3_bind_double(update, 1, item.D);
      sqlite3_bind_int64(update, 2, item.Id);
      Check(sqlite3_step(update), db);
      sqlite3_reset(update);
    }
    Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    sqlite3_finalize(update);
    phases.Add(start, fetched, modified, Clock::now());

    AState.PauseTiming();
    CheckItems(file, items);
    file.CheckPostedAndRestore(db);
    items = {};
    AState.ResumeTiming();
  }
  sqlite3_close(db);
  AState.SetItemsProcessed(AState.iterations() * CRows);
  phases.Report(AState);
}

void BM_RawFetchModifyPost(benchmark::State& AState) {
  if (AState.range(0) == 1)
    RawFetchModifyPost<std::u16string>(AState);
  else
    RawFetchModifyPost<std::string>(AState);
}
BENCHMARK(BM_RawFetchModifyPost)->Arg(0)->Arg(1)->ArgName("utf16")->Unit(benchmark::kMillisecond);

}  // namespace
