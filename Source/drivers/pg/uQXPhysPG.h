// The PostgreSQL driver: the driver class with its connection parameters, the driver link, the
// physical connection that builds the client's connection string, connects and configures the
// session, and the physical transaction over BEGIN, COMMIT and ROLLBACK. The "Notifies" event
// alerter is in uQXPhysPG_Event.h.
//
// Files: uQXPhysPG_Driver.cpp (driver, link), uQXPhysPG_Connection.cpp (connection),
// uQXPhysPG_Transaction.cpp (transaction), uQXPhysPG_Event.cpp (alerter), uQXPhysPG_Command.cpp
// (command: prepare, parameters, execution, open and close), uQXPhysPG_CommandRows.cpp (its column
// descriptions, fetch and metadata rows), uQXPhysPG_StoredProc.cpp (the stored-routine describer).
//
// What the driver runs itself (session settings, transaction control, LISTEN and NOTIFY) goes
// through the connection's direct execution.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "uQXDatSManager.h"
#include "uQXPhysManager.h"
#include "uQXPhysManager_Connection.h"
#include "uQXPhysManager_Transaction.h"
#include "uQXPhysPGWrapper.h"

namespace Quonix {

// ---------------------------------------------------------------------------------------------
// Driver and link

// The driver "PG". Its client library object lives as long as the driver; the manager loads it at
// the driver's first use.
class TQXPhysPgDriver : public TQXPhysDriver {
  QX_PHYS_DRIVER_CLASS(TQXPhysPgDriver, TQXPhysDriver)
 public:
  TQXPhysPgDriver(TQXPhysManager* AManager, IQXStanDefinition* ADriverDef);
  ~TQXPhysPgDriver() override;
  static String GetBaseDriverID() { return u"PG"; }

  TObject* GetCliObj() override { return FLib.get(); }
  TPgLib* GetLib() const { return FLib.get(); }
  // The base's rows (Database at login position 4), then the eleven PostgreSQL rows.
  int GetConnParamCount(TStrings* AKeys) override;
  void GetConnParams(TStrings* AKeys, int AIndex, String& AName, String& AType, String& ADefVal, String& ACaption,
                     int& ALoginIndex) override;

 protected:
  // Loads the client named by the definition's VendorHome and VendorLib (else the system one).
  void InternalLoad() override;
  void InternalUnload() override;
  TQXPhysConnection* InternalCreateConnection(TQXPhysConnectionHost* AConnHost) override;

 private:
  std::unique_ptr<TPgLib> FLib;
};

// The component an application drops in to get the PostgreSQL driver. Its constructor lives in
// the driver's library, so that a program that names only the link still loads the library (and
// with it the driver's registration).
class TQXPhysPgDriverLink : public TQXPhysDriverLink {
  QX_COMPONENT_CLASS(TQXPhysPgDriverLink, TQXPhysDriverLink)
 public:
  explicit TQXPhysPgDriverLink(TComponent* AOwner = nullptr);
  String GetBaseDriverID() override;
};

// ---------------------------------------------------------------------------------------------
// Connection

// What the connection lends another library that shares its session: the client's connection
// handle first.
struct TQXPhysPGCliHandles {
  void* FConnection = nullptr;
  void* FReserved = nullptr;
};

// How an oid column is read: as the number, as a large object, or by the column's type name.
QX_ENUM(TQXPhysOidAsBlob, oabChoose, oabNo, oabYes)

// The client's connection string of a definition: the PGAdvanced entries, then host or hostaddr,
// port, dbname, user, password and connect_timeout, each value in the client's quotes. An entry
// keeps its keyword and value as written (a quoted value read by the client's quoting); its value
// is quoted unless it is one plain word. An entry that is no keyword=value pair (a URI, a bare
// word) is error 1508, a value holding a NUL error 1509: either would hide the keys after it.
String QXPgBuildConnectString(IQXStanConnectionDef* ADef);
// AValue as a PostgreSQL string literal: in single quotes, inner ones doubled, and backslashes
// doubled unless the server reads standard conforming strings (AStandardStrings).
String QXPgStringLiteral(const String& AValue, bool AStandardStrings);
// AName as a quoted PostgreSQL identifier: in double quotes, inner ones doubled.
String QXPgQuotedIdent(const String& AName);

// One PostgreSQL session. Connected means the wrapper connection exists and is open.
class TQXPhysPgConnection : public TQXPhysConnection {
  QX_CLASS(TQXPhysPgConnection, TQXPhysConnection)
 public:
  TQXPhysPgConnection(TQXPhysDriver* ADriverObj, TQXPhysConnectionHost* AConnHost);
  ~TQXPhysPgConnection() override;

  TPgConnection* GetPgConnection() const { return FConnection.get(); }
  int64_t GetServerVersion() const { return FServerVersion; }
  TQXPhysOidAsBlob GetOidAsBlob() const { return FOidAsBlob; }
  bool GetExtendedMetadata() const { return FExtendedMetadata; }
  bool GetUseMonthsBetween() const { return FUseMonthsBetween; }

  // The base's items; then, with the environment, "Client version" and "Client DLL name"; while
  // connected nine server parameters.
  int GetItemCount() override;
  void GetItem(int AIndex, String& AName, Variant& AValue, TQXMoniAdapterItemKind& AKind) override;
  TObject* GetCliObj() override { return FConnection.get(); }
  // The OID of the last executed statement (Null for 0) for an empty name while connected; else
  // the base's.
  Variant GetLastAutoGenValue(const String& AName) override;
  // The definition's MetaDefSchema, else "public" (none when the definition says "*").
  String GetDefaultSchema() override;

  // Runs ASQL on the session; its result is not read.
  void ExecuteDirect(const String& ASQL) { InternalExecuteDirect(ASQL, nullptr); }
  // Whether an oid column of the type is a large object; adjusts the attributes and the type.
  bool IsOidBlob(const String& ATypeName, const String& ASchemaName, TQXDataAttributes& AAttrs, TQXDataType& AType);
  // AValue as a string literal for this session's server.
  String StringLiteral(const String& AValue);

 protected:
  void InternalConnect() override;
  // The base's names, then the session's current schema (when MetaCurSchema gives none).
  void InternalSetMeta() override;
  void InternalDisconnect() override;
  TQXPhysConnectionMetadata* InternalCreateMetadata() override;
  TQXPhysTransaction* InternalCreateTransaction() override;
  // The alerter of the kind "Notifies" (any case); none for other kinds.
  IPtr<IQXPhysEventAlerter> InternalCreateEvent(const String& AEventKind) override;
  TQXPhysCommand* InternalCreateCommand() override;
  IPtr<IQXPhysCommandGenerator> InternalCreateCommandGenerator(IQXPhysCommand* ACommand) override;
  // On a temporary session of AUserName with AOldPassword.
  void InternalChangePassword(const String& AUserName, const String& AOldPassword,
                              const String& ANewPassword) override;
  void InternalTracingChanged() override;
  void InternalExecuteDirect(const String& ASQL, TQXPhysTransaction* ATransaction) override;
  void* InternalGetCliHandle() override;

 private:
  std::unique_ptr<TPgEnv> FEnv;
  std::unique_ptr<TPgConnection> FConnection;
  int64_t FServerVersion = 0;
  TQXPhysOidAsBlob FOidAsBlob = TQXPhysOidAsBlob::oabChoose;
  bool FExtendedMetadata = false;
  TQXPhysPGCliHandles FCliHandles;
  bool FUseMonthsBetween = false;

  TPgLib* GetLib() const;
  int BaseItemCount();
  friend class TQXPhysPgCommand;
  // Reads the current schema and whether months_between exists; timestamptz values of the session
  // are then shown in the client's local time.
  void ReadConnectionInfo();
  // The session's time zone becomes the client's, so that the server converts a time stamp
  // without zone (a parameter) to or from a timestamptz as the client reads timestamptz values.
  void SetSessionTimeZone();
  // Sets the password of AUser on AConnection to ANewPassword: sent hashed by the client when it
  // can hash, the statement traced with the secret masked and never put into an error text.
  static void SetUserPassword(TPgConnection* AConnection, const String& AUser, const String& ANewPassword);
};

// ---------------------------------------------------------------------------------------------
// Command

// One input parameter of a command: where it goes among the statement's parameters and the types
// on its way there.
struct TQXPgParInfoRec {
  int FPgParamIndex = -1;  // among the statement's parameters of one row; -1: unbound
  int FParamIndex = -1;    // in the command's parameter list
  uint32_t FOutSQLDataType = 0;  // the type OID sent
  TQXDataType FDestDataType = TQXDataType::dtUnknown;
  TQXDataType FSrcDataType = TQXDataType::dtUnknown;
  TQXDataType FOutDataType = TQXDataType::dtUnknown;  // what the OID maps back to
  TFieldType FSrcFieldType = TFieldType::ftUnknown;
  uint32_t FSrcSize = 0;
  int FSrcPrec = 0;
  int FSrcScale = 0;
  TParamType FParamType = TParamType::ptUnknown;
};

struct TQXPgColInfoRec;

// One level of column descriptions: the result's columns, or the members of one composite or
// array column. The level of a fixed-size array's elements reports its element count of columns.
struct TQXPgRecInfoRec {
  std::vector<TQXPgColInfoRec> FColInfos;
  int FColIndex = 0;      // columns of this level reported so far
  int FFixedLength = 0;   // the element count of a fixed-size array's level; else 0
  String FParentColName;  // the name of the column the level belongs to; empty at the top
  bool FElements = false;  // the level of an array's elements
  // The columns of FTargetTable that take values of this level: the column's index and the
  // description's, worked out once per row set.
  TQXDatSTable* FTargetTable = nullptr;
  std::vector<std::pair<int, int>> FTargets;
};

// One result column, or a member of a composite or array column.
struct TQXPgColInfoRec {
  String FName;
  int FPos = 0;  // from 1; the column's source identifier
  int FLen = 0, FPrec = 0, FScale = 0;
  uint32_t FSrcSQLDataType = 0;
  TQXDataType FSrcDataType = TQXDataType::dtUnknown;
  TQXDataType FDestDataType = TQXDataType::dtUnknown;
  TQXDataAttributes FAttrs;
  TPgField* FField = nullptr;  // nil: not fetched
  String FOriginSchemaName, FOriginTabName, FOriginColName;
  int FTableCol = 0;  // 0: an expression; negative: a system column
  uint32_t FTableOid = 0;
  bool FInPK = false;
  std::unique_ptr<TQXPgRecInfoRec> FRecInfo;  // the members of a composite or array column
};

// One argument of a stored function as the catalog lists it.
struct TQXProcArgRec {
  String FName;
  TParamType FParamType = TParamType::ptInput;
  uint32_t FTypeOid = 0;
};
using TQXProcArgRecs = std::vector<TQXProcArgRec>;

class TQXPhysPgCommand;

// Describes a stored function's arguments from the server's catalog and makes the command's
// parameters of them.
class TQXPhysPgSPDescriber {
 public:
  TQXPhysPgSPDescriber(TQXPhysPgCommand* ACommand, const TQXPhysParsedName& AName);
  // The arguments of the command's overload: error 1501 when the function is not found. With
  // AKind: "p" for a procedure run by CALL, "f" (or another catalog letter) for a function.
  void ReadProcArgs(TQXProcArgRecs& AProcArgs, String* AKind = nullptr);
  // The command's parameters, one per argument (a composite result: one per attribute).
  // Answers whether the routine is a procedure.
  bool CreateParams();
  void AddParam(const String& AName, TParamType AParamType, uint32_t AOid);

  // The catalog's ";"-separated lists of argument types, modes and names as arguments: i input,
  // o output, b input-output, v (variadic) input, t (a column of a table result) output. Another
  // mode is handed to AOnBadMode, which raises.
  static void ParseProcArgs(const String& ATypes, const String& AModes, const String& ANames,
                            TQXProcArgRecs& AProcArgs, const std::function<void(const String&)>& AOnBadMode);

 private:
  TQXPhysPgCommand* FCommand;
  TQXPhysParsedName FName;
  int FDescribed = 0;  // the parameters described so far, at the head of the command's list
};

// The physical command: prepares (a server cursor for on-demand SELECTs, else a prepared
// statement; DDL, SET and transaction control run unprepared), binds parameters in binary form,
// executes one row, row by row, or as multi-row INSERTs within the protocol's parameter limit,
// reads output parameters, describes result columns (composites and arrays as nested tables,
// with origins and keys from the catalog on request) and fetches them; stored functions with
// their returned cursors, procedures by CALL, and the metadata queries.
class TQXPhysPgCommand : public TQXPhysCommand {
  QX_CLASS(TQXPhysPgCommand, TQXPhysCommand)
 public:
  explicit TQXPhysPgCommand(TQXPhysPgConnection* AConnection);
  ~TQXPhysPgCommand() override;

  TObject* GetCliObj() override { return FStmt; }
  TQXPhysPgConnection* GetPgConnection() const;
  TPgStatement* GetPgStatement() const { return FStmt; }

  // The parameter type OID of a library data type (705 unknown for those without one).
  static uint32_t DataTypeToOid(TQXDataType AType);
  // The library data type of a type OID with its length, precision and scale; dtUnknown when
  // none. AOidAsBlob: an oid (without caReadOnly or caROWID) is a large object.
  void OidToDataType(uint32_t AOid, int ALen, bool AOidAsBlob, int& AScale, int& APrec, int& ASize,
                     TQXDataAttributes& AAttrs, TQXDataType& AType, int AScaleIn, int APrecIn);

  // The most parameters one statement of the protocol carries.
  static constexpr int CMaxStatementParams = 65535;
  // The most rows of one multi-row INSERT: the server parses and plans a VALUES list in time
  // that grows faster than its rows (10,000 rows a statement took 1.6 times as long per row as
  // 1,000), and a batch of 1,000 already sends the rows in a few round trips.
  static constexpr int CMaxBatchRows = 1000;

 protected:
  // Sends the cancel request for the session's running query.
  void InternalAbort() override;
  void InternalPrepare() override;
  void InternalUnprepare() override;
  bool InternalOpen() override;
  // The next cursor a function returned; false when none is read or none is left.
  bool InternalNextRecordSet() override;
  void InternalClose() override;
  void InternalExecute(int ATimes, int AOffset, int& ACount) override;
  // True while the connection's ExtendedMetadata is off: then the update table's key is read
  // from the catalog by the base.
  bool InternalUseStandardMetadata() override;
  bool InternalColInfoStart(TQXPhysDataTableInfo& ATabInfo) override;
  bool InternalColInfoGet(TQXPhysDataColumnInfo& AColInfo) override;
  uint32_t InternalFetchRowSet(TQXDatSTable* ATable, TQXDatSRow* AParentRow, uint32_t ARowsetSize) override;

 private:
  friend class TQXPhysPgSPDescriber;
  // FStmt delivers the rows now: FBaseStmt, or the statement over a returned cursor.
  std::unique_ptr<TPgStatement> FBaseStmt;
  std::unique_ptr<TPgStatement> FCursorStmt;
  TPgStatement* FStmt = nullptr;
  std::vector<TQXPgParInfoRec> FParInfos;
  TQXPgRecInfoRec FBaseRecInfo;
  TQXPgRecInfoRec* FCurrentRecInfo = &FBaseRecInfo;
  // The fetch items of the rowset being fetched, resolved once for all its values.
  TQXFetchItems FFetchItems;
  // How a fetch reads a top-level column's binary values the lean way: straight from the result
  // into the row, in the column's own type, for a table in a fetching mode (lrNone: FetchColumn).
  // lrText an 8-bit text of a session without a character set; lrWideText a UTF-8 text, widened
  // as ASCII (other text takes FetchColumn).
  enum class TLeanRead : uint8_t { lrNone, lrInt16, lrInt32, lrInt64, lrFloat4, lrFloat8, lrTimeStamp, lrBytes,
                                   lrText, lrWideText };
  // A column of the table a row set fills, the description it takes its values from, how they
  // are read and, for a lean read, the value's place in the row (Column -1: none).
  struct TFetchTarget {
    int Column;
    TQXPgColInfoRec* Info;
    TLeanRead Lean;
    TQXDatSFetchPlace Place;
  };
  // The top level's targets, kept from row set to row set (worked out again for each).
  std::vector<TFetchTarget> FFetchTargets;
  std::vector<TQXPgRecInfoRec*> FInfoStack;
  bool FCursorCanceled = true;
  bool FOidAsBlob = false;
  int FStmtParamsCount = 0;
  int FPreparedBatchSize = 0;
  // A batch sent whose result is not read yet, and how many rows of the array ran before it and
  // with it.
  bool FBatchPending = false;
  int FPendingRowsBefore = 0;
  int FPendingRowsAfter = 0;
  // The cursors a function returned (skStoredProcWithCrs) and the one read now (-1: none).
  std::vector<String> FCursors;
  int FActiveCrs = -1;
  // Overload numbering of a procedure list.
  String FMetaProcName;
  int FMetaProcOverload = 0;
  // Large objects the running execution made for its parameters: unlinked when it fails.
  std::vector<uint32_t> FNewObjects;

  TPgConnection* Session() const;
  bool UseDirectExecute();
  std::unique_ptr<TPgStatement> CreateStatement();
  void CreateParamInfos();
  // The statement's parameters of the rows of a batch take row 0's types, sizes and encodings.
  void SetupBatchParams(int ARows);
  void SetParamValues(int ARowIndex, int ABatchRow = 0);
  void SetParamValue(TQXParam* AParam, int ARow, const TQXPgParInfoRec& AInfo, TPgParam* APgParam);
  void WriteLargeObjectParam(const void* AData, uint32_t ALen, TPgParam* APgParam);
  // AStreamRows: the rows read one by one as they are fetched (TPgStatement::Execute).
  void RunStatement(bool AStreamRows = false);
  // Whether an open reads its rows one by one: where they are all fetched at once, and no
  // catalog query waits for the session between the execution and the fetch.
  bool StreamsRows();
  // Unlinks the large objects of a failed execution where the server kept them.
  void DropNewObjects();
  void DoExecute(int ATimes, int AOffset, int& ACount);
  void ExecuteOneRow(int ARow, int& ACount);
  bool CheckBatchPrepared(int ABatchSize);
  // Whether the row of the VALUES clause holds every parameter's marker and nothing else of
  // the text does: then the row may be repeated for a batch.
  bool CanBatch();
  // Sends the batch of rows AFirst .. ATimes - 1 of the array that starts at AOffset, its values
  // set while the batch before runs on the server, whose result it reads first.
  void ExecuteBatchInsert(int ATimes, int AFirst, int AOffset, int& ACount);
  // Reads the result of the batch on its way, when there is one.
  void FinishBatch(int& ACount);
  // The first result row into the output parameters (stored procedures: by name); the returned
  // cursors of a function that returns them.
  void FetchOutParams(int ARowIndex);
  // The value of AField in the current row into AParam's element ARowIndex.
  void SetOutParam(TQXParam* AParam, TPgField* AField, int ARowIndex);
  // Declares the base statement's cursor anew, holdable, when no block is open to hold it.
  void CheckCursorOutlivesBlock();
  // The statement over returned cursor FActiveCrs (FStmt then); the base statement again.
  void OpenCursorStmt();
  void DropCursorStmt();
  bool IsStoredProc() const;

  // ---- Column descriptions (uQXPhysPG_CommandRows.cpp)
  bool UseExtendedMetadata();
  void CreateColInfos();
  void CheckColInfos();
  void DestroyColInfos();
  // Fills AInfo's type from AType (of the field or member); a composite or array gets its
  // nested level.
  void DescribeType(TQXPgColInfoRec& AInfo, TPgType* AType, int ALen, int AScaleIn, int APrecIn);
  void DescribeMembers(TQXPgColInfoRec& AInfo, TPgType* AType);
  // Origins, key flags and large-object domains of the top level from the catalog.
  void ReadExtendedMetadata(const String& ATables);
  void ResolveDestTypes(TQXPgRecInfoRec& ALevel);
  // The source name of column AColumn of the level (counted over a fixed-size array's elements):
  // an element column is named after its array, "a[]", or "p[0]", "p[1]" for a fixed size.
  String BuildColName(const TQXPgRecInfoRec& ALevel, int AColumn) const;

  // ---- Fetch (uQXPhysPG_CommandRows.cpp)
  const std::vector<std::pair<int, int>>& Targets(TQXPgRecInfoRec& ALevel, TQXDatSTable* ATable);
  // A row of ATable from ALevel's descriptions, linked to AParentRow when given.
  void FetchRow(TQXPgRecInfoRec& ALevel, TQXDatSTable* ATable, TQXDatSRow* AParentRow);
  void FetchColumn(int AColumn, TQXDatSRow* ARow, TQXPgColInfoRec& ACol);
  void StoreScalar(TQXDatSRow* ARow, int AColumn, const TQXPgColInfoRec& AInfo);
  // The top level's targets for ATable, lean reads where a value needs no conversion.
  void PrepareFetchTargets(TQXDatSTable* ATable);
  TLeanRead LeanRead(const TQXPgColInfoRec& AInfo) const;
  // The lean read of ATarget's value in row ATuple of the result into ARow (ABuffer its fetch
  // buffer); false for anything it does not take -- NULL, an empty text under StrsEmpty2Null,
  // text past ASCII, a value of the wrong width -- which FetchColumn then reads (and refuses).
  bool StoreLean(TQXDatSRow* ARow, uint8_t* ABuffer, int ATuple, const TFetchTarget& ATarget);
  void FetchLargeObject(TQXDatSRow* ARow, int AColumn, uint32_t AOid);
  void FetchMetaColumn(int AColumn, TQXDatSRow* ARow, const TQXPgColInfoRec& ACol);
  // The data type, attributes, precision, scale and length of a table-fields row from its OID.
  void FetchTableFieldsRow(TQXDatSRow* ARow);
  // The overload numbers of a procedures row.
  void FetchProcsRow(TQXDatSRow* ARow);
  // The argument rows of the routine the text names, all at the first fetch.
  uint32_t FetchProcArgs(TQXDatSTable* ATable);
};

// ---------------------------------------------------------------------------------------------
// Transaction

// BEGIN, COMMIT and ROLLBACK; the isolation and read-only mode as the session's transaction
// characteristics. What SQL text starts or ends is followed through the server's transaction
// status.
class TQXPhysPgTransaction : public TQXPhysTransaction {
  QX_CLASS(TQXPhysPgTransaction, TQXPhysTransaction)
 public:
  using TQXPhysTransaction::TQXPhysTransaction;

  // Brings the levels in line with the server's transaction status: idle ends them, a block
  // starts them, a failed block at the top level disconnects the transaction's commands while
  // the connection shows the recovering state.
  void FollowServerState();
  // The SET SESSION CHARACTERISTICS statement of the options, empty when they ask for nothing.
  static String CharacteristicsSQL(TQXTxOptions* AOptions);

 protected:
  void InternalStartTransaction(uint32_t AID) override;
  // Releases the commands' cursors, then COMMIT (and BEGIN again when retaining).
  void InternalCommit(uint32_t AID) override;
  void InternalRollback(uint32_t AID) override;
  void InternalChanged() override;
  void InternalNotify(TQXPhysTxNotification ANotification, TQXPhysCommand* ACommand) override;
  void InternalCheckState(TQXPhysCommand* ACommand, bool ASuccess) override;

 private:
  TQXPhysPgConnection* GetPgConnection() const;
  void ReleaseCommands();
  void Finish(uint32_t AID, const char16_t* ASQL);
};

}  // namespace Quonix
