/*
 * Matches result-set columns to the mappings of a table adapter and resolves the names each
 * mapping leaves open. The Find, Lookup and Remove overloads all end in FindIf, which asks each
 * mapping in turn through MatchRecordSetColumn. Whatever concerns a local column goes through the
 * one access object installed with QXDAptSetDatSAccess, so this code needs no knowledge of the
 * local data engine's classes. Changes to a mapping are counted in the collection's version, from
 * which users of the mappings can tell that something derived from them is out of date.
 */
#include "uQXDAptColumn.h"

#include <atomic>

#include "RtlFormat.h"
#include "uQXStanUtil.h"

namespace Quonix {

namespace {

// Readers take the pointer without a lock. The acquire loads pair with the exchange below, so a
// thread that sees a new access also sees the object fully built.
std::atomic<const TQXDAptDatSAccess*> GDatSAccess{nullptr};

bool SameName(const String& AName1, const String& AName2) { return QXCompareText(AName1, AName2) == 0; }

}  // namespace

const TQXDAptDatSAccess* QXDAptSetDatSAccess(const TQXDAptDatSAccess* AAccess) {
  // Returning the previous access in the same atomic step lets a caller put it back later without
  // losing an installation in between.
  return GDatSAccess.exchange(AAccess, std::memory_order_acq_rel);
}

Variant QXDAptColumnToVar(TQXDatSColumn* AColumn) {
  // Only the address travels: the variant neither owns the column nor keeps it alive, so the
  // column must outlive its use.
  return Variant(static_cast<int64_t>(reinterpret_cast<intptr_t>(AColumn)));
}

TQXDatSColumn* QXDAptVarToColumn(const Variant& AValue) {
  if (VarIsClear(AValue) || VarIsNull(AValue)) return nullptr;
  return reinterpret_cast<TQXDatSColumn*>(static_cast<intptr_t>(AValue.AsInt64()));
}

// ---------------------------------------------------------------------------------------------
// TQXDAptColumnMapping

const TPropTable& TQXDAptColumnMapping::StaticPropTable() {
  using T = TQXDAptColumnMapping;
  // Built once, on first use. The getters of the update and local names answer the fall-back, so
  // the Stored functions look at the raw fields; otherwise a copy of the source name would be
  // saved as if it had been set.
  static const TPropTable table = [] {
    TPropTable t(nullptr);
    TPropTableBuilder<T>(t)
        .Prop(u"SourceColumnName", &T::GetSourceColumnName, &T::SetSourceColumnName).Default(u"")
        .Prop(u"SourceColumnID", &T::GetSourceColumnID, &T::SetSourceColumnID).Default(-1)
        .Prop(u"UpdateColumnName", &T::GetUpdateColumnName, &T::SetUpdateColumnName)
        .Stored(&T::IsUpdateColumnNameStored)
        .Prop(u"DatSColumnName", &T::GetDatSColumnName, &T::SetDatSColumnName).Stored(&T::IsDatSColumnNameStored);
    return t;
  }();
  return table;
}

void TQXDAptColumnMapping::Assign(TPersistent* ASource) {
  if (auto* src = dynamic_cast<TQXDAptColumnMapping*>(ASource)) {
    // Copies the raw fields, so an unset name stays unset and goes on following the source name.
    // Going around the setters also gives one change notice instead of one for each property.
    FDatSColumnName = src->FDatSColumnName;
    FSourceColumnID = src->FSourceColumnID;
    FSourceColumnName = src->FSourceColumnName;
    FUpdateColumnName = src->FUpdateColumnName;
    Changed(false);
    return;
  }
  TCollectionItem::Assign(ASource);
}

// Position 3 with local name "ID" shows as "[3] -> ID". A source name "ID" alone shows as "ID ->
// ID", because the local name falls back to it. With neither name nor position the inherited text
// is used.
String TQXDAptColumnMapping::GetDisplayName() const {
  String result = FSourceColumnName;
  if (result.empty() && FSourceColumnID != -1) result = Format(u"[%d]", {FSourceColumnID});
  if (!result.empty()) {
    const String datSName = GetDatSColumnName();
    if (!datSName.empty()) result += u" -> " + datSName;
    return result;
  }
  return TCollectionItem::GetDisplayName();
}

void TQXDAptColumnMapping::SetSourceColumnName(const String& AValue) {
  FSourceColumnName = AValue;
  // Only a real name displaces the position: clearing the name of a mapping at position 2 leaves
  // it at 2.
  if (!AValue.empty()) FSourceColumnID = -1;
  Changed(false);
}

void TQXDAptColumnMapping::SetSourceColumnID(int AValue) {
  FSourceColumnID = AValue;
  // Likewise, setting -1 removes the position and leaves the name as it is.
  if (AValue >= 0) FSourceColumnName.clear();
  Changed(false);
}

String TQXDAptColumnMapping::GetDatSColumnName() const {
  // Empty when the mapping has only a position, so callers must be ready for no name at all.
  return FDatSColumnName.empty() ? FSourceColumnName : FDatSColumnName;
}

String TQXDAptColumnMapping::GetUpdateColumnName() const {
  return FUpdateColumnName.empty() ? FSourceColumnName : FUpdateColumnName;
}

TQXDAptColumnMappings* TQXDAptColumnMapping::GetMappings() const {
  return static_cast<TQXDAptColumnMappings*>(GetCollection());
}

// Looks the column up on each call and keeps nothing, so a changed name, table or access takes
// effect at once.
TQXDatSColumn* TQXDAptColumnMapping::GetDatSColumn() const {
  const TQXDAptDatSAccess* access = GDatSAccess.load(std::memory_order_acquire);
  TQXDAptColumnMappings* mappings = GetMappings();
  const String name = GetDatSColumnName();
  if (!access || !mappings || !mappings->GetDatSTable() || name.empty()) return nullptr;
  return access->FindColumn(mappings->GetDatSTable(), name);
}

bool TQXDAptColumnMapping::MatchRecordSetColumn(const Variant& AColumn, TQXPhysNameKind AKind) const {
  switch (AKind) {
    case TQXPhysNameKind::nkID:
      // The variant is tested before the conversion, so a missing value is not taken for a
      // position.
      return !VarIsClear(AColumn) && !VarIsNull(AColumn) && MatchRecordSetColumn(AColumn.AsInteger());
    case TQXPhysNameKind::nkSource:
    case TQXPhysNameKind::nkDatS:
      return MatchName(VarToStr(AColumn), AKind);
    case TQXPhysNameKind::nkObj:
      return MatchRecordSetColumn(QXDAptVarToColumn(AColumn));
    default:
      return false;
  }
}

bool TQXDAptColumnMapping::MatchRecordSetColumn(int AColumnID) const { return AColumnID == FSourceColumnID; }

bool TQXDAptColumnMapping::MatchName(const String& AColumnName, TQXPhysNameKind AKind) const {
  switch (AKind) {
    case TQXPhysNameKind::nkSource:
      return SameName(AColumnName, FSourceColumnName);
    case TQXPhysNameKind::nkDatS:
      return SameName(AColumnName, GetDatSColumnName());
    default:
      return false;
  }
}

bool TQXDAptColumnMapping::MatchRecordSetColumn(TQXDatSColumn* AColumn) const {
  // A nil column is no identification: it must not match the mappings that have no local column.
  if (!AColumn) return false;
  // Goes from the surest identification to the weakest: the very same column, then position,
  // source name and local name. The last three do not look at the table, so a column of another
  // table can match as well.
  if (AColumn == GetDatSColumn()) return true;
  const TQXDAptDatSAccess* access = GDatSAccess.load(std::memory_order_acquire);
  if (!access) return false;
  // -1 means unknown on both sides; without the first test two unknown positions would count as
  // equal. The empty-name tests below serve the same purpose.
  if (FSourceColumnID != -1 && FSourceColumnID == access->GetColumnSourceID(AColumn)) return true;
  if (!FSourceColumnName.empty() && SameName(FSourceColumnName, access->GetColumnSourceName(AColumn)))
    return true;
  const String datSName = GetDatSColumnName();
  return !datSName.empty() && SameName(datSName, access->GetColumnName(AColumn));
}

// ---------------------------------------------------------------------------------------------
// TQXDAptColumnMappings

TQXDAptColumnMappings::TQXDAptColumnMappings(TPersistent* AOwner)
    : TCollection(TQXDAptColumnMapping::StaticClass()), FOwner(AOwner) {}

TQXDAptColumnMappings::~TQXDAptColumnMappings() {
  // Clears the items here, while this class's part of the object still exists and the items can
  // reach it as their collection. With the owner reset first, GetOwner answers nil meanwhile.
  FOwner = nullptr;
  Clear();
}

TQXDAptColumnMapping* TQXDAptColumnMappings::GetItems(int AIndex) const {
  // The cast holds because the constructor gives the collection TQXDAptColumnMapping as its item
  // class.
  return static_cast<TQXDAptColumnMapping*>(TCollection::GetItems(AIndex));
}

TQXDAptColumnMapping* TQXDAptColumnMappings::Add(const String& ASourceColumnName, const String& ADatSColumnName,
                                                 const String& AUpdateColumnName) {
  auto* mapping = static_cast<TQXDAptColumnMapping*>(TCollection::Add());
  // The setters run on an item already in the collection, so each of them is counted as a change.
  // For a mapping by position, pass an empty source name and set the position on the result.
  mapping->SetSourceColumnName(ASourceColumnName);
  mapping->SetDatSColumnName(ADatSColumnName);
  mapping->SetUpdateColumnName(AUpdateColumnName);
  return mapping;
}

// A linear scan behind every search, so Find, Lookup and Remove agree on which of several matching
// mappings is meant.
int TQXDAptColumnMappings::FindIf(const std::function<bool(const TQXDAptColumnMapping&)>& AMatch) const {
  for (int i = 0; i < GetCount(); ++i)
    if (AMatch(*GetItems(i))) return i;
  return -1;
}

int TQXDAptColumnMappings::Find(const Variant& AColumn, TQXPhysNameKind AKind) const {
  return FindIf([&](const TQXDAptColumnMapping& m) { return m.MatchRecordSetColumn(AColumn, AKind); });
}

int TQXDAptColumnMappings::Find(int AColumnID) const {
  return FindIf([&](const TQXDAptColumnMapping& m) { return m.MatchRecordSetColumn(AColumnID); });
}

int TQXDAptColumnMappings::Find(TQXDatSColumn* AColumn) const {
  return FindIf([&](const TQXDAptColumnMapping& m) { return m.MatchRecordSetColumn(AColumn); });
}

TQXDAptColumnMapping* TQXDAptColumnMappings::Lookup(const Variant& AColumn, TQXPhysNameKind AKind) const {
  const int i = Find(AColumn, AKind);
  return i >= 0 ? GetItems(i) : nullptr;
}

TQXDAptColumnMapping* TQXDAptColumnMappings::Lookup(int AColumnID) const {
  const int i = Find(AColumnID);
  return i >= 0 ? GetItems(i) : nullptr;
}

TQXDAptColumnMapping* TQXDAptColumnMappings::Lookup(TQXDatSColumn* AColumn) const {
  const int i = Find(AColumn);
  return i >= 0 ? GetItems(i) : nullptr;
}

void TQXDAptColumnMappings::RemoveAt(int AIndex) {
  // Takes the result of Find directly; -1 for no match ends here and does not reach Delete.
  if (AIndex >= 0) Delete(AIndex);
}

// The item does not matter, only that something changed. Compare versions for being different; one
// operation may raise the number by more than one.
void TQXDAptColumnMappings::Update(TCollectionItem*) { ++FVersion; }

void TQXDAptColumnMappings::Remove(const Variant& AColumn, TQXPhysNameKind AKind) {
  RemoveAt(Find(AColumn, AKind));
}

void TQXDAptColumnMappings::Remove(int AColumnID) { RemoveAt(Find(AColumnID)); }

void TQXDAptColumnMappings::Remove(TQXDatSColumn* AColumn) { RemoveAt(Find(AColumn)); }

// ---------------------------------------------------------------------------------------------

void QXGetRecordSetColumnInfo(const TQXDAptColumnMapping* AMapping, int& ASourceID, String& ASourceName,
                              String& ADatSName, String& AUpdateName, TQXDatSColumn*& ADatSColumn) {
  // The caller fills its variables with defaults first. A mapping with only position 2 writes
  // ASourceID and leaves all three names alone; one with only source name "ID" writes "ID" into
  // all three names and leaves ASourceID alone.
  if (AMapping->GetSourceColumnID() != -1) ASourceID = AMapping->GetSourceColumnID();
  if (!AMapping->GetSourceColumnName().empty()) ASourceName = AMapping->GetSourceColumnName();
  if (String name = AMapping->GetDatSColumnName(); !name.empty()) ADatSName = std::move(name);
  if (String name = AMapping->GetUpdateColumnName(); !name.empty()) AUpdateName = std::move(name);
  if (TQXDatSColumn* column = AMapping->GetDatSColumn()) ADatSColumn = column;
}

}  // namespace Quonix
