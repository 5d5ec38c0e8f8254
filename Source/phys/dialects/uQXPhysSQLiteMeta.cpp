/*
 * Supplies the SQL text and the capability answers with which a database layer addresses SQLite.
 * The metadata class reports names, markers and limits, in two cases by comparing the server
 * version with a threshold; it also turns parsed escape sequences into SQLite expressions and
 * sorts a command by its first tokens. The generator class builds statements as strings and
 * executes none of them. It goes back to the metadata through Meta() for the catalog prefix, so
 * the quoting of an attached database's name is decided in one place. The keyword list that the
 * constructor loads feeds that decision.
 */
#include "uQXPhysSQLiteMeta.h"

#include "RtlLocale.h"
#include "RtlString.h"
#include "uQXDatSManager.h"

namespace Quonix {

using enum TQXPhysNamePart;
using enum TQXPhysEscapeFunction;
using enum TQXPhysCommandKind;

namespace {

// One comma-separated string in upper case, the form AddKeywords is given. A catalog whose name is
// listed here, such as TEMP, loses its plain-name status in GetCatalogPrefix and is written in
// quotes.
constexpr const char16_t* CKeywords =
    u"ABORT,ADD,AFTER,ALL,ALTER,ANALYZE,AND,AS,ASC,ATTACH,AUTOINCREMENT,BEFORE,BEGIN,BETWEEN,BY,CASCADE,CASE,CAST,"
    u"CHECK,COLLATE,COLUMN,COMMIT,CONFLICT,CONSTRAINT,CREATE,CROSS,CURRENT_DATE,CURRENT_TIME,CURRENT_TIMESTAMP,"
    u"DATABASE,DEFAULT,DEFERRABLE,DEFERRED,DELETE,DESC,DETACH,DISTINCT,DROP,EACH,ELSE,END,ESCAPE,EXCEPT,EXCLUSIVE,"
    u"EXISTS,EXPLAIN,FAIL,FOR,FOREIGN,FROM,FULL,GLOB,GROUP,HAVING,IF,IGNORE,IMMEDIATE,IN,INDEX,INITIALLY,INNER,"
    u"INSERT,INSTEAD,INTERSECT,INTO,IS,ISNULL,JOIN,KEY,LEFT,LIKE,LIMIT,MATCH,NATURAL,NOT,NOTNULL,NULL,OF,OFFSET,ON,"
    u"OR,ORDER,OUTER,PLAN,PRAGMA,PRIMARY,QUERY,RAISE,REFERENCES,REGEXP,REINDEX,RENAME,REPLACE,RESTRICT,RIGHT,"
    u"ROLLBACK,ROW,SELECT,SET,TABLE,TEMP,TEMPORARY,THEN,TO,TRANSACTION,TRIGGER,UNION,UNIQUE,UPDATE,USING,VACUUM,"
    u"VALUES,VIEW,VIRTUAL,WHEN,WHERE";

// 3.6.8 brought savepoints; 3.7.11 multi-row statements that undo all rows on an error.
constexpr int64_t CSavepointsVersion = 306080000;
// Two digits each for the second and third version number, then four more digits: 3.7.11 is 3 07
// 11 0000. Written this way, versions compare correctly as integers, so 3.10.0 (310000000) ranks
// above 3.7.11.
constexpr int64_t CUndoAllVersion = 307110000;

// The fraction in [0, 1] that RANDOM becomes. The divisor is real: between two integers SQLite
// divides to an integer, which is 0 all but once in 2^63 draws.
constexpr const char16_t* CRandomFraction = u"(ABS(RANDOM()) / 9223372036854775807.0)";

// ASCII letters and "_" first, then also digits: a name SQLite reads as written.
bool IsPlainName(const String& AName) {
  // The ranges are spelled out so that letters such as "é" do not count, whatever the locale.
  auto letter = [](WideChar c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_'; };
  // The empty test must come first, since front() needs at least one character. "aux_1" passes,
  // "1aux" fails here on its first character, and "my-db" fails in the loop below.
  if (AName.empty() || !letter(AName.front())) return false;
  for (WideChar c : AName)
    if (!letter(c) && !(c >= u'0' && c <= u'9')) return false;
  return true;
}

// STRFTIME returns text with leading zeros, so the cast is what makes the result a number: for 7
// May, '%d' gives '07' and the expression gives 7. AArg is inserted as it stands and must already
// be a finished SQL expression.
String CastStrfTime(const char16_t* AFormat, const String& AArg) {
  return u"CAST(STRFTIME('" + String(AFormat) + u"', " + AArg + u") AS INT)";
}

}  // namespace

TQXPhysSQLiteMetadata::TQXPhysSQLiteMetadata(TQXPhysMetadataOwner* AConnection, TQXPhysSQLiteBrand ABrand,
                                             int64_t AServerVersion, int64_t AClientVersion, bool AIsUnicode,
                                             bool AColumnOriginProvided)
    : TQXPhysConnectionMetadata(AConnection, AServerVersion, AClientVersion, AIsUnicode),
      FBrand(ABrand),
      FColumnOriginProvided(AColumnOriginProvided) {
  // The list must be emptied before SQLite's words are added; otherwise words the base put there
  // would remain, and IsKeyword would report names that SQLite accepts without quotes.
  FKeywords->Clear();
  AddKeywords(CKeywords);
}

// =============================================================================================
// Capabilities

TQXRDBMSKind TQXPhysSQLiteMetadata::GetKind() { return TQXRDBMSKind::mkSQLite; }
bool TQXPhysSQLiteMetadata::GetTxSavepoints() { return FServerVersion >= CSavepointsVersion; }
bool TQXPhysSQLiteMetadata::GetEventSupported() { return true; }
String TQXPhysSQLiteMetadata::GetEventKinds() { return u"Events"; }
// The largest 32-bit signed integer, in effect no limit on the length of a parameter name.
int TQXPhysSQLiteMetadata::GetParamNameMaxLength() { return 2147483647; }
// There is no schema part, which is why the generator ignores the schema argument of a metadata
// request.
TQXPhysNameParts TQXPhysSQLiteMetadata::GetNameParts() { return {npCatalog, npBaseObject, npObject}; }
TQXPhysNameParts TQXPhysSQLiteMetadata::GetNameQuotedCaseSensParts() { return {}; }
TQXPhysNameParts TQXPhysSQLiteMetadata::GetNameCaseSensParts() { return {}; }
TQXPhysNameParts TQXPhysSQLiteMetadata::GetNameDefLowCaseParts() { return {}; }

WideChar TQXPhysSQLiteMetadata::GetNameQuoteChar(TQXPhysNameQuoteLevel AQuote, TQXPhysNameQuoteSide ASide) {
  switch (AQuote) {
    case TQXPhysNameQuoteLevel::ncDefault: return u'"';
    // The one quoting level whose two sides differ; the others return the same character for left
    // and right.
    case TQXPhysNameQuoteLevel::ncSecond: return ASide == TQXPhysNameQuoteSide::nsLeft ? u'[' : u']';
    case TQXPhysNameQuoteLevel::ncThird: return u'`';
  }
  // Reached only by a value outside the three levels; the zero character then stands for no quote.
  return u'\0';
}

bool TQXPhysSQLiteMetadata::GetIdentityInsertSupported() { return true; }
TQXPhysParamMark TQXPhysSQLiteMetadata::GetNamedParamMark() { return TQXPhysParamMark::prName; }
TQXPhysParamMark TQXPhysSQLiteMetadata::GetPositionedParamMark() { return TQXPhysParamMark::prQNumber; }
bool TQXPhysSQLiteMetadata::GetAsyncAbortSupported() { return true; }

TQXPhysArrayExecMode TQXPhysSQLiteMetadata::GetArrayExecMode() {
  // From the threshold on, a failing row takes the whole array run back; on older engines the rows
  // before the failing one stay.
  return FServerVersion >= CUndoAllVersion ? TQXPhysArrayExecMode::aeOnErrorUndoAll
                                           : TQXPhysArrayExecMode::aeUpToFirstError;
}

TQXPhysLimitOptions TQXPhysSQLiteMetadata::GetLimitOptions() {
  return {TQXPhysLimitOption::loSkip, TQXPhysLimitOption::loRows};
}
bool TQXPhysSQLiteMetadata::GetColumnOriginProvided() { return FColumnOriginProvided; }
bool TQXPhysSQLiteMetadata::GetTruncateSupported() { return false; }
TQXPhysDefaultValues TQXPhysSQLiteMetadata::GetDefValuesSupported() { return TQXPhysDefaultValues::dvDefVals; }
bool TQXPhysSQLiteMetadata::GetInlineRefresh() { return true; }
TQXPhysSQLiteBrand TQXPhysSQLiteMetadata::GetBrand() { return FBrand; }

String TQXPhysSQLiteMetadata::GetCatalogPrefix(const String& ACatalog) {
  // The comparison is exact: "MAIN" gives no prefix, while "main" goes on to the next line and
  // gives "main.".
  if (ACatalog.empty() || ACatalog == u"MAIN") return String();
  // Examples: aux becomes aux. without quotes, my-db becomes "my-db". and a"b becomes "a""b". with
  // the inner quote doubled.
  if (IsPlainName(ACatalog) && !IsKeyword(ACatalog)) return ACatalog + u'.';
  return u'"' + StringReplace(ACatalog, u"\"", u"\"\"", {TReplaceFlag::rfReplaceAll}) + u"\".";
}

// =============================================================================================
// Escapes

String TQXPhysSQLiteMetadata::InternalEscapeBoolean(const String& AStr) {
  // The comparison ignores case, and any text other than "true" becomes 0.
  return SameText(AStr, u"True") ? u"1" : u"0";
}

String TQXPhysSQLiteMetadata::InternalEscapeFloat(const String& AStr) {
  // The cast keeps a whole number real: '1' becomes 1.0, so a later division by an integer does
  // not drop the fraction.
  return u"CAST(" + QuotedStr(AStr) + u" AS REAL)";
}

String TQXPhysSQLiteMetadata::InternalEscapeFunction(const TQXPhysEscapeData& ASeq) {
  const TQXStringArray& args = ASeq.FArgs;
  // Arguments the escape does not have become empty strings, so the cases below can use a1 to a3
  // without checking the count.
  const String a1 = args.size() > 0 ? args[0] : String();
  const String a2 = args.size() > 1 ? args[1] : String();
  const String a3 = args.size() > 2 ? args[2] : String();
  switch (ASeq.FFunc) {
    // INSERT, LEFT and RIGHT are SQLite keywords: the driver registers these three functions
    // under underscored names.
    case efINSERT:
    case efLEFT:
    case efRIGHT: return ASeq.FName + u"_(" + AddEscapeSequenceArgs(ASeq) + u")";
    case efDECODE: return DecodeAsCase(ASeq);
    case efBIT_LENGTH: return u"(OCTET_LENGTH(" + a1 + u") * 8)";
    // With one argument the fraction is scaled by it, so an argument of 10 gives a value from 0 to
    // 10. The parentheses around a1 keep an argument such as 2 + 3 together under the
    // multiplication.
    case efRANDOM: return args.size() == 1 ? u"(" + String(CRandomFraction) + u" * (" + a1 + u"))" : CRandomFraction;
    // SQLite's 'NOW' is in UTC, so this and the next two cases give UTC, not local time.
    case efCURDATE: return u"DATE('NOW')";
    case efCURTIME: return u"TIME('NOW')";
    case efNOW: return u"DATETIME('NOW')";
    case efDAYNAME: {
      const TFormatSettings& settings = FormatSettings();
      String result = u"CASE STRFTIME('%w', " + a1 + u")";
      // Monday to Saturday, then Sunday: 0 in STRFTIME's %w and in the settings alike.
      for (int day : {1, 2, 3, 4, 5, 6, 0})
        result += u" WHEN '" + IntToStr(day) + u"' THEN " + LocaleNameLiteral(settings.LongDayNames[day]);
      // There is no ELSE: a date that is NULL or that STRFTIME cannot read matches no branch and
      // gives NULL.
      return result + u" END";
    }
    case efDAYOFMONTH: return CastStrfTime(u"%d", a1);
    // %w counts from 0 for Sunday, so the result runs from 1 for Sunday to 7 for Saturday. The
    // addition also turns the text into a number, so no cast is needed.
    case efDAYOFWEEK: return u"(STRFTIME('%w', " + a1 + u") + 1)";
    case efDAYOFYEAR: return CastStrfTime(u"%j", a1);
    case efHOUR: return CastStrfTime(u"%H", a1);
    case efMINUTE: return CastStrfTime(u"%M", a1);
    case efMONTH: return CastStrfTime(u"%m", a1);
    case efMONTHNAME: {
      const TFormatSettings& settings = FormatSettings();
      // %m has two digits, hence the zero put before months below ten. The name array starts at 0:
      // '05' picks LongMonthNames[4].
      String result = u"CASE STRFTIME('%m', " + a1 + u")";
      for (int month = 1; month <= 12; ++month)
        result += u" WHEN '" + String(month < 10 ? u"0" : u"") + IntToStr(month) + u"' THEN " +
                  LocaleNameLiteral(settings.LongMonthNames[month - 1]);
      return result + u" END";
    }
    case efSECOND: return CastStrfTime(u"%S", a1);
    // %W puts the days before the year's first Monday in week 00; adding 1 makes that week 1 and
    // turns the text into a number.
    case efWEEK: return u"(STRFTIME('%W', " + a1 + u") + 1)";
    case efYEAR: return CastStrfTime(u"%Y", a1);
    case efCATALOG: return u"'MAIN'";
    case efSCHEMA: return u"''";
    case efIFNULL: return u"CASE WHEN " + a1 + u" IS NULL THEN " + a2 + u" ELSE " + a1 + u" END";
    case efIF: return u"CASE WHEN " + a1 + u" THEN " + a2 + u" ELSE " + a3 + u" END";
    case efCONVERT: {
      const String type = UpperCase(Trim(a2));
      // SQLite has no date or time storage type. A CAST to DATE would convert to a number and keep
      // just the leading digits, 2024 from '2024-05-06', so these types go through the date
      // functions instead.
      if (type == u"DATE" || type == u"TIME") return type + u"(" + a1 + u")";
      if (type == u"DATETIME" || type == u"TIMESTAMP") return u"DATETIME(" + a1 + u")";
      return u"CAST(" + a1 + u" AS " + type + u")";
    }
    case efLIMIT:
    // UnsupportedEscape raises an error, so control does not go on into the default case.
    case efNONE: UnsupportedEscape(ASeq);
    default:
      // The rest by name; what SQLite lacks the driver registers as functions of the engine.
      return ASeq.FName + u"(" + AddEscapeSequenceArgs(ASeq) + u")";
  }
}

// =============================================================================================
// Command kinds

String TQXPhysSQLiteMetadata::InternalFoldCase(const String& AName, bool ALower) {
  return ALower ? LowerCase(AName) : UpperCase(AName);
}

// Decides from the leading tokens, which are compared as upper-case words. skNotResolved means
// that the tokens so far leave the kind open. Commands that SQLite does not treat specially, and a
// null or empty list, go to the base class.
TQXPhysCommandKind TQXPhysSQLiteMetadata::InternalGetSQLCommandKind(TStrings* ATokens) {
  const int count = ATokens ? ATokens->GetCount() : 0;
  if (count == 0) return TQXPhysConnectionMetadata::InternalGetSQLCommandKind(ATokens);
  const String first = ATokens->Get(0);
  const String second = count > 1 ? ATokens->Get(1) : String();
  if (first == u"BEGIN") return skStartTransaction;
  // In SQLite END is another word for COMMIT.
  if (first == u"END") return skCommit;
  // EXPLAIN returns rows whatever statement follows it, so it counts as a query.
  if (first == u"EXPLAIN") return skSelect;
  if (first == u"REPLACE") return skMerge;
  if (first == u"INSERT") {
    // INSERT OR REPLACE, OR IGNORE, ... insert; INSERT OR UPDATE merges.
    if (count == 1 || (count == 2 && second == u"OR")) return skNotResolved;
    return count == 3 && second == u"OR" && ATokens->Get(2) == u"UPDATE" ? skMerge : skInsert;
  }
  if (first == u"UPDATE") {
    // Three tokens are needed to tell UPDATE OR INSERT, a merge, from forms such as UPDATE OR
    // IGNORE, which stay updates.
    if (count < 3) return skNotResolved;
    return second == u"OR" && ATokens->Get(2) == u"INSERT" ? skMerge : skUpdate;
  }
  return TQXPhysConnectionMetadata::InternalGetSQLCommandKind(ATokens);
}

// =============================================================================================
// Command generator

namespace {

// A name in double quotes, inner double quotes doubled: it stays one name whatever it holds.
String QuotedName(const String& AName) { return AnsiQuotedStr(AName, u'"'); }

// "No row limit" once the generator base has resolved a negative row count.
constexpr int64_t CNoLimit = 2147483647;

}  // namespace

TQXPhysSQLiteMetadata& TQXPhysSQLiteCommandGenerator::Meta() {
  // The cast is to a reference, so metadata of another class raises std::bad_cast here instead of
  // yielding a null pointer.
  return dynamic_cast<TQXPhysSQLiteMetadata&>(*FConnMeta.Get());
}

String TQXPhysSQLiteCommandGenerator::GetInlineRefresh(const String& AStmt, TQXActionRequest) {
  return AppendRefreshSelect(AStmt);
}

String TQXPhysSQLiteCommandGenerator::GetIdentity(bool) { return u"LAST_INSERT_ROWID()"; }

// The name is inserted without quoting, here and in the two methods below, so the caller must pass
// a valid identifier and the same one to all three.
String TQXPhysSQLiteCommandGenerator::GetSavepoint(const String& AName) { return u"SAVEPOINT " + AName; }

String TQXPhysSQLiteCommandGenerator::GetRollbackToSavepoint(const String& AName) {
  // Undoes the work since the savepoint but leaves the savepoint in place; it takes a RELEASE, as
  // in GetCommitSavepoint, to remove it.
  return u"ROLLBACK TO SAVEPOINT " + AName;
}

String TQXPhysSQLiteCommandGenerator::GetCommitSavepoint(const String& AName) {
  return u"RELEASE SAVEPOINT " + AName;
}

String TQXPhysSQLiteCommandGenerator::GetReadGenerator(const String& AName, const String& AAlias, bool ANextValue,
                                                       bool AFullSelect) {
  // Refuses a next value in any case, and a named read that is not a full SELECT. What passes is
  // an empty name, left to the base class, or a table name with AFullSelect set.
  if (ANextValue || (!AName.empty() && !AFullSelect)) return Unsupported();
  if (AName.empty()) return TQXPhysCommandGenerator::GetReadGenerator(AName, AAlias, ANextValue, AFullSelect);
  String result = u"SELECT seq ";
  if (!AAlias.empty()) result += u" AS " + AAlias;
  // The table name is data to compare with here, hence a string literal and not a quoted
  // identifier. A table that has not handed out a value yet has no row, so the query then returns
  // nothing.
  return result + u" FROM sqlite_sequence WHERE name = " + QuotedStr(AName);
}

String TQXPhysSQLiteCommandGenerator::GetCall(const String& AName) { return u"SELECT " + AName; }

String TQXPhysSQLiteCommandGenerator::GetPing() { return u"SELECT 1"; }

String TQXPhysSQLiteCommandGenerator::GetSelectMetaInfo(TQXPhysMetaInfoKind AKind, const String& ACatalog,
                                                        const String&, const String& ABaseObject,
                                                        const String& AObject, const String& AWildcard,
                                                        TQXPhysObjectScopes, TQXPhysTableKinds ATableKinds,
                                                        uint16_t) {
  using enum TQXPhysMetaInfoKind;
  auto pragma = [&](const char16_t* AName, const String& AArg) {
    return u"PRAGMA " + Meta().GetCatalogPrefix(ACatalog) + AName + u"(" + QuotedName(AArg) + u")";
  };
  switch (AKind) {
    case mkTables:
      return GetTablesSelect(ACatalog, AWildcard, ATableKinds);
    case mkTableFields:
    case mkPrimaryKey:
      return pragma(u"table_info", AObject);
    case mkPrimaryKeyFields:
      return pragma(u"table_info", ABaseObject);
    case mkIndexes:
      return pragma(u"index_list", AObject);
    case mkIndexFields:
      // AObject is the name of the index here, not of its table.
      return pragma(u"index_info", AObject);
    case mkForeignKeys:
      return pragma(u"foreign_key_list", AObject);
    case mkForeignKeyFields:
      // foreign_key_list returns a row for each column of each foreign key of the table; the text
      // does not narrow it to the single key being asked for.
      return pragma(u"foreign_key_list", ABaseObject);
    default:
      // An empty text tells the caller that there is no query for this kind.
      return String();
  }
}

// Temporary tables live in the connection's temp database, which the main database lists as its
// own (flagged by tmp); an attached database has no temp master table to read.
String TQXPhysSQLiteCommandGenerator::GetTablesSelect(const String& ACatalog, const String& AWildcard,
                                                      TQXPhysTableKinds ATableKinds) {
  using enum TQXPhysTableKind;
  const String prefix = Meta().GetCatalogPrefix(ACatalog);
  // The main database is reported as MAIN even when the request left the catalog empty.
  const String reported = prefix.empty() ? String(u"MAIN") : ACatalog;
  // TABLE_TYPE is 1 for a table, 2 for a view, temporary or not, and 3 for a temporary table.
  // Indexes and triggers also have rows in the master table; the WHERE clause below removes them.
  String result = u"SELECT NULL AS RECNO, " + QuotedStr(reported) +
                  u" AS CATALOG_NAME, NULL AS SCHEMA_NAME, tbl_name AS TABLE_NAME, "
                  u"CASE type WHEN 'table' THEN CASE tmp WHEN 0 THEN 1 ELSE 3 END WHEN 'view' THEN 2 END "
                  u"AS TABLE_TYPE, 0 AS TABLE_SCOPE FROM (SELECT t1.*, 0 AS tmp FROM " +
                  prefix + u"sqlite_master t1";
  if (prefix.empty()) result += u" UNION ALL SELECT t2.*, 1 AS tmp FROM sqlite_temp_master t2";
  result += u")";

  String condition;
  // Joins the alternatives with OR. Those holding an AND need no parentheses of their own, because
  // AND binds tighter.
  auto add = [&](const char16_t* AAlternative) {
    if (!condition.empty()) condition += u" OR ";
    condition += AAlternative;
  };
  if (ATableKinds.Contains(tkTable)) add(u"type = 'table' AND tmp = 0");
  if (ATableKinds.Contains(tkTempTable)) add(u"type = 'table' AND tmp = 1");
  if (ATableKinds.Contains(tkView)) add(u"type = 'view'");
  // Synonyms and local tables do not exist in SQLite, so they add a condition that is never true:
  // views plus synonyms still returns the views. For an empty set it also keeps the parentheses
  // below from being empty, which would be a syntax error.
  if (ATableKinds.Contains(tkSynonym) || ATableKinds.Contains(tkLocalTable) || ATableKinds.Empty()) add(u"0 = 1");
  // The parentheses make the name filter below apply to all alternatives, not just to the last
  // one.
  result += u" WHERE (" + condition + u")";
  if (!AWildcard.empty()) result += u" AND tbl_name LIKE " + QuotedStr(AWildcard);
  // Column 4 is TABLE_NAME.
  return result + u" ORDER BY 4";
}

String TQXPhysSQLiteCommandGenerator::GetLimitSelect(const String& ASQL, int ASkip, int ARows) {
  if (ASkip > 0) {
    // Summed wide: a skip near the integer maximum must not wrap around.
    const bool unlimited = int64_t{ASkip} + ARows == CNoLimit;
    // SQLite accepts OFFSET only after a LIMIT, so a skip without a row limit needs LIMIT -1.
    // Example: skip 10 with 2147483637 rows sums to 2147483647 and gives LIMIT -1 OFFSET 10, while
    // skip 10 with 5 rows gives LIMIT 5 OFFSET 10.
    return ASQL + BRK() + u"LIMIT " + (unlimited ? String(u"-1") : IntToStr(ARows)) + u" OFFSET " + IntToStr(ASkip);
  }
  // A negative count means no limit and leaves the text unchanged; 0 still writes LIMIT 0, which
  // returns no rows.
  if (ARows < 0) return ASQL;
  return ASQL + BRK() + u"LIMIT " + IntToStr(ARows);
}

String TQXPhysSQLiteCommandGenerator::GetColumnEquals(const String& AColumn, const String& AValue,
                                                      TQXDatSColumn* ACol) {
  // The column's text in the form the driver writes a value of its type: times and time stamps
  // with milliseconds, a time stamp at midnight as its date alone. The marker stands once (every
  // marker is a parameter of its own).
  String form;
  // ACol is read without a check and must not be null.
  switch (ACol->GetDataType()) {
    case TQXDataType::dtTime: form = u"strftime('%H:%M:%f', " + AColumn + u")"; break;
    case TQXDataType::dtDate: form = u"strftime('%Y-%m-%d', " + AColumn + u")"; break;
    case TQXDataType::dtDateTime: case TQXDataType::dtDateTimeStamp:
      // The CASE picks the format per row: '2024-05-06 00:00:00' becomes '2024-05-06', and
      // '2024-05-06T07:08:09' becomes '2024-05-06 07:08:09.000'.
      form = u"strftime(CASE WHEN strftime('%H:%M:%f', " + AColumn +
             u") = '00:00:00.000' THEN '%Y-%m-%d' ELSE '%Y-%m-%d %H:%M:%f' END, " + AColumn + u")";
      break;
    default: return TQXPhysCommandGenerator::GetColumnEquals(AColumn, AValue, ACol);
  }
  // With the value '08:00:00.000' a column holding '08:00:00' fails the first comparison and
  // matches the second. The bare column stays in the list for text the date functions cannot read:
  // its form is NULL, yet an equal value still matches.
  return AValue + u" IN (" + AColumn + u", " + form + u")";
}

}  // namespace Quonix
