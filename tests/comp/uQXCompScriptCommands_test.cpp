// The built-in script commands as the parser makes them from text, per database kind: which
// command a text becomes, what its Dump tells, what its echo shows; the registration order.
#include <gtest/gtest.h>

#include "RtlString.h"
#include "uQXCompScriptCommands.h"
#include "uQXStanError.h"
#include "uQXCompScriptTest_fixture.h"

using namespace Quonix;
using namespace Quonix::ScriptTest;

namespace {

// The Dump of every command the text holds, joined by "|".
String Dumps(TQXRDBMSKind AKind, const String& AText, std::vector<String>* AEcho = nullptr) {
  // A fresh engine for each call, so a separator or option set by one text cannot affect the next
  // case.
  TFakeScriptEngine engine;
  engine.Kind = AKind;
  // Everything is echoed, and a trim of 0 leaves the text whole, so a test can search an echo
  // beyond the usual 50 characters.
  engine.Options.SetEchoCommands(TQXScriptEchoCommands::ecAll);
  engine.Options.SetEchoCommandTrim(0);
  // The parser gets the address of the engine's options, not a copy. That is how a separator
  // changed by a validated command reaches the parsing of the text behind it.
  TScriptText t(AText, TQXEncoding::ecUTF16, &engine.Options, QXScriptCommandRegistry());
  String all;
  // The caller owns the extracted command, and a null pointer marks the end of the text. Each
  // command is freed before the next one is extracted.
  while (std::unique_ptr<TQXScriptCommand> cmd{t.Parser->ExtractCommand(&engine)}) {
    all += (all.empty() ? String() : String(u"|")) + cmd->Dump();
    // A new separator is in force for the text after it even when nothing runs.
    if (dynamic_cast<TQXDelimiterScriptCommand*>(cmd.get()) || dynamic_cast<TQXSetScriptCommand*>(cmd.get()))
      cmd->Validate();
  }
  // The echo is filled while commands are extracted. It is there although this function executes
  // nothing.
  if (AEcho) *AEcho = engine.Echo;
  return all;
}

TEST(ScriptCommands, TextsBecomeTheirCommandsPerDatabaseKind) {
  using enum TQXRDBMSKind;
  struct Case {
    TQXRDBMSKind Kind;
    const char16_t* Text;
    // The expected result, several commands joined by "|". The member shares its name with the
    // function above, which the loop below still reaches because the member is visible only
    // through a Case.
    const char16_t* Dumps;
  };
  // Some rows rest on small details. One blank before "@x" turns it into SQL, since nested scripts
  // count only at a line start. "SPOOL APPEND" without a name dumps as off. After "DELIMITER //"
  // the text "select 1; select 2//" is one command, because Dumps validates the delimiter command
  // before it extracts the next. The Oracle block keeps its inner semicolons and its line break
  // and ends at the "/" line.
  const Case cases[] = {
      // Plain SQL and units.
      {mkSQLite, u"select 1;", u"<SQL> [select 1]"},
      {mkOracle, u"begin null; end;\n/\n", u"<PL/SQL> [begin null; end;\n]"},
      // Procedure calls, and the servers whose own statements start with the word.
      {mkSQLite, u"EXEC p(1)\nCALL q", u"<execute> [p(1)]|<execute> [q]"},
      {mkPostgreSQL, u"EXECUTE plan1(1);", u"<SQL> [EXECUTE plan1(1)]"},
      {mkInterbase, u"EXEC p(1);", u"<SQL> [EXEC p(1)]"},
      {mkADS, u"EXECUTE PROCEDURE p();", u"<SQL> [EXECUTE PROCEDURE p()]"},
      {mkNexus, u"CALL p(1);\nEXEC q(2)", u"<SQL> [CALL p(1)]|<execute> [q(2)]"},
      // Nested scripts only at a line start; arguments; the caller's folder.
      {mkSQLite, u"@x.sql a 'b c'\n@@y\nSTART z\nIN w", u"<@> [x.sql] [a] [b c]|<@@> [y]|<@> [z]|<@> [w]"},
      {mkSQLite, u" @x;", u"<SQL> [ @x]"},
      // Connecting; ";" belongs to the connection string and to host command lines.
      {mkSQLite, u"CONNECT DriverID=SQLite;Database=a.db;Password=pw1\nDISC",
       u"<connect> [DriverID=SQLite;Database=a.db;Password=*****]|<disconnect>"},
      {mkSQLite, u"HOST echo a; echo b\n!! ls;", u"<host> [echo a; echo b]|<host> [ls]"},
      // Ending, the separator, the user.
      {mkSQLite, u"EXIT\nquit\nStop", u"<commit, exit>|<rollback, exit>|<exit>"},
      {mkSQLite, u"DELIMITER //\nselect 1; select 2//", u"<delimiter> [//]|<SQL> [select 1; select 2]"},
      {mkSQLite, u"PROMPT hi there\nPAU wait\nREM a note\nHELP\n?",
       u"<prompt> [hi there]|<pause> [wait]|<remark> [a note]|<help>|<help>"},
      // Spooling.
      {mkSQLite, u"SPOOL\nSPOOL off\nSPO x.log\nOUTPUT APP x.log\nSPOOL APPEND\nSPOOL '/tmp/a b.log'",
       u"<spool> [show]|<spool> [off]|<spool> [on fl=\"x.log\"]|<spool> [on fl=\"x.log\", append]|<spool> [off]|"
       u"<spool> [on fl=\"/tmp/a b.log\"]"},
      // InterBase databases.
      {mkSQLite, u"CREATE DATABASE 'x.fdb';\nDROP DATABASE;", u"<SQL> [CREATE DATABASE 'x.fdb']|<SQL> [DROP DATABASE]"},
      {mkInterbase, u"CREATE DATABASE 'x.fdb' USER 'u';\nDROP DATABASE", u"<create IB database> [x.fdb]|<drop IB database>"},
      // Variables; PRINT in full is the server's own statement on SQL Server.
      {mkSQLite, u"DEFINE\nDEF x\nDEFINE x = 1\nUNDEF a, b", u"<define> [show all]|<define> [show def=\"x\"]|"
       u"<define> [set def=\"x\", val=\"1\"]|<undefine> [0=\"a\", 0=\"b\"]"},
      {mkSQLite, u"VARIABLE\nVAR v\nVAR v NUMBER IN = 3", u"<variable> [show all]|<variable> [show var=\"v\"]|"
       u"<variable> [set var=\"v\", dt=FMTBcd, sz=0, tabsz=0, partp=1, val=3]"},
      {mkMSSQL, u"PRINT 'x'", u"<SQL> [PRINT 'x']"},
      {mkMSSQL, u"PRI v", u"<print> [0=\"v\"]"},
      {mkSQLite, u"PRINT v", u"<print> [0=\"v\"]"},
  };
  for (const Case& c : cases) {
    // Names the failing row in the output. The check is an EXPECT, so the remaining rows still
    // run.
    SCOPED_TRACE(Utf8Encode(String(c.Text)));
    EXPECT_EQ(Dumps(c.Kind, c.Text), c.Dumps);
  }
}

TEST(ScriptCommands, CreateDatabaseReadsItsClausesAndHidesThePassword) {
  TFakeScriptEngine engine;
  // The kind decides the class: for SQLite the same statement would come out as plain SQL and the
  // cast below would give null.
  engine.Kind = TQXRDBMSKind::mkInterbase;
  engine.Options.SetEchoCommands(TQXScriptEchoCommands::ecAll);
  engine.Options.SetEchoCommandTrim(0);
  // Mixes both quote styles, a blank inside the password, a LENGTH clause and line breaks, so that
  // the clause reader meets each of them in one statement.
  TScriptText t(String(u"CREATE DATABASE 'srv:/db/x.fdb' USER 'sysdba'\n  PASSWORD \"pw Secret9\" PAGE_SIZE 8192 "
                       u"LENGTH 20\n  DEFAULT CHARACTER SET UTF8;\nselect 1;"),
                TQXEncoding::ecUTF16, &engine.Options, QXScriptCommandRegistry());
  std::unique_ptr<TQXScriptCommand> cmd(t.Parser->ExtractCommand(&engine));
  auto* create = dynamic_cast<TQXIBCreateDBScriptCommand*>(cmd.get());
  ASSERT_NE(create, nullptr);
  EXPECT_EQ(create->GetDB(), u"srv:/db/x.fdb");
  EXPECT_EQ(create->GetUser(), u"sysdba");
  // The quotes are gone and the inner blank is kept, so the value is read as one quoted token.
  EXPECT_EQ(create->GetPwd(), u"pw Secret9");
  EXPECT_EQ(create->GetPageSize(), u"8192");
  EXPECT_EQ(create->GetCharset(), u"UTF8");
  ASSERT_EQ(engine.Echo.size(), 1u);
  // Looks for the part after the blank. Masking that ended at the first blank would hide "pw" and
  // still show this.
  EXPECT_EQ(engine.Echo[0].find(u"Secret9"), String::npos) << Utf8Encode(engine.Echo[0]);
  // The mask comes in single quotes although the source used double ones, and the clause behind it
  // survives.
  EXPECT_NE(engine.Echo[0].find(u"PASSWORD '*****' PAGE_SIZE"), String::npos) << Utf8Encode(engine.Echo[0]);
  // The next command starts after the separator.
  cmd.reset(t.Parser->ExtractCommand(&engine));
  ASSERT_NE(cmd, nullptr);
  // Shows that the whole CREATE DATABASE statement, its character set clause included, was
  // consumed up to the semicolon.
  EXPECT_EQ(cmd->Dump(), u"<SQL> [select 1]");
}

TEST(ScriptCommands, TheEchoOfAConnectShowsNoPassword) {
  std::vector<String> echo;
  // The password stands between two other parameters, so the expected echo also proves that
  // masking stops at the next ";". The returned Dump is not needed here.
  Dumps(TQXRDBMSKind::mkSQLite, u"CONNECT User_Name=u;Password=Top-S3cret;Database=x.db", &echo);
  ASSERT_EQ(echo.size(), 1u);
  EXPECT_EQ(echo[0], u"CONNECT User_Name=u;Password=*****;Database=x.db");
}

TEST(ScriptCommands, RegistrationFollowsTheHelpOrderAndSetsTheDefaults) {
  TQXScriptCommandRegistry* reg = QXScriptCommandRegistry();
  std::vector<String> names;
  for (int i = 0; i < reg->GetCount(); ++i) names.push_back(reg->GetCommand(i)->ClassName());
  const std::vector<String> order = {
      u"TQXRunScriptCommand",       u"TQXAcceptScriptCommand",  u"TQXConnectScriptCommand",
      u"TQXDefineScriptCommand",    u"TQXDelimiterScriptCommand",
      u"TQXDisconnectScriptCommand", u"TQXExecuteScriptCommand", u"TQXExitScriptCommand",
      u"TQXHelpScriptCommand",      u"TQXHostScriptCommand",    u"TQXPauseScriptCommand",
      u"TQXPromptScriptCommand",    u"TQXPrintScriptCommand",   u"TQXRemarkScriptCommand",
      u"TQXSetScriptCommand",       u"TQXSpoolScriptCommand",   u"TQXUndefineScriptCommand",
      u"TQXVariableScriptCommand",
      u"TQXIBCreateDBScriptCommand", u"TQXIBDropDBScriptCommand"};
  // Other units may add theirs; these keep their relative order.
  size_t at = 0;
  // Walks the registry once and moves on only when the next expected name turns up. A foreign
  // command in between is skipped. Were Accept registered before Run, the index would reach 1 for
  // Run and then wait for an Accept already passed.
  for (const String& n : names)
    if (at < order.size() && n == order[at]) ++at;
  EXPECT_EQ(at, order.size());
  EXPECT_EQ(reg->GetDefaultSQLCommandClass(), TQXSQLScriptCommand::StaticClass());
  EXPECT_EQ(reg->GetDefaultPLSQLCommandClass(), TQXPLSQLScriptCommand::StaticClass());
  // The 47 blanks put the second line under the word "turns": the syntax part is 44 characters
  // long and " - " adds three.
  EXPECT_EQ(TQXSpoolScriptCommand::Help(),
            u"(SPOol | OUTput) [OFF|[APPend] <spool name>] - turns spooling off, print it status\r\n" +
                String(47, u' ') + u"or redirect it to the name");
}


// =============================================================================================
// SET

// Parses the text's first command on the engine and executes it; its Dump.
String RunFirst(TFakeScriptEngine& AEngine, const String& AText) {
  // Works on the caller's engine, so options changed by one call are still in force for the next.
  // Commands after the first are left alone.
  TScriptText t(AText, TQXEncoding::ecUTF16, &AEngine.Options, QXScriptCommandRegistry());
  std::unique_ptr<TQXScriptCommand> cmd{t.Parser->ExtractCommand(&AEngine)};
  // Gives a failed comparison a readable text and keeps the lines below from using a null pointer.
  if (!cmd) return u"<none>";
  // Errors are not caught here; the test for bad values relies on them reaching it.
  cmd->Execute();
  return cmd->Dump();
}

TEST(SetCommand, EverySettingAtItsShortestWordAndOneCharacterShorter) {
  struct Case {
    // The shortest spelling still taken as this setting. Accepting a shorter one would break its
    // row, since the test also tries the word without its last letter.
    const char16_t* Shortest;
    const char16_t* Value;
    const char16_t* Item;
    // What one character fewer becomes: another setting, or nothing, which leaves the text to the
    // server.
    const char16_t* Shorter;
  };
  // In the dumps OFF mostly shows as -1, which keeps it apart from a real zero such as pagesize=0;
  // ECHO OFF is the exception with 0. ON shows as 1, or as a number where the setting has one,
  // such as 6 for feedback and 80 for long. Two rows shorten into another setting: AUTOP into
  // AUTO, TRIMS into TRIM.
  const Case cases[] = {
      {u"ARRAY", u"40", u"arraysize=40", nullptr},
      {u"AUTO", u"7", u"autocommit=7", nullptr},
      {u"AUTOP", u"ON", u"autoprint=1", u"autocommit=1"},
      {u"CHARACTER", u"UTF8", u"characterset=UTF8", nullptr},
      {u"NAMES", u"WIN1252", u"characterset=WIN1252", nullptr},
      {u"CLIENT", u"/usr/lib/x.so", u"clientlib=/usr/lib/x.so", nullptr},
      {u"CMDS", u"//", u"cmdsep=//", nullptr},
      {u"DEF", u"OFF", u"define=-1", nullptr},
      {u"SCAN", u"ON", u"define=1", nullptr},
      {u"DROP", u"OFF", u"dropnonexistobj=-1", nullptr},
      {u"ECHO", u"OFF", u"echo=0", nullptr},
      {u"ENC", u"UTF16", u"encoding=2", nullptr},
      {u"FEED", u"OFF", u"feedback=-1", nullptr},
      {u"COUNT", u"ON", u"feedback=6", nullptr},
      {u"HEA", u"OFF", u"heading=-1", nullptr},
      {u"LINES", u"132", u"linesize=132", nullptr},
      {u"LONG", u"ON", u"long=80", nullptr},
      {u"WIDTH", u"30", u"long=30", nullptr},
      {u"PARAMARRAY", u"5", u"paramarraysize=5", nullptr},
      {u"PAGES", u"0", u"pagesize=0", nullptr},
      {u"SERVEROUT", u"OFF", u"serveroutput=-1", nullptr},
      {u"SQL", u"DIALECT 1", u"sqldialect=1", nullptr},
      {u"TERM", u"OFF", u"termout=-1", nullptr},
      {u"CON", u"ON", u"termout=1", nullptr},
      {u"TIM", u"OFF", u"timing=-1", nullptr},
      {u"BREAK", u"ON", u"breakonerror=1", nullptr},
      {u"IGNORE", u"ON", u"ignoreerror=1", nullptr},
      {u"TRIM", u"ON", u"trimconsole=1", nullptr},
      {u"TRIMS", u"OFF", u"trimspool=-1", u"trimconsole=-1"},
      {u"VER", u"ON", u"verify=1", nullptr},
  };
  for (const Case& c : cases) {
    const String word = c.Shortest;
    const String text = u"SET " + word + u" " + c.Value;
    SCOPED_TRACE(Utf8Encode(text));
    // SQLite serves for all rows because TERM would mean the command separator on InterBase and
    // Firebird.
    EXPECT_EQ(Dumps(TQXRDBMSKind::mkSQLite, text), u"<set> [" + String(c.Item) + u"]");
    // "SET ARRAY 40" becomes "SET ARRA 40", which is expected back unchanged as SQL. "SET AUTOP
    // ON" becomes "SET AUTO ON" and is expected as autocommit=1.
    const String shorter = u"SET " + word.substr(0, word.size() - 1) + u" " + c.Value;
    EXPECT_EQ(Dumps(TQXRDBMSKind::mkSQLite, shorter),
              c.Shorter ? u"<set> [" + String(c.Shorter) + u"]" : u"<SQL> [" + shorter + u"]");
  }
}

TEST(SetCommand, ReadsSeveralSettingsSkipsUnknownWordsAndLeavesOtherSetsToTheServer) {
  using enum TQXRDBMSKind;
  struct Case {
    TQXRDBMSKind Kind;
    const char16_t* Text;
    const char16_t* Dumps;
  };
  // One known setting is enough to make the text a script command: "numwidth 10 tab off verify on"
  // dumps verify alone, while a SET with no known word, such as ROLE admin, stays SQL. The number
  // shown for echo is the trim, not which commands are echoed. In the InterBase row the new
  // separator "^" ends the select because Dumps validates each SET.
  const Case cases[] = {
      {mkSQLite, u"SET PAGESIZE 0 HEADING OFF FEEDBACK OFF;", u"<set> [pagesize=0, heading=-1, feedback=-1]"},
      {mkSQLite, u"set numwidth 10 tab off verify on", u"<set> [verify=1]"},
      {mkSQLite, u"SET SOMETHING ELSE TIMING ON", u"<set> [timing=1]"},
      {mkSQLite, u"SET ROLE admin;\nSET TRANSACTION READ ONLY;",
       u"<SQL> [SET ROLE admin]|<SQL> [SET TRANSACTION READ ONLY]"},
      {mkOracle, u"SET NUMWIDTH 12;", u"<SQL> [SET NUMWIDTH 12]"},
      // ECHO: ALL and a trim of 50 after ON, then any of SQL, ALL and TRIM.
      {mkSQLite, u"SET ECHO ON\nSET ECHO ON SQL TRIM 0\nSET ECHO ON TRIM 10 ALL PAGESIZE 5",
       u"<set> [echo=50]|<set> [echo=0]|<set> [echo=10, pagesize=5]"},
      // AUTOCOMMIT as a number, ON and OFF; SERVEROUTPUT with and without SIZE.
      {mkSQLite, u"SET AUTOCOMMIT 100\nSET AUTOCOMMIT ON\nSET AUTOCOMMIT OFF",
       u"<set> [autocommit=100]|<set> [autocommit=1]|<set> [autocommit=-1]"},
      {mkOracle, u"SET SERVEROUTPUT ON SIZE 20000\nSET SERVEROUTPUT ON\nSET SERVEROUTPUT OFF",
       u"<set> [serveroutput=20000]|<set> [serveroutput=1024]|<set> [serveroutput=-1]"},
      // TERM is the separator on InterBase and Firebird only; the required value is taken
      // although it is the separator in force, and the ";" after it ends the SET.
      {mkInterbase, u"SET TERM ^ ;\nselect 1^", u"<set> [cmdsep=^]|<SQL> [select 1]"},
      {mkSQLite, u"SET TERM OFF;", u"<set> [termout=-1]"},
      {mkSQLite, u"SET CMDSEP ON", u"<set> [cmdsep=]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8Encode(String(c.Text)));
    EXPECT_EQ(Dumps(c.Kind, c.Text), c.Dumps);
  }
}

TEST(SetCommand, ExecuteChangesTheOptionsAndValidateOnlyWhatCheckingNeeds) {
  TFakeScriptEngine engine;
  // One command carries all these settings, so the test also shows that each one stops reading at
  // the right word and leaves the next intact, even the two-word SQL DIALECT.
  EXPECT_EQ(RunFirst(engine, u"SET ECHO ON SQL TRIM 0 FEEDBACK 0 HEADING OFF LINESIZE 120 LONG 33 PAGESIZE 7 "
                             u"TIMING OFF DEFINE OFF BREAK ON IGNORE ON TRIMOUT ON TRIMSPOOL OFF VERIFY ON "
                             u"TERMOUT OFF AUTOPRINT ON DROP OFF PARAMARRAY 4 ENCODING UTF8 SQL DIALECT 1 "
                             u"NAMES UTF8 CLIENT libx.so AUTOCOMMIT 25 CMDSEP //"),
            u"<set> [echo=0, feedback=0, heading=-1, linesize=120, long=33, pagesize=7, timing=-1, define=-1, "
            u"breakonerror=1, ignoreerror=1, trimconsole=1, trimspool=-1, verify=1, termout=-1, autoprint=1, "
            u"dropnonexistobj=-1, paramarraysize=4, encoding=1, sqldialect=1, characterset=UTF8, clientlib=libx.so, "
            u"autocommit=25, cmdsep=//]");
  // A reference, not a copy: the checks after the second SET must see what that command changed.
  const TQXScriptOptions& o = engine.Options;
  // The Dump gives echo=0 for ECHO OFF as well as for a trim of 0, so which commands are echoed
  // can be checked only in the options.
  EXPECT_EQ(o.GetEchoCommands(), TQXScriptEchoCommands::ecSQL);
  EXPECT_EQ(o.GetEchoCommandTrim(), 0);
  // FEEDBACK was given as the number 0, not as OFF, and counts as switched off all the same.
  EXPECT_FALSE(o.GetFeedbackCommands());
  EXPECT_FALSE(o.GetColumnHeadings());
  EXPECT_EQ(o.GetLineSize(), 120);
  EXPECT_EQ(o.GetMaxStringWidth(), 33);
  EXPECT_EQ(o.GetPageSize(), 7);
  EXPECT_FALSE(o.GetTiming());
  EXPECT_FALSE(o.GetMacroExpand());
  EXPECT_TRUE(o.GetBreakOnError());
  EXPECT_TRUE(o.GetIgnoreError());
  EXPECT_TRUE(o.GetTrimConsole());
  EXPECT_FALSE(o.GetTrimSpool());
  EXPECT_TRUE(o.GetVerify());
  EXPECT_FALSE(o.GetConsoleOutput());
  EXPECT_TRUE(o.GetAutoPrintParams());
  EXPECT_FALSE(o.GetDropNonexistObj());
  EXPECT_EQ(o.GetParamArraySize(), 4);
  EXPECT_EQ(o.GetFileEncoding(), TQXEncoding::ecUTF8);
  EXPECT_EQ(o.GetSQLDialect(), 1);
  EXPECT_EQ(o.GetCharacterSet(), u"UTF8");
  EXPECT_EQ(o.GetClientLib(), u"libx.so");
  EXPECT_EQ(o.GetCommitEachNCommands(), 25);
  EXPECT_EQ(o.GetActualCommandSeparator(), u"//");

  // ON commits every command on its own: no interval.
  RunFirst(engine, u"SET AUTOCOMMIT ON ECHO OFF");
  // The interval of 25 set by the first command has to be cleared, or ON would still commit in
  // groups.
  EXPECT_EQ(o.GetCommitEachNCommands(), 0);
  EXPECT_EQ(o.GetEchoCommands(), TQXScriptEchoCommands::ecNone);
  EXPECT_EQ(o.GetEchoCommandTrim(), 0);

  // A second engine with untouched options, because the first has been changed by Execute and
  // could not show what Validate alone does.
  TFakeScriptEngine checking;
  TScriptText t(String(u"SET TIMING OFF PAGESIZE 3 CMDSEP ! ENCODING UTF16 BREAK ON IGNORE ON"), TQXEncoding::ecUTF16,
                &checking.Options, QXScriptCommandRegistry());
  std::unique_ptr<TQXScriptCommand> cmd{t.Parser->ExtractCommand(&checking)};
  ASSERT_NE(cmd, nullptr);
  // Validate runs without Execute, as it does in Dumps. The separator, the encoding and the two
  // error switches take effect, while TIMING OFF and PAGESIZE 3 leave the options at true and 24.
  cmd->Validate();
  EXPECT_TRUE(checking.Options.GetTiming());
  EXPECT_EQ(checking.Options.GetPageSize(), 24);
  EXPECT_EQ(checking.Options.GetActualCommandSeparator(), u"!");
  EXPECT_EQ(checking.Options.GetFileEncoding(), TQXEncoding::ecUTF16);
  EXPECT_TRUE(checking.Options.GetBreakOnError());
  EXPECT_TRUE(checking.Options.GetIgnoreError());
}

TEST(SetCommand, ABadValueIsError803AndChangesNothing) {
  // The third text puts a valid TIMING OFF before the bad ECHO value. Timing must still be on
  // afterwards, so no setting may be applied until all of them have been read.
  for (const char16_t* text : {u"SET PAGESIZE many", u"SET HEADING 1", u"SET TIMING OFF ECHO maybe",
                               u"SET SERVEROUTPUT ON SIZE big"}) {
    SCOPED_TRACE(Utf8Encode(String(text)));
    // New for each text, so the checks after the catch compare with the initial options and not
    // with leftovers of the text before.
    TFakeScriptEngine engine;
    try {
      RunFirst(engine, text);
      // Reached when the command went through. It records the failure and lets the loop go on to
      // the next text.
      ADD_FAILURE() << "no error";
    } catch (const EQXException& E) {
      EXPECT_EQ(E.GetQXCode(), 803);
    }
    // Checked outside the catch, so the options are compared whether or not the error came.
    EXPECT_TRUE(engine.Options.GetTiming());
    EXPECT_EQ(engine.Options.GetPageSize(), 24);
  }
}

TEST(SetCommand, HelpListsEverySetting) {
  const String help = TQXSetScriptCommand::Help();
  TStringList lines;
  lines.SetText(help);
  // The title and 24 lines below it. A setting added to the help changes this count and the index
  // of the last line checked below.
  ASSERT_EQ(lines.GetCount(), 25);
  EXPECT_EQ(lines.GetStrings(0), u"SET - sets script execution mode");
  // The capitals mark the shortest accepted word: VERify goes with the VER row of the table above.
  EXPECT_EQ(lines.GetStrings(24), u"    VERify OFF|ON - show SQL command before execution with substituted macros");
  // The line breaks on both sides make this a match of the whole line, so text added before or
  // after it would fail the check.
  EXPECT_NE(help.find(u"\r\n    ECHO OFF|(ON [SQL|ALL] [TRIM 50|<value>]) - shows command text before it execution "
                      u"with optional trimming\r\n"),
            String::npos);
}

}  // namespace
