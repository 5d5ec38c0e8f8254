/*
 * Computes with SQL intervals held as a sign, a kind and unsigned fields. Arithmetic follows one
 * path: Total reduces the fields to a single count of months or milliseconds, the count is
 * combined with another, and Distribute spreads it back over the fields of the kind. Comparison is
 * a subtraction whose result is inspected, and a cast spreads the same count over another kind.
 * Text is read by a small parser that picks the kind from the delimiters it meets. The variant
 * type wraps the same object, and QXStanSQLTimeIntInitialize has to run before an interval variant
 * can be created.
 */
#include "uQXStanSQLTimeInt.h"

#include <atomic>
#include <memory>

#include "RtlDateTime.h"
#include "RtlExcept.h"
#include "RtlFormat.h"
#include "RtlString.h"
#include "RtlVarCustom.h"
#include "uQXStanResStrs.h"

namespace Quonix {

namespace {

using K = TQXSQLTimeIntervalKind;

constexpr int64_t C_MSecsPerSec = 1000;
constexpr int64_t C_MSecsPerMin = 60 * C_MSecsPerSec;
constexpr int64_t C_MSecsPerHour = 60 * C_MSecsPerMin;
constexpr int64_t C_MSecsPerDay = 24 * C_MSecsPerHour;

[[noreturn]] void NotInitialized() { throw EVariantError(S_QX_StanSQLTimeIntNotInit); }
[[noreturn]] void Incompatible() { throw EVariantError(S_QX_StanSQLTimeIntIncompat); }
[[noreturn]] void InvalidText(const String& AText) { throw EVariantError(Format(S_QX_StanSQLTimeIntInvalid, {AText})); }

// A record filled elsewhere can carry a number outside the enumeration in Kind, so both ends are
// checked.
bool KindInRange(K AKind) { return Ord(AKind) >= 0 && Ord(AKind) < EnumCount<K>(); }

// Narrows a count to the width of a record field. Only the upper bound is tested, so callers must
// pass a count that is not negative.
uint32_t Field(int64_t AValue) {
  if (AValue > UINT32_MAX) throw EVariantOverflowError(S_QX_StanSQLTimeIntOverflow);
  return static_cast<uint32_t>(AValue);
}

// The magnitude: months for year-month kinds, milliseconds for day-time kinds.
int64_t Total(const TQXSQLTimeInterval& I) {
  // The first field is widened before the multiplication. In 32 bits the day-time sum below would
  // already overflow at 50 days, which are 4,320,000,000 milliseconds.
  if (QXSQLTimeIntervalIsYearMonth(I.Kind)) return int64_t{I.Years} * 12 + I.Months;
  if (QXSQLTimeIntervalIsDayTime(I.Kind))
    return (((int64_t{I.Days} * 24 + I.Hours) * 60 + I.Minutes) * 60 + I.Seconds) * 1000 + I.Fractions;
  NotInitialized();
}

// Clears the magnitudes and spreads the absolute total over the fields of the kind, each taking
// whole units and passing the rest on; units finer than the kind's last field are dropped.
void Distribute(TQXSQLTimeInterval& I, int64_t ATotal) {
  // Days shares its storage with Years and Hours with Months, so these five assignments clear the
  // day-time fields as well.
  I.Years = I.Months = I.Minutes = I.Seconds = I.Fractions = 0;
  int64_t r = ATotal;
  // Takes the whole units out of r and leaves the remainder for the next finer field, so the calls
  // must run from the coarsest unit to the finest. For itDay2Second, 93,784,005 ms gives 1 day, 2
  // hours, 3 minutes, 4 seconds and a remainder of 5 for Fractions.
  auto take = [&r](int64_t unit) {
    int64_t n = r / unit;
    r %= unit;
    return Field(n);
  };
  switch (I.Kind) {
    case K::itYear: I.Years = Field(r / 12); break;
    case K::itMonth: I.Months = Field(r); break;
    case K::itYear2Month: I.Years = take(12); I.Months = Field(r); break;
    case K::itDay: I.Days = take(C_MSecsPerDay); break;
    case K::itHour: I.Hours = take(C_MSecsPerHour); break;
    case K::itMinute: I.Minutes = take(C_MSecsPerMin); break;
    case K::itSecond: I.Seconds = take(C_MSecsPerSec); break;
    case K::itDay2Hour: I.Days = take(C_MSecsPerDay); I.Hours = take(C_MSecsPerHour); break;
    case K::itDay2Minute:
      I.Days = take(C_MSecsPerDay);
      I.Hours = take(C_MSecsPerHour);
      I.Minutes = take(C_MSecsPerMin);
      break;
    case K::itDay2Second:
      I.Days = take(C_MSecsPerDay);
      I.Hours = take(C_MSecsPerHour);
      I.Minutes = take(C_MSecsPerMin);
      I.Seconds = take(C_MSecsPerSec);
      I.Fractions = Field(r);
      break;
    case K::itHour2Minute: I.Hours = take(C_MSecsPerHour); I.Minutes = take(C_MSecsPerMin); break;
    case K::itHour2Second:
      I.Hours = take(C_MSecsPerHour);
      I.Minutes = take(C_MSecsPerMin);
      I.Seconds = take(C_MSecsPerSec);
      I.Fractions = Field(r);
      break;
    case K::itMinute2Second:
      I.Minutes = take(C_MSecsPerMin);
      I.Seconds = take(C_MSecsPerSec);
      I.Fractions = Field(r);
      break;
    default: NotInitialized();
  }
}

// The two families do not mix, because a month has no fixed length in milliseconds. itUnknown
// belongs to neither, so it is not compatible even with itself.
bool Compatible(K A, K B) {
  return (QXSQLTimeIntervalIsYearMonth(A) && QXSQLTimeIntervalIsYearMonth(B)) ||
         (QXSQLTimeIntervalIsDayTime(A) && QXSQLTimeIntervalIsDayTime(B));
}

// A time stamp as milliseconds on one continuous day count (days since 1899-12-30), so that
// moving it is exact integer arithmetic on either side of that day.
int64_t StampToMSecs(const TSQLTimeStamp& T) {
  const int64_t days = static_cast<int64_t>(EncodeDate(T.Year, T.Month, T.Day).Value);
  return days * C_MSecsPerDay + T.Hour * C_MSecsPerHour + T.Minute * C_MSecsPerMin + T.Second * C_MSecsPerSec +
         T.Fractions;
}

TSQLTimeStamp MSecsToStamp(int64_t AMSecs) {
  int64_t days = AMSecs / C_MSecsPerDay, ms = AMSecs % C_MSecsPerDay;
  // Division truncates towards zero, so a moment before the base day leaves a negative remainder.
  // Borrowing a day makes the time of day positive: -1 ms becomes day -1 and 86,399,999 ms, which
  // is 23:59:59.999 on 1899-12-29.
  if (ms < 0) ms += C_MSecsPerDay, --days;
  int y, m, d;
  DecodeDate(TDateTime(static_cast<double>(days)), y, m, d);
  TSQLTimeStamp T;
  T.Year = static_cast<int16_t>(y);
  T.Month = static_cast<uint16_t>(m);
  T.Day = static_cast<uint16_t>(d);
  T.Hour = static_cast<uint16_t>(ms / C_MSecsPerHour);
  T.Minute = static_cast<uint16_t>(ms % C_MSecsPerHour / C_MSecsPerMin);
  T.Second = static_cast<uint16_t>(ms % C_MSecsPerMin / C_MSecsPerSec);
  T.Fractions = static_cast<uint32_t>(ms % C_MSecsPerSec);
  return T;
}

// Text reading. Numbers are unsigned decimal digits that fit 32 bits.
class TParser {
 public:
  explicit TParser(const String& AText) : FText(AText) {}
  const String& Text() const { return FText; }
  bool AtEnd() const { return FPos >= FText.size(); }
  // ASign is written only for a minus, so the caller sets it to 1 first, and a plus met by a later
  // call does not undo an earlier minus. At most one sign is consumed per call.
  void SkipBlanksAndSign(int& ASign) {
    while (!AtEnd() && FText[FPos] == u' ') ++FPos;
    if (!AtEnd() && (FText[FPos] == u'-' || FText[FPos] == u'+')) {
      if (FText[FPos] == u'-') ASign = -1;
      ++FPos;
    }
  }
  bool RestContains(char16_t c) const { return FText.find(c, FPos) != String::npos; }
  // The text up to the delimiter (or the end when it is missing); moves past the delimiter.
  StringView Until(char16_t ADelim) {
    // The returned view points into FText and is valid only as long as the parser lives. With the
    // delimiter missing, FPos lands on the end of the text, which is what AtEnd then reports.
    size_t end = FText.find(ADelim, FPos);
    size_t stop = end == String::npos ? FText.size() : end;
    StringView r(FText.data() + FPos, stop - FPos);
    FPos = end == String::npos ? stop : end + 1;
    return r;
  }
  uint32_t Number(StringView ADigits) const {
    if (ADigits.empty()) InvalidText(FText);
    uint64_t v = 0;
    for (char16_t c : ADigits) {
      if (c < u'0' || c > u'9') InvalidText(FText);
      v = v * 10 + static_cast<uint64_t>(c - u'0');
      // Testing after each digit keeps v within 32 bits before the next multiplication by ten, so
      // the 64-bit accumulator cannot wrap however long the digit string is.
      if (v > UINT32_MAX) InvalidText(FText);
    }
    return static_cast<uint32_t>(v);
  }
  // Fraction digits as milliseconds: ".5" is 500, ".05" is 50, ".007" is 7; digits beyond the
  // third (below a millisecond) are dropped.
  uint32_t Milliseconds(StringView ADigits) const {
    if (ADigits.empty()) InvalidText(FText);
    uint32_t ms = 0;
    for (size_t i = 0; i < ADigits.size(); ++i) {
      char16_t c = ADigits[i];
      // Digits past the third do not count towards the value but are still checked, so "1234x" is
      // rejected rather than read as 123.
      if (c < u'0' || c > u'9') InvalidText(FText);
      if (i < 3) ms = ms * 10 + static_cast<uint32_t>(c - u'0');
    }
    // Pads short fractions on the right: "5" leaves the loop above as 5 and is multiplied by ten
    // twice, giving 500.
    for (size_t i = ADigits.size(); i < 3; ++i) ms *= 10;
    return ms;
  }

 private:
  String FText;
  size_t FPos = 0;
};

}  // namespace

bool QXSQLTimeIntervalIsYearMonth(TQXSQLTimeIntervalKind AKind) {
  return AKind == K::itYear || AKind == K::itMonth || AKind == K::itYear2Month;
}

bool QXSQLTimeIntervalIsDayTime(TQXSQLTimeIntervalKind AKind) {
  // Relies on the order of the enumeration: day-time kinds form two runs, itDay to itSecond and
  // itDay2Hour to itMinute2Second, with itYear2Month between them. A kind added or moved in the
  // enumeration has to respect these runs.
  return (Ord(AKind) >= Ord(K::itDay) && Ord(AKind) <= Ord(K::itSecond)) ||
         (Ord(AKind) >= Ord(K::itDay2Hour) && Ord(AKind) <= Ord(K::itMinute2Second));
}

bool QXSQLTimeIntervalIsBlank(const TQXSQLTimeInterval& AValue) {
  // Years and Months also stand for Days and Hours, as they share storage. An interval of zero
  // length is therefore blank whatever its kind and sign are, and AddSigned, CastToKind and
  // MoveStamp take their short way out for it.
  return (AValue.Sign == 0 && AValue.Kind == K::itUnknown) ||
         (AValue.Years == 0 && AValue.Months == 0 && AValue.Minutes == 0 && AValue.Seconds == 0 &&
          AValue.Fractions == 0);
}

// =============================================================================================
// Text

String QXSQLTimeInterval2Str(const TQXSQLTimeInterval& I) {
  // The blank test comes before the kind test, so the null interval gives an empty string instead
  // of raising.
  if (QXSQLTimeIntervalIsBlank(I)) return String();
  if (I.Kind == K::itUnknown || !KindInRange(I.Kind)) NotInitialized();
  // Fills up with zeros but never cuts: 7 at width 2 becomes "07", while 123 stays "123".
  auto pad = [](uint32_t v, size_t width) {
    String s = UIntToStr(v);
    return s.size() < width ? String(width - s.size(), u'0') + s : s;
  };
  String r;
  if (QXSQLTimeIntervalIsYearMonth(I.Kind)) {
    // A kind that uses only Months still prints both parts, so 14 months of kind itMonth come out
    // as "0-14".
    r = UIntToStr(I.Years) + u"-" + pad(I.Months, 2);
  } else {
    if (I.Kind == K::itDay)
      r = UIntToStr(I.Days);
    else if (I.Kind == K::itDay2Hour || I.Kind == K::itDay2Minute || I.Kind == K::itDay2Second)
      r = UIntToStr(I.Days) + u" " + pad(I.Hours, 2) + u":" + pad(I.Minutes, 2) + u":" + pad(I.Seconds, 2);
    else
      r = UIntToStr(I.Hours) + u":" + pad(I.Minutes, 2) + u":" + pad(I.Seconds, 2);
    // The padding keeps the value when the text is read back: 7 ms is written ".007", whereas ".7"
    // would be read as 700 ms.
    if (I.Fractions != 0) r += u"." + pad(I.Fractions, 3);
  }
  return I.Sign < 0 ? u"-" + r : r;
}

TQXSQLTimeInterval QXStr2SQLTimeInterval(const String& AText) {
  TQXSQLTimeInterval I = C_NullSQLTimeInterval;
  const String text = TrimRight(AText);
  // Text that is empty after trimming is the null interval, not an error, which mirrors the empty
  // string written for a blank interval.
  if (text.empty()) return I;
  TParser p(text);
  int sign = 1;
  p.SkipBlanksAndSign(sign);
  // A leading sign has been consumed by now, so a minus still ahead can only be the delimiter
  // between years and months.
  if (p.RestContains(u'-')) {
    I.Years = p.Number(p.Until(u'-'));
    I.Months = p.Number(p.Until(u' '));
    I.Kind = K::itYear2Month;
  } else {
    // Passes blanks that follow the sign, so that in "- 3" the blank is not taken for the one that
    // ends the day count.
    p.SkipBlanksAndSign(sign);
    if (p.RestContains(u' ')) {
      I.Days = p.Number(p.Until(u' '));
      I.Kind = K::itDay;
    }
    // Skips further blanks between the days and the time, as in "3  04:05:06".
    p.SkipBlanksAndSign(sign);
    if (p.RestContains(u':')) {
      I.Hours = p.Number(p.Until(u':'));
      I.Minutes = p.Number(p.Until(u':'));
      // Seconds and fractions are optional: "4:05" ends after the minutes and leaves both at 0. In
      // "4:05:06.5" the seconds stop at the point and the rest is read as 500 ms.
      if (!p.AtEnd()) I.Seconds = p.Number(p.Until(u'.'));
      if (!p.AtEnd()) I.Fractions = p.Milliseconds(p.Until(u'\0'));
      // The kind depends only on whether a day count came first, so "3 04:05" is itDay2Second and
      // "04:05" is itHour2Second. Narrower kinds are not recovered from text; CastToKind can set
      // them afterwards.
      I.Kind = I.Kind == K::itDay ? K::itDay2Second : K::itHour2Second;
    } else if (I.Kind == K::itUnknown && !p.AtEnd()) {
      // A bare number is a count of days: the text form of a day interval reads back.
      I.Days = p.Number(p.Until(u'\0'));
      I.Kind = K::itDay;
    }
  }
  // Catches what the branches left over: "3 abc" stops after the days with text remaining, and a
  // lone "-" reaches this point with no kind chosen.
  if (!p.AtEnd() || I.Kind == K::itUnknown) InvalidText(AText);
  I.Sign = static_cast<int8_t>(sign);
  return I;
}

int QXSQLTimeIntervalCompare(const TQXSQLTimeInterval& A, const TQXSQLTimeInterval& B) {
  // Compare works on a temporary holding a copy of A, so neither argument changes. Incompatible
  // kinds raise from there.
  switch (TQXSQLTimeIntervalData(A).Compare(B)) {
    case TVarCompareResult::crLessThan: return -1;
    case TVarCompareResult::crGreaterThan: return 1;
    default: return 0;
  }
}

TQXSQLTimeInterval QXSQLTimeIntervalCast(const TQXSQLTimeInterval& AInterval, TQXSQLTimeIntervalKind AKind) {
  // The work is done on a copy, so the caller's interval keeps its kind.
  TQXSQLTimeIntervalData d(AInterval);
  d.CastToKind(AKind);
  return d.GetInterval();
}

// =============================================================================================
// TQXSQLTimeIntervalData

TQXSQLTimeIntervalData::TQXSQLTimeIntervalData(const String& AText) : FInterval(QXStr2SQLTimeInterval(AText)) {}

String TQXSQLTimeIntervalData::GetAsString() const { return QXSQLTimeInterval2Str(FInterval); }

void TQXSQLTimeIntervalData::SetAsString(const String& AValue) { FInterval = QXStr2SQLTimeInterval(AValue); }

// Copies the whole record, kind and sign included, when the destination is of this class; other
// destinations are left to the base class.
void TQXSQLTimeIntervalData::AssignTo(TPersistent* ADest) {
  if (auto* d = dynamic_cast<TQXSQLTimeIntervalData*>(ADest)) {
    d->FInterval = FInterval;
    return;
  }
  TPersistent::AssignTo(ADest);
}

// Shared core of adding and subtracting: ASign is 1 or -1 and is multiplied into the operand's own
// sign, so subtracting a negative interval adds it. The result keeps the kind of this object
// unless this object was blank. For example "1-02" minus "0-03" is 14 - 3 = 11 months, stored as 0
// years and 11 months.
void TQXSQLTimeIntervalData::AddSigned(const TQXSQLTimeInterval& AValue, int ASign) {
  if (QXSQLTimeIntervalIsBlank(AValue)) return;
  const int operandSign = (AValue.Sign < 0 ? -1 : 1) * ASign;
  // A blank interval has no value to add to and perhaps no kind, so it takes over the operand's
  // kind and magnitudes and only the sign is worked out.
  if (IsBlank()) {
    FInterval = AValue;
    FInterval.Sign = static_cast<int8_t>(operandSign);
    return;
  }
  if (!Compatible(FInterval.Kind, AValue.Kind)) Incompatible();
  const int64_t sum = (FInterval.Sign < 0 ? -1 : 1) * Total(FInterval) + operandSign * Total(AValue);
  // The sum is signed but Distribute and the fields take magnitudes only, so the sign is split off
  // first. A sum of zero gets the sign 1.
  FInterval.Sign = sum < 0 ? -1 : 1;
  Distribute(FInterval, sum < 0 ? -sum : sum);
}

void TQXSQLTimeIntervalData::DoInc(const TQXSQLTimeInterval& AValue) { AddSigned(AValue, 1); }

void TQXSQLTimeIntervalData::DoDec(const TQXSQLTimeInterval& AValue) { AddSigned(AValue, -1); }

// Turns a plain number into an interval of the same kind with the number in one field, then adds
// it through AddSigned, which does the carrying. With kind itDay2Second, 90 goes into Seconds and
// ends up as 1 minute and 30 seconds. An interval without a kind raises, since the unit would be
// undefined.
void TQXSQLTimeIntervalData::AddUnits(int64_t AValue, int ASign) {
  TQXSQLTimeInterval v = C_NullSQLTimeInterval;
  v.Kind = FInterval.Kind;
  v.Sign = AValue < 0 ? -1 : 1;
  const uint32_t n = Field(AValue < 0 ? -AValue : AValue);
  switch (FInterval.Kind) {
    case K::itYear: v.Years = n; break;
    case K::itMonth:
    case K::itYear2Month: v.Months = n; break;
    case K::itDay: v.Days = n; break;
    case K::itHour:
    case K::itDay2Hour: v.Hours = n; break;
    case K::itMinute:
    case K::itDay2Minute:
    case K::itHour2Minute: v.Minutes = n; break;
    case K::itSecond:
    case K::itDay2Second:
    case K::itHour2Second:
    case K::itMinute2Second: v.Seconds = n; break;
    default: NotInitialized();
  }
  AddSigned(v, ASign);
}

void TQXSQLTimeIntervalData::DoInc(int64_t AValue) { AddUnits(AValue, 1); }

void TQXSQLTimeIntervalData::DoDec(int64_t AValue) { AddUnits(AValue, -1); }

void TQXSQLTimeIntervalData::DoMultiply(int64_t AValue) {
  if (AValue < 0) {
    DoNegate();
    AValue = -AValue;
  }
  // The record is packed: its fields are read and written by value, never bound by reference.
  auto mul = [AValue](uint32_t f) -> uint32_t {
    // Dividing the limit by the field tests the product without computing it. For f = 3 the
    // largest factor let through is 1,431,655,765, whose product is exactly UINT32_MAX; the test
    // for 0 avoids a division by zero.
    if (f != 0 && static_cast<uint64_t>(AValue) > UINT32_MAX / f) throw EVariantOverflowError(S_QX_StanSQLTimeIntOverflow);
    return static_cast<uint32_t>(f * AValue);
  };
  // Years and Months cover Days and Hours too, so these two lines serve both families. Each field
  // is scaled by itself without carrying into the next: 40 minutes times 2 is kept as 80 minutes,
  // which Total counts the same as 1 hour 20.
  FInterval.Years = mul(FInterval.Years);
  FInterval.Months = mul(FInterval.Months);
  if (QXSQLTimeIntervalIsDayTime(FInterval.Kind)) {
    FInterval.Minutes = mul(FInterval.Minutes);
    FInterval.Seconds = mul(FInterval.Seconds);
    FInterval.Fractions = mul(FInterval.Fractions);
  }
}

void TQXSQLTimeIntervalData::DoDivide(int64_t AValue) {
  // Tested before the sign is touched, so a division by zero leaves the interval as it was.
  if (AValue == 0) throw EDivByZero(u"Division by zero");
  if (AValue < 0) {
    DoNegate();
    AValue = -AValue;
  }
  auto div = [AValue](uint32_t f) { return static_cast<uint32_t>(f / static_cast<uint64_t>(AValue)); };
  FInterval.Years = div(FInterval.Years);
  FInterval.Months = div(FInterval.Months);
  if (QXSQLTimeIntervalIsDayTime(FInterval.Kind)) {
    FInterval.Minutes = div(FInterval.Minutes);
    FInterval.Seconds = div(FInterval.Seconds);
    FInterval.Fractions = div(FInterval.Fractions);
  }
}

// A sign of 0 stays 0, so negating the null interval leaves it null.
void TQXSQLTimeIntervalData::DoNegate() { FInterval.Sign = static_cast<int8_t>(-FInterval.Sign); }

// Subtracts on a copy and reads the outcome from the difference: 3 days against 5 days leaves -2
// days, which is less than. A difference with zero magnitudes is blank and means equal.
TVarCompareResult TQXSQLTimeIntervalData::Compare(const TQXSQLTimeInterval& AValue) const {
  TQXSQLTimeIntervalData diff(FInterval);
  diff.DoDec(AValue);
  if (diff.IsBlank()) return TVarCompareResult::crEqual;
  return diff.IsNegative() ? TVarCompareResult::crLessThan : TVarCompareResult::crGreaterThan;
}

void TQXSQLTimeIntervalData::CastToKind(TQXSQLTimeIntervalKind AKind) {
  if (IsBlank()) {
    // With nothing to convert only the kind is recorded, so a blank interval accepts a change
    // between the two families that would otherwise raise.
    FInterval.Kind = AKind;
    return;
  }
  if (!Compatible(FInterval.Kind, AKind)) Incompatible();
  // The total has to be taken under the old kind, because Kind decides how the shared fields are
  // read. 1 day 3 hours cast to itHour is 97,200,000 ms and becomes 27 hours. Sign is not touched,
  // as Total ignores it.
  const int64_t total = Total(FInterval);
  FInterval.Kind = AKind;
  Distribute(FInterval, total);
}

void TQXSQLTimeIntervalData::MoveStamp(TSQLTimeStamp& T, int ADirection) const {
  if (IsBlank()) return;
  const int64_t c = FInterval.Sign < 0 ? -ADirection : ADirection;
  if (QXSQLTimeIntervalIsYearMonth(FInterval.Kind)) {
    // Months are counted from 0 so that division and remainder by 12 work. One month back from
    // January gives m = -1: the year term rounds down to -1 and the month comes out as 12,
    // December of the year before.
    const int64_t m = (int64_t{T.Month} - 1) + c * FInterval.Months;
    int64_t year = int64_t{T.Year} + c * FInterval.Years + (m >= 0 ? m / 12 : -((-m + 11) / 12));
    const int64_t month = (m % 12 + 12) % 12 + 1;
    if (year < 1 || year > 9999) throw EVariantOverflowError(S_QX_StanSQLTimeIntOverflow);
    T.Year = static_cast<int16_t>(year);
    T.Month = static_cast<uint16_t>(month);
    // The day stays, except past the end of the new month: the 31st plus a month is the last day.
    const int last = DaysInAMonth(static_cast<int>(year), static_cast<int>(month));
    if (T.Day > last) T.Day = static_cast<uint16_t>(last);
    return;
  }
  if (!QXSQLTimeIntervalIsDayTime(FInterval.Kind)) NotInitialized();
  const int64_t moved = StampToMSecs(T) + c * Total(FInterval);
  // The permitted range runs from the start of 0001-01-01 to just before the day after 9999-12-31.
  // T is assigned only after this test, so a stamp that would leave the range is not changed.
  if (moved < static_cast<int64_t>(EncodeDate(1, 1, 1).Value) * C_MSecsPerDay ||
      moved >= (static_cast<int64_t>(EncodeDate(9999, 12, 31).Value) + 1) * C_MSecsPerDay)
    throw EVariantOverflowError(S_QX_StanSQLTimeIntOverflow);
  T = MSecsToStamp(moved);
}

void TQXSQLTimeIntervalData::DoAddTo(TSQLTimeStamp& ADateTime) const { MoveStamp(ADateTime, 1); }

void TQXSQLTimeIntervalData::DoSubFrom(TSQLTimeStamp& ADateTime) const { MoveStamp(ADateTime, -1); }

void TQXSQLTimeIntervalData::DoSubstract(const TSQLTimeStamp& ADateTime1, const TSQLTimeStamp& ADateTime2) {
  const int64_t d = StampToMSecs(ADateTime1) - StampToMSecs(ADateTime2);
  // The former value is discarded entirely, kind included. Two equal stamps give the sign 1 with
  // zero magnitudes, which counts as blank.
  FInterval = C_NullSQLTimeInterval;
  FInterval.Sign = d >= 0 ? 1 : -1;
  FInterval.Kind = K::itDay2Second;
  Distribute(FInterval, d >= 0 ? d : -d);
}

// =============================================================================================
// The variant type

namespace {

// The code under which the variant type is registered; 0 means not registered.
std::atomic<TVarType> GIntervalType{0};

class TQXSQLTimeIntervalVariantType : public TPublishableVariantType {
  QX_CLASS(TQXSQLTimeIntervalVariantType, TPublishableVariantType)
 public:
  String GetName() const override { return u"SQLTimeInterval"; }

  // Does not check the type, so V must already be known to hold an interval. The pointer still
  // belongs to the variant.
  static TQXSQLTimeIntervalData* Data(const Variant& V) { return static_cast<TQXSQLTimeIntervalData*>(V.CustomData()); }
  void Set(Variant& V, TQXSQLTimeIntervalData* AData) const { V.SetCustom(GetVarType(), AData); }

  bool IsClear(const Variant& V) const override { return Data(V)->IsBlank(); }
  void Clear(Variant& V) const override { delete Data(V); }
  // Each variant deletes its own data in Clear, so a copy needs a new object; sharing the pointer
  // would free it twice.
  void Copy(Variant& ADest, const Variant& ASource, bool) const override {
    Set(ADest, new TQXSQLTimeIntervalData(Data(ASource)));
  }

  void Cast(Variant& ADest, const Variant& ASource) const override {
    if (!VarIsStr(ASource)) RaiseCastError(ASource.VarType(), GetVarType());
    Set(ADest, new TQXSQLTimeIntervalData(ASource.AsString()));
  }
  void CastTo(Variant& ADest, const Variant& ASource, TVarType AType) const override {
    if (AType != varOleStr && AType != varUString && AType != varString) RaiseCastError(GetVarType(), AType);
    VarCast(ADest, Variant(Data(ASource)->GetAsString()), AType);
  }

  // Time stamps and numbers reach BinaryOp as they are (text and intervals as intervals), so that
  // every row of the operation table can be reached.
  bool RightPromotion(const Variant& V, TVarOp AOp, TVarType& ARequired) const override {
    const bool addSub = AOp == TVarOp::opAdd || AOp == TVarOp::opSubtract;
    ARequired = V.VarType();
    if (VarIsSQLTimeStamp(V)) return addSub;
    if (VarIsNumeric(V)) return addSub || AOp == TVarOp::opMultiply || AOp == TVarOp::opDivide;
    ARequired = GetVarType();
    return V.VarType() == GetVarType() || VarIsStr(V) || V.VarType() == varEmpty ? (addSub || AOp == TVarOp::opCompare)
                                                                                 : false;
  }

  void BinaryOp(Variant& ALeft, const Variant& ARight, TVarOp AOp) const override {
    // Points at the object inside ALeft, so the interval operations below change the left operand
    // in place and need no assignment of a result.
    TQXSQLTimeIntervalData* left = Data(ALeft);
    if (VarIsSQLTimeStamp(ARight)) {
      TSQLTimeStamp ts = VarToSQLTimeStamp(ARight);
      if (AOp == TVarOp::opAdd)
        left->DoAddTo(ts);
      else if (AOp == TVarOp::opSubtract)
        left->DoSubFrom(ts);
      else
        RaiseInvalidOp();
      // From here on ALeft holds a time stamp instead of the interval, so left must not be used
      // after this assignment.
      ALeft = VarSQLTimeStampCreate(ts);
      return;
    }
    if (ARight.VarType() == GetVarType()) {
      if (AOp == TVarOp::opAdd)
        left->DoInc(Data(ARight)->GetInterval());
      else if (AOp == TVarOp::opSubtract)
        left->DoDec(Data(ARight)->GetInterval());
      else
        RaiseInvalidOp();
      return;
    }
    if (!VarIsNumeric(ARight)) RaiseInvalidOp();
    const int64_t n = ARight.AsInt64();
    switch (AOp) {
      case TVarOp::opAdd: left->DoInc(n); break;
      case TVarOp::opSubtract: left->DoDec(n); break;
      case TVarOp::opMultiply: left->DoMultiply(n); break;
      case TVarOp::opDivide: left->DoDivide(n); break;
      default: RaiseInvalidOp();
    }
  }

  void UnaryOp(Variant& ARight, TVarOp AOp) const override {
    if (AOp != TVarOp::opNegate) RaiseInvalidOp();
    Data(ARight)->DoNegate();
  }

  void Compare(const Variant& ALeft, const Variant& ARight, TVarCompareResult& ARel) const override {
    ARel = Data(ALeft)->Compare(Data(ARight)->GetInterval());
  }

  bool GetProperty(Variant& ADest, const Variant& V, const String& AName) const override {
    const TQXSQLTimeIntervalData* d = Data(V);
    if (SameText(AName, u"AsString")) ADest = Variant(d->GetAsString());
    else if (SameText(AName, u"Sign")) ADest = Variant(static_cast<int32_t>(d->GetSign()));
    else if (SameText(AName, u"Kind")) ADest = Variant(GetEnumName(d->GetKind()));
    else if (SameText(AName, u"Years")) ADest = Variant(d->GetYears());
    else if (SameText(AName, u"Month")) ADest = Variant(d->GetMonth());
    else if (SameText(AName, u"Days")) ADest = Variant(d->GetDays());
    else if (SameText(AName, u"Hour")) ADest = Variant(d->GetHour());
    else if (SameText(AName, u"Minute")) ADest = Variant(d->GetMinute());
    else if (SameText(AName, u"Second")) ADest = Variant(d->GetSecond());
    else if (SameText(AName, u"Fractions")) ADest = Variant(d->GetFractions());
    else return false;
    return true;
  }

  bool SetProperty(Variant& V, const String& AName, const Variant& AValue) const override {
    TQXSQLTimeIntervalData* d = Data(V);
    // Evaluated only once a name has matched. Without the range check a negative value would wrap
    // in the cast, -1 turning into 4,294,967,295.
    auto field = [&AValue] {
      const int64_t n = AValue.AsInt64();
      if (n < 0 || n > UINT32_MAX) VarOverflowError(AValue.VarType(), varLongWord);
      return static_cast<uint32_t>(n);
    };
    if (SameText(AName, u"AsString")) {
      d->SetAsString(AValue.AsString());
    } else if (SameText(AName, u"Sign")) {
      const int64_t n = AValue.AsInt64();
      if (n < -1 || n > 1) VarOverflowError(AValue.VarType(), varShortInt);
      d->SetSign(static_cast<int8_t>(n));
    } else if (SameText(AName, u"Kind")) {
      TQXSQLTimeIntervalKind k;
      if (VarIsStr(AValue)) {
        if (!TryGetEnumValue(AValue.AsString(), k)) RaiseCastError(AValue.VarType(), varInteger);
      } else {
        const int64_t n = AValue.AsInt64();
        if (n < 0 || n >= EnumCount<TQXSQLTimeIntervalKind>()) VarOverflowError(AValue.VarType(), varInteger);
        k = static_cast<TQXSQLTimeIntervalKind>(n);
      }
      // Only relabels the record and converts nothing, unlike CastToKind: 3 days set to itYear
      // become 3 years, because both use the same storage.
      d->SetKind(k);
    } else if (SameText(AName, u"Years")) d->SetYears(field());
    else if (SameText(AName, u"Month")) d->SetMonth(field());
    else if (SameText(AName, u"Days")) d->SetDays(field());
    else if (SameText(AName, u"Hour")) d->SetHour(field());
    else if (SameText(AName, u"Minute")) d->SetMinute(field());
    else if (SameText(AName, u"Second")) d->SetSecond(field());
    else if (SameText(AName, u"Fractions")) d->SetFractions(field());
    else return false;
    return true;
  }
};

// The cast relies on the code having been registered for this class. The test turns use before
// initialization into a clear error.
TQXSQLTimeIntervalVariantType* Handler() {
  auto* h = static_cast<TQXSQLTimeIntervalVariantType*>(FindCustomVariantType(QXVarSQLTimeInterval()));
  if (h == nullptr) throw EVariantError(u"The SQL time interval variant type is not registered");
  return h;
}

Variant Wrap(TQXSQLTimeIntervalData* AData) {
  // Takes ownership at once, so the data is freed if Handler raises; it is released only when the
  // variant takes it over.
  std::unique_ptr<TQXSQLTimeIntervalData> owned(AData);
  TQXSQLTimeIntervalVariantType* h = Handler();
  Variant v;
  h->Set(v, owned.release());
  return v;
}

}  // namespace

Variant QXVarSQLTimeIntervalCreate() { return Wrap(new TQXSQLTimeIntervalData()); }

Variant QXVarSQLTimeIntervalCreate(const String& AText) { return Wrap(new TQXSQLTimeIntervalData(AText)); }

Variant QXVarSQLTimeIntervalCreate(const TQXSQLTimeInterval& AValue) { return Wrap(new TQXSQLTimeIntervalData(AValue)); }

TVarType QXVarSQLTimeInterval() { return GIntervalType.load(std::memory_order_acquire); }

// An unregistered type has code 0, which is also varEmpty. Without the first test an empty variant
// would pass for an interval.
bool QXVarIsSQLTimeInterval(const Variant& V) { return QXVarSQLTimeInterval() != 0 && V.VarType() == QXVarSQLTimeInterval(); }

TQXSQLTimeInterval QXVar2SQLTimeInterval(const Variant& V) {
  // The by-reference flag is masked so that referenced text is recognized like plain text.
  const TVarType t = V.VarType() & ~varByRef;
  if (t == varEmpty || t == varNull) return C_NullSQLTimeInterval;
  if (t == varOleStr || t == varString || t == varUString) return QXStr2SQLTimeInterval(V.AsString());
  if (QXVarIsSQLTimeInterval(V)) return TQXSQLTimeIntervalVariantType::Data(V)->GetInterval();
  VarCastError(V.VarType(), QXVarSQLTimeInterval());
}

void QXStanSQLTimeIntInitialize() {
  // A repeated call keeps the existing registration instead of adding a second one.
  if (QXVarSQLTimeInterval() != 0) return;
  GIntervalType.store(RegisterCustomVariantType(std::make_unique<TQXSQLTimeIntervalVariantType>()),
                      std::memory_order_release);
}

void QXStanSQLTimeIntFinalize() {
  // The code is reset before the type is withdrawn, so QXVarIsSQLTimeInterval stops recognizing
  // intervals first. A second call finds 0 and does nothing.
  TVarType code = GIntervalType.exchange(0, std::memory_order_acq_rel);
  if (code != 0) UnregisterCustomVariantType(code);
}

}  // namespace Quonix
