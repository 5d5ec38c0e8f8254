/*
 * Adapts the shared metadata and command generator bases to the T-SQL of Microsoft SQL Server. The
 * metadata class reports capabilities, some fixed and others decided by the constructor's flags or
 * the server version, rewrites escape sequences as T-SQL expressions, and classifies a command by
 * its first two tokens; what it has no case for goes to the base class or keeps its own function
 * name. The generator builds the statements for identity values, row locks, savepoints, calls and
 * row limits. It reads the server version through FConnMeta, so its row limiting switches at the
 * same 11.0 threshold as the metadata's limit options.
 */
#include "uQXPhysMSSQLMeta.h"

#include "RtlString.h"
#include "uQXStanOption.h"

namespace Quonix {

using enum TQXPhysNamePart;
using enum TQXPhysEscapeFunction;
using enum TQXPhysCommandKind;

namespace {

// Versions are compared as one number, the major version times 100,000,000: 8.0 is 800000000 and
// 11.0 is 1100000000. A new threshold has to use the same scale.
constexpr int64_t CV80 = 800000000;    // SCOPE_IDENTITY from 8.0
constexpr int64_t CV90 = 900000000;    // SCHEMA_NAME from 9.0
constexpr int64_t CV110 = 1100000000;  // OFFSET ... FETCH from 11.0

}  // namespace

TQXPhysMSSQLMetadata::TQXPhysMSSQLMetadata(TQXPhysMetadataOwner* AConnectionObj, bool ACatalogCaseSensitive,
                                           bool ASchemaCaseSensitive, bool ASchemaCaseInsSearch, bool ANameDoubleQuote,
                                           bool AMSDriver, int64_t AServerVersion, int64_t AClientVersion,
                                           const String& ACSVKeywords, bool AColumnOriginProvided)
    : TQXPhysConnectionMetadata(AConnectionObj, AServerVersion, AClientVersion, false),
      FCatalogCaseSensitive(ACatalogCaseSensitive),
      FSchemaCaseSensitive(ASchemaCaseSensitive),
      FNameDoubleQuote(ANameDoubleQuote),
      FMSDriver(AMSDriver),
      FColumnOriginProvided(AColumnOriginProvided) {
  // The two flags fill one set: the catalog on its own, the schema together with both object
  // parts. Quoted and unquoted names both report this set, so quoting a name does not change how
  // its case is treated.
  if (FCatalogCaseSensitive) FCaseSensParts.Include(npCatalog);
  if (FSchemaCaseSensitive) FCaseSensParts += TQXPhysNameParts{npSchema, npBaseObject, npObject};
  if (ASchemaCaseInsSearch) FCISearch = true;
  // A supplied list replaces the base's keywords instead of extending them; an empty one leaves
  // them in place.
  if (!ACSVKeywords.empty()) {
    FKeywords->Clear();
    AddKeywords(ACSVKeywords);
  }
}

// =============================================================================================
// Capabilities

TQXRDBMSKind TQXPhysMSSQLMetadata::GetKind() { return TQXRDBMSKind::mkMSSQL; }
bool TQXPhysMSSQLMetadata::GetTxSavepoints() { return true; }
bool TQXPhysMSSQLMetadata::GetEventSupported() { return true; }
String TQXPhysMSSQLMetadata::GetEventKinds() { return u"QueryNotifies"; }
int TQXPhysMSSQLMetadata::GetParamNameMaxLength() { return 128; }
TQXPhysNameParts TQXPhysMSSQLMetadata::GetNameParts() { return {npCatalog, npSchema, npBaseObject, npObject}; }
TQXPhysNameParts TQXPhysMSSQLMetadata::GetNameQuotedCaseSensParts() { return FCaseSensParts; }
TQXPhysNameParts TQXPhysMSSQLMetadata::GetNameCaseSensParts() { return FCaseSensParts; }
TQXPhysNameParts TQXPhysMSSQLMetadata::GetNameDefLowCaseParts() { return {npSchema, npBaseObject, npObject}; }

WideChar TQXPhysMSSQLMetadata::GetNameQuoteChar(TQXPhysNameQuoteLevel AQuote, TQXPhysNameQuoteSide ASide) {
  switch (AQuote) {
    case TQXPhysNameQuoteLevel::ncDefault: return ASide == TQXPhysNameQuoteSide::nsLeft ? u'[' : u']';
    // A null character means there is no quote at this level. Double quotes count only when the
    // connection was created with them enabled; brackets work either way.
    case TQXPhysNameQuoteLevel::ncSecond: return FNameDoubleQuote ? u'"' : u'\0';
    default: return u'\0';
  }
}

bool TQXPhysMSSQLMetadata::GetIdentityInsertSupported() { return true; }
bool TQXPhysMSSQLMetadata::GetLockNoWait() { return true; }
bool TQXPhysMSSQLMetadata::GetAsyncAbortSupported() { return true; }
String TQXPhysMSSQLMetadata::GetCommandSeparator() { return u"GO"; }
TQXTextEndOfLine TQXPhysMSSQLMetadata::GetLineSeparator() { return TQXTextEndOfLine::elWindows; }

TQXPhysArrayExecMode TQXPhysMSSQLMetadata::GetArrayExecMode() {
  return FMSDriver ? TQXPhysArrayExecMode::aeCollectAllErrors : TQXPhysConnectionMetadata::GetArrayExecMode();
}

TQXPhysLimitOptions TQXPhysMSSQLMetadata::GetLimitOptions() {
  // Skipping is announced only where OFFSET exists. GetLimitSelect tests the same threshold, and
  // the two must change together.
  if (FServerVersion >= CV110) return {TQXPhysLimitOption::loSkip, TQXPhysLimitOption::loRows};
  return TQXPhysConnectionMetadata::GetLimitOptions();
}

bool TQXPhysMSSQLMetadata::GetColumnOriginProvided() { return FMSDriver && FColumnOriginProvided; }
TQXPhysDefaultValues TQXPhysMSSQLMetadata::GetDefValuesSupported() { return TQXPhysDefaultValues::dvDefVals; }
bool TQXPhysMSSQLMetadata::GetInlineRefresh() { return true; }

// =============================================================================================
// Escapes

String TQXPhysMSSQLMetadata::InternalEscapeBoolean(const String& AStr) { return SameText(AStr, u"True") ? u"1" : u"0"; }

String TQXPhysMSSQLMetadata::InternalEscapeDate(const String& AStr) {
  return ConvertDateTimeLiteral(AStr, 20);
}

String TQXPhysMSSQLMetadata::InternalEscapeDateTime(const String& AStr) {
  return ConvertDateTimeLiteral(AStr, 20);
}

String TQXPhysMSSQLMetadata::InternalEscapeTime(const String& AStr) {
  return ConvertDateTimeLiteral(AStr, 114);
}

String TQXPhysMSSQLMetadata::InternalEscapeFloat(const String& AStr) { return AStr; }

String TQXPhysMSSQLMetadata::InternalEscapeFunction(const TQXPhysEscapeData& ASeq) {
  const TQXStringArray& args = ASeq.FArgs;
  auto arg = [&](size_t AIndex) { return AIndex < args.size() ? args[AIndex] : String(); };
  const String a1 = arg(0), a2 = arg(1), a3 = arg(2);
  const String list = u"(" + AddEscapeSequenceArgs(ASeq) + u")";
  auto datePart = [&](const char16_t* APart) { return u"DATEPART(" + String(APart) + u", " + a1 + u")"; };
  switch (ASeq.FFunc) {
    // Each operand gets its own parentheses because it may be an expression: a + 1 and 3 become
    // ((a + 1) % (3)), where a + 1 % 3 would take the remainder of 1 first.
    case efMOD: return u"((" + a1 + u") % (" + a2 + u"))";
    // T-SQL's ROUND requires the number of digits, so a single argument is completed with 0.
    case efROUND: return args.size() > 1 ? ASeq.FName + list : ASeq.FName + u"(" + a1 + u", 0)";
    case efDECODE: return DecodeAsCase(ASeq);
    case efBIT_LENGTH: return u"(LEN(" + a1 + u") * 8)";
    case efCHAR_LENGTH:
    case efOCTET_LENGTH: return u"LEN" + list;
    case efCONCAT: return u"(" + a1 + u" + " + a2 + u")";
    case efINSERT: return u"STUFF" + list;
    case efLCASE: return u"LOWER" + list;
    case efUCASE: return u"UPPER" + list;
    case efLENGTH: return u"LEN(RTRIM(" + a1 + u"))";
    case efLOCATE: return u"CHARINDEX(" + a1 + u", " + a2 + (args.size() == 3 ? u", " + a3 : String()) + u")";
    case efPOSITION: return u"CHARINDEX" + list;
    case efREPEAT: return u"REPLICATE" + list;
    case efATAN2: return u"ATN2" + list;
    // RADIANS returns the type of its argument, so an integer would lose its decimals; adding 0.0
    // makes it a decimal first.
    case efRADIANS: return ASeq.FName + u"(" + a1 + u" + 0.0)";
    case efRANDOM: return u"RAND" + list;
    // A cast to an integer drops every decimal; ROUND's third argument truncates to the digits.
    case efTRUNCATE: return args.size() > 1 ? u"ROUND(" + a1 + u", " + a2 + u", 1)" : u"CAST(" + a1 + u" AS BIGINT)";
    case efCURDATE:
    case efCURTIME:
    case efNOW: return u"GETDATE()";
    case efDAYNAME: return u"DATENAME(WEEKDAY, " + a1 + u")";
    case efDAYOFMONTH: return datePart(u"DAY");
    // WEEKDAY counts from the session's first day of the week; adding @@DATEFIRST cancels that, so
    // Sunday is 1 under every setting. With DATEFIRST 7 Sunday is weekday 1: (1 + 7 - 1) % 7 + 1 =
    // 1. With DATEFIRST 1 it is weekday 7: (7 + 1 - 1) % 7 + 1 = 1.
    case efDAYOFWEEK: return u"((DATEPART(WEEKDAY, " + a1 + u") + @@DATEFIRST - 1) % 7 + 1)";
    case efDAYOFYEAR: return datePart(u"DAYOFYEAR");
    case efHOUR: return datePart(u"HOUR");
    case efMINUTE: return datePart(u"MINUTE");
    case efMONTH: return datePart(u"MONTH");
    case efQUARTER: return datePart(u"QUARTER");
    case efSECOND: return datePart(u"SECOND");
    case efWEEK: return datePart(u"WEEK");
    case efYEAR: return datePart(u"YEAR");
    case efMONTHNAME: return u"DATENAME(MONTH, " + a1 + u")";
    // Handled by one recursive call: a second escape is built with the unit as its name and the
    // value as its only argument. DAY must become DAYOFMONTH, the name the switch knows, so
    // extracting DAY from x ends as DATEPART(DAY, x).
    case efEXTRACT: {
      // The unit's own function of the value.
      TQXPhysEscapeData part;
      part.FKind = ASeq.FKind;
      part.FName = EscapeKeyword(a1);
      if (part.FName == u"DAY") part.FName = u"DAYOFMONTH";
      part.FArgs = {a2};
      EscapeFuncToID(part);
      return InternalEscapeFunction(part);
    }
    case efTIMESTAMPADD: {
      String unit = EscapeKeyword(a1), count = a2;
      // Fractions are counted in millionths here and handed over as milliseconds: a count of 5000
      // becomes (5000 / 1000), which is 5. With an integer count the division is an integer one,
      // so a remainder below 1000 is dropped.
      if (unit == u"FRAC_SECOND") {
        unit = u"MILLISECOND";
        count = u"(" + EscapeOperand(a2) + u" / 1000)";
      }
      return u"DATEADD" + EscapeArgsWithUnit(ASeq, unit, count);
    }
    case efTIMESTAMPDIFF: {
      String unit = EscapeKeyword(a1);
      if (unit == u"FRAC_SECOND") unit = u"MILLISECOND";
      const String result = u"DATEDIFF" + EscapeArgsWithUnit(ASeq, unit, a2);
      // The reverse of the division in efTIMESTAMPADD: a difference of 3 milliseconds is returned
      // as 3000.0. The decimal factor also keeps the product out of integer arithmetic, where a
      // large difference could overflow.
      return unit == u"MILLISECOND" ? u"(" + result + u" * 1000.0)" : result;
    }
    case efCATALOG: return u"DB_NAME()";
    // CURRENT_USER is a niladic function in T-SQL: no parentheses.
    case efSCHEMA: return FServerVersion < CV90 ? u"CURRENT_USER" : u"SCHEMA_NAME()";
    case efIFNULL: return u"CASE WHEN " + a1 + u" IS NULL THEN " + a2 + u" ELSE " + a1 + u" END";
    case efIF: return u"CASE WHEN " + a1 + u" THEN " + a2 + u" ELSE " + a3 + u" END";
    // T-SQL takes the type first and the value second, so the arguments change places.
    case efCONVERT: return u"CONVERT(" + a2 + u", " + a1 + u")";
    case efLIMIT:
    case efNONE: UnsupportedEscape(ASeq);
    default: return ASeq.FName + list;
  }
}

// =============================================================================================
// Command kinds

TQXPhysCommandKind TQXPhysMSSQLMetadata::InternalGetSQLCommandKind(TStrings* ATokens) {
  // Tokens are compared exactly, so they have to arrive in upper case. A lone BEGIN or IF is
  // reported as not resolved, because only the next word tells, for instance, a transaction start
  // from a statement block.
  const int count = ATokens ? ATokens->GetCount() : 0;
  if (count == 0) return TQXPhysConnectionMetadata::InternalGetSQLCommandKind(ATokens);
  const String first = ATokens->Get(0);
  const String second = count > 1 ? ATokens->Get(1) : String();
  if (first == u"EXEC" || first == u"EXECUTE") return skExecute;
  // RECEIVE takes messages off a queue and returns them as rows, hence the select kind.
  if (first == u"RECEIVE") return skSelect;
  if (first == u"BEGIN") {
    if (count == 1) return skNotResolved;
    if (second == u"TRAN" || second == u"TRANSACTION") return skStartTransaction;
  }
  if (first == u"IF") {
    if (count == 1) return skNotResolved;
    if (second == u"COMMIT") return skCommit;
    if (second == u"ROLLBACK") return skRollback;
  }
  return TQXPhysConnectionMetadata::InternalGetSQLCommandKind(ATokens);
}

// =============================================================================================
// Command generator

String TQXPhysMSSQLCommandGenerator::GetInlineRefresh(const String& AStmt, TQXActionRequest) {
  return AppendRefreshSelect(AStmt);
}

String TQXPhysMSSQLCommandGenerator::GetIdentityInsert(const String& ATable, const String& AStmt, TQXActionRequest) {
  // The setting belongs to the session and can be ON for only one table at a time, so it is
  // switched off again in the same batch.
  return u"SET IDENTITY_INSERT " + ATable + u" ON;" + BRK() + AStmt + u";" + BRK() + u"SET IDENTITY_INSERT " + ATable +
         u" OFF";
}

String TQXPhysMSSQLCommandGenerator::GetIdentity(bool ASessionWide) {
  const int64_t version = FConnMeta->GetServerVersion();
  // @@IDENTITY is the session's last value from any scope, including one generated inside a
  // trigger; SCOPE_IDENTITY() ignores other scopes. A version of 0 is not taken for an old server
  // and gets SCOPE_IDENTITY().
  if (ASessionWide || (version != 0 && version < CV80)) return u"@@IDENTITY";
  return u"SCOPE_IDENTITY()";
}

String TQXPhysMSSQLCommandGenerator::GetPessimisticLock() {
  bool needFrom = false;
  const String list = GetSelectList(true, false, needFrom);
  QX_ASSERT(!list.empty() && needFrom);
  const String select = u"SELECT " + list + BRK() + u"FROM " + GetFrom() + u" WITH(ROWLOCK,UPDLOCK)" + BRK() +
                        u"WHERE " + GetWhere(false, true, false);
  // Set before the early return so that both forms carry it; the one without waiting begins with
  // DECLARE, not SELECT.
  FCommandKind = skSelectForLock;
  if (UpdateOptions()->GetLockWait()) return select;
  // The time-out is the session's: the one it had comes back after the locking read, which
  // fails at once (1222) when the row is locked, and the batch goes on.
  return u"DECLARE @QX_LOCK_TIMEOUT INT;" + BRK() + u"SET @QX_LOCK_TIMEOUT = @@LOCK_TIMEOUT;" + BRK() +
         u"SET LOCK_TIMEOUT 0;" + BRK() + select + u";" + BRK() + u"SET LOCK_TIMEOUT @QX_LOCK_TIMEOUT";
}

String TQXPhysMSSQLCommandGenerator::GetSavepoint(const String& AName) {
  // SAVE TRANSACTION does not count as a level of @@TRANCOUNT, so nothing may test it to tell
  // savepoints from transactions.
  return u"IF @@TRANCOUNT = 0 BEGIN TRANSACTION; SAVE TRANSACTION " + AName;
}

String TQXPhysMSSQLCommandGenerator::GetRollbackToSavepoint(const String& AName) {
  // Naming the savepoint undoes only the work done since it and leaves the transaction open.
  return u"ROLLBACK TRANSACTION " + AName;
}

String TQXPhysMSSQLCommandGenerator::GetCall(const String& AName) { return u"EXECUTE " + AName; }
String TQXPhysMSSQLCommandGenerator::GetPing() { return u"SELECT 1"; }

String TQXPhysMSSQLCommandGenerator::GetLimitSelect(const String& ASQL, int ASkip, int ARows) {
  auto window = [&](const String& AOrdered) {
    // Summed wide: a skip near the integer maximum must not wrap around.
    const bool unlimited = int64_t{ASkip} + ARows == int64_t{2147483647};
    // Skip and row count adding up to 2147483647 mean no row limit: skip 10 with 2147483637 rows
    // writes only OFFSET 10 ROWS.
    if (ASkip > 0)
      return AOrdered + BRK() + u"OFFSET " + IntToStr(ASkip) + u" ROWS" +
             (unlimited ? String() : u" FETCH FIRST " + IntToStr(ARows) + u" ROWS ONLY");
    if (ARows < 0) return AOrdered;
    // T-SQL accepts FETCH only after OFFSET, so a zero offset is written even when nothing is
    // skipped.
    return AOrdered + BRK() + u"OFFSET 0 ROWS FETCH FIRST " + IntToStr(ARows) + u" ROWS ONLY";
  };
  const String upper = UpperCase(ASQL);
  const bool setOperator = HasKW(upper, u"UNION") || HasKW(upper, u"INTERSECT") || HasKW(upper, u"EXCEPT");
  const int orderBy = OrderByPosIn(ASQL);
  if (FConnMeta->GetServerVersion() < CV110) return TQXPhysCommandGenerator::GetLimitSelect(ASQL, ASkip, ARows);
  if (orderBy > 0 && !setOperator) return window(ASQL);
  // Left to TOP. From 11.0 the dialect tells the command that the server skips: without a skip
  // TOP is enough, with one the rows are skipped by OFFSET over an order of their own.
  if (ASkip <= 0) return TQXPhysCommandGenerator::GetLimitSelect(ASQL, ASkip, ARows);
  // OFFSET needs an ORDER BY; (SELECT NULL) satisfies the syntax without sorting, so which rows
  // are skipped is up to the server.
  if (!setOperator && !SameText(ASQL.substr(0, 15), u"SELECT DISTINCT"))
    return window(ASQL + BRK() + u"ORDER BY (SELECT NULL)");
  // A set operation or DISTINCT allows ordering only by what it selects: ordered from outside.
  const String inner = orderBy > 0 ? ASQL.substr(0, orderBy - 1) : ASQL;
  // The position counts from 1, and 0 means no ORDER BY. The clause is cut off and put after the
  // derived table, since T-SQL refuses a bare ORDER BY inside one. A union ending in ORDER BY a,
  // with skip 5 and 10 rows, becomes SELECT * FROM (union) A ORDER BY a OFFSET 5 ROWS FETCH FIRST
  // 10 ROWS ONLY.
  const String order = orderBy > 0 ? ASQL.substr(orderBy - 1) : String(u"ORDER BY (SELECT NULL)");
  return window(u"SELECT * FROM (" + BRK() + inner + BRK() + u") A" + BRK() + order);
}

}  // namespace Quonix
