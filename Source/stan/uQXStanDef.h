// Definitions: named sets of name=value parameters with an optional parent, the lists that load
// them from and save them to an INI file, and the storages that say where that file is.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <unordered_map>

#include "RtlClasses.h"
#include "RtlSync.h"
#include "uQXStanFactory.h"
#include "uQXStanIntf.h"
#include "uQXStanOption.h"

namespace Quonix {

class TQXDefinitions;
class TQXDefinitionCollection;

QX_ENUM(TQXDefinitionFlag, dfParentMaybeChanged, dfRefManaged, dfDeleteDisabled, dfModifyDisabled)
using TQXDefinitionFlags = TQXSet<TQXDefinitionFlag>;
QX_ENUM(TQXDefinitionsState, dsNotLoaded, dsLoading, dsLoaded)

// A named set of parameter lines. In a list it is owned by the list's collection; outside one
// (temporary) it is freed with its last interface reference.
class TQXDefinition : public TCollectionItem, public virtual IQXStanDefinition {
  QX_COLLECTION_ITEM_CLASS(TQXDefinition, TCollectionItem)
 public:
  explicit TQXDefinition(TCollection* ACollection);
  ~TQXDefinition() override;
  // A definition of AClass (nullptr: TQXDefinition) outside any list, without lines, freed with
  // its last reference.
  static TQXDefinition* CreateTemporary(TCollectionItemClass AClass = nullptr);

  // IInterface
  HRESULT QueryInterface(const TGUID& iid, void** obj) override;
  int32_t _AddRef() override;
  int32_t _Release() override;

  // IQXStanDefinition
  String GetName() override;
  TQXDefinitionState GetState() override { return FState; }
  TQXDefinitionStyle GetStyle() override { return FStyle; }
  bool GetAsBoolean(const String& AName) override;
  int GetAsInteger(const String& AName) override;
  String GetAsString(const String& AName) override;
  String GetAsPlatformString(const String& AName) override;
  IPtr<IQXStanDefinition> GetParentDefinition() override;
  TStrings* GetParams() override { return FParams.get(); }
  TNotifyEvent GetOnChanging() override { return FOnChanging; }
  TNotifyEvent GetOnChanged() override { return FOnChanged; }
  bool GetUnprotected() override { return static_cast<uint32_t>(FProtection.load(std::memory_order_acquire)) == 0; }
  void SetName(const String& AValue) override;
  void SetParams(TStrings* AValue) override;
  void SetAsBoolean(const String& AName, bool AValue) override;
  void SetAsYesNo(const String& AName, bool AValue) override;
  void SetAsInteger(const String& AName, int AValue) override;
  void SetAsString(const String& AName, const String& AValue) override;
  void SetParentDefinition(IQXStanDefinition* AValue) override;
  void SetOnChanging(TNotifyEvent AValue) override { FOnChanging = std::move(AValue); }
  void SetOnChanged(TNotifyEvent AValue) override { FOnChanged = std::move(AValue); }
  void Apply() override;
  void Clear() override;
  void Cancel() override;
  void Delete() override;
  virtual void MarkPersistent() override;
  void MarkUnchanged() override;
  void ReadFrom(IQXStanDefinition* ADefinition, bool AOverwriteEmpty) override;
  String ParseString(const String& AStr, TStrings* AParams) override;
  String ParseString(const String& AStr, TStrings* AParams, const TQXParseFmtSettings& AFmt) override;
  String BuildString(TStrings* AParams) override;
  String BuildString(TStrings* AParams, const TQXParseFmtSettings& AFmt) override;
  bool HasValue(const String& AName) override;
  bool HasValue(const String& AName, int& ALevel) override;
  bool OwnValue(const String& AName) override;
  bool IsSpecified(const String& AName) override;
  void Protect(uint32_t APassCode, bool ADisableDelete, bool ADisableModify) override;
  void TraceParams(IQXMoniClient* AMonitor) override;
  void Trace(IQXMoniClient* AMonitor) override;

  TQXDefinitionFlags GetFlags() const;
  const String& GetOriginalName() const { return FOriginalName; }
  // The own "Name" line's value equals AName under QXCompareText (no line: the empty name).
  bool NameIs(StringView AName) const;
  // The list the definition belongs to, or nullptr.
  TQXDefinitions* GetDefinitionList() const;

  // Reads the definition from the INI section of its name, or writes it there (file storage).
  void ReadFromIni(TCustomIniFile& AIni);
  void WriteToIni(TCustomIniFile& AIni, bool AIfModified);

  // List support: the steps the list runs under its write lock.
  void MakeTemporary();
  void LoadSection(const String& ASection, TCustomIniFile& AIni);
  void DropParent();
  bool ParentIs(const TQXDefinition* ADef) const;
  // Takes the definition out of its list; freed now when nothing references it, else by the
  // last Release.
  void Detach();

 protected:
  virtual bool QXGetInterface(const TGUID& iid, void** obj);
  void CheckModify();
  void CheckDelete();
  void Normalize();

 private:
  String FOriginalName;
  String FPrevName;
  std::unique_ptr<TStringList> FParams;
  TQXDefinitionState FState = TQXDefinitionState::asAdded;
  TQXDefinitionStyle FStyle = TQXDefinitionStyle::atPrivate;
  std::atomic<bool> FParentMaybeChanged{true};
  IPtr<IQXStanDefinition> FParentDefinition;
  TNotifyEvent FOnChanging;
  TNotifyEvent FOnChanged;
  // The reference count, and in C_RefManaged whether the last release frees the definition (it is
  // outside any list). One word, so that a list's Detach and a last _Release in another thread
  // agree on which of them frees it.
  std::atomic<int32_t> FRefCount{0};
  // The pass code (low 32 bits) and the two protection flags above it. One word, so that a
  // connection host in another thread protects the definition while its user reads or changes it.
  std::atomic<uint64_t> FProtection{0};
  int FChangeDepth = 0;

  void SetRefManaged(bool AValue);
  void ParamsChanging(TObject* ASender);
  void ParamsChanged(TObject* ASender);
  void ResolveParent();
  void SetUniqueName();
  void RemoveFromList();
  void SetOwnLine(const String& AName, const String& AValue);
  // Sets the "Name" line without a change notice (the caller knows it is unique) and files it.
  void SetNameLine(const String& AName);
  void NameChanged();
};

// The definitions of a list, with an index of their names: looking a name up (unique names,
// duplicates, parents) takes one step instead of a scan, so loading and adding stay linear.
class TQXDefinitionCollection : public TCollection {
  QX_CLASS(TQXDefinitionCollection, TCollection)
 public:
  TQXDefinitionCollection(TQXDefinitions* AList, TCollectionItemClass AItemClass)
      : TCollection(AItemClass), FDefinitionList(AList) {}
  TQXDefinitions* GetDefinitionList() const { return FDefinitionList; }
  // The definition named AName (case-insensitive) other than AExcept, or nullptr.
  TQXDefinition* FindByName(StringView AName, const TQXDefinition* AExcept) const;
  // Files ADef under its current name; a definition of the collection calls it whenever its
  // lines may have changed its name.
  void NameChanged(TQXDefinition* ADef);

 protected:
  void Notify(TCollectionItem* AItem, TCollectionNotification AAction) override;

 private:
  void Unfile(const TCollectionItem* AItem, const String& AKey);

  TQXDefinitions* FDefinitionList;
  std::unordered_multimap<String, TQXDefinition*> FByName;  // upper-case name -> definitions
  std::unordered_map<const TCollectionItem*, String> FNameOf;  // the key each is filed under
};

// A list of definitions read from one INI file. Reads take the list's read lock, changes of the
// list its write lock; the lock lets a reader take the write lock (autoload).
class TQXDefinitions : public TQXObject, public virtual IQXStanDefinitions {
  QX_OBJECT_CLASS(TQXDefinitions, TQXObject)
  QX_INTERFACES(TQXObject, IQXStanDefinitions)
 public:
  TQXDefinitions() = default;
  ~TQXDefinitions() override;
  void Initialize() override;
  virtual TCollectionItemClass GetDefinitionClass() const { return TQXDefinition::StaticClass(); }

  int GetCount() override;
  IPtr<IQXStanDefinition> GetItems(int AIndex) override;
  bool GetAutoLoad() override { return FAutoLoad; }
  IPtr<IQXStanDefinitionStorage> GetStorage() override { return FStorage; }
  bool GetLoaded() override { return FState == TQXDefinitionsState::dsLoaded; }
  TNotifyEvent GetBeforeLoad() override { return FBeforeLoad; }
  TNotifyEvent GetAfterLoad() override { return FAfterLoad; }
  bool GetUpdatable() override;
  void SetAutoLoad(bool AValue) override { FAutoLoad = AValue; }
  void SetBeforeLoad(TNotifyEvent AValue) override { FBeforeLoad = std::move(AValue); }
  void SetAfterLoad(TNotifyEvent AValue) override { FAfterLoad = std::move(AValue); }
  IPtr<IQXStanDefinition> Add() override;
  IPtr<IQXStanDefinition> AddTemporary() override;
  IPtr<IQXStanDefinition> FindDefinition(const String& AName) override;
  IPtr<IQXStanDefinition> DefinitionByName(const String& AName) override;
  void Cancel() override;
  void Save(bool AIfModified) override;
  bool Load() override;
  void Clear() override;
  void BeginRead() override { FLock->BeginRead(); }
  void EndRead() override { FLock->EndRead(); }
  void BeginWrite() override { FLock->BeginWrite(); }
  void EndWrite() override { FLock->EndWrite(); }

  TQXDefinitionCollection* GetList() const { return FList.get(); }
  TMultiReadExclusiveWriteSynchronizer* GetLock() const { return FLock.get(); }
  // Under the write lock: the definitions whose parent is ADef look their parent up again, and
  // ADef leaves the list.
  void InternalRemove(TQXDefinition* ADef);
  // The definition of the list named AName (case-insensitive), other than AExcept; no autoload.
  TQXDefinition* InternalFind(const String& AName, const TQXDefinition* AExcept) const;
  // Reads the file, applies AChange and writes the file back, all under an exclusive lock on
  // "<file>.lock": writers in other processes (or other lists of this one) wait, so none of them
  // overwrites what another wrote since it read.
  void ChangeFile(const std::function<void(TCustomIniFile&)>& AChange);

 private:
  std::atomic<bool> FAutoLoad{true};
  std::atomic<TQXDefinitionsState> FState{TQXDefinitionsState::dsNotLoaded};
  IPtr<IQXStanDefinitionStorage> FStorage;
  std::unique_ptr<TQXDefinitionCollection> FList;
  std::unique_ptr<TMultiReadExclusiveWriteSynchronizer> FLock;
  TNotifyEvent FBeforeLoad;
  TNotifyEvent FAfterLoad;

  void CheckLoaded();
  void DropAll();
  TQXDefinition* ItemAt(int AIndex) const;
};

// A definition that says how to reach one database: typed access to its keys, and option keys
// ("FetchOptions.RowsetSize= 100") streamed into and out of option sets.
class TQXConnectionDef : public TQXDefinition, public IQXStanConnectionDef {
  QX_COLLECTION_ITEM_CLASS(TQXConnectionDef, TQXDefinition)
 public:
  explicit TQXConnectionDef(TCollection* ACollection) : TQXDefinition(ACollection) {}

  // IQXStanConnectionDef
  bool GetPooled() override;
  String GetDriverID() override;
  String GetPassword() override;
  // "User_Name" or the older "User name", whichever the nearer definition of the chain holds.
  String GetUserName() override;
  String GetDatabase() override;
  String GetNewPassword() override;
  // "Database" with its $(NAME) references expanded.
  String GetExpandedDatabase() override;
  String GetMonitorBy() override;
  String GetServer() override;
  int GetPort() override;
  bool GetOSAuthent() override;
  String GetMetaDefSchema() override;
  String GetMetaDefCatalog() override;
  void SetPooled(bool AValue) override;
  void SetDriverID(const String& AValue) override;
  void SetPassword(const String& AValue) override;
  void SetUserName(const String& AValue) override;
  // A value holding "=" is a connection string whose keys become lines; any other is "Database".
  void SetDatabase(const String& AValue) override;
  void SetNewPassword(const String& AValue) override;
  void SetMonitorBy(const String& AValue) override;
  void SetServer(const String& AValue) override;
  void SetPort(int AValue) override;
  void SetOSAuthent(bool AValue) override;
  void SetMetaDefSchema(const String& AValue) override;
  void SetMetaDefCatalog(const String& AValue) override;
  // Replaces the own option keys with the stored values of the option sets. Each set may be nil
  // and must otherwise be of its option class (EInvalidCast).
  void WriteOptions(TObject* AFormatOptions, TObject* AUpdateOptions, TObject* AFetchOptions,
                    TObject* AResourceOptions) override;
  // Assigns the option keys of the chain to the option sets, the most distant ancestor's first
  // and the own keys last, so the nearest key wins. A key the sets do not know raises EReadError
  // naming it; the keys read before it stay assigned.
  void ReadOptions(TObject* AFormatOptions, TObject* AUpdateOptions, TObject* AFetchOptions,
                   TObject* AResourceOptions) override;

  // Needs a driver identifier (error 252).
  void MarkPersistent() override;

 protected:
  bool QXGetInterface(const TGUID& iid, void** obj) override;
};

// The list of connection definitions, read from "QXConnectionDefs.ini" unless the application or
// the per-user setting "ConnectionDefFile" names another file.
class TQXConnectionDefs : public TQXDefinitions, public IQXStanConnectionDefs {
  QX_OBJECT_CLASS(TQXConnectionDefs, TQXDefinitions)
  QX_INTERFACES(TQXDefinitions, IQXStanConnectionDefs)
 public:
  void Initialize() override;
  TCollectionItemClass GetDefinitionClass() const override { return TQXConnectionDef::StaticClass(); }

  IPtr<IQXStanConnectionDef> GetConnectionDefs(int AIndex) override;
  IPtr<IQXStanConnectionDef> AddConnectionDef() override;
  IPtr<IQXStanConnectionDef> FindConnectionDef(const String& AName) override;
  // Error 254 when absent.
  IPtr<IQXStanConnectionDef> ConnectionDefByName(const String& AName) override;
};

// Exists only while option keys are streamed: its published properties are the four option sets
// (not owned), so the object text of the component is the option keys.
class TQXOptsComponent : public TQXComponent {
  QX_COMPONENT_CLASS(TQXOptsComponent, TQXComponent)
  QX_PUBLISHED()
 public:
  using TQXComponent::TQXComponent;

  TQXFetchOptions* GetFetchOptions() const { return FFetchOptions; }
  void SetFetchOptions(TQXFetchOptions* AValue) { FFetchOptions = AValue; }
  TQXFormatOptions* GetFormatOptions() const { return FFormatOptions; }
  void SetFormatOptions(TQXFormatOptions* AValue) { FFormatOptions = AValue; }
  TQXUpdateOptions* GetUpdateOptions() const { return FUpdateOptions; }
  void SetUpdateOptions(TQXUpdateOptions* AValue) { FUpdateOptions = AValue; }
  TQXResourceOptions* GetResourceOptions() const { return FResourceOptions; }
  void SetResourceOptions(TQXResourceOptions* AValue) { FResourceOptions = AValue; }

 private:
  TQXFetchOptions* FFetchOptions = nullptr;
  TQXFormatOptions* FFormatOptions = nullptr;
  TQXUpdateOptions* FUpdateOptions = nullptr;
  TQXResourceOptions* FResourceOptions = nullptr;
};

// True when the line's name holds "fetchoptions.", "formatoptions.", "updateoptions." or
// "resourceoptions." (any case).
bool QXIsOptionKey(StringView ALine);

// Where a definition file is: the name the application set, the name from the per-user settings,
// and the default name looked for in the program's folder.
class TQXCustomDefinitionStorage : public TQXObject, public IQXStanDefinitionStorage {
  QX_OBJECT_CLASS(TQXCustomDefinitionStorage, TQXObject)
  QX_INTERFACES(TQXObject, IQXStanDefinitionStorage)
 public:
  String GetFileName() override { return FFileName; }
  void SetFileName(const String& AValue) override { FFileName = AValue; }
  String GetGlobalFileName() override { return FGlobalFileName; }
  void SetGlobalFileName(const String& AValue) override { FGlobalFileName = AValue; }
  String GetDefaultFileName() override { return FDefaultFileName; }
  void SetDefaultFileName(const String& AValue) override { FDefaultFileName = AValue; }

 private:
  String FFileName;
  String FGlobalFileName;
  String FDefaultFileName;
};

class TQXFileDefinitionStorage : public TQXCustomDefinitionStorage {
  QX_OBJECT_CLASS(TQXFileDefinitionStorage, TQXCustomDefinitionStorage)
 public:
  // A TQXIniFile over ActualFileName, in UTF-8 unless the file announced another encoding.
  std::unique_ptr<TCustomIniFile> CreateIniFile() override;
  String ActualFileName() override;
};

// The per-user settings values that name the definition files globally.
String QXLoadConnDefGlobalFileName();
void QXSaveConnDefGlobalFileName(const String& AName);
String QXLoadDriverDefGlobalFileName();
void QXSaveDriverDefGlobalFileName(const String& AName);

// True when a key of that name holds a secret: its name contains "password", "pwd", "token",
// "secret" or "apikey" (ASCII letters in any case). Also true of any text that contains one of
// them, which makes it a cheap first test of whether a text may hold a secret at all.
bool QXIsSecretKey(StringView AName);
// The text read as a connection string, field by field with the reader ParseString uses (quotes
// and braces protect delimiters and "=", blanks around names do not count, a name enclosed in
// braces or quotes is read without them), with the whole value of every field whose name is a
// secret key replaced by "*****"; values are masked the same way in turn, and a field without a
// name that holds a "=" inside no quotes or braces is masked whole. Everything else stays as
// written.
String QXMaskSecrets(StringView AText);
// A driver's masker of a key whose value may hold a secret its name does not tell (a password
// written into the Oracle driver's Database): a definition's trace shows the value of that key
// through it while the definition's DriverID names the driver (any case). A null masker removes
// the driver's.
using TQXValueMasker = String (*)(const String& AValue);
void QXRegisterValueMasker(const String& ADriverID, const String& AKey, TQXValueMasker AMasker);

// Start-up of the unit: registers the factories of the storages, definitions and lists.
void QXStanDefInitialize();
void QXStanDefFinalize();

}  // namespace Quonix
