// The console executor as a user runs it, beside the sqlite3 command line on the same SQL: a script
// of 100,000 INSERTs in one transaction, a COPY load of a 1,000,000-row text file with the default
// options (the command line's .import of the same file), and a query of all rows spooled to a file
// (.output). Both programs run as processes with feedback and echo off, on a fresh database file
// each iteration; the times are wall-clock times of the whole process, and after each run the
// table's row count and sums are checked (outside the timer). The INSERT script also runs piped
// into standard input; the counter max_rss_kb is the process's peak resident memory.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int CRows = 100000;
constexpr int CCopyRows = 1000000;
const char* const CTable =
    "create table t (id integer primary key, i integer, d real, s text, v varchar(20), dt varchar(19));\n";

// A folder of the bench's own with the connection definition, the scripts and the text file.
struct TExecutorBench {
  fs::path Dir;
  // The text file COPY loads, and its first CRows rows (what the spool phases start from).
  std::string Db, Definitions, Text, Fill;

  TExecutorBench() {
    Dir = fs::temp_directory_path() / ("qx_executor_bench_" + std::to_string(getpid()));
    fs::create_directories(Dir);
    Db = (Dir / "bench.sqlite").string();
    Definitions = Write("connections.ini", "[Bench]\nDriverID=SQLite\nDatabase=" + Db + "\n");
    std::string text = "\"id\";\"i\";\"d\";\"s\";\"v\";\"dt\"\n";
    for (int n = 1; n <= CCopyRows; ++n) {
      text += Row(n, ";", "\"") + "\n";
      if (n == CRows) Fill = Write("fill.txt", text);
    }
    Text = Write("rows.txt", text);
  }
  ~TExecutorBench() { fs::remove_all(Dir); }

  static TExecutorBench& Get() {
    static TExecutorBench bench;
    return bench;
  }

  // Row n's values, texts quoted with AQuote.
  static std::string Row(int AN, const char* ASep, const char* AQuote) {
    const std::string n = std::to_string(AN);
    char dt[20];
    std::snprintf(dt, sizeof dt, "2024-%02d-%02d %02d:%02d:%02d", AN % 12 + 1, AN % 28 + 1, AN % 24, AN % 60,
                  (AN * 7) % 60);
    const std::string q = AQuote;
    return n + ASep + std::to_string(AN * 3) + ASep + n + ".5" + ASep + q + "text of row " + n + q + ASep + q + "v" +
           n + q + ASep + q + dt + q;
  }

  std::string Write(const std::string& AName, const std::string& AText) const {
    const std::string path = (Dir / AName).string();
    std::ofstream(path, std::ios::binary) << AText;
    return path;
  }

  // The 100,000 INSERTs of one transaction (the table is made before the timer).
  static std::string Inserts() {
    std::string sql = "begin;\n";
    for (int n = 1; n <= CRows; ++n) sql += "insert into t values (" + Row(n, ", ", "'") + ");\n";
    sql += "commit;\n";
    return sql;
  }

  // A fresh database file holding the table, filled with the rows when AFilled.
  void FreshDatabase(bool AFilled) const {
    fs::remove(Db);
    std::string sql = CTable;
    if (AFilled)
      sql += ".mode csv\n.separator ;\n.import --skip 1 " + Fill + " t\n";
    Sqlite3(Write("fresh.sql", sql));
  }

  // Runs AArgs with standard input from AInput (or none) and the output to AOutput (or dropped);
  // aborts on failure.
  static void Spawn(const std::vector<std::string>& AArgs, const std::string& AInput,
                    const std::string& AOutput = "/dev/null") {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, AInput.empty() ? "/dev/null" : AInput.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, AOutput.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv;
    for (const std::string& a : AArgs) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    int status = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0 || waitpid(pid, &status, 0) != pid ||
        !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "bench: %s failed (status %d)\n", argv[0], status);
      std::abort();
    }
    posix_spawn_file_actions_destroy(&actions);
  }
  void Sqlite3(const std::string& AScript) const { Spawn({"sqlite3", "-bail", Db}, AScript); }
  // The peak memory comes from /usr/bin/time, whose child is the program alone: a child spawned
  // from this process would count this process's pages too.
  long Executor(const std::string& AScript) const {
    return Measured({QX_EXECUTOR, "-n", Definitions, "-d", "Bench", AScript}, "");
  }
  long Measured(std::vector<std::string> AArgs, const std::string& AInput) const {
    const std::string out = (Dir / "rss.out").string();
    AArgs.insert(AArgs.begin(), {"/usr/bin/time", "-f", "%M", "-o", out});
    Spawn(AArgs, AInput);
    std::ifstream in(out);
    long kb = 0;
    in >> kb;
    return kb;
  }
  // The script on standard input, as "cat script | QXExecutor" gives it (a regular file would be
  // read like a named one; the pipe is what streams).
  long ExecutorPiped(const std::string& AScript) const {
    const std::string fifo = (Dir / "input.fifo").string();
    fs::remove(fifo);
    if (mkfifo(fifo.c_str(), 0600) != 0) std::abort();
    const pid_t writer = fork();
    if (writer == 0) {
      const int out = open(fifo.c_str(), O_WRONLY);
      const int in = open(AScript.c_str(), O_RDONLY);
      char buf[65536];
      for (ssize_t n; (n = read(in, buf, sizeof buf)) > 0;)
        if (write(out, buf, static_cast<size_t>(n)) != n) _exit(1);
      _exit(0);
    }
    const long rss = Measured({QX_EXECUTOR, "-n", Definitions, "-d", "Bench"}, fifo);
    waitpid(writer, nullptr, 0);
    return rss;
  }
  // The table's row count and sums, as the command line reads them; aborts when they are not
  // those of rows 1 .. ARows.
  void Check(int ARows) const {
    const std::string out = (Dir / "check.out").string();
    Spawn({"sqlite3", "-bail", Db, "select count(*), sum(id), sum(i), sum(length(s)) from t"}, "", out);
    std::ifstream in(out);
    std::string got;
    std::getline(in, got);
    long long lengths = 0;
    for (int n = 1; n <= ARows; ++n) lengths += 12 + std::to_string(n).size();
    const long long r = ARows;
    const std::string expected = std::to_string(r) + "|" + std::to_string(r * (r + 1) / 2) + "|" +
                                 std::to_string(3 * r * (r + 1) / 2) + "|" + std::to_string(lengths);
    if (got != expected) {
      std::fprintf(stderr, "bench: the table holds %s, not %s\n", got.c_str(), expected.c_str());
      std::abort();
    }
  }
};

const std::string CQuiet = "SET FEEDBACK OFF\nSET ECHO OFF\n";

// Runs one phase's script AScript through ARun, each time on a fresh database file holding the
// table (and the rows when AFilled), then checks the table holds rows 1 .. ARows.
template <class TRun>
void Phase(benchmark::State& AState, bool AFilled, const std::string& AScript, TRun ARun, int ARows = CRows) {
  TExecutorBench& b = TExecutorBench::Get();
  long rss = 0;
  for (auto _ : AState) {
    AState.PauseTiming();
    b.FreshDatabase(AFilled);
    fs::remove(b.Dir / "spool.txt");
    AState.ResumeTiming();
    if constexpr (std::is_same_v<decltype(ARun(b, AScript)), long>)
      rss = std::max(rss, ARun(b, AScript));
    else
      ARun(b, AScript);
    AState.PauseTiming();
    b.Check(ARows);
    AState.ResumeTiming();
  }
  AState.SetItemsProcessed(AState.iterations() * ARows);
  if (rss > 0) AState.counters["max_rss_kb"] = static_cast<double>(rss);
}

void BM_ExecutorInserts(benchmark::State& AState) {
  TExecutorBench& b = TExecutorBench::Get();
  const std::string script = b.Write("inserts.sql", CQuiet + TExecutorBench::Inserts() + "EXIT\n");
  Phase(AState, false, script, [](TExecutorBench& B, const std::string& S) { return B.Executor(S); });
}
void BM_ExecutorInsertsPiped(benchmark::State& AState) {
  TExecutorBench& b = TExecutorBench::Get();
  const std::string script = b.Write("inserts.sql", CQuiet + TExecutorBench::Inserts() + "EXIT\n");
  Phase(AState, false, script, [](TExecutorBench& B, const std::string& S) { return B.ExecutorPiped(S); });
}
void BM_Sqlite3Inserts(benchmark::State& AState) {
  TExecutorBench& b = TExecutorBench::Get();
  const std::string script = b.Write("inserts_cli.sql", TExecutorBench::Inserts());
  Phase(AState, false, script, [](TExecutorBench& B, const std::string& S) { B.Sqlite3(S); });
}

void BM_ExecutorCopy(benchmark::State& AState) {
  TExecutorBench& b = TExecutorBench::Get();
  const std::string script = b.Write(
      "copy.sql", CQuiet + "COPY FROM FILE '" + b.Text + "' TO TABLE 't'\nEXIT\n");
  Phase(AState, false, script, [](TExecutorBench& B, const std::string& S) { return B.Executor(S); }, CCopyRows);
}
void BM_Sqlite3Import(benchmark::State& AState) {
  TExecutorBench& b = TExecutorBench::Get();
  const std::string script = b.Write(
      "copy_cli.sql", ".mode csv\n.separator ;\n.import --skip 1 " + b.Text + " t\n");
  Phase(AState, false, script, [](TExecutorBench& B, const std::string& S) { B.Sqlite3(S); }, CCopyRows);
}

void BM_ExecutorSpool(benchmark::State& AState) {
  TExecutorBench& b = TExecutorBench::Get();
  const std::string spool = (b.Dir / "spool.txt").string();
  const std::string script =
      b.Write("spool.sql", CQuiet + "SPOOL " + spool + "\nselect * from t;\nSPOOL OFF\nEXIT\n");
  Phase(AState, true, script, [](TExecutorBench& B, const std::string& S) { B.Executor(S); });
}
void BM_Sqlite3Output(benchmark::State& AState) {
  TExecutorBench& b = TExecutorBench::Get();
  const std::string spool = (b.Dir / "spool.txt").string();
  const std::string script = b.Write("spool_cli.sql", ".output " + spool + "\nselect * from t;\n.output stdout\n");
  Phase(AState, true, script, [](TExecutorBench& B, const std::string& S) { B.Sqlite3(S); });
}

}  // namespace

BENCHMARK(BM_ExecutorInserts)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ExecutorInsertsPiped)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Sqlite3Inserts)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ExecutorCopy)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Sqlite3Import)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ExecutorSpool)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Sqlite3Output)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);
