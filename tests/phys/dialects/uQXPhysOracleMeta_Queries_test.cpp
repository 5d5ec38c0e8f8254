// The Oracle generator's dictionary queries: golden texts, the version switches inside them, the
// scope and table-kind conditions, the views chosen, and the parameters each adds.
#include <gtest/gtest.h>

#include "uQXPhysDialect_fixture.h"
#include "uQXPhysOracleMeta.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

using enum TQXPhysMetaInfoKind;
using enum TQXPhysObjectScope;
using enum TQXPhysTableKind;

// The versions are packed with two decimal digits for each part after the major one, so 8.1.5 is 8
// 01 05 00 00. C9010100 and C9010101 differ by one in the last part: a switch at C9010101 is thus
// tried on the value directly below it and on the value itself.
constexpr int64_t C80 = 800050000, C810 = 801000000, C815 = 801050000, C9010100 = 900010100, C9010101 = 900010101,
                  C10 = 1000000000;
// The loops over server versions take their servers from here. A switch placed at a version not in
// this list would be tried only by the nearest listed servers, so a new switch in the generator
// needs its own value and a lower neighbour here.
constexpr int64_t CServers[] = {C80, C810, C815, C9010100, C9010101, C10};

// One request of the meta-info command.
struct TRequest {
  // The one field without a default. The cases fill the others by position, so {mkProcArgs, u"HR",
  // u"PKG", u"", {}, {}, 2} sets the schema, the base object and the overload; moving a field
  // would change what such cases ask for.
  TQXPhysMetaInfoKind Kind;
  String Schema{}, BaseObject{}, Wildcard{};
  // Naming all three scopes puts no owner condition into the text, and neither does an empty set;
  // ObjectScopes pins both.
  TQXPhysObjectScopes Scopes{osMy, osOther, osSystem};
  // Temporary tables are not among the defaults, which is why the plain table query carries
  // TEMPORARY = 'N' from 8.1.5 on.
  TQXPhysTableKinds Kinds{tkTable, tkView};
  // Zero means that no overload was asked for: the argument query then tests OVERLOAD IS NULL. Any
  // other value tried here gives OVERLOAD = :OVE and an integer parameter.
  uint16_t Overload = 0;
};

// The text of ARequest on server AServer over the DBA_ views (ADBA) or the ALL_ views; the
// parameters it added as "NAME:size" (strings) or "NAME:int", blank-separated.
struct TQuery {
  String Text, Params;
};

// The choice of views is a template argument, so the constructor is left with the connection as
// its only parameter. That lets TDialectGen create either variant from the type alone.
template <bool ADBA>
struct TViewsGenerator : TQXPhysOraCommandGenerator {
  explicit TViewsGenerator(IQXPhysConnection* AConnection) : TQXPhysOraCommandGenerator(AConnection, ADBA) {}
};

// Builds metadata for AServer, lets a generator over it write the query, then turns the parameters
// it added into text. Both come back as strings, so a case can compare them with literals and a
// failure prints them readably.
template <bool ADBA>
TQuery QueryOn(int64_t AServer, const TRequest& R) {
  // The maker receives the owner from the fixture and builds the metadata for it. The same number
  // goes in as server and as client version, so the two never disagree in these tests.
  TDialectGen<TViewsGenerator<ADBA>> gen([AServer](TQXPhysMetadataOwner* AOwner) -> TQXPhysConnectionMetadata* {
    return new TQXPhysOraMetadata(AOwner, AServer, AServer, false);
  });
  TQXParams params;
  // The collection has to be attached before the text is generated, because the generator adds its
  // parameters to it while it writes the conditions.
  gen.Gen->SetParams(&params);
  TQuery result;
  // The catalog CAT and the object name OBJECT are fixed. No expected text shows either value: the
  // catalog column is a NULL in the common head, and the object name is represented by :OBJ.
  result.Text = gen([&](auto& G) {
    return G.GenerateSelectMetaInfo(R.Kind, u"CAT", R.Schema, R.BaseObject, u"OBJECT", R.Wildcard, R.Scopes, R.Kinds,
                                    R.Overload);
  });
  // Kinds without a query, such as mkCatalogs, give an empty text, and the command kind is checked
  // only where there is a text to run.
  if (!result.Text.empty()) {
    EXPECT_EQ(gen.Gen->GetCommandKind(), TQXPhysCommandKind::skSelect);
  }
  // The parameters are listed in the order they were added, and the expected strings rely on it:
  // BAS, then OBJ, then WIL, then OVE, the order of the placeholders in the text. The checks are
  // EXPECT and not ASSERT, because ASSERT needs a function that returns void.
  for (int i = 0; i < params.GetCount(); ++i) {
    TQXParam* p = params.GetItems(i);
    EXPECT_EQ(p->GetParamType(), TParamType::ptInput);
    const bool text = p->GetDataType() == TFieldType::ftString;
    EXPECT_TRUE(text || p->GetDataType() == TFieldType::ftInteger);
    // A string parameter shows its size and an integer one the word int, so a name and an overload
    // come out as "OBJ:50 OVE:int". The values are not recorded, so these tests say nothing about
    // what was bound.
    result.Params += (i ? u" " : u"") + p->GetName() + u":" + (text ? IntToStr(p->GetSize()) : String(u"int"));
  }
  return result;
}

// Turns the run-time flag into the matching template instance, so that a test can loop over both
// sets of views.
TQuery Query(int64_t AServer, const TRequest& R, bool ADBA = false) {
  return ADBA ? QueryOn<true>(AServer, R) : QueryOn<false>(AServer, R);
}

// An exact, case-sensitive search. An empty part is found in every text, so an expectation left
// empty would prove nothing.
bool Has(const String& AText, const String& APart) { return AText.find(APart) != String::npos; }

// The start shared by the expected texts that are not empty. It fills result columns 1 and 2, so
// the numbers in ORDER BY count from there: 3 is the schema name, and ORDER BY 6 in the column
// query is COLUMN_POSITION.
constexpr const char16_t* CHead = u"SELECT TO_NUMBER(NULL) AS RECNO, TO_CHAR(NULL) AS CATALOG_NAME, ";
// The current schema as servers from 8.1.5 on are asked for it; below that the expected texts have
// USER in its place.
constexpr const char16_t* CCur = u"SYS_CONTEXT('USERENV', 'CURRENT_SCHEMA')";
// Gives 0 for the session's own schema, 2 for the system owners and 1 for the rest. DECODE takes
// the first match, so a session whose current schema is SYS sees its own objects as 0 and not as
// 2. The sequence query needs the same list over SEQUENCE_OWNER and spells it out in its case.
constexpr const char16_t* CScope =
    u"DECODE(OWNER, SYS_CONTEXT('USERENV', 'CURRENT_SCHEMA'), 0, 'SYS', 2, 'SYSTEM', 2, 'INFORMATION_SCHEMA', 2, 1)";

// The data types of the Oracle type names, as the library numbers them.
constexpr const char16_t* CTypes =
    u"DECODE(DATA_TYPE, 'CHAR', 23, 'VARCHAR', 23, 'VARCHAR2', 23, 'NCHAR', 24, 'NCHAR VARYING', 24, 'NVARCHAR2', 24, "
    u"'NUMBER', 15, 'FLOAT', 11, 'DATE', 16, 'RAW', 25, 'LONG', 27, 'LONG RAW', 26, 'ROWID', 23, 'UROWID', 23, "
    u"'NCLOB', 32, 'CLOB', 31, 'BLOB', 30, 'BFILE', 33, 'CFILE', 33, 'NATIVE INTEGER', 4, 'BINARY_INTEGER', 4, "
    u"'REF CURSOR', 35, 'PL/SQL BOOLEAN', 1, 'TIME', 19, 'TIME WITH TIME ZONE', 19, 'TIMESTAMP', 19, "
    u"'TIMESTAMP(1)', 19, 'TIMESTAMP(2)', 19, 'TIMESTAMP(3)', 19, 'TIMESTAMP(4)', 19, 'TIMESTAMP(5)', 19, "
    u"'TIMESTAMP(6)', 19, 'TIMESTAMP(7)', 19, 'TIMESTAMP(8)', 19, 'TIMESTAMP(9)', 19, 'TIMESTAMP WITH TIME ZONE', 19, "
    u"'TIMESTAMP WITH LOCAL TIME ZONE', 19, 'INTERVAL YEAR TO MONTH', 21, 'INTERVAL DAY TO SECOND', 22, "
    u"'BINARY_FLOAT', 10, 'BINARY_DOUBLE', 11, 0)";
// Their attributes for table columns (with caBase) ...
constexpr const char16_t* CColumnAttrs =
    u"DECODE(DATA_TYPE, 'CHAR', 16389, 'VARCHAR', 16385, 'VARCHAR2', 16385, 'NCHAR', 16389, 'NCHAR VARYING', 16385, "
    u"'NVARCHAR2', 16385, 'NUMBER', 16385, 'FLOAT', 16385, 'DATE', 16385, 'RAW', 16385, 'LONG', 16392, "
    u"'LONG RAW', 16392, 'ROWID', 16455, 'UROWID', 16451, 'NCLOB', 16392, 'CLOB', 16392, 'BLOB', 16392, "
    u"'BFILE', 18440, 'CFILE', 18440, 'NATIVE INTEGER', 16385, 'BINARY_INTEGER', 16385, 'REF CURSOR', 2, "
    u"'PL/SQL BOOLEAN', 0, 'TIME', 16385, 'TIME WITH TIME ZONE', 16385, 'TIMESTAMP', 16385, "
    u"'TIMESTAMP WITH TIME ZONE', 16385, 'TIMESTAMP WITH LOCAL TIME ZONE', 16385, 'INTERVAL YEAR TO MONTH', 16385, "
    u"'INTERVAL DAY TO SECOND', 16385, 'BINARY_FLOAT', 16385, 'BINARY_DOUBLE', 16385, 16384) + "
    u"DECODE(NULLABLE, 'Y', 2, 0) + DECODE(DEFAULT_LENGTH, NULL, 0, 128)";
// ... and for routine arguments (without it, always nullable).
constexpr const char16_t* CParamAttrs =
    u"DECODE(DATA_TYPE, 'CHAR', 5, 'VARCHAR', 1, 'VARCHAR2', 1, 'NCHAR', 5, 'NCHAR VARYING', 1, 'NVARCHAR2', 1, "
    u"'NUMBER', 1, 'FLOAT', 1, 'DATE', 1, 'RAW', 1, 'LONG', 8, 'LONG RAW', 8, 'ROWID', 71, 'UROWID', 67, 'NCLOB', 8, "
    u"'CLOB', 8, 'BLOB', 8, 'BFILE', 2056, 'CFILE', 2056, 'NATIVE INTEGER', 1, 'BINARY_INTEGER', 1, 'REF CURSOR', 2, "
    u"'PL/SQL BOOLEAN', 0, 'TIME', 1, 'TIME WITH TIME ZONE', 1, 'TIMESTAMP', 1, 'TIMESTAMP WITH TIME ZONE', 1, "
    u"'TIMESTAMP WITH LOCAL TIME ZONE', 1, 'INTERVAL YEAR TO MONTH', 1, 'INTERVAL DAY TO SECOND', 1, "
    u"'BINARY_FLOAT', 1, 'BINARY_DOUBLE', 1, 0) + 2";

// The expected length column. ALen stands for the six character types only; RAW keeps DATA_LENGTH,
// ROWID is a constant 18 and other types give NULL. The golden texts use CHAR_LENGTH, as on
// 9.0.1.1.1 and later.
String Lengths(const char16_t* ALen) {
  // A String is needed here, since a literal and a char16_t pointer cannot be joined with +.
  const String l = ALen;
  return u"DECODE(DATA_TYPE, 'CHAR', " + l + u", 'VARCHAR', " + l + u", 'VARCHAR2', " + l + u", 'NCHAR', " + l +
         u", 'NCHAR VARYING', " + l + u", 'NVARCHAR2', " + l + u", 'RAW', DATA_LENGTH, 'ROWID', 18, NULL)";
}

// ---------------------------------------------------------------------------------------------

// Every kind on 10.0 over the ALL_ views, all scopes, tables and views, a wildcard.
TEST(OraDictionaryQueries, GoldenTexts) {
  // String copies, for the same reason, so the cases can splice the shared pieces together. Of
  // those pieces the two attribute lists differ by 16384 in ordinary entries: CHAR is 16389 for a
  // column and 5 for an argument. REF CURSOR and PL/SQL BOOLEAN have the same number in both, so
  // one list cannot be made from the other by adding a constant.
  const String head = CHead, cur = CCur, scope = CScope;
  // The index query holds this subquery twice, once to fetch the name of the primary key and once
  // to tell type 2 (primary key) from 1 (other unique index). Both uses must stay correlated to
  // the outer index I.
  const String pkSub =
      u"FROM SYS.ALL_CONSTRAINTS C WHERE NVL(C.INDEX_OWNER, C.OWNER) = I.OWNER AND C.TABLE_NAME = "
      u"I.TABLE_NAME AND C.INDEX_NAME = I.INDEX_NAME AND C.CONSTRAINT_TYPE = 'P'";
  // Text and parameters stand side by side in a case because they must change together: a
  // placeholder added to the text needs its entry in Params at the same place in the order.
  struct TCase {
    TRequest Request;
    String Expected;
    const char16_t* Params;
  } cases[] = {
      {{mkSchemas, u"", u"", u"A%"},
       head + u"USERNAME AS SCHEMA_NAME FROM SYS.ALL_USERS WHERE USERNAME LIKE :WIL ORDER BY 3",
       u"WIL:50"},
      {{mkSchemas}, head + u"USERNAME AS SCHEMA_NAME FROM SYS.ALL_USERS ORDER BY 3", u""},
      {{mkTables, u"", u"", u"A%"},
       head +
           u"OWNER AS SCHEMA_NAME, OBJECT_NAME AS TABLE_NAME, DECODE(TEMPORARY, 'Y', 3, DECODE(OBJECT_TYPE, "
           u"'TABLE', 1, 'SYNONYM', 0, 2)) AS TABLE_TYPE, " +
           scope +
           u" AS TABLE_SCOPE FROM SYS.ALL_OBJECTS WHERE OBJECT_TYPE IN ('TABLE', 'VIEW', 'MATERIALIZED VIEW') AND "
           u"OBJECT_NAME LIKE :WIL AND TEMPORARY = 'N' AND OBJECT_NAME NOT LIKE 'BIN$%' ORDER BY 3, 4",
       u"WIL:50"},
      {{mkTableFields, u"", u"", u"A%"},
       head + u"OWNER AS SCHEMA_NAME, TABLE_NAME, COLUMN_NAME, COLUMN_ID AS COLUMN_POSITION, " + CTypes +
           u" AS COLUMN_DATATYPE, DECODE(DATA_TYPE_OWNER, NULL, DATA_TYPE, '\"' || DATA_TYPE_OWNER || '\".\"' || "
           u"DATA_TYPE || '\"') AS COLUMN_TYPENAME, " +
           CColumnAttrs +
           u" AS COLUMN_ATTRIBUTES, LEAST(DATA_PRECISION, 38) AS COLUMN_PRECISION, GREATEST(DATA_SCALE, 0) AS "
           u"COLUMN_SCALE, " +
           Lengths(u"CHAR_LENGTH") + u" AS COLUMN_LENGTH FROM SYS.ALL_TAB_COLUMNS WHERE OWNER = " + cur +
           u" AND TABLE_NAME = :OBJ AND COLUMN_NAME LIKE :WIL ORDER BY 6",
       u"OBJ:50 WIL:50"},
      {{mkIndexes, u"", u"", u"A%"},
       head + u"I.OWNER AS SCHEMA_NAME, I.TABLE_NAME, I.INDEX_NAME, TO_CHAR((SELECT C.CONSTRAINT_NAME " + pkSub +
           u")) AS PKEY_NAME, DECODE(UNIQUENESS, 'NONUNIQUE', 0, 'UNIQUE', NVL((SELECT DECODE(CONSTRAINT_TYPE, 'P', "
           u"2, 1) " +
           pkSub + u"), 1)) INDEX_TYPE FROM SYS.ALL_INDEXES I WHERE I.TABLE_OWNER = " + cur +
           u" AND I.TABLE_NAME = :OBJ AND I.INDEX_TYPE <> 'LOB' AND I.INDEX_NAME LIKE :WIL ORDER BY 7 DESC, 5 ASC",
       u"OBJ:50 WIL:50"},
      {{mkIndexFields},
       head +
           u"C.INDEX_OWNER AS SCHEMA_NAME, C.TABLE_NAME, C.INDEX_NAME, SUBSTR(C.COLUMN_NAME, 1, 30) AS "
           u"COLUMN_NAME, C.COLUMN_POSITION, DECODE(C.DESCEND, 'ASC', 'A', 'D') AS SORT_ORDER, TO_CHAR(NULL) AS "
           u"FILTER, E.COLUMN_EXPRESSION FROM SYS.ALL_IND_COLUMNS C, SYS.ALL_IND_EXPRESSIONS E WHERE "
           u"C.TABLE_OWNER = " +
           cur +
           u" AND C.TABLE_NAME = :BAS AND C.INDEX_NAME = :OBJ AND C.TABLE_OWNER = E.TABLE_OWNER (+) AND "
           u"C.TABLE_NAME = E.TABLE_NAME (+) AND C.INDEX_OWNER = E.INDEX_OWNER (+) AND C.INDEX_NAME = E.INDEX_NAME "
           u"(+) AND C.COLUMN_POSITION = E.COLUMN_POSITION (+) ORDER BY 7",
       u"BAS:50 OBJ:50"},
      {{mkPrimaryKey},
       head +
           u"NVL(C.INDEX_OWNER, C.OWNER) AS SCHEMA_NAME, C.TABLE_NAME, C.INDEX_NAME, C.CONSTRAINT_NAME AS "
           u"PKEY_NAME, 2 AS INDEX_TYPE FROM SYS.ALL_CONSTRAINTS C WHERE C.CONSTRAINT_TYPE = 'P' AND "
           u"NVL(C.INDEX_OWNER, C.OWNER) = " +
           cur + u" AND C.TABLE_NAME = :OBJ ORDER BY 5",
       u"OBJ:50"},
      {{mkPrimaryKeyFields, u"", u"", u"A%"},
       head +
           u"INDEX_OWNER AS SCHEMA_NAME, TABLE_NAME, INDEX_NAME, SUBSTR(COLUMN_NAME, 1, 30) AS COLUMN_NAME, "
           u"COLUMN_POSITION, DECODE(DESCEND, 'ASC', 'A', 'D') AS SORT_ORDER, TO_CHAR(NULL) AS FILTER FROM "
           u"SYS.ALL_IND_COLUMNS WHERE (INDEX_OWNER, INDEX_NAME, TABLE_OWNER, TABLE_NAME) = (SELECT "
           u"NVL(C.INDEX_OWNER, C.OWNER), C.INDEX_NAME, NVL(C.INDEX_OWNER, C.OWNER), C.TABLE_NAME FROM "
           u"SYS.ALL_CONSTRAINTS C WHERE C.CONSTRAINT_TYPE = 'P' AND NVL(C.INDEX_OWNER, C.OWNER) = " +
           cur + u" AND C.TABLE_NAME = :BAS) AND COLUMN_NAME LIKE :WIL ORDER BY 7",
       u"BAS:50 WIL:50"},
      {{mkForeignKeys},
       head +
           u"NVL(C.INDEX_OWNER, C.OWNER) AS SCHEMA_NAME, C.TABLE_NAME, C.CONSTRAINT_NAME AS FKEY_NAME, "
           u"TO_CHAR(NULL) AS PKEY_CATALOG_NAME, NVL(C2.INDEX_OWNER, C2.OWNER) AS PKEY_SCHEMA_NAME, C2.TABLE_NAME "
           u"AS PKEY_TABLE_NAME, DECODE(C.DELETE_RULE, 'CASCADE', 1, 'SET NULL', 3, 0) AS DELETE_RULE, 0 AS "
           u"UPDATE_RULE FROM SYS.ALL_CONSTRAINTS C, SYS.ALL_CONSTRAINTS C2 WHERE C.R_OWNER = C2.OWNER AND "
           u"C.R_CONSTRAINT_NAME = C2.CONSTRAINT_NAME AND C.CONSTRAINT_TYPE = 'R' AND C.OWNER = " +
           cur + u" AND C.TABLE_NAME = :OBJ ORDER BY 5",
       u"OBJ:50"},
      {{mkForeignKeyFields, u"", u"", u"A%"},
       head +
           u"NVL(C.INDEX_OWNER, C.OWNER) AS SCHEMA_NAME, C.TABLE_NAME, C.CONSTRAINT_NAME AS FKEY_NAME, "
           u"L.COLUMN_NAME, L2.COLUMN_NAME AS PKEY_COLUMN_NAME, NVL(L.POSITION, 1) AS COLUMN_POSITION FROM "
           u"SYS.ALL_CONSTRAINTS C, SYS.ALL_CONSTRAINTS C2, SYS.ALL_CONS_COLUMNS L, SYS.ALL_CONS_COLUMNS L2 "
           u"WHERE C.R_OWNER = C2.OWNER AND C.R_CONSTRAINT_NAME = C2.CONSTRAINT_NAME AND L.OWNER = C.OWNER AND "
           u"L.TABLE_NAME = C.TABLE_NAME AND L.CONSTRAINT_NAME = C.CONSTRAINT_NAME AND L2.OWNER = C2.OWNER AND "
           u"L2.TABLE_NAME = C2.TABLE_NAME AND L2.CONSTRAINT_NAME = C2.CONSTRAINT_NAME AND NVL(L.POSITION, 1) = "
           u"NVL(L2.POSITION, 1) AND C.CONSTRAINT_TYPE = 'R' AND NVL(C.INDEX_OWNER, C.OWNER) = " +
           cur + u" AND C.TABLE_NAME = :BAS AND C.CONSTRAINT_NAME = :OBJ AND L.COLUMN_NAME LIKE :WIL ORDER BY 8",
       u"BAS:50 OBJ:50 WIL:50"},
      {{mkPackages, u"", u"", u"A%", {osMy}},
       head + u"OWNER AS SCHEMA_NAME, OBJECT_NAME AS PACKAGE_NAME, " + scope +
           u" AS PACKAGE_SCOPE FROM SYS.ALL_OBJECTS WHERE OBJECT_TYPE = 'PACKAGE' AND (OWNER = " + cur +
           u") AND OBJECT_NAME LIKE :WIL ORDER BY 3, 4",
       u"WIL:50"},
      {{mkProcs},
       head +
           u"OWNER AS SCHEMA_NAME, TO_CHAR(NULL) AS PACK_NAME, OBJECT_NAME AS PROC_NAME, TO_NUMBER(NULL) AS "
           u"OVERLOAD, DECODE(OBJECT_TYPE, 'FUNCTION', 1, 'PROCEDURE', 0) AS PROC_TYPE, " +
           scope +
           u" AS PROC_SCOPE, TO_NUMBER(NULL) AS IN_PARAMS, TO_NUMBER(NULL) AS OUT_PARAMS FROM SYS.ALL_OBJECTS WHERE "
           u"OBJECT_TYPE IN ('PROCEDURE', 'FUNCTION') ORDER BY 3, 5",
       u""},
      {{mkProcs, u"", u"PKG", u"A%"},
       head +
           u"A.* FROM ( SELECT OWNER AS SCHEMA_NAME, PACKAGE_NAME AS PACK_NAME, OBJECT_NAME AS PROC_NAME, "
           u"TO_NUMBER(OVERLOAD) AS OVERLOAD, DECODE(COUNT(DECODE(ARGUMENT_NAME, NULL, 1, NULL)), 1, 1, 0) AS "
           u"PROC_TYPE, " +
           scope +
           u" AS PROC_SCOPE, COUNT(DECODE(IN_OUT, 'IN', DECODE(DATA_TYPE, NULL, NULL, 1), 'IN/OUT', 1, NULL)) AS "
           u"IN_PARAMS, COUNT(DECODE(IN_OUT, 'OUT', 1, 'IN/OUT', 1, NULL)) AS OUT_PARAMS FROM ALL_ARGUMENTS WHERE "
           u"PACKAGE_NAME = :BAS AND OWNER = " +
           cur +
           u" AND OBJECT_NAME LIKE :WIL AND DATA_LEVEL = 0 GROUP BY OWNER, PACKAGE_NAME, OBJECT_NAME, OVERLOAD ) A "
           u"ORDER BY 3, 4, 5, 6",
       u"BAS:50 WIL:50"},
      {{mkProcArgs, u"", u"", u"A%"},
       head +
           u"OWNER AS SCHEMA_NAME, PACKAGE_NAME AS PACK_NAME, OBJECT_NAME AS PROC_NAME, OVERLOAD, "
           u"NVL(ARGUMENT_NAME, 'Result') AS PARAM_NAME, POSITION AS PARAM_POSITION, DECODE(IN_OUT, 'IN', 1, "
           u"'IN/OUT', 3, 'OUT', DECODE(ARGUMENT_NAME, NULL, 4, 2)) AS PARAM_TYPE, " +
           CTypes +
           u" AS PARAM_DATATYPE, DECODE(DATA_TYPE, 'UNDEFINED', '\"' || TYPE_OWNER || '\".\"' || TYPE_NAME || '\"' "
           u"|| DECODE(TYPE_SUBNAME, NULL, NULL, '.\"' || TYPE_SUBNAME || '\"'), DATA_TYPE) AS PARAM_TYPENAME, " +
           CParamAttrs +
           u" AS PARAM_ATTRIBUTES, LEAST(DATA_PRECISION, 38) AS PARAM_PRECISION, GREATEST(DATA_SCALE, 0) AS "
           u"PARAM_SCALE, " +
           Lengths(u"CHAR_LENGTH") + u" AS PARAM_LENGTH FROM ALL_ARGUMENTS WHERE PACKAGE_NAME IS NULL AND OWNER = " +
           cur +
           u" AND OBJECT_NAME = :OBJ AND ARGUMENT_NAME LIKE :WIL AND OVERLOAD IS NULL AND DATA_LEVEL = 0 AND "
           u"DATA_TYPE IS NOT NULL ORDER BY 8",
       u"OBJ:50 WIL:50"},
      {{mkGenerators, u"", u"", u"A%", {osOther}},
       head + u"SEQUENCE_OWNER AS SCHEMA_NAME, SEQUENCE_NAME AS GENERATOR_NAME, DECODE(SEQUENCE_OWNER, " + cur +
           u", 0, 'SYS', 2, 'SYSTEM', 2, 'INFORMATION_SCHEMA', 2, 1) AS GENERATOR_SCOPE FROM SYS.ALL_SEQUENCES WHERE "
           u"SEQUENCE_NAME LIKE :WIL AND (SEQUENCE_OWNER NOT IN ('SYS', 'SYSTEM', 'INFORMATION_SCHEMA', " +
           cur + u")) ORDER BY 3, 4",
       u"WIL:50"},
      // No query for these.
      {{mkCatalogs}, u"", u""},
      {{mkResultSetFields}, u"", u""},
      {{mkNone}, u"", u""},
  };
  for (const TCase& c : cases) {
    // The trace shows the number of the kind only. Kinds with two cases, mkSchemas and mkProcs,
    // are told apart by the text in the failure.
    SCOPED_TRACE(static_cast<int>(c.Request.Kind));
    const TQuery q = Query(C10, c.Request);
    // The whole text is compared, blanks included, so any change in the generator's wording on
    // 10.0 shows up here first.
    EXPECT_EQ(q.Text, c.Expected);
    EXPECT_EQ(q.Params, c.Params);
  }
}

// The procedure arguments of a package, of an overload, of a named schema.
TEST(OraDictionaryQueries, ProcArgsByPackageOverloadAndSchema) {
  // Conditions is a piece from the middle of the WHERE clause. It ends in AND so that it has to be
  // followed by a further condition, and the fixed tail is checked separately. The third case
  // takes 65535, the largest value Overload can hold.
  struct TCase {
    TRequest Request;
    const char16_t* Conditions;
    const char16_t* Params;
  } cases[] = {
      {{mkProcArgs},
       u"PACKAGE_NAME IS NULL AND OWNER = SYS_CONTEXT('USERENV', 'CURRENT_SCHEMA') AND OBJECT_NAME = :OBJ AND "
       u"OVERLOAD IS NULL AND",
       u"OBJ:50"},
      {{mkProcArgs, u"HR", u"PKG", u"", {}, {}, 2},
       u"PACKAGE_NAME = :BAS AND OWNER = 'HR' AND OBJECT_NAME = :OBJ AND OVERLOAD = :OVE AND",
       u"BAS:50 OBJ:50 OVE:int"},
      {{mkProcArgs, u"", u"", u"X", {}, {}, 65535},
       u"OBJECT_NAME = :OBJ AND ARGUMENT_NAME LIKE :WIL AND OVERLOAD = :OVE AND",
       u"OBJ:50 WIL:50 OVE:int"},
  };
  for (const TCase& c : cases) {
    const TQuery q = Query(C815, c.Request);
    EXPECT_TRUE(Has(q.Text, c.Conditions)) << Utf8Encode(q.Text);
    // The tail is the same for a package, an overload or a named schema. Column 8 is
    // PARAM_POSITION: after the two head columns come schema, package, procedure, overload and
    // parameter name.
    EXPECT_TRUE(q.Text.ends_with(u" AND DATA_LEVEL = 0 AND DATA_TYPE IS NOT NULL ORDER BY 8"));
    EXPECT_EQ(q.Params, c.Params);
  }
}

// What changes with the server version, on both sides of each switch.
TEST(OraDictionaryQueries, VersionSwitches) {
  struct TCase {
    const char* Name;
    TRequest Request;
    // The first version that gets the new text. The comparison is inclusive, so with C9010101 the
    // server 9.0.1.1.0 still expects Before and 9.0.1.1.1 expects From.
    int64_t Switch;
    const char16_t* Before;  // in the text below the switch
    const char16_t* From;    // in the text from it on
    // Needed where a second switch shapes the same query. The TO_CHAR around the key name only
    // matters in the subquery form, which starts at C810, and the recycle bin case looks for
    // TEMPORARY = 'N', which starts at C815. Older servers would contain neither piece. Zero
    // leaves no server out.
    int64_t Oldest = 0;      // the oldest server the case holds for
  } cases[] = {
      {"current schema", {mkTableFields}, C815, u"WHERE OWNER = USER AND", u"WHERE OWNER = SYS_CONTEXT("},
      {"scope", {mkGenerators}, C815, u"DECODE(SEQUENCE_OWNER, USER, 0,", u"DECODE(SEQUENCE_OWNER, SYS_CONTEXT("},
      {"column lengths in characters",
       {mkTableFields},
       C9010101,
       u"'CHAR', DATA_LENGTH, 'VARCHAR', DATA_LENGTH",
       u"'CHAR', CHAR_LENGTH, 'VARCHAR', CHAR_LENGTH"},
      {"argument lengths in characters",
       {mkProcArgs},
       C9010101,
       u"'NVARCHAR2', DATA_LENGTH, 'RAW'",
       u"'NVARCHAR2', CHAR_LENGTH, 'RAW'"},
      {"primary key index name",
       {mkPrimaryKey},
       C9010101,
       u"C.OWNER AS SCHEMA_NAME, C.TABLE_NAME, C.CONSTRAINT_NAME, C.CONSTRAINT_NAME AS PKEY_NAME",
       u"NVL(C.INDEX_OWNER, C.OWNER) AS SCHEMA_NAME, C.TABLE_NAME, C.INDEX_NAME, C.CONSTRAINT_NAME AS PKEY_NAME"},
      {"primary key columns by the key's index",
       {mkPrimaryKeyFields},
       C9010101,
       u"(SELECT C.OWNER, C.CONSTRAINT_NAME, C.OWNER, C.TABLE_NAME FROM",
       u"(SELECT NVL(C.INDEX_OWNER, C.OWNER), C.INDEX_NAME, NVL(C.INDEX_OWNER, C.OWNER), C.TABLE_NAME FROM"},
      {"foreign key owners",
       {mkForeignKeyFields},
       C9010101,
       u"CONSTRAINT_TYPE = 'R' AND C.OWNER = ",
       u"CONSTRAINT_TYPE = 'R' AND NVL(C.INDEX_OWNER, C.OWNER) = "},
      {"index key name",
       {mkIndexes},
       C9010101,
       u"I.INDEX_NAME, ((SELECT C.CONSTRAINT_NAME FROM",
       u"I.INDEX_NAME, TO_CHAR((SELECT C.CONSTRAINT_NAME FROM",
       C810},
      {"index key by subqueries",
       {mkIndexes},
       C810,
       u"C.CONSTRAINT_NAME AS PKEY_NAME, DECODE(I.UNIQUENESS, 'NONUNIQUE', 0, 'UNIQUE', NVL(DECODE(C.CONSTRAINT_TYPE, "
       u"'P', 2, 1), 1)) INDEX_TYPE FROM SYS.ALL_INDEXES I, SYS.ALL_CONSTRAINTS C WHERE I.TABLE_OWNER = USER AND "
       u"I.TABLE_NAME = :OBJ AND I.OWNER = C.OWNER (+) AND I.INDEX_NAME = C.CONSTRAINT_NAME (+) AND I.INDEX_TYPE <> "
       u"'LOB'",
       u"FROM SYS.ALL_INDEXES I WHERE I.TABLE_OWNER = "},
      {"index sort order",
       {mkIndexFields},
       C815,
       u"C.COLUMN_POSITION, 'A' AS SORT_ORDER, ",
       u"C.COLUMN_POSITION, DECODE(C.DESCEND, 'ASC', 'A', 'D') AS SORT_ORDER, "},
      {"index expressions",
       {mkIndexFields},
       C815,
       u"NULL AS COLUMN_EXPRESSION FROM SYS.ALL_IND_COLUMNS C WHERE C.TABLE_OWNER = USER AND C.TABLE_NAME = :BAS AND "
       u"C.INDEX_NAME = :OBJ ORDER BY 7",
       u"E.COLUMN_EXPRESSION FROM SYS.ALL_IND_COLUMNS C, SYS.ALL_IND_EXPRESSIONS E WHERE"},
      {"primary key column sort order",
       {mkPrimaryKeyFields},
       C815,
       u"COLUMN_POSITION, 'A' AS SORT_ORDER, ",
       u"COLUMN_POSITION, DECODE(DESCEND, 'ASC', 'A', 'D') AS SORT_ORDER, "},
      {"temporary tables", {mkTables}, C815, u"'MATERIALIZED VIEW') ORDER BY", u"AND TEMPORARY = 'N'"},
      {"the recycle bin",
       {mkTables},
       C10,
       u"TEMPORARY = 'N' ORDER BY",
       u"AND OBJECT_NAME NOT LIKE 'BIN$%' ORDER BY",
       C815},
  };
  // Each case runs on the whole list and not just at its switch, so a text that changes back on a
  // later server is noticed too.
  for (const TCase& c : cases) {
    for (int64_t server : CServers) {
      if (server < c.Oldest) continue;
      SCOPED_TRACE(::testing::Message() << c.Name << " on " << server);
      const String text = Query(server, c.Request).Text;
      const bool from = server >= c.Switch;
      EXPECT_TRUE(Has(text, from ? c.From : c.Before)) << Utf8Encode(text);
      // The piece of the other side must be absent. The two pieces of a case therefore have to
      // exclude each other: if one were part of the other, this check or the one before it would
      // fail.
      EXPECT_FALSE(Has(text, from ? c.Before : c.From)) << Utf8Encode(text);
    }
  }
}

TEST(OraDictionaryQueries, ObjectScopes) {
  const String cur = CCur;
  // The third condition names the system owners and the current schema together, so it covers
  // exactly the owners that the first two leave out. That is why asking for all three scopes needs
  // no condition.
  const String my = u"OWNER = " + cur, sys = u"OWNER IN ('SYS', 'SYSTEM', 'INFORMATION_SCHEMA')",
               other = u"OWNER NOT IN ('SYS', 'SYSTEM', 'INFORMATION_SCHEMA', " + cur + u")";
  struct TCase {
    // The order in which a case names its scopes does not matter. The text puts own before system
    // before other, as {osOther, osSystem} shows, and joins them with OR inside one pair of
    // brackets, so that a following AND applies to the whole group.
    TQXPhysObjectScopes Scopes;
    String Condition;  // after "OBJECT_TYPE = 'PACKAGE'"
  } cases[] = {
      {{}, u""},
      {{osMy, osOther, osSystem}, u""},
      {{osMy}, u" AND (" + my + u")"},
      {{osSystem}, u" AND (" + sys + u")"},
      {{osOther}, u" AND (" + other + u")"},
      {{osMy, osSystem}, u" AND (" + my + u" OR " + sys + u")"},
      {{osMy, osOther}, u" AND (" + my + u" OR " + other + u")"},
      {{osOther, osSystem}, u" AND (" + sys + u" OR " + other + u")"},
  };
  for (const TCase& c : cases) {
    const TQuery q = Query(C10, {mkPackages, u"", u"", u"", c.Scopes});
    // The expected end starts at WHERE and runs to ORDER BY, so an extra condition between them
    // fails the case, also where no scope condition is expected.
    EXPECT_TRUE(q.Text.ends_with(u"WHERE OBJECT_TYPE = 'PACKAGE'" + c.Condition + u" ORDER BY 3, 4"))
        << Utf8Encode(q.Text);
  }
  // A schema named replaces the scopes.
  for (TQXPhysObjectScopes scopes : {TQXPhysObjectScopes{}, TQXPhysObjectScopes{osSystem}})
    for (TQXPhysMetaInfoKind kind : {mkTables, mkPackages, mkProcs, mkGenerators}) {
      // The sequence query has SEQUENCE_OWNER = 'HR', which contains the text searched for, so one
      // check serves the four kinds.
      const String text = Query(C10, {kind, u"HR", u"", u"", scopes}).Text;
      EXPECT_TRUE(Has(text, u"OWNER = 'HR'")) << Utf8Encode(text);
      // The closing bracket straight after INFORMATION_SCHEMA is what marks the system condition.
      // The scope column names the same owners, but with a number after each, and so does not
      // match.
      EXPECT_FALSE(Has(text, u"('SYS', 'SYSTEM', 'INFORMATION_SCHEMA')")) << Utf8Encode(text);
    }
}

TEST(OraDictionaryQueries, TableKinds) {
  struct TCase {
    TQXPhysTableKinds Kinds;
    // Kinds that map to no object type give 0 = 1, a condition no row meets, so the query stays
    // valid and returns nothing. tkTable and tkTempTable share the one entry 'TABLE'.
    const char16_t* Types;
    // Without tkTempTable the filter is 'N', with it alone it is 'Y', and together with other
    // kinds there is none, because a single value could not admit both sorts of rows.
    const char16_t* Temporary;  // from 8.1.5 on
  } cases[] = {
      {{}, u"0 = 1", u" AND TEMPORARY = 'N'"},
      {{tkLocalTable}, u"0 = 1", u" AND TEMPORARY = 'N'"},
      {{tkTable}, u"OBJECT_TYPE IN ('TABLE')", u" AND TEMPORARY = 'N'"},
      {{tkTempTable}, u"OBJECT_TYPE IN ('TABLE')", u" AND TEMPORARY = 'Y'"},
      {{tkTable, tkTempTable}, u"OBJECT_TYPE IN ('TABLE')", u""},
      {{tkView}, u"OBJECT_TYPE IN ('VIEW', 'MATERIALIZED VIEW')", u" AND TEMPORARY = 'N'"},
      {{tkSynonym}, u"OBJECT_TYPE IN ('SYNONYM')", u" AND TEMPORARY = 'N'"},
      {{tkSynonym, tkView, tkTempTable, tkLocalTable},
       u"OBJECT_TYPE IN ('TABLE', 'VIEW', 'MATERIALIZED VIEW', 'SYNONYM')",
       u""},
  };
  for (const TCase& c : cases)
    for (int64_t server : CServers) {
      const TQuery q = Query(server, {mkTables, u"", u"", u"", {}, c.Kinds});
      // For tkView a server below 8.1.5 ends at the type list, 8.1.5 adds TEMPORARY = 'N', and
      // 10.0 adds the BIN$ condition after that. The order counts, since the end of the text is
      // compared as one piece.
      const String temporary = server >= C815 ? c.Temporary : u"";
      const String bin = server >= C10 ? u" AND OBJECT_NAME NOT LIKE 'BIN$%'" : u"";
      EXPECT_TRUE(
          q.Text.ends_with(u"FROM SYS.ALL_OBJECTS WHERE " + String(c.Types) + temporary + bin + u" ORDER BY 3, 4"))
          << server << " " << Utf8Encode(q.Text);
    }
}

// Over the DBA_ views every query that reads a view reads the DBA_ one; the argument view has no
// DBA_ twin.
TEST(OraDictionaryQueries, DBAOrALLViews) {
  for (TQXPhysMetaInfoKind kind :
       {mkSchemas, mkTables, mkTableFields, mkIndexes, mkIndexFields, mkPrimaryKey, mkPrimaryKeyFields, mkForeignKeys,
        mkForeignKeyFields, mkPackages, mkProcs, mkGenerators})
    for (int64_t server : {C810, C10}) {
      SCOPED_TRACE(::testing::Message() << static_cast<int>(kind) << " on " << server);
      // Two servers are enough here: C810 lies below the switches tested above except the one to
      // index subqueries, and C10 has reached them all.
      const String all = Query(server, {kind}).Text, dba = Query(server, {kind}, true).Text;
      EXPECT_TRUE(Has(all, u"SYS.ALL_") && !Has(all, u"SYS.DBA_"));
      EXPECT_TRUE(Has(dba, u"SYS.DBA_") && !Has(dba, u"SYS.ALL_"));
      // Renaming the views back must give the other text exactly, so the two variants may differ
      // in nothing but the prefix.
      EXPECT_EQ(StringReplace(dba, u"SYS.DBA_", u"SYS.ALL_", {TReplaceFlag::rfReplaceAll}), all);
    }
  // These two requests read ALL_ARGUMENTS, so the flag must leave their texts alone. Procedures
  // outside a package come from the objects view instead, which is why plain mkProcs is in the
  // list above.
  for (TRequest request : {TRequest{mkProcArgs}, TRequest{mkProcs, u"", u"PKG"}})
    EXPECT_EQ(Query(C10, request, true).Text, Query(C10, request).Text);
}

// A schema reaches a text only as a literal with its quotes doubled; wildcards and names only as
// parameters.
TEST(OraDictionaryQueries, QuotesNeverBreakAText) {
  // Holds five quotes. Doubled and enclosed they make twelve, an even number, while a single plain
  // insertion between two quotes would make seven and fail the parity check at the end of the
  // loop.
  const String schema = u"O'Hara') OR ('1' = '1";
  for (TQXPhysMetaInfoKind kind :
       {mkTableFields, mkIndexes, mkIndexFields, mkPrimaryKey, mkPrimaryKeyFields, mkForeignKeys, mkForeignKeyFields,
        mkPackages, mkProcs, mkProcArgs, mkGenerators, mkTables, mkSchemas})
    for (bool dba : {false, true}) {
      SCOPED_TRACE(static_cast<int>(kind));
      const TQuery q = Query(C10, {kind, schema, u"P'KG", u"%' OR 1=1 --"}, dba);
      const String literal = u"'O''Hara'') OR (''1'' = ''1'";
      // The schema list is not filtered by schema, so no literal is expected there; the other
      // checks still apply to it.
      if (kind != mkSchemas) {
        EXPECT_TRUE(Has(q.Text, literal)) << Utf8Encode(q.Text);
      }
      // The pieces searched for are the raw forms. The doubled literal has ''1'' = ''1', which
      // does not contain '1' = '1', so a correctly quoted schema does not trip this check.
      EXPECT_FALSE(Has(q.Text, u"1=1") || Has(q.Text, u"P'KG") || Has(q.Text, u"'1' = '1'")) << Utf8Encode(q.Text);
      EXPECT_TRUE(Has(q.Params, u"WIL:50"));
      // The quotes pair up: every literal closes.
      EXPECT_EQ(std::count(q.Text.begin(), q.Text.end(), u'\'') % 2, 0) << Utf8Encode(q.Text);
    }
}

}  // namespace
