// The driver manager's binding: loading the system's unixODBC and stand-ins for it, the process's
// binding shared across threads and retried after a failure, and connection-string values.
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include "RtlLibrary.h"
#include "uQXPhysODBC_fixture.h"
#include "uQXStanError.h"

namespace QuonixTest {
namespace {

namespace fs = std::filesystem;

// A folder of its own holding stand-ins under the names the binding loads.
class TStubFolder {
 public:
  TStubFolder(const char* ADriverManager, const char* AInstaller) {
    static std::atomic<int> counter{0};
    FPath = fs::temp_directory_path() / ("qxodbcstub" + std::to_string(::getpid()) + "_" + std::to_string(++counter));
    fs::create_directories(FPath);
    if (ADriverManager) fs::copy_file(ADriverManager, FPath / "libodbc.so.2");
    if (AInstaller) fs::copy_file(AInstaller, FPath / "libodbcinst.so.2");
  }
  ~TStubFolder() { fs::remove_all(FPath); }
  String Folder() const { return Utf8ToString(FPath.string()); }
  String File(const char* AName) const { return Utf8ToString((FPath / AName).string()); }

 private:
  fs::path FPath;
};

// The error code and message of loading AHome/ALib; 0 when it loads.
std::pair<int, String> LoadResult(TODBCLib& ALib, const String& AHome, const String& AVendorLib) {
  try {
    ALib.Load(AHome, AVendorLib);
    return {0, String()};
  } catch (const EQXException& e) {
    return {e.GetQXCode(), e.GetMessage()};
  }
}

TEST_F(ODBCTest, TheSystemDriverManagerLoadsWithItsInstallerAndUnloadsClean) {
  TODBCLib lib(nullptr);
  lib.Load(String(), String());
  EXPECT_NE(lib.GetDLLName().find(u"libodbc.so.2"), String::npos) << Utf8Encode(lib.GetDLLName());
  EXPECT_NE(GetModuleFileName(lib.GethCPLib()).find(u"libodbcinst.so.2"), String::npos);
  // unixODBC tells its own version: "2.3.11" is 203110000 on the house scale.
  EXPECT_FALSE(lib.GetVersionStr().empty());
  EXPECT_EQ(lib.GetVersion(), QXVerStr2Int(lib.GetVersionStr()));
  EXPECT_GE(lib.GetVersion(), 203000000);
  // Wide entries are the wide functions, the installer's come from the installer library.
  EXPECT_EQ(reinterpret_cast<void*>(lib.FSQLGetDiagField), GetProcAddress(lib.GethDLL(), String(u"SQLGetDiagFieldW")));
  EXPECT_EQ(reinterpret_cast<void*>(lib.FSQLInstallerError),
            GetProcAddress(lib.GethCPLib(), String(u"SQLInstallerErrorW")));
  EXPECT_EQ(reinterpret_cast<void*>(lib.FSQLGetInfoSQLLen), reinterpret_cast<void*>(lib.FSQLGetInfo));
  EXPECT_EQ(reinterpret_cast<void*>(lib.FSQLColAttributeString), reinterpret_cast<void*>(lib.FSQLColAttribute));
  lib.Unload();
  EXPECT_EQ(lib.GethDLL(), nullptr);
  EXPECT_EQ(lib.GethCPLib(), nullptr);
  EXPECT_EQ(lib.FSQLAllocHandle, nullptr);
  EXPECT_EQ(lib.FSQLGetInfoString, nullptr);
}

TEST(ODBCLib, AVendorHomeOrVendorLibChoosesTheFilesLoaded) {
  TStubFolder stubs(QX_ODBC_STUB_DM, QX_ODBC_STUB_CP);
  struct TCase {
    String Home;
    String VendorLib;
  };
  TODBCLib lib(nullptr);
  for (const TCase& c : {TCase{stubs.Folder(), String()}, TCase{stubs.Folder() + u"/", u"libodbc.so.2"},
                         TCase{String(), stubs.File("libodbc.so.2")}}) {
    SCOPED_TRACE(Utf8Encode(c.Home + u" | " + c.VendorLib));
    ASSERT_EQ(LoadResult(lib, c.Home, c.VendorLib).first, 0);
    EXPECT_EQ(lib.GetDLLName(), stubs.File("libodbc.so.2"));
    // The installer that came with the driver manager, not the system's.
    EXPECT_EQ(GetModuleFileName(lib.GethCPLib()), stubs.File("libodbcinst.so.2"));
    EXPECT_TRUE(lib.GetVersionStr().empty());  // the stand-in tells none
    lib.Unload();
  }
}

TEST(ODBCLib, FailuresNameTheFileOrEveryMissingEntryAndLeaveNothingLoaded) {
  TStubFolder noWide(QX_ODBC_STUB_DMNOWIDE, nullptr);  // the system's installer is taken then
  TStubFolder noInstallerError(QX_ODBC_STUB_DM, QX_ODBC_STUB_CPNOERROR);
  struct TCase {
    String VendorLib;
    int Code;
    std::vector<String> Named;   // in the message
    std::vector<String> Absent;  // not in it
  };
  TODBCLib lib(nullptr);
  for (const TCase& c : {
           TCase{u"libqx_no_such_odbc.so.2", 314, {u"libqx_no_such_odbc.so.2", u"cannot open shared object file"}, {}},
           TCase{noWide.File("libodbc.so.2"), 315, {u"SQLGetDiagFieldW"}, {u"SQLGetDiagRecW", u"SQLInstallerError"}},
           TCase{noInstallerError.File("libodbc.so.2"), 315, {u"SQLInstallerErrorW"}, {u"SQLConfigDataSource"}},
       }) {
    SCOPED_TRACE(Utf8Encode(c.VendorLib));
    const auto [code, message] = LoadResult(lib, String(), c.VendorLib);
    EXPECT_EQ(code, c.Code);
    EXPECT_NE(message.find(u"[Quonix][Phys][ODBC]"), String::npos) << Utf8Encode(message);
    for (const String& n : c.Named) EXPECT_NE(message.find(n), String::npos) << Utf8Encode(message);
    for (const String& n : c.Absent) EXPECT_EQ(message.find(n), String::npos) << Utf8Encode(message);
    EXPECT_EQ(lib.GethDLL(), nullptr);
    EXPECT_EQ(lib.GethCPLib(), nullptr);
    EXPECT_EQ(lib.FSQLAllocHandle, nullptr);
  }
}

// The process's binding: counted uses, shared by threads, freed with the last use.
TEST(ODBCLibAllocate, UsesAreCountedAcrossThreadsAndTheLastReleaseFreesTheBinding) {
  ODBCService();
  ASSERT_EQ(TODBCLib::Instance(), nullptr);
  TODBCLib* held = TODBCLib::Allocate(String(), String(), nullptr);
  ASSERT_NE(held, nullptr);
  std::atomic<int> others{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        TODBCLib* lib = TODBCLib::Allocate(String(), String(), nullptr);
        if (lib != held || !lib->FSQLAllocHandle) ++others;
        TODBCLib::Release(lib);
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(others, 0);
  EXPECT_EQ(TODBCLib::Instance(), held);
  // Three more uses and three releases keep the same binding; the held one's release frees it.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(TODBCLib::Allocate(String(), String(), nullptr), held);
  for (int i = 0; i < 3; ++i) TODBCLib::Release(held);
  EXPECT_EQ(TODBCLib::Instance(), held);
  TODBCLib::Release(held);
  EXPECT_EQ(TODBCLib::Instance(), nullptr);
}

TEST(ODBCLibAllocate, AFailedLoadIsNeitherHandedOutNorCountedSoTheNextAllocateTriesAgain) {
  ODBCService();
  TStubFolder noWide(QX_ODBC_STUB_DMNOWIDE, nullptr);
  for (const String& vendorLib : {String(u"libqx_no_such_odbc.so.2"), noWide.File("libodbc.so.2")}) {
    SCOPED_TRACE(Utf8Encode(vendorLib));
    EXPECT_THROW(TODBCLib::Allocate(String(), vendorLib, nullptr), EQXException);
    EXPECT_EQ(TODBCLib::Instance(), nullptr);
    TODBCLib* lib = TODBCLib::Allocate(String(), String(), nullptr);
    ASSERT_NE(lib, nullptr);
    EXPECT_NE(lib->FSQLAllocHandle, nullptr);
    TODBCLib::Release(lib);
    EXPECT_EQ(TODBCLib::Instance(), nullptr);  // one use, one release: nothing of the failure counted
  }
}

TEST(ODBCLibAllocate, ReleasingAnotherObjectChangesNothing) {
  ODBCService();
  TODBCLib* lib = TODBCLib::Allocate(String(), String(), nullptr);
  TODBCLib foreign(nullptr);
  TODBCLib::Release(&foreign);
  TODBCLib::Release(nullptr);
  EXPECT_EQ(TODBCLib::Instance(), lib);
  TODBCLib::Release(lib);
  EXPECT_EQ(TODBCLib::Instance(), nullptr);
  TODBCLib::Release(lib);  // no use left: ignored
  EXPECT_EQ(TODBCLib::Instance(), nullptr);
}

// Connection-string values: what the decorated value reaches the driver as. MariaDB's driver
// names the database it was refused, so the value comes back as the driver read it.
TEST_F(ODBCTest, DecoratedValuesReachTheDriverWholeForEveryDecoratingCharacter) {
  struct TCase {
    String Value;
    String Decorated;
  };
  std::vector<TCase> cases{{u"qx_plain", u"qx_plain"}, {String(), String()}};
  for (char16_t c : String(u"[]{}(),;?*=!@")) {
    const String value = String(u"q") + c + u"x";
    cases.push_back({value, c == u'}' ? String(u"{q}}x}") : u"{" + value + u"}"});
  }
  cases.push_back({u"q[]{}(),;?*=!@x", u"{q[]{}}(),;?*=!@x}"});
  cases.push_back({u"{q}", u"{{q}}}"});
  const TTestServiceParams maria = QXTestServiceParams("mariadb");
  const String dsn = Utf8ToString("DSN=" + ODBCService().at("QX_ODBC_MARIADB_DSN") + ";PWD=" + maria.Password);
  for (const TCase& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.Value));
    EXPECT_EQ(TODBCLib::DecorateKeyValue(c.Value), c.Decorated);
    if (c.Value.size() < 3 || c.Value == u"qx_plain") continue;
    TRawConnection conn(Lib);
    ASSERT_FALSE(conn.Connect(dsn + u";DATABASE=" + TODBCLib::DecorateKeyValue(c.Value)));
    EXPECT_NE(conn.Diagnostics().find(u"database '" + c.Value + u"'"), String::npos) << Utf8Encode(conn.Diagnostics());
  }
}

// The service's data sources answer, and one whose server is not there fails with the reason.
TEST_F(ODBCTest, TheServiceDataSourcesConnectAndAServerThatIsDownFailsWithTheReason) {
  struct TCase {
    const char* DSN;
    const char* Server;  // whose password the data source needs, or none
    const char16_t* DBMS;
    const char16_t* DownReason;
  };
  for (const TCase& c : {TCase{"QX_ODBC_SQLITE_DSN", nullptr, u"SQLite", nullptr},
                         TCase{"QX_ODBC_POSTGRES_DSN", "postgres", u"PostgreSQL", u"Connection refused"},
                         TCase{"QX_ODBC_MARIADB_DSN", "mariadb", u"MariaDB", u"Can't connect to server"}}) {
    SCOPED_TRACE(c.DSN);
    String connect = Utf8ToString("DSN=" + ODBCService().at(c.DSN));
    if (c.Server) connect += Utf8ToString(";PWD=" + QXTestServiceParams(c.Server).Password);
    {
      TRawConnection conn(Lib);
      ASSERT_TRUE(conn.Connect(connect)) << Utf8Encode(conn.Diagnostics());
      EXPECT_NE(conn.Info(SQL_DBMS_NAME).find(c.DBMS), String::npos) << Utf8Encode(conn.Info(SQL_DBMS_NAME));
    }
    if (!c.DownReason) continue;
    TRawConnection down(Lib);
    EXPECT_FALSE(down.Connect(connect + u";PORT=" + IntToStr(ClosedPort())));
    EXPECT_NE(down.Diagnostics().find(c.DownReason), String::npos) << Utf8Encode(down.Diagnostics());
  }
}

}  // namespace
}  // namespace QuonixTest
