// The InterBase/Firebird client library's declarations as the driver uses them. Types, records,
// status codes and the other constants come from the Debian client header; the library's
// functions are never linked: the wrapper binds them by name at run time (TIBLib), typed after
// these prototypes.
//
// A status vector is the header's ISC_STATUS_ARRAY: pointer-sized words, since the string
// arguments of an error travel in it as pointers.
#pragma once

#include <ibase.h>  // types, constants and prototypes only: the entries come from the library

#include <cstddef>
#include <cstdint>

// The header's service-block helpers are macros; the driver writes those blocks through the
// functions below instead.
#undef ADD_SPB_LENGTH
#undef ADD_SPB_NUMERIC

namespace Quonix {

static_assert(sizeof(ISC_STATUS) == sizeof(void*), "status words hold the pointers of string arguments");
static_assert(ISC_STATUS_LENGTH == 20, "a status vector has 20 words");

// A 16-bit value as 2 bytes, least significant first, at AP; AP moves past them.
inline void ADD_SPB_LENGTH(uint8_t*& AP, uint16_t AValue) {
  *AP++ = static_cast<uint8_t>(AValue);
  *AP++ = static_cast<uint8_t>(AValue >> 8);
}

// A 32-bit value as 4 bytes, least significant first, at AP; AP moves past them.
inline void ADD_SPB_NUMERIC(uint8_t*& AP, uint32_t AValue) {
  for (int i = 0; i < 4; ++i) *AP++ = static_cast<uint8_t>(AValue >> (8 * i));
}

// Entries of InterBase clients that the Firebird header does not declare, typed after
// InterBase's own interface. The driver binds them when present. Batch execution takes, after
// the input descriptor and the number of rows, one pointer per row to that row's entries (second
// version) and an array of one affected-rows count per row.
using TIBStartSavepoint = ISC_STATUS(ISC_EXPORT*)(ISC_STATUS*, isc_tr_handle*, const ISC_SCHAR*);
using TIBReleaseSavepoint = ISC_STATUS(ISC_EXPORT*)(ISC_STATUS*, isc_tr_handle*, const ISC_SCHAR*);
using TIBRollbackSavepoint = ISC_STATUS(ISC_EXPORT*)(ISC_STATUS*, isc_tr_handle*, const ISC_SCHAR*, unsigned short);
using TIBDsqlBatchExecute = ISC_STATUS(ISC_EXPORT*)(ISC_STATUS*, isc_tr_handle*, isc_stmt_handle*, unsigned short,
                                                    XSQLDA*, unsigned short, XSQLVAR**, ISC_STATUS*);

// The second descriptor version of InterBase 7.0 and later clients, after the vendor's published
// interface (the Firebird header knows only the first): names of up to 68 bytes and a precision.
// The header of the descriptor is that of the first version, only its entries differ.
constexpr ISC_SHORT SQLDA_VERSION2 = 2;
constexpr int C_IBMetadataLength2 = 68;

struct XSQLVAR_V2 {
  ISC_SHORT sqltype;
  ISC_SHORT sqlscale;
  ISC_SHORT sqlprecision;
  ISC_SHORT sqlsubtype;
  ISC_SHORT sqllen;
  ISC_SCHAR* sqldata;
  ISC_SHORT* sqlind;
  ISC_SHORT sqlname_length;
  ISC_SCHAR sqlname[C_IBMetadataLength2];
  ISC_SHORT relname_length;
  ISC_SCHAR relname[C_IBMetadataLength2];
  ISC_SHORT ownname_length;
  ISC_SCHAR ownname[C_IBMetadataLength2];
  ISC_SHORT aliasname_length;
  ISC_SCHAR aliasname[C_IBMetadataLength2];
};

struct XSQLDA_V2 {
  ISC_SHORT version;
  ISC_SCHAR sqldaid[8];
  ISC_LONG sqldabc;
  ISC_SHORT sqln;
  ISC_SHORT sqld;
  XSQLVAR_V2 sqlvar[1];
};

static_assert(offsetof(XSQLDA_V2, sqlvar) == offsetof(XSQLDA, sqlvar), "both versions share the header");

// Bytes of a second-version descriptor of AEntries entries.
constexpr size_t XSQLDA_V2_LENGTH(size_t AEntries) {
  return sizeof(XSQLDA_V2) + (AEntries == 0 ? 0 : AEntries - 1) * sizeof(XSQLVAR_V2);
}

}  // namespace Quonix
