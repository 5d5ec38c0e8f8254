/*
 * Serves InterBase and Firebird from one dialect, choosing SQL by brand, server version and SQL
 * dialect. The metadata class fixes brand and dialect at construction, and its capability answers
 * compare them with the version constants; Firebird from 2.1 on is the main dividing line. Escapes
 * split there too: the newer set is tried first and hands what it does not write itself to the
 * classic set. The command generator asks the connection's metadata for the brand and version,
 * builds statement text, and updates FCommandKind when the text starts to return rows.
 */
#include "uQXPhysIBMeta.h"

#include "RtlLocale.h"
#include "RtlString.h"
#include "uQXDatSManager.h"
#include "uQXStanOption.h"
#include "uQXStanParam.h"

namespace Quonix {

using enum TQXPhysNamePart;
using enum TQXPhysEscapeFunction;
using enum TQXPhysCommandKind;
using enum TQXPhysIBBrand;

namespace {

// The words both brands reserve. Neighbouring literals are joined into one string, so each line
// but the last must end in a comma; without it the last word of one line and the first of the next
// would fuse into a single keyword.
constexpr const char16_t* CKeywords =
    u"ACTION,ACTIVE,ADD,ADMIN,AFTER,ALL,ALTER,AND,ANY,AS,ASC,ASCENDING,AT,AUTO,AUTODDL,AVG,BASED,BASENAME,"
    u"BASE_NAME,BEFORE,BEGIN,BETWEEN,BLOB,BLOBEDIT,BOOLEAN,BUFFER,BY,CACHE,CASCADE,CAST,CHAR,CHARACTER,"
    u"CHARACTER_LENGTH,CHAR_LENGTH,CHECK,CHECK_POINT_LEN,CHECK_POINT_LENGTH,COLLATE,COLLATION,COLUMN,COMMIT,"
    u"COMMITTED,COMPILETIME,COMPUTED,CLOSE,CONDITIONAL,CONNECT,CONSTRAINT,CONTAINING,CONTINUE,COUNT,CREATE,"
    u"CSTRING,CURRENT,CURRENT_DATE,CURRENT_TIME,CURRENT_TIMESTAMP,CURSOR,DATABASE,DATE,DAY,DEBUG,DEC,DECIMAL,"
    u"DECLARE,DEFAULT,DELETE,DESC,DESCENDING,DESCRIBE,DESCRIPTOR,DISCONNECT,DISPLAY,DISTINCT,DO,DOMAIN,DOUBLE,"
    u"DROP,ECHO,EDIT,ELSE,END,ENTRY_POINT,ESCAPE,EVENT,EXCEPTION,EXECUTE,EXISTS,EXIT,EXTERN,EXTERNAL,EXTRACT,"
    u"FALSE,FETCH,FILE,FILTER,FLOAT,FOR,FOREIGN,FOUND,FREE_IT,FROM,FULL,FUNCTION,GDSCODE,GENERATOR,GEN_ID,GLOBAL,"
    u"GOTO,GRANT,GROUP,GROUP_COMMIT_WAIT,GROUP_COMMIT_WAIT_TIME,HAVING,HELP,HOUR,IF,IMMEDIATE,IN,INACTIVE,INDEX,"
    u"INDICATOR,INIT,INNER,INPUT,INPUT_TYPE,INSERT,INT,INTEGER,INTO,IS,ISOLATION,ISQL,JOIN,KEY,LC_MESSAGES,"
    u"LC_TYPE,LEFT,LENGTH,LEV,LEVEL,LIKE,LOGFILE,LOG_BUFFER_SIZE,LOG_BUF_SIZE,LONG,MANUAL,MAX,MAXIMUM,"
    u"MAXIMUM_SEGMENT,MAX_SEGMENT,MERGE,MESSAGE,MIN,MINIMUM,MINUTE,MODULE_NAME,MONTH,NAMES,NATIONAL,NATURAL,NCHAR,"
    u"NO,NOAUTO,NOT,NULL,NUMERIC,NUM_LOG_BUFS,NUM_LOG_BUFFERS,OCTET_LENGTH,OF,ON,ONLY,OPEN,OPTION,OR,ORDER,OUTER,"
    u"OUTPUT,OUTPUT_TYPE,OVERFLOW,PAGE,PAGELENGTH,PAGES,PAGE_SIZE,PARAMETER,PASSWORD,PERCENT,PLAN,POSITION,"
    u"POST_EVENT,PRECISION,PREPARE,PRESERVE,PROCEDURE,PROTECTED,PRIMARY,PRIVILEGES,PUBLIC,QUIT,RAW_PARTITIONS,"
    u"READ,REAL,RECORD_VERSION,REFERENCES,RELEASE,RESERV,RESERVING,RESTRICT,RETAIN,RETURN,RETURNING_VALUES,"
    u"RETURNS,REVOKE,RIGHT,ROLE,ROLLBACK,ROWS,RUNTIME,SCHEMA,SECOND,SEGMENT,SELECT,SET,SHADOW,SHARED,SHELL,SHOW,"
    u"SINGULAR,SIZE,SMALLINT,SNAPSHOT,SOME,SORT,SQLCODE,SQLERROR,SQLWARNING,STABILITY,STARTING,STARTS,STATEMENT,"
    u"STATIC,STATISTICS,SUB_TYPE,SUM,SUSPEND,TABLE,TEMPORARY,TERMINATOR,THEN,TIES,TIME,TIMESTAMP,TO,TRANSACTION,"
    u"TRANSLATE,TRANSLATION,TRIGGER,TRIM,TRUE,TYPE,UNCOMMITTED,UNION,UNIQUE,UNKNOWN,UPDATE,UPPER,USER,USING,VALUE,"
    u"VALUES,VARCHAR,VARIABLE,VARYING,VERSION,VIEW,WAIT,WEEKDAY,WHEN,WHENEVER,WHERE,WHILE,WITH,WORK,WRITE,YEAR,"
    u"WEEKDAY,YEARDAY";

// Added on top of the common list for Firebird. Some words repeat, within this list or from the
// common one, so AddKeywords is given the same word more than once.
constexpr const char16_t* CFirebirdKeywords =
    u"CURRENT_USER,CURRENT_ROLE,BREAK,DESCRIPTOR,FIRST,RECREATE,SKIP,SUBSTRING,CURRENT_CONNECTION,"
    u"CURRENT_TRANSACTION,BIGINT,CASE,RELEASE,ROW_COUNT,SAVEPOINT,COALESCE,DELETING,INSERTING,LAST,LEAVE,LOCK,"
    u"NULLIF,NULLS,STATEMENT,UPDATING,USING,BREAK,DESCRIPTOR,FIRST,SKIP,SUBSTRING,BIT_LENGTH,BOTH,CHAR_LENGTH,"
    u"CHARACTER_LENGTH,CLOSE,CROSS,FETCH,LEADING,LOWER,OCTET_LENGTH,OPEN,ROWS,TRAILING,TRIM,USING,BACKUP,BLOCK,"
    u"COLLATION,COMMENT,DIFFERENCE,IIF,NEXT,SCALAR_ARRAY,SEQUENCE,RESTART,RETURNING,ACTION,CASCADE,FREE_IT,"
    u"RESTRICT,ROLE,TYPE,WEEKDAY,YEARDAY,BASENAME,CACHE,CHECK_POINT_LEN,GROUP_COMMIT_WAIT,LOGFILE,LOG_BUF_SIZE,"
    u"NUM_LOG_BUFS,RAW_PARTITIONS,CONNECT,DISCONNECT,GLOBAL,INSENSITIVE,RECURSIVE,SENSITIVE,START,ABS,ACCENT,ACOS,"
    u"ALWAYS,ASCII_CHAR,ASCII_VAL,ASIN,ATAN,ATAN2,BIN_AND,BIN_OR,BIN_SHL,BIN_SHR,BIN_XOR,CEIL,CEILING,COS,COSH,"
    u"COT,DATEADD,DATEDIFF,DECODE,EXP,FLOOR,GEN_UUID,GENERATED,HASH,LIST,LN,LOG,LOG10,LPAD,MATCHED,MATCHING,"
    u"MAXVALUE,MILLISECOND,MINVALUE,MOD,OVERLAY,PAD,PI,PLACING,POWER,PRESERVE,RAND,REPLACE,REVERSE,ROUND,RPAD,"
    u"SIGN,SIN,SINH,SPACE,SQRT,TAN,TANH,TEMPORARY,TRUNC,WEEK,SIMILAR,AUTONOMOUS,BIN_NOT,CALLER,CHAR_TO_UUID,"
    u"COMMON,DATA,FIRSTNAME,GRANTED,LASTNAME,MIDDLENAME,MAPPING,OS_NAME,SOURCE,TWO_PHASE,UUID_TO_CHAR";

// The switches.
constexpr int64_t CIB70 = 700000000;  // asynchronous abort on InterBase
// The major version counts in steps of 100000000 and the minor in steps of 1000000: 7.5 is
// 705000000 and 2.1 is 201000000. Plain integer comparison therefore orders the releases of one
// brand.
constexpr int64_t CIB75 = 705000000;  // nulls first ascending on InterBase
constexpr int64_t CFB20 = 200000000;  // nulls first ascending on Firebird
constexpr int64_t CFB21 = 201000000;  // built-in functions, DEFAULT VALUES, RETURNING
constexpr int64_t CFB25 = 205000000;  // asynchronous abort on Firebird
constexpr int64_t CFB30 = 300000000;  // identity columns

// A CASE over the seven long day names (Sunday is 0) or the twelve long month names (from 1).
String NameCase(bool ADays) {
  // Only the WHEN branches are returned; the caller writes the CASE with its EXTRACT before them
  // and the END after. The names come from the client's format settings at the moment of the call,
  // so the SQL text depends on the client's locale.
  const TFormatSettings& settings = FormatSettings();
  String result;
  if (ADays)
    for (int day = 0; day < 7; ++day)
      result += u" WHEN " + IntToStr(day) + u" THEN " + TQXPhysConnectionMetadata::LocaleNameLiteral(settings.LongDayNames[day]);
  else
    for (int month = 1; month <= 12; ++month)
      result += u" WHEN " + IntToStr(month) + u" THEN " +
                TQXPhysConnectionMetadata::LocaleNameLiteral(settings.LongMonthNames[month - 1]);
  return result;
}

// CONVERT's target type in the server's names: TIMESTAMP for DATETIME, binary strings as strings
// of the OCTETS character set.
String ConvertType(const String& AType) {
  // Trimmed and upper-cased first, since the comparisons below are exact.
  const String type = UpperCase(Trim(AType));
  if (type == u"DATETIME") return u"TIMESTAMP";
  // The prefix is nine characters long, so substr(9) keeps the length clause: VARBINARY(20)
  // becomes VARCHAR(20) CHARACTER SET OCTETS. BINARY below works alike with six, and BINARY(16)
  // becomes CHAR(16) CHARACTER SET OCTETS.
  if (type.starts_with(u"VARBINARY")) return u"VARCHAR" + type.substr(9) + u" CHARACTER SET OCTETS";
  if (type.starts_with(u"BINARY")) return u"CHAR" + type.substr(6) + u" CHARACTER SET OCTETS";
  return type;
}

}  // namespace

// Whatever words the base put in are dropped before the dialect's own are added. Firebird receives
// both lists, InterBase only the common one.
TQXPhysIBMetadata::TQXPhysIBMetadata(TQXPhysMetadataOwner* AConnection, TQXPhysIBBrand ABrand, int64_t AServerVersion,
                                     int64_t AClientVersion, int ADialect, bool AIsUnicode)
    : TQXPhysConnectionMetadata(AConnection, AServerVersion, AClientVersion, AIsUnicode),
      FBrand(ABrand),
      FDialect(ADialect) {
  FKeywords->Clear();
  AddKeywords(CKeywords);
  if (FBrand == ibFirebird) AddKeywords(CFirebirdKeywords);
}

// The one test behind the newer escape set, DEFAULT VALUES, inline refresh and the array execution
// mode; changing it moves all of them together.
bool TQXPhysIBMetadata::IsFirebird21() const { return FBrand == ibFirebird && FServerVersion >= CFB21; }

// =============================================================================================
// Capabilities

TQXRDBMSKind TQXPhysIBMetadata::GetKind() { return TQXRDBMSKind::mkInterbase; }
bool TQXPhysIBMetadata::GetTxMultiple() { return true; }
bool TQXPhysIBMetadata::GetTxSavepoints() { return true; }
bool TQXPhysIBMetadata::GetEventSupported() { return true; }
String TQXPhysIBMetadata::GetEventKinds() { return u"Events"; }
bool TQXPhysIBMetadata::GetGeneratorSupported() { return true; }
int TQXPhysIBMetadata::GetParamNameMaxLength() { return 256; }
TQXPhysNameParts TQXPhysIBMetadata::GetNameParts() { return {npBaseObject, npObject}; }

// Below SQL dialect 3 double quotes delimit strings, not names, so no name part can be quoted.
// GetNameQuoteChar has to keep the same limit, or names would be quoted that the server reads as
// text.
TQXPhysNameParts TQXPhysIBMetadata::GetNameQuotedCaseSensParts() {
  if (FDialect < 3) return {};
  return {npBaseObject, npObject};
}

TQXPhysNameParts TQXPhysIBMetadata::GetNameCaseSensParts() { return {}; }
TQXPhysNameParts TQXPhysIBMetadata::GetNameDefLowCaseParts() { return {}; }

WideChar TQXPhysIBMetadata::GetNameQuoteChar(TQXPhysNameQuoteLevel AQuote, TQXPhysNameQuoteSide) {
  return FDialect >= 3 && AQuote == TQXPhysNameQuoteLevel::ncDefault ? u'"' : u'\0';
}

// Firebird 3 has identity columns of its own. For other servers the connection definition's
// ExtendedMetadata option decides, and without a connection object or a definition the answer is
// no.
bool TQXPhysIBMetadata::GetIdentitySupported() {
  if (FBrand == ibFirebird && FServerVersion >= CFB30) return true;
  if (FConnectionObj)
    if (IPtr<IQXStanConnectionDef> def = FConnectionObj->GetConnectionDef())
      return def->GetAsBoolean(u"ExtendedMetadata");
  return false;
}

bool TQXPhysIBMetadata::GetIdentityInsertSupported() { return true; }
bool TQXPhysIBMetadata::GetSelectWithoutFrom() { return false; }
bool TQXPhysIBMetadata::GetLockNoWait() { return true; }

// Each brand gained this at its own version, so the two limits are tested separately.
bool TQXPhysIBMetadata::GetAsyncAbortSupported() {
  return (FBrand == ibInterbase && FServerVersion >= CIB70) || (FBrand == ibFirebird && FServerVersion >= CFB25);
}

TQXPhysArrayExecMode TQXPhysIBMetadata::GetArrayExecMode() {
  return IsFirebird21() ? TQXPhysArrayExecMode::aeOnErrorUndoAll : TQXPhysArrayExecMode::aeUpToFirstError;
}

TQXPhysLimitOptions TQXPhysIBMetadata::GetLimitOptions() {
  return {TQXPhysLimitOption::loSkip, TQXPhysLimitOption::loRows};
}

// Servers from the two limits on follow the base's rule. Older ones put nulls last in both
// directions, so the place of nulls does not flip with the sort order.
TQXPhysNullLocations TQXPhysIBMetadata::GetNullLocation() {
  if ((FBrand == ibInterbase && FServerVersion >= CIB75) || (FBrand == ibFirebird && FServerVersion >= CFB20))
    return TQXPhysConnectionMetadata::GetNullLocation();
  return {TQXPhysNullLocation::nlAscLast, TQXPhysNullLocation::nlDescLast};
}

bool TQXPhysIBMetadata::GetTruncateSupported() { return false; }

TQXPhysDefaultValues TQXPhysIBMetadata::GetDefValuesSupported() {
  return IsFirebird21() ? TQXPhysDefaultValues::dvDefVals : TQXPhysDefaultValues::dvNone;
}

bool TQXPhysIBMetadata::GetInlineRefresh() { return IsFirebird21(); }
TQXPhysIBBrand TQXPhysIBMetadata::GetBrand() { return FBrand; }
int TQXPhysIBMetadata::GetDialect() { return FDialect; }

// =============================================================================================
// Metadata tables

void TQXPhysIBMetadata::DefineMetadataStructure(TQXDatSTable* ATable, TQXPhysMetaInfoKind AKind) {
  // The base lays out its columns first and the extra ones are appended, so their positions depend
  // on how many the base defines. Other kinds of metadata table are left as the base made them.
  TQXPhysConnectionMetadata::DefineMetadataStructure(ATable, AKind);
  if (AKind != TQXPhysMetaInfoKind::mkResultSetFields) return;
  using enum TQXDataType;
  static constexpr std::pair<const char16_t*, TQXDataType> CColumns[] = {
      {u"TABLE_NAME", dtWideString},     {u"COLUMN_NAME", dtWideString}, {u"DOMAIN_NAME", dtWideString},
      {u"IN_PKEY", dtInt16},             {u"GENERATOR_NAME", dtWideString}, {u"ISCOMPUTED", dtInt16},
      {u"HASDEFAULT", dtInt16}};
  for (const auto& [name, type] : CColumns) AddMetadataCol(ATable, name, type);
  // Comes last and exists only for Firebird 3 and up, so code reading the table has to allow for
  // its absence.
  if (FBrand == ibFirebird && FServerVersion >= CFB30) AddMetadataCol(ATable, u"IDENT_TYPE", dtInt16);
}

TQXDatSView* TQXPhysIBMetadata::GetResultSetFields(const String& ASQL) {
  // Held by a unique_ptr so that the view is freed if adding the sort throws; release then hands
  // ownership to the caller.
  std::unique_ptr<TQXDatSView> view(TQXPhysConnectionMetadata::GetResultSetFields(ASQL));
  view->GetMechanisms()->AddSort(u"TABLE_NAME;COLUMN_NAME", String(), String(), TQXSortOptions());
  return view.release();
}

// =============================================================================================
// Escapes

String TQXPhysIBMetadata::InternalEscapeBoolean(const String& AStr) {
  return CompareText(AStr, u"True") == 0 ? u"1" : u"0";
}

String TQXPhysIBMetadata::InternalEscapeDate(const String& AStr) { return u"CAST(" + QuotedStr(AStr) + u" AS DATE)"; }
String TQXPhysIBMetadata::InternalEscapeTime(const String& AStr) { return u"CAST(" + QuotedStr(AStr) + u" AS TIME)"; }

String TQXPhysIBMetadata::InternalEscapeDateTime(const String& AStr) {
  return u"CAST(" + QuotedStr(AStr) + u" AS TIMESTAMP)";
}

String TQXPhysIBMetadata::InternalEscapeFloat(const String& AStr) {
  return u"CAST(" + QuotedStr(AStr) + u" AS NUMERIC(18,6))";
}

String TQXPhysIBMetadata::InternalEscapeFunction(const TQXPhysEscapeData& ASeq) {
  return IsFirebird21() ? FirebirdFunction(ASeq) : ClassicFunction(ASeq);
}

// Writes the escapes for which Firebird 2.1 has built-in functions. A case belongs here when its
// text differs from the classic one or when the classic set would refuse it; anything else falls
// through to ClassicFunction.
String TQXPhysIBMetadata::FirebirdFunction(const TQXPhysEscapeData& ASeq) {
  const TQXStringArray& args = ASeq.FArgs;
  // Arguments that were not given read as empty strings, so the four can be taken up front; cases
  // with optional arguments look at args.size().
  auto arg = [&](size_t AIndex) { return AIndex < args.size() ? args[AIndex] : String(); };
  const String a1 = arg(0), a2 = arg(1), a3 = arg(2), a4 = arg(3);
  const String list = u"(" + AddEscapeSequenceArgs(ASeq) + u")";
  switch (ASeq.FFunc) {
    case efASCII: return u"ASCII_VAL" + list;
    case efLTRIM: return u"TRIM(LEADING ' ' FROM " + a1 + u")";
    case efRTRIM: return u"TRIM(TRAILING ' ' FROM " + a1 + u")";
    case efROUND: return ASeq.FName + u"(" + a1 + (args.size() > 1 ? u", " + a2 : String(u", 0")) + u")";
    case efCHAR: return u"ASCII_CHAR" + list;
    // Trailing blanks are not counted, so the text is trimmed before it is measured: 'ab  ' has
    // length 2.
    case efLENGTH: return u"CHAR_LENGTH(TRIM(TRAILING ' ' FROM " + a1 + u"))";
    case efCONCAT: return u"(" + a1 + u" || " + a2 + u")";
    case efINSERT:
      // The head before the start, the new text, then the tail after the replaced part. For
      // 'abcdef', 3, 2, 'XY' the head is FROM 1 FOR (3) - 1, or 'ab', and the tail is FROM (3 +
      // 2), or 'ef', which gives 'abXYef'.
      return u"(SUBSTRING(" + a1 + u" FROM 1 FOR (" + a2 + u") - 1) || " + a4 + u" || SUBSTRING(" + a1 + u" FROM (" +
             a2 + u" + " + a3 + u")))";
    case efLCASE: return u"LOWER" + list;
    case efUCASE: return u"UPPER" + list;
    case efLOCATE:
    case efPOSITION:
      // The form written here has no place for a start position, so a third argument raises
      // instead of being dropped silently.
      if (args.size() > 2) UnsupportedEscape(ASeq);
      return u"POSITION(" + a1 + u" IN " + a2 + u")";
    // Pads the text with itself up to the wanted total length: 'ab' three times is padded to 3 * 2
    // = 6 characters, 'ababab'.
    case efREPEAT: return u"RPAD(" + a1 + u", (" + a2 + u") * CHAR_LENGTH(" + a1 + u"), " + a1 + u")";
    case efSPACE: return u"RPAD(' ', " + a1 + u")";
    case efSUBSTRING:
      // FOR is written only with exactly three arguments; with two, the substring runs to the end
      // of the text.
      return ASeq.FName + u"(" + a1 + u" FROM " + a2 + (args.size() == 3 ? u" FOR " + a3 : String()) + u")";
    // A single argument acts as a factor: 10 gives (RAND() * (10)).
    case efRANDOM: return args.size() == 1 ? u"(RAND() * (" + a1 + u"))" : String(u"RAND()");
    case efTRUNCATE: return u"TRUNC" + list;
    case efDAYNAME:
      // NameCase(true) supplies the day branches, and the outer TRIM takes off blanks that a
      // shorter name may have been padded with.
      return u"TRIM(TRAILING FROM CASE EXTRACT(WEEKDAY FROM " + a1 + u")" + NameCase(true) + u" END)";
    case efMONTHNAME:
      return u"TRIM(TRAILING FROM CASE EXTRACT(MONTH FROM " + a1 + u")" + NameCase(false) + u" END)";
    // Months 1 to 12 are shifted to start at 0 before the division: May gives (5 - 1) / 3,
    // truncated to 1, plus 1, which is quarter 2.
    case efQUARTER: return u"(TRUNC((EXTRACT(MONTH FROM " + a1 + u") - 1) / 3) + 1)";
    // In parentheses: "{fn WEEK(d)} * 2" doubles the week, not the 1 added last.
    case efWEEK:
      return u"(TRUNC((EXTRACT(YEARDAY FROM " + a1 + u") - EXTRACT(WEEKDAY FROM " + a1 + u" - 1) + 7) / 7) + 1)";
    case efTIMESTAMPADD: {
      const String unit = EscapeKeyword(a1);
      // A fraction counts as a thousandth of a millisecond, so 5000 of them add 5 milliseconds.
      // TIMESTAMPDIFF below multiplies by 1000 for the same scale; the two must change together.
      if (unit == u"FRAC_SECOND") return u"DATEADD(MILLISECOND, (" + a2 + u") / 1000, " + a3 + u")";
      if (unit == u"WEEK") return u"DATEADD(DAY, 7 * (" + a2 + u"), " + a3 + u")";
      // The count is bracketed before it is multiplied, so n + 1 quarters become 3 * (n + 1)
      // months.
      if (unit == u"QUARTER") return u"DATEADD(MONTH, 3 * (" + a2 + u"), " + a3 + u")";
      return u"DATEADD(" + unit + u", " + a2 + u", " + a3 + u")";
    }
    case efTIMESTAMPDIFF: {
      const String unit = EscapeKeyword(a1);
      if (unit == u"FRAC_SECOND") return u"TRUNC(DATEDIFF(MILLISECOND, " + a2 + u", " + a3 + u") * 1000)";
      // Whole weeks are taken from the day count: 17 days give 17 / 7, truncated to 2. Quarters
      // below come from the month count in the same way, 7 months giving 2.
      if (unit == u"WEEK") return u"TRUNC(DATEDIFF(DAY, " + a2 + u", " + a3 + u") / 7)";
      if (unit == u"QUARTER") return u"TRUNC(DATEDIFF(MONTH, " + a2 + u", " + a3 + u") / 3)";
      return u"DATEDIFF(" + unit + u", " + a2 + u", " + a3 + u")";
    }
    case efIF: return u"IIF" + list;
    // These must be listed although their text is the plain call: the classic set refuses REPLACE,
    // EXP, POWER, BIT_LENGTH and OCTET_LENGTH, and rewrites the others with CASE, STRLEN or
    // SUBSTR.
    case efREPLACE:
    case efEXP:
    case efPOWER:
    case efDECODE:
    case efBIT_LENGTH:
    case efOCTET_LENGTH:
    case efCHAR_LENGTH:
    case efLEFT:
    case efRIGHT: return ASeq.FName + list;
    // The rest is written as in the classic set.
    default: return ClassicFunction(ASeq);
  }
}

// Serves older Firebird and InterBase servers directly, and newer Firebird as the fallback of
// FirebirdFunction. Functions such as SUBSTR and STRLEN are external ones that the database has to
// declare. SUBSTR is written here with a first and a last position, not with a length.
String TQXPhysIBMetadata::ClassicFunction(const TQXPhysEscapeData& ASeq) {
  const TQXStringArray& args = ASeq.FArgs;
  auto arg = [&](size_t AIndex) { return AIndex < args.size() ? args[AIndex] : String(); };
  const String a1 = arg(0), a2 = arg(1), a3 = arg(2), a4 = arg(3);
  const String list = u"(" + AddEscapeSequenceArgs(ASeq) + u")";
  // A null operand makes a whole || chain null, so a piece that comes out null is replaced by an
  // empty string. The expression is written twice in the result.
  auto orEmpty = [](const String& AExpr) { return u"CASE WHEN " + AExpr + u" IS NULL THEN '' ELSE " + AExpr + u" END"; };
  switch (ASeq.FFunc) {
    case efASCII: return u"ASCII_VAL" + list;
    case efREPLACE:
    case efEXP:
    case efPOWER:
    case efBIT_LENGTH:
    case efOCTET_LENGTH:
    case efREPEAT:
    case efTIMESTAMPADD:
    case efTIMESTAMPDIFF:
    case efLIMIT:
    // Reached by LIMIT and NONE for either set, and by the other kinds only on servers without the
    // newer functions. The raise is what stops control from entering the efROUND case below.
    case efNONE: UnsupportedEscape(ASeq);
    case efROUND: {
      // Half away from zero: FLOOR(x + 0.5) for x >= 0, CEILING(x - 0.5) below.
      const String x = EscapeOperand(a1);
      // 2.5 gives FLOOR(3.0), or 3, and -2.5 gives CEILING(-3.0), or -3. The operand appears three
      // times, each time in the form EscapeOperand returns.
      return u"CASE WHEN " + x + u" >= 0 THEN FLOOR(" + x + u" + 0.5) ELSE CEILING(" + x + u" - 0.5) END";
    }
    case efDECODE: {
      String result = u"CASE " + a1;
      // Search and result values are taken in pairs after the first argument, and one left over
      // becomes the ELSE. With x, 1, 'a', 2, 'b', 'c' the loop stops at index 5 and 'c' is the
      // default; with no value left over there is no ELSE and an unmatched x gives null.
      size_t i = 1;
      for (; i + 1 < args.size(); i += 2) result += u" WHEN " + args[i] + u" THEN " + args[i + 1];
      if (i < args.size()) result += u" ELSE " + args[i];
      return result + u" END";
    }
    case efCHAR: return u"ASCII_CHAR" + list;
    case efCHAR_LENGTH:
    case efLENGTH: return u"STRLEN(RTRIM(" + a1 + u"))";
    case efCONCAT: return u"(" + a1 + u" || " + a2 + u")";
    case efINSERT:
      // For 'abcdef', 3, 2 the head runs from 1 to 3 - 1, 'ab', and the tail from 3 + 2 to the
      // end, 'ef'. Either piece can be empty at the edges of the text, hence orEmpty around both.
      return u"(" + orEmpty(u"SUBSTR(" + a1 + u", 1, " + a2 + u" - 1)") + u" || " + a4 + u" || " +
             orEmpty(u"SUBSTR(" + a1 + u", " + a2 + u" + " + a3 + u", STRLEN(" + a1 + u"))") + u")";
    case efLCASE: return u"LOWER" + list;
    case efUCASE: return u"UPPER" + list;
    // Starting at 1, the last position equals the number of characters.
    case efLEFT: return u"SUBSTR(" + a1 + u", 1, " + a2 + u")";
    // The count follows a minus: "n - 1" must stay one operand.
    case efRIGHT:
      // The first position is length + 1 - count: the last 2 of 'abcdef' start at 6 + 1 - 2 = 5,
      // giving 'ef'.
      return u"SUBSTR(" + a1 + u", STRLEN(" + a1 + u") + 1 - " + EscapeOperand(a2) + u", STRLEN(" + a1 + u"))";
    case efLOCATE:
    case efPOSITION:
      if (args.size() > 2) UnsupportedEscape(ASeq);
      return u"LOCATE(" + a1 + u", " + a2 + u")";
    // Relies on CHAR being padded with blanks to its declared length. A type length has to be a
    // constant, so the argument must be a literal number, not an expression.
    case efSPACE: return u"CAST(' ' AS CHAR(" + a1 + u"))";
    // Start and length are turned into first and last positions: 2 and 3 give 2 and 2 + 3 - 1 = 4,
    // three characters.
    case efSUBSTRING: return u"SUBSTR(" + a1 + u", " + a2 + u", " + a2 + u" + " + a3 + u" - 1)";
    case efDEGREES: return u"(180 * (" + a1 + u") / PI())";
    // The escape's LOG is the natural logarithm, which the server calls LN.
    case efLOG: return u"LN" + list;
    case efRADIANS: return u"((" + a1 + u") / 180 * PI())";
    case efRANDOM: return u"RAND";
    case efTRUNCATE: return u"FLOOR" + list;
    case efCURDATE: return u"CURRENT_DATE";
    case efCURTIME: return u"CURRENT_TIME";
    case efNOW: return u"CURRENT_TIMESTAMP";
    case efDAYNAME: return u"CAST(CASE EXTRACT(WEEKDAY FROM " + a1 + u")" + NameCase(true) + u" END  AS VARCHAR(15))";
    case efDAYOFMONTH: return u"EXTRACT(DAY FROM " + a1 + u")";
    // The server numbers weekdays from 0 for Sunday while the escape counts from 1, so Sunday
    // becomes 1. The day of the year below is shifted likewise, making January 1 day 1.
    case efDAYOFWEEK: return u"(EXTRACT(WEEKDAY FROM " + a1 + u") + 1)";
    case efDAYOFYEAR: return u"(EXTRACT(YEARDAY FROM " + a1 + u") + 1)";
    case efEXTRACT: return ASeq.FName + u"(" + EscapeKeyword(a1) + u" FROM " + a2 + u")";
    case efHOUR: return u"EXTRACT(HOUR FROM " + a1 + u")";
    case efMINUTE: return u"EXTRACT(MINUTE FROM " + a1 + u")";
    case efMONTH: return u"EXTRACT(MONTH FROM " + a1 + u")";
    case efSECOND: return u"EXTRACT(SECOND FROM " + a1 + u")";
    case efYEAR: return u"EXTRACT(YEAR FROM " + a1 + u")";
    case efMONTHNAME: return u"CAST(CASE EXTRACT(MONTH FROM " + a1 + u")" + NameCase(false) + u" END AS VARCHAR(15))";
    // The same calculation as in the newer set with FLOOR in place of TRUNC: November gives (11 -
    // 1) / 3, floored to 3, plus 1, which is quarter 4.
    case efQUARTER: return u"(FLOOR((EXTRACT(MONTH FROM " + a1 + u") - 1) / 3) + 1)";
    case efWEEK:
      return u"(FLOOR((EXTRACT(YEARDAY FROM " + a1 + u") - EXTRACT(WEEKDAY FROM " + a1 + u" - 1) + 7) / 7) + 1)";
    // Names here have neither a catalog nor a schema part, so both are written as an empty string
    // literal.
    case efCATALOG:
    case efSCHEMA: return u"''";
    case efIFNULL: return u"CASE WHEN " + a1 + u" IS NULL THEN " + a2 + u" ELSE " + a1 + u" END";
    case efIF: return u"CASE WHEN " + a1 + u" THEN " + a2 + u" ELSE " + a3 + u" END";
    // The target type passes through ConvertType, which rewrites DATETIME and the binary types and
    // returns other names upper-cased.
    case efCONVERT: return u"CAST(" + a1 + u" AS " + ConvertType(a2) + u")";
    default: return ASeq.FName + list;
  }
}

// =============================================================================================
// Command kinds

TQXPhysCommandKind TQXPhysIBMetadata::InternalGetSQLCommandKind(TStrings* ATokens) {
  const int count = ATokens ? ATokens->GetCount() : 0;
  if (count == 0) return TQXPhysConnectionMetadata::InternalGetSQLCommandKind(ATokens);
  const String first = ATokens->Get(0);
  // Empty when there is only one word so far, so the comparisons below simply fail instead of
  // reading past the end.
  const String second = count > 1 ? ATokens->Get(1) : String();
  // skNotResolved means that more words are needed. SET waits for its second word to tell SET
  // TRANSACTION from other settings, and UPDATE waits for its third, because UPDATE OR INSERT is a
  // merge.
  TQXPhysCommandKind kind;
  if (first == u"EXECUTE")
    kind = skExecute;
  else if (first == u"SET")
    kind = count == 1 ? skNotResolved : second == u"TRANSACTION" ? skStartTransaction : skSet;
  else if (first == u"DECLARE")
    kind = skCreate;
  else if (first == u"UPDATE")
    kind = count <= 2 ? skNotResolved : second == u"OR" && ATokens->Get(2) == u"INSERT" ? skMerge : skUpdate;
  else
    kind = TQXPhysConnectionMetadata::InternalGetSQLCommandKind(ATokens);
  // The preprocessor adds RETURNING after the first word of a changing statement with that
  // clause: such a statement returns rows.
  if ((kind == skDelete || kind == skInsert || kind == skMerge || kind == skUpdate) && count == 2 &&
      second == u"RETURNING")
    kind = skSelectForLock;
  return kind;
}

// =============================================================================================
// Command generator

TQXPhysIBCommandGenerator::TQXPhysIBCommandGenerator(IQXPhysCommand* ACommand, int AIDUTF8, TQXEncoding AEncoding)
    : TQXPhysCommandGenerator(ACommand), FIDUTF8(AIDUTF8), FEncoding(AEncoding) {}

TQXPhysIBCommandGenerator::TQXPhysIBCommandGenerator(IQXPhysConnection* AConnection, int AIDUTF8,
                                                     TQXEncoding AEncoding)
    : TQXPhysCommandGenerator(AConnection), FIDUTF8(AIDUTF8), FEncoding(AEncoding) {}

// Falls back to InterBase when the metadata does not offer the brand interface, so Firebird-only
// clauses are left out when the brand is unknown.
TQXPhysIBBrand TQXPhysIBCommandGenerator::Brand() {
  IPtr<IQXPhysIBConnectionMetadata> meta;
  return Supports(FConnMeta, meta) ? meta->GetBrand() : ibInterbase;
}

int64_t TQXPhysIBCommandGenerator::Version() { return FConnMeta->GetServerVersion(); }

// The clause is appended to the statement itself. The kind changes only when a clause was
// produced, because only then does the statement return a row to fetch.
String TQXPhysIBCommandGenerator::GetInlineRefresh(const String& AStmt, TQXActionRequest ARequest) {
  const String returning = GetReturning(ARequest, false);
  if (!returning.empty()) FCommandKind = skSelectForLock;
  return AStmt + returning;
}

String TQXPhysIBCommandGenerator::GetSingleRowTable() { return u"RDB$DATABASE"; }
String TQXPhysIBCommandGenerator::GetPing() { return u"SELECT 1 FROM RDB$DATABASE"; }
String TQXPhysIBCommandGenerator::GetCall(const String& AName) { return u"EXECUTE PROCEDURE " + AName; }
String TQXPhysIBCommandGenerator::GetSavepoint(const String& AName) { return u"SAVEPOINT " + AName; }

String TQXPhysIBCommandGenerator::GetRollbackToSavepoint(const String& AName) {
  return u"ROLLBACK TO SAVEPOINT " + AName;
}

String TQXPhysIBCommandGenerator::GetCommitSavepoint(const String& AName) { return u"RELEASE SAVEPOINT " + AName; }

// The name is decoded and normalized, checked, and only then encoded into the text; the check
// works on the decoded parts, so it has to stay between the two steps.
String TQXPhysIBCommandGenerator::GetReadGenerator(const String& AName, const String& AAlias, bool ANextValue,
                                                   bool AFullSelect) {
  TQXPhysParsedName name;
  FConnMeta->DecodeObjName(AName, name, nullptr, {TQXPhysDecodeOption::doNormalize});
  CheckNameSafe(name, AName);
  // GEN_ID adds its second argument and returns the result: 1 draws the next value, and 0 reads
  // the current one without moving the generator.
  String result = u"GEN_ID(" + FConnMeta->EncodeObjName(name, nullptr, {}) + (ANextValue ? u", 1)" : u", 0)");
  if (!AAlias.empty()) result += u" " + AAlias;
  // The bare expression is for use inside another statement; the full form needs a FROM, and
  // RDB$DATABASE serves as the single-row table.
  return AFullSelect ? u"SELECT " + result + BRK() + u"FROM RDB$DATABASE" : result;
}

String TQXPhysIBCommandGenerator::GetPessimisticLock() {
  bool needFrom = false;
  const String list = GetSelectList(true, false, needFrom);
  // The lock needs real columns and a table to read, so a list that is empty or needs no FROM
  // stops here.
  QX_ASSERT(!list.empty() && needFrom);
  String result = u"SELECT " + list + BRK() + u"FROM " + GetFrom() + BRK() + u"WHERE " + GetWhere(false, true, false) +
                  BRK() + u"FOR UPDATE";
  // On Firebird from 1.5 on, WITH LOCK is what locks each row as it is fetched; FOR UPDATE alone
  // does not. The clause has to follow FOR UPDATE.
  if (Brand() == ibFirebird && Version() >= 105000000) result += u" WITH LOCK";
  FCommandKind = skSelectForLock;
  return result;
}

// Chooses among three forms by the parameters: a SELECT of a function value, a SELECT * FROM for a
// procedure that returns rows, and EXECUTE PROCEDURE. The inputs become positional markers in the
// order of FParams, so that order must match the routine's own.
String TQXPhysIBCommandGenerator::GetStoredProcCall(const String& ACatalog, const String& ASchema,
                                                    const String& APackage, const String& AProc,
                                                    TQXPhysCommandKind ASPUsage) {
  // The parameter list decides the form of the call, so it must be set before this is called.
  QX_ASSERT(FParams != nullptr);
  String inputs;
  bool hasResult = false, hasOutput = false;
  for (int i = 0; i < FParams->GetCount(); ++i) {
    const TParamType type = FParams->GetItems(i)->GetParamType();
    // A parameter of unknown kind is treated as an input. An input-output one gets a marker here
    // and also counts as an output below.
    if (type == TParamType::ptUnknown || type == TParamType::ptInput || type == TParamType::ptInputOutput)
      inputs += (inputs.empty() ? u"?" : u", ?");
    hasResult = hasResult || type == TParamType::ptResult;
    hasOutput = hasOutput || type == TParamType::ptOutput || type == TParamType::ptInputOutput ||
                type == TParamType::ptResult;
  }
  // Only the undecided kind is settled here; a kind chosen earlier stays. Rows are expected only
  // if the caller asked for them and some parameter carries a value out.
  if (FCommandKind == skStoredProc)
    FCommandKind = ASPUsage == skStoredProcWithCrs && hasOutput ? skStoredProcWithCrs : skStoredProcNoCrs;
  TQXPhysParsedName name;
  name.FCatalog = ACatalog;
  name.FSchema = ASchema;
  // The package goes into the base object part, the outer of the two name parts this dialect uses.
  name.FBaseObject = APackage;
  name.FObject = AProc;
  CheckNameSafe(name, AProc);
  const String proc =
      FConnMeta->EncodeObjName(name, FCommand.Get(), {TQXPhysEncodeOption::eoQuote, TQXPhysEncodeOption::eoNormalize});
  // Tested before the row-returning form, so a routine with a result parameter is selected as a
  // function even when rows were asked for. With two inputs the text is SELECT F(?, ?) AS Result
  // FROM RDB$DATABASE; with none the brackets are left out.
  if (hasResult) return u"SELECT " + proc + (inputs.empty() ? String() : u"(" + inputs + u")") + u" AS Result FROM RDB$DATABASE";
  if (FCommandKind == skStoredProcWithCrs)
    return u"SELECT * FROM " + proc + (inputs.empty() ? String() : u"(" + inputs + u")");
  // Here the markers follow the name without brackets, as in EXECUTE PROCEDURE P ?, ?.
  return u"EXECUTE PROCEDURE " + proc + (inputs.empty() ? String() : u" " + inputs);
}

// ROWS m TO n counts from 1 and includes both ends, so skip 20 with 10 rows becomes ROWS 21 TO 30.
String TQXPhysIBCommandGenerator::GetLimitSelect(const String& ASQL, int ASkip, int ARows) {
  // In 64 bits: skip + rows reaches 2147483647 for an unlimited count and passes it beyond.
  if (ASkip > 0)
    return ASQL + BRK() + u"ROWS " + IntToStr(int64_t{ASkip} + 1) + u" TO " + IntToStr(int64_t{ASkip} + ARows);
  // Without a skip, a negative count means no limit and the statement is returned unchanged; a
  // count of 0 is still written, as ROWS 0.
  if (ARows < 0) return ASQL;
  return ASQL + BRK() + u"ROWS " + IntToStr(ARows);
}

String TQXPhysIBCommandGenerator::GetCountSelect(const String& ASQL) {
  // The brand is tested before the base builds anything, so InterBase, or a connection whose brand
  // is unknown, gets the result of Unsupported instead of a count statement.
  if (Brand() != ibFirebird) return Unsupported();
  return TQXPhysCommandGenerator::GetCountSelect(ASQL);
}

}  // namespace Quonix
