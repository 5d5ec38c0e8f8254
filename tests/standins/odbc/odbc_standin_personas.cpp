// The personas: which driver the stand-in presents itself as. Each is the common values below
// with its own differences; a value is overridden per persona by the control interface and per
// connection by a "QX_<name>=<value>" keyword of the connection string.
#include "odbc_standin_driver.h"

namespace QXStandin {

namespace {

// What every persona answers unless it says otherwise: an ODBC 3.8 driver with block cursors,
// parameter sets and every catalog function, over a file-less server.
const TValues& Common() {
  // Values are kept as text even where ODBC wants a number. The numeric ones are often bit masks:
  // GETDATA_EXTENSIONS "7" is 1 (any column) + 2 (any order) + 4 (block), SCROLL_OPTIONS "17" is 1
  // (forward only) + 16 (static). DRIVER_NAME, DRIVER_VER, DBMS_NAME and DBMS_VER have no default
  // here, so a new persona has to bring its own. Names without a row in InfoItems(), such as
  // DUMMY_TABLE or the C... constants at the end, cannot be found by an information number.
  static const TValues values = {
      {"DRIVER_ODBC_VER", "03.80"},
      {"ODBC_VER", "03.80"},
      {"INTERFACE_CONFORMANCE", "2"},  // SQL_OIC_LEVEL2
      {"API_CONFORMANCE", "2"},
      {"IDENTIFIER_QUOTE_CHAR", "\""},
      {"IDENTIFIER_CASE", "4"},         // SQL_IC_MIXED
      {"QUOTED_IDENTIFIER_CASE", "3"},  // SQL_IC_SENSITIVE
      {"CATALOG_NAME_SEPARATOR", "."},
      {"CATALOG_LOCATION", "1"},  // SQL_CL_START
      {"CATALOG_TERM", "database"},
      {"SCHEMA_TERM", "owner"},
      {"CATALOG_USAGE", "31"},  // SQL_CU_DML_STATEMENTS ... SQL_CU_PRIVILEGE_DEFINITION
      {"SCHEMA_USAGE", "31"},
      {"FILE_USAGE", "0"},
      {"GETDATA_EXTENSIONS", "7"},  // any column, any order, block
      {"MAX_CATALOG_NAME_LEN", "128"},
      {"MAX_SCHEMA_NAME_LEN", "128"},
      {"MAX_TABLE_NAME_LEN", "128"},
      {"MAX_COLUMN_NAME_LEN", "128"},
      {"MAX_CURSOR_NAME_LEN", "128"},
      {"MAX_IDENTIFIER_LEN", "128"},
      {"MAX_CONCURRENT_ACTIVITIES", "0"},
      {"MAX_ROW_SIZE", "8060"},
      {"MULTIPLE_ACTIVE_TXN", "Y"},
      {"TXN_CAPABLE", "2"},             // SQL_TC_ALL
      {"TXN_ISOLATION_OPTION", "15"},   // uncommitted ... serializable
      {"DEFAULT_TXN_ISOLATION", "2"},
      {"PARAM_ARRAY_ROW_COUNTS", "2"},  // SQL_PARC_NO_BATCH: the counts of a parameter array add up
      {"PARAM_ARRAY_SELECTS", "2"},     // SQL_PAS_NO_BATCH: one result for all sets
      {"CURSOR_COMMIT_BEHAVIOR", "1"},  // SQL_CB_CLOSE
      {"CURSOR_ROLLBACK_BEHAVIOR", "1"},
      {"NULL_COLLATION", "1"},  // SQL_NC_LOW
      {"KEYWORDS", ""},
      {"SQL_CONFORMANCE", "1"},
      {"DATA_SOURCE_READ_ONLY", "N"},
      {"SERVER_NAME", "standin"},
      {"USER_NAME", "dbo"},
      {"DATABASE_NAME", "main"},
      {"SEARCH_PATTERN_ESCAPE", "\\"},
      {"PROCEDURES", "Y"},
      {"ACCESSIBLE_TABLES", "Y"},
      {"ACCESSIBLE_PROCEDURES", "Y"},
      {"ORDER_BY_COLUMNS_IN_SELECT", "N"},
      {"MAX_STATEMENT_LEN", "0"},
      {"SCROLL_OPTIONS", "17"},  // forward only, static
      {"DYNAMIC_CURSOR_ATTRIBUTES1", "0"},
      {"STATIC_CURSOR_ATTRIBUTES1", "7"},
      {"FORWARD_ONLY_CURSOR_ATTRIBUTES1", "1"},
      {"BATCH_SUPPORT", "7"},
      {"BATCH_ROW_COUNT", "4"},
      {"DECIMAL_SEPARATOR", "."},  // in numbers read as text
      {"DUMMY_TABLE", ""},          // a one-row table the engine runs without
      {"SCHEMA_STATEMENTS", "0"},   // SET SCHEMA and CURRENT SCHEMA
      {"NATIONAL_LITERALS", "0"},   // N'...' literals
      {"OWNER_NAMES", "0"},         // tables named owner.table (the engine has one owner)
      {"UNIQUE_NATIVE", ""},        // the native number of a duplicate key (else the engine's code)
      {CRowArrays, "1"},
      {CParamSets, "1"},
      {CKeyFunctions, "1"},
      {CCatalogCalls, "1"},
      {CLongLengths, "0"},
      {COneParamRow, "0"},
      {CNoRowNumbers, "0"},
      {CForeignThreadCallbacks, "0"},
  };
  // The reference stays valid after the call because the map is a function-local static, filled on
  // the first call. Built() copies it for each persona and never changes it.
  return values;
}

// One row of Table(). FDiffers holds just the entries that depart from Common(): a name found
// there too replaces the common value, a new name is added. A name misspelt here raises no error,
// it simply becomes an extra entry while the common value stays in force.
struct TPersona {
  const char* FName;
  TValues FDiffers;
};

// The personas. DRIVER_NAME is the driver's file name as its vendor ships it (the clients tell
// the driver kind from it), DBMS_NAME/DBMS_VER the server it answers for.
const std::vector<TPersona>& Table() {
  // Names must be unique: Built() keeps the first row of a repeated name, while PersonaNames()
  // would list both. Related entries have to be changed together. "bare" sets CRowArrays to "0"
  // and also lowers GETDATA_EXTENSIONS from "7" to "3", which drops the block bit (4). "odbc2"
  // turns off CParamSets but inherits CRowArrays "1", which is why the array-size test reads back
  // 5 rows but a parameter set size of 1 for it.
  static const std::vector<TPersona> table = {
      {"mssql11", {{"DRIVER_NAME", "SQLNCLI11.DLL"}, {"DRIVER_VER", "11.00.2100"}, {"NATIONAL_LITERALS", "1"},
                   {"OWNER_NAMES", "1"},
                   {"UNIQUE_NATIVE", "2627"},
                   {"DBMS_NAME", "Microsoft SQL Server"}, {"DBMS_VER", "11.00.3000"},
                   {"KEYWORDS", "BREAK,BROWSE,BULK,CHECKPOINT,CLUSTERED,COMPUTE,CONTAINSTABLE,DBCC,DENY,DUMP,ERRLVL"}}},
      {"mssql10", {{"DRIVER_NAME", "SQLNCLI10.DLL"}, {"DRIVER_VER", "10.50.1600"}, {"NATIONAL_LITERALS", "1"},
                   {"OWNER_NAMES", "1"},
                   {"UNIQUE_NATIVE", "2627"},
                   {"DBMS_NAME", "Microsoft SQL Server"}, {"DBMS_VER", "10.50.1600"}}},
      {"mssql8", {{"DRIVER_NAME", "SQLSRV32.DLL"}, {"DRIVER_VER", "03.86.3959"}, {"DRIVER_ODBC_VER", "03.52"},
                  {"NATIONAL_LITERALS", "1"}, {"UNIQUE_NATIVE", "2627"}, {"OWNER_NAMES", "1"},
                  {"DBMS_NAME", "Microsoft SQL Server"}, {"DBMS_VER", "08.00.2039"}}},
      {"freetds", {{"DRIVER_NAME", "libtdsodbc.so"}, {"DRIVER_VER", "01.03.0017"}, {"DRIVER_ODBC_VER", "03.50"},
                   {"DBMS_NAME", "Microsoft SQL Server"}, {"DBMS_VER", "10.50.1600"}}},
      {"db2", {{"DRIVER_NAME", "DB2CLI.DLL"}, {"DRIVER_VER", "09.07.0000"}, {"DRIVER_ODBC_VER", "03.51"},
               {"DBMS_NAME", "DB2/NT"}, {"DBMS_VER", "09.07.0000"}, {"IDENTIFIER_CASE", "1"},
               {"SCHEMA_TERM", "schema"}, {"CATALOG_USAGE", "0"}, {"CATALOG_NAME_SEPARATOR", ""},
               {"USER_NAME", "DB2ADMIN"}, {"DUMMY_TABLE", "SYSIBM.SYSDUMMY1"}, {"SCHEMA_STATEMENTS", "1"}}},
      {"asa12", {{"DRIVER_NAME", "DBODBC12.DLL"}, {"DRIVER_VER", "12.00.0001"}, {"DRIVER_ODBC_VER", "03.51"},
                 {"DBMS_NAME", "SQL Anywhere"}, {"DBMS_VER", "12.00.0001"}, {"CATALOG_USAGE", "0"}}},
      {"asa8", {{"DRIVER_NAME", "DBODBC8.DLL"}, {"DRIVER_VER", "08.00.0003"}, {"DRIVER_ODBC_VER", "03.51"},
                {"DBMS_NAME", "Adaptive Server Anywhere"}, {"DBMS_VER", "08.00.0003"}, {"CATALOG_USAGE", "0"}}},
      {"ace", {{"DRIVER_NAME", "ACEODBC.DLL"}, {"DRIVER_VER", "Office 12"}, {"DRIVER_ODBC_VER", "03.51"},
               {"DBMS_NAME", "ACCESS"}, {"DBMS_VER", "12.00.0000"}, {"FILE_USAGE", "2"},
               {"IDENTIFIER_QUOTE_CHAR", "`"}, {"CATALOG_NAME_SEPARATOR", "\\"}, {"SCHEMA_USAGE", "0"},
               {"TXN_ISOLATION_OPTION", "2"}, {"PARAM_ARRAY_SELECTS", "3"}}},
      {"jet", {{"DRIVER_NAME", "ODBCJT32.DLL"}, {"DRIVER_VER", "04.00.6305"}, {"DRIVER_ODBC_VER", "03.51"},
               {"DBMS_NAME", "ACCESS"}, {"DBMS_VER", "04.00.0000"}, {"FILE_USAGE", "2"},
               {"IDENTIFIER_QUOTE_CHAR", "`"}, {"CATALOG_NAME_SEPARATOR", "\\"}, {"SCHEMA_USAGE", "0"},
               {"TXN_ISOLATION_OPTION", "2"}, {"PARAM_ARRAY_SELECTS", "3"}}},
      {"informix", {{"DRIVER_NAME", "ICLIT09B.DLL"}, {"DRIVER_VER", "03.50.0000"}, {"DRIVER_ODBC_VER", "03.51"},
                    {"DBMS_NAME", "Informix"}, {"DBMS_VER", "11.50.0000"}, {"CATALOG_NAME_SEPARATOR", ":"}}},
      {"sybase", {{"DRIVER_NAME", "SYODASE.DLL"}, {"DRIVER_VER", "15.00.0000"}, {"DRIVER_ODBC_VER", "03.51"},
                  {"DBMS_NAME", "Adaptive Server Enterprise"}, {"DBMS_VER", "15.00.0000"}}},
      // An ODBC 2 driver: the level-1 subset, no parameter sets.
      {"odbc2", {{"DRIVER_NAME", "ODBC2DRV.DLL"}, {"DRIVER_VER", "02.50.0000"}, {"DRIVER_ODBC_VER", "02.50"},
                 {"ODBC_VER", "02.50"}, {"DBMS_NAME", "Standin Two"}, {"DBMS_VER", "02.00.0000"},
                 {"INTERFACE_CONFORMANCE", "1"}, {CParamSets, "0"}, {"PARAM_ARRAY_SELECTS", "3"}}},
      // A bare driver: one row at a time, no parameter sets, no key functions, catalog calls
      // refused with HYC00.
      {"bare", {{"DRIVER_NAME", "BAREODBC.DLL"}, {"DRIVER_VER", "01.00.0000"}, {"DRIVER_ODBC_VER", "03.00"},
                {"DBMS_NAME", "Bare"}, {"DBMS_VER", "01.00.0000"}, {"INTERFACE_CONFORMANCE", "1"},
                {"GETDATA_EXTENSIONS", "3"}, {CRowArrays, "0"}, {CParamSets, "0"}, {CKeyFunctions, "0"},
                {CCatalogCalls, "0"}, {"PARAM_ARRAY_SELECTS", "3"},
                {"CATALOG_USAGE", "0"}, {"SCHEMA_USAGE", "0"}, {"CATALOG_NAME_SEPARATOR", ""}}},
  };
  // Row order matters to PersonaNames(), which hands the names out as they stand here; lookups by
  // name do not depend on it.
  return table;
}

// Merges the rows of Table() with Common() into complete value sets, so that a lookup needs no
// second step to fall back on the defaults. FindPersona() runs it once and keeps the result.
std::map<std::string, TValues> Built() {
  std::map<std::string, TValues> result;
  for (const TPersona& p : Table()) {
    // A fresh copy for each persona, so that no difference leaks into the next one. "db2" sets
    // IDENTIFIER_CASE to "1"; "asa12", the row after it, does not mention the item and must get
    // the common "4" again.
    TValues values = Common();
    // Assignment through the index both replaces and adds, and both are needed. For "bare",
    // GETDATA_EXTENSIONS goes from "7" to "3", while DRIVER_NAME, which Common() lacks, is
    // created. An insert that leaves existing keys alone would lose the first kind.
    for (const auto& [name, value] : p.FDiffers) values[name] = value;
    // Moving the set out is fine because the next round starts from a new copy. With a repeated
    // persona name, emplace keeps the entry already there.
    result.emplace(p.FName, std::move(values));
  }
  return result;
}

}  // namespace

// Gives the merged values of a persona, or null when no row has exactly this name; the match is
// case-sensitive, so "DB2" does not find "db2". The set is shared by all callers and const:
// whoever wants to override a value for one connection has to do so in a copy or a layer of its
// own.
const TValues* FindPersona(const std::string& AName) {
  // Built on the first call; threads that arrive at the same time wait until it is complete. It
  // has to be static, since the function returns a pointer into it that would dangle if the map
  // ended with the call.
  static const std::map<std::string, TValues> personas = Built();
  auto it = personas.find(AName);
  return it == personas.end() ? nullptr : &it->second;
}

// Reads Table() and not the merged map, so the names come in table order, "mssql11" first and
// "bare" last. The map would sort them and begin with "ace".
std::vector<std::string> PersonaNames() {
  std::vector<std::string> names;
  for (const TPersona& p : Table()) names.emplace_back(p.FName);
  return names;
}

// The information items a persona answers, by number.
const std::vector<TInfoItem>& InfoItems() {
  using K = TInfoKind;
  // Each row ties an ODBC information number to the name its value is stored under and to the form
  // of the answer. The kind must agree with ODBC's definition of the item: SQL_TXN_CAPABLE is a
  // 16-bit value and SQL_SCROLL_OPTIONS a 32-bit one, and a caller provides a buffer of that size.
  // A row does not promise a stored value: DATA_SOURCE_NAME and FETCH_DIRECTION appear neither in
  // Common() nor in Table(), so a lookup by name in a persona's values can miss.
  static const std::vector<TInfoItem> items = {
      {SQL_MAX_CONCURRENT_ACTIVITIES, "MAX_CONCURRENT_ACTIVITIES", K::Small},
      {SQL_DATA_SOURCE_NAME, "DATA_SOURCE_NAME", K::Text},
      {SQL_SERVER_NAME, "SERVER_NAME", K::Text},
      {SQL_DRIVER_NAME, "DRIVER_NAME", K::Text},
      {SQL_DRIVER_VER, "DRIVER_VER", K::Text},
      {SQL_FETCH_DIRECTION, "FETCH_DIRECTION", K::Int},
      {SQL_ODBC_API_CONFORMANCE, "API_CONFORMANCE", K::Small},
      {SQL_ODBC_VER, "ODBC_VER", K::Text},
      {SQL_ODBC_SQL_CONFORMANCE, "SQL_CONFORMANCE", K::Small},
      {SQL_SEARCH_PATTERN_ESCAPE, "SEARCH_PATTERN_ESCAPE", K::Text},
      {SQL_DATABASE_NAME, "DATABASE_NAME", K::Text},
      {SQL_DBMS_NAME, "DBMS_NAME", K::Text},
      {SQL_DBMS_VER, "DBMS_VER", K::Text},
      {SQL_ACCESSIBLE_TABLES, "ACCESSIBLE_TABLES", K::Text},
      {SQL_ACCESSIBLE_PROCEDURES, "ACCESSIBLE_PROCEDURES", K::Text},
      {SQL_PROCEDURES, "PROCEDURES", K::Text},
      {SQL_CURSOR_COMMIT_BEHAVIOR, "CURSOR_COMMIT_BEHAVIOR", K::Small},
      {SQL_CURSOR_ROLLBACK_BEHAVIOR, "CURSOR_ROLLBACK_BEHAVIOR", K::Small},
      {SQL_DATA_SOURCE_READ_ONLY, "DATA_SOURCE_READ_ONLY", K::Text},
      {SQL_DEFAULT_TXN_ISOLATION, "DEFAULT_TXN_ISOLATION", K::Int},
      {SQL_IDENTIFIER_CASE, "IDENTIFIER_CASE", K::Small},
      {SQL_IDENTIFIER_QUOTE_CHAR, "IDENTIFIER_QUOTE_CHAR", K::Text},
      {SQL_MAX_COLUMN_NAME_LEN, "MAX_COLUMN_NAME_LEN", K::Small},
      {SQL_MAX_CURSOR_NAME_LEN, "MAX_CURSOR_NAME_LEN", K::Small},
      {SQL_MAX_SCHEMA_NAME_LEN, "MAX_SCHEMA_NAME_LEN", K::Small},
      {SQL_MAX_CATALOG_NAME_LEN, "MAX_CATALOG_NAME_LEN", K::Small},
      {SQL_MAX_TABLE_NAME_LEN, "MAX_TABLE_NAME_LEN", K::Small},
      {SQL_SCROLL_OPTIONS, "SCROLL_OPTIONS", K::Int},
      {SQL_TXN_CAPABLE, "TXN_CAPABLE", K::Small},
      {SQL_USER_NAME, "USER_NAME", K::Text},
      {SQL_TXN_ISOLATION_OPTION, "TXN_ISOLATION_OPTION", K::Int},
      {SQL_MULTIPLE_ACTIVE_TXN, "MULTIPLE_ACTIVE_TXN", K::Text},
      {SQL_CATALOG_NAME_SEPARATOR, "CATALOG_NAME_SEPARATOR", K::Text},
      {SQL_CATALOG_TERM, "CATALOG_TERM", K::Text},
      {SQL_SCHEMA_TERM, "SCHEMA_TERM", K::Text},
      {SQL_DRIVER_ODBC_VER, "DRIVER_ODBC_VER", K::Text},
      {SQL_GETDATA_EXTENSIONS, "GETDATA_EXTENSIONS", K::Int},
      {SQL_NULL_COLLATION, "NULL_COLLATION", K::Small},
      {SQL_FILE_USAGE, "FILE_USAGE", K::Small},
      {SQL_KEYWORDS, "KEYWORDS", K::Text},
      {SQL_ORDER_BY_COLUMNS_IN_SELECT, "ORDER_BY_COLUMNS_IN_SELECT", K::Text},
      {SQL_SCHEMA_USAGE, "SCHEMA_USAGE", K::Int},
      {SQL_CATALOG_USAGE, "CATALOG_USAGE", K::Int},
      {SQL_MAX_ROW_SIZE, "MAX_ROW_SIZE", K::Int},
      {SQL_MAX_STATEMENT_LEN, "MAX_STATEMENT_LEN", K::Int},
      {SQL_CATALOG_LOCATION, "CATALOG_LOCATION", K::Small},
      {SQL_QUOTED_IDENTIFIER_CASE, "QUOTED_IDENTIFIER_CASE", K::Small},
      {SQL_BATCH_ROW_COUNT, "BATCH_ROW_COUNT", K::Int},
      {SQL_BATCH_SUPPORT, "BATCH_SUPPORT", K::Int},
      {SQL_PARAM_ARRAY_ROW_COUNTS, "PARAM_ARRAY_ROW_COUNTS", K::Int},
      {SQL_PARAM_ARRAY_SELECTS, "PARAM_ARRAY_SELECTS", K::Int},
      {SQL_ODBC_INTERFACE_CONFORMANCE, "INTERFACE_CONFORMANCE", K::Int},
      {SQL_DYNAMIC_CURSOR_ATTRIBUTES1, "DYNAMIC_CURSOR_ATTRIBUTES1", K::Int},
      {SQL_STATIC_CURSOR_ATTRIBUTES1, "STATIC_CURSOR_ATTRIBUTES1", K::Int},
      {SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1, "FORWARD_ONLY_CURSOR_ATTRIBUTES1", K::Int},
      {SQL_MAX_IDENTIFIER_LEN, "MAX_IDENTIFIER_LEN", K::Small},
  };
  // The list is const and never grows after it is built, so addresses of its elements, which
  // FindInfoItem() gives out, stay valid.
  return items;
}

// Translates the number of an information request into its row, whose name then leads to the value
// in a persona's set.
const TInfoItem* FindInfoItem(SQLUSMALLINT AType) {
  // A plain search in list order; if a number were listed twice, the first row would win. The loop
  // variable must stay a reference, because the address returned is that of the element in the
  // static list and not of a copy.
  for (const TInfoItem& item : InfoItems())
    if (item.FType == AType) return &item;
  // A number without a row gives null, so the result has to be tested before its name or kind is
  // used.
  return nullptr;
}

}  // namespace QXStandin
