// What the InterBase/Firebird driver's tests share: a manager of the test's own with the driver
// loaded, and connections to a database of the test's own on the test server.
#pragma once

#include "RtlFiles.h"
#include "uQXPhysIB.h"
#include "uQXPhysIB_fixture.h"
#include "uQXPhysTestDriver.h"

namespace QuonixTest {

// The driver's connections to the test server, through a manager of the test's own.
class IBDriverTest : public IBWrapperTest {
 protected:
  void SetUp() override {
    IBWrapperTest::SetUp();
    FDefsFile = CreateTempFile(GetTempDir(), u"qxibdrivers");
    FManager->GetDriverDefs()->Clear();
    FManager->GetDriverDefs()->GetStorage()->SetFileName(FDefsFile);
    FManager->Open();
    FManager->CreateDriver(u"IB", FDriver, true);
    FDriver->Employ();
  }
  void TearDown() override {
    for (const String& user : FUsers) {
      try {
        Admin({"DROP USER " + Utf8Encode(user)});
      } catch (...) {
        // Never made.
      }
    }
    if (FDriver) FDriver->Vacate();
    FDriver = nullptr;
    FManager->Close();
    FManager->GetDriverDefs()->GetStorage()->SetFileName(String());
    DeleteFile(FDefsFile);
    IBWrapperTest::TearDown();
  }

  // A connection to a database of the test's own (made at the first connect and dropped at the
  // orderly close unless AKeep), traced by a recording client; AExtra: more "name=value" pairs.
  IPtr<IQXPhysConnection> Make(const String& AExtra = String(), bool AKeep = false) {
    if (FPath.empty()) FPath = NewPath();
    const size_t colon = FPath.find(u':');
    String def = u"DriverID=IB;MonitorBy=Custom;Protocol=TCPIP;Server=" + FPath.substr(0, colon) +
                 u";Database=" + FPath.substr(colon + 1) + u";User_Name=" + Utf8ToString(Params.User) +
                 u";CharacterSet=UTF8;PageSize=8192";
    if (!FMade) def += u";CreateDatabase=Yes";
    if (!AKeep) def += u";DropDatabase=Yes";
    if (!AExtra.empty()) def += u";" + AExtra;
    IPtr<IQXPhysConnection> conn;
    FManager->CreateConnection(def, conn, true);
    if (!conn->GetConnectionDef()->HasValue(u"Password"))
      conn->GetConnectionDef()->SetAsString(u"Password", Utf8ToString(Params.Password));
    return conn;
  }
  IPtr<IQXPhysConnection> Connect(const String& AExtra = String(), bool AKeep = true) {
    IPtr<IQXPhysConnection> conn = Make(AExtra, AKeep);
    conn->Open();
    FMade = true;
    return conn;
  }
  static TQXPhysIBConnection* IB(const IPtr<IQXPhysConnection>& AConn) {
    return static_cast<TQXPhysIBConnection*>(static_cast<TQXPhysConnection*>(AConn.Get()));
  }
  // Statements run as the server's administrator in the test's database.
  void Admin(std::initializer_list<std::string> ASqls) {
    TIBEnv env(&IBLib(), nullptr);
    TIBDatabase db(&env, nullptr);
    TStringList login;
    Login(login);
    db.Attach(FPath, &login);
    Run(db, ASqls);
  }
  // The number of rows of T on a fresh attachment.
  int Rows() {
    TIBEnv env(&IBLib(), nullptr);
    TIBDatabase db(&env, nullptr);
    TStringList login;
    Login(login);
    db.Attach(FPath, &login);
    for (int n = 0; n < 10; ++n)
      if (Holds(db, "(SELECT COUNT(*) FROM T) = " + std::to_string(n))) return n;
    return -1;
  }

  TTestMoniFactories Factories;
  IPtr<IQXPhysManager> FManager = QXPhysManager();
  String FDefsFile;
  IPtr<IQXPhysDriver> FDriver;
  String FPath;
  bool FMade = false;
  std::vector<String> FUsers;
};

}  // namespace QuonixTest
