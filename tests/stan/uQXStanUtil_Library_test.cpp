// The vendor library loader, on the system's SQLite library.
#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

#include "RtlFiles.h"
#include "uQXStanError.h"
#include "uQXStanErrorCode_fixture.h"
#include "uQXStanUtil.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

// Looks up a few SQLite entry points by name, so that the tests can watch how required, optional
// and missing ones are treated. AskForMissing has to be set before Load, which is when the lookups
// run.
class TSQLiteTestLib : public TQXLibrary {
 public:
  using TQXLibrary::TQXLibrary;
  const char* (*sqlite3_libversion)() = nullptr;
  void* sqlite3_open_v2 = nullptr;
  void* optional = nullptr;
  bool AskForMissing = false;

 protected:
  void GetLibraryInfo() override {
    TQXLibrary::GetLibraryInfo();
    // The version comes from the library itself. The false argument makes the lookup optional, so
    // a library without this function keeps what the base class found.
    if (auto v = reinterpret_cast<const char* (*)()>(GetProc(u"sqlite3_libversion", false)))
      FVersionStr = Utf8ToString(v());
  }
  void LoadEntries() override {
    sqlite3_libversion = reinterpret_cast<const char* (*)()>(GetProc(u"sqlite3_libversion"));
    sqlite3_open_v2 = GetProc(u"sqlite3_open_v2");
    optional = GetProc(u"sqlite3_quonix_optional", false);
    if (AskForMissing) {
      // Two names are requested so that the test can see both collected in one error instead of
      // stopping at the first.
      GetProc(u"sqlite3_missing_a");
      GetProc(u"sqlite3_missing_b");
    }
  }
};

}  // namespace

TEST(QXLibrary, LoadsAndBindsTheSystemSQLite) {
  TSQLiteTestLib lib(u"SQLite", nullptr);
  // Candidates are tried in order: the empty and the absent name are passed over, and the third
  // one loads.
  lib.Load({u"", u"libqx_absent.so.1", u"libsqlite3.so.0"}, true);
  ASSERT_NE(lib.GethDLL(), nullptr);
  ASSERT_NE(lib.sqlite3_libversion, nullptr);
  EXPECT_NE(lib.sqlite3_open_v2, nullptr);
  EXPECT_EQ(lib.optional, nullptr);
  EXPECT_TRUE(lib.GetFailedProcs().empty());
  // Has to run before Unload, after which the function pointer refers to code that is no longer
  // mapped.
  EXPECT_EQ(lib.GetVersionStr(), Utf8ToString(lib.sqlite3_libversion()));
  EXPECT_EQ(lib.GetVersionStr().substr(0, 2), u"3.");
  EXPECT_EQ(lib.GetDLLName()[0], u'/');
  EXPECT_NE(lib.GetDLLName().find(u"libsqlite3.so"), String::npos);
  lib.Unload();
  EXPECT_EQ(lib.GethDLL(), nullptr);
  EXPECT_EQ(lib.GetProc(u"sqlite3_libversion"), nullptr);  // nothing loaded
}

TEST(QXLibrary, MissingEntriesRaise315AndStayLoaded) {
  TSQLiteTestLib lib(u"SQLite", nullptr);
  lib.AskForMissing = true;
  String msg;
  EXPECT_EQ(ErrorCode([&] { lib.Load({u"libsqlite3.so.0"}, true); }, &msg), 315);
  EXPECT_NE(msg.find(u"[Quonix][Phys][SQLite]"), String::npos) << Utf8Encode(msg);
  EXPECT_NE(msg.find(u"Cannot get vendor library entry point[s].\r\n[sqlite3_missing_a\r\nsqlite3_missing_b]"),
            String::npos)
      << Utf8Encode(msg);
  EXPECT_NE(lib.GethDLL(), nullptr);
  // The missing names are kept in the order they were requested, the same order as in the message.
  EXPECT_EQ(lib.GetFailedProcs(), (TQXStringArray{u"sqlite3_missing_a", u"sqlite3_missing_b"}));
}

TEST(QXLibrary, UnloadableCandidatesRaise314OnlyWhenAsked) {
  TSQLiteTestLib lib(u"SQLite", nullptr);
  // With false as the last argument the failure is silent, and only the null handle shows it.
  lib.Load({u"/nonexistent/liba.so", u"libqx_absent.so.1", u"libqx_absent.so.2"}, false);
  EXPECT_EQ(lib.GethDLL(), nullptr);
  String msg;
  EXPECT_EQ(ErrorCode([&] { lib.Load({u"/nonexistent/liba.so", u"libqx_absent.so.1", u"libqx_absent.so.2"}, true); },
                      &msg),
            314);
  // The message names all candidates, while the reason on its second line belongs to the last one
  // tried.
  EXPECT_NE(msg.find(u"Cannot load vendor library [/nonexistent/liba.so, libqx_absent.so.1 or libqx_absent.so.2].\r\n"
                     u"libqx_absent.so.2"),
            String::npos)
      << Utf8Encode(msg);
  EXPECT_NE(msg.find(u"\r\nHint: check it is located"), String::npos) << Utf8Encode(msg);
}

TEST(QXLibrary, FolderNamesLoadByFullPathWithoutChangingFolders) {
  // A copy of the library under a name the system search never finds.
  char tmpl[] = "/tmp/qxlibXXXXXX";
  // mkdtemp writes the final name into its argument, so the template must be a writable array.
  const String dir = Utf8ToString(mkdtemp(tmpl));
  TSQLiteTestLib probe(u"SQLite", nullptr);
  probe.Load({u"libsqlite3.so.0"}, true);
  const String copy = dir + u"/libqx_private_sqlite.so";
  ASSERT_EQ(std::system(("cp '" + Utf8Encode(probe.GetDLLName()) + "' '" + Utf8Encode(copy) + "'").c_str()), 0);

  char before[4096], after[4096];
  ASSERT_TRUE(getcwd(before, sizeof before));
  TSQLiteTestLib lib(u"SQLite", nullptr);
  // The bare name fails in the system search, so the full path that follows must do the work, with
  // the working folder unchanged.
  lib.Load({u"libqx_private_sqlite.so", copy}, true);
  ASSERT_TRUE(getcwd(after, sizeof after));
  EXPECT_STREQ(before, after);
  EXPECT_EQ(lib.GetDLLName(), copy);
  EXPECT_NE(lib.sqlite3_libversion, nullptr);
  // Unloaded first, so the copy is no longer in use when its folder is removed.
  lib.Unload();
  std::system(("rm -rf '" + Utf8Encode(dir) + "'").c_str());
}
