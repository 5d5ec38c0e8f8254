// The bridge's driver: connection strings from keyword maps, the best installed driver, loading
// and its log, parameters, the driver and data-source lists, setup requests and the wizard.
#include <algorithm>
#include <sys/stat.h>

#include "uQXPhysODBCDriver_fixture.h"

namespace QuonixTest {
namespace {

using Ds = TQXPhysDriverState;

// The registration is a function-local static, so it is made on the first call and lives until the
// program exits. Later calls, one for each test's SetUp, change nothing and cannot register the
// class twice.
void RegisterBridgeDriver() {
  static TTestDriverClassRegistration registration(TTestBridgeDriver::StaticClass());
}

// Each line goes into the parameter list as it stands, with no parsing. A value holding ";" and
// "=" therefore stays in one parameter, which the rows with a whole connection string in Database
// depend on.
IPtr<IQXStanConnectionDef> NewConnectionDef(std::initializer_list<String> ALines) {
  IPtr<IQXStanConnectionDef> def;
  QXCreateInterface(def);
  for (const String& line : ALines) def->GetParams()->Add(line);
  return def;
}

// AFrom lets a caller take the list's count, run a call and then read only the messages which that
// call added. A start at or past the end gives an empty vector.
std::vector<String> Lines(TStrings* AList, int AFrom = 0) {
  std::vector<String> lines;
  for (int i = AFrom; i < AList->GetCount(); ++i) lines.push_back(AList->GetStrings(i));
  return lines;
}

bool Contains(const std::vector<String>& ALines, const String& ALine) {
  return std::find(ALines.begin(), ALines.end(), ALine) != ALines.end();
}

class ODBCBridgeDriverTest : public ODBCDriverTest {
 protected:
  // The bridge class is registered before the base fixture sets up, so that it is already known
  // when a test asks for a driver over its base identifier.
  void SetUp() override {
    RegisterBridgeDriver();
    ODBCDriverTest::SetUp();
  }
};

TEST_F(ODBCBridgeDriverTest, ConnectionStringsFollowTheKeywordMap) {
  struct TCase {
    const char* Name;
    const char16_t* Base;  // the driver's base identifier
    // TCase has to stay an aggregate. The arrays behind these two lists then live as long as the
    // table does; with a constructor taking the lists they would be gone once the row was built,
    // and the loop would read freed memory.
    std::initializer_list<String> DriverKeys;
    std::initializer_list<String> Params;
    const char16_t* Expected;
  };
  // The rows keep only the pointer from c_str(), so the identifier needs a named string that
  // outlives the table.
  const String bridge = TTestBridgeDriver::GetBaseDriverID();
  // Password "p}w" shows the bracing: its } is doubled and the whole is put in braces, giving
  // {p}}w}, while "plain name" stays bare in spite of its blank. In the merged Database row, DSN
  // is a plain entry and comes from the embedded string, but UID is the renamed form of User_Name.
  // So UID=v loses to the parameter u, and PWD=w is dropped because there is no Password
  // parameter.
  const TCase cases[] = {
      {"renamed and plain entries, the data source first, the rest in map order; DSN keeps DRIVER out",
       bridge.c_str(), {u"ODBCDriver=Microsoft Access Driver (*.mdb)"},
       {u"DSN=qx", u"Password=p", u"User_Name=u", u"Other=1"}, u"DSN=qx;UID=u;PWD=p"},
      {"no data source: the driver's name first, braced for its parentheses", bridge.c_str(),
       {u"ODBCDriver=Microsoft Access Driver (*.mdb)"}, {u"User_Name=u"},
       u"DRIVER={Microsoft Access Driver (*.mdb)};UID=u"},
      {"a plain driver name is written bare", bridge.c_str(), {u"ODBCDriver=SQL Server Native Client 11.0"},
       {u"User_Name=u"}, u"DRIVER=SQL Server Native Client 11.0;UID=u"},
      {"the platform key wins", bridge.c_str(), {u"ODBCDriver=Other", u"ODBCDriverLinux64=SQLite"}, {}, u"DRIVER=SQLite"},
      {"a file data source keeps DRIVER out", bridge.c_str(), {u"ODBCDriver=SQLite"}, {u"FIL=text"}, u"FIL=text"},
      {"values braced only where needed", bridge.c_str(), {},
       {u"User_Name=a;b", u"Password=p}w", u"DSN=plain name"}, u"DSN=plain name;UID={a;b};PWD={p}}w}"},
      {"inside braces only } is doubled; outer blanks braced", bridge.c_str(), {},
       {u"User_Name={x", u"Password= p{w} ", u"DSN=d"}, u"DSN=d;UID={{x};PWD={ p{w}} }"},
      {"a Database with = is merged: plain entries from it, renamed ones only from their parameter",
       bridge.c_str(), {},
       {u"User_Name=u", u"Database=DSN=fromdb;UID=v;PWD=w;Other=1"}, u"DSN=fromdb;UID=u"},
      {"a Database without = is an ordinary parameter", bridge.c_str(), {u"ODBCDriver=X"}, {u"Database=x.db"},
       u"DRIVER=X"},
      {"the definition's ODBCAdvanced replaces the driver's", bridge.c_str(), {u"ODBCAdvanced=A=1"},
       {u"DSN=d", u"ODBCAdvanced=B=2"}, u"DSN=d;B=2"},
      {"the driver's ODBCAdvanced otherwise", bridge.c_str(), {u"ODBCAdvanced=A=1"}, {u"DSN=d"}, u"DSN=d;A=1"},
      {"ODBCAdvanced alone, after DRIVER", bridge.c_str(), {u"ODBCDriver=X", u"ODBCAdvanced=A=1"}, {}, u"DRIVER=X;A=1"},
      {"a data source named in ODBCAdvanced keeps DRIVER out", bridge.c_str(), {u"ODBCDriver=X"},
       {u"ODBCAdvanced=DSN=y"}, u"DSN=y"},
      {"generic: DataSource writes DSN, so no DRIVER goes before it", u"ODBC", {u"ODBCDriver=SQLite"},
       {u"DataSource=qx_sqlite"}, u"DSN=qx_sqlite"},
      {"generic: DSN, DBQ and DATABASE in that order", u"ODBC", {},
       {u"Database=/tmp/x.db", u"DataSource=d"}, u"DSN=d;DBQ=/tmp/x.db;DATABASE=/tmp/x.db"},
      {"generic: ODBCDriver is the DRIVER keyword, written first", u"ODBC", {},
       {u"ODBCDriver=PostgreSQL Unicode", u"User_Name=u"}, u"DRIVER=PostgreSQL Unicode;UID=u"},
      {"generic: the database before the credentials", u"ODBC", {},
       {u"User_Name=u", u"Password=p", u"Database=/tmp/x.db", u"DataSource=d"},
       u"DSN=d;DBQ=/tmp/x.db;DATABASE=/tmp/x.db;UID=u;PWD=p"},
      {"generic: a Database connection string by the definition's own names", u"ODBC", {},
       {u"Database=ODBCDriver=SQLite;Database=/tmp/y.db;DSN=dropped"},
       u"DRIVER=SQLite;DBQ=/tmp/y.db;DATABASE=/tmp/y.db"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each row gets a driver definition of its own, so driver keys such as ODBCAdvanced cannot
    // carry over from one row to the next.
    TQXPhysODBCDriverBase* driver = Driver(DriverDef(c.Base, c.DriverKeys));
    ASSERT_NE(driver, nullptr);
    IPtr<IQXStanConnectionDef> def = NewConnectionDef(c.Params);
    // Both sides are turned into UTF-8 so that a mismatch is printed as readable text.
    EXPECT_EQ(Utf8Encode(driver->BuildODBCConnectString(def.Get())), Utf8Encode(c.Expected));
  }
}

// No value can add or change a keyword with any of the real drivers: one holding ";" before "="
// (which SQLite ODBC reads as a keyword of its own, braces or not) is refused before a driver sees
// it; braces and semicolons otherwise reach the server as the value itself.
TEST_F(ODBCBridgeDriverTest, HostileValuesNeitherAddNorChangeAKeywordWithTheRealDrivers) {
  // The path is unique to this run, so a file found there later can only come from one of the
  // values below.
  const std::string other = Utf8Encode(GetTempDir()) + "/qx_hostile_" + UniqueToken() + ".db";
  // Each value has a ";" with an "=" somewhere after it, which is the pattern that gets refused.
  // The variants close a brace early, double it, open one of their own, or put blanks around the
  // keyword, so a check for one exact spelling would not catch them all.
  const String hostile[] = {
      Utf8ToString("x};Database=" + other + ";{y"), Utf8ToString("x;Database=" + other), u"x;DSN=qx_postgres",
      u"x}};SERVER=127.0.0.2", u"{x};PORT=1", u"x; Uid =y",
  };
  // Three drivers, two parameters and six values make 36 attempts, each on a new connection
  // object.
  for (const char* d : {"sqlite", "postgres", "mariadb"}) {
    const std::string dsn = std::string("qx_") + d;
    for (const char16_t* key : {u"User_Name", u"Password"})
      for (const String& value : hostile) {
        SCOPED_TRACE(std::string(d) + " " + Utf8Encode(String(key)) + " " + Utf8Encode(value));
        IPtr<IQXPhysConnection> conn = Make(u"DriverID=ODBC;DataSource=" + Utf8ToString(dsn));
        // The value is set as one parameter rather than written into the string given to Make,
        // where its semicolons would already split it into several.
        conn->GetConnectionDef()->SetAsString(key, value);
        // The same code is expected for all three databases, which sets the refusal apart from a
        // login error that a server would word in its own way.
        EXPECT_EQ(QXCode([&] { conn->Open(); }), 1208);
        // SQLite creates a missing database when it opens one, so a file at this path would show
        // that the Database keyword had got through.
        EXPECT_FALSE(FileExists(Utf8ToString(other)));
      }
  }
  // A password with braces and a semicolon logs in as it is (a role of its own on the PostgreSQL
  // server; the MariaDB test account may not make users).
  const std::string password = "p{w}}d;x{";
  // The password has a ";" but no "=", so it is not refused. By the bracing rule of the table
  // above, p{w}}d;x{ is written as {p{w}}}}d;x{}: both closing braces are doubled and the opening
  // ones are left alone.
  const std::string user = "qxb_" + UniqueToken();
  IPtr<IQXPhysConnection> admin = ConnectServer("postgres");
  Exec(admin, Utf8ToString("CREATE ROLE " + user + " LOGIN PASSWORD '" + password + "'"));
  // The login runs inside QXCode, which turns an exception into a code, so a failure cannot skip
  // the DROP ROLE below. The connection is also released when the lambda ends, before the role is
  // dropped.
  const int code = QXCode([&] {
    IPtr<IQXPhysConnection> conn =
        Connect(u"DriverID=ODBC;DataSource=qx_postgres;User_Name=" + Utf8ToString(user), password);
    EXPECT_EQ(Count(conn, u"SELECT 1"), 1);
  });
  Exec(admin, Utf8ToString("DROP ROLE " + user));
  // The code is checked only after the role has been dropped, so that no role is left on the
  // server whatever the outcome.
  EXPECT_EQ(code, 0);
}

TEST_F(ODBCBridgeDriverTest, ConnectionStringsReadBackThroughTheMap) {
  TQXPhysODBCDriverBase* driver = Driver(DriverDef(TTestBridgeDriver::GetBaseDriverID()));
  // One value for each way of writing: bare, braced for the semicolon, with a doubled }, braced
  // for outer blanks, and with a quote inside. Reading back has to undo each of them exactly.
  const String values[] = {u"plain", u"a;b", u"p}w", u" blank ", u"q\"r"};
  for (const String& value : values) {
    SCOPED_TRACE(Utf8Encode(value));
    IPtr<IQXStanConnectionDef> def = NewConnectionDef({u"DSN=d"});
    def->SetAsString(u"User_Name", value);
    def->SetAsString(u"Password", value);
    const String built = driver->BuildODBCConnectString(def.Get());
    // The second definition starts empty, so whatever is found in it afterwards came from the
    // parsed string.
    IPtr<IQXStanConnectionDef> back = NewConnectionDef({});
    // "=DRIVER" drops the keyword; what no entry knows is the rest.
    EXPECT_EQ(back->ParseString(u"DRIVER={Some (driver)};" + built + u";Extra=1", driver->GetKeywords()), u"Extra=1");
    EXPECT_EQ(back->GetAsString(u"User_Name"), value);
    EXPECT_EQ(back->GetAsString(u"Password"), value);
    EXPECT_EQ(back->GetAsString(u"DSN"), u"d");
    // The three are DSN, User_Name and Password. A count of four would mean that DRIVER or Extra
    // had been stored as a parameter as well.
    EXPECT_EQ(back->GetParams()->GetCount(), 3);
  }
}

TEST_F(ODBCBridgeDriverTest, FindBestDriverTakesTheFirstMatchingPattern) {
  TQXPhysODBCDriverBase* driver = Driver(u"ODBC");
  struct TCase {
    std::vector<String> Patterns;
    const char16_t* Default;
    const char16_t* Expected;
  };
  // In "postgre_ql%" the _ stands for the one letter "s" and the % for the rest of the name. The
  // answer is spelt as the driver is installed, not as the pattern is. With no pattern and an
  // empty default the result is simply empty.
  const TCase cases[] = {
      {{u"No such driver%", u"postgre_ql%"}, u"", u"PostgreSQL Unicode"},  // LIKE, any case, the installed name
      {{u"mariadb%", u"SQLite"}, u"", u"MariaDB Unicode"},                 // the pattern order decides
      {{u"SQLite"}, u"", u"SQLite"},
      {{u"SQLite 9%", u"Nothing"}, u"Fallback", u"Fallback"},
      {{}, u"", u""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.Expected));
    EXPECT_EQ(driver->FindBestDriver(c.Patterns, c.Default), c.Expected);
  }

  TQXLog* log = driver->GetMessages();
  // Loading has already written to this log, so the count is taken first and only the lines after
  // it are compared.
  int from = log->GetCount();
  // "%Unicode" fits both PostgreSQL Unicode and MariaDB Unicode. The expected log therefore also
  // depends on the order in which the installed drivers are gone through.
  driver->FindBestDriver({u"Nothing", u"%Unicode"}, u"Fallback");
  EXPECT_EQ(Lines(log, from), (std::vector<String>{u"Searching for ODBC driver ...",
                                                   u"  Checking for ODBC driver [Nothing] ...",
                                                   u"  Checking for ODBC driver [%Unicode] ...",
                                                   u"    Found [PostgreSQL Unicode]"}));
  from = log->GetCount();
  // When nothing matches, the search raises nothing: it logs the error, names the default and
  // returns it.
  driver->FindBestDriver({u"Nothing"}, u"Fallback");
  EXPECT_EQ(Lines(log, from), (std::vector<String>{u"Searching for ODBC driver ...",
                                                   u"  Checking for ODBC driver [Nothing] ...",
                                                   u"  Error: specified ODBC drivers are not found",
                                                   u"  Will be used [Fallback]"}));
  // The level has to be back at 0 after a successful search and after a failed one, or later
  // messages would be logged at a deeper level.
  EXPECT_EQ(log->GetLogLevel(), 0);
}

TEST_F(ODBCBridgeDriverTest, LoadingLogsTheDriverManagerAndMasksTheAdvancedKeywords) {
  TQXPhysODBCDriverBase* driver =
      Driver(DriverDef(u"ODBC", {u"ODBCDriver=SQLite", u"ODBCAdvanced=Timeout=5;PWD=s3cret;Password=t0p"}));
  const std::vector<String> lines = Lines(driver->GetMessages());
  EXPECT_TRUE(Contains(lines, u"  Loading libodbc.so.2 driver manager"));
  EXPECT_TRUE(Contains(lines, u"  Creating ODBC environment handle"));
  EXPECT_TRUE(Contains(lines, u"  Variable [ODBCDriver]: [SQLite]"));
  EXPECT_TRUE(Contains(lines, u"  Variable [ODBCAdvanced]: [Timeout=5;PWD=*****;Password=*****]"));
  // The whole log is searched, not just the Variable line, so a password that slipped into some
  // other message would be found too.
  const String all = driver->GetMessages()->GetText();
  EXPECT_EQ(all.find(u"s3cret"), String::npos);
  EXPECT_EQ(all.find(u"t0p"), String::npos);
  // The driver still uses the real values.
  EXPECT_EQ(driver->GetODBCAdvanced(), u"Timeout=5;PWD=s3cret;Password=t0p");
  EXPECT_EQ(driver->GetODBCDriver(), u"SQLite");
}

TEST_F(ODBCBridgeDriverTest, ConnectionParametersAndPickLists) {
  TQXPhysODBCDriverBase* bridge = Driver(DriverDef(TTestBridgeDriver::GetBaseDriverID()));
  TQXPhysODBCDriverBase* generic = Driver(u"ODBC");
  TStringList keys;
  TQXPhysDriver* plain = bridge;
  // The qualified name bypasses the virtual call and counts only what the root class offers. The
  // ODBC classes append their own parameters after those, so this count is also the index of the
  // first one to look at.
  const int base = plain->TQXPhysDriver::GetConnParamCount(&keys);
  // Collects the parameters from base on into a map by name, so the checks below do not depend on
  // their order. It also checks that each caption equals its name.
  auto rows = [&keys, base](TQXPhysODBCDriverBase* ADriver) {
    std::map<String, std::pair<String, int>> result;
    for (int i = base; i < ADriver->GetConnParamCount(&keys); ++i) {
      String name, type, def, caption;
      int login = 0;
      ADriver->GetConnParams(&keys, i, name, type, def, caption, login);
      EXPECT_EQ(caption, name);
      result[name] = {type, login};
    }
    return result;
  };
  EXPECT_EQ(bridge->GetConnParamCount(&keys), base + 2);
  // The same base count serves both drivers, since it comes from the class they share.
  EXPECT_EQ(generic->GetConnParamCount(&keys), base + 10);
  auto b = rows(bridge);
  EXPECT_EQ(b[u"ODBCAdvanced"], std::make_pair(String(u"@S"), -1));
  EXPECT_EQ(b[u"LoginTimeout"], std::make_pair(String(u"@I"), -1));

  auto g = rows(generic);
  EXPECT_EQ(g[u"RDBMS"].first,
            u"ORACLE;MSSQL;MSACCESS;MYSQL;DB2;ASA;ADS;INTRBASE;SQLITE;POSTGRESQL;NEXUS;DATASNAP;OTHER");
  EXPECT_EQ(g[u"NumericFormat"].first, u"Binary;String");
  EXPECT_EQ(g[u"DataSource"].second, 2);
  EXPECT_EQ(g[u"MetaCurSchema"].first, u"@S");
  // QXExtractFieldName takes pos by reference and moves it on past the item it returns. Positions
  // start at 1, so the loop ends once pos is greater than the length, and an empty list gives no
  // items.
  auto items = [](const String& AList) {
    std::vector<String> out;
    int pos = 1;
    while (pos <= static_cast<int>(AList.size())) out.push_back(QXExtractFieldName(AList, pos));
    return out;
  };
  const std::vector<String> drivers = items(g[u"ODBCDriver"].first);
  EXPECT_TRUE(Contains(drivers, u"SQLite"));
  EXPECT_TRUE(Contains(drivers, u"MariaDB Unicode"));
  // Decorated as a connection string needs it, so that the list splits into whole names.
  EXPECT_TRUE(Contains(drivers, u"{Microsoft Access Driver (*.mdb, *.accdb)}"));
  const std::vector<String> sources = items(g[u"DataSource"].first);
  EXPECT_TRUE(Contains(sources, u"qx_sqlite"));
  EXPECT_TRUE(Contains(sources, u"qx_postgres"));
  // Building the pick lists asks the driver manager for drivers and data sources, yet the driver
  // has to end up loaded, with nothing left connected.
  EXPECT_EQ(generic->GetState(), Ds::drsLoaded);
}

TEST_F(ODBCBridgeDriverTest, LinkListsDriversAndDataSources) {
  TQXPhysODBCDriverLink link;
  TStringList list;
  // A line left over from before shows that GetDrivers replaces the contents of the list instead
  // of adding to them.
  list.Add(u"stale");
  link.GetDrivers(&list);
  std::vector<String> drivers = Lines(&list);
  EXPECT_FALSE(Contains(drivers, u"stale"));
  for (const char16_t* name : {u"SQLite", u"PostgreSQL Unicode", u"MariaDB Unicode"}) EXPECT_TRUE(Contains(drivers, name));

  link.GetDSNs(&list, true);
  const std::vector<String> described = Lines(&list);
  EXPECT_TRUE(Contains(described, u"qx_sqlite=SQLite"));
  EXPECT_TRUE(Contains(described, u"qx_mariadb=MariaDB Unicode"));
  link.GetDSNs(&list, false);
  const std::vector<String> names = Lines(&list);
  // An ASSERT, because the loop below uses one index for both lists.
  ASSERT_EQ(names.size(), described.size());
  for (size_t i = 0; i < names.size(); ++i) {
    // Data sources only, never driver names.
    EXPECT_EQ(names[i].rfind(u"qx_", 0), 0u) << Utf8Encode(names[i]);
    // Both lists have to be in the same order. For "qx_sqlite=SQLite" the name has 9 characters,
    // so the description starts at index 10, after the "=".
    EXPECT_EQ(described[i], names[i] + u"=" + described[i].substr(names[i].size() + 1));
  }
  // No connection was opened here: asking the link for its lists is enough to load the driver.
  EXPECT_EQ(link.GetDriverState(), Ds::drsLoaded);

  link.SetODBCDriver(u"SQLite");
  EXPECT_TRUE(link.IsConfigured());
  IPtr<IQXStanDefinition> def = NewConnectionDef({});
  link.ApplyTo(def.Get());
  EXPECT_EQ(def->GetAsString(u"ODBCDriver"), u"SQLite");
  // Only what was set on the link is written to the definition. An unset value leaves no empty key
  // behind.
  EXPECT_FALSE(def->HasValue(u"ODBCAdvanced"));
}

// A service whose work is one setup request.
class TTestSetupService : public TQXPhysODBCBaseService {
 public:
  String Driver;
  String Attributes;

 protected:
  // Execute leads here, and both fields are read at that moment, so they have to be set before
  // each Execute.
  void InternalExecute() override { ExecuteBase(ODBC_ADD_DSN, Driver, Attributes); }
};

TEST_F(ODBCBridgeDriverTest, ExecuteBaseRunsSetupRequestsAndRaisesTheInstallerRecords) {
  TQXPhysODBCDriverLink link;
  TTestSetupService service;
  service.SetDriverLink(&link);
  service.Driver = u"Microsoft Access Driver (*.mdb, *.accdb)";
  Files.push_back(UniqueDatabase());
  service.Attributes = u"CREATE_DB=" + Utf8ToString(Files.back());
  // The request is ODBC_ADD_DSN, but with CREATE_DB in the attributes the setup makes a database
  // file, which stat then looks for.
  service.Execute();
  struct stat st {};
  EXPECT_EQ(stat(Files.back().c_str(), &st), 0) << "the stand-in's setup made the file";
  EXPECT_EQ(link.GetDriverState(), Ds::drsLoaded);

  // The same file again: the installer's record becomes the error.
  try {
    // Nothing is changed between the two calls, so the file made by the first one is the reason
    // for the failure.
    service.Execute();
    ADD_FAILURE() << "an existing database is refused";
  } catch (const EODBCNativeException& e) {
    ASSERT_GE(e.GetErrorCount(), 1);
    EXPECT_EQ(e.GetErrors(0)->GetErrorCode(), ODBC_ERROR_CREATE_DSN_FAILED);
    EXPECT_EQ(e.GetErrors(0)->GetKind(), TQXCommandExceptionKind::ekOther);
    EXPECT_NE(e.GetMessage().find(u"already exists"), String::npos) << Utf8Encode(e.GetMessage());
  }
  // The failed request must leave the driver as usable as it was before.
  EXPECT_EQ(link.GetDriverState(), Ds::drsLoaded);
}

class ODBCWizardTest : public ODBCDriverTest {
 protected:
  void SetUp() override {
    ODBCDriverTest::SetUp();
    Generic = Driver(u"ODBC");
    Generic->CreateConnectionWizard(Wizard);
    ASSERT_TRUE(Wizard);
    Def = NewConnectionDef({u"DataSource=qx_standin_ace", u"User_Name=admin"});
  }
  // The wizard was created by the driver, so its reference is dropped before the base fixture
  // tears down.
  void TearDown() override {
    Wizard = nullptr;
    ODBCDriverTest::TearDown();
  }
  TQXPhysODBCDriverBase* Generic = nullptr;
  IPtr<IQXPhysDriverConnectionWizard> Wizard;
  IPtr<IQXStanConnectionDef> Def;
};

TEST_F(ODBCWizardTest, CompletedKeywordsOutsideTheMapGoToODBCAdvanced) {
  Standin().PersonaSet("ace", "COMPLETION", "APP=Quonix;WSID=box");
  EXPECT_TRUE(Wizard->RunConnectionWizard(Def.Get()));
  EXPECT_EQ(Def->GetAsString(u"DataSource"), u"qx_standin_ace");
  EXPECT_EQ(Def->GetAsString(u"User_Name"), u"admin");
  EXPECT_EQ(Def->GetAsString(u"ODBCAdvanced"), u"APP=Quonix;WSID=box");
  // The next connect passes them again.
  EXPECT_EQ(Generic->BuildODBCConnectString(Def.Get()), u"DSN=qx_standin_ace;UID=admin;APP=Quonix;WSID=box");
  EXPECT_EQ(Generic->GetState(), Ds::drsLoaded);
}

TEST_F(ODBCWizardTest, CancelAnswersFalseAndOtherFailuresAreRaised) {
  Standin().PersonaSet("ace", "COMPLETION", "cancel");
  EXPECT_FALSE(Wizard->RunConnectionWizard(Def.Get()));
  // A cancelled dialog must not leave a part of its answer in the definition.
  EXPECT_FALSE(Def->HasValue(u"ODBCAdvanced"));
  EXPECT_EQ(Generic->GetState(), Ds::drsLoaded);

  // Clearing the completion first means that the next run can fail only through the injected
  // error, not through another cancel.
  Standin().PersonaSet("ace", "COMPLETION", nullptr);
  // SQLSTATE 28000 is the standard state for a refused login. The wizard has to tell it from a
  // cancel, which gives false without an exception.
  Standin().FailNext("SQLDriverConnectW", "28000", "Login failed for user 'admin'.");
  try {
    Wizard->RunConnectionWizard(Def.Get());
    ADD_FAILURE() << "a refused login is raised";
  } catch (const EODBCNativeException& e) {
    EXPECT_NE(e.GetMessage().find(u"Login failed"), String::npos) << Utf8Encode(e.GetMessage());
  }
  EXPECT_EQ(Generic->GetState(), Ds::drsLoaded);
}

}  // namespace
}  // namespace QuonixTest
