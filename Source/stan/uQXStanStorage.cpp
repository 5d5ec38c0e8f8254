/*
 * Saves object trees to a stream or file and loads them back through a registry of classes and
 * storage formats. The manager picks a storage class by file extension or format and maps element
 * names to classes; the storage then opens a caller's stream or a memory copy of the file, and
 * objects write or read themselves between begin and end marks. Links that need the whole tree are
 * queued during loading and run when the outermost object is done. A file is written only in
 * Close, and only if saving did not fail, so Open, the object calls and Close belong together.
 */
#include "uQXStanStorage.h"


#include <cstring>
#include <exception>

#include "RtlExcept.h"
#include "RtlFiles.h"
#include "RtlString.h"
#include "uQXStanError.h"
#include "uQXStanOption.h"
#include "uQXStanUtil.h"

namespace Quonix {

namespace {

[[noreturn]] void StorageError(int ACode, TVarRecList AArgs = {}) {
  QXException(nullptr, {u"Stan"}, ACode, AArgs);
  // A handler may clear the error; storage operations cannot go on without their data.
  throw EAbort(u"");
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TQXStorableObject

String TQXStorableObject::GetStreamingName(TQXStorage*, TQXStorableObjectClass AClass) {
  const String& name = AClass->ClassName();
  // Cuts by length alone and does not check that the name starts with the prefix. The minimum
  // keeps the position inside the name, since substr throws beyond its end.
  return name.substr(std::min(AClass->GetClassPrefix().size(), name.size()));
}

void TQXStorableObject::SaveToStorage(TQXStorage* AStorage) {
  const String name = StreamingName(AStorage);
  AStorage->WriteObjectBegin(name);
  try {
    InternalSaveToStorage(AStorage);
  } catch (...) {
    // The output is given up before the element is closed, so that closing it still balances the
    // begin mark while the failure reaches the caller unchanged.
    AStorage->DiscardOutput();
    AStorage->WriteObjectEnd(name);
    throw;
  }
  AStorage->WriteObjectEnd(name);
}

void TQXStorableObject::LoadFromStorage(TQXStorage* AStorage) {
  const String name = StreamingName(AStorage);
  AStorage->ReadObjectBegin(name);
  // FLevel counts nested loads. Only the outermost one starts with an empty queue; clearing it
  // further in would lose actions queued by the objects around it.
  if (++AStorage->FLevel == 1) AStorage->FActions.clear();
  try {
    InternalLoadFromStorage(AStorage);
  } catch (...) {
    // The reader has failed: the actions queued so far refer to a tree that is not complete.
    if (--AStorage->FLevel == 0) AStorage->FActions.clear();
    throw;
  }
  // The level is lowered before the actions run, so an action that raises does not leave the
  // counter too high for the next load.
  if (--AStorage->FLevel == 0) AStorage->PerformActions();
  AStorage->ReadObjectEnd(name);
}

// ---------------------------------------------------------------------------------------------
// TQXStorage

TQXStorage::TQXStorage(TQXBottomResourceOptions* AResOpts) : FResOpts(AResOpts) {}

TQXStorage::~TQXStorage() {
  try {
    // The qualified call is deliberate in effect: parts of a derived class are already gone here.
    // Errors are swallowed because a destructor must not throw, so a caller that needs to know
    // whether the file was written has to call Close itself.
    TQXStorage::Close();
  } catch (...) {
  }
}

void TQXStorage::Open(const String& AFileName, TStream* AStream, TQXStorageMode AMode) {
  if (AStream == nullptr && AFileName.empty() && (FResOpts == nullptr || FResOpts->GetPersistentFileName().empty()))
    QXAssertionFailed("AStream != nullptr || !AFileName.empty() || PersistentFileName set", __FILE__, __LINE__);
  if (IsOpen()) Close();
  FMode = AMode;
  FStreamVersion = 9;
  // The configured version matters only for writing, and -1 leaves the default in place.
  if (AMode == TQXStorageMode::smWrite && FResOpts != nullptr && FResOpts->GetStoreVersion() != -1)
    FStreamVersion = FResOpts->GetStoreVersion();
  FDiscard = false;
  // Remembers how many exceptions are in flight now. Close compares against it, so a storage
  // opened while another exception is being handled by a destructor can still save.
  FUncaught = std::uncaught_exceptions();
  FActions.clear();
  FLevel = 0;
  FPrevName.clear();
  FPrevIndex = -1;
  if (AStream != nullptr) {
    // With a caller's stream there is no file name and no ownership, so Close neither writes a
    // file nor frees the stream.
    FWorkFileName.clear();
    FStream = AStream;
    FOwnStream = false;
    return;
  }
  FWorkFileName = FResOpts != nullptr ? FResOpts->ResolveFileName(AFileName) : AFileName;
  // The file is read whole and written whole: the target is only replaced once the new content
  // is complete.
  auto stream = std::make_unique<TMemoryStream>();
  // If loading fails, the local pointer frees the memory stream and FStream stays null, which
  // leaves the storage closed.
  if (AMode == TQXStorageMode::smRead) stream->LoadFromFile(FWorkFileName);
  FStream = stream.release();
  FOwnStream = true;
}

String TQXStorage::BackupFileName() const {
  // An empty result means that no backup is made, here also when there is no old file to keep.
  if (FResOpts == nullptr || !FResOpts->GetBackup() || !FileExists(FWorkFileName)) return String();
  String name = FWorkFileName;
  const String folder = FResOpts->GetBackupFolder();
  if (!folder.empty()) {
    const String dir = QXNormPath(QXExpandStr(folder));
    ForceDirectories(dir);
    // The two parts are joined without a separator, so this depends on QXNormPath returning the
    // folder with one at its end.
    name = dir + ExtractFileName(name);
  }
  const String ext = FResOpts->GetBackupExt();
  // The extension replaces the old one rather than being appended: "data.xml" with ".bak" gives
  // "data.bak".
  if (!ext.empty()) name = ChangeFileExt(name, ext);
  // Without a distinct name there is no backup: the old file must not replace the new one.
  if (SameText(ExpandFileName(name), ExpandFileName(FWorkFileName))) return String();
  return name;
}

void TQXStorage::Close() {
  FActions.clear();
  if (FStream == nullptr) return;
  // Frees an owned stream on each way out of the method, including a failed save; for a caller's
  // stream it holds null.
  std::unique_ptr<TStream> owned(FOwnStream ? FStream : nullptr);
  TStream* stream = FStream;
  // Cleared before the file is written, so after a failed save the storage counts as closed and
  // the destructor does not try again.
  FStream = nullptr;
  const bool failed = FDiscard || std::uncaught_exceptions() > FUncaught;
  if (!owned || FMode != TQXStorageMode::smWrite || FWorkFileName.empty() || failed) return;
  // Valid because a stream owned by the storage is the TMemoryStream created in Open.
  auto* memory = static_cast<TMemoryStream*>(stream);
  // Stored data may be anyone's business: a new file is the owner's only; one that exists keeps
  // its mode.
  SaveFileAtomically(
      FWorkFileName, [&](TStream& out) { out.WriteBuffer(memory->GetMemory(), memory->GetSize()); },
      TFileRights{0600, false}, BackupFileName());
}

int TQXStorage::LookupClass(const String& AName) {
  // Remembers the last name, so a run of equal elements skips the linear search. The stored index
  // stays right because the registration methods only append to the list.
  if (FPrevIndex >= 0 && AName == FPrevName) return FPrevIndex;
  const int index = QXStorageManager()->IndexOf(AName);
  if (index < 0) StorageError(715, {AName});
  FPrevName = AName;
  FPrevIndex = index;
  return index;
}

void TQXStorage::SaveObject(TObject* AObject) {
  // A class registered under an explicit name (the exceptions) is found by its class: its class
  // name is not its element name.
  String name;
  int index = -1;
  if (AObject->InheritsFrom(TQXStorableObject::StaticClass()))
    name = static_cast<TQXStorableObject*>(AObject)->StreamingName(this);
  else if ((index = QXStorageManager()->IndexOfClass(AObject->ClassType())) >= 0)
    name = QXStorageManager()->GetEntry(index).Name;
  else
    name = AObject->ClassName();
  const TQXStorageManager::TEntry& entry = QXStorageManager()->GetEntry(index >= 0 ? index : LookupClass(name));
  // Without a saver the object writes its own begin and end marks in SaveToStorage, so the method
  // must return before the marks below are written a second time.
  if (entry.Saver == nullptr) {
    QX_ASSERT(AObject->InheritsFrom(TQXStorableObject::StaticClass()));
    static_cast<TQXStorableObject*>(AObject)->SaveToStorage(this);
    return;
  }
  WriteObjectBegin(name);
  try {
    entry.Saver(AObject, this);
  } catch (...) {
    DiscardOutput();
    WriteObjectEnd(name);
    throw;
  }
  WriteObjectEnd(name);
}

std::unique_ptr<TObject> TQXStorage::LoadObject() {
  // An empty name accepts whichever object comes next and returns its element name, from which the
  // class is then looked up.
  const String name = ReadObjectBegin(String());
  std::unique_ptr<TObject> result;
  {
    const TQXStorageManager::TEntry& entry = QXStorageManager()->GetEntry(LookupClass(name));
    if (entry.Loader != nullptr) {
      result.reset(entry.Loader(this));
    } else {
      QX_ASSERT(entry.Class->InheritsFrom(TQXStorableObject::StaticClass()));
      std::unique_ptr<TQXStorableObject> obj(static_cast<TQXStorableObjectClass>(entry.Class)->Create());
      // Calls the internal method because the begin mark has already been read; LoadFromStorage
      // would look for another. The pointer frees the half-read object if this raises.
      obj->InternalLoadFromStorage(this);
      result = std::move(obj);
    }
  }
  ReadObjectEnd(name);
  return result;
}

void TQXStorage::DeferAction(const String& APropName, const String& AValue, TQXStorageDeferredAction AAction) {
  // An entry without a name, a value or something to call is dropped silently, so callers need not
  // test for an empty reference.
  if (APropName.empty() || AValue.empty() || !AAction) return;
  FActions.push_back({APropName, AValue, std::move(AAction)});
}

void TQXStorage::PerformActions() {
  std::vector<TDeferredAction> actions;
  // The queue is emptied before the first action runs. An action that queues another one therefore
  // adds to a fresh list and does not disturb the loop.
  actions.swap(FActions);
  for (const TDeferredAction& action : actions) action.FAction(action.FPropName, action.FValue);
}

bool TQXStorage::IsStored(TQXStoreItem AItem) const {
  // Without resource options there is no filter and each item counts as stored.
  return FResOpts == nullptr || FResOpts->GetStoreItems().Contains(AItem);
}

// One scratch buffer shared by successive calls. It only grows, so its size may exceed ASize, and
// it stays the property of the storage.
TMemoryStream* TQXStorage::CheckBuffer(int64_t ASize) {
  if (!FBuff) FBuff = std::make_unique<TMemoryStream>();
  if (FBuff->GetSize() < ASize) FBuff->SetSize(ASize);
  return FBuff.get();
}

// ---------------------------------------------------------------------------------------------
// TQXStorageManager

void TQXStorageManager::RegisterClass(TQXStorableObjectClass AClass) {
  // The name is asked for without a storage, so an override of GetStreamingName has to cope with
  // null. A null loader and saver mean that the class streams itself.
  FClasses.push_back({AClass->GetStreamingName(nullptr), AClass, nullptr, nullptr});
}

void TQXStorageManager::RegisterClassAlias(const String& AName, TQXStorableObjectClass AClass) {
  FClasses.push_back({AName, AClass, nullptr, nullptr});
}

void TQXStorageManager::RegisterClass(TClass AClass, const String& AStreamingName, TQXStorageLoaderProc ALoader,
                                      TQXStorageSaverProc ASaver) {
  FClasses.push_back({AStreamingName, AClass, ALoader, ASaver});
}

void TQXStorageManager::RegisterStorage(TQXStorageClass AClass) { FStorages.push_back(AClass); }

int TQXStorageManager::IndexOf(const String& AName) const {
  for (size_t i = 0; i < FClasses.size(); ++i)
    if (SameText(FClasses[i].Name, AName)) return static_cast<int>(i);
  return -1;
}

int TQXStorageManager::IndexOfClass(TClass AClass) const {
  for (size_t i = 0; i < FClasses.size(); ++i)
    if (FClasses[i].Class == AClass && FClasses[i].Saver != nullptr) return static_cast<int>(i);
  return -1;
}

std::unique_ptr<TQXStorage> TQXStorageManager::GetStorage(const String& AFileName, TQXStorageFormat AFormat,
                                                          TQXBottomResourceOptions* AResOpts) {
  TQXStorageClass found = nullptr;
  String ext;
  // The extension is considered only for sfAuto; an explicit format wins over the file name. If no
  // storage claims the extension, the choice falls through to the default format below.
  if (AFormat == TQXStorageFormat::sfAuto) {
    ext = ExtractFileExt(AFileName);
    if (ext.empty() && AResOpts != nullptr) ext = AResOpts->GetDefaultStoreExt();
    if (!ext.empty())
      for (TQXStorageClass cls : FStorages)
        if (cls->CheckExtention(ext)) {
          found = cls;
          break;
        }
  }
  if (found == nullptr) {
    if (AFormat == TQXStorageFormat::sfAuto && AResOpts != nullptr) AFormat = AResOpts->GetDefaultStoreFormat();
    for (TQXStorageClass cls : FStorages)
      if (cls->CheckFormat(AFormat)) {
        found = cls;
        break;
      }
  }
  if (found == nullptr) StorageError(716, {ext});
  return std::unique_ptr<TQXStorage>(found->Create(AResOpts));
}

namespace {
std::unique_ptr<TQXStorageManager>& ManagerSlot() {
  // Created on first use rather than at program start, so it does not depend on the order in which
  // static objects are initialized.
  static std::unique_ptr<TQXStorageManager> manager;
  return manager;
}
}  // namespace

TQXStorageManager* QXStorageManager() {
  auto& slot = ManagerSlot();
  // After QXStanStorageFinalize a further call would create a new manager with nothing registered
  // in it.
  if (!slot) slot = std::make_unique<TQXStorageManager>();
  return slot.get();
}

// The XML storage first: it answers only its own extension and format, the binary one any.
void QXStanStorageInitialize() {
  QXStorageManager()->RegisterStorage(TQXXMLStorage::StaticClass());
  QXStorageManager()->RegisterStorage(TQXBinStorage::StaticClass());
}

void QXStanStorageFinalize() { ManagerSlot().reset(); }

}  // namespace Quonix
