// Loading the InterBase/Firebird client: which files are tried in which order, what a library
// lacking an entry gives, the product and version told by the client's own text, and a module
// that stays mapped across unloads.
#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>

#include "RtlFiles.h"
#include "uQXPhysIB_fixture.h"

namespace QuonixTest {
namespace {

namespace fs = std::filesystem;

// A home folder whose "lib" holds copies of the stand-in under the given names; removed at the end.
class TStubHome {
 public:
  explicit TStubHome(std::initializer_list<const char*> ANames) {
    // The counter separates homes within one process and the process id separates test runs going
    // on at the same time, so no two share a folder.
    static std::atomic<int> counter{0};
    FPath = fs::temp_directory_path() / ("qx-ib-home-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
    fs::create_directories(FPath / "lib");
    // All copies come from one file and differ only in name, so a test can tell which was loaded
    // only by GetDLLName.
    for (const char* name : ANames) fs::copy_file(QX_IB_STUB_FULL, FPath / "lib" / name);
  }
  ~TStubHome() { fs::remove_all(FPath); }
  String Home() const { return Utf8ToString(FPath.string()); }
  std::string Lib(const char* AName) const { return (FPath / "lib" / AName).string(); }

 private:
  fs::path FPath;
};

// Turns the outcome into a code: 0 when the library loaded, otherwise the exception's own code.
// AMessage is written only on an error, and exceptions of other types pass through.
int LoadError(TIBLib& ALib, const String& AHome, const String& AVendorLib, String& AMessage) {
  try {
    ALib.Load(AHome, AVendorLib);
  } catch (const EQXException& e) {
    AMessage = e.GetMessage();
    return e.GetQXCode();
  }
  return 0;
}

TEST(IBLib, TheFirstCandidateThatLoadsWinsAndAGivenLibraryIsTheOnlyOneTried) {
  struct TCase {
    std::initializer_list<const char*> Present;
    const char* VendorLib;  // nullptr: the built-in candidates
    const char* Loaded;     // nullptr: error 314
  };
  // Present lists the files in no special order, so the expected result shows the library's own
  // preference: with three built-in names there, libfbembed.so wins although it is named last.
  const TCase cases[] = {
      {{"libfbclient.so.2", "libgds.so"}, nullptr, "libfbclient.so.2"},
      {{"libgds.so", "libibtogo.so", "libfbembed.so"}, nullptr, "libfbembed.so"},
      {{"libgds.so"}, nullptr, "libgds.so"},
      {{"libfbclient.so.2", "libmine.so"}, "libmine.so", "libmine.so"},
      // A given library that is missing is not replaced by a built-in one that is there.
      {{"libfbclient.so.2", "libfbembed.so"}, "libmissing.so", nullptr},
  };
  for (const TCase& c : cases) {
    TStubHome home(c.Present);
    SCOPED_TRACE(c.Loaded ? c.Loaded : "none");
    TIBLib lib(nullptr);
    String message;
    const int code = LoadError(lib, home.Home(), c.VendorLib ? Utf8ToString(c.VendorLib) : String(), message);
    if (!c.Loaded) {
      EXPECT_EQ(code, 314);
      // The error has to give the full path of the library asked for; the next check shows that no
      // built-in name was tried in its place.
      EXPECT_NE(message.find(Utf8ToString(home.Lib(c.VendorLib))), String::npos) << Utf8Encode(message);
      EXPECT_EQ(message.find(u"libfbclient.so.2"), String::npos) << Utf8Encode(message);
      EXPECT_EQ(lib.GethDLL(), nullptr);
      continue;
    }
    ASSERT_EQ(code, 0) << Utf8Encode(message);
    // Comparing the whole path also rules out a client of the same name installed on the system.
    EXPECT_EQ(Utf8Encode(lib.GetDLLName()), home.Lib(c.Loaded));
    EXPECT_NE(lib.Fisc_attach_database, nullptr);
    EXPECT_NE(lib.Ffb_interpret, nullptr);
  }
}

TEST(IBLib, NoCandidateNamesThemAllAndAMissingEntryIsNamedWithNothingLeftLoaded) {
  TStubHome empty({});
  TIBLib lib(nullptr);
  String message;
  EXPECT_EQ(LoadError(lib, empty.Home(), String(), message), 314);
  // The message lists the built-in candidates in the order they are tried, each with the home's
  // path, and with "or" before the last.
  const String names = Utf8ToString(empty.Lib("libfbembed.so") + ", " + empty.Lib("libibtogo.so") + ", " +
                                    empty.Lib("libfbclient.so.2") + " or " + empty.Lib("libgds.so"));
  EXPECT_NE(message.find(names), String::npos) << Utf8Encode(message);

  EXPECT_EQ(LoadError(lib, String(), Utf8ToString(QX_IB_STUB_NOVTOV), message), 315);
  EXPECT_NE(message.find(u"isc_vtov"), String::npos) << Utf8Encode(message);
  // isc_vtof differs from the missing isc_vtov by one letter and must not be reported along with
  // it.
  EXPECT_EQ(message.find(u"isc_vtof"), String::npos) << Utf8Encode(message);
  EXPECT_EQ(lib.GethDLL(), nullptr);
  // The entry pointers must be cleared as well as the handle, so a failed load leaves nothing that
  // could still be called.
  EXPECT_EQ(lib.Fisc_attach_database, nullptr);
}

TEST(IBLib, TheClientsVersionTextTellsProductAndVersion) {
  struct TCase {
    const char* Text;
    TQXPhysIBBrand Brand;
    int64_t Version;
    int IDUTF8;
  };
  // Major, minor and release take two digits each from the left, then four more digits:
  // 2.5.9.27139 gives 2 05 09 9900. The build number itself is not used; a text with a fourth part
  // ends in 9900, while the three-part 1.3.0 gives 103000000. An empty text gives version 0 and
  // ibYaffil.
  const TCase cases[] = {
      {"LI-V3.0.11.33637 Firebird 3.0", TQXPhysIBBrand::ibFirebird, 300119900, 4},
      {"WI-V2.5.9.27139 Firebird 2.5", TQXPhysIBBrand::ibFirebird, 205099900, 4},
      {"LI-V12.0.1.123 InterBase 2017", TQXPhysIBBrand::ibInterbase, 1200019900, 59},
      {"LI-V1.3.0 Yaffil", TQXPhysIBBrand::ibYaffil, 103000000, 4},
      {"", TQXPhysIBBrand::ibYaffil, 0, 4},
  };
  TIBLib lib(nullptr);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    // The stand-in's text is set through the module, then read again by a fresh load.
    lib.Load(String(), Utf8ToString(QX_IB_STUB_FULL));
    auto set = reinterpret_cast<void (*)(const char*)>(dlsym(lib.GethDLL(), "qx_ib_stub_set_client_version"));
    ASSERT_NE(set, nullptr);
    set(c.Text);
    // The version text is read while loading, so the text just set shows only after this second
    // load. It survives because the module keeps its state between the two.
    lib.Load(String(), Utf8ToString(QX_IB_STUB_FULL));
    EXPECT_EQ(lib.GetBrand(), c.Brand);
    EXPECT_EQ(lib.GetVersion(), c.Version);
    EXPECT_EQ(lib.GetIDUTF8(), c.IDUTF8);
    EXPECT_EQ(Utf8Encode(lib.GetProduct()), c.Text);
  }
}

TEST(IBLib, UTF8CharacterSetsByProduct) {
  struct TCase {
    TQXPhysIBBrand Brand;
    int CSID;
    const char16_t* Name;  // empty: not UTF-8
  };
  // The low byte of the number is the character set and the rest the collation: 4 + 256 * 3 = 772
  // is still set 4, and 3 + 256 = 259 is still set 3. Sets 4 and 59 count as UTF-8 only for their
  // own product.
  const TCase cases[] = {
      {TQXPhysIBBrand::ibFirebird, 4, u"UTF8"},         {TQXPhysIBBrand::ibFirebird, 4 + 256 * 3, u"UTF8"},
      {TQXPhysIBBrand::ibFirebird, 59, u""},            {TQXPhysIBBrand::ibInterbase, 59, u"UTF8"},
      {TQXPhysIBBrand::ibInterbase, 4, u""},            {TQXPhysIBBrand::ibYaffil, 3, u"UNICODE_FSS"},
      {TQXPhysIBBrand::ibInterbase, 3 + 256, u"UNICODE_FSS"}, {TQXPhysIBBrand::ibFirebird, 0, u""},
  };
  TIBLib lib(nullptr);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.CSID);
    // Product and version are simulated, so no client library is loaded for this test.
    lib.Simulate(c.Brand, 300000000);
    EXPECT_EQ(lib.GetUTF8CSName(c.CSID), String(c.Name));
    EXPECT_EQ(lib.IsUTF8(c.CSID), *c.Name != 0);
  }
}

TEST(IBLib, TheSystemClientIsFirebird) {
  TIBLib lib(nullptr);
  // Both arguments are empty, so the built-in names are left to the system's loader. The test
  // needs a Firebird client of version 3.0 or later installed.
  lib.Load(String(), String());
  EXPECT_EQ(lib.GetBrand(), TQXPhysIBBrand::ibFirebird);
  EXPECT_GE(lib.GetVersion(), 300000000);
  EXPECT_EQ(ExtractFileName(lib.GetDLLName()), u"libfbclient.so.2");
  EXPECT_NE(lib.Ffb_interpret, nullptr);
  EXPECT_NE(lib.Ffb_sqlstate, nullptr);
}

TEST(IBLib, AnUnloadedClientStaysMappedForItsOwnThreadsAndLoadsAgain) {
  // A copy under a name of its own, so that no other test holds it.
  TStubHome home({"libfbclient.so.2"});
  const std::string file = home.Lib("libfbclient.so.2");
  TIBLib lib(nullptr);
  // The second round shows that the same object can load the file again after an unload.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    lib.Load(home.Home(), String());
    ASSERT_EQ(Utf8Encode(lib.GetDLLName()), file);
    lib.Unload();
    EXPECT_EQ(lib.Fisc_attach_database, nullptr);
    EXPECT_EQ(lib.GethDLL(), nullptr);
    // RTLD_NOLOAD gives a handle only when the file is already mapped and does not load it, so a
    // null result means it was unmapped. A handle gained this way adds a reference, which dlclose
    // gives back.
    void* still = dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(still, nullptr) << "unmapped";
    if (still) dlclose(still);
  }
}

}  // namespace
}  // namespace QuonixTest
