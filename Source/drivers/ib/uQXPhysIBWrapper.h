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
//   TIBDatabase         one attachment: attach, create, detach, drop, cancel, ping, information
//   TIBTransaction      one transaction over one or more attachments
//   TIBEvents, TIBEventSlice
//                       database events of one attachment, in slices of 15 names, delivered in
//                       a thread of the client
//   TIBBlob             one blob value, read and written in segments
//
// The decisions on status vectors and parameter blocks (IBStatusKind, IBWalkStatus, the writer
// and the reader) work on words and bytes alone, without a library, so that they can be tested
// and fuzzed on their own.
//
// Threads: an environment, its status vector and the wrapper objects over it are used by one
// thread at a time; the library object is shared by every connection of the driver, and its lock
// serialises attaching, detaching and the interpretation of status vectors.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "RtlClasses.h"
#include "RtlSync.h"
#include "uQXPhysIBCli.h"
#include "uQXPhysIntf.h"
#include "uQXPhysWrapperBase.h"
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
  // The product the loaded client names itself, whatever Simulate made of it: calls whose
  // meaning differs between the products go only to the product they mean.
  TQXPhysIBBrand GetLoadedBrand() const { return FLoadedBrand; }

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
  TQXPhysIBBrand FLoadedBrand = TQXPhysIBBrand::ibFirebird;
};

// The library lock for the lifetime of a scope.
struct TIBLibLock {
  explicit TIBLibLock(TIBLib* ALib) : Lib(ALib) { Lib->Lock(); }
  ~TIBLibLock() { Lib->Unlock(); }
  TIBLibLock(const TIBLibLock&) = delete;
  TIBLibLock& operator=(const TIBLibLock&) = delete;
  TIBLib* Lib;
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
class TIBEnv : public TObject, public TQXPhysWrapperEnv {
  QX_CLASS(TIBEnv, TObject)
 public:
  // AOwningObj: the connection or service, the object exceptions and traces are reported for.
  TIBEnv(TIBLib* ALib, TObject* AOwningObj);
  ~TIBEnv() override;

  TIBLib* GetLib() const { return static_cast<TIBLib*>(FLib); }
  TIBError* GetError() const { return FError.get(); }

  // A parameter block from the "name=value" lines of AParams: ATypeInfo (1 database, 3
  // transaction) and AVersion first when not 0, then each line whose name AInfos knows, as
  // AFilter types it (see TIBPBWriter::AddParams). Nothing is built when a value is refused.
  AnsiString BuildPB(const TStrings* AParams, uint8_t ATypeInfo, uint8_t AVersion, const TIBPBInfo* AInfos,
                     int AMaxCode, const TIBPBInfoFilterFunc& AFilter) const;

 private:
  std::unique_ptr<TIBError> FError;
};

// The base of the wrapper objects: the environment it works through and the object its
// exceptions are raised for.
class TIBObject : public TQXPhysWrapperObject {
  QX_CLASS(TIBObject, TQXPhysWrapperObject)
 public:
  TIBObject(TIBEnv* AEnv, TObject* AOwningObj) : TQXPhysWrapperObject(AEnv, AOwningObj) {}

  TIBEnv* GetEnv() const { return static_cast<TIBEnv*>(FEnv); }
  TIBLib* GetLib() const { return GetEnv()->GetLib(); }
  TIBError* GetError() const { return GetEnv()->GetError(); }

  // A call's status: nothing for 0, else TIBError::Check for AInitiator (this object's owning
  // object when none).
  void Check(ISC_STATUS AStatus, TObject* AInitiator = nullptr);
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
class TQXIBError : public TQXDBErrorOwnFields<TQXIBError> {
  QX_CLASS_META(TQXIBError, TQXDBError, TQXDBErrorClassOf)
 public:
  using TQXDBErrorOwnFields::TQXDBErrorOwnFields;

  // In storage after the base keys: "ExceptionCode", "SQLCode", "LineNo", "ColNo", "SQLState".
  static const std::vector<TQXDBErrorField<TQXIBError>>& OwnFields();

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
  // The code a command gives a failure it knows more precisely (an exact fetch's row count).
  void SetQXCode(int AValue) { FQXCode = AValue; }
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

// ---------------------------------------------------------------------------------------------
// Replies of information calls

// The readers of a database information reply: the item byte, a 2-byte length L (least
// significant first), L bytes, then the end marker 1. Every walk stays within the reply and the
// item's own length; a reply of another item, a truncated one (the client's 2) or one whose
// lengths point past its end is an assertion failure. AReply is what the client wrote into the
// buffer (the buffer's whole length will do: the walk ends at the end marker).

// The L bytes as a little-endian number, its low 32 bits.
int32_t IBInfoReplyInt(std::string_view AReply, uint8_t AItem);
// A count byte, then that many counted strings (a length byte and the bytes), read while they lie
// within L; each is added to AList.
void IBInfoReplyStrsCnt(std::string_view AReply, uint8_t AItem, TStrings* AList);
// L div 6 records of a 2-byte table identifier and a 4-byte count, each added as "id=count".
void IBInfoReplyOpers(std::string_view AReply, uint8_t AItem, TStrings* AList);
// One item per user, each holding a counted name; the walk ends at the first byte that is not
// AItem, which must be the end marker.
void IBInfoReplyUserNames(std::string_view AReply, uint8_t AItem, TStrings* AList);
// The L bytes as they are.
AnsiString IBInfoReplyStr(std::string_view AReply, uint8_t AItem);

// ---------------------------------------------------------------------------------------------
// Database

// The information properties of an attachment, by reader: name and item code.
#define QX_IB_DB_INFO_INTS(X)                                                                      \
  X(Reads, 5) X(Writes, 6) X(Fetches, 7) X(Marks, 8) X(Implementation, 11) X(BaseLevel, 13)        \
  X(PageSize, 14) X(NumBuffers, 15) X(CurrentMemory, 17) X(MaxMemory, 18) X(WindowTurns, 19)       \
  X(License, 20) X(Allocation, 21) X(AttachmentID, 22) X(SweepInterval, 31) X(ODSVersion, 32)      \
  X(ODSMinorVersion, 33) X(CurLogPartOffset, 37) X(NumWalBuffers, 38) X(WalBufferSize, 39)         \
  X(WalCkptLength, 40) X(WalCurCkptInterval, 41) X(WalPrvCkptFname, 42) X(WalPrvCkptPoffset, 43)   \
  X(WalRecvCkptPoffset, 45) X(WalGrpcWaitUsecs, 47) X(WalNumIO, 48) X(WalAvgIOSize, 49)            \
  X(WalNumCommits, 50) X(WalAvgGrpcSize, 51) X(PageErrors, 54) X(RecordErrors, 55)                 \
  X(BPageErrors, 56) X(DPageErrors, 57) X(IPageErrors, 58) X(PPageErrors, 59) X(TPageErrors, 60)   \
  X(SetPageBuffers, 61) X(DBSQLDialect, 62) X(DBSizeInPages, 64) X(DBReads, 65) X(DBWrites, 66)    \
  X(DBFetches, 67) X(DBMarks, 68) X(AttCharset, 70) X(SvrMinVer, 71) X(IBEnvVar, 72)               \
  X(ServerTCPPort, 73) X(AttCharset2, 101) X(DBClass, 102) X(OldestTransaction, 104)               \
  X(OldestActive, 105) X(OldestSnapshot, 106) X(NextTransaction, 107) X(DBProvider, 108)
#define QX_IB_DB_INFO_BOOLS(X) X(NoReserve, 34) X(ForcedWrites, 52) X(DBReadOnly, 63) X(DBGroupCommit, 69)
#define QX_IB_DB_INFO_STRSCNT(X) X(DBID, 4) X(IscVersion, 12) X(FirebirdVersion, 103)
#define QX_IB_DB_INFO_OPERS(X)                                                                     \
  X(ReadSeqCount, 23) X(ReadIdxCount, 24) X(InsertCount, 25) X(UpdateCount, 26) X(DeleteCount, 27) \
  X(BackoutCount, 28) X(PurgeCount, 29) X(ExpungeCount, 30)
#define QX_IB_DB_INFO_STRS(X) X(Logfile, 35) X(CurLogfileName, 36) X(WalRecvCkptFname, 44)
#define QX_IB_DB_INFO_INTLISTS(X) X(Limbo, 16) X(ActiveTransactions, 109)

// One attachment. Texts of the attachment (SQL, names, character data) go through its encoder,
// whose encoding the driver sets from the connection's character set.
class TIBDatabase : public TIBObject {
  QX_CLASS(TIBDatabase, TIBObject)
 public:
  TIBDatabase(TIBEnv* AEnv, TObject* AOwningObj);
  // On an attachment somebody else made and ends: Detach leaves it alone; Drop still drops it.
  TIBDatabase(TIBEnv* AEnv, isc_db_handle AHandle, TObject* AOwningObj);
  // Detaches an own attachment still held; a failure then is not raised.
  ~TIBDatabase() override;

  isc_db_handle GetDBHandle() const { return FDBHandle; }
  // The field the client writes the handle into and transactions and events point at.
  isc_db_handle* GetDBHandlePtr() { return &FDBHandle; }
  bool GetOwnHandle() const { return FOwnHandle; }
  TQXBuffer* GetBuffer() { return &FBuffer; }
  TQXEncoder* GetEncoder() { return &FEncoder; }

  // Attaches to AName with the "name=value" lines of AParams (as the DPB table knows them), under
  // the library lock. A Firebird 2.5 or later client gets the name in UTF-8 and "utf8_filename".
  // Traced with every secret value masked.
  void Attach(const String& AName, const TStrings* AParams);
  // Creates AName. A Firebird 2.5 or later client through the create call (UTF-8 name,
  // "utf8_filename", and set_db_charset from lc_ctype); an older one through a CREATE DATABASE
  // statement made of user_name, password, page_size and lc_ctype, whose page size must be a
  // number and character set a plain name (error 1403 before anything is sent).
  void CreateDatabase(const String& AName, const TStrings* AParams);
  // Ends an own attachment; a lost connection passes silently. The handle is gone in every case.
  void Detach();
  // Drops the database and forgets the handle, also when the drop fails.
  void Drop();
  // Ends the running request of the attachment (ekCmdAborted for it). Called from another thread
  // than the one running the request; works on a status vector of its own.
  void Cancel();
  // Asks the server once: fb_ping, or an information request on clients without it.
  void Ping();

  // AText as UTF-8, whatever the encoder's encoding.
  AnsiString ToUTF8(const String& AText);
  // The type of a DPB entry for this client's product and version (prIgno drops it).
  TIBPBParamType FilterDBParam(const TIBPBInfo& AInfo) const;
  // The known DPB entries.
  static const TIBPBInfo* DPBInfos();
  static int DPBInfoCount();

  // The reply to one information item in ABuffer; a truncated reply is an assertion failure.
  void GetDatabaseInfo(uint8_t AItem, char* ABuffer, int ALen);
  int32_t GetDatabaseInfoInt(uint8_t AItem);
  bool GetDatabaseInfoBool(uint8_t AItem) { return GetDatabaseInfoInt(AItem) != 0; }
  AnsiString GetDatabaseInfoStr(uint8_t AItem);
  // The list readers fill and answer the one shared list; a second read replaces the first.
  TStrings* GetDatabaseInfoStrsCnt(uint8_t AItem);
  TStrings* GetDatabaseInfoOpers(uint8_t AItem);
  TStrings* GetDatabaseInfoUserNames(uint8_t AItem);
  // Answered empty, without asking.
  TStrings* GetDatabaseInfoInts(uint8_t AItem);

#define X(N, C) \
  int32_t Get##N() { return GetDatabaseInfoInt(C); }
  QX_IB_DB_INFO_INTS(X)
#undef X
#define X(N, C) \
  bool Get##N() { return GetDatabaseInfoBool(C); }
  QX_IB_DB_INFO_BOOLS(X)
#undef X
#define X(N, C) \
  TStrings* Get##N() { return GetDatabaseInfoStrsCnt(C); }
  QX_IB_DB_INFO_STRSCNT(X)
#undef X
#define X(N, C) \
  TStrings* Get##N() { return GetDatabaseInfoOpers(C); }
  QX_IB_DB_INFO_OPERS(X)
#undef X
#define X(N, C) \
  AnsiString Get##N() { return GetDatabaseInfoStr(C); }
  QX_IB_DB_INFO_STRS(X)
#undef X
#define X(N, C) \
  TStrings* Get##N() { return GetDatabaseInfoInts(C); }
  QX_IB_DB_INFO_INTLISTS(X)
#undef X
  TStrings* GetUserNames() { return GetDatabaseInfoUserNames(53); }

 private:
  // A copy of AParams with the lines a Firebird 2.5 client adds; the name in the client's form.
  AnsiString PrepareName(const String& AName, TStringList& AParams, bool ACreate);
  AnsiString BuildDPB(const TStrings* AParams) const;
  void CreateByStatement(const String& AName, const TStrings* AParams);

  isc_db_handle FDBHandle = 0;
  bool FOwnHandle = true;
  TQXBuffer FBuffer;
  TQXEncoder FEncoder{&FBuffer};
  TStringList FList;
};

// The parameter lines as traced: comma-separated, the whole value of every secret one (the names
// QXIsSecretKey counts, and encrypt_key) masked.
String IBTraceParams(const TStrings* AParams);

// ---------------------------------------------------------------------------------------------
// Transaction

// One element of isc_start_multiple, in the layout of the client's documented interface.
struct TIBTEB {
  isc_db_handle* DBPtr;
  long TPBLen;
  const char* TPBPtr;
};

// One transaction over the databases added to it. The block and elements are rebuilt at the start
// after any change of the parameters or the databases.
class TIBTransaction : public TIBObject {
  QX_CLASS(TIBTransaction, TIBObject)
 public:
  TIBTransaction(TIBEnv* AEnv, TObject* AOwningObj);
  // On a transaction somebody else started and ends: only CommitRetaining acts on it.
  TIBTransaction(TIBEnv* AEnv, isc_tr_handle AHandle, TObject* AOwningObj);
  // A running transaction is neither committed nor rolled back.
  ~TIBTransaction() override;

  // "name=value" lines of the TPB table (consistency, wait, lock_timeout=5, lock_read=T, ...).
  TStrings* GetParams() { return &FParams; }
  void SetParams(const TStrings* AValue);
  void AddDatabase(TIBDatabase* ADatabase);
  void RemoveDatabase(TIBDatabase* ADatabase);
  int GetDatabaseCount() const { return static_cast<int>(FDatabases.size()); }

  // Rebuilds the block and the elements now.
  void Update();
  // The type of a TPB entry for this client (prIgno drops it). Code 21 is lock_timeout on Firebird
  // 2.0 and later, no_savepoint on InterBase 7.5 and later; every other client gets neither.
  TIBPBParamType FilterTRParam(const TIBPBInfo& AInfo) const;
  static const TIBPBInfo* TPBInfos();
  static int TPBInfoCount();
  // The block of the last Update.
  const AnsiString& GetTPB() const { return FTPB; }

  isc_tr_handle GetTRHandle() const { return FTRHandle; }
  isc_tr_handle* GetTRHandlePtr() { return &FTRHandle; }
  bool GetActive() const { return FTRHandle != 0; }

  void StartTransaction();
  // A commit whose connection is lost raises (its outcome is unknown) and forgets the handle.
  void Commit();
  void CommitRetaining();
  // A rollback whose connection is lost passes silently and forgets the handle.
  void Rollback();
  void RollbackRetaining();
  // The first phase of a two-phase commit, with AMsg when not empty.
  void Prepare(const AnsiString& AMsg = AnsiString());

 private:
  using TIBTrCall = ISC_STATUS (*)(ISC_STATUS*, isc_tr_handle*);
  void End(TIBTrCall ACall, const char16_t* AName, bool ARaiseLost);

  std::vector<TIBDatabase*> FDatabases;
  TStringList FParams;
  bool FChanged = true;
  AnsiString FTPB;
  std::vector<TIBTEB> FTEBs;
  bool FOwnHandle = true;
  isc_tr_handle FTRHandle = 0;
};

// ---------------------------------------------------------------------------------------------
// Events

class TIBEvents;

// Counts of one delivery: entry i is the count of the name at ABaseIndex + i. Called in a thread
// of the client; Cancel and Release wait for it, so it hands the counts over and never waits for
// the thread that cancels.
using TIBEventsOnFired = std::function<void(TIBEvents* AEvents, int ABaseIndex, const ISC_ULONG* ACounts)>;
// A failure inside a delivery (re-registering, the handler): called in the client's thread with
// the exception; the slice is then no longer registered.
using TIBEventsOnFailed = std::function<void(TIBEvents* AEvents, std::exception_ptr AError)>;

// Up to 15 names of a TIBEvents, with their event block and registration.
class TIBEventSlice : public TObject {
  QX_CLASS(TIBEventSlice, TObject)
 public:
  static constexpr int C_MaxNames = 15;
  TIBEventSlice(TIBEvents* AEvents, int ABaseIndex);
  ~TIBEventSlice() override;

  int GetBaseIndex() const { return FBaseIndex; }
  int GetCount() const { return FCount; }
  ISC_LONG GetEventsID() const;

  // The client's delivery for the slice at AUserData (see the extern "C" callback).
  static void Delivered(void* AUserData, ISC_USHORT ALength, const ISC_UCHAR* AUpdated) noexcept;

 private:
  friend class TIBEvents;
  void Allocate(const TStrings* ANames);
  void MakeBlock();
  void FreeBlock();
  // Registers on AError's status vector: the environment's from the application's thread, the
  // slice's own from a delivery.
  ISC_STATUS Que(TIBError* AError, ISC_LONG& AID);
  void RegisterEvents();
  void ProcessEvents();
  void Cancel();
  void Free();

  TIBEvents* FEvents;
  int FBaseIndex;
  int FCount = 0;
  String FNames[C_MaxNames];
  ISC_UCHAR* FEventBuffer = nullptr;
  ISC_UCHAR* FResultBuffer = nullptr;
  int FBufferLength = 0;
  ISC_ULONG FCounts[ISC_STATUS_LENGTH] = {};
  // A delivery's counts went into the event block.
  bool FCountsTaken = false;
  // The status vector of re-registrations in the client's thread.
  TIBError FError;
  // Guarded by the slices' lock: the registration, the first delivery after it, a call into the
  // client or a delivery running, a Cancel since the last registration, the delivering thread.
  ISC_LONG FEventsID = 0;
  bool FFirstAlert = false;
  bool FBusy = false;
  bool FCancelled = false;
  std::thread::id FDeliveringThread;
};

// Database events of one attachment, which should carry nothing else: deliveries arrive in a
// thread of the client while the application goes on.
class TIBEvents : public TIBObject {
  QX_CLASS(TIBEvents, TIBObject)
 public:
  TIBEvents(TIBDatabase* ADatabase, TObject* AOwningObj);
  // Cancel (failures not raised), then Release.
  ~TIBEvents() override;

  TIBDatabase* GetDatabase() const { return FDatabase; }
  // Names may change only before Allocate.
  TStrings* GetNames() { return &FNames; }
  void SetOnFired(TIBEventsOnFired AValue) { FOnFired = std::move(AValue); }
  void SetOnFailed(TIBEventsOnFailed AValue) { FOnFailed = std::move(AValue); }
  int GetSliceCount() const { return static_cast<int>(FSlices.size()); }
  TIBEventSlice* GetSlice(int AIndex) const { return FSlices[static_cast<size_t>(AIndex)].get(); }

  // Slices of up to 15 names with their event blocks.
  void Allocate();
  // Registers every slice. The first delivery after it only takes the current counts.
  void Register();
  // Ends every registration. Waits for a delivery that is running (unless called from it); no
  // delivery reaches OnFired after it returns.
  void Cancel();
  // Frees the slices; a delivery arriving later finds nothing.
  void Release();

 private:
  friend class TIBEventSlice;
  TIBDatabase* FDatabase;
  TStringList FNames;
  std::vector<std::unique_ptr<TIBEventSlice>> FSlices;
  TIBEventsOnFired FOnFired;
  TIBEventsOnFailed FOnFailed;
};

// ---------------------------------------------------------------------------------------------
// Blobs

// The values of a blob information reply (-1 for an item the reply did not hold).
struct TIBBlobInfo {
  int32_t NumSegments = -1;
  int32_t MaxSegment = -1;
  int32_t TotalLength = -1;
  int32_t Type = -1;
};

// Reads a blob information reply: entries of an item byte, a 2-byte length and a little-endian
// value up to the end marker 1. The walk stays within the reply and each length; a truncated reply
// (the client's 2), a value over 4 bytes or a reply without its end marker is an assertion failure.
TIBBlobInfo IBBlobInfoReply(std::string_view AReply);

// One blob value of an attachment, read or written in segments. A text blob (subtype 1) of an
// attachment whose encoder speaks UTF-8 is national: its values are UTF-16 text on our side.
class TIBBlob : public TIBObject {
  QX_CLASS(TIBBlob, TIBObject)
 public:
  // The largest segment one client call moves.
  static constexpr uint32_t C_MaxSegment = 65535;

  TIBBlob(TIBDatabase* ADatabase, TIBTransaction* ATransaction, TObject* AOwningObj);
  // Closes a blob still open; a failure then is not raised.
  ~TIBBlob() override;

  TIBDatabase* GetDatabase() const { return FDatabase; }
  TIBTransaction* GetTransaction() const { return FTransaction; }
  const ISC_QUAD& GetBlobID() const { return FBlobID; }
  void SetBlobID(const ISC_QUAD& AValue) { FBlobID = AValue; }
  bool GetIsOpen() const { return FIsOpen; }
  int Getsqlsubtype() const { return Fsqlsubtype; }
  void Setsqlsubtype(int AValue) { Fsqlsubtype = AValue; }
  int32_t Getnum_segments() const { return FInfo.NumSegments; }
  int32_t Getmax_segment() const { return FInfo.MaxSegment; }
  int32_t Gettotal_length() const { return FInfo.TotalLength; }
  int32_t Get_type() const { return FInfo.Type; }
  bool GetNational() const;
  // A text blob of an attachment in a named 8-bit (or legacy) set: its bytes are converted from
  // and to the process's UTF-8 as they are read and written.
  bool GetConverted() const;
  // The bytes a read of ALen must find room for: twice that for a national blob (UTF-16), three
  // times for a converted one (a character of the set takes at most three bytes of UTF-8).
  uint32_t GetReadRoom(uint32_t ALen) const;

  // Opens BlobID for reading; a failure leaves the blob closed. Open already: assertion failure.
  void Open();
  // Creates a new blob, whose identifier BlobID is then.
  void Add();
  void Close();
  // Reads the four information values.
  void GetInfo();
  // Up to ABuffLen bytes into ABuff; the bytes delivered, fewer only at the end of the blob. A
  // national blob takes ABuffLen as UTF-16 characters and delivers whole characters only: the
  // bytes of a character the blob's segments cut are kept for the next read, and so is a
  // character of two UTF-16 units that finds room for one only. A converted blob delivers
  // ABuffLen bytes of the set as UTF-8, which may be up to three times as many (GetReadRoom):
  // read it whole, so no character is cut.
  uint32_t Read(void* ABuff, uint32_t ABuffLen);
  // Appends ABuffLen bytes (UTF-16 characters for a national blob; UTF-8 for a converted one).
  void Write(const void* ABuff, uint32_t ABuffLen);

 private:
  // Up to ALen bytes into ABuff by segments; sets FEof at the end of the blob.
  uint32_t ReadBytes(char* ABuff, uint32_t ALen);
  uint32_t ReadNational(char16_t* ABuff, uint32_t ALen);
  void CheckOpen(bool AOpen, const char* AWhat) const;

  TIBDatabase* FDatabase;
  TIBTransaction* FTransaction;
  ISC_QUAD FBlobID{};
  isc_blob_handle FBLHandle = 0;
  bool FIsOpen = false;
  bool FEof = false;
  int Fsqlsubtype = 0;
  TIBBlobInfo FInfo;
  // UTF-8 bytes read from a national blob and not yet delivered.
  AnsiString FPending;
};

// ---------------------------------------------------------------------------------------------
// Descriptors of parameters and columns

class TIBStatement;
class TIBVariables;

// The number of an SQL type a trace shows ("SQL_LONG", "#7" for an unknown one).
String IBSQLTypeName(int ASQLType, TQXPhysIBBrand ABrand);

// The fields of one descriptor entry, whichever version holds it: pointers into the entry.
// sqlprecision is null on the first version; NameMax is the room of each name.
struct TIBEntry {
  ISC_SHORT* sqltype;
  ISC_SHORT* sqlscale;
  ISC_SHORT* sqlprecision;
  ISC_SHORT* sqlsubtype;
  ISC_SHORT* sqllen;
  ISC_SCHAR** sqldata;
  ISC_SHORT** sqlind;
  const ISC_SHORT* sqlname_length;
  const ISC_SCHAR* sqlname;
  const ISC_SHORT* relname_length;
  const ISC_SCHAR* relname;
  const ISC_SHORT* ownname_length;
  const ISC_SCHAR* ownname;
  const ISC_SHORT* aliasname_length;
  const ISC_SCHAR* aliasname;
  int NameMax;
};

// One parameter or column: an entry of the descriptor of its set, and its bind area in the set's
// buffer (the indicator's 2 bytes, then the value). Bind areas follow each other without any
// alignment, so values move in and out with memcpy.
class TIBVariable : public TIBObject {
  QX_CLASS(TIBVariable, TIBObject)
 public:
  TIBVariable(TIBVariables* AVars, int AIndex);

  TIBVariables* GetVars() const { return FVars; }
  int GetIndex() const { return FIndex; }
  // Bytes reserved for the value; 0 until the buffer is made, which takes the described length.
  int GetDataSize() const { return FDataSize; }
  void SetDataSize(int AValue) { FDataSize = AValue; }
  // The driver's label, else the alias, else the owner, relation and column names joined with
  // ".", else "#" and the position counted from 1.
  String GetDumpLabel() const;
  void SetDumpLabel(const String& AValue) { FDumpLabel = AValue; }

  // The described entry (the descriptor's own), and the entry of a row's value: the descriptor's
  // own with fewer than 2 rows, else the row's entry in the set's per-row entries.
  TIBEntry GetEntry() const;
  TIBEntry GetRowEntry(int ARowIndex) const;
  int Getsqltype() const { return *GetEntry().sqltype; }
  int Getsqlscale() const { return *GetEntry().sqlscale; }
  int Getsqlsubtype() const { return *GetEntry().sqlsubtype; }
  int Getsqllen() const { return *GetEntry().sqllen; }
  // Setting the type, subtype or length throws the set's buffer away (its layout changed).
  void Setsqltype(int AValue);
  void Setsqlscale(int AValue) { *GetEntry().sqlscale = static_cast<ISC_SHORT>(AValue); }
  void Setsqlsubtype(int AValue);
  void Setsqllen(int AValue);
  // Always 0 on the first descriptor version, which has no precision; setting it there does nothing.
  int Getsqlprecision() const;
  void Setsqlprecision(int AValue);
  String Getsqlname() const;
  String Getrelname() const;
  String Getownname() const;
  String Getaliasname() const;
  int GetSQLDataType() const { return Getsqltype() & ~1; }
  bool GetIsNullable() const { return (Getsqltype() & 1) != 0; }
  // A text whose values are UTF-16: a UTF-8 set, or any set on a UTF-8 attachment.
  bool GetNational() const;
  // The character set of a text (the subtype's low byte).
  int GetCharSet() const { return Getsqlsubtype() & 0xFF; }
  // The indicator's 2 bytes and the value's area.
  int GetBindSize() const;
  // The description as the server gave it is one this side reads: a known type, a scaled integer
  // of 0 to 18 places, a text of no negative length. Else 337 for a column (AColumn), 336 for a
  // parameter, naming it: a type of a newer server gets no value area that its length overruns.
  void CheckDescription(bool AColumn) const;
  bool GetIsNulls(int ARowIndex);

  // False for NULL; else the value (by copy to ApData, or with AByRef ApData pointing at it inside
  // the buffer or the attachment's conversion buffer) and its length in ALen: characters for
  // UTF-16 texts, bytes otherwise.
  bool GetData(int ARowIndex, void*& ApData, uint32_t& ALen, bool AByRef);
  bool GetData(void* AData, uint32_t& ALen);
  bool GetData(void* AData);
  // Stores a value of ADataType (NULL when ApData is null; ALen as GetData gives it). A text too
  // long for the data size raises 345, a source type the variable cannot take 336; either leaves
  // the variable as it was.
  void SetData(int ARowIndex, const void* ApData, uint32_t ALen, TQXDataType ADataType);
  void SetData(const void* ApData, uint32_t ALen) { SetData(0, ApData, ALen, TQXDataType::dtUnknown); }

  // The value of row 0 as text; empty for NULL.
  String GetAsString();
  String DumpSQLDataType() const;
  // The value as a trace shows it: texts quoted (cut at 1024 characters), "NULL", numbers and
  // dates in the locale's forms, "<BLOB>", booleans as "True" or "False".
  String DumpValue(int ARowIndex);

 private:
  friend class TIBVariables;
  String DecodeName(const char* AName, int ALen) const;
  void SetInteger(const TIBEntry& AVar, const void* ApData, TQXDataType ADataType);

  TIBVariables* FVars;
  int FIndex;
  int FDataSize = 0;
  String FDumpLabel;
};

// One side of a statement (parameters or columns): the descriptor, sized from the header's
// layouts for exactly VarCount entries, its variables, and the one zeroed buffer their bind
// areas lie in, made on first need and thrown away when the layout changes. An InterBase 7.0 or
// later client gets the second descriptor version. Parameter arrays of more than one row (second
// version only) hold each row's entries in a per-row array, made with the buffer for the rows and
// variables of that moment. Each row has an affected-rows count.
class TIBVariables : public TIBObject {
  QX_CLASS(TIBVariables, TIBObject)
 public:
  explicit TIBVariables(TIBStatement* AStatement);
  ~TIBVariables() override;

  TIBStatement* GetStatement() const { return FStatement; }
  bool GetV2() const { return FV2; }
  // The descriptor, of either version: the client tells them by the version field.
  XSQLDA* GetXSQLDA() const { return reinterpret_cast<XSQLDA*>(FXSQLDA.get()); }
  int GetVarCount() const { return static_cast<int>(FList.size()); }
  void SetVarCount(int AValue);
  // The count the client described, when it differs from VarCount: VarCount follows it (true).
  bool AdjustCount();
  int GetRowCount() const { return FRowCount; }
  // 0 to 65535 rows; more than one needs the second descriptor version (else an assertion
  // failure when the buffer is made).
  void SetRowCount(int AValue);
  TIBVariable* GetItems(int AIndex) const { return FList[static_cast<size_t>(AIndex)].get(); }

  // The described entry of variable AIndex.
  TIBEntry GetEntry(int AIndex) const;
  // The entry of row ARowIndex of variable AIndex (see TIBVariable::GetRowEntry).
  TIBEntry GetRowEntry(int ARowIndex, int AIndex) const;
  // The entries of row ARowIndex (the buffer made first): in the per-row array with more than one
  // row, else the descriptor's own.
  XSQLVAR* GetRowEntries(int ARowIndex);
  // One count per row (null with no row); filled by batch execution.
  ISC_STATUS* GetRowsAffected() { return FRowsAffected.empty() ? nullptr : FRowsAffected.data(); }

  void AllocateBuff();
  void ReleaseBuff();
  void CheckBuff() {
    if (FBuff.empty()) AllocateBuff();
  }
  size_t GetBuffSize() {
    CheckBuff();
    return FBuff.size();
  }

 private:
  uint8_t* EntryAddress(int AIndex) const;

  TIBStatement* FStatement;
  bool FV2;
  std::vector<std::unique_ptr<TIBVariable>> FList;
  std::unique_ptr<uint8_t[]> FXSQLDA;
  int FRowCount = 1;
  std::vector<XSQLVAR_V2> FXSQLVAR;
  std::vector<ISC_STATUS> FRowsAffected = std::vector<ISC_STATUS>(1);
  std::vector<uint8_t> FBuff;
};

// ---------------------------------------------------------------------------------------------
// Statement

// The readers of a statement information reply: the item byte, a 2-byte length, the value, and
// for the record counts entries of their own (item, 2-byte length, value) up to the end marker 1.
// Every walk stays within the reply and each length; a bad shape is an assertion failure.
// The value as a little-endian number of up to 8 bytes.
int64_t IBSQLInfoInt(std::string_view AReply, uint8_t AItem);
// The text; empty when the reply is of another item or truncated (the client's 2 at the end).
AnsiString IBSQLInfoStr(std::string_view AReply, uint8_t AItem);
// The counts of selected, inserted, updated and deleted rows; false (ACounts untouched) when the
// reply is not of the record counts or longer than 255 bytes.
bool IBSQLInfoCounts(std::string_view AReply, int64_t (&ACounts)[4]);

// One DSQL statement of an attachment, run in a transaction.
class TIBStatement : public TIBObject {
  QX_CLASS(TIBStatement, TIBObject)
 public:
  TIBStatement(TIBDatabase* ADatabase, TIBTransaction* ATransaction, TObject* AOwningObj);
  // Drops a statement still held (closing its cursor), quietly: whatever fails then is neither
  // raised nor reported to the owning object, which may be going itself.
  ~TIBStatement() override;

  TIBDatabase* GetDatabase() const { return FDatabase; }
  TIBTransaction* GetTransaction() const { return FTransaction; }
  void SetTransaction(TIBTransaction* AValue) { FTransaction = AValue; }
  TIBVariables* GetInVars() const { return FInVars.get(); }
  TIBVariables* GetOutVars() const { return FOutVars.get(); }
  // Texts of CHAR columns and parameters lose their trailing characters below 33; an empty text
  // is NULL.
  bool GetStrsTrim() const { return FStrsTrim; }
  void SetStrsTrim(bool AValue) { FStrsTrim = AValue; }
  bool GetStrsEmpty2Null() const { return FStrsEmpty2Null; }
  void SetStrsEmpty2Null(bool AValue) { FStrsEmpty2Null = AValue; }
  // The SQL dialect the statement is prepared and described in (3 unless set).
  int GetDialect() const { return FDialect; }
  void SetDialect(int AValue) { FDialect = static_cast<unsigned short>(AValue); }

  // Counts of the last execution; -1 when none was read.
  int64_t GetRowsSelected() const { return FRows[0]; }
  int64_t GetRowsInserted() const { return FRows[1]; }
  int64_t GetRowsUpdated() const { return FRows[2]; }
  int64_t GetRowsDeleted() const { return FRows[3]; }
  bool GetEof() const { return FEOF; }
  bool GetClosed() const { return FClosed; }
  // The statement type the server told at prepare (isc_info_sql_stmt_*).
  int Getsql_stmt_type() const { return Fsql_stmt_type; }
  isc_stmt_handle GetSTHandle() const { return FSTHandle; }
  String Getsql_get_plan() { return GetSQLInfoStr(isc_info_sql_get_plan); }
  // Parameter rows of one batch: 32768 div (the bind sizes + 28), at least 1.
  int GetMaximumBatchSize() const;
  // InterBase's batch execution takes only parameters of the types VARYING, TEXT, SMALLINT and
  // InterBase's BOOLEAN (and none at all).
  bool GetIB2007BatchSupported() const;

  void Prepare(const String& ASQL);
  // The columns' and the parameters' descriptions, each checked (TIBVariable::CheckDescription).
  void DescribeSelect();
  void DescribeBind();
  // Runs the statement; the row of a singleton SELECT or of RETURNING lands in the columns. The
  // counts of a procedure only with AForceGetCounts.
  void Execute(bool AForceGetCounts = false);
  // A cursor, or with ASingleRecord the one row at once (the next Fetch delivers it without a
  // call).
  void Open(bool ASingleRecord = false);
  bool Fetch();
  // ATraceSQL, when given, is what the trace shows in place of a text that carries a secret.
  void ExecuteImmediate(const String& ASQL, const String& ATraceSQL = String());
  // Runs the statement once per row of the parameters through InterBase's batch execution; each
  // row's affected count lands in the parameters' affected-rows array. Whatever the outcome, the
  // parameters' descriptor is then described again (the call changes its counts); a failure of the
  // batch is raised after that. A client without the call: assertion failure.
  void ExecuteBatch();
  // A lost connection passes silently and leaves no handle; any other failure raises.
  void Close();
  void Unprepare();
  // Ends a running execution or fetch from another thread (ekCmdAborted): an InterBase 7.0 or
  // later client cancels the statement (free option 4, on a status vector of its own), a Firebird
  // 2.5 or later client the attachment's request; older ones cannot, and nothing happens. Option 4
  // goes only to a client that is InterBase itself: to the Firebird client it means another thing.
  void Cancel();
  void Reset(bool AAllocate);

  void GetSQLInfo(uint8_t AItem, char* ABuffer, int ALen);
  int64_t GetSQLInfoInt(uint8_t AItem);
  String GetSQLInfoStr(uint8_t AItem);
  void GetRowCounts(bool AForceGetCounts);

  void DumpInVars();
  void DumpOutVars(bool AEof);

 private:
  void Free(unsigned short AOption, const char16_t* AName);
  AnsiString EncodeSQL(const String& ASQL);

  TIBDatabase* FDatabase;
  TIBTransaction* FTransaction;
  std::unique_ptr<TIBVariables> FInVars;
  std::unique_ptr<TIBVariables> FOutVars;
  bool FStrsTrim = false;
  bool FStrsEmpty2Null = false;
  int64_t FRows[4] = {-1, -1, -1, -1};
  bool FEOF = true;
  bool FClosed = true;
  bool FSingleRecord = false;
  int Fsql_stmt_type = 0;
  unsigned short FDialect = 3;
  isc_stmt_handle FSTHandle = 0;
};

// Registers the storable native exception.
void QXPhysIBWrapperInitialize();

}  // namespace Quonix
