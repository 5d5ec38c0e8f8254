// The stand-in engine's catalog: the procedures sp_GetCatalogs, sp_GetTables, sp_GetColumns,
// sp_GetIndexInfo, sp_GetPrimaryKeys, sp_GetImportedKeys, sp_GetProcedures and
// sp_GetProcedureColumns as SQLite text over the database's schema, in the column orders of the
// ODBC catalog functions, so that they run bare and inside FROM alike; and the SQL functions that
// text reads the engine's type names, sizes and digits with.
//
// The catalog of every row is the connection's path. The primary key of a table is the index
// "<table>_PK" over its key columns; a foreign key is "FK_<table>_<n>" (SQLite keeps no constraint
// names). The stand-in's own tables (qx__...) and SQLite's are never listed. Where the server
// generations differ as the dialect reads them, the server version set says which it is.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "ads_standin_engine.h"

namespace QxAds {

std::string Quote(const std::string& AText) {
  std::string q = "'";
  for (char c : AText) q += c == '\'' ? std::string("''") : std::string(1, c);
  return q + "'";
}

namespace {

// A server before 10.0 counts a NUMERIC's sign and point in its size and numbers key columns
// from 1; later ones report the precision and number them from 0.
bool OldServer(const TEngine& AEngine) { return std::atoi(AEngine.ServerVersion.c_str()) < 10; }

// The engine's type name, size and digits of a declared SQLite type.
struct TTypeOf {
  std::string Name;
  long long Size = 0, Digits = 0;
};
TTypeOf TypeOf(const char* ADecl) {
  UNSIGNED32 length = 0;
  UNSIGNED16 decimals = 0;
  const UNSIGNED16 code = TypeOfDecl(ADecl, length, decimals);
  static const char* const names[] = {"",         "LOGICAL",  "NUMERIC",    "DATE",      "CHAR",       "MEMO",
                                      "BINARY",   "IMAGE",    "VARCHAR",    "SHORTDATE", "DOUBLE",     "INTEGER",
                                      "SHORT",    "TIME",     "TIMESTAMP",  "AUTOINC",   "RAW",        "CURDOUBLE",
                                      "MONEY",    "LONG",     "CICHAR",     "ROWVERSION", "MODTIME",   "VARCHARFOX",
                                      "VARBINARYFOX", "",     "NCHAR",      "NVARCHAR",  "NMEMO"};
  TTypeOf t;
  t.Name = code < sizeof names / sizeof names[0] ? names[code] : "";
  if (t.Name.empty()) t.Name = "UNKNOWN";
  t.Digits = decimals;
  switch (code) {
    case CNumeric: t.Size = length + (OldServer(Engine()) ? 2 : 0); break;
    case CInteger: case CAutoInc: t.Size = 4; break;
    case CDouble: case CLongLong: case CMoney: t.Size = 8; break;
    case 12: t.Size = 2; break;
    case CLogical: t.Size = 1; break;
    default: t.Size = length; break;
  }
  return t;
}

void TypeNameFn(sqlite3_context* ACtx, int, sqlite3_value** AArgs) {
  const std::string name = TypeOf(reinterpret_cast<const char*>(sqlite3_value_text(AArgs[0]))).Name;
  sqlite3_result_text(ACtx, name.c_str(), -1, SQLITE_TRANSIENT);
}
void TypeSizeFn(sqlite3_context* ACtx, int, sqlite3_value** AArgs) {
  sqlite3_result_int64(ACtx, TypeOf(reinterpret_cast<const char*>(sqlite3_value_text(AArgs[0]))).Size);
}
void TypeDigitsFn(sqlite3_context* ACtx, int, sqlite3_value** AArgs) {
  sqlite3_result_int64(ACtx, TypeOf(reinterpret_cast<const char*>(sqlite3_value_text(AArgs[0]))).Digits);
}

// An argument of a catalog call as SQL: a marker, a literal or NULL as written.
struct TArg {
  std::string Sql = "NULL";
  bool Null = true;
  std::string Value;  // a literal's or a bound marker's text
};
TArg ArgOf(const TStatement& AStmt, const std::vector<std::string>& AArgs, size_t AIndex) {
  TArg a;
  if (AIndex >= AArgs.size()) return a;
  const std::string text = AArgs[AIndex].substr(AArgs[AIndex].find_first_not_of(' ') == std::string::npos
                                                    ? 0
                                                    : AArgs[AIndex].find_first_not_of(' '));
  if (text.empty() || Upper(text) == "NULL") return a;
  a.Sql = text;
  if (text[0] == ':') {
    auto it = AStmt.Named.find(Upper(text.substr(1)));
    if (it == AStmt.Named.end() || it->second.Null) return a;
    a.Value = it->second.IsText ? it->second.Text : Num(it->second.Int);
  } else {
    a.Value = Unquote(text);
  }
  a.Null = a.Value.empty();
  return a;
}

// The tables and views listed (SQLite's and the stand-in's own left out), as alias m.
constexpr const char* CListed =
    "m.type IN ('table', 'view') AND m.name NOT LIKE 'sqlite\\_%' ESCAPE '\\' AND m.name NOT LIKE 'qx\\_\\_%' "
    "ESCAPE '\\'";

std::string TableIs(const TArg& ATable) {
  return ATable.Null ? std::string() : " AND upper(m.name) = upper(" + ATable.Sql + ")";
}

// 7041 for a table that is named and does not exist.
UNSIGNED32 CheckTable(TConnection& AConn, const TArg& ATable) {
  if (ATable.Null) return 0;
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(AConn.Db, "SELECT 1 FROM sqlite_master WHERE type IN ('table', 'view') AND upper(name) = upper(?1)",
                     -1, &st, nullptr);
  sqlite3_bind_text(st, 1, ATable.Value.c_str(), -1, SQLITE_TRANSIENT);
  const bool found = sqlite3_step(st) == SQLITE_ROW;
  sqlite3_finalize(st);
  if (found) return 0;
  return QxAds::Fail(AE_SQL_ERROR, "Error 7200: AQE Error: State = S0002; NativeError = 7041; [Quonix stand-in] The table " +
                                       ATable.Value + " was not found");
}

}  // namespace

void AddCatalogFunctions(sqlite3* ADb) {
  sqlite3_create_function(ADb, "qx_type_name", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, TypeNameFn, nullptr,
                          nullptr);
  sqlite3_create_function(ADb, "qx_type_size", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, TypeSizeFn, nullptr,
                          nullptr);
  sqlite3_create_function(ADb, "qx_type_digits", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, TypeDigitsFn, nullptr,
                          nullptr);
}

bool CatalogProcedure(TEngine& AEngine, TConnection& AConn, const TStatement& AStmt, const std::string& AName,
                      const std::vector<std::string>& AArgs, std::string& ASql, UNSIGNED32& ACode) {
  ACode = 0;
  const std::string cat = Quote(AConn.Path);
  auto arg = [&](size_t AIndex) { return ArgOf(AStmt, AArgs, AIndex); };
  if (AName == "SP_GETCATALOGS") {
    ASql = "SELECT " + cat + " AS TABLE_CAT";
  } else if (AName == "SP_GETTABLES") {
    const TArg name = arg(2), types = arg(3);
    ASql = "SELECT * FROM (SELECT " + cat +
           " AS TABLE_CAT, NULL AS TABLE_SCHEM, m.name AS TABLE_NAME, CASE m.type WHEN 'view' THEN 'VIEW' ELSE 'TABLE' "
           "END AS TABLE_TYPE, NULL AS REMARKS FROM sqlite_master m WHERE " +
           std::string(CListed) + " UNION ALL SELECT " + cat +
           ", NULL, m.name, 'LOCAL TEMPORARY', NULL FROM sqlite_temp_master m WHERE " + CListed + ") t WHERE 1 = 1" +
           (name.Null ? "" : " AND t.TABLE_NAME LIKE " + name.Sql + " ESCAPE '\\'") +
           (types.Null ? "" : " AND instr(';' || upper(" + types.Sql + ") || ';', ';' || t.TABLE_TYPE || ';') > 0") +
           " ORDER BY 4, 3";
  } else if (AName == "SP_GETCOLUMNS") {
    const TArg table = arg(2), column = arg(3);
    if ((ACode = CheckTable(AConn, table))) return true;
    ASql = "SELECT " + cat +
           " AS TABLE_CAT, NULL AS TABLE_SCHEM, m.name AS TABLE_NAME, p.name AS COLUMN_NAME, 0 AS DATA_TYPE, "
           "CASE WHEN p.pk = 1 AND upper(p.type) = 'INTEGER' AND upper(m.sql) LIKE '%AUTOINCREMENT%' THEN 'AUTOINC' "
           "ELSE qx_type_name(p.type) END AS TYPE_NAME, qx_type_size(p.type) AS COLUMN_SIZE, qx_type_size(p.type) AS "
           "BUFFER_LENGTH, qx_type_digits(p.type) AS DECIMAL_DIGITS, 10 AS NUM_PREC_RADIX, CASE WHEN p.\"notnull\" "
           "OR p.pk > 0 THEN 0 ELSE 1 END AS NULLABLE, NULL AS REMARKS, p.dflt_value AS COLUMN_DEF, 0 AS "
           "SQL_DATA_TYPE, NULL AS SQL_DATETIME_SUB, qx_type_size(p.type) AS CHAR_OCTET_LENGTH, p.cid + 1 AS "
           "ORDINAL_POSITION, CASE WHEN p.\"notnull\" OR p.pk > 0 THEN 'NO' ELSE 'YES' END AS IS_NULLABLE FROM "
           "sqlite_master m, pragma_table_info(m.name) p WHERE " +
           std::string(CListed) + TableIs(table) +
           (column.Null ? "" : " AND p.name LIKE " + column.Sql + " ESCAPE '\\'") + " ORDER BY 3, 17";
  } else if (AName == "SP_GETINDEXINFO") {
    const TArg table = arg(2), unique = arg(3);
    if ((ACode = CheckTable(AConn, table))) return true;
    const std::string where = std::string(CListed) + TableIs(table);
    const std::string head = "SELECT " + cat + " AS TABLE_CAT, NULL AS TABLE_SCHEM, m.name AS TABLE_NAME, ";
    ASql = "SELECT * FROM (" + head +
           "NULL AS NON_UNIQUE, NULL AS INDEX_QUALIFIER, NULL AS INDEX_NAME, 0 AS TYPE, NULL AS ORDINAL_POSITION, NULL "
           "AS COLUMN_NAME, NULL AS ASC_OR_DESC, NULL AS CARDINALITY, NULL AS PAGES, NULL AS FILTER_CONDITION FROM "
           "sqlite_master m WHERE " +
           where + " UNION ALL " + head +
           "0, NULL, m.name || '_PK', 3, p.pk, p.name, 'A', NULL, NULL, NULL FROM sqlite_master m, "
           "pragma_table_info(m.name) p WHERE p.pk > 0 AND " +
           where + " UNION ALL " + head +
           "CASE WHEN il.\"unique\" THEN 0 ELSE 1 END, NULL, il.name, 3, ii.seqno + 1, ii.name, CASE WHEN ix.\"desc\" "
           "THEN 'D' ELSE 'A' END, NULL, NULL, NULL FROM sqlite_master m, pragma_index_list(m.name) il, "
           "pragma_index_info(il.name) ii, pragma_index_xinfo(il.name) ix WHERE il.origin <> 'pk' AND ix.seqno = "
           "ii.seqno AND " +
           where + ") t" + (unique.Null ? "" : " WHERE NOT (" + unique.Sql + ") OR t.TYPE = 0 OR t.NON_UNIQUE = 0") +
           " ORDER BY 3, 7, 4, 6, 8";
  } else if (AName == "SP_GETPRIMARYKEYS") {
    const TArg table = arg(2);
    if ((ACode = CheckTable(AConn, table))) return true;
    ASql = "SELECT " + cat +
           " AS TABLE_CAT, NULL AS TABLE_SCHEM, m.name AS TABLE_NAME, p.name AS COLUMN_NAME, p.pk - 1 + " +
           Num(OldServer(AEngine) ? 1 : 0) + " AS KEY_SEQ, m.name || '_PK' AS PK_NAME FROM sqlite_master m, pragma_table_info(m.name) p WHERE p.pk > 0 AND " +
           CListed + TableIs(table) + " ORDER BY 3, 5";
  } else if (AName == "SP_GETIMPORTEDKEYS") {
    const TArg table = arg(2);
    if ((ACode = CheckTable(AConn, table))) return true;
    const auto rule = [](const char* AColumn) {
      return std::string("CASE f.") + AColumn +
             " WHEN 'CASCADE' THEN 0 WHEN 'SET NULL' THEN 2 WHEN 'SET DEFAULT' THEN 4 ELSE 3 END";
    };
    ASql = "SELECT " + cat + " AS PKTABLE_CAT, NULL AS PKTABLE_SCHEM, f.\"table\" AS PKTABLE_NAME, f.\"to\" AS "
           "PKCOLUMN_NAME, " + cat + " AS FKTABLE_CAT, NULL AS FKTABLE_SCHEM, m.name AS FKTABLE_NAME, f.\"from\" AS "
           "FKCOLUMN_NAME, f.seq + 1 AS KEY_SEQ, " + rule("on_update") + " AS UPDATE_RULE, " + rule("on_delete") +
           " AS DELETE_RULE, 'FK_' || m.name || '_' || f.id AS FK_NAME, f.\"table\" || '_PK' AS PK_NAME, 7 AS "
           "DEFERRABILITY FROM sqlite_master m, pragma_foreign_key_list(m.name) f WHERE " +
           CListed + TableIs(table) + " ORDER BY 1, 2, 3, 9";
  } else if (AName == "SP_GETPROCEDURES" || AName == "SP_GETPROCEDURECOLUMNS") {
    const bool columns = AName == "SP_GETPROCEDURECOLUMNS";
    const TArg name = arg(2), column = arg(3);
    // The procedures the tests registered, with their arguments as described.
    std::string rows;
    auto add = [&](const std::string& ARow) { rows += (rows.empty() ? "SELECT " : " UNION ALL SELECT ") + ARow; };
    for (const auto& [key, display] : AEngine.ProcedureNames) {
      const auto args = AEngine.ProcedureArgs.find(key);
      if (!columns) {
        long long in = -1, out = -1;
        if (args != AEngine.ProcedureArgs.end()) {
          in = out = 0;
          for (const TProcArg& a : args->second) ++(a.Direction == 1 ? in : out);
        }
        add(cat + " AS PROCEDURE_CAT, '' AS PROCEDURE_SCHEM, " + Quote(display) + " AS PROCEDURE_NAME, " + Num(in) +
            " AS NUM_INPUT_PARAMS, " + Num(out) + " AS NUM_OUTPUT_PARAMS, 0 AS NUM_RESULT_SETS, NULL AS REMARKS, 1 AS "
            "PROCEDURE_TYPE");
        continue;
      }
      if (args == AEngine.ProcedureArgs.end()) continue;
      for (const TProcArg& a : args->second) {
        const TTypeOf t = TypeOf(a.Type.c_str());
        add(cat + " AS PROCEDURE_CAT, '' AS PROCEDURE_SCHEM, " + Quote(display) + " AS PROCEDURE_NAME, " +
            Quote(a.Name) + " AS COLUMN_NAME, " + Num(a.Direction) + " AS COLUMN_TYPE, 0 AS DATA_TYPE, " +
            Quote(t.Name) + " AS TYPE_NAME, " + Num(t.Size) + " AS PRECISION, " + Num(t.Size) + " AS LENGTH, " +
            Num(t.Digits) + " AS SCALE, 10 AS RADIX, 1 AS NULLABLE, NULL AS REMARKS");
      }
    }
    if (rows.empty())
      rows = columns ? "SELECT NULL AS PROCEDURE_CAT, NULL AS PROCEDURE_SCHEM, NULL AS PROCEDURE_NAME, NULL AS "
                       "COLUMN_NAME, NULL AS COLUMN_TYPE, NULL AS DATA_TYPE, NULL AS TYPE_NAME, NULL AS PRECISION, "
                       "NULL AS LENGTH, NULL AS SCALE, NULL AS RADIX, NULL AS NULLABLE, NULL AS REMARKS WHERE 0"
                     : "SELECT NULL AS PROCEDURE_CAT, NULL AS PROCEDURE_SCHEM, NULL AS PROCEDURE_NAME, NULL AS "
                       "NUM_INPUT_PARAMS, NULL AS NUM_OUTPUT_PARAMS, NULL AS NUM_RESULT_SETS, NULL AS REMARKS, NULL "
                       "AS PROCEDURE_TYPE WHERE 0";
    ASql = "SELECT * FROM (" + rows + ") t WHERE 1 = 1" +
           (name.Null ? "" : " AND upper(t.PROCEDURE_NAME) = upper(" + name.Sql + ")") +
           (columns && !column.Null ? " AND t.COLUMN_NAME LIKE " + column.Sql + " ESCAPE '\\'" : "");
  } else {
    return false;
  }
  return true;
}

// The engine's SQL functions and system tables that the catalog queries read, and names qualified
// by the catalog, as SQLite's.
std::string WithCatalogNames(const TConnection& AConn, const std::string& ASql) {
  // The engine reads a number run into a keyword ("1WHEN") as the two.
  std::string sql;
  for (size_t i = 0; i < ASql.size(); ++i) {
    sql += ASql[i];
    if (std::isdigit(static_cast<unsigned char>(ASql[i])) && ASql.compare(i + 1, 4, "WHEN") == 0 &&
        (i == 0 || !std::isalnum(static_cast<unsigned char>(ASql[i - 1]))))
      sql += ' ';
  }
  // A name qualified by this database's catalog (its path, as the catalog rows report it) is the
  // database's own.
  if (!AConn.Path.empty()) sql = ReplaceNoCase(sql, "\"" + AConn.Path + "\".", "");
  sql = ReplaceNoCase(sql, "ROWNUM()", "row_number() OVER ()");
  sql = ReplaceNoCase(sql, "DATABASE()", Quote(AConn.Path));
  sql = WithStoredProcedures(Engine(), AConn, sql);
  sql = ReplaceNoCase(sql, "system.packages", "(SELECT CAST(NULL AS TEXT) AS NAME WHERE 0)");
  return ReplaceNoCase(sql, "system.functions",
                       "(SELECT CAST(NULL AS TEXT) AS Name, CAST(NULL AS TEXT) AS Package WHERE 0)");
}

}  // namespace QxAds
