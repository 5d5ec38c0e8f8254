// What the tests of the bridge and the generic ODBC driver share: the driver manager on a
// driver-definition file of its own, driver definitions a test makes, connections of inline
// definitions (to the odbc service's data sources, the test servers and the stand-in's personas),
// raw statements on a connection's own ODBC connection, the rows of a catalog request, and a
// driver with the bridge's own keyword map.
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "RtlFiles.h"
#include "uQXDatSManager.h"
#include "uQXPhysODBC.h"
#include "uQXPhysODBCHandles_fixture.h"
#include "uQXTestCode_fixture.h"

namespace QuonixTest {

// A driver with the bridge's keyword map as it is, as the drivers of particular databases start
// from it; its connections are the generic driver's.
class TTestBridgeDriver : public TQXPhysODBCDriverBase {
  QX_PHYS_DRIVER_CLASS(TTestBridgeDriver, TQXPhysODBCDriverBase)
 public:
  using TQXPhysODBCDriverBase::TQXPhysODBCDriverBase;
  static String GetBaseDriverID() { return u"QXODBCBridgeTest"; }

 protected:
  TQXPhysConnection* InternalCreateConnection(TQXPhysConnectionHost* AConnHost) override {
    return new TQXPhysODBCConnection(this, AConnHost);
  }
};

// A transaction state handler that records how commands were to be disconnected.
class TRecordingTxHandler : public TInterfacedObject, public IQXPhysTransactionStateHandler {
  QX_CLASS(TRecordingTxHandler, TInterfacedObject)
  QX_INTERFACES(TInterfacedObject, IQXPhysTransactionStateHandler)
 public:
  std::vector<TQXPhysDisconnectMode> Modes;
  void HandleDisconnectCommands(TQXPhysDisconnectFilter, TQXPhysDisconnectMode AMode) override {
    Modes.push_back(AMode);
  }
  void HandleTxOperation(TQXPhysTransactionState, bool) override {}
};

class ODBCDriverTest : public testing::Test {
 protected:
  void SetUp() override {
    ODBCService();
    Standin().Reset();
    FDefsFile = CreateTempFile(GetTempDir(), u"qxodbcdrivers");
    FManager->GetDriverDefs()->Clear();
    FManager->GetDriverDefs()->GetStorage()->SetFileName(FDefsFile);
    FManager->Open();
  }
  void TearDown() override {
    Standin().Reset();
    Drivers.clear();
    FManager->Close();
    FManager->GetDriverDefs()->GetStorage()->SetFileName(String());
    DeleteFile(FDefsFile);
    for (const std::string& file : Files) std::remove(file.c_str());
  }

  // A driver definition of its own name over ABase with the "name=value" keys; answers its name.
  String DriverDef(const String& ABase, std::initializer_list<String> AKeys = {}) {
    IPtr<IQXStanDefinitions> defs = FManager->GetDriverDefs();
    TQXDefinitionsLock lock(defs.Get(), true);
    IPtr<IQXStanDefinition> def = defs->Add();
    const String name = u"QXODBC_" + Utf8ToString(UniqueToken());
    def->SetName(name);
    def->SetAsString(u"BaseDriverID", ABase);
    for (const String& key : AKeys) {
      const size_t eq = key.find(u'=');
      def->SetAsString(key.substr(0, eq), key.substr(eq + 1));
    }
    return name;
  }
  // The driver of AID, loaded (and not employed any more).
  TQXPhysODBCDriverBase* Driver(const String& AID) {
    IPtr<IQXPhysDriver> driver;
    FManager->CreateDriver(AID, driver, true);
    driver->Employ();
    driver->Vacate();
    Drivers.push_back(driver);
    return dynamic_cast<TQXPhysODBCDriverBase*>(driver.Get());
  }
  // A connection of the inline definition ADef ("DriverID=ODBC;..."), its password set as one key
  // (it may hold ";").
  IPtr<IQXPhysConnection> Make(const String& ADef, const std::string& APassword = std::string()) {
    IPtr<IQXPhysConnection> conn;
    FManager->CreateConnection(ADef, conn, true);
    if (!APassword.empty()) conn->GetConnectionDef()->SetAsString(u"Password", Utf8ToString(APassword));
    return conn;
  }
  IPtr<IQXPhysConnection> Connect(const String& ADef, const std::string& APassword = std::string()) {
    IPtr<IQXPhysConnection> conn = Make(ADef, APassword);
    conn->Open();
    return conn;
  }
  // A connection to a test server's data source ("postgres", "mariadb"); AExtra: more pairs.
  IPtr<IQXPhysConnection> ConnectServer(const char* AService, const String& AExtra = String()) {
    const TTestServiceParams params = QXTestServiceParams(AService);
    const std::string dsn = std::string(AService) == "postgres" ? "qx_postgres" : "qx_mariadb";
    return Connect(u"DriverID=ODBC;DataSource=" + Utf8ToString(dsn) + u";User_Name=" + Utf8ToString(params.User) +
                       (AExtra.empty() ? u"" : u";" + AExtra),
                   params.Password);
  }
  // A stand-in connection of a persona on a database file of its own.
  IPtr<IQXPhysConnection> ConnectPersona(const std::string& APersona, const String& AExtra = String()) {
    Files.push_back(UniqueDatabase());
    return Connect(u"DriverID=ODBC;DataSource=qx_standin_" + Utf8ToString(APersona) + u";ODBCAdvanced={DATABASE=" +
                   Utf8ToString(Files.back()) + u"}" + (AExtra.empty() ? u"" : u";" + AExtra));
  }

  static TQXPhysODBCConnection* Odbc(const IPtr<IQXPhysConnection>& AConn) {
    return static_cast<TQXPhysODBCConnection*>(static_cast<TQXPhysConnection*>(AConn.Get()));
  }
  static TODBCConnection* Cli(const IPtr<IQXPhysConnection>& AConn) { return Odbc(AConn)->GetODBCConnection(); }
  static void Exec(const IPtr<IQXPhysConnection>& AConn, const String& ASQL) {
    TTestStatement stmt(Cli(AConn));
    stmt.Exec(ASQL);
  }
  static long Count(const IPtr<IQXPhysConnection>& AConn, const String& ASQL) {
    TTestStatement stmt(Cli(AConn));
    stmt.Exec(ASQL);
    const long n = stmt.FetchInt();
    stmt.CloseCursor();
    return n;
  }
  static TQXPhysTransaction* Tx(const IPtr<IQXPhysConnection>& AConn) {
    return static_cast<TQXPhysTransaction*>(AConn->GetTransaction().Get());
  }
  // The metadata rows of AKind on AConn for the text ACommand (wildcard AWildcard, base object
  // ABaseObject), fetched in rowsets of ARowset; ASetup adjusts the command before it opens.
  static std::unique_ptr<TQXDatSTable> MetaRows(const IPtr<IQXPhysConnection>& AConn, TQXPhysMetaInfoKind AKind,
                                                const String& ACommand, const String& AWildcard = String(),
                                                int ARowset = 50, const String& ABaseObject = String(),
                                                const std::function<void(IQXPhysMetaInfoCommand*)>& ASetup = {}) {
    IPtr<IQXPhysMetaInfoCommand> cmd;
    AConn->CreateMetaInfoCommand(cmd);
    cmd->SetMetaInfoKind(AKind);
    cmd->SetBaseObjectName(ABaseObject);
    cmd->SetCommandText(ACommand);
    cmd->SetWildcard(AWildcard);
    cmd->GetOptions()->GetFetchOptions()->SetRowsetSize(ARowset);
    if (ASetup) ASetup(cmd.Get());
    auto table = std::make_unique<TQXDatSTable>();
    cmd->Define(table.get(), TQXPhysMetaInfoMergeMode::mmReset);
    cmd->Open(true);
    if (cmd->GetState() == TQXPhysCommandState::csOpen) cmd->Fetch(table.get(), true, true);
    return table;
  }
  // The stand-in's connection attributes set with AAttr, in order.
  static std::vector<std::string> StandinAttr(int AAttr) {
    std::vector<std::string> values;
    for (const auto& [attr, value] : StandinConnectionAttributes())
      if (attr == AAttr) values.push_back(value);
    return values;
  }
  // A name no other test or program uses: the process id and a random token.
  static std::string UniqueToken() {
    std::random_device rd;
    char text[64];
    std::snprintf(text, sizeof text, "%d_%08x%08x", static_cast<int>(getpid()), rd(), rd());
    return text;
  }

  TTestMoniFactories Factories;
  IPtr<IQXPhysManager> FManager = QXPhysManager();
  String FDefsFile;
  std::vector<IPtr<IQXPhysDriver>> Drivers;
  std::vector<std::string> Files;
};

}  // namespace QuonixTest
