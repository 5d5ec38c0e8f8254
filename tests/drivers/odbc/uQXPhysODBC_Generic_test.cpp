// The generic ODBC driver: the dialect it chooses, the ODBC metadata answering from the driver's
// own information, and how NUMERIC values are to be bound.
#include "../uQXTestCommand_fixture.h"
#include "../uQXTestExit_fixture.h"
#include "uQXPhysMSSQLMeta.h"
#include "uQXPhysMySQLMeta.h"
#include "uQXPhysODBCDriver_fixture.h"
#include "uQXPhysODBCMeta.h"
#include "uQXPhysPGMeta.h"
#include "uQXPhysSQLiteMeta.h"

namespace QuonixTest {
namespace {

using Mk = TQXRDBMSKind;
using Nl = TQXPhysNullLocation;
using Np = TQXPhysNamePart;
using Nq = TQXPhysNameQuoteLevel;
using Ns = TQXPhysNameQuoteSide;

class ODBCGenericTest : public ODBCDriverTest {
 protected:
  static IPtr<IQXPhysConnectionMetadata> Meta(const IPtr<IQXPhysConnection>& AConn) {
    IPtr<IQXPhysConnectionMetadata> meta;
    AConn->CreateMetadata(meta);
    return meta;
  }
  // The static_cast picks the interface pointer out of the smart pointer, and the dynamic_cast
  // then finds the implementing class. The result is null when the metadata is of another class,
  // as with a connection that has no session. It is a bare pointer that holds no reference, so
  // AMeta must stay alive while it is used.
  static TQXPhysODBCMetadata* OdbcMeta(const IPtr<IQXPhysConnectionMetadata>& AMeta) {
    return dynamic_cast<TQXPhysODBCMetadata*>(static_cast<IQXPhysConnectionMetadata*>(AMeta.Get()));
  }
};

// Each row connects to the same SQLite data source, so a kind other than mkSQLite can only come
// from the RDBMS parameter. A name that is not recognised, or an empty one, falls back to what the
// driver is.
TEST_F(ODBCGenericTest, RdbmsParameterChoosesTheDialectInAnyCase) {
  struct TCase {
    const char16_t* Rdbms;
    Mk Kind;
    // Whether a dialect is expected behind the ODBC metadata. It is false just for the rows that
    // end as mkOther.
    bool Parent;
  };
  // "other" differs from "nonsense": it is a recognised choice that keeps mkOther and suppresses
  // the dialect, while "nonsense" leaves the choice to the connected driver and gives mkSQLite.
  // Mixed spellings such as "IntrBase" show that case does not matter.
  const TCase cases[] = {
      {u"mssql", Mk::mkMSSQL, true},        {u"PostgreSQL", Mk::mkPostgreSQL, true},
      {u"INTERBASE", Mk::mkSQLite, true},   // not a kind name ("INTRBASE" is): the driver decides
      {u"nonsense", Mk::mkSQLite, true},    {u"", Mk::mkSQLite, true},
      {u"other", Mk::mkOther, false},       {u"IntrBase", Mk::mkInterbase, true},
      // Every kind with a dialect gets it; DataSnap has none.
      {u"ORACLE", Mk::mkOracle, true},      {u"MSACCESS", Mk::mkMSAccess, true},
      {u"MYSQL", Mk::mkMySQL, true},        {u"DB2", Mk::mkDB2, true},
      {u"ASA", Mk::mkASA, true},            {u"ADS", Mk::mkADS, true},
      {u"NEXUS", Mk::mkNexus, true},        {u"DATASNAP", Mk::mkOther, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.Rdbms));
    IPtr<IQXPhysConnection> conn = Connect(u"DriverID=ODBC;DataSource=qx_sqlite;RDBMS=" + String(c.Rdbms));
    IPtr<IQXPhysConnectionMetadata> meta = Meta(conn);
    EXPECT_EQ(meta->GetKind(), c.Kind);
    TQXPhysODBCMetadata* odbc = OdbcMeta(meta);
    // The next check dereferences the pointer, so a null has to end the test here.
    ASSERT_NE(odbc, nullptr) << "a connected session answers ODBC metadata";
    EXPECT_EQ(odbc->GetParentMeta() != nullptr, c.Parent);
    // The client object below the connection must report the same kind as the metadata, or the two
    // layers would treat one session as different databases.
    EXPECT_EQ(Cli(conn)->GetRdbmsKind(), c.Kind);
    IPtr<IQXPhysCommandGenerator> gen;
    // A generator is expected for the rows without a dialect too. Only its presence is checked
    // here; the next test checks its class.
    conn->CreateCommandGenerator(gen, nullptr);
    EXPECT_TRUE(gen);
  }
}

TEST_F(ODBCGenericTest, TheConnectedDriverChoosesTheDialectAndTheGenerator) {
  struct TCase {
    const char* Name;
    // A function rather than a ready connection, so that each session is opened in its own turn of
    // the loop and a failure to connect is reported under that case's name.
    std::function<IPtr<IQXPhysConnection>()> Open;
    Mk Kind;
    // Tells by dynamic_cast whether the parent metadata is of the expected class, which is
    // stricter than comparing kinds. A null parent gives false, because a dynamic_cast of null is
    // null.
    std::function<bool(TQXPhysConnectionMetadata*)> IsDialect;
    std::function<bool(IQXPhysCommandGenerator*)> IsGenerator;
  };
  // No row passes an RDBMS parameter, so the kind has to be worked out from the driver that
  // answers. SQL Server is played by a persona and the other three are real drivers.
  const TCase cases[] = {
      {"SQLite ODBC", [this] { return Connect(u"DriverID=ODBC;DataSource=qx_sqlite"); }, Mk::mkSQLite,
       [](TQXPhysConnectionMetadata* m) { return dynamic_cast<TQXPhysSQLiteMetadata*>(m) != nullptr; },
       [](IQXPhysCommandGenerator* g) { return dynamic_cast<TQXPhysSQLiteCommandGenerator*>(g) != nullptr; }},
      {"psqlODBC", [this] { return ConnectServer("postgres"); }, Mk::mkPostgreSQL,
       [](TQXPhysConnectionMetadata* m) { return dynamic_cast<TQXPhysPgMetadata*>(m) != nullptr; },
       [](IQXPhysCommandGenerator* g) { return dynamic_cast<TQXPhysPgCommandGenerator*>(g) != nullptr; }},
      {"MariaDB ODBC", [this] { return ConnectServer("mariadb"); }, Mk::mkMySQL,
       [](TQXPhysConnectionMetadata* m) { return dynamic_cast<TQXPhysMySQLMetadata*>(m) != nullptr; },
       [](IQXPhysCommandGenerator* g) { return dynamic_cast<TQXPhysMySQLCommandGenerator*>(g) != nullptr; }},
      {"SQL Server persona", [this] { return ConnectPersona("mssql11"); }, Mk::mkMSSQL,
       [](TQXPhysConnectionMetadata* m) { return dynamic_cast<TQXPhysMSSQLMetadata*>(m) != nullptr; },
       [](IQXPhysCommandGenerator* g) { return dynamic_cast<TQXPhysMSSQLCommandGenerator*>(g) != nullptr; }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    IPtr<IQXPhysConnection> conn = c.Open();
    IPtr<IQXPhysConnectionMetadata> meta = Meta(conn);
    EXPECT_EQ(meta->GetKind(), c.Kind);
    ASSERT_NE(OdbcMeta(meta), nullptr);
    EXPECT_TRUE(c.IsDialect(OdbcMeta(meta)->GetParentMeta()));
    IPtr<IQXPhysCommandGenerator> gen;
    conn->CreateCommandGenerator(gen, nullptr);
    EXPECT_TRUE(c.IsGenerator(gen.Get()));
    // The dialect's own answers come through.
    EXPECT_EQ(meta->GetCommandSeparator(), OdbcMeta(meta)->GetParentMeta()->GetCommandSeparator());
  }
}

// Before a session exists there is no driver to ask. With RDBMS=MSSQL the metadata is then the
// dialect itself and not an ODBC object around it, hence the null from OdbcMeta and the separator
// GO. Without the parameter the kind stays mkOther, and a generator can still be made.
TEST_F(ODBCGenericTest, WithoutASessionTheDialectOrTheBaseAnswers) {
  IPtr<IQXPhysConnection> chosen = Make(u"DriverID=ODBC;DataSource=qx_sqlite;RDBMS=MSSQL");
  IPtr<IQXPhysConnectionMetadata> meta = Meta(chosen);
  EXPECT_EQ(meta->GetKind(), Mk::mkMSSQL);
  EXPECT_EQ(OdbcMeta(meta), nullptr);
  EXPECT_EQ(meta->GetCommandSeparator(), u"GO");
  IPtr<IQXPhysConnection> none = Make(u"DriverID=ODBC;DataSource=qx_sqlite");
  EXPECT_EQ(Meta(none)->GetKind(), Mk::mkOther);
  IPtr<IQXPhysCommandGenerator> gen;
  none->CreateCommandGenerator(gen, nullptr);
  EXPECT_TRUE(gen);
}

// Without a dialect the answers are the real drivers' own.
TEST_F(ODBCGenericTest, MetadataWithoutDialectAnswersFromEachRealDriver) {
  struct TCase {
    const char* Name;
    std::function<IPtr<IQXPhysConnection>()> Open;
    // The one character expected on both sides of a quoted name.
    WideChar Quote;
    // One entry for ascending and one for descending order. Last and first, as for psqlODBC, means
    // that nulls sort as the highest value; first and last, as for MariaDB ODBC, means that they
    // sort as the lowest.
    TQXPhysNullLocations Nulls;
    // Whether a catalog may be part of an object name.
    bool Catalogs;
  };
  const TCase cases[] = {
      // As SQLite's ODBC driver reports it: nulls at the start.
      {"SQLite ODBC", [this] { return Connect(u"DriverID=ODBC;DataSource=qx_sqlite;RDBMS=OTHER"); }, u'"',
       {Nl::nlAscFirst, Nl::nlDescFirst}, false},
      {"psqlODBC", [this] { return ConnectServer("postgres", u"RDBMS=OTHER"); }, u'"',
       {Nl::nlAscLast, Nl::nlDescFirst}, true},
      {"MariaDB ODBC", [this] { return ConnectServer("mariadb", u"RDBMS=OTHER"); }, u'`',
       {Nl::nlAscFirst, Nl::nlDescLast}, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    IPtr<IQXPhysConnection> conn = c.Open();
    IPtr<IQXPhysConnectionMetadata> meta = Meta(conn);
    ASSERT_NE(OdbcMeta(meta), nullptr);
    // RDBMS=OTHER must leave no parent, or the checks below would pass on a dialect's answers
    // instead of the driver's.
    EXPECT_EQ(OdbcMeta(meta)->GetParentMeta(), nullptr);
    EXPECT_EQ(meta->GetKind(), Mk::mkOther);
    EXPECT_EQ(meta->GetNameQuoteChar(Nq::ncDefault, Ns::nsLeft), c.Quote);
    EXPECT_EQ(meta->GetNameQuoteChar(Nq::ncDefault, Ns::nsRight), c.Quote);
    // ODBC reports a single kind of identifier quote, so the second level has none and answers 0.
    EXPECT_EQ(meta->GetNameQuoteChar(Nq::ncSecond, Ns::nsLeft), 0);
    EXPECT_EQ(meta->GetNullLocation(), c.Nulls);
    EXPECT_EQ(meta->GetNameParts().Contains(Np::npCatalog), c.Catalogs);
    EXPECT_TRUE(meta->GetTxSupported());
    EXPECT_FALSE(meta->GetColumnOriginProvided());
    // The limit is compared with what this connection's client holds, not with a constant, because
    // it differs between drivers.
    EXPECT_EQ(meta->GetParamNameMaxLength(), Cli(conn)->GetMAX_COLUMN_NAME_LEN());
    // The blank inside the name makes quoting necessary: with MariaDB ODBC, a b becomes `a b`, and
    // with the other two it becomes "a b".
    EXPECT_EQ(meta->QuoteObjName(u"a b"), String(1, c.Quote) + u"a b" + String(1, c.Quote));
  }
}

// A persona lets a single answer be changed at a time, which reaches combinations that the real
// drivers above do not give.
TEST_F(ODBCGenericTest, MetadataWithoutDialectFollowsTheDriversInformation) {
  struct TCase {
    const char* Name;
    // Information names and the texts the persona is to answer for them. What a case leaves out
    // keeps the persona's own answer.
    std::vector<std::pair<const char*, const char*>> Values;
    std::function<void(IQXPhysConnectionMetadata*)> Check;
  };
  const TCase cases[] = {
      {"two quote characters", {{"IDENTIFIER_QUOTE_CHAR", "[]"}},
       [](IQXPhysConnectionMetadata* m) {
         // With two characters the first opens a name and the second closes it; a single one, as
         // in the test above, serves for both sides.
         EXPECT_EQ(m->GetNameQuoteChar(Nq::ncDefault, Ns::nsLeft), u'[');
         EXPECT_EQ(m->GetNameQuoteChar(Nq::ncDefault, Ns::nsRight), u']');
       }},
      {"a blank quotes nothing", {{"IDENTIFIER_QUOTE_CHAR", " "}},
       [](IQXPhysConnectionMetadata* m) { EXPECT_EQ(m->GetNameQuoteChar(Nq::ncDefault, Ns::nsLeft), 0); }},
      {"nulls at the start", {{"NULL_COLLATION", "2"}},
       [](IQXPhysConnectionMetadata* m) { EXPECT_EQ(m->GetNullLocation(), (TQXPhysNullLocations{Nl::nlAscFirst, Nl::nlDescFirst})); }},
      {"nulls at the end", {{"NULL_COLLATION", "4"}},
       [](IQXPhysConnectionMetadata* m) { EXPECT_EQ(m->GetNullLocation(), (TQXPhysNullLocations{Nl::nlAscLast, Nl::nlDescLast})); }},
      {"lower-case names", {{"IDENTIFIER_CASE", "2"}, {"QUOTED_IDENTIFIER_CASE", "4"}},
       [](IQXPhysConnectionMetadata* m) {
         // The two settings are read apart: the first governs plain names and the second quoted
         // ones. Here neither makes names case-sensitive, so both sets must be empty while plain
         // names default to lower case.
         EXPECT_TRUE(m->GetNameDefLowCaseParts().Contains(Np::npObject));
         EXPECT_TRUE(m->GetNameCaseSensParts().Empty());
         EXPECT_TRUE(m->GetNameQuotedCaseSensParts().Empty());
       }},
      {"case-sensitive names", {{"IDENTIFIER_CASE", "3"}},
       [](IQXPhysConnectionMetadata* m) {
         EXPECT_TRUE(m->GetNameCaseSensParts().Contains(Np::npSchema));
         // Case-sensitive names are kept as written, so no part may also be marked as defaulting
         // to lower case.
         EXPECT_TRUE(m->GetNameDefLowCaseParts().Empty());
       }},
      {"schemas in statements, no catalogs", {{"SCHEMA_USAGE", "1"}, {"CATALOG_USAGE", "0"}, {"CATALOG_NAME_SEPARATOR", ""}},
       [](IQXPhysConnectionMetadata* m) {
         EXPECT_TRUE(m->GetNameParts().Contains(Np::npSchema));
         EXPECT_FALSE(m->GetNameParts().Contains(Np::npCatalog));
         // An empty separator text becomes the character 0.
         EXPECT_EQ(m->GetCatalogSeparator(), 0);
       }},
      {"no transactions", {{"TXN_CAPABLE", "0"}, {"MULTIPLE_ACTIVE_TXN", "N"}},
       [](IQXPhysConnectionMetadata* m) {
         EXPECT_FALSE(m->GetTxSupported());
         EXPECT_FALSE(m->GetTxNested());
       }},
      {"several transactions, the driver's keywords", {{"KEYWORDS", "BROWSE,DUMP"}},
       [](IQXPhysConnectionMetadata* m) {
         // This case sets only KEYWORDS, so nested transactions come from the persona's own
         // answer, the opposite of the case before. The keywords arrive as one comma-separated
         // text and must be found singly.
         EXPECT_TRUE(m->GetTxNested());
         EXPECT_TRUE(m->IsKeyword(u"BROWSE"));
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Clears what the previous case set, which would otherwise leak into this one. The new values
    // have to be in place before ConnectPersona, so that the session meets them.
    Standin().Reset();
    for (const auto& [name, value] : c.Values) Standin().PersonaSet("odbc2", name, value);
    IPtr<IQXPhysConnection> conn = ConnectPersona("odbc2", u"RDBMS=OTHER");
    IPtr<IQXPhysConnectionMetadata> meta = Meta(conn);
    ASSERT_NE(OdbcMeta(meta), nullptr);
    ASSERT_EQ(OdbcMeta(meta)->GetParentMeta(), nullptr);
    c.Check(meta.Get());
  }
}

// Binary is matched in any case; String, an empty value and an absent parameter all end as
// dtAnsiString. Each Param brings its own leading semicolon because it is appended to the
// connection string as it stands.
TEST_F(ODBCGenericTest, NumericFormatBindsBinaryOnlyWhenAskedFor) {
  struct TCase {
    const char16_t* Param;
    TQXDataType Type;
  };
  const TCase cases[] = {
      {u";NumericFormat=Binary", TQXDataType::dtBCD},
      {u";NumericFormat=binary", TQXDataType::dtBCD},
      {u";NumericFormat=String", TQXDataType::dtAnsiString},
      {u";NumericFormat=", TQXDataType::dtAnsiString},
      {u"", TQXDataType::dtAnsiString},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.Param));
    IPtr<IQXPhysConnection> conn = Connect(u"DriverID=ODBC;DataSource=qx_sqlite" + String(c.Param));
    EXPECT_EQ(Odbc(conn)->GetNumType(), c.Type);
  }
}

// SQLite ODBC describes a declared INTEGER as a 32-bit integer and cuts a 64-bit value read that
// way without a word; bound as 64-bit, every integer the engine keeps comes back whole.
TEST_F(ODBCGenericTest, SQLiteIntegersComeBackWholeWhateverTheirDeclaredType) {
  IPtr<IQXPhysConnection> conn = Connect(u"DriverID=ODBC;DataSource=qx_sqlite");
  const String table = u"qxi_" + Utf8ToString(UniqueToken());
  Exec(conn, u"CREATE TABLE " + table + u" (k INTEGER, i INTEGER, s SMALLINT, t TINYINT)");
  // Each value in the first row is too large for its declared type: 10000000000 cut to 32 bits
  // would read as 1410065408, 100000 does not fit 16 bits, and -300 does not fit 8. The second row
  // holds the lowest 64-bit integer.
  Exec(conn, u"INSERT INTO " + table + u" VALUES (1, 10000000000, 100000, -300), (2, -9223372036854775808, 1, 2)");
  std::unique_ptr<TQXDatSTable> rows = QXFetch(QXCommand(conn.Get(), u"SELECT i, s, t FROM " + table + u" ORDER BY k").Get());
  // The rows are already fetched, so the table can go before the checks, and a failed check does
  // not leave it behind in the database.
  Exec(conn, u"DROP TABLE " + table);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(rows->GetColumns()->GetItemsI(c)->GetDataType(), TQXDataType::dtInt64);
  ASSERT_EQ(rows->GetRows()->GetCount(), 2);
  std::vector<String> read;
  // Collects row by row, so the expected list reads i, s, t of the first row and then of the
  // second. The unselected column k fixes that order.
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 3; ++c) read.push_back(VarToStr(rows->GetRows()->GetItemsI(r)->GetData(c)));
  EXPECT_EQ(read, (std::vector<String>{u"10000000000", u"100000", u"-300", u"-9223372036854775808", u"1", u"2"}));
}

// SQLite ODBC describes a BLOB as BINARY of 255 and a computed text as VARCHAR of 255, and a
// VARCHAR(5) by its declared length, none of which the engine keeps: every such value, longer than
// described, is read in pieces and comes back whole.
TEST_F(ODBCGenericTest, SQLiteValuesLongerThanDescribedComeBackWhole) {
  IPtr<IQXPhysConnection> conn = Connect(u"DriverID=ODBC;DataSource=qx_sqlite");
  const String table = u"qxl_" + Utf8ToString(UniqueToken());
  Exec(conn, u"CREATE TABLE " + table + u" (k INTEGER, b BLOB, v VARCHAR(5))");
  // printf makes 524288 letters x and replace turns each into ab, which gives a blob of 1048576
  // bytes. The text 'eight ch' has 8 characters in a column declared for 5.
  Exec(conn, u"INSERT INTO " + table + u" VALUES (1, CAST(replace(printf('%.*c', 524288, 'x'), 'x', 'ab') AS BLOB), "
                 u"'eight ch'), (2, x'0102', 'abc')");
  // The computed column has 307 letters y and then end, 310 characters in all and so beyond 255.
  // The closing end would be missing if the tail were cut.
  std::unique_ptr<TQXDatSTable> rows = QXFetch(
      QXCommand(conn.Get(), u"SELECT b, v, printf('%.307c', 'y') || 'end' AS c FROM " + table + u" ORDER BY k").Get());
  Exec(conn, u"DROP TABLE " + table);
  ASSERT_EQ(rows->GetRows()->GetCount(), 2);
  void* data;
  uint32_t len;
  TQXDatSRow* row = rows->GetRows()->GetItemsI(0);
  ASSERT_TRUE(row->GetData(0, TQXDatSRowVersion::rvDefault, data, 0, len, false));
  // The reported length bounds the bytes, since a blob has no terminator to stop at.
  std::string bytes(static_cast<const char*>(data), len);
  std::string expected;
  for (int i = 0; i < 524288; ++i) expected += "ab";
  // Compared inside EXPECT_TRUE so that a failure prints the size and not two texts of a megabyte
  // each.
  EXPECT_TRUE(bytes == expected) << "a blob of " << bytes.size() << " bytes";
  EXPECT_EQ(VarToStr(row->GetData(1)), u"eight ch");
  EXPECT_EQ(VarToStr(row->GetData(2)), String(307, u'y') + u"end");
  // Short values directly after long ones: the length must be 2 again, with nothing carried over
  // from the first row.
  row = rows->GetRows()->GetItemsI(1);
  ASSERT_TRUE(row->GetData(0, TQXDatSRowVersion::rvDefault, data, 0, len, false));
  EXPECT_EQ(std::string(static_cast<const char*>(data), len), std::string("\x01\x02"));
  EXPECT_EQ(VarToStr(row->GetData(1)), u"abc");
}

// A program that returns from main with generic-ODBC connections open, over each real driver,
// ends with its own exit code: the binding's last release comes from the manager's end, after
// the driver library's finalizer.
TEST_F(ODBCGenericTest, AProgramEndingWithConnectionsOpenExitsCleanly) {
  for (const char* d : {"sqlite", "postgres", "mariadb"}) {
    SCOPED_TRACE(d);
    QXExpectCleanExitWithOpenConnections([&] {
      // Held as a program's global, the manager by nothing but its own reference.
      static std::vector<IPtr<IQXPhysConnection>> open;
      // The connection is opened while the fixture still holds its drivers and manager. Those
      // references are dropped afterwards, so that the static vector's connection is still open
      // when the program ends.
      open.push_back(std::string(d) == "sqlite" ? Connect(u"DriverID=ODBC;DataSource=qx_sqlite") : ConnectServer(d));
      Drivers.clear();
      FManager = nullptr;
    });
  }
}

}  // namespace
}  // namespace QuonixTest
