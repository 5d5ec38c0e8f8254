// The contract between the physical layer, the SQL dialects, the drivers and the components: the
// driver manager, drivers, connections, transactions, commands, event alerters, the dialect's
// metadata and command generator, and the callbacks from the physical layer to the components.
// Also the shared enumerations, the database-kind tables and the records that cross these
// interfaces, and QXPhysManager, the one way to reach the driver manager.
#pragma once

#include <array>
#include <atomic>
#include <functional>

#include "RtlClasses.h"
#include "RtlFormat.h"
#include "uQXGUIxIntf.h"
#include "uQXStanIntf.h"
#include "uQXStanOption.h"

namespace Quonix {

// Classes of the local data engine, parameters, macros, the log and the datasets.
class TQXDatSManager;
class TQXDatSTable;
class TQXDatSView;
class TQXDatSRow;
class TQXDatSColumn;
class TQXParams;
class TQXMacros;
class TQXLog;
class TQXDataSet;
class TDataSet;

// ---------------------------------------------------------------------------------------------
// Enumerations

// What a SQL command does, as the preprocessor and the drivers classify it.
QX_ENUM(TQXPhysCommandKind, skUnknown, skSelect, skSelectForLock, skSelectForUnLock, skDelete, skInsert, skMerge,
        skUpdate, skCreate, skAlter, skDrop, skStoredProc, skStoredProcWithCrs, skStoredProcNoCrs, skExecute,
        skStartTransaction, skCommit, skRollback, skSet, skSetSchema, skOther, skNotResolved)

// The kinds of escape sequences in SQL text.
QX_ENUM(TQXPhysEscapeKind, eskText, eskString, eskFloat, eskDate, eskTime, eskDateTime, eskIdentifier, eskBoolean,
        eskFunction, eskIF, eskFI, eskElse, eskIIF, eskEscape, eskInto)

// The scalar functions of the escape syntax.
QX_ENUM(TQXPhysEscapeFunction, efASCII, efLTRIM, efREPLACE, efRTRIM, efABS, efCOS, efEXP, efFLOOR, efMOD, efPOWER,
        efROUND, efSIGN, efSIN, efSQRT, efTAN, efDECODE, efBIT_LENGTH, efCHAR, efCHAR_LENGTH, efCONCAT, efINSERT,
        efLCASE, efLEFT, efLENGTH, efLOCATE, efOCTET_LENGTH, efPOSITION, efREPEAT, efRIGHT, efSPACE, efSUBSTRING,
        efUCASE, efACOS, efASIN, efATAN, efATAN2, efCOT, efCEILING, efDEGREES, efLOG, efLOG10, efPI, efRADIANS,
        efRANDOM, efTRUNCATE, efCURDATE, efCURTIME, efNOW, efDAYNAME, efDAYOFMONTH, efDAYOFWEEK, efDAYOFYEAR,
        efEXTRACT, efHOUR, efMINUTE, efMONTH, efMONTHNAME, efQUARTER, efSECOND, efTIMESTAMPADD, efTIMESTAMPDIFF,
        efWEEK, efYEAR, efCATALOG, efSCHEMA, efIFNULL, efIF, efCONVERT, efLIMIT, efNONE)

// Names of database objects.
QX_ENUM(TQXPhysNamePart, npCatalog, npSchema, npDBLink, npBaseObject, npObject)
using TQXPhysNameParts = TQXSet<TQXPhysNamePart>;
QX_ENUM(TQXPhysNameQuoteLevel, ncDefault, ncSecond, ncThird)
using TQXPhysNameQuoteLevels = TQXSet<TQXPhysNameQuoteLevel>;
QX_ENUM(TQXPhysNameQuoteSide, nsLeft, nsRight)
QX_ENUM(TQXPhysDecodeOption, doUnquote, doNormalize, doSubObj, doNotRaise, doMetaParams)
using TQXPhysDecodeOptions = TQXSet<TQXPhysDecodeOption>;

// The product behind an InterBase-family client library or server.
QX_ENUM(TQXPhysIBBrand, ibInterbase, ibFirebird, ibYaffil)
// eoRaw: the parts are raw names, as the database's catalogue holds them (QuoteRawName).
QX_ENUM(TQXPhysEncodeOption, eoQuote, eoNormalize, eoBeautify, eoRaw)
using TQXPhysEncodeOptions = TQXSet<TQXPhysEncodeOption>;
// Which name of a column a lookup uses: position, name in the result set, name in the local
// table, object name.
QX_ENUM(TQXPhysNameKind, nkDefault, nkID, nkSource, nkDatS, nkObj)

// How a dialect writes parameter markers: "?", ":name", ":1", "$1", "?1".
QX_ENUM(TQXPhysParamMark, prQMark, prName, prNumber, prDollar, prQNumber)

QX_ENUM(TQXPhysDefaultValues, dvNone, dvDefVals, dvDef)
// Where a database sorts NULL.
QX_ENUM(TQXPhysNullLocation, nlAscFirst, nlAscLast, nlDescFirst, nlDescLast)
using TQXPhysNullLocations = TQXSet<TQXPhysNullLocation>;
QX_ENUM(TQXPhysLimitOption, loSkip, loRows)
using TQXPhysLimitOptions = TQXSet<TQXPhysLimitOption>;
QX_ENUM(TQXPhysCommandGeneratorOption, goForceQuoteTab, goForceNoQuoteTab, goForceQuoteCol, goForceNoQuoteCol,
        goBeautify)
using TQXPhysCommandGeneratorOptions = TQXSet<TQXPhysCommandGeneratorOption>;
QX_ENUM(TQXPhysCommandGeneratorFlag, gfHasHBlob, gfFetchGenerator, gfIdentityInsert)
using TQXPhysCommandGeneratorFlags = TQXSet<TQXPhysCommandGeneratorFlag>;
QX_ENUM(TQXPhysLocalQueryAdapterFeature, afCachedUpdates, afSavePoints, afIndexFieldNames, afRanges, afFilters)
using TQXPhysLocalQueryAdapterFeatures = TQXSet<TQXPhysLocalQueryAdapterFeature>;

// What a fetch fills into a row.
QX_ENUM(TQXPhysFillRowOption, foBlobs, foDetails, foData, foAfterIns, foAfterUpd, foUpdatable, foClear, foUnkRec,
        foNoIdentity)
using TQXPhysFillRowOptions = TQXSet<TQXPhysFillRowOption>;

// The catalog queries of a metadata command.
QX_ENUM(TQXPhysMetaInfoKind, mkNone, mkCatalogs, mkSchemas, mkTables, mkTableFields, mkIndexes, mkIndexFields,
        mkPrimaryKey, mkPrimaryKeyFields, mkForeignKeys, mkForeignKeyFields, mkPackages, mkProcs, mkProcArgs,
        mkGenerators, mkResultSetFields)
QX_ENUM(TQXPhysObjectScope, osMy, osOther, osSystem)
using TQXPhysObjectScopes = TQXSet<TQXPhysObjectScope>;
QX_ENUM(TQXPhysTableKind, tkSynonym, tkTable, tkView, tkTempTable, tkLocalTable)
using TQXPhysTableKinds = TQXSet<TQXPhysTableKind>;
QX_ENUM(TQXPhysProcedureKind, pkProcedure, pkFunction)
QX_ENUM(TQXPhysIndexKind, ikNonUnique, ikUnique, ikPrimaryKey)
QX_ENUM(TQXPhysCascadeRuleKind, ckNone, ckCascade, ckRestrict, ckSetNull, ckSetDefault)
QX_ENUM(TQXPhysMetaInfoMergeMode, mmReset, mmOverride, mmRely)
QX_ENUM(TQXPhysMissingMetaInfoAction, maAdd, maIgore, maError)

// States.
QX_ENUM(TQXPhysManagerState, dmsInactive, dmsActive, dmsStoping, dmsTerminating)
QX_ENUM(TQXPhysDriverState, drsUnknown, drsRegistered, drsLoading, drsLoaded, drsActive, drsStoping)
QX_ENUM(TQXPhysConnectionState, csDisconnecting, csDisconnected, csConnecting, csConnected, csRecovering)
QX_ENUM(TQXPhysCommandState, csInactive, csPrepared, csExecuting, csOpen, csFetching, csAborting)
using TQXPhysCommandStates = TQXSet<TQXPhysCommandState>;
QX_ENUM(TQXPhysTransactionState, tsInactive, tsActive, tsCommiting, tsRollingback)
QX_ENUM(TQXPhysEventAlerterState, esInactive, esRegistering, esRegistered, esUnregistering, esFiring)

// What a recovery handler decides for a lost connection.
QX_ENUM(TQXPhysConnectionRecoverAction, faDefault, faFail, faRetry, faCloseAbort, faOfflineAbort)
// How a driver executes arrays of parameter rows.
QX_ENUM(TQXPhysArrayExecMode, aeNotSupported, aeOnErrorUndoAll, aeUpToFirstError, aeCollectAllErrors)
// How handle-based large values reach a new row.
QX_ENUM(TQXPhysInsertHBlobMode, hmInInsert, hmUpdateAfterInsert, hmSetAfterReturning)
// The requests of table mode.
QX_ENUM(TQXPhysTableCommand, tcUnknown, tcPageUp, tcPageDown, tcBof, tcEof, tcLocate, tcFindKey, tcFindNearest,
        tcSetRecNo, tcGetRowCount, tcCurrentRecord, tcGetRecNo)
QX_ENUM(TQXPhysDisconnectMode, dmOffline, dmRelease)
// The answer of a mapping handler.
QX_ENUM(TQXPhysMappingResult, mrDefault, mrMapped, mrNotMapped)
// The server brands the SQLite driver and its dialect know: the SQLite engine itself, or the SQL
// interface of Berkeley DB.
QX_ENUM(TQXPhysSQLiteBrand, sbSQLite, sbBDB)

// ---------------------------------------------------------------------------------------------
// Database kinds

// The short identifier of each database kind, indexed by TQXRDBMSKind.
inline constexpr std::array<StringView, EnumCount<TQXRDBMSKind>()> C_QX_PhysRDBMSIds = {
    u"", u"Ora", u"MSSQL", u"MSAcc", u"MySQL", u"DB2", u"ASA", u"ADS", u"IB", u"SQLite", u"PG", u"Nexus",
    u"DataSnap", u""};

// The upper-case kind name of each database kind, indexed by TQXRDBMSKind.
inline constexpr std::array<StringView, EnumCount<TQXRDBMSKind>()> C_QX_PhysRDBMSKinds = {
    u"", u"ORACLE", u"MSSQL", u"MSACCESS", u"MYSQL", u"DB2", u"ASA", u"ADS", u"INTRBASE", u"SQLITE", u"POSTGRESQL",
    u"NEXUS", u"DATASNAP", u"OTHER"};

// ---------------------------------------------------------------------------------------------
// Records

// One SQL escape sequence as the preprocessor parsed it.
struct TQXPhysEscapeData {
  TQXPhysEscapeKind FKind = TQXPhysEscapeKind::eskText;
  TQXPhysEscapeFunction FFunc = TQXPhysEscapeFunction::efASCII;
  String FName;  // the function or identifier name as written
  TQXStringArray FArgs;
};

// A database object name split into its parts.
struct TQXPhysParsedName {
  String FCatalog;
  String FSchema;
  String FBaseObject;
  String FObject;
  String FLink;  // database link
};

// The request a table-mode dataset sends to a driver that can browse a table directly.
struct TQXPhysTableParams {
  TQXPhysTableCommand FTableCommand = TQXPhysTableCommand::tcUnknown;
  TQXPhysTableCommand FLastTableCommand = TQXPhysTableCommand::tcUnknown;
  String FCatalog;
  String FSchema;
  String FTable;
  String FSelectFields;
  String FPrimaryKeyFields;
  String FIndexFields;
  String FDescFields;
  String FNoCaseFields;
  String FIndexExpression;
  String FMasterFields;
  String FMasterNullFields;
  String FFilter;
  bool FFilterNoCase = false;
  bool FFilterPartial = false;
  bool FRanged = false;
  TQXDatSRow* FRangeStartRow = nullptr;
  int FRangeStartFieldCount = 0;
  TQXDatSRow* FRangeEndRow = nullptr;
  int FRangeEndFieldCount = 0;
  bool FExclusive = false;
  bool FFiltered = false;
  String FLocateFields;
  String FLocateExpression;
  bool FLocateIgnoreCase = false;
  bool FLocatePartial = false;
  bool FLocateBackward = false;
  bool FLocateFromCurrent = false;
  TQXDatSRow* FLocateRow = nullptr;
  int FKeyFieldCount = 0;
  int FRecordCount = 0;
  int FRecordNumber = 0;
  TQXPhysNullLocations FNullLocation;
  String FCustomWhere;

  // Member by member, row pointers included.
  bool operator==(const TQXPhysTableParams&) const = default;
};

// Chooses the commands a disconnect concerns: takes a command's client object and answers
// whether the disconnect applies to it. An empty filter accepts everything.
using TQXPhysDisconnectFilter = std::function<bool(TObject* AObject)>;

// ---------------------------------------------------------------------------------------------
// Interfaces. Operations are declared in their slot order. Interface arguments that the callee
// only uses are raw pointers; interfaces handed out are IPtr (out arguments are IPtr references).

struct IQXPhysManagerMetadata;
struct IQXPhysManager;
struct IQXPhysDriverMetadata;
struct IQXPhysDriver;
struct IQXPhysConnectionMetadata;
struct IQXPhysConnection;
struct IQXPhysCommandGenerator;
struct IQXPhysMappingHandler;
struct IQXPhysCommand;
struct IQXPhysMetaInfoCommand;
struct IQXPhysDriverConnectionWizard;
struct IQXPhysConnectionRecoveryHandler;
struct IQXPhysTransaction;
struct IQXPhysCommandStateHandler;
struct IQXPhysTransactionStateHandler;
struct IQXPhysEventHandler;
struct IQXPhysEventAlerter;

// Read access to the registered drivers.
struct IQXPhysManagerMetadata : virtual IInterface {
  static constexpr TGUID IID = QXGuid("{3E9B315B-F456-4175-A864-B2573C4A2100}");
  virtual int GetDriverCount() = 0;
  virtual String GetDriverID(int AIndex) = 0;
  virtual String GetBaseDriverID(int AIndex) = 0;
  virtual void CreateDriverMetadata(const String& AID, IPtr<IQXPhysDriverMetadata>& AMeta) = 0;
  virtual String GetBaseDriverID(const String& AID) = 0;
  virtual TQXRDBMSKind GetRDBMSKind(const String& AID) = 0;
};

// The driver manager, the singleton every connection starts from (see QXPhysManager).
// AIntfRequired: raise when nothing can be made, instead of answering nil.
struct IQXPhysManager : virtual IInterface {
  static constexpr TGUID IID = QXGuid("{3E9B315B-F456-4175-A864-B2573C4A2101}");
  virtual IPtr<IQXStanDefinitions> GetDriverDefs() = 0;
  virtual IPtr<IQXStanConnectionDefs> GetConnectionDefs() = 0;
  virtual IPtr<IQXStanOptions> GetOptions() = 0;
  virtual TQXPhysManagerState GetState() = 0;
  virtual void CreateDriver(const String& AID, IPtr<IQXPhysDriver>& ADrv, bool AIntfRequired) = 0;
  virtual void CreateConnection(IQXStanConnectionDef* AConnectionDef, IPtr<IQXPhysConnection>& AConn,
                                bool AIntfRequired) = 0;
  virtual void CreateConnection(const String& AConDefName, IPtr<IQXPhysConnection>& AConn,
                                bool AIntfRequired) = 0;
  virtual void CreateMetadata(IPtr<IQXPhysManagerMetadata>& AMeta) = 0;
  virtual void CreateDefaultConnectionMetadata(IPtr<IQXPhysConnectionMetadata>& AMeta) = 0;
  virtual void Open() = 0;
  virtual void Close() = 0;
  virtual void RefreshMetadataCache() = 0;
  virtual String DriverIDFromSharedCliHandle(void* AHandle) = 0;
};

// A driver's identifier and the description of its connection parameters.
struct IQXPhysDriverMetadata : virtual IInterface {
  static constexpr TGUID IID = QXGuid("{3E9B315B-F456-4175-A864-B2573C4A2102}");
  virtual String GetDriverID() = 0;
  // AKeys: the connection definition's keys.
  virtual int GetConnParamCount(TStrings* AKeys) = 0;
  // AType: a type code, or the allowed values separated by ";". ALoginIndex: -1 unless the
  // driver gives the parameter a position.
  virtual void GetConnParams(TStrings* AKeys, int AIndex, String& AName, String& AType, String& ADefVal,
                             String& ACaption, int& ALoginIndex) = 0;
};

// One database driver.
struct IQXPhysDriver : virtual IInterface {
  static constexpr TGUID IID = QXGuid("{3E9B315B-F456-4175-A864-B2573C4A2103}");
  virtual String GetDriverID() = 0;
  virtual int GetConnectionCount() = 0;
  virtual IPtr<IQXPhysConnection> GetConnections(int AIndex) = 0;
  virtual TQXPhysDriverState GetState() = 0;
  virtual TObject* GetCliObj() = 0;
  virtual TQXLog* GetMessages() = 0;
  virtual void Load() = 0;
  virtual void Unload() = 0;
  virtual void Employ() = 0;
  virtual void Vacate() = 0;
  virtual void CreateConnection(IQXStanConnectionDef* AConnectionDef, IPtr<IQXPhysConnection>& AConn) = 0;
  virtual void CreateMetadata(IPtr<IQXPhysDriverMetadata>& ADrvMeta) = 0;
  virtual void CreateConnectionWizard(IPtr<IQXPhysDriverConnectionWizard>& AWizard) = 0;
};

// The SQL dialect and catalog access of a connection. The catalog queries answer views over local
// tables.
struct IQXPhysConnectionMetadata : virtual IInterface {
  static constexpr TGUID IID = QXGuid("{3E9B315B-F456-4175-A864-B2573C4A2104}");
  virtual TQXRDBMSKind GetKind() = 0;
  virtual int64_t GetClientVersion() = 0;
  virtual int64_t GetServerVersion() = 0;
  virtual bool GetIsUnicode() = 0;
  virtual bool GetIsFileBased() = 0;
  virtual bool GetTxSupported() = 0;
  virtual bool GetTxNested() = 0;
  virtual bool GetTxMultiple() = 0;
  virtual bool GetTxSavepoints() = 0;
  virtual bool GetTxAutoCommit() = 0;
  virtual bool GetTxAtomic() = 0;
  virtual bool GetEventSupported() = 0;
  virtual String GetEventKinds() = 0;
  virtual bool GetGeneratorSupported() = 0;
  virtual int GetParamNameMaxLength() = 0;
  virtual TQXPhysNameParts GetNameParts() = 0;
  virtual TQXPhysNameParts GetNameQuotedCaseSensParts() = 0;
  virtual TQXPhysNameParts GetNameCaseSensParts() = 0;
  virtual TQXPhysNameParts GetNameDefLowCaseParts() = 0;
  virtual WideChar GetNameQuoteChar(TQXPhysNameQuoteLevel AQuote, TQXPhysNameQuoteSide ASide) = 0;
  virtual WideChar GetCatalogSeparator() = 0;
  virtual WideChar GetSchemaSeparator() = 0;
  virtual TQXPhysInsertHBlobMode GetInsertHBlobMode() = 0;
  virtual bool GetIdentitySupported() = 0;
  virtual bool GetIdentityInsertSupported() = 0;
  virtual bool GetIdentityInWhere() = 0;
  virtual TQXPhysParamMark GetNamedParamMark() = 0;
  virtual TQXPhysParamMark GetPositionedParamMark() = 0;
  virtual bool GetTruncateSupported() = 0;
  virtual TQXPhysDefaultValues GetDefValuesSupported() = 0;
  virtual bool GetInlineRefresh() = 0;
  virtual bool GetSelectWithoutFrom() = 0;
  virtual bool GetLockNoWait() = 0;
  virtual bool GetAsyncAbortSupported() = 0;
  virtual String GetCommandSeparator() = 0;
  virtual TQXTextEndOfLine GetLineSeparator() = 0;
  virtual TQXPhysArrayExecMode GetArrayExecMode() = 0;
  virtual TQXPhysLimitOptions GetLimitOptions() = 0;
  virtual TQXPhysNullLocations GetNullLocation() = 0;
  virtual bool GetServerCursorSupported() = 0;
  virtual bool GetColumnOriginProvided() = 0;
  // False when the name cannot be parsed and AOpts contains doNotRaise.
  virtual bool DecodeObjName(const String& AName, TQXPhysParsedName& AParsedName, IQXPhysCommand* ACommand,
                             TQXPhysDecodeOptions AOpts) = 0;
  virtual String EncodeObjName(const TQXPhysParsedName& AParsedName, IQXPhysCommand* ACommand,
                               TQXPhysEncodeOptions AOpts) = 0;
  virtual String QuoteObjName(const String& AName) = 0;
  virtual String UnQuoteObjName(const String& AName) = 0;
  virtual bool IsKeyword(const String& AName) = 0;
  // Clears AList and fills it with the reserved words: the standard ones and the dialect's own.
  virtual void GetKeywords(TStrings* AList) = 0;
  virtual String TranslateEscapeSequence(TQXPhysEscapeData& ASeq) = 0;
  virtual TQXPhysCommandKind GetSQLCommandKind(TStrings* ATokens) = 0;
  virtual String DefineMetadataTableName(TQXPhysMetaInfoKind AKind) = 0;
  virtual void DefineMetadataStructure(TQXDatSTable* ATable, TQXPhysMetaInfoKind AKind) = 0;
  virtual TQXDatSView* GetCatalogs(const String& AWildcard) = 0;
  virtual TQXDatSView* GetSchemas(const String& ACatalog, const String& AWildcard) = 0;
  virtual TQXDatSView* GetTables(TQXPhysObjectScopes AScope, TQXPhysTableKinds AKinds, const String& ACatalog,
                                 const String& ASchema, const String& AWildcard) = 0;
  virtual TQXDatSView* GetTableFields(const String& ACatalog, const String& ASchema, const String& ATable,
                                      const String& AWildcard) = 0;
  virtual TQXDatSView* GetTableIndexes(const String& ACatalog, const String& ASchema, const String& ATable,
                                       const String& AWildcard) = 0;
  virtual TQXDatSView* GetTableIndexFields(const String& ACatalog, const String& ASchema, const String& ATable,
                                           const String& AIndex, const String& AWildcard) = 0;
  virtual TQXDatSView* GetTablePrimaryKey(const String& ACatalog, const String& ASchema, const String& ATable) = 0;
  virtual TQXDatSView* GetTablePrimaryKeyFields(const String& ACatalog, const String& ASchema,
                                                const String& ATable, const String& AWildcard) = 0;
  virtual TQXDatSView* GetPackages(TQXPhysObjectScopes AScope, const String& ACatalog, const String& ASchema,
                                   const String& AWildcard) = 0;
  virtual TQXDatSView* GetPackageProcs(const String& ACatalog, const String& ASchema, const String& APackage,
                                       const String& AWildcard) = 0;
  virtual TQXDatSView* GetProcs(TQXPhysObjectScopes AScope, const String& ACatalog, const String& ASchema,
                                const String& AWildcard) = 0;
  virtual TQXDatSView* GetProcArgs(const String& ACatalog, const String& ASchema, const String& APackage,
                                   const String& AProc, const String& AWildcard, uint16_t AOverload) = 0;
  virtual TQXDatSView* GetGenerators(TQXPhysObjectScopes AScope, const String& ACatalog, const String& ASchema,
                                     const String& AWildcard) = 0;
  virtual TQXDatSView* GetResultSetFields(const String& ASQL) = 0;
  virtual void RefreshMetadataCache() = 0;
};

// One physical connection.
struct IQXPhysConnection : virtual IInterface {
  static constexpr TGUID IID = QXGuid("{3E9B315B-F456-4175-A864-B2573C4A2105}");
  virtual IPtr<IQXPhysDriver> GetDriver() = 0;
  virtual TQXPhysConnectionState GetState() = 0;
  virtual IPtr<IQXStanOptions> GetOptions() = 0;
  virtual int GetCommandCount() = 0;
  virtual IPtr<IQXPhysCommand> GetCommands(int AIndex) = 0;
  virtual IPtr<IQXStanErrorHandler> GetErrorHandler() = 0;
  virtual IPtr<IQXPhysConnectionRecoveryHandler> GetRecoveryHandler() = 0;
  virtual IPtr<IQXGUIxLoginDialog> GetLogin() = 0;
  virtual IPtr<IQXStanConnectionDef> GetConnectionDef() = 0;
  virtual bool GetLoginPrompt() = 0;
  virtual TQXLog* GetMessages() = 0;
  virtual TObject* GetCliObj() = 0;
  virtual void* GetSharedCliHandle() = 0;
  virtual void* GetCliHandle() = 0;
  virtual IPtr<IQXPhysTransaction> GetTransaction() = 0;
  virtual int GetTransactionCount() = 0;
  virtual IPtr<IQXPhysTransaction> GetTransactions(int AIndex) = 0;
  virtual String GetCurrentCatalog() = 0;
  virtual String GetCurrentSchema() = 0;
  virtual int GetEventCount() = 0;
  virtual IPtr<IQXPhysEventAlerter> GetEvents(int AIndex) = 0;
  virtual void SetOptions(IQXStanOptions* AValue) = 0;
  virtual void SetErrorHandler(IQXStanErrorHandler* AValue) = 0;
  virtual void SetRecoveryHandler(IQXPhysConnectionRecoveryHandler* AValue) = 0;
  virtual void SetLogin(IQXGUIxLoginDialog* AValue) = 0;
  virtual void SetLoginPrompt(bool AValue) = 0;
  virtual void SetCurrentCatalog(const String& AValue) = 0;
  virtual void SetCurrentSchema(const String& AValue) = 0;
  virtual IPtr<IQXMoniClient> GetMonitor() = 0;
  virtual bool GetTracing() = 0;
  virtual void SetTracing(bool AValue) = 0;
  virtual void SetSharedCliHandle(void* AValue) = 0;
  virtual void SetTransaction(IQXPhysTransaction* AValue) = 0;
  virtual void CreateMetadata(IPtr<IQXPhysConnectionMetadata>& AConnMeta) = 0;
  virtual void CreateCommandGenerator(IPtr<IQXPhysCommandGenerator>& AGen, IQXPhysCommand* ACommand) = 0;
  virtual void CreateCommand(IPtr<IQXPhysCommand>& ACmd) = 0;
  virtual void CreateMetaInfoCommand(IPtr<IQXPhysMetaInfoCommand>& AMetaCmd) = 0;
  virtual void CreateTransaction(IPtr<IQXPhysTransaction>& ATx) = 0;
  virtual void CreateEvent(const String& AEventKind, IPtr<IQXPhysEventAlerter>& AEvent) = 0;
  virtual void Open() = 0;
  virtual void Close() = 0;
  virtual void ForceDisconnect() = 0;
  virtual bool Ping() = 0;
  virtual void ChangePassword(const String& ANewPassword) = 0;
  virtual Variant GetLastAutoGenValue(const String& AName) = 0;
  virtual void SaveLastAutoGenValue(const Variant& AValue) = 0;
  virtual IPtr<IQXPhysConnection> Clone() = 0;
  virtual void AnalyzeSession(TStrings* AMessages) = 0;
};

// Generates the SQL of one dialect for the row, table and parameters that the caller sets first.
// Every Generate operation answers the SQL text and leaves the statement's kind in
// GetCommandKind.
struct IQXPhysCommandGenerator : virtual IInterface {
  static constexpr TGUID IID = QXGuid("{3E9B315B-F456-4175-A864-B2573C4A2107}");
  virtual TQXPhysFillRowOptions GetFillRowOptions() = 0;
  virtual TQXPhysCommandGeneratorOptions GetGenOptions() = 0;
  virtual TQXPhysCommandGeneratorFlags GetFlags() = 0;
  virtual TQXParams* GetParams() = 0;
  virtual TQXDatSRow* GetRow() = 0;
  virtual TQXDatSTable* GetTable() = 0;
  virtual TQXUpdateRowOptions GetUpdateRowOptions() = 0;
  virtual void SetParams(TQXParams* AValue) = 0;
  virtual void SetRow(TQXDatSRow* AValue) = 0;
  virtual void SetTable(TQXDatSTable* AValue) = 0;
  virtual void SetUpdateRowOptions(TQXUpdateRowOptions AValue) = 0;
  virtual TQXDatSColumn* GetCol() = 0;
  virtual void SetCol(TQXDatSColumn* AValue) = 0;
  virtual void SetFillRowOptions(TQXPhysFillRowOptions AValue) = 0;
  virtual void SetGenOptions(TQXPhysCommandGeneratorOptions AValue) = 0;
  virtual TQXPhysCommandKind GetCommandKind() = 0;
  virtual int GetSQLOrderByPos() = 0;
  virtual IPtr<IQXStanOptions> GetOptions() = 0;
  virtual void SetOptions(IQXStanOptions* AValue) = 0;
  virtual IPtr<IQXPhysMappingHandler> GetMappingHandler() = 0;
  virtual void SetMappingHandler(IQXPhysMappingHandler* AValue) = 0;
  virtual String GenerateDelete() = 0;
  virtual String GenerateDeleteAll(bool ANoUndo) = 0;
  virtual String GenerateInsert() = 0;
  virtual String GenerateLock() = 0;
  virtual String GenerateSavepoint(const String& AName) = 0;
  virtual String GenerateRollbackToSavepoint(const String& AName) = 0;
  virtual String GenerateCommitSavepoint(const String& AName) = 0;
  virtual String GenerateSelect(bool ARequired) = 0;
  virtual String GenerateUnLock() = 0;
  virtual String GenerateUpdate() = 0;
  virtual String GenerateUpdateHBlobs() = 0;
  virtual String GenerateFetchGenerators() = 0;
  virtual String GenerateReadGenerator(const String& AName, const String& AAlias, bool ANextValue,
                                       bool AFullSelect) = 0;
  virtual String GenerateCall(const String& AName) = 0;
  virtual String GenerateEval(const String& AExpression) = 0;
  virtual String GeneratePing() = 0;
  virtual String GenerateSelectTable(const TQXPhysTableParams& ATableParams) = 0;
  virtual String GenerateStoredProcParams(const String& ACatalog, const String& ASchema, const String& APackage,
                                          const String& AProc, uint16_t AOverload) = 0;
  // ASPUsage: skStoredProcWithCrs or skStoredProcNoCrs turns a plain procedure call into that kind.
  virtual String GenerateStoredProcCall(const String& ACatalog, const String& ASchema, const String& APackage,
                                        const String& AProc, TQXPhysCommandKind ASPUsage) = 0;
  virtual String GenerateSelectMetaInfo(TQXPhysMetaInfoKind AKind, const String& ACatalog, const String& ASchema,
                                        const String& ABaseObject, const String& AObject,
                                        const String& AWildcard, TQXPhysObjectScopes AObjectScopes,
                                        TQXPhysTableKinds ATableKinds, uint16_t AOverload) = 0;
  virtual String GenerateLimitSelect(const String& ASQL, int ASkip, int ARows, bool AOneMore) = 0;
  virtual String GenerateCountSelect(const String& ASQL) = 0;
};

// Maps result sets and their columns to local tables and columns: each operation answers mrMapped
// with the mapping, mrNotMapped, or mrDefault to let the caller decide. The outputs it does not
// know keep the caller's values.
struct IQXPhysMappingHandler : virtual IInterface {
  static constexpr TGUID IID = QXGuid("{3E9B315B-F456-4175-A864-B2573C4A2108}");
  // ATable: the result set's name or position.
  virtual TQXPhysMappingResult MapRecordSet(const Variant& ATable, TQXPhysNameKind ATableKind, int& ASourceID,
                                            String& ASourceName, String& ADatSName, String& AUpdateName,
                                            TQXDatSTable*& ADatSTable) = 0;
  // ATable: the result set's name or position; AColumn: the column's name or position.
  virtual TQXPhysMappingResult MapRecordSetColumn(const Variant& ATable, TQXPhysNameKind ATableKind,
                                                  const Variant& AColumn, TQXPhysNameKind AColumnKind,
                                                  int& ASourceID, String& ASourceName, String& ADatSName,
                                                  String& AUpdateName, TQXDatSColumn*& ADatSColumn) = 0;
};

// One SQL command or stored procedure.
struct IQXPhysCommand : virtual IInterface {
  static constexpr TGUID IID = QXGuid("{3E9B315B-F456-4175-A864-B2573C4A2109}");
  virtual String GetSchemaName() = 0;
  virtual String GetCatalogName() = 0;
  virtual String GetBaseObjectName() = 0;
  virtual IPtr<IQXPhysConnection> GetConnection() = 0;
  virtual IPtr<IQXStanOptions> GetOptions() = 0;
  virtual TQXPhysCommandState GetState() = 0;
  virtual String GetCommandText() = 0;
  virtual TQXPhysCommandKind GetCommandKind() = 0;
  virtual TQXParams* GetParams() = 0;
  virtual TQXMacros* GetMacros() = 0;
  virtual uint16_t GetOverload() = 0;
  virtual bool GetNextRecordSet() = 0;
  virtual IPtr<IQXStanErrorHandler> GetErrorHandler() = 0;
  virtual String GetSourceObjectName() = 0;
  virtual String GetSourceRecordSetName() = 0;
  virtual int GetRowsAffected() = 0;
  virtual bool GetRowsAffectedReal() = 0;
  virtual TQXErrorAction GetErrorAction() = 0;
  virtual IPtr<IQXPhysMappingHandler> GetMappingHandler() = 0;
  virtual int GetSQLOrderByPos() = 0;
  virtual TObject* GetCliObj() = 0;
  virtual IPtr<IQXPhysTransaction> GetTransaction() = 0;
  virtual String GetSQLText() = 0;
  virtual IPtr<IQXPhysCommandStateHandler> GetStateHandler() = 0;
  virtual void SetSchemaName(const String& AValue) = 0;
  virtual void SetCatalogName(const String& AValue) = 0;
  virtual void SetBaseObjectName(const String& AValue) = 0;
  virtual void SetOptions(IQXStanOptions* AValue) = 0;
  virtual void SetCommandText(const String& AValue) = 0;
  virtual void SetCommandKind(TQXPhysCommandKind AValue) = 0;
  virtual void SetSourceObjectName(const String& AValue) = 0;
  virtual void SetSourceRecordSetName(const String& AValue) = 0;
  virtual void SetNextRecordSet(bool AValue) = 0;
  virtual void SetErrorHandler(IQXStanErrorHandler* AValue) = 0;
  virtual void SetOverload(uint16_t AValue) = 0;
  virtual void SetMappingHandler(IQXPhysMappingHandler* AValue) = 0;
  virtual void SetTransaction(IQXPhysTransaction* AValue) = 0;
  virtual void SetStateHandler(IQXPhysCommandStateHandler* AValue) = 0;
  virtual void SetMacros(TQXMacros* AValue) = 0;
  virtual void SetParams(TQXParams* AValue) = 0;
  virtual void AbortJob(bool AWait) = 0;
  // A flag of the caller's that every execution, open and fetch reads once it runs (from then on
  // AbortJob reaches it): set, the operation stops with an ekCmdAborted error before the driver
  // runs anything. An abort asked for just before the operation starts is so not lost. Nil: none.
  virtual void SetPendingAbort(const std::atomic<bool>* AFlag) = 0;
  virtual void Close() = 0;
  virtual void CloseAll() = 0;
  virtual void CheckAsyncProgress() = 0;
  virtual void Disconnect() = 0;
  virtual TQXDatSTable* Define(TQXDatSManager* ADatSManager, TQXDatSTable* ATable,
                               TQXPhysMetaInfoMergeMode AMetaInfoMergeMode) = 0;
  virtual TQXDatSTable* Define(TQXDatSTable* ATable,
                               TQXPhysMetaInfoMergeMode AMetaInfoMergeMode) = 0;
  virtual void Execute(int ATimes, int AOffset, bool ABlocked) = 0;
  virtual void Fetch(TQXDatSTable* ATable, bool AAll, bool ABlocked) = 0;
  virtual void Fetch(TQXDatSManager* ADatSManager,
                     TQXPhysMetaInfoMergeMode AMetaInfoMergeMode) = 0;
  virtual void Open(bool ABlocked) = 0;
  virtual void Prepare(const String& ACommandText, bool ACreateItems) = 0;
  virtual void Unprepare() = 0;
};

// A command that returns catalog metadata.
struct IQXPhysMetaInfoCommand : IQXPhysCommand {
  QX_INTERFACE_PARENT(IQXPhysCommand)
  static constexpr TGUID IID = QXGuid("{3E9B315B-F456-4175-A864-B2573C4A2110}");
  virtual TQXPhysMetaInfoKind GetMetaInfoKind() = 0;
  virtual void SetMetaInfoKind(TQXPhysMetaInfoKind AValue) = 0;
  virtual TQXPhysTableKinds GetTableKinds() = 0;
  virtual void SetTableKinds(TQXPhysTableKinds AValue) = 0;
  virtual String GetWildcard() = 0;
  virtual void SetWildcard(const String& AValue) = 0;
  virtual TQXPhysObjectScopes GetObjectScopes() = 0;
  virtual void SetObjectScopes(TQXPhysObjectScopes AValue) = 0;
};

// A driver's interactive connection set-up; true when the definition was set up.
struct IQXPhysDriverConnectionWizard : virtual IInterface {
  static constexpr TGUID IID = QXGuid("{3E9B315B-F456-4175-A864-B2573C4A2111}");
  virtual bool RunConnectionWizard(IQXStanConnectionDef* AConnectionDef) = 0;
};

// Decides what happens when a connection is lost.
struct IQXPhysConnectionRecoveryHandler : virtual IInterface {
  static constexpr TGUID IID = QXGuid("{3E9B315B-F456-4175-A864-B2573C4A2112}");
  virtual void HandleConnectionRecover(IQXStanObject* AInitiator, Exception* AException,
                                       TQXPhysConnectionRecoverAction& AAction) = 0;
  virtual void HandleConnectionRestored() = 0;
  virtual void HandleConnectionLosted() = 0;
};

// One transaction of a connection.
struct IQXPhysTransaction : virtual IInterface {
  static constexpr TGUID IID = QXGuid("{3E9B315B-F456-4175-A864-B2573C4A2113}");
  virtual TQXTxOptions* GetOptions() = 0;
  virtual bool GetActive() = 0;
  virtual uint32_t GetSerialID() = 0;
  virtual uint32_t GetTopSerialID() = 0;
  virtual int GetNestingLevel() = 0;
  virtual TObject* GetCliObj() = 0;
  virtual IPtr<IQXPhysConnection> GetConnection() = 0;
  virtual TQXPhysTransactionState GetState() = 0;
  virtual void SetOptions(TQXTxOptions* AValue) = 0;
  // Answers the serial ID of the new level.
  virtual uint32_t StartTransaction() = 0;
  virtual void Commit() = 0;
  virtual void CommitRetaining() = 0;
  virtual void Rollback() = 0;
  virtual void RollbackRetaining() = 0;
  virtual void LockAutoStop() = 0;
  virtual void UnlockAutoStop(bool ACommit, bool AAllowStop) = 0;
  virtual void AddStateHandler(IQXPhysTransactionStateHandler* AHandler) = 0;
  virtual void RemoveStateHandler(IQXPhysTransactionStateHandler* AHandler) = 0;
  virtual void Disconnect() = 0;
};

// Adds to the completion handler the notice that a command was unprepared.
struct IQXPhysCommandStateHandler : IQXStanAsyncHandler {
  QX_INTERFACE_PARENT(IQXStanAsyncHandler)
  static constexpr TGUID IID = QXGuid("{3E9B315B-F456-4175-A864-B2573C4A2114}");
  virtual void HandleUnprepare() = 0;
};

// Told by a transaction before it disconnects its commands and around each transaction operation.
struct IQXPhysTransactionStateHandler : virtual IInterface {
  static constexpr TGUID IID = QXGuid("{3E9B315B-F456-4175-A864-B2573C4A2115}");
  virtual void HandleDisconnectCommands(TQXPhysDisconnectFilter AFilter, TQXPhysDisconnectMode AMode) = 0;
  virtual void HandleTxOperation(TQXPhysTransactionState AOperation, bool ABefore) = 0;
};

// Receives database events and event time-outs.
struct IQXPhysEventHandler : virtual IInterface {
  static constexpr TGUID IID = QXGuid("{3E9B315B-F456-4175-A864-B2573C4A2116}");
  virtual void HandleEvent(const String& AEventName, const Variant& AArgument) = 0;
  virtual void HandleTimeout(bool& AContinue) = 0;
};

// Registers for and signals database events.
struct IQXPhysEventAlerter : virtual IInterface {
  static constexpr TGUID IID = QXGuid("{3E9B315B-F456-4175-A864-B2573C4A2117}");
  virtual IPtr<IQXPhysConnection> GetConnection() = 0;
  virtual TQXPhysEventAlerterState GetState() = 0;
  virtual String GetKind() = 0;
  virtual TQXEventAlerterOptions* GetOptions() = 0;
  virtual TStringList* GetNames() = 0;
  virtual IPtr<IQXPhysEventHandler> GetHandler() = 0;
  virtual void SetOptions(TQXEventAlerterOptions* AValue) = 0;
  virtual void SetNames(TStrings* AValue) = 0;
  virtual void SetHandler(IQXPhysEventHandler* AValue) = 0;
  virtual void Register() = 0;
  virtual void Unregister() = 0;
  virtual void Signal(const String& AEvent, const Variant& AArgument) = 0;
};

// Gives SQL over local datasets access to one dataset.
struct IQXPhysLocalQueryAdapter : virtual IInterface {
  static constexpr TGUID IID = QXGuid("{3E9B315B-F456-4175-A864-B2573C4A2118}");
  virtual TQXPhysLocalQueryAdapterFeatures GetFeatures() = 0;
  virtual bool GetCachedUpdates() = 0;
  virtual void SetCachedUpdates(bool AValue) = 0;
  virtual int GetSavePoint() = 0;
  virtual void SetSavePoint(int AValue) = 0;
  virtual String GetIndexFieldNames() = 0;
  virtual void SetIndexFieldNames(const String& AValue) = 0;
  // The dataset the adapter gives access to.
  virtual TDataSet* GetDataSet() = 0;
  // Answers the number of rows that failed.
  virtual int ApplyUpdates(int AMaxErrors) = 0;
  virtual void CommitUpdates() = 0;
  // The values go to the index fields in order; their number is known only at run time.
  virtual void SetRange(const TQXVariantArray& AStartValues, const TQXVariantArray& AEndValues,
                        bool AStartExclusive, bool AEndExclusive) = 0;
  virtual void CancelRange() = 0;
};

// Finds and reads the datasets that SQL over local datasets names.
struct IQXPhysSQLHandler : virtual IInterface {
  static constexpr TGUID IID = QXGuid("{3E9B315B-F456-4175-A864-B2573C4A2119}");
  // The adapter of the dataset a table of that schema and name stands for; nil when the handler
  // knows none.
  virtual IPtr<IQXPhysLocalQueryAdapter> FindDataSet(const String& ASchemaName, const String& ATableName) = 0;
  virtual bool DataSetNotFound(const String& AObjectName) = 0;
  virtual void ReadDataSet(const String& ASchemaName, const String& ATableName, TObject* ADataSet) = 0;
};

// ---------------------------------------------------------------------------------------------
// Routines

// What a fetch with these options fills into a row: without options blobs, details and data;
// otherwise data, with blobs and details as the fetch items ask.
TQXPhysFillRowOptions QXGetFillRowOptions(const TQXFetchOptions* AOptions);

// ---------------------------------------------------------------------------------------------
// The driver manager

// The driver manager, a singleton: every call answers the same object. Raises the missing-factory
// error (its hint names the driver-link component) when no driver manager is registered; answers
// nil once the factory registry has terminated.
IPtr<IQXPhysManager> QXPhysManager();

}  // namespace Quonix
