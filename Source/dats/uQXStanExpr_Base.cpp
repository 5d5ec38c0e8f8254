// The base functions every expression knows, registered by the registry's constructor. The larger
// function library registers itself through the same registry.
#include <cmath>

#include "RtlDateTime.h"
#include "RtlFiles.h"
#include "RtlString.h"
#include "uQXStanExpr_Internal.h"
#include "uQXStanUtil.h"

namespace Quonix {

namespace {

using SK = TQXExpressionScopeKind;
using DT = TQXDataType;
using TArgs = const Variant*;

// A text result of the same kind as the argument it came from: 8-bit, wide system or UTF-16.
Variant TextLike(const Variant& ASource, const String& AText) {
  // Empty results become null here, so trimming a text made only of blanks yields null and not an
  // empty string.
  if (AText.empty()) return Variant::Null();
  // An 8-bit argument gives an 8-bit UTF-8 result. Any kind other than the two tested here, a
  // number for instance, ends as UTF-16 text.
  if (ASource.VarType() == varString) return Variant(Utf8Encode(AText));
  if (ASource.VarType() == varOleStr) return VarAsType(Variant(AText), varOleStr);
  return Variant(AText);
}

void Upper(TArgs A, int, IQXStanExpressionEvaluator*, Variant& R) {
  R = QXStrIsNull(A[0]) ? Variant::Null() : TextLike(A[0], AnsiUpperCase(VarToStr(A[0])));
}

void Lower(TArgs A, int, IQXStanExpressionEvaluator*, Variant& R) {
  R = QXStrIsNull(A[0]) ? Variant::Null() : TextLike(A[0], AnsiLowerCase(VarToStr(A[0])));
}

// A negative start counts from the end; positions below 1 count as 1.
void Substring(TArgs A, int AHigh, IQXStanExpressionEvaluator*, Variant& R) {
  // Null is set first, so each early return below means a null result.
  R = Variant::Null();
  if (QXStrIsNull(A[0]) || QXStrIsNull(A[1])) return;
  const String text = VarToStr(A[0]);
  const int64_t size = static_cast<int64_t>(text.size());
  int64_t start = A[1].AsInt64();
  // With "ABCDE" and start -2 this gives 4, so the text from "D" on. A start of -9 gives -3, which
  // is raised to 1 further down.
  if (start < 0) start += size + 1;
  int64_t count = size;
  // AHigh is the index of the last argument, not their count: 2 means that a length was given.
  if (AHigh >= 2) {
    if (QXStrIsNull(A[2])) return;
    count = A[2].AsInt64();
    // A length of zero or less gives null, the same result as a start behind the end of the text.
    if (count <= 0) return;
  }
  // Raising the start leaves the count as it is: start 0 with count 2 on "ABCDE" gives "AB".
  if (start < 1) start = 1;
  if (start > size) return;
  // substr stops at the end of the text by itself, so start plus count needs no check of its own.
  R = TextLike(A[0], text.substr(static_cast<size_t>(start - 1), static_cast<size_t>(std::min(count, size))));
}

// Strips every character of the set (a blank when not given) from the chosen ends.
template <bool ALeft, bool ARight>
void TrimChars(TArgs A, int AHigh, IQXStanExpressionEvaluator*, Variant& R) {
  R = Variant::Null();
  // A set that was given but is null or empty makes the whole result null; the blank is used only
  // when the argument is absent.
  if (QXStrIsNull(A[0]) || (AHigh >= 1 && QXStrIsNull(A[1]))) return;
  const String text = VarToStr(A[0]);
  const String set = AHigh >= 1 ? VarToStr(A[1]) : String(u" ");
  // The kept range is [first, last). The tests of first against last stop both loops on a text
  // made only of set characters. Trimming both ends of "  a " leaves first 2 and last 3, hence
  // "a".
  size_t first = 0, last = text.size();
  if (ALeft)
    while (first < last && set.find(text[first]) != String::npos) ++first;
  if (ARight)
    while (last > first && set.find(text[last - 1]) != String::npos) --last;
  R = TextLike(A[0], text.substr(first, last - first));
}

// The parts of a date or of a time of day as 16-bit integers.
template <int APart>
void DatePart(TArgs A, int, IQXStanExpressionEvaluator*, Variant& R) {
  if (QXStrIsNull(A[0])) {
    R = Variant::Null();
    return;
  }
  int parts[7];
  // The parts come in the order year, month, day, hour, minute, second, millisecond. APart indexes
  // this array, so the numbers in the registrations must follow that order.
  DecodeDateTime(TDateTime(QXExprToDateTime(A[0])), parts[0], parts[1], parts[2], parts[3], parts[4], parts[5],
                 parts[6]);
  // The narrowing matches the dtInt16 result type under which the parts are registered.
  R = static_cast<int16_t>(parts[APart]);
}

void GetDate(TArgs, int, IQXStanExpressionEvaluator*, Variant& R) { R = Now(); }

void DateOnly(TArgs A, int, IQXStanExpressionEvaluator*, Variant& R) {
  if (QXStrIsNull(A[0]))
    R = Variant::Null();
  else if (QXExprIsString(A[0]))
    R = StrToDate(A[0].AsString());
  else
    R = TDateTime(std::trunc(QXExprToDateTime(A[0])));
}

void TimeOnly(TArgs A, int, IQXStanExpressionEvaluator*, Variant& R) {
  if (QXStrIsNull(A[0])) {
    R = Variant::Null();
  } else if (QXExprIsString(A[0])) {
    R = StrToTime(A[0].AsString());
  } else {
    const double value = QXExprToDateTime(A[0]);
    // Taking off the whole days leaves the fraction of a day: 45000.75 gives 0.75, which is 18:00.
    R = value - std::trunc(value);
  }
}

// File names: "/" and "\" both separate folders; the extension starts at the last dot of the
// name part.
StringView ExtensionOf(StringView AName) {
  const size_t slash = AName.find_last_of(u"/\\");
  const size_t dot = AName.find_last_of(u'.');
  // A dot before the last separator belongs to a folder: "a.b/c" has no extension. The result
  // keeps its dot and is a view into AName, so the caller's string must outlive it.
  if (dot == StringView::npos || (slash != StringView::npos && dot < slash)) return StringView();
  return AName.substr(dot);
}

StringView FolderOf(StringView AName) {
  const size_t slash = AName.find_last_of(u"/\\");
  // The closing separator stays part of the folder; a bare name gives an empty view.
  return slash == StringView::npos ? StringView() : AName.substr(0, slash + 1);
}

// Equal names without folder and extension, and the first without an extension or both with
// the same one (case ignored).
void CmpFileName(TArgs A, int, IQXStanExpressionEvaluator*, Variant& R) {
  // A null or empty name gives false, not null, unlike the text functions above.
  R = false;
  if (QXStrIsNull(A[0]) || QXStrIsNull(A[1])) return;
  const String a = VarToStr(A[0]), b = VarToStr(A[1]);
  if (QXCompareText(QXExtractFileNameNoPath(a), QXExtractFileNameNoPath(b)) != 0) return;
  // The test is one-sided: "report" matches "report.txt", but "report.txt" does not match
  // "report".
  const StringView ea = ExtensionOf(a);
  R = ea.empty() || QXCompareText(ea, ExtensionOf(b)) == 0;
}

void CmpFilePath(TArgs A, int, IQXStanExpressionEvaluator*, Variant& R) {
  R = false;
  if (QXStrIsNull(A[0]) || QXStrIsNull(A[1])) return;
  const String a = VarToStr(A[0]), b = VarToStr(A[1]);
  // Only the folder parts count, so two different files in one folder match. Both sides go through
  // the same normalisation before the comparison.
  R = QXCompareText(QXNormPath(String(FolderOf(a))), QXNormPath(String(FolderOf(b)))) == 0;
}

template <TQXAggregateKind AKind>
void AggregateKind(TArgs, int, IQXStanExpressionEvaluator*, Variant& R) {
  // The result is the kind of the aggregate, not its value. During evaluation the scope ckAgg
  // sends the call to the data source before a function body could run.
  R = static_cast<int32_t>(AKind);
}

}  // namespace

void TQXExpressionManager::RegisterBaseFunctions() {
  constexpr SK U = SK::ckUnknown, A = SK::ckAgg;
  constexpr DT X = DT::dtUnknown;
  using AK = TQXAggregateKind;
  AddFunction(u"UPPER", U, 0, X, 0, 1, 1, u"s", &Upper);
  AddFunction(u"LOWER", U, 0, X, 0, 1, 1, u"s", &Lower);
  // The two numbers before the argument pattern are the least and greatest argument counts. The
  // bodies rely on them: Substring reads A[1] unchecked and tests AHigh only for the third
  // argument.
  AddFunction(u"SUBSTRING", U, 0, X, 0, 2, 3, u"sii", &Substring);
  AddFunction(u"TRIM", U, 0, X, 0, 1, 2, u"ss", &TrimChars<true, true>);
  AddFunction(u"TRIMLEFT", U, 0, X, 0, 1, 2, u"ss", &TrimChars<true, false>);
  AddFunction(u"TRIMRIGHT", U, 0, X, 0, 1, 2, u"ss", &TrimChars<false, true>);
  AddFunction(u"YEAR", U, 0, DT::dtInt16, -1, 1, 1, u"d", &DatePart<0>);
  AddFunction(u"MONTH", U, 0, DT::dtInt16, -1, 1, 1, u"d", &DatePart<1>);
  AddFunction(u"DAY", U, 0, DT::dtInt16, -1, 1, 1, u"d", &DatePart<2>);
  AddFunction(u"HOUR", U, 0, DT::dtInt16, -1, 1, 1, u"d", &DatePart<3>);
  AddFunction(u"MINUTE", U, 0, DT::dtInt16, -1, 1, 1, u"d", &DatePart<4>);
  AddFunction(u"SECOND", U, 0, DT::dtInt16, -1, 1, 1, u"d", &DatePart<5>);
  AddFunction(u"GETDATE", SK::ckConst, -1, DT::dtDateTime, -1, 0, 0, u"", &GetDate);
  AddFunction(u"DATE", U, 0, DT::dtDateTime, -1, 1, 1, u"d", &DateOnly);
  AddFunction(u"TIME", U, 0, DT::dtDateTime, -1, 1, 1, u"d", &TimeOnly);
  AddFunction(u"CMPFILENAME", U, 0, DT::dtBoolean, -1, 2, 2, u"ss", &CmpFileName);
  AddFunction(u"CMPFILEPATH", U, 0, DT::dtBoolean, -1, 2, 2, u"ss", &CmpFilePath);
  AddFunction(u"SUM", A, -1, DT::dtDouble, -1, 1, 1, u"n", &AggregateKind<AK::akSum>);
  AddFunction(u"MIN", A, -1, X, 0, 1, 1, u"*", &AggregateKind<AK::akMin>);
  AddFunction(u"MAX", A, -1, X, 0, 1, 1, u"*", &AggregateKind<AK::akMax>);
  AddFunction(u"AVG", A, -1, DT::dtDouble, -1, 1, 1, u"n", &AggregateKind<AK::akAvg>);
  // COUNT alone among the aggregates may stand without an argument; EvaluateSubAggregateArg then
  // supplies "*".
  AddFunction(u"COUNT", A, -1, DT::dtInt32, -1, 0, 1, u"*", &AggregateKind<AK::akCount>);
  AddFunction(u"TFIRST", A, -1, X, 0, 1, 1, u"*", &AggregateKind<AK::akFirst>);
  AddFunction(u"TLAST", A, -1, X, 0, 1, 1, u"*", &AggregateKind<AK::akLast>);
  // The evaluator recognises IIF by the address of QXExprIIF, so registering another body would
  // end the evaluation of only the chosen branch. The fixed count of three lets it read both
  // branches unchecked.
  AddFunction(u"IIF", U, 1, X, 1, 3, 3, u"b**", &QXExprIIF);
  AddSynonym(u"IIF", u"IF");
}

}  // namespace Quonix
