// What the driver's tests share: a manager of the test's own whose "ADS" definition names a build
// of the stand-in engine, connections to a folder of free tables or a dictionary of the test's
// own, traced by a recording client, and raw engine connections beside them.
#pragma once

#include "uQXPhysADS.h"
#include "uQXPhysADS_fixture.h"
#include "uQXPhysTestDriver.h"

namespace QuonixTest {

class ADSDriverTest : public ::testing::TestWithParam<TADSBuild> {
 protected:
  // AExtra: more lines of the driver's definition.
  void Start(const std::string& AExtra = std::string()) {
    Control = std::make_unique<TADSStandinControl>(GetParam().File);
    Scope = std::make_unique<TTestManagerScope>(
        Utf8ToString("[ADS]\r\nVendorLib=" + std::string(GetParam().File) + "\r\n" + AExtra));
  }
  void SetUp() override { Start(); }
  void TearDown() override {
    Scope.reset();
    Control.reset();
  }
  bool Modern() const { return GetParam().Modern; }
  std::string FolderPath() const { return Folder.Path().string(); }
  std::string DictionaryPath() const { return (Folder.Path() / "db.add").string(); }

  // A connection of ADef ("name=value" pairs after the driver), traced; not opened.
  IPtr<IQXPhysConnection> Make(const String& ADef) {
    IPtr<IQXPhysConnection> conn;
    (*Scope)->CreateConnection(u"DriverID=ADS;MonitorBy=Custom;" + ADef, conn, true);
    conn->SetTracing(true);
    return conn;
  }
  // A connection to the folder of free tables, opened.
  IPtr<IQXPhysConnection> Open(const String& AExtra = String()) {
    IPtr<IQXPhysConnection> conn =
        Make(u"ServerTypes=Local;Database=" + Utf8ToString(FolderPath()) + (AExtra.empty() ? u"" : u";" + AExtra));
    conn->Open();
    return conn;
  }
  static TQXPhysADSConnection* ADS(const IPtr<IQXPhysConnection>& AConn) {
    return static_cast<TQXPhysADSConnection*>(static_cast<TQXPhysConnection*>(AConn.Get()));
  }
  // Runs ASQL on the connection's engine connection.
  static void Exec(const IPtr<IQXPhysConnection>& AConn, const String& ASQL) { ADS(AConn)->ExecuteDirect(ASQL); }
  // The rows of T as a second, raw engine connection to the folder sees them.
  int Rows(const String& AWhere = String()) {
    TADSLib lib(nullptr);
    lib.Load(String(), Utf8ToString(GetParam().File));
    TADSConnection conn(&lib, nullptr, nullptr);
    if (Modern())
      conn.Connect101("Data Source=" + FolderPath() + ";ServerType=1");
    else
      conn.Connect60(FolderPath(), 1, "", "", 0);
    TADSStatement stmt(&conn, nullptr);
    stmt.ExecuteDirect(u"SELECT COUNT(*) FROM T" + (AWhere.empty() ? String() : u" WHERE " + AWhere));
    std::unique_ptr<TADSCursor> cursor = stmt.GetCursor();
    cursor->AddColumns();
    TADSVariable* column = cursor->GetColumns().Items(0);
    column->SetValueType(ADS_INTEGER);
    int32_t count = -1;
    UNSIGNED32 size = sizeof count;
    column->GetData(&count, size);
    return count;
  }
  // The logged calls of the entry since the last reset.
  std::vector<std::string> Calls(const std::string& AEntry) const { return Control->Calls(AEntry); }

  TTestMoniFactories Factories;
  TADSScene Scene;
  TQXTestTempFolder Folder{"qxadsd"};
  std::unique_ptr<TADSStandinControl> Control;
  std::unique_ptr<TTestManagerScope> Scope;
};

}  // namespace QuonixTest
