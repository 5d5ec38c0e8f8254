// The bridge driver through the driver manager over the stand-in framework: registration, the
// parameter list from the driver configuration file, what a connect hands the framework, the
// definition options, the dialect per kind, errors while opening, and transactions.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <algorithm>
#include <thread>
#include <vector>

#include "../../../drivers/uQXTestTempFolder_fixture.h"
#include "RtlString.h"
#include "dbx4_standin.h"
#include "uQXPhysTestDriver.h"
#include "uQXPhysIBMeta.h"
#include "uQXPhysTDBX.h"

using namespace Quonix;

namespace {

using K = TQXRDBMSKind;

class TDBXDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(setenv("QX_DBX4_LIB", QX_DBX4_STANDIN, 1), 0);
    FControl = dlopen(QX_DBX4_STANDIN, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(FControl, nullptr) << dlerror();
    Control<void (*)()>("qxdbx_reset")();
    // Does not raise when the library cannot be found: the driver is then left unregistered, and a
    // wrong path shows only when a connection is created.
    QXPhysTDBXInitialize();
    FManager = QXPhysManager();
    // Drops driver definitions an earlier test may have left in the manager, before Open puts it
    // to use.
    FManager->GetDriverDefs()->Clear();
    FManager->Open();
    FFile = (FDir.Path() / "bridge.db").string();
  }
  void TearDown() override {
    FManager->Close();
    if (FControl) {
      Control<void (*)()>("qxdbx_reset")();
      dlclose(FControl);
    }
  }
  template <class F>
  F Control(const char* AName) const {
    auto f = reinterpret_cast<F>(dlsym(FControl, AName));
    if (f == nullptr) throw std::runtime_error(std::string("the stand-in lacks ") + AName);
    return f;
  }
  String Def(const String& AExtra) const {
    // The quotes belong to the definition syntax; the framework is handed DriverName=SQLite
    // without them. AExtra is appended as it stands, so it may hold several items parted by
    // semicolons.
    return u"DriverID=TDBX;DriverName=\"SQLite\";Database=" + S(FFile) + (AExtra.empty() ? u"" : u";" + AExtra);
  }
  IPtr<IQXPhysConnection> Connect(const String& AExtra) {
    IPtr<IQXPhysConnection> conn;
    // Creating only prepares the connection; the framework is first asked for one in Open, whose
    // exceptions pass to the caller.
    FManager->CreateConnection(Def(AExtra), conn, true);
    conn->Open();
    return conn;
  }
  std::string LastProperties() const {
    // The newest list belongs to the latest connect. With none recorded the answer is empty, which
    // avoids asking for index -1.
    const int n = Control<int (*)()>("qxdbx_property_list_count")();
    return n ? Control<const char* (*)(int)>("qxdbx_property_list")(n - 1) : "";
  }
  std::string Calls() const {
    std::string all;
    // Ends each name with a line break, so a search for "BeginTransaction 0\nCommit\n" matches
    // only calls that directly follow one another.
    for (int i = 0; i < Control<int (*)()>("qxdbx_call_count")(); ++i)
      all += std::string(Control<const char* (*)(int)>("qxdbx_call_name")(i)) + "\n";
    return all;
  }
  // Null for a connection of another driver. The plain pointer holds no reference, so the caller's
  // IPtr must outlive it.
  static TQXPhysTDBXConnection* Obj(IQXPhysConnection* AConn) { return dynamic_cast<TQXPhysTDBXConnection*>(AConn); }

  void* FControl = nullptr;
  QuonixTest::TQXTestTempFolder FDir{"qxtdbx"};
  std::string FFile;
  IPtr<IQXPhysManager> FManager;
};

TEST_F(TDBXDriverTest, ConnectsToTheSQLiteBackendAndRunsDirectSQL) {
  // The quotes keep the inner semicolon from ending DBXAdvanced. The variable is not set and
  // expands to nothing, so Extra2 arrives as "b".
  IPtr<IQXPhysConnection> conn = Connect(u"RDBMS=sqlite;User_Name=scott;Password=tiger;DBXAdvanced=\"Extra1=a;Extra2=$(QXTDBX_UNSET_NAME)b\"");
  TQXPhysTDBXConnection* obj = Obj(conn.Get());
  ASSERT_NE(obj, nullptr);
  ASSERT_NE(obj->GetDbxConnection(), nullptr);
  EXPECT_EQ(obj->GetDriverName(), u"SQLite");
  EXPECT_TRUE(obj->GetDBX4());
  obj->ExecuteDirect(u"CREATE TABLE t(id INTEGER)");
  obj->ExecuteDirect(u"INSERT INTO t VALUES (7)");

  // What the framework was given: the definition first, then the values the driver sets, the
  // advanced items last and expanded; no tracing delegate while nothing traces.
  const std::string props = LastProperties();
  EXPECT_NE(props.find("DriverName=SQLite\n"), std::string::npos) << props;
  EXPECT_NE(props.find("Database=" + FFile), std::string::npos);
  EXPECT_NE(props.find("Password=tiger"), std::string::npos);
  EXPECT_EQ(props.find("DelegateConnection"), std::string::npos);
  // Compares the tail of the list, so the check fails if anything follows the advanced items.
  EXPECT_EQ(props.substr(props.size() - std::string("Extra1=a\nExtra2=b").size()), "Extra1=a\nExtra2=b") << props;

  IPtr<IQXPhysConnectionMetadata> meta;
  conn->CreateMetadata(meta);
  EXPECT_EQ(meta->GetKind(), K::mkSQLite);
  conn->Close();
  // Closing drops the framework's connection but not the driver's object, which conn still holds.
  EXPECT_EQ(obj->GetDbxConnection(), nullptr);

  // Reads the file with SQLite itself, after the close, to show that both statements reached the
  // real database and were not merely recorded.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(FFile.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT id FROM t", -1, &stmt, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(stmt, 0), 7);
  sqlite3_finalize(stmt);
  sqlite3_close(db);
}

// The definition's own lines come before its parent's, so the child's value is the one the framework
// finds first.
TEST_F(TDBXDriverTest, ChildValuesComeBeforeTheParents) {
  IPtr<IQXStanConnectionDef> parent = FManager->GetConnectionDefs()->AddConnectionDef();
  parent->SetName(u"TDBXParent");
  // HostName is set again by the child, while Only exists just here and so must be inherited.
  parent->ParseString(u"DriverID=TDBX;DriverName=SQLite;Database=" + S(FFile) + u";HostName=parent;Only=parent", nullptr);
  IPtr<IQXStanConnectionDef> child = FManager->GetConnectionDefs()->AddConnectionDef();
  child->SetName(u"TDBXChild");
  child->SetParentDefinition(parent.Get());
  child->ParseString(u"HostName=child", nullptr);
  IPtr<IQXPhysConnection> conn;
  FManager->CreateConnection(child.Get(), conn, true);
  conn->Open();
  dbx4::TDBXProperties props;
  const std::string text = LastProperties();
  for (size_t start = 0; start <= text.size();) {
    // The last item has no line break after it: find then answers npos, and min turns that into
    // the text's size. For "a\nb" the pieces end at 1 and 3, and start becomes 4, past the size of
    // 3, which ends the loop.
    const size_t end = std::min(text.find('\n', start), text.size());
    props.Properties().push_back(text.substr(start, end - start));
    start = end + 1;
  }
  // Looks the value up with the framework's own property list, so the order is tested by what it
  // would find first.
  EXPECT_EQ(props.Values("HostName"), "child") << text;
  EXPECT_EQ(props.Values("Only"), "parent");
  EXPECT_LT(text.find("HostName=child"), text.find("HostName=parent"));
  conn->Close();
  // The manager outlives this test, so the two named definitions are removed once their connection
  // is closed.
  FManager->GetConnectionDefs()->Clear();
}

// A traced connection asks for the framework's tracing delegate and forwards its lines to the
// monitor with every secret masked; an untraced one asks for nothing.
TEST_F(TDBXDriverTest, TracedLinesReachTheMonitorMasked) {
  QuonixTest::TTestMoniFactories factories;
  // Scripted before connecting, so the line with the secret is already waiting when tracing
  // begins.
  Control<void (*)(const char*)>("qxdbx_script_trace")("login with User_Name=scott;Password=tiger");
  IPtr<IQXPhysConnection> conn = Connect(u"MonitorBy=Custom;User_Name=scott;Password=tiger");
  QuonixTest::TTestMoniClient* monitor = QuonixTest::MonitorOf(conn.Get());
  ASSERT_NE(monitor, nullptr);
  ASSERT_TRUE(conn->GetTracing());
  Obj(conn.Get())->ExecuteDirect(u"SELECT 1");
  const std::string props = LastProperties();
  // Searching backwards from position 0 can match only at the start, so this checks that the
  // delegate's name and its driver lead the list.
  EXPECT_EQ(props.rfind("DelegateConnection=_QX_TRC\n_QX_TRC.DriverName=DBXTrace\n", 0), 0u) << props;
  const String vendor = [&] {
    String all;
    for (const String& line : monitor->Lines(TQXMoniEventKind::ekVendor)) all += line + u"\n";
    return all;
  }();
  EXPECT_GT(Pos(u"login with User_Name=scott", vendor), 0) << StringToUtf8(vendor);
  EXPECT_GT(Pos(u"ExecuteQuery", vendor), 0) << StringToUtf8(vendor);
  // Searches everything the monitor received, not just the vendor lines, because the password is
  // also part of the definition.
  EXPECT_EQ(Pos(u"tiger", monitor->Everything()), 0) << StringToUtf8(monitor->Everything());
}

TEST_F(TDBXDriverTest, OpeningFailuresLeaveNoConnection) {
  // Taken as a baseline and compared at the end, so only connections left by this test's failures
  // count.
  const int live = Control<int (*)()>("qxdbx_live_connections")();
  // Without a driver name nothing reaches the framework.
  {
    IPtr<IQXPhysConnection> conn;
    FManager->CreateConnection(u"DriverID=TDBX;Database=" + S(FFile), conn, true);
    try {
      conn->Open();
      ADD_FAILURE() << "opened";
    } catch (const EQXException& e) {
      EXPECT_EQ(e.GetQXCode(), 1001);
    }
    EXPECT_EQ(Calls(), "");
  }
  struct TCase {
    int Code;
    const char* Message;
    K Expected;
  } cases[] = {{21, "server gone", K::mkUnknown}, {21, "invalid user credentials", K::mkUnknown}};
  // Runs parallel to cases by index, so a new row needs an entry in both. The code is 21 each
  // time; the text alone separates the two kinds.
  const TQXCommandExceptionKind kinds[] = {TQXCommandExceptionKind::ekServerGone,
                                           TQXCommandExceptionKind::ekUserPwdInvalid};
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].Message);
    Control<int (*)(const char*, int, int, const char*)>("qxdbx_inject")("GetConnection", 1, cases[i].Code,
                                                                         cases[i].Message);
    IPtr<IQXPhysConnection> conn;
    // Kept outside the try block, so a failure to create the connection is not mistaken for the
    // expected failure to open it.
    FManager->CreateConnection(Def(u"Password=tiger"), conn, true);
    try {
      conn->Open();
      ADD_FAILURE() << "opened";
    } catch (const ETDBXNativeException& e) {
      EXPECT_EQ(e.GetKind(), kinds[i]);
      EXPECT_GT(Pos(u"[TDBX][SQLite]", e.GetMessage()), 0) << StringToUtf8(e.GetMessage());
    }
    EXPECT_EQ(Obj(conn.Get())->GetDbxConnection(), nullptr);
    // The definition gives no RDBMS and the open failed, so the kind stays unknown although the
    // driver name is SQLite.
    EXPECT_EQ(Obj(conn.Get())->GetRdbmsKind(), cases[i].Expected);
  }
  EXPECT_EQ(Control<int (*)()>("qxdbx_live_connections")(), live);
}

TEST_F(TDBXDriverTest, IsolationReachesTheFrameworkTransaction) {
  // The first three rows pair a level with the number the framework receives. In the fourth the
  // parameter carrying the driver's name wins over IsolationLevel, giving 2 instead of 0. In the
  // fifth the MSACCESS kind turns DirtyRead, otherwise 2, into 0.
  struct TCase {
    const char16_t* Extra;
    const char* Begin;
  } cases[] = {
      {u"IsolationLevel=ReadCommitted", "BeginTransaction 0"},
      {u"IsolationLevel=DirtyRead", "BeginTransaction 2"},
      {u"IsolationLevel=Serializable", "BeginTransaction 1"},
      {u"SQLite TransIsolation=DirtyRead;IsolationLevel=ReadCommitted", "BeginTransaction 2"},
      {u"RDBMS=MSACCESS;IsolationLevel=DirtyRead", "BeginTransaction 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.Extra));
    // Forgets the calls of the previous row, which could otherwise satisfy the search below.
    Control<void (*)()>("qxdbx_reset")();
    IPtr<IQXPhysConnection> conn = Connect(c.Extra);
    IPtr<IQXPhysTransaction> tx = conn->GetTransaction();
    tx->StartTransaction();
    tx->Commit();
    const std::string calls = Calls();
    EXPECT_NE(calls.find(std::string(c.Begin) + "\nCommit\n"), std::string::npos) << calls;
    conn->Close();
  }
}

TEST_F(TDBXDriverTest, DialectFollowsTheKindInAnyCase) {
  struct TCase {
    const char16_t* RDBMS;
    K Kind;
  } cases[] = {{u"oracle", K::mkOracle}, {u"Intrbase", K::mkInterbase}, {u"POSTGRESQL", K::mkPostgreSQL},
               {u"nonsense", K::mkUnknown}, {u"", K::mkUnknown}};
  for (const auto& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.RDBMS));
    IPtr<IQXPhysConnection> conn;
    FManager->CreateConnection(Def(u"RDBMS=" + String(c.RDBMS)), conn, true);
    // The connection is never opened here, so the kind comes from the definition alone.
    EXPECT_EQ(Obj(conn.Get())->GetRdbmsKind(), c.Kind);
    IPtr<IQXPhysConnectionMetadata> meta;
    conn->CreateMetadata(meta);
    // An unknown kind borrows the base dialect while closed, which calls itself "other".
    EXPECT_EQ(meta->GetKind(), c.Kind == K::mkUnknown ? K::mkOther : c.Kind);
  }
}

// The InterBase family: the brand follows the framework's driver name, the dialect defaults to 3.
TEST_F(TDBXDriverTest, InterbaseKindTakesBrandAndDialect) {
  // Both rows bypass Def, which would name SQLite as the driver. The first spells the name in
  // lower case and still gets the Firebird brand, and without SQLDialect it gets 3; the second
  // sets 1 and keeps it.
  struct TCase {
    const char16_t* Extra;
    TQXPhysIBBrand Brand;
    int Dialect;
  } cases[] = {{u"DriverName=firebird", TQXPhysIBBrand::ibFirebird, 3},
               {u"DriverName=Interbase;SQLDialect=1", TQXPhysIBBrand::ibInterbase, 1}};
  for (const char* name : {"Firebird", "Interbase"})
    Control<void (*)(const char*, const char*, const char*, const char*, int)>("qxdbx_script_driver")(name, name, "6.0",
                                                                                                      "4.0", 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.Extra));
    IPtr<IQXPhysConnection> conn;
    FManager->CreateConnection(u"DriverID=TDBX;RDBMS=INTRBASE;" + String(c.Extra), conn, true);
    Obj(conn.Get())->Open();
    IPtr<IQXPhysConnectionMetadata> meta;
    conn->CreateMetadata(meta);
    // Query answers an empty pointer when the metadata lacks the InterBase interface, hence the
    // check before it is used.
    auto ib = IPtr<IQXPhysIBConnectionMetadata>::Query(meta.Get());
    ASSERT_TRUE(ib);
    EXPECT_EQ(ib->GetBrand(), c.Brand);
    EXPECT_EQ(ib->GetDialect(), c.Dialect);
  }
}

// Definition options reach the connection's options, and the framework's product shows as items.
TEST_F(TDBXDriverTest, OptionsAndMonitorItems) {
  Control<void (*)(const char*, const char*, const char*, const char*, int)>("qxdbx_script_driver")(
      "Scripted", "Scripted product", "10.2.1", "10.0", 0);
  IPtr<IQXPhysConnection> conn;
  FManager->CreateConnection(u"DriverID=TDBX;DriverName=Scripted;AutoCommit=False;Trim Char=True", conn, true);
  conn->Open();
  TQXPhysTDBXConnection* obj = Obj(conn.Get());
  EXPECT_TRUE(obj->GetDBX4());  // "10.0" is newer than "4.0"
  EXPECT_FALSE(conn->GetTransaction()->GetOptions()->GetAutoCommit());
  EXPECT_TRUE(conn->GetOptions()->GetFormatOptions()->GetStrsTrim());
  // The client version comes from the product version "10.2.1", not from the metadata version
  // "10.0" that decides GetDBX4.
  EXPECT_EQ(obj->GetClientVersion(), QXVerStr2Int(StringView(u"10.2.1")));
  const int n = obj->GetItemCount();
  String name;
  Variant value;
  TQXMoniAdapterItemKind kind;
  // The product's items come last, so counting back from the end keeps the test independent of how
  // many items precede them.
  obj->GetItem(n - 2, name, value, kind);
  EXPECT_EQ(name, u"DBX product name");
  EXPECT_EQ(VarToStr(value), u"Scripted product");
  EXPECT_EQ(kind, TQXMoniAdapterItemKind::ikClientInfo);
  obj->GetItem(n - 1, name, value, kind);
  EXPECT_EQ(name, u"DBX product version");
  conn->Close();
  // The count is read again because the product items disappear with the framework's connection.
  // Pos must differ from 1, meaning no remaining name starts with "DBX product".
  for (int i = 0; i < obj->GetItemCount(); ++i) {
    obj->GetItem(i, name, value, kind);
    EXPECT_NE(Pos(u"DBX product", name), 1) << StringToUtf8(name);
  }
}

TEST_F(TDBXDriverTest, TwoThreadsOpeningAtOnceEachGetTheirConnection) {
  // The threads share the manager and the database file, but each fills its own pointer.
  auto open = [this](IPtr<IQXPhysConnection>& AConn) {
    FManager->CreateConnection(Def(String()), AConn, true);
    AConn->Open();
  };
  IPtr<IQXPhysConnection> a, b;
  std::thread t1([&] { open(a); });
  std::thread t2([&] { open(b); });
  // Both threads must have ended before a and b are read here.
  t1.join();
  t2.join();
  ASSERT_TRUE(a && b);
  EXPECT_NE(Obj(a.Get())->GetDbxConnection(), nullptr);
  EXPECT_NE(Obj(b.Get())->GetDbxConnection(), nullptr);
}

}  // namespace

namespace {

// The parameter rows of the driver for the definition's keys, one "name|type|default|login" line each.
std::vector<std::string> Rows(IQXPhysManager* AManager, const String& AKeys) {
  // Created only to reach the driver object; it is never opened.
  IPtr<IQXPhysConnection> conn;
  AManager->CreateConnection(u"DriverID=TDBX;" + AKeys, conn, true);
  auto* driver = dynamic_cast<TQXPhysDriver*>(conn->GetDriver().Get());
  TStringList keys;
  keys.SetDelimiter(u';');
  // Lets only the semicolon part the items, so a space inside a value does not split it.
  keys.SetStrictDelimiter(true);
  keys.SetDelimitedText(AKeys);
  std::vector<std::string> rows;
  // The count depends on the keys, so the same list must go to both calls: naming Firebird adds
  // five rows.
  const int n = driver->GetConnParamCount(&keys);
  for (int i = 0; i < n; ++i) {
    String name, type, def, caption;
    int login = 0;
    driver->GetConnParams(&keys, i, name, type, def, caption, login);
    // For example, the database row becomes "Database|@S||2", the empty field being its default.
    rows.push_back(StringToUtf8(name + u"|" + type + u"|" + def + u"|") + std::to_string(login));
  }
  return rows;
}

bool Has(const std::vector<std::string>& ARows, const std::string& ARow) {
  // Compares whole lines, so name, type, default and login index must all agree.
  return std::find(ARows.begin(), ARows.end(), ARow) != ARows.end();
}

}  // namespace

TEST_F(TDBXDriverTest, ParameterListFromTheDriverSection) {
  // Names no framework driver and so gives the base rows, against which the Firebird list is
  // measured.
  const std::vector<std::string> plain = Rows(FManager.Get(), u"Database=x");
  const std::vector<std::string> firebird = Rows(FManager.Get(), u"DriverName=\"Firebird\";Database=x");
  ASSERT_GE(plain.size(), 6u);
  // The file's rows come between DBXAdvanced and the Meta rows; base names are not repeated.
  EXPECT_EQ(firebird.size(), plain.size() + 5) << ::testing::PrintToString(firebird);
  for (const auto& rows : {plain, firebird}) {
    EXPECT_TRUE(Has(rows, "Database|@S||2"));
    // The bar in the pattern ends the name, so a longer name that merely starts with Database is
    // not counted.
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const std::string& r) { return r.rfind("Database|", 0) == 0; }),
              1);
    EXPECT_TRUE(Has(rows, "DBXAdvanced|@S||-1"));
    EXPECT_TRUE(Has(rows, "MetaCurSchema|@S||-1"));
    EXPECT_EQ(rows.back(), "RDBMS|ORACLE;MSSQL;MSACCESS;MYSQL;DB2;ASA;ADS;INTRBASE;SQLITE;POSTGRESQL;NEXUS;DATASNAP;OTHER||-1");
  }
  EXPECT_TRUE(Has(firebird, "RoleName||RoleName|-1"));
  EXPECT_TRUE(Has(firebird, "SQLDialect||3|-1"));
  // The name carries the driver's own name in front, the form in which the isolation test sets
  // "SQLite TransIsolation".
  EXPECT_TRUE(Has(firebird, "Firebird TransIsolation|ReadCommitted;RepeatableRead|ReadCommitted|-1"));
  EXPECT_TRUE(Has(firebird, "WaitOnLocks|True;False|True|-1"));
  // The default repeats the driver name from the definition, without its quotes.
  EXPECT_TRUE(Has(firebird, "DriverName||Firebird|-1"));
}
