// The generic ODBC driver "ODBC": any database through any installed ODBC driver or data source.
// It names the ODBC driver, data source and database by parameters of its own, chooses the SQL
// dialect from the "RDBMS" parameter or from the ODBC driver in use, and answers metadata from
// the driver's own information (TQXPhysODBCMetadata) with that dialect behind it.
#pragma once

#include "uQXPhysODBCBase.h"

namespace Quonix {

// The component an application drops in to get the generic ODBC driver.
class TQXPhysODBCDriverLink : public TQXPhysODBCBaseDriverLink {
  QX_COMPONENT_CLASS(TQXPhysODBCDriverLink, TQXPhysODBCBaseDriverLink)
 public:
  explicit TQXPhysODBCDriverLink(TComponent* AOwner = nullptr);
  String GetBaseDriverID() override;
};

class TQXPhysODBCDriver : public TQXPhysODBCDriverBase {
  QX_PHYS_DRIVER_CLASS(TQXPhysODBCDriver, TQXPhysODBCDriverBase)
 public:
  using TQXPhysODBCDriverBase::TQXPhysODBCDriverBase;
  static String GetBaseDriverID() { return u"ODBC"; }

  // The bridge's rows, then "ODBCDriver" and "DataSource" (pick lists of the installed drivers
  // and data sources, read through the driver's environment), "NumericFormat", the four name
  // defaults and "RDBMS".
  int GetConnParamCount(TStrings* AKeys) override;
  void GetConnParams(TStrings* AKeys, int AIndex, String& AName, String& AType, String& ADefVal, String& ACaption,
                     int& ALoginIndex) override;

 protected:
  TQXPhysConnection* InternalCreateConnection(TQXPhysConnectionHost* AConnHost) override;
  // The bridge's map without "=DRIVER" and "DSN", then "ODBCDriver=DRIVER", "DataSource=DSN",
  // "Database=DBQ", "Database=DATABASE".
  void GetODBCConnectStringKeywords(TStrings* AKeywords) override;

 private:
  // The entries the driver's environment lists, each braced where a connection string needs it,
  // joined with ";".
  String PickList(bool ADataSources);
};

class TQXPhysODBCConnection : public TQXPhysODBCConnectionBase {
  QX_CLASS(TQXPhysODBCConnection, TQXPhysODBCConnectionBase)
 public:
  using TQXPhysODBCConnectionBase::TQXPhysODBCConnectionBase;

  // dtBCD for "NumericFormat" "Binary" (any case), dtAnsiString otherwise, also without it.
  TQXDataType GetNumType() override { return FNumericFormat; }
  // The dialect: the definition's "RDBMS" (a kind name, any case; others are ignored), else the
  // kind of the connected ODBC driver; kept once chosen, until the next connect.
  TQXRDBMSKind ChooseRdbmsKind();

 protected:
  void InternalConnect() override;
  TQXPhysConnectionMetadata* InternalCreateMetadata() override;
  IPtr<IQXPhysCommandGenerator> InternalCreateCommandGenerator(IQXPhysCommand* ACommand) override;

 private:
  TQXRDBMSKind FRdbmsKind = TQXRDBMSKind::mkUnknown;
  TQXDataType FNumericFormat = TQXDataType::dtAnsiString;
};

}  // namespace Quonix
