// The stand-in engine's statements: SQL texts run statement by statement on SQLite, in the
// engine's terms (transaction statements, system.iota, row windows, SQL_ casts, procedures), with
// parameters bound, the progress callback asked, and failures reported as the engine reports them.
// Cursors are read-only copies of a result: executing a query reads all its rows.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "ads_standin_engine.h"

using namespace QxAds;

namespace QxAds {

thread_local const std::string* GWideSql = nullptr;

namespace {

// The UTF-16 units of the first ABytes bytes of a UTF-8 text.
size_t Utf16Units(const std::string& AText, size_t ABytes) {
  size_t units = 0;
  for (size_t i = 0; i < ABytes && i < AText.size(); ++i) {
    const auto c = static_cast<unsigned char>(AText[i]);
    if ((c & 0xC0) != 0x80) units += c >= 0xF0 ? 2 : 1;
  }
  return units;
}

// Runs a statement given as UTF-16 (AText: its UTF-8 form) with positions counted in UTF-16 units.
struct TWideSql {
  explicit TWideSql(const std::string* AText) { GWideSql = AText; }
  ~TWideSql() { GWideSql = nullptr; }
};

}  // namespace

// A failure of SQLite as the engine reports SQL failures: code 7200 with the engine's own error as
// "NativeError = n;" (7041 missing table, 7057 unique key, 7076 foreign key, else 2115) and, when
// SQLite knows where, the 1-based position in the statement's text (ABase: where the failing
// statement starts in the text the caller gave).
UNSIGNED32 SqlFail(sqlite3* ADb, const std::string& ASql, size_t ABase) {
  const int native = sqlite3_extended_errcode(ADb);
  const std::string msg = sqlite3_errmsg(ADb);
  const int offset = sqlite3_error_offset(ADb);
  UNSIGNED32 code = 2115;
  std::string state = "42000", detail = msg;
  if (msg.find("no such table") != std::string::npos) {
    code = AE_TABLE_NOT_FOUND;
    state = "S0002";
    detail = "The table was not found: " + msg;
  } else if (native == SQLITE_CONSTRAINT_UNIQUE || native == SQLITE_CONSTRAINT_PRIMARYKEY) {
    code = AE_UNIQUE_VIOLATION;
    state = "23000";
    const size_t colon = msg.find(": ");
    detail = "The key value supplied for " + (colon == std::string::npos ? msg : msg.substr(colon + 2)) + " is not unique.";
  } else if (native == SQLITE_CONSTRAINT_FOREIGNKEY) {
    code = AE_FK_VIOLATION;
    state = "23000";
    detail = "The operation violates the referential integrity rule for the foreign key update to " + msg;
  }
  std::string text = "Error 7200: AQE Error: State = " + state + "; NativeError = " + Num(code) + "; [Quonix stand-in] ";
  if (offset >= 0) {
    size_t place = ABase + static_cast<size_t>(offset);
    if (GWideSql) place = Utf16Units(*GWideSql, place);
    text += "-- Location of error in the SQL statement is: " + Num(static_cast<long long>(place) + 1) + " ";
  }
  return QxAds::Fail(AE_SQL_ERROR, text + detail);
}

UNSIGNED16 TypeOfDecl(const char* ADecl, UNSIGNED32& ALength, UNSIGNED16& ADecimals) {
  const std::string d = Upper(ADecl ? ADecl : "");
  const size_t paren = d.find('(');
  if (paren != std::string::npos) {
    ALength = static_cast<UNSIGNED32>(std::atoi(d.c_str() + paren + 1));
    const size_t comma = d.find(',', paren);
    if (comma != std::string::npos) ADecimals = static_cast<UNSIGNED16>(std::atoi(d.c_str() + comma + 1));
  }
  // The engine's own type names, and "QXTYPE_n" for any code n an engine may answer.
  static const char* const names[] = {"TYPE_UNKNOWN", "LOGICAL", "NUMERIC", "DATE", "STRING", "MEMO", "BINARY", "IMAGE",
                                      "VARCHAR", "COMPACTDATE", "DOUBLE", "INTEGER", "SHORTINT", "TIME", "TIMESTAMP",
                                      "AUTOINC", "RAW", "CURDOUBLE", "MONEY", "LONGLONG", "CISTRING", "ROWVERSION",
                                      "MODTIME", "VARCHAR_FOX", "VARBINARY_FOX", "SYSTEM_FIELD", "NCHAR", "NVARCHAR",
                                      "NMEMO"};
  const std::string base = d.substr(0, d.find('('));
  for (UNSIGNED16 code = 1; code < sizeof names / sizeof names[0]; ++code)
    if (base == names[code]) return code;
  if (base == "FOXGENERAL") return 51;
  if (base == "FOXPICTURE") return 52;
  if (base.compare(0, 7, "QXTYPE_") == 0) return static_cast<UNSIGNED16>(std::atoi(base.c_str() + 7));
  if (d.find("AUTOINC") != std::string::npos) return CAutoInc;
  if (d.find("BIGINT") != std::string::npos || d.find("LONG") != std::string::npos) return CLongLong;
  if (d.find("INT") != std::string::npos) return CInteger;
  // Before the texts: exact decimals are declared "NUMERIC_TEXT" and so on (WithExactDecimals).
  if (d.find("MONEY") != std::string::npos) return CMoney;
  if (d.find("NUMERIC") != std::string::npos || d.find("DECIMAL") != std::string::npos) return CNumeric;
  if (d.find("VARCHAR") != std::string::npos) return CVarChar;
  if (d.find("CHAR") != std::string::npos) return CString;
  if (d.find("MEMO") != std::string::npos || d.find("TEXT") != std::string::npos) return CMemo;
  if (d.find("BLOB") != std::string::npos || d.find("BINARY") != std::string::npos) return CBinary;
  if (d.find("MONEY") != std::string::npos) return CMoney;
  if (d.find("NUMERIC") != std::string::npos || d.find("DECIMAL") != std::string::npos) return CNumeric;
  if (d.find("DOUBLE") != std::string::npos || d.find("REAL") != std::string::npos || d.find("FLOAT") != std::string::npos)
    return CDouble;
  if (d.find("TIMESTAMP") != std::string::npos) return CTimeStamp;
  if (d.find("DATE") != std::string::npos) return CDate;
  if (d.find("TIME") != std::string::npos) return CTime;
  if (d.find("LOGICAL") != std::string::npos || d.find("BOOL") != std::string::npos) return CLogical;
  return 0;  // decided by the values
}

// Runs every statement of the text; the rows of the last one that returns columns become a cursor.
// The value a marker of the statement takes: by its name, else by its position; null when unset.
TValue ParamOf(const TStatement& AStmt, sqlite3_stmt* ASt, int AIndex) {
  if (const char* name = sqlite3_bind_parameter_name(ASt, AIndex)) {
    auto it = AStmt.Named.find(Upper(name + 1));
    if (it != AStmt.Named.end()) return it->second;
  }
  auto it = AStmt.Positional.find(AIndex);
  return it == AStmt.Positional.end() ? TValue() : it->second;
}

void BindParams(const TStatement& AStmt, sqlite3_stmt* ASt) {
  for (int i = 1; i <= sqlite3_bind_parameter_count(ASt); ++i) {
    const TValue v = ParamOf(AStmt, ASt, i);
    if (v.Null)
      sqlite3_bind_null(ASt, i);
    else if (v.IsBlob)
      sqlite3_bind_blob(ASt, i, v.Text.data(), static_cast<int>(v.Text.size()), SQLITE_TRANSIENT);
    else if (v.IsText)
      sqlite3_bind_text(ASt, i, v.Text.data(), static_cast<int>(v.Text.size()), SQLITE_TRANSIENT);
    else if (static_cast<double>(v.Int) != v.Real)
      sqlite3_bind_double(ASt, i, v.Real);
    else
      sqlite3_bind_int64(ASt, i, v.Int);
  }
}

// The calling thread's callback while a statement runs on the connection: SQLite's progress handler
// asks it, and a non-zero answer interrupts the statement. The callback must not call the engine.
class TProgressGuard {
 public:
  explicit TProgressGuard(sqlite3* ADb) : FDb(ADb), FReg(GCallback) {
    if (FReg.Fn) sqlite3_progress_handler(FDb, 1000, &TProgressGuard::Step, this);
  }
  ~TProgressGuard() {
    if (FReg.Fn) sqlite3_progress_handler(FDb, 0, nullptr, nullptr);
  }
  // The first call, before anything runs: true when it asks to stop.
  bool StopAtStart() {
    FAborted = FReg.Fn && FReg.Fn(0, FReg.Id) != 0;
    return FAborted;
  }
  bool Aborted() const { return FAborted; }

 private:
  static int Step(void* AThis) {
    auto* self = static_cast<TProgressGuard*>(AThis);
    if (self->FReg.Fn(50, self->FReg.Id) != 0) self->FAborted = true;
    return self->FAborted ? 1 : 0;
  }
  sqlite3* FDb;
  TCallbackReg FReg;
  bool FAborted = false;
};

UNSIGNED32 Aborted() { return QxAds::Fail(AE_CALL_ABORTED, "Error 7209: The operation was aborted by the callback function"); }

// The table a SELECT reads alone (every column its own; no DISTINCT, grouping or compound, and
// neither JOIN nor a comma after FROM, which may name a second table), whose rows its cursor then
// stands for: locked as the table's are and keyed by the table's key; else empty.
std::string LiveTable(sqlite3_stmt* ASt, const std::string& AText) {
  const std::string upper = Upper(AText);
  if (!StartsWithWords(upper, "SELECT")) return std::string();
  for (const char* word : {"DISTINCT", "GROUP BY", "JOIN", "UNION", "INTERSECT", "EXCEPT", ","})
    if (upper.find(word, upper.find(" FROM ")) != std::string::npos) return std::string();
  std::string table;
  for (int i = 0; i < sqlite3_column_count(ASt); ++i) {
    const char* t = sqlite3_column_table_name(ASt, i);
    if (!t || (!table.empty() && table != t)) return std::string();
    table = t;
  }
  return table;
}

UNSIGNED32 RunSql(TEngine& AEngine, TConnection& AConn, TStatement& AStmt, const std::string& ASql, ADSHANDLE* ACursor,
                  size_t ABase) {
  if (ACursor) *ACursor = 0;
  std::unique_ptr<TCursor> result;
  const char* tail = ASql.c_str();
  AStmt.Affected = 0;
  TProgressGuard progress(AConn.Db);
  if (progress.StopAtStart()) return Aborted();
  while (*tail) {
    sqlite3_stmt* st = nullptr;
    const char* next = nullptr;
    if (sqlite3_prepare_v2(AConn.Db, tail, -1, &st, &next) != SQLITE_OK)
      return progress.Aborted() ? Aborted() : SqlFail(AConn.Db, ASql, ABase + (tail - ASql.c_str()));
    if (!st) {  // blanks or a comment
      tail = next;
      continue;
    }
    const std::string text(tail, next);
    tail = next;
    // A live cursor reads the rowids first, in a column of its own.
    const std::string live = sqlite3_column_count(st) > 0 ? LiveTable(st, text) : std::string();
    if (!live.empty()) {
      sqlite3_finalize(st);
      const std::string withRowId = "SELECT rowid, " + text.substr(text.find_first_not_of(" \t\r\n") + 6);
      if (sqlite3_prepare_v2(AConn.Db, withRowId.c_str(), -1, &st, nullptr) != SQLITE_OK)
        return SqlFail(AConn.Db, ASql, ABase);
    }
    const int first = live.empty() ? 0 : 1;
    BindParams(AStmt, st);
    const int cols = sqlite3_column_count(st) - first;
    std::unique_ptr<TCursor> cur;
    if (cols > 0) {
      cur = std::make_unique<TCursor>();
      for (int i = 0; i < cols; ++i) {
        TColumn c;
        c.Name = sqlite3_column_name(st, first + i);
        c.Type = TypeOfDecl(sqlite3_column_decltype(st, first + i), c.Length, c.Decimals);
        // A table's column numbered by SQLite is an AUTOINC one.
        const char* table = sqlite3_column_table_name(st, first + i);
        const char* origin = sqlite3_column_origin_name(st, first + i);
        int autoinc = 0;
        if (table && origin &&
            sqlite3_table_column_metadata(AConn.Db, sqlite3_column_database_name(st, first + i), table, origin, nullptr,
                                          nullptr, nullptr, nullptr, &autoinc) == SQLITE_OK &&
            autoinc) {
          c.Type = CAutoInc;
          c.Length = 4;
        }
        cur->Columns.push_back(c);
      }
      if (!live.empty()) {
        cur->Live = true;
        cur->Connection = AStmt.Connection;
        cur->File = AConn.File;
        cur->Table = live;
      }
    }
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      std::vector<TValue> row(cols);
      if (cur->Live) cur->RowIds.push_back(sqlite3_column_int64(st, 0));
      for (int k = 0; k < cols; ++k) {
        TValue& v = row[k];
        const int i = first + k;
        switch (sqlite3_column_type(st, i)) {
          case SQLITE_NULL: break;
          case SQLITE_INTEGER: v.Null = false; v.Int = sqlite3_column_int64(st, i); v.Real = static_cast<double>(v.Int); break;
          case SQLITE_FLOAT: v.Null = false; v.Real = sqlite3_column_double(st, i); v.Int = static_cast<long long>(v.Real); break;
          default:
            v.Null = false;
            v.IsText = true;
            v.Text.assign(static_cast<const char*>(sqlite3_column_blob(st, i)), sqlite3_column_bytes(st, i));
        }
      }
      cur->Rows.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) {
      const UNSIGNED32 code = progress.Aborted() ? Aborted() : SqlFail(AConn.Db, ASql, ABase);
      sqlite3_finalize(st);
      return code;
    }
    if (cur) {
      // Columns without a declared type take the type of their first value.
      for (size_t i = 0; i < cur->Columns.size(); ++i) {
        TColumn& c = cur->Columns[i];
        UNSIGNED32 longest = 0;
        for (const auto& row : cur->Rows) longest = std::max<UNSIGNED32>(longest, row[i].IsText ? row[i].Text.size() : 0);
        if (c.Type == 0) {
          const TValue* first = cur->Rows.empty() ? nullptr : &cur->Rows[0][i];
          c.Type = !first || first->IsText || first->Null ? CString : CInteger;
          if (first && !first->IsText && !first->Null && static_cast<double>(first->Int) != first->Real) c.Type = CDouble;
        }
        if (c.Length == 0)
          c.Length = c.Type == CInteger || c.Type == CAutoInc ? 4 : c.Type == CDouble || c.Type == CLongLong ? 8 : std::max<UNSIGNED32>(longest, 1);
      }
      result = std::move(cur);
    } else {
      AStmt.Affected = static_cast<UNSIGNED32>(sqlite3_changes(AConn.Db));
      if (sqlite3_stmt_readonly(st) == 0 && sqlite3_changes(AConn.Db) > 0)
        AStmt.LastAutoInc = static_cast<UNSIGNED32>(sqlite3_last_insert_rowid(AConn.Db));
    }
    sqlite3_finalize(st);
  }
  if (result && ACursor) {
    auto obj = std::make_unique<TObject>();
    obj->Kind = TObject::kCursor;
    obj->Cursor = std::move(*result);
    obj->Cursor.Pos = 0;
    *ACursor = AddObject(AEngine, std::move(obj));
  }
  return 0;
}

// The statements of a text, split at the ";" outside quotes and brackets, trimmed; empty ones left out.
std::vector<std::string> SplitStatements(const std::string& AText) {
  std::vector<std::string> parts;
  std::string current;
  char quote = 0;
  for (char c : AText) {
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '[') {
      quote = ']';
    } else if (c == ';') {
      parts.push_back(current);
      current.clear();
      continue;
    }
    current += c;
  }
  parts.push_back(current);
  std::vector<std::string> result;
  for (std::string& p : parts) {
    const size_t from = p.find_first_not_of(" \t\r\n");
    if (from == std::string::npos) continue;
    result.push_back(p.substr(from, p.find_last_not_of(" \t\r\n") - from + 1));
  }
  return result;
}

// Replaces every occurrence of AWhat (without regard to case) by AWith.
std::string ReplaceNoCase(const std::string& AText, const std::string& AWhat, const std::string& AWith) {
  std::string result;
  const std::string upper = Upper(AText), what = Upper(AWhat);
  size_t from = 0;
  for (size_t at; (at = upper.find(what, from)) != std::string::npos; from = at + what.size())
    result += AText.substr(from, at - from) + AWith;
  return result + AText.substr(from);
}

// The engine's SQL_ type names in casts, as SQLite's types.
std::string WithSQLiteTypes(const std::string& ASql) {
  static const std::map<std::string, const char*> types{
      {"SQL_BIT", "INTEGER"},      {"SQL_TINYINT", "INTEGER"},   {"SQL_SMALLINT", "INTEGER"},
      {"SQL_INTEGER", "INTEGER"},  {"SQL_BIGINT", "INTEGER"},    {"SQL_NUMERIC", "NUMERIC"},
      {"SQL_DECIMAL", "NUMERIC"},  {"SQL_FLOAT", "REAL"},        {"SQL_REAL", "REAL"},
      {"SQL_DOUBLE", "REAL"},      {"SQL_CHAR", "TEXT"},         {"SQL_VARCHAR", "TEXT"},
      {"SQL_LONGVARCHAR", "TEXT"}, {"SQL_WCHAR", "TEXT"},        {"SQL_WVARCHAR", "TEXT"},
      {"SQL_WLONGVARCHAR", "TEXT"}, {"SQL_DATE", "TEXT"},        {"SQL_TIME", "TEXT"},
      {"SQL_TIMESTAMP", "TEXT"},   {"SQL_BINARY", "BLOB"},       {"SQL_VARBINARY", "BLOB"},
      {"SQL_LONGVARBINARY", "BLOB"}, {"SQL_MONEY", "NUMERIC"},
  };
  std::string out;
  for (size_t i = 0; i < ASql.size();) {
    const auto isWord = [&](size_t k) { return k < ASql.size() && (std::isalnum(static_cast<unsigned char>(ASql[k])) || ASql[k] == '_'); };
    if (isWord(i) && (i == 0 || !isWord(i - 1))) {
      size_t j = i;
      while (isWord(j)) ++j;
      const std::string word = ASql.substr(i, j - i);
      auto it = types.find(Upper(word));
      out += it == types.end() ? word : it->second;
      i = j;
    } else {
      out += ASql[i++];
    }
  }
  return out;
}

// A CREATE TABLE text whose NUMERIC, DECIMAL and MONEY columns keep their values as exact text:
// declared "NUMERIC_TEXT(10,2)" and so on, they have SQLite's text affinity; an AUTOINC column is
// the table's key, numbered by SQLite ("INTEGER PRIMARY KEY AUTOINCREMENT"; a PRIMARY KEY after it
// said once).
std::string WithExactDecimals(const std::string& ASql) {
  if (!StartsWithWords(Upper(ASql), "CREATE TABLE")) return ASql;
  std::string out;
  for (size_t i = 0; i < ASql.size();) {
    const auto isWord = [&](size_t k) { return k < ASql.size() && (std::isalnum(static_cast<unsigned char>(ASql[k])) || ASql[k] == '_'); };
    if (isWord(i) && (i == 0 || !isWord(i - 1))) {
      size_t j = i;
      while (isWord(j)) ++j;
      const std::string word = ASql.substr(i, j - i), upper = Upper(word);
      if (upper == "AUTOINC") {
        out += "INTEGER PRIMARY KEY AUTOINCREMENT";
        const size_t next = ASql.find_first_not_of(" \t\r\n", j);
        if (next != std::string::npos && StartsWithWords(Upper(ASql.substr(next)), "PRIMARY KEY"))
          j = next + std::strlen("PRIMARY KEY");
      } else {
        out += word + (upper == "NUMERIC" || upper == "DECIMAL" || upper == "MONEY" ? "_TEXT" : "");
      }
      i = j;
    } else {
      out += ASql[i++];
    }
  }
  return out;
}

// "SELECT [DISTINCT] TOP n [START AT m] ..." as SQLite's "SELECT [DISTINCT] ... LIMIT n OFFSET m - 1".
std::string WithRowWindow(const std::string& ASql) {
  const std::string u = Upper(ASql);
  size_t at = 0;
  const auto skipBlanks = [&] { while (at < u.size() && std::isspace(static_cast<unsigned char>(u[at]))) ++at; };
  const auto word = [&](const char* AWord) {
    const size_t n = std::strlen(AWord);
    if (u.compare(at, n, AWord) != 0 || (at + n < u.size() && !std::isspace(static_cast<unsigned char>(u[at + n])))) return false;
    at += n;
    skipBlanks();
    return true;
  };
  const auto number = [&](long long& AValue) {
    const size_t from = at;
    while (at < u.size() && std::isdigit(static_cast<unsigned char>(u[at]))) ++at;
    if (at == from) return false;
    AValue = std::atoll(u.substr(from, at - from).c_str());
    skipBlanks();
    return true;
  };
  skipBlanks();
  if (!word("SELECT")) return ASql;
  word("DISTINCT");
  const size_t top = at;
  long long rows = 0, start = 1;
  if (!word("TOP") || !number(rows)) return ASql;
  if (word("START") && !(word("AT") && number(start))) return ASql;
  return ASql.substr(0, top) + ASql.substr(at) + " LIMIT " + Num(rows) + " OFFSET " + Num(std::max(0LL, start - 1));
}

// The engine's SQL in SQLite's terms: its one-row table, the connection's transaction count, the
// last auto-increment value, SQL_ casts and row windows.
std::string ForSQLite(const TConnection& AConn, const std::string& ASql) {
  std::string sql = WithRowWindow(WithSQLiteTypes(WithExactDecimals(ASql)));
  sql = WithCatalogNames(AConn, ReplaceNoCase(sql, "system.iota", "(SELECT 1 AS iota)"));
  sql = ReplaceNoCase(sql, "::conn.TransactionCount", Num(AConn.TransactionCount));
  sql = ReplaceNoCase(sql, "LASTAUTOINC(CONNECTION)", "last_insert_rowid()");
  sql = ReplaceNoCase(sql, "LASTAUTOINC(STATEMENT)", "last_insert_rowid()");
  return sql;
}

bool StartsWithWords(const std::string& AUpper, const char* AWords) {
  const size_t n = std::strlen(AWords);
  return AUpper.compare(0, n, AWords) == 0 && (AUpper.size() == n || !std::isalnum(static_cast<unsigned char>(AUpper[n])));
}

// A transaction statement of the text, run as the engine counts them: BEGIN TRANSACTION nests,
// COMMIT commits the outermost, ROLLBACK rolls all back, SAVEPOINT and ROLLBACK TO SAVEPOINT are
// SQLite's, SET TRANSACTION AUTOCOMMIT_ON/OFF is kept. False when the statement is none of them.
bool TransactionStatement(TConnection& AConn, const std::string& ASql, UNSIGNED32& ACode) {
  const std::string u = Upper(ASql);
  ACode = 0;
  if (StartsWithWords(u, "BEGIN TRANSACTION") || StartsWithWords(u, "BEGIN TRAN")) {
    if (AConn.TransactionCount == 0) ACode = Exec(AConn, "BEGIN");
    if (ACode == 0) ++AConn.TransactionCount;
  } else if (StartsWithWords(u, "ROLLBACK TO SAVEPOINT")) {
    const std::string sql = "ROLLBACK TO " + ASql.substr(std::strlen("ROLLBACK TO SAVEPOINT"));
    ACode = Exec(AConn, sql.c_str());
  } else if (StartsWithWords(u, "COMMIT") || StartsWithWords(u, "ROLLBACK")) {
    if (AConn.TransactionCount == 0) {
      ACode = QxAds::Fail(AE_NO_TRANSACTION, "No transaction is active");
    } else {
      ACode = Exec(AConn, u[0] == 'C' ? "COMMIT" : "ROLLBACK");
      if (ACode == 0) AConn.TransactionCount = 0;
    }
  } else if (StartsWithWords(u, "SET TRANSACTION AUTOCOMMIT_ON") || StartsWithWords(u, "SET TRANSACTION AUTOCOMMIT_OFF")) {
    AConn.AutoCommit = u.find("AUTOCOMMIT_ON") != std::string::npos;
  } else {
    return false;
  }
  return true;
}

// The quoted SQL string literal's text ('it''s' gives it's); other text as it stands.
std::string Unquote(const std::string& AText) {
  const size_t from = AText.find_first_not_of(' '), to = AText.find_last_not_of(' ');
  if (from == std::string::npos || AText[from] != '\'' || to == from || AText[to] != '\'') return AText;
  std::string out;
  for (size_t i = from + 1; i < to; ++i) {
    out += AText[i];
    if (AText[i] == '\'' && i + 1 < to && AText[i + 1] == '\'') ++i;
  }
  return out;
}

// The arguments of a call's text "(a, 'b,c', f(d, e))", split at the top-level commas.
std::vector<std::string> SplitArguments(const std::string& AText) {
  std::vector<std::string> args;
  std::string current;
  int depth = 0;
  bool quote = false;
  for (char c : AText) {
    if (quote) {
      if (c == '\'') quote = false;
    } else if (c == '\'') {
      quote = true;
    } else if (c == '(') {
      if (depth++ == 0) continue;
    } else if (c == ')') {
      if (--depth == 0) break;
    } else if (c == ',' && depth == 1) {
      args.push_back(current);
      current.clear();
      continue;
    }
    if (depth > 0) current += c;
  }
  if (!current.empty() || !args.empty()) args.push_back(current);
  return args;
}

// The SQLite text of "EXECUTE PROCEDURE name(args)": the installation's row of sp_mgGetInstallInfo,
// a password change of sp_ModifyUserProperty (done here; no text to run), or a registered
// procedure's text with its arguments in place of ?1, ?2 ... Fails with 7041 for a procedure unknown.
UNSIGNED32 ProcedureSql(TEngine& AEngine, TConnection& AConn, const TStatement& AStmt, const std::string& ACall,
                        std::string& ASql) {
  const size_t nameFrom = ACall.find_first_not_of(' ', std::strlen("EXECUTE PROCEDURE"));
  const size_t nameTo = ACall.find_first_of(" (", nameFrom);
  std::string name = Upper(ACall.substr(nameFrom, nameTo == std::string::npos ? std::string::npos : nameTo - nameFrom));
  // A quoted name is the name.
  if (name.size() >= 2 && (name.front() == '"' || name.front() == '[')) name = name.substr(1, name.size() - 2);
  const std::vector<std::string> args =
      SplitArguments(nameTo == std::string::npos ? std::string() : ACall.substr(ACall.find('(', nameTo) == std::string::npos ? ACall.size() : ACall.find('(', nameTo)));
  if (name == "SP_MGGETINSTALLINFO") {
    const std::string v = AEngine.ServerVersion;
    ASql = "SELECT '' AS UserOption, 'Quonix stand-in' AS RegisteredOwner, 'Quonix Advantage stand-in ' || '" + v +
           "' AS VersionStr, '" + v + "' AS Version, '' AS InstallDate, '' AS SerialNumber";
    return 0;
  }
  if (name == "SP_MODIFYUSERPROPERTY") {
    ASql.clear();
    if (args.size() != 3) return QxAds::Fail(AE_SQL_ERROR, "Error 7200: NativeError = 2115; sp_ModifyUserProperty takes 3 arguments");
    const std::string user = Unquote(args[0]), property = Upper(Unquote(args[1])), value = Unquote(args[2]);
    if (property != "USER_PASSWORD")
      return QxAds::Fail(QXADS_NOT_BUILT, "sp_ModifyUserProperty of " + property + " is not built yet in the Quonix Advantage stand-in");
    const auto users = AEngine.Users.equal_range(AConn.Path);
    for (auto it = users.first; it != users.second; ++it)
      if (Upper(it->second.first) == Upper(user)) {
        it->second.second = value;
        return 0;
      }
    return QxAds::Fail(AE_SQL_ERROR, "Error 7200: NativeError = 5132; The user " + user + " does not exist");
  }
  // A procedure a test registered goes before the catalog's of the same name.
  auto it = AEngine.Procedures.find(name);
  UNSIGNED32 code = 0;
  if (it == AEngine.Procedures.end() && EventProcedure(AEngine, AConn, AStmt, name, args, ASql, code)) return code;
  if (it == AEngine.Procedures.end() && BackupProcedure(AEngine, AConn, AStmt, name, args, ASql, code)) return code;
  if (it == AEngine.Procedures.end() && CatalogProcedure(AEngine, AConn, AStmt, name, args, ASql, code)) return code;
  if (it == AEngine.Procedures.end())
    return QxAds::Fail(AE_SQL_ERROR, "Error 7200: AQE Error: State = S0002; NativeError = 7041; The procedure " + name +
                                         " was not found");
  ASql = it->second;
  for (size_t i = args.size(); i > 0; --i) ASql = ReplaceNoCase(ASql, "?" + Num(static_cast<long long>(i)), args[i - 1]);
  return 0;
}

// "(EXECUTE PROCEDURE name(args))" inside a statement, as the procedure's text in parentheses.
UNSIGNED32 ProceduresInFrom(TEngine& AEngine, TConnection& AConn, const TStatement& AStmt, std::string& ASql) {
  for (size_t at; (at = Upper(ASql).find("(EXECUTE PROCEDURE ")) != std::string::npos;) {
    int depth = 0;
    size_t end = at;
    for (; end < ASql.size(); ++end) {
      if (ASql[end] == '(') ++depth;
      if (ASql[end] == ')' && --depth == 0) break;
    }
    std::string inner;
    if (UNSIGNED32 rc = ProcedureSql(AEngine, AConn, AStmt, ASql.substr(at + 1, end - at - 1), inner)) return rc;
    ASql = ASql.substr(0, at + 1) + inner + ASql.substr(std::min(end, ASql.size()));
  }
  return 0;
}

static UNSIGNED32 ExecuteAll(TEngine& AEngine, TObject& AObj, TConnection& AConn, const std::string& ASql,
                             ADSHANDLE* ACursor);

// Runs a statement's text: each of its statements in turn; the result of the last that returns rows
// is the cursor.

UNSIGNED32 Execute(TEngine& AEngine, ADSHANDLE AStatement, const std::string& ASql, ADSHANDLE* ACursor) {
  if (ACursor) *ACursor = 0;
  TObject* obj = Find(AEngine, AStatement, TObject::kStatement);
  if (!obj) return QxAds::Fail(AE_INVALID_HANDLE, "Invalid statement handle " + Num(AStatement));
  TConnection* conn = nullptr;
  if (UNSIGNED32 rc = ConnOf(AEngine, obj->Stmt.Connection, conn)) return rc;
  // A failed execution leaves the statement's count of the last one that succeeded.
  const UNSIGNED32 kept = obj->Stmt.Affected;
  const UNSIGNED32 rc = ExecuteAll(AEngine, *obj, *conn, ASql, ACursor);
  if (rc) obj->Stmt.Affected = kept;
  return rc;
}

static UNSIGNED32 ExecuteAll(TEngine& AEngine, TObject& AObj, TConnection& AConn, const std::string& ASql,
                             ADSHANDLE* ACursor) {
  TObject* obj = &AObj;
  TConnection* conn = &AConn;
  // A procedure's body holds statements of its own.
  UNSIGNED32 created = 0;
  if (CreateProcedure(AEngine, *conn, ASql, created)) return created;
  for (const std::string& sql : SplitStatements(ASql)) {
    ADSHANDLE cursor = 0;
    UNSIGNED32 rc = 0;
    if (TransactionStatement(*conn, sql, rc)) {
      if (rc) return rc;
      continue;
    }
    const size_t base = ASql.find(sql);
    std::string text = sql;
    if (StartsWithWords(Upper(sql), "EXECUTE PROCEDURE")) {
      if ((rc = ProcedureSql(AEngine, *conn, obj->Stmt, sql, text))) return rc;
      if (text.empty()) continue;
    } else if ((rc = ProceduresInFrom(AEngine, *conn, obj->Stmt, text))) {
      return rc;
    }
    rc = RunSql(AEngine, *conn, obj->Stmt, ForSQLite(*conn, text), &cursor, base == std::string::npos ? 0 : base);
    if (rc) return rc;
    if (cursor) {
      if (ACursor && *ACursor) AEngine.Objects.erase(*ACursor);
      if (ACursor)
        *ACursor = cursor;
      else
        AEngine.Objects.erase(cursor);
    }
  }
  return 0;
}

}  // namespace QxAds

// ---------------------------------------------------------------------------------------------
// Statements

UNSIGNED32 AdsCreateSQLStatement(ADSHANDLE hConnect, ADSHANDLE* phStatement) {
  return OnConnection("AdsCreateSQLStatement", hConnect, "", [&](TEngine& e, TConnection&) {
    auto obj = std::make_unique<TObject>();
    obj->Kind = TObject::kStatement;
    obj->Stmt.Connection = hConnect;
    *phStatement = AddObject(e, std::move(obj));
    return UNSIGNED32(0);
  });
}

UNSIGNED32 AdsCloseSQLStatement(ADSHANDLE hStatement) {
  TEngine& e = Engine();
  std::lock_guard<std::mutex> g(e.Lock);
  if (UNSIGNED32 rc = Enter(e, "AdsCloseSQLStatement", Num(hStatement))) return rc;
  if (!Find(e, hStatement, TObject::kStatement))
    return QxAds::Fail(AE_INVALID_HANDLE, "Invalid statement handle " + Num(hStatement));
  e.Objects.erase(hStatement);
  return 0;
}

UNSIGNED32 AdsExecuteSQLDirect(ADSHANDLE hStatement, UNSIGNED8* pucSQL, ADSHANDLE* phCursor) {
  TEngine& e = Engine();
  std::lock_guard<std::mutex> g(e.Lock);
  if (UNSIGNED32 rc = Enter(e, "AdsExecuteSQLDirect", Args({Num(hStatement), Str(pucSQL)}))) return rc;
  return Execute(e, hStatement, Str(pucSQL), phCursor);
}

UNSIGNED32 AdsPrepareSQL(ADSHANDLE hStatement, UNSIGNED8* pucSQL) {
  TEngine& e = Engine();
  std::lock_guard<std::mutex> g(e.Lock);
  if (UNSIGNED32 rc = Enter(e, "AdsPrepareSQL", Args({Num(hStatement), Str(pucSQL)}))) return rc;
  TObject* obj = Find(e, hStatement, TObject::kStatement);
  if (!obj) return QxAds::Fail(AE_INVALID_HANDLE, "Invalid statement handle " + Num(hStatement));
  obj->Stmt.Prepared = Str(pucSQL);
  obj->Stmt.PreparedWide = false;
  return 0;
}

#ifndef QX_ADS_LEGACY
UNSIGNED32 AdsExecuteSQLDirectW(ADSHANDLE hStatement, WCHAR16* pwcSQL, ADSHANDLE* phCursor) {
  TEngine& e = Engine();
  std::lock_guard<std::mutex> g(e.Lock);
  const std::string sql = FromUtf16(pwcSQL);
  if (UNSIGNED32 rc = Enter(e, "AdsExecuteSQLDirectW", Args({Num(hStatement), sql}))) return rc;
  const TWideSql wide(&sql);
  return Execute(e, hStatement, sql, phCursor);
}

UNSIGNED32 AdsPrepareSQLW(ADSHANDLE hStatement, WCHAR16* pwcSQL) {
  TEngine& e = Engine();
  std::lock_guard<std::mutex> g(e.Lock);
  const std::string sql = FromUtf16(pwcSQL);
  if (UNSIGNED32 rc = Enter(e, "AdsPrepareSQLW", Args({Num(hStatement), sql}))) return rc;
  TObject* obj = Find(e, hStatement, TObject::kStatement);
  if (!obj) return QxAds::Fail(AE_INVALID_HANDLE, "Invalid statement handle " + Num(hStatement));
  obj->Stmt.Prepared = sql;
  obj->Stmt.PreparedWide = true;
  return 0;
}
#endif

UNSIGNED32 AdsExecuteSQL(ADSHANDLE hStatement, ADSHANDLE* phCursor) {
  TEngine& e = Engine();
  std::lock_guard<std::mutex> g(e.Lock);
  if (UNSIGNED32 rc = Enter(e, "AdsExecuteSQL", Num(hStatement))) return rc;
  TObject* obj = Find(e, hStatement, TObject::kStatement);
  if (!obj) return QxAds::Fail(AE_INVALID_HANDLE, "Invalid statement handle " + Num(hStatement));
  const TWideSql wide(obj->Stmt.PreparedWide ? &obj->Stmt.Prepared : nullptr);
  return Execute(e, hStatement, obj->Stmt.Prepared, phCursor);
}

UNSIGNED32 AdsGetLastAutoinc(ADSHANDLE hStatement, UNSIGNED32* pulAutoIncVal) {
  TEngine& e = Engine();
  std::lock_guard<std::mutex> g(e.Lock);
  if (UNSIGNED32 rc = Enter(e, "AdsGetLastAutoinc", Num(hStatement))) return rc;
  TObject* obj = Find(e, hStatement, TObject::kStatement);
  if (!obj) return QxAds::Fail(AE_INVALID_HANDLE, "Invalid statement handle " + Num(hStatement));
  if (pulAutoIncVal) *pulAutoIncVal = obj->Stmt.LastAutoInc;
  return 0;
}

// ---------------------------------------------------------------------------------------------
// The progress callback, per calling thread

UNSIGNED32 AdsRegisterCallbackFunction(TAdsCallback pfn, ADSCALLBACKID iCallbackID) {
  TEngine& e = Engine();
  std::lock_guard<std::mutex> g(e.Lock);
  if (UNSIGNED32 rc = Enter(e, "AdsRegisterCallbackFunction", Num(static_cast<long long>(iCallbackID)))) return rc;
  GCallback = {pfn, iCallbackID};
  return 0;
}

UNSIGNED32 AdsClearCallbackFunction() {
  TEngine& e = Engine();
  std::lock_guard<std::mutex> g(e.Lock);
  if (UNSIGNED32 rc = Enter(e, "AdsClearCallbackFunction", "")) return rc;
  GCallback = {};
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Statement and cursor options, stored as set

namespace QxAds {

template <class F>
UNSIGNED32 OnStatement(const char* AEntry, ADSHANDLE AHandle, const std::string& AArgs, F ABody) {
  TEngine& e = Engine();
  std::lock_guard<std::mutex> g(e.Lock);
  if (UNSIGNED32 rc = Enter(e, AEntry, Num(AHandle) + (AArgs.empty() ? "" : ", " + AArgs))) return rc;
  TObject* obj = Find(e, AHandle, TObject::kStatement);
  if (!obj) return QxAds::Fail(AE_INVALID_HANDLE, "Invalid statement handle " + Num(AHandle));
  ABody(obj->Stmt);
  return UNSIGNED32(0);
}

}  // namespace QxAds

#ifndef QX_ADS_LEGACY
UNSIGNED32 AdsSetSQLTimeout(ADSHANDLE hObj, UNSIGNED32 ulTimeout) {
  return OnStatement("AdsSetSQLTimeout", hObj, Num(ulTimeout), [&](TStatement& s) { s.Timeout = ulTimeout; });
}
UNSIGNED32 AdsStmtSetTableCollation(ADSHANDLE hStatement, UNSIGNED8* pucCollation) {
  return OnStatement("AdsStmtSetTableCollation", hStatement, Str(pucCollation),
                     [&](TStatement& s) { s.Collation = Str(pucCollation); });
}
#endif
UNSIGNED32 AdsStmtSetTableReadOnly(ADSHANDLE hStatement, UNSIGNED16 usReadOnly) {
  return OnStatement("AdsStmtSetTableReadOnly", hStatement, Num(usReadOnly), [&](TStatement& s) { s.ReadOnly = usReadOnly; });
}
UNSIGNED32 AdsStmtSetTableCharType(ADSHANDLE hStatement, UNSIGNED16 usCharType) {
  return OnStatement("AdsStmtSetTableCharType", hStatement, Num(usCharType), [&](TStatement& s) { s.CharType = usCharType; });
}
UNSIGNED32 AdsStmtSetTableLockType(ADSHANDLE hStatement, UNSIGNED16 usLockType) {
  return OnStatement("AdsStmtSetTableLockType", hStatement, Num(usLockType), [&](TStatement& s) { s.LockType = usLockType; });
}
UNSIGNED32 AdsStmtSetTableType(ADSHANDLE hStatement, UNSIGNED16 usTableType) {
  return OnStatement("AdsStmtSetTableType", hStatement, Num(usTableType), [&](TStatement& s) { s.TableType = usTableType; });
}
UNSIGNED32 AdsClearSQLParams(ADSHANDLE hStatement) {
  return OnStatement("AdsClearSQLParams", hStatement, "", [&](TStatement& s) {
    s.Named.clear();
    s.Positional.clear();
  });
}
UNSIGNED32 AdsCacheRecords(ADSHANDLE hTable, UNSIGNED16 usRecords) {
  return OnCursor("AdsCacheRecords", hTable, Num(usRecords), [&](TEngine&, TCursor& c) {
    c.CacheRecords = usRecords;
    return UNSIGNED32(0);
  });
}
UNSIGNED32 AdsGetKeyColumn(ADSHANDLE hTable, UNSIGNED8* pucKeyColumn, UNSIGNED16* pusLen) {
  // A table and a live result cursor answer the table's primary key's columns, each followed by
  // ";"; other result cursors are copies without a key.
  return OnCursor("AdsGetKeyColumn", hTable, "", [&](TEngine& e, TCursor& c) {
    std::string keys;
    if (!(c.IsTable || c.Live) || !TableKey(e, c, keys) || keys.empty()) return QxAds::Fail(AE_NO_KEY, "No key");
    return PutText(e, keys, pucKeyColumn, pusLen);
  });
}

