// The Advantage driver: the driver class with its connection parameters and the engine library it
// owns, the physical connection that turns a definition into an engine connection (a connection
// string for engines 10.1 and later, a connection path with server types and options before) and
// changes passwords, the physical transaction over the engine's SQL, and the physical command that
// prepares, executes and fetches through engine statements and cursors.
//
// Files: uQXPhysADS_Driver.cpp (driver), uQXPhysADS_Connection.cpp (connection, the connection
// path and string of a definition), uQXPhysADS_Transaction.cpp (transaction),
// uQXPhysADS_Command.cpp (command).
#pragma once

#include <memory>

#include "uQXPhysADSWrapper.h"
#include "uQXPhysManager.h"
#include "uQXPhysManager_Command.h"
#include "uQXPhysManager_Connection.h"
#include "uQXPhysManager_Transaction.h"

namespace Quonix {

// ---------------------------------------------------------------------------------------------
// Driver

// The driver "ADS". Its engine library lives as long as the driver; the manager loads it at the
// driver's first use, and the Alias and Server choices load it while they are listed.
class TQXPhysADSDriver : public TQXPhysDriver {
  QX_PHYS_DRIVER_CLASS(TQXPhysADSDriver, TQXPhysDriver)
 public:
  TQXPhysADSDriver(TQXPhysManager* AManager, IQXStanDefinition* ADriverDef);
  ~TQXPhysADSDriver() override;
  static String GetBaseDriverID() { return u"ADS"; }

  TObject* GetCliObj() override { return FLib.get(); }
  TADSLib* GetLib() const { return FLib.get(); }
  // The base's rows (Database as a dictionary file at login position 2), then the driver's 13.
  int GetConnParamCount(TStrings* AKeys) override;
  void GetConnParams(TStrings* AKeys, int AIndex, String& AName, String& AType, String& ADefVal, String& ACaption,
                     int& ALoginIndex) override;

 protected:
  // Loads the engine named by VendorHome and VendorLib, then applies the engine settings the
  // driver definition holds (DateFormat, Decimals, DefaultPath, SearchPath, ShowDeleted, Epoch,
  // Exact).
  void InternalLoad() override;
  void InternalUnload() override;
  TQXPhysConnection* InternalCreateConnection(TQXPhysConnectionHost* AConnHost) override;

 private:
  // The choices of Alias (the alias file's names) or Server (the servers found), joined by ";",
  // with the library loaded for the listing only.
  String Choices(bool AServers);

  std::unique_ptr<TADSLib> FLib;
};

// The link of the driver "ADS": besides the base's keys it carries the engine's process-wide
// settings. While the driver is loaded or active each property reads and writes the engine's
// setting at once; otherwise the link's own value, which ApplyTo hands to the next load. A property
// is stored (and configures the link) only when it differs from what the engine would use anyway.
class TQXPhysADSDriverLink : public TQXPhysDriverLink {
  QX_COMPONENT_CLASS(TQXPhysADSDriverLink, TQXPhysDriverLink)
  QX_PUBLISHED()
 public:
  explicit TQXPhysADSDriverLink(TComponent* AOwner = nullptr);
  String GetBaseDriverID() override;
  // The base's answer, or any property is stored.
  bool IsConfigured() override;
  // The base's keys, then each stored property under its own name (Booleans as "True"/"False").
  void ApplyTo(IQXStanDefinition* ADef) override;

  String GetDateFormat() const;
  void SetDateFormat(const String& AValue);
  uint16_t GetDecimals() const;
  void SetDecimals(uint16_t AValue);
  String GetDefaultPath() const;
  void SetDefaultPath(const String& AValue);
  String GetSearchPath() const;
  void SetSearchPath(const String& AValue);
  bool GetShowDeleted() const;
  void SetShowDeleted(bool AValue);
  uint16_t GetEpoch() const;
  void SetEpoch(uint16_t AValue);
  bool GetExact() const;
  void SetExact(bool AValue);

  bool IsDateFormatStored() const;
  bool IsDecimalsStored() const;
  bool IsDefaultPathStored() const;
  bool IsSearchPathStored() const;
  bool IsShowDeletedStored() const;
  bool IsEpochStored() const;
  bool IsExactStored() const;

 private:
  // The loaded engine library of the link's driver, or none.
  TADSLib* LiveLib() const;

  String FDateFormat;
  uint16_t FDecimals;
  String FDefaultPath;
  String FSearchPath;
  bool FShowDeleted;
  uint16_t FEpoch;
  bool FExact;
};

// ---------------------------------------------------------------------------------------------
// Connection

// What the connection lends another library that shares its session: the engine connection.
using TQXPhysADSCliHandles = ADSHANDLE[1];

// A value of the definition as the engine's SQL reads it: in single quotes, inner ones doubled.
String QXADSLiteral(const String& AValue);

// One engine connection. Connected means the wrapper exists.
class TQXPhysADSConnection : public TQXPhysConnection {
  QX_CLASS(TQXPhysADSConnection, TQXPhysConnection)
 public:
  TQXPhysADSConnection(TQXPhysDriver* ADriverObj, TQXPhysConnectionHost* AConnHost);
  ~TQXPhysADSConnection() override;

  TADSLib* GetLib() const;
  TADSConnection* GetADSConnection() const { return FConnection.get(); }
  TADSDictionary* GetDictionary() const { return FDictionary.get(); }
  int64_t GetServerVersion() const { return FServerVersion; }
  const String& GetAliasPath() const { return FAliasPath; }
  const String& GetAliasTableType() const { return FAliasTableType; }
  // Runs ASQL on the engine connection and drops any result.
  void ExecuteDirect(const String& ASQL) { InternalExecuteDirect(ASQL, nullptr); }

  // What a definition says about the engine connection, static so that it can be tested and
  // fuzzed on its own. AAliasPath and AAliasTableType: the alias's (or empty).
  // 0 without ServerTypes; a number as given; else the "|"-separated names Remote (2), Local (1)
  // and Internet (4) combined, any other name adding nothing.
  static UNSIGNED16 GetServerTypes(IQXStanConnectionDef* ADef);
  // Protocol and Compress as the legacy connect's option bits.
  static UNSIGNED32 GetConnectOptions(IQXStanConnectionDef* ADef);
  // [//]Server[:Port][/]Database (or the alias path).
  static String BuildConnectionPath(IQXStanConnectionDef* ADef, const String& AAliasPath);
  // "key=value" pairs joined by ";"; every value from the definition is braced when it holds a
  // character the string's syntax gives a meaning (";", "{", "}", "=", or blanks at either end),
  // with "}" doubled, so no value adds a key; ADSAdvanced is appended as given.
  static String BuildConnectionString(IQXStanConnectionDef* ADef, const String& AAliasPath,
                                      const String& AAliasTableType);

  // The base's items; with the library loaded "Client version" and "Client DLL name", and while
  // connected "Server version", "Server collation" and "Connection path".
  int GetItemCount() override;
  void GetItem(int AIndex, String& AName, Variant& AValue, TQXMoniAdapterItemKind& AKind) override;
  TObject* GetCliObj() override { return FConnection.get(); }
  // The engine's last auto-increment value of the session when it has one.
  Variant GetLastAutoGenValue(const String& AName) override;

 protected:
  void InternalConnect() override;
  // The connection path becomes the default and current catalog where these are empty.
  void InternalSetMeta() override;
  void InternalDisconnect() override;
  void InternalPing() override;
  TQXPhysConnectionMetadata* InternalCreateMetadata() override;
  TQXPhysTransaction* InternalCreateTransaction() override;
  TQXPhysCommand* InternalCreateCommand() override;
  // "Events" on servers from 10.0; nothing for any other kind.
  IPtr<IQXPhysEventAlerter> InternalCreateEvent(const String& AEventKind) override;
  IPtr<IQXPhysCommandGenerator> InternalCreateCommandGenerator(IQXPhysCommand* ACommand) override;
  // On a connection of its own, opened with AUserName and AOldPassword; this one stays as it is.
  void InternalChangePassword(const String& AUserName, const String& AOldPassword,
                              const String& ANewPassword) override;
  void InternalTracingChanged() override;
  void InternalExecuteDirect(const String& ASQL, TQXPhysTransaction* ATransaction) override;
  void* InternalGetCliHandle() override;
  // The base's lines, then warnings for a server or an engine older than 10.0.
  void InternalAnalyzeSession(TStrings* AMessages) override;

 private:
  int BaseItemCount() { return TQXPhysConnection::GetItemCount(); }
  // Opens AConnection with ADef: the alias resolved, then the connection string or path.
  void DoConnect(TADSConnection* AConnection, IQXStanConnectionDef* ADef);
  // The password change of AUserName to ANewPassword on AConnection; the trace and any error show
  // the new password as '***'.
  static void ModifyPassword(TADSConnection* AConnection, const String& AUserName, const String& ANewPassword);

  std::unique_ptr<TADSConnection> FConnection;
  std::unique_ptr<TADSDictionary> FDictionary;
  int64_t FServerVersion = 0;
  TQXPhysADSCliHandles FCliHandles = {0};
  String FAliasPath;
  String FAliasTableType;
};

// ---------------------------------------------------------------------------------------------
// Transaction

// Levels are the engine's nested transactions with a savepoint each: an inner level rolls back to
// its savepoint, the outermost commits or rolls back the whole.
class TQXPhysADSTransaction : public TQXPhysTransaction {
  QX_CLASS(TQXPhysADSTransaction, TQXPhysTransaction)
 public:
  using TQXPhysTransaction::TQXPhysTransaction;

 protected:
  void InternalStartTransaction(uint32_t AID) override;
  void InternalCommit(uint32_t AID) override;
  void InternalRollback(uint32_t AID) override;
  // AutoCommit changed: SET TRANSACTION AUTOCOMMIT_ON or _OFF, at once.
  void InternalChanged() override;
  // After a transaction statement in SQL text, the levels follow the engine's transaction count.
  void InternalCheckState(TQXPhysCommand* ACommand, bool ASuccess) override;

 private:
  TQXPhysADSConnection* GetADSConnection() const { return static_cast<TQXPhysADSConnection*>(FConnectionObj); }
};

// ---------------------------------------------------------------------------------------------
// Command

// One bound input parameter.
struct TQXAdsParInfoRec {
  int32_t FAdsParamIndex = -1;
  int32_t FParamIndex = -1;
  UNSIGNED16 FOutSQLDataType = ADS_TYPE_UNKNOWN;
  TQXDataType FDestDataType = TQXDataType::dtUnknown;
  TQXDataType FSrcDataType = TQXDataType::dtUnknown;
  TQXDataType FOutDataType = TQXDataType::dtUnknown;
  TFieldType FSrcFieldType = TFieldType::ftUnknown;
  uint32_t FSrcSize = 0;
  int32_t FSrcPrec = 0;
  int32_t FSrcScale = 0;
  TParamType FParamType = TParamType::ptUnknown;
};

// One result column.
struct TQXAdsColInfoRec {
  String FName;
  int32_t FPos = 0;
  uint32_t FLen = 0;
  int32_t FPrec = 0;
  int32_t FScale = 0;
  UNSIGNED16 FSrcSQLDataType = ADS_TYPE_UNKNOWN;
  UNSIGNED16 FSrcSQLMemoType = 0;
  TQXDataType FSrcDataType = TQXDataType::dtUnknown;
  TQXDataType FDestDataType = TQXDataType::dtUnknown;
  TQXDataAttributes FAttrs;
  TADSVariable* FVar = nullptr;
  uint32_t FQXLen = 0;
  bool FInPK = false;
};

// A command over one engine statement: DDL, transaction and SET statements without parameters run
// directly, everything else is prepared; a result set is a read-only engine cursor.
class TQXPhysADSCommand : public TQXPhysCommand {
  QX_CLASS(TQXPhysADSCommand, TQXPhysCommand)
 public:
  explicit TQXPhysADSCommand(TQXPhysADSConnection* AConnection);
  ~TQXPhysADSCommand() override;

  TObject* GetCliObj() override { return FStmt.get(); }
  TQXPhysADSConnection* GetADSConnection() const { return static_cast<TQXPhysADSConnection*>(FConnectionObj); }
  TADSStatement* GetADSStatement() const { return FStmt.get(); }

  // The engine field type a parameter of ADataType is written as (ADS_TYPE_UNKNOWN for none).
  static UNSIGNED16 DataTypeToADSType(TQXDataType ADataType);
  // The library type of an engine type name (as the catalog procedures report it) with its size
  // and decimals: AAttrs lose the fixed-length and blob marks and gain the searchable one first.
  static void TypeNameToDataType(const String& ATypeName, int32_t ASize, int32_t ADecimals, TQXDataAttributes& AAttrs,
                                 TQXDataType& AType, int32_t& APrec, int32_t& AScale, uint32_t& ALen);
  // The library type of an engine field type with its precision, scale and length; ALen, APrec and
  // AScale as the library counts them.
  void ADSTypeToDataType(UNSIGNED16 AADSType, int32_t ASrcPrec, int32_t ASrcScale, uint32_t ASrcLen,
                         TQXDataType& AType, uint32_t& ALen, int32_t& APrec, int32_t& AScale,
                         TQXDataAttributes& AAttrs);

 protected:
  // Stops the running engine call at its next progress callback.
  void InternalAbort() override;
  void InternalPrepare() override;
  void InternalUnprepare() override;
  bool InternalOpen() override;
  bool InternalNextRecordSet() override { return false; }
  void InternalClose() override;
  void InternalExecute(int ATimes, int AOffset, int& ACount) override;
  bool InternalUseStandardMetadata() override { return false; }
  bool InternalColInfoStart(TQXPhysDataTableInfo& ATabInfo) override;
  bool InternalColInfoGet(TQXPhysDataColumnInfo& AColInfo) override;
  uint32_t InternalFetchRowSet(TQXDatSTable* ATable, TQXDatSRow* AParentRow, uint32_t ARowsetSize) override;

 private:
  bool IsMeta() const { return FMetaInfoKind != TQXPhysMetaInfoKind::mkNone; }
  bool UseDirectExecute() const;
  void SetupStatement(TADSStatement* AStmt);
  void SetupCursor(TADSCursor* ACursor);
  void CreateParamInfos();
  void CreateColInfos();
  void SetParamValue(TQXParam* AParam, int AIndex, const TQXAdsParInfoRec& AInfo, TADSVariable* AVar);
  void SetParamValues(int AIndex);
  // The outputs of the row the execution returned into element AIndex of the output parameters.
  void GetParamValues(int AIndex);
  // Runs the statement once with parameter element AIndex, inside the abort window the caller
  // opened; adds the records it changed to ACount only when it succeeded. A failure names AIndex
  // as its row.
  void ExecuteOnce(int AIndex, int& ACount);
  // The value of a column into ARow's column AColumn (a null left null).
  void StoreColumn(TQXDatSRow* ARow, int AColumn, const TQXAdsColInfoRec& AInfo);

  // Metadata (uQXPhysADS_CommandMeta.cpp). Servers before 10.0 answer with the catalog
  // procedures' rows: one is turned into a row of the kind's structure, added to ATable, or
  // dropped (false).
  bool FetchMetaRow(TQXDatSTable* ATable, TQXDatSRow* AParentRow);
  // Source column AIndex of the current catalog row: null, a text, or a number as a 64-bit
  // integer; a row with fewer columns than its kind reads is a coded error naming the kind.
  Variant MetaSource(int AIndex);
  // The metadata column rule: column 0 numbers the rows, the others take their source's value.
  void StoreMetaColumn(TQXDatSRow* ARow, int AColumn, const TQXAdsColInfoRec& AInfo);
  // Whether the server answers metadata with the catalog procedures' own rows.
  bool LegacyMeta() const;

  std::unique_ptr<TADSStatement> FStmt;
  std::unique_ptr<TADSCursor> FCursor;
  std::vector<TQXAdsParInfoRec> FParInfos;
  std::vector<TQXAdsColInfoRec> FColInfos;
  int FColIndex = 0;
  // The primary-key rows of the table whose indexes are listed (the metadata object's).
  TQXDatSView* FMetainfoAddonView = nullptr;
  // The index or foreign key whose fields are listed, as the command text names it.
  String FMetaObjectName;
};

}  // namespace Quonix
