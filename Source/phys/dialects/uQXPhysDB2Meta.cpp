/*
 * Adapts the driver's SQL layer to DB2 in two halves, one describing the server and one writing
 * statements. The metadata half answers capability questions, turns parsed escape sequences into
 * DB2 expressions and sorts a statement by its first words; unit and type names are translated
 * through two constant tables, and a miss there is raised as an unsupported escape. The generator
 * half wraps or extends statement text. Where the new text returns rows, it also changes the
 * shared FCommandKind, so the kind and the text have to be read together after a call.
 */
#include "uQXPhysDB2Meta.h"

#include <utility>

#include "RtlString.h"
#include "uQXDatSManager.h"

namespace Quonix {

using enum TQXPhysNamePart;
using enum TQXPhysEscapeFunction;
using enum TQXPhysCommandKind;

namespace {

// Kept as text because it is spliced straight into the statement, where the server reads it as a
// decimal literal with twelve places.
constexpr const char16_t* CPi = u"3.141592653589";

// The duration codes of TIMESTAMPDIFF by unit.
constexpr std::pair<StringView, StringView> CDiffCodes[] = {
    {u"YEAR", u"256"}, {u"QUARTER", u"128"}, {u"MONTH", u"64"}, {u"WEEK", u"32"},      {u"DAY", u"16"},
    {u"HOUR", u"8"},   {u"MINUTE", u"4"},    {u"SECOND", u"2"}, {u"FRAC_SECOND", u"1"},
};

// The cast function of a CONVERT type, where the server has one.
constexpr std::pair<StringView, StringView> CConvertFuncs[] = {
    {u"LONGVARCHAR", u"LONG_VARCHAR"},
    {u"WLONGVARCHAR", u"LONG_VARCHAR"},
    {u"WCHAR", u"CHAR"},
    {u"WVARCHAR", u"VARCHAR"},
    {u"DATETIME", u"TIMESTAMP"},
    {u"NUMERIC", u"DECIMAL"},
    {u"TINYINT", u"SMALLINT"},
    {u"VARBINARY", u"BLOB"},
    {u"BINARY", u"BLOB"},
    {u"LONGVARBINARY", u"BLOB"},
    {u"BIGINT", u"BIGINT"},
    {u"CHAR", u"CHAR"},
    {u"INTEGER", u"INTEGER"},
    {u"REAL", u"REAL"},
    {u"SMALLINT", u"SMALLINT"},
    {u"DATE", u"DATE"},
    {u"TIME", u"TIME"},
    {u"TIMESTAMP", u"TIMESTAMP"},
    {u"VARCHAR", u"VARCHAR"},
    {u"DECIMAL", u"DECIMAL"},
    {u"DOUBLE", u"DOUBLE"},
    {u"FLOAT", u"FLOAT"},
};

// The value for AKey in ATable; empty when it has none.
template <size_t N>
StringView Lookup(const std::pair<StringView, StringView> (&ATable)[N], const String& AKey) {
  // A linear scan with an exact comparison: the keys are upper case, so callers pass the name
  // through EscapeKeyword first. Neither table holds an empty value, which is why callers can take
  // an empty result as "not found".
  for (const auto& [key, value] : ATable)
    if (key == AKey) return value;
  return {};
}

}  // namespace

// The driver's word list replaces the inherited one instead of extending it. The early return has
// to come before Clear, or an empty list would leave the connection with no reserved words.
TQXPhysDb2Metadata::TQXPhysDb2Metadata(TQXPhysMetadataOwner* AConnectionObj, int64_t AServerVersion,
                                       int64_t AClientVersion, const String& ACSVKeywords)
    : TQXPhysConnectionMetadata(AConnectionObj, AServerVersion, AClientVersion, false) {
  if (ACSVKeywords.empty()) return;
  FKeywords->Clear();
  AddKeywords(ACSVKeywords);
}

// =============================================================================================
// Capabilities

TQXRDBMSKind TQXPhysDb2Metadata::GetKind() { return TQXRDBMSKind::mkDB2; }
bool TQXPhysDb2Metadata::GetTxSavepoints() { return true; }
int TQXPhysDb2Metadata::GetParamNameMaxLength() { return 128; }
TQXPhysNameParts TQXPhysDb2Metadata::GetNameParts() { return {npSchema, npBaseObject, npObject}; }
bool TQXPhysDb2Metadata::GetSelectWithoutFrom() { return false; }
bool TQXPhysDb2Metadata::GetAsyncAbortSupported() { return true; }
TQXPhysArrayExecMode TQXPhysDb2Metadata::GetArrayExecMode() { return TQXPhysArrayExecMode::aeCollectAllErrors; }
bool TQXPhysDb2Metadata::GetTruncateSupported() { return false; }
bool TQXPhysDb2Metadata::GetInlineRefresh() { return true; }

// =============================================================================================
// Escapes

String TQXPhysDb2Metadata::InternalEscapeBoolean(const String& AStr) { return SameText(AStr, u"True") ? u"1" : u"0"; }
String TQXPhysDb2Metadata::InternalEscapeDate(const String& AStr) { return u"DATE(" + QuotedStr(AStr) + u")"; }

// A colon is the sign that a time is present. '2024-05-01' becomes TIMESTAMP('2024-05-01
// 00:00:00'), while '2024-05-01 10:30:00' is quoted as it stands.
String TQXPhysDb2Metadata::InternalEscapeDateTime(const String& AStr) {
  return u"TIMESTAMP(" + QuotedStr(AStr.find(u':') == String::npos ? AStr + u" 00:00:00" : AStr) + u")";
}

String TQXPhysDb2Metadata::InternalEscapeTime(const String& AStr) { return u"TIME(" + QuotedStr(AStr) + u")"; }
String TQXPhysDb2Metadata::InternalEscapeFloat(const String& AStr) { return AStr; }

String TQXPhysDb2Metadata::InternalEscapeFunction(const TQXPhysEscapeData& ASeq) {
  const TQXStringArray& args = ASeq.FArgs;
  // An argument that was not given reads as an empty string, so a1 to a3 can be formed before the
  // switch for functions that take fewer. Cases where the count matters test args.size()
  // themselves.
  auto arg = [&](size_t AIndex) { return AIndex < args.size() ? args[AIndex] : String(); };
  const String a1 = arg(0), a2 = arg(1), a3 = arg(2);
  const String list = u"(" + AddEscapeSequenceArgs(ASeq) + u")";
  switch (ASeq.FFunc) {
    // A missing digit count is written as 0, so ROUND(x) becomes ROUND(x, 0); efTRUNCATE below
    // does the same.
    case efROUND: return args.size() > 1 ? ASeq.FName + list : ASeq.FName + u"(" + a1 + u", 0)";
    case efTRUNCATE: return ASeq.FName + u"(" + a1 + u", " + (args.size() > 1 ? a2 : String(u"0")) + u")";
    case efDECODE: return DecodeAsCase(ASeq);
    case efBIT_LENGTH: return u"(LENGTH(" + a1 + u") * 8)";
    case efCHAR: return u"CHR" + list;
    case efCHAR_LENGTH:
    case efOCTET_LENGTH: return u"LENGTH" + list;
    // POSSTR takes the searched string first.
    case efPOSITION: return u"POSSTR(" + a2 + u", " + a1 + u")";
    case efSUBSTRING: return u"SUBSTR" + list;
    case efPI: return CPi;
    case efRANDOM: return u"RAND" + list;
    case efCURDATE: return u"CURRENT_DATE";
    case efCURTIME: return u"CURRENT_TIME";
    case efNOW: return u"CURRENT_TIMESTAMP";
    case efDAYOFMONTH: return u"DAY" + list;
    case efEXTRACT: return ExtractAsDatePart(ASeq);
    case efTIMESTAMPADD: {
      // A labelled duration added to the timestamp.
      String unit = EscapeKeyword(a1), count = a2;
      // Quarters and weeks are restated as months and days. For QUARTER, 2 and ts the text is
      // ((ts) + (((2) * 3)) MONTH). The brackets around the count keep a compound one whole: n + 1
      // is multiplied as (n + 1) * 3.
      if (unit == u"QUARTER") {
        unit = u"MONTH";
        count = u"((" + a2 + u") * 3)";
      } else if (unit == u"WEEK") {
        unit = u"DAY";
        count = u"((" + a2 + u") * 7)";
      } else if (unit == u"FRAC_SECOND") {
        unit = u"MICROSECOND";
      }
      return u"((" + a3 + u") + (" + count + u") " + unit + u")";
    }
    case efTIMESTAMPDIFF: {
      // The duration between the two, counted in the unit its code names.
      const StringView code = Lookup(CDiffCodes, EscapeKeyword(a1));
      if (code.empty()) UnsupportedEscape(ASeq);
      // The third argument is the later moment and goes first in the subtraction. For DAY, a and b
      // the text is TIMESTAMPDIFF(16, CHAR((b) - (a))); the function takes the duration as a
      // character string, hence the CHAR.
      return u"TIMESTAMPDIFF(" + String(code) + u", CHAR((" + a3 + u") - (" + a2 + u")))";
    }
    case efCATALOG: return u"''";
    case efSCHEMA: return u"CURRENT_SCHEMA";
    // The first argument is written twice, once for the test and once for the result, so its text
    // appears twice in the statement.
    case efIFNULL: return u"CASE WHEN " + a1 + u" IS NULL THEN " + a2 + u" ELSE " + a1 + u" END";
    case efIF: return u"CASE WHEN " + a1 + u" THEN " + a2 + u" ELSE " + a3 + u" END";
    case efCONVERT: {
      const StringView func = Lookup(CConvertFuncs, EscapeKeyword(a2));
      // A type outside the table raises instead of being passed through, because the result is a
      // call of a function with the mapped name: NUMERIC gives DECIMAL(a1).
      if (func.empty()) UnsupportedEscape(ASeq);
      return String(func) + u"(" + a1 + u")";
    }
    case efLIMIT:
    // UnsupportedEscape raises, which is what keeps these two kinds from running on into the
    // default below.
    case efNONE: UnsupportedEscape(ASeq);
    default: return ASeq.FName + list;
  }
}

// =============================================================================================
// Command kinds

TQXPhysCommandKind TQXPhysDb2Metadata::InternalGetSQLCommandKind(TStrings* ATokens) {
  // A null token list counts as empty and is left to the base.
  const int count = ATokens ? ATokens->GetCount() : 0;
  if (count > 0) {
    const String first = ATokens->Get(0);
    if (first == u"CALL") return skExecute;
    if (first == u"SET") {
      // SET [CURRENT] SCHEMA: the words come one by one.
      if (count == 1) return skNotResolved;
      const String second = ATokens->Get(1);
      if (second == u"SCHEMA") return skSetSchema;
      if (second != u"CURRENT") return skSet;
      // SET CURRENT may still turn out to name the schema or some other register, so the third
      // word is needed before choosing.
      if (count == 2) return skNotResolved;
      return ATokens->Get(2) == u"SCHEMA" ? skSetSchema : skSet;
    }
  }
  return TQXPhysConnectionMetadata::InternalGetSQLCommandKind(ATokens);
}

// =============================================================================================
// Command generator

String TQXPhysDb2CommandGenerator::GetDB2Returning(const String& AStmt, TQXActionRequest ARequest) {
  String list;
  TQXDatSColumnList* columns = FTable->GetColumns();
  for (int i = 0; i < columns->GetCount(); ++i) {
    TQXDatSColumn* col = columns->GetItemsI(i);
    // A column must both be storable and be wanted back for this kind of request; the separator is
    // added by the state of the list, so skipped columns leave no stray comma.
    if (!ColumnStorable(col) || !ColumnReqRefresh(ARequest, col)) continue;
    if (!list.empty()) list += u", ";
    list += GetColumn(String(), -1, col);
  }
  if (list.empty()) return AStmt;
  // Set only once there is something to read back: an INSERT that refreshes ID becomes SELECT ID
  // FROM FINAL TABLE (INSERT ...) and now yields rows, while an unwrapped statement keeps its
  // kind.
  FCommandKind = skSelect;
  return u"SELECT " + list + u" FROM FINAL TABLE (" + AStmt + u")";
}

String TQXPhysDb2CommandGenerator::GetInlineRefresh(const String& AStmt, TQXActionRequest ARequest) {
  return GetDB2Returning(AStmt, ARequest);
}

// The flag is ignored; the session-wide and the narrower request get the same expression.
String TQXPhysDb2CommandGenerator::GetIdentity(bool) { return u"IDENTITY_VAL_LOCAL()"; }
String TQXPhysDb2CommandGenerator::GetSingleRowTable() { return u"SYSIBM.SYSDUMMY1"; }

String TQXPhysDb2CommandGenerator::GetPessimisticLock() {
  bool needFrom = false;
  const String list = GetSelectList(true, false, needFrom);
  // A locking read makes sense only with columns to fetch and a table to fetch them from, so a
  // select list that needs no FROM is a programming error here.
  QX_ASSERT(!list.empty() && needFrom);
  FCommandKind = skSelectForLock;
  return u"SELECT " + list + BRK() + u"FROM " + GetFrom() + BRK() + u"WHERE " + GetWhere(false, true, false) + BRK() +
         u"FOR UPDATE";
}

String TQXPhysDb2CommandGenerator::GetSavepoint(const String& AName) {
  return u"SAVEPOINT " + AName + u" ON ROLLBACK RETAIN CURSORS";
}

String TQXPhysDb2CommandGenerator::GetRollbackToSavepoint(const String& AName) {
  return u"ROLLBACK TO SAVEPOINT " + AName;
}

String TQXPhysDb2CommandGenerator::GetCommitSavepoint(const String& AName) { return u"RELEASE SAVEPOINT " + AName; }
String TQXPhysDb2CommandGenerator::GetCall(const String& AName) { return u"CALL " + AName; }
String TQXPhysDb2CommandGenerator::GetPing() { return u"SELECT 1 FROM SYSIBM.SYSDUMMY1"; }

String TQXPhysDb2CommandGenerator::GetLimitSelect(const String& ASQL, int ASkip, int ARows) {
  // Summed wide: a skip near the integer maximum must not wrap around.
  const int64_t last = int64_t{ASkip} + ARows;
  // Skip 20 with 10 rows asks for the first 30. A sum of exactly 2147483647, such as no skip with
  // the largest count, returns the statement without a limit clause.
  if (last == int64_t{2147483647}) return ASQL;
  return ASQL + BRK() + u"FETCH FIRST " + IntToStr(last) + u" ROWS ONLY";
}

}  // namespace Quonix
