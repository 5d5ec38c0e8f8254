// The script component over a real SQLite file: runs, statuses and error counting, options and
// argument macros restored, step runs, spool output, host commands, connections, commits and an
// abort from another thread. The SQL commands are the tests' own.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "RtlFiles.h"
#include "RtlObjText.h"
#include "RtlString.h"
#include "uQXCompClient.h"
#include "uQXCompScript.h"
#include "uQXStanParam.h"
#include "uQXCompClient_SQLite_fixture.h"

using namespace Quonix;

namespace {

using namespace QuonixTest;

// Plain SQL: run on the engine's command, macros expanded, inside the commit interval.
class TTestSQLCommand : public TQXScriptCommand {
  QX_SCRIPT_COMMAND_CLASS(TTestSQLCommand, TQXScriptCommand)
 public:
  using TQXScriptCommand::TQXScriptCommand;
  String SQL;
  // Accepts any text and keeps it unexpanded, so a bad statement is not found here but when SQLite
  // runs it in Execute. "insert into nowhere values (1)" parses and then fails there.
  bool Parse(const String& AText) override {
    SQL = AText;
    return true;
  }
  // The order matters: the engine's checks come before its command is fetched, and the commit
  // check comes last. A statement that throws leaves before Close and CheckCommit, so it takes no
  // part in the commit check.
  void Execute() override {
    IQXScriptEngineIntf* e = GetEngineIntf();
    e->CheckCommand();
    e->CheckStartTransaction();
    IPtr<IQXPhysCommand> cmd = e->GetCommandIntf();
    // Macros are expanded at execution, not in Parse, so they take the values valid at that
    // moment: with the arguments x and y, '&1-&2' is sent as 'x-y'.
    cmd->SetCommandText(e->ExpandString(SQL));
    cmd->Execute(1, 0, true);
    cmd->Close();
    e->CheckCommit(false);
  }
};
// Inherits Parse and Execute unchanged. It is a class of its own so that the registry's PL/SQL
// default also leads to the plain execution above.
class TTestPLSQLCommand : public TTestSQLCommand {
  QX_SCRIPT_COMMAND_CLASS(TTestPLSQLCommand, TTestSQLCommand)
 public:
  using TTestSQLCommand::TTestSQLCommand;
};

// The tests' SQL commands are the defaults while a test of this suite runs; the built-in ones
// are back afterwards. HOST, SPOOL and PROMPT are the built-in commands.
class TTestDefaultCommands {
 public:
  // Both old classes are read before either is replaced; the destructor needs them to undo the
  // change, since the registry outlives this object.
  TTestDefaultCommands() {
    TQXScriptCommandRegistry* r = QXScriptCommandRegistry();
    FSQL = r->GetDefaultSQLCommandClass();
    FPLSQL = r->GetDefaultPLSQLCommandClass();
    r->SetDefaultSQLCommandClass(TTestSQLCommand::StaticClass());
    r->SetDefaultPLSQLCommandClass(TTestPLSQLCommand::StaticClass());
  }
  ~TTestDefaultCommands() {
    QXScriptCommandRegistry()->SetDefaultSQLCommandClass(FSQL);
    QXScriptCommandRegistry()->SetDefaultPLSQLCommandClass(FPLSQL);
  }
  // A copy would put the old classes back when it is destroyed, while the first object still
  // counts on the tests' commands.
  TTestDefaultCommands(const TTestDefaultCommands&) = delete;
  TTestDefaultCommands& operator=(const TTestDefaultCommands&) = delete;

 private:
  // The defaults found at construction, held until the destructor hands them back.
  TQXScriptCommandClass FSQL, FPLSQL;
};

// Binary mode keeps the line ends as they were written. A file that cannot be opened gives an
// empty string, so a search in the result fails instead of throwing.
std::string FileText(const String& AFile) {
  std::ifstream in(Utf8Encode(AFile), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class CompScriptSQLite : public CompSQLite {
 protected:
  // The base comes first because the connection string needs FDatabase. The connection must be
  // open before the table is made, and the script gets a connection that is already working. A
  // test therefore starts with an empty table t.
  void SetUp() override {
    CompSQLite::SetUp();
    FDefaults = std::make_unique<TTestDefaultCommands>();
    FConn = std::make_unique<TQXConnection>();
    FConn->SetConnectionString(u"DriverID=SQLite;Database=" + FDatabase);
    FConn->SetLoginPrompt(false);
    FConn->Open();
    RunSQL(*FConn, u"create table t (v varchar(20))");
    FScript = std::make_unique<TQXScript>();
    FScript->SetConnection(FConn.get());
    // Gathers the messages with their kinds in the order they are sent. Nothing empties FOut
    // between runs, so a test that runs the script again clears it itself where it counts
    // messages.
    FScript->OnConsolePut = [this](TQXScript*, const String& AMsg, TQXScriptOuputKind AKind) {
      FOut.push_back({AKind, AMsg});
    };
  }
  // Takes things down in the reverse order of SetUp: the script before the connection it points
  // to, then the command classes, and the base last.
  void TearDown() override {
    FScript.reset();
    FConn.reset();
    FDefaults.reset();
    CompSQLite::TearDown();
  }
  // A script file with these lines.
  String ScriptFile(const std::string& AText) {
    const String file = NewFile(u"qxscript") + u".sql";
    // With the extension added this is another name than the one NewFile returned, so it is
    // entered in the fixture's list separately.
    FFiles.push_back(file);
    // The stream is a temporary: it is flushed and closed at the end of this statement, so the
    // file is complete before its name is returned.
    std::ofstream(Utf8Encode(file), std::ios::binary) << AText;
    return file;
  }
  String Rows() { return Rows(*FConn); }
  // Reads table t through a physical command of its own, apart from the script's. The inner select
  // fixes the insertion order before the values are joined, so rows a and b give "a,b". An empty
  // table makes group_concat return NULL, which becomes an empty string here.
  String Rows(TQXCustomConnection& AConn) {
    IPtr<IQXPhysCommand> cmd;
    AConn.GetConnectionIntf()->CreateCommand(cmd);
    cmd->SetCommandText(u"select group_concat(v, ',') from (select v from t order by rowid)");
    TQXDatSTable table;
    // The columns of the local table are set up from the statement first; the fetch below then
    // fills them.
    cmd->Define(&table, TQXPhysMetaInfoMergeMode::mmReset);
    cmd->Open(true);
    cmd->Fetch(&table, true, true);
    // Finished with: a reader of another cache holds no lock that a commit waits for.
    cmd->Close();
    cmd->Unprepare();
    return VarToStr(table.GetRows()->GetItemsI(0)->GetData(0));
  }
  std::vector<String> Lines(TQXScriptOuputKind AKind) const {
    std::vector<String> r;
    for (const auto& [kind, msg] : FOut)
      if (kind == AKind) r.push_back(msg);
    return r;
  }

  std::unique_ptr<TTestDefaultCommands> FDefaults;
  std::unique_ptr<TQXConnection> FConn;
  std::unique_ptr<TQXScript> FScript;
  // The console handler writes here through the fixture. TearDown destroys the script before the
  // members go, so no message can arrive after this vector is gone.
  std::vector<std::pair<TQXScriptOuputKind, String>> FOut;
};

// With no commands the run succeeds, and even the opening and closing lines that a script file
// produces are not sent.
TEST_F(CompScriptSQLite, AnEmptyScriptSucceedsAndSendsNothing) {
  TStringList none;
  EXPECT_TRUE(FScript->ExecuteScript(&none));
  EXPECT_EQ(FScript->GetStatus(), TQXScriptStatus::ssFinishSuccess);
  EXPECT_EQ(FScript->GetTotalErrors(), 0);
  EXPECT_TRUE(Lines(TQXScriptOuputKind::soScript).empty());
  EXPECT_EQ(Rows(), u"");
}

TEST_F(CompScriptSQLite, AFailingCommandIsCountedReportedAndBreaksWhenAsked) {
  struct Case {
    const char* What;
    bool BreakOnError, IgnoreError;
    const char16_t* Rows;
    int Errors;
    TQXScriptStatus Status;
    const char16_t* Closing;
  };
  // The same three statements run in each case, and the second names a table that does not exist.
  // Going on inserts a and b and counts one error; breaking stops before b, leaving a; ignoring
  // also inserts both but counts nothing and ends as a success.
  const Case cases[] = {
      {"go on", false, false, u"a,b", 1, TQXScriptStatus::ssFinishWithErrors, u" with [1] error"},
      {"break", true, false, u"a", 1, TQXScriptStatus::ssFinishWithErrors, u" with [1] error"},
      {"ignore", false, true, u"a,b", 0, TQXScriptStatus::ssFinishSuccess, u" without errors"},
  };
  const String file = ScriptFile("insert into t values ('a');\ninsert into nowhere values (1);\n"
                                 "insert into t values ('b');\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    // The cases share one table and one message list, so both are emptied first; otherwise the
    // rows and errors of the case before would be counted again.
    RunSQL(*FConn, u"delete from t");
    FOut.clear();
    FScript->GetScriptOptions()->SetBreakOnError(c.BreakOnError);
    FScript->GetScriptOptions()->SetIgnoreError(c.IgnoreError);
    FScript->SetSQLScriptFileName(file);
    EXPECT_EQ(FScript->ExecuteAll(), c.Errors == 0);
    EXPECT_EQ(Rows(), c.Rows);
    EXPECT_EQ(FScript->GetTotalErrors(), c.Errors);
    EXPECT_EQ(FScript->GetStatus(), c.Status);
    const auto errors = Lines(TQXScriptOuputKind::soError);
    EXPECT_EQ(errors.size(), static_cast<size_t>(c.Errors));
    // A search backwards from position 0 can match only at the start, so this tests the prefix
    // without scanning the whole message.
    for (const String& e : errors) EXPECT_EQ(e.rfind(u"ERROR: ", 0), 0u) << Utf8Encode(e);
    const auto script = Lines(TQXScriptOuputKind::soScript);
    // Must hold before the two elements are read below: one line opens the run and one closes it.
    ASSERT_EQ(script.size(), 2u);
    EXPECT_EQ(script[0], u"Running script [" + file + u"] ...");
    EXPECT_EQ(script[1].rfind(u"Script [" + file + u"] finished" + c.Closing + u" [", 0), 0u) << Utf8Encode(script[1]);
    EXPECT_EQ(script[1].back(), u'.');
    EXPECT_EQ(Lines(TQXScriptOuputKind::soSeparator).size(), 1u);
  }
}

TEST_F(CompScriptSQLite, OptionsAndArgumentMacrosAreRestoredAfterARun) {
  // A macro named like the first argument exists before the run, so the run has to put it aside
  // and bring it back. There is none named 2.
  TQXMacro* earlier = FScript->GetMacros()->Add();
  earlier->SetName(u"1");
  earlier->SetData(Variant(String(u"old")), TQXMacroDataType::mdRaw);
  const String spool = NewFile(u"qxspool") + u".log";
  FFiles.push_back(spool);
  TStringList lines;
  lines.Add(u"SPOOL " + spool);
  lines.Add(u"insert into t values ('&1-&2');");
  lines.Add(u"PROMPT it's &1 and &2");
  // The arguments serve as macros 1 and 2 during the run, in the SQL as well as in the PROMPT
  // text.
  EXPECT_TRUE(FScript->ExecuteScript(&lines, {u"x", u"y"}));
  EXPECT_EQ(Rows(), u"x-y");
  EXPECT_EQ(Lines(TQXScriptOuputKind::soUserOutput), std::vector<String>{u"it's x and y"});
  // The spool was opened by the script and closed at its end; the option is back to none.
  EXPECT_EQ(FScript->GetScriptOptions()->GetSpoolOutput(), TQXScriptSpoolOutputMode::smNone);
  EXPECT_EQ(FScript->GetAllSpools()->GetCount(), 1);
  EXPECT_NE(FileText(spool).find("it's x and y"), std::string::npos);
  // Macro 1 has its earlier value again, while macro 2, which existed only for the run, is gone
  // rather than left empty.
  ASSERT_NE(FScript->GetMacros()->FindMacro(u"1"), nullptr);
  EXPECT_EQ(VarToStr(FScript->GetMacros()->FindMacro(u"1")->GetValue()), u"old");
  EXPECT_EQ(FScript->GetMacros()->FindMacro(u"2"), nullptr);
}

TEST_F(CompScriptSQLite, AnInMemorySpoolIsReloadedAfterBeingWrittenAndOnGetTextSuppliesTexts) {
  TQXSQLScript* main = FScript->GetSQLScripts()->Add();
  // The spool target is the name of another script in the collection, so the output goes into that
  // script. The blanks after "second" are there to show the trimming.
  main->GetSQL()->SetText(u"SPOOL out\nPROMPT first\nPROMPT second  ");
  TQXSQLScript* out = FScript->GetSQLScripts()->Add();
  out->SetName(u"out");
  out->GetSQL()->Add(u"old content");
  std::vector<String> asked;
  // The handler leaves AText as it is, so the component finds the text itself. Only requests for
  // reading are noted, not the one for the spool.
  FScript->OnGetText = [&](TQXScript*, const String& AName, TQXScriptTextMode AMode, TQXTextFile*& AText) {
    if (AMode == TQXScriptTextMode::smRead) asked.push_back(AName);
  };
  EXPECT_TRUE(FScript->ExecuteAll());
  // One request with an empty name: the main script has no name, and "out" is written to but not
  // asked for as a text to read.
  EXPECT_EQ(asked, std::vector<String>{String()});
  // The spool's lines, right-trimmed (TrimSpool), replace the script's old ones.
  ASSERT_EQ(out->GetSQL()->GetCount(), 2);
  EXPECT_EQ(out->GetSQL()->GetStrings(0), u"first");
  EXPECT_EQ(out->GetSQL()->GetStrings(1), u"second");
  EXPECT_EQ(FScript->GetAllSpools()->GetCount(), 1);
  EXPECT_EQ(FScript->GetAllSpools()->GetStrings(0), u"out");
}

TEST_F(CompScriptSQLite, StepRunsResumeAtThePositionUpToTheEnd) {
  FScript->GetSQLScripts()->Add()->GetSQL()->SetText(
      u"insert into t values ('a');\ninsert into t values ('b');\ninsert into t values ('c');");
  std::vector<String> seen;
  while (!FScript->GetEOF()) {
    // Ends the test if the end is never reported; three commands need three steps.
    ASSERT_LT(seen.size(), 5u);
    EXPECT_TRUE(FScript->ExecuteStep());
    seen.push_back(Rows());
  }
  // A step runs one command, and the third already reaches the end: a fourth step would have added
  // a second "a,b,c".
  EXPECT_EQ(seen, (std::vector<String>{u"a", u"a,b", u"a,b,c"}));
}

TEST_F(CompScriptSQLite, ValidationSendsNothing) {
  TStringList lines;
  lines.Add(u"insert into t values ('a');");
  FScript->GetSQLScripts()->Add()->SetSQL(&lines);
  // The whole script is walked, so the progress reaches 1000 and the job has a size, yet the
  // insert is not executed and the table stays empty.
  EXPECT_TRUE(FScript->ValidateAll());
  EXPECT_EQ(FScript->GetStatus(), TQXScriptStatus::ssFinishSuccess);
  EXPECT_EQ(FScript->GetTotalPct10Done(), 1000);
  EXPECT_GT(FScript->GetTotalJobSize(), 0);
  EXPECT_EQ(Rows(), u"");
}

TEST_F(CompScriptSQLite, RunsThatCannotStartRaiseTheirCodes) {
  // Returns the code of a Quonix exception, or 0 when nothing is thrown. Other exception types
  // pass through and fail the test.
  const auto code = [](const std::function<void()>& ARun) {
    try {
      ARun();
    } catch (const EQXException& E) {
      return E.GetQXCode();
    }
    return 0;
  };
  TQXScript alone;
  TStringList lines;
  lines.Add(u"select 1;");
  // This script was never given a connection.
  EXPECT_EQ(code([&] { alone.ExecuteScript(&lines); }), 512);
  // Here there is a connection, but neither a script file nor an item in the collection to run.
  EXPECT_EQ(code([&] { FScript->ExecuteAll(); }), 811);
  // A parser whose registry holds nothing.
  TQXScriptCommandRegistry empty;
  TQXTextFile* text = nullptr;
  FScript->GetSQLScripts()->Add()->SetSQL(&lines);
  // GetText sets the pointer, and the same name and mode give the text back through ReleaseText
  // once the run has been tried.
  FScript->GetText(String(), TQXScriptTextMode::smRead, text);
  TQXScriptParser parser(String(), nullptr, text, FScript->GetScriptOptions());
  // The registry is passed by address; it is declared before the parser and so is destroyed after
  // it.
  parser.SetRegistry(&empty);
  EXPECT_EQ(code([&] { FScript->ExecuteAll(&parser); }), 810);
  FScript->ReleaseText(String(), TQXScriptTextMode::smRead, text);
}

TEST_F(CompScriptSQLite, HostCommandsRunThroughTheHandlerOrTheShell) {
  const String spool = NewFile(u"qxspool") + u".log";
  FFiles.push_back(spool);
  TStringList lines;
  lines.Add(u"SPOOL " + spool);
  // The shell's "&" is no macro here.
  FScript->GetScriptOptions()->SetMacroExpand(false);
  lines.Add(u"HOST echo one && echo two >&2");
  lines.Add(u"HOST exit 3");
  lines.Add(u"HOST qx_no_such_program_here");
  // A failed host command does not end the run: the first one succeeds, and the second and third
  // are both counted, which makes two errors and a false result.
  EXPECT_FALSE(FScript->ExecuteScript(&lines));
  EXPECT_EQ(FScript->GetTotalErrors(), 2);
  const std::string text = FileText(spool);
  EXPECT_NE(text.find("one"), std::string::npos) << text;
  EXPECT_NE(text.find("two"), std::string::npos) << text;
  const auto errors = Lines(TQXScriptOuputKind::soError);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_NE(errors[0].find(u"Exit status 3"), String::npos) << Utf8Encode(errors[0]);
  EXPECT_NE(errors[1].find(u"qx_no_such_program_here"), String::npos) << Utf8Encode(errors[1]);

  std::vector<String> handled;
  // The handler receives the text after HOST and takes the place of the shell: "exit 3", an error
  // above, now succeeds because no process returns a status.
  FScript->OnHostCommand = [&](TQXScript*, const String& ACmd, bool&) { handled.push_back(ACmd); };
  FOut.clear();
  TStringList one;
  one.Add(u"HOST exit 3");
  EXPECT_TRUE(FScript->ExecuteScript(&one));
  EXPECT_EQ(handled, std::vector<String>{u"exit 3"});
}

TEST_F(CompScriptSQLite, CommitsEveryNCommandsAndAtTheEnd) {
  // Three inserts with an interval of two: a and b are committed together, and c is left for the
  // commit at the end.
  FScript->GetScriptOptions()->SetCommitEachNCommands(2);
  std::vector<bool> active;
  TStringList lines;
  for (const char16_t* v : {u"a", u"b", u"c"}) lines.Add(String(u"insert into t values ('") + v + u"');");
  FScript->OnConsolePut = nullptr;
  // The transaction's state after every command, seen through the engine's own connection.
  FScript->OnProgress = [&](TQXScript* S) {
    // The connection is asked for first because progress may also be reported while the engine
    // holds none.
    if (S->GetConnectionIntf()) active.push_back(S->GetConnectionIntf()->GetTransaction()->GetActive());
  };
  EXPECT_TRUE(FScript->ExecuteScript(&lines));
  // No transaction stays open although c did not fill an interval, and the count of commands since
  // the last commit is back to 0.
  EXPECT_FALSE(FConn->GetConnectionIntf()->GetTransaction()->GetActive());
  EXPECT_EQ(Rows(), u"a,b,c");
  EXPECT_EQ(FScript->GetProcessedAfterCommit(), 0);
  // A command's progress comes before it runs: after the second the transaction was committed.
  ASSERT_GE(active.size(), 3u);
  // At least one report fell inside an open transaction, which shows that the inserts were not
  // committed one by one.
  EXPECT_TRUE(std::find(active.begin(), active.end(), true) != active.end());
}

// What a second connection sees while the script runs: the rows of every N commands once they
// are committed, the rest at the end.
TEST_F(CompScriptSQLite, ACommitIntervalIsSeenFromASecondConnection) {
  // Both share the file, and the second has a cache of its own: it reads what is committed, as a
  // connection of another process would.
  FConn->Close();
  // Set while the connection is closed, so that it holds from the next opening, which the run does
  // itself. With SQLite's exclusive locking the file would stay locked and the second connection
  // could not read it.
  FConn->GetParams()->SetValues(u"LockingMode", u"Normal");
  TQXConnection other;
  other.SetConnectionString(u"DriverID=SQLite;LockingMode=Normal;SharedCache=False;Database=" + FDatabase);
  other.SetLoginPrompt(false);
  other.Open();
  FScript->GetScriptOptions()->SetCommitEachNCommands(2);
  TStringList lines;
  for (const char16_t* v : {u"a", u"b", u"c", u"d", u"e"}) lines.Add(String(u"insert into t values ('") + v + u"');");
  std::vector<String> seen;
  // Progress comes before each command and at the end of the run.
  FScript->OnProgress = [&](TQXScript* S) {
    if (S->GetStatus() != TQXScriptStatus::ssRunning && S->GetStatus() != TQXScriptStatus::ssFinishSuccess) return;
    const String rows = Rows(other);
    // Equal neighbours are merged. The reads before the five commands give "", "", "a,b", "a,b"
    // and "a,b,c,d", and the one at the end gives all five rows, which leaves four entries.
    if (seen.empty() || seen.back() != rows) seen.push_back(rows);
  };
  EXPECT_TRUE(FScript->ExecuteScript(&lines));
  EXPECT_EQ(seen, (std::vector<String>{u"", u"a,b", u"a,b,c,d", u"a,b,c,d,e"}));
  other.Close();
}

// A connection component that closes again as soon as it opened (a handler refused it): the
// script is not logged on, which the command that needed the connection reports.
TEST_F(CompScriptSQLite, ACommandWithoutALoggedOnConnectionFailsWith809) {
  FConn->Close();
  FConn->AfterConnect = [](TObject* AConn) { static_cast<TQXCustomConnection*>(AConn)->Close(); };
  TStringList lines;
  lines.Add(u"insert into t values ('a');");
  lines.Add(u"insert into t values ('b');");
  EXPECT_FALSE(FScript->ExecuteScript(&lines));
  // Both commands fail on their own: the first failure does not stop the run.
  EXPECT_EQ(FScript->GetTotalErrors(), 2);
  const auto errors = Lines(TQXScriptOuputKind::soError);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_NE(errors[0].find(u"-809. Cannot execute command. Not logged on"), String::npos) << Utf8Encode(errors[0]);
  EXPECT_FALSE(FScript->GetCommandIntf());
  // The handler has to go before the next Open, or it would close the connection again and Rows
  // would have nothing to read through.
  FConn->AfterConnect = nullptr;
  FConn->Open();
  EXPECT_EQ(Rows(), u"");
}

// The script's fetch, format and resource options come from its connection unless set on the
// script, and are the ones its physical command runs with; in traces and errors the script is
// named after itself (or its address) and is a child of its connection.
TEST_F(CompScriptSQLite, TheScriptHoldsTheOptionsOfItsCommandAndIsAChildOfItsConnection) {
  FConn->GetFetchOptions()->SetRowsetSize(17);
  EXPECT_EQ(FScript->GetFetchOptions()->GetRowsetSize(), 17) << "inherited from the connection";
  // Setting the value on the script ends the inheritance for it and does not write back: the
  // connection keeps 17.
  FScript->GetFetchOptions()->SetRowsetSize(3);
  EXPECT_EQ(FConn->GetFetchOptions()->GetRowsetSize(), 17);
  TStringList lines;
  lines.Add(u"insert into t values ('a');");
  EXPECT_TRUE(FScript->ExecuteScript(&lines));
  // This reference keeps the command alive after the connection closes below, so that its options
  // can still be looked at.
  IPtr<IQXPhysCommand> cmd = FScript->GetCommandIntf();
  ASSERT_TRUE(cmd);
  ASSERT_TRUE(cmd->GetOptions());
  // Compares addresses, not values: the command uses the script's own options object, so a change
  // on the script reaches it.
  EXPECT_EQ(cmd->GetOptions()->GetFetchOptions(), FScript->GetFetchOptions()) << "the command runs with the script's";
  EXPECT_EQ(cmd->GetOptions()->GetFetchOptions()->GetRowsetSize(), 3);
  FConn->Close();
  ASSERT_TRUE(cmd->GetOptions());
  EXPECT_NE(cmd->GetOptions()->GetFetchOptions(), FScript->GetFetchOptions())
      << "a released command keeps no options of the script";

  IPtr<IQXStanObject> obj = IPtr<IQXStanObject>::Query(static_cast<IQXScriptEngineIntf*>(FScript.get()));
  ASSERT_TRUE(obj);
  const String unnamed = obj->GetName();
  // An unnamed script gives "$", 16 characters of address and the class name, so the class part
  // begins at index 17.
  ASSERT_EQ(unnamed.size(), String(u"$: TQXScript").size() + 16) << Utf8Encode(unnamed);
  EXPECT_EQ(unnamed[0], u'$');
  EXPECT_EQ(unnamed.substr(17), u": TQXScript");
  FScript->SetName(u"Loader");
  // The same object reports the new name without being queried again, so the name is made up at
  // the call.
  EXPECT_EQ(obj->GetName(), u"Loader: TQXScript");
  IPtr<IQXStanObject> parent = obj->GetParent();
  ASSERT_TRUE(parent);
  EXPECT_EQ(parent->GetName(), IPtr<IQXStanObject>::Query(static_cast<IInterface*>(FConn.get()))->GetName());
  FScript->SetConnection(nullptr);
  EXPECT_FALSE(obj->GetParent());
  EXPECT_FALSE(FScript->GetParentOptions()) << "no connection, no parent options";
}

// The published properties go into the form text only where they differ from their defaults,
// and come back from it.
TEST_F(CompScriptSQLite, PublishedPropertiesStreamAndReadBack) {
  // An untouched component: none of these names may appear in its text, since its values are the
  // defaults.
  TQXScript plain;
  const String empty = ObjectToText(&plain);
  for (const char16_t* name : {u"SQLScriptFileName", u"ScriptOptions", u"Arguments", u"FetchOptions"})
    EXPECT_EQ(empty.find(name), String::npos) << Utf8Encode(name) << "\n" << Utf8Encode(empty);

  FScript->SetSQLScriptFileName(u"load.sql");
  TQXSQLScript* item = FScript->GetSQLScripts()->Add();
  item->SetName(u"setup");
  item->GetSQL()->Add(u"create table x (v int);");
  item->GetSQL()->Add(u"insert into x values (1);");
  FScript->GetScriptOptions()->SetCommitEachNCommands(5);
  FScript->GetScriptOptions()->SetSpoolFileName(u"out.log");
  FScript->GetArguments()->Add(u"first");
  FScript->GetArguments()->Add(u"second one");
  FScript->GetFetchOptions()->SetRowsetSize(9);
  const String text = ObjectToText(FScript.get());
  TQXScript back;
  // Read into a fresh component, so that a value found there can only have come from the text.
  ReadObjectText(text, &back);
  EXPECT_EQ(back.GetSQLScriptFileName(), u"load.sql");
  ASSERT_EQ(back.GetSQLScripts()->GetCount(), 1) << Utf8Encode(text);
  EXPECT_EQ(back.GetSQLScripts()->GetItems(0)->GetName(), u"setup");
  EXPECT_EQ(back.GetSQLScripts()->GetItems(0)->GetSQL()->GetText(), item->GetSQL()->GetText());
  EXPECT_EQ(back.GetScriptOptions()->GetCommitEachNCommands(), 5);
  EXPECT_EQ(back.GetScriptOptions()->GetSpoolFileName(), u"out.log");
  EXPECT_EQ(back.GetArguments()->GetText(), FScript->GetArguments()->GetText());
  EXPECT_EQ(back.GetFetchOptions()->GetRowsetSize(), 9);
  EXPECT_EQ(text.find(u"Connection"), String::npos) << "components are no values of the text";
}

TEST_F(CompScriptSQLite, AScriptPutOnAFormInTheDesignerTakesItsDefaultConnection) {
  TComponent form;
  // The form owns the connection and the scripts created here and frees them with itself, so there
  // is no delete.
  auto* conn = new TQXConnection(&form);
  EXPECT_EQ((new TQXScript(&form))->GetConnection(), nullptr) << "at run time nothing is chosen for it";
  // Must come before the second script is made: the connection is chosen while the script is being
  // constructed.
  form.SetDesigning(true);
  EXPECT_EQ((new TQXScript(&form))->GetConnection(), conn);
}

TEST_F(CompScriptSQLite, TheComponentDisconnectingReleasesTheEnginesObjects) {
  TStringList lines;
  lines.Add(u"insert into t values ('a');");
  EXPECT_TRUE(FScript->ExecuteScript(&lines));
  // After a run the script keeps its command and connection for the next one; closing the
  // connection is what makes it let go of them.
  ASSERT_TRUE(FScript->GetCommandIntf());
  FConn->Close();
  EXPECT_FALSE(FScript->GetCommandIntf());
  EXPECT_FALSE(FScript->GetConnectionIntf());
  // The next run connects again.
  EXPECT_TRUE(FScript->ExecuteScript(&lines));
  EXPECT_EQ(Rows(), u"a,a");
}

TEST_F(CompScriptSQLite, AStringWithTheDriverPrefixOpensTheConnection) {
  FConn->Close();
  // Emptied so that the driver name checked below can only come from the script's option: the
  // string passed to OpenConnection names just the database.
  FConn->GetParams()->Clear();
  FScript->GetScriptOptions()->SetDriverID(u"SQLite");
  EXPECT_EQ(FScript->GetRDBMSKind(), TQXRDBMSKind::mkSQLite);
  FScript->OpenConnection(u"Database=" + FDatabase);
  EXPECT_TRUE(FConn->GetConnected());
  EXPECT_EQ(FConn->GetParams()->GetValues(u"DriverID"), u"SQLite");
  EXPECT_EQ(FScript->GetScriptOptions()->GetActualCommandSeparator(), u";");
  // The client library goes into the driver's definition.
  FScript->GetScriptOptions()->SetClientLib(u"libsqlite3.so.0");
  FScript->OpenConnection(u"Database=" + FDatabase);
  IPtr<IQXStanDefinition> def = QXPhysManager()->GetDriverDefs()->FindDefinition(u"SQLite");
  ASSERT_TRUE(def);
  EXPECT_EQ(def->GetAsString(u"VendorLib"), u"libsqlite3.so.0");
}

}  // namespace

// The abort: from another thread while a long statement runs; the run ends aborted.
TEST_F(CompScriptSQLite, AbortFromAnotherThreadEndsTheRunAborted) {
  TStringList lines;
  // The recursion has no end of its own; the limit bounds it at two billion rows, far more than
  // can be finished before the abort arrives.
  lines.Add(u"insert into t select 'x' from (with recursive c(n) as (select 1 union all select n + 1 from c) "
            u"select n from c limit 2000000000);");
  lines.Add(u"insert into t values ('after');");
  std::atomic<bool> done{false};
  std::thread aborter([&] {
    // An abort that lands before the statement starts does not reach it: abort until the run ends.
    bool running = false;
    while (!done) {
      // Once the run has been seen running, this stays true, so the aborts go on even if the
      // status changes. Before that nothing is aborted, because the run may not have begun.
      running = running || FScript->GetStatus() == TQXScriptStatus::ssRunning;
      if (running && FScript->GetCurrentCommand() != nullptr) FScript->AbortJob(false);
      (void)FScript->GetCallStack();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  FScript->ExecuteScript(&lines);
  // Set before the join: the other thread leaves its loop only on this flag, and waiting first
  // would never end.
  done = true;
  aborter.join();
  EXPECT_EQ(FScript->GetStatus(), TQXScriptStatus::ssAborted);
  // The second insert was not reached: the abort ends the whole run, not just the statement it
  // interrupts.
  EXPECT_EQ(Rows().find(u"after"), String::npos);
}
