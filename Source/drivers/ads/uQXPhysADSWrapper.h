// The object layer over the Advantage Client Engine. Everything the driver does with the engine
// goes through these classes:
//   TADSEntries  the engine's entry points, one field per function, null while nothing is bound
//   TADSLib      the engine library: loading and binding, its version, and the engine's alias file
//                (ads.ini)
//
// The alias file is read from bytes alone, without a library, so that it can be tested and fuzzed
// on its own (TADSLib::ReadAliases, TADSLib::ResolveAliasText).
//
// Threads: a TADSLib is shared by the connections of its driver and read-only while loaded; it is
// loaded and unloaded under the driver's lock.
#pragma once

#include <cstdint>

#include "RtlClasses.h"
#include "uQXPhysADSCli.h"
#include "uQXStanUtil.h"

namespace Quonix {

// The engine's entry points, typed after uQXPhysADSCli.h and named "F" + the field name given
// there (FAdsConnect60, FAdsUnLockRecord). An optional entry the loaded engine lacks stays null, and
// callers test it; every field is null while nothing is loaded.
struct TADSEntries {
#define QX_ADS_ENTRY_FIELD(AName, AField, AOptional, AParams) T##AName F##AField = nullptr;
  QX_ADS_ENTRIES(QX_ADS_ENTRY_FIELD)
#undef QX_ADS_ENTRY_FIELD
};

// The engine library. The driver creates one with itself ("ADS") and loads it on its first use.
class TADSLib : public TQXLibrary, public TADSEntries {
  QX_CLASS(TADSLib, TQXLibrary)
 public:
  // AOwningObj: the object every error of this library is reported for (the driver passes the
  // driver manager).
  explicit TADSLib(TObject* AOwningObj);
  ~TADSLib() override;

  // Loads AVendorLib (else C_ADSDll) from AVendorHome's "lib" folder when a home is given and the
  // name has no folder of its own (the engine's Windows homes keep it in "bin"), else by the name as
  // it stands (a bare name through the system's search).
  // Binds the entries and asks the engine for its version; engines older than 10.0 then get their
  // string terminators switched off. Error 314 when the file does not load, 315 naming each
  // missing required entry; after any failure nothing stays loaded and every entry is null.
  void Load(const String& AVendorHome, const String& AVendorLib);
  void Unload() override;

  // The file name Load uses for a vendor home and library (either may be empty).
  static String LibraryFileName(const String& AVendorHome, const String& AVendorLib);

  // Raises the engine's last error for a non-zero result code, reported for the owning object.
  void Check(UNSIGNED32 ACode);

  // A field reference as a trace prints it: the name it points to, or "#" and the field number.
  static String DumpField(ADSFIELD AField);

  // The alias file in use: "adsini_path" + "/ads.ini" when that file exists, else the first
  // "ads.ini" of the program's folder, the current folder and the absolute folders of PATH (empty
  // and relative entries are skipped: they stand for a current folder, where a planted file would be
  // read), else "ads.ini" as a relative name.
  String AliasFileName() const;
  // The aliases of the file's "Databases" section; nothing (and no error) when the file is missing
  // or unreadable.
  void ListAliases(TStrings& AList) const;
  // The path and table type of alias AName (see ResolveAliasText); false, with both empty, when
  // the file does not hold it. Never raises.
  bool ResolveAlias(const String& AName, String& APath, String& AType) const;

  // The same over an alias file's bytes (8-bit text, up to the first zero byte). A value
  // "path;type" gives the trimmed path and the table type by its one-letter code (N: NTX, C: CDX,
  // A: ADT, V: VFP, D: the engine's default, i.e. empty; anything else trimmed and upper-cased); a
  // value without ";" is the path as it stands.
  static void ReadAliases(const char* AText, size_t ALength, TStrings& AList);
  static bool ResolveAliasText(const char* AText, size_t ALength, const String& AName, String& APath,
                               String& AType);

  // For tests: the folder searched as the program's own (by default the running program's).
  void SetProgramFolder(const String& AFolder) { FProgramFolder = AFolder; }

 protected:
  void LoadEntries() override;

 private:
  // Asks the engine for its version: Version and FVersionStr ("<description> ver 10.10a").
  void UpdateVersion();

  String FProgramFolder;
};

}  // namespace Quonix
