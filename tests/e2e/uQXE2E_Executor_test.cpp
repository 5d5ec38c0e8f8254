// The console executor as a user meets it, over SQLite files: the example script (its tables, the
// array insert, COPY from a text file and the spooled join), a table copied out to a text file and
// back, failing scripts, a missing definition, a wrong password, and runs killed part way. Results are read with the
// sqlite3 command line on the same file, past the library.
#include <signal.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

#include "QXExecutor_fixture.h"

using namespace QuonixTest;

namespace {

std::string ShellQuoted(const std::string& AText) {
  std::string r = "'";
  for (char c : AText) r += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return r + "'";
}

// What the sqlite3 command line prints for the SQL on the file: one line per row, cells by "|".
std::string Sqlite3(const std::string& AFile, const std::string& ASQL) {
  const std::string cmd = "sqlite3 -batch -bail " + ShellQuoted(AFile) + " " + ShellQuoted(ASQL) + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return "popen failed";
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

std::vector<std::string> Split(const std::string& AText, char ASep) {
  std::vector<std::string> r;
  std::string cell;
  std::istringstream in(AText);
  while (std::getline(in, cell, ASep)) r.push_back(cell);
  return r;
}

std::vector<std::vector<std::string>> Sqlite3Rows(const std::string& AOutput) {
  std::vector<std::vector<std::string>> rows;
  for (const std::string& line : Split(AOutput, '\n')) rows.push_back(Split(line, '|'));
  return rows;
}

// The example's folder: its definitions file names the database by QX_EXAMPLE_DIR.
const std::string C_Example = QX_EXECUTOR_EXAMPLE;

class E2EExecutor : public ExecutorTest {
 protected:
  // The example's script run in the test's folder (its spool file lands there, its database too).
  int RunExample(std::string& AOut) {
    return Run({"-n", C_Example + "/connections.ini", "-d", "Orders", "-p", C_Example, "-t", C_Example, "orders.sql",
                "-a", C_City},
               AOut, "", {{"QX_EXAMPLE_DIR", FDir}}, FDir);
  }
  // Another script over the example's definition, run like the example.
  int RunOnExample(const std::string& AScript, std::string& AOut) {
    return Run({"-n", C_Example + "/connections.ini", "-d", "Orders", WriteFile("more.sql", AScript)}, AOut, "",
               {{"QX_EXAMPLE_DIR", FDir}}, FDir);
  }
  std::string Orders() const { return FDir + "/orders.sqlite"; }
  // The files in the test's folder, by name.
  std::vector<std::string> Files() const {
    std::vector<std::string> r;
    for (const auto& e : std::filesystem::directory_iterator(FDir)) r.push_back(e.path().filename().string());
    std::sort(r.begin(), r.end());
    return r;
  }

  static constexpr char C_City[] = "Shelbyville";
};

TEST_F(E2EExecutor, TheExampleFillsBothTablesAndSpoolsWhatTheEngineAnswers) {
  std::string out;
  ASSERT_EQ(RunExample(out), 0) << out;
  // Each command's feedback in the script's order, then the end.
  size_t at = 0;
  for (const char* line : {"2 rows processed.", "2 rows processed.", "Rows written: ", "Ok.", "4 rows selected.",
                           "Script [orders.sql] finished without errors."}) {
    at = out.find(line, at);
    ASSERT_NE(at, std::string::npos) << line << "\n" << out;
  }
  EXPECT_TRUE(out.ends_with("\nDone.\n")) << out;
  EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;

  // The spooled join, cell by cell, against the same query on the engine's own command line.
  const std::string script = QXReadAll(C_Example + "/orders.sql");
  std::smatch define, query;
  ASSERT_TRUE(std::regex_search(script, define, std::regex(R"(DEFINE cutoff = (\S+))")));
  ASSERT_TRUE(std::regex_search(script, query, std::regex(R"(select c\.id[^;]*;)")));
  const std::string sql = std::regex_replace(query.str(), std::regex("&cutoff"), define[1].str());
  const auto expected = Sqlite3Rows(Sqlite3(Orders(), sql));
  const auto spooled = QXSpooledRows(QXReadAll(FDir + "/totals.txt"));
  ASSERT_EQ(spooled.size(), 4u) << QXReadAll(FDir + "/totals.txt");
  EXPECT_EQ(spooled, expected) << QXReadAll(FDir + "/totals.txt");

  // COPY's counts are the file's rows and the table's.
  std::smatch copied;
  ASSERT_TRUE(std::regex_search(out, copied, std::regex(R"(Rows read: (\d+)\. Rows written: (\d+) \(inserted: (\d+),)")));
  const auto dataLines = Split(QXReadAll(C_Example + "/orders.txt"), '\n').size() - 1;
  EXPECT_EQ(copied[1].str(), std::to_string(dataLines));
  EXPECT_EQ(copied[2].str() + "\n", Sqlite3(Orders(), "select count(*) from orders"));
  EXPECT_EQ(copied[3].str(), copied[2].str());
  // Every row of both array inserts, its key made by the engine and the script's argument in it.
  EXPECT_EQ(Sqlite3(Orders(), "select id, name, city, credit from customers order by id"),
            "1|Acme|Shelbyville|1500.5\n2|Acme|Shelbyville|1500.5\n3|Globex|Shelbyville|250.25\n"
            "4|Globex|Shelbyville|250.25\n");
  EXPECT_EQ(Sqlite3(Orders(), "select seq from sqlite_sequence where name = 'customers'"), "4\n");
  // The text file's values in their columns: the decimal, the day and a separator inside quotes.
  EXPECT_EQ(Sqlite3(Orders(), "select amount, ordered, note from orders where id = 103"), "250|2024-02-10|bulk; boxed\n");
  EXPECT_EQ(Sqlite3(Orders(), "pragma foreign_key_check"), "");
  EXPECT_EQ(Sqlite3(Orders(), "pragma integrity_check"), "ok\n");
}

TEST_F(E2EExecutor, ATableCopiedOutToTextAndBackLosesNothing) {
  std::string out;
  ASSERT_EQ(RunExample(out), 0) << out;
  const std::string text = FDir + "/orders_out";
  ASSERT_EQ(RunOnExample("create table orders_copy (\n"
                         "  id integer primary key,\n"
                         "  customer_id integer not null references customers (id),\n"
                         "  amount decimal(12, 2) not null,\n"
                         "  ordered date not null,\n"
                         "  note varchar(80)\n"
                         ");\n"
                         "COPY FROM SQL 'select * from orders' TO FILE '" + text + "'\n"
                         "COPY FROM FILE '" + text + "' TO TABLE 'orders_copy'\n",
                         out),
            0)
      << out;
  ASSERT_TRUE(std::filesystem::exists(text + ".txt")) << out;
  EXPECT_EQ(Sqlite3(Orders(), "select count(*) from orders_copy"), "6\n") << out;
  // The values and their storage classes both ways.
  const char* shape = "select id, quote(customer_id), quote(amount), quote(ordered), quote(note) from ";
  EXPECT_EQ(Sqlite3(Orders(), std::string(shape) + "orders except " + shape + "orders_copy"), "");
  EXPECT_EQ(Sqlite3(Orders(), std::string(shape) + "orders_copy except " + shape + "orders"), "");
}

// Values the engine stores beyond their declared types (a longer text, a 64-bit integer in an
// INTEGER) are selected and copied out and back whole under the default options.
TEST_F(E2EExecutor, ValuesBeyondTheirDeclaredTypesAreSelectedAndCopiedWhole) {
  std::string out;
  ASSERT_EQ(RunExample(out), 0) << out;
  const std::string text = FDir + "/wide_out";
  ASSERT_EQ(RunOnExample("create table wide (k integer, v varchar(5), n integer);\n"
                         "insert into wide values (1, 'eight ch', 10000000000);\n"
                         "create table wide_copy (k integer, v varchar(5), n integer);\n"
                         "spool '" + FDir + "/wide.txt'\n"
                         "select v, n from wide;\n"
                         "spool off\n"
                         "COPY FROM SQL 'select * from wide' TO FILE '" + text + "'\n"
                         "COPY FROM FILE '" + text + "' TO TABLE 'wide_copy'\n",
                         out),
            0)
      << out;
  EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
  const auto spooled = QXSpooledRows(QXReadAll(FDir + "/wide.txt"));
  ASSERT_EQ(spooled.size(), 1u) << QXReadAll(FDir + "/wide.txt");
  EXPECT_EQ(spooled[0], (std::vector<std::string>{"eight", "ch", "10000000000"})) << QXReadAll(FDir + "/wide.txt");
  EXPECT_EQ(Sqlite3(Orders(), "select k, quote(v), quote(n) from wide_copy"), "1|'eight ch'|10000000000\n") << out;
}

// A failing command is counted with the engine's own message and the run goes on; -i stops it
// there. Later commands of the same script tell which.
TEST_F(E2EExecutor, AFailingCommandIsCountedAndOnlyTheStopSwitchEndsTheRun) {
  struct Case {
    const char* Name;
    const char* Failing;
    const char* Message;
  };
  const Case cases[] = {
      {"a syntax error", "selec oops from;", "ERROR: near \"selec\": syntax error"},
      {"a missing nested script", "@nothere.sql", "ERROR: Cannot open file \"nothere.sql\""},
  };
  for (const Case& c : cases) {
    for (const bool stop : {false, true}) {
      SCOPED_TRACE(std::string(c.Name) + (stop ? " with -i" : ""));
      std::filesystem::remove(FDatabase);
      const std::string script =
          WriteFile("bad.sql", std::string("create table t (v varchar(10));\ninsert into t values ('before');\n") +
                                   c.Failing + "\ninsert into t values ('after');\n");
      std::vector<std::string> args;
      if (stop) args.push_back("-i");
      args.push_back(script);
      std::string out;
      EXPECT_EQ(Run(Connect(args), out), 1) << out;
      EXPECT_NE(out.find(c.Message), std::string::npos) << out;
      EXPECT_EQ(Sqlite3(FDatabase, "select v from t order by rowid"), stop ? "before\n" : "before\nafter\n");
      if (!stop) {
        EXPECT_NE(out.find("finished with [1] error"), std::string::npos) << out;
        EXPECT_TRUE(out.ends_with("\nDone.\n")) << out;
      }
    }
  }
}

TEST_F(E2EExecutor, AMissingDefinitionEndsTheRunBeforeAnyFileIsMade) {
  const std::string script = WriteFile("s.sql", "create table t (v varchar(10));\nSPOOL " + FDir + "/spool.txt\n");
  const std::vector<std::string> before = Files();
  const std::vector<std::vector<std::string>> cases = {
      {"-n", FDir + "/none.ini", "-d", "Demo", script},
      {"-n", FDefs, "-d", "Nowhere", script},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args[1] + " " + args[3]);
    std::string out;
    EXPECT_EQ(Run(args, out), 1) << out;
    EXPECT_TRUE(out.starts_with("ERROR: ")) << out;
    EXPECT_EQ(out.find("Done."), std::string::npos) << out;
    EXPECT_EQ(Files(), before);
  }
}

// The wrong password, by the switch or the environment: the driver's coded error, the password in
// no output or spool, the file's bytes as they were.
TEST_F(E2EExecutor, AWrongPasswordLeavesTheSealedFileAsItWas) {
  constexpr char secret[] = "R1ght-Pass-E2E", wrong[] = "Wr0ng-Pass-E2E";
  WriteDefinitions("Encrypt=aes-256\n");
  std::string out;
  ASSERT_EQ(Run(Connect({"-w", secret, WriteFile("make.sql", "create table t (v varchar(10));\n"
                                                             "insert into t values ('sealed');\n")}),
                out),
            0)
      << out;
  const std::string sealed = QXReadAll(FDatabase);
  ASSERT_FALSE(sealed.empty());
  const std::string spool = FDir + "/spool.txt";
  const std::string script = WriteFile("w.sql", "SPOOL " + spool + "\nselect v from t;\ninsert into t values ('x');\n");
  const std::vector<std::pair<std::vector<std::string>, std::map<std::string, std::string>>> cases = {
      {{"-w", wrong, script}, {}},
      {{script}, {{"QX_EXECUTOR_PASSWORD", wrong}}},
  };
  for (const auto& [args, env] : cases) {
    SCOPED_TRACE(env.empty() ? "-w" : "environment");
    EXPECT_EQ(Run(Connect(args), out, "", env), 1) << out;
    EXPECT_TRUE(out.starts_with("ERROR: [Quonix][Phys][SQLite]")) << out;
    EXPECT_NE(out.find("Invalid password"), std::string::npos) << out;
    EXPECT_EQ(out.find(wrong), std::string::npos) << out;
    EXPECT_EQ(out.find(secret), std::string::npos) << out;
    EXPECT_EQ(out.find("sealed"), std::string::npos) << out;
    EXPECT_EQ(QXReadAll(spool).find(wrong), std::string::npos);
    EXPECT_EQ(QXReadAll(FDatabase), sealed);
  }
}

}  // namespace

namespace {

// A run killed part way: the engine's journal brings the file back to its last commit, so the
// file is sound and holds only whole batches of the commit interval.
class E2EExecutorKilled : public ExecutorTest {
 protected:
  static constexpr int C_Interval = 50;

  // Inserts one by one, a mark after every 500 (a multiple of the interval).
  std::string InsertScript() {
    std::string s = "create table k (id integer primary key, v varchar(20));\nSET AUTOCOMMIT " +
                    std::to_string(C_Interval) + "\n";
    for (int i = 1; i <= 3000; ++i) {
      s += "insert into k (v) values ('row " + std::to_string(i) + "');\n";
      if (i % 500 == 0) s += "PROMPT mark" + std::to_string(i / 500) + "\n";
    }
    return WriteFile("insert.sql", s);
  }
  // One COPY of a long text file, committing every interval's rows.
  std::string CopyScript() {
    std::string text = "\"id\";\"v\"\r\n";
    for (int i = 1; i <= 50000; ++i) text += std::to_string(i) + ";\"row " + std::to_string(i) + "\"\r\n";
    const std::string file = WriteFile("big.txt", text);
    return WriteFile("copy.sql", "create table k (id integer primary key, v varchar(20));\nSET AUTOCOMMIT " +
                                     std::to_string(C_Interval) + "\nPROMPT copying\nCOPY FROM FILE '" + file +
                                     "' TO TABLE 'k' APPEND\n");
  }
  // Waits until the database file has grown past the size (the engine writes it at commits), or
  // the run has ended; bounded generously.
  bool WaitForSize(TExecutorProcess& AProcess, std::uintmax_t ABytes) {
    for (int i = 0; i < 60000; ++i) {
      std::error_code ec;
      if (std::filesystem::file_size(FDatabase, ec) >= ABytes && !ec) return true;
      siginfo_t info{};
      if (waitid(P_PID, static_cast<id_t>(AProcess.Pid()), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
          info.si_pid != 0)
        return false;
      usleep(1000);
    }
    return false;
  }
  void ExpectWholeBatches(long AAtLeast) {
    SCOPED_TRACE("after the kill");
    EXPECT_EQ(Sqlite3(FDatabase, "pragma integrity_check"), "ok\n");
    const std::string count = Sqlite3(FDatabase, "select count(*) from k");
    const long n = std::atol(count.c_str());
    EXPECT_EQ(n % C_Interval, 0) << count;
    EXPECT_GE(n, AAtLeast) << count;
    // The committed rows are the first ones, with no gap.
    EXPECT_EQ(Sqlite3(FDatabase, "select count(*) from k where id > " + std::to_string(n)), "0\n");
  }
};

TEST_F(E2EExecutorKilled, SigkillDuringInsertsLeavesWholeCommittedBatches) {
  const std::string script = InsertScript();
  for (const int mark : {1, 3, 5}) {
    SCOPED_TRACE("mark" + std::to_string(mark));
    std::filesystem::remove(FDatabase);
    TExecutorProcess p(Connect({script}));
    ASSERT_TRUE(p.WaitFor("mark" + std::to_string(mark) + "\n")) << p.Output().substr(0, 2000);
    ASSERT_EQ(kill(p.Pid(), SIGKILL), 0);
    EXPECT_EQ(p.Finish(), -1);
    ExpectWholeBatches(500L * mark);
  }
}

TEST_F(E2EExecutorKilled, SigkillDuringCopyLeavesWholeCommittedBatches) {
  const std::string script = CopyScript();
  for (const std::uintmax_t size : {std::uintmax_t{64} << 10, std::uintmax_t{512} << 10}) {
    SCOPED_TRACE("killed past " + std::to_string(size) + " bytes");
    std::filesystem::remove(FDatabase);
    TExecutorProcess p(Connect({script}));
    ASSERT_TRUE(p.WaitFor("copying\n")) << p.Output();
    const bool during = WaitForSize(p, size);
    kill(p.Pid(), SIGKILL);
    p.Finish();
    // The file grows at commits only (the engine's page cache holds the rest): past the size,
    // some batches are in.
    ExpectWholeBatches(during ? C_Interval : 0);
  }
}

// SIGTERM stops the run with exit 1; what was not committed goes.
TEST_F(E2EExecutorKilled, SigtermLeavesWholeCommittedBatchesAndExitsWithOne) {
  {
    SCOPED_TRACE("inserts");
    TExecutorProcess p(Connect({InsertScript()}));
    ASSERT_TRUE(p.WaitFor("mark2\n")) << p.Output().substr(0, 2000);
    ASSERT_EQ(kill(p.Pid(), SIGTERM), 0);
    EXPECT_EQ(p.Finish(), 1);
    EXPECT_NE(p.Output().find("ERROR: Stopped by a signal"), std::string::npos);
    ExpectWholeBatches(1000);
  }
  {
    SCOPED_TRACE("copy");
    std::filesystem::remove(FDatabase);
    TExecutorProcess p(Connect({CopyScript()}));
    ASSERT_TRUE(p.WaitFor("copying\n")) << p.Output();
    const bool during = WaitForSize(p, std::uintmax_t{256} << 10);
    kill(p.Pid(), SIGTERM);
    const int code = p.Finish();
    if (during) {
      EXPECT_EQ(code, 1) << p.Output();
    }
    ExpectWholeBatches(during ? C_Interval : 0);
  }
}

}  // namespace
