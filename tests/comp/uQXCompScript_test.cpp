// The script command registry, the script options and the parser, against a fake engine.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "RtlFormat.h"
#include "uQXCompScriptTest_fixture.h"
#include "uQXStanError.h"

namespace Quonix::ScriptTest {
namespace {

using enum TQXScriptCommandLookupRes;
using enum TQXRDBMSKind;

// Sends short scripts through the registry, the options and the parser and compares the results
// with tables of expected dumps, positions, error codes and echo lines. TRun ties an engine to a
// registry, and its Cut calls ExtractCommand until it returns null; CutUntilRefused does the same
// but turns a raised error into data. Positions are column and line counted from zero, whereas
// error messages count lines from one. Parser tests declare the TRun before the TScriptText,
// because the text's parser uses the run's options and registry. The last tests move the parser's
// position and bookmarks and expect the same commands and characters again.
std::string U8(const String& s) { return Utf8Encode(s); }

// A text cut to its end or to the error that refuses it: the commands before ("dump@column,line"),
// the error's code and message (0 and empty when none). After a refusal nothing more is cut.
struct TRefused {
  // Filled while cutting goes on, so it keeps the commands that came before an error.
  std::vector<String> Before;
  int Code = 0;
  String Message;
};
// Leaves the parser where it stopped, so a caller can still ask it for the position of the refused
// command.
TRefused CutUntilRefused(TFakeScriptEngine& AEngine, TQXScriptParser& AParser) {
  TRefused r;
  try {
    // Each command is destroyed before the next one is extracted, and a null pointer ends the loop
    // at the text's end.
    while (std::unique_ptr<TQXScriptCommand> cmd{AParser.ExtractCommand(&AEngine)})
      r.Before.push_back(cmd->Dump() + u"@" + IntToStr(cmd->GetPosition().X) + u"," + IntToStr(cmd->GetPosition().Y));
  } catch (const EQXException& e) {
    r.Code = e.GetQXCode();
    r.Message = e.GetMessage();
    // The second call has to return null rather than raise again: an exception thrown inside this
    // handler is not caught by the same try and would fail the test.
    EXPECT_EQ(std::unique_ptr<TQXScriptCommand>(AParser.ExtractCommand(&AEngine)), nullptr);
  }
  return r;
}

// ---------------------------------------------------------------------------------------------
// Registry and keyword matching

TEST(ScriptRegistry, LookupAnswersEveryBeginningOfTheKeywords) {
  auto reg = MakeRegistry();
  struct Case {
    const char16_t* Word;
    TQXScriptCommandLookupRes Res;
    TQXScriptCommandClass Class;
  };
  // ucPartial means a beginning still below a keyword's minimum, ucShort a permitted abbreviation,
  // ucExact the full word. "SP" is partial, "SPO" short and "SPOOL" exact for "SPOol". "STA" stays
  // partial because "START" is all capitals. The doubled blank in "CREATE  DATABASE" matches
  // nothing: the lookup expects a single blank.
  const Case cases[] = {
      {u"S", ucPartial, nullptr},
      {u"SP", ucPartial, nullptr},
      {u"SPO", ucShort, TSpoolCmd::StaticClass()},
      {u"SPOO", ucShort, TSpoolCmd::StaticClass()},
      {u"SPOOL", ucExact, TSpoolCmd::StaticClass()},
      {u"SPOOLX", ucNone, nullptr},
      {u"@", ucExact, TRunCmd::StaticClass()},
      {u"@@", ucExact, TRunCmd::StaticClass()},
      {u"@@@", ucNone, nullptr},
      {u"IN", ucShort, TRunCmd::StaticClass()},
      {u"I", ucPartial, nullptr},
      {u"INPUT", ucExact, TRunCmd::StaticClass()},
      {u"ST", ucPartial, nullptr},
      {u"STA", ucPartial, nullptr},
      {u"STOP", ucExact, TLineCmd::StaticClass()},
      {u"START", ucExact, TRunCmd::StaticClass()},
      {u"SE", ucPartial, nullptr},
      {u"SET", ucExact, TSetCmd::StaticClass()},
      {u"SETX", ucNone, nullptr},
      {u"DE", ucPartial, nullptr},
      {u"DEF", ucShort, TLineCmd::StaticClass()},
      {u"DEFINE", ucExact, TLineCmd::StaticClass()},
      {u"DELIM", ucShort, TLineCmd::StaticClass()},
      {u"UNDEF", ucShort, TLineCmd::StaticClass()},
      {u"EXE", ucPartial, nullptr},
      {u"EXEC", ucShort, TExecCmd::StaticClass()},
      {u"EXECUTE", ucExact, TExecCmd::StaticClass()},
      {u"EXECUTES", ucNone, nullptr},
      {u"EXIT", ucExact, TLineCmd::StaticClass()},
      {u"H", ucPartial, nullptr},
      {u"HE", ucPartial, nullptr},
      {u"HO", ucShort, TLineCmd::StaticClass()},
      {u"!", ucPartial, nullptr},
      {u"!!", ucExact, TLineCmd::StaticClass()},
      {u"?", ucExact, TLineCmd::StaticClass()},
      {u"CREATE", ucPartial, nullptr},
      {u"CREATE D", ucPartial, nullptr},
      {u"CREATE DATABASE", ucExact, TCreateDBCmd::StaticClass()},
      {u"CREATE DATABASES", ucNone, nullptr},
      {u"CREATE  DATABASE", ucNone, nullptr},
      {u"DROP DATABASE", ucExact, TLineCmd::StaticClass()},
      {u"CON", ucShort, TConnectCmd::StaticClass()},
      {u"CO", ucPartial, nullptr},
      {u"COPY", ucExact, TLineCmd::StaticClass()},
      {u"X", ucNone, nullptr},
      {u"SELECT", ucNone, nullptr},
  };
  for (const Case& c : cases) {
    // Preset to a class that is not in the table, so a lookup that leaves it untouched fails where
    // nullptr is expected.
    TQXScriptCommandClass found = TSQLCmd::StaticClass();
    EXPECT_EQ(reg->LookupCommand(c.Word, found), c.Res) << U8(c.Word);
    EXPECT_EQ(found, c.Class) << U8(c.Word);
  }
}

// A class of its own for a keyword added late.
class TLateCmd : public TLineCmd {
  QX_SCRIPT_COMMAND_CLASS(TLateCmd, TLineCmd)
 public:
  using TLineCmd::TLineCmd;
  // Sorts ahead of the other keywords that begin with a letter, so a lookup relying on sorted
  // keywords would miss it if it were merely appended. Its minimum is three letters.
  static void Keywords(TStrings* AKwds) { AKwds->Add(u"AAAlate"); }
};

TEST(ScriptRegistry, ACommandAddedAfterALookupIsFound) {
  auto reg = MakeRegistry();
  TQXScriptCommandClass found = nullptr;
  // Has to come before AddCommand: the point is that a registry already used for a lookup still
  // takes in a new class.
  ASSERT_EQ(reg->LookupCommand(u"SPOOL", found), ucExact);
  reg->AddCommand(TLateCmd::StaticClass());
  EXPECT_EQ(reg->LookupCommand(u"AAAL", found), ucShort);
  EXPECT_EQ(found, TLateCmd::StaticClass());
  // The keywords known before the addition have to stay reachable too.
  EXPECT_EQ(reg->LookupCommand(u"SPO", found), ucShort);
  // Seven classes from MakeRegistry and the late one; the new class goes to the end, at index 7,
  // whatever its keyword.
  EXPECT_EQ(reg->GetCount(), 8);
  EXPECT_EQ(reg->GetCommand(7), TLateCmd::StaticClass());
}

// Two scripts running in two threads may make the first lookups after start-up at once.
TEST(ScriptRegistry, FirstLookupsFromSeveralThreadsAgree) {
  // No lookup is made before the threads start, so the very first ones can overlap.
  auto reg = MakeRegistry();
  std::vector<std::thread> threads;
  // Atomic because four threads add to it; the one expectation is checked on the main thread
  // afterwards.
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        TQXScriptCommandClass found = nullptr;
        // Both the answer and the class are checked, so a half-prepared keyword table shows up
        // either way.
        if (reg->LookupCommand(u"SPO", found) != ucShort || found != TSpoolCmd::StaticClass()) ++wrong;
      }
    });
  // Joining before the counter is read makes the count final, and it also keeps the registry alive
  // for as long as a thread uses it.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(ScriptRegistry, KeywordMatchAtAndBelowItsMinimum) {
  struct Case {
    const char16_t* Word;
    const char16_t* Keyword;
    int Min;
    bool Match;
  };
  // "EXEX" is long enough but differs in its fourth letter, and "EXECUTES" is longer than the
  // keyword. "exec" fails because the comparison is case-sensitive: callers pass the word in upper
  // case.
  const Case cases[] = {
      {u"SERVEROUT", u"SERVEROUTPUT", 9, true}, {u"SERV", u"SERVEROUTPUT", 9, false},
      {u"SERVEROUTPUT", u"SERVEROUTPUT", 9, true}, {u"EXEC", u"EXECUTE", 4, true},
      {u"EXE", u"EXECUTE", 4, false},           {u"EXECUTES", u"EXECUTE", 4, false},
      {u"EXEX", u"EXECUTE", 4, false},          {u"exec", u"EXECUTE", 4, false},
  };
  for (const Case& c : cases) EXPECT_EQ(QXKeywordMatch(c.Word, c.Keyword, c.Min), c.Match) << U8(c.Word);
}

// ---------------------------------------------------------------------------------------------
// Options

// A value other than the row's default.
void SetOtherValue(TQXScriptOptions& AOpts, const TPropInfo& ARow) {
  // Chooses by the property's kind, so a new option of a known kind is covered without a change
  // here.
  switch (ARow.Kind) {
    case TTypeKind::tkBoolean: ARow.SetOrd(&AOpts, ARow.OrdDefault == 0 ? 1 : 0); break;
    case TTypeKind::tkEnumeration:
      // Takes the next enumeration value and wraps round at the end: with three names and a
      // default of 2 the result is (2 + 1) % 3 = 0.
      ARow.SetOrd(&AOpts, (ARow.OrdDefault + 1) % static_cast<int64_t>(ARow.EnumType->Names.size()));
      break;
    case TTypeKind::tkInteger: ARow.SetOrd(&AOpts, ARow.OrdDefault + 3); break;
    // The blanks on both sides are deliberate: they show which options keep a string as given and
    // which derived value is trimmed.
    case TTypeKind::tkString: ARow.SetStr(&AOpts, u" other "); break;
    // FAIL returns from the enclosing function, which GoogleTest allows only in one that returns
    // void.
    default: FAIL() << U8(ARow.Name);
  }
}

TEST(ScriptOptions, DefaultsResetAndAssign) {
  TFakeScriptEngine engine;
  TQXScriptOptions& opts = engine.Options;
  EXPECT_EQ(opts.GetEchoCommands(), TQXScriptEchoCommands::ecSQL);
  EXPECT_EQ(opts.GetEchoCommandTrim(), 50);
  EXPECT_TRUE(opts.GetFeedbackCommands());
  EXPECT_TRUE(opts.GetTiming());
  EXPECT_FALSE(opts.GetBreakOnError());
  EXPECT_EQ(opts.GetFileEncoding(), TQXEncoding::ecANSI);
  const auto& rows = opts.GetPropTable()->Rows();
  // A fixed count, so adding or removing an option fails here. ASSERT stops the test, as the loops
  // below rest on this table.
  ASSERT_EQ(rows.size(), 32u);
  for (const TPropInfo* row : rows)
    if (row->HasDefault) {
      EXPECT_TRUE(IsDefaultPropValue(&opts, *row)) << U8(row->Name);
    }

  for (const TPropInfo* row : rows) SetOtherValue(opts, *row);
  // The separator in use is derived from the option: " other " is trimmed and put in upper case.
  EXPECT_EQ(opts.GetActualCommandSeparator(), u"OTHER");
  // One pass over all the options tells the engine exactly once, so setting the unrelated ones
  // must not reset the database kind.
  EXPECT_EQ(engine.KindResets, 1);

  // Made without an engine, so assigning to it leaves the counter of the source's engine alone.
  TQXScriptOptions copy;
  copy.Assign(&opts);
  for (const TPropInfo* row : rows) {
    if (row->Kind == TTypeKind::tkString)
      EXPECT_EQ(row->GetStr(&copy), row->GetStr(&opts)) << U8(row->Name);
    else
      EXPECT_EQ(row->GetOrd(&copy), row->GetOrd(&opts)) << U8(row->Name);
  }
  EXPECT_EQ(copy.GetActualCommandSeparator(), u"OTHER");

  opts.Reset();
  for (const TPropInfo* row : rows)
    if (row->HasDefault) {
      EXPECT_TRUE(IsDefaultPropValue(&opts, *row)) << U8(row->Name);
    }
  // Reset goes back only to declared defaults. The spool file name has none and survives, and the
  // separator in use stays as it was as well.
  EXPECT_EQ(opts.GetSpoolFileName(), u" other ");
  EXPECT_EQ(opts.GetActualCommandSeparator(), u"OTHER");
  // Reset adds one more notification, from 1 to 2.
  EXPECT_EQ(engine.KindResets, 2);

  opts.SetCommandSeparator(u"  go ");
  EXPECT_EQ(opts.GetActualCommandSeparator(), u"GO");
  opts.SetDriverID(u"");
  EXPECT_EQ(engine.KindResets, 2);

  // A string list is no source for options, and Assign has to refuse it with the conversion error
  // instead of ignoring it.
  TStringList other;
  EXPECT_THROW(opts.Assign(&other), EConvertError);
}

// ---------------------------------------------------------------------------------------------
// Cutting into commands

struct TRun {
  // Every TRun has an engine and options of its own, so settings made for one case cannot leak
  // into the next.
  TFakeScriptEngine Engine;
  std::unique_ptr<TQXScriptCommandRegistry> Registry = MakeRegistry();

  explicit TRun(TQXRDBMSKind AKind, const String& ASep = String()) {
    Engine.Kind = AKind;
    // Switched off because the default echoes SQL; the echo test turns it on again after
    // construction.
    Engine.Options.SetEchoCommands(TQXScriptEchoCommands::ecNone);
    // Sets the separator in use directly instead of going through SetCommandSeparator, so word
    // separators are written here in upper case, as "GO". With no separator given, ";" is used.
    Engine.Options.SetActualCommandSeparator(ASep.empty() ? String(u";") : ASep);
  }

  // "Class|keyword|argument@X,Y" per command.
  std::vector<String> Cut(const String& AScript, TQXEncoding AEnc, bool APreamble = false) {
    // Each call opens the script anew, so one TRun can cut several scripts from their beginning.
    TScriptText t(AScript, AEnc, &Engine.Options, Registry.get(), APreamble);
    std::vector<String> r;
    // A limit against a parser that stops advancing: the loop ends after 100 commands and the
    // comparison fails, instead of the test hanging.
    for (int guard = 0; guard < 100; ++guard) {
      std::unique_ptr<TQXScriptCommand> cmd(t.Parser->ExtractCommand(&Engine));
      if (!cmd) break;
      // While a command is in the caller's hands the engine has to name the same object as its
      // current one.
      EXPECT_EQ(Engine.Current, cmd.get());
      r.push_back(cmd->Dump() + u"@" + IntToStr(cmd->GetPosition().X) + u"," + IntToStr(cmd->GetPosition().Y));
    }
    // The call that finds no further command also clears the engine's pointer, so it does not keep
    // pointing at a destroyed command.
    EXPECT_EQ(Engine.Current, nullptr);
    return r;
  }
};

struct TCutCase {
  const char16_t* Script;
  TQXRDBMSKind Kind;
  const char16_t* Sep;
  // What Cut returns: dumps with "@column,line". A column counts UTF-16 code units, so the emoji
  // in the "$q$" case takes two and "select 2" starts at 28.
  std::vector<String> Commands;
};

// A position names the first character that is not blank: in "select 1;;  ;\n;select 2" the last
// command stands behind a separator at column 0 and gets 1,1. The separator itself is not part of
// the text, but blanks in front of it are, as in "select '--x' ". The same script often appears
// under two database kinds to show that the kind alone changes the cut.
const TCutCase C_CutCases[] = {
    {u"select 1 from dual", mkUnknown, u";", {u"TSQLCmd||select 1 from dual@0,0"}},
    {u"select 1;\nselect 'ä';\n", mkUnknown, u";", {u"TSQLCmd||select 1@0,0", u"TSQLCmd||select 'ä'@0,1"}},
    // Blank commands are skipped.
    {u"select 1;;  ;\n;select 2", mkUnknown, u";", {u"TSQLCmd||select 1@0,0", u"TSQLCmd||select 2@1,1"}},
    // Separators hidden by quotes, comments and parentheses.
    {u"select ';€' from t; select \"a;b\" from t", mkUnknown, u";",
     {u"TSQLCmd||select ';€' from t@0,0", u"TSQLCmd||select \"a;b\" from t@20,0"}},
    {u"select 1 -- a;ü\n, 2; select /* ; */ 3;", mkUnknown, u";",
     {u"TSQLCmd||select 1 -- a;ü\n, 2@0,0", u"TSQLCmd||select /* ; */ 3@5,1"}},
    {u"select '--x' ; y", mkUnknown, u";", {u"TSQLCmd||select '--x' @0,0", u"TSQLCmd||y@15,0"}},
    {u"insert into t values (1; 2); x", mkUnknown, u";", {u"TSQLCmd||insert into t values (1; 2)@0,0", u"TSQLCmd||x@29,0"}},
    // A stray ")" keeps separators unrecognised until the depth is back at zero.
    {u"a ); b (; c", mkUnknown, u";", {u"TSQLCmd||a ); b (@0,0", u"TSQLCmd||c@10,0"}},
    // Dollar quotes on PostgreSQL only; "$1" and "$" inside words are no quotes.
    {u"create function f() returns int as $$ begin; return 1; end $$ language sql; select 1", mkPostgreSQL, u";",
     {u"TPLSQLCmd||create function f() returns int as $$ begin; return 1; end $$ language sql@0,0",
      u"TSQLCmd||select 1@76,0"}},
    {u"select $q$ a;😀 $x$ b; $q$; select 2", mkPostgreSQL, u";",
     {u"TSQLCmd||select $q$ a;😀 $x$ b; $q$@0,0", u"TSQLCmd||select 2@28,0"}},
    {u"select $1; select a$b from t; select 3", mkPostgreSQL, u";",
     {u"TSQLCmd||select $1@0,0", u"TSQLCmd||select a$b from t@11,0", u"TSQLCmd||select 3@30,0"}},
    {u"select $$a;b$$", mkUnknown, u";", {u"TSQLCmd||select $$a@0,0", u"TSQLCmd||b$$@11,0"}},
    // String escapes on MySQL and SQL Anywhere.
    {u"select 'a\\';b'; select 2", mkMySQL, u";", {u"TSQLCmd||select 'a\\';b'@0,0", u"TSQLCmd||select 2@16,0"}},
    {u"select 'a\\';b'; select 2", mkASA, u";", {u"TSQLCmd||select 'a\\';b'@0,0", u"TSQLCmd||select 2@16,0"}},
    {u"select 'a\\';b'; select 2", mkUnknown, u";", {u"TSQLCmd||select 'a\\'@0,0", u"TSQLCmd||b'; select 2@12,0"}},
    // PL/SQL units.
    {u"begin\n  x := 'é';\nend;\n/\nselect 1 from dual;\n", mkOracle, u";",
     {u"TPLSQLCmd||begin\n  x := 'é';\nend;\n@0,0", u"TSQLCmd||select 1 from dual@0,4"}},
    {u"begin\n  x := 1;\nend;\n/\n", mkUnknown, u";", {u"TSQLCmd||begin\n  x := 1@0,0", u"TSQLCmd||end@0,2"}},
    {u"declare v int; begin null; end;\n/", mkOracle, u";",
     {u"TPLSQLCmd||declare v int; begin null; end;\n@0,0"}},
    {u"create or replace\nprocedure p is begin null; end;\n/\nselect 1", mkOracle, u";",
     {u"TPLSQLCmd||create or replace\nprocedure p is begin null; end;\n@0,0", u"TSQLCmd||select 1@0,3"}},
    {u"create or alter trigger t as begin x = 1; end^select 1^", mkInterbase, u"^",
     {u"TPLSQLCmd||create or alter trigger t as begin x = 1; end@0,0", u"TSQLCmd||select 1@46,0"}},
    {u"execute block as begin x = 1; end\n/\nselect 1", mkInterbase, u";",
     {u"TPLSQLCmd||execute block as begin x = 1; end\n@0,0", u"TSQLCmd||select 1@0,2"}},
    {u"create procedure p as select 1; select 2", mkMSSQL, u";",
     {u"TSQLCmd||create procedure p as select 1@0,0", u"TSQLCmd||select 2@32,0"}},
    {u"create procedure p as select 1; select 2", mkASA, u";",
     {u"TSQLCmd||create procedure p as select 1@0,0", u"TSQLCmd||select 2@32,0"}},
    {u"create table p (a int); select 2", mkOracle, u";",
     {u"TSQLCmd||create table p (a int)@0,0", u"TSQLCmd||select 2@24,0"}},
    // CREATE DATABASE goes to its command.
    {u"create\n  database 'x.fdb';\nselect 1", mkInterbase, u";",
     {u"TCreateDBCmd|CREATE DATABASE|x.fdb@0,0", u"TSQLCmd||select 1@0,2"}},
    {u"create database 'y.fdb'", mkOracle, u";", {u"TCreateDBCmd|CREATE DATABASE|y.fdb@0,0"}},
    // Script commands: abbreviations, keywords glued to word characters, keywords inside SQL.
    {u"def x=1\nselect 1", mkUnknown, u";", {u"TLineCmd|DEF|x=1@0,0", u"TSQLCmd||select 1@0,1"}},
    {u"define_x = 1; def1; deF-x", mkUnknown, u";",
     {u"TSQLCmd||define_x = 1@0,0", u"TSQLCmd||def1@14,0", u"TSQLCmd||deF-x@20,0"}},
    {u"CREATE TABLE output (a int);\nspool out.txt\n  -- note\n  prompt hi ü\n", mkUnknown, u";",
     {u"TSQLCmd||CREATE TABLE output (a int)@0,0", u"TSpoolCmd|SPOOL|out.txt@0,1",
      u"TLineCmd|PROMPT|hi ü@2,2"}},
    {u"@@nested.sql\n@file.sql;\nstart x", mkUnknown, u";",
     {u"TRunCmd|@@|nested.sql@0,0", u"TRunCmd|@|file.sql@0,1", u"TRunCmd|START|x@0,2"}},
    {u"spoölx\n(set x)\n'prompt'", mkUnknown, u";",
     {u"TSpoolCmd|SPO|ölx@0,0", u"TSQLCmd||(set x)\n'prompt'@0,1"}},
    // A keyword that Parse rejects is SQL.
    {u"set reject now;\nexec block", mkUnknown, u";", {u"TSQLCmd||set reject now@0,0", u"TSQLCmd||exec block@0,1"}},
    // Unterminated quotes and comments run to the end.
    {u"select 'abc; select 2\n;", mkUnknown, u";", {u"TSQLCmd||select 'abc; select 2\n;@0,0"}},
    {u"select /* x; select 2", mkUnknown, u";", {u"TSQLCmd||select /* x; select 2@0,0"}},
    // Word separators only at a line start and as a word of their own.
    {u"select 1\nGO\nselect 2\ngo\nGOTO x\n GO\nselect 3", mkMSSQL, u"GO",
     {u"TSQLCmd||select 1\n@0,0", u"TSQLCmd||select 2\n@0,2", u"TSQLCmd||GOTO x\n GO\nselect 3@0,4"}},
    // A separator of non-ASCII characters, a mismatch stepping back inside the text.
    {u"select '€€' €x €€select 2", mkUnknown, u"€€", {u"TSQLCmd||select '€€' €x @0,0", u"TSQLCmd||select 2@17,0"}},
};

TEST(ScriptParser, CutsScriptsIntoCommandsInEveryEncoding) {
  for (const TCutCase& c : C_CutCases) {
    // Four passes per script with one expected result. Columns therefore must not count bytes,
    // since "ä" takes two in UTF-8, and a preamble must not move the first command away from 0,0.
    for (const auto& [enc, preamble] : {std::pair{TQXEncoding::ecUTF16, false}, std::pair{TQXEncoding::ecUTF8, false},
                                        std::pair{TQXEncoding::ecUTF8, true}, std::pair{TQXEncoding::ecUTF16, true}}) {
      // Built anew for each pass, so no state of the engine carries over from one encoding to
      // another.
      TRun run(c.Kind, c.Sep);
      const std::vector<String> got = run.Cut(c.Script, enc, preamble);
      EXPECT_EQ(got, c.Commands) << U8(c.Script) << " encoding " << static_cast<int>(enc) << " preamble " << preamble;
    }
  }
}

// A U+0000 is neither the text's end nor text a command may carry (a database client would cut the
// command there unseen): it stops the text with error 816 naming its line, in code, quotes and
// comments alike; the commands before it are cut, the one holding it and everything after are not.
// The failing command starts at the NUL when nothing of it came before.
TEST(ScriptParser, ANulCharacterStopsTheTextWithItsLine) {
  using namespace std::string_literals;
  struct Case {
    String Script;
    std::vector<String> Before;
    // Counted from one, as in the message: the line of the NUL itself.
    int Line;
    // Also counted from one: the line on which the refused command begins, which may lie above the
    // NUL.
    int CommandLine;
  };
  const Case cases[] = {
      {u"sel\0ect 1; x"s, {}, 1, 1},
      {u"select 1;\n\0\0\0\0\ninsert into t values (2);"s, {u"TSQLCmd||select 1@0,0"}, 2, 2},
      {u"select 1;\nselect 2; x\0\nselect 3;"s, {u"TSQLCmd||select 1@0,0", u"TSQLCmd||select 2@0,1"}, 2, 2},
      {u"select 1;\r\n\r\nselect '\0';\nselect 3;"s, {u"TSQLCmd||select 1@0,0"}, 3, 3},
      {u"select 1 -- \0\n;"s, {}, 1, 1},
      {u"/* a\n\0 */ select 1;"s, {}, 2, 1},
  };
  for (const Case& c : cases) {
    for (TQXEncoding enc : {TQXEncoding::ecUTF16, TQXEncoding::ecUTF8}) {
      SCOPED_TRACE(U8(c.Script) + " encoding " + std::to_string(static_cast<int>(enc)));
      TRun run(mkUnknown);
      TScriptText t(c.Script, enc, &run.Engine.Options, run.Registry.get());
      const TRefused r = CutUntilRefused(run.Engine, *t.Parser);
      EXPECT_EQ(r.Before, c.Before);
      EXPECT_EQ(r.Code, 816);
      // Searches for a part of the message, so text around it may change, but the script name, the
      // wording and the line number may not.
      EXPECT_NE(r.Message.find(u"Script [test.sql] holds a NUL character on line [" + IntToStr(c.Line) + u"]"),
                String::npos)
          << U8(r.Message);
      // The parser counts lines from zero, the table from one. This is read after the refusal, so
      // the position of the failed command has to survive the error.
      EXPECT_EQ(t.Parser->GetCommandPosition().Y + 1, c.CommandLine);
    }
  }
}

TEST(ScriptParser, LineEndsFollowFileEndOfLine) {
  struct Case {
    TQXTextEndOfLine Eol;
    std::vector<String> Commands;
  };
  const Case cases[] = {
      {TQXTextEndOfLine::elDefault, {u"TSQLCmd||x@0,0", u"TSQLCmd||y@0,1", u"TSQLCmd||\rz@3,1", u"TSQLCmd|| w@1,2"}},
      {TQXTextEndOfLine::elWindows, {u"TSQLCmd||x@0,0", u"TSQLCmd||y@0,1", u"TSQLCmd||\rz@3,1", u"TSQLCmd|| w@1,2"}},
      {TQXTextEndOfLine::elUnix, {u"TSQLCmd||x@0,0", u"TSQLCmd||\r\ny@0,1", u"TSQLCmd||\rz@3,1", u"TSQLCmd|| w@1,2"}},
      {TQXTextEndOfLine::elMac, {u"TSQLCmd||x@0,0", u"TSQLCmd||\ny@1,1", u"TSQLCmd||z@0,2", u"TSQLCmd||\n w@4,2"}},
  };
  for (const Case& c : cases) {
    TRun run(mkUnknown);
    // Set before Cut, which builds the parser from these options. The text file itself is opened
    // with elDefault each time, so the option alone makes the difference.
    run.Engine.Options.SetFileEndOfLine(c.Eol);
    EXPECT_EQ(run.Cut(u"x;\r\ny;\rz;\n w", TQXEncoding::ecUTF8), c.Commands) << static_cast<int>(c.Eol);
  }
}

// ---------------------------------------------------------------------------------------------
// Readers

TEST(ScriptParser, ReadersParseArgumentsAndRaiseTheirErrors) {
  struct Case {
    const char16_t* Script;
    std::vector<String> Commands;  // empty: the error below
    // Zero means that the script is cut without an error and Commands is what counts.
    int Error;
  };
  // In "set term ;;" the first ";" is the value and only the second ends the command. A doubled
  // quote inside a quoted value stands for one quote. Error 801 is expected when there is not
  // exactly one character, which includes a bare separator, 802 for a letter or a digit, 803 for a
  // bad switch or number, and 804 for an unknown word.
  const Case cases[] = {
      {u"set term ;", {u"TSetCmd|SET|;@0,0"}, 0},
      {u"set term ;;\nx", {u"TSetCmd|SET|;@0,0", u"TSQLCmd||x@0,1"}, 0},
      {u"set line 'it''s';", {u"TSetCmd|SET|it's@0,0"}, 0},
      {u"set line \"a \"\"b\"\"\" c\nx", {u"TSetCmd|SET|a \"b\"@0,0", u"TSQLCmd||c\nx@19,0"}, 0},
      {u"set line 'open to the end", {u"TSetCmd|SET|open to the end@0,0"}, 0},
      // A quoted value of several lines, its closing quote on a later line; one left open ends
      // at its line end.
      {u"set line 'one\r\ntwo\nthree' x\ny", {u"TSetCmd|SET|one\r\ntwo\nthree@0,0", u"TSQLCmd||x\ny@7,2"}, 0},
      {u"set line 'open\nx", {u"TSetCmd|SET|open@0,0", u"TSQLCmd||x@0,1"}, 0},
      {u"set line abc;xyz", {u"TSetCmd|SET|abc@0,0", u"TSQLCmd||xyz@13,0"}, 0},
      {u"set line ab€;", {u"TSetCmd|SET|ab€@0,0"}, 0},
      {u"set ident a.b@c:d$#_1 x", {u"TSetCmd|SET|a.b@c:d$#_1@0,0", u"TSQLCmd||x@22,0"}, 0},
      {u"set full a;b c", {u"TSetCmd|SET|a;b@0,0", u"TSQLCmd||c@13,0"}, 0},
      {u"set onoff On", {u"TSetCmd|SET|1@0,0"}, 0},
      {u"set onoff off;", {u"TSetCmd|SET|-1@0,0"}, 0},
      {u"set onoff maybe", {}, 803},
      {u"set number 42", {u"TSetCmd|SET|42@0,0"}, 0},
      {u"set number on", {u"TSetCmd|SET|7@0,0"}, 0},
      {u"set number OFF", {u"TSetCmd|SET|-1@0,0"}, 0},
      {u"set number x1", {}, 803},
      {u"set char |", {u"TSetCmd|SET|124@0,0"}, 0},
      {u"set char on", {u"TSetCmd|SET|59@0,0"}, 0},
      {u"set char off", {u"TSetCmd|SET|-1@0,0"}, 0},
      {u"set char ab", {}, 801},
      {u"set char ;", {}, 801},
      {u"set char a", {}, 802},
      {u"set char 5", {}, 802},
      {u"set bogus", {}, 804},
  };
  for (const Case& c : cases) {
    for (TQXEncoding enc : {TQXEncoding::ecUTF16, TQXEncoding::ecUTF8}) {
      TRun run(mkUnknown);
      if (c.Error == 0) {
        EXPECT_EQ(run.Cut(c.Script, enc), c.Commands) << U8(c.Script);
        continue;
      }
      // Written out instead of EXPECT_THROW because the code and the message of the error are
      // examined too.
      try {
        run.Cut(c.Script, enc);
        // Reached only if nothing was raised; without it such a case would pass unnoticed.
        ADD_FAILURE() << "no error for " << U8(c.Script);
      } catch (const EQXException& e) {
        EXPECT_EQ(e.GetQXCode(), c.Error) << U8(c.Script);
        EXPECT_NE(e.GetMessage().find(u"[Comp][Script]"), String::npos) << U8(e.GetMessage());
        // The syntax error has to name the command it happened in, here the keyword SET in
        // brackets.
        if (c.Error == 804) {
          EXPECT_NE(e.GetMessage().find(u"[SET]"), String::npos) << U8(e.GetMessage());
        }
      }
    }
  }
}

// Bytes that are no UTF-8 stop the text with error 814 naming its line: the commands before them
// are cut, the one holding them and everything after it are not. U+FFFD itself is a character.
TEST(ScriptParser, TextThatIsNotUtf8StopsWithItsLine) {
  struct Case {
    // Kept as raw bytes, since text of this kind cannot be produced by encoding a valid string.
    RawByteString Bytes;
    std::vector<String> Before;
    // Counted from one; zero marks the script that has to be accepted whole.
    int Line;
  };
  // In the first case 0xC3 announces a second byte, but "(" is no continuation byte. 0xFF occurs
  // nowhere in UTF-8, not even inside a comment. The last case is the valid encoding of U+FFFD, so
  // a parser that took this character as its sign of bad input would fail it.
  const Case cases[] = {
      {"select 1;\nselect '\xC3(';\nselect 2;", {u"TSQLCmd||select 1@0,0"}, 2},
      {"select 1;\nselect 2 -- \xFF\n;select 3;", {u"TSQLCmd||select 1@0,0"}, 2},
      {"\xC0\xAF;", {}, 1},                             // an overlong "/"
      {"select '\xED\xA0\x80';", {}, 1},                // a surrogate half
      {"select 1;\nselect '\xEF\xBF\xBD';", {u"TSQLCmd||select 1@0,0", u"TSQLCmd||select '\uFFFD'@0,1"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Bytes);
    TRun run(mkUnknown);
    // Uses the constructor for raw bytes, which passes them on without encoding them.
    TScriptText t(c.Bytes, TQXEncoding::ecUTF8, &run.Engine.Options, run.Registry.get(), false);
    const TRefused r = CutUntilRefused(run.Engine, *t.Parser);
    // For the accepted script the code has to be 0, so an unexpected error of another kind fails
    // as well.
    EXPECT_EQ(r.Code, c.Line == 0 ? 0 : 814);
    if (c.Line != 0) {
      EXPECT_NE(r.Message.find(u"[" + IntToStr(c.Line) + u"]"), String::npos) << U8(r.Message);
    }
    EXPECT_EQ(r.Before, c.Before);
  }
}

// A failed command's unread arguments go with it, up to the separator on its line or the line's
// end: they never come back as a command of their own.
TEST(ScriptParser, AfterAFailedCommandTheNextOneIsCutAsUsual) {
  // Each script has one failing command, and the point is where the following "select 1" has to
  // start. In the sixth the separators inside the quotes do not count: the first free ";" is at
  // column 22, so the next command starts at 24. In the last the quote is never closed, and
  // skipping ends with the line.
  const std::pair<const char16_t*, TPoint> cases[] = {
      {u"set bogus\r\nselect 1", {0, 1}},
      {u"set bogus;\r\nselect 1", {0, 1}},
      {u"set onoff x \r\nselect 1", {0, 1}},
      {u"set bogus to file 'x';\nselect 1", {0, 1}},
      {u"set onoff maybe more words\nselect 1", {0, 1}},
      {u"set bogus 'a;b' \"c;\" d; select 1", {24, 0}},
      {u"set bogus 'open;\nselect 1", {0, 1}},
  };
  for (const auto& [script, at] : cases) {
    for (TQXEncoding enc : {TQXEncoding::ecUTF16, TQXEncoding::ecUTF8}) {
      TRun run(mkUnknown);
      TScriptText t(script, enc, &run.Engine.Options, run.Registry.get());
      EXPECT_THROW(t.Parser->ExtractCommand(&run.Engine), EQXException);
      // The failed command is gone once the error has been raised, so the engine must not go on
      // pointing at it.
      EXPECT_EQ(run.Engine.Current, nullptr);
      std::unique_ptr<TQXScriptCommand> next(t.Parser->ExtractCommand(&run.Engine));
      // ASSERT rather than EXPECT, because the lines below dereference the pointer.
      ASSERT_TRUE(next) << U8(script);
      EXPECT_EQ(next->Dump(), u"TSQLCmd||select 1") << U8(script);
      EXPECT_EQ(next->GetPosition(), at) << U8(script);
      // Exactly one command may follow: leftovers of the failed one would appear here.
      EXPECT_EQ(std::unique_ptr<TQXScriptCommand>(t.Parser->ExtractCommand(&run.Engine)), nullptr) << U8(script);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Echo, the engine's end, resuming

TEST(ScriptParser, EchoFollowsTheOptions) {
  // 67 characters long, so it exceeds the trim length of 50, while "select 1;" stays below it.
  const String longSQL = u"select " + String(60, u'x');
  const String script = u"select 1;\nspool x\nconnect scott/tiger\n" + longSQL + u";";
  struct Case {
    TQXScriptEchoCommands Echo;
    int Trim;
    TQXScriptStatus Status;
    std::vector<String> Lines;
  };
  // Trimming keeps the first 50 characters and adds " ..."; a trim length of 0 leaves lines whole.
  // With ecSQL the spool and connect lines are missing. With ecAll they appear, the connection
  // string in the form that TConnectCmd::GetEchoText gives it.
  const Case cases[] = {
      {TQXScriptEchoCommands::ecSQL, 50, TQXScriptStatus::ssRunning, {u"select 1;", longSQL.substr(0, 50) + u" ..."}},
      {TQXScriptEchoCommands::ecAll, 0, TQXScriptStatus::ssRunning,
       {u"select 1;", u"spool x", u"connect scott/*****", longSQL + u";"}},
      {TQXScriptEchoCommands::ecAll, 0, TQXScriptStatus::ssValidating, {}},
      {TQXScriptEchoCommands::ecNone, 0, TQXScriptStatus::ssRunning, {}},
  };
  for (const Case& c : cases) {
    TRun run(mkUnknown);
    // Replaces the ecNone that TRun sets in its constructor.
    run.Engine.Options.SetEchoCommands(c.Echo);
    run.Engine.Options.SetEchoCommandTrim(c.Trim);
    run.Engine.Status = c.Status;
    // The four commands are cut the same way whatever is echoed.
    EXPECT_EQ(run.Cut(script, TQXEncoding::ecUTF8).size(), 4u);
    EXPECT_EQ(run.Engine.Echo, c.Lines) << static_cast<int>(c.Echo) << "/" << static_cast<int>(c.Status);
  }
}

TEST(ScriptParser, AFinishedEngineEndsTheExtraction) {
  TRun run(mkUnknown);
  TScriptText t(u"select 1; select 2", TQXEncoding::ecUTF16, &run.Engine.Options, run.Registry.get());
  std::unique_ptr<TQXScriptCommand> first(t.Parser->ExtractCommand(&run.Engine));
  ASSERT_TRUE(first);
  // The command is released before the engine is marked as finished, so the next call starts with
  // none outstanding.
  first.reset();
  run.Engine.SetFinished(true);
  // "select 2" is still unread at this point; the finished flag alone has to end the extraction.
  EXPECT_EQ(t.Parser->ExtractCommand(&run.Engine), nullptr);
  EXPECT_EQ(run.Engine.Current, nullptr);
}

TEST(ScriptParser, PositionMovedBackAndForthResumesAtTheSameCommand) {
  // Mixes what makes positions hard to restore: "\r\n" line ends, indentation, characters of two,
  // three and four bytes in UTF-8, two commands on one line, and script commands that end with
  // their line.
  const String script =
      u"select 1;\r\n  spool a.txt\r\nselect 'ä€😀'; select 3\r\n\r\nbegin x; end;\r\n/\r\nset line tail\r\nlast";
  for (TQXEncoding enc : {TQXEncoding::ecUTF16, TQXEncoding::ecUTF8}) {
    TRun run(mkOracle);
    // Opened with a preamble, so turning a position back into a place in the text has to allow for
    // those extra bytes.
    TScriptText t(script, enc, &run.Engine.Options, run.Registry.get(), true);
    std::vector<TPoint> after;
    std::vector<String> dumps;
    for (;;) {
      std::unique_ptr<TQXScriptCommand> cmd(t.Parser->ExtractCommand(&run.Engine));
      if (!cmd) break;
      dumps.push_back(cmd->Dump());
      // Taken right after a command was cut: after[i] is where the extraction of command i + 1
      // begins.
      after.push_back(t.Parser->GetPosition());
    }
    // Both lists are indexed by this count below, so a different number stops the test.
    ASSERT_EQ(dumps.size(), 7u);
    // The last command has no successor to resume at, hence the bound i + 1.
    for (size_t i = 0; i + 1 < dumps.size(); ++i) {
      // Back on the same parser, and on a new one as a step-wise run resumes.
      t.Parser->SetPosition(after[i]);
      EXPECT_EQ(t.Parser->GetPosition(), after[i]);
      std::unique_ptr<TQXScriptCommand> again(t.Parser->ExtractCommand(&run.Engine));
      ASSERT_TRUE(again);
      EXPECT_EQ(again->Dump(), dumps[i + 1]) << i;
      // This parser has read nothing yet, so SetPosition has to find the place by going forward
      // from the start, where the parser above went back from the end in the first round.
      TScriptText fresh(script, enc, &run.Engine.Options, run.Registry.get(), true);
      fresh.Parser->SetPosition(after[i]);
      std::unique_ptr<TQXScriptCommand> resumed(fresh.Parser->ExtractCommand(&run.Engine));
      ASSERT_TRUE(resumed);
      EXPECT_EQ(resumed->Dump(), dumps[i + 1]) << i;
      // Resuming has to lead to the same end position as the first pass, not only to the same
      // text; otherwise a further step would drift.
      EXPECT_EQ(fresh.Parser->GetPosition(), after[i + 1]) << i;
    }
  }
}

TEST(ScriptParser, BookmarksStepBackByWholeCharacters) {
  TRun run(mkUnknown);
  // The characters take 1, 2, 3 and 1 bytes in UTF-8 but two bytes each in UTF-16, so stepping
  // back by a fixed width would go wrong in one of the encodings.
  const String text = u"aé€b";
  for (TQXEncoding enc : {TQXEncoding::ecUTF16, TQXEncoding::ecUTF8}) {
    TScriptText t(text, enc, &run.Engine.Options, run.Registry.get(), true);
    TQXScriptParser& p = *t.Parser;
    std::vector<int64_t> bmks;
    String read;
    // GetChar advances and GetCh shows the character reached; a zero marks the end. The first
    // GetChar is needed because nothing is current before it.
    for (p.GetChar(); p.GetCh() != 0; p.GetChar()) {
      read += p.GetCh();
      // bmks[i] belongs to the state in which text[i] is the current character.
      bmks.push_back(p.GetBookmark());
    }
    EXPECT_EQ(read, text);
    // Back from the end one character at a time: each step lands on the character before.
    for (size_t i = text.size() - 1; i > 0; --i) {
      p.UnGetChar();
      EXPECT_EQ(p.GetCh(), text[i - 1]) << i;
      EXPECT_EQ(p.GetBookmark(), bmks[i - 1]) << i;
      EXPECT_EQ(p.GetTotalSize(), static_cast<int64_t>(i)) << i;
    }
    EXPECT_EQ(p.ExtractString(bmks[0], bmks[1]), u"é€");
    // Jumps forward again from "a". Both the current character and the number of characters read
    // have to come back with the bookmark.
    p.SetBookmark(bmks[2]);
    EXPECT_EQ(p.GetCh(), u'€');
    EXPECT_EQ(p.GetTotalSize(), 3);
  }
}

}  // namespace
}  // namespace Quonix::ScriptTest
