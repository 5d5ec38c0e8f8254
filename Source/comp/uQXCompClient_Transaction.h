// The transaction and event alerter components: explicit control over one physical transaction of
// a connection component, and database events delivered to the application. Part of unit
// uQXCompClient (include uQXCompClient.h).
//
// Both are clients of their connection component and follow its connect and disconnect. What
// they start or register holds a manager reference on the connection, returned exactly once:
// a transaction after its last end, an alerter when it unregisters (also through a name or
// connection change, a disconnect or its destruction) and on every failure path.
//
// Hooks for the RDBMS datasets (the datasets whose command names a transaction component): they
// are marked "Hook:" where the transaction walks them.
#pragma once

#include <memory>
#include <vector>

#include "uQXCompClient_Manager.h"
#include "uQXStanOption.h"

namespace Quonix {

class TQXCustomConnection;

using TQXEventAlerterEvent = std::function<void(TObject* ASender, const String& AEventName, const Variant& AArgument)>;

class TQXCustomTransaction : public TQXComponent, public IQXPhysTransactionStateHandler {
  QX_COMPONENT_CLASS(TQXCustomTransaction, TQXComponent)
 public:
  explicit TQXCustomTransaction(TComponent* AOwner = nullptr);
  ~TQXCustomTransaction() override;

  TQXCustomConnection* GetConnection() const { return FConnection; }
  // Gives up the old connection's physical transaction and takes one of the new connection while
  // it is connected.
  void SetConnection(TQXCustomConnection* AValue);
  // The component's own options while there is no physical transaction, else the physical
  // transaction's (a copy of them stays after a disconnect).
  TQXTxOptions* GetOptions() const;
  void SetOptions(TQXTxOptions* AValue) { GetOptions()->Assign(AValue); }
  bool GetActive() const { return FTransactionIntf && FTransactionIntf->GetActive(); }
  IQXPhysTransaction* GetTransactionIntf() const { return FTransactionIntf.Get(); }
  int GetNestingLevel() const { return FNestingLevel; }
  // The datasets whose command names this transaction.
  int GetDataSetCount() const { return static_cast<int>(FDataSets.size()); }
  TQXDataSet* GetDataSets(int AIndex) const { return FDataSets.at(AIndex); }
  void AddDataSet(TQXDataSet* ADataSet);
  void RemoveDataSet(TQXDataSet* ADataSet);

  // The first start takes a manager reference on the connection and connects it.
  void StartTransaction();
  void Commit();
  void CommitRetaining();
  void Rollback();
  void RollbackRetaining();
  // 512 without a connection, 505 with a disconnected one (naming this component).
  void CheckConnected();
  // CheckConnected, then 514 unless the physical transaction is active; answers whether it is
  // the one this component started.
  bool CheckActive();

  // ---- IQXPhysTransactionStateHandler
  void HandleDisconnectCommands(TQXPhysDisconnectFilter AFilter, TQXPhysDisconnectMode AMode) override;
  void HandleTxOperation(TQXPhysTransactionState AOperation, bool ABefore) override;

  TNotifyEvent BeforeStartTransaction, AfterStartTransaction, BeforeCommit, AfterCommit, BeforeRollback,
      AfterRollback;

 protected:
  void Notification(TComponent* AComponent, TOperation AOperation) override;
  bool QXGetInterface(const TGUID& AIID, void** AObj) override;

 private:
  friend class TQXCustomConnection;

  IPtr<IQXPhysTransaction> FTransactionIntf;
  TQXCustomConnection* FConnection = nullptr;
  // Own options while there is no physical transaction.
  std::unique_ptr<TQXTxOptions> FOwnOptions;
  std::vector<TQXDataSet*> FDataSets;
  int FNestingLevel = 0;
  uint32_t FSerialID = 0;
  TQXCompStanObject FStanObject;

  void Error(int ACode);
  // The connection's connect-change notice.
  void ConnectChanged(bool AConnecting);
  void CreateTransactionIntf();
  void ReleaseTransactionIntf();
  // The end of a commit or rollback: the nesting count and the reference the first start took.
  void ReleaseStep(bool AOwnTx, bool ARetaining);
  void Finish(bool ARetaining, void (IQXPhysTransaction::*AOp)());
  void ReturnConnection();
};

class TQXTransaction : public TQXCustomTransaction {
  QX_COMPONENT_CLASS(TQXTransaction, TQXCustomTransaction)
  QX_PUBLISHED()
 public:
  using TQXCustomTransaction::TQXCustomTransaction;
};

class TQXCustomEventAlerter : public TQXComponent, public IQXPhysEventHandler {
  QX_COMPONENT_CLASS(TQXCustomEventAlerter, TQXComponent)
 public:
  explicit TQXCustomEventAlerter(TComponent* AOwner = nullptr);
  ~TQXCustomEventAlerter() override;
  void Loaded() override;

  TQXCustomConnection* GetConnection() const { return FConnection; }
  void SetConnection(TQXCustomConnection* AValue);
  // Any change of the names unregisters, then registers again when AutoRegister says so.
  TStrings* GetNames() const { return FNames.get(); }
  void SetNames(TStrings* AValue) { FNames->Assign(AValue); }
  TQXEventAlerterOptions* GetOptions() const { return FOptions.get(); }
  void SetOptions(TQXEventAlerterOptions* AValue) { FOptions->Assign(AValue); }
  bool GetActive() const;
  void SetActive(bool AValue);
  IQXPhysEventAlerter* GetEventAlerterIntf() const { return FEventAlerterIntf.Get(); }

  // Takes a manager reference on the connection (given back on failure and by Unregister),
  // connects it and registers a physical alerter of Options.Kind. Nothing when active.
  void Register();
  void Unregister();
  // Registers first.
  void Signal(const String& AEvent, const Variant& AArgument);

  // ---- IQXPhysEventHandler: in the event thread, or the main thread when synchronised. The
  // physical alerter is handed FDelivery instead (see there).
  void HandleEvent(const String& AEventName, const Variant& AArgument) override;
  void HandleTimeout(bool& AContinue) override;

  TQXEventAlerterEvent OnAlert;
  TNotifyEvent OnTimeout;

 protected:
  void Notification(TComponent* AComponent, TOperation AOperation) override;
  bool QXGetInterface(const TGUID& AIID, void** AObj) override;

 private:
  friend class TQXCustomConnection;

  // The handler the physical alerter calls: an object of its own, whose calls reach the
  // alerter without its virtual table. A destruction rewrites that table before the base's
  // destructor unregisters, while the event thread may still deliver; this member goes only
  // after the thread has stopped.
  class TDelivery : public IQXPhysEventHandler {
   public:
    explicit TDelivery(TQXCustomEventAlerter* AOwner) : FOwner(AOwner) {}
    HRESULT QueryInterface(const TGUID& AIID, void** AObj) override;
    int32_t _AddRef() override { return -1; }
    int32_t _Release() override { return -1; }
    void HandleEvent(const String& AEventName, const Variant& AArgument) override;
    void HandleTimeout(bool& AContinue) override;

   private:
    TQXCustomEventAlerter* FOwner;
  };

  IPtr<IQXPhysEventAlerter> FEventAlerterIntf;
  TQXCustomConnection* FConnection = nullptr;
  std::unique_ptr<TStringList> FNames;
  std::unique_ptr<TQXEventAlerterOptions> FOptions;
  bool FStreamedActive = false;
  TQXCompStanObject FStanObject;
  TDelivery FDelivery{this};

  void ConnectChanged(bool AConnecting);
  void NamesChanged();
  void CheckAutoRegister();
};

class TQXEventAlerter : public TQXCustomEventAlerter {
  QX_COMPONENT_CLASS(TQXEventAlerter, TQXCustomEventAlerter)
  QX_PUBLISHED()
 public:
  using TQXCustomEventAlerter::TQXCustomEventAlerter;
};

}  // namespace Quonix
