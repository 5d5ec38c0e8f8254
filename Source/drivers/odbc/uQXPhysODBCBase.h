// The bridge between the physical layer's driver contract and the ODBC wrapper: the base classes
// every driver built on ODBC derives from (the generic ODBC driver, and the drivers of databases
// that are reached through their vendors' ODBC drivers).
//
//   IQXPhysODBCDriver            what a driver on ODBC tells its services: its ODBC driver and the
//                                extra connection-string keywords
//   TQXPhysODBCCliHandles        the environment and connection handles a connection lends
//   TQXPhysODBCBaseDriverLink    the driver link with ODBCDriver and ODBCAdvanced, the installed
//                                drivers and data sources
//   TQXPhysODBCBaseService       the base of the driver services: one request of the setup library
//   TQXPhysODBCDriverBase        the driver: the process's binding of the driver manager, an
//                                environment for lists and the wizard, the keyword map and the
//                                connection string it builds
//   TQXPhysODBCConnectionBase    one ODBC connection in an environment of its own
//   TQXPhysODBCTransaction       the connection's auto-commit, access mode, isolation, commit and
//                                rollback
//   TQXPhysODBCCommand           a statement, procedure call or catalog request on an ODBC
//                                statement: types mapped, parameters bound (also as arrays), results
//                                walked and fetched in blocks into local tables
//
// Files: uQXPhysODBCBase_Driver.cpp (link, service, driver), uQXPhysODBCBase_Connection.cpp
// (connection), uQXPhysODBCBase_Transaction.cpp (transaction), uQXPhysODBCBase_Command.cpp
// (command).
//
// Threads: a driver object is used under the manager's and its own lock; each connection has its
// own environment and ODBC connection and is used by one thread at a time. Nothing here takes a
// lock of its own; the binding guards itself.
#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "uQXPhysManager.h"
#include "uQXPhysManager_Connection.h"
#include "uQXPhysManager_Transaction.h"
#include "uQXPhysODBCBase_Mapping.h"
#include "uQXPhysODBCBase_Options.h"
#include "uQXPhysODBCWrapper.h"

namespace Quonix {

class TQXPhysODBCDriverBase;
class TQXPhysODBCConnectionBase;
struct TQXDatSFetchPlace;

// ---------------------------------------------------------------------------------------------
// The driver interface and the handle record

// Every driver on ODBC answers which ODBC driver it uses and the keywords it adds to every
// connection string; a service learns them through its driver link.
struct IQXPhysODBCDriver : virtual IInterface {
  static constexpr TGUID IID = QXGuid("{A52C2247-E07C-4BEB-821B-6DF097828ED0}");
  virtual String GetODBCDriver() = 0;
  virtual String GetODBCAdvanced() = 0;
};

// The environment and the connection handle: what a connection lends as its client handle, and
// what an application that hands an open ODBC connection to the library passes as the shared one.
struct TQXPhysODBCCliHandles {
  SQLHENV FEnvironment = SQL_NULL_HENV;
  SQLHDBC FConnection = SQL_NULL_HDBC;
};

// ---------------------------------------------------------------------------------------------
// Driver link and service base

class TQXPhysODBCBaseDriverLink : public TQXPhysDriverLink {
  QX_COMPONENT_CLASS(TQXPhysODBCBaseDriverLink, TQXPhysDriverLink)
  QX_PUBLISHED()
 public:
  explicit TQXPhysODBCBaseDriverLink(TComponent* AOwner = nullptr) : TQXPhysDriverLink(AOwner) {}

  // The base's answer, or ODBCDriver or ODBCAdvanced is set.
  bool IsConfigured() override;
  // The base's keys, then "ODBCDriver" and "ODBCAdvanced" when set.
  void ApplyTo(IQXStanDefinition* ADef) override;

  // The descriptions of the installed ODBC drivers, first to last, through the link's driver
  // (the manager opened and the driver employed for the call).
  void GetDrivers(TStrings* AList);
  // The data source names; with AWithDescription each as "name=description".
  void GetDSNs(TStrings* AList, bool AWithDescription);

  const String& GetODBCDriver() const { return FODBCDriver; }
  void SetODBCDriver(const String& AValue) { FODBCDriver = AValue; }
  const String& GetODBCAdvanced() const { return FODBCAdvanced; }
  void SetODBCAdvanced(const String& AValue) { FODBCAdvanced = AValue; }

 private:
  String FODBCDriver;
  String FODBCAdvanced;

  // Fills AList with what AStep reads from the link's driver's environment, from the first entry.
  void List(TStrings* AList, const std::function<bool(TODBCEnvironment*, bool, String&)>& AStep);
};

// The base of the services of drivers on ODBC: their driver's environment and binding, and the
// data-source requests of the setup library.
class TQXPhysODBCBaseService : public TQXPhysDriverService {
  QX_COMPONENT_CLASS(TQXPhysODBCBaseService, TQXPhysDriverService)
 public:
  explicit TQXPhysODBCBaseService(TComponent* AOwner = nullptr) : TQXPhysDriverService(AOwner) {}

  // The linked driver's environment (its client object; a driver whose client object holds more
  // answers the environment in it) and the binding it uses.
  virtual TODBCEnvironment* GetEnv();
  TODBCLib* GetLib();
  // One request of SQLConfigDataSource without a window (ODBC_ADD_DSN ...) for ADriver with the
  // attributes ("key=value" pairs, several separated by null characters, as the setup library
  // takes them; the list's end is added). A refusal raises EODBCNativeException with one item per installer record (code, message), the
  // first record's message as its own, on behalf of the service.
  void ExecuteBase(uint16_t ARequest, const String& ADriver, const String& AAttributes);
};

// ---------------------------------------------------------------------------------------------
// Driver

// The connection string of ADef for the driver manager: AKeywords (the driver's keyword map)
// applied to the definition, a Database holding "=" merged in as a connection string of its own
// (its keywords become parameters of their own names beside the definition's own parameters, and
// the map decides which are written), the definition's ODBCAdvanced (else AODBCAdvanced)
// appended, and "DRIVER=" with AODBCDriver put first when the string names no data source (no DSN
// and no FIL keyword, whichever parameter wrote it). The mapped pairs are written by the ODBC
// rule (braces where needed, only "}" doubled inside them), the keywords that choose the target
// (data source, driver, database, server, host, port) first; a value holding ";" before "="
// raises 1208, as a driver that cuts at every ";" would read a keyword in it. A value under a raw
// keyword that cannot be written unbraced raises 256.
String QXODBCBuildConnectString(IQXStanConnectionDef* AConnectionDef, TStrings* AKeywords, const String& AODBCDriver,
                                const String& AODBCAdvanced);

// The object a driver's message names: the text between its first two AQuote characters; false
// (AObject untouched) when it has fewer than two.
bool QXODBCQuotedName(const String& AMessage, char16_t AQuote, String& AObject);

// A driver's native error number with the error kind it stands for; FObject: its message names
// the object, quoted.
struct TQXODBCNativeCode {
  int FNative;
  TQXCommandExceptionKind FKind;
  bool FObject;
};
// Looks ANative up in ACodes. Found: AKind takes the entry's kind and, where the entry says so,
// AObject the name AMessage quotes with AQuote; answers whether it was found.
bool QXODBCApplyNativeCode(std::span<const TQXODBCNativeCode> ACodes, int ANative, const String& AMessage,
                           char16_t AQuote, TQXCommandExceptionKind& AKind, String& AObject);

// A connection parameter that a driver on ODBC declares after the bridge's: its name (also its
// caption), type or pick list, default and login-dialog position (-1 for none).
struct TQXPhysODBCConnParam {
  const char16_t* FName;
  const char16_t* FType;
  const char16_t* FDefVal;
  int FLoginIndex;
};

// The base of every driver on ODBC. Loading takes the process's binding of the driver manager
// and makes the driver's environment (driver and data-source lists, the wizard, services);
// every connection makes an environment of its own.
//
// Constant after construction: the keyword map. Set at load time (under the driver's lock):
// the binding, the environment, ODBCDriver and ODBCAdvanced.
class TQXPhysODBCDriverBase : public TQXPhysDriver, public IQXPhysODBCDriver, public IQXPhysDriverConnectionWizard {
  QX_PHYS_DRIVER_CLASS(TQXPhysODBCDriverBase, TQXPhysDriver)
  QX_INTERFACES(TQXPhysDriver, IQXPhysODBCDriver, IQXPhysDriverConnectionWizard)
 public:
  TQXPhysODBCDriverBase(TQXPhysManager* AManager, IQXStanDefinition* ADriverDef);
  ~TQXPhysODBCDriverBase() override;

  // The driver's environment.
  TObject* GetCliObj() override { return FODBCEnvironment.get(); }
  // The base's rows, then "ODBCAdvanced" (@S) and "LoginTimeout" (@I).
  int GetConnParamCount(TStrings* AKeys) override;
  void GetConnParams(TStrings* AKeys, int AIndex, String& AName, String& AType, String& ADefVal, String& ACaption,
                     int& ALoginIndex) override;

  // IQXPhysODBCDriver
  String GetODBCDriver() override { return FODBCDriver; }
  String GetODBCAdvanced() override { return FODBCAdvanced; }
  // IQXPhysDriverConnectionWizard: connects with the driver's completion and takes the completed
  // string back into ADef (keywords the map does not know go to its "ODBCAdvanced"). False when
  // the driver reports the completion cancelled (no data); every other failure is raised. The
  // driver is vacated and the temporary connection freed on every path.
  bool RunConnectionWizard(IQXStanConnectionDef* AConnectionDef) override;

  // QXODBCBuildConnectString with the driver's keyword map, ODBC driver and ODBCAdvanced.
  virtual String BuildODBCConnectString(IQXStanConnectionDef* AConnectionDef);
  // The installed driver whose description matches the first of APatterns that matches any (the
  // LIKE rules without regard to case), else ADefault; each step logged. Never raises.
  String FindBestDriver(const std::vector<String>& APatterns, const String& ADefault);

  const String& GetODBCDriverValue() const { return FODBCDriver; }
  TODBCLib* GetODBCLib() const { return FODBCLib; }
  TODBCEnvironment* GetODBCEnvironment() const { return FODBCEnvironment.get(); }
  // The keyword map, filled by GetODBCConnectStringKeywords on first use (the manager makes
  // drivers with their constructor alone, which reaches only the base's override), once.
  TStrings* GetKeywords();

 protected:
  // Reads ODBCDriver and ODBCAdvanced of the driver definition over what a descendant set before
  // (its defaults): a key the definition holds replaces the default, also when empty.
  void InternalLoad() override;
  // Forgets the environment, the binding, ODBCDriver and ODBCAdvanced.
  void InternalUnload() override;
  // GetConnParamCount and GetConnParams of a driver whose rows after the bridge's are ARows.
  int ConnParamCountWith(TStrings* AKeys, std::span<const TQXPhysODBCConnParam> ARows);
  void ConnParamsWith(TStrings* AKeys, int AIndex, std::span<const TQXPhysODBCConnParam> ARows, String& AName,
                      String& AType, String& ADefVal, String& ACaption, int& ALoginIndex);
  // The keyword map: "=DRIVER", "User_Name=UID", "Password=PWD", "DSN", "FIL". Descendants call
  // this first, then edit the list.
  virtual void GetODBCConnectStringKeywords(TStrings* AKeywords);

  TODBCLib* FODBCLib = nullptr;
  std::unique_ptr<TODBCEnvironment> FODBCEnvironment;
  String FODBCDriver;
  String FODBCAdvanced;
  std::unique_ptr<TStringList> FKeywords;
  std::once_flag FKeywordsFilled;
};

// ---------------------------------------------------------------------------------------------
// Connection

// ODBC isolation bits of the library's isolation levels, worked out from a driver's mask: the
// wanted bit, else the next weaker level the mask has, else the next stronger one, else 0.
using TQXPhysODBCTxIsolations = std::array<SQLUINTEGER, EnumCount<TQXTxIsolation>()>;
TQXPhysODBCTxIsolations QXODBCMapTxIsolations(SQLUINTEGER AOptions);

// One ODBC connection. Constant between a connect and the next: the supported options and the
// isolation map.
class TQXPhysODBCConnectionBase : public TQXPhysConnection {
  QX_CLASS(TQXPhysODBCConnectionBase, TQXPhysConnection)
 public:
  TQXPhysODBCConnectionBase(TQXPhysDriver* ADriverObj, TQXPhysConnectionHost* AConnHost);
  ~TQXPhysODBCConnectionBase() override;

  // The base's items; with an ODBC connection six more: the driver manager's version, the
  // driver's name, version and conformance, the database's name and version.
  int GetItemCount() override;
  void GetItem(int AIndex, String& AName, Variant& AValue, TQXMoniAdapterItemKind& AKind) override;
  // The ODBC connection's collected warnings and server messages, or none. (The connection's
  // GetMessages answers the driver's log, as every driver's does.)
  EODBCNativeException* GetODBCMessages() const;
  TObject* GetCliObj() override { return FODBCConnection.get(); }

  // The database's version and the client's (the driver's, or the database's for a file-based
  // driver), both 0 without an ODBC connection.
  void GetVersions(int64_t& AServerVersion, int64_t& AClientVersion);
  // The driver's SQL keywords while connected, else empty.
  String GetKeywords();

  TQXPhysODBCDriverBase* GetODBCDriverObj() const { return static_cast<TQXPhysODBCDriverBase*>(FDriverObj); }
  TODBCEnvironment* GetODBCEnvironment() const { return FODBCEnvironment.get(); }
  TODBCConnection* GetODBCConnection() const { return FODBCConnection.get(); }
  TQXPhysODBCSupportedOptions GetSupportedOptions() const { return FSupportedOptions; }
  SQLUINTEGER GetTxnIsolation(TQXTxIsolation ALevel) const { return FTxnIsolations[static_cast<size_t>(ALevel)]; }

  // Introduced here, in slot order.
  // Caps the buffer sizes of a text or binary type's values; the base leaves them.
  virtual void GetStrsMaxSizes(SQLSMALLINT AStrDataType, bool AFixedLen, SQLLEN& ACharSize, SQLLEN& AByteSize);
  // The type character columns are read as; dtUnknown keeps their ODBC type.
  virtual TQXDataType GetStrsType();
  // How NUMERIC and DECIMAL values are bound: dtBCD as numeric structures.
  virtual TQXDataType GetNumType();
  // Sets the ODBC connection's column and parameter decimal separators; the base uses ".".
  virtual void UpdateDecimalSep();
  // The exception class the ODBC connection raises.
  virtual EODBCNativeExceptionClass GetExceptionClass();
  // Before connecting: the base applies "LoginTimeout".
  virtual void SetupConnection();

 protected:
  void InternalConnect() override;
  void InternalDisconnect() override;
  TQXPhysTransaction* InternalCreateTransaction() override;
  // A TQXPhysODBCCommand.
  TQXPhysCommand* InternalCreateCommand() override;
  void InternalTracingChanged() override;
  void InternalExecuteDirect(const String& ASQL, TQXPhysTransaction* ATransaction) override;
  String InternalGetCurrentCatalog() override;
  String InternalGetCurrentSchema() override;
  void* InternalGetCliHandle() override;

  std::unique_ptr<TODBCEnvironment> FODBCEnvironment;
  std::unique_ptr<TODBCConnection> FODBCConnection;
  TQXPhysODBCCliHandles FCliHandles;
  TQXPhysODBCSupportedOptions FSupportedOptions;
  TQXPhysODBCTxIsolations FTxnIsolations{};

 private:
  // What the connect found the driver able to do (catalog functions, money, array sizes).
  void ProbeSupportedOptions();
};

// ---------------------------------------------------------------------------------------------
// Transaction

// The transaction of an ODBC connection: no ODBC object of its own, it drives the connection's
// attributes and its commit and rollback.
class TQXPhysODBCTransaction : public TQXPhysTransaction {
  QX_CLASS(TQXPhysODBCTransaction, TQXPhysTransaction)
 public:
  using TQXPhysTransaction::TQXPhysTransaction;

  TODBCConnection* GetODBCConnection() const;
  // What a commit or rollback does to the commands' cursors, by the driver's cursor behaviour:
  // deleted cursors and statements disconnect the commands, closed cursors close theirs.
  void DisconnectCommandsBeforeCommit();
  void DisconnectCommandsBeforeRollback();

 protected:
  void InternalStartTransaction(uint32_t AID) override;
  void InternalCommit(uint32_t AID) override;
  void InternalRollback(uint32_t AID) override;
  void InternalChanged() override;
  // Leaves the connection in auto-commit mode (errors ignored: the session may be gone).
  void InternalReleaseHandle() override;
  void InternalNotify(TQXPhysTxNotification ANotification, TQXPhysCommand* ACommand) override;

 private:
  TQXPhysODBCConnectionBase* GetODBCConnectionObj() const;
  void DisconnectCommandsBy(SQLUSMALLINT ABehavior);
  // After a commit or rollback: a retaining one starts again, else client auto-commit returns.
  void Finished(uint32_t AID);
};

// ---------------------------------------------------------------------------------------------
// Command

// What a command found of one result column or parameter marker, and the variable bound for it.
// Columns use FAttrs, FADLen and FADScale; parameters FIsNull, FParamType and FDataType.
struct TQXODBCVarInfoRec {
  String FName;
  // SQL Server: the XML schema collection or the user type of a column, as an encoded name.
  String FExtName;
  String FOriginCatalogName, FOriginSchemaName, FOriginTabName, FOriginColName;
  // A column's 1-based position; a parameter's 0-based marker position (-1: no parameter).
  int16_t FPos = 0;
  // The parameter's index in the command's parameters, -1 when none.
  int16_t FParamIndex = -1;
  SQLLEN FColSize = 0;
  SQLSMALLINT FScale = 0;
  SQLSMALLINT FSrcSQLDataType = 0;
  SQLSMALLINT FOutSQLDataType = 0;
  TQXDataType FSrcDataType = TQXDataType::dtUnknown;
  TQXDataType FOutDataType = TQXDataType::dtUnknown;
  TQXDataType FDestDataType = TQXDataType::dtUnknown;
  TODBCVariable* FVar = nullptr;
  TQXDataAttributes FAttrs;
  int FADLen = 0;
  int FADScale = 0;
  bool FIsNull = false;
  TParamType FParamType = TParamType::ptUnknown;
  TFieldType FDataType = TFieldType::ftUnknown;
};
using PQXODBCColInfoRec = TQXODBCVarInfoRec*;
using PQXODBCParInfoRec = TQXODBCVarInfoRec*;

// cpParamSet: parameters bound as an array of parameter sets. cpRowSet: block fetch.
// cpLateBindedData: a column is read by data calls per row. cpOutResParams: output, input-output
// or result parameters; cpOutParams: output or input-output ones. cpDefaultCrs: SQL Server's
// default result set. cpOnNextResult: an execution found a later result set, not yet described,
// whose existence cpOnNextResultValue tells. cpNotFirstCursor: the described columns are those of
// a later result set. cpResetOnArrayOffset: an array execution from an offset prepares anew.
// cpStripAtFromParam: parameter names are bound with a leading "@".
QX_ENUM(TQXPhysODBCStatementProp, cpParamSet, cpRowSet, cpLateBindedData, cpOutResParams, cpOutParams, cpDefaultCrs,
        cpOnNextResult, cpOnNextResultValue, cpNotFirstCursor, cpResetOnArrayOffset, cpStripAtFromParam)
using TQXPhysODBCStatementProps = TQXSet<TQXPhysODBCStatementProp>;

// The command of every driver on ODBC. The statement lives from prepare to unprepare; the column
// descriptions from the open (or the move to a later result set) that made them until unprepare
// or the next result set; the parameter descriptions from prepare to unprepare. Derived drivers'
// commands override InternalOpen and InternalExecute and build on the protected operations.
// InternalAbort is the one operation another thread calls; it only cancels the statement.
class TQXPhysODBCCommand : public TQXPhysCommand {
  QX_CLASS(TQXPhysODBCCommand, TQXPhysCommand)
 public:
  explicit TQXPhysODBCCommand(TQXPhysODBCConnectionBase* AConnection);
  ~TQXPhysODBCCommand() override;

  // The current statement.
  TObject* GetCliObj() override { return FStatement.get(); }
  TQXPhysODBCConnectionBase* GetConnection() const;
  TQXPhysODBCStatementProps GetStatementProps() const { return FStatementProps; }
  const std::vector<TQXODBCVarInfoRec>& GetColInfos() const { return FColInfos; }
  const std::vector<TQXODBCVarInfoRec>& GetParInfos() const { return FParInfos; }

  // The type mapping of the connection and the command's options (see TQXPhysODBCTypeMapping).
  void SQL2ADColInfo(SQLSMALLINT ASQLDataType, bool AUnsigned, SQLLEN& ASize, SQLSMALLINT ADecimalDigits,
                     TQXDataType& AType, TQXDataAttributes& AAttrs, int& ALen, int& APrec, int& AScale);
  SQLSMALLINT AD2SQLDataType(TQXDataType AType, bool AFixedLen, SQLLEN& AColumnSize, SQLSMALLINT& AScale);
  SQLSMALLINT AD2CDataType(TQXDataType AType);
  bool CheckFetchColumn(TQXDataType AType, SQLSMALLINT ASQLDataType);
  using TQXPhysCommand::CheckFetchColumn;

  // The rowset size a fetch uses: ARequested with block fetch (not on a default result set), else
  // 1. The parameter-set size of ATimes rows: ATimes with parameter sets, else 1. Whether a
  // parameter buffer bound for ABound rows serves ANeeded.
  uint32_t GetRowsetSize(uint32_t ARequested) const;
  uint32_t GetParamsetSize(uint32_t ATimes) const;
  bool MatchParamsetSize(uint32_t ANeeded, uint32_t ABound) const;
  // Whether the statement runs directly, without a prepare.
  bool UseExecDirect();

 protected:
  void InternalAbort() override;
  void InternalPrepare() override;
  void InternalUnprepare() override;
  bool InternalOpen() override;
  bool InternalNextRecordSet() override;
  void InternalClose() override;
  void InternalExecute(int ATimes, int AOffset, int& ACount) override;
  bool InternalColInfoStart(TQXPhysDataTableInfo& ATabInfo) override;
  bool InternalColInfoGet(TQXPhysDataColumnInfo& AColInfo) override;
  uint32_t InternalFetchRowSet(TQXDatSTable* ATable, TQXDatSRow* AParentRow, uint32_t ARowsetSize) override;

  // The descriptions of the result columns with their bound variables (also unbinding them).
  void CreateDescribeInfos();
  void DestroyDescribeInfos();
  // The descriptions of the parameter markers with their variables (335, 336).
  void CreateParamInfos();
  void DestroyParamInfos();
  // The statement attributes before the prepare (cursor, concurrency, block fetch, no-scan) and
  // once the columns are known (block fetch again).
  void SetupStatementBeforePrepare(TODBCStatementBase* AStatement);
  void SetupStatementAfterDescribe(TODBCStatementBase* AStatement);
  // Writes the values of parameter rows AOffset to ATimes - 1 into the same rows of the buffer,
  // or with AValueIndex >= 0 that value into row 0; sizes grow first where the values need it.
  void SetParamValues(int ATimes, int AOffset, int AValueIndex);
  // Reads the output values back (ATimes -1: every bound row).
  void GetParamValues(int ATimes, int AOffset, int AValueIndex);
  // Closes the statement once executed (unless not forced while the next result set is wanted):
  // with output parameters the remaining results are consumed first and, with AGetOutParams, the
  // values read at AIndex. AIgnoreErrors: the statement's failures pass silently meanwhile.
  void CloseStatement(int AIndex, bool AForce, bool AIgnoreErrors, bool AGetOutParams);
  // Moves on to the first result with columns; ACount below 0 takes the rows changed meanwhile.
  bool GetCursor(int& ACount);
  // One row of the fetched block into a new row of ATable.
  void FetchRow(TQXDatSTable* ATable, TQXDatSRow* AParentRow, uint32_t ARowIndex);
  // Catalog requests (uQXPhysODBCBase_Meta.cpp): the catalog function of the metadata kind run
  // (false: no result), and one of its rows mapped into the kind's layout (false: passed over).
  // Packages, generators and result-set fields have no catalog function: no result.
  bool OpenMetaInfo();
  // ARowNumber: the row's 1-based number among the rows this fetch call added; ARowIndex: its
  // index in the fetched block.
  bool FetchMetaRow(TQXDatSTable* ATable, TQXDatSRow* AParentRow, uint32_t ARowNumber, uint32_t ARowIndex);

  bool IsAborting() const { return FState == TQXPhysCommandState::csAborting; }
  // A failure of the statement while the command is being aborted is the abort (kind
  // ekCmdAborted): drivers answer a cancelled call with states of their own.
  void CheckAborted(EODBCNativeException& AError);
  bool IsStoredProc() const;
  // INSERT, UPDATE, DELETE or MERGE.
  bool IsDML() const;
  // The connection's and the options' part of the type mapping, taken at prepare.
  void UpdateMapping();
  // Parameters bound for ARows rows (after a change of sizes or of the row count).
  void BindParams(uint32_t ARows);
  // Describes and binds the columns of the current result for fetching.
  void DescribeResult();
  // The values of row ARowIndex of the fetched block into ARow; APlaces: the places of the
  // targets' columns in ARow's layout, one per target (Column -1: none), or nil.
  void StoreRow(TQXDatSRow* ARow, SQLLEN ARowIndex, const TQXDatSFetchPlace* APlaces = nullptr);

  std::vector<TQXODBCVarInfoRec> FColInfos;
  std::vector<TQXODBCVarInfoRec> FParInfos;
  uint32_t FColumnIndex = 0;
  std::unique_ptr<TODBCStatementBase> FStatement;
  TODBCCommandStatement* FCommandStatement = nullptr;
  TODBCMetaInfoStatement* FMetainfoStatement = nullptr;
  TQXPhysODBCStatementProps FStatementProps;
  TQXPhysODBCTypeMapping FMapping;
  int64_t FServerVersion = 0;
  // The table columns FetchRow fills and the descriptions they take their values from.
  std::vector<std::pair<int, int>> FFetchTargets;

 private:
  // Column ACol (0-based) of the catalog row ARowIndex of the block; Null when it is null.
  Variant MetaValue(int ACol, uint32_t ARowIndex);
  // The catalog and schema a catalog request names: from the decoded command text, or (the
  // command-name variant) from the command's own names.
  void MetaNames(bool ACommandNames, String& ACatalog, String& ASchema, TQXPhysParsedName& AName);
  TQXPhysObjectScope MetaScope(const String& ASchema);
  // Without a primary-key function the best-row-id row is made once per run.
  bool FBestRowIdDone = false;
  // While reading indexes: the table's primary key as (index name, key name) pairs.
  std::vector<std::pair<String, Variant>> FMetaPrimaryKeys;
};

}  // namespace Quonix
