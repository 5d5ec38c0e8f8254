// The Advantage command's catalog side: one dictionary listed by a 10.x server (the wrapped
// queries), by a modern client meeting a 9.1 server and by the 9.1 client (the catalog
// procedures' own rows, converted row by row) gives the same rows for every kind; a missing table
// lists nothing; a catalog row too short for its kind is a coded error; a procedure called with
// the meta items takes its parameters from the catalog.
#include <algorithm>

#include "../uQXTestCode_fixture.h"
#include "../uQXTestCommand_fixture.h"
#include "uQXDatSManager.h"
#include "uQXPhysADS_Driver_fixture.h"

namespace QuonixTest {
namespace {

using T = TQXDataType;
using A = TQXDataAttribute;
using MK = TQXPhysMetaInfoKind;

// A dictionary of the test's own, reached through both builds of the stand-in engine under the
// driver names ADS_Modern and ADS_Legacy.
class ADSCommandMeta : public ::testing::Test {
 protected:
  // The two engine controls come first, because registrations and versions are set on each library
  // by itself. The manager scope then publishes both drivers, and one connection through the
  // modern build creates the schema. Legacy connections see the same tables because Open always
  // points at the same db.add.
  void SetUp() override {
    Modern = std::make_unique<TADSStandinControl>(QX_ADS_MODERN);
    Legacy = std::make_unique<TADSStandinControl>(QX_ADS_LEGACY_LIB);
    // The legacy server's version is set once here and stays. The modern one is changed by the
    // test for each server it plays.
    Legacy->SetServerVersion("9.1.0.0");
    for (TADSStandinControl* control : {Modern.get(), Legacy.get()}) {
      // The body and the argument list of AddOne are registered separately. NoArgs gets a body
      // only, which is why the catalog is expected to count 0 input and 0 output arguments for it,
      // against 1 and 1 for AddOne.
      control->Get<void (*)(const char*, const char*)>("qxads_register_procedure")("AddOne", "SELECT ?1 + 1 AS R");
      control->Get<void (*)(const char*, const char*)>("qxads_describe_procedure")("AddOne", "IN A INTEGER, OUT R INTEGER");
      control->Get<void (*)(const char*, const char*)>("qxads_register_procedure")("NoArgs", "SELECT 1 AS X");
    }
    // Both sections name the same base driver and differ only in VendorLib, so the DriverID given
    // to Open decides which engine build a connection runs on.
    Scope = std::make_unique<TTestManagerScope>(
        Utf8ToString("[ADS_Modern]\r\nBaseDriverID=ADS\r\nVendorLib=" + std::string(QX_ADS_MODERN) +
                     "\r\n[ADS_Legacy]\r\nBaseDriverID=ADS\r\nVendorLib=" + std::string(QX_ADS_LEGACY_LIB) + "\r\n"));
    IPtr<IQXPhysConnection> conn = Open(u"ADS_Modern");
    // The schema is picked for its differences: index names in lower and upper case for the
    // wildcard case, numerics of 12 and 25 digits that map to different data types, and a foreign
    // key whose delete and update rules differ. A change here has to be carried into the expected
    // rows below.
    for (const char16_t* sql : {
             u"CREATE TABLE PARENT (ID AUTOINC, NAME VARCHAR(20) NOT NULL, PRICE NUMERIC(12,2) DEFAULT 0, "
             u"BIG NUMERIC(25,2), NOTE MEMO)",
             u"CREATE TABLE CHILD (ID INTEGER PRIMARY KEY, PARENT_ID INTEGER, QTY SHORTINT, FOREIGN KEY (PARENT_ID) "
             u"REFERENCES PARENT (ID) ON DELETE CASCADE ON UPDATE SET NULL)",
             u"CREATE INDEX cust_name ON PARENT (NAME)",
             u"CREATE UNIQUE INDEX CUST_PRICE ON PARENT (PRICE, NAME)",
             u"CREATE INDEX OTHER ON CHILD (QTY)",
             u"CREATE VIEW V_PARENT AS SELECT ID, NAME FROM PARENT",
         })
      QXRun(conn.Get(), sql);
    conn->Close();
  }
  // This is SetUp in reverse: the manager scope, whose drivers use the two libraries, goes while
  // both control objects still exist.
  void TearDown() override {
    Scope.reset();
    Legacy.reset();
    Modern.reset();
  }
  IPtr<IQXPhysConnection> Open(const String& ADriver) {
    IPtr<IQXPhysConnection> conn;
    (*Scope)->CreateConnection(u"DriverID=" + ADriver + u";ServerTypes=Local;Database=" +
                                   Utf8ToString((Folder.Path() / "db.add").string()),
                               conn, true);
    conn->Open();
    return conn;
  }

  // Base and Object change their meaning with the kind. For a table's fields, indexes and keys,
  // Object is the table and Base stays empty. For the fields of an index or a key, Base is the
  // table and Object the index or key, which stays empty for the primary key.
  struct TCase {
    const char* Name;
    MK Kind;
    const char16_t* Base;
    const char16_t* Object;
    const char16_t* Wildcard;
    std::vector<const char16_t*> Columns;
    String Rows;  // "|" between values, ";" between rows, rows sorted
  };
  // Fetches one kind of metadata and flattens it to text. Values are read by column name, so
  // neither the order of the columns nor a column the case does not list can make a comparison
  // fail.
  static String MetaRows(const IPtr<IQXPhysConnection>& AConn, const TCase& ACase) {
    TQXDatSTable table;
    QXFetchMetaInfo(AConn.Get(), ACase.Kind, ACase.Base, ACase.Object, ACase.Wildcard, &table);
    std::vector<String> rows;
    for (int r = 0; r < table.GetRows()->GetCount(); ++r) {
      String text;
      // The bar is added once the text is no longer empty, so the first column a case lists has to
      // be one that holds a value. Later columns may be empty, as in "CUST_PRICE||" for an index
      // without a primary key name.
      for (const char16_t* column : ACase.Columns)
        text += (text.empty() ? u"" : u"|") + VarToStr(table.GetRows()->GetItemsI(r)->GetData(String(column)));
      rows.push_back(text);
    }
    // Sorting takes the server's own row order out of the comparison. It goes by character code,
    // so upper case comes before lower case and cust_name follows PARENT_PK in the expected text.
    std::sort(rows.begin(), rows.end());
    String text;
    for (const String& row : rows) text += (text.empty() ? u"" : u";") + row;
    return text;
  }
  static String Ord(auto AValue) { return IntToStr(static_cast<int>(AValue)); }
  static String Bits(TQXDataAttributes AAttrs) { return IntToStr(static_cast<int64_t>(AAttrs.Bits())); }

  // Members are destroyed from the last to the first, so the temporary folder outlives the
  // controls and the scope even if TearDown did not run to its end.
  TTestMoniFactories Factories;
  TADSScene Scene;
  TQXTestTempFolder Folder{"qxadsm"};
  std::unique_ptr<TADSStandinControl> Modern, Legacy;
  std::unique_ptr<TTestManagerScope> Scope;
};

TEST_F(ADSCommandMeta, EveryServerGenerationGivesTheSameRowsForEveryKind) {
  using TK = TQXPhysTableKind;
  using IK = TQXPhysIndexKind;
  using RK = TQXPhysCascadeRuleKind;
  const String path = Utf8ToString((Folder.Path() / "db.add").string());
  const String table = Ord(TK::tkTable), view = Ord(TK::tkView);
  // NAME is declared NOT NULL and therefore has just these two attributes. The nullable columns
  // add caAllowNull to them.
  const String plain = Bits({A::caBase, A::caSearchable});
  // The rows are in name order, not table order: BIG stands first although its position is 4. The
  // last three values are precision, scale and length, so NUMERIC(25,2) ends in 25|2|0 and
  // VARCHAR(20) in 0|0|20.
  const String fields =
      u"BIG|4|" + Ord(T::dtFmtBCD) + u"|NUMERIC|" + Bits({A::caBase, A::caSearchable, A::caAllowNull}) + u"|25|2|0;" +
      u"ID|1|" + Ord(T::dtInt32) + u"|AUTOINC|" + Bits({A::caBase, A::caSearchable, A::caAutoInc, A::caReadOnly}) +
      u"|0|0|0;" +
      u"NAME|2|" + Ord(T::dtAnsiString) + u"|VARCHAR|" + plain + u"|0|0|20;" +
      u"NOTE|5|" + Ord(T::dtMemo) + u"|MEMO|" + Bits({A::caBase, A::caBlobData, A::caAllowNull}) + u"|0|0|0;" +
      u"PRICE|3|" + Ord(T::dtBCD) + u"|NUMERIC|" + Bits({A::caBase, A::caSearchable, A::caDefault, A::caAllowNull}) +
      u"|12|2|0";
  // An empty expected text means no rows at all, so the missing table has to give an empty list
  // and not an exception. The wildcard "par%" has to find PARENT in spite of its case, and to
  // leave out V_PARENT, where the match would not be at the start.
  const TCase cases[] = {
      {"the catalog", MK::mkCatalogs, u"", u"", u"", {u"CATALOG_NAME"}, path},
      {"tables and views", MK::mkTables, u"", u"", u"", {u"TABLE_NAME", u"TABLE_TYPE", u"TABLE_SCOPE"},
       u"CHILD|" + table + u"|0;PARENT|" + table + u"|0;V_PARENT|" + view + u"|0"},
      {"tables by wildcard", MK::mkTables, u"", u"", u"par%", {u"TABLE_NAME"}, u"PARENT"},
      {"fields with types, attributes, positions and sizes", MK::mkTableFields, u"", u"PARENT", u"",
       {u"COLUMN_NAME", u"COLUMN_POSITION", u"COLUMN_DATATYPE", u"COLUMN_TYPENAME", u"COLUMN_ATTRIBUTES",
        u"COLUMN_PRECISION", u"COLUMN_SCALE", u"COLUMN_LENGTH"},
       fields},
      {"fields of a missing table", MK::mkTableFields, u"", u"NOPE", u"", {u"COLUMN_NAME"}, u""},
      {"indexes, the key's once as the primary key", MK::mkIndexes, u"", u"PARENT", u"",
       {u"INDEX_NAME", u"PKEY_NAME", u"INDEX_TYPE"},
       u"CUST_PRICE||" + Ord(IK::ikUnique) + u";PARENT_PK|PARENT_PK|" + Ord(IK::ikPrimaryKey) + u";cust_name||" +
           Ord(IK::ikNonUnique)},
      {"indexes by wildcard in any case", MK::mkIndexes, u"", u"PARENT", u"CUST%", {u"INDEX_NAME"},
       u"CUST_PRICE;cust_name"},
      {"indexes of a missing table", MK::mkIndexes, u"", u"NOPE", u"", {u"INDEX_NAME"}, u""},
      {"the named index's fields", MK::mkIndexFields, u"PARENT", u"CUST_PRICE", u"",
       {u"COLUMN_NAME", u"COLUMN_POSITION", u"SORT_ORDER"}, u"NAME|2|A;PRICE|1|A"},
      {"the primary key", MK::mkPrimaryKey, u"", u"PARENT", u"", {u"PKEY_NAME", u"INDEX_TYPE"},
       u"PARENT_PK|" + Ord(IK::ikPrimaryKey)},
      {"the primary key's fields", MK::mkPrimaryKeyFields, u"PARENT", u"", u"", {u"COLUMN_NAME", u"COLUMN_POSITION"},
       u"ID|1"},
      {"foreign keys with both rules", MK::mkForeignKeys, u"", u"CHILD", u"",
       {u"TABLE_NAME", u"FKEY_NAME", u"PKEY_TABLE_NAME", u"DELETE_RULE", u"UPDATE_RULE"},
       u"CHILD|FK_CHILD_0|PARENT|" + Ord(RK::ckCascade) + u"|" + Ord(RK::ckSetNull)},
      {"a foreign key's fields", MK::mkForeignKeyFields, u"CHILD", u"FK_CHILD_0", u"",
       {u"COLUMN_NAME", u"PKEY_COLUMN_NAME", u"COLUMN_POSITION"}, u"PARENT_ID|ID|1"},
      {"procedures with their argument counts", MK::mkProcs, u"", u"", u"",
       {u"PROC_NAME", u"PROC_TYPE", u"IN_PARAMS", u"OUT_PARAMS"},
       u"AddOne|" + Ord(TQXPhysProcedureKind::pkProcedure) + u"|1|1;NoArgs|" +
           Ord(TQXPhysProcedureKind::pkProcedure) + u"|0|0"},
      {"arguments with their directions", MK::mkProcArgs, u"", u"AddOne", u"",
       {u"PARAM_NAME", u"PARAM_POSITION", u"PARAM_TYPE", u"PARAM_DATATYPE"},
       u"A|1|" + Ord(TParamType::ptInput) + u"|" + Ord(T::dtInt32) + u";R|2|" + Ord(TParamType::ptOutput) + u"|" +
           Ord(T::dtInt32)},
  };
  struct TServer {
    const char* Name;
    const char16_t* Driver;
    const char* ModernServer;  // the version the modern build's server reports
  };
  const TServer servers[] = {{"10.x server", u"ADS_Modern", "10.10.0.5"},
                             {"a modern client on a 9.1 server", u"ADS_Modern", "9.1.0.0"},
                             {"the 9.1 client", u"ADS_Legacy", "10.10.0.5"}};
  for (const TServer& s : servers) {
    SCOPED_TRACE(s.Name);
    // The version is set before the connection opens, so the driver meets a server that already
    // reports it.
    Modern->SetServerVersion(s.ModernServer);
    IPtr<IQXPhysConnection> conn = Open(s.Driver);
    for (const TCase& c : cases) {
      SCOPED_TRACE(c.Name);
      EXPECT_EQ(Utf8Encode(MetaRows(conn, c)), Utf8Encode(c.Rows));
    }
    conn->Close();
  }
}

TEST_F(ADSCommandMeta, ACatalogRowTooShortForItsKindIsACodedError) {
  // This replaces the legacy engine's table listing by a row of three columns that ends at the
  // table name, with no table type after it. Only the legacy client is tried, since it converts
  // the procedures' rows itself.
  Legacy->Get<void (*)(const char*, const char*)>("qxads_register_procedure")(
      "sp_GetTables", "SELECT 'c' AS TABLE_CAT, NULL AS TABLE_SCHEM, 'T' AS TABLE_NAME");
  IPtr<IQXPhysConnection> conn = Open(u"ADS_Legacy");
  String message;
  // The expected rows of this case are left empty and never compared, because MetaRows has to
  // raise before it returns.
  const int code = QXCode([&] { MetaRows(conn, {"tables", MK::mkTables, u"", u"", u"", {u"TABLE_NAME"}, u""}); },
                          message);
  EXPECT_EQ(code, C_QXADSMetaRowTooShort);
  EXPECT_NE(message.find(u"mkTables"), String::npos) << Utf8Encode(message);
  conn->Close();
}

TEST_F(ADSCommandMeta, AProcedureCalledWithTheMetaItemsTakesItsParametersFromTheCatalog) {
  for (const char16_t* driver : {u"ADS_Modern", u"ADS_Legacy"}) {
    SCOPED_TRACE(Utf8Encode(driver));
    IPtr<IQXPhysConnection> conn = Open(driver);
    IPtr<IQXPhysCommand> cmd;
    conn->CreateCommand(cmd);
    cmd->SetCommandKind(TQXPhysCommandKind::skStoredProc);
    cmd->SetCommandText(u"AddOne");
    TQXFetchItems items = cmd->GetOptions()->GetFetchOptions()->GetItems();
    // Include keeps the items that were already set. The option has to be in place before Prepare,
    // which is where the parameters are read from the catalog.
    cmd->GetOptions()->GetFetchOptions()->SetItems(items.Include(TQXFetchItem::fiMeta));
    cmd->Prepare(String(), true);
    TQXParams* params = cmd->GetParams();
    // The test adds no parameter itself, so both must come from the description "IN A INTEGER, OUT
    // R INTEGER".
    ASSERT_EQ(params->GetCount(), 2);
    TQXParam* a = params->FindParam(u"A");
    TQXParam* r = params->FindParam(u"R");
    ASSERT_TRUE(a && r);
    EXPECT_EQ(a->GetParamType(), TParamType::ptInput);
    EXPECT_EQ(r->GetParamType(), TParamType::ptOutput);
    a->SetAsInteger(41);
    cmd->Execute(1, 0, true);
    // The registered body is ?1 + 1, so the input 41 comes back as 42 in the output parameter.
    EXPECT_EQ(r->GetAsInteger(), 42);
    // The call names no catalog.
    EXPECT_EQ(cmd->GetSQLText().find(u"db"), String::npos) << Utf8Encode(cmd->GetSQLText());
    // The command is released before the connection it belongs to is closed.
    cmd = nullptr;
    conn->Close();
  }
}

}  // namespace
}  // namespace QuonixTest
