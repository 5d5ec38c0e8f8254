// The object layer over the Oracle Call Interface (OCI) client library. Everything the driver does
// with the client goes through these classes:
//   TOCIEntries   the client's entry points, one field per function, null while nothing is bound
//   TOCIRegistry  the machine's registered Oracle installations, read only: empty on Linux, where
//                 nothing registers them (tests put an in-memory one in its place)
//   TOCILib       the client library: which installation and file to use, loading and binding by
//                 version group, the installation's names file (tnsnames.ora) and NLS_LANG
//   TOCIHandle    the base of every wrapped handle or descriptor: ownership, typed attributes,
//                 status checks, tracing (_Handle.cpp)
//   TOCIEnv       the environment (UTF-16 mode, character sets, the two text encoders), TOCIError
//                 its error handle, EOCINativeException the failure read from it (_Handle.cpp)
//   TOCIService, TOCIServer, TOCISession, TOCITransaction, TOCIXid: a connection's handles and
//                 a distributed transaction's identifier (_Session.cpp)
//   OraDate2DateTime, DateTime2OraDate, OraNumber2Bcd, Bcd2OraNumber: the DATE and NUMBER bytes
//                 (_Values.cpp)
//   TOCIDescribe  a schema object described by name and its lists; TOCIPLSQLDescriber the block
//                 that calls a stored routine (_Describe.cpp)
//
// The scan of a names file works on bytes alone, without a library, so that it can be tested and
// fuzzed on its own (TOCILib::ScanTNSNames).
//
// Threads: a TOCILib is used by one thread at a time (its driver's lock), except its private
// environment (CharSetNameToId), made and used under a lock of its own; the environment variables
// it sets go through the process's locked environment. An environment and the wrappers on it are
// used by one connection at a time (the connection's lock).
#pragma once

#include <cstdint>

#include <functional>
#include <memory>
#include <vector>

#include "RtlClasses.h"
#include "RtlSync.h"
#include "RtlTypes.h"
#include "uQXPhysOracleCli.h"
#include "uQXPhysWrapperBase.h"
#include "uQXStanError.h"
#include "uQXStanSQLTimeInt.h"
#include "uQXStanUtil.h"

namespace Quonix {

class TOCIEnv;

// ---------------------------------------------------------------------------------------------
// The client library

// The client's entry points, typed after the prototypes of uQXPhysOracleCli.h and named after the
// function bound to each. A field of a version group that the loaded client does not have stays
// null; so does every field while nothing is loaded. Below 8.1 the LOB open/close slots hold the
// file-LOB functions of the same shape (OCILobFileClose, OCILobFileIsOpen, OCILobFileOpen).
struct TOCIEntries {
  // National language support: 9.2 and newer.
  decltype(&::Quonix::OCIEnvNlsCreate) FOCIEnvNlsCreate = nullptr;
  decltype(&::Quonix::OCINlsCharSetNameToId) FOCINlsCharSetNameToId = nullptr;
  decltype(&::Quonix::OCINlsCharSetIdToName) FOCINlsCharSetIdToName = nullptr;
  decltype(&::Quonix::OCINlsEnvironmentVariableGet) FOCINlsEnvironmentVariableGet = nullptr;
  // The old environment: below 8.1; the environment: 8.1 and newer.
  decltype(&::Quonix::OCIInitialize) FOCIInitialize = nullptr;
  decltype(&::Quonix::OCIEnvInit) FOCIEnvInit = nullptr;
  decltype(&::Quonix::OCIEnvCreate) FOCIEnvCreate = nullptr;
  // Core: every version.
  decltype(&::Quonix::OCIHandleAlloc) FOCIHandleAlloc = nullptr;
  decltype(&::Quonix::OCIHandleFree) FOCIHandleFree = nullptr;
  decltype(&::Quonix::OCIAttrSet) FOCIAttrSet = nullptr;
  decltype(&::Quonix::OCIAttrGet) FOCIAttrGet = nullptr;
  decltype(&::Quonix::OCIDescriptorAlloc) FOCIDescriptorAlloc = nullptr;
  decltype(&::Quonix::OCIDescriptorFree) FOCIDescriptorFree = nullptr;
  decltype(&::Quonix::OCIErrorGet) FOCIErrorGet = nullptr;
  decltype(&::Quonix::OCIServerAttach) FOCIServerAttach = nullptr;
  decltype(&::Quonix::OCIServerDetach) FOCIServerDetach = nullptr;
  decltype(&::Quonix::OCIServerVersion) FOCIServerVersion = nullptr;
  decltype(&::Quonix::OCIBreak) FOCIBreak = nullptr;
  // Reset: 8.1 and newer.
  decltype(&::Quonix::OCIReset) FOCIReset = nullptr;
  // Sessions, transactions, statements, LOBs: every version.
  decltype(&::Quonix::OCISessionBegin) FOCISessionBegin = nullptr;
  decltype(&::Quonix::OCISessionEnd) FOCISessionEnd = nullptr;
  decltype(&::Quonix::OCIPasswordChange) FOCIPasswordChange = nullptr;
  decltype(&::Quonix::OCITransStart) FOCITransStart = nullptr;
  decltype(&::Quonix::OCITransCommit) FOCITransCommit = nullptr;
  decltype(&::Quonix::OCITransRollback) FOCITransRollback = nullptr;
  decltype(&::Quonix::OCITransDetach) FOCITransDetach = nullptr;
  decltype(&::Quonix::OCITransPrepare) FOCITransPrepare = nullptr;
  decltype(&::Quonix::OCITransForget) FOCITransForget = nullptr;
  decltype(&::Quonix::OCIStmtPrepare) FOCIStmtPrepare = nullptr;
  decltype(&::Quonix::OCIStmtExecute) FOCIStmtExecute = nullptr;
  decltype(&::Quonix::OCIStmtFetch) FOCIStmtFetch = nullptr;
  decltype(&::Quonix::OCIStmtGetPieceInfo) FOCIStmtGetPieceInfo = nullptr;
  decltype(&::Quonix::OCIStmtSetPieceInfo) FOCIStmtSetPieceInfo = nullptr;
  decltype(&::Quonix::OCIParamGet) FOCIParamGet = nullptr;
  decltype(&::Quonix::OCIResultSetToStmt) FOCIResultSetToStmt = nullptr;
  decltype(&::Quonix::OCIDefineByPos) FOCIDefineByPos = nullptr;
  decltype(&::Quonix::OCIDefineArrayOfStruct) FOCIDefineArrayOfStruct = nullptr;
  decltype(&::Quonix::OCIBindByPos) FOCIBindByPos = nullptr;
  decltype(&::Quonix::OCIBindByName) FOCIBindByName = nullptr;
  decltype(&::Quonix::OCIBindDynamic) FOCIBindDynamic = nullptr;
  decltype(&::Quonix::OCILobAppend) FOCILobAppend = nullptr;
  decltype(&::Quonix::OCILobAssign) FOCILobAssign = nullptr;
  decltype(&::Quonix::OCILobCopy) FOCILobCopy = nullptr;
  decltype(&::Quonix::OCILobCharSetForm) FOCILobCharSetForm = nullptr;
  decltype(&::Quonix::OCILobEnableBuffering) FOCILobEnableBuffering = nullptr;
  decltype(&::Quonix::OCILobDisableBuffering) FOCILobDisableBuffering = nullptr;
  decltype(&::Quonix::OCILobErase) FOCILobErase = nullptr;
  decltype(&::Quonix::OCILobFileExists) FOCILobFileExists = nullptr;
  decltype(&::Quonix::OCILobFileGetName) FOCILobFileGetName = nullptr;
  decltype(&::Quonix::OCILobFileSetName) FOCILobFileSetName = nullptr;
  decltype(&::Quonix::OCILobFlushBuffer) FOCILobFlushBuffer = nullptr;
  decltype(&::Quonix::OCILobGetLength) FOCILobGetLength = nullptr;
  decltype(&::Quonix::OCILobLoadFromFile) FOCILobLoadFromFile = nullptr;
  decltype(&::Quonix::OCILobLocatorIsInit) FOCILobLocatorIsInit = nullptr;
  decltype(&::Quonix::OCILobRead) FOCILobRead = nullptr;
  decltype(&::Quonix::OCILobTrim) FOCILobTrim = nullptr;
  decltype(&::Quonix::OCILobWrite) FOCILobWrite = nullptr;
  // LOB open/close: OCILobClose, OCILobIsOpen, OCILobOpen from 8.1, the file-LOB functions below.
  decltype(&::Quonix::OCILobClose) FOCILobClose = nullptr;
  decltype(&::Quonix::OCILobIsOpen) FOCILobIsOpen = nullptr;
  decltype(&::Quonix::OCILobOpen) FOCILobOpen = nullptr;
  // Temporary LOBs: 8.1 and newer.
  decltype(&::Quonix::OCILobCreateTemporary) FOCILobCreateTemporary = nullptr;
  decltype(&::Quonix::OCILobFreeTemporary) FOCILobFreeTemporary = nullptr;
  decltype(&::Quonix::OCILobIsTemporary) FOCILobIsTemporary = nullptr;
  // Describe: every version.
  decltype(&::Quonix::OCIDescribeAny) FOCIDescribeAny = nullptr;
  // Direct path: 8.1 and newer; the stream copy only below 9.0.1.1.1.
  decltype(&::Quonix::OCIDirPathAbort) FOCIDirPathAbort = nullptr;
  decltype(&::Quonix::OCIDirPathDataSave) FOCIDirPathDataSave = nullptr;
  decltype(&::Quonix::OCIDirPathFinish) FOCIDirPathFinish = nullptr;
  decltype(&::Quonix::OCIDirPathFlushRow) FOCIDirPathFlushRow = nullptr;
  decltype(&::Quonix::OCIDirPathPrepare) FOCIDirPathPrepare = nullptr;
  decltype(&::Quonix::OCIDirPathLoadStream) FOCIDirPathLoadStream = nullptr;
  decltype(&::Quonix::OCIDirPathColArrayEntryGet) FOCIDirPathColArrayEntryGet = nullptr;
  decltype(&::Quonix::OCIDirPathColArrayEntrySet) FOCIDirPathColArrayEntrySet = nullptr;
  decltype(&::Quonix::OCIDirPathColArrayRowGet) FOCIDirPathColArrayRowGet = nullptr;
  decltype(&::Quonix::OCIDirPathColArrayReset) FOCIDirPathColArrayReset = nullptr;
  decltype(&::Quonix::OCIDirPathColArrayToStream) FOCIDirPathColArrayToStream = nullptr;
  decltype(&::Quonix::OCIDirPathStreamReset) FOCIDirPathStreamReset = nullptr;
  decltype(&::Quonix::OCIDirPathStreamToStream) FOCIDirPathStreamToStream = nullptr;
  // Date-time and interval: 9.0.1.1.1 and newer.
  decltype(&::Quonix::OCIDateTimeGetDate) FOCIDateTimeGetDate = nullptr;
  decltype(&::Quonix::OCIDateTimeGetTime) FOCIDateTimeGetTime = nullptr;
  decltype(&::Quonix::OCIDateTimeConstruct) FOCIDateTimeConstruct = nullptr;
  decltype(&::Quonix::OCIDateTimeGetTimeZoneOffset) FOCIDateTimeGetTimeZoneOffset = nullptr;
  decltype(&::Quonix::OCIDateTimeAssign) FOCIDateTimeAssign = nullptr;
  decltype(&::Quonix::OCIIntervalAssign) FOCIIntervalAssign = nullptr;
  decltype(&::Quonix::OCIIntervalCheck) FOCIIntervalCheck = nullptr;
  decltype(&::Quonix::OCIIntervalSetYearMonth) FOCIIntervalSetYearMonth = nullptr;
  decltype(&::Quonix::OCIIntervalGetYearMonth) FOCIIntervalGetYearMonth = nullptr;
  decltype(&::Quonix::OCIIntervalSetDaySecond) FOCIIntervalSetDaySecond = nullptr;
  decltype(&::Quonix::OCIIntervalGetDaySecond) FOCIIntervalGetDaySecond = nullptr;
  // Ping: 10.2 and newer.
  decltype(&::Quonix::OCIPing) FOCIPing = nullptr;
  // Optional: clients before 10.2 lack it (their version comes from the file's name then).
  decltype(&::Quonix::OCIClientVersion) FOCIClientVersion = nullptr;
};

// A read-only view of the machine's registry keys below its root ("\Software\Oracle",
// "\Software\Oracle\Home0", ...), where Oracle installations register themselves. Key and value
// names compare without regard to case.
class TOCIRegistry {
 public:
  virtual ~TOCIRegistry() = default;
  virtual bool KeyExists(const String& AKey) const = 0;
  // The string value AName of the key; empty when the key or the value does not exist.
  virtual String ReadString(const String& AKey, const String& AName) const = 0;
  // The names of the key's direct sub-keys (nothing when the key does not exist).
  virtual void GetKeyNames(const String& AKey, TStrings& ANames) const = 0;

  // The view the loader reads: an empty one (no installation registers itself on Linux) unless a
  // test put another in its place.
  static const TOCIRegistry& Machine();
  // For tests: makes ARegistry the machine's view (nullptr: the empty one again); answers the
  // previous one. The caller keeps ARegistry alive while it is in place.
  static const TOCIRegistry* SetMachine(const TOCIRegistry* ARegistry);
};

// The OCI client library. The driver creates one with itself and loads it when the driver is
// first needed. What the search decides is written to the driver's message log step by step.
//
// Linux terms of the installation layout: the client file is "libclntsh.so" (an Instant Client
// folder holds it beside its data file "libociei.so*" or "libociicus.so*"; a home holds it in
// "lib/"), and LD_LIBRARY_PATH is the search path. Empty and relative entries of the search path
// are skipped: they stand for the current folder, where a planted library would load.
class TOCILib : public TQXLibrary, public TOCIEntries {
  QX_CLASS(TOCILib, TQXLibrary)
 public:
  // AMessages: the driver's message log (kept, not owned); AOwningObj: the object errors are
  // reported for.
  TOCILib(TQXLog* AMessages, TObject* AOwningObj);
  ~TOCILib() override;

  // Sets NLS_LANG and TNS_ADMIN when given, chooses the file (GetOCIPaths), loads it and binds its
  // entries. The variables are set through the locked environment before the client loads; while
  // any client is loaded in the process (its threads read the environment unlocked) a different
  // value is only logged, not set. Errors 1309, 314, 1310, 315; after any failure nothing stays
  // loaded and every entry is null.
  void Load(const String& AVendorHome, const String& AVendorLib, const String& ANLSLang, const String& ATNSAdmin);
  void Unload() override;

  // The full path of the client file to load, from the explicit home (AVendorHome, else
  // ORACLE_HOME) and library (AVendorLib, else ORAOCI), an Instant Client (the explicit
  // library's folder, the driver's own folder, the search path) and the registered homes. Fills
  // the key, the home and the Instant Client flag. Error 1309 when no installation is found.
  String GetOCIPaths(const String& AVendorHome, const String& AVendorLib);
  // The names file in use (TNS_NAMES, TNS_ADMIN, the installation), empty when it does not
  // exist; NLS_LANG of the environment, else of the installation's key.
  void GetTNSPaths();
  void GetNLSLang();

  // The names of the Oracle homes registered on the machine; needs no loaded client.
  static void GetOracleHomeList(TStrings& AList);
  // "<LOCAL>" followed by the aliases of the names file; "<LOCAL>" alone when there is none or it
  // cannot be read. Error 1326 for an unbalanced ")".
  void GetTNSServicesList(TStrings& AList);
  // The aliases of a names file's text (up to its first zero byte) appended to AList. Error 1326
  // (reported for AOwningObj) naming the alias before an unbalanced ")".
  static void ScanTNSNames(const char* AText, size_t ALength, TStrings& AList, TObject* AOwningObj);

  // The client's identifier of a character-set name, through a private environment made on the
  // first call (from any thread: under a lock of its own) and freed by Unload; 0 for a name the
  // client does not know and with clients before 9.2.
  ub2 CharSetNameToId(const String& AName);

  const String& GetKey() const { return FKey; }
  const String& GetOracleHome() const { return FOracleHome; }
  const String& GetTNSNames() const { return FTNSNames; }
  const String& GetNLSLangValue() const { return FNLSLang; }
  bool GetInstantClient() const { return FInstantClient; }

  // For tests: the folder searched as the driver's own (by default the folder of this library).
  void SetModuleFolder(const String& AFolder) { FModuleFolder = AFolder; }

 protected:
  // The version from OCIClientVersion, else from the file name's ".so.N.M" suffix (of the name
  // loaded, else of the file it links to); refuses clients older than 8.0 (error 1310).
  void GetLibraryInfo() override;
  void LoadEntries() override;

 private:
  struct TSearch;

  void SetClientEnv(const String& AName, const String& AValue);
  void SearchInstantClient(TSearch& AState);
  bool CheckInstantClient(TSearch& AState, const String& AFile, const String& APlace, int APos);
  void SearchOracleHome(TSearch& AState);
  bool CheckHomeKey(TSearch& AState, const String& AKey);
  bool VerifyHome(TSearch& AState, const String& AKey, const String& AHome, const String& ALibDir);
  bool CheckMachine(const String& AFile);

  TQXLog* FMessages;
  String FModuleFolder;
  String FLoadPath;  // the file Load asked for
  String FKey;
  String FOracleHome;
  String FTNSNames;
  String FNLSLang;
  bool FInstantClient = false;
  bool FCounted = false;  // counted among the process's loaded clients
  TCriticalSection FEnvLock;  // guards FEnv
  std::unique_ptr<TOCIEnv> FEnv;
};

// The layers of the driver's own errors ("Phys", "Ora").
const TQXStringArray& OraLayers();

// ---------------------------------------------------------------------------------------------
// Handles

class TOCIError;

// The base of every wrapped OCI handle or descriptor. A wrapper that allocated its handle (Init)
// owns it and frees it when destroyed; one made around a foreign handle never frees it.
// Destruction never raises: a failure to free is traced and dropped (a destructor may run while
// an exception unwinds, or after the server went away).
//
// Attributes are read and written on the object's own handle and type, reporting through the
// environment's error handle. A get starts from zero, calls, traces and checks; a set traces and
// calls. The password attribute (23) shows as "*****" both ways.
class TOCIHandle : public TQXPhysWrapperObject {
  QX_CLASS(TOCIHandle, TQXPhysWrapperObject)
 public:
  // AOwner: the wrapper of the parent handle (none for the environment); AOwningObj: the object
  // errors are raised for (the owner's when none is given).
  TOCIHandle(TOCIEnv* AEnv, TOCIHandle* AOwner, TObject* AOwningObj);
  ~TOCIHandle() override;
  TOCIHandle(const TOCIHandle&) = delete;
  TOCIHandle& operator=(const TOCIHandle&) = delete;

  void* GetHandle() const { return FHandle; }
  ub4 GetHType() const { return FType; }
  TOCIEnv* GetEnv() const;
  TOCIHandle* GetOwner() const { return FOwner; }
  bool GetOwnHandle() const { return FOwnHandle; }
  TOCILib* GetLib() const;

  // A status: nothing for 0, else the environment's TOCIError::Check for the owning object.
  void Check(sword ACode);

  void SetRawStringAttr(ub4 AAttr, const RawByteString& AValue);
  RawByteString GetRawStringAttr(ub4 AAttr);
  // Text in the environment's metadata encoding.
  void SetStringAttr(ub4 AAttr, const String& AValue);
  String GetStringAttr(ub4 AAttr);
  void SetHandleAttr(ub4 AAttr, void* AValue);
  void* GetHandleAttr(ub4 AAttr);
  void SetUB1Attr(ub4 AAttr, ub1 AValue) { SetScalarAttr(AAttr, AValue, u"ub1"); }
  ub1 GetUB1Attr(ub4 AAttr) { return GetScalarAttr<ub1>(AAttr, u"ub1"); }
  void SetUB2Attr(ub4 AAttr, ub2 AValue) { SetScalarAttr(AAttr, AValue, u"ub2"); }
  ub2 GetUB2Attr(ub4 AAttr) { return GetScalarAttr<ub2>(AAttr, u"ub2"); }
  void SetUB4Attr(ub4 AAttr, ub4 AValue) { SetScalarAttr(AAttr, AValue, u"ub4"); }
  ub4 GetUB4Attr(ub4 AAttr) { return GetScalarAttr<ub4>(AAttr, u"ub4"); }
  void SetSB1Attr(ub4 AAttr, sb1 AValue) { SetScalarAttr(AAttr, AValue, u"sb1"); }
  sb1 GetSB1Attr(ub4 AAttr) { return GetScalarAttr<sb1>(AAttr, u"sb1"); }
  void SetSB4Attr(ub4 AAttr, sb4 AValue) { SetScalarAttr(AAttr, AValue, u"sb4"); }
  sb4 GetSB4Attr(ub4 AAttr) { return GetScalarAttr<sb4>(AAttr, u"sb4"); }
  void SetUB8Attr(ub4 AAttr, ub8 AValue) { SetScalarAttr(AAttr, AValue, u"ub8"); }
  ub8 GetUB8Attr(ub4 AAttr) { return GetScalarAttr<ub8>(AAttr, u"ub8"); }

  // A client call or other event, while the environment traces (see TQXPhysWrapperEnv::Trace).
  void Trace(const String& AMsg, TVarRecList AArgs);
  void Trace(TQXMoniEventKind AKind, const String& AMsg, TVarRecList AArgs);
  void Trace(TQXMoniEventKind AKind, TQXMoniEventStep AStep, const String& AMsg, TVarRecList AArgs);

  // The client's name of a handle type ("OCI_HTYPE_STMT"), the number for one it has no name for.
  static String HandleKindName(ub4 AType);
  // The same of a descriptor type ("OCI_DTYPE_LOB").
  static String DescriptorKindName(ub4 AType);

 protected:
  // Allocates an owned handle (or descriptor) of AType under the environment.
  void Init(ub4 AType, bool ADescriptor = false);
  // Wraps a foreign handle of AType (never freed here).
  void Wrap(void* AHandle, ub4 AType);
  // The bare client calls on the handle, untraced and unchecked.
  sword AttrSet(void* AValue, ub4 ASize, ub4 AAttr);
  sword AttrGet(void* AValue, ub4* ASize, ub4 AAttr);
  OCIError* ErrHandle() const;
  // Frees an owned handle; never raises.
  void FreeHandle();

  void* FHandle = nullptr;
  ub4 FType = 0;
  bool FOwnHandle = false;
  bool FDescriptor = false;  // freed as a descriptor
  TOCIHandle* FOwner;

 private:
  template <class T>
  void SetScalarAttr(ub4 AAttr, T AValue, const char16_t* AVType);
  template <class T>
  T GetScalarAttr(ub4 AAttr, const char16_t* AVType);
};

// The error handle of an environment: every call of every wrapper on the environment reports
// through it.
class TOCIError : public TOCIHandle {
  QX_CLASS(TOCIError, TOCIHandle)
 public:
  // An owned error handle.
  explicit TOCIError(TOCIEnv* AEnv);
  // A foreign one.
  TOCIError(TOCIEnv* AEnv, OCIError* AErrHandle);
  ~TOCIError() override;

  // A status of any call:
  //   IgnoreErrors set                  nothing
  //   1 (success with info)             Info := the records; nothing raised
  //   100 (no data), -1 (error)         raises an EOCINativeException of the records
  //   99, -2, -3123, -24200             raises the status exception
  //   anything else                     nothing
  // Raised for AInitiator, delayed while tracing.
  void Check(sword ACode, TObject* AInitiator);
  // The records of the last success-with-info status; null when none (or cleared).
  EQXDBEngineException* GetInfo() const { return FInfo.get(); }
  void ClearInfo() { FInfo.reset(); }
  // Makes an empty Info ("[Quonix][Phys][Ora][OCI]", code 1300) when there is none.
  void CheckAllocateInfo();
  bool GetIgnoreErrors() const { return FIgnoreErrors; }
  void SetIgnoreErrors(bool AValue) { FIgnoreErrors = AValue; }

  ub4 GetDML_ROW_OFFSET() { return GetUB4Attr(74); }

 private:
  std::unique_ptr<EQXDBEngineException> FInfo;
  bool FIgnoreErrors = false;
};

// The environment: made in UTF-16 mode where the client has it; the character set data is
// exchanged in; the data and metadata encoders. Owns its error wrapper, buffer and encoders; its
// own handle only when made by Create (InitEnv).
class TOCIEnv : public TQXPhysWrapperEnv, public TOCIHandle {
  QX_CLASS(TOCIEnv, TOCIHandle)
 public:
  // A new environment: InitEnv makes its handle.
  TOCIEnv(TOCILib* ALib, TObject* AOwningObj, IQXMoniClient* AMonitor);
  // Around an environment and error handle of someone else's (never freed here): the NLS sets
  // read, the rest as given.
  TOCIEnv(TOCILib* ALib, TObject* AOwningObj, OCIEnv* AHandle, OCIError* AErrHandle, const String& ACharsetName,
          ub2 AExplicitCharsetID, bool AByteSemantic, IQXMoniClient* AMonitor);
  ~TOCIEnv() override;

  // Creates the OCI environment for the client's version; ACharsetName (may be empty) is the set
  // data is exchanged in. Error 1301 for a client too old for the UTF-16 mode or for naming a
  // set, and for a set this system has no converter for.
  void InitEnv(const String& ACharsetName);

  // 9.2 and newer only: 0 and "" for older clients.
  ub2 CharSetNameToId(const String& AName);
  String CharSetIdToName(ub2 AId);
  void UpdateNLSCharsets();
  // The data encoder by the character set (the UTF sets, else converting through the named
  // 8-bit set), the metadata encoder by the client (UTF-16 from 9.0.1.1.1).
  void UpdateEncoder();

  TOCILib* GetLib() const { return static_cast<TOCILib*>(FLib); }
  TOCIError* GetError() const { return FError.get(); }
  TQXBuffer* GetBuffer() const { return FBuffer.get(); }
  TQXEncoder* GetDataEncoder() const { return FDataEncoder.get(); }
  TQXEncoder* GetMetaEncoder() const { return FMetaEncoder.get(); }
  ub2 GetNLS_CHARSET_ID() const { return FNLS_CHARSET_ID; }
  ub2 GetNLS_NCHARSET_ID() const { return FNLS_NCHARSET_ID; }
  const String& GetCharsetName() const { return FCharsetName; }
  ub2 GetExplicitCharsetID() const { return FExplicitCharsetID; }
  bool GetByteSemantic() const { return FByteSemantic; }
  using TQXPhysWrapperEnv::GetOwningObj;
  using TQXPhysWrapperEnv::Trace;

  ub2 GetENV_CHARSET_ID() { return GetUB2Attr(31); }
  ub2 GetENV_NCHARSET_ID() { return GetUB2Attr(262); }
  ub1 GetENV_UTF16() { return GetUB1Attr(209); }

 private:
  void MakeHelpers();

  std::unique_ptr<TOCIError> FError;
  std::unique_ptr<TQXBuffer> FBuffer;
  std::unique_ptr<TQXEncoder> FDataEncoder;
  std::unique_ptr<TQXEncoder> FMetaEncoder;
  ub2 FNLS_CHARSET_ID = 0;
  ub2 FNLS_NCHARSET_ID = 0;
  String FCharsetName;
  ub2 FExplicitCharsetID = 0;
  bool FByteSemantic = false;
};

// An address as traces show it: 16 hex digits.
String OCIPointerText(const void* APointer);

// The text of an area of AMax bytes the client filled, up to its first zero character within
// them (in the encoder's width: whole UTF-16 units in UTF-16), decoded.
String OCIZeroEndedText(const TQXEncoder& AEncoder, const void* AText, size_t AMax);

// The system's converter name of an Oracle character set ("WE8ISO8859P1" gives "ISO-8859-1");
// empty for the Unicode sets. Error 1301 naming a set there is no converter for.
String QXOraCharsetSystemName(const String& ACharset);

// An Oracle failure: code 1300, a message "[Quonix][Phys][Ora] " and the first record's text,
// one item per record. Stored as "OCINativeException".
class EOCINativeException : public EQXDBEngineException {
  QX_QXEXCEPTION_CLASS(EOCINativeException, EQXDBEngineException)
 public:
  // Empty, to be loaded from storage.
  EOCINativeException();
  // From every record of AError's handle.
  explicit EOCINativeException(TOCIError* AError);
  // For a status without records: "[Quonix][Phys][Ora][OCI] " and the status's name followed by
  // AMessage; one item of that name. AEnv (may be null) traces it.
  EOCINativeException(TOCIEnv* AEnv, sword AStatus, const String& AMessage);

  // The kind of an Oracle error code and message (PLS-00306 in an unknown code's text:
  // ekInvalidParams).
  static TQXCommandExceptionKind KindOf(sb4 ACode, const String& AMessage);
  // The object a record names: between the first "(" and ")" of its first line; empty without.
  static String ObjNameOf(const String& AMessage);
  // A record's text from its AMax bytes (see OCIZeroEndedText), trimmed of blanks and line
  // breaks.
  static String RecordText(const TQXEncoder& AEncoder, const void* AText, size_t AMax);
  // The name of a status: "OCI_NO_DATA" and the like; empty for others.
  static String StatusName(sword AStatus);
  // The code a command gives a failure it knows more precisely (an exact fetch's row count).
  void SetQXCode(int AValue) { FQXCode = AValue; }
};

// ---------------------------------------------------------------------------------------------
// Service context, server, session, transaction

// The service context: ties a server attachment, a session and the current transaction together.
class TOCIService : public TOCIHandle {
  QX_CLASS(TOCIService, TOCIHandle)
 public:
  using TOnYield = std::function<void(TOCIService* AService)>;

  // An owned service context; the non-blocking mode is requested.
  TOCIService(TOCIEnv* AEnv, TObject* AOwningObj);
  // Around a foreign one; no non-blocking mode.
  TOCIService(TOCIEnv* AEnv, OCISvcCtx* AHandle, TObject* AOwningObj);

  // Cancels the call running on the service (from another thread). A failure raises only when
  // ADoException: inside error handling a second exception would hide the first.
  void Break(bool ADoException);
  // Clears the service after a break: client 8.1 and newer, else nothing.
  void Reset(bool ADoException);
  void DoYield();
  // Whether the server answers: OCIPing from client 10.2, else the server's version. A dead
  // connection raises (normally kind ekServerGone).
  void Ping();
  void SetNonblockingMode(bool AValue);
  // Asserts the non-blocking mode again on the current server, when it is requested.
  void UpdateNonBlockingMode();

  bool GetNONBLOCKING_MODE() const { return FNonBlockinMode; }
  const TOnYield& GetOnYield() const { return FOnYield; }
  void SetOnYield(TOnYield AValue) { FOnYield = std::move(AValue); }
  ub1 GetBytesPerChar() const { return FBytesPerChar; }
  void SetBytesPerChar(ub1 AValue) { FBytesPerChar = AValue; }

  void* GetSERVER() { return GetHandleAttr(OCI_ATTR_SERVER); }
  void SetSERVER(void* AValue) { SetHandleAttr(OCI_ATTR_SERVER, AValue); }
  void* GetSESSION() { return GetHandleAttr(OCI_ATTR_SESSION); }
  void SetSESSION(void* AValue) { SetHandleAttr(OCI_ATTR_SESSION, AValue); }
  void* GetTRANS() { return GetHandleAttr(OCI_ATTR_TRANS); }
  void SetTRANS(void* AValue) { SetHandleAttr(OCI_ATTR_TRANS, AValue); }
  ub4 GetSTMTCACHESIZE() { return GetUB4Attr(176); }
  void SetSTMTCACHESIZE(ub4 AValue) { SetUB4Attr(176, AValue); }

 private:
  void TurnNONBLOCKING_MODE();
  TOnYield FOnYield;
  bool FNonBlockinMode;
  ub1 FBytesPerChar = 1;
};

// A server attachment; detached (failures dropped) when destroyed.
class TOCIServer : public TOCIHandle {
  QX_CLASS(TOCIServer, TOCIHandle)
 public:
  explicit TOCIServer(TOCIService* AService);
  TOCIServer(TOCIService* AService, OCIServer* AHandle);
  ~TOCIServer() override;

  // AServerName: a connect descriptor or alias, empty for the local database.
  void Attach(const String& AServerName);
  void Detach();
  // Makes this the service's server.
  void Select();
  // The server's version banner, read once per attachment.
  const String& GetServerVersion();
  bool GetAttached() const { return FAttached; }

  String GetEXTERNAL_NAME() { return GetStringAttr(26); }
  void SetEXTERNAL_NAME(const String& AValue) { SetStringAttr(26, AValue); }
  String GetINTERNAL_NAME() { return GetStringAttr(25); }
  void SetINTERNAL_NAME(const String& AValue) { SetStringAttr(25, AValue); }
  ub4 GetSERVER_STATUS() { return GetUB4Attr(143); }

 private:
  TOCIService* GetService() const { return static_cast<TOCIService*>(FOwner); }
  bool FAttached = false;
  String FServerVersion;
};

// A user session; ended (failures dropped) when destroyed.
class TOCISession : public TOCIHandle {
  QX_CLASS(TOCISession, TOCIHandle)
 public:
  explicit TOCISession(TOCIService* AService);
  TOCISession(TOCIService* AService, OCISession* AHandle);
  ~TOCISession() override;

  // Begins the session: external credentials when user and password are both empty, else the
  // database's. AAuthentMode: OCI_DEFAULT, OCI_SYSDBA, OCI_SYSOPER.
  void Start(const String& AUser, const String& APassword, ub4 AAuthentMode);
  // Changes the password and begins the session with the new one.
  void ChangePassword(const String& AUser, const String& AOldPassword, const String& ANewPassword);
  void Stop();
  // Makes this the service's session.
  void Select();
  bool GetStarted() const { return FStarted; }

  String GetUSERNAME() { return GetStringAttr(OCI_ATTR_USERNAME); }
  void SetUSERNAME(const String& AValue) { SetStringAttr(OCI_ATTR_USERNAME, AValue); }
  // Read back as the change of a password needs it: traced masked.
  String GetPASSWORD() { return GetStringAttr(OCI_ATTR_PASSWORD); }
  void SetPASSWORD(const String& AValue) { SetStringAttr(OCI_ATTR_PASSWORD, AValue); }
  void SetMODULE(const String& AValue) { SetStringAttr(OCI_ATTR_MODULE, AValue); }
  void SetACTION(const String& AValue) { SetStringAttr(OCI_ATTR_ACTION, AValue); }
  void SetCLIENT_INFO(const String& AValue) { SetStringAttr(OCI_ATTR_CLIENT_INFO, AValue); }
  void SetCLIENT_IDENTIFIER(const String& AValue) { SetStringAttr(OCI_ATTR_CLIENT_IDENTIFIER, AValue); }

 private:
  TOCIService* GetService() const { return static_cast<TOCIService*>(FOwner); }
  bool FStarted = false;
};

// How a transaction starts, and how the branches of a global one couple.
QX_ENUM(TOCITransactionMode, tmDefault, tmReadWrite, tmSerializable, tmReadOnly)
QX_ENUM(TOCICoupleMode, omDefault, omTightly, omLoosely)

// A transaction on the service.
class TOCITransaction : public TOCIHandle {
  QX_CLASS(TOCITransaction, TOCIHandle)
 public:
  explicit TOCITransaction(TOCIService* AService);
  TOCITransaction(TOCIService* AService, OCITrans* AHandle);

  // Makes this the service's transaction.
  void Select();
  void StartLocal(TOCITransactionMode AMode);
  // ANew: a new branch, else the detached one resumed; ATimeOut in seconds.
  void StartGlobal(TOCITransactionMode AMode, uword ATimeOut, bool ANew, TOCICoupleMode ACoupleMode);
  void Commit();
  void Commit2PC();
  void RollBack();
  void Prepare2PC();
  void Forget();
  void Detach();
  void SetXID(const TXID& AValue);
  TXID GetXID();

  String GetTRANS_NAME() { return GetStringAttr(OCI_ATTR_TRANS_NAME); }
  void SetTRANS_NAME(const String& AValue) { SetStringAttr(OCI_ATTR_TRANS_NAME, AValue); }

 private:
  TOCIService* GetService() const { return static_cast<TOCIService*>(FOwner); }
  void Call(const char16_t* AName, decltype(&::Quonix::OCITransCommit) AEntry, ub4 AFlags);
};

// A distributed transaction's identifier: the global id and the branch qualifier (each up to 64
// bytes as the client takes them: UTF-8), and a transaction name (up to 64 characters). The
// events run before and after every change.
class TOCIXid : public TPersistent {
  QX_CLASS(TOCIXid, TPersistent)
 public:
  using TOnChange = std::function<void(TOCIXid* ASender)>;

  TOCIXid();
  void Assign(TPersistent* ASource) override;

  // Error 1323 (1324) for a global id (qualifier) over 64 bytes, checked before anything changes.
  void SetParts(const String& AGTRID, const String& ABQUAL);
  void Clear();
  bool IsNull() const { return FXID.formatID == -1; }
  // Sets the identifier (and the name) on a transaction; nothing while null.
  void MarkTransaction(TOCITransaction* ATrans);

  String GetGTRID() const;
  void SetGTRID(const String& AValue);
  String GetBQUAL() const;
  void SetBQUAL(const String& AValue);
  const String& GetName() const { return FName; }
  // Error 1325 for a name over 64 characters.
  void SetName(const String& AValue);
  const TXID& GetXID() const { return FXID; }
  void SetOnChanging(TOnChange AValue) { FOnChanging = std::move(AValue); }
  void SetOnChanged(TOnChange AValue) { FOnChanged = std::move(AValue); }

 private:
  void Changing();
  void Changed();
  TXID FXID{};
  String FName;
  TOnChange FOnChanging;
  TOnChange FOnChanged;
};

// ---------------------------------------------------------------------------------------------
// Statements and variables

// The direction of a variable: a bind (in, out, in/out, returning) or a define of a query column.
QX_ENUM(TOCIVarType, odUnknown, odIn, odOut, odInOut, odRet, odDefine)
// The kind of a variable's values.
QX_ENUM(TOCIVarDataType, otUnknown, otInteger, otSingle, otDouble, otNumber, otString, otChar, otNString, otNChar,
        otRaw, otDateTime, otLong, otNLong, otLongRaw, otROWID, otCursor, otNestedDataSet, otCLOB, otNCLOB, otBLOB,
        otCFile, otBFile, otTimeStamp, otIntervalYM, otIntervalDS, otBoolean)

class TOCIVariable;

// The state of one piece-wise exchange of LONG data, zeroed at its start. The indicator and
// return code of each iteration live in arrays of the variable's array length, so that the client
// may add the iteration to their addresses.
struct TOCIPieceLoopData {
  void* FVarHndl = nullptr;
  TOCIVariable* FVar = nullptr;
  ub4 FPieceSize = 0;
  ub4 FIter = 0;
  ub1 FPiece = 0;
  ub1 FInOut = 0;
  const void* FBuff = nullptr;
  std::vector<sb2> FInds;
  std::vector<ub2> FRCodes;
};

// The statement types the server describes a prepared statement by (GetSTMT_TYPE).
constexpr ub2 CStmtSelect = 1, CStmtUpdate = 2, CStmtInsert = 4, CStmtBegin = 8, CStmtDeclare = 9,
              CStmtExplain1 = 14, CStmtExplain2 = 15;
// The client version 8.1 as the loader reports it (GetVersion): temporary LOBs and the UTF-16
// environment begin there.
constexpr int64_t CVer81 = 801000000;

// A statement handle on a service: prepares SQL text, describes, executes with a number of
// iterations, fetches, cancels a cursor; keeps its variables and runs the piece-wise exchange of
// their LONG data through one piece buffer.
class TOCIStatement : public TOCIHandle {
  QX_CLASS(TOCIStatement, TOCIHandle)
 public:
  static constexpr ub4 C_DefPieceBuffLen = 262144;

  TOCIStatement(TOCIEnv* AEnv, TOCIService* AService, TOCITransaction* ATrans, TObject* AOwningObj);
  // Around a cursor handle the client returned (a REF CURSOR or a nested cursor): only fetched,
  // never executed nor freed here.
  TOCIStatement(TOCIEnv* AEnv, TOCIService* AService, TOCITransaction* ATrans, OCIStmt* AHandle, TObject* AOwningObj);
  ~TOCIStatement() override;

  void AttachToHandle(OCIStmt* AHandle);
  // The text in the metadata encoding; the statement type is read after it.
  void Prepare(const String& AStatement);
  // Runs the query for its description only.
  void Describe();
  // ARows iterations from row AOffset (a query: the rows the execute fetches). AExact: exactly
  // ARows rows; ACommit: committed on success.
  void Execute(ub4 ARows, ub4 AOffset, bool AExact, bool ACommit);
  void Fetch(ub4 ANRows);
  void CancelCursor();

  TOCIService* GetService() const { return FService; }
  ub2 GetSTMT_TYPE() const { return FSTMT_TYPE; }
  // A PL/SQL block: BEGIN (8) or DECLARE (9).
  bool IsPLSQL() const { return FSTMT_TYPE == 8 || FSTMT_TYPE == 9; }
  bool GetStrsTrim() const { return FStrsTrim; }
  void SetStrsTrim(bool AValue) { FStrsTrim = AValue; }
  bool GetStrsEmpty2Null() const { return FStrsEmpty2Null; }
  void SetStrsEmpty2Null(bool AValue) { FStrsEmpty2Null = AValue; }
  bool GetEof() const { return FEof; }
  sb4 GetLastRowCount() const { return FLastRowCount; }
  bool GetCanceled() const { return FCanceled; }
  bool GetRef() const { return FRef; }
  ub4 GetPieceBuffLen() const { return FPieceBuffLen; }
  // A new size frees the current buffer.
  void SetPieceBuffLen(ub4 AValue);
  char16_t GetDecimalSep() const { return FDecimalSep; }
  void SetDecimalSep(char16_t AValue) { FDecimalSep = AValue; }

  ub4 GetNUM_DML_ERRORS() { return GetUB4Attr(73); }
  ub4 GetROW_COUNT() { return GetUB4Attr(OCI_ATTR_ROW_COUNT); }
  ub2 GetSQLFNCODE() { return GetUB2Attr(10); }
  ub4 GetPARAM_COUNT() { return GetUB4Attr(18); }
  ub4 GetPREFETCH_ROWS() { return GetUB4Attr(11); }
  void SetPREFETCH_ROWS(ub4 AValue) { SetUB4Attr(11, AValue); }
  ub4 GetPREFETCH_MEMORY() { return GetUB4Attr(13); }
  void SetPREFETCH_MEMORY(ub4 AValue) { SetUB4Attr(13, AValue); }
  ub2 GetPARSE_ERROR_OFFSET() { return GetUB2Attr(129); }

  // The variables bound or defined here, each once; those of the piece-wise exchange.
  void AddVar(TOCIVariable* AVar);
  void RemoveVar(TOCIVariable* AVar);
  void AddPieceVar(TOCIVariable* AVar);
  void RemovePieceVar(TOCIVariable* AVar);
  const std::vector<TOCIVariable*>& GetVars() const { return FVars; }
  bool GetPiecedExchange() const { return !FPieceOutVars.empty(); }

  // While the environment traces: the variables of the directions given, for the rows of an
  // execution of ARows from AOffset ("Binds"); the defines' values of ARows fetched rows
  // ("Fetched"), then "EOF" when AEof.
  void DumpParameters(ub4 ARows, ub4 AOffset, std::initializer_list<TOCIVarType> ADirs);
  void DumpColumns(sb4 ARows, bool AEof);

 private:
  bool IsCursor() const { return FSTMT_TYPE == 1 || FRef; }
  void StartPieceLoop();
  void PieceStep(sword AStatus);
  void FinishPiece();
  void BreakExchange();
  void MarkParseOffset(EOCINativeException& AE);
  // The parse offset (and, for an array run, the failing row) on the first item of AE.
  void MarkFailure(EOCINativeException& AE, ub4 ARows, ub4 AOffset);

  TOCIService* FService;
  TOCITransaction* FTrans;
  ub2 FSTMT_TYPE = 0;
  bool FStrsTrim = false;
  bool FStrsEmpty2Null = false;
  bool FEof = false;
  bool FRef = false;
  bool FCanceled = false;
  sb4 FLastRowCount = 0;
  char16_t FDecimalSep = u'.';
  ub4 FPieceBuffLen = C_DefPieceBuffLen;
  std::vector<ub1> FPieceBuff;
  TOCIPieceLoopData FLoop;
  std::vector<TOCIVariable*> FVars;
  std::vector<TOCIVariable*> FPieceOutVars;
};


// A LONG value held apart from the value block, piece by piece.
struct TOraLong {
  ub4 FSize = 0;
  ub1* FData = nullptr;
};

// One bind or define variable of a statement: one value block for its whole array of values in
// the client's representation (indicators, lengths, return codes, values), bound or defined with
// the client, and the values' conversion to and from the caller's forms.
//
// The block is laid out from the types it holds: a four-pointer header, the indicator, length and
// return-code arrays, then the values, each array aligned for what it holds; handle and
// descriptor elements are pointer-sized, LONG elements TOraLong records. Its size is computed in
// 64 bits and refused (error 345) above C_OCIMaxBindData before anything is allocated.
class TOCIVariable : public TOCIHandle {
  QX_CLASS(TOCIVariable, TOCIHandle)
 public:
  static constexpr uint64_t C_OCIMaxBindData = uint64_t{1} << 30;

  explicit TOCIVariable(TOCIStatement* AStmt);
  ~TOCIVariable() override;

  void Bind();
  void BindTo(TOCIStatement* AStmt);
  void BindOff();
  // The elements AOffset .. ATimes - 1 (-1: all) made ready, released, or both.
  void InitBuffer(int ATimes = -1, int AOffset = -1);
  void ClearBuffer(int ATimes = -1, int AOffset = -1);
  void ResetBuffer(int ATimes = -1, int AOffset = -1);

  // The stored bytes of a character, raw or LONG value; false for NULL.
  bool GetRawData(ub4 AIndex, void*& ABuff, ub4& ASize);
  // False for NULL. AByRef: ABuff is a void** that gets the stored value's address.
  bool GetData(ub4 AIndex, void* ABuff, ub4& ASize, bool AByRef = false);
  // ABuff null stores NULL. For the N kinds ASize counts characters (-1: zero-terminated).
  void SetData(ub4 AIndex, const void* ABuff, int64_t ASize);
  // LONG data: appends to the element's piece record.
  void AppendData(ub4 AIndex, const void* ABuff, ub4 ASize);
  void SetIsNull(ub4 AIndex, bool AIsNull);
  String DumpValue(ub4 AIndex);
  void* GetBuffer(ub4 AIndex);

  TOCIStatement* GetStmt() const { return static_cast<TOCIStatement*>(FOwner); }
  const String& GetName() const { return FPlaceHolder; }
  void SetName(const String& AValue) { FPlaceHolder = AValue; }
  ub4 GetPosition() const { return FPosition; }
  void SetPosition(ub4 AValue) { FPosition = AValue; }
  String GetDumpLabel() const;
  void SetDumpLabel(const String& AValue) { FDumpLabel = AValue; }
  bool GetIsPLSQLTable() const { return FIsPLSQLTable; }
  void SetIsPLSQLTable(bool AValue);
  bool GetIsCaseSensitive() const { return FIsCaseSensitive; }
  void SetIsCaseSensitive(bool AValue) { FIsCaseSensitive = AValue; }
  TOCIVarDataType GetDataType() const { return FDataType; }
  void SetDataType(TOCIVarDataType AValue);
  // In bytes.
  ub4 GetDataSize();
  void SetDataSize(ub4 AValue);
  ub4 GetCharSize();
  TOCIVarType GetVarType() const { return FVarType; }
  void SetVarType(TOCIVarType AValue);
  ub4 GetArrayLen() const { return FMaxArr_len; }
  void SetArrayLen(ub4 AValue);
  // A PL/SQL table's current count: the elements it sends, and after a run those it got back.
  ub4 GetArrayCount() const { return FCurEle; }
  void SetArrayCount(ub4 AValue);
  uint64_t GetBindDataSize();
  bool GetLongData();
  bool GetByteSemantic();
  ub2 GetSQLT() const { return FValue_ty; }

  // The SQLT constant's name ("SQLT_CHR"), "<type N>" for one without.
  static String SQLTName(ub2 ACode);
  // The element size of a kind when none is given (pointer-sized for handles and descriptors).
  static ub4 DefaultDataSize(TOCIVarDataType AKind);

 private:
  struct TBindData;
  void UpdateFlags();
  void FreeBindData();
  void AllocBindData();
  bool IsCharKind() const;
  bool IsHandleKind() const;
  bool IsDescriptorKind() const;
  bool IsLobKind() const;
  bool HasTempLobs() const;
  ub4 DescriptorType() const;
  size_t ElementSize() const;
  sb2& Ind(ub4 AIndex);
  ub2& ALen(ub4 AIndex);
  void* Element(ub4 AIndex);
  void CheckIndex(ub4 AIndex) const;
  void InitElement(ub4 AIndex);
  void ClearElement(ub4 AIndex);
  void UpdateLobIndicator(ub4 AIndex);
  void TooLarge(int64_t ASize);
  void SetCharsetAttrs();

  String FPlaceHolder;
  ub4 FPosition = 0;
  ub1* FBindData = nullptr;  // the block: header, then the arrays
  ub4 FValue_byte_sz = 0;
  ub4 FValue_char_sz = 0;
  ub2 FValue_ty = 0;
  ub4 FMaxArr_len = 1;
  ub4 FCurEle = 1;
  TOCIVarDataType FDataType = TOCIVarDataType::otUnknown;
  TOCIVarType FVarType = TOCIVarType::odUnknown;
  bool FLongData = false;
  String FDumpLabel;
  void* FLastBindedBuffer = nullptr;
  bool FBufferInited = false;
  bool FIsPLSQLTable = false;
  bool FIsCaseSensitive = false;
  bool FFlagsUpdated = false;
  bool FByteSemantic = false;
};

// ---------------------------------------------------------------------------------------------
// Descriptors and select items (_SelectItem.cpp)

// The base of the descriptor wrappers. Init allocates an owned descriptor, which the handle base
// frees with OCIDescriptorFree (a failure traced, never raised); one wrapped around a descriptor
// the client handed out is never freed here.
class TOCIDescriptor : public TOCIHandle {
  QX_CLASS(TOCIDescriptor, TOCIHandle)
 public:
  TOCIDescriptor(TOCIEnv* AEnv, TOCIHandle* AOwner, TObject* AOwningObj = nullptr);
 protected:
  void Init(ub4 ADescriptorType);
};

// One column of a described query (or argument of a described routine), read through the
// parameter descriptor of its position: the client's attributes, read on first use and kept until
// the next Bind, and what the driver derives from them (kind, sizes, precision, scale).
class TOCISelectItem : public TOCIDescriptor {
  QX_CLASS(TOCISelectItem, TOCIDescriptor)
 public:
  // AOwner: the statement (or describe handle) whose column it describes; AService: its bytes
  // per character.
  TOCISelectItem(TOCIHandle* AOwner, TOCIService* AService);
  // Bound at once to APosition (1-based).
  TOCISelectItem(TOCIHandle* AOwner, TOCIService* AService, ub4 APosition);
  // Around a parameter descriptor already got from the owner (an entry of a described list).
  TOCISelectItem(TOCIHandle* AOwner, TOCIService* AService, void* ADescriptor);

  // The descriptor of the current position (it belongs to the owner); the caches reset.
  void Bind();
  ub4 GetPosition() const { return FPosition; }
  void SetPosition(ub4 AValue) { FPosition = AValue; }

  TOCIVarDataType GetDataType();
  // The element size a variable of the column needs, in bytes.
  ub4 GetDataSize();
  ub4 GetCharSize();
  // The size the column shows: characters for the text kinds, else bytes.
  ub4 GetColumnSize();
  int GetDataPrecision();
  int GetDataScale();
  TOCIVarType GetVarType();
  bool GetIsNull();
  ub1 GetBytesPerChar();
  bool GetIsUnicode();

  sb4 GetDATA_SIZE();
  sb4 GetDATA_TYPE();
  sb4 GetPRECISION();
  // The signed scale byte (-127: a FLOAT column).
  sb4 GetSCALE();
  ub1 GetCHARSET_FORM();
  ub2 GetCHAR_SIZE();
  ub4 GetDISP_SIZE() { return GetUB4Attr(3); }
  String GetNAME() { return GetStringAttr(4); }
  ub4 GetIS_NULL() { return GetUB4Attr(7); }
  String GetTYPE_NAME() { return GetStringAttr(8); }
  String GetSCHEMA_NAME() { return GetStringAttr(9); }
  String GetSUB_NAME() { return GetStringAttr(10); }
  ub1 GetIOMODE() { return GetUB1Attr(213); }
  ub2 GetCHARSET_ID() { return GetUB2Attr(31); }
  ub4 GetCHAR_USED() { return GetUB4Attr(285); }

 private:
  void ResetCaches();
  TOCIService* FService;
  ub4 FPosition = 0;
  sb4 FDATA_TYPE = -1;
  sb4 FDATA_SIZE = -1;
  sb4 FPRECISION = -1;
  sb4 FSCALE = -1;
  ub1 FCHARSET_FORM = 255;
  ub2 FCHAR_SIZE = 65535;
  TOCIVarDataType FDataType = TOCIVarDataType::otUnknown;
};

// ---------------------------------------------------------------------------------------------
// Describing schema objects, and the PL/SQL block that calls a routine (_Describe.cpp)

// A describe handle on a service: describes a schema object by name and walks the parameter
// descriptors of the description, down into nested lists (a routine's arguments, a package's
// subprograms, a record's fields, a table's element). Every descriptor belongs to the describe
// handle: the current one is wrapped, never freed, and lives until the next description.
class TOCIDescribe : public TOCIHandle {
  QX_CLASS(TOCIDescribe, TOCIHandle)
 public:
  // AOwningObj: the object its failures are raised for (the service's when none is given).
  explicit TOCIDescribe(TOCIService* AService, TObject* AOwningObj = nullptr);
  ~TOCIDescribe() override;

  // Describes the object of that name (written as SQL writes it: "P", "SCOTT.P", "\"Mixed\"").
  // A name the client refuses is tried once more as a public synonym ("PUBLIC".name); when that
  // fails too, the first refusal is raised. The object's descriptor becomes current.
  void DescribeName(const String& AName);
  // Opens the list in attribute AAttr of the current descriptor; answers its number of entries.
  ub4 OpenList(ub4 AAttr);
  // Makes the descriptor current again that was current when the innermost list was opened.
  void CloseList();
  bool IsListOpened() const { return !FStack.empty(); }
  // Makes entry AIndex of the innermost open list current.
  void GoToItem(ub4 AIndex);
  // GoToItem, and the entry as a select item of the caller's; null when the list has no entry
  // there (ORA-24334).
  std::unique_ptr<TOCISelectItem> GetSelectItem(ub4 AIndex);

  // The attributes of the current descriptor.
  void* GetPtr(ub4 AAttr) { return FCurr.GetHandleAttr(AAttr); }
  sb1 GetSB1(ub4 AAttr) { return FCurr.GetSB1Attr(AAttr); }
  ub1 GetUB1(ub4 AAttr) { return FCurr.GetUB1Attr(AAttr); }
  ub2 GetUB2(ub4 AAttr) { return FCurr.GetUB2Attr(AAttr); }
  ub4 GetUB4(ub4 AAttr) { return FCurr.GetUB4Attr(AAttr); }
  String GetText(ub4 AAttr) { return FCurr.GetStringAttr(AAttr); }

 private:
  // The wrapper of whichever descriptor is current.
  class TParam : public TOCIHandle {
   public:
    explicit TParam(TOCIDescribe* AOwner) : TOCIHandle(AOwner->GetEnv(), AOwner, nullptr) {}
    void Point(void* ADescriptor) { Wrap(ADescriptor, OCI_DTYPE_PARAM); }
  };
  sword Call(const RawByteString& AName);
  TOCIService* GetService() const { return static_cast<TOCIService*>(FOwner); }

  TParam FCurr;
  // Two per open list, innermost last: the descriptor current before it, and the list's own.
  std::vector<void*> FStack;
};

// A name from the catalogue as PL/SQL must write it to mean that very object: in double quotes
// unless it reads as itself unquoted, that is it is valid as written in upper case (a letter A-Z,
// then A-Z, 0-9, "_", "$", "#") and no reserved word of the Oracle dialect. (A name made of
// letters in another case was created quoted: unquoted, the server would fold it to upper case.)
String OCIQuoteName(const String& AName);
// A name as the caller wrote it, as the catalogue holds it: trimmed; without its double quotes
// and in its case when quoted, else in upper case.
String OCINormalizeName(const String& AName);

// Reports one bind variable of a block being built: its name (the parameter's, before any
// shortening), direction, Oracle type, size, precision, scale, whether it is a PL/SQL index-by
// table and whether it is a function's result.
using TOCIOnDefineParam = std::function<void(const String& ANm, TOCIVarType AVt, TOCIVarDataType ADt, ub4 ASz,
                                             int APrec, int AScale, bool AIsTable, bool AIsResult)>;

// Describes a stored procedure, a function or a subprogram of a package, picks the overload asked
// for, and builds the anonymous block that calls it: scalars bound directly, PL/SQL BOOLEAN
// through integer or text bind variables (FBoolTrue, FBoolFalse), PL/SQL records through one bind
// variable per field, index-by tables of scalars as PL/SQL table binds. Made, used for one block
// and freed by its command; the describe object lives from Describe to CleanUp.
class TOCIPLSQLDescriber : public TObject {
  QX_CLASS(TOCIPLSQLDescriber, TObject)
 public:
  // One routine: APackageName may be empty; either name may carry a schema and a database link.
  static std::unique_ptr<TOCIPLSQLDescriber> CreateForProc(TOCIService* ASrvc, const String& APackageName,
                                                           const String& AProcedureName, int AOverload,
                                                           TObject* AOwningObj);
  // Every subprogram of a package (First, Next, Eol).
  static std::unique_ptr<TOCIPLSQLDescriber> CreateForPack(TOCIService* ASrvc, const String& APackageName,
                                                           TObject* AOwningObj);
  ~TOCIPLSQLDescriber() override;

  // Describes the object, resolving synonyms. Error 1327 for an object that is no routine (no
  // package either, for a describer of a package).
  void Describe();
  // Makes the subprogram current. Not exact: the overload asked for (the first for 0 and 1).
  // Exact: the overload asked for; without one the only subprogram of the name. Answers true when
  // the name has several subprograms and none was asked for (exact). Error 1329 when none fits.
  bool LocateProc(bool AExact);
  // The subprograms in turn: the name and overload id of each; the current one is built.
  void First(String& AName, int& AOverload);
  void Next(String& AName, int& AOverload);
  bool Eol() const { return FProcIndex >= FNumProcs; }
  // The block that calls the current subprogram; each bind variable reported to AOnDefine in
  // the order of the block. Errors 1330, 1331.
  void BuildSQL(String& ASQL, const TOCIOnDefineParam& AOnDefine);
  // Closes the lists left open and frees the describe object.
  void CleanUp();

  TOCIDescribe* GetDescr() const { return FDescr.get(); }
  ub1 GetObjType() const { return FObjType; }
  TObject* GetOwningObj() const { return FOwningObj; }
  const String& GetSPName() const { return FSPName; }
  const String& GetBoolFalse() const { return FBoolFalse; }
  void SetBoolFalse(const String& AValue) { FBoolFalse = AValue; }
  const String& GetBoolTrue() const { return FBoolTrue; }
  void SetBoolTrue(const String& AValue) { FBoolTrue = AValue; }
  TOCIVarDataType GetBoolType() const { return FBoolType; }
  void SetBoolType(TOCIVarDataType AValue) { FBoolType = AValue; }
  ub4 GetBoolSize() const { return FBoolSize; }
  void SetBoolSize(ub4 AValue) { FBoolSize = AValue; }
  bool GetBindByName() const { return FBindByName; }
  void SetBindByName(bool AValue) { FBindByName = AValue; }

 private:
  struct TBuild;
  TOCIPLSQLDescriber(TOCIService* ASrvc, const String& APackageName, const String& AProcedureName, int AOverload,
                     bool AForProc, TObject* AOwningObj);
  void ReadEntry(String& AName, int& AOverload);
  // One argument, field or element (AExpr: a field's place in its record's local): answers what
  // stands for it in the call; APlain tells whether it became a plain bind variable.
  String ProcessArg(TBuild& AB, const String& APrefix, const String& AExpr, TOCISelectItem* AItem, bool AIsTable,
                    bool AIsRecord, bool AIsResult, bool& APlain);
  // A record argument AName: its local (AField: the field of a record it is in), and each field
  // through a bind variable of its own.
  String ProcessRecord(TBuild& AB, const String& APrefix, const String& AName, const String& AField,
                       TOCISelectItem* AItem, TOCIVarType AMode);

  TOCIService* FSrvc;
  TObject* FOwningObj;
  String FOPackageName;
  String FOProcedureName;
  int FOverload = 0;
  String FBoolTrue = u"1";
  String FBoolFalse = u"0";
  TOCIVarDataType FBoolType = TOCIVarDataType::otInteger;
  ub4 FBoolSize = 0;
  bool FBindByName = false;
  std::unique_ptr<TOCIDescribe> FDescr;
  String FSPName;
  ub1 FObjType = 0;
  bool FIsPackage = false;  // the described object is a package (FObjType follows its subprograms)
  ub4 FNumProcs = 0;
  ub4 FProcIndex = 0;
  bool FForProc;
};

// ---------------------------------------------------------------------------------------------
// Oracle DATE and NUMBER bytes (_Values.cpp: pure functions on bytes)

// DATE, 7 bytes: century + 100, year of the century + 100, month, day, hour + 1, minute + 1,
// second + 1. Reading gives milliseconds as the physical layer keeps a date-time; a date before
// year 1 reads as 0; a byte out of its range (month 0 or 13, day 0 or past the month, a time byte
// 0 or past its top) is error 43 naming the bytes, never what the calendar makes of them.
constexpr size_t C_OraDateSize = 7;
void OraDate2DateTime(const ub1* AValue, TQXDateTimeData& AResult);
void DateTime2OraDate(const TQXDateTimeData& AValue, ub1* AResult);

// NUMBER in the variable-length form (SQLT_VNU): byte 0 the count of bytes that follow (1 to 21),
// byte 1 sign and exponent, then up to 20 base-100 digits.
constexpr size_t C_OraNumberSize = 22;
// AValue: ASize bytes (at most 22 are read). Error 1332 naming the value for the infinities, a
// value with more digits or places than the record holds (64, 63), and malformed bytes (length 0
// or past the bytes given or over 21, a digit or terminator out of place); nothing is read past
// the length byte's count nor past ASize.
void OraNumber2Bcd(const ub1* AValue, size_t ASize, TBcd& ABcd);
// Writes the 22 bytes of AResult and answers the size used (byte 0 + 1). Beyond 40 digits the value
// is rounded half away from zero on the first digit dropped, carrying into the exponent. Error 43
// for a record of over 64 digits or a digit above 9.
ub1 Bcd2OraNumber(const TBcd& ABcd, ub1* AResult);

// ---------------------------------------------------------------------------------------------
// Time stamps and intervals (_Time.cpp)

QX_ENUM(TOCITimeIntervalKind, ikUnknown, ikYear2Month, ikDay2Second)

// The parts of a TIMESTAMP descriptor; the zone is a signed offset (both parts carry its sign, as
// the client reports it).
struct TOCITimestampParts {
  sb2 Year = 0;
  ub1 Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
  ub4 NanoSeconds = 0;
  sb1 TZHour = 0, TZMinute = 0;
};

// The parts of an INTERVAL descriptor, each signed as the client keeps them.
struct TOCIIntervalParts {
  TOCITimeIntervalKind Kind = TOCITimeIntervalKind::ikUnknown;
  sb4 Years = 0, Months = 0, Days = 0, Hours = 0, Minutes = 0, Seconds = 0, NanoSeconds = 0;
};

// The pure conversions (no client needed). The zone text is empty for no zone, else the sign once
// ("-" only) then both parts' absolute values as two digits: hour -5 minute -30 and hour -5 minute
// 30 both give "-05:30", hour 0 minute -30 "-00:30". Error 43 for a zone hour beyond 14 or minute
// beyond 59.
String OCITimeZoneText(sb1 AHour, sb1 AMinute);
// Milliseconds: the nanoseconds divided by 1000000, at most 999.
TSQLTimeStamp OCITimestampToSQL(const TOCITimestampParts& AParts);
// No zone; error 43 for fractions above 999 or a year beyond 16 bits.
TOCITimestampParts SQLToOCITimestamp(const TSQLTimeStamp& AValue);
// The magnitudes with the sign apart (-1 when any part is negative); fractions the absolute
// nanoseconds in milliseconds. Kind ikUnknown gives the null interval.
TQXSQLTimeInterval OCIIntervalToSQL(const TOCIIntervalParts& AParts);
// Every non-zero part negated for a negative sign; the year-month kinds give ikYear2Month, the
// day-time kinds ikDay2Second, itUnknown ikUnknown. Error 43 for a magnitude beyond 32 signed bits,
// fractions above 999 or a kind beyond the enumeration.
TOCIIntervalParts SQLToOCIInterval(const TQXSQLTimeInterval& AValue);

// The base of the wrappers of the opaque value descriptors: owned (allocated here) or around a
// foreign descriptor; null or not; the parts cached until the descriptor changes.
class TOCIOpaqueValue : public TOCIDescriptor {
  QX_CLASS(TOCIOpaqueValue, TOCIDescriptor)
 public:
  // A client older than GetMinClientVersion: error 303 "Capability is not supported".
  void CheckSupported();
  // A null source makes this null; otherwise the descriptor is copied, non-null and unparsed.
  void Assign(TOCIOpaqueValue* ASource);
  void Clear();
  void Parse();
  bool GetIsNull() const { return FIsNull; }
  String GetAsString() { return DoGetAsString(); }
  void SetAsString(const String& AValue) { DoSetAsString(AValue); }

 protected:
  TOCIOpaqueValue(TOCIEnv* AEnv, TObject* AOwningObj);
  // Allocates (ADescriptor null) or wraps the descriptor, after the version check; then parses.
  void Setup(ub4 AType, void* ADescriptor);
  virtual void InternalAssign(TOCIOpaqueValue* ASource) = 0;
  virtual void InternalErase() = 0;
  virtual void InternalParse() = 0;
  virtual String DoGetAsString() = 0;
  virtual void DoSetAsString(const String& AValue) = 0;
  virtual int64_t GetMinClientVersion() const { return 0; }
  void SetParsed() {
    FIsNull = false;
    FParsed = true;
  }

  bool FOwned = false;
  bool FIsNull = true;
  bool FParsed = false;
};

// A TIMESTAMP descriptor (any of the three time-stamp kinds).
class TOCITimestamp : public TOCIOpaqueValue {
  QX_CLASS(TOCITimestamp, TOCIOpaqueValue)
 public:
  // An owned descriptor of ADescriptorType (68 to 70); null.
  TOCITimestamp(TOCIEnv* AEnv, ub4 ADescriptorType, TObject* AOwningObj = nullptr);
  // Around the client's descriptor of ADescriptorType; null when ADescriptor is null.
  TOCITimestamp(TOCIEnv* AEnv, void* ADescriptor, ub4 ADescriptorType, TObject* AOwningObj = nullptr);

  void SetValues(const TOCITimestampParts& AParts);
  const TOCITimestampParts& GetParts();
  // 0 for null; milliseconds by OCITimestampToSQL.
  TDateTime GetAsDateTime();
  // No zone.
  void SetAsDateTime(TDateTime AValue);
  // All zero for null.
  TSQLTimeStamp GetAsSQLTimeStamp();
  void SetAsSQLTimeStamp(const TSQLTimeStamp& AValue);

 protected:
  void InternalAssign(TOCIOpaqueValue* ASource) override;
  void InternalErase() override;
  void InternalParse() override;
  // "ddddd tt.zzz" under the thread's format settings; empty for null (and an empty text clears).
  String DoGetAsString() override;
  void DoSetAsString(const String& AValue) override;
  int64_t GetMinClientVersion() const override;

 private:
  TOCITimestampParts FParts;
};

// An INTERVAL descriptor, year-month or day-second.
class TOCITimeInterval : public TOCIOpaqueValue {
  QX_CLASS(TOCITimeInterval, TOCIOpaqueValue)
 public:
  // An owned descriptor: 62 year-month, 63 day-second (any other type is a caller's fault).
  TOCITimeInterval(TOCIEnv* AEnv, ub4 ADescriptorType, TObject* AOwningObj = nullptr);
  // Around the client's descriptor of a column or parameter of AType (otIntervalYM, otIntervalDS).
  TOCITimeInterval(TOCIEnv* AEnv, void* ADescriptor, TOCIVarDataType AType, TObject* AOwningObj = nullptr);

  TOCITimeIntervalKind GetKind() const { return FParts.Kind; }
  const TOCIIntervalParts& GetParts();
  void SetYear2Month(sb4 AYears, sb4 AMonths);
  void SetDay2Second(sb4 ADays, sb4 AHours, sb4 AMinutes, sb4 ASeconds, sb4 ANanoSeconds);
  // The null interval for null.
  TQXSQLTimeInterval GetAsSQLTimeInterval();
  // itUnknown clears; a kind the descriptor does not hold is error 43.
  void SetAsSQLTimeInterval(const TQXSQLTimeInterval& AValue);

 protected:
  void InternalAssign(TOCIOpaqueValue* ASource) override;
  void InternalErase() override;
  void InternalParse() override;
  String DoGetAsString() override;
  void DoSetAsString(const String& AValue) override;
  int64_t GetMinClientVersion() const override;

 private:
  TOCIIntervalParts FParts;
};

// ---------------------------------------------------------------------------------------------
// LOB locators (_Lob.cpp)

// The most bytes one character of a client character set takes, and whether its characters
// differ in width. Oracle numbers its single-byte sets below 800 and its multi-byte ones from 800;
// UTF-16 (1000, 2000) is two bytes a unit, which the client counts as a fixed width.
ub1 OCICharsetMaxBytes(ub2 ACharsetId);
bool OCICharsetVaryingWidth(ub2 ACharsetId);

class TOCILobLocator;
// Makes a locator of one of the classes below around a descriptor of the client's.
using TOCILobLocatorClass = std::unique_ptr<TOCILobLocator> (*)(TOCIService* AService, void* ADescriptor);

// A LOB locator descriptor and the calls on it, through the service's context. Owned (allocated
// here, freed when destroyed) or around a descriptor of a variable's (never freed here, living no
// longer than the variable). Amounts and offsets count characters for character LOBs, bytes for
// binary ones and files; offsets start at 1.
//
// In a client set of varying width (AL32UTF8) the client counts a read's amount out and a write's
// amount in in bytes, and one character may take up to four bytes: a read needs GetReadRoom bytes
// of buffer, counts the characters of what arrived, and never asks for more than the buffer holds.
class TOCILobLocator : public TOCIDescriptor {
  QX_CLASS(TOCILobLocator, TOCIDescriptor)
 public:
  // An owned descriptor of ADescriptorType (50 internal, 56 file).
  TOCILobLocator(TOCIService* AService, ub4 ADescriptorType);

  void Assign(TOCILobLocator* ASource);
  // From client 8.1 any LOB; below only files (an internal LOB stays as it is).
  void Open(bool AReadOnly);
  void Close();
  ub4 GetLength();
  // Below 8.1 an internal LOB answers true.
  bool GetIsOpen();
  bool GetIsInit();
  void CheckCharsetForm();
  bool GetNational() const { return FNational; }
  void SetNational(bool AValue) { FNational = AValue; }
  ub1 GetCharsetForm() const { return FCharsetForm; }
  // The bytes of buffer Read needs for AAmount characters (bytes of a binary LOB).
  ub4 GetReadRoom(ub4 AAmount);
  // Reads AAmount characters or bytes (at most what ABufferSize bytes hold) from AOffset into
  // ABuffer, in as many rounds as the client answers; answers the characters or bytes read and
  // puts the bytes in AByteCount when given.
  ub4 Read(void* ABuffer, ub4 ABufferSize, ub4 AAmount, ub4 AOffset, ub4* AByteCount = nullptr);

  TOCIService* GetService() const { return static_cast<TOCIService*>(FOwner); }

 protected:
  // Around a descriptor of the client's.
  TOCILobLocator(TOCIService* AService, void* ADescriptor, ub4 ADescriptorType);
  bool IsFile() const { return FType == OCI_DTYPE_FILE; }
  bool IsOldClient() const;
  OCISvcCtx* SvcHandle() const { return static_cast<OCISvcCtx*>(GetService()->GetHandle()); }
  OCIEnv* EnvHandle() const { return static_cast<OCIEnv*>(GetEnv()->GetHandle()); }
  OCILobLocator* Locator() const { return static_cast<OCILobLocator*>(FHandle); }
  // The set data crosses in: UTF-16 for national data, else the environment's.
  ub2 CharsetId() const;
  // The characters in ABytes bytes of the set's text.
  ub4 CountChars(const void* ABytes, ub4 ASize);

  bool FNational = false;
  ub1 FCharsetForm = 0;
};

// A BLOB, CLOB or NCLOB.
class TOCIIntLocator : public TOCILobLocator {
  QX_CLASS(TOCIIntLocator, TOCILobLocator)
 public:
  explicit TOCIIntLocator(TOCIService* AService) : TOCILobLocator(AService, OCI_DTYPE_LOB) {}
  static std::unique_ptr<TOCILobLocator> CreateUseHandle(TOCIService* AService, void* ADescriptor);

  void Append(TOCILobLocator* ASource);
  void Copy(TOCILobLocator* ASource, ub4 AAmount, ub4 ADestOffset, ub4 ASourceOffset);
  // AAmount in: what to erase; out: what was.
  void Erase(ub4& AAmount, ub4 AOffset);
  void Trim(ub4 ANewLength);
  // Writes ASize bytes of ABuffer at AOffset in one piece; answers the characters (bytes) written.
  // A character LOB's bytes are in the set it crosses in, whole characters.
  ub4 Write(const void* ABuffer, ub4 ASize, ub4 AOffset);
  bool GetBuffering() const { return FBuffering; }
  void SetBuffering(bool AValue);
  void FlushBuffer();
  void LoadFromFile(TOCILobLocator* AFile, ub4 AAmount, ub4 ADestOffset, ub4 ASourceOffset);
  bool GetIsTemporary();

 protected:
  TOCIIntLocator(TOCIService* AService, void* ADescriptor) : TOCILobLocator(AService, ADescriptor, OCI_DTYPE_LOB) {}
  bool FBuffering = false;
};

// A temporary LOB of the session, created with the object (client 8.1 and newer, else error 303)
// and freed with it. The destructor never raises: a LOB the client cannot free (the session gone)
// is traced and left to the session's end.
class TOCITempLocator : public TOCIIntLocator {
  QX_CLASS(TOCITempLocator, TOCIIntLocator)
 public:
  // ALobType: OCI_TEMP_BLOB, OCI_TEMP_CLOB, or 3 for national character data.
  TOCITempLocator(TOCIService* AService, ub1 ALobType, bool ACache);
  ~TOCITempLocator() override;
};

// A BFILE (or CFILE).
class TOCIExtLocator : public TOCILobLocator {
  QX_CLASS(TOCIExtLocator, TOCILobLocator)
 public:
  explicit TOCIExtLocator(TOCIService* AService) : TOCILobLocator(AService, OCI_DTYPE_FILE) {}
  static std::unique_ptr<TOCILobLocator> CreateUseHandle(TOCIService* AService, void* ADescriptor);

  // The directory alias and file name, at most 30 and 255 characters.
  void GetFileDir(String& ADirectory, String& AFileName);
  void SetFileDir(const String& ADirectory, const String& AFileName);
  String GetDirectory();
  void SetDirectory(const String& AValue);
  String GetFileName();
  void SetFileName(const String& AValue);
  bool GetFileExists();

 protected:
  TOCIExtLocator(TOCIService* AService, void* ADescriptor) : TOCILobLocator(AService, ADescriptor, OCI_DTYPE_FILE) {}
};

// ---------------------------------------------------------------------------------------------
// Direct path loads (_DirPath.cpp)

QX_ENUM(TOCIDirecPathDataType, dpUnknown, dpString, dpDateTime, dpInteger, dpUInteger, dpFloat, dpRaw)
using TOCIDirecPathDataTypes = TQXSet<TOCIDirecPathDataType>;

// The OCI data type of a kind, and back (binary floats and doubles read as dpFloat).
ub2 OCIDirPathSQLT(TOCIDirecPathDataType AKind);
TOCIDirecPathDataType OCIDirPathKind(ub2 ASQLT);

class TOCIDirectPathColumnParam;

// A direct path load into a table: the caller names the table and its columns (NUM_COLS, then
// each of Columns), prepares, converts column arrays into streams, loads them, and finishes (the
// rows go in) or aborts (none do).
class TOCIDirectPath : public TOCIHandle {
  QX_CLASS(TOCIDirectPath, TOCIHandle)
 public:
  explicit TOCIDirectPath(TOCIService* AService);

  void Prepare();
  void LoadStream(class TOCIDirectPathStream* AStream);
  void Finish();
  void AbortJob();
  // The column AIndex (0-based) of the load's list; the caller frees it.
  std::unique_ptr<TOCIDirectPathColumnParam> Columns(ub4 AIndex);

  TOCIService* GetService() const { return static_cast<TOCIService*>(FOwner); }
  ub4 GetBUF_SIZE() { return GetUB4Attr(77); }
  void SetBUF_SIZE(ub4 AValue) { SetUB4Attr(77, AValue); }
  ub2 GetCHARSET_ID() { return GetUB2Attr(OCI_ATTR_CHARSET_ID); }
  void SetCHARSET_ID(ub2 AValue) { SetUB2Attr(OCI_ATTR_CHARSET_ID, AValue); }
  String GetDATEFORMAT() { return GetStringAttr(75); }
  void SetDATEFORMAT(const String& AValue) { SetStringAttr(75, AValue); }
  ub1 GetDIRPATH_MODE() { return GetUB1Attr(78); }
  void SetDIRPATH_MODE(ub1 AValue) { SetUB1Attr(78, AValue); }
  ub1 GetDIRPATH_NOLOG() { return GetUB1Attr(79); }
  void SetDIRPATH_NOLOG(ub1 AValue) { SetUB1Attr(79, AValue); }
  ub1 GetDIRPATH_PARALLEL() { return GetUB1Attr(80); }
  void SetDIRPATH_PARALLEL(ub1 AValue) { SetUB1Attr(80, AValue); }
  ub2 GetNUM_COLS() { return GetUB2Attr(102); }
  void SetNUM_COLS(ub2 AValue) { SetUB2Attr(102, AValue); }
  void* GetLIST_COLUMNS() { return GetHandleAttr(103); }
  String GetSCHEMA_NAME() { return GetStringAttr(9); }
  void SetSCHEMA_NAME(const String& AValue) { SetStringAttr(9, AValue); }
  String GetNAME() { return GetStringAttr(OCI_ATTR_NAME); }
  void SetNAME(const String& AValue) { SetStringAttr(OCI_ATTR_NAME, AValue); }
  String GetSUB_NAME() { return GetStringAttr(10); }
  void SetSUB_NAME(const String& AValue) { SetStringAttr(10, AValue); }
};

// A handle of a load's (column array, stream): allocated under the load context.
class TOCIDirectPathPart : public TOCIHandle {
  QX_CLASS(TOCIDirectPathPart, TOCIHandle)
 public:
  TOCIDirectPath* GetLoad() const { return static_cast<TOCIDirectPath*>(FOwner); }

 protected:
  TOCIDirectPathPart(TOCIDirectPath* ALoad, ub4 AType);
};

// Rows of column values the caller points at (the values stay the caller's until converted).
class TOCIDirectPathColArray : public TOCIDirectPathPart {
  QX_CLASS(TOCIDirectPathColArray, TOCIDirectPathPart)
 public:
  // AFlag: OCI_DIRPATH_COL_COMPLETE, _NULL or _PARTIAL.
  static constexpr ub1 C_Complete = 0, C_Null = 1, C_Partial = 2;

  explicit TOCIDirectPathColArray(TOCIDirectPath* ALoad);

  void EntrySet(ub4 ARow, ub2 AColumn, const void* AData, ub4 ALength, ub1 AFlag);
  void EntryGet(ub4 ARow, ub2 AColumn, ub1*& AData, ub4& ALength, ub1& AFlag);
  void RowGet(ub4 ARow, ub1**& AData, ub4*& ALengths, ub1*& AFlags);
  void Reset();
  // Converts the rows ARowOffset .. ARowCount - 1 into AStream. Answers success, OCI_NEED_DATA or
  // OCI_CONTINUE (the stream is full: load it, reset it and go on from ARowOffset + ROW_COUNT);
  // any other status raises, ROW_COUNT then telling the rows converted and COL_COUNT the column
  // that failed.
  sword ToStream(class TOCIDirectPathStream* AStream, ub4 ARowCount, ub4 ARowOffset);

  ub2 GetNUM_COLS() { return GetUB2Attr(102); }
  ub4 GetNUM_ROWS() { return GetUB4Attr(81); }
  ub2 GetCOL_COUNT() { return GetUB2Attr(82); }
  ub4 GetROW_COUNT() { return GetUB4Attr(OCI_ATTR_ROW_COUNT); }
};

// Converted rows, ready to load.
class TOCIDirectPathStream : public TOCIDirectPathPart {
  QX_CLASS(TOCIDirectPathStream, TOCIDirectPathPart)
 public:
  explicit TOCIDirectPathStream(TOCIDirectPath* ALoad);

  void Reset();

  void* GetBUF_ADDR() { return GetHandleAttr(76); }
  ub4 GetBUF_SIZE() { return GetUB4Attr(77); }
  ub4 GetROW_COUNT() { return GetUB4Attr(OCI_ATTR_ROW_COUNT); }
  ub4 GetSTREAM_OFFSET() { return GetUB4Attr(83); }
};

// One column of a load: a parameter descriptor of the load's column list (never freed here).
class TOCIDirectPathColumnParam : public TOCIDescriptor {
  QX_CLASS(TOCIDirectPathColumnParam, TOCIDescriptor)
 public:
  TOCIDirectPathColumnParam(TOCIDirectPath* ALoad, void* ADescriptor);

  // Writing sets the OCI data type and size of the kind, and zero precision and scale where the
  // kind has none.
  TOCIDirecPathDataType GetDataType();
  void SetDataType(TOCIDirecPathDataType AValue);

  ub2 GetCHARSET_ID() { return GetUB2Attr(OCI_ATTR_CHARSET_ID); }
  void SetCHARSET_ID(ub2 AValue) { SetUB2Attr(OCI_ATTR_CHARSET_ID, AValue); }
  ub4 GetDATA_SIZE() { return GetUB4Attr(OCI_ATTR_DATA_SIZE); }
  void SetDATA_SIZE(ub4 AValue) { SetUB4Attr(OCI_ATTR_DATA_SIZE, AValue); }
  ub2 GetDATA_TYPE() { return GetUB2Attr(OCI_ATTR_DATA_TYPE); }
  void SetDATA_TYPE(ub2 AValue) { SetUB2Attr(OCI_ATTR_DATA_TYPE, AValue); }
  String GetDATEFORMAT() { return GetStringAttr(75); }
  void SetDATEFORMAT(const String& AValue) { SetStringAttr(75, AValue); }
  String GetNAME() { return GetStringAttr(OCI_ATTR_NAME); }
  void SetNAME(const String& AValue) { SetStringAttr(OCI_ATTR_NAME, AValue); }
  ub1 GetPRECISION() { return GetUB1Attr(5); }
  void SetPRECISION(ub1 AValue) { SetUB1Attr(5, AValue); }
  sb1 GetSCALE() { return GetSB1Attr(6); }
  void SetSCALE(sb1 AValue) { SetSB1Attr(6, AValue); }
};

// Start-up: registers the native exception.
void QXPhysOracleWrapperInitialize();

}  // namespace Quonix
