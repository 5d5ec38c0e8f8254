// Column mappings of a table adapter: which result-set column (by position or by name) feeds which
// local column, and under which name the column is written back. Without a mapping a result-set
// column lands in the local column of the same name and is written back under that name.
#pragma once

#include <functional>

#include "RtlClasses.h"
#include "RtlTypInfo.h"
#include "RtlVariant.h"
#include "uQXPhysIntf.h"

namespace Quonix {

class TQXDAptColumnMappings;

// What the mappings read of the local data engine's tables and columns. The local data engine
// installs its access when it starts; until then no local column is found.
class TQXDAptDatSAccess {
 public:
  virtual ~TQXDAptDatSAccess() = default;
  // The table's column of that name, looked up through the table's column list; nil when absent.
  virtual TQXDatSColumn* FindColumn(TQXDatSTable* ATable, const String& AName) const = 0;
  virtual String GetColumnName(TQXDatSColumn* AColumn) const = 0;
  // The column's position in the result set, -1 when unknown.
  virtual int GetColumnSourceID(TQXDatSColumn* AColumn) const = 0;
  virtual String GetColumnSourceName(TQXDatSColumn* AColumn) const = 0;
};

// Installs the access (not owned; nil removes it) and answers the previous one.
const TQXDAptDatSAccess* QXDAptSetDatSAccess(const TQXDAptDatSAccess* AAccess);

// A local column as an nkObj identification travels in a variant: its address as a 64-bit
// integer.
Variant QXDAptColumnToVar(TQXDatSColumn* AColumn);
TQXDatSColumn* QXDAptVarToColumn(const Variant& AValue);

// One mapping. Position and name exclude each other: setting a position of 0 or more clears the
// name, setting a non-empty name sets the position to -1.
class TQXDAptColumnMapping : public TCollectionItem {
  QX_COLLECTION_ITEM_CLASS(TQXDAptColumnMapping, TCollectionItem)
  QX_PUBLISHED()
 public:
  explicit TQXDAptColumnMapping(TCollection* ACollection) : TCollectionItem(ACollection) {}

  void Assign(TPersistent* ASource) override;
  // The source column name, or "[position]" when only a position is set, followed by " -> " and
  // the local column name when there is one.
  String GetDisplayName() const override;

  // The identification of a result-set column, by the name kind: nkID a position, nkSource a
  // name in the result set, nkDatS a local column name, nkObj a local column (see
  // QXDAptColumnToVar). Names compare without regard to case; nkDefault never matches, and Null or
  // Unassigned never match by position.
  bool MatchRecordSetColumn(const Variant& AColumn, TQXPhysNameKind AKind) const;
  bool MatchRecordSetColumn(int AColumnID) const;
  bool MatchRecordSetColumn(TQXDatSColumn* AColumn) const;

  // The local column of the collection's table named GetDatSColumnName; nil when the name is
  // empty, the collection has no table or the table has no such column.
  TQXDatSColumn* GetDatSColumn() const;
  TQXDAptColumnMappings* GetMappings() const;

  // Properties, in their stored order. The update and local names are stored only when set: their
  // fall-back follows the source name.
  const String& GetSourceColumnName() const { return FSourceColumnName; }
  void SetSourceColumnName(const String& AValue);
  int GetSourceColumnID() const { return FSourceColumnID; }
  void SetSourceColumnID(int AValue);
  // The stored name, or the source column name when it is empty.
  String GetUpdateColumnName() const;
  void SetUpdateColumnName(const String& AValue) {
    FUpdateColumnName = AValue;
    Changed(false);
  }
  String GetDatSColumnName() const;
  void SetDatSColumnName(const String& AValue) {
    FDatSColumnName = AValue;
    Changed(false);
  }

 private:
  // nkSource and nkDatS; other kinds never match.
  bool MatchName(const String& AColumnName, TQXPhysNameKind AKind) const;
  bool IsUpdateColumnNameStored() const { return !FUpdateColumnName.empty(); }
  bool IsDatSColumnNameStored() const { return !FDatSColumnName.empty(); }

  String FDatSColumnName;
  int FSourceColumnID = -1;
  String FSourceColumnName;
  String FUpdateColumnName;
};

// The mappings of one table adapter. Lookups go by the same identifications as
// TQXDAptColumnMapping::MatchRecordSetColumn; the first match in collection order wins.
class TQXDAptColumnMappings : public TCollection {
  QX_CLASS(TQXDAptColumnMappings, TCollection)
 public:
  explicit TQXDAptColumnMappings(TPersistent* AOwner);
  ~TQXDAptColumnMappings() override;

  TPersistent* GetOwner() const override { return FOwner; }
  void SetOwner(TPersistent* AValue) { FOwner = AValue; }
  TQXDAptColumnMapping* GetItems(int AIndex) const;
  void SetItems(int AIndex, TQXDAptColumnMapping* AValue) { TCollection::SetItems(AIndex, AValue); }
  // The local table the mappings name (not owned); the table adapter sets it.
  TQXDatSTable* GetDatSTable() const { return FDatSTable; }
  void SetDatSTable(TQXDatSTable* AValue) { FDatSTable = AValue; }
  // Counts the changes to the mappings: one added, removed, moved or assigned, or a name or
  // position of one set (what the statements built from them depend on).
  uint64_t GetVersion() const { return FVersion; }

  // Appends a mapping by source name with the two other names as given.
  TQXDAptColumnMapping* Add(const String& ASourceColumnName, const String& ADatSColumnName = String(),
                            const String& AUpdateColumnName = String());
  // The index of the first matching mapping, or -1.
  int Find(const Variant& AColumn, TQXPhysNameKind AKind) const;
  int Find(int AColumnID) const;
  int Find(TQXDatSColumn* AColumn) const;
  // The first matching mapping, or nil.
  TQXDAptColumnMapping* Lookup(const Variant& AColumn, TQXPhysNameKind AKind) const;
  TQXDAptColumnMapping* Lookup(int AColumnID) const;
  TQXDAptColumnMapping* Lookup(TQXDatSColumn* AColumn) const;
  // Deletes the first matching mapping; nothing when none matches.
  void Remove(const Variant& AColumn, TQXPhysNameKind AKind);
  void Remove(int AColumnID);
  void Remove(TQXDatSColumn* AColumn);

 private:
  int FindIf(const std::function<bool(const TQXDAptColumnMapping&)>& AMatch) const;
  void RemoveAt(int AIndex);

  void Update(TCollectionItem* AItem) override;

  TQXDatSTable* FDatSTable = nullptr;
  TPersistent* FOwner;
  uint64_t FVersion = 0;
};

// Writes what the mapping has into the caller's variables: the position when it is not -1, the
// source name when not empty, GetDatSColumnName and GetUpdateColumnName when not empty,
// GetDatSColumn when not nil. The others keep the caller's values (its defaults).
void QXGetRecordSetColumnInfo(const TQXDAptColumnMapping* AMapping, int& ASourceID, String& ASourceName,
                              String& ADatSName, String& AUpdateName, TQXDatSColumn*& ADatSColumn);

}  // namespace Quonix
