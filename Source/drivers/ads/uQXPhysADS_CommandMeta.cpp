// The Advantage command's metadata rows: the rows of the engine's catalog procedures (the column
// orders of the ODBC catalog functions) turned into the library's metadata structures for servers
// before 10.0, each kept or dropped by its kind's rules; the engine's type names as the library's
// types; and the metadata column rule for the rows the wrapped queries of later servers give.
#include <cstring>

#include "RtlString.h"
#include "uQXDatSManager.h"
#include "uQXPhysADS.h"
#include "uQXStanUtil.h"

namespace Quonix {

namespace {

using T = TQXDataType;
using A = TQXDataAttribute;
using MK = TQXPhysMetaInfoKind;

// MetaSource reads these types as UTF-8 bytes and the wide types below as 16-bit characters; a
// type in neither list is converted to a 64-bit integer there.
bool IsText(T AType) { return AType == T::dtAnsiString || AType == T::dtMemo || AType == T::dtHMemo; }
bool IsWideText(T AType) {
  return AType == T::dtWideString || AType == T::dtWideMemo || AType == T::dtXML || AType == T::dtWideHMemo;
}

// The table kind and scope of a table type the catalog reports.
void TableKindOf(const Variant& AType, TQXPhysTableKind& AKind, TQXPhysObjectScope& AScope) {
  // A type name that matches none of the tests keeps these defaults, so it is reported as a plain
  // table of the user's own scope. A null type differs: it stays a table but gets the scope
  // osOther.
  AKind = TQXPhysTableKind::tkTable;
  AScope = TQXPhysObjectScope::osMy;
  if (VarIsNull(AType)) {
    AScope = TQXPhysObjectScope::osOther;
    return;
  }
  const String type = VarToStr(AType);
  if (SameText(type, u"VIEW"))
    AKind = TQXPhysTableKind::tkView;
  else if (SameText(type, u"SYSTEM TABLE"))
    AScope = TQXPhysObjectScope::osSystem;
  else if (SameText(type, u"LOCAL TEMPORARY"))
    AKind = TQXPhysTableKind::tkLocalTable;
}

// The codes are those of the foreign key rows' update and delete columns. A code without a case of
// its own, 1 among them, gives ckNone.
TQXPhysCascadeRuleKind RuleOf(int64_t ACode) {
  switch (ACode) {
    case 0: return TQXPhysCascadeRuleKind::ckCascade;
    case 2: return TQXPhysCascadeRuleKind::ckSetNull;
    case 3: return TQXPhysCascadeRuleKind::ckRestrict;
    case 4: return TQXPhysCascadeRuleKind::ckSetDefault;
    default: return TQXPhysCascadeRuleKind::ckNone;
  }
}

// Codes 3 and 4 both become ptOutput. A null code arrives as 0 through IntOf and so gives
// ptUnknown.
TParamType ArgTypeOf(int64_t ACode) {
  switch (ACode) {
    case 1: return TParamType::ptInput;
    case 2: return TParamType::ptInputOutput;
    case 3: case 4: return TParamType::ptOutput;
    case 5: return TParamType::ptResult;
    default: return TParamType::ptUnknown;
  }
}

// Null counts as 0, so the tests against 0 in FetchMetaRow treat a null and a real 0 alike: either
// one in source column 6 drops an index row.
int64_t IntOf(const Variant& AValue) { return VarIsNull(AValue) ? 0 : AValue.AsInt64(); }

}  // namespace

// AAttrs goes in and out: the attributes the caller has set, such as caBase or caAllowNull,
// survive unless a branch here changes them. The other results are reset first, so a name that
// matches no branch ends as dtUnknown with zero precision, scale and length, still marked
// searchable.
void TQXPhysADSCommand::TypeNameToDataType(const String& ATypeName, int32_t ASize, int32_t ADecimals,
                                           TQXDataAttributes& AAttrs, T& AType, int32_t& APrec, int32_t& AScale,
                                           uint32_t& ALen) {
  AAttrs.Exclude(A::caFixedLen).Exclude(A::caBlobData).Include(A::caSearchable);
  APrec = 0;
  AScale = 0;
  ALen = 0;
  AType = T::dtUnknown;
  const String& n = ATypeName;
  // The comparison is case-sensitive, which is why some names are listed in two spellings, such as
  // "INTEGER" and "Integer".
  auto is = [&](const char16_t* AName, const char16_t* AOther = nullptr) { return n == AName || (AOther && n == AOther); };
  auto blob = [&](T AType2) {
    AType = AType2;
    AAttrs.Exclude(A::caSearchable).Include(A::caBlobData);
  };
  // The declared size becomes the length, and a negative size is stored as 0 rather than wrapping
  // round to a huge unsigned number.
  auto text = [&](T AType2, bool AFixed) {
    AType = AType2;
    ALen = static_cast<uint32_t>(std::max(ASize, 0));
    if (AFixed) AAttrs.Include(A::caFixedLen);
  };
  if (is(u"SHORT", u"SHORTINT")) AType = T::dtInt16;
  else if (is(u"INTEGER", u"Integer")) AType = T::dtInt32;
  else if (is(u"LONG")) AType = T::dtInt64;
  else if (is(u"AUTOINC")) { AType = T::dtInt32; AAttrs.Include(A::caAutoInc); }
  else if (is(u"ROWVERSION")) { AType = T::dtInt64; AAttrs.Include(A::caReadOnly).Include(A::caRowVersion); }
  else if (is(u"DOUBLE")) AType = T::dtDouble;
  else if (is(u"CURDOUBLE")) { AType = T::dtCurrency; APrec = 15; AScale = 4; }
  else if (is(u"MONEY", u"Money")) { AType = T::dtCurrency; APrec = 19; AScale = 4; }
  else if (is(u"NUMERIC", u"Numeric")) {
    // The reported size counts two places more than the digits. NUMERIC with size 12 and 2
    // decimals gives precision 10, scale 2 and dtBCD; size 22 gives precision 20, which is over
    // 18, and so dtFmtBCD. More than 4 decimals also leads to dtFmtBCD.
    APrec = ASize - 2;
    AScale = ADecimals;
    AType = APrec <= 18 && AScale <= 4 ? T::dtBCD : T::dtFmtBCD;
  }
  else if (is(u"CHAR", u"CHARACTER") || is(u"CICHAR", u"CICHARACTER")) text(T::dtAnsiString, true);
  else if (is(u"VARCHAR", u"VARCHARFOX")) text(T::dtAnsiString, false);
  else if (is(u"NCHAR")) text(T::dtWideString, true);
  else if (is(u"NVARCHAR")) text(T::dtWideString, false);
  else if (is(u"MEMO", u"Memo")) blob(T::dtMemo);
  else if (is(u"NMEMO")) blob(T::dtWideMemo);
  else if (is(u"RAW")) text(T::dtByteString, true);
  else if (is(u"VARBINARY", u"VARBINARYFOX")) text(T::dtByteString, false);
  else if (is(u"BINARY", u"BLOB") || is(u"IMAGE")) blob(T::dtBlob);
  else if (is(u"DATE", u"SHORTDATE")) AType = T::dtDate;
  else if (is(u"TIME")) AType = T::dtTime;
  else if (is(u"TIMESTAMP", u"MODTIME")) AType = T::dtDateTimeStamp;
  else if (is(u"LOGICAL")) AType = T::dtBoolean;
}

// Gives one column of the current source row as a string, a 64-bit integer or null. The bytes pass
// through FBuffer, which the next call uses again, so the value is copied into the Variant before
// returning.
Variant TQXPhysADSCommand::MetaSource(int AIndex) {
  // A row shorter than its kind needs is reported with the kind, the column count and the index
  // asked for. Kinds that accept shorter rows test sourceCount before they call.
  if (AIndex >= static_cast<int>(FColInfos.size()))
    Error(C_QXADSMetaRowTooShort, {GetEnumName(FMetaInfoKind), static_cast<int>(FColInfos.size()), AIndex});
  const TQXAdsColInfoRec& info = FColInfos[static_cast<size_t>(AIndex)];
  TADSVariable* var = info.FVar;
  if (!var || var->GetIsNull()) return Variant::Null();
  // Two bytes for each unit of length, for at least 64 units, and two bytes over: a length of 10
  // gives 130 bytes and a length of 200 gives 402.
  const uint32_t room = std::max<uint32_t>(info.FLen, 64) * 2 + 2;
  void* data = FBuffer->Check(room);
  // The length starts as the room in the buffer and afterwards serves as the size of the value: a
  // count of bytes for narrow text and of 16-bit characters for wide text.
  UNSIGNED32 length = room;
  if (!var->GetData(data, length)) return Variant::Null();
  if (IsText(info.FSrcDataType)) return Variant(Utf8ToString(AnsiString(static_cast<const char*>(data), length)));
  if (IsWideText(info.FSrcDataType)) return Variant(String(static_cast<const char16_t*>(data), length));
  uint32_t len = length;
  if (info.FSrcDataType != T::dtInt64) ConvertValue(info.FSrcDataType, T::dtInt64, data, len, false);
  int64_t value;
  // The copy avoids reading the raw buffer through an int64_t pointer, which would depend on its
  // alignment.
  std::memcpy(&value, data, sizeof value);
  return Variant(value);
}

// Builds the row outside the table and adds it only when the rules of the kind keep it. False
// means that this source row was dropped and the table is unchanged; errors are thrown.
bool TQXPhysADSCommand::FetchMetaRow(TQXDatSTable* ATable, TQXDatSRow* AParentRow) {
  // Numbers follow the rows already in the table, so a dropped row leaves no gap: if the second of
  // three source rows is dropped in an empty table, the others get 1 and 2.
  const int recNo = ATable->GetRows()->GetCount() + 1;
  std::unique_ptr<TQXDatSRow> row(ATable->NewRow(false));
  auto set = [&](int AColumn, const Variant& AValue) { row->SetData(AColumn, AValue); };
  auto copy = [&](int AColumn, int ASource) { set(AColumn, MetaSource(ASource)); };
  auto likeWildcard = [&](int AColumn) {
    // The test reads the new row, not the source, so the column must be set before the call. An
    // empty wildcard accepts every name.
    const String wildcard = GetWildcard();
    return wildcard.empty() || QXStrLike(VarToStr(row->GetData(AColumn)), wildcard, true, u'%', u'_', u'\\');
  };
  // An earlier row of the same catalog, schema, table and name (column ANameColumn).
  auto repeated = [&](int ANameColumn) {
    // The engine gives one row for each column of an index or key, while the index and key kinds
    // want one row for each object. The search runs backwards because rows of the same object tend
    // to be neighbours.
    TQXDatSTableRowList* rows = ATable->GetRows();
    for (int i = rows->GetCount() - 1; i >= 0; --i) {
      TQXDatSRow* earlier = rows->GetItemsI(i);
      bool same = true;
      for (int c : {1, 2, 3, ANameColumn})
        same = same && VarToStr(earlier->GetData(c)) == VarToStr(row->GetData(c));
      if (same) return true;
    }
    return false;
  };
  // The named object of a fields kind (index or foreign key), as the command text gives it.
  auto otherObject = [&](int AColumn) { return !SameText(Trim(VarToStr(row->GetData(AColumn))), FMetaObjectName); };
  // Type, attributes, precision, scale and length of a column or argument.
  auto typed = [&](int ATypeName, int ASize, int ADecimals, TQXDataAttributes AAttrs, int ADataTypeCol,
                   int AAttrsCol) {
    // Attributes, precision, scale and length go into four columns in a row from AAttrsCol. For
    // table fields the type is in column 6 and these are in 8 to 11; for procedure arguments they
    // are in 9 and 11 to 14.
    T type;
    int32_t prec, scale;
    uint32_t len;
    TypeNameToDataType(VarToStr(MetaSource(ATypeName)), static_cast<int32_t>(IntOf(MetaSource(ASize))),
                       static_cast<int32_t>(IntOf(MetaSource(ADecimals))), AAttrs, type, prec, scale, len);
    set(ADataTypeCol, Variant(static_cast<int32_t>(Ord(type))));
    set(AAttrsCol, Variant(static_cast<int32_t>(AAttrs.Bits())));
    set(AAttrsCol + 1, Variant(prec));
    set(AAttrsCol + 2, Variant(scale));
    set(AAttrsCol + 3, Variant(static_cast<int32_t>(len)));
  };
  auto nullable = [&](int ASource) {
    // Only an explicit 0 means that nulls are refused; a null or another code, such as ODBC's 2
    // for unknown, counts as nullable.
    const Variant v = MetaSource(ASource);
    return VarIsNull(v) || v.AsInt64() != 0;
  };
  bool keep = true;
  try {
    set(0, Variant(static_cast<int32_t>(recNo)));
    const int sourceCount = static_cast<int>(FColInfos.size());
    switch (FMetaInfoKind) {
      case MK::mkCatalogs:
        copy(1, 0);
        keep = likeWildcard(1);
        break;
      case MK::mkTables: {
        // Target columns are one higher than their sources because column 0 holds the record
        // number.
        for (int c = 1; c <= 3; ++c) copy(c, c - 1);
        TQXPhysTableKind kind;
        TQXPhysObjectScope scope;
        TableKindOf(MetaSource(3), kind, scope);
        set(4, Variant(static_cast<int32_t>(Ord(kind))));
        set(5, Variant(static_cast<int32_t>(Ord(scope))));
        // Both must have been asked for: a "SYSTEM TABLE" is tkTable with osSystem, so asking for
        // tables without the system scope drops it.
        keep = GetTableKinds().Contains(kind) && GetObjectScopes().Contains(scope);
        break;
      }
      case MK::mkTableFields: {
        for (int c = 1; c <= 3; ++c) copy(c, c - 1);
        copy(4, 3);
        // The position is the 17th source column. A shorter row falls back to the record number,
        // while a null position leaves the column unset.
        if (sourceCount >= 17) {
          const Variant pos = MetaSource(16);
          if (!VarIsNull(pos)) set(5, Variant(static_cast<int16_t>(pos.AsInt64())));
        } else {
          set(5, Variant(static_cast<int16_t>(recNo)));
        }
        copy(7, 5);
        TQXDataAttributes attrs{A::caBase};
        const String typeName = VarToStr(MetaSource(5));
        if (SameText(typeName, u"AUTOINC")) attrs.Include(A::caAutoInc).Include(A::caReadOnly);
        if (SameText(typeName, u"ROWVERSION")) attrs.Include(A::caRowVersion).Include(A::caReadOnly);
        if (sourceCount > 12) {
          // A blank default or the word NULL in any case is not counted as a default.
          const String def = Trim(VarToStr(MetaSource(12)));
          if (!def.empty() && !SameText(def, u"NULL")) attrs.Include(A::caDefault);
        }
        if (nullable(10)) attrs.Include(A::caAllowNull);
        typed(5, 6, 8, attrs, 6, 8);
        break;
      }
      case MK::mkIndexes: {
        for (int c = 1; c <= 3; ++c) copy(c, c - 1);
        copy(4, 5);
        // Type 0 marks the statistics row of the table itself, which ODBC returns among the
        // indexes. The name in column 4 must be set before the other two tests, which read it from
        // the row.
        if (IntOf(MetaSource(6)) == 0 || repeated(4) || !likeWildcard(4)) {
          keep = false;
          break;
        }
        TQXPhysIndexKind kind = IntOf(MetaSource(3)) == 0 ? TQXPhysIndexKind::ikUnique : TQXPhysIndexKind::ikNonUnique;
        // The primary key is not marked in the index rows, so it is looked up by index name in the
        // extra view. A match replaces the unique or non-unique kind and supplies the key name.
        if (FMetainfoAddonView) {
          const String name = VarToStr(row->GetData(4));
          TQXDatSRowListBase* keys = FMetainfoAddonView->GetRows();
          for (int i = 0; i < keys->GetCount(); ++i)
            if (VarToStr(keys->GetItemsI(i)->GetData(u"INDEX_NAME")) == name) {
              kind = TQXPhysIndexKind::ikPrimaryKey;
              set(5, keys->GetItemsI(i)->GetData(u"PKEY_NAME"));
              break;
            }
        }
        set(6, Variant(static_cast<int32_t>(Ord(kind))));
        break;
      }
      case MK::mkIndexFields: {
        for (int c = 1; c <= 3; ++c) copy(c, c - 1);
        copy(4, 5);
        copy(5, 8);
        const Variant pos = MetaSource(7);
        if (!VarIsNull(pos)) set(6, Variant(static_cast<int16_t>(pos.AsInt64())));
        copy(7, 9);
        copy(8, 12);
        // Here the index is chosen by the name in the command, ignoring case and outer blanks, and
        // the wildcard applies to the field name instead.
        keep = IntOf(MetaSource(6)) != 0 && !otherObject(4) && likeWildcard(5);
        break;
      }
      case MK::mkPrimaryKey:
        for (int c = 1; c <= 3; ++c) copy(c, c - 1);
        // The key name is optional in the source and fills both name columns when present. Without
        // it repeated compares two unset columns, so catalog, schema and table alone decide.
        if (sourceCount > 5) {
          copy(4, 5);
          copy(5, 5);
        }
        set(6, Variant(static_cast<int32_t>(Ord(TQXPhysIndexKind::ikPrimaryKey))));
        keep = !repeated(5) && likeWildcard(4);
        break;
      case MK::mkPrimaryKeyFields: {
        for (int c = 1; c <= 3; ++c) copy(c, c - 1);
        if (sourceCount > 5) copy(4, 5);
        copy(5, 3);
        const Variant pos = MetaSource(4);
        if (!VarIsNull(pos)) set(6, Variant(static_cast<int16_t>(pos.AsInt64())));
        set(7, Variant(String(u"A")));
        keep = likeWildcard(5);
        break;
      }
      case MK::mkForeignKeys: {
        // The source lists the referenced table first, in columns 0 to 2, and the referencing
        // table in 4 to 6. The target wants the owner of the foreign key first, so the two groups
        // swap places.
        copy(1, 4);
        copy(2, 5);
        copy(3, 6);
        copy(4, 11);
        copy(5, 0);
        copy(6, 1);
        copy(7, 2);
        // The source has the update rule before the delete rule, the target the reverse. A null
        // rule leaves its column unset instead of passing as code 0, which would mean cascade.
        const Variant deleteRule = MetaSource(10), updateRule = MetaSource(9);
        if (!VarIsNull(deleteRule)) set(8, Variant(static_cast<int16_t>(Ord(RuleOf(deleteRule.AsInt64())))));
        if (!VarIsNull(updateRule)) set(9, Variant(static_cast<int16_t>(Ord(RuleOf(updateRule.AsInt64())))));
        keep = !repeated(4) && likeWildcard(4);
        break;
      }
      case MK::mkForeignKeyFields:
        copy(1, 4);
        copy(2, 5);
        copy(3, 6);
        copy(4, 11);
        copy(5, 7);
        copy(6, 3);
        copy(7, 8);
        keep = !otherObject(4) && likeWildcard(5);
        break;
      case MK::mkProcs: {
        copy(1, 0);
        copy(2, 1);
        copy(4, 2);
        set(6, Variant(static_cast<int32_t>(
                   Ord(IntOf(MetaSource(7)) == 2 ? TQXPhysProcedureKind::pkFunction : TQXPhysProcedureKind::pkProcedure))));
        set(7, Variant(static_cast<int32_t>(Ord(TQXPhysObjectScope::osMy))));
        // A null or negative count is stored as 0, so a count of -1 becomes 0.
        const auto count = [&](int ASource) { return Variant(static_cast<int32_t>(std::max<int64_t>(IntOf(MetaSource(ASource)), 0))); };
        set(8, count(3));
        set(9, count(4));
        // Procedures are all recorded with the scope osMy, so a request without that scope gets
        // none.
        keep = GetObjectScopes().Contains(TQXPhysObjectScope::osMy) && likeWildcard(4);
        break;
      }
      case MK::mkProcArgs:
        copy(1, 0);
        copy(2, 1);
        copy(4, 2);
        copy(6, 3);
        set(7, Variant(static_cast<int16_t>(recNo)));
        set(8, Variant(static_cast<int32_t>(Ord(ArgTypeOf(IntOf(MetaSource(4)))))));
        copy(10, 6);
        typed(6, 7, 9, nullable(11) ? TQXDataAttributes{A::caAllowNull} : TQXDataAttributes{}, 9, 11);
        break;
      default:
        break;
    }
  } catch (...) {
    // Rows nested in the new row are freed first; the unique_ptr then deletes the row itself as
    // the exception leaves.
    FreeNestedRows(row.get());
    throw;
  }
  if (!keep) return false;
  if (AParentRow) row->SetParentRow(AParentRow);
  // Ownership passes to the table only once Add has returned, so the row is still freed if Add
  // throws.
  ATable->GetRows()->Add(row.get());
  row.release();
  return true;
}

// Column 0 is not read from the source: it is the table's row count plus one, so the row must not
// be in its table yet. For other columns a null or unreadable value leaves the column untouched.
void TQXPhysADSCommand::StoreMetaColumn(TQXDatSRow* ARow, int AColumn, const TQXAdsColInfoRec& AInfo) {
  if (AColumn == 0) {
    ARow->SetData(0, Variant(static_cast<int32_t>(ARow->GetTable()->GetRows()->GetCount() + 1)));
    return;
  }
  TADSVariable* var = AInfo.FVar;
  if (!var || var->GetIsNull()) return;
  const uint32_t room = std::max<uint32_t>(AInfo.FLen, 64) * 2 + 2;
  void* data = FBuffer->Check(room);
  UNSIGNED32 length = room;
  if (!var->GetData(data, length)) return;
  SetMetaValue(ARow, AColumn, AInfo.FSrcDataType, data, length);
}

}  // namespace Quonix
