// Statements over the connection's SQLite database: preparing and executing (one text may hold
// several statements, each giving a result), parameters and parameter arrays, descriptions,
// bound rowsets with status arrays, and SQLGetData in chunks. An execution reads its results
// whole, so results, row counts and rowsets are plain data afterwards.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <regex>

#include "odbc_standin_driver.h"

namespace QXStandin {

// Carries an ODBC statement from its SQL text to the values in the application's buffers, with
// SQLite doing the work. SQLPrepareW and SQLExecDirectW store the text; DescribeText compiles it
// only to learn columns and parameter count, while ExecuteText compiles it again, runs it through
// RunOne for each parameter row and keeps the outcome in FResults. Fetch then places a rowset over
// the current result and fills bound columns, SQLGetData reads single cells of that rowset, and
// both convert through PutCell. FResultIndex, FOpen, FRowsetStart, FRowsetRows and FPosition hold
// the place between calls, so a fetch needs an open result and SQLGetData needs a fetched row.
TDescRec& TDesc::Rec(SQLSMALLINT ANumber) {
  // Numbers are 1-based and must be at least 1. Growing the vector can move the records, so a
  // reference taken from an earlier call on the same descriptor must not be used after a call with
  // a higher number.
  if (static_cast<size_t>(ANumber) > FRecs.size()) FRecs.resize(ANumber);
  return FRecs[ANumber - 1];
}

// Searches from the back for the last record with a buffer or an indicator, so the answer is the
// highest bound number and not how many are bound. With records 1 and 3 bound it is 3; after 3 is
// unbound it is 1, though the vector keeps its three entries.
SQLSMALLINT TDesc::Count() const {
  for (size_t i = FRecs.size(); i > 0; --i)
    if (FRecs[i - 1].FDataPtr != nullptr || FRecs[i - 1].FIndicatorPtr != nullptr) return static_cast<SQLSMALLINT>(i);
  return 0;
}

// Returns the statement to the state before an execution: a start of -1 means "before the first
// row", and the position inside a rowset is 1-based. The text, the prepared columns and the
// bindings stay, so the statement can be executed again.
void CloseResults(TStmt* AStmt) {
  AStmt->FResults.clear();
  AStmt->FResultIndex = 0;
  AStmt->FOpen = false;
  AStmt->FRowsetStart = -1;
  AStmt->FRowsetRows = 0;
  AStmt->FPosition = 1;
  AStmt->FGetDataColumn = 0;
  AStmt->FGetDataOffset = 0;
}

// ---- Types ------------------------------------------------------------------------------------

// The SQL type of a declared column type, with its size and digits.
void TypeOfDecl(const std::string& ADecl, TColumn& AColumn) {
  const std::string d = Upper(ADecl);
  // Takes the number after the first parenthesis, so VARCHAR(40) gives 40. Without a parenthesis
  // the default passed in is used.
  auto size = [&](SQLULEN ADefault) {
    const size_t open = d.find('(');
    return open == std::string::npos ? ADefault : static_cast<SQLULEN>(std::strtoul(d.c_str() + open + 1, nullptr, 10));
  };
  AColumn.FTypeName = ADecl;
  // The order of these tests matters, because they look for parts of words: BIGINT contains INT,
  // and DATETIME contains both DATE and TIME. The longer names therefore have to be tested before
  // the shorter ones.
  if (d.find("BIGINT") != std::string::npos) {
    AColumn.FSqlType = SQL_BIGINT, AColumn.FSize = 19;
  } else if (d.find("INT") != std::string::npos) {
    AColumn.FSqlType = SQL_INTEGER, AColumn.FSize = 10;
  } else if (d.find("CHAR") != std::string::npos) {
    // NCHAR and NVARCHAR are the national (wide) ones.
    AColumn.FSqlType = d[0] == 'N' ? SQL_WVARCHAR : SQL_VARCHAR, AColumn.FSize = size(255);
  } else if (d.find("TEXT") != std::string::npos || d.find("CLOB") != std::string::npos) {
    AColumn.FSqlType = d[0] == 'N' ? SQL_WLONGVARCHAR : SQL_LONGVARCHAR, AColumn.FSize = 1073741823;
  } else if (d.find("IMAGE") != std::string::npos) {
    AColumn.FSqlType = SQL_LONGVARBINARY, AColumn.FSize = 2147483647;
  } else if (d.find("BLOB") != std::string::npos || d.find("BINARY") != std::string::npos) {
    AColumn.FSqlType = SQL_BINARY, AColumn.FSize = size(65536);
  } else if (d.find("REAL") != std::string::npos || d.find("FLOA") != std::string::npos ||
             d.find("DOUB") != std::string::npos) {
    AColumn.FSqlType = SQL_DOUBLE, AColumn.FSize = 15;
  } else if (d.find("NUMERIC") != std::string::npos || d.find("DECIMAL") != std::string::npos) {
    AColumn.FSqlType = SQL_NUMERIC, AColumn.FSize = size(18);
    const size_t comma = d.find(',');
    // NUMERIC(10,2) gives size 10 and 2 digits, NUMERIC(10) gives size 10 and none, and a bare
    // NUMERIC gives size 18 and none.
    AColumn.FDigits = comma == std::string::npos ? 0 : static_cast<SQLSMALLINT>(std::atoi(d.c_str() + comma + 1));
  } else if (d.find("TIMESTAMP") != std::string::npos || d.find("DATETIME") != std::string::npos) {
    // 23 is the length of a timestamp written with milliseconds, such as 2024-01-02 03:04:05.678,
    // which matches the three fraction digits.
    AColumn.FSqlType = SQL_TYPE_TIMESTAMP, AColumn.FSize = 23, AColumn.FDigits = 3;
  } else if (d.find("DATE") != std::string::npos) {
    AColumn.FSqlType = SQL_TYPE_DATE, AColumn.FSize = 10;
  } else if (d.find("TIME") != std::string::npos) {
    AColumn.FSqlType = SQL_TYPE_TIME, AColumn.FSize = 8;
  } else {
    AColumn.FSqlType = SQL_VARCHAR, AColumn.FSize = 255;
  }
}

namespace {

// A column without a declared type takes the type of its first value.
void TypeOfValue(int AKind, TColumn& AColumn) {
  // The default case serves text values and also columns that never showed a value: the callers
  // pass SQLITE_TEXT for those.
  switch (AKind) {
    case SQLITE_INTEGER: AColumn.FSqlType = SQL_BIGINT, AColumn.FSize = 19, AColumn.FTypeName = "INTEGER"; break;
    case SQLITE_FLOAT: AColumn.FSqlType = SQL_DOUBLE, AColumn.FSize = 15, AColumn.FTypeName = "REAL"; break;
    case SQLITE_BLOB: AColumn.FSqlType = SQL_LONGVARBINARY, AColumn.FSize = 2147483647, AColumn.FTypeName = "BLOB"; break;
    default: AColumn.FSqlType = SQL_VARCHAR, AColumn.FSize = 255, AColumn.FTypeName = "TEXT"; break;
  }
}

// SQLite knows a declared type only for a result column that comes straight from a table column.
// For an expression such as a sum both the table name and the declaration are null, and the SQL
// type 0 set here is a mark that callers must replace before the columns reach the application. A
// statement that returns no rows gives an empty list.
std::vector<TColumn> Describe(sqlite3_stmt* AStmt) {
  std::vector<TColumn> columns(sqlite3_column_count(AStmt));
  for (int i = 0; i < static_cast<int>(columns.size()); ++i) {
    TColumn& c = columns[i];
    c.FName = sqlite3_column_name(AStmt, i);
    const char* table = sqlite3_column_table_name(AStmt, i);
    c.FTable = table ? table : "";
    const char* decl = sqlite3_column_decltype(AStmt, i);
    if (decl != nullptr) TypeOfDecl(decl, c);
    else c.FSqlType = 0;  // decided by the first value
  }
  return columns;
}

// Gives the size of one element of a fixed-length C type. For the variable ones it gives 0, and
// the callers then take the declared buffer length as the distance between array elements.
SQLLEN CSize(SQLSMALLINT AType) {
  switch (AType) {
    case SQL_C_BIT: case SQL_C_TINYINT: case SQL_C_STINYINT: case SQL_C_UTINYINT: return 1;
    case SQL_C_SHORT: case SQL_C_SSHORT: case SQL_C_USHORT: return 2;
    case SQL_C_LONG: case SQL_C_SLONG: case SQL_C_ULONG: case SQL_C_FLOAT: return 4;
    case SQL_C_SBIGINT: case SQL_C_UBIGINT: case SQL_C_DOUBLE: return 8;
    case SQL_C_TYPE_DATE: case SQL_C_DATE: return sizeof(SQL_DATE_STRUCT);
    case SQL_C_TYPE_TIME: case SQL_C_TIME: return sizeof(SQL_TIME_STRUCT);
    case SQL_C_TYPE_TIMESTAMP: case SQL_C_TIMESTAMP: return sizeof(SQL_TIMESTAMP_STRUCT);
    case SQL_C_NUMERIC: return sizeof(SQL_NUMERIC_STRUCT);
    case SQL_C_GUID: return sizeof(SQLGUID);
    default: return 0;  // variable length
  }
}

// The C type SQL_C_DEFAULT stands for.
SQLSMALLINT DefaultCType(SQLSMALLINT ASqlType) {
  // SQL_NUMERIC has no case and so falls to SQL_C_CHAR, which hands the value over as decimal
  // text.
  switch (ASqlType) {
    case SQL_INTEGER: return SQL_C_SLONG;
    case SQL_BIGINT: return SQL_C_SBIGINT;
    case SQL_SMALLINT: return SQL_C_SSHORT;
    case SQL_DOUBLE: case SQL_FLOAT: return SQL_C_DOUBLE;
    case SQL_REAL: return SQL_C_FLOAT;
    case SQL_LONGVARBINARY: case SQL_VARBINARY: case SQL_BINARY: return SQL_C_BINARY;
    case SQL_TYPE_DATE: return SQL_C_TYPE_DATE;
    case SQL_TYPE_TIME: return SQL_C_TYPE_TIME;
    case SQL_TYPE_TIMESTAMP: return SQL_C_TYPE_TIMESTAMP;
    case SQL_WVARCHAR: case SQL_WCHAR: case SQL_WLONGVARCHAR: return SQL_C_WCHAR;
    default: return SQL_C_CHAR;
  }
}

// The separator is put only into numbers stored as reals: 1.5 with ',' becomes 1,5, while stored
// text is returned untouched. Code that parses the result, such as ToNumeric and the date cases of
// PutCell, leaves ADecimal at its default because it expects a point.
std::string CellText(const TCell& ACell, char ADecimal = '.') {
  switch (ACell.FKind) {
    case SQLITE_INTEGER: return std::to_string(ACell.FInt);
    case SQLITE_FLOAT: {
      char buf[64];
      // Fifteen significant digits hide the noise of the binary form: 0.1 prints as 0.1, where
      // seventeen digits would show 0.10000000000000001.
      std::snprintf(buf, sizeof buf, "%.15g", ACell.FReal);
      std::string text = buf;
      std::replace(text.begin(), text.end(), '.', ADecimal);
      return text;
    }
    default: return ACell.FText;
  }
}

// Text is read as far as it looks like a number, and text that doesn't start with one gives 0.
double CellReal(const TCell& ACell) {
  return ACell.FKind == SQLITE_INTEGER ? static_cast<double>(ACell.FInt)
         : ACell.FKind == SQLITE_FLOAT ? ACell.FReal
                                       : std::strtod(ACell.FText.c_str(), nullptr);
}

// A real loses its fraction toward zero, so 2.9 gives 2 and -2.9 gives -2. Text is read up to the
// first character that is no digit: "12abc" gives 12.
int64_t CellInt(const TCell& ACell) {
  return ACell.FKind == SQLITE_INTEGER ? ACell.FInt
         : ACell.FKind == SQLITE_FLOAT ? static_cast<int64_t>(ACell.FReal)
                                       : std::strtoll(ACell.FText.c_str(), nullptr, 10);
}

// Done also covers a NULL reported through the indicator. Truncated means that part of a text or
// byte value is still unread, and Bad that the cell can't be given as the wanted C type or that a
// NULL had no indicator to go to.
enum class TPut { Done, Truncated, Bad };

// The C type a column of SQL Server's time(n) (-154) read as SQL_C_BINARY gets: the server's
// time structure (hour, minute, second, nanoseconds).
constexpr SQLSMALLINT CServerTime = -32000;
// Maps to a private type number, so that PutCell can choose the time structure in its ordinary
// switch instead of copying the bytes of the text. Both FillRow and SQLGetData pass their type
// through here; other combinations come back unchanged.
SQLSMALLINT CTypeOf(SQLSMALLINT ACType, SQLSMALLINT ASqlType) {
  return ACType == SQL_C_BINARY && ASqlType == -154 ? CServerTime : ACType;
}
// The three 16-bit fields are followed by two bytes of padding before the 32-bit fraction, so the
// structure takes 12 bytes, which is also the length PutCell reports for it.
struct TServerTime {
  SQLUSMALLINT FHour, FMinute, FSecond;
  SQLUINTEGER FFraction;
};

// The decimal separator of numbers read as text.
char Decimal(TStmt* AStmt) {
  // Only the first character of the setting counts, and an empty setting means a point.
  const std::string sep = AStmt->FDbc->Value("DECIMAL_SEPARATOR");
  return sep.empty() ? '.' : sep[0];
}

// The text with the N of its national string literals (N'...') left out: the engine's literals
// are all national. Literals and bracket-quoted names are passed over.
std::string PlainLiterals(const std::string& AText) {
  // Copies character by character, with quote holding the character that ends the current literal
  // or name, or 0 outside of one. N'it''s' comes out as 'it''s', and an N inside a literal or a
  // bracketed name is kept.
  std::string out;
  char quote = 0;
  for (size_t i = 0; i < AText.size(); ++i) {
    const char c = AText[i];
    if (quote != 0) {
      if (c == quote) quote = 0;  // a doubled quote closes and opens again
    } else if (c == '\'' || c == '[') {
      quote = c == '[' ? ']' : c;
    } else if ((c == 'N' || c == 'n') && i + 1 < AText.size() && AText[i + 1] == '\'' &&
               (i == 0 || !(std::isalnum(static_cast<unsigned char>(AText[i - 1])) || AText[i - 1] == '_'))) {
      // Only the N is skipped; the quote after it is handled by the next turn and opens the
      // literal. The look at the preceding character keeps an N that is merely the end of a longer
      // word.
      continue;
    }
    out += c;
  }
  return out;
}

// The persona's own statements the engine does not know: the one-row table and the current
// schema are taken out of the text.
std::string PersonaText(TStmt* AStmt, std::string AText) {
  // With a table named A.B, "SELECT 1 FROM A.B" becomes "SELECT 1", which SQLite accepts without a
  // FROM. The dot is escaped to match itself, other characters go into the pattern as they are,
  // and the closing word boundary keeps a longer name such as A.BC from matching.
  const std::string dummy = AStmt->FDbc->Value("DUMMY_TABLE");
  if (!dummy.empty()) {
    std::string pattern = R"(\s+FROM\s+)";
    for (char c : dummy) pattern += c == '.' ? std::string(R"(\.)") : std::string(1, c);
    AText = std::regex_replace(AText, std::regex(pattern + R"(\b)", std::regex::icase), "");
  }
  if (AStmt->FDbc->Switch("NATIONAL_LITERALS")) AText = PlainLiterals(AText);
  if (AStmt->FDbc->Switch("OWNER_NAMES")) {
    // The owner of a table named where tables are named goes: the engine has only the one.
    static const std::regex owner(R"(\b(FROM|JOIN|INTO|UPDATE|TABLE)(\s+)(?:\[(?:[^\]]|\]\])+\]|[A-Za-z_]\w*)\s*\.\s*(?=\[|[A-Za-z_]))",
                                  std::regex::icase);
    // "FROM dbo.T" becomes "FROM T": the keyword and the space after it are put back, and the
    // lookahead leaves the table name unconsumed. One qualifier goes per keyword, so "FROM a.b.T"
    // becomes "FROM b.T".
    AText = std::regex_replace(AText, owner, "$1$2");
  }
  if (AStmt->FDbc->Switch("SCHEMA_STATEMENTS")) {
    // The current schema replaces the expression as a string literal, with quotes doubled so that
    // a name containing one still forms a single literal.
    std::string literal = "'";
    for (char c : AStmt->FDbc->FSchema) literal += c == '\'' ? std::string("''") : std::string(1, c);
    AText = std::regex_replace(AText, std::regex(R"(\bCURRENT[_ ]SCHEMA\b)", std::regex::icase), literal + "'");
  }
  return AText;
}

// SET [CURRENT] SCHEMA [=] name, when the persona knows schema statements: the name it sets (a
// plain name upper-cased).
std::optional<std::string> SchemaSet(TStmt* AStmt) {
  // Looks at the raw text and has to match all of it, so a schema statement followed by a second
  // statement isn't recognized. It must be asked before PersonaText runs, since that would turn
  // the words CURRENT SCHEMA into a literal.
  if (!AStmt->FDbc->Switch("SCHEMA_STATEMENTS")) return std::nullopt;
  static const std::regex re(R"re(^\s*SET\s+(?:CURRENT\s+)?SCHEMA\s*=?\s*(?:"([^"]+)"|'([^']+)'|(\w+))\s*;?\s*$)re",
                             std::regex::icase);
  std::smatch m;
  if (!std::regex_match(AStmt->FText, m, re)) return std::nullopt;
  // A quoted name keeps its case and a plain one doesn't: SET SCHEMA abc gives ABC, while SET
  // CURRENT SCHEMA = "abc" gives abc.
  return m[1].matched ? m[1].str() : m[2].matched ? m[2].str() : Upper(m[3]);
}

// Runs a schema statement: the connection's current schema changes.
bool SetSchema(TStmt* AStmt) {
  // False means the text is no schema statement and nothing was changed, so the caller goes on to
  // the engine.
  const auto schema = SchemaSet(AStmt);
  if (schema) AStmt->FDbc->FSchema = *schema;
  return schema.has_value();
}

// A number as the numeric structure of that scale (digits past the scale are cut); false when
// it is no number or does not fit 38 digits.
bool ToNumeric(const TCell& ACell, SQLCHAR APrecision, SQLSCHAR AScale, SQL_NUMERIC_STRUCT& ANumeric) {
  std::string text;
  if (ACell.FKind == SQLITE_FLOAT) {
    char buf[512];
    // Prints a real with exactly the wanted number of decimals, because the general format could
    // give an exponent such as 1e+20, which the digit loops below refuse. This way rounds: 1.26 at
    // scale 1 becomes 1.3. The buffer holds the longest double, 309 digits before the point, plus
    // the 127 decimals a signed char can ask for.
    std::snprintf(buf, sizeof buf, "%.*f", std::max<int>(AScale, 0), ACell.FReal);
    text = buf;
  } else {
    text = CellText(ACell);
  }
  size_t i = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) ++i;
  std::string digits, fraction;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) digits += text[i];
  if (i < text.size() && text[i] == '.')
    for (++i; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) fraction += text[i];
  // The whole text must have been used up and have given at least one digit, so an empty text, a
  // lone sign and "1e5" are refused.
  if (i != text.size() || (digits.empty() && fraction.empty())) return false;
  // Brings the fraction to exactly the scale, by cutting or by adding zeros, so that joining it to
  // the whole digits gives the scaled integer. For "-12.345" at scale 2 the parts are 12 and 34,
  // the value is 1234 and the sign is 0, meaning negative.
  fraction.resize(static_cast<size_t>(std::max<int>(AScale, 0)), '0');
  unsigned __int128 value = 0;
  for (char c : digits + fraction) {
    // Checked before the multiplication, because unsigned arithmetic wraps without any sign of it.
    if (value > (~static_cast<unsigned __int128>(0)) / 10) return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  ANumeric.precision = APrecision;
  ANumeric.scale = AScale;
  ANumeric.sign = negative ? 0 : 1;
  std::memcpy(ANumeric.val, &value, sizeof ANumeric.val);  // little-endian, as the structure is
  return true;
}

// The numeric structure as decimal text.
std::string FromNumeric(const SQL_NUMERIC_STRUCT& ANumeric) {
  unsigned __int128 value = 0;
  std::memcpy(&value, ANumeric.val, sizeof ANumeric.val);
  std::string digits;
  // The loop body runs before the test so that zero still gives one digit.
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
    value /= 10;
  } while (value != 0);
  if (ANumeric.scale > 0) {
    // Adds zeros until one digit stands before the point. A value of 5 at scale 2 is first padded
    // to 005 and then becomes 0.05.
    if (digits.size() <= static_cast<size_t>(ANumeric.scale)) digits.insert(0, ANumeric.scale - digits.size() + 1, '0');
    digits.insert(digits.size() - ANumeric.scale, 1, '.');
  }
  return ANumeric.sign == 0 ? "-" + digits : digits;
}

// Writes a cell as the C type into the buffer, from AOffset bytes on for the texts and bytes
// (SQLGetData in chunks); AOffset moves past what was written. ANumeric gives the precision and
// scale of SQL_C_NUMERIC.
TPut PutCell(const TCell& ACell, SQLSMALLINT ACType, SQLPOINTER ABuf, SQLLEN ABufLen, SQLLEN* AInd,
             size_t& AOffset, char ADecimal, std::pair<SQLSMALLINT, SQLSMALLINT> ANumeric = {38, 0}) {
  // NULL is settled before the C type is looked at, and the value buffer stays as it was. Without
  // an indicator there is no way to report it, so the result is Bad, which SQLGetData turns into
  // state 22002.
  if (ACell.FKind == SQLITE_NULL) {
    if (AInd == nullptr) return TPut::Bad;
    *AInd = SQL_NULL_DATA;
    return TPut::Done;
  }
  // Fixed-size values ignore the buffer length and the offset. The copy goes through memcpy
  // because the target lies wherever the application's row layout puts it and need not be aligned.
  auto fixed = [&](auto AValue) {
    if (ABuf) std::memcpy(ABuf, &AValue, sizeof AValue);
    if (AInd) *AInd = sizeof AValue;
    return TPut::Done;
  };
  // AUnit is the size of the terminator: 1 for narrow text, 2 for UTF-16 and 0 for bytes, which
  // have none. Ten characters read into a 4-byte buffer arrive as 3, 3, 3 and 1, each with its
  // terminator, and the indicator says 10, 7, 4 and 1. The last piece returns Done.
  auto chunks = [&](const std::string& ABytes, size_t AUnit) {
    const size_t rest = ABytes.size() - std::min(AOffset, ABytes.size());
    // Reports what was left before this piece and not what is written now, so the application can
    // size its next buffer from it.
    if (AInd) *AInd = static_cast<SQLLEN>(rest);
    // Room is counted in whole units less one for the terminator: a 7-byte buffer for UTF-16 has
    // space for 7 / 2 - 1 = 2 units, 4 bytes. A buffer smaller than one unit takes neither text
    // nor terminator.
    const size_t room = AUnit == 0 ? static_cast<size_t>(std::max<SQLLEN>(ABufLen, 0))
                                   : (ABufLen >= static_cast<SQLLEN>(AUnit) ? (ABufLen / AUnit - 1) * AUnit : 0);
    const size_t n = std::min(room, rest);
    if (ABuf) {
      std::memcpy(ABuf, ABytes.data() + AOffset, n);
      if (AUnit != 0 && ABufLen >= static_cast<SQLLEN>(AUnit)) std::memset(static_cast<char*>(ABuf) + n, 0, AUnit);
    }
    AOffset += n;
    return n < rest ? TPut::Truncated : TPut::Done;
  };
  switch (ACType) {
    case SQL_C_WCHAR: {
      // The UTF-16 form is built anew on each call, so the offset counts bytes of this form and
      // not of the stored UTF-8.
      const std::u16string w = Utf8ToUtf16(CellText(ACell, ADecimal));
      return chunks(std::string(reinterpret_cast<const char*>(w.data()), w.size() * 2), 2);
    }
    case SQL_C_CHAR: return chunks(CellText(ACell, ADecimal), 1);
    case SQL_C_BINARY: return chunks(ACell.FKind == SQLITE_BLOB ? ACell.FText : CellText(ACell), 0);
    case SQL_C_LONG: case SQL_C_SLONG: return fixed(static_cast<SQLINTEGER>(CellInt(ACell)));
    case SQL_C_ULONG: return fixed(static_cast<SQLUINTEGER>(CellInt(ACell)));
    case SQL_C_SHORT: case SQL_C_SSHORT: return fixed(static_cast<SQLSMALLINT>(CellInt(ACell)));
    case SQL_C_USHORT: return fixed(static_cast<SQLUSMALLINT>(CellInt(ACell)));
    case SQL_C_SBIGINT: return fixed(static_cast<SQLBIGINT>(CellInt(ACell)));
    case SQL_C_UBIGINT: return fixed(static_cast<SQLUBIGINT>(CellInt(ACell)));
    case SQL_C_TINYINT: case SQL_C_STINYINT: return fixed(static_cast<SQLSCHAR>(CellInt(ACell)));
    case SQL_C_UTINYINT: case SQL_C_BIT: return fixed(static_cast<SQLCHAR>(CellInt(ACell)));
    case SQL_C_DOUBLE: return fixed(CellReal(ACell));
    case SQL_C_FLOAT: return fixed(static_cast<SQLREAL>(CellReal(ACell)));
    case SQL_C_NUMERIC: {
      SQL_NUMERIC_STRUCT n{};
      if (!ToNumeric(ACell, static_cast<SQLCHAR>(ANumeric.first), static_cast<SQLSCHAR>(ANumeric.second), n))
        return TPut::Bad;
      return fixed(n);
    }
    case SQL_C_TYPE_DATE: case SQL_C_DATE: {
      SQL_DATE_STRUCT d{};
      // Reading ends after the day, so the text of a full timestamp also gives its date.
      if (std::sscanf(CellText(ACell).c_str(), "%hd-%hu-%hu", &d.year, &d.month, &d.day) != 3) return TPut::Bad;
      return fixed(d);
    }
    case CServerTime: {
      TServerTime t{};
      double seconds = 0;
      // Seconds are read as a real to get the fraction. For 12:30:15.25 the whole part is 15 and
      // the rest becomes 250 milliseconds, stored as 250000000 nanoseconds. Rounding to
      // milliseconds removes the small error of the binary subtraction.
      if (std::sscanf(CellText(ACell).c_str(), "%hu:%hu:%lf", &t.FHour, &t.FMinute, &seconds) != 3) return TPut::Bad;
      t.FSecond = static_cast<SQLUSMALLINT>(seconds);
      t.FFraction = static_cast<SQLUINTEGER>(std::llround((seconds - t.FSecond) * 1000) * 1000000);
      return fixed(t);
    }
    case SQL_C_TYPE_TIME: case SQL_C_TIME: {
      SQL_TIME_STRUCT t{};
      // Whole seconds are enough for this structure: for 10:20:30.5 the scan stops at the point
      // and still has its three fields. A text that starts with a date fails at its first dash.
      if (std::sscanf(CellText(ACell).c_str(), "%hu:%hu:%hu", &t.hour, &t.minute, &t.second) != 3) return TPut::Bad;
      return fixed(t);
    }
    case SQL_C_TYPE_TIMESTAMP: case SQL_C_TIMESTAMP: {
      SQL_TIMESTAMP_STRUCT ts{};
      double seconds = 0;
      const std::string text = CellText(ACell);
      // The single space or T between date and time is consumed but not counted. Three fields are
      // a date alone, whose time stays zero, and six are a full timestamp. A time without seconds
      // gives five and is refused.
      const int n = std::sscanf(text.c_str(), "%hd-%hu-%hu%*1[ T]%hu:%hu:%lf", &ts.year, &ts.month, &ts.day, &ts.hour,
                                &ts.minute, &seconds);
      if (n != 3 && n != 6) return TPut::Bad;
      ts.second = static_cast<SQLUSMALLINT>(seconds);
      ts.fraction = static_cast<SQLUINTEGER>(std::llround((seconds - ts.second) * 1000) * 1000000);
      return fixed(ts);
    }
    default: return TPut::Bad;
  }
}

// ---- Parameters -----------------------------------------------------------------------------

// The address of element ARow of a bound buffer: by column (AElement bytes apart) or by row
// (ABindType bytes apart), moved by the bind offset.
template <class T>
T* Element(T* ABase, SQLULEN ARow, SQLLEN AElement, const TDesc& ADesc) {
  // A null base stays null whatever the offset and row, so callers can test the result to see
  // whether anything is bound.
  if (ABase == nullptr) return nullptr;
  // Read through the pointer on each call, so the application can move all its buffers between
  // executions or fetches by changing one number.
  const SQLLEN offset = ADesc.FBindOffsetPtr ? *ADesc.FBindOffsetPtr : 0;
  // With binding by row the bind type is itself the size of the application's row structure: for
  // 24 bytes, row 2 lies 48 bytes after the base, whatever the element size. By column the
  // elements are packed at their own size.
  const SQLLEN step = ADesc.FBindType == SQL_BIND_BY_COLUMN ? AElement : static_cast<SQLLEN>(ADesc.FBindType);
  return reinterpret_cast<T*>(reinterpret_cast<char*>(ABase) + offset + static_cast<SQLLEN>(ARow) * step);
}

// Binds parameter AParam (1-based) of row ARow to the engine's parameter AIndex.
bool BindParam(TStmt* AStmt, sqlite3_stmt* AEngine, int AIndex, SQLUSMALLINT AParam, SQLULEN ARow) {
  // Returns false when the value can't be bound, which RunOne reports as SQLITE_MISMATCH and
  // ExecuteText as state 07006.
  const TDesc& apd = *AStmt->FAPD;
  // A marker beyond the last bound record gets NULL instead of failing the execution.
  if (AParam > apd.FRecs.size()) return sqlite3_bind_null(AEngine, AIndex) == SQLITE_OK;
  const TDescRec& rec = apd.FRecs[AParam - 1];
  SQLSMALLINT ctype = rec.FConciseType;
  if (ctype == SQL_C_DEFAULT && AParam <= AStmt->FIPD.FRecs.size())
    ctype = DefaultCType(AStmt->FIPD.FRecs[AParam - 1].FConciseType);
  const SQLLEN size = CSize(ctype) ? CSize(ctype) : rec.FOctetLength;
  SQLLEN* ind = Element(rec.FIndicatorPtr, ARow, sizeof(SQLLEN), apd);
  char* data = Element(static_cast<char*>(rec.FDataPtr), ARow, size, apd);
  // Values sent in pieces are kept by row and parameter number. They are looked up before the
  // indicator and the buffer are read, because for such a parameter neither of them describes the
  // value itself.
  auto put = AStmt->FPutValues.find({ARow, AParam});
  if (put != AStmt->FPutValues.end()) {
    if (ctype == SQL_C_WCHAR) {
      const std::string& bytes = put->second;
      const std::string text = Utf16ToUtf8(reinterpret_cast<const SQLWCHAR*>(bytes.data()),
                                           static_cast<SQLINTEGER>(bytes.size() / 2));
      // SQLITE_TRANSIENT makes the engine take its own copy, which is needed here because the
      // converted text ends with this block.
      return sqlite3_bind_text(AEngine, AIndex, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) == SQLITE_OK;
    }
    if (ctype == SQL_C_BINARY)
      return sqlite3_bind_blob(AEngine, AIndex, put->second.data(), static_cast<int>(put->second.size()),
                               SQLITE_TRANSIENT) == SQLITE_OK;
    return sqlite3_bind_text(AEngine, AIndex, put->second.data(), static_cast<int>(put->second.size()),
                             SQLITE_TRANSIENT) == SQLITE_OK;
  }
  // A missing buffer counts as NULL just like the indicator's NULL mark.
  if ((ind != nullptr && *ind == SQL_NULL_DATA) || data == nullptr) return sqlite3_bind_null(AEngine, AIndex) == SQLITE_OK;
  // Without an indicator the text is taken to end at its terminator.
  const SQLLEN len = ind ? *ind : SQL_NTS;
  switch (ctype) {
    case SQL_C_WCHAR: {
      // The indicator counts bytes and the conversion counts UTF-16 units, so 10 bytes are 5
      // units. The mark for terminated text must go through undivided.
      const std::string text = Utf16ToUtf8(reinterpret_cast<SQLWCHAR*>(data),
                                           len == SQL_NTS ? SQL_NTS : static_cast<SQLINTEGER>(len / 2));
      return sqlite3_bind_text(AEngine, AIndex, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) == SQLITE_OK;
    }
    case SQL_C_CHAR:
      return sqlite3_bind_text(AEngine, AIndex, data, len == SQL_NTS ? -1 : static_cast<int>(len), SQLITE_TRANSIENT) ==
             SQLITE_OK;
    case SQL_C_BINARY: return sqlite3_bind_blob(AEngine, AIndex, data, static_cast<int>(len), SQLITE_TRANSIENT) == SQLITE_OK;
    case SQL_C_LONG: case SQL_C_SLONG: return sqlite3_bind_int64(AEngine, AIndex, *reinterpret_cast<SQLINTEGER*>(data)) == SQLITE_OK;
    case SQL_C_ULONG: return sqlite3_bind_int64(AEngine, AIndex, *reinterpret_cast<SQLUINTEGER*>(data)) == SQLITE_OK;
    case SQL_C_SHORT: case SQL_C_SSHORT: return sqlite3_bind_int64(AEngine, AIndex, *reinterpret_cast<SQLSMALLINT*>(data)) == SQLITE_OK;
    case SQL_C_USHORT: return sqlite3_bind_int64(AEngine, AIndex, *reinterpret_cast<SQLUSMALLINT*>(data)) == SQLITE_OK;
    case SQL_C_SBIGINT: case SQL_C_UBIGINT: return sqlite3_bind_int64(AEngine, AIndex, *reinterpret_cast<SQLBIGINT*>(data)) == SQLITE_OK;
    case SQL_C_TINYINT: case SQL_C_STINYINT: return sqlite3_bind_int64(AEngine, AIndex, *reinterpret_cast<SQLSCHAR*>(data)) == SQLITE_OK;
    case SQL_C_UTINYINT: case SQL_C_BIT: return sqlite3_bind_int64(AEngine, AIndex, *reinterpret_cast<SQLCHAR*>(data)) == SQLITE_OK;
    case SQL_C_DOUBLE: return sqlite3_bind_double(AEngine, AIndex, *reinterpret_cast<double*>(data)) == SQLITE_OK;
    case SQL_C_FLOAT: return sqlite3_bind_double(AEngine, AIndex, *reinterpret_cast<float*>(data)) == SQLITE_OK;
    case SQL_C_TYPE_TIMESTAMP: case SQL_C_TIMESTAMP: {
      const auto* ts = reinterpret_cast<SQL_TIMESTAMP_STRUCT*>(data);
      char buf[64];
      // Dates and times are stored as text in the layout that the date cases of PutCell scan, so a
      // bound timestamp can be read back. The fraction is in nanoseconds and is cut to
      // milliseconds: 345678901 gives 345.
      std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02u:%02u:%02u.%03u", ts->year, ts->month, ts->day, ts->hour,
                    ts->minute, ts->second, ts->fraction / 1000000);
      return sqlite3_bind_text(AEngine, AIndex, buf, -1, SQLITE_TRANSIENT) == SQLITE_OK;
    }
    case SQL_C_NUMERIC: {
      // Goes to the engine as decimal text, because a double couldn't hold all the digits the
      // structure can carry.
      const std::string text = FromNumeric(*reinterpret_cast<SQL_NUMERIC_STRUCT*>(data));
      return sqlite3_bind_text(AEngine, AIndex, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) == SQLITE_OK;
    }
    case SQL_C_TYPE_DATE: case SQL_C_DATE: {
      const auto* d = reinterpret_cast<SQL_DATE_STRUCT*>(data);
      char buf[32];
      std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", d->year, d->month, d->day);
      return sqlite3_bind_text(AEngine, AIndex, buf, -1, SQLITE_TRANSIENT) == SQLITE_OK;
    }
    default: return false;
  }
}

// The SQLSTATE of an engine failure.
std::string StateOf(sqlite3* ADb, int ACode) {
  if (ACode == SQLITE_INTERRUPT) return "HY008";
  // The low byte is the primary code, so the extended constraint codes are recognized too.
  if ((ACode & 0xFF) == SQLITE_CONSTRAINT) return "23000";
  const std::string message = sqlite3_errmsg(ADb);
  // The engine has no separate codes for these mistakes, so they are told apart by the wording of
  // its message. The first two tests accept the wording only at the start of the message, the
  // syntax test anywhere in it.
  if (message.rfind("no such table", 0) == 0) return "42S02";
  if (message.rfind("no such column", 0) == 0) return "42S22";
  if (message.find("syntax error") != std::string::npos) return "42000";
  return "HY000";
}

// The native number of an engine failure: a duplicate key gives the persona's UNIQUE_NATIVE when
// it names one, else the engine's code.
SQLINTEGER NativeOf(TDbc* ADbc, int ACode) {
  // The extended code is needed to tell a duplicate key from other constraint failures such as NOT
  // NULL, since they share one primary code.
  const int extended = sqlite3_extended_errcode(ADbc->FDb);
  const std::string unique = ADbc->Value("UNIQUE_NATIVE");
  if (!unique.empty() && (extended == SQLITE_CONSTRAINT_PRIMARYKEY || extended == SQLITE_CONSTRAINT_UNIQUE))
    return std::atoi(unique.c_str());
  return ACode;
}

// Runs one engine statement for one parameter row, adding its result.
int RunOne(TStmt* AStmt, sqlite3_stmt* AEngine, int AFirstParam, SQLULEN ARow, std::vector<TResult>& AResults) {
  sqlite3* db = AStmt->FDbc->FDb;
  // One compiled statement serves all parameter rows. SQLite refuses to bind to a statement that
  // has been stepped and not reset, so the reset comes first.
  sqlite3_reset(AEngine);
  sqlite3_clear_bindings(AEngine);
  // Markers are numbered from 1 within each engine statement, while the application numbers them
  // through the whole text. If the first statement has two markers, marker 1 of the second is
  // parameter 3.
  for (int i = 1; i <= sqlite3_bind_parameter_count(AEngine); ++i)
    if (!BindParam(AStmt, AEngine, i, static_cast<SQLUSMALLINT>(AFirstParam + i), ARow)) return SQLITE_MISMATCH;
  TResult result;
  result.FColumns = Describe(AEngine);
  // The difference of the running total is used, so a statement that changes no rows gives 0
  // instead of the count an earlier one left behind. Rows changed by triggers are included.
  const int before = sqlite3_total_changes(db);
  int rc;
  while ((rc = sqlite3_step(AEngine)) == SQLITE_ROW) {
    std::vector<TCell> row(result.FColumns.size());
    for (int c = 0; c < static_cast<int>(row.size()); ++c) {
      TCell& cell = row[c];
      // SQLite gives each value its own type, so the kind is kept per cell and can differ from row
      // to row within one column.
      cell.FKind = sqlite3_column_type(AEngine, c);
      if (cell.FKind == SQLITE_INTEGER) cell.FInt = sqlite3_column_int64(AEngine, c);
      else if (cell.FKind == SQLITE_FLOAT) cell.FReal = sqlite3_column_double(AEngine, c);
      else if (cell.FKind != SQLITE_NULL)
        cell.FText.assign(static_cast<const char*>(sqlite3_column_blob(AEngine, c)), sqlite3_column_bytes(AEngine, c));
      // The first value that isn't NULL settles the type of an undeclared column; later values of
      // another kind don't change it.
      if (result.FColumns[c].FSqlType == 0 && cell.FKind != SQLITE_NULL) TypeOfValue(cell.FKind, result.FColumns[c]);
    }
    result.FRows.push_back(std::move(row));
  }
  // A statement that fails partway adds no result, and the rows it had already read are dropped
  // with it.
  if (rc != SQLITE_DONE) return rc;
  for (TColumn& c : result.FColumns)
    if (c.FSqlType == 0) TypeOfValue(SQLITE_TEXT, c);
  // Only statements without columns get a row count here. For the others it keeps its initial
  // value.
  if (result.FColumns.empty()) result.FRowCount = sqlite3_total_changes(db) - before;
  AResults.push_back(std::move(result));
  return SQLITE_OK;
}

}  // namespace

// The handler of the statement's text, if one matches.
static std::optional<THandler> HandlerFor(const std::string& AText) {
  // The first registered pattern found anywhere in the text wins, so the order of registration
  // matters. The handler is returned as a copy, which stays valid once the lock is released and
  // the registry changes.
  TRegistry& r = Registry();
  std::lock_guard lock(r.FLock);
  for (const THandler& h : r.FHandlers)
    if (std::regex_search(AText, std::regex(h.FPattern, std::regex::icase))) return h;
  return std::nullopt;
}

// The engine statements of the text, in order; ATables (when given) gets the tables they read.
static std::vector<sqlite3_stmt*> PrepareAll(TStmt* AStmt, int& ACode, std::vector<std::string>* ATables = nullptr) {
  std::vector<sqlite3_stmt*> list;
  // The engine calls the authorizer while it compiles and names the table for each column read, so
  // a table can appear in the list more than once. It permits everything and serves only to
  // listen.
  if (ATables != nullptr)
    sqlite3_set_authorizer(
        AStmt->FDbc->FDb,
        [](void* AArg, int AAction, const char* ATable, const char*, const char*, const char*) {
          if (AAction == SQLITE_READ && ATable != nullptr) static_cast<std::vector<std::string>*>(AArg)->emplace_back(ATable);
          return SQLITE_OK;
        },
        ATables);
  // The text of a Rewrite handler replaces the statement completely and goes to the engine as
  // written, without the persona's changes.
  const auto handler = HandlerFor(AStmt->FText);
  const std::string text = handler && handler->FKind == THandler::Rewrite ? handler->FText
                                                                          : PersonaText(AStmt, AStmt->FText);
  const char* tail = text.c_str();
  ACode = SQLITE_OK;
  // Each call compiles one statement and moves tail behind it. A remainder of blanks or comments
  // gives no statement and is passed over. All pieces are compiled before the first one runs, so
  // each can refer only to tables that already exist.
  while (*tail != 0) {
    sqlite3_stmt* s = nullptr;
    ACode = sqlite3_prepare_v2(AStmt->FDbc->FDb, tail, -1, &s, &tail);
    // The statements compiled so far stay in the list even on failure, and the caller must
    // finalize them.
    if (ACode != SQLITE_OK) break;
    if (s != nullptr) list.push_back(s);
  }
  // The authorizer holds a pointer to the caller's list, so it must not outlive this call.
  if (ATables != nullptr) sqlite3_set_authorizer(AStmt->FDbc->FDb, nullptr, nullptr);
  return list;
}

static void FinalizeAll(std::vector<sqlite3_stmt*>& AList) {
  for (sqlite3_stmt* s : AList) sqlite3_finalize(s);
  AList.clear();
}

SQLRETURN DescribeText(TStmt* AStmt) {
  if (auto columns = DescribeNative(AStmt->FText)) {
    AStmt->FPrepColumns = std::move(*columns);
    AStmt->FPrepParams = 0;
    return SQL_SUCCESS;
  }
  // None of these texts reaches the engine, so they need not be valid SQLite. An Error handler
  // stays quiet here and shows its diagnostic at execution.
  if (const auto h = HandlerFor(AStmt->FText);
      (h && (h->FKind == THandler::Error || h->FKind == THandler::Count)) || SchemaSet(AStmt)) {
    AStmt->FPrepColumns.clear();
    AStmt->FPrepParams = 0;
    return SQL_SUCCESS;
  }
  int code = SQLITE_OK;
  auto list = PrepareAll(AStmt, code);
  if (code != SQLITE_OK) {
    // Copied before the statements are finalized, because the engine's message buffer can be
    // overwritten by later calls on the connection.
    const std::string message = sqlite3_errmsg(AStmt->FDbc->FDb);
    FinalizeAll(list);
    return AStmt->Error(StateOf(AStmt->FDbc->FDb, code), message, code);
  }
  // Columns come from the first statement only, while the parameter count below adds up the
  // markers of all of them.
  AStmt->FPrepColumns = list.empty() ? std::vector<TColumn>() : Describe(list.front());
  // Nothing has run yet, so there is no value to take a type from and undeclared columns are
  // described as text. An execution may later find another type for them.
  for (TColumn& c : AStmt->FPrepColumns)
    if (c.FSqlType == 0) TypeOfValue(SQLITE_TEXT, c);
  OverrideColumns(AStmt->FText, AStmt->FPrepColumns);
  AStmt->FPrepParams = 0;
  for (sqlite3_stmt* s : list) AStmt->FPrepParams += sqlite3_bind_parameter_count(s);
  FinalizeAll(list);
  return SQL_SUCCESS;
}

SQLRETURN ExecuteText(TStmt* AStmt) {
  TDbc* dbc = AStmt->FDbc;
  CloseResults(AStmt);
  // The mark of an earlier cancel has to go, or it would stop this execution at its first row.
  AStmt->FCancelled = false;
  // On the first pass this finds the parameters whose values come at execution and returns before
  // the engine is touched. Once the values have been collected in FPutValues, the block is skipped
  // and the statement runs.
  if (AStmt->FPutValues.empty()) {
    std::vector<std::pair<SQLULEN, SQLUSMALLINT>> need = DataAtExecution(AStmt);
    // SQLCancel from another thread reads and ends the data-at-execution state under the lock.
    std::lock_guard lock(AStmt->FCancelLock);
    AStmt->FNeedData = std::move(need);
    AStmt->FNeedIndex = 0;
    AStmt->FPutStarted = false;
    if (!AStmt->FNeedData.empty()) return SQL_NEED_DATA;
  }
  const auto h = HandlerFor(AStmt->FText);
  // An ArrayError handler fails only executions with more than one parameter row; the same text
  // with a single row runs normally.
  if (h && (h->FKind == THandler::Error || (h->FKind == THandler::ArrayError && AStmt->FAPD->FArraySize > 1))) {
    AStmt->FDiags.push_back(h->FDiag);
    return SQL_ERROR;
  }
  if (h && h->FKind == THandler::Count) {
    // A result without columns carries the handler's row count, and no cursor opens because
    // CloseResults has already cleared FOpen.
    AStmt->FResults.emplace_back();
    AStmt->FResults.back().FRowCount = h->FCount;
    return SQL_SUCCESS;
  }
  if (auto native = RunNative(AStmt)) return *native;
  // Must come before PrepareAll, which would hand the engine a statement it doesn't know.
  if (SetSchema(AStmt)) {
    AStmt->FResults.emplace_back();
    AStmt->FResults.back().FRowCount = 0;
    return SQL_SUCCESS;
  }
  int code = SQLITE_OK;
  std::vector<std::string> read;
  // The tables read are collected only when the statement has attribute 1235 set, whatever its
  // value; they are passed to Subscribe after the run.
  auto list = PrepareAll(AStmt, code, AStmt->FAttrs.count(1235) ? &read : nullptr);
  if (code != SQLITE_OK) {
    const std::string message = sqlite3_errmsg(dbc->FDb);
    FinalizeAll(list);
    return AStmt->Error(StateOf(dbc->FDb, code), message, code);
  }
  // In manual commit mode the transaction begins with the first execution that needs it, and only
  // if the engine has none open. Doing this after compiling means that a text with an error opens
  // none.
  if (!dbc->FAutoCommit && sqlite3_get_autocommit(dbc->FDb)) sqlite3_exec(dbc->FDb, "BEGIN", nullptr, nullptr, nullptr);

  const TDesc& apd = *AStmt->FAPD;
  SQLULEN rows = std::max<SQLULEN>(apd.FArraySize, 1);
  if (dbc->Switch(COneParamRow)) rows = 1;  // takes parameter sets, runs only the first
  SQLUSMALLINT* status = AStmt->FIPD.FArrayStatusPtr;
  // Starts each status as unused, so rows that are ignored or never reached keep that value,
  // including those left out when only the first row is run.
  for (SQLULEN i = 0; status && i < apd.FArraySize; ++i) status[i] = SQL_PARAM_UNUSED;
  SQLULEN processed = 0, failed = 0;
  std::vector<TResult> results;
  // From here until it is cleared below, SQLCancel can see which database to interrupt.
  AStmt->FRunning = dbc->FDb;
  // The engine looks at the cancel mark as it runs, so a cancel just before a step is not lost.
  sqlite3_progress_handler(
      dbc->FDb, 1000, [](void* AArg) { return static_cast<TStmt*>(AArg)->FCancelled ? 1 : 0; }, AStmt);
  for (SQLULEN row = 0; row < rows; ++row) {
    if (AStmt->FCancelled) break;
    // Rows the application marked as ignored don't count as processed either.
    if (apd.FArrayStatusPtr && apd.FArrayStatusPtr[row] == SQL_PARAM_IGNORE) continue;
    ++processed;
    int first = 0;
    int rc = SQLITE_OK;
    for (sqlite3_stmt* s : list) {
      rc = RunOne(AStmt, s, first, row, results);
      // The remaining statements of this parameter row are skipped, but the loop goes on with the
      // next row of the array.
      if (rc != SQLITE_OK) break;
      first += sqlite3_bind_parameter_count(s);
    }
    if (rc != SQLITE_OK) {
      ++failed;
      // A mismatch can come from BindParam without any engine error, so it gets a fixed state and
      // text instead of the engine's message.
      AStmt->Error(rc == SQLITE_MISMATCH ? "07006" : StateOf(dbc->FDb, rc),
                   rc == SQLITE_MISMATCH ? "Restricted data type attribute violation" : sqlite3_errmsg(dbc->FDb),
                   NativeOf(dbc, rc));
      if (!dbc->Switch(CNoRowNumbers)) AStmt->FDiags.back().FRow = static_cast<SQLLEN>(row + 1);
      if (status) status[row] = SQL_PARAM_ERROR;
      if (rows == 1) break;
    } else if (status) {
      // An "info" handler warns of every row it runs.
      status[row] = h && h->FKind == THandler::Info ? SQL_PARAM_SUCCESS_WITH_INFO : SQL_PARAM_SUCCESS;
    }
  }
  {
    // SQLCancel holds this lock from reading the pointer until its interrupt is done. Taking it
    // here makes a late cancel finish first, so that it can't hit whatever runs next on the
    // connection.
    std::lock_guard lock(AStmt->FCancelLock);
    AStmt->FRunning = nullptr;
  }
  // The handler carries a pointer to this statement, so it is removed before the connection is
  // used for anything else.
  sqlite3_progress_handler(dbc->FDb, 0, nullptr, nullptr);
  FinalizeAll(list);
  // A cancel replaces everything gathered so far, including the error of the interrupted row, with
  // the single state HY008. The processed count is not written in this case.
  if (AStmt->FCancelled) {
    AStmt->FDiags.clear();
    AStmt->FResults.clear();
    AStmt->FOpen = false;
    AStmt->Error("HY008", "Operation canceled");
    return SQL_ERROR;
  }
  // Failed rows are included in this count; ignored ones are not.
  if (AStmt->FIPD.FRowsProcessedPtr) *AStmt->FIPD.FRowsProcessedPtr = processed;
  // With parameter sets the row counts add up into one result per statement.
  if (rows > 1 && !results.empty()) {
    // Results lie row by row, one for each statement. Two statements run for three rows give six
    // results, so per is 2 and results 2 and 4 are joined to result 0, results 3 and 5 to result
    // 1. Counts are added and fetched rows are appended in order.
    const size_t per = results.size() / std::max<SQLULEN>(processed - failed, 1);
    std::vector<TResult> joined;
    for (size_t k = 0; k < results.size(); ++k) {
      if (k < per) {
        joined.push_back(std::move(results[k]));
      } else if (results[k].FRowCount >= 0) {
        joined[k % per].FRowCount += results[k].FRowCount;
      } else {
        for (auto& r : results[k].FRows) joined[k % per].FRows.push_back(std::move(r));
      }
    }
    results = std::move(joined);
  }
  AStmt->FResults = std::move(results);
  // A cursor is open only if the first result has columns. For a later result SQLMoreResults
  // decides this again.
  AStmt->FOpen = !AStmt->FResults.empty() && !AStmt->FResults.front().FColumns.empty();
  // The execution is an error only if every processed row failed. If some succeeded, it ends as
  // success with info and the diagnostics name the failed rows.
  if (failed > 0 && failed == processed) return SQL_ERROR;
  if (!read.empty()) Subscribe(AStmt, read);
  for (TResult& r : AStmt->FResults) OverrideColumns(AStmt->FText, r.FColumns);
  if (h && h->FKind == THandler::Info) AStmt->FDiags.push_back(h->FDiag);
  if (failed > 0 || (h && h->FKind == THandler::Info)) return SQL_SUCCESS_WITH_INFO;
  const std::string head = Upper(AStmt->FText.substr(AStmt->FText.find_first_not_of(" \t\r\n") + 0, 6));
  if (AStmt->FResults.size() == 1 && AStmt->FResults.front().FRowCount == 0 && (head == "UPDATE" || head == "DELETE"))
    return SQL_NO_DATA;  // a searched update or delete that touched no row
  return SQL_SUCCESS;
}

}  // namespace QXStandin

using namespace QXStandin;

namespace {

// The common entry of the calls below, except SQLCancel: it checks the handle and passes the call
// through EnterCall. On null the caller must return ARc at once, since it already holds the
// result.
TStmt* Stmt(SQLHSTMT AHandle, const char* ACall, SQLRETURN& ARc) {
  auto* s = As<TStmt>(AHandle, SQL_HANDLE_STMT);
  if (s == nullptr) {
    ARc = SQL_INVALID_HANDLE;
    return nullptr;
  }
  if (EnterCall(s, ACall)) {
    ARc = SQL_ERROR;
    return nullptr;
  }
  return s;
}

// An open result takes precedence over the prepared description, because its types may have been
// settled by real values. Null means there is nothing to describe, which SQLNumResultCols reports
// as zero columns.
const std::vector<TColumn>* Columns(TStmt* AStmt) {
  if (TResult* r = AStmt->Current(); r != nullptr && AStmt->FOpen) return &r->FColumns;
  return AStmt->FPrepared ? &AStmt->FPrepColumns : nullptr;
}

// The precision and scale a numeric structure of the record gets (the default precision is 38).
std::pair<SQLSMALLINT, SQLSMALLINT> NumericOf(const TDescRec& ARec) {
  return {ARec.FPrecision > 0 ? ARec.FPrecision : 38, ARec.FScale};
}

// Fills the bound columns of rowset row AIndex from result row ARow; false when a value was cut.
bool FillRow(TStmt* AStmt, const std::vector<TCell>& ARow, SQLULEN AIndex, bool& ABad) {
  const TDesc& ard = *AStmt->FARD;
  bool whole = true;
  // Stops at the shorter of the two lists, so bindings beyond the last column of the result are
  // left alone.
  for (size_t c = 0; c < ard.FRecs.size() && c < ARow.size(); ++c) {
    const TDescRec& rec = ard.FRecs[c];
    if (rec.FDataPtr == nullptr && rec.FIndicatorPtr == nullptr) continue;
    SQLSMALLINT ctype = rec.FConciseType;
    if (ctype == SQL_C_DEFAULT) ctype = DefaultCType(AStmt->Current()->FColumns[c].FSqlType);
    const SQLLEN size = CSize(ctype) ? CSize(ctype) : rec.FOctetLength;
    // Starts at zero for each value: a bound column always gets the beginning of its text, and a
    // cut part is not continued by the next fetch.
    size_t offset = 0;
    SQLLEN* ind = Element(rec.FIndicatorPtr, AIndex, sizeof(SQLLEN), ard);
    const TPut put = PutCell(ARow[c], CTypeOf(ctype, AStmt->Current()->FColumns[c].FSqlType),
                             Element(static_cast<char*>(rec.FDataPtr), AIndex, size, ard), rec.FOctetLength, ind,
                             offset, Decimal(AStmt), NumericOf(rec));
    // A bad value doesn't end the row; the other columns are still filled and the caller marks the
    // whole row.
    if (put == TPut::Bad) ABad = true;
    if (put == TPut::Truncated) whole = false;
  }
  return whole;
}

SQLRETURN Fetch(TStmt* AStmt, SQLSMALLINT AOrientation, SQLLEN AOffset) {
  TResult* r = AStmt->Current();
  if (r == nullptr || !AStmt->FOpen) return AStmt->Error("24000", "Invalid cursor state");
  const SQLULEN size = std::max<SQLULEN>(AStmt->FARD->FArraySize, 1);
  const int64_t count = static_cast<int64_t>(r->FRows.size());
  int64_t start = 0;
  switch (AOrientation) {
    // Moves on by the full rowset size, even after a short rowset. With 10 rows and size 4 the
    // starts are 0, 4 and 8, and then 12 lies past the end. After an empty fetch the start isn't
    // moved, so asking again gives no data again.
    case SQL_FETCH_NEXT: start = AStmt->FRowsetStart < 0 ? 0 : AStmt->FRowsetStart + static_cast<int64_t>(AStmt->FRowsetRows ? size : 0); break;
    case SQL_FETCH_FIRST: start = 0; break;
    // The last full rowset: with 10 rows and size 4 it starts at 6. If there are fewer rows than
    // the size, it starts at 0.
    case SQL_FETCH_LAST: start = std::max<int64_t>(count - static_cast<int64_t>(size), 0); break;
    // Positive offsets are 1-based row numbers, and negative ones count from the end: with 10
    // rows, -1 starts at index 9.
    case SQL_FETCH_ABSOLUTE: start = AOffset > 0 ? AOffset - 1 : count + AOffset; break;
    case SQL_FETCH_RELATIVE: start = std::max<int64_t>(AStmt->FRowsetStart, 0) + AOffset; break;
    case SQL_FETCH_PRIOR: start = AStmt->FRowsetStart - static_cast<int64_t>(size); break;
    default: return AStmt->Error("HY106", "Fetch type out of range");
  }
  // No column has the number 0, so the next SQLGetData begins its value from the start even for
  // the column it read last.
  AStmt->FGetDataColumn = 0;
  AStmt->FPosition = 1;
  if (start < 0 || start >= count) {
    // Remembers on which side the cursor left the rows: after the end, with 10 rows and size 4, a
    // prior fetch starts at 10 - 4 = 6. The zero row count below makes SQLGetData and SQLSetPos
    // refuse until a fetch finds a row.
    AStmt->FRowsetStart = start < 0 ? -1 : count;
    AStmt->FRowsetRows = 0;
    if (AStmt->FIRD.FRowsProcessedPtr) *AStmt->FIRD.FRowsProcessedPtr = 0;
    return SQL_NO_DATA;
  }
  AStmt->FRowsetStart = start;
  SQLUSMALLINT* status = AStmt->FIRD.FArrayStatusPtr;
  SQLULEN got = 0;
  bool cut = false, bad = false;
  for (SQLULEN i = 0; i < size; ++i) {
    const int64_t row = start + static_cast<int64_t>(i);
    if (row >= count) {
      // Places of the rowset beyond the last row are marked, and their buffers aren't touched.
      if (status) status[i] = SQL_ROW_NOROW;
      continue;
    }
    ++got;
    bool rowBad = false;
    const bool whole = FillRow(AStmt, r->FRows[row], i, rowBad);
    if (status) status[i] = rowBad ? SQL_ROW_ERROR : whole ? SQL_ROW_SUCCESS : SQL_ROW_SUCCESS_WITH_INFO;
    // With the CLongLengths switch a cut value gives neither a warning nor a different return
    // code, though the row status above still shows it.
    if (!whole && !AStmt->FDbc->Switch(CLongLengths)) {
      AStmt->Warn("01004", "String data, right truncated");
      AStmt->FDiags.back().FRow = static_cast<SQLLEN>(i + 1);
      cut = true;
    }
    if (rowBad) {
      AStmt->Error("07006", "Restricted data type attribute violation");
      AStmt->FDiags.back().FRow = static_cast<SQLLEN>(i + 1);
      bad = true;
    }
  }
  AStmt->FRowsetRows = got;
  if (AStmt->FIRD.FRowsProcessedPtr) *AStmt->FIRD.FRowsProcessedPtr = got;
  // With a single row the failure is the result of the call. In a larger rowset the other rows are
  // still usable, so the call succeeds with info and the row status tells which one failed.
  if (bad && size == 1) return SQL_ERROR;
  return cut || bad ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

}  // namespace

extern "C" {

QX_EXPORT SQLRETURN SQL_API SQLPrepareW(SQLHSTMT AStmt, SQLWCHAR* AText, SQLINTEGER ALength) {
  SQLRETURN rc = SQL_SUCCESS;
  TStmt* s = Stmt(AStmt, "SQLPrepareW", rc);
  if (s == nullptr) return rc;
  CloseResults(s);
  s->FText = InText(AText, ALength);
  // Cleared before the description, so a text that can't be compiled leaves the statement
  // unprepared and SQLExecute refuses it.
  s->FPrepared = false;
  rc = DescribeText(s);
  s->FPrepared = SQL_SUCCEEDED(rc);
  return rc;
}

QX_EXPORT SQLRETURN SQL_API SQLExecute(SQLHSTMT AStmt) {
  SQLRETURN rc = SQL_SUCCESS;
  TStmt* s = Stmt(AStmt, "SQLExecute", rc);
  if (s == nullptr) return rc;
  if (!s->FPrepared) return s->Error("HY010", "Function sequence error");
  // Preparing keeps no engine statement: each execution compiles the stored text again with the
  // bindings of that moment.
  return ExecuteText(s);
}

QX_EXPORT SQLRETURN SQL_API SQLExecDirectW(SQLHSTMT AStmt, SQLWCHAR* AText, SQLINTEGER ALength) {
  SQLRETURN rc = SQL_SUCCESS;
  TStmt* s = Stmt(AStmt, "SQLExecDirectW", rc);
  if (s == nullptr) return rc;
  s->FText = InText(AText, ALength);
  // The text of an earlier prepare has been replaced, so its description must not be shown any
  // more and a later SQLExecute gives HY010.
  s->FPrepared = false;
  return ExecuteText(s);
}

QX_EXPORT SQLRETURN SQL_API SQLNumResultCols(SQLHSTMT AStmt, SQLSMALLINT* ACount) {
  SQLRETURN rc = SQL_SUCCESS;
  TStmt* s = Stmt(AStmt, "SQLNumResultCols", rc);
  if (s == nullptr) return rc;
  const auto* columns = Columns(s);
  if (ACount) *ACount = columns ? static_cast<SQLSMALLINT>(columns->size()) : 0;
  return SQL_SUCCESS;
}

QX_EXPORT SQLRETURN SQL_API SQLNumParams(SQLHSTMT AStmt, SQLSMALLINT* ACount) {
  SQLRETURN rc = SQL_SUCCESS;
  TStmt* s = Stmt(AStmt, "SQLNumParams", rc);
  if (s == nullptr) return rc;
  if (!s->FPrepared) return s->Error("HY010", "Function sequence error");
  if (ACount) *ACount = static_cast<SQLSMALLINT>(s->FPrepParams);
  return SQL_SUCCESS;
}

QX_EXPORT SQLRETURN SQL_API SQLDescribeColW(SQLHSTMT AStmt, SQLUSMALLINT AColumn, SQLWCHAR* AName,
                                            SQLSMALLINT AChars, SQLSMALLINT* ALength, SQLSMALLINT* AType,
                                            SQLULEN* ASize, SQLSMALLINT* ADigits, SQLSMALLINT* ANullable) {
  SQLRETURN rc = SQL_SUCCESS;
  TStmt* s = Stmt(AStmt, "SQLDescribeColW", rc);
  if (s == nullptr) return rc;
  const auto* columns = Columns(s);
  if (columns == nullptr || AColumn < 1 || AColumn > columns->size()) return s->Error("07009", "Invalid descriptor index");
  const TColumn& c = (*columns)[AColumn - 1];
  const bool fits = OutWideChars(c.FName, AName, AChars, ALength);
  if (AType) *AType = c.FSqlType;
  if (ASize) *ASize = c.FSize;
  if (ADigits) *ADigits = c.FDigits;
  if (ANullable) *ANullable = c.FNullable;
  // Asking without a name buffer is a plain length query, so it isn't reported as a cut.
  if (fits || AName == nullptr) return SQL_SUCCESS;
  s->Warn("01004", "String data, right truncated");
  return SQL_SUCCESS_WITH_INFO;
}

QX_EXPORT SQLRETURN SQL_API SQLColAttributeW(SQLHSTMT AStmt, SQLUSMALLINT AColumn, SQLUSMALLINT AField,
                                             SQLPOINTER AText, SQLSMALLINT ABytes, SQLSMALLINT* ALength,
                                             SQLLEN* ANumber) {
  SQLRETURN rc = SQL_SUCCESS;
  TStmt* s = Stmt(AStmt, "SQLColAttributeW", rc);
  if (s == nullptr) return rc;
  const auto* columns = Columns(s);
  // Answered before the column number is checked, because the count belongs to the whole result
  // and may be asked for without one.
  if (AField == SQL_DESC_COUNT) {
    if (ANumber) *ANumber = columns ? static_cast<SQLLEN>(columns->size()) : 0;
    return SQL_SUCCESS;
  }
  if (columns == nullptr || AColumn < 1 || AColumn > columns->size()) return s->Error("07009", "Invalid descriptor index");
  const TColumn& c = (*columns)[AColumn - 1];
  auto text = [&](const std::string& AValue) {
    SQLLEN full = 0;
    const bool fits = OutWideBytes(AValue, AText, ABytes, &full);
    if (ALength) *ALength = static_cast<SQLSMALLINT>(full);
    if (fits) return SQL_SUCCESS;
    s->Warn("01004", "String data, right truncated");
    return SQL_SUCCESS_WITH_INFO;
  };
  auto number = [&](SQLLEN AValue) {
    if (ANumber) *ANumber = AValue;
    return SQL_SUCCESS;
  };
  // Attributes stored with the column come first and so can also replace the standard ones below.
  // A value that is a number from start to end is given in both forms: "12" sets the number and
  // the text, "12a" only the text.
  auto vendor = c.FVendor.find(AField);
  if (vendor != c.FVendor.end()) {
    char* end = nullptr;
    const long long n = std::strtoll(vendor->second.c_str(), &end, 10);
    if (ANumber && !vendor->second.empty() && *end == 0) *ANumber = static_cast<SQLLEN>(n);
    return text(vendor->second);
  }
  const bool wide = c.FSqlType == SQL_WVARCHAR || c.FSqlType == SQL_WLONGVARCHAR || c.FSqlType == SQL_WCHAR;
  switch (AField) {
    case SQL_DESC_NAME: case SQL_DESC_LABEL: case SQL_DESC_BASE_COLUMN_NAME: return text(c.FName);
    case SQL_DESC_TABLE_NAME: case SQL_DESC_BASE_TABLE_NAME: return text(c.FTable);
    case SQL_DESC_TYPE_NAME: return text(c.FTypeName);
    case SQL_DESC_CATALOG_NAME: case SQL_DESC_SCHEMA_NAME: return text("");
    case SQL_DESC_CONCISE_TYPE: case SQL_DESC_TYPE: return number(c.FSqlType);
    case SQL_DESC_LENGTH: case SQL_DESC_PRECISION: case SQL_COLUMN_PRECISION: case SQL_DESC_DISPLAY_SIZE:
      return number(static_cast<SQLLEN>(c.FSize));
    // Wide text takes two bytes for each character, so NVARCHAR(40) reports 80.
    case SQL_DESC_OCTET_LENGTH: return number(static_cast<SQLLEN>(wide ? c.FSize * 2 : c.FSize));
    case SQL_DESC_SCALE: case SQL_COLUMN_SCALE: return number(c.FDigits);
    case SQL_DESC_NULLABLE: return number(c.FNullable);
    case SQL_DESC_UNSIGNED:
      return number(c.FSqlType != SQL_INTEGER && c.FSqlType != SQL_BIGINT && c.FSqlType != SQL_DOUBLE &&
                    c.FSqlType != SQL_NUMERIC);
    case SQL_DESC_AUTO_UNIQUE_VALUE: case SQL_DESC_CASE_SENSITIVE: case SQL_DESC_FIXED_PREC_SCALE: return number(SQL_FALSE);
    case SQL_DESC_UPDATABLE: return number(SQL_ATTR_READWRITE_UNKNOWN);
    case SQL_DESC_SEARCHABLE: return number(SQL_PRED_SEARCHABLE);
    case SQL_DESC_UNNAMED: return number(c.FName.empty() ? SQL_UNNAMED : SQL_NAMED);
    default: return s->Error("HY091", "Invalid descriptor field identifier " + std::to_string(AField));
  }
}

QX_EXPORT SQLRETURN SQL_API SQLBindCol(SQLHSTMT AStmt, SQLUSMALLINT AColumn, SQLSMALLINT AType, SQLPOINTER AValue,
                                       SQLLEN ABytes, SQLLEN* AInd) {
  SQLRETURN rc = SQL_SUCCESS;
  TStmt* s = Stmt(AStmt, "SQLBindCol", rc);
  if (s == nullptr) return rc;
  if (AColumn < 1) return s->Error("07009", "Invalid descriptor index");
  TDescRec& rec = s->FARD->Rec(static_cast<SQLSMALLINT>(AColumn));
  rec.FType = rec.FConciseType = AType;
  // Only the addresses are stored here; they are read and written at fetch time, so the buffers
  // must live until then. Binding with both pointers null leaves the record in place, but FillRow
  // passes over it.
  rec.FDataPtr = AValue;
  rec.FOctetLength = ABytes;
  rec.FIndicatorPtr = rec.FOctetLengthPtr = AInd;
  return SQL_SUCCESS;
}

QX_EXPORT SQLRETURN SQL_API SQLBindParameter(SQLHSTMT AStmt, SQLUSMALLINT AParam, SQLSMALLINT AIoType,
                                             SQLSMALLINT ACType, SQLSMALLINT ASqlType, SQLULEN ASize,
                                             SQLSMALLINT ADigits, SQLPOINTER AValue, SQLLEN ABytes, SQLLEN* AInd) {
  SQLRETURN rc = SQL_SUCCESS;
  TStmt* s = Stmt(AStmt, "SQLBindParameter", rc);
  if (s == nullptr) return rc;
  if (AParam < 1) return s->Error("07009", "Invalid descriptor index");
  // The call is split between two descriptors: the C type and buffers go to the application's
  // side, the SQL type, size and digits to the implementation's. BindParam needs the second one to
  // resolve SQL_C_DEFAULT.
  TDescRec& app = s->FAPD->Rec(static_cast<SQLSMALLINT>(AParam));
  app.FType = app.FConciseType = ACType;
  app.FDataPtr = AValue;
  app.FOctetLength = ABytes;
  app.FIndicatorPtr = app.FOctetLengthPtr = AInd;
  TDescRec& imp = s->FIPD.Rec(static_cast<SQLSMALLINT>(AParam));
  imp.FType = imp.FConciseType = ASqlType;
  imp.FLength = ASize;
  imp.FPrecision = static_cast<SQLSMALLINT>(ASize);
  imp.FScale = ADigits;
  imp.FParameterType = AIoType;
  return SQL_SUCCESS;
}

QX_EXPORT SQLRETURN SQL_API SQLFetchScroll(SQLHSTMT AStmt, SQLSMALLINT AOrientation, SQLLEN AOffset) {
  SQLRETURN rc = SQL_SUCCESS;
  TStmt* s = Stmt(AStmt, "SQLFetchScroll", rc);
  return s == nullptr ? rc : Fetch(s, AOrientation, AOffset);
}

QX_EXPORT SQLRETURN SQL_API SQLFetch(SQLHSTMT AStmt) {
  SQLRETURN rc = SQL_SUCCESS;
  TStmt* s = Stmt(AStmt, "SQLFetch", rc);
  return s == nullptr ? rc : Fetch(s, SQL_FETCH_NEXT, 0);
}

QX_EXPORT SQLRETURN SQL_API SQLGetData(SQLHSTMT AStmt, SQLUSMALLINT AColumn, SQLSMALLINT AType, SQLPOINTER AValue,
                                       SQLLEN ABytes, SQLLEN* AInd) {
  SQLRETURN rc = SQL_SUCCESS;
  TStmt* s = Stmt(AStmt, "SQLGetData", rc);
  if (s == nullptr) return rc;
  TResult* r = s->Current();
  if (r == nullptr || !s->FOpen || s->FRowsetRows == 0) return s->Error("24000", "Invalid cursor state");
  if (AColumn < 1 || AColumn > r->FColumns.size()) return s->Error("07009", "Invalid descriptor index");
  // The rowset start is 0-based and the position 1-based: start 8 and position 2 give row index 9.
  const TCell& cell = r->FRows[s->FRowsetStart + s->FPosition - 1][AColumn - 1];
  // Reading a different column starts its value at the beginning, so coming back to an earlier
  // column reads that one from the start again.
  if (AColumn != s->FGetDataColumn) {
    s->FGetDataColumn = AColumn;
    s->FGetDataOffset = 0;
  } else if (s->FGetDataOffset == SIZE_MAX) {
    return SQL_NO_DATA;  // the whole value was read
  }
  // SQL_ARD_TYPE takes the type, precision and scale of the column's application record.
  TDescRec plain;
  // Asking the descriptor may add an empty record for the column. For other types the plain record
  // supplies the default precision and scale.
  const TDescRec& rec = AType == SQL_ARD_TYPE ? s->FARD->Rec(static_cast<SQLSMALLINT>(AColumn)) : plain;
  const SQLSMALLINT wanted = AType == SQL_ARD_TYPE ? rec.FConciseType : AType;
  const SQLSMALLINT ctype = wanted == SQL_C_DEFAULT ? DefaultCType(r->FColumns[AColumn - 1].FSqlType) : wanted;
  // Works on a copy, so a failed conversion doesn't move the stored place and the column can be
  // asked for again as another type.
  size_t offset = s->FGetDataOffset;
  const TPut put =
      PutCell(cell, CTypeOf(ctype, r->FColumns[AColumn - 1].FSqlType), AValue, ABytes, AInd, offset, Decimal(s),
              NumericOf(rec));
  if (put == TPut::Bad)
    return s->Error(cell.FKind == SQLITE_NULL ? "22002" : "07006",
                    cell.FKind == SQLITE_NULL ? "Indicator variable required but not supplied"
                                              : "Restricted data type attribute violation");
  if (put == TPut::Done) {
    // Marks the column as finished, so the next call for it returns no data. Empty texts, NULLs
    // and fixed-size values are therefore also delivered exactly once.
    s->FGetDataOffset = SIZE_MAX;
    return SQL_SUCCESS;
  }
  s->FGetDataOffset = offset;
  if (s->FDbc->Switch(CLongLengths)) return SQL_SUCCESS;  // the bad habit: cut without a word
  s->Warn("01004", "String data, right truncated");
  return SQL_SUCCESS_WITH_INFO;
}

QX_EXPORT SQLRETURN SQL_API SQLSetPos(SQLHSTMT AStmt, SQLSETPOSIROW ARow, SQLUSMALLINT AOperation,
                                      SQLUSMALLINT ALock) {
  SQLRETURN rc = SQL_SUCCESS;
  TStmt* s = Stmt(AStmt, "SQLSetPos", rc);
  if (s == nullptr) return rc;
  if (s->FRowsetRows == 0) return s->Error("24000", "Invalid cursor state");
  if (ARow > s->FRowsetRows) return s->Error("HY107", "Row value out of range");
  // A refresh is accepted but reads nothing again, since the rows are already in memory.
  if (AOperation != SQL_POSITION && AOperation != SQL_REFRESH) return s->Error("HYC00", "Optional feature not implemented");
  // Row 0 stands for the whole rowset and leaves the position where it was.
  if (ARow > 0) s->FPosition = ARow;
  // The row may have changed, so the same column must be read from its beginning again.
  s->FGetDataColumn = 0;
  return SQL_SUCCESS;
}

QX_EXPORT SQLRETURN SQL_API SQLMoreResults(SQLHSTMT AStmt) {
  SQLRETURN rc = SQL_SUCCESS;
  TStmt* s = Stmt(AStmt, "SQLMoreResults", rc);
  if (s == nullptr) return rc;
  // After the last result everything is closed. The list is then empty, so further calls give the
  // same answer.
  if (s->FResultIndex + 1 >= s->FResults.size()) {
    CloseResults(s);
    return SQL_NO_DATA;
  }
  ++s->FResultIndex;
  s->FOpen = !s->Current()->FColumns.empty();
  // The new result starts before its first row. The position and the SQLGetData column are reset
  // by the fetch that has to come before they are used.
  s->FRowsetStart = -1;
  s->FRowsetRows = 0;
  return SQL_SUCCESS;
}

QX_EXPORT SQLRETURN SQL_API SQLRowCount(SQLHSTMT AStmt, SQLLEN* ACount) {
  SQLRETURN rc = SQL_SUCCESS;
  TStmt* s = Stmt(AStmt, "SQLRowCount", rc);
  if (s == nullptr) return rc;
  TResult* r = s->Current();
  if (ACount) *ACount = r ? r->FRowCount : -1;
  return SQL_SUCCESS;
}

QX_EXPORT SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT AStmt, SQLUSMALLINT AOption) {
  SQLRETURN rc = SQL_SUCCESS;
  TStmt* s = Stmt(AStmt, "SQLFreeStmt", rc);
  if (s == nullptr) return rc;
  switch (AOption) {
    // Closing without an open cursor is fine here, whereas SQLCloseCursor reports 24000 for it.
    case SQL_CLOSE: CloseResults(s); break;
    case SQL_UNBIND: s->FARD->FRecs.clear(); break;
    // Both halves written by SQLBindParameter have to go together, or an old SQL type would remain
    // without its buffer. The array size and the status pointers stay.
    case SQL_RESET_PARAMS: s->FAPD->FRecs.clear(); s->FIPD.FRecs.clear(); break;
    default: return s->Error("HY092", "Invalid option");
  }
  return SQL_SUCCESS;
}

// Called from another thread while an execution runs: the engine is interrupted and the
// execution ends with HY008. Without one running it does nothing: the cursor belongs to the
// thread that uses the statement, which may be just returning from an execution.
QX_EXPORT SQLRETURN SQL_API SQLCancel(SQLHSTMT AStmt) {
  auto* s = static_cast<TStmt*>(AStmt);
  if (s == nullptr || s->FMark != THandle::CLive || s->FType != SQL_HANDLE_STMT) return SQL_INVALID_HANDLE;
  EnterCall(nullptr, "SQLCancel");
  // This lock is taken before the registry's lock below. Code that needs both must keep that
  // order, or two threads could wait for each other.
  std::lock_guard lock(s->FCancelLock);
  // A statement waiting for values at execution ends its execution (nothing runs).
  if (!s->FNeedData.empty() && !s->FRunning.load()) {
    s->FNeedData.clear();
    s->FPutStarted = false;
    s->FNeedIndex = 0;
    s->FPutValues.clear();
  }
  if (sqlite3* db = s->FRunning.load()) {
    {
      std::lock_guard wait(Registry().FLock);  // a waiting receive sees the mark when woken
      // The mark is set before the interrupt, so an execution that is between two engine steps at
      // that moment still finds it, at the next row or from the progress handler.
      s->FCancelled = true;
    }
    Registry().FChanged.notify_all();
    sqlite3_interrupt(db);
  }
  return SQL_SUCCESS;
}

QX_EXPORT SQLRETURN SQL_API SQLCloseCursor(SQLHSTMT AStmt) {
  SQLRETURN rc = SQL_SUCCESS;
  TStmt* s = Stmt(AStmt, "SQLCloseCursor", rc);
  if (s == nullptr) return rc;
  if (!s->FOpen) return s->Error("24000", "Invalid cursor state");
  CloseResults(s);
  return SQL_SUCCESS;
}

// Statement attributes: the array and binding ones are fields of the statement's descriptors.
QX_EXPORT SQLRETURN SQL_API SQLSetStmtAttrW(SQLHSTMT AStmt, SQLINTEGER AAttr, SQLPOINTER AValue, SQLINTEGER ALength) {
  SQLRETURN rc = SQL_SUCCESS;
  TStmt* s = Stmt(AStmt, "SQLSetStmtAttrW", rc);
  if (s == nullptr) return rc;
  TAttrValue v = ReadAttr(AAttr, AValue, ALength);
  LogAttr(s, "stmt", AAttr, v, true);
  // Attributes that are numbers arrive in the pointer argument itself and not at the address it
  // holds.
  const auto n = static_cast<SQLULEN>(reinterpret_cast<uintptr_t>(AValue));
  rc = SQL_SUCCESS;
  switch (AAttr) {
    case SQL_ATTR_ROW_ARRAY_SIZE:
      // A persona without row arrays falls back to single rows. Asking for 100 then stores 1, and
      // the comparison after the switch turns the difference into warning 01S02. A request for 0
      // becomes 1 without a warning.
      s->FARD->FArraySize = n > 1 && !s->FDbc->Switch(CRowArrays) ? 1 : std::max<SQLULEN>(n, 1);
      break;
    case SQL_ATTR_PARAMSET_SIZE:
      s->FAPD->FArraySize = n > 1 && !s->FDbc->Switch(CParamSets) ? 1 : std::max<SQLULEN>(n, 1);
      break;
    case SQL_ATTR_ROW_STATUS_PTR: s->FIRD.FArrayStatusPtr = static_cast<SQLUSMALLINT*>(AValue); break;
    case SQL_ATTR_ROWS_FETCHED_PTR: s->FIRD.FRowsProcessedPtr = static_cast<SQLULEN*>(AValue); break;
    case SQL_ATTR_ROW_BIND_TYPE: s->FARD->FBindType = n; break;
    case SQL_ATTR_ROW_BIND_OFFSET_PTR: s->FARD->FBindOffsetPtr = static_cast<SQLLEN*>(AValue); break;
    case SQL_ATTR_PARAM_BIND_TYPE: s->FAPD->FBindType = n; break;
    case SQL_ATTR_PARAM_BIND_OFFSET_PTR: s->FAPD->FBindOffsetPtr = static_cast<SQLLEN*>(AValue); break;
    case SQL_ATTR_PARAM_OPERATION_PTR: s->FAPD->FArrayStatusPtr = static_cast<SQLUSMALLINT*>(AValue); break;
    case SQL_ATTR_PARAM_STATUS_PTR: s->FIPD.FArrayStatusPtr = static_cast<SQLUSMALLINT*>(AValue); break;
    case SQL_ATTR_PARAMS_PROCESSED_PTR: s->FIPD.FRowsProcessedPtr = static_cast<SQLULEN*>(AValue); break;
    default:
      // Attributes that SetAppDesc doesn't take are only remembered here, so SQLGetStmtAttrW can
      // return them and other code can look them up.
      if (!SetAppDesc(s, AAttr, v)) s->FAttrs[AAttr] = v;
      break;
  }
  if ((AAttr == SQL_ATTR_ROW_ARRAY_SIZE && s->FARD->FArraySize != std::max<SQLULEN>(n, 1)) ||
      (AAttr == SQL_ATTR_PARAMSET_SIZE && s->FAPD->FArraySize != std::max<SQLULEN>(n, 1))) {
    s->Warn("01S02", "Option value changed");
    rc = SQL_SUCCESS_WITH_INFO;
  }
  return rc;
}

QX_EXPORT SQLRETURN SQL_API SQLGetStmtAttrW(SQLHSTMT AStmt, SQLINTEGER AAttr, SQLPOINTER AValue, SQLINTEGER ABytes,
                                            SQLINTEGER* ALength) {
  SQLRETURN rc = SQL_SUCCESS;
  TStmt* s = Stmt(AStmt, "SQLGetStmtAttrW", rc);
  if (s == nullptr) return rc;
  TAttrValue v;
  auto ptr = [&](void* APtr) {
    v.FKind = TAttrValue::Ptr;
    v.FPtr = APtr;
  };
  switch (AAttr) {
    case SQL_ATTR_APP_ROW_DESC: ptr(s->FARD); break;
    case SQL_ATTR_APP_PARAM_DESC: ptr(s->FAPD); break;
    case SQL_ATTR_IMP_ROW_DESC: ptr(&s->FIRD); break;
    case SQL_ATTR_IMP_PARAM_DESC: ptr(&s->FIPD); break;
    case SQL_ATTR_ROW_ARRAY_SIZE: v.FInt = s->FARD->FArraySize; break;
    case SQL_ATTR_PARAMSET_SIZE: v.FInt = s->FAPD->FArraySize; break;
    case SQL_ATTR_ROW_STATUS_PTR: ptr(s->FIRD.FArrayStatusPtr); break;
    case SQL_ATTR_ROWS_FETCHED_PTR: ptr(s->FIRD.FRowsProcessedPtr); break;
    case SQL_ATTR_ROW_BIND_TYPE: v.FInt = s->FARD->FBindType; break;
    case SQL_ATTR_PARAM_BIND_TYPE: v.FInt = s->FAPD->FBindType; break;
    case SQL_ATTR_PARAM_STATUS_PTR: ptr(s->FIPD.FArrayStatusPtr); break;
    case SQL_ATTR_PARAMS_PROCESSED_PTR: ptr(s->FIPD.FRowsProcessedPtr); break;
    case SQL_ATTR_ROW_NUMBER:
      // The number is 1-based over the whole result: start 8 and position 2 give 10. Zero means
      // that the cursor is on no row.
      v.FInt = s->FRowsetRows ? static_cast<SQLULEN>(s->FRowsetStart) + s->FPosition : 0;
      break;
    default: {
      auto it = s->FAttrs.find(AAttr);
      // A value that was set takes precedence over the defaults below.
      if (it != s->FAttrs.end()) v = it->second;
      else if (AAttr == SQL_ATTR_QUERY_TIMEOUT || AAttr == SQL_ATTR_MAX_ROWS || AAttr == SQL_ATTR_MAX_LENGTH ||
               AAttr == SQL_ATTR_CURSOR_TYPE || AAttr == SQL_ATTR_NOSCAN || AAttr == SQL_ATTR_ASYNC_ENABLE)
        v.FInt = 0;
      else if (AAttr == SQL_ATTR_CONCURRENCY)
        v.FInt = SQL_CONCUR_READ_ONLY;
      else if (AAttr == 1231)  // SQL Server's count status: SET NOCOUNT of the connection
        v.FInt = s->FDbc->FNoCount ? 1 : 0;
      else if (AAttr == 1230)  // SQL Server's cursor options: off unless set
        v.FInt = 0;
      else
        return s->Error("HY092", "Invalid attribute " + std::to_string(AAttr));
    }
  }
  return WriteAttr(s, v, AValue, ABytes, ALength, sizeof(SQLULEN));
}

}  // extern "C"
