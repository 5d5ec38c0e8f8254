// The Oracle driver: the driver class "Ora" with its connection parameters, the driver link, the
// physical connection over the OCI wrapper (connect string, login, session set-up and information,
// server output, the current schema) and the physical transaction over the service's transaction.
//
// Files: uQXPhysOracle_Driver.cpp (driver, link), uQXPhysOracle_Connection.cpp (connection),
// uQXPhysOracle_Transaction.cpp (transaction).
#pragma once

#include <memory>

#include "uQXPhysManager.h"
#include "uQXPhysManager_Connection.h"
#include "uQXPhysManager_Transaction.h"
#include "uQXPhysOracleWrapper.h"

namespace Quonix {

// ---------------------------------------------------------------------------------------------
// Driver and link

// The driver "Ora". Its client library object lives as long as the driver; the manager loads it
// at the driver's first use with the definition's VendorHome, VendorLib, NLSLang and TNSAdmin.
class TQXPhysOracleDriver : public TQXPhysDriver {
  QX_PHYS_DRIVER_CLASS(TQXPhysOracleDriver, TQXPhysDriver)
 public:
  TQXPhysOracleDriver(TQXPhysManager* AManager, IQXStanDefinition* ADriverDef);
  ~TQXPhysOracleDriver() override;
  static String GetBaseDriverID() { return u"Ora"; }

  TObject* GetCliObj() override { return FLib.get(); }
  TOCILib* GetLib() const { return FLib.get(); }
  // The base's rows (Database as the names file's services, login position 2), then eight of the
  // driver's.
  int GetConnParamCount(TStrings* AKeys) override;
  void GetConnParams(TStrings* AKeys, int AIndex, String& AName, String& AType, String& ADefVal, String& ACaption,
                     int& ALoginIndex) override;
  // The services of the names file, the client loaded for the listing (and vacated after it, also
  // when it fails).
  void GetTNSServices(TStrings* AList);

 protected:
  void InternalLoad() override;
  void InternalUnload() override;
  TQXPhysConnection* InternalCreateConnection(TQXPhysConnectionHost* AConnHost) override;

 private:
  std::unique_ptr<TOCILib> FLib;
};

// The component an application drops in to get the Oracle driver; NLSLang and TNSAdmin go into
// the driver definition it configures.
class TQXPhysOracleDriverLink : public TQXPhysDriverLink {
  QX_COMPONENT_CLASS(TQXPhysOracleDriverLink, TQXPhysDriverLink)
 public:
  explicit TQXPhysOracleDriverLink(TComponent* AOwner = nullptr);
  String GetBaseDriverID() override;
  bool IsConfigured() override;
  void ApplyTo(IQXStanDefinition* ADef) override;
  // The Oracle homes of the machine.
  void GetOracleHomes(TStrings* AList);
  // The names file's services ("<LOCAL>" first), the manager opened and the driver employed for it.
  void GetTNSServices(TStrings* AList);

  const String& GetNLSLang() const { return FNLSLang; }
  void SetNLSLang(const String& AValue) { FNLSLang = AValue; }
  const String& GetTNSAdmin() const { return FTNSAdmin; }
  void SetTNSAdmin(const String& AValue) { FTNSAdmin = AValue; }

 private:
  String FNLSLang;
  String FTNSAdmin;
};

// ---------------------------------------------------------------------------------------------
// Connection

// The raw handles of a connected session, lent to another library or connection that shares it.
struct TQXPhysOracleCliHandles {
  OCIEnv* FEnv = nullptr;
  OCISvcCtx* FService = nullptr;
  OCIServer* FServer = nullptr;
  OCISession* FSession = nullptr;
  OCITrans* FTransaction = nullptr;
  OCIError* FError = nullptr;
  const char16_t* FCharsetName = nullptr;
  ub2 FExplicitCharsetID = 0;
  bool FByteSemantic = false;
};

// What a Database text names: "user/password@server AS mode" with every piece optional.
struct TQXOraConnectString {
  String User;
  String Password;
  String Server;
  String Mode;
};

// Reads ADatabase: with "@" or " AS " (any case) the mode after the last " AS ", the server after
// the last "@" before it (which may hold ":" and "/": host:port/service), the password after the
// first "/" of what is left and the user before it, each trimmed; a text with neither is the
// server whole (an alias or an easy-connect string).
TQXOraConnectString QXOraReadConnectString(const String& ADatabase);
// ADatabase with the password of its user part (see QXOraReadConnectString) shown as "*****".
String QXOraMaskConnectString(const String& ADatabase);
// The OCI credential mode of a mode text: SysDBA 2, SysOper 4, any other 0.
ub4 QXOraAuthMode(const String& AMode);

// One session. Connected means the environment exists.
class TQXPhysOracleConnection : public TQXPhysConnection {
  QX_CLASS(TQXPhysOracleConnection, TQXPhysConnection)
 public:
  TQXPhysOracleConnection(TQXPhysDriver* ADriverObj, TQXPhysConnectionHost* AConnHost);
  ~TQXPhysOracleConnection() override;

  TOCILib* GetLib() const;
  TOCIEnv* GetEnv() const { return FEnv.get(); }
  TOCIService* GetService() const { return FService.get(); }
  TOCISession* GetSession() const { return FSession.get(); }
  TOCIServer* GetServer() const { return FServer.get(); }
  int64_t GetServerVersion() const { return FServerVersion; }
  bool GetUseDBAViews() const { return FUseDBAViews; }
  char16_t GetDecimalSep() const { return FDecimalSep; }
  TOCIVarDataType GetBooleanFormat() const { return FBooleanFormat; }
  const String& GetDBCharacterSet() const { return FDBCharacterSet; }
  const String& GetNDBCharacterSet() const { return FNDBCharacterSet; }

  // Runs ASQL once on a statement of its own.
  void ExecuteDirect(const String& ASQL) { InternalExecuteDirect(ASQL, nullptr); }

  // Before an execution: DBMS_OUTPUT enabled (with the size) or disabled when the resource options
  // changed since the last time.
  void UpdateServerOutput();
  // After DML or a block, while server output is on: the lines waiting, as server-output items of
  // the environment's messages. A failure to read them never fails the execution that produced
  // them: it ends the reading and is kept as an item of its own.
  void FetchServerOutput();
  // After ALTER SESSION: the schema the session works in now.
  void UpdateCurrentSchema();

  // The base's items; with the client loaded five of its own, with a session seven more.
  int GetItemCount() override;
  void GetItem(int AIndex, String& AName, Variant& AValue, TQXMoniAdapterItemKind& AKind) override;
  TObject* GetCliObj() override { return FService.get(); }

 protected:
  void InternalConnect() override;
  void InternalSetMeta() override;
  void InternalDisconnect() override;
  void InternalPing() override;
  TQXPhysConnectionMetadata* InternalCreateMetadata() override;
  TQXPhysTransaction* InternalCreateTransaction() override;
  TQXPhysCommand* InternalCreateCommand() override;
  IPtr<IQXPhysCommandGenerator> InternalCreateCommandGenerator(IQXPhysCommand* ACommand) override;
  void InternalChangePassword(const String& AUserName, const String& AOldPassword,
                              const String& ANewPassword) override;
  void InternalTracingChanged() override;
  void InternalExecuteDirect(const String& ASQL, TQXPhysTransaction* ATransaction) override;
  void* InternalGetCliHandle() override;
  void InternalAnalyzeSession(TStrings* AMessages) override;

 private:
  // A statement of the connection's own on the session, freed in every case.
  std::unique_ptr<TOCIStatement> NewStatement(const String& ASQL);
  void SetUpSession(IQXStanConnectionDef* ADef);
  int BaseItemCount();

  std::unique_ptr<TOCIEnv> FEnv;
  std::unique_ptr<TOCIService> FService;
  std::unique_ptr<TOCISession> FSession;
  std::unique_ptr<TOCIServer> FServer;
  TQXPhysOracleCliHandles FCliHandles;
  int64_t FServerVersion = 900010101;
  bool FUseDBAViews = false;
  char16_t FDecimalSep = u'.';
  String FDBCharacterSet;
  String FNDBCharacterSet;
  TOCIVarDataType FBooleanFormat = TOCIVarDataType::otInteger;
  bool FLastServerOutput = false;
  int FLastServerOutputSize = 0;
};

// ---------------------------------------------------------------------------------------------
// Transaction

// The base's transaction over one TOCITransaction of the connection's service: the isolation as
// the OCI mode, the implicit start of DML outside a transaction.
class TQXPhysOracleTransaction : public TQXPhysTransaction {
  QX_CLASS(TQXPhysOracleTransaction, TQXPhysTransaction)
 public:
  using TQXPhysTransaction::TQXPhysTransaction;
  ~TQXPhysOracleTransaction() override;

  TOCITransaction* GetOCITransaction() const { return FTransaction.get(); }
  TObject* GetCliObj() override { return FTransaction.get(); }
  // While connecting over shared handles: wraps the lender's transaction handle (asserted to be
  // the first object).
  void AttachHandle(OCITrans* AHandle);
  // The OCI mode of the options: tmReadOnly when read-only, else by the isolation.
  static TOCITransactionMode ModeOf(TQXTxOptions* AOptions);

 protected:
  void InternalStartTransaction(uint32_t AID) override;
  void InternalCommit(uint32_t AID) override;
  void InternalRollback(uint32_t AID) override;
  void InternalAllocHandle() override;
  void InternalReleaseHandle() override;
  void InternalSelect() override;
  void InternalCheckState(TQXPhysCommand* ACommand, bool ASuccess) override;

 private:
  TQXPhysOracleConnection* GetOraConnection() const;
  std::unique_ptr<TOCITransaction> FTransaction;
};

}  // namespace Quonix
