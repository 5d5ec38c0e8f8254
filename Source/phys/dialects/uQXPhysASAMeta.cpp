/*
 * Adapts the general connection metadata and command generator to SQL Anywhere. The metadata class
 * answers capability questions, rewrites parsed escape sequences into the server's functions and
 * classifies statements by their first tokens; what it does not recognise goes to the base class.
 * The generator writes the statements that differ here, using the metadata object's server version
 * to choose the row window. Version 9.0 is the shared threshold: the advertised limit options and
 * the generated SELECT both test it and have to agree.
 */
#include "uQXPhysASAMeta.h"

#include "RtlString.h"
#include "uQXStanOption.h"

namespace Quonix {

using enum TQXPhysNamePart;
using enum TQXPhysEscapeFunction;
using enum TQXPhysCommandKind;

namespace {

constexpr int64_t CV90 = 900000000;  // START AT from 9.0

}  // namespace

TQXPhysASAMetadata::TQXPhysASAMetadata(TQXPhysMetadataOwner* AConnectionObj, int64_t AServerVersion,
                                       int64_t AClientVersion, const String& ACSVKeywords)
    : TQXPhysConnectionMetadata(AConnectionObj, AServerVersion, AClientVersion, false) {
  // Without a list the base's keywords stay untouched, and the removal below is skipped as well.
  if (ACSVKeywords.empty()) return;
  FKeywords->Clear();
  AddKeywords(ACSVKeywords);
  // Runs from the end so that a Delete does not shift entries still to be visited. SameText finds
  // the word in upper or lower case.
  for (int i = FKeywords->GetCount() - 1; i >= 0; --i)
    if (SameText(FKeywords->Get(i), u"dba")) FKeywords->Delete(i);
}

// =============================================================================================
// Capabilities

TQXRDBMSKind TQXPhysASAMetadata::GetKind() { return TQXRDBMSKind::mkASA; }
bool TQXPhysASAMetadata::GetTxSavepoints() { return true; }
bool TQXPhysASAMetadata::GetEventSupported() { return true; }
String TQXPhysASAMetadata::GetEventKinds() { return u"Message"; }
int TQXPhysASAMetadata::GetParamNameMaxLength() { return 128; }
TQXPhysNameParts TQXPhysASAMetadata::GetNameParts() { return {npSchema, npBaseObject, npObject}; }
TQXPhysNameParts TQXPhysASAMetadata::GetNameQuotedCaseSensParts() { return {}; }
bool TQXPhysASAMetadata::GetIdentityInsertSupported() { return true; }
bool TQXPhysASAMetadata::GetAsyncAbortSupported() { return true; }

TQXPhysLimitOptions TQXPhysASAMetadata::GetLimitOptions() {
  // Promises skipping only where GetLimitSelect can write START AT, so change the version test in
  // both places together.
  if (FServerVersion >= CV90) return {TQXPhysLimitOption::loSkip, TQXPhysLimitOption::loRows};
  return TQXPhysConnectionMetadata::GetLimitOptions();
}

// =============================================================================================
// Escapes

String TQXPhysASAMetadata::InternalEscapeBoolean(const String& AStr) { return SameText(AStr, u"True") ? u"1" : u"0"; }

String TQXPhysASAMetadata::InternalEscapeDate(const String& AStr) {
  return ConvertDateTimeLiteral(AStr, 20);
}

String TQXPhysASAMetadata::InternalEscapeDateTime(const String& AStr) {
  return ConvertDateTimeLiteral(AStr, 20);
}

String TQXPhysASAMetadata::InternalEscapeTime(const String& AStr) {
  return ConvertDateTimeLiteral(AStr, 114);
}

String TQXPhysASAMetadata::InternalEscapeFloat(const String& AStr) { return AStr; }

// Arguments arrive in the order of the escape syntax, and each case rearranges them for the
// server. Functions that need no change fall to the default, which keeps the name and the argument
// list.
String TQXPhysASAMetadata::InternalEscapeFunction(const TQXPhysEscapeData& ASeq) {
  const TQXStringArray& args = ASeq.FArgs;
  // A missing argument reads as an empty string, so a1 to a3 can be set up before the number of
  // arguments is known. Cases where an optional argument matters test args.size() themselves.
  auto arg = [&](size_t AIndex) { return AIndex < args.size() ? args[AIndex] : String(); };
  const String a1 = arg(0), a2 = arg(1), a3 = arg(2);
  const String list = u"(" + AddEscapeSequenceArgs(ASeq) + u")";
  auto datePart = [&](const char16_t* APart) { return u"DATEPART(" + String(APart) + u", " + a1 + u")"; };
  switch (ASeq.FFunc) {
    case efMOD: return u"MOD" + list;
    // Supplies the number of decimals when it is left out: ROUND(x) becomes ROUND(x, 0).
    case efROUND: return args.size() > 1 ? ASeq.FName + list : ASeq.FName + u"(" + a1 + u", 0)";
    case efDECODE: return DecodeAsCase(ASeq);
    case efBIT_LENGTH: return u"(LENGTH(" + a1 + u") * 8)";
    case efCHAR_LENGTH:
    case efOCTET_LENGTH: return u"LENGTH" + list;
    case efCONCAT: return u"(" + a1 + u" + " + a2 + u")";
    case efINSERT: return u"STUFF" + list;
    case efLCASE: return u"LOWER" + list;
    case efUCASE: return u"UPPER" + list;
    // Trailing blanks do not count for this escape, so 'ab' followed by two blanks gives 2.
    case efLENGTH: return u"LENGTH(RTRIM(" + a1 + u"))";
    // The server's LOCATE takes the searched string first.
    case efLOCATE: return u"LOCATE(" + a2 + u", " + a1 + (args.size() > 2 ? u", " + a3 : String()) + u")";
    case efPOSITION: return u"CHARINDEX" + list;
    case efREPEAT: return u"REPLICATE" + list;
    case efATAN2: return u"ATN2" + list;
    // Adding 0.0 turns an integer argument into a decimal one before the function is applied.
    case efRADIANS: return ASeq.FName + u"(" + a1 + u" + 0.0)";
    case efRANDOM: return u"RAND" + list;
    // A cast to an integer drops every decimal; TRUNCNUM keeps the digits asked for.
    case efTRUNCATE: return args.size() > 1 ? u"TRUNCNUM(" + a1 + u", " + a2 + u")" : u"CAST(" + a1 + u" AS BIGINT)";
    case efCURDATE:
    case efCURTIME:
    case efNOW: return u"GETDATE()";
    case efDAYNAME: return u"DATENAME(WEEKDAY, " + a1 + u")";
    case efMONTHNAME: return u"DATENAME(MONTH, " + a1 + u")";
    case efDAYOFMONTH: return datePart(u"DAY");
    case efDAYOFWEEK: return datePart(u"WEEKDAY");
    case efDAYOFYEAR: return datePart(u"DAYOFYEAR");
    case efHOUR: return datePart(u"HOUR");
    case efMINUTE: return datePart(u"MINUTE");
    case efMONTH: return datePart(u"MONTH");
    case efQUARTER: return datePart(u"QUARTER");
    case efSECOND: return datePart(u"SECOND");
    case efWEEK: return datePart(u"WEEK");
    case efYEAR: return datePart(u"YEAR");
    case efEXTRACT: return ExtractAsDatePart(ASeq);
    // FRAC_SECOND is written as milliseconds, so the count is divided by 1000: 5000 becomes (5000
    // / 1000), which adds 5 milliseconds. Other units pass through unchanged.
    case efTIMESTAMPADD: {
      String unit = EscapeKeyword(a1), count = a2;
      if (unit == u"FRAC_SECOND") {
        unit = u"MILLISECOND";
        count = u"(" + EscapeOperand(a2) + u" / 1000)";
      }
      return u"DATEADD" + EscapeArgsWithUnit(ASeq, unit, count);
    }
    // The reverse of TIMESTAMPADD: a difference of 3 milliseconds is returned as 3 * 1000.0 =
    // 3000. A unit given as MILLISECOND is scaled the same way, since the test looks at the final
    // unit.
    case efTIMESTAMPDIFF: {
      String unit = EscapeKeyword(a1);
      if (unit == u"FRAC_SECOND") unit = u"MILLISECOND";
      const String result = u"DATEDIFF" + EscapeArgsWithUnit(ASeq, unit, a2);
      return unit == u"MILLISECOND" ? u"(" + result + u" * 1000.0)" : result;
    }
    case efCATALOG: return u"DB_NAME()";
    case efSCHEMA: return u"CURRENT_USER()";
    // The first argument's text appears twice in the result, so an expression with a changing
    // value may be evaluated more than once.
    case efIFNULL: return u"CASE WHEN " + a1 + u" IS NULL THEN " + a2 + u" ELSE " + a1 + u" END";
    case efIF: return u"CASE WHEN " + a1 + u" THEN " + a2 + u" ELSE " + a3 + u" END";
    // The escape names the value first and the type second; the server's function wants them the
    // other way round.
    case efCONVERT: return u"CONVERT(" + a2 + u", " + a1 + u")";
    case efLIMIT:
    // Raises an error, so control does not run on into the default case.
    case efNONE: UnsupportedEscape(ASeq);
    default: return ASeq.FName + list;
  }
}

// =============================================================================================
// Command kinds

TQXPhysCommandKind TQXPhysASAMetadata::InternalGetSQLCommandKind(TStrings* ATokens) {
  // A null token list counts as empty and goes to the base class.
  const int count = ATokens ? ATokens->GetCount() : 0;
  if (count > 0) {
    const String first = ATokens->Get(0);
    // The comparison is exact, so the tokens must arrive in upper case.
    if (first == u"CALL") return skExecute;
    if (first == u"BEGIN") {
      // BEGIN alone may open a transaction or a compound statement, so the answer waits for the
      // next token. BEGIN followed by something other than TRANSACTION is left to the base class.
      if (count == 1) return skNotResolved;
      if (ATokens->Get(1) == u"TRANSACTION") return skStartTransaction;
    }
  }
  return TQXPhysConnectionMetadata::InternalGetSQLCommandKind(ATokens);
}

// =============================================================================================
// Command generator

String TQXPhysASACommandGenerator::GetIdentity(bool) { return u"@@IDENTITY"; }

String TQXPhysASACommandGenerator::GetPessimisticLock() {
  bool needFrom = false;
  const String list = GetSelectList(true, false, needFrom);
  // The lock needs columns to select and a table to read them from; an empty list would produce an
  // invalid statement.
  QX_ASSERT(!list.empty() && needFrom);
  const String timeout = UpdateOptions()->GetLockWait() ? u"0" : u"1000";
  // Giving the option no value removes the temporary setting. The text is used twice, after a
  // successful read and in the exception handler, so neither path leaves the changed time-out on
  // the session.
  const String reset = u"SET TEMPORARY OPTION BLOCKING_TIMEOUT =; ";
  // Recorded so that the generated block is treated as a locking read, which its leading BEGIN
  // would not reveal.
  FCommandKind = skSelectForLock;
  // A row another connection holds fails the read after the time-out; the error goes on to the
  // caller once the option is back, or a row locked by someone else would be edited as ours.
  return u"BEGIN SET TEMPORARY OPTION BLOCKING_TIMEOUT = " + timeout + u"; SELECT " + list + u" FROM " + GetFrom() +
         u" WHERE " + GetWhere(false, true, false) + u" FOR UPDATE; " + reset + u"EXCEPTION WHEN OTHERS THEN " + reset +
         u"RESIGNAL; END";
}

String TQXPhysASACommandGenerator::GetSavepoint(const String& AName) { return u"SAVEPOINT " + AName; }

String TQXPhysASACommandGenerator::GetRollbackToSavepoint(const String& AName) {
  return u"ROLLBACK TO SAVEPOINT " + AName;
}

String TQXPhysASACommandGenerator::GetCall(const String& AName) { return u"CALL " + AName; }
String TQXPhysASACommandGenerator::GetPing() { return u"SELECT 1"; }

String TQXPhysASACommandGenerator::GetLimitSelect(const String& ASQL, int ASkip, int ARows) {
  // Without a skip, or before 9.0, the base class handles the request. Otherwise 10 rows after a
  // skip of 20 become "SELECT TOP 10 START AT 21 * FROM (...) A".
  if (ASkip <= 0 || FConnMeta->GetServerVersion() < CV90)
    return TQXPhysCommandGenerator::GetLimitSelect(ASQL, ASkip, ARows);
  // The first row is row 1; counted wide, a skip at the integer maximum must not wrap around.
  return u"SELECT TOP " + IntToStr(ARows) + u" START AT " + IntToStr(int64_t{ASkip} + 1) + u" * FROM (" + BRK() + ASQL +
         BRK() + u") A";
}

}  // namespace Quonix
