// The built-in script commands over a real SQLite file: result printing, feedback, missing
// objects, procedure calls, nested scripts, ending a run, the separator, the user's handlers,
// help, spooling, host commands and connecting. Scripts live in a folder of the test's own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>
#include <atomic>
#include <chrono>

#include "RtlBcd.h"
#include "RtlDateTime.h"
#include "RtlFiles.h"
#include "RtlLocale.h"
#include "RtlObjText.h"
#include "RtlString.h"
#include "uQXCompClient.h"
#include "uQXCompDataMove.h"
#include "uQXCompScript.h"
#include "uQXCompScriptCommands.h"
#include "uQXStanOption.h"
#include "uQXStanParam.h"
#include "uQXCompClient_SQLite_fixture.h"
#include "../uQXCompScript_Abort_fixture.h"

using namespace Quonix;

namespace {

using namespace QuonixTest;
using K = TQXScriptOuputKind;

// Reads in binary mode, so the line ends come back as they are on disk and the tests can compare
// "\r\n" exactly. A file that cannot be opened gives an empty string, not an error.
std::string FileText(const std::string& AFile) {
  std::ifstream in(AFile, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// rfind with position 0 tries the match at the start alone, so a long text is not searched
// through. An empty head matches every text.
bool StartsWith(const String& AText, const String& AHead) { return AText.rfind(AHead, 0) == 0; }

// Each test gets a folder, an open connection with an empty table t, and a script engine on that
// connection. What the engine writes goes through OnConsolePut into FOut, kept with its kind and
// in order. Run empties FOut before it starts; a test that calls ExecuteFile a second time has to
// do that itself.
class CompScriptCommands : public CompSQLite {
 protected:
  void SetUp() override {
    CompSQLite::SetUp();
    std::random_device rd;
    // Two draws make a 64-bit token which, beside the process id, keeps test processes running at
    // the same time out of each other's folders. TearDown deletes the whole folder, so a shared
    // one would lose another process's files.
    const uint64_t token = (static_cast<uint64_t>(rd()) << 32) ^ rd();
    char name[64];
    std::snprintf(name, sizeof name, "qxscrcmd_%d_%016llx", static_cast<int>(getpid()),
                  static_cast<unsigned long long>(token));
    FDir = (std::filesystem::path(Utf8Encode(GetTempDir())) / name).string();
    std::filesystem::create_directories(FDir);
    FConn = std::make_unique<TQXConnection>();
    FConn->SetConnectionString(u"DriverID=SQLite;Database=" + FDatabase);
    FConn->SetLoginPrompt(false);
    FConn->Open();
    RunSQL(*FConn, u"create table t (v varchar(20))");
    FScript = std::make_unique<TQXScript>();
    // The script is handed a plain pointer and FConn keeps the ownership, so the connection has to
    // outlive the script. TearDown frees the two in that order.
    FScript->SetConnection(FConn.get());
    FScript->OnConsolePut = [this](TQXScript*, const String& AMsg, K AKind) { FOut.push_back({AKind, AMsg}); };
  }
  void TearDown() override {
    // The script goes before the connection it points to, and both go before the folder, where
    // some tests have opened database files and spools.
    FScript.reset();
    FConn.reset();
    std::error_code ec;
    // The error_code overload reports a failed removal without throwing, so the base's TearDown
    // below still runs when a file cannot be deleted.
    std::filesystem::remove_all(FDir, ec);
    CompSQLite::TearDown();
  }
  // A file of the test's folder with this text; its full name.
  String Write(const std::string& AName, const std::string& AText) {
    // AName may hold a subfolder, as in "lib/sub.sql"; the missing folders are made first because
    // ofstream does not create them.
    const std::filesystem::path p = std::filesystem::path(FDir) / AName;
    std::filesystem::create_directories(p.parent_path());
    // The stream is a temporary, flushed and closed at the end of this statement, so the text is
    // complete on disk before a script reads it. Binary mode keeps "\n" as one byte on every
    // platform.
    std::ofstream(p, std::ios::binary) << AText;
    return Utf8Decode(p.string());
  }
  // Runs the text as one script and returns what ExecuteScript returns. FOut then holds the output
  // of this run alone, while options, macros and parameters set on FScript beforehand stay in
  // force, which several tests use to carry state from one Run to the next.
  bool Run(const String& AText) {
    FOut.clear();
    TStringList lines;
    lines.SetText(AText);
    return FScript->ExecuteScript(&lines);
  }
  std::vector<String> Lines(K AKind) const {
    std::vector<String> r;
    for (const auto& [kind, msg] : FOut)
      if (kind == AKind) r.push_back(msg);
    return r;
  }
  // Everything written, one line each, for failure messages.
  std::string All() const {
    std::string r;
    for (const auto& [kind, msg] : FOut) r += Utf8Encode(GetEnumName(kind)) + ": " + Utf8Encode(msg) + "\n";
    return r;
  }
  // Runs AInspect on the first command of the text, as the script's parser cuts it (nullptr when
  // there is none).
  template <class F>
  void WithCommand(const String& AText, F AInspect) {
    // Tests call this after a run as well as before one, so the finished flag is put back before
    // the parser gets the engine.
    FScript->SetFinished(false);
    TQXSQLScripts* scripts = FScript->GetSQLScripts();
    scripts->Clear();
    scripts->Add()->GetSQL()->SetText(AText);
    TQXTextFile* text = nullptr;
    // The engine lends the text through the third argument, and each GetText is paired with a
    // ReleaseText, on the normal path below and in the catch block.
    FScript->GetText(String(), TQXScriptTextMode::smRead, text);
    try {
      // The parser and the command live inside the try block, so both are destroyed before the
      // text they were made from is released. That holds for an exception too, since the block is
      // unwound before the handler starts.
      TQXScriptParser parser(String(), nullptr, text, FScript->GetScriptOptions());
      // ExtractCommand hands over a command the caller must delete. It may throw on bad syntax,
      // which is how the COPY grammar test gets its error code.
      std::unique_ptr<TQXScriptCommand> cmd(parser.ExtractCommand(FScript.get()));
      AInspect(cmd.get());
    } catch (...) {
      // The text and the script list are put back before the exception goes on, so a test that
      // catches a parse error can use the same engine for its next case.
      FScript->ReleaseText(String(), TQXScriptTextMode::smRead, text);
      scripts->Clear();
      throw;
    }
    FScript->ReleaseText(String(), TQXScriptTextMode::smRead, text);
    scripts->Clear();
  }
  String DumpOf(const String& AText) {
    String dump;
    WithCommand(AText, [&](TQXScriptCommand* ACmd) { dump = ACmd ? ACmd->Dump() : String(u"<none>"); });
    return dump;
  }
  std::string Rows(TQXConnection& AConn) {
    // The inner select fixes the order by rowid, the order of insertion here, before the values
    // are joined. group_concat over no rows is null, so coalesce turns an empty table into an
    // empty string.
    return Utf8Encode(Value(AConn, u"select coalesce(group_concat(v, ','), '') from (select v from t order by rowid)"));
  }

  std::string FDir;
  std::unique_ptr<TQXConnection> FConn;
  std::unique_ptr<TQXScript> FScript;
  std::vector<std::pair<K, String>> FOut;
};

// =============================================================================================
// Results, feedback, missing objects

TEST(ScriptCells, CutsAndPadsWithinTheWidthEvenWhenItLeavesNoRoomForTheMarker) {
  struct Case {
    const char16_t* Text;
    int Width;
    bool Left;
    const char16_t* Cell;
  };
  // The marker " ..." takes four places. A width of 7 leaves three for text, giving "abc ...", and
  // 5 leaves one, giving "a ...". At 4 or less there is no room for text beside the marker, so the
  // text is cut bare: "abcd", "ab". Zero and negative widths give an empty cell.
  const Case cases[] = {
      {u"abc", 5, true, u"abc  "},     {u"abc", 5, false, u"  abc"},    {u"abcdefgh", 7, true, u"abc ..."},
      {u"abcdef", 5, true, u"a ..."},  {u"abcdef", 4, true, u"abcd"},   {u"abcdef", 2, false, u"ab"},
      {u"abcdef", 0, true, u""},       {u"abcdef", -3, true, u""},      {u"", 3, true, u"   "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8Encode(String(c.Text)) + " in " + std::to_string(c.Width));
    EXPECT_EQ(QXScriptFormatCell(c.Text, c.Width, c.Left), c.Cell);
  }
}

TEST_F(CompScriptCommands, PrintsTextRightAlignedNumbersNullsCutTextBytesAndTimes) {
  RunSQL(*FConn, u"create table p (s varchar(30), n integer, b blob, tm time)");
  RunSQL(*FConn, u"insert into p values ('abc', 42, x'41014209', '10:20:30')");
  RunSQL(*FConn, u"insert into p values ('a long text value', null, null, null)");
  // Eight is the width of the text and byte columns in all the lines expected below; the number
  // and time columns have widths of their own. Timing is off because the feedback line is compared
  // whole.
  FScript->GetScriptOptions()->SetMaxStringWidth(8);
  FScript->GetScriptOptions()->SetTiming(false);
  EXPECT_TRUE(Run(u"select s, n, b, tm from p order by rowid;")) << All();
  const std::vector<String> data = Lines(K::soData);
  ASSERT_EQ(data.size(), 4u) << Utf8Encode(data.empty() ? String() : data[0]);
  // Captions and dashes as wide as the values; strings and bytes on the left, the rest right.
  // SQLite's integers are 64-bit ones, as wide as the lowest of them.
  EXPECT_EQ(data[0], u"s       " u"  " + String(20, u' ') + u"n" + u"  b       " u"  " + String(9, u' ') + u"tm");
  EXPECT_EQ(data[1], String(8, u'-') + u"  " + String(21, u'-') + u"  " + String(8, u'-') + u"  " + String(11, u'-'));
  // The bytes 41 01 42 09 print as A, then #1 for the control byte, then B and a real tab. That is
  // five characters, so three blanks fill the cell up to 8.
  EXPECT_EQ(data[2], u"abc     " u"  " + String(19, u' ') + u"42" + u"  A#1B\t   " u"  " + u"   10:20:30");
  // The long text keeps four characters, "a lo", and the marker fills the other four places. A
  // null prints as blanks over the full column width, so the columns after it stay in line.
  EXPECT_EQ(data[3], u"a lo ..." u"  " + String(21, u' ') + u"  " + String(8, u' ') + u"  " + String(11, u' '));
  EXPECT_EQ(Lines(K::soCommand), std::vector<String>{u"2 rows selected."});
  EXPECT_EQ(Lines(K::soSeparator).size(), 1u);

  // A date is printed whole, as the day alone.
  RunSQL(*FConn, u"create table pd (d date)");
  RunSQL(*FConn, u"insert into pd values ('2024-02-29')");
  EXPECT_TRUE(Run(u"select d from pd;")) << All();
  ASSERT_EQ(Lines(K::soData).size(), 3u) << All();
  // The expected day is built with DateToStr, not written out, because its form follows the format
  // settings in force. It is then padded on the left to the 16 places of the column.
  const String day = DateToStr(EncodeDate(2024, 2, 29));
  EXPECT_EQ(Lines(K::soData)[2], String(16 - day.size(), u' ') + day);

  // Without headings only the rows; no feedback without FeedbackCommands.
  FScript->GetScriptOptions()->SetColumnHeadings(false);
  FScript->GetScriptOptions()->SetFeedbackCommands(false);
  EXPECT_TRUE(Run(u"select s from p where n = 42;"));
  // A single row remains, still padded to eight places: the column width does not depend on the
  // heading being printed.
  EXPECT_EQ(Lines(K::soData), std::vector<String>{u"abc     "});
  EXPECT_TRUE(Lines(K::soCommand).empty());
}

// Ten rows at two per page make five pages. Each page spends its five lines on caption, dashes,
// two rows and the separator, so the pattern "H-rr|" has to come out five times.
TEST_F(CompScriptCommands, EveryPageStartsWithTheHeaders) {
  for (int i = 0; i < 10; ++i) RunSQL(*FConn, u"insert into t values ('r" + IntToStr(i) + u"')");
  FScript->GetScriptOptions()->SetPageSize(5);
  EXPECT_TRUE(Run(u"select v from t;"));
  // Pages of 5 lines: two header lines and two rows, then an empty line.
  std::vector<String> shape;
  for (const auto& [kind, msg] : FOut) {
    // Tells the lines apart by their start: the padded caption begins with "v ", the rule with
    // dashes, and the rows with "r" from the values inserted above. No value may begin with "v "
    // or "--", or it would be taken for a header.
    if (kind == K::soData) shape.push_back(StartsWith(msg, u"v ") ? u"H" : StartsWith(msg, u"--") ? u"-" : u"r");
    if (kind == K::soSeparator) shape.push_back(u"|");
  }
  String joined;
  for (const String& s : shape) joined += s;
  EXPECT_EQ(joined, u"H-rr|H-rr|H-rr|H-rr|H-rr|");
}

TEST_F(CompScriptCommands, FeedbackTellsRowsProcessedOkAndTheTime) {
  struct Case {
    const char16_t* SQL;
    bool Timing;
    const char16_t* Line;  // the start of the one feedback line; nullptr for none
  };
  // The cases share one table and depend on their order. Three rows go in, exactly one of them is
  // 'a' for the update, and none is 'none' for the delete and the selects. The drop needs the
  // table created one case before it.
  const Case cases[] = {
      {u"insert into t select 'a' union all select 'b' union all select 'c';", true, u"3 rows processed ["},
      {u"update t set v = 'x' where v = 'a';", false, u"1 row processed."},
      {u"delete from t where v = 'none';", false, u"no rows processed."},
      {u"create table other (x integer);", true, u"Ok ["},
      {u"drop table other;", false, u"Ok."},
      {u"select v from t where v = 'none';", true, u"["},
      {u"select v from t where v = 'none';", false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8Encode(String(c.SQL)));
    FScript->GetScriptOptions()->SetTiming(c.Timing);
    EXPECT_TRUE(Run(c.SQL)) << All();
    std::vector<String> lines = Lines(K::soCommand);
    // A select without rows may first say that it found none. That line is taken out so the two
    // select cases check the time alone: one line with timing on, nothing with it off.
    if (!lines.empty() && lines[0] == u"no rows selected.") lines.erase(lines.begin());
    if (c.Line == nullptr) {
      EXPECT_TRUE(lines.empty());
      continue;
    }
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(StartsWith(lines[0], c.Line)) << All();
    EXPECT_EQ(lines[0].back(), u'.');
    // "[hh:mm:ss.mmm]" closes a timed line.
    if (c.Timing) {
      // The stamp "[hh:mm:ss.mmm]" is 14 characters and the full stop after it makes 15. Counted
      // from the bracket, the colons stand at 3 and 6, the point at 9 and the closing bracket at
      // 13.
      ASSERT_GE(lines[0].size(), 15u);
      const String time = lines[0].substr(lines[0].size() - 15);
      EXPECT_TRUE(time[0] == u'[' && time[3] == u':' && time[6] == u':' && time[9] == u'.' && time[13] == u']')
          << Utf8Encode(time);
    }
  }
}

TEST_F(CompScriptCommands, SeveralResultSetsAndParametersByName) {
  TQXParam* p = FScript->GetParams()->Add();
  p->SetName(u"val");
  p->SetDataType(TFieldType::ftString);
  p->SetAsString(u"bound");
  FScript->GetScriptOptions()->SetTiming(false);
  // The separator becomes "//" so that the semicolon between the two selects does not split them:
  // both go to the server as one command, which answers with two result sets.
  EXPECT_TRUE(Run(u"insert into t values (:val);\nDELIMITER //\nselect 1 as a; select v as b from t//"));
  EXPECT_EQ(Rows(*FConn), "bound");
  const std::vector<String> data = Lines(K::soData);
  // Each result set prints a caption, a rule and one row, three lines in all. The captions are
  // therefore at 0 and 3, the values at 2 and 5. Trim leaves the column widths out of the check.
  ASSERT_EQ(data.size(), 6u);
  EXPECT_EQ(Trim(data[0]), u"a");
  EXPECT_EQ(Trim(data[2]), u"1");
  EXPECT_EQ(Trim(data[3]), u"b");
  EXPECT_EQ(Trim(data[5]), u"bound");
  EXPECT_EQ(Lines(K::soCommand), (std::vector<String>{u"1 row processed.", u"1 row selected.", u"1 row selected."}));
}

TEST_F(CompScriptCommands, AnArrayOfParameterRowsGoesInOneExecution) {
  TQXParam* p = FScript->GetParams()->Add();
  p->SetName(u"val");
  p->SetDataType(TFieldType::ftString);
  // The parameter holds three values and the script's ParamArraySize is set to the same number.
  // The single feedback line with 3 rows, in place of three lines with one, shows that they went
  // in one execution.
  p->SetArraySize(3);
  for (int i = 0; i < 3; ++i) p->SetAsStrings(i, u"r" + IntToStr(i));
  FScript->GetScriptOptions()->SetParamArraySize(3);
  FScript->GetScriptOptions()->SetTiming(false);
  EXPECT_TRUE(Run(u"insert into t values (:val);")) << All();
  EXPECT_EQ(Rows(*FConn), "r0,r1,r2");
  EXPECT_EQ(Lines(K::soCommand), std::vector<String>{u"3 rows processed."});
}

TEST_F(CompScriptCommands, AMissingObjectIsNamedOrCounted) {
  struct Case {
    bool DropNonexist;
    const char16_t* SQL;
    int Errors;
  };
  // With the option on, a drop or an alter of a missing table gives a message and no error. An
  // insert into a missing table stays an error even then, and with the option off so does the
  // drop. The error total starts afresh for each run, which is why the last two cases both expect
  // 1.
  const Case cases[] = {
      {true, u"drop table nothere;", 0},
      {true, u"alter table nothere add column x integer;", 0},
      {false, u"drop table nothere;", 1},
      {true, u"insert into nothere values (1);", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8Encode(String(c.SQL)) + (c.DropNonexist ? " on" : " off"));
    FScript->GetScriptOptions()->SetDropNonexistObj(c.DropNonexist);
    EXPECT_EQ(Run(c.SQL), c.Errors == 0) << All();
    EXPECT_EQ(FScript->GetTotalErrors(), c.Errors);
    EXPECT_EQ(Lines(K::soError).size(), static_cast<size_t>(c.Errors));
    const std::vector<String> cmd = Lines(K::soCommand);
    if (c.Errors == 0) {
      ASSERT_FALSE(cmd.empty());
      EXPECT_EQ(cmd[0], u"[nothere] does not exists.");
    }
  }
}

TEST_F(CompScriptCommands, ExecuteAndCallGoThroughTheDialectsCallAndVerifyShowsSubstitutions) {
  FScript->GetScriptOptions()->SetTiming(false);
  EXPECT_TRUE(Run(u"EXEC abs(-5)\nCALL upper('x')"));
  const std::vector<String> data = Lines(K::soData);
  ASSERT_EQ(data.size(), 6u);
  EXPECT_EQ(Trim(data[2]), u"5");
  EXPECT_EQ(Trim(data[5]), u"X");
  EXPECT_EQ(DumpOf(u"EXECUTE abs(-5)"), u"<execute> [abs(-5)]");

  TQXMacro* m = FScript->GetMacros()->Add();
  m->SetName(u"who");
  // The macro's data carries its own quotes and mdRaw puts it into the SQL as it stands, so values
  // (&who) becomes values ('w').
  m->SetData(Variant(String(u"'w'")), TQXMacroDataType::mdRaw);
  FScript->GetScriptOptions()->SetVerify(true);
  EXPECT_TRUE(Run(u"insert into t\nvalues (&who);"));
  EXPECT_EQ(Rows(*FConn), "w");
  EXPECT_EQ(Lines(K::soMacro), (std::vector<String>{u"old 2:values (&who)", u"new 2:values ('w')"}));
}

// =============================================================================================
// Nested scripts, ending a run

TEST_F(CompScriptCommands, NestedScriptsFindTheirFilesTakeArgumentsAndShareTheTotals) {
  Write("lib/sub.sql", "insert into t values ('sub-&1');\n");
  Write("paths/other.sql", "insert into t values ('other');\ninsert into nowhere values (1);\n");
  const String main = Write("lib/main.sql",
                            "insert into t values ('main-&1');\n"
                            "@@sub.sql inner\n"
                            "insert into t values ('back-&1');\n"
                            "@other\n"
                            "  @sub.sql;\n");
  FScript->GetScriptOptions()->SetDefaultScriptPath(Utf8Decode(FDir + "/paths"));
  FScript->GetScriptOptions()->SetTiming(false);
  EXPECT_FALSE(FScript->ExecuteFile(main, {u"outer"}));
  EXPECT_EQ(Rows(*FConn), "main-outer,sub-inner,back-outer,other");
  // The table that is not there, and "@sub.sql" after a blank sent as SQL.
  EXPECT_EQ(FScript->GetTotalErrors(), 2) << All();
  const std::vector<String> script = Lines(K::soScript);
  // Three scripts give a start and an end line each, nested in this order: main starts, sub
  // starts, sub ends, other starts, other ends, main ends. The error in other is counted again in
  // main's line, which therefore tells 2.
  ASSERT_EQ(script.size(), 6u);
  EXPECT_TRUE(StartsWith(script[1], u"Running script [" + Utf8Decode(FDir + "/lib/sub.sql")));
  EXPECT_EQ(script[2], u"Script [" + Utf8Decode(FDir + "/lib/sub.sql") + u"] finished without errors.");
  EXPECT_TRUE(StartsWith(script[4], u"Script [other] finished with [1] error")) << Utf8Encode(script[4]);
  EXPECT_TRUE(StartsWith(script[5], u"Script [" + main + u"] finished with [2] errors")) << Utf8Encode(script[5]);
  // A script that is not there fails the check before anything runs.
  RunSQL(*FConn, u"delete from t");
  // ExecuteFile does not pass through Run, so the output of the first script has to be dropped
  // here; otherwise its errors would be counted with the new one.
  FOut.clear();
  const String missing = Write("lib/missing.sql", "insert into t values ('x');\n@@missing_file_here.sql\n");
  EXPECT_FALSE(FScript->ExecuteFile(missing));
  EXPECT_EQ(FScript->GetTotalErrors(), 1);
  ASSERT_EQ(Lines(K::soError).size(), 1u);
  EXPECT_NE(Lines(K::soError)[0].find(u"missing_file_here.sql"), String::npos);
  EXPECT_EQ(Rows(*FConn), "");
  EXPECT_EQ(DumpOf(u"@@x.sql a 'b c'"), u"<@@> [x.sql] [a] [b c]");
  EXPECT_EQ(DumpOf(u"@x"), u"<@> [x]");
}

// A nested script runs on the engine through ExecuteAll(parser): its commands report the call
// stack from the outermost script down to themselves and drive the progress, and the outer run
// goes on after it with its own status, totals and position.
TEST_F(CompScriptCommands, ANestedParserRunShowsInTheCallStackAndTheProgress) {
  const String inner = Write("inner.sql", "insert into t values ('i1');\ninsert into t values ('i2');\n");
  const String outer = Write("outer.sql",
                             "insert into t values ('o1');\n"
                             "@@inner.sql\n"
                             "insert into t values ('o2');\n");
  std::vector<String> stacks, progressStacks;
  // This takes the place of the fixture's handler, so FOut stays empty in this test. The call
  // stack is read inside the callback because it describes the place where the run is at that
  // moment.
  FScript->OnConsolePut = [&](TQXScript* S, const String&, K) { stacks.push_back(S->GetCallStack()); };
  FScript->OnProgress = [&](TQXScript* S) {
    // Progress is also told outside the running state; such calls are left out so that the list
    // holds stacks of commands being carried out.
    if (S->GetStatus() == TQXScriptStatus::ssRunning) progressStacks.push_back(S->GetCallStack());
  };
  EXPECT_TRUE(FScript->ExecuteFile(outer));
  EXPECT_EQ(Rows(*FConn), "o1,i1,i2,o2");
  EXPECT_EQ(FScript->GetStatus(), TQXScriptStatus::ssFinishSuccess);
  // The parsers' reading places: the outer one after the line that started the nested script.
  const auto inInner = [&](const String& AStack) {
    return AStack.starts_with(outer + u" (line ") && AStack.find(u"\r\n" + inner + u" (line ") != String::npos &&
           std::count(AStack.begin(), AStack.end(), u'\n') == 2;
  };
  EXPECT_TRUE(std::any_of(stacks.begin(), stacks.end(), inInner)) << [&] {
    std::string all;
    for (const String& st : stacks) all += Utf8Encode(st) + "|\n";
    return all;
  }();
  EXPECT_TRUE(std::any_of(progressStacks.begin(), progressStacks.end(), inInner)) << "the nested commands move the progress";
  // The outer script's last command comes after the nested ones, on the outer script alone.
  const auto lastInner = std::find_if(stacks.rbegin(), stacks.rend(), inInner);
  ASSERT_NE(lastInner, stacks.rend());
  EXPECT_TRUE(std::any_of(stacks.rbegin(), lastInner, [&](const String& AStack) {
    return AStack.starts_with(outer + u" (line ") && std::count(AStack.begin(), AStack.end(), u'\n') == 1;
  }));
}

// The word stands in a nested script, and neither its own next line nor the caller's may run
// afterwards. So 'after' and 'caller' are never seen, and what happens to 'a' depends on the word
// alone.
TEST_F(CompScriptCommands, ExitCommitsQuitRollsBackAndStopLeavesTheTransaction) {
  struct Case {
    const char* Word;
    const char* Seen;  // by a second connection afterwards
    bool StillActive;
  };
  const Case cases[] = {{"EXIT", "a", false}, {"QUIT", "", false}, {"STOP", "", true}};
  // A second connection sees only what has been committed, so it can tell EXIT from QUIT, which
  // the script's own connection could not show while its transaction was open.
  TQXConnection other;
  other.SetConnectionString(u"DriverID=SQLite;Database=" + FDatabase);
  other.SetLoginPrompt(false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Word);
    RunSQL(*FConn, u"delete from t");
    Write("end.sql", std::string("insert into t values ('a');\n") + c.Word + "\ninsert into t values ('after');\n");
    const String main = Write("main.sql", "@@end.sql\ninsert into t values ('caller');\n");
    FConn->GetConnectionIntf()->GetTransaction()->StartTransaction();
    EXPECT_TRUE(FScript->ExecuteFile(main));
    IPtr<IQXPhysTransaction> tx = FConn->GetConnectionIntf()->GetTransaction();
    EXPECT_EQ(tx->GetActive(), c.StillActive);
    // STOP leaves the transaction to the caller. The test ends it here, before the second
    // connection reads and before the next round empties the table.
    if (tx->GetActive()) tx->Rollback();
    other.Open();
    EXPECT_EQ(Rows(other), c.Seen);
    other.Close();
  }
  EXPECT_EQ(DumpOf(u"EXIT"), u"<commit, exit>");
  EXPECT_EQ(DumpOf(u"quit"), u"<rollback, exit>");
  EXPECT_EQ(DumpOf(u"STOP"), u"<exit>");
}

// The transaction is started twice, so a single commit would only close the inner level. EXIT has
// to go on until none is active, and the row has to be kept.
TEST_F(CompScriptCommands, ExitEndsEveryNestingLevel) {
  IPtr<IQXPhysTransaction> tx = FConn->GetConnectionIntf()->GetTransaction();
  tx->StartTransaction();
  tx->StartTransaction();
  EXPECT_TRUE(Run(u"insert into t values ('a');\nEXIT"));
  EXPECT_FALSE(tx->GetActive());
  EXPECT_EQ(Rows(*FConn), "a");
}

// Starts the transaction again whenever it ends, as an application that always keeps one open.
class TRestartingTxHandler : public TInterfacedObject, public IQXPhysTransactionStateHandler {
  QX_CLASS(TRestartingTxHandler, TInterfacedObject)
  QX_INTERFACES(TInterfacedObject, IQXPhysTransactionStateHandler)
 public:
  explicit TRestartingTxHandler(IQXPhysTransaction* ATx) : FTx(ATx) {}
  // Called both before and after an operation. Starting again is right only once the commit or
  // rollback is over, so calls with ABefore set are passed by, as are operations other than these
  // two.
  void HandleTxOperation(TQXPhysTransactionState AOperation, bool ABefore) override {
    if (!ABefore && (AOperation == TQXPhysTransactionState::tsCommiting ||
                     AOperation == TQXPhysTransactionState::tsRollingback))
      FTx->StartTransaction();
  }
  void HandleDisconnectCommands(TQXPhysDisconnectFilter, TQXPhysDisconnectMode) override {}

 private:
  // A plain pointer that holds no reference, so the transaction must outlive the handler's
  // registration. In the test below the transaction is declared first and is therefore released
  // last.
  IQXPhysTransaction* FTx;
};

TEST_F(CompScriptCommands, ATransactionThatStaysActiveEndsTheRunWithAnError) {
  IPtr<IQXPhysTransaction> tx = FConn->GetConnectionIntf()->GetTransaction();
  IPtr<IQXPhysTransactionStateHandler> handler(new TRestartingTxHandler(tx.Get()));
  for (const char16_t* word : {u"EXIT", u"QUIT"}) {
    SCOPED_TRACE(Utf8Encode(String(word)));
    tx->StartTransaction();
    // The handler is added after StartTransaction and removed before the test's own Rollback. Left
    // in place, it would answer that Rollback with another transaction.
    tx->AddStateHandler(handler.Get());
    EXPECT_FALSE(Run(u"insert into t values ('a');\n" + String(word) + u"\ninsert into t values ('after');"));
    tx->RemoveStateHandler(handler.Get());
    EXPECT_EQ(FScript->GetTotalErrors(), 1);
    const std::vector<String> errors = Lines(K::soError);
    ASSERT_EQ(errors.size(), 1u);
    // EXIT and QUIT end the transaction, find a new one active at once and give up with this code,
    // where repeating the attempt would never end.
    EXPECT_NE(errors[0].find(u"-812"), String::npos) << Utf8Encode(errors[0]);
    EXPECT_TRUE(tx->GetActive());
    tx->Rollback();
    // Only the row behind the word is looked for, since that one may not be there in either round.
    // What became of 'a' is left unchecked.
    EXPECT_EQ(Rows(*FConn).find("after"), std::string::npos);
  }
}

// =============================================================================================
// Separator, user, help, spool, host

TEST_F(CompScriptCommands, ADelimiterMakesOneCommandOfABodyHoldingSemicolons) {
  RunSQL(*FConn, u"create table log (v varchar(20))");
  EXPECT_TRUE(Run(u"DELIMITER //\n"
                  u"create trigger tr after insert on t begin\n"
                  u"  insert into log values (new.v);\n"
                  u"  insert into log values (new.v || '2');\n"
                  u"end//\n"
                  u"DELIMITER ;\n"
                  u"insert into t values ('x');"));
  EXPECT_EQ(Utf8Encode(Value(*FConn, u"select group_concat(v, ',') from log")), "x,x2");
  EXPECT_EQ(DumpOf(u"DELIMITER //"), u"<delimiter> [//]");
}

TEST_F(CompScriptCommands, PromptPauseHelpAndRemarkTalkThroughTheEngine) {
  std::vector<String> paused;
  FScript->OnPause = [&](TQXScript*, const String& AText) { paused.push_back(AText); };
  TQXMacro* m = FScript->GetMacros()->Add();
  m->SetName(u"who");
  m->SetData(Variant(String(u"you")), TQXMacroDataType::mdRaw);
  // Macros are replaced in the arguments of PROMPT and PAUSE as they are in SQL. PAUSE reaches the
  // OnPause handler with its text and adds nothing to the user output, and REMARK leaves no trace
  // at all.
  EXPECT_TRUE(Run(u"PROMPT hello &who\nPAUSE press a key, &who\nREMARK nothing happens\nHELP"));
  EXPECT_EQ(Lines(K::soUserOutput), std::vector<String>{u"hello you"});
  EXPECT_EQ(paused, std::vector<String>{u"press a key, you"});
  // One line per registered class, in registration order.
  const std::vector<String> help = Lines(K::soInfo);
  TQXScriptCommandRegistry* reg = QXScriptCommandRegistry();
  // The expected count is read from the registry, so a newly registered command does not break
  // this check. It does break the fixed positions below if it is registered among the first five.
  ASSERT_EQ(help.size(), static_cast<size_t>(reg->GetCount()));
  EXPECT_EQ(help[0], u"(@ | @@ | START | INput) <script> <arguments> - starts execution of specified script");
  EXPECT_EQ(help[1], u"ACCept <var> (NUMber|CHAR|DATE) [FORmat <fmt>] [DEFault <def>]\r\n"
                     u"    [PROmpt '<prompt>' | NOPRompt] [HIDE] - asks user to enter a variable value");
  EXPECT_EQ(help[2], u"CONnect <Quonix connection string> - connects to the specified DBMS");
  // Only the head of the long COPY help is compared: 64 characters of the first line, the line
  // break and three blanks of the next make 69.
  EXPECT_EQ(help[3].substr(0, 69), u"COPY FROM (FILE '<file>' | SQL '<sql>' [CONnect '<connection>'])\r\n   ");
  EXPECT_EQ(help[4], u"DEFine [<name> | <name>=<value>] - prints all, the specified or sets the specified macro value");
  EXPECT_NE(std::find(help.begin(), help.end(), u"HELP - shows help for all registered commands"), help.end());
  EXPECT_EQ(DumpOf(u"PROMPT hi there"), u"<prompt> [hi there]");
  EXPECT_EQ(DumpOf(u"REM a note"), u"<remark> [a note]");
}

// SPOOL without a name tells the state, with a name it starts a file, and with APPEND it goes on
// behind what is there. "unseen" is written between the two spools and must not reach the file.
// The second SPOOL OFF at the end, with nothing to close, is no error.
TEST_F(CompScriptCommands, SpoolGoesOnAppendsShowsAndGoesOff) {
  const std::string file = FDir + "/out.log";
  const String name = Utf8Decode(file);
  EXPECT_TRUE(Run(u"SPOOL\nSPOOL " + name + u"\nPROMPT one\nSPOOL\nSPOOL OFF\nPROMPT unseen\nSPOOL APPEND " + name +
                  u"\nPROMPT two\nSPOOL OFF\nSPOOL OFF"));
  std::string spooled = FileText(file);
  // Carriage returns are dropped so that the comparison does not depend on the platform's line
  // ends. The state line is in the file because it was printed while the spool was on.
  std::erase(spooled, '\r');
  EXPECT_EQ(spooled, "one\ncurrently spooling to " + file + "\ntwo\n");
  EXPECT_EQ(Lines(K::soInfo), (std::vector<String>{u"not spooling currently", u"currently spooling to " + name}));
  struct Case {
    const char16_t* Text;
    const char16_t* Dump;
  };
  // The words can be shortened, and OUTPUT does the same as SPOOL. APPEND without a file name has
  // nothing to open and counts as off. Quotes allow blanks in a name and are not part of it.
  const Case cases[] = {
      {u"SPOOL", u"<spool> [show]"},
      {u"SPOOL off", u"<spool> [off]"},
      {u"SPO x.log", u"<spool> [on fl=\"x.log\"]"},
      {u"OUTPUT APP x.log", u"<spool> [on fl=\"x.log\", append]"},
      {u"SPOOL APPEND", u"<spool> [off]"},
      {u"SPOOL 'a b.log'", u"<spool> [on fl=\"a b.log\"]"},
  };
  for (const Case& c : cases) EXPECT_EQ(DumpOf(c.Text), c.Dump) << Utf8Encode(String(c.Text));
}

// Both spellings, HOST and "!!", start a shell command and send what it prints to the user output,
// one entry a line. The test needs a shell that knows echo.
TEST_F(CompScriptCommands, HostRunsThroughTheShell) {
  EXPECT_TRUE(Run(u"HOST echo from-the-shell\n!! echo bang"));
  EXPECT_EQ(Lines(K::soUserOutput), (std::vector<String>{u"from-the-shell", u"bang"}));
  EXPECT_EQ(DumpOf(u"SHELL ls -l"), u"<host> [ls -l]");
}

// =============================================================================================
// Connecting

TEST_F(CompScriptCommands, ConnectAndDisconnectTellTheStateAndAFailedConnectCounts) {
  const String good = u"DriverID=SQLite;Database=" + FDatabase;
  // CONNECT opens the script's own connection again, so the insert and the check through FConn
  // reach the same database. One line tells the lost connection, the next the new one, and lines
  // of the form "name = value" follow.
  EXPECT_TRUE(Run(u"DISCONNECT\nCONNECT " + good + u"\ninsert into t values ('c');")) << All();
  EXPECT_EQ(Rows(*FConn), "c");
  const std::vector<String> conn = Lines(K::soConnect);
  ASSERT_GE(conn.size(), 3u);
  EXPECT_EQ(conn[0], u"Not logged on");
  EXPECT_EQ(conn[1], u"Connected to");
  // The session's information under feedback.
  for (size_t i = 2; i < conn.size(); ++i) EXPECT_NE(conn[i].find(u" = "), String::npos) << Utf8Encode(conn[i]);

  // The folder does not exist, so SQLite cannot open or create the file. With BreakOnError on the
  // insert after the failed CONNECT is not reached, and the one error is both counted and printed
  // once.
  const String bad = u"DriverID=SQLite;Database=" + Utf8Decode(FDir) + u"/no/such/dir/x.db;OpenMode=ReadWrite";
  FScript->GetScriptOptions()->SetBreakOnError(true);
  EXPECT_FALSE(Run(u"CONNECT " + bad + u"\ninsert into t values ('never');"));
  EXPECT_EQ(FScript->GetTotalErrors(), 1);
  EXPECT_EQ(Lines(K::soConnect), std::vector<String>{u"Not logged on"});
  EXPECT_EQ(Lines(K::soError).size(), 1u);
}

TEST_F(CompScriptCommands, NeitherEchoNorSpoolNorDumpShowsThePassword) {
  const std::string spool = FDir + "/echo.log";
  FScript->GetScriptOptions()->SetEchoCommands(TQXScriptEchoCommands::ecAll);
  // A trim of 0 echoes the commands at full length, so the password's place at the end of the
  // connection string is not merely cut away.
  FScript->GetScriptOptions()->SetEchoCommandTrim(0);
  const String keyed = Utf8Decode(FDir) + u"/keyed.db";
  const String connect = u"CONNECT DriverID=SQLite;Database=" + keyed + u";Password=Sec-r3t-pw";
  EXPECT_TRUE(Run(u"SPOOL " + Utf8Decode(spool) + u"\n" + connect + u"\nSPOOL OFF")) << All();
  const std::vector<String> echo = Lines(K::soEcho);
  ASSERT_EQ(echo.size(), 3u);
  // The mask is looked for first, in the echo and in the spool, because the absence of the
  // password would prove nothing if the command had not been written there. The checks below then
  // go through every captured line and the whole file.
  EXPECT_NE(echo[1].find(u"Password=*****"), String::npos) << Utf8Encode(echo[1]);
  const std::string text = FileText(spool);
  EXPECT_NE(text.find("Password=*****"), std::string::npos) << text;
  for (const auto& [kind, msg] : FOut) EXPECT_EQ(msg.find(u"Sec-r3t-pw"), String::npos) << Utf8Encode(msg);
  EXPECT_EQ(text.find("Sec-r3t-pw"), std::string::npos) << text;
  EXPECT_EQ(DumpOf(connect), u"<connect> [DriverID=SQLite;Database=" + keyed + u";Password=*****]");
}

// A script that takes its connection for an InterBase one, whatever driver it has.
class TIBKindScript : public TQXScript {
 public:
  using TQXScript::TQXScript;
  // The parser asks the script for the kind of database and picks InterBase's commands by it,
  // while the SQL still goes to the SQLite connection. So the InterBase forms can be tested
  // without a server.
  TQXRDBMSKind GetRDBMSKind() override { return TQXRDBMSKind::mkInterbase; }
};

TEST_F(CompScriptCommands, CreateDatabaseSetsUpTheDefinitionBeforeOpening) {
  // For the SQLite kind CREATE DATABASE is plain SQL. The same statement becomes a command of its
  // own once the script says it is on InterBase.
  EXPECT_EQ(DumpOf(u"CREATE DATABASE 'x.fdb';"), u"<SQL> [CREATE DATABASE 'x.fdb']");
  TIBKindScript script;
  script.SetConnection(FConn.get());
  const String db = Utf8Decode(FDir) + u"/no/such/dir/new.fdb";
  script.GetSQLScripts()->Add()->GetSQL()->SetText(u"CREATE DATABASE '" + db +
                                                   u"' USER 'sysdba' PASSWORD 'pw-Secret9' PAGE_SIZE 8192;");
  TQXTextFile* text = nullptr;
  script.GetText(String(), TQXScriptTextMode::smRead, text);
  {
    // The inner block destroys the parser and the command before the text is released below, in
    // the same order as WithCommand, which cannot be used here because it works on FScript.
    TQXScriptParser parser(String(), nullptr, text, script.GetScriptOptions());
    std::unique_ptr<TQXScriptCommand> cmd(parser.ExtractCommand(&script));
    ASSERT_NE(dynamic_cast<TQXIBCreateDBScriptCommand*>(cmd.get()), nullptr);
    // Running it needs the InterBase driver: the open fails after the definition is set up.
    EXPECT_THROW(cmd->Execute(), EQXException);
    IQXStanConnectionDef* def = FConn->GetResultConnectionDef();
    EXPECT_TRUE(def->GetAsBoolean(u"CreateDatabase"));
    EXPECT_EQ(def->GetDatabase(), db);
    EXPECT_EQ(def->GetUserName(), u"sysdba");
    EXPECT_EQ(def->GetPassword(), u"pw-Secret9");
    EXPECT_EQ(def->GetAsString(u"PageSize"), u"8192");
  }
  script.ReleaseText(String(), TQXScriptTextMode::smRead, text);
}


// =============================================================================================
// SET

TEST_F(CompScriptCommands, SetReachesTheConnectionAndTheCommand) {
  EXPECT_TRUE(Run(u"SET ARRAY 40 SERVEROUTPUT ON SIZE 20000\nSET PARAMARRAY 3")) << All();
  IPtr<IQXPhysCommand> cmd = FScript->GetCommandIntf();
  ASSERT_TRUE(cmd);
  EXPECT_EQ(cmd->GetOptions()->GetFetchOptions()->GetRowsetSize(), 40);
  auto* res = dynamic_cast<TQXTopResourceOptions*>(FScript->GetConnectionIntf()->GetOptions()->GetResourceOptions());
  ASSERT_NE(res, nullptr);
  EXPECT_TRUE(res->GetServerOutput());
  EXPECT_EQ(res->GetServerOutputSize(), 20000);
  // OFF without a size switches the output off and leaves the size of 20000 as it was.
  EXPECT_TRUE(Run(u"SET SERVEROUTPUT OFF PARAMARRAY 1")) << All();
  EXPECT_FALSE(res->GetServerOutput());
  EXPECT_EQ(res->GetServerOutputSize(), 20000);
}

TEST_F(CompScriptCommands, SetNeedingAConnectionThatCannotOpenFailsAndCounts) {
  FConn->Close();
  // With the connection closed, these settings have to open it first. OpenMode=ReadWrite and a
  // folder that does not exist make that fail, so each SET counts one error, and PROMPT shows that
  // the run goes on.
  FConn->SetConnectionString(u"DriverID=SQLite;OpenMode=ReadWrite;Database=" + Utf8Decode(FDir) + u"/no/such/dir/x.db");
  for (const char16_t* text : {u"SET ARRAY 10", u"SET SERVEROUTPUT ON"}) {
    SCOPED_TRACE(Utf8Encode(String(text)));
    EXPECT_FALSE(Run(String(text) + u"\nPROMPT after"));
    EXPECT_EQ(FScript->GetTotalErrors(), 1);
    EXPECT_EQ(Lines(K::soError).size(), 1u) << All();
    EXPECT_EQ(Lines(K::soUserOutput), std::vector<String>{u"after"});
  }
}

TEST_F(CompScriptCommands, SetAutocommitCommitsEveryNCommandsOrEachOnItsOwn) {
  // The interval as the run sees it at each PROMPT (a run restores the options at its end).
  std::vector<int> interval;
  // The replaced handler still fills FOut, so Run and All keep working, and it takes the interval
  // from inside the run at each PROMPT.
  FScript->OnConsolePut = [&](TQXScript* AScript, const String& AMsg, K AKind) {
    FOut.push_back({AKind, AMsg});
    if (AKind == K::soUserOutput) interval.push_back(AScript->GetScriptOptions()->GetCommitEachNCommands());
  };
  EXPECT_TRUE(Run(u"SET AUTOCOMMIT 100\nPROMPT a\nSET AUTOCOMMIT OFF\nPROMPT b\nSET AUTOCOMMIT ON\nPROMPT c")) << All();
  // A number sets the interval. OFF sets it to 0, and so does ON, which uses the transaction's own
  // autocommit instead: ON and OFF are told apart by that option, checked below.
  EXPECT_EQ(interval, (std::vector<int>{100, 0, 0}));
  IPtr<IQXPhysTransaction> tx = FScript->GetConnectionIntf()->GetTransaction();
  EXPECT_TRUE(tx->GetOptions()->GetAutoCommit());
  EXPECT_TRUE(Run(u"SET AUTOCOMMIT OFF")) << All();
  EXPECT_FALSE(tx->GetOptions()->GetAutoCommit());
  EXPECT_EQ(FScript->GetScriptOptions()->GetCommitEachNCommands(), 0);
}

// Out of autocommit the statements run in a transaction that COMMIT or ROLLBACK ends: a
// roll-back takes back what ran since the last end, a commit keeps it.
TEST_F(CompScriptCommands, SetAutocommitOffKeepsChangesUntilCommitOrRollback) {
  EXPECT_TRUE(Run(u"SET AUTOCOMMIT OFF\ninsert into t values ('a');\ninsert into t values ('b');\nROLLBACK;\n"
                  u"insert into t values ('c');\nCOMMIT;\ninsert into t values ('d');\nROLLBACK;"))
      << All();
  EXPECT_EQ(FScript->GetTotalErrors(), 0) << All();
  EXPECT_EQ(Rows(*FConn), "c");
}

TEST_F(CompScriptCommands, SetNamingNoSettingGoesToTheServerAndABadValueCounts) {
  // ROLE is no setting of the script, so the whole line is sent as SQL, and the error is SQLite's
  // own. It does not stop the run. In contrast PAGESIZE is known, so its bad value is refused by
  // the command itself.
  EXPECT_FALSE(Run(u"SET ROLE admin;\ninsert into t values ('after');"));
  // The server's own error: SQLite knows no SET.
  ASSERT_EQ(Lines(K::soError).size(), 1u) << All();
  EXPECT_NE(Lines(K::soError)[0].find(u"syntax error"), String::npos) << All();
  EXPECT_EQ(Rows(*FConn), "after");
  EXPECT_FALSE(Run(u"SET PAGESIZE many;\nSET PAGESIZE 5;"));
  EXPECT_EQ(FScript->GetTotalErrors(), 1);
  ASSERT_EQ(Lines(K::soError).size(), 1u) << All();
  EXPECT_NE(Lines(K::soError)[0].find(u"Invalid SET command argument"), String::npos) << All();
}

TEST_F(CompScriptCommands, CmdsepOffMakesTheRestOneCommandAndOnReturnsToTheConnections) {
  // Under OFF the separator is a letter of an alphabet: words and names in it end nothing, the
  // letter alone on a line does.
  EXPECT_TRUE(Run(u"SET CMDSEP OFF\ninsert into t select 'a;b' union all\n  select 'мяч' from (select 1 as мяч, 2 as имя)"
                  u" where имя = 2;\nя\nSET CMDSEP ON\ninsert into t values ('c');"))
      << All();
  EXPECT_EQ(Utf8Decode(Rows(*FConn)), u"a;b,мяч,c");
}

TEST_F(CompScriptCommands, TermIsTheSeparatorOnTheInterBaseKindAndConsoleOutputElsewhere) {
  TIBKindScript ib;
  ib.SetConnection(FConn.get());
  std::vector<String> shown;
  ib.OnConsolePut = [&](TQXScript*, const String& AMsg, K AKind) {
    // Errors are collected beside the prompts, so an unexpected one would break the comparison
    // below and not pass unnoticed.
    if (AKind == K::soUserOutput || AKind == K::soError) shown.push_back(AMsg);
  };
  TStringList lines;
  // On the InterBase kind the new separator is "^" and the old one follows it. "one; two" then
  // stays a single argument. On other kinds TERM switches the console output, and "hidden" does
  // not appear.
  lines.SetText(u"SET TERM ^ ;\nPROMPT one; two^\nPROMPT three^");
  EXPECT_TRUE(ib.ExecuteScript(&lines));
  EXPECT_EQ(shown, (std::vector<String>{u"one; two", u"three"}));
  EXPECT_TRUE(Run(u"PROMPT shown\nSET TERM OFF\nPROMPT hidden")) << All();
  EXPECT_EQ(Lines(K::soUserOutput), std::vector<String>{u"shown"});
}

// =============================================================================================
// Substitution variables

TEST_F(CompScriptCommands, DefineListsShowsAndSetsMacrosThatSubstituteInSQLAndArguments) {
  RunSQL(*FConn, u"create table emp (v varchar(20))");
  Write("inner_one.sql", "insert into &tab values ('&1');\n");
  // The macros work in three places: in SQL, in the file name of a nested script and in the text
  // of PROMPT. The nested script takes "&tab" from the caller and "&1" from its own argument, so
  // its row goes into emp as from-arg.
  EXPECT_TRUE(Run(u"DEFINE tab=emp\nDEFINE name = 'inner_one'\nDEF tab\nDEFINE missing\n"
                  u"insert into &tab values ('x');\n@" + Utf8Decode(FDir) + u"/&name.sql from-arg\n"
                  u"PROMPT table &tab\nDEFINE"))
      << All();
  EXPECT_EQ(Utf8Encode(Value(*FConn, u"select group_concat(v, ',') from (select v from emp order by rowid)")),
            "x,from-arg");
  EXPECT_EQ(Lines(K::soUserOutput), std::vector<String>{u"table emp"});
  const std::vector<String> macros = Lines(K::soMacro);
  // The first two lines answer "DEF tab" and "DEFINE missing"; the plain DEFINE at the end then
  // lists the macros in the order they were set. Quotes around a value are not kept. More lines
  // may follow, hence at least four.
  ASSERT_GE(macros.size(), 4u) << All();
  EXPECT_EQ(macros[0], u"DEFINE tab = emp");
  EXPECT_EQ(macros[1], u"Symbol missing is UNDEFINED");
  EXPECT_EQ(macros[2], u"DEFINE tab = emp");
  EXPECT_EQ(macros[3], u"DEFINE name = inner_one");
  // Under DEFINE OFF the text goes unchanged; UNDEFINE takes several names and ignores missing ones.
  EXPECT_TRUE(Run(u"SET DEFINE OFF\ninsert into t values ('&tab');\nSET DEFINE ON\nUNDEFINE tab, nothing name\n"
                  u"DEFINE tab"))
      << All();
  EXPECT_EQ(Rows(*FConn), "&tab");
  EXPECT_EQ(Lines(K::soMacro), std::vector<String>{u"Symbol tab is UNDEFINED"});
  EXPECT_EQ(FScript->GetMacros()->FindMacro(u"name"), nullptr);
}

TEST_F(CompScriptCommands, DefineWithoutAValueIsError806) {
  // An equal sign with nothing behind it is an error, not an empty value. The next DEFINE is
  // carried out, so the total stays at 1.
  EXPECT_FALSE(Run(u"DEFINE x =\nDEFINE y=1"));
  EXPECT_EQ(FScript->GetTotalErrors(), 1);
  ASSERT_EQ(Lines(K::soError).size(), 1u);
  EXPECT_NE(Lines(K::soError)[0].find(u"DEFINE requires a value following equal sign"), String::npos) << All();
  EXPECT_EQ(DumpOf(u"DEFINE x = 'a b'"), u"<define> [set def=\"x\", val=\"a b\"]");
  EXPECT_EQ(DumpOf(u"UNDEF a,b c"), u"<undefine> [0=\"a\", 0=\"b\", 0=\"c\"]");
}


// =============================================================================================
// Bind variables

TEST_F(CompScriptCommands, VariableDeclaresListsAndBindsByName) {
  // The plain VARIABLE lists the five declared parameters, VARIABLE c just the one. The two
  // inserts then bind by name: c gives abc, and n + 1 gives 6.
  EXPECT_TRUE(Run(u"VAR n NUMBER = 5\nVARIABLE c CHAR(10) IN = 'abc'\nVARI w NCHAR ( 4 ) OUTPUT\n"
                  u"VARIABLE d VARCHAR2 INOUT\nVAR x NVARCHAR2(3) TABLE 2 = null\nVARIABLE\nVARIABLE c\n"
                  u"insert into t values (:c);\ninsert into t select :n + 1;"))
      << All();
  EXPECT_EQ(Rows(*FConn), "abc,6");
  // VARCHAR2 and NVARCHAR2 are listed as CHAR and NCHAR, and a missing length as 0. A direction is
  // shown when the declaration gave one, an array size when it said TABLE.
  const std::vector<String> listing = {
      u"variable     n", u"datatype     NUMBER",
      u"variable     c", u"datatype     CHAR(10)", u"direction    INPUT",
      u"variable     w", u"datatype     NCHAR(4)", u"direction    OUTPUT",
      u"variable     d", u"datatype     CHAR(0)",  u"direction    INOUT",
      u"variable     x", u"datatype     NCHAR(3)", u"array size   2",
      u"variable     c", u"datatype     CHAR(10)", u"direction    INPUT"};
  EXPECT_EQ(Lines(K::soParam), listing);
  // Separators stand between the five entries of the full listing, which makes four. The listing
  // of the single variable adds none.
  EXPECT_EQ(Lines(K::soSeparator).size(), 4u) << All();
  TQXParam* x = FScript->GetParams()->FindParam(u"x");
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->GetArrayType(), TQXParamArrayType::atPLSQLTable);
  EXPECT_TRUE(x->GetIsNull());
}

TEST_F(CompScriptCommands, VariableParseErrorsAndAnUnknownNameCount) {
  struct Case {
    const char16_t* Text;
    const char16_t* Message;
  };
  // The first two texts fail in parsing. The third names a variable that was never declared, so
  // there is nothing to list, and the last has a value that is no number. Each run has to count
  // exactly one error.
  const Case cases[] = {
      {u"VARIABLE c CHAR(10", u"VARIABLE has missed right brace"},
      {u"VARIABLE c BLOB", u"VARIABLE has unsupported data type"},
      {u"VARIABLE nope", u"nope"},
      {u"VARIABLE n NUMBER = abc", u"abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8Encode(String(c.Text)));
    EXPECT_FALSE(Run(String(c.Text) + u"\nPROMPT next"));
    EXPECT_EQ(FScript->GetTotalErrors(), 1);
    ASSERT_EQ(Lines(K::soError).size(), 1u) << All();
    EXPECT_NE(Lines(K::soError)[0].find(c.Message), String::npos) << All();
  }
  EXPECT_EQ(DumpOf(u"VAR v CHAR(8) TABLE 3 OUT = 'q r'"),
            u"<variable> [set var=\"v\", dt=String, sz=8, tabsz=3, partp=2, val=q r]");
}

TEST_F(CompScriptCommands, AnArrayInsertAfterParamarrayWritesTheValueInEveryRow) {
  // PARAMARRAY comes before the declaration. The one value given is then written into each of the
  // three array rows, so a single insert adds it three times.
  EXPECT_TRUE(Run(u"SET PARAMARRAY 3\nVARIABLE v CHAR(20) = 'row'\ninsert into t values (:v);")) << All();
  EXPECT_EQ(Rows(*FConn), "row,row,row");
}

// An aborted run commits nothing on its way out: the commands after the last commit point stay
// in the open transaction for the caller to end.
TEST_F(CompScriptCommands, AnAbortedRunLeavesItsPartBatchUncommitted) {
  FScript->OnPause = [](TQXScript* AEngine, const String&) { AEngine->AbortJob(false); };
  // With an interval of 2, a and b are committed together and c begins the next batch. The abort
  // comes from the OnPause handler before d runs. The transaction is still open, so the test's own
  // rollback takes c away and leaves a,b.
  Run(u"SET AUTOCOMMIT 2\ninsert into t values ('a');\ninsert into t values ('b');\n"
      u"insert into t values ('c');\nPAUSE stop\ninsert into t values ('d');");
  EXPECT_EQ(FScript->GetStatus(), TQXScriptStatus::ssAborted);
  ASSERT_TRUE(FConn->GetInTransaction());
  FConn->Rollback();
  EXPECT_EQ(Rows(*FConn), "a,b");
}

TEST_F(CompScriptCommands, AnAbortJustBeforeAStatementStartsStopsIt) {
  QXCheckAnAbortJustBeforeAStatementStopsIt(*FConn, u"t");
}

// An array execution returns no result set: a query after SET PARAMARRAY is opened as ever, with
// or without a bound variable, and the next insert is an array again.
TEST_F(CompScriptCommands, AQueryAfterParamarrayReadsItsRowsAndTheArrayGoesOn) {
  FScript->GetScriptOptions()->SetTiming(false);
  // The first insert writes two rows. Both queries must read those two, although an array size is
  // set and the second one binds v, and the last insert adds two more, which makes four.
  EXPECT_TRUE(Run(u"SET PARAMARRAY 2\nVARIABLE v CHAR(20) = 'row'\ninsert into t values (:v);\n"
                  u"select v from t;\nselect v from t where v = :v;\ninsert into t values (:v);"))
      << All();
  EXPECT_EQ(FScript->GetTotalErrors(), 0) << All();
  EXPECT_EQ(Rows(*FConn), "row,row,row,row");
  EXPECT_EQ(Lines(K::soCommand), (std::vector<String>{u"2 rows processed.", u"2 rows selected.", u"2 rows selected.",
                                                      u"2 rows processed."}))
      << All();
}

TEST_F(CompScriptCommands, PrintWritesNameRuleAndValueByTypeAndGoesOnAfterAnUnknownName) {
  EXPECT_TRUE(Run(u"VARIABLE n NUMBER = 5\nVARIABLE longname CHAR(4) = 'ab'\nPRINT nope, n longname\n"
                  u"SET PARAMARRAY 2\nVAR a CHAR(3) = xy\nPRI a"))
      << All();
  const String pad19(19, u' ');
  // The number column is 20 wide with caption and value on the right. A text column is as wide as
  // its variable: CHAR(4) cuts "longname" to "long" and pads "ab". With two array rows the second
  // value follows under its index, [1].
  EXPECT_EQ(Lines(K::soParam), (std::vector<String>{pad19 + u"n", String(20, u'-'), pad19 + u"5", u"long", u"----",
                                                    u"ab  ", u"a  ", u"---", u"xy ", u"  [1]: xy "}));
  ASSERT_EQ(Lines(K::soError).size(), 1u) << All();
  EXPECT_NE(Lines(K::soError)[0].find(u"nope"), String::npos) << All();
  // The unknown name gives an error line, but it is not counted and does not stop PRINT from going
  // on to the other names, so the run as a whole succeeds.
  EXPECT_EQ(FScript->GetTotalErrors(), 0);
  EXPECT_EQ(DumpOf(u"PRINT a, b"), u"<print> [0=\"a\", 0=\"b\"]");
}

TEST_F(CompScriptCommands, AcceptConvertsTheAnswerBeforeTheVariableChanges) {
  const TFormatSettings kept = FormatSettings();
  TFormatSettings fs = TFormatSettings::Invariant();
  // A decimal comma makes "2,5" a valid number for this thread, which shows that ACCEPT reads
  // answers by the format settings in force. The former settings come back right after the run,
  // before an assertion can leave the test.
  fs.DecimalSeparator = u',';
  SetThreadFormatSettings(fs);
  std::vector<std::pair<String, String>> asked;
  std::vector<String> answers;
  // On entry AResult holds the default that ACCEPT offers, recorded here before the answer
  // replaces it. at() throws if more questions come than there are answers.
  FScript->OnConsoleGet = [&](TQXScript*, const String& APrompt, String& AResult) {
    asked.push_back({APrompt, AResult});
    AResult = answers.at(asked.size() - 1);
  };
  // The answers go in order to a, then three times to d. The first date follows its format, the
  // second the thread's settings, and "29.02.2024" does not fit yyyy-mm-dd and is refused. The
  // fifth is never used, because an undeclared variable fails before the question is put.
  answers = {u"2,5", u"2024-02-29", u"02/28/2024", u"29.02.2024", u"1"};
  EXPECT_FALSE(Run(u"VARIABLE a NUMBER\nVARIABLE d CHAR(30) = 'start'\nDEFINE q = Amount\n"
                   u"ACCEPT a NUMBER PROMPT '&q?' DEFAULT 7\nACC d DATE FORMAT 'yyyy-mm-dd' NOPROMPT HIDE\n"
                   u"ACCEPT d DATE PROMPT 'Day'\nACCEPT d DATE FORMAT 'yyyy-mm-dd'\nACCEPT undeclared CHAR"));
  SetThreadFormatSettings(kept);
  ASSERT_EQ(asked.size(), 4u) << All();
  EXPECT_EQ(asked[0], (std::pair<String, String>{u"Amount?", u"7"}));
  // NOPROMPT gives an empty prompt, and without a DEFAULT clause the present value of the
  // variable, "start", is offered.
  EXPECT_EQ(asked[1], (std::pair<String, String>{String(), u"start"}));
  EXPECT_EQ(asked[2].first, u"Day");
  TQXParams* params = FScript->GetParams();
  EXPECT_EQ(BcdToStr(params->FindParam(u"a")->GetAsFMTBCD(), u'.'), u"2.5");
  // The bad date and the undeclared variable are counted; d keeps the date it had.
  EXPECT_EQ(FScript->GetTotalErrors(), 2);
  TQXParam* d = params->FindParam(u"d");
  // d was declared as CHAR(30); the accepted date has changed the type along with the value. The
  // refused answer changed neither.
  EXPECT_EQ(d->GetDataType(), TFieldType::ftDateTime);
  EXPECT_EQ(DateTimeToStr(d->GetAsDateTime(), TFormatSettings::Invariant()).substr(0, 10), u"02/28/2024");

  EXPECT_EQ(DumpOf(u"ACCEPT a NUM FOR '9.99' DEF 1 PRO 'Say' HIDE"),
            u"<accept> [var=\"a\", dt=FMTBcd, fmt=\"9.99\", def=\"1\", pr=\"Say\", hide]");
  EXPECT_FALSE(Run(u"ACCEPT\nPROMPT next"));
  ASSERT_EQ(Lines(K::soError).size(), 1u) << All();
  EXPECT_NE(Lines(K::soError)[0].find(u"ACCEPT statement must specify a variable name"), String::npos) << All();
}

// =============================================================================================
// COPY

// What a parsed COPY will do: its two ends, the mode with the clearing options, the log and the
// configuration.
String CopyShape(TQXCopyScriptCommand& ACmd) {
  using DK = TQXDataSourceKind;
  using O = TQXDataMoveOption;
  TQXDataMove* dm = ACmd.GetDataMove();
  // Describes one end of the move. A text end shows the file name, any other end the SQL or table
  // name, followed by "@" and the connection string when the command gave one.
  const auto end = [&](DK AKind, const String& ASQL, const String& AConn) {
    if (AKind == DK::skText) return u"file:" + dm->GetTextFileName();
    return u"sql:" + ASQL + (AConn.empty() ? String() : u"@" + AConn);
  };
  String r = end(dm->GetSourceKind(), ACmd.GetSrcSQL(), ACmd.GetSrcConnStr()) + u" > " +
             end(dm->GetDestinationKind(), ACmd.GetDestSQL(), ACmd.GetDestConnStr()) + u" " + GetEnumName(dm->GetMode());
  if (dm->GetOptions().Contains(O::poClearDest)) r += u"+clear";
  if (dm->GetOptions().Contains(O::poClearDestNoUndo)) r += u"+noundo";
  r += u" " + GetEnumName(dm->GetLogFileAction());
  // An action other than laNone names its target: "spool" when the log goes into the running
  // spool, else the log file.
  if (dm->GetLogFileAction() != TQXLogFileAction::laNone) r += u":" + (ACmd.GetLogToSpool() ? String(u"spool") : dm->GetLogFileName());
  if (!ACmd.GetConfigFile().empty()) r += u" cfgfile:" + ACmd.GetConfigFile();
  if (!ACmd.GetConfigParams().empty()) r += u" cfgparams:" + ACmd.GetConfigParams();
  return r;
}

TEST_F(CompScriptCommands, CopyGrammarClausesModeWordsAndAbbreviations) {
  struct Case {
    const char16_t* Text;
    const char16_t* Shape;  // nullptr: error 804
  };
  // Without a mode word a move into a table inserts and clears it first without undo. Named modes
  // clear nothing except CLEAR and TRUNCATE. DELETE towards a file falls back to inserting. In LOG
  // a bare name creates the file, APP and the spool append.
  const Case cases[] = {
      {u"COPY FROM SQL 'select * from a' TO TABLE 'b'", u"sql:select * from a > sql:b dmAlwaysInsert+clear+noundo laNone"},
      {u"copy from file 'x y.csv' to tab b append", u"file:x y.csv > sql:b dmAppend laNone"},
      {u"COPY FROM SQL 'a' CON 'DriverID=SQLite;Database=s.db' TO TABLE 'b' CONNECT 'DriverID=SQLite;Database=d.db' UPD",
       u"sql:a@DriverID=SQLite;Database=s.db > sql:b@DriverID=SQLite;Database=d.db dmUpdate laNone"},
      {u"COPY FROM SQL 'a' TO FILE 'out' DELETE", u"sql:a > file:out dmAlwaysInsert laNone"},
      {u"COPY FROM SQL a TO TABLE b CLE", u"sql:a > sql:b dmAlwaysInsert+clear laNone"},
      {u"COPY FROM SQL a TO TABLE b CLEAR", u"sql:a > sql:b dmAlwaysInsert+clear laNone"},
      {u"COPY FROM SQL a TO TABLE b TRUNC", u"sql:a > sql:b dmAlwaysInsert+clear+noundo laNone"},
      {u"COPY FROM SQL a TO TABLE b TRUNCATE", u"sql:a > sql:b dmAlwaysInsert+clear+noundo laNone"},
      {u"COPY FROM SQL a TO TABLE b ALWAYS", u"sql:a > sql:b dmAlwaysInsert laNone"},
      {u"COPY FROM SQL a TO TABLE b ALWAYSINSERT", u"sql:a > sql:b dmAlwaysInsert laNone"},
      {u"COPY FROM SQL a TO TABLE b APP", u"sql:a > sql:b dmAppend laNone"},
      {u"COPY FROM SQL a TO TABLE b APPENDUPDA", u"sql:a > sql:b dmAppendUpdate laNone"},
      {u"COPY FROM SQL a TO TABLE b APPENDUPD", u"sql:a > sql:b dmAppendUpdate laNone"},
      {u"COPY FROM SQL a TO TABLE b APPENDUPDATE", u"sql:a > sql:b dmAppendUpdate laNone"},
      {u"COPY FROM SQL a TO TABLE b UPDATE", u"sql:a > sql:b dmUpdate laNone"},
      {u"COPY FROM SQL a TO TABLE b DEL", u"sql:a > sql:b dmDelete laNone"},
      {u"COPY FROM SQL a TO TABLE b LOG OFF", u"sql:a > sql:b dmAlwaysInsert+clear+noundo laNone"},
      {u"COPY FROM SQL a TO TABLE b APP LOG SPO", u"sql:a > sql:b dmAppend laAppend:spool"},
      {u"COPY FROM SQL a TO TABLE b LOG OUTPUT", u"sql:a > sql:b dmAlwaysInsert+clear+noundo laAppend:spool"},
      {u"COPY FROM SQL a TO TABLE b LOG APP 'my log.txt'", u"sql:a > sql:b dmAlwaysInsert+clear+noundo laAppend:my log.txt"},
      {u"COPY FROM SQL a TO TABLE b LOG '/tmp/m.log'", u"sql:a > sql:b dmAlwaysInsert+clear+noundo laCreate:/tmp/m.log"},
      {u"COPY FROM SQL a TO TABLE b USING FILE 'cfg.txt'", u"sql:a > sql:b dmAlwaysInsert+clear+noundo laNone cfgfile:cfg.txt"},
      {u"COPY FROM SQL a TO TABLE b DEL LOG m.log USING PARAMS 'Mode = dmAppend'",
       u"sql:a > sql:b dmDelete laCreate:m.log cfgparams:Mode = dmAppend"},
      {u"COPY TO FILE 'x'", nullptr},
      {u"COPY FROM TABLE 'a' TO FILE 'x'", nullptr},
      {u"COPY FROM SQL 'a' FILE 'x'", nullptr},
      {u"COPY FROM SQL 'a' TO SQL 'b'", nullptr},
      {u"COPY FROM SQL 'a' TO FILE 'x' USING OTHER 'y'", nullptr},
  };
  // A parse error comes out of WithCommand as an exception and leaves shape empty; a good text
  // leaves code at 0. Neither outcome can pass for the other. The ASSERT inside the lambda leaves
  // the lambda, not the test.
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.Text));
    int code = 0;
    String shape;
    try {
      WithCommand(c.Text, [&](TQXScriptCommand* ACmd) {
        auto* copy = dynamic_cast<TQXCopyScriptCommand*>(ACmd);
        ASSERT_NE(copy, nullptr);
        shape = CopyShape(*copy);
        EXPECT_EQ(copy->Dump(), u"");
      });
    } catch (const EQXException& e) {
      code = e.GetQXCode();
    }
    if (c.Shape)
      EXPECT_EQ(shape, c.Shape);
    else
      EXPECT_EQ(code, 804);
  }
}

// To a file of the data path and back: the name gets ".txt" for writing and, for reading, stays
// when the file is there, else ".csv" when that is there, else ".txt". The feedback names both
// ends and the counts.
TEST_F(CompScriptCommands, CopyCompletesFileNamesInTheDataPathAndTellsTheCounts) {
  RunSQL(*FConn, u"insert into t values ('a')");
  RunSQL(*FConn, u"insert into t values ('b')");
  RunSQL(*FConn, u"create table t2 (v varchar(20) primary key)");
  TQXScriptOptions* o = FScript->GetScriptOptions();
  o->SetDefaultDataPath(Utf8Decode(FDir));
  o->SetTiming(false);
  const String dir = Utf8Decode(FDir) + u"/";
  EXPECT_TRUE(Run(u"COPY FROM SQL 't' TO FILE 'emp'")) << All();
  EXPECT_EQ(FileText(FDir + "/emp.txt"), "\"v\"\r\n\"a\"\r\n\"b\"\r\n");
  EXPECT_EQ(Lines(K::soCommand),
            (std::vector<String>{u"Insert data into file " + dir + u"emp.txt from table t ...",
                                 u"Rows read: 2. Rows written: 2 (inserted: 2, updated: 0, deleted: 0)\r\nOk."}));

  struct Case {
    std::vector<std::pair<std::string, std::string>> Files;  // name, value of its one row
    const char* Name;  // as the COPY names it: relative to the data path, or FDir/<name>
    const char* Read;
  };
  // In the first case both files exist and the name as written wins over ".csv". In the second
  // only "emp.csv" is there. The third writes nothing and falls back to the "emp.txt" of the COPY
  // above, with its rows a and b.
  const Case cases[] = {
      {{{"emp", "plain"}, {"emp.csv", "csv"}}, "<dir>emp", "plain"},
      {{{"emp.csv", "csv"}}, "emp", "csv"},
      {{}, "emp", "a,b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    for (const auto& [name, value] : c.Files) Write(name, "\"v\"\r\n\"" + value + "\"\r\n");
    String name = Utf8Decode(c.Name);
    // "<dir>" stands for the test's folder, which the table of cases cannot know; its five
    // characters are cut off and the full path put in front.
    if (name.rfind(u"<dir>", 0) == 0) name = dir + name.substr(5);
    RunSQL(*FConn, u"delete from t2");
    EXPECT_TRUE(Run(u"COPY FROM FILE '" + name + u"' TO TABLE 't2' APPEND")) << All();
    EXPECT_EQ(Utf8Encode(Value(*FConn, u"select group_concat(v, ',') from (select v from t2 order by rowid)")), c.Read);
    // The files of one case are removed so that they do not win over the file the next case is
    // about.
    for (const auto& [file, value] : c.Files) std::filesystem::remove(std::filesystem::path(FDir) / file);
  }
  EXPECT_EQ(Lines(K::soCommand)[0], u"Append data into table t2 from file " + dir + u"emp.txt ...");
}

// A table of every kind of value out to a text file and into a table whose columns stand in
// another order: each value arrives as the engine holds it in the source (the file's header
// names the columns), a text or BLOB beside the others costs no row, and a move without failed
// rows is no error.
TEST_F(CompScriptCommands, CopyOutToTextAndBackKeepsEveryValueByColumnName) {
  const String columns = u"id integer primary key, n numeric(18,4), c numeric(30,10), m text, b blob, tm time, "
                         u"ts timestamp, s varchar(40)";
  RunSQL(*FConn, u"create table src (" + columns + u")");
  RunSQL(*FConn, u"create table dst (s varchar(40), ts timestamp, tm time, b blob, m text, c numeric(30,10), "
                 u"n numeric(18,4), id integer primary key)");
  // The values are chosen to be hard for a text file: a line break, the separator and quotes
  // inside texts, a zero byte in the BLOB, fractions of a second and more digits than a double
  // holds. The rows below add non-Latin text and a row of nulls.
  RunSQL(*FConn, u"insert into src values (1, 12345678901234.5678, 1234567890.0123456789, 'line1' || char(10) || "
                 u"'line2;\"x\"', x'00ff10', '12:34:56.789', '2024-02-29 23:59:58.123', 'Zoë \"q\" ''s'' ; x')");
  RunSQL(*FConn, u"insert into src values (2, -0.0001, 0.5, '日本語', x'41', '00:00:00.001', '2000-01-01 00:00:00.500', "
                 u"'plain')");
  RunSQL(*FConn, u"insert into src values (3, null, null, null, null, null, null, null)");
  RunSQL(*FConn, u"insert into src values (4, 7, 8, null, null, '08:00:00', '2024-01-01 08:00:00', 's')");
  FScript->GetScriptOptions()->SetTiming(false);
  const String dir = Utf8Decode(FDir) + u"/";
  EXPECT_TRUE(Run(u"COPY FROM SQL 'src' TO FILE '" + dir + u"all'\nCOPY FROM FILE '" + dir + u"all' TO TABLE 'dst'"))
      << All();
  EXPECT_EQ(FScript->GetTotalErrors(), 0) << All();
  // quote() shows the type along with the value: NULL differs from an empty string and a BLOB is
  // written in hex. It also keeps one null from turning the whole joined row into null. strftime
  // brings times to one form with milliseconds before they are compared.
  const String each = u"select group_concat(quote(id) || '|' || quote(n) || '|' || quote(c) || '|' || quote(m) || '|' "
                      u"|| quote(b) || '|' || quote(strftime('%H:%M:%f', tm)) || '|' || quote(strftime('%Y-%m-%d %H:%M:%f', ts)) || "
                      u"'|' || quote(s), ' / ') from ";
  // Source and destination go through the same expression, with the columns called by name, so
  // their different order in dst does not matter.
  const String sent = Value(*FConn, each + u"(select * from src order by id)");
  EXPECT_EQ(Utf8Encode(Value(*FConn, each + u"(select * from dst order by id)")), Utf8Encode(sent)) << All();
  EXPECT_EQ(Value(*FConn, u"select count(*) from dst"), u"4");
}

// A source on a connection of its own, into the script's database; its echo hides the password;
// the default mode empties the destination first.
TEST_F(CompScriptCommands, CopyConnectsToAnotherFileWithThePasswordMasked) {
  const String other = Utf8Decode(FDir) + u"/other.db";
  {
    TQXConnection conn;
    conn.SetConnectionString(u"DriverID=SQLite;Database=" + other);
    conn.SetLoginPrompt(false);
    conn.Open();
    RunSQL(conn, u"create table a (v varchar(20))");
    RunSQL(conn, u"insert into a values ('x'), ('y')");
  }
  RunSQL(*FConn, u"create table b (v varchar(20))");
  RunSQL(*FConn, u"insert into b values ('old')");
  FScript->GetScriptOptions()->SetTiming(false);
  FScript->GetScriptOptions()->SetEchoCommands(TQXScriptEchoCommands::ecAll);
  FScript->GetScriptOptions()->SetEchoCommandTrim(0);
  EXPECT_TRUE(Run(u"COPY FROM SQL 'select * from a' CONNECT 'DriverID=SQLite;Database=" + other + u"' TO TABLE 'b'"))
      << All();
  EXPECT_EQ(Utf8Encode(Value(*FConn, u"select group_concat(v, ',') from (select v from b order by rowid)")), "x,y");
  EXPECT_EQ(Lines(K::soCommand)[0], u"Insert data into table b from table select * from a ...");

  // A keyed file: the password goes to the connection, never into the output.
  const String keyed = Utf8Decode(FDir) + u"/keyed.db";
  // The result of this run is not looked at: whether or not the move succeeds, the command has
  // been echoed, and the echo and every other line must hide the password.
  Run(u"COPY FROM SQL 't' TO TABLE 'k' CONNECT 'DriverID=SQLite;Database=" + keyed + u";Password=Sec-r3t-pw'");
  const std::vector<String> echo = Lines(K::soEcho);
  ASSERT_EQ(echo.size(), 1u) << All();
  // The closing quote has to stand right behind the mask, so the masking covers the password and
  // does not swallow the end of the literal.
  EXPECT_NE(echo[0].find(u"Password=*****'"), String::npos) << Utf8Encode(echo[0]);
  for (const auto& [kind, msg] : FOut) EXPECT_EQ(msg.find(u"Sec-r3t-pw"), String::npos) << Utf8Encode(msg);

  // Unquoted (up to the next blank: a separator would end it), abbreviated, beside a SQL text
  // that names the word; only the connection string changes.
  Run(u"COPY FROM SQL 'select ''connect'' as v' CON Password=Sec-r3t-pw TO TABLE 'k'");
  ASSERT_EQ(Lines(K::soEcho).size(), 1u) << All();
  EXPECT_EQ(Lines(K::soEcho)[0], u"COPY FROM SQL 'select ''connect'' as v' CON Password=***** TO TABLE 'k'");
  for (const auto& [kind, msg] : FOut) EXPECT_EQ(msg.find(u"Sec-r3t-pw"), String::npos) << Utf8Encode(msg);
}

// The mover's settings as object text, from a file or given inline.
TEST_F(CompScriptCommands, CopyReadsTheMoversSettingsFromObjectText) {
  RunSQL(*FConn, u"insert into t values ('a')");
  TQXDataMove settings;
  settings.GetTextDataDef()->SetSeparator(u'|');
  settings.GetTextDataDef()->SetWithFieldNames(false);
  // The object is written as text with the values that differ from their defaults. The separator
  // is among them; WithFieldNames = False is the default and is left out, so the first file below
  // still has its header row.
  Write("cfg.txt", Utf8Encode(ObjectToText(&settings)));
  RunSQL(*FConn, u"insert into t values ('b')");
  const String dir = Utf8Decode(FDir) + u"/";
  EXPECT_TRUE(Run(u"COPY FROM SQL 'select v, v as w from t' TO FILE '" + dir + u"f1' USING FILE '" + dir + u"cfg.txt'"))
      << All();
  EXPECT_EQ(FileText(FDir + "/f1.txt"), "\"v\"|\"w\"\r\n\"a\"|\"a\"\r\n\"b\"|\"b\"\r\n")
      << "what the settings leave at its default stays the command's own";
  // Given inline and by name, the same False does take effect: this file has the two rows and no
  // header.
  EXPECT_TRUE(Run(u"COPY FROM SQL 't' TO FILE '" + dir + u"f2' USING PARAMS 'object TQXDataMove TextDataDef.WithFieldNames = False end'"))
      << All();
  EXPECT_EQ(FileText(FDir + "/f2.txt"), "\"a\"\r\n\"b\"\r\n");
  EXPECT_FALSE(Run(u"COPY FROM SQL 't' TO FILE '" + dir + u"f3' USING PARAMS 'object TQXDataMove Nonsense = 1 end'"));
  EXPECT_EQ(FScript->GetTotalErrors(), 1) << "a bad configuration is a counted failure";
}

// A failing row: logged into the spool, which goes on after the COPY; without BreakOnError the
// move goes on, reports the error and counts the command failed (its row was not moved), with
// it the move stops at the row.
TEST_F(CompScriptCommands, CopyLogsToTheSpoolAndBreakOnErrorStopsTheMove) {
  RunSQL(*FConn, u"create table u (v varchar(20) check (v <> 'b'))");
  for (const char* v : {"a", "b", "c"}) RunSQL(*FConn, u"insert into t values ('" + Utf8Decode(v) + u"')");
  FScript->GetScriptOptions()->SetTiming(false);
  const std::string spool = FDir + "/spool.log";
  // Row b breaks the check of table u. Without BreakOnError a and c still arrive, the row's error
  // is logged, and the command counts as failed once. PROMPT runs after it and writes into the
  // same spool.
  EXPECT_FALSE(Run(u"SPOOL " + Utf8Decode(spool) + u"\nCOPY FROM SQL 't' TO TABLE 'u' LOG SPOOL\nPROMPT after\nSPOOL OFF"))
      << All();
  EXPECT_EQ(FScript->GetTotalErrors(), 1);
  EXPECT_EQ(Lines(K::soError).size(), 1u) << All();
  EXPECT_EQ(Utf8Encode(Value(*FConn, u"select group_concat(v, ',') from (select v from u order by v)")), "a,c");
  const std::vector<String> feedback = Lines(K::soCommand);
  ASSERT_EQ(feedback.size(), 2u) << All();
  EXPECT_EQ(feedback[1], u"Rows read: 3. Rows written: 2 (inserted: 2, updated: 0, deleted: 0)\r\nErrors: 1.");
  const std::string text = FileText(spool);
  const size_t start = text.find("*************** Start Log "), error = text.find("CHECK constraint"),
               end = text.find("*************** End Log "), after = text.find("after");
  // The order proves that the log was written in the middle of the spool: its head, the failed
  // row, its end, then the PROMPT that followed the COPY.
  EXPECT_TRUE(start < error && error < end && end < after) << text;

  FScript->GetScriptOptions()->SetBreakOnError(true);
  EXPECT_FALSE(Run(u"COPY FROM SQL 'select * from t order by v' TO TABLE 'u'\nPROMPT unseen")) << All();
  // The one line left is the announcement made before the move; the line with the counts is
  // missing because the move stopped at the row.
  EXPECT_EQ(Lines(K::soCommand).size(), 1u) << "no counts after a failed move: " << All();
  EXPECT_TRUE(Lines(K::soUserOutput).empty());
  EXPECT_EQ(FScript->GetTotalErrors(), 1);
}

// A COPY is one command: in autocommit its rows are one transaction, so a move that stops at a
// bad row leaves none of them behind; with a commit interval the rows up to the last commit point
// stay.
TEST_F(CompScriptCommands, CopyInAutocommitIsOneTransactionAndAnIntervalCommitsOnItsWay) {
  RunSQL(*FConn, u"create table u (v varchar(20) check (v <> 'd'))");
  for (const char* v : {"a", "b", "c", "d", "e"}) RunSQL(*FConn, u"insert into t values ('" + Utf8Decode(v) + u"')");
  FScript->GetScriptOptions()->SetBreakOnError(true);
  const String copy = u"COPY FROM SQL 'select * from t order by v' TO TABLE 'u'";
  // Rows a, b and c come before the bad d. In autocommit the COPY is one transaction, so they go
  // with it and u stays empty. With an interval of 2, a and b have been committed by then, and
  // only c is taken back.
  EXPECT_FALSE(Run(copy)) << All();
  EXPECT_EQ(Value(*FConn, u"select count(*) from u"), u"0");
  EXPECT_FALSE(Run(u"SET AUTOCOMMIT 2\n" + copy)) << All();
  EXPECT_EQ(Utf8Encode(Value(*FConn, u"select group_concat(v, ',') from (select v from u order by v)")), "a,b");
}

// An abort from another thread stops the move between rows and ends the run aborted.
TEST_F(CompScriptCommands, CopyAbortsFromAnotherThread) {
  // The view makes its rows one by one as they are read, a hundred million of them, so the move is
  // certain to be still going when the abort comes, and nothing has to be stored beforehand.
  RunSQL(*FConn, u"create view big as with recursive c(n) as (select 1 union all select n + 1 from c) "
                 u"select 'r' || n as v from c limit 100000000");
  RunSQL(*FConn, u"create table sink (v varchar(20))");
  std::atomic<bool> done{false};
  std::thread aborter([&] {
    // An abort that lands before the move starts does not stop it: abort until the run ends.
    while (!done) {
      // Aborts are sent only while a command of a running script is at work, and repeated every 5
      // ms until the main thread sets done.
      if (FScript->GetStatus() == TQXScriptStatus::ssRunning && FScript->GetCurrentCommand() != nullptr)
        FScript->AbortJob(false);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  Run(u"COPY FROM SQL 'big' TO TABLE 'sink'\nPROMPT unseen");
  done = true;
  // The thread uses the script and the local flag, so it has to end before the checks and before
  // either of them is destroyed.
  aborter.join();
  EXPECT_EQ(FScript->GetStatus(), TQXScriptStatus::ssAborted);
  EXPECT_TRUE(Lines(K::soUserOutput).empty());
  // Fewer rows than the view holds shows that the move was cut short. How many arrived depends on
  // timing and is not fixed.
  EXPECT_LT(StrToInt(Value(*FConn, u"select count(*) from sink")), 100000000);
}

}  // namespace
