// The stand-in Advantage engine through raw calls, as the driver calls an engine: what each build
// exports, its version, logins, lost connections, SQL and transactions (read back through SQLite),
// the per-thread last error, injected failures, the call log and the entries not built yet.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "ads_standin.h"
#include "uQXPhysADSCli.h"
#include "uQXTestTempFolder_fixture.h"

namespace {

using namespace Quonix;

// One build of the stand-in, opened as the loader opens it.
class TEngineLib {
 public:
  // RTLD_NOW resolves every symbol here, so a build with an unmet dependency fails at load and not
  // in the middle of a test. RTLD_LOCAL keeps its names out of the global scope, because the
  // builds export the same entry names and must not resolve to one another.
  explicit TEngineLib(const char* AFile) : FLib(dlopen(AFile, RTLD_NOW | RTLD_LOCAL)) {
    // Throwing from the constructor means the destructor doesn't run, so dlclose is not reached
    // with a null handle.
    if (!FLib) throw std::runtime_error(dlerror());
  }
  // Function pointers taken through Get point into the library and must not be used after this.
  ~TEngineLib() { dlclose(FLib); }
  // Each object owns one dlopen reference. A copy would release that same reference a second time.
  TEngineLib(const TEngineLib&) = delete;
  TEngineLib& operator=(const TEngineLib&) = delete;
  bool Has(const char* AName) const { return dlsym(FLib, AName) != nullptr; }
  template <class F>
  F Get(const char* AName) const {
    // The cast is unchecked: F must match the entry's real signature, since a mismatch compiles
    // and then makes a broken call.
    auto f = reinterpret_cast<F>(dlsym(FLib, AName));
    if (!f) throw std::runtime_error(std::string("the stand-in lacks ") + AName);
    return f;
  }

 private:
  // Not null once the constructor has finished.
  void* FLib;
};

// Pastes N into the pointer type TN and quotes it as the symbol name, so QX_ADS(AdsSkip) becomes
// Lib.Get<TAdsSkip>("AdsSkip"). It uses whatever is called Lib in scope: the fixture's member in
// most tests, a local in the builds test. A missing entry throws instead of calling a null
// pointer.
#define QX_ADS(N) Lib.Get<T##N>(#N)

// The result points into the string's own buffer. A temporary made from a literal lives until the
// end of the full expression, so Text("id") may be passed straight to a call but not kept. Use it
// for input arguments, as the const is cast away.
UNSIGNED8* Text(const std::string& AText) { return reinterpret_cast<UNSIGNED8*>(const_cast<char*>(AText.c_str())); }
// The field parameter takes either a name or a number through one pointer type. A number travels
// as the pointer's value and counts from 1, so FieldNo(2) is the second column.
ADSFIELD FieldNo(uintptr_t ANo) { return reinterpret_cast<ADSFIELD>(ANo); }

// The modern build, reset, with a folder of the test's own for its databases.
class ADSStandin : public ::testing::Test {
 protected:
  // Members are built before this body runs: Lib loads the engine, Folder makes the directory,
  // FLiveBefore counts the handles, and then the reset clears what an earlier test left in the
  // engine.
  ADSStandin() : Lib(QX_ADS_MODERN), Folder("qxads") { Lib.Get<void (*)()>("qxads_reset")(); }
  // Leak check: a test must close each cursor, statement and connection it opened. The body runs
  // before the members are destroyed, so the library is still loaded for the call. A test that an
  // ASSERT ends early can fail here as well, as a consequence of the first failure.
  ~ADSStandin() override { EXPECT_EQ(Live(), FLiveBefore); }

  int Live() const { return Lib.Get<int (*)()>("qxads_live_handles")(); }
  // Returns the same path on each call, so two connections in one test share one database.
  std::string Dictionary() const { return (Folder.Path() / "shop.add").string(); }
  // Reads the error of the thread that calls it, so it has to run on the thread whose call failed.
  std::string LastError(UNSIGNED32* ACode = nullptr) const {
    UNSIGNED32 code = 0;
    UNSIGNED8 buf[601] = {};
    // In and out: the buffer's capacity goes in and the text's length comes back, which is what
    // the returned string is built from.
    UNSIGNED16 len = sizeof buf;
    EXPECT_EQ(QX_ADS(AdsGetLastError)(&code, buf, &len), AE_SUCCESS);
    if (ACode) *ACode = code;
    return std::string(reinterpret_cast<char*>(buf), len);
  }
  // Returns the engine's code unchecked, so that tests can also expect a refused login. Each
  // successful call needs an AdsDisconnect.
  UNSIGNED32 Connect(const std::string& APath, ADSHANDLE& AConn, const char* AUser = "", const char* APassword = "") {
    return QX_ADS(AdsConnect60)(Text(APath), 1, Text(AUser), Text(APassword), 0, &AConn);
  }
  // Runs the text on a statement of its own. The cursor outlives that statement, so a caller who
  // passes ACursor must close it with AdsCloseTable; without ACursor any cursor is closed here to
  // keep the handle count level. Tests read LastError after this returns, so they also rely on the
  // successful close leaving the error of the failed execution in place.
  UNSIGNED32 ExecDirect(ADSHANDLE AConn, const std::string& ASql, ADSHANDLE* ACursor = nullptr) {
    ADSHANDLE stmt = 0;
    EXPECT_EQ(QX_ADS(AdsCreateSQLStatement)(AConn, &stmt), AE_SUCCESS);
    ADSHANDLE cursor = 0;
    const UNSIGNED32 rc = QX_ADS(AdsExecuteSQLDirect)(stmt, Text(ASql), &cursor);
    // Written even when it is 0, so a caller's variable doesn't keep an old handle after a
    // statement without rows or a failed one.
    if (ACursor)
      *ACursor = cursor;
    else if (cursor)
      QX_ADS(AdsCloseTable)(cursor);
    EXPECT_EQ(QX_ADS(AdsCloseSQLStatement)(stmt), AE_SUCCESS);
    return rc;
  }
  // The rows SQLite holds for a query on the file, one "a|b" text per row.
  static std::vector<std::string> Stored(const std::string& AFile, const char* ASql) {
    // Opens a connection of its own, so it sees what has been committed and not another
    // connection's pending changes. A file that can't be opened gives an empty list, which the
    // backup test uses for backups that must leave no copy; the read-only flag keeps SQLite from
    // creating the file.
    sqlite3* db = nullptr;
    std::vector<std::string> rows;
    if (sqlite3_open_v2(AFile.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      // The callback has no captures so that it converts to SQLite's C function pointer; the
      // vector reaches it through the void pointer. Returning 0 lets the query go on to the next
      // row.
      sqlite3_exec(
          db, ASql,
          [](void* AOut, int AN, char** AValues, char**) {
            std::string row;
            // SQL nulls arrive as null pointers and become the word NULL: the values 7 and null
            // give "7|NULL".
            for (int i = 0; i < AN; ++i) row += (i ? "|" : "") + std::string(AValues[i] ? AValues[i] : "NULL");
            static_cast<std::vector<std::string>*>(AOut)->push_back(row);
            return 0;
          },
          &rows, nullptr);
    }
    // Also reached after a failed open, since SQLite may hand out a handle then too; closing a
    // null one does nothing.
    sqlite3_close(db);
    return rows;
  }

  // Must stay the first member. Live() needs it while FLiveBefore is initialised, and being
  // destroyed last keeps the engine loaded until the others are gone.
  TEngineLib Lib;
  QuonixTest::TQXTestTempFolder Folder;
  // The baseline for the destructor's check. Comparing with it, and not with zero, keeps handles
  // leaked by an earlier test from failing this one.
  int FLiveBefore = Live();
};

// Uses no fixture because it opens each build in turn; the local Lib is the one QX_ADS picks up.
TEST(ADSStandinBuilds, EachBuildExportsItsEntriesAndReportsItsVersion) {
  struct TCase {
    const char* File;
    bool Optional;  // the optional entries are exported
    const char* Missing;  // a required entry left out, or null
    UNSIGNED32 Major, Minor;
  };
  const TCase cases[] = {
      {QX_ADS_MODERN, true, nullptr, 10, 10},
      {QX_ADS_LEGACY_LIB, false, nullptr, 9, 1},
      {QX_ADS_NOREQUIRED, true, "AdsDecryptTable", 10, 10},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.File);
    TEngineLib Lib(c.File);
// QX_ADS_ENTRIES applies this macro to its list of entries, so an entry added there is checked
// here without further work. An optional entry must be present exactly when the case says so; a
// required one must be present unless it is the case's Missing. For the third case AdsDecryptTable
// gives strcmp 0, so Has must be false. The null test comes first because strcmp may not be given
// null.
#define QX_ADS_EXPECT_EXPORT(AName, AField, AOptional, AParams)                                    \
    EXPECT_EQ(Lib.Has(#AName), (AOptional) ? c.Optional : !(c.Missing && std::strcmp(c.Missing, #AName) == 0)) \
        << #AName;
    QX_ADS_ENTRIES(QX_ADS_EXPECT_EXPORT)
#undef QX_ADS_EXPECT_EXPORT
    UNSIGNED32 major = 0, minor = 0;
    UNSIGNED8 letter = 0, desc[200] = {};
    UNSIGNED16 len = sizeof desc;
    // An ASSERT, because the checks below read what this call writes.
    ASSERT_EQ(QX_ADS(AdsGetVersion)(&major, &minor, &letter, desc, &len), AE_SUCCESS);
    EXPECT_EQ(major, c.Major);
    EXPECT_EQ(minor, c.Minor);
    EXPECT_NE(std::string(reinterpret_cast<char*>(desc), len).find("stand-in"), std::string::npos);
  }
}

TEST_F(ADSStandin, ALoginIsCheckedAgainstTheDictionarysUsers) {
  // The user has to exist before the first connect, as the logins below are checked against it.
  Lib.Get<void (*)(const char*, const char*, const char*)>("qxads_add_user")(Dictionary().c_str(), "adssys", "s3cret");
  ADSHANDLE conn = 0;
  UNSIGNED32 code = 0;
  // A refused login gives no connection, so there is nothing to disconnect before the next
  // attempt.
  EXPECT_EQ(Connect(Dictionary(), conn, "adssys", "wrong"), AE_INVALID_LOGIN);
  LastError(&code);
  EXPECT_EQ(code, AE_INVALID_LOGIN);
  // User names match regardless of case: ADSSYS logs in as the adssys added above.
  EXPECT_EQ(Connect(Dictionary(), conn, "ADSSYS", "s3cret"), AE_SUCCESS);
  EXPECT_EQ(QX_ADS(AdsDisconnect)(conn), AE_SUCCESS);

  // Puts the password under two keys, one of them at the very start of the string, so the log
  // check below covers both places.
  const std::string connStr =
      "DDPassword=s3cret;Data Source=" + Dictionary() + ";User ID=adssys;Password=s3cret;ServerType=1";
  ASSERT_EQ(QX_ADS(AdsConnect101)(Text(connStr), nullptr, &conn), AE_SUCCESS);
  UNSIGNED8 path[261] = {};
  UNSIGNED16 len = sizeof path;
  ASSERT_EQ(QX_ADS(AdsGetConnectionPath)(conn, path, &len), AE_SUCCESS);
  // The path comes back as it stood in the Data Source key, without the rest of the connection
  // string.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(path), len), Dictionary());
  EXPECT_EQ(QX_ADS(AdsDisconnect)(conn), AE_SUCCESS);

  // The log never holds a password.
  const int calls = Lib.Get<int (*)()>("qxads_call_count")();
  // Goes through the whole log, so it covers the refused login, the good one and the connection
  // string.
  for (int i = 0; i < calls; ++i) {
    const std::string call = Lib.Get<const char* (*)(int)>("qxads_call")(i);
    EXPECT_EQ(call.find("s3cret"), std::string::npos) << call;
    EXPECT_EQ(call.find("wrong"), std::string::npos) << call;
  }
  // The refused login counts as a call too, so the two Connect calls give 2. The AdsConnect101
  // login is not counted under this name.
  EXPECT_EQ(Lib.Get<int (*)(const char*)>("qxads_calls_of")("AdsConnect60"), 2);
}

TEST_F(ADSStandin, StatementsStoreInSQLiteAndCursorsNavigateTheirRows) {
  ADSHANDLE conn = 0;
  ASSERT_EQ(Connect(Folder.Path().string(), conn), AE_SUCCESS);
  // Three statements in one text, all run by a single execution.
  ASSERT_EQ(ExecDirect(conn, "CREATE TABLE items (id INTEGER PRIMARY KEY, name CHAR(10), price DOUBLE);"
                             "INSERT INTO items VALUES (1, 'bolt', 0.25); INSERT INTO items VALUES (2, 'nut', 0.1)"),
            AE_SUCCESS);
  // A connection to a folder, not to a dictionary file, keeps its tables in qxads_free.sqlite
  // inside that folder.
  EXPECT_EQ(Stored((Folder.Path() / "qxads_free.sqlite").string(), "SELECT id, name FROM items ORDER BY id"),
            (std::vector<std::string>{"1|bolt", "2|nut"}));

  ADSHANDLE cursor = 0;
  ASSERT_EQ(ExecDirect(conn, "SELECT id, name, price FROM items ORDER BY id", &cursor), AE_SUCCESS);
  ASSERT_NE(cursor, 0u);
  UNSIGNED16 fields = 0, type = 0, eof = 0;
  UNSIGNED32 count = 0, length = 0;
  EXPECT_EQ(QX_ADS(AdsGetNumFields)(cursor, &fields), AE_SUCCESS);
  EXPECT_EQ(fields, 3);
  EXPECT_EQ(QX_ADS(AdsGetRecordCount)(cursor, 3, &count), AE_SUCCESS);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(QX_ADS(AdsGetFieldType)(cursor, FieldNo(2), &type), AE_SUCCESS);
  EXPECT_EQ(type, 4);  // STRING
  // The name is given in capitals though the column is in lower case, so lookup by name ignores
  // case. The length is the declared CHAR(10), not that of a stored value.
  EXPECT_EQ(QX_ADS(AdsGetFieldLength)(cursor, Text("NAME"), &length), AE_SUCCESS);
  EXPECT_EQ(length, 10u);

  // Moves to the last of the two rows, so the reads below expect id 2 and "nut".
  QX_ADS(AdsGotoBottom)(cursor);
  SIGNED32 id = 0;
  EXPECT_EQ(QX_ADS(AdsGetLong)(cursor, Text("id"), &id), AE_SUCCESS);
  EXPECT_EQ(id, 2);
  // A CHAR value is padded to its width; a buffer too small is told the length needed.
  UNSIGNED8 name[16] = {};
  // Capacity going in, length coming out. With 2 offered, the call fails and writes 10, the full
  // padded width.
  UNSIGNED32 nameLen = 2;
  EXPECT_EQ(QX_ADS(AdsGetString)(cursor, FieldNo(2), name, &nameLen, 0), AE_INSUFFICIENT_BUFFER);
  EXPECT_EQ(nameLen, 10u);
  // The failed call wrote over the capacity, so it has to be set again before the retry.
  nameLen = sizeof name;
  EXPECT_EQ(QX_ADS(AdsGetString)(cursor, FieldNo(2), name, &nameLen, 0), AE_SUCCESS);
  // Three letters and seven spaces make up the width of 10.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(name), nameLen), "nut       ");
  // Stepping past the last row is itself a success; the end shows through AdsAtEOF.
  EXPECT_EQ(QX_ADS(AdsSkip)(cursor, 1), AE_SUCCESS);
  EXPECT_EQ(QX_ADS(AdsAtEOF)(cursor, &eof), AE_SUCCESS);
  EXPECT_EQ(eof, 1);
  EXPECT_EQ(QX_ADS(AdsGetLong)(cursor, FieldNo(1), &id), 5022u);  // no current record at EOF
  // The cursor is still at the end here, yet the answer differs from the line above: a wrong field
  // number is reported ahead of the missing record.
  EXPECT_EQ(QX_ADS(AdsGetLong)(cursor, FieldNo(9), &id), 5072u);  // no such field
  EXPECT_EQ(QX_ADS(AdsCloseTable)(cursor), AE_SUCCESS);
  EXPECT_EQ(QX_ADS(AdsCloseTable)(cursor), 5018u);  // a stale handle is an error, not a crash

  EXPECT_EQ(QX_ADS(AdsDisconnect)(conn), AE_SUCCESS);
}

TEST_F(ADSStandin, SQLFailuresAre7200WithTheNativeErrorAndWhereTheyHappened) {
  ADSHANDLE conn = 0;
  ASSERT_EQ(Connect(Dictionary(), conn), AE_SUCCESS);
  // The second table references the first, which lets a case below break the foreign key with a
  // value that has no parent row.
  ASSERT_EQ(ExecDirect(conn, "CREATE TABLE p (id INTEGER PRIMARY KEY); CREATE TABLE c (p INTEGER REFERENCES p(id));"
                             "INSERT INTO p VALUES (1)"),
            AE_SUCCESS);
  struct TCase {
    const char* Sql;
    const char* Holds;  // the text holds "NativeError = <n>;" and this
  };
  // The location counts from 1 over the whole text, not within the failing statement. In the last
  // case "SELECT 1;" takes places 1 to 9, the second SELECT 11 to 16, and so nope starts at 18.
  const TCase cases[] = {
      {"SELECT * FROM nowhere", "NativeError = 7041; [Quonix stand-in] The table was not found: no such table: nowhere"},
      {"INSERT INTO p VALUES (1)", "NativeError = 7057; [Quonix stand-in] The key value supplied for p.id is not unique."},
      {"INSERT INTO c VALUES (2)", "NativeError = 7076;"},
      {"SELECT 1; SELECT nope FROM p", "NativeError = 2115; [Quonix stand-in] -- Location of error in the SQL statement is: 18 "},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Sql);
    UNSIGNED32 code = 0;
    EXPECT_EQ(ExecDirect(conn, c.Sql), AE_SQL_ERROR);
    const std::string text = LastError(&code);
    EXPECT_EQ(code, AE_SQL_ERROR);
    EXPECT_NE(text.find(c.Holds), std::string::npos) << text;
  }
  // Without referential integrity the child row goes in.
  ASSERT_EQ(QX_ADS(AdsDisableRI)(conn), AE_SUCCESS);
  // The same text that failed with 7076 above, so the setting alone makes the difference.
  EXPECT_EQ(ExecDirect(conn, "INSERT INTO c VALUES (2)"), AE_SUCCESS);
  EXPECT_EQ(QX_ADS(AdsDisconnect)(conn), AE_SUCCESS);
}

TEST_F(ADSStandin, TransactionsCommitAndRollBackInTheDatabase) {
  ADSHANDLE conn = 0;
  const std::string file = Dictionary();
  ASSERT_EQ(Connect(file, conn), AE_SUCCESS);
  ASSERT_EQ(ExecDirect(conn, "CREATE TABLE t (v INTEGER)"), AE_SUCCESS);
  // Starts at a value that no check below expects, so an output left unwritten would be noticed.
  UNSIGNED32 count = 9;

  ASSERT_EQ(QX_ADS(AdsBeginTransaction)(conn), AE_SUCCESS);
  ASSERT_EQ(ExecDirect(conn, "INSERT INTO t VALUES (1)"), AE_SUCCESS);
  ASSERT_EQ(QX_ADS(AdsCreateSavepoint)(conn, Text("sp1"), 0), AE_SUCCESS);
  ASSERT_EQ(ExecDirect(conn, "INSERT INTO t VALUES (2)"), AE_SUCCESS);
  // Naming a savepoint undoes the work after it, the row 2, and leaves the transaction open; that
  // is why the count below is still 1.
  ASSERT_EQ(QX_ADS(AdsRollbackTransaction80)(conn, Text("sp1"), 0), AE_SUCCESS);
  EXPECT_EQ(QX_ADS(AdsGetTransactionCount)(conn, &count), AE_SUCCESS);
  EXPECT_EQ(count, 1u);
  ASSERT_EQ(QX_ADS(AdsCommitTransaction)(conn), AE_SUCCESS);
  // Read after the commit, because Stored looks through another connection and would not see the
  // row earlier.
  EXPECT_EQ(Stored(file, "SELECT v FROM t"), std::vector<std::string>{"1"});

  ASSERT_EQ(QX_ADS(AdsBeginTransaction)(conn), AE_SUCCESS);
  ASSERT_EQ(ExecDirect(conn, "INSERT INTO t VALUES (3)"), AE_SUCCESS);
  // With no savepoint named, the whole transaction is rolled back and the count falls to 0.
  ASSERT_EQ(QX_ADS(AdsRollbackTransaction80)(conn, nullptr, 0), AE_SUCCESS);
  EXPECT_EQ(QX_ADS(AdsGetTransactionCount)(conn, &count), AE_SUCCESS);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(Stored(file, "SELECT v FROM t"), std::vector<std::string>{"1"});
  EXPECT_EQ(QX_ADS(AdsCommitTransaction)(conn), 5047u);  // none active
  EXPECT_EQ(QX_ADS(AdsDisconnect)(conn), AE_SUCCESS);
}

TEST_F(ADSStandin, LostConnectionsFailEveryCallAndPingDead) {
  ADSHANDLE conn = 0, stmt = 0;
  ASSERT_EQ(Connect(Dictionary(), conn), AE_SUCCESS);
  UNSIGNED16 alive = 0;
  EXPECT_EQ(QX_ADS(AdsIsConnectionAlive)(conn, &alive), AE_SUCCESS);
  EXPECT_EQ(alive, 1);
  // Affects the connections open at this moment; one opened later works as usual.
  Lib.Get<void (*)()>("qxads_lose_connections")();
  // The ping itself succeeds on a lost connection. The loss is in the output value, so a caller
  // must look at alive and not just at the return code.
  EXPECT_EQ(QX_ADS(AdsIsConnectionAlive)(conn, &alive), AE_SUCCESS);
  EXPECT_EQ(alive, 0);
  EXPECT_EQ(QX_ADS(AdsCreateSQLStatement)(conn, &stmt), AE_CONNECTION_LOST);
  EXPECT_EQ(QX_ADS(AdsBeginTransaction)(conn), AE_CONNECTION_LOST);
  // A new connection is not lost.
  ADSHANDLE other = 0;
  ASSERT_EQ(Connect(Dictionary(), other), AE_SUCCESS);
  EXPECT_EQ(ExecDirect(other, "SELECT 1"), AE_SUCCESS);
  EXPECT_EQ(QX_ADS(AdsDisconnect)(other), AE_SUCCESS);
  // A lost connection still holds its handle, so it has to be disconnected, and that succeeds.
  EXPECT_EQ(QX_ADS(AdsDisconnect)(conn), AE_SUCCESS);
}

TEST_F(ADSStandin, ControlsShapeWhatTheEngineAnswers) {
  ADSHANDLE conn = 0;
  ASSERT_EQ(Connect(Dictionary(), conn), AE_SUCCESS);
  // The installation row carries the server version set.
  Lib.Get<void (*)(const char*)>("qxads_set_server_version")("9.1.0.0");
  ADSHANDLE cursor = 0;
  ASSERT_EQ(ExecDirect(conn, "EXECUTE PROCEDURE sp_mgGetInstallInfo()", &cursor), AE_SUCCESS);
  UNSIGNED8 version[64] = {};
  UNSIGNED32 len = sizeof version;
  ASSERT_EQ(QX_ADS(AdsGetString)(cursor, FieldNo(4), version, &len, 0), AE_SUCCESS);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(version), len), "9.1.0.0");
  QX_ADS(AdsCloseTable)(cursor);

  // A failing next call answers once.
  Lib.Get<void (*)(const char*, unsigned, const char*)>("qxads_fail_next")("AdsBeginTransaction", 6624, "gone");
  EXPECT_EQ(QX_ADS(AdsBeginTransaction)(conn), 6624u);
  EXPECT_EQ(LastError(), "gone");
  EXPECT_EQ(QX_ADS(AdsBeginTransaction)(conn), AE_SUCCESS);
  // Closes the transaction the second begin opened, so the steps below start with none active.
  EXPECT_EQ(QX_ADS(AdsRollbackTransaction80)(conn, nullptr, 0), AE_SUCCESS);

  // Quiet, the engine logs no call but still fails the injected one.
  auto calls = [&] { return Lib.Get<int (*)(const char*)>("qxads_calls_of")("AdsBeginTransaction"); };
  const int logged = calls();
  Lib.Get<void (*)(int)>("qxads_set_quiet")(1);
  Lib.Get<void (*)(const char*, unsigned, const char*)>("qxads_fail_next")("AdsBeginTransaction", 6624, "gone");
  EXPECT_EQ(QX_ADS(AdsBeginTransaction)(conn), 6624u);
  EXPECT_EQ(QX_ADS(AdsBeginTransaction)(conn), AE_SUCCESS);
  EXPECT_EQ(QX_ADS(AdsRollbackTransaction80)(conn, nullptr, 0), AE_SUCCESS);
  // Two begins ran while quiet, the failed and the good one, and neither was added to the count.
  EXPECT_EQ(calls(), logged);
  // Logging has to be on again before the next begin, which must add exactly one.
  Lib.Get<void (*)(int)>("qxads_set_quiet")(0);
  EXPECT_EQ(QX_ADS(AdsBeginTransaction)(conn), AE_SUCCESS);
  EXPECT_EQ(calls(), logged + 1);
  EXPECT_EQ(QX_ADS(AdsRollbackTransaction80)(conn, nullptr, 0), AE_SUCCESS);

  // Free tables have no dictionary properties.
  ADSHANDLE freeConn = 0;
  ASSERT_EQ(Connect(Folder.Path().string(), freeConn), AE_SUCCESS);
  UNSIGNED8 prop[2];
  UNSIGNED16 propLen = sizeof prop;
  // This connection is to the folder and not to a dictionary file, which is what makes the
  // property call fail.
  EXPECT_EQ(QX_ADS(AdsDDGetDatabaseProperty)(freeConn, 103, prop, &propLen), AE_NOT_A_DICTIONARY);
  EXPECT_EQ(QX_ADS(AdsDisconnect)(freeConn), AE_SUCCESS);

  // Terminators are written only while they are on.
  UNSIGNED8 path[300];
  // Filling the buffer with 'x' shows whether the byte after the text was written: it becomes 0
  // with terminators on and stays 'x' with them off. The reported length leaves the terminator
  // out, so path[pathLen] is that byte. The order 1, 0 leaves the setting off after the loop.
  for (UNSIGNED16 on : {1, 0}) {
    std::memset(path, 'x', sizeof path);
    UNSIGNED16 pathLen = sizeof path;
    ASSERT_EQ(QX_ADS(AdsNullTerminateStrings)(on), AE_SUCCESS);
    ASSERT_EQ(QX_ADS(AdsGetConnectionPath)(conn, path, &pathLen), AE_SUCCESS);
    EXPECT_EQ(path[pathLen], on ? 0 : 'x');
  }
  EXPECT_EQ(QX_ADS(AdsDisconnect)(conn), AE_SUCCESS);
}

TEST_F(ADSStandin, ParametersBindByNameOrPositionAndValuesReadBackInTheEnginesForms) {
  ADSHANDLE conn = 0, stmt = 0, cursor = 0;
  const std::string file = Dictionary();
  ASSERT_EQ(Connect(file, conn), AE_SUCCESS);
  ASSERT_EQ(ExecDirect(conn, "CREATE TABLE ev (id INTEGER, name CHAR(20), d DATE, t TIME, ts TIMESTAMP, note MEMO)"),
            AE_SUCCESS);
  ASSERT_EQ(QX_ADS(AdsCreateSQLStatement)(conn, &stmt), AE_SUCCESS);
  // Mixes named parameters with an unnamed one. The ? is the fifth, so it has to be bound by
  // number below.
  ASSERT_EQ(QX_ADS(AdsPrepareSQL)(stmt, Text("INSERT INTO ev VALUES (:id, :name, :d, :t, ?, :note)")), AE_SUCCESS);
  std::u16string name = u"caf\u00e9";
  // A timestamp is a pair: the Julian day, then the milliseconds since midnight. Day 2451545 is
  // 2000-01-01, so 31 more is 1 February; 12 h + 34 min + 56 s + 789 ms is 43200000 + 2040000 +
  // 56000 + 789 = 45296789.
  const SIGNED32 stamp[2] = {2451545 + 31, 45296789};  // 2000-02-01 12:34:56.789
  ASSERT_EQ(QX_ADS(AdsSetLong)(stmt, Text("id"), 7), AE_SUCCESS);
  // A parameter's name may be given with its colon or without, and in either case, as :name, id
  // and D show. The length counts UTF-16 units, 4 here; SQLite then holds the text as UTF-8, where
  // the last letter takes two bytes.
  ASSERT_EQ(QX_ADS(AdsSetStringW)(stmt, Text(":name"), name.data(), static_cast<UNSIGNED32>(name.size())), AE_SUCCESS);
  ASSERT_EQ(QX_ADS(AdsSetJulian)(stmt, Text("D"), 2451545), AE_SUCCESS);  // 2000-01-01
  // 3600000 + 120000 + 3000 + 4 milliseconds, which is stored as 01:02:03.004.
  ASSERT_EQ(QX_ADS(AdsSetMilliseconds)(stmt, Text("t"), 3723004), AE_SUCCESS);
  // The length is in bytes: two 32-bit values make 8.
  ASSERT_EQ(QX_ADS(AdsSetTimeStampRaw)(stmt, FieldNo(5), const_cast<SIGNED32*>(stamp), 8), AE_SUCCESS);
  // An emptied memo is stored as null, as the NULL at the end of the row below shows.
  ASSERT_EQ(QX_ADS(AdsSetEmpty)(stmt, Text("note")), AE_SUCCESS);
  ASSERT_EQ(QX_ADS(AdsExecuteSQL)(stmt, &cursor), AE_SUCCESS);
  // An INSERT returns no rows, so there is no cursor to close.
  EXPECT_EQ(cursor, 0u);
  UNSIGNED32 affected = 0;
  // Given a statement instead of a cursor, the same entry answers the number of rows the statement
  // changed.
  EXPECT_EQ(QX_ADS(AdsGetRecordCount)(stmt, 3, &affected), AE_SUCCESS);
  EXPECT_EQ(affected, 1u);
  EXPECT_EQ(Stored(file, "SELECT id, name, d, t, ts, note FROM ev"),
            std::vector<std::string>{"7|caf\xC3\xA9|2000-01-01|01:02:03.004|2000-02-01 12:34:56.789|NULL"});
  // Cleared parameters are null.
  ASSERT_EQ(QX_ADS(AdsClearSQLParams)(stmt), AE_SUCCESS);
  ASSERT_EQ(QX_ADS(AdsExecuteSQL)(stmt, &cursor), AE_SUCCESS);
  EXPECT_EQ(Stored(file, "SELECT count(*) FROM ev WHERE id IS NULL AND d IS NULL"), std::vector<std::string>{"1"});
  ASSERT_EQ(QX_ADS(AdsCloseSQLStatement)(stmt), AE_SUCCESS);

  ASSERT_EQ(ExecDirect(conn, "SELECT name, d, t, ts, note FROM ev WHERE id = 7", &cursor), AE_SUCCESS);
  SIGNED32 julian = 0, ms = 0;
  EXPECT_EQ(QX_ADS(AdsGetJulian)(cursor, Text("d"), &julian), AE_SUCCESS);
  EXPECT_EQ(julian, 2451545);
  EXPECT_EQ(QX_ADS(AdsGetMilliseconds)(cursor, Text("t"), &ms), AE_SUCCESS);
  EXPECT_EQ(ms, 3723004);
  // A timestamp is read in halves, the day here and the time of day below, and gives back the two
  // numbers that were bound.
  EXPECT_EQ(QX_ADS(AdsGetJulian)(cursor, Text("ts"), &julian), AE_SUCCESS);
  EXPECT_EQ(julian, stamp[0]);
  EXPECT_EQ(QX_ADS(AdsGetMilliseconds)(cursor, Text("ts"), &ms), AE_SUCCESS);
  EXPECT_EQ(ms, stamp[1]);
  WCHAR16 wide[8] = {};
  // Capacity in UTF-16 units, not bytes. The wide read gives back the 4 units that were bound,
  // without padding to the column's 20, so 8 are enough.
  UNSIGNED32 wideLen = 8;
  EXPECT_EQ(QX_ADS(AdsGetStringW)(cursor, FieldNo(1), wide, &wideLen, 0), AE_SUCCESS);
  EXPECT_EQ(std::u16string(wide, wideLen), name);
  UNSIGNED16 empty = 0, memoType = 0;
  EXPECT_EQ(QX_ADS(AdsIsEmpty)(cursor, Text("note"), &empty), AE_SUCCESS);
  EXPECT_EQ(empty, 1);
  EXPECT_EQ(QX_ADS(AdsGetMemoDataType)(cursor, Text("note"), &memoType), AE_SUCCESS);
  // A DATE column has no memo type, so asking for one is an error and not some default.
  EXPECT_EQ(QX_ADS(AdsGetMemoDataType)(cursor, Text("d"), &memoType), AE_INVALID_MEMO_TYPE);
  UNSIGNED8 key[512];
  UNSIGNED16 keyLen = 511;
  // The rows come from a query and have no key column to name.
  EXPECT_EQ(QX_ADS(AdsGetKeyColumn)(cursor, key, &keyLen), AE_NO_KEY);
  QX_ADS(AdsCloseTable)(cursor);
  EXPECT_EQ(QX_ADS(AdsDisconnect)(conn), AE_SUCCESS);
}

TEST_F(ADSStandin, NumericAndMoneyValuesStayExactText) {
  ADSHANDLE conn = 0, stmt = 0, cursor = 0;
  const std::string file = Dictionary();
  ASSERT_EQ(Connect(file, conn), AE_SUCCESS);
  ASSERT_EQ(ExecDirect(conn, "CREATE TABLE m (n NUMERIC(10,2), c MONEY, d DOUBLE);"
                             "INSERT INTO m VALUES (12.5, 1234.5678, 0.1)"),
            AE_SUCCESS);
  ASSERT_EQ(QX_ADS(AdsCreateSQLStatement)(conn, &stmt), AE_SUCCESS);
  ASSERT_EQ(QX_ADS(AdsPrepareSQL)(stmt, Text("INSERT INTO m (n, c) VALUES (:n, :c)")), AE_SUCCESS);
  // The largest value NUMERIC(10,2) can hold: eight digits before the point and two after, 11
  // characters with the point.
  ASSERT_EQ(QX_ADS(AdsSetString)(stmt, Text("n"), Text("99999999.99"), 11), AE_SUCCESS);
  // The lowest value of a 64-bit integer with four decimals. Its 19 digits are more than a double
  // can keep, so a detour through floating point would show in the comparison below.
  ASSERT_EQ(QX_ADS(AdsSetString)(stmt, Text("c"), Text("-922337203685477.5808"), 21), AE_SUCCESS);
  ASSERT_EQ(QX_ADS(AdsExecuteSQL)(stmt, &cursor), AE_SUCCESS);
  ASSERT_EQ(QX_ADS(AdsCloseSQLStatement)(stmt), AE_SUCCESS);
  // Asks for typeof as well as the value, since a column stored as a real could still print alike
  // for 12.5. The first row was written as numeric literals and is text all the same.
  EXPECT_EQ(Stored(file, "SELECT typeof(n), n, typeof(c), c FROM m"),
            (std::vector<std::string>{"text|12.5|text|1234.5678", "text|99999999.99|text|-922337203685477.5808"}));

  ASSERT_EQ(ExecDirect(conn, "SELECT n, c, d FROM m", &cursor), AE_SUCCESS);
  UNSIGNED16 type = 0, decimals = 0;
  EXPECT_EQ(QX_ADS(AdsGetFieldType)(cursor, FieldNo(1), &type), AE_SUCCESS);
  EXPECT_EQ(type, 2);  // NUMERIC
  EXPECT_EQ(QX_ADS(AdsGetFieldDecimals)(cursor, FieldNo(1), &decimals), AE_SUCCESS);
  EXPECT_EQ(decimals, 2);
  EXPECT_EQ(QX_ADS(AdsGetFieldType)(cursor, FieldNo(2), &type), AE_SUCCESS);
  EXPECT_EQ(type, 18);  // MONEY
  UNSIGNED8 text[64];
  UNSIGNED32 len = sizeof text;
  ASSERT_EQ(QX_ADS(AdsGetString)(cursor, Text("d"), text, &len, 0), AE_SUCCESS);
  // The nearest double to 0.1 is read as the short text, without trailing digits.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(text), len), "0.1");
  ASSERT_EQ(QX_ADS(AdsSkip)(cursor, 1), AE_SUCCESS);
  // The read above left 3 here, the length of "0.1". Without setting it again the 21 characters of
  // the next value would not fit.
  len = sizeof text;
  ASSERT_EQ(QX_ADS(AdsGetField)(cursor, Text("c"), text, &len, 0), AE_SUCCESS);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(text), len), "-922337203685477.5808");
  QX_ADS(AdsCloseTable)(cursor);
  EXPECT_EQ(QX_ADS(AdsDisconnect)(conn), AE_SUCCESS);
}

TEST_F(ADSStandin, TransactionStatementsNestAndTheEnginesSQLRunsOnSQLite) {
  ADSHANDLE conn = 0, cursor = 0;
  const std::string file = Dictionary();
  ASSERT_EQ(Connect(file, conn), AE_SUCCESS);
  ASSERT_EQ(ExecDirect(conn, "CREATE TABLE t (id INTEGER PRIMARY KEY, v CHAR(5))"), AE_SUCCESS);
  // Asks for the nesting depth through SQL and closes its cursor each time. Starting at -1 keeps a
  // failed read from passing for a depth of 0.
  auto count = [&] {
    ADSHANDLE c = 0;
    SIGNED32 n = -1;
    EXPECT_EQ(ExecDirect(conn, "SELECT ::conn.TransactionCount FROM system.iota", &c), AE_SUCCESS);
    EXPECT_EQ(QX_ADS(AdsGetLong)(c, FieldNo(1), &n), AE_SUCCESS);
    QX_ADS(AdsCloseTable)(c);
    return n;
  };
  // Several statements in one text; the nesting is counted, COMMIT commits the outermost.
  ASSERT_EQ(ExecDirect(conn, "BEGIN TRANSACTION; INSERT INTO t (v) VALUES ('a'); BEGIN TRANSACTION"), AE_SUCCESS);
  EXPECT_EQ(count(), 2);
  ASSERT_EQ(ExecDirect(conn, "SAVEPOINT s1; INSERT INTO t (v) VALUES ('b'); ROLLBACK TO SAVEPOINT s1"), AE_SUCCESS);
  // A single COMMIT takes the depth from 2 to 0. The row 'b' was already undone by the savepoint,
  // so only 'a' is stored.
  ASSERT_EQ(ExecDirect(conn, "COMMIT"), AE_SUCCESS);
  EXPECT_EQ(count(), 0);
  EXPECT_EQ(Stored(file, "SELECT v FROM t"), std::vector<std::string>{"a"});
  // ROLLBACK rolls every level back.
  ASSERT_EQ(ExecDirect(conn, "BEGIN TRAN; BEGIN TRAN; INSERT INTO t (v) VALUES ('c'); ROLLBACK"), AE_SUCCESS);
  EXPECT_EQ(count(), 0);
  EXPECT_EQ(Stored(file, "SELECT v FROM t"), std::vector<std::string>{"a"});
  // Comes back as the bare code, not wrapped in AE_SQL_ERROR like the other failing statements.
  EXPECT_EQ(ExecDirect(conn, "COMMIT"), 5047u);
  // The last auto-increment value, and the rows of the last statement that returns any.
  ASSERT_EQ(ExecDirect(conn, "INSERT INTO t (v) VALUES ('d'); SELECT LASTAUTOINC(CONNECTION) FROM system.iota",
                       &cursor),
            AE_SUCCESS);
  SIGNED32 id = 0;
  EXPECT_EQ(QX_ADS(AdsGetLong)(cursor, FieldNo(1), &id), AE_SUCCESS);
  EXPECT_EQ(id, 2);
  QX_ADS(AdsCloseTable)(cursor);
  // Row windows and SQL_ casts.
  ASSERT_EQ(ExecDirect(conn, "INSERT INTO t (v) VALUES ('e'); INSERT INTO t (v) VALUES ('f')"), AE_SUCCESS);
  // START AT counts from 1. The rows in order are 1a, 2d, 3e and 4f, so two rows from the second
  // are 2d and 3e, and the cursor stands on 2d.
  ASSERT_EQ(ExecDirect(conn, "SELECT TOP 2 START AT 2 CAST(id AS SQL_VARCHAR) || v FROM t ORDER BY id", &cursor),
            AE_SUCCESS);
  UNSIGNED32 rows = 0;
  UNSIGNED8 text[8] = {};
  UNSIGNED32 len = sizeof text;
  EXPECT_EQ(QX_ADS(AdsGetRecordCount)(cursor, 3, &rows), AE_SUCCESS);
  EXPECT_EQ(rows, 2u);
  EXPECT_EQ(QX_ADS(AdsGetString)(cursor, FieldNo(1), text, &len, 0), AE_SUCCESS);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(text), len), "2d");
  QX_ADS(AdsCloseTable)(cursor);
  EXPECT_EQ(QX_ADS(AdsDisconnect)(conn), AE_SUCCESS);
}

// The engine's progress callback: it answers 1 when the test says so.
struct TAbortFlag {
  // Read by the callback on each call; changing it between two statements turns aborting on
  // without registering again.
  bool Stop = false;
  // Lets the test see that the engine asked more than once.
  int Calls = 0;
};
// The engine hands back the id it was registered with, and here that id is the address of a
// TAbortFlag. The flag must therefore live until the callback is cleared.
UNSIGNED32 AbortCallback(UNSIGNED16, ADSCALLBACKID AId) {
  auto* flag = reinterpret_cast<TAbortFlag*>(AId);
  ++flag->Calls;
  return flag->Stop ? 1 : 0;
}

TEST_F(ADSStandin, ACallbackAnsweringNonZeroAbortsTheCallOnItsThreadOnly) {
  ADSHANDLE conn = 0;
  ASSERT_EQ(Connect(Dictionary(), conn), AE_SUCCESS);
  TAbortFlag flag;
  // Registers for the calling thread, so the statements below have to run on this same thread to
  // be asked.
  ASSERT_EQ(QX_ADS(AdsRegisterCallbackFunction)(&AbortCallback, reinterpret_cast<ADSCALLBACKID>(&flag)), AE_SUCCESS);
  // Counts through 20000 generated rows to keep SQLite busy long enough for the callback to be
  // asked while the query runs.
  const char* longQuery =
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) SELECT count(*) FROM n";
  EXPECT_EQ(ExecDirect(conn, longQuery), AE_SUCCESS);
  EXPECT_GT(flag.Calls, 1);  // before the statement and while it runs
  flag.Stop = true;
  UNSIGNED32 code = 0;
  // The same query that just succeeded; the callback's answer is the only thing changed.
  EXPECT_EQ(ExecDirect(conn, longQuery), AE_CALL_ABORTED);
  LastError(&code);
  EXPECT_EQ(code, AE_CALL_ABORTED);
  // Another thread has no callback of its own: its calls run.
  UNSIGNED32 other = 1;
  // Stop is still true, so success here shows that the callback isn't consulted for the other
  // thread. Joining at once makes it safe to read the result and keeps the two threads from using
  // the connection together.
  std::thread([&] { other = ExecDirect(conn, "SELECT 1"); }).join();
  EXPECT_EQ(other, AE_SUCCESS);
  // Stop stays true on purpose for the next query: it can succeed just because the callback is
  // gone. The clear also has to come before flag goes out of scope.
  ASSERT_EQ(QX_ADS(AdsClearCallbackFunction)(), AE_SUCCESS);
  EXPECT_EQ(ExecDirect(conn, longQuery), AE_SUCCESS);
  EXPECT_EQ(QX_ADS(AdsDisconnect)(conn), AE_SUCCESS);
}

// Signals count up until a wait answers them, once per event with its count and the last data;
// the counts start again after it. A wait with nothing signalled blocks until its callback says
// stop, and a created procedure (the system table lists it) signals its first argument.
TEST_F(ADSStandin, EventsCountUntilAWaitAnswersThem) {
  ADSHANDLE waiter = 0, signaller = 0, cursor = 0;
  ASSERT_EQ(Connect(Dictionary(), waiter), AE_SUCCESS);
  ASSERT_EQ(Connect(Dictionary(), signaller), AE_SUCCESS);
  // Created as Ev on one connection and signalled as EV from another: names match regardless of
  // case, and the wait answers the spelling used at creation.
  ASSERT_EQ(ExecDirect(waiter, "EXECUTE PROCEDURE sp_CreateEvent('Ev', 2)"), AE_SUCCESS);
  // Three signals with different data. The wait must answer one row with count 3 and the data of
  // the last, where the doubled quote stands for one: c'd.
  for (const char* data : {"'a'", "NULL", "'c''d'"})
    ASSERT_EQ(ExecDirect(signaller, std::string("EXECUTE PROCEDURE sp_SignalEvent('EV', true, 0, ") + data + ")"),
              AE_SUCCESS);
  // The procedure call stands in a FROM clause here, so its row is read like that of any query.
  const std::string wait = "SELECT * FROM (EXECUTE PROCEDURE sp_WaitForAnyEvent(-1, 0, 0)) A";
  ASSERT_EQ(ExecDirect(waiter, wait, &cursor), AE_SUCCESS);
  UNSIGNED32 rows = 0;
  ASSERT_EQ(QX_ADS(AdsGetRecordCount)(cursor, 3, &rows), AE_SUCCESS);
  EXPECT_EQ(rows, 1u);
  UNSIGNED8 text[16] = {};
  UNSIGNED32 len = sizeof text;
  SIGNED32 count = 0;
  EXPECT_EQ(QX_ADS(AdsGetString)(cursor, FieldNo(1), text, &len, 0), AE_SUCCESS);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(text), len), "Ev");
  EXPECT_EQ(QX_ADS(AdsGetLong)(cursor, FieldNo(2), &count), AE_SUCCESS);
  EXPECT_EQ(count, 3);
  len = sizeof text;
  EXPECT_EQ(QX_ADS(AdsGetString)(cursor, FieldNo(3), text, &len, 0), AE_SUCCESS);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(text), len), "c'd");
  QX_ADS(AdsCloseTable)(cursor);

  // Atomic because the stopper thread writes it while the waiting thread reads it through the
  // callback.
  std::atomic<bool> stop{false};
  TAdsCallback asked = [](UNSIGNED16, ADSCALLBACKID AId) -> UNSIGNED32 {
    return reinterpret_cast<std::atomic<bool>*>(AId)->load() ? 1 : 0;
  };
  ASSERT_EQ(QX_ADS(AdsRegisterCallbackFunction)(asked, reinterpret_cast<ADSCALLBACKID>(&stop)), AE_SUCCESS);
  // The pause gives the wait time to block first. Should the flag be set sooner, the wait is still
  // aborted, so the result doesn't depend on timing.
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop = true;
  });
  // The first wait used up the three signals, so this one has nothing to answer and ends through
  // the callback alone.
  EXPECT_EQ(ExecDirect(waiter, wait), AE_CALL_ABORTED);
  stopper.join();
  // The flag remains true, so a callback left in place would abort the later statements on this
  // thread, the last wait among them. It also points at a local.
  ASSERT_EQ(QX_ADS(AdsClearCallbackFunction)(), AE_SUCCESS);

  ASSERT_EQ(ExecDirect(signaller, "CREATE PROCEDURE Fire (A CHAR(10), B LOGICAL, C MEMO) BEGIN SELECT 1; END;"),
            AE_SUCCESS);
  ASSERT_EQ(ExecDirect(signaller, "SELECT COUNT(*) FROM system.storedprocedures WHERE UPPER(Name) = 'FIRE'", &cursor),
            AE_SUCCESS);
  EXPECT_EQ(QX_ADS(AdsGetLong)(cursor, FieldNo(1), &count), AE_SUCCESS);
  EXPECT_EQ(count, 1);
  QX_ADS(AdsCloseTable)(cursor);
  // The first argument names the event, so this signals Ev once, whatever the SELECT in the
  // procedure's body says.
  ASSERT_EQ(ExecDirect(signaller, "EXECUTE PROCEDURE Fire('ev', true, 'fired')"), AE_SUCCESS);
  ASSERT_EQ(ExecDirect(waiter, wait, &cursor), AE_SUCCESS);
  EXPECT_EQ(QX_ADS(AdsGetLong)(cursor, FieldNo(2), &count), AE_SUCCESS);
  // 1 and not 4, as the first wait set the count back.
  EXPECT_EQ(count, 1);
  QX_ADS(AdsCloseTable)(cursor);
  EXPECT_EQ(QX_ADS(AdsDisconnect)(waiter), AE_SUCCESS);
  EXPECT_EQ(QX_ADS(AdsDisconnect)(signaller), AE_SUCCESS);
}

TEST_F(ADSStandin, ProceduresRunDirectlyAndInFromAndChangePasswords) {
  Lib.Get<void (*)(const char*, const char*, const char*)>("qxads_add_user")(Dictionary().c_str(), "anna", "old");
  // The procedure is plain SQL with numbered places: ?1 and ?2 take the first and second argument
  // of the call.
  Lib.Get<void (*)(const char*, const char*)>("qxads_register_procedure")("sp_Pair", "SELECT ?1 AS a, ?2 AS b");
  ADSHANDLE conn = 0, cursor = 0;
  ASSERT_EQ(Connect(Dictionary(), conn, "anna", "old"), AE_SUCCESS);
  // Calls the same procedure directly and inside FROM. The comma within 'x, y' must not split the
  // argument, and reading by name makes the swapped column order harmless.
  for (const char* sql : {"EXECUTE PROCEDURE sp_Pair('x, y', 12)", "SELECT b, a FROM (EXECUTE PROCEDURE sp_Pair('x, y', 12)) P"}) {
    SCOPED_TRACE(sql);
    ASSERT_EQ(ExecDirect(conn, sql, &cursor), AE_SUCCESS);
    UNSIGNED8 text[16] = {};
    UNSIGNED32 len = sizeof text;
    SIGNED32 b = 0;
    EXPECT_EQ(QX_ADS(AdsGetString)(cursor, Text("a"), text, &len, 0), AE_SUCCESS);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(text), len), "x, y");
    EXPECT_EQ(QX_ADS(AdsGetLong)(cursor, Text("b"), &b), AE_SUCCESS);
    EXPECT_EQ(b, 12);
    QX_ADS(AdsCloseTable)(cursor);
  }
  EXPECT_EQ(ExecDirect(conn, "EXECUTE PROCEDURE sp_Nothing()"), AE_SQL_ERROR);
  EXPECT_NE(LastError().find("NativeError = 7041;"), std::string::npos);

  // A password with a quote, written as a literal, is the new password.
  ASSERT_EQ(ExecDirect(conn, "EXECUTE PROCEDURE sp_ModifyUserProperty('anna', 'USER_PASSWORD', 'it''s new')"), AE_SUCCESS);
  ADSHANDLE again = 0;
  EXPECT_EQ(Connect(Dictionary(), again, "anna", "old"), AE_INVALID_LOGIN);
  ASSERT_EQ(Connect(Dictionary(), again, "anna", "it's new"), AE_SUCCESS);
  EXPECT_EQ(QX_ADS(AdsDisconnect)(again), AE_SUCCESS);
  EXPECT_EQ(QX_ADS(AdsDisconnect)(conn), AE_SUCCESS);
}

// A backup copies the database's file into its folder as the options say and answers a row per
// table copied; options it does not know fail the call with 7200 and copy nothing.
TEST_F(ADSStandin, BackupsCopyTheFileAsTheirOptionsSay) {
  ADSHANDLE conn = 0;
  ASSERT_EQ(Connect(Dictionary(), conn), AE_SUCCESS);
  // One row in A and two in B, so that the row counts below tell the tables apart and show whether
  // rows were copied.
  for (const char* sql : {"CREATE TABLE A (v INTEGER)", "INSERT INTO A (v) VALUES (1)", "CREATE TABLE B (v INTEGER)",
                          "INSERT INTO B (v) VALUES (2)", "INSERT INTO B (v) VALUES (3)"})
    ASSERT_EQ(ExecDirect(conn, sql), AE_SUCCESS);
  struct TCase {
    const char* Options;
    UNSIGNED32 Code;
    std::vector<std::string> Copied;  // the copy's tables with their rows
  };
  // Table names in a list match regardless of case and with spaces around them, as "b, a " shows.
  // MetaOnly copies the tables without rows, hence the zeros. An include without a value filters
  // nothing, so both tables are copied.
  const TCase cases[] = {
      {"", AE_SUCCESS, {"A|1", "B|2"}},
      {"include=b, a ;MetaOnly", AE_SUCCESS, {"A|0", "B|0"}},
      {"exclude=A;TABLETYPEMAP=x;PrepareDiff;Diff", AE_SUCCESS, {"B|2"}},
      {"include", AE_SUCCESS, {"A|1", "B|2"}},
      {"Frobnicate", AE_SQL_ERROR, {}},
      {"DDPassword=x", AE_SQL_ERROR, {}},
  };
  int n = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Options);
    // A new folder for each case, so no case finds the copy of another. The first one, b1, is used
    // again after the loop.
    const std::string folder = (Folder.Path() / ("b" + std::to_string(++n))).string();
    ADSHANDLE cursor = 0;
    ASSERT_EQ(ExecDirect(conn, "EXECUTE PROCEDURE sp_BackupDatabase('" + folder + "', '" + c.Options + "')", &cursor),
              c.Code);
    std::vector<std::string> copied;
    // The copy keeps the name of its database file. After a refused backup there is no such file,
    // and Stored gives an empty list, which matches the empty Copied.
    for (const std::string& table : Stored(folder + "/shop.add", "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"))
      copied.push_back(table + "|" + Stored(folder + "/shop.add", ("SELECT COUNT(*) FROM " + table).c_str()).at(0));
    EXPECT_EQ(copied, c.Copied);
    // A refused backup returns no cursor, so there are no rows to count or close.
    if (!cursor) continue;
    UNSIGNED32 rows = 0;
    EXPECT_EQ(QX_ADS(AdsGetRecordCount)(cursor, 3, &rows), AE_SUCCESS);
    EXPECT_EQ(rows, c.Copied.size());
    QX_ADS(AdsCloseTable)(cursor);
  }
  // b1 already holds the copy made by the first case, so DontOverwrite turns the backup down.
  const std::string again = "EXECUTE PROCEDURE sp_BackupDatabase('" + (Folder.Path() / "b1").string() + "', 'DontOverwrite')";
  EXPECT_EQ(ExecDirect(conn, again), AE_SQL_ERROR);
  EXPECT_EQ(QX_ADS(AdsDisconnect)(conn), AE_SUCCESS);
}

TEST_F(ADSStandin, DiscoveryListsTheServersAdded) {
  const auto add = Lib.Get<void (*)(const char*, const char*, int)>("qxads_add_server");
  add("", "10.0.0.5", 6262);
  add("srv1", "10.0.0.6", 0);
  ADSHANDLE cursor = 0;
  // Needs no connection. The result is an ordinary cursor that has to be closed like the others.
  ASSERT_EQ(QX_ADS(AdsFindServers)(1, &cursor), AE_SUCCESS);
  UNSIGNED32 rows = 0;
  EXPECT_EQ(QX_ADS(AdsGetRecordCount)(cursor, 3, &rows), AE_SUCCESS);
  EXPECT_EQ(rows, 2u);
  UNSIGNED16 empty = 0;
  SIGNED32 port = 0;
  // Read without moving first: the cursor starts on its first row, the server added first.
  EXPECT_EQ(QX_ADS(AdsGetLong)(cursor, Text("Port"), &port), AE_SUCCESS);
  EXPECT_EQ(port, 6262);
  EXPECT_EQ(QX_ADS(AdsIsEmpty)(cursor, Text("Server Name"), &empty), AE_SUCCESS);
  EXPECT_EQ(empty, 0);  // an empty text, not null
  EXPECT_EQ(QX_ADS(AdsCloseTable)(cursor), AE_SUCCESS);
}

TEST_F(ADSStandin, TablesAreWrittenRecordByRecordAndLockedAcrossConnections) {
  ADSHANDLE conn = 0, other = 0, table = 0, second = 0;
  // Both connections open the same folder and so share this one database file, which is what lets
  // them compete for locks.
  const std::string file = (Folder.Path() / "qxads_free.sqlite").string();
  ASSERT_EQ(Connect(Folder.Path().string(), conn), AE_SUCCESS);
  ASSERT_EQ(Connect(Folder.Path().string(), other), AE_SUCCESS);
  // The extension is not part of the stored name: parts.adt becomes the table parts, which the
  // calls below open without it. The new table comes back open and has to be closed.
  ASSERT_EQ(QX_ADS(AdsCreateTable)(conn, Text("parts.adt"), nullptr, 3, 1, 1, 2, 0, Text("id,Integer;name,Char,8"),
                                   &table),
            AE_SUCCESS);
  for (int i = 1; i <= 3; ++i) {
    const std::string name = "part" + std::to_string(i);
    // A record is built in three steps: append, set the fields, write.
    ASSERT_EQ(QX_ADS(AdsAppendRecord)(table), AE_SUCCESS);
    ASSERT_EQ(QX_ADS(AdsSetLong)(table, Text("id"), i), AE_SUCCESS);
    ASSERT_EQ(QX_ADS(AdsSetString)(table, FieldNo(2), Text(name), static_cast<UNSIGNED32>(name.size())), AE_SUCCESS);
    ASSERT_EQ(QX_ADS(AdsWriteRecord)(table), AE_SUCCESS);
  }
  // Without an append, the values set next change the record the table stands on instead of adding
  // one.
  ASSERT_EQ(QX_ADS(AdsGotoRecord)(table, 2), AE_SUCCESS);
  ASSERT_EQ(QX_ADS(AdsSetString)(table, Text("name"), Text("renamed"), 7), AE_SUCCESS);
  ASSERT_EQ(QX_ADS(AdsWriteRecord)(table), AE_SUCCESS);
  EXPECT_EQ(Stored(file, "SELECT id, name FROM parts ORDER BY id"),
            (std::vector<std::string>{"1|part1", "2|renamed", "3|part3"}));
  UNSIGNED16 type = 0;
  EXPECT_EQ(QX_ADS(AdsGetTableType)(table, &type), AE_SUCCESS);
  // The same value that was passed to AdsCreateTable above.
  EXPECT_EQ(type, 3);

  // A record locked through one connection is 5035 through another, until it is unlocked.
  ASSERT_EQ(QX_ADS(AdsOpenTable)(other, Text("parts"), nullptr, 0, 1, 1, 2, 0, &second), AE_SUCCESS);
  ASSERT_EQ(QX_ADS(AdsLockRecord)(table, 2), AE_SUCCESS);
  EXPECT_EQ(QX_ADS(AdsLockRecord)(second, 2), AE_LOCK_FAILED);
  // The lock covers one record, so the one beside it is still free.
  EXPECT_EQ(QX_ADS(AdsLockRecord)(second, 1), AE_SUCCESS);
  ASSERT_EQ(QX_ADS(AdsUnlockRecord)(table, 2), AE_SUCCESS);
  EXPECT_EQ(QX_ADS(AdsLockRecord)(second, 2), AE_SUCCESS);
  // Nor does an exclusive open beside the other connection's open.
  ADSHANDLE exclusive = 0;
  EXPECT_EQ(QX_ADS(AdsOpenTable)(conn, Text("parts"), nullptr, 0, 1, 1, 2, 1, &exclusive), AE_LOCK_FAILED);
  // Both shared opens have to be closed before the exclusive open below can succeed.
  ASSERT_EQ(QX_ADS(AdsCloseTable)(second), AE_SUCCESS);  // its locks go with it
  ASSERT_EQ(QX_ADS(AdsCloseTable)(table), AE_SUCCESS);

  // Deleted records stay until the exclusively opened table is packed.
  ASSERT_EQ(QX_ADS(AdsOpenTable)(conn, Text("parts"), nullptr, 0, 1, 1, 2, 1, &exclusive), AE_SUCCESS);
  // The exclusion works the other way too: while the table is open exclusively, the other
  // connection can't open it even shared.
  EXPECT_EQ(QX_ADS(AdsOpenTable)(other, Text("parts"), nullptr, 0, 1, 1, 2, 0, &second), AE_LOCK_FAILED);
  // The first record is the one with id 1, which is why 2 and 3 are left after the pack.
  ASSERT_EQ(QX_ADS(AdsGotoTop)(exclusive), AE_SUCCESS);
  ASSERT_EQ(QX_ADS(AdsDeleteRecord)(exclusive), AE_SUCCESS);
  UNSIGNED16 deleted = 0;
  EXPECT_EQ(QX_ADS(AdsIsRecordDeleted)(exclusive, &deleted), AE_SUCCESS);
  EXPECT_EQ(deleted, 1);
  // Deleting only marks the record, so SQLite still holds three rows until the pack.
  EXPECT_EQ(Stored(file, "SELECT count(*) FROM parts"), std::vector<std::string>{"3"});
  ASSERT_EQ(QX_ADS(AdsPackTable)(exclusive), AE_SUCCESS);
  EXPECT_EQ(Stored(file, "SELECT id FROM parts ORDER BY id"), (std::vector<std::string>{"2", "3"}));
  // Removes all the rows but keeps the table, so the count below can still be queried.
  ASSERT_EQ(QX_ADS(AdsZapTable)(exclusive), AE_SUCCESS);
  EXPECT_EQ(Stored(file, "SELECT count(*) FROM parts"), std::vector<std::string>{"0"});
  ASSERT_EQ(QX_ADS(AdsCloseTable)(exclusive), AE_SUCCESS);
  EXPECT_EQ(QX_ADS(AdsDisconnect)(other), AE_SUCCESS);
  EXPECT_EQ(QX_ADS(AdsDisconnect)(conn), AE_SUCCESS);
}

TEST_F(ADSStandin, DictionaryPropertiesAndTableServicesStoreInSQLite) {
  ADSHANDLE conn = 0, table = 0;
  const std::string file = Dictionary();
  ASSERT_EQ(Connect(file, conn), AE_SUCCESS);
  // A property set is stored in the dictionary's own table and read back whole.
  char comment[] = "the shop";
  // The size includes the terminator: 8 characters and 1 make 9. The terminator does not show in
  // the stored value.
  ASSERT_EQ(QX_ADS(AdsDDSetDatabaseProperty)(conn, 101, comment, sizeof comment), AE_SUCCESS);
  EXPECT_EQ(Stored(file, "SELECT id, value FROM qx__ddprops"), std::vector<std::string>{"101|the shop"});
  char back[64] = {};
  UNSIGNED16 len = 4;
  EXPECT_EQ(QX_ADS(AdsDDGetDatabaseProperty)(conn, 101, back, &len), AE_INSUFFICIENT_BUFFER);
  // The length asked for is the full 9, terminator included, which is also why the later read can
  // be compared as a C string.
  EXPECT_EQ(len, sizeof comment);
  len = sizeof back;
  ASSERT_EQ(QX_ADS(AdsDDGetDatabaseProperty)(conn, 101, back, &len), AE_SUCCESS);
  EXPECT_STREQ(back, "the shop");

  // Copy, encryption (a password first), the last update's date and binary values through files.
  ASSERT_EQ(QX_ADS(AdsCreateTable)(conn, Text("docs"), nullptr, 3, 1, 1, 2, 0, Text("id,Integer;body,Blob"), &table),
            AE_SUCCESS);
  const std::string in = (Folder.Path() / "in.bin").string(), out = (Folder.Path() / "out.bin").string();
  // The length is given because the first byte is 0 and would end a C string at once: 3 bytes and
  // the 7 of "payload" make 10.
  const std::string bytes("\x00\x01\xFFpayload", 10);
  { std::ofstream(in, std::ios::binary) << bytes; }
  ASSERT_EQ(QX_ADS(AdsAppendRecord)(table), AE_SUCCESS);
  ASSERT_EQ(QX_ADS(AdsSetLong)(table, Text("id"), 1), AE_SUCCESS);
  // The file's content goes into the record being built and reaches the database with the
  // AdsWriteRecord that follows.
  ASSERT_EQ(QX_ADS(AdsFileToBinary)(table, Text("body"), 6, Text(in)), AE_SUCCESS);
  ASSERT_EQ(QX_ADS(AdsWriteRecord)(table), AE_SUCCESS);
  EXPECT_EQ(Stored(file, "SELECT length(body), hex(body) FROM docs"),
            std::vector<std::string>{"10|0001FF7061796C6F6164"});
  ASSERT_EQ(QX_ADS(AdsBinaryToFile)(table, Text("body"), Text(out)), AE_SUCCESS);
  std::ifstream outFile(out, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(outFile), {}), bytes);
  // The copy becomes another table of the same database, named without the extension.
  ASSERT_EQ(QX_ADS(AdsCopyTable)(table, 1, Text("docs_copy.adt")), AE_SUCCESS);
  EXPECT_EQ(Stored(file, "SELECT id FROM docs_copy"), std::vector<std::string>{"1"});
  // No password has been given to this table yet, so encrypting it is refused.
  EXPECT_EQ(QX_ADS(AdsEncryptTable)(table), 5039u);
  ASSERT_EQ(QX_ADS(AdsEnableEncryption)(table, Text("key")), AE_SUCCESS);
  EXPECT_EQ(QX_ADS(AdsEncryptTable)(table), AE_SUCCESS);
  // The table is asked for as DOCS here and as docs below, so its name is matched regardless of
  // case.
  EXPECT_EQ(Lib.Get<int (*)(const char*, const char*)>("qxads_table_encrypted")(file.c_str(), "DOCS"), 1);
  EXPECT_EQ(QX_ADS(AdsDecryptTable)(table), AE_SUCCESS);
  EXPECT_EQ(Lib.Get<int (*)(const char*, const char*)>("qxads_table_encrypted")(file.c_str(), "docs"), 0);
  UNSIGNED8 date[33] = {};
  UNSIGNED16 dateLen = sizeof date;
  ASSERT_EQ(QX_ADS(AdsGetLastTableUpdate)(table, date, &dateLen), AE_SUCCESS);
  double julian = 0;
  // Takes the engine's own date text as it was returned, so this also shows that the two entries
  // agree on a format.
  ASSERT_EQ(QX_ADS(AdsConvertStringToJulian)(date, dateLen, &julian), AE_SUCCESS);
  EXPECT_GT(julian, 2459000);  // after 2020
  ASSERT_EQ(QX_ADS(AdsConvertStringToJulian)(Text("01/01/2000"), 10, &julian), AE_SUCCESS);
  // The same day number that stands for 2000-01-01 in the parameter test.
  EXPECT_EQ(julian, 2451545);
  ASSERT_EQ(QX_ADS(AdsCloseTable)(table), AE_SUCCESS);
  EXPECT_EQ(QX_ADS(AdsDisconnect)(conn), AE_SUCCESS);
}

TEST_F(ADSStandin, EntriesNotBuiltSaySo) {
  ADSHANDLE conn = 0;
  ASSERT_EQ(Connect(Dictionary(), conn), AE_SUCCESS);
  UNSIGNED16 size = 0;
  // The entry answers its code without needing a buffer, so a null one with size 0 is enough. Its
  // text names the entry that was called.
  EXPECT_EQ(QX_ADS(AdsMgGetInstallInfo)(conn, nullptr, &size), static_cast<UNSIGNED32>(QXADS_NOT_BUILT));
  EXPECT_NE(LastError().find("AdsMgGetInstallInfo is not built yet"), std::string::npos);
  EXPECT_EQ(QX_ADS(AdsDisconnect)(conn), AE_SUCCESS);
}

TEST_F(ADSStandin, TheLastErrorBelongsToTheCallingThread) {
  // Each thread fails with its own stale handle and reads its own error back, while the others do.
  std::vector<std::thread> threads;
  // Sized before the threads start, and each thread writes only its own element, so no lock is
  // needed.
  std::vector<std::string> seen(4);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        // A different number for each thread, far from any handle the tests hold, so the error
        // text shows whose error was read.
        const ADSHANDLE stale = 900000 + t;
        // Leaving early keeps this thread's element empty, and the check after the join then
        // fails.
        if (QX_ADS(AdsDisconnect)(stale) != 5018u) return;
        const std::string text = LastError();
        // Another thread's number in the text would mean the error is shared. The text is kept so
        // that the failure shows what was read.
        if (text.find(std::to_string(stale)) == std::string::npos) {
          seen[t] = text;
          return;
        }
      }
      seen[t] = "ok";
    });
  // All threads must have ended before seen is read.
  for (auto& t : threads) t.join();
  for (const std::string& s : seen) EXPECT_EQ(s, "ok");
}

}  // namespace
