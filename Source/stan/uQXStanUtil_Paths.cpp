// Per-user settings, the definition files' INI class, paths, name expansion and the machine type
// of executable files.
#include <random>

#include "RtlClasses.h"
#include "RtlFiles.h"
#include "RtlOS.h"
#include "uQXStanUtil_Internal.h"

namespace Quonix {

using detail::GQXUtilState;

namespace {

constexpr const char16_t* CSettingsKey = u"\\Software\\Velmor\\Quonix";
// Values that refer to names expand in turn, this many levels deep at most.
constexpr int CMaxExpandDepth = 16;

// Both kinds count on every platform, so a path written with backslashes is recognised too.
bool IsAnyDelimiter(char16_t c) { return c == u'/' || c == u'\\'; }

}  // namespace

// =============================================================================================
// Settings

TQXConfigFile::TQXConfigFile(bool AReadOnly) : TRegistryIniFile(CSettingsKey, AReadOnly) {}

// A missing value and an empty one look the same to the caller: both give an empty string.
String QXReadRegValue(const String& AName) { return TQXConfigFile(true).ReadString(String(), AName, String()); }

void QXWriteRegValue(const String& AName, const String& AValue) {
  TQXConfigFile(false).WriteString(String(), AName, AValue);
}

String QXReadEnvValue(const String& AName) { return GetEnvironmentVariable(AName); }

// =============================================================================================
// TQXIniFile

TQXIniFile::~TQXIniFile() {
  // An exception must not leave a destructor. One derived from Exception goes to the application's
  // handler; anything else is dropped.
  try {
    UpdateFile();
  } catch (const Exception& e) {
    HandleApplicationException(e);
  } catch (...) {
  }
}

// The flag is what makes UpdateFile write at all, so each changing method has to set it. It is set
// even when the new value equals the old one.
void TQXIniFile::WriteString(const String& ASection, const String& AIdent, const String& AValue) {
  TMemIniFile::WriteString(ASection, AIdent, AValue);
  FModified = true;
}

void TQXIniFile::DeleteKey(const String& ASection, const String& AIdent) {
  TMemIniFile::DeleteKey(ASection, AIdent);
  FModified = true;
}

void TQXIniFile::EraseSection(const String& ASection) {
  TMemIniFile::EraseSection(ASection);
  FModified = true;
}

// The flag is cleared after the write has succeeded. If the write throws, the changes still count
// as pending and the destructor tries once more.
void TQXIniFile::UpdateFile() {
  if (!FModified) return;
  TMemIniFile::UpdateFile();
  FModified = false;
}

// =============================================================================================
// Paths

String QXGetAppPath() { return ExtractFileDir(GetProgramPath()); }

String QXGetAppLocalFile(const String& AName) { return QXGetAppPath() + PathDelim + AName; }

// An empty path stays empty; adding a delimiter would turn "no path" into the root folder.
String QXNormPath(const String& APath) {
  if (APath.empty() || IsAnyDelimiter(APath.back())) return APath;
  return APath + PathDelim;
}

// The folder is cut off before the dot is sought, so a dot in a folder's name does no harm. Only
// the last extension goes: "/opt/libx.so.1" gives "libx.so".
String QXExtractFileNameNoPath(const String& AName) {
  size_t slash = AName.find_last_of(u"/\\");
  String name = slash == String::npos ? AName : AName.substr(slash + 1);
  size_t dot = name.rfind(u'.');
  return dot == String::npos ? name : name.substr(0, dot);
}

String QXGetMyDocsPath() {
  String path = GetDocumentsDir();
  return DirectoryExists(path) ? path : String();
}

// An explicit name wins without a check that the file exists; if it has no folder, it is taken
// from the application's folder. The default name counts only if that file is present beside the
// application, and otherwise the global name is returned, which may be empty.
String QXGetBestPath(const String& AExplicitName, const String& AGlobalName, const String& ADefName) {
  auto expand = [](const String& s) {
    String r = QXExpandStr(s);
    // Done after the expansion, so that backslashes brought in by a variable's value are converted
    // as well.
    std::replace(r.begin(), r.end(), u'\\', PathDelim);
    return r;
  };
  String name = expand(AExplicitName);
  if (!name.empty()) return name.find(PathDelim) != String::npos ? name : QXGetAppLocalFile(name);
  String def = expand(ADefName);
  if (!def.empty()) {
    String local = QXGetAppLocalFile(def);
    if (FileExists(local)) return local;
  }
  return expand(AGlobalName);
}

// =============================================================================================
// Name expansion

namespace {

int32_t RandomNumber() {
  // One generator per thread, so drawing a number needs no lock of its own.
  thread_local std::mt19937 gen{std::random_device{}()};
  return std::uniform_int_distribution<int32_t>(0, 2147483646)(gen);
}

// The value of one name; under the unit's lock.
String ResolveName(const String& AName, const TStrings* AParams, bool& ANext) {
  // The caller's parameters come first and hide cached and built-in names alike. They are not
  // cached, since they belong to this one call.
  if (AParams) {
    int i = AParams->IndexOfName(AName);
    if (i >= 0) return AParams->GetValueFromIndex(i);
  }
  auto* state = GQXUtilState.load();
  if (state) {
    auto it = state->ExpandCache.find(AName);
    if (it != state->ExpandCache.end()) return it->second;
  }
  // RAND, NEXT and APP return before the cache is filled; a cached RAND would give the same number
  // for ever.
  if (AName == u"RAND") return IntToStr(RandomNumber());
  if (AName == u"NEXT") {
    // The number cannot be found yet, because the rest of the path may still hold references. The
    // "*" marks its place for NumberNext.
    ANext = true;
    return u"*";
  }
  if (AName == u"APP") return QXGetAppPath();
  // The name arrives in upper case, so that is the spelling looked up in the environment. The
  // registry is asked only when the environment gives nothing.
  String value = GetEnvironmentVariable(AName);
  if (value.empty()) value = QXReadRegValue(AName);
  if (value.empty() && AName == u"TEMP") value = GetTempDir();
  // An empty result is stored too. Later changes to the environment or the registry are therefore
  // not seen for a name already looked up here.
  if (state) state->ExpandCache.emplace(AName, value);
  return value;
}

// Expands each value by a call of its own before inserting it. With A = "$(B)" and B = "lib",
// "$(A)/x" becomes "lib/x". An opening "$(" with no closing parenthesis stays in the text as it
// is.
String ExpandRefs(const String& AStr, const TStrings* AParams, bool& ANext, int ADepth) {
  String r = AStr;
  size_t pos = 0;
  for (;;) {
    size_t open = r.find(u"$(", pos);
    if (open == String::npos) break;
    size_t close = r.find(u')', open + 2);
    if (close == String::npos) break;
    String name = UpperCase(r.substr(open + 2, close - open - 2));
    String value;
    {
      // The lock covers the lookup of one name and is released before the recursion below. Without
      // the shared state the lookup runs unlocked and uncached.
      std::unique_lock<TCriticalSection> g;
      if (auto* state = GQXUtilState.load()) g = std::unique_lock<TCriticalSection>(state->Lock);
      value = ResolveName(name, AParams, ANext);
    }
    // The depth limit ends a chain that refers to itself: at the last level the value goes in with
    // its references unexpanded.
    if (ADepth < CMaxExpandDepth) value = ExpandRefs(value, AParams, ANext, ADepth + 1);
    r.replace(open, close - open + 1, value);
    // Continues behind the inserted value; scanning it again would get round the depth limit.
    pos = open + value.size();
  }
  return r;
}

// Replaces the first "*" by one more than the highest number among the files the text matches.
String NumberNext(const String& AStr) {
  size_t star = AStr.find(u'*');
  if (star == String::npos) return AStr;
  // FindFirst reports bare file names, so the position of the star is needed within the last path
  // part as well.
  const String part = ExtractFileName(AStr);
  const size_t starInPart = part.find(u'*');
  int64_t highest = 0;
  TSearchRec rec;
  if (starInPart != String::npos && FindFirst(AStr, faAnyFile, rec) == 0) {
    do {
      // A name shorter than the fixed text around the star has no room for a number, and the
      // length computed below would wrap.
      if (rec.Name.size() + 1 < part.size()) continue;
      // The star stands for whatever exceeds the fixed text. For "log*.txt" (8 characters) and
      // "log12.txt" (9), it takes 9 - 8 + 1 = 2 characters from index 3, "12", so the next number
      // is 13.
      String digits = rec.Name.substr(starInPart, rec.Name.size() - part.size() + 1);
      int64_t n = 0;
      bool numeric = !digits.empty() && digits.size() <= 18;
      for (char16_t c : digits) {
        if (c < u'0' || c > u'9') numeric = false;
        n = n * 10 + (c - u'0');
      }
      if (numeric && n > highest) highest = n;
    } while (FindNext(rec) == 0);
    FindClose(rec);
  }
  String r = AStr;
  // With no numbered file found, the first number is 1.
  r.replace(star, 1, IntToStr(highest + 1));
  return r;
}

}  // namespace

String QXExpandStr(const String& AStr, const TStrings* AParams) {
  bool next = false;
  String r = ExpandRefs(AStr, AParams, next, 0);
  // The numbering comes last because it searches the disk with the finished path. A "*" in a text
  // without $(NEXT) is left alone.
  return next ? NumberNext(r) : r;
}

// =============================================================================================
// Machine type

TQXMachineType QXGetLibMachineType(const String& AFileName) {
  // Remembers the answer for one file, the last one stored. The lock is held while the file is
  // examined, so other threads asking meanwhile wait and then find the stored answer if they want
  // the same file.
  auto* state = GQXUtilState.load();
  std::unique_lock<TCriticalSection> g;
  if (state) {
    g = std::unique_lock<TCriticalSection>(state->Lock);
    if (!state->MachineTypeFile.empty() && state->MachineTypeFile == AFileName)
      return static_cast<TQXMachineType>(state->MachineType);
  }
  TQXMachineType result = TQXMachineType::mtUnknown;
  TLibMachine m;
  if (GetLibMachineType(AFileName, m)) {
    switch (m.Machine) {
      case 3:  // i386
        result = TQXMachineType::mt32Bit;
        break;
      case 50:   // IA-64
      case 62:   // x86-64
      case 183:  // AArch64
        result = TQXMachineType::mt64Bit;
        break;
      default:
        result = TQXMachineType::mtOther;
    }
  } else if (FileExists(AFileName)) {
    return result;  // readable but no ELF file: nothing is remembered
  }
  if (state) {
    state->MachineTypeFile = AFileName;
    state->MachineType = static_cast<int>(result);
  }
  return result;
}

}  // namespace Quonix
