// SQL intervals: the 25-byte record that rows, drivers and storage formats exchange, the object
// that parses, formats, compares and computes with it, and moving SQL time stamps by intervals.
#pragma once

#include <cstddef>

#include "RtlClasses.h"
#include "RtlTypes.h"
#include "RtlVariant.h"

namespace Quonix {

QX_ENUM(TQXSQLTimeIntervalKind, itUnknown, itYear, itMonth, itDay, itHour, itMinute, itSecond, itYear2Month,
        itDay2Hour, itDay2Minute, itDay2Second, itHour2Minute, itHour2Second, itMinute2Second)

// Year-month kinds use Years and Months, day-time kinds Days, Hours, Minutes, Seconds and
// Fractions (milliseconds). Magnitudes are unsigned; the sign lives only in Sign (1 or -1; 0 only
// in the null interval).
#pragma pack(push, 1)
struct TQXSQLTimeInterval {
  int8_t Sign;
  TQXSQLTimeIntervalKind Kind;
  union {
    uint32_t Years;
    uint32_t Days;
  };
  union {
    uint32_t Months;
    uint32_t Hours;
  };
  uint32_t Minutes;
  uint32_t Seconds;
  uint32_t Fractions;
};
#pragma pack(pop)
static_assert(sizeof(TQXSQLTimeIntervalKind) == 4);
static_assert(sizeof(TQXSQLTimeInterval) == 25);
static_assert(offsetof(TQXSQLTimeInterval, Kind) == 1 && offsetof(TQXSQLTimeInterval, Years) == 5 &&
              offsetof(TQXSQLTimeInterval, Months) == 9 && offsetof(TQXSQLTimeInterval, Minutes) == 13 &&
              offsetof(TQXSQLTimeInterval, Seconds) == 17 && offsetof(TQXSQLTimeInterval, Fractions) == 21);

// All 25 bytes zero.
inline constexpr TQXSQLTimeInterval C_NullSQLTimeInterval{};

bool QXSQLTimeIntervalIsYearMonth(TQXSQLTimeIntervalKind AKind);
bool QXSQLTimeIntervalIsDayTime(TQXSQLTimeIntervalKind AKind);
// Blank: Sign 0 and kind itUnknown, or all five magnitudes 0.
bool QXSQLTimeIntervalIsBlank(const TQXSQLTimeInterval& AValue);

class TQXSQLTimeIntervalData : public TPersistent {
  QX_CLASS(TQXSQLTimeIntervalData, TPersistent)
 public:
  TQXSQLTimeIntervalData() : FInterval(C_NullSQLTimeInterval) {}
  explicit TQXSQLTimeIntervalData(const String& AText);
  explicit TQXSQLTimeIntervalData(const TQXSQLTimeInterval& ASQLTimeInterval) : FInterval(ASQLTimeInterval) {}
  explicit TQXSQLTimeIntervalData(const TQXSQLTimeIntervalData* ASource) : FInterval(ASource->FInterval) {}

  // Incompatible kinds raise.
  TVarCompareResult Compare(const TQXSQLTimeInterval& AValue) const;
  // Moves a time stamp by the interval, forwards or backwards.
  void DoAddTo(TSQLTimeStamp& ADateTime) const;
  void DoSubFrom(TSQLTimeStamp& ADateTime) const;
  // Becomes the day-to-second difference ADateTime1 - ADateTime2.
  void DoSubstract(const TSQLTimeStamp& ADateTime1, const TSQLTimeStamp& ADateTime2);
  void DoInc(const TQXSQLTimeInterval& AValue);
  void DoDec(const TQXSQLTimeInterval& AValue);
  // By a count of the kind's smallest unit.
  void DoInc(int64_t AValue);
  void DoDec(int64_t AValue);
  void DoMultiply(int64_t AValue);
  void DoDivide(int64_t AValue);
  void DoNegate();
  void CastToKind(TQXSQLTimeIntervalKind AKind);

  const TQXSQLTimeInterval& GetInterval() const { return FInterval; }
  void SetInterval(const TQXSQLTimeInterval& AValue) { FInterval = AValue; }
  bool IsBlank() const { return QXSQLTimeIntervalIsBlank(FInterval); }
  bool IsNegative() const { return FInterval.Sign < 0; }

  String GetAsString() const;
  void SetAsString(const String& AValue);
  int8_t GetSign() const { return FInterval.Sign; }
  void SetSign(int8_t AValue) { FInterval.Sign = AValue; }
  TQXSQLTimeIntervalKind GetKind() const { return FInterval.Kind; }
  void SetKind(TQXSQLTimeIntervalKind AValue) { FInterval.Kind = AValue; }
  uint32_t GetYears() const { return FInterval.Years; }
  void SetYears(uint32_t AValue) { FInterval.Years = AValue; }
  uint32_t GetMonth() const { return FInterval.Months; }
  void SetMonth(uint32_t AValue) { FInterval.Months = AValue; }
  uint32_t GetDays() const { return FInterval.Days; }
  void SetDays(uint32_t AValue) { FInterval.Days = AValue; }
  uint32_t GetHour() const { return FInterval.Hours; }
  void SetHour(uint32_t AValue) { FInterval.Hours = AValue; }
  uint32_t GetMinute() const { return FInterval.Minutes; }
  void SetMinute(uint32_t AValue) { FInterval.Minutes = AValue; }
  uint32_t GetSecond() const { return FInterval.Seconds; }
  void SetSecond(uint32_t AValue) { FInterval.Seconds = AValue; }
  uint32_t GetFractions() const { return FInterval.Fractions; }
  void SetFractions(uint32_t AValue) { FInterval.Fractions = AValue; }

 protected:
  void AssignTo(TPersistent* ADest) override;

 private:
  void AddSigned(const TQXSQLTimeInterval& AValue, int ASign);
  void AddUnits(int64_t AValue, int ASign);
  void MoveStamp(TSQLTimeStamp& ADateTime, int ADirection) const;
  TQXSQLTimeInterval FInterval;
};

// The text form: "Y-MM" for year-month kinds, "D" for days, "D HH:MM:SS" for the other day
// kinds, "H:MM:SS" for the rest, then ".FFF" when there are milliseconds; "-" in front of a
// negative interval; empty for a blank one.
String QXSQLTimeInterval2Str(const TQXSQLTimeInterval& AInterval);
// Reads the text form ("1-02", "3", "3 04:05:06.007", "-04:05:06.5"). Invalid text raises
// EVariantError.
TQXSQLTimeInterval QXStr2SQLTimeInterval(const String& AText);
// -1, 0 or 1.
int QXSQLTimeIntervalCompare(const TQXSQLTimeInterval& A, const TQXSQLTimeInterval& B);
TQXSQLTimeInterval QXSQLTimeIntervalCast(const TQXSQLTimeInterval& AInterval, TQXSQLTimeIntervalKind AKind);

// ---------------------------------------------------------------------------------------------
// Intervals in variants. The variant owns a TQXSQLTimeIntervalData; copies get their own. An
// interval on the left of +, -, * and / takes a time stamp (+, -: the result is the moved stamp),
// an interval or text (+, -), or a number (+, -: in the kind's smallest unit; *, /). Properties by
// name: AsString, Sign, Kind, Years, Month, Days, Hour, Minute, Second, Fractions.

// A blank interval, the parsed text, or a copy of the record.
Variant QXVarSQLTimeIntervalCreate();
Variant QXVarSQLTimeIntervalCreate(const String& AText);
Variant QXVarSQLTimeIntervalCreate(const TQXSQLTimeInterval& AValue);
// The registered variant type code.
TVarType QXVarSQLTimeInterval();
bool QXVarIsSQLTimeInterval(const Variant& V);
// Empty and Null give the null interval, text is parsed, an interval is copied; anything else
// raises the variant type-cast error.
TQXSQLTimeInterval QXVar2SQLTimeInterval(const Variant& V);

// Start-up: registers the variant type (first of the library's units); shut-down withdraws it.
void QXStanSQLTimeIntInitialize();
void QXStanSQLTimeIntFinalize();

}  // namespace Quonix
