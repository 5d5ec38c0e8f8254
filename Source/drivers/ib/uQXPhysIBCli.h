// The InterBase/Firebird client library's declarations as the driver uses them. Types, records,
// status codes and the other constants come from the Debian client header; the library's
// functions are never linked: the wrapper binds them by name at run time (TIBLib), typed after
// these prototypes.
//
// A status vector is the header's ISC_STATUS_ARRAY: pointer-sized words, since the string
// arguments of an error travel in it as pointers.
#pragma once

#include <ibase.h>  // types, constants and prototypes only: the entries come from the library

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
// InterBase's own interface. The driver binds them when present and calls none of them yet.
using TIBStartSavepoint = ISC_STATUS(ISC_EXPORT*)(ISC_STATUS*, isc_tr_handle*, const ISC_SCHAR*);
using TIBReleaseSavepoint = ISC_STATUS(ISC_EXPORT*)(ISC_STATUS*, isc_tr_handle*, const ISC_SCHAR*);
using TIBRollbackSavepoint = ISC_STATUS(ISC_EXPORT*)(ISC_STATUS*, isc_tr_handle*, const ISC_SCHAR*, unsigned short);
using TIBDsqlBatchExecute = ISC_STATUS(ISC_EXPORT*)(ISC_STATUS*, isc_tr_handle*, isc_stmt_handle*, unsigned short,
                                                    XSQLDA*, unsigned short, XSQLVAR**, ISC_STATUS*);

}  // namespace Quonix
