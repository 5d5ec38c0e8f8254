// The SQLite driver. So far: how a column's declared type text becomes one of the library's data
// types, and which conversion kind of the value classes carries each data type.
#pragma once

#include "uQXPhysSQLiteWrapper.h"
#include "uQXStanOption.h"

namespace Quonix {

// Reads a declared type text as a data type with attributes, length, precision and scale. A
// column name "name::type" forces the type: the text after "::" replaces ATypeName and the text
// before it is the base column name (otherwise AColName). The type text is a base type, an
// optional modifier after the first blank ("UNSIGNED" also before the base type) and optional
// arguments in parentheses: one number is the length of text and binary types or the precision
// of numeric ones, two are precision and scale; arguments that are not such numbers count as
// absent. ABaseTypeName is the upper-cased base type. The limits between string and large-object
// types and between BCD types come from AOptions' format options (MaxStringSize, MaxBcdPrecision,
// MaxBcdScale). A type the rules do not know is a wide string.
void QXSQLiteTypeName2QXDataType(IQXStanOptions* AOptions, const String& AColName, const String& ATypeName,
                                 String& ABaseColName, String& ABaseTypeName, TQXDataType& AType,
                                 TQXDataAttributes& AAttrs, uint32_t& ALen, int32_t& APrec, int32_t& AScale);
// The same, then the connection's StringFormat: etString (ANSI) makes the wide text types 8-bit,
// etUString (Unicode) the 8-bit ones wide; any other (Choose) keeps the result.
void QXSQLiteTypeName2QXDataType(IQXStanOptions* AOptions, TSQLiteExtDataType AStringFormat, const String& AColName,
                                 const String& ATypeName, String& ABaseColName, String& ABaseTypeName,
                                 TQXDataType& AType, TQXDataAttributes& AAttrs, uint32_t& ALen, int32_t& APrec,
                                 int32_t& AScale);

// The conversion kind that carries values of a column or parameter of data type AType; GUIDs
// travel as the connection's GUID format (etString or etBlob); etUnknown for types that no kind
// carries.
TSQLiteExtDataType QXSQLiteDataType2ExtDataType(TQXDataType AType, TSQLiteExtDataType AGUIDFormat);
// The data type of the values a conversion kind delivers for a column or parameter of data type
// ADestType: etInteger gives dtUInt64 for the unsigned types, else dtInt64.
TQXDataType QXSQLiteExtDataType2DataType(TSQLiteExtDataType AKind, TQXDataType ADestType);

}  // namespace Quonix
