// The ODBC type mapping as tables over the record it depends on: described SQL types to the
// library's types, the library's types to the SQL and C types they are bound as with each
// database's and driver's adjustment, the fetch filter and the parameter directions.
#include <gtest/gtest.h>

#include <functional>

#include "uQXPhysODBCBase.h"

using namespace Quonix;

namespace {

using D = TQXDataType;
using A = TQXDataAttribute;
using M = TQXRDBMSKind;
using Setup = std::function<void(TQXPhysODBCTypeMapping&)>;

// The mapping as it is constructed, the baseline that the other setups are measured against.
const Setup CPlain = [](TQXPhysODBCTypeMapping&) {};
// With this option a scale of 4 selects dtCurrency: NUMERIC(19,4) changes from dtFmtBCD to
// dtCurrency, while NUMERIC(19,5) stays dtFmtBCD.
const Setup CMoney = [](TQXPhysODBCTypeMapping& AMap) {
  AMap.FSupportedOptions.Include(TQXPhysODBCSupportedOption::soMoney);
};
// Time stamps get special scales here: size 23 with 3 digits gives 3, size 16 gives 60000, and
// size 27 with 7 digits gives 0.
const Setup CMSSQL = [](TQXPhysODBCTypeMapping& AMap) { AMap.FRdbmsKind = M::mkMSSQL; };
// Only the fixed-length flag of SQL_BINARY differs in the rows for this database: the column is
// reported as dtByteString either way.
const Setup CASA = [](TQXPhysODBCTypeMapping& AMap) { AMap.FRdbmsKind = M::mkASA; };
// With this flag sql_variant is described as 8016 bytes. Without it the column becomes a wide
// string of length 8000 with the BLOB flag, while its size stays 8016.
const Setup CVariantBinary = [](TQXPhysODBCTypeMapping& AMap) { AMap.FMSSQLVariantBinary = true; };

// The fields from FSQLType to FDigits are what a driver describes; those from FType on are what
// the mapping has to answer. FSetup first brings the mapping into the state that the row is about.
struct TColCase {
  const char* FWhat;
  Setup FSetup;
  SQLSMALLINT FSQLType;
  // Picks the unsigned twin of an integer type, so SQL_INTEGER gives dtUInt32 instead of dtInt32
  // and SQL_TINYINT gives dtByte instead of dtSByte.
  bool FUnsigned;
  // For floating types this may be in bits or in digits. 53 bits become 16 digits and 24 bits
  // become 8, in line with rounding up 53 x 0.301 = 15.95 and 24 x 0.301 = 7.22. Sizes of 15 and 7
  // are taken as digits and stay.
  SQLLEN FSize;
  // For times this is the number of fractional digits, and FScale is the resulting step in
  // milliseconds: 0 digits give 1000, 1 gives 100 and 2 gives 10. From 3 digits on the answer is
  // 0, not 1.
  SQLSMALLINT FDigits;
  // For exact numbers the choice depends on precision and scale together. NUMERIC(18,4) still fits
  // dtBCD, but NUMERIC(19,4) has too many digits and NUMERIC(10,5) too large a scale, so both
  // become dtFmtBCD.
  D FType;
  int FLen, FPrec, FScale;
  // FBlob does not follow from the type alone. WVARCHAR and VARBINARY of no limit keep their
  // string types and still get the flag, while VARCHAR of no limit does not.
  bool FFixed, FBlob;
  // The size is passed by reference and may come back changed, as with the floating types given in
  // bits. In the other rows it is returned as it was given.
  SQLLEN FSizeOut;
};

// Used both as a size and, cast to int, as an expected length. The two can differ: LONGVARCHAR
// keeps the unlimited size but reports a length of 0, while WLONGVARCHAR reports both as
// unlimited.
constexpr SQLLEN U = C_ODBCUnlimited;

// Every row of the mapping of described columns, and each of its special rules.
const TColCase CColCases[] = {
    {"CHAR", CPlain, SQL_CHAR, false, 10, 0, D::dtAnsiString, 10, 0, 0, true, false, 10},
    {"VARCHAR of no limit stays a string", CPlain, SQL_VARCHAR, false, U, 0, D::dtAnsiString, int(U), 0, 0, false,
     false, U},
    {"NUMERIC(19,4) with money", CMoney, SQL_NUMERIC, false, 19, 4, D::dtCurrency, 0, 19, 4, false, false, 19},
    {"DECIMAL(10,4) with money", CMoney, SQL_DECIMAL, false, 10, 4, D::dtCurrency, 0, 10, 4, false, false, 10},
    {"NUMERIC(19,4) without money", CPlain, SQL_NUMERIC, false, 19, 4, D::dtFmtBCD, 0, 19, 4, false, false, 19},
    {"NUMERIC(19,5) with money", CMoney, SQL_NUMERIC, false, 19, 5, D::dtFmtBCD, 0, 19, 5, false, false, 19},
    {"NUMERIC(18,4)", CPlain, SQL_NUMERIC, false, 18, 4, D::dtBCD, 0, 18, 4, false, false, 18},
    {"NUMERIC(10,5): scale beyond the BCD's", CPlain, SQL_NUMERIC, false, 10, 5, D::dtFmtBCD, 0, 10, 5, false, false,
     10},
    {"INTEGER", CPlain, SQL_INTEGER, false, 10, 0, D::dtInt32, 0, 0, 0, false, false, 10},
    {"INTEGER unsigned", CPlain, SQL_INTEGER, true, 10, 0, D::dtUInt32, 0, 0, 0, false, false, 10},
    {"SMALLINT", CPlain, SQL_SMALLINT, false, 5, 0, D::dtInt16, 0, 0, 0, false, false, 5},
    {"SMALLINT unsigned", CPlain, SQL_SMALLINT, true, 5, 0, D::dtUInt16, 0, 0, 0, false, false, 5},
    {"FLOAT of 53 bits", CPlain, SQL_FLOAT, false, 53, 0, D::dtDouble, 0, 16, 0, false, false, 16},
    {"REAL of 24 bits", CPlain, SQL_REAL, false, 24, 0, D::dtSingle, 0, 8, 0, false, false, 8},
    {"DOUBLE of 15 digits", CPlain, SQL_DOUBLE, false, 15, 0, D::dtDouble, 0, 15, 0, false, false, 15},
    {"REAL of 7 digits", CPlain, SQL_REAL, false, 7, 0, D::dtSingle, 0, 7, 0, false, false, 7},
    {"FLOAT of no size", CPlain, SQL_FLOAT, false, 0, 0, D::dtDouble, 0, 0, 0, false, false, 0},
    {"DATETIME of ODBC 2", CPlain, SQL_DATETIME, false, 19, 0, D::dtDateTime, 0, 0, 1000, false, false, 19},
    {"TIME, tenths", CPlain, SQL_TIME, false, 10, 1, D::dtTime, 0, 0, 100, false, false, 10},
    {"TYPE_TIME, hundredths", CPlain, SQL_TYPE_TIME, false, 11, 2, D::dtTime, 0, 0, 10, false, false, 11},
    {"TYPE_TIME, finer", CPlain, SQL_TYPE_TIME, false, 16, 7, D::dtTime, 0, 0, 0, false, false, 16},
    {"TYPE_TIMESTAMP, whole seconds", CPlain, SQL_TYPE_TIMESTAMP, false, 19, 0, D::dtDateTimeStamp, 0, 0, 1000,
     false, false, 19},
    {"TIMESTAMP, milliseconds", CPlain, SQL_TIMESTAMP, false, 23, 3, D::dtDateTimeStamp, 0, 0, 0, false, false, 23},
    {"SQL Server datetime", CMSSQL, SQL_TYPE_TIMESTAMP, false, 23, 3, D::dtDateTimeStamp, 0, 0, 3, false, false, 23},
    {"SQL Server smalldatetime", CMSSQL, SQL_TYPE_TIMESTAMP, false, 16, 0, D::dtDateTimeStamp, 0, 0, 60000, false,
     false, 16},
    {"SQL Server datetime2", CMSSQL, SQL_TYPE_TIMESTAMP, false, 27, 7, D::dtDateTimeStamp, 0, 0, 0, false, false, 27},
    {"SQL Server time(0)", CMSSQL, SQL_SS_TIME2, false, 8, 0, D::dtTime, 0, 0, 1000, false, false, 8},
    {"TYPE_DATE", CPlain, SQL_TYPE_DATE, false, 10, 0, D::dtDate, 0, 0, 0, false, false, 10},
    {"INTERVAL YEAR", CPlain, SQL_INTERVAL_YEAR, false, 2, 0, D::dtTimeIntervalYM, 0, 2, 0, false, false, 2},
    {"INTERVAL YEAR TO MONTH", CPlain, SQL_INTERVAL_YEAR_TO_MONTH, false, 4, 0, D::dtTimeIntervalYM, 0, 4, 0, false,
     false, 4},
    {"INTERVAL DAY TO MINUTE", CPlain, SQL_INTERVAL_DAY_TO_MINUTE, false, 3, 0, D::dtTimeIntervalDS, 0, 3, 0, false,
     false, 3},
    {"INTERVAL MINUTE TO SECOND", CPlain, SQL_INTERVAL_MINUTE_TO_SECOND, false, 2, 1, D::dtTimeIntervalDS, 0, 2, 100,
     false, false, 2},
    {"LONGVARCHAR", CPlain, SQL_LONGVARCHAR, false, U, 0, D::dtMemo, 0, 0, 0, false, true, U},
    {"DB2 CLOB", CPlain, C_SQL_CLOB, false, 1000, 0, D::dtMemo, 0, 0, 0, false, true, 1000},
    {"Informix CLOB", CPlain, C_SQL_LONGLOB2, false, 1000, 0, D::dtMemo, 0, 0, 0, false, true, 1000},
    {"LONGVARBINARY", CPlain, SQL_LONGVARBINARY, false, 5000, 0, D::dtBlob, 5000, 0, 0, false, true, 5000},
    {"DB2 BLOB", CPlain, C_SQL_BLOB, false, 100, 0, D::dtBlob, 100, 0, 0, false, true, 100},
    {"Informix BLOB", CPlain, C_SQL_LONGLOB1, false, 100, 0, D::dtBlob, 100, 0, 0, false, true, 100},
    {"WLONGVARCHAR", CPlain, SQL_WLONGVARCHAR, false, U, 0, D::dtWideMemo, int(U), 0, 0, false, true, U},
    {"DB2 DBCLOB", CPlain, C_SQL_DBCLOB, false, 50, 0, D::dtWideMemo, 50, 0, 0, false, true, 50},
    {"SQL Server xml", CPlain, SQL_SS_XML, false, U, 0, D::dtXML, int(U), 0, 0, false, true, U},
    {"DB2 XML", CPlain, C_SQL_XML, false, 0, 0, D::dtXML, 0, 0, 0, false, true, 0},
    {"WCHAR", CPlain, SQL_WCHAR, false, 5, 0, D::dtWideString, 5, 0, 0, true, false, 5},
    {"WVARCHAR", CPlain, SQL_WVARCHAR, false, 30, 0, D::dtWideString, 30, 0, 0, false, false, 30},
    {"WVARCHAR of no limit", CPlain, SQL_WVARCHAR, false, U, 0, D::dtWideString, int(U), 0, 0, false, true, U},
    {"DB2 GRAPHIC", CPlain, C_SQL_GRAPHIC, false, 4, 0, D::dtWideString, 4, 0, 0, true, false, 4},
    {"DB2 VARGRAPHIC", CPlain, C_SQL_VARGRAPHIC, false, 4, 0, D::dtWideString, 4, 0, 0, false, false, 4},
    {"BINARY", CPlain, SQL_BINARY, false, 16, 0, D::dtByteString, 16, 0, 0, true, false, 16},
    {"BINARY on SQL Anywhere", CASA, SQL_BINARY, false, 16, 0, D::dtByteString, 16, 0, 0, false, false, 16},
    {"VARBINARY of no limit", CPlain, SQL_VARBINARY, false, U, 0, D::dtByteString, int(U), 0, 0, false, true, U},
    {"BIGINT", CPlain, SQL_BIGINT, false, 19, 0, D::dtInt64, 0, 0, 0, false, false, 19},
    {"BIGINT unsigned", CPlain, SQL_BIGINT, true, 20, 0, D::dtUInt64, 0, 0, 0, false, false, 20},
    {"Informix BIGINT", CPlain, C_SQL_INFX_BIGINT, false, 19, 0, D::dtInt64, 0, 0, 0, false, false, 19},
    {"TINYINT", CPlain, SQL_TINYINT, false, 3, 0, D::dtSByte, 0, 0, 0, false, false, 3},
    {"TINYINT unsigned", CPlain, SQL_TINYINT, true, 3, 0, D::dtByte, 0, 0, 0, false, false, 3},
    {"BIT", CPlain, SQL_BIT, false, 1, 0, D::dtBoolean, 0, 0, 0, false, false, 1},
    {"GUID", CPlain, SQL_GUID, false, 36, 0, D::dtGUID, 0, 0, 0, false, false, 36},
    {"sql_variant as bytes", CVariantBinary, SQL_SS_VARIANT, false, 8016, 0, D::dtByteString, 8016, 0, 0, false,
     false, 8016},
    {"sql_variant as text", CPlain, SQL_SS_VARIANT, false, 8016, 0, D::dtWideString, 8000, 0, 0, false, true, 8016},
    {"cursor", CPlain, C_SQL_CURSOR, false, 0, 0, D::dtCursorRef, 0, 0, 0, false, false, 0},
    {"a type of nobody's", CPlain, 999, false, 8, 0, D::dtUnknown, 0, 0, 0, false, false, 8},
};

TEST(ODBCTypeMapping, DescribedColumns) {
  for (const TColCase& c : CColCases) {
    SCOPED_TRACE(c.FWhat);
    TQXPhysODBCTypeMapping map;
    // Runs on a mapping made for this row alone, so no setting can leak into the next one.
    c.FSetup(map);
    // A copy, because the call writes to it and the table is constant.
    SQLLEN size = c.FSize;
    // No row expects dtObject, so a type left unwritten would fail the check.
    D type = D::dtObject;
    // Whatever the attributes held, fixed length and BLOB data are decided anew.
    TQXDataAttributes attrs{A::caAllowNull, A::caFixedLen, A::caBlobData};
    // Many rows expect 0 here. Starting from -1 keeps an output that was never written from
    // passing as a correct 0.
    int len = -1, prec = -1, scale = -1;
    map.SQL2ADColInfo(c.FSQLType, c.FUnsigned, size, c.FDigits, type, attrs, len, prec, scale);
    // Enumerators are compared by name so that a failure shows which type came out instead of a
    // number.
    EXPECT_EQ(GetEnumName(type), GetEnumName(c.FType));
    EXPECT_EQ(len, c.FLen);
    EXPECT_EQ(prec, c.FPrec);
    EXPECT_EQ(scale, c.FScale);
    EXPECT_EQ(size, c.FSizeOut);
    // The mapping may decide only its own attributes. Whether a column allows NULL is known to the
    // caller and has to survive the call.
    EXPECT_TRUE(attrs.Contains(A::caAllowNull));
    EXPECT_EQ(attrs.Contains(A::caFixedLen), c.FFixed);
    EXPECT_EQ(attrs.Contains(A::caBlobData), c.FBlob);
    // A BLOB-like column is not searchable; sql_variant read as text keeps it.
    const bool searchable = !c.FBlob || c.FSQLType == SQL_SS_VARIANT;
    // caSearchable was not in the set that went in, so the mapping has to add it itself. WVARCHAR
    // of no limit must stay without it although its type is dtWideString, because it is the BLOB
    // flag that counts.
    EXPECT_EQ(attrs.Contains(A::caSearchable), searchable);
  }
}

// Each row gives both halves of a binding: the SQL type that the server is told and the C type of
// the buffer. An adjustment may change one without the other, as with Access booleans, which go as
// SQL_SMALLINT from an SQL_C_BIT buffer.
struct TBindCase {
  const char* FWhat;
  Setup FSetup;
  D FType;
  // Given only to AD2SQLDataType: fixed length turns SQL_VARCHAR into SQL_CHAR, while the C type
  // stays SQL_C_CHAR.
  bool FFixed;
  // Unsigned types are sent as the next wider signed one, since ODBC has no unsigned SQL types:
  // byte as SMALLINT, uint16 as INTEGER and uint32 as BIGINT. For uint64 there is nothing wider,
  // so it stays BIGINT. A 0 means that there is no SQL type to bind as.
  SQLSMALLINT FSQLType;
  SQLSMALLINT FCType;
  // Two kinds of rows change this: currency with the money option gets 19 with scale 4, and time
  // on SQL Server 10 gets 16 with scale 7. In the others the 100 and the 2 have to come back
  // untouched.
  SQLLEN FSizeOut;  // from 100
  SQLSMALLINT FScaleOut;  // from 2
};

// The replacement works on the result of the plain table. A uint32 would go as SQL_BIGINT, which
// becomes SQL_NUMERIC here, while its buffer stays SQL_C_ULONG.
const Setup CAccess = [](TQXPhysODBCTypeMapping& AMap) { AMap.FRdbmsKind = M::mkMSAccess; };
// Exact numbers keep SQL_DECIMAL but travel in a character buffer. XML gets a type of its own,
// where the plain mapping answers 0.
const Setup CDB2 = [](TQXPhysODBCTypeMapping& AMap) { AMap.FRdbmsKind = M::mkDB2; };
// Versions are single numbers with the major part in the hundreds of millions: 1000000000 is 10
// and 905000000 is 9. Time is bound as SQL_SS_TIME2 from a binary buffer only with the former; the
// latter keeps the standard time type.
const Setup CMSSQL10 = [](TQXPhysODBCTypeMapping& AMap) {
  AMap.FRdbmsKind = M::mkMSSQL;
  AMap.FServerVersion = 1000000000;
};
const Setup CMSSQL9 = [](TQXPhysODBCTypeMapping& AMap) {
  AMap.FRdbmsKind = M::mkMSSQL;
  AMap.FServerVersion = 905000000;
};
// Database and driver kind are set together, because SQL Server alone does not make numbers go as
// text; here the driver does.
const Setup CFreeTDS = [](TQXPhysODBCTypeMapping& AMap) {
  AMap.FRdbmsKind = M::mkMSSQL;
  AMap.FDriverKind = TODBCDriverKind::dkFreeTDS;
};
// By the same scheme this is major version 2. Only the C types change, for example SQL_C_DATE in
// place of SQL_C_TYPE_DATE; the SQL type of a date stays SQL_TYPE_DATE.
const Setup CODBC2 = [](TQXPhysODBCTypeMapping& AMap) { AMap.FDriverODBCVersion = 250000000; };
// Asks for numbers as text directly, with no particular database or driver behind it. Currency is
// then still declared as SQL_DECIMAL but is read from an SQL_C_CHAR buffer.
const Setup CNumText = [](TQXPhysODBCTypeMapping& AMap) { AMap.FNumType = D::dtAnsiString; };
const Setup CADS = [](TQXPhysODBCTypeMapping& AMap) { AMap.FRdbmsKind = M::mkADS; };
// Together with the version 12 setup this shows that the driver's version decides, not the
// database alone: numbers go as text with 8 and in the numeric structure with 12.
const Setup CASA8 = [](TQXPhysODBCTypeMapping& AMap) {
  AMap.FRdbmsKind = M::mkASA;
  AMap.FDriverVersion = 800000003;
};
const Setup CASA12 = [](TQXPhysODBCTypeMapping& AMap) {
  AMap.FRdbmsKind = M::mkASA;
  AMap.FDriverVersion = 1200000001;
};
const Setup CSybase = [](TQXPhysODBCTypeMapping& AMap) { AMap.FDriverKind = TODBCDriverKind::dkSybaseASE; };
const Setup CMicroFocus = [](TQXPhysODBCTypeMapping& AMap) { AMap.FDriverKind = TODBCDriverKind::dkPWMicroFocus; };
// The same driver as in CSybase, but the known database takes precedence: BCD goes back from
// SQL_C_CHAR to SQL_C_NUMERIC.
const Setup CSybaseOnMSSQL = [](TQXPhysODBCTypeMapping& AMap) {
  AMap.FRdbmsKind = M::mkMSSQL;
  AMap.FDriverKind = TODBCDriverKind::dkSybaseASE;
};

// Both tables for a plain ODBC 3 connection, then each adjustment of a database or driver.
const TBindCase CBindCases[] = {
    {"unknown", CPlain, D::dtUnknown, false, 0, 0, 100, 2},
    {"boolean", CPlain, D::dtBoolean, false, SQL_BIT, SQL_C_BIT, 100, 2},
    {"signed byte", CPlain, D::dtSByte, false, SQL_TINYINT, SQL_C_STINYINT, 100, 2},
    {"int16", CPlain, D::dtInt16, false, SQL_SMALLINT, SQL_C_SSHORT, 100, 2},
    {"int32", CPlain, D::dtInt32, false, SQL_INTEGER, SQL_C_SLONG, 100, 2},
    {"int64", CPlain, D::dtInt64, false, SQL_BIGINT, SQL_C_SBIGINT, 100, 2},
    {"byte", CPlain, D::dtByte, false, SQL_SMALLINT, SQL_C_UTINYINT, 100, 2},
    {"uint16", CPlain, D::dtUInt16, false, SQL_INTEGER, SQL_C_USHORT, 100, 2},
    {"uint32", CPlain, D::dtUInt32, false, SQL_BIGINT, SQL_C_ULONG, 100, 2},
    {"uint64", CPlain, D::dtUInt64, false, SQL_BIGINT, SQL_C_UBIGINT, 100, 2},
    {"single", CPlain, D::dtSingle, false, SQL_REAL, SQL_C_FLOAT, 100, 2},
    {"double", CPlain, D::dtDouble, false, SQL_DOUBLE, SQL_C_DOUBLE, 100, 2},
    {"extended", CPlain, D::dtExtended, false, SQL_DOUBLE, SQL_C_DOUBLE, 100, 2},
    {"currency", CPlain, D::dtCurrency, false, SQL_DECIMAL, SQL_C_NUMERIC, 100, 2},
    {"currency with money", CMoney, D::dtCurrency, false, SQL_DECIMAL, SQL_C_NUMERIC, 19, 4},
    {"BCD", CPlain, D::dtBCD, false, SQL_DECIMAL, SQL_C_NUMERIC, 100, 2},
    {"FmtBCD", CPlain, D::dtFmtBCD, false, SQL_DECIMAL, SQL_C_NUMERIC, 100, 2},
    {"date and time", CPlain, D::dtDateTime, false, SQL_TIMESTAMP, SQL_C_TYPE_TIMESTAMP, 100, 2},
    {"time", CPlain, D::dtTime, false, SQL_TYPE_TIME, SQL_C_TYPE_TIME, 100, 2},
    {"date", CPlain, D::dtDate, false, SQL_TYPE_DATE, SQL_C_TYPE_DATE, 100, 2},
    {"time stamp", CPlain, D::dtDateTimeStamp, false, SQL_TIMESTAMP, SQL_C_TYPE_TIMESTAMP, 100, 2},
    {"interval of every field", CPlain, D::dtTimeIntervalFull, false, 0, 0, 100, 2},
    {"interval year to month", CPlain, D::dtTimeIntervalYM, false, SQL_INTERVAL_YEAR_TO_MONTH,
     SQL_C_INTERVAL_YEAR_TO_MONTH, 100, 2},
    {"interval day to second", CPlain, D::dtTimeIntervalDS, false, SQL_INTERVAL_DAY_TO_SECOND,
     SQL_C_INTERVAL_DAY_TO_SECOND, 100, 2},
    {"string", CPlain, D::dtAnsiString, false, SQL_VARCHAR, SQL_C_CHAR, 100, 2},
    {"fixed string", CPlain, D::dtAnsiString, true, SQL_CHAR, SQL_C_CHAR, 100, 2},
    {"wide string", CPlain, D::dtWideString, false, SQL_WVARCHAR, SQL_C_WCHAR, 100, 2},
    {"fixed wide string", CPlain, D::dtWideString, true, SQL_WCHAR, SQL_C_WCHAR, 100, 2},
    {"bytes", CPlain, D::dtByteString, false, SQL_VARBINARY, SQL_C_BINARY, 100, 2},
    {"fixed bytes", CPlain, D::dtByteString, true, SQL_BINARY, SQL_C_BINARY, 100, 2},
    {"blob", CPlain, D::dtBlob, false, SQL_LONGVARBINARY, SQL_C_BINARY, 100, 2},
    {"memo", CPlain, D::dtMemo, false, SQL_LONGVARCHAR, SQL_C_CHAR, 100, 2},
    {"wide memo", CPlain, D::dtWideMemo, false, SQL_WLONGVARCHAR, SQL_C_WCHAR, 100, 2},
    {"XML elsewhere", CPlain, D::dtXML, false, 0, SQL_C_WCHAR, 100, 2},
    {"handle blob", CPlain, D::dtHBlob, false, SQL_LONGVARBINARY, SQL_C_BINARY, 100, 2},
    {"handle memo", CPlain, D::dtHMemo, false, SQL_LONGVARCHAR, SQL_C_CHAR, 100, 2},
    {"handle wide memo", CPlain, D::dtWideHMemo, false, SQL_WLONGVARCHAR, SQL_C_WCHAR, 100, 2},
    {"file", CPlain, D::dtHBFile, false, SQL_LONGVARBINARY, SQL_C_BINARY, 100, 2},
    {"row set", CPlain, D::dtRowSetRef, false, 0, 0, 100, 2},
    {"cursor", CPlain, D::dtCursorRef, false, C_SQL_CURSOR, 0, 100, 2},
    {"row", CPlain, D::dtRowRef, false, 0, 0, 100, 2},
    {"array", CPlain, D::dtArrayRef, false, 0, 0, 100, 2},
    {"parent row", CPlain, D::dtParentRowRef, false, 0, 0, 100, 2},
    {"GUID", CPlain, D::dtGUID, false, SQL_GUID, SQL_C_GUID, 100, 2},
    {"object", CPlain, D::dtObject, false, 0, 0, 100, 2},
    // Access: no DECIMAL or BIGINT, booleans as SMALLINT.
    {"Access int64", CAccess, D::dtInt64, false, SQL_NUMERIC, SQL_C_SBIGINT, 100, 2},
    {"Access BCD", CAccess, D::dtBCD, false, SQL_NUMERIC, SQL_C_NUMERIC, 100, 2},
    {"Access uint32", CAccess, D::dtUInt32, false, SQL_NUMERIC, SQL_C_ULONG, 100, 2},
    {"Access boolean", CAccess, D::dtBoolean, false, SQL_SMALLINT, SQL_C_BIT, 100, 2},
    // DB2: booleans as DECIMAL, its own XML, NUMERIC as text.
    {"DB2 boolean", CDB2, D::dtBoolean, false, SQL_DECIMAL, SQL_C_BIT, 100, 2},
    {"DB2 XML", CDB2, D::dtXML, false, C_SQL_XML, SQL_C_WCHAR, 100, 2},
    {"DB2 BCD", CDB2, D::dtBCD, false, SQL_DECIMAL, SQL_C_CHAR, 100, 2},
    // SQL Server: time(n) from version 10 in its driver's structure; its XML.
    {"SQL Server 10 time", CMSSQL10, D::dtTime, false, SQL_SS_TIME2, SQL_C_BINARY, 16, 7},
    {"SQL Server 9 time", CMSSQL9, D::dtTime, false, SQL_TYPE_TIME, SQL_C_TYPE_TIME, 100, 2},
    {"SQL Server XML", CMSSQL9, D::dtXML, false, SQL_SS_XML, SQL_C_WCHAR, 100, 2},
    {"SQL Server time stamp", CMSSQL10, D::dtDateTimeStamp, false, SQL_TIMESTAMP, SQL_C_TYPE_TIMESTAMP, 100, 2},
    {"SQL Server over FreeTDS, BCD", CFreeTDS, D::dtBCD, false, SQL_DECIMAL, SQL_C_CHAR, 100, 2},
    // ODBC 2 drivers: no numeric structure, the old date and time types.
    {"ODBC 2 BCD", CODBC2, D::dtBCD, false, SQL_DECIMAL, SQL_C_CHAR, 100, 2},
    {"ODBC 2 date", CODBC2, D::dtDate, false, SQL_TYPE_DATE, SQL_C_DATE, 100, 2},
    {"ODBC 2 time", CODBC2, D::dtTime, false, SQL_TYPE_TIME, SQL_C_TIME, 100, 2},
    {"ODBC 2 time stamp", CODBC2, D::dtDateTimeStamp, false, SQL_TIMESTAMP, SQL_C_TIMESTAMP, 100, 2},
    // Numbers as text.
    {"numbers as text", CNumText, D::dtCurrency, false, SQL_DECIMAL, SQL_C_CHAR, 100, 2},
    {"Advantage", CADS, D::dtBCD, false, SQL_DECIMAL, SQL_C_CHAR, 100, 2},
    {"SQL Anywhere 8", CASA8, D::dtFmtBCD, false, SQL_DECIMAL, SQL_C_CHAR, 100, 2},
    {"SQL Anywhere 12", CASA12, D::dtFmtBCD, false, SQL_DECIMAL, SQL_C_NUMERIC, 100, 2},
    {"Sybase", CSybase, D::dtBCD, false, SQL_DECIMAL, SQL_C_CHAR, 100, 2},
    {"Micro Focus", CMicroFocus, D::dtBCD, false, SQL_DECIMAL, SQL_C_CHAR, 100, 2},
    {"Sybase's driver on SQL Server", CSybaseOnMSSQL, D::dtBCD, false, SQL_DECIMAL, SQL_C_NUMERIC, 100, 2},
};

TEST(ODBCTypeMapping, BoundTypes) {
  for (const TBindCase& c : CBindCases) {
    SCOPED_TRACE(c.FWhat);
    TQXPhysODBCTypeMapping map;
    c.FSetup(map);
    // Starting values that differ from each adjusted result (19 and 4, 16 and 7), so a change and
    // the lack of one can both be seen.
    SQLLEN size = 100;
    SQLSMALLINT scale = 2;
    // Size and scale are passed by reference and may be adjusted to the type, so they are checked
    // after this call.
    EXPECT_EQ(map.AD2SQLDataType(c.FType, c.FFixed, size, scale), c.FSQLType);
    // Takes the type alone. Fixed length, size and scale have no influence on the buffer's type.
    EXPECT_EQ(map.AD2CDataType(c.FType), c.FCType);
    EXPECT_EQ(size, c.FSizeOut);
    EXPECT_EQ(scale, c.FScaleOut);
  }
}

// A described column bound back: what SQL2ADColInfo makes of a type AD2SQLDataType binds as the
// same type (on a plain connection, for the types that have a way back).
TEST(ODBCTypeMapping, BoundTypesDescribeAsTheirType) {
  // Types that share an SQL type with another one are left out, since they cannot come back as
  // themselves. A dtByte goes as SQL_SMALLINT and would return as dtInt16, dtDateTime would return
  // as dtDateTimeStamp, and dtHBlob as dtBlob.
  for (D type : {D::dtBoolean, D::dtSByte, D::dtInt16, D::dtInt32, D::dtInt64, D::dtSingle, D::dtDouble, D::dtBCD,
                 D::dtDate, D::dtTime, D::dtDateTimeStamp, D::dtTimeIntervalYM, D::dtTimeIntervalDS, D::dtAnsiString,
                 D::dtWideString, D::dtByteString, D::dtBlob, D::dtMemo, D::dtWideMemo, D::dtGUID, D::dtCursorRef}) {
    SCOPED_TRACE(Utf8Encode(GetEnumName(type)));
    TQXPhysODBCTypeMapping map;
    // The remaining arguments are left at their defaults, and the SQL type is all that is carried
    // over to the way back.
    const SQLSMALLINT sql = map.AD2SQLDataType(type);
    // REAL is described with 7 digits, as in the table of columns. The 10 serves the others, and
    // with the scale of 2 given below it makes DECIMAL(10,2), which is small enough to return as
    // dtBCD instead of dtFmtBCD.
    SQLLEN size = type == D::dtSingle ? 7 : 10;
    // Starts as a type that is not in the list, so an answer that was never written cannot match.
    D back = D::dtUnknown;
    TQXDataAttributes attrs;
    int len = 0, prec = 0, scale = 0;
    map.SQL2ADColInfo(sql, false, size, 2, back, attrs, len, prec, scale);
    EXPECT_EQ(GetEnumName(back), GetEnumName(type));
  }
}

// A column is judged by its library type, its SQL type and the mapping's two settings; FFetched is
// the expected answer.
struct TFetchCase {
  D FType;
  SQLSMALLINT FSQLType;
  bool FVariantBinary;
  TQXFetchItems FItems;
  bool FFetched;
};

TEST(ODBCTypeMapping, FetchFilter) {
  using F = TQXFetchItem;
  // BLOBs and cursors each wait for their own item: fiDetails does not bring a wide memo in, and
  // fiBlobs does not bring in a cursor. Plain columns are fetched even with an empty set.
  const TFetchCase cases[] = {
      {D::dtInt32, SQL_INTEGER, false, {}, true},
      {D::dtByteString, SQL_VARBINARY, false, {}, true},
      {D::dtBlob, SQL_LONGVARBINARY, false, {}, false},
      {D::dtBlob, SQL_LONGVARBINARY, false, {F::fiBlobs}, true},
      {D::dtWideMemo, SQL_WLONGVARCHAR, false, {F::fiDetails}, false},
      {D::dtXML, SQL_SS_XML, false, {F::fiBlobs}, true},
      {D::dtCursorRef, C_SQL_CURSOR, false, {F::fiBlobs}, false},
      {D::dtCursorRef, C_SQL_CURSOR, false, {F::fiDetails}, true},
      // sql_variant read as bytes is a BLOB to the fetch, as text it is not.
      {D::dtByteString, SQL_SS_VARIANT, true, {}, false},
      {D::dtByteString, SQL_SS_VARIANT, true, {F::fiBlobs}, true},
      {D::dtWideString, SQL_SS_VARIANT, false, {}, true},
  };
  for (const TFetchCase& c : cases) {
    // The rows have no names, so the trace is put together from their fields. The two flags at its
    // end are fiBlobs and then fiDetails.
    SCOPED_TRACE(testing::Message() << Utf8Encode(GetEnumName(c.FType)) << " " << c.FSQLType
                                    << (c.FVariantBinary ? " variant binary" : "") << " items "
                                    << c.FItems.Contains(F::fiBlobs) << c.FItems.Contains(F::fiDetails));
    TQXPhysODBCTypeMapping map;
    // This setting alone does not turn a column into a BLOB. It matters together with
    // SQL_SS_VARIANT: dtByteString from SQL_VARBINARY is fetched with no items, while from a
    // binary variant it needs fiBlobs.
    map.FMSSQLVariantBinary = c.FVariantBinary;
    map.FFetchItems = c.FItems;
    EXPECT_EQ(map.CheckFetchColumn(c.FType, c.FSQLType), c.FFetched);
  }
}

TEST(ODBCTypeMapping, ParameterDirections) {
  using P = TParamType;
  // A parameter of unknown direction is bound as input. A function's result is bound as output,
  // because the server writes it and reads nothing from it.
  const std::pair<P, SQLSMALLINT> cases[] = {{P::ptUnknown, SQL_PARAM_INPUT},
                                             {P::ptInput, SQL_PARAM_INPUT},
                                             {P::ptOutput, SQL_PARAM_OUTPUT},
                                             {P::ptInputOutput, SQL_PARAM_INPUT_OUTPUT},
                                             {P::ptResult, SQL_PARAM_OUTPUT}};
  // The call is static: directions do not depend on the database or the driver, so no mapping has
  // to be set up.
  for (const auto& [type, direction] : cases)
    EXPECT_EQ(TQXPhysODBCTypeMapping::AD2SQLParamType(type), direction) << Utf8Encode(GetEnumName(type));
}

}  // namespace
