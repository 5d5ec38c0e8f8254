// The custom variant types of the platform layer: FMTBcd (exact decimals in a TBcd) and the SQL
// time stamp. Both are registered at start-up, in this order, through the registry of RtlVariant.
#pragma once

#include "RtlBcd.h"
#include "RtlSqlTimSt.h"
#include "RtlVariant.h"

namespace Quonix {

// FMTBcd values: arithmetic and comparison are exact; numbers and text convert to them (text with
// the thread's decimal separator); they convert to every number kind, text and Boolean.
TVarType VarFMTBcd();
Variant VarFMTBcdCreate(const TBcd& bcd);
Variant VarFMTBcdCreate(StringView text);  // StrToBcd with the thread's decimal separator
bool VarIsFMTBcd(const Variant& v);
// The BCD of a value of any number kind or text; Empty gives 0.
TBcd VarToBcd(const Variant& v);

// SQL time stamp values: compare with each other and with dates; plus or minus a number of days
// gives a time stamp; the difference of two is a number of days.
TVarType VarSQLTimeStamp();
Variant VarSQLTimeStampCreate();  // the all-zero stamp
Variant VarSQLTimeStampCreate(const TSQLTimeStamp& ts);
Variant VarSQLTimeStampCreate(TDateTime dt);
Variant VarSQLTimeStampCreate(StringView text);
bool VarIsSQLTimeStamp(const Variant& v);
// Empty gives the all-zero stamp; text and dates are converted.
TSQLTimeStamp VarToSQLTimeStamp(const Variant& v);

// Start-up: registers the two types. They stay registered until the process ends, because
// variants held in other libraries' statics may be destroyed after this library's shut-down.
void VarCustomInitialize();

}  // namespace Quonix
