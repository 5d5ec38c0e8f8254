// Shared identifiers, enumerations and the foundation's interfaces.
#pragma once

#include <memory>
#include <vector>

#include "RtlClasses.h"
#include "RtlFormat.h"
#include "RtlIntf.h"
#include "RtlString.h"

namespace Quonix {

class Variant;
class TCustomIniFile;

// ---------------------------------------------------------------------------------------------
// Constants

inline constexpr int64_t C_QX_MaxInt64 = 9223372036854775807LL;
inline constexpr int64_t C_QX_MinInt64 = -9223372036854775807LL;

// ---------------------------------------------------------------------------------------------
// Small shared types

using TQXStringArray = std::vector<String>;
using TQXVariantArray = std::vector<Variant>;
// A set of 8-bit characters.
using TQXCharSet = TSysCharSet;
// A date-time as the platform holds it: days since 1899-12-30, the time of day as the fraction.
using TQXDateTimeAlias = TDateTime;

// Eight bytes with three views; the column's data type says which one is valid: dtDate uses Date
// (day number, 1 = 0001-01-01), dtTime uses Time (milliseconds since midnight), dtDateTime uses
// DateTime.
struct TQXDateTimeData {
  union {
    int32_t Date;
    int32_t Time;
    TQXDateTimeAlias DateTime;
  };
  TQXDateTimeData() : DateTime() {}
};
static_assert(sizeof(TQXDateTimeData) == 8);

// The characters that split and quote text in lists of names; 0 stands for "none".
struct TQXParseFmtSettings {
  WideChar FDelimiter = 0;
  WideChar FQuote = 0;
  WideChar FQuote1 = 0;
  WideChar FQuote2 = 0;
};

// ---------------------------------------------------------------------------------------------
// Enumerations. The declared order is part of the contract: values compare by ordinal, sets are
// bit sets by ordinal and some storage versions write ordinals.

// The library's data types; the row storage width of each is fixed by the row layout.
QX_ENUM(TQXDataType, dtUnknown, dtBoolean, dtSByte, dtInt16, dtInt32, dtInt64, dtByte, dtUInt16, dtUInt32,
        dtUInt64, dtSingle, dtDouble, dtExtended, dtCurrency, dtBCD, dtFmtBCD, dtDateTime, dtTime, dtDate,
        dtDateTimeStamp, dtTimeIntervalFull, dtTimeIntervalYM, dtTimeIntervalDS, dtAnsiString, dtWideString,
        dtByteString, dtBlob, dtMemo, dtWideMemo, dtXML, dtHBlob, dtHMemo, dtWideHMemo, dtHBFile, dtRowSetRef,
        dtCursorRef, dtRowRef, dtArrayRef, dtParentRowRef, dtGUID, dtObject)

// Attributes of a column.
QX_ENUM(TQXDataAttribute, caSearchable, caAllowNull, caFixedLen, caBlobData, caReadOnly, caAutoInc, caROWID,
        caDefault, caRowVersion, caInternal, caCalculated, caVolatile, caUnnamed, caVirtual, caBase, caExpr)
using TQXDataAttributes = TQXSet<TQXDataAttribute>;

// Options of a column.
QX_ENUM(TQXDataOption, coAllowNull, coUnique, coReadOnly, coInUpdate, coInWhere, coInKey, coAfterInsChanged,
        coAfterUpdChanged)
using TQXDataOptions = TQXSet<TQXDataOption>;

// Options of value comparison.
QX_ENUM(TQXCompareDataOption, coNoCase, coPartial, coNullFirst, coDescNullLast, coDescending, coCache,
        coNullsNotEqual, coNoSymbols)
using TQXCompareDataOptions = TQXSet<TQXCompareDataOption>;

QX_ENUM(TQXSortOption, soNoCase, soNullFirst, soDescNullLast, soDescending, soUnique, soPrimary, soNoSymbols)
using TQXSortOptions = TQXSet<TQXSortOption>;

QX_ENUM(TQXLocateOption, loPartial, loNearest, loNoCase, loLast, loExcludeKeyRow, loUseRowID, loFromCurrent,
        loBackward)
using TQXLocateOptions = TQXSet<TQXLocateOption>;

// sfAuto chooses by file extension.
QX_ENUM(TQXStorageFormat, sfAuto, sfXML, sfBinary)
// What a dataset stores: rows, pending changes, table structure.
QX_ENUM(TQXStoreItem, siData, siDelta, siMeta)
using TQXStoreItems = TQXSet<TQXStoreItem>;

QX_ENUM(TQXEncoding, ecANSI, ecUTF8, ecUTF16, ecDefault)
// elWindows CR LF, elUnix LF, elMac CR.
QX_ENUM(TQXTextEndOfLine, elDefault, elWindows, elUnix, elMac)

QX_ENUM(TQXDefinitionState, asAdded, asModified, asDeleted, asLoading, asLoaded)
QX_ENUM(TQXDefinitionStyle, atPersistent, atPrivate, atTemporary)

// What to do after a failure.
QX_ENUM(TQXErrorAction, eaFail, eaSkip, eaRetry, eaApplied, eaDefault, eaExitSuccess, eaExitFailure)

QX_ENUM(TQXParserOption, poCheck, poAggregate, poDefaultExpr, poFieldNameGiven)
using TQXParserOptions = TQXSet<TQXParserOption>;
QX_ENUM(TQXExpressionOption, ekNoCase, ekPartial)
using TQXExpressionOptions = TQXSet<TQXExpressionOption>;
QX_ENUM(TQXExpressionScopeKind, ckUnknown, ckField, ckAgg, ckConst)
QX_ENUM(TQXAggregateKind, akSum, akAvg, akCount, akMin, akMax, akFirst, akLast)

QX_ENUM(TQXStanAsyncMode, amBlocking, amNonBlocking, amCancelDialog, amAsync)
QX_ENUM(TQXStanAsyncState, asInactive, asExecuting, asFinished, asFailed, asAborted, asExpired)

// The database kind that selects the SQL dialect (mkASA SQL Anywhere, mkADS Advantage,
// mkInterbase InterBase and Firebird).
QX_ENUM(TQXRDBMSKind, mkUnknown, mkOracle, mkMSSQL, mkMSAccess, mkMySQL, mkDB2, mkASA, mkADS, mkInterbase,
        mkSQLite, mkPostgreSQL, mkNexus, mkDataSnap, mkOther)

// The kinds of traced events.
QX_ENUM(TQXMoniEventKind, ekLiveCycle, ekError, ekConnConnect, ekConnTransact, ekConnService, ekCmdPrepare,
        ekCmdExecute, ekCmdDataIn, ekCmdDataOut, ekAdaptUpdate, ekVendor, ekComponent)
using TQXMoniEventKinds = TQXSet<TQXMoniEventKind>;
QX_ENUM(TQXMoniEventStep, esStart, esProgress, esEnd)
QX_ENUM(TQXMoniTracing, eaAuto, eaTrue, eaFalse)

// The kinds of items an object reports to the monitor.
QX_ENUM(TQXMoniAdapterItemKind, ikSQL, ikParam, ikStat, ikClientInfo, ikSessionInfo, ikQuonixInfo)
using TQXMoniAdapterItemKinds = TQXSet<TQXMoniAdapterItemKind>;

// The columns of a trace file line.
QX_ENUM(TQXTraceFileColumn, tiRefNo, tiTime, tiThreadID, tiClassName, tiObjID, tiMsgText)
using TQXTraceFileColumns = TQXSet<TQXTraceFileColumn>;

// ---------------------------------------------------------------------------------------------
// Interfaces. Operations are declared in their slot order. Interface arguments that the callee
// only uses are raw pointers; interfaces handed out are IPtr.

struct IQXDataStoredObject;
struct IQXStanObject;
struct IQXStanObjectHost;
struct IQXStanDefinition;
struct IQXMoniClient;
struct IQXMoniAdapter;
struct IQXMoniClientOutputHandler;
struct IQXStanExpressionDataSource;
struct IQXStanExpressionEvaluator;
struct IQXStanAsyncHandler;

// Kinds and reasons of the local data engine's notifications (declared with that engine).
enum class TQXDatSNotificationKind;
enum class TQXDatSNotificationReason;

// An object that a dtObject column holds.
struct IQXDataStoredObject : virtual IInterface {
  static constexpr TGUID IID = QXGuid("{3E9B315B-F456-4175-A864-B2573C4A2000}");
  // Negative, zero or positive.
  virtual int Compare(IQXDataStoredObject* AOther, TQXCompareDataOptions AOptions) = 0;
};

// The identity of a library object: its name and its parent in the object tree (dotted names of
// errors and traces), the hooks of a pooled object and its owner.
struct IQXStanObject : virtual IInterface {
  static constexpr TGUID IID = QXGuid("{3E9B315B-F456-4175-A864-B2573C4A2001}");
  virtual String GetName() = 0;
  virtual IPtr<IQXStanObject> GetParent() = 0;
  virtual void BeforeReuse() = 0;
  virtual void AfterReuse() = 0;
  virtual void SetOwner(TObject* AOwner, const String& ARole) = 0;
};

// The host of a resource pool: names the kind of pooled object and creates a new one.
struct IQXStanObjectHost : virtual IInterface {
  static constexpr TGUID IID = QXGuid("{3E9B315B-F456-4175-A864-B2573C4A2002}");
  virtual String GetObjectKindName() = 0;
  virtual void CreateObject(IPtr<IQXStanObject>& AObject) = 0;
};

// The resource pool.
struct IQXStanObjectFactory : virtual IInterface {
  static constexpr TGUID IID = QXGuid("{3E9B315B-F456-4175-A864-B2573C4A2003}");
  virtual void Open(IQXStanObjectHost* AHost, IQXStanDefinition* ADef) = 0;
  virtual void Close() = 0;
  virtual void Acquire(IPtr<IQXStanObject>& AObject) = 0;
  virtual void Release(IQXStanObject* AObject) = 0;
};

// A monitor client that receives trace events. RegisterAdapter answers 0 when the client keeps no
// registry of adapters.
struct IQXMoniClient : virtual IInterface {
  static constexpr TGUID IID = QXGuid("{3E9B315B-F456-4175-A864-B2573C4A2005}");
  virtual bool GetTracing() = 0;
  virtual void SetTracing(bool AValue) = 0;
  virtual String GetName() = 0;
  virtual void SetName(const String& AValue) = 0;
  virtual TQXMoniEventKinds GetEventKinds() = 0;
  virtual void SetEventKinds(TQXMoniEventKinds AValue) = 0;
  virtual IPtr<IQXMoniClientOutputHandler> GetOutputHandler() = 0;
  virtual void SetOutputHandler(IQXMoniClientOutputHandler* AValue) = 0;
  // AArgs are read as name and value pairs.
  virtual void Notify(TQXMoniEventKind AKind, TQXMoniEventStep AStep, TObject* ASender, const String& AMsg,
                      TVarRecList AArgs) = 0;
  virtual uint32_t RegisterAdapter(IQXMoniAdapter* AAdapter) = 0;
  virtual void UnregisterAdapter(IQXMoniAdapter* AAdapter) = 0;
  virtual void AdapterChanged(IQXMoniAdapter* AAdapter) = 0;
  virtual void ResetFailure() = 0;
};

// An object that can be traced: its handle at its monitor client and its items (by index from 0).
struct IQXMoniAdapter : virtual IInterface {
  static constexpr TGUID IID = QXGuid("{3E9B315B-F456-4175-A864-B2573C4A2006}");
  virtual uint32_t GetHandle() = 0;
  virtual int GetItemCount() = 0;
  virtual TQXMoniAdapterItemKinds GetSupportItems() = 0;
  virtual void GetItem(int AIndex, String& AName, Variant& AValue, TQXMoniAdapterItemKind& AKind) = 0;
};

// Sees every library exception of an object before it is raised; may leave it, replace it or
// clear it (set it to null).
struct IQXStanErrorHandler : virtual IInterface {
  static constexpr TGUID IID = QXGuid("{3E9B315B-F456-4175-A864-B2573C4A2007}");
  virtual void HandleException(IQXStanObject* AInitiator, std::unique_ptr<Exception>& AException) = 0;
};

// What an expression reads: variables, sub-aggregate values, the current row and the environment.
struct IQXStanExpressionDataSource : virtual IInterface {
  static constexpr TGUID IID = QXGuid("{3E9B315B-F456-4175-A864-B2573C4A2008}");
  virtual int GetVarIndex(const String& AName) = 0;
  virtual TQXDataType GetVarType(int AIndex) = 0;
  virtual TQXExpressionScopeKind GetVarScope(int AIndex) = 0;
  virtual Variant GetVarData(int AIndex) = 0;
  virtual void SetVarData(int AIndex, const Variant& AValue) = 0;
  virtual Variant GetSubAggregateValue(int AIndex) = 0;
  virtual void* GetPosition() = 0;  // the current row
  virtual void SetPosition(void* AValue) = 0;
  virtual int GetRowNum() = 0;
  virtual String GetDatabase() = 0;
  virtual String GetUser() = 0;
};

// Parses an expression text against a data source into an evaluator.
struct IQXStanExpressionParser : virtual IInterface {
  static constexpr TGUID IID = QXGuid("{3E9B315B-F456-4175-A864-B2573C4A2009}");
  virtual IPtr<IQXStanExpressionDataSource> GetDataSource() = 0;
  virtual IPtr<IQXStanExpressionEvaluator> Prepare(IQXStanExpressionDataSource* ADataSource,
                                                   const String& AExpression, TQXExpressionOptions AOptions,
                                                   TQXParserOptions AParserOptions,
                                                   const String& AFixedColumnName) = 0;
};

// A prepared expression.
struct IQXStanExpressionEvaluator : virtual IInterface {
  static constexpr TGUID IID = QXGuid("{3E9B315B-F456-4175-A864-B2573C4A2010}");
  virtual int GetSubAggregateCount() = 0;
  virtual TQXAggregateKind GetSubAggregateKind(int AIndex) = 0;
  virtual IPtr<IQXStanExpressionDataSource> GetDataSource() = 0;
  virtual TQXDataType GetDataType() = 0;
  // Whether a notification of the local data engine affects the expression.
  virtual bool HandleNotification(TQXDatSNotificationKind AKind, TQXDatSNotificationReason AReason,
                                  intptr_t AParam1, intptr_t AParam2) = 0;
  virtual Variant Evaluate() = 0;
  virtual Variant EvaluateSubAggregateArg(int AIndex) = 0;
};

// Where a definition file is found.
struct IQXStanDefinitionStorage : virtual IInterface {
  static constexpr TGUID IID = QXGuid("{3E9B315B-F456-4175-A864-B2573C4A2012}");
  virtual String GetFileName() = 0;
  virtual void SetFileName(const String& AValue) = 0;
  virtual String GetGlobalFileName() = 0;
  virtual void SetGlobalFileName(const String& AValue) = 0;
  virtual String GetDefaultFileName() = 0;
  virtual void SetDefaultFileName(const String& AValue) = 0;
  // A new INI object over the actual file; the caller owns it.
  virtual std::unique_ptr<TCustomIniFile> CreateIniFile() = 0;
  virtual String ActualFileName() = 0;
};

// A named set of parameter lines with a parent chain.
struct IQXStanDefinition : virtual IInterface {
  static constexpr TGUID IID = QXGuid("{3E9B315B-F456-4175-A864-B2573C4A2013}");
  virtual String GetName() = 0;
  virtual TQXDefinitionState GetState() = 0;
  virtual TQXDefinitionStyle GetStyle() = 0;
  virtual bool GetAsBoolean(const String& AName) = 0;
  virtual int GetAsInteger(const String& AName) = 0;
  virtual String GetAsString(const String& AName) = 0;
  virtual String GetAsPlatformString(const String& AName) = 0;
  virtual IPtr<IQXStanDefinition> GetParentDefinition() = 0;
  virtual TStrings* GetParams() = 0;
  virtual TNotifyEvent GetOnChanging() = 0;
  virtual TNotifyEvent GetOnChanged() = 0;
  virtual bool GetUnprotected() = 0;
  virtual void SetName(const String& AValue) = 0;
  virtual void SetParams(TStrings* AValue) = 0;
  virtual void SetAsBoolean(const String& AName, bool AValue) = 0;
  virtual void SetAsYesNo(const String& AName, bool AValue) = 0;
  virtual void SetAsInteger(const String& AName, int AValue) = 0;
  virtual void SetAsString(const String& AName, const String& AValue) = 0;
  virtual void SetParentDefinition(IQXStanDefinition* AValue) = 0;
  virtual void SetOnChanging(TNotifyEvent AValue) = 0;
  virtual void SetOnChanged(TNotifyEvent AValue) = 0;
  virtual void Apply() = 0;
  virtual void Clear() = 0;
  virtual void Cancel() = 0;
  virtual void Delete() = 0;
  virtual void MarkPersistent() = 0;
  virtual void MarkUnchanged() = 0;
  virtual void ReadFrom(IQXStanDefinition* ADefinition, bool AOverwriteEmpty) = 0;
  virtual String ParseString(const String& AStr, TStrings* AParams) = 0;
  virtual String ParseString(const String& AStr, TStrings* AParams, const TQXParseFmtSettings& AFmt) = 0;
  virtual String BuildString(TStrings* AParams) = 0;
  virtual String BuildString(TStrings* AParams, const TQXParseFmtSettings& AFmt) = 0;
  virtual bool HasValue(const String& AName) = 0;
  virtual bool HasValue(const String& AName, int& ALevel) = 0;
  virtual bool OwnValue(const String& AName) = 0;
  virtual bool IsSpecified(const String& AName) = 0;
  virtual void Protect(uint32_t APassCode, bool ADisableDelete, bool ADisableModify) = 0;
  virtual void TraceParams(IQXMoniClient* AMonitor) = 0;
  virtual void Trace(IQXMoniClient* AMonitor) = 0;
};

// A list of definitions loaded from a file.
struct IQXStanDefinitions : virtual IInterface {
  static constexpr TGUID IID = QXGuid("{3E9B315B-F456-4175-A864-B2573C4A2014}");
  virtual int GetCount() = 0;
  virtual IPtr<IQXStanDefinition> GetItems(int AIndex) = 0;
  virtual bool GetAutoLoad() = 0;
  virtual IPtr<IQXStanDefinitionStorage> GetStorage() = 0;
  virtual bool GetLoaded() = 0;
  virtual TNotifyEvent GetBeforeLoad() = 0;
  virtual TNotifyEvent GetAfterLoad() = 0;
  virtual bool GetUpdatable() = 0;
  virtual void SetAutoLoad(bool AValue) = 0;
  virtual void SetBeforeLoad(TNotifyEvent AValue) = 0;
  virtual void SetAfterLoad(TNotifyEvent AValue) = 0;
  virtual IPtr<IQXStanDefinition> Add() = 0;
  virtual IPtr<IQXStanDefinition> AddTemporary() = 0;
  virtual IPtr<IQXStanDefinition> FindDefinition(const String& AName) = 0;
  virtual IPtr<IQXStanDefinition> DefinitionByName(const String& AName) = 0;
  virtual void Cancel() = 0;
  virtual void Save(bool AIfModified) = 0;
  virtual bool Load() = 0;
  virtual void Clear() = 0;
  virtual void BeginRead() = 0;
  virtual void EndRead() = 0;
  virtual void BeginWrite() = 0;
  virtual void EndWrite() = 0;
};

// A connection definition: typed access to its keys and option streaming.
struct IQXStanConnectionDef : virtual IQXStanDefinition {
  QX_INTERFACE_PARENT(IQXStanDefinition)
  static constexpr TGUID IID = QXGuid("{3E9B315B-F456-4175-A864-B2573C4A2015}");
  virtual bool GetPooled() = 0;
  virtual String GetDriverID() = 0;
  virtual String GetPassword() = 0;
  virtual String GetUserName() = 0;
  virtual String GetDatabase() = 0;
  virtual String GetNewPassword() = 0;
  virtual String GetExpandedDatabase() = 0;
  virtual String GetMonitorBy() = 0;
  virtual String GetServer() = 0;
  virtual int GetPort() = 0;
  virtual bool GetOSAuthent() = 0;
  virtual String GetMetaDefSchema() = 0;
  virtual String GetMetaDefCatalog() = 0;
  virtual void SetPooled(bool AValue) = 0;
  virtual void SetDriverID(const String& AValue) = 0;
  virtual void SetPassword(const String& AValue) = 0;
  virtual void SetUserName(const String& AValue) = 0;
  virtual void SetDatabase(const String& AValue) = 0;
  virtual void SetNewPassword(const String& AValue) = 0;
  virtual void SetMonitorBy(const String& AValue) = 0;
  virtual void SetServer(const String& AValue) = 0;
  virtual void SetPort(int AValue) = 0;
  virtual void SetOSAuthent(bool AValue) = 0;
  virtual void SetMetaDefSchema(const String& AValue) = 0;
  virtual void SetMetaDefCatalog(const String& AValue) = 0;
  virtual void WriteOptions(TObject* AFormatOptions, TObject* AUpdateOptions, TObject* AFetchOptions,
                            TObject* AResourceOptions) = 0;
  virtual void ReadOptions(TObject* AFormatOptions, TObject* AUpdateOptions, TObject* AFetchOptions,
                           TObject* AResourceOptions) = 0;
};

// The list of connection definitions.
struct IQXStanConnectionDefs : virtual IQXStanDefinitions {
  QX_INTERFACE_PARENT(IQXStanDefinitions)
  static constexpr TGUID IID = QXGuid("{3E9B315B-F456-4175-A864-B2573C4A2016}");
  virtual IPtr<IQXStanConnectionDef> GetConnectionDefs(int AIndex) = 0;
  virtual IPtr<IQXStanConnectionDef> AddConnectionDef() = 0;
  virtual IPtr<IQXStanConnectionDef> FindConnectionDef(const String& AName) = 0;
  virtual IPtr<IQXStanConnectionDef> ConnectionDefByName(const String& AName) = 0;
};

// One operation the asynchronous executor runs.
struct IQXStanAsyncOperation : virtual IInterface {
  static constexpr TGUID IID = QXGuid("{3E9B315B-F456-4175-A864-B2573C4A2022}");
  virtual void Execute() = 0;
  virtual void AbortJob() = 0;
  virtual bool AbortSupported() = 0;
};

// The asynchronous executor.
struct IQXStanAsyncExecutor : virtual IInterface {
  static constexpr TGUID IID = QXGuid("{3E9B315B-F456-4175-A864-B2573C4A2023}");
  virtual TQXStanAsyncState GetState() = 0;
  virtual TQXStanAsyncMode GetMode() = 0;
  virtual uint32_t GetTimeout() = 0;
  virtual IPtr<IQXStanAsyncOperation> GetOperation() = 0;
  virtual IPtr<IQXStanAsyncHandler> GetHandler() = 0;
  // The time-out is in milliseconds; the handler may be null.
  virtual void Setup(IQXStanAsyncOperation* AOperation, TQXStanAsyncMode AMode, uint32_t ATimeout,
                     IQXStanAsyncHandler* AHandler, bool ASilentMode) = 0;
  virtual void Run() = 0;
  virtual void AbortJob() = 0;
  virtual void Launched() = 0;
};

// Receives the end of an asynchronous operation: the initiator, the final state and the
// exception, if any.
struct IQXStanAsyncHandler : virtual IInterface {
  static constexpr TGUID IID = QXGuid("{3E9B315B-F456-4175-A864-B2573C4A2025}");
  virtual void HandleFinished(IQXStanObject* AInitiator, TQXStanAsyncState AState, Exception* AException) = 0;
};

// The monitor client that sends traces over TCP to the monitor program.
struct IQXMoniRemoteClient : virtual IQXMoniClient {
  QX_INTERFACE_PARENT(IQXMoniClient)
  static constexpr TGUID IID = QXGuid("{3E9B315B-F456-4175-A864-B2573C4A2026}");
  virtual String GetHost() = 0;
  virtual void SetHost(const String& AValue) = 0;
  virtual int GetPort() = 0;
  virtual void SetPort(int AValue) = 0;
  virtual int GetTimeout() = 0;
  virtual void SetTimeout(int AValue) = 0;
};

// The monitor client that hands trace lines to application code; it adds no operation.
struct IQXMoniCustomClient : virtual IQXMoniClient {
  QX_INTERFACE_PARENT(IQXMoniClient)
  static constexpr TGUID IID = QXGuid("{3E9B315B-F456-4175-A864-B2573C4A2030}");
};

// The monitor client that writes a trace file.
struct IQXMoniFlatFileClient : virtual IQXMoniCustomClient {
  QX_INTERFACE_PARENT(IQXMoniCustomClient)
  static constexpr TGUID IID = QXGuid("{3E9B315B-F456-4175-A864-B2573C4A2027}");
  virtual String GetFileName() = 0;
  virtual void SetFileName(const String& AValue) = 0;
  virtual bool GetFileAppend() = 0;
  virtual void SetFileAppend(bool AValue) = 0;
  virtual TQXTraceFileColumns GetFileColumns() = 0;
  virtual void SetFileColumns(TQXTraceFileColumns AValue) = 0;
  virtual TQXEncoding GetFileEncoding() = 0;
  virtual void SetFileEncoding(TQXEncoding AValue) = 0;
};

// Receives each trace line of a custom client.
struct IQXMoniClientOutputHandler : virtual IInterface {
  static constexpr TGUID IID = QXGuid("{3E9B315B-F456-4175-A864-B2573C4A2028}");
  virtual void HandleOutput(const String& AClassName, const String& AObjName, const String& AMessage) = 0;
};

// Links a factory-made object to a component, so that queries the object cannot answer go to it.
struct IQXStanComponentReference : virtual IInterface {
  static constexpr TGUID IID = QXGuid("{3E9B315B-F456-4175-A864-B2573C4A2029}");
  virtual void SetComponentReference(IInterfaceComponentReference* value) = 0;
};

// ---------------------------------------------------------------------------------------------
// Components and monitor adapters

// The base class of the library's non-visual components.
class TQXComponent : public TComponent {
  QX_COMPONENT_CLASS(TQXComponent, TComponent)
 public:
  explicit TQXComponent(TComponent* AOwner = nullptr) : TComponent(AOwner) {}
};

// Stands for a component in the object tree of names (errors and traces), so that a traced
// object owned by a component is named after it.
class TQXMoniAdapterComponentProxy : public TInterfacedObject, public IQXStanObject {
  QX_CLASS(TQXMoniAdapterComponentProxy, TInterfacedObject)
  QX_INTERFACES(TInterfacedObject, IQXStanObject)
 public:
  // The component is not owned and must outlive the proxy.
  explicit TQXMoniAdapterComponentProxy(TComponent* AComp) : FComp(AComp) {}

  // The component's name path; when empty, its class name and address: "TFoo($0000...)".
  String GetName() override;
  // Null for a component without an owner or owned by the application object; otherwise the
  // owner's own IQXStanObject, or a proxy for the owner.
  IPtr<IQXStanObject> GetParent() override;
  void BeforeReuse() override {}
  void AfterReuse() override {}
  void SetOwner(TObject* AOwner, const String& ARole) override {}

 private:
  TComponent* FComp;
};

// The part of a traced object that deals with its monitor client: registration of the object
// (which offers IQXMoniAdapter) and the object's name and parent for the monitor.
class TQXMoniAdapterHelper : public TObject {
  QX_CLASS(TQXMoniAdapterHelper, TObject)
 public:
  TQXMoniAdapterHelper(TObject* AAdaptedObj, TObject* AParentObj) : FAdaptedObj(AAdaptedObj), FParentObj(AParentObj) {}
  // Unregisters the traced object from its client when it is registered.
  ~TQXMoniAdapterHelper() override;
  TQXMoniAdapterHelper(const TQXMoniAdapterHelper&) = delete;
  TQXMoniAdapterHelper& operator=(const TQXMoniAdapterHelper&) = delete;

  // A component owner is represented by a proxy; any other owner becomes the parent object.
  void SetOwner(TObject* AOwner, const String& ARole);
  bool GetIsRegistered() const { return FHandle != 0; }
  // Registers the traced object with a client that traces; does nothing when already
  // registered. A client without a registry answers handle 0 and leaves the object unregistered.
  void RegisterClient(IQXMoniClient* AMoniClient);
  // The handle becomes 0 also when the client fails.
  void UnRegisterClient();
  // "<role>: " (with a role) followed by the proxy's name, or by the traced object's class name
  // and address: "TFoo($0000...)".
  String GetName() const;
  IPtr<IQXStanObject> GetParent() const;
  // The object whose IQXStanObject is the parent (none while a component owner stands in).
  TObject* GetParentObj() const { return FParentObj; }
  void SetParentObj(TObject* AValue) { FParentObj = AValue; }

  uint32_t GetHandle() const { return FHandle; }
  IQXMoniClient* GetMoniClient() const { return FMoniClient.Get(); }

 private:
  IPtr<IQXStanObject> FProxy;
  String FRole;
  uint32_t FHandle = 0;
  TObject* FAdaptedObj;
  TObject* FParentObj;
  IPtr<IQXMoniClient> FMoniClient;

  IQXMoniAdapter* Adapter() const;
};

}  // namespace Quonix
