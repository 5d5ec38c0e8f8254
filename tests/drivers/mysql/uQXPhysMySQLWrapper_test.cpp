// The MySQL wrapper's bottom: loading the client library (the system's and stand-ins reporting
// chosen versions), starting an embedded server build, the branches of old clients, native error
// kinds, syntax error positions and storing the exception.
#include <dlfcn.h>
#include <stdlib.h>

#include <filesystem>

#include "RtlStream.h"
#include "uQXPhysMySQL_fixture.h"
#include "uQXStanStorage.h"
#include "../../stan/uQXStanStorage_fixture.h"

namespace QuonixTest {
namespace {

using K = TQXCommandExceptionKind;

// =============================================================================================
// The library

TEST(MySQLLib, LoadsTheSystemClientWithItsInterfaceVersionAndUnloadsClean) {
  // One loader object serves the whole test. The arguments of Load are, in order, the vendor home,
  // the library name, the embedded server's arguments and its option groups; with all four empty,
  // Load finds the system client by its own default names.
  TMySQLLib lib(nullptr);
  lib.Load(String(), String(), String(), String());
  EXPECT_EQ(ExtractFileName(lib.GetDLLName()), u"libmariadb.so.3") << Utf8Encode(lib.GetDLLName());
  EXPECT_FALSE(lib.GetMySQLEmbedded());
  // The connector reports its own release through mysql_get_client_info; the version is that of
  // the client interface, which the header names.
  EXPECT_EQ(lib.GetVersionStr(), u"" MARIADB_CLIENT_VERSION_STR);
  EXPECT_EQ(lib.GetVersion(), QXVerStr2Int(std::string_view(MARIADB_CLIENT_VERSION_STR)));
  EXPECT_NE(lib.Fmysql_sqlstate, nullptr);
  EXPECT_NE(lib.Fmysql_ssl_set, nullptr);
  EXPECT_NE(lib.Fmariadb_get_infov, nullptr);
  EXPECT_EQ(lib.Fmysql_connect, nullptr);      // only before 4.0
  EXPECT_EQ(lib.Fmysql_server_init, nullptr);  // only for the embedded build
  lib.Unload();
  // Unload has to null the entry pointers along with the handle, since an entry kept after the
  // library is unmapped would point at code that is gone.
  EXPECT_EQ(lib.GethDLL(), nullptr);
  EXPECT_EQ(lib.Fmysql_real_connect, nullptr);
  EXPECT_EQ(lib.Fmariadb_get_infov, nullptr);
}

// Sets the version the stand-ins report for the time of a test.
class TStubVersion {
 public:
  // The 1 makes setenv replace a value that is already there. The destructor removes the variable
  // and does not restore an earlier value, so two of these objects must not be nested: the end of
  // the inner one would leave the outer one without its version.
  explicit TStubVersion(const char* AVersion) { ::setenv("QX_MYSQL_STUB_VERSION", AVersion, 1); }
  ~TStubVersion() { ::unsetenv("QX_MYSQL_STUB_VERSION"); }
};

// One TMySQLLib goes through all cases, so each Load must also clear what the case before
// resolved. For example, 3.23.14 finds mysql_connect and the next case, 4.0.0, must have it null
// again.
TEST(MySQLLib, TheClientVersionGatesTheEntries) {
  struct TCase {
    const char* Stub;
    const char* Version;
    // Otherwise the expected error: 1101 when the version itself is refused, 315 when the version
    // is accepted but the library lacks entries that such a client must have.
    int Code;  // 0: loads
    bool Connect, SSLSet, SQLState, RealEscape, CharsetInfo, SetCharset;
  };
  // The rows sit on the edges of the gates: 3.19.9 is refused and 3.20.0 loads, mysql_connect
  // gives way to mysql_ssl_set at 4.0.0, and the same QX_MYSQL_STUB40 file loads as 4.1.0 but
  // fails as 4.1.1, where the SQLSTATE entries become mandatory. The version 6.2 has only two
  // parts and must still be parsed.
  const TCase cases[] = {
      {QX_MYSQL_STUB, "3.19.9", 1101, false, false, false, false, false, false},
      {QX_MYSQL_STUB, "3.20.0", 0, true, false, false, false, false, false},
      {QX_MYSQL_STUB, "3.23.14", 0, true, false, false, true, false, false},
      {QX_MYSQL_STUB, "4.0.0", 0, false, true, false, true, false, false},
      {QX_MYSQL_STUB40, "4.1.0", 0, false, true, false, true, false, false},
      {QX_MYSQL_STUB40, "4.1.1", 315, false, false, false, false, false, false},
      {QX_MYSQL_STUB, "5.0.7", 0, false, true, true, true, false, true},
      {QX_MYSQL_STUB, "5.0.10", 0, false, true, true, true, true, true},
      // Newer than the clients the gate once knew: loads.
      {QX_MYSQL_STUB, "6.2", 0, false, true, true, true, true, true},
      {QX_MYSQL_STUB, "10.11.19", 0, false, true, true, true, true, true},
  };
  TMySQLLib lib(nullptr);
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Stub) + " " + c.Version);
    // Must be set before Load, which asks the library for its version and gates the entries by the
    // answer.
    TStubVersion version(c.Version);
    try {
      lib.Load(String(), Utf8ToString(c.Stub), String(), String());
      // Reached only if Load did not throw, so a case that expects an error is reported here.
      EXPECT_EQ(c.Code, 0) << "loaded";
    } catch (const EQXException& e) {
      EXPECT_EQ(e.GetQXCode(), c.Code) << Utf8Encode(e.GetMessage());
      if (c.Code == 1101) {
        // The refusal names the version as a number in square brackets, in the form QXVerStr2Int
        // gives, where for instance 4.1.0 is 401000000.
        EXPECT_NE(e.GetMessage().find(Utf8ToString("[" + std::to_string(QXVerStr2Int(std::string_view(c.Version))) + "]")),
                  String::npos)
            << Utf8Encode(e.GetMessage());
      } else {
        // A 4.1.1 client must have them all.
        for (const char16_t* name : {u"mysql_sqlstate", u"mysql_warning_count", u"mysql_more_results",
                                     u"mysql_next_result"})
          EXPECT_NE(e.GetMessage().find(name), String::npos) << Utf8Encode(e.GetMessage());
      }
      // A failed Load must leave the object as if nothing had been loaded, because the next case
      // uses it again without an Unload.
      EXPECT_EQ(lib.GethDLL(), nullptr);
      EXPECT_EQ(lib.Fmysql_init, nullptr);
      continue;
    }
    EXPECT_EQ(lib.GetVersion(), QXVerStr2Int(std::string_view(c.Version)));
    EXPECT_EQ(lib.Fmysql_connect != nullptr, c.Connect);
    EXPECT_EQ(lib.Fmysql_ssl_set != nullptr, c.SSLSet);
    EXPECT_EQ(lib.Fmysql_sqlstate != nullptr, c.SQLState);
    // Shares the SQLState column because both entries are gated at the same version, 4.1.1.
    EXPECT_EQ(lib.Fmysql_more_results != nullptr, c.SQLState);
    EXPECT_EQ(lib.Fmysql_real_escape_string != nullptr, c.RealEscape);
    EXPECT_EQ(lib.Fmysql_get_character_set_info != nullptr, c.CharsetInfo);
    EXPECT_EQ(lib.Fmysql_set_character_set != nullptr, c.SetCharset);
    EXPECT_NE(lib.Fmysql_real_connect, nullptr);  // every client connects through it
    EXPECT_EQ(lib.Fmariadb_get_infov, nullptr);
    lib.Unload();
  }
}

TEST(MySQLLib, CandidatesAVendorHomeAndAMissingFile) {
  // The process id in the directory name keeps test processes that run at the same time out of
  // each other's files.
  const std::filesystem::path home =
      std::filesystem::temp_directory_path() / ("qxmysqlhome" + std::to_string(::getpid()));
  std::filesystem::create_directories(home / "lib");
  // The stub is copied under the name of the real client, so only the directory and the reported
  // version can tell which of the two was loaded. Overwriting lets the test pass over a copy left
  // by an earlier run with the same process id.
  std::filesystem::copy_file(QX_MYSQL_STUB, home / "lib" / "libmariadb.so.3",
                             std::filesystem::copy_options::overwrite_existing);
  TStubVersion version("5.1.2");
  TMySQLLib lib(nullptr);
  // With an empty name Load tries its default names below the home; with a given name it looks for
  // that one there. Both must end at the same file in the home's lib directory.
  for (const char16_t* vendorLib : {u"", u"libmariadb.so.3"}) {
    SCOPED_TRACE(Utf8Encode(vendorLib));
    lib.Load(Utf8ToString(home.string()), vendorLib, String(), String());
    EXPECT_EQ(lib.GetDLLName(), Utf8ToString((home / "lib" / "libmariadb.so.3").string()));
    EXPECT_EQ(lib.GetVersionStr(), u"5.1.2");  // the stand-in's, not the system client's
    lib.Unload();
  }
  std::filesystem::remove_all(home);
  try {
    lib.Load(String(), u"libqx_no_such_mysql.so.3", String(), String());
    ADD_FAILURE() << "loaded";
  } catch (const EQXException& e) {
    // 314 is the error for a library that could not be loaded at all, as opposed to 1101 and 315,
    // which come after its file was opened.
    EXPECT_EQ(e.GetQXCode(), 314);
    EXPECT_NE(e.GetMessage().find(u"libqx_no_such_mysql.so.3"), String::npos) << Utf8Encode(e.GetMessage());
  }
}

TEST(MySQLLib, AnEmbeddedBuildIsToldByItsName) {
  struct TCase {
    const char16_t* Name;
    bool Embedded;
  };
  // What counts is a "d" at the end of the file name before its .so or .dll suffix, in either
  // letter case and with a version after .so allowed. The ".d" of a directory does not count. In
  // libsod.so.x the extension is ".x", so the name before it is "libsod.so", which ends in "o".
  const TCase cases[] = {
      {u"/usr/lib/x86_64-linux-gnu/libmariadbd.so.19", true}, {u"libmariadb.so.3", false},
      {u"libmysqld.so", true},   {u"libmysql.so.21.2.0", false},
      {u"C:\\mysql-5.1\\bin\\libmysqld.dll", true}, {u"C:\\mysql-5.1\\bin\\libmysql.dll", false},
      {u"LIBMYSQLD.DLL", true},  {u"/opt/my.sql.d/libmysql.so", false},
      {u"/opt/libmysqld", false},  // no extension
      {u"libsod.so.x", false},     // not a shared-object suffix: the extension ".x"
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.Name));
    // The decision is made from the text alone, so none of these files has to exist.
    EXPECT_EQ(TMySQLLib::IsEmbeddedName(c.Name), c.Embedded);
  }
}

// The stand-in's recorders, through a handle of the test's own that keeps it loaded.
struct TStubRecorder {
  // The loader maps a file once per process and counts its users, so this handle and that of
  // TMySQLLib share the same recorder variables. Without it, Unload would drop the last reference
  // and the count of end calls could not be read afterwards.
  void* Handle = ::dlopen(QX_MYSQL_STUBD, RTLD_NOW);
  ~TStubRecorder() { ::dlclose(Handle); }
  // The text is copied into a std::string, so the result does not change when a later start
  // records new arguments.
  std::string InitArgs() const {
    return reinterpret_cast<const char* (*)()>(::dlsym(Handle, "qx_stub_server_init_args"))();
  }
  int EndCalls() const { return reinterpret_cast<int (*)()>(::dlsym(Handle, "qx_stub_server_end_calls"))(); }
};

// Checks that each server start is paired with exactly one end, by comparing the stub's running
// count before and after, and that the semicolon lists reach the server as separate arguments.
TEST(MySQLLib, TheEmbeddedBuildStartsItsServerWithTheListsAndEndsItAtUnload) {
  struct TCase {
    const char16_t* Args;
    const char16_t* Groups;
    const char* Recorded;
  };
  // The recorded text is the argument count, the arguments, then the groups. "server" is put in
  // front as the first argument, where a program name stands, and is counted: " --a ; ;--b" is
  // trimmed, loses its empty item and gives 3 with server, --a and --b. An empty group list is
  // passed as a null pointer.
  const TCase cases[] = {
      {u"", u"", "1|server|groups=null"},
      {u"--datadir=/d;--skip-networking", u"server;embedded", "3|server|--datadir=/d|--skip-networking|server|embedded"},
      {u" --a ; ;--b", u"g", "3|server|--a|--b|g"},
  };
  TStubRecorder recorder;
  ASSERT_NE(recorder.Handle, nullptr) << ::dlerror();
  TStubVersion version("5.0.23");
  TMySQLLib lib(nullptr);
  for (const TCase& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.Args));
    // The count runs on over the cases and is not reset, so only the difference to this value
    // means something.
    const int ends = recorder.EndCalls();
    lib.Load(String(), u"" QX_MYSQL_STUBD, c.Args, c.Groups);
    EXPECT_TRUE(lib.GetMySQLEmbedded());
    EXPECT_TRUE(lib.GetMySQLEmbeddedInit());
    EXPECT_EQ(recorder.InitArgs(), c.Recorded);
    // Not looked for in an embedded build.
    EXPECT_EQ(lib.Fmysql_ssl_set, nullptr);
    EXPECT_EQ(lib.Fmysql_get_ssl_cipher, nullptr);
    EXPECT_NE(lib.Fmysql_thread_init, nullptr);
    lib.Unload();
    EXPECT_EQ(recorder.EndCalls(), ends + 1);
    EXPECT_FALSE(lib.GetMySQLEmbeddedInit());
  }
  // Loading again ends the running server before its file is freed.
  int ends = recorder.EndCalls();
  lib.Load(String(), u"" QX_MYSQL_STUBD, String(), String());
  lib.Load(String(), u"" QX_MYSQL_STUBD, String(), String());
  EXPECT_EQ(recorder.EndCalls(), ends + 1);
  lib.Unload();
  // Two servers were started since the count was taken: the second Load ended the first one and
  // this Unload ended the other.
  EXPECT_EQ(recorder.EndCalls(), ends + 2);
  // A server that does not start: 1104, nothing stays loaded, nothing is ended.
  ends = recorder.EndCalls();
  try {
    // The stub refuses to start when it is given this argument.
    lib.Load(String(), u"" QX_MYSQL_STUBD, u"--qx-fail", String());
    ADD_FAILURE() << "loaded";
  } catch (const EQXException& e) {
    EXPECT_EQ(e.GetQXCode(), 1104);
    EXPECT_EQ(e.GetMessage(),
              u"[Quonix][Phys][MySQL]-1104. Failed to initialize embedded server.\r\nSee MySQL log files for details");
  }
  EXPECT_EQ(lib.GethDLL(), nullptr);
  EXPECT_FALSE(lib.GetMySQLEmbeddedInit());
  // Ending is tied to a successful start, so the failed one must not add a call.
  EXPECT_EQ(recorder.EndCalls(), ends);
}

// =============================================================================================
// Old clients

TEST(MySQLSessionOfOldClients, WorkWithoutTheEntriesTheyLack) {
  // 4.1.0 is the highest version in the gate table under which this stub loads; as 4.1.1 it would
  // be refused with 315 for lacking mysql_sqlstate, mysql_next_result and their like.
  TStubVersion version("4.1.0");
  TMySQLLib lib(nullptr);
  lib.Load(String(), u"" QX_MYSQL_STUB40, String(), String());
  TMySQLSession session(&lib, nullptr);
  // Init comes before Connect in both session tests.
  session.Init();
  session.Connect("h", "u", "p", "shop", 3306, 0);
  EXPECT_EQ(session.GetClientVersion(), 401000000);
  EXPECT_EQ(session.GetServerVersion(), 400200000);
  // Without mysql_next_result the session must answer that there is no further result instead of
  // calling a null entry.
  EXPECT_FALSE(session.NextResult());
  EXPECT_FALSE(session.MoreResults());
  EXPECT_FALSE(session.GetHasMoreResults());
  EXPECT_EQ(session.GetWarningCount(), 0u);
  EXPECT_EQ(session.GetDB(), "shop");  // what the session selected: the client cannot tell
  MY_CHARSET_INFO info;
  // Filled with ones first, so that the zero number and null name checked below can only have been
  // written by GetCharacterSetInfo.
  std::memset(&info, 0xFF, sizeof(info));
  session.GetCharacterSetInfo(info);
  EXPECT_EQ(info.number, 0u);
  EXPECT_EQ(info.csname, nullptr);
}

// The client is 4.1.1, below 5.0.7 where mysql_set_character_set appears, so the session has to
// send SQL. The wording depends on the server's version, not on the client's.
TEST(MySQLSessionOfOldClients, SwitchTheCharacterSetByAStatementForTheServersVersion) {
  struct TCase {
    const char* Server;
    const char* Name;
    const char* Statement;
    TQXEncoding Encoding;
  };
  // A 4.0 server gets SET CHARACTER SET and a 4.1 server gets SET NAMES. The name is sent as it
  // was written, with quotes doubled, while the encoder takes UTF-8 for the utf8 names in either
  // letter case and ANSI for the others here.
  const TCase cases[] = {
      {"4.0.20", "latin1", "SET CHARACTER SET 'latin1'", TQXEncoding::ecANSI},
      {"4.0.20", "it's", "SET CHARACTER SET 'it''s'", TQXEncoding::ecANSI},  // escaped
      {"4.1.22", "utf8", "SET NAMES 'utf8'", TQXEncoding::ecUTF8},
      {"4.1.22", "UTF8MB4", "SET NAMES 'UTF8MB4'", TQXEncoding::ecUTF8},
  };
  TStubVersion version("4.1.1");
  TMySQLLib lib(nullptr);
  lib.Load(String(), u"" QX_MYSQL_STUB, String(), String());
  // Looked up through lib, so it reads the statement recorded by the same loaded copy that the
  // session talks to.
  auto lastQuery = reinterpret_cast<const char* (*)()>(lib.GetProc(u"qx_stub_last_query", false));
  ASSERT_NE(lastQuery, nullptr);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    ::setenv("QX_MYSQL_STUB_SERVER", c.Server, 1);
    // A new session for each case, connected after the variable is set, so that it meets the
    // server version of its own case.
    TMySQLSession session(&lib, nullptr);
    session.Init();
    session.Connect("h", "u", "p", "", 3306, 0);
    session.SetCharacterSetName(c.Name);
    EXPECT_EQ(std::string(lastQuery()), c.Statement);
    EXPECT_EQ(session.GetCharacterSetName(), c.Name);  // the client has no name of its own
    EXPECT_EQ(session.GetEncoder().GetEncoding(), c.Encoding);
  }
  ::unsetenv("QX_MYSQL_STUB_SERVER");
}

// =============================================================================================
// Native errors

TEST(MySQLNativeException, ErrorNumbersGiveKindsAndMissingObjectsTheirNames) {
  struct TCase {
    unsigned ErrorNo;
    const char16_t* Message;
    K Kind;
    const char16_t* ObjName;
  };
  // Only the kind for missing objects yields a name, taken from between the quotes: 'bob' in 1045
  // and 'PRIMARY' in 1062 are quoted too but must not be reported as objects.
  const TCase cases[] = {
      {1045, u"Access denied for user 'bob'@'localhost' (using password: YES)", K::ekUserPwdInvalid, u""},
      {1146, u"Table 'shop.items' doesn't exist", K::ekObjNotExists, u"shop.items"},
      {1051, u"Unknown table 'shop.t'", K::ekObjNotExists, u"shop.t"},
      {1305, u"FUNCTION shop.f does not exist", K::ekObjNotExists, u""},  // no quotes, no name
      {1146, u"Table 'unclosed does not exist", K::ekObjNotExists, u""},
      {1062, u"Duplicate entry '1' for key 'PRIMARY'", K::ekUKViolated, u""},
      {1205, u"Lock wait timeout exceeded; try restarting transaction", K::ekRecordLocked, u""},
      {1216, u"Cannot add or update a child row", K::ekFKViolated, u""},
      {1217, u"Cannot delete or update a parent row", K::ekFKViolated, u""},
      {1451, u"Cannot delete or update a parent row: a foreign key constraint fails", K::ekFKViolated, u""},
      {1452, u"Cannot add or update a child row: a foreign key constraint fails", K::ekFKViolated, u""},
      {1318, u"Incorrect number of arguments for PROCEDURE shop.p", K::ekInvalidParams, u""},
      {2002, u"Can't connect to server on '127.0.0.1' (111)", K::ekServerGone, u""},
      {2003, u"Can't connect to MySQL server on 'h' (111)", K::ekServerGone, u""},
      {2006, u"MySQL server has gone away", K::ekServerGone, u""},
      {2013, u"Lost connection to server during query", K::ekServerGone, u""},
      {1064, u"You have an error in your SQL syntax", K::ekOther, u""},
      {1317, u"Query execution was interrupted", K::ekOther, u""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.ErrorNo);
    // Starts with a value so that the cases without a name prove the function clears it rather
    // than leaving it alone.
    String objName = u"stale";
    EXPECT_EQ(MySQLErrorKind(c.ErrorNo, c.Message, objName), c.Kind);
    EXPECT_EQ(objName, c.ObjName);
  }
}

TEST(MySQLNativeException, SyntaxErrorsPointAtTheirFragmentOrLine) {
  // Ends with the opening quote, so whatever a case appends is the fragment itself, followed by
  // its closing quote and the line number.
  const String head = u"You have an error in your SQL syntax; check the manual that corresponds to your MariaDB "
                      u"server version for the right syntax to use near '";
  struct TCase {
    String Message;
    const char16_t* Command;
    // Counted from 1. 0 means a syntax error whose place could not be found, -1 a message that has
    // no "near" part at all.
    int Offset;
    K Kind;
  };
  const TCase cases[] = {
      {head + u"FORM t' at line 1", u"SELECT * FORM t", 10, K::ekOther},
      // The fragment holds quotes: it ends at the message's last one.
      {head + u"'a' b' at line 1", u"SELECT 'x' 'a' b", 12, K::ekOther},
      // A one-character fragment is a fragment too.
      {head + u")' at line 1", u"SELECT (1))", 11, K::ekOther},
      // Spanning lines, as the server got them (LF) or in the program's line ends (CR LF).
      {head + u"FORM\nt' at line 2", u"SELECT *\nFORM\nt", 10, K::ekOther},
      {head + u"FORM\nt' at line 2", u"SELECT *\r\nFORM\r\nt", 11, K::ekOther},
      // Not in the command's text (it was expanded before sending): the line's start.
      {head + u"= 2' at line 3", u"SELECT 1\r\nFROM DUAL\r\nWHERE 1 = = :P", 22, K::ekOther},
      {head + u"= 2' at line 3", u"SELECT 1\nFROM DUAL\nWHERE 1 = = :P", 20, K::ekOther},
      {head + u"= 2' at line 3", u"SELECT 1\rFROM DUAL\rWHERE 1 = = :P", 20, K::ekOther},
      {head + u"= 2' at line 1", u"SELECT 1 = = :P", 0, K::ekOther},
      {head + u"= 2' at line 9", u"SELECT 1\nFROM DUAL", 0, K::ekOther},
      {head + u"= 2' at line 2", u"SELECT 1\n", 0, K::ekOther},  // line 2 is empty
      {head + u"= 2' at line x", u"SELECT 1\nX", 0, K::ekOther},
      {head + u"' at line 1", u"SELECT 1 +", 0, K::ekOther},  // at the end: nothing quoted
      // A parameter marker the server got.
      {head + u"? FROM DUAL' at line 1", u"SELECT ? FROM DUAL", 8, K::ekInvalidParams},
      {u"You have an error in your SQL syntax near 'FORM t' at line 1", u"SELECT * FORM t", 10, K::ekOther},
      {u"syntax error, unexpected end of input", u"SELECT", -1, K::ekOther},
      {head, u"SELECT", 0, K::ekOther},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.Message) + " / " + Utf8Encode(c.Command));
    // The function changes the kind only when the fragment starts with a parameter marker, so the
    // neutral value has to be set before each call.
    K kind = K::ekOther;
    EXPECT_EQ(MySQLSyntaxErrorOffset(c.Message, c.Command, kind), c.Offset);
    EXPECT_EQ(kind, c.Kind);
  }
}

TEST(MySQLNativeException, AStoredExceptionComesBackWithItsItemsAndSQLStates) {
  EMySQLNativeException e(u"Duplicate entry '1' for key 'PRIMARY'");
  EXPECT_EQ(e.GetMessage(), u"[Quonix][Phys][MySQL] Duplicate entry '1' for key 'PRIMARY'");
  EXPECT_EQ(e.GetQXCode(), 1100);
  // AppendError takes the level, code, message, object name, kind, command text offset and row
  // index, in that order. It returns the base item type, and the cast relies on this exception
  // creating items of the MySQL class, which alone carry an SQLSTATE.
  auto* first = static_cast<TQXMySQLError*>(
      e.AppendError(1, 1062, u"Duplicate entry '1' for key 'PRIMARY'", String(), K::ekUKViolated, -1, -1));
  first->SetSQLState(u"23000");
  // Every field differs from its neutral value and the text has a non-ASCII letter, so a field
  // that is dropped or a wrong encoding shows up after loading.
  auto* second = static_cast<TQXMySQLError*>(
      e.AppendError(2, 1064, u"near '\u00e9'", u"obj", K::ekInvalidParams, 12, 3));
  second->SetSQLState(u"42000");
  e.AppendError(3, 1265, u"Data truncated", u"Warning", K::ekServerOutput, -1, -1);  // no SQLSTATE
  for (int format = 0; format < 2; ++format) {
    SCOPED_TRACE(format == 0 ? "binary" : "XML");
    std::unique_ptr<TObject> obj =
        format == 0 ? StoreAndLoad<TQXBinStorage>(&e, u"MySQLNativeException")
                    : StoreAndLoad<TQXXMLStorage>(&e, u"MySQLNativeException");
    // The loaded object must have the exception's own class again, not just a base class. It stays
    // owned by obj, so back is valid only within this pass.
    auto* back = dynamic_cast<EMySQLNativeException*>(obj.get());
    ASSERT_NE(back, nullptr);
    // The stored message already has its prefix; loading must not put a second one in front.
    EXPECT_EQ(back->GetMessage(), e.GetMessage());
    EXPECT_EQ(back->GetQXCode(), 1100);
    // Asserted, not merely expected, because the loop below indexes the loaded items up to this
    // count.
    ASSERT_EQ(back->GetErrorCount(), 3);
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      ASSERT_NE(dynamic_cast<TQXMySQLError*>(back->GetErrors(i)), nullptr);
      const TQXMySQLError& a = *back->GetMySQLErrors(i);
      const TQXMySQLError& b = *e.GetMySQLErrors(i);
      EXPECT_EQ(a.GetSQLState(), b.GetSQLState());
      EXPECT_EQ(a.GetErrorCode(), b.GetErrorCode());
      EXPECT_EQ(a.GetMessage(), b.GetMessage());
      EXPECT_EQ(a.GetObjName(), b.GetObjName());
      EXPECT_EQ(a.GetKind(), b.GetKind());
      EXPECT_EQ(a.GetLevel(), b.GetLevel());
      EXPECT_EQ(a.GetCommandTextOffset(), b.GetCommandTextOffset());
      EXPECT_EQ(a.GetRowIndex(), b.GetRowIndex());
    }
  }
  // Assign copies the SQLSTATE from an item of the same class only.
  TQXMySQLError copy;
  copy.Assign(*second);
  EXPECT_EQ(copy.GetSQLState(), u"42000");
  EXPECT_EQ(copy.GetCommandTextOffset(), 12);
  // The source is a plain base item: its common fields replace those of the copy, while the
  // SQLSTATE from the earlier Assign stays, since the source has none to give.
  copy.Assign(TQXDBError(2, 5, u"plain", u"o", K::ekOther, 1, 0));
  EXPECT_EQ(copy.GetMessage(), u"plain");
  EXPECT_EQ(copy.GetSQLState(), u"42000");
}

}  // namespace
}  // namespace QuonixTest
