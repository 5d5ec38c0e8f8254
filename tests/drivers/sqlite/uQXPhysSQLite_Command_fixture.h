// A SQLite connection in a temporary folder, opened through the driver manager, with helpers that
// run commands and fetch their rows into local tables.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "../uQXTestCode_fixture.h"
#include "../uQXTestCommand_fixture.h"
#include "uQXDatSManager.h"
#include "uQXPhysSQLite.h"
#include "uQXPhysSQLiteTestDoubles_fixture.h"
#include "uQXStanError.h"

namespace QuonixTest {

class SQLiteCommandTest : public testing::Test {
 protected:
  void SetUp() override {
    FManager = QXPhysManager();
    FManager->GetDriverDefs()->Clear();
    FManager->GetDriverDefs()->GetStorage()->SetFileName(Dir.File("drivers.ini"));
    FManager->Open();
  }
  void TearDown() override {
    Conn = nullptr;
    FManager->Close();
    FManager->GetDriverDefs()->GetStorage()->SetFileName(String());
  }

  // Opens Conn on "test.db" with the definition's extra parameters AParams.
  void Connect(const String& AParams = String()) {
    FManager->CreateConnection(
        u"DriverID=SQLite;Database=" + Dir.File("test.db") + (AParams.empty() ? u"" : u";" + AParams), Conn, true);
    Conn->Open();
  }
  TSQLiteDatabase& DB() const { return *static_cast<TSQLiteDatabase*>(Conn->GetCliObj()); }

  IPtr<IQXPhysCommand> Command(const String& ASQL) { return QXCommand(Conn.Get(), ASQL); }
  int Run(const String& ASQL) { return QXRun(Conn.Get(), ASQL); }
  static std::unique_ptr<TQXDatSTable> Fetch(IQXPhysCommand* ACmd) { return QXFetch(ACmd); }
  std::unique_ptr<TQXDatSTable> Query(const String& ASQL) { return Fetch(Command(ASQL).Get()); }
  String Value(const String& ASQL) {
    std::unique_ptr<TQXDatSTable> table = Query(ASQL);
    return VarToStr(table->GetRows()->GetItemsI(0)->GetData(0));
  }

  TTempDir Dir;
  IPtr<IQXPhysManager> FManager;
  IPtr<IQXPhysConnection> Conn;
};

}  // namespace QuonixTest
