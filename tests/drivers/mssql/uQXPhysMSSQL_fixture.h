// What the SQL Server driver's tests share: the bridge's driver fixture with connections of the
// driver on the stand-in's SQL Server personas, each on a database file of its own, and the
// session query they all answer.
#pragma once

#include "odbc/uQXPhysODBCDriver_fixture.h"
#include "uQXPhysMSSQL.h"

namespace QuonixTest {

class MSSQLDriverTest : public ODBCDriverTest {
 protected:
  void SetUp() override {
    ODBCDriverTest::SetUp();
    Session();
  }
  // The stand-in's engine knows neither SCHEMA_NAME() nor SERVERPROPERTY: the session query of
  // a connect answers ASchema and ACollation. From 9.0 the schema is asked for, before it the
  // user: each persona's query is answered only in its own form.
  static void Session(const char* ASchema = "sales", const char* ACollation = "Latin1_General_CI_AS") {
    const std::string row = std::string("SELECT '") + ASchema + "', '" + ACollation + "'";
    Standin().AddHandler("^SELECT SCHEMA_NAME\\(\\), SERVERPROPERTY\\('COLLATION'\\)$", "rewrite", row.c_str());
    Standin().AddHandler("^SELECT USER_NAME\\(\\), SERVERPROPERTY\\('COLLATION'\\)$", "rewrite", row.c_str());
  }
  static void Reset(const char* ASchema = "sales", const char* ACollation = "Latin1_General_CI_AS") {
    Standin().Reset();
    Session(ASchema, ACollation);
  }
  // A definition of the persona's data source on a database file of its own.
  String DsnDef(const char* APersona, const String& AParams = String()) {
    Files.push_back(UniqueDatabase());
    return u"DriverID=MSSQL;DSN=qx_standin_" + Utf8ToString(APersona) + u";ODBCAdvanced={DATABASE=" +
           Utf8ToString(Files.back()) + u"}" + (AParams.empty() ? u"" : u";" + AParams);
  }
  // A definition without a data source, through the installed ODBC driver ADriver (the driver
  // definition's ODBCDriver), on a database file of its own.
  String DriverConnDef(const String& ADriver, const String& AParams = String()) {
    Files.push_back(UniqueDatabase());
    return u"DriverID=" + DriverDef(u"MSSQL", {u"ODBCDriver=" + ADriver}) + u";ODBCAdvanced={DATABASE=" +
           Utf8ToString(Files.back()) + u"}" + (AParams.empty() ? u"" : u";" + AParams);
  }
  static TQXPhysMSSQLConnection* MSSQL(const IPtr<IQXPhysConnection>& AConn) {
    return static_cast<TQXPhysMSSQLConnection*>(static_cast<TQXPhysConnection*>(AConn.Get()));
  }
  // The library error code of a connect (0: connected).
  int OpenCode(const IPtr<IQXPhysConnection>& AConn) {
    return QXCode([&] { AConn->Open(); });
  }
};

}  // namespace QuonixTest
