// An abort asked for just before a statement of a script starts, on any connected component:
// the body the SQLite and Firebird tests share.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "RtlVariant.h"
#include "uQXCompClient.h"
#include "uQXCompScript.h"

namespace QuonixTest {

// The script starts each statement's transaction itself (a commit interval of one), and the
// connection's AfterStartTransaction is where a signal "lands": after the run's own check between
// commands, before the statement is prepared and run. From another thread, as a signal handler
// would, an abort then stops that statement: nothing of the run reaches ATable (a table with a
// text column v), run after run of one script object. An abort while no run goes is not kept: the
// next run writes every row. The connection's handler is the test's while this runs.
inline void QXCheckAnAbortJustBeforeAStatementStopsIt(Quonix::TQXCustomConnection& AConn, const Quonix::String& ATable) {
  using namespace Quonix;
  const auto rows = [&] { return VarToStr(AConn.ExecSQLScalar(u"select count(*) from " + ATable)); };
  const String before = rows();
  TQXScript script;
  script.SetConnection(&AConn);
  script.GetScriptOptions()->SetCommitEachNCommands(1);
  TStringList lines;
  lines.Add(u"insert into " + ATable + u" (v) values ('a');");
  lines.Add(u"insert into " + ATable + u" (v) values ('b');");
  std::atomic<bool> armed{false};
  AConn.AfterStartTransaction = [&](TObject*) {
    if (!armed.exchange(false)) return;
    std::thread signal([&] { script.AbortJob(false); });
    signal.join();
  };
  for (int run = 0; run < 5; ++run) {
    SCOPED_TRACE(run);
    armed = true;
    script.ExecuteScript(&lines);
    EXPECT_FALSE(armed) << "the run started no transaction";
    EXPECT_EQ(script.GetStatus(), TQXScriptStatus::ssAborted);
    // An aborted run leaves its transaction to the caller.
    if (AConn.GetInTransaction()) AConn.Rollback();
    EXPECT_EQ(rows(), before);
  }
  script.AbortJob(false);
  EXPECT_TRUE(script.ExecuteScript(&lines));
  EXPECT_EQ(script.GetStatus(), TQXScriptStatus::ssFinishSuccess);
  AConn.AfterStartTransaction = nullptr;
  EXPECT_EQ(rows(), IntToStr(StrToInt(before) + 2));
}

}  // namespace QuonixTest
