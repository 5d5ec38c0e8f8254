#include "uQXPhysMSAccMeta.h"

#include <utility>

#include "RtlString.h"

namespace Quonix {

using enum TQXPhysEscapeFunction;
using enum TQXPhysCommandKind;

namespace {

constexpr const char16_t* CPi = u"3.141592653589";

// The interval codes of DATEPART, DATEADD and DATEDIFF by unit.
constexpr std::pair<StringView, StringView> CUnitCodes[] = {
    {u"YEAR", u"'yyyy'"}, {u"QUARTER", u"'Q'"}, {u"MONTH", u"'m'"},  {u"WEEK", u"'ww'"},
    {u"DAY", u"'d'"},     {u"HOUR", u"'H'"},    {u"MINUTE", u"'N'"}, {u"SECOND", u"'S'"},
};

// AValue with each character after AEscape in brackets, where LIKE reads it as itself, and the
// escape character left out; one that ends the value has nothing to escape and stands for itself.
String BracketEscaped(const String& AValue, WideChar AEscape) {
  String result;
  for (size_t i = 0; i < AValue.size(); ++i) {
    if (AValue[i] != AEscape) {
      result += AValue[i];
      continue;
    }
    result += u'[';
    result += i + 1 < AValue.size() ? AValue[++i] : AEscape;
    result += u']';
  }
  return result;
}

}  // namespace

TQXPhysMSAccMetadata::TQXPhysMSAccMetadata(TQXPhysMetadataOwner* AConnectionObj, int64_t AServerVersion,
                                           int64_t AClientVersion, const String& ACSVKeywords)
    : TQXPhysConnectionMetadata(AConnectionObj, AServerVersion, AClientVersion, true) {
  if (ACSVKeywords.empty()) return;
  FKeywords->Clear();
  AddKeywords(ACSVKeywords + u",PASSWORD");
}

// =============================================================================================
// Capabilities

TQXRDBMSKind TQXPhysMSAccMetadata::GetKind() { return TQXRDBMSKind::mkMSAccess; }
int TQXPhysMSAccMetadata::GetParamNameMaxLength() { return 30; }
TQXPhysNameParts TQXPhysMSAccMetadata::GetNameQuotedCaseSensParts() { return {}; }

WideChar TQXPhysMSAccMetadata::GetNameQuoteChar(TQXPhysNameQuoteLevel AQuote, TQXPhysNameQuoteSide ASide) {
  switch (AQuote) {
    case TQXPhysNameQuoteLevel::ncDefault: return ASide == TQXPhysNameQuoteSide::nsLeft ? u'[' : u']';
    case TQXPhysNameQuoteLevel::ncSecond: return u'"';
    case TQXPhysNameQuoteLevel::ncThird: return u'`';
    default: return u'\0';
  }
}

bool TQXPhysMSAccMetadata::GetIdentityInsertSupported() { return true; }
bool TQXPhysMSAccMetadata::GetIdentityInWhere() { return false; }
bool TQXPhysMSAccMetadata::GetAsyncAbortSupported() { return true; }
bool TQXPhysMSAccMetadata::GetTruncateSupported() { return false; }
TQXPhysDefaultValues TQXPhysMSAccMetadata::GetDefValuesSupported() { return TQXPhysDefaultValues::dvDefVals; }

// =============================================================================================
// Escapes

String TQXPhysMSAccMetadata::InternalEscapeBoolean(const String& AStr) { return AStr; }
String TQXPhysMSAccMetadata::InternalEscapeDate(const String& AStr) { return u"DATEVALUE(" + QuotedStr(AStr) + u")"; }
String TQXPhysMSAccMetadata::InternalEscapeTime(const String& AStr) { return u"TIMEVALUE(" + QuotedStr(AStr) + u")"; }
String TQXPhysMSAccMetadata::InternalEscapeDateTime(const String& AStr) { return u"CDATE(" + QuotedStr(AStr) + u")"; }
String TQXPhysMSAccMetadata::InternalEscapeFloat(const String& AStr) { return AStr; }

String TQXPhysMSAccMetadata::InternalEscapeEscape(WideChar AEscape, const String& AStr) {
  if (!AEscape) return AStr;
  String result;
  size_t i = 0;
  while (i < AStr.size()) {
    if (AStr[i] != u'\'') {
      result += AStr[i++];
      continue;
    }
    // A literal: its value read up to the closing quote, rewritten, quoted again.
    String value;
    size_t j = i + 1;
    bool closed = false;
    while (j < AStr.size()) {
      if (AStr[j] != u'\'') {
        value += AStr[j++];
      } else if (j + 1 < AStr.size() && AStr[j + 1] == u'\'') {
        value += u'\'';
        j += 2;
      } else {
        closed = true;
        ++j;
        break;
      }
    }
    // An open literal is left as it is, for the server to refuse.
    if (!closed) return result + AStr.substr(i);
    result += QuotedStr(BracketEscaped(value, AEscape));
    i = j;
  }
  return result;
}

String TQXPhysMSAccMetadata::InternalEscapeFunction(const TQXPhysEscapeData& ASeq) {
  const TQXStringArray& args = ASeq.FArgs;
  auto arg = [&](size_t AIndex) { return AIndex < args.size() ? args[AIndex] : String(); };
  const String a1 = arg(0), a2 = arg(1), a3 = arg(2), a4 = arg(3);
  const String all = AddEscapeSequenceArgs(ASeq);
  // The code of a date unit; 327 for a unit Access does not count in.
  auto unitCode = [&]() {
    const StringView code = [&]() -> StringView {
      const String unit = EscapeKeyword(a1);
      for (const auto& [name, value] : CUnitCodes)
        if (name == unit) return value;
      return {};
    }();
    if (code.empty()) UnsupportedEscape(ASeq);
    return String(code);
  };
  switch (ASeq.FFunc) {
    case efREPLACE: return u"REPLACE(" + all + u")";
    case efDECODE: {
      // Nested IIFs: each pair's result, else the next pair's test, the default last.
      String result, closing;
      size_t i = 1;
      for (; i + 1 < args.size(); i += 2) {
        if (i > 1) result += u", ";
        result += u"IIF(" + a1 + u" = " + args[i] + u", " + args[i + 1];
        closing += u')';
      }
      if (i < args.size()) result += (i > 1 ? u", " : u"") + args[i];
      return result + closing;
    }
    case efBIT_LENGTH: return u"(LEN(" + a1 + u") * 8)";
    case efCHAR_LENGTH:
    case efLENGTH:
    case efOCTET_LENGTH: return u"LEN(" + a1 + u")";
    case efINSERT: {
      // One expression: the head before the position, the new text, the rest after the count.
      const String start = EscapeOperand(a2);
      return u"(MID(" + a1 + u", 1, " + start + u" - 1) & " + EscapeOperand(a4) + u" & MID(" + a1 + u", " + start +
             u" + " + EscapeOperand(a3) + u", LEN(" + a1 + u")))";
    }
    // INSTR takes the start and the searched string first.
    case efPOSITION: return u"INSTR(1, " + a2 + u", " + a1 + u")";
    case efDEGREES: return u"(180 * (" + a1 + u") / " + CPi + u")";
    case efLOG10: return u"(LOG(" + a1 + u") / LOG(10))";
    case efPI: return CPi;
    case efRADIANS: return String(u"(") + CPi + u" * (" + a1 + u") / 180)";
    // FIX drops the decimals toward zero (INT rounds negative numbers down); digits to keep are
    // left to the ODBC driver.
    case efTRUNCATE: return args.size() > 1 ? u"{fn TRUNCATE(" + all + u")}" : u"FIX(" + a1 + u")";
    case efEXTRACT: return u"DATEPART(" + unitCode() + u", " + a2 + u")";
    case efTIMESTAMPADD: return u"DATEADD(" + unitCode() + u", " + a2 + u", " + a3 + u")";
    case efTIMESTAMPDIFF: return u"DATEDIFF(" + unitCode() + u", " + a2 + u", " + a3 + u")";
    case efCATALOG: return u"{fn DATABASE()}";
    case efSCHEMA: return u"{fn USER()}";
    case efIFNULL: return u"IIF(" + a1 + u" IS NULL, " + a2 + u", " + a1 + u")";
    case efIF: return u"IIF(" + all + u")";
    case efCONVERT: {
      String type = Trim(UpperCase(a2));
      if (!type.empty() && type.front() == u'\'') type = type.size() > 1 ? type.substr(1, type.size() - 2) : String();
      if (type == u"CHAR") type = u"VARCHAR";
      return u"{fn CONVERT(" + a1 + u", SQL_" + type + u")}";
    }
    case efLIMIT:
    case efNONE: UnsupportedEscape(ASeq);
    default: return u"{fn " + ASeq.FName + u"(" + all + u")}";
  }
}

// =============================================================================================
// Command kinds

TQXPhysCommandKind TQXPhysMSAccMetadata::InternalGetSQLCommandKind(TStrings* ATokens) {
  const int count = ATokens ? ATokens->GetCount() : 0;
  if (count > 0 && ATokens->Get(0) == u"BEGIN") {
    if (count == 1) return skNotResolved;
    if (ATokens->Get(1) == u"TRANSACTION") return skStartTransaction;
  }
  return TQXPhysConnectionMetadata::InternalGetSQLCommandKind(ATokens);
}

// =============================================================================================
// Command generator

String TQXPhysMSAccCommandGenerator::GetIdentity(bool) { return u"@@IDENTITY"; }
String TQXPhysMSAccCommandGenerator::GetPing() { return u"SELECT 1"; }

}  // namespace Quonix
