// The connection component over the fake driver: state checks, names, parameters, pooling, the
// login dialog and passwords, lost sessions and their recovery, clients and transactions.
#include <gtest/gtest.h>

#include "uQXCompClient_fixture.h"
#include "uQXCompDataSet_fixture.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

using A = TQXPhysConnectionRecoverAction;

// The cast is unchecked and holds only for connections of the test driver. Call it after Open: a
// disconnected component has no physical connection to return.
TTestConnection* Phys(TQXCustomConnection& AConn) { return static_cast<TTestConnection*>(AConn.GetConnectionIntf()); }

// A client that records the connect-change calls it gets.
struct TClientLog {
  std::vector<String> Calls;
  // The returned callback copies the name but holds a pointer to this log, so the log must still
  // exist whenever the connection calls it. With the name "kept", a disconnect records "kept off".
  TConnectChangeEvent Callback(const String& AName) {
    return [this, AName](TObject*, bool AConnecting) { Calls.push_back(AName + (AConnecting ? u" on" : u" off")); };
  }
};

}  // namespace

// What each check does when the state is wrong: the component fixes it itself when it is
// temporary or AutoConnect is on, else raises.
TEST(CompConnection, StateChecksFixTheStateOrRaise) {
  TCompScope scope;
  struct Case {
    const char* What;
    bool Temporary, AutoConnect;
    int Code;  // 0: fixed
  };
  // The -1 merely says that the checks raise. The code differs by check: 505 for CheckActive, 504
  // for CheckInactive and for changed parameters, 513 for CheckOnline.
  const Case cases[] = {
      {"plain", false, false, -1}, {"temporary", true, false, 0}, {"AutoConnect", false, true, 0}};
  for (const Case& c : cases) {
    // The name can be used again in each pass because the previous connection is destroyed at the
    // end of its pass; two living ones would clash.
    std::unique_ptr<TQXConnection> conn = TestConnection(u"Checked");
    conn->SetTemporary(c.Temporary);
    conn->GetTopResourceOptions()->SetAutoConnect(c.AutoConnect);
    const bool fixes = c.Code == 0;

    // The connection is still closed here. A fixing one opens itself and reports code 0; the plain
    // one raises and stays closed.
    TCaughtError active = CatchQX([&] { conn->CheckActive(); });
    EXPECT_EQ(active.Code, fixes ? 0 : 505) << c.What;
    EXPECT_EQ(conn->GetConnected(), fixes) << c.What;
    if (!fixes) {
      EXPECT_TRUE(active.Message.ends_with(u": TQXConnection] must be active")) << c.What;
    }

    // Brings the plain connection to the state the fixing ones already have, so that CheckInactive
    // finds all three open.
    conn->Open();
    TCaughtError inactive = CatchQX([&] { conn->CheckInactive(); });
    EXPECT_EQ(inactive.Code, fixes ? 0 : 504) << c.What;
    EXPECT_EQ(conn->GetConnected(), !fixes) << c.What;
    conn->Open();
    // The fixing connection disconnects itself to accept the value, while the plain one refuses it
    // and keeps an empty Database. It was reopened just above because the check before may have
    // closed it.
    TCaughtError changed = CatchQX([&] { conn->GetParams()->SetValues(u"Database", u"other"); });
    EXPECT_EQ(changed.Code, fixes ? 0 : 504) << c.What << ": parameters change only while disconnected";
    EXPECT_EQ(conn->GetParams()->GetValues(u"Database"), fixes ? u"other" : u"") << c.What;

    conn->Offline();
    EXPECT_FALSE(conn->GetConnected());
    // Offline leaves a mark that is more than being closed. Fixing it means clearing the mark and
    // connecting again; the plain connection keeps the mark and stays disconnected.
    TCaughtError online = CatchQX([&] { conn->CheckOnline(); });
    EXPECT_EQ(online.Code, fixes ? 0 : 513) << c.What;
    EXPECT_EQ(conn->GetOfflined(), !fixes) << c.What;
    EXPECT_EQ(conn->GetConnected(), fixes) << c.What;
  }
}

TEST(CompConnection, NamesAreUniqueExceptForUnusedTemporaryHolders) {
  TCompScope scope;
  TQXManager manager;
  std::unique_ptr<TQXConnection> first = TestConnection(u"Main");
  std::unique_ptr<TQXConnection> second = TestConnection();
  // Names are compared without regard to case, so MAIN collides with Main. The refused name is not
  // stored, and the component keeps its empty one.
  EXPECT_EQ(CatchQX([&] { second->SetConnectionName(u"MAIN"); }).Message,
            u"[Quonix][Comp][Clnt]-503. Connection name [MAIN] must be unique");
  EXPECT_EQ(second->GetConnectionName(), u"");

  // No connection is called Shared yet, so the manager creates a temporary one and hands it out as
  // in use.
  TQXCustomConnection* temporary = manager.AcquireConnection(u"Shared", u"Query1");
  EXPECT_EQ(CatchQX([&] { second->SetConnectionName(u"Shared"); }).Code, 503) << "the temporary one is in use";
  // Do not use this pointer after the release: the rename below frees the object it refers to.
  manager.ReleaseConnection(temporary);
  second->SetConnectionName(u"Shared");
  EXPECT_EQ(manager.FindConnection(u"Shared"), second.get()) << "the unused temporary holder was freed";
  // The two are first and second. A temporary holder left behind would make it three.
  EXPECT_EQ(manager.GetConnectionCount(), 2);
}

TEST(CompConnection, ConnectionStringAndDefinitionNameReadBack) {
  TCompScope scope;
  TQXConnection conn;
  conn.SetConnectionString(u"DriverID=Test;Database=a.db");
  EXPECT_EQ(conn.GetDriverName(), u"Test");
  EXPECT_EQ(conn.GetConnectionString(), u"DriverID=Test;Database=a.db");
  // The definition name takes the place of DriverID, but Database survives, so the string read
  // back is Database=a.db followed by ConnectionDef=Main.
  conn.SetConnectionDefName(u"Main");
  EXPECT_EQ(conn.GetDriverName(), u"") << "a definition name clears the driver";
  EXPECT_EQ(conn.GetConnectionString(), u"Database=a.db;ConnectionDef=Main");
  // A string without an equals sign is taken as a definition name. It replaces the whole parameter
  // list, so the earlier Database is gone as well.
  conn.SetConnectionString(u"Main");
  EXPECT_EQ(conn.GetConnectionDefName(), u"Main");
  EXPECT_EQ(conn.GetConnectionString(), u"Main") << "only the definition: its bare name";
  conn.SetDriverName(u"Test");
  EXPECT_EQ(conn.GetConnectionDefName(), u"") << "a driver removes the definition name";
}

// A pooled definition: every component naming it shares its pool; extra parameters (507) and a
// missing driver (340) fail and leave no parent definition behind.
TEST(CompConnection, PooledDefinitionsShareOnePoolAndFailedChecksUnlinkTheParent) {
  TCompScope scope;
  AddConnectionDef(scope.Phys(), u"Pool", u"Pooled=True");
  // The empty driver ID removes the driver from this definition, so a component that refers to it
  // has none to find and must fail with 340.
  AddConnectionDef(scope.Phys(), u"NoDriver", u"Database=x.db")->SetDriverID(String());
  TQXConnection a, b;
  // The two components name the definition by different routes, the property and the connection
  // string, and must still end up with the same pool.
  a.SetConnectionDefName(u"Pool");
  b.SetConnectionString(u"Pool");
  a.Open();
  b.Open();
  // The host is the object behind the component's physical connection. The same host for both,
  // holding a pool, is what shows that they share.
  auto* hostA = static_cast<TQXPhysConnection*>(a.GetConnectionIntf())->GetConnHost();
  auto* hostB = static_cast<TQXPhysConnection*>(b.GetConnectionIntf())->GetConnHost();
  EXPECT_EQ(hostA, hostB);
  EXPECT_NE(hostA->GetPool(), nullptr);
  EXPECT_EQ(hostA->GetConnectionDef()->GetName(), u"Pool");
  // The component's own definition is linked to the named one while it is connected. The pointer
  // is checked again after Close, when the link must be gone.
  EXPECT_EQ(a.GetResultConnectionDef()->GetParentDefinition()->GetName(), u"Pool");
  a.Close();
  b.Close();
  EXPECT_FALSE(a.GetResultConnectionDef()->GetParentDefinition()) << "unlinked when released";

  struct Case {
    const char* What;
    String Text;
    int Code;
  };
  // In the first row Database is the extra parameter on top of a pooled definition. The second
  // names a definition that has no driver, and the third has neither a definition nor a driver.
  const Case cases[] = {
      {"pooled with extra parameters", u"ConnectionDef=Pool;Database=y.db", 507},
      {"definition without a driver", u"ConnectionDef=NoDriver", 340},
      {"nothing at all", u"Database=y.db", 340},
  };
  for (const Case& c : cases) {
    TQXConnection conn;
    conn.SetConnectionString(c.Text);
    EXPECT_EQ(CatchQX([&] { conn.Open(); }).Code, c.Code) << c.What;
    EXPECT_FALSE(conn.GetConnected()) << c.What;
    // The link to the parent must be undone on the failing path too, not just by Close, which has
    // nothing to close here.
    EXPECT_FALSE(conn.GetResultConnectionDef()->GetParentDefinition()) << c.What;
  }
}

// The login dialog of the factory: a typed password stays in Params only where the connection
// needs it again (AutoReconnect) or it was there before; a new password replaces it; cancelling
// raises 506 and leaves the component disconnected.
TEST(CompConnection, LoginDialogPasswordsAndCancel) {
  TCompScope scope;
  // Lets the stub dialog be asked at login. Without this scope dialogs count as silent, as the
  // OnLogin test below asserts.
  TLoginDialogScope dialogs;
  struct Case {
    const char* What;
    String Given;  // Password in Params before connecting
    String Typed, NewPassword;
    bool AutoReconnect;
    String After;  // Password in Params afterwards
  };
  const Case cases[] = {
      {"typed, forgotten", u"", u"typed", u"", false, u""},
      {"typed, kept for reconnecting", u"", u"typed", u"", true, u"typed"},
      {"given, kept", u"given", u"", u"", false, u"given"},
      {"new password replaces", u"given", u"", u"newer", false, u"newer"},
  };
  for (const Case& c : cases) {
    // The stub keeps its answers and counters in static members, so without a reset the Executes
    // of 1 expected below would grow from case to case.
    TStubLoginDialog::Reset();
    TStubLoginDialog::Password = c.Typed;
    TStubLoginDialog::NewPassword = c.NewPassword;
    std::unique_ptr<TQXConnection> conn = TestConnection(u"Login");
    // Set only when there is a value, so that a case without a given password starts with no such
    // parameter.
    if (!c.Given.empty()) conn->GetParams()->SetValues(u"Password", c.Given);
    conn->GetTopResourceOptions()->SetAutoReconnect(c.AutoReconnect);
    conn->Open();
    EXPECT_TRUE(conn->GetConnected()) << c.What;
    EXPECT_EQ(TStubLoginDialog::Executes, 1) << c.What;
    EXPECT_EQ(TStubLoginDialog::HeldAfter, u"nil") << c.What << ": the dialog lets the definition go";
    EXPECT_EQ(conn->GetParams()->GetValues(u"Password"), c.After) << c.What;
    // The new password is moved into Password, and its own entry must not stay in the parameters
    // whatever the case.
    EXPECT_EQ(conn->GetParams()->IndexOfName(u"NewPassword"), -1) << c.What;
  }

  TStubLoginDialog::Reset();
  TStubLoginDialog::Cancel = true;
  std::unique_ptr<TQXConnection> conn = TestConnection(u"Cancelled");
  // The cancelled login has to undo the attempt completely: besides the error, no physical
  // connection may be left in the component.
  EXPECT_EQ(CatchQX([&] { conn->Open(); }).Message,
            u"[Quonix][Comp][Clnt]-506. Connection [Cancelled] establishment is canceled");
  EXPECT_FALSE(conn->GetConnected());
  EXPECT_EQ(conn->GetConnectionIntf(), nullptr);

  // OnLogin takes the dialog's place; without LoginPrompt there is no login step at all.
  int logins = 0;
  // The stub is still set to cancel, so this Open succeeds only because the handler replaces the
  // dialog. The handler runs for the first Open and not for the second, where LoginPrompt is off,
  // giving 1.
  conn->OnLogin = [&](TQXCustomConnection*, IQXStanConnectionDef*) { ++logins; };
  conn->Open();
  conn->Close();
  conn->SetLoginPrompt(false);
  conn->Open();
  EXPECT_EQ(logins, 1);
  // This 1 is the cancelled attempt; neither Open after it asked the dialog.
  EXPECT_EQ(TStubLoginDialog::Executes, 1);
}

// Where dialogs are silent (no GUI runs), OnLogin still logs in: it is the program's own login. A
// password it gives goes from Params once connected; the factory's dialog is never asked.
TEST(CompConnection, OnLoginRunsWhereDialogsAreSilentAndItsPasswordGoes) {
  TCompScope scope;
  TStubLoginDialog::Reset();
  // A precondition of the whole test: if dialogs were available, the run would not show what
  // happens in the silent case.
  ASSERT_TRUE(QXGUIxSilent());
  std::unique_ptr<TQXConnection> conn = TestConnection(u"Console");
  String seen;
  // The handler writes to the definition used for this connect. Reading the value back inside the
  // handler shows that it was set, since afterwards it is gone from the parameters.
  conn->OnLogin = [&](TQXCustomConnection*, IQXStanConnectionDef* ADef) {
    ADef->SetPassword(u"typed");
    seen = ADef->GetPassword();
  };
  conn->Open();
  EXPECT_TRUE(conn->GetConnected());
  EXPECT_EQ(seen, u"typed");
  // Looks for the entry itself, so a Password left behind with an empty value would fail as well.
  EXPECT_EQ(conn->GetParams()->IndexOfName(u"Password"), -1);
  EXPECT_EQ(TStubLoginDialog::Executes, 0);
}

// What the component does with a lost session, by the answer of OnRecover and AutoReconnect.
TEST(CompConnection, LostSessionsFollowTheRecoveryAction) {
  TCompScope scope;
  struct Case {
    const char* What;
    std::vector<A> Answers;
    bool AutoReconnect;
    const char* Outcome;  // "true" restored, "lost" the lost-session error, "abort" the silent abort
    bool Connected, Offlined;
    int Losted, Restored;
  };
  // An explicit answer wins over the option: faFail loses the session although AutoReconnect is
  // on, and faRetry restores it although it is off. With no answer the option decides. OnLosted
  // and OnRestored exclude each other in each row.
  const Case cases[] = {
      {"retry", {A::faRetry}, false, "true", true, false, 0, 1},
      {"fail", {A::faFail}, true, "lost", false, false, 1, 0},
      {"close abort", {A::faCloseAbort}, false, "abort", false, false, 1, 0},
      {"offline abort", {A::faOfflineAbort}, false, "abort", false, true, 1, 0},
      {"default, AutoReconnect", {}, true, "true", true, false, 0, 1},
      {"default", {}, false, "lost", false, false, 1, 0},
  };
  for (const Case& c : cases) {
    std::unique_ptr<TQXConnection> conn = TestConnection(u"Lost");
    conn->GetTopResourceOptions()->SetAutoReconnect(c.AutoReconnect);
    size_t next = 0;
    int losted = 0, restored = 0;
    std::vector<String> initiators;
    conn->OnRecover = [&](TObject*, IQXStanObject* AInitiator, Exception*, A& AAction) {
      initiators.push_back(AInitiator->GetName());
      // An empty list of answers leaves AAction as it came, which is how the two default rows let
      // the component choose.
      if (next < c.Answers.size()) AAction = c.Answers[next++];
    };
    conn->OnLosted = [&](TObject*) { ++losted; };
    conn->OnRestored = [&](TObject*) { ++restored; };
    conn->Open();
    // Removes the pause before a reconnect attempt. It must follow Open, since the setting belongs
    // to the physical connection.
    Phys(*conn)->SetAutoReconnectWait(0);
    // One ping fails, so the session is lost once and a retry finds the driver working again.
    TestDriverScript().FailPings = 1;
    String outcome;
    // Ping has three ways to end, and each is turned into one word for the table: a normal return,
    // the silent EAbort of the two abort actions, or the driver's error passed on.
    try {
      outcome = conn->Ping() ? u"true" : u"false";
    } catch (const EAbort&) {
      outcome = u"abort";
    } catch (const EQXDBEngineException&) {
      outcome = u"lost";
    }
    EXPECT_EQ(outcome, Utf8ToString(c.Outcome)) << c.What;
    EXPECT_EQ(conn->GetConnected(), c.Connected) << c.What;
    EXPECT_EQ(conn->GetOfflined(), c.Offlined) << c.What;
    EXPECT_EQ(losted, c.Losted) << c.What;
    EXPECT_EQ(restored, c.Restored) << c.What;
    // The handler is asked once per loss, also where its answer is to retry.
    EXPECT_EQ(initiators.size(), 1u) << c.What;
    // Disconnected by the loss, the component connects again.
    conn->SetOfflined(false);
    // The offline mark is cleared beforehand because the offline abort row leaves it set. In the
    // two restored rows the connection is already open at this point.
    conn->Open();
    EXPECT_TRUE(conn->GetConnected()) << c.What;
  }
}

// A restored session keeps the component installed: later errors still reach OnError and later
// losses still reach the recovery.
TEST(CompConnection, ARestoredSessionKeepsTheComponentInstalled) {
  TCompScope scope;
  std::unique_ptr<TQXConnection> conn = TestConnection(u"Restored");
  conn->GetTopResourceOptions()->SetAutoReconnect(true);
  int restored = 0, recovers = 0;
  std::vector<String> errors, initiators;
  // The component name is needed for the last check, where the initiator must read "Restored:
  // TQXConnection".
  conn->SetName(u"Restored");
  conn->OnRestored = [&](TObject*) { ++restored; };
  // The action is left untouched, so AutoReconnect decides to restore; the handler just counts
  // that it was asked.
  conn->OnRecover = [&](TObject*, IQXStanObject*, Exception*, A&) { ++recovers; };
  conn->OnError = [&](TObject*, IQXStanObject* AInitiator, std::unique_ptr<Exception>& AException) {
    errors.push_back(AException->GetMessage());
    initiators.push_back(AInitiator->GetName());
    // Resetting the pointer swallows the exception. This is done for code 505 alone, so that other
    // errors, such as the 316 below, still reach the caller after being recorded.
    if (AException->GetMessage().find(u"-505.") != String::npos) AException.reset();
  };
  // This already connects through AutoConnect, so the first loss happens with a transaction open.
  conn->StartTransaction();
  conn->Open();
  Phys(*conn)->SetAutoReconnectWait(0);
  for (int loss = 1; loss <= 2; ++loss) {
    TestDriverScript().FailPings = 1;
    EXPECT_TRUE(conn->Ping()) << loss;
    EXPECT_EQ(restored, loss);
    EXPECT_EQ(recovers, loss);
    EXPECT_TRUE(conn->GetConnected());
    // Fetched again after each recovery, so the checks apply to the physical connection as it is
    // now and not to a pointer taken before the loss.
    IQXPhysConnection* phys = conn->GetConnectionIntf();
    // The casts convert the component to the interface under which it is installed, since the
    // address of a base can differ from that of the whole object.
    EXPECT_EQ(phys->GetErrorHandler().Get(), static_cast<IQXStanErrorHandler*>(conn.get())) << loss;
    EXPECT_EQ(phys->GetRecoveryHandler().Get(), static_cast<IQXPhysConnectionRecoveryHandler*>(conn.get())) << loss;
    EXPECT_EQ(phys->GetTransaction()->GetOptions(), conn->GetTxOptions()) << loss;
    // An error of the physical connection itself goes through the component's OnError.
    EXPECT_EQ(CatchQX([&] { phys->Open(); }).Code, 316);
    EXPECT_EQ(errors.size(), static_cast<size_t>(loss));
  }

  // OnError may clear the component's own errors, which name the component as their initiator.
  conn->Close();
  // With AutoConnect on, CheckActive would simply connect and no error would arise.
  conn->GetTopResourceOptions()->SetAutoConnect(false);
  // The error was raised and heard, but OnError cleared it, so the caller sees code 0. The entries
  // read next prove that it took place.
  EXPECT_EQ(CatchQX([&] { conn->CheckActive(); }).Code, 0);
  EXPECT_EQ(errors.back(), u"[Quonix][Comp][Clnt]-505. Connection [Restored: TQXConnection] must be active");
  EXPECT_EQ(initiators.back(), u"Restored: TQXConnection");
}

// Offline keeps the datasets' data; disconnecting closes and detaches them; clients that leave
// while the connection disconnects leave afterwards.
TEST(CompConnection, OfflineKeepsDataAndDisconnectReleasesClients) {
  TCompScope scope;
  std::unique_ptr<TQXConnection> conn = TestConnection(u"Clients");
  TRowsDataSet kept, leaving;
  TClientLog log;
  conn->Open();
  conn->RegisterClient(&kept, log.Callback(u"kept"));
  // This client removes itself in the middle of the notification. The removal is put off, so the
  // count it records is still 2, and the loop over the clients is not disturbed.
  conn->RegisterClient(&leaving, [&](TObject*, bool AConnecting) {
    if (!AConnecting) {
      conn->UnRegisterClient(&leaving);
      log.Calls.push_back(u"leaving off, datasets " + IntToStr(conn->GetDataSetCount()));
    }
  });
  kept.Open();
  leaving.Open();

  conn->Offline();
  EXPECT_FALSE(conn->GetConnected());
  EXPECT_TRUE(kept.GetActive());
  EXPECT_EQ(kept.Rows, 3);
  EXPECT_EQ(conn->GetDataSetCount(), 1) << "the leaving one is gone once the disconnect ended";
  // The clients are told in the order they registered, and the one leaving does not keep the other
  // from being called.
  EXPECT_EQ(log.Calls, (std::vector<String>{u"kept off", u"leaving off, datasets 2"}));

  conn->Online();
  EXPECT_TRUE(conn->GetConnected());
  // Unlike Offline, this closes the dataset and takes it off the list, although it was registered
  // and not opened by the connection.
  conn->Close();
  EXPECT_FALSE(kept.GetActive());
  EXPECT_EQ(conn->GetDataSetCount(), 0) << "detached";
}

TEST(CompConnection, ReleaseModesOfTheClients) {
  TCompScope scope;
  std::unique_ptr<TQXConnection> conn = TestConnection(u"Modes");
  struct Case {
    TQXReleaseClientMode Mode;
    bool Active;
    int Registered;
  };
  // Closing leaves the dataset registered, going offline leaves it open as well, and disconnecting
  // both closes and removes it.
  const Case cases[] = {{TQXReleaseClientMode::rmClose, false, 1},
                        {TQXReleaseClientMode::rmOffline, true, 1},
                        {TQXReleaseClientMode::rmDisconnect, false, 0}};
  for (const Case& c : cases) {
    TRowsDataSet ds;
    conn->RegisterClient(&ds);
    ds.Open();
    conn->ReleaseClients(c.Mode);
    EXPECT_EQ(ds.GetActive(), c.Active) << Utf8Encode(GetEnumName(c.Mode));
    EXPECT_EQ(conn->GetDataSetCount(), c.Registered) << Utf8Encode(GetEnumName(c.Mode));
    // The dataset ends with this pass while the connection lives on, so it must be off the list by
    // then. After rmDisconnect it has already been removed.
    conn->UnRegisterClient(&ds);
  }
}

// The dataset core's datasets go through their own release steps: a source with rows still to
// come is read to its end, closed, taken offline with the rows read so far, or disconnected and
// detached.
TEST(CompConnection, ReleaseModesOfTheDatasetCore) {
  TCompScope scope;
  std::unique_ptr<TQXConnection> conn = TestConnection(u"Core");
  struct Case {
    TQXReleaseClientMode Mode;
    bool Active;
    int Rows, Registered;
  };
  // Offline ends the source where it is (AutoFetchAll afTruncate): the rows read so far stay.
  const Case cases[] = {{TQXReleaseClientMode::rmFetchAll, true, 5, 1},
                        {TQXReleaseClientMode::rmClose, false, 0, 1},
                        {TQXReleaseClientMode::rmOffline, true, 1, 1},
                        {TQXReleaseClientMode::rmDisconnect, false, 0, 0}};
  for (const Case& c : cases) {
    const std::string mode = Utf8Encode(GetEnumName(c.Mode));
    Testing::TTableRef table(Testing::NewTable(u"T", {{u"N", TQXDataType::dtInt32}}));
    Testing::TTestDataSet ds;
    ds.GetFetchOptions()->SetAutoFetchAll(TQXAutoFetchAll::afTruncate);
    int sent = 0;
    // Delivers one row per call and reports how many it added; 0 marks the end. Opening reads one
    // row, so rmFetchAll has four more to fetch before the 5 is reached, while rmOffline stops at
    // 1.
    ds.OnFetch = [&](TQXDatSTable* ATable) {
      if (sent == 5) return 0;
      ATable->GetRows()->Add(TQXVariantArray{Variant(++sent)});
      return 1;
    };
    ds.AttachTable(table.Table, nullptr);
    ds.Open();
    conn->RegisterClient(&ds);
    conn->ReleaseClients(c.Mode);
    EXPECT_EQ(ds.GetActive(), c.Active) << mode;
    if (c.Active) {
      EXPECT_EQ(ds.GetRecordCount(), c.Rows) << mode;
      // True for both active rows but for different reasons: one source was read to its end, the
      // other was cut off after the first row.
      EXPECT_TRUE(ds.GetSourceEOF()) << mode;
    }
    EXPECT_EQ(conn->GetDataSetCount(), c.Registered) << mode;
    conn->UnRegisterClient(&ds);
  }
}

// Attached clients count on top of the manager's acquisitions; the last detach disconnects
// unless KeepConnection is set.
TEST(CompConnection, AttachAndDetachCountWithKeepConnection) {
  TCompScope scope;
  TQXManager manager;
  for (bool keep : {true, false}) {
    std::unique_ptr<TQXConnection> conn = TestConnection(u"Counted");
    conn->GetTopResourceOptions()->SetKeepConnection(keep);
    TRowsDataSet a, b;
    conn->AttachClient(&a);
    EXPECT_TRUE(conn->GetConnected());
    EXPECT_EQ(conn->GetRefCount(), 0) << "attaching at 0 connects without counting";
    // The manager's acquisition brings the count from 0 to 1, so the attachment of b then makes it
    // 2.
    manager.AcquireConnection(conn.get(), u"Query1");
    conn->AttachClient(&b);
    EXPECT_EQ(conn->GetRefCount(), 2);
    conn->DetachClient(&b);
    EXPECT_EQ(conn->GetRefCount(), 1);
    // The last client leaves. With KeepConnection the connection stays up and the manager's 1
    // remains; without it the connection closes and the count falls to 0.
    conn->DetachClient(&a);
    EXPECT_EQ(conn->GetConnected(), keep) << keep;
    EXPECT_EQ(conn->GetRefCount(), keep ? 1 : 0) << keep;
    EXPECT_EQ(conn->GetDataSetCount(), 0);
  }
}

TEST(CompConnection, TransactionsRunOnTheCurrentTransactionWithTheirEvents) {
  TCompScope scope;
  std::unique_ptr<TQXConnection> conn = TestConnection(u"Tx");
  std::vector<String> events;
  // AName is captured by value because the handler outlives the call to record; a reference to the
  // parameter would dangle. The events list is shared by reference.
  auto record = [&](const char16_t* AName) { return [&events, AName](TObject*) { events.push_back(AName); }; };
  conn->BeforeStartTransaction = record(u"before start");
  conn->AfterStartTransaction = record(u"after start");
  conn->BeforeCommit = record(u"before commit");
  conn->AfterCommit = record(u"after commit");
  conn->BeforeRollback = record(u"before rollback");
  conn->AfterRollback = record(u"after rollback");
  EXPECT_FALSE(conn->GetInTransaction());
  conn->StartTransaction();  // AutoConnect connects first
  EXPECT_TRUE(conn->GetInTransaction());
  conn->Commit();
  conn->StartTransaction();
  conn->Rollback();
  EXPECT_FALSE(conn->GetInTransaction());
  // Each pair of events encloses its operation, and the commit and the rollback each belong to a
  // start of their own.
  EXPECT_EQ(events, (std::vector<String>{u"before start", u"after start", u"before commit", u"after commit",
                                         u"before start", u"after start", u"before rollback", u"after rollback"}));
  conn->Close();
  // Otherwise Commit would connect first, as StartTransaction did above, and the 505 would not
  // appear.
  conn->GetTopResourceOptions()->SetAutoConnect(false);
  EXPECT_EQ(CatchQX([&] { conn->Commit(); }).Code, 505);
}

namespace {

// A component that offers a login dialog, as the dialogs' login-dialog component does.
class TLoginDialogComponent : public TComponent {
  QX_COMPONENT_CLASS(TLoginDialogComponent, TComponent)
 public:
  using TComponent::TComponent;
  // The component owns one reference to its dialog, and the tests read the definition the dialog
  // holds through it.
  IPtr<IQXGUIxLoginDialog> Dialog = MakeIntf<TStubLoginDialog, IQXGUIxLoginDialog>();

 protected:
  bool QXGetInterface(const TGUID& AIID, void** AObj) override {
    // Just the login dialog is answered here; other interfaces go to the base class, so the
    // component keeps what TComponent offers.
    if (!(AIID == IQXGUIxLoginDialog::IID)) return TComponent::QXGetInterface(AIID, AObj);
    // The pointer handed out carries its own reference, which the caller releases. Without this
    // the caller's release would take away the one the component holds.
    Dialog->_AddRef();
    *AObj = Dialog.Get();
    return true;
  }
};

}  // namespace

// An assigned LoginDialog component serves instead of the factory's dialog and keeps its
// definition; once the component is gone the property is clear again.
TEST(CompConnection, AnAssignedLoginDialogComponentServesTheLogin) {
  TCompScope scope;
  TLoginDialogScope dialogs;
  std::unique_ptr<TQXConnection> conn = TestConnection(u"Assigned");
  // Held by a pointer so that it can be destroyed in mid-test, before the connection that refers
  // to it.
  auto dialog = std::make_unique<TLoginDialogComponent>();
  conn->SetLoginDialog(dialog.get());
  TStubLoginDialog::Password = u"typed";
  conn->Open();
  EXPECT_EQ(TStubLoginDialog::Executes, 1);
  EXPECT_EQ(TStubLoginDialog::HeldAfter, u"def") << "an assigned dialog keeps the definition";
  EXPECT_EQ(dialog->Dialog->GetConnectionDef().Get(), conn->GetResultConnectionDef());
  conn->Close();
  // Destroying the dialog has to clear the connection's property; a stale pointer would be used by
  // the next Open.
  dialog.reset();
  EXPECT_EQ(conn->GetLoginDialog(), nullptr);
  conn->Open();
  EXPECT_EQ(TStubLoginDialog::HeldAfter, u"nil") << "the factory's dialog again";
}

// A Connected read from a stream applies when the manager's and the component's stored usage
// both allow it where the component runs.
TEST(CompConnection, AStreamedConnectedFollowsTheStoredUsage) {
  TCompScope scope;
  TQXManager manager;
  using U = TQXStoredActivationUsageItem;
  struct Case {
    TQXStoredActivationUsage Manager, Component;
    bool Designing, Connected;
  };
  // The component runs either at design time or at run time, and both sets must contain that item.
  // In the second row it runs at run time but its own set holds design time only, so it stays
  // closed.
  const Case cases[] = {
      {{U::auDesignTime, U::auRunTime}, {U::auDesignTime, U::auRunTime}, false, true},
      {{U::auDesignTime, U::auRunTime}, {U::auDesignTime}, false, false},
      {{U::auDesignTime}, {U::auDesignTime, U::auRunTime}, false, false},
      {{U::auDesignTime}, {U::auDesignTime}, true, true},
      {{U::auRunTime}, {U::auDesignTime, U::auRunTime}, true, false},
  };
  for (const Case& c : cases) {
    manager.SetActiveStoredUsage(c.Manager);
    std::unique_ptr<TQXConnection> conn = TestConnection(u"Streamed");
    conn->SetConnectedStoredUsage(c.Component);
    conn->SetDesigning(c.Designing);
    conn->BeginReading();
    // While reading, the value is merely remembered. It takes effect once reading has ended and
    // Loaded has run, when the other streamed properties are in place too.
    conn->SetConnected(true);
    EXPECT_FALSE(conn->GetConnected()) << "not while reading";
    conn->EndReading();
    conn->Loaded();
    EXPECT_EQ(conn->GetConnected(), c.Connected);
  }
}

TEST(CompConnection, AssignCopiesSettingsAndHandlersButNotTheName) {
  TCompScope scope;
  std::unique_ptr<TQXConnection> source = TestConnection(u"Source");
  source->GetParams()->SetValues(u"Database", u"copied.db");
  source->GetFetchOptions()->SetRowsetSize(9);
  source->GetTxOptions()->SetReadOnly(true);
  source->SetLoginPrompt(false);
  int errors = 0;
  source->OnError = [&](TObject*, IQXStanObject*, std::unique_ptr<Exception>&) { ++errors; };
  std::unique_ptr<TQXConnection> target = TestConnection(u"Target");
  // The target is opened so that Assign has to disconnect it before it can replace the parameters.
  target->Open();
  target->Assign(source.get());
  EXPECT_FALSE(target->GetConnected());
  EXPECT_EQ(target->GetConnectionName(), u"Target");
  EXPECT_EQ(target->GetParams()->GetValues(u"Database"), u"copied.db");
  EXPECT_EQ(target->GetFetchOptions()->GetRowsetSize(), 9);
  EXPECT_TRUE(target->GetTxOptions()->GetReadOnly());
  EXPECT_FALSE(target->GetLoginPrompt());
  // Makes CheckActive raise instead of connecting, so that the copied handler gets an error to
  // count. The exception itself is not looked at.
  target->GetTopResourceOptions()->SetAutoConnect(false);
  CatchQX([&] { target->CheckActive(); });
  EXPECT_EQ(errors, 1) << "the copied OnError heard the target's error";
}

TEST(CompConnection, PingAndKindWorkWithoutAConnection) {
  TCompScope scope;
  AddConnectionDef(scope.Phys(), u"Named");
  TQXConnection conn;
  conn.SetConnectionDefName(u"Named");
  // The kind is found through the definition's driver without connecting; the link to the
  // definition made for the lookup must not remain.
  EXPECT_EQ(conn.GetRDBMSKind(), QXManager()->GetRDBMSKind(u"Test"));
  EXPECT_FALSE(conn.GetResultConnectionDef()->GetParentDefinition()) << "linked only while connected";
  EXPECT_FALSE(conn.GetConnected());

  // One connect fails, so the three pings cover three situations: the first fails to connect and
  // answers false, the second connects, and the third finds the session open.
  TestDriverScript().FailConnects = 1;
  TestDriverScript().FailConnectKind = TQXCommandExceptionKind::ekOther;
  EXPECT_FALSE(conn.Ping()) << "a failing connect answers false";
  EXPECT_FALSE(conn.GetConnected());
  EXPECT_TRUE(conn.Ping()) << "connects";
  EXPECT_TRUE(conn.GetConnected());
  EXPECT_TRUE(conn.Ping());
}

// The component's own trace events reach its connection's monitor; a password typed at login
// appears in none of what the monitor was told.
TEST(CompConnection, TracesReachTheMonitorWithoutThePassword) {
  TCompScope scope;
  TTestMoniFactories factories;
  TLoginDialogScope dialogs;
  TStubLoginDialog::Password = u"Typ3d-Secret";
  std::unique_ptr<TQXConnection> conn = TestConnection(u"Traced");
  // Set before Open, since the monitor belongs to the physical connection created there.
  conn->GetParams()->SetValues(u"MonitorBy", u"Custom");
  // There is no monitor yet, so this event goes nowhere; the exact comparison below would show a
  // second line if it had been kept for later.
  conn->Trace(TQXMoniEventStep::esStart, conn.get(), u"not connected");
  conn->Open();
  TTestMoniClient* monitor = MonitorOf(conn->GetConnectionIntf());
  ASSERT_NE(monitor, nullptr);
  // The list is read as name and value pairs, so Rows and 3 appear as Rows=3 after the message.
  conn->Trace(TQXMoniEventStep::esStart, conn.get(), u"Apply", {u"Rows", 3});
  EXPECT_EQ(monitor->Lines(TQXMoniEventKind::ekComponent), std::vector<String>{u"ekComponent esStart Apply Rows=3"});
  // Searches the whole of the monitor's record, not just component events, because the password
  // could also slip out through the steps of the connect.
  EXPECT_EQ(monitor->Everything().find(u"Typ3d-Secret"), String::npos);
}
