// The component manager: the process-wide registry of connection components, the top of the
// option chain, and the door to the driver manager's definition lists. Part of unit uQXCompClient
// (include uQXCompClient.h).
//
// Locks, in the order they may be taken:
// - FActivation serialises changes of Active, so the driver manager is opened and closed once per
//   change even when threads race to change it;
// - FLock (many readers, one writer, re-entrant) guards FConnections, FCachedConnection, the
//   connections' names and reference counts, the temporary connections the manager owns (their
//   making and freeing change its owned-component list and state), and the connection-closing
//   step of deactivation;
// - then the driver manager's own locks (opening, closing, definition lists).
// Opening and closing the driver manager and the startup and shutdown events run after FLock was
// left.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "RtlSync.h"
#include "uQXCompDataSet.h"
#include "uQXGUIxIntf.h"
#include "uQXPhysIntf.h"
#include "uQXStanIntf.h"
#include "uQXStanOption.h"

namespace Quonix {

class TQXCustomConnection;
class TQXCustomManager;

// The IQXStanObject of a manager or connection component: a part of the component and, like the
// component, not counted. It is kept apart so that the component's own GetName keeps the class
// library's meaning (the component name) beside the object name used in messages.
class TQXCompStanObject : public IQXStanObject {
 public:
  explicit TQXCompStanObject(TComponent* AComponent) : FComponent(AComponent) {}
  // A component whose parent is the component AParent answers (commands, transactions and event
  // alerters: their connection).
  TQXCompStanObject(TComponent* AComponent, std::function<TComponent*()> AParent)
      : FComponent(AComponent), FParent(std::move(AParent)) {}
  HRESULT QueryInterface(const TGUID& AIID, void** AObj) override { return FComponent->QueryInterface(AIID, AObj); }
  int32_t _AddRef() override { return -1; }
  int32_t _Release() override { return -1; }

  // The component's Name, or "$" and its address when it has none; then ": " and the class name.
  String GetName() override;
  // A connection's parent is the global manager; a manager has none; another component's is the
  // one its parent getter answers, when there is one.
  IPtr<IQXStanObject> GetParent() override;
  void BeforeReuse() override {}
  void AfterReuse() override {}
  void SetOwner(TObject*, const String&) override {}

 private:
  TComponent* FComponent;
  std::function<TComponent*()> FParent;
};

// ---------------------------------------------------------------------------------------------
// The manager

class TQXCustomManager : public TQXComponent, public IQXStanOptions {
  QX_COMPONENT_CLASS(TQXCustomManager, TQXComponent)
 public:
  // Error 500 when a placed manager is global already and this one is not made in the designer.
  // Otherwise this one becomes global unless a placed one is; it takes over the connections of an
  // automatically created global manager and frees that one.
  explicit TQXCustomManager(TComponent* AOwner = nullptr);
  ~TQXCustomManager() override;
  void Loaded() override;

  // ---- Activation. Active is the driver manager's state; opening obtains and opens it, closing
  // frees the temporary connections, closes the others, then closes it.
  bool GetActive();
  void SetActive(bool AValue);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  TQXPhysManagerState GetState();
  // Inactive: opens with ResourceOptions.AutoConnect, else error 502.
  void CheckActive();
  // Active: closes in the designer or with AutoConnect, else error 501.
  void CheckInactive();
  bool GetAutoCreated() const { return FAutoCreated; }
  TQXStoredActivationUsage GetActiveStoredUsage() const { return FActiveStoredUsage; }
  void SetActiveStoredUsage(TQXStoredActivationUsage AValue) { FActiveStoredUsage = AValue; }
  // The process-wide silent flag of the dialogs.
  bool GetSilentMode() const;
  void SetSilentMode(bool AValue);
  // The wait cursor's screen cursor (the wait cursor's factory is required).
  TQXGUIxScreenCursor GetWaitCursor();
  void SetWaitCursor(TQXGUIxScreenCursor AValue);

  // ---- Options: the top of the chain (no parent). The setters copy the given set.
  IQXStanOptions* GetOptionsIntf() const { return FOptionsIntf.Get(); }
  TQXFetchOptions* GetFetchOptions() override { return FOptionsIntf->GetFetchOptions(); }
  TQXFormatOptions* GetFormatOptions() override { return FOptionsIntf->GetFormatOptions(); }
  TQXUpdateOptions* GetUpdateOptions() override { return FOptionsIntf->GetUpdateOptions(); }
  TQXResourceOptions* GetResourceOptions() override;
  IPtr<IQXStanOptions> GetParentOptions() override { return FOptionsIntf->GetParentOptions(); }
  void SetParentOptions(const IPtr<IQXStanOptions>& AOpts) override { FOptionsIntf->SetParentOptions(AOpts); }
  void ObjectDestroyed(TPersistent* AObj) override { FOptionsIntf->ObjectDestroyed(AObj); }
  void SetFetchOptions(TQXFetchOptions* AValue) { GetFetchOptions()->Assign(AValue); }
  void SetFormatOptions(TQXFormatOptions* AValue) { GetFormatOptions()->Assign(AValue); }
  void SetUpdateOptions(TQXUpdateOptions* AValue) { GetUpdateOptions()->Assign(AValue); }
  void SetResourceOptions(TQXResourceOptions* AValue) { GetResourceOptions()->Assign(AValue); }

  // ---- The connection registry. Every connection component adds itself when it is made and
  // removes itself when it goes. No free notification links them: it would change the manager's
  // component state from the thread that makes the connection, while other threads read it.
  void AddConnection(TQXCustomConnection* AConnection);
  void RemoveConnection(TQXCustomConnection* AConnection);
  int GetConnectionCount();
  TQXCustomConnection* GetConnections(int AIndex);
  // The first component whose ConnectionName equals the name (case ignored), or nullptr; the last
  // one found is tried first.
  TQXCustomConnection* FindConnection(const String& AConnectionName);
  // The given component, else the one of that name, else a new temporary one of that name; its
  // RefCount is raised unless it is disconnecting its clients. Error 512 (naming AObjName, the
  // requester) with neither a component nor a name.
  TQXCustomConnection* AcquireConnection(const String& AConnectionName, const String& AObjName);
  TQXCustomConnection* AcquireConnection(TQXCustomConnection* AConnection, const String& AObjName);
  // Lowers a positive RefCount; at 0 without KeepConnection a temporary component is freed (and
  // the variable cleared), another one closed.
  void ReleaseConnection(TQXCustomConnection*& AConnection);
  // Every unused component: a temporary one is freed, another one closed.
  void DropConnections();

  // ---- Name lists: sorted, without duplicates.
  // The definitions' names and the components' ConnectionNames; opens the manager.
  void GetConnectionNames(TStrings* AList);
  void GetConnectionDefNames(TStrings* AList);
  // The driver identifiers; ABaseOnly: only drivers that are their own base; AValidate: only
  // drivers the driver manager can make.
  void GetDriverNames(TStrings* AList, bool AValidate = false, bool ABaseOnly = false);

  // ---- Metadata name lists of the named connection (acquired, temporary when no component has
  // the name, and released in every case): the connection component's lists of the same names.
  // GetTableNames lists synonyms, tables and views.
  void GetCatalogNames(const String& AConnectionName, const String& APattern, TStrings* AList);
  void GetSchemaNames(const String& AConnectionName, const String& ACatalogName, const String& APattern,
                      TStrings* AList);
  void GetTableNames(const String& AConnectionName, const String& ACatalogName, const String& ASchemaName,
                     const String& APattern, TStrings* AList,
                     TQXPhysObjectScopes AScopes = {TQXPhysObjectScope::osMy}, bool AFullName = true);
  void GetFieldNames(const String& AConnectionName, const String& ACatalogName, const String& ASchemaName,
                     const String& ATableName, const String& APattern, TStrings* AList);
  void GetKeyFieldNames(const String& AConnectionName, const String& ACatalogName, const String& ASchemaName,
                        const String& ATableName, const String& APattern, TStrings* AList);
  void GetPackageNames(const String& AConnectionName, const String& ACatalogName, const String& ASchemaName,
                       const String& APattern, TStrings* AList,
                       TQXPhysObjectScopes AScopes = {TQXPhysObjectScope::osMy}, bool AFullName = true);
  void GetStoredProcNames(const String& AConnectionName, const String& ACatalogName, const String& ASchemaName,
                          const String& APackage, const String& APattern, TStrings* AList,
                          TQXPhysObjectScopes AScopes = {TQXPhysObjectScope::osMy}, bool AFullName = true);
  void GetGeneratorNames(const String& AConnectionName, const String& ACatalogName, const String& ASchemaName,
                         const String& APattern, TStrings* AList,
                         TQXPhysObjectScopes AScopes = {TQXPhysObjectScope::osMy}, bool AFullName = true);

  // ---- Definitions: forwarded to the driver manager's lists.
  IPtr<IQXStanConnectionDefs> GetConnectionDefs();
  // The file the list actually uses; setting it names the storage's own file.
  String GetConnectionDefFileName();
  void SetConnectionDefFileName(const String& AValue);
  bool GetConnectionDefFileAutoLoad();
  void SetConnectionDefFileAutoLoad(bool AValue);
  bool GetConnectionDefFileLoaded();
  // The list was loaded, so clearing it and loading again refreshes it.
  bool GetCanRefreshConnectionDefFile();
  TNotifyEvent GetBeforeLoadConnectionDefFile();
  void SetBeforeLoadConnectionDefFile(TNotifyEvent AValue);
  TNotifyEvent GetAfterLoadConnectionDefFile();
  void SetAfterLoadConnectionDefFile(TNotifyEvent AValue);
  bool IsConnectionDef(const String& AName);
  void AddConnectionDef(const String& AName, const String& ADriver, TStrings* AList, bool APersistent = false);
  void DeleteConnectionDef(const String& AName);
  // Sets each name=value line of AList in the definition.
  void ModifyConnectionDef(const String& AName, TStrings* AList);
  void GetConnectionDefParams(const String& AName, TStrings* AList);
  void SaveConnectionDefFile();
  void LoadConnectionDefFile();
  void RefreshConnectionDefFile();
  bool GetDriverDefFileAutoLoad();
  void SetDriverDefFileAutoLoad(bool AValue);
  String GetDriverDefFileName();
  void SetDriverDefFileName(const String& AValue);
  String GetBaseDriverID(const String& ADriverID);
  TQXRDBMSKind GetRDBMSKind(const String& ADriverID);
  // When active, the driver manager refreshes its connections' metadata caches.
  void RefreshMetadataCache();

  TNotifyEvent OnStartup, OnShutdown;

 protected:
  // ---- Virtual operations introduced here, in slot order.
  // Closes (with true) and opens the driver manager.
  virtual void InternalClose();
  virtual void InternalOpen();
  // Under the write lock.
  virtual TQXCustomConnection* InternalAcquireConnection(TQXCustomConnection* AConnection,
                                                         const String& AConnectionName, const String& AObjName);
  virtual TQXCustomConnection* InternalAcquireTemporaryConnection(const String& AConnectionName);
  virtual void InternalReleaseConnection(TQXCustomConnection*& AConnection);
  // Under the read lock: scans the list in order.
  virtual TQXCustomConnection* InternalFindConnection(const String& AConnectionName);
  virtual void DoShutdown();
  virtual void DoStartup();

  bool QXGetInterface(const TGUID& AIID, void** AObj) override;

 private:
  friend class TQXCustomConnection;
  friend TQXCustomManager* QXManager();
  friend IPtr<IQXStanOptions> QXManagerOptions();

  bool FAutoCreated = false;
  bool FStreamedActive = false;
  // Under FLock.
  std::vector<TQXCustomConnection*> FConnections;
  // Held by pointer: the lock's destructor may raise (destroyed while held), a component's may not.
  std::unique_ptr<TMultiReadExclusiveWriteSynchronizer> FLock = std::make_unique<TMultiReadExclusiveWriteSynchronizer>();
  std::recursive_mutex FActivation;
  IPtr<IQXStanOptions> FOptionsIntf;
  // Written by readers of FLock (every lookup may remember its hit), hence atomic.
  std::atomic<TQXCustomConnection*> FCachedConnection{nullptr};
  TQXStoredActivationUsage FActiveStoredUsage{TQXStoredActivationUsageItem::auDesignTime,
                                              TQXStoredActivationUsageItem::auRunTime};
  TQXCompStanObject FStanObject{this};

  static IPtr<IQXPhysManager> PhysManager();
  // The global manager, or nullptr; never makes one.
  static TQXCustomManager* Global();
  // A connection's name changes under the write lock, since lookups of other threads read it.
  void RenameConnection(TQXCustomConnection* AConnection, const String& AName);
  // A temporary connection is owned by the manager: it goes under the write lock, as the manager's
  // list of owned components changes.
  void FreeTemporaryConnection(TQXCustomConnection* AConnection);
  // Frees the temporary connections and closes the others, last first. Under the write lock.
  void CloseConnections();
  // Runs AList on the named connection, acquired for the call and released in every case.
  void WithConnection(const String& AConnectionName, const std::function<void(TQXCustomConnection*)>& AList);
};

// The manager an application places on a form or module.
class TQXManager : public TQXCustomManager {
  QX_COMPONENT_CLASS(TQXManager, TQXCustomManager)
  QX_PUBLISHED()
 public:
  using TQXCustomManager::TQXCustomManager;
};

// Class references of the two families (their virtual constructor takes the owner).
using TQXCustomManagerClass = TComponentClass;
using TQXCustomConnectionClass = TComponentClass;

// ---------------------------------------------------------------------------------------------
// Global routines

// The global manager; made on first use (from the manager class, without an owner, marked
// AutoCreated). Any thread.
TQXCustomManager* QXManager();
// The classes used for automatic creation and for temporary connections.
void QXSetManagerClass(TQXCustomManagerClass AClass);
void QXSetConnectionClass(TQXCustomConnectionClass AClass);
// The first connection component of the nearest owner (from AComp's owner upwards) that owns
// one, in the owner's component order; nullptr when none does.
TQXCustomConnection* QXFindDefaultConnection(TComponent* AComp);
// In the designer and not loading, and the owner is nil or in the same state.
bool QXIsDesigning(TComponent* AComp);
// The global manager's options: the parent of every connection's options. Makes the manager.
IPtr<IQXStanOptions> QXManagerOptions();
// Unit initialization: registers the component classes a form names (RegisterClass), so that
// a reader of stored components can create them.
void QXCompClientRegisterClasses();
// Reads a stored form (object text, as ComponentToText writes it) into ARoot and its children,
// all or nothing (ReadComponentText). A text that cannot be read is error 527 of the layers
// "Comp" and "Clnt", naming the root and, in the reader's message, the component, the property
// and the line; ARoot is then as it was.
void QXReadComponentText(const String& AText, TComponent* ARoot);
// The same in the binary form of a form file (ObjectBinaryToText, ObjectTextToBinary): a stream
// that is not one is error 527 too.
void QXReadComponentBinary(TStream* AStream, TComponent* ARoot);
void QXWriteComponentBinary(TStream* AStream, const TComponent* ARoot);
// Unit finalization: frees an automatically created global manager.
void QXCompClientFinalize();

}  // namespace Quonix
