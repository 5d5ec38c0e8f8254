/*
 * Describes the NexusDB SQL dialect to the access layer and writes the statements that differ from
 * the common form. The metadata class answers capability questions with constants, turns escape
 * sequences into server SQL and sorts a statement by its leading words; the generator builds the
 * text to send. Neither class keeps state of its own here, apart from the keyword list that the
 * constructor fills in the base. The two halves must agree: a capability reported by the first,
 * such as skipping rows or inline refresh, is carried out by a method of the second.
 */
#include "uQXPhysNexusMeta.h"

#include "RtlString.h"
#include "uQXPhysADSMeta_Internal.h"

namespace Quonix {

using enum TQXPhysNamePart;
using enum TQXPhysEscapeFunction;
using enum TQXPhysCommandKind;

namespace {

// The pieces join into one comma-separated string, so every piece but the last must end in a
// comma. Without the one after BOOLEAN, the list would hold the single word BOOLEANBOTH and lose
// two keywords.
constexpr const char16_t* CKeywords =
    u"ABS,ACHAR,ADD,ALL,ALTER,AND,ANY,AS,ASC,ASSERT,ASTRING,AUTOINC,AVG,BETWEEN,BLOB,BLOCK,BLOCKSIZE,BOOL,BOOLEAN,"
    u"BOTH,BY,BYTE,BYTEARRAY,CASCADE,CASE,CAST,CEILING,CHAR,CHARACTER,CHARACTER_LENGTH,CHAR_LENGTH,CHR,COALESCE,"
    u"COLUMN,COUNT,CREATE,CROSS,CURRENT_DATE,CURRENT_TIME,CURRENT_TIMESTAMP,CURRENT_USER,DATE,DATETIME,DAY,DEFAULT,"
    u"DELETE,DESC,DISTINCT,DROP,DWORD,ELSE,EMPTY,END,ESCAPE,EXISTS,EXP,EXTRACT,FALSE,FLOOR,FOR,FROM,FULL,GROUP,GROW,"
    u"GROWSIZE,HAVING,HOUR,IDENTITY,IGNORE,IMAGE,IN,INDEX,INITIAL,INITIALSIZE,INNER,INSERT,INT,INTEGER,INTERVAL,"
    u"INTO,IS,JOIN,KANA,KEY,LARGEINT,LEADING,LEFT,LIKE,LOCALE,LOG,LOWER,MATCH,MAX,MIN,MINUTE,MONEY,MONTH,NATURAL,"
    u"NCHAR,NOT,NULL,NULLIF,NULLSTRING,NVARCHAR,ON,OR,ORDER,OUTER,PARTIAL,PERCENT,POSITION,POWER,PRIMARY,RAND,REAL,"
    u"RIGHT,ROUND,SECOND,SELECT,SESSION_USER,SET,SHORTINT,SIZE,SMALLINT,SOME,SORT,STRING,SUBSTRING,SUM,SYMBOLS,"
    u"TABLE,TEXT,THEN,TIME,TIMESTAMP,TINYINT,TO,TOP,TRAILING,TRIM,TRUE,TYPE,UNION,UNIQUE,UNKNOWN,UPDATE,UPPER,USE,"
    u"USER,USING,VALUES,VARCHAR,WHEN,WHERE,WIDTH,WORD,YEAR";

// Kept as text because it is pasted into the SQL of DEGREES and RADIANS, never computed with here.
constexpr const char16_t* CPi = u"3.141592653589";

}  // namespace

TQXPhysNexusMetadata::TQXPhysNexusMetadata(TQXPhysMetadataOwner* AConnectionObj, int64_t AServerVersion,
                                           int64_t AClientVerison)
    : TQXPhysConnectionMetadata(AConnectionObj, AServerVersion, AClientVerison, false) {
  // Cleared first so that the list holds just this dialect's words, not those already there from
  // the base.
  FKeywords->Clear();
  AddKeywords(CKeywords);
}

// =============================================================================================
// Capabilities

TQXRDBMSKind TQXPhysNexusMetadata::GetKind() { return TQXRDBMSKind::mkNexus; }
bool TQXPhysNexusMetadata::GetTxNested() { return true; }
int TQXPhysNexusMetadata::GetParamNameMaxLength() { return 128; }
// There is no catalog part: a full name is schema.object, and GetSelectMetaInfo likewise asks for
// no catalog query.
TQXPhysNameParts TQXPhysNexusMetadata::GetNameParts() { return {npSchema, npObject}; }
TQXPhysNameParts TQXPhysNexusMetadata::GetNameQuotedCaseSensParts() { return {}; }
bool TQXPhysNexusMetadata::GetIdentityInsertSupported() { return true; }
TQXPhysParamMark TQXPhysNexusMetadata::GetNamedParamMark() { return TQXPhysParamMark::prName; }
TQXPhysParamMark TQXPhysNexusMetadata::GetPositionedParamMark() { return TQXPhysParamMark::prQMark; }
bool TQXPhysNexusMetadata::GetAsyncAbortSupported() { return true; }

// Both options are promised because GetLimitSelect can write a skip and a row count into one TOP
// clause.
TQXPhysLimitOptions TQXPhysNexusMetadata::GetLimitOptions() {
  return {TQXPhysLimitOption::loSkip, TQXPhysLimitOption::loRows};
}

// Nulls come last in either sort direction, so reversing an order does not move them to the front.
TQXPhysNullLocations TQXPhysNexusMetadata::GetNullLocation() {
  return {TQXPhysNullLocation::nlAscLast, TQXPhysNullLocation::nlDescLast};
}

bool TQXPhysNexusMetadata::GetTruncateSupported() { return false; }
bool TQXPhysNexusMetadata::GetInlineRefresh() { return true; }

// =============================================================================================
// Escapes

String TQXPhysNexusMetadata::InternalEscapeDate(const String& AStr) { return u"DATE " + QuotedStr(AStr); }
String TQXPhysNexusMetadata::InternalEscapeDateTime(const String& AStr) { return u"TIMESTAMP " + QuotedStr(AStr); }
String TQXPhysNexusMetadata::InternalEscapeTime(const String& AStr) { return u"TIME " + QuotedStr(AStr); }
// The number travels as a quoted string and the server converts it: 1.5 becomes CAST('1.5' AS
// DOUBLE).
String TQXPhysNexusMetadata::InternalEscapeFloat(const String& AStr) {
  return u"CAST(" + QuotedStr(AStr) + u" AS DOUBLE)";
}

// Builds the text by pasting the arguments, themselves SQL text, into a pattern chosen by
// function. Some patterns use an argument twice, and many put it in brackets so that an expression
// such as a + b keeps its meaning inside the larger one.
String TQXPhysNexusMetadata::InternalEscapeFunction(const TQXPhysEscapeData& ASeq) {
  const TQXStringArray& args = ASeq.FArgs;
  // An absent argument reads as an empty string instead of running past the array. The count
  // itself is checked just where a branch depends on it.
  auto arg = [&](size_t AIndex) { return AIndex < args.size() ? args[AIndex] : String(); };
  const String a1 = arg(0), a2 = arg(1), a3 = arg(2), a4 = arg(3);
  // The brackets are written even with no arguments, so PI comes out as PI(). The Oracle dialect
  // drops them in that case.
  const String list = u"(" + AddEscapeSequenceArgs(ASeq) + u")";
  auto extract = [&](const char16_t* APart) { return u"EXTRACT(" + String(APart) + u" FROM " + a1 + u")"; };
  switch (ASeq.FFunc) {
    case efABS:
    case efCOS:
    case efEXP:
    case efFLOOR:
    case efMOD:
    case efPOWER:
    case efROUND:
    case efSIN:
    case efSQRT:
    case efCHAR_LENGTH:
    case efOCTET_LENGTH:
    case efATAN:
    case efATAN2:
    case efCEILING:
    case efPI: return ASeq.FName + list;
    case efASCII: return u"ORD" + list;
    case efLTRIM: return u"TRIM(LEADING FROM " + a1 + u")";
    case efRTRIM: return u"TRIM(TRAILING FROM " + a1 + u")";
    case efSIGN: return u"CASE WHEN " + a1 + u" > 0 THEN 1 WHEN " + a1 + u" < 0 THEN -1 ELSE 0 END";
    case efTAN: return u"(SIN(" + a1 + u") / COS(" + a1 + u"))";
    case efCOT: return u"(COS(" + a1 + u") / SIN(" + a1 + u"))";
    case efDECODE: return DecodeAsCase(ASeq);
    // Bits are counted from bytes, not characters: a value of 5 bytes gives 40.
    case efBIT_LENGTH: return u"(OCTET_LENGTH(" + a1 + u") * 8)";
    case efCHAR: return u"CHR" + list;
    case efCONCAT: return u"(" + a1 + u" || " + a2 + u")";
    case efINSERT:
      // Keeps what lies before the start, puts in the new text and resumes after the replaced
      // stretch. For 'abcdef', start 3, length 2 and 'XY', the parts are 'ab', 'XY' and the rest
      // from 3 + 2 = 5, 'ef', giving 'abXYef'.
      return u"(SUBSTR(" + a1 + u" FROM 1 FOR (" + a2 + u") - 1) || " + a4 + u" || SUBSTR(" + a1 + u" FROM (" + a2 +
             u" + " + a3 + u")))";
    case efLCASE: return u"LOWER" + list;
    case efUCASE: return u"UPPER" + list;
    case efLEFT: return u"SUBSTR(" + a1 + u" FROM 1 FOR " + a2 + u")";
    case efLENGTH: return u"CHAR_LENGTH" + list;
    case efLOCATE:
    case efPOSITION:
      // POSITION has no start position: LOCATE from one would find what lies before it.
      if (args.size() > 2) UnsupportedEscape(ASeq);
      return u"POSITION(" + a1 + u" IN " + a2 + u")";
    // The start is counted from the end: for the last 2 of 6 characters it is 6 + 1 - 2 = 5, which
    // leaves characters 5 and 6.
    case efRIGHT: return u"SUBSTR(" + a1 + u" FROM CHAR_LENGTH(" + a1 + u") + 1 - (" + a2 + u"))";
    // FOR is written for exactly three arguments; with two, the substring runs to the end of the
    // text.
    case efSUBSTRING: return u"SUBSTRING(" + a1 + u" FROM " + a2 + (args.size() == 3 ? u" FOR " + a3 : String()) + u")";
    case efDEGREES: return u"(180 * (" + a1 + u") / " + CPi + u")";
    case efRADIANS: return u"((" + a1 + u") / 180 * " + CPi + u")";
    // The escape LOG is the natural logarithm, hence LN; base ten has its own escape below.
    case efLOG: return u"LN" + list;
    case efLOG10: return u"LOG(10, " + a1 + u")";
    case efRANDOM: return u"RAND" + list;
    case efTRUNCATE:
      // A cast to an integer keeps no digits at all.
      if (args.size() > 1) UnsupportedEscape(ASeq);
      return u"CAST(" + a1 + u" AS INTEGER)";
    case efCURDATE: return u"CURRENT_DATE";
    case efCURTIME: return u"CURRENT_TIME";
    case efNOW: return u"CURRENT_TIMESTAMP";
    case efDAYOFMONTH: return extract(u"DAY");
    case efHOUR: return extract(u"HOUR");
    case efMINUTE: return extract(u"MINUTE");
    case efMONTH: return extract(u"MONTH");
    case efSECOND: return extract(u"SECOND");
    case efYEAR: return extract(u"YEAR");
    // Months are shifted to start at zero so that each group of three shares a quotient. May gives
    // (5 - 1) / 3, floored to 1, plus 1 = quarter 2; December gives 11 / 3, floored to 3, plus 1 =
    // 4.
    case efQUARTER: return u"(FLOOR((EXTRACT(MONTH FROM " + a1 + u") - 1) / 3) + 1)";
    case efEXTRACT: return ASeq.FName + u"(" + EscapeKeyword(a1) + u" FROM " + a2 + u")";
    case efCATALOG: return u"''";
    case efIFNULL: return u"CASE WHEN " + a1 + u" IS NULL THEN " + a2 + u" ELSE " + a1 + u" END";
    case efIF: return u"CASE WHEN " + a1 + u" THEN " + a2 + u" ELSE " + a3 + u" END";
    case efCONVERT: return u"CAST(" + a1 + u" AS " + EscapeKeyword(a2) + u")";
    // UnsupportedEscape raises, so this path needs no return value. An escape kind added to the
    // enumeration ends up here until it gets a case.
    default: UnsupportedEscape(ASeq);
  }
}

// =============================================================================================
// Command kinds

TQXPhysCommandKind TQXPhysNexusMetadata::InternalGetSQLCommandKind(TStrings* ATokens) {
  // A null token list counts as empty, and both go to the base class.
  const int count = ATokens ? ATokens->GetCount() : 0;
  if (count == 0) return TQXPhysConnectionMetadata::InternalGetSQLCommandKind(ATokens);
  const String first = ATokens->Get(0);
  if (first == u"DECLARE" || first == u"CALL") return skExecute;
  if (first == u"ASSERT") return skAlter;
  if (first == u"START") {
    // START by itself does not say what is started, so the kind stays open until a second word is
    // there. A second word other than TRANSACTION falls through to the base class.
    if (count == 1) return skNotResolved;
    if (ATokens->Get(1) == u"TRANSACTION") return skStartTransaction;
  }
  return TQXPhysConnectionMetadata::InternalGetSQLCommandKind(ATokens);
}

// =============================================================================================
// Command generator

String TQXPhysNexusCommandGenerator::GetInlineRefresh(const String& AStmt, TQXActionRequest) {
  return AppendRefreshSelect(AStmt);
}

String TQXPhysNexusCommandGenerator::GetIdentity(bool) { return u"LASTAUTOINC"; }
String TQXPhysNexusCommandGenerator::GetSingleRowTable() { return u"#DUMMY"; }
// The leading CALL is also what InternalGetSQLCommandKind recognises as skExecute, so the two must
// change together.
String TQXPhysNexusCommandGenerator::GetCall(const String& AName) { return u"CALL " + AName; }
String TQXPhysNexusCommandGenerator::GetPing() { return u"SELECT 1"; }

String TQXPhysNexusCommandGenerator::GetStoredProcCall(const String&, const String&, const String&, const String&,
                                                       TQXPhysCommandKind) {
  return String();
}

// The schema and the overload number are ignored. The style record is the one place where this
// dialect steers the shared query builder, and FParams goes along because the queries take their
// search values as parameters.
String TQXPhysNexusCommandGenerator::GetSelectMetaInfo(TQXPhysMetaInfoKind AKind, const String& ACatalog, const String&,
                                                       const String& ABaseObject, const String& AObject,
                                                       const String& AWildcard, TQXPhysObjectScopes AObjectScopes,
                                                       TQXPhysTableKinds ATableKinds, uint16_t) {
  // Where NexusDB's texts differ from Advantage's: two blanks after CASE in the type and table
  // expressions, the foreign-key table's columns read as TABLE_CAT ..., the rules passed on as
  // the procedure gives them, a NUMERIC's precision two less than its size, caBase in the
  // parameters' attributes, no catalog query and the schemas from #SCHEMAS.
  const TQXPhysCatalogProcStyle style{.CaseWhen = u"CASE  WHEN ",
                                      .ParamSize = 128,
                                      .ForeignTablePrefix = u"",
                                      .MapRules = false,
                                      .NumericPrecisionAdjust = u" - 2",
                                      .ParamAttrsBase = true,
                                      .Catalogs = false,
                                      .Schemas = true};
  return CatalogProcQuery(style, FParams, AKind, ACatalog, ABaseObject, AObject, AWildcard, AObjectScopes, ATableKinds);
}

String TQXPhysNexusCommandGenerator::GetLimitSelect(const String& ASQL, int ASkip, int ARows) {
  // Without a skip and with a negative row count there is no window, and the statement goes back
  // untouched. A row count of 0 is a real limit and still gets its TOP.
  if (ASkip <= 0 && ARows < 0) return ASQL;
  String top = u"SELECT TOP " + IntToStr(ARows);
  // Summed wide: a skip near the integer maximum must not wrap around.
  if (ASkip > 0) top += u", " + IntToStr(int64_t{ASkip} + 1);
  // The statement becomes a derived table, so its own ORDER BY or TOP stays inside. Skipping 20
  // and taking 10 gives SELECT TOP 10, 21 A.* FROM (...) A, since the second number is the first
  // row wanted, counted from 1.
  return top + u" A.* FROM (" + BRK() + ASQL + BRK() + u") A";
}

}  // namespace Quonix
