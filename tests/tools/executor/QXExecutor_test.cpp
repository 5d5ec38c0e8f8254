// The executor as a user runs it: the command line and its usage text, scripts from files and
// standard input over a SQLite definition, the exit codes, the password's routes and where it
// must not show, and a run stopped by SIGTERM.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "QXExecutor_fixture.h"
#include "RtlString.h"
#include "RtlVersion.h"

using namespace QuonixTest;

namespace {

std::string Utf8(const char16_t* AText) { return Quonix::Utf8Encode(Quonix::String(AText)); }

std::string ExpectedUsage() {
  std::string version = std::to_string(QX_VERSION_MAJOR) + "." + std::to_string(QX_VERSION_MINOR) + "." +
                        std::to_string(QX_VERSION_RELEASE) + " (Build " + std::to_string(QX_VERSION_BUILD) + ")";
  if (QX_VERSION_BETA) version += " Beta";
  return Utf8(QX_VERSION_DESCRIPTION) + " v " + version + "\n" + Utf8(QX_VERSION_COPYRIGHT) + " (" +
         Utf8(QX_VERSION_COMMENTS) + ")\n" +
         "\n"
         "Use: QXExecutor [-d <name>] [-n <file name>] [-u <user>] [-w <pwd>] [-l] [-e]\n"
         "             [-i] [-s] [-p <path>] [-t <path>] [{<scripts>}] [-a {<arguments>}]\n"
         "\n"
         "-d        - connection definition name\n"
         "-n        - connection definitions file name\n"
         "-u        - user name\n"
         "-w        - password\n"
         "-l        - login prompt\n"
         "-p        - path to SQL script files\n"
         "-t        - path to data files\n"
         "-e        - stop script execution only after a \"drop non-existing object\" error\n"
         "-i        - stop script execution after first error\n"
         "-s        - do not show messages during SQL script execution (silent)\n"
         "-a        - a list of script arguments\n"
         "-? or -h  - show help\n"
         "\n"
         "Notes:\n"
         "1. If scripts are not specified, then QXExecutor will read standard input.\n"
         "\n"
         "Examples:\n"
         "1. QXExecutor -d Oracle_Demo -i -p x:\\MyScripts s1.sql s2.sql\n"
         "Executes the s1.sql and s2.sql scripts from directory x:\\MyScripts, using\n"
         "the Oracle_Demo connection definition, does not stop on errors.\n"
         "2. echo drop table mytab | QXExecutor -d MySQL_Demo\n"
         "Executes the command captured from standard input\n";
}

constexpr char C_Secret[] = "Ex3cut0r-Secret-91";

}  // namespace

TEST_F(ExecutorTest, UsageComesForNoArgumentHelpAndAnUnknownSwitchWithNothingReadAfterIt) {
  const std::string script = WriteFile("make.sql", "create table t (v varchar(10));\n");
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"-?"},
      {"-h"},
      {"-H"},
      {"-x"},
      {"-dd", "Demo"},
      {"-x", "-n", FDefs, "-d", "Demo", script},
      {"-n", FDefs, "-d", "Demo", script, "-q"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args.empty() ? "(none)" : args[0] + " ...");
    std::string out;
    EXPECT_EQ(Run(args, out), 1);
    EXPECT_EQ(out, ExpectedUsage());
    EXPECT_FALSE(std::filesystem::exists(FDatabase));
  }
}

TEST_F(ExecutorTest, NamedScriptsRunInOrderThenDone) {
  const std::string a = WriteFile("a.sql", "create table t (v varchar(10));\ninsert into t values ('a');\n");
  const std::string b = WriteFile("b.sql", "insert into t values ('b');\n");
  std::string out;
  ASSERT_EQ(Run(Connect({a, b}), out), 0) << out;
  const size_t runA = out.find("Running script [" + a), endA = out.find("Script [" + a + "] finished");
  const size_t runB = out.find("Running script [" + b), endB = out.find("Script [" + b + "] finished");
  ASSERT_NE(runA, std::string::npos) << out;
  ASSERT_NE(endB, std::string::npos) << out;
  EXPECT_LT(runA, endA);
  EXPECT_LT(endA, runB);
  EXPECT_LT(runB, endB);
  EXPECT_TRUE(out.ends_with("\nDone.\n")) << out;
  EXPECT_EQ(Query("select v from t order by rowid"), "a,b");
}

TEST_F(ExecutorTest, SwitchesDecideWhatAFailureStopsAndCounts) {
  struct Case {
    const char* Name;
    std::vector<std::string> Switches;
    const char* Failing;
    int ExitCode;
    const char* Rows;
  };
  const Case cases[] = {
      {"a failing command", {}, "insert into nothere values (1);", 1, "before,after"},
      {"-i stops at it", {"-i"}, "insert into nothere values (1);", 1, "before"},
      {"a missing table's drop", {}, "drop table nothere;", 0, "before,after"},
      {"-e counts that drop", {"-e"}, "drop table nothere;", 1, "before,after"},
      {"-e with -i stops at it", {"-e", "-i"}, "drop table nothere;", 1, "before"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::filesystem::remove(FDatabase);
    const std::string script = WriteFile("s.sql", std::string("create table t (v varchar(10));\n"
                                                              "insert into t values ('before');\n") +
                                                      c.Failing + "\ninsert into t values ('after');\n");
    std::vector<std::string> args = c.Switches;
    args.push_back(script);
    std::string out;
    EXPECT_EQ(Run(Connect(args), out), c.ExitCode) << out;
    EXPECT_EQ(Query("select v from t order by rowid"), c.Rows);
    EXPECT_EQ(out.find("ERROR: ") != std::string::npos, c.ExitCode == 1) << out;
  }
}

// -s keeps the script's messages off standard output; a failure still shows on standard error, as
// it does without -s: the script, the line where the failing command starts and the error.
TEST_F(ExecutorTest, SilentRunShowsOnlyDoneAndFailuresStillReachStandardError) {
  const std::string script = WriteFile("s.sql", "create table t (v varchar(10));\n\n"
                                                "insert into t\n  values ('a');\ninsert into\n nothere values (1);\n"
                                                "COPY TO FILE 'x';\n");
  for (const bool silent : {true, false}) {
    SCOPED_TRACE(silent ? "-s" : "not silent");
    std::string out;
    EXPECT_EQ(Run(Connect(silent ? std::vector<std::string>{"-s", script} : std::vector<std::string>{script}), out), 1);
    if (silent) {
      EXPECT_EQ(out, "Done.\n");
    }
    EXPECT_NE(FLastErrors.find(script + ":5: ERROR: "), std::string::npos) << FLastErrors;
    EXPECT_NE(FLastErrors.find("no such table: nothere"), std::string::npos) << FLastErrors;
    EXPECT_NE(FLastErrors.find(script + ":7: ERROR: [Quonix][Comp][Script]-804."), std::string::npos) << FLastErrors;
  }
  // The script from standard input is named as such.
  std::string out;
  EXPECT_EQ(Run(Connect({"-s"}), out, "select 1;\nselect * from nothere;\n"), 1);
  EXPECT_EQ(out, "Done.\n");
  EXPECT_TRUE(FLastErrors.starts_with("(standard input):2: ERROR: ")) << FLastErrors;
}

// Output into a file goes out in blocks, yet where standard output and standard error meet in
// one file every line is there in the order it was written: a failure's line on standard error
// comes after the echo of its command and before the next command's.
TEST_F(ExecutorTest, OutputIntoAFileKeepsEveryLineInOrderBesideTheErrors) {
  const std::string script =
      WriteFile("o.sql", "create table t (v integer);\ninsert into t values (1);\nselect * from nothere;\n"
                         "insert into t values (2);\n");
  const std::string both = FDir + "/both.txt";
  std::string command = std::string("'") + QX_EXECUTOR + "'";
  for (const std::string& a : Connect({script})) command += " '" + a + "'";
  ASSERT_EQ(std::system((command + " >'" + both + "' 2>&1").c_str()), 1 << 8);
  const std::string out = QXReadAll(both);
  const size_t failing = out.find("select * from nothere;"), error = out.find(script + ":3: ERROR: "),
               next = out.find("insert into t values (2);");
  ASSERT_NE(failing, std::string::npos) << out;
  ASSERT_NE(error, std::string::npos) << out;
  ASSERT_NE(next, std::string::npos) << out;
  EXPECT_LT(failing, error) << out;
  EXPECT_LT(error, next) << out;
  EXPECT_TRUE(out.ends_with("Done.\n")) << out;
  EXPECT_EQ(Query("select count(*) from t"), "2");
}

TEST_F(ExecutorTest, PathsArgumentsAndStandardInputFeedTheScript) {
  WriteFile("lib/sub.sql", "insert into t values ('&1-&2');\n");
  std::string out;
  ASSERT_EQ(Run(Connect(), out, "create table t (v varchar(20));\ninsert into t values ('piped');\n"), 0) << out;
  EXPECT_TRUE(out.ends_with("Done.\n")) << out;
  // The path switch's value is expanded; the name without a folder and extension is found there;
  // everything after -a is an argument, switches too.
  EXPECT_EQ(Run(Connect({"-p", "$(QXTEST_EXECUTOR_DIR)/lib", "sub", "-a", "one", "-i"}), out, "",
                {{"QXTEST_EXECUTOR_DIR", FDir}}),
            0)
      << out;
  // A script named by its absolute path.
  const std::string abs = WriteFile("abs.sql", "insert into t values ('absolute');\n");
  ASSERT_EQ(abs[0], '/');
  EXPECT_EQ(Run(Connect({abs}), out), 0) << out;
  // From the folder of the definitions file, named without its folder as a user types it.
  const std::string defs = FDefs.substr(FDefs.rfind('/') + 1);
  WriteFile("rel.sql", "insert into t values ('relative');\n");
  EXPECT_EQ(Run({"-n", defs, "-d", "Demo", "rel.sql"}, out, "", {}, FDir), 0) << out;
  EXPECT_EQ(Query("select v from t order by rowid"), "piped,one--i,absolute,relative");
}

TEST_F(ExecutorTest, NoConnectionIsAnErrorLine) {
  const std::vector<std::vector<std::string>> cases = {
      {"-n", FDefs, "-d", "NoSuchDefinition"},
      {"-n", FDefs},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args.back());
    std::string out;
    EXPECT_EQ(Run(args, out, "select 1;\n"), 1) << out;
    EXPECT_TRUE(out.starts_with("ERROR: ")) << out;
    EXPECT_EQ(out.find("Done."), std::string::npos) << out;
  }
}

TEST_F(ExecutorTest, ThePasswordOpensTheEncryptedFileByEitherRouteAndNeverShows) {
  WriteDefinitions("Encrypt=aes-256\n");
  const std::string make = WriteFile("make.sql", "create table t (v varchar(10));\ninsert into t values ('sealed');\n"
                                                 "HOST env\n");
  const std::string read = WriteFile("read.sql", "select v from t;\n");
  std::string out;
  ASSERT_EQ(Run(Connect({"-u", "someone", "-w", C_Secret, make}), out), 0) << out;
  EXPECT_EQ(out.find(C_Secret), std::string::npos) << out;
  EXPECT_EQ(out.find("QX_EXECUTOR_PASSWORD"), std::string::npos);
  // The file is sealed: the engine alone cannot read it.
  EXPECT_EQ(Query("select v from t").rfind("error: ", 0), 0u);

  struct Case {
    const char* Name;
    std::vector<std::string> Switches;
    std::map<std::string, std::string> Env;
    int ExitCode;
  };
  const Case cases[] = {
      {"the right password", {"-w", C_Secret}, {}, 0},
      {"a wrong one", {"-w", "Wr0ng-Secret"}, {}, 1},
      {"from the environment", {}, {{"QX_EXECUTOR_PASSWORD", C_Secret}}, 0},
      {"the switch wins", {"-w", "Wr0ng-Secret"}, {{"QX_EXECUTOR_PASSWORD", C_Secret}}, 1},
      {"none", {}, {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<std::string> args = c.Switches;
    args.push_back(read);
    EXPECT_EQ(Run(Connect(args), out, "", c.Env), c.ExitCode) << out;
    EXPECT_EQ(out.find("sealed") != std::string::npos, c.ExitCode == 0) << out;
    if (c.ExitCode != 0) {
      EXPECT_TRUE(out.starts_with("ERROR: ")) << out;
    }
    EXPECT_EQ(out.find(C_Secret), std::string::npos) << out;
    EXPECT_EQ(out.find("Wr0ng-Secret"), std::string::npos) << out;
  }
}

TEST_F(ExecutorTest, ThePasswordLeavesTheArgumentAndEnvironmentMemoryOnceRead) {
  WriteDefinitions("Encrypt=aes-256\n");
  const std::string script = WriteFile("p.sql", "create table t (v varchar(10));\nPAUSE halfway\n"
                                                "insert into t values ('on');\n");
  TExecutorProcess p(Connect({"-w", C_Secret, script}));
  ASSERT_TRUE(p.WaitFor("Press Enter to continue script execution ...\n")) << p.Output();
  const std::string cmdline = QXReadAll("/proc/" + std::to_string(p.Pid()) + "/cmdline");
  EXPECT_NE(cmdline.find(script), std::string::npos);
  EXPECT_EQ(cmdline.find(C_Secret), std::string::npos);
  p.Write("\n");
  EXPECT_EQ(p.Finish(), 0) << p.Output();
  EXPECT_NE(p.Output().find("halfway"), std::string::npos);

  // From the environment: once read, the value is gone from the process's environment block too.
  std::filesystem::remove(FDatabase);
  TExecutorProcess q(Connect({script}), {{"QX_EXECUTOR_PASSWORD", C_Secret}});
  ASSERT_TRUE(q.WaitFor("Press Enter to continue script execution ...\n")) << q.Output();
  EXPECT_EQ(QXReadAll("/proc/" + std::to_string(q.Pid()) + "/environ").find(C_Secret), std::string::npos);
  q.Write("\n");
  EXPECT_EQ(q.Finish(), 0) << q.Output();
}

// ACCEPT reads the console when the scripts come from files, also with HIDE (no terminal here,
// so the answer is read as it comes).
TEST_F(ExecutorTest, AcceptReadsTheConsoleWhenTheScriptsComeFromFiles) {
  const std::string script = WriteFile("a.sql", "create table t (v varchar(20));\n"
                                                "variable name varchar2(20)\n"
                                                "accept name prompt 'Who?' hide\n"
                                                "insert into t values (:name);\n"
                                                "select v from t;\n");
  TExecutorProcess p(Connect({script}));
  ASSERT_TRUE(p.WaitFor("Who?")) << p.Output();
  p.Write("quiet one\n");
  EXPECT_EQ(p.Finish(), 0) << p.Output();
  EXPECT_NE(p.Output().find("quiet one"), std::string::npos) << p.Output();
}

// Stopped inside a statement and while waiting for the console: either way nothing after the
// signal runs and only what was committed before it stays.
TEST_F(ExecutorTest, SigtermStopsTheRunKeepingOnlyCommittedRows) {
  struct Case {
    const char* Name;
    const char* Waiting;
    const char* Seen;
  };
  const Case cases[] = {
      {"a long statement",
       "PROMPT started\n"
       "select count(*) from (with recursive c(x) as (select 1 union all select x + 1 from c) select x from c);\n",
       "started\n"},
      {"a pause", "PAUSE waiting\n", "Press Enter to continue script execution ...\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::filesystem::remove(FDatabase);
    const std::string script = WriteFile("long.sql", std::string("create table t (v varchar(10));\n"
                                                                 "insert into t values ('kept');\n"
                                                                 "begin transaction;\n"
                                                                 "insert into t values ('pending');\n") +
                                                         c.Waiting + "insert into t values ('after');\ncommit;\n");
    TExecutorProcess p(Connect({script}));
    ASSERT_TRUE(p.WaitFor(c.Seen)) << p.Output();
    ASSERT_EQ(kill(p.Pid(), SIGTERM), 0);
    EXPECT_EQ(p.Finish(), 1) << p.Output();
    EXPECT_NE(p.Output().find("ERROR: Stopped by a signal"), std::string::npos) << p.Output();
    EXPECT_EQ(p.Output().find("Done."), std::string::npos) << p.Output();
    EXPECT_EQ(Query("select v from t order by rowid"), "kept");
  }
}

// Each driver of the build is in the program: a definition of any of them reaches its driver,
// which fails on the server that is not there, never with "is not registered".
TEST_F(ExecutorTest, EveryDriverOfTheBuildIsInTheProgram) {
  struct Case {
    const char* DriverID;
    const char* Params;
  };
  const Case cases[] = {
      {"PG", "Server=127.0.0.1\nPort=1\nDatabase=none\n"},
      {"MySQL", "Server=127.0.0.1\nPort=1\nDatabase=none\n"},
      {"IB", "Server=127.0.0.1\nPort=1\nDatabase=/none.fdb\n"},
      {"ODBC", "DataSource=QXNoSuchDataSource\n"},
      {"MSSQL", "ODBCDriver=QX No Such Driver\nServer=127.0.0.1\n"},
      {"MSAcc", "ODBCDriver=QX No Such Driver\nDatabase=none.mdb\n"},
      {"DB2", "ODBCDriver=QX No Such Driver\nAlias=none\n"},
      {"ASA", "ODBCDriver=QX No Such Driver\nServer=none\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.DriverID);
    WriteFile("drivers.ini", std::string("[Other]\nDriverID=") + c.DriverID + "\n" + c.Params);
    std::string out;
    EXPECT_EQ(Run({"-n", FDir + "/drivers.ini", "-d", "Other"}, out, "select 1;\n"), 1) << out;
    EXPECT_TRUE(out.starts_with("ERROR: [Quonix][Phys]")) << out;
    EXPECT_EQ(out.find("is not registered"), std::string::npos) << out;
  }
}

// A script's leading byte-order mark tells its encoding and is no part of its first command, from
// a file and from standard input; a command whose arguments fail to parse counts once, its unread
// arguments going with it.
TEST_F(ExecutorTest, AByteOrderMarkAndAFailedParseEachLeaveTheOtherCommandsWhole) {
  const std::string body = "create table t (v varchar(10));\ninsert into t values ('caf\xC3\xA9');\n";
  std::string utf16 = "\xFF\xFE";
  for (const char16_t c : Quonix::Utf8ToString(body)) utf16 += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
  struct Case {
    const char* Name;
    std::string Script;
    int Errors;
    const char* Rows;
  };
  const Case cases[] = {
      {"UTF-8 mark", "\xEF\xBB\xBF" + body, 0, "caf\xC3\xA9"},
      {"UTF-16 mark", utf16, 0, "caf\xC3\xA9"},
      {"a rejected COPY", "COPY TO FILE 'x';\n" + body, 1, "caf\xC3\xA9"},
      // The separator ends the rejected command; what follows it on the line is the next one.
      {"a rejected COPY before more on its line", body + "COPY TO FILE 'x;y'; insert into t values ('next');\n", 1,
       "caf\xC3\xA9,next"},
  };
  for (const Case& c : cases) {
    for (const bool piped : {false, true}) {
      SCOPED_TRACE(std::string(c.Name) + (piped ? " piped" : ""));
      std::filesystem::remove(FDatabase);
      std::string out;
      const int code = piped ? Run(Connect(), out, c.Script) : Run(Connect({WriteFile("s.sql", c.Script)}), out);
      EXPECT_EQ(code, c.Errors == 0 ? 0 : 1) << out;
      size_t errors = 0;
      for (size_t at = out.find("ERROR: "); at != std::string::npos; at = out.find("ERROR: ", at + 1)) ++errors;
      EXPECT_EQ(errors, static_cast<size_t>(c.Errors)) << out;
      EXPECT_EQ(Query("select v from t order by rowid"), c.Rows) << out;
    }
  }
}

// -l asks on the terminal with its echo off and opens the sealed file with what was typed; the
// password shows nowhere. Without a terminal the run ends with the coded error before connecting.
TEST_F(ExecutorTest, TheLoginPromptAsksOnTheTerminalWithoutEcho) {
  WriteDefinitions("Encrypt=aes-256\n");
  std::string out;
  ASSERT_EQ(Run(Connect({"-w", C_Secret, WriteFile("make.sql", "create table t (v varchar(10));\n"
                                                            "insert into t values ('sealed');\n")}),
                out),
            0)
      << out;
  const std::string read = WriteFile("read.sql", "select v from t;\n");
  {
    TExecutorProcess p(Connect({"-l", read}), {}, std::string(), true);
    ASSERT_TRUE(p.WaitFor("Password:")) << p.Output();
    ASSERT_TRUE(p.WaitForEchoOff());
    p.Write(std::string(C_Secret) + "\n");
    ASSERT_TRUE(p.WaitFor("Done.")) << p.Output();
    const std::string shown = p.TerminalShown();
    EXPECT_EQ(p.Finish(), 0) << p.Output();
    EXPECT_NE(p.Output().find("sealed"), std::string::npos) << p.Output();
    EXPECT_EQ(p.Output().find(C_Secret), std::string::npos) << p.Output();
    EXPECT_EQ(shown.find(C_Secret), std::string::npos) << shown;
  }
  for (const bool scriptOnInput : {false, true}) {
    SCOPED_TRACE(scriptOnInput ? "script on standard input" : "script named");
    EXPECT_EQ(Run(Connect(scriptOnInput ? std::vector<std::string>{"-l"} : std::vector<std::string>{"-l", read}), out,
                  scriptOnInput ? "select v from t;\n" : ""),
              1)
        << out;
    EXPECT_TRUE(out.starts_with("ERROR: [Quonix][Executor]-1901. The login prompt (-l) needs a terminal")) << out;
    EXPECT_EQ(out.find("sealed"), std::string::npos) << out;
  }
}

// Standard input is read as the run goes: with the pipe still open, the commands that have come
// have run (their rows are in the file) and the program waits for more; its end ends the run.
TEST_F(ExecutorTest, CommandsFromAnOpenPipeRunAsTheyArrive) {
  WriteDefinitions("LockingMode=Normal\n");  // the test reads the file while the program has it open
  TExecutorProcess p(Connect());
  p.Write("create table t (v varchar(10));\ninsert into t values ('first');\nPROMPT arrived\n");
  ASSERT_TRUE(p.WaitFor("arrived\n")) << p.Output();
  EXPECT_EQ(Query("select v from t"), "first");
  p.Write("insert into t values ('second');\nPROMPT again\n");
  ASSERT_TRUE(p.WaitFor("again\n")) << p.Output();
  EXPECT_EQ(Query("select v from t order by rowid"), "first,second");
  EXPECT_EQ(p.Output().find("Done."), std::string::npos);
  EXPECT_EQ(p.Finish(), 0) << p.Output();
  EXPECT_TRUE(p.Output().ends_with("Done.\n")) << p.Output();
}

// -n with a relative name: the working folder first, then beside the program; when it is in
// neither, the coded error names each place tried and nothing runs.
TEST_F(ExecutorTest, ARelativeDefinitionsFileIsLookedForInTheWorkingFolderThenBesideTheProgram) {
  const std::string script = WriteFile("s.sql", "create table t (v varchar(10));\n");
  const std::string programDir = std::filesystem::path(QX_EXECUTOR).parent_path().string();
  const std::string besideName = "qxexecutor_defs_" + std::to_string(getpid()) + ".ini";
  const std::string beside = programDir + "/" + besideName;
  std::ofstream(beside) << "[Beside]\nDriverID=SQLite\nDatabase=" << FDatabase << "\n";
  struct Case {
    const char* Name;
    std::string Defs, Definition;
    int ExitCode;
  };
  const Case cases[] = {
      {"in the working folder", "defs.ini", "Demo", 0},
      {"beside the program", besideName, "Beside", 0},
      {"in a folder of the working folder", "sub/defs.ini", "Demo", 0},
      {"nowhere", "nosuch.ini", "Demo", 1},
      {"in no such folder", "nodir/nosuch.ini", "Demo", 1},
  };
  WriteFile("sub/defs.ini", "[Demo]\nDriverID=SQLite\nDatabase=" + FDatabase + "\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::filesystem::remove(FDatabase);
    std::string out;
    EXPECT_EQ(Run({"-n", c.Defs, "-d", c.Definition, script}, out, "", {}, FDir), c.ExitCode) << out;
    EXPECT_EQ(std::filesystem::exists(FDatabase), c.ExitCode == 0) << out;
    if (c.ExitCode == 0) continue;
    EXPECT_TRUE(out.starts_with("ERROR: [Quonix][Executor]-1902. Connection definitions file [" + c.Defs +
                                "] is not found. Looked in [" + FDir + "/" + c.Defs + "]"))
        << out;
    const bool besideTried = c.Defs.find('/') == std::string::npos;
    EXPECT_EQ(out.find("[" + programDir + "/" + c.Defs + "]") != std::string::npos, besideTried) << out;
  }
  std::filesystem::remove(beside);
}

// A COPY whose rows fail (one that cannot be read as the column's type, others the database
// refuses) names each of the first five by its number in the file, with the reason, and counts the
// rest; the rows it could move are in.
TEST_F(ExecutorTest, ACopyNamesTheRowsItCouldNotMove) {
  std::string text = "\"id\";\"v\"\n";
  const std::vector<std::string> values = {"1", "x1", "300", "4", "500", "600", "700", "800"};
  for (size_t i = 0; i < values.size(); ++i) text += std::to_string(i + 1) + ";" + values[i] + "\n";
  const std::string file = WriteFile("rows.txt", text);
  std::string out;
  EXPECT_EQ(Run(Connect({WriteFile("copy.sql", "create table t (id integer primary key, v integer check (v < 100));\n"
                                               "COPY FROM FILE '" + file + "' TO TABLE 't' APPEND\n")}),
                out),
            1)
      << out;
  EXPECT_EQ(Query("select id from t order by id"), "1,4");
  size_t at = out.find("ERROR: COPY could not move [6] row(s)");
  ASSERT_NE(at, std::string::npos) << out;
  for (const char* row : {"\nRow 2: ", "\nRow 3: ", "\nRow 5: ", "\nRow 6: ", "\nRow 7: "}) {
    at = out.find(row, at);
    ASSERT_NE(at, std::string::npos) << row << "\n" << out;
    const size_t end = out.find('\n', at + 1);
    EXPECT_EQ(out.substr(at, end - at).find("CHECK constraint failed") != std::string::npos,
              std::string(row) != "\nRow 2: ")
        << out;
  }
  EXPECT_EQ(out.find("Row 8: "), std::string::npos) << out;
  EXPECT_NE(out.find("\n... and [1] more", at), std::string::npos) << out;
}

// A script that runs itself ends at the nesting limit with error 813, counted once; each level
// then goes on with the rest of its text, and the program ends normally.
TEST_F(ExecutorTest, AScriptThatRunsItselfEndsAtTheNestingLimit) {
  const std::string script = WriteFile("loop.sql", "insert into t values ('level');\n@" + FDir + "/loop.sql\n");
  std::string out;
  EXPECT_EQ(Run(Connect({WriteFile("make.sql", "create table t (v varchar(10));\n"), script}), out), 1) << out.substr(0, 2000);
  size_t errors = 0;
  for (size_t at = out.find("-813. Script ["); at != std::string::npos; at = out.find("-813. Script [", at + 1)) ++errors;
  EXPECT_EQ(errors, 1u) << out.substr(0, 2000);
  EXPECT_TRUE(out.ends_with("\nDone.\n"));
  EXPECT_EQ(Query("select count(*) from t"), "64");
}

// A script that is not valid UTF-8 stops at the line that holds the bad bytes with error 814: the
// commands before it ran, the rest did not, and the run ends with exit code 1.
TEST_F(ExecutorTest, AScriptThatIsNotUtf8StopsAtTheBadLine) {
  const std::string script = WriteFile("bad.sql", "create table t (v varchar(10));\ninsert into t values ('a');\n"
                                                  "insert into t values ('\xE9t\xE9');\ninsert into t values ('c');\n");
  std::string out;
  EXPECT_EQ(Run(Connect({script}), out), 1) << out;
  EXPECT_NE(out.find("ERROR: [Quonix][Comp][Script]-814. Script [" + script + "] is not valid UTF-8 on line [3]"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("finished with [1] error"), std::string::npos) << out;
  EXPECT_EQ(Query("select v from t order by rowid"), "a");
}

// A command longer than the limit fails with error 815 before its text reaches the database; the
// commands around it run, and the run ends with exit code 1.
TEST_F(ExecutorTest, ACommandOverTheSizeLimitFailsAndTheOthersRun) {
  std::string script = "create table t (v text);\ninsert into t values ('before');\ninsert into t values ('";
  script.append(65 * 1024 * 1024, 'x');
  script += "');\ninsert into t values ('after');\n";
  std::string out;
  EXPECT_EQ(Run(Connect({WriteFile("long.sql", script)}), out), 1) << out.substr(0, 2000);
  EXPECT_NE(out.find("-815. Script [" + FDir + "/long.sql]: the command on line [3] is longer than [64] MB"),
            std::string::npos)
      << out.substr(0, 2000);
  EXPECT_EQ(Query("select v from t order by rowid"), "before,after");
}

// A line of NUL bytes between two inserts stops the script there with error 816 naming the line,
// from a file and from standard input: the insert after it is neither run nor counted as done, and
// the run ends with exit code 1.
TEST_F(ExecutorTest, ALineOfNulBytesStopsTheScriptAtItsLine) {
  const std::string script = std::string("create table t (v varchar(10));\ninsert into t values ('a');\n") +
                             std::string(4, '\0') + "\ninsert into t values ('b');\ninsert into t values ('c');\n";
  for (const bool piped : {false, true}) {
    SCOPED_TRACE(piped ? "piped" : "named");
    std::filesystem::remove(FDatabase);
    const std::string name = piped ? std::string("(standard input)") : WriteFile("nul.sql", script);
    std::string out;
    EXPECT_EQ(piped ? Run(Connect(), out, script) : Run(Connect({name}), out), 1) << out;
    EXPECT_NE(out.find("ERROR: [Quonix][Comp][Script]-816. Script ["), std::string::npos) << out;
    EXPECT_NE(out.find("] holds a NUL character on line [3]; it stops there"), std::string::npos) << out;
    EXPECT_NE(FLastErrors.find(name + ":3: ERROR: "), std::string::npos) << FLastErrors;
    EXPECT_EQ(out.find("('b')"), std::string::npos) << out;
    EXPECT_EQ(out.find("no rows processed"), std::string::npos) << out;
    if (!piped) {
      EXPECT_NE(out.find("finished with [1] error"), std::string::npos) << out;
    }
    EXPECT_EQ(Query("select v from t order by rowid"), "a");
  }
}
