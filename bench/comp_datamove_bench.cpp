// The data mover on a text file of 1,000,000 records (an integer, a float, a 20-character text and
// a date) and a SQLite table, beside the same work written against the sqlite3 C API in the same
// run: the import (CommitCount 1000 against one prepared INSERT in transactions of 1000 rows,
// values converted with std::from_chars), the export (against std::to_chars into the same layout)
// and the record reader alone (against a hand-written splitter). Every import starts from an empty
// table, every export writes the file anew. QX_BENCH_ROWS sets another row count.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "RtlString.h"
#include "uQXCompClient.h"
#include "uQXCompDataMove.h"
#include "uQXPhysSQLite.h"

using namespace Quonix;

namespace {

// Times text import, text export and record parsing on one generated file and one SQLite table T,
// each through the mover or its reader and again by hand. TBench owns the directory, the text file
// and the connection; the benchmarks share its single instance and so the same database. Rows()
// gives the record count to the generator, the rate counters and the final checks, so
// QX_BENCH_ROWS has to keep its value for the whole run. Benchmarks that change T first empty it
// through Reset, while the exports read what an earlier fill left in it.
int Rows() {
  const char* env = std::getenv("QX_BENCH_ROWS");
  return env ? std::atoi(env) : 1000000;
}

// SQLITE_ROW and SQLITE_DONE pass as well as SQLITE_OK, so the result of sqlite3_step can be given
// here directly. Any other code ends the process through abort, which runs no destructors and so
// leaves the temporary directory on disk.
void Check(int ARc, sqlite3* ADB) {
  if (ARc != SQLITE_OK && ARc != SQLITE_DONE && ARc != SQLITE_ROW) {
    std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(ADB));
    std::abort();
  }
}

void Exec(sqlite3* ADB, const char* ASQL) { Check(sqlite3_exec(ADB, ASQL, nullptr, nullptr, nullptr), ADB); }

// The database, the text file and a connection component on the database.
struct TBench {
  TQXPhysSQLiteDriverLink Link;
  std::filesystem::path Dir;
  std::string Db, Text, Out;
  std::unique_ptr<TQXConnection> Conn;

  TBench() {
    Dir = std::filesystem::temp_directory_path() / ("qx_comp_datamove_" + std::to_string(getpid()));
    std::filesystem::create_directories(Dir);
    Db = (Dir / "bench.db").string();
    Text = (Dir / "data.txt").string();
    Out = (Dir / "out.txt").string();
    WriteText();
    Conn = std::make_unique<TQXConnection>();
    // Normal locking lets the separate sqlite3 handles of the raw benchmarks open the same file
    // while this connection stays open; SQLite's exclusive mode would keep the file locked against
    // them.
    Conn->SetConnectionString(u"DriverID=SQLite;LockingMode=Normal;Synchronous=Off;Database=" + Utf8ToString(Db));
    Conn->SetLoginPrompt(false);
    Conn->GetResourceOptions()->SetSilentMode(true);
    Conn->Open();
    Reset();
  }
  ~TBench() {
    // The connection goes first: it has to be closed before the client layer is finalized and
    // before its database file is deleted with the directory.
    Conn.reset();
    QXCompClientFinalize();
    std::filesystem::remove_all(Dir);
  }
  static TBench& Get() {
    // Built on the first call, which each benchmark makes ahead of its timed loop, so writing the
    // text file is not measured. The destructor runs at program exit.
    static TBench bench;
    return bench;
  }
  void Run(const String& ASQL) {
    IPtr<IQXPhysCommand> cmd;
    Conn->GetConnectionIntf()->CreateCommand(cmd);
    cmd->SetCommandText(ASQL);
    cmd->Execute(1, 0, true);
  }
  // An empty table, the same before every import.
  void Reset() {
    Run(u"DROP TABLE IF EXISTS T");
    Run(u"CREATE TABLE T (ID INTEGER, F FLOAT, S VARCHAR(20), D DATE)");
  }
  void WriteText() {
    std::ofstream out(Text, std::ios::binary);
    char line[128];
    for (int i = 0; i < Rows(); ++i) {
      // Record 13 becomes 13;13.25;"text value 000000013";2024-02-14. The text is 11 characters
      // plus 9 digits, which fills the 20 of column S, and the day stays within 1 to 28, so it is
      // valid in every month.
      const int n = std::snprintf(line, sizeof line, "%d;%d.25;\"text value %09d\";2024-%02d-%02d\r\n", i, i % 100000,
                                  i, 1 + i % 12, 1 + i % 28);
      out.write(line, n);
    }
  }
  // Reset runs on the component's connection and the rows come in through a second handle, which
  // is closed before the caller reads them back.
  void FillTable() {
    Reset();
    sqlite3* db = nullptr;
    Check(sqlite3_open(Db.c_str(), &db), db);
    RawImport(db);
    sqlite3_close(db);
  }

  // The layout of the text file, set on a mover.
  static void Layout(TQXDataMove& AMove) {
    TQXTextDataDef* def = AMove.GetTextDataDef();
    def->GetFormatSettings()->SetDecimalSeparator(u'.');
    def->GetFormatSettings()->SetDateSeparator(u'-');
    def->GetFormatSettings()->SetShortDateFormat(u"yyyy/mm/dd");
    TQXTextFields* fields = def->GetFields();
    const struct {
      const char16_t* Name;
      TQXTextDataType Type;
      int Size;
    } specs[] = {{u"ID", TQXTextDataType::atLongInt, 0},
                 {u"F", TQXTextDataType::atFloat, 0},
                 {u"S", TQXTextDataType::atString, 20},
                 {u"D", TQXTextDataType::atDate, 0}};
    for (const auto& s : specs) {
      TQXTextField* f = fields->Add();
      f->SetFieldName(s.Name);
      f->SetDataType(s.Type);
      f->SetFieldSize(s.Size);
    }
  }

  // The hand-written import: one prepared INSERT, a transaction per 1000 rows.
  void RawImport(sqlite3* ADB) {
    sqlite3_stmt* ins = nullptr;
    Check(sqlite3_prepare_v2(ADB, "INSERT INTO T VALUES (?, ?, ?, ?)", -1, &ins, nullptr), ADB);
    std::ifstream in(Text, std::ios::binary);
    std::string line;
    int n = 0;
    Exec(ADB, "BEGIN");
    while (std::getline(in, line)) {
      // getline removes only the line feed. The date runs to the end of the line, so a carriage
      // return left there would be stored as part of it.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const char* p = line.data();
      const char* end = p + line.size();
      int64_t id = 0;
      double f = 0;
      // from_chars stops at the semicolon and the added 1 steps over it. After the second number p
      // stands on the opening quote, so the text starts at p + 1; se is the closing quote, and se
      // + 2 skips it and the next semicolon. This relies on a text without quotes inside.
      p = std::from_chars(p, end, id).ptr + 1;
      p = std::from_chars(p, end, f).ptr + 1;
      const char* s = p + 1;
      const char* se = static_cast<const char*>(std::memchr(s, '"', static_cast<size_t>(end - s)));
      const char* d = se + 2;
      sqlite3_bind_int64(ins, 1, id);
      sqlite3_bind_double(ins, 2, f);
      // SQLITE_STATIC makes SQLite use the bytes in line without a copy. They stay valid because
      // line is not read into again until the step below has run.
      sqlite3_bind_text(ins, 3, s, static_cast<int>(se - s), SQLITE_STATIC);
      sqlite3_bind_text(ins, 4, d, static_cast<int>(end - d), SQLITE_STATIC);
      Check(sqlite3_step(ins), ADB);
      // A statement that has been stepped must be reset before new values can be bound to it.
      sqlite3_reset(ins);
      if (++n % 1000 == 0) {
        Exec(ADB, "COMMIT");
        Exec(ADB, "BEGIN");
      }
    }
    // Commits the rows after the last full thousand. With 2500 rows the loop commits twice and
    // this takes the other 500; with an exact multiple it closes an empty transaction.
    Exec(ADB, "COMMIT");
    sqlite3_finalize(ins);
  }
};

void BM_MoverImport(benchmark::State& AState) {
  TBench& b = TBench::Get();
  int written = 0;
  for (auto _ : AState) {
    AState.PauseTiming();
    b.Reset();
    // Declared so that each object is destroyed before the one it points to: the mover, the
    // dataset, the adapter, then the command. That teardown falls at the end of the pass, with the
    // timer running.
    TQXCommand select;
    select.SetConnection(b.Conn.get());
    select.SetCommandText(u"SELECT * FROM T", false);
    TQXTableAdapter adapter;
    adapter.SetSelectCommand(&select);
    TQXAdaptedDataSet dest;
    dest.SetAdapter(&adapter);
    TQXDataMove dm;
    dm.SetTextFileName(Utf8ToString(b.Text));
    dm.SetDestination(&dest);
    TBench::Layout(dm);
    dm.SetCommitCount(1000);
    dm.SetStatisticsInterval(0);
    AState.ResumeTiming();
    written = dm.Execute();
  }
  if (written != Rows()) AState.SkipWithError("rows missing");
  // The counter is multiplied by the iterations and divided by the time: 1,000,000 rows in 2
  // passes taking 4 seconds in total give 500,000 rows/s.
  AState.counters["rows/s"] = benchmark::Counter(Rows(), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_MoverImport)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_RawImport(benchmark::State& AState) {
  TBench& b = TBench::Get();
  for (auto _ : AState) {
    AState.PauseTiming();
    b.Reset();
    sqlite3* db = nullptr;
    Check(sqlite3_open(b.Db.c_str(), &db), db);
    AState.ResumeTiming();
    b.RawImport(db);
    AState.PauseTiming();
    sqlite3_close(db);
    AState.ResumeTiming();
  }
  AState.counters["rows/s"] = benchmark::Counter(Rows(), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_RawImport)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_MoverExport(benchmark::State& AState) {
  TBench& b = TBench::Get();
  // Filled once ahead of the loop, as the passes only read the table. Unlike the import, the
  // set-up of the components inside the loop is timed.
  b.FillTable();
  int written = 0;
  for (auto _ : AState) {
    TQXCommand select;
    select.SetConnection(b.Conn.get());
    select.SetCommandText(u"SELECT * FROM T", false);
    TQXTableAdapter adapter;
    adapter.SetSelectCommand(&select);
    TQXAdaptedDataSet src;
    src.SetAdapter(&adapter);
    TQXDataMove dm;
    dm.SetSource(&src);
    dm.SetTextFileName(Utf8ToString(b.Out));
    // Added to the options already set, so the others keep their state.
    dm.SetOptions(dm.GetOptions() + TQXDataMoveOptions{TQXDataMoveOption::poClearDest});
    TBench::Layout(dm);
    dm.SetCommitCount(1000);
    dm.SetStatisticsInterval(0);
    written = dm.Execute();
  }
  if (written != Rows()) AState.SkipWithError("rows missing");
  AState.counters["rows/s"] = benchmark::Counter(Rows(), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_MoverExport)->Unit(benchmark::kMillisecond)->Iterations(2);

// Does not fill T itself: it reads the rows left by BM_MoverExport, which is registered just
// before it, so the order of registration matters.
void BM_RawExport(benchmark::State& AState) {
  TBench& b = TBench::Get();
  sqlite3* db = nullptr;
  Check(sqlite3_open(b.Db.c_str(), &db), db);
  for (auto _ : AState) {
    sqlite3_stmt* sel = nullptr;
    Check(sqlite3_prepare_v2(db, "SELECT ID, F, S, D FROM T", -1, &sel, nullptr), db);
    std::ofstream out(b.Out, std::ios::binary | std::ios::trunc);
    std::string line;
    char num[32];
    while (sqlite3_step(sel) == SQLITE_ROW) {
      line.clear();
      // to_chars writes no terminating zero, so the end pointer it returns marks the length to
      // append. For a double it gives the shortest text that reads back to the same value, here
      // 13.25 again.
      line.append(num, std::to_chars(num, num + sizeof num, sqlite3_column_int64(sel, 0)).ptr);
      line += ';';
      line.append(num, std::to_chars(num, num + sizeof num, sqlite3_column_double(sel, 1)).ptr);
      line += ";\"";
      line.append(reinterpret_cast<const char*>(sqlite3_column_text(sel, 2)), static_cast<size_t>(sqlite3_column_bytes(sel, 2)));
      line += "\";";
      line.append(reinterpret_cast<const char*>(sqlite3_column_text(sel, 3)), static_cast<size_t>(sqlite3_column_bytes(sel, 3)));
      line += "\r\n";
      out.write(line.data(), static_cast<std::streamsize>(line.size()));
    }
    sqlite3_finalize(sel);
  }
  sqlite3_close(db);
  AState.counters["rows/s"] = benchmark::Counter(Rows(), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_RawExport)->Unit(benchmark::kMillisecond)->Iterations(2);

// The record reader over the file into the mappings of a memory table's layout.
void BM_Reader(benchmark::State& AState) {
  TBench& b = TBench::Get();
  TQXDataMove dm;
  TBench::Layout(dm);
  TQXMemTable mem;
  dm.SetTextFileName(Utf8ToString(b.Text));
  dm.SetDestination(&mem);
  dm.CreateDestinationDataSet();
  // Creating the destination's layout and preparing the mappings stay outside the timing;
  // dm.Execute is not called, so the loop measures reading records alone.
  dm.GetMappings()->Prepare();
  int records = 0;
  for (auto _ : AState) {
    // A pass reads the file to its end, so the next one opens it again. The reader is built on
    // file and is therefore declared after it.
    TQXTextFile file(Utf8ToString(b.Text), true, false, TQXEncoding::ecANSI, TQXTextEndOfLine::elDefault);
    TQXTextRecordReader reader(*dm.GetTextDataDef(), file);
    records = 0;
    while (!reader.Eof()) {
      reader.ReadRecord(*dm.GetMappings());
      ++records;
    }
  }
  dm.GetMappings()->Unprepare();
  if (records != Rows()) AState.SkipWithError("records missing");
  AState.counters["rows/s"] = benchmark::Counter(Rows(), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Reader)->Unit(benchmark::kMillisecond)->Iterations(2);

// The same split and conversions by hand: a line, its four values, the numbers by from_chars.
void BM_HandSplitter(benchmark::State& AState) {
  TBench& b = TBench::Get();
  int records = 0;
  for (auto _ : AState) {
    std::ifstream in(b.Text, std::ios::binary);
    std::string line;
    records = 0;
    int64_t sum = 0;
    while (std::getline(in, line)) {
      const char* p = line.data();
      const char* end = p + line.size();
      int64_t id = 0;
      double f = 0;
      p = std::from_chars(p, end, id).ptr + 1;
      p = std::from_chars(p, end, f).ptr + 1;
      const char* se = static_cast<const char*>(std::memchr(p + 1, '"', static_cast<size_t>(end - p - 1)));
      std::string s(p + 1, se);
      int y = 0, m = 0, d = 0;
      // The dashes have to be stepped over, since from_chars would take "-02" as minus 2. The line
      // still ends in a carriage return, at which the day's conversion stops.
      const char* q = std::from_chars(se + 2, end, y).ptr + 1;
      q = std::from_chars(q, end, m).ptr + 1;
      std::from_chars(q, end, d);
      // Uses every parsed value so that the compiler cannot drop the conversions. Record 13 adds
      // 13 + 13 + 20 + 2024 + 2 + 14 = 2086.
      sum += id + static_cast<int64_t>(f) + static_cast<int64_t>(s.size()) + y + m + d;
      ++records;
    }
    benchmark::DoNotOptimize(sum);
  }
  if (records != Rows()) AState.SkipWithError("records missing");
  AState.counters["rows/s"] = benchmark::Counter(Rows(), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_HandSplitter)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
