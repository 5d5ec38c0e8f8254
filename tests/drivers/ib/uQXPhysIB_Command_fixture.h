// What the InterBase/Firebird command's tests share: an open connection to a database of the
// test's own (dropped at its close), commands on it, and their rows fetched into local tables.
#pragma once

#include "../uQXTestCommand_fixture.h"
#include "uQXDatSManager.h"
#include "uQXPhysIB_Driver_fixture.h"

namespace QuonixTest {

class IBCommandTest : public IBDriverTest {
 protected:
  void SetUp() override {
    IBDriverTest::SetUp();
    if (HasFatalFailure()) return;
    Conn = Connect(String(), false);
  }
  void TearDown() override {
    if (Conn) Conn->Close();
    Conn = nullptr;
    IBDriverTest::TearDown();
  }
  IPtr<IQXPhysCommand> Command(const String& ASQL) { return QXCommand(Conn.Get(), ASQL); }
  int Run(const String& ASQL) { return QXRun(Conn.Get(), ASQL); }
  static std::unique_ptr<TQXDatSTable> Fetch(IQXPhysCommand* ACmd) { return QXFetch(ACmd); }
  std::unique_ptr<TQXDatSTable> Query(const String& ASQL) { return Fetch(Command(ASQL).Get()); }
  static String Text(TQXDatSTable* ATable, int ARow, int ACol) {
    return VarToStr(ATable->GetRows()->GetItemsI(ARow)->GetData(ACol));
  }

  IPtr<IQXPhysConnection> Conn;
};

}  // namespace QuonixTest
