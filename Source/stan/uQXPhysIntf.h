// Shared declarations of the physical layer: enumerations, the database-kind tables and the
// records that cross the physical layer's interfaces.
#pragma once

#include <array>
#include <functional>

#include "uQXStanIntf.h"

namespace Quonix {

class TQXDatSRow;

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
QX_ENUM(TQXPhysEncodeOption, eoQuote, eoNormalize, eoBeautify)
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
};

// Chooses the commands a disconnect concerns: takes a command's client object and answers
// whether the disconnect applies to it. An empty filter accepts everything.
using TQXPhysDisconnectFilter = std::function<bool(TObject* AObject)>;

}  // namespace Quonix
