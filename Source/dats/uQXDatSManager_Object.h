// Part of uQXDatSManager.h (include that header): the engine's enumerations and records, the
// class references of its storable classes, and the object model every local-data object builds
// on: owner chain, notifications, lists that may own their members, named and bound objects.
//
// Ownership and notices in one paragraph: every object has at most one owner (FOwner). An owning
// list sets itself as the owner of what it inserts, destroys what it removes (unless told not to)
// and raises snObjectInserting/Inserted/Removing/Removed around both. A notice climbs the owner
// chain to the root, whose HandleNotification sends it down again, so every object of a tree
// sees every notice raised in it; a locked object swallows the notices that reach it. The engine
// takes no locks: one thread at a time uses an object tree.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "RtlObject.h"
#include "RtlVariant.h"
#include "uQXStanError.h"
#include "uQXStanIntf.h"
#include "uQXStanStorage.h"
#include "uQXStanUtil.h"

namespace Quonix {

struct IQXStanOptions;

class TQXDatSObject;
class TQXDatSList;
class TQXDatSNamedObject;
class TQXDatSNamedList;
class TQXDatSBindedObject;
class TQXDatSBindedList;
class TQXDatSColumn;
class TQXDatSColumnList;
class TQXDatSColumnSublist;
class TQXDatSRow;
class TQXDatSRowListBase;
class TQXDatSRowListWithAggregates;
class TQXDatSTableRowList;
class TQXDatSViewRowList;
class TQXDatSNestedRowList;
class TQXDatSArena;
class TQXDatSConstraintBase;
class TQXDatSConstraintList;
class TQXDatSUniqueConstraint;
class TQXDatSForeignKeyConstraint;
class TQXDatSCheckConstraint;
class TQXDatSRelation;
class TQXDatSRelationList;
class TQXDatSMechBase;
class TQXDatSMechFilter;
class TQXDatSViewMechList;
class TQXDatSView;
class TQXDatSViewList;
class TQXDatSAggregate;
class TQXDatSAggregateList;
class TQXDatSAggregateValue;
class TQXDatSTable;
class TQXDatSTableList;
class TQXDatSUpdatesJournal;
class TQXDatSManager;
struct IQXDatSMechSort;
struct IQXDatSTableMetadataCallback;

// Counts the changes, anywhere in the process, to what tables report of their definitions: names
// and source names, column definitions and options, column lists, metadata callbacks. Work derived
// from definitions (the statements a table adapter keeps) compares it to learn cheaply that
// nothing changed since; a change anywhere moves it, and the derived work is checked in full.
uint64_t QXDatSDefinitionEpoch();
void QXDatSDefinitionChanged();

// Counts the changes, anywhere in the process, to what decides whether a row's state notices are
// heard (TQXDatSTable::GetRowNoticesHeard): the members and owners of every list but a row list,
// a table's manager, a table entering or leaving destruction. A table keeps its answer while the
// count stands still.
uint64_t QXDatSRowHearersEpoch();
void QXDatSRowHearersChanged();

// ---------------------------------------------------------------------------------------------
// Enumerations, in their declared order (ordinals are stored and compared; spellings are kept)

// Why a notice was raised: the structure changed (lists, names, column definitions, mechanisms)
// or the data did (rows, views).
QX_ENUM(TQXDatSNotificationReason, srMetaChange, srDataChange)

// FParam1 and FParam2 of each kind:
//   snObjectInserting .. snObjectRemoved  the list, the object (raised only by owning lists;
//                                         snObjectInserting never climbs)
//   snColumnDefChanged                    the column, 1 when the row layout is affected, else 0
//   snObjectNameChanged                   the object, address of a TQXDatSNamedObjectUpdateInfo
//   snMechanismStateChanged               the mechanism, 0
//   snViewUpdated                         the view, address of its TQXDatSViewUpdateInfo
//   snRowStateChanged, snRowErrorStateChanged  the row, 0
//   snRowDataChanged                      raised by nobody; handled as any other kind
QX_ENUM(TQXDatSNotificationKind, snObjectInserting, snObjectInserted, snObjectRemoving, snObjectRemoved,
        snColumnDefChanged, snObjectNameChanged, snMechanismStateChanged, snViewUpdated, snRowStateChanged,
        snRowErrorStateChanged, snRowDataChanged)

// Summary flags of a row layout.
QX_ENUM(TQXDatSColumnThing, ctCalcs, ctExps, ctDefs, ctInvars, ctComp, ctAutoIncs)
using TQXDatSColumnThings = TQXSet<TQXDatSColumnThing>;

// The load modes of a table. Heavy: lmHavyMove, lmHavyFetching, lmDestroying, lmHavyLoading;
// fetching: lmFetching, lmHavyFetching.
QX_ENUM(TQXDatSHandleMode, lmStandard, lmMove, lmHavyMove, lmFetching, lmHavyFetching, lmDestroying, lmRefreshing,
        lmHavyLoading)

QX_ENUM(TQXDatSMergeOption, goNone)
using TQXDatSMergeOptions = TQXSet<TQXDatSMergeOption>;

// rsInserted .. rsUnchanged are the persistent states; rsEditing marks an open edit; the
// transient states keep the state they interrupt as the prior state; the importing states select
// one buffer while a version is loaded or saved.
QX_ENUM(TQXDatSRowState, rsInitializing, rsDetached, rsInserted, rsDeleted, rsModified, rsUnchanged, rsEditing,
        rsCalculating, rsChecking, rsDestroying, rsForceWrite, rsImportingCurent, rsImportingOriginal,
        rsImportingProposed)
using TQXDatSRowStates = TQXSet<TQXDatSRowState>;

QX_ENUM(TQXDatSRowVersion, rvDefault, rvCurrent, rvOriginal, rvPrevious, rvProposed)

QX_ENUM(TQXDatSAggregateState, agActual, agMinMax, agPrepared)
using TQXDatSAggregateStates = TQXSet<TQXDatSAggregateState>;

QX_ENUM(TQXDatSConstraintRule, crCascade, crRestrict, crNullify)
// The accept/reject rule of a foreign key.
QX_ENUM(TQXDatSConstraintARRule, arNone, arCascade)
QX_ENUM(TQXDatSCheckTime, ctAtEditEnd, ctAtColumnChange)

QX_ENUM(TQXDatSViewState, vsOutdated)
using TQXDatSViewStates = TQXSet<TQXDatSViewState>;
// Who made a view; only vcUser views are stored with their table. The last value keeps its
// "vs" prefix.
QX_ENUM(TQXDatSViewCreator, vcUser, vcUniqueConstraint, vcForeignKeyConstraint, vcChildRelation, vcDefaultView,
        vcErrorView, vcChangesView, vcSelectView, vcDataSetIndex, vcDataSetTempIndex, vcDataSetFilter, vsDataSetDelta)
QX_ENUM(TQXDatSViewProcessRowStatus, psAccepted, psRejected, psUnchanged)
QX_ENUM(TQXDatSGroupPosition, gpFirst, gpMiddle, gpLast)
using TQXDatSGroupPositions = TQXSet<TQXDatSGroupPosition>;
QX_ENUM(TQXDatSViewUpdateInfoKind, vuRowAdded, vuRowChanged, vuRowDeleted)

QX_ENUM(TQXDatSMechanismKind, mkFilter, mkSort, mkHasList, mkHasRow, mkPost)
using TQXDatSMechanismKinds = TQXSet<TQXDatSMechanismKind>;
QX_ENUM(TQXDatSMechSortSource, ssColumns, ssExpression, ssRowId)

// ---------------------------------------------------------------------------------------------
// Records and callbacks

// One notice. The parameters are pointer-sized integers whose meaning depends on the kind (see
// TQXDatSNotificationKind); QXDatSParam and QXDatSParamObj convert objects to and from them.
struct TQXDatSNotifyParam {
  TQXDatSNotificationKind FKind = TQXDatSNotificationKind::snObjectInserting;
  TQXDatSNotificationReason FReason = TQXDatSNotificationReason::srMetaChange;
  intptr_t FParam1 = 0;
  intptr_t FParam2 = 0;
};

inline intptr_t QXDatSParam(const void* AValue) { return reinterpret_cast<intptr_t>(AValue); }
template <class T>
T* QXDatSParamObj(intptr_t AValue) {
  return reinterpret_cast<T*>(AValue);
}

// What snObjectNameChanged carries: the name before the change.
struct TQXDatSNamedObjectUpdateInfo {
  String FPrevName;
};

// What snViewUpdated carries. FIndex is the row's position after the change (for vuRowDeleted
// the position it left); FPrevIndex the position before a vuRowChanged.
struct TQXDatSViewUpdateInfo {
  TQXDatSViewUpdateInfoKind FKind = TQXDatSViewUpdateInfoKind::vuRowAdded;
  int FIndex = -1;
  int FPrevIndex = -1;
  TQXDatSRow* FRow = nullptr;
};

// Filled by a table's BeginLoadData and read by its EndLoadData; one sub-state per nested table
// entered with it.
struct TQXDatSLoadState {
  bool FRestoreState = false;
  TQXDatSHandleMode FPrevMode = TQXDatSHandleMode::lmStandard;
  bool FViewsActive = false;
  bool FConstraintsEnforce = false;
  std::vector<TQXDatSLoadState> FSubStates;
};
// One load state per table of a manager.
using TQXDatSLoadStates = std::vector<TQXDatSLoadState>;

// One accumulator layout of an aggregate's sub-aggregate (SUM, AVG, ...).
struct TQXDatSSubAggregate {
  TQXAggregateKind FKind = TQXAggregateKind::akSum;
  int FValueIndex = -1;
  int FCountIndex = -1;
};

// The second row's value of one compared column, kept for the length of one search.
struct TQXDatSCompareRowsCacheItem {
  const void* FpBuff = nullptr;
  int32_t FLen = 0;
  TQXCompareDataOptions FOpts;
  bool FIsNull = false;
  bool FInit = false;
};
using TQXDatSCompareRowsCache = std::vector<TQXDatSCompareRowsCacheItem>;

using TQXDatSColumnArray = std::vector<TQXDatSColumn*>;
using TQXDatSRowArray = std::vector<TQXDatSRow*>;
using TQXDatSTableArray = std::vector<TQXDatSTable*>;
using TQXDatSRelationArray = std::vector<TQXDatSRelation*>;
// Per column of a table, the position of the column it takes its value from, or -1.
using TQXDatSColumnMap = std::vector<int>;

// Callbacks that are registered and removed again by identity (an object and a member).
// The handler that computes the calculated columns of a row.
using TQXDatSColumnsCalculateEvent = TMethod<void(TQXDatSRow* ARow)>;
// Called for every child row of a row; AArg is the flag of the operation applied (no-version).
using TQXDatSProcessNestedRowsMethod = TMethod<void(TQXDatSRow* ARow, bool AArg)>;
// A filter mechanism's row callback: true accepts the row.
using TQXFilterRowEvent = TMethod<bool(TQXDatSMechFilter* AMech, TQXDatSRow* ARow, TQXDatSRowVersion AVersion)>;
// A row comparison: negative, zero or positive; AColumnCount -1 compares every key column.
using TQXCompareRowsProc =
    TMethod<int(TQXDatSRow* ARow1, TQXDatSRow* ARow2, int AColumnCount, TQXCompareDataOptions AOptions)>;

// ---------------------------------------------------------------------------------------------
// Class references of the engine's storable classes

// Every engine class answers the class prefix "TQXDatS", so its element name in stored files is
// its class name without those seven characters ("Table", "Column", "UniqueConstraint"). A class
// whose objects cannot exist on their own (a row is sized by its table's layout) has no
// argument-less constructor: its virtual constructor refuses with error 712.
[[noreturn]] void QXDatSCannotCreate(const String& AElementName);

template <class T>
class TQXDatSClassOf : public TClassInfoOf<T, TQXStorableObjectClassInfo> {
 public:
  using TClassInfoOf<T, TQXStorableObjectClassInfo>::TClassInfoOf;
  String GetClassPrefix() const override { return T::GetClassPrefix(); }
  String GetStreamingName(TQXStorage* AStorage) const override { return T::GetStreamingName(AStorage, this); }
  TQXStorableObject* Create() const override {
    if constexpr (std::is_default_constructible_v<T>)
      return new T();
    else
      QXDatSCannotCreate(GetStreamingName(nullptr));
  }
};

#define QX_DATS_CLASS(T, Parent) QX_CLASS_META(T, Parent, ::Quonix::TQXDatSClassOf)

// ---------------------------------------------------------------------------------------------
// TQXDatSObject: the base of every object of the engine.
//
// Destruction: an object that sits in a list leaves it first (with the list's notices, without
// being destroyed a second time). C++ runs the base destructor after the derived parts are gone,
// so a class whose removal hooks or whose data the list needs on the way out (its name, a row's
// journal links) calls DetachFromList() at the start of its own destructor.

class TQXDatSObject : public TQXStorableObject {
  QX_DATS_CLASS(TQXDatSObject, TQXStorableObject)
 public:
  static String GetClassPrefix() { return u"TQXDatS"; }

  TQXDatSObject() = default;
  ~TQXDatSObject() override;
  TQXDatSObject(const TQXDatSObject&) = delete;
  TQXDatSObject& operator=(const TQXDatSObject&) = delete;

  TQXDatSObject* GetOwner() const { return FOwner; }
  // The nearest owner (not this object) of AClass or a descendant; nil when none.
  TQXDatSObject* GetOwnerByClass(TClass AClass) const;
  template <class T>
  T* GetOwnerByClass() const {
    return static_cast<T*>(GetOwnerByClass(T::StaticClass()));
  }

  virtual TQXDatSList* GetList() const;
  virtual TQXDatSManager* GetManager() const;
  virtual TQXDatSTable* GetTable() const;
  // A notice sent down from the root; the base ignores it.
  virtual void HandleNotification(const TQXDatSNotifyParam& AParam);
  // Nothing while locked; else to the owner (snObjectInserting excepted) or, at the root and for
  // snObjectInserting, to this object's own HandleNotification.
  virtual void Notify(const TQXDatSNotifyParam& AParam);
  void Notify(TQXDatSNotificationKind AKind, TQXDatSNotificationReason AReason, intptr_t AParam1,
              intptr_t AParam2);
  // Hooks a list calls on the member that joins or leaves it; AOwner is the list's own owner.
  virtual void DoListInserted();
  virtual void DoListInserting();
  virtual void DoListRemoved(TQXDatSObject* AOwner);
  virtual void DoListRemoving();
  // The owner's IndexOf of this object; 0 without an owner.
  virtual int GetIndex() const;
  // Copies AObj's definition; a class that is copied overrides it (the base asserts).
  virtual void Assign(const TQXDatSObject* AObj);
  // Both of the same class (a nil AObj is never equal).
  virtual bool IsEqualTo(const TQXDatSObject* AObj) const;
  // -1 here; lists answer the member's position.
  virtual int IndexOf(const TQXDatSObject* AObj) const;

  // Nested locks: notices that reach a locked object are lost, not queued. An unmatched unlock
  // is ignored.
  void LockNotification();
  void UnlockNotification();
  bool GetNotificationLocked() const { return FLockNotificationCount != 0; }

 protected:
  void SetOwner(TQXDatSObject* AOwner) { FOwner = AOwner; }
  // Leaves the list that owns this object (see the class comment). Never raises: when the list's
  // notices fail, the object is taken out without them.
  void DetachFromList() noexcept;

 private:
  friend class TQXDatSList;
  TQXDatSObject* FOwner = nullptr;
  uint16_t FLockNotificationCount = 0;
};

// ---------------------------------------------------------------------------------------------
// TQXDatSBlockArray: an array of references (pointers) in blocks of CBlockSize. Every block but
// the last is full, so a position finds its block by a shift; each block is a ring, so a block
// takes or gives a reference at either end without moving the others. An insertion, removal or
// move therefore shifts references within at most two blocks and hands one reference across each
// block boundary between the two places: moving a row across a million-row view touches a few
// hundred block ends instead of every reference between. An array of at most one block keeps that
// block as small as its entries need. Larger entries take smaller blocks (AShift): a move shifts
// about half a block's bytes, while the block ends it hands across stay few and cache-resident.

template <class T, int AShift = 12>
class TQXDatSBlockArray {
 public:
  static constexpr int CBlockShift = AShift;
  static constexpr int CBlockSize = 1 << CBlockShift;

  TQXDatSBlockArray() = default;
  TQXDatSBlockArray(const TQXDatSBlockArray& AItems) { *this = AItems; }
  TQXDatSBlockArray(TQXDatSBlockArray&& AItems) noexcept { *this = std::move(AItems); }
  TQXDatSBlockArray& operator=(TQXDatSBlockArray&& AItems) noexcept {
    FBlocks = std::exchange(AItems.FBlocks, {});
    FCount = std::exchange(AItems.FCount, 0);
    return *this;
  }
  TQXDatSBlockArray& operator=(const TQXDatSBlockArray& AItems) {
    if (this == &AItems) return *this;
    std::vector<TBlock> blocks(AItems.FBlocks.size());
    for (size_t k = 0; k < blocks.size(); ++k) {
      const TBlock& source = AItems.FBlocks[k];
      blocks[k].Data = std::make_unique<T[]>(source.Mask + 1);
      std::copy_n(source.Data.get(), source.Mask + 1, blocks[k].Data.get());
      blocks[k].Head = source.Head;
      blocks[k].Mask = source.Mask;
      blocks[k].Size = source.Size;
    }
    FBlocks = std::move(blocks);
    FCount = AItems.FCount;
    return *this;
  }

  int GetCount() const { return FCount; }
  T& operator[](int AIndex) const {
    const TBlock& block = FBlocks[static_cast<size_t>(AIndex >> CBlockShift)];
    return block.At(static_cast<uint32_t>(AIndex & (CBlockSize - 1)));
  }
  // Insert at the end, without the shifts' bookkeeping: every block but the last is full.
  void Append(T AItem) {
    MakeRoom();
    Block(FCount >> CBlockShift).PushBack(AItem);
    ++FCount;
  }
  // AIndex 0 .. count.
  void Insert(int AIndex, T AItem) {
    QX_ASSERT(AIndex >= 0 && AIndex <= FCount);
    MakeRoom();
    const int first = AIndex >> CBlockShift;
    for (int k = FCount >> CBlockShift; k > first; --k) Block(k).PushFront(Block(k - 1).PopBack());
    Block(first).InsertAt(static_cast<uint32_t>(AIndex & (CBlockSize - 1)), AItem);
    ++FCount;
  }
  T Erase(int AIndex) {
    QX_ASSERT(AIndex >= 0 && AIndex < FCount);
    const int first = AIndex >> CBlockShift;
    T item = Block(first).RemoveAt(static_cast<uint32_t>(AIndex & (CBlockSize - 1)));
    const int last = (FCount - 1) >> CBlockShift;
    for (int k = first + 1; k <= last; ++k) Block(k - 1).PushBack(Block(k).PopFront());
    --FCount;
    return item;
  }
  // The entries between shift by one; only the blocks from the one place to the other take part.
  void Move(int AFromIndex, int AToIndex) {
    QX_ASSERT(AFromIndex >= 0 && AFromIndex < FCount && AToIndex >= 0 && AToIndex < FCount);
    if (AFromIndex == AToIndex) return;
    const int from = AFromIndex >> CBlockShift, to = AToIndex >> CBlockShift;
    // Within one block, only the entries between the two places shift, where they are fewer than
    // the shorter sides a removal and an insertion would shift.
    if (from == to && Block(from).MoveWithin(static_cast<uint32_t>(AFromIndex & (CBlockSize - 1)),
                                             static_cast<uint32_t>(AToIndex & (CBlockSize - 1))))
      return;
    T item = Block(from).RemoveAt(static_cast<uint32_t>(AFromIndex & (CBlockSize - 1)));
    if (from < to)
      for (int k = from + 1; k <= to; ++k) Block(k - 1).PushBack(Block(k).PopFront());
    else
      for (int k = from - 1; k >= to; --k) Block(k + 1).PushFront(Block(k).PopBack());
    Block(to).InsertAt(static_cast<uint32_t>(AToIndex & (CBlockSize - 1)), item);
  }
  // The first position of AItem, or -1. A ring lies in at most two runs of its block.
  template <class U>
  int Find(U AItem) const {
    for (size_t k = 0; k < FBlocks.size() && FBlocks[k].Size > 0; ++k) {
      const TBlock& block = FBlocks[k];
      const T* data = block.Data.get();
      const uint32_t firstRun = std::min(block.Size, block.Mask + 1 - block.Head);
      const auto base = static_cast<int>(k << CBlockShift);
      const T* end = data + block.Head + firstRun;
      if (const T* it = std::find(data + block.Head, end, AItem); it != end)
        return base + static_cast<int>(it - (data + block.Head));
      end = data + (block.Size - firstRun);
      if (const T* it = std::find(data, end, AItem); it != end) return base + static_cast<int>(firstRun + (it - data));
    }
    return -1;
  }
  // Forgets the entries from ACount on, or adds value-initialised ones up to ACount.
  void Resize(int ACount) {
    QX_ASSERT(ACount >= 0);
    Reserve(ACount);
    while (FCount < ACount) Append(T());
    for (size_t k = 0; k < FBlocks.size(); ++k)
      FBlocks[k].Size = static_cast<uint32_t>(std::clamp(ACount - static_cast<int>(k << CBlockShift), 0, CBlockSize));
    FCount = ACount;
  }
  // Room in the first block for up to ACount entries (a block at most), so that appending them
  // grows no block on the way; the later blocks start full-sized anyway.
  void Reserve(int ACount) {
    const auto wanted = static_cast<uint32_t>(std::min(ACount, CBlockSize));
    if (wanted <= 4) return;
    if (FBlocks.empty()) FBlocks.emplace_back();
    TBlock& first = FBlocks.front();
    uint32_t length = first.Data ? first.Mask + 1 : 4;
    while (length < wanted) length *= 2;
    if (!first.Data || length > first.Mask + 1) first.Grow(length);
  }
  // Lets the blocks go that no more than ACount entries need.
  void Trim(int ACount) {
    const auto needed = static_cast<size_t>((std::max(ACount, FCount) + CBlockSize - 1) >> CBlockShift);
    if (needed >= FBlocks.size()) return;
    FBlocks.resize(needed);
    FBlocks.shrink_to_fit();
  }

 private:
  struct TBlock {
    std::unique_ptr<T[]> Data;
    uint32_t Head = 0;
    uint32_t Mask = 0;  // the ring's length - 1 (a power of two)
    uint32_t Size = 0;
    T& At(uint32_t AOffset) const { return Data[(Head + AOffset) & Mask]; }
    void PushBack(T AItem) { At(Size++) = AItem; }
    void PushFront(T AItem) {
      Head = (Head - 1) & Mask;
      Data[Head] = AItem;
      ++Size;
    }
    T PopBack() { return At(--Size); }
    T PopFront() {
      T item = Data[Head];
      Head = (Head + 1) & Mask;
      --Size;
      return item;
    }
    // Entries AFirst + 1 .. ALast move down by one (ALast's place is left as it was). The ring's
    // runs move by memmove; only the entry across the wrap moves alone.
    void ShiftDown(uint32_t AFirst, uint32_t ALast) {
      while (AFirst < ALast) {
        const uint32_t at = (Head + AFirst) & Mask;
        const uint32_t run = std::min(ALast - AFirst, Mask - at);
        if (run == 0) {
          Data[Mask] = Data[0];
          ++AFirst;
          continue;
        }
        std::memmove(&Data[at], &Data[at + 1], run * sizeof(T));
        AFirst += run;
      }
    }
    // Entries AFirst .. ALast - 1 move up by one.
    void ShiftUp(uint32_t AFirst, uint32_t ALast) {
      while (ALast > AFirst) {
        const uint32_t at = (Head + ALast) & Mask;
        const uint32_t run = std::min(ALast - AFirst, at);
        if (run == 0) {
          Data[0] = Data[Mask];
          --ALast;
          continue;
        }
        std::memmove(&Data[at - run + 1], &Data[at - run], run * sizeof(T));
        ALast -= run;
      }
    }
    // The shorter side of the ring moves.
    void InsertAt(uint32_t AOffset, T AItem) {
      QX_ASSERT(Size <= Mask && AOffset <= Size);
      if (AOffset < Size / 2) {
        Head = (Head - 1) & Mask;
        ShiftDown(0, AOffset);
      } else {
        ShiftUp(AOffset, Size);
      }
      At(AOffset) = AItem;
      ++Size;
    }
    // The entry at AFrom goes to ATo, the entries between shift by one; false (nothing done) where
    // that shifts more than a removal and an insertion would.
    bool MoveWithin(uint32_t AFrom, uint32_t ATo) {
      QX_ASSERT(AFrom < Size && ATo < Size);
      const uint32_t between = AFrom < ATo ? ATo - AFrom : AFrom - ATo;
      const auto shorter = [this](uint32_t AOffset) { return std::min(AOffset, Size - AOffset); };
      if (between > shorter(AFrom) + shorter(ATo)) return false;
      T item = At(AFrom);
      if (AFrom < ATo)
        ShiftDown(AFrom, ATo);
      else
        ShiftUp(ATo, AFrom);
      At(ATo) = item;
      return true;
    }
    T RemoveAt(uint32_t AOffset) {
      QX_ASSERT(AOffset < Size);
      T item = At(AOffset);
      if (AOffset < Size / 2) {
        ShiftUp(0, AOffset);
        Head = (Head + 1) & Mask;
      } else {
        ShiftDown(AOffset, Size - 1);
      }
      --Size;
      return item;
    }
    void Grow(uint32_t ALength) {
      auto data = std::make_unique<T[]>(ALength);
      for (uint32_t j = 0; j < Size; ++j) data[j] = At(j);
      Data = std::move(data);
      Head = 0;
      Mask = ALength - 1;
    }
  };
  TBlock& Block(int AIndex) { return FBlocks[static_cast<size_t>(AIndex)]; }
  // The block that takes the next appended entry gets room for it: the first block grows by
  // doubling up to the full size, the later ones start full-sized.
  void MakeRoom() {
    const auto index = static_cast<size_t>(FCount >> CBlockShift);
    if (index == FBlocks.size()) {
      FBlocks.emplace_back();
      FBlocks.back().Grow(index == 0 ? 4 : CBlockSize);
    } else if (TBlock& block = FBlocks[index]; block.Size == block.Mask + 1) {
      block.Grow((block.Mask + 1) * 2);
    }
  }

  std::vector<TBlock> FBlocks;
  int FCount = 0;
};

// The members of a list.
using TQXDatSListItems = TQXDatSBlockArray<TQXDatSObject*>;

// ---------------------------------------------------------------------------------------------
// TQXDatSList: a growable array of objects that may own them.

class TQXDatSList : public TQXDatSObject {
  QX_DATS_CLASS(TQXDatSList, TQXDatSObject)
 public:
  static constexpr int C_MaxCapacity = 0x1FFFFFFF;

  TQXDatSList() = default;
  // Locks its notices and clears itself: owned members are destroyed, the last first.
  ~TQXDatSList() override;

  // Append through AddObjectAt; answer the position (the count before).
  int AddObject(TQXDatSObject* AObj);
  // As AddObject, but the list takes AObj over: when the insertion fails, AObj is destroyed.
  int AddEx(TQXDatSObject* AObj);
  // AIndex -1 or Count appends. An owning list accepts an object without owner or owned by the
  // list's own owner (a detached row is owned by its table).
  virtual void AddObjectAt(TQXDatSObject* AObj, int AIndex);
  // Owning list: removes and destroys the members, the last first; then the capacity drops to
  // the minimum capacity.
  virtual void Clear();
  virtual void RemoveAt(int AIndex, bool ANotDestroy = false);
  // The object's former position, or -1 (and nothing happens).
  int Remove(TQXDatSObject* AObj, bool ANotDestroy = false);
  TQXDatSObject* GetItemsI(int AIndex) const {
    QX_ASSERT(AIndex >= 0 && AIndex < GetCount());
    return FItems[AIndex];
  }
  int IndexOf(const TQXDatSObject* AObj) const override;
  bool ContainsObj(const TQXDatSObject* AObj) const { return IndexOf(AObj) != -1; }
  // Moves one member; the members between shift by one; no notice.
  void Move(int AFromIndex, int AToIndex);
  // Takes over AList's members (shared, not cloned), count and capacity: for lists that do not
  // own their members.
  void Copy(const TQXDatSList* AList);
  // Owning lists only: clears, then appends a new object of each member's class (virtual
  // constructor) and lets it copy the member.
  void Assign(const TQXDatSObject* AObj) override;
  bool IsEqualTo(const TQXDatSObject* AObj) const override;
  // Sends the notice to every member in list order.
  void HandleNotification(const TQXDatSNotifyParam& AParam) override;
  // The list's own insert/remove notices first run the member's hook, even while locked.
  void Notify(const TQXDatSNotifyParam& AParam) override;
  using TQXDatSObject::Notify;
  void InternalSaveToStorage(TQXStorage* AStorage) override;
  // Reads member elements until the list's own element ends; an element whose class is not a
  // member class of this list raises 712 and adds nothing.
  void InternalLoadFromStorage(TQXStorage* AStorage) override;

  int GetCount() const { return FItems.GetCount(); }
  int GetCapacity() const { return FCapacity; }
  // 0 .. C_MaxCapacity. Below the count, an owning list removes and destroys the cut members
  // with their notices (the last first); any other list just forgets them.
  void SetCapacity(int AValue);
  int GetMinimumCapacity() const { return FMinimumCapacity; }
  void SetMinimumCapacity(int AValue);
  bool GetOwnObjects() const { return FOwnObjects; }
  TQXDatSNotificationReason GetDefaultReason() const { return FDefaultReason; }

 protected:
  TQXDatSList(TQXDatSObject* AOwner, bool AOwnObjects, TQXDatSNotificationReason ADefaultReason);
  // The class every member has; stored elements of other classes are refused.
  virtual TClass GetMemberClass() const;
  // The class registered for a stored element about to be read: 715 when unknown, 712 when it
  // is not a member class of this list.
  TQXStorableObjectClass CheckMemberElement(const String& AElement) const;
  void SetOwnObjects(bool AValue) { FOwnObjects = AValue; }
  // Raises one of the list's own notices about AObj.
  void NotifyMember(TQXDatSNotificationKind AKind, TQXDatSObject* AObj);
  // Takes AObj out without notices, when it is still a member (a member being destroyed whose
  // removal notices failed).
  virtual void ExtractSilently(const TQXDatSObject* AObj) noexcept;
  // Appends AObj, owned by nothing or by the list's owner, as an owned member without the
  // insertion notices: the caller runs the member's list hooks the notices would run.
  void AppendSilently(TQXDatSObject* AObj);
  // Takes the last member out, owned by nothing, without notices or hooks, and answers it.
  TQXDatSObject* ExtractLastSilently();
  // A list that does not own its members: appends AObj as AddObject does, without its checks
  // and hooks (there are none for such a list); ReserveItems makes room for a run of them first.
  void AppendUnowned(TQXDatSObject* AObj) {
    QX_ASSERT(!FOwnObjects && AObj != nullptr);
    if (GetCount() == GetCapacity()) Grow();
    FItems.Append(AObj);
  }
  void ReserveItems(int ACount) { FItems.Reserve(ACount); }
  // The members in place, for reordering them (sorting): a reorder must keep each member once
  // and tell DoReordered first.
  TQXDatSListItems& GetItems() { return FItems; }
  // Members are about to change places (Move, a sort).
  virtual void DoReordered() {}
  // A list that does not own its members is about to forget those from AFrom on, or to take
  // another list's members over all of its own, without the members' list hooks (SetCapacity
  // below the count, Copy).
  virtual void DoForgetting(int) {}
  // A row list's members are rows, which decide nothing about who hears row notices: its
  // changes leave QXDatSRowHearersEpoch alone.
  void SetMembersDecideHearers(bool AValue) { FMembersDecideHearers = AValue; }

 private:
  friend class TQXDatSObject;
  void Grow();
  void SetArrayLength(int ALength);
  // A member came or went.
  void MembersChanged() const {
    if (FMembersDecideHearers) QXDatSRowHearersChanged();
  }

  TQXDatSListItems FItems;
  // The length the list's growth rule gives; the items hold blocks only for the members.
  int FCapacity = 0;
  bool FOwnObjects = false;
  bool FMembersDecideHearers = true;
  int FMinimumCapacity = 0;
  TQXDatSNotificationReason FDefaultReason = TQXDatSNotificationReason::srMetaChange;
};

// ---------------------------------------------------------------------------------------------
// Named objects: a name unique (without regard to case) within the named list that holds them.

class TQXDatSNamedObject : public TQXDatSObject {
  QX_DATS_CLASS(TQXDatSNamedObject, TQXDatSObject)
 public:
  TQXDatSNamedObject() = default;
  ~TQXDatSNamedObject() override;

  // A new object is named by its default name (set without a notice).
  const String& GetName() const;
  // Nothing for the current name (exact comparison). In a named list the new name must be free
  // (error 1); when the object had a name, snObjectNameChanged is raised, and when that fails
  // the rename is undone.
  void SetName(const String& AValue);
  // The class name from its eighth character for "TQXDatS..." classes of 10 characters or more
  // ("Column"); otherwise the whole class name.
  String GetDefaultName() const;
  // The name begins with the default name ("Column_3").
  bool GetIsDefaultName() const;
  TQXDatSNamedList* GetNamedList() const;
  // Empty until the name was set once; equal to the name outside a rename.
  const String& GetPrevName() const { return FPrevName; }
  // Takes AObj's name: in a named list, the unique form of it among the other members.
  void Assign(const TQXDatSObject* AObj) override;
  bool IsEqualTo(const TQXDatSObject* AObj) const override;
  void InternalSaveToStorage(TQXStorage* AStorage) override;
  void InternalLoadFromStorage(TQXStorage* AStorage) override;

  // The default name of a class (see GetDefaultName).
  static String DefaultNameOf(const String& AClassName);

 private:
  void EnsureName() const;

  // The class is known only once construction is complete, so the default name is given on
  // first use.
  mutable String FName;
  mutable bool FNamed = false;
  String FPrevName;
  // Where the named list last put or found the object; a hint only, checked before it is used.
  friend class TQXDatSNamedList;
  friend class TQXDatSNameIndex;
  mutable int FListIndexHint = -1;
  // Set by the list that indexes the object when it hears a rename: a rename it did not hear
  // (the object's notices locked) leaves the entry under the old name.
  bool FRenameHeard = false;
};

// The name index of a named list: open addressing over (name hash, member) slots, no node or
// string per name. A slot's key is its member's current name, read from the member; the entry of
// a member renamed while its list did not hear it keeps the old name, which then moves with it to
// a short list of kept keys. Keys compare as QXCompareText finds names equal. Equal keys may be
// indexed more than once (see TQXDatSNamedList); a lookup answers the entry indexed last. Lookups
// only read: other threads may look up while none changes the index.
class TQXDatSNameIndex {
 public:
  TQXDatSNameIndex() = default;
  TQXDatSNameIndex(const TQXDatSNameIndex&) = delete;
  TQXDatSNameIndex& operator=(const TQXDatSNameIndex&) = delete;

  // The member of that name indexed last, or nil.
  TQXDatSNamedObject* Find(StringView AName) const;
  // Some entry of that name belongs to another object than AExcept.
  bool Taken(StringView AName, const TQXDatSNamedObject* AExcept) const;
  // AName (not empty) is AObj's current name.
  void Add(StringView AName, TQXDatSNamedObject* AObj);
  // Drops AObj's entry under the key AKey; false when it has none there.
  bool Remove(StringView AKey, const TQXDatSNamedObject* AObj);
  // Drops AObj's entry wherever it is: a scan of the whole index.
  void RemoveAnywhere(const TQXDatSNamedObject* AObj);
  // AObj was renamed from AKey without its list hearing it: an entry it has under AKey keeps
  // that key.
  void KeepKey(const String& AKey, TQXDatSNamedObject* AObj);
  // Room for ACount more entries without growing on the way.
  void Reserve(size_t ACount);
  void Clear();

 private:
  struct TSlot {
    uint32_t Tag = 0;  // the name hash's upper half
    uint32_t Seq = 0;  // indexing order, for equal keys
    TQXDatSNamedObject* Obj = nullptr;
  };
  struct TKept {
    String Key;
    uint32_t Seq;
    TQXDatSNamedObject* Obj;
  };
  static bool IsLive(const TSlot& ASlot) { return ASlot.Obj != nullptr && ASlot.Obj != Tombstone(); }
  static TQXDatSNamedObject* Tombstone() { return reinterpret_cast<TQXDatSNamedObject*>(alignof(TQXDatSNamedObject)); }
  // The slot AObj has under the hash AHash, or nil.
  TSlot* SlotOf(uint64_t AHash, const TQXDatSNamedObject* AObj);
  // The matches of AName: AVisit(member, seq) for each, flat entries first, then kept ones.
  template <class TVisit>
  void ForEachMatch(StringView AName, TVisit AVisit) const;
  void Rehash(uint32_t ALength);
  uint32_t NextSeq();

  std::unique_ptr<TSlot[]> FSlots;
  uint32_t FMask = 0;  // slots - 1 (a power of two), 0 before the first entry
  uint32_t FLive = 0;
  uint32_t FUsed = 0;  // live and tombstones
  uint32_t FNextSeq = 0;
  std::vector<TKept> FKept;
};

class TQXDatSNamedList : public TQXDatSList {
  QX_DATS_CLASS(TQXDatSNamedList, TQXDatSList)
 public:
  TQXDatSNamedList();

  // Whether a member has the name (without regard to ASCII case). The name index is hashed, so
  // it has no positions of its own: a found AIndex is the member's position in the list, as
  // FindRealIndex answers it; -1 when not found.
  bool Find(const String& AName, int& AIndex) const;
  bool FindRealIndex(const String& AName, int& AIndex) const;
  int IndexOfName(const String& AName) const;
  bool ContainsName(const String& AName) const;
  // Error 2 when no member has the name.
  TQXDatSNamedObject* ItemByName(const String& AName) const;
  TQXDatSNamedObject* GetItemsS(const String& AName) const { return ItemByName(AName); }
  TQXDatSNamedObject* GetItemsI(int AIndex) const {
    return static_cast<TQXDatSNamedObject*>(TQXDatSList::GetItemsI(AIndex));
  }
  // Removes and destroys the member; error 2 when no member has the name.
  void RemoveByName(const String& AName);
  // Error 1 when AName is not empty and names a member other than AObj.
  void CheckUniqueName(const String& AName, const TQXDatSNamedObject* AObj) const;
  // AName, else AName_1, AName_2, ...: the first that no member has.
  String BuildUniqueName(const String& AName) const;
  [[noreturn]] void ErrorNameNotFound(const String& AName) const;

  // An object whose name was never set is first renamed to the unique form of its name.
  void AddObjectAt(TQXDatSObject* AObj, int AIndex) override;
  // A member's position: where it was appended or last found, while it is still there (so
  // lookups by name in a list that grows at its end take constant time), else the scan's.
  int IndexOf(const TQXDatSObject* AObj) const override;
  // Keeps the name index in step before the list's own handling.
  void Notify(const TQXDatSNotifyParam& AParam) override;
  using TQXDatSObject::Notify;
  // Merges by name: a stored element naming a member of the same class loads into that member.
  void InternalLoadFromStorage(TQXStorage* AStorage) override;

 protected:
  TQXDatSNamedList(TQXDatSObject* AOwner, bool AOwnObjects, TQXDatSNotificationReason ADefaultReason);
  TClass GetMemberClass() const override;
  // As BuildUniqueName, but the name AExcept holds counts as free.
  String BuildUniqueName(const String& AName, const TQXDatSNamedObject* AExcept) const;
  // Appends AObjs (owned by nothing) in their order, as an owning list's AddObjectAt(-1) of each
  // would, but raises the list's notices for the last one alone: what hears a list's insertions
  // learns from any one of them that the list changed. Every name is checked (and a default name
  // made unique) before anything changes, so error 1 leaves the list as it was.
  void AppendNamed(const std::vector<TQXDatSNamedObject*>& AObjs);
  // Removes and destroys every member, the last first, with each member's list hooks but
  // without the list's notices: for an owner that knows nothing outside the list hears them.
  // Then the capacity drops to the minimum capacity, as in Clear.
  void ClearUnheard();
  // Also drops the member's name entry.
  void ExtractSilently(const TQXDatSObject* AObj) noexcept override;

 private:
  friend class TQXDatSNamedObject;
  void IndexName(const String& AName, TQXDatSNamedObject* AObj);
  // Drops AObj's entry under AName (or, when a rename while locked left it elsewhere, any entry
  // of AObj).
  void UnindexName(const String& AName, const TQXDatSNamedObject* AObj);
  // AObj's only entry becomes AName.
  void ReindexName(const String& AName, TQXDatSNamedObject* AObj);
  // The member of that name indexed last, or nil.
  TQXDatSNamedObject* Lookup(const String& AName) const;
  // Drops AObj's entry under the key AKey; false when it has none there.
  bool UnindexKey(const String& AKey, const TQXDatSNamedObject* AObj);
  // Drops AObj's entry wherever it is (a rename while notices were locked left it under an old
  // name): a scan of the whole index.
  void UnindexAnywhere(const TQXDatSNamedObject* AObj);

  // Each non-empty member name. A name is held by one member, but for renames while notices were
  // locked (the old name stays indexed, so another member may come to hold the new one).
  TQXDatSNameIndex FNamesIndex;
};

// ---------------------------------------------------------------------------------------------
// Bound objects: named objects that know the object of a database result they come from.

class TQXDatSBindedObject : public TQXDatSNamedObject {
  QX_DATS_CLASS(TQXDatSBindedObject, TQXDatSNamedObject)
 public:
  TQXDatSBindedObject() = default;

  // The default name until set.
  const String& GetSourceName() const;
  void SetSourceName(const String& AValue);
  // 0 or less: none.
  int GetSourceID() const { return FSourceID; }
  void SetSourceID(int AValue) {
    FSourceID = AValue;
    QXDatSDefinitionChanged();
  }
  // The named object's copy, then the source name and identifier.
  void Assign(const TQXDatSObject* AObj) override;
  void InternalSaveToStorage(TQXStorage* AStorage) override;
  void InternalLoadFromStorage(TQXStorage* AStorage) override;

 private:
  mutable String FSourceName;
  mutable bool FSourceNamed = false;
  int FSourceID = 0;
};

class TQXDatSBindedList : public TQXDatSNamedList {
  QX_DATS_CLASS(TQXDatSBindedList, TQXDatSNamedList)
 public:
  TQXDatSBindedList() = default;

  TQXDatSBindedObject* ItemByName(const String& AName) const {
    return static_cast<TQXDatSBindedObject*>(TQXDatSNamedList::ItemByName(AName));
  }
  TQXDatSBindedObject* GetItemsS(const String& AName) const { return ItemByName(AName); }
  TQXDatSBindedObject* GetItemsI(int AIndex) const {
    return static_cast<TQXDatSBindedObject*>(TQXDatSList::GetItemsI(AIndex));
  }
  // The first member whose source name equals AName without regard to case, or -1 (a scan).
  int IndexOfSourceName(const String& AName) const;
  // The first member with that source identifier, or -1 (a scan).
  int IndexOfSourceID(int AID) const;

 protected:
  using TQXDatSNamedList::TQXDatSNamedList;
  TClass GetMemberClass() const override;
};

}  // namespace Quonix
