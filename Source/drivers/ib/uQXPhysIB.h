// The InterBase/Firebird driver: the driver class with its connection parameters, the driver link,
// the physical connection that attaches to (or creates) a database through the client library and
// tells the server's product and version, and the physical transaction over the client's
// transaction calls.
//
// Files: uQXPhysIB_Driver.cpp (driver, link), uQXPhysIB_Connection.cpp (connection),
// uQXPhysIB_Transaction.cpp (transaction).
//
// Commands are not made yet: InternalCreateCommand raises error 303, and what the driver runs
// itself (the password change) goes through the connection's direct execution.
#pragma once

#include <memory>

#include "uQXPhysManager.h"
#include "uQXPhysManager_Connection.h"
#include "uQXPhysManager_Transaction.h"
#include "uQXPhysIBWrapper.h"

namespace Quonix {

// ---------------------------------------------------------------------------------------------
// Driver and link

// The driver "IB". Its client library object lives as long as the driver; the manager loads it at
// the driver's first use.
class TQXPhysIBDriver : public TQXPhysDriver {
  QX_PHYS_DRIVER_CLASS(TQXPhysIBDriver, TQXPhysDriver)
 public:
  TQXPhysIBDriver(TQXPhysManager* AManager, IQXStanDefinition* ADriverDef);
  ~TQXPhysIBDriver() override;
  static String GetBaseDriverID() { return u"IB"; }

  TObject* GetCliObj() override { return FLib.get(); }
  TIBLib* GetLib() const { return FLib.get(); }
  // The base's rows (Database as a file choice at login position 2), then the eleven rows of the
  // driver.
  int GetConnParamCount(TStrings* AKeys) override;
  void GetConnParams(TStrings* AKeys, int AIndex, String& AName, String& AType, String& ADefVal, String& ACaption,
                     int& ALoginIndex) override;

 protected:
  // Loads the client named by the definition's VendorHome and VendorLib (else the first default).
  void InternalLoad() override;
  void InternalUnload() override;
  TQXPhysConnection* InternalCreateConnection(TQXPhysConnectionHost* AConnHost) override;

 private:
  std::unique_ptr<TIBLib> FLib;
};

// The component an application drops in to get the InterBase/Firebird driver. Its constructor
// lives in the driver's library, so that a program that names only the link still loads the
// library (and with it the driver's registration).
class TQXPhysIBDriverLink : public TQXPhysDriverLink {
  QX_COMPONENT_CLASS(TQXPhysIBDriverLink, TQXPhysDriverLink)
 public:
  explicit TQXPhysIBDriverLink(TComponent* AOwner = nullptr);
  String GetBaseDriverID() override;
};

// ---------------------------------------------------------------------------------------------
// Connection

// What the connection lends another library that shares its session, and what it takes over from
// one: the attachment and the transaction that comes with it.
struct TQXPhysIBCliHandles {
  isc_db_handle FDatabase = 0;
  isc_tr_handle FTransaction = 0;
};

// The database path of a definition: Database as written, or rewritten for the server by Protocol
// ("NetBEUI": \\server\path, "SPX": server@path, "TCPIP" or a server without a protocol:
// server:path).
String QXIBDatabasePath(IQXStanConnectionDef* ADef);
// The "name=value" lines of the database parameter block of a definition: IBAdvanced's entries,
// then instance, login (or "trusted_auth" for OSAuthent, without user and password), role,
// character set, page size and the dialect.
void QXIBDatabaseParams(IQXStanConnectionDef* ADef, int ADialect, TStrings* AParams);
// The server's product by its version text: Firebird, else InterBase (by name or a "WI-V"
// build), else Yaffil.
TQXPhysIBBrand QXIBServerBrand(const String& AVersion);

// One attachment. Connected means the wrapper database exists.
class TQXPhysIBConnection : public TQXPhysConnection {
  QX_CLASS(TQXPhysIBConnection, TQXPhysConnection)
 public:
  TQXPhysIBConnection(TQXPhysDriver* ADriverObj, TQXPhysConnectionHost* AConnHost);
  ~TQXPhysIBConnection() override;

  TIBEnv* GetEnv() const { return FEnv.get(); }
  TIBDatabase* GetIBDatabase() const { return FDatabase.get(); }
  TIBLib* GetLib() const;
  int GetDialect() const { return FDialect; }
  int64_t GetServerVersion() const { return FServerVersion; }
  TQXPhysIBBrand GetServerBrand() const { return FServerBrand; }
  bool GetExtendedMetadata() const { return FExtendedMetadata; }
  // The transaction the metadata commands run in (made at the first connect): read-only, read
  // committed, auto-committing.
  IQXPhysTransaction* GetMetaTransaction() const { return FMetaTransaction.Get(); }
  // The transaction handle a borrowed session came with; the first transaction takes it.
  isc_tr_handle TakeSharedTransaction() { return std::exchange(FSharedTransaction, 0); }

  // Runs ASQL in the default transaction (one of its own, committed, when that does not run).
  void ExecuteDirect(const String& ASQL) { InternalExecuteDirect(ASQL, nullptr); }

  // The base's items; with the environment "Brand", "Client version", "Client DLL name", and
  // while attached "Server version".
  int GetItemCount() override;
  void GetItem(int AIndex, String& AName, Variant& AValue, TQXMoniAdapterItemKind& AKind) override;
  TObject* GetCliObj() override { return FDatabase.get(); }

 protected:
  void InternalConnect() override;
  // Drops the database when DropDatabase says so, on the orderly close of a live attachment only.
  void InternalDisconnect() override;
  void InternalPing() override;
  TQXPhysConnectionMetadata* InternalCreateMetadata() override;
  TQXPhysTransaction* InternalCreateTransaction() override;
  // Error 303: the command is not built yet.
  TQXPhysCommand* InternalCreateCommand() override;
  IPtr<IQXPhysCommandGenerator> InternalCreateCommandGenerator(IQXPhysCommand* ACommand) override;
  // ALTER USER on a Firebird 2.5 or later server; its trace shows the password masked.
  void InternalChangePassword(const String& AUserName, const String& AOldPassword,
                              const String& ANewPassword) override;
  void InternalTracingChanged() override;
  void InternalExecuteDirect(const String& ASQL, TQXPhysTransaction* ATransaction) override;
  void* InternalGetCliHandle() override;
  // The base's lines, then a warning when the client is of the other product than the server.
  void InternalAnalyzeSession(TStrings* AMessages) override;

 private:
  // Runs ASQL through the client's immediate execution in ATransaction (the default one when
  // null); the trace shows ATraceSQL when given.
  void ExecuteImmediate(const String& ASQL, TQXPhysTransaction* ATransaction, const String& ATraceSQL);
  String ServerVersionText();
  int BaseItemCount();

  std::unique_ptr<TIBEnv> FEnv;
  std::unique_ptr<TIBDatabase> FDatabase;
  int FDialect = 3;
  int64_t FServerVersion = 0;
  TQXPhysIBBrand FServerBrand = TQXPhysIBBrand::ibFirebird;
  isc_tr_handle FSharedTransaction = 0;
  TQXPhysIBCliHandles FCliHandles;
  bool FExtendedMetadata = false;
  IPtr<IQXPhysTransaction> FMetaTransaction;
};

// ---------------------------------------------------------------------------------------------
// Transaction

// The options as transaction parameter words of a TIBTransaction; the client's start, commit and
// rollback calls (commits and rollbacks that end the transaction disconnect its commands first);
// automatic start before a command prepares and stop after it ran.
class TQXPhysIBTransaction : public TQXPhysTransaction {
  QX_CLASS(TQXPhysIBTransaction, TQXPhysTransaction)
 public:
  using TQXPhysTransaction::TQXPhysTransaction;
  ~TQXPhysIBTransaction() override;

  TIBTransaction* GetIBTransaction() const { return FTransaction.get(); }
  // The words of AOptions (and the connection's lock wait) into AWords: "read" or "write", the
  // isolation, "wait" or "nowait", unless Params says them, then each line of Params, replacing
  // a word of the same name.
  static void BuildParams(TQXTxOptions* AOptions, bool ALockWait, TStrings* AWords);

  int GetItemCount() override;
  void GetItem(int AIndex, String& AName, Variant& AValue, TQXMoniAdapterItemKind& AKind) override;
  TObject* GetCliObj() override { return FTransaction.get(); }

 protected:
  void InternalStartTransaction(uint32_t AID) override;
  void InternalCommit(uint32_t AID) override;
  void InternalRollback(uint32_t AID) override;
  void InternalChanged() override;
  void InternalAllocHandle() override;
  void InternalReleaseHandle() override;
  void InternalNotify(TQXPhysTxNotification ANotification, TQXPhysCommand* ACommand) override;

 private:
  TQXPhysIBConnection* GetIBConnection() const;
  std::unique_ptr<TIBTransaction> FTransaction;
  // The serial ID of the level this object started by itself; 0 when none.
  uint32_t FIDAutoStarted = 0;
};

}  // namespace Quonix
