// The OCI client library: the search for an installation, loading and binding by version group,
// the names file and NLS_LANG, the registered homes.
#include <unistd.h>

#include <climits>

#include <atomic>
#include <mutex>
#include <vector>

#include "RtlFiles.h"
#include "RtlLibrary.h"
#include "RtlOS.h"
#include "RtlStream.h"
#include "RtlString.h"
#include "uQXPhysOracleWrapper.h"
#include "uQXStanError.h"

namespace Quonix {

const TQXStringArray& OraLayers() {
  static const TQXStringArray layers{u"Phys", u"Ora"};
  return layers;
}

namespace {

// Registry-style path under which the homes are looked up. An Instant Client, which has no key of
// its own, also gets this one as FKey.
constexpr const char16_t* COracleKey = u"\\Software\\Oracle";
constexpr const char16_t* CClientFile = u"libclntsh.so";

// Version thresholds of the entry groups.
constexpr int64_t CVer80 = 800000000;
// The numbers are built as in QXVerStr2Int's results: 10.2 is 10 02 00 00 00, so 1002000000.
// LoadEntries compares them with FVersion.
constexpr int64_t CVer9011 = 900010101;
constexpr int64_t CVer92 = 902000000;
constexpr int64_t CVer100 = 1000000000;
constexpr int64_t CVer102 = 1002000000;

// Clients loaded in this process by any loader. Their own threads read the environment without
// our lock, so while one is loaded the loader changes no variable.
std::atomic<int> GLoadedClients{0};

// Stands in where no registry is set. With no key present, SearchOracleHome finds nothing and
// later reads of settings give empty strings.
class TOCIEmptyRegistry : public TOCIRegistry {
 public:
  bool KeyExists(const String&) const override { return false; }
  String ReadString(const String&, const String&) const override { return String(); }
  void GetKeyNames(const String&, TStrings&) const override {}
};

const TOCIEmptyRegistry GEmptyRegistry;
std::atomic<const TOCIRegistry*> GMachineRegistry{&GEmptyRegistry};

// One entry of the search path and the position just past it (1-based), which orders the
// candidates found there.
struct TPathEntry {
  String Folder;
  int Pos;
};

// The search path's entries in order. Empty and relative entries stand for the current folder:
// they are left out (and logged), so a library planted there never loads.
std::vector<TPathEntry> SplitSearchPath(const String& APath, TQXLog* ALog) {
  std::vector<TPathEntry> entries;
  size_t from = 0;
  // The test includes the end of the text, so the empty entry after a trailing colon is seen and
  // logged too. An empty path makes one empty entry, which is left out without a message.
  while (from <= APath.size()) {
    size_t to = APath.find(u':', from);
    if (to == String::npos) to = APath.size();
    const String folder = APath.substr(from, to - from);
    // For "/a:/b" the first entry ends at index 2 and gets position 3, the second gets 6. A
    // smaller position therefore means earlier in the path.
    if (!folder.empty() && folder[0] == u'/')
      entries.push_back({folder, static_cast<int>(to) + 1});
    else if (!APath.empty())
      ALog->Msg(Format(u"Skipping [%s]: not an absolute folder", {folder}));
    from = to + 1;
  }
  return entries;
}

// Stops at one character, so the root folder "/" stays as it is.
String WithoutTrailingDelimiter(String AFolder) {
  while (AFolder.size() > 1 && (AFolder.back() == u'/' || AFolder.back() == u'\\')) AFolder.pop_back();
  return AFolder;
}

bool StartsWithNoCase(const String& AText, const String& APrefix) {
  return AText.size() >= APrefix.size() && SameText(AText.substr(0, APrefix.size()), APrefix);
}

bool HasFileMatching(const String& AMask) {
  TSearchRec rec;
  if (FindFirst(AMask, faAnyFile & ~faDirectory, rec) != 0) return false;
  FindClose(rec);
  return true;
}

// The version a shared object's name carries after ".so." ("libclntsh.so.11.1" gives "11.1");
// empty when it carries none.
String VersionOfName(const String& AFile) {
  const String name = ExtractFileName(AFile);
  const size_t so = name.find(u".so.");
  if (so == String::npos) return String();
  const String version = name.substr(so + 4);
  // Only digits and dots count as a version: "libclntsh.so.11.1.bak" gives an empty string, not a
  // half-read number.
  if (version.empty() || version.find_first_not_of(u"0123456789.") != String::npos) return String();
  return version;
}

// The version of the file by its name, else by the names of the links it goes through ("libclntsh.so"
// usually links to "libclntsh.so.19.1").
String VersionOfFile(const String& AFile) {
  std::string name = Utf8Encode(AFile);
  // The limit of eight steps ends a chain of links that leads back to itself.
  for (int hops = 0; hops < 8; ++hops) {
    const String version = VersionOfName(Utf8ToString(name));
    if (!version.empty()) return version;
    char target[4096];
    // One byte is kept back because readlink does not end its result with a zero; the line below
    // adds it. A file that is not a link gives -1 and ends the search.
    const ssize_t n = readlink(name.c_str(), target, sizeof target - 1);
    if (n <= 0) break;
    target[n] = 0;
    // A relative target is relative to the link's folder.
    name = target[0] == '/' ? std::string(target) : Utf8Encode(ExtractFilePath(Utf8ToString(name))) + target;
  }
  return String();
}

// The keys of registered homes: "\Software\Oracle\Home<n>" for each of All_Homes' counter, then
// every "KEY_" sub-key of "\Software\Oracle". AVisit answers true to stop.
template <class F>
void ForEachHomeKey(const TOCIRegistry& AReg, F AVisit) {
  const String allHomes = String(COracleKey) + u"\\All_Homes";
  if (AReg.KeyExists(allHomes)) {
    const String counter = AReg.ReadString(allHomes, u"HOME_COUNTER");
    // A missing counter means one home, Home0, and a counter that is no number means none. A
    // counter of "3" visits Home0, Home1 and Home2, whether or not those keys exist, so the
    // visitor has to check.
    const int count = counter.empty() ? 1 : StrToIntDef(counter, 0);
    for (int i = 0; i < count; ++i)
      if (AVisit(String(COracleKey) + u"\\Home" + IntToStr(i))) return;
  }
  if (!AReg.KeyExists(COracleKey)) return;
  TStringList names;
  AReg.GetKeyNames(COracleKey, names);
  for (int i = 0; i < names.GetCount(); ++i)
    if (StartsWithNoCase(names.Get(i), u"KEY_") && AVisit(String(COracleKey) + u"\\" + names.Get(i))) return;
}

// An address inside this library, to find the library's own folder.
void ModuleAnchor() {}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TOCIRegistry

const TOCIRegistry& TOCIRegistry::Machine() { return *GMachineRegistry.load(); }

// Returns the registry used before, so a caller can put it back; null brings back the empty one.
// Only the pointer is kept, so the object must live as long as it is set.
const TOCIRegistry* TOCIRegistry::SetMachine(const TOCIRegistry* ARegistry) {
  return GMachineRegistry.exchange(ARegistry ? ARegistry : &GEmptyRegistry);
}

// ---------------------------------------------------------------------------------------------
// TOCILib

// What one path search knows (GetOCIPaths).
struct TOCILib::TSearch {
  String ExplicitHome;
  String ExplicitLib;
  std::vector<TPathEntry> Path;
  // The lowest path position accepted so far. It starts at the largest value so that the first hit
  // on the path wins over it, and position 0 ranks ahead of every path entry.
  int BestPos = INT32_MAX;
  String LibPath;
  // Set when the client came from an explicitly named file or home, and ends the walk over the
  // home keys.
  bool Found = false;
};

TOCILib::TOCILib(TQXLog* AMessages, TObject* AOwningObj)
    : TQXLibrary(u"Ora", AOwningObj),
      FMessages(AMessages),
      FModuleFolder(ExtractFileDir(GetModuleFileNameOf(reinterpret_cast<const void*>(&ModuleAnchor)))) {
  QX_ASSERT(FMessages != nullptr);
}

TOCILib::~TOCILib() { Unload(); }

// The variables are set before the search and the load, because the client reads them from the
// process environment and GetTNSPaths and GetNLSLang read them back later.
void TOCILib::Load(const String& AVendorHome, const String& AVendorLib, const String& ANLSLang,
                   const String& ATNSAdmin) {
  // A client this object loaded before goes first, so that it does not count as loaded below.
  Unload();
  SetClientEnv(u"NLS_LANG", ANLSLang);
  SetClientEnv(u"TNS_ADMIN", ATNSAdmin);
  FLoadPath = GetOCIPaths(AVendorHome, AVendorLib);
  try {
    TQXLibrary::Load({FLoadPath}, true);
  } catch (...) {
    // A client refused for its version or missing entries is never left half-bound.
    Unload();
    throw;
  }
  // Counted only after the load has succeeded. Unload takes one off only when this flag is set, so
  // a failed load or a second Unload does not disturb the count.
  FCounted = true;
  ++GLoadedClients;
}

// An empty value leaves the variable alone. With no client loaded, a new value is written; with
// one loaded, a differing value is only logged and the old one stays in force.
void TOCILib::SetClientEnv(const String& AName, const String& AValue) {
  if (AValue.empty()) return;
  const String current = GetEnvironmentVariable(AName);
  if (current != AValue && GLoadedClients.load() > 0) {
    FMessages->Msg(Format(u"Warning: %s stays [%s]: a loaded client reads it, [%s] is not set", {AName, current, AValue}));
    return;
  }
  if (current != AValue) QXSetEnv(AName, AValue);
  FMessages->Value(AName, AValue);
}

// The order matters. The environment goes first, while its free calls are still bound; then the
// entries are cleared, which makes FreeHandle in any handle still alive skip its call; the library
// itself goes last.
void TOCILib::Unload() {
  {
    std::lock_guard<TCriticalSection> guard(FEnvLock);
    FEnv.reset();
  }
  static_cast<TOCIEntries&>(*this) = TOCIEntries();
  if (FCounted) {
    FCounted = false;
    --GLoadedClients;
  }
  TQXLibrary::Unload();
}

// Chooses the file to load and sets FOracleHome, FKey and FInstantClient along the way. Parameters
// win over ORACLE_HOME and ORAOCI.
String TOCILib::GetOCIPaths(const String& AVendorHome, const String& AVendorLib) {
  TSearch state;
  state.ExplicitHome = AVendorHome.empty() ? GetEnvironmentVariable(u"ORACLE_HOME") : AVendorHome;
  if (!state.ExplicitHome.empty()) FMessages->Value(u"Explicit Oracle Home", state.ExplicitHome);
  state.ExplicitLib = AVendorLib.empty() ? GetEnvironmentVariable(u"ORAOCI") : AVendorLib;
  if (!AVendorLib.empty()) FMessages->Value(u"Explicit OCI", AVendorLib);
  state.Path = SplitSearchPath(GetEnvironmentVariable(u"LD_LIBRARY_PATH"), FMessages);
  // Clears what an earlier search left, since an empty FOracleHome is the sign below that nothing
  // was found.
  FInstantClient = false;
  FOracleHome.clear();
  FKey.clear();

  // Runs first so that its position is known when the homes are compared: without an explicit
  // home, a registered one replaces the Instant Client only if it does not come later in the path.
  SearchInstantClient(state);
  SearchOracleHome(state);

  if (FOracleHome.empty()) QXException(FOwningObj, OraLayers(), 1309);
  // A named file is what gets loaded, but it does not replace the search: without a home found,
  // error 1309 comes first.
  if (!state.ExplicitLib.empty()) return state.ExplicitLib;
  if (!state.LibPath.empty()) return state.LibPath;
  // A home that names no file of its own: its client file.
  return QXNormPath(FOracleHome) + u"lib/" + CClientFile;
}

// Tries the folder of the named file, then this library's own folder, then the search path in
// order, and stops at the first hit. The first two count as position 0.
void TOCILib::SearchInstantClient(TSearch& AState) {
  FMessages->Start(u"Searching for Instant Client");
  const int before = AState.BestPos;
  bool stop = false;
  if (!AState.ExplicitLib.empty()) {
    const String folder = ExtractFilePath(AState.ExplicitLib);
    // A bare name has no folder of its own to hold an Instant Client.
    if (!folder.empty() && folder[0] == u'/' &&
        CheckInstantClient(AState, folder + CClientFile, u"VendorLib", 0)) {
      AState.Found = true;
      stop = true;
    }
  }
  if (!stop && !FModuleFolder.empty())
    stop = CheckInstantClient(AState, IncludeTrailingPathDelimiter(FModuleFolder) + CClientFile, u"app folder", 0);
  for (size_t i = 0; !stop && i < AState.Path.size(); ++i)
    stop = CheckInstantClient(AState, IncludeTrailingPathDelimiter(AState.Path[i].Folder) + CClientFile, u"PATH",
                              AState.Path[i].Pos);
  if (AState.BestPos == before && !AState.Found) FMessages->Msg(u"Not found !");
  FMessages->Stop();
}

// An Instant Client is known by the data library, libociei or libociicus, lying beside the client
// file. Nothing is stored until the machine check has passed, so a rejected candidate leaves the
// search as it was.
bool TOCILib::CheckInstantClient(TSearch& AState, const String& AFile, const String& APlace, int APos) {
  const String folder = ExtractFilePath(AFile);
  if (!FileExists(AFile) || !(HasFileMatching(folder + u"libociei.so*") || HasFileMatching(folder + u"libociicus.so*")))
    return false;
  FMessages->Msg(Format(u"Found [%s], position [%d], in [%s]", {AFile, APos, APlace}));
  if (!CheckMachine(AFile)) return false;
  const String version = VersionOfFile(AFile);
  // An old version is only warned about and still taken. "9.2" gives 902000000, below the
  // 1000000000 of 10.0; a version that cannot be told passes without a message.
  if (!version.empty() && QXVerStr2Int(version) < CVer100)
    FMessages->Msg(Format(u"Warning: invalid OIC version [%s]. Minimal version [10.0]", {version}));
  AState.BestPos = APos;
  FKey = COracleKey;
  FOracleHome = ExtractFileDir(AFile);
  AState.LibPath = AFile;
  FInstantClient = true;
  return true;
}

bool TOCILib::CheckMachine(const String& AFile) {
  // A file that is no readable ELF file passes: loading it tells then.
  TLibMachine file, own;
  if (!GetLibMachineType(AFile, file) || !GetLibMachineType(u"/proc/self/exe", own)) return true;
  // Both must agree: a 32-bit client cannot be loaded into a 64-bit process, nor one built for
  // another processor.
  if (file.ElfClass == own.ElfClass && file.Machine == own.Machine) return true;
  const auto name = [](const String& AName) {
    return String(C_QX_MachineTypes[static_cast<int>(QXGetLibMachineType(AName))]);
  };
  FMessages->Msg(Format(u"Warning: not supported architecture [%s]. Required [%s]",
                        {name(AFile), name(u"/proc/self/exe")}));
  return false;
}

// Looks at the top key as a home first. When that key does not exist, the numbered homes and the
// KEY_ sub-keys are not visited at all.
void TOCILib::SearchOracleHome(TSearch& AState) {
  FMessages->Start(u"Searching for Oracle Home");
  const int before = AState.BestPos;
  if (CheckHomeKey(AState, COracleKey)) {
    const TOCIRegistry& reg = TOCIRegistry::Machine();
    ForEachHomeKey(reg, [&](const String& AKey) {
      CheckHomeKey(AState, AKey);
      // Only an explicit match stops the walk. In a search by path all keys are visited, because a
      // later key may name a folder that stands earlier in the path.
      return AState.Found;
    });
    if (AState.BestPos == before && !AState.Found) FMessages->Msg(u"Not found !");
  }
  FMessages->Stop();
}

// The result tells whether the key exists, not whether its home was chosen; that shows in AState
// and the fields VerifyHome sets.
bool TOCILib::CheckHomeKey(TSearch& AState, const String& AKey) {
  const TOCIRegistry& reg = TOCIRegistry::Machine();
  if (!reg.KeyExists(AKey)) return false;
  FMessages->Start(Format(u"Checking Oracle Home at key [%s]", {AKey}));
  const String home = WithoutTrailingDelimiter(reg.ReadString(AKey, u"ORACLE_HOME"));
  if (!home.empty()) {
    const String lib = home + u"/lib";
    if (!AState.ExplicitHome.empty()) {
      // An explicit home may be given by its registered name or by its folder, compared without
      // regard to case or a trailing slash. Its path position plays no part, so it can take over
      // from an Instant Client found before.
      if (SameText(reg.ReadString(AKey, u"ORACLE_HOME_NAME"), AState.ExplicitHome) ||
          SameText(home, WithoutTrailingDelimiter(AState.ExplicitHome)))
        AState.Found = VerifyHome(AState, AKey, home, lib);
    } else {
      bool inPath = false;
      for (const TPathEntry& entry : AState.Path) {
        if (!SameText(WithoutTrailingDelimiter(entry.Folder), lib)) continue;
        inPath = true;
        // Lower positions win. With homes at 30, 15 and 40, the first is taken, the second
        // replaces it and the third is skipped. An equal position replaces too, so the later of
        // two keys for one folder stays.
        if (AState.BestPos < entry.Pos)
          FMessages->Msg(Format(u"Skipping, position [%d] is after [%d]", {entry.Pos, AState.BestPos}));
        else if (VerifyHome(AState, AKey, home, lib))
          AState.BestPos = entry.Pos;
        break;
      }
      if (!inPath) FMessages->Msg(Format(u"Warning: bin folder [%s] is not in PATH", {lib}));
    }
  }
  FMessages->Stop();
  return true;
}

bool TOCILib::VerifyHome(TSearch& AState, const String& AKey, const String& AHome, const String& ALibDir) {
  const String file = ALibDir + u"/" + CClientFile;
  if (!FileExists(file)) {
    FMessages->Msg(Format(u"Warning: [%s] does not exists in Oracle Home [%s]", {file, AKey}));
    return false;
  }
  FMessages->Msg(Format(u"Found [%s], position [%d], in [reg: %s]", {file, AState.BestPos, AKey}));
  if (!CheckMachine(file)) return false;
  FKey = AKey;
  FOracleHome = AHome;
  // May be empty; GetOCIPaths then builds the path of the client file from the home itself.
  AState.LibPath = TOCIRegistry::Machine().ReadString(AKey, u"ORAOCI");
  FInstantClient = false;
  return true;
}

// Finds the client's version and refuses one below 8.0 or unknown. The version has to be known
// before GetTNSPaths, which chooses folder names by it.
void TOCILib::GetLibraryInfo() {
  TQXLibrary::GetLibraryInfo();
  FOCIClientVersion = reinterpret_cast<decltype(FOCIClientVersion)>(GetProc(u"OCIClientVersion", false));
  if (FOCIClientVersion) {
    sword major = 0, minor = 0, update = 0, patch = 0, port = 0;
    FOCIClientVersion(&major, &minor, &update, &patch, &port);
    FVersionStr = Format(u"%d.%d.%d.%d.%d", {major, minor, update, patch, port});
  } else {
    // The name asked for first: a file loaded before under another name answers that name.
    FVersionStr = VersionOfFile(FLoadPath);
    if (FVersionStr.empty()) FVersionStr = VersionOfFile(FDLLName);
  }
  // "19.3.0.0.0" gives 1903000000. From 23 on the number no longer fits 32 bits, so it must stay
  // in a 64-bit type.
  FVersion = QXVerStr2Int(FVersionStr);
  if (FVersion < CVer80)
    QXException(FOwningObj, OraLayers(), 1310, {FDLLName, FVersion == 0 ? String(u"<UNDEFINED>") : FVersionStr});
  GetTNSPaths();
  GetNLSLang();
}

// Looks up a required entry by name and casts it to the slot's own type, so each slot must be
// declared with the exact signature of the client's function.
#define QX_OCI_BIND(ASlot, AName) ASlot = reinterpret_cast<decltype(ASlot)>(GetProc(u"" #AName, true))
#define QX_OCI_BIND_SAME(AName) QX_OCI_BIND(F##AName, AName)

// Binds by version, because asking an older client for a newer entry would refuse it. Slots of a
// group that is skipped stay unbound, so callers test the version or the slot before using one.
void TOCILib::LoadEntries() {
  const int64_t v = FVersion;
  if (v >= CVer92) {
    QX_OCI_BIND_SAME(OCIEnvNlsCreate);
    QX_OCI_BIND_SAME(OCINlsCharSetNameToId);
    QX_OCI_BIND_SAME(OCINlsCharSetIdToName);
    QX_OCI_BIND_SAME(OCINlsEnvironmentVariableGet);
  }
  if (v < CVer81) {
    QX_OCI_BIND_SAME(OCIInitialize);
    QX_OCI_BIND_SAME(OCIEnvInit);
  } else {
    QX_OCI_BIND_SAME(OCIEnvCreate);
  }
  QX_OCI_BIND_SAME(OCIHandleAlloc);
  QX_OCI_BIND_SAME(OCIHandleFree);
  QX_OCI_BIND_SAME(OCIAttrSet);
  QX_OCI_BIND_SAME(OCIAttrGet);
  QX_OCI_BIND_SAME(OCIDescriptorAlloc);
  QX_OCI_BIND_SAME(OCIDescriptorFree);
  QX_OCI_BIND_SAME(OCIErrorGet);
  QX_OCI_BIND_SAME(OCIServerAttach);
  QX_OCI_BIND_SAME(OCIServerDetach);
  QX_OCI_BIND_SAME(OCIServerVersion);
  QX_OCI_BIND_SAME(OCIBreak);
  if (v >= CVer81) QX_OCI_BIND_SAME(OCIReset);
  QX_OCI_BIND_SAME(OCISessionBegin);
  QX_OCI_BIND_SAME(OCISessionEnd);
  QX_OCI_BIND_SAME(OCIPasswordChange);
  QX_OCI_BIND_SAME(OCITransStart);
  QX_OCI_BIND_SAME(OCITransCommit);
  QX_OCI_BIND_SAME(OCITransRollback);
  QX_OCI_BIND_SAME(OCITransDetach);
  QX_OCI_BIND_SAME(OCITransPrepare);
  QX_OCI_BIND_SAME(OCITransForget);
  QX_OCI_BIND_SAME(OCIStmtPrepare);
  QX_OCI_BIND_SAME(OCIStmtExecute);
  QX_OCI_BIND_SAME(OCIStmtFetch);
  QX_OCI_BIND_SAME(OCIStmtGetPieceInfo);
  QX_OCI_BIND_SAME(OCIStmtSetPieceInfo);
  QX_OCI_BIND_SAME(OCIParamGet);
  QX_OCI_BIND_SAME(OCIResultSetToStmt);
  QX_OCI_BIND_SAME(OCIDefineByPos);
  QX_OCI_BIND_SAME(OCIDefineArrayOfStruct);
  QX_OCI_BIND_SAME(OCIBindByPos);
  QX_OCI_BIND_SAME(OCIBindByName);
  QX_OCI_BIND_SAME(OCIBindDynamic);
  QX_OCI_BIND_SAME(OCILobAppend);
  QX_OCI_BIND_SAME(OCILobAssign);
  QX_OCI_BIND_SAME(OCILobCopy);
  QX_OCI_BIND_SAME(OCILobCharSetForm);
  QX_OCI_BIND_SAME(OCILobEnableBuffering);
  QX_OCI_BIND_SAME(OCILobDisableBuffering);
  QX_OCI_BIND_SAME(OCILobErase);
  QX_OCI_BIND_SAME(OCILobFileExists);
  QX_OCI_BIND_SAME(OCILobFileGetName);
  QX_OCI_BIND_SAME(OCILobFileSetName);
  QX_OCI_BIND_SAME(OCILobFlushBuffer);
  QX_OCI_BIND_SAME(OCILobGetLength);
  QX_OCI_BIND_SAME(OCILobLoadFromFile);
  QX_OCI_BIND_SAME(OCILobLocatorIsInit);
  QX_OCI_BIND_SAME(OCILobRead);
  QX_OCI_BIND_SAME(OCILobTrim);
  QX_OCI_BIND_SAME(OCILobWrite);
  // Before 8.1 these calls existed only for file LOBs. They are put in the same slots, so callers
  // need not tell the versions apart.
  if (v < CVer81) {
    QX_OCI_BIND(FOCILobClose, OCILobFileClose);
    QX_OCI_BIND(FOCILobIsOpen, OCILobFileIsOpen);
    QX_OCI_BIND(FOCILobOpen, OCILobFileOpen);
  } else {
    QX_OCI_BIND_SAME(OCILobClose);
    QX_OCI_BIND_SAME(OCILobIsOpen);
    QX_OCI_BIND_SAME(OCILobOpen);
    QX_OCI_BIND_SAME(OCILobCreateTemporary);
    QX_OCI_BIND_SAME(OCILobFreeTemporary);
    QX_OCI_BIND_SAME(OCILobIsTemporary);
  }
  QX_OCI_BIND_SAME(OCIDescribeAny);
  if (v >= CVer81) {
    QX_OCI_BIND_SAME(OCIDirPathAbort);
    QX_OCI_BIND_SAME(OCIDirPathDataSave);
    QX_OCI_BIND_SAME(OCIDirPathFinish);
    QX_OCI_BIND_SAME(OCIDirPathFlushRow);
    QX_OCI_BIND_SAME(OCIDirPathPrepare);
    QX_OCI_BIND_SAME(OCIDirPathLoadStream);
    QX_OCI_BIND_SAME(OCIDirPathColArrayEntryGet);
    QX_OCI_BIND_SAME(OCIDirPathColArrayEntrySet);
    QX_OCI_BIND_SAME(OCIDirPathColArrayRowGet);
    QX_OCI_BIND_SAME(OCIDirPathColArrayReset);
    QX_OCI_BIND_SAME(OCIDirPathColArrayToStream);
    QX_OCI_BIND_SAME(OCIDirPathStreamReset);
    // Wanted only from 8.1 up to, but not including, 9.0.1.1.1.
    if (v < CVer9011) QX_OCI_BIND_SAME(OCIDirPathStreamToStream);
  }
  if (v >= CVer9011) {
    QX_OCI_BIND_SAME(OCIDateTimeGetDate);
    QX_OCI_BIND_SAME(OCIDateTimeGetTime);
    QX_OCI_BIND_SAME(OCIDateTimeConstruct);
    QX_OCI_BIND_SAME(OCIDateTimeGetTimeZoneOffset);
    QX_OCI_BIND_SAME(OCIDateTimeAssign);
    QX_OCI_BIND_SAME(OCIIntervalAssign);
    QX_OCI_BIND_SAME(OCIIntervalCheck);
    QX_OCI_BIND_SAME(OCIIntervalSetYearMonth);
    QX_OCI_BIND_SAME(OCIIntervalGetYearMonth);
    QX_OCI_BIND_SAME(OCIIntervalSetDaySecond);
    QX_OCI_BIND_SAME(OCIIntervalGetDaySecond);
  }
  if (v >= CVer102) QX_OCI_BIND_SAME(OCIPing);
}

#undef QX_OCI_BIND_SAME
#undef QX_OCI_BIND

// The first setting that has a value decides: TNS_NAMES, TNS_ADMIN, the Instant Client's folder,
// then the registry key and the home. There is no falling back to the next one when the chosen
// file is missing.
void TOCILib::GetTNSPaths() {
  String file = GetEnvironmentVariable(u"TNS_NAMES");
  if (file.empty()) {
    const String admin = GetEnvironmentVariable(u"TNS_ADMIN");
    if (!admin.empty()) {
      file = IncludeTrailingPathDelimiter(admin) + u"tnsnames.ora";
    } else if (FInstantClient) {
      file = IncludeTrailingPathDelimiter(FOracleHome) + u"tnsnames.ora";
    } else {
      const TOCIRegistry& reg = TOCIRegistry::Machine();
      file = reg.ReadString(FKey, u"TNS_NAMES");
      if (file.empty()) {
        const String regAdmin = WithoutTrailingDelimiter(reg.ReadString(FKey, u"TNS_ADMIN"));
        if (!regAdmin.empty()) {
          file = regAdmin + u"/tnsnames.ora";
        } else {
          // From 8.1 on a home at /opt/ora without registry settings gives
          // /opt/ora/network/admin/tnsnames.ora; an older client uses net80 in place of network.
          const bool net8 = FVersion >= CVer81;
          String network = WithoutTrailingDelimiter(reg.ReadString(FKey, net8 ? u"NETWORK" : u"NET80"));
          if (network.empty()) network = QXNormPath(FOracleHome) + (net8 ? u"network" : u"net80");
          file = network + u"/admin/tnsnames.ora";
        }
      }
    }
  }
  // Empty means there is no names file, and GetTNSServicesList then offers only the local entry.
  FTNSNames = FileExists(file) ? file : String();
}

void TOCILib::GetNLSLang() {
  FNLSLang = GetEnvironmentVariable(u"NLS_LANG");
  if (FNLSLang.empty()) FNLSLang = TOCIRegistry::Machine().ReadString(FKey, u"NLS_LANG");
}

// The answer comes from an environment made on the first call and kept until Unload. The lock
// covers both the making and the use, so two threads neither create it twice nor see it freed in
// mid-call.
ub2 TOCILib::CharSetNameToId(const String& AName) {
  // Before 9.2 no client names its sets (and one before 8.1 could not even make the environment).
  if (FVersion < CVer92) return 0;
  std::lock_guard<TCriticalSection> guard(FEnvLock);
  if (!FEnv) {
    // Kept in a local until InitEnv succeeds, so after a failure FEnv stays empty and the next
    // call tries again.
    auto env = std::make_unique<TOCIEnv>(this, nullptr, nullptr);
    env->InitEnv(String());
    FEnv = std::move(env);
  }
  return FEnv->CharSetNameToId(AName);
}

void TOCILib::GetOracleHomeList(TStrings& AList) {
  AList.Clear();
  const TOCIRegistry& reg = TOCIRegistry::Machine();
  ForEachHomeKey(reg, [&](const String& AKey) {
    const String name = reg.KeyExists(AKey) ? reg.ReadString(AKey, u"ORACLE_HOME_NAME") : String();
    if (!name.empty()) AList.Add(name);
    return false;
  });
}

void TOCILib::GetTNSServicesList(TStrings& AList) {
  AList.Clear();
  AList.Add(u"<LOCAL>");
  if (FTNSNames.empty()) return;
  TMemoryStream text;
  try {
    text.LoadFromFile(FTNSNames);
  } catch (const Exception&) {
    return;  // an unreadable names file offers no aliases
  }
  ScanTNSNames(static_cast<const char*>(text.GetMemory()), static_cast<size_t>(text.GetSize()), AList, FOwningObj);
}

// Collects the words that stand outside brackets, quotes and comments. In "A, B =
// (DESCRIPTION=(X=1))" the depth is 0 at A and B, and both are added; DESCRIPTION and X lie deeper
// and are passed over.
void TOCILib::ScanTNSNames(const char* AText, size_t ALength, TStrings& AList, TObject* AOwningObj) {
  const auto isAliasStart = [](unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  };
  const auto isAliasChar = [&](unsigned char c) {
    return isAliasStart(c) || c == '_' || c == '#' || c == '$' || c == '-' || c == '.';
  };
  bool comment = false, quote = false;
  int depth = 0;
  String lastAlias;
  for (size_t i = 0; i < ALength && AText[i] != 0;) {
    const auto c = static_cast<unsigned char>(AText[i]);
    if (c == '\n' || c == '\r') {
      // A line end closes a comment but not a quote, which runs on until the next single quote.
      comment = false;
    } else if (c == '#') {
      if (!comment && !quote) comment = true;
    } else if (c == '\'') {
      if (!comment) quote = !quote;
    } else if (c == '(') {
      if (!comment && !quote) ++depth;
    } else if (c == ')') {
      // The depth is lowered only outside comments and quotes. "A=(x))" goes 1, 0, -1 and raises
      // error 1326 with A, the last alias read, to show where the brackets stop matching.
      if (!comment && !quote && --depth < 0) QXException(AOwningObj, OraLayers(), 1326, {lastAlias});
    } else if (isAliasStart(c) && !comment && !quote && depth == 0) {
      const size_t from = i;
      while (i < ALength && isAliasChar(static_cast<unsigned char>(AText[i]))) ++i;
      // Alias characters are ASCII, so each byte is one character.
      lastAlias.assign(AText + from, AText + i);
      AList.Add(lastAlias);
      continue;  // the character that ended the alias is read next
    }
    ++i;
  }
}

}  // namespace Quonix
