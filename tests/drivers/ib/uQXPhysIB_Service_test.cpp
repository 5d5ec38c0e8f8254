// The InterBase/Firebird service components on the test server: backup and restore (classic and
// incremental), validation, index statistics, users and trace sessions; what they write to the
// object text.
#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "RtlFiles.h"
#include "RtlObjText.h"
#include "uQXPhysIB_Driver_fixture.h"
#include "uQXPhysIB_Service.h"
#include "uQXTestCode_fixture.h"

namespace QuonixTest {
namespace {

// What OnProgress received, from whichever thread.
class TLines {
 public:
  TQXPhysServiceProgressEvent Event() {
    return [this](TQXPhysDriverService*, const String& AMessage) {
      std::lock_guard<std::mutex> lock(FLock);
      FLines.push_back(AMessage);
      FChanged.notify_all();
    };
  }
  // Waits up to 60 s for a line holding AText.
  bool WaitFor(const String& AText) {
    std::unique_lock<std::mutex> lock(FLock);
    return FChanged.wait_for(lock, std::chrono::seconds(60), [&] { return HasLocked(AText); });
  }
  // Waits up to 60 s for an empty message.
  bool WaitForEmpty() {
    std::unique_lock<std::mutex> lock(FLock);
    return FChanged.wait_for(lock, std::chrono::seconds(60), [&] {
      return std::find(FLines.begin(), FLines.end(), String()) != FLines.end();
    });
  }
  bool Has(const String& AText) {
    std::lock_guard<std::mutex> lock(FLock);
    return HasLocked(AText);
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(FLock);
    return FLines.size();
  }

 private:
  bool HasLocked(const String& AText) const {
    for (const String& line : FLines)
      if (line.find(AText) != String::npos) return true;
    return false;
  }
  std::mutex FLock;
  std::condition_variable FChanged;
  std::vector<String> FLines;
};

class IBServiceTest : public IBDriverTest {
 protected:
  void TearDown() override {
    for (const String& user : Users) {
      try {
        TQXIBSecurity security;
        UseServer(security);
        security.SetAUserName(user);
        security.DeleteUser();
      } catch (...) {
        // Deleted by the test.
      }
    }
    for (const String& file : Files) DeleteFile(file);
    IBDriverTest::TearDown();
  }

  // The service reaches the server over TCP/IP as its administrator, through the link.
  void UseServer(TQXIBService& AService) {
    AService.SetDriverLink(&Link);
    AService.SetProtocol(TQXIBProtocol::ipTCPIP);
    AService.SetHost(Utf8ToString(Params.Host + "/" + std::to_string(Params.Port)));
    AService.SetUserName(Utf8ToString(Params.User));
    AService.SetPassword(Utf8ToString(Params.Password));
  }
  // The server's own path of a database path "host/port:path".
  static String Local(const String& APath) { return APath.substr(APath.find(u':') + 1); }
  // A file in the server's folder (the server's user writes there), removed at the end.
  String NewFile(const String& ATag) {
    const String file = Utf8ToString(Params.Database + "/" + QXTestUniqueName("qx_svc_")) + ATag;
    Files.push_back(file);
    return file;
  }
  // The test's database with table T of ARows rows; no attachment stays.
  void MakeDatabase(int ARows) {
    Connect();
    Admin({"CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, S VARCHAR(20))"});
    for (int i = 1; i <= ARows; ++i) Admin({"INSERT INTO T VALUES (" + std::to_string(i) + ", 'row')"});
  }
  // ASQL's integer answer on APath (0 to 99), asked as the administrator.
  int Value(const String& APath, const std::string& ASQL) {
    TIBEnv env(&IBLib(), nullptr);
    TIBDatabase db(&env, nullptr);
    TStringList login;
    Login(login);
    db.Attach(APath, &login);
    for (int n = 0; n < 100; ++n)
      if (Holds(db, "(" + ASQL + ") = " + std::to_string(n))) return n;
    return -1;
  }
  int Count(const String& APath) { return Value(APath, "SELECT COUNT(*) FROM T"); }
  String NewUser() {
    // The process's token and a counter: user names have 31 characters at most.
    const std::string unique = QXTestUniqueName("");
    // The server keeps them in upper case.
    Users.push_back(UpperCase(u"QX_U" + Utf8ToString(unique.substr(unique.find('_') + 1))));
    return Users.back();
  }

  TQXPhysIBDriverLink Link;
  std::vector<String> Files;
  std::vector<String> Users;
};

// ---------------------------------------------------------------------------------------------
// Backup and restore

TEST_F(IBServiceTest, BackupVerboseThenRestoreAsNewAndReplacing) {
  MakeDatabase(3);
  // A non-ASCII name reaches the server's file system as it is.
  const String backupFile = NewFile(u"_caf\u00e9_\u20ac.fbk");
  TQXIBBackup backup;
  UseServer(backup);
  TLines lines;
  backup.SetOnProgress(lines.Event());
  backup.SetDatabase(Local(FPath));
  backup.GetBackupFiles()->Add(backupFile);
  backup.SetVerbose(true);
  backup.Backup();
  EXPECT_GT(lines.Count(), 10u) << "verbose lines";
  EXPECT_TRUE(lines.Has(u"gbak:"));
  EXPECT_TRUE(FileExists(backupFile));

  const String copy = NewPath(u"_copy");
  TQXIBRestore restore;
  UseServer(restore);
  restore.SetDatabase(Local(copy));
  restore.GetBackupFiles()->Add(backupFile);
  restore.SetOptions({TIBRestoreOption::roCreate});
  restore.Restore();
  EXPECT_EQ(Count(copy), 3);
  EXPECT_EQ(Value(copy, "SELECT SUM(ID) FROM T"), 6);

  // Replacing: the copy gets the original's rows back over a changed table.
  Admin({"DELETE FROM T WHERE ID = 1"});
  backup.Backup();
  restore.SetOptions({TIBRestoreOption::roReplace});
  restore.Restore();
  EXPECT_EQ(Count(copy), 2);
  // A new database over an existing file is refused.
  restore.SetOptions({TIBRestoreOption::roCreate});
  EXPECT_THROW(restore.Restore(), EIBNativeException);
  EXPECT_EQ(Count(copy), 2);
}

TEST_F(IBServiceTest, IncrementalBackupOfTwoLevelsRestoresFromBothFiles) {
  MakeDatabase(2);
  const String level0 = NewFile(u"_0.nbk"), level1 = NewFile(u"_1.nbk");
  TQXIBNBackup nbackup;
  UseServer(nbackup);
  nbackup.SetDatabase(Local(FPath));
  nbackup.SetBackupFile(level0);
  nbackup.SetLevel(0);
  nbackup.Backup();
  Admin({"INSERT INTO T VALUES (10, 'later')"});
  nbackup.SetBackupFile(level1);
  nbackup.SetLevel(1);
  nbackup.Backup();

  const String copy = NewPath(u"_n");
  TQXIBNRestore nrestore;
  UseServer(nrestore);
  nrestore.SetDatabase(Local(copy));
  nrestore.GetBackupFiles()->SetText(level0 + u"\n\n" + level1);
  nrestore.Restore();
  EXPECT_EQ(Count(copy), 3);
  EXPECT_EQ(Value(copy, "SELECT MAX(ID) FROM T"), 10);
}

TEST_F(IBServiceTest, BadBackupLengthIsRefusedBeforeTheServiceStarts) {
  TQXIBBackup backup;
  UseServer(backup);
  backup.SetDatabase(u"never.fdb");
  backup.GetBackupFiles()->SetText(u"a.fbk=many");
  int befores = 0;
  backup.SetBeforeExecute([&](TObject*) { ++befores; });
  EXPECT_THROW(backup.Backup(), EConvertError);
  EXPECT_EQ(befores, 1);
}

// ---------------------------------------------------------------------------------------------
// Validation and index statistics

TEST_F(IBServiceTest, CheckOnlyRepairAndSweep) {
  MakeDatabase(3);
  Admin({"DELETE FROM T WHERE ID > 1"});
  TQXIBValidate validate;
  UseServer(validate);
  validate.SetDatabase(Local(FPath));
  int afters = 0;
  validate.SetAfterExecute([&](TObject*) { ++afters; });
  validate.CheckOnly();
  validate.SetOptions({TIBRepairOption::roValidateFull});
  validate.Repair();
  validate.Sweep();
  EXPECT_EQ(afters, 3);
  EXPECT_EQ(Count(FPath), 1);
  // A database that is not there fails at the server.
  validate.SetDatabase(Local(FPath) + u".missing");
  EXPECT_THROW(validate.CheckOnly(), EIBNativeException);
}

TEST_F(IBServiceTest, AnalyzeRecomputesTheStatisticsOfAnIndexATableOrTheDatabase) {
  // The path holds ";" and "=": as parts of a joined connection text they would split it.
  Create({}, nullptr, u";Protocol=Local")->Detach();
  FPath = Paths.back();
  // Indexes made on empty tables keep the statistics of an empty table until recomputed.
  Admin({"CREATE TABLE A (ID INTEGER)", "CREATE INDEX IX_A ON A (ID)", "CREATE TABLE \"Q'T\" (ID INTEGER)",
         "CREATE INDEX \"ix q\" ON \"Q'T\" (ID)", "CREATE TABLE B (ID INTEGER)", "CREATE INDEX IX_B ON B (ID)"});
  Admin({"INSERT INTO A SELECT 1 FROM RDB$DATABASE UNION ALL SELECT 2 FROM RDB$DATABASE",
         "INSERT INTO \"Q'T\" SELECT 1 FROM RDB$DATABASE UNION ALL SELECT 2 FROM RDB$DATABASE",
         "INSERT INTO B SELECT 1 FROM RDB$DATABASE UNION ALL SELECT 2 FROM RDB$DATABASE"});
  // The statistics as a whole number: 1/distinct keys, times 100.
  auto stat = [&](const std::string& AIndex) {
    return Value(FPath, "SELECT CAST(RDB$STATISTICS * 100 AS INTEGER) FROM RDB$INDICES WHERE RDB$INDEX_NAME = '" +
                            AIndex + "'");
  };
  ASSERT_EQ(stat("IX_A"), 0);
  ASSERT_EQ(stat("ix q"), 0);
  ASSERT_EQ(stat("IX_B"), 0);
  TQXIBValidate validate;
  UseServer(validate);
  validate.SetDatabase(Local(FPath));
  validate.Analyze(String(), u"ix q");
  EXPECT_EQ(stat("ix q"), 50);
  EXPECT_EQ(stat("IX_A"), 0) << "one index only";
  validate.Analyze(u"A");
  EXPECT_EQ(stat("IX_A"), 50);
  EXPECT_EQ(stat("IX_B"), 0) << "one table only";
  Admin({"INSERT INTO \"Q'T\" VALUES (3)"});
  validate.Analyze(u"Q'T");
  EXPECT_EQ(stat("ix q"), 33);
  validate.Analyze();
  EXPECT_EQ(stat("IX_B"), 50);
}

TEST_F(IBServiceTest, WithoutADriverLinkEveryOperationFails370) {
  TQXIBValidate validate;
  TQXIBBackup backup;
  TQXIBTrace trace;
  TQXIBSecurity security;
  const std::pair<const char*, std::function<void()>> cases[] = {
      {"Analyze", [&] { validate.Analyze(u"T"); }},
      {"CheckOnly", [&] { validate.CheckOnly(); }},
      {"Backup", [&] { backup.Backup(); }},
      {"Start", [&] { trace.Start(); }},
      {"DisplayUsers", [&] { security.DisplayUsers(); }},
  };
  for (const auto& [what, action] : cases) EXPECT_EQ(QXCode(action), 370) << what;
  EXPECT_FALSE(trace.GetTracing());
}

// ---------------------------------------------------------------------------------------------
// Users

// What a security component sends for its marked values.
class TSecurityProbe : public TQXIBSecurity {
 public:
  AnsiString Block(TIBEnv* AEnv, TIBSecurityAction AAction) {
    TIBSecurity svc(AEnv, nullptr);
    SetupService(&svc);
    svc.SetAction(AAction);
    return svc.GetStartParams();
  }
};

TEST_F(IBServiceTest, UsersAreAddedModifiedDisplayedAndDeleted) {
  const String user1 = NewUser(), user2 = NewUser();
  TQXIBSecurity security;
  UseServer(security);
  for (const String& user : {user1, user2}) {
    security.SetModified({});
    security.SetAUserName(user);
    security.SetAPassword(u"p;w=1");
    security.SetAFirstName(u"First" + user.substr(user.size() - 2));
    security.SetALastName(u"Last");
    security.AddUser();
  }

  // Setting only the password sends only the name and the password.
  TSecurityProbe probe;
  probe.SetAFirstName(u"Kept");
  probe.SetModified({});
  probe.SetAUserName(user1);
  probe.SetAPassword(u"new;pw");
  TIBEnv env(&IBLib(), nullptr);
  AnsiString expected;
  expected += static_cast<char>(isc_action_svc_modify_user);
  for (const auto& [item, text] : {std::pair<int, String>{isc_spb_sec_username, user1}, {isc_spb_sec_password, u"new;pw"}}) {
    const AnsiString bytes = Utf8Encode(text);
    expected += static_cast<char>(item);
    expected += static_cast<char>(bytes.size());
    expected += '\0';
    expected += bytes;
  }
  EXPECT_EQ(Hex(probe.Block(&env, TIBSecurityAction::saModifyUser)), Hex(expected));
  security.SetModified({});
  security.SetAUserName(user1);
  security.SetAPassword(u"new;pw");
  security.ModifyUser();

  // One user: the values come back, nothing is marked.
  TQXIBSecurity one;
  UseServer(one);
  one.SetAUserName(user1);
  one.DisplayUser();
  EXPECT_EQ(one.GetAUserName(), user1);
  EXPECT_EQ(one.GetAFirstName(), u"First" + user1.substr(user1.size() - 2)) << "kept by the password change";
  EXPECT_EQ(one.GetALastName(), u"Last");
  EXPECT_EQ(one.GetAPassword(), u"");
  EXPECT_TRUE(one.GetModified().Empty());

  // All users: the test's two among them, with their values.
  one.DisplayUsers();
  TQXDatSTable* users = one.GetUsers();
  ASSERT_NE(users, nullptr);
  int found = 0;
  for (int i = 0; i < users->GetRows()->GetCount(); ++i) {
    TQXDatSRow* row = users->GetRows()->GetItemsI(i);
    const String name = row->GetData(0).AsString();
    if (name != user1 && name != user2) continue;
    ++found;
    EXPECT_EQ(row->GetData(2).AsString(), u"First" + name.substr(name.size() - 2));
    EXPECT_EQ(row->GetData(4).AsString(), u"Last");
  }
  EXPECT_EQ(found, 2);
  // The table outlives the component for a holder of a reference.
  users->AddRef();
  {
    TQXIBSecurity other;
    UseServer(other);
    other.SetAUserName(user2);
    other.DeleteUser();
    other.DisplayUsers();
    for (int i = 0; i < other.GetUsers()->GetRows()->GetCount(); ++i)
      EXPECT_NE(other.GetUsers()->GetRows()->GetItemsI(i)->GetData(0).AsString(), user2);
  }
  EXPECT_GE(users->GetRows()->GetCount(), 2);
  users->RemRef();
}

// Only marked values are written; passwords never.
TEST_F(IBServiceTest, ObjectTextHoldsMarkedValuesButNoPasswords) {
  TQXIBSecurity security;
  security.SetPassword(u"secret1");
  security.SetAPassword(u"secret2");
  security.SetAFirstName(u"Ann");
  security.SetAGroupID(7);
  const String text = ObjectToText(&security);
  EXPECT_EQ(text.find(u"secret"), String::npos) << Utf8Encode(text);
  EXPECT_EQ(text.find(u"ALastName"), String::npos) << "unmarked";
  TQXIBSecurity copy;
  ReadObjectText(text, &copy);
  EXPECT_EQ(copy.GetAFirstName(), u"Ann");
  EXPECT_EQ(copy.GetAGroupID(), 7);
  // A text that is no number reads as 0.
  copy.SetStr(TIBSecurityValue::svUserID, u"x");
  EXPECT_EQ(copy.GetAUserID(), 0);
}

// ---------------------------------------------------------------------------------------------
// Trace

class IBTraceTest : public IBServiceTest {
 protected:
  void SetupTrace(TQXIBTrace& ATrace, TLines& ALines) {
    UseServer(ATrace);
    ATrace.SetOnProgress(ALines.Event());
    ATrace.SetSessionName(Utf8ToString(QXTestUniqueName("qx_trace_")));
    ATrace.GetConfig()->SetText(u"database = " + Local(FPath) +
                                u"\n{\nenabled = true\nlog_statement_finish = true\ntime_threshold = 0\n}\n");
  }
  // Waits up to 60 s for the session's identifier.
  static bool WaitForSession(TQXIBTrace& ATrace) {
    for (int i = 0; i < 600 && ATrace.GetSessionID() == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return ATrace.GetSessionID() != 0;
  }
};

TEST_F(IBTraceTest, StatementsOfAnotherConnectionReachTheSessionUntilStop) {
  MakeDatabase(1);
  TLines lines;
  TQXIBTrace trace;
  SetupTrace(trace, lines);
  trace.Start();
  EXPECT_TRUE(trace.GetTracing());
  ASSERT_TRUE(WaitForSession(trace));
  EXPECT_EQ(QXCode([&] { trace.Start(); }), 1401) << "a second session";

  // A marker statement of another connection, run until the trace shows it.
  const std::string marker = QXTestUniqueName("QX_MARK_");
  bool seen = false;
  for (int i = 0; i < 6 && !seen; ++i) {
    Admin({"UPDATE T SET S = S WHERE S = '" + marker + "'"});
    seen = lines.WaitFor(Utf8ToString(marker));
  }
  EXPECT_TRUE(seen);

  // List runs in this thread on its own attachment and names the session.
  TLines listed;
  TQXIBTrace lister;
  UseServer(lister);
  lister.SetOnProgress(listed.Event());
  lister.List();
  EXPECT_TRUE(listed.Has(u"Session ID: " + IntToStr(trace.GetSessionID())));

  trace.Stop();
  EXPECT_TRUE(trace.WaitFor(60000));
  EXPECT_FALSE(trace.GetTracing());
  // A new session may start once the first ended.
  trace.Start();
  EXPECT_TRUE(WaitForSession(trace));
  trace.Stop();
  EXPECT_TRUE(trace.WaitFor(60000));
}

// A query that times out hands an empty message over; the session goes on.
TEST_F(IBTraceTest, AQueryTimeoutHandsAnEmptyMessageAndKeepsTheSession) {
  MakeDatabase(1);
  TLines lines;
  TQXIBTrace trace;
  SetupTrace(trace, lines);
  trace.SetQueryTimeout(1);
  trace.Start();
  ASSERT_TRUE(WaitForSession(trace));
  EXPECT_TRUE(lines.WaitForEmpty());
  EXPECT_TRUE(trace.GetTracing());
  trace.Stop();
  EXPECT_TRUE(trace.WaitFor(60000));
}

TEST_F(IBTraceTest, DestroyingTheComponentWhileTracingEndsAndJoinsTheSession) {
  MakeDatabase(1);
  int sessionID = 0;
  {
    // Declared first: the component's last lines reach it while it is destroyed.
    TLines lines;
    TQXIBTrace trace;
    SetupTrace(trace, lines);
    trace.Start();
    ASSERT_TRUE(WaitForSession(trace));
    sessionID = trace.GetSessionID();
  }
  // The session is gone from the server's list.
  TLines listed;
  TQXIBTrace lister;
  UseServer(lister);
  lister.SetOnProgress(listed.Event());
  lister.List();
  EXPECT_FALSE(listed.Has(u"Session ID: " + IntToStr(sessionID)));

  // Destroyed before the session told its identifier.
  {
    // Declared first: the component's last lines reach it while it is destroyed.
    TLines lines;
    TQXIBTrace trace;
    SetupTrace(trace, lines);
    trace.Start();
  }
}

TEST_F(IBTraceTest, AFailedSessionReachesTheErrorHandlerAndEnds) {
  TLines lines;
  TQXIBTrace trace;
  SetupTrace(trace, lines);
  trace.SetPassword(u"wrong");
  std::mutex lock;
  int errors = 0;
  String message;
  trace.SetOnError([&](TObject*, IQXStanObject*, std::unique_ptr<Exception>& AError) {
    std::lock_guard<std::mutex> guard(lock);
    ++errors;
    message = AError ? AError->GetMessage() : String();
  });
  trace.Start();
  ASSERT_TRUE(trace.WaitFor(60000));
  EXPECT_FALSE(trace.GetTracing());
  std::lock_guard<std::mutex> guard(lock);
  EXPECT_EQ(errors, 1);
  EXPECT_NE(message.find(u"[IB]"), String::npos) << Utf8Encode(message);
}

}  // namespace
}  // namespace QuonixTest
