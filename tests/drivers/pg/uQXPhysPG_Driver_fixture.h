// What the PostgreSQL driver's tests share: the driver manager on a driver-definition file of its
// own, connections of inline definitions to the test server (in the test's schema, traced by a
// recording monitor client), and roles a test makes and drops.
#pragma once

#include <cstdlib>
#include <ctime>

#include "RtlFiles.h"
#include "uQXPhysPG.h"
#include "uQXPhysPG_fixture.h"
#include "uQXPhysTestDriver.h"

namespace QuonixTest {

// The raw connection of PgServerTest beside the driver's connections.
class PgDriverTest : public PgServerTest {
 protected:
  void SetUp() override {
    PgServerTest::SetUp();
    if (HasFatalFailure()) return;
    FDefsFile = CreateTempFile(GetTempDir(), u"qxpgdrivers");
    FManager->GetDriverDefs()->Clear();
    FManager->GetDriverDefs()->GetStorage()->SetFileName(FDefsFile);
    FManager->Open();
    // Loaded for the whole test, so that a test may replace its entries.
    FManager->CreateDriver(u"PG", FDriver, true);
    FDriver->Employ();
  }
  void TearDown() override {
    for (const std::string& role : FRoles) Exec("DROP ROLE IF EXISTS " + role);
    if (FDriver) FDriver->Vacate();
    FDriver = nullptr;
    FManager->Close();
    FManager->GetDriverDefs()->GetStorage()->SetFileName(String());
    DeleteFile(FDefsFile);
    PgServerTest::TearDown();
  }

  // The inline definition of the test server (the test's user unless AUser is given), traced by a
  // recording client, with the test's schema first in the search path; AExtra: more "name=value"
  // pairs joined by ";".
  String Definition(const String& AExtra = String(), const std::string& AUser = std::string()) {
    const std::string user = AUser.empty() ? Params.User : AUser;
    String def = u"DriverID=PG;MonitorBy=Custom;Server=" + Utf8ToString(Params.Host) +
                 u";Port=" + IntToStr(Params.Port) + u";Database=" + Utf8ToString(Params.Database) +
                 u";User_Name=" + Utf8ToString(user);
    if (!AExtra.empty()) def += u";" + AExtra;
    return def;
  }
  // A connection of Definition(AExtra...), its password set as one key (it may hold ";").
  IPtr<IQXPhysConnection> Make(const String& AExtra = String(), const std::string& AUser = std::string(),
                               const std::string& APassword = std::string()) {
    IPtr<IQXPhysConnection> conn;
    FManager->CreateConnection(Definition(AExtra, AUser), conn, true);
    conn->GetConnectionDef()->SetAsString(u"Password",
                                          Utf8ToString(AUser.empty() ? Params.Password : APassword));
    if (!conn->GetConnectionDef()->HasValue(u"PGAdvanced"))
      conn->GetConnectionDef()->SetAsString(u"PGAdvanced", u"options='-c search_path=" + Utf8ToString(Schema) + u"'");
    return conn;
  }
  IPtr<IQXPhysConnection> Connect(const String& AExtra = String(), const std::string& AUser = std::string(),
                                  const std::string& APassword = std::string()) {
    IPtr<IQXPhysConnection> conn = Make(AExtra, AUser, APassword);
    conn->Open();
    return conn;
  }
  static TQXPhysPgConnection* Pg(const IPtr<IQXPhysConnection>& AConn) {
    return static_cast<TQXPhysPgConnection*>(static_cast<TQXPhysConnection*>(AConn.Get()));
  }
  // The first value of ASQL run on the driver's session.
  static std::string Value(const IPtr<IQXPhysConnection>& AConn, const String& ASQL) {
    TPgStatement stmt(Pg(AConn)->GetPgConnection(), nullptr);
    stmt.PrepareSQL(ASQL);
    stmt.Execute();
    stmt.DescribeFields();
    EXPECT_TRUE(stmt.Fetch()) << Utf8Encode(ASQL);
    // The trace text, a string's quotes taken off.
    std::string text = Utf8Encode(stmt.GetFields()->GetItems(0)->DumpValue());
    if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'') text = text.substr(1, text.size() - 2);
    return text;
  }
  // A login role of its own with APassword, dropped at the end.
  std::string MakeRole(const std::string& APassword) {
    const std::string role = QXTestUniqueName("qx_role_");
    std::string literal = "'";
    for (char c : APassword) literal += c == '\'' ? std::string("''") : std::string(1, c);
    Exec("SET standard_conforming_strings TO on; CREATE ROLE " + role + " LOGIN PASSWORD " + literal + "'");
    FRoles.push_back(role);
    return role;
  }
  TPgLib* Lib() { return static_cast<TPgLib*>(FDriver->GetCliObj()); }
  IPtr<IQXPhysDriver> Driver() { return FDriver; }

  TTestMoniFactories Factories;
  IPtr<IQXPhysManager> FManager = QXPhysManager();
  String FDefsFile;
  IPtr<IQXPhysDriver> FDriver;
  std::vector<std::string> FRoles;
};

// An entry of the loaded client replaced for the scope of a test (a seam for older clients and
// servers); put back after.
template <class F>
class TPgEntrySwap {
 public:
  TPgEntrySwap(F& AEntry, F AValue) : FEntry(AEntry), FOld(AEntry) { FEntry = AValue; }
  ~TPgEntrySwap() { FEntry = FOld; }

 private:
  F& FEntry;
  F FOld;
};

// The process's time zone set for the scope of a test (TZ), put back after.
class TTimeZoneScope {
 public:
  explicit TTimeZoneScope(const char* AZone) {
    const char* old = std::getenv("TZ");
    FHad = old != nullptr;
    if (FHad) FOld = old;
    ::setenv("TZ", AZone, 1);
    ::tzset();
  }
  ~TTimeZoneScope() {
    if (FHad)
      ::setenv("TZ", FOld.c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }

 private:
  bool FHad = false;
  std::string FOld;
};

}  // namespace QuonixTest
