// The connection's services over real SQLite files: direct SQL with values and types, scalars,
// refused surplus values, the error chain; table, field and key-field names, object names and the
// metadata cache; the information report of a connected component and of one that cannot
// connect.
#include <gtest/gtest.h>

#include <algorithm>

#include "RtlFiles.h"
#include "RtlString.h"
#include "RtlVariant.h"
#include "uQXCompClient_SQLite_fixture.h"
#include "uQXStanCipher.h"
#include "../../drivers/uQXTestCode_fixture.h"

namespace QuonixTest {
namespace {

using RI = TQXInfoReportItem;
using RS = TQXInfoReportStatusItem;
using FT = TFieldType;

std::vector<String> Lines(TStrings& AList) {
  std::vector<String> lines;
  for (int i = 0; i < AList.GetCount(); ++i) lines.push_back(AList.GetStrings(i));
  return lines;
}

bool Has(TStrings& AList, const String& AText) { return Pos(AText, AList.GetText()) > 0; }

class CompServicesSQLite : public CompSQLite {
 protected:
  // Items(ID primary key, NAME, QTY) with two rows, and a view over it.
  void MakeSchema(TQXConnection& AConn) {
    AConn.ExecSQL(u"CREATE TABLE Items (ID INTEGER PRIMARY KEY, NAME VARCHAR(20), QTY)");
    AConn.ExecSQL(u"CREATE TABLE \"Order Lines\" (ORDER_ID INTEGER, LINE INTEGER, NOTE TEXT, "
                  u"PRIMARY KEY (ORDER_ID, LINE))");
    AConn.ExecSQL(u"CREATE VIEW BigItems AS SELECT * FROM Items WHERE QTY > 10");
    AConn.ExecSQL(u"INSERT INTO Items VALUES (1, 'bolt', 5)");
    AConn.ExecSQL(u"INSERT INTO Items VALUES (2, 'nut', 50)");
  }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Direct SQL

TEST_F(CompServicesSQLite, ValuesAndTypesGoToTheParametersByPosition) {
  auto conn = Connect();
  MakeSchema(*conn);
  EXPECT_EQ(conn->ExecSQL(u"INSERT INTO Items VALUES (:ID, :NAME, :QTY)", {Variant(3), Variant(u"washer"), Variant(7)}),
            1);
  EXPECT_EQ(Value(*conn, u"SELECT NAME || '/' || QTY FROM Items WHERE ID = 3"), u"washer/7");
  // The same value, once as given (a string), once with the integer type for its parameter: the
  // untyped column keeps what it is given.
  conn->ExecSQL(u"INSERT INTO Items (ID, QTY) VALUES (:ID, :QTY)", {Variant(4), Variant(u"12")});
  conn->ExecSQL(u"INSERT INTO Items (ID, QTY) VALUES (:ID, :QTY)", {Variant(5), Variant(u"12")},
                {FT::ftUnknown, FT::ftInteger});
  EXPECT_EQ(VarToStr(conn->ExecSQLScalar(u"SELECT typeof(QTY) FROM Items WHERE ID = :ID", {Variant(4)})), u"text");
  EXPECT_EQ(VarToStr(conn->ExecSQLScalar(u"SELECT typeof(QTY) FROM Items WHERE ID = :ID", {Variant(5)})), u"integer");

  // A parameter of an earlier text lends nothing to a same-named one of a new text.
  conn->ExecSQL(u"INSERT INTO Items (NAME, QTY, ID) VALUES (:NAME, :QTY, :ID)",
                {Variant(u"tag"), Variant(u"many"), Variant(6)});
  EXPECT_EQ(Value(*conn, u"SELECT typeof(QTY) || ':' || QTY FROM Items WHERE ID = 6"), u"text:many");
  conn->ExecSQL(u"DELETE FROM Items WHERE ID = :ID", {Variant(6)});

  EXPECT_EQ(conn->ExecSQL(u"UPDATE Items SET QTY = QTY + 1 WHERE ID IN (:A, :B)", {Variant(4), Variant(5)}), 2);
  EXPECT_EQ(conn->ExecSQL(u"DELETE FROM Items WHERE ID > 100"), 0);
  EXPECT_EQ(conn->ExecSQLScalar(u"SELECT sum(QTY) FROM Items").AsInteger(), 5 + 50 + 7 + 13 + 13);
}

TEST_F(CompServicesSQLite, AScalarIsTheFirstValueNullOrUnassigned) {
  auto conn = Connect();
  MakeSchema(*conn);
  EXPECT_TRUE(conn->ExecSQLScalar(u"SELECT NAME FROM Items WHERE ID = 99").IsEmpty()) << "no row: Unassigned";
  EXPECT_TRUE(VarIsNull(conn->ExecSQLScalar(u"SELECT NULL"))) << "a NULL value is Null, not Unassigned";
  EXPECT_EQ(VarToStr(conn->ExecSQLScalar(u"SELECT NAME, ID FROM Items ORDER BY ID")), u"bolt");
  // Another text defines the result table again: the column type changes.
  EXPECT_EQ(conn->ExecSQLScalar(u"SELECT count(*) FROM Items").AsInteger(), 2);
  // The same text again: the kept table, and fresh rows.
  conn->ExecSQL(u"INSERT INTO Items VALUES (3, 'x', 1)");
  EXPECT_EQ(conn->ExecSQLScalar(u"SELECT count(*) FROM Items").AsInteger(), 3);
  // With values the statement stays prepared; each call sees its own value.
  for (int id : {1, 2, 99})
    EXPECT_EQ(VarToStr(conn->ExecSQLScalar(u"SELECT NAME FROM Items WHERE ID = :ID", {Variant(id)})),
              id == 1 ? u"bolt" : id == 2 ? u"nut" : u"");
}

// More values or types than the text has parameters bind nothing sure: the call is refused with
// 522 and nothing runs; the next proper call works.
TEST_F(CompServicesSQLite, SurplusValuesOrTypesAreRefusedAndNothingRuns) {
  auto conn = Connect();
  MakeSchema(*conn);
  struct Case {
    const char* What;
    const char16_t* SQL;
    TQXVariantArray Values;
    std::vector<FT> Types;
  };
  const Case cases[] = {
      {"a value too many", u"INSERT INTO Items (ID, NAME) VALUES (:ID, :NAME)",
       {Variant(10), Variant(u"a"), Variant(u"b")}, {}},
      {"a type too many", u"INSERT INTO Items (ID, NAME) VALUES (:ID, 'x')", {Variant(11)}, {FT::ftInteger, FT::ftString}},
      {"values for a text without parameters", u"INSERT INTO Items (ID, NAME) VALUES (12, 'x')", {Variant(1)}, {}},
      {"the empty text keeps the last one", u"", {Variant(13), Variant(u"a"), Variant(u"b")}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(QXCode([&] { conn->ExecSQL(c.SQL, c.Values, c.Types); }), 522);
    EXPECT_EQ(QXCode([&] { conn->ExecSQLScalar(c.SQL, c.Values, c.Types); }), 522);
    EXPECT_EQ(Value(*conn, u"SELECT count(*) FROM Items"), u"2") << "nothing ran";
  }
  EXPECT_EQ(conn->ExecSQL(u"INSERT INTO Items (ID, NAME) VALUES (:ID, :NAME)", {Variant(10), Variant(u"a")}), 1);
  EXPECT_EQ(Value(*conn, u"SELECT NAME FROM Items WHERE ID = 10"), u"a");
}

TEST_F(CompServicesSQLite, StatementErrorsPassOnErrorAndLeaveTheCommandUsable) {
  auto conn = Connect();
  MakeSchema(*conn);
  int seen = 0;
  String message;
  conn->OnError = [&](TObject*, IQXStanObject*, std::unique_ptr<Exception>& AException) {
    if (!dynamic_cast<EQXDBEngineException*>(AException.get())) return;
    ++seen;
    message = AException->GetMessage();
  };
  EXPECT_THROW(conn->ExecSQL(u"INSERT INTO Items VALUES (1, 'dup', 0)"), EQXDBEngineException);
  EXPECT_EQ(seen, 1);
  EXPECT_NE(Pos(u"UNIQUE", UpperCase(message)), 0) << Utf8Encode(message);
  EXPECT_THROW(conn->ExecSQLScalar(u"SELECT nope FROM Items"), EQXException);
  EXPECT_EQ(seen, 2);
  EXPECT_EQ(conn->ExecSQLScalar(u"SELECT count(*) FROM Items").AsInteger(), 2) << "the shared command goes on";

  // An error handler may take the error away; the caller then hears nothing.
  conn->OnError = [&](TObject*, IQXStanObject*, std::unique_ptr<Exception>& AException) { AException.reset(); };
  EXPECT_NO_THROW(conn->ExecSQL(u"INSERT INTO Items VALUES (1, 'dup', 0)"));
  EXPECT_EQ(Value(*conn, u"SELECT count(*) FROM Items"), u"2");
}

TEST_F(CompServicesSQLite, DirectSQLNeedsAnActiveConnectionUnlessItMayConnect) {
  TQXConnection conn;
  conn.SetDriverName(u"SQLite");
  conn.GetParams()->SetValues(u"Database", FDatabase);
  conn.SetLoginPrompt(false);
  conn.GetTopResourceOptions()->SetAutoConnect(false);
  EXPECT_EQ(QXCode([&] { conn.ExecSQL(u"CREATE TABLE T (X)"); }), 505);
  EXPECT_EQ(QXCode([&] { conn.EncodeObjectName(u"", u"", u"", u"T"); }), 505);
  conn.GetTopResourceOptions()->SetAutoConnect(true);
  conn.ExecSQL(u"CREATE TABLE T (X)");
  EXPECT_TRUE(conn.GetConnected());
  // The shared command goes with the session; the next session makes its own.
  conn.Close();
  conn.ExecSQL(u"INSERT INTO T VALUES (1)");
  EXPECT_EQ(conn.ExecSQLScalar(u"SELECT count(*) FROM T").AsInteger(), 1);
}

// ---------------------------------------------------------------------------------------------
// Name lists and object names

TEST_F(CompServicesSQLite, TableFieldAndKeyFieldNames) {
  auto conn = Connect(u"Shop");
  MakeSchema(*conn);
  conn->ExecSQL(u"CREATE TEMP TABLE Scratch (X)");
  using K = TQXPhysTableKind;
  struct Case {
    const char* What;
    const char16_t* Pattern;
    TQXPhysTableKinds Kinds;
    bool FullName;
    std::vector<String> Names;
  };
  const Case cases[] = {
      {"tables and views, short", u"", {K::tkTable, K::tkView}, false, {u"BigItems", u"Items", u"\"Order Lines\""}},
      {"full names: the default catalog is left out", u"", {K::tkTable, K::tkView}, true,
       {u"BigItems", u"Items", u"\"Order Lines\""}},
      {"views", u"", {K::tkView}, true, {u"BigItems"}},
      {"a pattern", u"%Items", {K::tkTable, K::tkView}, true, {u"BigItems", u"Items"}},
      {"temporary tables", u"", {K::tkTempTable}, true, {u"Scratch"}},
  };
  TStringList list;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    conn->GetTableNames(String(), String(), c.Pattern, &list, {TQXPhysObjectScope::osMy}, c.Kinds, c.FullName);
    EXPECT_EQ(Lines(list), c.Names);
  }

  conn->GetFieldNames(String(), String(), u"Items", String(), &list);
  EXPECT_EQ(Lines(list), (std::vector<String>{u"ID", u"NAME", u"QTY"}));
  conn->GetFieldNames(String(), String(), u"\"Order Lines\"", u"L%", &list);
  EXPECT_EQ(Lines(list), (std::vector<String>{u"LINE"}));
  conn->GetKeyFieldNames(String(), String(), u"\"Order Lines\"", String(), &list);
  EXPECT_EQ(Lines(list), (std::vector<String>{u"ORDER_ID", u"LINE"}));

  // Through the manager, by the connection's name; lists the datasets a tool would offer.
  TStringList viaManager;
  FManager->GetTableNames(u"Shop", String(), String(), String(), &viaManager);
  EXPECT_EQ(Lines(viaManager), (std::vector<String>{u"BigItems", u"Items", u"\"Order Lines\""}));
  FManager->GetKeyFieldNames(u"Shop", String(), String(), u"Items", String(), &viaManager);
  EXPECT_EQ(Lines(viaManager), (std::vector<String>{u"ID"}));
}

// A list for a definition name that no component bears: a temporary connection is made for it,
// and goes again; a component that was not connected and does not keep its connection is closed
// again.
TEST_F(CompServicesSQLite, NameListsHoldTheirConnectionOnlyMeanwhile) {
  {
    auto conn = Connect();
    MakeSchema(*conn);
  }
  SaveDefinition(u"ShopDef", {});
  static_cast<TQXTopResourceOptions*>(FManager->GetResourceOptions())->SetKeepConnection(false);
  const int before = FManager->GetConnectionCount();
  TStringList list;
  FManager->GetTableNames(u"ShopDef", String(), String(), String(), &list);
  EXPECT_EQ(list.GetCount(), 3);
  EXPECT_EQ(FManager->GetConnectionCount(), before) << "the temporary connection went";

  TQXConnection conn;
  conn.SetConnectionDefName(u"ShopDef");
  conn.SetLoginPrompt(false);
  conn.GetFieldNames(String(), String(), u"Items", String(), &list);
  EXPECT_EQ(list.GetCount(), 3);
  EXPECT_FALSE(conn.GetConnected());
  EXPECT_EQ(conn.GetRefCount(), 0);
}

TEST_F(CompServicesSQLite, ObjectNamesAreEncodedAndDecodedAsTheDialectWritesThem) {
  auto conn = Connect();
  struct Case {
    const char16_t* Catalog;
    const char16_t* Object;
    const char16_t* Encoded;
  };
  const Case cases[] = {
      {u"", u"Items", u"Items"},
      {u"MAIN", u"Items", u"Items"},  // the session's default catalog
      {u"Archive", u"Items", u"Archive.Items"},
      {u"", u"Order Lines", u"\"Order Lines\""},
      {u"<NULL>", u"Items", u"Items"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.Encoded));
    EXPECT_EQ(conn->EncodeObjectName(c.Catalog, u"", u"", c.Object), c.Encoded);
  }
  String catalog, schema, base, object;
  conn->DecodeObjectName(u"Archive.\"Order Lines\"", catalog, schema, base, object);
  EXPECT_EQ(catalog, u"ARCHIVE") << "normalised: SQLite names are not case-sensitive";
  EXPECT_EQ(object, u"ORDER LINES") << "unquoted";
  EXPECT_EQ(schema + base, u"");
}

TEST_F(CompServicesSQLite, RefreshingTheMetadataCacheShowsNewColumns) {
  auto conn = Connect();
  MakeSchema(*conn);
  TStringList list;
  conn->GetFieldNames(String(), String(), u"Items", String(), &list);
  ASSERT_EQ(list.GetCount(), 3);
  conn->ExecSQL(u"ALTER TABLE Items ADD COLUMN PRICE");
  conn->GetFieldNames(String(), String(), u"Items", String(), &list);
  EXPECT_EQ(list.GetCount(), 3) << "answered from the cache";
  conn->RefreshMetadataCache();
  conn->GetFieldNames(String(), String(), u"Items", String(), &list);
  EXPECT_EQ(Lines(list), (std::vector<String>{u"ID", u"NAME", u"QTY", u"PRICE"}));
}

// ---------------------------------------------------------------------------------------------
// The information report

TEST_F(CompServicesSQLite, TheReportOfAConnectedComponent) {
  const String cipher = [] {
    const String all = QXCipherGetClasses() + u";";
    return all.substr(0, all.find(u';'));
  }();
  const String secret = u"Rep0rt-Secret-19";
  TQXConnection conn;
  conn.SetConnectionString(u"DriverID=SQLite;Encrypt=" + cipher + u";Password=" + secret + u";Database=" + FDatabase);
  conn.SetLoginPrompt(false);
  conn.Open();
  TStringList report;
  const TQXInfoReportStatus status = conn.GetInfoReport(
      &report, {RI::riConnDef, RI::riQuonix, RI::riClient, RI::riClientLog, RI::riSession, RI::riSessionHints});
  EXPECT_FALSE(status.Contains(RS::rsClientError));
  EXPECT_FALSE(status.Contains(RS::rsSessionError));
  for (const char16_t* title :
       {u"Connection definition parameters", u"Quonix info", u"Client info", u"Session info"})
    EXPECT_TRUE(Has(report, title)) << Utf8Encode(title);
  EXPECT_TRUE(Has(report, u"Database=" + FDatabase));
  EXPECT_TRUE(Has(report, u"Password=*****"));
  EXPECT_EQ(Pos(secret, report.GetText()), 0);
  EXPECT_TRUE(Has(report, u"Checking session ..."));
  EXPECT_FALSE(Has(report, u"Not connected to DBMS."));
  EXPECT_TRUE(conn.GetConnected());
}

TEST_F(CompServicesSQLite, TheReportOfAComponentThatCannotConnect) {
  TQXConnection conn;
  conn.SetDriverName(u"SQLite");
  conn.GetParams()->SetValues(u"Database", NewFile(u"qxnofolder") + u"/x.db");
  conn.SetLoginPrompt(false);
  TStringList report;
  const TQXInfoReportStatus status =
      conn.GetInfoReport(&report, {RI::riConnDef, RI::riClient, RI::riSession, RI::riTryConnect});
  EXPECT_EQ(status, TQXInfoReportStatus{RS::rsSessionError});
  EXPECT_TRUE(Has(report, u"Failed to connect to DBMS !"));
  EXPECT_FALSE(Has(report, u"Failed to load DBMS client !")) << "the engine is there";
  EXPECT_FALSE(conn.GetConnected());

  // Without trying, the same component is only reported as not connected.
  EXPECT_EQ(conn.GetInfoReport(&report, {RI::riSession}), TQXInfoReportStatus{});
  EXPECT_TRUE(Has(report, u"Not connected to DBMS."));
}

}  // namespace QuonixTest
