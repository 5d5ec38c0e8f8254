// Shared identifiers, enumerations and the foundation's interfaces.
#pragma once

#include <vector>

#include "RtlIntf.h"
#include "RtlString.h"

namespace Quonix {

class Variant;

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
// Interfaces

// Links a factory-made object to a component, so that queries the object cannot answer go to it.
struct IQXStanComponentReference : virtual IInterface {
  static constexpr TGUID IID = QXGuid("{3E9B315B-F456-4175-A864-B2573C4A2029}");
  virtual void SetComponentReference(IInterfaceComponentReference* value) = 0;
};

}  // namespace Quonix
