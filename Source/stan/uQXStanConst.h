// Constant tables shared by every layer. Constant-initialized, so they are usable from any
// start-up code.
#pragma once

#include <array>

#include "uQXStanIntf.h"

namespace Quonix {

// The name of each data type without its "dt" prefix, indexed by the ordinal of TQXDataType.
inline constexpr std::array<StringView, EnumCount<TQXDataType>()> C_QX_DataTypeNames = {
    u"Unknown",       u"Boolean",          u"SByte",          u"Int16",          u"Int32",
    u"Int64",         u"Byte",             u"UInt16",         u"UInt32",         u"UInt64",
    u"Single",        u"Double",           u"Extended",       u"Currency",       u"BCD",
    u"FmtBCD",        u"DateTime",         u"Time",           u"Date",           u"DateTimeStamp",
    u"TimeIntervalFull", u"TimeIntervalYM", u"TimeIntervalDS", u"AnsiString",    u"WideString",
    u"ByteString",    u"Blob",             u"Memo",           u"WideMemo",       u"XML",
    u"HBlob",         u"HMemo",            u"WideHMemo",      u"HBFile",         u"RowSetRef",
    u"CursorRef",     u"RowRef",           u"ArrayRef",       u"ParentRowRef",   u"GUID",
    u"Object"};

// "False" and "True", indexed by a Boolean.
inline constexpr std::array<StringView, 2> S_QX_Bools = {u"False", u"True"};

}  // namespace Quonix
