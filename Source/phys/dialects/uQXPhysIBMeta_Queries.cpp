// The RDB$ queries behind the metadata kinds of the InterBase dialect. Old InterBase servers
// (below 7.5) get plain columns without CASE or COALESCE; Firebird 3.0 adds packages, functions
// and identity columns.
#include "RtlString.h"
#include "uQXPhysIBMeta.h"
#include "uQXStanParam.h"

namespace Quonix {

using enum TQXPhysIBBrand;
using enum TQXPhysMetaInfoKind;

// One metadata query: its text, the conditions added one by one (each SELECT of a UNION ALL with
// a WHERE of its own), and a string parameter of the generator's list for each placeholder.
class TQXPhysIBCommandGenerator::TMetaQuery {
 public:
  // The query writes its parameters into this generator's list, so it must not outlive the
  // generator; GetSelectMetaInfo keeps its queries as locals.
  TQXPhysIBCommandGenerator& FGen;
  // Has no ORDER BY until the caller appends one, after the last condition of the last SELECT.
  String FText;

  // ASelect must end before its outer WHERE, because the first Add writes that keyword itself.
  TMetaQuery(TQXPhysIBCommandGenerator& AGen, String ASelect) : FGen(AGen), FText(std::move(ASelect)) {}

  // The first condition of a SELECT opens WHERE and later ones are joined with AND. AND binds
  // tighter than OR, so a condition made of ORs has to arrive in brackets.
  void Add(const String& ACondition) {
    FText += (FHasCondition ? u" AND " : u" WHERE ") + ACondition;
    FHasCondition = true;
  }
  // "?" of a new parameter named AName.
  String Param(const char16_t* AName) {
    // Without a parameter list the text still gets its "?". Placeholders are positional, so
    // conditions must be added in the order in which they stand in the text. A name used twice, as
    // after a UNION ALL, gets an entry for each use.
    if (FGen.FParams) FGen.FParams->Add(AName, TFieldType::ftString, 70, TParamType::ptInput);
    return u"?";
  }
  // An empty pattern adds neither a condition nor a parameter. The pattern itself goes neither
  // into the text nor into the parameter here; just its emptiness is tested.
  void AddWildcard(const String& AWildcard, const char16_t* AColumn) {
    if (!AWildcard.empty()) Add(String(AColumn) + u" LIKE " + Param(u"WIL"));
  }
  // Adds the condition whether or not the caller has a value for it, unlike AddWildcard.
  void AddEquals(const char16_t* AColumn, const char16_t* AName) { Add(String(AColumn) + u" = " + Param(AName)); }
  // Lets ScopeCond answer "no restriction" with an empty string without leaving a dangling AND.
  void AddIfAny(const String& ACondition) {
    if (!ACondition.empty()) Add(ACondition);
  }
  // Clearing the flag makes the next Add open a WHERE for the new SELECT; otherwise it would
  // append AND to a SELECT that has none. The new SELECT must have the same number of columns in
  // the same order as the first, and needs its own copy of each condition.
  void Union(const String& ASelect) {
    FText += u" UNION ALL " + ASelect;
    FHasCondition = false;
  }

 private:
  // Speaks of the last SELECT in FText, not of the whole text.
  bool FHasCondition = false;
};

namespace {

// These three columns open nearly every query, so a query's own columns start at 4. The ORDER BY
// clauses count by position: adding or removing a column here shifts every one of them. The casts
// give the NULLs a definite type.
constexpr const char16_t* CHead =
    u"SELECT CAST(NULL AS NUMERIC) AS RECNO, CAST(NULL AS VARCHAR(67)) AS CATALOG_NAME, CAST(NULL AS VARCHAR(67)) "
    u"AS SCHEMA_NAME, ";

// ADefault is SQL text, not a value: u"0" gives the number 0, and u"''" gives an empty SQL string.
String Coalesce(const String& AExpr, const char16_t* ADefault) { return u"COALESCE(" + AExpr + u", " + ADefault + u")"; }

// The brand and version switches of one query.
struct TSwitches {
  TQXPhysIBBrand Brand;
  // FB30 implies FB25, so a 3.0 server takes both sets of branches. For Yaffil all three are
  // false: it gets the CASE and COALESCE forms, but neither relation types nor packages.
  bool OldIB, FB25, FB30;

  // A NULL flag counts as 0, a user's object, except on old InterBase, where the bare column stays
  // NULL.
  String Sys() const { return OldIB ? String(u"RDB$SYSTEM_FLAG") : Coalesce(u"RDB$SYSTEM_FLAG", u"0"); }
  String Flags() const { return OldIB ? String(u"RDB$FLAGS") : Coalesce(u"RDB$FLAGS", u"0"); }
  // What tells a table from a global temporary one. RDB$FLAGS does not from Firebird 2.5 on (a
  // temporary table's flags are those of a table there): RDB$RELATION_TYPE, which came with 2.5,
  // does (4 and 5: temporary, rows kept per connection or per transaction).
  String Kind() const { return FB25 ? Coalesce(u"RDB$RELATION_TYPE", u"0") : Flags(); }
  // This list, TempKinds and KindCase must agree, or a table filtered as one kind would be
  // reported as another.
  const char16_t* TableKinds() const { return FB25 ? u" IN (0, 2, 3)" : u" IN (0, 1)"; }
  const char16_t* TempKinds() const { return FB25 ? u" IN (4, 5)" : u" IN (2, 8, 16)"; }
  // Gives 1 for a table and 3 for a temporary one; the caller handles views first and gives them
  // 2. From 2.5 on, relation type 5 gives 3 and type 0 gives 1. Before that there is no ELSE, so a
  // flag value outside the list gives NULL.
  String KindCase() const {
    if (FB25) return u"CASE " + Kind() + u" WHEN 4 THEN 3 WHEN 5 THEN 3 ELSE 1 END";
    return u"CASE " + Flags() + u" WHEN 0 THEN 1 WHEN 1 THEN 1 WHEN 2 THEN 3 WHEN 8 THEN 3 WHEN 16 THEN 3 END";
  }
  // A NULL owner would make both "= USER" and "<> USER" unknown, and the object would drop out of
  // both scopes. As an empty string it differs from USER and counts as another user's object.
  String Owner() const {
    return Brand == ibInterbase ? String(u"RDB$OWNER_NAME") : Coalesce(u"RDB$OWNER_NAME", u"''");
  }
  // The scope ordinal of an object: osMy 0, osOther 1, osSystem 2.
  String Scope(bool AOwner) const {
    // On Firebird with AOwner, flag 0 and a foreign owner give 1, flag 0 and the current user give
    // 0, and flag 1 gives 2 whoever the owner is. InterBase, or a call without AOwner, yields just
    // 0 or 2. Callers put the bare flag in place of this CASE for old InterBase.
    String result = u"CASE " + Sys();
    if (Brand != ibInterbase && AOwner)
      result += u" WHEN 0 THEN CASE " + Owner() + u" WHEN USER THEN 0 ELSE 1 END ELSE 2";
    else
      result += u" WHEN 0 THEN 0 ELSE 2";
    return result + u" END";
  }
  // The scopes asked for as one condition; empty when all three or none are asked for.
  String ScopeCond(TQXPhysObjectScopes AScopes, bool AOwner) const {
    using enum TQXPhysObjectScope;
    // Nothing to filter in either case; AddIfAny then leaves the query unrestricted.
    if (AScopes.Empty() || (AScopes.Contains(osMy) && AScopes.Contains(osOther) && AScopes.Contains(osSystem)))
      return String();
    // Each part ends in " OR ", and the last four characters are cut at the end. At least one
    // scope is in the set here, so at least one part is written and the cut never meets an empty
    // string.
    String result;
    if (AScopes.Contains(osMy))
      result += u"(RDB$SYSTEM_FLAG IS NULL OR RDB$SYSTEM_FLAG = 0) " +
                (AOwner ? u"AND " + Owner() + u" = USER " : String()) + u"OR ";
    if (AScopes.Contains(osSystem)) result += u"(RDB$SYSTEM_FLAG IS NOT NULL AND RDB$SYSTEM_FLAG > 0) OR ";
    // Without an owner test, osOther has the same condition as osMy, so it is written only when
    // osMy has not already supplied it. With {osMy, osOther} and AOwner false, one condition
    // results.
    if (AScopes.Contains(osOther) && (AOwner || !AScopes.Contains(osMy)))
      result += u"(RDB$SYSTEM_FLAG IS NULL OR RDB$SYSTEM_FLAG = 0) " +
                (AOwner ? u"AND " + Owner() + u" <> USER " : String()) + u"OR ";
    // The outer brackets hold the ORs together when Add joins this to other conditions with AND.
    return u"(" + result.substr(0, result.size() - 4) + u")";
  }
};

// The alias R is fixed, so the query has to join RDB$REF_CONSTRAINTS under that name. There is no
// ELSE: a rule text outside the list, or a constraint without a row in R, gives NULL.
String Rule(const char16_t* AColumn, const char16_t* AName) {
  return u"CASE R." + String(AColumn) +
         u" WHEN 'RESTRICT' THEN 2 WHEN 'NO ACTION' THEN 0 WHEN 'CASCADE' THEN 1 WHEN 'SET NULL' THEN 3 WHEN 'SET "
         u"DEFAULT' THEN 4 END AS " +
         AName;
}

}  // namespace

// Builds an SQL CASE that the server evaluates for each row, turning the catalogue's field type,
// subtype, scale and character set into one type number. Nothing is computed here except the parts
// that depend on the connection: the UTF8 character set id and the encoding.
String TQXPhysIBCommandGenerator::TypeExpr(const TColumnExprs& AExprs) {
  const String& scale = AExprs.Scale;
  String charset = u"CASE " + AExprs.Charset + u" WHEN 0 THEN 23 WHEN 1 THEN 25 WHEN 3 THEN 24";
  // The server's own UTF8 id gives the same type as set 3. An id of 0 means unknown and is
  // skipped, as it would repeat the WHEN 0 branch above.
  if (FIDUTF8 != 0) charset += u" WHEN " + IntToStr(FIDUTF8) + u" THEN 24";
  charset += u" ELSE 23 END";
  // The connection's encoding picks the number for subtype 1 when the text is built, so a query
  // text fits one encoding only.
  const String memo = u"CASE " + AExprs.SubType + u" WHEN 1 THEN " + (FEncoding == TQXEncoding::ecUTF8 ? u"28" : u"27") +
                      u" ELSE 26 END ";
  // Scale is negative in the catalogue, so two decimals are -2. Field type 8 with scale 0 gives 4,
  // with scale -2 gives 14 and with scale -6 gives 15; for types 7 and 8 the border lies at four
  // decimals. Types 9 and 16 give 15 for any negative scale.
  const std::pair<const char16_t*, String> codes[] = {
      {u"7", u"CASE WHEN " + scale + u" < -4 THEN 15 WHEN " + scale + u" < 0 THEN 14 ELSE 3 END"},
      {u"8", u"CASE WHEN " + scale + u" < -4 THEN 15 WHEN " + scale + u" < 0 THEN 14 ELSE 4 END"},
      {u"9", u"CASE WHEN " + scale + u" < 0 THEN 15 ELSE 5 END"},
      {u"16", u"CASE WHEN " + scale + u" < 0 THEN 15 ELSE 5 END"},
      {u"10", u"10"}, {u"11", u"11"}, {u"12", u"18"}, {u"13", u"17"},
      {u"14", charset}, {u"37", charset}, {u"40", charset},
      {u"17", u"1"}, {u"23", u"1"}, {u"27", u"11"}, {u"35", u"19"}, {u"45", u"26"},
  };
  // The domain's name is tested before its type: a column over a domain named T_BOOLEAN gives 1
  // even if the domain is a SMALLINT.
  String result = u"CASE WHEN " + AExprs.Domain + u" LIKE '%BOOL%' THEN 1 ELSE CASE " + AExprs.Type;
  for (const auto& [code, value] : codes) result += u" WHEN " + String(code) + u" THEN " + value;
  // An unlisted field type, or a column with no matching row in RDB$FIELDS, falls to ELSE and
  // gives 0 rather than NULL.
  return result + u" WHEN 261 THEN " + memo + u" ELSE 0 END END";
}

// Follows the same order of tests as TypeExpr, domain name first, so that the name and the number
// of a column agree on the BOOL domains. Unlike there, an unlisted field type gives NULL.
String TQXPhysIBCommandGenerator::TypeNameExpr(const TColumnExprs& AExprs) {
  // The type's own name holds for scale 0 and DECIMAL for a negative one: field type 8 gives
  // INTEGER with scale 0 and DECIMAL with scale -2. A NULL scale gives NULL.
  auto scaled = [&](const char16_t* AName) {
    return u"CASE WHEN " + AExprs.Scale + u" = 0 THEN '" + AName + u"' WHEN " + AExprs.Scale +
           u" < 0 THEN 'DECIMAL' END";
  };
  // The subtype is a number and is cast before being joined to the name: subtype 1 reads 'BLOB
  // SUB_TYPE 1'.
  String result = u"CASE WHEN " + AExprs.Domain + u" LIKE '%BOOL%' THEN 'BOOLEAN' ELSE CASE " + AExprs.Type +
                  u" WHEN 7 THEN " + scaled(u"SMALLINT") + u" WHEN 8 THEN " + scaled(u"INTEGER") + u" WHEN 9 THEN " +
                  scaled(u"NUMERIC") +
                  u" WHEN 10 THEN 'FLOAT' WHEN 11 THEN 'DOUBLE PRECISION' WHEN 12 THEN 'DATE' WHEN 13 THEN 'TIME' "
                  u"WHEN 14 THEN 'CHAR' WHEN 16 THEN 'NUMERIC' WHEN 17 THEN 'BOOLEAN' WHEN 23 THEN 'BOOLEAN' WHEN 27 "
                  u"THEN 'DOUBLE PRECISION' WHEN 35 THEN 'TIMESTAMP' WHEN 37 THEN 'VARCHAR' WHEN 40 THEN 'VARCHAR' "
                  u"WHEN 45 THEN 'BLOB' WHEN 261 THEN 'BLOB SUB_TYPE ' || CAST(" +
                  AExprs.SubType + u" AS INTEGER) END END";
  // Identity is left empty where the server has no such column, since merely naming it would make
  // the query fail. The ELSE '' matters: for an ordinary column the identity type is NULL, and
  // joining a NULL would wipe out the whole name.
  if (!AExprs.Identity.empty())
    result += u" || CASE WHEN " + AExprs.Identity + u" >= 1 THEN ' GENERATED BY DEFAULT AS IDENTITY' ELSE '' END";
  return result;
}

// Adds up attribute flags as a number. No bit occurs in two of the addends, so the sum equals a
// bitwise OR. A nullable VARCHAR table column (type 37) with a default gives 16384 + 1 + 128 + 2 =
// 16515.
String TQXPhysIBCommandGenerator::AttrExpr(const TColumnExprs& AExprs) {
  const int base = AExprs.Base ? 16384 : 0;
  String result = u"(CASE " + AExprs.Type;
  // Type 14 adds 5 (bits 1 and 4), type 261 adds 8, the others add 1. The CASE has no ELSE, so a
  // field type missing from this list makes the whole sum NULL; a new type in TypeExpr needs an
  // entry here too.
  for (int code : {7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 23, 27, 35, 37, 40, 45, 261})
    result += u" WHEN " + IntToStr(code) + u" THEN " + IntToStr(base + (code == 14 ? 5 : code == 261 ? 8 : 1));
  // 1040 sets two bits at once, 1024 and 16.
  result += u" END + CASE  WHEN " + AExprs.Computed + u" IS NOT NULL THEN 1040 ELSE 0 END + CASE  WHEN " +
            AExprs.Default + u" IS NOT NULL THEN 128 ELSE 0 END + CASE  WHEN " + AExprs.NullFlag +
            u" IS NULL THEN 2 ELSE 0 END";
  if (!AExprs.Identity.empty()) result += u" + CASE WHEN " + AExprs.Identity + u" >= 1 THEN 32 ELSE 0 END";
  return result + u")";
}

// Parses the key into plain names and writes them out again, so that nothing but string literals
// reaches the IN list. The scan relies on Error not returning: past a failed check it would read
// beyond the end or never finish. An empty key, a missing quote and a trailing comma all fail.
String TQXPhysIBCommandGenerator::ResultSetKeyList(const String& AKey) {
  // 'A', 'B''s': each name single-quoted with inner quotes doubled, separated by commas.
  String result, name;
  // The one read position, shared by skipBlanks and both loops below.
  size_t i = 0;
  const size_t n = AKey.size();
  auto skipBlanks = [&] {
    while (i < n && AKey[i] == u' ') ++i;
  };
  for (;;) {
    skipBlanks();
    if (i >= n || AKey[i] != u'\'') Error(331, {AKey});
    name.clear();
    // Starts on the opening quote and steps over it first. For 'B''s' the loop collects B's, and
    // QuotedStr doubles the quote again on output.
    for (++i;; ++i) {
      if (i >= n) Error(331, {AKey});
      if (AKey[i] == u'\'') {
        // A doubled quote stands for one quote inside the name. This step and the loop's own step
        // together pass both characters.
        if (i + 1 < n && AKey[i + 1] == u'\'') {
          name += u'\'';
          ++i;
          continue;
        }
        // Leaves i just behind the closing quote, because break skips the loop's own step.
        ++i;
        break;
      }
      name += AKey[i];
    }
    // After the first name the result holds at least two quotes, even for an empty name, so
    // emptiness tells the first name from later ones.
    result += (result.empty() ? u"" : u", ") + QuotedStr(name);
    skipBlanks();
    // The only way out without an error: the key must end right after a name and any blanks.
    if (i == n) return result;
    if (AKey[i] != u',') Error(331, {AKey});
    ++i;
  }
}

// Picks the catalogue query for AKind, adapts it to the server, and lists its parameters in the
// order of their placeholders, leaving their values to be filled in elsewhere. Catalog, schema and
// overload are ignored. An empty result means that the server has nothing of this kind. Column
// names and order form the result's layout, so the branches for old and new servers must keep both
// the same.
String TQXPhysIBCommandGenerator::GetSelectMetaInfo(TQXPhysMetaInfoKind AKind, const String&, const String&,
                                                    const String& ABaseObject, const String& AObject,
                                                    const String& AWildcard, TQXPhysObjectScopes AObjectScopes,
                                                    TQXPhysTableKinds ATableKinds, uint16_t) {
  const TQXPhysIBBrand brand = Brand();
  const int64_t version = Version();
  // Versions are compared as numbers: 705000000 is 7.5, 205000000 is 2.5 and 300000000 is 3.0. The
  // values must follow the field order of TSwitches.
  const TSwitches sw{brand, brand == ibInterbase && version < 705000000, brand == ibFirebird && version >= 205000000,
                     brand == ibFirebird && version >= 300000000};
  const String head = CHead;
  // Procedures and their arguments inside a package, or outside any.
  auto package = [&](TMetaQuery& AQuery, const char16_t* AColumn) {
    // Before 3.0 the catalogue has no package column to test, so the base object is ignored. From
    // 3.0 on, an empty one asks for IS NULL, as comparing with an empty string would not match the
    // NULL of a routine outside packages.
    if (!sw.FB30) return;
    if (ABaseObject.empty())
      AQuery.Add(String(AColumn) + u" IS NULL");
    else
      AQuery.AddEquals(AColumn, u"BAS");
  };
  switch (AKind) {
    case mkTables: {
      using enum TQXPhysTableKind;
      String select = head + u"RDB$RELATION_NAME AS TABLE_NAME, ";
      // Old InterBase returns the bare columns under the usual names: TABLE_TYPE is then the
      // view's BLR, NULL for a table, and not a kind number.
      if (sw.OldIB)
        select += u"RDB$VIEW_BLR AS TABLE_TYPE, RDB$SYSTEM_FLAG AS TABLE_SCOPE ";
      else
        select += u"CASE WHEN RDB$VIEW_BLR IS NULL THEN " + sw.KindCase() + u" ELSE 2 END AS TABLE_TYPE, " +
                  sw.Scope(true) + u" AS TABLE_SCOPE ";
      TMetaQuery q(*this, select + u"FROM RDB$RELATIONS");
      String kinds;
      // As in ScopeCond, each part ends in " OR " and the last four characters are cut. AND binds
      // tighter, so each view test stays with its own kind test. An empty set of kinds adds no
      // condition.
      if (ATableKinds.Contains(tkTable)) kinds += sw.Kind() + sw.TableKinds() + u" AND RDB$VIEW_BLR IS NULL OR ";
      if (ATableKinds.Contains(tkView)) kinds += u"RDB$VIEW_BLR IS NOT NULL OR ";
      if (ATableKinds.Contains(tkTempTable)) kinds += sw.Kind() + sw.TempKinds() + u" AND RDB$VIEW_BLR IS NULL OR ";
      if (!kinds.empty()) q.Add(u"(" + kinds.substr(0, kinds.size() - 4) + u")");
      q.AddWildcard(AWildcard, u"RDB$RELATION_NAME");
      q.AddIfAny(sw.ScopeCond(AObjectScopes, true));
      return q.FText + u" ORDER BY 4";
    }
    case mkTableFields: {
      String select = head +
                      u"RF.RDB$RELATION_NAME AS TABLE_NAME, RF.RDB$FIELD_NAME AS COLUMN_NAME, RF.RDB$FIELD_POSITION + "
                      u"1 AS COLUMN_POSITION, ";
      // Here the data type is the catalogue's own field type number and not one translated by
      // TypeExpr.
      if (sw.OldIB) {
        select += u"F.RDB$FIELD_TYPE AS COLUMN_DATATYPE, '' AS COLUMN_TYPENAME, 1 AS COLUMN_ATTRIBUTES, ";
      } else {
        // The values are positional and must follow the order of the struct's fields. Default and
        // null flag come from the column's row (RF), the type from its domain's row (F).
        const TColumnExprs e{u"F.RDB$FIELD_TYPE",      u"F.RDB$FIELD_SUB_TYPE",
                             u"F.RDB$FIELD_SCALE",     u"F.RDB$CHARACTER_SET_ID",
                             u"RF.RDB$FIELD_SOURCE",   sw.FB30 ? String(u"RF.RDB$IDENTITY_TYPE") : String(),
                             u"F.RDB$COMPUTED_BLR",    u"RF.RDB$DEFAULT_VALUE",
                             u"RF.RDB$NULL_FLAG",      true};
        select += TypeExpr(e) + u" AS COLUMN_DATATYPE, " + TypeNameExpr(e) + u" AS COLUMN_TYPENAME, " + AttrExpr(e) +
                  u" AS COLUMN_ATTRIBUTES, ";
      }
      // The scale is negated: the catalogue's -2 becomes 2 decimals.
      TMetaQuery q(*this, select +
                              u"F.RDB$FIELD_PRECISION AS COLUMN_PRECISION, - F.RDB$FIELD_SCALE AS COLUMN_SCALE, "
                              u"F.RDB$CHARACTER_LENGTH AS COLUMN_LENGTH FROM RDB$RELATION_FIELDS RF LEFT JOIN "
                              u"RDB$FIELDS F ON RF.RDB$FIELD_SOURCE = F.RDB$FIELD_NAME");
      q.AddEquals(u"RF.RDB$RELATION_NAME", u"OBJ");
      q.AddWildcard(AWildcard, u"RF.RDB$FIELD_NAME");
      return q.FText + u" ORDER BY 6";
    }
    case mkIndexes: {
      String select =
          head + u"I.RDB$RELATION_NAME AS TABLE_NAME, I.RDB$INDEX_NAME AS INDEX_NAME, C.RDB$CONSTRAINT_NAME AS PKEY_NAME, ";
      if (sw.OldIB)
        select += u"I.RDB$UNIQUE_FLAG AS INDEX_TYPE ";
      else
        select += u"CASE WHEN I.RDB$UNIQUE_FLAG IS NULL OR I.RDB$UNIQUE_FLAG = 0 THEN 0 WHEN I.RDB$UNIQUE_FLAG = 1 "
                  u"THEN CASE  WHEN C.RDB$CONSTRAINT_NAME IS NULL THEN 1 ELSE 2 END END AS INDEX_TYPE ";
      // The constraint type is tested in the join, not in a WHERE, which would drop the indexes
      // that belong to no primary key.
      TMetaQuery q(*this, select +
                              u"FROM RDB$INDICES I LEFT OUTER JOIN RDB$RELATION_CONSTRAINTS C ON  I.RDB$RELATION_NAME = "
                              u"C.RDB$RELATION_NAME AND I.RDB$INDEX_NAME = C.RDB$INDEX_NAME AND "
                              u"C.RDB$CONSTRAINT_TYPE = 'PRIMARY KEY'");
      q.AddEquals(u"I.RDB$RELATION_NAME", u"OBJ");
      q.AddWildcard(AWildcard, u"I.RDB$INDEX_NAME");
      // Column 7 is INDEX_TYPE: the primary key's index (2) comes first, then unique ones (1),
      // then the rest (0), each group by name.
      return q.FText + u" ORDER BY 7 DESC, 5 ASC";
    }
    case mkIndexFields: {
      TMetaQuery q(*this, head +
                              u"I.RDB$RELATION_NAME AS TABLE_NAME, I.RDB$INDEX_NAME AS INDEX_NAME, S.RDB$FIELD_NAME AS "
                              u"COLUMN_NAME, S.RDB$FIELD_POSITION + 1 AS COLUMN_POSITION, 'A' AS SORT_ORDER, CAST(NULL "
                              u"AS VARCHAR(67)) AS FILTER_ FROM RDB$INDICES I LEFT JOIN RDB$INDEX_SEGMENTS S ON "
                              u"I.RDB$INDEX_NAME = S.RDB$INDEX_NAME");
      // For the fields of an index the base object is the table and the object is the index,
      // whereas mkIndexes takes the table as the object.
      q.AddEquals(u"I.RDB$RELATION_NAME", u"BAS");
      q.AddEquals(u"I.RDB$INDEX_NAME", u"OBJ");
      q.AddWildcard(AWildcard, u"S.RDB$FIELD_NAME");
      return q.FText + u" ORDER BY 7";
    }
    case mkPrimaryKey: {
      TMetaQuery q(*this, head +
                              u"RDB$RELATION_NAME AS TABLE_NAME, RDB$INDEX_NAME AS INDEX_NAME, RDB$CONSTRAINT_NAME AS "
                              u"PKEY_NAME, 2 AS INDEX_TYPE FROM RDB$RELATION_CONSTRAINTS");
      // A fixed condition needs no parameter, so it can go before the others without disturbing
      // their order.
      q.Add(u"RDB$CONSTRAINT_TYPE = 'PRIMARY KEY'");
      q.AddEquals(u"RDB$RELATION_NAME", u"OBJ");
      q.AddWildcard(AWildcard, u"RDB$INDEX_NAME");
      return q.FText + u" ORDER BY 5";
    }
    case mkPrimaryKeyFields: {
      TMetaQuery q(*this, head +
                              u"C.RDB$RELATION_NAME AS TABLE_NAME, C.RDB$INDEX_NAME AS INDEX_NAME, S.RDB$FIELD_NAME AS "
                              u"COLUMN_NAME, S.RDB$FIELD_POSITION + 1 AS COLUMN_POSITION, 'A' AS SORT_ORDER, CAST(NULL "
                              u"AS VARCHAR(67)) AS FILTER_ FROM RDB$RELATION_CONSTRAINTS C LEFT JOIN "
                              u"RDB$INDEX_SEGMENTS S ON C.RDB$INDEX_NAME = S.RDB$INDEX_NAME");
      q.Add(u"C.RDB$CONSTRAINT_TYPE = 'PRIMARY KEY'");
      // The table alone identifies the key, as a table has at most one primary key; AObject is not
      // used.
      q.AddEquals(u"C.RDB$RELATION_NAME", u"BAS");
      q.AddWildcard(AWildcard, u"S.RDB$FIELD_NAME");
      return q.FText + u" ORDER BY 7";
    }
    case mkForeignKeys: {
      String select = head +
                      u"FK.RDB$RELATION_NAME AS TABLE_NAME, FK.RDB$CONSTRAINT_NAME AS FKEY_NAME, CAST(NULL AS "
                      u"VARCHAR(67)) AS PKEY_CATALOG_NAME, CAST(NULL AS VARCHAR(67)) AS PKEY_SCHEMA_NAME, "
                      u"PK.RDB$RELATION_NAME AS PKEY_TABLE_NAME, ";
      if (sw.OldIB)
        select += u"R.RDB$DELETE_RULE AS DELETE_RULE, R.RDB$UPDATE_RULE AS UPDATE_RULE ";
      else
        select += Rule(u"RDB$DELETE_RULE", u"DELETE_RULE") + u", " + Rule(u"RDB$UPDATE_RULE", u"UPDATE_RULE") + u" ";
      // The chain runs from the foreign key's constraint through RDB$REF_CONSTRAINTS to the
      // constraint it refers to. That may be a unique constraint as well as a primary key, and
      // PKEY_TABLE_NAME is its table either way.
      TMetaQuery q(*this, select +
                              u"FROM RDB$RELATION_CONSTRAINTS FK LEFT JOIN RDB$REF_CONSTRAINTS R ON "
                              u"FK.RDB$CONSTRAINT_NAME = R.RDB$CONSTRAINT_NAME LEFT JOIN RDB$RELATION_CONSTRAINTS PK "
                              u"ON R.RDB$CONST_NAME_UQ = PK.RDB$CONSTRAINT_NAME");
      q.Add(u"FK.RDB$CONSTRAINT_TYPE = 'FOREIGN KEY'");
      q.AddEquals(u"FK.RDB$RELATION_NAME", u"OBJ");
      q.AddWildcard(AWildcard, u"FK.RDB$CONSTRAINT_NAME");
      return q.FText + u" ORDER BY 5";
    }
    case mkForeignKeyFields: {
      TMetaQuery q(*this, head +
                              u"FK.RDB$RELATION_NAME AS TABLE_NAME, FK.RDB$CONSTRAINT_NAME AS FKEY_NAME, "
                              u"FK_F.RDB$FIELD_NAME AS COLUMN_NAME, PK_F.RDB$FIELD_NAME AS PKEY_COLUMN_NAME, "
                              u"FK_F.RDB$FIELD_POSITION + 1 AS COLUMN_POSITION FROM RDB$RELATION_CONSTRAINTS FK LEFT "
                              u"JOIN RDB$REF_CONSTRAINTS R ON FK.RDB$CONSTRAINT_NAME = R.RDB$CONSTRAINT_NAME LEFT JOIN "
                              u"RDB$RELATION_CONSTRAINTS PK ON R.RDB$CONST_NAME_UQ = PK.RDB$CONSTRAINT_NAME LEFT JOIN "
                              u"RDB$INDEX_SEGMENTS FK_F ON FK.RDB$INDEX_NAME = FK_F.RDB$INDEX_NAME LEFT JOIN "
                              u"RDB$INDEX_SEGMENTS PK_F ON PK.RDB$INDEX_NAME = PK_F.RDB$INDEX_NAME");
      q.AddEquals(u"FK.RDB$RELATION_NAME", u"BAS");
      q.AddEquals(u"FK.RDB$CONSTRAINT_NAME", u"OBJ");
      q.AddWildcard(AWildcard, u"FK_F.RDB$FIELD_NAME");
      return q.FText + u" ORDER BY 8";
    }
    case mkPackages: {
      // Leaves before a query exists, so no parameter is left in the list.
      if (!sw.FB30) return String();
      TMetaQuery q(*this, head + u"RDB$PACKAGE_NAME AS PACKAGE_NAME, " + sw.Scope(true) +
                              u" AS PACKAGE_SCOPE FROM RDB$PACKAGES");
      q.AddIfAny(sw.ScopeCond(AObjectScopes, true));
      q.AddWildcard(AWildcard, u"RDB$PACKAGE_NAME");
      return q.FText + u" ORDER BY 4";
    }
    case mkProcs: {
      String select = head +
                      (sw.FB30 ? u"RDB$PACKAGE_NAME AS PACK_NAME, " : u"CAST(NULL AS VARCHAR(67)) AS PACK_NAME, ") +
                      u"RDB$PROCEDURE_NAME AS PROC_NAME, CAST(NULL AS NUMERIC) AS OVERLOAD, 0 AS PROC_TYPE, " +
                      (sw.OldIB ? String(u"RDB$SYSTEM_FLAG") : sw.Scope(true)) +
                      u" AS PROC_SCOPE, RDB$PROCEDURE_INPUTS AS IN_PARAMS, RDB$PROCEDURE_OUTPUTS AS OUT_PARAMS FROM "
                      u"RDB$PROCEDURES";
      TMetaQuery q(*this, select);
      package(q, u"RDB$PACKAGE_NAME");
      q.AddIfAny(sw.ScopeCond(AObjectScopes, true));
      q.AddWildcard(AWildcard, u"RDB$PROCEDURE_NAME");
      // Functions are added as a second SELECT with PROC_TYPE 1, under the same package, scope and
      // wildcard conditions. With a package and a wildcard the list holds BAS, WIL, BAS, WIL, and
      // each entry needs its value.
      if (sw.FB30) {
        q.Union(head + u"RDB$PACKAGE_NAME AS PACK_NAME, RDB$FUNCTION_NAME AS PROC_NAME, CAST(NULL AS NUMERIC) AS "
                       u"OVERLOAD, 1 AS PROC_TYPE, " +
                sw.Scope(true) +
                u" AS PROC_SCOPE, CAST(NULL AS NUMERIC) AS IN_PARAMS, CAST(NULL AS NUMERIC) AS OUT_PARAMS FROM "
                u"RDB$FUNCTIONS");
        package(q, u"RDB$PACKAGE_NAME");
        q.AddIfAny(sw.ScopeCond(AObjectScopes, true));
        q.AddWildcard(AWildcard, u"RDB$FUNCTION_NAME");
      }
      // Sorts the united rows, so procedures and functions mix by name.
      return q.FText + u" ORDER BY 5";
    }
    case mkProcArgs: {
      // Arguments have no identity, hence the empty string, and Base is false, so their attributes
      // lack the 16384.
      const TColumnExprs e{u"F.RDB$FIELD_TYPE",    u"F.RDB$FIELD_SUB_TYPE",  u"F.RDB$FIELD_SCALE",
                           u"F.RDB$CHARACTER_SET_ID", u"P.RDB$FIELD_SOURCE", String(),
                           u"F.RDB$COMPUTED_SOURCE", u"F.RDB$DEFAULT_SOURCE", u"F.RDB$NULL_FLAG",
                           false};
      // Shared by both SELECTs below, so each must call its argument table P and RDB$FIELDS F.
      const String types = TypeExpr(e) + u" AS PARAM_DATATYPE, " + TypeNameExpr(e) + u" AS PARAM_TYPENAME, " +
                           AttrExpr(e) + u" AS PARAM_ATTRIBUTES, ";
      const String tail =
          u"F.RDB$FIELD_PRECISION AS PARAM_PRECISION, - F.RDB$FIELD_SCALE AS PARAM_SCALE, F.RDB$CHARACTER_LENGTH AS "
          u"PARAM_LENGTH ";
      String select = head +
                      (sw.FB30 ? u"P.RDB$PACKAGE_NAME AS PACK_NAME, " : u"CAST(NULL AS VARCHAR(67)) AS PACK_NAME, ") +
                      u"P.RDB$PROCEDURE_NAME AS PROC_NAME, CAST(NULL AS NUMERIC) AS OVERLOAD, P.RDB$PARAMETER_NAME AS "
                      u"PARAM_NAME, P.RDB$PARAMETER_NUMBER + 1 AS PARAM_POSITION, P.RDB$PARAMETER_TYPE + 1 AS "
                      u"PARAM_TYPE, " +
                      (sw.OldIB ? String(u"F.RDB$FIELD_TYPE AS PARAM_DATATYPE, '' AS PARAM_TYPENAME, 1 AS "
                                         u"PARAM_ATTRIBUTES, ")
                                : types) +
                      tail +
                      u"FROM RDB$PROCEDURE_PARAMETERS P LEFT JOIN RDB$FIELDS F ON P.RDB$FIELD_SOURCE = "
                      u"F.RDB$FIELD_NAME";
      TMetaQuery q(*this, select);
      package(q, u"P.RDB$PACKAGE_NAME");
      q.AddEquals(u"P.RDB$PROCEDURE_NAME", u"OBJ");
      q.AddWildcard(AWildcard, u"P.RDB$PARAMETER_NAME");
      if (sw.FB30) {
        // A function's result is the argument at position 0, named 'Result' with type 4. For
        // arguments A and B the positions come out as Result 1, A 2 and B 3.
        q.Union(head +
                u"P.RDB$PACKAGE_NAME AS PACK_NAME, P.RDB$FUNCTION_NAME AS PROC_NAME, CAST(NULL AS NUMERIC) AS "
                u"OVERLOAD, CASE WHEN P.RDB$ARGUMENT_POSITION = 0 THEN 'Result' ELSE P.RDB$ARGUMENT_NAME END AS "
                u"PARAM_NAME, P.RDB$ARGUMENT_POSITION + 1 AS PARAM_POSITION, CASE WHEN P.RDB$ARGUMENT_POSITION = 0 "
                u"THEN 4 ELSE 1 END AS PARAM_TYPE, " +
                types + tail +
                u"FROM RDB$FUNCTION_ARGUMENTS P LEFT JOIN RDB$FIELDS F ON P.RDB$FIELD_SOURCE = F.RDB$FIELD_NAME");
        package(q, u"P.RDB$PACKAGE_NAME");
        q.AddEquals(u"P.RDB$FUNCTION_NAME", u"OBJ");
        q.AddWildcard(AWildcard, u"P.RDB$ARGUMENT_NAME");
      }
      // Type before position: inputs (1), then outputs (2), and a function's result (4) after its
      // arguments although its position is lowest.
      return q.FText + u" ORDER BY 9, 8";
    }
    case mkGenerators: {
      TMetaQuery q(*this, head + u"RDB$GENERATOR_NAME AS GENERATOR_NAME, " +
                              (sw.OldIB ? String(u"RDB$SYSTEM_FLAG") : sw.Scope(false)) +
                              u" AS GENERATOR_SCOPE FROM RDB$GENERATORS");
      // With AOwner false, osMy and osOther mean the same here: any generator that is not a system
      // one.
      q.AddIfAny(sw.ScopeCond(AObjectScopes, false));
      if (sw.FB30) q.Add(u"RDB$SYSTEM_FLAG <> 6");
      q.AddWildcard(AWildcard, u"RDB$GENERATOR_NAME");
      return q.FText + u" ORDER BY 4";
    }
    case mkResultSetFields: {
      // The key names one table, or several as single-quoted names joined by commas.
      const bool list = Trim(AObject).starts_with(u'\'');
      // A malformed list raises 331 here, before any parameter has been added.
      const String names = list ? ResultSetKeyList(AObject) : String();
      // The generator of a column: the one a trigger depending on the column and on exactly one
      // other object reads. Found in a subquery, so that a column other triggers depend on too
      // (those of a foreign key's rules) still gives one row.
      const String generator =
          u"(SELECT MIN(G1.RDB$DEPENDED_ON_NAME) FROM RDB$DEPENDENCIES C1 INNER JOIN RDB$DEPENDENCIES G1 ON "
          u"G1.RDB$DEPENDENT_NAME = C1.RDB$DEPENDENT_NAME AND EXISTS ( SELECT 1 FROM RDB$DEPENDENCIES G WHERE "
          u"G.RDB$DEPENDENT_NAME = G1.RDB$DEPENDENT_NAME GROUP BY G.RDB$DEPENDENT_NAME, G.RDB$DEPENDENT_TYPE HAVING "
          u"COUNT(*) = 2 ) AND G1.RDB$DEPENDENT_TYPE = 2 AND G1.RDB$DEPENDED_ON_TYPE = " +
          String(brand == ibInterbase ? u"11" : u"14") +
          u" WHERE C1.RDB$DEPENDED_ON_NAME = RF.RDB$RELATION_NAME AND C1.RDB$FIELD_NAME = RF.RDB$FIELD_NAME AND "
          u"C1.RDB$DEPENDENT_TYPE = 2 AND C1.RDB$DEPENDED_ON_TYPE = 0)";
      // The key is repeated in each row as RESULTSET_KEY, so the rows can be matched to the
      // request. IN_PKEY is the catalogue's position counted from 0, and NULL outside the primary
      // key; test it for NULL, since the first key column gives 0. If several generators qualify,
      // MIN takes the lowest name.
      String select = u"SELECT CAST(NULL AS NUMERIC) AS RECNO, CAST(" + QuotedStr(AObject) +
                      u" AS VARCHAR(1024)) AS RESULTSET_KEY, RF.RDB$RELATION_NAME AS TABLE_NAME, RF.RDB$FIELD_NAME AS "
                      u"COLUMN_NAME, RF.RDB$FIELD_SOURCE AS DOMAIN_NAME, S.RDB$FIELD_POSITION AS IN_PKEY, " +
                      generator + u" AS GENERATOR_NAME, ";
      if (sw.OldIB)
        select += u"F.RDB$COMPUTED_SOURCE AS ISCOMPUTED, RF.RDB$DEFAULT_SOURCE AS HASDEFAULT";
      else
        select += u"CASE WHEN F.RDB$COMPUTED_SOURCE IS NULL THEN 0 ELSE 1 END AS ISCOMPUTED, CASE WHEN "
                  u"RF.RDB$DEFAULT_SOURCE IS NULL THEN 0 ELSE 1 END AS HASDEFAULT";
      // The result has this extra last column from Firebird 3.0 on only, as older catalogues lack
      // its source.
      if (sw.FB30) select += u", RF.RDB$IDENTITY_TYPE AS IDENT_TYPE";
      // Outer joins, with the primary key test inside the join, keep the columns of tables without
      // a primary key.
      select += u" FROM RDB$RELATION_FIELDS RF LEFT JOIN RDB$FIELDS F ON RF.RDB$FIELD_SOURCE = F.RDB$FIELD_NAME "
                u"LEFT OUTER JOIN RDB$RELATION_CONSTRAINTS C ON RF.RDB$RELATION_NAME = C.RDB$RELATION_NAME AND "
                u"C.RDB$CONSTRAINT_TYPE = 'PRIMARY KEY' LEFT OUTER JOIN RDB$INDEX_SEGMENTS S ON RF.RDB$FIELD_NAME = "
                u"S.RDB$FIELD_NAME AND C.RDB$INDEX_NAME = S.RDB$INDEX_NAME";
      TMetaQuery q(*this, select);
      // One placeholder holds one value, so a list has to go into the text as literals, while a
      // single name goes as a parameter.
      if (list)
        q.Add(u"RF.RDB$RELATION_NAME IN (" + names + u")");
      else
        q.AddEquals(u"RF.RDB$RELATION_NAME", u"OBJ");
      // No ORDER BY, and neither wildcard nor scopes are applied: the rows come in whatever order
      // the server returns them.
      return q.FText;
    }
    default:
      // Catalogs and schemas: InterBase has neither.
      return String();
  }
}

}  // namespace Quonix
