// The table adapters list and the schema adapter: several table adapters over one shared local
// data manager, posted and reconciled together.
#include "uQXDAptManager.h"

#include <algorithm>

#include "uQXStanUtil.h"

namespace Quonix {

namespace {

using NK = TQXPhysNameKind;
using MR = TQXPhysMappingResult;

TQXDAptTableAdapter* AdapterOf(IQXDAptTableAdapter* AAdapter) {
  return AAdapter ? static_cast<TQXDAptTableAdapter*>(AAdapter->GetObj()) : nullptr;
}

// The adapter a command's record set belongs to, for the mapping handler. A command asks by the
// record set's ID first and by its name only when the ID leaves it undecided. Drivers number
// their result sets, while adapters are mostly known by name: an adapter without an ID (-1) is
// never found by one, and an ID no adapter carries is undecided (AResult mrDefault), as a table
// adapter on its own answers; so is a record set nested in an adapter's own (the command defines
// it). Otherwise nil is a record set of no adapter (mrNotMapped).
TQXDAptTableAdapter* MappedAdapter(TQXDAptTableAdapters& AList, const Variant& ATable, NK AKind,
                                   MR& AResult) {
  AResult = MR::mrNotMapped;
  if (AKind != NK::nkID) {
    TQXDAptTableAdapter* found = AList.Find(ATable, AKind);
    for (int i = 0; !found && i < AList.GetCount(); ++i)
      if (AList.GetItem(i)->OwnsNested(ATable, AKind)) AResult = MR::mrDefault;
    return found;
  }
  for (int i = 0; i < AList.GetCount(); ++i) {
    TQXDAptTableAdapter* adapter = AList.GetItem(i);
    if (!adapter->UnknownByID(AKind) && adapter->MatchesName(ATable, AKind)) return adapter;
  }
  AResult = MR::mrDefault;
  return nullptr;
}

}  // namespace

// =============================================================================================
// TQXDAptTableAdapters

TQXDAptTableAdapters::~TQXDAptTableAdapters() {
  // Each adapter leaves the list as it is freed (ForgetAdapter).
  while (!FItems.empty()) delete FItems.back();
}

int32_t TQXDAptTableAdapters::_AddRef() { return FSchemaAdapter ? FSchemaAdapter->_AddRef() : -1; }

int32_t TQXDAptTableAdapters::_Release() { return FSchemaAdapter ? FSchemaAdapter->_Release() : -1; }

IQXDAptSchemaAdapter* TQXDAptTableAdapters::GetSchemaAdapter() { return FSchemaAdapter; }

void TQXDAptTableAdapters::ForgetAdapter(TQXDAptTableAdapter* AAdapter) {
  const auto it = std::find(FItems.begin(), FItems.end(), AAdapter);
  if (it != FItems.end()) FItems.erase(it);
}

TQXDAptTableAdapter* TQXDAptTableAdapters::Find(const Variant& AName, TQXPhysNameKind AKind) const {
  for (TQXDAptTableAdapter* adapter : FItems)
    if (adapter->MatchesName(AName, AKind)) return adapter;
  return nullptr;
}

IPtr<IQXDAptTableAdapter> TQXDAptTableAdapters::GetItems(int AIndex) {
  return IPtr<IQXDAptTableAdapter>(GetItem(AIndex));
}

IPtr<IQXDAptTableAdapter> TQXDAptTableAdapters::Lookup(const Variant& AName, TQXPhysNameKind AKind) {
  return IPtr<IQXDAptTableAdapter>(Find(AName, AKind));
}

IPtr<IQXDAptTableAdapter> TQXDAptTableAdapters::Add(const String& ASourceRecordSetName,
                                                    const String& ADatSTableName, const String& AUpdateTableName) {
  auto* adapter = TQXObject::CreateInstance<TQXDAptTableAdapter>();
  FItems.push_back(adapter);
  adapter->SetOwnerList(this);
  adapter->SetSourceRecordSetName(ASourceRecordSetName);
  adapter->SetDatSTableName(ADatSTableName);
  adapter->SetUpdateTableName(AUpdateTableName);
  return IPtr<IQXDAptTableAdapter>(adapter);
}

void TQXDAptTableAdapters::Add(IQXDAptTableAdapter* AAdapter) {
  TQXDAptTableAdapter* adapter = AdapterOf(AAdapter);
  if (!adapter || adapter->GetOwnerList() == this) return;
  // The caller's reference keeps the adapter alive while no list holds it.
  IPtr<IQXDAptTableAdapter> hold(AAdapter);
  if (IPtr<IQXDAptTableAdapters> previous = adapter->GetTableMappings()) {
    // The table the adapter holds moves along with its rows and changes: it leaves the previous
    // manager before the previous list lets the adapter go, which would reset it.
    TQXDAptSchemaAdapter::ExtractHeldTable(adapter);
    previous->Remove(AAdapter);
  }
  FItems.push_back(adapter);
  // The references held on the adapter now keep this schema adapter alive.
  adapter->SetOwnerList(this);
  if (FSchemaAdapter) FSchemaAdapter->MoveTableIn(adapter);
}

void TQXDAptTableAdapters::Remove(const Variant& AName, TQXPhysNameKind AKind) {
  if (IPtr<IQXDAptTableAdapter> adapter = Lookup(AName, AKind)) Remove(adapter.Get());
}

void TQXDAptTableAdapters::Remove(IQXDAptTableAdapter* AAdapter) {
  TQXDAptTableAdapter* adapter = AdapterOf(AAdapter);
  const auto it = std::find(FItems.begin(), FItems.end(), adapter);
  if (it == FItems.end()) return;
  FItems.erase(it);
  if (FSchemaAdapter && FSchemaAdapter->FDatSManager) {
    if (TQXDatSTable* table = TQXDAptSchemaAdapter::TableIn(adapter, FSchemaAdapter->FDatSManager))
      FSchemaAdapter->FDatSManager->GetTables()->Remove(table, true);
  }
  // Its references leave the schema adapter's count; the last one frees it from now on.
  adapter->SetOwnerList(nullptr);
}

// =============================================================================================
// TQXDAptSchemaAdapter

void TQXDAptSchemaAdapter::Initialize() {
  TQXObject::Initialize();
  FAdapters = std::make_unique<TQXDAptTableAdapters>(this);
}

TQXDAptSchemaAdapter::~TQXDAptSchemaAdapter() {
  DetachDatSManager();
  FAdapters.reset();
  FUpdateHandler = nullptr;
  FErrorHandler = nullptr;
}

TQXDatSTable* TQXDAptSchemaAdapter::TableIn(TQXDAptTableAdapter* AAdapter, TQXDatSManager* AManager) {
  // Only a table the adapter holds: one it finds by name stays with the manager.
  TQXDatSTable* table = AAdapter->FDatSTable;
  return table && table->GetManager() == AManager ? table : nullptr;
}

void TQXDAptSchemaAdapter::ExtractHeldTable(TQXDAptTableAdapter* AAdapter) {
  TQXDatSTable* table = AAdapter->FDatSTable;
  if (table && table->GetManager()) table->GetManager()->GetTables()->Extract(table);
}

void TQXDAptSchemaAdapter::MoveTableIn(TQXDAptTableAdapter* AAdapter) {
  if (!FDatSManager) return;
  TQXDatSTable* table = AAdapter->GetDatSTable();
  if (!table || table->GetManager() == FDatSManager) return;
  if (TQXDatSManager* other = table->GetManager()) other->GetTables()->Extract(table);
  FDatSManager->GetTables()->Add(table);
}

void TQXDAptSchemaAdapter::DetachDatSManager() {
  TQXDatSManager* manager = FDatSManager;
  if (!manager) return;
  for (int i = 0; i < FAdapters->GetCount(); ++i) {
    TQXDatSTable* table = TableIn(FAdapters->GetItem(i), manager);
    if (!table) continue;
    // The adapter's hold outlives the manager's: a table the manager owned alone (not counted)
    // becomes counted with that hold, so the adapter frees it when it lets it go.
    if (!table->GetIsRefCounted()) table->CountRef(1);
    manager->GetTables()->Remove(table, true);
  }
  FDatSManager = nullptr;
  manager->RemRef();
}

void TQXDAptSchemaAdapter::AttachDatSManager(TQXDatSManager* AManager) {
  if (FDatSManager == AManager) return;
  if (!AManager) return DetachDatSManager();
  AManager->AddRef();
  TQXDatSManager* previous = FDatSManager;
  FDatSManager = AManager;
  // The tables the adapters hold move over with their rows and changes; one an adapter only
  // found by name stays with the previous manager.
  for (int i = 0; i < FAdapters->GetCount(); ++i) {
    TQXDAptTableAdapter* adapter = FAdapters->GetItem(i);
    if (previous)
      if (TQXDatSTable* table = TableIn(adapter, previous)) previous->GetTables()->Extract(table);
    MoveTableIn(adapter);
  }
  if (previous) previous->RemRef();
}

TQXDatSManager* TQXDAptSchemaAdapter::GetDatSManager() {
  if (!FDatSManager) {
    auto* manager = new TQXDatSManager();
    manager->CountRef(0);
    manager->SetUpdatesRegistry(true);
    AttachDatSManager(manager);
  }
  return FDatSManager;
}

IPtr<IQXDAptTableAdapters> TQXDAptSchemaAdapter::GetTableAdapters() {
  return IPtr<IQXDAptTableAdapters>(FAdapters.get());
}

void TQXDAptSchemaAdapter::UpdateCommands(int AReason) {
  for (int i = 0; i < FAdapters->GetCount(); ++i) FAdapters->GetItem(i)->UpdateCommands(AReason);
}

void TQXDAptSchemaAdapter::SetErrorHandler(IQXStanErrorHandler* AValue) {
  if (FErrorHandler.Get() == AValue) return;
  FErrorHandler = AValue;
  UpdateCommands(1);
}

void TQXDAptSchemaAdapter::SetTransaction(IQXPhysTransaction* AValue) {
  if (FTransaction.Get() == AValue) return;
  FTransaction = AValue;
  UpdateCommands(3);
}

void TQXDAptSchemaAdapter::SetUpdateTransaction(IQXPhysTransaction* AValue) {
  if (FUpdateTransaction.Get() == AValue) return;
  FUpdateTransaction = AValue;
  UpdateCommands(4);
}

int TQXDAptSchemaAdapter::Update(int AMaxErrors) { return TQXDAptUpdatesJournalProcessor(this).Process(AMaxErrors); }

bool TQXDAptSchemaAdapter::Reconcile() { return TQXDAptUpdatesJournalProcessor(this).Reconcile(); }

TQXPhysMappingResult TQXDAptSchemaAdapter::MapRecordSet(const Variant& ATable, TQXPhysNameKind ATableKind,
                                                        int& ASourceID, String& ASourceName, String& ADatSName,
                                                        String& AUpdateName, TQXDatSTable*& ADatSTable) {
  MR none;
  TQXDAptTableAdapter* adapter = MappedAdapter(*FAdapters, ATable, ATableKind, none);
  if (!adapter) return none;
  if (adapter->GetSourceRecordSetID() != -1) ASourceID = adapter->GetSourceRecordSetID();
  ASourceName = adapter->GetSourceRecordSetName();
  AUpdateName = adapter->GetUpdateTableName();
  ADatSName = adapter->GetDatSTableName();
  ADatSTable = adapter->GetDatSTable();
  return MR::mrMapped;
}

TQXPhysMappingResult TQXDAptSchemaAdapter::MapRecordSetColumn(const Variant& ATable, TQXPhysNameKind ATableKind,
                                                              const Variant& AColumn, TQXPhysNameKind AColumnKind,
                                                              int& ASourceID, String& ASourceName, String& ADatSName,
                                                              String& AUpdateName, TQXDatSColumn*& ADatSColumn) {
  MR none;
  TQXDAptTableAdapter* adapter = MappedAdapter(*FAdapters, ATable, ATableKind, none);
  if (!adapter) return none;
  TQXDAptColumnMappings* mappings = adapter->GetColumnMappings();
  if (mappings->GetCount() == 0) return MR::mrDefault;
  const TQXDAptColumnMapping* mapping = mappings->Lookup(AColumn, AColumnKind);
  if (!mapping) return MR::mrNotMapped;
  QXGetRecordSetColumnInfo(mapping, ASourceID, ASourceName, ADatSName, AUpdateName, ADatSColumn);
  return MR::mrMapped;
}

String TQXDAptSchemaAdapter::GetName() {
  String name = Format(u"%s($%.8X)", {ClassName(), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this))});
  return FDatSManager ? FDatSManager->GetName() + u": " + name : name;
}

}  // namespace Quonix
