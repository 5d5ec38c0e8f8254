// The SQLite driver: the driver class with its connection parameters, the physical connection
// that opens and configures one database, the physical transaction, and how a column's declared
// type text becomes one of the library's data types.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "uQXDatSManager.h"
#include "uQXPhysManager.h"
#include "uQXPhysManager_Connection.h"
#include "uQXPhysManager_Transaction.h"
#include "uQXStanParam.h"
#include "uQXPhysSQLiteWrapper.h"
#include "uQXStanOption.h"

namespace Quonix {

// Reads a declared type text as a data type with attributes, length, precision and scale. A
// column name "name::type" forces the type: the text after "::" replaces ATypeName and the text
// before it is the base column name (otherwise AColName). The type text is a base type, an
// optional modifier after the first blank ("UNSIGNED" also before the base type) and optional
// arguments in parentheses: one number is the length of text and binary types or the precision
// of numeric ones, two are precision and scale; arguments that are not such numbers count as
// absent. ABaseTypeName is the upper-cased base type. The limits between string and large-object
// types and between BCD types come from AOptions' format options (MaxStringSize, MaxBcdPrecision,
// MaxBcdScale). A type the rules do not know is a wide string.
void QXSQLiteTypeName2QXDataType(IQXStanOptions* AOptions, const String& AColName, const String& ATypeName,
                                 String& ABaseColName, String& ABaseTypeName, TQXDataType& AType,
                                 TQXDataAttributes& AAttrs, uint32_t& ALen, int32_t& APrec, int32_t& AScale);
// The same, then the connection's StringFormat: etString (ANSI) makes the wide text types 8-bit,
// etUString (Unicode) the 8-bit ones wide; any other (Choose) keeps the result.
void QXSQLiteTypeName2QXDataType(IQXStanOptions* AOptions, TSQLiteExtDataType AStringFormat, const String& AColName,
                                 const String& ATypeName, String& ABaseColName, String& ABaseTypeName,
                                 TQXDataType& AType, TQXDataAttributes& AAttrs, uint32_t& ALen, int32_t& APrec,
                                 int32_t& AScale);

// The conversion kind that carries values of a column or parameter of data type AType; GUIDs
// travel as the connection's GUID format (etString or etBlob); etUnknown for types that no kind
// carries.
TSQLiteExtDataType QXSQLiteDataType2ExtDataType(TQXDataType AType, TSQLiteExtDataType AGUIDFormat);
// The data type of the values a conversion kind delivers for a column or parameter of data type
// ADestType: etInteger gives dtUInt64 for the unsigned types, else dtInt64.
TQXDataType QXSQLiteExtDataType2DataType(TSQLiteExtDataType AKind, TQXDataType ADestType);

// ---------------------------------------------------------------------------------------------
// Driver, link, connection and transaction

// Error codes of the connection: a connection parameter whose value cannot be used (its name, the
// value and what is allowed), and encryption asked for where no password keys the new database.
constexpr int C_QXSQLiteBadConnParam = 1606;
constexpr int C_QXSQLiteEncryptNoPassword = 1607;

// The key the codec is given for APassword: "<Encrypt>:<password>" when the definition names a
// cipher in Encrypt (not "No", any case) and the password is not empty and holds no ":" of its
// own; else the password as it is.
String QXSQLiteMergePassword(IQXStanConnectionDef* ADef, const String& APassword);

// The driver "SQLite". Its library object lives as long as the driver; the manager loads it at
// the driver's first use.
class TQXPhysSQLiteDriver : public TQXPhysDriver {
  QX_PHYS_DRIVER_CLASS(TQXPhysSQLiteDriver, TQXPhysDriver)
 public:
  TQXPhysSQLiteDriver(TQXPhysManager* AManager, IQXStanDefinition* ADriverDef);
  ~TQXPhysSQLiteDriver() override;
  static String GetBaseDriverID() { return u"SQLite"; }

  TObject* GetCliObj() override { return FLib.get(); }
  TSQLiteLib* GetLib() const { return FLib.get(); }
  // The base's rows (Database as a file chooser at login index 0, User_Name hidden from the login
  // dialog, Password at login index 1), then the 16 SQLite rows.
  int GetConnParamCount(TStrings* AKeys) override;
  void GetConnParams(TStrings* AKeys, int AIndex, String& AName, String& AType, String& ADefVal, String& ACaption,
                     int& ALoginIndex) override;

 protected:
  // Loads the engine named by the definition's VendorHome and VendorLib (else the system one).
  void InternalLoad() override;
  void InternalUnload() override;
  TQXPhysConnection* InternalCreateConnection(TQXPhysConnectionHost* AConnHost) override;

 private:
  std::unique_ptr<TSQLiteLib> FLib;
};

// The component an application drops in to get the SQLite driver. Its constructor lives in the
// driver's library, so that a program that names only the link still loads the library (and with
// it the driver's registration) when its linker drops libraries it takes no symbol from.
class TQXPhysSQLiteDriverLink : public TQXPhysDriverLink {
  QX_COMPONENT_CLASS(TQXPhysSQLiteDriverLink, TQXPhysDriverLink)
 public:
  explicit TQXPhysSQLiteDriverLink(TComponent* AOwner = nullptr);
  String GetBaseDriverID() override;
};

// One SQLite database. Connected means the database object exists (and, unless it is made over a
// shared handle, is open). Every parameter that reaches a PRAGMA statement is checked before
// anything runs: integers for CacheSize and BusyTimeout, the listed choices for the modes, and one
// statement per SQLiteAdvanced item.
class TQXPhysSQLiteConnection : public TQXPhysConnection {
  QX_CLASS(TQXPhysSQLiteConnection, TQXPhysConnection)
 public:
  using TQXPhysConnection::TQXPhysConnection;
  ~TQXPhysSQLiteConnection() override;

  TSQLiteDatabase* GetSQLiteDatabase() const { return FDatabase.get(); }
  TSQLiteExtDataType GetStringFormat() const { return FStringFormat; }
  TSQLiteExtDataType GetGuidFormat() const { return FGuidFormat; }
  TSQLiteExtDataType GetDateTimeFormat() const { return FDateTimeFormat; }

  // The base's items, then "DLL", "Client version", "Compile options" while the driver is loaded
  // and, with an open database, "Total changes", "Database encoding", "Encryption mode" and
  // "Cache size".
  int GetItemCount() override;
  void GetItem(int AIndex, String& AName, Variant& AValue, TQXMoniAdapterItemKind& AKind) override;
  TObject* GetCliObj() override { return FDatabase.get(); }
  // The last insert row id for an empty name while connected; else the base's.
  Variant GetLastAutoGenValue(const String& AName) override;

  // The definition's MetaDefCatalog, else "MAIN".
  String GetDefaultCatalog() override;

  // Runs every command of ASQL in turn; result rows are not fetched. The busy timeout applies
  // only under LockWait, and always while connecting.
  void ExecuteDirect(const String& ASQL) { InternalExecuteDirect(ASQL, nullptr); }
  // Runs ASQL, a single command that takes no lock (a savepoint command inside an open
  // transaction), through a statement kept prepared for that text while the database is open:
  // for the few texts a session repeats often, as a fresh prepare costs more than the step.
  void ExecuteKept(const String& ASQL);
  // The prepared statement of the last literal INSERT shape a command let go (one at a time): the
  // next command of the same shape takes it instead of preparing again. Null for another shape.
  std::unique_ptr<TSQLiteStatement> TakeShapeStatement(const String& AShape, TObject* AOwner);
  void KeepShapeStatement(const String& AShape, std::unique_ptr<TSQLiteStatement> AStmt);
  // The busy timeout while AOptions' LockWait is on, else none; while connecting always the busy
  // timeout: a connect has no row lock to give up on, only a file another process writes.
  void ApplyBusyTimeout(IQXStanOptions* AOptions);

 protected:
  void InternalConnect() override;
  void InternalDisconnect() override;
  void InternalPing() override {}
  TQXPhysConnectionMetadata* InternalCreateMetadata() override;
  TQXPhysTransaction* InternalCreateTransaction() override;
  IPtr<IQXPhysEventAlerter> InternalCreateEvent(const String& AEventKind) override;
  TQXPhysCommand* InternalCreateCommand() override;
  IPtr<IQXPhysCommandGenerator> InternalCreateCommandGenerator(IQXPhysCommand* ACommand) override;
  void InternalChangePassword(const String& AUserName, const String& AOldPassword,
                              const String& ANewPassword) override;
  void InternalTracingChanged() override;
  void InternalExecuteDirect(const String& ASQL, TQXPhysTransaction* ATransaction) override;
  String InternalGetCurrentCatalog() override { return u"MAIN"; }
  void* InternalGetCliHandle() override { return FDatabase ? FDatabase->GetDBHandle() : nullptr; }

 private:
  std::unique_ptr<TSQLiteDatabase> FDatabase;
  // The statements of ExecuteKept by text; declared after FDatabase, so they go first.
  std::vector<std::pair<String, std::unique_ptr<TSQLiteStatement>>> FKept;
  std::mutex FShapeLock;  // commands of other threads may let go of theirs meanwhile
  String FShape;
  std::unique_ptr<TSQLiteStatement> FShapeStmt;
  TSQLiteExtDataType FStringFormat = TSQLiteExtDataType::etUnknown;
  TSQLiteExtDataType FGuidFormat = TSQLiteExtDataType::etString;
  TSQLiteExtDataType FDateTimeFormat = TSQLiteExtDataType::etString;
  int FBusyTimeout = 10000;
  bool FConnecting = false;

  TSQLiteLib* GetLib() const;
  // The base's item count.
  int BaseItemCount();
  // Refuses Encrypt without a password where the open would create the database.
  void CheckEncryptedCreate(IQXStanConnectionDef* ADef, const String& AFileName, const String& APassword);
  // Runs ASQL, which must be exactly one statement (else error C_QXSQLiteBadConnParam for AParam).
  void ExecuteSingle(const String& ASQL, const String& AParam);
};

// ---------------------------------------------------------------------------------------------
// Command

// What a statement's text holds and how far its execution went: more than one command; the
// execution already moved on to a following command; and that move found a result set.
QX_ENUM(TQXSQLiteStatementProp, cpBatch, cpOnNextResult, cpOnNextResultValue)
using TQXSQLiteStatementProps = TQXSet<TQXSQLiteStatementProp>;

// One parameter or result column of the command's current statement and how its values travel.
struct TQXSQLiteVarInfoRec {
  // The column name, or the parameter's name as the engine reports it (with its prefix).
  String FName;
  String FOriginDBName, FOriginTabName, FOriginColName;
  // Result column: 1-based position. Parameter: index in the command's parameters, -1 for none.
  int FPos = -1;
  TFieldType FSrcFieldType = TFieldType::ftUnknown;
  uint32_t FSize = 0;
  int32_t FPrec = 0, FScale = 0;
  TQXDataAttributes FAttrs;
  // From the declared type (or the parameter); after the format options' map rules; the type
  // the conversion kind delivers or takes.
  TQXDataType FSrcDataType = TQXDataType::dtUnknown;
  TQXDataType FDestDataType = TQXDataType::dtUnknown;
  TQXDataType FOutDataType = TQXDataType::dtUnknown;
  String FSrcTypeName;
  TSQLiteExtDataType FOutSQLDataType = TSQLiteExtDataType::etUnknown;
  // The value object, owned by the statement's variable lists; nil for a column not fetched.
  TSQLiteStmtVar* FVar = nullptr;
  TParamType FParamType = TParamType::ptUnknown;
  TQXDataOptions FOpts;
  // A parameter's precision when it was described: a later change makes the statement stale.
  int32_t FParamPrec = 0;
};

// One preprocessed SQL text run on a SQLite connection. Several commands in one text run one
// after the other, each result set in turn. An INSERT executed for many rows goes to the engine
// as INSERTs of many row constructors each, as many as the engine's variable limit and
// ArrayDMLSize allow.
class TQXPhysSQLiteCommand : public TQXPhysCommand {
  QX_CLASS(TQXPhysSQLiteCommand, TQXPhysCommand)
 public:
  explicit TQXPhysSQLiteCommand(TQXPhysSQLiteConnection* AConnection);
  ~TQXPhysSQLiteCommand() override;

  TObject* GetCliObj() override { return FStmt.get(); }
  TQXPhysSQLiteConnection* GetSQLiteConnection() const;
  TSQLiteStatement* GetSQLiteStatement() const { return FStmt.get(); }

 protected:
  // Interrupts the database's running statement.
  void InternalAbort() override;
  // Stored procedures and output parameters: error 303.
  void InternalPrepare() override;
  void InternalUnprepare() override;
  bool InternalOpen() override;
  bool InternalNextRecordSet() override;
  // Only a text of several statements has a result set after the first statement's.
  bool InternalMayHaveNextRecordSet() override;
  void InternalClose() override;
  // Counts the rows each step really changed, also when a step fails.
  void InternalExecute(int ATimes, int AOffset, int& ACount) override;
  bool InternalUseStandardMetadata() override { return false; }
  bool InternalColInfoStart(TQXPhysDataTableInfo& ATabInfo) override;
  bool InternalColInfoGet(TQXPhysDataColumnInfo& AColInfo) override;
  // An integer that does not fit its column's type raises error 43 naming the column.
  uint32_t InternalFetchRowSet(TQXDatSTable* ATable, TQXDatSRow* AParentRow, uint32_t ARowsetSize) override;

 private:
  std::unique_ptr<TSQLiteStatement> FStmt;
  int FColumnIndex = 0;
  std::vector<TQXSQLiteVarInfoRec> FColInfos;
  std::vector<TQXSQLiteVarInfoRec> FParInfos;
  TQXSQLiteStatementProps FStatementProps;
  // An INSERT of literal rows runs as its shape, each number and string a marker bound to its
  // value (FShape empty otherwise).
  String FShape;
  struct TLiteral {
    bool Integer;   // else text
    int64_t Value;  // the integer
    AnsiString Text;  // UTF-8: the text, or a real's digits (cast in the shape as the engine reads a literal)
  };
  // The text's literals are the first FLiteralCount; the entries after them keep their room for
  // the next INSERT's.
  std::vector<TLiteral> FLiterals;
  size_t FLiteralCount = 0;
  void BindLiterals();
  int FPreparedBatchSize = 0;
  // The name parts a metadata command asks about.
  TQXPhysParsedName FMetaName;
  // An execution runs: it steps and clears the bindings before it returns, so the engine may read
  // texts and blobs in the parameters' own values in place. (An open cursor may step again after
  // the caller changed a value: it gets copies.)
  bool FBindInPlace = false;
  // How a fetch may read a column's values the lean way (TSQLiteColumn's Read* members): as they
  // are stored, when the engine holds them in the column's own storage class; lrInt32 a whole
  // number for a 32-bit column, within that column's range; lrText the engine's UTF-8 bytes for
  // an 8-bit text column, which holds UTF-8 too.
  enum class TLeanRead : uint8_t { lrNone, lrInteger, lrInt32, lrReal, lrBlob, lrText, lrWideText, lrDateTime };
  // Where a fetch puts each column's values: the table's column, its source and the type stored;
  // for a value read the lean way, its place in the row's buffer (Column -1: none).
  struct TFetchTarget {
    int Column;
    const TQXSQLiteVarInfoRec* Info;
    TQXDataType DestType;
    TLeanRead Lean;
    TQXDatSFetchPlace Place;
  };
  // Kept from rowset to rowset, so that a fetch in small rowsets allocates nothing for them.
  std::vector<TFetchTarget> FFetchTargets;

  TSQLiteDatabase* Database() const;
  void ApplyBusyTimeout();
  void CreateParamInfos();
  void CreateColInfos();
  // Binds parameter rows ARow .. ARow + ARows - 1 to the statement's variables.
  void SetParamValues(int ARow, int ARows);
  // A text or blob of more bytes than ALimit (the engine's length limit) fails with error 345
  // before it is converted or copied.
  void SetParamValue(const TQXSQLiteVarInfoRec& AInfo, TQXParam* AParam, TSQLiteStmtVar* AVar, int ARow,
                     uint64_t ALimit);
  // Starts an open, execute or fetch: an interrupt the database kept from an earlier run goes,
  // one for this run stays (also when it came just before the clearing).
  void BeginRun();
  // Steps the current command once and adds the rows it changed to ACount.
  void Step(int& ACount);
  // Prepares the INSERT with ARows row constructors (the command text itself for one row).
  void PrepareBatch(int ARows);
  void ExecuteBatches(int ATimes, int AOffset, int& ACount);
  void ExecuteRows(int ATimes, int AOffset, int& ACount);
  // Runs the following commands of the text until one has result columns; answers whether one
  // has. AMoved: the command goes on from a finished execution.
  bool RunNextCommands(int ARow, bool AMoved, int& ACount);
  bool FinishOpen();
  void StoreValue(TQXDatSRow* ARow, int AColumn, const TQXSQLiteVarInfoRec& AInfo, TQXDataType ADestType);
  // The lean read of values of kind AOut stored as ADest, when the stored form is the engine's
  // own (64-bit integers, doubles, bytes, UTF-8 text), its text widened or a date and time read
  // from its text.
  static TLeanRead LeanRead(TSQLiteExtDataType AOut, TQXDataType ADest);
  // Stores the target's value read the lean way; false when it cannot be (the value is then
  // stored by StoreValue, over anything this one wrote). ABuffer: the row's GetFetchBuffer.
  bool StoreLean(TQXDatSRow* ARow, uint8_t* ABuffer, const TFetchTarget& ATarget);
  uint32_t FetchMetaRows(TQXDatSTable* ATable, uint32_t ARowsetSize);
};

// Start, commit and rollback by statements named after the transaction's serial number; BEGIN,
// COMMIT and ROLLBACK run as plain SQL are followed through the engine's autocommit state.
class TQXPhysSQLiteTransaction : public TQXPhysTransaction {
  QX_CLASS(TQXPhysSQLiteTransaction, TQXPhysTransaction)
 public:
  using TQXPhysTransaction::TQXPhysTransaction;

 protected:
  void InternalStartTransaction(uint32_t AID) override;
  void InternalCommit(uint32_t AID) override;
  void InternalRollback(uint32_t AID) override;
  void InternalChanged() override;
  void InternalNotify(TQXPhysTxNotification ANotification, TQXPhysCommand* ACommand) override;
  void InternalCheckState(TQXPhysCommand* ACommand, bool ASuccess) override;
  void InternalExecuteSavepoint(const String& ASQL) override;

 private:
  TQXPhysSQLiteConnection* GetSQLiteConnection() const;
  // Every command of the transaction lets go of its cursor, as a rollback ends them.
  void ReleaseCommands();
};

}  // namespace Quonix
