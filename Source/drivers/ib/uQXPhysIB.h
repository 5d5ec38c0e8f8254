// The InterBase/Firebird driver: the driver class with its connection parameters, the driver link,
// the physical connection that attaches to (or creates) a database through the client library and
// tells the server's product and version, the physical transaction over the client's
// transaction calls, the command over the client's statements, and the event alerter.
//
// Files: uQXPhysIB_Driver.cpp (driver, link), uQXPhysIB_Connection.cpp (connection),
// uQXPhysIB_Transaction.cpp (transaction), uQXPhysIB_Command.cpp (command),
// uQXPhysIB_ExecuteBlock.cpp (the command's arrays in EXECUTE BLOCK statements),
// uQXPhysIB_Event.h/.cpp (event alerter).
#pragma once

#include <memory>
#include <vector>

#include "uQXPhysManager.h"
#include "uQXPhysManager_Connection.h"
#include "uQXPhysManager_Transaction.h"
#include "uQXPhysIBWrapper.h"

namespace Quonix {

// ---------------------------------------------------------------------------------------------
// Driver and link

// The driver "IB". Its client library object lives as long as the driver; the manager loads it at
// the driver's first use.
class TQXPhysIBDriver : public TQXPhysDriver {
  QX_PHYS_DRIVER_CLASS(TQXPhysIBDriver, TQXPhysDriver)
 public:
  TQXPhysIBDriver(TQXPhysManager* AManager, IQXStanDefinition* ADriverDef);
  ~TQXPhysIBDriver() override;
  static String GetBaseDriverID() { return u"IB"; }

  TObject* GetCliObj() override { return FLib.get(); }
  TIBLib* GetLib() const { return FLib.get(); }
  // The base's rows (Database as a file choice at login position 2), then the eleven rows of the
  // driver.
  int GetConnParamCount(TStrings* AKeys) override;
  void GetConnParams(TStrings* AKeys, int AIndex, String& AName, String& AType, String& ADefVal, String& ACaption,
                     int& ALoginIndex) override;

 protected:
  // Loads the client named by the definition's VendorHome and VendorLib (else the first default).
  void InternalLoad() override;
  void InternalUnload() override;
  TQXPhysConnection* InternalCreateConnection(TQXPhysConnectionHost* AConnHost) override;

 private:
  std::unique_ptr<TIBLib> FLib;
};

// The component an application drops in to get the InterBase/Firebird driver. Its constructor
// lives in the driver's library, so that a program that names only the link still loads the
// library (and with it the driver's registration).
class TQXPhysIBDriverLink : public TQXPhysDriverLink {
  QX_COMPONENT_CLASS(TQXPhysIBDriverLink, TQXPhysDriverLink)
 public:
  explicit TQXPhysIBDriverLink(TComponent* AOwner = nullptr);
  String GetBaseDriverID() override;
};

// ---------------------------------------------------------------------------------------------
// Connection

// What the connection lends another library that shares its session, and what it takes over from
// one: the attachment and the transaction that comes with it.
struct TQXPhysIBCliHandles {
  isc_db_handle FDatabase = 0;
  isc_tr_handle FTransaction = 0;
};

// The database path of a definition: Database as written, or rewritten for the server by Protocol
// ("NetBEUI": \\server\path, "SPX": server@path, "TCPIP" or a server without a protocol:
// server:path).
String QXIBDatabasePath(IQXStanConnectionDef* ADef);
// The "name=value" lines of the database parameter block of a definition: IBAdvanced's entries,
// then instance, login (or "trusted_auth" for OSAuthent, without user and password), role,
// character set, page size and the dialect.
void QXIBDatabaseParams(IQXStanConnectionDef* ADef, int ADialect, TStrings* AParams);
// The system's (iconv) name of the server's character set ACharset (any case), empty for the
// sets the process's own text serves (none, NONE, OCTETS, UTF8, UNICODE_FSS); raises 1405 naming
// a set that has no converter here.
String QXIBCharsetSystemName(const String& ACharset);
// The server's product by its version text: Firebird, else InterBase (by name or a "WI-V"
// build), else Yaffil.
TQXPhysIBBrand QXIBServerBrand(const String& AVersion);

// One attachment. Connected means the wrapper database exists.
class TQXPhysIBConnection : public TQXPhysConnection {
  QX_CLASS(TQXPhysIBConnection, TQXPhysConnection)
 public:
  TQXPhysIBConnection(TQXPhysDriver* ADriverObj, TQXPhysConnectionHost* AConnHost);
  ~TQXPhysIBConnection() override;

  TIBEnv* GetEnv() const { return FEnv.get(); }
  TIBDatabase* GetIBDatabase() const { return FDatabase.get(); }
  TIBLib* GetLib() const;
  int GetDialect() const { return FDialect; }
  int64_t GetServerVersion() const { return FServerVersion; }
  TQXPhysIBBrand GetServerBrand() const { return FServerBrand; }
  bool GetExtendedMetadata() const { return FExtendedMetadata; }
  // A companion (an event alerter's attachment) joins the database its owner opened: it never
  // creates it at connect nor drops it at its close, whatever the shared definition says.
  void SetCompanion(bool AValue) { FCompanion = AValue; }
  // The transaction the metadata commands run in (made at the first connect): read-only, read
  // committed, auto-committing.
  IQXPhysTransaction* GetMetaTransaction() const { return FMetaTransaction.Get(); }
  // The transaction handle a borrowed session came with; the first transaction takes it.
  isc_tr_handle TakeSharedTransaction() { return std::exchange(FSharedTransaction, 0); }

  // Runs ASQL in the default transaction (one of its own, committed, when that does not run).
  void ExecuteDirect(const String& ASQL) { InternalExecuteDirect(ASQL, nullptr); }

  // The base's items; with the environment "Brand", "Client version", "Client DLL name", and
  // while attached "Server version".
  int GetItemCount() override;
  void GetItem(int AIndex, String& AName, Variant& AValue, TQXMoniAdapterItemKind& AKind) override;
  TObject* GetCliObj() override { return FDatabase.get(); }

 protected:
  void InternalConnect() override;
  // Drops the database when DropDatabase says so, on the orderly close of a live attachment only.
  void InternalDisconnect() override;
  void InternalPing() override;
  TQXPhysConnectionMetadata* InternalCreateMetadata() override;
  TQXPhysTransaction* InternalCreateTransaction() override;
  // A TQXPhysIBEventAlerter for the kind "Events" (any case), none for another.
  IPtr<IQXPhysEventAlerter> InternalCreateEvent(const String& AEventKind) override;
  TQXPhysCommand* InternalCreateCommand() override;
  // A command of the metadata transaction.
  TQXPhysCommand* InternalCreateMetaInfoCommand() override;
  IPtr<IQXPhysCommandGenerator> InternalCreateCommandGenerator(IQXPhysCommand* ACommand) override;
  // ALTER USER on a Firebird 2.5 or later server; its trace shows the password masked.
  void InternalChangePassword(const String& AUserName, const String& AOldPassword,
                              const String& ANewPassword) override;
  void InternalTracingChanged() override;
  void InternalExecuteDirect(const String& ASQL, TQXPhysTransaction* ATransaction) override;
  void* InternalGetCliHandle() override;
  // The base's lines, then a warning when the client is of the other product than the server.
  void InternalAnalyzeSession(TStrings* AMessages) override;

 private:
  // Runs ASQL through the client's immediate execution in ATransaction (the default one when
  // null); the trace shows ATraceSQL when given.
  void ExecuteImmediate(const String& ASQL, TQXPhysTransaction* ATransaction, const String& ATraceSQL);
  String ServerVersionText();
  int BaseItemCount();

  std::unique_ptr<TIBEnv> FEnv;
  std::unique_ptr<TIBDatabase> FDatabase;
  int FDialect = 3;
  int64_t FServerVersion = 0;
  TQXPhysIBBrand FServerBrand = TQXPhysIBBrand::ibFirebird;
  isc_tr_handle FSharedTransaction = 0;
  TQXPhysIBCliHandles FCliHandles;
  bool FExtendedMetadata = false;
  bool FCompanion = false;
  IPtr<IQXPhysTransaction> FMetaTransaction;
};

// ---------------------------------------------------------------------------------------------
// Transaction

// The options as transaction parameter words of a TIBTransaction; the client's start, commit and
// rollback calls (commits and rollbacks that end the transaction disconnect its commands first);
// automatic start before a command prepares and stop after it ran.
class TQXPhysIBTransaction : public TQXPhysTransaction {
  QX_CLASS(TQXPhysIBTransaction, TQXPhysTransaction)
 public:
  using TQXPhysTransaction::TQXPhysTransaction;
  ~TQXPhysIBTransaction() override;

  TIBTransaction* GetIBTransaction() const { return FTransaction.get(); }
  // The words of AOptions (and the connection's lock wait) into AWords: "read" or "write", the
  // isolation, "wait" or "nowait", unless Params says them, then each line of Params, replacing
  // a word of the same name.
  static void BuildParams(TQXTxOptions* AOptions, bool ALockWait, TStrings* AWords);

  int GetItemCount() override;
  void GetItem(int AIndex, String& AName, Variant& AValue, TQXMoniAdapterItemKind& AKind) override;
  TObject* GetCliObj() override { return FTransaction.get(); }

 protected:
  void InternalStartTransaction(uint32_t AID) override;
  void InternalCommit(uint32_t AID) override;
  void InternalRollback(uint32_t AID) override;
  void InternalChanged() override;
  void InternalAllocHandle() override;
  void InternalReleaseHandle() override;
  void InternalNotify(TQXPhysTxNotification ANotification, TQXPhysCommand* ACommand) override;

 private:
  TQXPhysIBConnection* GetIBConnection() const;
  std::unique_ptr<TIBTransaction> FTransaction;
  // The serial ID of the level this object started by itself; 0 when none.
  uint32_t FIDAutoStarted = 0;
};

// ---------------------------------------------------------------------------------------------
// Command

// One result column: its output variable and the types on the way into the local table.
struct TQXIBColInfoRec {
  TIBVariable* FVar = nullptr;  // null: not fetched
  String FName;
  String FOriginTabName;
  String FOriginColName;
  int FPos = 0;  // from 1; the column's source identifier
  int16_t FLen = 0, FPrec = 0, FScale = 0;
  int16_t FSrcSQLDataType = 0, FSrcSQLSubType = 0;
  TQXDataType FSrcDataType = TQXDataType::dtUnknown;
  TQXDataType FDestDataType = TQXDataType::dtUnknown;
  String FSrcTypeName;
  TQXDataAttributes FAttrs;
  uint32_t FQXLen = 0;
  bool FInPK = false;
};

// One statement variable (the inputs first, then the outputs) and the parameter it is bound to.
struct TQXIBParInfoRec {
  TIBVariable* FVar = nullptr;
  int FParamIndex = -1;  // in the command's parameter list; -1: unbound
  int16_t FLen = 0, FPrec = 0, FScale = 0;
  int16_t FDestSQLDataType = 0, FDestSQLSubType = 0;
  TQXDataType FDestDataType = TQXDataType::dtUnknown;  // what the variable holds
  TQXDataType FSrcDataType = TQXDataType::dtUnknown;   // what the parameter holds
  uint32_t FQXLen = 0;
  TFieldType FSrcFieldType = TFieldType::ftUnknown;
  int32_t FSrcSize = 0, FSrcPrec = 0, FSrcScale = 0;
  TParamType FParamType = TParamType::ptUnknown;
};

// ---------------------------------------------------------------------------------------------
// Array execution in EXECUTE BLOCK statements

// A variable of the command's statement as a block declares it: its SQL type (null flag
// removed), length, scale and precision, and the client's name of its character set when that is
// a UTF-8 set (or OCTETS), else empty.
struct TQXIBBlockVar {
  int SQLType = 0;
  int Len = 0;
  int Scale = 0;
  int Prec = 0;
  String CharSet;
};

// The type a block declares for AVar ("VARCHAR(10) CHARACTER SET UTF8", "DECIMAL(9,2)", ...). A
// type a block cannot declare (arrays, quads, InterBase's boolean) is an assertion failure.
String QXIBBlockDeclaredType(const TQXIBBlockVar& AVar);
// ASQL as the statement of row ARow of a block: each "?" outside quotes ('...', "...") and
// comments (slash-star, and "--" to the end of the line) becomes ":I<row>_<n>", n counting the
// markers from 0. AInLineComment tells whether the text ends inside a line comment.
String QXIBBlockRowSQL(const String& ASQL, int ARow, bool& AInLineComment);
// The EXECUTE BLOCK that runs ASQL once for each of ARows rows: inputs "I<row>_<index>", outputs
// "O<row>_<index>" taken with RETURNING_VALUES (AProcedure) or INTO and suspended as one row.
String QXIBExecuteBlockText(const String& ASQL, const std::vector<TQXIBBlockVar>& AInputs,
                            const std::vector<TQXIBBlockVar>& AOutputs, int ARows, bool AProcedure);
// Rows per block as estimated before any text exists: the statement's batch size, at most what
// 32700 characters hold at the statement's length and 40 per variable (a MERGE counts five times,
// an UPDATE three), at most 255.
int QXIBBlockRowsEstimate(int AMaxBatchSize, int ASQLLength, int AInCount, int AOutCount, TQXPhysCommandKind AKind);
// The most bytes a block's text may take in the attachment's character set.
inline constexpr int C_QX_IBBlockTextLimit = 32700;

// The value a metadata column takes on an InterBase server before 7.5, whose metadata queries
// return raw catalog values there (its SQL has no CASE): ARaw is the query's value of AColumn,
// APKeyName the row's PKEY_NAME (for the index kind). False for a column taken as it is.
bool QXIBOldServerMetaValue(TQXPhysMetaInfoKind AKind, const String& AColumn, const Variant& ARaw,
                            const Variant& APKeyName, Variant& AValue);

// The physical command: prepares SQL on the server (DDL, SET and transaction control run
// unprepared, by immediate execution), describes columns and parameters, binds parameter values
// (a new blob per blob value), executes one row, arrays in EXECUTE BLOCK statements of many rows
// each (uQXPhysIB_ExecuteBlock.cpp) or rows one by one with the failing row's index, reads output
// parameters and fetches result rows into local tables. Stored procedures are described from the
// procedure-argument metadata and called by EXECUTE PROCEDURE or selected from; metadata kinds
// run the dialect's catalog queries (in the connection's metadata transaction); with extended
// metadata the columns take domains, keys, generators and defaults from the catalog.
class TQXPhysIBCommand : public TQXPhysCommand {
  QX_CLASS(TQXPhysIBCommand, TQXPhysCommand)
 public:
  explicit TQXPhysIBCommand(TQXPhysIBConnection* AConnection);
  ~TQXPhysIBCommand() override;

  TObject* GetCliObj() override { return FStmt.get(); }
  TIBStatement* GetIBStatement() const { return FStmt.get(); }
  // The base's items; with a statement also "Rows inserted", "Rows updated", "Rows deleted" and
  // "Rows selected".
  int GetItemCount() override;
  void GetItem(int AIndex, String& AName, Variant& AValue, TQXMoniAdapterItemKind& AKind) override;

  // The library data type of a server SQL type (null flag removed) with its sub type, length and
  // scale; precision, scale and length as the library counts them. dtUnknown for none.
  void SQLType2DataType(int ASQLType, int ASQLSubType, int ASQLLen, int ASQLScale, TQXDataType& AType,
                        uint32_t& ALen, int16_t& APrec, int16_t& AScale, TQXDataAttributes& AAttrs);

 protected:
  void InternalAbort() override;
  void InternalPrepare() override;
  void InternalUnprepare() override;
  bool InternalOpen() override;
  bool InternalNextRecordSet() override;
  void InternalClose() override;
  void InternalExecute(int ATimes, int AOffset, int& ACount) override;
  bool InternalUseStandardMetadata() override;
  bool InternalColInfoStart(TQXPhysDataTableInfo& ATabInfo) override;
  bool InternalColInfoGet(TQXPhysDataColumnInfo& AColInfo) override;
  uint32_t InternalFetchRowSet(TQXDatSTable* ATable, TQXDatSRow* AParentRow, uint32_t ARowsetSize) override;

 private:
  TQXPhysIBConnection* GetIBConnection() const;
  TIBTransaction* GetIBTransaction() const;
  bool IsImmediate() const;
  bool IsStoredProc() const;
  // An InterBase server before 7.5: the metadata queries return raw values.
  bool IsOldInterBase() const;
  void PrepareStatement();
  // A plain stored procedure's call, generated for AUsage and prepared.
  void PrepareStoredProcCall(TQXPhysCommandKind AUsage);
  // Descriptions of the variables of AVars, bound to the markers from AFirstMarker on; answers
  // the marker after the last one used.
  int CreateParamInfos(TIBVariables* AVars, int AFirstMarker, bool AOutput);
  void CheckColInfos();
  void CreateColInfos();
  // Domains, keys, generators, computed and default columns of the columns of ATables (sorted,
  // unique relation names) from the dialect's result-set fields.
  void ReadExtendedMetadata(const std::vector<String>& ATables);
  // Values AOffset to ATimes-1 into the rows of the statement's variables, or, with ABlockVars,
  // into the block variables of ABlockRow (one row of them).
  void SetParamValues(int ATimes, int AOffset, TIBVariables* ABlockVars = nullptr, int ABlockRow = 0);
  void SetParamValue(TQXParam* AParam, int AValueIndex, int ARowIndex, TIBVariable* AVar, const TQXIBParInfoRec& AInfo);
  // The output values into value AValueIndex: from the statement's variables, or from the block
  // variables of ABlockRow.
  void GetParamValues(int AValueIndex, TIBVariables* ABlockVars = nullptr, int ABlockRow = 0);
  // A new blob of the statement's transaction with ALen bytes (characters for a national text
  // blob) of AData; its identifier goes into AVar.
  void WriteBlob(TIBVariable* AVar, int ARowIndex, bool AText, const void* AData, uint32_t ALen);
  void StoreColumn(TQXDatSRow* ARow, int AColumn, const TQXIBColInfoRec& AInfo);
  // A metadata row: RECNO from the row count, the query's values in the layout's types, the raw
  // values of old InterBase servers converted, procedure outputs numbered after the inputs.
  void StoreMetaRow(TQXDatSRow* ARow, const std::vector<std::pair<int, int>>& ATargets);
  // The raw value of a column (null, text, 1 for a blob, else a 64-bit integer).
  Variant RawMetaValue(const TQXIBColInfoRec& AInfo);
  // Runs row ARow of a batch starting at AFirstRow; a failure names its row, and the rows from
  // AFirstRow before it stay run.
  void ExecuteOneRow(int ARow, int AFirstRow, int& ACount);
  // Rows per block for this command, 1 when its arrays run row by row: a Firebird 2.0 or later
  // client and a statement prepared on the server with input variables.
  int BlockRows();
  // The block variable of each of AVars's variables.
  std::vector<TQXIBBlockVar> BlockVars(TIBVariables* AVars);
  // The block text for AGroup rows, lowering AGroup until the encoded text fits the limit; empty
  // when not even two rows fit.
  String FitBlockText(int& AGroup);
  // Rows ATimes-1 down to AOffset in blocks of up to ARows rows.
  void ExecuteBlocks(int ATimes, int AOffset, int ARows, int& ACount);

  std::unique_ptr<TIBStatement> FStmt;
  std::vector<TQXIBColInfoRec> FColInfos;
  std::vector<TQXIBParInfoRec> FParInfos;
  int FInParCount = 0;  // descriptions of the input variables, at the start of FParInfos
  int FOutMarker = 0;    // the first marker the output variables take
  bool FOutParsDone = false;
  bool FCursorClosed = true;
  int FColIndex = 0;
  TQXPhysParsedName FSPName;  // a stored procedure's name
  int FMaxInputPos = 0;       // procedure arguments: the last input's position
};

}  // namespace Quonix
