// The base of every driver's command: one statement, stored-procedure call or metadata query on
// a connection. It owns the statement's parameters and macros, preprocesses the text, prepares
// and unprepares around the driver's slots, opens cursors and fetches their rows into a local
// table rowset by rowset. Open and fetch run through the asynchronous executor as operation
// objects. Part of unit uQXPhysManager (uQXPhysManager_Connection.h includes this header).
//
// Threads: a command is used by one thread at a time, except that its open and fetch bodies may
// run in the executor's worker while the owner waits, and AbortJob may come from any thread. The
// state is atomic for that reason; FThreadID tells AbortJob whether it runs inside the operation.
// The command lists of connection and transaction change under the connection's lock.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "uQXPhysCmdPreprocessor.h"
#include "uQXPhysManager.h"
#include "uQXStanOption.h"
#include "uQXStanParam.h"

namespace Quonix {

class TQXPhysConnection;
class TQXPhysTransaction;
class TQXDatSTable;
class TQXDatSRow;
class TQXDatSManager;
struct TQXDatSLoadState;

// A driver's description of one result set (a nested one included).
struct TQXPhysDataTableInfo {
  String FSourceName;
  // Preset with the parent table's source identifier (-1 for the top table) when asked.
  int FSourceID = -1;
  // For a nested row set: the name of the column that holds it.
  String FOriginName;
};

// A driver's description of one result-set column.
struct TQXPhysDataColumnInfo {
  int FParentTableSourceID = -1;
  int FTableSourceID = -1;
  String FSourceName;
  int FSourceID = 0;
  String FSourceTypeName;
  TQXDataType FSourceType = TQXDataType::dtUnknown;
  TQXPhysParsedName FOriginTabName;
  String FOriginColName;
  TQXDataType FType = TQXDataType::dtUnknown;
  int FLen = 0;
  int FPrec = 0;
  int FScale = 0;
  TQXDataAttributes FAttrs;
  TQXDataOptions FForceAddOpts;
  TQXDataOptions FForceRemOpts;
};

class TQXPhysCommand : public TInterfacedObject,
                       public IQXPhysMetaInfoCommand,
                       public IQXMoniAdapter,
                       public IQXStanObject,
                       public IQXStanErrorHandler {
  QX_CLASS(TQXPhysCommand, TInterfacedObject)
  QX_INTERFACES(TInterfacedObject, IQXPhysCommand, IQXPhysMetaInfoCommand, IQXMoniAdapter, IQXStanObject,
                IQXStanErrorHandler)
 public:
  // Holds the connection and joins its command list under its lock.
  explicit TQXPhysCommand(TQXPhysConnection* AConnection);
  ~TQXPhysCommand() override;
  // The last reference disconnects the command, leaves the transaction and the connection's list
  // and drops the collections while the object is whole, then frees it.
  int32_t _Release() override;
  bool TryAddRef() { return QXPhysTryAddRef(FRefCount); }
  uint32_t GetExecuteCount() const { return FExecuteCount; }
  String GetDriverID();

  // ---- IQXPhysCommand
  String GetSchemaName() override { return FSchemaName; }
  String GetCatalogName() override { return FCatalogName; }
  String GetBaseObjectName() override { return FBaseObjectName; }
  IPtr<IQXPhysConnection> GetConnection() override { return FConnection; }
  IPtr<IQXStanOptions> GetOptions() override { return FOptions; }
  TQXPhysCommandState GetState() override { return FState; }
  String GetCommandText() override { return FCommandText; }
  TQXPhysCommandKind GetCommandKind() override { return FCommandKind; }
  TQXParams* GetParams() override { return FParams; }
  TQXMacros* GetMacros() override { return FMacros; }
  uint16_t GetOverload() override { return FOverload; }
  bool GetNextRecordSet() override { return FNextRecordSet; }
  IPtr<IQXStanErrorHandler> GetErrorHandler() override { return FErrorHandler; }
  String GetSourceObjectName() override { return FSourceObjectName; }
  // The record-set name (the FROM object's name when none is set) with "#<index>" from the
  // second result set on.
  String GetSourceRecordSetName() override;
  int GetRowsAffected() override { return FRowsAffected; }
  bool GetRowsAffectedReal() override { return FRowsAffectedReal; }
  TQXErrorAction GetErrorAction() override { return FErrorAction; }
  IPtr<IQXPhysMappingHandler> GetMappingHandler() override { return FMappingHandler; }
  int GetSQLOrderByPos() override { return FSQLOrderByPos; }
  TObject* GetCliObj() override { return nullptr; }
  IPtr<IQXPhysTransaction> GetTransaction() override { return FTransaction; }
  String GetSQLText() override { return FDbCommandText; }
  IPtr<IQXPhysCommandStateHandler> GetStateHandler() override { return FStateHandler; }
  // The setters of what the database would see disconnect the command on a real change.
  void SetSchemaName(const String& AValue) override;
  void SetCatalogName(const String& AValue) override;
  void SetBaseObjectName(const String& AValue) override;
  // Nil goes back to own options under the connection's.
  void SetOptions(IQXStanOptions* AValue) override;
  // A different text disconnects and preprocesses at once, so the parameters follow it.
  void SetCommandText(const String& AValue) override;
  // Any kind but skUnknown is fixed: preprocessing does not replace it.
  void SetCommandKind(TQXPhysCommandKind AValue) override;
  void SetSourceObjectName(const String& AValue) override { FSourceObjectName = AValue; }
  void SetSourceRecordSetName(const String& AValue) override { FSourceRecordSetName = AValue; }
  void SetNextRecordSet(bool AValue) override { FNextRecordSet = AValue; }
  void SetErrorHandler(IQXStanErrorHandler* AValue) override { FErrorHandler = AValue; }
  void SetOverload(uint16_t AValue) override;
  void SetMappingHandler(IQXPhysMappingHandler* AValue) override { FMappingHandler = AValue; }
  // Only while inactive (305); a transaction of another connection raises 343.
  void SetTransaction(IQXPhysTransaction* AValue) override;
  void SetStateHandler(IQXPhysCommandStateHandler* AValue) override { FStateHandler = AValue; }
  // A counted collection is shared (one reference more); nil makes a fresh own collection.
  void SetMacros(TQXMacros* AValue) override;
  void SetParams(TQXParams* AValue) override;
  // From the thread running the operation: stops its loop after the current driver call. From
  // another thread: interrupts it through InternalAbort when the dialect supports that, and waits
  // for the operation's end when AWait. An operation interrupted so raises an EQXDBEngineException
  // of kind ekCmdAborted.
  void AbortJob(bool AWait) override;
  void SetPendingAbort(const std::atomic<bool>* AFlag) override { FPendingAbort = AFlag; }
  void Close() override;
  void CloseAll() override;
  // Error 326 while an execute or fetch runs.
  void CheckAsyncProgress() override;
  void Disconnect() override;
  // Builds or checks the local table of the current result set (prepares an inactive command).
  // With a manager, the table and its nested tables join it. A metadata command takes its
  // layout from the dialect and accepts mmReset only (328). Nil when the statement has no result
  // set and the command is a metadata one; else 308.
  TQXDatSTable* Define(TQXDatSManager* ADatSManager, TQXDatSTable* ATable,
                       TQXPhysMetaInfoMergeMode AMetaInfoMergeMode) override;
  TQXDatSTable* Define(TQXDatSTable* ATable, TQXPhysMetaInfoMergeMode AMetaInfoMergeMode) override;
  // Execution comes with its own work: error 303 until then.
  void Execute(int ATimes, int AOffset, bool ABlocked) override;
  void Fetch(TQXDatSTable* ATable, bool AAll, bool ABlocked) override;
  // Every result set of the statement into one table each of ADatSManager, opened and fetched
  // blocked; GetRowsAffected is the total, also after a failure.
  void Fetch(TQXDatSManager* ADatSManager, TQXPhysMetaInfoMergeMode AMetaInfoMergeMode) override;
  void Open(bool ABlocked) override;
  void Prepare(const String& ACommandText, bool ACreateItems) override;
  void Unprepare() override;

  // ---- IQXPhysMetaInfoCommand
  TQXPhysMetaInfoKind GetMetaInfoKind() override { return FMetaInfoKind; }
  void SetMetaInfoKind(TQXPhysMetaInfoKind AValue) override;
  TQXPhysTableKinds GetTableKinds() override { return FTableKinds; }
  void SetTableKinds(TQXPhysTableKinds AValue) override;
  String GetWildcard() override { return FWildcard; }
  void SetWildcard(const String& AValue) override;
  TQXPhysObjectScopes GetObjectScopes() override { return FObjectScopes; }
  void SetObjectScopes(TQXPhysObjectScopes AValue) override;

  // ---- IQXMoniAdapter
  uint32_t GetHandle() override;
  int GetItemCount() override;
  TQXMoniAdapterItemKinds GetSupportItems() override;
  void GetItem(int AIndex, String& AName, Variant& AValue, TQXMoniAdapterItemKind& AKind) override;

  // ---- IQXStanObject
  String GetName() override;
  IPtr<IQXStanObject> GetParent() override;
  void BeforeReuse() override {}
  void AfterReuse() override {}
  void SetOwner(TObject* AOwner, const String& ARole) override;

  // ---- IQXStanErrorHandler
  void HandleException(IQXStanObject* AInitiator, std::unique_ptr<Exception>& AException) override;

  // ---- For the owner, the connection and drivers
  // Opens blocked unless open; answers whether the command is open.
  bool OpenBlocked();
  // Whether moving to the next result set after a run finds none without running anything: the
  // driver knows no statement follows, and neither a state handler nor a trace hears of the move.
  bool NextRecordSetKnownAbsent();
  // Error 305 unless the state is AState.
  void CheckState(TQXPhysCommandState AState);
  // The text reports show: metadata kinds and stored procedures get their names around AText.
  String GetTraceCommandText(const String& AText);
  String GetTraceCommandText() { return GetTraceCommandText(FCommandText); }
  // Runs the preprocessor over the command text as the six switches say.
  void PreprocessCommand(bool ACreateParams, bool ACreateMacros, bool AExpandParams, bool AExpandMacros,
                         bool AExpandEscapes, bool AParseSQL);
  // Preprocesses an ordinary SQL command as the resource options say.
  void CheckPreprocessCommand(bool ACreateItems);
  // What a preprocessing that creates no items reads besides the text: the options' switches,
  // the connection, and the parameters' names and the macros' values where it expands them.
  // Equal inputs over an equal text give an equal result.
  struct TPreprocessInputs {
    bool ExpandParams = false, ExpandMacros = false, ExpandEscapes = false;
    const void* Connection = nullptr;
    int BindMode = 0;
    std::vector<String> Names;
  };
  void KeepPreprocessInputs(bool AExpandParams, bool AExpandMacros, bool AExpandEscapes);
  bool SamePreprocessInputs(bool AExpandParams, bool AExpandMacros, bool AExpandEscapes) const;
  // The session was replaced under a prepared command: its statement is prepared anew on the new
  // session (an open cursor is gone with the old one). A failure leaves the command inactive.
  void RecoverPrepared();
  // Parameter errors for drivers (335, 336, 337, 338, 344).
  [[noreturn]] void ParTypeUnknownError(TQXParam* AParam);
  [[noreturn]] void ParTypeMapError(TQXParam* AParam);
  [[noreturn]] void ColTypeMapError(const String& AColumn);
  [[noreturn]] void ParDefChangedError(TFieldType ADataType, TQXParam* AParam);
  [[noreturn]] void ParSetChangedError(int AExpected, int AActual);
  // The native value of AParam's element ARow into ABuffer (TQXParam::GetData), for drivers. The
  // platform's failed conversions become the library's errors: 43 for a value beyond the range of
  // the parameter's type (a date-time before the year 1 or after 9999, an overflowing number), 42
  // naming the parameter for any other value its type cannot take (an array element of another
  // type).
  void GetParamData(TQXParam* AParam, void* ABuffer, int ARow);
  // The bytes of AParam's non-null element ARow: with ARaw (a text or blob type) the parameter's
  // own bytes, else its native value written into the command's buffer by GetParamData.
  void GetParamBytes(TQXParam* AParam, int ARow, bool ARaw, void*& AData, uint32_t& ALength);

  // Where an open or execute starts the text from its first statement (not moving on to a next
  // result set): the last generated value and the result-set count go, also after a run that
  // ended on a later set whose close kept the index for the move.
  void StartRun();
  // The operation bodies the executor runs.
  void OpenBase();
  void FetchBase(TQXDatSTable* ATable, bool AAll);
  // Runs the statement for the parameter rows AOffset to ATimes - 1 (once when ATimes is 1 and
  // AOffset 0), by batches of ArrayDMLSize as the dialect's array mode says; failing rows go to
  // the error handler, whose answer decides (ErrorAction tells how the call ended). Every row runs
  // once or reaches the handler.
  void ExecuteBase(int ATimes, int AOffset);
  // Runs AOperation with the command's execution mode; ABlocked turns amAsync into amBlocking.
  // The mode a run takes: a blocked call of an asynchronous command blocks.
  TQXStanAsyncMode ExecMode(bool ABlocked);
  void ExecuteTask(IQXStanAsyncOperation* AOperation, IQXStanAsyncHandler* AHandler, bool ABlocked);
  // A blocking run without time limit, completion handler or wait cursor: the executor would run
  // the operation in the calling thread and add nothing to it, so the caller runs it directly.
  bool RunsInCaller(IQXStanAsyncHandler* AHandler, bool ABlocked);
  // The end of a fetch operation: the end-of-data report, AutoClose, then the state handler.
  void FetchFinished(TQXDatSTable* ATable, TQXStanAsyncState AState, Exception* AException);

  int GetRecordSetIndex() const { return FRecordSetIndex; }
  int GetRecordsFetched() const { return FRecordsFetched; }
  bool GetEOF() const { return FEOF; }
  int GetSQLLimitSkip() const { return FSQLLimitSkip; }
  int GetSQLLimitRows() const { return FSQLLimitRows; }
  bool GetFixedCommandKind() const { return FFixedCommandKind; }

  // ---- SQL that drivers build through the connection's command generator
  // The connection's generator for this command, with its parameters and options (303 without).
  void CreateCommandGenerator(IPtr<IQXPhysCommandGenerator>& AGen);
  // The query of a procedure's parameters (AName: catalog, schema, package as base object,
  // procedure as object); a plain stored-procedure command takes the generator's kind.
  void GenerateStoredProcParams(const TQXPhysParsedName& AName, uint16_t AOverload);
  // The call of a procedure; the command takes the generator's kind.
  void GenerateStoredProcCall(const TQXPhysParsedName& AName, TQXPhysCommandKind AKind);
  // The name parts a metadata command asks about: its text (decoded unless it asks for result-set
  // fields), checked by CheckMetaInfoParams.
  void GetSelectMetaInfoParams(TQXPhysParsedName& AName);
  // Error 339 naming the first part the metadata kind needs and AName lacks.
  void CheckMetaInfoParams(const TQXPhysParsedName& AName);
  // The metadata query: parameters and macros start anew, and the generator's parameters get the
  // name parts, the wildcard and the overload ("CAT", "SCH", "BAS", "OBJ", "WIL", "OVE").
  void GenerateSelectMetaInfo(const TQXPhysParsedName& AName);
  // Limits the SQL text to the text's own limits, else to the fetch options' RecsSkip and RecsMax;
  // an exact fetch asks for one row more, so that a longer result shows.
  void GenerateLimitSelect();
  // An empty marker list receives every parameter's name in order.
  void GenerateParamMarkers();
  // Whether a result-set column of ADataType is fetched: references with fiDetails, blobs with
  // fiBlobs, everything else always.
  bool CheckFetchColumn(TQXDataType ADataType);
  // The same rule for the fetch items AItems (BLOB-like types need fiBlobs, nested ones fiDetails).
  static bool CheckFetchColumn(TQXDataType ADataType, const TQXFetchItems& AItems);
  // Error 338 unless AParam still has the type, data type and precision the statement was bound
  // with (an unknown parameter type counts as input; a few data types are interchangeable; a
  // precision of 0 matches any).
  void CheckParamMatching(TQXParam* AParam, TFieldType ADataType, TParamType AParamType, int APrec);

 protected:
  // ---- Virtual operations introduced here, in slot order (monitor items and GetCliObj above).
  // Interrupts the running operation from another thread; the base has no way (303).
  virtual void InternalAbort();
  virtual void InternalPrepare() = 0;
  virtual void InternalUnprepare() = 0;
  // Opens the cursor; false when the statement returns no result set.
  virtual bool InternalOpen() = 0;
  // Moves to the next result set; false when there is none.
  virtual bool InternalNextRecordSet() = 0;
  virtual void InternalClose() = 0;
  // Runs the statement for the parameter rows AOffset to ATimes - 1. ACount: the rows applied, set
  // also when it raises (rows applied before the failure; negative when the database does not
  // tell). A failure is an EQXDBEngineException: kind ekArrExecMalfunc when the array execution
  // went wrong as a whole; in array mode aeCollectAllErrors one item per failing row, each with
  // its row index.
  virtual void InternalExecute(int ATimes, int AOffset, int& ACount) = 0;
  // Appends up to ARowsetSize rows to ATable; answers how many were appended.
  virtual uint32_t InternalFetchRowSet(TQXDatSTable* ATable, TQXDatSRow* AParentRow, uint32_t ARowsetSize) = 0;
  // The description of the current result set (ATabInfo.FSourceID arrives as the parent table's
  // source identifier, -1 for the top table); false when the statement has no result set.
  virtual bool InternalColInfoStart(TQXPhysDataTableInfo& ATabInfo) = 0;
  // The next column of the table last started; false after its last column.
  virtual bool InternalColInfoGet(TQXPhysDataColumnInfo& AColInfo) = 0;
  // Whether Define may read the primary key of the update table from the metadata.
  virtual bool InternalUseStandardMetadata() { return true; }
  // False where the driver knows from the prepared statement that no result set follows the
  // current one (one statement, not a text of several): the move to the next one is then
  // answered without running it.
  virtual bool InternalMayHaveNextRecordSet() { return true; }

  // The first item of AError takes the parameter row index ARow (of a failing row of an array);
  // the item keeps its driver's fields.
  static void SetErrorRowIndex(EQXDBEngineException& AError, int ARow);
  // The conversion buffer with room for a value of ALength characters or bytes in any type;
  // ACapacity: bytes. The texts of numbers, dates and GUIDs fit in 64 characters; UTF-8 takes up
  // to three bytes for a UTF-16 character, and a UTF-16 character two bytes for a byte.
  void* ConversionBuffer(uint32_t ALength, uint32_t& ACapacity);
  // AData (ALength characters for text types, bytes otherwise) of ASrcType as ADestType through
  // the format options, AData and ALength then telling the result: in the conversion buffer, or
  // with AShared wherever the conversion hands its result (the source itself or the thread's
  // scratch buffer, valid until its next conversion).
  void ConvertValue(TQXDataType ASrcType, TQXDataType ADestType, void*& AData, uint32_t& ALength, bool AShared);
  // The start of the description of a command with one result set: opens blocked, and the top
  // table (source identifier -1) takes the command text as its source name and identifier 1.
  // Answers whether the command is open.
  bool OpenSingleResultSet(TQXPhysDataTableInfo& ATabInfo);
  // The columns of ATable that take a fetched value: pairs of the column's index and the index of
  // the description (of ACount, the column's source ID less 1) it takes it from, when AUse
  // accepts that description.
  static std::vector<std::pair<int, int>> FetchTargets(TQXDatSTable* ATable, int ACount,
                                                       const std::function<bool(int)>& AUse);
  // Appends up to ARowsetSize rows to ATable, one per true answer of AFetch, each filled by
  // AStore; a full fetch appends without notices (the table drops them until its load ends). A
  // row that fails to take its values is freed; the rows before it stay. With AParentRow each row
  // is linked to it, and the parent's column of ATable is marked fetched.
  static uint32_t AppendFetchedRows(TQXDatSTable* ATable, uint32_t ARowsetSize, const std::function<bool()>& AFetch,
                                    const std::function<void(TQXDatSRow*)>& AStore,
                                    TQXDatSRow* AParentRow = nullptr);
  // A metadata query's value of ASrcType (AData, ALength as ConvertValue takes them) into column
  // AColumn of a metadata row: strings, memos and bytes cut to the column's size, 8-bit text
  // widened; other values in the column's own type (numbers of any width into the layout's
  // integers).
  void SetMetaValue(TQXDatSRow* ARow, int AColumn, TQXDataType ASrcType, void* AData, uint32_t ALength);
  // Frees the rows nested in ARow (every level below it), as a row that failed to take its values
  // must not leave children behind.
  static void FreeNestedRows(TQXDatSRow* ARow);
  // The nested tables below a table (every level), held in a fetching load state for the scope
  // of a fetch, so that a driver fills their rows as it fills the table's.
  class TNestedLoad {
   public:
    explicit TNestedLoad(TQXDatSTable* ATable);
    // Without End (a fetch that failed) the loads end with their failures passed over.
    ~TNestedLoad();
    void End();
    TNestedLoad(const TNestedLoad&) = delete;
    TNestedLoad& operator=(const TNestedLoad&) = delete;

   private:
    struct TStates;
    std::unique_ptr<TStates> FStates;
  };
  // Raises library error ACode with the layer words "Phys" and the driver identifier.
  [[noreturn]] void Error(int ACode, TVarRecList AArgs = {});
  void Trace(TQXMoniEventKind AKind, TQXMoniEventStep AStep, const String& AMsg, TVarRecList AArgs = {});
  bool GetTracing();
  TQXFetchOptions* FetchOptions() { return FOptions->GetFetchOptions(); }
  TQXResourceOptions* ResourceOptions() { return FOptions->GetResourceOptions(); }

  String FBaseObjectName, FSchemaName, FCatalogName;
  String FCommandText;
  TQXPhysCommandKind FCommandKind = TQXPhysCommandKind::skUnknown;
  bool FFixedCommandKind = false;
  TQXMacros* FMacros = nullptr;
  TQXParams* FParams = nullptr;
  TQXPhysMetaInfoKind FMetaInfoKind = TQXPhysMetaInfoKind::mkNone;
  TQXPhysObjectScopes FObjectScopes{TQXPhysObjectScope::osMy};
  TQXPhysTableKinds FTableKinds{TQXPhysTableKind::tkSynonym, TQXPhysTableKind::tkTable, TQXPhysTableKind::tkView};
  String FWildcard;
  IPtr<IQXStanAsyncExecutor> FExecutor;
  std::atomic<TQXPhysCommandState> FState{TQXPhysCommandState::csInactive};
  std::atomic<TThreadID> FThreadID{0};
  const std::atomic<bool>* FPendingAbort = nullptr;
  String FSourceObjectName, FSourceRecordSetName;
  int FRecordSetIndex = -1;
  uint16_t FOverload = 0;
  bool FEOF = false;
  bool FFirstFetch = false;
  bool FNextRecordSet = false;
  IPtr<IQXStanErrorHandler> FErrorHandler;
  uint32_t FExecuteCount = 0;
  IPtr<IQXPhysCommandStateHandler> FStateHandler;
  int FRowsAffected = 0;
  bool FRowsAffectedReal = false;
  // Set by a driver's InternalExecute that fails after running some rows of its batch one by one:
  // how many ran and stayed before the failing one. Its count is of rows changed, which tells
  // nothing of that (a row of an UPDATE changes none or several). -1: the count stands for them.
  int FRowsRunBeforeFailure = -1;
  TQXErrorAction FErrorAction = TQXErrorAction::eaDefault;
  IPtr<IQXPhysMappingHandler> FMappingHandler;
  std::unique_ptr<TQXMoniAdapterHelper> FMoniAdapterHelper;
  IPtr<IQXStanOptions> FOptions;
  TQXPhysConnection* FConnectionObj;
  IPtr<IQXPhysConnection> FConnection;
  TQXPhysTransaction* FTransactionObj = nullptr;
  IPtr<IQXPhysTransaction> FTransaction;
  String FDbCommandText;
  std::unique_ptr<TQXBuffer> FBuffer;
  // Conversion results, apart from FBuffer, which holds the values converted from.
  TQXBuffer FConvBuffer;
  int FSQLValuesPos = 0, FSQLValuesPosEnd = 0, FSQLOrderByPos = 0;
  // The parameter markers of FDbCommandText as the preprocessor wrote them (1-based positions).
  TQXPhysParamMarkers FSQLParamMarkers;
  int FSQLLimitSkip = -1, FSQLLimitRows = -1;
  // The inputs of the last preprocessing that parsed the text, valid until the text changes or
  // the next Prepare: the Prepare that follows SetCommandText does not run it again over the same
  // text and inputs.
  TPreprocessInputs FPreprocessedInputs;
  bool FPreprocessed = false;
  // The start of the last text with VALUES the parse saw: a script's next INSERT is parsed from there.
  TQXPhysParseMemo FParseMemo;
  int FRecordsFetched = 0;

 private:
  friend class TQXPhysCommandTraceScope;
  // Tells the transaction about this command.
  void Notify(TQXPhysTxNotification ANotification);
  void ResetOwnOptions();
  // Drops the reference to a shared collection, or frees an own one.
  static void ReleaseCollection(TQXSharedCollection* ACollection);
  // The fetch loop: rowsets of at most ARowsetSize until the cursor has ALimit rows (skipping
  // ASkip first) within the table's load ALoad; answers the rows kept. AExact: reaching ALimit is
  // also the end of data.
  int FetchRows(TQXDatSTable* ATable, TQXDatSLoadState& ALoad, int ASkip, int64_t ALimit, int ARowsetSize,
                bool AExact);
  // After a lost session under an open cursor: recovery, then the lost-session error.
  [[noreturn]] void RecoverAndRaise();
  // The state after an operation: back to APrepared unless inactive meanwhile.
  void SettleState(TQXPhysCommandState AState);

  // ---- Defining local tables (uQXPhysManager_Define.cpp)
  class TDefineWork;
  // No operation may run (326); an inactive command is prepared; still inactive: 309.
  void BeginDefine();
  // The table of the result set ARootID (-1: the top one) under ARootName, recursive for nested
  // row sets. Everything it creates goes again when it fails.
  TQXDatSTable* DoDefineDataTable(TQXDatSManager* ADatSManager, TQXDatSTable* ATable, int ARootID,
                                  const String& ARootName, TQXPhysMetaInfoMergeMode AMetaInfoMergeMode);
  TQXDatSTable* DoDefineDataTable(TDefineWork& AWork, TQXDatSManager* ADatSManager, TQXDatSTable* ATable,
                                  int ARootID, const String& ARootName, TQXPhysMetaInfoMergeMode AMode);
  TQXDatSTable* DefineMetaInfoTable(TQXDatSManager* ADatSManager, TQXDatSTable* ATable,
                                    TQXPhysMetaInfoMergeMode AMode);

  // Raises the EQXDBEngineException of kind ekCmdAborted of an operation interrupted from
  // another thread; the caller settled the state first.
  [[noreturn]] void AbortedError();
  // Once the state says the operation runs: the caller's pending abort, if set, stops it.
  void CheckPendingAbort() {
    if (FPendingAbort && FPendingAbort->load()) AbortedError();
  }

  // ---- Execution (uQXPhysManager_Execute.cpp)
  struct TBatch;
  struct TRetryLevel;
  // Runs rows AOffset to ATimes - 1 once as one batch (inside a nested level when AWrap) and
  // counts the rows applied; answers a failure instead of raising it.
  void ExecuteBatch(int ATimes, int AOffset, bool AWrap, bool ATxWasActive, TBatch& AResult);
  void AddRowsAffected(int ACount);
  // Asks the error handler about row AOffset of the rows up to ATimes; answers FErrorAction.
  TQXErrorAction CallErrorHandler(int ATimes, int AOffset, EQXDBEngineException* AError, int ARetryLevel);
  void ExecuteSingle(bool AWrap, bool ATxWasActive);
  // Says in the trace that the batch failed as a whole and its rows from AFrom run one per call.
  void TraceRowByRow(int AFrom, int ATimes, EQXDBEngineException* AError);
  void ExecuteBatches(int ATimes, int AOffset, bool AUndo, bool AWrap, bool ATxWasActive);
  void ExecuteCollecting(int ATimes, int AOffset, bool AWrap, bool ATxWasActive);
  // The loops stop when AbortJob came from their own thread (the state left csExecuting).
  bool Stopped() const { return FState != TQXPhysCommandState::csExecuting; }
};

}  // namespace Quonix
