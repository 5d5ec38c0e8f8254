// The PostgreSQL command's result side: column descriptions (composites as nested rows, arrays as
// nested row sets, flat fixed-size arrays such as point as one nested row of element columns),
// origins and keys from the catalog, the description stack the base's define step walks, and the
// fetch of rows, nested rows, large objects and metadata rows into local tables.
#include <algorithm>
#include <cstring>

#include "RtlString.h"
#include "uQXDatSManager.h"
#include "uQXPhysManager_Fetch.h"
#include "uQXPhysPG.h"
#include "uQXPhysPG_Internal.h"

namespace Quonix {

using namespace PgCommand;

namespace {

using A = TQXDataAttribute;
using MK = TQXPhysMetaInfoKind;

// A null AType, meaning no type object was found, counts as not complex, so DescribeType maps such
// a column by its OID alone.
bool IsComplex(const TPgType* AType) {
  return AType && (AType->GetAttrs().Contains(TPgTypeAttr::paRecord) || AType->GetAttrs().Contains(TPgTypeAttr::paArray));
}

// Columns of these three types hold child rows in place of a value, so ResolveDestTypes applies no
// type mapping to them. FetchColumn must have a branch for each.
bool IsNestedType(T AType) {
  return AType == T::dtRowRef || AType == T::dtRowSetRef || AType == T::dtArrayRef;
}

// The columns of the table-fields layout the driver fills itself from the type OID.
enum : int {
  // Zero-based positions, as GetData and SetData take them. They also index FColInfos in
  // FetchTableFieldsRow, so the query's columns must stay in layout order.
  CTFSchema = 2, CTFDataType = 6, CTFTypeName = 7, CTFAttributes = 8, CTFPrecision = 9, CTFScale = 10, CTFLength = 11
};
// The procedure name and overload columns of the procedures layout.
enum : int { CPRName = 4, CPROverload = 5 };

}  // namespace

// =============================================================================================
// Column descriptions

bool TQXPhysPgCommand::InternalUseStandardMetadata() { return !GetPgConnection()->GetExtendedMetadata(); }

// A metadata query never asks the catalog about its own columns: the kind must be mkNone. Beyond
// that, both the fiMeta fetch item and the connection's setting are required.
bool TQXPhysPgCommand::UseExtendedMetadata() {
  return FMetaInfoKind == MK::mkNone && FetchOptions()->GetItems().Contains(TQXFetchItem::fiMeta) &&
         GetPgConnection()->GetExtendedMetadata();
}

// Describes the columns once per result. A statement without result fields is left undescribed,
// and a later call does nothing until DestroyColInfos has emptied the list.
void TQXPhysPgCommand::CheckColInfos() {
  if (FStmt->GetFields()->GetCount() > 0 && FBaseRecInfo.FColInfos.empty()) CreateColInfos();
}

void TQXPhysPgCommand::DestroyColInfos() {
  // The nested levels go with their columns.
  FBaseRecInfo.FColInfos.clear();
  // FInfoStack and FCurrentRecInfo are raw pointers that may point into the nested levels just
  // freed. They have to be reset together with the columns, or the next describe walk would follow
  // dangling pointers.
  FBaseRecInfo.FColIndex = 0;
  FBaseRecInfo.FTargetTable = nullptr;
  FBaseRecInfo.FTargets.clear();
  FInfoStack.clear();
  FCurrentRecInfo = &FBaseRecInfo;
}

// Fills the source type, length and attributes of one column or member. Plain types go through
// OidToDataType; composites and arrays get a reference type and then a nested level of their own.
// DescribeMembers calls back here for each member, so an array of composites ends up two levels
// deep. Note the parameter order: scale comes before precision.
void TQXPhysPgCommand::DescribeType(TQXPgColInfoRec& AInfo, TPgType* AType, int ALen, int AScaleIn, int APrecIn) {
  if (!IsComplex(AType)) {
    OidToDataType(AInfo.FSrcSQLDataType, ALen, FOidAsBlob, AInfo.FScale, AInfo.FPrec, AInfo.FLen, AInfo.FAttrs,
                  AInfo.FSrcDataType, AScaleIn, APrecIn);
    return;
  }
  // The record test comes first, so a type carrying both attributes is described as one nested
  // row. Unlike arrays, a record column is not marked read-only here.
  if (AType->GetAttrs().Contains(TPgTypeAttr::paRecord)) {
    AInfo.FSrcDataType = T::dtRowRef;
  } else {
    AInfo.FAttrs.Include(A::caReadOnly);
    if (AType->IsFlatFixedArray()) {
      AInfo.FSrcDataType = T::dtArrayRef;
      // For a flat array FLen is the number of elements, not a byte size. InternalColInfoStart
      // later copies it to FFixedLength, which multiplies the reported columns.
      AInfo.FLen = AType->GetFixedLen();
    } else {
      AInfo.FSrcDataType = T::dtRowSetRef;
    }
  }
  DescribeMembers(AInfo, AType);
}

// Builds the nested level that AInfo comes to own. Member i is paired with subfield i of the
// parent's field, so both lists must have the same order. When the parent has no field, the
// members get none either, but their types are still described.
void TQXPhysPgCommand::DescribeMembers(TQXPgColInfoRec& AInfo, TPgType* AType) {
  auto level = std::make_unique<TQXPgRecInfoRec>();
  // Marks the level as holding array elements, not named members of a record. BuildColName uses
  // this to choose between "parent[...]" and the member's own name.
  level->FElements = AType->GetAttrs().Contains(TPgTypeAttr::paArray);
  const auto& members = AType->GetMembers();
  level->FColInfos.resize(members.size());
  for (size_t i = 0; i < members.size(); ++i) {
    const TPgMember* member = members[i].get();
    TQXPgColInfoRec& info = level->FColInfos[i];
    TPgField* sub = AInfo.FField ? AInfo.FField->GetFields()->GetItems(static_cast<int>(i)) : nullptr;
    info.FField = sub;
    info.FName = member->GetName();
    info.FPos = static_cast<int>(i) + 1;
    info.FSrcSQLDataType = member->GetTypeOid();
    info.FAttrs = member->GetAttrs();
    // The type's own modifier wins and the field's figure is the fallback. A member with length 0
    // whose subfield reports 20 is described with 20; with no subfield it stays 0.
    const int len = member->GetLen() > 0 ? member->GetLen() : sub ? sub->GetLen() : 0;
    const int prec = member->GetPrec() > 0 ? member->GetPrec() : sub ? sub->GetPrec() : 0;
    const int scale = member->GetScale() > 0 ? member->GetScale() : sub ? sub->GetScale() : 0;
    DescribeType(info, member->GetTypeRef(), len, scale, prec);
  }
  // Attached only once complete, so an exception while a member is described leaves AInfo without
  // a half-filled level.
  AInfo.FRecInfo = std::move(level);
}

// Rebuilds the description of every result column in three steps that depend on each other: the
// wire description first, then origins and keys from the catalog, and the destination types last.
// The catalog step passes FSrcDataType on to IsOidBlob, so the mapping to destination types must
// not run before it.
void TQXPhysPgCommand::CreateColInfos() {
  TPgFields* fields = FStmt->GetFields();
  const int count = fields->GetCount();
  DestroyColInfos();
  // Sized once before the loop. The references taken to its elements, and the levels hung below
  // them, rely on the vector not growing afterwards.
  FBaseRecInfo.FColInfos.resize(static_cast<size_t>(count));
  const bool extended = UseExtendedMetadata();
  uint32_t baseTable = 0;
  std::vector<uint32_t> tables;
  for (int i = 0; i < count; ++i) {
    TPgField* field = fields->GetItems(i);
    TQXPgColInfoRec& info = FBaseRecInfo.FColInfos[static_cast<size_t>(i)];
    info.FField = field;
    info.FName = field->GetName();
    info.FPos = i + 1;
    info.FTableOid = field->GetTableOid();
    info.FTableCol = field->GetTableCol();
    info.FSrcSQLDataType = field->GetTypeOid();
    info.FAttrs = TQXDataAttributes{A::caAllowNull};
    if (!extended) {
      // Without the catalog, the first table met counts as the base table. For select a.id, b.x,
      // a.id + 1 the first column gets caBase, the second gets no extra attribute, and the third,
      // whose column number is 0, becomes a read-only expression.
      if (baseTable == 0) baseTable = info.FTableOid;
      if (info.FTableCol == 0)
        info.FAttrs.Include(A::caReadOnly).Include(A::caExpr);
      else if (info.FTableCol > 0 && info.FTableOid == baseTable)
        info.FAttrs.Include(A::caBase);
    } else if (info.FTableOid != 0 && info.FTableCol >= 0 &&
               std::find(tables.begin(), tables.end(), info.FTableOid) == tables.end()) {
      // Each table is listed once, however many of its columns are selected, and a table known
      // only through system columns is not listed at all.
      tables.push_back(info.FTableOid);
    }
    // PostgreSQL gives system columns negative numbers. Their names are set here because
    // ReadExtendedMetadata skips negative numbers and would leave the origin empty. A number
    // outside -1 to -7 fails the assertion.
    if (info.FTableCol < 0) {
      info.FAttrs.Include(A::caReadOnly);
      switch (info.FTableCol) {
        case -1: info.FOriginColName = u"ctid"; info.FAttrs.Include(A::caVolatile); break;
        case -2: info.FOriginColName = u"oid"; info.FAttrs.Include(A::caROWID); break;
        case -3: info.FOriginColName = u"xmin"; info.FAttrs.Include(A::caVolatile); break;
        case -4: info.FOriginColName = u"cmin"; info.FAttrs.Include(A::caVolatile); break;
        case -5: info.FOriginColName = u"xmax"; info.FAttrs.Include(A::caVolatile); break;
        case -6: info.FOriginColName = u"cmax"; info.FAttrs.Include(A::caVolatile); break;
        case -7: info.FOriginColName = u"tableoid"; info.FAttrs.Include(A::caDefault); break;
        default: QXAssertionFailed("an unknown system column", __FILE__, __LINE__);
      }
    }
    // The fractional-second digits of a time type count only when the column has a modifier.
    int scaleIn = field->GetScale();
    const uint32_t oid = info.FSrcSQLDataType;
    // PQfmod returns -1 for a column without a type modifier. So timestamp(3) passes its digits
    // on, while a plain timestamp passes -1 as "not given", whatever the field's scale says.
    if ((oid == COidTime || oid == COidTimetz || oid == COidTimestamp || oid == COidTimestamptz ||
         oid == COidInterval) &&
        FStmt->GetLib()->FPQfmod(FStmt->GetHandle(), i) == -1)
      scaleIn = -1;
    DescribeType(info, field->GetTypeRef(), field->GetLen(), scaleIn, field->GetPrec());
  }
  if (!tables.empty()) {
    String list;
    for (uint32_t table : tables) {
      if (!list.empty()) list += u", ";
      list += IntToStr(static_cast<int64_t>(table));
    }
    // Receives the distinct table OIDs as a comma-separated list, such as "16384, 16390".
    ReadExtendedMetadata(list);
  }
  ResolveDestTypes(FBaseRecInfo);
}

// Fetches the catalog rows of all listed tables in one query, then matches each result column by
// table OID and column number. Expressions and system columns are skipped, and a column with no
// matching row keeps what the wire description gave it.
void TQXPhysPgCommand::ReadExtendedMetadata(const String& ATables) {
  IPtr<IQXPhysConnectionMetadata> meta;
  FConnection->CreateMetadata(meta);
  std::unique_ptr<TQXDatSView> view(meta->GetResultSetFields(ATables));
  TQXDatSRowListBase* rows = view->GetRows();
  for (TQXPgColInfoRec& info : FBaseRecInfo.FColInfos) {
    if (info.FTableOid == 0 || info.FTableCol < 0) continue;
    // The column number is cast to 16 bits so that the key has the type of the view's column; the
    // OID stays an unsigned 32-bit value.
    const int index = view->Find({Variant(info.FTableOid), Variant(static_cast<int16_t>(info.FTableCol))}, {});
    if (index < 0) continue;
    TQXDatSRow* row = rows->GetItemsI(index);
    info.FOriginSchemaName = VarToStr(row->GetData(u"NSPNAME"));
    info.FOriginTabName = VarToStr(row->GetData(u"RELNAME"));
    info.FOriginColName = VarToStr(row->GetData(u"ATTNAME"));
    const Variant attrs = row->GetData(u"ATTRS");
    if (!VarIsNull(attrs)) {
      // The first pass assumed that every column allows null. The catalog knows better, so these
      // three attributes are cleared before its own bits are added; the other attributes survive
      // the merge.
      info.FAttrs.Exclude(A::caAllowNull).Exclude(A::caReadOnly).Exclude(A::caROWID);
      info.FAttrs = info.FAttrs + TQXDataAttributes::FromBits(static_cast<uint64_t>(static_cast<uint32_t>(attrs.AsInteger())));
    }
    if (!VarIsNull(row->GetData(u"INDISPRIMARY"))) info.FInPK = true;
    TPgType* type = Session()->GetTypesManager()->GetTypes(info.FSrcSQLDataType);
    // Only oid-like types are passed on, along with the attributes and source type that the check
    // works on. A large object column cannot be told from a plain number by its type OID alone.
    if (type && type->GetAttrs().Contains(TPgTypeAttr::paOID))
      GetPgConnection()->IsOidBlob(VarToStr(row->GetData(u"TYPNAME")), info.FOriginSchemaName, info.FAttrs,
                                   info.FSrcDataType);
  }
}

// Chooses the type in which each column is stored locally, working from the deepest level upwards.
// Metadata results and nested references keep their source type, since user mapping rules must
// change neither the fixed layouts nor the reference types that FetchColumn switches on.
void TQXPhysPgCommand::ResolveDestTypes(TQXPgRecInfoRec& ALevel) {
  TQXFormatOptions* format = FOptions->GetFormatOptions();
  for (TQXPgColInfoRec& info : ALevel.FColInfos) {
    if (info.FRecInfo) ResolveDestTypes(*info.FRecInfo);
    if (FMetaInfoKind != MK::mkNone || IsNestedType(info.FSrcDataType)) {
      info.FDestDataType = info.FSrcDataType;
    } else {
      uint32_t size = static_cast<uint32_t>(std::max(info.FLen, 0));
      format->ResolveDataType(info.FName, info.FSrcDataType, size, info.FPrec, info.FScale, info.FDestDataType, size,
                              true);
      info.FLen = static_cast<int>(size);
    }
    // A null FField marks the column as described but not fetched. Targets leaves such a column
    // out for ordinary results, and FetchColumn returns at once for it.
    if (!CheckFetchColumn(info.FSrcDataType)) info.FField = nullptr;
  }
}

// AColumn may run past the level's descriptions, because a flat array repeats them for each
// element. For a column "pos" with fixed length 2 and one description, columns 0 and 1 become
// "pos[0]" and "pos[1]". An array of open length gives "pos[]", and record members keep their
// plain names.
String TQXPhysPgCommand::BuildColName(const TQXPgRecInfoRec& ALevel, int AColumn) const {
  const TQXPgColInfoRec& col = ALevel.FColInfos[static_cast<size_t>(AColumn) % ALevel.FColInfos.size()];
  if (ALevel.FParentColName.empty() || !ALevel.FElements) return col.FName;
  if (ALevel.FFixedLength <= 0) return ALevel.FParentColName + u"[]";
  const int element = AColumn / static_cast<int>(ALevel.FColInfos.size());
  return ALevel.FParentColName + u"[" + IntToStr(element) + u"]";
}

// Starts the description of one table. A source ID of -1 means the top-level result and rewinds
// the whole walk; any other value goes down into the nested column that InternalColInfoGet has
// just returned. The two methods work as a pair: this one pushes a level, and the other pops it
// when its columns run out.
bool TQXPhysPgCommand::InternalColInfoStart(TQXPhysDataTableInfo& ATabInfo) {
  const bool result = OpenBlocked();
  if (ATabInfo.FSourceID == -1) {
    ATabInfo.FSourceName = GetCommandText();
    ATabInfo.FSourceID = 1;
    FInfoStack.clear();
    FCurrentRecInfo = &FBaseRecInfo;
    FBaseRecInfo.FColIndex = 0;
    FBaseRecInfo.FFixedLength = 0;
    FBaseRecInfo.FParentColName.clear();
    return result;
  }
  // A nested table: the column reported last holds it.
  TQXPgRecInfoRec* level = FCurrentRecInfo;
  // InternalColInfoGet has already moved FColIndex past the column it reported, hence the step
  // back by one. The modulo finds the shared description when the parent level is a flat array.
  const int index = level->FColIndex - 1;
  QX_ASSERT(index >= 0 && !level->FColInfos.empty());
  TQXPgColInfoRec& parent = level->FColInfos[static_cast<size_t>(index) % level->FColInfos.size()];
  QX_ASSERT(parent.FRecInfo != nullptr);
  ATabInfo.FSourceName = parent.FName;
  ATabInfo.FOriginName = parent.FName;
  FInfoStack.push_back(level);
  TQXPgRecInfoRec* nested = parent.FRecInfo.get();
  nested->FColIndex = 0;
  nested->FFixedLength = parent.FSrcDataType == T::dtArrayRef ? parent.FLen : 0;
  // The full name is built while the parent level is still at hand, so deeper levels extend it:
  // elements below "a[1]" are named "a[1][]" or "a[1][0]".
  nested->FParentColName = BuildColName(*level, index);
  FCurrentRecInfo = nested;
  return result;
}

// Hands out the columns of the current level one by one. When they are used up it returns false
// and goes back to the parent level, whose FColIndex still stands after the nested column, so the
// walk resumes there. The base level has nothing to pop and goes on returning false.
bool TQXPhysPgCommand::InternalColInfoGet(TQXPhysDataColumnInfo& AColInfo) {
  TQXPgRecInfoRec* level = FCurrentRecInfo;
  const int count = static_cast<int>(level->FColInfos.size());
  // With fixed length 2 and one element description, two columns are reported. For records and
  // open arrays the total is simply the number of descriptions.
  const int total = level->FFixedLength > 0 ? level->FFixedLength * count : count;
  if (level->FColIndex >= total) {
    if (!FInfoStack.empty()) {
      FCurrentRecInfo = FInfoStack.back();
      FInfoStack.pop_back();
    }
    return false;
  }
  const int index = level->FColIndex;
  const TQXPgColInfoRec& info = level->FColInfos[static_cast<size_t>(index % count)];
  AColInfo.FSourceName = BuildColName(*level, index);
  AColInfo.FSourceID = info.FPos;
  AColInfo.FSourceType = info.FSrcDataType;
  TPgType* type = info.FField ? info.FField->GetTypeRef() : nullptr;
  AColInfo.FSourceTypeName =
      type && (type->GetAttrs().Contains(TPgTypeAttr::paEnum) || type->GetAttrs().Contains(TPgTypeAttr::paRecord))
          ? type->GetName()
          : String();
  AColInfo.FOriginTabName.FSchema = info.FOriginSchemaName;
  AColInfo.FOriginTabName.FObject = info.FOriginTabName;
  AColInfo.FOriginColName = info.FOriginColName;
  AColInfo.FType = info.FDestDataType;
  AColInfo.FLen = info.FLen;
  AColInfo.FPrec = info.FPrec;
  AColInfo.FScale = info.FScale;
  AColInfo.FAttrs = info.FAttrs;
  if (info.FInPK) AColInfo.FForceAddOpts.Include(TQXDataOption::coInKey);
  level->FColIndex = index + 1;
  return true;
}

// =============================================================================================
// Fetch

const std::vector<std::pair<int, int>>& TQXPhysPgCommand::Targets(TQXPgRecInfoRec& ALevel, TQXDatSTable* ATable) {
  // The pairs of table column and description index are worked out once per table and reused for
  // every row. The cache compares only the table's address, which is why ForgetTargets clears it
  // at the start of each row set.
  if (ALevel.FTargetTable != ATable) {
    ALevel.FTargets = FetchTargets(ATable, static_cast<int>(ALevel.FColInfos.size()), [&](int AIndex) {
      // Metadata rows take RECNO from the row count, NULL or not.
      return FMetaInfoKind != MK::mkNone || ALevel.FColInfos[static_cast<size_t>(AIndex)].FField != nullptr;
    });
    ALevel.FTargetTable = ATable;
  }
  return ALevel.FTargets;
}

// Copies a large object straight into the row's blob buffer, without a second copy in memory. The
// direct write must be ended and the object closed on failure as well as on success, so each has
// its own handler that cleans up and rethrows. An empty object still goes through begin and end,
// only without a read.
void TQXPhysPgCommand::FetchLargeObject(TQXDatSRow* ARow, int AColumn, uint32_t AOid) {
  TPgLargeObject object(Session(), true, this, AOid);
  object.Open();
  try {
    const int length = object.GetLen();
    void* buffer = ARow->BeginDirectWriteBlob(AColumn, static_cast<uint32_t>(length));
    try {
      if (length > 0) object.Read(buffer, length);
    } catch (...) {
      ARow->EndDirectWriteBlob(AColumn, -1);
      throw;
    }
    ARow->EndDirectWriteBlob(AColumn, -1);
  } catch (...) {
    object.Close();
    throw;
  }
  object.Close();
}

// The general path for one plain value. Strings and blobs are taken by pointer where the field can
// offer one; fixed-size values are decoded into the shared FBuffer. When GetData returns false
// there is no value to store, and the row's cell is not written.
void TQXPhysPgCommand::StoreScalar(TQXDatSRow* ARow, int AColumn, const TQXPgColInfoRec& AInfo) {
  TPgField* field = AInfo.FField;
  const bool byRef = IsStringType(AInfo.FSrcDataType);
  void* data = nullptr;
  uint32_t length = 0;
  if (byRef) {
    if (!field->GetData(data, length, true)) return;
    // macaddr and tid come as bytes made from the wire value: copied.
    if (!data) {
      data = FBuffer->Check(static_cast<uint32_t>(std::max(AInfo.FLen, 0)) + 64);
      if (!field->GetData(data, length, false)) return;
    }
  } else {
    data = FBuffer->Check(static_cast<uint32_t>(std::max(field->GetTypeRef()->GetQXSize(), 0)) + 64);
    if (!field->GetData(data, length, false)) return;
  }
  // For this type the value fetched is only the 4-byte OID of a large object. The content is read
  // separately, and no type conversion is applied to it.
  if (AInfo.FSrcDataType == T::dtHBlob) {
    FetchLargeObject(ARow, AColumn, *static_cast<const uint32_t*>(data));
    return;
  }
  if (AInfo.FDestDataType != AInfo.FSrcDataType)
    ConvertValue(AInfo.FSrcDataType, AInfo.FDestDataType, data, length, byRef);
  ARow->SetData(AColumn, data, length);
}

// Builds one child row and adds it to the nested table. The unique_ptr owns the row until Add has
// succeeded and release is called. If a column fails, FreeNestedRows clears the deeper rows
// already made for it before the row itself is destroyed.
void TQXPhysPgCommand::FetchRow(TQXPgRecInfoRec& ALevel, TQXDatSTable* ATable, TQXDatSRow* AParentRow) {
  std::unique_ptr<TQXDatSRow> row(ATable->NewRow(false));
  try {
    for (const auto& [column, info] : Targets(ALevel, ATable))
      FetchColumn(column, row.get(), ALevel.FColInfos[static_cast<size_t>(info)]);
    if (AParentRow) row->SetParentRow(AParentRow);
    ATable->GetRows()->Add(row.get());
  } catch (...) {
    FreeNestedRows(row.get());
    throw;
  }
  row.release();
}

// Fetches one column of the current row, recursing through FetchRow for composites and arrays.
// Columns without a field, or excluded by the current fetch items, are skipped without being
// marked as fetched.
void TQXPhysPgCommand::FetchColumn(int AColumn, TQXDatSRow* ARow, TQXPgColInfoRec& ACol) {
  TPgField* field = ACol.FField;
  if (!field || !CheckFetchColumn(ACol.FSrcDataType, FFetchItems)) return;
  switch (ACol.FDestDataType) {
    case T::dtRowRef:
    case T::dtRowSetRef:
    case T::dtArrayRef: {
      const uint8_t* value;
      uint32_t length;
      TQXDatSTable* nested = ARow->GetTable()->GetColumns()->GetItemsI(AColumn)->GetNestedTable();
      if (!nested) return;
      // A NULL composite or array stores a null: no child row. Like an empty array it is fetched
      // all the same, so nobody asks the server for its rows again.
      ARow->SetFetched(AColumn, true);
      if (!field->GetPgData(value, length)) return;
      TQXPgRecInfoRec& level = *ACol.FRecInfo;
      if (ACol.FDestDataType == T::dtRowRef) {
        FetchRow(level, nested, ARow);
      } else {
        int lower, upper;
        bool closed;
        // Elements are read by moving the index of the one shared field, and the bounds come from
        // the value itself. Bounds 1 to 3 give three child rows, or columns 0 to 2 of a flat
        // array's single row. An upper bound below the lower one means an empty array and adds
        // nothing.
        field->GetArrayBounds(lower, upper, closed);
        if (upper < lower) return;
        try {
          if (ACol.FDestDataType == T::dtRowSetRef) {
            for (int i = lower; i <= upper; ++i) {
              field->SetArrayIndex(i);
              FetchRow(level, nested, ARow);
            }
            // A closed path ends where it began.
            if (closed) {
              field->SetArrayIndex(lower);
              FetchRow(level, nested, ARow);
            }
          } else {
            // One child row, element i in its column i.
            std::unique_ptr<TQXDatSRow> child(nested->NewRow(false));
            try {
              for (int i = lower; i <= upper; ++i) {
                field->SetArrayIndex(i);
                // All elements share the single description at index 0; only the target column
                // changes, counted from the lower bound.
                FetchColumn(i - lower, child.get(), level.FColInfos[0]);
              }
              child->SetParentRow(ARow);
              nested->GetRows()->Add(child.get());
            } catch (...) {
              FreeNestedRows(child.get());
              throw;
            }
            child.release();
          }
        } catch (...) {
          // The index belongs to the field and outlives this call. It must go back to -1 on
          // failure too, or later reads of the field would still address one element.
          field->SetArrayIndex(-1);
          throw;
        }
        field->SetArrayIndex(-1);
      }
      return;
    }
    default:
      if (FMetaInfoKind != MK::mkNone)
        FetchMetaColumn(AColumn, ARow, ACol);
      else
        StoreScalar(ARow, AColumn, ACol);
  }
}

// Stores a value of a metadata result. Column 0 is a running number taken from the table's row
// count, so 50 counted rows give 51, whatever the query delivered. Other values are read as in
// StoreScalar, but go through SetMetaValue with no destination type involved.
void TQXPhysPgCommand::FetchMetaColumn(int AColumn, TQXDatSRow* ARow, const TQXPgColInfoRec& ACol) {
  TQXDatSTable* table = ARow->GetTable();
  if (AColumn == 0) {
    ARow->SetData(0, Variant(table->GetRows()->GetCount() + 1));
    return;
  }
  TPgField* field = ACol.FField;
  if (!field) return;
  void* data = nullptr;
  uint32_t length = 0;
  if (!IsStringType(ACol.FSrcDataType)) {
    data = FBuffer->Check(static_cast<uint32_t>(std::max(field->GetTypeRef()->GetQXSize(), 0)) + 64);
    if (!field->GetData(data, length, false)) return;
  } else {
    if (!field->GetData(data, length, true)) return;
    if (!data) {
      data = FBuffer->Check(static_cast<uint32_t>(std::max(ACol.FLen, 0)) + 64);
      if (!field->GetData(data, length, false)) return;
    }
  }
  SetMetaValue(ARow, AColumn, ACol.FSrcDataType, data, length);
}

// Must run after the row's other columns are stored: it reads the schema, type name, attributes,
// length, precision and scale back from the row, derives the driver's data type from them, and
// then overwrites the last four with the results.
void TQXPhysPgCommand::FetchTableFieldsRow(TQXDatSRow* ARow) {
  // The query delivers the type OID where the layout holds the data type.
  TPgField* oidField = FBaseRecInfo.FColInfos[CTFDataType].FField;
  uint32_t oid = 0, length = 0;
  if (!oidField->GetData(&oid, length)) return;
  // A null figure in the catalog row is read as 0.
  auto number = [&](int AColumn) {
    const Variant value = ARow->GetData(AColumn);
    return VarIsNull(value) ? 0 : value.AsInteger();
  };
  TQXDataAttributes attrs =
      TQXDataAttributes::FromBits(static_cast<uint64_t>(static_cast<uint32_t>(number(CTFAttributes))));
  int scale, prec, size;
  T type;
  OidToDataType(oid, number(CTFLength), FOidAsBlob, scale, prec, size, attrs, type, number(CTFScale),
                number(CTFPrecision));
  TPgType* pgType = Session()->GetTypesManager()->GetTypes(oid);
  if (pgType && pgType->GetAttrs().Contains(TPgTypeAttr::paOID))
    GetPgConnection()->IsOidBlob(VarToStr(ARow->GetData(CTFTypeName)), VarToStr(ARow->GetData(CTFSchema)), attrs,
                                 type);
  ARow->SetData(CTFDataType, Variant(static_cast<int16_t>(type)));
  ARow->SetData(CTFAttributes, Variant(static_cast<uint32_t>(attrs.Bits())));
  ARow->SetData(CTFPrecision, Variant(static_cast<int16_t>(prec)));
  ARow->SetData(CTFScale, Variant(static_cast<int16_t>(scale)));
  ARow->SetData(CTFLength, Variant(static_cast<int32_t>(size)));
}

// Relies on the query returning functions ordered by name, and on rows being handled one at a
// time, since the last name and counter live in the command between rows. Three functions named
// "f" keep the query's value for the first and get 1 and 2 for the next two.
void TQXPhysPgCommand::FetchProcsRow(TQXDatSRow* ARow) {
  // Functions of one name follow each other: the first keeps the query's overload, the others
  // are numbered 1, 2, ...
  const String name = VarToStr(ARow->GetData(CPRName));
  if (name != FMetaProcName) {
    FMetaProcName = name;
    FMetaProcOverload = 0;
  } else {
    ++FMetaProcOverload;
  }
  if (FMetaProcOverload > 0) ARow->SetData(CPROverload, Variant(static_cast<int16_t>(FMetaProcOverload)));
}

uint32_t TQXPhysPgCommand::FetchProcArgs(TQXDatSTable* ATable) {
  // All rows come at the first fetch after open.
  if (FCursorCanceled) return 0;
  FCursorCanceled = true;
  TQXPhysParsedName name;
  GetSelectMetaInfoParams(name);
  TQXProcArgRecs args;
  TQXPhysPgSPDescriber(this, name).ReadProcArgs(args);
  TQXDatSTableRowList* rows = ATable->GetRows();
  for (size_t n = 0; n < args.size(); ++n) {
    const TQXProcArgRec& arg = args[n];
    int scale, prec, size;
    TQXDataAttributes attrs;
    T type;
    OidToDataType(arg.FTypeOid, 0, FOidAsBlob, scale, prec, size, attrs, type, 0, 0);
    // The order of the values is the order of the layout's columns, since they are stored by
    // position. The loop below stops at the table's column count if that is smaller.
    const Variant values[] = {Variant(static_cast<int32_t>(n)),
                              Variant(name.FCatalog),
                              Variant(name.FSchema),
                              Variant::Null(),
                              Variant(name.FObject),
                              Variant(static_cast<int16_t>(FOverload)),
                              Variant(arg.FName),
                              Variant(static_cast<int16_t>(n)),
                              Variant(static_cast<int16_t>(arg.FParamType)),
                              Variant(static_cast<int16_t>(type)),
                              Variant::Null(),
                              Variant(static_cast<uint32_t>(attrs.Bits())),
                              Variant(static_cast<int16_t>(0)),
                              Variant(static_cast<int16_t>(0)),
                              Variant(static_cast<int32_t>(size))};
    std::unique_ptr<TQXDatSRow> row(ATable->NewRow(false));
    for (int i = 0; i < static_cast<int>(std::size(values)) && i < ATable->GetColumns()->GetCount(); ++i)
      row->SetData(i, values[i]);
    rows->Add(row.get());
    row.release();
  }
  return static_cast<uint32_t>(args.size());
}

// Decides whether a column's bytes can go from the wire into the row without the general read.
// That needs binary results (format 1), no nested level, no type conversion, and a data type that
// is the natural one for the OID: an int4 mapped to anything but dtInt32 gets lrNone. Choosing
// lrNone costs only speed, so doubtful cases belong there.
TQXPhysPgCommand::TLeanRead TQXPhysPgCommand::LeanRead(const TQXPgColInfoRec& AInfo) const {
  using R = TLeanRead;
  if (!AInfo.FField || AInfo.FRecInfo || AInfo.FDestDataType != AInfo.FSrcDataType ||
      FStmt->GetResultFormat() != 1)
    return R::lrNone;
  const T type = AInfo.FSrcDataType;
  switch (AInfo.FSrcSQLDataType) {
    case COidInt2: return type == T::dtInt16 ? R::lrInt16 : R::lrNone;
    case COidInt4: return type == T::dtInt32 ? R::lrInt32 : R::lrNone;
    case COidInt8: return type == T::dtInt64 ? R::lrInt64 : R::lrNone;
    case COidFloat4: return type == T::dtSingle ? R::lrFloat4 : R::lrNone;
    case COidFloat8: return type == T::dtDouble ? R::lrFloat8 : R::lrNone;
    case COidTimestamp: return type == T::dtDateTimeStamp ? R::lrTimeStamp : R::lrNone;
    case COidBytea: return type == T::dtBlob || type == T::dtByteString ? R::lrBytes : R::lrNone;
    case COidText: case COidVarchar: case COidBpchar: case COidName: case COidChar: {
      // A fixed-width text loses its trailing blanks under StrsTrim: the general read's.
      if (FStmt->GetStrsTrim() && AInfo.FField->GetTypeRef()->GetAttrs().Contains(TPgTypeAttr::paFixed))
        return R::lrNone;
      const TQXEncoder* encoder = Session()->GetEncoder();
      if (encoder->GetEncoding() == TQXEncoding::ecUTF8)
        return IsWideText(type) && type != T::dtXML ? R::lrWideText : R::lrNone;
      // The bytes are the text only without a character set to convert from.
      if (encoder->GetEncoding() != TQXEncoding::ecANSI || encoder->HasCharset()) return R::lrNone;
      return type == T::dtAnsiString || type == T::dtMemo ? R::lrText : R::lrNone;
    }
    default: return R::lrNone;
  }
}

// Lists the columns to fill for this row set and picks a read path for each. FFetchItems must be
// set beforehand, as it decides which columns are fetched. The Place entries stay empty until the
// first row arrives.
void TQXPhysPgCommand::PrepareFetchTargets(TQXDatSTable* ATable) {
  const TQXDatSHandleMode mode = ATable->GetDataHandleMode();
  // The lean way writes as a loading table takes values: with no checks.
  const bool fetching = FMetaInfoKind == MK::mkNone &&
                        (mode == TQXDatSHandleMode::lmFetching || mode == TQXDatSHandleMode::lmHavyFetching ||
                         mode == TQXDatSHandleMode::lmRefreshing);
  FFetchTargets.clear();
  for (const auto& [column, info] : Targets(FBaseRecInfo, ATable)) {
    // This column's query value is a type OID, not the data type the layout expects.
    // FetchTableFieldsRow reads the OID from the field and writes the column itself.
    if (FMetaInfoKind == MK::mkTableFields && column == CTFDataType) continue;
    TQXPgColInfoRec& col = FBaseRecInfo.FColInfos[static_cast<size_t>(info)];
    TLeanRead lean = fetching && col.FField && CheckFetchColumn(col.FSrcDataType, FFetchItems) ? LeanRead(col)
                                                                                             : TLeanRead::lrNone;
    // Prepares the field for the ReadTimeStamp calls that StoreLean makes for each row.
    if (lean == TLeanRead::lrTimeStamp) col.FField->BeginWireReads();
    FFetchTargets.push_back({column, &col, lean, {}});
  }
}

// Tries to store one value directly from the wire bytes. False means that nothing was settled here
// and the caller must use FetchColumn, so every unexpected length or special case can simply
// return false.
bool TQXPhysPgCommand::StoreLean(TQXDatSRow* ARow, uint8_t* ABuffer, int ATuple, const TFetchTarget& ATarget) {
  using R = TLeanRead;
  const uint8_t* p;
  uint32_t len;
  if (ATarget.Lean == R::lrNone || !ATarget.Info->FField->GetWireValue(ATuple, p, len)) return false;
  // PostgreSQL sends binary numbers with the high byte first, so the bytes are swapped for the
  // host. An int4 of 1 arrives as 00 00 00 01, loads as 0x01000000 on a little-endian machine and
  // swaps back to 1. Floats are swapped as integers of equal size and then copied bit by bit,
  // which avoids treating a half-converted pattern as a number.
  auto fixed = [&](auto AValue, auto AWire) {
    static_assert(sizeof AValue == sizeof AWire);
    if (len != sizeof AWire) return false;
    std::memcpy(&AWire, p, sizeof AWire);
    if constexpr (sizeof AWire == 2)
      AWire = __builtin_bswap16(AWire);
    else if constexpr (sizeof AWire == 4)
      AWire = __builtin_bswap32(AWire);
    else
      AWire = __builtin_bswap64(AWire);
    std::memcpy(&AValue, &AWire, sizeof AValue);
    QXStoreFetchedFixed(ARow, ABuffer, ATarget.Place, ATarget.Column, AValue);
    return true;
  };
  switch (ATarget.Lean) {
    case R::lrInt16: return fixed(int16_t{}, uint16_t{});
    case R::lrInt32: return fixed(int32_t{}, uint32_t{});
    case R::lrInt64: return fixed(int64_t{}, uint64_t{});
    case R::lrFloat4: return fixed(float{}, uint32_t{});
    case R::lrFloat8: return fixed(double{}, uint64_t{});
    case R::lrTimeStamp: {
      if (len != 8) return false;
      TSQLTimeStamp stamp;
      ATarget.Info->FField->ReadTimeStamp(p, stamp);
      QXStoreFetchedFixed(ARow, ABuffer, ATarget.Place, ATarget.Column, stamp);
      return true;
    }
    case R::lrBytes:
    case R::lrText:
      // With StrsEmpty2Null set, an empty value has to become null, which is left to the general
      // read.
      if (len == 0 && FStmt->GetStrsEmpty2Null()) return false;
      QXStoreFetchedBlock(ARow, ABuffer, ATarget.Place, ATarget.Column, p, len);
      return true;
    case R::lrWideText:
      if (len == 0 && FStmt->GetStrsEmpty2Null()) return false;
      // A byte past ASCII means other characters, whose UTF-16 form the general read makes.
      return QXStoreFetchedAscii(ARow, ABuffer, ATarget.Place, ATarget.Column, p, len);
    case R::lrNone: break;
  }
  return false;
}

namespace {

// The columns each level fills are worked out again for every row set: the tables may differ.
void ForgetTargets(TQXPgRecInfoRec& ALevel) {
  // Recurses through all nested levels, since each keeps its own cached table and targets.
  ALevel.FTargetTable = nullptr;
  for (TQXPgColInfoRec& info : ALevel.FColInfos)
    if (info.FRecInfo) ForgetTargets(*info.FRecInfo);
}

}  // namespace

// Fetches up to ARowsetSize rows into ATable. The order of the preparation matters: fetch items
// first, then the old targets are dropped, then the new ones are built from both. Procedure
// arguments take a separate way, as they come from a describer and not from a statement cursor.
uint32_t TQXPhysPgCommand::InternalFetchRowSet(TQXDatSTable* ATable, TQXDatSRow*, uint32_t ARowsetSize) {
  if (FMetaInfoKind == MK::mkProcArgs) return FetchProcArgs(ATable);
  if (!FStmt) return 0;
  FFetchItems = FetchOptions()->GetItems();
  ForgetTargets(FBaseRecInfo);
  PrepareFetchTargets(ATable);
  TNestedLoad nested(ATable);
  bool placed = false;
  const uint32_t count = AppendFetchedRows(
      ATable, ARowsetSize, [this] { return FStmt->Fetch(); },
      [&](TQXDatSRow* ARow) {
        if (!placed) {
          // The first row made the layout: the places of the values read the lean way.
          TQXDatSColumnList* columns = ATable->GetColumns();
          // Block places serve values of varying length, and plain places serve fixed-size ones.
          // Columns on the general path need neither.
          for (TFetchTarget& target : FFetchTargets) {
            if (target.Lean == TLeanRead::lrBytes || target.Lean == TLeanRead::lrText ||
                target.Lean == TLeanRead::lrWideText)
              columns->GetFetchBlockPlace(target.Column, target.Place);
            else if (target.Lean != TLeanRead::lrNone)
              columns->GetFetchPlace(target.Column, target.Place);
          }
          placed = true;
        }
        const int tuple = FStmt->GetTuple();
        uint8_t* buffer = ARow->GetFetchBuffer();
        // A negative tuple number sends the whole row through the general read. Otherwise each
        // column decides for itself, so one value that StoreLean declines does not slow down the
        // others.
        for (const TFetchTarget& target : FFetchTargets)
          if (tuple < 0 || !StoreLean(ARow, buffer, tuple, target)) FetchColumn(target.Column, ARow, *target.Info);
        // These steps come after the loop because they read columns that it has just stored.
        if (FMetaInfoKind == MK::mkTableFields)
          FetchTableFieldsRow(ARow);
        else if (FMetaInfoKind == MK::mkProcs)
          FetchProcsRow(ARow);
      });
  nested.End();
  return count;
}

}  // namespace Quonix
