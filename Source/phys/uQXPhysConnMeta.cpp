/*
 * Answers questions about a database dialect for a connection: what it supports, how names are
 * split, folded, quoted and joined again, what SQL an escape sequence becomes, and which kind of
 * command a statement is. The simple getters give neutral answers that a dialect overrides, and
 * the longer algorithms are built on those getters, so changing one answer changes how names are
 * handled. Initialize has to run before names are decoded, because it derives the part limit and
 * the quote set from the overridable answers. Decoding fills a TQXPhysParsedName, which the
 * command and the connection may complete, and encoding turns one back into text. Escapes enter
 * through TranslateEscapeSequence, which removes literal quotes and hands each kind to its own
 * method. Failures leave through Error, which does not return.
 */
#include "uQXPhysConnMeta.h"

#include <array>
#include <unordered_map>

#include "RtlLocale.h"
#include "RtlString.h"
#include "uQXDatSManager.h"
#include "uQXStanError.h"

namespace Quonix {

using enum TQXPhysNamePart;
using enum TQXPhysEscapeKind;
using enum TQXPhysEscapeFunction;
using enum TQXPhysCommandKind;

namespace {

// The SQL-92 reserved words; dialects add their own.
constexpr const char16_t* CKeywords =
    u"ABSOLUTE,ACTION,ADA,ADD,ALL,ALLOCATE,ALTER,AND,ANY,ARE,AS,ASC,ASSERTION,AT,AUTHORIZATION,AVG,BEGIN,BETWEEN,"
    u"BIT,BIT_LENGTH,BOTH,BY,CASCADE,CASCADED,CASE,CAST,CATALOG,CHAR,CHAR_LENGTH,CHARACTER,CHARACTER_LENGTH,"
    u"CHECK,CLOSE,COALESCE,COLLATE,COLLATION,COLUMN,COMMIT,CONNECT,CONNECTION,CONSTRAINT,CONSTRAINTS,CONTINUE,"
    u"CONVERT,CORRESPONDING,COUNT,CREATE,CROSS,CURRENT,CURRENT_DATE,CURRENT_TIME,CURRENT_TIMESTAMP,CURRENT_USER,"
    u"CURSOR,DATE,DAY,DEALLOCATE,DEC,DECIMAL,DECLARE,DEFAULT,DEFERRABLE,DEFERRED,DELETE,DESC,DESCRIBE,DESCRIPTOR,"
    u"DIAGNOSTICS,DISCONNECT,DISTINCT,DOMAIN,DOUBLE,DROP,ELSE,END,END-EXEC,ESCAPE,EXCEPT,EXCEPTION,EXEC,EXECUTE,"
    u"EXISTS,EXTERNAL,EXTRACT,FALSE,FETCH,FIRST,FLOAT,FOR,FOREIGN,FORTRAN,FOUND,FROM,FULL,GET,GLOBAL,GO,GOTO,GRANT,"
    u"GROUP,HAVING,HOUR,IDENTITY,IMMEDIATE,IN,INCLUDE,INDEX,INDICATOR,INITIALLY,INNER,INPUT,INSENSITIVE,INSERT,INT,"
    u"INTEGER,INTERSECT,INTERVAL,INTO,IS,ISOLATION,JOIN,KEY,LANGUAGE,LAST,LEADING,LEFT,LEVEL,LIKE,LOCAL,LOWER,"
    u"MATCH,MAX,MIN,MINUTE,MODULE,MONTH,NAMES,NATIONAL,NATURAL,NCHAR,NEXT,NO,NONE,NOT,NULL,NULLIF,NUMERIC,"
    u"OCTET_LENGTH,OF,ON,ONLY,OPEN,OPTION,OR,ORDER,OUTER,OUTPUT,OVERLAPS,PAD,PARTIAL,PASCAL,PLI,POSITION,PRECISION,"
    u"PREPARE,PRESERVE,PRIMARY,PRIOR,PRIVILEGES,PROCEDURE,PUBLIC,READ,REAL,REFERENCES,RELATIVE,RESTRICT,REVOKE,"
    u"RIGHT,ROLLBACK,ROWS,SCHEMA,SCROLL,SECOND,SECTION,SELECT,SESSION,SESSION_USER,SET,SIZE,SMALLINT,SOME,SPACE,"
    u"SQL,SQLCA,SQLCODE,SQLERROR,SQLSTATE,SQLWARNING,SUBSTRING,SUM,SYSTEM_USER,TABLE,TEMPORARY,THEN,TIME,TIMESTAMP,"
    u"TIMEZONE_HOUR,TIMEZONE_MINUTE,TO,TRAILING,TRANSACTION,TRANSLATE,TRANSLATION,TRIM,TRUE,UNION,UNIQUE,UNKNOWN,"
    u"UPDATE,UPPER,USAGE,USER,USING,VALUE,VALUES,VARCHAR,VARYING,VIEW,WHEN,WHENEVER,WHERE,WITH,WORK,WRITE,YEAR,"
    u"ZONE";

// The order is the order of preference when a name gets quoted. InternalDecodeObjName also uses
// the position in this table as its level number, with arrays of three, so a fourth level needs
// changes there too.
constexpr TQXPhysNameQuoteLevel CQuoteLevels[] = {TQXPhysNameQuoteLevel::ncDefault, TQXPhysNameQuoteLevel::ncSecond,
                                                  TQXPhysNameQuoteLevel::ncThird};

// A name has at most these four parts besides its link.
constexpr TQXPhysNamePart CCountedParts[] = {npCatalog, npSchema, npBaseObject, npObject};

// A dialect reports a missing quote as NUL or a blank. Without this test a blank at both ends of a
// name could pass for quoting.
bool IsRealQuote(WideChar AChar) { return AChar != u'\0' && AChar != u' '; }

// Passes the four parts of a name through ARule(part text, part kind).
template <class F>
void ForEachPart(TQXPhysParsedName& AName, F ARule) {
  // Each part is passed by reference, so a rule can rewrite it in place. The link is not among the
  // parts and therefore passes through normalising and quoting unchanged.
  ARule(AName.FCatalog, npCatalog);
  ARule(AName.FSchema, npSchema);
  ARule(AName.FBaseObject, npBaseObject);
  ARule(AName.FObject, npObject);
}

// True when AText holds AQuote only in pairs (the way a quote is written inside its own quotes).
bool QuotesPaired(StringView AText, WideChar AQuote) {
  for (size_t i = 0; i < AText.size(); ++i)
    if (AText[i] == AQuote) {
      // Pairs are consumed from the left: a""b passes, a"b fails, and three quotes in a row fail
      // because the third has no partner.
      if (i + 1 >= AText.size() || AText[i + 1] != AQuote) return false;
      ++i;
    }
  return true;
}

// The text of an escape's literal argument. A macro renders its value as one SQL string literal
// with embedded quotes doubled ({s 'O''Brien'}); that literal, blanks around it aside, yields its
// value. Any other argument loses one pair of enclosing quotes, when it has them, and is taken as
// written; the renderings quote it anew, so the text cannot end a literal early either way.
String UnquoteArg(const String& AArg) {
  String trimmed = Trim(AArg);
  if (trimmed.size() >= 2 && trimmed.front() == u'\'' && trimmed.back() == u'\'') {
    // The well-formed case: 'O''Brien' has the inner text O''Brien, whose quotes are paired, so
    // the value is O'Brien. A bare '' gives an empty value.
    StringView inner = StringView(trimmed).substr(1, trimmed.size() - 2);
    if (QuotesPaired(inner, u'\'')) return StringReplace(inner, u"''", u"'", {TReplaceFlag::rfReplaceAll});
  }
  // Reached when the inner quotes are not paired: 'a'b' becomes a'b with nothing collapsed. The
  // test looks at the untrimmed argument, so blanks outside the quotes make the argument come back
  // unchanged.
  if (AArg.size() >= 3 && AArg.front() == u'\'' && AArg.back() == u'\'') return AArg.substr(1, AArg.size() - 2);
  return AArg;
}

// Only ASCII letters count. A name with other letters is not valid in the sense of IsNameValid and
// so ends up quoted.
bool IsFirstNameChar(WideChar c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_'; }

// "#" is no name character: SQLite (among others) reads it as a parameter mark.
bool IsNameChar(WideChar c) { return IsFirstNameChar(c) || (c >= u'0' && c <= u'9') || c == u'$'; }

// The escape function of each upper-case name: every function's own name (its identifier without
// "ef"), and the other names some functions go by. ATAN2 and COT have no name of their own.
const std::unordered_map<String, TQXPhysEscapeFunction>& EscapeFunctionNames() {
  // The table is built once, on first use, and C++ makes that initialisation thread-safe.
  // Afterwards it is only read.
  static const std::unordered_map<String, TQXPhysEscapeFunction> names = [] {
    std::unordered_map<String, TQXPhysEscapeFunction> m;
    for (int i = 0; i < EnumCount<TQXPhysEscapeFunction>(); ++i) {
      auto f = static_cast<TQXPhysEscapeFunction>(i);
      // The part after the two-letter prefix becomes the key, so an identifier added to the
      // enumeration is recognised without touching this table. Renaming an identifier changes the
      // name users can write in an escape.
      if (f != efATAN2 && f != efCOT && f != efNONE) m.emplace(GetEnumName(f).substr(2), f);
    }
    m.emplace(u"CHARACTER_LENGTH", efCHAR_LENGTH);
    m.emplace(u"CURRENT_DATE", efCURDATE);
    m.emplace(u"CURRENT_TIME", efCURTIME);
    m.emplace(u"CURRENT_TIMESTAMP", efNOW);
    m.emplace(u"IIF", efIF);
    return m;
  }();
  return names;
}

}  // namespace

// =============================================================================================
// Construction and lifetime

TQXPhysConnectionMetadata::TQXPhysConnectionMetadata(TQXPhysMetadataOwner* AConnectionObj, int64_t AServerVersion,
                                                     int64_t AClientVersion, bool AIsUnicode)
    : FServerVersion(AServerVersion),
      FClientVersion(AClientVersion),
      FIsUnicode(AIsUnicode),
      FConnectionObj(AConnectionObj),
      FKeywords(std::make_unique<TStringList>()) {
  // IsKeyword looks words up with Find, which relies on a sorted list. Duplicates are accepted so
  // that a dialect may add a word that is already in the standard list.
  FKeywords->SetSorted(true);
  FKeywords->SetDuplicates(TDuplicates::dupAccept);
  AddKeywords(CKeywords);
  if (FConnectionObj)
    if (IPtr<IQXStanConnectionDef> def = FConnectionObj->GetConnectionDef())
      FCISearch = def->GetAsBoolean(u"MetaCaseIns");
}

TQXPhysConnectionMetadata::~TQXPhysConnectionMetadata() { FConnectionObj = nullptr; }

// This cannot be part of the constructor: both steps call virtual getters, and during construction
// of this base class those would give the neutral answers instead of the dialect's. Until it has
// run the quote set is empty, so IsNameQuoted finds no name quoted.
void TQXPhysConnectionMetadata::Initialize() {
  ConfigNameParts();
  ConfigQuoteChars();
}

// With a connection, references are counted on the connection, so holding the metadata keeps the
// connection alive. FHeld tracks how many of those references were taken through this object.
// Without a connection the object counts its own.
int32_t TQXPhysConnectionMetadata::_AddRef() {
  if (!FConnectionObj) return TInterfacedObject::_AddRef();
  FHeld.fetch_add(1, std::memory_order_relaxed);
  return FConnectionObj->_AddRef();
}

int32_t TQXPhysConnectionMetadata::_Release() {
  if (!FConnectionObj) return TInterfacedObject::_Release();
  // The counter has to go down before the connection is released. After that call this object may
  // be gone, so no member may be touched.
  FHeld.fetch_sub(1, std::memory_order_acq_rel);
  // The connection's last reference frees the connection and this object with it.
  return FConnectionObj->_Release();
}

void TQXPhysConnectionMetadata::AddKeywords(const String& ACommaText) {
  TStringList words;
  words.SetCommaText(ACommaText);
  for (int i = 0; i < words.GetCount(); ++i) FKeywords->Add(words.Get(i));
}

// Callers rely on this not returning: EscapeFuncToID uses its iterator right after the check, and
// ExtractAsDatePart ends on such a call without a return value. The error's layers are "Phys" and
// then the driver's ID, when there is one.
void TQXPhysConnectionMetadata::Error(int ACode, TVarRecList AArgs) {
  TQXStringArray layers{u"Phys"};
  if (FConnectionObj) {
    String driverID = FConnectionObj->GetDriverID();
    if (!driverID.empty()) layers.push_back(driverID);
  }
  QXException(this, layers, ACode, AArgs);
  // The metadata offers no error handler that could have cleared the error.
  QXAssertionFailed("QXException returned", __FILE__, __LINE__);
}

// =============================================================================================
// Virtual operations: the neutral answers

TQXRDBMSKind TQXPhysConnectionMetadata::GetKind() { return TQXRDBMSKind::mkOther; }
int64_t TQXPhysConnectionMetadata::GetClientVersion() { return FClientVersion; }
int64_t TQXPhysConnectionMetadata::GetServerVersion() { return FServerVersion; }
bool TQXPhysConnectionMetadata::GetIsUnicode() { return FIsUnicode; }
bool TQXPhysConnectionMetadata::GetIsFileBased() { return false; }
bool TQXPhysConnectionMetadata::GetTxSupported() { return true; }
bool TQXPhysConnectionMetadata::GetTxNested() { return false; }
bool TQXPhysConnectionMetadata::GetTxMultiple() { return false; }
bool TQXPhysConnectionMetadata::GetTxSavepoints() { return false; }
bool TQXPhysConnectionMetadata::GetTxAutoCommit() { return true; }
bool TQXPhysConnectionMetadata::GetTxAtomic() { return false; }
bool TQXPhysConnectionMetadata::GetEventSupported() { return false; }
String TQXPhysConnectionMetadata::GetEventKinds() { return String(); }
bool TQXPhysConnectionMetadata::GetGeneratorSupported() { return false; }
int TQXPhysConnectionMetadata::GetParamNameMaxLength() { return 32; }
// With these two parts and the neutral "." separator, A.B decodes to base object A and object B,
// while A.B.C has one part too many and fails.
TQXPhysNameParts TQXPhysConnectionMetadata::GetNameParts() { return {npBaseObject, npObject}; }
TQXPhysNameParts TQXPhysConnectionMetadata::GetNameQuotedCaseSensParts() {
  return {npCatalog, npSchema, npDBLink, npBaseObject, npObject};
}
// Together with the two neighbouring answers this gives the usual folding: an unquoted abc becomes
// ABC in every part, and a quoted "abc" keeps its case.
TQXPhysNameParts TQXPhysConnectionMetadata::GetNameCaseSensParts() { return {}; }
TQXPhysNameParts TQXPhysConnectionMetadata::GetNameDefLowCaseParts() { return {}; }

// Only the default level has quotes here. The NUL of the other levels makes GetQuotePair skip
// them.
WideChar TQXPhysConnectionMetadata::GetNameQuoteChar(TQXPhysNameQuoteLevel AQuote, TQXPhysNameQuoteSide) {
  return AQuote == TQXPhysNameQuoteLevel::ncDefault ? u'"' : u'\0';
}

WideChar TQXPhysConnectionMetadata::GetCatalogSeparator() { return u'.'; }
WideChar TQXPhysConnectionMetadata::GetSchemaSeparator() { return u'.'; }
TQXPhysInsertHBlobMode TQXPhysConnectionMetadata::GetInsertHBlobMode() { return TQXPhysInsertHBlobMode::hmInInsert; }
bool TQXPhysConnectionMetadata::GetIdentitySupported() { return true; }
bool TQXPhysConnectionMetadata::GetIdentityInsertSupported() { return false; }
bool TQXPhysConnectionMetadata::GetIdentityInWhere() { return true; }
TQXPhysParamMark TQXPhysConnectionMetadata::GetNamedParamMark() { return TQXPhysParamMark::prQMark; }
// This follows the named mark, so a dialect that overrides only GetNamedParamMark changes both.
TQXPhysParamMark TQXPhysConnectionMetadata::GetPositionedParamMark() { return GetNamedParamMark(); }
bool TQXPhysConnectionMetadata::GetSelectWithoutFrom() { return true; }
bool TQXPhysConnectionMetadata::GetLockNoWait() { return false; }
bool TQXPhysConnectionMetadata::GetAsyncAbortSupported() { return false; }
String TQXPhysConnectionMetadata::GetCommandSeparator() { return u";"; }
TQXTextEndOfLine TQXPhysConnectionMetadata::GetLineSeparator() { return TQXTextEndOfLine::elDefault; }
TQXPhysArrayExecMode TQXPhysConnectionMetadata::GetArrayExecMode() {
  return TQXPhysArrayExecMode::aeUpToFirstError;
}
TQXPhysLimitOptions TQXPhysConnectionMetadata::GetLimitOptions() { return {TQXPhysLimitOption::loRows}; }
// The two values belong together: they describe a server that sorts NULL below other values, first
// in ascending and last in descending order.
TQXPhysNullLocations TQXPhysConnectionMetadata::GetNullLocation() {
  return {TQXPhysNullLocation::nlAscFirst, TQXPhysNullLocation::nlDescLast};
}
bool TQXPhysConnectionMetadata::GetServerCursorSupported() { return true; }
bool TQXPhysConnectionMetadata::GetColumnOriginProvided() { return true; }
bool TQXPhysConnectionMetadata::GetTruncateSupported() { return true; }
TQXPhysDefaultValues TQXPhysConnectionMetadata::GetDefValuesSupported() { return TQXPhysDefaultValues::dvDef; }
bool TQXPhysConnectionMetadata::GetInlineRefresh() { return false; }

// =============================================================================================
// Quoted names

void TQXPhysConnectionMetadata::ConfigNameParts() {
  TQXPhysNameParts parts = GetNameParts();
  // The link is not counted, because it follows "@" and never takes a slot in the list of parts
  // that InternalDecodeObjName collects.
  FMaximumNameParts = 0;
  for (TQXPhysNamePart part : CCountedParts)
    if (parts.Contains(part)) ++FMaximumNameParts;
}

void TQXPhysConnectionMetadata::ConfigQuoteChars() {
  FQuoteChars = TQXCharSet();
  for (TQXPhysNameQuoteLevel level : CQuoteLevels)
    for (TQXPhysNameQuoteSide side : {TQXPhysNameQuoteSide::nsLeft, TQXPhysNameQuoteSide::nsRight}) {
      WideChar c = GetNameQuoteChar(level, side);
      // The set is indexed by a byte. A wider character has to stay out, since the cast would turn
      // it into a different one, U+201C into 0x1C for instance.
      if (IsRealQuote(c) && c <= 0xFF) FQuoteChars.Include(static_cast<uint8_t>(c));
    }
}

// Both characters are set even when the answer is false, but they are usable as quotes only when
// it is true. A level with just one real quote counts as absent.
bool TQXPhysConnectionMetadata::GetQuotePair(TQXPhysNameQuoteLevel ALevel, WideChar& ALeft, WideChar& ARight) {
  ALeft = GetNameQuoteChar(ALevel, TQXPhysNameQuoteSide::nsLeft);
  ARight = GetNameQuoteChar(ALevel, TQXPhysNameQuoteSide::nsRight);
  return IsRealQuote(ALeft) && IsRealQuote(ARight);
}

// More than two characters are required, so a bare pair of quotes is no quoted name. Only the two
// ends are compared; whether the quotes inside are doubled is checked by IsNameSafe.
bool TQXPhysConnectionMetadata::IsQuotedBase(const String& AName, WideChar ALeft, WideChar ARight) {
  return AName.size() > 2 && IsRealQuote(ALeft) && IsRealQuote(ARight) && AName.front() == ALeft &&
         AName.back() == ARight;
}

String TQXPhysConnectionMetadata::UnQuoteBase(const String& AName, WideChar ALeft, WideChar ARight) {
  if (!IsQuotedBase(AName, ALeft, ARight)) return AName;
  String inner = AName.substr(1, AName.size() - 2);
  // Only the right quote is written doubled inside a name: "a""b" gives a"b, and [a]]b] gives a]b.
  // When the inner quotes are not all paired, the text is returned as it stands rather than half
  // collapsed.
  if (inner.find(ARight) == String::npos || !QuotesPaired(inner, ARight)) return inner;
  return StringReplace(inner, String(2, ARight), String(1, ARight), {TReplaceFlag::rfReplaceAll});
}

bool TQXPhysConnectionMetadata::IsNameQuoted(const String& AName) {
  // The set holds the quotes of all levels, so most unquoted names are turned down here without
  // asking the dialect for its pairs.
  if (AName.size() < 3 || !CharInSet(AName.front(), FQuoteChars)) return false;
  WideChar left, right;
  for (TQXPhysNameQuoteLevel level : CQuoteLevels)
    if (GetQuotePair(level, left, right) && IsQuotedBase(AName, left, right)) return true;
  return false;
}

String TQXPhysConnectionMetadata::UnQuoteObjName(const String& AName) {
  for (TQXPhysNameQuoteLevel level : CQuoteLevels) {
    String result = UnQuoteBase(AName, GetNameQuoteChar(level, TQXPhysNameQuoteSide::nsLeft),
                                GetNameQuoteChar(level, TQXPhysNameQuoteSide::nsRight));
    // Removing quotes always shortens a name, so a difference means this level matched. Returning
    // at once strips one layer only.
    if (result != AName) return result;
  }
  return AName;
}

String TQXPhysConnectionMetadata::QuoteObjName(const String& AName) {
  if (AName.empty() || IsNameQuoted(AName)) return AName;
  WideChar left, right;
  // The first level whose characters do not occur in the name is taken. With the levels "" and [],
  // the name a"b cannot use the first and becomes [a"b]. Nothing is doubled here, unlike in
  // QuoteRawName.
  for (TQXPhysNameQuoteLevel level : CQuoteLevels)
    if (GetQuotePair(level, left, right) && AName.find(left) == String::npos && AName.find(right) == String::npos)
      return left + AName + right;
  // No level can wrap it: it stays as it is (IsNameSafe tells whether it may reach SQL).
  return AName;
}

// The name is taken literally: quotes at its ends belong to it and are not read as quoting. With
// the neutral quotes the three characters "a" become """a""", where QuoteObjName would return them
// unchanged.
String TQXPhysConnectionMetadata::QuoteRawName(const String& AName, TQXPhysNamePart APart) {
  // A valid name holds no quote character, so QuoteNameIfReq cannot take it for a quoted one.
  if (AName.empty() || IsNameValid(AName)) return QuoteNameIfReq(AName, APart);
  WideChar left, right;
  for (TQXPhysNameQuoteLevel level : CQuoteLevels)
    if (GetQuotePair(level, left, right))
      return left + StringReplace(AName, String(1, right), String(2, right), {TReplaceFlag::rfReplaceAll}) + right;
  // A dialect without quotes: IsNameSafe refuses what cannot stand in SQL unquoted.
  return AName;
}

// An empty name is valid, so callers for whom that matters test for it first. A1$ is valid; 1A is
// not, since a digit or "$" cannot come first.
bool TQXPhysConnectionMetadata::IsNameValid(const String& AName) {
  for (size_t i = 0; i < AName.size(); ++i)
    if (i == 0 ? !IsFirstNameChar(AName[i]) : !IsNameChar(AName[i])) return false;
  return true;
}

// The test concerns characters only, so an empty name and a bare keyword both pass. "a""b" passes
// because the inner quote is doubled, while "a"."b" fails although IsNameQuoted accepts it by its
// ends.
bool TQXPhysConnectionMetadata::IsNameSafe(const String& AName) {
  if (IsNameValid(AName)) return true;
  WideChar left, right;
  for (TQXPhysNameQuoteLevel level : CQuoteLevels)
    if (GetQuotePair(level, left, right) && IsQuotedBase(AName, left, right) &&
        QuotesPaired(StringView(AName).substr(1, AName.size() - 2), right))
      return true;
  return false;
}

bool TQXPhysConnectionMetadata::IsKeyword(const String& AName) {
  int index;
  return FKeywords->Find(AName, index);
}

void TQXPhysConnectionMetadata::GetKeywords(TStrings* AList) { AList->Assign(FKeywords.get()); }

// These are the SQL-92 words alone as one comma-separated text. Words a dialect added through
// AddKeywords are found only in GetKeywords.
String TQXPhysConnectionMetadata::GetStandardKeywords() { return CKeywords; }

// =============================================================================================
// Normalised names

String TQXPhysConnectionMetadata::InternalFoldCase(const String& AName, bool ALower) {
  return ALower ? AnsiLowerCase(AName) : AnsiUpperCase(AName);
}

String TQXPhysConnectionMetadata::NormObjName(const String& AName, TQXPhysNamePart APart) {
  if (AName.empty()) return AName;
  const bool lower = GetNameDefLowCaseParts().Contains(APart);
  // A quoted name keeps its quotes either way. Its case is folded only for a part where the
  // dialect ignores case even inside quotes.
  if (IsNameQuoted(AName))
    return GetNameQuotedCaseSensParts().Contains(APart) ? AName : InternalFoldCase(AName, lower);
  // Folding comes before quoting, because inside quotes the case may count. With the neutral
  // answers abc gives ABC, order gives "ORDER" as it is a keyword, and my name gives "MY NAME".
  String result = GetNameCaseSensParts().Contains(APart) ? AName : InternalFoldCase(AName, lower);
  if (!IsNameValid(result) || IsKeyword(result)) result = QuoteObjName(result);
  return result;
}

String TQXPhysConnectionMetadata::QuoteNameIfReq(const String& AName, TQXPhysNamePart APart) {
  if (AName.empty() || IsNameQuoted(AName)) return AName;
  // The name may stay bare only if the server would read it back as the same name: it keeps the
  // case of bare names, ignores case even in quotes, or folding changes nothing. With the neutral
  // answers ABC stays ABC and abc becomes "abc". Unlike NormObjName this never changes the case.
  if (IsNameValid(AName) && !IsKeyword(AName) &&
      (GetNameCaseSensParts().Contains(APart) || !GetNameQuotedCaseSensParts().Contains(APart) ||
       InternalFoldCase(AName, GetNameDefLowCaseParts().Contains(APart)) == AName))
    return AName;
  return QuoteObjName(AName);
}

// =============================================================================================
// Decoding and encoding

bool TQXPhysConnectionMetadata::InternalDecodeObjName(const String& AName, TQXPhysParsedName& AParsedName,
                                                      IQXPhysCommand*, bool ARaise) {
  QX_ASSERT(FMaximumNameParts > 0);  // Initialize has run
  // The result is cleared first, so nothing from an earlier decode survives. An empty name is a
  // success with empty parts.
  AParsedName = TQXPhysParsedName();
  if (AName.empty()) return true;

  const TQXPhysNameParts nameParts = GetNameParts();
  const bool hasCatalog = nameParts.Contains(npCatalog);
  const bool hasSchema = nameParts.Contains(npSchema);
  // The schema separator also stands between a base object and its object ("PKG.PROC"), as
  // InternalEncodeObjName writes it, so it splits a name that has either part.
  const bool splitsAtSchemaSep = hasSchema || nameParts.Contains(npBaseObject);
  const WideChar catalogSep = GetCatalogSeparator();
  const WideChar schemaSep = GetSchemaSeparator();
  WideChar left[3], right[3];
  for (int i = 0; i < 3; ++i) {
    left[i] = GetNameQuoteChar(CQuoteLevels[i], TQXPhysNameQuoteSide::nsLeft);
    right[i] = GetNameQuoteChar(CQuoteLevels[i], TQXPhysNameQuoteSide::nsRight);
  }

  // The parts as they are found; at most four, so no list is needed.
  std::array<String, 4> parts;
  int count = 0;
  size_t start = 0;
  bool catalogGiven = false;
  bool parsed = true;
  bool linked = false;
  int openLevel = -1;  // quotes of at most one level are open at a time
  auto append = [&](size_t AEnd) {
    // A name with more parts than the dialect has fails here, which also keeps the index inside
    // the array of four.
    if (count >= FMaximumNameParts || AEnd < start) return false;
    // Blanks around a separator are dropped, so "a . b" gives a and b. Quotes stay on the part,
    // because NormObjName needs them later to tell whether the case counts.
    parts[count++] = Trim(StringView(AName).substr(start, AEnd - start));
    return true;
  };

  for (size_t i = 0; i < AName.size() && parsed; ++i) {
    const WideChar c = AName[i];
    if (CharInSet(c, FQuoteChars)) {
      int level = 0;
      while (level < 3 && c != left[level] && c != right[level]) ++level;
      // With the levels "" and [], the name [a"b].c opens level 1 at "[", skips the double quote
      // as text of another level, closes at "]" and only then splits at the dot.
      if (level == 3 || (openLevel >= 0 && openLevel != level)) continue;  // plain text in other quotes
      if (c == left[level])
        openLevel = left[level] == right[level] && openLevel == level ? -1 : level;
      else
        openLevel = -1;
    } else if (openLevel < 0) {
      if ((hasCatalog && c == catalogSep) || (splitsAtSchemaSep && c == schemaSep)) {
        parsed = append(i);
        // With different separators, seeing the catalog's own shows that the first part is a
        // catalog. With equal separators this cannot be told, and the part is assigned by position
        // alone.
        if (c == catalogSep && catalogSep != schemaSep) catalogGiven = true;
        start = i + 1;
      } else if (c == u'@') {
        // The part before "@" is stored now, because the loop ends here and the final append is
        // skipped for a linked name. All that follows the first unquoted "@" becomes the link as
        // written, without being split or trimmed.
        parsed = append(i);
        AParsedName.FLink = AName.substr(i + 1);
        linked = true;
        break;
      }
    }
  }
  // The last part has no separator after it and is added here. A quote still open at the end makes
  // the name malformed.
  if (parsed && !linked) parsed = openLevel < 0 && append(AName.size());

  if (parsed) {
    // From the last part backwards: object, base object (only in a name with every part),
    // schema, catalog.
    int i = count - 1;
    // At least one part was appended if parsing succeeded, so the index is valid. In a dialect
    // with schema, base object and object, SCOTT.PKG.PROC fills all three, while SCOTT.PROC has
    // fewer parts than the maximum and gives schema SCOTT and object PROC.
    AParsedName.FObject = parts[i--];
    if (count == FMaximumNameParts && nameParts.Contains(npBaseObject) && i >= 0) AParsedName.FBaseObject = parts[i--];
    // The first part is left for the catalog when its own separator was seen. With ":" for
    // catalogs, cat:obj skips the schema and gives catalog cat, while cat:sch.obj still has two
    // parts left here and fills both.
    if (hasSchema && i >= 0 && (i >= 1 || !catalogGiven)) AParsedName.FSchema = parts[i--];
    if (hasCatalog && i >= 0) AParsedName.FCatalog = parts[i--];
    parsed = i < 0;
  }
  if (!parsed) {
    // The parts may be half filled by now, so a failed decode hands back an empty result, whether
    // or not it raises.
    AParsedName = TQXPhysParsedName();
    if (ARaise) Error(331, {AName});
  }
  return parsed;
}

void TQXPhysConnectionMetadata::InternalOverrideNameByCommand(TQXPhysParsedName& AParsedName,
                                                              IQXPhysCommand* ACommand) {
  if (ACommand) {
    // The command's values fill gaps only; a part given in the name itself wins over them.
    if (AParsedName.FCatalog.empty()) AParsedName.FCatalog = ACommand->GetCatalogName();
    if (AParsedName.FSchema.empty()) AParsedName.FSchema = ACommand->GetSchemaName();
    if (AParsedName.FBaseObject.empty()) {
      String base = ACommand->GetBaseObjectName();
      if (base.find(GetCatalogSeparator()) != String::npos || base.find(GetSchemaSeparator()) != String::npos) {
        // A qualified base object ("SCOTT.PKG"): its qualifiers fill the name's and its last part
        // is the base object itself.
        TQXPhysParsedName decoded;
        InternalDecodeObjName(base, decoded, ACommand, true);
        if (!decoded.FCatalog.empty()) AParsedName.FCatalog = decoded.FCatalog;
        if (!decoded.FSchema.empty()) AParsedName.FSchema = decoded.FSchema;
        // In a dialect with schema, base object and object, SCOTT.PKG decodes as schema SCOTT and
        // object PKG. The object is then the base object wanted here.
        if (!decoded.FObject.empty()) base = decoded.FObject;
      }
      AParsedName.FBaseObject = base;
    }
  }
  // The connection sees the name last, after the command's values are in, so it can act on the
  // completed parts.
  if (FConnectionObj) FConnectionObj->InternalOverrideNameByCommand(AParsedName, ACommand);
}

bool TQXPhysConnectionMetadata::DecodeObjName(const String& AName, TQXPhysParsedName& AParsedName,
                                              IQXPhysCommand* ACommand, TQXPhysDecodeOptions AOpts) {
  using enum TQXPhysDecodeOption;
  // The whole text is one object name here: a separator in it does not split it, and neither the
  // command nor the connection adds qualifiers.
  if (AOpts.Contains(doSubObj)) {
    AParsedName = TQXPhysParsedName();
    AParsedName.FObject = AOpts.Contains(doNormalize) ? NormObjName(AName, npObject) : AName;
    if (AOpts.Contains(doUnquote)) AParsedName.FObject = UnQuoteObjName(AParsedName.FObject);
    return true;
  }
  if (!InternalDecodeObjName(AName, AParsedName, ACommand, !AOpts.Contains(doNotRaise))) return false;
  // The order of the following steps matters. Defaults go in first so that they are normalised
  // like the written parts, and unquoting comes last because a case-sensitive name without its
  // quotes would be folded by NormObjName.
  if (ACommand) InternalOverrideNameByCommand(AParsedName, ACommand);
  if (AOpts.Contains(doNormalize))
    ForEachPart(AParsedName, [this](String& APart, TQXPhysNamePart AKind) { APart = NormObjName(APart, AKind); });
  if (AOpts.Contains(doUnquote))
    ForEachPart(AParsedName, [this](String& APart, TQXPhysNamePart) { APart = UnQuoteObjName(APart); });
  // Defaults from the command can leave a catalog or schema with no object to qualify. They are
  // dropped unless the caller asks for them with doMetaParams.
  if (!AOpts.Contains(doMetaParams) && AParsedName.FBaseObject.empty() && AParsedName.FObject.empty()) {
    AParsedName.FCatalog.clear();
    AParsedName.FSchema.clear();
    AParsedName.FLink.clear();
  }
  return true;
}

String TQXPhysConnectionMetadata::EncodeObjName(const TQXPhysParsedName& AParsedName, IQXPhysCommand* ACommand,
                                                TQXPhysEncodeOptions AOpts) {
  using enum TQXPhysEncodeOption;
  // Work is done on a copy, so the caller's parts are not altered by dropping defaults or quoting.
  TQXPhysParsedName name = AParsedName;
  if (AOpts.Contains(eoBeautify)) {
    const TQXPhysNameParts nameParts = GetNameParts();
    // A qualifier the reader needs not see: one the dialect has no part for, "*", or the session's
    // default.
    auto dropDefault = [&](String& APart, TQXPhysNamePart AKind, String (TQXPhysMetadataOwner::*ADefault)()) {
      if (!nameParts.Contains(AKind) || APart == u"*" ||
          (FConnectionObj && (FConnectionObj->GetRemoveDefaultMeta().Contains(AKind) ||
                              AnsiSameText(APart, (FConnectionObj->*ADefault)()))))
        APart.clear();
    };
    dropDefault(name.FCatalog, npCatalog, &TQXPhysMetadataOwner::GetDefaultCatalog);
    dropDefault(name.FSchema, npSchema, &TQXPhysMetadataOwner::GetDefaultSchema);
    // The base object and the object have no session default to compare with, so only "*" is
    // removed from them.
    if (name.FBaseObject == u"*") name.FBaseObject.clear();
    if (name.FObject == u"*") name.FObject.clear();
  }
  // One way of quoting is chosen: eoRaw wins over eoBeautify, and eoBeautify over eoNormalize and
  // eoQuote. The removal of defaults above still applies when eoRaw and eoBeautify are given
  // together.
  if (AOpts.Contains(eoRaw)) {
    ForEachPart(name, [this](String& APart, TQXPhysNamePart AKind) { APart = QuoteRawName(APart, AKind); });
  } else if (AOpts.Contains(eoBeautify)) {
    ForEachPart(name, [this](String& APart, TQXPhysNamePart AKind) { APart = QuoteNameIfReq(APart, AKind); });
  } else {
    // These two can be combined, and normalising has to come first: once QuoteObjName has wrapped
    // a name, its case may no longer be folded. Names that NormObjName already quoted are left
    // alone by the second step.
    if (AOpts.Contains(eoNormalize))
      ForEachPart(name, [this](String& APart, TQXPhysNamePart AKind) { APart = NormObjName(APart, AKind); });
    if (AOpts.Contains(eoQuote))
      ForEachPart(name, [this](String& APart, TQXPhysNamePart) { APart = QuoteObjName(APart); });
  }
  return InternalEncodeObjName(name, ACommand);
}

String TQXPhysConnectionMetadata::InternalEncodeObjName(const TQXPhysParsedName& AParsedName, IQXPhysCommand*) {
  const TQXPhysNameParts nameParts = GetNameParts();
  const WideChar catalogSep = GetCatalogSeparator();
  const WideChar schemaSep = GetSchemaSeparator();
  String result;
  bool catalogWritten = false;
  if (nameParts.Contains(npCatalog) && !AParsedName.FCatalog.empty()) {
    result += AParsedName.FCatalog + catalogSep;
    catalogWritten = true;
  }
  // A catalog with an empty schema keeps both separators when they are the same ("cat..obj").
  if (nameParts.Contains(npSchema) &&
      (!AParsedName.FSchema.empty() || (catalogWritten && catalogSep == schemaSep)))
    result += AParsedName.FSchema + schemaSep;
  if (nameParts.Contains(npBaseObject) && !AParsedName.FBaseObject.empty())
    result += AParsedName.FBaseObject + schemaSep;
  // Every part is written with a separator behind it, and the loop below removes those left at the
  // end. With equal separators a catalog alone is first written as "cat.." and ends as "cat".
  if (nameParts.Contains(npObject) && !AParsedName.FObject.empty()) result += AParsedName.FObject + schemaSep;
  while (!result.empty() && (result.back() == schemaSep || result.back() == catalogSep)) result.pop_back();
  // The link is added after the separators are trimmed, giving obj@link. A decoded link is left
  // out if the dialect has no npDBLink part.
  if (nameParts.Contains(npDBLink) && !AParsedName.FLink.empty()) result += u'@' + AParsedName.FLink;
  return result;
}

// =============================================================================================
// Escape sequences

bool TQXPhysConnectionMetadata::IsRDBMSKind(const String& AName, bool& ACurrent) {
  // Empty table entries (the unknown kind, the other kind's identifier) name no kind.
  for (int i = 0; i < EnumCount<TQXRDBMSKind>(); ++i) {
    // Both tables are indexed by the kind's number and must stay in the order of the enumeration.
    // A name matches by either entry; the return value says whether it is known, and ACurrent
    // whether it is this connection's kind.
    StringView kindName = C_QX_PhysRDBMSKinds[i];
    StringView driverID = C_QX_PhysRDBMSIds[i];
    if ((!kindName.empty() && SameText(AName, kindName)) || (!driverID.empty() && SameText(AName, driverID))) {
      ACurrent = static_cast<TQXRDBMSKind>(i) == GetKind();
      return true;
    }
  }
  ACurrent = false;
  return false;
}

void TQXPhysConnectionMetadata::EscapeFuncToID(TQXPhysEscapeData& ASeq) {
  const auto& names = EscapeFunctionNames();
  // The keys are upper case and the lookup is exact, so FName has to arrive in upper case.
  auto it = names.find(ASeq.FName);
  if (it == names.end()) UnsupportedEscape(ASeq);
  ASeq.FFunc = it->second;
}

void TQXPhysConnectionMetadata::UnsupportedEscape(const TQXPhysEscapeData& ASeq) { Error(327, {ASeq.FName}); }

String TQXPhysConnectionMetadata::DecodeAsCase(const TQXPhysEscapeData& ASeq) {
  const TQXStringArray& args = ASeq.FArgs;
  String result = u"CASE " + (args.empty() ? String() : args[0]);
  // The first argument is the tested expression, followed by pairs and an optional default. The
  // arguments x, 1, 'a', 2, 'b', 'c' give CASE x WHEN 1 THEN 'a' WHEN 2 THEN 'b' ELSE 'c' END; the
  // last one has no partner and so becomes the ELSE.
  size_t i = 1;
  for (; i + 1 < args.size(); i += 2) result += u" WHEN " + args[i] + u" THEN " + args[i + 1];
  if (i < args.size()) result += u" ELSE " + args[i];
  return result + u" END";
}

// Lets a keyword argument be written bare or quoted: day and 'day' both give DAY.
String TQXPhysConnectionMetadata::EscapeKeyword(const String& AArg) {
  String s = Trim(AArg);
  if (s.size() >= 2 && s.front() == u'\'' && s.back() == u'\'') s = s.substr(1, s.size() - 2);
  return UpperCase(s);
}

String TQXPhysConnectionMetadata::EscapeOperand(const String& AArg) {
  const String s = Trim(AArg);
  bool plain = !s.empty();
  // The first character decides which characters may follow. A number allows digits and dots only,
  // so 1a is not plain and gets parentheses.
  const bool number = plain && s[0] >= u'0' && s[0] <= u'9';
  for (WideChar c : s) {
    const bool digit = c >= u'0' && c <= u'9';
    const bool letter = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_';
    if (number ? !(digit || c == u'.') : !(digit || letter || c == u'.' || c == u'$')) plain = false;
  }
  // The parentheses keep an expression whole when it is placed next to other operators: a + b
  // becomes (a + b) and -1 becomes (-1), while t.id and 10 stay bare.
  return plain ? AArg : u"(" + AArg + u")";
}

String TQXPhysConnectionMetadata::ExtractAsDatePart(const TQXPhysEscapeData& ASeq) {
  TQXPhysEscapeData part;
  part.FKind = ASeq.FKind;
  part.FName = EscapeKeyword(ASeq.FArgs.empty() ? String() : ASeq.FArgs[0]);
  // The function table has no plain DAY, so the part is renamed to the function that gives the day
  // of the month.
  if (part.FName == u"DAY") part.FName = u"DAYOFMONTH";
  part.FArgs = {ASeq.FArgs.size() > 1 ? ASeq.FArgs[1] : String()};
  EscapeFuncToID(part);
  // EXTRACT is rewritten as a call of the part's own function, so YEAR and a date d go through the
  // dialect's translation of YEAR(d). The list of cases is needed because EscapeFuncToID accepts
  // any escape function: a part named UPPER is known to it but is no date part.
  switch (part.FFunc) {
    case efDAYOFMONTH:
    case efDAYOFWEEK:
    case efDAYOFYEAR:
    case efHOUR:
    case efMINUTE:
    case efMONTH:
    case efQUARTER:
    case efSECOND:
    case efWEEK:
    case efYEAR: return InternalEscapeFunction(part);
    default: UnsupportedEscape(part);
  }
}

String TQXPhysConnectionMetadata::LocaleNameLiteral(const String& AName) {
  return QuotedStr(AnsiUpperCase(AName));
}

String TQXPhysConnectionMetadata::AddEscapeSequenceArgs(const TQXPhysEscapeData& ASeq) {
  String result;
  for (size_t i = 0; i < ASeq.FArgs.size(); ++i) {
    if (i > 0) result += u", ";
    result += ASeq.FArgs[i];
  }
  return result;
}

String TQXPhysConnectionMetadata::EscapeArgsWithUnit(const TQXPhysEscapeData& ASeq, const String& AUnit,
                                                     const String& ASecond) {
  TQXPhysEscapeData seq = ASeq;
  // The first two arguments are replaced and the others kept, so u, n, d becomes (unit, second,
  // d). Growing the list to two entries keeps both assignments in range when fewer were given.
  seq.FArgs.resize(std::max<size_t>(seq.FArgs.size(), 2));
  seq.FArgs[0] = AUnit;
  seq.FArgs[1] = ASecond;
  return u"(" + AddEscapeSequenceArgs(seq) + u")";
}

String TQXPhysConnectionMetadata::ConvertDateTimeLiteral(const String& AStr, int AStyle) {
  return u"CONVERT(DATETIME, " + QuotedStr(AStr) + u", " + IntToStr(AStyle) + u")";
}

bool TQXPhysConnectionMetadata::EscapeConditionHolds(const String& ACondition) {
  String condition = Trim(ACondition);
  bool current;
  // A database name holds only on a connection of that kind. Other text holds whenever it is not
  // blank, whatever it says, so 0 holds as well.
  if (IsRDBMSKind(condition, current)) return current;
  return !condition.empty();
}

String TQXPhysConnectionMetadata::EscapeIdentifier(const String& AName) {
  // A name that no quote level can wrap comes back from QuoteObjName as it is; written into SQL it
  // would end the name early and add text of its own.
  if (!IsNameSafe(QuoteObjName(AName))) Error(331, {AName});
  TQXPhysParsedName name;
  // The whole text goes into the object part without being decoded, so a.b is quoted as one name
  // and not as two.
  name.FObject = AName;
  return EncodeObjName(name, nullptr, {TQXPhysEncodeOption::eoQuote});
}

String TQXPhysConnectionMetadata::EscapeFunction(TQXPhysEscapeData& ASeq) {
  EscapeFuncToID(ASeq);
  if (ASeq.FFunc == efLIMIT) return String();  // the preprocessor applies the limit
  try {
    // Errors already raised in this library's form pass through unchanged. Others are wrapped in
    // error 332 together with the function's name, so that the user can see which escape failed.
    return InternalEscapeFunction(ASeq);
  } catch (const EQXException&) {
    throw;
  } catch (const Exception& e) {
    Error(332, {ASeq.FName, e.GetMessage()});
  } catch (const std::exception& e) {
    Error(332, {ASeq.FName, Utf8Decode(e.what())});
  }
}

String TQXPhysConnectionMetadata::TranslateEscapeSequence(TQXPhysEscapeData& ASeq) {
  const TQXStringArray& args = ASeq.FArgs;
  // A missing argument reads as empty text, so an escape written with too few arguments does not
  // index past the list.
  auto arg = [&args](size_t AIndex) { return AIndex < args.size() ? args[AIndex] : String(); };
  switch (ASeq.FKind) {
    case eskString: return InternalEscapeString(UnquoteArg(arg(0)));
    case eskFloat: return InternalEscapeFloat(UnquoteArg(arg(0)));
    case eskDate: return InternalEscapeDate(UnquoteArg(arg(0)));
    case eskTime: return InternalEscapeTime(UnquoteArg(arg(0)));
    case eskDateTime: return InternalEscapeDateTime(UnquoteArg(arg(0)));
    case eskIdentifier: return EscapeIdentifier(UnquoteArg(arg(0)));
    case eskBoolean: return InternalEscapeBoolean(UnquoteArg(arg(0)));
    case eskFunction: return EscapeFunction(ASeq);
    // The result is a flag and not SQL: "True" when the condition holds, otherwise empty.
    case eskIF: return EscapeConditionHolds(arg(0)) ? String(u"True") : String();
    case eskIIF:
      // Arguments are taken as pairs of condition and text, and the first condition that holds
      // wins. With A, x, B, y, z the fifth has no partner and serves as the default; an even count
      // without a match gives empty text.
      for (size_t i = 0; i + 1 < args.size(); i += 2)
        if (EscapeConditionHolds(args[i])) return args[i + 1];
      return args.size() % 2 == 1 ? args.back() : String();
    case eskEscape: {
      // The escape character comes first and the pattern second. An empty first argument is passed
      // on as NUL, which InternalEscapeEscape writes as an empty literal.
      String escape = arg(0);
      return InternalEscapeEscape(escape.empty() ? u'\0' : escape.front(), arg(1));
    }
    case eskInto: return InternalEscapeInto(arg(0));
    case eskFI:
    case eskText:
    case eskElse: break;
  }
  return String();
}

String TQXPhysConnectionMetadata::InternalEscapeBoolean(const String& AStr) { return AStr; }
String TQXPhysConnectionMetadata::InternalEscapeDate(const String& AStr) { return QuotedStr(AStr); }
String TQXPhysConnectionMetadata::InternalEscapeDateTime(const String& AStr) { return QuotedStr(AStr); }
String TQXPhysConnectionMetadata::InternalEscapeFloat(const String& AStr) { return AStr; }
String TQXPhysConnectionMetadata::InternalEscapeTime(const String& AStr) { return QuotedStr(AStr); }
// The text arrives without its quotes, and QuotedStr doubles the embedded ones again: O'Brien is
// written as 'O''Brien'.
String TQXPhysConnectionMetadata::InternalEscapeString(const String& AStr) { return QuotedStr(AStr); }
String TQXPhysConnectionMetadata::InternalEscapeInto(const String&) { return String(); }

String TQXPhysConnectionMetadata::InternalEscapeFunction(const TQXPhysEscapeData& ASeq) {
  // The name is used as given, not derived from the function's ID, so CURRENT_DATE stays
  // CURRENT_DATE although it shares an ID with CURDATE. Without arguments no parentheses are
  // written.
  return ASeq.FArgs.empty() ? ASeq.FName : ASeq.FName + u"(" + AddEscapeSequenceArgs(ASeq) + u")";
}

String TQXPhysConnectionMetadata::InternalEscapeEscape(WideChar AEscape, const String& AStr) {
  return AStr + u" ESCAPE " + QuotedStr(AEscape ? String(1, AEscape) : String());
}

// =============================================================================================
// Command kinds

TQXPhysCommandKind TQXPhysConnectionMetadata::GetSQLCommandKind(TStrings* ATokens) {
  return InternalGetSQLCommandKind(ATokens);
}

TQXPhysCommandKind TQXPhysConnectionMetadata::InternalGetSQLCommandKind(TStrings* ATokens) {
  static constexpr std::pair<StringView, TQXPhysCommandKind> CLeadingWords[] = {
      {u"UPDATE", skUpdate}, {u"INSERT", skInsert}, {u"MERGE", skMerge},   {u"DELETE", skDelete},
      {u"DROP", skDrop},     {u"CREATE", skCreate}, {u"ALTER", skAlter},   {u"COMMIT", skCommit},
      {u"ROLLBACK", skRollback}, {u"SET", skSet}};
  // No tokens means the kind is unknown, which differs from skOther below, the answer for a first
  // word that is not in the table.
  if (!ATokens || ATokens->GetCount() == 0) return skUnknown;
  const String first = ATokens->Get(0);
  if (SameText(first, u"SELECT") || SameText(first, u"WITH"))
    return ATokens->GetCount() > 1 && SameText(ATokens->Get(1), u"INTO") ? skInsert : skSelect;
  for (const auto& [word, kind] : CLeadingWords)
    if (SameText(first, word)) return kind;
  return skOther;
}

}  // namespace Quonix
