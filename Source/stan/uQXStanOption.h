// Option sets and their inheritance along manager -> connection -> command/dataset. Each value of
// a set is either assigned at its level or read from the same set of the parent container.
#pragma once

#include <atomic>
#include <functional>
#include <type_traits>

#include "RtlConsts.h"
#include "RtlDBConsts.h"
#include "RtlTypInfo.h"
#include "uQXStanIntf.h"

namespace Quonix {

namespace detail {

// The raw value converter's rule of each (source, destination) pair: what ConvertRawData does
// for that pair. The table is filled at start-up (uQXStanOption_Convert.cpp); an entry still nil
// (a conversion before start-up) fills it first.
using TQXRawRule = void (*)(TQXDataType ASrcType, TQXDataType ADestType, const void* ASrcData, uint32_t ASrcLen,
                            void*& ADestData, uint32_t ADestCapacity, uint32_t& ADestLen);
extern std::atomic<TQXRawRule> GQXRawRules[EnumCount<TQXDataType>()][EnumCount<TQXDataType>()];

inline TQXRawRule QXRawRuleOf(TQXDataType ASrc, TQXDataType ADest) {
  return GQXRawRules[static_cast<size_t>(Ord(ASrc))][static_cast<size_t>(Ord(ADest))].load(std::memory_order_acquire);
}

void QXResolveAndConvert(TQXDataType ASrcType, TQXDataType ADestType, const void* ASrcData, uint32_t ASrcLen,
                         void*& ADestData, uint32_t ADestCapacity, uint32_t& ADestLen);

}  // namespace detail

class TQXOptionsContainer;
class TQXCustomOptions;
class TQXFetchOptions;
class TQXFormatOptions;
class TQXUpdateOptions;
class TQXResourceOptions;

// ---------------------------------------------------------------------------------------------
// Enumerations

QX_ENUM(TQXFetchMode, fmManual, fmOnDemand, fmAll, fmExactRecsMax)
QX_ENUM(TQXFetchItem, fiBlobs, fiDetails, fiMeta)
using TQXFetchItems = TQXSet<TQXFetchItem>;
QX_ENUM(TQXCursorKind, ckAutomatic, ckDefault, ckDynamic, ckStatic, ckForwardOnly)
QX_ENUM(TQXAutoFetchAll, afAll, afTruncate, afDisable)
QX_ENUM(TQXRecordCountMode, cmVisible, cmFetched, cmTotal)
QX_ENUM(TQXFetchOptionValue, evMode, evItems, evRecsSkip, evRecsMax, evRowsetSize, evCache, evAutoClose,
        evRecordCountMode, evUnidirectional, evCursorKind, evAutoFetchAll, evLiveWindowParanoic, evDetailDelay,
        evDetailOptimize, evDetailCascade, evLiveWindowFastFirst)
using TQXFetchOptionValues = TQXSet<TQXFetchOptionValue>;

QX_ENUM(TQXLockMode, lmNone, lmPessimistic, lmOptimistic)
QX_ENUM(TQXLockPoint, lpImmediate, lpDeferred)
QX_ENUM(TQXRefreshMode, rmManual, rmOnDemand, rmAll)
QX_ENUM(TQXFetchGeneratorsPoint, gpNone, gpImmediate, gpDeferred)
QX_ENUM(TQXActionRequest, arNone, arFromRow, arSelect, arInsert, arUpdate, arDelete, arLock, arUnlock, arFetchRow,
        arUpdateHBlobs, arDeleteAll, arFetchGenerators)
using TQXActionRequests = TQXSet<TQXActionRequest>;
// The subrange arInsert .. arFetchGenerators.
using TQXUpdateRequest = TQXActionRequest;
using TQXUpdateRequests = TQXSet<TQXActionRequest>;
QX_ENUM(TQXUpdateRowOption, uoCancelUnlock, uoImmediateUpd, uoDeferredLock, uoOneMomLock, uoNoSrvRecord,
        uoDeferredGenGet)
using TQXUpdateRowOptions = TQXSet<TQXUpdateRowOption>;
QX_ENUM(TQXUpdateOptionValue, uvEDelete, uvEInsert, uvEUpdate, uvUpdateChngFields, uvUpdateMode, uvLockMode,
        uvLockPoint, uvLockWait, uvRefreshMode, uvRefreshDelete, uvCountUpdatedRecords, uvFetchGeneratorsPoint,
        uvGeneratorName, uvCheckRequired, uvCheckReadOnly, uvCheckUpdatable, uvUpdateNonBaseFields)
using TQXUpdateOptionValues = TQXSet<TQXUpdateOptionValue>;

QX_ENUM(TQXResourceOptionValue, rvParamCreate, rvMacroCreate, rvMacroExpand, rvParamExpand, rvEscapeExpand,
        rvMaxCursors, rvCmdExecMode, rvCmdExecTimeout, rvDirectExecute, rvDefaultParamType, rvServerOutput,
        rvServerOutputSize, rvPersistent, rvBackup, rvDefaultStoreFolder, rvDefaultStoreFormat, rvStoreVersion,
        rvStoreItems, rvBackupFolder, rvDefaultStoreExt, rvBackupExt, rvAutoConnect, rvAutoReconnect, rvArrayDMLSize,
        rvSilentMode, rvUnifyParams, rvKeepConnection)
using TQXResourceOptionValues = TQXSet<TQXResourceOptionValue>;

QX_ENUM(TQXTxIsolation, xiUnspecified, xiDirtyRead, xiReadCommitted, xiRepeatableRead, xiSnapshot, xiSerializible)
QX_ENUM(TQXTxAction, xdNone, xdCommit, xdRollback)
QX_ENUM(TQXTxStopOption, xoIfCmdsInactive, xoIfAutoStarted, xoFinishRetaining)
using TQXTxStopOptions = TQXSet<TQXTxStopOption>;
QX_ENUM(TQXTxValue, xoIsolation, xoReadOnly, xoParams, xoAutoStart, xoAutoStop, xoStopOptions, xoAutoCommit)
using TQXTxValues = TQXSet<TQXTxValue>;

// ---------------------------------------------------------------------------------------------
// The container interface

struct IQXStanOptions : virtual IInterface {
  static constexpr TGUID IID = QXGuid("{3E9B315B-F456-4175-A864-B2573C4A2018}");
  virtual TQXFetchOptions* GetFetchOptions() = 0;
  virtual TQXFormatOptions* GetFormatOptions() = 0;
  virtual TQXUpdateOptions* GetUpdateOptions() = 0;
  virtual TQXResourceOptions* GetResourceOptions() = 0;
  virtual IPtr<IQXStanOptions> GetParentOptions() = 0;
  virtual void SetParentOptions(const IPtr<IQXStanOptions>& AOpts) = 0;
  virtual void ObjectDestroyed(TPersistent* AObj) = 0;
};

// Fills its argument with the options of the owner's parent at the moment of the call, or nil.
using TQXOptionsParentCallback = std::function<void(IPtr<IQXStanOptions>& AOpts)>;

// ---------------------------------------------------------------------------------------------
// The common base of the option sets, with its metaclass (the virtual constructor taking the
// container).

class TQXCustomOptionsClassInfo : public TClassInfo {
 public:
  using TClassInfo::TClassInfo;
  virtual TQXCustomOptions* Create(TQXOptionsContainer* AContainer) const = 0;
};
using TQXCustomOptionsClass = const TQXCustomOptionsClassInfo*;

template <class T>
class TQXCustomOptionsClassOf : public TClassInfoOf<T, TQXCustomOptionsClassInfo> {
 public:
  using TClassInfoOf<T, TQXCustomOptionsClassInfo>::TClassInfoOf;
  TQXCustomOptions* Create(TQXOptionsContainer* AContainer) const override;
};

#define QX_OPTIONS_CLASS(T, Parent) QX_CLASS_META(T, Parent, ::Quonix::TQXCustomOptionsClassOf)

class TQXCustomOptions : public TPersistent {
  QX_OPTIONS_CLASS(TQXCustomOptions, TPersistent)
 public:
  // Stores the container and restores the defaults: a new set has no assigned values and
  // Version 1. Construct through the metaclass (or Construct<T>), which runs RestoreDefaults.
  explicit TQXCustomOptions(TQXOptionsContainer* AContainer = nullptr) : FContainer(AContainer) {}

  template <class T>
  static T* Construct(TQXOptionsContainer* AContainer) {
    T* o = new T(AContainer);
    o->RestoreDefaults();
    return o;
  }

  void Assign(TPersistent* ASource) override;
  virtual void RestoreDefaults() {}
  TPersistent* GetOwner() const override;

  TQXOptionsContainer* GetContainer() const { return FContainer; }
  uint32_t GetVersion() const { return FVersion; }
  TPersistent* GetOwnerObj() const { return GetOwner(); }

  // Whether the value with this ordinal of the set's value enumeration is assigned at this level.
  virtual bool IsAssigned(int AValueOrd) const { return false; }

 protected:
  // Copies, from the rows of `ATable` starting at `AFirstRow`, every tagged value that is
  // assigned in ASource, through the getters and setters.
  void CopyAssignedValues(const TQXCustomOptions* ASource, const TPropTable& ATable, size_t AFirstRow);
  void Changed() { ++FVersion; }

  TQXOptionsContainer* FContainer;
  uint32_t FVersion = 0;
};

template <class T>
TQXCustomOptions* TQXCustomOptionsClassOf<T>::Create(TQXOptionsContainer* AContainer) const {
  if constexpr (std::is_abstract_v<T>)
    return nullptr;
  else
    return TQXCustomOptions::Construct<T>(AContainer);
}

// ---------------------------------------------------------------------------------------------
// The container

class TQXOptionsContainer : public TInterfacedObject, public IQXStanOptions {
  QX_CLASS(TQXOptionsContainer, TInterfacedObject)
  QX_INTERFACES(TInterfacedObject, IQXStanOptions)
 public:
  TQXOptionsContainer(TPersistent* AOwnerObj, TQXCustomOptionsClass AFetchOptionsClass,
                      TQXCustomOptionsClass AUpdateOptionsClass, TQXCustomOptionsClass AResourceOptionsClass,
                      TQXOptionsParentCallback AParentCallback);
  ~TQXOptionsContainer() override;

  // IQXStanOptions
  TQXFetchOptions* GetFetchOptions() override { return FFetchOptions; }
  TQXFormatOptions* GetFormatOptions() override { return FFormatOptions; }
  TQXUpdateOptions* GetUpdateOptions() override { return FUpdateOptions; }
  TQXResourceOptions* GetResourceOptions() override { return FResourceOptions; }
  IPtr<IQXStanOptions> GetParentOptions() override;
  void SetParentOptions(const IPtr<IQXStanOptions>& AOpts) override;
  void ObjectDestroyed(TPersistent* AObj) override;

  bool HasParentCallback() const { return static_cast<bool>(FParentCallback); }
  TPersistent* GetOwnerObj() const { return FOwnerObj; }

 private:
  TPersistent* FOwnerObj;
  TQXFormatOptions* FFormatOptions = nullptr;
  TQXFetchOptions* FFetchOptions = nullptr;
  TQXUpdateOptions* FUpdateOptions = nullptr;
  TQXResourceOptions* FResourceOptions = nullptr;
  IPtr<IQXStanOptions> FParentOptions;
  TQXOptionsParentCallback FParentOriginalCallback;
  TQXOptionsParentCallback FParentCallback;
};

// ---------------------------------------------------------------------------------------------
// Per-value machinery shared by the four sets. E is the set's value enumeration; the parent's set
// of the same kind comes from ParentSetOf(E{}, parent).

TQXCustomOptions* ParentSetOf(TQXFetchOptionValue, IQXStanOptions* AParent);
TQXCustomOptions* ParentSetOf(TQXUpdateOptionValue, IQXStanOptions* AParent);
TQXCustomOptions* ParentSetOf(TQXResourceOptionValue, IQXStanOptions* AParent);

template <class E>
class TQXOptionValues : public TQXCustomOptions {
 public:
  using TQXCustomOptions::TQXCustomOptions;
  using TValues = TQXSet<E>;

  // Written directly: changes no value and does not touch Version.
  TValues GetAssignedValues() const { return FAssignedValues; }
  void SetAssignedValues(TValues AValue) { FAssignedValues = AValue; }
  bool IsAssigned(int AValueOrd) const override { return FAssignedValues.Contains(static_cast<E>(AValueOrd)); }

  // True when this level answers the value itself; otherwise AParent is the parent container.
  bool IsValueOwned(E AValue, IPtr<IQXStanOptions>& AParent) const {
    AParent = nullptr;
    if (!FContainer || !FContainer->HasParentCallback()) return true;
    if (FAssignedValues.Contains(AValue)) return true;
    AParent = FContainer->GetParentOptions();
    return !AParent;
  }

 protected:
  // The getter rule: the own field when owned, else the same getter on the parent's set.
  template <class Owner, class T>
  T InheritValue(E AValue, T Owner::*AField, T (Owner::*AGetter)() const) const {
    IPtr<IQXStanOptions> parent;
    if (IsValueOwned(AValue, parent)) return static_cast<const Owner*>(this)->*AField;
    // A value of one of the four sets themselves: every container hands out the parent's set as
    // that type, so no run-time check is needed (reads walk the chain on every get). A value of a
    // derived set may meet a parent set of the plain type, which the check refuses.
    const Owner* p;
    if constexpr (std::is_same_v<Owner, TQXFetchOptions> || std::is_same_v<Owner, TQXFormatOptions> ||
                  std::is_same_v<Owner, TQXUpdateOptions> || std::is_same_v<Owner, TQXResourceOptions>)
      p = static_cast<const Owner*>(ParentSetOf(E{}, parent.Get()));
    else
      p = dynamic_cast<const Owner*>(ParentSetOf(E{}, parent.Get()));
    if (!p) throw EInvalidCast(String(SInvalidCast));
    return (p->*AGetter)();
  }
  // The setter rule: nothing when assigned and equal; else store, assign the bit, count a change.
  template <class Owner, class T>
  void AssignValue(E AValue, T Owner::*AField, const T& ANew) {
    Owner* self = static_cast<Owner*>(this);
    if (FAssignedValues.Contains(AValue) && self->*AField == ANew) return;
    self->*AField = ANew;
    FAssignedValues.Include(AValue);
    Changed();
  }

  TValues FAssignedValues;
};

// Declares one inheritable value: its field, getter, setter and stored predicate.
#define QX_OPTION_VALUE(Type, Name, Bit, Stored)                                           \
 public:                                                                                   \
  Type Get##Name() const { return InheritValue(Bit, &ThisClass::F##Name, &ThisClass::Get##Name); } \
  void Set##Name(Type AValue) { AssignValue(Bit, &ThisClass::F##Name, AValue); }          \
  bool Stored() const { return FAssignedValues.Contains(Bit); }                           \
                                                                                           \
 protected:                                                                                \
  Type F##Name{};

// ---------------------------------------------------------------------------------------------
// Fetch options

class TQXFetchOptions : public TQXOptionValues<TQXFetchOptionValue> {
  QX_OPTIONS_CLASS(TQXFetchOptions, TQXOptionValues<TQXFetchOptionValue>)
  QX_PUBLISHED()
 protected:
  using ThisClass = TQXFetchOptions;
  using V = TQXFetchOptionValue;
  QX_OPTION_VALUE(TQXFetchMode, Mode, V::evMode, IsMS)
  QX_OPTION_VALUE(TQXCursorKind, CursorKind, V::evCursorKind, IsCKS)
  QX_OPTION_VALUE(bool, Unidirectional, V::evUnidirectional, IsUS)
  QX_OPTION_VALUE(int32_t, RowsetSize, V::evRowsetSize, IsRSS)
  QX_OPTION_VALUE(int32_t, RecsSkip, V::evRecsSkip, IsESS)
  QX_OPTION_VALUE(int32_t, RecsMax, V::evRecsMax, IsRMS)
  QX_OPTION_VALUE(bool, AutoClose, V::evAutoClose, IsACS)
  QX_OPTION_VALUE(TQXAutoFetchAll, AutoFetchAll, V::evAutoFetchAll, IsAFAS)
  QX_OPTION_VALUE(TQXRecordCountMode, RecordCountMode, V::evRecordCountMode, IsRCMS)
  QX_OPTION_VALUE(TQXFetchItems, Items, V::evItems, IsIS)
  QX_OPTION_VALUE(TQXFetchItems, Cache, V::evCache, IsCS)
  QX_OPTION_VALUE(bool, LiveWindowParanoic, V::evLiveWindowParanoic, IsLWP)
  QX_OPTION_VALUE(bool, LiveWindowFastFirst, V::evLiveWindowFastFirst, IsLWFF)
  QX_OPTION_VALUE(int32_t, DetailDelay, V::evDetailDelay, IsDDS)
  QX_OPTION_VALUE(bool, DetailOptimize, V::evDetailOptimize, IsDOS)
  QX_OPTION_VALUE(bool, DetailCascade, V::evDetailCascade, IsDCS)
 public:
  using TQXOptionValues::TQXOptionValues;
  void RestoreDefaults() override;
  void Assign(TPersistent* ASource) override;
  // The number of rows one fetch requests.
  int32_t GetActualRowsetSize() const;
};

// ---------------------------------------------------------------------------------------------
// Format options: data-type mapping and the treatment of strings, numbers and dates.

QX_ENUM(TQXFormatOptionValue, fvMapRules, fvSE2Null, fvStrsTrim, fvStrsDivLen2, fvMaxStringSize, fvMaxBcdPrecision,
        fvMaxBcdScale, fvInlineDataSize, fvDefaultParamDataType, fvRound2Scale, fvDataSnapCompatibility,
        fvFmtDisplayDateTime, fvFmtDisplayDate, fvFmtDisplayTime, fvFmtDisplayNumeric, fvFmtEditNumeric,
        fvSortLocale, fvSortOptions, fvStrsTrim2Len)
using TQXFormatOptionValues = TQXSet<TQXFormatOptionValue>;

TQXCustomOptions* ParentSetOf(TQXFormatOptionValue, IQXStanOptions* AParent);

// Whether the raw value converter can turn a value of ASource into ADestination.
bool QXIsConversionAllowed(TQXDataType ASource, TQXDataType ADestination);

// TQXFormatOptions::ConvertRawData without the rules of its own that the common pairs have:
// every pair through the general rule. The two must give the same results; tests compare them.
void QXConvertRawDataGeneral(TQXDataType ASrcType, TQXDataType ADestType, const void* ASrcData, uint32_t ASrcLen,
                             void*& ADestData, uint32_t ADestCapacity, uint32_t& ADestLen);

// Start-up of the unit: measures the text widths of date-times and intervals in the locale in
// force, which the raw value converter reports as the longest texts of those types.
void QXStanOptionInitialize();

class TQXMapRules;

// One mapping: a source data type (optionally within size, precision and scale limits, or for
// column names matching a mask) becomes a target data type. A limit of -1 means no limit.
class TQXMapRule : public TCollectionItem {
  QX_COLLECTION_ITEM_CLASS(TQXMapRule, TCollectionItem)
  QX_PUBLISHED()
 public:
  explicit TQXMapRule(TCollection* ACollection = nullptr) : TCollectionItem(ACollection) {}

  void Assign(TPersistent* ASource) override;
  // "<source> -> <target>" by the types' names (the mask instead of an unknown source).
  String GetDisplayName() const override;

  int32_t GetPrecMax() const { return FPrecMax; }
  void SetPrecMax(int32_t AValue) { FPrecMax = AValue; }
  int32_t GetPrecMin() const { return FPrecMin; }
  void SetPrecMin(int32_t AValue) { FPrecMin = AValue; }
  int32_t GetScaleMax() const { return FScaleMax; }
  void SetScaleMax(int32_t AValue) { FScaleMax = AValue; }
  int32_t GetScaleMin() const { return FScaleMin; }
  void SetScaleMin(int32_t AValue) { FScaleMin = AValue; }
  uint32_t GetSizeMax() const { return FSizeMax; }
  void SetSizeMax(uint32_t AValue) { FSizeMax = AValue; }
  uint32_t GetSizeMin() const { return FSizeMin; }
  void SetSizeMin(uint32_t AValue) { FSizeMin = AValue; }
  const String& GetNameMask() const { return FNameMask; }
  void SetNameMask(const String& AValue) { FNameMask = AValue; }
  TQXDataType GetSourceDataType() const { return FSourceDataType; }
  // A pair that cannot be converted is refused with error 19; the rule then keeps its type.
  void SetSourceDataType(TQXDataType AValue);
  TQXDataType GetTargetDataType() const { return FTargetDataType; }
  void SetTargetDataType(TQXDataType AValue);

 private:
  void CheckPair(TQXDataType ASource, TQXDataType ATarget) const;
  int32_t FPrecMax = -1;
  int32_t FPrecMin = -1;
  int32_t FScaleMax = -1;
  int32_t FScaleMin = -1;
  uint32_t FSizeMax = 0xFFFFFFFFu;
  uint32_t FSizeMin = 0xFFFFFFFFu;
  TQXDataType FSourceDataType = TQXDataType::dtUnknown;
  TQXDataType FTargetDataType = TQXDataType::dtUnknown;
  String FNameMask;
};

class TQXMapRules : public TCollection {
  QX_CLASS(TQXMapRules, TCollection)
 public:
  explicit TQXMapRules(TQXFormatOptions* AFormatOptions = nullptr);

  TQXMapRule* Add();
  TQXMapRule* Add(TQXDataType ASourceDataType, TQXDataType ATargetDataType);
  TQXMapRule* Add(uint32_t ASizeMin, uint32_t ASizeMax, TQXDataType ASourceDataType, TQXDataType ATargetDataType);
  TQXMapRule* Add(int32_t APrecMin, int32_t APrecMax, int32_t AScaleMin, int32_t AScaleMax,
                  TQXDataType ASourceDataType, TQXDataType ATargetDataType);
  void RemoveForSourceDataType(TQXDataType AType);
  void RemoveForTargetDataType(TQXDataType AType);
  TQXMapRule* GetItems(int AIndex) const { return static_cast<TQXMapRule*>(TCollection::GetItems(AIndex)); }

  TPersistent* GetOwner() const override;
  TQXFormatOptions* GetFormatOptions() const { return FFormatOptions; }

 private:
  TQXFormatOptions* FFormatOptions;
};

class TField;
class TFieldDef;

class TQXFormatOptions : public TQXOptionValues<TQXFormatOptionValue> {
  QX_OPTIONS_CLASS(TQXFormatOptions, TQXOptionValues<TQXFormatOptionValue>)
  QX_PUBLISHED()
 protected:
  using ThisClass = TQXFormatOptions;
  using V = TQXFormatOptionValue;
  QX_OPTION_VALUE(bool, StrsEmpty2Null, V::fvSE2Null, IsSE2NS)
  QX_OPTION_VALUE(bool, StrsTrim, V::fvStrsTrim, IsSTS)
  QX_OPTION_VALUE(bool, StrsTrim2Len, V::fvStrsTrim2Len, IsSTTLS)
  QX_OPTION_VALUE(bool, StrsDivLen2, V::fvStrsDivLen2, IsSDL2S)
  QX_OPTION_VALUE(uint32_t, MaxStringSize, V::fvMaxStringSize, IsMSSS)
  QX_OPTION_VALUE(int32_t, MaxBcdPrecision, V::fvMaxBcdPrecision, IsMBPS)
  QX_OPTION_VALUE(int32_t, MaxBcdScale, V::fvMaxBcdScale, IsMBSS)
  QX_OPTION_VALUE(int32_t, InlineDataSize, V::fvInlineDataSize, IsIDSS)
  QX_OPTION_VALUE(TFieldType, DefaultParamDataType, V::fvDefaultParamDataType, IsDPDTS)
  QX_OPTION_VALUE(bool, Round2Scale, V::fvRound2Scale, IsRSS)
  QX_OPTION_VALUE(bool, DataSnapCompatibility, V::fvDataSnapCompatibility, IsDSCS)
  QX_OPTION_VALUE(String, FmtDisplayDateTime, V::fvFmtDisplayDateTime, IsFDDTS)
  QX_OPTION_VALUE(String, FmtDisplayDate, V::fvFmtDisplayDate, IsFDDS)
  QX_OPTION_VALUE(String, FmtDisplayTime, V::fvFmtDisplayTime, IsFDTS)
  QX_OPTION_VALUE(String, FmtDisplayNumeric, V::fvFmtDisplayNumeric, IsFDNS)
  QX_OPTION_VALUE(String, FmtEditNumeric, V::fvFmtEditNumeric, IsFENS)
  QX_OPTION_VALUE(uint32_t, SortLocale, V::fvSortLocale, IsSLS)
  QX_OPTION_VALUE(TQXSortOptions, SortOptions, V::fvSortOptions, IsSOS)
 public:
  explicit TQXFormatOptions(TQXOptionsContainer* AContainer = nullptr);
  ~TQXFormatOptions() override;
  void RestoreDefaults() override;
  void Assign(TPersistent* ASource) override;

  // The effective rules: this level's own list when it owns them, else the parent level's list
  // itself (not a copy).
  TQXMapRules* GetMapRules() const;
  // Copies the items of any collection of map rules into the own list and assigns it, always;
  // a rule whose pair the set cannot convert refuses the whole list (error 19).
  void SetMapRules(TCollection* AValue);
  bool GetOwnMapRules() const { return FAssignedValues.Contains(V::fvMapRules); }
  void SetOwnMapRules(bool AValue);
  bool IsMRS() const { return FAssignedValues.Contains(V::fvMapRules); }

  // Raises error 19 when the conversion table does not allow the pair.
  void CheckConversion(TQXDataType ASource, TQXDataType ADestination) const;
  // A map rule's pair: checked as above once both types are known (a rule is built one type at a
  // time).
  void CheckMapRulePair(TQXDataType ASource, TQXDataType ATarget) const;
  // Applies the first matching map rule (forward: database type to library type; backward: the
  // reverse) and gives the destination type and size; true when a rule decided the type.
  bool ResolveDataType(const String& ASourceName, TQXDataType ASrcDataType, uint32_t ASrcSize, int32_t ASrcPrec,
                       int32_t ASrcScale, TQXDataType& ADestDataType, uint32_t& ADestSize, bool AForward) const;
  void ColumnDef2FieldDef(TQXDataType ADataType, uint32_t ASize, int32_t APrec, int32_t AScale,
                          TQXDataAttributes AAttrs, TFieldType& AFieldType, uint32_t& AFieldSize,
                          int32_t& AFieldPrec, int32_t& AFieldScale) const;
  void FieldDef2ColumnDef(TFieldType AFieldType, uint32_t AFieldSize, int32_t AFieldPrec, int32_t AFieldScale,
                          TQXDataType& ADataType, uint32_t& ASize, int32_t& APrec, int32_t& AScale,
                          TQXDataAttributes& AAttrs) const;
  void FieldDef2ColumnDef(const TField* AField, TQXDataType& ADataType, uint32_t& ASize, int32_t& APrec,
                          int32_t& AScale, TQXDataAttributes& AAttrs) const;
  void FieldDef2ColumnDef(const TFieldDef* AFieldDef, TQXDataType& ADataType, uint32_t& ASize, int32_t& APrec,
                          int32_t& AScale, TQXDataAttributes& AAttrs) const;
  void ResolveFieldType(const String& ASourceName, TFieldType ASrcFieldType, TQXDataType AHintDataType,
                        uint32_t ASrcSize, int32_t ASrcPrec, int32_t ASrcScale, TFieldType& ADestFieldType,
                        uint32_t& ADestSize, int32_t& ADestPrec, int32_t& ADestScale, TQXDataType& ASrcDataType,
                        TQXDataType& ADestDataType, bool AForward) const;

  // Converts one raw value (the row-buffer layout of ASrcType) into ADestType. ASrcData nil asks
  // only for the length. ADestData is the caller's buffer (capacity ADestCapacity bytes plus one
  // terminating character) or nil; on return it may point at the source (a shared value) or at
  // this thread's scratch buffer, valid until the thread's next conversion. ADestLen receives the
  // result length: characters for text types, bytes otherwise. Refused pairs raise error 19,
  // values out of the destination's range error 43; nothing is written then.
  // Every fetched value may come here: inline, it is a table load and a call of the pair's rule.
  void ConvertRawData(TQXDataType ASrcType, TQXDataType ADestType, const void* ASrcData, uint32_t ASrcLen,
                      void*& ADestData, uint32_t ADestCapacity, uint32_t& ADestLen) const {
    if (const detail::TQXRawRule rule = detail::QXRawRuleOf(ASrcType, ADestType)) [[likely]]
      return rule(ASrcType, ADestType, ASrcData, ASrcLen, ADestData, ADestCapacity, ADestLen);
    detail::QXResolveAndConvert(ASrcType, ADestType, ASrcData, ASrcLen, ADestData, ADestCapacity, ADestLen);
  }

 private:
  TQXMapRules* FMapRules;
};

// ---------------------------------------------------------------------------------------------
// Update options

class TQXUpdateOptions : public TQXOptionValues<TQXUpdateOptionValue> {
  QX_OPTIONS_CLASS(TQXUpdateOptions, TQXOptionValues<TQXUpdateOptionValue>)
  QX_PUBLISHED()
 protected:
  using ThisClass = TQXUpdateOptions;
  using V = TQXUpdateOptionValue;
  QX_OPTION_VALUE(bool, EnableDelete, V::uvEDelete, IsEDS)
  QX_OPTION_VALUE(bool, EnableInsert, V::uvEInsert, IsEIS)
  QX_OPTION_VALUE(bool, EnableUpdate, V::uvEUpdate, IsEUS)
  QX_OPTION_VALUE(bool, UpdateChangedFields, V::uvUpdateChngFields, IsUCFS)
  QX_OPTION_VALUE(bool, UpdateNonBaseFields, V::uvUpdateNonBaseFields, IsUNFS)
  QX_OPTION_VALUE(TUpdateMode, UpdateMode, V::uvUpdateMode, IsUMS)
  QX_OPTION_VALUE(TQXLockMode, LockMode, V::uvLockMode, IsLMS)
  QX_OPTION_VALUE(TQXLockPoint, LockPoint, V::uvLockPoint, IsLPS)
  QX_OPTION_VALUE(bool, LockWait, V::uvLockWait, IsLWS)
  QX_OPTION_VALUE(TQXRefreshMode, RefreshMode, V::uvRefreshMode, IsRMS)
  QX_OPTION_VALUE(bool, RefreshDelete, V::uvRefreshDelete, IsRDS)
  QX_OPTION_VALUE(bool, CountUpdatedRecords, V::uvCountUpdatedRecords, IsCURS)
  QX_OPTION_VALUE(TQXFetchGeneratorsPoint, FetchGeneratorsPoint, V::uvFetchGeneratorsPoint, IsGGPS)
  QX_OPTION_VALUE(String, GeneratorName, V::uvGeneratorName, IsGNS)
  QX_OPTION_VALUE(bool, CheckRequired, V::uvCheckRequired, IsCRS)
  QX_OPTION_VALUE(bool, CheckReadOnly, V::uvCheckReadOnly, IsCROS)
  QX_OPTION_VALUE(bool, CheckUpdatable, V::uvCheckUpdatable, IsCUS)
 public:
  using TQXOptionValues::TQXOptionValues;
  void RestoreDefaults() override;
  void Assign(TPersistent* ASource) override;

  // Computed: all three of EnableDelete/Insert/Update false.
  bool GetReadOnly() const;
  void SetReadOnly(bool AValue);
  bool GetFastUpdates() const;
  void SetFastUpdates(bool AValue);
  // fiMeta in the effective Items of the same container's fetch set, and not ReadOnly.
  bool GetRequestLive() const;
  void SetRequestLive(bool AValue);

  // Whether a request is to be carried out now.
  bool CheckRequest(TQXActionRequest ARequest, TQXUpdateRowOptions AOptions, bool ACachedUpdates) const {
    return CheckRequest(GetLockPoint(), GetFetchGeneratorsPoint(), ARequest, AOptions, ACachedUpdates);
  }
  // The same rule for a lock point and generators point read before.
  static bool CheckRequest(TQXLockPoint ALockPoint, TQXFetchGeneratorsPoint AGeneratorsPoint,
                           TQXActionRequest ARequest, TQXUpdateRowOptions AOptions, bool ACachedUpdates);
};

class TQXBottomUpdateOptions : public TQXUpdateOptions {
  QX_OPTIONS_CLASS(TQXBottomUpdateOptions, TQXUpdateOptions)
  QX_PUBLISHED()
 public:
  using TQXUpdateOptions::TQXUpdateOptions;
  void RestoreDefaults() override;
  void Assign(TPersistent* ASource) override;

  // Plain values of the level: no bit, no inheritance; a different text counts as a change.
  const String& GetUpdateTableName() const { return FUpdateTableName; }
  void SetUpdateTableName(const String& AValue) { SetName(FUpdateTableName, AValue); }
  const String& GetKeyFields() const { return FKeyFields; }
  void SetKeyFields(const String& AValue) { SetName(FKeyFields, AValue); }
  const String& GetAutoIncFields() const { return FAutoIncFields; }
  void SetAutoIncFields(const String& AValue) { SetName(FAutoIncFields, AValue); }

 private:
  void SetName(String& AField, const String& AValue);
  String FUpdateTableName;
  String FKeyFields;
  String FAutoIncFields;
};

// ---------------------------------------------------------------------------------------------
// Resource options

class TQXResourceOptions : public TQXOptionValues<TQXResourceOptionValue> {
  QX_OPTIONS_CLASS(TQXResourceOptions, TQXOptionValues<TQXResourceOptionValue>)
  QX_PUBLISHED()
 protected:
  using ThisClass = TQXResourceOptions;
  using V = TQXResourceOptionValue;
  QX_OPTION_VALUE(bool, ParamCreate, V::rvParamCreate, IsPCS)
  QX_OPTION_VALUE(bool, MacroCreate, V::rvMacroCreate, IsMCS)
  QX_OPTION_VALUE(bool, ParamExpand, V::rvParamExpand, IsPES)
  QX_OPTION_VALUE(bool, MacroExpand, V::rvMacroExpand, IsMES)
  QX_OPTION_VALUE(bool, EscapeExpand, V::rvEscapeExpand, IsEPS)
  QX_OPTION_VALUE(TQXStanAsyncMode, CmdExecMode, V::rvCmdExecMode, IsCEMS)
  QX_OPTION_VALUE(uint32_t, CmdExecTimeout, V::rvCmdExecTimeout, IsCETS)
  QX_OPTION_VALUE(bool, DirectExecute, V::rvDirectExecute, IsDES)
  QX_OPTION_VALUE(TParamType, DefaultParamType, V::rvDefaultParamType, IsDPTS)
  QX_OPTION_VALUE(bool, Persistent, V::rvPersistent, IsPS)
  QX_OPTION_VALUE(bool, Backup, V::rvBackup, IsBS)
  QX_OPTION_VALUE(int32_t, StoreVersion, V::rvStoreVersion, IsSTV)
  QX_OPTION_VALUE(TQXStoreItems, StoreItems, V::rvStoreItems, IsSIS)
  QX_OPTION_VALUE(int32_t, ArrayDMLSize, V::rvArrayDMLSize, IsADSS)
  QX_OPTION_VALUE(bool, SilentMode, V::rvSilentMode, IsSMS)
  QX_OPTION_VALUE(bool, UnifyParams, V::rvUnifyParams, IsUPS)
 public:
  using TQXOptionValues::TQXOptionValues;
  void RestoreDefaults() override;
  void Assign(TPersistent* ASource) override;

  // Storage values that only the top set holds: the parent's when not owned, the top set's own
  // field, or at the end of a chain without a top set the fixed defaults.
  String GetDefaultStoreFolder() const;
  String GetDefaultStoreExt() const;
  TQXStorageFormat GetDefaultStoreFormat() const;
  String GetBackupFolder() const;
  String GetBackupExt() const;

  // True when any of the five preprocessing values is true; writing sets all five.
  bool GetPreprocessCmdText() const;
  void SetPreprocessCmdText(bool AValue);
  // The effective SilentMode, or no dialog may be shown in this process and thread.
  bool GetActualSilentMode() const;

 protected:
  // The top set answers from its fields; others from the fixed defaults.
  virtual String OwnDefaultStoreFolder() const { return String(); }
  virtual String OwnDefaultStoreExt() const { return String(); }
  virtual TQXStorageFormat OwnDefaultStoreFormat() const { return TQXStorageFormat::sfAuto; }
  virtual String OwnBackupFolder() const { return String(); }
  virtual String OwnBackupExt() const { return u".BAK"; }
};

class TQXTopResourceOptions : public TQXResourceOptions {
  QX_OPTIONS_CLASS(TQXTopResourceOptions, TQXResourceOptions)
  QX_PUBLISHED()
 protected:
  using ThisClass = TQXTopResourceOptions;
  QX_OPTION_VALUE(int32_t, MaxCursors, V::rvMaxCursors, IsMaxCS)
  QX_OPTION_VALUE(bool, ServerOutput, V::rvServerOutput, IsSOS)
  QX_OPTION_VALUE(int32_t, ServerOutputSize, V::rvServerOutputSize, IsSOSS)
  QX_OPTION_VALUE(bool, AutoConnect, V::rvAutoConnect, IsACS)
  QX_OPTION_VALUE(bool, AutoReconnect, V::rvAutoReconnect, IsARS)
  QX_OPTION_VALUE(bool, KeepConnection, V::rvKeepConnection, IsKCS)
 public:
  using TQXResourceOptions::TQXResourceOptions;
  void RestoreDefaults() override;
  void Assign(TPersistent* ASource) override;

  void SetDefaultStoreFolder(const String& AValue) { AssignValue(V::rvDefaultStoreFolder, &ThisClass::FDefaultStoreFolder, AValue); }
  void SetBackupFolder(const String& AValue) { AssignValue(V::rvBackupFolder, &ThisClass::FBackupFolder, AValue); }
  void SetDefaultStoreExt(const String& AValue) { AssignValue(V::rvDefaultStoreExt, &ThisClass::FDefaultStoreExt, AValue); }
  void SetDefaultStoreFormat(TQXStorageFormat AValue) { AssignValue(V::rvDefaultStoreFormat, &ThisClass::FDefaultStoreFormat, AValue); }
  void SetBackupExt(const String& AValue) { AssignValue(V::rvBackupExt, &ThisClass::FBackupExt, AValue); }
  bool IsDSFS() const { return FAssignedValues.Contains(V::rvDefaultStoreFolder); }
  bool IsBFS() const { return FAssignedValues.Contains(V::rvBackupFolder); }
  bool IsDSES() const { return FAssignedValues.Contains(V::rvDefaultStoreExt); }
  bool IsDSTS() const { return FAssignedValues.Contains(V::rvDefaultStoreFormat); }
  bool IsBES() const { return FAssignedValues.Contains(V::rvBackupExt); }

 protected:
  String OwnDefaultStoreFolder() const override { return FDefaultStoreFolder; }
  String OwnDefaultStoreExt() const override { return FDefaultStoreExt; }
  TQXStorageFormat OwnDefaultStoreFormat() const override { return FDefaultStoreFormat; }
  String OwnBackupFolder() const override { return FBackupFolder; }
  String OwnBackupExt() const override { return FBackupExt; }

 private:
  String FDefaultStoreFolder;
  String FBackupFolder;
  String FDefaultStoreExt;
  TQXStorageFormat FDefaultStoreFormat = TQXStorageFormat::sfAuto;
  String FBackupExt;
};

class TQXBottomResourceOptions : public TQXResourceOptions {
  QX_OPTIONS_CLASS(TQXBottomResourceOptions, TQXResourceOptions)
  QX_PUBLISHED()
 public:
  using TQXResourceOptions::TQXResourceOptions;
  void RestoreDefaults() override;
  void Assign(TPersistent* ASource) override;

  // Read and written directly: no bit, no inheritance, no Version change.
  const String& GetPersistentFileName() const { return FPersistentFileName; }
  void SetPersistentFileName(const String& AValue) { FPersistentFileName = AValue; }

  // The full name of a dataset's storage file: references expanded (the persistent file name
  // when AFileName is empty), the default extension or the default format's extension added when
  // there is none, the default folder prefixed when there is no folder.
  String ResolveFileName(const String& AFileName) const;

 private:
  String FPersistentFileName;
};

// ---------------------------------------------------------------------------------------------
// Transaction and event-alerter options: stand-alone sets without a container.

class TQXTxOptions : public TPersistent {
  QX_CLASS(TQXTxOptions, TPersistent)
  QX_PUBLISHED()
 public:
  TQXTxOptions();
  ~TQXTxOptions() override;

  void Assign(TPersistent* ASource) override;

  TQXTxIsolation GetIsolation() const { return FIsolation; }
  void SetIsolation(TQXTxIsolation AValue);
  bool GetReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool AValue);
  TStrings* GetParams() const;
  void SetParams(TStrings* AValue);
  bool GetAutoCommit() const;
  void SetAutoCommit(bool AValue);
  bool GetAutoStart() const { return FAutoStart; }
  void SetAutoStart(bool AValue);
  bool GetAutoStop() const { return FAutoStop; }
  void SetAutoStop(bool AValue);
  TQXTxStopOptions GetStopOptions() const { return FStopOptions; }
  void SetStopOptions(TQXTxStopOptions AValue);
  TQXTxAction GetDisconnectAction() const { return FDisconnectAction; }
  void SetDisconnectAction(TQXTxAction AValue) { FDisconnectAction = AValue; }
  TQXTxValues GetChanged() const { return FChanged; }
  void SetChanged(TQXTxValues AValue) { FChanged = AValue; }

  void ClearChanged() { FChanged.Clear(); }
  // Marks the values that differ from the construction defaults.
  void ResetChanged();

 private:
  void ParamsChanged(TObject* ASender);
  TQXTxStopOptions FStopOptions;
  TQXTxIsolation FIsolation = TQXTxIsolation::xiReadCommitted;
  bool FReadOnly = false;
  TStringList* FParams;
  bool FAutoStart = true;
  bool FAutoStop = true;
  TQXTxAction FDisconnectAction = TQXTxAction::xdCommit;
  TQXTxValues FChanged;
};

class TQXEventAlerterOptions : public TPersistent {
  QX_CLASS(TQXEventAlerterOptions, TPersistent)
  QX_PUBLISHED()
 public:
  TQXEventAlerterOptions() = default;
  void Assign(TPersistent* ASource) override;

  const String& GetKind() const { return FKind; }
  void SetKind(const String& AValue) { FKind = AValue; }
  int32_t GetTimeout() const { return FTimeout; }
  void SetTimeout(int32_t AValue) { FTimeout = AValue; }
  bool GetSynchronize() const { return FSynchronize; }
  void SetSynchronize(bool AValue) { FSynchronize = AValue; }
  bool GetAutoRegister() const { return FAutoRegister; }
  void SetAutoRegister(bool AValue) { FAutoRegister = AValue; }

 private:
  String FKind;
  int32_t FTimeout = -1;
  bool FSynchronize = true;
  bool FAutoRegister = false;
};

}  // namespace Quonix
