// TQXDataSet: saving and loading the local data (files, streams, the form property "Content")
// and persistent datasets, which load at open and save at close.
//
// A dataset saves and loads exactly one object, its manager, with the tables, relations and
// change journals in it. A file or stream being loaded is outside input: whatever goes wrong
// after the manager began to fill (a damaged tree, a table no field can be made for) leaves the
// dataset closed, no table attached and the manager empty, and ends in a coded error. A load
// replaces what the manager held.
#include "uQXCompDataSet.h"
#include "uQXStanError.h"

namespace Quonix {

namespace {

// Frees a storage at the end of a scope and forgets it in its holder.
struct TStorageScope {
  std::unique_ptr<TQXStorage>& FHolder;
  explicit TStorageScope(std::unique_ptr<TQXStorage>& AHolder, std::unique_ptr<TQXStorage> AStorage)
      : FHolder(AHolder) {
    FHolder = std::move(AStorage);
  }
  ~TStorageScope() { FHolder.reset(); }
  TStorageScope(const TStorageScope&) = delete;
  TStorageScope& operator=(const TStorageScope&) = delete;
};

}  // namespace

TQXDatSManager* TQXDataSet::CheckStorageManager() {
  TQXDatSManager* manager = GetDatSManager();
  if (!manager) QXAssertionFailed("a dataset that saves or loads has a DatSManager", __FILE__, __LINE__);
  return manager;
}

void TQXDataSet::SaveToFile(const String& AFileName, TQXStorageFormat AFormat) {
  SaveToStorage(AFileName, nullptr, AFormat);
}

void TQXDataSet::SaveToStream(TStream* AStream, TQXStorageFormat AFormat) { SaveToStorage(String(), AStream, AFormat); }

void TQXDataSet::LoadFromFile(const String& AFileName, TQXStorageFormat AFormat) {
  LoadFromStorage(AFileName, nullptr, AFormat);
}

void TQXDataSet::LoadFromStream(TStream* AStream, TQXStorageFormat AFormat) {
  LoadFromStorage(String(), AStream, AFormat);
}

// =============================================================================================
// Saving

void TQXDataSet::SaveToStorage(const String& AFileName, TStream* AStream, TQXStorageFormat AFormat) {
  CheckStorageManager();
  if (GetActive()) {
    CheckBrowseMode();
    FetchAll();
  }
  TQXBottomResourceOptions* options = GetResourceOptions();
  TStorageScope scope(FStorage, QXStorageManager()->GetStorage(AFileName, AFormat, options));
  FStorage->Open(AFileName, AStream, TQXStorageMode::smWrite);
  InternalSaveToStorage(FStorage.get());
  // Closing finishes the output (and replaces a file as a whole): its errors are the save's.
  FStorage->Close();
}

void TQXDataSet::InternalSaveToStorage(TQXStorage* AStorage) {
  TQXDatSManager* manager = CheckStorageManager();
  InWait([&] { manager->SaveToStorage(AStorage); });
  if (TQXDatSUpdatesJournal* journal = GetUpdates()) FLastSavePoint = journal->GetSavePoint();
}

// =============================================================================================
// Loading

void TQXDataSet::LoadFromStorage(const String& AFileName, TStream* AStream, TQXStorageFormat AFormat) {
  CheckStorageManager();
  DisableControls();
  try {
    Close();
    // A loaded dataset is never nested.
    SetDataSetField(nullptr);
    TStorageScope scope(FStorage, QXStorageManager()->GetStorage(AFileName, AFormat, GetResourceOptions()));
    FStorage->Open(AFileName, AStream, TQXStorageMode::smRead);
    Open();
  } catch (...) {
    EnableControls();
    throw;
  }
  EnableControls();
}

void TQXDataSet::InternalLoadFromStorage(TQXStorage* AStorage) {
  TQXDatSManager* manager = CheckStorageManager();
  FLoadStarted = true;
  InWait([&] {
    // A load replaces the manager's content: loaded into the tables there, the rows would come
    // in beside the rows already held.
    AttachTable(nullptr, nullptr);
    manager->Reset();
    manager->LoadFromStorage(AStorage);
    const TQXDatSTableArray roots = manager->GetRootTables();
    if (roots.empty())
      QXException(this, {u"Stan"}, 712, {TQXDatSTable::StaticClass()->GetStreamingName(AStorage)});
    AttachTable(roots[0], nullptr);
  });
  TQXDatSUpdatesJournal* journal = GetUpdates();
  FLastSavePoint = journal ? journal->GetSavePoint() : 0;
  // A loaded change log goes on logging, as data taken over with their changes do: otherwise the
  // next post would accept its row, the loaded change with it, and later edits reach no apply.
  if (journal && journal->HasChanges(FTable)) SetCachedUpdates(true);
  // A loaded dataset fetches nothing.
  FSourceEOF = true;
}

void TQXDataSet::DropFailedLoad() {
  FLoadStarted = false;
  AttachTable(nullptr, nullptr);
  if (TQXDatSManager* manager = GetDatSManager()) manager->Reset();
  // Definitions read from the loaded table describe nothing now.
  if (GetFields()->GetCount() == 0) {
    GetFieldDefs()->Clear();
    GetFieldDefs()->SetUpdated(false);
  }
}

// =============================================================================================
// Persistent datasets

String TQXDataSet::PersistentFile() {
  TQXBottomResourceOptions* options = GetResourceOptions();
  return options->ResolveFileName(options->GetPersistentFileName());
}

bool TQXDataSet::LoadFromFileAtOpen() {
  if (GetDataSetField() || !GetDatSManager() || FStorage || !GetResourceOptions()->GetPersistent()) return false;
  const String file = PersistentFile();
  return !file.empty() && FileExists(file);
}

bool TQXDataSet::SaveToFileAtClose() {
  if (GetDataSetField() || !GetDatSManager() || FStorage || !GetResourceOptions()->GetPersistent()) return false;
  const String file = PersistentFile();
  if (file.empty()) return false;
  TQXDatSUpdatesJournal* journal = GetUpdates();
  return (journal && journal->GetSavePoint() > FLastSavePoint) || !FileExists(file);
}

bool TQXDataSet::LoadAtOpen() {
  if (FStorage && FStorage->GetMode() == TQXStorageMode::smRead) {
    InternalLoadFromStorage(FStorage.get());
    return true;
  }
  if (!LoadFromFileAtOpen()) return false;
  TQXBottomResourceOptions* options = GetResourceOptions();
  const String file = PersistentFile();
  TStorageScope scope(FStorage, QXStorageManager()->GetStorage(file, options->GetDefaultStoreFormat(), options));
  FStorage->Open(file, nullptr, TQXStorageMode::smRead);
  InternalLoadFromStorage(FStorage.get());
  return true;
}

void TQXDataSet::SaveAtClose() {
  if (!SaveToFileAtClose()) return;
  try {
    TQXBottomResourceOptions* options = GetResourceOptions();
    const String file = PersistentFile();
    TStorageScope scope(FStorage, QXStorageManager()->GetStorage(file, options->GetDefaultStoreFormat(), options));
    FStorage->Open(file, nullptr, TQXStorageMode::smWrite);
    InternalSaveToStorage(FStorage.get());
    FStorage->Close();
  } catch (...) {
    FCloseError = CaptureCurrentException();
  }
}

// =============================================================================================
// The form property

void TQXDataSet::DefineProperties(TFiler& AFiler) {
  TDataSet::DefineProperties(AFiler);
  AFiler.DefineBinaryProperty(
      u"Content",
      [this](TStream* AStream) {
        // Kept until Loaded: the streamed Active opens the dataset from it.
        auto content = std::make_unique<TMemoryStream>();
        content->CopyFrom(AStream, AStream->GetSize() - AStream->GetPosition());
        content->SetPosition(0);
        std::unique_ptr<TQXStorage> storage =
            QXStorageManager()->GetStorage(String(), TQXStorageFormat::sfBinary, GetResourceOptions());
        storage->Open(String(), content.get(), TQXStorageMode::smRead);
        storage->SetOwnStream(true);
        content.release();
        FStorage = std::move(storage);
      },
      [this](TStream* AStream) { SaveToStream(AStream, TQXStorageFormat::sfBinary); }, SaveToDFM());
}

}  // namespace Quonix
