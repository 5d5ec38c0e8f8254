// The DB2 driver on the stand-in's DB2 persona: the installed CLI driver it picks, its keyword
// map, the decimal-separator probe, the session attributes, size limits, native error codes and
// the current schema read from the server.
#include "odbc/uQXPhysODBCDriver_fixture.h"
#include "uQXPhysDB2.h"
#include "uQXTestCommand_fixture.h"
#include "uQXStanStorage.h"

namespace QuonixTest {
namespace {

using K = TQXCommandExceptionKind;

// Each ConnectDB2 call adds a new name to Files, so two connections in one test work on separate
// databases and neither sees the tables or the schema the other has set.
class DB2DriverTest : public ODBCDriverTest {
 protected:
  // A DB2 connection on the persona, on a database file of its own; AKeywords: more keywords for
  // the stand-in (persona values as "QX_<name>=<value>").
  IPtr<IQXPhysConnection> ConnectDB2(const String& AParams = String(), const String& AKeywords = String()) {
    Files.push_back(UniqueDatabase());
    return Connect(u"DriverID=DB2;DSN=qx_standin_db2;ODBCAdvanced={DATABASE=" + Utf8ToString(Files.back()) +
                   (AKeywords.empty() ? u"" : u";" + AKeywords) + u"}" + (AParams.empty() ? u"" : u";" + AParams));
  }
  static TQXPhysDB2Connection* DB2(const IPtr<IQXPhysConnection>& AConn) {
    // Both casts are unchecked, so AConn must be a connection of the DB2 driver. The step through
    // TQXPhysConnection leads from the interface to the class hierarchy.
    return static_cast<TQXPhysDB2Connection*>(static_cast<TQXPhysConnection*>(AConn.Get()));
  }
  // The statements the stand-in was given to run, so far.
  static int Statements() { return Standin().CallsOf("SQLPrepareW") + Standin().CallsOf("SQLExecDirectW"); }
};

TEST_F(DB2DriverTest, LoadSearchesTheCLIDriverNamesInOrderAndDefaultsIgnoreWarnings) {
  TQXPhysODBCDriverBase* driver = Driver(u"DB2");
  EXPECT_EQ(Utf8Encode(driver->GetODBCDriver()), "IBM DB2 ODBC DRIVER");
  EXPECT_EQ(Utf8Encode(driver->GetODBCAdvanced()), "IGNOREWARNINGS=1");
  const String log = driver->GetMessages()->GetText();
  // The positions of the two lines in the driver's message log stand for the order of the search;
  // the first name is tried and not found, so the second one is reached.
  const size_t first = log.find(u"Checking for ODBC driver [IBM DATA SERVER DRIVER for ODBC%]");
  const size_t second = log.find(u"Checking for ODBC driver [IBM DB2 ODBC DRIVER%]");
  EXPECT_NE(first, String::npos);
  EXPECT_LT(first, second);
  EXPECT_NE(log.find(u"Found [IBM DB2 ODBC DRIVER]"), String::npos) << Utf8Encode(log);
  EXPECT_EQ(log.find(u"IBM DB2 DRIVER FOR ODBC"), String::npos) << "the search stops at the first found";

  // An ODBCDriver given in the definition is taken as it stands, with its suffix, in place of the
  // name the search would find.
  TQXPhysODBCDriverBase* named = Driver(DriverDef(u"DB2", {u"ODBCDriver=IBM DATA SERVER DRIVER for ODBC - C:/x",
                                                          u"ODBCAdvanced=CURRENTSCHEMA=PAY"}));
  EXPECT_EQ(Utf8Encode(named->GetODBCDriver()), "IBM DATA SERVER DRIVER for ODBC - C:/x");
  EXPECT_EQ(Utf8Encode(named->GetODBCAdvanced()), "CURRENTSCHEMA=PAY") << "replaced, not joined";
}

TEST_F(DB2DriverTest, KeywordMapWritesTheCLIKeywordsAndDropsIgnoreWarningsOnParse) {
  TQXPhysODBCDriverBase* driver = Driver(u"DB2");
  IPtr<IQXStanConnectionDef> def;
  QXCreateInterface(def);
  // The order of the pairs does not decide the order of the result: Server and Port are parsed
  // before Database, yet DBALIAS and Database come out ahead of HOSTNAME. Trusted leaves no
  // keyword in the string, because it becomes a connection attribute.
  for (const char16_t* pair : {u"Alias=SAMPLE", u"Server=db.local", u"Port=50000", u"Protocol=TCPIP", u"Database=PAY",
                               u"User_Name=admin", u"Password=pw", u"Trusted=True"})
    def->ParseString(pair, nullptr);
  EXPECT_EQ(Utf8Encode(driver->BuildODBCConnectString(def.Get())),
            "DRIVER=IBM DB2 ODBC DRIVER;DBALIAS=SAMPLE;Database=PAY;HOSTNAME=db.local;Port=50000;UID=admin;PWD=pw;"
            "Protocol=TCPIP;IGNOREWARNINGS=1");

  IPtr<IQXStanConnectionDef> back;
  QXCreateInterface(back);
  // ParseString returns what the keyword map could not place. HOSTNAME and DBALIAS go into Server
  // and Alias, IGNOREWARNINGS is dropped, and only the unknown CurrentSchema=X is left over.
  EXPECT_EQ(Utf8Encode(back->ParseString(u"HOSTNAME=h;DBALIAS=A;IGNOREWARNINGS=1;CurrentSchema=X", driver->GetKeywords())),
            "CurrentSchema=X");
  EXPECT_EQ(Utf8Encode(back->GetAsString(u"Server")), "h");
  EXPECT_EQ(Utf8Encode(back->GetAsString(u"Alias")), "A");
}

// The separator the server writes 12.34 with becomes the connection's column separator; a probe
// that fails leaves the full stop and the connect goes on.
TEST_F(DB2DriverTest, DecimalSeparatorProbe) {
  struct TCase {
    const char16_t* FKeywords;
    bool FProbeFails;
    char FSeparator;
  };
  // In the last row the server would write a comma, so a full stop there can only come from the
  // fallback and not from a probe that worked after all.
  const TCase cases[] = {
      {u"", false, '.'},
      {u"QX_DECIMAL_SEPARATOR=,", false, ','},
      {u"QX_DECIMAL_SEPARATOR=,", true, '.'},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.FKeywords) + (c.FProbeFails ? " failing" : ""));
    Standin().Reset();
    if (c.FProbeFails) Standin().AddHandler("SYSDUMMY1", "error", "42704|-204|\"SYSIBM.SYSDUMMY1\" is an undefined name.");
    IPtr<IQXPhysConnection> conn = ConnectDB2(String(), c.FKeywords);
    EXPECT_EQ(Cli(conn)->GetDecimalSepCol(), c.FSeparator);
    // Only the column separator follows the server: parameters keep the full stop even where
    // columns are read with a comma.
    EXPECT_EQ(Cli(conn)->GetDecimalSepPar(), '.');
    EXPECT_EQ(Cli(conn)->GetInfo(), nullptr) << "the probe leaves no messages";
  }
}

TEST_F(DB2DriverTest, TrustedAndStringFormatSetTheirAttributesBeforeConnecting) {
  struct TCase {
    const char16_t* FParams;
    std::vector<std::string> FTrusted, FMapChar;
  };
  // An empty list means the attribute was never set, which is different from being set to 0.
  // Trusted=False and StringFormat=Choose therefore leave the driver's own default in force. The
  // value of StringFormat is compared without regard to case.
  const TCase cases[] = {
      {u"", {}, {}},
      {u"Trusted=True", {"1"}, {}},
      {u"Trusted=False", {}, {}},
      {u"StringFormat=unicode", {}, {"1"}},
      {u"StringFormat=UNICODE;Trusted=Yes", {"1"}, {"1"}},
      {u"StringFormat=Choose", {}, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.FParams));
    Standin().Reset();
    IPtr<IQXPhysConnection> conn = ConnectDB2(c.FParams);
    EXPECT_EQ(StandinAttr(TODBCConnection::C_USE_TRUSTED_CONTEXT), c.FTrusted);
    EXPECT_EQ(StandinAttr(TODBCConnection::C_MAPCHAR), c.FMapChar);
    // The log notes whether the handle was already connected when an attribute was set; both
    // attributes must show 0, since they have to be in place before the connect.
    for (const QXOdbcAttrLogEntry& e : Standin().AttrLog())
      if (e.attribute == TODBCConnection::C_USE_TRUSTED_CONTEXT || e.attribute == TODBCConnection::C_MAPCHAR) {
        EXPECT_EQ(e.connected, 0);
      }
  }
}

TEST_F(DB2DriverTest, StringSizeLimitsAndOtherTypesRefused) {
  IPtr<IQXPhysConnection> conn = ConnectDB2();
  struct TCase {
    SQLSMALLINT FType;
    bool FFixed;
    SQLLEN FChars, FBytes;
  };
  // Wide text has the same byte limits as the other types, and its character limit is half of
  // that: 254 / 2 = 127 for fixed and 32672 / 2 = 16336 for varying length.
  const TCase cases[] = {
      {SQL_C_CHAR, true, 254, 254},   {SQL_C_CHAR, false, 32672, 32672}, {SQL_C_BINARY, true, 254, 254},
      {SQL_C_BINARY, false, 32672, 32672}, {SQL_C_WCHAR, true, 127, 254}, {SQL_C_WCHAR, false, 16336, 32672},
  };
  for (const TCase& c : cases) {
    // Starting from 1 rather than 0 or a limit makes a call that leaves its outputs untouched fail
    // the comparison.
    SQLLEN chars = 1, bytes = 1;
    DB2(conn)->GetStrsMaxSizes(c.FType, c.FFixed, chars, bytes);
    EXPECT_EQ(chars, c.FChars) << c.FType << " " << c.FFixed;
    EXPECT_EQ(bytes, c.FBytes) << c.FType << " " << c.FFixed;
  }
  SQLLEN chars = 1, bytes = 1;
  EXPECT_EQ(QXCode([&] { DB2(conn)->GetStrsMaxSizes(SQL_C_SLONG, false, chars, bytes); }), 303);
}

// The DB2 codes give their kinds, the last three with the name between the first two double
// quotes; a warning made only of -803 fails as a duplicate key, other warnings are collected.
TEST_F(DB2DriverTest, NativeCodesGiveErrorKindsAndObjectNames) {
  struct TCase {
    const char* FHandler;
    const char* FError;
    K FKind;
    const char* FObject;
  };
  // Handler texts are SQLSTATE, native code and message, split by bars. The -30082 row has quoted
  // words but gives no object name, as its kind does not carry one. In the -803 rows the name is
  // the index "1" or "2", not the table quoted after it. The -204 row without a closing quote
  // gives an empty name instead of the rest of the text.
  const TCase cases[] = {
      {"error", "02000|100|SQL0100W  No row was found.", K::ekNoDataFound, ""},
      {"error", "08001|-30082|SQL30082N  Security processing failed with reason \"24\" (\"USERNAME AND/OR PASSWORD INVALID\").",
       K::ekUserPwdInvalid, ""},
      {"error", "23505|-803|SQL0803N  ... index identified by \"1\" constrains table \"ADMIN.T\" from having duplicates.",
       K::ekUKViolated, "1"},
      {"error", "23503|-530|SQL0530N  The value of FOREIGN KEY \"ADMIN.ORDERS.FK_C\" is not equal to any value.",
       K::ekFKViolated, "ADMIN.ORDERS.FK_C"},
      {"error", "42704|-204|SQL0204N  \"ADMIN.MISSING\" is an undefined name.", K::ekObjNotExists, "ADMIN.MISSING"},
      {"error", "42704|-204|SQL0204N  \"ADMIN.MISSING is an undefined name.", K::ekObjNotExists, ""},
      {"error", "HY008|-952|SQL0952N  Processing was cancelled due to an interrupt.", K::ekCmdAborted, ""},
      {"info", "01000|-803|SQL0803N  ... index identified by \"2\" constrains table \"ADMIN.T\".", K::ekUKViolated, "2"},
  };
  IPtr<IQXPhysConnection> conn = ConnectDB2();
  // The table really exists, so a failing SELECT below can only come from the handler.
  Exec(conn, u"CREATE TABLE t (id INTEGER)");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.FError);
    // The reset removes the handler of the row before, which has the same pattern; the one
    // connection stays open across all rows.
    Standin().Reset();
    Standin().AddHandler("^SELECT id FROM t", c.FHandler, c.FError);
    auto raised = Raised([&] { Exec(conn, u"SELECT id FROM t"); });
    ASSERT_NE(raised, nullptr);
    EXPECT_NE(dynamic_cast<EDB2NativeException*>(raised.get()), nullptr) << "the connection's exception class";
    EXPECT_EQ(raised->GetKind(), c.FKind);
    EXPECT_EQ(Utf8Encode(raised->GetErrors(0)->GetObjName()), c.FObject);
  }
  Standin().Reset();
  // This is the code that raised ekObjNotExists above as an error; sent as a warning it lets the
  // statement succeed and waits in GetInfo.
  Standin().AddHandler("^SELECT id FROM t", "info", "01000|-204|SQL0204W  a warning.");
  EXPECT_EQ(Raised([&] { Exec(conn, u"SELECT id FROM t"); }), nullptr);
  ASSERT_NE(Cli(conn)->GetInfo(), nullptr);
  EXPECT_EQ(Cli(conn)->GetInfo()->GetErrors(0)->GetErrorCode(), -204);
}

// The schema a statement set is read from the server once, whole up to the driver's longest
// schema name, and answered from then on without asking again; a name cut by the buffer fails
// and keeps the schema known before.
TEST_F(DB2DriverTest, RefreshCurrentSchemaCachesTheWholeName) {
  IPtr<IQXPhysConnection> conn = ConnectDB2();
  EXPECT_EQ(Utf8Encode(conn->GetCurrentSchema()), "DB2ADMIN");
  const String longName = u"PAYROLL_DEPARTMENT_OF_THE_NORTHERN_REGION_2026";  // 46 characters
  for (const String& schema : {String(u"PAYROLL"), longName}) {
    SCOPED_TRACE(Utf8Encode(schema));
    Exec(conn, u"SET SCHEMA " + schema);
    DB2(conn)->RefreshCurrentSchema();
    // The count is taken after the refresh, so its own query is not included; the two reads that
    // follow must not raise it.
    const int statements = Statements();
    EXPECT_EQ(Utf8Encode(conn->GetCurrentSchema()), Utf8Encode(schema));
    EXPECT_EQ(Utf8Encode(conn->GetCurrentSchema()), Utf8Encode(schema));
    EXPECT_EQ(Statements(), statements) << "no other server call";
  }

  // With a longest schema name of 12, SHORT fits the buffer and the 46 characters of longName do
  // not.
  IPtr<IQXPhysConnection> narrow = ConnectDB2(String(), u"QX_MAX_SCHEMA_NAME_LEN=12");
  Exec(narrow, u"SET SCHEMA SHORT");
  DB2(narrow)->RefreshCurrentSchema();
  Exec(narrow, u"SET SCHEMA " + longName);
  EXPECT_EQ(QXCode([&] { DB2(narrow)->RefreshCurrentSchema(); }), 1203) << "a bound text longer than its buffer";
  // After the failed refresh the connection still answers with the earlier schema, although the
  // session has moved on to the long one.
  EXPECT_EQ(Utf8Encode(narrow->GetCurrentSchema()), "SHORT");
}

// A statement that sets the schema, run or opened through a command, leaves the connection
// knowing the new schema without another server call; other statements leave it alone; a
// refresh the server refuses fails the statement's run.
TEST_F(DB2DriverTest, CommandsSettingTheSchemaRefreshTheCurrentSchema) {
  IPtr<IQXPhysConnection> conn = ConnectDB2();
  struct TCase {
    const char16_t* FSQL;
    bool FOpen;
    const char* FSchema;
  };
  // The rows build on one another: the third sets LEDGER, its unquoted lower-case name folded to
  // upper case, and the last two must still find it. SET CURRENT DEGREE starts with the same two
  // words as a schema statement, so those words alone must not count as a schema change.
  const TCase cases[] = {
      {u"SET SCHEMA PAYROLL", false, "PAYROLL"},
      {u"SET CURRENT SCHEMA = 'ACCOUNTS'", false, "ACCOUNTS"},
      {u"set schema ledger", true, "LEDGER"},
      {u"SET CURRENT DEGREE = 'ANY'", false, "LEDGER"},
      {u"SELECT 1 FROM SYSIBM.SYSDUMMY1", true, "LEDGER"},
  };
  Standin().AddHandler("^SET CURRENT DEGREE", "count", "0");
  for (const TCase& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.FSQL));
    IPtr<IQXPhysCommand> cmd = QXCommand(conn.Get(), c.FSQL);
    if (c.FOpen) {
      // Opening takes a different path from Execute, and the refresh has to happen on both.
      cmd->Prepare(c.FSQL, true);
      cmd->Open(true);
      cmd->Close();
    } else {
      cmd->Execute(1, 0, true);
    }
    const int statements = Statements();
    EXPECT_EQ(Utf8Encode(conn->GetCurrentSchema()), c.FSchema);
    EXPECT_EQ(Statements(), statements) << "answered from the cache";
  }

  // The pattern has an underscore, so it catches the query of the refresh but not "SET SCHEMA
  // OTHER"; what fails is the refresh alone.
  Standin().AddHandler("CURRENT_SCHEMA", "error", "58004|-901|The refresh failed.");
  try {
    QXRun(conn.Get(), u"SET SCHEMA OTHER");
    ADD_FAILURE() << "the refresh's failure passes to the run";
  } catch (const EDB2NativeException& e) {
    EXPECT_EQ(e.GetErrors(0)->GetErrorCode(), -901);
  }
  // The failed refresh leaves the cached schema untouched.
  EXPECT_EQ(Utf8Encode(conn->GetCurrentSchema()), "LEDGER");
}

TEST_F(DB2DriverTest, StartUpRegistersTheDriverAndTheStoredException) {
  const int entry = QXStorageManager()->IndexOf(u"DB2NativeException");
  // The assertion stops the test when the name is not registered, since GetEntry needs a valid
  // index.
  ASSERT_GE(entry, 0);
  EXPECT_EQ(QXStorageManager()->GetEntry(entry).Class, EDB2NativeException::StaticClass());
  IPtr<IQXPhysConnection> conn = ConnectDB2();
  IPtr<IQXPhysConnectionMetadata> meta;
  conn->CreateMetadata(meta);
  EXPECT_EQ(meta->GetKind(), TQXRDBMSKind::mkDB2);
}

}  // namespace
}  // namespace QuonixTest
