// Loading the OCI client: the entry groups each version binds, the errors of a missing entry, a
// file that does not load and an old or unknown version (with nothing left loaded), the
// environment set before the client loads, the names file and NLS_LANG by each rule.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "uQXPhysOracle_fixture.h"

namespace QuonixTest {
namespace {

constexpr const char16_t* COracle = u"\\Software\\Oracle";

// The entry fields of one version group, by their place in TOCIEntries.
struct TGroup {
  const char* Name;
  std::vector<size_t> Fields;
};

#define QX_FIELD(N) offsetof(TOCIEntries, F##N)

const std::vector<TGroup>& Groups() {
  static const std::vector<TGroup> groups{
      {"NLS", {QX_FIELD(OCIEnvNlsCreate), QX_FIELD(OCINlsCharSetNameToId), QX_FIELD(OCINlsCharSetIdToName),
               QX_FIELD(OCINlsEnvironmentVariableGet)}},
      {"old environment", {QX_FIELD(OCIInitialize), QX_FIELD(OCIEnvInit)}},
      {"environment", {QX_FIELD(OCIEnvCreate)}},
      {"reset", {QX_FIELD(OCIReset)}},
      {"temporary LOBs", {QX_FIELD(OCILobCreateTemporary), QX_FIELD(OCILobFreeTemporary), QX_FIELD(OCILobIsTemporary)}},
      {"direct path",
       {QX_FIELD(OCIDirPathAbort), QX_FIELD(OCIDirPathDataSave), QX_FIELD(OCIDirPathFinish),
        QX_FIELD(OCIDirPathFlushRow), QX_FIELD(OCIDirPathPrepare), QX_FIELD(OCIDirPathLoadStream),
        QX_FIELD(OCIDirPathColArrayEntryGet), QX_FIELD(OCIDirPathColArrayEntrySet), QX_FIELD(OCIDirPathColArrayRowGet),
        QX_FIELD(OCIDirPathColArrayReset), QX_FIELD(OCIDirPathColArrayToStream), QX_FIELD(OCIDirPathStreamReset)}},
      {"stream copy", {QX_FIELD(OCIDirPathStreamToStream)}},
      {"date-time and interval",
       {QX_FIELD(OCIDateTimeGetDate), QX_FIELD(OCIDateTimeGetTime), QX_FIELD(OCIDateTimeConstruct),
        QX_FIELD(OCIDateTimeGetTimeZoneOffset), QX_FIELD(OCIDateTimeAssign), QX_FIELD(OCIIntervalAssign),
        QX_FIELD(OCIIntervalCheck), QX_FIELD(OCIIntervalSetYearMonth), QX_FIELD(OCIIntervalGetYearMonth),
        QX_FIELD(OCIIntervalSetDaySecond), QX_FIELD(OCIIntervalGetDaySecond)}},
      {"ping", {QX_FIELD(OCIPing)}},
  };
  return groups;
}

void* FieldOf(const TOCIEntries& AEntries, size_t AOffset) {
  void* p;
  std::memcpy(&p, reinterpret_cast<const char*>(&AEntries) + AOffset, sizeof p);
  return p;
}

// Every field of the entries, null or not.
bool AllNull(const TOCIEntries& AEntries) {
  for (size_t at = 0; at < sizeof(TOCIEntries); at += sizeof(void*))
    if (FieldOf(AEntries, at)) return false;
  return true;
}

// A loader over a scene whose search finds the client file AClient as an Instant Client.
struct TLoadScene {
  explicit TLoadScene(const char* AClient = QX_OCI_FAKE, const std::string& AFileName = "libclntsh.so")
      : File(Scene.InstantClient("ic", true, AClient, AFileName)), Lib(&Log, nullptr) {
    Lib.SetModuleFolder(Scene.Path("nothing-here"));
  }
  int Load(String* AMessage = nullptr, const String& ANLSLang = String(), const String& ATNSAdmin = String()) {
    String ignored;
    return QXCode([&] { Lib.Load(String(), File, ANLSLang, ATNSAdmin); }, AMessage ? *AMessage : ignored);
  }
  TOCIScene Scene;
  String File;
  TQXLog Log;
  TOCILib Lib;
};

TEST(OCILibLoad, VersionsEitherSideOfEachThresholdBindExactlyTheirGroups) {
  struct TCase {
    int Version[5];
    std::vector<const char*> Bound;  // the groups bound; every other group stays empty
  };
  const TCase cases[] = {
      {{8, 0, 5, 0, 0}, {"old environment"}},
      {{8, 1, 0, 0, 0}, {"environment", "reset", "temporary LOBs", "direct path", "stream copy"}},
      {{9, 0, 1, 1, 0}, {"environment", "reset", "temporary LOBs", "direct path", "stream copy"}},
      {{9, 0, 1, 1, 1}, {"environment", "reset", "temporary LOBs", "direct path", "date-time and interval"}},
      {{9, 1, 99, 99, 99}, {"environment", "reset", "temporary LOBs", "direct path", "date-time and interval"}},
      {{9, 2, 0, 0, 0}, {"NLS", "environment", "reset", "temporary LOBs", "direct path", "date-time and interval"}},
      {{10, 1, 0, 5, 0}, {"NLS", "environment", "reset", "temporary LOBs", "direct path", "date-time and interval"}},
      {{10, 2, 0, 1, 0},
       {"NLS", "environment", "reset", "temporary LOBs", "direct path", "date-time and interval", "ping"}},
  };
  TOCIStandinControl control;
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Version[0]) + "." + std::to_string(c.Version[1]) + "." +
                 std::to_string(c.Version[2]) + "." + std::to_string(c.Version[3]) + "." + std::to_string(c.Version[4]));
    control.SetVersion(c.Version[0], c.Version[1], c.Version[2], c.Version[3], c.Version[4]);
    TLoadScene load;
    String message;
    ASSERT_EQ(load.Load(&message), 0) << Utf8Encode(message);
    for (const TGroup& g : Groups()) {
      const bool bound = std::find_if(c.Bound.begin(), c.Bound.end(),
                                      [&](const char* n) { return std::string(n) == g.Name; }) != c.Bound.end();
      for (size_t field : g.Fields) EXPECT_EQ(FieldOf(load.Lib, field) != nullptr, bound) << g.Name;
    }
    // The groups of every version, and the LOB open/close slots: the file-LOB functions below 8.1.
    EXPECT_NE(load.Lib.FOCIStmtExecute, nullptr);
    EXPECT_NE(load.Lib.FOCIDescribeAny, nullptr);
    const bool old = c.Version[0] == 8 && c.Version[1] == 0;
    EXPECT_EQ(reinterpret_cast<void*>(load.Lib.FOCILobOpen), control.Entry(old ? "OCILobFileOpen" : "OCILobOpen"));
    EXPECT_EQ(reinterpret_cast<void*>(load.Lib.FOCILobClose), control.Entry(old ? "OCILobFileClose" : "OCILobClose"));
    EXPECT_EQ(reinterpret_cast<void*>(load.Lib.FOCILobIsOpen),
              control.Entry(old ? "OCILobFileIsOpen" : "OCILobIsOpen"));
    EXPECT_EQ(load.Lib.GetVersion(), QXVerStr2Int(load.Lib.GetVersionStr()));
    load.Lib.Unload();
    EXPECT_TRUE(AllNull(load.Lib));
  }
}

TEST(OCILibLoad, AMissingEntryOfTheClientsVersionIsNamedAndNothingStaysLoaded) {
  TOCIStandinControl control(QX_OCI_NOPING);
  // Without OCIPing the client is a good 10.1 and a broken 10.2.
  control.SetVersion(10, 1, 0, 5, 0);
  {
    TLoadScene load(QX_OCI_NOPING);
    ASSERT_EQ(load.Load(), 0);
  }
  control.SetVersion(10, 2, 0, 1, 0);
  TLoadScene load(QX_OCI_NOPING);
  String message;
  ASSERT_EQ(load.Load(&message), 315);
  EXPECT_NE(message.find(u"Cannot get vendor library entry point[s].\r\n[OCIPing]"), String::npos)
      << Utf8Encode(message);
  EXPECT_NE(message.find(u"[Phys][Ora]"), String::npos) << Utf8Encode(message);
  EXPECT_EQ(load.Lib.GethDLL(), nullptr);
  EXPECT_TRUE(AllNull(load.Lib));
}

TEST(OCILibLoad, AFileThatDoesNotLoadIs314) {
  TOCIStandinControl control;
  TLoadScene load;
  load.Scene.SearchPath({"ic"});
  // The explicit library wins the choice, but there is no such file.
  String message;
  const String missing = load.Scene.Path("gone/libclntsh.so");
  ASSERT_EQ(QXCode([&] { load.Lib.Load(String(), missing, String(), String()); }, message), 314);
  EXPECT_NE(message.find(u"Cannot load vendor library [" + missing + u"]"), String::npos) << Utf8Encode(message);
  EXPECT_EQ(load.Lib.GethDLL(), nullptr);
}

TEST(OCILibLoad, AnOldOrUnknownVersionIs1310WithNothingLoadedAndAnOldNameStillTellsItsVersion) {
  {
    TOCIStandinControl control;
    control.SetVersion(7, 3, 4, 0, 0);
    TLoadScene load;
    String message;
    ASSERT_EQ(load.Load(&message), 1310);
    // The file as the loader found it loaded (the control opened it first, under its own name).
    EXPECT_NE(message.find(u"Unsupported OCI library [" + Utf8ToString(QX_OCI_FAKE) + u"] version [7.3.4.0.0]"),
              String::npos)
        << Utf8Encode(message);
    EXPECT_EQ(load.Lib.GethDLL(), nullptr);
    EXPECT_TRUE(AllNull(load.Lib));
  }
  {
    // A client without OCIClientVersion is known by its file name alone; the vendor's bare name
    // tells nothing. This build is opened by nobody else, so unmapped once refused.
    TLoadScene load(QX_OCI_NOVERSION);
    String message;
    ASSERT_EQ(load.Load(&message), 1310);
    EXPECT_NE(message.find(u"version [<UNDEFINED>]"), String::npos) << Utf8Encode(message);
    EXPECT_EQ(dlopen(Utf8Encode(load.File).c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
  }
  TLoadScene load(QX_OCI_NOVERSION, "libclntsh.so.9.2");
  fs::create_symlink("libclntsh.so.9.2", load.Scene.Native("ic/libclntsh.so"));
  ASSERT_EQ(load.Load(), 0);
  EXPECT_EQ(load.Lib.GetVersion(), 902000000);
  EXPECT_EQ(load.Lib.FOCIClientVersion, nullptr);
  EXPECT_NE(load.Lib.FOCIEnvNlsCreate, nullptr);
}

TEST(OCILibLoad, TheEnvironmentIsSetBeforeTheClientLoadsAndNeverUnderALoadedOne) {
  TOCIStandinControl control;
  TLoadScene first;
  {
    // A copy of its own: a fresh instance that records the environment it was loaded under.
    fs::create_directories(first.Scene.Native("own"));
    fs::copy_file(QX_OCI_FAKE, first.Scene.Native("own/libqxoci_own.so"));
    fs::create_symlink(first.Scene.Native("own/libqxoci_own.so"), first.Scene.Native("own/libclntsh.so"));
    first.Scene.WriteFile("own/libociei.so", "");
  }
  first.File = first.Scene.Path("own/libclntsh.so");
  ASSERT_EQ(first.Load(nullptr, u"AMERICAN_AMERICA.AL32UTF8", first.Scene.Path("admin")), 0);
  EXPECT_EQ(GetEnvironmentVariable(u"NLS_LANG"), u"AMERICAN_AMERICA.AL32UTF8");
  {
    TOCIStandinControl own(first.Scene.Native("own/libqxoci_own.so").c_str());
    EXPECT_EQ(own.EnvironmentAtLoad("NLS_LANG"), "AMERICAN_AMERICA.AL32UTF8");
    EXPECT_EQ(own.EnvironmentAtLoad("TNS_ADMIN"), first.Scene.Native("admin"));
  }
  EXPECT_TRUE(LogHas(first.Log, u"Variable [NLS_LANG]: [AMERICAN_AMERICA.AL32UTF8]"));

  // While that client is loaded another loader leaves the variable alone, and says so.
  TQXLog log;
  TOCILib second(&log, nullptr);
  second.SetModuleFolder(first.Scene.Path("nothing-here"));
  String message;
  ASSERT_EQ(QXCode([&] { second.Load(String(), first.File, u"GERMAN_GERMANY.WE8ISO8859P1", String()); }, message),
            0)
      << Utf8Encode(message);
  EXPECT_EQ(GetEnvironmentVariable(u"NLS_LANG"), u"AMERICAN_AMERICA.AL32UTF8");
  EXPECT_TRUE(LogHas(log, u"[GERMAN_GERMANY.WE8ISO8859P1] is not set")) << Utf8Encode(log.GetText());
  EXPECT_EQ(second.GetNLSLangValue(), u"AMERICAN_AMERICA.AL32UTF8");

  // Once no client is loaded the new value is set.
  first.Lib.Unload();
  second.Unload();
  second.Load(String(), first.File, u"GERMAN_GERMANY.WE8ISO8859P1", String());
  EXPECT_EQ(GetEnvironmentVariable(u"NLS_LANG"), u"GERMAN_GERMANY.WE8ISO8859P1");
}

TEST(OCILibLoad, TheNamesFileAndNLSLangFollowTheirRulesInOrder) {
  struct TCase {
    const char* Name;
    bool Instant;  // else a registered home "oh"
    std::function<void(TOCIScene&)> Setup;
    const char* File;  // the names file in use, relative to the scene; "" when none exists
    bool Old = false;  // a client of 8.0.5, else 11.2
  };
  TOCIStandinControl control;
  const String key = COracle;
  const TCase cases[] = {
      {"TNS_NAMES is the file itself", true,
       [](TOCIScene& s) {
         s.WriteFile("n/my.ora", "");
         s.WriteFile("a/tnsnames.ora", "");
         TOCIScene::SetEnv("TNS_NAMES", s.Path("n/my.ora"));
         TOCIScene::SetEnv("TNS_ADMIN", s.Path("a"));
       },
       "n/my.ora"},
      {"TNS_ADMIN is its folder", false,
       [](TOCIScene& s) {
         s.WriteFile("a/tnsnames.ora", "");
         TOCIScene::SetEnv("TNS_ADMIN", s.Path("a") + u"/");
       },
       "a/tnsnames.ora"},
      {"an Instant Client's own folder", true, [](TOCIScene& s) { s.WriteFile("ic/tnsnames.ora", ""); },
       "ic/tnsnames.ora"},
      {"the home's TNS_NAMES", false,
       [&](TOCIScene& s) {
         s.WriteFile("r/x.ora", "");
         s.Registry.Set(key, u"TNS_NAMES", s.Path("r/x.ora"));
       },
       "r/x.ora"},
      {"the home's TNS_ADMIN", false,
       [&](TOCIScene& s) {
         s.WriteFile("r/tnsnames.ora", "");
         s.Registry.Set(key, u"TNS_ADMIN", s.Path("r") + u"/");
       },
       "r/tnsnames.ora"},
      {"the home's NETWORK folder", false,
       [&](TOCIScene& s) {
         s.WriteFile("net/admin/tnsnames.ora", "");
         s.Registry.Set(key, u"NETWORK", s.Path("net"));
       },
       "net/admin/tnsnames.ora"},
      {"the home's own network folder", false, [](TOCIScene& s) { s.WriteFile("oh/network/admin/tnsnames.ora", ""); },
       "oh/network/admin/tnsnames.ora"},
      {"no such file", false, [](TOCIScene&) {}, ""},
      // A client older than 8.1 names its network folder NET80 (its own "net80" by default).
      {"an old client's NET80 folder", false,
       [&](TOCIScene& s) {
         s.WriteFile("net80/admin/tnsnames.ora", "");
         s.WriteFile("net/admin/tnsnames.ora", "");
         s.Registry.Set(key, u"NET80", s.Path("net80")).Set(key, u"NETWORK", s.Path("net"));
       },
       "net80/admin/tnsnames.ora", true},
      {"an old client's own net80 folder", false,
       [](TOCIScene& s) {
         s.WriteFile("oh/net80/admin/tnsnames.ora", "");
         s.WriteFile("oh/network/admin/tnsnames.ora", "");
       },
       "oh/net80/admin/tnsnames.ora", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TOCIScene scene;
    TQXLog log;
    TOCILib lib(&log, nullptr);
    lib.SetModuleFolder(scene.Path("nothing-here"));
    if (c.Instant) {
      scene.InstantClient("ic");
      scene.SearchPath({"ic"});
    } else {
      scene.Registry.Set(key, u"ORACLE_HOME", scene.Home("oh")).Set(key, u"NLS_LANG", u"FRENCH_FRANCE.UTF8");
      scene.SearchPath({"oh/lib"});
    }
    c.Setup(scene);
    if (c.Old)
      control.SetVersion(8, 0, 5);
    else
      control.SetVersion(11, 2, 0, 4);
    String message;
    ASSERT_EQ(QXCode([&] { lib.Load(String(), String(), String(), String()); }, message), 0)
        << Utf8Encode(message);
    EXPECT_EQ(Utf8Encode(lib.GetTNSNames()), *c.File ? scene.Native(c.File) : std::string());
    // NLS_LANG of the environment, else of the chosen key.
    EXPECT_EQ(lib.GetNLSLangValue(), c.Instant ? String() : String(u"FRENCH_FRANCE.UTF8"));
    TOCIScene::SetEnv("NLS_LANG", u"JAPANESE_JAPAN.JA16EUC");
    lib.GetNLSLang();
    EXPECT_EQ(lib.GetNLSLangValue(), u"JAPANESE_JAPAN.JA16EUC");
  }
}

}  // namespace
}  // namespace QuonixTest
