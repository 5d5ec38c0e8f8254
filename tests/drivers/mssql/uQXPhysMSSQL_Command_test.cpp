// The bridge command's SQL Server paths, run through the SQL Server driver on the stand-in: an
// array the driver runs badly going on row by row, default result sets closed before a
// transaction starts, NOCOUNT, and the server's own column types (sql_variant in both formats,
// xml with its schema collection, time).
#include "uQXPhysMSSQL_fixture.h"
#include "uQXTestCommand_fixture.h"

namespace QuonixTest {
namespace {

using D = TQXDataType;

class MSSQLCommandTest : public MSSQLDriverTest {
 protected:
  static std::vector<std::string> Texts(TQXDatSTable* ATable) {
    std::vector<std::string> out;
    for (int r = 0; r < ATable->GetRows()->GetCount(); ++r) {
      const Variant v = ATable->GetRows()->GetItemsI(r)->GetData(0);
      out.push_back(VarIsNull(v) ? "<null>" : Utf8Encode(VarToStr(v)));
    }
    return out;
  }
};

// The driver's failures that mean it ran a parameter array badly (a conversion state without a
// native number, a syntax error at a "{" the text does not hold) make the rest run one row per
// call: every row lands once.
TEST_F(MSSQLCommandTest, AnArrayTheDriverRunsBadlyGoesOnRowByRow) {
  const char* failures[] = {
      "22018|0|Invalid character value for the conversion",
      "42000|170|Line 1: Incorrect syntax near '{'.",
  };
  for (const char* failure : failures) {
    SCOPED_TRACE(failure);
    Reset();
    IPtr<IQXPhysConnection> conn = Connect(DsnDef("mssql11"));
    Exec(conn, u"CREATE TABLE t (a INTEGER)");
    Standin().AddHandler("^INSERT INTO t", "array-error", failure);
    IPtr<IQXPhysCommand> cmd = QXCommand(conn.Get(), u"INSERT INTO t VALUES (:a)");
    TQXParams* params = cmd->GetParams();
    params->SetArraySize(4);
    params->GetItems(0)->SetDataType(TFieldType::ftInteger);
    for (int r = 0; r < 4; ++r) params->GetItems(0)->SetAsIntegers(r, r + 1);
    auto executes = [] { return Standin().CallsOf("SQLExecute") + Standin().CallsOf("SQLExecDirectW"); };
    const int before = executes();
    cmd->Execute(4, 0, true);
    EXPECT_EQ(executes() - before, 5) << "the array once, then each row";
    EXPECT_EQ(cmd->GetRowsAffected(), 4);
    EXPECT_EQ(Count(conn, u"SELECT COUNT(*) FROM t"), 4);
    EXPECT_EQ(Count(conn, u"SELECT SUM(a) FROM t"), 10);
  }
}

// A transaction's start closes the cursors of its commands that read through the server's
// default result set (the session answers nothing else meanwhile); a server cursor stays open.
TEST_F(MSSQLCommandTest, DefaultResultSetsAreClosedBeforeATransactionStarts) {
  IPtr<IQXPhysConnection> conn = Connect(DsnDef("mssql11"));
  Exec(conn, u"CREATE TABLE t (a INTEGER)");
  for (int i = 0; i < 5; ++i) Exec(conn, u"INSERT INTO t VALUES (" + IntToStr(i) + u")");
  auto opened = [&](TQXCursorKind AKind) {
    IPtr<IQXPhysCommand> cmd = QXCommand(conn.Get(), u"SELECT a FROM t");
    TQXFetchOptions* fetch = cmd->GetOptions()->GetFetchOptions();
    fetch->SetCursorKind(AKind);
    fetch->SetMode(TQXFetchMode::fmOnDemand);
    fetch->SetRowsetSize(2);
    auto table = std::make_unique<TQXDatSTable>();
    cmd->Define(table.get(), TQXPhysMetaInfoMergeMode::mmReset);
    cmd->Open(true);
    cmd->Fetch(table.get(), false, true);
    EXPECT_EQ(cmd->GetState(), TQXPhysCommandState::csOpen) << "rows are left";
    return cmd;
  };
  IPtr<IQXPhysCommand> defaultSet = opened(TQXCursorKind::ckDefault);
  IPtr<IQXPhysCommand> serverCursor = opened(TQXCursorKind::ckStatic);
  IPtr<IQXPhysTransaction> tx = conn->GetTransaction();
  tx->StartTransaction();
  EXPECT_NE(defaultSet->GetState(), TQXPhysCommandState::csOpen);
  EXPECT_EQ(serverCursor->GetState(), TQXPhysCommandState::csOpen);
  tx->Commit();
}

// With NOCOUNT on the server sends no counts: a change's count is unknown (-1) instead of 0.
TEST_F(MSSQLCommandTest, NoCountLeavesTheCountUnknown) {
  IPtr<IQXPhysConnection> conn = Connect(DsnDef("mssql11"));
  Exec(conn, u"CREATE TABLE t (a INTEGER)");
  Exec(conn, u"INSERT INTO t VALUES (1)");
  Exec(conn, u"INSERT INTO t VALUES (2)");
  struct TCase {
    const char16_t* FSet;
    int FCount;
  };
  for (const TCase& c : {TCase{u"SET NOCOUNT OFF", 2}, TCase{u"SET NOCOUNT ON", -1}, TCase{u"SET NOCOUNT OFF", 2}}) {
    SCOPED_TRACE(Utf8Encode(c.FSet));
    QXRun(conn.Get(), c.FSet);
    EXPECT_EQ(QXRun(conn.Get(), u"UPDATE t SET a = a + 1"), c.FCount);
  }
}

// The server's own types as the driver describes them: sql_variant as text (the default) or as
// bytes ("VariantFormat=Binary", fetched with the blobs), xml with its schema collection's name,
// time(n) through the server's time structure.
TEST_F(MSSQLCommandTest, ServerTypesAreReadAsTheirKinds) {
  struct TCase {
    const char* FName;
    const char16_t* FParams;
    const char* FValue;
    int FSqlType;
    const char* FTypeName;
    std::vector<std::pair<int, const char*>> FVendor;
    D FType;
    std::string FText;
  };
  const TCase cases[] = {
      {"sql_variant as text", u"", "'abc'", -150, "sql_variant", {}, D::dtWideString, "abc"},
      // The driver tells the C type of the value's base type (1215), here text.
      {"sql_variant as bytes", u"VariantFormat=Binary", "'abc'", -150, "sql_variant", {{1215, "1"}},
       D::dtByteString, "abc"},
      {"xml", u"", "'<a>1</a>'", -152, "xml", {{1222, "db"}, {1223, "dbo"}, {1224, "orders"}}, D::dtXML,
       "<a>1</a>"},
      {"time", u"", "'01:02:03.250'", -154, "time", {}, D::dtTime, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.FName);
    Reset();
    IPtr<IQXPhysConnection> conn = Connect(DsnDef("mssql11", c.FParams));
    Exec(conn, u"CREATE TABLE v (x TEXT)");
    Exec(conn, u"INSERT INTO v VALUES (" + Utf8ToString(c.FValue) + u")");
    Standin().OverrideColumn("FROM v", 1, c.FSqlType, c.FTypeName, 0, nullptr);
    for (const auto& [attribute, value] : c.FVendor) Standin().OverrideColumn("FROM v", 1, 0, nullptr, attribute, value);
    IPtr<IQXPhysCommand> cmd = QXCommand(conn.Get(), u"SELECT x FROM v");
    TQXFetchOptions* fetch = cmd->GetOptions()->GetFetchOptions();
    fetch->SetItems(fetch->GetItems() + TQXFetchItems{TQXFetchItem::fiBlobs, TQXFetchItem::fiMeta});
    auto table = QXFetch(cmd.Get());
    TQXDatSColumn* column = table->GetColumns()->GetItemsI(0);
    EXPECT_EQ(column->GetDataType(), c.FType);
    ASSERT_EQ(table->GetRows()->GetCount(), 1);
    const Variant value = table->GetRows()->GetItemsI(0)->GetData(0);
    if (c.FType == D::dtTime) {
      // Milliseconds of the day.
      EXPECT_NEAR(value.AsDouble() * 86400000.0, 3723250.0, 0.5);
    } else if (c.FType == D::dtByteString) {
      const TBytes bytes = VarArrayToBytes(value);
      EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.FText);
    } else {
      EXPECT_EQ(Texts(table.get()), std::vector<std::string>{c.FText});
    }
    if (c.FType == D::dtXML) {
      IPtr<IQXPhysConnectionMetadata> meta;
      conn->CreateMetadata(meta);
      TQXPhysParsedName name;
      meta->DecodeObjName(column->GetSourceDataTypeName(), name, nullptr, {});
      EXPECT_EQ(Utf8Encode(name.FObject), "orders") << Utf8Encode(column->GetSourceDataTypeName());
      EXPECT_EQ(Utf8Encode(name.FSchema), "dbo");
    }
  }
}

}  // namespace
}  // namespace QuonixTest
