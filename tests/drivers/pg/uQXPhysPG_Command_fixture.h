// The PostgreSQL command tests' fixture: a UTF-8 connection to the test server in the test's
// schema, commands on it, and tables fetched from them.
#pragma once

#include <gtest/gtest.h>

#include "../uQXTestCommand_fixture.h"
#include "uQXDatSManager.h"
#include "uQXPhysPG_Driver_fixture.h"

namespace QuonixTest {

class PgCommandTest : public PgDriverTest {
 protected:
  void SetUp() override {
    PgDriverTest::SetUp();
    if (HasFatalFailure()) return;
    Conn = Connect(u"CharacterSet=UTF8");
  }
  void TearDown() override {
    Conn = nullptr;
    PgDriverTest::TearDown();
  }
  IPtr<IQXPhysCommand> Command(const String& ASQL) { return QXCommand(Conn.Get(), ASQL); }
  int Run(const String& ASQL) { return QXRun(Conn.Get(), ASQL); }
  static std::unique_ptr<TQXDatSTable> Fetch(IQXPhysCommand* ACmd) { return QXFetch(ACmd); }
  std::unique_ptr<TQXDatSTable> Query(const String& ASQL) { return Fetch(Command(ASQL).Get()); }
  // The number ASQL's first value gives on the driver's session.
  int Count(const String& ASQL) { return std::stoi(Value(Conn, ASQL)); }

  IPtr<IQXPhysConnection> Conn;
};

}  // namespace QuonixTest
