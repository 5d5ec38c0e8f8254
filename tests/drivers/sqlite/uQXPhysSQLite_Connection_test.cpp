// The SQLite driver through the driver manager: its parameter list, the connect sequence and what
// it leaves in the engine, hostile parameter values, passwords, transactions and monitor items.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <map>

#include "../uQXTestCode_fixture.h"
#include "RtlFiles.h"
#include "uQXPhysSQLite.h"
#include "uQXPhysSQLiteCli_fixture.h"
#include "uQXStanCipher.h"
#include "uQXStanError.h"

namespace QuonixTest {
namespace {

// The driver manager with a driver-definition file of its own, and a folder for database files.
class SQLiteConnectionTest : public testing::Test {
 protected:
  // Clears the manager's driver definitions and points their storage into the test's own folder
  // before Open, so that opening works from this test's definitions and not from ones left by an
  // earlier user of the manager.
  void SetUp() override {
    FManager = QXPhysManager();
    FDefsFile = Dir.File("drivers.ini");
    FManager->GetDriverDefs()->Clear();
    FManager->GetDriverDefs()->GetStorage()->SetFileName(FDefsFile);
    FManager->Open();
  }
  // Undoes SetUp in reverse: the manager is closed first, then its storage loses the file name,
  // which points into Dir and would name a folder that goes away with the fixture.
  void TearDown() override {
    FManager->Close();
    FManager->GetDriverDefs()->GetStorage()->SetFileName(String());
  }

  // An open connection of the inline definition "DriverID=SQLite;Database=<file>;" + AParams.
  IPtr<IQXPhysConnection> Connect(const String& AParams, const String& AFile = String()) {
    IPtr<IQXPhysConnection> conn = Make(AParams, AFile);
    conn->Open();
    return conn;
  }
  // Returns the connection unopened, so that a test can still change its definition or expect Open
  // to fail. An empty AFile stands for test.db in the test's folder.
  IPtr<IQXPhysConnection> Make(const String& AParams, const String& AFile = String()) {
    IPtr<IQXPhysConnection> conn;
    const String file = AFile.empty() ? File() : AFile;
    FManager->CreateConnection(u"DriverID=SQLite;Database=" + file + (AParams.empty() ? u"" : u";" + AParams), conn,
                               true);
    return conn;
  }
  // A connection whose definition also holds "Name=value" (AParam), set as one key so that the
  // value may hold ";".
  IPtr<IQXPhysConnection> MakeWith(const String& AParam) {
    IPtr<IQXPhysConnection> conn = Make(String());
    // Pos counts from 1 and gives 0 when nothing is found. For "CacheSize=-500" it gives 10, so
    // substr(0, 9) is the name and substr(10) is "-500". Only the first "=" splits, so the value
    // may hold more of them, and an empty AParam leaves the definition as Make built it.
    const int eq = Pos(u"=", AParam);
    if (eq > 0) conn->GetConnectionDef()->SetAsString(AParam.substr(0, eq - 1), AParam.substr(eq));
    return conn;
  }
  // The cast is unchecked: AConn has to be a connection of this driver, and the tests call this
  // after Open, when there is a database object to use.
  static TSQLiteDatabase& DB(const IPtr<IQXPhysConnection>& AConn) {
    return *static_cast<TSQLiteDatabase*>(AConn->GetCliObj());
  }
  String File() const { return Dir.File("test.db"); }
  // A plain database holding table T with one row.
  void MakeTable() {
    // The connection uses the driver's default exclusive locking, so it is kept local: its
    // reference is dropped on return, before the test opens the file again.
    IPtr<IQXPhysConnection> conn = Connect(String());
    Exec(DB(conn), u"CREATE TABLE T (X INTEGER); INSERT INTO T VALUES (1)");
  }
  // The connection is a temporary that lives until the whole expression is evaluated, so it stays
  // open while the query runs and is released before the caller goes on.
  int Rows(const String& AParams = String()) { return std::stoi(QueryText(DB(Connect(AParams)), u"SELECT COUNT(*) FROM T")); }

  TTempDir Dir;
  IPtr<IQXPhysManager> FManager;
  String FDefsFile;
};

TEST_F(SQLiteConnectionTest, ParameterListDescribesEveryParameter) {
  IPtr<IQXPhysDriver> drv;
  FManager->CreateDriver(u"SQLite", drv, true);
  auto* driver = static_cast<TQXPhysSQLiteDriver*>(drv.Get());
  TStringList keys;
  struct TRow {
    std::string Name, Type, Def;
    int Login;
  };
  std::vector<TRow> rows;
  std::vector<std::string> captions;
  for (int i = 0; i < driver->GetConnParamCount(&keys); ++i) {
    String name, type, def, caption;
    // Preset to a value that no expected row holds (those are -1, 0 and 1), so a login order the
    // driver left unset shows up as a mismatch.
    int login = -2;
    driver->GetConnParams(&keys, i, name, type, def, caption, login);
    rows.push_back({Utf8Encode(name), Utf8Encode(type), Utf8Encode(def), login});
    captions.push_back(Utf8Encode(caption));
  }
  // Built from the registered cipher classes instead of a fixed text, so the expected list follows
  // the ciphers that are available.
  const std::string ciphers = "No;" + Utf8Encode(QXCipherGetClasses());
  // The driver's own parameters in the order they must be listed, after those of the base. The
  // texts are compared character by character, including the blank before WAL in the journal
  // modes.
  const std::vector<TRow> own = {
      {"OpenMode", "CreateUTF8;CreateUTF16;ReadWrite;ReadOnly", "CreateUTF8", -1},
      {"Encrypt", ciphers, "No", -1},
      {"BusyTimeout", "@I", "10000", -1},
      {"CacheSize", "@I", "10000", -1},
      {"SharedCache", "@L", "True", -1},
      {"LockingMode", "Normal;Exclusive", "Exclusive", -1},
      {"Synchronous", "Full;Normal;Off", "Off", -1},
      {"JournalMode", "Delete;Truncate;Persist;Memory; WAL;Off", "Delete", -1},
      {"ForeignKeys", "On;Off", "On", -1},
      {"StringFormat", "Choose;Unicode;ANSI", "Choose", -1},
      {"GUIDFormat", "String;Binary", "String", -1},
      {"DateTimeFormat", "String;Binary;DateTime", "String", -1},
      {"Extensions", "@S", "False", -1},
      {"SQLiteAdvanced", "@S", "", -1},
      {"MetaDefCatalog", "@S", "MAIN", -1},
      {"MetaCurCatalog", "@S", "", -1},
  };
  // Guards the unsigned subtraction below, which would wrap round to a huge index if the driver
  // listed fewer rows than expected.
  ASSERT_GT(rows.size(), own.size());
  const size_t base = rows.size() - own.size();
  for (size_t i = 0; i < own.size(); ++i) {
    SCOPED_TRACE(own[i].Name);
    EXPECT_EQ(rows[base + i].Name, own[i].Name);
    EXPECT_EQ(rows[base + i].Type, own[i].Type);
    EXPECT_EQ(rows[base + i].Def, own[i].Def);
    EXPECT_EQ(rows[base + i].Login, own[i].Login);
    EXPECT_EQ(captions[base + i], own[i].Name);
  }
  // The base's rows, with the file chooser and the login dialog's order.
  auto baseRow = [&](const std::string& AName) {
    for (size_t i = 0; i < base; ++i)
      if (rows[i].Name == AName) return rows[i];
    // A missing name gives an empty row whose Login is 0, the very value expected for Database.
    // The check of its Type is what tells a missing Database row from a right one.
    return TRow{};
  };
  EXPECT_EQ(baseRow("Database").Type, "@F:SQLite Database|*.sdb;*.db");
  EXPECT_EQ(baseRow("Database").Login, 0);
  EXPECT_EQ(baseRow("User_Name").Login, -1);
  EXPECT_EQ(baseRow("Password").Login, 1);
}

TEST_F(SQLiteConnectionTest, DriverLoadsOnFirstUseAndUnloads) {
  IPtr<IQXPhysDriver> drv;
  FManager->CreateDriver(u"SQLite", drv, true);
  EXPECT_EQ(drv->GetState(), TQXPhysDriverState::drsRegistered);
  drv->Load();
  EXPECT_EQ(drv->GetState(), TQXPhysDriverState::drsLoaded);
  // CreateDriver alone leaves the driver registered, so the library object is fetched after Load
  // and used before Unload.
  auto* lib = static_cast<TSQLiteLib*>(static_cast<TQXPhysSQLiteDriver*>(drv.Get())->GetCliObj());
  EXPECT_GT(lib->GetVersion(), 3000000000LL / 10);
  drv->Unload();
  EXPECT_EQ(drv->GetState(), TQXPhysDriverState::drsRegistered);
}

// Each parameter value, and its absence, read back from the engine.
TEST_F(SQLiteConnectionTest, ConnectAppliesParametersAsPragmas) {
  struct TCase {
    const char16_t* Params;
    const char16_t* Pragma;
    const char* Expected;
  };
  const TCase cases[] = {
      {u"", u"cache_size", "10000"},
      {u"CacheSize= 2000 ", u"cache_size", "2000"},
      {u"CacheSize=-500", u"cache_size", "-500"},
      {u"", u"locking_mode", "exclusive"},
      {u"LockingMode=normal", u"locking_mode", "normal"},
      {u"", u"synchronous", "0"},
      {u"Synchronous=Full", u"synchronous", "2"},
      {u"Synchronous= NORMAL", u"synchronous", "1"},
      {u"", u"journal_mode", "delete"},
      {u"JournalMode=Truncate", u"journal_mode", "truncate"},
      {u"JournalMode=wal", u"journal_mode", "wal"},
      {u"", u"foreign_keys", "1"},
      {u"ForeignKeys=Off", u"foreign_keys", "0"},
      {u"", u"encoding", "UTF-8"},
      {u"OpenMode=CreateUTF16", u"encoding", "UTF-16le"},
      {u"OpenMode=Unknown", u"encoding", "UTF-8"},
      {u"SQLiteAdvanced=user_version = 7;application_id=$(QX_SQLITE_TEST_APPID)", u"application_id", "42"},
      {u"SQLiteAdvanced=user_version = 7;application_id=$(QX_SQLITE_TEST_APPID)", u"user_version", "7"},
  };
  setenv("QX_SQLITE_TEST_APPID", "42", 1);
  for (const TCase& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.Params));
    // Encoding, WAL mode, user_version and application_id are stored in the file itself, so
    // without a new file a case would read back what an earlier one left.
    DeleteFile(File());
    // MakeWith sets the value under one key, which keeps the ";" between the two SQLiteAdvanced
    // settings from being taken for the end of the parameter.
    IPtr<IQXPhysConnection> conn = MakeWith(c.Params);
    conn->Open();
    EXPECT_EQ(QueryText(DB(conn), String(u"PRAGMA ") + c.Pragma), c.Expected);
  }
  unsetenv("QX_SQLITE_TEST_APPID");
}

TEST_F(SQLiteConnectionTest, FormatsAndBusyTimeoutFollowTheDefinition) {
  struct TCase {
    const char16_t* Params;
    TSQLiteExtDataType String, Guid, DateTime;
  };
  using E = TSQLiteExtDataType;
  // The last row gives unknown values and expects the same types as the first, where the
  // parameters are absent. The lower-case "ansi" and "binary" show that case is ignored.
  const TCase cases[] = {
      {u"", E::etUnknown, E::etString, E::etString},
      {u"StringFormat=Unicode;GUIDFormat=Binary;DateTimeFormat=Binary", E::etUString, E::etBlob, E::etInteger},
      {u"StringFormat=ansi;GUIDFormat=binary;DateTimeFormat=DateTime", E::etString, E::etBlob, E::etDateTime},
      {u"StringFormat=x;GUIDFormat=x;DateTimeFormat=x", E::etUnknown, E::etString, E::etString},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.Params));
    IPtr<IQXPhysConnection> conn = Connect(c.Params);
    auto* sqlite = static_cast<TQXPhysSQLiteConnection*>(conn.Get());
    EXPECT_EQ(sqlite->GetStringFormat(), c.String);
    EXPECT_EQ(sqlite->GetGuidFormat(), c.Guid);
    EXPECT_EQ(sqlite->GetDateTimeFormat(), c.DateTime);
    // The date format is held by the database object as well as by the connection, and the two
    // must agree.
    EXPECT_EQ(DB(conn).GetDateTimeFormat(), c.DateTime);
  }
}

TEST_F(SQLiteConnectionTest, DefaultCatalogIsMainUnlessNamed) {
  const std::pair<const char16_t*, const char16_t*> cases[] = {{u"", u"MAIN"}, {u"MetaDefCatalog=AUX", u"AUX"}};
  for (const auto& [params, catalog] : cases) {
    IPtr<IQXPhysConnection> conn = Connect(params);
    EXPECT_EQ(static_cast<TQXPhysSQLiteConnection*>(conn.Get())->GetDefaultCatalog(), catalog);
  }
}

TEST_F(SQLiteConnectionTest, OpenModes) {
  // An empty Database is a database in memory.
  IPtr<IQXPhysConnection> memory;
  // Created without Make, which would always put a Database into the definition.
  FManager->CreateConnection(u"DriverID=SQLite", memory, true);
  memory->Open();
  EXPECT_EQ(QueryText(DB(memory), u"SELECT file FROM pragma_database_list WHERE name = 'main'"), "");

  MakeTable();
  // Normal locking: a second connection may read what the first left.
  IPtr<IQXPhysConnection> readOnly = Connect(u"OpenMode=ReadOnly;LockingMode=Normal");
  EXPECT_EQ(QueryText(DB(readOnly), u"SELECT COUNT(*) FROM T"), "1");
  // Reading works in this mode, so the refusal has to come from the insert itself; the code is
  // only required to differ from 0.
  EXPECT_NE(NativeCode([&] { Exec(DB(readOnly), u"INSERT INTO T VALUES (2)"); }), 0);
  readOnly->Close();
  IPtr<IQXPhysConnection> readWrite = Connect(u"OpenMode=ReadWrite;LockingMode=Normal");
  Exec(DB(readWrite), u"INSERT INTO T VALUES (2)");
  EXPECT_EQ(QueryText(DB(readWrite), u"SELECT COUNT(*) FROM T"), "2");
  // ReadWrite never creates a file.
  EXPECT_NE(QXCode([&] { Connect(u"OpenMode=ReadWrite", Dir.File("missing.db")); }), 0);
  EXPECT_FALSE(FileExists(Dir.File("missing.db")));
}

// The file's name may hold an environment reference: it is expanded when the connection opens,
// and the definition keeps the reference as written. Expanded values are kept for the process, so
// the variable is named after the test's own folder.
TEST_F(SQLiteConnectionTest, TheDatabaseNameExpandsEnvironmentReferencesWhenItOpens) {
  const String dir = Dir.File("expanded");
  // SQLite creates a missing database file but not a missing folder, so the folder has to exist
  // before the connect.
  ForceDirectories(dir);
  const std::string var = Utf8Encode(UpperCase(u"QX_SQLITE_TEST_" + Utf8ToString(Dir.Path().filename().string())));
  setenv(var.c_str(), Utf8Encode(dir).c_str(), 1);
  const String ref = u"$(" + Utf8ToString(var) + u")/expanded.db";
  // Make has already set Database to test.db; this replaces it with the unexpanded reference.
  IPtr<IQXPhysConnection> conn = MakeWith(u"Database=" + ref);
  // Stops the test before Open if the variable does not expand to the folder, since the later
  // checks would then say nothing about the connection.
  ASSERT_TRUE(DirectoryExists(QXExpandStr(u"$(" + Utf8ToString(var) + u")")));
  conn->Open();
  Exec(DB(conn), u"CREATE TABLE T (X INTEGER)");
  EXPECT_EQ(QueryText(DB(conn), u"SELECT file FROM pragma_database_list WHERE name = 'main'"),
            Utf8Encode(dir + u"/expanded.db"));
  // The engine reports the expanded path while the definition still returns the reference, so
  // expansion must work on a copy of the name.
  EXPECT_EQ(conn->GetConnectionDef()->GetDatabase(), ref);
  conn->Close();
  unsetenv(var.c_str());
  EXPECT_TRUE(FileExists(dir + u"/expanded.db"));
}

// A value that is not what its parameter allows never reaches the engine.
TEST_F(SQLiteConnectionTest, HostileParameterValuesAreRefusedBeforeAnythingRuns) {
  MakeTable();
  setenv("QX_SQLITE_TEST_HOSTILE", "user_version = 1; DELETE FROM T", 1);
  // Four kinds of bad value: a second statement after a valid value, a word outside the
  // parameter's list, text where a number is due, and an environment reference that turns into two
  // statements only once expanded. The last one shows that the check has to look at the expanded
  // text.
  const char16_t* cases[] = {
      u"CacheSize=1; DELETE FROM T",      u"BusyTimeout=1; DELETE FROM T",
      u"LockingMode=Normal; DELETE FROM T", u"Synchronous=Off; DELETE FROM T",
      u"JournalMode=Delete; DELETE FROM T", u"ForeignKeys=On; DELETE FROM T",
      u"LockingMode=Shared",              u"CacheSize=ten",
      u"SQLiteAdvanced=$(QX_SQLITE_TEST_HOSTILE)",
  };
  for (const char16_t* c : cases) {
    SCOPED_TRACE(Utf8Encode(c));
    IPtr<IQXPhysConnection> conn = MakeWith(c);
    EXPECT_EQ(QXCode([&] { conn->Open(); }), C_QXSQLiteBadConnParam);
    // A refused connect must leave the connection disconnected, not half open.
    EXPECT_EQ(conn->GetState(), TQXPhysConnectionState::csDisconnected);
  }
  unsetenv("QX_SQLITE_TEST_HOSTILE");
  // One check after the loop is enough: the table began with one row, and a DELETE that got
  // through in any of the cases would have left 0.
  EXPECT_EQ(Rows(), 1);
}

TEST_F(SQLiteConnectionTest, PasswordMerge) {
  struct TCase {
    const char16_t* Encrypt;  // nullptr: absent
    const char16_t* Password;
    const char16_t* Expected;
  };
  // An absent Encrypt or "No" leaves the password as it is. A cipher is put in front, as in
  // "aes-256:secret", unless the password already names one, which then wins over Encrypt. An
  // empty password stays empty, so a cipher name alone is not mistaken for a key.
  const TCase cases[] = {
      {nullptr, u"secret", u"secret"},        {u"No", u"secret", u"secret"},
      {u"no", u"secret", u"secret"},          {u"aes-256", u"secret", u"aes-256:secret"},
      {u"aes-256", u"aes-128:x", u"aes-128:x"}, {u"aes-256", u"", u""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.Password));
    IPtr<IQXPhysConnection> conn = Make(String());
    if (c.Encrypt) conn->GetConnectionDef()->SetAsString(u"Encrypt", c.Encrypt);
    EXPECT_EQ(QXSQLiteMergePassword(conn->GetConnectionDef().Get(), c.Password), c.Expected);
  }
}

TEST_F(SQLiteConnectionTest, KeyedDatabases) {
  // Takes the first class of a list separated by ";". The ";" added at the end lets Pos find one
  // even when there is a single class: for "a;bc" Pos gives 2, and substr(0, 1) is "a".
  const String cipher = QXCipherGetClasses().substr(0, Pos(u";", QXCipherGetClasses() + u";") - 1);
  {
    IPtr<IQXPhysConnection> conn = Connect(u"Password=pw;Encrypt=" + cipher);
    Exec(DB(conn), u"CREATE TABLE T (X INTEGER); INSERT INTO T VALUES (1)");
    // In SQLite 2 means that temporary tables and indices are kept in memory, so a keyed
    // database's rows are not spilled into a temporary file.
    EXPECT_EQ(QueryText(DB(conn), u"PRAGMA temp_store"), "2");
  }
  // Read after the block above has released its connection, so this is the finished file that the
  // refused connect is later compared with.
  const TBytes stored = ReadBytes(File());
  // The merged text is the key the file opens with.
  TSQLiteLib lib(nullptr);
  lib.Load(String(), String());
  EXPECT_EQ(QueryText(*OpenKeyed(lib, File(), cipher + u":pw"), u"SELECT X FROM T"), "1");
  // A wrong password fails the connect itself, and the file stays as it was.
  IPtr<IQXPhysConnection> wrong = Make(u"Password=bad;Encrypt=" + cipher);
  EXPECT_EQ(QXCode([&] { wrong->Open(); }), C_QXSQLiteCodecInvalid);
  EXPECT_EQ(wrong->GetState(), TQXPhysConnectionState::csDisconnected);
  EXPECT_EQ(ReadBytes(File()), stored);
  // NewPassword rekeys during the connect.
  Connect(u"Password=pw;NewPassword=pw2;Encrypt=" + cipher)->Close();
  // Each step opens with the password the step before left, from pw through pw2 and pw3 to pw4, so
  // a change that was not written to the file fails at the next open.
  EXPECT_EQ(Rows(u"Password=pw2;Encrypt=" + cipher), 1);
  // Change password on an open connection and on a closed one.
  IPtr<IQXPhysConnection> open = Connect(u"Password=pw2;Encrypt=" + cipher);
  open->ChangePassword(u"pw3");
  // Closed before the next connection opens the file, because this one holds it with the default
  // exclusive locking.
  open->Close();
  IPtr<IQXPhysConnection> closed = Make(u"Password=pw3;Encrypt=" + cipher);
  // The definition still has to carry the current password, pw3, since the file must be opened
  // with it before it can be given another.
  closed->ChangePassword(u"pw4");
  EXPECT_EQ(Rows(u"Password=pw4;Encrypt=" + cipher), 1);
}

TEST_F(SQLiteConnectionTest, APasswordKeepsItsOuterBlanks) {
  const String cipher = QXCipherGetClasses().substr(0, Pos(u";", QXCipherGetClasses() + u";") - 1);
  TSQLiteLib lib(nullptr);
  lib.Load(String(), String());
  struct TCase {
    const char* Name;
    const char16_t* File;
    std::function<IPtr<IQXPhysConnection>(const String&)> Make;
  };
  // Two ways for a password to arrive: set directly on the definition, where no text is parsed,
  // and inside the connection text, where the braces keep its outer blanks. Each case has a file
  // of its own, as both create table T.
  const TCase cases[] = {
      {"set on the definition", u"a.db",
       [&](const String& AFile) {
         IPtr<IQXPhysConnection> conn = Make(u"Encrypt=" + cipher, AFile);
         conn->GetConnectionDef()->SetAsString(u"Password", u" p w ");
         return conn;
       }},
      {"braced in the connection text", u"b.db",
       [&](const String& AFile) { return Make(u"Password={ p w };Encrypt=" + cipher, AFile); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const String file = Dir.File(Utf8Encode(c.File));
    {
      IPtr<IQXPhysConnection> conn = c.Make(file);
      conn->Open();
      Exec(DB(conn), u"CREATE TABLE T (X INTEGER); INSERT INTO T VALUES (1)");
    }
    // The file opens under the password as given, and not under it trimmed.
    std::string opened;
    // The query belongs to the guarded action, so a key that is refused only when the first page
    // is read still counts. On a failure opened stays empty, and the next check fails too.
    EXPECT_EQ(NativeCode([&] { opened = QueryText(*OpenKeyed(lib, file, cipher + u": p w "), u"SELECT X FROM T"); }),
              0);
    EXPECT_EQ(opened, "1");
    EXPECT_NE(NativeCode([&] { QueryText(*OpenKeyed(lib, file, cipher + u":p w"), u"SELECT X FROM T"); }), 0);
  }
}

TEST_F(SQLiteConnectionTest, EncryptionWithoutPasswordCreatesNothing) {
  const String cipher = QXCipherGetClasses().substr(0, Pos(u";", QXCipherGetClasses() + u";") - 1);
  EXPECT_EQ(QXCode([&] { Connect(u"Encrypt=" + cipher); }), C_QXSQLiteEncryptNoPassword);
  EXPECT_FALSE(FileExists(File()));
  // A file of zero length holds no database yet, so it must be refused in the same way as a
  // missing one.
  WriteBytes(File(), TBytes());
  EXPECT_EQ(QXCode([&] { Connect(u"Encrypt=" + cipher); }), C_QXSQLiteEncryptNoPassword);
  // An existing plain file still opens.
  DeleteFile(File());
  MakeTable();
  EXPECT_EQ(Rows(u"Encrypt=" + cipher), 1);
}

// The statements a connection's engine runs, but for PRAGMAs.
void TraceStatements(TSQLiteDatabase& ADB, std::vector<std::string>& ALog) {
  sqlite3_trace_v2(
      ADB.GetDBHandle(), SQLITE_TRACE_STMT,
      [](unsigned, void* ACtx, void*, void* AText) {
        const std::string text = static_cast<const char*>(AText);
        if (text.rfind("PRAGMA", 0) != 0) static_cast<std::vector<std::string>*>(ACtx)->push_back(text);
        return 0;
      },
      &ALog);
}

TEST_F(SQLiteConnectionTest, TransactionStatements) {
  IPtr<IQXPhysConnection> conn = Connect(u"LockingMode=Normal");
  IPtr<IQXPhysTransaction> tx = conn->GetTransaction();
  std::vector<std::string> log;
  TraceStatements(DB(conn), log);
  struct TCase {
    TQXTxIsolation Isolation;
    const char* Mode;
  };
  const TCase cases[] = {{TQXTxIsolation::xiSnapshot, "IMMEDIATE"},
                         {TQXTxIsolation::xiSerializible, "EXCLUSIVE"},
                         {TQXTxIsolation::xiReadCommitted, "DEFERRED"},
                         {TQXTxIsolation::xiRepeatableRead, "DEFERRED"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Mode);
    tx->GetOptions()->SetIsolation(c.Isolation);
    // Cleared for each isolation level, so that the comparison sees exactly one BEGIN and one
    // COMMIT.
    log.clear();
    const uint32_t id = tx->StartTransaction();
    EXPECT_TRUE(DB(conn).GetInTransaction());
    tx->Commit();
    EXPECT_FALSE(DB(conn).GetInTransaction());
    // The engine's statements carry the id StartTransaction returned: id 5 under xiSnapshot must
    // give "BEGIN IMMEDIATE TRANSACTION t_5" and then "COMMIT TRANSACTION t_5".
    const std::string name = " TRANSACTION t_" + std::to_string(id);
    EXPECT_EQ(log, (std::vector<std::string>{std::string("BEGIN ") + c.Mode + name, "COMMIT" + name}));
  }
  // Created outside the transaction, so the rollback takes back the row alone and the table can
  // still be counted.
  Exec(DB(conn), u"CREATE TABLE T (X INTEGER)");
  const uint32_t id = tx->StartTransaction();
  Exec(DB(conn), u"INSERT INTO T VALUES (1)");
  log.clear();
  tx->Rollback();
  EXPECT_EQ(log, std::vector<std::string>{"ROLLBACK TRANSACTION t_" + std::to_string(id)});
  EXPECT_EQ(QueryText(DB(conn), u"SELECT COUNT(*) FROM T"), "0");
  // Dirty read switches the engine's read_uncommitted.
  tx->GetOptions()->SetIsolation(TQXTxIsolation::xiDirtyRead);
  tx->StartTransaction();
  EXPECT_EQ(QueryText(DB(conn), u"PRAGMA read_uncommitted"), "1");
  tx->Commit();
  // Set back to read committed to show that the switch is undone by the next transaction and does
  // not stick to the connection.
  tx->GetOptions()->SetIsolation(TQXTxIsolation::xiReadCommitted);
  tx->StartTransaction();
  EXPECT_EQ(QueryText(DB(conn), u"PRAGMA read_uncommitted"), "0");
  tx->Commit();
  // log is declared after conn and so destroyed before it; without this, a statement run while the
  // connection closes would be written into a destroyed vector.
  sqlite3_trace_v2(DB(conn).GetDBHandle(), 0, nullptr, nullptr);
}

// Levels inside a transaction are savepoints named by their depth, whose statements the
// connection keeps prepared: every level takes back exactly its own rows, whatever levels of the
// same depth came and went before it, after a failed statement as well, and again after the
// connection reconnected (its kept statements belonged to the old session).
TEST_F(SQLiteConnectionTest, SavepointLevelsTakeBackExactlyTheirOwnRows) {
  IPtr<IQXPhysConnection> conn = Connect(u"LockingMode=Normal");
  IPtr<IQXPhysTransaction> tx = conn->GetTransaction();
  Exec(DB(conn), u"CREATE TABLE T (X INTEGER PRIMARY KEY)");
  auto insert = [&](int AX) { Exec(DB(conn), u"INSERT INTO T VALUES (" + IntToStr(AX) + u")"); };
  // Each row has a level of its own holding two inserts; the second of a failing row repeats
  // the first one's key.
  struct TRow {
    int X;
    bool Fails;
    bool GivenUp;
  };
  // Only rows 1, 3 and 6 may survive. Row 2 inserts 20 twice and fails, row 4 inserts 40 and 41
  // and is given up, row 5 fails as row 2 does. The successes between them reuse the same depth
  // after each kind of end.
  const TRow rows[] = {{1, false, false}, {2, true, false}, {3, false, false},
                       {4, false, true},  {5, true, false}, {6, false, false}};
  // Runs one outer transaction with a nested level for each row. It is a function so that the
  // identical work can be repeated after a reconnect.
  auto run = [&] {
    tx->StartTransaction();
    for (const TRow& r : rows) {
      SCOPED_TRACE(r.X);
      tx->StartTransaction();
      try {
        insert(r.X * 10);
        insert(r.Fails ? r.X * 10 : r.X * 10 + 1);
        // Reached only when both inserts went through, so a failing row that raised no error is
        // caught here.
        EXPECT_FALSE(r.Fails);
        if (r.GivenUp)
          tx->Rollback();
        else
          tx->Commit();
      } catch (const EQXDBEngineException&) {
        EXPECT_TRUE(r.Fails);
        // The first insert of the failed row had succeeded, so its level is still open and has to
        // be rolled back: for row 2 this removes 20.
        tx->Rollback();
      }
    }
    // A level inside a row's level: the inner one goes, the outer keeps its row.
    tx->StartTransaction();
    insert(70);
    tx->StartTransaction();
    insert(71);
    tx->Rollback();
    tx->Commit();
    // The commit before this ended the level that holds 70, not the outer transaction, which must
    // still be active for the last commit.
    EXPECT_TRUE(tx->GetActive());
    tx->Commit();
    EXPECT_FALSE(DB(conn).GetInTransaction());
    // The inner query sorts the rows first, so that the joined text can be compared as a whole.
    return QueryText(DB(conn), u"SELECT GROUP_CONCAT(X) FROM (SELECT X FROM T ORDER BY X)");
  };
  EXPECT_EQ(run(), "10,11,30,31,60,61,70");
  conn->Close();
  conn->Open();
  // The second run inserts the same primary keys, so the rows of the first have to go before it.
  Exec(DB(conn), u"DELETE FROM T");
  EXPECT_EQ(run(), "10,11,30,31,60,61,70");
}

// A retaining end keeps the outermost level open in the engine too: what follows is still inside
// a transaction, so the next rollback takes it back and a later commit keeps it.
TEST_F(SQLiteConnectionTest, RetainingEndsKeepTheTransactionOpen) {
  IPtr<IQXPhysConnection> conn = Connect(u"LockingMode=Normal");
  IPtr<IQXPhysTransaction> tx = conn->GetTransaction();
  Exec(DB(conn), u"CREATE TABLE T (X INTEGER)");
  tx->StartTransaction();
  Exec(DB(conn), u"INSERT INTO T VALUES (1)");
  tx->CommitRetaining();
  EXPECT_TRUE(tx->GetActive());
  EXPECT_TRUE(DB(conn).GetInTransaction());
  Exec(DB(conn), u"INSERT INTO T VALUES (2)");
  // Row 1 was made permanent by CommitRetaining, so this takes back row 2 alone. Row 3 then goes
  // into the transaction that is still open and is kept by the plain Commit, which gives "1,3".
  tx->RollbackRetaining();
  EXPECT_TRUE(tx->GetActive());
  EXPECT_TRUE(DB(conn).GetInTransaction());
  EXPECT_EQ(QueryText(DB(conn), u"SELECT GROUP_CONCAT(X) FROM T"), "1");
  Exec(DB(conn), u"INSERT INTO T VALUES (3)");
  tx->Commit();
  EXPECT_FALSE(tx->GetActive());
  EXPECT_FALSE(DB(conn).GetInTransaction());
  EXPECT_EQ(QueryText(DB(conn), u"SELECT GROUP_CONCAT(X) FROM T"), "1,3");
}

TEST_F(SQLiteConnectionTest, TwoConnectionsShareOneFileWithNormalLocking) {
  MakeTable();
  IPtr<IQXPhysConnection> writer = Connect(u"LockingMode=Normal;BusyTimeout=2000");
  IPtr<IQXPhysConnection> reader = Connect(u"LockingMode=Normal;BusyTimeout=2000");
  Exec(DB(writer), u"INSERT INTO T VALUES (2)");
  EXPECT_EQ(QueryText(DB(reader), u"SELECT COUNT(*) FROM T"), "2");
  // T has no primary key of its own, so the value is the engine's rowid: MakeTable's row has 1 and
  // this insert gets 2.
  EXPECT_EQ(VarToStr(writer->GetLastAutoGenValue(String())), u"2");
}

// The driver's monitor items by name, as a connection lists them.
std::map<std::string, std::string> Items(const IPtr<IQXPhysConnection>& AConn) {
  auto* conn = static_cast<TQXPhysSQLiteConnection*>(AConn.Get());
  std::map<std::string, std::string> items;
  for (int i = 0; i < conn->GetItemCount(); ++i) {
    String name;
    Variant value;
    TQXMoniAdapterItemKind kind;
    conn->GetItem(i, name, value, kind);
    items[Utf8Encode(name)] = Utf8Encode(VarToStr(value));
  }
  return items;
}

TEST_F(SQLiteConnectionTest, MonitorItemsWithAndWithoutDatabase) {
  IPtr<IQXPhysConnection> conn = Connect(u"CacheSize=1234");
  std::map<std::string, std::string> items = Items(conn);
  EXPECT_NE(items["DLL"].find("libsqlite3"), std::string::npos);
  EXPECT_EQ(items["Client version"], sqlite3_libversion());
  EXPECT_EQ(items["Cache size"], "1234");
  EXPECT_EQ(items["Database encoding"], "UTF8");
  // count is used here because looking up a missing name with [] would add it to the map and hide
  // its absence.
  EXPECT_EQ(items.count("Total changes"), 1u);
  EXPECT_EQ(items.count("Encryption mode"), 1u);
  // Walks the option text line by line. For "ab\ncd" the lines run from 0 to 2 and from 3 to 5,
  // and the next start, 6, ends the loop. The last line has no line break, so its end is set to
  // the length of the text.
  for (size_t start = 0, end; start < items["Compile options"].size(); start = end + 1) {
    end = items["Compile options"].find('\n', start);
    if (end == std::string::npos) end = items["Compile options"].size();
    EXPECT_LE(end - start, 52u) << items["Compile options"].substr(start, end - start);
  }
  conn->Close();
  items = Items(conn);
  EXPECT_EQ(items.count("DLL"), 1u);
  // Items about the database need an open one and must disappear after Close, while those about
  // the library stay.
  EXPECT_EQ(items.count("Cache size"), 0u);
}

}  // namespace
}  // namespace QuonixTest
