// The physical connection: opening and closing, the login, lost sessions and their recovery,
// ping, shared sessions, session names, transactions as the connection keeps them, clones, traces
// and monitor items.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "uQXPhysManager.h"
#include "uQXPhysTestDriver.h"
#include "../stan/uQXGUIxLoginDialog_fixture.h"
#include "uQXStanFactory.h"
#include "uQXStanGUIHook.h"
#include "uQXStanUtil.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

using CS = TQXPhysConnectionState;
using A = TQXPhysConnectionRecoverAction;
using Kind = TQXCommandExceptionKind;

bool Contains(const std::vector<String>& ALines, const String& ALine) {
  return std::find(ALines.begin(), ALines.end(), ALine) != ALines.end();
}

// The position of ALine in ALines, or -1.
int IndexOf(const std::vector<String>& ALines, const String& ALine) {
  // Only the first match counts, so a line that occurs twice is located at its earlier place.
  auto it = std::find(ALines.begin(), ALines.end(), ALine);
  return it == ALines.end() ? -1 : static_cast<int>(it - ALines.begin());
}

// Lines are compared whole, so counting "connect" does not pick up "disconnect" or a longer line
// that contains the word.
int Count(const std::vector<String>& ALines, const String& ALine) {
  return static_cast<int>(std::count(ALines.begin(), ALines.end(), ALine));
}

// A process with a GUI running in the test's thread, so dialogs may show.
class TGuiScope : public TQXGUIHook {
 public:
  // The hook that was installed before is kept and put back by the destructor, so scopes of this
  // kind must end in the reverse order of their creation.
  TGuiScope() : FPrevious(QXSetGUIHook(this)) {}
  ~TGuiScope() override { QXSetGUIHook(FPrevious); }
  String GetProvider() const override { return u"Forms"; }
  bool IsGUIRunning() const override { return true; }

 private:
  TQXGUIHook* FPrevious;
};

// A login dialog that answers Result, running the login action first when it is true; it
// remembers the definitions it was given.
class TTestLoginDialog : public TNullLoginDialog {
  QX_OBJECT_CLASS(TTestLoginDialog, TNullLoginDialog)
 public:
  // The fields are static because a connection creates its dialog itself and the test gets no
  // pointer to it. They keep their values from one test to the next, so a test must set the ones
  // it relies on before opening.
  static inline bool Result = false;
  static inline std::vector<String> Given;  // the definition's Database, "nil" when cleared
  static inline int Executes = 0;

  void SetConnectionDef(IQXStanConnectionDef* AValue) override {
    // The database name is read at the moment of the call; what the login changes in the
    // definition later does not alter the entry in Given.
    FDef = AValue;
    Given.push_back(AValue ? AValue->GetDatabase() : String(u"nil"));
  }
  bool Execute(TQXGUIxLoginAction AAction) override {
    // The call is counted before the answer is looked at, so a cancelled login counts too. When
    // Result is false the action never runs and no connect is attempted through it; an exception
    // of the action passes straight out to the caller.
    ++Executes;
    if (Result) AAction();
    return Result;
  }
};

}  // namespace

TEST(PhysConnection, OpenAndCloseRunTheSessionSlotsInOrder) {
  TTestManagerScope scope;
  // Nested transactions let the second half of the test start two on the same transaction object
  // and see them end one by one.
  TestDriverScript().SetUpDialect = [](TStubDialect& ADialect) { ADialect.TxNested = true; };
  IPtr<IQXStanConnectionDef> def = AddConnectionDef(scope, u"Main");
  IPtr<IQXPhysConnection> conn = MakeConnection(scope, def.Get());
  IPtr<IQXPhysDriver> driver = conn->GetDriver();
  EXPECT_EQ(conn->GetState(), CS::csDisconnected);
  conn->Open();
  EXPECT_EQ(conn->GetState(), CS::csConnected);
  EXPECT_EQ(driver->GetState(), TQXPhysDriverState::drsActive);
  // The refused Open does not reach the driver: the log checked below holds a single "connect".
  EXPECT_EQ(CatchQX([&] { conn->Open(); }).Message, u"[Quonix][Phys][Test]-316. Connection must be inactive");

  // Closing an active default transaction commits it (the default DisconnectAction).
  conn->GetTransaction()->StartTransaction();
  conn->Close();
  // TakeLog also empties the log, so the next check sees only the calls made after this one.
  EXPECT_EQ(TestDriverScript().TakeLog(),
            (std::vector<String>{u"connect", u"select", u"start 1", u"commit 1", u"disconnect"}));
  EXPECT_EQ(conn->GetState(), CS::csDisconnected);
  // The driver is active only while a connection employs it; the close of its sole connection
  // takes it back to loaded.
  EXPECT_EQ(driver->GetState(), TQXPhysDriverState::drsLoaded);
  EXPECT_EQ(CatchQX([&] { conn->Close(); }).Message, u"[Quonix][Phys][Test]-302. Connection must be active");

  conn->Open();
  // From here the close rolls back instead of committing. The serial numbers go on from the first
  // session, so the two starts are 2 and 3, and the close unwinds the inner one, 3, before the
  // outer one, 2.
  conn->GetTransaction()->GetOptions()->SetDisconnectAction(TQXTxAction::xdRollback);
  conn->GetTransaction()->StartTransaction();
  conn->GetTransaction()->StartTransaction();
  conn->Close();
  EXPECT_EQ(TestDriverScript().TakeLog(), (std::vector<String>{u"connect", u"select", u"start 2", u"start 3",
                                                                u"rollback 3", u"rollback 2", u"disconnect"}));
}

TEST(PhysConnection, AFailingConnectCleansUp) {
  TTestManagerScope scope;
  IPtr<IQXPhysConnection> conn = MakeConnection(scope, u"DriverID=Test");
  // Exactly one attempt fails, so the second Open below succeeds without the script being reset.
  TestDriverScript().FailConnects = 1;
  TestDriverScript().FailConnectKind = Kind::ekOther;
  EXPECT_THROW(conn->Open(), EQXDBEngineException);
  // The disconnect slot runs even though the connect failed, to release what a half-made session
  // may hold. There is no "select", as the session never got far enough to choose a transaction.
  EXPECT_EQ(TestDriverScript().TakeLog(), (std::vector<String>{u"connect", u"disconnect"}));
  EXPECT_EQ(conn->GetState(), CS::csDisconnected);
  EXPECT_EQ(conn->GetDriver()->GetState(), TQXPhysDriverState::drsLoaded) << "the driver was vacated";
  conn->Open();
  EXPECT_EQ(conn->GetState(), CS::csConnected);
}

// What a recovery handler answers decides how a lost session ends; here the session is lost
// under a ping of an open connection.
TEST(PhysConnection, RecoveryFollowsTheHandlersAnswers) {
  TTestManagerScope scope;
  struct Case {
    const char* What;
    // One answer for each time the handler is asked, in order; an empty list leaves the decision
    // to AutoReconnect.
    std::vector<A> Answers;
    // How many reconnects fail, starting with the first. The first Open of the connection is not
    // among them, since the failures are ordered only after it.
    int FailConnects;
    bool AutoReconnect;
    // The outcome: "true" (restored), "lost" (the lost-session error), "connect" (the error of
    // the failed connect) or "abort" (the silent abort).
    const char* Outcome;
    std::vector<String> Calls;
    int Connects;  // connection attempts
    // The state depends on whether a reconnect was tried. A session given up without an attempt
    // still reads csConnected; one whose reconnect failed reads csDisconnected, because the
    // attempt had already taken the old session down.
    CS State;
  };
  // Take "retry twice": the ping fails, the handler is asked and answers faRetry, the first
  // connect fails, the handler is asked again, and the second connect succeeds. That gives two
  // "recover" calls, one "restored" and two connects. The "fail" case has AutoReconnect on to show
  // that an explicit answer of the handler outranks the option.
  const Case cases[] = {
      {"retry", {A::faRetry}, 0, false, "true", {u"recover", u"restored"}, 1, CS::csConnected},
      {"fail", {A::faFail}, 0, true, "lost", {u"recover", u"losted"}, 0, CS::csConnected},
      {"close abort", {A::faCloseAbort}, 0, false, "abort", {u"recover", u"losted"}, 0, CS::csConnected},
      {"offline abort", {A::faOfflineAbort}, 0, false, "abort", {u"recover", u"losted"}, 0, CS::csConnected},
      {"retry twice", {A::faRetry, A::faRetry}, 1, false, "true", {u"recover", u"recover", u"restored"}, 2,
       CS::csConnected},
      {"retry, then fail", {A::faRetry, A::faFail}, 1, false, "connect", {u"recover", u"recover", u"losted"}, 1,
       CS::csDisconnected},
      // A handler that answers faDefault after a failed attempt leaves it to AutoReconnect.
      {"retry, then default", {A::faRetry, A::faDefault}, 1, false, "connect", {u"recover", u"recover", u"losted"},
       1, CS::csDisconnected},
      {"no answer, AutoReconnect", {}, 0, true, "true", {u"recover", u"restored"}, 1, CS::csConnected},
      {"no answer", {}, 0, false, "lost", {u"recover", u"losted"}, 0, CS::csConnected},
  };
  for (const Case& c : cases) {
    IPtr<IQXPhysConnection> conn = MakeConnection(scope, u"DriverID=Test");
    IPtr<TTestHandler> handler(new TTestHandler());
    handler->Answers = c.Answers;
    conn->SetRecoveryHandler(handler.Get());
    TopOptions(conn)->SetAutoReconnect(c.AutoReconnect);
    // No pause between attempts, so the cases do not spend time sleeping; the waits have a test of
    // their own.
    AsTestConnection(conn)->SetAutoReconnectWait(0);
    conn->Open();
    // Drops the connect of the first Open, so that the count below holds reconnects only.
    TestDriverScript().TakeLog();
    TestDriverScript().FailPings = 1;
    // Set after the Open above, which would otherwise use up the failure meant for the reconnect.
    TestDriverScript().FailConnects = c.FailConnects;

    String outcome;
    try {
      outcome = conn->Ping() ? u"true" : u"false";
    } catch (const EAbort&) {
      outcome = u"abort";
    } catch (const EQXDBEngineException& e) {
      // Both errors are of the same class, so the text tells them apart: a failed reconnect says
      // "connect failed", the original loss does not.
      outcome = e.GetMessage().find(u"connect failed") != String::npos ? u"connect" : u"lost";
    }
    EXPECT_EQ(outcome, Utf8ToString(c.Outcome)) << c.What;
    EXPECT_EQ(handler->Calls, c.Calls) << c.What;
    EXPECT_EQ(Count(TestDriverScript().TakeLog(), u"connect"), c.Connects) << c.What;
    EXPECT_EQ(conn->GetState(), c.State) << c.What;
    TestDriverScript().FailConnects = 0;
    // The local handler pointer goes out of scope before conn does, so the connection lets go of
    // the handler first.
    conn->SetRecoveryHandler(nullptr);
  }
}

// Without a handler, AutoReconnect makes at most three attempts, waiting before the second and
// the third.
TEST(PhysConnection, AutoReconnectMakesThreeAttempts) {
  TTestManagerScope scope;
  struct Case {
    int FailConnects;
    bool Restored;
  };
  // With two failures the third and last attempt restores the session. With 100 there are more
  // failures than attempts, so all three fail and the error comes out of Ping.
  for (const Case& c : {Case{2, true}, Case{100, false}}) {
    IPtr<IQXPhysConnection> conn = MakeConnection(scope, u"DriverID=Test");
    TopOptions(conn)->SetAutoReconnect(true);
    // Three attempts have two waits between them: 2 x 40 ms gives the 80 ms expected below.
    AsTestConnection(conn)->SetAutoReconnectWait(40);
    conn->Open();
    TestDriverScript().TakeLog();
    TestDriverScript().FailPings = 1;
    TestDriverScript().FailConnects = c.FailConnects;
    const auto start = std::chrono::steady_clock::now();
    // The message stays empty unless Ping throws, which is what the restored case compares it
    // with.
    TCaughtError e;
    bool result = false;
    try {
      result = conn->Ping();
    } catch (const EQXDBEngineException& x) {
      e.Message = x.GetMessage();
    }
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(result, c.Restored);
    EXPECT_EQ(Count(TestDriverScript().TakeLog(), u"connect"), 3);
    // Only a lower bound is checked, since a busy machine may take much longer than the waits
    // themselves.
    EXPECT_GE(elapsed, 80) << "two waits";
    EXPECT_EQ(e.Message, c.Restored ? u"" : u"connect failed: server gone") << "the last attempt's error";
    EXPECT_EQ(conn->GetState(), c.Restored ? CS::csConnected : CS::csDisconnected);
    // The case with 100 leaves most of its failures unused; they must not carry over to a later
    // connect.
    TestDriverScript().FailConnects = 0;
  }
}

TEST(PhysConnection, PingOpensAClosedSessionAndReportsOtherFailuresAsFalse) {
  TTestManagerScope scope;
  IPtr<IQXPhysConnection> conn = MakeConnection(scope, u"DriverID=Test");
  // The answer is false although the session is open afterwards: Ping tells whether there was a
  // live session to reach. The driver is not pinged in this call, as the log at the end shows: one
  // connect, one select and just the two later pings.
  EXPECT_FALSE(conn->Ping()) << "a closed session is opened";
  EXPECT_EQ(conn->GetState(), CS::csConnected);
  EXPECT_TRUE(conn->Ping());
  TestDriverScript().FailPings = 1;
  // A failure of this kind is not taken for a lost session, so no recovery starts: Ping returns
  // false, the state stays connected and the log holds no second connect.
  TestDriverScript().FailPingKind = Kind::ekOther;
  EXPECT_FALSE(conn->Ping());
  EXPECT_EQ(conn->GetState(), CS::csConnected);
  EXPECT_EQ(TestDriverScript().TakeLog(), (std::vector<String>{u"connect", u"select", u"ping", u"ping"}));
}

// A lost session also loses what its transactions did: they end, marked lost, instead of
// carrying on in the new session.
TEST(PhysConnection, RecoveryFinishesTheTransactionsOfTheLostSession) {
  TTestManagerScope scope;
  // Several transactions per connection are needed here, as otherwise CreateTransaction would hand
  // back the default one and there would be no separate idle transaction to compare.
  TestDriverScript().SetUpDialect = [](TStubDialect& ADialect) { ADialect.TxMultiple = true; };
  IPtr<IQXPhysConnection> conn = MakeConnection(scope, u"DriverID=Test");
  TopOptions(conn)->SetAutoReconnect(true);
  conn->Open();
  IPtr<IQXPhysTransaction> idle;
  conn->CreateTransaction(idle);
  IPtr<IQXPhysTransaction> tx = conn->GetTransaction();
  tx->StartTransaction();
  TestDriverScript().FailPings = 1;
  // The ping fails once, AutoReconnect makes a new session and Ping reports success, so the caller
  // learns of the lost work only from the transaction itself.
  EXPECT_TRUE(conn->Ping());
  // The lost mark is read through the implementation class, which is why the interface pointer is
  // cast.
  auto* txObj = static_cast<TQXPhysTransaction*>(tx.Get());
  EXPECT_FALSE(tx->GetActive());
  EXPECT_TRUE(txObj->GetLost());
  EXPECT_FALSE(static_cast<TQXPhysTransaction*>(idle.Get())->GetLost()) << "it had nothing to lose";
  tx->StartTransaction();
  EXPECT_FALSE(txObj->GetLost()) << "a new start begins afresh";
}

TEST(PhysConnection, TheLoginDialogCanCancelTheConnection) {
  TTestManagerScope scope;
  TGuiScope gui;
  // While this factory is registered, a connection that needs a login dialog gets a
  // TTestLoginDialog, so it must live until the last Open of the test.
  TQXMultyInstanceFactory factory(TTestLoginDialog::StaticClass(), IQXGUIxLoginDialog::IID);
  struct Case {
    // An inline text has no definition name, so the error names the connection [Unnamed] instead
    // of [Main].
    const char16_t* Def;  // a definition's name, or an inline text
    bool Result;
    String Error;
  };
  IPtr<IQXStanConnectionDef> named = AddConnectionDef(scope, u"Main", u"Database=main.db");
  const Case cases[] = {
      {u"Main", false, u"[Quonix][Phys][Test]-506. Connection [Main] establishment is canceled"},
      {u"DriverID=Test;Database=inline.db", false,
       u"[Quonix][Phys][Test]-506. Connection [Unnamed] establishment is canceled"},
      {u"Main", true, u""},
  };
  for (const Case& c : cases) {
    TTestLoginDialog::Result = c.Result;
    TTestLoginDialog::Given.clear();
    IPtr<IQXPhysConnection> conn = MakeConnection(scope, c.Def);
    conn->SetLoginPrompt(true);
    TCaughtError e = CatchQX([&] { conn->Open(); });
    EXPECT_EQ(e.Message, c.Error);
    EXPECT_EQ(conn->GetState(), c.Result ? CS::csConnected : CS::csDisconnected);
    // The dialog the connection made edits the connection's definition and lets go of it.
    ASSERT_EQ(TTestLoginDialog::Given.size(), 2u);
    // Both calls are expected for a cancelled login as well, so the dialog is detached from the
    // definition whatever the outcome.
    EXPECT_EQ(TTestLoginDialog::Given[0], conn->GetConnectionDef()->GetDatabase());
    EXPECT_EQ(TTestLoginDialog::Given[1], u"nil");
  }
  // A dialog the owner set is used and kept.
  IPtr<IQXPhysConnection> conn = MakeConnection(scope, u"Main");
  IPtr<IQXGUIxLoginDialog> own;
  // The factory above supplies this dialog too, so the calls on it are recorded in the same static
  // list.
  QXCreateInterface(own, true);
  TTestLoginDialog::Result = true;
  TTestLoginDialog::Given.clear();
  conn->SetLogin(own.Get());
  conn->SetLoginPrompt(true);
  conn->Open();
  // A single entry and no closing "nil": the connection does not clear the definition of a dialog
  // it did not create.
  EXPECT_EQ(TTestLoginDialog::Given, std::vector<String>{u"main.db"});
}

// One connection lends its open session to another: the borrower skips the login and continues
// the lender's active transaction.
TEST(PhysConnection, ASharedSessionSkipsTheLoginAndHandsTheTransactionOver) {
  TTestManagerScope scope;
  TestDriverScript().SetUpDialect = [](TStubDialect& ADialect) { ADialect.TxNested = true; };
  TGuiScope gui;
  TQXMultyInstanceFactory factory(TTestLoginDialog::StaticClass(), IQXGUIxLoginDialog::IID);
  // The counter is static and may hold the calls of an earlier test.
  TTestLoginDialog::Executes = 0;
  IPtr<IQXPhysConnection> lender = MakeConnection(scope, u"DriverID=Test");
  lender->Open();
  lender->GetTransaction()->StartTransaction();
  lender->GetTransaction()->StartTransaction();
  // The handle block ties the two connections together. It points to the lender's own native
  // handle and carries the serial number of the active transaction, here 2 for the inner of the
  // two starts.
  auto* handles = static_cast<TQXPhysCliHandles*>(lender->GetCliHandle());
  EXPECT_EQ(handles->FDriverCliHandles, &AsTestConnection(lender)->NativeHandle);
  EXPECT_EQ(handles->FTxSerialID, 2u);
  EXPECT_STREQ(handles->FDriverID, "Test");

  IPtr<IQXPhysConnection> borrower = MakeConnection(scope, u"DriverID=Test");
  borrower->SetLoginPrompt(true);
  // The handles must be given before Open; once the borrower is open, a change is refused with
  // 316, as checked below.
  borrower->SetSharedCliHandle(handles);
  borrower->Open();
  EXPECT_EQ(TTestLoginDialog::Executes, 0);
  IPtr<IQXPhysTransaction> tx = borrower->GetTransaction();
  EXPECT_TRUE(tx->GetActive());
  EXPECT_EQ(tx->GetSerialID(), 2u);
  EXPECT_TRUE(static_cast<TQXPhysTransaction*>(tx.Get())->GetSharedActive());
  // The borrower takes the number out of the block when it picks the transaction up, so the block
  // no longer offers it.
  EXPECT_EQ(handles->FTxSerialID, 0u) << "handed over";
  EXPECT_EQ(CatchQX([&] { borrower->SetSharedCliHandle(nullptr); }).Code, 316);
  // The borrower leaves the lender's transaction to the lender.
  TestDriverScript().TakeLog();
  // The default action on closing would be a commit, but a shared transaction is left alone: the
  // driver sees only the disconnect.
  borrower->Close();
  EXPECT_EQ(TestDriverScript().TakeLog(), (std::vector<String>{u"disconnect"}));
}

TEST(PhysConnection, SessionNamesComeFromTheDefinition) {
  TTestManagerScope scope;
  using enum TQXPhysNamePart;
  TestDriverScript().SetUpDialect = [](TStubDialect& ADialect) {
    ADialect.SetNameParts({npCatalog, npSchema, npObject});
  };
  IPtr<IQXStanConnectionDef> def = AddConnectionDef(
      scope, u"Main", u"Database=main.db;User_Name=scott;MetaDefCatalog=Cat;MetaDefSchema=*;MetaCurSchema=*");
  IPtr<IQXPhysConnection> conn = MakeConnection(scope, def.Get());
  conn->Open();
  auto* obj = AsTestConnection(conn);
  EXPECT_EQ(obj->GetDefaultCatalog(), u"Cat");
  // The "*" of MetaDefSchema is not a schema name. It leaves the default empty and puts the schema
  // into both sets checked below: the parts to remove and the parts not to add.
  EXPECT_EQ(obj->GetDefaultSchema(), u"");
  EXPECT_EQ(obj->GetRemoveDefaultMeta(), TQXPhysNameParts{npSchema});
  EXPECT_EQ(obj->GetAvoidImplicitMeta(), TQXPhysNameParts{npSchema});
  // The current names: the definition's database and user, as the dialect stores names.
  EXPECT_EQ(conn->GetCurrentCatalog(), u"\"MAIN.DB\"");
  EXPECT_EQ(conn->GetCurrentSchema(), u"SCOTT");
  conn->SetCurrentCatalog(u"other");
  EXPECT_EQ(conn->GetCurrentCatalog(), u"OTHER");
  // A name without a schema does not get one the definition said to avoid.
  IPtr<IQXPhysConnectionMetadata> meta;
  conn->CreateMetadata(meta);
  TQXPhysParsedName name;
  IPtr<TTestNameCommand> cmd(new TTestNameCommand());
  meta->DecodeObjName(u"orders", name, cmd.Get(), {});
  // The missing catalog is filled from the current one, OTHER, and not from the default one, Cat.
  EXPECT_EQ(name.FCatalog, u"OTHER");
  EXPECT_EQ(name.FSchema, u"");
}

TEST(PhysConnection, TransactionsBelongToTheirConnection) {
  TTestManagerScope scope;
  bool multiple = false;
  // The flag is captured by reference, so setting it later changes the dialect the script sets up
  // from then on.
  TestDriverScript().SetUpDialect = [&](TStubDialect& ADialect) { ADialect.TxMultiple = multiple; };
  IPtr<IQXPhysConnection> conn = MakeConnection(scope, u"DriverID=Test");
  IPtr<IQXPhysTransaction> first = conn->GetTransaction();
  IPtr<IQXPhysTransaction> again;
  conn->CreateTransaction(again);
  // Without support for several transactions, CreateTransaction returns the existing default one
  // instead of failing.
  EXPECT_EQ(again, first) << "one transaction per connection";
  EXPECT_EQ(conn->GetTransactionCount(), 1);

  multiple = true;
  conn->Open();
  TestDriverScript().TakeLog();
  IPtr<IQXPhysTransaction> second;
  conn->CreateTransaction(second);
  EXPECT_NE(second, first);
  EXPECT_EQ(conn->GetTransactionCount(), 2);
  conn->SetTransaction(second.Get());
  EXPECT_EQ(conn->GetTransaction(), second);
  // On an open session a change of the default transaction is passed to the driver: the old one is
  // unselected before the new one is selected.
  EXPECT_EQ(TestDriverScript().TakeLog(), (std::vector<String>{u"unselect", u"select"}));

  IPtr<IQXPhysConnection> other = MakeConnection(scope, u"DriverID=Test");
  // A connection accepts only its own transactions; the refused one stays with the connection that
  // created it.
  TCaughtError e = CatchQX([&] { other->SetTransaction(second.Get()); });
  EXPECT_EQ(e.Message, u"[Quonix][Phys][Test]-343. Cannot set default transaction");
  EXPECT_EQ(second->GetConnection(), conn);
}

TEST(PhysConnection, ACloneIsANewConnectionOfTheSameDefinitionAndSettings) {
  TTestManagerScope scope;
  TestDriverScript().SetUpDialect = [](TStubDialect& ADialect) {
    ADialect.SetNameParts({TQXPhysNamePart::npSchema, TQXPhysNamePart::npObject});
  };
  IPtr<IQXStanConnectionDef> def = AddConnectionDef(scope, u"Main", u"User_Name=scott");
  IPtr<IQXPhysConnection> conn = MakeConnection(scope, def.Get());
  // This writes to the connection's own definition, which lies over the shared one. The clone must
  // take over such values, while def itself stays unchanged.
  conn->GetConnectionDef()->SetAsString(u"Password", u"typed at login");
  conn->GetOptions()->GetFetchOptions()->SetRowsetSize(9);
  IPtr<TTestHandler> handler(new TTestHandler());
  conn->SetErrorHandler(handler.Get());
  conn->SetRecoveryHandler(handler.Get());
  conn->SetCurrentSchema(u"other");

  IPtr<IQXPhysConnection> clone = conn->Clone();
  EXPECT_NE(clone, conn);
  EXPECT_EQ(AsTestConnection(clone)->GetConnHost(), AsTestConnection(conn)->GetConnHost());
  EXPECT_EQ(clone->GetConnectionDef()->GetPassword(), u"typed at login");
  EXPECT_EQ(def->GetPassword(), u"") << "the shared definition stays as it was";
  EXPECT_EQ(clone->GetOptions()->GetFetchOptions()->GetRowsetSize(), 9);
  // The handler implements several interfaces, each with its own address in the object, so the
  // cast picks the one the getter returns.
  EXPECT_EQ(clone->GetErrorHandler().Get(), static_cast<IQXStanErrorHandler*>(handler.Get()));
  EXPECT_EQ(clone->GetRecoveryHandler().Get(), static_cast<IQXPhysConnectionRecoveryHandler*>(handler.Get()));
  EXPECT_EQ(clone->GetCurrentSchema(), u"OTHER");
  EXPECT_EQ(clone->GetState(), CS::csDisconnected);

  // A clone of a borrower borrows the same session.
  IPtr<IQXPhysConnection> lender = MakeConnection(scope, u"DriverID=Test");
  lender->Open();
  void* handles = lender->GetCliHandle();
  IPtr<IQXPhysConnection> borrower = MakeConnection(scope, u"DriverID=Test");
  borrower->SetSharedCliHandle(handles);
  EXPECT_EQ(borrower->Clone()->GetSharedCliHandle(), handles);
}

TEST(PhysConnection, ChangePasswordWorksOnAClosedConnection) {
  TTestManagerScope scope;
  IPtr<IQXStanConnectionDef> def = AddConnectionDef(scope, u"Main", u"User_Name=scott;Password=tiger");
  IPtr<IQXPhysConnection> conn = MakeConnection(scope, def.Get());
  conn->ChangePassword(u"lion");
  // The old password comes from the definition, and no connect is logged: the change needs the
  // driver but no session.
  EXPECT_EQ(TestDriverScript().TakeLog(), (std::vector<String>{u"password scott tiger lion"}));
  EXPECT_EQ(conn->GetDriver()->GetState(), TQXPhysDriverState::drsLoaded) << "employed for the change only";
  EXPECT_EQ(conn->GetState(), CS::csDisconnected);
}

TEST(PhysConnection, EventsNeedTheDialectsSupport) {
  TTestManagerScope scope;
  IPtr<IQXPhysConnection> conn = MakeConnection(scope, u"DriverID=Test");
  IPtr<IQXPhysEventAlerter> alerter;
  // The capability is checked before the state: the connection was never opened, yet the error is
  // 303 and not the 302 of a closed one.
  EXPECT_EQ(CatchQX([&] { conn->CreateEvent(u"", alerter); }).Message,
            u"[Quonix][Phys][Test]-303. Capability is not supported");
}

TEST(PhysConnection, AnalyzeSessionWarnsOfDistantVersions) {
  TTestManagerScope scope;
  TestDriverScript().ClientVersion = QXVerStr2Int(u"9.0");
  TestDriverScript().ServerVersion = QXVerStr2Int(u"11.2");
  IPtr<IQXPhysConnection> conn = MakeConnection(scope, u"DriverID=Test");
  TStringList messages;
  // A leftover entry shows that AnalyzeSession clears the list first: one message is expected
  // afterwards, not two.
  messages.Add(u"old");
  EXPECT_EQ(CatchQX([&] { conn->AnalyzeSession(&messages); }).Code, 302);
  conn->Open();
  conn->AnalyzeSession(&messages);
  ASSERT_EQ(messages.GetCount(), 1);
  EXPECT_EQ(messages.Get(0), u"Warning: The client [" + QXVerInt2Str(QXVerStr2Int(u"9.0")) + u"] and server [" +
                                 QXVerInt2Str(QXVerStr2Int(u"11.2")) + u"] major versions difference > 1.");
  // Now the major versions are 10 and 11. A difference of 1 is still accepted, where 9 and 11
  // differ by 2 and give the warning. The session is opened anew after the change, and the old
  // warning must be gone from the list.
  TestDriverScript().ClientVersion = QXVerStr2Int(u"10.0");
  conn->Close();
  conn->Open();
  conn->AnalyzeSession(&messages);
  EXPECT_EQ(messages.GetCount(), 0);
}

TEST(PhysConnection, MonitorItemsAndTheTraceOfOpenAndClose) {
  TTestManagerScope scope;
  TTestMoniFactories factories;
  IPtr<IQXStanConnectionDef> def = AddConnectionDef(scope, u"Main", u"MonitorBy=Custom;Database=main.db");
  IPtr<IQXPhysConnection> conn = MakeConnection(scope, def.Get());
  IPtr<IQXMoniAdapter> adapter = IPtr<IQXMoniAdapter>::Query(conn);
  // A closed connection offers five items; an open session adds two more, hence the seven further
  // down.
  EXPECT_EQ(adapter->GetItemCount(), 5);
  String name;
  Variant value;
  TQXMoniAdapterItemKind kind;
  adapter->GetItem(4, name, value, kind);
  EXPECT_EQ(name, u"Defines");
  EXPECT_EQ(VarToStr(value), u"Quonix_64;Quonix_Unicode;Quonix_NOLOCALE_META;\r\n  Quonix_MONITOR;Quonix_REGEXP");
  EXPECT_EQ(kind, TQXMoniAdapterItemKind::ikQuonixInfo);
  adapter->GetItem(2, name, value, kind);
  EXPECT_EQ(name, u"Tool");
  EXPECT_EQ(VarToStr(value), QXToolName() + u" Architect");

  TTestMoniClient* client = MonitorOf(conn.Get());
  conn->Open();
  conn->SetCurrentSchema(u"sales");
  EXPECT_EQ(adapter->GetItemCount(), 7);
  conn->Close();
  const std::vector<String> lines = client->Lines(TQXMoniEventKind::ekConnConnect);
  const std::vector<String> expectedInOrder = {
      u"ekConnConnect esStart Open ConnectionDef=Main",
      u"ekConnConnect esStart Quonix info",
      u"ekConnConnect esProgress Defines=Quonix_64;Quonix_Unicode;Quonix_NOLOCALE_META;\r\n  Quonix_MONITOR;Quonix_REGEXP",
      u"ekConnConnect esEnd Quonix info",
      u"ekConnConnect esStart Session info",
      u"ekConnConnect esProgress Current catalog=",
      u"ekConnConnect esEnd Session info",
      u"ekConnConnect esEnd Open ConnectionDef=Main",
      u"ekConnConnect esStart Close ConnectionDef=Main",
      u"ekConnConnect esEnd Close ConnectionDef=Main",
  };
  // Each line must stand after the one before it, with other lines allowed in between. IndexOf
  // gives -1 for a missing line, which can never exceed last, so starting at -1 makes even the
  // first line fail when it is absent.
  int last = -1;
  for (const String& line : expectedInOrder) {
    const int at = IndexOf(lines, line);
    EXPECT_GT(at, last) << Utf8Encode(line);
    last = at;
  }
  EXPECT_FALSE(Contains(lines, u"ekConnConnect esStart Client info")) << "an empty list is not reported";
  EXPECT_TRUE(Contains(client->Lines(TQXMoniEventKind::ekConnService),
                       u"ekConnService esStart Definition Name=Main"));
  EXPECT_GT(client->GetRegistrations(), 0);
}

// No password of a definition, an inline text, a password change or a clone reaches the monitor.
TEST(PhysConnection, TracesCarryNoPassword) {
  TTestManagerScope scope;
  TTestMoniFactories factories;
  // All the passwords of this test begin with the same word, so one search finds any of them. Here
  // one is a plain parameter and another hides inside a value in braces; the inline text below
  // does the same with a quoted value.
  IPtr<IQXStanConnectionDef> def =
      AddConnectionDef(scope, u"Main", u"MonitorBy=Custom;User_Name=scott;Password=tiger1;Server={a;PWD=tiger2}");
  IPtr<IQXPhysConnection> conn = MakeConnection(scope, def.Get());
  IPtr<IQXPhysConnection> inlineConn =
      MakeConnection(scope, u"DriverID=Test;MonitorBy=Custom;Password=tiger3;Database=\"x;Password=tiger4\"");
  IPtr<TTestHandler> handler(new TTestHandler());
  for (IQXPhysConnection* c : {conn.Get(), inlineConn.Get()}) {
    c->SetErrorHandler(handler.Get());
    c->GetConnectionDef()->SetAsString(u"Password", u"tiger5");
    c->Open();
    c->ChangePassword(u"tiger6");
    // The clone is a temporary that is released at the end of the statement; its open is traced
    // with the password it took over.
    c->Clone()->Open();
    // An error of the library that quotes a connection text.
    std::unique_ptr<Exception> e = std::make_unique<Exception>(u"bad text: Database=y;PWD=tiger7");
    IPtr<IQXStanErrorHandler>::Query(c)->HandleException(nullptr, e);
    c->Close();
  }
  for (IQXPhysConnection* c : {conn.Get(), inlineConn.Get()}) {
    const String all = MonitorOf(c)->Everything();
    // An empty trace would pass the search below without proving anything. The check for the mask
    // shows in the same way that a password was traced in masked form and not merely left out.
    EXPECT_FALSE(all.empty());
    EXPECT_EQ(all.find(u"tiger"), String::npos) << Utf8Encode(all);
    EXPECT_NE(all.find(u"*****"), String::npos);
  }
}
