// The stand-in dbExpress framework through its entry point, as the bridge calls it: the SQLite
// backend's rows and errors, scripted drivers and their metadata, injected errors through the
// handler in charge, the handler put back, and the tracing delegate that never shows a value.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "DBXCommon.h"
#include "dbx4_standin.h"

using namespace dbx4;

namespace {

// Carries a framework error out of the library as a C++ exception: the handler from Raiser throws
// it, so a test can check Code while what() holds the message.
struct TRaised : std::runtime_error {
  int Code;
  TRaised(int ACode, const std::string& AMessage) : std::runtime_error(AMessage), Code(ACode) {}
};

// Every test starts from a reset stand-in and a database file of its own.
class DBXStandin : public ::testing::Test {
 protected:
  // A failed ASSERT here ends only SetUp. The test framework then skips the test body but still
  // runs TearDown, which is why TearDown checks FLib before using it.
  void SetUp() override {
    // With RTLD_LOCAL the library's symbols stay out of the global scope, so the tests reach its
    // entries through dlsym on this handle.
    FLib = dlopen(QX_DBX4_STANDIN, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(FLib, nullptr) << dlerror();
    Get<void (*)()>("qxdbx_reset")();
    FFactory = Get<TDBXGetConnectionFactory>("DBXGetConnectionFactory")();
    ASSERT_NE(FFactory, nullptr);
    // The process id and the test name keep test processes running side by side off each other's
    // database. The unlink below removes a file left by an earlier process that had the same id.
    FFile = ::testing::TempDir() + "dbx4_standin_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".db";
    unlink(FFile.c_str());
  }
  void TearDown() override {
    if (FLib) {
      // The connections of a test are locals of its body and are gone by now. The reset must come
      // before dlclose, while its code is still mapped; it also drops factory handlers whose
      // captured locals no longer exist.
      Get<void (*)()>("qxdbx_reset")();
      dlclose(FLib);
    }
    unlink(FFile.c_str());
  }
  // F is the whole function pointer type. The cast hides it from the compiler, so a changed
  // signature in dbx4_standin.h must be followed by hand at each call. A missing name throws
  // instead of giving a null pointer to call.
  template <class F>
  F Get(const char* AName) const {
    auto f = reinterpret_cast<F>(dlsym(FLib, AName));
    if (f == nullptr) throw std::runtime_error(std::string("the stand-in lacks ") + AName);
    return f;
  }
  TDBXProperties SQLiteProps() const {
    TDBXProperties p;
    p.Add("DriverName", "SQLite");
    p.Add("Database", FFile);
    return p;
  }
  // Runs the text and answers the first column of every row, joined by ",".
  static std::string Column0(TDBXConnection& AConn, const std::string& AType, const std::string& AText) {
    // The reader is declared after the command, so it is destroyed first. A null reader, as after
    // an error whose handler returned, gives an empty result.
    std::unique_ptr<TDBXCommand> cmd(AConn.CreateCommand());
    cmd->SetCommandType(AType);
    cmd->SetText(AText);
    std::unique_ptr<TDBXReader> r(cmd->ExecuteQuery());
    // The comma depends on the text gathered so far, not on the row number: "one" then NULL gives
    // "one,", while NULL then "one" would give just "one". Row order therefore matters to the
    // expected texts.
    std::string out;
    while (r && r->Next()) out += (out.empty() ? "" : ",") + r->Value(0).GetAnsiString();
    return out;
  }
  // Counts over the whole library instance, and a reset does not clear it, so tests compare it
  // with a value taken at their start.
  int Live() const { return Get<int (*)()>("qxdbx_live_connections")(); }
  std::string TraceText() const {
    std::string all;
    for (int i = 0; i < Get<int (*)()>("qxdbx_trace_count")(); ++i)
      all += std::string(Get<const char* (*)(int)>("qxdbx_trace_line")(i)) + "\n";
    return all;
  }
  // The handler owns the error object it is given. The unique_ptr frees it while the exception
  // unwinds, after code and message were copied into TRaised.
  static TDBXErrorEvent Raiser() {
    return [](TDBXError* AError) {
      std::unique_ptr<TDBXError> e(AError);
      throw TRaised(e->ErrorCode(), e->Message());
    };
  }

  void* FLib = nullptr;
  TDBXConnectionFactory* FFactory = nullptr;
  std::string FFile;
};

TEST_F(DBXStandin, SQLiteBackendRunsSQLAndReportsItself) {
  const int live = Live();
  std::unique_ptr<TDBXConnection> conn(FFactory->GetConnection(SQLiteProps()));
  ASSERT_NE(conn, nullptr);
  EXPECT_EQ(Live(), live + 1);
  EXPECT_NE(conn->ProductName().find("stand-in"), std::string::npos);
  ASSERT_NE(conn->DatabaseMetaData(), nullptr);
  EXPECT_EQ(conn->DatabaseMetaData()->MetaDataVersion(), "4.0");
  Column0(*conn, DbxSQL, "CREATE TABLE t(id INTEGER, name TEXT, b BLOB)");
  Column0(*conn, DbxSQL, "INSERT INTO t VALUES (1, 'one', x'0102'), (2, NULL, NULL)");
  EXPECT_EQ(Column0(*conn, DbxSQL, "SELECT name FROM t ORDER BY id"), "one,");

  std::unique_ptr<TDBXCommand> cmd(conn->CreateCommand());
  cmd->SetText("SELECT id, name, b FROM t ORDER BY id");
  std::unique_ptr<TDBXReader> r(cmd->ExecuteQuery());
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->ColumnCount(), 3);
  // INTEGER is declared as a 64-bit type by this backend and TEXT as 8-bit text, hence Int64Type
  // and AnsiStringType.
  EXPECT_EQ(r->ValueType(0).DataType, Int64Type);
  EXPECT_EQ(r->ValueType(1).DataType, AnsiStringType);
  ASSERT_TRUE(r->Next());
  EXPECT_EQ(r->Value(0).GetInt64(), 1);
  uint8_t bytes[4] = {};
  EXPECT_EQ(r->ByteReader().GetByteLength(2), 2);
  // The blob is 01 02. Reading from offset 1 with room for 4 bytes copies the single byte left, so
  // the answer is 1 and bytes[0] is 2.
  EXPECT_EQ(r->ByteReader().GetBytes(2, 1, bytes, 4), 1);
  EXPECT_EQ(bytes[0], 2);
  ASSERT_TRUE(r->Next());
  EXPECT_TRUE(r->Value(1).IsNull());
  EXPECT_FALSE(r->Next());
  EXPECT_TRUE(r->Closed());

  // Reserved words come as ANSI text, one per row.
  EXPECT_NE(Column0(*conn, DbxMetaData, "GetReservedWords").find("SELECT"), std::string::npos);

  // A transaction rolled back leaves nothing.
  TDBXTransaction* tx = conn->BeginTransaction(RepeatableRead);
  ASSERT_NE(tx, nullptr);
  EXPECT_EQ(tx->IsolationLevel(), RepeatableRead);
  Column0(*conn, DbxSQL, "DELETE FROM t");
  // The call takes the pointer by reference and nulls it. The count of 2 that follows shows that
  // the DELETE made inside the transaction was undone.
  conn->RollbackFreeAndNil(tx);
  EXPECT_EQ(tx, nullptr);
  EXPECT_EQ(Column0(*conn, DbxSQL, "SELECT COUNT(*) FROM t"), "2");
  conn.reset();
  EXPECT_EQ(Live(), live);
}

TEST_F(DBXStandin, ErrorsGoToTheHandlerInCharge) {
  FFactory->SetOnError(Raiser());
  struct TCase {
    const char* Driver;
    const char* Entry;  // injected, or null for the driver's own failure
    // The code expected in the exception; for an injected case it is also the code handed to
    // qxdbx_inject.
    int Code;
  } cases[] = {
      {"NoSuchDriver", nullptr, 2},
      {"SQLite", "GetConnection", 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Driver);
    if (c.Entry) Get<int (*)(const char*, int, int, const char*)>("qxdbx_inject")(c.Entry, 1, c.Code, "injected");
    TDBXProperties p = SQLiteProps();
    // Replaces the driver name that SQLiteProps already added, so the list does not hold two.
    p.SetValues("DriverName", c.Driver);
    try {
      // Raiser should throw before delete gets a pointer. If the open succeeds after all, the
      // connection is freed and the failure below is reported.
      delete FFactory->GetConnection(p);
      ADD_FAILURE() << "opened";
    } catch (const TRaised& e) {
      EXPECT_EQ(e.Code, c.Code);
    }
  }
  // Once open, the connection's own handler takes its errors; SQL errors come from the engine.
  std::unique_ptr<TDBXConnection> conn(FFactory->GetConnection(SQLiteProps()));
  ASSERT_NE(conn, nullptr);
  int seen = 0;
  // Unlike Raiser this handler returns, so the failing call goes on and answers null: no
  // transaction below, and no reader in Column0, which then gives "".
  conn->SetOnErrorEvent([&](TDBXError* AError) {
    std::unique_ptr<TDBXError> e(AError);
    seen = e->ErrorCode();
  });
  Get<int (*)(const char*, int, int, const char*)>("qxdbx_inject")("BeginTransaction", 1, 23, "locked");
  EXPECT_EQ(conn->BeginTransaction(ReadCommitted), nullptr);
  EXPECT_EQ(seen, 23);
  EXPECT_EQ(Column0(*conn, DbxSQL, "SELECT * FROM missing"), "");
  EXPECT_EQ(seen, 1);  // SQLITE_ERROR
}

TEST_F(DBXStandin, ErrorHandlerIsPutBackBySwapping) {
  EXPECT_EQ(Get<int (*)()>("qxdbx_has_error_handler")(), 0);
  // SetOnError answers the handler it replaces. Nothing was installed after the reset, so "before"
  // is empty, and handing it back removes Raiser and answers it as "mine".
  TDBXErrorEvent before = FFactory->SetOnError(Raiser());
  EXPECT_FALSE(before);
  EXPECT_EQ(Get<int (*)()>("qxdbx_has_error_handler")(), 1);
  TDBXErrorEvent mine = FFactory->SetOnError(before);
  EXPECT_TRUE(mine);
  EXPECT_EQ(Get<int (*)()>("qxdbx_has_error_handler")(), 0);
  // Without a handler a failed open answers none.
  TDBXProperties p;
  p.Add("DriverName", "Nothing");
  EXPECT_EQ(FFactory->GetConnection(p), nullptr);
}

TEST_F(DBXStandin, ScriptedDriversAnswerTheirPersona) {
  // An empty metadata version means a connection without a metadata object. The DataSnap case has
  // one with version 4.0 but refuses the reserved words.
  struct TCase {
    const char* Name;
    const char* MetaVersion;
    int DataSnap;
  } cases[] = {{"Modern", "10.0", 0}, {"Old", "3.0", 0}, {"NoMeta", "", 0}, {"DataSnap", "4.0", 1}};
  // No connection below sets a handler of its own, so the TRaised expected from the DataSnap case
  // has to come through this one.
  FFactory->SetOnError(Raiser());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Get<void (*)(const char*, const char*, const char*, const char*, int)>("qxdbx_script_driver")(
        c.Name, "Product", "7.1", c.MetaVersion, c.DataSnap);
    TDBXProperties p;
    p.Add("DriverName", c.Name);
    std::unique_ptr<TDBXConnection> conn(FFactory->GetConnection(p));
    ASSERT_NE(conn, nullptr);
    EXPECT_EQ(conn->ProductVersion(), "7.1");
    if (*c.MetaVersion)
      EXPECT_EQ(conn->DatabaseMetaData()->MetaDataVersion(), c.MetaVersion);
    else
      EXPECT_EQ(conn->DatabaseMetaData(), nullptr);
    if (c.DataSnap)
      EXPECT_THROW(Column0(*conn, DbxMetaData, "GetReservedWords"), TRaised);
    else
      EXPECT_NE(Column0(*conn, DbxMetaData, "GetReservedWords"), "");
  }
}

TEST_F(DBXStandin, TraceDelegateNamesPropertiesNeverValues) {
  // Must be scripted before the open, because a traced connection reports these lines right after
  // it opened.
  Get<void (*)(const char*)>("qxdbx_script_trace")("scripted line");
  std::string seenWhileOpening;
  FFactory->SetOnTrace([&](const TDBXTraceInfo& AInfo) {
    seenWhileOpening += AInfo.Message() + "\n";
    return 0;
  });
  TDBXProperties p = SQLiteProps();
  p.Add("Password", "s3cr3t-value");
  // "_T" is the prefix under which the delegate's own properties are looked up. DriverName stays
  // "SQLite", so the traced connection still runs on the real backend.
  p.Add("DelegateConnection", "_T");
  p.Add("_T.DriverName", "DBXTrace");
  std::unique_ptr<TDBXConnection> conn(FFactory->GetConnection(p));
  ASSERT_NE(conn, nullptr);
  std::string seenAfter;
  conn->SetTraceInfoEvent([&](const TDBXTraceInfo& AInfo) {
    seenAfter += AInfo.Message() + "\n";
    return 0;
  });
  Column0(*conn, DbxSQL, "SELECT 1");
  // Closes the connection while seenAfter is alive. Locals die in reverse order, so at the end of
  // the test seenAfter would go before conn, and a line traced while closing would be written to a
  // dead string.
  conn.reset();
  EXPECT_NE(seenWhileOpening.find("Password"), std::string::npos);
  EXPECT_NE(seenWhileOpening.find("scripted line"), std::string::npos);
  EXPECT_NE(seenAfter.find("ExecuteQuery"), std::string::npos);
  // TraceText reads the library's own log, which covers the lines from opening and those after it;
  // both the password and the database path must be absent.
  EXPECT_EQ(TraceText().find("s3cr3t-value"), std::string::npos);
  EXPECT_EQ(TraceText().find(FFile), std::string::npos);
  // The property list itself is logged whole, in order.
  const int n = Get<int (*)()>("qxdbx_property_list_count")();
  ASSERT_EQ(n, 1);
  // rfind with position 0 can match only at the start, so this checks that the list begins with
  // the first property added.
  EXPECT_EQ(std::string(Get<const char* (*)(int)>("qxdbx_property_list")(0)).rfind("DriverName=SQLite\n", 0), 0u);

  // Without the delegate nothing is traced.
  Get<void (*)()>("qxdbx_reset")();
  // The reset dropped the trace log and the scripted line, so whatever TraceText shows next could
  // come only from this connection.
  conn.reset(FFactory->GetConnection(SQLiteProps()));
  ASSERT_NE(conn, nullptr);
  Column0(*conn, DbxSQL, "SELECT 1");
  EXPECT_EQ(TraceText(), "");
}

}  // namespace
