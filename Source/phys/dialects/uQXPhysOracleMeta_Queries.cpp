// The Oracle generator's data-dictionary queries, one per metadata kind.
#include "RtlString.h"
#include "uQXPhysOracleMeta.h"
#include "uQXStanParam.h"

namespace Quonix {

namespace {

using enum TQXDataType;
using enum TQXDataAttribute;

// Versions are packed as one number with two digits for each part after the first: 8.1.5 becomes 8
// 01 05 00 00 and 9.0.1.1.1 becomes 9 00 01 01 01, so a plain >= compares them in order.
constexpr int64_t CCurrentSchemaVersion = 801050000;  // SYS_CONTEXT, descending and expression indexes
constexpr int64_t CSubqueryVersion = 801000000;       // scalar subqueries in the select list
constexpr int64_t CNineVersion = 900010101;           // INDEX_NAME and INDEX_OWNER of constraints
constexpr int64_t CRecycleBinVersion = 1000000000;    // dropped tables kept as BIN$ names

// These are result columns 1 and 2, so the first column a query adds after them is number 3. The
// ORDER BY clauses below use such positions, and a column inserted here or in a select list shifts
// them.
constexpr const char16_t* CHead = u"SELECT TO_NUMBER(NULL) AS RECNO, TO_CHAR(NULL) AS CATALOG_NAME, ";

// The ordinal is written into the SQL text and comes back as a column value, so the server returns
// the numbers of this enumeration.
constexpr int Ord(TQXDataType AType) { return static_cast<int>(AType); }

// Bit n of the mask stands for the attribute with ordinal n; an empty list gives 0.
constexpr int Attrs(std::initializer_list<TQXDataAttribute> AAttrs) {
  int result = 0;
  for (TQXDataAttribute a : AAttrs) result |= 1 << static_cast<int>(a);
  return result;
}

// An Oracle type name, the data type it reads as and its attributes (with caBase); AInAttr false:
// the attribute DECODE leaves it to the default.
struct TOraType {
  // Only the pointer is kept, so it must point at text that outlives the table, as the string
  // literals used here do.
  const char16_t* Name;
  TQXDataType Type;
  int Attributes;
  bool InAttr = true;
};

// The table is built once, on the first call, and shared by TypeOf and AttrOf. The names are
// distinct, so their order does not change what a DECODE built from them returns.
const std::vector<TOraType>& OraTypes() {
  static const std::vector<TOraType> types = [] {
    const int plain = Attrs({caSearchable, caBase}), fixed = Attrs({caSearchable, caFixedLen, caBase});
    const int blob = Attrs({caBlobData, caBase});
    std::vector<TOraType> t = {
        {u"CHAR", dtAnsiString, fixed},
        {u"VARCHAR", dtAnsiString, plain},
        {u"VARCHAR2", dtAnsiString, plain},
        {u"NCHAR", dtWideString, fixed},
        {u"NCHAR VARYING", dtWideString, plain},
        {u"NVARCHAR2", dtWideString, plain},
        {u"NUMBER", dtFmtBCD, plain},
        {u"FLOAT", dtDouble, plain},
        {u"DATE", dtDateTime, plain},
        {u"RAW", dtByteString, plain},
        {u"LONG", dtMemo, blob},
        {u"LONG RAW", dtBlob, blob},
        {u"ROWID", dtAnsiString, Attrs({caSearchable, caAllowNull, caFixedLen, caROWID, caBase})},
        {u"UROWID", dtAnsiString, Attrs({caSearchable, caAllowNull, caROWID, caBase})},
        {u"NCLOB", dtWideHMemo, blob},
        {u"CLOB", dtHMemo, blob},
        {u"BLOB", dtHBlob, blob},
        {u"BFILE", dtHBFile, Attrs({caBlobData, caVolatile, caBase})},
        {u"CFILE", dtHBFile, Attrs({caBlobData, caVolatile, caBase})},
        {u"NATIVE INTEGER", dtInt32, plain},
        {u"BINARY_INTEGER", dtInt32, plain},
        {u"REF CURSOR", dtCursorRef, Attrs({caAllowNull})},
        {u"PL/SQL BOOLEAN", dtBoolean, 0},
        {u"TIME", dtDateTimeStamp, plain},
        {u"TIME WITH TIME ZONE", dtDateTimeStamp, plain},
        {u"TIMESTAMP", dtDateTimeStamp, plain},
    };
    static const char16_t* const CFractions[] = {u"TIMESTAMP(1)", u"TIMESTAMP(2)", u"TIMESTAMP(3)",
                                                 u"TIMESTAMP(4)", u"TIMESTAMP(5)", u"TIMESTAMP(6)",
                                                 u"TIMESTAMP(7)", u"TIMESTAMP(8)", u"TIMESTAMP(9)"};
    // These names take part in TypeOf, but with InAttr false AttrOf skips them. A TIMESTAMP(6)
    // column therefore reads as dtDateTimeStamp and gets the default attributes, without the
    // caSearchable that plain TIMESTAMP has.
    for (const char16_t* name : CFractions) t.push_back({name, dtDateTimeStamp, 0, false});
    t.insert(t.end(), {{u"TIMESTAMP WITH TIME ZONE", dtDateTimeStamp, plain},
                       {u"TIMESTAMP WITH LOCAL TIME ZONE", dtDateTimeStamp, plain},
                       {u"INTERVAL YEAR TO MONTH", dtTimeIntervalYM, plain},
                       {u"INTERVAL DAY TO SECOND", dtTimeIntervalDS, plain},
                       {u"BINARY_FLOAT", dtSingle, plain},
                       {u"BINARY_DOUBLE", dtDouble, plain}});
    return t;
  }();
  return types;
}

// The data type of an Oracle type name in column ACol.
String TypeOf(const String& ACol) {
  // Writes DECODE(col, 'CHAR', n, 'VARCHAR', n, ..., 0). The server does the mapping row by row,
  // and a name outside the table, such as a user-defined type, yields 0.
  String result = u"DECODE(" + ACol + u", ";
  for (const TOraType& t : OraTypes()) result += QuotedStr(t.Name) + u", " + IntToStr(Ord(t.Type)) + u", ";
  return result + u"0)";
}

// The attributes of an Oracle type name in column ACol, with the nullability of column
// ANullable and the default of column ADefault when named; ABase: with caBase.
String AttrOf(const String& ACol, const String& ANullable, const String& ADefault, bool ABase) {
  const int base = Attrs({caBase});
  // Without ABase the caBase bit is masked out of the table's values and of the default alike, so
  // an unknown type then yields 0.
  auto value = [&](int AAttrs) { return IntToStr(ABase ? AAttrs : AAttrs & ~base); };
  String result = u"DECODE(" + ACol + u", ";
  for (const TOraType& t : OraTypes())
    if (t.InAttr) result += QuotedStr(t.Name) + u", " + value(t.Attributes) + u", ";
  result += value(base) + u") + ";
  // The result is a sum the server works out: 2 is added for a nullable column and 128 for one
  // with a default. A nullable column with a default thus gets its type's mask + 2 + 128. With no
  // nullability column, as for routine arguments, the 2 is a constant.
  result += ANullable.empty() ? String(u"2") : u"DECODE(" + ANullable + u", 'Y', 2, 0)";
  // DECODE treats two NULLs as equal, unlike the = operator, so a NULL in ADefault is matched and
  // adds 0.
  if (!ADefault.empty()) result += u" + DECODE(" + ADefault + u", NULL, 0, 128)";
  return result;
}

// ALen is the column that measures character types. RAW is measured in bytes by DATA_LENGTH
// whatever ALen is, ROWID gets the 18 characters of its text form, and other types get NULL. The
// text names DATA_TYPE without an alias, so the query must have just one such column in reach.
String LengthOf(const String& ALen) {
  return u"DECODE(DATA_TYPE, 'CHAR', " + ALen + u", 'VARCHAR', " + ALen + u", 'VARCHAR2', " + ALen + u", 'NCHAR', " +
         ALen + u", 'NCHAR VARYING', " + ALen + u", 'NVARCHAR2', " + ALen + u", 'RAW', DATA_LENGTH, 'ROWID', 18, NULL)";
}

}  // namespace

// One dictionary query: its select part and the conditions added one by one, with the
// parameters they use added to the generator's list.
class TQXPhysOraCommandGenerator::TDictQuery {
 public:
  // A reference, and Param writes to the generator's list through it, so the query must not
  // outlive the generator; GetSelectMetaInfo keeps it as a local.
  TQXPhysOraCommandGenerator& FGen;
  // Callers assign the select part up to the end of its FROM clause first and only then call Add,
  // since a later assignment would drop the conditions already written.
  String FText;
  // FCurrentSchema must stay declared before FCur: members are initialized in declaration order,
  // and the initializer of FCur reads it.
  const bool FNine, FCurrentSchema;
  const String FV, FCur;

  TDictQuery(TQXPhysOraCommandGenerator& AGen)
      : FGen(AGen),
        FNine(AGen.FConnMeta->GetServerVersion() >= CNineVersion),
        FCurrentSchema(AGen.FConnMeta->GetServerVersion() >= CCurrentSchemaVersion),
        FV(AGen.FUseDBAViews ? u"SYS.DBA" : u"SYS.ALL"),
        FCur(FCurrentSchema ? u"SYS_CONTEXT('USERENV', 'CURRENT_SCHEMA')" : u"USER") {}

  void Add(const String& ACondition) {
    // Owners returns an empty text when nothing is to be restricted; skipping it here avoids a
    // dangling WHERE or AND.
    if (ACondition.empty()) return;
    FText += (FHasCondition ? u" AND " : u" WHERE ") + ACondition;
    FHasCondition = true;
  }
  // ":AName", a new parameter of the generator's list.
  String Param(const char16_t* AName, TFieldType AType = TFieldType::ftString) {
    // A call appends one parameter without a value, so it must be made once for each marker and in
    // the order of the markers in the text. Without a list the marker is still written. Strings
    // get size 50, other types -1.
    if (FGen.FParams) FGen.FParams->Add(AName, AType, AType == TFieldType::ftString ? 50 : -1, TParamType::ptInput);
    return u":" + String(AName);
  }
  void AddWildcard(const String& AWildcard, const char16_t* AColumn) {
    // An empty wildcard adds neither a condition nor a parameter. The pattern is bound as it
    // stands, with no ESCAPE, so % and _ in it act as LIKE wildcards.
    if (!AWildcard.empty()) Add(String(AColumn) + u" LIKE " + Param(u"WIL"));
  }

  // The current schema is an SQL expression the server evaluates, so it goes in unquoted; only a
  // given name becomes a literal.
  String Schema(const String& ASchema) const { return ASchema.empty() ? FCur : QuotedStr(ASchema); }
  String Scope(const String& ACol) const {
    // DECODE takes the first match, and the current schema is tested first: 0 is the session's
    // own, 2 a system schema, 1 any other. A session whose schema is SYS therefore sees its own
    // objects as 0, not 2.
    return u"DECODE(" + ACol + u", " + FCur + u", 0, 'SYS', 2, 'SYSTEM', 2, 'INFORMATION_SCHEMA', 2, 1)";
  }
  String Owners(const String& ACol, const String& ASchema, TQXPhysObjectScopes AScopes) const {
    using enum TQXPhysObjectScope;
    // A named schema decides alone and the scopes are then ignored.
    if (!ASchema.empty()) return ACol + u" = " + QuotedStr(ASchema);
    // No scope and all three scopes mean the same: no restriction on the owner.
    if (AScopes.Empty() || AScopes == TQXPhysObjectScopes{osMy, osOther, osSystem}) return String();
    String result;
    auto alt = [&](const String& ACond) { result += (result.empty() ? u"" : u" OR ") + ACond; };
    if (AScopes.Contains(osMy)) alt(ACol + u" = " + FCur);
    if (AScopes.Contains(osSystem)) alt(ACol + u" IN ('SYS', 'SYSTEM', 'INFORMATION_SCHEMA')");
    if (AScopes.Contains(osOther)) alt(ACol + u" NOT IN ('SYS', 'SYSTEM', 'INFORMATION_SCHEMA', " + FCur + u")");
    // The parentheses are needed because Add joins with AND, which binds tighter than OR. For osMy
    // and osOther the result is (OWNER = cur OR OWNER NOT IN ('SYS', ..., cur)), with cur the
    // current schema expression.
    return u"(" + result + u")";
  }
  // Before 9.0.1.1.1 the constraint's own name stands in for the name of its index.
  String Idx(const char16_t* A) const { return String(A) + (FNine ? u".INDEX_NAME" : u".CONSTRAINT_NAME"); }
  String Own(const char16_t* A) const {
    // INDEX_OWNER is NULL for constraints that have no index, foreign keys among them; NVL then
    // falls back to the owner of the constraint.
    return FNine ? u"NVL(" + String(A) + u".INDEX_OWNER, " + A + u".OWNER)" : String(A) + u".OWNER";
  }
  String Sort(const char16_t* APrefix) const {
    // Older servers get the constant 'A' under the same alias, so the column count and the ORDER
    // BY positions do not depend on the version.
    return FCurrentSchema ? u"DECODE(" + String(APrefix) + u"DESCEND, 'ASC', 'A', 'D') AS SORT_ORDER, "
                          : String(u"'A' AS SORT_ORDER, ");
  }
  // CHAR_LENGTH counts characters and DATA_LENGTH bytes: a VARCHAR2(10 CHAR) column in a database
  // with four-byte characters has 10 in the first and 40 in the second.
  String Len() const { return LengthOf(FNine ? u"CHAR_LENGTH" : u"DATA_LENGTH"); }

 private:
  bool FHasCondition = false;
};

// Each kind sets the select part, adds its conditions and returns the text with an ORDER BY on
// column positions; a kind without a query returns an empty text. The catalog and the object name
// are not read: the object is left as the marker :OBJ, whose value is not set here. ABaseObject is
// only tested for being empty, and its value is likewise left to :BAS.
String TQXPhysOraCommandGenerator::GetSelectMetaInfo(TQXPhysMetaInfoKind AKind, const String&, const String& ASchema,
                                                     const String& ABaseObject, const String&, const String& AWildcard,
                                                     TQXPhysObjectScopes AObjectScopes, TQXPhysTableKinds ATableKinds,
                                                     uint16_t AOverload) {
  using enum TQXPhysMetaInfoKind;
  using enum TQXPhysTableKind;
  TDictQuery q(*this);
  const String& V = q.FV;
  const String head = CHead, schema = q.Schema(ASchema);
  const int64_t server = FConnMeta->GetServerVersion();
  switch (AKind) {
    case mkSchemas:
      q.FText = head + u"USERNAME AS SCHEMA_NAME FROM " + V + u"_USERS";
      q.AddWildcard(AWildcard, u"USERNAME");
      return q.FText + u" ORDER BY 3";
    case mkTables: {
      q.FText = head +
                u"OWNER AS SCHEMA_NAME, OBJECT_NAME AS TABLE_NAME, DECODE(TEMPORARY, 'Y', 3, DECODE(OBJECT_TYPE, "
                u"'TABLE', 1, 'SYNONYM', 0, 2)) AS TABLE_TYPE, " +
                q.Scope(u"OWNER") + u" AS TABLE_SCOPE FROM " + V + u"_OBJECTS";
      String types;
      if (ATableKinds.Contains(tkTable) || ATableKinds.Contains(tkTempTable)) types += u"'TABLE', ";
      if (ATableKinds.Contains(tkView)) types += u"'VIEW', 'MATERIALIZED VIEW', ";
      if (ATableKinds.Contains(tkSynonym)) types += u"'SYNONYM', ";
      // The substr cuts the trailing comma and space. When no requested kind maps to an object
      // type, 0 = 1 makes the query return no rows instead of leaving an invalid empty IN list.
      q.Add(types.empty() ? String(u"0 = 1") : u"OBJECT_TYPE IN (" + types.substr(0, types.size() - 2) + u")");
      q.AddWildcard(AWildcard, u"OBJECT_NAME");
      q.Add(q.Owners(u"OWNER", ASchema, AObjectScopes));
      if (server >= CCurrentSchemaVersion) {
        // When both tkTable and tkTempTable are asked for, neither filter is added, and TABLE_TYPE
        // tells the rows apart: 3 for temporary, 1 for ordinary tables.
        if (!ATableKinds.Contains(tkTempTable))
          q.Add(u"TEMPORARY = 'N'");
        else if (ATableKinds == TQXPhysTableKinds{tkTempTable})
          q.Add(u"TEMPORARY = 'Y'");
      }
      if (server >= CRecycleBinVersion) q.Add(u"OBJECT_NAME NOT LIKE 'BIN$%'");
      return q.FText + u" ORDER BY 3, 4";
    }
    case mkTableFields:
      // A type with an owner is user-defined and is named "OWNER"."TYPE". FLOAT columns can report
      // a binary precision up to 126, which LEAST caps at 38, and GREATEST turns a negative scale,
      // as in NUMBER(5,-2), into 0. A NULL precision or scale stays NULL.
      q.FText = head + u"OWNER AS SCHEMA_NAME, TABLE_NAME, COLUMN_NAME, COLUMN_ID AS COLUMN_POSITION, " +
                TypeOf(u"DATA_TYPE") +
                u" AS COLUMN_DATATYPE, DECODE(DATA_TYPE_OWNER, NULL, DATA_TYPE, '\"' || DATA_TYPE_OWNER || '\".\"' "
                u"|| DATA_TYPE || '\"') AS COLUMN_TYPENAME, " +
                AttrOf(u"DATA_TYPE", u"NULLABLE", u"DEFAULT_LENGTH", true) +
                u" AS COLUMN_ATTRIBUTES, LEAST(DATA_PRECISION, 38) AS COLUMN_PRECISION, GREATEST(DATA_SCALE, 0) AS "
                u"COLUMN_SCALE, " +
                q.Len() + u" AS COLUMN_LENGTH FROM " + V + u"_TAB_COLUMNS";
      q.Add(u"OWNER = " + schema);
      q.Add(u"TABLE_NAME = " + q.Param(u"OBJ"));
      q.AddWildcard(AWildcard, u"COLUMN_NAME");
      return q.FText + u" ORDER BY 6";
    case mkIndexes: {
      q.FText = head + u"I.OWNER AS SCHEMA_NAME, I.TABLE_NAME, I.INDEX_NAME, ";
      // Servers before 8.1 take no scalar subquery in a select list, so there the constraints are
      // outer joined by name; both forms produce the same columns.
      const bool joined = server < CSubqueryVersion;
      if (joined) {
        q.FText +=
            u"C.CONSTRAINT_NAME AS PKEY_NAME, DECODE(I.UNIQUENESS, 'NONUNIQUE', 0, 'UNIQUE', "
            u"NVL(DECODE(C.CONSTRAINT_TYPE, 'P', 2, 1), 1)) INDEX_TYPE ";
      } else {
        // The text is used twice, for the key's name and for the index type. A table has at most
        // one primary key, so the scalar subquery cannot return a second row, and where it finds
        // none NVL turns the type into 1.
        const String p = u"FROM " + V + u"_CONSTRAINTS C WHERE " + q.Own(u"C") +
                         u" = I.OWNER AND C.TABLE_NAME = I.TABLE_NAME AND " + q.Idx(u"C") +
                         u" = I.INDEX_NAME AND C.CONSTRAINT_TYPE = 'P'";
        q.FText += (q.FNine ? u"TO_CHAR(" : u"(") + String(u"(SELECT C.CONSTRAINT_NAME ") + p +
                   u")) AS PKEY_NAME, DECODE(UNIQUENESS, 'NONUNIQUE', 0, 'UNIQUE', NVL((SELECT "
                   u"DECODE(CONSTRAINT_TYPE, 'P', 2, 1) " +
                   p + u"), 1)) INDEX_TYPE ";
      }
      q.FText += u"FROM " + V + u"_INDEXES I" + (joined ? u", " + V + u"_CONSTRAINTS C" : String());
      // The filter is on the owner of the table, while SCHEMA_NAME reports the owner of the index;
      // the two can differ.
      q.Add(u"I.TABLE_OWNER = " + schema);
      q.Add(u"I.TABLE_NAME = " + q.Param(u"OBJ"));
      if (joined) {
        // Both conditions need the (+): an index without a constraint of its name has no row in C,
        // and a plain condition on C would drop it.
        q.Add(u"I.OWNER = C.OWNER (+)");
        q.Add(u"I.INDEX_NAME = C.CONSTRAINT_NAME (+)");
      }
      // Leaves out the indexes the server creates itself for LOB columns. I.INDEX_TYPE is the
      // dictionary's column, not the numeric alias in the select list.
      q.Add(u"I.INDEX_TYPE <> 'LOB'");
      q.AddWildcard(AWildcard, u"I.INDEX_NAME");
      // Puts the primary key's index (2) first, then unique ones (1), then the rest (0), by name
      // within each group. NONUNIQUE is tested first, so a primary key enforced by a non-unique
      // index counts as 0.
      return q.FText + u" ORDER BY 7 DESC, 5 ASC";
    }
    case mkIndexFields: {
      const bool expressions = server >= CCurrentSchemaVersion;
      q.FText = head +
                u"C.INDEX_OWNER AS SCHEMA_NAME, C.TABLE_NAME, C.INDEX_NAME, SUBSTR(C.COLUMN_NAME, 1, 30) AS "
                u"COLUMN_NAME, C.COLUMN_POSITION, " +
                q.Sort(u"C.") + u"TO_CHAR(NULL) AS FILTER, " +
                (expressions ? u"E.COLUMN_EXPRESSION " : u"NULL AS COLUMN_EXPRESSION ") + u"FROM " + V +
                u"_IND_COLUMNS C" + (expressions ? u", " + V + u"_IND_EXPRESSIONS E" : String());
      q.Add(u"C.TABLE_OWNER = " + schema);
      q.Add(u"C.TABLE_NAME = " + q.Param(u"BAS"));
      q.Add(u"C.INDEX_NAME = " + q.Param(u"OBJ"));
      // Only expression columns have a row in E, so all five conditions carry the (+) to keep
      // ordinary index columns, which then get a NULL expression.
      if (expressions)
        for (const char16_t* col : {u"TABLE_OWNER", u"TABLE_NAME", u"INDEX_OWNER", u"INDEX_NAME", u"COLUMN_POSITION"})
          q.Add(u"C." + String(col) + u" = E." + col + u" (+)");
      q.AddWildcard(AWildcard, u"C.COLUMN_NAME");
      return q.FText + u" ORDER BY 7";
    }
    case mkPrimaryKey:
      // The constant 2 is the code that mkIndexes gives to the index of a primary key.
      q.FText = head + q.Own(u"C") + u" AS SCHEMA_NAME, C.TABLE_NAME, " + q.Idx(u"C") +
                u", C.CONSTRAINT_NAME AS PKEY_NAME, 2 AS INDEX_TYPE FROM " + V + u"_CONSTRAINTS C";
      q.Add(u"C.CONSTRAINT_TYPE = 'P'");
      q.Add(q.Own(u"C") + u" = " + schema);
      q.Add(u"C.TABLE_NAME = " + q.Param(u"OBJ"));
      q.AddWildcard(AWildcard, u"C.CONSTRAINT_NAME");
      return q.FText + u" ORDER BY 5";
    case mkPrimaryKeyFields: {
      const String outer = head +
                           u"INDEX_OWNER AS SCHEMA_NAME, TABLE_NAME, INDEX_NAME, SUBSTR(COLUMN_NAME, 1, 30) AS "
                           u"COLUMN_NAME, COLUMN_POSITION, " +
                           q.Sort(u"") + u"TO_CHAR(NULL) AS FILTER FROM " + V +
                           u"_IND_COLUMNS WHERE (INDEX_OWNER, INDEX_NAME, TABLE_OWNER, TABLE_NAME) = (";
      // FText holds only the inner query, which finds the index behind the primary key. The tuple
      // comparison needs at most one row from it, which holds as a table has one primary key;
      // without one it compares with NULL and the query returns no rows.
      q.FText = u"SELECT " + q.Own(u"C") + u", " + q.Idx(u"C") + u", " + q.Own(u"C") + u", C.TABLE_NAME FROM " + V +
                u"_CONSTRAINTS C";
      q.Add(u"C.CONSTRAINT_TYPE = 'P'");
      q.Add(q.Own(u"C") + u" = " + schema);
      // The added parenthesis closes the subquery opened in outer, so this must stay its last
      // condition; the wildcard after it applies to the outer query.
      q.Add(u"C.TABLE_NAME = " + q.Param(u"BAS") + u")");
      String result = outer + q.FText;
      if (!AWildcard.empty()) result += u" AND COLUMN_NAME LIKE " + q.Param(u"WIL");
      return result + u" ORDER BY 7";
    }
    case mkForeignKeys:
      // C is the foreign key and C2 the key it refers to. It is an inner join, so a foreign key
      // whose C2 is not in the view read gives no row. UPDATE_RULE is a constant because Oracle
      // has no ON UPDATE action.
      q.FText = head + q.Own(u"C") +
                u" AS SCHEMA_NAME, C.TABLE_NAME, C.CONSTRAINT_NAME AS FKEY_NAME, TO_CHAR(NULL) AS PKEY_CATALOG_NAME, " +
                q.Own(u"C2") +
                u" AS PKEY_SCHEMA_NAME, C2.TABLE_NAME AS PKEY_TABLE_NAME, DECODE(C.DELETE_RULE, 'CASCADE', 1, "
                u"'SET NULL', 3, 0) AS DELETE_RULE, 0 AS UPDATE_RULE FROM " +
                V + u"_CONSTRAINTS C, " + V + u"_CONSTRAINTS C2";
      q.Add(u"C.R_OWNER = C2.OWNER");
      q.Add(u"C.R_CONSTRAINT_NAME = C2.CONSTRAINT_NAME");
      q.Add(u"C.CONSTRAINT_TYPE = 'R'");
      q.Add(u"C.OWNER = " + schema);
      q.Add(u"C.TABLE_NAME = " + q.Param(u"OBJ"));
      q.AddWildcard(AWildcard, u"C.CONSTRAINT_NAME");
      return q.FText + u" ORDER BY 5";
    case mkForeignKeyFields:
      q.FText = head + q.Own(u"C") +
                u" AS SCHEMA_NAME, C.TABLE_NAME, C.CONSTRAINT_NAME AS FKEY_NAME, L.COLUMN_NAME, L2.COLUMN_NAME AS "
                u"PKEY_COLUMN_NAME, NVL(L.POSITION, 1) AS COLUMN_POSITION FROM " +
                V + u"_CONSTRAINTS C, " + V + u"_CONSTRAINTS C2, " + V + u"_CONS_COLUMNS L, " + V + u"_CONS_COLUMNS L2";
      // L and L2 are the columns of the two keys, paired by position; without that condition a
      // two-column key would give four rows instead of two. The NVL on both sides is needed
      // because NULL = NULL is not true in SQL.
      for (const char16_t* cond :
           {u"C.R_OWNER = C2.OWNER", u"C.R_CONSTRAINT_NAME = C2.CONSTRAINT_NAME", u"L.OWNER = C.OWNER",
            u"L.TABLE_NAME = C.TABLE_NAME", u"L.CONSTRAINT_NAME = C.CONSTRAINT_NAME", u"L2.OWNER = C2.OWNER",
            u"L2.TABLE_NAME = C2.TABLE_NAME", u"L2.CONSTRAINT_NAME = C2.CONSTRAINT_NAME",
            u"NVL(L.POSITION, 1) = NVL(L2.POSITION, 1)", u"C.CONSTRAINT_TYPE = 'R'"})
        q.Add(cond);
      q.Add(q.Own(u"C") + u" = " + schema);
      q.Add(u"C.TABLE_NAME = " + q.Param(u"BAS"));
      q.Add(u"C.CONSTRAINT_NAME = " + q.Param(u"OBJ"));
      q.AddWildcard(AWildcard, u"L.COLUMN_NAME");
      return q.FText + u" ORDER BY 8";
    case mkPackages:
      q.FText = head + u"OWNER AS SCHEMA_NAME, OBJECT_NAME AS PACKAGE_NAME, " + q.Scope(u"OWNER") +
                u" AS PACKAGE_SCOPE FROM " + V + u"_OBJECTS";
      // The body is a separate object of type PACKAGE BODY, so a package is listed once.
      q.Add(u"OBJECT_TYPE = 'PACKAGE'");
      q.Add(q.Owners(u"OWNER", ASchema, AObjectScopes));
      q.AddWildcard(AWildcard, u"OBJECT_NAME");
      return q.FText + u" ORDER BY 3, 4";
    case mkProcs:
      // A function's result is an argument row without a name. For a function with parameters A IN
      // and B IN/OUT there are three rows: the one nameless row gives PROC_TYPE 1, IN_PARAMS is 2
      // (A, B) and OUT_PARAMS is 2 (B, the result). Grouping by OVERLOAD keeps overloads apart.
      if (!ABaseObject.empty()) {
        // The routines of a package, from their arguments (ALL_ARGUMENTS has no DBA_ twin).
        q.FText = head +
                  u"A.* FROM ( SELECT OWNER AS SCHEMA_NAME, PACKAGE_NAME AS PACK_NAME, OBJECT_NAME AS PROC_NAME, "
                  u"TO_NUMBER(OVERLOAD) AS OVERLOAD, DECODE(COUNT(DECODE(ARGUMENT_NAME, NULL, 1, NULL)), 1, 1, 0) "
                  u"AS PROC_TYPE, " +
                  q.Scope(u"OWNER") +
                  u" AS PROC_SCOPE, COUNT(DECODE(IN_OUT, 'IN', DECODE(DATA_TYPE, NULL, NULL, 1), 'IN/OUT', 1, "
                  u"NULL)) AS IN_PARAMS, COUNT(DECODE(IN_OUT, 'OUT', 1, 'IN/OUT', 1, NULL)) AS OUT_PARAMS FROM "
                  u"ALL_ARGUMENTS";
        q.Add(u"PACKAGE_NAME = " + q.Param(u"BAS"));
        q.Add(u"OWNER = " + schema);
        q.AddWildcard(AWildcard, u"OBJECT_NAME");
        // Fields and elements of composite arguments have rows at deeper levels, which would
        // inflate the counts.
        q.Add(u"DATA_LEVEL = 0");
        return q.FText + u" GROUP BY OWNER, PACKAGE_NAME, OBJECT_NAME, OVERLOAD ) A ORDER BY 3, 4, 5, 6";
      }
      // Returns the same columns as the package branch; the parameter counts are NULL because the
      // objects view does not hold them.
      q.FText = head +
                u"OWNER AS SCHEMA_NAME, TO_CHAR(NULL) AS PACK_NAME, OBJECT_NAME AS PROC_NAME, TO_NUMBER(NULL) AS "
                u"OVERLOAD, DECODE(OBJECT_TYPE, 'FUNCTION', 1, 'PROCEDURE', 0) AS PROC_TYPE, " +
                q.Scope(u"OWNER") +
                u" AS PROC_SCOPE, TO_NUMBER(NULL) AS IN_PARAMS, TO_NUMBER(NULL) AS OUT_PARAMS FROM " + V + u"_OBJECTS";
      q.Add(u"OBJECT_TYPE IN ('PROCEDURE', 'FUNCTION')");
      q.Add(q.Owners(u"OWNER", ASchema, AObjectScopes));
      q.AddWildcard(AWildcard, u"OBJECT_NAME");
      return q.FText + u" ORDER BY 3, 5";
    case mkProcArgs:
      // PARAM_TYPE is 1 for IN, 2 for OUT, 3 for IN/OUT and 4 for a function's result, an OUT row
      // without a name. The result has position 0, so ORDER BY 8 puts it first. A type reported as
      // UNDEFINED is named from its quoted owner, name and, if present, subname.
      q.FText = head +
                u"OWNER AS SCHEMA_NAME, PACKAGE_NAME AS PACK_NAME, OBJECT_NAME AS PROC_NAME, OVERLOAD, "
                u"NVL(ARGUMENT_NAME, 'Result') AS PARAM_NAME, POSITION AS PARAM_POSITION, DECODE(IN_OUT, 'IN', 1, "
                u"'IN/OUT', 3, 'OUT', DECODE(ARGUMENT_NAME, NULL, 4, 2)) AS PARAM_TYPE, " +
                TypeOf(u"DATA_TYPE") +
                u" AS PARAM_DATATYPE, DECODE(DATA_TYPE, 'UNDEFINED', '\"' || TYPE_OWNER || '\".\"' || TYPE_NAME || "
                u"'\"' || DECODE(TYPE_SUBNAME, NULL, NULL, '.\"' || TYPE_SUBNAME || '\"'), DATA_TYPE) AS "
                u"PARAM_TYPENAME, " +
                AttrOf(u"DATA_TYPE", String(), String(), false) +
                u" AS PARAM_ATTRIBUTES, LEAST(DATA_PRECISION, 38) AS PARAM_PRECISION, GREATEST(DATA_SCALE, 0) AS "
                u"PARAM_SCALE, " +
                q.Len() + u" AS PARAM_LENGTH FROM ALL_ARGUMENTS";
      // Without the IS NULL test a standalone routine would be mixed with package routines of the
      // same name.
      q.Add(ABaseObject.empty() ? String(u"PACKAGE_NAME IS NULL") : u"PACKAGE_NAME = " + q.Param(u"BAS"));
      q.Add(u"OWNER = " + schema);
      q.Add(u"OBJECT_NAME = " + q.Param(u"OBJ"));
      // Tests the dictionary's ARGUMENT_NAME, not the 'Result' alias, so with a wildcard the
      // nameless result row drops out.
      q.AddWildcard(AWildcard, u"ARGUMENT_NAME");
      // Overload 0 stands for a routine that is not overloaded, whose OVERLOAD is NULL in the
      // dictionary.
      q.Add(AOverload ? u"OVERLOAD = " + q.Param(u"OVE", TFieldType::ftInteger) : String(u"OVERLOAD IS NULL"));
      q.Add(u"DATA_LEVEL = 0");
      // Drops the row without a type that can stand for a routine with no parameters.
      q.Add(u"DATA_TYPE IS NOT NULL");
      return q.FText + u" ORDER BY 8";
    case mkGenerators:
      q.FText = head + u"SEQUENCE_OWNER AS SCHEMA_NAME, SEQUENCE_NAME AS GENERATOR_NAME, " +
                q.Scope(u"SEQUENCE_OWNER") + u" AS GENERATOR_SCOPE FROM " + V + u"_SEQUENCES";
      q.AddWildcard(AWildcard, u"SEQUENCE_NAME");
      q.Add(q.Owners(u"SEQUENCE_OWNER", ASchema, AObjectScopes));
      return q.FText + u" ORDER BY 3, 4";
    default:
      // Catalogs and result-set fields have no query here.
      return String();
  }
}

}  // namespace Quonix
