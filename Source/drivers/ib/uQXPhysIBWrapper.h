// The object layer over the InterBase/Firebird client library. Everything the driver does with the
// client goes through these classes:
//   TIBLib              the client library, loaded at run time: its entry points, product and
//                       version, and the lock of the calls that must not run concurrently
//   TIBEnv              one per connection or service: the library, the error object, the object
//                       errors and traces are reported for, the monitor and the tracing switch
//   TIBObject           the base of the wrapper objects
//   TIBError            the status vector every call fills, and the last warning
//   TQXIBError          one error item with SQLCODE, SQLSTATE and the exception number
//   EIBNativeException  a failed call turned into the library's DB-engine exception
//   TIBPBWriter, TIBPBReader
//                       the byte-coded parameter blocks (database, transaction, service) and the
//                       replies of information calls
//
// The decisions on status vectors and parameter blocks (IBStatusKind, IBWalkStatus, the writer
// and the reader) work on words and bytes alone, without a library, so that they can be tested
// and fuzzed on their own.
//
// Threads: an environment, its status vector and the wrapper objects over it are used by one
// thread at a time; the library object is shared by every connection of the driver, and its lock
// serialises attaching, detaching and the interpretation of status vectors.
#pragma once

#include <functional>
#include <memory>

#include "RtlClasses.h"
#include "RtlSync.h"
#include "uQXPhysIBCli.h"
#include "uQXPhysIntf.h"
#include "uQXStanError.h"
#include "uQXStanIntf.h"
#include "uQXStanUtil.h"

namespace Quonix {

// ---------------------------------------------------------------------------------------------
// The client library

// The client's entry points, each typed after its prototype in the client header and named after
// the function it is bound to. All are null while nothing is loaded. A library that lacks any of
// the required ones is refused (most are bound only for that check). Some are deprecated in the
// header; they are bound all the same.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
struct TIBEntries {
  decltype(&BLOB_get) FBLOB_get = nullptr;
  decltype(&BLOB_put) FBLOB_put = nullptr;
  decltype(&isc_add_user) Fisc_add_user = nullptr;
  decltype(&isc_array_gen_sdl) Fisc_array_gen_sdl = nullptr;
  decltype(&isc_array_get_slice) Fisc_array_get_slice = nullptr;
  decltype(&isc_array_lookup_bounds) Fisc_array_lookup_bounds = nullptr;
  decltype(&isc_array_lookup_desc) Fisc_array_lookup_desc = nullptr;
  decltype(&isc_array_put_slice) Fisc_array_put_slice = nullptr;
  decltype(&isc_array_set_desc) Fisc_array_set_desc = nullptr;
  decltype(&isc_attach_database) Fisc_attach_database = nullptr;
  decltype(&isc_blob_default_desc) Fisc_blob_default_desc = nullptr;
  decltype(&isc_blob_gen_bpb) Fisc_blob_gen_bpb = nullptr;
  decltype(&isc_blob_info) Fisc_blob_info = nullptr;
  decltype(&isc_blob_lookup_desc) Fisc_blob_lookup_desc = nullptr;
  decltype(&isc_blob_set_desc) Fisc_blob_set_desc = nullptr;
  decltype(&isc_cancel_blob) Fisc_cancel_blob = nullptr;
  decltype(&isc_cancel_events) Fisc_cancel_events = nullptr;
  decltype(&isc_close) Fisc_close = nullptr;
  decltype(&isc_close_blob) Fisc_close_blob = nullptr;
  decltype(&isc_commit_retaining) Fisc_commit_retaining = nullptr;
  decltype(&isc_commit_transaction) Fisc_commit_transaction = nullptr;
  decltype(&isc_compile_request) Fisc_compile_request = nullptr;
  decltype(&isc_compile_request2) Fisc_compile_request2 = nullptr;
  decltype(&isc_create_blob) Fisc_create_blob = nullptr;
  decltype(&isc_create_blob2) Fisc_create_blob2 = nullptr;
  decltype(&isc_create_database) Fisc_create_database = nullptr;
  decltype(&isc_database_info) Fisc_database_info = nullptr;
  decltype(&isc_ddl) Fisc_ddl = nullptr;
  decltype(&isc_declare) Fisc_declare = nullptr;
  decltype(&isc_decode_date) Fisc_decode_date = nullptr;
  decltype(&isc_decode_sql_date) Fisc_decode_sql_date = nullptr;
  decltype(&isc_decode_sql_time) Fisc_decode_sql_time = nullptr;
  decltype(&isc_decode_timestamp) Fisc_decode_timestamp = nullptr;
  decltype(&isc_delete_user) Fisc_delete_user = nullptr;
  decltype(&isc_describe) Fisc_describe = nullptr;
  decltype(&isc_describe_bind) Fisc_describe_bind = nullptr;
  decltype(&isc_detach_database) Fisc_detach_database = nullptr;
  decltype(&isc_drop_database) Fisc_drop_database = nullptr;
  decltype(&isc_dsql_alloc_statement2) Fisc_dsql_alloc_statement2 = nullptr;
  decltype(&isc_dsql_allocate_statement) Fisc_dsql_allocate_statement = nullptr;
  decltype(&isc_dsql_describe) Fisc_dsql_describe = nullptr;
  decltype(&isc_dsql_describe_bind) Fisc_dsql_describe_bind = nullptr;
  decltype(&isc_dsql_exec_immed2) Fisc_dsql_exec_immed2 = nullptr;
  decltype(&isc_dsql_exec_immed3_m) Fisc_dsql_exec_immed3_m = nullptr;
  decltype(&isc_dsql_execute) Fisc_dsql_execute = nullptr;
  decltype(&isc_dsql_execute2) Fisc_dsql_execute2 = nullptr;
  decltype(&isc_dsql_execute2_m) Fisc_dsql_execute2_m = nullptr;
  decltype(&isc_dsql_execute_immediate) Fisc_dsql_execute_immediate = nullptr;
  decltype(&isc_dsql_execute_immediate_m) Fisc_dsql_execute_immediate_m = nullptr;
  decltype(&isc_dsql_execute_m) Fisc_dsql_execute_m = nullptr;
  decltype(&isc_dsql_fetch) Fisc_dsql_fetch = nullptr;
  decltype(&isc_dsql_fetch_m) Fisc_dsql_fetch_m = nullptr;
  decltype(&isc_dsql_finish) Fisc_dsql_finish = nullptr;
  decltype(&isc_dsql_free_statement) Fisc_dsql_free_statement = nullptr;
  decltype(&isc_dsql_insert) Fisc_dsql_insert = nullptr;
  decltype(&isc_dsql_insert_m) Fisc_dsql_insert_m = nullptr;
  decltype(&isc_dsql_prepare) Fisc_dsql_prepare = nullptr;
  decltype(&isc_dsql_prepare_m) Fisc_dsql_prepare_m = nullptr;
  decltype(&isc_dsql_release) Fisc_dsql_release = nullptr;
  decltype(&isc_dsql_set_cursor_name) Fisc_dsql_set_cursor_name = nullptr;
  decltype(&isc_dsql_sql_info) Fisc_dsql_sql_info = nullptr;
  decltype(&isc_embed_dsql_close) Fisc_embed_dsql_close = nullptr;
  decltype(&isc_embed_dsql_declare) Fisc_embed_dsql_declare = nullptr;
  decltype(&isc_embed_dsql_describe) Fisc_embed_dsql_describe = nullptr;
  decltype(&isc_embed_dsql_describe_bind) Fisc_embed_dsql_describe_bind = nullptr;
  decltype(&isc_embed_dsql_execute) Fisc_embed_dsql_execute = nullptr;
  decltype(&isc_embed_dsql_execute2) Fisc_embed_dsql_execute2 = nullptr;
  decltype(&isc_embed_dsql_execute_immed) Fisc_embed_dsql_execute_immed = nullptr;
  decltype(&isc_embed_dsql_fetch) Fisc_embed_dsql_fetch = nullptr;
  decltype(&isc_embed_dsql_insert) Fisc_embed_dsql_insert = nullptr;
  decltype(&isc_embed_dsql_open) Fisc_embed_dsql_open = nullptr;
  decltype(&isc_embed_dsql_open2) Fisc_embed_dsql_open2 = nullptr;
  decltype(&isc_embed_dsql_prepare) Fisc_embed_dsql_prepare = nullptr;
  decltype(&isc_embed_dsql_release) Fisc_embed_dsql_release = nullptr;
  decltype(&isc_encode_date) Fisc_encode_date = nullptr;
  decltype(&isc_encode_sql_date) Fisc_encode_sql_date = nullptr;
  decltype(&isc_encode_sql_time) Fisc_encode_sql_time = nullptr;
  decltype(&isc_encode_timestamp) Fisc_encode_timestamp = nullptr;
  decltype(&isc_event_block) Fisc_event_block = nullptr;
  decltype(&isc_event_counts) Fisc_event_counts = nullptr;
  decltype(&isc_execute) Fisc_execute = nullptr;
  decltype(&isc_execute_immediate) Fisc_execute_immediate = nullptr;
  decltype(&isc_expand_dpb) Fisc_expand_dpb = nullptr;
  decltype(&isc_fetch) Fisc_fetch = nullptr;
  decltype(&isc_free) Fisc_free = nullptr;
  decltype(&isc_ftof) Fisc_ftof = nullptr;
  decltype(&isc_get_segment) Fisc_get_segment = nullptr;
  decltype(&isc_get_slice) Fisc_get_slice = nullptr;
  decltype(&isc_interprete) Fisc_interprete = nullptr;
  decltype(&isc_modify_dpb) Fisc_modify_dpb = nullptr;
  decltype(&isc_modify_user) Fisc_modify_user = nullptr;
  decltype(&isc_open) Fisc_open = nullptr;
  decltype(&isc_open_blob) Fisc_open_blob = nullptr;
  decltype(&isc_open_blob2) Fisc_open_blob2 = nullptr;
  decltype(&isc_portable_integer) Fisc_portable_integer = nullptr;
  decltype(&isc_prepare) Fisc_prepare = nullptr;
  decltype(&isc_prepare_transaction) Fisc_prepare_transaction = nullptr;
  decltype(&isc_prepare_transaction2) Fisc_prepare_transaction2 = nullptr;
  decltype(&isc_print_blr) Fisc_print_blr = nullptr;
  decltype(&isc_print_sqlerror) Fisc_print_sqlerror = nullptr;
  decltype(&isc_print_status) Fisc_print_status = nullptr;
  decltype(&isc_put_segment) Fisc_put_segment = nullptr;
  decltype(&isc_put_slice) Fisc_put_slice = nullptr;
  decltype(&isc_qtoq) Fisc_qtoq = nullptr;
  decltype(&isc_que_events) Fisc_que_events = nullptr;
  decltype(&isc_receive) Fisc_receive = nullptr;
  decltype(&isc_reconnect_transaction) Fisc_reconnect_transaction = nullptr;
  decltype(&isc_release_request) Fisc_release_request = nullptr;
  decltype(&isc_request_info) Fisc_request_info = nullptr;
  decltype(&isc_rollback_retaining) Fisc_rollback_retaining = nullptr;
  decltype(&isc_rollback_transaction) Fisc_rollback_transaction = nullptr;
  decltype(&isc_seek_blob) Fisc_seek_blob = nullptr;
  decltype(&isc_send) Fisc_send = nullptr;
  decltype(&isc_service_attach) Fisc_service_attach = nullptr;
  decltype(&isc_service_detach) Fisc_service_detach = nullptr;
  decltype(&isc_service_query) Fisc_service_query = nullptr;
  decltype(&isc_service_start) Fisc_service_start = nullptr;
  decltype(&isc_sql_interprete) Fisc_sql_interprete = nullptr;
  decltype(&isc_sqlcode) Fisc_sqlcode = nullptr;
  decltype(&isc_start_and_send) Fisc_start_and_send = nullptr;
  decltype(&isc_start_multiple) Fisc_start_multiple = nullptr;
  decltype(&isc_start_request) Fisc_start_request = nullptr;
  decltype(&isc_start_transaction) Fisc_start_transaction = nullptr;
  decltype(&isc_transact_request) Fisc_transact_request = nullptr;
  decltype(&isc_transaction_info) Fisc_transaction_info = nullptr;
  decltype(&isc_unwind_request) Fisc_unwind_request = nullptr;
  decltype(&isc_vax_integer) Fisc_vax_integer = nullptr;
  decltype(&isc_version) Fisc_version = nullptr;
  decltype(&isc_vtof) Fisc_vtof = nullptr;
  decltype(&isc_vtov) Fisc_vtov = nullptr;
  decltype(&isc_wait_for_event) Fisc_wait_for_event = nullptr;
  // Optional: a library without them loads; callers test them first.
  TIBDsqlBatchExecute Fisc_dsql_batch_execute = nullptr;
  decltype(&fb_interpret) Ffb_interpret = nullptr;
  decltype(&fb_sqlstate) Ffb_sqlstate = nullptr;
  decltype(&fb_cancel_operation) Ffb_cancel_operation = nullptr;
  decltype(&fb_ping) Ffb_ping = nullptr;
  decltype(&isc_set_debug) Fisc_set_debug = nullptr;
  decltype(&isc_reset_fpe) Fisc_reset_fpe = nullptr;
  decltype(&isc_get_client_version) Fisc_get_client_version = nullptr;
  decltype(&isc_get_client_major_version) Fisc_get_client_major_version = nullptr;
  decltype(&isc_get_client_minor_version) Fisc_get_client_minor_version = nullptr;
  TIBReleaseSavepoint Fisc_release_savepoint = nullptr;
  TIBRollbackSavepoint Fisc_rollback_savepoint = nullptr;
  TIBStartSavepoint Fisc_start_savepoint = nullptr;
  decltype(&fb_shutdown) Ffb_shutdown = nullptr;
  decltype(&fb_shutdown_callback) Ffb_shutdown_callback = nullptr;
};
#pragma GCC diagnostic pop

// The client library. The driver creates one with itself, loads it when it is first employed and
// unloads it when the driver unloads.
class TIBLib : public TQXLibrary, public TIBEntries {
  QX_CLASS(TIBLib, TQXLibrary)
 public:
  // The files tried, in this order, when the driver definition names none: the embedded
  // server, the embedded InterBase, the Firebird client, the classic client.
  static const TQXStringArray& DefaultLibs();

  // AOwningObj: the object errors of loading are reported for (the driver passes the manager).
  explicit TIBLib(TObject* AOwningObj);
  ~TIBLib() override;

  // Loads AVendorLib alone when given, else the first of DefaultLibs that loads; with a home,
  // each name is taken from its "lib" folder. Binds the entries and tells the product and version
  // from the client's version text. Error 314 naming every candidate when none loads, 315 naming
  // every missing required entry; after a failure nothing stays loaded.
  void Load(const String& AVendorHome, const String& AVendorLib);
  // Forgets the library; every entry is null again. The module itself stays mapped (see Load).
  void Unload() override;

  void Lock() { FLock.Enter(); }
  void Unlock() { FLock.Leave(); }

  TQXPhysIBBrand GetBrand() const { return FBrand; }
  // The character-set identifier of UTF-8: 59 on InterBase, 4 on Firebird and Yaffil.
  int GetIDUTF8() const { return FBrand == TQXPhysIBBrand::ibInterbase ? 59 : 4; }
  // Identifier 3 (UNICODE_FSS) or GetIDUTF8, taken modulo 256 (the high byte is the collation).
  bool IsUTF8(int ACSID) const;
  // "UNICODE_FSS", "UTF8" or empty, by the same rule.
  String GetUTF8CSName(int ACSID) const;

  // The product and version a client version text names ("LI-V3.0.11.33637 Firebird 3.0"):
  // InterBase when it names InterBase, else Firebird when it names Firebird, else Yaffil; the
  // version number of its first run of dotted digits.
  static TQXPhysIBBrand BrandOfText(const String& AText);
  // For tests: the library behaves as a client of this product and version until it loads again.
  void Simulate(TQXPhysIBBrand ABrand, int64_t AVersion);

 protected:
  void GetLibraryInfo() override;
  void LoadEntries() override;

 private:
  template <class F>
  void Bind(F& AEntry, const char16_t* AName, bool ARequired) {
    AEntry = reinterpret_cast<F>(GetProc(AName, ARequired));
  }

  TCriticalSection FLock;
  TQXPhysIBBrand FBrand = TQXPhysIBBrand::ibFirebird;
};

// ---------------------------------------------------------------------------------------------
// Environment and wrapper objects

class TIBError;
class EIBNativeException;

// What a parameter of a block carries:
//   prNone     the code and a zero byte        prNoneNoZ  the code alone
//   prCard     the code and a sized number     prByte     the code and one byte
//   prStrg     the code and a short string     prIgno     nothing: the parameter is dropped
QX_ENUM(TIBPBParamType, prNone, prNoneNoZ, prCard, prByte, prStrg, prIgno)

// One parameter a block knows: its name (lower case), what it carries, its item code.
struct TIBPBInfo {
  const char16_t* Name;
  TIBPBParamType ParamType;
  uint8_t Code;
};
// The type the builder of a block wants for a parameter (prIgno drops it).
using TIBPBInfoFilterFunc = std::function<TIBPBParamType(const TIBPBInfo&)>;

// One per connection or service, created and freed with it; owns the error object.
class TIBEnv : public TObject {
  QX_CLASS(TIBEnv, TObject)
 public:
  TIBEnv(TIBLib* ALib, TObject* AOwningObj);
  ~TIBEnv() override;

  TIBLib* GetLib() const { return FLib; }
  TIBError* GetError() const { return FError.get(); }
  // The connection or service: the object exceptions and traces are reported for.
  TObject* GetOwningObj() const { return FOwningObj; }
  IQXMoniClient* GetMonitor() const { return FMonitor.Get(); }
  void SetMonitor(IQXMoniClient* AValue) { FMonitor = AValue; }
  // True only with a monitor that traces and the switch on.
  bool GetTracing() const { return FTracing && FMonitor && FMonitor->GetTracing(); }
  void SetTracing(bool AValue) { FTracing = AValue; }

  // A client call (kind ekVendor, step esProgress), or any other event, to the monitor while
  // tracing; AArgs are name/value pairs.
  void Trace(const String& AMsg, TVarRecList AArgs);
  void Trace(TQXMoniEventKind AKind, TQXMoniEventStep AStep, const String& AMsg, TVarRecList AArgs);

  // A parameter block from the "name=value" lines of AParams: ATypeInfo (1 database, 3
  // transaction) and AVersion first when not 0, then each line whose name AInfos knows, as
  // AFilter types it (see TIBPBWriter::AddParams). Nothing is built when a value is refused.
  AnsiString BuildPB(const TStrings* AParams, uint8_t ATypeInfo, uint8_t AVersion, const TIBPBInfo* AInfos,
                     int AMaxCode, const TIBPBInfoFilterFunc& AFilter) const;

 private:
  TIBLib* FLib;
  std::unique_ptr<TIBError> FError;
  TObject* FOwningObj;
  IPtr<IQXMoniClient> FMonitor;
  bool FTracing = false;
};

// The base of the wrapper objects: the environment it works through and the object its
// exceptions are raised for.
class TIBObject : public TObject {
  QX_CLASS(TIBObject, TObject)
 public:
  TIBObject(TIBEnv* AEnv, TObject* AOwningObj) : FEnv(AEnv), FOwningObj(AOwningObj) {}

  TIBEnv* GetEnv() const { return FEnv; }
  TIBLib* GetLib() const { return FEnv->GetLib(); }
  TIBError* GetError() const { return FEnv->GetError(); }
  TObject* GetOwningObj() const { return FOwningObj; }

  // A call's status: nothing for 0, else TIBError::Check for AInitiator (this object's owning
  // object when none).
  void Check(ISC_STATUS AStatus, TObject* AInitiator = nullptr);

 protected:
  TIBEnv* FEnv;
  TObject* FOwningObj;
};

// The status vector of an environment and what the last calls left in it.
class TIBError : public TIBObject {
  QX_CLASS(TIBError, TIBObject)
 public:
  using TIBObject::TIBObject;
  ~TIBError() override;

  // The vector every call through this environment fills.
  ISC_STATUS* GetStatusVector() { return FStatusVector; }
  const ISC_STATUS* GetStatusVector() const { return FStatusVector; }
  // The last status other than 0 that Check saw.
  ISC_STATUS GetStatus() const { return FStatus; }
  // The last warning or informational status as an exception; null when none.
  EQXDBEngineException* GetInfo() const { return FInfo.get(); }

  // 0: nothing. An error (class 0 of the status's top two bits) raises an EIBNativeException
  // built from the vector for AInitiator; a warning or information (classes 1, 2) becomes Info
  // and raises nothing; class 3 is ignored.
  void Check(ISC_STATUS AStatus, TObject* AInitiator);
  void ClearInfo() { FInfo.reset(); }
  // Makes an empty Info ("[Quonix][Phys][IB][GDS]", code 1400) when there is none.
  void CheckAllocateInfo();

 private:
  friend class EIBNativeException;
  ISC_STATUS_ARRAY FStatusVector{};
  ISC_STATUS FStatus = 0;
  std::unique_ptr<EQXDBEngineException> FInfo;
};

// ---------------------------------------------------------------------------------------------
// Native errors

// One error item of an InterBase/Firebird failure.
class TQXIBError : public TQXDBError {
  QX_CLASS_META(TQXIBError, TQXDBError, TQXDBErrorClassOf)
 public:
  using TQXDBError::TQXDBError;

  // The base fields, and the five own ones when ASource is a TQXIBError too.
  void Assign(const TQXDBError& ASource) override;
  // The base keys, then "ExceptionCode", "SQLCode", "LineNo", "ColNo", "SQLState".
  void LoadFromStorage(TQXStorage* AStorage) override;
  void SaveToStorage(TQXStorage* AStorage) const override;

  // The number of a user-defined database exception; 0 otherwise.
  int GetExceptionCode() const { return FExceptionCode; }
  int GetSQLCode() const { return FSQLCode; }
  int GetLineNo() const { return FLineNo; }
  int GetColNo() const { return FColNo; }
  const String& GetSQLState() const { return FSQLState; }
  // Views of the native code: bits 30-31, 16-23 and 0-15.
  int GetErrClass() const { return static_cast<int>((static_cast<uint32_t>(GetErrorCode()) >> 30) & 3); }
  int GetFacility() const { return static_cast<int>((static_cast<uint32_t>(GetErrorCode()) >> 16) & 0xFF); }
  int GetErrCode() const { return static_cast<int>(static_cast<uint32_t>(GetErrorCode()) & 0xFFFF); }

 private:
  friend class EIBNativeException;
  int FExceptionCode = 0;
  int FSQLCode = 0;
  int FLineNo = 0;
  int FColNo = 0;
  String FSQLState;
};

// How the name of the object concerned is taken from the text of a status vector's clusters:
//   nmNone            not from this cluster          nmWholeText  the whole text is the name
//   nmBeforeNotFound  between the first blank and " not found" (or " does not exist")
//   nmQuoted          between the first two double quotes
QX_ENUM(TIBNameMode, nmNone, nmWholeText, nmBeforeNotFound, nmQuoted)

// What a status tells before its texts are read.
struct TIBStatusKind {
  TQXCommandExceptionKind Kind = TQXCommandExceptionKind::ekOther;
  int ExceptionNo = 0;  // the number of a user-defined exception
  bool NameWanted = false;
  TIBNameMode Mode = TIBNameMode::nmNone;
};

// The kind of AStatus from the words of its vector (ISC_STATUS_LENGTH of them).
TIBStatusKind IBStatusKind(ISC_STATUS AStatus, const ISC_STATUS* AVector);

// Reads the text of the cluster at ACursor and moves ACursor past it; an empty text ends the walk.
using TIBClusterReader = std::function<AnsiString(const ISC_STATUS*& ACursor)>;

// A status vector as an error item shows it.
struct TIBStatusText {
  TQXCommandExceptionKind Kind = TQXCommandExceptionKind::ekOther;
  int ExceptionNo = 0;
  String ObjName;
  String Text;  // the clusters' texts, one line each
};

// Walks the clusters of AVector (whose status is AStatus) with AReader and picks the object name
// out of their texts. AFirebird20: the client is Firebird 2.0 or later, whose metadata errors
// name the object in a cluster of their own.
TIBStatusText IBWalkStatus(ISC_STATUS AStatus, const ISC_STATUS* AVector, bool AFirebird20,
                           const TIBClusterReader& AReader);

// An InterBase/Firebird failure: code 1400, a message "[Quonix][Phys][IB]" followed by the texts
// of the status vector and its SQLCODE, one item of class TQXIBError. Stored as
// "IBNativeException".
class EIBNativeException : public EQXDBEngineException {
  QX_QXEXCEPTION_CLASS(EIBNativeException, EQXDBEngineException)
 public:
  // Empty, to be loaded from storage.
  EIBNativeException();
  // From the vector and status of AError, under the library's lock; traced as "ERROR: " and
  // the text while the environment traces.
  explicit EIBNativeException(TIBError* AError);

  TQXDBErrorClass GetErrorClass() const override { return TQXIBError::StaticClass(); }
  TQXIBError* GetIBErrors(int AIndex) const { return static_cast<TQXIBError*>(GetErrors(AIndex)); }
};

// The layers of the wrapper's errors ("Phys", "IB").
const TQXStringArray& IBLayers();

// ---------------------------------------------------------------------------------------------
// Parameter blocks

// Writes a parameter block. Numbers go least significant byte first.
class TIBPBWriter : public TObject {
  QX_CLASS(TIBPBWriter, TObject)
 public:
  TIBPBWriter() { Reset(); }

  // Nothing written.
  void Reset();
  void AddByte(uint8_t AValue) { FBuffer.push_back(static_cast<char>(AValue)); }
  void AddWord(uint16_t AValue);
  void AddDWord(uint32_t AValue);
  // A length byte and the value in the fewest of 1, 2 or 4 bytes (below 256, below 65536, else).
  void AddCard(uint32_t AValue);
  // A length byte (resp. 2 bytes) and the text's bytes in the process's 8-bit encoding. The length
  // counts those bytes; a text of more than 255 (resp. 65535) bytes is error 1402 naming AName,
  // and nothing is written.
  void AddShortString(const String& AValue, const String& AName = String());
  void AddLongString(const String& AValue, const String& AName = String());
  // Each "name=value" line of AParams whose name (trimmed, lower case) the first AMaxCode entries
  // of AInfos know, as AFilter types the first such entry: the code, then by type nothing, a zero
  // byte, AddCard of the value as an integer, its low byte, or AddShortString of the value. Other
  // lines are skipped. A value that is no integer for prCard or prByte raises the conversion
  // error.
  void AddParams(const TStrings* AParams, const TIBPBInfo* AInfos, int AMaxCode, const TIBPBInfoFilterFunc& AFilter);

  const AnsiString& GetAsBlock() const { return FBuffer; }
  const uint8_t* GetAsPByte() const { return reinterpret_cast<const uint8_t*>(FBuffer.data()); }
  int GetLen() const { return static_cast<int>(FBuffer.size()); }

 private:
  AnsiString FBuffer;
};

// Reads a parameter block or the reply of an information call. Reading past the end is an
// assertion failure; numbers are read least significant byte first.
class TIBPBReader : public TObject {
  QX_CLASS(TIBPBReader, TObject)
 public:
  // Reads ABuffer from its first byte.
  void Reset(const AnsiString& ABuffer);
  // An empty buffer of ALen bytes for a library call to fill.
  void Reset(int ALen);

  uint8_t GetByte();
  uint16_t GetWord();
  int32_t GetInteger();
  // A 2-byte length and that many bytes.
  AnsiString GetLongString();
  bool GetEof() const { return FPos >= FBuffer.size(); }

  const AnsiString& GetAsBlock() const { return FBuffer; }
  uint8_t* GetAsPByte() { return reinterpret_cast<uint8_t*>(FBuffer.data()); }
  int GetLen() const { return static_cast<int>(FBuffer.size()); }

 private:
  const uint8_t* Take(size_t ACount);
  AnsiString FBuffer;
  size_t FPos = 0;
};

// Registers the storable native exception.
void QXPhysIBWrapperInitialize();

}  // namespace Quonix
