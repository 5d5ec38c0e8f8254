// The mapping between ODBC's SQL and C types and the library's data types, for every driver built
// on ODBC: what a described column becomes, what a value is bound as, which result columns are
// read, and the parameter directions. What the mapping depends on (the database and driver of
// the connection, the command's format and fetch options) is a small record the command fills.
#pragma once

#include "RtlDBConsts.h"
#include "uQXPhysODBCBase_Options.h"
#include "uQXPhysODBCWrapper.h"
#include "uQXStanIntf.h"
#include "uQXStanOption.h"

namespace Quonix {

// What the type mapping of a command depends on. Versions are in the library's numbering
// (QXVerStr2Int: 3.00 is 300000000).
struct TQXPhysODBCTypeMapping {
  TQXRDBMSKind FRdbmsKind = TQXRDBMSKind::mkOther;
  TQXPhysODBCSupportedOptions FSupportedOptions;
  TODBCDriverKind FDriverKind = TODBCDriverKind::dkOther;
  int64_t FDriverVersion = 0;
  int64_t FDriverODBCVersion = 300000000;
  int64_t FServerVersion = 0;
  // How NUMERIC values travel: dtBCD as numeric structures, dtAnsiString as text.
  TQXDataType FNumType = TQXDataType::dtBCD;
  // sql_variant values read as the bytes of their base type (else as text).
  bool FMSSQLVariantBinary = false;
  // The format options: the largest BCD precision and scale (beyond them a NUMERIC is dtFmtBCD).
  int FMaxBcdPrecision = 18;
  int FMaxBcdScale = 4;
  // The fetch options' items.
  TQXFetchItems FFetchItems;

  // An ODBC SQL type as described (size, decimal digits, unsigned) to the library's type, with
  // its length, precision, scale and attributes (caFixedLen and caBlobData are set anew,
  // caSearchable unless BLOB-like). A floating-point size in binary digits becomes decimal
  // digits in ASize.
  void SQL2ADColInfo(SQLSMALLINT ASQLDataType, bool AUnsigned, SQLLEN& ASize, SQLSMALLINT ADecimalDigits,
                     TQXDataType& AType, TQXDataAttributes& AAttrs, int& ALen, int& APrec, int& AScale) const;
  // The ODBC SQL type a value of AType is bound as, 0 when it cannot be bound; may set the
  // column size and scale.
  SQLSMALLINT AD2SQLDataType(TQXDataType AType, bool AFixedLen, SQLLEN& AColumnSize, SQLSMALLINT& AScale) const;
  SQLSMALLINT AD2SQLDataType(TQXDataType AType) const {
    SQLLEN size = 0;
    SQLSMALLINT scale = 0;
    return AD2SQLDataType(AType, false, size, scale);
  }
  // The ODBC C type of a buffer for values of AType, 0 when there is none.
  SQLSMALLINT AD2CDataType(TQXDataType AType) const;
  // Whether a result column is read: BLOB-like types need fiBlobs, nested ones fiDetails, and a
  // sql_variant read as bytes fiBlobs too.
  bool CheckFetchColumn(TQXDataType AType, SQLSMALLINT ASQLDataType) const;
  // The ODBC direction of a parameter (SQL_PARAM_INPUT, _OUTPUT, _INPUT_OUTPUT).
  static SQLSMALLINT AD2SQLParamType(TParamType AType);
};

}  // namespace Quonix
