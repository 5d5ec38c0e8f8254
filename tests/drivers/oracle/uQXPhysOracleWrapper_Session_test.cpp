// A connection's OCI handles against the stand-in's servers: attach, begin and end in order,
// logins that fail or warn by kind, external credentials and the privileged modes, the password
// change, ping by client version, break and reset, a dead server while the wrappers go,
// transactions with their flags on the server's SQLite file, and the identifier of a global
// transaction.

#include "uQXPhysOracle_fixture.h"
#include "uQXPhysTestDriver.h"

namespace QuonixTest {
namespace {

using K = TQXCommandExceptionKind;

// UTF-8 form for trace and failure messages, which are built from narrow strings.
std::string Text(const String& AText) { return Utf8Encode(AText); }

// The kind of the exception an action raises (ekOther also when it raises one without a kind),
// with its first item's native code; -1 when it raises nothing.
struct TFailure {
  // An action that raises nothing also leaves ekOther here, so a check on ekOther says nothing
  // without a check on Native beside it.
  K Kind = K::ekOther;
  int Native = -1;
};
// Only EQXDBEngineException and its descendants are turned into a result; another exception leaves
// this helper and fails the calling test.
template <class F>
TFailure Failure(F AAction) {
  TFailure f;
  try {
    AAction();
  } catch (const EQXDBEngineException& e) {
    f.Kind = e.GetKind();
    // The kind comes from the exception itself, the code from its first item. Without items the
    // code is 0, which keeps "raised, but no native code" apart from the -1 of "raised nothing".
    f.Native = e.GetErrorCount() ? e.GetErrors(0)->GetErrorCode() : 0;
  }
  return f;
}

TEST(OCISession, AttachBeginEndDetachInOrderAndNothingLeftAlive) {
  // Counted before the scene exists and compared after the inner block has destroyed it, so the
  // handles of its environment and service are covered too, not just the two wrappers reset by
  // hand.
  const int before = TOCIStandinControl().LiveHandles();
  {
    TServerScene scene;
    // Taken once the scene is built, so the calls that set it up stay out of the list compared
    // below.
    const int from = scene.Client.Control.CallCount();
    scene.Connect();
    EXPECT_TRUE(scene.Server->GetAttached());
    EXPECT_TRUE(scene.Session->GetStarted());
    // The login is sent as "scott" (see the OCISessionBegin detail below), while the server
    // reports its user in upper case.
    EXPECT_EQ(scene.Client.Control.SessionUser(scene.Service->GetHandle()), "SCOTT");
    EXPECT_EQ(scene.Client.Control.LastDetail("OCIServerAttach"), "name=ORCL mode=0");
    EXPECT_EQ(scene.Client.Control.LastDetail("OCISessionBegin"), "cred=1 mode=0 user=scott");
    EXPECT_EQ(scene.Server->GetServerVersion(), u"Quonix stand-in server 11.2 - banner");
    EXPECT_EQ(scene.Service->GetSERVER(), scene.Server->GetHandle());
    EXPECT_EQ(scene.Service->GetSESSION(), scene.Session->GetHandle());
    // The order matters: a session lives on its server's connection, so it has to end before the
    // detach. The expected list pins this, with each handle freed right after its own end or
    // detach.
    scene.Session.reset();
    scene.Server.reset();
    std::vector<std::string> calls;
    // Attribute calls are left out, so the comparison holds only the calls of the life cycle and
    // does not break when a wrapper reads or sets one more attribute.
    for (const std::string& c : scene.Client.Control.Calls(from))
      if (c != "OCIAttrSet" && c != "OCIAttrGet") calls.push_back(c);
    EXPECT_EQ(calls, (std::vector<std::string>{"OCIServerAttach", "OCISessionBegin", "OCIServerVersion",
                                               "OCISessionEnd", "OCIHandleFree", "OCIServerDetach",
                                               "OCIHandleFree"}));
  }
  EXPECT_EQ(TOCIStandinControl().LiveHandles(), before);
}

TEST(OCISession, LoginsFailOrWarnByKind) {
  struct TCase {
    const char16_t* Server;
    const char16_t* User;
    const char16_t* Password;
    ub4 Mode;
    int Native;  // -1: begins
    K Kind;
    const char* Detail;  // what the session began with
  };
  // In the details cred=1 is a login by name and password, cred=2 one by the operating system, and
  // mode=2 is OCI_SYSDBA. A row that begins carries ekOther only because that is what Failure
  // leaves when nothing is raised.
  const TCase cases[] = {
      {u"orcl", u"SCOTT", u"tiger", OCI_DEFAULT, -1, K::ekOther, "cred=1 mode=0 user=SCOTT"},
      {u"orcl", u"scott", u"wrong", OCI_DEFAULT, 1017, K::ekUserPwdInvalid, nullptr},
      {u"orcl", u"nobody", u"tiger", OCI_DEFAULT, 1017, K::ekUserPwdInvalid, nullptr},
      // A user with an empty password is a database login, not an external one.
      {u"orcl", u"ops$os", u"", OCI_DEFAULT, 1017, K::ekUserPwdInvalid, "cred=1 mode=0 user=ops$os"},
      {u"orcl", u"old", u"pw", OCI_DEFAULT, 28001, K::ekUserPwdExpired, nullptr},
      {u"orcl", u"scott", u"tiger", OCI_SYSDBA, 1031, K::ekOther, nullptr},
      {u"orcl", u"sys", u"change_on_install", OCI_SYSDBA, -1, K::ekOther, "cred=1 mode=2 user=sys"},
      {u"orcl", u"sys", u"change_on_install", OCI_SYSOPER, 1031, K::ekOther, nullptr},
      // Empty user and password: the operating system's user.
      {u"orcl", u"", u"", OCI_DEFAULT, -1, K::ekOther, "cred=2 mode=0 user="},
      {u"orcl", u"", u"", OCI_SYSDBA, 1031, K::ekOther, "cred=2 mode=2 user="},
      {u"nowhere", u"scott", u"tiger", OCI_DEFAULT, 12154, K::ekOther, nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Text(c.User) + " " + std::to_string(c.Mode));
    // A new scene for each row, so neither a session left by an earlier login nor its recorded
    // detail can satisfy the checks of this one.
    TServerScene scene;
    // Both steps sit in one action because either may be the one that fails: an attach that raises
    // skips the start, and the session must then still count as not started.
    const TFailure f = Failure([&] {
      scene.Server->Attach(c.Server);
      scene.Session->Start(c.User, c.Password, c.Mode);
    });
    EXPECT_EQ(f.Native, c.Native);
    EXPECT_EQ(f.Kind, c.Kind);
    EXPECT_EQ(scene.Session->GetStarted(), c.Native == -1);
    // Rows without a detail have to be skipped: comparing a std::string with a null pointer is
    // undefined.
    if (c.Detail) {
      EXPECT_EQ(scene.Client.Control.LastDetail("OCISessionBegin"), c.Detail);
    }
  }
  // A password about to expire begins the session and leaves the warning in Info.
  TServerScene scene;
  scene.Connect(u"soon", u"pw");
  EXPECT_TRUE(scene.Session->GetStarted());
  // The warning raises nothing, so the error object of the environment is where a caller finds it.
  // ASSERT rather than EXPECT, since the next line dereferences it.
  ASSERT_NE(scene.Env.GetError()->GetInfo(), nullptr);
  EXPECT_EQ(scene.Env.GetError()->GetInfo()->GetKind(), K::ekUserPwdWillExpire);
  EXPECT_EQ(scene.Client.Control.SessionUser(scene.Service->GetHandle()), "SOON");
  TServerScene external;
  external.Connect(u"", u"");
  // The begin call carried an empty user, so this name was supplied by the server.
  EXPECT_EQ(external.Client.Control.SessionUser(external.Service->GetHandle()), "OPS$OS");
}

TEST(OCISession, AnExpiredPasswordIsChangedAndServesTheStartWithoutShowingInTraces) {
  // Declared before the scene, which is handed only a raw pointer, so that the monitor is
  // destroyed after it.
  IPtr<TTestMoniClient> monitor(new TTestMoniClient);
  TServerScene scene({11, 2, 0, 4, 0}, monitor.Get());
  scene.Server->Attach(u"orcl");
  EXPECT_EQ(Failure([&] { scene.Session->Start(u"old", u"pw", OCI_DEFAULT); }).Kind, K::ekUserPwdExpired);
  // The start above raised, so the session is selected explicitly before the password change is
  // tried on it.
  scene.Session->Select();
  EXPECT_EQ(Failure([&] { scene.Session->ChangePassword(u"old", u"bad", u"N3w-secret"); }).Kind, K::ekUserPwdInvalid);
  scene.Session->ChangePassword(u"old", u"pw", u"N3w-secret");
  // The change alone leaves the session started; the explicit start with the new password comes
  // only afterwards.
  EXPECT_TRUE(scene.Session->GetStarted());
  EXPECT_EQ(scene.Client.Control.AccountPassword("orcl", "old"), "N3w-secret");
  scene.Session->Start(u"old", u"N3w-secret", OCI_DEFAULT);
  EXPECT_EQ(scene.Client.Control.SessionUser(scene.Service->GetHandle()), "OLD");
  const String all = monitor->Everything();
  // Shows that the password change was traced at all; without it the searches below would also
  // pass on an empty trace.
  EXPECT_NE(all.find(u"OCIPasswordChange User=old"), String::npos);
  // The short passwords are searched with the "=" of a name=value pair, since "pw" or "bad" alone
  // could turn up inside other words. The refused attempt's password must stay out as well.
  for (const char16_t* secret : {u"N3w-secret", u"=pw", u"=bad"}) EXPECT_EQ(all.find(secret), String::npos) << Text(secret);
}

TEST(OCISession, PingBreakAndResetByClientVersionAndADeadServerRaisingOnlyOnRequest) {
  struct TCase {
    std::initializer_list<int> Version;
    const char* PingEntry;
  };
  // OCIPing exists from client 10.2 on, so a 10.1 client has to ask for the server version as its
  // round trip instead.
  for (const TCase& c : {TCase{{10, 1, 0, 5, 0}, "OCIServerVersion"}, TCase{{10, 2, 0, 1, 0}, "OCIPing"}}) {
    SCOPED_TRACE(c.PingEntry);
    TServerScene scene(c.Version);
    scene.Connect();
    const bool ping = std::string(c.PingEntry) == "OCIPing";
    // Connecting may already have made such calls, so the counts are compared as differences
    // around the ping.
    const int pings = scene.Client.Control.CallsOf("OCIPing"), versions = scene.Client.Control.CallsOf("OCIServerVersion");
    scene.Service->Ping();
    EXPECT_EQ(scene.Client.Control.CallsOf("OCIPing") - pings, ping ? 1 : 0);
    EXPECT_EQ(scene.Client.Control.CallsOf("OCIServerVersion") - versions, ping ? 0 : 1);
    // On a living server neither may raise, even when asked to report errors: an exception here
    // would leave the test body and fail it.
    scene.Service->Break(true);
    scene.Service->Reset(true);

    scene.Client.Control.ServerGone("orcl", true);
    EXPECT_EQ(Failure([&] { scene.Service->Ping(); }).Kind, K::ekServerGone);
    // The argument decides whether a failure is raised. With false the dead server is passed over
    // (-1, nothing raised); with true the same calls report it.
    EXPECT_EQ(Failure([&] { scene.Service->Break(false); }).Native, -1);
    EXPECT_EQ(Failure([&] { scene.Service->Reset(false); }).Native, -1);
    EXPECT_EQ(Failure([&] { scene.Service->Break(true); }).Native, 3113);
    EXPECT_EQ(Failure([&] { scene.Service->Reset(true); }).Kind, K::ekServerGone);
  }
}

TEST(OCISession, TheWrappersGoQuietlyWhenTheServerDied) {
  const int before = TOCIStandinControl().LiveHandles();
  {
    TServerScene scene;
    scene.Connect();
    scene.Client.Control.ServerGone("orcl", true);
    // A session end and a detach that fail: dropped, also while an exception unwinds.
    EXPECT_THROW(
        {
          std::unique_ptr<TOCISession> session = std::move(scene.Session);
          std::unique_ptr<TOCIServer> server = std::move(scene.Server);
          scene.Service->Ping();
        },
        EOCINativeException);
    // The unwind destroys the two locals, the server first because it was declared last. Each
    // still tries its call once, and a failure escaping a destructor at that moment would
    // terminate the program. The scene's own pointers were emptied by the moves, so nothing is
    // ended twice.
    EXPECT_EQ(scene.Client.Control.CallsOf("OCISessionEnd"), 1);
    EXPECT_EQ(scene.Client.Control.CallsOf("OCIServerDetach"), 1);
  }
  // A failed end or detach must not keep its handle from being freed.
  EXPECT_EQ(TOCIStandinControl().LiveHandles(), before);
}

TEST(OCITransaction, StartsSendTheirFlagsAndCommitAndRollbackReachTheServer) {
  struct TCase {
    std::function<void(TOCITransaction&)> Start;
    const char* Detail;
  };
  using M = TOCITransactionMode;
  using C = TOCICoupleMode;
  // The flags are sums. Read-write is 512, as its local start shows; a global start adds 1 when
  // the third argument is true or 4 when it is false, and 131072 for tight or 65536 for loose
  // coupling. So 512 + 1 + 131072 = 131585, 65536 + 4 = 65540 and 1024 + 1 = 1025.
  const TCase cases[] = {
      {[](TOCITransaction& t) { t.StartLocal(M::tmDefault); }, "flags=0 timeout=0"},
      {[](TOCITransaction& t) { t.StartLocal(M::tmReadWrite); }, "flags=512 timeout=0"},
      {[](TOCITransaction& t) { t.StartLocal(M::tmSerializable); }, "flags=1024 timeout=0"},
      {[](TOCITransaction& t) { t.StartLocal(M::tmReadOnly); }, "flags=256 timeout=0"},
      {[](TOCITransaction& t) { t.StartGlobal(M::tmReadWrite, 60, true, C::omTightly); }, "flags=131585 timeout=60"},
      {[](TOCITransaction& t) { t.StartGlobal(M::tmDefault, 5, false, C::omLoosely); }, "flags=65540 timeout=5"},
      {[](TOCITransaction& t) { t.StartGlobal(M::tmSerializable, 0, true, C::omDefault); }, "flags=1025 timeout=0"},
  };
  TServerScene scene;
  scene.Connect();
  ASSERT_EQ(scene.Client.Control.Exec(scene.Service->GetHandle(), "CREATE TABLE t(x)"), 0);
  TOCITransaction trans(scene.Service.get());
  trans.Select();
  // Selecting puts the transaction's handle into the service context, through which the server
  // calls find it.
  EXPECT_EQ(scene.Service->GetTRANS(), trans.GetHandle());
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Detail);
    c.Start(trans);
    EXPECT_EQ(scene.Client.Control.LastDetail("OCITransStart"), c.Detail);
    // Ends the transaction before the next row starts another on the same service.
    trans.RollBack();
  }
  trans.StartLocal(M::tmDefault);
  ASSERT_EQ(scene.Client.Control.Exec(scene.Service->GetHandle(), "INSERT INTO t VALUES (1)"), 0);
  trans.RollBack();
  EXPECT_EQ(scene.Rows(), 0);
  trans.StartLocal(M::tmDefault);
  ASSERT_EQ(scene.Client.Control.Exec(scene.Service->GetHandle(), "INSERT INTO t VALUES (2)"), 0);
  trans.Commit();
  // One row, not two: the insert of 1 was rolled back and only that of 2 was committed.
  EXPECT_EQ(scene.Rows(), 1);
  EXPECT_EQ(scene.Client.Control.LastDetail("OCITransCommit"), "flags=0");
  // The two-phase end and the branch operations.
  trans.StartGlobal(M::tmDefault, 0, true, C::omDefault);
  trans.Prepare2PC();
  trans.Commit2PC();
  // 16777216 (0x1000000) is the two-phase flag; the plain commit above went through the same entry
  // with 0.
  EXPECT_EQ(scene.Client.Control.LastDetail("OCITransCommit"), "flags=16777216");
  trans.Detach();
  trans.Forget();
  for (const char* entry : {"OCITransPrepare", "OCITransDetach", "OCITransForget"})
    EXPECT_EQ(scene.Client.Control.LastDetail(entry), "flags=0") << entry;
  // Kept for last, because the connection serves nothing after it.
  scene.Client.Control.ServerGone("orcl", true);
  EXPECT_EQ(Failure([&] { trans.Commit(); }).Kind, K::ekServerGone);
}

TEST(OCIXid, PartsAreCheckedInBytesBeforeAnythingChanges) {
  struct TCase {
    String GTRID;
    String BQUAL;
    int Code;
  };
  // "é" takes two bytes in UTF-8, so 32 of them fill the 64 bytes of a part exactly and 33 need
  // 66, though both are well under 64 characters.
  const String e32(32, u'é'), e33(33, u'é');
  const TCase cases[] = {
      {String(64, u'g'), String(64, u'b'), 0},
      {String(65, u'g'), u"b", 1323},
      {u"g", String(65, u'b'), 1324},
      {e32, e32, 0},   // 64 bytes each in UTF-8: the whole 128
      {e33, u"b", 1323},  // 33 characters, 66 bytes
      {u"g", e33, 1324},
      {u"\U0001F600" + String(30, u'x'), u"b", 0},  // 4 + 30 bytes
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Text(c.GTRID) + " / " + Text(c.BQUAL));
    TOCIXid xid;
    int changing = 0, changed = 0;
    xid.SetOnChanging([&](TOCIXid*) { ++changing; });
    xid.SetOnChanged([&](TOCIXid*) { ++changed; });
    String message;
    EXPECT_EQ(QXCode([&] { xid.SetParts(c.GTRID, c.BQUAL); }, message), c.Code);
    if (c.Code) {
      // The message must give the size in bytes of the part that was too long: for 33 times "é" it
      // ends in 66, not 33.
      const size_t bytes = Utf8Encode(c.Code == 1323 ? c.GTRID : c.BQUAL).size();
      EXPECT_NE(message.find(Format(u"(64) of %s exceeded - %d", {c.Code == 1323 ? u"GTRID" : u"BQUAL",
                                                                  static_cast<int64_t>(bytes)})),
                String::npos)
          << Text(message);
      EXPECT_TRUE(xid.IsNull());
      // With "g" and an overlong qualifier the first part is valid by itself, yet no event may
      // fire: both parts are checked before either is stored.
      EXPECT_EQ(changing + changed, 0);
      continue;
    }
    // Two parts set together count as one change, with one event of each kind.
    EXPECT_EQ(changing, 1);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(xid.GetGTRID(), c.GTRID);
    EXPECT_EQ(xid.GetBQUAL(), c.BQUAL);
    EXPECT_EQ(xid.GetXID().formatID, 123456);
    // The length is in bytes, not in UTF-16 units: the emoji row has 2 + 30 = 32 units but 4 + 30
    // = 34 bytes.
    EXPECT_EQ(static_cast<size_t>(xid.GetXID().gtrid_length), Utf8Encode(c.GTRID).size());
  }
}

TEST(OCIXid, NullRulesNamesAssignAndMarkingATransaction) {
  TOCIXid xid;
  EXPECT_TRUE(xid.IsNull());
  xid.SetParts(u"gtrid", u"");  // no qualifier: stays null
  EXPECT_TRUE(xid.IsNull());
  EXPECT_EQ(xid.GetGTRID(), u"gtrid");
  int changes = 0;
  // Attached only now, so the count leaves out the SetParts above.
  xid.SetOnChanged([&](TOCIXid*) { ++changes; });
  xid.SetBQUAL(u"branch");
  EXPECT_FALSE(xid.IsNull());
  xid.SetBQUAL(u"branch");  // the same value: no change
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(QXCode([&] { xid.SetName(String(65, u'n')); }), 1325);
  xid.SetName(u"transfer");
  // One for the qualifier and one for this name; the repeated qualifier and the refused name of 65
  // characters added nothing.
  EXPECT_EQ(changes, 2);

  TOCIXid copy;
  copy.Assign(&xid);
  EXPECT_EQ(copy.GetGTRID(), u"gtrid");
  EXPECT_EQ(copy.GetBQUAL(), u"branch");
  EXPECT_EQ(copy.GetName(), u"transfer");
  // Compares the whole structure, including the data bytes beyond the two lengths, so the copy has
  // to match there too.
  EXPECT_EQ(std::memcmp(&copy.GetXID(), &xid.GetXID(), sizeof(TXID)), 0);

  TServerScene scene;
  scene.Connect();
  TOCITransaction trans(scene.Service.get());
  TOCIXid null;
  // Taken after the transaction is created, so that marking with a null identifier can be shown to
  // set no attribute at all.
  const int sets = scene.Client.Control.CallsOf("OCIAttrSet");
  null.MarkTransaction(&trans);
  EXPECT_EQ(scene.Client.Control.CallsOf("OCIAttrSet"), sets);
  xid.MarkTransaction(&trans);
  // Read back from the transaction, so this checks what reached its handle and not the
  // identifier's own copy.
  const TXID back = trans.GetXID();
  EXPECT_EQ(std::memcmp(&back, &xid.GetXID(), sizeof(TXID)), 0);
  EXPECT_EQ(trans.GetTRANS_NAME(), u"transfer");

  xid.Clear();
  EXPECT_TRUE(xid.IsNull());
  EXPECT_EQ(xid.GetName(), u"");
  EXPECT_EQ(xid.GetGTRID(), u"");
  // Clearing the name and both parts fires a single event, and neither Assign from this identifier
  // nor marking a transaction with it counted as a change.
  EXPECT_EQ(changes, 3);
}

}  // namespace
}  // namespace QuonixTest
