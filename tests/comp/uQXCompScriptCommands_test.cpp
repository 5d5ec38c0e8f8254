// The built-in script commands as the parser makes them from text, per database kind: which
// command a text becomes, what its Dump tells, what its echo shows; the registration order.
#include <gtest/gtest.h>

#include "RtlString.h"
#include "uQXCompScriptCommands.h"
#include "uQXCompScriptTest_fixture.h"

using namespace Quonix;
using namespace Quonix::ScriptTest;

namespace {

// The Dump of every command the text holds, joined by "|".
String Dumps(TQXRDBMSKind AKind, const String& AText, std::vector<String>* AEcho = nullptr) {
  TFakeScriptEngine engine;
  engine.Kind = AKind;
  engine.Options.SetEchoCommands(TQXScriptEchoCommands::ecAll);
  engine.Options.SetEchoCommandTrim(0);
  TScriptText t(AText, TQXEncoding::ecUTF16, &engine.Options, QXScriptCommandRegistry());
  String all;
  while (std::unique_ptr<TQXScriptCommand> cmd{t.Parser->ExtractCommand(&engine)}) {
    all += (all.empty() ? String() : String(u"|")) + cmd->Dump();
    // A new separator is in force for the text after it even when nothing runs.
    if (dynamic_cast<TQXDelimiterScriptCommand*>(cmd.get())) cmd->Validate();
  }
  if (AEcho) *AEcho = engine.Echo;
  return all;
}

TEST(ScriptCommands, TextsBecomeTheirCommandsPerDatabaseKind) {
  using enum TQXRDBMSKind;
  struct Case {
    TQXRDBMSKind Kind;
    const char16_t* Text;
    const char16_t* Dumps;
  };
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8Encode(String(c.Text)));
    EXPECT_EQ(Dumps(c.Kind, c.Text), c.Dumps);
  }
}

TEST(ScriptCommands, CreateDatabaseReadsItsClausesAndHidesThePassword) {
  TFakeScriptEngine engine;
  engine.Kind = TQXRDBMSKind::mkInterbase;
  engine.Options.SetEchoCommands(TQXScriptEchoCommands::ecAll);
  engine.Options.SetEchoCommandTrim(0);
  TScriptText t(String(u"CREATE DATABASE 'srv:/db/x.fdb' USER 'sysdba'\n  PASSWORD \"pw Secret9\" PAGE_SIZE 8192 "
                       u"LENGTH 20\n  DEFAULT CHARACTER SET UTF8;\nselect 1;"),
                TQXEncoding::ecUTF16, &engine.Options, QXScriptCommandRegistry());
  std::unique_ptr<TQXScriptCommand> cmd(t.Parser->ExtractCommand(&engine));
  auto* create = dynamic_cast<TQXIBCreateDBScriptCommand*>(cmd.get());
  ASSERT_NE(create, nullptr);
  EXPECT_EQ(create->GetDB(), u"srv:/db/x.fdb");
  EXPECT_EQ(create->GetUser(), u"sysdba");
  EXPECT_EQ(create->GetPwd(), u"pw Secret9");
  EXPECT_EQ(create->GetPageSize(), u"8192");
  EXPECT_EQ(create->GetCharset(), u"UTF8");
  ASSERT_EQ(engine.Echo.size(), 1u);
  EXPECT_EQ(engine.Echo[0].find(u"Secret9"), String::npos) << Utf8Encode(engine.Echo[0]);
  EXPECT_NE(engine.Echo[0].find(u"PASSWORD '*****' PAGE_SIZE"), String::npos) << Utf8Encode(engine.Echo[0]);
  // The next command starts after the separator.
  cmd.reset(t.Parser->ExtractCommand(&engine));
  ASSERT_NE(cmd, nullptr);
  EXPECT_EQ(cmd->Dump(), u"<SQL> [select 1]");
}

TEST(ScriptCommands, TheEchoOfAConnectShowsNoPassword) {
  std::vector<String> echo;
  Dumps(TQXRDBMSKind::mkSQLite, u"CONNECT User_Name=u;Password=Top-S3cret;Database=x.db", &echo);
  ASSERT_EQ(echo.size(), 1u);
  EXPECT_EQ(echo[0], u"CONNECT User_Name=u;Password=*****;Database=x.db");
}

TEST(ScriptCommands, RegistrationFollowsTheHelpOrderAndSetsTheDefaults) {
  TQXScriptCommandRegistry* reg = QXScriptCommandRegistry();
  std::vector<String> names;
  for (int i = 0; i < reg->GetCount(); ++i) names.push_back(reg->GetCommand(i)->ClassName());
  const std::vector<String> order = {
      u"TQXRunScriptCommand",       u"TQXConnectScriptCommand", u"TQXDelimiterScriptCommand",
      u"TQXDisconnectScriptCommand", u"TQXExecuteScriptCommand", u"TQXExitScriptCommand",
      u"TQXHelpScriptCommand",      u"TQXHostScriptCommand",    u"TQXPauseScriptCommand",
      u"TQXPromptScriptCommand",    u"TQXRemarkScriptCommand",  u"TQXSpoolScriptCommand",
      u"TQXIBCreateDBScriptCommand", u"TQXIBDropDBScriptCommand"};
  // Other units may add theirs; these keep their relative order.
  size_t at = 0;
  for (const String& n : names)
    if (at < order.size() && n == order[at]) ++at;
  EXPECT_EQ(at, order.size());
  EXPECT_EQ(reg->GetDefaultSQLCommandClass(), TQXSQLScriptCommand::StaticClass());
  EXPECT_EQ(reg->GetDefaultPLSQLCommandClass(), TQXPLSQLScriptCommand::StaticClass());
  EXPECT_EQ(TQXSpoolScriptCommand::Help(),
            u"(SPOol | OUTput) [OFF|[APPend] <spool name>] - turns spooling off, print it status\r\n" +
                String(47, u' ') + u"or redirect it to the name");
}

}  // namespace
