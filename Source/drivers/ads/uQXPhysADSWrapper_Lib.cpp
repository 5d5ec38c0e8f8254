// The engine library: file name, loading and binding, the version, the last error and the alias
// file.
#include <unistd.h>

#include <climits>
#include <memory>
#include <string>

#include "RtlFiles.h"
#include "RtlOS.h"
#include "RtlStream.h"
#include "RtlString.h"
#include "uQXPhysADSWrapper_Internal.h"
#include "uQXStanError.h"

namespace Quonix {

namespace {

// Binds the engine library and wraps what needs no connection: version, global settings, server
// search and alias file. Load builds the file name and has the base class open it; LoadEntries
// then fills the entry pointers and reads the version, and a failure on the way unloads everything
// again. The settings go straight to the engine and raise through Check, so they need a loaded
// library. The server list is searched once and kept, whereas the alias file is located and read
// anew on each request and works without the engine.
constexpr int64_t CVer100 = 1000000000;
constexpr const char16_t* CAliasFile = u"ads.ini";
constexpr const char16_t* CAliasSection = u"Databases";

// An alias file's content as an INI file without a file behind it: the bytes up to the first zero.
std::unique_ptr<TMemIniFile> AliasIni(const char* AText, size_t ALength) {
  // The content may come from a buffer longer than its text, so the first zero ends it and bytes
  // behind it are not parsed.
  size_t n = 0;
  while (n < ALength && AText[n] != 0) ++n;
  auto ini = std::make_unique<TMemIniFile>(String());
  ini->SetText(Utf8ToString(std::string_view(AText, n)));
  return ini;
}

// The file's bytes; false when it cannot be read. A folder in the file's place is no file to read
// (opened as a stream, it reports a size it does not have).
bool ReadFileBytes(const String& AFile, std::string& ABytes) {
  if (!FileExists(AFile)) return false;
  try {
    TMemoryStream stream;
    stream.LoadFromFile(AFile);
    ABytes.assign(static_cast<const char*>(stream.GetMemory()), static_cast<size_t>(stream.GetSize()));
    return true;
  } catch (const Exception&) {
    return false;
  }
}

String CurrentFolder() {
  char buf[PATH_MAX];
  // An empty result stands for a folder that cannot be told; the alias search skips it.
  return ::getcwd(buf, sizeof buf) ? Utf8ToString(buf) : String();
}

}  // namespace

AnsiString ADSEngineBytes(const UNSIGNED8* ABuf, size_t ABufLen, size_t ALen) {
  // A 601-byte buffer with a reported length of 700 is read for at most 601 bytes, and less if a
  // zero comes first.
  if (ALen > ABufLen) ALen = ABufLen;
  const auto* text = reinterpret_cast<const char*>(ABuf);
  size_t n = 0;
  while (n < ALen && text[n] != 0) ++n;
  return AnsiString(text, n);
}

String ADSEngineText(const UNSIGNED8* ABuf, size_t ABufLen, size_t ALen) {
  // Cutting happens on the bytes, before decoding, so nothing behind the terminator reaches the
  // converter.
  return Utf8ToString(ADSEngineBytes(ABuf, ABufLen, ALen));
}

// ---------------------------------------------------------------------------------------------
// Loading

TADSLib::TADSLib(TObject* AOwningObj) : TQXLibrary(u"ADS", AOwningObj), FProgramFolder(QXGetAppPath()) {}

// Inside a destructor this call runs the Unload of this class, so the entry pointers are reset
// too.
TADSLib::~TADSLib() { Unload(); }

String TADSLib::LibraryFileName(const String& AVendorHome, const String& AVendorLib) {
  const String name = AVendorLib.empty() ? String(C_ADSDll) : AVendorLib;
  // A library named with a folder of its own is taken as it stands, not placed below the home.
  if (AVendorHome.empty() || !ExtractFilePath(name).empty()) return name;
  // Relies on QXNormPath ending a folder with its delimiter: the home "/opt/x" gives "/opt/x/lib/"
  // and then the name.
  return QXNormPath(QXNormPath(AVendorHome) + u"lib") + name;
}

void TADSLib::Load(const String& AVendorHome, const String& AVendorLib) {
  try {
    TQXLibrary::Load({LibraryFileName(AVendorHome, AVendorLib)}, true);
  } catch (...) {
    // An engine without its required entries, or one whose version cannot be read, is never used
    // half-bound.
    Unload();
    // The original error goes on to the caller, who finds the library unloaded rather than partly
    // bound.
    throw;
  }
}

void TADSLib::Unload() {
  TQXLibrary::Unload();
  // Assigns just the entry base of this object, setting the pointers back to their initial state
  // so that none points into an unloaded library. The other fields are left alone.
  static_cast<TADSEntries&>(*this) = TADSEntries();
}

// For each name in the list the macro looks up the symbol and stores it in the field of the same
// name. An optional entry that is absent does not count as failed, so code using one has to test
// its pointer before the call.
void TADSLib::LoadEntries() {
#define QX_ADS_BIND(AName, AField, AOptional, AParams) \
  F##AField = reinterpret_cast<T##AName>(GetProc(u"" #AName, !(AOptional)));
  QX_ADS_ENTRIES(QX_ADS_BIND)
#undef QX_ADS_BIND
  // The base raises 315 for what is missing once this returns; nothing is called before.
  if (!FFailedProcs.empty()) return;
  // Must come before the comparison below, which needs FVersion, and after the bindings, since it
  // calls the engine.
  UpdateVersion();
  // Engines before 10.0 pad returned text with terminators unless told not to.
  if (FVersion < CVer100) Check(FAdsNullTerminateStrings(0));
}

void TADSLib::UpdateVersion() {
  UNSIGNED32 major = 0, minor = 0;
  UNSIGNED8 letter[2] = {};
  UNSIGNED8 desc[1025] = {};
  UNSIGNED16 descLen = sizeof desc;
  Check(FAdsGetVersion(&major, &minor, letter, desc, &descLen));
  // Packs the version into one comparable number: 10 and 0 give 1000000000, the limit tested in
  // LoadEntries, while 9 and 10 give 910000000. The order holds as long as the minor number stays
  // below 100.
  FVersion = static_cast<int64_t>(major) * 100000000 + static_cast<int64_t>(minor) * 1000000;
  // The letter is optional; a zero or a blank adds nothing to the version text.
  const String letterText = letter[0] > ' ' ? String(1, static_cast<char16_t>(letter[0])) : String();
  FVersionStr = ADSEngineText(desc, sizeof desc, descLen) +
                Format(u" ver %d.%d%s", {static_cast<int>(major), static_cast<int>(minor), letterText});
}

void TADSLib::Check(UNSIGNED32 ACode) {
  // Without a handle there is no command text and no trace: the error offset is simply the
  // position less one.
  if (ACode != AE_SUCCESS) QXException(FOwningObj, std::make_unique<EADSNativeException>(ACode, this, nullptr));
}

// ---------------------------------------------------------------------------------------------
// Settings

namespace {

// N is both the buffer size and the length told to the engine. The length comes back changed, and
// ADSEngineText cuts the text by it.
template <size_t N, class TGet>
String SettingText(TADSLib& ALib, TGet AGet) {
  UNSIGNED8 buf[N] = {};
  UNSIGNED16 len = N;
  ALib.Check(AGet(buf, &len));
  return ADSEngineText(buf, N, len);
}

}  // namespace

String TADSLib::GetDateFormat() { return SettingText<201>(*this, FAdsGetDateFormat); }
// The encoded text is a temporary that lives until the whole statement ends, so the pointer stays
// valid during the engine call. It must not be kept for longer.
void TADSLib::SetDateFormat(const String& AValue) { Check(FAdsSetDateFormat(ADSText(Utf8Encode(AValue)))); }
String TADSLib::GetDefaultPath() { return SettingText<261>(*this, FAdsGetDefault); }
void TADSLib::SetDefaultPath(const String& AValue) { Check(FAdsSetDefault(ADSText(Utf8Encode(AValue)))); }
String TADSLib::GetSearchPath() { return SettingText<2049>(*this, FAdsGetSearchPath); }
void TADSLib::SetSearchPath(const String& AValue) { Check(FAdsSetSearchPath(ADSText(Utf8Encode(AValue)))); }

UNSIGNED16 TADSLib::GetDecimals() {
  UNSIGNED16 value = 0;
  Check(FAdsGetDecimals(&value));
  return value;
}

void TADSLib::SetDecimals(UNSIGNED16 AValue) { Check(FAdsSetDecimals(AValue)); }

bool TADSLib::GetShowDeleted() {
  UNSIGNED16 value = 0;
  Check(FAdsGetDeleted(&value));
  return value != 0;
}

void TADSLib::SetShowDeleted(bool AValue) { Check(FAdsShowDeleted(AValue ? 1 : 0)); }

UNSIGNED16 TADSLib::GetEpoch() {
  UNSIGNED16 value = 0;
  Check(FAdsGetEpoch(&value));
  return value;
}

void TADSLib::SetEpoch(UNSIGNED16 AValue) { Check(FAdsSetEpoch(AValue)); }

bool TADSLib::GetExact() {
  UNSIGNED16 value = 0;
  Check(FAdsGetExact(&value));
  return value != 0;
}

void TADSLib::SetExact(bool AValue) { Check(FAdsSetExact(AValue ? 1 : 0)); }

// ---------------------------------------------------------------------------------------------
// Servers

void TADSLib::ReadServers(ADSHANDLE AHandle, TStringList& AServers) {
  // The cursor takes over the handle and closes it on every way out, including the early return
  // and an exception.
  TADSCursor cursor(this, AHandle, FOwningObj);
  cursor.AddColumns();
  TADSVariables& columns = cursor.GetColumns();
  TADSVariable* name = columns.FindVar("Server Name");
  TADSVariable* address = columns.FindVar("IP Addr");
  TADSVariable* port = columns.FindVar("Port");
  // An answer of another shape lists nothing.
  if (!name || !address || !port) return;
  for (; !cursor.GetEOF(); cursor.Skip(1)) {
    String server = Utf8ToString(name->GetAsString());
    if (server.empty()) server = Utf8ToString(address->GetAsString());
    SIGNED32 number = 0;
    UNSIGNED32 size = sizeof number;
    // A port that is null, unreadable or zero is left out: "alpha" with port 1234 becomes
    // "//alpha:1234/", without one "//alpha/".
    if (!port->GetIsNull() && port->GetData(&number, size) && number != 0)
      server += u":" + IntToStr(static_cast<int64_t>(number));
    const String entry = u"//" + server + u"/";
    // The answer may name a server more than once; the first mention keeps its place.
    if (AServers.IndexOf(entry) < 0) AServers.Add(entry);
  }
}

void TADSLib::ListServers(TStrings& AList) {
  // The outcome is kept even when the search failed or the entry is absent, so a later call gives
  // the same list, possibly empty, without searching again.
  if (!FServers) {
    auto servers = std::make_unique<TStringList>();
    ADSHANDLE handle = 0;
    if (FAdsFindServers && FAdsFindServers(1, &handle) == AE_SUCCESS && handle) {
      try {
        ReadServers(handle, *servers);
      } catch (const Exception&) {
        // A search that fails while its answer is read lists what was read.
      }
    }
    FServers = std::move(servers);
  }
  AList.Assign(FServers.get());
}

String TADSLib::DumpField(ADSFIELD AField) {
  // The engine's field argument is either a small number cast to a pointer or a pointer to a name.
  // Values up to C_ADSMaxFieldNo are taken as numbers, so field 3 shows as "#3".
  const auto value = reinterpret_cast<uintptr_t>(AField);
  if (value > C_ADSMaxFieldNo) return Utf8ToString(reinterpret_cast<const char*>(AField));
  return u"#" + IntToStr(static_cast<int64_t>(value));
}

// ---------------------------------------------------------------------------------------------
// The alias file

String TADSLib::AliasFileName() const {
  const String iniPath = GetEnvironmentVariable(u"adsini_path");
  // A folder set in the environment wins, provided the file is there; otherwise the search goes on
  // as if it were not set.
  if (!iniPath.empty()) {
    const String file = IncludeTrailingPathDelimiter(iniPath) + CAliasFile;
    if (FileExists(file)) return file;
  }
  // The order is the priority: program folder, current folder, then the PATH from left to right.
  // The first folder holding the file is used and the others are not merged in.
  TQXStringArray folders{FProgramFolder, CurrentFolder()};
  const String path = GetEnvironmentVariable(u"PATH");
  for (size_t from = 0; from <= path.size();) {
    size_t to = path.find(u':', from);
    if (to == String::npos) to = path.size();
    const String folder = path.substr(from, to - from);
    // Relative and empty PATH entries are passed over.
    if (!folder.empty() && folder[0] == u'/') folders.push_back(folder);
    // Steps over the colon; after the last entry this goes beyond the size and ends the loop.
    from = to + 1;
  }
  for (const String& folder : folders) {
    if (folder.empty()) continue;
    const String file = IncludeTrailingPathDelimiter(folder) + CAliasFile;
    if (FileExists(file)) return file;
  }
  // Nothing was found, so the bare name is returned. Callers test again whether the file exists
  // and treat it as unreadable.
  return CAliasFile;
}

void TADSLib::ListAliases(TStrings& AList) const {
  std::string bytes;
  if (ReadFileBytes(AliasFileName(), bytes)) ReadAliases(bytes.data(), bytes.size(), AList);
}

bool TADSLib::ResolveAlias(const String& AName, String& APath, String& AType) const {
  // Both results are cleared first, so a false return never leaves the values of an earlier alias
  // behind.
  APath.clear();
  AType.clear();
  std::string bytes;
  if (!ReadFileBytes(AliasFileName(), bytes)) return false;
  return ResolveAliasText(bytes.data(), bytes.size(), AName, APath, AType);
}

void TADSLib::ReadAliases(const char* AText, size_t ALength, TStrings& AList) {
  try {
    AliasIni(AText, ALength)->ReadSection(CAliasSection, AList);
  } catch (const Exception&) {
    // An unreadable file lists what was read.
  }
}

bool TADSLib::ResolveAliasText(const char* AText, size_t ALength, const String& AName, String& APath,
                               String& AType) {
  APath.clear();
  AType.clear();
  String value;
  try {
    value = AliasIni(AText, ALength)->ReadString(CAliasSection, AName, String());
  } catch (const Exception&) {
    return false;
  }
  // A missing alias and one with an empty value cannot be told apart here; both count as not
  // resolved.
  if (value.empty()) return false;
  const size_t semi = value.find(u';');
  if (semi == String::npos) {
    APath = value;
    return true;
  }
  APath = Trim(StringView(value).substr(0, semi));
  const String code = UpperCase(Trim(StringView(value).substr(semi + 1)));
  // "/data/shop; a" gives the path "/data/shop" and the type "ADT". The code "D" leaves the type
  // empty, just like an entry without ";", and an unknown code is handed on in upper case.
  if (code == u"N")
    AType = u"NTX";
  else if (code == u"C")
    AType = u"CDX";
  else if (code == u"A")
    AType = u"ADT";
  else if (code == u"V")
    AType = u"VFP";
  else if (code != u"D")
    AType = code;
  return true;
}

}  // namespace Quonix
