// What the InterBase/Firebird command's tests share: an open connection to a database of the
// test's own (dropped at its close), commands on it, and their rows fetched into local tables.
#pragma once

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
  IPtr<IQXPhysCommand> Command(const String& ASQL) {
    IPtr<IQXPhysCommand> cmd;
    Conn->CreateCommand(cmd);
    cmd->SetCommandText(ASQL);
    return cmd;
  }
  int Run(const String& ASQL) {
    IPtr<IQXPhysCommand> cmd = Command(ASQL);
    cmd->Execute(1, 0, true);
    return cmd->GetRowsAffected();
  }
  static std::unique_ptr<TQXDatSTable> Fetch(IQXPhysCommand* ACmd) {
    auto table = std::make_unique<TQXDatSTable>();
    ACmd->Define(table.get(), TQXPhysMetaInfoMergeMode::mmReset);
    ACmd->Open(true);
    ACmd->Fetch(table.get(), true, true);
    return table;
  }
  std::unique_ptr<TQXDatSTable> Query(const String& ASQL) { return Fetch(Command(ASQL).Get()); }
  static String Text(TQXDatSTable* ATable, int ARow, int ACol) {
    return VarToStr(ATable->GetRows()->GetItemsI(ARow)->GetData(ACol));
  }

  IPtr<IQXPhysConnection> Conn;
};

}  // namespace QuonixTest
