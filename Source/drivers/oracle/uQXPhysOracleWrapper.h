// The object layer over the Oracle Call Interface (OCI) client library. Everything the driver does
// with the client goes through these classes:
//   TOCIEntries   the client's entry points, one field per function, null while nothing is bound
//   TOCIRegistry  the machine's registered Oracle installations, read only: empty on Linux, where
//                 nothing registers them (tests put an in-memory one in its place)
//   TOCILib       the client library: which installation and file to use, loading and binding by
//                 version group, the installation's names file (tnsnames.ora) and NLS_LANG
//
// The scan of a names file works on bytes alone, without a library, so that it can be tested and
// fuzzed on its own (TOCILib::ScanTNSNames).
//
// Threads: a TOCILib is used by one thread at a time (its driver's lock); the environment
// variables it sets go through the process's locked environment.
#pragma once

#include <cstdint>

#include "RtlClasses.h"
#include "uQXPhysOracleCli.h"
#include "uQXStanUtil.h"

namespace Quonix {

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
};

}  // namespace Quonix
