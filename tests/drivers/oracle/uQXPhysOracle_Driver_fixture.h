// The Oracle driver through the physical layer on the stand-in client: a manager whose "Ora"
// definition names the stand-in, one server "orcl" with its accounts.
#pragma once

#include "uQXPhysOracle.h"
#include "uQXPhysOracle_fixture.h"
#include "uQXPhysTestDriver.h"

namespace QuonixTest {

// A manager whose "Ora" definition names the stand-in in an Instant Client folder of the scene,
// one server "orcl" with its accounts.
struct TOraDriverScene {
  TOraDriverScene()
      : File(Scene.InstantClient("ic")),
        // "Ora81" and "Ora80": the same client loaded by drivers of their own, for a test that has
        // it report other versions than it did to the first.
        Manager(u"[Ora]\r\nVendorLib=" + File + u"\r\n[Ora81]\r\nBaseDriverID=Ora\r\nVendorLib=" + File +
                u"\r\n[Ora80]\r\nBaseDriverID=Ora\r\nVendorLib=" + File + u"\r\n"),
        Db(Scene.Native("orcl.db")) {
    Control.AddServer("orcl", Db, "Quonix stand-in server Release 11.2.0.4.0 - banner");
    Control.AddAccount("orcl", "scott", "tiger");
    Control.AddAccount("orcl", "sys", "change_on_install", QXOCI_ACCOUNT_OPEN, QXOCI_PRIV_SYSDBA);
    Control.AddAccount("orcl", "ops$os", "", QXOCI_ACCOUNT_EXTERNAL);
  }
  IPtr<IQXPhysConnection> Make(const String& ADef) {
    IPtr<IQXPhysConnection> conn = MakeConnection(Manager, u"DriverID=Ora;MonitorBy=Custom;" + ADef);
    conn->SetTracing(true);
    return conn;
  }
  static TQXPhysOracleConnection* Ora(const IPtr<IQXPhysConnection>& AConn) {
    return static_cast<TQXPhysOracleConnection*>(static_cast<TQXPhysConnection*>(AConn.Get()));
  }
  const void* Svc(const IPtr<IQXPhysConnection>& AConn) const { return Ora(AConn)->GetService()->GetHandle(); }
  TTestMoniFactories Factories;
  TOCIStandinControl Control;
  TOCIScene Scene;
  String File;
  TTestManagerScope Manager;
  std::string Db;
};

}  // namespace QuonixTest
