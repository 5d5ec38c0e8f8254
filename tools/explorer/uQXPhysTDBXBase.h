// The dbExpress bridge driver's base unit: the library that carries the dbExpress framework, the
// driver's library object (its lock around opening connections and the factory-wide error
// handler), the native exception, and what the bridge reads from dbExpress's answers.
//
// Threads: the factory's error handler is process-wide; the library object's lock serialises the
// opening of connections so that the handler knows which connection is opening.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DBXCommon.h"
#include "uQXPhysManager.h"
#include "uQXPhysManager_Connection.h"
#include "uQXPhysManager_Transaction.h"
#include "uQXStanError.h"
#include "uQXStanUtil.h"

namespace Quonix {

// The base code of the bridge's errors; the library's own errors of the bridge use those above.
constexpr int C_QXTDBXBaseCode = 1000;
// A metadata wildcard that would change the metadata command's arguments and that the dialect
// has no quotes for.
inline constexpr int er_QX_TDBXWildcardUnsafe = 1955;
// A metadata row value of a type the metadata column cannot take from it.
inline constexpr int er_QX_TDBXMetaCopyUnsupported = 1956;

// A dbExpress failure. Stored as "TDBXNativeException".
class ETDBXNativeException : public EQXDBEngineException {
  QX_QXEXCEPTION_CLASS(ETDBXNativeException, EQXDBEngineException)
 public:
  // Empty, to be loaded from storage.
  ETDBXNativeException();
  // Code 1000; the message is the layered prefix of "Phys", "TDBX" and the driver name ("<unknown>"
  // when empty), a blank and the dbExpress message; one item with the dbExpress code, classified.
  // Secrets written as "key=value" in the message are masked first.
  ETDBXNativeException(const String& ADriverName, int ACode, const String& AMessage);
};

// The kind of a dbExpress error: by its code, except that a message about the user's credentials
// always means a wrong user or password.
TQXCommandExceptionKind QXTDBXErrorKind(int ACode, const String& AMessage);

// True when a metadata version (as dbExpress reports it: "3.0", "4.0", "10.0") is 4.0 or later;
// versions are compared as numbers, never as text.
bool QXTDBXIsDBX4(const String& AMetaDataVersion);

// The library carrying the dbExpress framework: one entry, DBXGetConnectionFactory. Its file is the
// environment variable QX_DBX4_LIB when set, else the settings-store value "DBX Library" of the
// key "\Software\Velmor\Quonix\TDBX".
class TQXTDBXLibrary : public TQXLibrary {
  QX_CLASS(TQXTDBXLibrary, TQXLibrary)
 public:
  explicit TQXTDBXLibrary(TObject* AOwningObj = nullptr);
  ~TQXTDBXLibrary() override;

  // The file to load, or empty when neither the variable nor the setting names one.
  static String LibraryFileName();
  // Loads the library (ARaiseExcept: errors 314 and 315); answers whether it is loaded.
  bool Load(bool ARaiseExcept);
  // The framework's factory; null until loaded.
  dbx4::TDBXConnectionFactory* GetFactory() const { return FFactory; }

 protected:
  void LoadEntries() override;

 private:
  dbx4::TDBXConnectionFactory* FFactory = nullptr;
};

// The process-wide bridge library, loaded on first use; null when it does not load.
TQXTDBXLibrary* QXTDBXLibrary();

// One per driver object. While it lives its handler is the factory's error handler: a failure
// while a connection opens becomes an ETDBXNativeException raised for the opening connection. Its
// destructor puts back the handler it replaced, so that no later failure calls into a freed object.
class TQXPhysTDBXLib : public TObject {
  QX_CLASS(TQXPhysTDBXLib, TObject)
 public:
  // AOwningObj is not owned (the driver passes none).
  TQXPhysTDBXLib(dbx4::TDBXConnectionFactory* AFactory, TObject* AOwningObj = nullptr);
  ~TQXPhysTDBXLib() override;

  TObject* GetOwningObj() const { return FOwningObj; }
  dbx4::TDBXConnectionFactory* GetFactory() const { return FFactory; }
  TCriticalSection& GetLock() { return FLock; }

  // The connection opening right now and its dbExpress driver name; set and cleared under the lock.
  void SetCurrentConnection(TObject* AConnection, const String& ADriverName);
  TObject* GetCurrentConnection() const { return FCurrentConnection; }

 private:
  void HandleError(dbx4::TDBXError* AError);

  TObject* FOwningObj;
  TCriticalSection FLock;
  // Under FLock.
  TObject* FCurrentConnection = nullptr;
  String FCurrentDriverName;
  dbx4::TDBXConnectionFactory* FFactory;
  dbx4::TDBXErrorEvent FPreviousOnError;
};

// The base of the bridge's drivers: the library object and the framework's driver configuration
// file ("dbxdrivers.ini" in the program's folder, else the settings-store value "Driver Registry
// File"), from whose driver section the parameter list is built.
class TQXPhysTDBXDriverBase : public TQXPhysDriver {
  QX_PHYS_DRIVER_CLASS(TQXPhysTDBXDriverBase, TQXPhysDriver)
 public:
  TQXPhysTDBXDriverBase(TQXPhysManager* AManager, IQXStanDefinition* ADriverDef);
  ~TQXPhysTDBXDriverBase() override;

  const String& GetCfgFile() const { return FCfgFile; }
  TQXPhysTDBXLib* GetLib() const { return FLib.get(); }
  TObject* GetCliObj() override { return FLib.get(); }
  // The base rows (Database at login index 2), DBXAdvanced, the driver section's rows not named
  // like those, the four Meta rows and RDBMS.
  int GetConnParamCount(TStrings* AKeys) override;
  void GetConnParams(TStrings* AKeys, int AIndex, String& AName, String& AType, String& ADefVal, String& ACaption,
                     int& ALoginIndex) override;

 protected:
  // The framework loads its own drivers.
  void InternalLoad() override {}
  void InternalUnload() override {}

 private:
  // The driver section's name=value lines without the base names, for the definition AKeys.
  void DriverRows(TStrings* AKeys, int ABaseCount, TStringList& ARows, TQXIniFile*& AIni);

  String FCfgFile;
  std::unique_ptr<TQXPhysTDBXLib> FLib;
};

// One framework connection. FDbxConnection exists exactly between a connect that succeeded and the
// disconnect.
class TQXPhysTDBXConnectionBase : public TQXPhysConnection {
  QX_CLASS(TQXPhysTDBXConnectionBase, TQXPhysConnection)
 public:
  using TQXPhysConnection::TQXPhysConnection;
  ~TQXPhysTDBXConnectionBase() override;

  dbx4::TDBXConnection* GetDbxConnection() const { return FDbxConnection.get(); }
  const String& GetDriverName() const { return FDriverName; }
  bool GetIsDataSnap() const { return SameText(FDriverName, u"DataSnap"); }
  bool GetDBX4() const { return FDBX4; }
  TQXPhysTDBXDriverBase* GetTDBXDriver() const { return static_cast<TQXPhysTDBXDriverBase*>(FDriverObj); }
  // The cached kind while connected, else the definition's RDBMS (any case; unknown as none).
  TQXRDBMSKind GetRdbmsKind();

  // The base's items, then "DBX product name" and "DBX product version" while connected.
  int GetItemCount() override;
  void GetItem(int AIndex, String& AName, Variant& AValue, TQXMoniAdapterItemKind& AKind) override;
  TObject* GetCliObj() override { return nullptr; }

  // Runs ASQL as one framework SQL command; its rows are not fetched.
  void ExecuteDirect(const String& ASQL) { InternalExecuteDirect(ASQL, nullptr); }

 protected:
  virtual void ResolveDriverName();
  // The definition's lines, then each parent's (a child's value comes first and wins), then the
  // driver name, the expanded database, the user name and the password.
  virtual void FillDBXProperties(IQXStanConnectionDef* ADef, dbx4::TDBXProperties& AProps);

  void InternalConnect() override;
  void InternalDisconnect() override;
  TQXPhysTransaction* InternalCreateTransaction() override;
  TQXPhysCommand* InternalCreateCommand() override;
  void InternalTracingChanged() override;
  void InternalExecuteDirect(const String& ASQL, TQXPhysTransaction* ATransaction) override;
  void* InternalGetCliHandle() override { return FDbxConnection ? &FDbxConnection : nullptr; }

 private:
  void HandleError(dbx4::TDBXError* AError);
  // Sends a framework trace line to the monitor, secrets masked.
  int HandleTrace(const dbx4::TDBXTraceInfo& AInfo);
  void ApplyDefinitionOptions(IQXStanConnectionDef* ADef);

  std::unique_ptr<dbx4::TDBXConnection> FDbxConnection;
  friend class TQXPhysTDBXCommand;
  TQXRDBMSKind FRdbmsKind = TQXRDBMSKind::mkUnknown;
  TObject* FCurrentCommand = nullptr;
  bool FDBX4 = true;
  String FDriverName;
};

// Framework transactions by the physical layer's transaction identifier.
class TQXPhysTDBXTransaction : public TQXPhysTransaction {
  QX_CLASS(TQXPhysTDBXTransaction, TQXPhysTransaction)
 public:
  using TQXPhysTransaction::TQXPhysTransaction;
  ~TQXPhysTDBXTransaction() override;

  TQXPhysTDBXConnectionBase* GetTDBXConn() const;
  // The framework's isolation value for the options' isolation (0 for an MS Access kind).
  int DbxIsolation();

 protected:
  void InternalStartTransaction(uint32_t AID) override;
  void InternalCommit(uint32_t AID) override;
  void InternalRollback(uint32_t AID) override;

 private:
  // Entries still here when the object goes are neither committed nor rolled back.
  std::map<uint32_t, dbx4::TDBXTransaction*> FTransactions;
};

// The framework's data type (and subtype) of a library data type for parameters; type 0 when
// the framework has none for it.
void QXTDBXDataTypeOf(TQXDataType AType, int& ADbxType, int& ADbxSubType);

// The library data type and attributes of a framework column or value: its data type, subtype,
// size (the precision of numbers) and scale. The format options decide between dtBCD and
// dtFmtBCD; a text or byte string without a size is a memo or blob, which holds any length.
void QXTDBXColumnTypeOf(int ADbxType, int ADbxSubType, int64_t ASize, int AScale,
                        const TQXFormatOptions* AFormat, TQXDataType& AType, uint32_t& ALen, int& APrecOut,
                        int& AScaleOut, TQXDataAttributes& AAttrs);

// One statement, procedure call or metadata query over framework commands and readers. The
// readers of its result sets wait in a list that owns them; the first is the current one.
class TQXPhysTDBXCommand : public TQXPhysCommand {
  QX_CLASS(TQXPhysTDBXCommand, TQXPhysCommand)
 public:
  explicit TQXPhysTDBXCommand(TQXPhysTDBXConnectionBase* AConnection);
  ~TQXPhysTDBXCommand() override;

  TQXPhysTDBXConnectionBase* GetTDBXConn() const { return static_cast<TQXPhysTDBXConnectionBase*>(FConnectionObj); }
  dbx4::TDBXCommand* GetDBXCommand() const { return FDBXCommand.get(); }
  // The result sets still to be read (the current one first).
  int GetReaderCount() const { return static_cast<int>(FReadersList.size()); }
  // Metadata queries. The object name of the command's text and settings, built by four switches:
  // the object part cleared, the object part split off (written after a blank), the wildcard
  // appended, and a name put in place of the object part (the object moving to the base object).
  String MetaObjName(bool AClearObject, bool ASplit, bool AWildcard, const String& AReplacement = String());
  // The framework's metadata command of the command's kind; empty when there is none for it (the
  // command then opens without rows). Sets FMetaForPackage for procedures and their arguments.
  String MetaCommandText();
  // The name of the table's primary index, else of the last unique index seen, else empty.
  String MetaPrimaryIndexName();
  bool GetMetaForPackage() const { return FMetaForPackage; }

 protected:
  void InternalPrepare() override;
  void InternalUnprepare() override;
  bool InternalOpen() override;
  bool InternalNextRecordSet() override;
  void InternalClose() override;
  void InternalExecute(int ATimes, int AOffset, int& ACount) override;
  bool InternalColInfoStart(TQXPhysDataTableInfo& ATabInfo) override;
  bool InternalColInfoGet(TQXPhysDataColumnInfo& AColInfo) override;
  uint32_t InternalFetchRowSet(TQXDatSTable* ATable, TQXDatSRow* AParentRow, uint32_t ARowsetSize) override;
  // The bridge's metadata rows are not converted yet: keys are not read from them.
  bool InternalUseStandardMetadata() override { return false; }

 private:
  // A reader without columns is freed at once; the first one kept becomes current.
  void AddReader(dbx4::TDBXReader* AReader);
  void RemoveReader(dbx4::TDBXReader* AReader);
  // Runs AAction with the connection's executing mark on this command.
  template <class F>
  void Executing(F AAction);
  void BindParameters(int ARow);
  void BindParameter(TQXParam* AParam, int AIndex, int ARow);
  void SetDbxValue(dbx4::TDBXWritableValue& AValue, TQXDataType AType, void* AData, uint32_t ALen,
                   TQXParam* AParam);
  // Output values into the parameters; cursor-valued ones join the readers when AAddReaders.
  void ReadOutParams(bool AAddReaders);
  // The command buffer with room for a value of ABytes bytes (and a terminator): every value of
  // variable length is measured before it is read, whatever its column declared.
  void* Room(int64_t ABytes);
  // A row of a nested table, linked to its parent row; freed again when a value fails.
  void FetchRow(TQXDatSTable* ATable, TQXDatSRow* AParentRow);
  void FetchColumns(TQXDatSTable* ATable, TQXDatSRow* ARow);
  void FetchColumn(TQXDatSRow* ARow, int AColumn, int APos);
  bool IsMeta() const { return FMetaInfoKind != TQXPhysMetaInfoKind::mkNone; }
  // The wildcard as it may stand in a metadata command: quoted like a name part when it holds a
  // separator of the command's arguments or of name parts (error 1955 without quotes).
  String MetaWildcard(IQXPhysConnectionMetadata* AMeta);
  // Runs ACommandText as a framework metadata command; its reader is answered, not kept.
  dbx4::TDBXReader* RunMeta(dbx4::TDBXCommand& ACommand, const String& ACommandText);
  void OpenMeta();
  // The rows of a metadata query: each framework row converted; rows of kinds or scopes not asked
  // for are dropped and not counted.
  uint32_t FetchMetaRows(TQXDatSTable* ATable, TQXDatSRow* AParentRow);
  bool FetchMetaRow(TQXDatSRow* ARow);
  // The framework row's column AFrom into the result column ATo: integers into integer columns,
  // texts into text columns, null as null; any other pair is error 1956.
  void MetaCopy(TQXDatSRow* ARow, int AFrom, int ATo);
  // A copied name; on DataSnap a "class.method" name gives the class to the schema column.
  void MetaName(TQXDatSRow* ARow, int AFrom, int ATo, int ASchema);
  TQXPhysObjectScope MetaScope(TQXDatSRow* ARow, int ASchema);
  void MetaSetInt(TQXDatSRow* ARow, int ATo, int32_t AValue);
  bool MetaTrue(int AFrom);
  String MetaText(int AFrom);
  int64_t MetaInteger(int AFrom);

  std::unique_ptr<dbx4::TDBXCommand> FDBXCommand;
  dbx4::TDBXReader* FDBXReader = nullptr;
  std::vector<std::unique_ptr<dbx4::TDBXReader>> FReadersList;
  uint16_t FColumnIndex = 0;
  std::vector<uint16_t> FParamChildPos;
  bool FMetaForPackage = false;
  // Set for the rows of one fetch.
  bool FMetaHasSchemas = false;
  String FMetaCurrentSchema;
};

template <class F>
void TQXPhysTDBXCommand::Executing(F AAction) {
  TQXPhysTDBXConnectionBase* conn = GetTDBXConn();
  conn->FCurrentCommand = this;
  try {
    AAction();
  } catch (...) {
    conn->FCurrentCommand = nullptr;
    throw;
  }
  conn->FCurrentCommand = nullptr;
}

// Start-up of the unit: registers the native exception as a storable class.
void QXPhysTDBXBaseInitialize();

}  // namespace Quonix
