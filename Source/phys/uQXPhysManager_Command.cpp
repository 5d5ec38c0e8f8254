// TQXPhysCommand: the data model, preprocessing, prepare, open, close, fetch, abort and the open,
// execute and fetch operations the asynchronous executor runs (execution itself is in
// uQXPhysManager_Execute.cpp).
#include "uQXPhysManager_Command.h"

#include <limits>

#include "RtlBcd.h"
#include "RtlDateTime.h"
#include "RtlNumber.h"
#include "uQXDatSManager.h"
#include "uQXMoniBase.h"
#include "uQXPhysCmdPreprocessor.h"
#include "uQXPhysManager_CommandTrace.h"
#include "uQXPhysManager_Connection.h"
#include "uQXStanAsync.h"
#include "uQXStanDef.h"

namespace Quonix {

namespace {

using CS = TQXPhysCommandState;
using K = TQXMoniEventKind;
using St = TQXMoniEventStep;
using N = TQXPhysTxNotification;

bool IsServerGone(const std::exception_ptr& AError) {
  try {
    std::rethrow_exception(AError);
  } catch (const EQXDBEngineException& e) {
    return e.GetKind() == TQXCommandExceptionKind::ekServerGone;
  } catch (...) {
    return false;
  }
}

bool IsStoredProc(TQXPhysCommandKind AKind) {
  return AKind == TQXPhysCommandKind::skStoredProc || AKind == TQXPhysCommandKind::skStoredProcWithCrs ||
         AKind == TQXPhysCommandKind::skStoredProcNoCrs;
}

const char16_t* const C_StateNames[] = {u"Inactive", u"Prepared", u"Executing", u"Open", u"Fetching", u"Aborting"};

// ---------------------------------------------------------------------------------------------
// The operations the executor runs. Each holds the command for its life, so an owner that lets
// the command go while the operation runs does not free it under the operation.

class TQXPhysCommandAsyncOperation : public TInterfacedObject, public IQXStanAsyncOperation {
  QX_CLASS(TQXPhysCommandAsyncOperation, TInterfacedObject)
  QX_INTERFACES(TInterfacedObject, IQXStanAsyncOperation)
 public:
  explicit TQXPhysCommandAsyncOperation(TQXPhysCommand* ACommand) : FCommandRef(ACommand), FCommand(ACommand) {}

  void AbortJob() override {
    FCommand->AbortJob(false);
    while (FCommand->GetState() == CS::csAborting) Sleep(1);
  }
  bool AbortSupported() override {
    IPtr<IQXPhysConnectionMetadata> meta;
    FCommand->GetConnection()->CreateMetadata(meta);
    return meta->GetAsyncAbortSupported();
  }

 protected:
  IPtr<IQXPhysCommand> FCommandRef;
  TQXPhysCommand* FCommand;
};

class TQXPhysCommandAsyncOpen : public TQXPhysCommandAsyncOperation {
  QX_CLASS(TQXPhysCommandAsyncOpen, TQXPhysCommandAsyncOperation)
 public:
  using TQXPhysCommandAsyncOperation::TQXPhysCommandAsyncOperation;
  void Execute() override { FCommand->OpenBase(); }
};

class TQXPhysCommandAsyncExecute : public TQXPhysCommandAsyncOperation {
  QX_CLASS(TQXPhysCommandAsyncExecute, TQXPhysCommandAsyncOperation)
 public:
  TQXPhysCommandAsyncExecute(TQXPhysCommand* ACommand, int ATimes, int AOffset)
      : TQXPhysCommandAsyncOperation(ACommand), FTimes(ATimes), FOffset(AOffset) {}
  void Execute() override { FCommand->ExecuteBase(FTimes, FOffset); }

 private:
  int FTimes;
  int FOffset;
};

// Its own completion handler: the command reports the end of data and closes on AutoClose
// before the state handler hears of the end.
class TQXPhysCommandAsyncFetch : public TQXPhysCommandAsyncOperation, public IQXStanAsyncHandler {
  QX_CLASS(TQXPhysCommandAsyncFetch, TQXPhysCommandAsyncOperation)
  QX_INTERFACES(TQXPhysCommandAsyncOperation, IQXStanAsyncHandler)
 public:
  TQXPhysCommandAsyncFetch(TQXPhysCommand* ACommand, TQXDatSTable* ATable, bool AAll)
      : TQXPhysCommandAsyncOperation(ACommand), FTable(ATable), FAll(AAll) {}
  void Execute() override { FCommand->FetchBase(FTable, FAll); }
  void HandleFinished(IQXStanObject*, TQXStanAsyncState AState, Exception* AException) override {
    FCommand->FetchFinished(FTable, AState, AException);
  }

 private:
  TQXDatSTable* FTable;
  bool FAll;
};

// Whether AOther holds parameters of the names of AParams, in the same order.
bool SameParamNames(const TQXParams* AParams, const TQXParams* AOther) {
  if (AParams->GetCount() != AOther->GetCount()) return false;
  for (int i = 0; i < AParams->GetCount(); ++i)
    if (AParams->GetItems(i)->GetName() != AOther->GetItems(i)->GetName()) return false;
  return true;
}

}  // namespace

// =============================================================================================
// Life cycle

TQXPhysCommand::TQXPhysCommand(TQXPhysConnection* AConnection)
    : FConnectionObj(AConnection), FConnection(AConnection) {
  FConnectionObj->AddCommand(this);
  FParams = new TQXParams();
  FMacros = new TQXMacros();
  ResetOwnOptions();
  FBuffer = std::make_unique<TQXBuffer>();
  FMoniAdapterHelper = std::make_unique<TQXMoniAdapterHelper>(this, FConnectionObj);
}

TQXPhysCommand::~TQXPhysCommand() = default;

int32_t TQXPhysCommand::_Release() {
  const int32_t n = FRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (n != 0) return n;
  // Unpreparing runs the driver's slots, which the destructor no longer reaches.
  return QXPhysDestroyWhole(this, FRefCount, [this] {
    // The owner is gone: it is not asked about the unprepare it caused.
    FStateHandler = nullptr;
    try {
      Disconnect();
    } catch (...) {
      QXHandleException();  // the command leaves its lists all the same
    }
    if (GetTracing()) Trace(K::ekLiveCycle, St::esProgress, u"Destroy", {u"Command", GetTraceCommandText()});
    if (FTransactionObj) FTransactionObj->RemoveCommand(this);
    FConnectionObj->RemoveCommand(this);
    ReleaseCollection(FParams);
    ReleaseCollection(FMacros);
    FParams = nullptr;
    FMacros = nullptr;
  });
}

void TQXPhysCommand::ReleaseCollection(TQXSharedCollection* ACollection) {
  if (!ACollection) return;
  if (ACollection->GetIsRefCounted())
    ACollection->RemRef();
  else
    delete ACollection;
}

void TQXPhysCommand::ResetOwnOptions() {
  IPtr<IQXPhysConnection> conn = FConnection;
  FOptions = IPtr<IQXStanOptions>(new TQXOptionsContainer(
      nullptr, TQXFetchOptions::StaticClass(), TQXBottomUpdateOptions::StaticClass(),
      TQXBottomResourceOptions::StaticClass(), [conn](IPtr<IQXStanOptions>& AOpts) { AOpts = conn->GetOptions(); }));
}

String TQXPhysCommand::GetDriverID() { return FConnectionObj->GetDriverID(); }

// =============================================================================================
// Properties

// The index is appended to the FROM object's name too: the result sets of a batch would all
// carry one name otherwise, and a manager would find the first set's table for each of them.
String TQXPhysCommand::GetSourceRecordSetName() {
  const String& name = FSourceRecordSetName.empty() ? FSourceObjectName : FSourceRecordSetName;
  if (FRecordSetIndex > 0) return name + u"#" + IntToStr(FRecordSetIndex);
  return name;
}

namespace {
// Disconnects ACommand and stores AValue when it differs from AField.
template <class T>
void ChangeDisconnecting(TQXPhysCommand* ACommand, T& AField, const T& AValue) {
  if (AField == AValue) return;
  ACommand->Disconnect();
  AField = AValue;
}
}  // namespace

void TQXPhysCommand::SetSchemaName(const String& AValue) { ChangeDisconnecting(this, FSchemaName, AValue); }
void TQXPhysCommand::SetCatalogName(const String& AValue) { ChangeDisconnecting(this, FCatalogName, AValue); }
void TQXPhysCommand::SetBaseObjectName(const String& AValue) { ChangeDisconnecting(this, FBaseObjectName, AValue); }
void TQXPhysCommand::SetOverload(uint16_t AValue) { ChangeDisconnecting(this, FOverload, AValue); }
void TQXPhysCommand::SetMetaInfoKind(TQXPhysMetaInfoKind AValue) { ChangeDisconnecting(this, FMetaInfoKind, AValue); }
void TQXPhysCommand::SetTableKinds(TQXPhysTableKinds AValue) { ChangeDisconnecting(this, FTableKinds, AValue); }
void TQXPhysCommand::SetWildcard(const String& AValue) { ChangeDisconnecting(this, FWildcard, AValue); }
void TQXPhysCommand::SetObjectScopes(TQXPhysObjectScopes AValue) { ChangeDisconnecting(this, FObjectScopes, AValue); }

void TQXPhysCommand::SetCommandText(const String& AValue) {
  if (FCommandText == AValue) return;
  Disconnect();
  FCommandText = AValue;
  FPreprocessed = false;
  // A kind found for the earlier text says nothing of this one (an unprepared command keeps it
  // past Disconnect); a kind the caller set stays.
  if (!FFixedCommandKind) FCommandKind = TQXPhysCommandKind::skUnknown;
  CheckPreprocessCommand(true);
}

void TQXPhysCommand::SetCommandKind(TQXPhysCommandKind AValue) {
  FCommandKind = AValue;
  FFixedCommandKind = AValue != TQXPhysCommandKind::skUnknown;
}

void TQXPhysCommand::SetOptions(IQXStanOptions* AValue) {
  if (AValue && AValue == FOptions.Get()) return;
  if (AValue)
    FOptions = AValue;
  else
    ResetOwnOptions();
}

namespace {
// AField drops its collection and takes AValue (a reference more), or a fresh own one for nil.
template <class T>
void ReplaceCollection(T*& AField, T* AValue, void (*ARelease)(TQXSharedCollection*)) {
  if (AValue && AValue == AField) return;
  ARelease(AField);
  if (!AValue) {
    AField = new T();
    return;
  }
  AField = AValue;
  AField->AddRef();
}
}  // namespace

void TQXPhysCommand::SetParams(TQXParams* AValue) { ReplaceCollection(FParams, AValue, &ReleaseCollection); }
void TQXPhysCommand::SetMacros(TQXMacros* AValue) { ReplaceCollection(FMacros, AValue, &ReleaseCollection); }

void TQXPhysCommand::SetTransaction(IQXPhysTransaction* AValue) {
  if (AValue == FTransaction.Get()) return;
  CheckState(CS::csInactive);
  auto* txObj = dynamic_cast<TQXPhysTransaction*>(AValue);
  if (AValue && (!txObj || txObj->GetConnectionObj() != FConnectionObj)) Error(343);
  TLockGuard lock(FConnectionObj->FLock);
  if (FTransactionObj) FTransactionObj->RemoveCommand(this);
  // The monitor shows the command under its transaction, unless the owner named another parent.
  if (FTransactionObj && FMoniAdapterHelper->GetParentObj() == FTransactionObj)
    FMoniAdapterHelper->SetParentObj(FConnectionObj);
  if (txObj && FMoniAdapterHelper->GetParentObj() == FConnectionObj) FMoniAdapterHelper->SetParentObj(txObj);
  FTransaction = AValue;
  FTransactionObj = txObj;
  if (FTransactionObj) FTransactionObj->AddCommand(this);
}

// =============================================================================================
// Errors, traces, monitor

void TQXPhysCommand::Error(int ACode, TVarRecList AArgs) {
  QXException(this, {u"Phys", GetDriverID()}, ACode, AArgs);
  // Only an error handler that cleared the error gets here: the operation cannot go on.
  Abort();
}

void TQXPhysCommand::ParTypeUnknownError(TQXParam* AParam) { Error(335, {AParam->GetName()}); }
void TQXPhysCommand::ParTypeMapError(TQXParam* AParam) { Error(336, {AParam->GetName()}); }
void TQXPhysCommand::ColTypeMapError(const String& AColumn) { Error(337, {AColumn}); }
void TQXPhysCommand::ParDefChangedError(TFieldType ADataType, TQXParam* AParam) {
  // The names without their "ft" prefix: the message writes it.
  const String before = GetEnumName(ADataType).substr(2);
  const String now = GetEnumName(AParam->GetDataType()).substr(2);
  Error(338, {AParam->GetName(), before, now});
}
void TQXPhysCommand::ParSetChangedError(int AExpected, int AActual) { Error(344, {AExpected, AActual}); }

namespace {

bool IsDateTimeType(TFieldType AType) {
  using enum TFieldType;
  return AType == ftDate || AType == ftTime || AType == ftDateTime || AType == ftTimeStamp ||
         AType == ftOraTimeStamp;
}

// A date or a number that no calendar date of the years 1 to 9999 is.
bool IsOutsideTheCalendar(const Variant& AValue) {
  if (!VarIsType(AValue, {varDate, varDouble, varSingle, varCurrency, varSmallint, varInteger, varShortInt, varByte,
                          varWord, varLongWord, varInt64, varUInt64}))
    return false;
  const double days = AValue.AsDouble();
  return !(days >= MinDateTime && days < MaxDateTime + 1);
}

String ValueText(const Variant& AValue) {
  try {
    return VarIsType(AValue, {varDate}) ? FloatToStr(AValue.AsDouble()) : VarToStr(AValue);
  } catch (const Exception&) {
    return u"<unknown>";
  }
}

}  // namespace

void TQXPhysCommand::GetParamData(TQXParam* AParam, void* ABuffer, int ARow) {
  try {
    AParam->GetData(ABuffer, ARow);
  } catch (const Exception& e) {
    const bool overflow = e.InheritsFrom(EVariantOverflowError::StaticClass()) ||
                          e.InheritsFrom(EBcdOverflowException::StaticClass()) ||
                          e.InheritsFrom(EOverflow::StaticClass()) || e.InheritsFrom(EIntOverflow::StaticClass());
    // Anything but the platform's failed conversions (the library's own errors among them) passes.
    if (!overflow && !e.InheritsFrom(EVariantError::StaticClass()) && !e.InheritsFrom(EConvertError::StaticClass()) &&
        !e.InheritsFrom(EBcdException::StaticClass()))
      throw;
    const Variant value = AParam->GetAsVariants(ARow);
    const String shown = AParam->GetIsSecret() ? String(C_QX_MoniMasked) : ValueText(value);
    if (overflow || (IsDateTimeType(AParam->GetDataType()) && IsOutsideTheCalendar(value)))
      Error(43, {shown, GetEnumName(AParam->GetDataType()).substr(2)});
    Error(42, {shown, AParam->GetDisplayName(), e.GetMessage()});
  }
}

void TQXPhysCommand::GetParamBytes(TQXParam* AParam, int ARow, bool ARaw, void*& AData, uint32_t& ALength) {
  if (ARaw) {
    int32_t rawLength = 0;
    AData = nullptr;
    AParam->GetBlobRawData(rawLength, AData, ARow);
    ALength = static_cast<uint32_t>(rawLength);
  } else {
    const int32_t size = AParam->GetDataSize(ARow);
    AData = FBuffer->Check(static_cast<uint32_t>(size) + sizeof(char16_t));
    GetParamData(AParam, AData, ARow);
    ALength = static_cast<uint32_t>(size);
  }
}

void TQXPhysCommand::HandleException(IQXStanObject* AInitiator, std::unique_ptr<Exception>& AException) {
  if (AException && !dynamic_cast<EQXDBEngineException*>(AException.get()) && GetTracing())
    Trace(K::ekError, St::esProgress, QXMaskSecrets(AException->GetMessage()));
  if (FErrorHandler) FErrorHandler->HandleException(AInitiator, AException);
}

bool TQXPhysCommand::GetTracing() { return FConnectionObj->GetTracing(); }

void TQXPhysCommand::Trace(K AKind, St AStep, const String& AMsg, TVarRecList AArgs) {
  if (GetTracing()) FConnectionObj->GetMonitor()->Notify(AKind, AStep, this, AMsg, AArgs);
}

String TQXPhysCommand::GetTraceCommandText(const String& AText) {
  using M = TQXPhysMetaInfoKind;
  String q;
  for (const String* part : {&FCatalogName, &FSchemaName, &FBaseObjectName})
    if (!part->empty()) q += *part + u".";
  const String t = TrimRight(AText);
  switch (FMetaInfoKind) {
    case M::mkNone: break;
    case M::mkCatalogs: return u"Catalog List";
    case M::mkSchemas: return u"Schemas List";
    case M::mkTables: return u"Table List";
    case M::mkTableFields: return u"Table Fields (" + q + t + u")";
    case M::mkIndexes: return u"Table Indexes (" + q + t + u")";
    case M::mkIndexFields: return u"Table Index Fields (" + q + FBaseObjectName + u", " + t + u")";
    case M::mkPrimaryKey: return u"Table PKeys (" + q + t + u")";
    case M::mkPrimaryKeyFields: return u"Table PKey Fields (" + q + FBaseObjectName + u")";
    case M::mkForeignKeys: return u"Table FKeys (" + q + t + u")";
    case M::mkForeignKeyFields: return u"Table FKey Fields (" + q + FBaseObjectName + u", " + t + u")";
    case M::mkPackages: return u"Packages(" + q + u")";
    case M::mkProcs: return u"Procedures (" + q + FBaseObjectName + u")";
    case M::mkProcArgs: return u"Procedure Args (" + q + FBaseObjectName + u", " + t + u")";
    case M::mkGenerators: return u"Generator List";
    case M::mkResultSetFields: return u"ResultSet Fields (" + t + u")";
  }
  if (IsStoredProc(FCommandKind)) {
    String result = q + AText;
    if (FOverload != 0) result += u";" + IntToStr(FOverload);
    return result;
  }
  return AText;
}

uint32_t TQXPhysCommand::GetHandle() { return FMoniAdapterHelper->GetHandle(); }

int TQXPhysCommand::GetItemCount() { return 5 + FParams->GetCount() + FMacros->GetCount(); }

TQXMoniAdapterItemKinds TQXPhysCommand::GetSupportItems() {
  using I = TQXMoniAdapterItemKind;
  return {I::ikSQL, I::ikParam, I::ikStat};
}

void TQXPhysCommand::GetItem(int AIndex, String& AName, Variant& AValue, TQXMoniAdapterItemKind& AKind) {
  using I = TQXMoniAdapterItemKind;
  AKind = I::ikStat;
  switch (AIndex) {
    case 0: AName = u"ExecuteCount"; AValue = static_cast<int64_t>(FExecuteCount); return;
    case 1: AName = u"RowsAffected"; AValue = FRowsAffected; return;
    case 2: AName = u"RecordsFetched"; AValue = FRecordsFetched; return;
    case 3: {
      const CS state = FState;
      String status = C_StateNames[Ord(state)];
      if (state == CS::csOpen && FEOF) status += u", EOF";
      AName = u"Status";
      AValue = status;
      return;
    }
    case 4: AName = u"@CommandText"; AValue = GetTraceCommandText(); AKind = I::ikSQL; return;
    default: break;
  }
  AKind = I::ikParam;
  int i = AIndex - 5;
  if (i < FParams->GetCount()) {
    TQXParam* param = FParams->GetItems(i);
    AName = param->GetName();
    // What the monitors and an error's parameter text show.
    if (param->GetIsSecret())
      AValue = String(C_QX_MoniMasked);
    else
      AValue = param->GetArrayType() == TQXParamArrayType::atScalar ? param->GetAsVariant() : Variant(String(u"<array>"));
    return;
  }
  TQXMacro* macro = FMacros->GetItems(i - FParams->GetCount());
  AName = macro->GetName();
  AValue = macro->GetValue();
}

String TQXPhysCommand::GetName() { return FMoniAdapterHelper->GetName(); }

IPtr<IQXStanObject> TQXPhysCommand::GetParent() { return FMoniAdapterHelper->GetParent(); }

void TQXPhysCommand::SetOwner(TObject* AOwner, const String& ARole) { FMoniAdapterHelper->SetOwner(AOwner, ARole); }

// =============================================================================================
// States

void TQXPhysCommand::CheckState(CS AState) {
  if (FState != AState) Error(305);
}

void TQXPhysCommand::CheckAsyncProgress() {
  const CS state = FState;
  if (state == CS::csExecuting || state == CS::csFetching) Error(326);
}

void TQXPhysCommand::SettleState(CS AState) {
  CS state = FState;
  while (state != CS::csInactive && !FState.compare_exchange_weak(state, AState)) {
  }
}

void TQXPhysCommand::Notify(N ANotification) {
  if (FTransactionObj) FTransactionObj->Notify(ANotification, this);
}

// =============================================================================================
// Preprocessing

void TQXPhysCommand::PreprocessCommand(bool ACreateParams, bool ACreateMacros, bool AExpandParams,
                                       bool AExpandMacros, bool AExpandEscapes, bool AParseSQL) {
  if (!(ACreateParams || ACreateMacros || AExpandParams || AExpandMacros || AExpandEscapes || AParseSQL)) return;
  FPreprocessed = false;
  using P = TQXPhysPreprocessorInstr;
  TQXPhysPreprocessor prep;
  TQXPhysPreprocessorInstrs instrs;
  std::unique_ptr<TQXParams> newParams;
  std::unique_ptr<TQXMacros> newMacros;
  prep.SetParams(FParams);
  if (AExpandParams) instrs.Include(P::piExpandParams);
  if (AExpandMacros) {
    instrs.Include(P::piExpandMacros);
    prep.SetMacrosRead(FMacros);
  }
  if (AExpandEscapes) instrs.Include(P::piExpandEscapes);
  if (AParseSQL) instrs += {P::piParseSQL, P::piTransformEOLs};
  if (ACreateParams) {
    instrs.Include(P::piCreateParams);
    newParams = std::make_unique<TQXParams>();
    newParams->SetBindMode(FParams->GetBindMode());
    prep.SetParams(newParams.get());
  }
  if (ACreateMacros) {
    instrs.Include(P::piCreateMacros);
    newMacros = std::make_unique<TQXMacros>();
    prep.SetMacrosUpd(newMacros.get());
  }
  IPtr<IQXPhysConnectionMetadata> meta;
  FConnection->CreateMetadata(meta);
  prep.SetConnMetadata(meta.Get());
  prep.SetParseMemo(&FParseMemo);
  prep.SetSource(FCommandText);
  prep.SetInstrs(instrs);
  prep.Init();
  prep.Execute();

  if (AParseSQL) {
    FDbCommandText = prep.GetDestination();
    if (GetTracing())
      Trace(K::ekCmdPrepare, St::esProgress, u"Preprocessed",
            {u"CMD", FDbCommandText, u"FROM", prep.GetSQLFromValue(), u"VP", prep.GetSQLValuesPos(), u"VPE",
             prep.GetSQLValuesPosEnd(), u"OBP", prep.GetSQLOrderByPos(), u"CK",
             GetEnumName(prep.GetSQLCommandKind())});
    if (!FFixedCommandKind && FCommandKind == TQXPhysCommandKind::skUnknown) FCommandKind = prep.GetSQLCommandKind();
    FSourceObjectName = prep.GetSQLFromValue();
    FSQLValuesPos = prep.GetSQLValuesPos();
    FSQLValuesPosEnd = prep.GetSQLValuesPosEnd();
    FSQLParamMarkers = prep.GetParamMarkers();
    FSQLOrderByPos = prep.GetSQLOrderByPos();
    FSQLLimitSkip = prep.GetSQLLimitSkip();
    FSQLLimitRows = prep.GetSQLLimitRows();
  }
  // The parameters follow the text and keep the values of those whose names stay. When the text
  // names the parameters already there, in their order, they stay themselves: a caller may hold
  // them across the prepare an execution makes.
  if (ACreateParams && !SameParamNames(newParams.get(), FParams)) {
    newParams->AssignValues(FParams);
    FParams->Assign(newParams.get());
  }
  if (ACreateMacros) {
    newMacros->AssignValues(FMacros);
    FMacros->BeginUpdate();
    try {
      FMacros->Assign(newMacros.get());
    } catch (...) {
      FMacros->EndUpdate();
      throw;
    }
    FMacros->EndUpdate();
  }
  if (AParseSQL) {
    KeepPreprocessInputs(AExpandParams, AExpandMacros, AExpandEscapes);
    FPreprocessed = true;
  }
}

void TQXPhysCommand::KeepPreprocessInputs(bool AExpandParams, bool AExpandMacros, bool AExpandEscapes) {
  TPreprocessInputs& in = FPreprocessedInputs;
  in.ExpandParams = AExpandParams;
  in.ExpandMacros = AExpandMacros;
  in.ExpandEscapes = AExpandEscapes;
  in.Connection = FConnection.Get();
  in.BindMode = static_cast<int>(FParams->GetBindMode());
  in.Names.clear();
  if (AExpandParams)
    for (int i = 0; i < FParams->GetCount(); ++i) in.Names.push_back(FParams->GetItems(i)->GetName());
  if (AExpandMacros)
    for (int i = 0; i < FMacros->GetCount(); ++i) {
      in.Names.push_back(FMacros->GetItems(i)->GetName());
      in.Names.push_back(FMacros->GetItems(i)->GetSQL());
    }
}

bool TQXPhysCommand::SamePreprocessInputs(bool AExpandParams, bool AExpandMacros, bool AExpandEscapes) const {
  const TPreprocessInputs& in = FPreprocessedInputs;
  if (in.ExpandParams != AExpandParams || in.ExpandMacros != AExpandMacros || in.ExpandEscapes != AExpandEscapes ||
      in.Connection != FConnection.Get() || in.BindMode != static_cast<int>(FParams->GetBindMode()))
    return false;
  const size_t params = AExpandParams ? static_cast<size_t>(FParams->GetCount()) : 0;
  const size_t macros = AExpandMacros ? static_cast<size_t>(FMacros->GetCount()) : 0;
  if (in.Names.size() != params + 2 * macros) return false;
  for (size_t i = 0; i < params; ++i)
    if (in.Names[i] != FParams->GetItems(static_cast<int>(i))->GetName()) return false;
  for (size_t i = 0; i < macros; ++i) {
    const TQXMacro* macro = FMacros->GetItems(static_cast<int>(i));
    if (in.Names[params + 2 * i] != macro->GetName() || in.Names[params + 2 * i + 1] != macro->GetSQL()) return false;
  }
  return true;
}

void TQXPhysCommand::CheckPreprocessCommand(bool ACreateItems) {
  if (IsStoredProc(FCommandKind) || FMetaInfoKind != TQXPhysMetaInfoKind::mkNone) return;
  TQXResourceOptions* res = ResourceOptions();
  const bool createParams = ACreateItems && res->GetParamCreate(), createMacros = ACreateItems && res->GetMacroCreate();
  // The text was preprocessed over the same inputs (as SetCommandText does before Prepare): its
  // results stand.
  if (!createParams && !createMacros && FPreprocessed &&
      SamePreprocessInputs(res->GetParamExpand(), res->GetMacroExpand(), res->GetEscapeExpand()))
    return;
  FSQLLimitSkip = -1;
  FSQLLimitRows = -1;
  PreprocessCommand(createParams, createMacros, res->GetParamExpand(), res->GetMacroExpand(), res->GetEscapeExpand(),
                    true);
}

// =============================================================================================
// Prepare, unprepare, disconnect

void TQXPhysCommand::Prepare(const String& ACommandText, bool ACreateItems) {
  if (FState != CS::csInactive && ACommandText.empty()) return;
  const String& shownText = ACommandText.empty() ? FCommandText : ACommandText;
  if (GetTracing()) FMoniAdapterHelper->RegisterClient(FConnectionObj->GetMonitor().Get());
  TQXPhysCommandTraceScope trace(this, K::ekCmdPrepare, u"Prepare", [&] {
    Trace(K::ekCmdPrepare, St::esStart, u"Prepare", {u"Command", GetTraceCommandText(shownText)});
  });

  Disconnect();
  if (!FTransaction) {
    IPtr<IQXPhysTransaction> tx = FConnection->GetTransaction();
    SetTransaction(tx.Get());
  }
  FConnectionObj->CheckActive(true);
  if (!ACommandText.empty()) {
    // As SetCommandText: what was found for the text before says nothing of this one.
    FCommandText = ACommandText;
    FPreprocessed = false;
    if (!FFixedCommandKind) FCommandKind = TQXPhysCommandKind::skUnknown;
  }
  if (FMetaInfoKind == TQXPhysMetaInfoKind::mkNone && FCommandText.empty()) Error(306);

  if (IsStoredProc(FCommandKind) || FMetaInfoKind != TQXPhysMetaInfoKind::mkNone) {
    FSQLLimitSkip = -1;
    FSQLLimitRows = -1;
  }
  CheckPreprocessCommand(ACreateItems);
  // From here the driver may rewrite the preprocessed text (limits, markers): the next Prepare
  // preprocesses again.
  FPreprocessed = false;
  FParams->Prepare(FOptions->GetFormatOptions()->GetDefaultParamDataType(), ResourceOptions()->GetDefaultParamType());

  FBuffer->Release();
  FRecordSetIndex = -1;
  FConnectionObj->IncPrepared(this);
  try {
    for (;;) {
      Notify(N::cpBeforeCmdPrepare);
      try {
        InternalPrepare();
        break;
      } catch (...) {
        const std::exception_ptr error = std::current_exception();
        try {
          InternalUnprepare();
        } catch (...) {
          // The statement handle may be gone with the session; the prepare error matters.
        }
        if (!IsServerGone(error)) throw;
        // A statement is not yet on the server: preparing it again on a new session is safe.
        FConnectionObj->RecoverConnection(this, false);
      }
    }
  } catch (...) {
    FParams->GetMarkers()->Clear();
    FConnectionObj->DecPrepared();
    Notify(N::cpAfterCmdPrepareFailure);
    throw;
  }
  Notify(N::cpAfterCmdPrepareSuccess);
  FState = CS::csPrepared;
}

void TQXPhysCommand::Unprepare() {
  if (FState == CS::csInactive) return;
  if (FStateHandler && !FConnectionObj->FDontCallStateHandler) {
    CheckAsyncProgress();
    // The handler may release the command or unprepare it itself.
    IPtr<IQXPhysCommand> self(this);
    IPtr<IQXPhysCommandStateHandler> handler = FStateHandler;
    handler->HandleUnprepare();
    if (FRefCount.load() == 1 || FState == CS::csInactive) return;
  }
  TQXPhysCommandTraceScope trace(this, K::ekCmdPrepare, u"Unprepare", [&] {
    Trace(K::ekCmdPrepare, St::esStart, u"Unprepare", {u"Command", GetTraceCommandText()});
  });
  CheckAsyncProgress();
  CloseAll();
  if (FState == CS::csInactive) return;
  CheckState(CS::csPrepared);
  FBuffer->Release();
  InternalUnprepare();
  FParams->GetMarkers()->Clear();
  FConnectionObj->DecPrepared();
  FExecuteCount = 0;
  FRecordsFetched = 0;
  if (!FFixedCommandKind) FCommandKind = TQXPhysCommandKind::skUnknown;
  FSourceObjectName.clear();
  FExecutor = nullptr;
  FState = CS::csInactive;
  Notify(N::cpAfterCmdUnprepare);
}

void TQXPhysCommand::Disconnect() {
  CheckAsyncProgress();
  CloseAll();
  if (FState == CS::csPrepared) Unprepare();
}

void TQXPhysCommand::RecoverPrepared() {
  if (FState == CS::csInactive) return;
  // A cursor that no operation is reading is gone with the old session; a running operation
  // settles its own state when it sees the lost-session error.
  if (FThreadID == 0) {
    CS state = FState;
    if ((state == CS::csOpen || state == CS::csAborting) && FState.compare_exchange_strong(state, CS::csPrepared)) {
      FRecordSetIndex = -1;
      Notify(N::cpAfterCmdExecuteFailure);
    }
  }
  try {
    try {
      InternalUnprepare();
    } catch (...) {
      // The old statement handle went with its session.
    }
    InternalPrepare();
  } catch (...) {
    // The command reports the failure when it is used next: it prepares again from inactive.
    FParams->GetMarkers()->Clear();
    FConnectionObj->DecPrepared();
    FState = CS::csInactive;
    Notify(N::cpAfterCmdPrepareFailure);
  }
}

// =============================================================================================
// Close, abort

void TQXPhysCommand::Close() {
  const CS state = FState;
  if (state != CS::csExecuting && state != CS::csOpen && state != CS::csFetching && state != CS::csAborting) return;
  TQXPhysCommandTraceScope trace(this, K::ekCmdExecute, u"Close", [&] {
    Trace(K::ekCmdExecute, St::esStart, u"Close", {u"Command", GetTraceCommandText()});
  });
  CheckAsyncProgress();
  try {
    if (FState == CS::csOpen) InternalClose();
  } catch (...) {
    SettleState(CS::csPrepared);
    throw;
  }
  SettleState(CS::csPrepared);
  // The index counts on while the next open moves to the next result set.
  if (!FNextRecordSet) {
    FRecordSetIndex = -1;
    Notify(N::cpAfterCmdExecuteSuccess);
  }
}

void TQXPhysCommand::CloseAll() {
  FNextRecordSet = false;
  Close();
}

void TQXPhysCommand::AbortedError() {
  const String msg = QXExceptionLayers({u"Phys", GetDriverID()}) + u" Command execution was aborted";
  EQXDBEngineException e(0, msg);
  e.AppendError(1, 0, msg, String(), TQXCommandExceptionKind::ekCmdAborted, -1, -1);
  throw e;
}

void TQXPhysCommand::InternalAbort() { QXCapabilityNotSupported(this, {u"Phys", GetDriverID()}); }

void TQXPhysCommand::AbortJob(bool AWait) {
  if (FThreadID == GetCurrentThreadId()) {
    CS fetching = CS::csFetching;
    if (!FState.compare_exchange_strong(fetching, CS::csOpen)) {
      CS executing = CS::csExecuting;
      FState.compare_exchange_strong(executing, CS::csPrepared);
    }
    return;
  }
  auto running = [this] {
    const CS state = FState;
    return state == CS::csExecuting || state == CS::csFetching;
  };
  IPtr<IQXPhysConnectionMetadata> meta;
  FConnection->CreateMetadata(meta);
  if (meta->GetAsyncAbortSupported() && running()) {
    FState = CS::csAborting;
    try {
      InternalAbort();
    } catch (const EQXDBEngineException& e) {
      CS aborting = CS::csAborting;
      if (e.GetKind() == TQXCommandExceptionKind::ekServerGone) FState.compare_exchange_strong(aborting, CS::csPrepared);
    }
  }
  if (AWait)
    while (running() || FState == CS::csAborting) Sleep(1);
}

// =============================================================================================
// Open

bool TQXPhysCommand::OpenBlocked() {
  if (FState != CS::csOpen) Open(true);
  return FState == CS::csOpen;
}

bool TQXPhysCommand::NextRecordSetKnownAbsent() {
  return FState == CS::csPrepared && !FStateHandler && !InternalMayHaveNextRecordSet() && !GetTracing();
}

TQXStanAsyncMode TQXPhysCommand::ExecMode(bool ABlocked) {
  const TQXStanAsyncMode mode = ResourceOptions()->GetCmdExecMode();
  return mode == TQXStanAsyncMode::amAsync && ABlocked ? TQXStanAsyncMode::amBlocking : mode;
}

void TQXPhysCommand::ExecuteTask(IQXStanAsyncOperation* AOperation, IQXStanAsyncHandler* AHandler, bool ABlocked) {
  TQXResourceOptions* res = ResourceOptions();
  const TQXStanAsyncMode mode = ExecMode(ABlocked);
  try {
    if (!FExecutor) QXCreateInterface(FExecutor);
    FExecutor->Setup(AOperation, mode, res->GetCmdExecTimeout(), AHandler, res->GetActualSilentMode());
  } catch (Exception& e) {
    if (AHandler) AHandler->HandleFinished(this, TQXStanAsyncState::asFailed, &e);
    throw;
  }
  // Unprepare from a handler drops FExecutor; the run keeps its own reference.
  IPtr<IQXStanAsyncExecutor> executor = FExecutor;
  executor->Run();
}

bool TQXPhysCommand::RunsInCaller(IQXStanAsyncHandler* AHandler, bool ABlocked) {
  if (AHandler) return false;
  TQXResourceOptions* res = ResourceOptions();
  return ExecMode(ABlocked) == TQXStanAsyncMode::amBlocking &&
         res->GetCmdExecTimeout() == TQXStanAsyncExecutor::CInfinite && res->GetActualSilentMode();
}

void TQXPhysCommand::Execute(int ATimes, int AOffset, bool ABlocked) {
  if (RunsInCaller(FStateHandler.Get(), ABlocked)) {
    // Held for the run as an operation holds it: an owner may let the command go meanwhile.
    const IPtr<IQXPhysCommand> self(this);
    ExecuteBase(ATimes, AOffset);
    return;
  }
  IPtr<IQXStanAsyncOperation> op(new TQXPhysCommandAsyncExecute(this, ATimes, AOffset));
  ExecuteTask(op.Get(), FStateHandler.Get(), ABlocked);
}

void TQXPhysCommand::Open(bool ABlocked) {
  // The move past a statement that the driver knows ends the text finds no result set: answered
  // as the run would answer it, without an operation for it. Not while tracing or with a state
  // handler, which hear of the run.
  if (FNextRecordSet && NextRecordSetKnownAbsent()) {
    Notify(N::cpAfterCmdExecuteSuccess);
    return;
  }
  if (RunsInCaller(FStateHandler.Get(), ABlocked)) {
    const IPtr<IQXPhysCommand> self(this);
    OpenBase();
    return;
  }
  IPtr<IQXStanAsyncOperation> op(new TQXPhysCommandAsyncOpen(this));
  ExecuteTask(op.Get(), FStateHandler.Get(), ABlocked);
}

void TQXPhysCommand::StartRun() {
  FConnectionObj->FLastAutoGenValue = Variant::Null();
  FRecordSetIndex = -1;
}

void TQXPhysCommand::OpenBase() {
  if (FState == CS::csOpen) return;
  CS aborting = CS::csAborting;
  if (FState.compare_exchange_strong(aborting, CS::csPrepared)) AbortedError();
  TQXPhysCommandTraceScope trace(this, K::ekCmdExecute, u"Open",
                                 [this] { Trace(K::ekCmdExecute, St::esStart, u"Open", {u"Command", GetTraceCommandText()}); });
  const bool nextSet = FNextRecordSet;
  if (!nextSet) StartRun();
  CheckAsyncProgress();
  if (FState == CS::csInactive) Prepare(String(), true);
  CheckState(CS::csPrepared);

  // Whether the statement may run again on a new session: not when it would then run outside a
  // transaction that was active before (the recovery marked it lost).
  const bool txWasActive = FTransaction && FTransaction->GetActive();
  FState = CS::csExecuting;
  FThreadID = GetCurrentThreadId();
  if (FExecutor) FExecutor->Launched();
  bool hasCursor = false;
  try {
    CheckPendingAbort();
    for (;;) {
      if (!nextSet) Notify(N::cpBeforeCmdExecute);
      try {
        hasCursor = nextSet ? InternalNextRecordSet() : InternalOpen();
        break;
      } catch (...) {
        if (!IsServerGone(std::current_exception())) throw;
        FConnectionObj->RecoverConnection(this, false);
        // The remaining result sets of a batch died with the session, and a statement of an
        // active transaction must not run again outside it: the caller hears of the loss.
        if (nextSet || txWasActive) throw;
      }
    }
    if (FState == CS::csAborting) {
      // Interrupted from another thread: a cursor it left open goes, and the caller hears of the
      // abort (an empty result would look complete).
      if (hasCursor) InternalClose();
      AbortedError();
    }
  } catch (...) {
    SettleState(CS::csPrepared);
    FThreadID = 0;
    if (!nextSet) Notify(N::cpAfterCmdExecuteFailure);
    throw;
  }
  if (hasCursor) {
    FState = CS::csOpen;
    FBuffer->Check(TQXBuffer::C_InitialSize);
    FEOF = false;
    FFirstFetch = true;
    FRecordsFetched = 0;
    ++FExecuteCount;
    ++FRecordSetIndex;
  } else {
    SettleState(CS::csPrepared);
    Notify(N::cpAfterCmdExecuteSuccess);
  }
  FThreadID = 0;
}

// =============================================================================================
// Fetch

namespace {

// A fetch without a table is refused by an assertion; its traces, which also run while that
// failure passes, name no table then.
String TableSourceName(TQXDatSTable* ATable) { return ATable ? ATable->GetSourceName() : String(); }

}  // namespace

void TQXPhysCommand::Fetch(TQXDatSTable* ATable, bool AAll, bool ABlocked) {
  IPtr<IQXStanAsyncOperation> op(new TQXPhysCommandAsyncFetch(this, ATable, AAll));
  IPtr<IQXStanAsyncHandler> handler;
  Supports(op.Get(), handler);
  ExecuteTask(op.Get(), handler.Get(), ABlocked);
}

void TQXPhysCommand::FetchFinished(TQXDatSTable* ATable, TQXStanAsyncState AState, Exception* AException) {
  IPtr<IQXPhysCommand> self(this);
  if (AState == TQXStanAsyncState::asFinished && FEOF && FState == CS::csOpen) {
    Trace(K::ekCmdExecute, St::esProgress, u"EOF reached",
          {u"ATable", TableSourceName(ATable), u"Command", GetTraceCommandText()});
    if (FetchOptions()->GetAutoClose()) Close();
  }
  if (FStateHandler) FStateHandler->HandleFinished(this, AState, AException);
}

void TQXPhysCommand::FetchBase(TQXDatSTable* ATable, bool AAll) {
  CS aborting = CS::csAborting;
  if (FState.compare_exchange_strong(aborting, CS::csOpen)) AbortedError();
  TQXPhysCommandTraceScope trace(this, K::ekCmdExecute, u"Fetch",
                                 {u"ATable", TableSourceName(ATable), u"Command", GetTraceCommandText()});
  trace.SetEnd([this, ATable] {
    Trace(K::ekCmdExecute, St::esEnd, u"Fetch",
          {u"ATable", TableSourceName(ATable), u"Command", GetTraceCommandText(), u"RowsAffected", FRowsAffected});
  });
  FRowsAffected = 0;
  if (FEOF) return;
  QX_ASSERT(ATable != nullptr);
  CheckAsyncProgress();
  if (FState != CS::csOpen) Error(311);

  using FM = TQXFetchMode;
  TQXFetchOptions* opts = FetchOptions();
  const FM mode = AAll ? FM::fmAll : FFirstFetch ? opts->GetMode() : FM::fmOnDemand;
  const int rowset = opts->GetActualRowsetSize();
  int skip = 0;
  if (FFirstFetch) {
    IPtr<IQXPhysConnectionMetadata> meta;
    FConnection->CreateMetadata(meta);
    if (!meta->GetLimitOptions().Contains(TQXPhysLimitOption::loSkip) || FCommandKind != TQXPhysCommandKind::skSelect)
      skip = FSQLLimitSkip >= 0 ? FSQLLimitSkip : std::max(0, opts->GetRecsSkip());
  }
  const int64_t recsMax = opts->GetRecsMax();
  const int rowsBefore = ATable->GetRows()->GetCount();

  TQXDatSLoadState load;
  ATable->BeginLoadData(load, mode == FM::fmAll || mode == FM::fmExactRecsMax ? TQXDatSHandleMode::lmHavyFetching
                                                                              : TQXDatSHandleMode::lmFetching);
  // Fetching only once the table took the load: a table that refuses it (one without columns)
  // leaves the command open, not in a fetch that nothing would end.
  FState = CS::csFetching;
  FThreadID = GetCurrentThreadId();
  if (FExecutor) FExecutor->Launched();
  // Answers whether the fetch was interrupted from another thread: the cursor stays open at
  // its end, and the caller hears of the abort (the rows so far would look like all of them).
  auto finish = [&] {
    if (ATable->GetDataHandleMode() != TQXDatSHandleMode::lmDestroying) ATable->EndLoadData(load);
    FThreadID = 0;
    FFirstFetch = false;
    CS fetching = CS::csFetching;
    if (FState.compare_exchange_strong(fetching, CS::csOpen)) return false;
    CS aborted = CS::csAborting;
    if (!FState.compare_exchange_strong(aborted, CS::csOpen)) return false;
    FEOF = true;
    return true;
  };
  try {
    CheckPendingAbort();
    const int64_t fetched = FRecordsFetched;
    switch (mode) {
      case FM::fmManual:
      case FM::fmOnDemand:
        if (recsMax > 0 && recsMax < rowset + fetched)
          FRowsAffected = FetchRows(ATable, load, skip, recsMax, rowset, true);
        else
          FRowsAffected = FetchRows(ATable, load, skip, rowset + fetched, rowset, false);
        break;
      case FM::fmAll:
        FRowsAffected = recsMax < 1 ? FetchRows(ATable, load, skip, std::numeric_limits<int32_t>::max(), rowset, false)
                                    : FetchRows(ATable, load, skip, recsMax, rowset, true);
        break;
      case FM::fmExactRecsMax: {
        const int count = FetchRows(ATable, load, skip, rowset + fetched + 1, rowset, true);
        FRowsAffected = count;
        if (count != rowset) {
          if (rowsBefore == 0) {
            ATable->Clear();
            FRowsAffected = 0;
          }
          Error(312, {count, rowset});
        }
        break;
      }
    }
  } catch (...) {
    if (finish()) AbortedError();
    throw;
  }
  if (finish()) AbortedError();
}

int TQXPhysCommand::FetchRows(TQXDatSTable* ATable, TQXDatSLoadState& ALoad, int ASkip, int64_t ALimit,
                              int ARowsetSize, bool AExact) {
  TQXDatSTableRowList* rows = ATable->GetRows();
  const int start = FRecordsFetched;
  int64_t size = ARowsetSize;
  uint32_t got = 0;
  for (;;) {
    if (FRecordsFetched + size > ALimit) size = ALimit - FRecordsFetched;
    if (size < 1) break;
    const int before = rows->GetCount();
    try {
      got = InternalFetchRowSet(ATable, nullptr, static_cast<uint32_t>(size));
    } catch (...) {
      if (!IsServerGone(std::current_exception())) throw;
      RecoverAndRaise();
    }
    int kept = static_cast<int>(got);
    if (ASkip > 0 && kept > 0) {
      // Rows to skip arrive like the others and are dropped from the front of this rowset. Only
      // the move mode lets fetched (unchanged) rows leave without a change record; load modes do
      // not nest, so the fetch's load pauses meanwhile (skipping happens on a first fetch only).
      const TQXDatSHandleMode loadMode = ATable->GetDataHandleMode();
      ATable->EndLoadData(ALoad);
      TQXDatSLoadState move;
      ATable->BeginLoadData(move, TQXDatSHandleMode::lmHavyMove);
      try {
        for (; ASkip > 0 && kept > 0; --ASkip, --kept) rows->RemoveAt(before);
      } catch (...) {
        ATable->EndLoadData(move);
        ATable->BeginLoadData(ALoad, loadMode);
        throw;
      }
      ATable->EndLoadData(move);
      ATable->BeginLoadData(ALoad, loadMode);
    }
    FRecordsFetched += kept;
    if (FState != CS::csFetching || got != size || FRecordsFetched >= ALimit) break;
  }
  FEOF = got < size || (AExact && FRecordsFetched >= ALimit);
  return FRecordsFetched - start;
}

void TQXPhysCommand::RecoverAndRaise() {
  // Recovery replaced the session; a server cursor cannot be revived, so the rows fetched so far
  // are all there is. Counting the lost rowset as empty would report a cut result as complete.
  FConnectionObj->RecoverConnection(this, false);
  FThreadID = 0;
  FFirstFetch = false;
  SettleState(CS::csPrepared);
  FRecordSetIndex = -1;
  Notify(N::cpAfterCmdExecuteFailure);
  throw;
}

}  // namespace Quonix
