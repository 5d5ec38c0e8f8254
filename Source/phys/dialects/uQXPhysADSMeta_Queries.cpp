// The catalog-procedure queries of the Advantage and NexusDB dialects (see
// uQXPhysADSMeta_Internal.h).
#include "RtlString.h"
#include "uQXPhysADSMeta_Internal.h"
#include "uQXStanParam.h"

namespace Quonix {

namespace {

using enum TQXPhysMetaInfoKind;
using enum TQXDataType;
using enum TQXDataAttribute;
using enum TQXPhysObjectScope;
using enum TQXPhysTableKind;

// An ordinal as the text writes it.
template <typename TEnum>
String Num(TEnum AValue) {
  // IntToStr turns the ordinal into digits, so the enum's numeric value goes straight into the SQL
  // text. Renumbering an enum therefore changes what these queries return.
  return IntToStr(Ord(AValue));
}

// One query: its text, the filters added one by one (each SELECT of a UNION ALL with a WHERE of
// its own), and a parameter for each marker written.
class TQuery {
 public:
  TQuery(const TQXPhysCatalogProcStyle& AStyle, TQXParams* AParams) : FStyle(AStyle), FParams(AParams) {}

  // ":" + AName, with a new string parameter of that name.
  String Mark(const char16_t* AName) {
    // The same name may be registered more than once: each marker written gets its own entry, so
    // the collection matches the text position by position. With a null collection the marker is
    // still written and only the registration is skipped.
    if (FParams) FParams->Add(AName, TFieldType::ftString, FStyle.ParamSize, TParamType::ptInput);
    return u":" + String(AName);
  }
  // The marker of a value, or AEmpty when there is none.
  String Value(const char16_t* AName, const String& AValue, const char16_t* AEmpty = u"NULL") {
    // An empty value adds no parameter at all, because AEmpty goes into the text as a literal
    // piece of SQL. The number of parameters therefore depends on which names the request fills
    // in.
    return AValue.empty() ? String(AEmpty) : Mark(AName);
  }
  // The first condition after the start of a SELECT opens the WHERE and later ones join with AND.
  // Adding "X" and then "Y" gives " WHERE X AND Y". Conditions must be added before GROUP BY or
  // ORDER BY is appended, since they go to the end of the text.
  void Add(const String& ACondition) {
    Text += (FHasCondition ? u" AND " : u" WHERE ") + ACondition;
    FHasCondition = true;
  }
  // An empty wildcard means no filter, so neither a condition nor a WIL parameter is added.
  // Otherwise the pattern is bound as a value and never spliced into the text.
  void AddWildcard(const char16_t* AColumn, const String& AWildcard) {
    if (!AWildcard.empty()) Add(String(AColumn) + u" LIKE " + Mark(u"WIL"));
  }
  // A further SELECT, whose filters start a WHERE of their own.
  void Union(const String& ASelect) {
    // Clearing the flag makes the next Add write WHERE again. Without it the second SELECT would
    // begin its filters with AND.
    Text += ASelect;
    FHasCondition = false;
  }

  // The builder also appends to this directly. Such appends do not touch FHasCondition, so a new
  // SELECT that is to have filters after earlier ones has to go through Union.
  String Text;

 private:
  // Held by reference, so the style must outlive the query.
  const TQXPhysCatalogProcStyle& FStyle;
  // The caller keeps ownership; null means the text is wanted without its parameters.
  TQXParams* FParams;
  bool FHasCondition = false;
};

// The pieces joined in order: a braced list is read from left to right, so the markers of the
// pieces add their parameters in text order.
String Joined(std::initializer_list<String> APieces) {
  // Markers must be made inside the braces of the call. As operands of a chain of + they would
  // have no such guaranteed order, and the parameters could be registered in an order that differs
  // from the text.
  String result;
  for (const String& p : APieces) result += p;
  return result;
}

// One WHEN of a CASE over a type-name column: the type names it matches (one or two) and its value.
struct TBranch {
  const char16_t* Name;
  // Null when the type has a single name.
  const char16_t* Other;
  String Value;
};

// AOpen + one test per branch + " ELSE " + AElse + " END"; each test reads "T = 'NAME'", with
// " OR T = 'OTHER'" for a second name.
String CaseOver(const String& AOpen, const String& AType, std::initializer_list<TBranch> ABranches,
                const String& AElse) {
  // The first branch writes no WHEN of its own, so AOpen has to bring both the CASE and its first
  // WHEN. With type T, the branch SHORT/SHORTINT of value v reads "T = 'SHORT' OR T = 'SHORTINT'
  // THEN v". Names and values are inserted unescaped, so they must be fixed literals or SQL
  // expressions built here.
  String result = AOpen;
  bool first = true;
  for (const TBranch& b : ABranches) {
    if (!first) result += u" WHEN ";
    first = false;
    result += AType + u" = '" + b.Name + u"'";
    if (b.Other) result += u" OR " + AType + u" = '" + b.Other + u"'";
    result += u" THEN " + b.Value;
  }
  return result + u" ELSE " + AElse + u" END";
}

// The data type of a column of type name AType, size ASize and digits ADigits.
String DataTypeExpr(const TQXPhysCatalogProcStyle& AStyle, const String& AType, const String& ASize,
                    const String& ADigits) {
  // A NUMERIC beyond 18 digits of precision or 4 of scale needs the formatted BCD; a narrower one
  // is a BCD.
  const String numeric = u"CASE WHEN (" + ASize + u" - 2 > 18) OR (" + ADigits + u" > 4) THEN " + Num(dtFmtBCD) +
                         u" ELSE " + Num(dtBCD) + u" END";
  // In the NUMERIC test above, size 20 with 4 digits gives 18 and stays dtBCD, while size 21 gives
  // 19 and becomes dtFmtBCD. Five digits of scale give dtFmtBCD whatever the size.
  const String ansi = Num(dtAnsiString), wide = Num(dtWideString), bytes = Num(dtByteString), blob = Num(dtBlob);
  // A type name missing from this list yields 0. A type added here usually needs a look at the
  // attribute, precision, scale and length expressions too, since each keeps a list of its own.
  return CaseOver(AStyle.CaseWhen, AType,
                  {{u"SHORT", u"SHORTINT", Num(dtInt16)},
                   {u"INTEGER", u"Integer", Num(dtInt32)},
                   {u"LONG", nullptr, Num(dtInt64)},
                   {u"AUTOINC", nullptr, Num(dtInt32)},
                   {u"ROWVERSION", nullptr, Num(dtInt64)},
                   {u"DOUBLE", nullptr, Num(dtDouble)},
                   {u"CURDOUBLE", nullptr, Num(dtCurrency)},
                   {u"MONEY", u"Money", Num(dtCurrency)},
                   {u"NUMERIC", u"Numeric", numeric},
                   {u"CHAR", u"CHARACTER", ansi},
                   {u"CICHAR", u"CICHARACTER", ansi},
                   {u"VARCHAR", u"VARCHARFOX", ansi},
                   {u"NCHAR", nullptr, wide},
                   {u"NVARCHAR", nullptr, wide},
                   {u"MEMO", u"Memo", Num(dtMemo)},
                   {u"NMEMO", nullptr, Num(dtWideMemo)},
                   {u"RAW", nullptr, bytes},
                   {u"VARBINARY", u"VARBINARYFOX", bytes},
                   {u"BINARY", u"BLOB", blob},
                   {u"IMAGE", nullptr, blob},
                   {u"DATE", nullptr, Num(dtDate)},
                   {u"SHORTDATE", nullptr, Num(dtDate)},
                   {u"TIME", nullptr, Num(dtTime)},
                   {u"TIMESTAMP", nullptr, Num(dtDateTimeStamp)},
                   {u"MODTIME", nullptr, Num(dtDateTimeStamp)},
                   {u"LOGICAL", nullptr, Num(dtBoolean)}},
                  u"0");
}

// The attributes of a column (ANullable and ADefault given) or of a procedure parameter (both
// empty): by type, plus caDefault for a real default, plus caAllowNull when the column is
// nullable (a parameter always is).
String AttributesExpr(const TQXPhysCatalogProcStyle& AStyle, const String& AType, const String& ANullable,
                      const String& ADefault) {
  // An empty ANullable is the sign for a procedure parameter, so a column caller must pass a real
  // expression here.
  const bool column = !ANullable.empty();
  // Turns a set of attributes into its bit mask as decimal text. caBase is put in for columns, and
  // for parameters only when the style asks for it.
  auto attrs = [&](TQXDataAttributes AAttrs) {
    if (column || AStyle.ParamAttrsBase) AAttrs.Include(caBase);
    return IntToStr(static_cast<int64_t>(AAttrs.Bits()));
  };
  const String fixed = attrs({caSearchable, caFixedLen}), blob = attrs({caBlobData});
  // The result is a sum of masks in parentheses. Adding works like a bitwise OR here because the
  // CASE values never contain caDefault or caAllowNull; putting either into a branch would count
  // that bit twice and carry into a neighbouring one.
  String result = u"(" + CaseOver(AStyle.CaseWhen, AType,
                                  {{u"AUTOINC", nullptr, attrs({caSearchable, caAutoInc, caReadOnly})},
                                   {u"ROWVERSION", nullptr, attrs({caSearchable, caReadOnly, caRowVersion})},
                                   {u"CHAR", u"CHARACTER", fixed},
                                   {u"CICHAR", u"CICHARACTER", fixed},
                                   {u"NCHAR", nullptr, fixed},
                                   {u"MEMO", u"Memo", blob},
                                   {u"NMEMO", nullptr, blob},
                                   {u"RAW", nullptr, fixed},
                                   {u"BINARY", u"BLOB", blob},
                                   {u"IMAGE", nullptr, blob}},
                                  attrs({caSearchable}));
  auto bit = [](TQXDataAttribute AAttr) { return IntToStr(static_cast<int64_t>(TQXDataAttributes{AAttr}.Bits())); };
  // A default counts as real when it is not null, not blank after trimming and not the text NULL.
  // A column whose default reads ' NULL ' therefore adds 0.
  if (!ADefault.empty())
    result += u" + " + String(AStyle.CaseWhen) + u"(" + ADefault + u" IS NOT NULL) AND (TRIM(" + ADefault +
              u") <> '') AND (TRIM(" + ADefault + u") <> 'NULL') THEN " + bit(caDefault) + u" ELSE 0 END";
  const String nullBit = bit(caAllowNull);
  // For a column the server's flag decides row by row; for a parameter the bit is added as a
  // constant.
  if (column)
    result += u" + " + String(AStyle.CaseWhen) + u"(" + ANullable + u" IS NOT NULL) AND (" + ANullable +
              u" = 1) THEN " + nullBit + u" ELSE 0 END";
  else
    result += u" + " + nullBit;
  return result + u")";
}

// The precision, scale and length of a column or parameter.
String PrecisionExpr(const TQXPhysCatalogProcStyle& AStyle, const String& AType, const String& ASize) {
  // The style's adjustment is appended as text behind the size expression, so it has to be a piece
  // of SQL that can follow an operand. Currency types report fixed precisions, and the remaining
  // types report 0.
  return CaseOver(AStyle.CaseWhen, AType,
                  {{u"CURDOUBLE", nullptr, u"15"},
                   {u"MONEY", u"Money", u"19"},
                   {u"NUMERIC", u"Numeric", ASize + AStyle.NumericPrecisionAdjust}},
                  u"0");
}

// Currency types have a fixed scale of 4 and NUMERIC takes the server's digits. Types outside this
// list, floating ones included, report 0.
String ScaleExpr(const TQXPhysCatalogProcStyle& AStyle, const String& AType, const String& ADigits) {
  return CaseOver(AStyle.CaseWhen, AType,
                  {{u"CURDOUBLE", nullptr, u"4"}, {u"MONEY", u"Money", u"4"}, {u"NUMERIC", u"Numeric", ADigits}}, u"0");
}

String LengthExpr(const TQXPhysCatalogProcStyle& AStyle, const String& AType, const String& ASize) {
  // Character types and the RAW and VARBINARY families carry a length. Blob and memo types fall to
  // the ELSE and report 0, although the server gives a size column for them as well.
  return CaseOver(AStyle.CaseWhen, AType,
                  {{u"CHAR", u"CHARACTER", ASize},
                   {u"CICHAR", u"CICHARACTER", ASize},
                   {u"VARCHAR", u"VARCHARFOX", ASize},
                   {u"NCHAR", nullptr, ASize},
                   {u"NVARCHAR", nullptr, ASize},
                   {u"RAW", nullptr, ASize},
                   {u"VARBINARY", u"VARBINARYFOX", ASize}},
                  u"0");
}

// A delete or update rule: the procedure's codes 0, 2, 3, 4 as cascade-rule ordinals.
String RuleExpr(const TQXPhysCatalogProcStyle& AStyle, const String& ARule) {
  using enum TQXPhysCascadeRuleKind;
  // Without mapping, the server's own code is returned as it is, so the reader of the column must
  // know which of the two numberings the style yields.
  if (!AStyle.MapRules) return ARule;
  // A code outside the four, such as 1, and a NULL rule both fail each comparison and end in
  // ckNone.
  return u"CASE WHEN " + ARule + u" = 0 THEN " + Num(ckCascade) + u" WHEN " + ARule + u" = 2 THEN " + Num(ckSetNull) +
         u" WHEN " + ARule + u" = 3 THEN " + Num(ckRestrict) + u" WHEN " + ARule + u" = 4 THEN " + Num(ckSetDefault) +
         u" ELSE " + Num(ckNone) + u" END";
}

// The table types sp_GetTables is asked for, joined by ";" ("NONE" for none).
String TableTypes(TQXPhysObjectScopes AScopes, TQXPhysTableKinds AKinds) {
  // Each name is added with its separator and the last separator is cut at the end: tables and
  // views of scope osMy give "TABLE;VIEW;" and then "TABLE;VIEW". System tables need both osSystem
  // and tkTable.
  String types;
  if (AScopes.Contains(osMy)) {
    if (AKinds.Contains(tkTable)) types += u"TABLE;";
    if (AKinds.Contains(tkView)) types += u"VIEW;";
    if (AKinds.Contains(tkLocalTable)) types += u"LOCAL TEMPORARY;";
  }
  if (AScopes.Contains(osSystem) && AKinds.Contains(tkTable)) types += u"SYSTEM TABLE;";
  // The placeholder carries a separator too, so the cut below has a character to remove and leaves
  // "NONE".
  if (types.empty()) types = u"NONE;";
  types.pop_back();
  return types;
}

constexpr const char16_t* CRecNo = u"SELECT CAST(NULL AS SQL_INTEGER) AS RECNO, ";
// Gives the first four result columns, so whatever a query appends starts at column 5. The ORDER
// BY clauses use these positions; adding or moving a column in a head means renumbering them.
constexpr const char16_t* CTableHead =
    u"SELECT CAST(NULL AS SQL_INTEGER) AS RECNO, A.TABLE_CAT AS CATALOG_NAME, A.TABLE_SCHEM AS SCHEMA_NAME, "
    u"A.TABLE_NAME, ";
// Same four columns with DISTINCT, for procedures that return one row per key or index column
// where the query may want one row per key or index.
constexpr const char16_t* CDistinctTableHead =
    u"SELECT DISTINCT CAST(NULL AS SQL_INTEGER) AS RECNO, A.TABLE_CAT AS CATALOG_NAME, A.TABLE_SCHEM AS "
    u"SCHEMA_NAME, A.TABLE_NAME, ";
// Gives six columns, with PACK_NAME as column 4 and PROC_NAME as column 5. The second SELECT in
// Procs spells out the same six by hand, and the two must stay in step for the UNION ALL.
constexpr const char16_t* CProcHead =
    u"SELECT CAST(NULL AS SQL_INTEGER) AS RECNO, A.PROCEDURE_CAT AS CATALOG_NAME, A.PROCEDURE_SCHEM AS "
    u"SCHEMA_NAME, CAST(NULL AS SQL_VARCHAR(200)) AS PACK_NAME, A.PROCEDURE_NAME AS PROC_NAME, CAST(NULL AS "
    u"SQL_INTEGER) AS OVERLOAD, ";

// The builder of one request.
class TBuilder {
 public:
  // One builder serves one request, since text and parameters pile up in Q. The names are copied,
  // while the style is kept by reference.
  TBuilder(const TQXPhysCatalogProcStyle& AStyle, TQXParams* AParams, const String& ACatalog, const String& ABaseObject,
           const String& AObject, const String& AWildcard)
      : S(AStyle), Q(AStyle, AParams), Catalog(ACatalog), Base(ABaseObject), Object(AObject), Wildcard(AWildcard) {}

  // The wrapping SELECT (when the style wraps) and the call, whose markers come in text order.
  // False when the call stands bare and nothing may follow it.
  bool Call(const String& ASelect, const String& ACall) {
    // ASelect must end with an open "FROM (", which is closed below with the alias A that the
    // columns and filters refer to. Without wrapping ASelect is dropped, so the result has the
    // procedure's own columns, and filters meant for the outer WHERE are not written.
    if (S.Wrapped) Q.Text += ASelect;
    Q.Text += u"EXECUTE PROCEDURE " + ACall;
    if (!S.Wrapped) return false;
    Q.Text += u") A";
    return true;
  }
  // Each call of these four helpers registers a parameter again, so call them once per marker, in
  // text order, and do not keep the result for reuse. An empty name becomes NULL in the call, or
  // AEmpty for the catalog.
  String Cat(const char16_t* AEmpty = u"NULL") { return Q.Value(u"CAT", Catalog, AEmpty); }
  String Obj() { return Q.Value(u"OBJ", Object); }
  String Bas() { return Q.Value(u"BAS", Base); }
  String Wil() { return Q.Value(u"WIL", Wildcard); }

  String Catalogs() {
    // An empty text tells the caller that there is no query for this request.
    if (!S.Catalogs) return String();
    Call(u"SELECT ROWNUM() AS RECNO, A.TABLE_CAT AS CATALOG_NAME FROM (", u"sp_GetCatalogs()");
    return Q.Text;
  }

  String Tables(TQXPhysObjectScopes AScopes, TQXPhysTableKinds AKinds) {
    const String c = S.CaseWhen;
    // System tables are reported with the kind tkTable; what sets them apart is TABLE_SCOPE, which
    // is osSystem for them and osMy for the rest.
    const String select =
        CTableHead + c + u"A.TABLE_TYPE = 'TABLE' THEN " + Num(tkTable) + u" WHEN A.TABLE_TYPE = 'VIEW' THEN " +
        Num(tkView) + u" WHEN A.TABLE_TYPE = 'SYSTEM TABLE' THEN " + Num(tkTable) +
        u" WHEN A.TABLE_TYPE = 'LOCAL TEMPORARY' THEN " + Num(tkLocalTable) + u" END AS TABLE_TYPE, " + c +
        u"A.TABLE_TYPE = 'SYSTEM TABLE' THEN " + Num(osSystem) + u" ELSE " + Num(osMy) + u" END AS TABLE_SCOPE FROM (";
    // sp_GetTables takes the types as one literal; they come from the request's sets alone.
    if (Call(select, Joined({u"sp_GetTables(", Cat(S.NoTablesCatalog), u", NULL, ", Wil(), u", '",
                             TableTypes(AScopes, AKinds), u"')"})))
      Q.Text += u" ORDER BY 4";
    return Q.Text;
  }

  String TableFields() {
    const String t = u"A.TYPE_NAME";
    // The four type expressions share the same type-name column, while size and digits come from
    // COLUMN_SIZE and DECIMAL_DIGITS. None of them writes a marker, so building the SELECT ahead
    // of the call does not disturb the parameter order.
    const String select = CTableHead + String(u"A.COLUMN_NAME, A.ORDINAL_POSITION AS COLUMN_POSITION, ") +
                          DataTypeExpr(S, t, u"A.COLUMN_SIZE", u"A.DECIMAL_DIGITS") +
                          u" AS COLUMN_DATATYPE, A.TYPE_NAME AS COLUMN_TYPENAME, " +
                          AttributesExpr(S, t, u"A.NULLABLE", u"A.COLUMN_DEF") + u" AS COLUMN_ATTRIBUTES, " +
                          PrecisionExpr(S, t, u"A.COLUMN_SIZE") + u" AS COLUMN_PRECISION, " +
                          ScaleExpr(S, t, u"A.DECIMAL_DIGITS") + u" AS COLUMN_SCALE, " +
                          LengthExpr(S, t, u"A.COLUMN_SIZE") + u" AS COLUMN_LENGTH FROM (";
    // The column wildcard is an argument of the procedure, so no outer filter is needed. Column 6
    // is COLUMN_POSITION, which returns the fields in table order.
    if (Call(select, Joined({u"sp_GetColumns(", Cat(), u", NULL, ", Obj(), u", ", Wil(), u")"})))
      Q.Text += u" ORDER BY 6";
    return Q.Text;
  }

  String Indexes() {
    // A bare call cannot be joined with the primary-key call, so this form returns the index rows
    // alone.
    if (!S.Wrapped) {
      Call(String(), Joined({u"sp_GetIndexInfo(", Cat(), u", NULL, ", Obj(), u", False, True)"}));
      return Q.Text;
    }
    using enum TQXPhysIndexKind;
    // An index whose name matches a primary key is marked as such before NON_UNIQUE is looked at.
    // The other order would report a primary key as an ordinary unique or non-unique index.
    Q.Text = CDistinctTableHead +
             String(u"A.INDEX_NAME, B.PK_NAME AS PKEY_NAME, CASE WHEN B.PK_NAME IS NOT NULL THEN ") +
             Num(ikPrimaryKey) + u" WHEN NON_UNIQUE THEN " + Num(ikNonUnique) + u" ELSE " + Num(ikUnique) +
             u" END AS INDEX_TYPE FROM (";
    // Two procedure calls are joined here, so the text is built without Call. The markers come out
    // as CAT, OBJ, CAT, OBJ, one parameter each, leaving out the names that are empty. The outer
    // join keeps indexes that match no primary key.
    Q.Text += Joined({u"EXECUTE PROCEDURE sp_GetIndexInfo(", Cat(), u", NULL, ", Obj(),
                      u", False, True)) A  LEFT OUTER JOIN (EXECUTE PROCEDURE sp_GetPrimaryKeys(", Cat(), u", NULL, ",
                      Obj(), u")) B ON A.INDEX_NAME = B.PK_NAME"});
    // The ON of the join is unknown to TQuery, so this condition opens the WHERE and the wildcard
    // follows it with AND.
    Q.Add(u"A.TYPE <> 0");
    Q.AddWildcard(u"A.INDEX_NAME", Wildcard);
    // Column 7 is INDEX_TYPE, so the kind with the highest ordinal comes first, and names sort
    // within a kind.
    Q.Text += u" ORDER BY 7 DESC, 5";
    return Q.Text;
  }

  String IndexFields() {
    // For field queries the base object is the table and the object is the index, so BAS goes into
    // the call and OBJ into the outer filter.
    if (Call(CTableHead + String(u"A.INDEX_NAME, A.COLUMN_NAME, A.ORDINAL_POSITION AS COLUMN_POSITION, "
                                 u"A.ASC_OR_DESC AS SORT_ORDER, A.FILTER_CONDITION AS FILTER FROM ("),
             Joined({u"sp_GetIndexInfo(", Cat(), u", NULL, ", Bas(), u", False, True)"}))) {
      // OBJ is marked after the call's CAT and BAS, as it stands behind them in the text. The
      // marker is written even for an empty object name, which then compares with an empty value.
      Q.Add(u"A.INDEX_NAME = " + Q.Mark(u"OBJ"));
      Q.AddWildcard(u"A.COLUMN_NAME", Wildcard);
      Q.Text += u" ORDER BY 7";
    }
    return Q.Text;
  }

  String PrimaryKey() {
    // The key's name serves as both INDEX_NAME and PKEY_NAME. A key over three columns gives three
    // rows in the procedure's result, which DISTINCT folds into one because no column-level value
    // is selected.
    if (Call(CDistinctTableHead + String(u"A.PK_NAME AS INDEX_NAME, A.PK_NAME AS PKEY_NAME, ") +
                 Num(TQXPhysIndexKind::ikPrimaryKey) + u" AS INDEX_TYPE FROM (",
             Joined({u"sp_GetPrimaryKeys(", Cat(), u", NULL, ", Obj(), u")"}))) {
      Q.AddWildcard(u"A.PK_NAME", Wildcard);
      Q.Text += u" ORDER BY 5";
    }
    return Q.Text;
  }

  String PrimaryKeyFields() {
    // KEY_SEQ 0 becomes position 1. Sort order and filter are constants that fill the places they
    // have in IndexFields, so both queries return the same column names in the same order.
    if (Call(CDistinctTableHead + String(u"A.PK_NAME AS INDEX_NAME, A.COLUMN_NAME AS COLUMN_NAME, A.KEY_SEQ + 1 AS "
                                         u"COLUMN_POSITION, 'A' AS SORT_ORDER, CAST(NULL AS SQL_VARCHAR(50)) AS "
                                         u"FILTER FROM ("),
             Joined({u"sp_GetPrimaryKeys(", Cat(), u", NULL, ", Bas(), u")"}))) {
      Q.AddWildcard(u"A.COLUMN_NAME", Wildcard);
      Q.Text += u" ORDER BY 7";
    }
    return Q.Text;
  }

  // The head of the foreign-key queries: the referencing table's catalog, schema and name.
  String ForeignHead(const char16_t* ADistinct) {
    // The style's prefix sits between the alias and the column name: a prefix of "FK" would read
    // A.FKTABLE_CAT. The head yields five columns, the fifth being FKEY_NAME.
    const String p = String(u"A.") + S.ForeignTablePrefix;
    return String(u"SELECT ") + ADistinct + u"CAST(NULL AS SQL_INTEGER) AS RECNO, " + p +
           u"TABLE_CAT AS CATALOG_NAME, " + p + u"TABLE_SCHEM AS SCHEMA_NAME, " + p +
           u"TABLE_NAME, A.FK_NAME AS FKEY_NAME, ";
  }

  String ForeignKeys() {
    // DISTINCT folds the rows of a key over several columns into one, which works because no
    // column name or sequence is selected here.
    if (Call(ForeignHead(u"DISTINCT ") +
                 u"A.PKTABLE_CAT AS PKEY_CATALOG_NAME, A.PKTABLE_SCHEM AS PKEY_SCHEMA_NAME, A.PKTABLE_NAME AS "
                 u"PKEY_TABLE_NAME, " +
                 RuleExpr(S, u"A.DELETE_RULE") + u" AS DELETE_RULE, " + RuleExpr(S, u"A.UPDATE_RULE") +
                 u" AS UPDATE_RULE FROM (",
             Joined({u"sp_GetImportedKeys(", Cat(), u", NULL, ", Obj(), u")"}))) {
      Q.AddWildcard(u"A.FK_NAME", Wildcard);
      Q.Text += u" ORDER BY 5";
    }
    return Q.Text;
  }

  String ForeignKeyFields() {
    // No DISTINCT here, as each row stands for one pair of referencing and referenced columns.
    // Column 8 is COLUMN_POSITION.
    if (Call(ForeignHead(u"") + u"A.FKCOLUMN_NAME AS COLUMN_NAME, A.PKCOLUMN_NAME AS PKEY_COLUMN_NAME, A.KEY_SEQ AS "
                                u"COLUMN_POSITION FROM (",
             Joined({u"sp_GetImportedKeys(", Cat(), u", NULL, ", Bas(), u")"}))) {
      Q.Add(u"A.FK_NAME = " + Q.Mark(u"OBJ"));
      Q.AddWildcard(u"A.FKCOLUMN_NAME", Wildcard);
      Q.Text += u" ORDER BY 8";
    }
    return Q.Text;
  }

  String Packages(TQXPhysObjectScopes AScopes) {
    // Reads a system table instead of a procedure, so it has the same form whether or not the
    // style wraps calls.
    Q.Text = CRecNo +
             String(
                 u"CAST(NULL AS SQL_VARCHAR(200)) AS CATALOG_NAME, CAST(NULL AS SQL_VARCHAR(200)) AS "
                 u"SCHEMA_NAME, A.NAME AS PACKAGE_NAME, ") +
             Num(osMy) + u" AS PACKAGE_SCOPE FROM system.packages A ";
    // Packages are reported under osMy. When that scope is not asked for, an impossible condition
    // keeps the result's columns but returns no rows.
    if (!AScopes.Contains(osMy)) Q.Add(u"0 = 1");
    Q.AddWildcard(u"A.NAME", Wildcard);
    Q.Text += u" ORDER BY 4";
    return Q.Text;
  }

  String Procs(TQXPhysObjectScopes AScopes) {
    using enum TQXPhysProcedureKind;
    if (!S.Wrapped) {
      // With a package named, nothing is written and the empty text means no query.
      if (Base.empty()) Call(String(), Joined({u"sp_GetProcedures(", Cat(), u", NULL, NULL)"}));
      return Q.Text;
    }
    // Without a package the result is the stored procedures plus the functions that belong to no
    // package; with one, this part is skipped and only that package's functions are read.
    if (Base.empty()) {
      // Parameters are counted by their COLUMN_TYPE: a procedure with two rows of type 1 and one
      // of type 3 gives IN_PARAMS 2 and OUT_PARAMS 1. The outer join keeps procedures without
      // parameters, whose counts are 0.
      Q.Text = CProcHead + Num(pkProcedure) + u" AS PROC_TYPE, " + Num(osMy) +
               u" AS PROC_SCOPE, SUM(CASE WHEN B.COLUMN_TYPE IS NOT NULL AND B.COLUMN_TYPE = 1 THEN 1 ELSE 0 END) "
               u"AS IN_PARAMS, SUM(CASE WHEN B.COLUMN_TYPE IS NOT NULL AND B.COLUMN_TYPE = 3 THEN 1 ELSE 0 END) AS "
               u"OUT_PARAMS FROM (";
      Q.Text += Joined({u"EXECUTE PROCEDURE sp_GetProcedures(", Cat(),
                        u", NULL, NULL)) A LEFT OUTER JOIN (EXECUTE PROCEDURE sp_GetProcedureColumns(", Cat(),
                        u", NULL, NULL, NULL)) B ON TRIM(A.PROCEDURE_CAT) = TRIM(B.PROCEDURE_CAT) AND  "
                        u"TRIM(A.PROCEDURE_SCHEM) = TRIM(B.PROCEDURE_SCHEM) AND  TRIM(A.PROCEDURE_NAME) = "
                        u"TRIM(B.PROCEDURE_NAME) "});
      if (!AScopes.Contains(osMy)) Q.Add(u"0 = 1");
      Q.AddWildcard(u"A.PROCEDURE_NAME", Wildcard);
      // The grouping goes in after the filters and must name the procedure columns selected
      // outside the sums.
      Q.Text += u" GROUP BY A.PROCEDURE_CAT, A.PROCEDURE_SCHEM, A.PROCEDURE_NAME UNION ALL ";
    }
    // Starts a new WHERE for the functions. The ten columns must match those of the first SELECT
    // in number and order; the parameter counts are constants here.
    Q.Union(CRecNo +
            String(u"CAST(DATABASE() AS SQL_VARCHAR(200)) AS CATALOG_NAME, CAST(NULL AS SQL_VARCHAR(200)) "
                   u"AS SCHEMA_NAME, C.Package AS PACK_NAME, C.Name AS PROC_NAME, CAST(NULL AS SQL_INTEGER) "
                   u"AS OVERLOAD, ") +
            Num(pkFunction) + u" AS PROC_TYPE, " + Num(osMy) +
            u" AS PROC_SCOPE, -1 AS IN_PARAMS, 0 AS OUT_PARAMS FROM system.functions C");
    // With neither package nor wildcard this leaves the functions outside packages. The wildcard
    // is marked again below, so a request without a package registers WIL twice, once per SELECT.
    Q.Add(Base.empty() ? String(u"C.Package IS NULL") : u"C.Package = " + Q.Mark(u"BAS"));
    if (!AScopes.Contains(osMy)) Q.Add(u"0 = 1");
    Q.AddWildcard(u"C.Name", Wildcard);
    // Stands after the last SELECT and so sorts the whole union, by package name and then
    // procedure name.
    Q.Text += u" ORDER BY 4, 5";
    return Q.Text;
  }

  String ProcArgs() {
    using enum TParamType;
    // Package procedures have no arguments the server tells of.
    if (!Base.empty()) return String();
    const String t = u"A.TYPE_NAME";
    const String select = CProcHead +
                          String(
                              u"A.COLUMN_NAME AS PARAM_NAME, ROWNUM() AS PARAM_POSITION, CASE WHEN "
                              u"A.COLUMN_TYPE = 1 THEN ") +
                          Num(ptInput) + u"WHEN A.COLUMN_TYPE = 3 THEN " + Num(ptOutput) +
                          u" ELSE 0 END AS PARAM_TYPE, " + DataTypeExpr(S, t, u"A.LENGTH", u"A.SCALE") +
                          u" AS PARAM_DATATYPE, A.TYPE_NAME AS PARAM_TYPENAME, " +
                          AttributesExpr(S, t, String(), String()) + u" AS PARAM_ATTRIBUTES, " +
                          PrecisionExpr(S, t, u"A.PRECISION") + u" AS PARAM_PRECISION, " + ScaleExpr(S, t, u"A.SCALE") +
                          u" AS PARAM_SCALE, " + LengthExpr(S, t, u"A.LENGTH") + u" AS PARAM_LENGTH FROM (";
    // The call asks for the procedure's parameters with NULL as the column name, and the wildcard
    // is applied outside on COLUMN_NAME.
    if (Call(select, Joined({u"sp_GetProcedureColumns(", Cat(), u", NULL, ", Obj(), u", NULL)"})))
      Q.AddWildcard(u"A.COLUMN_NAME", Wildcard);
    return Q.Text;
  }

  // S is used while the text is being built, so the style must live as long as the builder.
  const TQXPhysCatalogProcStyle& S;
  TQuery Q;
  String Catalog, Base, Object, Wildcard;
};

}  // namespace

// Writes the text for one metadata request and, when AParams is given, adds its parameters in
// marker order. An empty result means there is no query for this kind or style. Scopes and table
// kinds matter only to the requests for tables, packages and procedures.
String CatalogProcQuery(const TQXPhysCatalogProcStyle& AStyle, TQXParams* AParams, TQXPhysMetaInfoKind AKind,
                        const String& ACatalog, const String& ABaseObject, const String& AObject,
                        const String& AWildcard, TQXPhysObjectScopes AObjectScopes, TQXPhysTableKinds ATableKinds) {
  TBuilder b(AStyle, AParams, ACatalog, ABaseObject, AObject, AWildcard);
  switch (AKind) {
    case mkCatalogs: return b.Catalogs();
    case mkSchemas:
      // Reads the temporary table #SCHEMAS, which has to exist on the connection before this text
      // is run.
      return AStyle.Schemas ? String(u"SELECT CAST(NULL AS SQL_INTEGER) AS RECNO, SCHEMA_NAME FROM #SCHEMAS")
                            : String();
    case mkTables: return b.Tables(AObjectScopes, ATableKinds);
    case mkTableFields: return b.TableFields();
    case mkIndexes: return b.Indexes();
    case mkIndexFields: return b.IndexFields();
    case mkPrimaryKey: return b.PrimaryKey();
    case mkPrimaryKeyFields: return b.PrimaryKeyFields();
    case mkForeignKeys: return b.ForeignKeys();
    case mkForeignKeyFields: return b.ForeignKeyFields();
    case mkPackages: return b.Packages(AObjectScopes);
    case mkProcs: return b.Procs(AObjectScopes);
    case mkProcArgs: return b.ProcArgs();
    default: return String();
  }
}

}  // namespace Quonix
