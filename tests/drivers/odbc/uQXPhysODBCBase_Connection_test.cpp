// The bridge's connection and transaction: the ways to connect, wrapped handles, what the probe
// finds in each driver, isolation levels, monitor items, and transactions seen from a second
// connection.
#include "uQXPhysODBCDriver_fixture.h"

namespace QuonixTest {
namespace {

using So = TQXPhysODBCSupportedOption;
using Xi = TQXTxIsolation;

// The mapping is a pure function of the driver's bit mask, so it is checked here with no
// connection. A missing level takes the nearest weaker one the mask has, and a stronger one if
// nothing weaker is there. With mask 2 | 8, repeatable read (4) halves to 2 and gets read
// committed, while dirty read (1) has nothing below it and rises to 2.
TEST(ODBCIsolation, LevelsFallBackToWeakerThenStronger) {
  // The ODBC standard defines bits 1, 2, 4 and 8. Snapshot is a driver-specific bit, hence the
  // plain 32.
  constexpr SQLUINTEGER RU = SQL_TXN_READ_UNCOMMITTED, RC = SQL_TXN_READ_COMMITTED, RR = SQL_TXN_REPEATABLE_READ,
                        SN = 32, SE = SQL_TXN_SERIALIZABLE;
  // Expected is matched to the map by position, so its columns must keep the order of the map's
  // slots and be as many.
  struct TCase {
    const char* Name;
    SQLUINTEGER Mask;
    // unspecified, dirty read, read committed, repeatable read, snapshot, serializable
    std::array<SQLUINTEGER, 6> Expected;
  };
  // In each row the unspecified level gets the same value as read committed. An empty mask yields
  // 0 throughout, which means there is no level to set.
  const TCase cases[] = {
      // Snapshot's bit (32) lies above serializable's (8): halving from it reaches serializable.
      {"all four", RU | RC | RR | SE, {RC, RU, RC, RR, SE, SE}},
      {"with snapshot", RU | RC | RR | SN | SE, {RC, RU, RC, RR, SN, SE}},
      {"serializable only", SE, {SE, SE, SE, SE, SE, SE}},
      {"nothing", 0, {0, 0, 0, 0, 0, 0}},
      {"read committed only", RC, {RC, RC, RC, RC, RC, RC}},
      {"committed and serializable", RC | SE, {RC, RC, RC, RC, SE, SE}},
      {"dirty read only", RU, {RU, RU, RU, RU, RU, RU}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TQXPhysODBCTxIsolations map = QXODBCMapTxIsolations(c.Mask);
    for (size_t i = 0; i < map.size(); ++i) EXPECT_EQ(map[i], c.Expected[i]) << "level " << i;
  }
}

// Gives the connection tests a suite name of their own and serves as the base of the server
// transaction fixture below.
class ODBCConnectionTest : public ODBCDriverTest {};

TEST_F(ODBCConnectionTest, ConnectsByDataSourceDriverAndDatabaseString) {
  Files.push_back(UniqueDatabase());
  const String file = Utf8ToString(Files.back());
  // In the last definition the braces keep the inner semicolon inside the Database value, so a
  // whole ODBC connection string can be passed through it.
  const String defs[] = {
      u"DriverID=ODBC;DataSource=qx_sqlite",
      u"DriverID=ODBC;ODBCDriver=SQLite;Database=" + file,
      u"DriverID=ODBC;Database={ODBCDriver=SQLite;Database=" + file + u"}",
  };
  for (const String& def : defs) {
    SCOPED_TRACE(Utf8Encode(def));
    IPtr<IQXPhysConnection> conn = Connect(def);
    EXPECT_EQ(conn->GetState(), TQXPhysConnectionState::csConnected);
    EXPECT_EQ(Cli(conn)->GetDriverKind(), TODBCDriverKind::dkSQLite);
    EXPECT_EQ(Count(conn, u"SELECT 40 + 2"), 42);
    conn->Close();
    EXPECT_EQ(Odbc(conn)->GetODBCConnection(), nullptr);
  }
  // Both file connections reached the test's own file.
  IPtr<IQXPhysConnection> writer = Connect(defs[1]);
  // The row is written through the second definition and read through the third. If either string
  // had led to another database, the table would be missing there. No transaction is started, so
  // the insert is visible to the reader at once.
  Exec(writer, u"CREATE TABLE t (a INTEGER)");
  Exec(writer, u"INSERT INTO t VALUES (1)");
  IPtr<IQXPhysConnection> reader = Connect(defs[2]);
  EXPECT_EQ(Count(reader, u"SELECT COUNT(*) FROM t"), 1);
}

TEST_F(ODBCConnectionTest, ATracedConnectionEndsTheDriverManagersTracingWhenItCloses) {
  // Make() leaves the connection closed, so that tracing can be switched on before Open().
  IPtr<IQXPhysConnection> conn = Make(u"DriverID=ODBC;DataSource=qx_sqlite;MonitorBy=Custom");
  ASSERT_TRUE(conn->GetMonitor());
  conn->GetMonitor()->SetTracing(true);
  conn->Open();
  // The library object is fetched while the connection is open and asked again after Close(),
  // because the tracing state under test belongs to it and not just to the connection.
  TODBCLib* lib = Odbc(conn)->GetODBCDriverObj()->GetODBCLib();
  EXPECT_TRUE(lib->GetTracing());
  EXPECT_TRUE(Cli(conn)->GetTracing());
  conn->Close();
  EXPECT_FALSE(lib->GetTracing());
  EXPECT_FALSE(lib->GetTRACE());
}

TEST_F(ODBCConnectionTest, CommandsAreTheBridgesCommands) {
  IPtr<IQXPhysConnection> conn = Connect(u"DriverID=ODBC;DataSource=qx_sqlite");
  IPtr<IQXPhysCommand> cmd;
  conn->CreateCommand(cmd);
  // The static_cast goes from the interface to the common command class, and the dynamic_cast then
  // proves at run time that the object is the ODBC one.
  EXPECT_NE(dynamic_cast<TQXPhysODBCCommand*>(static_cast<TQXPhysCommand*>(cmd.Get())), nullptr);
}

TEST_F(ODBCConnectionTest, SharedHandlesAreWrappedNotConnected) {
  IPtr<IQXPhysConnection> owner = ConnectPersona("db2");
  // The owner's definition names no login time-out, so none is sent, but the DB2 attribute is.
  // This shows that the attribute would appear again below if the borrower set it.
  EXPECT_EQ(StandinAttr(SQL_ATTR_LOGIN_TIMEOUT).size(), 0u);
  EXPECT_EQ(StandinAttr(TODBCConnection::C_LONGDATA_COMPAT), (std::vector<std::string>{"1"}));
  // The handles come in two layers: a general structure whose FDriverCliHandles points to the ODBC
  // one with the environment and connection handles. The casts are unchecked, so they hold just
  // for a connection of this driver.
  auto* handles = static_cast<TQXPhysCliHandles*>(owner->GetCliHandle());
  auto* odbc = static_cast<TQXPhysODBCCliHandles*>(handles->FDriverCliHandles);
  EXPECT_EQ(odbc->FEnvironment, Odbc(owner)->GetODBCEnvironment()->GetHandle());
  EXPECT_EQ(odbc->FConnection, Cli(owner)->GetHandle());

  // Both counts are taken after the owner has connected and before the borrower opens, so any
  // difference later is the borrower's doing.
  const int connects = Standin().CallsOf("SQLDriverConnectW");
  const size_t attributes = StandinConnectionAttributes().size();
  // RDBMS=DB2 and LoginTimeout=7 are given on purpose: on a connection of its own, each would lead
  // to an attribute being set.
  IPtr<IQXPhysConnection> borrower = Make(u"DriverID=ODBC;RDBMS=DB2;LoginTimeout=7;DataSource=qx_standin_db2");
  borrower->SetSharedCliHandle(handles);
  borrower->Open();
  EXPECT_EQ(Cli(borrower)->GetHandle(), Cli(owner)->GetHandle());
  EXPECT_FALSE(Cli(borrower)->GetOwnHandle());
  EXPECT_EQ(Standin().CallsOf("SQLDriverConnectW"), connects);
  // No login time-out and no DB2 attribute for a session someone else opened.
  EXPECT_EQ(StandinConnectionAttributes().size(), attributes);
  EXPECT_EQ(Count(borrower, u"SELECT 7"), 7);
  borrower->Close();
  // The owner's session is still open.
  EXPECT_EQ(Count(owner, u"SELECT 8"), 8);
  // Zero is the right total because the owner is still open at this point; a single disconnect
  // would mean that the borrower had ended a session it does not own.
  EXPECT_EQ(Standin().CallsOf("SQLDisconnect"), 0);
}

TEST_F(ODBCConnectionTest, LoginTimeoutAndInformixAttributesOnOwnConnections) {
  IPtr<IQXPhysConnection> conn = ConnectPersona("informix", u"LoginTimeout=9");
  EXPECT_EQ(StandinAttr(SQL_ATTR_LOGIN_TIMEOUT), (std::vector<std::string>{"9"}));
  EXPECT_EQ(StandinAttr(TODBCConnection::C_INFX_LO_AUTOMATIC), (std::vector<std::string>{"1"}));
  EXPECT_EQ(StandinAttr(TODBCConnection::C_INFX_ODBC_TYPES_ONLY), (std::vector<std::string>{"1"}));
  EXPECT_EQ(StandinAttr(TODBCConnection::C_LONGDATA_COMPAT).size(), 0u);
}

TEST_F(ODBCConnectionTest, ProbeFindsWhatEachDriverSupports) {
  // Open is a function so that each connection is made inside the loop, under the trace that names
  // its case. Expected is compared as a whole set, so an option too many fails just like a missing
  // one.
  struct TCase {
    const char* Name;
    std::function<IPtr<IQXPhysConnection>()> Open;
    TQXPhysODBCSupportedOptions Expected;
  };
  const TCase cases[] = {
      // SQLite's ODBC driver answers SQL_GETDATA_EXTENSIONS without SQL_GD_BLOCK: no row sets.
      {"SQLite ODBC", [this] { return Connect(u"DriverID=ODBC;DataSource=qx_sqlite"); },
       {So::soPKFunction, So::soFKFunction, So::soParamSet, So::soArrayBatch}},
      {"psqlODBC", [this] { return ConnectServer("postgres"); },
       {So::soPKFunction, So::soFKFunction, So::soParamSet, So::soRowSet, So::soArrayBatch}},
      {"MariaDB ODBC", [this] { return ConnectServer("mariadb"); },
       {So::soPKFunction, So::soFKFunction, So::soParamSet, So::soRowSet, So::soArrayBatch}},
      {"SQL Server persona: money", [this] { return ConnectPersona("mssql11"); },
       {So::soPKFunction, So::soFKFunction, So::soParamSet, So::soRowSet, So::soMoney, So::soArrayBatch}},
      {"SQL Anywhere persona: no array batches", [this] { return ConnectPersona("asa12"); },
       {So::soPKFunction, So::soFKFunction, So::soParamSet, So::soRowSet, So::soMoney}},
      {"bare persona: no key functions, rowsets or parameter sets", [this] { return ConnectPersona("bare"); },
       {So::soArrayBatch}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    IPtr<IQXPhysConnection> conn = c.Open();
    EXPECT_EQ(Odbc(conn)->GetSupportedOptions(), c.Expected);
    // The probe leaves no message behind.
    EXPECT_EQ(Odbc(conn)->GetODBCMessages(), nullptr);
  }
}

TEST_F(ODBCConnectionTest, IsolationMapFromTheDriversMask) {
  // The persona is changed before connecting so that the new connection finds the value. With mask
  // 8, dirty read finds nothing weaker and rises to 8, and snapshot halves from 32 through 16 to
  // 8.
  Standin().PersonaSet("odbc2", "TXN_ISOLATION_OPTION", "8");
  IPtr<IQXPhysConnection> serializableOnly = ConnectPersona("odbc2");
  for (Xi level : {Xi::xiDirtyRead, Xi::xiReadCommitted, Xi::xiSnapshot, Xi::xiSerializible})
    EXPECT_EQ(Odbc(serializableOnly)->GetTxnIsolation(level), static_cast<SQLUINTEGER>(SQL_TXN_SERIALIZABLE));
  // A transaction capability of 0 means the driver has no transactions at all, so even
  // serializable maps to 0, although the mask set above still offers it.
  Standin().PersonaSet("odbc2", "TXN_CAPABLE", "0");
  IPtr<IQXPhysConnection> none = ConnectPersona("odbc2");
  EXPECT_EQ(Odbc(none)->GetTxnIsolation(Xi::xiSerializible), 0u);
  IPtr<IQXPhysConnection> pg = ConnectServer("postgres");
  // psqlODBC reports no snapshot bit: the bit below it that the driver has is serializable's.
  EXPECT_EQ(Odbc(pg)->GetTxnIsolation(Xi::xiSnapshot), static_cast<SQLUINTEGER>(SQL_TXN_SERIALIZABLE));
  EXPECT_EQ(Odbc(pg)->GetTxnIsolation(Xi::xiDirtyRead), static_cast<SQLUINTEGER>(SQL_TXN_READ_UNCOMMITTED));
}

TEST_F(ODBCConnectionTest, MonitorItemsVersionsAndSessionNames) {
  IPtr<IQXPhysConnection> conn = ConnectServer("postgres");
  auto* c = Odbc(conn);
  // The qualified call runs the base class's version and gives the number of inherited items. The
  // driver's own six follow them, so base is the index of the first one.
  const int base = c->TQXPhysConnection::GetItemCount();
  ASSERT_EQ(c->GetItemCount(), base + 6);
  std::vector<std::pair<String, TQXMoniAdapterItemKind>> items;
  for (int i = base; i < base + 6; ++i) {
    String name;
    Variant value;
    TQXMoniAdapterItemKind kind;
    c->GetItem(i, name, value, kind);
    EXPECT_FALSE(VarToStr(value).empty()) << Utf8Encode(name);
    items.emplace_back(name, kind);
    // The DBMS name is the one value compared exactly; the other items are just required to be
    // non-empty, and their names, kinds and order are checked together after the loop.
    if (name == u"DBMS name") {
      EXPECT_EQ(VarToStr(value), u"PostgreSQL");
    }
  }
  using Ik = TQXMoniAdapterItemKind;
  EXPECT_EQ(items, (std::vector<std::pair<String, Ik>>{{u"Driver Manager version", Ik::ikClientInfo},
                                                        {u"Driver name", Ik::ikSessionInfo},
                                                        {u"Driver version", Ik::ikSessionInfo},
                                                        {u"Driver conformance", Ik::ikSessionInfo},
                                                        {u"DBMS name", Ik::ikSessionInfo},
                                                        {u"DBMS version", Ik::ikSessionInfo}}));
  int64_t server = 0, client = 0;
  c->GetVersions(server, client);
  EXPECT_GE(server, 1500000000);
  EXPECT_NE(client, server);  // a server's driver has a version of its own
  // The session's user is its schema.
  EXPECT_EQ(conn->GetCurrentSchema(), Utf8ToString(QXTestServiceParams("postgres").User));

  // A file-based driver's client is its database. (SQLite's ODBC driver reports no file usage.)
  IPtr<IQXPhysConnection> file = ConnectPersona("ace");
  Odbc(file)->GetVersions(server, client);
  EXPECT_EQ(server, 1200000000);
  EXPECT_EQ(client, server);
  // An ODBC 2 driver's conformance is unknown.
  IPtr<IQXPhysConnection> old = ConnectPersona("odbc2");
  String name;
  Variant value;
  TQXMoniAdapterItemKind kind;
  // Offset 3 from the inherited items is the fourth in the list above, the driver conformance.
  Odbc(old)->GetItem(Odbc(old)->TQXPhysConnection::GetItemCount() + 3, name, value, kind);
  EXPECT_EQ(VarToStr(value), u"<undefined>");
  conn->Close();
  // The six driver items exist while the connection is open; once it is closed, the count falls
  // back to the inherited ones.
  EXPECT_EQ(c->GetItemCount(), c->TQXPhysConnection::GetItemCount());
}

// Transactions on a server, seen from a second connection that commits by itself.
class ODBCServerTxTest : public ODBCConnectionTest, public testing::WithParamInterface<const char*> {
 protected:
  // The table is created through Other, which commits by itself, so it exists for both sessions
  // before a test starts a transaction on Conn. The unique token keeps runs that share a server
  // apart.
  void SetUp() override {
    ODBCConnectionTest::SetUp();
    Table = Utf8ToString("qx_odbctx_" + UniqueToken());
    Conn = ConnectServer(GetParam());
    Other = ConnectServer(GetParam());
    Exec(Other, u"CREATE TABLE " + Table + u" (a INTEGER)");
  }
  // The order matters: an unfinished transaction on Conn can hold locks on the table that would
  // make the DROP wait, so it is rolled back and Conn released first. The null checks cover a
  // SetUp() that stopped before both connections were made.
  void TearDown() override {
    if (Conn && Tx(Conn)->GetActive()) Tx(Conn)->Rollback();
    Conn = nullptr;
    if (Other) Exec(Other, u"DROP TABLE " + Table);
    Other = nullptr;
    ODBCConnectionTest::TearDown();
  }
  // Counting through Other shows committed rows alone. Each Insert() adds one row, so the result
  // is the number of inserts that were committed.
  long Rows() { return Count(Other, u"SELECT COUNT(*) FROM " + Table); }
  void Insert() { Exec(Conn, u"INSERT INTO " + Table + u" VALUES (1)"); }

  String Table;
  IPtr<IQXPhysConnection> Conn, Other;
};

// Five inserts are made and two are rolled back, so the count seen from outside goes 0, 0, 1, 2,
// 2, 3. Auto-commit must be off for as long as a transaction is active, also across the retaining
// calls, and on again after a plain Commit() or Rollback().
TEST_P(ODBCServerTxTest, CommitRollbackAndRetaining) {
  TQXPhysTransaction* tx = Tx(Conn);
  EXPECT_EQ(Cli(Conn)->GetAUTOCOMMIT(), static_cast<SQLUINTEGER>(SQL_AUTOCOMMIT_ON));
  tx->StartTransaction();
  EXPECT_EQ(Cli(Conn)->GetAUTOCOMMIT(), static_cast<SQLUINTEGER>(SQL_AUTOCOMMIT_OFF));
  Insert();
  EXPECT_EQ(Rows(), 0);
  tx->Rollback();
  EXPECT_EQ(Rows(), 0);
  // Auto-commit is back: a statement outside a transaction is seen at once.
  EXPECT_EQ(Cli(Conn)->GetAUTOCOMMIT(), static_cast<SQLUINTEGER>(SQL_AUTOCOMMIT_ON));
  Insert();
  EXPECT_EQ(Rows(), 1);

  tx->StartTransaction();
  Insert();
  // The retaining form makes the work permanent but leaves the transaction active, so the next
  // Insert() is again invisible until it is committed.
  tx->CommitRetaining();
  EXPECT_EQ(Rows(), 2);
  EXPECT_TRUE(tx->GetActive());
  EXPECT_EQ(Cli(Conn)->GetAUTOCOMMIT(), static_cast<SQLUINTEGER>(SQL_AUTOCOMMIT_OFF));
  Insert();
  // Discards just the insert made since CommitRetaining(); the two rows committed earlier stay.
  tx->RollbackRetaining();
  EXPECT_EQ(Rows(), 2);
  Insert();
  tx->Commit();
  EXPECT_EQ(Rows(), 3);
  EXPECT_FALSE(tx->GetActive());
  EXPECT_EQ(Cli(Conn)->GetAUTOCOMMIT(), static_cast<SQLUINTEGER>(SQL_AUTOCOMMIT_ON));
}

TEST_P(ODBCServerTxTest, AutoCommitOffKeepsWorkUncommitted) {
  TQXPhysTransaction* tx = Tx(Conn);
  tx->GetOptions()->SetAutoCommit(false);
  // Setting an option changes the transaction's options; Update() brings them to the connection
  // without starting a transaction.
  tx->Update();
  EXPECT_EQ(Cli(Conn)->GetAUTOCOMMIT(), static_cast<SQLUINTEGER>(SQL_AUTOCOMMIT_OFF));
  Insert();
  EXPECT_EQ(Rows(), 0);
  // No transaction was started on tx, so the pending insert is rolled back directly on the ODBC
  // connection.
  Cli(Conn)->Rollback();
  EXPECT_EQ(Rows(), 0);
  tx->GetOptions()->SetAutoCommit(true);
  tx->Update();
  Insert();
  // This count also proves the rollback: in ODBC, switching auto-commit on commits pending work,
  // so a surviving first row would make it 2.
  EXPECT_EQ(Rows(), 1);
}

TEST_P(ODBCServerTxTest, ABorrowedSessionGoesBackInAutoCommit) {
  // The definition needs no data source, because the session comes from Conn's handle. Auto-commit
  // is a setting of that shared session, so what the borrower changes shows on Conn too.
  IPtr<IQXPhysConnection> borrower = Make(u"DriverID=ODBC");
  borrower->SetSharedCliHandle(Conn->GetCliHandle());
  borrower->Open();
  Tx(borrower)->GetOptions()->SetAutoCommit(false);
  Tx(borrower)->Update();
  EXPECT_EQ(Cli(Conn)->GetAUTOCOMMIT(), static_cast<SQLUINTEGER>(SQL_AUTOCOMMIT_OFF));
  borrower->Close();
  EXPECT_EQ(Cli(Conn)->GetAUTOCOMMIT(), static_cast<SQLUINTEGER>(SQL_AUTOCOMMIT_ON));
  // If Close() had left auto-commit off, this row would stay uncommitted on Conn and Other would
  // count 0.
  Insert();
  EXPECT_EQ(Rows(), 1);
}

// Runs each of the three parameterized tests once per server; the string reaches ConnectServer()
// through GetParam().
INSTANTIATE_TEST_SUITE_P(Servers, ODBCServerTxTest, testing::Values("postgres", "mariadb"));

TEST_F(ODBCConnectionTest, ReadOnlyIsolationAndAutoCommitReachTheDriver) {
  IPtr<IQXPhysConnection> conn = ConnectPersona("sybase");
  TQXPhysTransaction* tx = Tx(conn);
  // Forgets what was recorded while connecting, so the attribute lists below hold just what
  // Update() sends.
  Standin().Reset();
  tx->GetOptions()->SetReadOnly(true);
  tx->GetOptions()->SetIsolation(Xi::xiSnapshot);  // the persona has no snapshot: serializable
  tx->Update();
  // Access mode 1 is read-only and 0 is read-write in ODBC. The recorded values pile up in call
  // order, so the later check expects both.
  EXPECT_EQ(StandinAttr(SQL_ATTR_ACCESS_MODE), (std::vector<std::string>{"1"}));
  EXPECT_EQ(StandinAttr(SQL_ATTR_TXN_ISOLATION), (std::vector<std::string>{"8"}));
  tx->GetOptions()->SetReadOnly(false);
  tx->Update();
  EXPECT_EQ(StandinAttr(SQL_ATTR_ACCESS_MODE), (std::vector<std::string>{"1", "0"}));
}

TEST_F(ODBCConnectionTest, CursorBehavioursDecideWhatCommandsLose) {
  struct TCase {
    const char* Behavior;
    // The whole list is compared, so a commit or rollback must tell the handler exactly once, or
    // not at all when cursors are kept.
    std::vector<TQXPhysDisconnectMode> Expected;
  };
  const TCase cases[] = {
      {"0", {TQXPhysDisconnectMode::dmOffline}},  // cursors and prepared statements deleted
      {"1", {TQXPhysDisconnectMode::dmRelease}},  // cursors closed
      {"2", {}},                                  // cursors kept
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Behavior);
    // ODBC reports the behaviour for commit and for rollback separately. Both are set before
    // connecting, so that the new connection finds them.
    Standin().PersonaSet("sybase", "CURSOR_COMMIT_BEHAVIOR", c.Behavior);
    Standin().PersonaSet("sybase", "CURSOR_ROLLBACK_BEHAVIOR", c.Behavior);
    IPtr<IQXPhysConnection> conn = ConnectPersona("sybase");
    IPtr<TRecordingTxHandler> handler(new TRecordingTxHandler());
    TQXPhysTransaction* tx = Tx(conn);
    tx->AddStateHandler(handler.Get());
    tx->StartTransaction();
    tx->Commit();
    EXPECT_EQ(handler->Modes, c.Expected) << "commit";
    // Cleared so that the rollback is judged by its own notices and not by those of the commit.
    handler->Modes.clear();
    tx->StartTransaction();
    tx->Rollback();
    EXPECT_EQ(handler->Modes, c.Expected) << "rollback";
    // The handler is declared after conn and so is released before it; removing it first keeps the
    // transaction from holding on to it at the end of the pass.
    tx->RemoveStateHandler(handler.Get());
  }
}

}  // namespace
}  // namespace QuonixTest
