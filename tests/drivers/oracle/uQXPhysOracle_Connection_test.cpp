// The Oracle driver through the physical layer's interfaces on the stand-in client: registration,
// parameters, the connect string as the login sees it, the login rules, session information,
// transactions.
#include <cstring>
#include <map>
#include <tuple>

#include "uQXPhysOracle.h"
#include "uQXPhysOracle_Driver_fixture.h"

namespace QuonixTest {
namespace {

// Checks how one Database text splits into user, password, server and mode, that its masked form
// hides the password, and how mode words map to the client's login constants.
TEST(OraConnectString, PiecesOfTheDatabaseText) {
  struct TCase {
    const char16_t* Text;
    const char16_t *User, *Password, *Server, *Mode;
  };
  // The rows fix the split: the first "/" ends the user, the last "@" begins the server, and a
  // trailing AS word gives the mode. So "scott/ti@ger@host:1521/svc as sysoper" yields scott,
  // ti@ger, host:1521/svc and sysoper, the mode kept in the case it was written. With neither "@"
  // nor a mode, "scott/tiger" is taken whole as a server name, yet " sys / pw AS SYSDBA" does
  // split and its parts are trimmed.
  const TCase cases[] = {
      {u"scott/tiger@orcl AS SYSDBA", u"scott", u"tiger", u"orcl", u"SYSDBA"},
      {u"scott/tiger@orcl", u"scott", u"tiger", u"orcl", u""},
      {u"scott@orcl", u"scott", u"", u"orcl", u""},
      {u"scott/tiger", u"", u"", u"scott/tiger", u""},
      // An easy-connect server holding ":" and "/": the user part is still split off.
      {u"scott/tiger@host:1521/svc", u"scott", u"tiger", u"host:1521/svc", u""},
      {u"scott/ti@ger@host:1521/svc as sysoper", u"scott", u"ti@ger", u"host:1521/svc", u"sysoper"},
      {u"host:1521/svc", u"", u"", u"host:1521/svc", u""},
      {u"/@orcl", u"", u"", u"orcl", u""},
      {u" sys / pw AS SYSDBA", u"sys", u"pw", u"", u"SYSDBA"},
      {u"", u"", u"", u"", u""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.Text));
    const TQXOraConnectString parts = QXOraReadConnectString(c.Text);
    EXPECT_EQ(Utf8Encode(parts.User), Utf8Encode(c.User));
    EXPECT_EQ(Utf8Encode(parts.Password), Utf8Encode(c.Password));
    EXPECT_EQ(Utf8Encode(parts.Server), Utf8Encode(c.Server));
    EXPECT_EQ(Utf8Encode(parts.Mode), Utf8Encode(c.Mode));
    const String masked = QXOraMaskConnectString(c.Text);
    // Rows without a password are skipped because searching for an empty string finds it at
    // position 0, which would fail the check for npos.
    if (*c.Password) {
      EXPECT_EQ(masked.find(c.Password), String::npos) << Utf8Encode(masked);
    }
  }
  // Mode words are matched without regard to case, and an unknown word such as "what" falls back
  // to OCI_DEFAULT instead of raising an error.
  EXPECT_EQ(QXOraAuthMode(u"sysdba"), OCI_SYSDBA);
  EXPECT_EQ(QXOraAuthMode(u"SysOper"), OCI_SYSOPER);
  EXPECT_EQ(QXOraAuthMode(u"Normal"), OCI_DEFAULT);
  EXPECT_EQ(QXOraAuthMode(u"what"), OCI_DEFAULT);
}

TEST(OraConnection, LoginsByDatabaseTextAndParameters) {
  struct TCase {
    const char16_t* Def;
    const char* User;  // the session's account, or "" for a refusal before any attach
  };
  // In the second row the separate parameters win over the text: scott/tiger is given there, but
  // User_Name, Password and AuthMode make it a SYS login. Server names are found in either case,
  // ORCL as well as orcl. An empty user before "@", as in "/@orcl", asks for an operating-system
  // login just as OSAuthent=True does.
  const TCase cases[] = {
      {u"Database=scott/tiger@orcl", "SCOTT"},
      {u"Database=scott/tiger@ORCL;User_Name=sys;Password=change_on_install;AuthMode=SysDBA", "SYS"},
      {u"Database=sys/change_on_install@orcl AS SYSDBA", "SYS"},
      {u"Database=orcl;OSAuthent=True", "OPS$OS"},
      {u"Database=/@orcl", "OPS$OS"},
      // No user and no OSAuthent: refused, never an operating-system login.
      {u"Database=orcl", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.Def));
    // A fresh scene for each row keeps the logins of earlier rows out of the attach count that the
    // refused row expects to be 0.
    TOraDriverScene scene;
    IPtr<IQXPhysConnection> conn = scene.Make(c.Def);
    if (*c.User) {
      conn->Open();
      // GetService belongs to the Oracle class, so the interface is cast down in two steps.
      // static_cast checks nothing at run time; it holds because the scene makes connections of
      // this driver.
      auto* ora = static_cast<TQXPhysOracleConnection*>(static_cast<TQXPhysConnection*>(conn.Get()));
      EXPECT_EQ(scene.Control.SessionUser(ora->GetService()->GetHandle()), c.User);
      conn->Close();
    } else {
      // The refusal carries code 1334 and comes before the server is contacted.
      EXPECT_EQ(QXCode([&] { conn->Open(); }), 1334);
      EXPECT_EQ(scene.Control.CallsOf("OCIServerAttach"), 0);
    }
  }
}

// The password of a Database text reaches neither the attach nor any trace line.
TEST(OraConnection, APasswordInTheDatabaseTextShowsNowhere) {
  TOraDriverScene scene;
  IPtr<IQXPhysConnection> conn = scene.Make(u"Database=scott/S3cr3t-pw@host:1521/svc");
  // The server is registered under exactly the text that the split yields, "host:1521/svc",
  // because that is the name the attach asks for. This has to be in place before Open.
  scene.Control.AddServer("host:1521/svc", scene.Db, "Quonix stand-in server Release 11.2.0.4.0");
  scene.Control.AddAccount("host:1521/svc", "scott", "S3cr3t-pw");
  conn->Open();
  EXPECT_EQ(scene.Control.LastDetail("OCIServerAttach").find("S3cr3t"), std::string::npos);
  // Finding the server name proves that the attach detail was recorded; an empty detail would also
  // contain no password.
  EXPECT_NE(scene.Control.LastDetail("OCIServerAttach").find("host:1521/svc"), std::string::npos);
  // The trace is searched twice for the same reason: the password must be absent, and the masked
  // text must be present, which shows that the definition was traced at all.
  const String all = MonitorOf(conn.Get())->Everything();
  EXPECT_EQ(all.find(u"S3cr3t"), String::npos) << Utf8Encode(all);
  EXPECT_NE(all.find(u"Database=scott/*****@host:1521/svc"), String::npos) << Utf8Encode(all);
}

TEST(OraConnection, SessionSetUpAndInformation) {
  TOraDriverScene scene;
  // Both privileges are granted here because the DBA views are used only when the session has the
  // two together; the next test grants one and expects false.
  scene.Control.AddSessionPriv("orcl", "scott", "SELECT ANY TABLE");
  scene.Control.AddSessionPriv("orcl", "scott", "SELECT ANY DICTIONARY");
  // The first character is the decimal separator and the second the group separator, so the
  // connection must report a comma.
  scene.Control.SetServerNls("orcl", "NLS_NUMERIC_CHARACTERS", ",.");
  scene.Control.SetServerNls("orcl", "NLS_CHARACTERSET", "UTF8");
  // The quoted OracleAdvanced value holds two settings, which must both reach the session. The
  // apostrophes in the application name must arrive unchanged and not end the text early.
  IPtr<IQXPhysConnection> conn = scene.Make(
      u"Database=scott/tiger@orcl;OracleAdvanced=\"NLS_DATE_FORMAT='YYYY-MM-DD';;NLS_SORT=BINARY\";"
      u"ApplicationName=O'Neil's tool");
  conn->Open();
  TQXPhysOracleConnection* ora = TOraDriverScene::Ora(conn);
  EXPECT_EQ(scene.Control.Settings(scene.Svc(conn)), "NLS_DATE_FORMAT='YYYY-MM-DD' NLS_SORT=BINARY");
  EXPECT_EQ(scene.Control.Module(scene.Svc(conn)), "O'Neil's tool");
  EXPECT_TRUE(ora->GetUseDBAViews());
  // The version number packs the five parts of the banner's release two digits each: 11.2.0.4.0
  // becomes 11 02 00 04 00, that is 1102000400.
  EXPECT_EQ(ora->GetServerVersion(), 1102000400);
  EXPECT_EQ(ora->GetDecimalSep(), u',');
  // The UTF8 character set takes up to 3 bytes per character in Oracle, against 4 for the AL32UTF8
  // database that a later test meets.
  EXPECT_EQ(ora->GetService()->GetBytesPerChar(), 3);
  EXPECT_EQ(Utf8Encode(ora->GetDBCharacterSet()), "UTF8");
  EXPECT_EQ(Utf8Encode(ora->GetNDBCharacterSet()), "AL16UTF16");
  EXPECT_EQ(Utf8Encode(conn->GetCurrentSchema()), "SCOTT");
  // The schema after ALTER SESSION SET CURRENT_SCHEMA.
  ora->ExecuteDirect(u"ALTER SESSION SET CURRENT_SCHEMA = hr");
  // The test asks for the refresh explicitly before it reads the schema name again.
  ora->UpdateCurrentSchema();
  EXPECT_EQ(Utf8Encode(conn->GetCurrentSchema()), "HR");
  // The script engine's probe of the universal row identifier runs.
  EXPECT_NO_THROW(ora->ExecuteDirect(u"declare r urowid; begin null; end;"));
}

// The server is added without a "Release" part in its banner, so there is no version to read from
// it.
TEST(OraConnection, OnePrivilegeIsNoDBAViewsAndABannerWithoutReleaseKeepsTheDefaultVersion) {
  TOraDriverScene other;
  other.Control.AddServer("plain", other.Db, "Quonix stand-in server");
  other.Control.AddAccount("plain", "scott", "tiger");
  other.Control.AddSessionPriv("plain", "scott", "SELECT ANY TABLE");
  IPtr<IQXPhysConnection> plain = other.Make(u"Database=scott/tiger@plain");
  plain->Open();
  EXPECT_FALSE(TOraDriverScene::Ora(plain)->GetUseDBAViews());
  // The default in the same two-digit packing stands for 9.0.1.1.1.
  EXPECT_EQ(TOraDriverScene::Ora(plain)->GetServerVersion(), 900010101);
}

// A mounted but not opened database still gives a connected state. What changes is that fiMeta is
// not among the fetch items and the version stays at the default 900010101, although the banner of
// the same server gives 1102000400 in an ordinary session.
TEST(OraConnection, AMountedDatabaseOpensWithoutMetadata) {
  TOraDriverScene scene;
  scene.Control.ServerMounted("orcl", true);
  IPtr<IQXPhysConnection> conn = scene.Make(u"Database=scott/tiger@orcl");
  conn->Open();
  EXPECT_EQ(conn->GetState(), TQXPhysConnectionState::csConnected);
  EXPECT_FALSE(conn->GetOptions()->GetFetchOptions()->GetItems().Contains(TQXFetchItem::fiMeta));
  EXPECT_EQ(TOraDriverScene::Ora(conn)->GetServerVersion(), 900010101);
}

TEST(OraConnection, ServerOutputEnabledOnceByStateAndLinesBecomeItems) {
  TOraDriverScene scene;
  IPtr<IQXPhysConnection> conn = scene.Make(u"Database=scott/tiger@orcl");
  conn->Open();
  TQXPhysOracleConnection* ora = TOraDriverScene::Ora(conn);
  TQXTopResourceOptions* options = TopOptions(conn);
  // Counts every OCIStmtPrepare recorded so far. The total only grows, so callers compare the
  // values before and after a step to see whether a statement was sent.
  const auto enables = [&] {
    int n = 0;
    for (const std::string& call : scene.Control.Calls())
      if (call == "OCIStmtPrepare") ++n;
    return n;
  };
  struct TStep {
    bool On;
    int Size;
    bool Sends;
    int Expect;  // the session's size after, -1 off
  };
  // The steps build on each other in one session, so their order matters. Repeating on/20000 sends
  // nothing, and a new size sends again. Turning off sends once, after which a change to size 10
  // sends nothing, because the size counts only while output is on.
  const TStep steps[] = {{true, 20000, true, 20000}, {true, 20000, false, 20000}, {true, 50000, true, 50000},
                         {false, 50000, true, -1},    {false, 10, false, -1}};
  for (const TStep& st : steps) {
    options->SetServerOutput(st.On);
    options->SetServerOutputSize(st.Size);
    const int before = enables();
    ora->UpdateServerOutput();
    EXPECT_EQ(enables() - before, st.Sends ? 1 : 0);
    EXPECT_EQ(scene.Control.OutputSize(scene.Svc(conn)), st.Expect);
  }
  // The last step left the output off, so it is turned on again before any line is put.
  options->SetServerOutput(true);
  ora->UpdateServerOutput();
  // A line longer than 256 characters reads whole; the lines become server-output items.
  const std::string longLine(4000, 'l');
  ASSERT_EQ(scene.Control.PutOutput(scene.Svc(conn), "first"), 0);
  ASSERT_EQ(scene.Control.PutOutput(scene.Svc(conn), longLine.c_str()), 0);
  // The information is cleared first so that the count of 2 below covers this fetch alone.
  ora->GetEnv()->GetError()->ClearInfo();
  ora->FetchServerOutput();
  EQXDBEngineException* info = ora->GetEnv()->GetError()->GetInfo();
  // These two checks stop the test on failure, because the lines after them use the pointer and
  // index the items.
  ASSERT_NE(info, nullptr);
  ASSERT_EQ(info->GetErrorCount(), 2);
  EXPECT_EQ(Utf8Encode(info->GetErrors(0)->GetMessage()), "first");
  EXPECT_EQ(info->GetErrors(1)->GetMessage().size(), longLine.size());
  EXPECT_EQ(info->GetErrors(0)->GetKind(), TQXCommandExceptionKind::ekServerOutput);
  // A line past what any buffer holds: collecting stops with an item, nothing raised.
  ASSERT_EQ(scene.Control.PutOutput(scene.Svc(conn), std::string(40000, 'x').c_str()), 0);
  ora->GetEnv()->GetError()->ClearInfo();
  EXPECT_NO_THROW(ora->FetchServerOutput());
  info = ora->GetEnv()->GetError()->GetInfo();
  ASSERT_NE(info, nullptr);
  // ORA-06502 is the PL/SQL numeric or value error, raised when a text does not fit its buffer. It
  // is looked for in the last item because collecting ends there.
  EXPECT_EQ(info->GetErrors(info->GetErrorCount() - 1)->GetErrorCode(), 6502);
}

// Follows the password of one account through two ways of changing it, and checks that each
// connection gives back all its client handles.
TEST(OraConnection, PasswordChangePingLostServerAndDisconnect) {
  TOraDriverScene scene;
  // Taken before any connection exists, this count is the level to which every close must return.
  const int live = scene.Control.LiveHandles();
  {
    IPtr<IQXPhysConnection> conn = scene.Make(u"Database=scott/tiger@orcl");
    conn->Open();
    conn->ChangePassword(u"n3w");
    EXPECT_EQ(scene.Control.AccountPassword("orcl", "scott"), "n3w");
    conn->Ping();
    conn->Close();
    // The connection object is still alive here, so the handles must have been freed by Close and
    // not by the destructor.
    EXPECT_EQ(scene.Control.LiveHandles(), live);
    // NewPassword: changed at login, then logged in with it.
    IPtr<IQXPhysConnection> next = scene.Make(u"Database=scott/n3w@orcl;NewPassword=newer");
    // The login uses n3w, so it depends on the password change made above.
    next->Open();
    EXPECT_EQ(scene.Control.AccountPassword("orcl", "scott"), "newer");
    next->Close();
  }
  // Checked again outside the scope, when both connection objects are gone.
  EXPECT_EQ(scene.Control.LiveHandles(), live);
}

TEST(OraConnection, SharedHandlesLogInNothingAndLeaveTheLenderWhole) {
  TOraDriverScene scene;
  IPtr<IQXPhysConnection> lender = scene.Make(u"Database=scott/tiger@orcl");
  lender->Open();
  // The handles are the lender's own and exist only while it is open, so it must stay open longer
  // than the borrower; the inner scope ensures this.
  void* handles = lender->GetCliHandle();
  const int begins = scene.Control.CallsOf("OCISessionBegin"), attaches = scene.Control.CallsOf("OCIServerAttach");
  {
    // The definition names no user, which would be refused with code 1334 in an ordinary login.
    // That it opens shows the shared handles take the place of the login.
    IPtr<IQXPhysConnection> borrower = scene.Make(u"Database=orcl");
    borrower->SetSharedCliHandle(handles);
    borrower->Open();
    EXPECT_EQ(scene.Control.CallsOf("OCISessionBegin"), begins);
    EXPECT_EQ(scene.Control.CallsOf("OCIServerAttach"), attaches);
    EXPECT_EQ(scene.Control.SessionUser(TOraDriverScene::Ora(borrower)->GetService()->GetHandle()), "SCOTT");
    borrower->Close();
  }
  // The borrower has been closed and destroyed by now, and the lender's session must still have
  // its user and answer a ping.
  EXPECT_EQ(scene.Control.SessionUser(scene.Svc(lender)), "SCOTT");
  lender->Ping();
}

TEST(OraTransaction, StartsByIsolationAndCommitsSeenBySecondSession) {
  struct TCase {
    TQXTxIsolation Isolation;
    bool ReadOnly;
    TOCITransactionMode Mode;
  };
  // Read-only wins over the isolation level: serializable with ReadOnly set gives tmReadOnly. An
  // unspecified level leaves the choice to the default mode.
  const TCase cases[] = {{TQXTxIsolation::xiUnspecified, false, TOCITransactionMode::tmDefault},
                         {TQXTxIsolation::xiReadCommitted, false, TOCITransactionMode::tmReadWrite},
                         {TQXTxIsolation::xiSerializible, false, TOCITransactionMode::tmSerializable},
                         {TQXTxIsolation::xiSerializible, true, TOCITransactionMode::tmReadOnly}};
  for (const TCase& c : cases) {
    TQXTxOptions options;
    options.SetIsolation(c.Isolation);
    options.SetReadOnly(c.ReadOnly);
    EXPECT_EQ(TQXPhysOracleTransaction::ModeOf(&options), c.Mode);
  }
  TOraDriverScene scene;
  IPtr<IQXPhysConnection> conn = scene.Make(u"Database=scott/tiger@orcl");
  conn->Open();
  TQXPhysOracleConnection* ora = TOraDriverScene::Ora(conn);
  ora->ExecuteDirect(u"CREATE TABLE t (k INTEGER)");
  IPtr<IQXPhysTransaction> tx = conn->GetTransaction();
  const auto rows = [&scene] {
    sqlite3* db = nullptr;
    sqlite3_open(scene.Db.c_str(), &db);
    sqlite3_stmt* stmt = nullptr;
    int n = -1;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM t", -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
      n = sqlite3_column_int(stmt, 0);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return n;
  };
  tx->StartTransaction();
  ora->ExecuteDirect(u"INSERT INTO t VALUES (1)");
  // The row is inserted but not committed, so the second session must not see it yet.
  EXPECT_EQ(rows(), 0);
  tx->Commit();
  EXPECT_EQ(rows(), 1);
  tx->StartTransaction();
  ora->ExecuteDirect(u"INSERT INTO t VALUES (2)");
  tx->Rollback();
  EXPECT_EQ(rows(), 1);
  // Retaining: a new transaction at once.
  tx->StartTransaction();
  ora->ExecuteDirect(u"INSERT INTO t VALUES (3)");
  tx->CommitRetaining();
  EXPECT_EQ(rows(), 2);
  // CommitRetaining made row 3 visible and left a transaction active, which has to be ended before
  // the nesting test starts at the outer level.
  EXPECT_TRUE(tx->GetActive());
  tx->Rollback();
  // A nested level is a savepoint: its rollback keeps the outer level's rows.
  tx->StartTransaction();
  ora->ExecuteDirect(u"INSERT INTO t VALUES (4)");
  tx->StartTransaction();
  ora->ExecuteDirect(u"INSERT INTO t VALUES (5)");
  tx->Rollback();
  tx->Commit();
  // Two rows were committed before; the inner rollback drops row 5 and the outer commit keeps row
  // 4, which makes three.
  EXPECT_EQ(rows(), 3);
}

TEST(OraDriver, ParametersListTheServicesWithTheClientLoadedOnlyMeanwhile) {
  TOraDriverScene scene;
  // The two entries are written with and without spaces around "=", and both names must be found.
  scene.Scene.WriteFile("admin/tnsnames.ora", "ORCL = (DESCRIPTION = (ADDRESS = (HOST = h)))\nTEST=(DESCRIPTION=)\n");
  TOCIScene::SetEnv("TNS_ADMIN", scene.Scene.Path("admin"));
  IPtr<IQXPhysDriver> drv;
  scene.Manager->CreateDriver(u"Ora", drv, true);
  auto* driver = static_cast<TQXPhysDriver*>(drv.Get());
  TStringList keys;
  // The call also fills keys, and the same list goes into each GetConnParams call below.
  const int count = driver->GetConnParamCount(&keys);
  std::map<std::string, std::tuple<std::string, std::string, std::string, int>> rows;
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    String name, type, defVal, caption;
    int login = 0;
    driver->GetConnParams(&keys, i, name, type, defVal, caption, login);
    rows[Utf8Encode(name)] = {Utf8Encode(type), Utf8Encode(defVal), Utf8Encode(caption), login};
    names.push_back(Utf8Encode(name));
  }
  // Stops the test if there are fewer than eight names, since stepping back eight from the end
  // would then be undefined behaviour. Only the tail is compared, so the parameters listed before
  // it may change freely.
  ASSERT_GE(names.size(), 8u);
  EXPECT_EQ(std::vector<std::string>(names.end() - 8, names.end()),
            (std::vector<std::string>{"OSAuthent", "AuthMode", "CharacterSet", "BooleanFormat", "ApplicationName",
                                      "OracleAdvanced", "MetaDefSchema", "MetaCurSchema"}));
  // The default value is copied from the result itself and is therefore not tested; the value
  // list, the caption and the login index 2 are.
  EXPECT_EQ(rows["Database"], std::make_tuple(std::string("<LOCAL>;ORCL;TEST"), std::get<1>(rows["Database"]),
                                              std::string("Service"), 2));
  EXPECT_EQ(rows["AuthMode"], std::make_tuple(std::string("Normal;SysDBA;SysOper"), std::string("Normal"),
                                              std::string("Mode"), 3));
  EXPECT_EQ(std::get<1>(rows["CharacterSet"]), "<NLS_LANG>");
  // Listing the services must leave the driver merely registered, not loaded.
  EXPECT_EQ(drv->GetState(), TQXPhysDriverState::drsRegistered);
  // The link writes its keys into the driver definition it configures.
  TQXPhysOracleDriverLink link;
  EXPECT_FALSE(link.IsConfigured());
  link.SetNLSLang(u"AMERICAN_AMERICA.AL32UTF8");
  EXPECT_TRUE(link.IsConfigured());
  IPtr<IQXStanDefinition> def;
  QXCreateInterface(def, true);
  link.ApplyTo(def.Get());
  EXPECT_EQ(Utf8Encode(def->GetAsString(u"NLSLang")), "AMERICAN_AMERICA.AL32UTF8");
  // Only keys that were set are written; an unset TNSAdmin stays absent instead of becoming an
  // empty value.
  EXPECT_FALSE(def->HasValue(u"TNSAdmin"));
  TStringList services;
  TQXPhysOracleDriverLink().GetTNSServices(&services);
  EXPECT_EQ(Utf8Encode(services.GetCommaText()), "<LOCAL>,ORCL,TEST");
  EXPECT_EQ(drv->GetState(), TQXPhysDriverState::drsRegistered);
}

TEST(OraConnection, FailedLoginsByKindLocalServerAndAnotherDriversHandles) {
  TOraDriverScene scene;
  // The local server is registered under an empty name, because "<local>" must be turned into an
  // empty server name before the attach.
  scene.Control.AddServer("", scene.Db, "Quonix stand-in local server Release 11.2.0.4.0");
  scene.Control.AddAccount("", "scott", "tiger");
  scene.Control.AddAccount("orcl", "old", "pw", QXOCI_ACCOUNT_EXPIRED);
  struct TCase {
    const char16_t* Def;
    std::optional<TQXCommandExceptionKind> Kind;
  };
  // A row without a kind is a login that must succeed; the others must fail with the given kind.
  const TCase cases[] = {{u"Database=scott/wrong@orcl", TQXCommandExceptionKind::ekUserPwdInvalid},
                         {u"Database=old/pw@orcl", TQXCommandExceptionKind::ekUserPwdExpired},
                         {u"Database=scott/tiger@<local>", std::nullopt}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.Def));
    IPtr<IQXPhysConnection> conn = scene.Make(c.Def);
    // One block serves both outcomes: a success where a failure was due is reported after Open,
    // and an unexpected failure is reported in the handler before the empty kind could be
    // dereferenced.
    try {
      conn->Open();
      EXPECT_FALSE(c.Kind.has_value());
      EXPECT_EQ(scene.Control.LastDetail("OCIServerAttach").find("<"), std::string::npos);
      conn->Close();
    } catch (const EQXDBEngineException& e) {
      ASSERT_TRUE(c.Kind.has_value()) << Utf8Encode(e.GetMessage());
      EXPECT_EQ(e.GetErrors(0)->GetKind(), *c.Kind);
    }
  }
  // A record another driver lent: refused, nothing called.
  TQXPhysCliHandles record;
  // The driver identifier in the record is what tells whose handles they are. The record is
  // declared before the borrower and so outlives it.
  std::strcpy(record.FDriverID, "IB");
  IPtr<IQXPhysConnection> borrower = scene.Make(u"Database=orcl");
  borrower->SetSharedCliHandle(&record);
  // The logins above already used this scene, so the counts are compared with their present values
  // and not with 0.
  const int begins = scene.Control.CallsOf("OCISessionBegin"), envs = scene.Control.CallsOf("OCIEnvNlsCreate");
  EXPECT_EQ(QXCode([&] { borrower->Open(); }), 352);
  EXPECT_EQ(scene.Control.CallsOf("OCISessionBegin"), begins);
  EXPECT_EQ(scene.Control.CallsOf("OCIEnvNlsCreate"), envs);
}

TEST(OraConnection, ItemsAndWarningsByClientVersion) {
  TOraDriverScene scene;
  // The client version is set before Open. It is packed like the server's: 10.1.0.2.0 gives
  // 1001000200.
  scene.Control.SetVersion(10, 1, 0, 2, 0);
  IPtr<IQXPhysConnection> conn = scene.Make(u"Database=scott/tiger@orcl");
  conn->Open();
  TQXPhysOracleConnection* ora = TOraDriverScene::Ora(conn);
  std::map<std::string, std::string> items;
  for (int i = 0; i < ora->GetItemCount(); ++i) {
    String name;
    Variant value;
    TQXMoniAdapterItemKind kind;
    ora->GetItem(i, name, value, kind);
    items[Utf8Encode(name)] = Utf8Encode(VarToStr(value));
  }
  EXPECT_EQ(items["Version"], "1001000200");
  EXPECT_EQ(items["Database bytes/char"], "4");
  EXPECT_EQ(items["DB character set"], "AL32UTF8");
  EXPECT_NE(items["Server ver"].find("Release 11.2.0.4.0"), std::string::npos);
  TStringList messages;
  conn->AnalyzeSession(&messages);
  const std::string text = Utf8Encode(messages.GetText());
  EXPECT_NE(text.find("with low minor version may be unstable"), std::string::npos) << text;
  EXPECT_NE(text.find("versions may lead to various issues"), std::string::npos) << text;
  EXPECT_EQ(text.find("does not support Unicode in full"), std::string::npos) << text;
  EXPECT_EQ(text.find("US7ASCII"), std::string::npos) << text;
  // A 7-bit database set: the process's text (UTF-8) keeps what the database cannot.
  scene.Control.SetServerNls("orcl", "NLS_CHARACTERSET", "US7ASCII");
  IPtr<IQXPhysConnection> ascii = scene.Make(u"Database=scott/tiger@orcl");
  ascii->Open();
  // The list is reused, but US7ASCII was shown to be absent from it above, so a match now can only
  // come from this call. The message is compared word for word, so a new wording in the driver
  // must be repeated here.
  ascii->AnalyzeSession(&messages);
  EXPECT_NE(Utf8Encode(messages.GetText()).find("The US7ASCII for Western Europa languages may lead to conversion losts."),
            std::string::npos);
}

// A server gone mid-session: the lost connection's kind; the close goes quietly, a new open works.
TEST(OraConnection, AServerGoneMidSessionIsALostConnection) {
  TOraDriverScene scene;
  const int live = scene.Control.LiveHandles();
  {
    IPtr<IQXPhysConnection> conn = scene.Make(u"Database=scott/tiger@orcl");
    conn->Open();
    scene.Control.ServerGone("orcl", true);
    try {
      conn->Ping();
      // Records a failure without leaving the test, so the close and the reopening are still
      // exercised.
      ADD_FAILURE() << "no failure";
    } catch (const EQXDBEngineException& e) {
      EXPECT_EQ(e.GetErrors(0)->GetKind(), TQXCommandExceptionKind::ekServerGone);
    }
    // Closing must not raise even though the server cannot answer, and the same connection object
    // must be able to open again afterwards.
    EXPECT_NO_THROW(conn->Close());
    scene.Control.ServerGone("orcl", false);
    conn->Open();
    conn->Ping();
    conn->Close();
  }
  // The session that was lost must not leave handles behind either.
  EXPECT_EQ(scene.Control.LiveHandles(), live);
}

}  // namespace
}  // namespace QuonixTest
