// Metadata results of the MySQL command: the rows of SHOW DATABASES, SHOW TABLES, SHOW COLUMNS
// and SHOW INDEX, of the routine list and of the foreign-key catalog as rows of the metadata
// layouts; the arguments in a routine's CREATE text; the foreign keys in an older server's table
// comment; and the type texts of all of them.
#include <algorithm>
#include <cstring>

#include "RtlString.h"
#include "uQXDatSManager.h"
#include "uQXPhysMySQL.h"
#include "uQXStanUtil.h"

namespace Quonix {

namespace {

using MK = TQXPhysMetaInfoKind;
using DT = TQXDataType;
using A = TQXDataAttribute;
using R = TQXPhysCascadeRuleKind;

constexpr size_t npos = StringView::npos;
// Servers before 4.1 have one column less before the table status's comment.
constexpr int64_t CVersion41 = 401000000;

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }
bool IsWordChar(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
}
bool IsQuote(char16_t c) { return c == u'`' || c == u'"' || c == u'\''; }

// ---------------------------------------------------------------------------------------------
// Scanning texts

// The position after the quoted text that opens at APos: after its closing quote, or the end of
// the text. A doubled quote stays inside; in a string (AString) a backslash escapes the next
// character.
size_t SkipQuoted(StringView AText, size_t APos, bool AString) {
  const char16_t quote = AText[APos];
  size_t i = APos + 1;
  while (i < AText.size()) {
    const char16_t c = AText[i];
    if (AString && c == u'\\') {
      i += 2;
      continue;
    }
    if (c == quote) {
      if (i + 1 < AText.size() && AText[i + 1] == quote) {
        i += 2;
        continue;
      }
      return i + 1;
    }
    ++i;
  }
  return AText.size();
}

// A backquote always opens a name; a double quote a name under ANSI_QUOTES, else a string; a
// single quote a string.
size_t SkipQuotedAt(StringView AText, size_t APos, bool AAnsiQuotes) {
  const char16_t c = AText[APos];
  return SkipQuoted(AText, APos, c == u'\'' || (c == u'"' && !AAnsiQuotes));
}

// The position after the comment that starts at APos ("/* */"; "#" or "-- " to the end of the
// line), or APos when none starts there.
size_t SkipComment(StringView AText, size_t APos) {
  const StringView rest = AText.substr(APos);
  if (rest.starts_with(u"#") || (rest.starts_with(u"--") && (rest.size() == 2 || IsBlank(rest[2])))) {
    const size_t end = AText.find_first_of(u"\r\n", APos);
    return end == npos ? AText.size() : end;
  }
  if (rest.starts_with(u"/*")) {
    const size_t end = AText.find(u"*/", APos + 2);
    return end == npos ? AText.size() : end + 2;
  }
  return APos;
}

// The position of the first character at or after APos that is neither white space nor inside a
// comment.
size_t SkipSpace(StringView AText, size_t APos) {
  while (APos < AText.size()) {
    if (IsBlank(AText[APos])) {
      ++APos;
      continue;
    }
    const size_t next = SkipComment(AText, APos);
    if (next == APos) break;
    APos = next;
  }
  return APos;
}

// Whether AText holds AWord (upper case) as a whole word, without regard to case.
bool HasWord(StringView AText, StringView AWord) {
  const String upper = UpperCase(AText);
  for (size_t at = upper.find(AWord); at != npos; at = upper.find(AWord, at + 1)) {
    const size_t end = at + AWord.size();
    if ((at == 0 || !IsWordChar(upper[at - 1])) && (end == upper.size() || !IsWordChar(upper[end]))) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// Type texts

// A number argument ("10", " 2 "); ADefault when it is none. Large numbers stop at a billion.
int32_t ArgNumber(StringView AText, int32_t ADefault) {
  const String text = Trim(AText);
  if (text.empty()) return ADefault;
  int64_t value = 0;
  for (const char16_t c : text) {
    if (c < u'0' || c > u'9') return ADefault;
    value = std::min<int64_t>(value * 10 + (c - u'0'), 1000000000);
  }
  return static_cast<int32_t>(value);
}

// The lengths of the items of an ENUM or SET list, in characters without their quotes (a doubled
// quote or an escaped character counts once).
std::vector<uint32_t> ItemLengths(StringView AArgs) {
  std::vector<uint32_t> lengths;
  const size_t n = AArgs.size();
  size_t i = 0;
  for (;;) {
    while (i < n && IsBlank(AArgs[i])) ++i;
    if (i >= n) break;
    uint32_t len = 0;
    if (AArgs[i] == u'\'' || AArgs[i] == u'"') {
      const char16_t quote = AArgs[i++];
      while (i < n) {
        const char16_t c = AArgs[i];
        if (c == u'\\' && i + 1 < n) {
          i += 2;
        } else if (c == quote && i + 1 < n && AArgs[i + 1] == quote) {
          i += 2;
        } else if (c == quote) {
          ++i;
          break;
        } else {
          ++i;
        }
        ++len;
      }
    } else {
      const size_t start = i;
      while (i < n && AArgs[i] != u',') ++i;
      len = static_cast<uint32_t>(Trim(AArgs.substr(start, i - start)).size());
    }
    lengths.push_back(len);
    while (i < n && AArgs[i] != u',') ++i;
    if (i >= n) break;
    ++i;
  }
  return lengths;
}

}  // namespace

void QXMySQLParseTypeName(const TQXMySQLValueContext& ACtx, StringView AText, TQXMySQLTypeName& AType) {
  AType = TQXMySQLTypeName();
  AType.Attrs = {A::caSearchable};
  const size_t n = AText.size();
  size_t i = 0;
  while (i < n && IsBlank(AText[i])) ++i;
  const size_t wordStart = i;
  while (i < n && IsWordChar(AText[i])) ++i;
  AType.BaseName = UpperCase(AText.substr(wordStart, i - wordStart));
  // The arguments: the parentheses right after the word, quoted items holding anything.
  StringView args;
  bool hasArgs = false;
  size_t suffix = i, open = i;
  while (open < n && IsBlank(AText[open])) ++open;
  if (open < n && AText[open] == u'(') {
    hasArgs = true;
    size_t close = open + 1;
    while (close < n && AText[close] != u')') close = IsQuote(AText[close]) ? SkipQuoted(AText, close, true) : close + 1;
    close = std::min(close, n);
    args = AText.substr(open + 1, close - open - 1);
    suffix = std::min(close + 1, n);
  }
  const bool isUnsigned = HasWord(AText.substr(suffix), u"UNSIGNED");
  const size_t comma = args.find(u',');
  // "p" or "p,s" of the numeric words, "n" of the sized ones.
  auto precision = [&](int32_t ADefault) {
    AType.Prec = hasArgs ? ArgNumber(args.substr(0, comma), ADefault) : ADefault;
    AType.Scale = hasArgs && comma != npos ? ArgNumber(args.substr(comma + 1), 0) : 0;
  };
  auto length = [&](uint32_t ADefault) {
    AType.Len = hasArgs ? static_cast<uint32_t>(ArgNumber(args, static_cast<int32_t>(ADefault))) : ADefault;
  };
  auto bcd = [&] {
    AType.DataType =
        AType.Prec > ACtx.MaxBcdPrecision || AType.Scale > ACtx.MaxBcdScale ? DT::dtFmtBCD : DT::dtBCD;
  };
  auto blob = [&](DT AData) {
    AType.DataType = AData;
    AType.Attrs.Exclude(A::caSearchable);
    AType.Attrs.Include(A::caBlobData);
  };
  auto integer = [&](DT AUnsigned, DT ASigned) {
    precision(0);
    AType.DataType = isUnsigned ? AUnsigned : ASigned;
  };
  const String& w = AType.BaseName;
  auto is = [&w](std::initializer_list<const char16_t*> AWords) {
    return std::any_of(AWords.begin(), AWords.end(), [&w](const char16_t* AWord) { return w == AWord; });
  };
  if (is({u"ENUM", u"SET"})) {
    const std::vector<uint32_t> items = ItemLengths(args);
    AType.DataType = DT::dtAnsiString;
    if (w == u"ENUM") {
      for (const uint32_t item : items) AType.Len = std::max(AType.Len, item);
    } else {
      for (const uint32_t item : items) AType.Len += item + 1;
    }
  } else if (w == u"TINYINT") {
    integer(DT::dtByte, DT::dtSByte);
    if (AType.Prec == 1 && ACtx.TinyIntFormat == DT::dtBoolean) AType.DataType = DT::dtBoolean;
  } else if (w == u"BIT") {
    length(1);
    AType.Len = (AType.Len + 7) / 8;
    AType.DataType = DT::dtByteString;
    AType.Attrs.Include(A::caFixedLen);
  } else if (is({u"BOOL", u"BOOLEAN"})) {
    AType.DataType = DT::dtBoolean;
  } else if (w == u"SMALLINT") {
    integer(DT::dtUInt16, DT::dtInt16);
  } else if (is({u"MEDIUMINT", u"INTEGER", u"INT"})) {
    integer(DT::dtUInt32, DT::dtInt32);
  } else if (w == u"BIGINT") {
    integer(DT::dtUInt64, DT::dtInt64);
  } else if (is({u"FLOAT", u"DOUBLE", u"REAL"})) {
    precision(0);
    if (AType.Prec <= 16)
      AType.DataType = w == u"FLOAT" ? DT::dtSingle : DT::dtDouble;
    else
      bcd();
  } else if (is({u"DECIMAL", u"DEC", u"NUMERIC"})) {
    precision(10);
    const int32_t p = AType.Prec;
    if (AType.Scale == 0 && isUnsigned && p <= 21)
      AType.DataType = p <= 3 ? DT::dtByte : p <= 5 ? DT::dtUInt16 : p <= 10 ? DT::dtUInt32 : DT::dtUInt64;
    else if (AType.Scale == 0 && !isUnsigned && p <= 20)
      AType.DataType = p <= 2 ? DT::dtSByte : p <= 4 ? DT::dtInt16 : p <= 9 ? DT::dtInt32 : DT::dtInt64;
    else
      bcd();
  } else if (w == u"DATE") {
    AType.DataType = DT::dtDate;
  } else if (w == u"DATETIME") {
    AType.DataType = DT::dtDateTime;
  } else if (w == u"TIMESTAMP") {
    AType.DataType = DT::dtDateTimeStamp;
    AType.Attrs.Include(A::caRowVersion);
  } else if (w == u"TIME") {
    AType.DataType = DT::dtTime;
  } else if (w == u"YEAR") {
    AType.DataType = DT::dtUInt16;
  } else if (is({u"CHAR", u"BINARY"})) {
    length(1);
    AType.DataType = w == u"CHAR" ? DT::dtAnsiString : DT::dtByteString;
    AType.Attrs.Include(A::caFixedLen);
  } else if (is({u"VARCHAR", u"VARBINARY"})) {
    length(255);
    AType.DataType = w == u"VARCHAR" ? DT::dtAnsiString : DT::dtByteString;
  } else if (is({u"TINYBLOB", u"TINYTEXT"})) {
    AType.Len = 255;
    AType.DataType = w == u"TINYBLOB" ? DT::dtByteString : DT::dtAnsiString;
  } else if (is({u"BLOB", u"MEDIUMBLOB", u"LONGBLOB"})) {
    blob(DT::dtBlob);
  } else if (is({u"TEXT", u"MEDIUMTEXT", u"LONGTEXT"})) {
    blob(DT::dtMemo);
  }
}

// ---------------------------------------------------------------------------------------------
// Routine texts

namespace {

// The name whose quote opens at APos, a doubled quote once; the position after it.
size_t ReadQuotedName(StringView AText, size_t APos, String& AName) {
  const char16_t quote = AText[APos];
  size_t i = APos + 1;
  while (i < AText.size()) {
    if (AText[i] == quote) {
      if (i + 1 < AText.size() && AText[i + 1] == quote) {
        AName += quote;
        i += 2;
        continue;
      }
      return i + 1;
    }
    AName += AText[i++];
  }
  return AText.size();
}

// One argument's text ("INOUT `c` DECIMAL(5,2)"); an empty one is none.
void AddProcArg(std::vector<TQXMySQLProcArg>& AArgs, StringView AText, bool AAnsiQuotes) {
  const size_t n = AText.size();
  size_t i = SkipSpace(AText, 0);
  if (i >= n) return;
  TQXMySQLProcArg arg;
  struct TMode {
    StringView Word;
    TParamType Mode;
  };
  static constexpr TMode CModes[] = {{u"INOUT", TParamType::ptInputOutput},
                                     {u"IN", TParamType::ptInput},
                                     {u"OUT", TParamType::ptOutput}};
  for (const TMode& mode : CModes) {
    const size_t end = i + mode.Word.size();
    if (end < n && SameText(AText.substr(i, mode.Word.size()), mode.Word) && IsBlank(AText[end])) {
      arg.Mode = mode.Mode;
      i = SkipSpace(AText, end);
      break;
    }
  }
  if (i < n && (AText[i] == u'`' || (AAnsiQuotes && AText[i] == u'"'))) {
    i = ReadQuotedName(AText, i, arg.Name);
  } else {
    const size_t start = i;
    while (i < n && !IsBlank(AText[i]) && AText[i] != u'(' && AText[i] != u')' && AText[i] != u',') ++i;
    arg.Name = String(AText.substr(start, i - start));
  }
  arg.Type = Trim(AText.substr(SkipSpace(AText, i)));
  AArgs.push_back(std::move(arg));
}

}  // namespace

std::vector<TQXMySQLProcArg> QXMySQLParseProcArgs(StringView ACreateText, bool AAnsiQuotes) {
  std::vector<TQXMySQLProcArg> args;
  const StringView text = ACreateText;
  const size_t n = text.size();
  size_t i = 0;
  while (i < n && text[i] != u'(') {
    if (IsQuote(text[i])) {
      i = SkipQuotedAt(text, i, AAnsiQuotes);
    } else {
      const size_t next = SkipComment(text, i);
      i = next == i ? i + 1 : next;
    }
  }
  if (i >= n) return args;
  size_t start = ++i;
  int depth = 0;
  bool closed = false;
  while (i < n) {
    const char16_t c = text[i];
    if (IsQuote(c)) {
      i = SkipQuotedAt(text, i, AAnsiQuotes);
      continue;
    }
    const size_t next = SkipComment(text, i);
    if (next != i) {
      i = next;
      continue;
    }
    ++i;
    if (c == u'(') {
      ++depth;
    } else if (c == u')' && depth > 0) {
      --depth;
    } else if (depth == 0 && (c == u',' || c == u')')) {
      AddProcArg(args, text.substr(start, i - 1 - start), AAnsiQuotes);
      start = i;
      if (c == u')') {
        closed = true;
        break;
      }
    }
  }
  if (!closed) {
    // A text that ends inside the list: its last argument as far as it goes.
    AddProcArg(args, text.substr(std::min(start, n)), AAnsiQuotes);
    return args;
  }
  // A function's result type, written by the server on the line of RETURNS; the routine's
  // characteristics and body follow on lines of their own.
  i = SkipSpace(text, i);
  constexpr StringView CReturns = u"RETURNS";
  if (i + CReturns.size() < n && SameText(text.substr(i, CReturns.size()), CReturns) &&
      IsBlank(text[i + CReturns.size()])) {
    size_t from = i + CReturns.size();
    while (from < n && (text[from] == u' ' || text[from] == u'\t')) ++from;
    size_t end = text.find_first_of(u"\r\n", from);
    if (end == npos) end = n;
    args.push_back({u"result", TParamType::ptResult, Trim(text.substr(from, end - from))});
  }
  return args;
}

// ---------------------------------------------------------------------------------------------
// Table comments of older servers

namespace {

// AText trimmed, with one backquote taken from each end that has one.
String UnquoteName(StringView AText) {
  String name = Trim(AText);
  if (!name.empty() && name.front() == u'`') name.erase(0, 1);
  if (!name.empty() && name.back() == u'`') name.pop_back();
  return name;
}

std::vector<String> CommentNames(StringView AList) {
  std::vector<String> names;
  size_t i = 0;
  while (i < AList.size()) {
    while (i < AList.size() && IsBlank(AList[i])) ++i;
    const size_t start = i;
    while (i < AList.size() && !IsBlank(AList[i])) ++i;
    if (i > start) names.push_back(UnquoteName(AList.substr(start, i - start)));
  }
  return names;
}

// The rule after AEvent ("ON DELETE ") in AText (upper case); ckNone where none is named.
R CommentRule(const String& AText, StringView AEvent) {
  const size_t at = AText.find(AEvent);
  if (at == npos) return R::ckNone;
  const StringView rest = StringView(AText).substr(at + AEvent.size());
  if (rest.starts_with(u"CASCADE")) return R::ckCascade;
  if (rest.starts_with(u"SET NULL")) return R::ckSetNull;
  if (rest.starts_with(u"SET DEFAULT")) return R::ckSetDefault;
  if (rest.starts_with(u"RESTRICT")) return R::ckRestrict;
  return R::ckNone;
}

}  // namespace

std::vector<TQXMySQLCommentKey> QXMySQLParseKeyComment(StringView ATable, StringView AComment) {
  std::vector<TQXMySQLCommentKey> keys;
  if (!AComment.starts_with(u"InnoDB")) return keys;
  // The first item is the storage note.
  size_t from = AComment.find(u';');
  while (from != npos) {
    const size_t end = AComment.find(u';', from + 1);
    const StringView item = AComment.substr(from + 1, end == npos ? npos : end - from - 1);
    from = end;
    const size_t open1 = item.find(u'(');
    const size_t close1 = open1 == npos ? npos : item.find(u')', open1 + 1);
    const size_t slash = close1 == npos ? npos : item.find(u'/', close1 + 1);
    const size_t open2 = slash == npos ? npos : item.find(u'(', slash + 1);
    const size_t close2 = open2 == npos ? npos : item.find(u')', open2 + 1);
    if (close2 == npos) continue;
    // ") REFER db/table(": a remark of the same marks without the word is none.
    constexpr StringView CRefer = u" REFER ";
    const size_t database = close1 + 1 + CRefer.size();
    if (database > slash || !SameText(item.substr(close1 + 1, CRefer.size()), CRefer)) continue;
    TQXMySQLCommentKey key;
    key.RefCatalog = UnquoteName(item.substr(database, slash - database));
    key.RefTable = UnquoteName(item.substr(slash + 1, open2 - slash - 1));
    key.Name = String(ATable) + u"_to_" + key.RefTable;
    key.Columns = CommentNames(item.substr(open1 + 1, close1 - open1 - 1));
    key.RefColumns = CommentNames(item.substr(open2 + 1, close2 - open2 - 1));
    const String rules = UpperCase(item.substr(close2 + 1));
    key.DeleteRule = CommentRule(rules, u"ON DELETE ");
    key.UpdateRule = CommentRule(rules, u"ON UPDATE ");
    keys.push_back(std::move(key));
  }
  return keys;
}

// =============================================================================================
// The command's readers

namespace {

template <class E>
Variant OrdOf(E AValue) {
  return Variant(static_cast<int32_t>(Ord(AValue)));
}

void AppendRow(TQXDatSTable* ATable, TQXVariantArray&& AValues) { ATable->GetRows()->Add(AValues); }

// A LIKE mask of the metadata request ("%", "_", escape "\"); ANoCase for the names the server
// compares without case (columns, indexes, keys).
bool PassesWildcard(const String& AWildcard, const Variant& AName, bool ANoCase) {
  if (AWildcard.empty()) return true;
  return !AName.IsNull() && QXStrLike(VarToStr(AName), AWildcard, ANoCase, u'%', u'_', u'\\');
}

}  // namespace

int TQXPhysMySQLCommand::FindColumn(const char16_t* AName, int ADefault) const {
  for (size_t i = 0; i < FColInfos.size(); ++i)
    if (SameText(FColInfos[i].FSourceName, AName)) return static_cast<int>(i);
  return ADefault >= 0 && ADefault < static_cast<int>(FColInfos.size()) ? ADefault : -1;
}

bool TQXPhysMySQLCommand::GetColumnValue(int AIndex, TQXDataType AType, void*& AValue, uint32_t& ALen) {
  ALen = 0;
  const char* data;
  unsigned long len;
  if (AIndex < 0 || !FCursor->GetData(static_cast<unsigned>(AIndex), data, len)) return false;
  bool notNull = true;
  if (!QXMySQLTextToValue(FCtx, FColInfos[static_cast<size_t>(AIndex)].FSourceName, data,
                          static_cast<uint32_t>(len), {}, AType, AValue, ALen, notNull) ||
      !notNull) {
    ALen = 0;
    return false;
  }
  return true;
}

Variant TQXPhysMySQLCommand::GetColumnText(int AIndex) {
  const char* data;
  unsigned long len;
  if (AIndex < 0 || !FCursor->GetData(static_cast<unsigned>(AIndex), data, len)) return Variant::Null();
  return Variant(Session()->GetEncoder().Decode(std::string_view(data, len)));
}

Variant TQXPhysMySQLCommand::GetColumnInt16(int AIndex) {
  void* value;
  uint32_t len;
  if (!GetColumnValue(AIndex, DT::dtInt16, value, len)) return Variant::Null();
  int16_t number;
  std::memcpy(&number, value, sizeof number);
  return Variant(static_cast<int32_t>(number));
}

String TQXPhysMySQLCommand::MetaCatalog() {
  return FMetaName.FCatalog.empty() ? GetMySQLConnection()->GetCurrentCatalog() : FMetaName.FCatalog;
}

void TQXPhysMySQLCommand::ParseTypeName(String& AType, TQXDataType& ADataType, int32_t& AScale, int32_t& APrec,
                                        uint32_t& ALen, TQXDataAttributes& AAttrs) {
  TQXMySQLTypeName type;
  QXMySQLParseTypeName(FCtx, AType, type);
  AType = type.BaseName;
  ADataType = type.DataType;
  AScale = type.Scale;
  APrec = type.Prec;
  ALen = type.Len;
  AAttrs = type.Attrs;
}

uint32_t TQXPhysMySQLCommand::FetchMetaRows(TQXDatSTable* ATable, uint32_t ARowsetSize) {
  auto next = [this](uint32_t AAdded) {
    if (!FCursor->Fetch(FRecordsFetched + AAdded + 1)) return false;
    ++FMetaRowsRead;
    return true;
  };
  switch (FMetaInfoKind) {
    case MK::mkProcArgs: return next(0) ? FetchProcArgs(ATable) : 0;
    case MK::mkForeignKeys:
    case MK::mkForeignKeyFields:
      // The catalog's rows are in the layout; a table status row holds the keys in its comment.
      if (FindColumn(u"FKEY_NAME", -1) < 0) {
        const int nameColumn = FindColumn(u"Name", 0);
        const String table = FMetaInfoKind == MK::mkForeignKeys ? FMetaName.FObject : FMetaName.FBaseObject;
        // The name is a LIKE pattern to the server: only the table's own row counts.
        while (next(0))
          if (VarToStr(GetColumnText(nameColumn)) == table) return FetchForeignKeys(ATable);
        return 0;
      }
      break;
    default: break;
  }
  // Server rows that make no metadata row are read past: a short rowset would end the fetch.
  uint32_t added = 0;
  while (added < ARowsetSize && next(added))
    if (FetchMetaRow(ATable, added)) ++added;
  return added;
}

bool TQXPhysMySQLCommand::FetchMetaRow(TQXDatSTable* ATable, uint32_t ARowIndex) {
  const int32_t recno = FRecordsFetched + static_cast<int32_t>(ARowIndex) + 1;
  // RECNO, CATALOG_NAME, SCHEMA_NAME (MySQL has none), then AValues.
  auto add = [&](std::initializer_list<Variant> AValues) {
    // SHOW TABLES lists the current database whatever the request names.
    const String catalog =
        FMetaInfoKind == MK::mkTables ? GetMySQLConnection()->GetCurrentCatalog() : MetaCatalog();
    TQXVariantArray values{Variant(recno), Variant(catalog), Variant::Null()};
    values.insert(values.end(), AValues.begin(), AValues.end());
    AppendRow(ATable, std::move(values));
    return true;
  };
  switch (FMetaInfoKind) {
    case MK::mkCatalogs:
      // SHOW DATABASES names its column after the pattern: the first column.
      AppendRow(ATable, {Variant(recno), GetColumnText(0)});
      return true;
    case MK::mkTables:
      // SHOW TABLES tells no kind: views count as tables of this session's own.
      if (!FTableKinds.Contains(TQXPhysTableKind::tkTable) || !FObjectScopes.Contains(TQXPhysObjectScope::osMy))
        return false;
      return add({GetColumnText(0), OrdOf(TQXPhysTableKind::tkTable), OrdOf(TQXPhysObjectScope::osMy)});
    case MK::mkTableFields: {
      String typeName = VarToStr(GetColumnText(FindColumn(u"Type", 1)));
      TQXDataType type;
      int32_t scale, prec;
      uint32_t len;
      TQXDataAttributes attrs;
      ParseTypeName(typeName, type, scale, prec, len, attrs);
      attrs.Include(A::caBase);
      if (SameText(VarToStr(GetColumnText(FindColumn(u"Null", 2))), u"YES")) attrs.Include(A::caAllowNull);
      // NULL is no default; an empty text is the default ''.
      if (!GetColumnText(FindColumn(u"Default", 4)).IsNull()) attrs.Include(A::caDefault);
      if (HasWord(VarToStr(GetColumnText(FindColumn(u"Extra", 5))), u"AUTO_INCREMENT")) {
        attrs.Include(A::caAutoInc);
        attrs.Include(A::caAllowNull);
      }
      return add({Variant(FMetaName.FObject), GetColumnText(FindColumn(u"Field", 0)), Variant(recno), OrdOf(type),
                  Variant(typeName), Variant(static_cast<uint32_t>(attrs.Bits())), Variant(prec), Variant(scale),
                  Variant(len)});
    }
    case MK::mkIndexes:
    case MK::mkPrimaryKey:
    case MK::mkIndexFields:
    case MK::mkPrimaryKeyFields: {
      const Variant table = GetColumnText(FindColumn(u"Table", 0));
      const Variant name = GetColumnText(FindColumn(u"Key_name", 2));
      const String nameText = VarToStr(name);
      const Variant nonUnique = GetColumnInt16(FindColumn(u"Non_unique", 1));
      TQXPhysIndexKind kind = !nonUnique.IsNull() && nonUnique.AsInteger() == 0
                                  ? TQXPhysIndexKind::ikUnique
                                  : TQXPhysIndexKind::ikNonUnique;
      if (kind == TQXPhysIndexKind::ikUnique && SameText(StringView(nameText).substr(0, 7), u"PRIMARY"))
        kind = TQXPhysIndexKind::ikPrimaryKey;
      const bool primary = kind == TQXPhysIndexKind::ikPrimaryKey;
      if (FMetaInfoKind == MK::mkIndexes || FMetaInfoKind == MK::mkPrimaryKey) {
        // The primary key only, once; an index of several columns once.
        if (FMetaInfoKind == MK::mkPrimaryKey && (!primary || !FMetaIndexName.empty())) return false;
        if (FMetaInfoKind == MK::mkIndexes && !PassesWildcard(FWildcard, name, true)) return false;
        const String catalog = MetaCatalog(), tableText = VarToStr(table);
        TQXDatSTableRowList* rows = ATable->GetRows();
        for (int r = 0; r < rows->GetCount(); ++r) {
          TQXDatSRow* row = rows->GetItemsI(r);
          if (VarToStr(row->GetData(1)) == catalog && row->GetData(2).IsNull() &&
              VarToStr(row->GetData(3)) == tableText && VarToStr(row->GetData(4)) == nameText)
            return false;
        }
        if (primary) FMetaIndexName = nameText;
        return add({table, name, primary ? name : Variant::Null(), OrdOf(kind)});
      }
      if (FMetaInfoKind == MK::mkPrimaryKeyFields) {
        if (!primary || (!FMetaIndexName.empty() && !SameText(FMetaIndexName, nameText))) return false;
        FMetaIndexName = nameText;
      } else if (!SameText(nameText, FMetaName.FObject)) {
        return false;
      }
      const Variant column = GetColumnText(FindColumn(u"Column_name", 4));
      if (!PassesWildcard(FWildcard, column, true)) return false;
      return add({table, name, column, GetColumnInt16(FindColumn(u"Seq_in_index", 3)),
                  GetColumnText(FindColumn(u"Collation", 5)), Variant::Null()});
    }
    case MK::mkProcs:
    case MK::mkForeignKeys:
    case MK::mkForeignKeyFields: {
      // The catalog queries name their columns as the layout does.
      TQXDatSColumnList* columns = ATable->GetColumns();
      TQXVariantArray values{Variant(recno)};
      for (int c = 1; c < columns->GetCount(); ++c) {
        TQXDatSColumn* column = columns->GetItemsI(c);
        const int index = FindColumn(column->GetName().c_str(), -1);
        values.push_back(column->GetDataType() == DT::dtInt16 ? GetColumnInt16(index) : GetColumnText(index));
      }
      AppendRow(ATable, std::move(values));
      return true;
    }
    default:
      // Schemas, packages, generators and result-set fields have no rows here.
      return false;
  }
}

uint32_t TQXPhysMySQLCommand::FetchProcArgs(TQXDatSTable* ATable) {
  const Variant mode = GetColumnText(FindColumn(u"sql_mode", 1));
  // "Create Procedure" or "Create Function"; NULL to an account that may run the routine but
  // not see its text.
  int createColumn = 2;
  for (size_t i = 0; i < FColInfos.size(); ++i)
    if (StringView(FColInfos[i].FSourceName).starts_with(u"Create ")) createColumn = static_cast<int>(i);
  const Variant text = createColumn < static_cast<int>(FColInfos.size()) ? GetColumnText(createColumn) : Variant::Null();
  if (text.IsNull()) return 0;
  const std::vector<TQXMySQLProcArg> args = QXMySQLParseProcArgs(VarToStr(text), HasWord(VarToStr(mode), u"ANSI_QUOTES"));
  const String catalog = MetaCatalog();
  uint32_t rows = 0;
  int16_t position = 0;
  for (const TQXMySQLProcArg& arg : args) {
    ++position;
    if (!PassesWildcard(FWildcard, Variant(arg.Name), false)) continue;
    String typeName = arg.Type;
    TQXDataType type;
    int32_t scale, prec;
    uint32_t len;
    TQXDataAttributes attrs;
    ParseTypeName(typeName, type, scale, prec, len, attrs);
    ++rows;
    AppendRow(ATable, {Variant(static_cast<int32_t>(rows)), Variant(catalog), Variant::Null(), Variant::Null(),
                       Variant(FMetaName.FObject), Variant(0), Variant(arg.Name), Variant(static_cast<int32_t>(position)),
                       OrdOf(arg.Mode), OrdOf(type), Variant::Null(), Variant(static_cast<uint32_t>(attrs.Bits())),
                       Variant(prec), Variant(scale), Variant(len)});
  }
  return rows;
}

uint32_t TQXPhysMySQLCommand::FetchForeignKeys(TQXDatSTable* ATable) {
  const String table = VarToStr(GetColumnText(FindColumn(u"Name", 0)));
  const int comment =
      FindColumn(u"Comment", GetMySQLConnection()->GetServerVersion() < CVersion41 ? 14 : 15);
  const std::vector<TQXMySQLCommentKey> keys = QXMySQLParseKeyComment(table, VarToStr(GetColumnText(comment)));
  const String catalog = MetaCatalog();
  uint32_t rows = 0;
  for (const TQXMySQLCommentKey& key : keys) {
    if (FMetaInfoKind == MK::mkForeignKeys) {
      if (!PassesWildcard(FWildcard, Variant(key.Name), true)) continue;
      ++rows;
      AppendRow(ATable, {Variant(static_cast<int32_t>(rows)), Variant(catalog), Variant::Null(), Variant(table),
                         Variant(key.Name), Variant(key.RefCatalog), Variant::Null(), Variant(key.RefTable),
                         OrdOf(key.DeleteRule), OrdOf(key.UpdateRule)});
      continue;
    }
    if (!SameText(key.Name, FMetaName.FObject)) continue;
    for (size_t i = 0; i < key.Columns.size() && i < key.RefColumns.size(); ++i) {
      if (!PassesWildcard(FWildcard, Variant(key.Columns[i]), true)) continue;
      ++rows;
      AppendRow(ATable, {Variant(static_cast<int32_t>(rows)), Variant(catalog), Variant::Null(), Variant(table),
                         Variant(key.Name), Variant(key.Columns[i]), Variant(key.RefColumns[i]),
                         Variant(static_cast<int32_t>(i + 1))});
    }
    break;
  }
  return rows;
}

}  // namespace Quonix
