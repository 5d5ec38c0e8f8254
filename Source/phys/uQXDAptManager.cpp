// The table adapter object: names, the bound table and manager, command slots, transactions,
// handlers, the mapping handler, Define/Fetch and the journal runs. Row posting is in
// uQXDAptManager_Post.cpp.
#include "uQXDAptManager.h"

#include "uQXDatSManager.h"
#include "uQXStanUtil.h"

namespace Quonix {

namespace {

using AR = TQXActionRequest;
using NK = TQXPhysNameKind;
using MR = TQXPhysMappingResult;

// Both factories exist only between QXDAptManagerInitialize, which creates them, and
// QXDAptManagerFinalize, which releases them.
TQXFactory* GTableAdapterFactory = nullptr;
TQXFactory* GSchemaAdapterFactory = nullptr;

// Forwards the mapping questions of a command to its adapter without holding it: a command
// never keeps the adapter alive (the adapter holds the command).
class TQXDAptTableAdapterMappingHandler : public TInterfacedObject, public IQXPhysMappingHandler {
  QX_CLASS(TQXDAptTableAdapterMappingHandler, TInterfacedObject)
  QX_INTERFACES(TInterfacedObject, IQXPhysMappingHandler)
 public:
  explicit TQXDAptTableAdapterMappingHandler(TQXDAptTableAdapter* AAdapter) : FAdapter(AAdapter) {}
  TQXPhysMappingResult MapRecordSet(const Variant& ATable, TQXPhysNameKind ATableKind, int& ASourceID,
                                    String& ASourceName, String& ADatSName, String& AUpdateName,
                                    TQXDatSTable*& ADatSTable) override {
    return FAdapter->MapRecordSet(ATable, ATableKind, ASourceID, ASourceName, ADatSName, AUpdateName, ADatSTable);
  }
  TQXPhysMappingResult MapRecordSetColumn(const Variant& ATable, TQXPhysNameKind ATableKind, const Variant& AColumn,
                                          TQXPhysNameKind AColumnKind, int& ASourceID, String& ASourceName,
                                          String& ADatSName, String& AUpdateName,
                                          TQXDatSColumn*& ADatSColumn) override {
    return FAdapter->MapRecordSetColumn(ATable, ATableKind, AColumn, AColumnKind, ASourceID, ASourceName, ADatSName,
                                        AUpdateName, ADatSColumn);
  }

 private:
  // Not counted. ~TQXDAptTableAdapter takes the handler off the commands in its slots before the
  // adapter is gone, so they do not call through a stale pointer.
  TQXDAptTableAdapter* FAdapter;
};

}  // namespace

// Going through intptr_t makes the cast fit 32-bit and 64-bit pointers alike. The variant holds a
// bare address and no reference, so whoever passes it on must keep the table alive.
Variant QXDAptTableToVar(TQXDatSTable* ATable) {
  return Variant(static_cast<int64_t>(reinterpret_cast<intptr_t>(ATable)));
}

// An empty or null value gives nullptr. Any other value is taken as an address without a check, so
// only values made by QXDAptTableToVar belong here.
TQXDatSTable* QXDAptVarToTable(const Variant& AValue) {
  if (VarIsClear(AValue) || VarIsNull(AValue)) return nullptr;
  return reinterpret_cast<TQXDatSTable*>(static_cast<intptr_t>(AValue.AsInt64()));
}

// =============================================================================================
// Lifetime

TQXDAptTableAdapter::TQXDAptTableAdapter() = default;

// The column mappings are made here and not in the constructor. GetColumnMappings uses them
// without a null test, so it must not be called before this has run.
void TQXDAptTableAdapter::Initialize() {
  TQXObject::Initialize();
  FColMappings = std::make_unique<TQXDAptColumnMappings>(nullptr);
  FSourceRecordSetID = -1;
}

TQXDAptTableAdapter::~TQXDAptTableAdapter() {
  // Leaving the list comes first: once FMappings is null, GetSchemaAdapter answers null and the
  // steps below work on the adapter's own fields alone.
  if (FMappings) FMappings->ForgetAdapter(this);
  FMappings = nullptr;
  for (auto& reusable : FReusable) reusable.reset();
  for (auto& binding : FSlotBindings) binding = TQXDAptParamBinding();
  // Runs while FColMappings still exists, because UnbindTable also clears the table there before
  // it gives up the reference.
  UnbindTable();
  if (FDatSManager) FDatSManager->RemRef();
  FDatSManager = nullptr;
  for (IPtr<IQXPhysCommand>& cmd : FCommands) {
    // Others may hold the command longer than the adapter does, so dropping our reference is not
    // enough: its handlers must be cleared, or its mapping handler would point at a freed adapter.
    if (cmd) DetachCommand(cmd.Get());
    cmd = nullptr;
  }
  FColMappings.reset();
  FErrorHandler = nullptr;
  FUpdateHandler = nullptr;
}

// Inside a list each reference is counted twice, here and on the schema adapter: three references
// on the adapter are three of the schema adapter's as well. _Release undoes both.
int32_t TQXDAptTableAdapter::_AddRef() {
  const int32_t count = ++FRefCount;
  if (IQXDAptSchemaAdapter* schema = GetSchemaAdapter()) schema->_AddRef();
  return count;
}

int32_t TQXDAptTableAdapter::_Release() {
  // Taken before the count drops: the schema adapter's release may free the list and us.
  IQXDAptSchemaAdapter* schema = GetSchemaAdapter();
  const int32_t count = --FRefCount;
  // Inside a list a count of 0 deletes nothing, as the list owns the adapter. After either branch
  // the object may be gone, so only the local count is used for the result.
  if (schema)
    schema->_Release();
  else if (count == 0)
    delete this;
  return count;
}

void TQXDAptTableAdapter::SetOwnerList(TQXDAptTableAdapterOwner* AValue) {
  if (FMappings == AValue) return;
  ++FNamesVersion;
  // The references held now must move with the owner, since each later _Release goes to the new
  // schema adapter. With 3 held and a move from no list into one, the schema adapter gets 3
  // _AddRef calls.
  const int32_t held = FRefCount.load();
  IQXDAptSchemaAdapter* before = GetSchemaAdapter();
  FMappings = AValue;
  IQXDAptSchemaAdapter* after = GetSchemaAdapter();
  for (int32_t i = 0; i < held; ++i) {
    // Adding before releasing keeps the count from touching 0 when both lists lead to the same
    // schema adapter.
    if (after) after->_AddRef();
    if (before) before->_Release();
  }
}

// =============================================================================================
// Names and the bound table

void TQXDAptTableAdapter::SetSourceRecordSetID(int AValue) {
  // Position and name exclude each other: a position of 0 or more clears the name, and a non-empty
  // name sets the position back to -1. Setting 2 and then "Orders" leaves position -1 and name
  // "Orders". A negative position leaves the name as it is, and an empty name leaves the position.
  FSourceRecordSetID = AValue;
  if (AValue >= 0) FSourceRecordSetName.clear();
  ++FNamesVersion;
}

// The own name wins; without one the select command's source object name serves, and without a
// select command the result is empty. The other name getters end in this one.
String TQXDAptTableAdapter::GetSourceRecordSetName() {
  if (!FSourceRecordSetName.empty()) return FSourceRecordSetName;
  if (IPtr<IQXPhysCommand> cmd = GetSelectCommand()) return cmd->GetSourceObjectName();
  return String();
}

void TQXDAptTableAdapter::SetSourceRecordSetName(const String& AValue) {
  FSourceRecordSetName = AValue;
  if (!AValue.empty()) FSourceRecordSetID = -1;
  ++FNamesVersion;
}

// Falls back in order from the own name to the bound table's origin name to the source name. Only
// a bound table counts here, not one that GetDatSTable would find by name.
String TQXDAptTableAdapter::GetUpdateTableName() {
  if (!FUpdateTableName.empty()) return FUpdateTableName;
  if (FDatSTable) {
    String origin = FDatSTable->GetActualOriginName();
    if (!origin.empty()) return origin;
  }
  return GetSourceRecordSetName();
}

// Must read the field and not call GetDatSTable: that method asks for this name when nothing is
// bound, and the two would call each other without end.
String TQXDAptTableAdapter::GetDatSTableName() {
  if (!FDatSTableName.empty()) return FDatSTableName;
  // Binding a table clears the own name: the bound table's name is the one the generator and
  // the journal look the adapter up by, also where it differs from the source name.
  if (FDatSTable) return FDatSTable->GetName();
  return GetSourceRecordSetName();
}

void TQXDAptTableAdapter::SetDatSTableName(const String& AValue) {
  // SetDatSTable clears the own name, so while a table it bound is held, setting an empty name
  // ends here and the table stays bound. A new name lets the table go, and from then on the name
  // decides.
  if (FDatSTableName == AValue) return;
  UnbindTable();
  FDatSTableName = AValue;
  ++FNamesVersion;
}

TQXDatSTable* TQXDAptTableAdapter::GetDatSTable() {
  // A stand-alone adapter knows only the table bound to it. Inside a list an unbound adapter goes
  // on to look for its table by name in the schema adapter's manager.
  if (FDatSTable || !GetSchemaAdapter()) return FDatSTable;
  TQXDatSManager* manager = GetDatSManager();
  const String name = GetDatSTableName();
  if (!manager || name.empty()) return nullptr;
  TQXDatSTableList* tables = manager->GetTables();
  const int i = tables->IndexOfName(name);
  // The table found is neither stored nor counted, so the next call looks again and follows tables
  // added to or removed from the manager.
  return i < 0 ? nullptr : static_cast<TQXDatSTable*>(tables->GetItemsI(i));
}

// Takes a reference on the new table; nullptr only unbinds. Setting the table already bound keeps
// its reference and the column mappings' table, but still clears the own name.
void TQXDAptTableAdapter::SetDatSTable(TQXDatSTable* AValue) {
  if (FDatSTable != AValue) {
    UnbindTable();
    if (AValue) AValue->AddRef();
    FDatSTable = AValue;
  }
  FDatSTableName.clear();
  ++FNamesVersion;
}

// The field and the column mappings let go of the table before RemRef, which may free it; in the
// other order they could be left pointing at a freed table.
void TQXDAptTableAdapter::UnbindTable() {
  TQXDatSTable* table = FDatSTable;
  FDatSTable = nullptr;
  ++FNamesVersion;
  if (FColMappings) FColMappings->SetDatSTable(nullptr);
  if (table) table->RemRef();
}

TQXDAptColumnMappings* TQXDAptTableAdapter::GetColumnMappings() {
  // The table is set again on each call because GetDatSTable may find a different one by name than
  // it did last time.
  FColMappings->SetDatSTable(GetDatSTable());
  return FColMappings.get();
}

IPtr<IQXDAptTableAdapters> TQXDAptTableAdapter::GetTableMappings() {
  return FMappings ? FMappings->GetTableAdaptersIntf() : IPtr<IQXDAptTableAdapters>();
}

// Inside a list the schema adapter's manager hides the local one, which stays held and counts
// again once the adapter leaves the list.
TQXDatSManager* TQXDAptTableAdapter::GetDatSManager() {
  if (IQXDAptSchemaAdapter* schema = GetSchemaAdapter()) return schema->GetDatSManager();
  return FDatSManager;
}

void TQXDAptTableAdapter::SetDatSManager(TQXDatSManager* AValue) {
  // The bound table is let go even when the same manager is set again.
  UnbindTable();
  if (FDatSManager == AValue) return;
  if (AValue) AValue->AddRef();
  if (FDatSManager) FDatSManager->RemRef();
  FDatSManager = AValue;
}

bool TQXDAptTableAdapter::MatchesName(const Variant& AName, TQXPhysNameKind AKind) {
  switch (AKind) {
    case NK::nkDefault: return true;
    // An unset position is -1 here. The mapping methods ask UnknownByID first, so for an adapter
    // without a position they do not reach this comparison.
    case NK::nkID: return !AName.IsNull() && !AName.IsEmpty() && AName.AsInteger() == FSourceRecordSetID;
    case NK::nkSource: return QXCompareText(VarToStr(AName), GetSourceRecordSetName()) == 0;
    case NK::nkDatS: return QXCompareText(VarToStr(AName), GetDatSTableName()) == 0;
    // A table that is not the bound one still matches through its own source position, its source
    // name or its name, tried in that order. An adapter at position 1 accepts a table whose
    // GetSourceID is 1. Each test is skipped while the adapter's value is unset, so that two unset
    // values do not count as a match.
    case NK::nkObj: {
      TQXDatSTable* table = QXDAptVarToTable(AName);
      if (!table) return false;
      if (table == FDatSTable) return true;
      if (FSourceRecordSetID != -1 && FSourceRecordSetID == table->GetSourceID()) return true;
      if (!FSourceRecordSetName.empty() && QXCompareText(FSourceRecordSetName, table->GetSourceName()) == 0)
        return true;
      return !FDatSTableName.empty() && QXCompareText(FDatSTableName, table->GetName()) == 0;
    }
  }
  return false;
}

// With the source name "Orders", "orders.Lines" and "Orders.Lines.Tax" are nested, while "Orders",
// "Orders." and "OrdersOld" are not: the dot belongs to the prefix and something must follow it.
bool TQXDAptTableAdapter::OwnsNested(const Variant& AName, TQXPhysNameKind AKind) {
  if (AKind != NK::nkSource) return false;
  const String name = VarToStr(AName);
  const String prefix = GetSourceRecordSetName() + u".";
  return name.size() > prefix.size() && QXCompareText(name.substr(0, prefix.size()), prefix) == 0;
}

// =============================================================================================
// Commands

IPtr<IQXPhysMappingHandler> TQXDAptTableAdapter::NewMappingHandler() {
  return MakeIntf<TQXDAptTableAdapterMappingHandler, IQXPhysMappingHandler>(this);
}

// Gives the command the handler in force now, the adapter's own or the schema adapter's. A later
// change does not reach the command by itself, so UpdateCommands(1) attaches it again.
void TQXDAptTableAdapter::AttachCommand(IQXPhysCommand* ACommand) {
  ACommand->SetErrorHandler(GetActualErrorHandler().Get());
  ACommand->SetMappingHandler(NewMappingHandler().Get());
}

void TQXDAptTableAdapter::DetachCommand(IQXPhysCommand* ACommand) {
  ACommand->SetErrorHandler(nullptr);
  ACommand->SetMappingHandler(nullptr);
}

void TQXDAptTableAdapter::SetCommand(TQXActionRequest ARequest, IQXPhysCommand* ACommand) {
  IPtr<IQXPhysCommand>& slot = FCommands[SlotOf(ARequest)];
  // Setting the same command again keeps the built statements and the slot's mark in
  // FGeneratedCommands.
  if (slot.Get() == ACommand) return;
  ForgetRun();
  FReusable[SlotOf(ARequest)].reset();
  FSlotBindings[SlotOf(ARequest)] = TQXDAptParamBinding();
  // The shapes are not kept per slot, so all of them go when one slot changes.
  FShapes.clear();
  if (slot) DetachCommand(slot.Get());
  slot = ACommand;
  if (ACommand) {
    AttachCommand(ACommand);
    // This mark separates the application's commands from the adapter's own: UpdateCommands drops
    // the commands of marked slots and only adjusts the unmarked ones. A slot set to nullptr is
    // marked.
    FGeneratedCommands.Exclude(ARequest);
  } else {
    FGeneratedCommands.Include(ARequest);
  }
  // Statements built for the other slots came from the old select command, so they are dropped
  // with it.
  if (ARequest == AR::arSelect) UpdateCommands(0);
}

void TQXDAptTableAdapter::UpdateCommands(int AReason) {
  // Must come before the transaction is asked for below: inside a journal run
  // GetActualUpdateTransaction answers from FRun, and would hand out the old one.
  ForgetRun();
  if (AReason == 5) {
    for (int i = 0; i < CSlotCount; ++i) {
      // The reverse of SlotOf: slot 0 belongs to the request with value 2, slot 9 to the one with
      // value 11.
      const auto request = static_cast<AR>(i + 2);
      if (FCommands[i] && request != AR::arSelect && !FGeneratedCommands.Contains(request))
        FCommands[i]->SetTransaction(GetActualUpdateTransaction().Get());
    }
    return;
  }
  for (auto& reusable : FReusable) reusable.reset();
  for (auto& binding : FSlotBindings) binding = TQXDAptParamBinding();
  FShapes.clear();
  // Reason 0 asks nothing of the application's commands, so without marked slots the work is done.
  // The other reasons go on, because the application's commands must still follow the change.
  if (FGeneratedCommands.Empty() && AReason == 0) return;
  for (int i = 0; i < CSlotCount; ++i) {
    const auto request = static_cast<AR>(i + 2);
    IPtr<IQXPhysCommand>& slot = FCommands[i];
    if (FGeneratedCommands.Contains(request)) {
      // The command is detached as well as released, since another holder could keep it alive with
      // a handler that points at this adapter.
      if (slot) DetachCommand(slot.Get());
      slot = nullptr;
      FGeneratedCommands.Exclude(request);
      continue;
    }
    if (!slot) continue;
    switch (AReason) {
      case 1: AttachCommand(slot.Get()); break;
      case 2: slot->Disconnect(); break;
      // Reasons 3 and 4 split the slots: the select command follows the transaction, the
      // application's other commands follow the update transaction.
      case 3:
        if (request == AR::arSelect) slot->SetTransaction(GetTransaction().Get());
        break;
      case 4:
        if (request != AR::arSelect) slot->SetTransaction(GetActualUpdateTransaction().Get());
        break;
      default: break;
    }
  }
}

// =============================================================================================
// Transactions and handlers

IPtr<IQXPhysTransaction> TQXDAptTableAdapter::GetTransaction() {
  if (FTransaction) return FTransaction;
  if (IQXDAptSchemaAdapter* schema = GetSchemaAdapter()) return schema->GetTransaction();
  return nullptr;
}

void TQXDAptTableAdapter::SetTransaction(IQXPhysTransaction* AValue) {
  FTransaction = AValue;
  UpdateCommands(3);
}

IPtr<IQXPhysTransaction> TQXDAptTableAdapter::GetUpdateTransaction() {
  if (FUpdateTransaction) return FUpdateTransaction;
  if (IQXDAptSchemaAdapter* schema = GetSchemaAdapter()) return schema->GetUpdateTransaction();
  return nullptr;
}

void TQXDAptTableAdapter::SetUpdateTransaction(IQXPhysTransaction* AValue) {
  // The component layer sets the update transaction again before every post: the same one
  // keeps the built statements, which run in it already.
  const bool same = FUpdateTransaction.Get() == AValue;
  FUpdateTransaction = AValue;
  UpdateCommands(same ? 5 : 4);
}

// Inside a journal run the answer comes from FRun, filled on first use and kept until ForgetRun;
// outside one the whole chain is asked on each call.
IPtr<IQXPhysTransaction> TQXDAptTableAdapter::GetActualUpdateTransaction() {
  if (ReadRun()) return FRun.Transaction;
  return ReadUpdateTransaction();
}

IPtr<IQXPhysTransaction> TQXDAptTableAdapter::ReadUpdateTransaction() {
  if (IPtr<IQXPhysTransaction> tx = GetUpdateTransaction()) return tx;
  if (IPtr<IQXPhysTransaction> tx = GetTransaction()) return tx;
  IPtr<IQXPhysCommand> select = GetSelectCommand();
  if (!select) return nullptr;
  if (IPtr<IQXPhysTransaction> tx = select->GetTransaction()) return tx;
  IPtr<IQXPhysConnection> conn = select->GetConnection();
  return conn ? conn->GetTransaction() : nullptr;
}

IPtr<IQXStanOptions> TQXDAptTableAdapter::GetOptions() {
  IPtr<IQXPhysCommand> select = GetSelectCommand();
  return select ? select->GetOptions() : nullptr;
}

IPtr<IQXStanErrorHandler> TQXDAptTableAdapter::GetErrorHandler() {
  if (FErrorHandler) return FErrorHandler;
  if (IQXDAptSchemaAdapter* schema = GetSchemaAdapter()) return schema->GetErrorHandler();
  return nullptr;
}

void TQXDAptTableAdapter::SetErrorHandler(IQXStanErrorHandler* AValue) {
  FErrorHandler = AValue;
  // The new handler is attached to the application's commands; the built ones are dropped instead
  // of being changed.
  UpdateCommands(1);
}

IPtr<IQXDAptUpdateHandler> TQXDAptTableAdapter::GetUpdateHandler() {
  if (FUpdateHandler) return FUpdateHandler;
  if (IQXDAptSchemaAdapter* schema = GetSchemaAdapter()) return schema->GetUpdateHandler();
  return nullptr;
}

// =============================================================================================
// Whole-table operations

void TQXDAptTableAdapter::Error(int ACode, TVarRecList AArgs) {
  QXException(this, {u"DApt"}, ACode, AArgs);
  // Only an error handler that clears the error lets QXException return: the operation still
  // cannot go on.
  throw EQXException(ACode, String());
}

// Error does not return, so callers can use the result without a null test.
IPtr<IQXPhysCommand> TQXDAptTableAdapter::CheckSelectCommand() {
  IPtr<IQXPhysCommand> select = GetSelectCommand();
  if (!select) Error(402);
  return select;
}

TQXDatSTable* TQXDAptTableAdapter::Define() {
  IPtr<IQXPhysCommand> select = CheckSelectCommand();
  TQXDatSManager* manager = GetDatSManager();
  TQXDatSTable* bound = GetDatSTable();
  TQXDatSTable* table = manager ? select->Define(manager, bound, FMetaInfoMergeMode)
                                : select->Define(bound, FMetaInfoMergeMode);
  // True only when no table was there before and the command returned one. It decides whether a
  // failure below may undo the binding.
  const bool bindsNow = table && !bound;
  if (bindsNow) SetDatSTable(table);
  if (select->GetState() == TQXPhysCommandState::csPrepared) {
    // When opening fails, the table bound in this call is let go, while one that was there before
    // stays. The exception then goes on unchanged.
    try {
      select->Open(true);
    } catch (...) {
      if (bindsNow) UnbindTable();
      throw;
    }
  }
  return table;
}

void TQXDAptTableAdapter::Fetch(bool AAll, bool ABlocked) {
  IPtr<IQXPhysCommand> select = CheckSelectCommand();
  // No table when the select's result set maps to none, as when its FROM names the table
  // otherwise than the adapter's source name does.
  TQXDatSTable* table = GetDatSTable();
  if (!table) Error(2, {GetDatSTableName()});
  select->Fetch(table, AAll, ABlocked);
}

int TQXDAptTableAdapter::Update(int AMaxErrors) {
  CheckSelectCommand();
  // Held in a local for the whole call, so that the lock and the unlock reach the same transaction
  // even if a handler sets another one while rows are posted.
  IPtr<IQXPhysTransaction> tx = GetActualUpdateTransaction();
  if (tx) tx->LockAutoStop();
  int errors = 0;
  try {
    errors = TQXDAptUpdatesJournalProcessor(this).Process(AMaxErrors);
  } catch (...) {
    // The first error stays the one reported; a failing stop while it passes is dropped.
    if (tx) {
      try {
        tx->UnlockAutoStop(false, true);
      } catch (...) {
      }
    }
    throw;
  }
  // The first argument is true when no limit was set or the limit was kept: with AMaxErrors 3,
  // three failed rows give true and a fourth gives false. With AMaxErrors 0 a single failed row
  // gives false.
  if (tx) tx->UnlockAutoStop(AMaxErrors == -1 || errors <= AMaxErrors, true);
  return errors;
}

bool TQXDAptTableAdapter::Reconcile() {
  CheckSelectCommand();
  return TQXDAptUpdatesJournalProcessor(this).Reconcile();
}

// =============================================================================================
// Row operations

void TQXDAptTableAdapter::FetchRow(TQXDatSRow* ARow, TQXErrorAction& AAction, int AColumn,
                                   TQXPhysFillRowOptions AFillRowOptions) {
  QX_ASSERT(ARow != nullptr);
  ProcessUpdate(ARow, AAction, AR::arFetchRow, {}, AFillRowOptions, AColumn);
}

void TQXDAptTableAdapter::Update(TQXDatSRow* ARow, TQXErrorAction& AAction, TQXUpdateRowOptions AUpdRowOptions,
                                 TQXActionRequest ARequest) {
  QX_ASSERT(ARow != nullptr);
  if (ARequest == AR::arNone) return;
  // The row's state picks the request. A row in a state other than inserted, deleted or modified
  // has nothing to post, and AAction stays as the caller left it, as it also does for arNone.
  if (ARequest == AR::arFromRow) {
    switch (ARow->GetRowState()) {
      case TQXDatSRowState::rsInserted: ARequest = AR::arInsert; break;
      case TQXDatSRowState::rsDeleted: ARequest = AR::arDelete; break;
      case TQXDatSRowState::rsModified: ARequest = AR::arUpdate; break;
      default: return;
    }
  }
  ProcessUpdate(ARow, AAction, ARequest, AUpdRowOptions, {}, -1);
}

void TQXDAptTableAdapter::Lock(TQXDatSRow* ARow, TQXErrorAction& AAction, TQXUpdateRowOptions AUpdRowOptions) {
  QX_ASSERT(ARow != nullptr);
  ProcessUpdate(ARow, AAction, AR::arLock, AUpdRowOptions, {}, -1);
}

void TQXDAptTableAdapter::UnLock(TQXDatSRow* ARow, TQXErrorAction& AAction, TQXUpdateRowOptions AUpdRowOptions) {
  QX_ASSERT(ARow != nullptr);
  ProcessUpdate(ARow, AAction, AR::arUnlock, AUpdRowOptions, {}, -1);
}

void TQXDAptTableAdapter::FetchGenerators(TQXDatSRow* ARow, TQXErrorAction& AAction,
                                          TQXUpdateRowOptions AUpdRowOptions) {
  QX_ASSERT(ARow != nullptr);
  ProcessUpdate(ARow, AAction, AR::arFetchGenerators, AUpdRowOptions, {}, -1);
}

// =============================================================================================
// Mapping handler

TQXPhysMappingResult TQXDAptTableAdapter::MapRecordSet(const Variant& ATable, TQXPhysNameKind ATableKind,
                                                       int& ASourceID, String& ASourceName, String& ADatSName,
                                                       String& AUpdateName, TQXDatSTable*& ADatSTable) {
  // Inside a list the schema adapter's answer is final, since the name may belong to another
  // adapter. nkDefault stays here: MatchesName accepts it for any adapter, so a search by it could
  // not tell which one is meant.
  if (IQXDAptSchemaAdapter* schema = GetSchemaAdapter(); schema && ATableKind != NK::nkDefault) {
    if (IPtr<IQXPhysMappingHandler> map = IPtr<IQXPhysMappingHandler>::Query(schema))
      return map->MapRecordSet(ATable, ATableKind, ASourceID, ASourceName, ADatSName, AUpdateName, ADatSTable);
  }
  // Has to come before MatchesName, which would turn these two cases into mrNotMapped.
  if (UnknownByID(ATableKind) || OwnsNested(ATable, ATableKind)) return MR::mrDefault;
  if (!MatchesName(ATable, ATableKind)) return MR::mrNotMapped;
  // Each output is written only when the adapter has a value for it; otherwise the caller's value
  // stays. An adapter with a name but no position sets ASourceName and leaves ASourceID alone.
  if (FSourceRecordSetID != -1) ASourceID = FSourceRecordSetID;
  if (String s = GetSourceRecordSetName(); !s.empty()) ASourceName = s;
  if (String s = GetUpdateTableName(); !s.empty()) AUpdateName = s;
  if (String s = GetDatSTableName(); !s.empty()) ADatSName = s;
  if (TQXDatSTable* table = GetDatSTable()) ADatSTable = table;
  return MR::mrMapped;
}

TQXPhysMappingResult TQXDAptTableAdapter::MapRecordSetColumn(const Variant& ATable, TQXPhysNameKind ATableKind,
                                                             const Variant& AColumn, TQXPhysNameKind AColumnKind,
                                                             int& ASourceID, String& ASourceName, String& ADatSName,
                                                             String& AUpdateName, TQXDatSColumn*& ADatSColumn) {
  if (IQXDAptSchemaAdapter* schema = GetSchemaAdapter()) {
    if (IPtr<IQXPhysMappingHandler> map = IPtr<IQXPhysMappingHandler>::Query(schema))
      return map->MapRecordSetColumn(ATable, ATableKind, AColumn, AColumnKind, ASourceID, ASourceName, ADatSName,
                                     AUpdateName, ADatSColumn);
  }
  if (UnknownByID(ATableKind) || OwnsNested(ATable, ATableKind)) return MR::mrDefault;
  if (!MatchesName(ATable, ATableKind)) return MR::mrNotMapped;
  // No column mappings means no opinion about columns. Once there is one, the list is taken as
  // complete: with 2 of 5 columns listed, the other 3 are answered mrNotMapped below.
  if (!FColMappings || FColMappings->GetCount() == 0) return MR::mrDefault;
  TQXDAptColumnMappings* mappings = GetColumnMappings();
  const TQXDAptColumnMapping* mapping = mappings->Lookup(AColumn, AColumnKind);
  if (!mapping) return MR::mrNotMapped;
  QXGetRecordSetColumnInfo(mapping, ASourceID, ASourceName, ADatSName, AUpdateName, ADatSColumn);
  return MR::mrMapped;
}

// =============================================================================================
// Error handler, object name, tracing

void TQXDAptTableAdapter::HandleException(IQXStanObject* AInitiator, std::unique_ptr<Exception>& AException) {
  // Engine exceptions are not reported to the monitor here, but they still go on to the handler
  // below. Without a handler AException is left untouched for the caller to deal with.
  if (AException && !dynamic_cast<EQXDBEngineException*>(AException.get())) {
    if (IPtr<IQXMoniClient> monitor = GetTraceMonitor())
      monitor->Notify(TQXMoniEventKind::ekError, TQXMoniEventStep::esProgress, this, AException->GetMessage(), {});
  }
  if (IPtr<IQXStanErrorHandler> handler = GetActualErrorHandler()) handler->HandleException(AInitiator, AException);
}

// The number is the low 32 bits of the object's address: an adapter for "Orders" at 7F1234ABCDEF
// has a name that starts with "Orders: " and ends in "($34ABCDEF)".
String TQXDAptTableAdapter::GetName() {
  return Format(u"%s: %s($%.8X)", {GetSourceRecordSetName(), ClassName(),
                                   static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this))});
}

IPtr<IQXStanObject> TQXDAptTableAdapter::GetParent() {
  IQXDAptSchemaAdapter* schema = GetSchemaAdapter();
  return schema ? IPtr<IQXStanObject>::Query(schema) : IPtr<IQXStanObject>();
}

bool TQXDAptTableAdapter::FillRun() {
  IPtr<IQXPhysCommand> select = GetSelectCommand();
  IPtr<IQXPhysConnection> conn = select ? select->GetConnection() : nullptr;
  if (!conn) return false;
  // Asks ReadUpdateTransaction and not GetActualUpdateTransaction, which would call ReadRun and,
  // with FRun.Connection still null, come back here without end.
  FRun.Transaction = ReadUpdateTransaction();
  conn->CreateMetadata(FRun.Metadata);
  // Set last, because ReadRun takes a non-null connection as the sign that FRun is filled. If a
  // step above throws, the next call fills it again.
  FRun.Connection = conn.Get();
  return true;
}

IPtr<IQXMoniClient> TQXDAptTableAdapter::GetTraceMonitor() {
  if (ReadRun()) return FRun.Connection->GetTracing() ? FRun.Connection->GetMonitor() : nullptr;
  IPtr<IQXPhysCommand> select = GetSelectCommand();
  if (!select) return nullptr;
  IPtr<IQXPhysConnection> conn = select->GetConnection();
  return conn && conn->GetTracing() ? conn->GetMonitor() : nullptr;
}

void TQXDAptTableAdapter::Trace(IQXMoniClient* AMonitor, TQXMoniEventStep AStep, const String& AMsg,
                                TQXDatSTable* ATable) {
  // Callers can pass what GetTraceMonitor returned without testing it: null means that nothing is
  // traced.
  if (!AMonitor) return;
  if (ATable)
    AMonitor->Notify(TQXMoniEventKind::ekAdaptUpdate, AStep, this, AMsg, {u"ARow.Table.Name", ATable->GetSourceName()});
  else
    AMonitor->Notify(TQXMoniEventKind::ekAdaptUpdate, AStep, this, AMsg, {});
}

String TQXDAptTableAdapter::GetRequestName(TQXActionRequest ARequest) {
  switch (ARequest) {
    case AR::arInsert: return u"Insert";
    case AR::arUpdate: return u"Update";
    case AR::arDelete: return u"Delete";
    case AR::arLock: return u"Lock";
    case AR::arUnlock: return u"UnLock";
    case AR::arFetchRow: return u"FetchRow";
    case AR::arUpdateHBlobs: return u"UpdateHBlobs";
    case AR::arFetchGenerators: return u"FetchGenerators";
    default: return String();
  }
}

// =============================================================================================
// Start-up

void QXDAptManagerInitialize() {
  // Call once at start-up, before adapters are requested through their interfaces;
  // QXDAptManagerFinalize is its counterpart and releases the two factories in reverse order.
  GTableAdapterFactory =
      new TQXMultyInstanceFactory(TQXDAptTableAdapter::StaticClass(), IQXDAptTableAdapter::IID);
  GSchemaAdapterFactory =
      new TQXMultyInstanceFactory(TQXDAptSchemaAdapter::StaticClass(), IQXDAptSchemaAdapter::IID);
}

void QXDAptManagerFinalize() {
  QXReleaseFactory(GSchemaAdapterFactory);
  QXReleaseFactory(GTableAdapterFactory);
}

}  // namespace Quonix
