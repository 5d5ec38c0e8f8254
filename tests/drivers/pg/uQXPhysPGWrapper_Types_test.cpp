// The type catalogue: the built-in types, lookups, arrays by element, the server versions' changes
// and type modifiers, checked against the test server's own catalog.
#include <map>

#include "../../stan/uQXStanErrorCode_fixture.h"
#include "uQXPhysPG_fixture.h"

namespace QuonixTest {
namespace {

using A = TPgTypeAttr;

TEST(PgTypesManager, BuiltInsAreSortedAndFoundByBinarySearch) {
  TPgTypesManager types(nullptr);
  ASSERT_EQ(types.GetCount(), 107);
  for (int i = 0; i < types.GetCount(); ++i) {
    if (i > 0) {
      EXPECT_LT(types.GetItems(i - 1)->GetId(), types.GetItems(i)->GetId());
    }
    EXPECT_EQ(types.FindType(types.GetItems(i)->GetId(), true), i);
  }
  const int index142 = types.FindType(142, true);
  struct TCase {
    uint32_t Oid;
    int Exact, Insert;
  };
  for (const TCase& c : {TCase{0, -1, 0}, TCase{16, 0, 0}, TCase{31, -1, index142}, TCase{1267, -1, types.FindType(1270, true)},
                         TCase{UINT32_MAX, -1, types.GetCount()}}) {
    SCOPED_TRACE(c.Oid);
    EXPECT_EQ(types.FindType(c.Oid, true), c.Exact);
    EXPECT_EQ(types.FindType(c.Oid, false), c.Insert);
  }
}

TEST(PgTypesManager, TypesAnswerTheirSizesAttributesAndDumps) {
  struct TCase {
    uint32_t Oid;
    const char16_t* Name;
    int PgSize, QXSize, FixedLen;
    TPgTypeAttrs Attrs;
    const char16_t* Dump;
    bool FlatFixed;
  };
  const TCase cases[] = {
      {1043, u"varchar", 0, 0, 0, {A::paString}, u"varchar", false},
      {19, u"name", 0, 0, 64, {A::paString}, u"name", false},
      {1700, u"numeric", 40, 34, 0, {}, u"numeric", false},
      {27, u"tid", 6, 8, 0, {A::paOID}, u"tid", false},
      {790, u"money", 8, 8, 0, {}, u"money", false},
      {600, u"point", 0, 0, 2, {A::paArray, A::paFixed}, u"float8[2]", true},
      {603, u"box", 0, 0, 2, {A::paArray, A::paFixed}, u"float8[2][2]", false},  // its member is an array
      {628, u"line", 0, 0, 4, {A::paArray, A::paFixed}, u"float8[4]", true},
      {602, u"path", 0, 0, 0, {A::paArray}, u"float8[2][]", false},
      {1017, u"_point", 0, 0, 0, {A::paArray}, u"float8[2][]", false},
      {1007, u"_int4", 0, 0, 0, {A::paArray}, u"int4[]", false},
      {1270, u"_timetz", 0, 0, 0, {A::paArray}, u"timetz[]", false},
  };
  TPgTypesManager types(nullptr);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Oid);
    TPgType* type = types.GetTypes(c.Oid);
    EXPECT_EQ(type->GetId(), c.Oid);
    EXPECT_EQ(type->GetName(), c.Name);
    EXPECT_EQ(type->GetPGSize(), c.PgSize);
    EXPECT_EQ(type->GetQXSize(), c.QXSize);
    EXPECT_EQ(type->GetFixedLen(), c.FixedLen);
    EXPECT_EQ(type->GetAttrs(), c.Attrs);
    EXPECT_EQ(type->DumpType(), c.Dump);
    EXPECT_EQ(type->IsFlatFixedArray(), c.FlatFixed);
    // The cached type is the listed one.
    EXPECT_EQ(types.GetTypes(c.Oid), type);
    if (c.Attrs.Contains(A::paArray)) {
      ASSERT_EQ(type->GetMembers().size(), 1u);
      EXPECT_EQ(type->GetMembers()[0]->GetTypeRef(), types.GetTypes(type->GetMembers()[0]->GetTypeOid()));
    }
  }
  // A type that is not listed cannot be answered without a server.
  String msg;
  EXPECT_EQ(ErrorCode([&] { types.GetTypes(16385); }, &msg), 1505);
  EXPECT_NE(msg.find(u"Cannot describe type [16385]"), String::npos) << Utf8Encode(msg);
  EXPECT_NE(msg.find(u"Type is not found"), String::npos) << Utf8Encode(msg);
}

TEST(PgTypesManager, AnElementsArrayIsItsOwnArrayType) {
  // float8, point and int2 are the members of several arrays (point, line, circle; lseg, box,
  // path; int2vector): the element's own array type is the one an array of it is.
  struct TCase {
    uint32_t Element;
    uint32_t Array;  // 0: none
  };
  TPgTypesManager types(nullptr);
  for (const TCase& c : {TCase{701, 1022}, TCase{600, 1017}, TCase{21, 1005}, TCase{23, 1007}, TCase{1043, 1015},
                         TCase{22, 1006}, TCase{2276, 2277}, TCase{2278, 0}}) {
    SCOPED_TRACE(c.Element);
    TPgType* array = types.GetArrays(c.Element);
    EXPECT_EQ(array ? array->GetId() : 0u, c.Array);
  }
}

TEST(PgTypesManager, ConnectedFollowsTheServerVersion) {
  struct TCase {
    int64_t Version;
    int MoneySize;
    bool Stale;  // smgr, abstime, reltime, tinterval and their arrays listed
  };
  const uint32_t stale[] = {210, 702, 703, 704, 1023, 1024, 1025};
  for (const TCase& c : {TCase{802000000, 4, true}, TCase{803000000, 8, true}, TCase{1106000000, 8, true},
                         TCase{1200000000, 8, false}, TCase{1504000000, 8, false}}) {
    SCOPED_TRACE(c.Version);
    TPgTypesManager types(nullptr);
    types.GetTypes(702);  // the cached type must not outlive its removal
    types.Connected(c.Version);
    EXPECT_EQ(types.GetTypes(790)->GetPGSize(), c.MoneySize);
    EXPECT_EQ(types.GetCount(), c.Stale ? 107 : 100);
    for (uint32_t oid : stale) {
      SCOPED_TRACE(oid);
      EXPECT_EQ(types.FindType(oid, true) >= 0, c.Stale);
      EXPECT_EQ(ErrorCode([&] { types.GetTypes(oid); }), c.Stale ? 0 : 1505);
    }
  }
}

struct TModifierCase {
  uint32_t Oid;
  int Modifier;
  int Len, Prec, Scale;
};

void ExpectDecoded(const TModifierCase& c) {
  int len = 0, prec = 0, scale = 0;
  TPgTypesManager::GetDefaults(c.Oid, len, prec, scale);
  TPgTypesManager::DecodeModifier(c.Oid, c.Modifier, len, prec, scale);
  EXPECT_EQ(len, c.Len);
  EXPECT_EQ(prec, c.Prec);
  EXPECT_EQ(scale, c.Scale);
}

TEST(PgTypesManager, DefaultsAndModifiers) {
  const TModifierCase cases[] = {
      {25, -1, 32767, 0, 0},          // text
      {17, -1, 32767, 0, 0},          // bytea
      {1043, -1, 8190, 0, 0},         // varchar
      {1043, 24, 20, 0, 0},           // varchar(20)
      {1042, 5, 1, 0, 0},             // char(1)
      {1042, 3, 1024, 0, 0},          // below the header's size: the default
      {19, -1, 64, 0, 0},             // name
      {869, -1, 20, 0, 0},            // inet
      {829, -1, 6, 0, 0},             // macaddr
      {1700, -1, 0, 64, 0},           // numeric
      {1700, 655366, 0, 10, 2},       // numeric(10,2)
      {1700, 786436, 0, 12, 0},       // numeric(12)
      {1700, 329730, 0, 5, -2},       // numeric(5,-2), from 15 on
      {1114, -1, 0, 0, 0},            // timestamp
      {1114, 3, 0, 0, 3},             // timestamp(3)
      {1083, 0, 0, 0, 0},             // time(0)
      {1186, 2147418114, 0, 0, 2},    // interval(2): the full field range above the precision
      {1186, 470286340, 0, 0, 4},     // interval day to second(4)
      {1186, 67174399, 0, 0, 0},      // interval hour: a range without a precision
      {1560, 12, 2, 0, 0},            // bit(12): bytes
      {1562, 5, 1, 0, 0},             // varbit(5)
      {1560, -1, 1024, 0, 0},         // bit without a length
      {23, 77, 0, 0, 0},              // int4: no modifier applies
  };
  for (const TModifierCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Oid) + " " + std::to_string(c.Modifier));
    ExpectDecoded(c);
  }
}

// =============================================================================================
// Against the server's catalog

using PgServerTypes = PgServerTest;

TEST_F(PgServerTypes, BuiltInsAgreeWithTheServersCatalog) {
  const int64_t version = QXVerStr2Int(TPgLib::VersionText(std::stoi(Rows("SHOW server_version_num")[0][0])));
  TPgTypesManager types(nullptr);
  types.Connected(version);
  std::map<uint32_t, std::vector<std::string>> catalog;  // typname, typelem, typlen
  for (auto& row : Rows("SELECT oid, typname, typelem, typlen FROM pg_catalog.pg_type"))
    catalog[std::stoul(row[0])] = {row[1], row[2], row[3]};
  for (int i = 0; i < types.GetCount(); ++i) {
    const TPgType* type = types.GetItems(i);
    SCOPED_TRACE(type->GetId());
    auto it = catalog.find(type->GetId());
    ASSERT_NE(it, catalog.end()) << "the server has no type " << Utf8Encode(type->GetName());
    EXPECT_EQ(Utf8Encode(type->GetName()), it->second[0]);
    const uint32_t elem = std::stoul(it->second[1]);
    const int len = std::stoi(it->second[2]);
    if (type->GetAttrs().Contains(A::paArray)) {
      // path, polygon and circle are lists of points or float8 here, anyarray one of any; the
      // server keeps them whole.
      const uint32_t id = type->GetId();
      if (elem != 0 || (id != 602 && id != 604 && id != 718 && id != 2277)) {
        EXPECT_EQ(type->GetMembers()[0]->GetTypeOid(), elem);
      }
    } else if (len > 0 && type->GetPGSize() > 0) {
      // Variable types may have a size here: the most bytes their values take (cidr, inet,
      // numeric).
      EXPECT_EQ(type->GetPGSize(), len);
    }
  }
}

TEST_F(PgServerTypes, ModifiersOfDeclaredColumnsDecodeAsDeclared) {
  Exec("CREATE TABLE t (a varchar(20), b numeric(10,2), c numeric(5,-2), d timestamp(3), e timestamptz(0),"
       " f time(1), g interval(2), h interval day to second(4), i interval hour, j bit(12), k varbit(5), l char(7),"
       " m numeric, n text)");
  const TModifierCase expected[] = {
      {1043, 0, 20, 0, 0},  {1700, 0, 0, 10, 2}, {1700, 0, 0, 5, -2}, {1114, 0, 0, 0, 3},    {1184, 0, 0, 0, 0},
      {1083, 0, 0, 0, 1},   {1186, 0, 0, 0, 2},  {1186, 0, 0, 0, 4},  {1186, 0, 0, 0, 0},    {1560, 0, 2, 0, 0},
      {1562, 0, 1, 0, 0},   {1042, 0, 7, 0, 0},  {1700, 0, 0, 64, 0}, {25, 0, 32767, 0, 0},
  };
  PGresult* result = Query("SELECT * FROM t");
  ASSERT_EQ(PgLib().FPQnfields(result), static_cast<int>(std::size(expected)));
  for (int i = 0; i < PgLib().FPQnfields(result); ++i) {
    SCOPED_TRACE(PgLib().FPQfname(result, i));
    TModifierCase c = expected[i];
    EXPECT_EQ(PgLib().FPQftype(result, i), c.Oid);
    c.Modifier = PgLib().FPQfmod(result, i);
    ExpectDecoded(c);
  }
  PgLib().FPQclear(result);
}

}  // namespace
}  // namespace QuonixTest
