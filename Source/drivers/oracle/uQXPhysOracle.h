// The Oracle driver: the driver class "Ora" with its connection parameters, the driver link, the
// physical connection over the OCI wrapper (connect string, login, session set-up and information,
// server output, the current schema), the physical transaction over the service's transaction and
// the command over OCI statements and variables.
//
// Files: uQXPhysOracle_Driver.cpp (driver, link), uQXPhysOracle_Connection.cpp (connection),
// uQXPhysOracle_Transaction.cpp (transaction), uQXPhysOracle_Command.cpp (command: prepare,
// execute, cursors, fetch), uQXPhysOracle_Params.cpp (type maps, parameters, column values),
// uQXPhysOracle_CommandLobs.cpp (LOB columns and parameters), uQXPhysOracle_CommandCursors.cpp
// (REF cursors of blocks, nested cursor columns), uQXPhysOracle_StoredProc.cpp (stored procedures).
#pragma once

#include <functional>
#include <memory>
#include <vector>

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
  // "DBMS_ALERT" and "DBMS_PIPE" (any case); none for another kind.
  IPtr<IQXPhysEventAlerter> InternalCreateEvent(const String& AEventKind) override;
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

// ---------------------------------------------------------------------------------------------
// Command

// An Oracle type as the library's: type, attributes, size, precision and scale (the library's
// scale of a date-time is its resolution in milliseconds). A NUMBER is a BCD while it fits the
// BCD limits given, else a formatted BCD.
struct TQXOraTypeInfo {
  TQXDataType FType = TQXDataType::dtUnknown;
  TQXDataAttributes FAttrs;
  uint32_t FLen = 0;
  int FPrec = 0;
  int FScale = 0;
};
TQXOraTypeInfo QXOraTypeToQX(TOCIVarDataType AType, uint32_t ALen, int APrec, int AScale, int AMaxBcdPrecision,
                             int AMaxBcdScale, TQXDataAttributes AAttrs = {});
// The Oracle type that holds a library type (otUnknown: none); ABoolean is the connection's form
// of a boolean.
TOCIVarDataType QXOraTypeOf(TQXDataType AType, bool AFixedLen, TOCIVarDataType ABoolean);

QX_ENUM(TQXOraCommandHasField, hfNChar, hfManyNChars, hfLongData, hfBlob)
using TQXOraCommandHasFields = TQXSet<TQXOraCommandHasField>;
QX_ENUM(TQXOraCommandHasParam, hpHBlobsRet, hpInput, hpOutput, hpCursors, hpLongData, hpManyVLobs)
using TQXOraCommandHasParams = TQXSet<TQXOraCommandHasParam>;

struct TQXOraCrsDataRec;

// One column or parameter as the command sees it: the server's type, the buffer's and the
// library's, and the variable (owned).
struct TQXOraVarInfoRec {
  String FName;     // column name; for a parameter bound by name its placeholder
  String FExtName;  // a column's object type name; a parameter's trace label
  int FPos = 0;     // from 1
  TOCIVarDataType FOSrcType = TOCIVarDataType::otUnknown;
  TOCIVarDataType FOOutputType = TOCIVarDataType::otUnknown;
  TQXDataType FSrcType = TQXDataType::dtUnknown;
  TQXDataType FOutputType = TQXDataType::dtUnknown;
  TQXDataType FDestType = TQXDataType::dtUnknown;
  uint32_t FByteSize = 0;
  uint32_t FLogSize = 0;
  std::unique_ptr<TOCIVariable> FVar;
  TQXDataAttributes FAttrs;
  TOCIVarType FVarType = TOCIVarType::odUnknown;
  // Column part.
  int FPrec = 0, FScale = 0, FADScale = 0;
  // A nested cursor column's cursor, made when it is first described or fetched. It wraps the
  // statement handles of FVar's elements, so it goes first (members go in reverse order).
  std::unique_ptr<TQXOraCrsDataRec> FCrsInfo;
  // Parameter part.
  uint32_t FArrayLen = 0;
  bool FIsCaseSensitive = false;
  bool FIsPLSQLTable = false;
  TParamType FParamType = TParamType::ptUnknown;
  TFieldType FDataType = TFieldType::ftUnknown;
};

// One cursor of the command: its statement and columns. FExecuted: for the base cursor, set by an
// execution and cleared by the open.
struct TQXOraCrsDataRec {
  TQXOraCrsDataRec* FParent = nullptr;
  std::unique_ptr<TOCIStatement> FStmt;
  std::vector<TQXOraVarInfoRec> FColInfos;
  int FColIndex = 0;
  bool FExecuted = false;
  // A REF cursor the last execution left unopened: no columns, no rows.
  bool FUnopened = false;
  TQXOraCommandHasFields FHasFields;
};

// A statement, query or metadata query on an Oracle session: parameters bound as OCI variables
// (arrays of up to ArrayDMLSize rows for DML), the select list fetched into define arrays of the
// rowset size.
class TQXPhysOracleCommand : public TQXPhysCommand {
  QX_CLASS(TQXPhysOracleCommand, TQXPhysCommand)
 public:
  explicit TQXPhysOracleCommand(TQXPhysOracleConnection* AConnection);
  ~TQXPhysOracleCommand() override;
  TObject* GetCliObj() override { return FBase.FStmt.get(); }

 protected:
  void InternalAbort() override;
  void InternalPrepare() override;
  void InternalUnprepare() override;
  bool InternalOpen() override;
  bool InternalNextRecordSet() override;
  void InternalClose() override;
  void InternalExecute(int ATimes, int AOffset, int& ACount) override;
  bool InternalColInfoStart(TQXPhysDataTableInfo& ATabInfo) override;
  bool InternalColInfoGet(TQXPhysDataColumnInfo& AColInfo) override;
  uint32_t InternalFetchRowSet(TQXDatSTable* ATable, TQXDatSRow* AParentRow, uint32_t ARowsetSize) override;
  bool InternalMayHaveNextRecordSet() override { return FRefCrsInfos.size() > 1; }

 private:
  TQXPhysOracleConnection* GetOraConnection() const;
  TOCITransaction* GetOCITransaction() const;
  TOCIVarDataType OraTypeOf(TQXDataType AType, bool AFixedLen) const;
  TQXOraTypeInfo MapOraType(TOCIVarDataType AType, uint32_t ALen, int APrec, int AScale,
                            TQXDataAttributes AAttrs = {});
  // A statement of the command's own, or one around a cursor handle the server gave.
  std::unique_ptr<TOCIStatement> NewStatement(OCIStmt* AHandle = nullptr);
  static void ReleaseCursor(TQXOraCrsDataRec& ACrs);
  // Parameters (uQXPhysOracle_Params.cpp).
  int BatchSize();
  void CreateParamInfos();
  void CheckParamInfos();
  // The values of the parameter rows AOffset .. ATimes - 1 into elements 0 .. ATimes - AOffset - 1.
  void SetParamValues(int ATimes, int AOffset);
  // AReturned: into the LOB a statement returned (see SetReturnedLobValues).
  void SetParamValue(TQXOraVarInfoRec& AInfo, TQXParam* AParam, int AValueIndex, ub4 AElement,
                     bool AReturned = false);
  // After an execution on a client before 8.1: the values of the rows AOffset .. ATimes - 1 of the
  // LOB inputs into the locators the statement returned for them.
  void SetReturnedLobValues(int ATimes, int AOffset);
  // The output elements 0 .. ATimes - AOffset - 1 into the values of the rows AOffset .. ATimes - 1.
  void GetParamValues(int ATimes, int AOffset);
  void GetParamValue(TQXOraVarInfoRec& AInfo, TQXParam* AParam, int AValueIndex, ub4 AElement);
  void StoreColumn(TQXDatSRow* ARow, int AColumn, TQXOraVarInfoRec& AInfo, ub4 AElement);
  void StoreMetaColumn(TQXDatSRow* ARow, int AColumn, int AIndex, ub4 AElement);
  // LOB values (uQXPhysOracle_CommandLobs.cpp).
  struct TLobRead {
    void* FData = nullptr;
    ub4 FBytes = 0;
  };
  // The locator of a non-null element; none for null.
  std::unique_ptr<TOCILobLocator> ElementLocator(TQXOraVarInfoRec& AInfo, ub4 AElement);
  // The whole LOB into the room ARoom answers for the bytes it needs.
  TLobRead ReadLob(TOCILobLocator& ALob, const std::function<void*(ub4)>& ARoom);
  // A CLOB of a client set other than UTF-8: its text is recoded to and from the process's.
  bool LobRecoded(const TQXOraVarInfoRec& AInfo) const;
  // The whole LOB in the command's buffer, recoded.
  TLobRead ReadLobValue(TQXOraVarInfoRec& AInfo, TOCILobLocator& ALob);
  void StoreLobColumn(TQXDatSRow* ARow, int AColumn, TQXOraVarInfoRec& AInfo, ub4 AElement);
  // ALength: characters of a wide type, bytes otherwise. Error 1307 for a file; the capability
  // error for an element without a LOB to write. AReturned: the element holds the row's LOB the
  // statement returned, which the value replaces.
  void WriteLobValue(TQXOraVarInfoRec& AInfo, ub4 AElement, const void* AData, uint32_t ALength,
                     bool AReturned = false);
  void GetLobParamValue(TQXOraVarInfoRec& AInfo, TQXParam* AParam, int AValueIndex, ub4 AElement);
  // Cursors (uQXPhysOracle_Command.cpp).
  void DefineColumns(TQXOraCrsDataRec& ACrs);
  void BindDefines(TQXOraCrsDataRec& ACrs, ub4 ARows);
  ub4 RowsPerFetch(const TQXOraCrsDataRec& ACrs);
  bool CommitFlag();
  void RunStatement(ub4 ARows, int AOffset, bool AExact, int& ACount);
  void CheckAfterExecute();
  // Stored procedures (uQXPhysOracle_StoredProc.cpp).
  bool IsStoredProc() const;
  // The text of the call: the describer's block with fiMeta, else a plain call.
  void PrepareStoredProc();
  void DescribeStoredProc(const TQXPhysParsedName& AName);
  // One parameter of the described routine, added to the parameters.
  void DefineParam(const String& AName, TOCIVarType AVarType, TOCIVarDataType AType, ub4 ASize, int APrec,
                   int AScale, bool AIsTable, bool AIsResult);
  // No cursor to describe or fetch: 1308 for a routine of no parameters called without fiMeta,
  // else 1305.
  [[noreturn]] void NoCursorError();
  // REF cursors (uQXPhysOracle_CommandCursors.cpp).
  void CreateRefCursors();
  void RenewRefCursors();
  // The active cursor or, past those left unopened, the next one; false past the last.
  bool OpenRefCursor();
  void ReleaseRefCursors();
  // Nested cursor columns (uQXPhysOracle_CommandCursors.cpp). The column's cursor, made and its
  // columns defined on the handle of the parent's first row (fetched now when none waits);
  // false when the parent has no row to describe it by.
  bool DescribeNestedCursor(TQXOraCrsDataRec& AParent, TQXOraVarInfoRec& AInfo);
  // AInfo's cursor record on AHandle, its columns defined.
  void MakeNestedCursor(TQXOraVarInfoRec& AInfo, OCIStmt* AHandle);
  // The rows of the nested cursor of element AElement into the column's nested table, under ARow.
  void FetchNestedRows(TQXDatSRow* ARow, int AColumn, TQXOraVarInfoRec& AInfo, ub4 AElement);
  uint32_t FetchBatch(TQXDatSTable* ATable, TQXDatSRow* AParentRow, TQXOraCrsDataRec& ACrs, ub4 ARows,
                      const std::vector<std::pair<int, int>>& ATargets);

  TQXOraCrsDataRec FBase;
  std::vector<TQXOraCrsDataRec*> FCrsInfos;
  std::vector<std::unique_ptr<TQXOraCrsDataRec>> FRefCrsInfos;
  TQXOraCrsDataRec* FCurrentCrsInfo = nullptr;
  // The cursors whose description a nested one interrupted.
  std::vector<TQXOraCrsDataRec*> FInfoStack;
  std::vector<TQXOraVarInfoRec> FParInfos;
  int FActiveCrs = -1;
  bool FCursorCanceled = true;
  bool FBindVarsDirty = false;
  TQXOraCommandHasParams FHasParams;
};

}  // namespace Quonix
