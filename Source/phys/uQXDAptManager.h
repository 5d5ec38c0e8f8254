// The table adapter: binds one result set of a select command to one local table and posts the
// changes of that table's rows back to the database, one row and one request at a time.
//
// A table adapter owns seven command slots (select, insert, update, delete, lock, unlock, fetch
// row) plus three the application never sees (server-blob update, delete all, generators). A
// posting slot holds either a command the application gave or, when it gave none, a command the
// adapter built from the connection's command generator; FGeneratedCommands tells which. A built
// command is kept for the next row only where the SQL cannot depend on the row (see
// ProcessUpdate in uQXDAptManager_Post.cpp); elsewhere the last one built, once run, serves a
// later row that generates the same statement (TQXDAptReusableCommand).
//
// Ownership: the adapter holds one reference on its local table and on its local data manager,
// and a reference on each command. Commands it attaches get a TQXDAptTableAdapterMappingHandler,
// which points at the adapter without counting, so a command never keeps the adapter alive.
// An adapter that belongs to a schema adapter's list passes its reference counts on to the
// schema adapter and is freed by the list, never by its own count.
//
// Threads: none of its own; an adapter is used by one thread at a time, like the local data it
// works on.
#pragma once

#include <memory>
#include <vector>

#include "uQXDAptColumn.h"
#include "uQXDAptIntf.h"
#include "uQXDatSManager.h"
#include "uQXStanFactory.h"
#include "uQXStanParam.h"

namespace Quonix {

class TQXDAptTableAdapter;
class TQXDAptSchemaAdapter;
class TQXDatSColumn;
class TQXPhysCommand;

// What a table adapter asks of the list that holds it. The schema adapter's list implements it:
// the adapter reaches its schema adapter through it and leaves it when freed.
class TQXDAptTableAdapterOwner {
 public:
  virtual ~TQXDAptTableAdapterOwner() = default;
  virtual IQXDAptSchemaAdapter* GetSchemaAdapter() = 0;
  virtual IPtr<IQXDAptTableAdapters> GetTableAdaptersIntf() = 0;
  // Forgets the adapter without releasing it (the adapter is being freed).
  virtual void ForgetAdapter(TQXDAptTableAdapter* AAdapter) = 0;
};

// A local table as an nkObj identification of a result set: its address as a 64-bit integer,
// like the columns of QXDAptColumnToVar.
Variant QXDAptTableToVar(TQXDatSTable* ATable);
TQXDatSTable* QXDAptVarToTable(const Variant& AValue);

// A "NEW_", "OLD_" or plain parameter name resolved against a row: the row holding the column
// (a nested row for a "P$_" path), the column index and the version to read. FColumn is -1 when
// the name names no column.
struct TQXDAptParamTarget {
  TQXDatSRow* FRow = nullptr;
  int FColumn = -1;
  TQXDatSRowVersion FVersion = TQXDatSRowVersion::rvDefault;
  // An "OLD_" name: FVersion is the row's read version, which another row may have otherwise.
  bool FReadVersion = false;
};

// Resolves a parameter name (upper-cased first) against ARow. A "P$_" path reads decimal column
// indexes, each one into the nested row of the column before; a path that leaves a table's
// columns, passes a column without a nested table or a missing nested row names no column.
TQXDAptParamTarget QXDAptParseParamName(const String& AName, TQXDatSRow* ARow);

// The parameters of a built statement bound by position. Resolved by name on the first row the
// statement posts: per parameter the column and version of the row it takes its value from (-1:
// none) and the parameter's type as the format options make it of that column. Later rows of the
// same table bind from their buffers without looking a name up. It lives as long as its statement
// (see TQXDAptReusableCommand and the kept slots): what the resolution read is part of the basis
// of every built statement (column definitions, option versions), whose change drops them.
struct TQXDAptParamBinding {
  struct TItem {
    int Column = -1;
    TQXDatSRowVersion Version = TQXDatSRowVersion::rvDefault;
    bool ReadVersion = false;
    TFieldType FieldType = TFieldType::ftUnknown;
    TQXDataType DataType = TQXDataType::dtUnknown;
    uint32_t Size = 0;
    int32_t Precision = 0;
    int32_t Scale = 0;
  };
  // The kept slot's statement the binding belongs to (held, so its address stays its own); none
  // for the binding of a TQXDAptReusableCommand.
  IPtr<IQXPhysCommand> Command;
  TQXDatSTable* Table = nullptr;
  // A parameter names a column of a nested row: every row binds by name.
  bool ByName = false;
  // Whether a parameter returns a value into the row (an output or input-output one), as the
  // first merge after an execution found it (a driver may type its parameters while preparing).
  bool OutputsRead = false;
  bool Outputs = false;
  std::vector<TItem> Items;
};

// The select command's update options as posting reads them, resolved once for as long as no
// option set along their inheritance chain changes (every set of every level, compared by
// address and version): each read walks the chain otherwise, and a post reads them many times.
// Inside a journal run, where no code changes options between rows unless a handler runs, the
// chain is walked once per run and again after a handler (Invalidate).
struct TQXDAptUpdateSettings {
  std::vector<uintptr_t> Stamp;
  std::vector<uintptr_t> Scratch;
  // Counts the walks that found the chain changed: equal serials mean equal stamps, so what was
  // built from the options compares one number.
  uint64_t Serial = 0;
  // The journal run the chain was walked in last (0: outside one, or walk again).
  uint64_t Run = 0;
  TQXLockMode LockMode = TQXLockMode::lmNone;
  TQXLockPoint LockPoint = TQXLockPoint::lpImmediate;
  TQXFetchGeneratorsPoint GeneratorsPoint = TQXFetchGeneratorsPoint::gpNone;
  TUpdateMode UpdateMode = TUpdateMode::upWhereKeyOnly;
  TQXRefreshMode RefreshMode = TQXRefreshMode::rmManual;
  bool ChangedOnly = false;
  bool EnableInsert = false;
  bool EnableUpdate = false;
  bool EnableDelete = false;
  bool CountRecords = false;
  // Reads the values again when the chain of AOptions' sets differs from the last read's; inside
  // the journal run ARun (0: none) only the first call walks it.
  void Refresh(IQXStanOptions* AOptions, uint64_t ARun);
  void Invalidate() { Run = 0; }
  bool CheckRequest(TQXActionRequest ARequest, TQXUpdateRowOptions AOptions) const {
    return TQXUpdateOptions::CheckRequest(LockPoint, GeneratorsPoint, ARequest, AOptions, false);
  }
};

// The last command a table adapter built for a request whose statement may depend on the row,
// after it ran without error: prepared, with the generator that wrote it and what it was built
// from. The next row of the request generates its statement with that generator; when the text,
// the kind and the parameters (name, types, size) are the same, and the connection, transaction,
// table, column, fill options and every option set the command copied (by version) are too, the
// row binds its values to this command instead of building and preparing a new one.
struct TQXDAptReusableCommand {
  // What the generator declares of one parameter.
  struct TParamShape {
    String Name;
    TParamType ParamType;
    TFieldType DataType;
    TQXDataType QXDataType;
    int32_t Size;
    int32_t Precision;
    int32_t Scale;
    bool operator==(const TParamShape&) const = default;
  };
  static std::vector<TParamShape> ShapeOf(TQXParams* AParams);
  static bool SameShape(const std::vector<TParamShape>& AShape, TQXParams* AParams);

  IPtr<IQXPhysCommand> Command;
  IPtr<IQXPhysCommandGenerator> Generator;
  IPtr<IQXPhysTransaction> Transaction;
  TQXDatSTable* Table = nullptr;
  int Column = -1;
  TQXPhysFillRowOptions FillRowOptions;
  // The option sets it copied, as the update settings' serial (TQXDAptUpdateSettings).
  uint64_t Options = 0;
  String SQL;
  TQXPhysCommandKind Kind = TQXPhysCommandKind::skUnknown;
  std::vector<TParamShape> Params;
  // Where the next row's statement declares its parameters.
  TQXParams Scratch;
  TQXDAptParamBinding Binding;
};

// What the statements a table adapter builds are generated from besides the row and its
// request: the connection and transaction, every option set by version, the adapter's names and
// column mappings, and the definitions of the table and its columns as the table's user adjusts
// them (options, attributes, origin names, generators). It is read in full and compared with the
// one the kept statements were built under (any difference drops them) only when its stamp
// (TQXDAptBasisStamp) moved: outside a journal run after the update handler of every post;
// inside one, where no code changes it between rows unless a handler runs, once per run and after
// an error handler, or after every update handler.
class TQXDAptShapeBasis {
 public:
  // Filled in place: the numbers and names of the last read keep their storage.
  void Begin() {
    FNumberCount = 0;
    FNameCount = 0;
  }
  void Put(uint64_t AValue) {
    if (FNumberCount < FNumbers.size())
      FNumbers[FNumberCount] = AValue;
    else
      FNumbers.push_back(AValue);
    ++FNumberCount;
  }
  void Put(const String& AValue) {
    if (FNameCount < FNames.size())
      FNames[FNameCount] = AValue;
    else
      FNames.push_back(AValue);
    ++FNameCount;
  }
  void End() {
    FNumbers.resize(FNumberCount);
    FNames.resize(FNameCount);
  }
  bool operator==(const TQXDAptShapeBasis& AOther) const {
    return FNumbers == AOther.FNumbers && FNames == AOther.FNames;
  }

 private:
  std::vector<uint64_t> FNumbers;
  std::vector<String> FNames;
  size_t FNumberCount = 0;
  size_t FNameCount = 0;
};

// The versions of what the basis was read from: when none moved, the basis is the same without
// reading it. Only where the versions tell every change: a table with nested tables, or whose
// user adjusts its definitions through a metadata callback that keeps no version, has no valid
// stamp and is read in full.
struct TQXDAptBasisStamp {
  bool Valid = false;
  TQXDatSTable* Table = nullptr;
  uint64_t Definitions = 0;  // QXDatSDefinitionEpoch
  uint64_t Callback = 0;     // the table's metadata callback's GetVersion
  uint64_t Options = 0;      // TQXDAptUpdateSettings::Serial
  uint64_t Mappings = 0;     // TQXDAptColumnMappings::GetVersion
  uint64_t Names = 0;        // the adapter's own names and bound table
  IQXPhysConnection* Connection = nullptr;
  IQXPhysTransaction* Transaction = nullptr;
  IQXDAptSchemaAdapter* Schema = nullptr;
  // What the select command names as its source (the adapter's name falls back to it).
  String SourceName;
  bool operator==(const TQXDAptBasisStamp&) const = default;
};

// The kept statement of one row shape: the request, its options and, per column, whether the
// value changed and whether the current and the read values are null (for an INSERT also whether
// an auto-increment value is assigned). For a table of plain columns (no nested rows, no
// server-side large objects) that is all an INSERT, UPDATE or DELETE statement's text depends on
// besides its basis (TQXDAptShapeBasis). So a row of a shape met before binds its values to that
// shape's command without generating its text, and rows alternating between shapes pay nothing.
struct TQXDAptRowShape {
  std::vector<uint64_t> Key;
  std::shared_ptr<TQXDAptReusableCommand> Built;
  TQXPhysCommandGeneratorFlags Flags;
};

class TQXDAptTableAdapter : public TQXObject,
                            public IQXDAptTableAdapter,
                            public IQXPhysMappingHandler,
                            public IQXStanErrorHandler,
                            public IQXStanObject {
  QX_OBJECT_CLASS(TQXDAptTableAdapter, TQXObject)
  QX_INTERFACES(TQXObject, IQXDAptTableAdapter, IQXPhysMappingHandler, IQXStanErrorHandler, IQXStanObject)
 public:
  TQXDAptTableAdapter();
  ~TQXDAptTableAdapter() override;

  // Counted here and, inside a list, also by the schema adapter; only a stand-alone adapter
  // frees itself when its count reaches 0.
  int32_t _AddRef() override;
  int32_t _Release() override;

  // The list that holds the adapter, or none. The list calls this when it takes or drops it;
  // the references held at that moment move to (from) the schema adapter's count with it.
  TQXDAptTableAdapterOwner* GetOwnerList() const { return FMappings; }
  void SetOwnerList(TQXDAptTableAdapterOwner* AValue);

  // Name matching for the mapping handler and the list lookups.
  bool MatchesName(const Variant& AName, TQXPhysNameKind AKind);
  // An adapter without a result-set position cannot tell by position whether a result set is
  // its own: it leaves the answer to the name (a "not mine" would drop its own select's table).
  bool UnknownByID(TQXPhysNameKind AKind) const {
    return AKind == TQXPhysNameKind::nkID && FSourceRecordSetID == -1;
  }
  // A record set nested in the adapter's own (the rows of an array, composite or row-set column,
  // named "<own>.<column>" at any depth) is defined as the command describes it: the adapter's
  // table, name and column mappings are its top record set's.
  bool OwnsNested(const Variant& AName, TQXPhysNameKind AKind);

  // The transaction posting runs in: the first of the own (or schema) update transaction, the
  // own (or schema) transaction, the select command's, the select connection's current one.
  IPtr<IQXPhysTransaction> GetActualUpdateTransaction();
  IPtr<IQXStanErrorHandler> GetActualErrorHandler() { return GetErrorHandler(); }
  IPtr<IQXDAptUpdateHandler> GetActualUpdateHandler() { return GetUpdateHandler(); }
  // The update handler a row's post calls: nil without one, or while it decides no row.
  IPtr<IQXDAptUpdateHandler> GetRowUpdateHandler() {
    IPtr<IQXDAptUpdateHandler> handler = GetUpdateHandler();
    return handler && handler->GetDecidesRows() ? handler : nullptr;
  }
  TQXActionRequests GetGeneratedCommands() const { return FGeneratedCommands; }

  // ---- IQXDAptTableAdapter
  int GetSourceRecordSetID() override { return FSourceRecordSetID; }
  void SetSourceRecordSetID(int AValue) override;
  String GetSourceRecordSetName() override;
  void SetSourceRecordSetName(const String& AValue) override;
  String GetUpdateTableName() override;
  void SetUpdateTableName(const String& AValue) override {
    FUpdateTableName = AValue;
    ++FNamesVersion;
  }
  String GetDatSTableName() override;
  void SetDatSTableName(const String& AValue) override;
  TQXDatSTable* GetDatSTable() override;
  void SetDatSTable(TQXDatSTable* AValue) override;
  TQXDAptColumnMappings* GetColumnMappings() override;
  TQXPhysMetaInfoMergeMode GetMetaInfoMergeMode() override { return FMetaInfoMergeMode; }
  void SetMetaInfoMergeMode(TQXPhysMetaInfoMergeMode AValue) override { FMetaInfoMergeMode = AValue; }
  IPtr<IQXDAptTableAdapters> GetTableMappings() override;
  TQXDatSManager* GetDatSManager() override;
  void SetDatSManager(TQXDatSManager* AValue) override;
  IPtr<IQXPhysCommand> GetSelectCommand() override { return GetCommand(TQXActionRequest::arSelect); }
  void SetSelectCommand(IQXPhysCommand* AValue) override { SetCommand(TQXActionRequest::arSelect, AValue); }
  IPtr<IQXPhysCommand> GetInsertCommand() override { return GetCommand(TQXActionRequest::arInsert); }
  void SetInsertCommand(IQXPhysCommand* AValue) override { SetCommand(TQXActionRequest::arInsert, AValue); }
  IPtr<IQXPhysCommand> GetUpdateCommand() override { return GetCommand(TQXActionRequest::arUpdate); }
  void SetUpdateCommand(IQXPhysCommand* AValue) override { SetCommand(TQXActionRequest::arUpdate, AValue); }
  IPtr<IQXPhysCommand> GetDeleteCommand() override { return GetCommand(TQXActionRequest::arDelete); }
  void SetDeleteCommand(IQXPhysCommand* AValue) override { SetCommand(TQXActionRequest::arDelete, AValue); }
  IPtr<IQXPhysCommand> GetLockCommand() override { return GetCommand(TQXActionRequest::arLock); }
  void SetLockCommand(IQXPhysCommand* AValue) override { SetCommand(TQXActionRequest::arLock, AValue); }
  IPtr<IQXPhysCommand> GetUnLockCommand() override { return GetCommand(TQXActionRequest::arUnlock); }
  void SetUnLockCommand(IQXPhysCommand* AValue) override { SetCommand(TQXActionRequest::arUnlock, AValue); }
  IPtr<IQXPhysCommand> GetFetchRowCommand() override { return GetCommand(TQXActionRequest::arFetchRow); }
  void SetFetchRowCommand(IQXPhysCommand* AValue) override { SetCommand(TQXActionRequest::arFetchRow, AValue); }
  IPtr<IQXPhysTransaction> GetTransaction() override;
  void SetTransaction(IQXPhysTransaction* AValue) override;
  IPtr<IQXPhysTransaction> GetUpdateTransaction() override;
  void SetUpdateTransaction(IQXPhysTransaction* AValue) override;
  IPtr<IQXStanOptions> GetOptions() override;
  IPtr<IQXStanErrorHandler> GetErrorHandler() override;
  void SetErrorHandler(IQXStanErrorHandler* AValue) override;
  IPtr<IQXDAptUpdateHandler> GetUpdateHandler() override;
  void SetUpdateHandler(IQXDAptUpdateHandler* AValue) override { FUpdateHandler = AValue; }
  TObject* GetObj() override { return this; }
  TQXDatSTable* Define() override;
  void Fetch(bool AAll, bool ABlocked) override;
  int Update(int AMaxErrors) override;
  bool Reconcile() override;
  void Reset() override { UpdateCommands(2); }
  void FetchRow(TQXDatSRow* ARow, TQXErrorAction& AAction, int AColumn,
                TQXPhysFillRowOptions AFillRowOptions) override;
  void Update(TQXDatSRow* ARow, TQXErrorAction& AAction, TQXUpdateRowOptions AUpdRowOptions,
              TQXActionRequest ARequest) override;
  void Lock(TQXDatSRow* ARow, TQXErrorAction& AAction, TQXUpdateRowOptions AUpdRowOptions) override;
  void UnLock(TQXDatSRow* ARow, TQXErrorAction& AAction, TQXUpdateRowOptions AUpdRowOptions) override;
  void FetchGenerators(TQXDatSRow* ARow, TQXErrorAction& AAction, TQXUpdateRowOptions AUpdRowOptions) override;

  // ---- IQXPhysMappingHandler
  TQXPhysMappingResult MapRecordSet(const Variant& ATable, TQXPhysNameKind ATableKind, int& ASourceID,
                                    String& ASourceName, String& ADatSName, String& AUpdateName,
                                    TQXDatSTable*& ADatSTable) override;
  TQXPhysMappingResult MapRecordSetColumn(const Variant& ATable, TQXPhysNameKind ATableKind,
                                          const Variant& AColumn, TQXPhysNameKind AColumnKind, int& ASourceID,
                                          String& ASourceName, String& ADatSName, String& AUpdateName,
                                          TQXDatSColumn*& ADatSColumn) override;

  // ---- IQXStanErrorHandler
  void HandleException(IQXStanObject* AInitiator, std::unique_ptr<Exception>& AException) override;

  // ---- IQXStanObject
  String GetName() override;
  IPtr<IQXStanObject> GetParent() override;
  void BeforeReuse() override {}
  void AfterReuse() override {}
  void SetOwner(TObject*, const String&) override {}

  // The request's name in traces and as the role of a built command; empty for requests without.
  static String GetRequestName(TQXActionRequest ARequest);

  void Initialize() override;

 private:
  // The schema adapter passes its handler and transaction changes on (UpdateCommands).
  friend class TQXDAptSchemaAdapter;
  // The journal processor marks the run it posts (BeginPostRun, EndPostRun).
  friend class TQXDAptUpdatesJournalProcessor;
  void BeginPostRun(uint64_t ARun) {
    FPostRun = ARun;
    ForgetRun();
  }
  void EndPostRun() {
    FPostRun = 0;
    ForgetRun();
  }
  // What a journal run reads once of the select command (FRun): true inside a run whose select
  // command has a connection. Inline: every post outside a run asks too.
  bool ReadRun() { return FPostRun != 0 && (FRun.Connection || FillRun()); }
  bool FillRun();
  void ForgetRun() { FRun = TRunContext(); }
  // GetActualUpdateTransaction as the adapter, its owner and the select command tell it now.
  IPtr<IQXPhysTransaction> ReadUpdateTransaction();
  // Inside a run, the physical command ACommand is (nil for another implementation of it);
  // outside one nil.
  TQXPhysCommand* RunPhysCommand(IQXPhysCommand* ACommand) {
    if (FPostRun == 0) return nullptr;
    if (FRun.Command.Get() != ACommand) ReadRunCommand(ACommand);
    return FRun.Phys;
  }
  void ReadRunCommand(IQXPhysCommand* ACommand);
  // Gives ACommand the select command's source name: inside a run once, as long as it stays the
  // run's last command (only a handler could rename either, and the run is read again after one).
  void NameAfterSelect(IQXPhysCommand* ACommand) {
    if (FPostRun != 0) {
      if (FRun.Command.Get() != ACommand) ReadRunCommand(ACommand);
      if (FRun.Named) return;
      FRun.Named = true;
    }
    ACommand->SetSourceRecordSetName(GetSelectCommand()->GetSourceRecordSetName());
  }
  // The row's shape key into FShapeKey; false where the row's statement may depend on more than
  // its shape and basis (a table with nested or server-side large object columns, a request other
  // than an INSERT, UPDATE or DELETE, outside a journal run the other adapters of a schema
  // adapter, which answer its mapping questions first).
  bool ShapeKey(TQXDatSRow* ARow, TQXActionRequest ARequest, int AColumn, TQXUpdateRowOptions AUpdRowOptions,
                TQXPhysFillRowOptions AFillRowOptions);
  static constexpr int CSlotCount = 10;
  static int SlotOf(TQXActionRequest ARequest) { return static_cast<int>(ARequest) - 2; }

  IPtr<IQXPhysCommand> GetCommand(TQXActionRequest ARequest) { return FCommands[SlotOf(ARequest)]; }
  void SetCommand(TQXActionRequest ARequest, IQXPhysCommand* ACommand);
  // 0 drops built commands only; 1 error handler changed; 2 reset; 3 transaction changed;
  // 4 update transaction changed; 5 the update transaction set again as it was (the
  // application's commands are pointed at it, built ones are kept).
  void UpdateCommands(int AReason);
  void AttachCommand(IQXPhysCommand* ACommand);
  static void DetachCommand(IQXPhysCommand* ACommand);
  void UnbindTable();
  IQXDAptSchemaAdapter* GetSchemaAdapter() const { return FMappings ? FMappings->GetSchemaAdapter() : nullptr; }
  IPtr<IQXPhysCommand> CheckSelectCommand();
  [[noreturn]] void Error(int ACode, TVarRecList AArgs = {});
  // An ekAdaptUpdate event naming the row's table, when there is a monitor.
  void Trace(IQXMoniClient* AMonitor, TQXMoniEventStep AStep, const String& AMsg, TQXDatSTable* ATable);
  // A fresh forwarding mapping handler for a command or generator (see the header comment).
  IPtr<IQXPhysMappingHandler> NewMappingHandler();
  // The select connection's monitor while it traces, else nil: taken once per operation.
  IPtr<IQXMoniClient> GetTraceMonitor();

  // ---- Row posting (uQXDAptManager_Post.cpp)
  void ProcessUpdate(TQXDatSRow* ARow, TQXErrorAction& AAction, TQXActionRequest ARequest,
                     TQXUpdateRowOptions AUpdRowOptions, TQXPhysFillRowOptions AFillRowOptions, int AColumn);
  struct TPostState;
  void ProcessSteps(TPostState& AState);
  // Reads the basis of the row's statements and drops every built statement when it differs
  // from the one they were built under; true when it dropped them.
  bool CheckBasis(TPostState& AState);
  // Reads the basis in full; answers whether the stamp's versions tell every change of what it
  // read besides the metadata callback's answers (see TQXDAptBasisStamp).
  bool ReadBasis(TQXDAptShapeBasis& ABasis, TQXDatSTable* ATable, IQXPhysConnection* AConnection,
                 IQXPhysTransaction* ATransaction);
  void BuildCommand(TPostState& AState);
  void AfterRequest(TPostState& AState);
  // Whether the request must run a statement for its row: an insert and a delete always, an
  // update when a value read from the database changed.
  static bool NeedsStatement(const TPostState& AState);
  void HandleRowException(TPostState& AState, EQXException& AException);
  // AReuse: the request's last built command, reused when the row's statement is the same,
  // else replaced by the new one; nil where the slot keeps the command (AKeep).
  void CreateGeneratedCommand(TQXDatSRow* ARow, TQXUpdateRowOptions AUpdRowOptions, IPtr<IQXPhysCommand>& ACommand,
                              TQXPhysCommandGeneratorFlags& AFlags, bool AKeep, int AColumn,
                              TQXPhysFillRowOptions AFillRowOptions, TQXActionRequest ARequest,
                              IQXPhysConnectionMetadata* AMeta, std::shared_ptr<TQXDAptReusableCommand>* AReuse);
  void ProcessRequest(IQXPhysCommand* ACommand, TQXDatSRow* ARow, TQXActionRequest ARequest,
                      TQXPhysFillRowOptions AFillRowOptions, TQXDAptParamBinding* ABinding = nullptr);
  void RunRequest(IQXPhysCommand* ACommand, TQXDatSRow* ARow, TQXActionRequest ARequest,
                  TQXPhysFillRowOptions AFillRowOptions, TQXDAptParamBinding* ABinding);
  // Binds by position through ABinding when it has one for the row's table (resolving it by name
  // first when it has none), by name without.
  void SetParamsFromRow(TQXParams* AParams, TQXDatSRow* ARow, TQXDAptParamBinding* ABinding = nullptr);
  static void ResolveBinding(TQXParams* AParams, TQXDatSRow* ARow, TQXFormatOptions* AFormat,
                             TQXDAptParamBinding& ABinding);
  // The binding of the statement about to run for the request: the reusable one's or the kept
  // slot's; none for the application's commands.
  TQXDAptParamBinding* BindingOf(TPostState& AState);
  void MergeFetchedRow(IQXPhysCommand* ACommand, TQXDatSRow* ARow, bool AClear, TQXDatSRow* ASourceRow);
  // Answers whether any parameter returns a value.
  bool MergeOutputParams(IQXPhysCommand* ACommand, TQXDatSRow* ARow, bool AClear, TQXParams* AParams);
  [[noreturn]] void RaiseRowCountError(IQXPhysCommand* ACommand, TQXActionRequest ARequest, int ACount);
  void CheckRowCount(IQXPhysCommand* ACommand, TQXActionRequest ARequest, int ACount);

  TQXDatSTable* FDatSTable = nullptr;
  String FDatSTableName;
  int FSourceRecordSetID = -1;
  String FSourceRecordSetName;
  String FUpdateTableName;
  std::unique_ptr<TQXDAptColumnMappings> FColMappings;
  TQXPhysMetaInfoMergeMode FMetaInfoMergeMode = TQXPhysMetaInfoMergeMode::mmReset;
  TQXDAptTableAdapterOwner* FMappings = nullptr;
  TQXDatSManager* FDatSManager = nullptr;
  TQXActionRequests FGeneratedCommands;
  IPtr<IQXPhysCommand> FCommands[CSlotCount];
  // Per slot: the last built command of a request whose statement may depend on the row.
  // Dropped with the built commands (UpdateCommands) and when the slot is set, as are the shapes.
  std::shared_ptr<TQXDAptReusableCommand> FReusable[CSlotCount];
  // The journal run posting through the adapter now (0 outside one), the run whose basis was
  // read last, the basis the built statements were built under and the one read now, the kept
  // shapes (at most CMaxShapes; they hold their commands prepared until the adapter drops them or
  // is freed) and the scratch key of the row at hand.
  static constexpr size_t CMaxShapes = 16;
  uint64_t FPostRun = 0;
  uint64_t FBasisRun = 0;
  TQXDAptShapeBasis FBasis;
  TQXDAptShapeBasis FBasisRead;
  TQXDAptBasisStamp FBasisStamp;
  // Counts the changes of the adapter's own names and bound table (part of the basis stamp).
  uint64_t FNamesVersion = 0;
  std::vector<TQXDAptRowShape> FShapes;
  std::vector<uint64_t> FShapeKey;
  // Inside a journal run, where no code changes them between rows unless a handler runs: the
  // select command's connection (held by the select command) and the update transaction, read on
  // the run's first request and again after a handler ran, a command or transaction was set
  // (ForgetRun), with the connection's metadata (made again only when a session connects, which
  // no request of a run does); LocksFree once a lock or unlock request was found to need nothing
  // (no locking, no update handler), so later ones are answered without reading the options
  // again; the last command run and the physical command it is (held while the run lasts, so its
  // address stays its own), and whether it carries the select command's source name.
  struct TRunContext {
    IQXPhysConnection* Connection = nullptr;
    IPtr<IQXPhysTransaction> Transaction;
    IPtr<IQXPhysConnectionMetadata> Metadata;
    bool LocksFree = false;
    IPtr<IQXPhysCommand> Command;
    TQXPhysCommand* Phys = nullptr;
    bool Named = false;
  };
  TRunContext FRun;
  // Per slot: the binding of the kept built statement (dropped with it).
  TQXDAptParamBinding FSlotBindings[CSlotCount];
  TQXDAptUpdateSettings FSettings;
  IPtr<IQXStanErrorHandler> FErrorHandler;
  IPtr<IQXDAptUpdateHandler> FUpdateHandler;
  bool FInUpdateRowHandler = false;
  IPtr<IQXPhysTransaction> FTransaction;
  IPtr<IQXPhysTransaction> FUpdateTransaction;
};

// Walks a change journal in change order and posts each changed row through its table adapter;
// then offers the rows that failed to the update handler. Lives for one Update or Reconcile call
// of a table adapter (its own table's changes) or of a schema adapter (the changes of every table
// of the shared manager). Owns nothing.
class TQXDAptUpdatesJournalProcessor : public TObject {
  QX_CLASS(TQXDAptUpdatesJournalProcessor, TObject)
 public:
  explicit TQXDAptUpdatesJournalProcessor(TQXDAptTableAdapter* ATableAdapter);
  explicit TQXDAptUpdatesJournalProcessor(TQXDAptSchemaAdapter* ASchemaAdapter);

  // Posts every change; answers the number of failed rows. The walk stops once that number
  // exceeds AMaxErrors; -1 means no limit.
  int Process(int AMaxErrors);
  // Offers every failed row to the update handler; true when the journal holds no changes any
  // more (of the table, when limited to one).
  bool Reconcile();

  TQXDatSUpdatesJournal* GetJournal() const { return FJournal; }
  IQXDAptUpdateHandler* GetUpdateHandler() const { return FUpdateHandler.Get(); }
  IQXMoniClient* GetMonitor() const { return FMonitor.Get(); }
  // The table adapter's table; none for a schema adapter.
  TQXDatSTable* GetLimitToTable() const { return FLimitToTable; }

 private:
  class TRun;
  TQXDAptTableAdapter* GetTableAdapter(TQXDatSTable* ATable) const;
  TQXErrorAction PostRow(TQXDAptTableAdapter* AAdapter, TQXDatSRow* ARow);
  // A change of a table that no adapter serves: it fails with 408 kept on the row.
  bool FailUnserved(TQXDatSRow* ARow);
  TQXErrorAction LockedPost(TQXDAptTableAdapter* AAdapter, TQXDatSRow* ARow, TQXUpdateRowOptions AUnlockOptions);
  // The row's reconcile action applied; false for raAbort.
  bool ReconcileRow(TQXDAptTableAdapter* AAdapter, TQXDatSRow* ARow, TQXDAptReconcileAction AAction);
  bool HasChanges() const;

  TQXDatSUpdatesJournal* FJournal = nullptr;
  TQXDAptSchemaAdapter* FSchemaAdapter = nullptr;
  TQXDAptTableAdapter* FAdapter = nullptr;
  TQXDatSTable* FLimitToTable = nullptr;
  IPtr<IQXDAptUpdateHandler> FUpdateHandler;
  IPtr<IQXMoniClient> FMonitor;
  bool FSilentMode = false;
};

// The table adapters of a schema adapter. It owns them; its reference counts are the schema
// adapter's (-1 without one), so an interface held on the list keeps the schema adapter alive.
class TQXDAptTableAdapters : public TInterfacedObject,
                             public IQXDAptTableAdapters,
                             public TQXDAptTableAdapterOwner {
  QX_CLASS(TQXDAptTableAdapters, TInterfacedObject)
  QX_INTERFACES(TInterfacedObject, IQXDAptTableAdapters)
 public:
  explicit TQXDAptTableAdapters(TQXDAptSchemaAdapter* ASchemaAdapter) : FSchemaAdapter(ASchemaAdapter) {}
  ~TQXDAptTableAdapters() override;

  int32_t _AddRef() override;
  int32_t _Release() override;

  // The first adapter in list order whose name matches, not counted.
  TQXDAptTableAdapter* Find(const Variant& AName, TQXPhysNameKind AKind) const;
  TQXDAptTableAdapter* GetItem(int AIndex) const {
    QX_ASSERT(AIndex >= 0 && AIndex < static_cast<int>(FItems.size()));
    return FItems[static_cast<size_t>(AIndex)];
  }

  // ---- IQXDAptTableAdapters
  IPtr<IQXDAptTableAdapter> GetItems(int AIndex) override;
  int GetCount() override { return static_cast<int>(FItems.size()); }
  IPtr<IQXDAptTableAdapter> Lookup(const Variant& AName, TQXPhysNameKind AKind) override;
  IPtr<IQXDAptTableAdapter> Add(const String& ASourceRecordSetName, const String& ADatSTableName,
                                const String& AUpdateTableName) override;
  void Add(IQXDAptTableAdapter* AAdapter) override;
  void Remove(const Variant& AName, TQXPhysNameKind AKind) override;
  void Remove(IQXDAptTableAdapter* AAdapter) override;

  // ---- TQXDAptTableAdapterOwner
  IQXDAptSchemaAdapter* GetSchemaAdapter() override;
  IPtr<IQXDAptTableAdapters> GetTableAdaptersIntf() override { return IPtr<IQXDAptTableAdapters>(this); }
  void ForgetAdapter(TQXDAptTableAdapter* AAdapter) override;

 private:
  std::vector<TQXDAptTableAdapter*> FItems;
  TQXDAptSchemaAdapter* FSchemaAdapter;
};

// Several table adapters over one local data manager: the tables of a schema share one manager
// and one change journal, and their changes are posted and reconciled in one walk in change
// order. The manager is made on first use, reference-counted and journalled as a whole.
class TQXDAptSchemaAdapter : public TQXObject,
                             public IQXDAptSchemaAdapter,
                             public IQXPhysMappingHandler,
                             public IQXStanObject {
  QX_OBJECT_CLASS(TQXDAptSchemaAdapter, TQXObject)
  QX_INTERFACES(TQXObject, IQXDAptSchemaAdapter, IQXPhysMappingHandler, IQXStanObject)
 public:
  TQXDAptSchemaAdapter() = default;
  ~TQXDAptSchemaAdapter() override;
  void Initialize() override;

  TQXDAptTableAdapters* GetAdapterList() const { return FAdapters.get(); }

  // ---- IQXDAptSchemaAdapter
  IPtr<IQXStanErrorHandler> GetErrorHandler() override { return FErrorHandler; }
  void SetErrorHandler(IQXStanErrorHandler* AValue) override;
  TQXDatSManager* GetDatSManager() override;
  void SetDatSManager(TQXDatSManager* AValue) override { AttachDatSManager(AValue); }
  IPtr<IQXDAptTableAdapters> GetTableAdapters() override;
  IPtr<IQXDAptUpdateHandler> GetUpdateHandler() override { return FUpdateHandler; }
  void SetUpdateHandler(IQXDAptUpdateHandler* AValue) override { FUpdateHandler = AValue; }
  IPtr<IQXPhysTransaction> GetTransaction() override { return FTransaction; }
  void SetTransaction(IQXPhysTransaction* AValue) override;
  IPtr<IQXPhysTransaction> GetUpdateTransaction() override { return FUpdateTransaction; }
  void SetUpdateTransaction(IQXPhysTransaction* AValue) override;
  int Update(int AMaxErrors) override;
  bool Reconcile() override;

  // ---- IQXPhysMappingHandler
  TQXPhysMappingResult MapRecordSet(const Variant& ATable, TQXPhysNameKind ATableKind, int& ASourceID,
                                    String& ASourceName, String& ADatSName, String& AUpdateName,
                                    TQXDatSTable*& ADatSTable) override;
  TQXPhysMappingResult MapRecordSetColumn(const Variant& ATable, TQXPhysNameKind ATableKind,
                                          const Variant& AColumn, TQXPhysNameKind AColumnKind, int& ASourceID,
                                          String& ASourceName, String& ADatSName, String& AUpdateName,
                                          TQXDatSColumn*& ADatSColumn) override;

  // ---- IQXStanObject
  String GetName() override;
  IPtr<IQXStanObject> GetParent() override { return nullptr; }
  void BeforeReuse() override {}
  void AfterReuse() override {}
  void SetOwner(TObject*, const String&) override {}

 private:
  friend class TQXDAptTableAdapters;
  // The adapter's bound table, when it belongs to AManager.
  static TQXDatSTable* TableIn(TQXDAptTableAdapter* AAdapter, TQXDatSManager* AManager);
  // Takes the adapter's bound table out of its manager with its rows and changes (it moves on).
  static void ExtractHeldTable(TQXDAptTableAdapter* AAdapter);
  // Puts the adapter's table into the manager's table list, out of any other manager's (with its
  // rows and changes).
  void MoveTableIn(TQXDAptTableAdapter* AAdapter);
  void AttachDatSManager(TQXDatSManager* AManager);
  void DetachDatSManager();
  void UpdateCommands(int AReason);

  TQXDatSManager* FDatSManager = nullptr;
  std::unique_ptr<TQXDAptTableAdapters> FAdapters;
  IPtr<IQXDAptUpdateHandler> FUpdateHandler;
  IPtr<IQXStanErrorHandler> FErrorHandler;
  IPtr<IQXPhysTransaction> FTransaction;
  IPtr<IQXPhysTransaction> FUpdateTransaction;
};

// Start-up of the unit: registers the factories of IQXDAptTableAdapter and IQXDAptSchemaAdapter
// (a new object per request).
void QXDAptManagerInitialize();
void QXDAptManagerFinalize();

}  // namespace Quonix
