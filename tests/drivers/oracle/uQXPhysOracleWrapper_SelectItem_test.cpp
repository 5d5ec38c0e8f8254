// OCI select items on the stand-in: the columns of a described query (declared types, expressions)
// read through their parameter descriptors, as kinds, sizes, precision and scale, by client
// version and by the character set data is exchanged in.
#include "uQXPhysOracle_fixture.h"

namespace QuonixTest {
namespace {

using DT = TOCIVarDataType;

std::string KindName(DT AKind) { return Utf8Encode(QXEnumInfoOf(AKind).Names[static_cast<int>(AKind)]); }

// The clients the table compares: a current one in a Unicode set and in an 8-bit set, and one
// older than 9.0.1.1.1 (no character sizes; its data in UTF8).
struct TClient {
  std::initializer_list<int> Version;
  const char16_t* Charset;
};
const TClient CClients[] = {{{11, 2, 0, 4, 0}, u"AL32UTF8"}, {{11, 2, 0, 4, 0}, u"WE8ISO8859P1"}, {{9, 0, 1, 0, 0}, u""}};

struct TExpect {
  DT Kind;
  ub4 DataSize, ColumnSize;
};
struct TRow {
  const char* Declared;
  TExpect By[3];  // by client, in the order above
  int Precision, Scale;
};

constexpr ub4 CPtr = sizeof(void*);

const TRow CRows[] = {
    // Character sizes: a Unicode kind holds two bytes a character at least.
    {"VARCHAR2(100 CHAR)", {{DT::otNString, 400, 100}, {DT::otString, 400, 100}, {DT::otNString, 800, 400}}, 0, 0},
    {"VARCHAR2(10)", {{DT::otNString, 20, 10}, {DT::otString, 10, 10}, {DT::otNString, 20, 10}}, 0, 0},
    {"NVARCHAR2(10)", {{DT::otNString, 20, 10}, {DT::otNString, 20, 10}, {DT::otNString, 40, 20}}, 0, 0},
    {"CHAR(3)", {{DT::otNChar, 6, 3}, {DT::otChar, 3, 3}, {DT::otNChar, 6, 3}}, 0, 0},
    {"NCHAR(4)", {{DT::otNChar, 8, 4}, {DT::otNChar, 8, 4}, {DT::otNChar, 16, 8}}, 0, 0},
    // NUMBER without precision and scale; with them; FLOAT (scale byte -127) is a double.
    {"NUMBER", {{DT::otNumber, 22, 22}, {DT::otNumber, 22, 22}, {DT::otNumber, 22, 22}}, 38, 38},
    {"NUMBER(10,2)", {{DT::otNumber, 22, 22}, {DT::otNumber, 22, 22}, {DT::otNumber, 22, 22}}, 10, 2},
    {"NUMBER(*,0)", {{DT::otNumber, 22, 22}, {DT::otNumber, 22, 22}, {DT::otNumber, 22, 22}}, 38, 38},
    {"FLOAT(126)", {{DT::otDouble, 8, 8}, {DT::otDouble, 8, 8}, {DT::otDouble, 8, 8}}, 126, 0},
    {"BINARY_FLOAT", {{DT::otSingle, 4, 4}, {DT::otSingle, 4, 4}, {DT::otSingle, 4, 4}}, 0, 0},
    {"BINARY_DOUBLE", {{DT::otDouble, 8, 8}, {DT::otDouble, 8, 8}, {DT::otDouble, 8, 8}}, 0, 0},
    {"DATE", {{DT::otDateTime, 7, 7}, {DT::otDateTime, 7, 7}, {DT::otDateTime, 7, 7}}, 0, 0},
    {"TIMESTAMP(3) WITH TIME ZONE",
     {{DT::otTimeStamp, CPtr, CPtr}, {DT::otTimeStamp, CPtr, CPtr}, {DT::otTimeStamp, CPtr, CPtr}}, 0, 3},
    {"TIMESTAMP", {{DT::otTimeStamp, CPtr, CPtr}, {DT::otTimeStamp, CPtr, CPtr}, {DT::otTimeStamp, CPtr, CPtr}}, 0, 6},
    {"INTERVAL DAY(2) TO SECOND(6)",
     {{DT::otIntervalDS, CPtr, CPtr}, {DT::otIntervalDS, CPtr, CPtr}, {DT::otIntervalDS, CPtr, CPtr}}, 0, 0},
    {"INTERVAL YEAR TO MONTH",
     {{DT::otIntervalYM, CPtr, CPtr}, {DT::otIntervalYM, CPtr, CPtr}, {DT::otIntervalYM, CPtr, CPtr}}, 0, 0},
    {"RAW(16)", {{DT::otRaw, 16, 16}, {DT::otRaw, 16, 16}, {DT::otRaw, 16, 16}}, 0, 0},
    {"LONG", {{DT::otNLong, 0, 0}, {DT::otLong, 0, 0}, {DT::otNLong, 0, 0}}, 0, 0},
    {"LONG RAW", {{DT::otLongRaw, 0, 0}, {DT::otLongRaw, 0, 0}, {DT::otLongRaw, 0, 0}}, 0, 0},
    {"CLOB", {{DT::otNCLOB, CPtr, CPtr}, {DT::otCLOB, CPtr, CPtr}, {DT::otNCLOB, CPtr, CPtr}}, 0, 0},
    {"NCLOB", {{DT::otNCLOB, CPtr, CPtr}, {DT::otNCLOB, CPtr, CPtr}, {DT::otNCLOB, CPtr, CPtr}}, 0, 0},
    {"BLOB", {{DT::otBLOB, CPtr, CPtr}, {DT::otBLOB, CPtr, CPtr}, {DT::otBLOB, CPtr, CPtr}}, 0, 0},
    {"ROWID", {{DT::otROWID, 23, 23}, {DT::otROWID, 23, 23}, {DT::otROWID, 23, 23}}, 0, 0},
    // An object type: unknown.
    {"SDO_GEOMETRY", {{DT::otUnknown, 0, 0}, {DT::otUnknown, 0, 0}, {DT::otUnknown, 0, 0}}, 0, 0},
};

TEST(OCISelectItem, DeclaredTypesByClientVersionAndSet) {
  std::string columns;
  for (size_t i = 0; i < std::size(CRows); ++i)
    columns += (i ? ", c" : "c") + std::to_string(i) + " " + CRows[i].Declared;
  for (size_t client = 0; client < std::size(CClients); ++client) {
    SCOPED_TRACE("client " + std::to_string(client));
    TServerScene scene(CClients[client].Version, nullptr, CClients[client].Charset);
    scene.Connect();
    ASSERT_EQ(scene.Client.Control.Exec(scene.Service->GetHandle(), ("CREATE TABLE t (" + columns + ")").c_str()), 0);
    TOCIStatement stmt(&scene.Env, scene.Service.get(), nullptr, nullptr);
    stmt.Prepare(u"SELECT * FROM t");
    stmt.Describe();
    // One item bound to each position in turn: its caches go with each bind.
    TOCISelectItem item(&stmt, scene.Service.get());
    for (size_t i = 0; i < std::size(CRows); ++i) {
      const TRow& row = CRows[i];
      SCOPED_TRACE(row.Declared);
      item.SetPosition(static_cast<ub4>(i + 1));
      item.Bind();
      const TExpect& e = row.By[client];
      EXPECT_EQ(KindName(item.GetDataType()), KindName(e.Kind));
      EXPECT_EQ(item.GetDataSize(), e.DataSize);
      EXPECT_EQ(item.GetColumnSize(), e.ColumnSize);
      EXPECT_EQ(item.GetDataPrecision(), row.Precision);
      EXPECT_EQ(item.GetDataScale(), row.Scale);
      EXPECT_EQ(Utf8Encode(item.GetNAME()), "C" + std::to_string(i));
    }
  }
}

TEST(OCISelectItem, NamesNullabilityExpressionsAndPositionsBeyondTheColumns) {
  TServerScene scene({11, 2, 0, 4, 0}, nullptr, u"AL32UTF8");
  scene.Connect();
  ASSERT_EQ(scene.Client.Control.Exec(scene.Service->GetHandle(),
                                      "CREATE TABLE t (k NUMBER(5) NOT NULL, v VARCHAR2(20 CHAR), g SDO_GEOMETRY);"
                                      "INSERT INTO t VALUES (1, 'a', NULL)"),
            0);
  TOCIStatement stmt(&scene.Env, scene.Service.get(), nullptr, nullptr);
  stmt.Prepare(u"SELECT k, v AS Label, count(*) AS n, 'abc' AS s, g FROM t");
  stmt.Describe();
  struct TCol {
    const char* Name;
    bool Null;
    DT Kind;
    ub4 DataSize;
    int Precision, Scale;
  };
  const TCol cols[] = {{"K", false, DT::otNumber, 22, 5, 0},       {"LABEL", true, DT::otNString, 80, 0, 0},
                       {"N", true, DT::otNumber, 22, 38, 38},       {"S", true, DT::otNString, 6, 0, 0},
                       {"G", true, DT::otUnknown, 0, 0, 0}};
  for (ub4 i = 0; i < std::size(cols); ++i) {
    SCOPED_TRACE(cols[i].Name);
    TOCISelectItem item(&stmt, scene.Service.get(), i + 1);
    EXPECT_EQ(Utf8Encode(item.GetNAME()), cols[i].Name);
    EXPECT_EQ(item.GetIsNull(), cols[i].Null);
    EXPECT_EQ(KindName(item.GetDataType()), KindName(cols[i].Kind));
    EXPECT_EQ(item.GetDataSize(), cols[i].DataSize);
    EXPECT_EQ(item.GetDataPrecision(), cols[i].Precision);
    EXPECT_EQ(item.GetDataScale(), cols[i].Scale);
  }
  TOCISelectItem g(&stmt, scene.Service.get(), 5);
  EXPECT_EQ(Utf8Encode(g.GetTYPE_NAME()), "SDO_GEOMETRY");
  // Nothing is described there: the client says so.
  try {
    TOCISelectItem beyond(&stmt, scene.Service.get(), 6);
    ADD_FAILURE() << "no failure";
  } catch (const EOCINativeException& e) {
    EXPECT_EQ(e.GetErrors(0)->GetErrorCode(), 24334);
  }
}

// An owned descriptor is freed with its wrapper; one the client handed out is not.
TEST(OCIDescriptor, AnOwnedDescriptorIsFreedWithItsWrapper) {
  struct TOwned : TOCIDescriptor {
    TOwned(TOCIEnv* AEnv) : TOCIDescriptor(AEnv, AEnv) { Init(OCI_DTYPE_LOB); }
  };
  TServerScene scene;
  const int before = scene.Client.Control.LiveDescriptors();
  {
    TOwned lob(&scene.Env);
    EXPECT_EQ(scene.Client.Control.HandleKind(lob.GetHandle()), "OCI_DTYPE_LOB");
    EXPECT_EQ(scene.Client.Control.LiveDescriptors(), before + 1);
  }
  EXPECT_EQ(scene.Client.Control.LiveDescriptors(), before);
  EXPECT_EQ(scene.Client.Control.CallsOf("OCIDescriptorFree"), 1);
  EXPECT_EQ(scene.Client.Control.CallsOf("OCIHandleFree"), 0);
}

}  // namespace
}  // namespace QuonixTest
