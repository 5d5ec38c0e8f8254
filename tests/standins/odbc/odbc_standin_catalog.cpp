// The catalog functions: results of the documented columns, read from the SQLite schema of the
// connection's database. The catalog is "main" and there are no schemas. A persona without
// catalog calls refuses them with HYC00; one without key functions has no primary keys,
// foreign keys or statistics. A test may set the rows of a call's next answer instead, for what
// the engine cannot hold (procedures, system views, catalogs listed twice).
#include <cstring>
#include <sstream>

#include "odbc_standin_driver.h"

namespace QXStandin {

namespace {

using TCols = std::vector<std::pair<const char*, SQLSMALLINT>>;

// Builds an empty result whose columns stand in the order given. Cells are matched to columns by
// position only, so a row pushed later must hold one cell for each entry here, in the same order.
TResult Shape(const TCols& AColumns) {
  TResult r;
  for (const auto& [name, type] : AColumns) {
    TColumn c;
    c.FName = name;
    c.FSqlType = type;
    // The size is 128 characters for text, or the most decimal digits of the integer type: 5 for a
    // SMALLINT (32767), 10 for an INTEGER (2147483647). A type other than these three would fall
    // through to INTEGER here and in the name below, so using a new one means extending both
    // lines.
    c.FSize = type == SQL_WVARCHAR ? 128 : type == SQL_SMALLINT ? 5 : 10;
    c.FTypeName = type == SQL_WVARCHAR ? "VARCHAR" : type == SQL_SMALLINT ? "SMALLINT" : "INTEGER";
    r.FColumns.push_back(c);
  }
  return r;
}

// Makes a text cell. An empty text stays a text and is not the same as the null cell that Null()
// gives.
TCell Text(const std::string& AText) {
  TCell c;
  c.FKind = SQLITE_TEXT;
  c.FText = AText;
  return c;
}
TCell Int(int64_t AValue) {
  TCell c;
  c.FKind = SQLITE_INTEGER;
  c.FInt = AValue;
  return c;
}
// A default-constructed cell is the null cell. InjectedRows relies on this too when it pads short
// rows with resize.
TCell Null() { return TCell(); }

// Runs a query of the schema with text arguments, one callback per row.
template <class F>
void Query(sqlite3* ADb, const std::string& ASql, const std::vector<std::string>& AArgs, F AEach) {
  sqlite3_stmt* s = nullptr;
  // A statement that does not prepare yields no rows and no error, so the catalog call still
  // succeeds, with whatever rows it has from elsewhere. A mistake in the SQL text therefore shows
  // only as missing rows.
  if (sqlite3_prepare_v2(ADb, ASql.c_str(), -1, &s, nullptr) != SQLITE_OK) return;
  // SQLite numbers parameters from 1, so AArgs[0] is ?1. SQLITE_TRANSIENT makes SQLite take its
  // own copy of the text.
  for (size_t i = 0; i < AArgs.size(); ++i) sqlite3_bind_text(s, static_cast<int>(i + 1), AArgs[i].c_str(), -1, SQLITE_TRANSIENT);
  while (sqlite3_step(s) == SQLITE_ROW) AEach(s);
  sqlite3_finalize(s);
}

// Copies the text at once, because SQLite's pointer is good only until the next step or finalize.
// A NULL comes back as an empty string, so a caller that must tell the two apart has to ask
// sqlite3_column_type, as SQLColumnsW does for the default value.
std::string Col(sqlite3_stmt* AStmt, int AIndex) {
  const auto* text = sqlite3_column_text(AStmt, AIndex);
  return text ? reinterpret_cast<const char*>(text) : "";
}

// A name argument: null or empty means any (a pattern) or none given.
std::string Arg(SQLWCHAR* AText, SQLSMALLINT ALength) { return AText == nullptr ? std::string() : InText(AText, ALength); }

// The tables matching a name pattern ("%" for any), in name order.
std::vector<std::pair<std::string, std::string>> Tables(sqlite3* ADb, const std::string& APattern) {
  std::vector<std::pair<std::string, std::string>> out;
  // The underscore is itself a LIKE wildcard. It is escaped so that only names really starting
  // with "sqlite_" are hidden, and not a user's table called "sqlitex". The caller's pattern uses
  // the same escape: "my\_t" finds "my_t" but not "myxt". Ordering by type first puts tables
  // before views.
  Query(ADb,
        "SELECT name, type FROM sqlite_master WHERE type IN ('table', 'view') AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
        "AND name LIKE ?1 ESCAPE '\\' ORDER BY type, name",
        {APattern.empty() ? "%" : APattern}, [&](sqlite3_stmt* s) { out.emplace_back(Col(s, 0), Col(s, 1)); });
  return out;
}

// Statement entry: the live statement, the injected failure, the persona's refusals.
TStmt* Catalog(SQLHSTMT AHandle, const char* ACall, bool AKeys, SQLRETURN& ARc) {
  // Each entry point starts here and must return ARc at once when it gets null. ARc means
  // something only then: on success it still holds the SQL_ERROR set below, and the caller returns
  // what Answer gives.
  auto* s = As<TStmt>(AHandle, SQL_HANDLE_STMT);
  if (s == nullptr) {
    // Without a live statement there is nothing to attach a diagnostic record to, so the return
    // code alone carries the failure.
    ARc = SQL_INVALID_HANDLE;
    return nullptr;
  }
  // Set once for all the refusals below, each of which only has to return null.
  ARc = SQL_ERROR;
  if (EnterCall(s, ACall)) return nullptr;
  // Tested before the catalog switch, so a connection with both switched off answers IM001 to a
  // key function and HYC00 to the other catalog calls.
  if (AKeys && !s->FDbc->Switch(CKeyFunctions)) {
    s->Error("IM001", "Driver does not support this function");
    return nullptr;
  }
  if (!s->FDbc->Switch(CCatalogCalls)) {
    s->Error("HYC00", "Optional feature not implemented");
    return nullptr;
  }
  // Reached only after every refusal has been ruled out, so a refused call does not get as far as
  // closing the statement's results. It has to come before Answer, which appends to FResults and
  // would otherwise add to what an earlier call left there.
  CloseResults(s);
  // The statement now carries a catalog result, so a text prepared on it earlier no longer counts
  // as prepared.
  s->FPrepared = false;
  return s;
}

// The rows a test set for the call in place of the data's (qxodbc_catalog_rows).
void InjectedRows(const char* ACall, TResult& AResult) {
  TRegistry& r = Registry();
  // Held to the end of the function, as the text is read in place from the shared map and its
  // entry is erased last.
  std::lock_guard lock(r.FLock);
  const auto it = r.FCatalogRows.find(ACall);
  if (it == r.FCatalogRows.end()) return;
  // Only the rows are replaced. The columns stay those of the call, and they decide below how each
  // cell is read.
  AResult.FRows.clear();
  std::istringstream rows(it->second);
  for (std::string line; std::getline(rows, line);) {
    // For SQLTablesW the line "<null>|<null>|t|TABLE" gives four cells: two nulls, "t" and
    // "TABLE". The resize below adds a null for REMARKS, the fifth column.
    std::vector<TCell> cells;
    std::istringstream in(line);
    for (std::string cell; std::getline(in, cell, '|');) {
      // The column is found by how many cells the row already has. Cells past the last column
      // count as text and are cut off by the resize.
      const bool numeric = cells.size() < AResult.FColumns.size() && AResult.FColumns[cells.size()].FSqlType != SQL_WVARCHAR;
      cells.push_back(cell == "<null>" ? Null() : numeric ? Int(std::stoll(cell)) : Text(cell));
    }
    // Brings each row to the width of the result: missing cells become null and surplus ones are
    // dropped. An empty line thus gives a row of nulls, and an empty cell at the very end of a
    // line, which getline does not report, becomes null too.
    cells.resize(AResult.FColumns.size());
    AResult.FRows.push_back(std::move(cells));
  }
  // The rows serve one answer only. A call refused in Catalog never gets here, so its rows wait
  // for the next call that succeeds.
  r.FCatalogRows.erase(it);
}

// The last step of every catalog call. Injected rows are applied after the schema was read, so
// they replace the real rows and are not added to them.
SQLRETURN Answer(TStmt* AStmt, const char* ACall, TResult AResult) {
  InjectedRows(ACall, AResult);
  AStmt->FResults.push_back(std::move(AResult));
  AStmt->FOpen = true;
  return SQL_SUCCESS;
}

}  // namespace

}  // namespace QXStandin

using namespace QXStandin;

extern "C" {

// The catalog and schema arguments are not looked at: the rows depend on the table pattern and the
// type list alone, and both name cells are null.
QX_EXPORT SQLRETURN SQL_API SQLTablesW(SQLHSTMT AStmt, SQLWCHAR* ACat, SQLSMALLINT ACatLen, SQLWCHAR* ASchema,
                                       SQLSMALLINT ASchemaLen, SQLWCHAR* ATable, SQLSMALLINT ATableLen,
                                       SQLWCHAR* ATypes, SQLSMALLINT ATypesLen) {
  SQLRETURN rc;
  TStmt* s = Catalog(AStmt, "SQLTablesW", false, rc);
  if (s == nullptr) return rc;
  TResult r = Shape({{"TABLE_CAT", SQL_WVARCHAR}, {"TABLE_SCHEM", SQL_WVARCHAR}, {"TABLE_NAME", SQL_WVARCHAR},
                     {"TABLE_TYPE", SQL_WVARCHAR}, {"REMARKS", SQL_WVARCHAR}});
  // Upper-cased so that a list such as "table,view" compares with the kinds below.
  const std::string types = Upper(Arg(ATypes, ATypesLen));
  for (const auto& [name, type] : Tables(s->FDbc->FDb, Arg(ATable, ATableLen))) {
    const std::string kind = type == "view" ? "VIEW" : "TABLE";
    // A search within the whole list, so TABLE,VIEW and 'TABLE','VIEW' work alike without being
    // split or unquoted. No list, or "%", keeps both kinds.
    if (!types.empty() && types != "%" && types.find(kind) == std::string::npos) continue;
    r.FRows.push_back({Null(), Null(), Text(name), Text(kind), Null()});
  }
  return Answer(s, "SQLTablesW", std::move(r));
}

QX_EXPORT SQLRETURN SQL_API SQLColumnsW(SQLHSTMT AStmt, SQLWCHAR* ACat, SQLSMALLINT ACatLen, SQLWCHAR* ASchema,
                                        SQLSMALLINT ASchemaLen, SQLWCHAR* ATable, SQLSMALLINT ATableLen,
                                        SQLWCHAR* AColumn, SQLSMALLINT AColumnLen) {
  SQLRETURN rc;
  TStmt* s = Catalog(AStmt, "SQLColumnsW", false, rc);
  if (s == nullptr) return rc;
  TResult r = Shape({{"TABLE_CAT", SQL_WVARCHAR}, {"TABLE_SCHEM", SQL_WVARCHAR}, {"TABLE_NAME", SQL_WVARCHAR},
                     {"COLUMN_NAME", SQL_WVARCHAR}, {"DATA_TYPE", SQL_SMALLINT}, {"TYPE_NAME", SQL_WVARCHAR},
                     {"COLUMN_SIZE", SQL_INTEGER}, {"BUFFER_LENGTH", SQL_INTEGER}, {"DECIMAL_DIGITS", SQL_SMALLINT},
                     {"NUM_PREC_RADIX", SQL_SMALLINT}, {"NULLABLE", SQL_SMALLINT}, {"REMARKS", SQL_WVARCHAR},
                     {"COLUMN_DEF", SQL_WVARCHAR}, {"SQL_DATA_TYPE", SQL_SMALLINT}, {"SQL_DATETIME_SUB", SQL_SMALLINT},
                     {"CHAR_OCTET_LENGTH", SQL_INTEGER}, {"ORDINAL_POSITION", SQL_INTEGER},
                     {"IS_NULLABLE", SQL_WVARCHAR}});
  // A pattern like the table name; when empty it becomes "%" in the query below and keeps every
  // column.
  const std::string columnPattern = Arg(AColumn, AColumnLen);
  // One query for each matching table or view, so the rows come grouped by table, tables before
  // views, and in column order within each.
  for (const auto& entry : Tables(s->FDbc->FDb, Arg(ATable, ATableLen))) {
    // A named copy: the row callback below may not capture a structured binding on every compiler.
    const std::string& table = entry.first;
    Query(s->FDbc->FDb,
          "SELECT p.cid, p.name, p.type, p.\"notnull\", p.dflt_value FROM pragma_table_info(?1) p "
          "WHERE p.name LIKE ?2 ESCAPE '\\' ORDER BY p.cid",
          {table, columnPattern.empty() ? "%" : columnPattern}, [&](sqlite3_stmt* q) {
            // The column's SQL type is the one a result column of that declared type gets.
            TColumn c;
            const std::string decl = Col(q, 2);
            TypeOfDecl(decl, c);
            const bool notNull = sqlite3_column_int(q, 3) != 0;
            // Only character types get a CHAR_OCTET_LENGTH; for the others that cell is null.
            const bool text = c.FSqlType == SQL_VARCHAR || c.FSqlType == SQL_WVARCHAR ||
                              c.FSqlType == SQL_LONGVARCHAR || c.FSqlType == SQL_WLONGVARCHAR;
            // SQLite counts columns from 0 and ODBC from 1. In "parent (id INTEGER PRIMARY KEY,
            // name VARCHAR(20) NOT NULL)", name has cid 1 and so ORDINAL_POSITION 2, with NULLABLE
            // at SQL_NO_NULLS and IS_NULLABLE "NO"; both come from the same flag and must agree. A
            // column without a default gets a null COLUMN_DEF, not an empty text.
            r.FRows.push_back({Null(), Null(), Text(table), Text(Col(q, 1)), Int(c.FSqlType), Text(decl),
                               Int(static_cast<int64_t>(c.FSize)), Int(static_cast<int64_t>(c.FSize)),
                               Int(c.FDigits), Int(10), Int(notNull ? SQL_NO_NULLS : SQL_NULLABLE), Null(),
                               sqlite3_column_type(q, 4) == SQLITE_NULL ? Null() : Text(Col(q, 4)), Int(c.FSqlType),
                               Null(), text ? Int(static_cast<int64_t>(c.FSize)) : Null(),
                               Int(sqlite3_column_int(q, 0) + 1), Text(notNull ? "NO" : "YES")});
          });
  }
  return Answer(s, "SQLColumnsW", std::move(r));
}

// A build without key functions (the bare driver) leaves these three out.
#ifndef QX_STANDIN_WITHOUT_KEY_FUNCTIONS
QX_EXPORT SQLRETURN SQL_API SQLPrimaryKeysW(SQLHSTMT AStmt, SQLWCHAR* ACat, SQLSMALLINT ACatLen, SQLWCHAR* ASchema,
                                            SQLSMALLINT ASchemaLen, SQLWCHAR* ATable, SQLSMALLINT ATableLen) {
  SQLRETURN rc;
  TStmt* s = Catalog(AStmt, "SQLPrimaryKeysW", true, rc);
  if (s == nullptr) return rc;
  TResult r = Shape({{"TABLE_CAT", SQL_WVARCHAR}, {"TABLE_SCHEM", SQL_WVARCHAR}, {"TABLE_NAME", SQL_WVARCHAR},
                     {"COLUMN_NAME", SQL_WVARCHAR}, {"KEY_SEQ", SQL_SMALLINT}, {"PK_NAME", SQL_WVARCHAR}});
  // A plain name and not a pattern, in contrast to SQLTablesW and SQLColumnsW. TABLE_NAME repeats
  // it as the caller spelled it.
  const std::string table = Arg(ATable, ATableLen);
  // pk is 0 for a column outside the key and otherwise its place in the key, from 1, so it serves
  // as KEY_SEQ unchanged. PRIMARY KEY (b, a) lists b with 1 and then a with 2, whatever the order
  // of the columns in the table.
  Query(s->FDbc->FDb, "SELECT name, pk FROM pragma_table_info(?1) WHERE pk > 0 ORDER BY pk", {table},
        [&](sqlite3_stmt* q) {
          r.FRows.push_back({Null(), Null(), Text(table), Text(Col(q, 0)), Int(sqlite3_column_int(q, 1)), Null()});
        });
  return Answer(s, "SQLPrimaryKeysW", std::move(r));
}

// Works from the referencing side, as SQLite records foreign keys on the table that declares them.
// Given only the referenced table, it goes through all tables and keeps the keys pointing at it;
// given only the referencing one, it lists that table's keys.
QX_EXPORT SQLRETURN SQL_API SQLForeignKeysW(SQLHSTMT AStmt, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT,
                                            SQLWCHAR* APkTable, SQLSMALLINT APkTableLen, SQLWCHAR*, SQLSMALLINT,
                                            SQLWCHAR*, SQLSMALLINT, SQLWCHAR* AFkTable, SQLSMALLINT AFkTableLen) {
  SQLRETURN rc;
  TStmt* s = Catalog(AStmt, "SQLForeignKeysW", true, rc);
  if (s == nullptr) return rc;
  TResult r = Shape({{"PKTABLE_CAT", SQL_WVARCHAR}, {"PKTABLE_SCHEM", SQL_WVARCHAR}, {"PKTABLE_NAME", SQL_WVARCHAR},
                     {"PKCOLUMN_NAME", SQL_WVARCHAR}, {"FKTABLE_CAT", SQL_WVARCHAR}, {"FKTABLE_SCHEM", SQL_WVARCHAR},
                     {"FKTABLE_NAME", SQL_WVARCHAR}, {"FKCOLUMN_NAME", SQL_WVARCHAR}, {"KEY_SEQ", SQL_SMALLINT},
                     {"UPDATE_RULE", SQL_SMALLINT}, {"DELETE_RULE", SQL_SMALLINT}, {"FK_NAME", SQL_WVARCHAR},
                     {"PK_NAME", SQL_WVARCHAR}, {"DEFERRABILITY", SQL_SMALLINT}});
  const std::string pk = Arg(APkTable, APkTableLen);
  const std::string fk = Arg(AFkTable, AFkTableLen);
  // The name goes through the pattern search, so an empty one covers every table and wildcards in
  // it count.
  for (const auto& entry : Tables(s->FDbc->FDb, fk)) {
    const std::string& table = entry.first;
    // Rows of one constraint share an id, and seq numbers its columns from 0. Sorting by both
    // keeps the columns of a composite key together and in order. The quoted names are SQL
    // keywords.
    Query(s->FDbc->FDb, "SELECT \"table\", \"to\", \"from\", seq FROM pragma_foreign_key_list(?1) ORDER BY id, seq",
          {table}, [&](sqlite3_stmt* q) {
            // An exact, case-sensitive comparison with the table name as the foreign key spells
            // it.
            if (!pk.empty() && Col(q, 0) != pk) return;
            // For "parent_id INTEGER REFERENCES parent(id)" in child this gives parent, id, child,
            // parent_id and KEY_SEQ 0 + 1 = 1.
            r.FRows.push_back({Null(), Null(), Text(Col(q, 0)), Text(Col(q, 1)), Null(), Null(), Text(table),
                               Text(Col(q, 2)), Int(sqlite3_column_int(q, 3) + 1), Int(SQL_NO_ACTION),
                               Int(SQL_NO_ACTION), Null(), Null(), Int(SQL_NOT_DEFERRABLE)});
          });
  }
  return Answer(s, "SQLForeignKeysW", std::move(r));
}

QX_EXPORT SQLRETURN SQL_API SQLStatisticsW(SQLHSTMT AStmt, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT,
                                           SQLWCHAR* ATable, SQLSMALLINT ATableLen, SQLUSMALLINT AUnique,
                                           SQLUSMALLINT) {
  SQLRETURN rc;
  TStmt* s = Catalog(AStmt, "SQLStatisticsW", true, rc);
  if (s == nullptr) return rc;
  TResult r = Shape({{"TABLE_CAT", SQL_WVARCHAR}, {"TABLE_SCHEM", SQL_WVARCHAR}, {"TABLE_NAME", SQL_WVARCHAR},
                     {"NON_UNIQUE", SQL_SMALLINT}, {"INDEX_QUALIFIER", SQL_WVARCHAR}, {"INDEX_NAME", SQL_WVARCHAR},
                     {"TYPE", SQL_SMALLINT}, {"ORDINAL_POSITION", SQL_SMALLINT}, {"COLUMN_NAME", SQL_WVARCHAR},
                     {"ASC_OR_DESC", SQL_WVARCHAR}, {"CARDINALITY", SQL_INTEGER}, {"PAGES", SQL_INTEGER},
                     {"FILTER_CONDITION", SQL_WVARCHAR}});
  const std::string table = Arg(ATable, ATableLen);
  // A primary key on the row id has no index of its own in the engine: it is listed as the
  // unique index it is.
  bool keyIndexed = false;
  // Origin 'pk' marks an index SQLite made for the primary key, as it does for a text or composite
  // key. Such an index turns up in the main query below, so adding the key by hand as well would
  // list it twice.
  Query(s->FDbc->FDb, "SELECT 1 FROM pragma_index_list(?1) WHERE origin = 'pk'", {table},
        [&](sqlite3_stmt*) { keyIndexed = true; });
  if (!keyIndexed)
    Query(s->FDbc->FDb, "SELECT name, pk FROM pragma_table_info(?1) WHERE pk > 0 ORDER BY pk", {table},
          [&](sqlite3_stmt* q) {
            // NON_UNIQUE is SQL_FALSE, meaning unique, so this row belongs in the answer whatever
            // AUnique asks for. For the test's table child, whose key is the row id, it gives
            // PK_child first and the query below then adds ix_child_note: two rows.
            r.FRows.push_back({Null(), Null(), Text(table), Int(SQL_FALSE), Null(), Text("PK_" + table),
                               Int(SQL_INDEX_OTHER), Int(sqlite3_column_int(q, 1)), Text(Col(q, 0)), Text("A"), Null(),
                               Null(), Null()});
          });
  // The second function takes the index name from the row of the first, giving one row for each
  // column of each index. Unique indexes come first, and the columns of one index stay together in
  // their order.
  Query(s->FDbc->FDb,
        "SELECT l.name, l.\"unique\", i.seqno, i.name FROM pragma_index_list(?1) l, pragma_index_info(l.name) i "
        "ORDER BY l.\"unique\" DESC, l.name, i.seqno",
        {table}, [&](sqlite3_stmt* q) {
          const bool unique = sqlite3_column_int(q, 1) != 0;
          // SQL_INDEX_UNIQUE leaves out the other indexes; any other value of AUnique keeps them
          // all.
          if (AUnique == SQL_INDEX_UNIQUE && !unique) return;
          // The flag turns round, since SQLite says "unique" where ODBC asks NON_UNIQUE. seqno
          // counts from 0, so the first column gets ORDINAL_POSITION 1.
          r.FRows.push_back({Null(), Null(), Text(table), Int(unique ? SQL_FALSE : SQL_TRUE), Null(), Text(Col(q, 0)),
                             Int(SQL_INDEX_OTHER), Int(sqlite3_column_int(q, 2) + 1), Text(Col(q, 3)), Text("A"),
                             Null(), Null(), Null()});
        });
  return Answer(s, "SQLStatisticsW", std::move(r));
}

#endif

QX_EXPORT SQLRETURN SQL_API SQLSpecialColumnsW(SQLHSTMT AStmt, SQLUSMALLINT AType, SQLWCHAR*, SQLSMALLINT,
                                               SQLWCHAR*, SQLSMALLINT, SQLWCHAR* ATable, SQLSMALLINT ATableLen,
                                               SQLUSMALLINT, SQLUSMALLINT) {
  SQLRETURN rc;
  TStmt* s = Catalog(AStmt, "SQLSpecialColumnsW", false, rc);
  if (s == nullptr) return rc;
  TResult r = Shape({{"SCOPE", SQL_SMALLINT}, {"COLUMN_NAME", SQL_WVARCHAR}, {"DATA_TYPE", SQL_SMALLINT},
                     {"TYPE_NAME", SQL_WVARCHAR}, {"COLUMN_SIZE", SQL_INTEGER}, {"BUFFER_LENGTH", SQL_INTEGER},
                     {"DECIMAL_DIGITS", SQL_SMALLINT}, {"PSEUDO_COLUMN", SQL_SMALLINT}});
  // The best row identifier is the primary key, with one row for each of its columns. A table
  // without a key, or a request for another kind such as SQL_ROWVER, succeeds with no rows.
  if (AType == SQL_BEST_ROWID)
    Query(s->FDbc->FDb, "SELECT name, type FROM pragma_table_info(?1) WHERE pk > 0 ORDER BY pk", {Arg(ATable, ATableLen)},
          [&](sqlite3_stmt* q) {
            TColumn c;
            // The same mapping SQLColumnsW uses, so both calls describe a key column with the same
            // type and size.
            TypeOfDecl(Col(q, 1), c);
            r.FRows.push_back({Int(SQL_SCOPE_SESSION), Text(Col(q, 0)), Int(c.FSqlType), Text(Col(q, 1)),
                               Int(static_cast<int64_t>(c.FSize)), Int(static_cast<int64_t>(c.FSize)), Int(c.FDigits),
                               Int(SQL_PC_NOT_PSEUDO)});
          });
  return Answer(s, "SQLSpecialColumnsW", std::move(r));
}

// The engine has no procedures and no privileges: the results have their columns and no rows.
QX_EXPORT SQLRETURN SQL_API SQLProceduresW(SQLHSTMT AStmt, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*,
                                           SQLSMALLINT) {
  SQLRETURN rc;
  TStmt* s = Catalog(AStmt, "SQLProceduresW", false, rc);
  if (s == nullptr) return rc;
  TResult r = Shape({{"PROCEDURE_CAT", SQL_WVARCHAR}, {"PROCEDURE_SCHEM", SQL_WVARCHAR},
                     {"PROCEDURE_NAME", SQL_WVARCHAR}, {"NUM_INPUT_PARAMS", SQL_INTEGER},
                     {"NUM_OUTPUT_PARAMS", SQL_INTEGER}, {"NUM_RESULT_SETS", SQL_INTEGER},
                     {"REMARKS", SQL_WVARCHAR}, {"PROCEDURE_TYPE", SQL_SMALLINT}});
  // With nothing read from the engine, any rows here are those a test set for this call through
  // InjectedRows.
  return Answer(s, "SQLProceduresW", std::move(r));
}

QX_EXPORT SQLRETURN SQL_API SQLProcedureColumnsW(SQLHSTMT AStmt, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT,
                                                 SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT) {
  SQLRETURN rc;
  TStmt* s = Catalog(AStmt, "SQLProcedureColumnsW", false, rc);
  if (s == nullptr) return rc;
  // The types matter even without rows from the engine: an injected cell under a SMALLINT or
  // INTEGER column, such as COLUMN_TYPE, is read as a number and the others as text.
  TResult r = Shape({{"PROCEDURE_CAT", SQL_WVARCHAR}, {"PROCEDURE_SCHEM", SQL_WVARCHAR},
                     {"PROCEDURE_NAME", SQL_WVARCHAR}, {"COLUMN_NAME", SQL_WVARCHAR},
                     {"COLUMN_TYPE", SQL_SMALLINT}, {"DATA_TYPE", SQL_SMALLINT}, {"TYPE_NAME", SQL_WVARCHAR},
                     {"COLUMN_SIZE", SQL_INTEGER}, {"BUFFER_LENGTH", SQL_INTEGER}, {"DECIMAL_DIGITS", SQL_SMALLINT},
                     {"NUM_PREC_RADIX", SQL_SMALLINT}, {"NULLABLE", SQL_SMALLINT}, {"REMARKS", SQL_WVARCHAR},
                     {"COLUMN_DEF", SQL_WVARCHAR}, {"SQL_DATA_TYPE", SQL_SMALLINT},
                     {"SQL_DATETIME_SUB", SQL_SMALLINT}, {"CHAR_OCTET_LENGTH", SQL_INTEGER},
                     {"ORDINAL_POSITION", SQL_INTEGER}, {"IS_NULLABLE", SQL_WVARCHAR}});
  return Answer(s, "SQLProcedureColumnsW", std::move(r));
}

QX_EXPORT SQLRETURN SQL_API SQLTablePrivilegesW(SQLHSTMT AStmt, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT,
                                                SQLWCHAR*, SQLSMALLINT) {
  SQLRETURN rc;
  TStmt* s = Catalog(AStmt, "SQLTablePrivilegesW", false, rc);
  if (s == nullptr) return rc;
  TResult r = Shape({{"TABLE_CAT", SQL_WVARCHAR}, {"TABLE_SCHEM", SQL_WVARCHAR}, {"TABLE_NAME", SQL_WVARCHAR},
                     {"GRANTOR", SQL_WVARCHAR}, {"GRANTEE", SQL_WVARCHAR}, {"PRIVILEGE", SQL_WVARCHAR},
                     {"IS_GRANTABLE", SQL_WVARCHAR}});
  // The call has still passed through Catalog, so a persona without catalog calls refuses it
  // instead of giving an empty result.
  return Answer(s, "SQLTablePrivilegesW", std::move(r));
}

QX_EXPORT SQLRETURN SQL_API SQLGetTypeInfoW(SQLHSTMT AStmt, SQLSMALLINT AType) {
  SQLRETURN rc;
  TStmt* s = Catalog(AStmt, "SQLGetTypeInfoW", false, rc);
  if (s == nullptr) return rc;
  TResult r = Shape({{"TYPE_NAME", SQL_WVARCHAR}, {"DATA_TYPE", SQL_SMALLINT}, {"COLUMN_SIZE", SQL_INTEGER},
                     {"LITERAL_PREFIX", SQL_WVARCHAR}, {"LITERAL_SUFFIX", SQL_WVARCHAR}, {"CREATE_PARAMS", SQL_WVARCHAR},
                     {"NULLABLE", SQL_SMALLINT}, {"CASE_SENSITIVE", SQL_SMALLINT}, {"SEARCHABLE", SQL_SMALLINT},
                     {"UNSIGNED_ATTRIBUTE", SQL_SMALLINT}, {"FIXED_PREC_SCALE", SQL_SMALLINT},
                     {"AUTO_UNIQUE_VALUE", SQL_SMALLINT}, {"LOCAL_TYPE_NAME", SQL_WVARCHAR},
                     {"MINIMUM_SCALE", SQL_SMALLINT}, {"MAXIMUM_SCALE", SQL_SMALLINT}, {"SQL_DATA_TYPE", SQL_SMALLINT},
                     {"SQL_DATETIME_SUB", SQL_SMALLINT}, {"NUM_PREC_RADIX", SQL_INTEGER},
                     {"INTERVAL_PRECISION", SQL_SMALLINT}});
  // One supported type. FQuote is what opens a literal of it, or null when literals are written
  // bare, as numbers are.
  struct TType {
    const char* FName;
    SQLSMALLINT FType;
    int64_t FSize;
    const char* FQuote;
  };
  // Ordered by type number, as the documented result is.
  const TType types[] = {{"nvarchar", SQL_WVARCHAR, 255, "'"},  {"blob", SQL_BINARY, 65536, "X'"},
                         {"text", SQL_LONGVARCHAR, 1073741823, "'"}, {"integer", SQL_INTEGER, 10, nullptr},
                         {"double", SQL_DOUBLE, 15, nullptr},       {"varchar", SQL_VARCHAR, 255, "'"}};
  for (const TType& t : types) {
    // Asking for SQL_INTEGER leaves the one row "integer". A type not in the table gives an empty
    // result and still succeeds.
    if (AType != SQL_ALL_TYPES && AType != t.FType) continue;
    // The suffix is a single quote for every quoted type, because the prefix X' of a blob literal
    // is closed by the same character as a text's.
    r.FRows.push_back({Text(t.FName), Int(t.FType), Int(t.FSize), t.FQuote ? Text(t.FQuote) : Null(),
                       t.FQuote ? Text("'") : Null(), Null(), Int(SQL_NULLABLE), Int(SQL_FALSE), Int(SQL_SEARCHABLE),
                       Int(SQL_FALSE), Int(SQL_FALSE), Int(SQL_FALSE), Null(), Null(), Null(), Int(t.FType), Null(),
                       Int(10), Null()});
  }
  return Answer(s, "SQLGetTypeInfoW", std::move(r));
}

}  // extern "C"
