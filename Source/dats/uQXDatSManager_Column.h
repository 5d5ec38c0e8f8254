// Part of uQXDatSManager.h (include that header): columns, the column list with the row layout,
// column sublists and the expression data source over one row of a table.
#pragma once

#include "uQXDatSManager_Object.h"
#include "uQXStanExpr.h"

namespace Quonix {

// The size of one reference slot in a row: a dtObject reference, an invariant (nested-row)
// reference. Every size and offset of the row layout that holds a reference is derived from it.
inline constexpr uint32_t C_QX_DatSSlotSize = sizeof(void*);
// An out-of-line value's slot: the block's 32-bit reference in the table's arena, then the
// value's length as a 32-bit number.
inline constexpr uint32_t C_QX_DatSBlobSlotSize = 2 * sizeof(uint32_t);

// A typed column of a table: data type with size, precision and scale, attributes and options,
// an optional auto-increment counter and expression, and the description of the database column
// it comes from. Setters that change the row layout check the table first (error 38 while it has
// rows) and report snColumnDefChanged.
class TQXDatSColumn : public TQXDatSBindedObject {
  QX_DATS_CLASS(TQXDatSColumn, TQXDatSBindedObject)
 public:
  TQXDatSColumn() = default;
  TQXDatSColumn(const String& AName, TQXDataType AType, const String& AExpression = String());

  static bool IsAutoIncrementType(TQXDataType AValue);

  TQXDatSColumnList* GetColumnList() const;
  TQXDataType GetDataType() const { return FDataType; }
  void SetDataType(TQXDataType AValue);
  // Characters for dtAnsiString and dtWideString, bytes for dtByteString.
  uint32_t GetSize() const { return FSize; }
  void SetSize(uint32_t AValue);
  int GetPrecision() const;
  void SetPrecision(int AValue);
  int GetScale() const { return FScale; }
  void SetScale(int AValue);
  TQXDataAttributes GetAttributes() const { return FAttributes; }
  void SetAttributes(TQXDataAttributes AValue);
  TQXDataOptions GetOptions() const;
  void SetOptions(TQXDataOptions AValue);
  bool GetAutoIncrement() const;
  void SetAutoIncrement(bool AValue);
  bool GetServerAutoIncrement() const;
  void SetServerAutoIncrement(bool AValue);
  int GetAutoIncrementSeed() const;
  void SetAutoIncrementSeed(int AValue);
  int GetAutoIncrementStep() const;
  void SetAutoIncrementStep(int AValue);
  String GetCaption() const;
  void SetCaption(const String& AValue);
  String GetExpression() const;
  void SetExpression(const String& AValue);
  IPtr<IQXStanExpressionEvaluator> GetEvaluator() const;
  void SetEvaluator(IQXStanExpressionEvaluator* AValue);
  bool GetAllowDBNull() const;
  void SetAllowDBNull(bool AValue);
  bool GetReadOnly() const;
  void SetReadOnly(bool AValue);
  bool GetUnique() const;
  void SetUnique(bool AValue);

  // The definition as the source described it.
  TQXDataType GetSourceDataType() const;
  void SetSourceDataType(TQXDataType AValue);
  int GetSourcePrecision() const;
  void SetSourcePrecision(int AValue);
  int GetSourceScale() const;
  void SetSourceScale(int AValue);
  uint32_t GetSourceSize() const;
  void SetSourceSize(uint32_t AValue);
  String GetSourceDataTypeName() const;
  void SetSourceDataTypeName(const String& AValue);
  // A second name of the source type name (the source folder of a file column).
  String GetSourceDirectory() const;
  void SetSourceDirectory(const String& AValue);
  String GetSourceGenerator() const;
  void SetSourceGenerator(const String& AValue);
  String GetOriginTabName() const;
  void SetOriginTabName(const String& AValue);
  String GetOriginColName() const;
  void SetOriginColName(const String& AValue);

  // Bytes the column takes in a row buffer (error 3 for dtUnknown).
  uint32_t GetStorageSize() const;
  int GetDisplayWidth() const;
  TQXDatSTable* GetNestedTable() const;
  TQXDatSColumn* GetParentColumn() const;
  // The stored values as the table's metadata callback adjusts them.
  String GetActualCaption() const;
  TQXDataOptions GetActualOptions() const;
  TQXDataAttributes GetActualAttributes() const;
  String GetActualOriginTabName() const;
  String GetActualOriginColName() const;
  String GetActualGenerator() const;

  void Assign(const TQXDatSObject* AObj) override;
  int GetIndex() const override;
  void Notify(const TQXDatSNotifyParam& AParam) override;
  using TQXDatSObject::Notify;
  void DoListInserted() override;
  void DoListRemoving() override;
  void InternalSaveToStorage(TQXStorage* AStorage) override;
  void InternalLoadFromStorage(TQXStorage* AStorage) override;

 private:
  friend class TQXDatSColumnList;
  // Before a change: with ALayout the table's layout check (error 38 while it has rows).
  void DefinitionChanging(bool ALayout);
  // After a change: with ALayout the list's layout dropped; snColumnDefChanged with FParam2 1
  // when the row layout is affected, else 0.
  void DefinitionChanged(bool ALayout);
  // A new evaluator of AExpression as this column's default expression over its table.
  IPtr<IQXStanExpressionEvaluator> PrepareEvaluator(IQXStanExpressionParser* AParser,
                                                    const String& AExpression) const;
  IQXDatSTableMetadataCallback* GetMetadataCallback() const;

  int FIndex = -1;  // fixed by the layout; -1 without one
  TQXDataAttributes FAttributes{TQXDataAttribute::caAllowNull};
  bool FAutoIncrement = false;
  int FAutoIncrementSeed = 1;
  int FAutoIncrementStep = 1;
  String FCaption;
  TQXDataType FDataType = TQXDataType::dtUnknown;
  String FExpression;
  TQXDataOptions FOptions{TQXDataOption::coAllowNull, TQXDataOption::coInUpdate, TQXDataOption::coInWhere};
  int FPrecision = 0;
  uint32_t FSize = 0;
  IPtr<IQXStanExpressionEvaluator> FEvaluator;
  int FScale = 0;
  TQXDataType FSourceDataType = TQXDataType::dtUnknown;
  int FSourcePrecision = 0;
  int FSourceScale = 0;
  uint32_t FSourceSize = 0;
  String FSourceDataTypeName;
  String FOriginTabName;
  String FOriginColName;
  String FSourceGenerator;
};

// Where a fetched fixed-size value goes in a row's buffer: its column, slot and null bit
// (TQXDatSColumnList::GetFetchPlace, TQXDatSRow::SetFetchedFixed); for an out-of-line value also
// the shape of its block (GetFetchBlockPlace, TQXDatSRow::SetFetchedBlock).
struct TQXDatSFetchPlace {
  int Column = -1;
  uint32_t Offset = 0;
  uint32_t Size = 0;
  uint32_t NullOffset = 0;
  uint8_t NullMask = 0;
  // Of an out-of-line column: bytes per character and the terminator's bytes (0 otherwise).
  uint8_t CharSize = 0;
  uint8_t TermBytes = 0;
};

// The columns of a table and the row layout computed from them: value offsets, null bits,
// fetched marks, invariant (reference) slots and the sizes of a row object and a buffer.
class TQXDatSColumnList : public TQXDatSBindedList {
  QX_DATS_CLASS(TQXDatSColumnList, TQXDatSBindedList)
 public:
  TQXDatSColumnList();
  // CreateForTable.
  explicit TQXDatSColumnList(TQXDatSTable* ATable);

  int Add(TQXDatSColumn* AObj);
  TQXDatSColumn* Add(const String& AName, TQXDataType AType, const String& AExpression = String());
  // Appends the columns in their order as Add of each would, heard as one change: the list's
  // notices are raised for the last column alone (AppendNamed). The list takes the columns over:
  // on a clash of names (error 1) none is added and all are destroyed.
  void AddColumns(std::vector<std::unique_ptr<TQXDatSColumn>> AColumns);
  using TQXDatSNamedList::ClearUnheard;
  // Error 2 when missing.
  TQXDatSColumn* ColumnByName(const String& AName) const;
  TQXDatSColumn* GetItemsS(const String& AName) const { return ColumnByName(AName); }
  TQXDatSColumn* GetItemsI(int AIndex) const {
    return static_cast<TQXDatSColumn*>(TQXDatSList::GetItemsI(AIndex));
  }

  // The counter of an auto-increment column (the last value handed out), else 0. Counters are
  // 64-bit, so dtInt64 and dtUInt64 columns count past 2^31.
  int64_t GetCurrValues(int AIndex) const;
  // The counter AIndex hands out next time: advanced by the column's step and answered.
  int64_t NextAutoInc(int AIndex);
  uint16_t GetInlineDataSize() const;
  void SetInlineDataSize(uint16_t AValue);
  void CheckUpdateLayout(uint32_t ARowSize);
  void UpdateLayout(uint32_t ARowSize);
  void TerminateLayout();
  // The buffer size: the values, then a null bit per column.
  uint32_t GetStorageSize() const {
    QX_ASSERT(GetHasLayout());
    return FDataOffsets.back() + static_cast<uint32_t>((GetCount() + 7) / 8);
  }
  void FixAutoIncs(TQXDatSRow* ARow);
  TQXDatSColumnThings GetHasThings() const { return FHasThings; }
  TQXDatSColumnsCalculateEvent GetOnCalcColumns() const;
  void SetOnCalcColumns(TQXDatSColumnsCalculateEvent AValue);
  int GetParentRowRefCol() const;
  int GetParentCol() const;
  TQXMemPool* GetRowsPool() const;
  TQXMemPool* GetBuffsPool() const;

  // The layout, valid while one exists (GetHasLayout). Values are packed without padding, so a
  // value at its offset may be unaligned: read and write it with memcpy.
  bool GetHasLayout() const { return !FDataOffsets.empty(); }
  // Byte offset of a column's value in a buffer; AIndex = Count gives the end of the data area.
  uint32_t GetDataOffsets(int AIndex) const { return FDataOffsets[static_cast<size_t>(AIndex)]; }
  // The bytes a column's value takes in a buffer (its StorageSize: values lie back to back).
  uint32_t GetSlotSizes(int AIndex) const { return GetDataOffsets(AIndex + 1) - GetDataOffsets(AIndex); }
  uint32_t GetNullOffsets(int AIndex) const { return FNullOffsets[static_cast<size_t>(AIndex)]; }
  uint8_t GetNullMasks(int AIndex) const { return FNullMasks[static_cast<size_t>(AIndex)]; }
  // A column's type as the layout has it (a change of type drops the layout): a value read asks
  // it without reaching the column object.
  TQXDataType GetLaidDataType(int AIndex) const { return FLaidDataTypes[static_cast<size_t>(AIndex)]; }
  // Whether ABuffer's null bit of column AIndex marks a value (a set bit is a value); a
  // reference column's answer lies in its row, not in the bit (TQXDatSRow::GetIsNull).
  bool HoldsValue(const void* ABuffer, int AIndex) const {
    return (static_cast<const uint8_t*>(ABuffer)[GetNullOffsets(AIndex)] & GetNullMasks(AIndex)) != 0;
  }
  // The place of a column whose fetched value is copied into its slot as it comes (no
  // out-of-line block, inline text, reference, Boolean or object); false for other columns. A
  // fetch takes the places of its columns once, while the layout stays as it is.
  bool GetFetchPlace(int AIndex, TQXDatSFetchPlace& APlace) const;
  // The place of a column whose values live in out-of-line blocks; false for other columns.
  bool GetFetchBlockPlace(int AIndex, TQXDatSFetchPlace& APlace) const;
  // Whether two buffers' slots of out-of-line column AIndex name one block: then both hold the
  // same value (row versions share a block until one of them is written, which takes its own).
  bool SameBlock(const void* ABufferA, const void* ABufferB, int AIndex) const;
  // The places of every out-of-line column, in column order, while the layout stays; and whether
  // a column holds object references. The buffer walks (copies, releases) go by these.
  const std::vector<TQXDatSFetchPlace>& GetBlockPlaces() const { return FBlockPlaces; }
  bool GetHasObjects() const { return FHasObjects; }
  // Where the fetched marks begin in a row object and how many bytes they take.
  int GetFetchedOffset() const { return FFetchedOffset; }
  int GetFetchedSize() const { return FFetchedSize; }
  // Where the invariant slots begin in a row object (-1 without invariant columns), their total
  // size, their number, and the slot of an invariant column (-1 for other columns).
  int GetInvariantOffset() const { return FInvariantOffset; }
  int GetInvariantSize() const { return FInvariantSize; }
  int GetInvariants() const { return FInvariants; }
  int GetInvariantMap(int AIndex) const;
  // Where a row's own buffer begins in its block: past the row object's declared fields, the
  // marks and the slots, at a multiple of 8: texts read in place need an even address, and values
  // at odd ones cost twice the time of a fetch, edit and post (the rows pool's item size).
  uint32_t GetRowSize() const { return FRowSize; }

  void AddObjectAt(TQXDatSObject* AObj, int AIndex) override;
  void RemoveAt(int AIndex, bool ANotDestroy = false) override;
  // A move changes the columns' order, which definitions report, and the layout (slots lie in
  // the columns' order): refused while the table has rows (error 38), else the layout goes.
  void DoReordered() override;
  void Assign(const TQXDatSObject* AObj) override;
  void HandleNotification(const TQXDatSNotifyParam& AParam) override;
  // Consumes snColumnDefChanged of its columns (each drops an affected layout itself); any
  // other notice goes on as usual.
  void Notify(const TQXDatSNotifyParam& AParam) override;
  using TQXDatSObject::Notify;
  void InternalSaveToStorage(TQXStorage* AStorage) override;
  void InternalLoadFromStorage(TQXStorage* AStorage) override;

  // The types whose value lives in the row object, the same in every version, not in buffers.
  static bool IsInvariantType(TQXDataType AType) {
    return Ord(AType) >= Ord(TQXDataType::dtRowSetRef) && Ord(AType) <= Ord(TQXDataType::dtParentRowRef);
  }

 protected:
  TClass GetMemberClass() const override;

 private:
  friend class TQXDatSColumn;
  void CheckLayoutChanging() const;
  void BuildLayout(uint32_t ARowSize);

  std::vector<int64_t> FAutoIncs;        // per column; only with ctAutoIncs
  std::vector<uint32_t> FDataOffsets;    // Count + 1 entries; empty: no layout
  std::vector<uint32_t> FNullOffsets;
  std::vector<uint8_t> FNullMasks;
  std::vector<TQXDataType> FLaidDataTypes;
  int FFetchedOffset = 0;
  int FFetchedSize = 0;
  std::vector<int> FInvariantMap;        // per column; only with invariant columns
  int FInvariantOffset = -1;
  int FInvariantSize = 0;
  int FInvariants = 0;
  uint32_t FRowSize = 0;
  int FParentRowRefCol = -1;
  int FParentCol = -1;
  TQXDatSColumnThings FHasThings;
  std::vector<TQXDatSFetchPlace> FBlockPlaces;
  bool FHasObjects = false;
  TQXDatSColumnsCalculateEvent FOnCalcColumns;
  uint16_t FInlineDataSize = 1000;
  std::unique_ptr<TQXMemPool> FRowsPool;
  std::unique_ptr<TQXMemPool> FBuffsPool;
};

// An ordered subset of a table's columns, filled from ";"-separated names that may carry
// ":A", ":D" or ":N" options. Not part of the object tree.
class TQXDatSColumnSublist : public TObject {
  QX_CLASS(TQXDatSColumnSublist, TObject)
 public:
  TQXDatSColumnSublist() = default;

  // AObject is a data-store object with a table; "*" takes every column. Error 2 for a name
  // without a column.
  void Fill(TQXDatSObject* AObject, const String& AFields, TQXDatSColumnSublist* ADescendingColumnList = nullptr,
            TQXDatSColumnSublist* ACaseInsensitiveColumnList = nullptr);
  void Clear();
  int Add(TQXDatSColumn* AColumn);
  int GetCount() const;
  TQXDatSColumn* GetItemsI(int AIndex) const;
  TQXDatSColumn* GetItemsS(const String& AName) const;
  int IndexOf(const TQXDatSColumn* AColumn) const;
  int IndexOfName(const String& AName) const;
  TQXDatSColumn* FindColumn(const String& AName) const;
  const String& GetNames() const;
  // The first ACount columns equal AList's (-1: all of AList; -2: also of equal length).
  bool Matches(const TQXDatSColumnSublist* AList, int ACount) const;
  // True when a metadata notice removed or renamed one of its columns: the holder refills it.
  bool HandleNotification(const TQXDatSNotifyParam& AParam) const;

 private:
  TQXDatSColumnArray FArray;
  String FNames;
};

// The columns of one table as the variables of an expression, read from and written to its
// current row (positioned by the caller).
// Numbers and texts of the row are also handed out by reference (TQXExpressionRawAccess).
class TQXDatSTableExpressionDS : public TInterfacedObject,
                                 public virtual IQXStanExpressionDataSource,
                                 public TQXExpressionRawAccess {
  QX_CLASS(TQXDatSTableExpressionDS, TInterfacedObject)
  QX_INTERFACES(TInterfacedObject, IQXStanExpressionDataSource)
 public:
  explicit TQXDatSTableExpressionDS(TQXDatSTable* ATable);

  int GetVarIndex(const String& AName) override;
  TQXDataType GetVarType(int AIndex) override;
  TQXExpressionScopeKind GetVarScope(int AIndex) override;
  Variant GetVarData(int AIndex) override;
  void SetVarData(int AIndex, const Variant& AValue) override;
  Variant GetSubAggregateValue(int AIndex) override;
  void* GetPosition() override;
  void SetPosition(void* AValue) override;
  int GetRowNum() override;
  String GetDatabase() override;
  String GetUser() override;
  void GetVarRaw(int AIndex, TQXExpressionRawValue& AValue) override;

 private:
  TQXDatSTable* FTable;  // not owned: the table outlives the expressions of its columns
  TQXDatSRow* FRow = nullptr;
};

}  // namespace Quonix
