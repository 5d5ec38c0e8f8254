// The per-user settings store: the stand-in for the current user's registry. Everything lives in
// one INI file, $XDG_CONFIG_HOME/Velmor/Quonix/registry.ini (default ~/.config/...), written with
// mode 0600. A key path is a section named by the full path without the leading "\", such as
// [Software\Velmor\Quonix]; its values are the section's keys.
//
// One process-wide copy of the file sits behind a mutex and is read again when the file changed.
// Every change is a read-modify-write under an advisory lock on "registry.ini.lock" beside the
// file, so two processes do not lose each other's changes, and is saved atomically.
#pragma once

#include "RtlIni.h"

namespace Quonix {

QX_EXCEPTION_CLASS(ERegistryException, Exception)

// The settings file's full name (looked up at each use, so tests can move XDG_CONFIG_HOME).
String GetSettingsFileName();

// The key-and-value view (the class library's TRegistry on the current user's keys).
class TRegistry : public TObject {
  QX_CLASS(TRegistry, TObject)
 public:
  TRegistry() = default;

  // A path starting with "\" is absolute; otherwise it is below the open key. False when the key
  // does not exist and `canCreate` is off.
  bool OpenKey(const String& key, bool canCreate);
  bool OpenKeyReadOnly(const String& key);
  void CloseKey();
  // The open key's path without the leading "\"; empty when none is open.
  const String& GetCurrentPath() const { return FCurrentPath; }
  bool KeyExists(const String& key) const;

  // Values of the open key.
  bool ValueExists(const String& name) const;
  String ReadString(const String& name) const;  // empty when the value does not exist
  // Raise ERegistryException when the value does not exist or is no number.
  int64_t ReadInteger(const String& name) const;
  bool ReadBool(const String& name) const;
  // Raise ERegistryException without an open key, or when it was opened read-only.
  void WriteString(const String& name, const String& value);
  void WriteInteger(const String& name, int64_t value);
  void WriteBool(const String& name, bool value);
  bool DeleteValue(const String& name);
  // The names of the open key's direct sub-keys; the names of its values.
  void GetKeyNames(TStrings& names) const;
  void GetValueNames(TStrings& names) const;
  // Deletes the key with all its sub-keys; true when something was deleted.
  bool DeleteKey(const String& key);

 private:
  String ResolveKey(const String& key) const;
  void CheckWritable() const;
  String FCurrentPath;
  bool FOpen = false;
  bool FReadOnly = false;
};

// The key as an INI file (the class library's TRegistryIniFile): a section names a sub-key of the
// key; the empty section is the key itself. It writes through.
class TRegistryIniFile : public TCustomIniFile {
  QX_CLASS(TRegistryIniFile, TCustomIniFile)
 public:
  // `keyPath` as for TRegistry::OpenKey from the root. Read-only: the key is not created.
  explicit TRegistryIniFile(const String& keyPath, bool readOnly = false);

  String ReadString(const String& section, const String& ident, const String& defaultValue) const override;
  void WriteString(const String& section, const String& ident, const String& value) override;
  void ReadSection(const String& section, TStrings& keys) const override;
  void ReadSections(TStrings& sections) const override;
  void ReadSectionValues(const String& section, TStrings& values) const override;
  void EraseSection(const String& section) override;
  void DeleteKey(const String& section, const String& ident) override;
  void UpdateFile() override {}
  bool SectionExists(const String& section) const override;
  bool ValueExists(const String& section, const String& ident) const override;

 private:
  String KeyOf(const String& section) const;
  String FKey;
  bool FReadOnly;
};

}  // namespace Quonix
