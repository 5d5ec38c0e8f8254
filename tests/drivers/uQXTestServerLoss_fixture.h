// What every driver's statements must do when their server dies under them, whatever the driver:
// a running fetch, execution or post fails soon after with the lost connection's coded error,
// and the failed command and its connection are freed cleanly. Each driver's test brings its own
// server (TTestLocalServer), a connection to it, and a table T (ID, NAME) holding the row
// (1, 'one') whose update runs until the server is killed.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "uQXDAptManager.h"
#include "uQXStanError.h"
#include "uQXTestCommand_fixture.h"
#include "uQXTestLocalServer_fixture.h"

namespace QuonixTest {

// Checks that ALoss is a lost server's: killed under the action, which failed coded soon after.
inline void QXExpectServerGone(const TTestServerLoss& ALoss) {
  ASSERT_TRUE(ALoss.Killed) << "the statement ended before the server was killed";
  EXPECT_NE(ALoss.Code, 0);
  EXPECT_EQ(ALoss.Kind, Quonix::TQXCommandExceptionKind::ekServerGone);
  EXPECT_LT(ALoss.AfterKill, std::chrono::seconds(10));
}

// Closes AConn, whose server was killed, and frees it: the close tells at most with a coded error
// that its transaction's end never reached the server.
inline void QXCloseLost(Quonix::IPtr<Quonix::IQXPhysConnection>& AConn) {
  try {
    AConn->Close();
  } catch (const Quonix::EQXException& e) {
    EXPECT_NE(e.GetQXCode(), 0) << e.what();
  }
  EXPECT_NO_THROW(AConn = nullptr);
}

// Runs ARun on a new command of AConn and kills AServer under it, ADelay after the command began
// to execute or fetch; then frees the failed command and closes AConn.
inline void QXExpectStatementLost(TTestLocalServer& AServer, Quonix::IPtr<Quonix::IQXPhysConnection>& AConn,
                                  const std::function<void(Quonix::IQXPhysCommand*)>& ARun,
                                  std::chrono::milliseconds ADelay = std::chrono::milliseconds(200)) {
  using namespace Quonix;
  IPtr<IQXPhysCommand> cmd = QXCommand(AConn.Get(), String());
  const TTestServerLoss loss = QXRunKilled(
      AServer,
      [&] {
        const TQXPhysCommandState state = cmd->GetState();
        return state == TQXPhysCommandState::csExecuting || state == TQXPhysCommandState::csFetching;
      },
      [&] { ARun(cmd.Get()); }, ADelay);
  QXExpectServerGone(loss);
  if (::testing::Test::HasFatalFailure()) return;
  // The failed command goes without a crash or an error.
  EXPECT_NO_THROW(cmd = nullptr);
  QXCloseLost(AConn);
}

// Posts a change of T's row through a table adapter of AConn and kills AServer while the post
// runs: it fails with the lost connection's coded error (raised, or given to the row) and the row
// keeps its change; then frees the adapter and closes AConn.
inline void QXExpectPostLost(TTestLocalServer& AServer, Quonix::IPtr<Quonix::IQXPhysConnection>& AConn) {
  using namespace Quonix;
  IPtr<IQXDAptTableAdapter> adapter;
  QXCreateInterface(adapter);
  IPtr<IQXPhysCommand> select = QXCommand(AConn.Get(), u"SELECT ID, NAME FROM T");
  adapter->SetSelectCommand(select.Get());
  TQXDatSTable* table = adapter->Define();
  adapter->Fetch(true, true);
  ASSERT_EQ(table->GetRows()->GetCount(), 1);
  TQXDatSRow* row = table->GetRows()->GetItemsI(0);
  row->BeginEdit();
  row->SetData(1, Variant(String(u"posted")));
  row->EndEdit();

  // Killed before the post reached the server, it would fail the same way.
  const TTestServerLoss loss = QXRunKilled(
      AServer, [] { return true; },
      [&] {
        adapter->Update(-1);
        if (const EQXException* e = row->GetRowError()) e->Raise();
      },
      std::chrono::seconds(1));
  QXExpectServerGone(loss);
  if (::testing::Test::HasFatalFailure()) return;
  EXPECT_EQ(VarToStr(row->GetData(1)), u"posted");
  EXPECT_NO_THROW(adapter = nullptr);
  EXPECT_NO_THROW(select = nullptr);
  QXCloseLost(AConn);
}

}  // namespace QuonixTest
