// The ODBC type mapping: described SQL types to the library's types, the library's types to the
// SQL and C types they are bound as, the fetch filter and the parameter directions.
#include "uQXPhysManager_Command.h"
#include "uQXPhysODBCBase.h"
#include "uQXStanUtil.h"

namespace Quonix {

namespace {

using D = TQXDataType;
using A = TQXDataAttribute;
using M = TQXRDBMSKind;

// Thresholds in the library's version numbering, 100000000 for each major version. They are
// compared with different things: C_Version3 with the driver's ODBC version, C_Version8 and
// C_Version9 with the driver's own version, C_Version10 with the server's.
constexpr int64_t C_Version3 = 300000000;
constexpr int64_t C_Version8 = 800000000;
constexpr int64_t C_Version9 = 900000000;
constexpr int64_t C_Version10 = 1000000000;

// Milliseconds as the scale of a time with ADigits decimals of a second: 1000 for whole seconds,
// 100 for tenths, 10 for hundredths; none for finer ones.
int TimeScale(SQLSMALLINT ADigits) {
  // The range test comes before the table is read, so the index stays within 1 to 3. A negative
  // count or three and more decimals give 0, which callers store as no scale.
  return ADigits >= 0 && ADigits <= 2 ? static_cast<int>(C_QX_ScaleFactor[3 - ADigits]) : 0;
}

// Has to run after SQL2ADColInfo has reset the attributes, because that reset includes
// caSearchable, which is taken away again here.
void BlobAttributes(TQXDataAttributes& AAttrs) {
  AAttrs.Include(A::caBlobData);
  AAttrs.Exclude(A::caSearchable);
}

}  // namespace

// The length, precision, scale and three attributes are reset first, then the switch fills in what
// the SQL type needs. Attributes other than those three, such as caAllowNull, pass through as the
// caller set them. AType is assigned on each path, the default included.
void TQXPhysODBCTypeMapping::SQL2ADColInfo(SQLSMALLINT ASQLDataType, bool AUnsigned, SQLLEN& ASize,
                                           SQLSMALLINT ADecimalDigits, TQXDataType& AType, TQXDataAttributes& AAttrs,
                                           int& ALen, int& APrec, int& AScale) const {
  ALen = 0;
  APrec = 0;
  AScale = 0;
  AAttrs.Exclude(A::caFixedLen);
  AAttrs.Exclude(A::caBlobData);
  AAttrs.Include(A::caSearchable);
  // SQLLEN can be wider than int, so the size is capped before the cast and cannot wrap. ASize
  // itself stays uncapped, and the tests for C_ODBCUnlimited below use it.
  const int size = static_cast<int>(std::min<SQLLEN>(ASize, C_ODBCUnlimited));
  switch (ASQLDataType) {
    case SQL_CHAR:
      AType = D::dtAnsiString;
      ALen = size;
      AAttrs.Include(A::caFixedLen);
      break;
    case SQL_VARCHAR:
      AType = D::dtAnsiString;
      ALen = size;
      break;
    case SQL_NUMERIC:
    case SQL_DECIMAL:
      // Money columns are recognised by shape alone: (19,4) or (10,4) become dtCurrency when
      // soMoney is on. With the default limits of 18 and 4, a (19,4) column without soMoney is
      // dtFmtBCD because 19 exceeds 18, while (18,4) is dtBCD and (12,6) is dtFmtBCD for its
      // scale.
      if (FSupportedOptions.Contains(TQXPhysODBCSupportedOption::soMoney) && (size == 19 || size == 10) &&
          ADecimalDigits == 4)
        AType = D::dtCurrency;
      else if (size > FMaxBcdPrecision || ADecimalDigits > FMaxBcdScale)
        AType = D::dtFmtBCD;
      else
        AType = D::dtBCD;
      // Set for all three numeric types, so a currency column also reports its described precision
      // and scale.
      APrec = size;
      AScale = ADecimalDigits;
      break;
    // SQLite keeps every integer in 64 bits whatever the declared type, and its ODBC driver cuts
    // one read into 32 bits silently (10000000000 came back 1410065408): read as 64-bit.
    case SQL_INTEGER: AType = FRdbmsKind == M::mkSQLite ? D::dtInt64 : AUnsigned ? D::dtUInt32 : D::dtInt32; break;
    case SQL_SMALLINT: AType = FRdbmsKind == M::mkSQLite ? D::dtInt64 : AUnsigned ? D::dtUInt16 : D::dtInt16; break;
    // The size decides between the types, not the SQL name: 24 binary digits become 8 and give
    // dtSingle, 53 become 16 and give dtDouble. A size of 0 or anything above 8 also ends as
    // dtDouble, the wider choice.
    case SQL_FLOAT:
    case SQL_REAL:
    case SQL_DOUBLE: {
      // Drivers give the size of an IEEE number in binary digits.
      SQLLEN digits = ASize == 53 ? 16 : ASize == 24 ? 8 : ASize;
      ASize = digits;
      AType = digits >= 1 && digits <= 8 ? D::dtSingle : D::dtDouble;
      APrec = static_cast<int>(digits);
      break;
    }
    case SQL_DATETIME:  // SQL_DATE of ODBC 2
      AType = D::dtDateTime;
      AScale = TimeScale(ADecimalDigits);
      break;
    // The time codes of ODBC 2 and ODBC 3 and SQL Server's own one share a case, so it does not
    // matter which of them a driver reports.
    case SQL_TIME:
    case SQL_TYPE_TIME:
    case SQL_SS_TIME2:
      AType = D::dtTime;
      AScale = TimeScale(ADecimalDigits);
      break;
    case SQL_TIMESTAMP:
    case SQL_TYPE_TIMESTAMP:
      AType = D::dtDateTimeStamp;
      // On SQL Server the decimals tell the types apart: 3 gives a scale of 3 ms, 0 gives 60000
      // ms, which is one minute, and any other count gives 0. Elsewhere TimeScale applies, where 0
      // decimals mean 1000 ms.
      if (FRdbmsKind == M::mkMSSQL)
        AScale = ADecimalDigits == 3 ? 3 : ADecimalDigits == 0 ? 60000 : 0;  // datetime; smalldatetime in minutes
      else
        AScale = TimeScale(ADecimalDigits);
      break;
    case SQL_TYPE_DATE: AType = D::dtDate; break;
    case SQL_INTERVAL_YEAR:
    case SQL_INTERVAL_MONTH:
    case SQL_INTERVAL_YEAR_TO_MONTH:
      AType = D::dtTimeIntervalYM;
      APrec = size;
      break;
    // These intervals have no seconds field, so AScale stays 0. The group after it ends in seconds
    // and takes its scale from the decimals.
    case SQL_INTERVAL_DAY:
    case SQL_INTERVAL_HOUR:
    case SQL_INTERVAL_MINUTE:
    case SQL_INTERVAL_DAY_TO_HOUR:
    case SQL_INTERVAL_DAY_TO_MINUTE:
    case SQL_INTERVAL_HOUR_TO_MINUTE:
      AType = D::dtTimeIntervalDS;
      APrec = size;
      break;
    case SQL_INTERVAL_SECOND:
    case SQL_INTERVAL_DAY_TO_SECOND:
    case SQL_INTERVAL_HOUR_TO_SECOND:
    case SQL_INTERVAL_MINUTE_TO_SECOND:
      AType = D::dtTimeIntervalDS;
      APrec = size;
      AScale = TimeScale(ADecimalDigits);
      break;
    case SQL_LONGVARCHAR:
    case C_SQL_CLOB:
    case C_SQL_LONGLOB2:
      AType = D::dtMemo;
      BlobAttributes(AAttrs);
      break;
    case SQL_LONGVARBINARY:
    case C_SQL_BLOB:
    case C_SQL_LONGLOB1:
      AType = D::dtBlob;
      ALen = size;
      BlobAttributes(AAttrs);
      break;
    case SQL_WLONGVARCHAR:
    case C_SQL_DBCLOB:
      AType = D::dtWideMemo;
      ALen = size;
      BlobAttributes(AAttrs);
      break;
    case SQL_SS_XML:
    case C_SQL_XML:
      AType = D::dtXML;
      ALen = size;
      BlobAttributes(AAttrs);
      break;
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case C_SQL_GRAPHIC:
    case C_SQL_VARGRAPHIC:
    case C_SQL_LONGVARGRAPHIC:
      AType = D::dtWideString;
      ALen = size;
      if (ASQLDataType == SQL_WCHAR || ASQLDataType == C_SQL_GRAPHIC) AAttrs.Include(A::caFixedLen);
      // A column of unlimited size keeps its string type but is flagged as BLOB data and loses
      // caSearchable. The binary case below follows the same rule.
      if (ASize == C_ODBCUnlimited) BlobAttributes(AAttrs);
      break;
    case SQL_BINARY:
    case SQL_VARBINARY:
      AType = D::dtByteString;
      ALen = size;
      // On ASA a SQL_BINARY column is not marked as fixed length and so looks the same as
      // SQL_VARBINARY.
      if (ASQLDataType == SQL_BINARY && FRdbmsKind != M::mkASA) AAttrs.Include(A::caFixedLen);
      if (ASize == C_ODBCUnlimited) BlobAttributes(AAttrs);
      break;
    case SQL_BIGINT:
    case C_SQL_INFX_BIGINT: AType = AUnsigned ? D::dtUInt64 : D::dtInt64; break;
    case SQL_TINYINT: AType = FRdbmsKind == M::mkSQLite ? D::dtInt64 : AUnsigned ? D::dtByte : D::dtSByte; break;
    case SQL_BIT: AType = D::dtBoolean; break;
    case SQL_GUID: AType = D::dtGUID; break;
    // FMSSQLVariantBinary picks the representation: bytes with the described size, or wide text
    // with a set length of 8000. The text form is flagged as BLOB data but stays searchable, which
    // is why BlobAttributes is not used.
    case SQL_SS_VARIANT:
      if (FMSSQLVariantBinary) {
        AType = D::dtByteString;
        ALen = size;
      } else {
        AType = D::dtWideString;
        ALen = 8000;
        AAttrs.Include(A::caBlobData);
      }
      break;
    case C_SQL_CURSOR: AType = D::dtCursorRef; break;
    default: AType = D::dtUnknown; break;
  }
}

// Works in two steps: a general type for AType, then replacements for databases that take another
// one. AColumnSize and AScale are written only for currency with soMoney and for SQL Server's
// time, so the caller must give them values beforehand.
SQLSMALLINT TQXPhysODBCTypeMapping::AD2SQLDataType(TQXDataType AType, bool AFixedLen, SQLLEN& AColumnSize,
                                                   SQLSMALLINT& AScale) const {
  SQLSMALLINT type = 0;
  switch (AType) {
    case D::dtBoolean: type = SQL_BIT; break;
    case D::dtSByte: type = SQL_TINYINT; break;
    // Unsigned types move up to the next wider signed SQL type so that their whole range fits: a
    // dtByte of 200 goes as SMALLINT, a dtUInt16 of 60000 as INTEGER and a dtUInt32 of 4000000000
    // as BIGINT. dtUInt64 has no wider type to move to.
    case D::dtInt16:
    case D::dtByte: type = SQL_SMALLINT; break;
    case D::dtInt32:
    case D::dtUInt16: type = SQL_INTEGER; break;
    case D::dtInt64:
    case D::dtUInt32:
    case D::dtUInt64: type = SQL_BIGINT; break;
    case D::dtSingle: type = SQL_REAL; break;
    case D::dtDouble:
    case D::dtExtended: type = SQL_DOUBLE; break;
    case D::dtCurrency:
      type = SQL_DECIMAL;
      // The same (19,4) shape that SQL2ADColInfo reads back as dtCurrency under this option.
      if (FSupportedOptions.Contains(TQXPhysODBCSupportedOption::soMoney)) {
        AColumnSize = 19;
        AScale = 4;
      }
      break;
    case D::dtBCD:
    case D::dtFmtBCD: type = SQL_DECIMAL; break;
    case D::dtDateTime:
    case D::dtDateTimeStamp: type = SQL_TIMESTAMP; break;
    case D::dtTime:
      // Sixteen characters hold hh:mm:ss plus a point and seven decimals: 8 + 1 + 7. AD2CDataType
      // makes the same version test to bind the value as binary, so the two conditions must change
      // together.
      if (FRdbmsKind == M::mkMSSQL && FServerVersion >= C_Version10) {
        type = SQL_SS_TIME2;
        AColumnSize = 16;
        AScale = 7;
      } else {
        type = SQL_TYPE_TIME;
      }
      break;
    case D::dtDate: type = SQL_TYPE_DATE; break;
    case D::dtTimeIntervalYM: type = SQL_INTERVAL_YEAR_TO_MONTH; break;
    case D::dtTimeIntervalDS: type = SQL_INTERVAL_DAY_TO_SECOND; break;
    case D::dtAnsiString: type = AFixedLen ? SQL_CHAR : SQL_VARCHAR; break;
    case D::dtWideString: type = AFixedLen ? SQL_WCHAR : SQL_WVARCHAR; break;
    case D::dtByteString: type = AFixedLen ? SQL_BINARY : SQL_VARBINARY; break;
    case D::dtBlob:
    case D::dtHBlob:
    case D::dtHBFile: type = SQL_LONGVARBINARY; break;
    case D::dtMemo:
    case D::dtHMemo: type = SQL_LONGVARCHAR; break;
    case D::dtWideMemo:
    case D::dtWideHMemo: type = SQL_WLONGVARCHAR; break;
    case D::dtXML: type = FRdbmsKind == M::mkMSSQL ? SQL_SS_XML : FRdbmsKind == M::mkDB2 ? C_SQL_XML : 0; break;
    case D::dtCursorRef: type = C_SQL_CURSOR; break;
    case D::dtGUID: type = SQL_GUID; break;
    default: type = 0; break;  // intervals of every field, row sets, rows, arrays, objects
  }
  // Runs on the finished SQL type, so it catches each library type that led there: on Access
  // dtInt64, dtUInt32, dtCurrency and dtBCD all end as SQL_NUMERIC.
  if (FRdbmsKind == M::mkMSAccess) {
    if (type == SQL_DECIMAL || type == SQL_BIGINT) type = SQL_NUMERIC;
    else if (type == SQL_BIT) type = SQL_SMALLINT;
  } else if (FRdbmsKind == M::mkDB2 && type == SQL_BIT) {
    type = SQL_DECIMAL;
  }
  return type;
}

// Picks the buffer's layout, which follows the library type's own width and sign. It can therefore
// differ from the SQL type: a dtByte is an unsigned byte in memory yet is bound as SMALLINT, and
// the driver converts.
SQLSMALLINT TQXPhysODBCTypeMapping::AD2CDataType(TQXDataType AType) const {
  SQLSMALLINT type = 0;
  switch (AType) {
    case D::dtBoolean: type = SQL_C_BIT; break;
    case D::dtSByte: type = SQL_C_STINYINT; break;
    case D::dtInt16: type = SQL_C_SSHORT; break;
    case D::dtInt32: type = SQL_C_SLONG; break;
    case D::dtInt64: type = SQL_C_SBIGINT; break;
    case D::dtByte: type = SQL_C_UTINYINT; break;
    case D::dtUInt16: type = SQL_C_USHORT; break;
    case D::dtUInt32: type = SQL_C_ULONG; break;
    case D::dtUInt64: type = SQL_C_UBIGINT; break;
    case D::dtSingle: type = SQL_C_FLOAT; break;
    case D::dtDouble:
    case D::dtExtended: type = SQL_C_DOUBLE; break;
    case D::dtCurrency:
    case D::dtBCD:
    case D::dtFmtBCD: type = SQL_C_NUMERIC; break;
    case D::dtDateTime:
    case D::dtDateTimeStamp: type = SQL_C_TYPE_TIMESTAMP; break;
    case D::dtTime: type = SQL_C_TYPE_TIME; break;
    case D::dtDate: type = SQL_C_TYPE_DATE; break;
    case D::dtTimeIntervalYM: type = SQL_C_INTERVAL_YEAR_TO_MONTH; break;
    case D::dtTimeIntervalDS: type = SQL_C_INTERVAL_DAY_TO_SECOND; break;
    case D::dtAnsiString:
    case D::dtMemo:
    case D::dtHMemo: type = SQL_C_CHAR; break;
    case D::dtWideString:
    case D::dtWideMemo:
    case D::dtWideHMemo:
    case D::dtXML: type = SQL_C_WCHAR; break;
    case D::dtByteString:
    case D::dtBlob:
    case D::dtHBlob:
    case D::dtHBFile: type = SQL_C_BINARY; break;
    case D::dtGUID: type = SQL_C_GUID; break;
    default: type = 0; break;
  }
  // Returns early, so the database rules below do not apply to such drivers: a numeric is text for
  // them whatever FNumType says. A version of exactly 300000000 counts as ODBC 3.
  if (FDriverODBCVersion < C_Version3) {
    // ODBC 2 has no numeric structure and the older date and time types.
    switch (type) {
      case SQL_C_NUMERIC: type = SQL_C_CHAR; break;
      case SQL_C_TYPE_DATE: type = SQL_C_DATE; break;
      case SQL_C_TYPE_TIME: type = SQL_C_TIME; break;
      case SQL_C_TYPE_TIMESTAMP: type = SQL_C_TIMESTAMP; break;
      default: break;
    }
    return type;
  }
  if (type == SQL_C_NUMERIC) {
    // FNumType can ask for text, and the listed databases and drivers force it even when FNumType
    // is dtBCD. For ASA only driver versions from 8 up to, but not including, 9 are forced:
    // 850000000 gives text, 900000000 the numeric structure.
    const bool asText =
        FNumType == D::dtAnsiString || (FRdbmsKind == M::mkMSSQL && FDriverKind == TODBCDriverKind::dkFreeTDS) ||
        FRdbmsKind == M::mkDB2 || FRdbmsKind == M::mkADS ||
        (FRdbmsKind == M::mkASA && FDriverVersion >= C_Version8 && FDriverVersion < C_Version9) ||
        (FRdbmsKind == M::mkOther &&
         (FDriverKind == TODBCDriverKind::dkSybaseASE || FDriverKind == TODBCDriverKind::dkPWMicroFocus));
    if (asText) type = SQL_C_CHAR;
  } else if (type == SQL_C_TYPE_TIME && FRdbmsKind == M::mkMSSQL && FServerVersion >= C_Version10) {
    type = SQL_C_BINARY;  // the server's time(n), as its driver's own structure
  }
  return type;
}

bool TQXPhysODBCTypeMapping::CheckFetchColumn(TQXDataType AType, SQLSMALLINT ASQLDataType) const {
  // The general check sees only the library type. A sql_variant read as bytes arrives there as
  // dtByteString, like a plain binary column, so the SQL type is needed for the second test.
  if (!TQXPhysCommand::CheckFetchColumn(AType, FFetchItems)) return false;
  if (ASQLDataType == SQL_SS_VARIANT && FMSSQLVariantBinary) return FFetchItems.Contains(TQXFetchItem::fiBlobs);
  return true;
}

SQLSMALLINT TQXPhysODBCTypeMapping::AD2SQLParamType(TParamType AType) {
  // A return value is bound as an output, since ODBC has no separate direction for it. Parameters
  // of unknown kind are treated as input.
  switch (AType) {
    case TParamType::ptOutput:
    case TParamType::ptResult: return SQL_PARAM_OUTPUT;
    case TParamType::ptInputOutput: return SQL_PARAM_INPUT_OUTPUT;
    default: return SQL_PARAM_INPUT;
  }
}

}  // namespace Quonix
