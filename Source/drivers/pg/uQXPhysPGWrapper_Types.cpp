// The type catalogue of a PostgreSQL connection: the built-in types, lookups and modifiers.
#include <algorithm>

#include "RtlFormat.h"
#include "RtlString.h"
#include "uQXPhysPGWrapper.h"

namespace Quonix {

// ---------------------------------------------------------------------------------------------
// TPgType

TStringList* TPgType::GetEnums() {
  // The list is made on first request, so FEnums can be null for a type whose labels nobody has
  // asked for or filled. GetEnumValue tests for that before it reads the list.
  if (!FEnums) FEnums = std::make_unique<TStringList>();
  return FEnums.get();
}

// The object slot of each label holds the label's OID cast to a pointer, as Describe stores it, so
// it is compared as a number and must not be dereferenced or freed. The result is an empty string
// when there is no list or no label has this OID.
String TPgType::GetEnumValue(uint32_t AOid) const {
  if (FEnums)
    for (int i = 0; i < FEnums->GetCount(); ++i)
      if (reinterpret_cast<uintptr_t>(FEnums->GetObjects(i)) == AOid) return FEnums->GetStrings(i);
  return String();
}

// True for a fixed-count array whose elements are neither arrays nor composites. point (two
// float8) qualifies; box does not, because its element, point, is itself an array.
bool TPgType::IsFlatFixedArray() const {
  if (!FAttrs.Contains(TPgTypeAttr::paArray) || !FAttrs.Contains(TPgTypeAttr::paFixed) || FMembers.size() != 1)
    return false;
  const TPgTypeAttrs member = FMembers[0]->GetTypeRef()->GetAttrs();
  return !member.Contains(TPgTypeAttr::paArray) && !member.Contains(TPgTypeAttr::paRecord);
}

// Builds the name by recursing through the single member down to a type that is not an array.
// point gives float8[2], box gives float8[2][2] and path gives float8[2][], the innermost
// dimension coming first.
String TPgType::DumpType() const {
  if (!FAttrs.Contains(TPgTypeAttr::paArray) || FMembers.size() != 1) return FName;
  const String element = FMembers[0]->GetTypeRef()->DumpType();
  if (FAttrs.Contains(TPgTypeAttr::paFixed) && FFixedLen > 0) return element + Format(u"[%d]", {FFixedLen});
  return element + u"[]";
}

// ---------------------------------------------------------------------------------------------
// TPgTypesManager

namespace {

using A = TPgTypeAttr;

// Identifiers of the built-ins the catalogue treats apart.
constexpr uint32_t COidBytea = 17, COidChar = 18, COidName = 19, COidText = 25, COidXml = 142, COidSmgr = 210,
                   COidCidr = 650, COidAbstime = 702, COidReltime = 703, COidTinterval = 704, COidMoney = 790,
                   COidMacaddr = 829, COidInet = 869, COidAclitem = 1033, COidBpchar = 1042, COidVarchar = 1043,
                   COidTime = 1083, COidTimestamp = 1114, COidTimestamptz = 1184, COidInterval = 1186,
                   COidTimetz = 1266, COidBit = 1560, COidVarbit = 1562, COidNumeric = 1700, COidAny = 2276,
                   COidAbstimeArr = 1023, COidReltimeArr = 1024, COidTintervalArr = 1025,
                   // timetz's array is 1270 on every server version; nothing is listed as 1267.
                   COidTimetzArr = 1270;

struct TBaseDef {
  uint32_t Oid;
  const char16_t* Name;
  // PgSize is the wire size and QXSize the library's. The two may differ, as with bool (1 and 2)
  // or interval (16 and 25), so neither can stand in for the other.
  int FixedLen, PgSize, QXSize;
  TPgTypeAttrs Attrs;
};

// Wire and library sizes in bytes, 0 for variable; money's wire size is set by Connected.
const TBaseDef CBaseTypes[] = {
    {16, u"bool", 0, 1, 2, {}},
    {COidBytea, u"bytea", 0, 0, 0, {A::paBlob}},
    {COidChar, u"char", 0, 0, 0, {A::paString, A::paFixed}},
    {COidName, u"name", 64, 0, 0, {A::paString}},
    {20, u"int8", 0, 8, 8, {}},
    {21, u"int2", 0, 2, 2, {}},
    {23, u"int4", 0, 4, 4, {}},
    {24, u"regproc", 0, 4, 4, {A::paOID}},
    {COidText, u"text", 0, 0, 0, {A::paBlob}},
    {26, u"oid", 0, 4, 4, {A::paOID}},
    {27, u"tid", 0, 6, 8, {A::paOID}},
    {28, u"xid", 0, 4, 4, {A::paOID}},
    {29, u"cid", 0, 4, 4, {A::paOID}},
    {COidXml, u"xml", 0, 0, 0, {A::paBlob}},
    {COidSmgr, u"smgr", 0, 2, 2, {}},
    {COidCidr, u"cidr", 0, 20, 20, {A::paString, A::paFixed}},
    {700, u"float4", 0, 4, 4, {}},
    {701, u"float8", 0, 8, 8, {}},
    {COidAbstime, u"abstime", 0, 4, 16, {}},
    {COidReltime, u"reltime", 0, 4, 16, {}},
    {COidTinterval, u"tinterval", 0, 0, 0, {}},
    {705, u"unknown", 0, 0, 0, {A::paString}},
    {COidMoney, u"money", 0, 8, 8, {}},
    {COidMacaddr, u"macaddr", 0, 6, 6, {}},
    {COidInet, u"inet", 0, 20, 20, {A::paString, A::paFixed}},
    {COidAclitem, u"aclitem", 0, 12, 12, {}},
    {COidBpchar, u"bpchar", 0, 0, 0, {A::paString, A::paFixed}},
    {COidVarchar, u"varchar", 0, 0, 0, {A::paString}},
    {1082, u"date", 0, 4, 4, {}},
    {COidTime, u"time", 0, 8, 4, {}},
    {COidTimestamp, u"timestamp", 0, 8, 16, {}},
    {COidTimestamptz, u"timestamptz", 0, 8, 16, {}},
    {COidInterval, u"interval", 0, 16, 25, {}},
    // The time and the zone's 4 bytes on the wire (the library keeps the time alone).
    {COidTimetz, u"timetz", 0, 12, 4, {}},
    {COidBit, u"bit", 0, 0, 0, {A::paString, A::paFixed}},
    {COidVarbit, u"varbit", 0, 0, 0, {A::paString}},
    {COidNumeric, u"numeric", 0, 40, 34, {}},
    {1790, u"refcursor", 0, 0, 0, {A::paString}},
    {2202, u"regprocedure", 0, 4, 4, {A::paOID}},
    {2203, u"regoper", 0, 4, 4, {A::paOID}},
    {2204, u"regoperator", 0, 4, 4, {A::paOID}},
    {2205, u"regclass", 0, 4, 4, {A::paOID}},
    {2206, u"regtype", 0, 4, 4, {A::paOID}},
    {COidAny, u"any", 0, 0, 0, {A::paString}},
    {2278, u"void", 0, 0, 0, {A::paString}},
    {2950, u"uuid", 0, 16, 16, {}},
};

// A row's element must be a base type or an array listed further up, because the constructor
// resolves ElemOid while it adds the row.
struct TArrayDef {
  uint32_t Oid;
  const char16_t* Name;
  uint32_t ElemOid;
  // Counts elements, not bytes; 0 means a variable number.
  int FixedLen;
};

// The geometric types are arrays of float8 or of point: a point is two float8, a box or lseg two
// points, a circle three float8, a line four; path and polygon are variable point lists.
const TArrayDef CArrayTypes[] = {
    {22, u"int2vector", 21, 0},       {30, u"oidvector", 26, 0},        {143, u"_xml", 142, 0},
    {600, u"point", 701, 2},          {601, u"lseg", 600, 2},           {602, u"path", 600, 0},
    {603, u"box", 600, 2},            {604, u"polygon", 600, 0},        {628, u"line", 701, 4},
    {629, u"_line", 628, 0},          {651, u"_cidr", 650, 0},          {718, u"circle", 701, 3},
    {719, u"_circle", 718, 0},        {791, u"_money", 790, 0},         {1000, u"_bool", 16, 0},
    {1001, u"_bytea", 17, 0},         {1002, u"_char", 18, 0},          {1003, u"_name", 19, 0},
    {1005, u"_int2", 21, 0},          {1006, u"_int2vector", 22, 0},    {1007, u"_int4", 23, 0},
    {1008, u"_regproc", 24, 0},       {1009, u"_text", 25, 0},          {1010, u"_tid", 27, 0},
    {1011, u"_xid", 28, 0},           {1012, u"_cid", 29, 0},           {1013, u"_oidvector", 30, 0},
    {1014, u"_bpchar", 1042, 0},      {1015, u"_varchar", 1043, 0},     {1016, u"_int8", 20, 0},
    {1017, u"_point", 600, 0},        {1018, u"_lseg", 601, 0},         {1019, u"_path", 602, 0},
    {1020, u"_box", 603, 0},          {1021, u"_float4", 700, 0},       {1022, u"_float8", 701, 0},
    {COidAbstimeArr, u"_abstime", 702, 0}, {COidReltimeArr, u"_reltime", 703, 0},
    {COidTintervalArr, u"_tinterval", 704, 0}, {1027, u"_polygon", 604, 0}, {1028, u"_oid", 26, 0},
    {1034, u"_aclitem", 1033, 0},     {1040, u"_macaddr", 829, 0},      {1041, u"_inet", 869, 0},
    {1115, u"_timestamp", 1114, 0},   {1182, u"_date", 1082, 0},        {1183, u"_time", 1083, 0},
    {1185, u"_timestamptz", 1184, 0}, {1187, u"_interval", 1186, 0},    {1231, u"_numeric", 1700, 0},
    {COidTimetzArr, u"_timetz", 1266, 0}, {1561, u"_bit", 1560, 0},         {1563, u"_varbit", 1562, 0},
    {2201, u"_refcursor", 1790, 0},   {2207, u"_regprocedure", 2202, 0}, {2208, u"_regoper", 2203, 0},
    {2209, u"_regoperator", 2204, 0}, {2210, u"_regclass", 2205, 0},    {2211, u"_regtype", 2206, 0},
    {2951, u"_uuid", 2950, 0},        {2277, u"anyarray", 2276, 0},
};

// Built-ins the server dropped in 12 (its house version number), with their arrays.
constexpr int64_t CGoneIn12 = 1200000000;
// Elements are listed together with their arrays: an array's member is built on the element's
// TPgType, which RemoveType destroys.
constexpr uint32_t CGoneIn12Oids[] = {COidSmgr, COidAbstime, COidReltime, COidTinterval,
                                      COidAbstimeArr, COidReltimeArr, COidTintervalArr};

}  // namespace

// Base types go in first because AddArray finds its element through GetTypes. An element not yet
// present would fall through to Describe, which queries the server. The same holds among the
// arrays: box needs point to be there already.
TPgTypesManager::TPgTypesManager(TPgConnection* AConnection) : FConnection(AConnection) {
  // Types described later may grow the vector past this size. The TPgType objects live on the
  // heap, so pointers already handed out survive both insertion and reallocation.
  FTypes.reserve(std::size(CBaseTypes) + std::size(CArrayTypes));
  for (const TBaseDef& d : CBaseTypes) AddBase(d.Oid, d.Name, d.FixedLen, d.PgSize, d.QXSize, d.Attrs);
  for (const TArrayDef& d : CArrayTypes) AddArray(d.Oid, d.Name, d.ElemOid, d.FixedLen);
}

TPgTypesManager::~TPgTypesManager() = default;

// Adapts the built-ins to the server, so it needs the real version number. In the scheme where
// 1200000000 is 12, 803000000 is 8.3, before which money took 4 bytes on the wire. The removal is
// one way: nothing here puts the dropped types back for a later, older server.
void TPgTypesManager::Connected(int64_t AServerVersion) {
  GetTypes(COidMoney)->FPgSize = AServerVersion < 803000000 ? 4 : 8;
  if (AServerVersion >= CGoneIn12)
    for (uint32_t oid : CGoneIn12Oids) RemoveType(oid);
}

// Tries the last type returned, then the sorted catalogue, then the server. The catalogue keeps
// ownership, and the pointer is good until RemoveType or the manager's destruction. Callers
// dereference the result without a null check, so a failed lookup must not return normally.
TPgType* TPgTypesManager::GetTypes(uint32_t AOid) {
  if (FLastType && FLastType->FId == AOid) return FLastType;
  const int index = FindType(AOid, true);
  TPgType* type = index >= 0 ? FTypes[index].get() : Describe(AOid);
  // Set after Describe, whose nested lookups of elements and members have moved FLastType in the
  // meantime. For a domain this holds the base type, whose FId is not AOid, so the next lookup of
  // the domain does not match it.
  FLastType = type;
  return type;
}

// Reads the type's pg_type row and picks the first case that fits: domain, type without visible
// structure, array, enum, composite. Elements and members are resolved through GetTypes, which may
// come back here. A new type enters the catalogue only once it is complete, so a failure part way
// leaves no half-built entry.
TPgType* TPgTypesManager::Describe(uint32_t AOid) {
  TObject* owningObj = FConnection ? FConnection->GetOwningObj() : nullptr;
  // An error handler may clear the exception, in which case QXException returns. The assertion
  // behind it keeps the code from going on without a type.
  auto fail = [&](const char16_t* AReason) {
    QXException(owningObj, PgLayers(), 1505, {static_cast<int64_t>(AOid), AReason});
    QXAssertionFailed("an error handler cleared a type description error", __FILE__, __LINE__);
  };
  // Without a connection the catalogue is limited to the types it already holds.
  if (!FConnection) fail(u"Type is not found");
  // Each level of recursion has its own statement, so describing a member's type in the middle of
  // the composite's fetch loop does not disturb the open result.
  TPgStatement stmt(FConnection, owningObj);
  auto run = [&](const String& ASQL) {
    // The same statement carries the pg_type query and then the enum or attribute query, so the
    // previous one is dropped first.
    stmt.Unprepare();
    stmt.PrepareSQL(ASQL);
    stmt.Execute();
    stmt.DescribeFields();
  };
  // Taken once and used after every later run, so this relies on the statement keeping the same
  // field list object when it is prepared again.
  TPgFields* fields = stmt.GetFields();
  auto oidOf = [&](int AIndex) {
    uint32_t oid = 0;
    // A null counts as 0, which is also how the catalog marks an absent relation, element or base
    // type.
    return fields->GetItems(AIndex)->GetData(&oid) ? oid : 0;
  };
  const String oidText = UIntToStr(AOid);
  run(u"SELECT TYPNAME, TYPRELID, TYPELEM, TYPARRAY, TYPBASETYPE, TYPTYPE FROM PG_CATALOG.PG_TYPE WHERE OID = " +
      oidText);
  if (!stmt.Fetch()) fail(u"Type is not found");
  const String name = fields->GetItems(0)->GetAsString();
  // Everything needed from the row is copied into locals before Close, since the later queries
  // reuse the same fields.
  const uint32_t relOid = oidOf(1), elemOid = oidOf(2), baseOid = oidOf(4);
  const bool isEnum = fields->GetItems(5)->GetAsString() == u"e";
  stmt.Close();
  // A domain is its base type, looked up again each time.
  if (baseOid != 0) return GetTypes(baseOid);
  // A scalar type that is not in the tables, such as one from an extension, ends up here.
  if (relOid == 0 && elemOid == 0 && !isEnum) {
    // The substitute is returned without an entry under AOid, so the next lookup asks the server
    // again. The setting must name a type that resolves by itself: one ending in this same branch
    // would look itself up without end.
    if (FConnection->GetUnknownFormat() != 0) return GetTypes(FConnection->GetUnknownFormat());
    fail(u"Complex type must be an array, composite or enum type");
  }
  // The element count is passed as 0, so an array read from the server is treated as variable.
  if (elemOid != 0) return AddArray(AOid, name, elemOid, 0);

  auto type = std::make_unique<TPgType>(AOid, name);
  if (isEnum) {
    type->FAttrs = {TPgTypeAttr::paString, TPgTypeAttr::paEnum};
    // The OID of each label's row is kept beside the label, because GetEnumValue finds labels by
    // it.
    run(u"SELECT OID, ENUMLABEL FROM PG_CATALOG.PG_ENUM WHERE ENUMTYPID = " + oidText + u" ORDER BY OID");
    while (stmt.Fetch())
      type->GetEnums()->AddObject(fields->GetItems(1)->GetAsString(),
                                  reinterpret_cast<TObject*>(static_cast<uintptr_t>(oidOf(0))));
    return AddType(std::move(type));
  }
  // A composite: its attributes as the server's values hold them, without dropped columns
  // (the catalog keeps those with type 0 while the values leave them out).
  type->FAttrs = {TPgTypeAttr::paRecord};
  run(u"SELECT ATTNAME, ATTTYPID, ATTNUM, ATTTYPMOD, ATTNOTNULL FROM PG_CATALOG.PG_ATTRIBUTE WHERE ATTRELID = " +
      UIntToStr(relOid) + u" AND ATTNUM > 0 AND NOT ATTISDROPPED ORDER BY ATTNUM");
  while (stmt.Fetch()) {
    const uint32_t memberOid = oidOf(1);
    // -1 means no modifier, which DecodeModifier leaves without effect.
    int32_t modifier = -1;
    // ATTNOTNULL is a bool, which takes 2 bytes in the library (see QXSize in CBaseTypes), hence
    // the 16-bit variable.
    uint16_t notNull = 0;
    fields->GetItems(3)->GetData(&modifier);
    fields->GetItems(4)->GetData(&notNull);
    auto member = std::make_unique<TPgMember>(fields->GetItems(0)->GetAsString(), memberOid, GetTypes(memberOid));
    if (notNull) member->FAttrs = {};
    DecodeModifier(memberOid, modifier, member->FLen, member->FPrec, member->FScale);
    type->FMembers.push_back(std::move(member));
  }
  return AddType(std::move(type));
}

// Searches the catalogue as it stands and does not ask the server for an array type; the result is
// null when none is held.
TPgType* TPgTypesManager::GetArrays(uint32_t AMemberOid) {
  // Must come before the loop: GetTypes may insert into FTypes, which would invalidate the loop's
  // iterators.
  const String elementName = GetTypes(AMemberOid)->FName;
  // Several arrays may have the same member (float8: point, line, circle, _float8; int2: int2vector,
  // _int2): the element's own array type is the one named after it; any other only when it has none.
  TPgType* first = nullptr;
  for (const auto& type : FTypes) {
    if (!type->FAttrs.Contains(TPgTypeAttr::paArray) || type->FMembers.size() != 1 ||
        type->FMembers[0]->FOid != AMemberOid)
      continue;
    // The scan runs in OID order, so for float8 it meets point (600), line (628) and circle (718)
    // before _float8 (1022), and the name decides.
    if (type->FName == u"_" + elementName) return type.get();
    // This is how any gets anyarray, as there is no type called _any.
    if (!first) first = type.get();
  }
  return first;
}

// Binary search, which needs FTypes sorted by FId. With AExact a missing OID gives -1; without it
// the result is the insertion position, which may equal the size of the list.
int TPgTypesManager::FindType(uint32_t AOid, bool AExact) const {
  const auto it = std::lower_bound(FTypes.begin(), FTypes.end(), AOid,
                                   [](const std::unique_ptr<TPgType>& t, uint32_t oid) { return t->FId < oid; });
  const int index = static_cast<int>(it - FTypes.begin());
  if (!AExact) return index;
  return it != FTypes.end() && (*it)->FId == AOid ? index : -1;
}

// Inserts at the sorted position, which FindType depends on. An OID already present is not
// detected, and a second entry would land in front of the first and hide it. The tables list an
// OID once, and Describe runs after a failed lookup.
TPgType* TPgTypesManager::AddType(std::unique_ptr<TPgType> AType) {
  TPgType* type = AType.get();
  FTypes.insert(FTypes.begin() + FindType(type->FId, false), std::move(AType));
  return type;
}

TPgType* TPgTypesManager::AddBase(uint32_t AOid, const String& AName, int AFixedLen, int APgSize, int AQXSize,
                                  TPgTypeAttrs AAttrs) {
  auto type = std::make_unique<TPgType>(AOid, AName);
  type->FFixedLen = AFixedLen;
  type->FPgSize = APgSize;
  type->FQXSize = AQXSize;
  type->FAttrs = AAttrs;
  return AddType(std::move(type));
}

// An array has exactly one member, unnamed, that stands for its element; DumpType,
// IsFlatFixedArray and GetArrays test for that count. A positive length also sets paFixed, as for
// line with 4, while path with 0 stays variable.
TPgType* TPgTypesManager::AddArray(uint32_t AOid, const String& AName, uint32_t AElemOid, int AFixedLen) {
  auto type = std::make_unique<TPgType>(AOid, AName);
  type->FFixedLen = AFixedLen;
  type->FAttrs = {TPgTypeAttr::paArray};
  if (AFixedLen > 0) type->FAttrs.Include(TPgTypeAttr::paFixed);
  type->FMembers.push_back(std::make_unique<TPgMember>(String(), AElemOid, GetTypes(AElemOid)));
  return AddType(std::move(type));
}

// Destroys the type, so pointers to it become invalid. An unknown OID is ignored, which lets
// Connected run more than once.
void TPgTypesManager::RemoveType(uint32_t AOid) {
  const int index = FindType(AOid, true);
  if (index < 0) return;
  // Otherwise the next GetTypes would read FId from a destroyed object.
  if (FLastType == FTypes[index].get()) FLastType = nullptr;
  FTypes.erase(FTypes.begin() + index);
}

// All three results are zeroed first, so an unlisted type yields zeros and numeric yields 0, 64,
// 0.
void TPgTypesManager::GetDefaults(uint32_t ATypeOid, int& ALen, int& APrec, int& AScale) {
  ALen = 0;
  APrec = 0;
  AScale = 0;
  switch (ATypeOid) {
    case COidBytea:
    case COidText:
    case COidXml:
    case COidAny: ALen = 32767; break;
    case COidChar:
    case COidBpchar:
    case COidBit:
    case COidVarbit: ALen = 1024; break;
    // The lengths of name, cidr, inet and macaddr repeat figures from CBaseTypes and have to
    // change along with them.
    case COidName: ALen = 64; break;
    case COidCidr:
    case COidInet: ALen = 20; break;
    case COidMacaddr: ALen = 6; break;
    case COidAclitem:
    case COidVarchar: ALen = 8190; break;
    case COidNumeric: APrec = 64; break;
    default: break;  // time, timestamp, timestamptz, interval, timetz: scale 0 like every other
  }
}

// Writes only what the modifier states and leaves the other arguments alone, so the caller must
// have set them beforehand. A modifier of -1 changes nothing for any type.
void TPgTypesManager::DecodeModifier(uint32_t ATypeOid, int AModifier, int& ALen, int& APrec, int& AScale) {
  switch (ATypeOid) {
    // varchar(10) arrives as 14 and gives 10. Values up to 3, -1 included, are skipped, so the
    // length cannot become negative.
    case COidBytea:
    case COidChar:
    case COidName:
    case COidText:
    case COidXml:
    case COidCidr:
    case COidMacaddr:
    case COidInet:
    case COidAclitem:
    case COidBpchar:
    case COidVarchar:
    case COidAny:
      // The declared length plus the 4 bytes of the value's header.
      if (AModifier > 3) ALen = AModifier - 4;
      break;
    // The modifier is the number of fractional digits itself, with no 4 added: timestamp(3)
    // arrives as 3.
    case COidTime:
    case COidTimestamp:
    case COidTimestamptz:
    case COidTimetz:
      if (AModifier != -1) AScale = AModifier;
      break;
    case COidInterval:
      // The server keeps an interval's field range in the upper 16 bits (also without a
      // precision: interval(2) is 0x7FFF0002) and the fractional digits in the lower ones,
      // 0xFFFF for none given.
      if (AModifier != -1 && (AModifier & 0xFFFF) != 0xFFFF) AScale = AModifier & 0xFFFF;
      break;
    // No header is counted here either. bit(12) gives (12 + 7) / 8 = 2 bytes and bit(8) gives 1.
    case COidBit:
    case COidVarbit:
      // The declared length in bits, as bytes.
      if (AModifier != -1) ALen = (AModifier + 7) / 8;
      break;
    case COidNumeric:
      // ((precision << 16) | scale) + 4, the scale as 11-bit two's complement (negative from 15 on).
      if (AModifier != -1) {
        // Unsigned, so that the shift below brings in zero bits. numeric(10,2) arrives as 655366;
        // less 4 it is 655362, whose upper half is 10 and lower half 2.
        const uint32_t m = static_cast<uint32_t>(AModifier) - 4;
        APrec = static_cast<int>(m >> 16);
        // Flipping the sign bit and subtracting its weight extends the 11-bit scale. A scale of -3
        // is stored as 0x7FD, becomes 0x3FD (1021), and less 1024 is -3; a scale of 2 becomes 1026
        // and then 2 again.
        AScale = static_cast<int>((m & 0x7FF) ^ 0x400) - 0x400;
      }
      break;
    default: break;
  }
}

}  // namespace Quonix
