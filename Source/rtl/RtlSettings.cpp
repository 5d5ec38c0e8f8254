/*
 * Keeps keys and values in an INI file and offers them through two views. TRegistry resolves a
 * path against its open key, TRegistryIniFile maps a section to a sub-key, and both hand a
 * callback to the single TSettingsStore. Read runs the callback on the cached copy, reloaded when
 * the file's stamp differs; Modify reloads, runs it and saves when it answers true. Callbacks run
 * while FLock is held, so they must not call the store again.
 */
#include "RtlSettings.h"

#include <sys/stat.h>

#include <memory>
#include <mutex>

#include "RtlClasses.h"
#include "RtlFiles.h"
#include "RtlString.h"

namespace Quonix {

namespace {

constexpr mode_t CSettingsMode = 0600;

// The process-wide copy of the settings file.
class TSettingsStore {
 public:
  // Takes no file lock: a reader relies on a save replacing the file as a whole. The result is
  // returned by value, since the mutex is released here and a later Refresh may replace FIni.
  template <class F>
  auto Read(F&& f) {
    std::lock_guard g(FLock);
    Refresh(false);
    return f(static_cast<const TMemIniFile&>(*FIni));
  }

  // `f` answers whether it changed anything; on false the file is left alone. The mutex is taken
  // first and the file lock second, and both are held until the save is done.
  template <class F>
  auto Modify(F&& f) {
    std::lock_guard g(FLock);
    String fileName = GetSettingsFileName();
    String dir = ExtractFileDir(fileName);
    // The folders made for the store are the user's only.
    if (!ForceDirectories(dir, 0700)) RaiseOSError(errno, u"Cannot create folder [" + dir + u"]");
    TFileLock fileLock(fileName + u".lock");
    // Another process may have saved since we last looked.
    Refresh(true);
    auto changed = f(*FIni);
    if (changed) {
      try {
        FIni->UpdateFile();
      } catch (...) {
        FIni.reset();  // the copy no longer matches the file: read it again next time
        throw;
      }
      // Taking over the stamp of our own save spares the next Read a reload.
      FStamp = Stamp(fileName);
    }
    return changed;
  }

 private:
  // The defaults stand for a file that stat cannot reach: Size -1 differs from the 0 of an empty
  // file. Ino tells a replaced file from the former one even when size and time agree.
  struct TStamp {
    ino_t Ino = 0;
    off_t Size = -1;
    int64_t MTimeNs = 0;
    bool operator==(const TStamp&) const = default;
  };

  static TStamp Stamp(const String& fileName) {
    struct stat st {};
    TStamp s;
    if (stat(Utf8Encode(fileName).c_str(), &st) == 0) {
      s.Ino = st.st_ino;
      s.Size = st.st_size;
      s.MTimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    }
    return s;
  }

  // The stamp is taken before the file is loaded. A change that lands in between leaves the older
  // stamp in FStamp, so the next call loads again instead of keeping stale values.
  void Refresh(bool force) {
    String fileName = GetSettingsFileName();
    TStamp stamp = Stamp(fileName);
    if (!force && FIni && FIni->GetFileName() == fileName && stamp == FStamp) return;
    FIni = std::make_unique<TMemIniFile>(fileName, CSettingsMode);
    FStamp = stamp;
  }

  std::mutex FLock;
  std::unique_ptr<TMemIniFile> FIni;
  TStamp FStamp;
};

// Never destroyed, so code that still runs while the process exits can use it.
TSettingsStore& Store() {
  static TSettingsStore* store = new TSettingsStore;  // lives to the end of the process
  return *store;
}

// The backslash test keeps apart names that merely begin alike: for key "A", "A\B" passes and "AB"
// does not. The length test asks for at least one character after the backslash.
bool IsSubKeyOf(const String& section, const String& key) {
  return section.size() > key.size() + 1 && section[key.size()] == u'\\' &&
         SameText(StringView(section).substr(0, key.size()), key);
}

// Strips backslashes at the two ends only: "\A\B\" becomes "A\B", and a path of nothing but
// backslashes becomes empty.
String NormalizeKey(const String& path) {
  size_t b = path.find_first_not_of(u'\\');
  if (b == String::npos) return String();
  size_t e = path.find_last_not_of(u'\\');
  return path.substr(b, e - b + 1);
}

// A key also exists when only a deeper one is stored: [A\B] alone makes "A" exist.
bool KeyExistsIn(const TMemIniFile& ini, const String& key) {
  if (ini.SectionExists(key)) return true;
  TStringList sections;
  ini.ReadSections(sections);
  for (int i = 0; i < sections.GetCount(); ++i)
    if (IsSubKeyOf(sections.Get(i), key)) return true;
  return false;
}

// Cuts each section below the key down to its next path part: for key "A", both "A\B" and "A\B\C"
// give "B", which is added once.
void SubKeyNames(const TMemIniFile& ini, const String& key, TStrings& names) {
  TStringList sections;
  ini.ReadSections(sections);
  names.BeginUpdate();
  names.Clear();
  for (int i = 0; i < sections.GetCount(); ++i) {
    const String s = sections.Get(i);
    if (!IsSubKeyOf(s, key)) continue;
    String rest = s.substr(key.size() + 1);
    String name = rest.substr(0, rest.find(u'\\'));
    bool seen = false;
    for (int j = 0; j < names.GetCount() && !seen; ++j) seen = SameText(names.Get(j), name);
    if (!seen) names.Add(name);
  }
  names.EndUpdate();
}

// The section names are collected before anything is erased, so erasing does not disturb the walk.
bool DeleteKeyIn(TMemIniFile& ini, const String& key) {
  TStringList sections;
  ini.ReadSections(sections);
  bool deleted = false;
  for (int i = 0; i < sections.GetCount(); ++i) {
    const String s = sections.Get(i);
    if (SameText(s, key) || IsSubKeyOf(s, key)) {
      ini.EraseSection(s);
      deleted = true;
    }
  }
  return deleted;
}

}  // namespace

String GetSettingsFileName() { return GetConfigDir() + u"/Velmor/Quonix/registry.ini"; }

// ---------------------------------------------------------------------------------------------
// TRegistry

String TRegistry::ResolveKey(const String& key) const {
  // With "A" open, "B" gives "A\B", "\B" gives "B", and an empty key gives "A" itself.
  if (!key.empty() && key[0] == u'\\') return NormalizeKey(key);
  String rel = NormalizeKey(key);
  if (!FOpen || FCurrentPath.empty()) return rel;
  return rel.empty() ? FCurrentPath : FCurrentPath + u"\\" + rel;
}

// The object's fields change only at the end, so a failed open leaves the former key open.
bool TRegistry::OpenKey(const String& key, bool canCreate) {
  String path = ResolveKey(key);
  if (path.empty()) return false;
  bool exists = Store().Read([&](const TMemIniFile& ini) { return KeyExistsIn(ini, path); });
  if (!exists) {
    if (!canCreate) return false;
    Store().Modify([&](TMemIniFile& ini) {
      // Checked again, because another thread or process may have made the key since the Read;
      // answering false then skips the save.
      if (KeyExistsIn(ini, path)) return false;
      ini.EnsureSection(path);
      return true;
    });
  }
  FCurrentPath = path;
  FOpen = true;
  FReadOnly = false;
  return true;
}

bool TRegistry::OpenKeyReadOnly(const String& key) {
  if (!OpenKey(key, false)) return false;
  // Must follow OpenKey, which clears FReadOnly.
  FReadOnly = true;
  return true;
}

void TRegistry::CloseKey() {
  FCurrentPath.clear();
  FOpen = false;
  FReadOnly = false;
}

bool TRegistry::KeyExists(const String& key) const {
  String path = ResolveKey(key);
  return !path.empty() && Store().Read([&](const TMemIniFile& ini) { return KeyExistsIn(ini, path); });
}

bool TRegistry::ValueExists(const String& name) const {
  return FOpen && Store().Read([&](const TMemIniFile& ini) { return ini.ValueExists(FCurrentPath, name); });
}

String TRegistry::ReadString(const String& name) const {
  if (!FOpen) return String();
  return Store().Read([&](const TMemIniFile& ini) { return ini.ReadString(FCurrentPath, name, String()); });
}

int64_t TRegistry::ReadInteger(const String& name) const {
  // Two reads with different defaults tell a stored number from a missing or bad value.
  auto read = [&](int64_t dflt) {
    return FOpen ? Store().Read([&](const TMemIniFile& ini) { return ini.ReadInteger(FCurrentPath, name, dflt); })
                 : dflt;
  };
  // A stored 0 gives 0 twice; a missing or bad value gives 0, then 1, and raises. Any other number
  // is settled by the first read.
  int64_t v = read(0);
  if (v == 0 && read(1) != 0) throw ERegistryException(u"Invalid data type for '" + name + u"'");
  return v;
}

bool TRegistry::ReadBool(const String& name) const { return ReadInteger(name) != 0; }

void TRegistry::CheckWritable() const {
  if (!FOpen) throw ERegistryException(u"No settings key is open");
  if (FReadOnly) throw ERegistryException(u"Settings key [" + FCurrentPath + u"] is open for reading only");
}

void TRegistry::WriteString(const String& name, const String& value) {
  CheckWritable();
  Store().Modify([&](TMemIniFile& ini) {
    ini.WriteString(FCurrentPath, name, value);
    return true;
  });
}

void TRegistry::WriteInteger(const String& name, int64_t value) { WriteString(name, IntToStr(value)); }
void TRegistry::WriteBool(const String& name, bool value) { WriteInteger(name, value ? 1 : 0); }

bool TRegistry::DeleteValue(const String& name) {
  CheckWritable();
  return Store().Modify([&](TMemIniFile& ini) {
    // A missing value answers false, which also spares the save.
    if (!ini.ValueExists(FCurrentPath, name)) return false;
    ini.DeleteKey(FCurrentPath, name);
    return true;
  });
}

void TRegistry::GetKeyNames(TStrings& names) const {
  Store().Read([&](const TMemIniFile& ini) {
    SubKeyNames(ini, FCurrentPath, names);
    return 0;
  });
}

void TRegistry::GetValueNames(TStrings& names) const {
  Store().Read([&](const TMemIniFile& ini) {
    ini.ReadSection(FCurrentPath, names);
    return 0;
  });
}

bool TRegistry::DeleteKey(const String& key) {
  // No key has to be open here, so only a read-only one is refused. An empty `key` while one is
  // open deletes the open key itself.
  if (FReadOnly) CheckWritable();
  String path = ResolveKey(key);
  if (path.empty()) return false;
  return Store().Modify([&](TMemIniFile& ini) { return DeleteKeyIn(ini, path); });
}

// ---------------------------------------------------------------------------------------------
// TRegistryIniFile

TRegistryIniFile::TRegistryIniFile(const String& keyPath, bool readOnly)
    : TCustomIniFile(keyPath), FKey(NormalizeKey(keyPath)), FReadOnly(readOnly) {
  if (!readOnly) TRegistry().OpenKey(u"\\" + FKey, true);
}

// An empty section, or one of backslashes only, means the key itself.
String TRegistryIniFile::KeyOf(const String& section) const {
  String sub = NormalizeKey(section);
  return sub.empty() ? FKey : FKey + u"\\" + sub;
}

String TRegistryIniFile::ReadString(const String& section, const String& ident, const String& defaultValue) const {
  String key = KeyOf(section);
  return Store().Read([&](const TMemIniFile& ini) { return ini.ReadString(key, ident, defaultValue); });
}

void TRegistryIniFile::WriteString(const String& section, const String& ident, const String& value) {
  if (FReadOnly) throw ERegistryException(u"Settings key [" + FKey + u"] is open for reading only");
  String key = KeyOf(section);
  Store().Modify([&](TMemIniFile& ini) {
    ini.WriteString(key, ident, value);
    return true;
  });
}

void TRegistryIniFile::ReadSection(const String& section, TStrings& keys) const {
  String key = KeyOf(section);
  Store().Read([&](const TMemIniFile& ini) {
    ini.ReadSection(key, keys);
    return 0;
  });
}

// Lists the direct sub-keys only; the key's own values belong to the empty section, which is not
// listed.
void TRegistryIniFile::ReadSections(TStrings& sections) const {
  Store().Read([&](const TMemIniFile& ini) {
    SubKeyNames(ini, FKey, sections);
    return 0;
  });
}

void TRegistryIniFile::ReadSectionValues(const String& section, TStrings& values) const {
  String key = KeyOf(section);
  Store().Read([&](const TMemIniFile& ini) {
    ini.ReadSectionValues(key, values);
    return 0;
  });
}

// Sub-keys of the section are erased too, and the empty section erases the key with everything
// below it.
void TRegistryIniFile::EraseSection(const String& section) {
  if (FReadOnly) throw ERegistryException(u"Settings key [" + FKey + u"] is open for reading only");
  String key = KeyOf(section);
  Store().Modify([&](TMemIniFile& ini) { return DeleteKeyIn(ini, key); });
}

void TRegistryIniFile::DeleteKey(const String& section, const String& ident) {
  if (FReadOnly) throw ERegistryException(u"Settings key [" + FKey + u"] is open for reading only");
  String key = KeyOf(section);
  Store().Modify([&](TMemIniFile& ini) {
    if (!ini.ValueExists(key, ident)) return false;
    ini.DeleteKey(key, ident);
    return true;
  });
}

// True also for a section that has no values of its own but has sub-keys.
bool TRegistryIniFile::SectionExists(const String& section) const {
  String key = KeyOf(section);
  return Store().Read([&](const TMemIniFile& ini) { return KeyExistsIn(ini, key); });
}

bool TRegistryIniFile::ValueExists(const String& section, const String& ident) const {
  String key = KeyOf(section);
  return Store().Read([&](const TMemIniFile& ini) { return ini.ValueExists(key, ident); });
}

}  // namespace Quonix
