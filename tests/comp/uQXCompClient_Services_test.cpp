// The connection's services over the fake driver: how often the shared direct-SQL command is
// prepared, names listed from scripted metadata (a short name shared by two schemas, parts equal
// to the requested and default ones), and the information report of a client library that fails
// to load, a session that fails to connect and secrets anywhere in the definition.
#include <gtest/gtest.h>

#include <algorithm>

#include "RtlString.h"
#include "uQXCompClient_fixture.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

using RI = TQXInfoReportItem;
using RS = TQXInfoReportStatusItem;
using MK = TQXPhysMetaInfoKind;

// One column and one row holding 7, the value the scalar calls below are expected to return.
TTestResultSet OneValue() {
  TTestResultSet set;
  set.Columns.emplace_back(u"N", TQXDataType::dtInt32);
  set.Rows.push_back({Variant(7)});
  return set;
}

// The lines of the fake driver's log that begin with APrefix.
std::vector<String> Logged(const String& APrefix) {
  std::vector<String> lines;
  // Taking the log also empties it, lines of other prefixes included, so each call sees what was
  // logged since the previous take. Two counts over the same stretch therefore need one TakeLog
  // whose result is kept.
  for (const String& line : TestDriverScript().TakeLog())
    if (line.compare(0, APrefix.size(), APrefix) == 0) lines.push_back(line);
  return lines;
}

std::vector<String> Lines(TStrings& AList) {
  std::vector<String> lines;
  for (int i = 0; i < AList.GetCount(); ++i) lines.push_back(AList.GetStrings(i));
  return lines;
}

// The lines of the report section titled ATitle, without its heading.
std::vector<String> Section(TStrings& AReport, const String& ATitle) {
  std::vector<String> lines;
  // A heading is recognised by its frame: the line before and the line after the title must be
  // equal. The bounds leave out the first and last lines, which have no neighbour on one side.
  for (int i = 1; i + 1 < AReport.GetCount(); ++i) {
    if (AReport.GetStrings(i) != ATitle || AReport.GetStrings(i + 1) != AReport.GetStrings(i - 1)) continue;
    // The body starts after the lower frame line and ends at the next line equal to the frame,
    // which opens the following section, or at the end of the report. A title that is not found
    // gives an empty list, and Has then answers false.
    for (int k = i + 2; k < AReport.GetCount() && AReport.GetStrings(k) != AReport.GetStrings(i - 1); ++k)
      lines.push_back(AReport.GetStrings(k));
    break;
  }
  return lines;
}

// Pos counts from 1 and gives 0 for no match, so AText may stand anywhere in a line.
bool Has(const std::vector<String>& ALines, const String& AText) {
  return std::any_of(ALines.begin(), ALines.end(), [&](const String& l) { return Pos(AText, l) > 0; });
}

// A connection of the fake driver with its own scope; the driver starts registered, not loaded.
struct TServicesScope {
  // Declared before Conn, so it is destroyed after the connection.
  TCompScope Scope;
  std::unique_ptr<TQXConnection> Conn = TestConnection(u"Main");
  TServicesScope() {
    TestDriverScript().Reset();
    Conn->SetLoginPrompt(false);
  }
  ~TServicesScope() { TestDriverScript().Reset(); }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Direct SQL on one shared command

TEST(CompConnectionServices, TheSharedCommandIsPreparedOnlyForANewTextOrWhenUnprepared) {
  TServicesScope t;
  t.Conn->Open();
  TestDriverScript().NoResultSet = {u"UPDATE T SET N = 1", u"UPDATE T SET N = :N", u"DELETE FROM T"};
  // Drops what opening the connection logged, so that the counts below start from nothing.
  TestDriverScript().TakeLog();

  for (int i = 0; i < 3; ++i) t.Conn->ExecSQL(u"UPDATE T SET N = 1");
  EXPECT_EQ(Logged(u"prepare").size(), 1u) << "the same text without values: prepared once";

  // The log was emptied by the previous check, so the two prepares are DELETE and then UPDATE
  // again. Going back to an earlier text counts as a change, because the one command holds one
  // text at a time.
  t.Conn->ExecSQL(u"DELETE FROM T");
  t.Conn->ExecSQL(u"UPDATE T SET N = 1");
  EXPECT_EQ(Logged(u"prepare").size(), 2u) << "each change of text prepares";

  // The new text accounts for the single prepare, at i = 0; the values 1 and 2 reuse the prepared
  // command.
  for (int i = 0; i < 3; ++i) t.Conn->ExecSQL(u"UPDATE T SET N = :N", {Variant(i)});
  EXPECT_EQ(Logged(u"prepare").size(), 1u) << "with values: prepared when unprepared, not per call";
  // The text stays the same and the type given for the parameter changes, which costs one prepare
  // on the first call and none on the second.
  for (int i = 0; i < 2; ++i) t.Conn->ExecSQL(u"UPDATE T SET N = :N", {Variant(i)}, {TFieldType::ftString});
  EXPECT_EQ(Logged(u"prepare").size(), 1u) << "another parameter type: prepared again, once";

  // One result set for each of the three scalar calls.
  TestDriverScript().ResultSets = {OneValue(), OneValue(), OneValue()};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(t.Conn->ExecSQLScalar(u"SELECT N FROM T").AsInteger(), 7);
  // Taken once and kept, since both the prepares and the opens are counted in it.
  const std::vector<String> log = TestDriverScript().TakeLog();
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const String& l) { return l.compare(0, 7, u"prepare") == 0; }),
            1);
  EXPECT_EQ(std::count(log.begin(), log.end(), String(u"open")), 3) << "each call runs the statement";

  t.Conn->Close();
  t.Conn->Open();
  // Drops the lines of closing and reopening; the prepare counted next belongs to the UPDATE,
  // although the same text already ran in the earlier session.
  TestDriverScript().TakeLog();
  t.Conn->ExecSQL(u"UPDATE T SET N = 1");
  EXPECT_EQ(Logged(u"prepare").size(), 1u) << "a new session gets a new command";
}

// ---------------------------------------------------------------------------------------------
// Name lists

TEST(CompConnectionServices, ListNamesAreShortUnlessTakenAndDropRequestedAndDefaultParts) {
  TServicesScope t;
  // The hook is set before Open, so the session's dialect builds names from catalog, schema, base
  // object and object.
  TestDriverScript().SetUpDialect = [](TStubDialect& D) {
    D.NameParts = {TQXPhysNamePart::npCatalog, TQXPhysNamePart::npSchema, TQXPhysNamePart::npBaseObject,
                   TQXPhysNamePart::npObject};
  };
  // The names fill the third to fifth values; the other values are the same in each row.
  auto row = [](const char16_t* ACatalog, const char16_t* ASchema, const char16_t* ATable) {
    return TQXVariantArray{Variant(1), Variant(ACatalog), Variant(ASchema), Variant(ATable), Variant(1), Variant(0)};
  };
  // ORDERS exists in two schemas to force a clash of short names, and LOG lies outside the
  // requested catalog with "<NULL>" as its schema.
  TestDriverScript().MetaRows[{MK::mkTables, u""}] = {row(u"SHOP", u"DBO", u"ORDERS"), row(u"SHOP", u"SALES", u"ORDERS"),
                                                     row(u"SHOP", u"SALES", u"ITEMS"), row(u"OTHER", u"<NULL>", u"LOG")};
  t.Conn->GetParams()->Add(u"MetaDefSchema=DBO");
  t.Conn->Open();

  TStringList list;
  // With false as the last argument names are short: DBO's ORDERS comes first and takes the short
  // name, so the one of SALES gets its schema in front. LOG stays short although its catalog is
  // OTHER.
  t.Conn->GetTableNames(u"SHOP", String(), String(), &list, {TQXPhysObjectScope::osMy}, {TQXPhysTableKind::tkTable},
                        false);
  EXPECT_EQ(Lines(list), (std::vector<String>{u"ORDERS", u"SALES.ORDERS", u"ITEMS", u"LOG"}))
      << "only the second ORDERS is qualified, without the requested catalog";

  // The list still holds the four short names; the call replaces them instead of adding to them.
  // With true, parts are kept unless they equal the requested catalog or the default schema, so
  // ITEMS now shows SALES.
  t.Conn->GetTableNames(u"SHOP", String(), String(), &list, {TQXPhysObjectScope::osMy}, {TQXPhysTableKind::tkTable},
                        true);
  EXPECT_EQ(Lines(list), (std::vector<String>{u"ORDERS", u"SALES.ORDERS", u"SALES.ITEMS", u"OTHER..LOG"}))
      << "the requested catalog and the default schema are left out; \"<NULL>\" is no schema, so a catalog "
         "keeps both separators";

  TStringList fromManager;
  QXManager()->GetTableNames(u"Main", u"SHOP", String(), String(), &fromManager, {TQXPhysObjectScope::osMy}, true);
  EXPECT_EQ(Lines(fromManager), Lines(list)) << "the manager forwards to the named connection";
}

// ---------------------------------------------------------------------------------------------
// The information report

TEST(CompConnectionServices, TheReportsStatusFollowsTheClientAndTheSession) {
  // A null ClientLine or SessionLine means that the line is not checked for that case.
  struct Case {
    const char* What;
    int FailLoads, FailConnects;
    TQXInfoReportItems Items;
    TQXInfoReportStatus Status;
    const char16_t* ClientLine;
    const char16_t* SessionLine;
  };
  const TQXInfoReportItems all{RI::riConnDef, RI::riQuonix, RI::riClient, RI::riSession};
  const TQXInfoReportItems trying = all + TQXInfoReportItems{RI::riTryConnect};
  // The third case asks to connect with a client that cannot load: the status then holds the
  // client error alone, without a session error.
  const Case cases[] = {
      {"client loads, not connected", 0, 0, all, {}, nullptr, u"Not connected to DBMS."},
      {"client fails to load", 100, 0, all, {RS::rsClientError}, u"libquonixtest.so", u"Not connected to DBMS."},
      {"client fails to load, trying to connect", 100, 0, trying, {RS::rsClientError}, u"libquonixtest.so",
       nullptr},
      {"connecting fails", 0, 100, trying, {RS::rsSessionError}, nullptr, u"connect failed: server gone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    // A new scope for each case, built before the failures are set because its constructor resets
    // the script.
    TServicesScope t;
    TestDriverScript().FailLoads = c.FailLoads;
    TestDriverScript().FailConnects = c.FailConnects;
    TStringList report;
    EXPECT_EQ(t.Conn->GetInfoReport(&report, c.Items), c.Status);
    EXPECT_FALSE(t.Conn->GetConnected());
    const std::vector<String> client = Section(report, u"Client info");
    // Checked both ways: the failure line must be in the section when the status has the flag and
    // be missing when it does not. The session check below works alike.
    EXPECT_EQ(Has(client, u"Failed to load DBMS client !"), c.Status.Contains(RS::rsClientError));
    if (c.ClientLine) {
      EXPECT_TRUE(Has(client, c.ClientLine));
    }
    const std::vector<String> session = Section(report, u"Session info");
    EXPECT_EQ(Has(session, u"Failed to connect to DBMS !"), c.Status.Contains(RS::rsSessionError));
    if (c.SessionLine) {
      EXPECT_TRUE(Has(session, c.SessionLine));
    }
    EXPECT_EQ(t.Conn->GetParams()->GetCount(), 1) << "the report leaves the definition as it was";
  }
}

TEST(CompConnectionServices, TheReportConnectsOnlyWhenAskedAndStaysConnectedOnlyWhenAsked) {
  TServicesScope t;
  TStringList report;
  EXPECT_EQ(t.Conn->GetInfoReport(&report, {RI::riSession, RI::riTryConnect}), TQXInfoReportStatus{});
  EXPECT_FALSE(t.Conn->GetConnected()) << "connected for the report only";
  // The connection is closed again by now, but the session section was written while it was open.
  EXPECT_FALSE(Has(Section(report, u"Session info"), u"Not connected"));

  EXPECT_EQ(t.Conn->GetInfoReport(&report, {RI::riSession, RI::riTryConnect, RI::riKeepConnected}),
            TQXInfoReportStatus{});
  EXPECT_TRUE(t.Conn->GetConnected());
  // Neither riTryConnect nor riKeepConnected is given here, so a connection that was open
  // beforehand is left open by the report itself.
  t.Conn->GetInfoReport(&report, {RI::riSession});
  EXPECT_TRUE(t.Conn->GetConnected()) << "a connected component stays so";
}

// No secret of the definition chain reaches the report: other spellings of secret keys, a
// password inside an advanced parameter, values of the named parent definition, and an error
// text that quotes the connection string.
TEST(CompConnectionServices, TheReportMasksEverySecretTheTraceWouldHide) {
  TServicesScope t;
  TStringList parent;
  parent.Add(u"Password=Parent-Pw-1");
  parent.Add(u"ApiKey=Parent-Key-2");
  parent.Add(u"Server=db.example");
  // The component refers to this definition by name, so its lines reach the report through the
  // chain and not through the component's own parameters.
  QXManager()->AddConnectionDef(u"Shop", u"Test", &parent);
  t.Conn->SetConnectionDefName(u"Shop");
  // The ODBCAdvanced line nests a list of its own: the key ends at the first "=", and the rest is
  // a value with three parts, of which PWD alone has to be masked.
  for (const char16_t* line : {u"password=Own-Pw-3", u"NewPassword=Own-Pw-4", u"AccessToken=Own-Tk-5",
                               u"ODBCAdvanced=Mode=fast;PWD=Own-Pw-6;Trace=0", u"Database=db1"})
    t.Conn->GetParams()->Add(line);
  // Throwing here makes the connection attempt fail with a text that contains a password, without
  // scripting a driver failure; riTryConnect below is what triggers it.
  t.Conn->BeforeConnect = [](TObject*) {
    throw Exception(u"cannot reach the server with DSN=shop;UID=sa;PWD=Own-Pw-7;Port=1");
  };

  TStringList report;
  const TQXInfoReportStatus status =
      t.Conn->GetInfoReport(&report, {RI::riConnDef, RI::riClient, RI::riSession, RI::riTryConnect});
  EXPECT_TRUE(status.Contains(RS::rsSessionError));
  const String text = report.GetText();
  // The whole report is searched, not one section, so a value leaking into any part of it fails
  // the test; 0 means not found.
  for (const char16_t* secret : {u"Parent-Pw-1", u"Parent-Key-2", u"Own-Pw-3", u"Own-Pw-4", u"Own-Tk-5", u"Own-Pw-6",
                                 u"Own-Pw-7"})
    EXPECT_EQ(Pos(secret, text), 0) << Utf8Encode(secret);
  const std::vector<String> def = Section(report, u"Connection definition parameters");
  EXPECT_TRUE(Has(def, u"Database=db1")) << "plain values stay";
  EXPECT_TRUE(Has(def, u"Server=db.example")) << "the parent's lines follow the component's";
  // The key keeps the spelling it was given, and just the value is replaced.
  EXPECT_TRUE(Has(def, u"password=*****"));
  EXPECT_TRUE(Has(def, u"ODBCAdvanced=Mode=fast;PWD=*****;Trace=0"));
  EXPECT_TRUE(Has(Section(report, u"Session info"), u"UID=sa;PWD=*****;Port=1")) << "the error text, masked";
  // The definition was added to the manager and not to the test's scope object, so the test takes
  // it out itself.
  QXManager()->DeleteConnectionDef(u"Shop");
}
