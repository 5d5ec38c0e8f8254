// The scripted fake driver that the physical layer's tests drive: a driver class registered under
// the base identifier "Test" (tests register subclasses for other base identifiers), its
// connection, link and service components, and a scope that gives a test the driver manager with a
// driver-definition file of its own. A static library, so that later test folders link it too.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "uQXPhysCmdGenerator.h"
#include "uQXPhysManager.h"
#include "uQXPhysTestDoubles_fixture.h"

namespace QuonixTest {

using namespace Quonix;

// One result set of the fake driver: column descriptions and rows.
struct TTestResultSet {
  struct TColumn {
    TColumn(String AName, TQXDataType AType, String AOriginTable = String(), String AOriginColumn = String(),
            TQXDataAttributes AAttrs = {}, int ALen = 0, int APrec = 0, int AScale = 0,
            std::vector<TColumn> ANested = {})
        : Name(std::move(AName)),
          Type(AType),
          OriginTable(std::move(AOriginTable)),
          OriginColumn(std::move(AOriginColumn)),
          Attrs(AAttrs),
          Len(ALen),
          Prec(APrec),
          Scale(AScale),
          Nested(std::move(ANested)) {}
    String Name;
    TQXDataType Type;
    // Where the column comes from; no table: a computed column.
    String OriginTable;
    String OriginColumn;
    TQXDataAttributes Attrs;
    int Len = 0;
    int Prec = 0;
    int Scale = 0;
    // The columns of the nested row set a row-set column holds.
    std::vector<TColumn> Nested;
  };
  std::vector<TColumn> Columns;
  std::vector<TQXVariantArray> Rows;
};

struct TTestFailure {
  int Skip = 0;
  int Count = 1;
  TQXCommandExceptionKind Kind = TQXCommandExceptionKind::ekServerGone;
};

// What the fake drivers do, shared by every fake driver object. A test sets it and resets it.
struct TTestDriverScript {
  std::atomic<int> Constructions{0};
  std::atomic<int> Loads{0};
  std::atomic<int> Unloads{0};
  // The next n loads raise error 314 for "libquonixtest.so".
  std::atomic<int> FailLoads{0};
  // Each load takes this long, which widens races.
  std::atomic<int> LoadDelayMs{0};
  // Driver constructors raise.
  std::atomic<bool> FailConstruction{false};
  // How long a forced disconnect waits for its connection's lock before it gives up and counts
  // the connection in DisconnectTimeouts.
  std::atomic<int> ForceDisconnectWaitMs{5000};
  std::atomic<int> ForceDisconnects{0};
  std::atomic<int> DisconnectTimeouts{0};

  // Connections: the next n connects (pings) raise a database error of the kind.
  std::atomic<int> FailConnects{0};
  std::atomic<TQXCommandExceptionKind> FailConnectKind{TQXCommandExceptionKind::ekServerGone};
  std::atomic<int> FailPings{0};
  std::atomic<TQXCommandExceptionKind> FailPingKind{TQXCommandExceptionKind::ekServerGone};
  // Sets up each new dialect object (versions, name parts, transaction and event support).
  std::function<void(TStubDialect&)> SetUpDialect;
  // Makes the dialect of new connections instead of the stub (SetUpDialect is then not called).
  std::function<TQXPhysConnectionMetadata*(TQXPhysMetadataOwner*)> MakeDialect;
  int64_t ServerVersion = 0;
  int64_t ClientVersion = 0;

  // Commands: an open reads the first of these result sets and every move to the next result set
  // the next one (after an execute, which stands for the first, the second); a command whose
  // text has no result set (see NoResultSet) opens none.
  std::vector<TTestResultSet> ResultSets;
  // Texts of statements that return no result set.
  std::vector<String> NoResultSet;
  // What the server says while a command runs, as a connection keeps it (GetMessages): every
  // execute and open puts these lines there; none kept while the list is empty.
  std::vector<String> ServerMessages;
  // Stored-procedure commands describe their parameters from MetaRows (mkProcArgs) at prepare,
  // as drivers with procedure metadata do.
  bool DescribeStoredProcs = false;
  // What a meta-info command answers, by kind and object name (its command text, or its base
  // object when the text is empty): rows in the layout of the kind's metadata table. Its open
  // logs "meta <kind> <base object>|<object>".
  std::map<std::pair<TQXPhysMetaInfoKind, String>, std::vector<TQXVariantArray>> MetaRows;
  // Scripted failures of a command slot ("prepare", "unprepare", "open", "next", "fetch",
  // "close"): after Skip good calls the next Count calls raise a database error of the kind.
  std::map<String, TTestFailure> CommandFailures;
  // Fetches log "fetch <rows asked> <rows given>" (off in benchmarks).
  std::atomic<bool> LogFetches{true};
  // Called by every fetch before it appends rows (with the command), to play an abort or a
  // release in the middle of a fetch.
  std::function<void(IQXPhysCommand*)> OnFetch;
  // Execution ("execute" in CommandFailures fails whole calls, e.g. with ekArrExecMalfunc): rows
  // run, and the rows that fail (row index -> how many more times). A failing row ends the call
  // with the rows before it applied; under aeOnErrorUndoAll with none applied; under
  // aeCollectAllErrors the call runs every row and reports one item per failing row.
  std::atomic<int> ExecutedRows{0};
  std::map<int, int> FailingRows;
  // The rows applied, in order (recorded while LogExecutes is on).
  std::vector<int> AppliedRows;
  // Executes log "execute <offset> <times>" (off in benchmarks).
  std::atomic<bool> LogExecutes{true};
  // Called by every execute before it runs rows (with the command).
  std::function<void(IQXPhysCommand*)> OnExecute;
  // When 0 or more, what a call that fails no row reports as the count of rows it changed (a
  // statement whose WHERE found nothing reports 0).
  std::atomic<int> RowsAffected{-1};
  // When 0 or more, the next call of several rows applies that many of them and then fails as a
  // whole (ekArrExecMalfunc) telling them in its count: a driver that took the array and ran a
  // part of it.
  std::atomic<int> MalfunctionAfterRows{-1};
  // Called by every transaction notification; may raise (a failing automatic commit).
  std::function<void(TQXPhysTxNotification)> OnNotify;
  // The command generator of new connections: the library's base one, unless the scripted one
  // (TTestCommandGenerator) or none is asked for.
  bool ScriptedGenerator = false;
  bool NoGenerator = false;
  // The dialect's generator (TTestDialectGenerator) instead of the base one; the connection's
  // ping then also runs the generator's ping statement.
  bool DialectGenerator = false;
  // Makes the generator of new connections before any of the above is considered (ACommand is
  // nil for a connection's own generator).
  std::function<IPtr<IQXPhysCommandGenerator>(IQXPhysConnection* AConn, IQXPhysCommand* ACommand)> MakeGenerator;

  // What the fake connections and transactions did, one line per slot call ("connect",
  // "disconnect", "ping", "execute <sql>", "start <id>", "commit <id>", "rollback <id>",
  // "select", "unselect", "password <user> <old> <new>"; commands: "prepare <sql>", "unprepare",
  // "open", "next", "close", "fetch <asked> <given>", "execute <offset> <times>", "abort";
  // transactions hear "tx <notification>").
  void Log(const String& ALine);
  // The lines so far, which are then forgotten.
  std::vector<String> TakeLog();

  void Reset();

 private:
  std::mutex FLogLock;
  std::vector<String> FLog;
};

TTestDriverScript& TestDriverScript();

// The fake driver: counts loads and unloads, fails them as scripted, makes TTestConnections.
class TTestDriver : public TQXPhysDriver {
  QX_PHYS_DRIVER_CLASS(TTestDriver, TQXPhysDriver)
 public:
  TTestDriver(TQXPhysManager* AManager, IQXStanDefinition* ADriverDef);
  static String GetBaseDriverID() { return u"Test"; }

 protected:
  void InternalLoad() override;
  void InternalUnload() override;
  TQXPhysConnection* InternalCreateConnection(TQXPhysConnectionHost* AConnHost) override;
};

// Declares a fake driver class T serving the base identifier BaseID, as another driver library's
// class would; register it with TTestDriverClassRegistration.
#define QX_TEST_DRIVER_CLASS(T, BaseID)                      \
  class T : public ::QuonixTest::TTestDriver {               \
    QX_PHYS_DRIVER_CLASS(T, ::QuonixTest::TTestDriver)       \
   public:                                                   \
    using ::QuonixTest::TTestDriver::TTestDriver;            \
    static ::Quonix::String GetBaseDriverID() { return BaseID; } \
  }

// Registers TTestDriver with the driver manager once per process.
void RegisterTestDriver();

// Registers a driver class for the lifetime of the object.
class TTestDriverClassRegistration {
 public:
  explicit TTestDriverClassRegistration(TQXPhysDriverClass AClass) : FClass(AClass) {
    TQXPhysManager::RegisterDriverClass(FClass);
  }
  ~TTestDriverClassRegistration() { TQXPhysManager::UnRegisterDriverClass(FClass); }
  TTestDriverClassRegistration(const TTestDriverClassRegistration&) = delete;
  TTestDriverClassRegistration& operator=(const TTestDriverClassRegistration&) = delete;

 private:
  TQXPhysDriverClass FClass;
};

// A transaction of the fake driver: logs its slots ("start <id>", "commit <id>", "rollback <id>",
// "savepoint <name>", "release <name>", "rollback to <name>", "changed", "select", "unselect",
// "tx <notification>") and fails them as the script's CommandFailures say for the slots "start",
// "commit", "rollback" (the savepoint forms count as the real ones) and "changed".
class TTestTransaction : public TQXPhysTransaction {
  QX_CLASS(TTestTransaction, TQXPhysTransaction)
 public:
  using TQXPhysTransaction::TQXPhysTransaction;

 protected:
  void InternalStartTransaction(uint32_t AID) override;
  void InternalCommit(uint32_t AID) override;
  void InternalRollback(uint32_t AID) override;
  void InternalSetSavepoint(const String& AName) override;
  void InternalRollbackToSavepoint(const String& AName) override;
  void InternalCommitSavepoint(const String& AName) override;
  void InternalChanged() override;
  void InternalSelect() override;
  void InternalUnSelect() override;
  void InternalNotify(TQXPhysTxNotification ANotification, TQXPhysCommand* ACommand) override;
};

// A command of the fake driver: plays the script's result sets and failures.
class TTestCommand : public TQXPhysCommand {
  QX_CLASS(TTestCommand, TQXPhysCommand)
 public:
  using TQXPhysCommand::TQXPhysCommand;
  // The result set being read, and the next row of it.
  const TTestResultSet* GetCurrentSet() const { return FSet; }
  // The driver's row executor called directly, as a benchmark's anchor does.
  void RunRows(int ATimes, int AOffset, int& ACount) { InternalExecute(ATimes, AOffset, ACount); }
  // The command is its own client object (what a disconnect filter is given).
  TObject* GetCliObj() override { return this; }

 protected:
  void InternalPrepare() override;
  void InternalUnprepare() override;
  bool InternalOpen() override;
  bool InternalNextRecordSet() override;
  void InternalClose() override;
  void InternalExecute(int ATimes, int AOffset, int& ACount) override;
  void InternalAbort() override;
  uint32_t InternalFetchRowSet(TQXDatSTable* ATable, TQXDatSRow* AParentRow, uint32_t ARowsetSize) override;
  // Describes the current set's columns (source identifiers are positions from 1; a nested set is
  // described when its row-set column was the last one given).
  bool InternalColInfoStart(TQXPhysDataTableInfo& ATabInfo) override;
  bool InternalColInfoGet(TQXPhysDataColumnInfo& AColInfo) override;

 private:
  struct TDescribing {
    const std::vector<TTestResultSet::TColumn>* FColumns;
    size_t FNext;
  };
  std::vector<TDescribing> FDescribing;
  // Answers whether result set AIndex exists, and reads it.
  bool OpenSet(size_t AIndex);
  size_t FSetIndex = 0;
  const TTestResultSet* FSet = nullptr;
  // The answer of a meta-info command.
  TTestResultSet FMetaSet;
  size_t FRow = 0;
};

// An event of the fake alerter.
class TTestEventMessage : public TQXPhysEventMessage {
  QX_CLASS(TTestEventMessage, TQXPhysEventMessage)
 public:
  String Name;
  Variant Argument;
};

// An alerter of the fake driver: logs its slots ("alloc", "release", "register <names>" with the
// names joined by ",", "unregister", "signal <event>"), fails its registration as the script's
// CommandFailures say for the slot "register", and delivers each posted event whose name it
// listens to through the handler. A signal posts the event back, as a database would.
class TTestEventAlerter : public TQXPhysEventAlerter {
  QX_CLASS(TTestEventAlerter, TQXPhysEventAlerter)
 public:
  using TQXPhysEventAlerter::TQXPhysEventAlerter;
  // Posts an event as the database would; any thread.
  void Post(const String& AName, const Variant& AArgument = Variant());

 protected:
  void InternalAllocHandle() override;
  void InternalReleaseHandle() override;
  void InternalRegister() override;
  void InternalUnregister() override;
  void InternalHandle(TQXPhysEventMessage* AMsg) override;
  void InternalSignal(const String& AEvent, const Variant& AArgument) override;
};

// A connection of the fake driver: its session is a log line per driver slot, with connects and
// pings failing as the script says; the dialect is TStubDialect, set up by the script.
// ForceDisconnect waits for the connection's lock at most TTestDriverScript::ForceDisconnectWaitMs.
class TTestConnection : public TQXPhysConnection {
  QX_CLASS(TTestConnection, TQXPhysConnection)
 public:
  using TQXPhysConnection::TQXPhysConnection;

  // The connection's lock, which a test may hold to play an operation in progress.
  TCriticalSection& GetConnLock() { return GetLock(); }
  // Called by ForceDisconnect before it waits for the lock.
  std::function<void()> OnForceDisconnect;
  // The native session handle InternalGetCliHandle answers.
  int NativeHandle = 0;

  void ForceDisconnect() override;
  TQXLog* GetMessages() override;
  // Takes the script's server messages (ServerMessages).
  void KeepServerMessages();

 protected:
  void InternalConnect() override;
  void InternalDisconnect() override;
  void InternalPing() override;
  TQXPhysConnectionMetadata* InternalCreateMetadata() override;
  TQXPhysTransaction* InternalCreateTransaction() override { return new TTestTransaction(this); }
  TQXPhysCommand* InternalCreateCommand() override;
  IPtr<IQXPhysCommandGenerator> InternalCreateCommandGenerator(IQXPhysCommand* ACommand) override;
  void InternalChangePassword(const String& AUserName, const String& AOldPassword,
                              const String& ANewPassword) override;
  void InternalExecuteDirect(const String& ASQL, TQXPhysTransaction* ATransaction) override;
  void* InternalGetCliHandle() override { return &NativeHandle; }
  // A TTestEventAlerter of any kind.
  IPtr<IQXPhysEventAlerter> InternalCreateEvent(const String& AEventKind) override;

 private:
  std::unique_ptr<TQXLog> FServerMessages;
};

// A command generator that answers what it was asked as the SQL text: "spparams <cat>.<sch>.<pkg>.<proc>;<overload>",
// "spcall <cat>.<sch>.<pkg>.<proc> <kind>", "meta <kind> <cat>.<sch>.<bas>.<obj>", "<sql> LIMIT <skip> <rows>
// [+1]". Metadata queries create the parameters "CAT", "sch", "Bas", "OBJ", "WIL" and "OVE" (names in mixed
// case). Each answers GeneratedKind and OrderByPos.
class TTestCommandGenerator : public TInterfacedObject, public IQXPhysCommandGenerator {
  QX_CLASS(TTestCommandGenerator, TInterfacedObject)
  QX_INTERFACES(TInterfacedObject, IQXPhysCommandGenerator)
 public:
  TQXPhysCommandKind GeneratedKind = TQXPhysCommandKind::skStoredProcNoCrs;
  int OrderByPos = 7;

  TQXPhysFillRowOptions GetFillRowOptions() override { return {}; }
  TQXPhysCommandGeneratorOptions GetGenOptions() override { return {}; }
  TQXPhysCommandGeneratorFlags GetFlags() override { return {}; }
  TQXParams* GetParams() override { return FParams; }
  TQXDatSRow* GetRow() override { return nullptr; }
  TQXDatSTable* GetTable() override { return nullptr; }
  TQXUpdateRowOptions GetUpdateRowOptions() override { return {}; }
  void SetParams(TQXParams* AValue) override { FParams = AValue; }
  void SetRow(TQXDatSRow*) override {}
  void SetTable(TQXDatSTable*) override {}
  void SetUpdateRowOptions(TQXUpdateRowOptions) override {}
  TQXDatSColumn* GetCol() override { return nullptr; }
  void SetCol(TQXDatSColumn*) override {}
  void SetFillRowOptions(TQXPhysFillRowOptions) override {}
  void SetGenOptions(TQXPhysCommandGeneratorOptions) override {}
  TQXPhysCommandKind GetCommandKind() override { return GeneratedKind; }
  int GetSQLOrderByPos() override { return OrderByPos; }
  IPtr<IQXStanOptions> GetOptions() override { return FOptions; }
  void SetOptions(IQXStanOptions* AValue) override { FOptions = AValue; }
  IPtr<IQXPhysMappingHandler> GetMappingHandler() override { return nullptr; }
  void SetMappingHandler(IQXPhysMappingHandler*) override {}
  String GenerateDelete() override { return String(); }
  String GenerateDeleteAll(bool) override { return String(); }
  String GenerateInsert() override { return String(); }
  String GenerateLock() override { return String(); }
  String GenerateSavepoint(const String&) override { return String(); }
  String GenerateRollbackToSavepoint(const String&) override { return String(); }
  String GenerateCommitSavepoint(const String&) override { return String(); }
  String GenerateSelect(bool) override { return String(); }
  String GenerateUnLock() override { return String(); }
  String GenerateUpdate() override { return String(); }
  String GenerateUpdateHBlobs() override { return String(); }
  String GenerateFetchGenerators() override { return String(); }
  String GenerateReadGenerator(const String&, const String&, bool, bool) override { return String(); }
  String GenerateCall(const String&) override { return String(); }
  String GenerateEval(const String&) override { return String(); }
  String GeneratePing() override { return String(); }
  String GenerateSelectTable(const TQXPhysTableParams&) override { return String(); }
  String GenerateStoredProcParams(const String& ACatalog, const String& ASchema, const String& APackage,
                                  const String& AProc, uint16_t AOverload) override;
  String GenerateStoredProcCall(const String& ACatalog, const String& ASchema, const String& APackage,
                                const String& AProc, TQXPhysCommandKind ASPUsage) override;
  String GenerateSelectMetaInfo(TQXPhysMetaInfoKind AKind, const String& ACatalog, const String& ASchema,
                                const String& ABaseObject, const String& AObject, const String& AWildcard,
                                TQXPhysObjectScopes AObjectScopes, TQXPhysTableKinds ATableKinds,
                                uint16_t AOverload) override;
  String GenerateLimitSelect(const String& ASQL, int ASkip, int ARows, bool AOneMore) override;
  String GenerateCountSelect(const String&) override { return String(); }

 private:
  TQXParams* FParams = nullptr;
  IPtr<IQXStanOptions> FOptions;
};

// The fake dialect's generator: the base, with statements for savepoints ("SAVEPOINT",
// "ROLLBACK TO SAVEPOINT", "RELEASE SAVEPOINT" + name), the ping ("SELECT 1") and the session's
// last identity ("LAST_ID()").
class TTestDialectGenerator : public TQXPhysCommandGenerator {
  QX_CLASS(TTestDialectGenerator, TQXPhysCommandGenerator)
 public:
  using TQXPhysCommandGenerator::TQXPhysCommandGenerator;
  String GetSavepoint(const String& AName) override { return u"SAVEPOINT " + AName; }
  String GetRollbackToSavepoint(const String& AName) override { return u"ROLLBACK TO SAVEPOINT " + AName; }
  String GetCommitSavepoint(const String& AName) override { return u"RELEASE SAVEPOINT " + AName; }
  String GetPing() override { return u"SELECT 1"; }
  String GetIdentity(bool) override { return u"LAST_ID()"; }
};

// The link component of the fake driver.
class TTestDriverLink : public TQXPhysDriverLink {
  QX_COMPONENT_CLASS(TTestDriverLink, TQXPhysDriverLink)
 public:
  using TQXPhysDriverLink::TQXPhysDriverLink;
  String GetBaseDriverID() override { return u"Test"; }
};

// A driver service that counts its installs, uninstalls and runs; a run raises when FailExecute
// is set. BeginLoading plays the start of reading the component from a form file.
class TTestDriverService : public TQXPhysDriverService {
  QX_COMPONENT_CLASS(TTestDriverService, TQXPhysDriverService)
 public:
  using TQXPhysDriverService::TQXPhysDriverService;
  ~TTestDriverService() override { SetActive(false); }

  int Installs = 0;
  int Uninstalls = 0;
  int Executes = 0;
  bool FailExecute = false;
  // The driver's state as the run saw it.
  TQXPhysDriverState StateDuringExecute = TQXPhysDriverState::drsUnknown;

  void BeginLoading() { Loading(); }
  void InternalInstall() override { ++Installs; }
  void InternalUninstall() override { ++Uninstalls; }
  void InternalExecute() override;
};

// A monitor client that records what it is told, one line per Notify: kind, step, message and the
// arguments as "name=value" (e.g. "ekConnConnect esStart Open ConnectionDef=Main"). It answers the
// remote, flat-file and custom client interfaces, so one class stands in for every client kind.
class TTestMoniClient : public TQXObject, public IQXMoniRemoteClient, public IQXMoniFlatFileClient {
  QX_OBJECT_CLASS(TTestMoniClient, TQXObject)
  QX_INTERFACES(TQXObject, IQXMoniClient, IQXMoniRemoteClient, IQXMoniCustomClient, IQXMoniFlatFileClient)
 public:
  std::atomic<bool> Tracing{true};

  // The client kind its factory serves: "Custom", "Remote" or "FlatFile".
  virtual String GetKindName() const { return u"Custom"; }
  // The lines so far; an item report (registration, AdapterChanged) is a line "items name=value ...".
  std::vector<String> Lines();
  // The lines whose kind is AKind.
  std::vector<String> Lines(TQXMoniEventKind AKind);
  // Every line and every registration, joined: what a secret must never be part of.
  String Everything();
  int GetRegistrations() const { return FRegistrations; }

  bool GetTracing() override { return Tracing; }
  void SetTracing(bool AValue) override { Tracing = AValue; }
  String GetName() override { return u"TestMonitor"; }
  void SetName(const String&) override {}
  TQXMoniEventKinds GetEventKinds() override { return {}; }
  void SetEventKinds(TQXMoniEventKinds) override {}
  IPtr<IQXMoniClientOutputHandler> GetOutputHandler() override { return nullptr; }
  void SetOutputHandler(IQXMoniClientOutputHandler*) override {}
  void Notify(TQXMoniEventKind AKind, TQXMoniEventStep AStep, TObject* ASender, const String& AMsg,
              TVarRecList AArgs) override;
  uint32_t RegisterAdapter(IQXMoniAdapter* AAdapter) override;
  void UnregisterAdapter(IQXMoniAdapter*) override {}
  void AdapterChanged(IQXMoniAdapter* AAdapter) override;
  void ResetFailure() override {}
  String GetHost() override { return String(); }
  void SetHost(const String&) override {}
  int GetPort() override { return 0; }
  void SetPort(int) override {}
  int GetTimeout() override { return 0; }
  void SetTimeout(int) override {}
  String GetFileName() override { return String(); }
  void SetFileName(const String&) override {}
  bool GetFileAppend() override { return false; }
  void SetFileAppend(bool) override {}
  TQXTraceFileColumns GetFileColumns() override { return {}; }
  void SetFileColumns(TQXTraceFileColumns) override {}
  TQXEncoding GetFileEncoding() override { return TQXEncoding::ecDefault; }
  void SetFileEncoding(TQXEncoding) override {}

 private:
  std::mutex FLock;
  std::vector<String> FLines;
  std::vector<std::optional<TQXMoniEventKind>> FKinds;  // none for an item report
  std::atomic<int> FRegistrations{0};
};

class TTestRemoteMoniClient : public TTestMoniClient {
  QX_OBJECT_CLASS(TTestRemoteMoniClient, TTestMoniClient)
 public:
  String GetKindName() const override { return u"Remote"; }
};

class TTestFlatFileMoniClient : public TTestMoniClient {
  QX_OBJECT_CLASS(TTestFlatFileMoniClient, TTestMoniClient)
 public:
  String GetKindName() const override { return u"FlatFile"; }
};

// A recovery and error handler that answers a script of recovery actions (faDefault once they
// are used up) and records its calls: "recover", "restored", "losted", "error <message>".
class TTestHandler : public TInterfacedObject,
                     public IQXPhysConnectionRecoveryHandler,
                     public IQXStanErrorHandler {
  QX_CLASS(TTestHandler, TInterfacedObject)
  QX_INTERFACES(TInterfacedObject, IQXPhysConnectionRecoveryHandler, IQXStanErrorHandler)
 public:
  std::vector<TQXPhysConnectionRecoverAction> Answers;
  std::vector<String> Calls;

  void HandleConnectionRecover(IQXStanObject*, Exception*, TQXPhysConnectionRecoverAction& AAction) override {
    Calls.push_back(u"recover");
    if (FNext < Answers.size()) AAction = Answers[FNext++];
  }
  void HandleConnectionRestored() override { Calls.push_back(u"restored"); }
  void HandleConnectionLosted() override { Calls.push_back(u"losted"); }
  void HandleException(IQXStanObject*, std::unique_ptr<Exception>& AException) override {
    Calls.push_back(u"error " + AException->GetMessage());
  }

 private:
  size_t FNext = 0;
};

// The client factories of a test: a new TTestMoniClient per request for each client kind that
// the scope registers (the others are missing, as in a program that does not link them).
class TTestMoniFactories {
 public:
  explicit TTestMoniFactories(bool ARemote = true, bool AFlatFile = true, bool ACustom = true);
  ~TTestMoniFactories();
  TTestMoniFactories(const TTestMoniFactories&) = delete;
  TTestMoniFactories& operator=(const TTestMoniFactories&) = delete;

 private:
  std::vector<TQXFactory*> FFactories;
};

// The recording client of a connection, or nullptr.
TTestMoniClient* MonitorOf(IQXPhysConnection* AConn);

// A command state handler that hears the ends of operations; Wait blocks until ACount ends were
// heard (10 s at most) and answers them.
class TTestStateHandler : public TInterfacedObject, public IQXPhysCommandStateHandler {
  QX_CLASS(TTestStateHandler, TInterfacedObject)
  QX_INTERFACES(TInterfacedObject, IQXStanAsyncHandler, IQXPhysCommandStateHandler)
 public:
  void HandleFinished(IQXStanObject*, TQXStanAsyncState AState, Exception*) override {
    std::lock_guard lock(FLock);
    FEnds.push_back(AState);
    FChanged.notify_all();
  }
  void HandleUnprepare() override {}
  std::vector<TQXStanAsyncState> Wait(size_t ACount) {
    std::unique_lock lock(FLock);
    FChanged.wait_for(lock, std::chrono::seconds(10), [&] { return FEnds.size() >= ACount; });
    return FEnds;
  }

 private:
  std::mutex FLock;
  std::condition_variable FChanged;
  std::vector<TQXStanAsyncState> FEnds;
};

// A prepared "UPDATE T SET X = :X" on AConn with an integer array of ARows values, executed by
// batches of ABatch rows.
IPtr<IQXPhysCommand> MakeArrayUpdate(IQXPhysConnection* AConn, int ARows, int ABatch);

// The code and message of the library error that AFn raises; code 0 when it raises none.
struct TCaughtError {
  int Code = 0;
  String Message;
};
template <class F>
TCaughtError CatchQX(F&& AFn) {
  try {
    AFn();
  } catch (const EQXException& e) {
    return {e.GetQXCode(), e.GetMessage()};
  }
  return {};
}

// The driver manager for one test: registers the fake driver, points the driver-definition list
// at a file of its own holding AIniText, shortens the shut-down wait and opens the manager. The
// end closes the manager (its drivers must be gone by then), removes the file and restores the
// wait and the script.
class TTestManagerScope {
 public:
  explicit TTestManagerScope(const String& AIniText = String(), int AShutdownTimeoutMs = 2000);
  ~TTestManagerScope();
  TTestManagerScope(const TTestManagerScope&) = delete;
  TTestManagerScope& operator=(const TTestManagerScope&) = delete;

  IQXPhysManager* operator->() const { return FManager.Get(); }
  TQXPhysManager* Obj() const { return FObj; }
  const String& GetDriverDefsFile() const { return FFile; }

 private:
  IPtr<IQXPhysManager> FManager;
  TQXPhysManager* FObj;
  String FFile;
};

// A definition named AName in the manager's connection-definition list, with the lines of AText
// ("DriverID=Test;Pooled=True"); the driver is "Test" unless AText names another.
IPtr<IQXStanConnectionDef> AddConnectionDef(TTestManagerScope& AScope, const String& AName,
                                            const String& AText = String());
// A connection of a definition (by name, or an inline text holding "=").
IPtr<IQXPhysConnection> MakeConnection(TTestManagerScope& AScope, const String& ADef);
IPtr<IQXPhysConnection> MakeConnection(TTestManagerScope& AScope, IQXStanConnectionDef* ADef);
// The connection's own resource options (a connection's are the top set).
inline TQXTopResourceOptions* TopOptions(const IPtr<IQXPhysConnection>& AConn) {
  return static_cast<TQXTopResourceOptions*>(AConn->GetOptions()->GetResourceOptions());
}
inline TTestConnection* AsTestConnection(const IPtr<IQXPhysConnection>& AConn) {
  return static_cast<TTestConnection*>(AConn.Get());
}

}  // namespace QuonixTest
