// The SQL time stamp record (year, month, day, hour, minute, second, milliseconds) and its
// conversions to TDateTime and text.
#pragma once

#include "RtlLocale.h"
#include "RtlTypes.h"

namespace Quonix {

inline constexpr TSQLTimeStamp NullSQLTimeStamp{};

TSQLTimeStamp DateTimeToSQLTimeStamp(TDateTime dt);
// All fields zero gives 0 (1899-12-30); fields out of range raise EConvertError.
TDateTime SQLTimeStampToDateTime(const TSQLTimeStamp& ts);
bool TrySQLTimeStampToDateTime(const TSQLTimeStamp& ts, TDateTime& dt);
// FormatDateTime's patterns; an empty pattern writes the short date and the long time.
String SQLTimeStampToStr(StringView pattern, const TSQLTimeStamp& ts);
String SQLTimeStampToStr(StringView pattern, const TSQLTimeStamp& ts, const TFormatSettings& fs);
bool TryStrToSQLTimeStamp(StringView s, TSQLTimeStamp& ts);
bool TryStrToSQLTimeStamp(StringView s, TSQLTimeStamp& ts, const TFormatSettings& fs);
TSQLTimeStamp StrToSQLTimeStamp(StringView s);  // EConvertError
TSQLTimeStamp StrToSQLTimeStamp(StringView s, const TFormatSettings& fs);
// -1, 0 or 1, field by field.
int SQLTimeStampCompare(const TSQLTimeStamp& a, const TSQLTimeStamp& b);

}  // namespace Quonix
