// The local-SQL component's base (uQXCompClient_LocalSQL.h): the entries, the collection, the
// activation and the handler operations the SQLite driver calls.
#include "uQXCompClient.h"

#include "uQXStanResStrs.h"

namespace Quonix {

namespace {
const TQXStringArray C_Layers = {u"Comp", u"Clnt"};

// A null component counts as not being destroyed, so callers need no check of their own before
// asking.
bool IsDestroying(const TComponent* AComponent) {
  return AComponent && AComponent->GetComponentState().Contains(TComponentStateItem::csDestroying);
}
}  // namespace

// =============================================================================================
// Entries

TQXLocalSQLDataSet::~TQXLocalSQLDataSet() {
  try {
    // Runs the ordinary change sequence while the entry still belongs to its list: the table is
    // dropped, then dataset and adapter are cleared. The entry is then no longer valid, so the
    // extraction notice that follows does not drop the table a second time.
    SetDataSet(nullptr);
  } catch (...) {
    // The entry goes in any case; a failing DROP leaves the table to the connection.
  }
  // Out of the list while the entry is whole: the list's notice looks at it.
  SetCollection(nullptr);
}

// Null for an entry in a plain TCollection, such as the one the streaming writer builds. Such an
// entry is never valid, so changing it touches no table.
TQXCustomLocalSQL* TQXLocalSQLDataSet::GetLocalSQL() const {
  auto* list = dynamic_cast<TQXLocalSQLDataSets*>(GetCollection());
  return list ? list->GetLocalSQL() : nullptr;
}

// The table name used in SQL: an entry named "Orders" over a dataset component "Query1" answers
// "Orders", and without its own name "Query1". Empty when neither exists.
String TQXLocalSQLDataSet::GetActualName() const {
  if (!FName.empty()) return FName;
  return FDataSet ? FDataSet->GetName() : String();
}

// The condition for having a table: a name, an adapter, a dataset and an owning component. Every
// path that adds or drops a table tests it first, so an incomplete entry can sit in the list
// without effect.
bool TQXLocalSQLDataSet::GetIsValid() const {
  return !GetActualName().empty() && FAdapter && FDataSet && GetLocalSQL();
}

String TQXLocalSQLDataSet::GetDisplayName() const {
  if (!FName.empty()) return FName;
  if (FDataSet && !FDataSet->GetName().empty()) return FDataSet->GetName();
  return TCollectionItem::GetDisplayName();
}

// Call this before altering any field: the table must be dropped while name, dataset and adapter
// still describe it. Each setter is therefore bracketed by Changing and Changed, which amounts to
// a drop and a new creation when the component is activated.
void TQXLocalSQLDataSet::Changing() {
  if (GetIsValid()) GetLocalSQL()->CheckDataSetRemoving(this);
}

// Counterpart of Changing, called once the new state is complete. A dataset in destruction gets no
// new table.
void TQXLocalSQLDataSet::Changed() {
  if (GetIsValid() && !IsDestroying(FDataSet)) GetLocalSQL()->CheckDataSetAdded(this);
}

// Fills a missing adapter and leaves an existing one alone, so it can be called after any change.
// The dataset's own adapter interface is preferred, the default adapter wraps the rest.
void TQXLocalSQLDataSet::SetDefaultAdapter() {
  if (FAdapter || !FDataSet) return;
  IPtr<IQXPhysLocalQueryAdapter> own;
  // A dataset being destroyed has lost the classes that answer for the interface.
  if (!IsDestroying(FDataSet) && Supports(static_cast<TComponent*>(FDataSet), own))
    FAdapter = own;
  else
    FAdapter = IPtr<IQXPhysLocalQueryAdapter>(new TQXDefaultLocalSQLAdapter(FDataSet));
}

// Swaps the pointer and the free notification without touching tables, so callers bracket it with
// Changing and Changed or discard the entry. It always clears the adapter, because that belongs to
// the old dataset; the caller has to set one afterwards.
void TQXLocalSQLDataSet::SetDataSetReference(TDataSet* AValue) {
  TQXCustomLocalSQL* owner = GetLocalSQL();
  if (FDataSet && owner) {
    // Another entry of the same dataset keeps the notification.
    bool shared = false;
    for (int i = 0; i < owner->GetDataSets()->GetCount(); ++i) {
      TQXLocalSQLDataSet* item = owner->GetDataSets()->GetItems(i);
      if (item != this && item->FDataSet == FDataSet) shared = true;
    }
    if (!shared && !IsDestroying(FDataSet)) FDataSet->RemoveFreeNotification(owner);
  }
  FDataSet = AValue;
  FAdapter = nullptr;
  if (FDataSet && owner) FDataSet->FreeNotification(owner);
}

void TQXLocalSQLDataSet::SetDataSet(TDataSet* AValue) {
  if (FDataSet == AValue) return;
  Changing();
  SetDataSetReference(AValue);
  SetDefaultAdapter();
  Changed();
}

void TQXLocalSQLDataSet::SetName(const String& AValue) {
  if (FName == AValue) return;
  Changing();
  FName = AValue;
  Changed();
}

// A given adapter also brings its dataset, replacing the entry's when they differ. Null goes back
// to the default adapter for the current dataset.
void TQXLocalSQLDataSet::SetAdapter(IQXPhysLocalQueryAdapter* AValue) {
  if (FAdapter.Get() == AValue) return;
  Changing();
  if (AValue) {
    // Holds a reference across the dataset switch, which clears FAdapter, until the adapter is
    // stored below.
    const IPtr<IQXPhysLocalQueryAdapter> keep(AValue);
    if (AValue->GetDataSet() != FDataSet) SetDataSetReference(AValue->GetDataSet());
    FAdapter = keep;
  } else {
    FAdapter = nullptr;
    SetDefaultAdapter();
  }
  Changed();
}

// Name, dataset and adapter are taken over under a single Changing/Changed pair, so the table is
// replaced once rather than once per property. The temporary flag is not copied.
void TQXLocalSQLDataSet::Assign(TPersistent* ASource) {
  auto* source = dynamic_cast<TQXLocalSQLDataSet*>(ASource);
  if (!source) return TCollectionItem::Assign(ASource);
  Changing();
  // Taken before the reference changes, since SetDataSetReference clears this entry's adapter. If
  // the source has none, SetDefaultAdapter supplies one.
  const IPtr<IQXPhysLocalQueryAdapter> adapter(source->FAdapter);
  if (source->FDataSet != FDataSet) SetDataSetReference(source->FDataSet);
  FName = source->FName;
  FAdapter = adapter;
  SetDefaultAdapter();
  Changed();
}

// =============================================================================================
// The collection

TQXLocalSQLDataSets::TQXLocalSQLDataSets(TQXCustomLocalSQL* AOwner)
    : TOwnedCollection(AOwner, TQXLocalSQLDataSet::StaticClass()), FLocalSQL(AOwner) {
  SetPropName(u"DataSets");
}

TQXLocalSQLDataSet* TQXLocalSQLDataSets::Add(TDataSet* ADataSet, const String& AName,
                                             IQXPhysLocalQueryAdapter* AAdapter) {
  auto* item = Add();
  // The fields are set directly instead of through the setters, so that the single Changed below
  // creates the table from a complete entry.
  item->FName = AName;
  item->FAdapter = IPtr<IQXPhysLocalQueryAdapter>(AAdapter);
  item->FDataSet = ADataSet;
  if (!ADataSet && AAdapter) item->FDataSet = AAdapter->GetDataSet();
  if (item->FDataSet) item->FDataSet->FreeNotification(FLocalSQL);
  item->SetDefaultAdapter();
  try {
    item->Changed();
  } catch (...) {
    // A refused entry (a duplicated name, a failing CREATE) does not stay in the list.
    item->SetDataSetReference(nullptr);
    // With dataset and adapter cleared above, the entry is invalid, and the extraction notice
    // triggered here does not try to drop a table for it.
    item->SetCollection(nullptr);
    delete item;
    throw;
  }
  return item;
}

// Releases every entry of the dataset. Temporary entries are deleted; the others stay in the list
// with their own name, ready for another dataset.
void TQXLocalSQLDataSets::Remove(TDataSet* ADataSet) {
  for (int i = GetCount() - 1; i >= 0; --i) {
    // Handling one entry can shrink the list by more than one. If three entries become one while
    // index 2 is handled, index 1 is skipped and index 0 is still visited.
    if (i >= GetCount()) continue;
    TQXLocalSQLDataSet* item = GetItems(i);
    if (item->FDataSet != ADataSet) continue;
    if (item->FTemporary)
      delete item;  // drops its table first
    else
      item->SetDataSet(nullptr);
  }
}

// Names are compared without regard to case, so "Orders" and "ORDERS" clash. Unnamed entries are
// ignored, since they get no table.
void TQXLocalSQLDataSets::CheckUnique(TQXLocalSQLDataSet* AItem) {
  const String name = AItem->GetActualName();
  if (name.empty()) return;
  for (int i = 0; i < GetCount(); ++i) {
    TQXLocalSQLDataSet* item = GetItems(i);
    if (item != AItem && SameText(item->GetActualName(), name)) {
      QXException(FLocalSQL, C_Layers, 521, {name, FLocalSQL->GetName()});
      // Reached if the call above returns instead of raising: the duplicate must be refused in
      // either case, because callers go on to create the table.
      throw EQXException(521, String());
    }
  }
}

void TQXLocalSQLDataSets::Notify(TCollectionItem* AItem, TCollectionNotification AAction) {
  TOwnedCollection::Notify(AItem, AAction);
  // Cleared or deleted by the list: the table goes with the entry.
  auto* item = static_cast<TQXLocalSQLDataSet*>(AItem);
  if (AAction == TCollectionNotification::cnExtracting && item->GetIsValid()) FLocalSQL->CheckDataSetRemoving(item);
}

// Compares just the names, which is all the writer stores for an entry. Order and case count: "A,
// B" differs from "B, A".
bool TQXLocalSQLDataSets::SameStoredItems(const TQXLocalSQLDataSets* AOther) const {
  std::vector<String> mine, theirs;
  for (int i = 0; i < GetCount(); ++i)
    if (!GetItems(i)->GetTemporary()) mine.push_back(GetItems(i)->GetActualName());
  for (int i = 0; i < AOther->GetCount(); ++i)
    if (!AOther->GetItems(i)->GetTemporary()) theirs.push_back(AOther->GetItems(i)->GetActualName());
  return mine == theirs;
}

bool TQXLocalSQLDataSets::HasStoredItems() const {
  for (int i = 0; i < GetCount(); ++i)
    if (!GetItems(i)->GetTemporary()) return true;
  return false;
}

// =============================================================================================
// The component

TQXCustomLocalSQL::TQXCustomLocalSQL(TComponent* AOwner)
    : TQXComponent(AOwner), FDataSets(std::make_unique<TQXLocalSQLDataSets>(this)) {}

TQXCustomLocalSQL::~TQXCustomLocalSQL() {
  Destroying();
  try {
    // Tables are dropped and the connection is left while the entries still exist. Once
    // FConnection is null, clearing the list below causes no further table operations.
    SetConnection(nullptr);
  } catch (...) {
    // The component goes in any case.
  }
  FDataSets->Clear();
}

bool TQXCustomLocalSQL::QXGetInterface(const TGUID& AIID, void** AObj) {
  if (detail::LookupInterfaces<IQXPhysSQLHandler>(this, AIID, AObj)) return true;
  return TQXComponent::QXGetInterface(AIID, AObj);
}

void TQXCustomLocalSQL::SetDataSets(TQXLocalSQLDataSets* AValue) { FDataSets->Assign(AValue); }

bool TQXCustomLocalSQL::ActuallyActive() const { return FActive && FConnection && FConnection->GetConnected(); }

// Safe to call repeatedly: it does nothing until the component is active on an open connection,
// and nothing once activated. SetActive, SetConnection and the connection's connect notice all end
// here, so the order in which they happen does not matter.
void TQXCustomLocalSQL::CheckActivate() {
  if (!ActuallyActive() || FActivated) return;
  // Names are checked before anything is attached, so a duplicate raises with nothing to undo.
  // Duplicates can exist until now because CheckDataSetAdded skips the check while not activated.
  for (int i = 0; i < FDataSets->GetCount(); ++i) FDataSets->CheckUnique(FDataSets->GetItems(i));
  FActivated = true;
  try {
    InternalAttachToSQL();
    for (int i = 0; i < FDataSets->GetCount(); ++i)
      if (FDataSets->GetItems(i)->GetIsValid()) InternalDataSetAdded(FDataSets->GetItems(i));
  } catch (...) {
    // A failed activation leaves nothing attached: every step of the way back is tried.
    FActivated = false;
    for (int i = 0; i < FDataSets->GetCount(); ++i) {
      try {
        if (FDataSets->GetItems(i)->GetIsValid()) InternalDataSetRemoving(FDataSets->GetItems(i));
      } catch (...) {
      }
    }
    try {
      InternalDetachFromSQL();
    } catch (...) {
    }
    throw;
  }
}

void TQXCustomLocalSQL::CheckDeactivate() {
  if (!ActuallyActive() || !FActivated) return;
  // Cleared first, so that an entry changed while the tables are being dropped does not ask for
  // its removal again.
  FActivated = false;
  for (int i = 0; i < FDataSets->GetCount(); ++i)
    if (FDataSets->GetItems(i)->GetIsValid()) InternalDataSetRemoving(FDataSets->GetItems(i));
  InternalDetachFromSQL();
}

// Without activation there is nothing to do: CheckActivate creates the tables of all valid entries
// later.
void TQXCustomLocalSQL::CheckDataSetAdded(TQXLocalSQLDataSet* AItem) {
  if (!ActuallyActive() || !FActivated) return;
  FDataSets->CheckUnique(AItem);
  InternalDataSetAdded(AItem);
}

void TQXCustomLocalSQL::CheckDataSetRemoving(TQXLocalSQLDataSet* AItem) {
  if (ActuallyActive() && FActivated) InternalDataSetRemoving(AItem);
}

void TQXCustomLocalSQL::SetActive(bool AValue) {
  if (GetComponentState().Contains(TComponentStateItem::csLoading)) {
    // While loading, connection and entries may not be set yet, so the value is kept for Loaded.
    FStreamedActive = AValue;
    return;
  }
  if (FActive == AValue) return;
  if (AValue) {
    // Set before CheckActivate, which tests it. On a closed connection the component simply stays
    // active, and the tables follow when it connects.
    FActive = true;
    try {
      CheckActivate();
    } catch (...) {
      FActive = false;
      throw;
    }
  } else {
    // Must come before FActive is cleared, since CheckDeactivate does nothing on an inactive
    // component.
    CheckDeactivate();
    FActive = false;
  }
}

void TQXCustomLocalSQL::Loaded() {
  TQXComponent::Loaded();
  if (!std::exchange(FStreamedActive, false)) return;
  RunLoadedStep([this] { SetActive(true); });
}

void TQXCustomLocalSQL::SetConnection(TQXCustomConnection* AValue) {
  if (FConnection == AValue) return;
  if (FConnection) {
    // Needs the old connection still in FConnection, because both the activity test and the
    // dropping of tables depend on it.
    CheckDeactivate();
    FConnection->UnRegisterClient(this);
    FConnection->RemoveFreeNotification(this);
  }
  FConnection = AValue;
  if (!FConnection) return;
  FConnection->RegisterClient(this, [this](TObject*, bool AConnecting) {
    if (AConnecting)
      CheckActivate();
    else
      CheckDeactivate();
  });
  FConnection->FreeNotification(this);
  // Covers a connection that is already open, for which no connect notice may follow.
  CheckActivate();
}

void TQXCustomLocalSQL::Notification(TComponent* AComponent, TOperation AOperation) {
  TQXComponent::Notification(AComponent, AOperation);
  if (AOperation != TOperation::opRemove) return;
  if (AComponent == FConnection) {
    // The connection is going: its tables go with its database.
    FActivated = false;
    FConnection = nullptr;
    return;
  }
  // A dataset being destroyed is only a component by now: it is found by its address.
  for (int i = FDataSets->GetCount() - 1; i >= 0; --i) {
    if (i >= FDataSets->GetCount()) continue;
    TDataSet* dataSet = FDataSets->GetItems(i)->GetDataSet();
    if (dataSet && static_cast<TComponent*>(dataSet) == AComponent) FDataSets->Remove(dataSet);
  }
}

// The first name is ignored; tables are found by table name alone, without regard to case. An
// empty result means no entry answers for it.
IPtr<IQXPhysLocalQueryAdapter> TQXCustomLocalSQL::FindDataSet(const String&, const String& ATableName) {
  if (IsBeingDestroyed()) return {};
  for (int i = 0; i < FDataSets->GetCount(); ++i) {
    TQXLocalSQLDataSet* item = FDataSets->GetItems(i);
    // A dataset on its way out (its table is being dropped) answers for nothing any more.
    if (item->GetIsValid() && !IsDestroying(item->GetDataSet()) && SameText(item->GetActualName(), ATableName))
      return IPtr<IQXPhysLocalQueryAdapter>(item->GetAdapter());
  }
  return {};
}

// Asks OnGetDataSet for an unknown table and answers true when an entry was added. A name that is
// already served gives false without raising the event. The handler may supply a dataset, an
// adapter or both; the new entry is temporary, so it goes with its dataset and is not streamed.
bool TQXCustomLocalSQL::DataSetNotFound(const String& AObjectName) {
  if (IsBeingDestroyed() || !OnGetDataSet || FindDataSet(String(), AObjectName)) return false;
  TDataSet* dataSet = nullptr;
  IPtr<IQXPhysLocalQueryAdapter> adapter;
  OnGetDataSet(this, AObjectName, dataSet, adapter);
  if (!dataSet && !adapter) return false;
  FDataSets->Add(dataSet, AObjectName, adapter.Get())->SetTemporary(true);
  return true;
}

void TQXCustomLocalSQL::ReadDataSet(const String&, const String& ATableName, TObject* ADataSet) {
  // The handler receives null when the object passed in is not a TDataSet.
  if (!IsBeingDestroyed() && OnReadDataSet) OnReadDataSet(this, ATableName, dynamic_cast<TDataSet*>(ADataSet));
}

// =============================================================================================
// Streaming

void TQXCustomLocalSQL::DefineProperties(TFiler& AFiler) {
  TQXComponent::DefineProperties(AFiler);
  bool hasData = FDataSets->HasStoredItems();
  // Against an ancestor the list is written whenever it differs, even when empty, so that removing
  // all inherited entries is kept too.
  if (auto* ancestor = dynamic_cast<TQXCustomLocalSQL*>(AFiler.GetAncestor()))
    hasData = !FDataSets->SameStoredItems(ancestor->GetDataSets());
  AFiler.DefineProperty(
      u"DataSets", [this](TReader& AReader) { AReader.ReadCollection(FDataSets.get()); },
      [this](TWriter& AWriter) {
        // Temporary entries live only as long as their dataset: a copy without them is written.
        TCollection stored(TQXLocalSQLDataSet::StaticClass());
        for (int i = 0; i < FDataSets->GetCount(); ++i) {
          TQXLocalSQLDataSet* item = FDataSets->GetItems(i);
          // Writes the effective name, so an entry that took its name from the dataset component
          // is stored with that name as its own.
          if (!item->GetTemporary()) static_cast<TQXLocalSQLDataSet*>(stored.Add())->FName = item->GetActualName();
        }
        AWriter.WriteCollection(&stored);
      },
      hasData);
}

const TPropTable& TQXLocalSQLDataSet::StaticPropTable() {
  using T = TQXLocalSQLDataSet;
  static const TPropTable table = [] {
    TPropTable t;
    TPropTableBuilder<T>(t)
        .Prop(u"Name", &T::GetName, &T::SetName)
        .Default(u"")
        .Prop(u"Temporary", &T::GetTemporary, &T::SetTemporary)
        .Default(false);
    return t;
  }();
  return table;
}

}  // namespace Quonix
