/*
 * Teaches a database driver the PostgreSQL dialect: one class answers what a server of a given
 * version can do and rewrites escape sequences and command kinds, the other writes the SQL text
 * itself. The server version, compared with the constants below, switches features in both.
 * Generator methods return text but also work through shared state: they may change FCommandKind,
 * so that a statement that returns rows is run as one, and catalog queries append parameters to
 * FParams as they number their markers. Text and parameter list therefore have to be built
 * together and in the same order. The catalog queries feed the metadata tables, whose result-set
 * field structure is defined here with the columns its query selects.
 */
#include "uQXPhysPGMeta.h"

#include "RtlString.h"
#include "uQXDatSManager.h"
#include "uQXStanOption.h"
#include "uQXStanParam.h"

namespace Quonix {

using enum TQXPhysNamePart;
using enum TQXPhysEscapeFunction;
using enum TQXPhysCommandKind;

namespace {

// One comma-separated string made of adjacent literals. Each line but the last has to end in a
// comma: without it the last word of that line and the first of the next would fuse into a single
// keyword.
constexpr const char16_t* CKeywords =
    u"ABORT,ABSOLUTE,ACCESS,ACTION,ADD,ADMIN,AFTER,AGGREGATE,ALL,ALSO,ALTER,ALWAYS,ANALYSE,ANALYZE,AND,ANY,ARRAY,AS,"
    u"ASC,ASSERTION,ASSIGNMENT,ASYMMETRIC,AT,AUTHORIZATION,BACKWARD,BEFORE,BEGIN,BETWEEN,BIGINT,BINARY,BIT,BOOLEAN,"
    u"BOTH,BY,CACHE,CALLED,CASCADE,CASCADED,CASE,CAST,CHAIN,CHAR,CHARACTER,CHARACTERISTICS,CHECK,CHECKPOINT,CLASS,"
    u"CLOSE,CLUSTER,COALESCE,COLLATE,COLUMN,COMMENT,COMMIT,COMMITTED,CONCURRENTLY,CONFIGURATION,CONNECTION,"
    u"CONSTRAINT,CONSTRAINTS,CONTENT,CONVERSION,COPY,COST,CREATE,CREATEDB,CREATEROLE,CREATEUSER,CROSS,CSV,CURRENT,"
    u"CURRENT_DATE,CURRENT_ROLE,CURRENT_TIME,CURRENT_TIMESTAMP,CURRENT_USER,CURSOR,CYCLE,DATABASE,DAY,DEALLOCATE,"
    u"DEC,DECIMAL,DECLARE,DEFAULT,DEFAULTS,DEFERRABLE,DEFERRED,DEFINER,DELETE,DELIMITER,DELIMITERS,DESC,DICTIONARY,"
    u"DISABLE,DISCARD,DISTINCT,DO,DOCUMENT,DOMAIN,DOUBLE,DROP,EACH,ELSE,ENABLE,ENCODING,ENCRYPTED,END,ENUM,ESCAPE,"
    u"EXCEPT,EXCLUDING,EXCLUSIVE,EXECUTE,EXISTS,EXPLAIN,EXTERNAL,EXTRACT,FALSE,FAMILY,FETCH,FIRST,FLOAT,FOR,FORCE,"
    u"FOREIGN,FORWARD,FREEZE,FROM,FULL,FUNCTION,GLOBAL,GRANT,GRANTED,GREATEST,GROUP,HANDLER,HAVING,HEADER,HOLD,HOUR,"
    u"IF,ILIKE,IMMEDIATE,IMMUTABLE,IMPLICIT,IN,INCLUDING,INCREMENT,INDEX,INDEXES,INHERIT,INHERITS,INITIALLY,INNER,"
    u"INOUT,INPUT,INSENSITIVE,INSERT,INSTEAD,INT,INTEGER,INTERSECT,INTERVAL,INTO,INVOKER,IS,ISNULL,ISOLATION,JOIN,"
    u"KEY,LANCOMPILER,LANGUAGE,LARGE,LAST,LEADING,LEAST,LEFT,LEVEL,LIKE,LIMIT,LISTEN,LOAD,LOCAL,LOCALTIME,"
    u"LOCALTIMESTAMP,LOCATION,LOCK,LOGIN,MAPPING,MATCH,MAXVALUE,MINUTE,MINVALUE,MODE,MONTH,MOVE,NATIONAL,NATURAL,"
    u"NCHAR,NEW,NEXT,NO,NOCREATEDB,NOCREATEROLE,NOCREATEUSER,NOINHERIT,NOLOGIN,NONE,NOSUPERUSER,NOT,NOTHING,NOTIFY,"
    u"NOTNULL,NOWAIT,NULL,NULLIF,NULLS,NUMERIC,OBJECT,OF,OFF,OFFSET,OIDS,OLD,ON,ONLY,OPERATOR,OPTION,OR,ORDER,OUT,"
    u"OUTER,OVERLAPS,OVERLAY,OWNED,OWNER,PARSER,PARTIAL,PASSWORD,PLACING,PLANS,POSITION,PRECISION,PREPARE,PREPARED,"
    u"PRESERVE,PRIMARY,PRIOR,PRIVILEGES,PROCEDURAL,PROCEDURE,QUOTE,READ,REAL,REASSIGN,RECHECK,REFERENCES,REINDEX,"
    u"RELATIVE,RELEASE,RENAME,REPEATABLE,REPLACE,REPLICA,RESET,RESTART,RESTRICT,RETURNING,RETURNS,REVOKE,RIGHT,ROLE,"
    u"ROLLBACK,ROW,ROWS,RULE,SAVEPOINT,SCHEMA,SCROLL,SEARCH,SECOND,SECURITY,SELECT,SEQUENCE,SERIALIZABLE,SESSION,"
    u"SESSION_USER,SET,SETOF,SHARE,SHOW,SIMILAR,SIMPLE,SMALLINT,SOME,STABLE,STANDALONE,START,STATEMENT,STATISTICS,"
    u"STDIN,STDOUT,STORAGE,STRICT,STRIP,SUBSTRING,SUPERUSER,SYMMETRIC,SYSID,SYSTEM,TABLE,TABLESPACE,TEMP,TEMPLATE,"
    u"TEMPORARY,TEXT,THEN,TIME,TIMESTAMP,TO,TRAILING,TRANSACTION,TREAT,TRIGGER,TRIM,TRUE,TRUNCATE,TRUSTED,TYPE,"
    u"UNCOMMITTED,UNENCRYPTED,UNION,UNIQUE,UNKNOWN,UNLISTEN,UNTIL,UPDATE,USER,USING,VACUUM,VALID,VALIDATOR,VALUE,"
    u"VALUES,VARCHAR,VARYING,VERBOSE,VERSION,VIEW,VOLATILE,WHEN,WHERE,WHITESPACE,WITH,WITHOUT,WORK,WRITE,XML,"
    u"XMLATTRIBUTES,XMLCONCAT,XMLELEMENT,XMLFOREST,XMLPARSE,XMLPI,XMLROOT,XMLSERIALIZE,YEAR,YES,ZONE";

// The switches, as "above the last version without it".
constexpr int64_t CLastWithoutNoWait = 800999999;     // NOWAIT from 8.1
// Versions are compared as major * 100000000 + minor * 1000000, so 8.1 is 801000000 and 11 is
// 1100000000. This constant is the first version with the feature and goes with >=, while the
// CLastWithout ones are the last number below it and go with >. Mixing the two styles shifts a
// switch by one version.
constexpr int64_t CUndoAllVersion = 801000000;        // array runs undone whole from 8.1
constexpr int64_t CLastWithoutReturning = 801999999;  // RETURNING from 8.2
constexpr int64_t CLastWithoutNamedArgs = 899999999;  // "name := value" arguments from 9.0
constexpr int64_t CStandardStrings = 901000000;       // backslashes are plain in literals from 9.1
// Also guards every mention of PROKIND: the column does not exist in PG_PROC before 11, and a
// query naming it would fail there.
constexpr int64_t CProcedures = 1100000000;           // procedures run by CALL (prokind "p") from 11

// The whole units from AFrom to ATo, truncated toward zero: calendar units through AGE (whose
// fields share the sign of the difference), the others from the seconds elapsed.
String WholeUnits(const String& AUnit, const String& AFrom, const String& ATo) {
  // The casts drop any time zone, so a day is 86400 seconds in the division below even across a
  // clock change. The operands are pasted in as text, several times for the calendar units, so an
  // expression with side effects is evaluated more than once.
  const String from = u"CAST(" + AFrom + u" AS TIMESTAMP)", to = u"CAST(" + ATo + u" AS TIMESTAMP)";
  const String age = u"AGE(" + to + u", " + from + u")";
  // AGE splits the difference into fields, so the years have to be folded in. From 2019-11-15 to
  // 2021-02-14 it has 1 year and 2 months, which gives 1 * 12 + 2 = 14.
  const String months = u"(EXTRACT(YEAR FROM " + age + u") * 12 + EXTRACT(MONTH FROM " + age + u"))";
  auto cast = [](const String& AExpr) { return u"CAST(" + AExpr + u" AS BIGINT)"; };
  if (AUnit == u"YEAR") return cast(u"EXTRACT(YEAR FROM " + age + u")");
  // TRUNC comes before the cast because a cast to BIGINT rounds: 14 months / 3 is 4.67, which must
  // give 4 quarters and not 5.
  if (AUnit == u"QUARTER") return cast(u"TRUNC(" + months + u" / 3)");
  if (AUnit == u"MONTH") return cast(months);
  const String seconds = u"(EXTRACT(EPOCH FROM " + to + u") - EXTRACT(EPOCH FROM " + from + u"))";
  // Each scale is SQL text appended to the seconds. For HOUR, 5400 seconds give 5400 / 3600 = 1.5,
  // truncated to 1; with the operands exchanged, -1.5 gives -1.
  static constexpr std::pair<const char16_t*, const char16_t*> CUnits[] = {
      {u"WEEK", u" / 604800"}, {u"DAY", u" / 86400"}, {u"HOUR", u" / 3600"}, {u"MINUTE", u" / 60"},
      {u"SECOND", u""},        {u"MICROSECONDS", u" * 1000000"}};
  for (const auto& [unit, scale] : CUnits)
    if (AUnit == unit) return cast(u"TRUNC(" + seconds + scale + u")");
  // An empty string stands for an unknown unit; TimestampDiff turns it into an error.
  return String();
}

}  // namespace

// The last two arguments cannot be derived from the version, so the caller has to find them out.
// AUseMonthsBetween makes TimestampDiff write MONTHS_BETWEEN, which stock PostgreSQL does not
// have: set it only for a server that offers the function.
TQXPhysPgMetadata::TQXPhysPgMetadata(TQXPhysMetadataOwner* AConnection, int64_t AServerVersion,
                                     int64_t AClientVersion, bool AIsUnicode, bool AColumnOriginProvided,
                                     bool AUseMonthsBetween)
    : TQXPhysConnectionMetadata(AConnection, AServerVersion, AClientVersion, AIsUnicode),
      FColumnOriginProvided(AColumnOriginProvided),
      FUseMonthsBetween(AUseMonthsBetween) {
  // Emptied first, so that the list holds the PostgreSQL words alone and not a mixture with what
  // was there before.
  FKeywords->Clear();
  AddKeywords(CKeywords);
}

// =============================================================================================
// Capabilities

TQXRDBMSKind TQXPhysPgMetadata::GetKind() { return TQXRDBMSKind::mkPostgreSQL; }
bool TQXPhysPgMetadata::GetTxSavepoints() { return true; }
bool TQXPhysPgMetadata::GetTxAtomic() { return true; }
bool TQXPhysPgMetadata::GetEventSupported() { return true; }
String TQXPhysPgMetadata::GetEventKinds() { return u"Notifies"; }
bool TQXPhysPgMetadata::GetGeneratorSupported() { return true; }
bool TQXPhysPgMetadata::GetIdentityInsertSupported() { return true; }
int TQXPhysPgMetadata::GetParamNameMaxLength() { return 64; }
// No catalog part: a PostgreSQL statement cannot reach into another database, so names start at
// the schema.
TQXPhysNameParts TQXPhysPgMetadata::GetNameParts() { return {npSchema, npBaseObject, npObject}; }
TQXPhysNameParts TQXPhysPgMetadata::GetNameQuotedCaseSensParts() { return {npSchema, npBaseObject, npObject}; }
// Empty because the server folds unquoted names to lower case; only quoted names keep their case.
// This set, the quoted one above and the lower-case default below describe that one rule and have
// to change together.
TQXPhysNameParts TQXPhysPgMetadata::GetNameCaseSensParts() { return {}; }
TQXPhysNameParts TQXPhysPgMetadata::GetNameDefLowCaseParts() { return {npSchema, npBaseObject, npObject}; }
TQXPhysParamMark TQXPhysPgMetadata::GetNamedParamMark() { return TQXPhysParamMark::prDollar; }
// Reading values back within the changing statement needs the RETURNING clause, hence the version
// test. 8.1 (801000000) answers false, 8.2 (802000000) true.
bool TQXPhysPgMetadata::GetInlineRefresh() { return FServerVersion > CLastWithoutReturning; }
bool TQXPhysPgMetadata::GetLockNoWait() { return FServerVersion > CLastWithoutNoWait; }
bool TQXPhysPgMetadata::GetSelectWithoutFrom() { return true; }
bool TQXPhysPgMetadata::GetAsyncAbortSupported() { return true; }
TQXPhysDefaultValues TQXPhysPgMetadata::GetDefValuesSupported() { return TQXPhysDefaultValues::dvDefVals; }

TQXPhysArrayExecMode TQXPhysPgMetadata::GetArrayExecMode() {
  return FServerVersion >= CUndoAllVersion ? TQXPhysArrayExecMode::aeOnErrorUndoAll
                                           : TQXPhysArrayExecMode::aeUpToFirstError;
}

TQXPhysLimitOptions TQXPhysPgMetadata::GetLimitOptions() {
  return {TQXPhysLimitOption::loSkip, TQXPhysLimitOption::loRows};
}

// PostgreSQL sorts NULL as larger than any value, which puts it last in ascending and first in
// descending order.
TQXPhysNullLocations TQXPhysPgMetadata::GetNullLocation() {
  return {TQXPhysNullLocation::nlAscLast, TQXPhysNullLocation::nlDescFirst};
}

bool TQXPhysPgMetadata::GetColumnOriginProvided() { return FColumnOriginProvided; }

// =============================================================================================
// Metadata tables

void TQXPhysPgMetadata::DefineMetadataStructure(TQXDatSTable* ATable, TQXPhysMetaInfoKind AKind) {
  // The base definition comes first; the columns below are appended for the result-set fields
  // only.
  TQXPhysConnectionMetadata::DefineMetadataStructure(ATable, AKind);
  if (AKind != TQXPhysMetaInfoKind::mkResultSetFields) return;
  using enum TQXDataType;
  // The same names in the same order as the columns the mkResultSetFields query selects after
  // RESULTSET_KEY. A change to that select list has to be repeated here. ATTRELID is unsigned
  // because an OID uses all 32 bits.
  static constexpr std::pair<const char16_t*, TQXDataType> CAttributeRow[] = {
      {u"ATTRELID", dtUInt32}, {u"ATTNUM", dtInt16},      {u"ATTNAME", dtWideString}, {u"ATTRS", dtInt32},
      {u"INDISPRIMARY", dtBoolean}, {u"TYPNAME", dtWideString}, {u"NSPNAME", dtWideString},
      {u"RELNAME", dtWideString}};
  for (const auto& [name, type] : CAttributeRow) AddMetadataCol(ATable, name, type);
}

TQXDatSView* TQXPhysPgMetadata::GetResultSetFields(const String& ASQL) {
  // Held by a smart pointer until the sort is in place, so an exception from AddSort does not leak
  // the view. The release at the end hands ownership to the caller.
  std::unique_ptr<TQXDatSView> view(TQXPhysConnectionMetadata::GetResultSetFields(ASQL));
  // The query behind this view has no ORDER BY, so the order by table and then column number is
  // made here, on the client.
  view->GetMechanisms()->AddSort(u"ATTRELID;ATTNUM", String(), String(), TQXSortOptions());
  return view.release();
}

// =============================================================================================
// Escapes

String TQXPhysPgMetadata::InternalEscapeBoolean(const String& AStr) { return QuotedStr(AStr) + u"::BOOLEAN"; }

// The explicit format keeps the reading independent of the server's DateStyle setting; the text
// has to arrive as year-month-day, for example '2024-03-09'.
String TQXPhysPgMetadata::InternalEscapeDate(const String& AStr) {
  return u"TO_DATE(" + QuotedStr(AStr) + u", 'YYYY-MM-DD')";
}

// TO_TIMESTAMP yields a timestamp with time zone, so the text is read in the time zone of the
// session.
String TQXPhysPgMetadata::InternalEscapeDateTime(const String& AStr) {
  return u"TO_TIMESTAMP(" + QuotedStr(AStr) + u", 'YYYY-MM-DD HH24:MI:SS')";
}

String TQXPhysPgMetadata::InternalEscapeTime(const String& AStr) { return QuotedStr(AStr) + u"::TIME"; }
String TQXPhysPgMetadata::InternalEscapeFloat(const String& AStr) { return QuotedStr(AStr) + u"::FLOAT"; }

// Before 9.1 a backslash in a plain literal is itself an escape character by default, so every one
// is doubled to reach LIKE as one. With AEscape a backslash, 'a\_%' becomes 'a\\_%' ESCAPE '\\',
// which the server reads back as a\_% with a single backslash as escape. Later servers, and other
// escape characters, take the base form.
String TQXPhysPgMetadata::InternalEscapeEscape(WideChar AEscape, const String& AStr) {
  if (AEscape == u'\\' && FServerVersion < CStandardStrings)
    return StringReplace(AStr, u"\\", u"\\\\", {TReplaceFlag::rfReplaceAll}) + u" ESCAPE '\\\\'";
  return TQXPhysConnectionMetadata::InternalEscapeEscape(AEscape, AStr);
}

// Rewrites one escape function into server SQL by pasting the argument texts into a pattern. Names
// the server shares fall through to the default branch, so only the differing ones need a case. An
// argument used as an operand next to an operator goes through EscapeOperand or stands in
// parentheses, to keep its own operators from regrouping with the pattern's.
String TQXPhysPgMetadata::InternalEscapeFunction(const TQXPhysEscapeData& ASeq) {
  const TQXStringArray& args = ASeq.FArgs;
  // A missing argument reads as an empty string rather than going past the end of the array. The
  // number of arguments is not checked here, except where a case does so itself.
  auto arg = [&](size_t AIndex) { return AIndex < args.size() ? args[AIndex] : String(); };
  const String a1 = arg(0), a2 = arg(1), a3 = arg(2), a4 = arg(3);
  const String list = u"(" + AddEscapeSequenceArgs(ASeq) + u")";
  // TO_CHAR pads its fields, so the cast turns text such as '07' into the number 7.
  auto datePart = [&](const char16_t* AFormat) {
    return u"CAST(TO_CHAR(" + a1 + u", '" + AFormat + u"') AS INTEGER)";
  };
  switch (ASeq.FFunc) {
    case efLTRIM: return u"TRIM(LEADING FROM " + a1 + u")";
    case efRTRIM: return u"TRIM(TRAILING FROM " + a1 + u")";
    case efDECODE: return DecodeAsCase(ASeq);
    case efCHAR: return u"CHR" + list;
    // The parentheses keep the concatenation whole when the escape stands inside a larger
    // expression.
    case efCONCAT: return u"(" + a1 + u" || " + a2 + u")";
    case efINSERT:
      // Glues the text before the start position, the new text and the rest after the replaced
      // length. For ('abcdef', 2, 3, 'X') these are SUBSTR(..., 1, 1) = 'a', 'X' and SUBSTR(...,
      // 5) = 'ef', together 'aXef'.
      return u"(SUBSTR(" + a1 + u", 1, (" + a2 + u") - 1) || " + a4 + u" || SUBSTR(" + a1 + u", (" + EscapeOperand(a2) +
             u" + " + EscapeOperand(a3) + u")))";
    case efLCASE: return u"LOWER" + list;
    case efLEFT: return u"SUBSTR(" + a1 + u", 1, " + a2 + u")";
    case efLENGTH: return u"CHAR_LENGTH" + list;
    case efLOCATE:
    case efPOSITION:
      // STRPOS has no start position, so the form with a third argument is refused instead of
      // being silently searched from the beginning.
      if (args.size() > 2) UnsupportedEscape(ASeq);
      // The arguments change places: the escape names the sought text first, STRPOS the text to
      // search. ('b', 'abc') becomes STRPOS('abc','b'), which is 2.
      return u"STRPOS(" + a2 + u"," + a1 + u")";
    case efRIGHT:
      return u"SUBSTR(" + a1 + u", CHAR_LENGTH(" + a1 + u") + 1 - " + EscapeOperand(a2) + u", CHAR_LENGTH(" + a1 +
             u"))";
    // Pads a single blank to the length asked for. RPAD also shortens, so a length of 0 gives an
    // empty string and not one blank.
    case efSPACE: return u"RPAD(' ', " + a1 + u")";
    case efSUBSTRING: return u"SUBSTR" + list;
    case efUCASE: return u"UPPER" + list;
    // The one-argument LOG of the server is the decimal logarithm, so the natural one has to be
    // called LN and LOG itself serves efLOG10 below.
    case efLOG: return u"LN" + list;
    case efLOG10: return u"LOG(" + a1 + u")";
    case efTRUNCATE: return u"TRUNC" + list;
    case efCURDATE: return u"CURRENT_DATE";
    case efCURTIME: return u"CURRENT_TIME";
    case efNOW: return u"CURRENT_TIMESTAMP";
    // TO_CHAR pads the day name with blanks to the longest name, and the month name likewise, so
    // both are trimmed on the right.
    case efDAYNAME: return u"RTRIM(TO_CHAR(" + a1 + u", 'DAY'))";
    case efMONTHNAME: return u"RTRIM(TO_CHAR(" + a1 + u", 'MONTH'))";
    case efDAYOFMONTH: return datePart(u"DD");
    // Counts from Sunday = 1 to Saturday = 7.
    case efDAYOFWEEK: return datePart(u"D");
    case efDAYOFYEAR: return datePart(u"DDD");
    case efHOUR: return datePart(u"HH24");
    case efMINUTE: return datePart(u"MI");
    case efMONTH: return datePart(u"MM");
    case efQUARTER: return datePart(u"Q");
    case efSECOND: return datePart(u"SS");
    // WW counts weeks in sevens from January 1, so the first seven days of a year are always week
    // 1. This is not the ISO week, which TO_CHAR writes as IW.
    case efWEEK: return datePart(u"WW");
    case efYEAR: return datePart(u"YYYY");
    // EscapeKeyword prepares the field as a bare word, since it stands before FROM as syntax and
    // not as a value.
    case efEXTRACT: return ASeq.FName + u"(" + EscapeKeyword(a1) + u" FROM " + a2 + u")";
    case efTIMESTAMPADD: {
      // The interval is assembled as text at run time, because the count may be any expression and
      // not just a constant.
      String unit = EscapeKeyword(a1);
      if (unit == u"FRAC_SECOND") unit = u"MICROSECONDS";
      // The server knows no quarter in an interval: three months each.
      if (unit == u"QUARTER")
        return u"(" + a3 + u" + CAST(CAST(" + EscapeOperand(a2) + u" * 3 AS VARCHAR) || 'MONTH' AS INTERVAL))";
      // A count of 5 with unit DAY becomes the text '5DAY', which the server casts to an interval.
      // For a quarter, the branch above turns a count of 2 into '6MONTH'.
      return u"(" + a3 + u" + CAST(CAST(" + a2 + u" AS VARCHAR) || '" + unit + u"' AS INTERVAL))";
    }
    case efTIMESTAMPDIFF: return TimestampDiff(ASeq);
    case efCATALOG: return u"CURRENT_DATABASE()";
    case efSCHEMA: return u"CURRENT_SCHEMA()";
    case efIFNULL: return u"COALESCE" + list;
    case efIF: return u"CASE WHEN " + a1 + u" THEN " + a2 + u" ELSE " + a3 + u" END";
    case efCONVERT: {
      // The server has no type called DATETIME; its name for it is TIMESTAMP. Other type names
      // pass as EscapeKeyword returns them.
      const String type = StringReplace(EscapeKeyword(a2), u"DATETIME", u"TIMESTAMP", {TReplaceFlag::rfReplaceAll});
      return u"CAST(" + a1 + u" AS " + type + u")";
    }
    case efLIMIT:
    // Relies on UnsupportedEscape not returning, as there is no break before the default branch.
    case efNONE: UnsupportedEscape(ASeq);
    default:
      // The rest by name, always with parentheses: PI(), RANDOM().
      return ASeq.FName + list;
  }
}

// Takes unit, start and end in that order; the result is positive when the end is later. Missing
// arguments count as empty strings, and an empty unit ends in the same error as an unknown one.
String TQXPhysPgMetadata::TimestampDiff(const TQXPhysEscapeData& ASeq) {
  String unit = EscapeKeyword(ASeq.FArgs.empty() ? String() : ASeq.FArgs[0]);
  const String from = ASeq.FArgs.size() > 1 ? ASeq.FArgs[1] : String();
  const String to = ASeq.FArgs.size() > 2 ? ASeq.FArgs[2] : String();
  // Tested before WholeUnits, so with the flag set only MONTH takes this path; YEAR and QUARTER
  // are still computed through AGE.
  if (unit == u"MONTH" && FUseMonthsBetween) return u"MONTHS_BETWEEN(" + to + u", " + from + u")";
  if (unit == u"FRAC_SECOND") unit = u"MICROSECONDS";
  String result = WholeUnits(unit, from, to);
  if (result.empty()) Error(332, {ASeq.FName, u"Unknown interval " + unit});
  return result;
}

// =============================================================================================
// Command kinds

TQXPhysCommandKind TQXPhysPgMetadata::InternalGetSQLCommandKind(TStrings* ATokens) {
  // A missing list and an empty one are treated alike and left to the base class, so the code
  // below can rely on a first token.
  const int count = ATokens ? ATokens->GetCount() : 0;
  if (count == 0) return TQXPhysConnectionMetadata::InternalGetSQLCommandKind(ATokens);
  // The words are compared exactly, so the tokens have to arrive in upper case.
  const String first = ATokens->Get(0);
  const String second = count > 1 ? ATokens->Get(1) : String();
  TQXPhysCommandKind kind;
  // The PostgreSQL words are tested before the base class is asked, so they win over any general
  // meaning. SET and START alone give skNotResolved because only the second word decides: SET
  // SEARCH_PATH changes the schema, any other SET a setting. START followed by something other
  // than TRANSACTION goes to the base class.
  if (first == u"FETCH" || first == u"SHOW" || first == u"EXPLAIN")
    kind = skSelect;
  else if (first == u"SET")
    kind = count == 1 ? skNotResolved : second == u"SEARCH_PATH" ? skSetSchema : skSet;
  else if (first == u"START" && count == 1)
    kind = skNotResolved;
  else if (first == u"START" && second == u"TRANSACTION")
    kind = skStartTransaction;
  else if (first == u"BEGIN")
    kind = skStartTransaction;
  else if (first == u"END")
    kind = skCommit;
  else if (first == u"ABORT")
    kind = skRollback;
  else if (first == u"DO")
    kind = skExecute;
  else
    kind = TQXPhysConnectionMetadata::InternalGetSQLCommandKind(ATokens);
  // The preprocessor adds RETURNING after the first word of a changing statement with that
  // clause: such a statement returns rows.
  if ((kind == skDelete || kind == skInsert || kind == skMerge || kind == skUpdate) && count == 2 &&
      second == u"RETURNING")
    kind = skSelectForLock;
  // skSelectForLock is also the kind GetInlineRefresh assigns when it appends RETURNING, so a
  // statement typed by the user and one built by the generator are run alike.
  return kind;
}

// =============================================================================================
// Command generator

String TQXPhysPgCommandGenerator::GetSubColumn(const String& AParentCol, const String& ASubCol) {
  // Where a table name may stand, "addr.city" would name table addr: in a condition and in a
  // RETURNING list the composite column is parenthesised.
  if (FCommandPart == TQXPhysCommandPart::cpWHERE || FCommandPart == TQXPhysCommandPart::cpRETURNING)
    return u"(" + AParentCol + u")." + ASubCol;
  // The target list of an UPDATE or INSERT refuses a parenthesised column, so the form above must
  // not spread to the remaining command parts.
  return TQXPhysCommandGenerator::GetSubColumn(AParentCol, ASubCol);
}

// The word ROW matters for a single value: (5) is just the number 5 in parentheses, ROW(5) is a
// row with one field.
String TQXPhysPgCommandGenerator::GetRowConstructor(const String& AValues, TQXDatSColumn*) {
  return u"ROW(" + AValues + u")";
}

// Many server types are text to the client, and a parameter typed as text is not converted to them
// implicitly. With a source type name of uuid, $1 becomes $1::uuid. Values of other client types,
// and strings whose source type is not known, pass unchanged.
String TQXPhysPgCommandGenerator::GetCastColumn(const String& AValue, TQXDatSColumn* ACol) {
  const TQXDataType type = ACol->GetDataType();
  const String typeName = ACol->GetSourceDataTypeName();
  if ((type == TQXDataType::dtAnsiString || type == TQXDataType::dtWideString) && !typeName.empty())
    return AValue + u"::" + typeName;
  return AValue;
}

// The kind changes only when a RETURNING clause was really produced. Without one the statement
// gives no rows and must keep its kind.
String TQXPhysPgCommandGenerator::GetInlineRefresh(const String& AStmt, TQXActionRequest ARequest) {
  const String returning = GetReturning(ARequest, false);
  if (!returning.empty()) FCommandKind = skSelectForLock;
  return AStmt + returning;
}

// Selects the row by its WHERE condition and locks it with FOR UPDATE. The assertion holds the
// precondition that there is something to select and that it comes from a table: without a FROM
// there would be no row to lock.
String TQXPhysPgCommandGenerator::GetPessimisticLock() {
  bool needFrom = false;
  const String list = GetSelectList(true, false, needFrom);
  QX_ASSERT(!list.empty() && needFrom);
  String result = u"SELECT " + list + BRK() + u"FROM " + GetFrom() + BRK() + u"WHERE " + GetWhere(false, true, false) +
                  BRK() + u"FOR UPDATE";
  // Without NOWAIT the statement blocks until the other transaction ends; with it the server
  // raises an error at once.
  if (!UpdateOptions()->GetLockWait()) result += u" NOWAIT";
  FCommandKind = skSelectForLock;
  return result;
}

String TQXPhysPgCommandGenerator::GetSavepoint(const String& AName) { return u"SAVEPOINT " + AName; }

String TQXPhysPgCommandGenerator::GetRollbackToSavepoint(const String& AName) {
  return u"ROLLBACK TO SAVEPOINT " + AName;
}

// RELEASE drops the savepoint but keeps its changes, which become part of the surrounding
// transaction.
String TQXPhysPgCommandGenerator::GetCommitSavepoint(const String& AName) { return u"RELEASE SAVEPOINT " + AName; }

// The sequence name is passed as a string, not as an identifier. CURRVAL fails until NEXTVAL has
// been called for that sequence in the same session. For sequence s, alias ID, next value and full
// select the text is SELECT NEXTVAL('s') AS ID; without the full select it can be embedded in
// another statement.
String TQXPhysPgCommandGenerator::GetReadGenerator(const String& AName, const String& AAlias, bool ANextValue,
                                                   bool AFullSelect) {
  String result = String(ANextValue ? u"NEXTVAL(" : u"CURRVAL(") + QuotedStr(AName) + u")";
  if (!AAlias.empty()) result += u" AS " + AAlias;
  return AFullSelect ? u"SELECT " + result : result;
}

String TQXPhysPgCommandGenerator::GetCall(const String& AName) { return u"SELECT NULL FROM " + AName; }

String TQXPhysPgCommandGenerator::GetPing() { return u"SELECT 1"; }

// Builds the argument list in one pass over the parameters, then picks the statement form from
// what the pass found. Procedures use CALL. A function whose parameters are all passed in is run
// as SELECT NULL, since no output is expected, and any other as SELECT * so that its output
// columns come back.
String TQXPhysPgCommandGenerator::GetStoredProcCall(const String& ACatalog, const String& ASchema,
                                                    const String& APackage, const String& AProc,
                                                    TQXPhysCommandKind ASPUsage) {
  // A procedure (the execute kind) runs by CALL, with NULL in the places of its output arguments;
  // its input-output and output arguments come back as one row.
  const bool procedure = ASPUsage == skExecute;
  QX_ASSERT(FParams != nullptr);
  const bool byName = FParams->GetBindMode() == TQXParamBindMode::pbByName;
  // With named arguments the order of the parameters need not match the declaration. Older
  // servers, and binding by number, pass them by position, so there the order of the list decides.
  const bool namedArgs = byName && FConnMeta->GetServerVersion() > CLastWithoutNamedArgs;
  String args;
  int passed = 0;
  bool allPassed = true, hasCursor = false;
  for (int i = 1; i <= FParams->GetCount(); ++i) {
    // By name, the list is walked as it stands; by number, the parameter at position i is looked
    // up and a gap in the numbers is skipped.
    TQXParam* param = byName ? FParams->GetItems(i - 1) : FParams->FindParam(i);
    if (param == nullptr) continue;
    // Checked before the direction, because a cursor normally comes back through an output or
    // result parameter, which the branch below leaves by continue.
    hasCursor = hasCursor || param->GetDataType() == TFieldType::ftCursor;
    const TParamType type = param->GetParamType();
    // A parameter of unknown direction is treated as input and gets a marker.
    if (type != TParamType::ptUnknown && type != TParamType::ptInput && type != TParamType::ptInputOutput) {
      allPassed = false;
      // CALL needs an argument in each output place, while a function call must leave them out. A
      // result parameter gets no place in either form.
      if (procedure && type == TParamType::ptOutput) {
        if (!args.empty()) args += u", ";
        if (namedArgs) args += param->GetName() + u" := ";
        args += u"NULL";
      }
      continue;
    }
    if (!args.empty()) args += u", ";
    if (namedArgs) args += param->GetName() + u" := ";
    // Counts only the parameters really sent, not their positions. For input, output, input a
    // procedure gets $1, NULL, $2 and a function $1, $2. The values have to be bound in this same
    // numbering.
    args += u"$" + IntToStr(++passed);
  }
  String result;
  if (procedure) {
    result = u"CALL ";
    // In all three branches only the general skStoredProc is refined, so a kind the caller has
    // already chosen stays.
    if (FCommandKind == skStoredProc) FCommandKind = hasCursor ? skStoredProcWithCrs : skStoredProcNoCrs;
  } else if (allPassed) {
    result = u"SELECT NULL FROM ";
    if (FCommandKind == skStoredProc) FCommandKind = skStoredProcNoCrs;
  } else {
    result = u"SELECT * FROM ";
    // Without a cursor parameter the kind stays skStoredProc here, because the parameters alone do
    // not tell what rows the function returns.
    if (FCommandKind == skStoredProc && hasCursor) FCommandKind = skStoredProcWithCrs;
  }
  // The package travels as the base object, the middle part of the name, between schema and
  // routine.
  TQXPhysParsedName name;
  name.FCatalog = ACatalog;
  name.FSchema = ASchema;
  name.FBaseObject = APackage;
  name.FObject = AProc;
  CheckNameSafe(name, AProc);
  return result +
         FConnMeta->EncodeObjName(name, FCommand.Get(),
                                  {TQXPhysEncodeOption::eoQuote, TQXPhysEncodeOption::eoNormalize}) +
         u"(" + args + u")";
}

// Appends the limit to the end of the statement, so ASQL must not already have one. Skip 10 with 5
// rows gives LIMIT 5 OFFSET 10. Skip 10 with 2147483637 rows adds up to the integer maximum, which
// means no limit, and gives LIMIT ALL OFFSET 10.
String TQXPhysPgCommandGenerator::GetLimitSelect(const String& ASQL, int ASkip, int ARows) {
  // Summed wide: a skip near the integer maximum must not wrap around.
  const bool unlimited = int64_t{ASkip} + ARows == int64_t{2147483647};
  if (ASkip > 0)
    return ASQL + BRK() + u"LIMIT " + (unlimited ? String(u"ALL") : IntToStr(ARows)) + u" OFFSET " + IntToStr(ASkip);
  // Without a skip, a negative row count means no limit and leaves the text alone. Zero is a real
  // limit: LIMIT 0 returns the columns without rows.
  if (ARows < 0) return ASQL;
  return ASQL + BRK() + u"LIMIT " + IntToStr(ARows);
}

// ---------------------------------------------------------------------------------------------
// Catalog queries

// One catalog query: its select part, the conditions added one by one and the parameters they
// number after those the generator's list already holds.
class TQXPhysPgCommandGenerator::TCatalogQuery {
 public:
  // A reference, since Param writes into the generator's parameter list; a query object must not
  // outlive its generator.
  TQXPhysPgCommandGenerator& FGen;
  String FText;

  TCatalogQuery(TQXPhysPgCommandGenerator& AGen, String ASelect) : FGen(AGen), FText(std::move(ASelect)) {}

  // The first condition opens the WHERE and later ones are joined by AND. A condition containing
  // OR has to bring its own parentheses, because none are added here. A select part without a
  // trailing blank, as for mkSchemas, gets one.
  void Add(const String& ACondition) {
    // The select parts end in a blank.
    FText += (FHasCondition ? u" AND " : FText.ends_with(u' ') ? u"WHERE " : u" WHERE ") + ACondition;
    FHasCondition = true;
  }
  // "$n" of a new parameter named AName of the generator's list.
  String Param(const char16_t* AName, TFieldType AType = TFieldType::ftString) {
    // Read before the parameter is added, so with two parameters held the new marker is $3. Each
    // call uses up a number: call it only for a marker that goes into the text, and in the order
    // the values are to be bound. No value is set here, only name, type and direction.
    const int held = FGen.FParams ? FGen.FParams->GetCount() : FOwnCount;
    if (FGen.FParams) FGen.FParams->Add(AName, AType, AType == TFieldType::ftString ? 70 : -1, TParamType::ptInput);
    ++FOwnCount;
    return u"$" + IntToStr(held + 1);
  }
  // An empty wildcard adds neither condition nor parameter, so the numbering has no gap.
  void AddWildcard(const String& AWildcard, const char16_t* AColumn) {
    if (!AWildcard.empty()) Add(String(AColumn) + u" LIKE " + Param(u"WIL"));
  }

 private:
  // Must be set with the first condition; otherwise a second WHERE would be written.
  bool FHasCondition = false;
  // Markers written without a parameter list.
  int FOwnCount = 0;
};

namespace {

// The two leading columns of most of the queries. The ORDER BY numbers further down count them, so
// the first column after this head is number 3. Adding a column here would shift each of those
// numbers.
constexpr const char16_t* CHead = u"SELECT NULL::INTEGER AS RECNO, CURRENT_DATABASE() AS CATALOG_NAME, ";
constexpr const char16_t* CCls = u"FROM PG_CATALOG.PG_CLASS C ";
// The joins refer to fixed aliases: this one and the next need C for PG_CLASS to come before them,
// and Scope, Scopes and SystemObject need N for the schema and, the first two, A for the owner's
// role.
constexpr const char16_t* CNsp = u"INNER JOIN PG_CATALOG.PG_NAMESPACE N ON N.OID = C.RELNAMESPACE ";
// Roles, not only login roles: objects of a role that cannot log in are listed too.
constexpr const char16_t* CUsr = u"INNER JOIN PG_CATALOG.PG_ROLES A ON C.RELOWNER = A.OID ";
constexpr const char16_t* CIdx =
    u"FROM PG_CATALOG.PG_INDEX I INNER JOIN PG_CATALOG.PG_CLASS TC ON TC.OID = I.INDRELID "
    u"INNER JOIN PG_CATALOG.PG_CLASS IC ON IC.OID = I.INDEXRELID "
    u"INNER JOIN PG_CATALOG.PG_NAMESPACE N ON N.OID = TC.RELNAMESPACE ";

// Returns a bare OR chain, so a caller that combines it with AND or NOT has to put parentheses
// around it, as Scopes does. An object counts as system by its schema or by a name starting with
// pg_.
String SystemObject(const String& AName, const char16_t* ASubstr) {
  return u"(N.NSPNAME = 'information_schema') OR (N.NSPNAME = 'pg_catalog') OR (" + String(ASubstr) + u"(" + AName +
         u", 1, 3) = 'pg_')";
}

// The system test stands first because CASE takes the first match: a catalog table owned by the
// current user gets 2 and not 0.
String Scope(const String& AName) {
  return u"CASE WHEN " + SystemObject(AName, u"SUBSTR") +
         u" THEN 2 WHEN A.ROLNAME = USER THEN 0 ELSE 1 END::SMALLINT";
}

// The scopes asked for as one condition; empty when all or none are asked for. A system object
// is never the user's own, as Scope answers.
String Scopes(const String& AName, TQXPhysObjectScopes AScopes) {
  using enum TQXPhysObjectScope;
  if (AScopes.Empty() || (AScopes.Contains(osMy) && AScopes.Contains(osOther) && AScopes.Contains(osSystem)))
    return String();
  const String system = SystemObject(AName, u"substr");
  String result;
  if (AScopes.Contains(osMy)) result += u"(A.ROLNAME = USER) AND NOT (" + system + u") OR ";
  if (AScopes.Contains(osOther)) result += u"(A.ROLNAME <> USER) AND NOT (" + system + u") OR ";
  if (AScopes.Contains(osSystem)) result += system + u" OR ";
  // Each piece ends in " OR ", so the last four characters are cut off. At least one piece is
  // present, because an empty set has returned above. The outer parentheses keep the ORs together
  // when the condition is joined by AND.
  return u"(" + result.substr(0, result.size() - 4) + u")";
}

// Adds up flags as an integer for one column, with A as its attribute row and D as its default.
// With ABase, a nullable column without a default gives 16384 + 2 = 16386, and a NOT NULL column
// filled from a sequence 16384 + 32 = 16416. The default has to be an outer join: without one
// D.ADBIN is NULL and the last term is 0. The sequence test precedes the general default test, so
// a column gets 32 or 128, never both.
String Attrs(bool ABase) {
  return String(u"(") + (ABase ? u"16384 + " : u"") +
         u"CASE WHEN A.ATTNOTNULL THEN 0 ELSE 2 END + CASE WHEN A.ATTNUM > 0 THEN 0 ELSE 16 END + "
         u"CASE WHEN UPPER(A.ATTNAME) = 'OID' AND A.ATTNUM < 0 THEN 64 ELSE 0 END + "
         u"CASE WHEN UPPER(SUBSTR(PG_CATALOG.PG_GET_EXPR(D.ADBIN, D.ADRELID), 1, 8)) = 'NEXTVAL(' THEN 32 "
         u"WHEN D.ADBIN IS NOT NULL THEN 128 ELSE 0 END)::INTEGER";
}

// Turns the catalog's letter for a foreign-key action into a number: a (no action) 0, c (cascade)
// 1, r (restrict) 2, n (set null) 3, d (set default) 4. Another letter gives NULL, as there is no
// ELSE. C is here the constraint, not PG_CLASS as in the table queries.
String Rule(const char16_t* AColumn, const char16_t* AName) {
  String result = u"CASE";
  for (const auto& [letter, rule] : {std::pair{u"r", u"2"}, {u"a", u"0"}, {u"c", u"1"}, {u"n", u"3"}, {u"d", u"4"}})
    result += u"  WHEN C." + String(AColumn) + u" = '" + letter + u"' THEN " + rule;
  return result + u" END::INTEGER AS " + AName;
}

// Sends an array as plain text, {23,25} as 23;25, under the column's own name. An array that is
// NULL stays NULL.
String Arr(const char16_t* AColumn) {
  return u"ARRAY_TO_STRING(" + String(AColumn) + u", ';') AS " + AColumn;
}

}  // namespace

// Returns the key unchanged or ends in an error. "12, 34" and "12 ,34" pass. "12 34" fails on the
// 3, because a blank ended the number; "12,,34" on the second comma; "12," and an empty key at the
// final test, which wants a number last.
String TQXPhysPgCommandGenerator::ResultSetKey(const String& AKey) {
  // The key is built by the driver: table OIDs in decimal, separated by commas and blanks. It goes
  // into the text, so nothing else passes.
  bool digit = false, ended = false;  // a number was read; a blank ended it
  for (WideChar c : AKey) {
    if (c >= u'0' && c <= u'9') {
      if (ended) Error(331, {AKey});
      digit = true;
    } else if (c == u',' && digit) {
      digit = ended = false;
    } else if (c == u' ') {
      // A blank ends a number only if one has begun, so blanks before a number are harmless.
      ended = digit;
    } else {
      Error(331, {AKey});
    }
  }
  if (!digit) Error(331, {AKey});
  return AKey;
}

// Returns the catalog query for one kind of metadata, or an empty string for a kind it has none
// for. Object names are not written into the text: they become parameters called OBJ, BAS and WIL,
// for the caller to fill by name. The schema and the result-set key are the exceptions and go in
// as text. The column order is part of the result, since the ORDER BY clauses count columns.
String TQXPhysPgCommandGenerator::GetSelectMetaInfo(TQXPhysMetaInfoKind AKind, const String&, const String& ASchema,
                                                    const String& ABaseObject, const String& AObject,
                                                    const String& AWildcard, TQXPhysObjectScopes AObjectScopes,
                                                    TQXPhysTableKinds ATableKinds, uint16_t) {
  using enum TQXPhysMetaInfoKind;
  using enum TQXPhysTableKind;
  // An empty schema means the session's current one, asked of the server by a function call; a
  // given one becomes a quoted literal. The lists of schemas, tables, routines and sequences do
  // not filter by it.
  const String schema = ASchema.empty() ? String(u"CURRENT_SCHEMA()") : QuotedStr(ASchema);
  const String head = CHead;
  switch (AKind) {
    case mkSchemas: {
      TCatalogQuery q(*this, head + u"NSPNAME AS SCHEMA_NAME FROM PG_CATALOG.PG_NAMESPACE");
      q.AddWildcard(AWildcard, u"NSPNAME");
      return q.FText + u" ORDER BY 3";
    }
    case mkTables: {
      TCatalogQuery q(*this, head + u"N.NSPNAME AS SCHEMA_NAME, C.RELNAME AS TABLE_NAME, CASE WHEN N.OID = "
                                    u"pg_my_temp_schema() THEN 3 WHEN C.RELKIND = 'r' THEN 1 WHEN C.RELKIND = 'v' "
                                    u"THEN 2 ELSE 0 END::INTEGER AS TABLE_TYPE, " +
                                    Scope(u"C.RELNAME") + u" AS TABLE_SCOPE " + CCls + CNsp + CUsr);
      String kinds;
      // Temporary tables have the same RELKIND as ordinary ones; they are told apart by their
      // schema further down.
      if (ATableKinds.Contains(tkTable) || ATableKinds.Contains(tkTempTable)) kinds = u"'r'";
      if (ATableKinds.Contains(tkView)) kinds += kinds.empty() ? u"'v'" : u",'v'";
      // With none of the handled kinds asked for, an impossible condition keeps the query valid
      // and its result empty; an empty IN () would be a syntax error.
      q.Add(kinds.empty() ? String(u"0 = 1") : u"C.RELKIND IN (" + kinds + u")");
      q.AddWildcard(AWildcard, u"C.RELNAME");
      if (const String scopes = Scopes(u"C.RELNAME", AObjectScopes); !scopes.empty()) q.Add(scopes);
      if (!ATableKinds.Contains(tkTempTable))
        q.Add(u"N.OID <> pg_my_temp_schema()");
      else if (ATableKinds == TQXPhysTableKinds{tkTempTable})
        q.Add(u"N.OID = pg_my_temp_schema()");
      return q.FText + u" ORDER BY 3, 4";
    }
    case mkTableFields: {
      // Precision and scale are unpacked from ATTTYPMOD. For numeric(10,2) it is 10 * 65536 + 2 +
      // 4 = 655366; less 4, the division by 65536 gives 10 and the remainder 2. Character lengths
      // carry the same surplus of 4: varchar(20) has 24.
      TCatalogQuery q(
          *this, head +
                     u"N.NSPNAME AS SCHEMA_NAME, C.RELNAME AS TABLE_NAME, A.ATTNAME AS COLUMN_NAME, A.ATTNUM AS "
                     u"COLUMN_POSITION, A.ATTTYPID AS COLUMN_DATATYPE, T.TYPNAME AS COLUMN_TYPENAME, " +
                     Attrs(true) +
                     u" AS COLUMN_ATTRIBUTES, CASE WHEN (A.ATTTYPID IN (1700)) AND (UPPER(SUBSTRING(T.TYPNAME FROM 1 "
                     u"FOR 3)) <> 'INT') AND (UPPER(SUBSTRING(T.TYPNAME FROM 1 FOR 5)) <> 'FLOAT') AND "
                     u"(UPPER(SUBSTRING(T.TYPNAME FROM 1 FOR 4)) <> 'REAL') THEN CEIL((A.ATTTYPMOD - 4) / 65536) "
                     u"ELSE 0 END::SMALLINT AS COLUMN_PRECISION, CASE WHEN A.ATTTYPID IN (1700) THEN "
                     u"MOD(A.ATTTYPMOD - 4, 65536) ELSE 0 END::SMALLINT AS COLUMN_SCALE, CASE WHEN A.ATTTYPID IN "
                     u"(18, 1042, 1043, 19, 869) THEN A.ATTTYPMOD - 4 WHEN A.ATTTYPID = 705 THEN " +
                     IntToStr(static_cast<int64_t>(FOptions->GetFormatOptions()->GetMaxStringSize())) +
                     u" ELSE 0 END::INTEGER AS COLUMN_LENGTH " + CCls + CNsp +
                     u"INNER JOIN PG_CATALOG.PG_ATTRIBUTE A ON A.ATTRELID = C.OID "
                     u"INNER JOIN PG_CATALOG.PG_TYPE T ON A.ATTTYPID = T.OID "
                     u"LEFT JOIN PG_CATALOG.PG_ATTRDEF D ON D.ADNUM = A.ATTNUM AND D.ADRELID = C.OID ");
      // Negative numbers are system columns. A dropped column keeps its row in the catalog, so it
      // has to be left out explicitly.
      q.Add(u"A.ATTNUM > 0 AND NOT A.ATTISDROPPED");
      q.Add(u"N.NSPNAME = " + schema);
      q.Add(u"C.RELNAME = " + q.Param(u"OBJ"));
      q.AddWildcard(AWildcard, u"A.ATTNAME");
      return q.FText + u" ORDER BY 6";
    }
    case mkIndexes:
    case mkPrimaryKey: {
      // PKEY_NAME is filled only for the primary key's index. INDEX_TYPE is column 7, and sorting
      // it downwards puts the primary key (2) first, then unique indexes (1), then the rest (0).
      TCatalogQuery q(*this,
                      u"SELECT NULL::INTEGER AS RECNO, CURRENT_DATABASE() AS CATALOG_NAME,N.NSPNAME AS SCHEMA_NAME, "
                      u"TC.RELNAME AS TABLE_NAME, IC.RELNAME AS INDEX_NAME,CASE WHEN I.INDISPRIMARY THEN IC.RELNAME "
                      u"ELSE NULL END::NAME AS PKEY_NAME, CASE  WHEN I.INDISPRIMARY THEN 2 WHEN I.INDISUNIQUE THEN 1 "
                      u"ELSE 0 END::INTEGER AS INDEX_TYPE " +
                          String(CIdx));
      q.Add(u"N.NSPNAME = " + schema);
      q.Add(u"TC.RELNAME = " + q.Param(u"OBJ"));
      q.AddWildcard(AWildcard, u"IC.RELNAME");
      if (AKind == mkPrimaryKey) q.Add(u"I.INDISPRIMARY");
      return q.FText + u" ORDER BY 7 DESC, 5 ASC";
    }
    case mkIndexFields:
    case mkPrimaryKeyFields: {
      TCatalogQuery q(*this, head +
                                 u"N.NSPNAME AS SCHEMA_NAME, TC.RELNAME AS TABLE_NAME, IC.RELNAME AS INDEX_NAME, "
                                 u"A.ATTNAME AS COLUMN_NAME, A.ATTNUM AS COLUMN_POSITION, 'A'::VARCHAR(1) AS "
                                 u"SORT_ORDER, NULL::VARCHAR(67) AS FILTER " +
                                 CIdx +
                                 u"INNER JOIN PG_CATALOG.PG_ATTRIBUTE A ON A.ATTRELID = I.INDRELID AND A.ATTNUM = "
                                 u"ANY(I.INDKEY) ");
      q.Add(u"N.NSPNAME = " + schema);
      q.Add(u"TC.RELNAME = " + q.Param(u"BAS"));
      // Param is reached only on the index branch. For a primary key no OBJ parameter is created,
      // and the wildcard then takes the number right after BAS.
      q.Add(AKind == mkPrimaryKeyFields ? String(u"I.INDISPRIMARY") : u"IC.RELNAME = " + q.Param(u"OBJ"));
      q.AddWildcard(AWildcard, u"A.ATTNAME");
      // The columns as they stand in the key: the column number is found with the separators
      // around it, so 1 is not found inside 12.
      return q.FText + u" ORDER BY POSITION('~' || A.ATTNUM::TEXT || '~' IN '~' || "
                       u"ARRAY_TO_STRING(I.INDKEY, '~') || '~')";
    }
    case mkForeignKeys: {
      // Each constraint is joined to two tables with their schemas: TC and N are the referencing
      // side, RC and RN the referenced one. The object name filters the referencing table.
      TCatalogQuery q(*this,
                      u"SELECT NULL::INTEGER AS RECNO, CURRENT_DATABASE() AS CATALOG_NAME,N.NSPNAME AS SCHEMA_NAME, "
                      u"TC.RELNAME AS TABLE_NAME, C.CONNAME AS FKEY_NAME, CURRENT_DATABASE() AS PKEY_CATALOG_NAME, "
                      u"RN.NSPNAME AS PKEY_SCHEMA_NAME, RC.RELNAME AS PKEY_TABLE_NAME, " +
                          Rule(u"CONFDELTYPE", u"DELETE_RULE") + u"," + Rule(u"CONFUPDTYPE", u"UPDATE_RULE") +
                          u" FROM PG_CATALOG.PG_CONSTRAINT C "
                          u"INNER JOIN PG_CATALOG.PG_CLASS TC ON TC.OID = C.CONRELID "
                          u"INNER JOIN PG_CATALOG.PG_NAMESPACE N ON N.OID = TC.RELNAMESPACE "
                          u"INNER JOIN PG_CATALOG.PG_CLASS RC ON RC.OID = C.CONFRELID "
                          u"INNER JOIN PG_CATALOG.PG_NAMESPACE RN ON RN.OID = RC.RELNAMESPACE ");
      q.Add(u"C.CONTYPE = 'f'");
      q.Add(u"N.NSPNAME = " + schema);
      q.Add(u"TC.RELNAME = " + q.Param(u"OBJ"));
      q.AddWildcard(AWildcard, u"C.CONNAME");
      return q.FText + u" ORDER BY 3, 5";
    }
    case mkProcs: {
      // PROALLARGTYPES is NULL when a routine has input arguments only, hence the 0. Otherwise the
      // outputs are the difference: a function with two inputs and one output has 3 entries there
      // and a PRONARGS of 2, which leaves 1.
      TCatalogQuery q(*this, head + u"N.NSPNAME AS SCHEMA_NAME, NULL::NAME AS PACK_NAME, P.PRONAME AS PROC_NAME, "
                                    u"0 AS OVERLOAD, " +
                                    (FConnMeta->GetServerVersion() >= CProcedures
                                         ? u"CASE WHEN P.PROKIND = 'p' THEN 0 ELSE 1 END"
                                         : u"1") +
                                    u" AS PROC_TYPE, " +
                                    Scope(u"P.PRONAME") +
                                    u" AS PROC_SCOPE, P.PRONARGS AS IN_PARAMS, CASE  WHEN PROALLARGTYPES IS NULL "
                                    u"THEN 0 ELSE   ARRAY_UPPER(P.PROALLARGTYPES, 1) - P.PRONARGS END AS OUT_PARAMS "
                                    u"FROM PG_CATALOG.PG_PROC P "
                                    u"INNER JOIN PG_CATALOG.PG_NAMESPACE N ON N.OID = P.PRONAMESPACE "
                                    u"INNER JOIN PG_CATALOG.PG_ROLES A ON P.PROOWNER = A.OID ");
      q.AddWildcard(AWildcard, u"P.PRONAME");
      if (const String scopes = Scopes(u"P.PRONAME", AObjectScopes); !scopes.empty()) q.Add(scopes);
      // Routines of one name in the order of their identifiers: an overload number names the
      // same routine here and in the arguments query.
      return q.FText + u" ORDER BY 3, 5, P.OID";
    }
    case mkProcArgs: {
      // $1 (the routine) and $2 (the overload's row) are the driver's meta-info command's own.
      TCatalogQuery q(*this, u"SELECT PRORETSET, PRORETTYPE," + Arr(u"PROARGTYPES") + u"," + Arr(u"PROALLARGTYPES") +
                                 u"," + Arr(u"PROARGMODES") + u"," + Arr(u"PROARGNAMES") +
                                 (FConnMeta->GetServerVersion() >= CProcedures ? u", PROKIND" : u"") +
                                 u" FROM PG_CATALOG.PG_PROC P "
                                 u"INNER JOIN PG_CATALOG.PG_NAMESPACE N ON N.OID = P.PRONAMESPACE ");
      q.Add(u"N.NSPNAME = " + schema);
      // Written directly, not through Param, which would add a parameter to the list and number it
      // after those already held.
      q.Add(u"P.PRONAME = $1");
      // The order by OID has to match the one in mkProcs, since the offset picks the overload by
      // its row. LIMIT 1 keeps the result to that one routine.
      return q.FText + u" ORDER BY P.OID OFFSET $2 LIMIT 1";
    }
    case mkGenerators: {
      TCatalogQuery q(*this, u"SELECT NULL::INTEGER AS RECNO, CURRENT_DATABASE() AS TABLE_CATALOG, N.NSPNAME AS "
                             u"SEQUENCE_SCHEMA, C.RELNAME AS GENERATOR_NAME, " +
                                 Scope(u"C.RELNAME") + u" AS GENERATOR_SCOPE " + CCls + CNsp + CUsr);
      // RELKIND S limits PG_CLASS to sequences.
      q.Add(u"C.RELKIND = 'S'");
      q.AddWildcard(AWildcard, u"C.RELNAME");
      if (const String scopes = Scopes(u"C.RELNAME", AObjectScopes); !scopes.empty()) q.Add(scopes);
      return q.FText + u" ORDER BY 3, 4";
    }
    case mkResultSetFields: {
      // Checked before any text is built, because the key is used twice below: quoted as a column
      // value and bare in the IN list.
      const String key = ResultSetKey(AObject);
      // INDISPRIMARY is part of the outer join, not of the WHERE: a column outside the primary key
      // stays in the result with NULL there. As a table has at most one primary key, the other
      // indexes cannot multiply a column's row.
      TCatalogQuery q(*this, u"SELECT NULL::INTEGER AS RECNO, " + QuotedStr(key) +
                                 u"::VARCHAR(1024) AS RESULTSET_KEY, A.ATTRELID, A.ATTNUM, A.ATTNAME, " + Attrs(false) +
                                 u" AS ATTRS, I.INDISPRIMARY, T.TYPNAME, N.NSPNAME, C.RELNAME "
                                 u"FROM PG_CATALOG.PG_ATTRIBUTE A "
                                 u"INNER JOIN PG_CATALOG.PG_CLASS C ON C.OID = A.ATTRELID " +
                                 CNsp +
                                 u"INNER JOIN PG_CATALOG.PG_TYPE T ON T.OID = A.ATTTYPID "
                                 u"LEFT JOIN PG_CATALOG.PG_INDEX I ON (I.INDRELID = A.ATTRELID) AND "
                                 u"(A.ATTNUM = ANY(I.INDKEY)) AND I.INDISPRIMARY "
                                 u"LEFT JOIN PG_CATALOG.PG_ATTRDEF D ON (D.ADNUM = A.ATTNUM) AND "
                                 u"(D.ADRELID = A.ATTRELID) ");
      // The checked key goes into the text: a parameter would reach the server as the text the
      // metadata command fills in, which the server does not compare with an OID.
      q.Add(u"A.ATTRELID IN (" + key + u")");
      q.Add(u"(A.ATTNUM > 0)");
      // Unordered on purpose of the pairing with GetResultSetFields, which sorts the fetched view
      // by ATTRELID and ATTNUM.
      return q.FText;
    }
    default:
      // Catalogs, packages and foreign-key fields have no query here.
      return String();
  }
}

}  // namespace Quonix
