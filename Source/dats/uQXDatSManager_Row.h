// Part of uQXDatSManager.h (include that header): rows with their versions, states and edit
// cycle, values and blobs, nested rows, comparison; the row lists.
#pragma once

#include <cstring>
#include <new>

#include "uQXDatSManager_Column.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
// An arena's blocks not handed out stay poisoned, so that the address checker sees a use after
// release.
#define QX_ARENA_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define QX_ARENA_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define QX_ARENA_POISON(p, n) ((void)(p), (void)(n))
#define QX_ARENA_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace Quonix {

// A row's rarely used information, allocated only while one of its fields is in use: the value
// under check, the row's error (owned), the database lock identifier (0: none) and the row's
// place in a change journal (the journal keeps these links; all bits set: not registered).
// While the block exists it also holds the row's identifier, whose field in the row names the
// block instead.
struct TQXDatSRowExtraInfo {
  int FCheckColumn = -1;
  const void* FCheckValue = nullptr;
  uint32_t FCheckLen = 0;
  uint32_t FRowID = UINT32_MAX;
  std::unique_ptr<EQXException> FRowException;
  uint32_t FLockID = 0;
  TQXDatSRow* FNextChange = nullptr;
  TQXDatSRow* FPriorChange = nullptr;
  uint32_t FChangeNumber = UINT32_MAX;
  bool IsEmpty() const {
    return FCheckColumn == -1 && !FRowException && FLockID == 0 && FChangeNumber == UINT32_MAX;
  }
};

// A table's arena: the blocks of its rows, their second and third buffers and the out-of-line
// values. Small blocks come from pages the arena takes from the heap a few at a time and are
// kept for reuse when released, by size in steps of 8 bytes; large ones are plain heap blocks.
// Everything goes back to the heap with the arena (the table's last part to go). Not locked:
// a table is used by one thread at a time.
class TQXDatSArena : public TObject {
  QX_CLASS(TQXDatSArena, TObject)
 public:
  // Blocks up to this size come from the pages.
  static constexpr uint32_t C_MaxSmall = 1024;
  // No reference below this one is ever given out, 0 (none) aside: a holder of references may
  // give those values meanings of its own.
  static constexpr uint32_t C_FirstRef = 1u << 17;
  TQXDatSArena() = default;
  ~TQXDatSArena() override;
  TQXDatSArena(const TQXDatSArena&) = delete;
  TQXDatSArena& operator=(const TQXDatSArena&) = delete;

  // Sizes are in bytes and never 0; a block is aligned to 8 bytes. Release and Resize take the
  // size the block has.
  void* Allocate(uint32_t ASize);
  void Resize(void*& ABlock, uint32_t AOldSize, uint32_t ASize);
  void Release(void* ABlock, uint32_t ASize) noexcept;
  // The same for blocks named by a 32-bit reference instead of a pointer (0 names none), which
  // keeps an out-of-line value's slot in a row at 8 bytes. A small block's reference is its page
  // and its place there; a large block's (or a small one's once the pages are too many to name)
  // is its entry in a table of heap blocks. Resolve answers nil for 0. Taking a released small
  // block back and releasing one are inline: an edit takes and gives back two or three.
  uint32_t AllocateRef(uint32_t ASize) {
    QX_ASSERT(ASize > 0);
    if (ASize > C_MaxSmall) return NewRef(ASize);
    const uint32_t cls = ClassOf(ASize);
    const uint32_t ref = FFreeRefs[cls];
    if (ref == 0) return NewRef(ASize);
    void* block = Resolve(ref);
    QX_ARENA_UNPOISON(block, size_t{cls} * 8);
    std::memcpy(&FFreeRefs[cls], block, sizeof(uint32_t));
    return ref;
  }
  void ResizeRef(uint32_t& ARef, uint32_t AOldSize, uint32_t ASize);
  void ReleaseRef(uint32_t ARef, uint32_t ASize) noexcept {
    if (ARef == 0) return;
    if (ARef & C_HeapRef) {
      ReleaseHeapRef(ARef, ASize);
      return;
    }
    const uint32_t cls = ClassOf(ASize);
    void* block = Resolve(ARef);
    std::memcpy(block, &FFreeRefs[cls], sizeof(uint32_t));
    FFreeRefs[cls] = ARef;
    QX_ARENA_POISON(block, size_t{cls} * 8);
  }
  // Always inline: every value read and written resolves its buffer.
  [[gnu::always_inline]] void* Resolve(uint32_t ARef) const {
    if (ARef & C_HeapRef) return FHeapBlocks[ARef & ~C_HeapRef];
    if (ARef == 0) return nullptr;
    return static_cast<uint8_t*>(FPages[(ARef >> C_PlaceBits) - 1]) + size_t{ARef & C_PlaceMask} * 8;
  }
  // Bytes taken from the heap and held now (pages and large blocks).
  size_t GetHeldBytes() const { return FHeld; }

 private:
  static constexpr uint32_t C_HeapRef = 0x80000000u;
  // A place in a page counts 8-byte steps: pages hold less than 1 MiB.
  static constexpr uint32_t C_PlaceBits = 17;
  static_assert(C_FirstRef == 1u << C_PlaceBits, "page 0 names no block");
  static constexpr uint32_t C_PlaceMask = (1u << C_PlaceBits) - 1;
  static constexpr size_t C_MaxRefPages = (C_HeapRef >> C_PlaceBits) - 1;
  static uint32_t ClassOf(uint32_t ASize) { return (ASize + 7) / 8; }
  void* NewPageBlock(uint32_t AClass);
  // A new page becomes the current one; the rest of the old one joins the free blocks.
  void NewPage();
  uint32_t HeapRef(void* ABlock);
  // AllocateRef without a released block of the size: a new one from the pages or the heap.
  uint32_t NewRef(uint32_t ASize);
  void ReleaseHeapRef(uint32_t ARef, uint32_t ASize) noexcept;
  struct TFree {
    TFree* Next;
  };
  TFree* FFree[C_MaxSmall / 8 + 1] = {};
  // Released referenced blocks by size, each holding the reference of the next; 0 ends a list.
  uint32_t FFreeRefs[C_MaxSmall / 8 + 1] = {};
  std::vector<void*> FPages;
  // Heap blocks named by references; released entries hold nil and their numbers wait in
  // FFreeHeapRefs.
  std::vector<void*> FHeapBlocks;
  std::vector<uint32_t> FFreeHeapRefs;
  uint8_t* FNext = nullptr;
  uint8_t* FEnd = nullptr;
  size_t FHeld = 0;
};

// One row of a table: up to three value buffers (original, current, proposed) and a state. A row
// is sized by its table's layout (fetched marks and reference slots follow the object), so rows
// are made only through CreateInstance (the table's NewRow) and never read back as elements of
// their own: the table's row list loads them.
//
// Layout: the declared fields are kept small, since a fetch makes one object per database row:
// both states in one byte and the row's flags in another beside the base object's fields, the
// buffers as 32-bit references into the table's arena instead of pointers, and one 32-bit field
// for the identifier, or, while the row has extra information, for that block's reference (the
// identifier then lives in the block): 44 bytes. The rarely used fields live in
// TQXDatSRowExtraInfo. From there (C_TailOffset, inside the object's last bytes) lie the fetched
// marks and the invariant slots, at the offsets the layout gives, and then room for one buffer,
// whose use a flag tells (CreateInstance sizes the block): a row allocates nothing more until it
// holds a second version. A buffer therefore belongs to its row and never moves to another one.
// A row never raises from its destructor.
class TQXDatSRow : public TQXDatSObject {
  QX_DATS_CLASS(TQXDatSRow, TQXDatSObject)
 public:
  // A row's block comes from its table's arena and goes back there: delete runs the destructor
  // (also through a pointer to a base class) and then hands the block to the arena.
  static void operator delete(TQXDatSRow* ARow, std::destroying_delete_t) noexcept;
  // "DatSRow" in stream versions 3 and 4, else "Row".
  static String GetStreamingName(TQXStorage* AStorage, TQXStorableObjectClass AClass);
  // A new detached row of ATable, default values assigned when ASetToDefaults.
  static TQXDatSRow* CreateInstance(TQXDatSTable* ATable, bool ASetToDefaults);
  ~TQXDatSRow() override;
  // Where the tail (fetched marks, invariant slots, the own buffer) begins in a row's block: at
  // the object's last declared bytes, which are the tail's first.
  static constexpr uint32_t C_TailOffset = 44;

  TQXDatSRowState GetRowState() const { return static_cast<TQXDatSRowState>(FStates & C_StateMask); }
  TQXDatSRowState GetRowPriorState() const { return static_cast<TQXDatSRowState>(FStates >> C_StateBits); }
  // Identifier within the table; all bits set until the row enters it.
  inline uint32_t GetRowID() const;
  TQXDatSTable* GetTable() const override;
  TQXDatSManager* GetManager() const override;
  // The table row list holding the row, or nil (a detached row).
  TQXDatSTableRowList* GetRowList() const;
  inline void* GetBuffer(TQXDatSRowVersion AVersion) const;
  bool HasVersion(TQXDatSRowVersion AVersion) const;
  // The version that holds the values the row was read with (what posting compares and names the
  // row by): the original one; a detached row (also while it is written in force-row mode) has
  // only its own values, which then name it.
  TQXDatSRowVersion GetReadVersion() const;

  // Edit cycle.
  void BeginEdit();
  void EndEdit(bool ANoVersion = false);
  void CancelEdit();
  void EndEditNested(bool ANoVersion = false);
  void Delete(bool ANotDestroy = false);
  // AUseCascade: foreign keys accept (reject) the changes of the child rows too.
  void AcceptChanges(bool AUseCascade = true);
  void RejectChanges(bool AUseCascade = true);
  void Clear(bool ASetColsToDefaults);
  void BeginForceWrite();
  void EndForceWrite();

  // Checks.
  bool SkipConstraintCheck() const;
  void CheckRowConstraints(TQXDatSRowState AProposedState);
  void CheckColumnConstraints();
  void CheckReferringKeys(TQXDatSRowState AProposedState, bool AIncludeOwnTable);
  void CascadeAcceptReject(bool AAccept);
  // The buffer a value writer writes to, or nil; state and read-only checks in standard mode.
  void* CheckWrite(int AColumn);
  // AColumn (one of the table's) is read-only, the table's metadata callback asked.
  bool ReadOnlyColumn(const TQXDatSColumn* AColumn) const;
  bool GetCheckInfo(int AColumn, const void*& AValue, uint32_t& ALen) const;
  void SetCheckInfo(int AColumn, const void* AValue, uint32_t ALen);

  // Change journal: the manager's while its updates registry is on, else the table's (or nil).
  TQXDatSUpdatesJournal* JournalInForce() const;
  void RegisterChange();
  void UnregisterChange();

  // Error and database lock.
  EQXException* GetRowError() const;
  // Keeps a copy of AError (nil clears); true when an error was replaced or cleared.
  bool SetRowError(const EQXException* AError);
  void SetRowErrorPrc(const EQXException* AError);
  bool GetHasErrors() const;
  void ClearErrors();
  // Error 40 when the row holds a lock identifier already.
  void DBLock(uint32_t ALockID);
  // Error 41 when the row's extra information holds no lock identifier.
  void DBUnlock();
  uint32_t GetDBLockID() const;
  TQXDatSRowExtraInfo* GetRowInfo(bool ACreate);

  // Fetched marks: a cleared mark tells that the column's value was not delivered.
  bool GetFetched(int AColumn) const;
  void SetFetched(int AColumn, bool AValue);
  void SetFetchedMarks(bool AValue);

  // Buffers, named by references (see BufferOf): AllocBuffer answers a cleared one, FreeBuffer
  // releases one and clears the reference.
  uint32_t AllocBuffer();
  void FreeBuffer(uint32_t& ABuffer);
  // The buffer a reference names: the row's own one, a block of the table's arena, nil for 0.
  inline void* BufferOf(uint32_t ABuffer) const;
  void CleanupBuffer(void* ABuffer);
  void CopyBuffer(void* ATarget, const void* ASource);
  // A new buffer holding a copy of ASource's values (cleared for nil), which shares ASource's
  // out-of-line blocks until either version writes the value.
  uint32_t AllocBufferCopy(const void* ASource);

  // Raw values: false for null. Without AByVal ABuff points into the row (or at the value under
  // check). With AByVal ABuffLen is the capacity of the caller's buffer at ABuff (nil asks for the
  // length only): a fixed-size type takes exactly its length, 0 standing for it (else error 10);
  // a variable-length value is cut to whole characters within it, inline text keeping room for a
  // terminator that is written when it fits, and 0 copies nothing and reports the whole length.
  bool GetData(int AColumn, TQXDatSRowVersion AVersion, void*& ABuff, uint32_t ABuffLen, uint32_t& ADataLen,
               bool AByVal);
  // A nil ABuff stores null. ALen counts characters for text, bytes otherwise; 0 stands for a
  // fixed-size type's length. Outside the fetching modes dates, times and intervals are rounded to
  // the column's scale (Round2Scale) and the column's constraints see the value first.
  void SetData(int AColumn, const void* ABuff, uint32_t ALen);
  // SetData of a calculated value outside an edit: it goes into the values the row holds now,
  // and the row keeps its state and stays out of the journal (a calculation is no change).
  void SetCalculatedData(int AColumn, const void* ABuff, uint32_t ALen);
  // A fetch loop's SetData of a value (ABuff not nil) into a row made by NewRow for a table in a
  // fetching mode: the same result by a shorter way for fixed-size values and for out-of-line
  // texts and bytes. For an out-of-line column a nil ABuff
  // makes the block of ALen characters (not null), which the caller fills; the answer is the
  // block (nil for other columns).
  void* SetFetchedData(int AColumn, const void* ABuff, uint32_t ALen);
  // SetFetchedData of a fixed-size value (APlace.Size bytes at ABuff) by the place its column
  // has in the layout, which spares a fetch loop the column's lookups for every value.
  void SetFetchedFixed(const TQXDatSFetchPlace& APlace, const void* ABuff);
  // The buffer the fetched values of a row made by NewRow go to while it is outside any list
  // (its proposed one), else nil. It stays where it is while the row takes its values: a fetch
  // loop asks for it once per row.
  inline uint8_t* GetFetchBuffer() const;
  // SetFetchedFixed of AValue into ABuffer, which GetFetchBuffer answered for this row, by its
  // place (APlace.Size is sizeof AValue): per value neither a call nor a state check.
  template <class T>
  inline void PutFetchedFixed(uint8_t* ABuffer, const TQXDatSFetchPlace& APlace, const T& AValue);
  // SetFetchedData of an out-of-line value into ABuffer, which GetFetchBuffer answered for this
  // row, by its column's place (GetFetchBlockPlace): the column's lookups spared.
  void* SetFetchedBlock(uint8_t* ABuffer, const TQXDatSFetchPlace& APlace, const void* ABuff, uint32_t ALen);
  bool GetBlobData(void* ABuffer, int AColumn, uint32_t& ALen, void*& APtr);
  void* SetBlobData(void* ABuffer, int AColumn, bool AForceNotNull, uint32_t ALen, const void* ASource);
  void* SetBlobLength(void* ABuffer, int AColumn, bool AForceNotNull, uint32_t& ACharSize, uint32_t& ATermBytes,
                      uint32_t ALen, const void* ASource);
  void* BeginDirectWriteBlob(int AColumn, uint32_t ALen);
  // AFinalLen -1 keeps the length.
  void EndDirectWriteBlob(int AColumn, int64_t AFinalLen);
  bool GetIsNull(const void* ABuffer, int AColumn) const;
  void SetIsNull(void* ABuffer, int AColumn, bool AValue);

  // Variant values: Null for null. Writing refuses a value outside the column type's range (43)
  // and one the platform cannot convert (42), storing nothing.
  inline Variant GetData(int AColumn, TQXDatSRowVersion AVersion = TQXDatSRowVersion::rvDefault);
  Variant GetData(const TQXDatSColumn* AColumn, TQXDatSRowVersion AVersion = TQXDatSRowVersion::rvDefault);
  Variant GetData(const String& AColumnName, TQXDatSRowVersion AVersion = TQXDatSRowVersion::rvDefault);
  Variant GetDataI(int AColumn);
  Variant GetDataO(const TQXDatSColumn* AColumn);
  Variant GetDataS(const String& AColumnName);
  // An integer key is a position, a string key a name.
  Variant GetDataV(const Variant& AKey);
  void SetData(int AColumn, const Variant& AValue);
  void SetData(const TQXDatSColumn* AColumn, const Variant& AValue);
  void SetDataI(int AColumn, const Variant& AValue);
  void SetDataO(const TQXDatSColumn* AColumn, const Variant& AValue);
  void SetDataS(const String& AColumnName, const Variant& AValue);
  void SetDataV(const Variant& AKey, const Variant& AValue);
  // ";"-separated names: a Variant array for more than one name, else the single value.
  Variant GetValues(const String& AColumnNames);
  void SetValues(const String& AColumnNames, const Variant& AValue);
  // Element i to column i; Empty elements are skipped.
  void SetValues(const TQXVariantArray& AValues);
  String GetAsString(const String& AColumnName);
  void SetAsString(const String& AColumnName, const String& AValue);

  // Defaults and calculated columns.
  void AssignDefaults();
  void CalculateColumns(bool AAllExpressions);
  void InternalAssignDefaults(TQXDatSColumnList* AColumns);
  void InternalCalculateColumns(bool AAllExpressions, TQXDatSColumnList* AColumns);

  // Diagnostic text.
  virtual String DumpRow(bool AWithNames, TQXDatSRowVersion AVersion = TQXDatSRowVersion::rvDefault);
  String DumpCol(int AColumn, bool AWithNames, TQXDatSRowVersion AVersion = TQXDatSRowVersion::rvDefault);

  // Nested and parent rows.
  TObject* GetInvariantObject(int AColumn) const;
  void SetInvariantObject(int AColumn, TObject* AValue);
  // Error 24 for a row of a table without a parent-row column.
  TQXDatSRow* GetParentRow() const;
  void SetParentRow(TQXDatSRow* AValue);
  TQXDatSRow* GetNestedRow(int AColumn) const;
  void SetNestedRow(int AColumn, TQXDatSRow* AValue);
  TQXDatSNestedRowList* GetNestedRows(int AColumn) const;
  void ProcessNestedRows(TQXDatSProcessNestedRowsMethod AMethod, bool AArg);
  void CancelNestedRows();
  void ClearNestedRows();
  void AcceptNestedChanges();
  void RejectNestedChanges();
  void ClearNestedErrors();
  void ConstrainChildRow(TQXDatSRowState AProposedState);
  void ConstrainParentRow(TQXDatSRowState AProposedState);
  // New views of this row's child or parent rows; the caller owns them.
  TQXDatSView* GetChildRows(const String& ARelationName);
  TQXDatSView* GetChildRows(TQXDatSTable* AChildTable);
  TQXDatSView* GetChildRows(TQXDatSRelation* ARelation);
  TQXDatSView* GetParentRows(const String& ARelationName);
  TQXDatSView* GetParentRows(TQXDatSTable* AParentTable);
  TQXDatSView* GetParentRows(TQXDatSRelation* ARelation);

  // Comparison: -1, 0 or 1, this row first.
  int CompareData(int AColumn, const void* ABuff1, int ALen1, const void* ABuff2, int ALen2,
                  TQXCompareDataOptions AOptions);
  int CompareNulls(bool ANull1, bool ANull2, TQXCompareDataOptions AOptions) const;
  // Whether CompareNulls puts a null before a value under AOptions.
  static bool NullsFirst(TQXCompareDataOptions AOptions);
  // Column lists may be nil; AColumnCount -1 compares all. Error 18 for a missing row, a second
  // list without a first or columns of different types.
  int CompareRows(TQXDatSColumnSublist* AColumns, TQXDatSColumnSublist* ADescColumns,
                  TQXDatSColumnSublist* ACaseInsColumns, int AColumnCount, TQXDatSRow* ARow2,
                  TQXDatSColumnSublist* AColumns2, TQXDatSRowVersion AVersion, TQXCompareDataOptions AOptions,
                  TQXDatSCompareRowsCache& ACache);
  int CompareRows(TQXDatSRow* ARow2, TQXDatSRowVersion AVersion, TQXCompareDataOptions AOptions);
  int CompareRowsExp(IQXStanExpressionEvaluator* AEvaluator, TQXDatSRow* ARow2, TQXDatSRowVersion AVersion,
                     TQXCompareDataOptions AOptions);
  // True when the column holds equal values in both versions.
  bool CompareColumnVersions(int AColumn, TQXDatSRowVersion AVersion1, TQXDatSRowVersion AVersion2);
  bool CompareColumnsVersions(TQXDatSColumnSublist* AColumns, TQXDatSRowVersion AVersion1,
                              TQXDatSRowVersion AVersion2);

  void DoListInserted() override;
  void DoListInserting() override;
  void DoListRemoved(TQXDatSObject* AOwner) override;
  void DoListRemoving() override;
  void InternalSaveToStorage(TQXStorage* AStorage) override;
  void InternalLoadFromStorage(TQXStorage* AStorage) override;

 private:
  friend class TQXDatSTableRowList;
  friend class TQXDatSUpdatesJournal;
  friend class TQXDatSTable;
  friend class TQXDatSView;
  friend class TQXDatSNestedRowList;
  TQXDatSRow(TQXDatSTable* ATable, bool ASetToDefaults);
  // The first step of DoListInserting: error 13 for a row whose state cannot enter a list.
  void CheckListEntry() const;
  // The block of a row of ATable's layout: the object, its tail and its own buffer.
  static uint32_t BlockSize(const TQXDatSTable* ATable);
  static void* operator new(size_t ASize, TQXDatSArena* AArena, uint32_t ABlockSize);
  // Only for a constructor that fails.
  static void operator delete(void* ABlock, TQXDatSArena* AArena, uint32_t ABlockSize) noexcept;

  // GetData's variant of every type (the inline GetData builds the common ones itself).
  Variant ReadVariant(int AColumn, TQXDatSRowVersion AVersion);
  // The reference of the buffer GetBuffer answers.
  uint32_t GetBufferRef(TQXDatSRowVersion AVersion) const;
  // The state that GetBuffer and the state-dependent operations go by: a transient state reads
  // the buffers of the state it interrupted.
  inline TQXDatSRowState GetEffectiveState() const;
  static uint8_t PackStates(TQXDatSRowState AState, TQXDatSRowState APriorState) {
    return static_cast<uint8_t>(static_cast<unsigned>(AState) | static_cast<unsigned>(APriorState) << C_StateBits);
  }
  void SetStates(TQXDatSRowState AState, TQXDatSRowState APriorState) { FStates = PackStates(AState, APriorState); }
  void SetRowState(TQXDatSRowState AState) { SetStates(AState, GetRowPriorState()); }
  void SetRowPriorState(TQXDatSRowState AState) { SetStates(GetRowState(), AState); }
  // The identifier's place: the row's field, or its extra information while it has that.
  inline void SetRowID(uint32_t AValue);
  // The table is in lmFetching, lmHavyFetching or lmRefreshing (defined with the table).
  inline bool IsFetching() const;
  void NotifyStateChanged();
  // The common start of accepting and rejecting: the open edit ended or cancelled, error 28 for a
  // transient state, the row out of its journal, the cascade; answers the state to act on.
  TQXDatSRowState BeginAcceptReject(bool AAccept, bool AUseCascade);
  // Releases what a buffer holds: out-of-line blocks no other version of the row names, and
  // object references. Never raises.
  void ReleaseComplexData(void* ABuffer) noexcept;
  // ATarget holds a byte copy of ASource: its out-of-line blocks and object references become
  // its own.
  void OwnComplexData(void* ATarget, const void* ASource);
  // Versions share the out-of-line blocks of values that no edit changed: whether a version
  // buffer of the row other than ABuffer names the block ARef in the slot at AOffset. A buffer
  // kept aside by the edit cycle is always one of the three versions again when one is freed.
  bool SharesBlock(const void* ABuffer, uint32_t AOffset, uint32_t ARef) const;
  // Each object reference of a byte copy counted once more.
  void AddObjectRefs(void* ABuffer);
  // Frees the three versions.
  void FreeVersions() noexcept;
  // A buffer of ASize bytes, not cleared: the row's own one while free, else an arena block.
  uint32_t AllocRawBuffer(uint32_t ASize);
  // The reference of the buffer inside the row's block (never an arena reference).
  static constexpr uint32_t C_OwnBuffer = 1;
  static_assert(C_OwnBuffer < TQXDatSArena::C_FirstRef);
  // FStates: the state in the low bits, the prior state above them.
  static constexpr unsigned C_StateBits = 4;
  static constexpr unsigned C_StateMask = (1u << C_StateBits) - 1;
  static_assert(EnumCount<TQXDatSRowState>() <= 1 << C_StateBits);
  // FFlags: the buffer inside the row's block is in use; FRowIDOrInfo names the extra information.
  static constexpr uint8_t C_OwnBufferInUse = 1;
  static constexpr uint8_t C_HasExtraInfo = 2;
  inline uint8_t* FetchedMarks() const;
  // A raw value into a buffer: length, size and type checks, then (unless fetching) rounding to
  // the column's scale and the column check, then the value and its null bit.
  void WriteSlot(void* ABuffer, int AColumn, const void* ABuff, uint32_t ALen, bool AFetching);
  // The column's constraints over a value about to be written, published as the candidate under
  // check while they run.
  void CheckColumnValue(int AColumn, const void* AValue, uint32_t ALen);
  void SaveVersion(TQXStorage* AStorage, const char16_t* AName, TQXDatSRowState AImporting);
  // Reads the stored version AName, when there is one, into a new buffer ABuffer (nil before).
  void LoadVersion(TQXStorage* AStorage, const char16_t* AName, TQXDatSRowState AImporting, uint32_t& ABuffer);
  // The extra information, nil when the row has none.
  inline TQXDatSRowExtraInfo* ExtraInfo() const;
  void ReleaseExtraInfoIfEmpty();
  void FreeExtraInfo() noexcept;
  // The reference slot of an invariant column, in the row object's tail.
  TObject** InvariantSlot(int AColumn) const;
  // Empty nested row lists for the row-set and cursor columns; the rest of the slots are clear.
  void CreateInvariants();
  // Destroys the nested row lists and the child rows they and the row references hold.
  void FreeInvariants() noexcept;
  // This row is ARow or one of its parents, grandparents...
  bool IsAncestorOf(const TQXDatSRow* ARow) const;
  // Leaves the parent's slots without checks (a row being destroyed).
  void ForgetParent() noexcept;
  // The parent row's identifier, for a nested row that has a parent.
  void SaveParentLink(TQXStorage* AStorage);
  // Notes the stored parent row's identifier with the table, which links the row once the
  // whole manager is loaded.
  void LoadParentLink(uint32_t AParentID);
  // AStep for every child row, lists from their last row.
  template <class F>
  void ForEachNestedRow(F AStep);

  // Puts the state and prior state back when it goes, also when the operation in between fails.
  class TStatesSaver {
   public:
    explicit TStatesSaver(TQXDatSRow* ARow) : FRow(ARow), FStates(ARow->FStates) {}
    ~TStatesSaver() { FRow->FStates = FStates; }
    TStatesSaver(const TStatesSaver&) = delete;
    TStatesSaver& operator=(const TStatesSaver&) = delete;

   private:
    TQXDatSRow* FRow;
    uint8_t FStates;
  };

  uint8_t FStates;  // both TQXDatSRowState values (PackStates)
  uint8_t FFlags = 0;
  // The identifier (all bits set until the row enters its table), or with C_HasExtraInfo the
  // reference of the extra information: a block of the table's arena, as the row's own; rows of
  // a journal take and give theirs back with every change.
  uint32_t FRowIDOrInfo = UINT32_MAX;
  TQXDatSTable* FTable;
  // The buffers of the versions (references for BufferOf; 0: none).
  uint32_t FOriginal = 0;
  uint32_t FCurrent = 0;
  uint32_t FProposed = 0;
  // The tail's first bytes (see C_TailOffset): never read or written as members.
  uint8_t FTail[4];
};

// ---------------------------------------------------------------------------------------------
// Row lists: ordered lists of row references. Their notices carry srDataChange and go no further
// down than the list: a row list does not pass a notice on to its rows.

class TQXDatSRowListBase : public TQXDatSList {
  QX_DATS_CLASS(TQXDatSRowListBase, TQXDatSList)
 public:
  TQXDatSRowListBase();

  // Appends; adding to a table's row list inserts the row into the table.
  int Add(TQXDatSRow* ARow) { return AddObject(ARow); }
  void AddAt(TQXDatSRow* ARow, int AIndex) { AddObjectAt(ARow, AIndex); }
  TQXDatSRow* GetItemsI(int AIndex) const { return static_cast<TQXDatSRow*>(TQXDatSList::GetItemsI(AIndex)); }
  void Sort(TQXCompareRowsProc ACompare, TQXCompareDataOptions AOptions);
  // By the rows' AVersion values on AColumns as CompareRows orders them (AOptions; a column in
  // ADescColumns descending, in ACaseInsColumns ignoring case), equal rows by row id. Rows of one
  // table sort on packed keys, reading their values only where the keys are equal.
  void Sort(TQXDatSColumnSublist* AColumns, TQXDatSColumnSublist* ADescColumns, TQXDatSColumnSublist* ACaseInsColumns,
            TQXCompareDataOptions AOptions, TQXDatSRowVersion AVersion = TQXDatSRowVersion::rvDefault);
  // Puts the list's rows in the order of ARows, which holds exactly the same rows.
  void Reorder(const TQXDatSRowArray& ARows);
  // Error 15 when two neighbouring rows compare equal (nulls never do).
  void CheckDuplicates(TQXCompareRowsProc ACompare, TQXCompareDataOptions AOptions);
  // Keeps the first row of each run of equal rows.
  void RemoveDuplicates(TQXCompareRowsProc ACompare, int AColumnCount, TQXCompareDataOptions AOptions);
  // The rows' values of the column as text joined by ADelimiter; ANullText stands for null.
  String GetValuesList(const String& AColumnName, const String& ADelimiter, const String& ANullText = String());
  virtual String DumpCol(int AColumn, bool AWithNames);

  // A notice stops at a row list.
  void HandleNotification(const TQXDatSNotifyParam& AParam) override;

 protected:
  TQXDatSRowListBase(TQXDatSObject* AOwner, bool AOwnObjects);
  TClass GetMemberClass() const override;
};

// A row's part in one aggregate: the group value it holds one reference to, and the arguments it
// added to the group's accumulators (one per sub-aggregate), which its removal takes back out:
// by then the row's own values may be others. Most aggregates have one argument: it is kept in
// place, more go to the heap.
struct TQXDatSAggregateSlot {
  TQXDatSAggregateValue* FValue = nullptr;
  // 0 while the row added nothing.
  int FArgCount = 0;
  Variant FArg;
  std::unique_ptr<Variant[]> FMoreArgs;
  // ACount arguments, made on first use; the count stays until Reset.
  Variant* Args(int ACount);
  const Variant* Args() const { return FArgCount == 0 ? nullptr : FArgCount == 1 ? &FArg : FMoreArgs.get(); }
  // Holds AValue (one reference) in place of the value held.
  void Attach(TQXDatSAggregateValue* AValue);
  // Drops the arguments and the reference to the value.
  void Reset();
};

// The aggregate entries of a list's rows, found by row in an open-addressing index, so that a
// row entering, leaving or moving shifts no other row's entry. An entry is GetStride() slots in
// a pooled record; a released record serves the next row.
class TQXDatSAggregateEntries {
 public:
  // Nil when the row has none.
  TQXDatSAggregateSlot* Find(const TQXDatSObject* ARow) const;
  // Made with empty slots on first use.
  TQXDatSAggregateSlot* Get(const TQXDatSObject* ARow);
  // Starts loading the row's cell, so that a look-up soon after does not wait for it.
  void Prefetch(const TQXDatSObject* ARow) const {
    if (FUsed != 0) __builtin_prefetch(&FCells[Home(ARow)]);
  }
  // The row's slots drop their references and the record is reused.
  void Release(const TQXDatSObject* ARow) noexcept;
  void ReleaseAll() noexcept;
  // AFunc(slots) for every entry, in no order.
  template <class F>
  void ForEach(F AFunc) {
    for (const TCell& cell : FCells)
      if (cell.Row != nullptr) AFunc(Record(cell.Record));
  }
  int GetStride() const { return FStride; }
  // Grows every record to AStride slots; present slots keep what they hold.
  void SetStride(int AStride);

 private:
  struct TCell {
    const TQXDatSObject* Row = nullptr;
    uint32_t Record = 0;
  };
  static constexpr int CChunkShift = 8;
  TQXDatSAggregateSlot* Record(uint32_t AIndex) const {
    return FChunks[AIndex >> CChunkShift].get() + static_cast<size_t>(AIndex & ((1u << CChunkShift) - 1)) * FStride;
  }
  size_t Home(const TQXDatSObject* ARow) const {
    return static_cast<size_t>((reinterpret_cast<uintptr_t>(ARow) * 0x9E3779B97F4A7C15ull) >> FShift);
  }
  void Rehash(size_t ACells);
  std::vector<TCell> FCells;
  size_t FUsed = 0;
  int FShift = 64;
  int FStride = 0;
  std::vector<std::unique_ptr<TQXDatSAggregateSlot[]>> FChunks;
  std::vector<uint32_t> FFree;
  uint32_t FMade = 0;
};

// A row list that carries one entry of aggregate values per row (a view holds at most 64
// prepared aggregates, one slot each).
class TQXDatSRowListWithAggregates : public TQXDatSRowListBase {
  QX_DATS_CLASS(TQXDatSRowListWithAggregates, TQXDatSRowListBase)
 public:
  TQXDatSRowListWithAggregates() = default;
  // Releases the entries' values before the rows go.
  ~TQXDatSRowListWithAggregates() override;

  // Error 30 when all 64 slots are taken.
  int AllocateAggregate();
  void DeleteAggregate(int& ASlot);
  void DeleteAggregates();
  void ClearAggregate(int ASlot);
  void AttachAggregate(int APosition, int ASlot, TQXDatSAggregateValue* AValue);
  TQXDatSAggregateValue* FetchAggregate(int APosition, int ASlot) const;
  // The row's slot, made on first use: for walking many rows with one look-up each.
  TQXDatSAggregateSlot& AggregateSlot(int APosition, int ASlot);
  // Nil while the row has no entry.
  TQXDatSAggregateSlot* FindAggregateSlot(int APosition, int ASlot) const;
  void PrefetchAggregate(int APosition) const {
    if (APosition >= 0 && APosition < GetCount()) FAggregateEntries.Prefetch(GetItemsI(APosition));
  }
  // A row that enters has no entry yet: one left by a former row at its address is dropped.
  void AddAggregatesRow(int APosition);
  void RemoveAggregatesRow(const TQXDatSObject* ARow) noexcept;

  // Every row that enters or leaves while slots are allocated is told to the entries (also
  // when a notice of the change fails).
  void AddObjectAt(TQXDatSObject* AObj, int AIndex) override;
  void RemoveAt(int AIndex, bool ANotDestroy = false) override;
  // A list that does not own its rows forgets them at once: their entries go with them.
  void Clear() override;

 protected:
  using TQXDatSRowListBase::TQXDatSRowListBase;
  void ExtractSilently(const TQXDatSObject* AObj) noexcept override;

 private:
  TQXDatSAggregateEntries FAggregateEntries;
  uint64_t FAggregateSlots = 0;
  int32_t FAggregateSlotUsed = 0;
};

// The rows of a table, owned by it, with the row identifiers they are given on entry.
class TQXDatSTableRowList : public TQXDatSRowListWithAggregates {
  QX_DATS_CLASS(TQXDatSTableRowList, TQXDatSRowListWithAggregates)
 public:
  TQXDatSTableRowList();
  explicit TQXDatSTableRowList(TQXDatSTable* ATable);

  using TQXDatSRowListBase::Add;
  // A new row from the values (defaults assigned), appended; answers the row.
  TQXDatSRow* Add(const TQXVariantArray& AValues);
  // Raised by one by every Clear.
  int GetResultSetNum() const;
  // The next row identifier to give.
  uint32_t GetLastRowID() const;
  // The row count when the current fetch began, -1 otherwise.
  int GetLastRowCount() const;
  void SetLastRowCount(int AValue);

  // A binary search by identifier while the identifiers ascend, else a linear one; -1 for a row
  // that is not in the list.
  int IndexOf(const TQXDatSObject* AObj) const override;
  void AddObjectAt(TQXDatSObject* AObj, int AIndex) override;
  // Appends a new row of a full fetch (the table in lmHavyFetching, its notices locked, its views
  // inactive until the load ends and rebuilds them): the row is checked and enters as Add would
  // have it, without the insertion notices, which the table would drop.
  void AddFetched(TQXDatSRow* ARow);
  void RemoveAt(int AIndex, bool ANotDestroy = false) override;
  void Clear() override;
  // Appends the stored rows; new rows then get identifiers past every loaded one. A row that
  // fails to load is removed and destroyed, and the error passes on.
  void InternalLoadFromStorage(TQXStorage* AStorage) override;

 private:
  friend class TQXDatSRow;
  void DoReordered() override;
  // Keeps the identifier order and the counter true for the row at AIndex, which holds its
  // identifier now.
  void NoteRowID(int AIndex);

  uint32_t FLastRowID = 0;
  int FLastRowCount = -1;
  bool FRowIDOrdered = true;
  int FResultSetNum = 0;
};

// The rows of a view in view order; the view does not own them.
// A row's packed sort key: words that order as the sort's leading values do (see
// TQXDatSMechSort::SortByKeys).
struct TQXDatSRowKey {
  uint64_t FWords[3];
};
// A view's keys, three times the size of its row references, in blocks a quarter of the size:
// a row moving across the view shifts as few of their bytes as the references'.
using TQXDatSRowKeys = TQXDatSBlockArray<TQXDatSRowKey, 11>;

// Packs rows' keys for a keyed row list; a column sort makes one each time it sorts.
class TQXDatSRowKeyPacker {
 public:
  virtual ~TQXDatSRowKeyPacker() = default;
  // The key of the row's values of AVersion.
  virtual void Pack(TQXDatSRow* ARow, TQXDatSRowVersion AVersion, TQXDatSRowKey& AKey) const = 0;
  // False once the table's columns or locale are no longer those the keys were packed by.
  virtual bool Fits() const = 0;
};

class TQXDatSViewRowList : public TQXDatSRowListWithAggregates {
  QX_DATS_CLASS(TQXDatSViewRowList, TQXDatSRowListWithAggregates)
 public:
  TQXDatSViewRowList();
  explicit TQXDatSViewRowList(TQXDatSView* AView);

  // The packed keys of the rows, in their order, while the sort that packed them keyed the list:
  // they follow every row that enters, leaves or moves; a reorder, a clear and a packer that no
  // longer fits drop them.
  void SetKeys(std::shared_ptr<const TQXDatSRowKeyPacker> APacker, TQXDatSRowKeys&& AKeys);
  void DropKeys();
  // Nil while the list holds no keys.
  const TQXDatSRowKeyPacker* GetKeyPacker() const;
  const TQXDatSRowKey& KeyAt(int AIndex) const { return FKeys[AIndex]; }
  // Packs the row at AIndex again, from its current values; AKey, where given, is their key
  // packed already by this list's packer.
  void UpdateKey(int AIndex, const TQXDatSRowKey* AKey = nullptr);
  void Move(int AFromIndex, int AToIndex);
  // A rebuild's rows: room for up to ACount more, then each appended as AddObject appends it.
  void ReserveRows(int ACount);
  void AppendRow(TQXDatSRow* ARow);

  void AddObjectAt(TQXDatSObject* AObj, int AIndex) override;
  void RemoveAt(int AIndex, bool ANotDestroy = false) override;
  void Clear() override;

 protected:
  void ExtractSilently(const TQXDatSObject* AObj) noexcept override;
  void DoReordered() override;
  // The keys are dropped: a copy brings rows the keys do not describe.
  void DoForgetting(int AFrom) override;

 private:
  std::shared_ptr<const TQXDatSRowKeyPacker> FKeyPacker;
  TQXDatSRowKeys FKeys;
  // Set while a move passes through the list's reorder hook.
  bool FMoving = false;
};

// The child rows of a parent row's row-set or cursor column. Changing the list changes the rows'
// parent links; the rows belong to the child table's row list.
class TQXDatSNestedRowList : public TQXDatSRowListBase {
  QX_DATS_CLASS(TQXDatSNestedRowList, TQXDatSRowListBase)
 public:
  TQXDatSNestedRowList();
  explicit TQXDatSNestedRowList(TQXDatSRow* AParentRow);

  void AddObjectAt(TQXDatSObject* AObj, int AIndex) override;
  void RemoveAt(int AIndex, bool ANotDestroy = false) override;
};

}  // namespace Quonix
