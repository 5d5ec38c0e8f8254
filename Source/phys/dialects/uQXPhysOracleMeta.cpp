/*
 * Describes the Oracle dialect and generates its statements. The metadata class reports
 * capabilities, rewrites escape sequences as Oracle SQL and classifies statements by their first
 * words; several answers depend on the client or server version, compared with the packed
 * constants below. The generator writes row locks, savepoints, sequence reads, anonymous PL/SQL
 * blocks and ROWNUM windows. It relies on the metadata object for encoding procedure names, and
 * its BEGIN blocks are what the classifier reports as skExecute.
 */
#include "uQXPhysOracleMeta.h"

#include "RtlString.h"
#include "uQXStanOption.h"
#include "uQXStanParam.h"

namespace Quonix {

using enum TQXPhysNamePart;
using enum TQXPhysEscapeFunction;
using enum TQXPhysCommandKind;

namespace {

// One string serves two readers: the constructor loads it into the instance's keywords and
// IsOraKeyword builds a shared sorted list from it. The pieces join directly, so each but the last
// needs its closing comma, or two words merge into one.
constexpr const char16_t* CKeywords =
    u"ABORT,ACCEPT,ACCESS,ADD,ADMIN,AFTER,ALL,ALLOCATE,ALTER,ANALYZE,AND,ANY,ARCHIVE,ARCHIVELOG,ARRAY,ARRAYLEN,AS,"
    u"ASC,ASSERT,ASSIGN,AT,AUDIT,AUTHORIZATION,AVG,BACKUP,BASE_TABLE,BECOME,BEFORE,BEGIN,BETWEEN,BINARY_INTEGER,"
    u"BLOCK,BODY,BOOLEAN,BY,CACHE,CANCEL,CASCADE,CASE,CHANGE,CHAR,CHARACTER,CHAR_BASE,CHECK,CHECKPOINT,CLOSE,"
    u"CLUSTER,CLUSTERS,COBOL,COLAUTH,COLUMN,COLUMNS,COMMENT,COMMIT,COMPILE,COMPRESS,CONNECT,CONSTANT,CONSTRAINT,"
    u"CONSTRAINTS,CONTENTS,CONTINUE,CONTROLFILE,COUNT,CRASH,CREATE,CURRENT,CURRVAL,CURSOR,CYCLE,DATABASE,DATAFILE,"
    u"DATA_BASE,DATE,DBA,DEBUGOFF,DEBUGON,DEC,DECIMAL,DECLARE,DEFAULT,DEFINITION,DELAY,DELETE,DELTA,DESC,DIGITS,"
    u"DISABLE,DISMOUNT,DISPOSE,DISTINCT,DO,DOUBLE,DROP,DUMP,EACH,ELSE,ELSIF,ENABLE,END,ENTRY,ESCAPE,EVENTS,EXCEPT,"
    u"EXCEPTION,EXCEPTIONS,EXCEPTION_INIT,EXCLUSIVE,EXEC,EXECUTE,EXISTS,EXIT,EXPLAIN,EXTENT,EXTERNALLY,FALSE,FETCH,"
    u"FILE,FLOAT,FLUSH,FOR,FORCE,FOREIGN,FORM,FORTRAN,FOUND,FREELIST,FREELISTS,FROM,FUNCTION,GENERIC,GO,GOTO,GRANT,"
    u"GROUP,GROUPS,HAVING,IDENTIFIED,IF,IMMEDIATE,IN,INCLUDING,INCREMENT,INDEX,INDEXES,INDICATOR,INITIAL,INITRANS,"
    u"INSERT,INSTANCE,INT,INTEGER,INTERSECT,INTO,IS,KEY,LANGUAGE,LAYER,LEVEL,LIKE,LIMITED,LINK,LISTS,LOCK,LOGFILE,"
    u"LONG,LOOP,MANAGE,MANUAL,MAX,MAXDATAFILES,MAXEXTENTS,MAXINSTANCES,MAXLOGFILES,MAXLOGHISTORY,MAXLOGMEMBERS,"
    u"MAXTRANS,MAXVALUE,MIN,MINEXTENTS,MINUS,MINVALUE,MLSLABEL,MOD,MODE,MODIFY,MODULE,MOUNT,NATURAL,NEW,NEXT,"
    u"NEXTVAL,NOARCHIVELOG,NOAUDIT,NOCACHE,NOCOMPRESS,NOCYCLE,NOMAXVALUE,NOMINVALUE,NONE,NOORDER,NORESETLOGS,NORMAL,"
    u"NOSORT,NOT,NOTFOUND,NOWAIT,NULL,NUMBER,NUMBER_BASE,NUMERIC,OF,OFF,OFFLINE,OLD,ON,ONLINE,ONLY,OPEN,OPTIMAL,"
    u"OPTION,OR,ORDER,OTHERS,OUT,OWN,PACKAGE,PARALLEL,PARTITION,PCTFREE,PCTINCREASE,PCTUSED,PLAN,PLI,POSITIVE,"
    u"PRAGMA,PRECISION,PRIMARY,PRIOR,PRIVATE,PRIVILEGES,PROCEDURE,PROFILE,PUBLIC,QUOTA,RAISE,RANGE,RAW,READ,REAL,"
    u"RECORD,RECOVER,REFERENCES,REFERENCING,RELEASE,REMR,RENAME,RESETLOGS,RESOURCE,RESTRICTED,RETURN,REUSE,REVERSE,"
    u"REVOKE,ROLE,ROLES,ROLLBACK,ROW,ROWID,ROWLABEL,ROWNUM,ROWS,ROWTYPE,RUN,SAVEPOINT,SCHEMA,SCN,SECTION,SEGMENT,"
    u"SELECT,SEPARATE,SEQUENCE,SESSION,SET,SHARE,SHARED,SIZE,SMALLINT,SNAPSHOT,SOME,SORT,SPACE,SQL,SQLBUF,SQLCODE,"
    u"SQLERRM,SQLERROR,SQLSTATE,START,STATEMENT,STATEMENT_ID,STATISTICS,STDDEV,STOP,STORAGE,SUBTYPE,SUCCESSFUL,SUM,"
    u"SWITCH,SYNONYM,SYSDATE,SYSTEM,TABAUTH,TABLE,TABLES,TABLESPACE,TASK,TEMPORARY,TERMINATE,THEN,THREAD,TIME,TO,"
    u"TRACING,TRANSACTION,TRIGGER,TRIGGERS,TRUE,TRUNCATE,TYPE,UID,UNDER,UNION,UNIQUE,UNLIMITED,UNTIL,UPDATE,USE,"
    u"USER,USING,VALIDATE,VALUES,VARCHAR,VARCHAR2,VARIANCE,VIEW,VIEWS,WHEN,WHENEVER,WHERE,WHILE,WITH,WORK,WRITE,XOR";

// The switches, as "above the last version without it" or "from the first with it".
constexpr int64_t CFirstClient80 = 800000000;         // 8.0 clients ...
// A version is packed with two decimal digits for each part after the first: 8.1.5 is 8, 01, 05,
// 00, 00, so 801050000. Plain integer comparison then orders versions correctly. This constant is
// an exclusive upper bound; the others are the first version that qualifies.
constexpr int64_t CFirstClient81 = 801000000;         // ... up to 8.1
constexpr int64_t CCurrentSchemaVersion = 801050000;  // SYS_CONTEXT's CURRENT_SCHEMA from 8.1.5
constexpr int64_t CNineVersion = 900010101;           // DEFAULT, CASE, DBMS_RANDOM, CAST from 9.0.1.1.1

// Text, not a number, since it is pasted into generated SQL.
constexpr const char16_t* CPi = u"3.141592653589";

}  // namespace

TQXPhysOraMetadata::TQXPhysOraMetadata(TQXPhysMetadataOwner* AConnection, int64_t AServerVersion,
                                       int64_t AClientVersion, bool AIsUnicode)
    : TQXPhysConnectionMetadata(AConnection, AServerVersion, AClientVersion, AIsUnicode) {
  // Emptied first so that only Oracle's words count, whatever the base constructor put there.
  FKeywords->Clear();
  AddKeywords(CKeywords);
}

// Answers from the constant list alone and does not touch FKeywords. The list is built on the
// first call and then kept; C++ guarantees that a local static is initialised once even when
// threads arrive together.
bool TQXPhysOraMetadata::IsOraKeyword(const String& AName) {
  static const std::unique_ptr<TStringList> words = [] {
    auto list = std::make_unique<TStringList>();
    list->SetCommaText(CKeywords);
    // Find searches a sorted list, so the sorting has to happen before the list is handed out.
    list->SetSorted(true);
    return list;
  }();
  int index;
  return words->Find(AName, index);
}

// =============================================================================================
// Capabilities

TQXRDBMSKind TQXPhysOraMetadata::GetKind() { return TQXRDBMSKind::mkOracle; }
// npBaseObject is the package: GetStoredProcCall puts the package name in that part and the
// procedure in npObject.
TQXPhysNameParts TQXPhysOraMetadata::GetNameParts() { return {npSchema, npDBLink, npBaseObject, npObject}; }
TQXPhysNameParts TQXPhysOraMetadata::GetNameCaseSensParts() { return {}; }
TQXPhysNameParts TQXPhysOraMetadata::GetNameDefLowCaseParts() { return {}; }
int TQXPhysOraMetadata::GetParamNameMaxLength() { return 30; }
TQXPhysParamMark TQXPhysOraMetadata::GetNamedParamMark() { return TQXPhysParamMark::prName; }
bool TQXPhysOraMetadata::GetTxSavepoints() { return true; }
bool TQXPhysOraMetadata::GetEventSupported() { return true; }
String TQXPhysOraMetadata::GetEventKinds() { return u"DBMS_ALERT;DBMS_PIPE"; }
bool TQXPhysOraMetadata::GetGeneratorSupported() { return true; }
bool TQXPhysOraMetadata::GetIdentitySupported() { return false; }
bool TQXPhysOraMetadata::GetIdentityInsertSupported() { return true; }

// Decided by the client version, not the server's. Only 8.0 clients, from 800000000 up to but not
// including 801000000, set the LOB after a RETURNING; a client at 8.0.5 (800050000) does, while
// older ones and those from 8.1 on write it in the INSERT.
TQXPhysInsertHBlobMode TQXPhysOraMetadata::GetInsertHBlobMode() {
  return FClientVersion >= CFirstClient80 && FClientVersion < CFirstClient81
             ? TQXPhysInsertHBlobMode::hmSetAfterReturning
             : TQXPhysInsertHBlobMode::hmInInsert;
}

bool TQXPhysOraMetadata::GetInlineRefresh() { return true; }
// A SELECT must name a table, which is why GetSingleRowTable supplies DUAL.
bool TQXPhysOraMetadata::GetSelectWithoutFrom() { return false; }
// The NOWAIT itself is added by GetPessimisticLock, when the update options say not to wait.
bool TQXPhysOraMetadata::GetLockNoWait() { return true; }
bool TQXPhysOraMetadata::GetAsyncAbortSupported() { return true; }

TQXPhysDefaultValues TQXPhysOraMetadata::GetDefValuesSupported() {
  return FServerVersion >= CNineVersion ? TQXPhysDefaultValues::dvDef : TQXPhysDefaultValues::dvNone;
}

TQXTextEndOfLine TQXPhysOraMetadata::GetLineSeparator() { return TQXTextEndOfLine::elUnix; }

TQXPhysLimitOptions TQXPhysOraMetadata::GetLimitOptions() {
  return {TQXPhysLimitOption::loSkip, TQXPhysLimitOption::loRows};
}

// Oracle sorts a null as higher than any value, so it is last ascending and first descending.
TQXPhysNullLocations TQXPhysOraMetadata::GetNullLocation() {
  return {TQXPhysNullLocation::nlAscLast, TQXPhysNullLocation::nlDescFirst};
}

bool TQXPhysOraMetadata::GetColumnOriginProvided() { return false; }

// =============================================================================================
// Escapes

String TQXPhysOraMetadata::InternalEscapeBoolean(const String& AStr) {
  // The result is a number, as Oracle SQL long had no boolean type. The comparison ignores case,
  // and anything but "True", an empty string included, becomes 0.
  return SameText(AStr, u"True") ? String(u"1") : String(u"0");
}

// The format is spelled out so that the literal does not depend on the session's NLS_DATE_FORMAT.
String TQXPhysOraMetadata::InternalEscapeDate(const String& AStr) {
  return u"TO_DATE(" + QuotedStr(AStr) + u", 'YYYY-MM-DD')";
}

String TQXPhysOraMetadata::InternalEscapeDateTime(const String& AStr) {
  return u"TO_DATE(" + QuotedStr(AStr) + u", 'YYYY-MM-DD HH24:MI:SS')";
}

String TQXPhysOraMetadata::InternalEscapeTime(const String& AStr) {
  return u"TO_DATE(" + QuotedStr(u"1900-01-01" + AStr) + u", 'YYYY-MM-DD HH24:MI:SS')";
}

String TQXPhysOraMetadata::InternalEscapeFloat(const String& AStr) { return u"TO_NUMBER(" + QuotedStr(AStr) + u")"; }
String TQXPhysOraMetadata::InternalEscapeInto(const String& AStr) { return u"INTO " + AStr; }

// Pastes the arguments, which are SQL text, into a pattern chosen by function. The first group
// keeps its name because Oracle has the same function; the others are renamed, rebuilt from
// simpler functions or, for a few, chosen by server version.
String TQXPhysOraMetadata::InternalEscapeFunction(const TQXPhysEscapeData& ASeq) {
  const TQXStringArray& args = ASeq.FArgs;
  auto arg = [&](size_t AIndex) { return AIndex < args.size() ? args[AIndex] : String(); };
  const String a1 = arg(0), a2 = arg(1), a3 = arg(2), a4 = arg(3);
  // Without arguments the brackets are left out too, since Oracle functions such as SYSDATE are
  // written bare.
  const String list = args.empty() ? String() : u"(" + AddEscapeSequenceArgs(ASeq) + u")";
  // TO_CHAR picks the part as text and TO_NUMBER drops the leading zero: July gives '07' and then
  // 7.
  auto datePart = [&](const char16_t* AFormat) { return u"TO_NUMBER(TO_CHAR(" + a1 + u", '" + AFormat + u"'))"; };
  switch (ASeq.FFunc) {
    case efASCII:
    case efLTRIM:
    case efREPLACE:
    case efRTRIM:
    case efABS:
    case efCOS:
    case efEXP:
    case efFLOOR:
    case efMOD:
    case efPOWER:
    case efROUND:
    case efSIGN:
    case efSIN:
    case efSQRT:
    case efTAN:
    case efDECODE:
    case efACOS:
    case efASIN:
    case efATAN: return ASeq.FName + list;
    // LENGTHB counts bytes, whereas LENGTH, used for CHAR_LENGTH, counts characters.
    case efBIT_LENGTH: return u"(LENGTHB(" + a1 + u") * 8)";
    case efCHAR: return u"CHR" + list;
    case efCHAR_LENGTH: return u"LENGTH" + list;
    case efCONCAT: return u"(" + a1 + u" || " + a2 + u")";
    case efINSERT:
      // Joins the text before the start, the new text and the text after the replaced stretch. For
      // 'Hello', start 2, length 3 and 'ipp', that is 'H', 'ipp' and the rest from 2 + 3 = 5, 'o',
      // giving 'Hippo'.
      return u"(SUBSTR(" + a1 + u", 1, (" + a2 + u") - 1) || " + a4 + u" || SUBSTR(" + a1 + u", (" + a2 + u" + " + a3 +
             u")))";
    case efLCASE: return u"LOWER" + list;
    case efLEFT: return u"SUBSTR(" + a1 + u", 1, " + a2 + u")";
    // LENGTH ignores trailing blanks and CHAR_LENGTH does not: for 'ab' followed by two blanks
    // they give 2 and 4.
    case efLENGTH: return u"LENGTH(RTRIM(" + a1 + u"))";
    // The arguments change places: the escape names the sought text first, INSTR the searched text
    // first. INSTR accepts a start position, so the third argument can be passed on.
    case efLOCATE: return u"INSTR(" + a2 + u", " + a1 + (args.size() == 3 ? u", " + a3 : String()) + u")";
    case efOCTET_LENGTH: return u"LENGTHB" + list;
    case efPOSITION: return u"INSTR(" + a2 + u", " + a1 + u")";
    // Pads the text with itself up to the full width: 'ab' three times is padded to 3 * 2 = 6
    // characters, 'ababab'.
    case efREPEAT: return u"RPAD(" + a1 + u", (" + a2 + u") * LENGTH(" + a1 + u"), " + a1 + u")";
    // The start is counted from the end: the last 2 of 6 characters begin at 6 + 1 - 2 = 5.
    case efRIGHT: return u"SUBSTR(" + a1 + u", LENGTH(" + a1 + u") + 1 - (" + a2 + u"))";
    case efSPACE: return u"RPAD(' ', " + a1 + u")";
    case efSUBSTRING: return u"SUBSTR" + list;
    case efUCASE: return u"UPPER" + list;
    case efCEILING: return u"CEIL" + list;
    case efDEGREES: return u"(180 * (" + a1 + u") / " + CPi + u")";
    case efLOG: return u"LN" + list;
    case efLOG10: return u"LOG(10, " + a1 + u")";
    case efPI: return CPi;
    case efRADIANS: return u"((" + a1 + u") / 180 * " + CPi + u")";
    case efRANDOM:
      // Servers before the 9.0 limit get a number from the clock: the part of the day gone by, in
      // whole seconds, modulo 1000. At 06:00:00 that is 0.25 * 86400 = 21600, so 600. Calls within
      // the same second therefore give the same value.
      return FServerVersion < CNineVersion ? String(u"MOD(TRUNC((SYSDATE - TRUNC(SYSDATE)) * 60 * 60 * 24), 1000)")
                                           : String(u"DBMS_RANDOM.VALUE");
    case efTRUNCATE: return u"TRUNC" + list;
    case efCURDATE: return u"TRUNC(SYSDATE)";
    // An Oracle DATE always has a day, so the time of day is placed on 1900-01-01, as Convert does
    // for TIME. SYSDATE minus its own midnight is the fraction of the day: at 18:00 it is 0.75.
    case efCURTIME: return u"(TO_DATE('1900-01-01', 'YYYY-MM-DD') + (SYSDATE - TRUNC(SYSDATE)))";
    case efNOW: return u"SYSDATE";
    // TO_CHAR pads the name with blanks to the width of the longest one; RTRIM removes them so
    // that comparisons work.
    case efDAYNAME: return u"RTRIM(TO_CHAR(" + a1 + u", 'DAY'))";
    case efMONTHNAME: return u"RTRIM(TO_CHAR(" + a1 + u", 'MONTH'))";
    case efDAYOFMONTH: return datePart(u"DD");
    // Which weekday counts as 1 follows the session's territory setting, so the same date may give
    // different numbers in different sessions.
    case efDAYOFWEEK: return datePart(u"D");
    case efDAYOFYEAR: return datePart(u"DDD");
    case efHOUR: return datePart(u"HH24");
    case efMINUTE: return datePart(u"MI");
    case efMONTH: return datePart(u"MM");
    case efQUARTER: return datePart(u"Q");
    case efSECOND: return datePart(u"SS");
    // WW counts from January 1, so week 2 starts on January 8 whatever the weekday. It is not the
    // ISO week, which is IW.
    case efWEEK: return datePart(u"WW");
    case efYEAR: return datePart(u"YYYY");
    case efEXTRACT: return ExtractAsDatePart(ASeq);
    case efTIMESTAMPADD:
    case efTIMESTAMPDIFF: return TimestampArith(ASeq);
    case efCATALOG: return u"''";
    case efSCHEMA:
      // USER is the login name, whereas CURRENT_SCHEMA follows ALTER SESSION SET CURRENT_SCHEMA,
      // the statement that InternalGetSQLCommandKind reports as skSetSchema.
      return FServerVersion < CCurrentSchemaVersion ? String(u"USER")
                                                    : String(u"SYS_CONTEXT('USERENV', 'CURRENT_SCHEMA')");
    case efIFNULL: return u"NVL" + list;
    case efIF:
      // CASE does not exist on servers below the limit, so the escape is refused here instead of
      // failing as a syntax error on the server.
      if (FServerVersion < CNineVersion) UnsupportedEscape(ASeq);
      return u"CASE WHEN " + a1 + u" THEN " + a2 + u" ELSE " + a3 + u" END";
    case efCONVERT: return Convert(ASeq);
    default: UnsupportedEscape(ASeq);
  }
}

// Serves both timestamp escapes. Oracle adds and subtracts dates in days, so units up to a week
// are scaled to days; months and years vary in length and go through ADD_MONTHS and
// MONTHS_BETWEEN.
String TQXPhysOraMetadata::TimestampArith(const TQXPhysEscapeData& ASeq) {
  const TQXStringArray& args = ASeq.FArgs;
  // The unit is compared exactly with upper-case words below; a missing one is an empty string,
  // matches none of them and ends in UnsupportedEscape.
  const String unit = EscapeKeyword(args.empty() ? String() : args[0]);
  const String a2 = args.size() > 1 ? args[1] : String(), a3 = args.size() > 2 ? args[2] : String();
  if (ASeq.FFunc == efTIMESTAMPADD) {
    // a2 the count, a3 the date.
    if (unit == u"YEAR") return u"ADD_MONTHS(" + a3 + u", 12 * (" + a2 + u"))";
    // ADD_MONTHS keeps the result inside the target month: January 31 plus one month is the last
    // day of February.
    if (unit == u"MONTH") return u"ADD_MONTHS(" + a3 + u", " + a2 + u")";
    if (unit == u"WEEK") return u"(" + a3 + u" + 7 * (" + a2 + u"))";
    if (unit == u"DAY") return u"(" + a3 + u" + " + a2 + u")";
    // Each entry holds how many of the unit make up a day, and the count is divided by it: 90
    // minutes are 90 / 1440 = 0.0625 day. FRAC_SECOND is a millionth of a second. The .0 in the
    // factors has no effect on the result, as Oracle's division keeps fractions anyway.
    static constexpr std::pair<const char16_t*, const char16_t*> CParts[] = {
        {u"HOUR", u"24.0"},
        {u"MINUTE", u"(24.0 * 60.0)"},
        {u"SECOND", u"(24.0 * 60.0 * 60.0)"},
        {u"FRAC_SECOND", u"(24.0 * 60.0 * 60.0 * 1000000)"}};
    for (const auto& [name, perDay] : CParts)
      if (unit == name) return u"(" + a3 + u" + (" + a2 + u") / " + perDay + u")";
  } else {
    // a2 the start, a3 the end; every unit counts whole units elapsed, truncated toward zero.
    const String days = u"((" + a3 + u") - (" + a2 + u"))";
    // A year counts once it is complete: from March 15 to March 14 two years later is just under
    // 24 months, and dividing by 12 and truncating leaves 1.
    if (unit == u"YEAR") return u"TRUNC(MONTHS_BETWEEN(" + a3 + u", " + a2 + u") / 12)";
    if (unit == u"MONTH") return u"TRUNC(MONTHS_BETWEEN(" + a3 + u", " + a2 + u"))";
    if (unit == u"WEEK") return u"TRUNC(" + days + u" / 7)";
    if (unit == u"DAY") return u"TRUNC(" + days + u")";
    // The same factors as for adding, but multiplied, since the difference is already in days:
    // 0.0625 day * 1440 = 90 minutes.
    static constexpr std::pair<const char16_t*, const char16_t*> CParts[] = {
        {u"HOUR", u"24.0"},
        {u"MINUTE", u"(24.0 * 60.0)"},
        {u"SECOND", u"(24.0 * 60.0 * 60.0)"},
        {u"FRAC_SECOND", u"(24.0 * 60.0 * 60.0 * 1000000.0)"}};
    for (const auto& [name, perDay] : CParts)
      if (unit == name) return u"TRUNC(" + days + u" * " + perDay + u")";
  }
  // Reached from both branches when the unit is unknown. It raises, so nothing has to be returned.
  UnsupportedEscape(ASeq);
}

// Picks the conversion by the target type's name. The names are those of the escape syntax, not
// Oracle's own, and one that is not listed is refused.
String TQXPhysOraMetadata::Convert(const TQXPhysEscapeData& ASeq) {
  const String a1 = ASeq.FArgs.empty() ? String() : ASeq.FArgs[0];
  const String type = EscapeKeyword(ASeq.FArgs.size() > 1 ? ASeq.FArgs[1] : String());
  const bool cast = FServerVersion >= CNineVersion;
  // Below the version limit there is no CAST, and TO_DATE without a format reads text by the
  // session's date format.
  const String asDate = cast ? u"CAST(" + a1 + u" AS DATE)" : u"TO_DATE(" + a1 + u")";
  auto any = [&](std::initializer_list<const char16_t*> ANames) {
    for (const char16_t* name : ANames)
      if (type == name) return true;
    return false;
  };
  if (any({u"CHAR", u"LONGVARCHAR", u"VARCHAR"})) return u"TO_CHAR(" + a1 + u")";
  if (any({u"WCHAR", u"WLONGVARCHAR", u"WVARCHAR"})) return u"TO_NCHAR(" + a1 + u")";
  // An Oracle DATE also carries a time, so TRUNC sets it to midnight. DATETIME keeps the value
  // whole.
  if (type == u"DATE") return u"TRUNC(" + asDate + u")";
  if (type == u"DATETIME") return asDate;
  // Takes the day off the value and puts the remaining fraction on 1900-01-01, so results compare
  // correctly with those of CURTIME.
  if (type == u"TIME") return u"(TO_DATE('1900-01-01', 'YYYY-MM-DD') + (" + asDate + u" - TRUNC(" + asDate + u")))";
  if (any({u"DECIMAL", u"DOUBLE", u"FLOAT", u"NUMERIC", u"REAL"})) return u"TO_NUMBER(" + a1 + u")";
  // Fractions are cut, not rounded: '7.9' becomes 7.
  if (any({u"INTEGER", u"SMALLINT", u"TINYINT", u"BIGINT"})) return u"TRUNC(TO_NUMBER(" + a1 + u"))";
  UnsupportedEscape(ASeq);
}

// =============================================================================================
// Command kinds

TQXPhysCommandKind TQXPhysOraMetadata::InternalGetSQLCommandKind(TStrings* ATokens) {
  const int count = ATokens ? ATokens->GetCount() : 0;
  if (count == 0) return TQXPhysConnectionMetadata::InternalGetSQLCommandKind(ATokens);
  // Reading past the last token gives an empty string, which equals no keyword, so the tests need
  // no bounds checks of their own.
  auto word = [&](int AIndex) { return AIndex < count ? ATokens->Get(AIndex) : String(); };
  const String first = word(0);
  // ALTER, ALTER SESSION and ALTER SESSION SET are all still open, because the next word may make
  // the statement a change of schema. They give skNotResolved instead of an early skAlter.
  if (first == u"ALTER") {
    // ALTER SESSION SET CURRENT_SCHEMA changes the schema; every other ALTER is an ALTER.
    if (count == 1 || (count == 2 && word(1) == u"SESSION") ||
        (count == 3 && word(1) == u"SESSION" && word(2) == u"SET"))
      return skNotResolved;
    if (count == 4 && word(1) == u"SESSION" && word(2) == u"SET" && word(3) == u"CURRENT_SCHEMA") return skSetSchema;
    return skAlter;
  }
  // Both words open an anonymous PL/SQL block, the form that GetCall and GetStoredProcCall write.
  if (first == u"DECLARE" || first == u"BEGIN") return skExecute;
  if (first == u"SET") {
    // SET alone may still turn into SET TRANSACTION. With another second word the base class
    // decides.
    if (count == 1) return skNotResolved;
    if (word(1) == u"TRANSACTION") return skStartTransaction;
  }
  return TQXPhysConnectionMetadata::InternalGetSQLCommandKind(ATokens);
}

// =============================================================================================
// Command generator

TQXPhysOraCommandGenerator::TQXPhysOraCommandGenerator(IQXPhysCommand* ACommand, bool AUseDBAViews)
    : TQXPhysCommandGenerator(ACommand), FUseDBAViews(AUseDBAViews) {}

TQXPhysOraCommandGenerator::TQXPhysOraCommandGenerator(IQXPhysConnection* AConnection, bool AUseDBAViews)
    : TQXPhysCommandGenerator(AConnection), FUseDBAViews(AUseDBAViews) {}

// The refresh is a RETURNING clause of the same statement, not a second SELECT as in NexusDB, so
// AStmt must end where a clause can follow, without a semicolon.
String TQXPhysOraCommandGenerator::GetInlineRefresh(const String& AStmt, TQXActionRequest ARequest) {
  return AStmt + GetReturning(ARequest, true);
}

String TQXPhysOraCommandGenerator::GetSingleRowTable() { return u"DUAL"; }

// Selects the row by its WHERE with FOR UPDATE, which holds the lock until the transaction ends.
String TQXPhysOraCommandGenerator::GetPessimisticLock() {
  bool needFrom = false;
  const String list = GetSelectList(true, false, needFrom);
  // GetSelectList reports through needFrom whether its columns come from the table. Without
  // columns or without a table there is no row to lock.
  QX_ASSERT(!list.empty() && needFrom);
  String result = u"SELECT " + list + BRK() + u"FROM " + GetFrom() + BRK() + u"WHERE " + GetWhere(false, true, false) +
                  BRK() + u"FOR UPDATE";
  // With NOWAIT the server reports an error at once when another session holds the row, instead of
  // blocking.
  if (!UpdateOptions()->GetLockWait()) result += u" NOWAIT";
  FCommandKind = skSelectForLock;
  return result;
}

String TQXPhysOraCommandGenerator::GetSavepoint(const String& AName) { return u"SAVEPOINT " + AName; }

String TQXPhysOraCommandGenerator::GetRollbackToSavepoint(const String& AName) {
  return u"ROLLBACK TO SAVEPOINT " + AName;
}

// Returns either a bare expression, to embed in another statement, or a full SELECT from DUAL.
// CURRVAL is defined only after the same session has read NEXTVAL from that sequence.
String TQXPhysOraCommandGenerator::GetReadGenerator(const String& AName, const String& AAlias, bool ANextValue,
                                                    bool AFullSelect) {
  // The sequence name is quoted as a table name is: a name holding quotes or blanks would
  // otherwise add text of its own to the statement.
  String result = NormalizeTabName(AName) + (ANextValue ? u".NEXTVAL" : u".CURRVAL");
  if (!AAlias.empty()) result += u" " + AAlias;
  return AFullSelect ? u"SELECT " + result + BRK() + u"FROM DUAL" : result;
}

// Inside a block the call must end in exactly one semicolon, so P and P; both give BEGIN P; END;.
String TQXPhysOraCommandGenerator::GetCall(const String& AName) {
  return u"BEGIN " + AName + (AName.ends_with(u';') ? u"" : u";") + u" END;";
}

String TQXPhysOraCommandGenerator::GetPing() { return u"SELECT * FROM DUAL"; }

// Writes an anonymous block from FParams, which must be filled first because the parameter types
// shape the text. By name, a function F with a result R and a parameter A gives BEGIN :R := F(A =>
// :A); END;, shown here without name quoting; by position the argument is just :A.
String TQXPhysOraCommandGenerator::GetStoredProcCall(const String& ACatalog, const String& ASchema,
                                                     const String& APackage, const String& AProc, TQXPhysCommandKind) {
  QX_ASSERT(FParams != nullptr);
  const bool byName = FParams->GetBindMode() == TQXParamBindMode::pbByName;
  auto reference = [&](TQXParam* AParam) {
    const String mark = u":" + AParam->GetSQLName();
    // A function's result has no formal name, so even in name mode it is written as a bare mark.
    if (!byName || AParam->GetParamType() == TParamType::ptResult) return mark;
    return AParam->GetSQLName() + u" => " + mark;
  };
  String result = u"BEGIN ";
  // The result may stand anywhere in the list but has to be written before the name, hence this
  // separate pass. It stops at the first one found.
  for (int i = 0; i < FParams->GetCount(); ++i)
    if (FParams->GetItems(i)->GetParamType() == TParamType::ptResult) {
      result += reference(FParams->GetItems(i)) + u" := ";
      break;
    }
  TQXPhysParsedName name;
  name.FCatalog = ACatalog;
  name.FSchema = ASchema;
  name.FBaseObject = APackage;
  name.FObject = AProc;
  CheckNameSafe(name, AProc);
  result +=
      FConnMeta->EncodeObjName(name, FCommand.Get(), {TQXPhysEncodeOption::eoQuote, TQXPhysEncodeOption::eoNormalize});
  // Counts the arguments written, not the loop index, because the skipped result may come first.
  // The opening bracket then still goes before the first real argument, and the closing one is
  // left out when there is none.
  int written = 0;
  for (int i = 1; i <= FParams->GetCount(); ++i) {
    // Name mode walks the list in its own order, from zero; position mode looks up position i,
    // from one, whatever the list order.
    TQXParam* param = byName ? FParams->GetItems(i - 1) : FParams->FindParam(i);
    if (param && param->GetParamType() == TParamType::ptResult) continue;
    result += written++ ? u", " : u"(";
    // A position that no parameter claims is filled with NULL, so that the arguments after it keep
    // their places.
    result += param ? reference(param) : String(u"NULL");
  }
  return result + (written ? u")" : u"") + u"; END;";
}

// ROWNUM is given out as rows pass the filter, so a condition such as ROWNUM > 20 would never
// hold. To skip, the rows are first numbered as QX__rn in an inner query and the outer one filters
// on that column, which also appears in the result.
String TQXPhysOraCommandGenerator::GetLimitSelect(const String& ASQL, int ASkip, int ARows) {
  // Summed wide: a skip near the integer maximum must not wrap around.
  const int64_t last = int64_t{ASkip} + ARows;
  // A window ending exactly at the largest 32-bit integer means no upper limit, and the ROWNUM
  // test is dropped.
  const bool unlimited = last == int64_t{2147483647};
  // The upper-case copy serves the search alone; the statement sent keeps its own spelling.
  const String upper = UpperCase(ASQL);
  if (upper.find(u"NEXTVAL") != String::npos || upper.find(u"CURRVAL") != String::npos) {
    // The server refuses ROWNUM next to a sequence read: the text stays as it is, which cannot
    // skip rows.
    if (ASkip > 0) return Unsupported();
    return ASQL;
  }
  const String numbered = u"SELECT T.* FROM (SELECT T.*, ROWNUM QX__rn FROM (" + ASQL + u") T";
  // Skipping 20 and taking 10 makes last 30: the inner query stops at ROWNUM <= 30 and the outer
  // keeps QX__rn > 20, rows 21 to 30. The inner limit spares the server from numbering the rest.
  if (ASkip > 0 && !unlimited)
    return numbered + u" WHERE ROWNUM <= " + IntToStr(last) + u") T WHERE T.QX__rn > " + IntToStr(ASkip);
  if (ASkip > 0) return numbered + u") T WHERE T.QX__rn > " + IntToStr(ASkip);
  // Reached only without a skip, so a negative count means the whole result.
  if (ARows < 0) return ASQL;
  // With no rows to skip, ROWNUM can be tested directly, and no extra column is added.
  return u"SELECT * FROM (" + BRK() + ASQL + BRK() + u") WHERE ROWNUM <= " + IntToStr(ARows);
}

}  // namespace Quonix
