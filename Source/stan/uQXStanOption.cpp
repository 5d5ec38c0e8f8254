#include "uQXStanOption.h"

#include <algorithm>

namespace Quonix {

// ---------------------------------------------------------------------------------------------
// TQXCustomOptions

void TQXCustomOptions::Assign(TPersistent* ASource) { TPersistent::Assign(ASource); }

TPersistent* TQXCustomOptions::GetOwner() const { return FContainer ? FContainer->GetOwnerObj() : nullptr; }

void TQXCustomOptions::CopyAssignedValues(const TQXCustomOptions* ASource, const TPropTable& ATable, size_t AFirstRow) {
  const auto& rows = ATable.Rows();
  for (size_t i = AFirstRow; i < rows.size(); ++i) {
    const TPropInfo* row = rows[i];
    if (row->Tag >= 0 && ASource->IsAssigned(row->Tag)) row->Copy(this, ASource);
  }
}

namespace {
// Nil or the set itself: nothing to do. A source of another class: the platform's cannot-assign
// error (through the base). Otherwise the source as the set's class.
template <class T>
const T* AssignSource(TQXCustomOptions* self, TPersistent* ASource) {
  if (!ASource || ASource == self) return nullptr;
  if (!ASource->InheritsFrom(T::StaticClass())) self->TPersistent::Assign(ASource);
  return static_cast<const T*>(ASource);
}

size_t RowCount(const TPropTable& table) { return table.Rows().size(); }
}  // namespace

// ---------------------------------------------------------------------------------------------
// TQXOptionsContainer

TQXOptionsContainer::TQXOptionsContainer(TPersistent* AOwnerObj, TQXCustomOptionsClass AFetchOptionsClass,
                                         TQXCustomOptionsClass AUpdateOptionsClass,
                                         TQXCustomOptionsClass AResourceOptionsClass,
                                         TQXOptionsParentCallback AParentCallback)
    : FOwnerObj(AOwnerObj), FParentOriginalCallback(AParentCallback), FParentCallback(std::move(AParentCallback)) {
  FFormatOptions = TQXCustomOptions::Construct<TQXFormatOptions>(this);
  FFetchOptions = static_cast<TQXFetchOptions*>(AFetchOptionsClass->Create(this));
  FUpdateOptions = static_cast<TQXUpdateOptions*>(AUpdateOptionsClass->Create(this));
  FResourceOptions = static_cast<TQXResourceOptions*>(AResourceOptionsClass->Create(this));
}

TQXOptionsContainer::~TQXOptionsContainer() {
  delete FFormatOptions;
  delete FFetchOptions;
  delete FUpdateOptions;
  delete FResourceOptions;
}

IPtr<IQXStanOptions> TQXOptionsContainer::GetParentOptions() {
  IPtr<IQXStanOptions> r;
  if (FParentCallback) FParentCallback(r);
  return r;
}

void TQXOptionsContainer::SetParentOptions(const IPtr<IQXStanOptions>& AOpts) {
  if (AOpts == FParentOptions) return;
  FParentOptions = AOpts;
  if (FParentOptions)
    FParentCallback = [this](IPtr<IQXStanOptions>& AOut) { AOut = FParentOptions; };
  else
    FParentCallback = FParentOriginalCallback;
}

void TQXOptionsContainer::ObjectDestroyed(TPersistent* AObj) {
  if (AObj == FOwnerObj) FOwnerObj = nullptr;
}

TQXCustomOptions* ParentSetOf(TQXFetchOptionValue, IQXStanOptions* AParent) { return AParent->GetFetchOptions(); }
TQXCustomOptions* ParentSetOf(TQXUpdateOptionValue, IQXStanOptions* AParent) { return AParent->GetUpdateOptions(); }
TQXCustomOptions* ParentSetOf(TQXResourceOptionValue, IQXStanOptions* AParent) {
  return AParent->GetResourceOptions();
}

// ---------------------------------------------------------------------------------------------
// TQXFetchOptions

const TPropTable& TQXFetchOptions::StaticPropTable() {
  using T = TQXFetchOptions;
  using E = TQXFetchOptionValue;
  static const TPropTable table = [] {
    TPropTable t(nullptr);
    constexpr TQXFetchItems allItems{TQXFetchItem::fiBlobs, TQXFetchItem::fiDetails, TQXFetchItem::fiMeta};
    TPropTableBuilder<T>(t)
        .Prop(u"AssignedValues", &T::GetAssignedValues, &T::SetAssignedValues).Default(TQXFetchOptionValues{})
        .Prop(u"Mode", &T::GetMode, &T::SetMode).Default(TQXFetchMode::fmOnDemand).Stored(&T::IsMS).Tag(Ord(E::evMode))
        .Prop(u"CursorKind", &T::GetCursorKind, &T::SetCursorKind).Default(TQXCursorKind::ckAutomatic).Stored(&T::IsCKS).Tag(Ord(E::evCursorKind))
        .Prop(u"Unidirectional", &T::GetUnidirectional, &T::SetUnidirectional).Default(false).Stored(&T::IsUS).Tag(Ord(E::evUnidirectional))
        .Prop(u"RowsetSize", &T::GetRowsetSize, &T::SetRowsetSize).Default(50).Stored(&T::IsRSS).Tag(Ord(E::evRowsetSize))
        .Prop(u"RecsSkip", &T::GetRecsSkip, &T::SetRecsSkip).Default(-1).Stored(&T::IsESS).Tag(Ord(E::evRecsSkip))
        .Prop(u"RecsMax", &T::GetRecsMax, &T::SetRecsMax).Default(-1).Stored(&T::IsRMS).Tag(Ord(E::evRecsMax))
        .Prop(u"AutoClose", &T::GetAutoClose, &T::SetAutoClose).Default(true).Stored(&T::IsACS).Tag(Ord(E::evAutoClose))
        .Prop(u"AutoFetchAll", &T::GetAutoFetchAll, &T::SetAutoFetchAll).Default(TQXAutoFetchAll::afAll).Stored(&T::IsAFAS).Tag(Ord(E::evAutoFetchAll))
        .Prop(u"RecordCountMode", &T::GetRecordCountMode, &T::SetRecordCountMode).Default(TQXRecordCountMode::cmVisible).Stored(&T::IsRCMS).Tag(Ord(E::evRecordCountMode))
        .Prop(u"Items", &T::GetItems, &T::SetItems).Default(allItems).Stored(&T::IsIS).Tag(Ord(E::evItems))
        .Prop(u"Cache", &T::GetCache, &T::SetCache).Default(allItems).Stored(&T::IsCS).Tag(Ord(E::evCache))
        .Prop(u"LiveWindowParanoic", &T::GetLiveWindowParanoic, &T::SetLiveWindowParanoic).Default(false).Stored(&T::IsLWP).Tag(Ord(E::evLiveWindowParanoic))
        .Prop(u"LiveWindowFastFirst", &T::GetLiveWindowFastFirst, &T::SetLiveWindowFastFirst).Default(false).Stored(&T::IsLWFF).Tag(Ord(E::evLiveWindowFastFirst))
        .Prop(u"DetailDelay", &T::GetDetailDelay, &T::SetDetailDelay).Default(0).Stored(&T::IsDDS).Tag(Ord(E::evDetailDelay))
        .Prop(u"DetailOptimize", &T::GetDetailOptimize, &T::SetDetailOptimize).Default(true).Stored(&T::IsDOS).Tag(Ord(E::evDetailOptimize))
        .Prop(u"DetailCascade", &T::GetDetailCascade, &T::SetDetailCascade).Default(false).Stored(&T::IsDCS).Tag(Ord(E::evDetailCascade));
    return t;
  }();
  return table;
}

void TQXFetchOptions::RestoreDefaults() {
  FAssignedValues.Clear();
  FMode = TQXFetchMode::fmOnDemand;
  FCursorKind = TQXCursorKind::ckAutomatic;
  FUnidirectional = false;
  FRowsetSize = 50;
  FRecsSkip = -1;
  FRecsMax = -1;
  FAutoClose = true;
  FAutoFetchAll = TQXAutoFetchAll::afAll;
  FRecordCountMode = TQXRecordCountMode::cmVisible;
  FItems = FCache = {TQXFetchItem::fiBlobs, TQXFetchItem::fiDetails, TQXFetchItem::fiMeta};
  FLiveWindowParanoic = false;
  FLiveWindowFastFirst = false;
  FDetailDelay = 0;
  FDetailOptimize = true;
  FDetailCascade = false;
  Changed();
}

void TQXFetchOptions::Assign(TPersistent* ASource) {
  if (const auto* src = AssignSource<TQXFetchOptions>(this, ASource)) CopyAssignedValues(src, StaticPropTable(), 0);
}

int32_t TQXFetchOptions::GetActualRowsetSize() const {
  int32_t n = GetRowsetSize();
  int32_t m = GetRecsMax();
  if (GetMode() == TQXFetchMode::fmExactRecsMax) {
    if (m > 0) n = m;
  } else if (m > 0 && m < n) {
    n = m;
  }
  return n <= 0 ? 1 : n;
}

// ---------------------------------------------------------------------------------------------
// TQXUpdateOptions

const TPropTable& TQXUpdateOptions::StaticPropTable() {
  using T = TQXUpdateOptions;
  using E = TQXUpdateOptionValue;
  static const TPropTable table = [] {
    TPropTable t(nullptr);
    TPropTableBuilder<T>(t)
        .Prop(u"AssignedValues", &T::GetAssignedValues, &T::SetAssignedValues).Default(TQXUpdateOptionValues{})
        .Prop(u"EnableDelete", &T::GetEnableDelete, &T::SetEnableDelete).Default(true).Stored(&T::IsEDS).Tag(Ord(E::uvEDelete))
        .Prop(u"EnableInsert", &T::GetEnableInsert, &T::SetEnableInsert).Default(true).Stored(&T::IsEIS).Tag(Ord(E::uvEInsert))
        .Prop(u"EnableUpdate", &T::GetEnableUpdate, &T::SetEnableUpdate).Default(true).Stored(&T::IsEUS).Tag(Ord(E::uvEUpdate))
        .Prop(u"UpdateChangedFields", &T::GetUpdateChangedFields, &T::SetUpdateChangedFields).Default(true).Stored(&T::IsUCFS).Tag(Ord(E::uvUpdateChngFields))
        .Prop(u"UpdateNonBaseFields", &T::GetUpdateNonBaseFields, &T::SetUpdateNonBaseFields).Default(false).Stored(&T::IsUNFS).Tag(Ord(E::uvUpdateNonBaseFields))
        .Prop(u"UpdateMode", &T::GetUpdateMode, &T::SetUpdateMode).Default(TUpdateMode::upWhereKeyOnly).Stored(&T::IsUMS).Tag(Ord(E::uvUpdateMode))
        .Prop(u"LockMode", &T::GetLockMode, &T::SetLockMode).Default(TQXLockMode::lmNone).Stored(&T::IsLMS).Tag(Ord(E::uvLockMode))
        .Prop(u"LockPoint", &T::GetLockPoint, &T::SetLockPoint).Default(TQXLockPoint::lpDeferred).Stored(&T::IsLPS).Tag(Ord(E::uvLockPoint))
        .Prop(u"LockWait", &T::GetLockWait, &T::SetLockWait).Default(false).Stored(&T::IsLWS).Tag(Ord(E::uvLockWait))
        .Prop(u"RefreshMode", &T::GetRefreshMode, &T::SetRefreshMode).Default(TQXRefreshMode::rmOnDemand).Stored(&T::IsRMS).Tag(Ord(E::uvRefreshMode))
        .Prop(u"RefreshDelete", &T::GetRefreshDelete, &T::SetRefreshDelete).Default(true).Stored(&T::IsRDS).Tag(Ord(E::uvRefreshDelete))
        .Prop(u"CountUpdatedRecords", &T::GetCountUpdatedRecords, &T::SetCountUpdatedRecords).Default(true).Stored(&T::IsCURS).Tag(Ord(E::uvCountUpdatedRecords))
        .Prop(u"FetchGeneratorsPoint", &T::GetFetchGeneratorsPoint, &T::SetFetchGeneratorsPoint).Default(TQXFetchGeneratorsPoint::gpDeferred).Stored(&T::IsGGPS).Tag(Ord(E::uvFetchGeneratorsPoint))
        .Prop(u"GeneratorName", &T::GetGeneratorName, &T::SetGeneratorName).Default(u"").Stored(&T::IsGNS).Tag(Ord(E::uvGeneratorName))
        .Prop(u"CheckRequired", &T::GetCheckRequired, &T::SetCheckRequired).Default(true).Stored(&T::IsCRS).Tag(Ord(E::uvCheckRequired))
        .Prop(u"CheckReadOnly", &T::GetCheckReadOnly, &T::SetCheckReadOnly).Default(true).Stored(&T::IsCROS).Tag(Ord(E::uvCheckReadOnly))
        .Prop(u"CheckUpdatable", &T::GetCheckUpdatable, &T::SetCheckUpdatable).Default(true).Stored(&T::IsCUS).Tag(Ord(E::uvCheckUpdatable))
        .Prop(u"ReadOnly", &T::GetReadOnly, &T::SetReadOnly).Default(false).NotStored()
        .Prop(u"FastUpdates", &T::GetFastUpdates, &T::SetFastUpdates).Default(false).NotStored()
        .Prop(u"RequestLive", &T::GetRequestLive, &T::SetRequestLive).Default(false).NotStored();
    return t;
  }();
  return table;
}

void TQXUpdateOptions::RestoreDefaults() {
  FAssignedValues.Clear();
  FEnableDelete = FEnableInsert = FEnableUpdate = true;
  FUpdateChangedFields = true;
  FUpdateNonBaseFields = false;
  FUpdateMode = TUpdateMode::upWhereKeyOnly;
  FLockMode = TQXLockMode::lmNone;
  FLockPoint = TQXLockPoint::lpDeferred;
  FLockWait = false;
  FRefreshMode = TQXRefreshMode::rmOnDemand;
  FRefreshDelete = true;
  FCountUpdatedRecords = true;
  FFetchGeneratorsPoint = TQXFetchGeneratorsPoint::gpDeferred;
  FGeneratorName.clear();
  FCheckRequired = FCheckReadOnly = FCheckUpdatable = true;
  Changed();
}

void TQXUpdateOptions::Assign(TPersistent* ASource) {
  if (const auto* src = AssignSource<TQXUpdateOptions>(this, ASource))
    CopyAssignedValues(src, TQXUpdateOptions::StaticPropTable(), 0);
}

bool TQXUpdateOptions::GetReadOnly() const { return !GetEnableDelete() && !GetEnableInsert() && !GetEnableUpdate(); }

void TQXUpdateOptions::SetReadOnly(bool AValue) {
  SetEnableDelete(!AValue);
  SetEnableInsert(!AValue);
  SetEnableUpdate(!AValue);
}

bool TQXUpdateOptions::GetFastUpdates() const {
  return !GetUpdateChangedFields() && GetUpdateMode() == TUpdateMode::upWhereKeyOnly &&
         GetLockMode() == TQXLockMode::lmNone && GetRefreshMode() == TQXRefreshMode::rmManual && !GetCheckRequired() &&
         !GetCheckReadOnly() && !GetCheckUpdatable();
}

void TQXUpdateOptions::SetFastUpdates(bool AValue) {
  using E = TQXUpdateOptionValue;
  if (AValue) {
    SetUpdateChangedFields(false);
    SetUpdateMode(TUpdateMode::upWhereKeyOnly);
    SetLockMode(TQXLockMode::lmNone);
    SetRefreshMode(TQXRefreshMode::rmManual);
    SetCheckRequired(false);
    SetCheckReadOnly(false);
    SetCheckUpdatable(false);
    return;
  }
  // Back to the defaults without the setters, so that the seven values inherit again.
  FUpdateChangedFields = true;
  FUpdateMode = TUpdateMode::upWhereKeyOnly;
  FLockMode = TQXLockMode::lmNone;
  FRefreshMode = TQXRefreshMode::rmOnDemand;
  FCheckRequired = FCheckReadOnly = FCheckUpdatable = true;
  FAssignedValues -= TQXUpdateOptionValues{E::uvUpdateChngFields, E::uvUpdateMode,    E::uvLockMode,
                                           E::uvRefreshMode,      E::uvCheckRequired, E::uvCheckReadOnly,
                                           E::uvCheckUpdatable};
  Changed();
}

bool TQXUpdateOptions::GetRequestLive() const {
  return FContainer && FContainer->GetFetchOptions()->GetItems().Contains(TQXFetchItem::fiMeta) && !GetReadOnly();
}

void TQXUpdateOptions::SetRequestLive(bool AValue) {
  if (!FContainer || GetRequestLive() == AValue) return;
  TQXFetchOptions* fetch = FContainer->GetFetchOptions();
  TQXFetchItems items = fetch->GetItems();
  if (AValue)
    items.Include(TQXFetchItem::fiMeta);
  else
    items.Exclude(TQXFetchItem::fiMeta);
  fetch->SetItems(items);
  SetReadOnly(!AValue);
}

bool TQXUpdateOptions::CheckRequest(TQXActionRequest ARequest, TQXUpdateRowOptions AOptions,
                                    bool ACachedUpdates) const {
  using R = TQXUpdateRowOption;
  const bool deferredLock = AOptions.Contains(R::uoDeferredLock);
  const bool oneMomLock = AOptions.Contains(R::uoOneMomLock);
  if (ACachedUpdates && AOptions.Contains(R::uoImmediateUpd)) {
    if (ARequest != TQXActionRequest::arLock || deferredLock) return false;
  }
  switch (ARequest) {
    case TQXActionRequest::arLock:
      if (GetLockPoint() == TQXLockPoint::lpImmediate) return !(deferredLock && !oneMomLock);
      return deferredLock && !oneMomLock;
    case TQXActionRequest::arFetchGenerators:
      switch (GetFetchGeneratorsPoint()) {
        case TQXFetchGeneratorsPoint::gpNone: return false;
        case TQXFetchGeneratorsPoint::gpImmediate: return !AOptions.Contains(R::uoDeferredGenGet);
        case TQXFetchGeneratorsPoint::gpDeferred: return AOptions.Contains(R::uoDeferredGenGet);
      }
      return false;
    default:
      return true;
  }
}

// ---------------------------------------------------------------------------------------------
// TQXBottomUpdateOptions

const TPropTable& TQXBottomUpdateOptions::StaticPropTable() {
  using T = TQXBottomUpdateOptions;
  static const TPropTable table = [] {
    TPropTable t(&TQXUpdateOptions::StaticPropTable());
    TPropTableBuilder<T>(t)
        .Prop(u"UpdateTableName", &T::GetUpdateTableName, &T::SetUpdateTableName)
        .Prop(u"KeyFields", &T::GetKeyFields, &T::SetKeyFields)
        .Prop(u"AutoIncFields", &T::GetAutoIncFields, &T::SetAutoIncFields);
    return t;
  }();
  return table;
}

void TQXBottomUpdateOptions::RestoreDefaults() {
  TQXUpdateOptions::RestoreDefaults();
  FUpdateTableName.clear();
  FKeyFields.clear();
  FAutoIncFields.clear();
}

void TQXBottomUpdateOptions::Assign(TPersistent* ASource) {
  TQXUpdateOptions::Assign(ASource);
  if (!ASource || ASource == this) return;
  if (auto* src = dynamic_cast<TQXBottomUpdateOptions*>(ASource)) {
    SetUpdateTableName(src->GetUpdateTableName());
    SetKeyFields(src->GetKeyFields());
    SetAutoIncFields(src->GetAutoIncFields());
  }
}

void TQXBottomUpdateOptions::SetName(String& AField, const String& AValue) {
  if (AField == AValue) return;
  AField = AValue;
  Changed();
}

// ---------------------------------------------------------------------------------------------
// TQXResourceOptions

const TPropTable& TQXResourceOptions::StaticPropTable() {
  using T = TQXResourceOptions;
  using E = TQXResourceOptionValue;
  static const TPropTable table = [] {
    TPropTable t(nullptr);
    TPropTableBuilder<T>(t)
        .Prop(u"AssignedValues", &T::GetAssignedValues, &T::SetAssignedValues).Default(TQXResourceOptionValues{})
        .Prop(u"ParamCreate", &T::GetParamCreate, &T::SetParamCreate).Default(true).Stored(&T::IsPCS).Tag(Ord(E::rvParamCreate))
        .Prop(u"MacroCreate", &T::GetMacroCreate, &T::SetMacroCreate).Default(true).Stored(&T::IsMCS).Tag(Ord(E::rvMacroCreate))
        .Prop(u"ParamExpand", &T::GetParamExpand, &T::SetParamExpand).Default(true).Stored(&T::IsPES).Tag(Ord(E::rvParamExpand))
        .Prop(u"MacroExpand", &T::GetMacroExpand, &T::SetMacroExpand).Default(true).Stored(&T::IsMES).Tag(Ord(E::rvMacroExpand))
        .Prop(u"EscapeExpand", &T::GetEscapeExpand, &T::SetEscapeExpand).Default(true).Stored(&T::IsEPS).Tag(Ord(E::rvEscapeExpand))
        .Prop(u"CmdExecMode", &T::GetCmdExecMode, &T::SetCmdExecMode).Default(TQXStanAsyncMode::amBlocking).Stored(&T::IsCEMS).Tag(Ord(E::rvCmdExecMode))
        .Prop(u"CmdExecTimeout", &T::GetCmdExecTimeout, &T::SetCmdExecTimeout).Default(uint32_t{0xFFFFFFFFu}).Stored(&T::IsCETS).Tag(Ord(E::rvCmdExecTimeout))
        .Prop(u"DirectExecute", &T::GetDirectExecute, &T::SetDirectExecute).Default(false).Stored(&T::IsDES).Tag(Ord(E::rvDirectExecute))
        .Prop(u"DefaultParamType", &T::GetDefaultParamType, &T::SetDefaultParamType).Default(TParamType::ptInput).Stored(&T::IsDPTS).Tag(Ord(E::rvDefaultParamType))
        .Prop(u"Persistent", &T::GetPersistent, &T::SetPersistent).Default(false).Stored(&T::IsPS).Tag(Ord(E::rvPersistent))
        .Prop(u"Backup", &T::GetBackup, &T::SetBackup).Default(false).Stored(&T::IsBS).Tag(Ord(E::rvBackup))
        .Prop(u"StoreVersion", &T::GetStoreVersion, &T::SetStoreVersion).Default(-1).Stored(&T::IsSTV).Tag(Ord(E::rvStoreVersion))
        .Prop(u"StoreItems", &T::GetStoreItems, &T::SetStoreItems).Default(TQXStoreItems{TQXStoreItem::siData, TQXStoreItem::siDelta, TQXStoreItem::siMeta}).Stored(&T::IsSIS).Tag(Ord(E::rvStoreItems))
        .Prop(u"ArrayDMLSize", &T::GetArrayDMLSize, &T::SetArrayDMLSize).Default(2147483647).Stored(&T::IsADSS).Tag(Ord(E::rvArrayDMLSize))
        .Prop(u"SilentMode", &T::GetSilentMode, &T::SetSilentMode).Default(false).Stored(&T::IsSMS).Tag(Ord(E::rvSilentMode))
        .Prop(u"UnifyParams", &T::GetUnifyParams, &T::SetUnifyParams).Default(false).Stored(&T::IsUPS).Tag(Ord(E::rvUnifyParams));
    return t;
  }();
  return table;
}

void TQXResourceOptions::RestoreDefaults() {
  FAssignedValues.Clear();
  FParamCreate = FMacroCreate = FParamExpand = FMacroExpand = FEscapeExpand = true;
  FCmdExecMode = TQXStanAsyncMode::amBlocking;
  FCmdExecTimeout = 0xFFFFFFFFu;
  FDirectExecute = false;
  FDefaultParamType = TParamType::ptInput;
  FPersistent = false;
  FBackup = false;
  FStoreVersion = -1;
  FStoreItems = {TQXStoreItem::siData, TQXStoreItem::siDelta, TQXStoreItem::siMeta};
  FArrayDMLSize = 2147483647;
  FSilentMode = false;
  FUnifyParams = false;
  Changed();
}

void TQXResourceOptions::Assign(TPersistent* ASource) {
  if (const auto* src = AssignSource<TQXResourceOptions>(this, ASource))
    CopyAssignedValues(src, TQXResourceOptions::StaticPropTable(), 0);
}

namespace {
// The five storage values of the top set, read along the chain.
template <class T>
T TopStorageValue(const TQXResourceOptions* self, TQXResourceOptionValue AValue,
                  T (TQXResourceOptions::*AGetter)() const, T (TQXResourceOptions::*AOwn)() const) {
  IPtr<IQXStanOptions> parent;
  if (self->IsValueOwned(AValue, parent)) return (self->*AOwn)();
  return (parent->GetResourceOptions()->*AGetter)();
}
}  // namespace

String TQXResourceOptions::GetDefaultStoreFolder() const {
  return TopStorageValue(this, V::rvDefaultStoreFolder, &ThisClass::GetDefaultStoreFolder, &ThisClass::OwnDefaultStoreFolder);
}
String TQXResourceOptions::GetDefaultStoreExt() const {
  return TopStorageValue(this, V::rvDefaultStoreExt, &ThisClass::GetDefaultStoreExt, &ThisClass::OwnDefaultStoreExt);
}
TQXStorageFormat TQXResourceOptions::GetDefaultStoreFormat() const {
  return TopStorageValue(this, V::rvDefaultStoreFormat, &ThisClass::GetDefaultStoreFormat, &ThisClass::OwnDefaultStoreFormat);
}
String TQXResourceOptions::GetBackupFolder() const {
  return TopStorageValue(this, V::rvBackupFolder, &ThisClass::GetBackupFolder, &ThisClass::OwnBackupFolder);
}
String TQXResourceOptions::GetBackupExt() const {
  return TopStorageValue(this, V::rvBackupExt, &ThisClass::GetBackupExt, &ThisClass::OwnBackupExt);
}

bool TQXResourceOptions::GetPreprocessCmdText() const {
  return GetParamCreate() || GetMacroCreate() || GetParamExpand() || GetMacroExpand() || GetEscapeExpand();
}

void TQXResourceOptions::SetPreprocessCmdText(bool AValue) {
  SetParamCreate(AValue);
  SetMacroCreate(AValue);
  SetParamExpand(AValue);
  SetMacroExpand(AValue);
  SetEscapeExpand(AValue);
}

// ---------------------------------------------------------------------------------------------
// TQXTopResourceOptions

const TPropTable& TQXTopResourceOptions::StaticPropTable() {
  using T = TQXTopResourceOptions;
  using E = TQXResourceOptionValue;
  static const TPropTable table = [] {
    TPropTable t(&TQXResourceOptions::StaticPropTable());
    TPropTableBuilder<T>(t)
        .Prop(u"MaxCursors", &T::GetMaxCursors, &T::SetMaxCursors).Default(-1).Stored(&T::IsMaxCS).Tag(Ord(E::rvMaxCursors))
        .Prop(u"ServerOutput", &T::GetServerOutput, &T::SetServerOutput).Default(false).Stored(&T::IsSOS).Tag(Ord(E::rvServerOutput))
        .Prop(u"ServerOutputSize", &T::GetServerOutputSize, &T::SetServerOutputSize).Default(20000).Stored(&T::IsSOSS).Tag(Ord(E::rvServerOutputSize))
        .Prop(u"DefaultStoreFolder", &T::GetDefaultStoreFolder, &T::SetDefaultStoreFolder).Default(u"").Stored(&T::IsDSFS).Tag(Ord(E::rvDefaultStoreFolder))
        .Prop(u"BackupFolder", &T::GetBackupFolder, &T::SetBackupFolder).Default(u"").Stored(&T::IsBFS).Tag(Ord(E::rvBackupFolder))
        .Prop(u"DefaultStoreExt", &T::GetDefaultStoreExt, &T::SetDefaultStoreExt).Default(u"").Stored(&T::IsDSES).Tag(Ord(E::rvDefaultStoreExt))
        .Prop(u"DefaultStoreFormat", &T::GetDefaultStoreFormat, &T::SetDefaultStoreFormat).Default(TQXStorageFormat::sfAuto).Stored(&T::IsDSTS).Tag(Ord(E::rvDefaultStoreFormat))
        .Prop(u"BackupExt", &T::GetBackupExt, &T::SetBackupExt).Default(u".BAK").Stored(&T::IsBES).Tag(Ord(E::rvBackupExt))
        .Prop(u"AutoConnect", &T::GetAutoConnect, &T::SetAutoConnect).Default(true).Stored(&T::IsACS).Tag(Ord(E::rvAutoConnect))
        .Prop(u"AutoReconnect", &T::GetAutoReconnect, &T::SetAutoReconnect).Default(false).Stored(&T::IsARS).Tag(Ord(E::rvAutoReconnect))
        .Prop(u"KeepConnection", &T::GetKeepConnection, &T::SetKeepConnection).Default(true).Stored(&T::IsKCS).Tag(Ord(E::rvKeepConnection));
    return t;
  }();
  return table;
}

void TQXTopResourceOptions::RestoreDefaults() {
  TQXResourceOptions::RestoreDefaults();
  FMaxCursors = -1;
  FServerOutput = false;
  FServerOutputSize = 20000;
  FDefaultStoreFolder.clear();
  FBackupFolder.clear();
  FDefaultStoreExt.clear();
  FDefaultStoreFormat = TQXStorageFormat::sfAuto;
  FBackupExt = u".BAK";
  FAutoConnect = true;
  FAutoReconnect = false;
  FKeepConnection = true;
}

void TQXTopResourceOptions::Assign(TPersistent* ASource) {
  if (!ASource || ASource == this) return;
  TQXResourceOptions::Assign(ASource);
  if (auto* src = dynamic_cast<TQXTopResourceOptions*>(ASource))
    CopyAssignedValues(src, StaticPropTable(), RowCount(TQXResourceOptions::StaticPropTable()));
}

// ---------------------------------------------------------------------------------------------
// TQXBottomResourceOptions

const TPropTable& TQXBottomResourceOptions::StaticPropTable() {
  using T = TQXBottomResourceOptions;
  static const TPropTable table = [] {
    TPropTable t(&TQXResourceOptions::StaticPropTable());
    TPropTableBuilder<T>(t).Prop(u"PersistentFileName", &T::GetPersistentFileName, &T::SetPersistentFileName);
    return t;
  }();
  return table;
}

void TQXBottomResourceOptions::RestoreDefaults() {
  TQXResourceOptions::RestoreDefaults();
  FPersistentFileName.clear();
}

void TQXBottomResourceOptions::Assign(TPersistent* ASource) {
  TQXResourceOptions::Assign(ASource);
  if (!ASource || ASource == this) return;
  if (auto* src = dynamic_cast<TQXBottomResourceOptions*>(ASource)) FPersistentFileName = src->FPersistentFileName;
}

// ---------------------------------------------------------------------------------------------
// TQXTxOptions

const TPropTable& TQXTxOptions::StaticPropTable() {
  using T = TQXTxOptions;
  static const TPropTable table = [] {
    TPropTable t(nullptr);
    TPropTableBuilder<T>(t)
        .Prop(u"Isolation", &T::GetIsolation, &T::SetIsolation).Default(TQXTxIsolation::xiReadCommitted)
        .Prop(u"ReadOnly", &T::GetReadOnly, &T::SetReadOnly).Default(false)
        .Prop(u"Params", &T::GetParams, &T::SetParams)
        .Prop(u"AutoCommit", &T::GetAutoCommit, &T::SetAutoCommit).Default(true).NotStored()
        .Prop(u"AutoStart", &T::GetAutoStart, &T::SetAutoStart).Default(true)
        .Prop(u"AutoStop", &T::GetAutoStop, &T::SetAutoStop).Default(true)
        .Prop(u"StopOptions", &T::GetStopOptions, &T::SetStopOptions)
        .Default(TQXTxStopOptions{TQXTxStopOption::xoIfCmdsInactive, TQXTxStopOption::xoIfAutoStarted})
        .Prop(u"DisconnectAction", &T::GetDisconnectAction, &T::SetDisconnectAction).Default(TQXTxAction::xdCommit);
    return t;
  }();
  return table;
}

TQXTxOptions::TQXTxOptions()
    : FStopOptions{TQXTxStopOption::xoIfCmdsInactive, TQXTxStopOption::xoIfAutoStarted}, FParams(new TStringList()) {
  FParams->OnChange = [this](TObject* s) { ParamsChanged(s); };
  ClearChanged();
}

TQXTxOptions::~TQXTxOptions() { delete FParams; }

void TQXTxOptions::ParamsChanged(TObject*) { FChanged.Include(TQXTxValue::xoParams); }

void TQXTxOptions::Assign(TPersistent* ASource) {
  if (!ASource || ASource == this) return;
  auto* src = dynamic_cast<TQXTxOptions*>(ASource);
  if (!src) {
    TPersistent::Assign(ASource);
    return;
  }
  FStopOptions = src->FStopOptions;
  FIsolation = src->FIsolation;
  FReadOnly = src->FReadOnly;
  TNotifyEvent onChange = std::move(FParams->OnChange);
  FParams->OnChange = nullptr;
  try {
    FParams->Assign(src->FParams);
  } catch (...) {
    FParams->OnChange = std::move(onChange);
    throw;
  }
  FParams->OnChange = std::move(onChange);
  FAutoStart = src->FAutoStart;
  FAutoStop = src->FAutoStop;
  FDisconnectAction = src->FDisconnectAction;
  FChanged = src->FChanged;
}

void TQXTxOptions::SetIsolation(TQXTxIsolation AValue) {
  if (FIsolation == AValue) return;
  FIsolation = AValue;
  FChanged.Include(TQXTxValue::xoIsolation);
}

void TQXTxOptions::SetReadOnly(bool AValue) {
  if (FReadOnly == AValue) return;
  FReadOnly = AValue;
  FChanged.Include(TQXTxValue::xoReadOnly);
}

TStrings* TQXTxOptions::GetParams() const { return FParams; }

void TQXTxOptions::SetParams(TStrings* AValue) { FParams->Assign(AValue); }

bool TQXTxOptions::GetAutoCommit() const {
  return FAutoStart && FAutoStop && FStopOptions.Contains(TQXTxStopOption::xoIfCmdsInactive) &&
         FStopOptions.Contains(TQXTxStopOption::xoIfAutoStarted);
}

void TQXTxOptions::SetAutoCommit(bool AValue) {
  if (!AValue) {
    SetAutoStop(false);
    return;
  }
  SetAutoStart(true);
  SetAutoStop(true);
  SetStopOptions(FStopOptions + TQXTxStopOptions{TQXTxStopOption::xoIfCmdsInactive, TQXTxStopOption::xoIfAutoStarted});
}

void TQXTxOptions::SetAutoStart(bool AValue) {
  if (FAutoStart == AValue) return;
  FAutoStart = AValue;
  FChanged += TQXTxValues{TQXTxValue::xoAutoStart, TQXTxValue::xoAutoCommit};
}

void TQXTxOptions::SetAutoStop(bool AValue) {
  if (FAutoStop == AValue) return;
  FAutoStop = AValue;
  FChanged += TQXTxValues{TQXTxValue::xoAutoStop, TQXTxValue::xoAutoCommit};
}

void TQXTxOptions::SetStopOptions(TQXTxStopOptions AValue) {
  if (FStopOptions == AValue) return;
  FStopOptions = AValue;
  FChanged += TQXTxValues{TQXTxValue::xoStopOptions, TQXTxValue::xoAutoCommit};
}

void TQXTxOptions::ResetChanged() {
  FChanged.Clear();
  if (FIsolation != TQXTxIsolation::xiReadCommitted) FChanged.Include(TQXTxValue::xoIsolation);
  if (FReadOnly) FChanged.Include(TQXTxValue::xoReadOnly);
  if (FParams->GetCount() > 0) FChanged.Include(TQXTxValue::xoParams);
  if (!GetAutoCommit()) FChanged.Include(TQXTxValue::xoAutoCommit);
}

// ---------------------------------------------------------------------------------------------
// TQXEventAlerterOptions

const TPropTable& TQXEventAlerterOptions::StaticPropTable() {
  using T = TQXEventAlerterOptions;
  static const TPropTable table = [] {
    TPropTable t(nullptr);
    TPropTableBuilder<T>(t)
        .Prop(u"Kind", &T::GetKind, &T::SetKind)
        .Prop(u"Timeout", &T::GetTimeout, &T::SetTimeout).Default(-1)
        .Prop(u"Synchronize", &T::GetSynchronize, &T::SetSynchronize).Default(true)
        .Prop(u"AutoRegister", &T::GetAutoRegister, &T::SetAutoRegister).Default(false);
    return t;
  }();
  return table;
}

void TQXEventAlerterOptions::Assign(TPersistent* ASource) {
  auto* src = dynamic_cast<TQXEventAlerterOptions*>(ASource);
  if (!src) {
    TPersistent::Assign(ASource);
    return;
  }
  FKind = src->FKind;
  FTimeout = src->FTimeout;
  FSynchronize = src->FSynchronize;
  FAutoRegister = src->FAutoRegister;
}

}  // namespace Quonix
