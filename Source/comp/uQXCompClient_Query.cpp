// The RDBMS dataset and the query (uQXCompClient_Query.h): the owned adapter and command, the
// connection client while open, preparation, opening and executing with text and values, the
// total count by count statement; the adapted dataset's provider statements, which run through a
// temporary query; the published properties of the query.
#include "RtlConsts.h"
#include "RtlObjText.h"
#include "RtlTypInfo.h"
#include "uQXCompClient.h"

namespace Quonix {

namespace {

bool IsStoredProc(TQXPhysCommandKind AKind) {
  using enum TQXPhysCommandKind;
  // Open asks this to decide when the parameters are known: for these three kinds after
  // preparation, otherwise from the text.
  return AKind == skStoredProc || AKind == skStoredProcWithCrs || AKind == skStoredProcNoCrs;
}

}  // namespace

// =============================================================================================
// RDBMS dataset: lifetime

TQXRdbmsDataSet::TQXRdbmsDataSet(TComponent* AOwner)
    : TQXRdbmsDataSet(AOwner, [](TComponent* AAdapter) -> TQXCustomCommand* { return new TQXCommand(AAdapter); }) {}

// The factory lets a derived class supply its own command class. The new command is owned by the
// adapter, so freeing the adapter frees it too.
TQXRdbmsDataSet::TQXRdbmsDataSet(TComponent* AOwner, const TCommandFactory& AMakeCommand) : TQXAdaptedDataSet(AOwner) {
  auto adapter = std::make_unique<TQXTableAdapter>();
  TQXCustomCommand* command = AMakeCommand(adapter.get());
  command->SetDataSet(this);
  adapter->SetSelectCommand(command);
  FOwnAdapter = std::move(adapter);
  // FOwnAdapter already holds the adapter at this point, so it is freed even if a later step
  // throws.
  SetAdapter(FOwnAdapter.get());
  SetAutoCommitUpdates(false);
  if (QXIsDesigning(this)) SetConnection(QXFindDefaultConnection(this));
}

TQXRdbmsDataSet::~TQXRdbmsDataSet() {
  // Marks the component as going before anything is closed. Errors while closing are swallowed
  // because an exception must not leave a destructor.
  Destroying();
  try {
    Disconnect(true);
    SetConnection(nullptr);
    SetTransaction(nullptr);
  } catch (...) {
    // The dataset goes all the same; its command lets the connection go when it is freed.
  }
  // Repeated outside the try, since a failed Disconnect may have left the dataset registered with
  // the connection. The links between dataset, adapter and command are cut next, and only then is
  // the adapter freed, so neither side keeps a pointer to the other.
  DetachFromConnection();
  SetAdapter(nullptr);
  FOwnAdapter->GetSelectCommand()->SetDataSet(nullptr);
  FOwnAdapter.reset();
}

void TQXRdbmsDataSet::Loaded() {
  TQXAdaptedDataSet::Loaded();
  // SetPrepared only noted the wish while the form was being read; it is taken once here, after
  // the base class has finished loading.
  if (!std::exchange(FStreamedPrepared, false)) return;
  if (DoStoredActivation()) RunLoadedStep([this] { SetPrepared(true); });
}

void TQXRdbmsDataSet::DefineProperties(TFiler& AFiler) {
  TQXAdaptedDataSet::DefineProperties(AFiler);
  GetCommand()->DefineListProperties(AFiler);
}

void TQXCustomQuery::DefineProperties(TFiler& AFiler) {
  TQXRdbmsDataSet::DefineProperties(AFiler);
  // DataSource is accepted as another name for the master source. It has a reader but no writer,
  // so forms are written with MasterSource alone.
  const auto read = [this](TReader& AReader) {
    // A reference: only a reader of a whole form can resolve it.
    auto* refs = dynamic_cast<TReferenceReader*>(&AReader);
    if (!refs) throw EReadError(u"DataSource: " + AReader.ReadIdent());
    // The reference may name a component that is read later, so it is resolved through these two
    // functions. They capture only the dataset, not the reader.
    refs->ReadReference([this] { return static_cast<TComponent*>(GetMasterSource()); },
                        [this](TComponent* AValue) {
                          // A null reference clears the master source; a component of another
                          // class is refused.
                          auto* source = dynamic_cast<TDataSource*>(AValue);
                          if (AValue && !source) throw Exception(String(SInvalidPropertyValue));
                          SetMasterSource(source);
                        });
  };
  AFiler.DefineProperty(u"DataSource", read, nullptr, false);
}

void TQXRdbmsDataSet::Notification(TComponent* AComponent, TOperation AOperation) {
  TQXAdaptedDataSet::Notification(AComponent, AOperation);
  // The connection is being destroyed, so the pointer is just forgotten and no DetachClient is
  // called on it.
  if (AOperation == TOperation::opRemove && AComponent == FClientOf) FClientOf = nullptr;
}

// =============================================================================================
// Binding

void TQXRdbmsDataSet::SetConnection(TQXCustomConnection* AValue) {
  TQXCustomCommand* command = GetCommand();
  // The same connection bound by name is not skipped, because the call also changes the kind of
  // binding to object.
  if (AValue == command->GetConnection() && command->GetBindedBy() != TQXBindedBy::bbName) return;
  Disconnect(true);
  command->SetConnection(AValue);
}

void TQXRdbmsDataSet::SetConnectionName(const String& AValue) {
  TQXCustomCommand* command = GetCommand();
  if (AValue == command->GetConnectionName() && command->GetBindedBy() == TQXBindedBy::bbName) return;
  Disconnect(true);
  command->SetConnectionName(AValue);
}

bool TQXRdbmsDataSet::IsConnectionStored() const {
  TQXCustomCommand* command = GetCommand();
  TQXCustomConnection* conn = command->GetConnection();
  // The reference can be found again only if the connection has a name and an owner, and it must
  // still agree with the name held by the command.
  return conn && command->GetBindedBy() == TQXBindedBy::bbObject && !conn->GetName().empty() && conn->GetOwner() &&
         conn->GetConnectionName() == command->GetConnectionName();
}

void TQXRdbmsDataSet::SetTransaction(TQXCustomTransaction* AValue) {
  if (AValue != GetTransaction()) GetCommand()->SetTransaction(AValue);
}

void TQXRdbmsDataSet::SetUpdateTransaction(TQXCustomTransaction* AValue) { GetAdapter()->SetUpdateTransaction(AValue); }

void TQXRdbmsDataSet::SetSchemaAdapter(TQXCustomSchemaAdapter* AValue) {
  CheckInactive();
  GetAdapter()->SetSchemaAdapter(AValue);
}

// =============================================================================================
// Preparation, the connection client, opening

void TQXRdbmsDataSet::SetPrepared(bool AValue) {
  const TComponentState state = GetComponentState();
  // During reading the connection and the text may not be there yet, so the value waits for
  // Loaded.
  if (state.Contains(TComponentStateItem::csReading) || state.Contains(TComponentStateItem::csLoading)) {
    FStreamedPrepared = AValue;
    return;
  }
  TQXCustomCommand* command = GetCommand();
  // A command can be unprepared and still hold its physical interface. A request for false then
  // goes on to release it; a repeated true returns at once.
  if (AValue == command->GetPrepared() && (AValue || !command->GetCommandIntf())) return;
  if (AValue)
    DoPrepareSource();
  else
    DoUnprepareSource();
}

void TQXRdbmsDataSet::Disconnect(bool AAbortJob) {
  TQXAdaptedDataSet::Disconnect(AAbortJob);
  SetPrepared(false);
}

void TQXRdbmsDataSet::DisconnectByTransaction(const TQXPhysDisconnectFilter& AFilter, TQXPhysDisconnectMode AMode) {
  IQXPhysCommand* phys = GetCommand()->GetCommandIntf();
  // An empty filter matches every command; otherwise the filter decides by the client object of
  // the physical command.
  if (!phys || (AFilter && !AFilter(phys->GetCliObj()))) return;
  // A fetch that reached its end closed its cursor, and the transaction stopped with that close
  // (a server that ends cursors with the transaction lets every command go first): the dataset has
  // its rows, and the fetch's completion lets the command go.
  using CS = TQXPhysCommandState;
  const CS state = phys->GetState();
  if (CommandCompleting() && state != CS::csOpen && state != CS::csFetching && state != CS::csExecuting) return;
  if (AMode == TQXPhysDisconnectMode::dmOffline)
    Offline();
  else
    Release();
}

void TQXRdbmsDataSet::CheckCachedUpdatesMode() {
  if (!GetCachedUpdates()) ClientError(511, {GetDisplayName()});
}

void TQXRdbmsDataSet::AttachToConnection(TQXCustomConnection* AConnection) {
  // FClientOf is set only after AttachClient has succeeded, so a failure leaves the dataset with
  // no connection noted.
  if (AConnection == FClientOf) return;
  DetachFromConnection();
  AConnection->AttachClient(this);
  FClientOf = AConnection;
  AConnection->FreeNotification(this);
}

void TQXRdbmsDataSet::DetachFromConnection() {
  // The field is cleared first, so a nested call during the detach finds nothing left to do.
  TQXCustomConnection* conn = std::exchange(FClientOf, nullptr);
  if (!conn) return;
  conn->RemoveFreeNotification(this);
  conn->DetachClient(this);
}

void TQXRdbmsDataSet::WithConnection(const std::function<void(TQXCustomConnection* AConnection)>& AStep) {
  TQXCustomCommand* command = GetCommand();
  TQXCustomManager* manager = QXManager();
  const String name = GetDisplayName();
  // Each acquire is paired with one release, whether the step returns or throws. The step must not
  // keep the connection on the strength of this hold; OpenCursor attaches the dataset as a client
  // for that.
  TQXCustomConnection* conn = command->GetBindedBy() == TQXBindedBy::bbObject
                                  ? manager->AcquireConnection(command->GetConnection(), name)
                                  : manager->AcquireConnection(command->GetConnectionName(), name);
  try {
    AStep(conn);
  } catch (...) {
    manager->ReleaseConnection(conn);
    throw;
  }
  manager->ReleaseConnection(conn);
}

void TQXRdbmsDataSet::OpenCursor(bool AInfoQuery) {
  WithConnection([&](TQXCustomConnection* AConnection) {
    // Attached before the cursor opens and kept after WithConnection lets go, until InternalClose.
    // If opening fails, the attachment is undone first and the hold released after it.
    AttachToConnection(AConnection);
    try {
      TQXAdaptedDataSet::OpenCursor(AInfoQuery);
    } catch (...) {
      DetachFromConnection();
      throw;
    }
  });
}

void TQXRdbmsDataSet::InternalClose() {
  try {
    TQXAdaptedDataSet::InternalClose();
  } catch (...) {
    DetachFromConnection();
    throw;
  }
  DetachFromConnection();
}

void TQXRdbmsDataSet::ReleaseBase(bool AUnprepare) {
  TQXAdaptedDataSet::ReleaseBase(AUnprepare);
  // The adapter holds the transactions of its commands; they are let go with the last prepared
  // one (an unprepare in progress comes back here when it is done).
  if (GetCommand()->GetCommandIntf()) return;
  if (IQXDAptTableAdapter* adapter = GetAdapter()->GetTableAdapterIntf()) {
    adapter->SetTransaction(nullptr);
    adapter->SetUpdateTransaction(nullptr);
  }
}

void TQXRdbmsDataSet::Open(const String& ASQL, const TQXVariantArray& AParams, const std::vector<TFieldType>& ATypes) {
  TQXCustomCommand* command = GetCommand();
  const bool storedProc = IsStoredProc(command->GetCommandKind());
  const bool resetParams = !storedProc && GetResourceOptions()->GetParamCreate();
  // Values and types may differ in number: 2 values with 3 types count as 3.
  const size_t given = std::max(AParams.size(), ATypes.size());
  // A procedure's parameters are known once it is prepared; a text's before anything changes.
  if (!storedProc) command->CheckValueCount(ASQL, given, resetParams);
  // The count check above comes first, so for a text a wrong number of values leaves the open
  // dataset and its text untouched. An empty ASQL keeps the current text.
  Close();
  if (!ASQL.empty()) command->SetCommandText(ASQL, resetParams);
  if (storedProc) {
    Prepare();
    command->CheckValueCount(String(), given, false);
  }
  // A procedure is prepared by now and its parameters exist. For a text the values are assigned
  // before Prepare, so that it sees their types.
  command->AssignIndexedValues(AParams, ATypes);
  if (!storedProc) Prepare();
  TDataSet::Open();
}

// =============================================================================================
// Query

int TQXCustomQuery::ExecSQL(const String& ASQL, const TQXVariantArray& AParams, const std::vector<TFieldType>& ATypes) {
  TQXCustomCommand* command = GetCommand();
  const bool resetParams = GetResourceOptions()->GetParamCreate();
  // The same order as in Open for a text: check, close, set the text, assign, prepare. The result
  // is the number of rows affected by the execution.
  command->CheckValueCount(ASQL, std::max(AParams.size(), ATypes.size()), resetParams);
  Close();
  if (!ASQL.empty()) command->SetCommandText(ASQL, resetParams);
  command->AssignIndexedValues(AParams, ATypes);
  Prepare();
  Execute(0, 0);
  return GetRowsAffected();
}

void TQXCustomQuery::UpdateRecordCount() {
  // Reset first, so a failure further on leaves 0 and not an outdated total.
  SetTotalRecordCount(0);
  Prepare();
  TQXCustomCommand* command = GetCommand();
  TQXCustomConnection* conn = command->GetConnection();
  TQXQuery count;
  count.SetConnectionName(GetConnectionName());
  if (conn) count.SetConnection(conn);
  TQXFetchOptions* fetch = count.GetFetchOptions();
  // A count statement returns a single row, and with fmExactRecsMax one row is exactly what is
  // asked for.
  fetch->SetRecsMax(1);
  fetch->SetItems({});
  fetch->SetAutoClose(true);
  fetch->SetAutoFetchAll(TQXAutoFetchAll::afAll);
  fetch->SetRecordCountMode(TQXRecordCountMode::cmVisible);
  fetch->SetMode(TQXFetchMode::fmExactRecsMax);
  TQXResourceOptions* res = count.GetResourceOptions();
  // The result is read right after Open, so the statement must not run in the background.
  if (res->GetCmdExecMode() == TQXStanAsyncMode::amAsync) res->SetCmdExecMode(TQXStanAsyncMode::amBlocking);
  res->SetDirectExecute(true);
  // GetSQLText already gives the processed text, so it must not be processed a second time.
  res->SetPreprocessCmdText(false);
  res->SetPersistent(false);
  IPtr<IQXPhysCommandGenerator> gen;
  conn->GetConnectionIntf()->CreateCommandGenerator(gen, command->GetCommandIntf());
  // False keeps the parameters from being rebuilt; they are copied from this query's command in
  // the next step.
  count.GetCommand()->SetCommandText(gen->GenerateCountSelect(command->GetSQLText()), false);
  count.GetCommand()->GetParams()->Assign(command->GetParams());
  count.Open();
  int total = count.GetFields()->GetFields(0)->GetAsInteger();
  // An exact fetch shows RecsMax rows at most (more raise): so many are counted.
  TQXFetchOptions* own = GetFetchOptions();
  // With 250 rows counted and RecsMax 100 the total becomes 100. A RecsMax of 0 or less sets no
  // cap.
  if (own->GetMode() == TQXFetchMode::fmExactRecsMax && own->GetRecsMax() > 0) total = std::min(total, own->GetRecsMax());
  SetTotalRecordCount(total);
}

// =============================================================================================
// The adapted dataset's provider statements

std::unique_ptr<TQXQuery> TQXAdaptedDataSet::StatementQuery(const String& ASQL, TParams* AParams) {
  CheckOnline(false);
  auto query = std::make_unique<TQXQuery>();
  // The temporary query inherits the options of this dataset; what is set below overrides them for
  // the one statement.
  query->GetOptionsIntf()->SetParentOptions(IPtr<IQXStanOptions>(GetOptionsIntf()));
  query->GetFormatOptions()->SetDataSnapCompatibility(true);
  TQXResourceOptions* res = query->GetResourceOptions();
  // Text and parameters are taken as given: no parameters or macros are created from the text, and
  // AParams, if any, replaces the list.
  res->SetParamCreate(false);
  res->SetMacroCreate(false);
  res->SetMacroExpand(false);
  query->SetConnection(GetConnection(true));
  query->GetCommand()->SetCommandText(ASQL, false);
  if (AParams) query->GetCommand()->GetParams()->Assign(AParams);
  return query;
}

int TQXAdaptedDataSet::PSExecuteStatement(const String& ASQL, TParams* AParams) {
  std::unique_ptr<TQXQuery> query = StatementQuery(ASQL, AParams);
  query->ExecSQL();
  return query->GetRowsAffected();
}

int TQXAdaptedDataSet::PSExecuteStatement(const String& ASQL, TParams* AParams, TDataSet** AResultSet) {
  std::unique_ptr<TQXQuery> query = StatementQuery(ASQL, AParams);
  // Without a place for a result set the statement is just executed and the affected rows are
  // returned. Otherwise it is opened, the record count is returned and the caller owns the query;
  // if Open throws, the query is freed here.
  if (!AResultSet) {
    query->ExecSQL();
    return query->GetRowsAffected();
  }
  query->Open();
  const int count = query->GetRecordCount();
  *AResultSet = query.release();
  return count;
}

int TQXAdaptedDataSet::PSExecuteStatement(const String& ASQL, TParams* AParams, TDataSet*& AResultSet) {
  std::unique_ptr<TQXQuery> query = StatementQuery(ASQL, AParams);
  int result;
  // The incoming pointer serves only as a flag: not null asks for an opened result. It is then
  // overwritten in both cases, so the caller must keep its own copy if it still needs the old
  // object, and owns the query it gets back.
  if (AResultSet) {
    query->Open();
    result = query->GetRecordCount();
  } else {
    query->ExecSQL();
    result = query->GetRowsAffected();
  }
  AResultSet = query.release();
  return result;
}

}  // namespace Quonix
