// The catalog-procedure queries of the Advantage dialect, below and from 10.0, and of the NexusDB
// dialect, which shares their builder: whole texts and the parameters they add.
#include <gtest/gtest.h>

#include "uQXPhysADSMeta.h"
#include "uQXPhysDialect_fixture.h"
#include "uQXPhysNexusMeta.h"
#include "uQXPhysSQLiteEngine_fixture.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

using enum TQXPhysMetaInfoKind;
using enum TQXPhysObjectScope;
using enum TQXPhysTableKind;

// C100 is where the Advantage queries change form: from this number on a procedure call is wrapped
// in a SELECT, and at C100 - 1 it is still sent bare.
constexpr int64_t C91 = 901000000, C100 = 1000000000;

// The arguments of one GenerateSelectMetaInfo call that vary between rows; the schema and the last
// argument are fixed in TQueries. The defaults ask for the user's own tables, so a row such as
// {mkCatalogs} needs nothing but its kind. Rows fill the fields by position, so a change of their
// order would silently shift names between catalog, base, object and wildcard, which share one
// type.
struct TMetaCall {
  TQXPhysMetaInfoKind Kind;
  const char16_t* Catalog = u"";
  const char16_t* Base = u"";
  const char16_t* Object = u"";
  const char16_t* Wildcard = u"";
  TQXPhysObjectScopes Scopes{osMy};
  TQXPhysTableKinds Kinds{tkTable};
};

// The parameters a query added: "name size" each, ";" between.
String ParamList(const TQXParams& AParams) {
  String result;
  // Keeps the order in which the query added them and does not merge equal names: the index query
  // uses the catalog and the object in two calls and so reads CAT 200;OBJ 200;CAT 200;OBJ 200.
  for (int i = 0; i < AParams.GetCount(); ++i) {
    TQXParam* p = AParams.GetItems(i);
    EXPECT_EQ(p->GetDataType(), TFieldType::ftString);
    result += (i ? u";" : u"") + p->GetName() + u" " + IntToStr(p->GetSize());
  }
  return result;
}

// Ties a command generator to the metadata class of its dialect at one version, and turns a
// TMetaCall into query text plus parameter list. The version is set at construction, so a test of
// several versions needs one object for each.
template <class TGenerator, class TMeta>
struct TQueries {
  explicit TQueries(int64_t AVersion)
      : Gen([AVersion](TQXPhysMetadataOwner* AOwner) -> TQXPhysConnectionMetadata* {
          // AVersion is captured by value, so the callback does not depend on the constructor
          // argument still being there when it runs.
          return new TMeta(AOwner, AVersion, AVersion);
        }) {}

  // The text of ACall, its parameters in AParamList.
  String operator()(const TMetaCall& ACall, String& AParamList) {
    // A new list for each call, so that AParamList shows what this query added and nothing from
    // the one before. The generator gets its address and the list ends with the call, so SetParams
    // has to come before each generation.
    TQXParams params;
    Gen.Gen->SetParams(&params);
    const String text = Gen([&](auto& G) {
      // Each call passes a schema, while the expected procedure calls hold NULL in the schema
      // place, so the rows also show that it does not reach the query.
      return G.GenerateSelectMetaInfo(ACall.Kind, ACall.Catalog, u"sch", ACall.Base, ACall.Object, ACall.Wildcard,
                                      ACall.Scopes, ACall.Kinds, 0);
    });
    AParamList = ParamList(params);
    return text;
  }

  TDialectGen<TGenerator> Gen;
};

using TADSQueries = TQueries<TQXPhysADSCommandGenerator, TQXPhysADSMetadata>;
using TNexusQueries = TQueries<TQXPhysNexusCommandGenerator, TQXPhysNexusMetadata>;

// One row of a table test. An empty Expected means that the dialect gives no query for the call,
// and Params then has to be empty as well in these tables.
struct TCase {
  const char* Name;
  TMetaCall Call;
  String Expected;
  const char16_t* Params;
};

template <class TQ>
void Check(TQ& AQueries, const TCase& ACase) {
  SCOPED_TRACE(ACase.Name);
  String params;
  // This comparison runs the generator and fills params, so it has to come before the check of the
  // parameters.
  EXPECT_EQ(AQueries(ACase.Call, params), ACase.Expected);
  EXPECT_EQ(params, String(ACase.Params));
  // The command kind is read from the generator after the text was made. With an empty text there
  // is no command whose kind could be checked.
  if (!ACase.Expected.empty()) {
    EXPECT_EQ(AQueries.Gen.Gen->GetCommandKind(), TQXPhysCommandKind::skSelect);
  }
}

// The type-name expressions of a column (T the type name, S its size, D its digits), written as
// the servers read them; AOpen is how each CASE opens.
String TypeExpr(const String& AOpen, const String& S, const String& D) {
  // The texts are compared whole, so blanks count: Advantage opens with one blank after CASE and
  // NexusDB with two, which is why the opening is passed in. The inner CASE for NUMERIC has one
  // blank in both dialects and is therefore written out.
  const String t = u"A.TYPE_NAME";
  // NUMERIC depends on size and digits: size 22 with 2 digits gives 22 - 2 = 20, above 18, hence
  // 15; size 12 with 2 digits gives 14; size 12 with 6 digits gives 15 again because 6 is above 4.
  // A type name that is not listed falls to 0.
  return AOpen + t + u" = 'SHORT' OR " + t + u" = 'SHORTINT' THEN 3 WHEN " + t + u" = 'INTEGER' OR " + t +
         u" = 'Integer' THEN 4 WHEN " + t + u" = 'LONG' THEN 5 WHEN " + t + u" = 'AUTOINC' THEN 4 WHEN " + t +
         u" = 'ROWVERSION' THEN 5 WHEN " + t + u" = 'DOUBLE' THEN 11 WHEN " + t + u" = 'CURDOUBLE' THEN 13 WHEN " + t +
         u" = 'MONEY' OR " + t + u" = 'Money' THEN 13 WHEN " + t + u" = 'NUMERIC' OR " + t +
         u" = 'Numeric' THEN CASE WHEN (" + S + u" - 2 > 18) OR (" + D + u" > 4) THEN 15 ELSE 14 END WHEN " + t +
         u" = 'CHAR' OR " + t + u" = 'CHARACTER' THEN 23 WHEN " + t + u" = 'CICHAR' OR " + t +
         u" = 'CICHARACTER' THEN 23 WHEN " + t + u" = 'VARCHAR' OR " + t + u" = 'VARCHARFOX' THEN 23 WHEN " + t +
         u" = 'NCHAR' THEN 24 WHEN " + t + u" = 'NVARCHAR' THEN 24 WHEN " + t + u" = 'MEMO' OR " + t +
         u" = 'Memo' THEN 27 WHEN " + t + u" = 'NMEMO' THEN 28 WHEN " + t + u" = 'RAW' THEN 25 WHEN " + t +
         u" = 'VARBINARY' OR " + t + u" = 'VARBINARYFOX' THEN 25 WHEN " + t + u" = 'BINARY' OR " + t +
         u" = 'BLOB' THEN 26 WHEN " + t + u" = 'IMAGE' THEN 26 WHEN " + t + u" = 'DATE' THEN 18 WHEN " + t +
         u" = 'SHORTDATE' THEN 18 WHEN " + t + u" = 'TIME' THEN 17 WHEN " + t + u" = 'TIMESTAMP' THEN 19 WHEN " + t +
         u" = 'MODTIME' THEN 19 WHEN " + t + u" = 'LOGICAL' THEN 1 ELSE 0 END";
}

// The attributes: AValues the ten type values and the default one, then the default and
// nullable parts.
String AttrExpr(const String& AOpen, const char16_t* const (&AValues)[6], const String& ATail) {
  const String t = u"A.TYPE_NAME";
  // The first four values are shared among types: one for AUTOINC, one for ROWVERSION, one for
  // CHAR, CICHAR, NCHAR and RAW, and one for MEMO, NMEMO, BINARY, BLOB and IMAGE. The fifth is the
  // ELSE value for the remaining types.
  const String autoInc = AValues[0], rowVersion = AValues[1], fixed = AValues[2], blob = AValues[3];
  // The parentheses hold the sum of the type value and the tail. A nullable CHAR column without a
  // default reads 16389 + 2 = 16391.
  return u"(" + AOpen + t + u" = 'AUTOINC' THEN " + autoInc + u" WHEN " + t + u" = 'ROWVERSION' THEN " + rowVersion +
         u" WHEN " + t + u" = 'CHAR' OR " + t + u" = 'CHARACTER' THEN " + fixed + u" WHEN " + t + u" = 'CICHAR' OR " +
         t + u" = 'CICHARACTER' THEN " + fixed + u" WHEN " + t + u" = 'NCHAR' THEN " + fixed + u" WHEN " + t +
         u" = 'MEMO' OR " + t + u" = 'Memo' THEN " + blob + u" WHEN " + t + u" = 'NMEMO' THEN " + blob + u" WHEN " + t +
         u" = 'RAW' THEN " + fixed + u" WHEN " + t + u" = 'BINARY' OR " + t + u" = 'BLOB' THEN " + blob + u" WHEN " +
         t + u" = 'IMAGE' THEN " + blob + u" ELSE " + AValues[4] + u" END" + ATail + u")";
}

// Makes three columns whose aliases begin with X, a mark that Columns replaces with the real
// prefix. P, S and L are SQL expressions, not values: P and S go in for NUMERIC, L for the
// character and raw types, while CURDOUBLE and MONEY have fixed numbers. The text ends in a blank,
// so that FROM can follow directly.
String PrecScaleLen(const String& AOpen, const String& P, const String& S, const String& L) {
  const String t = u"A.TYPE_NAME";
  return AOpen + t + u" = 'CURDOUBLE' THEN 15 WHEN " + t + u" = 'MONEY' OR " + t + u" = 'Money' THEN 19 WHEN " + t +
         u" = 'NUMERIC' OR " + t + u" = 'Numeric' THEN " + P + u" ELSE 0 END AS " + u"XPRECISION, " + AOpen + t +
         u" = 'CURDOUBLE' THEN 4 WHEN " + t + u" = 'MONEY' OR " + t + u" = 'Money' THEN 4 WHEN " + t +
         u" = 'NUMERIC' OR " + t + u" = 'Numeric' THEN " + S + u" ELSE 0 END AS XSCALE, " + AOpen + t +
         u" = 'CHAR' OR " + t + u" = 'CHARACTER' THEN " + L + u" WHEN " + t + u" = 'CICHAR' OR " + t +
         u" = 'CICHARACTER' THEN " + L + u" WHEN " + t + u" = 'VARCHAR' OR " + t + u" = 'VARCHARFOX' THEN " + L +
         u" WHEN " + t + u" = 'NCHAR' THEN " + L + u" WHEN " + t + u" = 'NVARCHAR' THEN " + L + u" WHEN " + t +
         u" = 'RAW' THEN " + L + u" WHEN " + t + u" = 'VARBINARY' OR " + t + u" = 'VARBINARYFOX' THEN " + L +
         u" ELSE 0 END AS XLENGTH ";
}

// With the prefix COLUMN_, AS XPRECISION becomes AS COLUMN_PRECISION; with PARAM_ it becomes AS
// PARAM_PRECISION. Every match is replaced, so AText must not contain another alias that begins
// with X.
String Columns(const char16_t* APrefix, const String& AText) {
  return StringReplace(AText, u"AS X", String(u"AS ") + APrefix, {TReplaceFlag::rfReplaceAll});
}

// Four columns, with TABLE_NAME as the fourth, so whatever a query appends starts at position 5.
// The ORDER BY numbers in the expected texts count from here. These constants are initialised from
// top to bottom, so one that is used by another has to stand above it.
const String CHead =
    u"SELECT CAST(NULL AS SQL_INTEGER) AS RECNO, A.TABLE_CAT AS CATALOG_NAME, A.TABLE_SCHEM AS "
    u"SCHEMA_NAME, A.TABLE_NAME, ";
// The same four columns with DISTINCT. The index procedure gives rows for the single columns of an
// index, as the index fields query shows, so an index over several columns would otherwise be
// listed more than once.
const String CDistinctHead =
    u"SELECT DISTINCT CAST(NULL AS SQL_INTEGER) AS RECNO, A.TABLE_CAT AS CATALOG_NAME, "
    u"A.TABLE_SCHEM AS SCHEMA_NAME, A.TABLE_NAME, ";
// Six columns, with PACK_NAME fourth and PROC_NAME fifth, which is what ORDER BY 4, 5 sorts by in
// the procedure queries.
const String CProcHead =
    u"SELECT CAST(NULL AS SQL_INTEGER) AS RECNO, A.PROCEDURE_CAT AS CATALOG_NAME, "
    u"A.PROCEDURE_SCHEM AS SCHEMA_NAME, CAST(NULL AS SQL_VARCHAR(200)) AS PACK_NAME, "
    u"A.PROCEDURE_NAME AS PROC_NAME, CAST(NULL AS SQL_INTEGER) AS OVERLOAD, ";
// The outer join keeps a procedure that has no parameters: its B columns are NULL and both sums
// give 0. Two parameter rows of COLUMN_TYPE 1 and one of type 3 give IN_PARAMS 2 and OUT_PARAMS 1.
// The text stops before GROUP BY, because a filter has to go in between.
const String CProcedures =
    CProcHead +
    u"0 AS PROC_TYPE, 0 AS PROC_SCOPE, SUM(CASE WHEN B.COLUMN_TYPE IS NOT NULL AND B.COLUMN_TYPE = 1 "
    u"THEN 1 ELSE 0 END) AS IN_PARAMS, SUM(CASE WHEN B.COLUMN_TYPE IS NOT NULL AND B.COLUMN_TYPE = 3 THEN "
    u"1 ELSE 0 END) AS OUT_PARAMS FROM (EXECUTE PROCEDURE sp_GetProcedures(NULL, NULL, NULL)) A LEFT "
    u"OUTER JOIN (EXECUTE PROCEDURE sp_GetProcedureColumns(NULL, NULL, NULL, NULL)) B ON "
    u"TRIM(A.PROCEDURE_CAT) = TRIM(B.PROCEDURE_CAT) AND  TRIM(A.PROCEDURE_SCHEM) = TRIM(B.PROCEDURE_SCHEM) "
    u"AND  TRIM(A.PROCEDURE_NAME) = TRIM(B.PROCEDURE_NAME) ";
// Kept apart from CProcedures so that a test can put a WHERE before it. The closing UNION ALL
// leads straight into CFunctions.
const String CGroupBy = u" GROUP BY A.PROCEDURE_CAT, A.PROCEDURE_SCHEM, A.PROCEDURE_NAME UNION ALL ";
// The second half of the union, so its ten columns must match those of CProcedures in number and
// order. PROC_TYPE is 1 here and 0 there, which tells functions from procedures in the joint
// result. No parameter rows are joined, so IN_PARAMS and OUT_PARAMS are constants.
const String CFunctions =
    u"SELECT CAST(NULL AS SQL_INTEGER) AS RECNO, CAST(DATABASE() AS SQL_VARCHAR(200)) AS CATALOG_NAME, CAST(NULL AS "
    u"SQL_VARCHAR(200)) AS SCHEMA_NAME, C.Package AS PACK_NAME, C.Name AS PROC_NAME, CAST(NULL AS SQL_INTEGER) AS "
    u"OVERLOAD, 1 AS PROC_TYPE, 0 AS PROC_SCOPE, -1 AS IN_PARAMS, 0 AS OUT_PARAMS FROM system.functions C";
// Reads a system table instead of calling a procedure, so the same text is expected below 10.0,
// from 10.0 and for NexusDB. The name is the fourth column, which the ORDER BY 4 of these queries
// refers to.
const String CPackages =
    u"SELECT CAST(NULL AS SQL_INTEGER) AS RECNO, CAST(NULL AS SQL_VARCHAR(200)) AS CATALOG_NAME, CAST(NULL AS "
    u"SQL_VARCHAR(200)) AS SCHEMA_NAME, A.NAME AS PACKAGE_NAME, 0 AS PACKAGE_SCOPE FROM system.packages A ";
// An index whose name is also that of the primary key gets type 2, another unique one 1 and the
// rest 0. INDEX_TYPE is column 7, so ORDER BY 7 DESC, 5 lists the primary key first, then unique
// indexes, then the others, by name within each group. The text already ends in a WHERE, so a
// wildcard is added with AND.
const String CIndexes =
    CDistinctHead +
    u"A.INDEX_NAME, B.PK_NAME AS PKEY_NAME, CASE WHEN B.PK_NAME IS NOT NULL THEN 2 WHEN NON_UNIQUE "
    u"THEN 0 ELSE 1 END AS INDEX_TYPE FROM (EXECUTE PROCEDURE sp_GetIndexInfo(:CAT, NULL, :OBJ, "
    u"False, True)) A  LEFT OUTER JOIN (EXECUTE PROCEDURE sp_GetPrimaryKeys(:CAT, NULL, :OBJ)) B ON "
    u"A.INDEX_NAME = B.PK_NAME WHERE A.TYPE <> 0";

// ACall is the bare procedure call, without parentheses. A system table gets the same TABLE_TYPE 1
// as an ordinary one and is told apart by TABLE_SCOPE 2. The first CASE has no ELSE, so a table
// type that is not listed reads NULL.
String Tables(const String& AOpen, const String& ACall) {
  return CHead + AOpen +
         u"A.TABLE_TYPE = 'TABLE' THEN 1 WHEN A.TABLE_TYPE = 'VIEW' THEN 2 WHEN A.TABLE_TYPE = "
         u"'SYSTEM TABLE' THEN 1 WHEN A.TABLE_TYPE = 'LOCAL TEMPORARY' THEN 4 END AS TABLE_TYPE, " +
         AOpen + u"A.TABLE_TYPE = 'SYSTEM TABLE' THEN 2 ELSE 0 END AS TABLE_SCOPE FROM (" + ACall + u") A ORDER BY 4";
}

// ---------------------------------------------------------------------------------------------
// Advantage

const String CAdsOpen = u"CASE WHEN ";
// Adds 128 for a default value and 2 for a nullable column. A default that is blank or the word
// NULL after trimming counts as none. A plain column with default '0' that is not nullable reads
// 16385 + 128 = 16513.
const String CAdsColumnTail =
    u" + CASE WHEN (A.COLUMN_DEF IS NOT NULL) AND (TRIM(A.COLUMN_DEF) <> '') AND (TRIM(A.COLUMN_DEF) <> 'NULL') THEN "
    u"128 ELSE 0 END + CASE WHEN (A.NULLABLE IS NOT NULL) AND (A.NULLABLE = 1) THEN 2 ELSE 0 END";
const char16_t* const CColumnAttrs[6] = {u"16433", u"16657", u"16389", u"16392", u"16385", u""};
// Each value is the column value above less 16384, for instance 16433 against 49. The NexusDB
// arguments are expected with the column set instead.
const char16_t* const CAdsParamAttrs[6] = {u"49", u"273", u"5", u"8", u"1", u""};

// COLUMN_POSITION is the sixth column and sets the order of the rows. The wildcard goes into the
// procedure call as its last argument, so no WHERE is needed, and the catalog is NULL because the
// row that uses this text names none.
const String CAdsTableFields =
    CHead + u"A.COLUMN_NAME, A.ORDINAL_POSITION AS COLUMN_POSITION, " +
    TypeExpr(CAdsOpen, u"A.COLUMN_SIZE", u"A.DECIMAL_DIGITS") +
    u" AS COLUMN_DATATYPE, A.TYPE_NAME AS COLUMN_TYPENAME, " + AttrExpr(CAdsOpen, CColumnAttrs, CAdsColumnTail) +
    u" AS COLUMN_ATTRIBUTES, " +
    Columns(u"COLUMN_", PrecScaleLen(CAdsOpen, u"A.COLUMN_SIZE", u"A.DECIMAL_DIGITS", u"A.COLUMN_SIZE")) +
    u"FROM (EXECUTE PROCEDURE sp_GetColumns(NULL, NULL, :OBJ, :WIL)) A ORDER BY 6";

// The tail adds 2 without a condition, the number a column gets only when it is nullable. The
// NUMERIC type test takes A.LENGTH as its size, while the precision column takes A.PRECISION. The
// text includes the catalog parameter and the wildcard filter, so it fits just a call that gives
// both.
const String CAdsProcArgs =
    CProcHead +
    u"A.COLUMN_NAME AS PARAM_NAME, ROWNUM() AS PARAM_POSITION, CASE WHEN A.COLUMN_TYPE = 1 THEN 1WHEN "
    u"A.COLUMN_TYPE = 3 THEN 2 ELSE 0 END AS PARAM_TYPE, " +
    TypeExpr(CAdsOpen, u"A.LENGTH", u"A.SCALE") + u" AS PARAM_DATATYPE, A.TYPE_NAME AS PARAM_TYPENAME, " +
    AttrExpr(CAdsOpen, CAdsParamAttrs, u" + 2") + u" AS PARAM_ATTRIBUTES, " +
    Columns(u"PARAM_", PrecScaleLen(CAdsOpen, u"A.PRECISION", u"A.SCALE", u"A.LENGTH")) +
    u"FROM (EXECUTE PROCEDURE sp_GetProcedureColumns(:CAT, NULL, :OBJ, NULL)) A WHERE A.COLUMN_NAME LIKE :WIL";

// The rule numbers are translated: 0 becomes 1, 2 becomes 3, 3 becomes 2 and 4 stays 4. Anything
// else, NULL included, gives 0. NexusDB is expected to return the rule columns untranslated.
String AdsRule(const String& R) {
  return u"CASE WHEN " + R + u" = 0 THEN 1 WHEN " + R + u" = 2 THEN 3 WHEN " + R + u" = 3 THEN 2 WHEN " + R +
         u" = 4 THEN 4 ELSE 0 END";
}

TEST(ADSCatalogQueries, From100) {
  const String tablesCall = u"EXECUTE PROCEDURE sp_GetTables(";
  // The type list of sp_GetTables comes from kinds and scopes together. The user's scope adds
  // TABLE, VIEW or LOCAL TEMPORARY by kind, and the system scope adds SYSTEM TABLE, but only when
  // tables are asked for; synonyms add nothing. Where nothing is left the list is 'NONE', which
  // keeps the query valid. Packages and procedures of another scope get the condition 0 = 1
  // instead, so they return the right columns and no rows.
  const TCase cases[] = {
      {"catalogs",
       {mkCatalogs, u"c"},
       u"SELECT ROWNUM() AS RECNO, A.TABLE_CAT AS CATALOG_NAME FROM (EXECUTE PROCEDURE sp_GetCatalogs()) A",
       u""},
      {"schemas", {mkSchemas}, u"", u""},
      {"generators", {mkGenerators}, u"", u""},
      {"result-set fields", {mkResultSetFields, u"", u"", u"1"}, u"", u""},
      // No catalog: '' for sp_GetTables, NULL for the other procedures.
      {"my tables and views",
       {mkTables, u"", u"", u"", u"T%", {osMy}, {tkTable, tkView}},
       Tables(CAdsOpen, tablesCall + u"'', NULL, :WIL, 'TABLE;VIEW')"),
       u"WIL 200"},
      {"every kind of mine and the system's",
       {mkTables, u"c", u"", u"", u"", {osMy, osSystem}, {tkTable, tkView, tkLocalTable, tkSynonym}},
       Tables(CAdsOpen, tablesCall + u":CAT, NULL, NULL, 'TABLE;VIEW;LOCAL TEMPORARY;SYSTEM TABLE')"),
       u"CAT 200"},
      {"system tables only",
       {mkTables, u"", u"", u"", u"", {osSystem}, {tkTable, tkView}},
       Tables(CAdsOpen, tablesCall + u"'', NULL, NULL, 'SYSTEM TABLE')"),
       u""},
      {"other scope only",
       {mkTables, u"", u"", u"", u"", {osOther}, {tkTable}},
       Tables(CAdsOpen, tablesCall + u"'', NULL, NULL, 'NONE')"),
       u""},
      {"system views ask for nothing",
       {mkTables, u"", u"", u"", u"", {osSystem}, {tkView}},
       Tables(CAdsOpen, tablesCall + u"'', NULL, NULL, 'NONE')"),
       u""},
      {"table fields", {mkTableFields, u"", u"", u"orders", u"N%"}, CAdsTableFields, u"OBJ 200;WIL 200"},
      {"indexes",
       {mkIndexes, u"c", u"", u"orders"},
       CIndexes + u" ORDER BY 7 DESC, 5",
       u"CAT 200;OBJ 200;CAT 200;OBJ 200"},
      {"indexes by wildcard",
       {mkIndexes, u"c", u"", u"orders", u"I%"},
       CIndexes + u" AND A.INDEX_NAME LIKE :WIL ORDER BY 7 DESC, 5",
       u"CAT 200;OBJ 200;CAT 200;OBJ 200;WIL 200"},
      {"index fields",
       {mkIndexFields, u"", u"orders", u"ix", u"C%"},
       CHead + u"A.INDEX_NAME, A.COLUMN_NAME, A.ORDINAL_POSITION AS COLUMN_POSITION, A.ASC_OR_DESC AS SORT_ORDER, "
               u"A.FILTER_CONDITION AS FILTER FROM (EXECUTE PROCEDURE sp_GetIndexInfo(NULL, NULL, :BAS, False, "
               u"True)) A WHERE A.INDEX_NAME = :OBJ AND A.COLUMN_NAME LIKE :WIL ORDER BY 7",
       u"BAS 200;OBJ 200;WIL 200"},
      {"primary key",
       {mkPrimaryKey, u"c", u"", u"orders"},
       CDistinctHead + u"A.PK_NAME AS INDEX_NAME, A.PK_NAME AS PKEY_NAME, 2 AS INDEX_TYPE FROM (EXECUTE PROCEDURE "
                       u"sp_GetPrimaryKeys(:CAT, NULL, :OBJ)) A ORDER BY 5",
       u"CAT 200;OBJ 200"},
      {"primary key by wildcard",
       {mkPrimaryKey, u"", u"", u"orders", u"P%"},
       CDistinctHead + u"A.PK_NAME AS INDEX_NAME, A.PK_NAME AS PKEY_NAME, 2 AS INDEX_TYPE FROM (EXECUTE PROCEDURE "
                       u"sp_GetPrimaryKeys(NULL, NULL, :OBJ)) A WHERE A.PK_NAME LIKE :WIL ORDER BY 5",
       u"OBJ 200;WIL 200"},
      {"primary key fields",
       {mkPrimaryKeyFields, u"", u"orders", u"", u"I%"},
       CDistinctHead + u"A.PK_NAME AS INDEX_NAME, A.COLUMN_NAME AS COLUMN_NAME, A.KEY_SEQ + 1 AS COLUMN_POSITION, "
                       u"'A' AS SORT_ORDER, CAST(NULL AS SQL_VARCHAR(50)) AS FILTER FROM (EXECUTE PROCEDURE "
                       u"sp_GetPrimaryKeys(NULL, NULL, :BAS)) A WHERE A.COLUMN_NAME LIKE :WIL ORDER BY 7",
       u"BAS 200;WIL 200"},
      {"foreign keys",
       {mkForeignKeys, u"", u"", u"orders", u"F%"},
       u"SELECT DISTINCT CAST(NULL AS SQL_INTEGER) AS RECNO, A.FKTABLE_CAT AS CATALOG_NAME, A.FKTABLE_SCHEM AS "
       u"SCHEMA_NAME, A.FKTABLE_NAME, A.FK_NAME AS FKEY_NAME, A.PKTABLE_CAT AS PKEY_CATALOG_NAME, A.PKTABLE_SCHEM "
       u"AS PKEY_SCHEMA_NAME, A.PKTABLE_NAME AS PKEY_TABLE_NAME, " +
           AdsRule(u"A.DELETE_RULE") + u" AS DELETE_RULE, " + AdsRule(u"A.UPDATE_RULE") +
           u" AS UPDATE_RULE FROM (EXECUTE PROCEDURE sp_GetImportedKeys(NULL, NULL, :OBJ)) A WHERE A.FK_NAME LIKE "
           u":WIL ORDER BY 5",
       u"OBJ 200;WIL 200"},
      {"foreign key fields",
       {mkForeignKeyFields, u"c", u"orders", u"fk"},
       u"SELECT CAST(NULL AS SQL_INTEGER) AS RECNO, A.FKTABLE_CAT AS CATALOG_NAME, A.FKTABLE_SCHEM AS SCHEMA_NAME, "
       u"A.FKTABLE_NAME, A.FK_NAME AS FKEY_NAME, A.FKCOLUMN_NAME AS COLUMN_NAME, A.PKCOLUMN_NAME AS "
       u"PKEY_COLUMN_NAME, A.KEY_SEQ AS COLUMN_POSITION FROM (EXECUTE PROCEDURE sp_GetImportedKeys(:CAT, NULL, "
       u":BAS)) A WHERE A.FK_NAME = :OBJ ORDER BY 8",
       u"CAT 200;BAS 200;OBJ 200"},
      {"my packages",
       {mkPackages, u"", u"", u"", u"K%"},
       CPackages + u" WHERE A.NAME LIKE :WIL ORDER BY 4",
       u"WIL 200"},
      {"packages of the others",
       {mkPackages, u"", u"", u"", u"", {osOther}},
       CPackages + u" WHERE 0 = 1 ORDER BY 4",
       u""},
      {"procedures and functions",
       {mkProcs},
       CProcedures + CGroupBy + CFunctions + u" WHERE C.Package IS NULL ORDER BY 4, 5",
       u""},
      // Each SELECT of the union filters in a WHERE of its own.
      {"procedures and functions by wildcard",
       {mkProcs, u"", u"", u"", u"P%"},
       CProcedures + u" WHERE A.PROCEDURE_NAME LIKE :WIL" + CGroupBy + CFunctions +
           u" WHERE C.Package IS NULL AND C.Name LIKE :WIL ORDER BY 4, 5",
       u"WIL 200;WIL 200"},
      {"procedures of the others",
       {mkProcs, u"", u"", u"", u"", {osOther}},
       CProcedures + u" WHERE 0 = 1" + CGroupBy + CFunctions + u" WHERE C.Package IS NULL AND 0 = 1 ORDER BY 4, 5",
       u""},
      {"a package's functions",
       {mkProcs, u"", u"pkg", u"", u"F%"},
       CFunctions + u" WHERE C.Package = :BAS AND C.Name LIKE :WIL ORDER BY 4, 5",
       u"BAS 200;WIL 200"},
      {"procedure arguments", {mkProcArgs, u"c", u"", u"p", u"A%"}, CAdsProcArgs, u"CAT 200;OBJ 200;WIL 200"},
      {"a package procedure's arguments", {mkProcArgs, u"c", u"pkg", u"p"}, u"", u""},
  };
  // One generator serves all rows in turn, so a value carried over from an earlier call would show
  // as a difference in a later row.
  TADSQueries queries(C100);
  for (const TCase& c : cases) Check(queries, c);
  // The catalog in the procedures' own calls, too.
  String params;
  // The procedure rows above name no catalog, so this call does. The catalog must go into both
  // joined procedure calls, hence two CAT parameters.
  const String text = queries({mkProcs, u"c"}, params);
  EXPECT_NE(text.find(u"sp_GetProcedures(:CAT, NULL, NULL)) A LEFT OUTER JOIN (EXECUTE PROCEDURE "
                      u"sp_GetProcedureColumns(:CAT, NULL, NULL, NULL)) B"),
            String::npos);
  EXPECT_EQ(params, u"CAT 200;CAT 200");
}

// Below 10.0 the bare calls: their rows keep the procedure's columns and nothing filters them.
TEST(ADSCatalogQueries, Below100) {
  // Wildcards are given on purpose in rows whose call has no use for them: the index, index field,
  // procedure and argument calls must come out without WIL. The table call does take the wildcard,
  // as an argument. The package query is a SELECT at any version and so keeps its WHERE.
  const TCase cases[] = {
      {"catalogs", {mkCatalogs}, u"EXECUTE PROCEDURE sp_GetCatalogs()", u""},
      {"tables",
       {mkTables, u"", u"", u"", u"T%", {osMy, osSystem}, {tkTable}},
       u"EXECUTE PROCEDURE sp_GetTables('', NULL, :WIL, 'TABLE;SYSTEM TABLE')",
       u"WIL 200"},
      {"tables of a catalog",
       {mkTables, u"c", u"", u"", u"", {osMy}, {tkView}},
       u"EXECUTE PROCEDURE sp_GetTables(:CAT, NULL, NULL, 'VIEW')",
       u"CAT 200"},
      {"table fields",
       {mkTableFields, u"", u"", u"orders"},
       u"EXECUTE PROCEDURE sp_GetColumns(NULL, NULL, :OBJ, NULL)",
       u"OBJ 200"},
      {"indexes",
       {mkIndexes, u"c", u"", u"orders", u"I%"},
       u"EXECUTE PROCEDURE sp_GetIndexInfo(:CAT, NULL, :OBJ, False, True)",
       u"CAT 200;OBJ 200"},
      {"index fields",
       {mkIndexFields, u"", u"orders", u"ix", u"C%"},
       u"EXECUTE PROCEDURE sp_GetIndexInfo(NULL, NULL, :BAS, False, True)",
       u"BAS 200"},
      {"primary key",
       {mkPrimaryKey, u"", u"", u"orders"},
       u"EXECUTE PROCEDURE sp_GetPrimaryKeys(NULL, NULL, :OBJ)",
       u"OBJ 200"},
      {"primary key fields",
       {mkPrimaryKeyFields, u"", u"orders"},
       u"EXECUTE PROCEDURE sp_GetPrimaryKeys(NULL, NULL, :BAS)",
       u"BAS 200"},
      {"foreign keys",
       {mkForeignKeys, u"", u"", u"orders"},
       u"EXECUTE PROCEDURE sp_GetImportedKeys(NULL, NULL, :OBJ)",
       u"OBJ 200"},
      {"foreign key fields",
       {mkForeignKeyFields, u"", u"orders", u"fk"},
       u"EXECUTE PROCEDURE sp_GetImportedKeys(NULL, NULL, :BAS)",
       u"BAS 200"},
      {"packages", {mkPackages, u"", u"", u"", u"K%"}, CPackages + u" WHERE A.NAME LIKE :WIL ORDER BY 4", u"WIL 200"},
      {"procedures",
       {mkProcs, u"c", u"", u"", u"P%"},
       u"EXECUTE PROCEDURE sp_GetProcedures(:CAT, NULL, NULL)",
       u"CAT 200"},
      {"a package's procedures", {mkProcs, u"c", u"pkg"}, u"", u""},
      {"procedure arguments",
       {mkProcArgs, u"", u"", u"p", u"A%"},
       u"EXECUTE PROCEDURE sp_GetProcedureColumns(NULL, NULL, :OBJ, NULL)",
       u"OBJ 200"},
      {"a package procedure's arguments", {mkProcArgs, u"", u"pkg", u"p"}, u"", u""},
      {"schemas", {mkSchemas}, u"", u""},
  };
  // Zero, a number well below the bound and the last one before it must all give the bare calls; a
  // comparison that is off by one would show at C100 - 1.
  for (int64_t version : {int64_t{0}, C91, C100 - 1}) {
    SCOPED_TRACE(version);
    TADSQueries queries(version);
    for (const TCase& c : cases) Check(queries, c);
  }
}

// Names and wildcards are parameters: a quote in one never reaches the text.
TEST(ADSCatalogQueries, ValuesNeverReachTheText) {
  // Joined into a quoted literal, this text would end the literal and start a statement of its
  // own.
  const char16_t* hostile = u"x'); DROP TABLE t; --";
  auto check = [&](auto& AQueries) {
    // The kinds whose queries take names. Catalogs, schemas, generators and result-set fields are
    // left out, since the tables expect no parameters from them.
    for (TQXPhysMetaInfoKind kind :
         {mkTables, mkTableFields, mkIndexes, mkIndexFields, mkPrimaryKey, mkPrimaryKeyFields, mkForeignKeys,
          mkForeignKeyFields, mkPackages, mkProcs, mkProcArgs})
      for (const char16_t* base : {u"", hostile}) {
        String params;
        // The base is tried both empty and filled, because procedures and their arguments take
        // another path when a package is named. A call that gives no query passes as well, its
        // text being empty.
        const String text = AQueries({kind, hostile, base, hostile, hostile}, params);
        EXPECT_EQ(text.find(u"DROP"), String::npos) << Utf8Encode(text);
        // This also fails for a literal with doubled quotes, since x'' still contains x'. Passing
        // the value as a parameter is what the test demands, not escaping it.
        EXPECT_EQ(text.find(u"x'"), String::npos) << Utf8Encode(text);
      }
  };
  // Both forms of the Advantage queries, the bare calls and the wrapped ones, build their own
  // texts and so are checked separately.
  for (int64_t version : {C91, C100}) {
    TADSQueries ads(version);
    check(ads);
  }
  TNexusQueries nexus(0);
  check(nexus);
}

// ---------------------------------------------------------------------------------------------
// NexusDB

const String CNexusOpen = u"CASE  WHEN ";
// The conditions of CAdsColumnTail again, with the second blank after each CASE that the
// whole-text comparison needs.
const String CNexusColumnTail =
    u" + CASE  WHEN (A.COLUMN_DEF IS NOT NULL) AND (TRIM(A.COLUMN_DEF) <> '') AND (TRIM(A.COLUMN_DEF) <> 'NULL') THEN "
    u"128 ELSE 0 END + CASE  WHEN (A.NULLABLE IS NOT NULL) AND (A.NULLABLE = 1) THEN 2 ELSE 0 END";

// The version here is 0, yet the wrapped SELECT forms are expected, so the bare calls of old
// Advantage versions do not apply to this dialect. Its other differences are parameters of size
// 128 instead of 200, NULL for a missing catalog in sp_GetTables too, and no query for catalogs.
TEST(NexusCatalogQueries, EveryKind) {
  const String tablesCall = u"EXECUTE PROCEDURE sp_GetTables(";
  // The precision is A.COLUMN_SIZE - 2 where Advantage takes the size as it is; the length stays
  // A.COLUMN_SIZE in both.
  const String tableFields =
      CHead + u"A.COLUMN_NAME, A.ORDINAL_POSITION AS COLUMN_POSITION, " +
      TypeExpr(CNexusOpen, u"A.COLUMN_SIZE", u"A.DECIMAL_DIGITS") +
      u" AS COLUMN_DATATYPE, A.TYPE_NAME AS COLUMN_TYPENAME, " + AttrExpr(CNexusOpen, CColumnAttrs, CNexusColumnTail) +
      u" AS COLUMN_ATTRIBUTES, " +
      Columns(u"COLUMN_", PrecScaleLen(CNexusOpen, u"A.COLUMN_SIZE - 2", u"A.DECIMAL_DIGITS", u"A.COLUMN_SIZE")) +
      u"FROM (EXECUTE PROCEDURE sp_GetColumns(:CAT, NULL, :OBJ, NULL)) A ORDER BY 6";
  // Ends without a WHERE, so that one row can use it as it stands and the next can append the
  // wildcard filter.
  const String procArgs =
      CProcHead +
      u"A.COLUMN_NAME AS PARAM_NAME, ROWNUM() AS PARAM_POSITION, CASE WHEN A.COLUMN_TYPE = 1 THEN 1WHEN "
      u"A.COLUMN_TYPE = 3 THEN 2 ELSE 0 END AS PARAM_TYPE, " +
      TypeExpr(CNexusOpen, u"A.LENGTH", u"A.SCALE") + u" AS PARAM_DATATYPE, A.TYPE_NAME AS PARAM_TYPENAME, " +
      AttrExpr(CNexusOpen, CColumnAttrs, u" + 2") + u" AS PARAM_ATTRIBUTES, " +
      Columns(u"PARAM_", PrecScaleLen(CNexusOpen, u"A.PRECISION - 2", u"A.SCALE", u"A.LENGTH")) +
      u"FROM (EXECUTE PROCEDURE sp_GetProcedureColumns(NULL, NULL, :OBJ, NULL)) A";
  // The schema query ignores both the catalog and the wildcard it is given. In the rows of another
  // scope the condition 0 = 1 stands after the package filter and before the wildcard, and the
  // wildcard parameter is still added although no row can match.
  const TCase cases[] = {
      {"catalogs", {mkCatalogs}, u"", u""},
      {"schemas",
       {mkSchemas, u"c", u"", u"", u"S%"},
       u"SELECT CAST(NULL AS SQL_INTEGER) AS RECNO, SCHEMA_NAME FROM #SCHEMAS",
       u""},
      {"generators", {mkGenerators}, u"", u""},
      {"result-set fields", {mkResultSetFields, u"", u"", u"1"}, u"", u""},
      // No catalog is NULL everywhere.
      {"my tables and system tables",
       {mkTables, u"", u"", u"", u"T%", {osMy, osSystem}, {tkTable}},
       Tables(CNexusOpen, tablesCall + u"NULL, NULL, :WIL, 'TABLE;SYSTEM TABLE')"),
       u"WIL 128"},
      {"views and local tables of a catalog",
       {mkTables, u"c", u"", u"", u"", {osMy}, {tkView, tkLocalTable}},
       Tables(CNexusOpen, tablesCall + u":CAT, NULL, NULL, 'VIEW;LOCAL TEMPORARY')"),
       u"CAT 128"},
      {"other scope only",
       {mkTables, u"", u"", u"", u"", {osOther}, {tkTable}},
       Tables(CNexusOpen, tablesCall + u"NULL, NULL, NULL, 'NONE')"),
       u""},
      {"table fields", {mkTableFields, u"c", u"", u"orders"}, tableFields, u"CAT 128;OBJ 128"},
      {"indexes by wildcard",
       {mkIndexes, u"c", u"", u"orders", u"I%"},
       CIndexes + u" AND A.INDEX_NAME LIKE :WIL ORDER BY 7 DESC, 5",
       u"CAT 128;OBJ 128;CAT 128;OBJ 128;WIL 128"},
      {"index fields",
       {mkIndexFields, u"", u"orders", u"ix"},
       CHead + u"A.INDEX_NAME, A.COLUMN_NAME, A.ORDINAL_POSITION AS COLUMN_POSITION, A.ASC_OR_DESC AS SORT_ORDER, "
               u"A.FILTER_CONDITION AS FILTER FROM (EXECUTE PROCEDURE sp_GetIndexInfo(NULL, NULL, :BAS, False, "
               u"True)) A WHERE A.INDEX_NAME = :OBJ ORDER BY 7",
       u"BAS 128;OBJ 128"},
      {"primary key",
       {mkPrimaryKey, u"", u"", u"orders", u"P%"},
       CDistinctHead + u"A.PK_NAME AS INDEX_NAME, A.PK_NAME AS PKEY_NAME, 2 AS INDEX_TYPE FROM (EXECUTE PROCEDURE "
                       u"sp_GetPrimaryKeys(NULL, NULL, :OBJ)) A WHERE A.PK_NAME LIKE :WIL ORDER BY 5",
       u"OBJ 128;WIL 128"},
      {"primary key fields",
       {mkPrimaryKeyFields, u"", u"orders"},
       CDistinctHead + u"A.PK_NAME AS INDEX_NAME, A.COLUMN_NAME AS COLUMN_NAME, A.KEY_SEQ + 1 AS COLUMN_POSITION, "
                       u"'A' AS SORT_ORDER, CAST(NULL AS SQL_VARCHAR(50)) AS FILTER FROM (EXECUTE PROCEDURE "
                       u"sp_GetPrimaryKeys(NULL, NULL, :BAS)) A ORDER BY 7",
       u"BAS 128"},
      {"foreign keys",
       {mkForeignKeys, u"", u"", u"orders", u"F%"},
       CDistinctHead + u"A.FK_NAME AS FKEY_NAME, A.PKTABLE_CAT AS PKEY_CATALOG_NAME, A.PKTABLE_SCHEM AS "
                       u"PKEY_SCHEMA_NAME, A.PKTABLE_NAME AS PKEY_TABLE_NAME, A.DELETE_RULE AS DELETE_RULE, "
                       u"A.UPDATE_RULE AS UPDATE_RULE FROM (EXECUTE PROCEDURE sp_GetImportedKeys(NULL, NULL, :OBJ)) "
                       u"A WHERE A.FK_NAME LIKE :WIL ORDER BY 5",
       u"OBJ 128;WIL 128"},
      {"foreign key fields",
       {mkForeignKeyFields, u"", u"orders", u"fk", u"C%"},
       CHead + u"A.FK_NAME AS FKEY_NAME, A.FKCOLUMN_NAME AS COLUMN_NAME, A.PKCOLUMN_NAME AS PKEY_COLUMN_NAME, "
               u"A.KEY_SEQ AS COLUMN_POSITION FROM (EXECUTE PROCEDURE sp_GetImportedKeys(NULL, NULL, :BAS)) A WHERE "
               u"A.FK_NAME = :OBJ AND A.FKCOLUMN_NAME LIKE :WIL ORDER BY 8",
       u"BAS 128;OBJ 128;WIL 128"},
      {"packages of the others",
       {mkPackages, u"", u"", u"", u"K%", {osOther}},
       CPackages + u" WHERE 0 = 1 AND A.NAME LIKE :WIL ORDER BY 4",
       u"WIL 128"},
      {"procedures and functions by wildcard",
       {mkProcs, u"", u"", u"", u"P%"},
       CProcedures + u" WHERE A.PROCEDURE_NAME LIKE :WIL" + CGroupBy + CFunctions +
           u" WHERE C.Package IS NULL AND C.Name LIKE :WIL ORDER BY 4, 5",
       u"WIL 128;WIL 128"},
      {"a package's functions of the others",
       {mkProcs, u"", u"pkg", u"", u"", {osOther}},
       CFunctions + u" WHERE C.Package = :BAS AND 0 = 1 ORDER BY 4, 5",
       u"BAS 128"},
      {"procedure arguments", {mkProcArgs, u"", u"", u"p"}, procArgs, u"OBJ 128"},
      {"procedure arguments by wildcard",
       {mkProcArgs, u"", u"", u"p", u"A%"},
       procArgs + u" WHERE A.COLUMN_NAME LIKE :WIL",
       u"OBJ 128;WIL 128"},
      {"a package procedure's arguments", {mkProcArgs, u"", u"pkg", u"p"}, u"", u""},
  };
  TNexusQueries queries(0);
  for (const TCase& c : cases) Check(queries, c);
}

// The column expressions evaluated, on the SQLite engine, over rows as sp_GetColumns gives them:
// data type, attributes, precision, scale and length of each column.
TEST(CatalogProcQueries, ColumnExpressionsRead) {
  // Each row tests a branch: a NUMERIC too long for the smaller type, one that fits and has a
  // default, one with too many digits, a default that is only the word NULL between blanks, an
  // AUTOINC with an empty default, a NULLABLE that is itself NULL, a type name in mixed case and
  // an unlisted type. The first SELECT names the columns for the whole union.
  const String rows =
      u"(SELECT 'c' AS TABLE_CAT, NULL AS TABLE_SCHEM, 't' AS TABLE_NAME, 'n22' AS COLUMN_NAME, 1 AS "
      u"ORDINAL_POSITION, 'NUMERIC' AS TYPE_NAME, 22 AS COLUMN_SIZE, 2 AS DECIMAL_DIGITS, 1 AS NULLABLE, NULL AS "
      u"COLUMN_DEF"
      u" UNION ALL SELECT 'c', NULL, 't', 'n12', 2, 'NUMERIC', 12, 2, 0, '0'"
      u" UNION ALL SELECT 'c', NULL, 't', 'n12s6', 3, 'Numeric', 12, 6, 0, NULL"
      u" UNION ALL SELECT 'c', NULL, 't', 'ch', 4, 'CHAR', 10, 0, 1, ' NULL '"
      u" UNION ALL SELECT 'c', NULL, 't', 'id', 5, 'AUTOINC', 4, 0, 0, ''"
      u" UNION ALL SELECT 'c', NULL, 't', 'm', 6, 'MONEY', 8, 4, NULL, NULL"
      u" UNION ALL SELECT 'c', NULL, 't', 'memo', 7, 'Memo', 9, 0, 1, NULL"
      u" UNION ALL SELECT 'c', NULL, 't', 'other', 8, 'FOO', 3, 0, 0, NULL)";
  // SQLite has no EXECUTE PROCEDURE, so this part of the query is exchanged for the rows above. It
  // must match the generated text to the letter, which is why the call below passes neither
  // catalog nor wildcard.
  const String call = u"(EXECUTE PROCEDURE sp_GetColumns(NULL, NULL, :OBJ, NULL))";
  // name | data type | attributes | precision | scale | length
  const String common =
      u"n22|15|16387|P22|2|0;n12|14|16513|P12|2|0;n12s6|15|16385|P12|6|0;ch|23|16391|0|0|10;"
      u"id|4|16433|0|0|0;m|13|16385|19|4|0;memo|27|16394|0|0|0;other|0|16385|0|0|0";
  // P22 and P12 in the common text mark the two precisions that depend on the dialect. A shift of
  // 0 leaves 22 and 12, a shift of 2 gives 20 and 10; the P keeps other numbers from being
  // replaced.
  auto expected = [&](int AShift) {
    String result = common;
    for (int size : {22, 12})
      result = StringReplace(result, u"P" + IntToStr(size), IntToStr(size - AShift), {TReplaceFlag::rfReplaceAll});
    return result;
  };
  // A failed ASSERT inside leaves this lambda but not the test, so the second dialect still runs.
  auto run = [&](auto& AQueries, const String& AExpected) {
    String params;
    String text = AQueries({mkTableFields, u"", u"", u"t"}, params);
    ASSERT_NE(text.find(call), String::npos) << Utf8Encode(text);
    // The one parameter, OBJ, stands inside the replaced call, so the text that is run needs no
    // values bound.
    text = StringReplace(text, call, rows, {});
    TSQLiteEngine engine;
    // The positions count from 0: 4 is the column name, 6 the data type, 8 the attributes and 9 to
    // 11 precision, scale and length. The query's own ORDER BY 6 counts from 1 and sorts by
    // ordinal position, which gives the order of the expected rows. The first row checks as 16385
    // + 2 = 16387 for its attributes.
    EXPECT_EQ(SelectColumns(engine.Rows(text), u"4,6,8,9,10,11"), AExpected) << Utf8Encode(text);
  };
  {
    // The block ends the Advantage object before the NexusDB one is made.
    TADSQueries ads(C100);
    run(ads, expected(0));
  }
  // NexusDB's size counts sign and point. (One test connection at a time.)
  TNexusQueries nexus(0);
  // The data types are the same in both runs, because the type expression subtracts 2 from the
  // size in either dialect; the shift touches the reported precision alone.
  run(nexus, expected(2));
}

}  // namespace
