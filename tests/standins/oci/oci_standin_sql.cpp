// The stand-in server's SQL forms, sequences, row locks and registered answers (see
// oci_standin_sql.h).
#include "oci_standin_sql.h"

#include <cctype>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <tuple>

namespace qxoci {

namespace {

// Rewrites Oracle statement text into SQL that SQLite runs, and keeps the sequences, row locks and
// registered answers that go with it. ReadStatement drives the text side: it unwraps a row window,
// turns sequence reads into function calls, then splits FOR UPDATE and CURSOR items out of a
// query, or RETURNING out of DML. These splits rest on one scanner, Words, and cut the text by the
// places and depths it reports, with no full parse. The rest works on one shared state behind a
// mutex. RegisterSequences has to run on a connection before rewritten sequence reads do, since
// they call the functions it creates.
std::string Upper(std::string AText) {
  for (char& c : AText) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return AText;
}

// Semicolons go from the end only, so a statement's terminator falls away with the blanks around
// it.
std::string Trim(const std::string& AText) {
  const size_t from = AText.find_first_not_of(" \t\r\n");
  if (from == std::string::npos) return std::string();
  return AText.substr(from, AText.find_last_not_of(" \t\r\n;") + 1 - from);
}

// The dot is not a word character, so HR.EMP scans as two words.
bool IsWordChar(char AChar) {
  return std::isalnum(static_cast<unsigned char>(AChar)) || AChar == '_' || AChar == '$' || AChar == '#';
}

// A word of a text outside quotes and comments, at its parenthesis depth.
struct TWord {
  // Unquoted words are upper-cased; a quoted name keeps its quotes and case, so it can't match a
  // keyword.
  std::string Upper;
  // Places in the scanned text, End one past the last character. Callers recognise a dotted name
  // by finding '.' at a word's End.
  size_t Pos = 0, End = 0;
  int Depth = 0;
};

// The words of a text, with the top-level commas as words "," and the parentheses as "(" and ")"
// (at the depth outside them).
std::vector<TWord> Words(const std::string& AText) {
  std::vector<TWord> words;
  int depth = 0;
  for (size_t i = 0; i < AText.size();) {
    const char c = AText[i];
    if (c == '\'' || c == '"') {
      // A doubled quote is stepped over as a pair, so 'it''s' ends at its last quote and not in
      // the middle.
      size_t close = i + 1;
      while (close < AText.size() && !(AText[close] == c && (close + 1 >= AText.size() || AText[close + 1] != c)))
        close += AText[close] == c ? 2 : 1;
      // A string literal gives no word at all; a quoted name does, as it may name a table or an
      // alias.
      if (c == '"') words.push_back({AText.substr(i, close + 1 - i), i, close + 1, depth});
      i = close + 1;
    } else if (c == '-' && i + 1 < AText.size() && AText[i + 1] == '-') {
      while (i < AText.size() && AText[i] != '\n') ++i;
    } else if (c == '/' && i + 1 < AText.size() && AText[i + 1] == '*') {
      const size_t close = AText.find("*/", i + 2);
      i = close == std::string::npos ? AText.size() : close + 2;
    } else if (c == '(' || c == ')' || c == ',') {
      // Stepping out before the push and in after it gives both parentheses of a pair the same
      // depth. In f(a, b) they have depth 0, while a, the comma and b have depth 1.
      if (c == ')') --depth;
      words.push_back({std::string(1, c), i, i + 1, depth});
      if (c == '(') ++depth;
      ++i;
    } else if (IsWordChar(c) || c == ':') {
      // A leading colon stays with its name, so the placeholder :ID is one word and can't be taken
      // for a keyword.
      const size_t from = i++;
      while (i < AText.size() && IsWordChar(AText[i])) ++i;
      words.push_back({Upper(AText.substr(from, i - from)), from, i, depth});
    } else {
      ++i;
    }
  }
  return words;
}

// The first word at depth 0 from index AFrom that is AWord; npos when none.
size_t FindTop(const std::vector<TWord>& AWords, const char* AWord, size_t AFrom = 0) {
  // The result is an index into AWords, not a place in the text. AWord has to be in upper case, as
  // Words stores unquoted words.
  for (size_t i = AFrom; i < AWords.size(); ++i)
    if (AWords[i].Depth == 0 && AWords[i].Upper == AWord) return i;
  return std::string::npos;
}

// The items of a list between two places of a text, split at its top-level commas.
std::vector<std::string> Items(const std::string& AText, size_t AFrom, size_t ATo) {
  std::vector<std::string> items;
  const std::string part = AText.substr(AFrom, ATo - AFrom);
  size_t start = 0;
  for (const TWord& w : Words(part))
    if (w.Depth == 0 && w.Upper == ",") {
      items.push_back(Trim(part.substr(start, w.Pos - start)));
      start = w.End;
    }
  items.push_back(Trim(part.substr(start)));
  return items;
}

// A name as the server keeps it: unquoted upper-cased, quoted as written.
std::string NameOf(const std::string& AName) {
  return AName.size() >= 2 && AName.front() == '"' ? AName.substr(1, AName.size() - 2) : Upper(AName);
}

// The tables of a FROM list by the names a query uses for them (aliases, else the table's name).
std::set<std::string> FromNames(const std::string& AFrom) {
  std::set<std::string> names;
  for (const std::string& item : Items(AFrom, 0, AFrom.size())) {
    std::vector<TWord> words = Words(item);
    // An inline view in parentheses adds no name, even when it has an alias.
    if (words.empty() || words[0].Upper == "(") continue;
    // Steps over a schema prefix: in HR.EMP E, last stops at EMP, and the E that follows then
    // replaces it as the name.
    size_t last = 0;
    while (last + 1 < words.size() && item[words[last].End] == '.') ++last;
    std::string name = NameOf(item.substr(words[last].Pos, words[last].End - words[last].Pos));
    size_t next = last + 1;
    if (next < words.size() && words[next].Upper == "AS") ++next;
    if (next < words.size() && words[next].Depth == 0 && words[next].Upper != "(")
      name = NameOf(item.substr(words[next].Pos, words[next].End - words[next].Pos));
    names.insert(name);
  }
  return names;
}

// The end of a query's FROM list: its WHERE, GROUP, ORDER, HAVING, set operator, or the end.
size_t FromEnd(const std::vector<TWord>& AWords, size_t AFrom, size_t AEnd) {
  for (size_t i = AFrom; i < AWords.size(); ++i)
    if (AWords[i].Depth == 0 && (AWords[i].Upper == "WHERE" || AWords[i].Upper == "GROUP" ||
                                 AWords[i].Upper == "ORDER" || AWords[i].Upper == "HAVING" ||
                                 AWords[i].Upper == "UNION" || AWords[i].Upper == "MINUS" ||
                                 AWords[i].Upper == "INTERSECT" || AWords[i].Upper == "FOR"))
      return AWords[i].Pos;
  return AEnd;
}

// Sequence reads ([schema.]name.NEXTVAL, .CURRVAL) as the functions that serve them.
std::string SequenceReads(const std::string& ASql) {
  const std::string upper = Upper(ASql);
  if (upper.find("NEXTVAL") == std::string::npos && upper.find("CURRVAL") == std::string::npos) return ASql;
  static const std::regex read(
      R"re(((?:"[^"]*"|[A-Za-z_][\w$#]*)\s*\.\s*)?("[^"]*"|[A-Za-z_][\w$#]*)\s*\.\s*(NEXTVAL|CURRVAL)\b)re",
      std::regex::icase);
  std::string out;
  size_t last = 0;
  for (auto it = std::sregex_iterator(ASql.begin(), ASql.end(), read); it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    out += ASql.substr(last, static_cast<size_t>(m.position(0)) - last);
    std::string name;
    // The name goes into a string literal, so its single quotes are doubled. The schema is
    // dropped: hr.seq.NEXTVAL becomes QX_NEXTVAL('SEQ').
    for (char c : NameOf(m[2].str())) name += c == '\'' ? std::string("''") : std::string(1, c);
    out += "QX_" + Upper(m[3].str()) + "('" + name + "')";
    last = static_cast<size_t>(m.position(0) + m.length(0));
  }
  return out + ASql.substr(last);
}

// The three row windows the dialect wraps a query in, run as SQLite's LIMIT and OFFSET (the
// numbering column kept); false for any other text.
bool RowWindow(const std::string& ASql, std::string& AQuery, std::string& AOut) {
  static const std::regex numbered(R"(^\s*SELECT\s+T\.\*\s+FROM\s*\(\s*SELECT\s+T\.\*\s*,\s*ROWNUM\s+QX__rn\s+FROM\s*\()",
                                   std::regex::icase);
  static const std::regex bounded(R"(\)\s*T\s+WHERE\s+ROWNUM\s*<=\s*(\d+)\s*\)\s*T\s+WHERE\s+T\.QX__rn\s*>\s*(\d+)\s*$)",
                                  std::regex::icase);
  static const std::regex open(R"(\)\s*T\s*\)\s*T\s+WHERE\s+T\.QX__rn\s*>\s*(\d+)\s*$)", std::regex::icase);
  static const std::regex first(R"(^\s*SELECT\s+\*\s+FROM\s*\()", std::regex::icase);
  static const std::regex firstEnd(R"(\)\s*WHERE\s+ROWNUM\s*<=\s*(\d+)\s*$)", std::regex::icase);
  // The tail is searched in the last characters only: the query inside may be long.
  const size_t tailFrom = ASql.size() > 160 ? ASql.size() - 160 : 0;
  const std::string tail = ASql.substr(tailFrom);
  std::smatch head, end;
  const auto inner = [&](const std::smatch& AHead, const std::smatch& AEnd) {
    // The head patterns are anchored at the start, so the length of the match is where the query
    // begins. The end was found in tail, so tailFrom turns its place back into one of ASql.
    const size_t from = static_cast<size_t>(AHead.length(0));
    return ASql.substr(from, tailFrom + static_cast<size_t>(AEnd.position(0)) - from);
  };
  if (std::regex_search(ASql.begin(), ASql.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(ASql.size(), 200)), head,
                        numbered)) {
    std::string limit, skip;
    if (std::regex_search(tail, end, bounded)) {
      // ROWNUM <= 30 with QX__rn > 20 gives LIMIT 10 OFFSET 20. An upper bound not above the lower
      // one gives 0, because SQLite reads a negative LIMIT as no limit.
      const long long last = std::stoll(end[1].str()), from = std::stoll(end[2].str());
      limit = std::to_string(last > from ? last - from : 0);
      skip = end[2].str();
    } else if (std::regex_search(tail, end, open)) {
      // No upper bound: SQLite takes OFFSET only together with a LIMIT, and -1 lets all rows
      // through.
      limit = "-1";
      skip = end[1].str();
    } else {
      return false;
    }
    AQuery = inner(head, end);
    // The rows are cut before they are numbered, so ROW_NUMBER starts at 1 and the skipped count
    // is added back: after OFFSET 20 the first row is numbered 21.
    AOut = "SELECT T.*, ROW_NUMBER() OVER () + " + skip + " AS QX__rn FROM (SELECT * FROM (\x01) LIMIT " + limit +
           " OFFSET " + skip + ") T";
    return true;
  }
  if (std::regex_search(ASql.begin(), ASql.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(ASql.size(), 40)), head,
                        first) &&
      std::regex_search(tail, end, firstEnd)) {
    AQuery = inner(head, end);
    AOut = "SELECT * FROM (\x01) LIMIT " + end[1].str();
    return true;
  }
  return false;
}

// RETURNING expr {, expr} INTO :b {, :b} at the end of DML.
void SplitReturning(const std::string& ASql, TStatementText& AText) {
  const std::vector<TWord> words = Words(ASql);
  size_t ret = std::string::npos;
  // The last match at depth 0 is kept, since the clause stands at the end of the statement.
  for (size_t i = 0; i < words.size(); ++i)
    if (words[i].Depth == 0 && (words[i].Upper == "RETURNING" || words[i].Upper == "RETURN")) ret = i;
  if (ret == std::string::npos) return;
  const size_t into = FindTop(words, "INTO", ret + 1);
  // Without an INTO the text stays as it came.
  if (into == std::string::npos) return;
  AText.Returning = Items(ASql, words[ret].End, words[into].Pos);
  for (const std::string& b : Items(ASql, words[into].End, ASql.size())) AText.Into.push_back(Upper(b));
  // The rowid comes after the statement's own expressions, so each keeps its position: RETURNING
  // A, B INTO :x, :y becomes RETURNING A, B, rowid, with :X and :Y in Into.
  AText.Sql = ASql.substr(0, words[ret].Pos) + "RETURNING ";
  for (const std::string& e : AText.Returning) AText.Sql += e + ", ";
  AText.Sql += "rowid";
  // The table changed: after INSERT INTO, UPDATE or DELETE [FROM].
  size_t t = 1;
  // ASql may be AText.Sql itself, as ReadStatement passes it, and is then already rewritten here.
  // The table's words stand before RETURNING, where the text is unchanged, so their places still
  // hold.
  if (t < words.size() && (words[t].Upper == "INTO" || words[t].Upper == "FROM")) ++t;
  while (t + 1 < words.size() && ASql[words[t].End] == '.') ++t;
  if (t < words.size()) AText.Table = NameOf(ASql.substr(words[t].Pos, words[t].End - words[t].Pos));
}

// SELECT ... FOR UPDATE [OF ...] [NOWAIT | WAIT n]: the query without the clause, and the query
// of its rows' rowids (the first table of its FROM list).
void SplitForUpdate(const std::string& ASql, TStatementText& AText) {
  const std::vector<TWord> words = Words(ASql);
  size_t f = std::string::npos;
  for (size_t i = 0; i + 1 < words.size(); ++i)
    if (words[i].Depth == 0 && words[i].Upper == "FOR" && words[i + 1].Upper == "UPDATE") f = i;
  const size_t from = FindTop(words, "FROM");
  if (f == std::string::npos || from == std::string::npos || from > f) return;
  AText.ForUpdate = true;
  // WAIT n is dropped with the rest of the clause and leaves NoWait false.
  AText.NoWait = FindTop(words, "NOWAIT", f) != std::string::npos;
  // ASql may be this same string, so after this line only places before the FOR are usable; the
  // FROM list lies there.
  AText.Sql = ASql.substr(0, words[f].Pos);
  const std::string list = ASql.substr(words[from].End, FromEnd(words, from + 1, words[f].Pos) - words[from].End);
  const std::vector<std::string> tables = Items(list, 0, list.size());
  const std::vector<TWord> first = Words(tables.empty() ? std::string() : tables[0]);
  if (first.empty()) return;
  size_t name = 0;
  while (name + 1 < first.size() && tables[0][first[name].End] == '.') ++name;
  const std::string table = tables[0].substr(first[name].Pos, first[name].End - first[name].Pos);
  size_t alias = name + 1;
  if (alias < first.size() && first[alias].Upper == "AS") ++alias;
  const std::string ref = alias < first.size() ? tables[0].substr(first[alias].Pos, first[alias].End - first[alias].Pos)
                                               : table;
  AText.Table = NameOf(table);
  // The rowid is qualified by the alias when there is one. SELECT A FROM HR.EMP E WHERE ID = 1 FOR
  // UPDATE gives SELECT E.rowid FROM HR.EMP E WHERE ID = 1, with Table EMP.
  AText.LockSql = "SELECT " + ref + ".rowid " + AText.Sql.substr(words[from].Pos);
}

// The CURSOR(...) items of a query's select list, each replaced by NULL; the outer row's columns
// they name (alias.column of the parent's FROM list, not of their own) become binds whose values
// come from columns added to the parent's select list.
void SplitCursors(TStatementText& AText) {
  const std::string& sql = AText.Sql;
  const std::vector<TWord> words = Words(sql);
  const size_t select = FindTop(words, "SELECT"), from = FindTop(words, "FROM");
  // A query that doesn't begin with SELECT, such as one led by WITH, is left whole.
  if (select != 0 || from == std::string::npos) return;
  const std::set<std::string> outer =
      FromNames(sql.substr(words[from].End, FromEnd(words, from + 1, sql.size()) - words[from].End));
  std::string list = sql.substr(0, words[select].End);
  std::vector<std::string> hidden;
  size_t column = 0, last = words[select].End;
  for (size_t i = select + 1; i < from; ++i) {
    // Counting top-level commas gives the zero-based column of the item being read.
    if (words[i].Depth == 0 && words[i].Upper == ",") ++column;
    if (!(words[i].Depth == 0 && words[i].Upper == "CURSOR" && i + 1 < from && words[i + 1].Upper == "(")) continue;
    // Both parentheses of the item carry depth 0, so the first ")" at that depth is its own,
    // whatever is nested between.
    size_t close = i + 2;
    while (close < from && !(words[close].Depth == 0 && words[close].Upper == ")")) ++close;
    if (close >= from) return;
    TNestedCursor n;
    n.Column = column;
    n.Text = Upper(sql.substr(words[i].Pos, words[close].End - words[i].Pos));
    std::string inner = sql.substr(words[i + 1].End, words[close].Pos - words[i + 1].End);
    const std::vector<TWord> innerWords = Words(inner);
    const size_t innerFrom = FindTop(innerWords, "FROM");
    const std::set<std::string> own =
        innerFrom == std::string::npos
            ? std::set<std::string>()
            : FromNames(inner.substr(innerWords[innerFrom].End,
                                     FromEnd(innerWords, innerFrom + 1, inner.size()) - innerWords[innerFrom].End));
    // alias.column pairs of the outer query, from the end so that places stay valid.
    for (size_t w = innerWords.size(); w-- > 1;) {
      const TWord& col = innerWords[w];
      const TWord& tab = innerWords[w - 1];
      // Two words form a pair when just a dot lies between them. Depth is not checked, so
      // references inside deeper subqueries of the cursor become binds too.
      if (tab.End + 1 != col.Pos || inner[tab.End] != '.') continue;
      const std::string alias = NameOf(inner.substr(tab.Pos, tab.End - tab.Pos));
      // An alias in the cursor's own FROM list hides an outer one of the same name, so such a
      // column is left alone.
      if (!outer.count(alias) || own.count(alias)) continue;
      const std::string expr = inner.substr(tab.Pos, col.End - tab.Pos);
      // hidden grows across all the cursor items, so no two binds share a number. A column named
      // twice gets two binds and two added columns.
      const std::string bind = ":QX__O" + std::to_string(AText.Hidden + hidden.size());
      hidden.push_back(expr);
      // For now an index into hidden; it becomes a column place below, once the query's own
      // columns are all counted.
      n.Outer.emplace_back(bind, hidden.size() - 1);
      inner = inner.substr(0, tab.Pos) + bind + inner.substr(col.End);
    }
    n.Sql = Trim(inner);
    // The NULL keeps the item's place, so the columns after it don't move.
    list += sql.substr(last, words[i].Pos - last) + "NULL";
    last = words[close].End;
    AText.Nested.push_back(n);
  }
  if (AText.Nested.empty()) return;
  list += sql.substr(last, words[from].Pos - last);
  for (size_t h = 0; h < hidden.size(); ++h) list += ", " + hidden[h] + " AS QX__O" + std::to_string(h);
  // The outer values' columns follow the query's own: their places counted from there.
  const size_t own = column + 1;
  for (TNestedCursor& n : AText.Nested)
    for (auto& outerBind : n.Outer) outerBind.second += own;
  AText.Hidden = hidden.size();
  AText.Sql = list + " " + sql.substr(words[from].Pos);
}

}  // namespace

TStatementText ReadStatement(const std::string& ASql, int AStatementType) {
  TStatementText text;
  std::string query, shape;
  if (AStatementType == 1 && RowWindow(ASql, query, shape)) {
    // The wrapped query goes through all the steps by itself, including a further window inside
    // it. Its translated text then takes the place of the marker, and its other fields are kept.
    text = ReadStatement(query, 1);
    text.Sql = shape.replace(shape.find('\x01'), 1, text.Sql);
    return text;
  }
  // Sequence reads go first, so the expressions and cursor queries cut out below already hold the
  // function calls.
  text.Sql = SequenceReads(ASql);
  if (AStatementType == 1) {
    SplitForUpdate(text.Sql, text);
    SplitCursors(text);
  } else if (AStatementType >= 2 && AStatementType <= 4) {
    SplitReturning(text.Sql, text);
  }
  return text;
}

// ---- Sequences ---------------------------------------------------------------------------------

namespace {

struct TSequence {
  // Next is the value the coming NEXTVAL returns, not the last one given.
  int64_t Next = 1, Increment = 1;
};

struct TSqlState {
  std::recursive_mutex Lock;
  std::map<std::string, std::map<std::string, TSequence>> Sequences;  // server file -> name
  std::map<sqlite3*, std::map<std::string, int64_t>> Current;         // a connection's CURRVALs
  // A count, so that peeks can overlap. It holds for all connections at once.
  int Peeking = 0;
  // A row's holder: by server file, table (upper case) and rowid.
  std::map<std::tuple<std::string, std::string, int64_t>, const void*> Locks;
  std::map<std::string, std::string> Answers;
};

TSqlState& SqlState() {
  static TSqlState state;
  return state;
}

std::string ServerFile(sqlite3* ADb) {
  // Connections to the same file share its sequences through this key. A null name becomes an
  // empty one, as std::string can't be built from null.
  const char* file = sqlite3_db_filename(ADb, "main");
  return file ? file : "";
}

// The text with its runs of white space as one blank, trimmed.
std::string Collapsed(const std::string& AText) {
  std::string out;
  for (char c : AText) {
    const bool blank = std::isspace(static_cast<unsigned char>(c));
    // Drops leading blanks and all but the first of a run; one trailing blank can remain and is
    // removed after the loop. Blanks inside quotes are collapsed too, and case is kept.
    if (blank && (out.empty() || out.back() == ' ')) continue;
    out += blank ? ' ' : c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

void SequenceRead(sqlite3_context* AContext, sqlite3_value* AName, bool ANext) {
  TSqlState& s = SqlState();
  std::lock_guard<std::recursive_mutex> g(s.Lock);
  sqlite3* db = sqlite3_context_db_handle(AContext);
  // The name comes as NameOf left it when the text was rewritten, so it is looked up exactly,
  // without changing case.
  const std::string name = reinterpret_cast<const char*>(sqlite3_value_text(AName));
  auto& sequences = s.Sequences[ServerFile(db)];
  auto seq = sequences.find(name);
  if (seq == sequences.end()) {
    sqlite3_result_error(AContext, "ORA-02289: sequence does not exist", -1);
    return;
  }
  if (!ANext) {
    // CURRVAL is a connection's own: it exists only after a NEXTVAL on that same connection,
    // whatever others have drawn.
    auto current = s.Current[db].find(name);
    if (current == s.Current[db].end()) {
      const std::string text = "ORA-08002: sequence " + name + ".CURRVAL is not yet defined in this session";
      sqlite3_result_error(AContext, text.c_str(), -1);
      return;
    }
    sqlite3_result_int64(AContext, current->second);
    return;
  }
  const int64_t value = seq->second.Next;
  // A peek returns the coming value but neither advances the sequence nor defines CURRVAL, so the
  // next real read gets the same number.
  if (s.Peeking == 0) {
    seq->second.Next += seq->second.Increment;
    s.Current[db][name] = value;
  }
  sqlite3_result_int64(AContext, value);
}

}  // namespace

bool RunSequenceDdl(sqlite3* ADb, const std::string& ASql, std::string& AError) {
  static const std::regex create(R"re(^\s*CREATE\s+SEQUENCE\s+(?:(?:"[^"]*"|\w+)\s*\.\s*)?("[^"]*"|\w+)(.*?)\s*;?\s*$)re",
                                 std::regex::icase);
  static const std::regex drop(R"re(^\s*DROP\s+SEQUENCE\s+(?:(?:"[^"]*"|\w+)\s*\.\s*)?("[^"]*"|\w+)\s*;?\s*$)re",
                               std::regex::icase);
  static const std::regex start(R"(\bSTART\s+WITH\s+(-?\d+))", std::regex::icase);
  static const std::regex step(R"(\bINCREMENT\s+BY\s+(-?\d+))", std::regex::icase);
  // True means the text was recognised, even when it fails; AError is written only on failure, so
  // the caller has to pass it in empty to tell the two apart.
  TSqlState& s = SqlState();
  std::lock_guard<std::recursive_mutex> g(s.Lock);
  auto& sequences = s.Sequences[ServerFile(ADb)];
  std::smatch m;
  if (std::regex_match(ASql, m, create)) {
    const std::string name = NameOf(m[1].str()), options = m[2].str();
    if (sequences.count(name)) {
      AError = "ORA-00955: name is already used by an existing object";
      return true;
    }
    TSequence seq;
    std::smatch o;
    // The options are searched one by one, so their order doesn't matter. START WITH 10 INCREMENT
    // BY 5 yields 10, 15, 20; a negative step counts down.
    if (std::regex_search(options, o, step)) seq.Increment = std::stoll(o[1].str());
    if (std::regex_search(options, o, start)) seq.Next = std::stoll(o[1].str());
    if (seq.Increment == 0) {
      AError = "ORA-04002: INCREMENT must be a non-zero integer";
      return true;
    }
    sequences[name] = seq;
    return true;
  }
  if (std::regex_match(ASql, m, drop)) {
    const std::string name = NameOf(m[1].str());
    // The number of erased entries tells whether the sequence existed.
    if (sequences.erase(name) == 0) AError = "ORA-02289: sequence does not exist";
    for (auto& [db, current] : s.Current)
      if (ServerFile(db) == ServerFile(ADb)) current.erase(name);
    return true;
  }
  return false;
}

void RegisterSequences(sqlite3* ADb) {
  {
    std::lock_guard<std::recursive_mutex> g(SqlState().Lock);
    // A new connection can get the address of a closed one, and would otherwise inherit its
    // CURRVALs.
    SqlState().Current.erase(ADb);
  }
  // Registered without SQLITE_DETERMINISTIC, so SQLite doesn't treat repeated calls as one
  // constant value. The state is found through the connection at each call, hence no user data.
  sqlite3_create_function(
      ADb, "QX_NEXTVAL", 1, SQLITE_UTF8, nullptr,
      [](sqlite3_context* AContext, int, sqlite3_value** AArgv) { SequenceRead(AContext, AArgv[0], true); }, nullptr,
      nullptr);
  sqlite3_create_function(
      ADb, "QX_CURRVAL", 1, SQLITE_UTF8, nullptr,
      [](sqlite3_context* AContext, int, sqlite3_value** AArgv) { SequenceRead(AContext, AArgv[0], false); }, nullptr,
      nullptr);
}

TSequencePeek::TSequencePeek() {
  // The lock covers just the count, not the life of the peek, so other threads can go on reading
  // sequences meanwhile.
  std::lock_guard<std::recursive_mutex> g(SqlState().Lock);
  ++SqlState().Peeking;
}
TSequencePeek::~TSequencePeek() {
  std::lock_guard<std::recursive_mutex> g(SqlState().Lock);
  --SqlState().Peeking;
}

// ---- Row locks ---------------------------------------------------------------------------------

bool TryLock(const void* AOwner, const std::string& AServer, const std::string& ATable,
             const std::vector<int64_t>& ARows, const void*& AHolder) {
  TSqlState& s = SqlState();
  std::lock_guard<std::recursive_mutex> g(s.Lock);
  const std::string table = Upper(ATable);
  // All rows are checked before one is taken, so a refusal leaves no partial locks. Rows the owner
  // already holds pass, and AHolder is set only on refusal.
  for (int64_t row : ARows) {
    auto it = s.Locks.find({AServer, table, row});
    if (it != s.Locks.end() && it->second != AOwner) {
      AHolder = it->second;
      return false;
    }
  }
  for (int64_t row : ARows) s.Locks[{AServer, table, row}] = AOwner;
  return true;
}

void ReleaseLocks(const void* AOwner) {
  TSqlState& s = SqlState();
  std::lock_guard<std::recursive_mutex> g(s.Lock);
  // erase returns the entry after the removed one, which keeps the walk valid.
  for (auto it = s.Locks.begin(); it != s.Locks.end();) it = it->second == AOwner ? s.Locks.erase(it) : std::next(it);
}

// ---- Answers -----------------------------------------------------------------------------------

void AddAnswer(const std::string& AText, const std::string& ASql) {
  std::lock_guard<std::recursive_mutex> g(SqlState().Lock);
  // Registering the same text again replaces its SQL.
  SqlState().Answers[Collapsed(AText)] = ASql;
}

const std::string* Answer(const std::string& AText) {
  TSqlState& s = SqlState();
  std::lock_guard<std::recursive_mutex> g(s.Lock);
  if (s.Answers.empty()) return nullptr;
  auto it = s.Answers.find(Collapsed(AText));
  // The pointer leads into the map and outlives the lock taken here. Adding other answers doesn't
  // move it, but ForgetSqlState ends its life.
  return it == s.Answers.end() ? nullptr : &it->second;
}

void ForgetSqlState() {
  TSqlState& s = SqlState();
  std::lock_guard<std::recursive_mutex> g(s.Lock);
  // Peeking is left alone: it belongs to the living TSequencePeek objects, whose destructors will
  // still count it down.
  s.Sequences.clear();
  s.Current.clear();
  s.Locks.clear();
  s.Answers.clear();
}

}  // namespace qxoci
