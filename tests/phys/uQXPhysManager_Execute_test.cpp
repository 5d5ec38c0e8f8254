// Execution of the physical command: single and array execution with the error handler's
// answers per array mode, malfunctions, nested levels and lost sessions, the refusals, the
// executor's modes and aborts from either thread, and the SQL built through the generator.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "uQXDatSManager.h"
#include "uQXPhysManager.h"
#include "uQXPhysTestDriver.h"
#include "../stan/uQXStanAsync_fixture.h"
#include "uQXStanAsync.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

using CS = TQXPhysCommandState;
using EA = TQXErrorAction;
using AE = TQXPhysArrayExecMode;
using AM = TQXStanAsyncMode;
using AS = TQXStanAsyncState;
using Kind = TQXCommandExceptionKind;

// An error handler that records each array error as (times, offset, retry level) and answers
// what Answer says.
class TArrayErrorHandler : public TInterfacedObject, public IQXStanErrorHandler {
  QX_CLASS(TArrayErrorHandler, TInterfacedObject)
  QX_INTERFACES(TInterfacedObject, IQXStanErrorHandler)
 public:
  struct TCall {
    int Times, Offset, Level;
    bool operator==(const TCall&) const = default;
  };
  std::function<EA(const EQXDBArrayExecuteError&)> Answer;
  std::vector<TCall> Calls;
  // A new handler answering AAnswer, set as ACmd's error handler.
  static IPtr<TArrayErrorHandler> Attach(const IPtr<IQXPhysCommand>& ACmd,
                                         std::function<EA(const EQXDBArrayExecuteError&)> AAnswer) {
    IPtr<TArrayErrorHandler> result(new TArrayErrorHandler());
    result->Answer = std::move(AAnswer);
    ACmd->SetErrorHandler(result.Get());
    return result;
  }
  void HandleException(IQXStanObject*, std::unique_ptr<Exception>& AException) override {
    auto* e = dynamic_cast<EQXDBArrayExecuteError*>(AException.get());
    ASSERT_NE(e, nullptr);
    Calls.push_back({e->GetTimes(), e->GetOffset(), e->GetRetryLevel()});
    e->SetAction(Answer(*e));
  }
};

// An open connection of the fake driver (silent) whose dialect runs arrays in AMode.
struct TExecEnv {
  TTestManagerScope Scope;
  IPtr<IQXPhysConnection> Conn;

  explicit TExecEnv(AE AMode = AE::aeUpToFirstError, std::function<void(TStubDialect&)> ASetUp = nullptr) {
    TestDriverScript().SetUpDialect = [AMode, ASetUp](TStubDialect& ADialect) {
      ADialect.ArrayExecMode = AMode;
      if (ASetUp) ASetUp(ADialect);
    };
    Conn = MakeConnection(Scope, u"DriverID=Test");
    TopOptions(Conn)->SetSilentMode(true);
    AsTestConnection(Conn)->SetAutoReconnectWait(0);
    Conn->Open();
    TestDriverScript().TakeLog();
  }
  IPtr<IQXPhysCommand> Update(int ARows = 10, int ABatch = 4) {
    IPtr<IQXPhysCommand> cmd = MakeArrayUpdate(Conn.Get(), ARows, ABatch);
    TestDriverScript().TakeLog();
    return cmd;
  }
};

std::vector<String> SlotLines() {
  std::vector<String> result;
  for (const String& s : TestDriverScript().TakeLog())
    if (s.rfind(u"tx ", 0) != 0) result.push_back(s);
  return result;
}

std::vector<String> TxLines() {
  std::vector<String> result;
  for (const String& s : TestDriverScript().TakeLog())
    if (s.rfind(u"tx cpBeforeCmdExecute", 0) == 0 || s.rfind(u"tx cpAfterCmdExecute", 0) == 0) result.push_back(s);
  return result;
}

std::vector<String> Lines(std::initializer_list<const char16_t*> ALines) { return {ALines.begin(), ALines.end()}; }

std::vector<int> Range(int AFrom, int ATo, int AExcept = -1) {
  std::vector<int> result;
  for (int i = AFrom; i < ATo; ++i)
    if (i != AExcept) result.push_back(i);
  return result;
}

std::vector<int> SortedApplied() {
  std::vector<int> rows = TestDriverScript().AppliedRows;
  std::sort(rows.begin(), rows.end());
  return rows;
}

TQXPhysCommand* Obj(const IPtr<IQXPhysCommand>& ACmd) { return static_cast<TQXPhysCommand*>(ACmd.Get()); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Array execution

// Ten rows by batches of four, one failing row (first, middle, last of a batch, last of the
// call) and each answer of the handler, in each array mode. Every row runs exactly once or
// reaches the handler; RowsAffected counts what stayed applied.
TEST(PhysExecute, ArrayModesTimesAnswersTimesFailingRow) {
  for (AE mode : {AE::aeUpToFirstError, AE::aeOnErrorUndoAll, AE::aeCollectAllErrors})
    for (EA answer : {EA::eaSkip, EA::eaApplied, EA::eaRetry, EA::eaExitSuccess, EA::eaExitFailure, EA::eaFail})
      for (int fail : {4, 5, 7, 9}) {
        const std::string what = Utf8Encode(GetEnumName(mode) + u" " + GetEnumName(answer)) + " row " +
                                 std::to_string(fail);
        TExecEnv env(mode);
        IPtr<IQXPhysCommand> cmd = env.Update();
        IPtr<TArrayErrorHandler> handler =
            TArrayErrorHandler::Attach(cmd, [answer](const EQXDBArrayExecuteError&) { return answer; });
        // A batch that is undone and run again row by row meets the failing row twice.
        TestDriverScript().FailingRows = {{fail, mode == AE::aeOnErrorUndoAll ? 2 : 1}};
        const int code = CatchQX([&] { cmd->Execute(10, 0, true); }).Code;

        // Rows before the failing one always stay; collecting runs the failing row's batch whole.
        const int batchEnd = std::min((fail / 4 + 1) * 4, 10);
        const bool stops = answer == EA::eaExitSuccess || answer == EA::eaExitFailure || answer == EA::eaFail;
        std::vector<int> expected = answer == EA::eaRetry ? Range(0, 10)
                                    : !stops              ? Range(0, 10, fail)
                                    : mode == AE::aeCollectAllErrors ? Range(0, batchEnd, fail)
                                                                     : Range(0, fail);
        EXPECT_EQ(SortedApplied(), expected) << what;
        EXPECT_EQ(TestDriverScript().AppliedRows.size(), expected.size()) << what << ": a row ran twice";
        ASSERT_EQ(handler->Calls.size(), 1u) << what;
        EXPECT_EQ(handler->Calls[0].Offset, fail) << what;
        EXPECT_EQ(handler->Calls[0].Level, 0) << what;
        const int affected = static_cast<int>(expected.size()) + (answer == EA::eaApplied ? 1 : 0);
        EXPECT_EQ(cmd->GetRowsAffected(), affected) << what;
        EXPECT_EQ(code, answer == EA::eaFail ? 1 : 0) << what;
        const EA action = answer == EA::eaFail          ? EA::eaFail
                          : answer == EA::eaExitFailure ? EA::eaExitFailure
                                                        : EA::eaExitSuccess;
        EXPECT_EQ(cmd->GetErrorAction(), action) << what;
        EXPECT_EQ(cmd->GetState(), CS::csPrepared) << what;
      }
}

// The failing row's batch in undo-all mode runs again row by row: the handler hears of row 5
// only, with the batch end of its one-row batch.
TEST(PhysExecute, UndoAllRunsTheFailingBatchRowByRow) {
  TExecEnv env(AE::aeOnErrorUndoAll);
  IPtr<IQXPhysCommand> cmd = env.Update();
  IPtr<TArrayErrorHandler> handler =
      TArrayErrorHandler::Attach(cmd, [](const EQXDBArrayExecuteError&) { return EA::eaSkip; });
  TestDriverScript().FailingRows = {{5, 2}};
  cmd->Execute(10, 0, true);
  EXPECT_EQ(SlotLines(), Lines({u"execute 0 4", u"execute 4 8", u"execute 4 5", u"execute 5 6", u"execute 6 7",
                                u"execute 7 8", u"execute 8 9", u"execute 9 10"}));
  EXPECT_EQ(handler->Calls, (std::vector<TArrayErrorHandler::TCall>{{6, 5, 0}}));
}

// A malfunction of the array execution in the middle of the call: the rest runs one row per
// call, in every array mode, and each row once.
TEST(PhysExecute, AMalfunctionSwitchesToOneRowPerCall) {
  for (AE mode : {AE::aeUpToFirstError, AE::aeOnErrorUndoAll, AE::aeCollectAllErrors}) {
    TExecEnv env(mode);
    IPtr<IQXPhysCommand> cmd = env.Update();
    TestDriverScript().CommandFailures[u"execute"] = {1, 1, Kind::ekArrExecMalfunc};
    cmd->Execute(10, 0, true);
    EXPECT_EQ(SlotLines(), Lines({u"execute 0 4", u"execute 4 8", u"execute 4 5", u"execute 5 6", u"execute 6 7",
                                  u"execute 7 8", u"execute 8 9", u"execute 9 10"}))
        << Utf8Encode(GetEnumName(mode));
    EXPECT_EQ(SortedApplied(), Range(0, 10));
    EXPECT_EQ(cmd->GetRowsAffected(), 10);
    EXPECT_EQ(cmd->GetErrorAction(), EA::eaExitSuccess);
  }
}

// A malfunction after the driver ran a part of the array: the rows it ran are counted and not
// run again; the rest runs one row per call.
TEST(PhysExecute, RowsRunBeforeAMalfunctionRunOnce) {
  for (AE mode : {AE::aeUpToFirstError, AE::aeOnErrorUndoAll, AE::aeCollectAllErrors}) {
    TExecEnv env(mode);
    IPtr<IQXPhysCommand> second = env.Update();
    int calls = 0;
    TestDriverScript().OnExecute = [&calls](IQXPhysCommand*) {
      if (++calls == 2) TestDriverScript().MalfunctionAfterRows = 2;
    };
    second->Execute(10, 0, true);
    EXPECT_EQ(SlotLines(), Lines({u"execute 0 4", u"execute 4 8", u"execute 6 7", u"execute 7 8", u"execute 8 9",
                                  u"execute 9 10"}))
        << Utf8Encode(GetEnumName(mode));
    EXPECT_EQ(SortedApplied(), Range(0, 10));
    EXPECT_EQ(second->GetRowsAffected(), 10);
    EXPECT_EQ(second->GetErrorAction(), EA::eaExitSuccess);
  }
}

// Retries that fail again raise the retry level from 0, in one numbering for single and array
// execution; the handler gives up at level 2.
TEST(PhysExecute, RetriesThatFailAgain) {
  struct Case {
    const char* What;
    AE Mode;
    int Times;
    std::map<int, int> Failing;
    std::vector<TArrayErrorHandler::TCall> Calls;
    std::vector<int> Applied;
  };
  const Case cases[] = {
      {"single", AE::aeUpToFirstError, 1, {{0, 3}}, {{1, 0, 0}, {1, 0, 1}, {1, 0, 2}}, {}},
      {"up to first error", AE::aeUpToFirstError, 10, {{5, 3}}, {{8, 5, 0}, {8, 5, 1}, {8, 5, 2}}, Range(0, 10, 5)},
      {"collected", AE::aeCollectAllErrors, 10, {{2, 1}, {5, 3}, {6, 1}},
       {{4, 2, 0}, {8, 5, 0}, {8, 5, 1}, {8, 5, 2}, {8, 6, 0}}, Range(0, 10, 5)},
  };
  for (const Case& c : cases) {
    TExecEnv env(c.Mode);
    IPtr<IQXPhysCommand> cmd = env.Update();
    IPtr<TArrayErrorHandler> handler =
        TArrayErrorHandler::Attach(cmd, [](const EQXDBArrayExecuteError& e) {
          return e.GetRetryLevel() < 2 ? EA::eaRetry : EA::eaSkip;
        });
    TestDriverScript().FailingRows = c.Failing;
    cmd->Execute(c.Times, 0, true);
    EXPECT_EQ(handler->Calls, c.Calls) << c.What;
    EXPECT_EQ(SortedApplied(), c.Applied) << c.What;
    EXPECT_EQ(cmd->GetErrorAction(), EA::eaExitSuccess) << c.What;
  }
}

// What Execute refuses, and a range that runs nothing: neither the driver nor the transaction
// hears of it.
TEST(PhysExecute, RefusalsAndEmptyRanges) {
  TExecEnv env(AE::aeNotSupported);
  TestDriverScript().ResultSets = {{}};
  struct Case {
    const char* What;
    std::function<IPtr<IQXPhysCommand>()> Make;
    int Times, Offset;
    int Code;
  };
  auto text = [&](const char16_t* AText) {
    IPtr<IQXPhysCommand> cmd;
    env.Conn->CreateCommand(cmd);
    cmd->SetCommandText(AText);
    return cmd;
  };
  const Case cases[] = {
      {"array smaller than ATimes", [&] { return env.Update(2); }, 3, 0, 325},
      {"a SELECT", [&] { return text(u"SELECT * FROM T"); }, 1, 0, 310},
      {"a metadata command",
       [&] {
         IPtr<IQXPhysMetaInfoCommand> meta;
         env.Conn->CreateMetaInfoCommand(meta);
         meta->SetMetaInfoKind(TQXPhysMetaInfoKind::mkTables);
         return IPtr<IQXPhysCommand>(meta.Get());
       },
       1, 0, 310},
      {"an open cursor",
       [&] {
         IPtr<IQXPhysCommand> cmd = text(u"SELECT * FROM T");
         cmd->Open(true);
         cmd->SetCommandKind(TQXPhysCommandKind::skUpdate);
         return cmd;
       },
       1, 0, 309},
      {"arrays without array execution", [&] { return env.Update(); }, 10, 0, 303},
      {"offset at times", [&] { return env.Update(); }, 10, 10, 0},
      {"offset beyond times", [&] { return env.Update(); }, 3, 7, 0},
  };
  for (const Case& c : cases) {
    IPtr<IQXPhysCommand> cmd = c.Make();
    TestDriverScript().TakeLog();
    EXPECT_EQ(CatchQX([&] { cmd->Execute(c.Times, c.Offset, true); }).Code, c.Code) << c.What;
    // A refused or empty call runs nothing, and an empty one tells the transaction nothing.
    for (const String& line : TestDriverScript().TakeLog())
      EXPECT_TRUE(line.rfind(u"execute", 0) != 0 && (c.Code != 0 || line.rfind(u"tx cpBeforeCmdExecute", 0) != 0))
          << c.What << ": " << Utf8Encode(line);
    if (c.Code == 0) { EXPECT_EQ(cmd->GetErrorAction(), EA::eaExitSuccess) << c.What; }
  }
  EXPECT_EQ(CatchQX([&] { env.Update(2)->Execute(3, 0, true); }).Message,
            u"[Quonix][Phys][Test]-325. Parameter [X] ArraySize [2] is less than ATimes [3]");
}

// ---------------------------------------------------------------------------------------------
// Transactions

// With an active transaction on an atomic dialect each batch runs in a nested level; a failing
// batch rolls its level back, so its rows run again one by one and none is lost.
TEST(PhysExecute, ANestedLevelPerBatch) {
  TExecEnv env(AE::aeUpToFirstError, [](TStubDialect& ADialect) {
    ADialect.TxAtomic = true;
    ADialect.TxNested = true;
  });
  IPtr<IQXPhysCommand> cmd = env.Update(4, 2);
  IPtr<TArrayErrorHandler> handler =
      TArrayErrorHandler::Attach(cmd, [](const EQXDBArrayExecuteError&) { return EA::eaSkip; });
  cmd->GetTransaction()->StartTransaction();
  TestDriverScript().TakeLog();
  TestDriverScript().FailingRows = {{1, 2}};
  cmd->Execute(4, 0, true);
  EXPECT_EQ(SlotLines(), Lines({u"start 2", u"execute 0 2", u"rollback 2", u"start 3", u"execute 0 1", u"commit 3",
                                u"start 4", u"execute 1 2", u"rollback 4", u"start 5", u"execute 2 3", u"commit 5",
                                u"start 6", u"execute 3 4", u"commit 6"}));
  EXPECT_EQ(TestDriverScript().AppliedRows, (std::vector<int>{0, 0, 2, 3}))
      << "row 0 ran in the rolled-back level and again";
  EXPECT_EQ(cmd->GetRowsAffected(), 3);
  EXPECT_EQ(handler->Calls, (std::vector<TArrayErrorHandler::TCall>{{2, 1, 0}}));
  EXPECT_EQ(cmd->GetTransaction()->GetNestingLevel(), 1);
}

// A lost session repeats the batch only when no transaction was active: the work of an active
// one died with the session, so the call raises after the recovery and the transaction is lost.
TEST(PhysExecute, LostSessionDuringABatch) {
  for (bool inTx : {false, true}) {
    TExecEnv env;
    TopOptions(env.Conn)->SetAutoReconnect(true);
    IPtr<IQXPhysCommand> cmd = env.Update(4, 4);
    if (inTx) cmd->GetTransaction()->StartTransaction();
    TestDriverScript().CommandFailures[u"execute"] = {0, 1, Kind::ekServerGone};
    TestDriverScript().TakeLog();
    const int code = CatchQX([&] { cmd->Execute(4, 0, true); }).Code;
    auto* tx = static_cast<TQXPhysTransaction*>(cmd->GetTransaction().Get());
    std::vector<String> log = TxLines();
    if (inTx) {
      EXPECT_EQ(code, 1);
      EXPECT_TRUE(tx->GetLost());
      EXPECT_TRUE(TestDriverScript().AppliedRows.empty());
      EXPECT_EQ(log.back(), u"tx cpAfterCmdExecuteFailure");
    } else {
      EXPECT_EQ(code, 0);
      EXPECT_EQ(TestDriverScript().AppliedRows, Range(0, 4));
      EXPECT_EQ(log.back(), u"tx cpAfterCmdExecuteSuccess");
    }
    EXPECT_EQ(cmd->GetState(), CS::csPrepared);
  }
}

// The transaction hears how the call ended; a failing automatic commit after a successful
// execute makes the execute raise.
TEST(PhysExecute, TheTransactionHearsTheOutcome) {
  struct Case {
    const char* What;
    EA Answer;
    bool FailCommit;
    int Code;
    const char16_t* Last;
  };
  const Case cases[] = {
      {"success", EA::eaSkip, false, 0, u"tx cpAfterCmdExecuteSuccess"},
      {"handler exits with failure", EA::eaExitFailure, false, 0, u"tx cpAfterCmdExecuteFailure"},
      {"handler fails", EA::eaFail, false, 1, u"tx cpAfterCmdExecuteFailure"},
      {"automatic commit fails", EA::eaSkip, true, 999, u"tx cpAfterCmdExecuteSuccess"},
  };
  for (const Case& c : cases) {
    TExecEnv env;
    IPtr<IQXPhysCommand> cmd = env.Update();
    IPtr<TArrayErrorHandler> handler =
        TArrayErrorHandler::Attach(cmd, [&](const EQXDBArrayExecuteError&) { return c.Answer; });
    TestDriverScript().FailingRows = {{2, 1}};
    if (c.FailCommit)
      TestDriverScript().OnNotify = [](TQXPhysTxNotification ANotification) {
        if (ANotification == TQXPhysTxNotification::cpAfterCmdExecuteSuccess)
          throw EQXException(999, u"automatic commit failed");
      };
    TestDriverScript().TakeLog();
    EXPECT_EQ(CatchQX([&] { cmd->Execute(10, 0, true); }).Code, c.Code) << c.What;
    EXPECT_EQ(TxLines().back(), c.Last) << c.What;
    EXPECT_EQ(cmd->GetState(), CS::csPrepared) << c.What;
  }
}

// ---------------------------------------------------------------------------------------------
// The executor's modes and aborts

namespace {

// Blocks the driver's execute until the command is being aborted or Release is called.
struct TGate {
  std::atomic<bool> Started{false}, Released{false};
  void Hold(IQXPhysCommand* ACmd) {
    Started = true;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!Released && ACmd->GetState() != CS::csAborting && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  void WaitStarted() {
    while (!Started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
};

}  // namespace

TEST(PhysExecute, AsyncCompletionPumpingWaitAndASecondWaitingOperation) {
  TTestGUIScope gui;
  TExecEnv env;
  IPtr<TTestStateHandler> ends(new TTestStateHandler());

  // amAsync returns at once; the state handler hears the end.
  IPtr<IQXPhysCommand> cmd = env.Update();
  cmd->SetStateHandler(ends.Get());
  cmd->GetOptions()->GetResourceOptions()->SetCmdExecMode(AM::amAsync);
  cmd->Execute(10, 0, false);
  EXPECT_EQ(ends->Wait(1), (std::vector<AS>{AS::asFinished}));
  EXPECT_EQ(cmd->GetRowsAffected(), 10);

  // A waiting mode pumps the GUI meanwhile; a second waiting operation started from the GUI
  // is refused with 705.
  TGate gate;
  TestDriverScript().OnExecute = [&](IQXPhysCommand* ACmd) { gate.Hold(ACmd); };
  IPtr<IQXPhysCommand> other = env.Update();
  other->GetOptions()->GetResourceOptions()->SetCmdExecMode(AM::amNonBlocking);
  cmd->GetOptions()->GetResourceOptions()->SetCmdExecMode(AM::amNonBlocking);
  TCaughtError second;
  gui.Hook.OnPump = [&] {
    second = CatchQX([&] { other->Execute(10, 0, false); });
    gate.Released = true;
  };
  cmd->Execute(10, 0, false);
  EXPECT_GT(gui.Hook.Pumps, 0);
  EXPECT_EQ(second.Code, 705);
  EXPECT_EQ(cmd->GetErrorAction(), EA::eaExitSuccess);
  EXPECT_EQ(other->GetState(), CS::csPrepared) << "the refused operation never started";
}

// CmdExecTimeout interrupts the statement (on a dialect that can) and raises 700.
TEST(PhysExecute, ATimeoutAbortsAndRaises700) {
  TExecEnv env(AE::aeUpToFirstError, [](TStubDialect& ADialect) { ADialect.AsyncAbortSupported = true; });
  TGate gate;
  TestDriverScript().OnExecute = [&](IQXPhysCommand* ACmd) { gate.Hold(ACmd); };
  IPtr<IQXPhysCommand> cmd = env.Update();
  cmd->GetOptions()->GetResourceOptions()->SetCmdExecTimeout(50);
  EXPECT_EQ(CatchQX([&] { cmd->Execute(10, 0, true); }).Code, 700);
  EXPECT_EQ(cmd->GetState(), CS::csPrepared);
  EXPECT_TRUE(TQXStanAsyncExecutor::WaitForWorkers(10000));
  std::vector<String> log = SlotLines();
  EXPECT_NE(std::find(log.begin(), log.end(), u"abort"), log.end());
  EXPECT_TRUE(TestDriverScript().AppliedRows.empty());
}

// AbortJob from another thread while an execute or a fetch runs asynchronously: with abort
// support the driver is interrupted and the operation ends aborted (never as an empty, complete
// result); without it AbortJob(true) waits for the operation's own end.
TEST(PhysExecute, AbortFromAnotherThread) {
  for (bool fetch : {false, true})
    for (bool supported : {true, false}) {
      const std::string what = std::string(fetch ? "fetch" : "execute") + (supported ? " supported" : " unsupported");
      TExecEnv env(AE::aeUpToFirstError, [supported](TStubDialect& ADialect) {
        ADialect.AsyncAbortSupported = supported;
      });
      TTestResultSet rows;
      rows.Columns = {{u"ID", TQXDataType::dtInt32}};
      for (int i = 0; i < 30; ++i) rows.Rows.push_back({Variant(i)});
      TestDriverScript().ResultSets = {rows};
      TGate gate;
      TestDriverScript().OnExecute = [&](IQXPhysCommand* ACmd) { gate.Hold(ACmd); };
      TestDriverScript().OnFetch = TestDriverScript().OnExecute;
      IPtr<TTestStateHandler> ends(new TTestStateHandler());
      IPtr<IQXPhysCommand> cmd;
      TQXDatSTable table(u"T");
      table.GetColumns()->Add(u"ID", TQXDataType::dtInt32);
      if (fetch) {
        env.Conn->CreateCommand(cmd);
        cmd->SetCommandText(u"SELECT * FROM T");
        cmd->GetOptions()->GetFetchOptions()->SetAutoClose(false);
        cmd->Open(true);
      } else {
        cmd = env.Update();
      }
      cmd->SetStateHandler(ends.Get());
      cmd->GetOptions()->GetResourceOptions()->SetCmdExecMode(AM::amAsync);
      if (fetch)
        cmd->Fetch(&table, true, false);
      else
        cmd->Execute(10, 0, false);
      gate.WaitStarted();
      std::thread release;
      if (!supported)
        release = std::thread([&] {
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          gate.Released = true;
        });
      cmd->AbortJob(true);
      if (release.joinable()) release.join();
      EXPECT_EQ(ends->Wait(1), (std::vector<AS>{supported ? AS::asAborted : AS::asFinished})) << what;
      EXPECT_EQ(cmd->GetState(), fetch ? CS::csOpen : CS::csPrepared) << what;
      if (!fetch) {
        EXPECT_EQ(TestDriverScript().AppliedRows.size(), supported ? 0u : 10u) << what;
      } else if (!supported) {
        EXPECT_EQ(table.GetRows()->GetCount(), 30) << what;
      }
      TestDriverScript().OnExecute = nullptr;
      TestDriverScript().OnFetch = nullptr;
      EXPECT_TRUE(TQXStanAsyncExecutor::WaitForWorkers(10000));
    }
}

// AbortJob from the executing thread stops after the current batch; the rows left did not run,
// so the call ends with eaExitFailure.
TEST(PhysExecute, AbortFromTheExecutingThreadStopsAfterTheBatch) {
  TExecEnv env;
  IPtr<IQXPhysCommand> cmd = env.Update();
  TestDriverScript().OnExecute = [](IQXPhysCommand* ACmd) { ACmd->AbortJob(true); };
  EXPECT_EQ(CatchQX([&] { cmd->Execute(10, 0, true); }).Code, 0);
  EXPECT_EQ(TestDriverScript().AppliedRows, Range(0, 4));
  EXPECT_EQ(cmd->GetErrorAction(), EA::eaExitFailure);
  EXPECT_EQ(cmd->GetState(), CS::csPrepared);
}

// ---------------------------------------------------------------------------------------------
// SQL through the generator, and the checks drivers call

TEST(PhysExecute, MetaInfoArgumentsPerKind) {
  using M = TQXPhysMetaInfoKind;
  struct Case {
    M Kind;
    TQXPhysParsedName Name;
    const char16_t* Missing;  // nullptr: complete
  };
  const TQXPhysParsedName none, obj{u"", u"", u"", u"O", u""}, bas{u"", u"", u"B", u"", u""};
  const Case cases[] = {
      {M::mkTables, none, nullptr},           {M::mkTableFields, none, u"table name"},
      {M::mkTableFields, obj, nullptr},       {M::mkIndexes, bas, u"table name"},
      {M::mkPrimaryKey, none, u"table name"}, {M::mkForeignKeys, obj, nullptr},
      {M::mkIndexFields, obj, u"table name"}, {M::mkIndexFields, bas, u"index name"},
      {M::mkPrimaryKeyFields, bas, nullptr},  {M::mkPrimaryKeyFields, obj, u"table name"},
      {M::mkForeignKeyFields, bas, u"foreign key name"}, {M::mkProcArgs, bas, u"procedure name"},
      {M::mkProcArgs, obj, nullptr},          {M::mkGenerators, none, nullptr},
  };
  TExecEnv env;
  IPtr<IQXPhysMetaInfoCommand> cmd;
  env.Conn->CreateMetaInfoCommand(cmd);
  for (const Case& c : cases) {
    cmd->SetMetaInfoKind(c.Kind);
    TCaughtError e = CatchQX([&] { Obj(cmd)->CheckMetaInfoParams(c.Name); });
    const String expected = c.Missing ? u"[Quonix][Phys][Test]-339. A meta data argument [" + String(c.Missing) +
                                            u"] value must be specified"
                                      : String();
    EXPECT_EQ(e.Message, expected) << Utf8Encode(GetEnumName(c.Kind));
  }

  // The parts a driver reads from the command: its text decoded with its base object, checked;
  // result-set fields take the trimmed text whole.
  TQXPhysParsedName name;
  cmd->SetMetaInfoKind(M::mkIndexFields);
  cmd->SetBaseObjectName(u"T");
  cmd->SetCommandText(u" IDX ");
  Obj(cmd)->GetSelectMetaInfoParams(name);
  EXPECT_EQ(name.FBaseObject, u"T");
  EXPECT_EQ(name.FObject, u"IDX");
  cmd->SetCommandText(u"");
  EXPECT_EQ(CatchQX([&] { Obj(cmd)->GetSelectMetaInfoParams(name = {}); }).Code, 339);
  cmd->SetMetaInfoKind(M::mkResultSetFields);
  cmd->SetCommandText(u"  SELECT A.B FROM A  ");
  Obj(cmd)->GetSelectMetaInfoParams(name = {});
  EXPECT_EQ(name.FObject, u"SELECT A.B FROM A");
}

TEST(PhysExecute, GeneratedSql) {
  TExecEnv env;
  TestDriverScript().ScriptedGenerator = true;
  IPtr<IQXPhysMetaInfoCommand> meta;
  env.Conn->CreateMetaInfoCommand(meta);
  TQXPhysCommand* cmd = Obj(meta);

  // Metadata: the generator's parameters get the name parts by name in any case.
  meta->SetMetaInfoKind(TQXPhysMetaInfoKind::mkIndexFields);
  meta->SetWildcard(u"I%");
  meta->SetOverload(3);
  meta->GetParams()->Add(u"OLD", Variant(1));
  cmd->GenerateSelectMetaInfo({u"C", u"S", u"B", u"O", u""});
  EXPECT_EQ(meta->GetSQLText(), u"meta mkIndexFields C.S.B.O");
  EXPECT_EQ(meta->GetCommandKind(), TQXPhysCommandKind::skStoredProcNoCrs);
  std::vector<String> values;
  for (int i = 0; i < meta->GetParams()->GetCount(); ++i)
    values.push_back(meta->GetParams()->GetItems(i)->GetAsString());
  EXPECT_EQ(values, Lines({u"C", u"S", u"B", u"O", u"I%", u"3"}));
  EXPECT_EQ(meta->GetParams()->GetItems(5)->GetDataType(), TFieldType::ftWord);

  // Stored procedures.
  IPtr<IQXPhysCommand> sp;
  env.Conn->CreateCommand(sp);
  sp->SetCommandKind(TQXPhysCommandKind::skStoredProc);
  Obj(sp)->GenerateStoredProcParams({u"C", u"S", u"P", u"X", u""}, 2);
  EXPECT_EQ(sp->GetSQLText(), u"spparams C.S.P.X;2");
  EXPECT_EQ(sp->GetCommandKind(), TQXPhysCommandKind::skStoredProcNoCrs);
  Obj(sp)->GenerateStoredProcCall({u"", u"", u"", u"X", u""}, TQXPhysCommandKind::skStoredProcWithCrs);
  EXPECT_EQ(sp->GetSQLText(), u"spcall ...X skStoredProcWithCrs");

  // Limits from the fetch options; an exact fetch asks for one row more.
  using FM = TQXFetchMode;
  struct Limit {
    int Skip, Max;
    FM Mode;
    const char16_t* Sql;
  };
  const Limit limits[] = {
      {-1, -1, FM::fmOnDemand, u"SELECT * FROM T"},        {2, -1, FM::fmOnDemand, u"SELECT * FROM T LIMIT 2 -1"},
      {-1, 10, FM::fmOnDemand, u"SELECT * FROM T LIMIT -1 10"}, {-1, 10, FM::fmExactRecsMax, u"SELECT * FROM T"},
      {3, 10, FM::fmExactRecsMax, u"SELECT * FROM T LIMIT 3 10 +1"},
  };
  for (const Limit& l : limits) {
    IPtr<IQXPhysCommand> sel;
    env.Conn->CreateCommand(sel);
    sel->SetCommandText(u"SELECT * FROM T");
    TQXFetchOptions* fo = sel->GetOptions()->GetFetchOptions();
    fo->SetRecsSkip(l.Skip);
    fo->SetRecsMax(l.Max);
    fo->SetMode(l.Mode);
    Obj(sel)->GenerateLimitSelect();
    EXPECT_EQ(sel->GetSQLText(), l.Sql);
  }

  // Markers: every parameter in order, unless the list has some.
  IPtr<IQXPhysCommand> upd;
  env.Conn->CreateCommand(upd);
  upd->SetCommandText(u"UPDATE T SET A = :A, B = :B");
  upd->GetParams()->GetMarkers()->Clear();
  Obj(upd)->GenerateParamMarkers();
  EXPECT_EQ(upd->GetParams()->GetMarkers()->GetCommaText(), u"A,B");

  TestDriverScript().ScriptedGenerator = false;
  TestDriverScript().NoGenerator = true;
  EXPECT_EQ(CatchQX([&] { Obj(upd)->GenerateLimitSelect(); }).Code, 0) << "nothing to limit needs no generator";
  upd->GetOptions()->GetFetchOptions()->SetRecsMax(5);
  EXPECT_EQ(CatchQX([&] { Obj(upd)->GenerateLimitSelect(); }).Code, 303);
}

TEST(PhysExecute, ParamMatchingAndFetchColumns) {
  using F = TFieldType;
  using P = TParamType;
  struct Case {
    F Declared;
    P DeclaredType;
    int Prec;
    F Bound;
    P BoundType;
    int BoundPrec;
    bool Matches;
  };
  const Case cases[] = {
      {F::ftString, P::ptInput, 0, F::ftString, P::ptInput, 0, true},
      {F::ftString, P::ptUnknown, 0, F::ftString, P::ptInput, 0, true},
      {F::ftString, P::ptUnknown, 0, F::ftString, P::ptOutput, 0, false},
      {F::ftString, P::ptOutput, 0, F::ftString, P::ptInput, 0, false},
      {F::ftWideMemo, P::ptInput, 0, F::ftFmtMemo, P::ptInput, 0, true},
      {F::ftInteger, P::ptInput, 0, F::ftAutoInc, P::ptInput, 0, true},
      {F::ftLongWord, P::ptInput, 0, F::ftInteger, P::ptInput, 0, true},
      {F::ftOraInterval, P::ptInput, 0, F::ftParadoxOle, P::ptInput, 0, true},
      {F::ftInteger, P::ptInput, 0, F::ftLargeint, P::ptInput, 0, false},
      {F::ftWideMemo, P::ptInput, 0, F::ftInteger, P::ptInput, 0, false},
      {F::ftFMTBcd, P::ptInput, 10, F::ftFMTBcd, P::ptInput, 0, true},
      {F::ftFMTBcd, P::ptInput, 10, F::ftFMTBcd, P::ptInput, 10, true},
      {F::ftFMTBcd, P::ptInput, 10, F::ftFMTBcd, P::ptInput, 12, false},
  };
  TExecEnv env;
  IPtr<IQXPhysCommand> cmd;
  env.Conn->CreateCommand(cmd);
  TQXParam* param = cmd->GetParams()->Add();
  param->SetName(u"P");
  for (const Case& c : cases) {
    param->SetDataType(c.Declared);
    param->SetParamType(c.DeclaredType);
    param->SetPrecision(c.Prec);
    const int code = CatchQX([&] { Obj(cmd)->CheckParamMatching(param, c.Bound, c.BoundType, c.BoundPrec); }).Code;
    EXPECT_EQ(code, c.Matches ? 0 : 338) << Utf8Encode(GetEnumName(c.Declared) + u" " + GetEnumName(c.Bound));
  }

  using D = TQXDataType;
  using I = TQXFetchItem;
  struct Column {
    D Type;
    TQXFetchItems Items;
    bool Fetched;
  };
  const Column columns[] = {
      {D::dtInt32, {}, true},          {D::dtBlob, {}, false},          {D::dtBlob, {I::fiBlobs}, true},
      {D::dtHBFile, {I::fiDetails}, false}, {D::dtWideHMemo, {I::fiBlobs}, true}, {D::dtRowSetRef, {I::fiBlobs}, false},
      {D::dtCursorRef, {I::fiDetails}, true}, {D::dtRowRef, {}, true},
  };
  for (const Column& c : columns) {
    cmd->GetOptions()->GetFetchOptions()->SetItems(c.Items);
    EXPECT_EQ(Obj(cmd)->CheckFetchColumn(c.Type), c.Fetched) << Utf8Encode(GetEnumName(c.Type));
  }
}

namespace {

// The base's fetch loop, reached as a driver reaches it.
struct TFetchLoop : TQXPhysCommand {
  using TQXPhysCommand::AppendFetchedRows;
};

// Rows fetched for a parent row are linked to it, and the parent's column of the nested table is
// marked fetched; a loop that fetched nothing leaves the mark alone.
TEST(PhysFetchLoop, RowsOfANestedTableAreLinkedToTheirParentRow) {
  using enum TQXDataType;
  TQXDatSManager manager;
  TQXDatSTable* orders = manager.GetTables()->Add(u"ORDERS");
  orders->GetColumns()->Add(u"ID", dtInt32);
  orders->GetColumns()->Add(u"LINES", dtRowSetRef);
  TQXDatSTable* lines = manager.GetTables()->Add(u"LINES");
  lines->GetColumns()->Add(u"QTY", dtInt32);
  lines->GetColumns()->Add(u"PARENT", dtParentRowRef);
  manager.GetRelations()->Add(u"Lines", u"LINES", u"PARENT", orders, lines, true, false);
  auto order = [&](int AId) {
    TQXDatSRow* row = orders->NewRow();
    row->SetData(0, Variant(AId));
    orders->GetRows()->Add(row);
    row->SetFetched(1, false);
    return row;
  };
  TQXDatSRow* first = order(1);
  TQXDatSRow* second = order(2);
  int left = 3;
  const uint32_t n = TFetchLoop::AppendFetchedRows(
      lines, 10, [&] { return left-- > 0; }, [&](TQXDatSRow* ARow) { ARow->SetData(0, Variant(left)); }, first);
  EXPECT_EQ(n, 3u);
  ASSERT_EQ(lines->GetRows()->GetCount(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(lines->GetRows()->GetItemsI(i)->GetParentRow(), first);
  EXPECT_TRUE(first->GetFetched(1));
  EXPECT_EQ(TFetchLoop::AppendFetchedRows(lines, 10, [] { return false; }, [](TQXDatSRow*) {}, second), 0u);
  EXPECT_FALSE(second->GetFetched(1));
}

}  // namespace
