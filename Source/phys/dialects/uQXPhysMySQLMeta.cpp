/*
 * Turns generic database requests into MySQL text. The metadata class is built first with the
 * server version, which then decides the reserved words, the capabilities and the form of escape
 * sequences. The command generator asks that metadata object for the version and for name encoding
 * while it writes locks, routine calls, LIMIT clauses and catalog queries. Identifiers are encoded
 * by the dialect or put in backquotes, and values compared as strings pass through MySQLQuotedStr.
 * Both classes write text or report facts; sending the text and reading its rows is left to the
 * caller.
 */
#include "uQXPhysMySQLMeta.h"

#include "RtlString.h"
#include "uQXStanOption.h"
#include "uQXStanParam.h"

namespace Quonix {

using enum TQXPhysNamePart;
using enum TQXPhysEscapeFunction;
using enum TQXPhysCommandKind;
using enum TQXPhysMySQLNameMode;

namespace {

// Loaded whatever the server version is; the three lists after it add the words of later versions.
constexpr const char16_t* CKeywords =
    u"ADD,ALL,ALTER,ANALYZE,AND,AS,ASC,ASENSITIVE,BEFORE,BETWEEN,BIGINT,BINARY,BLOB,BOTH,BY,CALL,CASCADE,CASE,"
    u"CHANGE,CHAR,CHARACTER,CHECK,COLLATE,COLUMN,CONDITION,CONNECTION,CONSTRAINT,CONTINUE,CONVERT,CREATE,CROSS,"
    u"CURRENT_DATE,CURRENT_TIME,CURRENT_TIMESTAMP,CURRENT_USER,CURSOR,DATABASE,DATABASES,DAY_HOUR,DAY_MICROSECOND,"
    u"DAY_MINUTE,DAY_SECOND,DEC,DECIMAL,DECLARE,DEFAULT,DELAYED,DELETE,DESC,DESCRIBE,DETERMINISTIC,DISTINCT,"
    u"DISTINCTROW,DIV,DOUBLE,DROP,DUAL,EACH,ELSE,ELSEIF,ENCLOSED,ESCAPED,EXISTS,EXIT,EXPLAIN,FALSE,FETCH,FLOAT,"
    u"FLOAT4,FLOAT8,FOR,FORCE,FOREIGN,FROM,FULLTEXT,GRANT,GROUP,HAVING,HIGH_PRIORITY,HOUR_MICROSECOND,HOUR_MINUTE,"
    u"HOUR_SECOND,IF,IGNORE,IN,INDEX,INFILE,INNER,INOUT,INSENSITIVE,INSERT,INT,INT1,INT2,INT3,INT4,INT8 INTEGER,"
    u"INTERVAL,INTO,IS,ITERATE,JOIN,KEY,KEYS,KILL,LEADING,LEAVE,LEFT,LIKE,LIMIT,LINES,LOAD,LOCALTIME,"
    u"LOCALTIMESTAMP,LOCK,LONG,LONGBLOB,LONGTEXT,LOOP,LOW_PRIORITY,MATCH,MEDIUMBLOB,MEDIUMINT,MEDIUMTEXT,"
    u"MIDDLEINT,MINUTE_MICROSECOND,MINUTE_SECOND,MOD,MODIFIES,NATURAL,NOT,NO_WRITE_TO_BINLOG,NULL,NUMERIC,ON,"
    u"OPTIMIZE,OPTION,OPTIONALLY,OR,ORDER,OUT,OUTER,OUTFILE,PRECISION,PRIMARY,PROCEDURE,PURGE,RAID0,READ,READS,"
    u"REAL,REFERENCES,REGEXP,RELEASE,RENAME,REPEAT,REPLACE,REQUIRE,RESTRICT,RETURN,REVOKE,RIGHT,RLIKE,SCHEMA,"
    u"SCHEMAS,SECOND_MICROSECOND,SELECT,SENSITIVE,SEPARATOR,SET,SHOW,SMALLINT,SONAME,SPATIAL,SPECIFIC,SQL,"
    u"SQLEXCEPTION,SQLSTATE,SQLWARNING,SQL_BIG_RESULT,SQL_CALC_FOUND_ROWS,SQL_SMALL_RESULT,SSL,STARTING,"
    u"STRAIGHT_JOIN,TABLE,TERMINATED,THEN,TINYBLOB,TINYINT,TINYTEXT,TO,TRAILING,TRIGGER,TRUE,UNDO,UNION,UNIQUE,"
    u"UNLOCK,UNSIGNED,UPDATE,USAGE,USE,UPGRADE,USING,UTC_DATE,UTC_TIME,UTC_TIMESTAMP,VALUES,VARBINARY,VARCHAR,"
    u"VARCHARACTER,VARYING,WHEN,WHERE,WHILE,WITH,WRITE,XOR,YEAR_MONTH,ZEROFILL";

// Added on top of the common list from 5.1 on, and still loaded for 5.5 and 5.6.
constexpr const char16_t* CKeywords51 = u"ACCESSIBLE,LINEAR,MASTER_SSL_VERIFY_SERVER_CERT,RANGE,READ_ONLY,READ_WRITE";
constexpr const char16_t* CKeywords55 =
    u"GENERAL,IGNORE_SERVER_IDS,MASTER_HEARTBEAT_PERIOD,MAXVALUE,RESIGNAL,SIGNAL,SLOW";
// Adjacent literals join into one string with nothing between them, so a line that is not the last
// must end in a comma, or its last word would merge with the first word of the next line.
constexpr const char16_t* CKeywords56 =
    u"CURRENT,CURSOR_NAME,DATA,DATAFILE,DATE,DATETIME,DAY,DEFAULT_AUTH,DEFINER,DELAY_KEY_WRITE,DES_KEY_FILE,"
    u"DIAGNOSTICS,DIRECTORY,DISABLE,DISCARD,DISK,DUMPFILE,DUPLICATE,DYNAMIC,ENABLE,ENDS,ENGINE,ENGINES,ENUM,ERROR,"
    u"ERRORS,ESCAPE,EVENT,EVENTS,EVERY,EXCHANGE,EXPANSION,EXTENDED,EXTENT_SIZE,FAST,FAULTS,FILE,FIRST,FIXED,FOUND,"
    u"FULL,FUNCTION,GEOMETRY,GEOMETRYCOLLECTION,GET,GET_FORMAT,GLOBAL,GRANTS,HASH,HOSTS,HOUR,IDENTIFIED,IMPORT,"
    u"INDEXES,INITIAL_SIZE,INSERT_METHOD,INVOKER,IO,IO_THREAD,IPC,ISOLATION,ISSUER,KEY_BLOCK_SIZE,LAST,LEAVES,"
    u"LESS,LEVEL,LINESTRING,LIST,LOCAL,LOCKS,LOGFILE,LOGS,MASTER,MASTER_BIND,MASTER_CONNECT_RETRY,MASTER_DELAY,"
    u"MASTER_HOST,MASTER_LOG_FILE,MASTER_LOG_POS,MASTER_PASSWORD,MASTER_PORT,MASTER_RETRY_COUNT,MASTER_SERVER_ID,"
    u"MASTER_SSL,MASTER_SSL_CA,MASTER_SSL_CAPATH,MASTER_SSL_CERT,MASTER_SSL_CIPHER,MASTER_SSL_CRL,"
    u"MASTER_SSL_CRLPATH,MASTER_SSL_KEY,MASTER_USER,MAX_CONNECTIONS_PER_HOUR,MAX_QUERIES_PER_HOUR,MAX_ROWS,"
    u"MAX_SIZE,MAX_UPDATES_PER_HOUR,MAX_USER_CONNECTIONS,MEDIUM,MEMORY,MERGE,MESSAGE_TEXT,MICROSECOND,MIGRATE,"
    u"MINUTE,MIN_ROWS,MODE,MODIFY,MONTH,MULTILINESTRING,MULTIPOINT,MULTIPOLYGON,MUTEX,MYSQL_ERRNO,NAME,NAMES,"
    u"NATIONAL,NCHAR,NDB,NDBCLUSTER,NEW,NEXT,NODEGROUP,NONE,NO_WAIT,NUMBER,NVARCHAR,OFFSET,OLD_PASSWORD,ONE,"
    u"ONE_SHOT,PACK_KEYS,PAGE,PARTIAL,PARTITION,PARTITIONING,PARTITIONS,PASSWORD,PHASE,PLUGIN,PLUGINS,PLUGIN_DIR,"
    u"POINT,POLYGON,PRESERVE,PREV,PRIVILEGES,PROCESSLIST,PROFILE,PROFILES,PROXY,QUARTER,QUERY,QUICK,READ_ONLY,"
    u"REBUILD,RECOVER,REDOFILE,REDO_BUFFER_SIZE,REDUNDANT,RELAY,RELAYLOG,RELAY_LOG_FILE,RELAY_LOG_POS,"
    u"RELAY_THREAD,RELOAD,REORGANIZE,REPEATABLE,REPLICATION,RESUME,RETURNED_SQLSTATE,RETURNS,REVERSE,ROLLUP,"
    u"ROUTINE,ROW,ROWS,ROW_COUNT,ROW_FORMAT,RTREE,SCHEDULE,SCHEMA_NAME,SECOND,SERIAL,SERIALIZABLE,SESSION,SHARE,"
    u"SHUTDOWN,SIMPLE,SNAPSHOT,SOUNDS,SOURCE,SQL_BUFFER_RESULT,SQL_CACHE,SQL_NO_CACHE,SQL_THREAD,SQL_TSI_DAY,"
    u"SQL_TSI_HOUR,SQL_TSI_MINUTE,SQL_TSI_MONTH,SQL_TSI_QUARTER,SQL_TSI_SECOND,SQL_TSI_WEEK,SQL_TSI_YEAR,STARTS,"
    u"STATUS,STORAGE,STRING,SUBCLASS_ORIGIN,SUBJECT,SUBPARTITION,SUBPARTITIONS,SUPER,SUSPEND,SWAPS,SWITCHES,"
    u"TABLES,TABLESPACE,TABLE_CHECKSUM,TABLE_NAME,TEMPORARY,TEMPTABLE,TEXT,THAN,TIME,TIMESTAMP,TIMESTAMPADD,"
    u"TIMESTAMPDIFF,TRANSACTION,TRIGGERS,TYPE,TYPES,UNCOMMITTED,UNDEFINED,UNDOFILE,UNDO_BUFFER_SIZE,UNKNOWN,UNTIL,"
    u"USER,USER_RESOURCES,USE_FRM,VALUE,VARIABLES,VIEW,WAIT,WARNINGS,WEEK,WEIGHT_STRING,WORK,X509,XML,YEAR";

// The switches.
constexpr int64_t CV323 = 323000000;                   // foreign keys in table comments from 3.23
// Versions are coded as major * 100000000 + minor * 1000000 + release * 10000, so 5.1.10 is
// 500000000 + 1000000 + 100000 = 501100000. Compare them as plain numbers.
constexpr int64_t CV40 = 400000000;                    // casts, DEFAULT, WEEK counting from 0
// The CLastWithout values are the highest number that lacks a feature and are tested with >, while
// the CV values are the first that has it and are tested with < or >=. Mixing the two styles
// shifts a switch by one.
constexpr int64_t CLastWithoutSavepoints = 400999999;  // savepoints from 4.1
constexpr int64_t CLastWithoutKill = 499999999;        // KILL QUERY from 5.0
constexpr int64_t CV50 = 500000000;                    // TIMESTAMPADD and TIMESTAMPDIFF, INFORMATION_SCHEMA
constexpr int64_t CV5060 = 500600000;                  // MICROSECOND in place of FRAC_SECOND
constexpr int64_t CV51 = 501000000;                    // bare DECIMAL casts
constexpr int64_t CV5110 = 501100000;                  // INFORMATION_SCHEMA.REFERENTIAL_CONSTRAINTS
// This switch and the next one serve just the choice of reserved words in the constructor.
constexpr int64_t CV55 = 505000000;
constexpr int64_t CV56 = 506000000;

// AValue as a LIKE pattern that matches only itself: the escape character and the wildcards
// preceded by a backslash.
String LikeLiteralPattern(const String& AValue) {
  String result;
  for (WideChar c : AValue) {
    // The name my_tab becomes my\_tab; unescaped, the underscore would also match myxtab. The
    // result is still raw text and has to be quoted as a literal afterwards.
    if (c == u'\\' || c == u'%' || c == u'_') result += u'\\';
    result += c;
  }
  return result;
}

}  // namespace

String MySQLQuotedStr(const String& AValue) {
  String result = u"'";
  for (WideChar c : AValue) {
    if (c == u'\'' || c == u'\\') result += c;
    result += c;
  }
  return result + u"'";
}

TQXPhysMySQLMetadata::TQXPhysMySQLMetadata(TQXPhysMetadataOwner* AConnection, bool ANameDoubleQuote,
                                           int64_t AServerVersion, int64_t AClientVersion,
                                           TQXPhysMySQLNameModes ANameModes, bool AIsUnicode)
    : TQXPhysConnectionMetadata(AConnection, AServerVersion, AClientVersion, AIsUnicode),
      FNameModes(ANameModes),
      FNameDoubleQuote(ANameDoubleQuote) {
  // Drops the words the base may have put in, so the list holds MySQL's words alone. It has to
  // come before the first AddKeywords.
  FKeywords->Clear();
  AddKeywords(CKeywords);
  // An unknown server gets every word.
  const bool unknown = FServerVersion == 0;
  // The tests are independent and cumulative: a 5.5 server passes this one and the next but not
  // the last, a 5.6 server passes all three. Version 0 means unknown, and there an extra reserved
  // word is preferred to a missing one.
  if (unknown || FServerVersion >= CV51) AddKeywords(CKeywords51);
  if (unknown || FServerVersion >= CV55) AddKeywords(CKeywords55);
  if (unknown || FServerVersion >= CV56) AddKeywords(CKeywords56);
}

// =============================================================================================
// Capabilities

TQXRDBMSKind TQXPhysMySQLMetadata::GetKind() { return TQXRDBMSKind::mkMySQL; }
// An unknown version (0) fails this test, as it does the one for KILL QUERY, so such a server is
// reported without the feature, although it gets the full keyword list.
bool TQXPhysMySQLMetadata::GetTxSavepoints() { return FServerVersion > CLastWithoutSavepoints; }
int TQXPhysMySQLMetadata::GetParamNameMaxLength() { return 64; }
TQXPhysNameParts TQXPhysMySQLMetadata::GetNameParts() { return {npCatalog, npBaseObject, npObject}; }

TQXPhysNameParts TQXPhysMySQLMetadata::ModeParts(TQXPhysMySQLNameMode AMode) const {
  // nmDBApply has no effect by itself, because the requested mode is tested first. With the modes
  // nmCaseSens and nmDBApply, the case-sensitive parts are catalog, base object and object, while
  // the lower-case parts are empty.
  if (!FNameModes.Contains(AMode)) return {};
  if (FNameModes.Contains(nmDBApply)) return {npCatalog, npBaseObject, npObject};
  return {npBaseObject, npObject};
}

TQXPhysNameParts TQXPhysMySQLMetadata::GetNameQuotedCaseSensParts() { return ModeParts(nmCaseSens); }
TQXPhysNameParts TQXPhysMySQLMetadata::GetNameCaseSensParts() { return ModeParts(nmCaseSens); }
TQXPhysNameParts TQXPhysMySQLMetadata::GetNameDefLowCaseParts() { return ModeParts(nmDefLowerCase); }

// The side is ignored because MySQL opens and closes a name with the same character. A zero
// character means that the level has no quote.
WideChar TQXPhysMySQLMetadata::GetNameQuoteChar(TQXPhysNameQuoteLevel AQuote, TQXPhysNameQuoteSide) {
  switch (AQuote) {
    case TQXPhysNameQuoteLevel::ncDefault: return u'`';
    // Without ANSI_QUOTES the server reads "x" as a string literal, not as a name, so the double
    // quote is offered just when the flag says so.
    case TQXPhysNameQuoteLevel::ncSecond: return FNameDoubleQuote ? u'"' : u'\0';
    default: return u'\0';
  }
}

// MySQL accepts an explicit value for an AUTO_INCREMENT column without any session switch.
bool TQXPhysMySQLMetadata::GetIdentityInsertSupported() { return true; }
bool TQXPhysMySQLMetadata::GetAsyncAbortSupported() { return FServerVersion > CLastWithoutKill; }

TQXPhysDefaultValues TQXPhysMySQLMetadata::GetDefValuesSupported() {
  return FServerVersion < CV40 ? TQXPhysDefaultValues::dvNone : TQXPhysDefaultValues::dvDef;
}

TQXPhysArrayExecMode TQXPhysMySQLMetadata::GetArrayExecMode() { return TQXPhysArrayExecMode::aeOnErrorUndoAll; }

TQXPhysLimitOptions TQXPhysMySQLMetadata::GetLimitOptions() {
  // Both options hold for every version, and GetLimitSelect writes them as LIMIT skip, rows.
  return {TQXPhysLimitOption::loSkip, TQXPhysLimitOption::loRows};
}

bool TQXPhysMySQLMetadata::GetServerCursorSupported() { return false; }

// =============================================================================================
// Escapes

String TQXPhysMySQLMetadata::InternalEscapeBoolean(const String& AStr) {
  // The comparison ignores case, and any text other than True, the empty one included, gives
  // FALSE.
  return SameText(AStr, u"True") ? u"TRUE" : u"FALSE";
}

// From 4.0 on the cast gives the literal a real temporal type: a time of 10:30:00 becomes
// CAST('10:30:00' AS TIME). Older servers get the bare quoted string. AType goes into the text
// unquoted, so it must be a type name the server's CAST knows.
String TQXPhysMySQLMetadata::DateLiteral(const String& AStr, const char16_t* AType) const {
  if (FServerVersion < CV40) return MySQLQuotedStr(AStr);
  return u"CAST(" + MySQLQuotedStr(AStr) + u" AS " + AType + u")";
}

String TQXPhysMySQLMetadata::InternalEscapeDate(const String& AStr) { return DateLiteral(AStr, u"DATE"); }
String TQXPhysMySQLMetadata::InternalEscapeDateTime(const String& AStr) { return DateLiteral(AStr, u"DATETIME"); }
String TQXPhysMySQLMetadata::InternalEscapeTime(const String& AStr) { return DateLiteral(AStr, u"TIME"); }
// The text goes in without quotes, so it must already be a number in SQL notation.
String TQXPhysMySQLMetadata::InternalEscapeFloat(const String& AStr) { return AStr; }
String TQXPhysMySQLMetadata::InternalEscapeString(const String& AStr) { return MySQLQuotedStr(AStr); }

String TQXPhysMySQLMetadata::InternalEscapeEscape(WideChar AEscape, const String& AStr) {
  // Quoting matters most for a backslash as the escape character: it is written '\\', since a
  // single one would escape the closing quote. A zero AEscape gives an empty literal.
  return AStr + u" ESCAPE " + MySQLQuotedStr(AEscape ? String(1, AEscape) : String());
}

// Rewrites the functions whose MySQL form differs and lets the rest through as name(arguments).
// The arguments are SQL text already, so they are placed in the result without further quoting.
String TQXPhysMySQLMetadata::InternalEscapeFunction(const TQXPhysEscapeData& ASeq) {
  const TQXStringArray& args = ASeq.FArgs;
  // A missing argument reads as empty text, so a short sequence leaves a gap in the SQL instead of
  // indexing past the array.
  auto arg = [&](size_t AIndex) { return AIndex < args.size() ? args[AIndex] : String(); };
  const String a1 = arg(0), a2 = arg(1), a3 = arg(2);
  // Always with parentheses: CURDATE(), NOW().
  const String plain = ASeq.FName + u"(" + AddEscapeSequenceArgs(ASeq) + u")";
  switch (ASeq.FFunc) {
    case efROUND:
    // MySQL's TRUNCATE requires the number of digits, so a single argument gets 0: TRUNCATE with
    // 7.9 becomes TRUNCATE(7.9, 0). ROUND is treated the same way.
    case efTRUNCATE: return args.size() > 1 ? plain : ASeq.FName + u"(" + a1 + u", 0)";
    case efDECODE: return DecodeAsCase(ASeq);
    // LENGTH counts bytes, so 'abc' gives 3 * 8 = 24 bits on servers older than 4.0. The outer
    // parentheses keep the product whole inside a larger expression.
    case efBIT_LENGTH: return FServerVersion < CV40 ? u"(LENGTH(" + a1 + u") * 8)" : plain;
    // Trailing blanks are not counted: 'ab' followed by two blanks has length 2.
    case efLENGTH: return u"LENGTH(RTRIM(" + a1 + u"))";
    case efPOSITION: return u"POSITION(" + a1 + u" IN " + a2 + u")";
    // MySQL's name for the function is RAND, so ASeq.FName can't be used here; a seed, if given,
    // is passed on.
    case efRANDOM: return u"RAND(" + AddEscapeSequenceArgs(ASeq) + u")";
    // The unit is a bare word of the syntax and not a value, which is why it goes through
    // EscapeKeyword and is followed by FROM instead of a comma.
    case efEXTRACT: return ASeq.FName + u"(" + EscapeKeyword(a1) + u" FROM " + a2 + u")";
    case efTIMESTAMPADD:
    case efTIMESTAMPDIFF: return TimestampArith(ASeq);
    // Shifts the count to start at 1: a date in the server's week 0 is reported as week 1. The
    // parentheses protect the sum from operators around the escape.
    case efWEEK: return FServerVersion >= CV40 ? u"(WEEK(" + a1 + u") + 1)" : plain;
    // MySQL's catalog is the database, so this gives the session's current one, or NULL when none
    // is selected.
    case efCATALOG: return u"DATABASE()";
    case efSCHEMA: return u"''";
    case efIF: return u"CASE WHEN " + a1 + u" THEN " + a2 + u" ELSE " + a3 + u" END";
    // Before 4.0 the conversion is dropped and the bare value is written, so the requested type is
    // lost.
    case efCONVERT: return FServerVersion < CV40 ? a1 : plain;
    case efLIMIT:
    // UnsupportedEscape raises, so control does not run on into the default case.
    case efNONE: UnsupportedEscape(ASeq);
    default: return plain;
  }
}

// Picks between two syntaxes by version: DATE_ADD before 5.0, and the server's own TIMESTAMPADD
// and TIMESTAMPDIFF from then on. DATE_ADD can't express a difference, so TIMESTAMPDIFF raises on
// the older servers.
String TQXPhysMySQLMetadata::TimestampArith(const TQXPhysEscapeData& ASeq) {
  if (FServerVersion < CV50) {
    if (ASeq.FFunc == efTIMESTAMPDIFF) UnsupportedEscape(ASeq);
    // Before 5.0 DATE_ADD, which knows no weeks: seven days each, the count one operand.
    String unit = EscapeKeyword(ASeq.FArgs.empty() ? String() : ASeq.FArgs[0]);
    String count = ASeq.FArgs.size() > 1 ? ASeq.FArgs[1] : String();
    if (unit == u"WEEK") {
      unit = u"DAY";
      // Two weeks become 2 * 7 = 14 days. The count may be an expression: with n + 1 and no
      // EscapeOperand, the multiplication would bind to the 1 alone.
      count = EscapeOperand(count) + u" * 7";
    }
    const String stamp = ASeq.FArgs.size() > 2 ? ASeq.FArgs[2] : String();
    return u"DATE_ADD(" + stamp + u", INTERVAL " + count + u" " + unit + u")";
  }
  // The sequence is const, so the unit is changed in a copy. An empty argument list gets one blank
  // entry first, so that index 0 exists.
  TQXPhysEscapeData seq = ASeq;
  if (seq.FArgs.empty()) seq.FArgs.emplace_back();
  seq.FArgs[0] = EscapeKeyword(seq.FArgs[0]);
  // The unit must have passed through EscapeKeyword before this comparison. A 5.0.45 server
  // (500450000) keeps FRAC_SECOND; 5.0.60 and later get MICROSECOND.
  if (seq.FArgs[0] == u"FRAC_SECOND" && FServerVersion >= CV5060) seq.FArgs[0] = u"MICROSECOND";
  return seq.FName + u"(" + AddEscapeSequenceArgs(seq) + u")";
}

// =============================================================================================
// Command kinds

TQXPhysCommandKind TQXPhysMySQLMetadata::InternalGetSQLCommandKind(TStrings* ATokens) {
  // A null token list counts as empty and is left to the base. The comparisons below are exact, so
  // they match tokens in upper case.
  const int count = ATokens ? ATokens->GetCount() : 0;
  if (count == 0) return TQXPhysConnectionMetadata::InternalGetSQLCommandKind(ATokens);
  const String first = ATokens->Get(0);
  // Both return rows, so they are run like a query.
  if (first == u"SHOW" || first == u"EXPLAIN") return skSelect;
  if (first == u"CALL") return skExecute;
  // REPLACE inserts a row or takes the place of the one with the same key, hence the merge kind.
  if (first == u"REPLACE") return skMerge;
  if (first == u"START") {
    // START alone doesn't settle the kind, as the next word decides it. START TRANSACTION is
    // recognised below, and any other second word goes to the base.
    if (count == 1) return skNotResolved;
    if (ATokens->Get(1) == u"TRANSACTION") return skStartTransaction;
  }
  if (first == u"BEGIN") return skStartTransaction;
  return TQXPhysConnectionMetadata::InternalGetSQLCommandKind(ATokens);
}

// =============================================================================================
// Command generator

TQXPhysMySQLCommandGenerator::TQXPhysMySQLCommandGenerator(IQXPhysCommand* ACommand)
    : TQXPhysCommandGenerator(ACommand), FCurrentCatalog(ACommand->GetConnection()->GetCurrentCatalog()) {}

// The catalog is copied once, at construction, so a later change of database on the connection
// isn't seen by this generator. ForeignKeys falls back on the copy when a request names no
// catalog.
TQXPhysMySQLCommandGenerator::TQXPhysMySQLCommandGenerator(IQXPhysConnection* AConnection)
    : TQXPhysCommandGenerator(AConnection), FCurrentCatalog(AConnection->GetCurrentCatalog()) {}

// MySQL keeps this value per connection, so inserts of other sessions don't disturb it and the
// argument makes no difference.
String TQXPhysMySQLCommandGenerator::GetIdentity(bool) { return u"LAST_INSERT_ID()"; }

String TQXPhysMySQLCommandGenerator::GetPessimisticLock() {
  bool needFrom = false;
  // GetSelectList also sets needFrom, and the assertion relies on both results: a locking read
  // needs columns and a table.
  const String list = GetSelectList(true, false, needFrom);
  QX_ASSERT(!list.empty() && needFrom);
  String result =
      u"SELECT " + list + BRK() + u"FROM " + GetFrom() + BRK() + u"WHERE " + GetWhere(false, true, false) + BRK();
  // The lock clause has to be the last part of the statement, after WHERE. Any other lock point
  // leaves a plain SELECT, which is still marked skSelectForLock below.
  switch (UpdateOptions()->GetLockPoint()) {
    case TQXLockPoint::lpDeferred: result += u"LOCK IN SHARE MODE"; break;
    case TQXLockPoint::lpImmediate: result += u"FOR UPDATE"; break;
    default: break;
  }
  FCommandKind = skSelectForLock;
  return result;
}

// The name goes in as given, here and in GetRollbackToSavepoint, so both must receive the same
// spelling for the rollback to find its savepoint.
String TQXPhysMySQLCommandGenerator::GetSavepoint(const String& AName) { return u"SAVEPOINT " + AName; }

String TQXPhysMySQLCommandGenerator::GetRollbackToSavepoint(const String& AName) {
  return u"ROLLBACK TO SAVEPOINT " + AName;
}

String TQXPhysMySQLCommandGenerator::GetCall(const String& AName) { return u"CALL " + AName; }
String TQXPhysMySQLCommandGenerator::GetPing() { return u"SELECT 1"; }

namespace {

// The cast under which a session variable returns an output parameter's value; empty for none.
String OutputCast(TQXParam* AParam, int64_t AServerVersion) {
  using enum TFieldType;
  switch (AParam->GetDataType()) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
    case ftLargeint:
    case ftLongWord:
    case ftShortint:
    // The unsigned types share this cast, since SIGNED is 64 bits wide: the highest 32-bit value,
    // 4294967295, fits.
    case ftByte: return u"SIGNED";
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftFMTBcd:
    case ftExtended:
    case ftSingle: {
      const int precision = AParam->GetPrecision(), scale = AParam->GetNumericScale();
      // With neither precision nor scale known, servers from 5.1 on get no cast, because a bare
      // DECIMAL means DECIMAL(10,0) there and would round the fraction away.
      if (precision == 0 && scale == 0) return AServerVersion < CV51 ? String(u"DECIMAL") : String();
      // Precision 12 and scale 2 give DECIMAL(12,2). An unknown precision becomes 65, the most
      // MySQL allows, so scale 4 alone gives DECIMAL(65,4). A zero scale is left out.
      return u"DECIMAL(" + IntToStr(precision ? precision : 65) + (scale ? u"," + IntToStr(scale) : String()) + u")";
    }
    case ftDate: return u"DATE";
    case ftTime: return u"TIME";
    case ftDateTime:
    case ftTimeStamp: return u"DATETIME";
    default: return String();
  }
}

}  // namespace

// Builds up to three statements in one text. A procedure with an input, an in/out and an output
// parameter gives SET @P1 = ?, @P2 = ?; CALL name(@P1, @P2, @P3); SELECT with @P2 and @P3. Session
// variables live in one session, so the statements must run in this order on the same connection.
String TQXPhysMySQLCommandGenerator::GetStoredProcCall(const String& ACatalog, const String& ASchema,
                                                       const String& APackage, const String& AProc,
                                                       TQXPhysCommandKind) {
  QX_ASSERT(FParams != nullptr);
  const TQXPhysEncodeOptions encode{TQXPhysEncodeOption::eoQuote, TQXPhysEncodeOption::eoNormalize};
  TQXPhysParsedName routine;
  routine.FCatalog = ACatalog;
  routine.FSchema = ASchema;
  routine.FBaseObject = APackage;
  routine.FObject = AProc;
  // Checked before encoding, so a name that can't be quoted raises instead of reaching the text.
  CheckNameSafe(routine, AProc);
  const String name = FConnMeta->EncodeObjName(routine, FCommand.Get(), encode);
  const bool byName = FParams->GetBindMode() == TQXParamBindMode::pbByName;
  const int64_t version = FConnMeta->GetServerVersion();
  String setList, selectList, argList;
  bool function = false;
  auto append = [](String& AList, const String& AItem) { AList += (AList.empty() ? u"" : u", ") + AItem; };
  for (int k = 1; k <= FParams->GetCount(); ++k) {
    // By name, the list order supplies the positions; by number, the parameter is looked up by its
    // position, whatever its place in the list.
    TQXParam* param = byName ? FParams->GetItems(k - 1) : FParams->ParamByPosition(k);
    // The number is the position k, even when a function result uses one up. With the result at 1
    // and an input at 2, the text is SET @P2 = ?; SELECT name(@P2) AS RESULT.
    const String var = u"@P" + IntToStr(k);
    const TParamType type = param->GetParamType();
    // Placeholders appear in order of k, so values have to be bound in that order, leaving out
    // pure outputs and the result. An unknown type is treated as an input.
    if (type == TParamType::ptUnknown || type == TParamType::ptInput || type == TParamType::ptInputOutput)
      append(setList, var + u" = ?");
    if (type == TParamType::ptOutput || type == TParamType::ptInputOutput) {
      TQXPhysParsedName column;
      column.FObject = param->GetSQLName();
      CheckNameSafe(column, column.FObject);
      // The output column carries the parameter's own name, quoted, so the returned row can be
      // matched to the parameters by name.
      const String alias = FConnMeta->EncodeObjName(column, nullptr, encode);
      const String cast = OutputCast(param, version);
      append(selectList, (cast.empty() ? var : u"CAST(" + var + u" AS " + cast + u")") + u" AS " + alias);
    }
    if (type == TParamType::ptResult)
      function = true;
    else
      append(argList, var);
  }
  const String call = name + u"(" + argList + u")";
  String callPart;
  if (function)
    selectList = call + u" AS RESULT" + (selectList.empty() ? String() : u", " + selectList);
  else
    callPart = call;
  String text;
  auto part = [&](const char16_t* AVerb, const String& AList) {
    // An empty list adds no statement, so a call without inputs starts at CALL or SELECT, with no
    // stray separator.
    if (!AList.empty()) text += (text.empty() ? u"" : u"; ") + String(AVerb) + AList;
  };
  part(u"SET ", setList);
  part(u"CALL ", callPart);
  part(u"SELECT ", selectList);
  return text;
}

String TQXPhysMySQLCommandGenerator::GetLimitSelect(const String& ASQL, int ASkip, int ARows) {
  // LIMIT takes the skip first: 20 rows skipped and 10 wanted gives LIMIT 20, 10.
  if (ASkip > 0) return ASQL + BRK() + u"LIMIT " + IntToStr(ASkip) + u", " + IntToStr(ARows);
  // With nothing to skip, a negative ARows means no limit and the query stays as it was, while 0
  // is written as LIMIT 0 and returns no rows.
  if (ARows < 0) return ASQL;
  return ASQL + BRK() + u"LIMIT " + IntToStr(ARows);
}

// ---------------------------------------------------------------------------------------------
// Metadata texts

String TQXPhysMySQLCommandGenerator::TableName(const String& ACatalog, const String& AName) {
  // The result is an identifier ready for SHOW ... FROM. Where a name is compared with catalog
  // data as a string, StoredName is used instead.
  TQXPhysParsedName name;
  name.FCatalog = ACatalog;
  name.FObject = AName;
  CheckNameSafe(name, AName);
  return FConnMeta->EncodeObjName(name, nullptr, {TQXPhysEncodeOption::eoQuote, TQXPhysEncodeOption::eoNormalize});
}

String TQXPhysMySQLCommandGenerator::StoredName(const String& AName, TQXPhysNamePart APart) {
  // Normalising comes first because it may need the quotes to tell how the name is to be treated.
  // The result is raw, so it must be quoted again before it enters a text.
  TQXPhysConnectionMetadata& meta = MetaObj();
  return meta.UnQuoteObjName(meta.NormObjName(AName, APart));
}

namespace {

// Fills the schema columns of the result, a level MySQL doesn't have. The cast gives the NULL a
// character type of MySQL's name length, 64.
constexpr const char16_t* CNullName = u"CAST(NULL AS CHAR(64))";

// The cascade rule ordinals of the metadata tables for INFORMATION_SCHEMA's rule names.
String Rule(const char16_t* AColumn, const char16_t* AName) {
  // A rule of SET NULL gives 3, and a rule not listed gives 0. The RC prefix ties this text to the
  // alias of REFERENTIAL_CONSTRAINTS in ForeignKeys.
  return u"CASE RC." + String(AColumn) +
         u" WHEN 'CASCADE' THEN 1 WHEN 'RESTRICT' THEN 2 WHEN 'SET NULL' THEN 3 WHEN 'SET DEFAULT' THEN 4 ELSE 0 "
         u"END AS " +
         AName;
}

}  // namespace

// Chooses the source by version: no text before 3.23, SHOW TABLE STATUS up to 5.1.9,
// INFORMATION_SCHEMA from 5.1.10. The middle form ignores AFields, AKey and AWildcard, so whoever
// reads the comment has to pick out the keys or columns wanted.
String TQXPhysMySQLCommandGenerator::ForeignKeys(bool AFields, const String& ACatalog, const String& ATable,
                                                 const String& AKey, const String& AWildcard) {
  const int64_t version = FConnMeta->GetServerVersion();
  if (version < CV323) return String();
  const String catalog = StoredName(ACatalog.empty() ? FCurrentCatalog : ACatalog, npCatalog);
  const String table = StoredName(ATable, npObject);
  if (version < CV5110) {
    // The driver reads the keys from the table's comment. The name is a LIKE pattern here: its
    // wildcards must match only themselves.
    String text = u"SHOW TABLE STATUS";
    // StoredName has removed the quoting, so it is put back here: a backquote inside the name is
    // doubled, and my`db becomes `my``db`.
    if (!catalog.empty()) text += u" FROM `" + StringReplace(catalog, u"`", u"``", {TReplaceFlag::rfReplaceAll}) + u"`";
    // Two layers in a fixed order: the pattern escape turns my_tab into my\_tab, then the literal
    // doubles the backslash to 'my\\_tab', which the server reads back as my\_tab.
    return text + u" LIKE " + MySQLQuotedStr(LikeLiteralPattern(table));
  }
  // From 5.1.10 INFORMATION_SCHEMA has the keys with their names, rules and columns in key order
  // (table comments of newer servers hold none). NO ACTION is rule 0, as a rule not told.
  const String schemaCond = catalog.empty() ? String(u"DATABASE()") : MySQLQuotedStr(catalog);
  String text;
  if (!AFields) {
    text = u"SELECT CAST(NULL AS UNSIGNED) AS RECNO, RC.CONSTRAINT_SCHEMA AS CATALOG_NAME, " + String(CNullName) +
           u" AS SCHEMA_NAME, RC.TABLE_NAME AS TABLE_NAME, RC.CONSTRAINT_NAME AS FKEY_NAME, "
           u"RC.UNIQUE_CONSTRAINT_SCHEMA AS PKEY_CATALOG_NAME, " +
           CNullName + u" AS PKEY_SCHEMA_NAME, RC.REFERENCED_TABLE_NAME AS PKEY_TABLE_NAME, " +
           Rule(u"DELETE_RULE", u"DELETE_RULE") + u", " + Rule(u"UPDATE_RULE", u"UPDATE_RULE") +
           u" FROM INFORMATION_SCHEMA.REFERENTIAL_CONSTRAINTS RC WHERE RC.CONSTRAINT_SCHEMA = " + schemaCond +
           u" AND RC.TABLE_NAME = " + MySQLQuotedStr(table);
    // Unlike the table name above, the wildcard is meant as a pattern, so % and _ keep their
    // meaning and just the literal quoting is applied.
    if (!AWildcard.empty()) text += u" AND RC.CONSTRAINT_NAME LIKE " + MySQLQuotedStr(AWildcard);
    // Position 5 is FKEY_NAME. Adding or moving a column before it changes the sort.
    return text + u" ORDER BY 5";
  }
  // KEY_COLUMN_USAGE also lists primary and unique keys; the test on REFERENCED_TABLE_NAME keeps
  // the foreign ones. Position 8 of the final ORDER BY is COLUMN_POSITION, so the columns come in
  // key order.
  text = u"SELECT CAST(NULL AS UNSIGNED) AS RECNO, K.CONSTRAINT_SCHEMA AS CATALOG_NAME, " + String(CNullName) +
         u" AS SCHEMA_NAME, K.TABLE_NAME AS TABLE_NAME, K.CONSTRAINT_NAME AS FKEY_NAME, K.COLUMN_NAME AS "
         u"COLUMN_NAME, K.REFERENCED_COLUMN_NAME AS PKEY_COLUMN_NAME, K.ORDINAL_POSITION AS COLUMN_POSITION "
         u"FROM INFORMATION_SCHEMA.KEY_COLUMN_USAGE K WHERE K.CONSTRAINT_SCHEMA = " +
         schemaCond + u" AND K.TABLE_NAME = " + MySQLQuotedStr(table) + u" AND K.CONSTRAINT_NAME = " +
         MySQLQuotedStr(StoredName(AKey, npObject)) + u" AND K.REFERENCED_TABLE_NAME IS NOT NULL";
  if (!AWildcard.empty()) text += u" AND K.COLUMN_NAME LIKE " + MySQLQuotedStr(AWildcard);
  return text + u" ORDER BY 8";
}

// Maps a metadata kind to its text, with an empty string meaning that there is nothing to run. The
// SHOW forms return the server's own column layout, whereas the INFORMATION_SCHEMA queries name
// their columns for the metadata tables, so readers must handle both shapes.
String TQXPhysMySQLCommandGenerator::GetSelectMetaInfo(TQXPhysMetaInfoKind AKind, const String& ACatalog, const String&,
                                                       const String& ABaseObject, const String& AObject,
                                                       const String& AWildcard, TQXPhysObjectScopes, TQXPhysTableKinds,
                                                       uint16_t) {
  using enum TQXPhysMetaInfoKind;
  const String like = AWildcard.empty() ? String() : u" LIKE " + MySQLQuotedStr(AWildcard);
  // Parts of a table are asked for with the table as base object.
  const bool part = AKind == mkIndexFields || AKind == mkPrimaryKeyFields || AKind == mkForeignKeyFields;
  // For the columns of a foreign key, AObject is the key and ABaseObject the table. If no base
  // object is given, AObject is taken as the table.
  const String table = part && !ABaseObject.empty() ? ABaseObject : AObject;
  switch (AKind) {
    case mkCatalogs: return u"SHOW DATABASES" + like;
    case mkTables: return u"SHOW TABLES" + like;
    case mkTableFields: return u"SHOW COLUMNS FROM " + TableName(ACatalog, table) + like;
    case mkIndexes:
    case mkIndexFields:
    case mkPrimaryKey:
    case mkPrimaryKeyFields:
      // SHOW INDEX takes no pattern: the wildcard is not applied.
      return u"SHOW INDEX FROM " + TableName(ACatalog, table);
    case mkForeignKeys: return ForeignKeys(false, ACatalog, table, String(), AWildcard);
    // AObject is passed as the key name here, next to the table worked out above.
    case mkForeignKeyFields: return ForeignKeys(true, ACatalog, table, AObject, AWildcard);
    case mkProcs: {
      const int64_t version = FConnMeta->GetServerVersion();
      // INFORMATION_SCHEMA exists from 5.0 on, so older servers get no text.
      if (version < CV50) return String();
      String text =
          u"SELECT CAST(NULL AS UNSIGNED) AS RECNO, ROUTINE_SCHEMA AS CATALOG_NAME, CAST(NULL AS CHAR(64)) AS "
          u"SCHEMA_NAME, CAST(NULL AS CHAR(64)) AS PACK_NAME, ROUTINE_NAME AS PROC_NAME, CAST(NULL AS UNSIGNED) AS "
          u"OVERLOAD, CASE ROUTINE_TYPE WHEN 'FUNCTION' THEN 1 WHEN 'PROCEDURE' THEN 0 END AS PROC_TYPE, 0 AS "
          u"PROC_SCOPE, CAST(NULL AS UNSIGNED) AS IN_PARAMS, CAST(NULL AS UNSIGNED) AS OUT_PARAMS FROM "
          u"INFORMATION_SCHEMA.ROUTINES";
      bool where = false;
      auto add = [&](const String& ACondition) {
        // The first condition opens with WHERE and later ones with AND, so either filter can be
        // absent.
        text += (where ? u" AND " : u" WHERE ") + ACondition;
        where = true;
      };
      // Both sides are upper-cased, so the database name matches whatever its case. Without a
      // catalog, routines of all databases visible to the user are listed.
      if (!ACatalog.empty())
        add(u"UPPER(ROUTINE_SCHEMA) = UPPER(" + MySQLQuotedStr(StoredName(ACatalog, npCatalog)) + u")");
      if (!AWildcard.empty()) add(u"ROUTINE_NAME LIKE " + MySQLQuotedStr(AWildcard));
      return text + u" ORDER BY 3, 5";
    }
    case mkProcArgs: {
      const String routine = TableName(ACatalog, AObject);
      // The name alone doesn't tell a procedure from a function, so both are asked for. The server
      // reports an error for the kind that doesn't exist, which the reader has to expect.
      return u"SHOW CREATE PROCEDURE " + routine + u";SHOW CREATE FUNCTION " + routine;
    }
    default:
      // Schemas, packages, generators and result-set fields have no text here.
      return String();
  }
}

}  // namespace Quonix
