// The Advantage Client Engine as the driver uses it: scalar types, the handle and callback types and
// every entry point the wrapper binds, written from the engine's public API documentation. No vendor
// header exists on this machine and the functions are never linked: the wrapper binds them by name
// at run time (TADSLib), typed after the list below. The stand-in engine of the tests includes this
// file too and checks each of its functions against the type given here, so the two sides cannot
// drift apart.
//
// Every entry answers a 32-bit result code, 0 meaning success. Engine text is 8-bit and
// zero-terminated; where the engine returns text, a separate 16-bit (or 32-bit for values) in/out
// length carries the buffer's size in and the text's length out. The entries ending in "W" take
// UTF-16 text.
//
// Choices of this port, where the engine's 32-bit Windows build gives no answer for 64-bit Linux:
// - C_ADSDll: the engine's file is "ACE32.dll" on Windows; here it is the shared object
//   "libace.so", found through the loader's search (or a vendor home's "lib" folder).
// - ADSHANDLE stays 32 bits wide: a handle is an id into the engine's own table of objects, never a
//   pointer, so a stale or foreign id is answered with an error code rather than a crash.
// - A field argument (ADSFIELD) is pointer-sized: values up to 65534 are 1-based field numbers,
//   anything above is the address of the field's zero-terminated 8-bit name.
// - The abort callback's id (ADSCALLBACKID) is pointer-sized, so the wrapper can hand over the
//   connection object's address; the registered callback, like the last error, belongs to the
//   calling thread.
// - The calling convention is the platform's default (the vendor's 32-bit Windows build uses
//   __stdcall; ENTRYPOINT marks the place).
#pragma once

#include <cstddef>
#include <cstdint>

namespace Quonix {

// ---------------------------------------------------------------------------------------------
// Scalar types

using UNSIGNED8 = uint8_t;
using UNSIGNED16 = uint16_t;
using UNSIGNED32 = uint32_t;
using UNSIGNED64 = uint64_t;
using SIGNED16 = int16_t;
using SIGNED32 = int32_t;
using SIGNED64 = int64_t;
using WCHAR16 = char16_t;

using ADSHANDLE = UNSIGNED32;
using ADSFIELD = UNSIGNED8*;
using ADSCALLBACKID = intptr_t;

static_assert(sizeof(ADSHANDLE) == 4, "engine handles are 32-bit ids");
static_assert(sizeof(ADSFIELD) == sizeof(void*) && sizeof(ADSCALLBACKID) == sizeof(void*),
              "field references and callback ids are pointer-sized");

#define ENTRYPOINT

// The engine's file when the driver definition names none.
constexpr const char16_t* C_ADSDll = u"libace.so";

// Field numbers reach up to this value; a larger field reference is a name's address.
constexpr uintptr_t C_ADSMaxFieldNo = 65534;

// The progress callback the engine calls while a statement runs: the percentage done and the id
// given at registration. A non-zero answer asks the engine to stop the call (code 7209).
using TAdsCallback = UNSIGNED32(ENTRYPOINT*)(UNSIGNED16 usPercentDone, ADSCALLBACKID iCallbackID);

// ---------------------------------------------------------------------------------------------
// Codes the driver relies on

constexpr UNSIGNED32 AE_SUCCESS = 0;
constexpr UNSIGNED32 AE_INSUFFICIENT_BUFFER = 5005;
constexpr UNSIGNED32 AE_LOCK_FAILED = 5035;
constexpr UNSIGNED32 AE_NO_KEY = 5041;
constexpr UNSIGNED32 AE_INVALID_MEMO_TYPE = 5068;
constexpr UNSIGNED32 AE_INVALID_LOGIN = 5097;
constexpr UNSIGNED32 AE_NOT_A_DICTIONARY = 5125;
constexpr UNSIGNED32 AE_NULL_NOT_SUPPORTED = 5205;
constexpr UNSIGNED32 AE_CONNECTION_LOST = 6420;
constexpr UNSIGNED32 AE_TABLE_NOT_FOUND = 7041;
constexpr UNSIGNED32 AE_UNIQUE_VIOLATION = 7057;
constexpr UNSIGNED32 AE_FK_VIOLATION = 7076;
constexpr UNSIGNED32 AE_SQL_ERROR = 7200;
constexpr UNSIGNED32 AE_CALL_ABORTED = 7209;

// ---------------------------------------------------------------------------------------------
// The entry points, in the order of the wrapper's entry fields:
//   X(name, field name after "F", optional, parameter types)
// An optional entry may be missing from the loaded engine (older builds); its field stays null.
// Parameter names, where the driver traces them, are those of the engine's documentation and are
// given in the wrapper's trace calls.

#define QX_ADS_ENTRIES(X)                                                                                    \
  X(AdsNullTerminateStrings, AdsNullTerminateStrings, false, (UNSIGNED16))                                  \
  X(AdsGetLastError, AdsGetLastError, false, (UNSIGNED32*, UNSIGNED8*, UNSIGNED16*))                        \
  X(AdsConnect101, AdsConnect101, true, (UNSIGNED8*, ADSHANDLE*, ADSHANDLE*))                               \
  X(AdsConnect60, AdsConnect60, false,                                                                      \
    (UNSIGNED8*, UNSIGNED16, UNSIGNED8*, UNSIGNED8*, UNSIGNED32, ADSHANDLE*))                               \
  X(AdsDisconnect, AdsDisconnect, false, (ADSHANDLE))                                                       \
  X(AdsBeginTransaction, AdsBeginTransaction, false, (ADSHANDLE))                                           \
  X(AdsCreateSavepoint, AdsCreateSavepoint, false, (ADSHANDLE, UNSIGNED8*, UNSIGNED32))                     \
  X(AdsCommitTransaction, AdsCommitTransaction, false, (ADSHANDLE))                                         \
  X(AdsRollbackTransaction80, AdsRollbackTransaction80, false, (ADSHANDLE, UNSIGNED8*, UNSIGNED32))         \
  X(AdsGetTransactionCount, AdsGetTransactionCount, true, (ADSHANDLE, UNSIGNED32*))                         \
  X(AdsDisableAutoIncEnforcement, AdsDisableAutoIncEnforcement, false, (ADSHANDLE))                         \
  X(AdsEnableAutoIncEnforcement, AdsEnableAutoIncEnforcement, false, (ADSHANDLE))                           \
  X(AdsDisableRI, AdsDisableRI, false, (ADSHANDLE))                                                         \
  X(AdsEnableRI, AdsEnableRI, false, (ADSHANDLE))                                                           \
  X(AdsDisableUniqueEnforcement, AdsDisableUniqueEnforcement, false, (ADSHANDLE))                           \
  X(AdsEnableUniqueEnforcement, AdsEnableUniqueEnforcement, false, (ADSHANDLE))                             \
  X(AdsFindServers, AdsFindServers, true, (UNSIGNED32, ADSHANDLE*))                                         \
  X(AdsGetCollation, AdsGetCollation, true, (ADSHANDLE, UNSIGNED8*, UNSIGNED16*))                           \
  X(AdsSetCollation, AdsSetCollation, true, (ADSHANDLE, UNSIGNED8*))                                        \
  X(AdsGetConnectionPath, AdsGetConnectionPath, false, (ADSHANDLE, UNSIGNED8*, UNSIGNED16*))                \
  X(AdsGetDateFormat, AdsGetDateFormat, false, (UNSIGNED8*, UNSIGNED16*))                                   \
  X(AdsSetDateFormat, AdsSetDateFormat, false, (UNSIGNED8*))                                                \
  X(AdsGetDateFormat60, AdsGetDateFormat60, false, (ADSHANDLE, UNSIGNED8*, UNSIGNED16*))                    \
  X(AdsSetDateFormat60, AdsSetDateFormat60, false, (ADSHANDLE, UNSIGNED8*))                                 \
  X(AdsGetDecimals, AdsGetDecimals, false, (UNSIGNED16*))                                                   \
  X(AdsSetDecimals, AdsSetDecimals, false, (UNSIGNED16))                                                    \
  X(AdsGetDefault, AdsGetDefault, false, (UNSIGNED8*, UNSIGNED16*))                                         \
  X(AdsSetDefault, AdsSetDefault, false, (UNSIGNED8*))                                                      \
  X(AdsGetDeleted, AdsGetDeleted, false, (UNSIGNED16*))                                                     \
  X(AdsShowDeleted, AdsShowDeleted, false, (UNSIGNED16))                                                    \
  X(AdsGetEpoch, AdsGetEpoch, false, (UNSIGNED16*))                                                         \
  X(AdsSetEpoch, AdsSetEpoch, false, (UNSIGNED16))                                                          \
  X(AdsGetExact, AdsGetExact, false, (UNSIGNED16*))                                                         \
  X(AdsSetExact, AdsSetExact, false, (UNSIGNED16))                                                          \
  X(AdsGetSearchPath, AdsGetSearchPath, false, (UNSIGNED8*, UNSIGNED16*))                                   \
  X(AdsSetSearchPath, AdsSetSearchPath, false, (UNSIGNED8*))                                                \
  X(AdsGetVersion, AdsGetVersion, false, (UNSIGNED32*, UNSIGNED32*, UNSIGNED8*, UNSIGNED8*, UNSIGNED16*))   \
  X(AdsIsConnectionAlive, AdsIsConnectionAlive, false, (ADSHANDLE, UNSIGNED16*))                            \
  X(AdsRegisterCallbackFunction, AdsRegisterCallbackFunction, false, (TAdsCallback, ADSCALLBACKID))         \
  X(AdsClearCallbackFunction, AdsClearCallbackFunction, false, ())                                          \
  X(AdsDDGetDatabaseProperty, AdsDDGetDatabaseProperty, false, (ADSHANDLE, UNSIGNED16, void*, UNSIGNED16*)) \
  X(AdsDDSetDatabaseProperty, AdsDDSetDatabaseProperty, false, (ADSHANDLE, UNSIGNED16, void*, UNSIGNED16))  \
  X(AdsCreateSQLStatement, AdsCreateSQLStatement, false, (ADSHANDLE, ADSHANDLE*))                           \
  X(AdsPrepareSQLW, AdsPrepareSQLW, true, (ADSHANDLE, WCHAR16*))                                            \
  X(AdsExecuteSQLDirectW, AdsExecuteSQLDirectW, true, (ADSHANDLE, WCHAR16*, ADSHANDLE*))                    \
  X(AdsPrepareSQL, AdsPrepareSQL, false, (ADSHANDLE, UNSIGNED8*))                                           \
  X(AdsExecuteSQLDirect, AdsExecuteSQLDirect, false, (ADSHANDLE, UNSIGNED8*, ADSHANDLE*))                   \
  X(AdsCloseSQLStatement, AdsCloseSQLStatement, false, (ADSHANDLE))                                         \
  X(AdsClearSQLParams, AdsClearSQLParams, false, (ADSHANDLE))                                               \
  X(AdsExecuteSQL, AdsExecuteSQL, false, (ADSHANDLE, ADSHANDLE*))                                           \
  X(AdsGetLastAutoinc, AdsGetLastAutoinc, false, (ADSHANDLE, UNSIGNED32*))                                  \
  X(AdsSetSQLTimeout, AdsSetSQLTimeout, true, (ADSHANDLE, UNSIGNED32))                                      \
  X(AdsStmtSetTableReadOnly, AdsStmtSetTableReadOnly, false, (ADSHANDLE, UNSIGNED16))                       \
  X(AdsStmtSetTableCharType, AdsStmtSetTableCharType, false, (ADSHANDLE, UNSIGNED16))                       \
  X(AdsStmtSetTableCollation, AdsStmtSetTableCollation, true, (ADSHANDLE, UNSIGNED8*))                      \
  X(AdsStmtSetTableLockType, AdsStmtSetTableLockType, false, (ADSHANDLE, UNSIGNED16))                       \
  X(AdsStmtSetTableType, AdsStmtSetTableType, false, (ADSHANDLE, UNSIGNED16))                               \
  X(AdsGetBinary, AdsGetBinary, false, (ADSHANDLE, ADSFIELD, UNSIGNED32, UNSIGNED8*, UNSIGNED32*))          \
  X(AdsSetBinary, AdsSetBinary, false,                                                                      \
    (ADSHANDLE, ADSFIELD, UNSIGNED16, UNSIGNED32, UNSIGNED32, UNSIGNED8*, UNSIGNED32))                      \
  X(AdsGetBinaryLength, AdsGetBinaryLength, false, (ADSHANDLE, ADSFIELD, UNSIGNED32*))                      \
  X(AdsGetMemoLength, AdsGetMemoLength, false, (ADSHANDLE, ADSFIELD, UNSIGNED32*))                          \
  X(AdsFileToBinary, AdsFileToBinary, false, (ADSHANDLE, ADSFIELD, UNSIGNED16, UNSIGNED8*))                 \
  X(AdsBinaryToFile, AdsBinaryToFile, false, (ADSHANDLE, ADSFIELD, UNSIGNED8*))                             \
  X(AdsIsNull, AdsIsNull, true, (ADSHANDLE, ADSFIELD, UNSIGNED16*))                                         \
  X(AdsSetNull, AdsSetNull, true, (ADSHANDLE, ADSFIELD))                                                    \
  X(AdsIsEmpty, AdsIsEmpty, false, (ADSHANDLE, ADSFIELD, UNSIGNED16*))                                      \
  X(AdsSetEmpty, AdsSetEmpty, false, (ADSHANDLE, ADSFIELD))                                                 \
  X(AdsGetLogical, AdsGetLogical, false, (ADSHANDLE, ADSFIELD, UNSIGNED16*))                                \
  X(AdsGetString, AdsGetString, false, (ADSHANDLE, ADSFIELD, UNSIGNED8*, UNSIGNED32*, UNSIGNED16))          \
  X(AdsGetDouble, AdsGetDouble, false, (ADSHANDLE, ADSFIELD, double*))                                      \
  X(AdsGetLong, AdsGetLong, false, (ADSHANDLE, ADSFIELD, SIGNED32*))                                        \
  X(AdsGetShort, AdsGetShort, false, (ADSHANDLE, ADSFIELD, SIGNED16*))                                      \
  X(AdsGetLongLong, AdsGetLongLong, false, (ADSHANDLE, ADSFIELD, SIGNED64*))                                \
  X(AdsGetJulian, AdsGetJulian, false, (ADSHANDLE, ADSFIELD, SIGNED32*))                                    \
  X(AdsGetMilliseconds, AdsGetMilliseconds, false, (ADSHANDLE, ADSFIELD, SIGNED32*))                        \
  X(AdsGetFieldLength, AdsGetFieldLength, false, (ADSHANDLE, ADSFIELD, UNSIGNED32*))                        \
  X(AdsGetFieldLength100, AdsGetFieldLength100, true, (ADSHANDLE, ADSFIELD, UNSIGNED16, UNSIGNED32*))       \
  X(AdsGetStringW, AdsGetStringW, true, (ADSHANDLE, ADSFIELD, WCHAR16*, UNSIGNED32*, UNSIGNED16))           \
  X(AdsGetField, AdsGetField, false, (ADSHANDLE, ADSFIELD, UNSIGNED8*, UNSIGNED32*, UNSIGNED16))            \
  X(AdsSetLogical, AdsSetLogical, false, (ADSHANDLE, ADSFIELD, UNSIGNED16))                                 \
  X(AdsSetString, AdsSetString, false, (ADSHANDLE, ADSFIELD, UNSIGNED8*, UNSIGNED32))                       \
  X(AdsSetDouble, AdsSetDouble, false, (ADSHANDLE, ADSFIELD, double))                                       \
  X(AdsSetLong, AdsSetLong, false, (ADSHANDLE, ADSFIELD, SIGNED32))                                         \
  X(AdsSetShort, AdsSetShort, false, (ADSHANDLE, ADSFIELD, SIGNED16))                                       \
  X(AdsSetLongLong, AdsSetLongLong, false, (ADSHANDLE, ADSFIELD, SIGNED64))                                 \
  X(AdsSetJulian, AdsSetJulian, false, (ADSHANDLE, ADSFIELD, SIGNED32))                                     \
  X(AdsSetMilliseconds, AdsSetMilliseconds, false, (ADSHANDLE, ADSFIELD, SIGNED32))                         \
  X(AdsSetStringW, AdsSetStringW, true, (ADSHANDLE, ADSFIELD, WCHAR16*, UNSIGNED32))                        \
  X(AdsSetField, AdsSetField, false, (ADSHANDLE, ADSFIELD, UNSIGNED8*, UNSIGNED32))                         \
  X(AdsSetTimeStampRaw, AdsSetTimeStampRaw, false, (ADSHANDLE, ADSFIELD, void*, UNSIGNED32))                \
  X(AdsGetRecordCount, AdsGetRecordCount, false, (ADSHANDLE, UNSIGNED16, UNSIGNED32*))                      \
  X(AdsGetNumFields, AdsGetNumFields, false, (ADSHANDLE, UNSIGNED16*))                                      \
  X(AdsAtBOF, AdsAtBOF, false, (ADSHANDLE, UNSIGNED16*))                                                    \
  X(AdsAtEOF, AdsAtEOF, false, (ADSHANDLE, UNSIGNED16*))                                                    \
  X(AdsCacheRecords, AdsCacheRecords, false, (ADSHANDLE, UNSIGNED16))                                       \
  X(AdsCloseTable, AdsCloseTable, false, (ADSHANDLE))                                                       \
  X(AdsSkip, AdsSkip, false, (ADSHANDLE, SIGNED32))                                                         \
  X(AdsGetRecordNum, AdsGetRecordNum, false, (ADSHANDLE, UNSIGNED16, UNSIGNED32*))                          \
  X(AdsGotoRecord, AdsGotoRecord, false, (ADSHANDLE, UNSIGNED32))                                           \
  X(AdsGotoTop, AdsGotoTop, false, (ADSHANDLE))                                                             \
  X(AdsGotoBottom, AdsGotoBottom, false, (ADSHANDLE))                                                       \
  X(AdsGetFieldType, AdsGetFieldType, false, (ADSHANDLE, ADSFIELD, UNSIGNED16*))                            \
  X(AdsGetMemoDataType, AdsGetMemoDataType, false, (ADSHANDLE, ADSFIELD, UNSIGNED16*))                      \
  X(AdsGetFieldDecimals, AdsGetFieldDecimals, false, (ADSHANDLE, ADSFIELD, UNSIGNED16*))                    \
  X(AdsGetFieldName, AdsGetFieldName, false, (ADSHANDLE, UNSIGNED16, UNSIGNED8*, UNSIGNED16*))              \
  X(AdsGetKeyColumn, AdsGetKeyColumn, false, (ADSHANDLE, UNSIGNED8*, UNSIGNED16*))                          \
  X(AdsGetLastTableUpdate, AdsGetLastTableUpdate, false, (ADSHANDLE, UNSIGNED8*, UNSIGNED16*))              \
  X(AdsConvertStringToJulian, AdsConvertStringToJulian, false, (UNSIGNED8*, UNSIGNED16, double*))           \
  X(AdsAppendRecord, AdsAppendRecord, false, (ADSHANDLE))                                                   \
  X(AdsDeleteRecord, AdsDeleteRecord, false, (ADSHANDLE))                                                   \
  X(AdsWriteRecord, AdsWriteRecord, false, (ADSHANDLE))                                                     \
  X(AdsRecallRecord, AdsRecallRecord, false, (ADSHANDLE))                                                   \
  X(AdsRecallAllRecords, AdsRecallAllRecords, false, (ADSHANDLE))                                           \
  X(AdsIsRecordDeleted, AdsIsRecordDeleted, false, (ADSHANDLE, UNSIGNED16*))                                \
  X(AdsOpenTable101, AdsOpenTable101, true, (ADSHANDLE, UNSIGNED8*, ADSHANDLE*))                            \
  X(AdsOpenTable, AdsOpenTable, false,                                                                      \
    (ADSHANDLE, UNSIGNED8*, UNSIGNED8*, UNSIGNED16, UNSIGNED16, UNSIGNED16, UNSIGNED16, UNSIGNED32,         \
     ADSHANDLE*))                                                                                           \
  X(AdsCreateTable, AdsCreateTable, false,                                                                  \
    (ADSHANDLE, UNSIGNED8*, UNSIGNED8*, UNSIGNED16, UNSIGNED16, UNSIGNED16, UNSIGNED16, UNSIGNED16,         \
     UNSIGNED8*, ADSHANDLE*))                                                                               \
  X(AdsPackTable, AdsPackTable, false, (ADSHANDLE))                                                         \
  X(AdsZapTable, AdsZapTable, false, (ADSHANDLE))                                                           \
  X(AdsGetTableType, AdsGetTableType, false, (ADSHANDLE, UNSIGNED16*))                                      \
  X(AdsGetTableRights, AdsGetTableRights, false, (ADSHANDLE, UNSIGNED16*))                                  \
  X(AdsGetTableLockType, AdsGetTableLockType, false, (ADSHANDLE, UNSIGNED16*))                              \
  X(AdsGetTableCharType, AdsGetTableCharType, false, (ADSHANDLE, UNSIGNED16*))                              \
  X(AdsCreateIndex, AdsCreateIndex, false,                                                                  \
    (ADSHANDLE, UNSIGNED8*, UNSIGNED8*, UNSIGNED8*, UNSIGNED8*, UNSIGNED8*, UNSIGNED32, ADSHANDLE*))        \
  X(AdsCopyTable, AdsCopyTable, false, (ADSHANDLE, UNSIGNED16, UNSIGNED8*))                                 \
  X(AdsEnableEncryption, AdsEnableEncryption, false, (ADSHANDLE, UNSIGNED8*))                               \
  X(AdsEncryptTable, AdsEncryptTable, false, (ADSHANDLE))                                                   \
  X(AdsDecryptTable, AdsDecryptTable, false, (ADSHANDLE))                                                   \
  X(AdsReindex, AdsReindex, false, (ADSHANDLE))                                                             \
  X(AdsLockRecord, AdsLockRecord, false, (ADSHANDLE, UNSIGNED32))                                           \
  X(AdsUnlockRecord, AdsUnLockRecord, false, (ADSHANDLE, UNSIGNED32))                                       \
  X(AdsMgGetInstallInfo, AdsMgGetInstallInfo, false, (ADSHANDLE, void*, UNSIGNED16*))

// One function-pointer type per entry: TAdsConnect60 and so on.
#define QX_ADS_DECLARE_TYPE(AName, AField, AOptional, AParams) using T##AName = UNSIGNED32(ENTRYPOINT*) AParams;
QX_ADS_ENTRIES(QX_ADS_DECLARE_TYPE)
#undef QX_ADS_DECLARE_TYPE

// How many entries there are and how many of them are optional.
#define QX_ADS_COUNT_ENTRY(AName, AField, AOptional, AParams) +1
#define QX_ADS_COUNT_OPTIONAL(AName, AField, AOptional, AParams) +(AOptional ? 1 : 0)
constexpr int C_ADSEntryCount = 0 QX_ADS_ENTRIES(QX_ADS_COUNT_ENTRY);
constexpr int C_ADSOptionalCount = 0 QX_ADS_ENTRIES(QX_ADS_COUNT_OPTIONAL);
#undef QX_ADS_COUNT_ENTRY
#undef QX_ADS_COUNT_OPTIONAL
static_assert(C_ADSEntryCount == 132 && C_ADSOptionalCount == 15, "the engine's entries");

}  // namespace Quonix
