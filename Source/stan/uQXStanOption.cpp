/*
 * Holds the layered option sets of the data library and the type mapping built on them. A
 * container creates one fetch, update, resource and format set and tells them their parent
 * options; a value without its assigned flag is read from the parent set, and setting it marks it
 * as held here. Static property tables list the options with their defaults and tags, and Assign
 * walks these tables to copy just the values the source has assigned. Format options also
 * translate between field types and library data types, passing through an ordered list of map
 * rules. Transaction options stand outside the parent chain and record which values were changed.
 * The defaults appear both in the tables and in the RestoreDefaults methods, and the two must stay
 * equal.
 */
#include "uQXStanOption.h"

#include <algorithm>
#include <array>

#include "RtlDBFields.h"
#include "RtlFiles.h"
#include "uQXStanConst.h"
#include "uQXGUIxIntf.h"
#include "uQXStanError.h"
#include "uQXStanUtil.h"

namespace Quonix {

// ---------------------------------------------------------------------------------------------
// TQXCustomOptions

void TQXCustomOptions::Assign(TPersistent* ASource) { TPersistent::Assign(ASource); }

// A set without a container is free-standing and has no owner. With a container the answer can
// still be null, because ObjectDestroyed clears the container's pointer when the owner goes away.
TPersistent* TQXCustomOptions::GetOwner() const { return FContainer ? FContainer->GetOwnerObj() : nullptr; }

// Copies by walking the property table instead of naming fields, so a new option takes part as
// soon as its row carries a tag. AFirstRow lets a derived set skip the rows its base class has
// already copied.
void TQXCustomOptions::CopyAssignedValues(const TQXCustomOptions* ASource, const TPropTable& ATable, size_t AFirstRow) {
  const auto& rows = ATable.Rows();
  for (size_t i = AFirstRow; i < rows.size(); ++i) {
    const TPropInfo* row = rows[i];
    // The tag is the ordinal of the option value, and a row with a negative tag takes no part.
    // Values that the source merely inherits are skipped, so the target keeps its own: from a
    // source with just RowsetSize assigned, that single row is copied.
    if (row->Tag >= 0 && ASource->IsAssigned(row->Tag)) row->Copy(this, ASource);
  }
}

namespace {
// Nil or the set itself: nothing to do. A source of another class: the platform's cannot-assign
// error (through the base). Otherwise the source as the set's class.
template <class T>
const T* AssignSource(TQXCustomOptions* self, TPersistent* ASource) {
  if (!ASource || ASource == self) return nullptr;
  // The base call ends in an exception for a foreign class, and the unchecked cast below relies on
  // that. A null result therefore means there is nothing to copy, and callers test for it before
  // they touch the source.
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
  // The sets receive the container's address while it is still being built, so their constructors
  // must not reach through it for a sibling set that is created later in this list.
  FFormatOptions = TQXCustomOptions::Construct<TQXFormatOptions>(this);
  // The class references decide which variant of a set this level gets, for example a bottom or a
  // top resource set. The casts are unchecked, so the references must name TQXFetchOptions,
  // TQXUpdateOptions and TQXResourceOptions or classes derived from them.
  FFetchOptions = static_cast<TQXFetchOptions*>(AFetchOptionsClass->Create(this));
  FUpdateOptions = static_cast<TQXUpdateOptions*>(AUpdateOptionsClass->Create(this));
  FResourceOptions = static_cast<TQXResourceOptions*>(AResourceOptionsClass->Create(this));
}

// The container owns its four sets. Pointers that callers got from it, and the container pointer
// inside the sets, end with it.
TQXOptionsContainer::~TQXOptionsContainer() {
  delete FFormatOptions;
  delete FFetchOptions;
  delete FUpdateOptions;
  delete FResourceOptions;
}

// The parent is asked for on each call and not cached, so a level follows a parent that changes
// later. An empty result, from a missing callback or from one that leaves the reference null,
// means this level has no parent.
IPtr<IQXStanOptions> TQXOptionsContainer::GetParentOptions() {
  IPtr<IQXStanOptions> r;
  if (FParentCallback) FParentCallback(r);
  return r;
}

// An explicit parent takes precedence over the callback given at construction. Passing null drops
// the explicit parent and brings the original callback back, which is why that callback is kept in
// a field of its own.
void TQXOptionsContainer::SetParentOptions(const IPtr<IQXStanOptions>& AOpts) {
  if (AOpts == FParentOptions) return;
  FParentOptions = AOpts;
  // The callback reads FParentOptions when it is called and captures only this, so it needs no
  // counted reference of its own. The field holds the reference that keeps the parent alive.
  if (FParentOptions)
    FParentCallback = [this](IPtr<IQXStanOptions>& AOut) { AOut = FParentOptions; };
  else
    FParentCallback = FParentOriginalCallback;
}

// The owner object is not owned here. Whoever learns of its destruction must report it, because
// GetOwner of the sets would otherwise answer a dangling pointer. Notices about other objects are
// ignored.
void TQXOptionsContainer::ObjectDestroyed(TPersistent* AObj) {
  if (AObj == FOwnerObj) FOwnerObj = nullptr;
}

// The unnamed enum argument serves overload choice alone: the type of an option value selects the
// parent's matching set, so generic code can climb the chain without knowing which set it works
// for.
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
  // Built once on first use and shared by all instances. A tag links a row to its assigned flag
  // and makes CopyAssignedValues consider it, while the Stored method decides whether the value is
  // written out. Changing a default here requires the same change in RestoreDefaults.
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

// Writes the fields directly, because the setters would mark the values as assigned. With the
// flags cleared the set inherits from its parent again, and the defaults below count where no
// parent answers. One Changed() call covers the whole reset.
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

// Combines RowsetSize and RecsMax, both read through their getters so that inherited values count.
// In fmExactRecsMax a positive RecsMax replaces the rowset size even when it is larger: 50 and 200
// give 200. In the other modes it can just lower it: 50 and 10 give 10, while 50 and 200 stay 50.
// A RecsMax of 0 or less sets no limit.
int32_t TQXFetchOptions::GetActualRowsetSize() const {
  int32_t n = GetRowsetSize();
  int32_t m = GetRecsMax();
  if (GetMode() == TQXFetchMode::fmExactRecsMax) {
    if (m > 0) n = m;
  } else if (m > 0 && m < n) {
    n = m;
  }
  // Callers can rely on at least one row per fetch: a RowsetSize of 0 or below, with no positive
  // RecsMax to replace it, becomes 1.
  return n <= 0 ? 1 : n;
}

// ---------------------------------------------------------------------------------------------
// TQXUpdateOptions

const TPropTable& TQXUpdateOptions::StaticPropTable() {
  using T = TQXUpdateOptions;
  using E = TQXUpdateOptionValue;
  // ReadOnly, FastUpdates and RequestLive are marked as not stored because they are computed from
  // other options. Storing them as well would let a loaded set apply the same settings twice, with
  // the combined setter overwriting individual choices.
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

// Direct field writes keep the assigned flags empty, as in the fetch options. The combined
// properties need no reset of their own, since they follow from the fields written here.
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

// True just when deleting, inserting and updating are all disabled. A set that still allows one of
// the three is not read-only, so false does not promise that a given operation is permitted.
bool TQXUpdateOptions::GetReadOnly() const { return !GetEnableDelete() && !GetEnableInsert() && !GetEnableUpdate(); }

// Sets all three permissions alike and marks them as assigned here. Turning read-only off
// therefore enables all three, including one that had been disabled by itself before.
void TQXUpdateOptions::SetReadOnly(bool AValue) {
  SetEnableDelete(!AValue);
  SetEnableInsert(!AValue);
  SetEnableUpdate(!AValue);
}

// Recognises the exact combination that SetFastUpdates(true) writes. It reads through the getters,
// so inherited values count too, and a later change to one of the seven values, say LockMode,
// turns the answer to false.
bool TQXUpdateOptions::GetFastUpdates() const {
  return !GetUpdateChangedFields() && GetUpdateMode() == TUpdateMode::upWhereKeyOnly &&
         GetLockMode() == TQXLockMode::lmNone && GetRefreshMode() == TQXRefreshMode::rmManual && !GetCheckRequired() &&
         !GetCheckReadOnly() && !GetCheckUpdatable();
}

void TQXUpdateOptions::SetFastUpdates(bool AValue) {
  using E = TQXUpdateOptionValue;
  // Turning the mode on goes through the setters, so that the seven values become assigned at this
  // level and a parent's settings no longer show through.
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
  // Removing the flags is what makes the values inherit again; the fields above merely supply
  // defaults for a level without a parent. Afterwards FastUpdates can still read true when the
  // parent itself has the fast combination.
  FAssignedValues -= TQXUpdateOptionValues{E::uvUpdateChngFields, E::uvUpdateMode,    E::uvLockMode,
                                           E::uvRefreshMode,      E::uvCheckRequired, E::uvCheckReadOnly,
                                           E::uvCheckUpdatable};
  Changed();
}

// A live request needs metadata fetching and at least one enabled kind of update. It spans two
// sets, so it depends on the container to reach the fetch options; a set without a container
// answers false.
bool TQXUpdateOptions::GetRequestLive() const {
  return FContainer && FContainer->GetFetchOptions()->GetItems().Contains(TQXFetchItem::fiMeta) && !GetReadOnly();
}

void TQXUpdateOptions::SetRequestLive(bool AValue) {
  // Comparing first leaves both underlying options alone when the answer already fits. For
  // example, without fiMeta the property already reads false, so setting it to false does not
  // touch the update permissions.
  if (!FContainer || GetRequestLive() == AValue) return;
  TQXFetchOptions* fetch = FContainer->GetFetchOptions();
  TQXFetchItems items = fetch->GetItems();
  if (AValue)
    items.Include(TQXFetchItem::fiMeta);
  else
    items.Exclude(TQXFetchItem::fiMeta);
  // The item set is a local copy, so it has to be handed back through the setter to take effect,
  // which also marks Items as assigned in the fetch options. The other items keep the values read
  // above, inherited ones included.
  fetch->SetItems(items);
  SetReadOnly(!AValue);
}

// Decides whether a request is to be carried out at the moment the caller has reached. The caller
// passes the configured lock and generator points, and the row options tell whether this call
// belongs to the immediate or the deferred phase. A false answer means not now, and is not an
// error.
bool TQXUpdateOptions::CheckRequest(TQXLockPoint ALockPoint, TQXFetchGeneratorsPoint AGeneratorsPoint,
                                    TQXActionRequest ARequest, TQXUpdateRowOptions AOptions, bool ACachedUpdates) {
  using R = TQXUpdateRowOption;
  const bool deferredLock = AOptions.Contains(R::uoDeferredLock);
  const bool oneMomLock = AOptions.Contains(R::uoOneMomLock);
  // With cached updates, the immediate phase posts nothing: only a lock request that is not
  // deferred gets past this test, and generator fetches and other requests are answered false
  // before the points are looked at.
  if (ACachedUpdates && AOptions.Contains(R::uoImmediateUpd)) {
    if (ARequest != TQXActionRequest::arLock || deferredLock) return false;
  }
  switch (ARequest) {
    case TQXActionRequest::arLock:
      // The two lock points answer in opposite ways, so a lock is taken in one phase and not in
      // both. With uoDeferredLock alone, lpImmediate gives false and the other point gives true.
      // Adding uoOneMomLock cancels the deferral and swaps the two answers.
      if (ALockPoint == TQXLockPoint::lpImmediate) return !(deferredLock && !oneMomLock);
      return deferredLock && !oneMomLock;
    case TQXActionRequest::arFetchGenerators:
      // The same split applies to generators: gpImmediate acts when uoDeferredGenGet is absent and
      // gpDeferred when it is present, so a caller that passes through both phases fetches once.
      // gpNone refuses in either phase.
      switch (AGeneratorsPoint) {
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
    // The table continues the one of the base class. The three names have no tag and no assigned
    // flag, so they describe one particular command and are not inherited; Assign copies them by
    // hand.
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

// The base call copies the common options and raises for a source that is no update set at all. A
// plain TQXUpdateOptions source is accepted, and then the three names here keep their values.
void TQXBottomUpdateOptions::Assign(TPersistent* ASource) {
  TQXUpdateOptions::Assign(ASource);
  if (!ASource || ASource == this) return;
  if (auto* src = dynamic_cast<TQXBottomUpdateOptions*>(ASource)) {
    // The names are copied whether or not they are set, since they have no assigned flag: an empty
    // name in the source clears the one here.
    SetUpdateTableName(src->GetUpdateTableName());
    SetKeyFields(src->GetKeyFields());
    SetAutoIncFields(src->GetAutoIncFields());
  }
}

// Common body for storing a name by reference to its field. Storing an equal value does nothing,
// so Changed() is called just for a real difference.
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
  // The five switches from ParamCreate to EscapeExpand have separate rows and flags although
  // SetPreprocessCmdText sets them together, so each can be stored and inherited by itself.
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

// Clearing FAssignedValues also covers the values that TQXTopResourceOptions adds, because both
// classes use the same enumeration and the same flag set.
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
  // When the value is not held here, the parent's public getter runs the same test one level up,
  // so the search ends at the first level that owns it. IsValueOwned must fill in a parent
  // whenever it answers false, since that parent is used without a further check.
  IPtr<IQXStanOptions> parent;
  if (self->IsValueOwned(AValue, parent)) return (self->*AOwn)();
  return (parent->GetResourceOptions()->*AGetter)();
}
}  // namespace

// This and the four getters below exist in the common resource class although the fields belong to
// the top set. A command-level set can thus ask itself for a folder, extension or format, as
// ResolveFileName does, without knowing where the value is kept.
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

// True when at least one of the five steps is on, since the command text must then be scanned. The
// setter is coarser: with ParamCreate alone switched on this reads true, and setting it to true
// switches on the other four as well.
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

// The process-wide answer first: it is one flag where no window can show, while the option is
// looked for along the chain (a dataset asks before each of its operations).
bool TQXResourceOptions::GetActualSilentMode() const { return QXGUIxSilent() || GetSilentMode(); }

// ---------------------------------------------------------------------------------------------
// TQXTopResourceOptions

const TPropTable& TQXTopResourceOptions::StaticPropTable() {
  using T = TQXTopResourceOptions;
  using E = TQXResourceOptionValue;
  static const TPropTable table = [] {
    // The rows of TQXResourceOptions come first and the ones added here follow. Assign depends on
    // this order when it uses the length of the base table as its starting row.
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

// The base class call clears the assigned flags for the values below too, so these fields are
// written without the setters and stay unassigned.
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

// Accepts any resource set. From a set that is not a top one just the common options are taken,
// and the values below keep what they had.
void TQXTopResourceOptions::Assign(TPersistent* ASource) {
  if (!ASource || ASource == this) return;
  // The base copy has handled the common rows, so the second pass starts behind them. The base
  // table has 17 rows, indexes 0 to 16, which makes MaxCursors at index 17 the first row copied
  // here.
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
    // The file name belongs to one dataset or command, so it has no tag: it is not inherited, and
    // Assign copies it separately.
    TPropTableBuilder<T>(t).Prop(u"PersistentFileName", &T::GetPersistentFileName, &T::SetPersistentFileName);
    return t;
  }();
  return table;
}

void TQXBottomResourceOptions::RestoreDefaults() {
  TQXResourceOptions::RestoreDefaults();
  FPersistentFileName.clear();
}

// Turns a possibly partial name into the one to open. The argument wins over PersistentFileName,
// and when both expand to nothing the result is empty, which callers can take as no file. An
// extension and a folder already present in the name are kept, and the defaults fill in just the
// missing part.
String TQXBottomResourceOptions::ResolveFileName(const String& AFileName) const {
  String r = QXExpandStr(AFileName);
  if (r.empty()) r = QXExpandStr(FPersistentFileName);
  if (r.empty()) return r;
  // With an empty DefaultStoreExt the format decides: "orders" becomes "orders.XML" for sfXML and
  // "orders.QXB" for sfBinary and also for sfAuto, while "orders.dat" stays as it is. The
  // extension is read along the option chain, so a connection-level setting applies here.
  if (ExtractFileExt(r).empty()) {
    String ext = GetDefaultStoreExt();
    if (ext.empty()) ext = GetDefaultStoreFormat() == TQXStorageFormat::sfXML ? u".XML" : u".QXB";
    r = ChangeFileExt(r, ext);
  }
  // The folder is joined by plain concatenation, so the separator has to come from QXNormPath. A
  // name with a path of its own, even a relative one such as "sub\orders.XML", does not get the
  // default folder.
  if (ExtractFilePath(r).empty()) r = QXNormPath(QXExpandStr(GetDefaultStoreFolder())) + r;
  return r;
}

// A source that is a resource set but not a bottom one contributes the common options and leaves
// the file name here untouched.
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
    // No row has a tag, as transaction options have no parent level; changes are tracked in
    // FChanged instead. AutoCommit is not stored because it follows from AutoStart, AutoStop and
    // StopOptions, which have rows of their own.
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
  // Callers can edit the list directly through GetParams(), past any setter, so the list's own
  // notification is what records a change of the parameters. The handler is installed before
  // ClearChanged(), and a new object starts with no changes recorded.
  FParams->OnChange = [this](TObject* s) { ParamsChanged(s); };
  ClearChanged();
}

TQXTxOptions::~TQXTxOptions() { delete FParams; }

void TQXTxOptions::ParamsChanged(TObject*) { FChanged.Include(TQXTxValue::xoParams); }

// Copies the values together with the source's change marks, so the target reports the same
// pending changes as the source instead of the differences between the two objects. A source of
// another class is left to the base class, which raises the cannot-assign error.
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
  // The handler is taken off while the lines are copied, so that this internal copy does not run
  // ParamsChanged. It is cleared explicitly because a moved-from handler must not be relied on to
  // be empty.
  TNotifyEvent onChange = std::move(FParams->OnChange);
  FParams->OnChange = nullptr;
  try {
    FParams->Assign(src->FParams);
  } catch (...) {
    // The handler has to come back on the failure path as well; without it, later edits through
    // GetParams() would go unrecorded.
    FParams->OnChange = std::move(onChange);
    throw;
  }
  FParams->OnChange = std::move(onChange);
  FAutoStart = src->FAutoStart;
  FAutoStop = src->FAutoStop;
  FDisconnectAction = src->FDisconnectAction;
  // Assigned last, so that the source's marks replace whatever was recorded here before.
  FChanged = src->FChanged;
}

// An equal value returns before the mark is set, so storing the same isolation level again does
// not cause a change to be reported. The other setters with marks follow the same rule.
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

// Copies the lines and does not keep the caller's list, which stays the caller's to free. The
// change mark comes from the list's notification and not from this method.
void TQXTxOptions::SetParams(TStrings* AValue) { FParams->Assign(AValue); }

// Auto-commit is not a field but a combination: transactions start and stop by themselves, and
// both stop conditions are set. Removing one of the four parts, for example xoIfAutoStarted, makes
// this false.
bool TQXTxOptions::GetAutoCommit() const {
  return FAutoStart && FAutoStop && FStopOptions.Contains(TQXTxStopOption::xoIfCmdsInactive) &&
         FStopOptions.Contains(TQXTxStopOption::xoIfAutoStarted);
}

// Not symmetric: switching off clears AutoStop alone, which is enough to make GetAutoCommit false
// and leaves AutoStart and the stop options as they were. Switching on restores all four parts and
// keeps other stop options that are already set.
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
  // AutoCommit is computed from this value, so both are marked. The mark is set even when the
  // computed answer stays the same, for example when AutoStop is already off. SetAutoStop and
  // SetStopOptions do likewise.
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

// Rebuilds the marks by comparing with the defaults instead of clearing them, so that what differs
// from a default is reported as pending. AutoStart, AutoStop and StopOptions get no mark of their
// own here: with AutoStop off, xoAutoCommit alone is set.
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

// Copies all four values unconditionally, as these options have no assigned flags or parent. A
// null source fails the cast too and is handed to the base class like a source of another class.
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

namespace Quonix {

// =============================================================================================
// Format options and data-type mapping

namespace {

using DT = TQXDataType;
using DTs = TQXSet<TQXDataType>;

constexpr DTs Integers{DT::dtSByte, DT::dtInt16, DT::dtInt32, DT::dtInt64,
                       DT::dtByte,  DT::dtUInt16, DT::dtUInt32, DT::dtUInt64};
constexpr DTs Numbers = Integers + DTs{DT::dtSingle, DT::dtDouble, DT::dtExtended, DT::dtCurrency, DT::dtBCD, DT::dtFmtBCD};
// These are the same eight types that ResolveDataType tests as the ordinal range from dtBlob to
// dtHBFile. A new large type has to be added here and placed inside that range in the enumeration.
constexpr DTs LargeObjects{DT::dtBlob, DT::dtMemo, DT::dtWideMemo, DT::dtXML,
                           DT::dtHBlob, DT::dtHMemo, DT::dtWideHMemo, DT::dtHBFile};
constexpr DTs Texts{DT::dtAnsiString, DT::dtWideString};
constexpr DTs DateTimes{DT::dtDateTime, DT::dtTime, DT::dtDate, DT::dtDateTimeStamp};

// The destinations each source type may be converted to (every type converts to itself).
DTs AllowedDestinations(DT ASource) {
  // The relation has a direction. A dtDateTime may become a dtTime or dtDate, but neither of those
  // may become the other; a dtAnsiString may become a dtXML, but a dtXML stays among the large
  // objects. Types without a case, such as dtRowRef or dtObject, convert just to themselves.
  switch (ASource) {
    case DT::dtBoolean: return DTs{DT::dtBoolean, DT::dtBCD, DT::dtFmtBCD} + Integers + Texts;
    case DT::dtSByte: case DT::dtInt16: case DT::dtInt32: case DT::dtInt64:
    case DT::dtByte: case DT::dtUInt16: case DT::dtUInt32: case DT::dtUInt64:
    case DT::dtBCD: case DT::dtFmtBCD:
      return DTs{DT::dtBoolean} + Numbers + Texts;
    case DT::dtSingle: case DT::dtDouble: case DT::dtExtended: case DT::dtCurrency:
      return Numbers + Texts;
    case DT::dtDateTime: case DT::dtDateTimeStamp: return DateTimes + Texts;
    case DT::dtTime: return DTs{DT::dtDateTime, DT::dtTime, DT::dtDateTimeStamp} + Texts;
    case DT::dtDate: return DTs{DT::dtDateTime, DT::dtDate, DT::dtDateTimeStamp} + Texts;
    case DT::dtTimeIntervalFull: return DTs{DT::dtTimeIntervalFull} + Texts;
    case DT::dtTimeIntervalYM: return DTs{DT::dtTimeIntervalFull, DT::dtTimeIntervalYM} + Texts;
    case DT::dtTimeIntervalDS: return DTs{DT::dtTimeIntervalFull, DT::dtTimeIntervalDS} + Texts;
    case DT::dtAnsiString: case DT::dtWideString:
      return DTs{DT::dtBoolean, DT::dtTimeIntervalFull, DT::dtByteString, DT::dtGUID} + Numbers + DateTimes + Texts +
             LargeObjects;
    case DT::dtByteString: return DTs{DT::dtByteString, DT::dtGUID} + Texts + LargeObjects;
    case DT::dtBlob: case DT::dtMemo: return DTs{DT::dtByteString} + Texts + LargeObjects;
    case DT::dtWideMemo: return DTs{DT::dtWideString, DT::dtByteString} + LargeObjects;
    case DT::dtXML: case DT::dtHBlob: case DT::dtHMemo: case DT::dtWideHMemo: case DT::dtHBFile:
      return LargeObjects;
    case DT::dtRowSetRef: case DT::dtCursorRef: return DTs{DT::dtRowSetRef, DT::dtCursorRef};
    case DT::dtGUID: return DTs{DT::dtByteString, DT::dtGUID} + Texts;
    default: return DTs{ASource};
  }
}

// Tests a column against the six limits of a rule; all must hold and both ends are inclusive. An
// unset limit passes, and so does an unknown measure: size 0, precision 0 or less, scale below 0.
// With a precision range of 10 to 18, a column of 12 passes, 20 fails, and 0 passes because
// nothing is known about it.
bool LimitsPass(const TQXMapRule* r, uint32_t ASize, int32_t APrec, int32_t AScale) {
  auto sizeOk = [&](uint32_t limit, bool min) {
    return limit == 0xFFFFFFFFu || ASize == 0 || (min ? ASize >= limit : ASize <= limit);
  };
  auto precOk = [&](int32_t limit, bool min) {
    return limit == -1 || APrec <= 0 || (min ? APrec >= limit : APrec <= limit);
  };
  auto scaleOk = [&](int32_t limit, bool min) {
    // Zero is a real scale, so unlike size and precision it is compared: a rule with a minimum
    // scale of 1 rejects a column of scale 0.
    return limit == -1 || AScale < 0 || (min ? AScale >= limit : AScale <= limit);
  };
  return sizeOk(r->GetSizeMin(), true) && sizeOk(r->GetSizeMax(), false) && precOk(r->GetPrecMin(), true) &&
         precOk(r->GetPrecMax(), false) && scaleOk(r->GetScaleMin(), true) && scaleOk(r->GetScaleMax(), false);
}

}  // namespace

bool QXIsConversionAllowed(TQXDataType ASource, TQXDataType ADestination) {
  // The table is built once; every raw conversion asks it.
  static const std::array<DTs, EnumCount<DT>()> table = [] {
    std::array<DTs, EnumCount<DT>()> t;
    // The array is indexed by the type's ordinal and sized by the enumeration, so a new data type
    // gets its entry by itself. Until AllowedDestinations has a case for it, it converts just to
    // itself.
    for (int i = 0; i < EnumCount<DT>(); ++i) t[static_cast<size_t>(i)] = AllowedDestinations(static_cast<DT>(i));
    return t;
  }();
  // The equality test comes first, so a type always converts to itself whatever the table says.
  return ASource == ADestination || table[static_cast<size_t>(Ord(ASource))].Contains(ADestination);
}

TQXCustomOptions* ParentSetOf(TQXFormatOptionValue, IQXStanOptions* AParent) { return AParent->GetFormatOptions(); }

// ---------------------------------------------------------------------------------------------
// TQXMapRule

const TPropTable& TQXMapRule::StaticPropTable() {
  using T = TQXMapRule;
  static const TPropTable table = [] {
    TPropTable t(nullptr);
    // The defaults are the markers LimitsPass reads as "no limit": -1 for precision and scale,
    // 0xFFFFFFFF for size. A size limit of 0 is thus a real limit and does not switch the test
    // off.
    TPropTableBuilder<T>(t)
        .Prop(u"PrecMax", &T::GetPrecMax, &T::SetPrecMax).Default(-1)
        .Prop(u"PrecMin", &T::GetPrecMin, &T::SetPrecMin).Default(-1)
        .Prop(u"ScaleMax", &T::GetScaleMax, &T::SetScaleMax).Default(-1)
        .Prop(u"ScaleMin", &T::GetScaleMin, &T::SetScaleMin).Default(-1)
        .Prop(u"SizeMax", &T::GetSizeMax, &T::SetSizeMax).Default(uint32_t{0xFFFFFFFFu})
        .Prop(u"SizeMin", &T::GetSizeMin, &T::SetSizeMin).Default(uint32_t{0xFFFFFFFFu})
        .Prop(u"NameMask", &T::GetNameMask, &T::SetNameMask).Default(u"")
        .Prop(u"SourceDataType", &T::GetSourceDataType, &T::SetSourceDataType).Default(TQXDataType::dtUnknown)
        .Prop(u"TargetDataType", &T::GetTargetDataType, &T::SetTargetDataType).Default(TQXDataType::dtUnknown);
    return t;
  }();
  return table;
}

// Copies the fields without the setters, so the pair of types is not checked again. Code that
// takes in rules from outside has to check them first, as SetMapRules does.
void TQXMapRule::Assign(TPersistent* ASource) {
  auto* src = dynamic_cast<TQXMapRule*>(ASource);
  if (!src) {
    TCollectionItem::Assign(ASource);
    return;
  }
  FPrecMax = src->FPrecMax;
  FPrecMin = src->FPrecMin;
  FScaleMax = src->FScaleMax;
  FScaleMin = src->FScaleMin;
  FSizeMax = src->FSizeMax;
  FSizeMin = src->FSizeMin;
  FSourceDataType = src->FSourceDataType;
  FTargetDataType = src->FTargetDataType;
  FNameMask = src->FNameMask;
}

// Gives the text shown for the rule in a collection editor. A rule that matches by name shows its
// mask on the left, so mask "ID%" appears as "ID% -> " and the target's name. With neither type
// set, the collection item's default text is used.
String TQXMapRule::GetDisplayName() const {
  if (FSourceDataType == TQXDataType::dtUnknown && FTargetDataType == TQXDataType::dtUnknown)
    return TCollectionItem::GetDisplayName();
  String source = (FSourceDataType == TQXDataType::dtUnknown && !FNameMask.empty())
                      ? FNameMask
                      : String(C_QX_DataTypeNames[static_cast<size_t>(FSourceDataType)]);
  return source + u" -> " + String(C_QX_DataTypeNames[static_cast<size_t>(FTargetDataType)]);
}

// The check belongs to the format options that own the list. A rule outside such a list accepts
// any pair, which is why a list assigned from elsewhere must be checked on the way in.
void TQXMapRule::CheckPair(TQXDataType ASource, TQXDataType ATarget) const {
  auto* rules = dynamic_cast<TQXMapRules*>(GetCollection());
  if (rules && rules->GetFormatOptions()) rules->GetFormatOptions()->CheckMapRulePair(ASource, ATarget);
}

// The check runs before the field is written, so a refused type leaves the rule as it was. It also
// sees the other type as it is now: turning dtTime -> dtDateTime into dtBlob -> dtMemo fails at
// dtBlob -> dtDateTime, unless the target is first set to dtUnknown.
void TQXMapRule::SetSourceDataType(TQXDataType AValue) {
  if (FSourceDataType == AValue) return;
  CheckPair(AValue, FTargetDataType);
  FSourceDataType = AValue;
}

void TQXMapRule::SetTargetDataType(TQXDataType AValue) {
  if (FTargetDataType == AValue) return;
  CheckPair(FSourceDataType, AValue);
  FTargetDataType = AValue;
}

// ---------------------------------------------------------------------------------------------
// TQXMapRules

TQXMapRules::TQXMapRules(TQXFormatOptions* AFormatOptions)
    : TCollection(TQXMapRule::StaticClass()), FFormatOptions(AFormatOptions) {
  SetPropName(u"MapRules");
}

TPersistent* TQXMapRules::GetOwner() const { return FFormatOptions; }

TQXMapRule* TQXMapRules::Add() { return static_cast<TQXMapRule*>(TCollection::Add()); }

// The rule must be in the list before its types are set, because CheckPair finds the format
// options through the collection. The first setter meets an unknown target and passes, and the
// second one checks the full pair.
TQXMapRule* TQXMapRules::Add(TQXDataType ASourceDataType, TQXDataType ATargetDataType) {
  TQXMapRule* r = Add();
  try {
    r->SetSourceDataType(ASourceDataType);
    r->SetTargetDataType(ATargetDataType);
  } catch (...) {
    // A refused pair leaves no half-made rule behind.
    Delete(r->GetIndex());
    throw;
  }
  return r;
}

// The pair is checked by the shorter overload first, so the limits are written to an accepted
// rule. Passing 0xFFFFFFFF for a size leaves that end open.
TQXMapRule* TQXMapRules::Add(uint32_t ASizeMin, uint32_t ASizeMax, TQXDataType ASourceDataType,
                             TQXDataType ATargetDataType) {
  TQXMapRule* r = Add(ASourceDataType, ATargetDataType);
  r->SetSizeMin(ASizeMin);
  r->SetSizeMax(ASizeMax);
  return r;
}

// The order is precision first and scale second, minimum before maximum. Passing -1 leaves that
// end open.
TQXMapRule* TQXMapRules::Add(int32_t APrecMin, int32_t APrecMax, int32_t AScaleMin, int32_t AScaleMax,
                             TQXDataType ASourceDataType, TQXDataType ATargetDataType) {
  TQXMapRule* r = Add(ASourceDataType, ATargetDataType);
  r->SetPrecMin(APrecMin);
  r->SetPrecMax(APrecMax);
  r->SetScaleMin(AScaleMin);
  r->SetScaleMax(AScaleMax);
  return r;
}

// Runs from the end because Delete moves later items down; going forward would step over the item
// after each deleted one. Passing dtUnknown removes the rules that have no source type, for
// example those matching by name alone.
void TQXMapRules::RemoveForSourceDataType(TQXDataType AType) {
  for (int i = GetCount() - 1; i >= 0; --i)
    if (GetItems(i)->GetSourceDataType() == AType) Delete(i);
}

void TQXMapRules::RemoveForTargetDataType(TQXDataType AType) {
  for (int i = GetCount() - 1; i >= 0; --i)
    if (GetItems(i)->GetTargetDataType() == AType) Delete(i);
}

// ---------------------------------------------------------------------------------------------
// TQXFormatOptions

TQXFormatOptions::TQXFormatOptions(TQXOptionsContainer* AContainer)
    : TQXOptionValues(AContainer), FMapRules(new TQXMapRules(this)) {}

// The rule list is owned by this set even while the rules in effect come from a parent, and is
// freed with it.
TQXFormatOptions::~TQXFormatOptions() { delete FMapRules; }

const TPropTable& TQXFormatOptions::StaticPropTable() {
  using T = TQXFormatOptions;
  using E = TQXFormatOptionValue;
  static const TPropTable table = [] {
    TPropTable t(nullptr);
    TPropTableBuilder<T>(t)
        .Prop(u"AssignedValues", &T::GetAssignedValues, &T::SetAssignedValues).Default(TQXFormatOptionValues{})
        .Prop(u"OwnMapRules", &T::GetOwnMapRules, &T::SetOwnMapRules).Default(false)
        .Prop(u"MapRules", &T::GetMapRules, &T::SetMapRules).Stored(&T::IsMRS)
        .Prop(u"StrsEmpty2Null", &T::GetStrsEmpty2Null, &T::SetStrsEmpty2Null).Default(true).Stored(&T::IsSE2NS).Tag(Ord(E::fvSE2Null))
        .Prop(u"StrsTrim", &T::GetStrsTrim, &T::SetStrsTrim).Default(true).Stored(&T::IsSTS).Tag(Ord(E::fvStrsTrim))
        .Prop(u"StrsTrim2Len", &T::GetStrsTrim2Len, &T::SetStrsTrim2Len).Default(false).Stored(&T::IsSTTLS).Tag(Ord(E::fvStrsTrim2Len))
        .Prop(u"MaxStringSize", &T::GetMaxStringSize, &T::SetMaxStringSize).Default(uint32_t{32767}).Stored(&T::IsMSSS).Tag(Ord(E::fvMaxStringSize))
        .Prop(u"MaxBcdPrecision", &T::GetMaxBcdPrecision, &T::SetMaxBcdPrecision).Default(18).Stored(&T::IsMBPS).Tag(Ord(E::fvMaxBcdPrecision))
        .Prop(u"MaxBcdScale", &T::GetMaxBcdScale, &T::SetMaxBcdScale).Default(4).Stored(&T::IsMBSS).Tag(Ord(E::fvMaxBcdScale))
        .Prop(u"InlineDataSize", &T::GetInlineDataSize, &T::SetInlineDataSize).Default(1000).Stored(&T::IsIDSS).Tag(Ord(E::fvInlineDataSize))
        .Prop(u"DefaultParamDataType", &T::GetDefaultParamDataType, &T::SetDefaultParamDataType).Default(TFieldType::ftUnknown).Stored(&T::IsDPDTS).Tag(Ord(E::fvDefaultParamDataType))
        .Prop(u"Round2Scale", &T::GetRound2Scale, &T::SetRound2Scale).Default(false).Stored(&T::IsRSS).Tag(Ord(E::fvRound2Scale))
        .Prop(u"DataSnapCompatibility", &T::GetDataSnapCompatibility, &T::SetDataSnapCompatibility).Default(false).Stored(&T::IsDSCS).Tag(Ord(E::fvDataSnapCompatibility))
        .Prop(u"FmtDisplayDateTime", &T::GetFmtDisplayDateTime, &T::SetFmtDisplayDateTime).Default(u"").Stored(&T::IsFDDTS).Tag(Ord(E::fvFmtDisplayDateTime))
        .Prop(u"FmtDisplayDate", &T::GetFmtDisplayDate, &T::SetFmtDisplayDate).Default(u"").Stored(&T::IsFDDS).Tag(Ord(E::fvFmtDisplayDate))
        .Prop(u"FmtDisplayTime", &T::GetFmtDisplayTime, &T::SetFmtDisplayTime).Default(u"").Stored(&T::IsFDTS).Tag(Ord(E::fvFmtDisplayTime))
        .Prop(u"FmtDisplayNumeric", &T::GetFmtDisplayNumeric, &T::SetFmtDisplayNumeric).Default(u"").Stored(&T::IsFDNS).Tag(Ord(E::fvFmtDisplayNumeric))
        .Prop(u"FmtEditNumeric", &T::GetFmtEditNumeric, &T::SetFmtEditNumeric).Default(u"").Stored(&T::IsFENS).Tag(Ord(E::fvFmtEditNumeric))
        .Prop(u"SortLocale", &T::GetSortLocale, &T::SetSortLocale).Default(uint32_t{1024}).Stored(&T::IsSLS).Tag(Ord(E::fvSortLocale))
        .Prop(u"SortOptions", &T::GetSortOptions, &T::SetSortOptions).Default(TQXSortOptions{}).Stored(&T::IsSOS).Tag(Ord(E::fvSortOptions));
    return t;
  }();
  return table;
}

// Emptying the own rule list together with the flags makes this level answer its parent's rules
// again. The list object itself is kept, since GetMapRules hands out its pointer.
void TQXFormatOptions::RestoreDefaults() {
  FAssignedValues.Clear();
  FStrsEmpty2Null = true;
  FStrsTrim = true;
  FStrsTrim2Len = false;
  FMaxStringSize = 32767;
  FMaxBcdPrecision = 18;
  FMaxBcdScale = 4;
  FMapRules->Clear();
  FInlineDataSize = 1000;
  FDefaultParamDataType = TFieldType::ftUnknown;
  FRound2Scale = false;
  FDataSnapCompatibility = false;
  FFmtDisplayDateTime.clear();
  FFmtDisplayDate.clear();
  FFmtDisplayTime.clear();
  FFmtDisplayNumeric.clear();
  FFmtEditNumeric.clear();
  FSortLocale = 1024;
  FSortOptions.Clear();
  Changed();
}

void TQXFormatOptions::Assign(TPersistent* ASource) {
  const auto* src = AssignSource<TQXFormatOptions>(this, ASource);
  if (!src) return;
  // The rules go into the list this level answers, without assigning and without a change count.
  if (src->FAssignedValues.Contains(V::fvMapRules)) GetMapRules()->Assign(src->GetMapRules());
  CopyAssignedValues(src, StaticPropTable(), 0);
}

// Answers the rules in effect: the own list when this level holds them, otherwise the parent's,
// found by the same call one level up. The list stays the property of its level, so editing the
// result may change the rules of a parent that other sets share.
TQXMapRules* TQXFormatOptions::GetMapRules() const {
  IPtr<IQXStanOptions> parent;
  if (IsValueOwned(V::fvMapRules, parent)) return FMapRules;
  return parent->GetFormatOptions()->GetMapRules();
}

void TQXFormatOptions::SetMapRules(TCollection* AValue) {
  // Rules built outside this set (streamed option keys) have not met its conversion check yet.
  for (int i = 0; AValue && i < AValue->GetCount(); ++i)
    if (const auto* rule = dynamic_cast<const TQXMapRule*>(AValue->GetItems(i)))
      CheckMapRulePair(rule->GetSourceDataType(), rule->GetTargetDataType());
  // All pairs have been checked by now, so a refused rule raises before the current list is
  // touched. The flag is set even for an empty source list, which makes "no rules" a choice of
  // this level that hides the parent's rules.
  FMapRules->Assign(AValue);
  FAssignedValues.Include(V::fvMapRules);
  Changed();
}

void TQXFormatOptions::SetOwnMapRules(bool AValue) {
  if (GetOwnMapRules() == AValue) return;
  IPtr<IQXStanOptions> parent = FContainer ? FContainer->GetParentOptions() : nullptr;
  if (AValue) {
    // Starts from a copy of the parent's rules, so taking ownership does not change the rules in
    // effect until one of them is edited.
    if (parent) FMapRules->Assign(parent->GetFormatOptions()->GetMapRules());
    FAssignedValues.Include(V::fvMapRules);
  } else {
    // With a parent the own rules are dropped, as the parent's apply from now on. Without one they
    // are kept, and just the flag is removed.
    if (parent) FMapRules->Clear();
    FAssignedValues.Exclude(V::fvMapRules);
  }
  Changed();
}

void TQXFormatOptions::CheckConversion(TQXDataType ASource, TQXDataType ADestination) const {
  if (!QXIsConversionAllowed(ASource, ADestination)) QXException(nullptr, {u"Stan"}, 19);
}

// A rule may be half filled while it is being set up, or match by name without a source type, so a
// pair with dtUnknown on either side is accepted here.
void TQXFormatOptions::CheckMapRulePair(TQXDataType ASource, TQXDataType ATarget) const {
  if (ASource != TQXDataType::dtUnknown && ATarget != TQXDataType::dtUnknown) CheckConversion(ASource, ATarget);
}

// Finds the first rule that fits and answers whether there was one; without a rule the destination
// equals the source. List order matters: a general rule placed before a narrower one for the same
// type hides it. Forward goes from the database type to the application's type, and backward looks
// for a rule whose target is the given type and answers its source.
bool TQXFormatOptions::ResolveDataType(const String& ASourceName, TQXDataType ASrcDataType, uint32_t ASrcSize,
                                       int32_t ASrcPrec, int32_t ASrcScale, TQXDataType& ADestDataType,
                                       uint32_t& ADestSize, bool AForward) const {
  ADestDataType = ASrcDataType;
  bool ruled = false;
  const TQXMapRules* rules = GetMapRules();
  for (int i = 0; i < rules->GetCount(); ++i) {
    const TQXMapRule* r = rules->GetItems(i);
    bool candidate;
    // Forward, an empty mask or an unknown source name passes the name test, and a rule without a
    // target cannot be used. Backward, rules with a mask are left out altogether, as are those
    // without a source type, since they give no definite type to return to.
    if (AForward)
      candidate = (r->GetSourceDataType() == DT::dtUnknown || r->GetSourceDataType() == ASrcDataType) &&
                  (r->GetNameMask().empty() || ASourceName.empty() ||
                   QXStrLike(ASourceName, r->GetNameMask(), true, u'%', u'_', u'\\')) &&
                  r->GetTargetDataType() != DT::dtUnknown;
    else
      candidate = r->GetTargetDataType() == ASrcDataType && r->GetNameMask().empty() &&
                  r->GetSourceDataType() != DT::dtUnknown;
    if (candidate && LimitsPass(r, ASrcSize, ASrcPrec, ASrcScale)) {
      ADestDataType = AForward ? r->GetTargetDataType() : r->GetSourceDataType();
      ruled = true;
      break;
    }
  }
  // The range test relies on the large types standing next to each other in TQXDataType.
  // Reordering that enumeration would change the result without a compile error.
  const bool largeSource = Ord(ASrcDataType) >= Ord(DT::dtBlob) && Ord(ASrcDataType) <= Ord(DT::dtHBFile);
  const bool stringDest = ADestDataType == DT::dtAnsiString || ADestDataType == DT::dtWideString ||
                          ADestDataType == DT::dtByteString;
  // A large object has no useful length of its own for a string column, so MaxStringSize takes its
  // place: a dtMemo mapped to dtAnsiString gets 32767 by default. In other cases the source size
  // is passed on.
  ADestSize = (largeSource && stringDest) ? GetMaxStringSize() : ASrcSize;
  return ruled;
}

// Translates a library column into a field type. The outputs are reset first, so a type without
// size or precision leaves zeros, and dtUnknown ends as ftUnknown. Several library types share one
// field type, so the way back through FieldDef2ColumnDef can lose detail that ResolveFieldType
// restores from a hint.
void TQXFormatOptions::ColumnDef2FieldDef(TQXDataType ADataType, uint32_t ASize, int32_t APrec, int32_t AScale,
                                          TQXDataAttributes AAttrs, TFieldType& AFieldType, uint32_t& AFieldSize,
                                          int32_t& AFieldPrec, int32_t& AFieldScale) const {
  using FT = TFieldType;
  AFieldType = FT::ftUnknown;
  AFieldSize = 0;
  AFieldPrec = 0;
  AFieldScale = 0;
  auto withPrecScale = [&](FT t) {
    AFieldType = t;
    AFieldPrec = APrec;
    AFieldScale = AScale;
  };
  auto sized = [&](FT large, FT fixed, FT var) {
    // Size is tested before the fixed-length attribute. With a limit of 32767, a dtAnsiString of
    // 40000 becomes ftMemo even when fixed, one of 20 becomes ftFixedChar with caFixedLen and
    // ftString without it. The comparison must stay strict, because ResolveDataType hands out
    // exactly the limit as a string size.
    AFieldType = ASize > GetMaxStringSize() ? large : AAttrs.Contains(TQXDataAttribute::caFixedLen) ? fixed : var;
    AFieldSize = ASize;
  };
  const bool autoInc = AAttrs.Contains(TQXDataAttribute::caAutoInc);
  switch (ADataType) {
    case DT::dtUnknown: break;
    case DT::dtBoolean: AFieldType = FT::ftBoolean; break;
    case DT::dtSByte: AFieldType = FT::ftShortint; break;
    case DT::dtInt16: AFieldType = FT::ftSmallint; break;
    case DT::dtInt32: AFieldType = autoInc ? FT::ftAutoInc : FT::ftInteger; break;
    // Signed and unsigned 64-bit columns share one field type, so the sign information is lost at
    // this point.
    case DT::dtInt64: case DT::dtUInt64: AFieldType = FT::ftLargeint; break;
    case DT::dtByte: AFieldType = FT::ftByte; break;
    case DT::dtUInt16: AFieldType = FT::ftWord; break;
    case DT::dtUInt32: AFieldType = autoInc ? FT::ftAutoInc : FT::ftLongWord; break;
    case DT::dtSingle: withPrecScale(FT::ftSingle); break;
    case DT::dtDouble: withPrecScale(FT::ftFloat); break;
    case DT::dtExtended: withPrecScale(FT::ftExtended); break;
    case DT::dtCurrency: withPrecScale(FT::ftCurrency); break;
    case DT::dtBCD:
      // ftBCD is chosen when both limits hold. With the defaults 18 and 4, a column (18,4) gives
      // ftBCD, while (19,4) and (10,6) give ftFMTBcd.
      withPrecScale(GetMaxBcdPrecision() >= APrec && GetMaxBcdScale() >= AScale ? FT::ftBCD : FT::ftFMTBcd);
      break;
    case DT::dtFmtBCD: withPrecScale(FT::ftFMTBcd); break;
    case DT::dtDateTime: AFieldType = FT::ftDateTime; break;
    case DT::dtTime: AFieldType = FT::ftTime; break;
    case DT::dtDate: AFieldType = FT::ftDate; break;
    case DT::dtDateTimeStamp: AFieldType = FT::ftTimeStamp; break;
    case DT::dtTimeIntervalFull: case DT::dtTimeIntervalYM: case DT::dtTimeIntervalDS:
      AFieldType = FT::ftOraInterval;
      break;
    case DT::dtAnsiString: sized(FT::ftMemo, FT::ftFixedChar, FT::ftString); break;
    case DT::dtWideString: sized(FT::ftWideMemo, FT::ftFixedWideChar, FT::ftWideString); break;
    case DT::dtByteString: sized(FT::ftBlob, FT::ftBytes, FT::ftVarBytes); break;
    case DT::dtBlob: AFieldType = FT::ftBlob; break;
    case DT::dtMemo: AFieldType = FT::ftMemo; break;
    case DT::dtWideMemo: case DT::dtWideHMemo: AFieldType = FT::ftWideMemo; break;
    case DT::dtXML: AFieldType = FT::ftDBaseOle; break;
    case DT::dtHBlob: case DT::dtHBFile: AFieldType = FT::ftOraBlob; break;
    case DT::dtHMemo: AFieldType = FT::ftOraClob; break;
    case DT::dtRowSetRef: AFieldType = FT::ftDataSet; break;
    case DT::dtCursorRef: AFieldType = FT::ftCursor; break;
    case DT::dtRowRef: AFieldType = FT::ftADT; break;
    case DT::dtArrayRef: AFieldType = FT::ftArray; break;
    case DT::dtParentRowRef: AFieldType = FT::ftReference; break;
    case DT::dtGUID:
      AFieldType = FT::ftGuid;
      AFieldSize = 38;
      break;
    case DT::dtObject: AFieldType = FT::ftInterface; break;
  }
}

// The opposite direction, from field type to library column, with the attributes that the field
// type implies. It is not an exact inverse: dtUInt64 comes back as dtInt64, dtHBFile as dtHBlob
// and dtTimeIntervalYM as dtTimeIntervalDS. A field type without a counterpart leaves dtUnknown
// and zeros, and no error is raised.
void TQXFormatOptions::FieldDef2ColumnDef(TFieldType AFieldType, uint32_t AFieldSize, int32_t AFieldPrec,
                                          int32_t AFieldScale, TQXDataType& ADataType, uint32_t& ASize,
                                          int32_t& APrec, int32_t& AScale, TQXDataAttributes& AAttrs) const {
  using FT = TFieldType;
  using A = TQXDataAttribute;
  ADataType = DT::dtUnknown;
  ASize = 0;
  APrec = 0;
  AScale = 0;
  AAttrs.Clear();
  // Size and precision are copied on request alone. For BCD fields the size slot carries the
  // scale, so these cases pass false for size and the value does not end up as a column length.
  auto set = [&](DT t, bool size = false, bool precScale = false, TQXDataAttributes attrs = {}) {
    ADataType = t;
    if (size) ASize = AFieldSize;
    if (precScale) {
      APrec = AFieldPrec;
      AScale = AFieldScale;
    }
    AAttrs = attrs;
  };
  switch (AFieldType) {
    case FT::ftString: set(DT::dtAnsiString, true); break;
    case FT::ftSmallint: set(DT::dtInt16); break;
    case FT::ftInteger: set(DT::dtInt32); break;
    case FT::ftWord: set(DT::dtUInt16); break;
    case FT::ftBoolean: set(DT::dtBoolean); break;
    case FT::ftFloat: set(DT::dtDouble, false, true); break;
    case FT::ftCurrency:
      ADataType = DT::dtCurrency;
      // Zero counts as "not given" here, so a currency field without details becomes (19,4), while
      // one with precision 10 and scale 2 keeps them.
      APrec = AFieldPrec == 0 ? 19 : AFieldPrec;
      AScale = AFieldScale == 0 ? 4 : AFieldScale;
      break;
    case FT::ftBCD: set(DT::dtBCD, false, true); break;
    case FT::ftDate: set(DT::dtDate); break;
    case FT::ftTime: set(DT::dtTime); break;
    case FT::ftDateTime: set(DT::dtDateTime); break;
    case FT::ftBytes: set(DT::dtByteString, true, false, {A::caFixedLen}); break;
    case FT::ftVarBytes: set(DT::dtByteString, true); break;
    // The attribute carries what the type cannot: caAutoInc turns dtInt32 back into ftAutoInc in
    // ColumnDef2FieldDef, just as caFixedLen restores the fixed string types.
    case FT::ftAutoInc: set(DT::dtInt32, false, false, {A::caAutoInc}); break;
    case FT::ftBlob: case FT::ftGraphic: case FT::ftTypedBinary: set(DT::dtBlob, false, false, {A::caBlobData}); break;
    case FT::ftMemo: set(DT::dtMemo, false, false, {A::caBlobData}); break;
    case FT::ftFmtMemo: case FT::ftWideMemo: set(DT::dtWideMemo, false, false, {A::caBlobData}); break;
    case FT::ftParadoxOle: case FT::ftOraInterval: set(DT::dtTimeIntervalDS); break;
    case FT::ftDBaseOle: set(DT::dtXML, false, false, {A::caBlobData}); break;
    case FT::ftCursor: set(DT::dtCursorRef); break;
    case FT::ftFixedChar: set(DT::dtAnsiString, true, false, {A::caFixedLen}); break;
    case FT::ftWideString: set(DT::dtWideString, true); break;
    case FT::ftLargeint: set(DT::dtInt64); break;
    case FT::ftADT: set(DT::dtRowRef); break;
    case FT::ftArray: set(DT::dtArrayRef); break;
    case FT::ftDataSet: set(DT::dtRowSetRef); break;
    case FT::ftOraBlob: set(DT::dtHBlob, false, false, {A::caBlobData}); break;
    case FT::ftOraClob: set(DT::dtHMemo, false, false, {A::caBlobData}); break;
    case FT::ftInterface: case FT::ftIDispatch: set(DT::dtObject); break;
    case FT::ftGuid: set(DT::dtGUID); break;
    case FT::ftTimeStamp: set(DT::dtDateTimeStamp); break;
    case FT::ftFMTBcd: set(DT::dtFmtBCD, false, true); break;
    case FT::ftFixedWideChar: set(DT::dtWideString, true, false, {A::caFixedLen}); break;
    case FT::ftLongWord: set(DT::dtUInt32); break;
    case FT::ftShortint: set(DT::dtSByte); break;
    case FT::ftByte: set(DT::dtByte); break;
    case FT::ftExtended: set(DT::dtExtended, false, true); break;
    case FT::ftSingle: set(DT::dtSingle, false, true); break;
    default: break;  // ftReference, ftVariant and the types without a library counterpart
  }
}

void TQXFormatOptions::FieldDef2ColumnDef(const TField* AField, TQXDataType& ADataType, uint32_t& ASize,
                                          int32_t& APrec, int32_t& AScale, TQXDataAttributes& AAttrs) const {
  int32_t prec = 0, scale = 0;
  // The class of the field tells where its precision is kept. A TBCDField keeps its scale in Size;
  // other classes pass zeros, which later count as unknown precision. The field itself must not be
  // null.
  if (auto* f = dynamic_cast<const TFloatField*>(AField)) {
    prec = f->GetPrecision();
  } else if (auto* b = dynamic_cast<const TBCDField*>(AField)) {
    prec = b->GetPrecision();
    scale = b->GetSize();
  }
  FieldDef2ColumnDef(AField->GetDataType(), static_cast<uint32_t>(AField->GetSize()), prec, scale, ADataType, ASize,
                     APrec, AScale, AAttrs);
}

void TQXFormatOptions::FieldDef2ColumnDef(const TFieldDef* AFieldDef, TQXDataType& ADataType, uint32_t& ASize,
                                          int32_t& APrec, int32_t& AScale, TQXDataAttributes& AAttrs) const {
  int32_t scale = 0;
  // In a definition of the BCD types Size means the scale, so it is passed as the scale too. For
  // currency the scale is fixed at 4, since Size does not carry it.
  switch (AFieldDef->GetDataType()) {
    case TFieldType::ftBCD: case TFieldType::ftFMTBcd: scale = AFieldDef->GetSize(); break;
    case TFieldType::ftCurrency: scale = 4; break;
    default: break;
  }
  FieldDef2ColumnDef(AFieldDef->GetDataType(), static_cast<uint32_t>(AFieldDef->GetSize()), AFieldDef->GetPrecision(),
                     scale, ADataType, ASize, APrec, AScale, AAttrs);
}

void TQXFormatOptions::ResolveFieldType(const String& ASourceName, TFieldType ASrcFieldType,
                                        TQXDataType AHintDataType, uint32_t ASrcSize, int32_t ASrcPrec,
                                        int32_t ASrcScale, TFieldType& ADestFieldType, uint32_t& ADestSize,
                                        int32_t& ADestPrec, int32_t& ADestScale, TQXDataType& ASrcDataType,
                                        TQXDataType& ADestDataType, bool AForward) const {
  uint32_t size;
  int32_t prec, scale;
  TQXDataAttributes attrs;
  // The work goes through the library types and back: field type to source type, refinement by the
  // hint, map rules, then the result to a field type. The attributes found here travel along, so
  // an ftFixedChar mapped to dtWideString becomes ftFixedWideChar.
  FieldDef2ColumnDef(ASrcFieldType, ASrcSize, ASrcPrec, ASrcScale, ASrcDataType, size, prec, scale, attrs);
  // The hint refines types that one field type stands for several library types.
  switch (ASrcDataType) {
    case DT::dtInt64:
      // A 64-bit field of an unsigned column holds its values' bits as they are.
      if (AHintDataType == DT::dtUInt64) ASrcDataType = AHintDataType;
      break;
    case DT::dtDateTime:
      if (AHintDataType == DT::dtDateTimeStamp) ASrcDataType = AHintDataType;
      break;
    case DT::dtTimeIntervalDS:
      if (AHintDataType == DT::dtTimeIntervalFull || AHintDataType == DT::dtTimeIntervalYM ||
          AHintDataType == DT::dtTimeIntervalDS)
        ASrcDataType = AHintDataType;
      break;
    case DT::dtMemo: case DT::dtWideMemo: case DT::dtXML: case DT::dtHMemo:
      if (AHintDataType == DT::dtWideHMemo) ASrcDataType = AHintDataType;
      break;
    case DT::dtHBlob:
      if (AHintDataType == DT::dtHBFile) ASrcDataType = AHintDataType;
      break;
    default: break;
  }
  uint32_t destSize;
  // The size and precision of the library column are passed, not the raw arguments, so measures
  // that the field type does not use arrive as 0 and the limits of the rules let them through.
  ResolveDataType(ASourceName, ASrcDataType, size, prec, scale, ADestDataType, destSize, AForward);
  // Example: ftMemo with a rule dtMemo -> dtAnsiString gets size 32767 by default, which does not
  // exceed the limit, so the result is ftString of that size. Precision and scale are the
  // source's, as rules limit them but do not change them.
  ColumnDef2FieldDef(ADestDataType, destSize, prec, scale, attrs, ADestFieldType, ADestSize, ADestPrec, ADestScale);
}

}  // namespace Quonix
