// SQL over datasets: the list of datasets a local-SQL component offers to its connection as
// tables, and the activation that creates and drops those tables. Part of unit uQXCompClient
// (include uQXCompClient.h); the statements of the SQLite connection live in TQXLocalSQL
// (uQXPhysSQLiteVDataSet.h).
//
// The component is active once Active is set and its connection is connected; then every valid
// entry (one with a table name, a dataset and an adapter) is a table. Entries that change while
// the component is active drop their old table and create the new one at once. The connection
// asks the component (as IQXPhysSQLHandler) for tables it does not know: OnGetDataSet may then
// supply a dataset, which joins the list as a temporary entry.
#pragma once

#include "uQXStanIntf.h"
#include "uQXPhysIntf.h"

namespace Quonix {

class TQXCustomConnection;
class TQXCustomLocalSQL;

using TQXGetDatasetEvent = std::function<void(TObject* ASender, const String& AName, TDataSet*& ADataSet,
                                              IPtr<IQXPhysLocalQueryAdapter>& AAdapter)>;
using TQXReadDatasetEvent = std::function<void(TObject* ASender, const String& AName, TDataSet* ADataSet)>;

// One dataset of a local-SQL component.
class TQXLocalSQLDataSet : public TCollectionItem {
  QX_COLLECTION_ITEM_CLASS(TQXLocalSQLDataSet, TCollectionItem)
  QX_PUBLISHED()
 public:
  explicit TQXLocalSQLDataSet(TCollection* ACollection) : TCollectionItem(ACollection) {}
  // Clears the dataset first, which drops its table.
  ~TQXLocalSQLDataSet() override;
  void Assign(TPersistent* ASource) override;

  TDataSet* GetDataSet() const { return FDataSet; }
  // The old table goes, the new one comes; the adapter becomes the dataset's own or a default one.
  void SetDataSet(TDataSet* AValue);
  const String& GetName() const { return FName; }
  void SetName(const String& AValue);
  bool GetTemporary() const { return FTemporary; }
  void SetTemporary(bool AValue) { FTemporary = AValue; }
  IQXPhysLocalQueryAdapter* GetAdapter() const { return FAdapter.Get(); }
  // A set adapter also sets the dataset to the adapter's; a cleared one brings the default back.
  void SetAdapter(IQXPhysLocalQueryAdapter* AValue);
  // Name, else the dataset's component name, else empty.
  String GetActualName() const;
  // An actual name, a dataset and an adapter, within a component.
  bool GetIsValid() const;
  String GetDisplayName() const override;
  TQXCustomLocalSQL* GetLocalSQL() const;

 private:
  friend class TQXLocalSQLDataSets;
  friend class TQXCustomLocalSQL;
  // Around every change: the old table is dropped before, the new one created after.
  void Changing();
  void Changed();
  void SetDefaultAdapter();
  void SetDataSetReference(TDataSet* AValue);

  TDataSet* FDataSet = nullptr;
  String FName;
  bool FTemporary = false;
  IPtr<IQXPhysLocalQueryAdapter> FAdapter;
};

class TQXLocalSQLDataSets : public TOwnedCollection {
  QX_CLASS(TQXLocalSQLDataSets, TOwnedCollection)
 public:
  explicit TQXLocalSQLDataSets(TQXCustomLocalSQL* AOwner);
  TQXLocalSQLDataSet* GetItems(int AIndex) const { return static_cast<TQXLocalSQLDataSet*>(TCollection::GetItems(AIndex)); }
  TQXLocalSQLDataSet* Add() { return static_cast<TQXLocalSQLDataSet*>(TCollection::Add()); }
  // A new entry with exactly these values (ADataSet may be nil with an adapter given).
  TQXLocalSQLDataSet* Add(TDataSet* ADataSet, const String& AName = String(),
                          IQXPhysLocalQueryAdapter* AAdapter = nullptr);
  // Every entry of ADataSet, last first: a temporary one goes, any other loses its dataset.
  void Remove(TDataSet* ADataSet);
  // 521 when another entry has the same actual name (case ignored).
  void CheckUnique(TQXLocalSQLDataSet* AItem);
  // Whether any entry is not temporary; those are what the component streams.
  bool HasStoredItems() const;
  bool SameStoredItems(const TQXLocalSQLDataSets* AOther) const;
  TQXCustomLocalSQL* GetLocalSQL() const { return FLocalSQL; }

 protected:
  void Notify(TCollectionItem* AItem, TCollectionNotification AAction) override;

 private:
  TQXCustomLocalSQL* FLocalSQL;
};

// The adapter of a dataset that offers none of its own: the dataset as it is, without cached
// updates, savepoints, index field names, ranges or filters.
class TQXDefaultLocalSQLAdapter : public TInterfacedObject, public IQXPhysLocalQueryAdapter {
  QX_CLASS(TQXDefaultLocalSQLAdapter, TInterfacedObject)
  QX_INTERFACES(TInterfacedObject, IQXPhysLocalQueryAdapter)
 public:
  explicit TQXDefaultLocalSQLAdapter(TDataSet* ADataSet) : FDataSet(ADataSet) {}
  TQXPhysLocalQueryAdapterFeatures GetFeatures() override { return {}; }
  bool GetCachedUpdates() override { return false; }
  void SetCachedUpdates(bool) override {}
  int GetSavePoint() override { return 0; }
  void SetSavePoint(int) override {}
  String GetIndexFieldNames() override { return String(); }
  void SetIndexFieldNames(const String&) override {}
  TDataSet* GetDataSet() override { return FDataSet; }
  int ApplyUpdates(int) override { return 0; }
  void CommitUpdates() override {}
  void SetRange(const TQXVariantArray&, const TQXVariantArray&, bool, bool) override {}
  void CancelRange() override {}

 private:
  TDataSet* FDataSet;
};

// The connection-neutral part of SQL over datasets. Descendants say how a connection attaches
// the component and how a table is created and dropped.
class TQXCustomLocalSQL : public TQXComponent, public IQXPhysSQLHandler {
  QX_COMPONENT_CLASS(TQXCustomLocalSQL, TQXComponent)
 public:
  explicit TQXCustomLocalSQL(TComponent* AOwner = nullptr);
  // Leaves the connection (which deactivates), then frees the entries.
  ~TQXCustomLocalSQL() override;

  TQXLocalSQLDataSets* GetDataSets() const { return FDataSets.get(); }
  void SetDataSets(TQXLocalSQLDataSets* AValue);
  TQXCustomConnection* GetConnection() const { return FConnection; }
  void SetConnection(TQXCustomConnection* AValue);
  bool GetActive() const { return FActive; }
  // While loading only remembered; applied in Loaded.
  void SetActive(bool AValue);

  // -- IQXPhysSQLHandler
  // The adapter of the first valid entry of that name (case ignored); nil while destroying.
  IPtr<IQXPhysLocalQueryAdapter> FindDataSet(const String& ASchemaName, const String& ATableName) override;
  // OnGetDataSet's dataset or adapter for an unknown name, as a temporary entry.
  bool DataSetNotFound(const String& AObjectName) override;
  // OnReadDataSet, before a scan of the dataset.
  void ReadDataSet(const String& ASchemaName, const String& ATableName, TObject* ADataSet) override;

  // Applies a streamed Active.
  void Loaded() override;

  TQXGetDatasetEvent OnGetDataSet;
  TQXReadDatasetEvent OnReadDataSet;

 protected:
  friend class TQXLocalSQLDataSet;
  friend class TQXLocalSQLDataSets;
  virtual void InternalAttachToSQL() = 0;
  virtual void InternalDetachFromSQL() = 0;
  virtual void InternalDataSetAdded(TQXLocalSQLDataSet* AItem) = 0;
  virtual void InternalDataSetRemoving(TQXLocalSQLDataSet* AItem) = 0;

  // Active set, and the connection set and connected.
  bool ActuallyActive() const;
  bool GetActivated() const { return FActivated; }
  void CheckActivate();
  void CheckDeactivate();
  void CheckDataSetAdded(TQXLocalSQLDataSet* AItem);
  void CheckDataSetRemoving(TQXLocalSQLDataSet* AItem);
  bool IsBeingDestroyed() const { return GetComponentState().Contains(TComponentStateItem::csDestroying); }

  void Notification(TComponent* AComponent, TOperation AOperation) override;
  // The entries go as "DataSets", without the temporary ones.
  void DefineProperties(TFiler& AFiler) override;
  bool QXGetInterface(const TGUID& AIID, void** AObj) override;

 private:
  std::unique_ptr<TQXLocalSQLDataSets> FDataSets;
  TQXCustomConnection* FConnection = nullptr;
  bool FActive = false;
  bool FStreamedActive = false;
  bool FActivated = false;
};

}  // namespace Quonix
