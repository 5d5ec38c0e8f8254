// Which client file the OCI loader chooses, as a decision table over folders laid out as Instant
// Clients and Oracle homes, the search path and the registry: explicit library and home, the
// driver's own folder, the search path's order, registered homes by their place in it, the home
// counter, "KEY_" sub-keys, a client of another machine, and entries that stand for the current
// folder.
#include <unistd.h>

#include <functional>

#include "uQXPhysOracle_fixture.h"

namespace QuonixTest {
namespace {

// Lays out small client installations in a scene and asks TOCILib which library file it would load
// from them. A table row's Setup fills the scene's folders, registry and search path, and may set
// the explicit home and library. The loop then calls GetOCIPaths and compares the file, the home,
// the Instant Client flag and a log text, or expects error 1309. Scene, log and library object are
// created anew for each row. The second test passes the explicit values through environment
// variables, then overrides one of them by argument.
constexpr const char16_t* COracle = u"\\Software\\Oracle";

// The scene's folder is the current one while a case runs: a relative entry must not find what
// lies there.
class TCurrentFolder {
 public:
  // The old folder is saved in the initializer list, before the body changes it. The current
  // folder belongs to the whole process, so the destructor must put it back for later tests.
  explicit TCurrentFolder(const std::string& AFolder) : FSaved(fs::current_path()) { fs::current_path(AFolder); }
  ~TCurrentFolder() { fs::current_path(FSaved); }

 private:
  fs::path FSaved;
};

// An ELF header of an i386 library, which this process cannot load.
std::string I386Header() {
  // 52 bytes is the size of a 32-bit ELF header; the fields not set below stay zero.
  std::string h(52, '\0');
  // The literal is split because E is a hex digit: written as one, "\x7fE" would be read as a
  // single escape.
  h.replace(0, 4, "\x7f" "ELF");
  h[4] = 1;   // 32-bit
  h[5] = 1;   // little-endian
  h[6] = 1;
  h[18] = 3;  // e_machine: i386
  return h;
}

struct TSearchCase {
  const char* Name;
  // Both strings arrive empty and go to GetOCIPaths afterwards, so a row that leaves them alone
  // has no explicit home or library. The TOCILib is there for rows that change the module folder.
  std::function<void(TOCIScene&, TOCILib&, String& AVendorHome, String& AVendorLib)> Setup;
  const char* Chosen;  // relative to the scene, or "=" and an absolute path; nullptr: error 1309
  const char* Home;    // the home chosen, relative to the scene
  // Compared, like Home, only when a file is expected; rows that end in error 1309 leave it false.
  bool Instant;
  const char16_t* Logged;  // a text the log must hold, or nullptr
};

TEST(OCILibSearch, TheChosenFileFollowsTheDecisionTable) {
  const TSearchCase cases[] = {
      {"an explicit library in an Instant Client folder",
       [](TOCIScene& s, TOCILib&, String&, String& lib) { lib = s.InstantClient("ic"); }, "ic/libclntsh.so", "ic",
       true, u"in [VendorLib]"},
      {"an explicit library without the data file, and nothing registered",
       [](TOCIScene& s, TOCILib&, String&, String& lib) { lib = s.InstantClient("ic", false); }, nullptr, nullptr,
       false, u"Not found !"},
      {"an explicit library is loaded although a registered home was chosen",
       [](TOCIScene& s, TOCILib&, String&, String& lib) {
         // The file comes from x while the home reported is oh: an explicit library replaces only
         // the file, not the home found through the registry.
         lib = s.InstantClient("x", false);
         s.Registry.Set(COracle, u"ORACLE_HOME", s.Home("oh"));
         s.SearchPath({"oh/lib"});
       },
       "x/libclntsh.so", "oh", false, u"in [reg: \\Software\\Oracle]"},
      {"an explicit home by its name, an empty home counter meaning one home",
       [](TOCIScene& s, TOCILib&, String& home, String&) {
         // The key exists but gets no HOME_COUNTER value, and Home0 must still be looked at.
         s.Registry.Key(String(COracle) + u"\\All_Homes");
         s.Registry.Set(String(COracle) + u"\\Home0", u"ORACLE_HOME", s.Home("oh"))
             .Set(String(COracle) + u"\\Home0", u"ORACLE_HOME_NAME", u"OraHome1");
         s.Registry.Key(COracle);
         // Differs in case from the registered OraHome1, so the match by name has to ignore case.
         home = u"orahome1";
       },
       "oh/lib/libclntsh.so", "oh", false, nullptr},
      {"an explicit home by its folder, under a KEY_ sub-key",
       [](TOCIScene& s, TOCILib&, String& home, String&) {
         s.Registry.Key(COracle).Set(String(COracle) + u"\\KEY_OraDb19", u"ORACLE_HOME", s.Home("oh"));
         // The trailing slash is not in the registered value, so the comparison must not depend on
         // it.
         home = s.Path("oh") + u"/";
       },
       "oh/lib/libclntsh.so", "oh", false, nullptr},
      {"the driver's folder before the search path",
       [](TOCIScene& s, TOCILib& l, String&, String&) {
         s.InstantClient("mod");
         s.InstantClient("p1");
         // Replaces the folder without a client that the loop set before Setup. Both mod and p1
         // now hold a complete client, so only the order of the search decides.
         l.SetModuleFolder(s.Path("mod"));
         s.SearchPath({"p1"});
       },
       "mod/libclntsh.so", "mod", true, u"in [app folder]"},
      {"the earlier search-path entry wins",
       [](TOCIScene& s, TOCILib&, String&, String&) {
         s.InstantClient("p1");
         s.InstantClient("p2");
         // The first entry has no client in it and must be passed over without ending the search.
         s.SearchPath({"nothing", "p2", "p1"});
       },
       "p2/libclntsh.so", "p2", true, nullptr},
      {"empty and relative entries stand for the current folder and are skipped",
       [](TOCIScene& s, TOCILib&, String&, String&) {
         s.InstantClient("rel");
         // The current folder is the scene's own, so these two files make it a complete client: an
         // empty entry or "." taken literally would find it, and "rel" would find the one above.
         s.WriteFile("libclntsh.so", "");
         s.WriteFile("libociei.so", "");
         s.SearchPath({"=", "=rel", "=.", "=rel/"});
       },
       nullptr, nullptr, false, u"Skipping [rel]: not an absolute folder"},
      {"registered homes: the one earlier in the search path wins (checked later)",
       [](TOCIScene& s, TOCILib&, String&, String&) {
         s.Registry.Set(String(COracle) + u"\\All_Homes", u"HOME_COUNTER", u"2").Key(COracle);
         s.Registry.Set(String(COracle) + u"\\Home0", u"ORACLE_HOME", s.Home("a"));
         // The slash here and the one on the search-path entry are both dropped in comparing, and
         // the home is expected back without it.
         s.Registry.Set(String(COracle) + u"\\Home1", u"ORACLE_HOME", s.Home("b") + u"/");
         // Home0 is a, at the second place, and is met first; Home1 is b, at the first place, and
         // must replace it.
         s.SearchPath({"b/lib/", "a/lib"});
       },
       "b/lib/libclntsh.so", "b", false, nullptr},
      {"registered homes: the one earlier in the search path wins (checked first)",
       [](TOCIScene& s, TOCILib&, String&, String&) {
         s.Registry.Set(String(COracle) + u"\\All_Homes", u"HOME_COUNTER", u"2").Key(COracle);
         s.Registry.Set(String(COracle) + u"\\Home0", u"ORACLE_HOME", s.Home("a"));
         s.Registry.Set(String(COracle) + u"\\Home1", u"ORACLE_HOME", s.Home("b"));
         // The mirror case: a already holds the earlier place when Home1 is checked, so b is
         // skipped and the log says so.
         s.SearchPath({"a/lib", "b/lib"});
       },
       "a/lib/libclntsh.so", "a", false, u"Skipping, position ["},
      {"a home earlier in the search path than an Instant Client there wins",
       [](TOCIScene& s, TOCILib&, String&, String&) {
         s.InstantClient("ic");
         s.Registry.Set(COracle, u"ORACLE_HOME", s.Home("oh"));
         // Same folders as in the next row with the order reversed, so the two rows together show
         // that position decides and not the kind of client.
         s.SearchPath({"oh/lib", "ic"});
       },
       "oh/lib/libclntsh.so", "oh", false, nullptr},
      {"an Instant Client earlier in the search path than a home wins",
       [](TOCIScene& s, TOCILib&, String&, String&) {
         s.InstantClient("ic");
         s.Registry.Set(COracle, u"ORACLE_HOME", s.Home("oh"));
         s.SearchPath({"ic", "oh/lib"});
       },
       "ic/libclntsh.so", "ic", true, u"Skipping, position ["},
      {"a home whose folder is not in the search path",
       [](TOCIScene& s, TOCILib&, String&, String&) { s.Registry.Set(COracle, u"ORACLE_HOME", s.Home("oh")); },
       nullptr, nullptr, false, u"is not in PATH"},
      {"a home without the client file",
       [](TOCIScene& s, TOCILib&, String&, String&) {
         // The folder is in the search path, so the lack of the file is the only reason left for
         // refusing this home.
         s.Registry.Set(COracle, u"ORACLE_HOME", s.Home("oh", false));
         s.SearchPath({"oh/lib"});
       },
       nullptr, nullptr, false, u"does not exists in Oracle Home [\\Software\\Oracle]"},
      {"a home's ORAOCI names the file",
       [](TOCIScene& s, TOCILib&, String&, String&) {
         // The row does not create this file, yet it is expected as the choice: the value is taken
         // as written, while the home still comes from ORACLE_HOME.
         s.Registry.Set(COracle, u"ORACLE_HOME", s.Home("oh")).Set(COracle, u"ORAOCI", u"/opt/client/libclntsh.so.12.1");
         s.SearchPath({"oh/lib"});
       },
       "=/opt/client/libclntsh.so.12.1", "oh", false, nullptr},
      {"only KEY_ sub-keys count, in any case, and a relative home never matches",
       [](TOCIScene& s, TOCILib&, String&, String&) {
         s.Registry.Key(COracle);
         // Its lib folder is first in the search path, so this home would win if a sub-key without
         // the KEY_ prefix counted.
         s.Registry.Set(String(COracle) + u"\\Other", u"ORACLE_HOME", s.Home("other"));
         s.Registry.Set(String(COracle) + u"\\key_x", u"ORACLE_HOME", s.Home("oh"));
         // The relative home has a search-path entry of the same spelling, "other/lib", and still
         // must not match it.
         s.Registry.Set(String(COracle) + u"\\KEY_rel", u"ORACLE_HOME", u"other");
         s.SearchPath({"other/lib", "=other/lib", "oh/lib"});
       },
       "oh/lib/libclntsh.so", "oh", false, nullptr},
      {"a client of another machine does not qualify",
       [](TOCIScene& s, TOCILib&, String&, String&) {
         // With the data file beside it this folder would pass as an Instant Client; only the
         // machine field in the header rules it out.
         s.WriteFile("ic/libclntsh.so", I386Header());
         s.WriteFile("ic/libociicus.so", "");
         s.SearchPath({"ic"});
       },
       nullptr, nullptr, false, u"Warning: not supported architecture [32Bit]. Required [64Bit]"},
      {"an Instant Client older than 10.0 qualifies with a warning",
       [](TOCIScene& s, TOCILib&, String&, String&) {
         s.InstantClient("ic", true, QX_OCI_FAKE, "libclntsh.so.9.2");
         // The plain name is a link to the versioned file. The warning's 9.2 agrees with the
         // suffix of the link's target, while the path returned stays that of the link.
         fs::create_symlink("libclntsh.so.9.2", s.Native("ic/libclntsh.so"));
         s.SearchPath({"ic"});
       },
       "ic/libclntsh.so", "ic", true, u"Warning: invalid OIC version [9.2]"},
  };
  for (const TSearchCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TOCIScene scene;
    // Declared after the scene and so destroyed before it: the process leaves the scene's folder
    // while the scene still exists.
    TCurrentFolder here(scene.Native(""));
    TQXLog log;
    TOCILib lib(&log, nullptr);
    // Must come before Setup, which may choose another module folder. Without it the real folder
    // of the driver could take part in the search.
    lib.SetModuleFolder(scene.Path("nothing-here"));
    String home, vendorLib;
    c.Setup(scene, lib, home, vendorLib);
    String chosen, message;
    const int code = QXCode([&] { chosen = lib.GetOCIPaths(home, vendorLib); }, message);
    // Checked ahead of the outcome, so that it also covers the rows that end in an error.
    if (c.Logged) {
      EXPECT_TRUE(LogHas(log, c.Logged)) << Utf8Encode(log.GetText());
    }
    if (!c.Chosen) {
      EXPECT_EQ(code, 1309) << Utf8Encode(chosen);
      EXPECT_NE(message.find(u"OCI is not properly installed on this machine (NOE1/INIT)"), String::npos);
      EXPECT_NE(message.find(u"[Phys][Ora]"), String::npos) << Utf8Encode(message);
      continue;
    }
    ASSERT_EQ(code, 0) << Utf8Encode(message) << "\n" << Utf8Encode(log.GetText());
    // A leading "=" is cut off and the rest compared as it stands; other values are paths inside
    // the scene.
    EXPECT_EQ(Utf8Encode(chosen), c.Chosen[0] == '=' ? std::string(c.Chosen + 1) : scene.Native(c.Chosen));
    EXPECT_EQ(Utf8Encode(lib.GetOracleHome()), scene.Native(c.Home));
    EXPECT_EQ(lib.GetInstantClient(), c.Instant);
  }
}

TEST(OCILibSearch, TheEnvironmentNamesTheExplicitHomeAndLibraryWhenTheDriverDoesNot) {
  TOCIScene scene;
  TQXLog log;
  TOCILib lib(&log, nullptr);
  lib.SetModuleFolder(scene.Path("nothing-here"));
  scene.Registry.Set(COracle, u"ORACLE_HOME", scene.Home("oh")).Set(COracle, u"ORACLE_HOME_NAME", u"Main");
  // The variable holds the home's registered name here, not its folder. The test adds no
  // search-path entry for oh, and the home is chosen all the same.
  TOCIScene::SetEnv("ORACLE_HOME", u"Main");
  TOCIScene::SetEnv("ORAOCI", scene.InstantClient("ic", false));
  EXPECT_EQ(Utf8Encode(lib.GetOCIPaths(String(), String())), scene.Native("ic/libclntsh.so"));
  EXPECT_EQ(Utf8Encode(lib.GetOracleHome()), scene.Native("oh"));
  EXPECT_TRUE(LogHas(log, u"Variable [Explicit Oracle Home]: [Main]")) << Utf8Encode(log.GetText());
  // The driver's values come first.
  EXPECT_EQ(Utf8Encode(lib.GetOCIPaths(String(), u"/elsewhere/libclntsh.so")), "/elsewhere/libclntsh.so");
  EXPECT_TRUE(LogHas(log, u"Variable [Explicit OCI]: [/elsewhere/libclntsh.so]"));
}

}  // namespace
}  // namespace QuonixTest
