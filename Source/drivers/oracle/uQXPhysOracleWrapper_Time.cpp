// TIMESTAMP and INTERVAL descriptors: the conversions between their parts and the library's
// time-stamp and interval records, and the wrappers that read and build the descriptors.
#include <cstdlib>
#include <limits>

#include "RtlDateTime.h"
#include "RtlLocale.h"
#include "uQXPhysOracleWrapper.h"

namespace Quonix {

namespace {

using IK = TQXSQLTimeIntervalKind;

// CheckSupported compares this as a plain integer with the client's version, so an equal or higher
// number passes.
constexpr int64_t CVer9011 = 900010101;
// These are descriptor type codes, not TOCIVarDataType kinds. The wrapping interval constructor
// translates its kind to one of them before it calls Setup.
constexpr ub4 CDTypeIntervalYM = 62, CDTypeIntervalDS = 63;
// Being 64-bit, it makes the products and quotients below 64-bit too. 999 milliseconds become
// 999000000 nanoseconds, which still fits an sb4.
constexpr int64_t CNanosPerMSec = 1000000;

// The attribute lets callers end a branch here without returning a value. The abort keeps that
// promise should QXException ever come back.
[[noreturn]] void OutOfRange(const String& AValue, const char16_t* AType) {
  QXException(nullptr, OraLayers(), 43, {AValue, AType});
  std::abort();  // QXException raises
}

// Joins a magnitude and a separate sign into one signed part: 5 with ANegative gives -5. The range
// is symmetric, so 2147483648 is refused even when negative, although Magnitude can produce it
// from the lowest sb4.
sb4 Signed(uint32_t AMagnitude, bool ANegative) {
  // Compared while still unsigned: after the cast a large magnitude would already look negative.
  if (AMagnitude > static_cast<uint32_t>(std::numeric_limits<sb4>::max()))
    OutOfRange(Format(u"%u", {static_cast<int64_t>(AMagnitude)}), u"INTERVAL");
  const sb4 value = static_cast<sb4>(AMagnitude);
  return ANegative ? -value : value;
}

// Widened to 64 bits first, because the absolute value of -2147483648 doesn't fit 32 bits.
uint32_t Magnitude(sb4 AValue) { return static_cast<uint32_t>(std::llabs(static_cast<int64_t>(AValue))); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Conversions

String OCITimeZoneText(sb1 AHour, sb1 AMinute) {
  // A zero offset becomes the empty text, which SetValues passes on as a null zone pointer with
  // length 0.
  if (AHour == 0 && AMinute == 0) return String();
  // Widened to int before abs, so that an sb1 of -128 has a positive counterpart.
  const int hour = std::abs(static_cast<int>(AHour)), minute = std::abs(static_cast<int>(AMinute));
  if (hour > 14 || minute > 59) OutOfRange(Format(u"%d:%d", {static_cast<int>(AHour), static_cast<int>(AMinute)}), u"TIME ZONE");
  // One sign stands for both parts, and a negative minute is enough to set it: hour 0 with minute
  // -30 gives "-00:30", while 5 and 30 give "05:30" without a plus.
  return Format(u"%s%.2d:%.2d", {AHour < 0 || AMinute < 0 ? u"-" : u"", hour, minute});
}

// Copies the local date and time fields and drops the zone offset, which the target record isn't
// given. Precision falls from nanoseconds to milliseconds.
TSQLTimeStamp OCITimestampToSQL(const TOCITimestampParts& AParts) {
  TSQLTimeStamp result;
  result.Year = AParts.Year;
  result.Month = AParts.Month;
  result.Day = AParts.Day;
  result.Hour = AParts.Hour;
  result.Minute = AParts.Minute;
  result.Second = AParts.Second;
  // Divides with truncation: 123456789 ns gives 123. The cap matters from 1000000000 ns upwards,
  // where the quotient would need four digits.
  result.Fractions = std::min<ub4>(AParts.NanoSeconds / CNanosPerMSec, 999);
  return result;
}

// The reverse of OCITimestampToSQL. The zone fields keep the defaults of TOCITimestampParts, since
// the source record supplies none.
TOCITimestampParts SQLToOCITimestamp(const TSQLTimeStamp& AValue) {
  // Guards the casts to ub1 below and the millisecond range. It isn't a calendar check: month 13
  // passes here and goes on to the client.
  if (AValue.Fractions > 999 || AValue.Month > 255 || AValue.Day > 255 || AValue.Hour > 255 ||
      AValue.Minute > 255 || AValue.Second > 255)
    OutOfRange(Format(u"%d-%u-%u %u:%u:%u.%u", {AValue.Year, AValue.Month, AValue.Day, AValue.Hour, AValue.Minute,
                                                AValue.Second, static_cast<int64_t>(AValue.Fractions)}),
               u"TIMESTAMP");
  TOCITimestampParts parts;
  parts.Year = AValue.Year;
  parts.Month = static_cast<ub1>(AValue.Month);
  parts.Day = static_cast<ub1>(AValue.Day);
  parts.Hour = static_cast<ub1>(AValue.Hour);
  parts.Minute = static_cast<ub1>(AValue.Minute);
  parts.Second = static_cast<ub1>(AValue.Second);
  parts.NanoSeconds = AValue.Fractions * CNanosPerMSec;
  return parts;
}

// Turns signed parts into magnitudes with one common Sign. A kind that is neither of the two
// handled returns the null interval unchanged.
TQXSQLTimeInterval OCIIntervalToSQL(const TOCIIntervalParts& AParts) {
  TQXSQLTimeInterval result = C_NullSQLTimeInterval;
  if (AParts.Kind == TOCITimeIntervalKind::ikYear2Month) {
    // One negative part makes the whole interval negative: -1 year and -2 months give Sign -1,
    // Years 1, Months 2. A zero interval gets Sign 1.
    result.Sign = AParts.Years < 0 || AParts.Months < 0 ? -1 : 1;
    result.Kind = IK::itYear2Month;
    result.Years = Magnitude(AParts.Years);
    result.Months = Magnitude(AParts.Months);
  } else if (AParts.Kind == TOCITimeIntervalKind::ikDay2Second) {
    result.Sign = AParts.Days < 0 || AParts.Hours < 0 || AParts.Minutes < 0 || AParts.Seconds < 0 ||
                          AParts.NanoSeconds < 0
                      ? -1
                      : 1;
    result.Kind = IK::itDay2Second;
    result.Days = Magnitude(AParts.Days);
    result.Hours = Magnitude(AParts.Hours);
    result.Minutes = Magnitude(AParts.Minutes);
    result.Seconds = Magnitude(AParts.Seconds);
    // The magnitude is taken before dividing, so -5999999 ns gives 5, with the minus carried by
    // Sign.
    result.Fractions = Magnitude(AParts.NanoSeconds) / CNanosPerMSec;
  }
  return result;
}

// Spreads the single Sign over the parts, as the client expects signed fields. The several SQL
// kinds shrink to two: year-month kinds become ikYear2Month and day-time kinds ikDay2Second.
TOCIIntervalParts SQLToOCIInterval(const TQXSQLTimeInterval& AValue) {
  TOCIIntervalParts parts;
  const bool negative = AValue.Sign < 0;
  // An unknown kind returns the record untouched. SetAsSQLTimeInterval looks at the resulting Kind
  // to decide whether to clear the value.
  if (AValue.Kind == IK::itUnknown) return parts;
  if (QXSQLTimeIntervalIsYearMonth(AValue.Kind)) {
    parts.Kind = TOCITimeIntervalKind::ikYear2Month;
    parts.Years = Signed(AValue.Years, negative);
    parts.Months = Signed(AValue.Months, negative);
  } else if (QXSQLTimeIntervalIsDayTime(AValue.Kind)) {
    // Must precede the multiplication below: with at most 999 the product is at most 999000000,
    // which survives the narrowing to Signed's 32-bit parameter.
    if (AValue.Fractions > 999) OutOfRange(Format(u"%u", {static_cast<int64_t>(AValue.Fractions)}), u"INTERVAL");
    parts.Kind = TOCITimeIntervalKind::ikDay2Second;
    parts.Days = Signed(AValue.Days, negative);
    parts.Hours = Signed(AValue.Hours, negative);
    parts.Minutes = Signed(AValue.Minutes, negative);
    parts.Seconds = Signed(AValue.Seconds, negative);
    parts.NanoSeconds = Signed(AValue.Fractions * CNanosPerMSec, negative);
  } else {
    OutOfRange(Format(u"kind %d", {static_cast<int>(AValue.Kind)}), u"INTERVAL");
  }
  return parts;
}

// ---------------------------------------------------------------------------------------------
// TOCIOpaqueValue

TOCIOpaqueValue::TOCIOpaqueValue(TOCIEnv* AEnv, TObject* AOwningObj) : TOCIDescriptor(AEnv, AEnv, AOwningObj) {}

// Either allocates a descriptor of AType or wraps a given one. FOwned doubles as a signal: a null
// descriptor with FOwned already true means that there was nothing to wrap, so neither branch
// runs. The derived constructors call this from their own bodies because CheckSupported needs
// their GetMinClientVersion, which a base constructor couldn't reach.
void TOCIOpaqueValue::Setup(ub4 AType, void* ADescriptor) {
  // Comes first so that a client that is too old is reported before a descriptor is requested from
  // it.
  CheckSupported();
  if (ADescriptor == nullptr && !FOwned) {
    FOwned = true;
    Init(AType);
  } else if (ADescriptor != nullptr) {
    Wrap(ADescriptor, AType);
    FIsNull = false;
  }
  // A wrapped descriptor is read when its value is first asked for: one wrapped to be written
  // (every time stamp an array binds) is never read.
}

void TOCIOpaqueValue::CheckSupported() {
  // The client's entries for these descriptors are bound from this version on, so it is "at least".
  if (GetLib()->GetVersion() < GetMinClientVersion()) QXCapabilityNotSupported(GetEnv()->GetOwningObj(), OraLayers());
}

// Copies the descriptor's content through the client, not the cached parts. A null or missing
// source clears this value instead.
void TOCIOpaqueValue::Assign(TOCIOpaqueValue* ASource) {
  if (ASource == nullptr || ASource->FIsNull) {
    Clear();
    return;
  }
  // The flags change after the copy, so if it raises, this value keeps its earlier null state and
  // cached parts.
  InternalAssign(ASource);
  FIsNull = false;
  FParsed = false;
}

// Makes the value null without touching the descriptor. FParsed has to be reset before Parse,
// which would otherwise return at once and leave the old parts in place.
void TOCIOpaqueValue::Clear() {
  FIsNull = true;
  FParsed = false;
  Parse();
}

// Fills FParts once and then serves from that cache. FParsed is set last, so a read that raises is
// tried again at the next call.
void TOCIOpaqueValue::Parse() {
  if (FParsed) return;
  if (FIsNull)
    InternalErase();
  else
    InternalParse();
  FParsed = true;
}

// ---------------------------------------------------------------------------------------------
// TOCITimestamp

TOCITimestamp::TOCITimestamp(TOCIEnv* AEnv, ub4 ADescriptorType, TObject* AOwningObj)
    : TOCIOpaqueValue(AEnv, AOwningObj) {
  // Relies on FOwned still being false here: that, together with the null descriptor, is what
  // makes Setup allocate.
  Setup(ADescriptorType, nullptr);
}

TOCITimestamp::TOCITimestamp(TOCIEnv* AEnv, void* ADescriptor, ub4 ADescriptorType, TObject* AOwningObj)
    : TOCIOpaqueValue(AEnv, AOwningObj) {
  FOwned = ADescriptor == nullptr;  // nothing to wrap: stays null, nothing allocated
  Setup(ADescriptorType, ADescriptor);
}

int64_t TOCITimestamp::GetMinClientVersion() const { return CVer9011; }

void TOCITimestamp::InternalAssign(TOCIOpaqueValue* ASource) {
  Trace(u"OCIDateTimeAssign", {});
  Check(GetLib()->FOCIDateTimeAssign(GetEnv()->GetHandle(), ErrHandle(),
                                     static_cast<const OCIDateTime*>(ASource->GetHandle()),
                                     static_cast<OCIDateTime*>(FHandle)));
}

void TOCITimestamp::InternalErase() { FParts = TOCITimestampParts(); }

// Reads date, time and zone offset with three calls into a local record. FParts is replaced after
// the last one succeeds, so a failure can't leave half-new parts.
void TOCITimestamp::InternalParse() {
  TOCILib* lib = GetLib();
  void* env = GetEnv()->GetHandle();
  auto* dt = static_cast<OCIDateTime*>(FHandle);
  TOCITimestampParts parts;
  // Every fetched time stamp comes here: the trace's texts are made only while tracing.
  const bool tracing = GetEnv()->GetTracing();
  if (tracing) Trace(u"OCIDateTimeGetDate", {});
  Check(lib->FOCIDateTimeGetDate(env, ErrHandle(), dt, &parts.Year, &parts.Month, &parts.Day));
  if (tracing) Trace(u"OCIDateTimeGetTime", {});
  Check(lib->FOCIDateTimeGetTime(env, ErrHandle(), dt, &parts.Hour, &parts.Minute, &parts.Second,
                                 &parts.NanoSeconds));
  if (tracing) Trace(u"OCIDateTimeGetTimeZoneOffset", {});
  Check(lib->FOCIDateTimeGetTimeZoneOffset(env, ErrHandle(), dt, &parts.TZHour, &parts.TZMinute));
  FParts = parts;
}

// Writes the parts into the descriptor and caches them. The other time-stamp setters reach the
// descriptor through here.
void TOCITimestamp::SetValues(const TOCITimestampParts& AParts) {
  // Built first, because an offset out of range raises here while the descriptor is still
  // unchanged.
  const String zone = OCITimeZoneText(AParts.TZHour, AParts.TZMinute);
  // Kept in a named local because the construct call below receives a pointer into its bytes.
  const RawByteString zoneBytes = GetEnv()->GetMetaEncoder()->Encode(zone);
  // Every time stamp an array binds comes here: the trace's text is made only while tracing.
  if (GetEnv()->GetTracing()) Trace(u"OCIDateTimeConstruct", {});
  Check(GetLib()->FOCIDateTimeConstruct(
      GetEnv()->GetHandle(), ErrHandle(), static_cast<OCIDateTime*>(FHandle), AParts.Year, AParts.Month, AParts.Day,
      AParts.Hour, AParts.Minute, AParts.Second, AParts.NanoSeconds,
      zone.empty() ? nullptr : reinterpret_cast<OraText*>(const_cast<char*>(zoneBytes.c_str())),
      zone.empty() ? 0 : zoneBytes.size()));
  // The parts just written are the cache, so the next GetParts needs no call to the client. Both
  // steps follow Check so that a refused value isn't cached.
  FParts = AParts;
  SetParsed();
}

// Hands out a reference to the cached member, whose content changes with the next set or clear.
const TOCITimestampParts& TOCITimestamp::GetParts() {
  Parse();
  return FParts;
}

// A null value reads as 0. The zone offset isn't applied: the result is the wall-clock time stored
// in the parts, cut to milliseconds.
TDateTime TOCITimestamp::GetAsDateTime() {
  if (FIsNull) return 0;
  const TSQLTimeStamp ts = OCITimestampToSQL(GetParts());
  return EncodeDateTime(ts.Year, ts.Month, ts.Day, ts.Hour, ts.Minute, ts.Second, static_cast<int>(ts.Fractions));
}

void TOCITimestamp::SetAsDateTime(TDateTime AValue) {
  TSQLTimeStamp ts;
  int year, month, day, hour, minute, second, msec;
  DecodeDateTime(AValue, year, month, day, hour, minute, second, msec);
  ts.Year = static_cast<int16_t>(year);
  ts.Month = static_cast<uint16_t>(month);
  ts.Day = static_cast<uint16_t>(day);
  ts.Hour = static_cast<uint16_t>(hour);
  ts.Minute = static_cast<uint16_t>(minute);
  ts.Second = static_cast<uint16_t>(second);
  ts.Fractions = static_cast<uint32_t>(msec);
  SetAsSQLTimeStamp(ts);
}

TSQLTimeStamp TOCITimestamp::GetAsSQLTimeStamp() {
  if (FIsNull) return TSQLTimeStamp();
  return OCITimestampToSQL(GetParts());
}

void TOCITimestamp::SetAsSQLTimeStamp(const TSQLTimeStamp& AValue) { SetValues(SQLToOCITimestamp(AValue)); }

// Writes milliseconds after the long time. DoSetAsString adds the same ".zzz" to its time format
// so that such text can be read back.
String TOCITimestamp::DoGetAsString() {
  if (FIsNull) return String();
  return FormatDateTime(u"ddddd tt.zzz", GetAsDateTime());
}

void TOCITimestamp::DoSetAsString(const String& AValue) {
  if (AValue.empty()) {
    Clear();
    return;
  }
  // A local copy, so lengthening the time format doesn't alter the shared settings.
  TFormatSettings fs = FormatSettings();
  fs.LongTimeFormat = fs.LongTimeFormat + u".zzz";
  TDateTime value;
  if (!TryStrToDateTime(AValue, value, fs)) OutOfRange(AValue, u"TIMESTAMP");
  SetAsDateTime(value);
}

// ---------------------------------------------------------------------------------------------
// TOCITimeInterval

TOCITimeInterval::TOCITimeInterval(TOCIEnv* AEnv, ub4 ADescriptorType, TObject* AOwningObj)
    : TOCIOpaqueValue(AEnv, AOwningObj) {
  QX_ASSERT(ADescriptorType == CDTypeIntervalYM || ADescriptorType == CDTypeIntervalDS);
  // Fixed before Setup and kept from then on: InternalParse picks its client call by this kind,
  // and InternalErase restores it.
  FParts.Kind = ADescriptorType == CDTypeIntervalYM ? TOCITimeIntervalKind::ikYear2Month
                                                    : TOCITimeIntervalKind::ikDay2Second;
  Setup(ADescriptorType, nullptr);
}

TOCITimeInterval::TOCITimeInterval(TOCIEnv* AEnv, void* ADescriptor, TOCIVarDataType AType, TObject* AOwningObj)
    : TOCIOpaqueValue(AEnv, AOwningObj) {
  QX_ASSERT(AType == TOCIVarDataType::otIntervalYM || AType == TOCIVarDataType::otIntervalDS);
  const bool ym = AType == TOCIVarDataType::otIntervalYM;
  FParts.Kind = ym ? TOCITimeIntervalKind::ikYear2Month : TOCITimeIntervalKind::ikDay2Second;
  // With nothing to wrap, this makes Setup skip the allocation, and the value stays null.
  FOwned = ADescriptor == nullptr;
  Setup(ym ? CDTypeIntervalYM : CDTypeIntervalDS, ADescriptor);
}

int64_t TOCITimeInterval::GetMinClientVersion() const { return CVer9011; }

void TOCITimeInterval::InternalAssign(TOCIOpaqueValue* ASource) {
  auto* source = dynamic_cast<TOCITimeInterval*>(ASource);
  // A source that isn't an interval gives null from the cast. The kinds must match as well, since
  // a year-month and a day-second descriptor hold different fields.
  QX_ASSERT(source != nullptr && source->GetKind() == GetKind());
  Trace(u"OCIIntervalAssign", {});
  Check(GetLib()->FOCIIntervalAssign(GetEnv()->GetHandle(), ErrHandle(),
                                     static_cast<const OCIInterval*>(source->GetHandle()),
                                     static_cast<OCIInterval*>(FHandle)));
}

// Resets the fields but saves the kind around the reset, because it belongs to the descriptor and
// not to its value.
void TOCITimeInterval::InternalErase() {
  const TOCITimeIntervalKind kind = FParts.Kind;
  FParts = TOCIIntervalParts();
  FParts.Kind = kind;
}

void TOCITimeInterval::InternalParse() {
  TOCIIntervalParts parts;
  // Carried over because FParts is replaced as a whole at the end.
  parts.Kind = FParts.Kind;
  auto* iv = static_cast<const OCIInterval*>(FHandle);
  // Every fetched interval comes here: the trace's texts are made only while tracing.
  const bool tracing = GetEnv()->GetTracing();
  if (parts.Kind == TOCITimeIntervalKind::ikYear2Month) {
    if (tracing) Trace(u"OCIIntervalGetYearMonth", {});
    Check(GetLib()->FOCIIntervalGetYearMonth(GetEnv()->GetHandle(), ErrHandle(), &parts.Years, &parts.Months, iv));
  } else {
    if (tracing) Trace(u"OCIIntervalGetDaySecond", {});
    Check(GetLib()->FOCIIntervalGetDaySecond(GetEnv()->GetHandle(), ErrHandle(), &parts.Days, &parts.Hours,
                                             &parts.Minutes, &parts.Seconds, &parts.NanoSeconds, iv));
  }
  FParts = parts;
}

const TOCIIntervalParts& TOCITimeInterval::GetParts() {
  Parse();
  return FParts;
}

void TOCITimeInterval::SetYear2Month(sb4 AYears, sb4 AMonths) {
  QX_ASSERT(GetKind() == TOCITimeIntervalKind::ikYear2Month);
  Trace(u"OCIIntervalSetYearMonth", {});
  Check(GetLib()->FOCIIntervalSetYearMonth(GetEnv()->GetHandle(), ErrHandle(), AYears, AMonths,
                                           static_cast<OCIInterval*>(FHandle)));
  // Starting from a fresh record returns the day and time fields to their defaults.
  FParts = TOCIIntervalParts();
  FParts.Kind = TOCITimeIntervalKind::ikYear2Month;
  FParts.Years = AYears;
  FParts.Months = AMonths;
  SetParsed();
}

void TOCITimeInterval::SetDay2Second(sb4 ADays, sb4 AHours, sb4 AMinutes, sb4 ASeconds, sb4 ANanoSeconds) {
  QX_ASSERT(GetKind() == TOCITimeIntervalKind::ikDay2Second);
  Trace(u"OCIIntervalSetDaySecond", {});
  Check(GetLib()->FOCIIntervalSetDaySecond(GetEnv()->GetHandle(), ErrHandle(), ADays, AHours, AMinutes, ASeconds,
                                           ANanoSeconds, static_cast<OCIInterval*>(FHandle)));
  // The list is positional: kind, then years and months as 0, then the day-second fields. It
  // depends on the member order of TOCIIntervalParts.
  FParts = TOCIIntervalParts{TOCITimeIntervalKind::ikDay2Second, 0, 0, ADays, AHours, AMinutes, ASeconds, ANanoSeconds};
  SetParsed();
}

TQXSQLTimeInterval TOCITimeInterval::GetAsSQLTimeInterval() {
  if (FIsNull) return C_NullSQLTimeInterval;
  return OCIIntervalToSQL(GetParts());
}

// Converts first, then writes with the setter of the descriptor's kind. An unknown kind means
// null.
void TOCITimeInterval::SetAsSQLTimeInterval(const TQXSQLTimeInterval& AValue) {
  const TOCIIntervalParts parts = SQLToOCIInterval(AValue);
  if (parts.Kind == TOCITimeIntervalKind::ikUnknown) {
    Clear();
    return;
  }
  // A day-time value isn't converted for a year-month descriptor, or the reverse: it raises,
  // naming the kind that was given.
  if (parts.Kind != GetKind()) OutOfRange(Format(u"kind %d", {static_cast<int>(AValue.Kind)}), u"INTERVAL");
  if (parts.Kind == TOCITimeIntervalKind::ikYear2Month)
    SetYear2Month(parts.Years, parts.Months);
  else
    SetDay2Second(parts.Days, parts.Hours, parts.Minutes, parts.Seconds, parts.NanoSeconds);
}

String TOCITimeInterval::DoGetAsString() {
  if (FIsNull) return String();
  return TQXSQLTimeIntervalData(GetAsSQLTimeInterval()).GetAsString();
}

// Empty text means null, mirroring DoGetAsString, which returns empty text for a null interval.
void TOCITimeInterval::DoSetAsString(const String& AValue) {
  if (AValue.empty()) {
    Clear();
    return;
  }
  SetAsSQLTimeInterval(TQXSQLTimeIntervalData(AValue).GetInterval());
}

}  // namespace Quonix
