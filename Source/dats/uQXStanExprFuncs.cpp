// The routines of the expression function library and their registration. Every routine answers
// null for a null argument unless its comment says otherwise; texts count UTF-16 code units and
// positions count from 1.
#include "uQXStanExprFuncs.h"

#include <cmath>
#include <limits>

#include "RtlBcd.h"
#include "RtlDateTime.h"
#include "RtlLocale.h"
#include "RtlMath.h"
#include "RtlNumber.h"
#include "RtlRegex.h"
#include "RtlSqlTimSt.h"
#include "RtlString.h"
#include "RtlVarCustom.h"
#include "uQXStanError.h"
#include "uQXStanExpr_Internal.h"
#include "uQXStanSQLTimeInt.h"

namespace Quonix {

namespace {

using SK = TQXExpressionScopeKind;
using DT = TQXDataType;
using TArgs = const Variant*;
using TEval = IQXStanExpressionEvaluator*;

// AHigh is the index of the last argument, not a count. A call without arguments passes -1, so the
// loop does not run and the answer is false.
bool AnyNull(TArgs A, int AHigh) {
  for (int i = 0; i <= AHigh; ++i)
    if (QXStrIsNull(A[i])) return true;
  return false;
}

// A null argument among the first AHigh + 1 makes the result null: answers true once R holds it.
bool NullResult(TArgs A, int AHigh, Variant& R) {
  // On false R is left untouched, so the caller still has to set it on every path that follows.
  if (!AnyNull(A, AHigh)) return false;
  R = Variant::Null();
  return true;
}

// The attribute lets TimeUnitOf end on a call to this routine without returning a value. The same
// error 104 serves an unknown unit in EXTRACT, TIMESTAMPADD and TIMESTAMPDIFF and an unknown type
// name in CONVERT.
[[noreturn]] void TypeMismatch() {
  QXException(nullptr, {u"Stan", u"Eval"}, 104);
  throw Exception(u"unreachable");  // QXException always raises
}

// A text of ALength code units would pass the limit.
void CheckTextLength(int64_t ALength) {
  // A length equal to the limit still passes. Callers check before they allocate or append, so
  // that a huge count raises an error instead of first claiming the memory for it.
  if (ALength > CQXExprMaxTextLength)
    QXException(nullptr, {u"Stan", u"Eval"}, 118,
                {String(u"the result would exceed ") + IntToStr(CQXExprMaxTextLength) + u" characters"});
}

// An integral value as the smallest integer variant that holds it; a float beyond 64 bits stays
// a float.
Variant IntegralValue(double AValue) {
  // The cast drops any fraction, so callers pass values that are already whole, from Ceil, Floor
  // or trunc. NaN fails both range tests and comes back as a float.
  if (AValue >= INT32_MIN && AValue <= INT32_MAX) return static_cast<int32_t>(AValue);
  // The bounds are -2^63, which fits a 64-bit integer, and 2^63, which does not; hence >= below
  // and a strict < above. Casting 2^63 itself would be undefined behaviour.
  if (AValue >= -9.2233720368547758e18 && AValue < 9.2233720368547758e18) return static_cast<int64_t>(AValue);
  return AValue;
}

// Separate from the float overload so that 64-bit values never pass through a double, which is
// exact only up to 2^53. For example 7 comes back as 32 bits and 3000000000 as 64 bits.
Variant IntegralValue(int64_t AValue) {
  if (AValue >= INT32_MIN && AValue <= INT32_MAX) return static_cast<int32_t>(AValue);
  return AValue;
}

// Unit and type names thus match in either case and with blanks around them: " day " becomes
// "DAY". The name tables must therefore hold upper-case names.
String UnitOf(const Variant& AValue) { return Trim(UpperCase(VarToStr(AValue))); }

// A date-time is a count of days in a double, with the time of day as its fraction. The arithmetic
// on Value in NextDay, TimestampAdd and TimestampDiff relies on that.
TDateTime DateArg(const Variant& AValue) { return TDateTime(QXExprToDateTime(AValue)); }

// ---------------------------------------------------------------------------------------------
// Mathematics

template <double (*F)(double)>
void Float1(TArgs A, int, TEval, Variant& R) {
  // The function is a template argument, so each instance such as Float1<Abs> is a routine of its
  // own with the common signature, and its address can be registered directly.
  R = QXStrIsNull(A[0]) ? Variant::Null() : Variant(F(A[0].AsDouble()));
}

// As Float1, but for functions that give whole numbers: CEIL of 2.1 yields the 32-bit integer 3,
// while FLOOR of 5000000000.5 yields the 64-bit integer 5000000000.
template <double (*F)(double)>
void Integral1(TArgs A, int, TEval, Variant& R) {
  R = QXStrIsNull(A[0]) ? Variant::Null() : IntegralValue(F(A[0].AsDouble()));
}

// These wrappers give the templates one plain function of type double(double) each. The standard
// functions are overloaded for several types, so their addresses are no dependable template
// arguments.
double Abs(double x) { return std::fabs(x); }
double Exp(double x) { return std::exp(x); }
double Sqrt(double x) { return std::sqrt(x); }
double Sin(double x) { return std::sin(x); }
double Cos(double x) { return std::cos(x); }
double Tan(double x) { return std::tan(x); }
double Trunc(double x) { return std::trunc(x); }
// The factor is 180 / pi, so pi gives 180; Radians multiplies by the inverse, pi / 180.
double Degrees(double x) { return x * 57.295779513082320873; }
double Radians(double x) { return x * 0.01745329251994329577; }

void Log(TArgs A, int AHigh, TEval, Variant& R) {
  if (AnyNull(A, AHigh))
    R = Variant::Null();
  else
    R = AHigh == 0 ? Ln(A[0].AsDouble()) : LogN(A[0].AsDouble(), A[1].AsDouble());
}

// The remainder keeps the sign of the dividend. A divisor of -1 always leaves 0: the processor's
// division of the smallest integer by -1 would trap.
void Mod(TArgs A, int AHigh, TEval, Variant& R) {
  if (NullResult(A, AHigh, R)) return;
  const int64_t a = A[0].AsInt64(), b = A[1].AsInt64();
  // A divisor of 0 gives the dividend back instead of trapping: 7 and 0 give 7. With a usual
  // divisor, -7 and 3 give -1.
  R = IntegralValue(b == 0 ? a : (b == -1 ? 0 : a % b));
}

void Power2(TArgs A, int AHigh, TEval, Variant& R) {
  R = AnyNull(A, AHigh) ? Variant::Null() : Variant(Power(A[0].AsDouble(), A[1].AsDouble()));
}

// The second argument (a precision in other dialects) is read nowhere.
template <double (*F)(double)>
void FloatIgnoring2nd(TArgs A, int, TEval, Variant& R) {
  // Since only A[0] is tested, a null second argument does not make the result null. TRUNC(2.567,
  // 2) gives 2, the same as TRUNC(2.567).
  R = QXStrIsNull(A[0]) ? Variant::Null() : Variant(F(A[0].AsDouble()));
}

void Sign(TArgs A, int, TEval, Variant& R) {
  if (NullResult(A, 0, R)) return;
  const double v = A[0].AsDouble();
  // Neither comparison holds for NaN, which therefore gives 0.
  R = static_cast<int32_t>(v > 0 ? 1 : (v < 0 ? -1 : 0));
}

template <double (*F)(double)>
void ArcInUnitRange(TArgs A, int, TEval, Variant& R) {
  // Null is set first, so a value outside -1 to 1 simply falls through to it and F is never called
  // outside its domain. NaN fails the range test as well.
  R = Variant::Null();
  if (QXStrIsNull(A[0])) return;
  const double v = A[0].AsDouble();
  if (v >= -1 && v <= 1) R = F(v);
}

void ATan2(TArgs A, int AHigh, TEval, Variant& R) {
  R = Variant::Null();
  if (AnyNull(A, AHigh)) return;
  const double x = A[0].AsDouble();
  // The first argument is the divisor; when it is 0 the null set above stays and no division takes
  // place.
  if (x != 0) R = ArcTan(A[1].AsDouble() / x);
}

void CotF(TArgs A, int, TEval, Variant& R) {
  R = Variant::Null();
  if (QXStrIsNull(A[0])) return;
  const double v = A[0].AsDouble();
  // The cotangent is the reciprocal of the tangent, so where the tangent is exactly 0, as at 0,
  // the result stays null.
  if (std::tan(v) != 0) R = Cot(v);
}

void Pi(TArgs, int, TEval, Variant& R) { R = 3.1415926535897932387; }

// No argument: a float in [0, 1). A text: ACount characters drawn from it (nothing to draw from
// an empty text: null). Anything else: an integer in [0, bound) (an empty range: null).
void Rand(TArgs A, int AHigh, TEval, Variant& R) {
  // RAND is registered with a minimum of no arguments, so A[0] must not be touched before this
  // test.
  if (AHigh < 0) {
    R = RandomFloat();
    return;
  }
  R = Variant::Null();
  if (QXStrIsNull(A[0])) return;
  if (QXExprIsString(A[0])) {
    const String source = VarToStr(A[0]);
    // Without a second argument a single character is drawn. A null count gives null, whereas a
    // count of 0 or less gives an empty text.
    int64_t count = 1;
    if (AHigh >= 1) {
      if (QXStrIsNull(A[1])) return;
      count = A[1].AsInt64();
    }
    if (count <= 0) {
      R = String();
      return;
    }
    CheckTextLength(count);
    String text(static_cast<size_t>(count), u' ');
    // Each position is drawn independently, so characters can repeat: four characters from "ab"
    // may come out as "abba".
    for (char16_t& c : text) c = source[static_cast<size_t>(Random(static_cast<int64_t>(source.size())))];
    R = std::move(text);
    return;
  }
  const int64_t bound = A[0].AsInt64();
  // A bound of 10 gives 0 to 9. A bound of 0 or less leaves the null set above.
  if (bound > 0) R = IntegralValue(Random(bound));
}

// ---------------------------------------------------------------------------------------------
// The data source

void RowNum(TArgs, int, TEval E, Variant& R) { R = static_cast<int32_t>(E->GetDataSource()->GetRowNum()); }
// RowNum, Database and User are the routines here that use the evaluator. They need it to have a
// data source, which is why they are registered with field scope instead of unknown or constant
// scope.
void Database(TArgs, int, TEval E, Variant& R) { R = QXStrToVar(E->GetDataSource()->GetDatabase()); }
void User(TArgs, int, TEval E, Variant& R) { R = QXStrToVar(E->GetDataSource()->GetUser()); }

// ---------------------------------------------------------------------------------------------
// Texts

// Position (from 0) of the first occurrence of ASub in AText at or after AFrom, or npos.
size_t FindFrom(const String& AText, const String& ASub, size_t AFrom) {
  // Starting exactly at the end is allowed, though only an empty ASub can match there. A start
  // past the end, which InStr can reach by stepping on, finds nothing.
  return AFrom > AText.size() ? String::npos : AText.find(ASub, AFrom);
}

// Turns an index from 0 into a position from 1, with 0 left free to mean not found: index 0 gives
// 1, npos gives 0.
int32_t PositionOf(size_t AIndex) { return AIndex == String::npos ? 0 : static_cast<int32_t>(AIndex + 1); }

void Chr(TArgs A, int, TEval, Variant& R) {
  // Only the low 16 bits count and the result is one code unit: 65 gives "A", and so does 65601,
  // which is 65536 + 65.
  R = QXStrIsNull(A[0]) ? Variant::Null() : Variant(String(1, static_cast<char16_t>(A[0].AsInt64() & 0xFFFF)));
}

// A null side gives the other side as it is.
void Concat(TArgs A, int, TEval, Variant& R) {
  // The other argument is passed through as a variant, without conversion to text, so a number
  // joined with null stays a number. Two nulls give A[1], which is null.
  if (QXStrIsNull(A[0]))
    R = A[1];
  else if (QXStrIsNull(A[1]))
    R = A[0];
  else
    R = QXStrToVar(VarToStr(A[0]) + VarToStr(A[1]));
}

void InitCap(TArgs A, int, TEval, Variant& R) {
  if (NullResult(A, 0, R)) return;
  const String text = VarToStr(A[0]);
  // Only the first character of the whole text is raised and everything after it is lowered:
  // "hELLO wORLD" becomes "Hello world".
  R = QXStrToVar(AnsiUpperCase(text.substr(0, 1)) + AnsiLowerCase(text.substr(1)));
}

// Pads to the total length with the pad text repeated and cut to fit; never shortens.
template <bool ALeft>
void Pad(TArgs A, int AHigh, TEval, Variant& R) {
  R = Variant::Null();
  if (AnyNull(A, AHigh)) return;
  const String text = VarToStr(A[0]);
  const String pad = AHigh >= 2 ? VarToStr(A[2]) : String(u" ");
  const int64_t length = A[1].AsInt64();
  // Also covers zero and negative lengths, and makes the subtraction for the missing part below
  // safe from wrapping, because the length is now greater than the text size.
  if (length <= static_cast<int64_t>(text.size())) {
    R = QXStrToVar(text);
    return;
  }
  CheckTextLength(length);
  String padding;
  // The last copy of the pad text is cut to what is still missing. LPAD("7", 4, "ab") lacks 3
  // characters, takes "ab" and then "a", and gives "aba7"; RPAD gives "7aba".
  const auto missing = static_cast<size_t>(length) - text.size();
  padding.reserve(missing);
  while (padding.size() < missing) padding.append(pad, 0, missing - padding.size());
  R = QXStrToVar(ALeft ? padding + text : text + padding);
}

void Replace(TArgs A, int AHigh, TEval, Variant& R) {
  // Only a null text makes the result null. A null search text leaves the text unchanged, and a
  // replacement that is left out deletes the matches.
  if (NullResult(A, 0, R)) return;
  const String text = VarToStr(A[0]);
  if (QXStrIsNull(A[1])) {
    R = QXStrToVar(text);
    return;
  }
  const String from = VarToStr(A[1]);
  const String to = AHigh >= 2 ? VarToStr(A[2]) : String();
  String result;
  size_t pos = 0;
  // The search runs over the source text and resumes behind each match, so inserted text is never
  // searched again. "aaa" with "aa" replaced by "a" matches once at index 0, then copies the last
  // "a", giving "aa".
  for (size_t hit; (hit = text.find(from, pos)) != String::npos; pos = hit + from.size()) {
    CheckTextLength(static_cast<int64_t>(result.size() + (hit - pos) + to.size()));
    result.append(text, pos, hit - pos).append(to);
  }
  result.append(text, pos);
  R = QXStrToVar(result);
}

// Each character of the second text replaces only its first occurrence in the current text.
void Translate(TArgs A, int AHigh, TEval, Variant& R) {
  R = Variant::Null();
  if (AnyNull(A, AHigh)) return;
  String text = VarToStr(A[0]);
  const String from = VarToStr(A[1]), to = VarToStr(A[2]);
  // "banana" with "an" and "o": the first "a" becomes "o", giving "bonana"; "n" has no
  // counterpart, so its first occurrence is erased, giving "boana". Each step works on the changed
  // text, so "a" with "ab" and "bc" turns into "b" and then "c".
  for (size_t i = 0; i < from.size(); ++i) {
    const size_t at = text.find(from[i]);
    if (at == String::npos) continue;
    if (i < to.size())
      text[at] = to[i];
    else
      text.erase(at, 1);
  }
  R = QXStrToVar(text);
}

void Ascii(TArgs A, int, TEval, Variant& R) {
  // This is the first UTF-16 code unit, so a character outside the basic plane gives the value of
  // its high surrogate.
  R = QXStrIsNull(A[0]) ? Variant::Null() : Variant(static_cast<int32_t>(VarToStr(A[0])[0]));
}

// INSTR(text, sub [, start [, occurrence]]). A start from 1 to the length searches forward; a
// negative start P searches backward from the length + 1 + P, each further occurrence ending
// before the previous one begins. A start of 0, beyond the text, or before its beginning finds
// nothing. No search ever reads outside the text.
void InStr(TArgs A, int AHigh, TEval, Variant& R) {
  R = Variant::Null();
  if (QXStrIsNull(A[0]) || QXStrIsNull(A[1])) return;
  int64_t start = 1, occurrence = 1;
  if (AHigh >= 2) {
    if (QXStrIsNull(A[2])) return;
    start = A[2].AsInt64();
  }
  if (AHigh >= 3) {
    if (QXStrIsNull(A[3])) return;
    occurrence = A[3].AsInt64();
    if (occurrence <= 0) return;
  }
  const String text = VarToStr(A[0]), sub = VarToStr(A[1]);
  const auto size = static_cast<int64_t>(text.size());
  // The returns above leave null, for a null argument or an occurrence below 1. From here on a
  // failed search means 0.
  R = 0;
  if (start > 0) {
    if (start > size) return;
    size_t at = static_cast<size_t>(start - 1);
    for (int64_t n = 1;; ++n) {
      at = FindFrom(text, sub, at);
      if (at == String::npos) return;
      if (n == occurrence) break;
      // Occurrences do not overlap: in "aaaa" the second "aa" is sought from index 2 and found at
      // position 3. The step is at least 1 so that an empty search text still advances.
      at += std::max<size_t>(sub.size(), 1);
    }
    R = PositionOf(at);
  } else if (start < 0) {
    // For "abcabc", "abc" and a start of -3, from is 6 + 1 - 3 = 4. The search backward hits index
    // 3, which is not before from - 1 = 3, so the result is 4. A second occurrence would begin at
    // index 0, before the range, and gives 0.
    const int64_t from = size + 1 + start;  // 1-based; the search covers from there to the end
    if (from < 1) return;
    // Last occurrence beginning at or after `from`, then each earlier one ending before it.
    size_t limit = text.size();  // occurrences must end at or before this index
    size_t at = String::npos;
    for (int64_t n = 1; n <= occurrence; ++n) {
      // The sizes are unsigned, so the subtraction in the next statement would wrap to a huge
      // index without this test.
      if (limit < sub.size()) return;
      at = text.rfind(sub, limit - sub.size());
      if (at == String::npos || static_cast<int64_t>(at) < from - 1) return;
      limit = at;
    }
    R = PositionOf(at);
  }
}

void Length(TArgs A, int, TEval, Variant& R) {
  R = QXStrIsNull(A[0]) ? Variant::Null() : Variant(static_cast<int32_t>(VarToStr(A[0]).size()));
}

void Insert(TArgs A, int, TEval, Variant& R) {
  R = Variant::Null();
  // The first three arguments must not be null, but the fourth may be: then the routine only
  // deletes.
  if (AnyNull(A, 2)) return;
  String text = VarToStr(A[0]);
  const int64_t pos = A[1].AsInt64(), count = A[2].AsInt64();
  const auto size = static_cast<int64_t>(text.size());
  // Deletion comes first. INSERT("abcdef", 3, 2, "XY") erases "cd", leaving "abef", and then
  // inserts at index 2 to give "abXYef". A count past the end is cut to what remains, and a
  // position outside the text deletes nothing.
  if (pos >= 1 && pos <= size && count > 0)
    text.erase(static_cast<size_t>(pos - 1), static_cast<size_t>(std::min(count, size - pos + 1)));
  if (!QXStrIsNull(A[3])) {
    const String insert = VarToStr(A[3]);
    CheckTextLength(static_cast<int64_t>(text.size() + insert.size()));
    // A position below 1 inserts in front and one beyond the end appends. The bound is the size
    // after the deletion, since insert needs an index within the shortened text.
    const int64_t at = pos < 1 ? 0 : std::min<int64_t>(pos - 1, static_cast<int64_t>(text.size()));
    text.insert(static_cast<size_t>(at), insert);
  }
  R = std::move(text);
}

// The text and count of LEFT, RIGHT and REPEAT; false when that settles the result: a null text
// gives null, a null count the text unchanged.
bool TextAndCount(TArgs A, Variant& R, String& AText) {
  if (QXStrIsNull(A[0])) {
    R = Variant::Null();
    return false;
  }
  AText = VarToStr(A[0]);
  if (!QXStrIsNull(A[1])) return true;
  R = AText;
  return false;
}

// The first or last n characters.
template <bool ALeft>
void Side(TArgs A, int, TEval, Variant& R) {
  String text;
  if (!TextAndCount(A, R, text)) return;
  // A negative count gives an empty text and one beyond the size the whole text: LEFT("abc", 5) is
  // "abc". RIGHT needs the upper bound too, or its size minus n would wrap.
  const int64_t n = std::clamp<int64_t>(A[1].AsInt64(), 0, static_cast<int64_t>(text.size()));
  R = ALeft ? text.substr(0, static_cast<size_t>(n)) : text.substr(text.size() - static_cast<size_t>(n));
}

// LOCATE(sub, text [, start]): a start below 1 counts as 1, one beyond the text finds nothing.
void Locate(TArgs A, int AHigh, TEval, Variant& R) {
  R = Variant::Null();
  if (QXStrIsNull(A[0]) || QXStrIsNull(A[1])) return;
  const String sub = VarToStr(A[0]), text = VarToStr(A[1]);
  int64_t start = 1;
  // A null start counts as left out, unlike in InStr, where it makes the result null.
  if (AHigh >= 2 && !QXStrIsNull(A[2])) start = std::max<int64_t>(A[2].AsInt64(), 1);
  // The search starts within the text but the position still counts from its beginning: "b" in
  // "abcb" from 3 starts at index 2, hits index 3 and gives 4.
  R = start > static_cast<int64_t>(text.size()) ? 0 : PositionOf(text.find(sub, static_cast<size_t>(start - 1)));
}

void OctetLength(TArgs A, int, TEval, Variant& R) {
  if (NullResult(A, 0, R)) return;
  // The count is of bytes in UTF-8, not of code units: "a€" takes 1 + 3 = 4.
  const size_t bytes = Utf8Encode(VarToStr(A[0])).size();
  // The function is registered with a 16-bit result, so counts up to 32767 keep that type; larger
  // ones widen instead of wrapping.
  R = bytes <= INT16_MAX ? Variant(static_cast<int16_t>(bytes)) : IntegralValue(static_cast<int64_t>(bytes));
}

void Position(TArgs A, int AHigh, TEval, Variant& R) {
  // The text sought comes first and the text searched second, as in LOCATE and the reverse of
  // INSTR. Nothing found gives 0.
  R = AnyNull(A, AHigh) ? Variant::Null() : Variant(PositionOf(VarToStr(A[1]).find(VarToStr(A[0]))));
}

void Repeat(TArgs A, int, TEval, Variant& R) {
  String text;
  if (!TextAndCount(A, R, text)) return;
  const int64_t n = A[1].AsInt64();
  String result;
  if (n > 0) {
    // The limit is divided instead of multiplying n by the size, as that product could overflow 64
    // bits for a huge n. Passing the limit plus 1 then raises the usual error.
    if (n > CQXExprMaxTextLength / static_cast<int64_t>(text.size())) CheckTextLength(CQXExprMaxTextLength + 1);
    result.reserve(text.size() * static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i) result += text;
  }
  R = std::move(result);
}

void Space(TArgs A, int, TEval, Variant& R) {
  if (NullResult(A, 0, R)) return;
  const int64_t n = A[0].AsInt64();
  if (n > 0) CheckTextLength(n);
  // A negative count becomes 0 before the cast to an unsigned size, where it would turn into an
  // enormous length.
  R = String(static_cast<size_t>(std::max<int64_t>(n, 0)), u' ');
}

void RegExpLike(TArgs A, int AHigh, TEval, Variant& R) {
  // The call takes the pattern first, whereas REGEXP_LIKE has the text first, hence the swapped
  // arguments.
  R = AnyNull(A, AHigh) ? Variant::Null() : Variant(ExecRegExpr(VarToStr(A[1]), VarToStr(A[0])));
}

// ---------------------------------------------------------------------------------------------
// Conditionals and comparisons

bool SameOrBothNull(const Variant& A, const Variant& B) {
  const bool na = QXStrIsNull(A), nb = QXStrIsNull(B);
  // Two nulls count as equal and one null as different, so DECODE can have a search value of null,
  // and nulls never reach the variant comparison.
  if (na || nb) return na && nb;
  return VarCompareValue(A, B) == TVariantRelationship::vrEqual;
}

void Decode(TArgs A, int AHigh, TEval, Variant& R) {
  for (int i = 1; i + 1 <= AHigh; i += 2)
    if (SameOrBothNull(A[0], A[i])) {
      R = A[i + 1];
      return;
    }
  // An even argument count means a default follows the pairs. For DECODE(x, 1, "a", 2, "b", "c")
  // the loop tests A[1] and A[3], and without a match the sixth argument, "c", is the result. With
  // an odd count there is no default and the tested value itself comes back.
  R = (AHigh + 1) % 2 == 0 ? A[AHigh] : A[0];
}

void Nvl(TArgs A, int, TEval, Variant& R) { R = QXStrIsNull(A[0]) ? A[1] : A[0]; }

// The earliest of the greatest (or least) values.
template <TVariantRelationship ABetter>
void Extreme(TArgs A, int AHigh, TEval, Variant& R) {
  R = Variant::Null();
  if (AnyNull(A, AHigh)) return;
  // A later value takes over only when it is strictly better, so GREATEST(3, 7, 7) returns the
  // second argument, in its own variant type.
  int best = 0;
  for (int i = 1; i <= AHigh; ++i)
    if (VarCompareValue(A[i], A[best]) == ABetter) best = i;
  R = A[best];
}

// ---------------------------------------------------------------------------------------------
// Dates

void AddMonths(TArgs A, int AHigh, TEval, Variant& R) {
  if (NullResult(A, AHigh, R)) return;
  const int64_t months = A[1].AsInt64();
  // The bound is ten thousand years of 12 months. It must be tested before the cast, which would
  // otherwise cut a 64-bit count down to some unrelated int.
  if (months < -120000 || months > 120000) throw EConvertError(u"the month count is out of the date range");
  R = IncMonth(DateArg(A[0]), static_cast<int>(months));
}

// Whole months of 31 days between the two calendar dates, as a float.
void MonthsBetween(TArgs A, int AHigh, TEval, Variant& R) {
  if (NullResult(A, AHigh, R)) return;
  int y1, m1, d1, y2, m2, d2;
  DecodeDate(DateArg(A[0]), y1, m1, d1);
  DecodeDate(DateArg(A[1]), y2, m2, d2);
  // A year counts as 12 * 31 = 372 days. From 15 March 2024 back to 1 January 2024 it is (3 * 31 +
  // 15) - (1 * 31 + 1) = 76, and 76 / 31 is about 2.45. The result is positive when the first date
  // is the later one, and times of day play no part.
  R = static_cast<double>(y1 * 372 + m1 * 31 + d1 - y2 * 372 - m2 * 31 - d2) / 31;
}

void LastDay(TArgs A, int, TEval, Variant& R) {
  if (NullResult(A, 0, R)) return;
  int y, m, d, h, n, s, ms;
  DecodeDateTime(DateArg(A[0]), y, m, d, h, n, s, ms);
  // The time of day is carried over, whereas FirstDay drops it. The year is passed along because
  // the length of February depends on it.
  R = EncodeDateTime(y, m, DaysInAMonth(y, m), h, n, s, ms);
}

void FirstDay(TArgs A, int, TEval, Variant& R) {
  if (NullResult(A, 0, R)) return;
  int y, m, d;
  DecodeDate(DateArg(A[0]), y, m, d);
  R = EncodeDate(y, m, 1);
}

void NextDay(TArgs A, int AHigh, TEval, Variant& R) {
  R = Variant::Null();
  if (AnyNull(A, AHigh)) return;
  const double date = DateArg(A[0]).Value;
  const String name = VarToStr(A[1]);
  // The search begins the day after, so a date already on the named weekday gives the one a week
  // later. Adding whole days keeps the time of day. The name is compared with the long day names
  // of the format settings, without regard to case; an unknown name leaves null.
  for (int i = 1; i <= 7; ++i) {
    const TDateTime day(date + i);
    if (AnsiSameText(FormatSettings().LongDayNames[static_cast<size_t>(DayOfWeek(day) - 1)], name)) {
      R = day;
      return;
    }
  }
}

template <bool AMonth>
void NameOf(TArgs A, int, TEval, Variant& R) {
  if (NullResult(A, 0, R)) return;
  const TDateTime date = DateArg(A[0]);
  int y, m, d;
  DecodeDate(date, y, m, d);
  const TFormatSettings& fs = FormatSettings();
  // Month and weekday numbers start at 1 and the name arrays at 0. The names follow the current
  // format settings, so the result depends on the locale.
  R = QXStrToVar(AMonth ? fs.LongMonthNames[static_cast<size_t>(m - 1)]
                        : fs.LongDayNames[static_cast<size_t>(DayOfWeek(date) - 1)]);
}

// 0 day of week, 1 day of year, 2 quarter, 3 week.
template <int APart>
void DayNumber(TArgs A, int, TEval, Variant& R) {
  if (NullResult(A, 0, R)) return;
  const TDateTime date = DateArg(A[0]);
  int y, m, d;
  DecodeDate(date, y, m, d);
  // The order must match the APart values used at registration. May gives quarter 4 / 3 + 1 = 2.
  // Weeks are blocks of seven days from 1 January, whatever its weekday: day 7 gives 13 / 7 = 1
  // and day 8 gives 14 / 7 = 2.
  const int values[] = {DayOfWeek(date), DayOfTheYear(date), (m - 1) / 3 + 1, (DayOfTheYear(date) + 6) / 7};
  R = static_cast<int16_t>(values[APart]);
}

void CurrentDate(TArgs, int, TEval, Variant& R) { R = TDateTime(std::trunc(Now().Value)); }

void CurrentTime(TArgs, int, TEval, Variant& R) {
  const double now = Now().Value;
  // Only the fraction of the day remains, with a day part of 0: 18:00 is 0.75.
  R = TDateTime(now - std::trunc(now));
}

// The settings a date text is written or read with: the thread's names, the given format, the
// date separator the format or text shows, and a two-digit-year window of 50.
TFormatSettings DateSettings(const String& AShortDate, WideChar ADateSeparator) {
  // The changes go into a copy, so the settings that other conversions use stay as they are.
  TFormatSettings fs = FormatSettings();
  fs.ShortDateFormat = AShortDate;
  fs.DateSeparator = ADateSeparator;
  fs.TwoDigitYearCenturyWindow = 50;
  return fs;
}

void ToChar(TArgs A, int AHigh, TEval, Variant& R) {
  if (NullResult(A, 0, R)) return;
  if (AHigh < 1 || QXStrIsNull(A[1])) {
    R = QXStrToVar(VarToStr(A[0]));
    return;
  }
  const String format = VarToStr(A[1]);
  const Variant& v = A[0];
  if (v.VarType() == varDate) {
    WideChar separator = FormatSettings().DateSeparator;
    // The order of this list decides, not the place in the format: "yyyy-mm-dd" gives "-", but a
    // format that also holds a blank gives the blank. Without any of them the separator from the
    // settings stays.
    for (WideChar c : StringView(u" -./\\"))
      if (format.find(c) != String::npos) {
        separator = c;
        break;
      }
    R = QXStrToVar(FormatDateTime(format, v.AsDateTime(), DateSettings(format, separator)));
  } else if (VarIsFMTBcd(v)) {
    R = QXStrToVar(FormatBcd(format, VarToBcd(v)));
  } else if (VarIsSQLTimeStamp(v)) {
    R = QXStrToVar(SQLTimeStampToStr(format, VarToSQLTimeStamp(v)));
  } else if (VarIsNumeric(v) && v.VarType() != varBoolean) {
    // Booleans are kept out of the numeric formatting and are written by the plain conversion
    // below, as are texts; for those the format has no effect.
    R = QXStrToVar(FormatFloat(format, static_cast<Extended>(v.AsDouble())));
  } else {
    R = QXStrToVar(VarToStr(v));
  }
}

// The first character of the text that is no blank, ASCII digit or ASCII letter, or 0.
WideChar SeparatorIn(const String& AText) {
  for (WideChar c : AText)
    if (c != u' ' && !(c >= u'0' && c <= u'9') && !(c >= u'a' && c <= u'z') && !(c >= u'A' && c <= u'Z')) return c;
  return 0;
}

template <bool ATime>
void ToDate(TArgs A, int AHigh, TEval, Variant& R) {
  if (NullResult(A, 0, R)) return;
  const String text = VarToStr(A[0]);
  const bool formatted = AHigh >= 1 && !QXStrIsNull(A[1]);
  // Taking the separator from the text itself lets "2024-05-01" be read with "-" whatever the
  // settings say. With ATime it serves as the time separator, ":" for "10:30".
  const WideChar separator = SeparatorIn(text);
  if (ATime) {
    TFormatSettings fs = DateSettings(FormatSettings().ShortDateFormat, FormatSettings().DateSeparator);
    fs.ShortTimeFormat = formatted ? VarToStr(A[1]) : FormatSettings().ShortTimeFormat;
    fs.TimeSeparator = separator;
    R = StrToTime(text, fs);
  } else {
    R = StrToDate(text, DateSettings(formatted ? VarToStr(A[1]) : FormatSettings().ShortDateFormat, separator));
  }
}

void ToNumber(TArgs A, int, TEval, Variant& R) {
  R = QXStrIsNull(A[0]) ? Variant::Null() : VarAsType(A[0], varDouble);
}

// The date-time parts 0 year .. 6 millisecond by unit name, or -1.
int DatePartIndex(const String& AUnit) {
  // The index is used directly into the parts of DecodeDateTime and into the interval fields in
  // Extract, so the order of the names must stay the same as theirs.
  static const char16_t* const CNames[] = {u"YEAR", u"MONTH", u"DAY", u"HOUR", u"MINUTE", u"SECOND", u"FRAC_SECOND"};
  for (int i = 0; i < 7; ++i)
    if (AUnit == CNames[i]) return i;
  return -1;
}

void Extract(TArgs A, int AHigh, TEval, Variant& R) {
  if (NullResult(A, AHigh, R)) return;
  const int part = DatePartIndex(UnitOf(A[0]));
  if (part < 0) TypeMismatch();
  if (QXVarIsSQLTimeInterval(A[1])) {
    const TQXSQLTimeInterval i = QXVar2SQLTimeInterval(A[1]);
    // The fraction is widened to 64 bits before the multiplication, so that the product cannot
    // overflow a 32-bit integer.
    const int64_t fields[] = {i.Years, i.Months, i.Days, i.Hours, i.Minutes, i.Seconds, int64_t{i.Fractions} * 1000};
    R = IntegralValue(fields[part]);
    return;
  }
  int parts[7];
  DecodeDateTime(DateArg(A[1]), parts[0], parts[1], parts[2], parts[3], parts[4], parts[5], parts[6]);
  // FRAC_SECOND is given in microseconds, though a date-time resolves milliseconds here: 250 ms
  // gives 250000. TimestampAdd and TimestampDiff use the same unit.
  R = static_cast<int32_t>(part == 6 ? parts[6] * 1000 : parts[part]);
}

// Units of TIMESTAMPADD and TIMESTAMPDIFF.
QX_ENUM(TTimeUnit, tuFracSecond, tuSecond, tuMinute, tuHour, tuDay, tuWeek, tuMonth, tuQuarter, tuYear)

TTimeUnit TimeUnitOf(const Variant& AValue) {
  // The index is cast to TTimeUnit, so the names must stand in the order of its values.
  static const char16_t* const CNames[] = {u"FRAC_SECOND", u"SECOND", u"MINUTE", u"HOUR", u"DAY",
                                           u"WEEK",        u"MONTH",  u"QUARTER", u"YEAR"};
  const String unit = UnitOf(AValue);
  for (int i = 0; i < 9; ++i)
    if (unit == CNames[i]) return static_cast<TTimeUnit>(i);
  TypeMismatch();
}

void TimestampAdd(TArgs A, int AHigh, TEval, Variant& R) {
  if (NullResult(A, AHigh, R)) return;
  const TTimeUnit unit = TimeUnitOf(A[0]);
  const int64_t n = A[1].AsInt64();
  const double d = DateArg(A[2]).Value;
  auto months = [&](int64_t AFactor) {
    // Beyond the calendar's ten thousand years either way; bounding first keeps the product small.
    if (n < -120000 || n > 120000) throw EConvertError(u"the count is out of the date range");
    // Quarters and years are added as 3 and 12 calendar months, so two quarters move the date by 6
    // months and not by a fixed number of days.
    return Variant(IncMonth(TDateTime(d), static_cast<int>(n * AFactor)));
  };
  switch (unit) {
    // The count is in microseconds and the integer division drops what is below a millisecond:
    // 1500 adds 1 ms and 999 adds nothing.
    case TTimeUnit::tuFracSecond: R = TDateTime((d * 86400000 + static_cast<double>(n / 1000)) / 86400000); break;
    case TTimeUnit::tuSecond: R = (d * 86400 + static_cast<double>(n)) / 86400; break;
    case TTimeUnit::tuMinute: R = (d * 1440 + static_cast<double>(n)) / 1440; break;
    // The date is scaled to the unit, the count added and the sum scaled back: 45000.5 plus 6
    // hours is (1080012 + 6) / 24 = 45000.75. The cases for seconds and minutes work the same way.
    case TTimeUnit::tuHour: R = (d * 24 + static_cast<double>(n)) / 24; break;
    case TTimeUnit::tuDay: R = d + static_cast<double>(n); break;
    case TTimeUnit::tuWeek: R = d + 7 * static_cast<double>(n); break;
    case TTimeUnit::tuMonth: R = months(1); break;
    case TTimeUnit::tuQuarter: R = months(3); break;
    case TTimeUnit::tuYear: R = months(12); break;
  }
}

// The span is counted in whole milliseconds first: two date-times a whole number of minutes
// apart often differ by a hair less in floating point, and truncating that would lose a unit.
void TimestampDiff(TArgs A, int AHigh, TEval, Variant& R) {
  if (NullResult(A, AHigh, R)) return;
  const TTimeUnit unit = TimeUnitOf(A[0]);
  // The third argument minus the second, so the result is positive when the third is later.
  const double span = (DateArg(A[2]).Value - DateArg(A[1]).Value) * 86400000;
  // Far beyond the calendar's range, and small enough for microseconds in 64 bits.
  if (!(std::fabs(span) < 9.2e15)) throw EConvertError(u"the span is out of the date range");
  const int64_t ms = std::llround(span);
  const double x = static_cast<double>(ms) / 86400000;
  constexpr int64_t CDay = 86400000;
  switch (unit) {
    case TTimeUnit::tuFracSecond: R = ms * 1000; break;
    case TTimeUnit::tuSecond: R = IntegralValue(ms / 1000); break;
    // Integer division truncates toward zero, so only complete units count in either direction:
    // 119 seconds is 1 minute and -119 seconds is -1.
    case TTimeUnit::tuMinute: R = IntegralValue(ms / 60000); break;
    case TTimeUnit::tuHour: R = IntegralValue(ms / 3600000); break;
    case TTimeUnit::tuDay: R = IntegralValue(ms / CDay); break;
    case TTimeUnit::tuWeek: R = IntegralValue(ms / (7 * CDay)); break;
    // An average month is 365.25 / 12 = 30.4375 days, so 31 days make 1 month and 30 days none.
    // Quarters are whole months divided by 3 and truncated again.
    case TTimeUnit::tuMonth: R = IntegralValue(std::trunc(x / 30.4375)); break;
    case TTimeUnit::tuQuarter: R = IntegralValue(std::trunc(std::trunc(x / 30.4375) / 3)); break;
    case TTimeUnit::tuYear: {
      const double years = x / 365;
      // A positive span of an exact multiple of 365 days counts as that many years and is returned
      // as a float; 365 / 365.25 would truncate to 0. Other spans use the average year: 400 days
      // give 1.
      R = years > 0 && years == std::trunc(years) ? Variant(years) : IntegralValue(std::trunc(x / 365.25));
      break;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Conversions

bool IsNameIn(const String& AName, std::initializer_list<const char16_t*> ANames) {
  for (const char16_t* n : ANames)
    if (AName == n) return true;
  return false;
}

// A wide system string becomes a plain text before a float conversion.
Variant AsFloatSource(const Variant& AValue) {
  return AValue.VarType() == varOleStr ? Variant(VarToStr(AValue)) : AValue;
}

void Convert(TArgs A, int AHigh, TEval, Variant& R) {
  if (NullResult(A, AHigh, R)) return;
  const String type = UnitOf(A[0]);
  const Variant& v = A[1];
  if (type == u"BIGINT") {
    R = VarAsType(v, varInt64);
  } else if (type == u"BIT") {
    R = VarAsType(v, varBoolean);
  } else if (IsNameIn(type, {u"CHAR", u"VARCHAR", u"LONGVARCHAR", u"VARBINARY", u"LONGVARBINARY"})) {
    // The binary type names share the string conversion of the character types; the names with W
    // below give a Unicode string instead.
    R = VarAsType(v, varString);
  } else if (IsNameIn(type, {u"WCHAR", u"WVARCHAR", u"WLONGVARCHAR"})) {
    R = VarAsType(v, varUString);
  } else if (type == u"DECIMAL" || type == u"NUMERIC") {
    R = VarFMTBcdCreate(VarToBcd(v));
  } else if (type == u"DOUBLE" || type == u"FLOAT") {
    R = VarAsType(AsFloatSource(v), varDouble);
  } else if (type == u"REAL") {
    R = VarAsType(AsFloatSource(v), varSingle);
  } else if (type == u"INTEGER") {
    R = VarAsType(v, varInteger);
  } else if (type == u"SMALLINT") {
    R = VarAsType(v, varSmallint);
  } else if (type == u"TINYINT") {
    R = VarAsType(v, varShortInt);
  } else if (type == u"GUID") {
    // The round trip brings the text into the uniform form that GUIDToString writes.
    R = GUIDToString(StringToGUID(VarToStr(v)));
  } else if (type == u"DATE") {
    // DATE and TIME split the value into its whole days and its fraction, and both come back as
    // plain floats, not as date-time variants.
    R = std::trunc(DateArg(v).Value);
  } else if (type == u"TIME") {
    const double d = DateArg(v).Value;
    R = d - std::trunc(d);
  } else if (type == u"TIMESTAMP") {
    R = VarSQLTimeStampCreate(DateArg(v));
  } else if (type == u"INTERVAL" || type.starts_with(u"INTERVAL_")) {
    static const char16_t* const CKinds[] = {
        u"INTERVAL_YEAR",           u"INTERVAL_MONTH",         u"INTERVAL_YEAR_TO_MONTH",
        u"INTERVAL_DAY",            u"INTERVAL_HOUR",          u"INTERVAL_MINUTE",
        u"INTERVAL_SECOND",         u"INTERVAL_DAY_TO_HOUR",   u"INTERVAL_DAY_TO_MINUTE",
        u"INTERVAL_DAY_TO_SECOND",  u"INTERVAL_HOUR_TO_MINUTE", u"INTERVAL_HOUR_TO_SECOND",
        u"INTERVAL_MINUTE_TO_SECOND"};
    // The prefix only selects this branch. Apart from the bare INTERVAL, the name must be one of
    // the listed kinds, so a misspelt one raises the error before the value is converted.
    bool known = type == u"INTERVAL";
    for (const char16_t* k : CKinds) known = known || type == k;
    if (!known) TypeMismatch();
    R = QXVarSQLTimeIntervalCreate(QXVar2SQLTimeInterval(v));
  } else {
    TypeMismatch();
  }
}

void NewGuid(TArgs, int, TEval, Variant& R) { R = GUIDToString(CreateGUID()); }

}  // namespace

void QXStanExprFuncsInitialize() {
  // Seeds the generator behind RAND once, before any expression can draw from it.
  Randomize();
  TQXExpressionManager& m = *QXExpressionManager();
  // The short aliases hold inside this function only and keep each registration on one line; A is
  // a result type here, not the argument array of the routines.
  constexpr SK U = SK::ckUnknown, F = SK::ckField, C = SK::ckConst;
  constexpr DT X = DT::dtUnknown, D = DT::dtDouble, I = DT::dtInt32, S = DT::dtInt16, A = DT::dtAnsiString,
               T = DT::dtDateTime;
  // The two numbers before the letter string are the fewest and the most arguments. The routines
  // depend on them: they read the required arguments without looking at AHigh and test AHigh only
  // for optional ones. Lowering a minimum, say that of LEFT, would make its routine read past the
  // arguments.
  m.AddFunction(u"ABS", U, 0, D, -1, 1, 1, u"f", &Float1<Abs>);
  m.AddFunction(u"CEIL", U, 0, I, -1, 1, 1, u"f", &Integral1<Ceil>);
  m.AddFunction(u"COS", U, 0, D, -1, 1, 1, u"f", &Float1<Cos>);
  m.AddFunction(u"COSH", U, 0, D, -1, 1, 1, u"f", &Float1<Cosh>);
  m.AddFunction(u"EXP", U, 0, D, -1, 1, 1, u"f", &Float1<Exp>);
  m.AddFunction(u"FLOOR", U, 0, I, -1, 1, 1, u"f", &Integral1<Floor>);
  m.AddFunction(u"LN", U, 0, D, -1, 1, 1, u"f", &Float1<Ln>);
  m.AddFunction(u"LOG", U, 0, D, -1, 1, 2, u"ff", &Log);
  m.AddFunction(u"MOD", U, 0, I, -1, 2, 2, u"ii", &Mod);
  m.AddFunction(u"POWER", U, 0, D, -1, 2, 2, u"ff", &Power2);
  m.AddFunction(u"ROUND", U, 0, D, -1, 1, 2, u"fs", &FloatIgnoring2nd<Round>);
  m.AddFunction(u"SIGN", U, 0, I, -1, 1, 1, u"f", &Sign);
  m.AddFunction(u"SIN", U, 0, D, -1, 1, 1, u"f", &Float1<Sin>);
  m.AddFunction(u"SINH", U, 0, D, -1, 1, 1, u"f", &Float1<Sinh>);
  m.AddFunction(u"SQRT", U, 0, D, -1, 1, 1, u"f", &Float1<Sqrt>);
  m.AddFunction(u"TAN", U, 0, D, -1, 1, 1, u"f", &Float1<Tan>);
  m.AddFunction(u"TANH", U, 0, D, -1, 1, 1, u"f", &Float1<Tanh>);
  m.AddFunction(u"TRUNC", U, 0, D, -1, 1, 2, u"fs", &FloatIgnoring2nd<Trunc>);
  m.AddFunction(u"ROWNUM", F, -1, I, -1, 0, 0, u"", &RowNum);
  m.AddFunction(u"DATABASE", F, -1, A, -1, 0, 0, u"", &Database);
  m.AddFunction(u"USER", F, -1, A, -1, 0, 0, u"", &User);
  m.AddFunction(u"CHR", U, 0, A, -1, 1, 1, u"i", &Chr);
  m.AddFunction(u"CONCAT", U, 0, X, 0, 2, 2, u"ss", &Concat);
  m.AddFunction(u"INITCAP", U, 0, X, 0, 1, 1, u"s", &InitCap);
  m.AddFunction(u"LPAD", U, 0, X, 0, 2, 3, u"sis", &Pad<true>);
  m.AddFunction(u"RPAD", U, 0, X, 0, 2, 3, u"sis", &Pad<false>);
  m.AddFunction(u"REPLACE", U, 0, X, 0, 2, 3, u"sss", &Replace);
  m.AddFunction(u"TRANSLATE", U, 0, X, 0, 3, 3, u"sss", &Translate);
  m.AddFunction(u"ASCII", U, 0, I, -1, 1, 1, u"a", &Ascii);
  m.AddFunction(u"INSTR", U, 0, I, -1, 2, 4, u"ssii", &InStr);
  m.AddFunction(u"LENGTH", U, 0, I, -1, 1, 1, u"s", &Length);
  m.AddFunction(u"ADD_MONTHS", U, 0, T, -1, 2, 2, u"di", &AddMonths);
  m.AddFunction(u"MONTHS_BETWEEN", U, 0, I, -1, 2, 2, u"dd", &MonthsBetween);
  m.AddFunction(u"LAST_DAY", U, 0, T, -1, 1, 1, u"d", &LastDay);
  m.AddFunction(u"FIRST_DAY", U, 0, T, -1, 1, 1, u"d", &FirstDay);
  m.AddFunction(u"NEXT_DAY", U, 0, T, -1, 2, 2, u"ds", &NextDay);
  m.AddFunction(u"TO_CHAR", U, 0, A, -1, 1, 2, u"*s", &ToChar);
  m.AddFunction(u"TO_DATE", U, 0, T, -1, 1, 2, u"ss", &ToDate<false>);
  m.AddFunction(u"TO_TIME", U, 0, T, -1, 1, 2, u"ss", &ToDate<true>);
  m.AddFunction(u"TO_NUMBER", U, 0, D, -1, 1, 2, u"ss", &ToNumber);
  // At least a value, one search value and one result are required; INT32_MAX leaves the list open
  // for more pairs and a default, which the routine tells apart by the argument count.
  m.AddFunction(u"DECODE", U, 2, X, 2, 3, INT32_MAX, u"***", &Decode);
  m.AddFunction(u"NVL", U, 0, X, 0, 2, 2, u"**", &Nvl);
  m.AddFunction(u"GREATEST", U, 0, X, 0, 1, INT32_MAX, u"*", &Extreme<TVariantRelationship::vrGreaterThan>);
  m.AddFunction(u"LEAST", U, 0, X, 0, 1, INT32_MAX, u"*", &Extreme<TVariantRelationship::vrLessThan>);
  m.AddFunction(u"REGEXP_LIKE", U, 0, DT::dtBoolean, -1, 2, 2, u"ss", &RegExpLike);
  m.AddFunction(u"INSERT", U, 0, A, -1, 4, 4, u"siis", &Insert);
  m.AddFunction(u"LEFT", U, 0, A, -1, 2, 2, u"si", &Side<true>);
  m.AddFunction(u"LOCATE", U, 0, I, -1, 2, 3, u"ssi", &Locate);
  m.AddFunction(u"OCTET_LENGTH", U, 0, S, -1, 1, 1, u"s", &OctetLength);
  m.AddFunction(u"POSITION", U, 0, I, -1, 2, 2, u"ss", &Position);
  m.AddFunction(u"REPEAT", U, 0, A, -1, 2, 2, u"si", &Repeat);
  m.AddFunction(u"RIGHT", U, 0, A, -1, 2, 2, u"si", &Side<false>);
  m.AddFunction(u"SPACE", U, 0, A, -1, 1, 1, u"i", &Space);
  m.AddFunction(u"ACOS", U, 0, D, -1, 1, 1, u"f", &ArcInUnitRange<ArcCos>);
  m.AddFunction(u"ASIN", U, 0, D, -1, 1, 1, u"f", &ArcInUnitRange<ArcSin>);
  m.AddFunction(u"ATAN", U, 0, D, -1, 1, 1, u"f", &Float1<ArcTan>);
  m.AddFunction(u"ATAN2", U, 0, D, -1, 2, 2, u"ff", &ATan2);
  m.AddFunction(u"CEILING", U, 0, I, -1, 1, 1, u"f", &Integral1<Ceil>);
  m.AddFunction(u"COT", U, 0, D, -1, 1, 1, u"f", &CotF);
  m.AddFunction(u"DEGREES", U, 0, D, -1, 1, 1, u"f", &Float1<Degrees>);
  m.AddFunction(u"LOG10", U, 0, D, -1, 1, 1, u"f", &Float1<Log10>);
  m.AddFunction(u"PI", C, 0, D, -1, 0, 0, u"", &Pi);
  m.AddFunction(u"RADIANS", U, 0, D, -1, 1, 1, u"f", &Float1<Radians>);
  m.AddFunction(u"RAND", U, 0, X, 0, 0, 2, u"*i", &Rand);
  m.AddFunction(u"CURRENT_DATE", C, -1, T, -1, 0, 0, u"", &CurrentDate);
  m.AddFunction(u"CURRENT_TIME", C, -1, T, -1, 0, 0, u"", &CurrentTime);
  m.AddFunction(u"DAYNAME", U, 0, A, -1, 1, 1, u"d", &NameOf<false>);
  m.AddFunction(u"DAYOFWEEK", U, 0, S, -1, 1, 1, u"d", &DayNumber<0>);
  m.AddFunction(u"DAYOFYEAR", U, 0, S, -1, 1, 1, u"d", &DayNumber<1>);
  m.AddFunction(u"EXTRACT", U, 0, I, -1, 2, 2, u"sd", &Extract);
  m.AddFunction(u"MONTHNAME", U, 0, A, -1, 1, 1, u"d", &NameOf<true>);
  m.AddFunction(u"QUARTER", U, 0, S, -1, 1, 1, u"d", &DayNumber<2>);
  m.AddFunction(u"TIMESTAMPADD", U, 0, T, -1, 3, 3, u"sid", &TimestampAdd);
  m.AddFunction(u"TIMESTAMPDIFF", U, 0, I, -1, 3, 3, u"sdd", &TimestampDiff);
  m.AddFunction(u"WEEK", U, 0, S, -1, 1, 1, u"d", &DayNumber<3>);
  m.AddFunction(u"CONVERT", U, 0, X, -1, 2, 2, u"s*", &Convert);
  m.AddFunction(u"NEWGUID", C, -1, DT::dtGUID, -1, 0, 0, u"", &NewGuid);

  // Each pair holds the existing name first and the new one second. The order matters where a
  // synonym builds on another: CHAR_LENGTH is introduced for LENGTH before CHARACTER_LENGTH refers
  // to it.
  static const char16_t* const CSynonyms[][2] = {
      {u"TRIMLEFT", u"LTRIM"},       {u"TRIMRIGHT", u"RTRIM"},      {u"SUBSTRING", u"SUBSTR"},
      {u"GETDATE", u"SYSDATE"},      {u"GETDATE", u"TODAY"},        {u"CHR", u"CHAR"},
      {u"LENGTH", u"CHAR_LENGTH"},   {u"CHAR_LENGTH", u"CHARACTER_LENGTH"}, {u"LOWER", u"LCASE"},
      {u"UPPER", u"UCASE"},          {u"TRUNC", u"TRUNCATE"},       {u"GETDATE", u"CURRENT_TIMESTAMP"},
      {u"CURRENT_DATE", u"CURDATE"}, {u"CURRENT_TIME", u"CURTIME"}, {u"DAY", u"DAYOFMONTH"},
      {u"GETDATE", u"NOW"},          {u"NVL", u"IFNULL"}};
  for (const auto& s : CSynonyms) m.AddSynonym(s[0], s[1]);
}

}  // namespace Quonix
