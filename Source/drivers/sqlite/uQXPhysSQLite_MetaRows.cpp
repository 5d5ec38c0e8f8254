// Metadata rows of the SQLite command: PRAGMA result rows into metadata table rows.
#include "uQXPhysSQLite_MetaRows.h"

#include "RtlString.h"
#include "uQXDatSManager.h"
#include "uQXPhysSQLite.h"
#include "uQXStanUtil.h"

namespace Quonix {

namespace {

using MK = TQXPhysMetaInfoKind;
using A = TQXDataAttribute;

// The current row of a PRAGMA result. Columns are looked up by name on every read: the engine
// has added columns to these results over its versions (index_list's origin and partial), and a
// metadata fetch reads a handful of rows.
class TPragmaRow {
 public:
  explicit TPragmaRow(TSQLiteStatement& AStmt)
      : FStmt(AStmt), FLib(AStmt.GetLib()), FHandle(AStmt.GetStmtHandle()) {
    QX_ASSERT(FHandle != nullptr);
  }

  bool IsNull(const char16_t* AName) const {
    const int i = Find(AName);
    if (i < 0) return true;
    if (FStmt.GetTracing()) FStmt.Trace(u"sqlite3_column_type", {u"stmt", FHandle, u"iCol", i});
    return FLib->Fsqlite3_column_type(FHandle, i) == SQLITE_NULL;
  }
  // Empty for null and for a column the result does not have.
  String Text(const char16_t* AName) const {
    const int i = Find(AName);
    if (i < 0) return String();
    if (FStmt.GetTracing()) FStmt.Trace(u"sqlite3_column_text16", {u"stmt", FHandle, u"iCol", i});
    const auto* text = static_cast<const char16_t*>(FLib->Fsqlite3_column_text(FHandle, i));
    if (text == nullptr) return String();
    return String(text, static_cast<size_t>(FLib->Fsqlite3_column_bytes(FHandle, i) / 2));
  }
  // The text, or Null for an engine null.
  Variant TextOrNull(const char16_t* AName) const {
    return IsNull(AName) ? Variant::Null() : Variant(Text(AName));
  }
  int64_t Int(const char16_t* AName) const {
    const int i = Find(AName);
    if (i < 0) return 0;
    if (FStmt.GetTracing()) FStmt.Trace(u"sqlite3_column_int64", {u"stmt", FHandle, u"iCol", i});
    return FLib->Fsqlite3_column_int64(FHandle, i);
  }

 private:
  int Find(const char16_t* AName) const {
    const int n = FLib->Fsqlite3_column_count(FHandle);
    for (int i = 0; i < n; ++i) {
      const auto* name = static_cast<const char16_t*>(FLib->Fsqlite3_column_name(FHandle, i));
      if (name != nullptr && SameText(name, AName)) return i;
    }
    return -1;
  }

  TSQLiteStatement& FStmt;
  TSQLiteLib* FLib;
  sqlite3_stmt* FHandle;
};

// SQLite compares names without regard to case, so the mask does too. A null name (an index on an
// expression has no column name) passes only when there is no mask.
bool PassesWildcard(const TQXSQLiteMetaRowContext& ACtx, const String& AName, bool AIsNull = false) {
  if (ACtx.Wildcard.empty()) return true;
  return !AIsNull && QXStrLike(AName, ACtx.Wildcard, true, u'%', u'_', u'\\');
}

TQXPhysCascadeRuleKind RuleOf(const String& AText) {
  struct TRule {
    const char16_t* Text;
    TQXPhysCascadeRuleKind Kind;
  };
  static constexpr TRule CRules[] = {{u"NO ACTION", TQXPhysCascadeRuleKind::ckNone},
                                     {u"RESTRICT", TQXPhysCascadeRuleKind::ckRestrict},
                                     {u"CASCADE", TQXPhysCascadeRuleKind::ckCascade},
                                     {u"SET DEFAULT", TQXPhysCascadeRuleKind::ckSetDefault},
                                     {u"SET NULL", TQXPhysCascadeRuleKind::ckSetNull}};
  for (const TRule& rule : CRules)
    if (SameText(AText, rule.Text)) return rule.Kind;
  return TQXPhysCascadeRuleKind::ckNone;
}

template <class E>
Variant OrdOf(E AValue) {
  return Variant(static_cast<int32_t>(Ord(AValue)));
}

// Appends RECNO, CATALOG_NAME, SCHEMA_NAME (SQLite has no schemas) and then AValues. A value the
// table refuses frees the new row before it reaches the table.
bool AddRow(const TQXSQLiteMetaRowContext& ACtx, TQXDatSTable* ATable, std::initializer_list<Variant> AValues) {
  TQXVariantArray values;
  values.reserve(AValues.size() + 3);
  values.emplace_back(ACtx.RowsBefore + 1);
  values.emplace_back(ACtx.Catalog);
  values.push_back(Variant::Null());
  values.insert(values.end(), AValues.begin(), AValues.end());
  ATable->GetRows()->Add(values);
  return true;
}

bool TableFieldRow(const TQXSQLiteMetaRowContext& ACtx, TPragmaRow& ARow, TSQLiteStatement& AStmt,
                   TQXDatSTable* ATable) {
  const String name = ARow.Text(u"name");
  if (!PassesWildcard(ACtx, name)) return false;
  String baseName, baseType;
  TQXDataType type;
  TQXDataAttributes attrs;
  uint32_t len;
  int32_t prec, scale;
  QXSQLiteTypeName2QXDataType(ACtx.Options, ACtx.StringFormat, name, ARow.Text(u"type"), baseName, baseType, type,
                              attrs, len, prec, scale);
  // The engine's own view of the column; a view's column has none (no error then). The main
  // database's PRAGMA has no schema prefix and finds a temporary table first; asked without a
  // schema, the engine looks the table up in that same order.
  const String schema = ACtx.Catalog == u"MAIN" ? String() : ACtx.Catalog;
  String declared, collation;
  bool notNull, inPK, autoInc;
  AStmt.GetDatabase()->DescribeColumn(schema, ACtx.Object, name, declared, collation, notNull, inPK, autoInc, false);
  attrs.Include(A::caBase);
  if (!(ARow.Int(u"notnull") != 0 && notNull)) attrs.Include(A::caAllowNull);
  if (!ARow.Text(u"dflt_value").empty()) attrs.Include(A::caDefault);
  if (autoInc) attrs.Include(A::caAutoInc);
  return AddRow(ACtx, ATable,
                {ACtx.Object, name, Variant(ARow.Int(u"cid") + 1), OrdOf(type), baseType,
                 Variant(static_cast<uint32_t>(attrs.Bits())), Variant(prec), Variant(scale), Variant(len)});
}

bool IndexRow(const TQXSQLiteMetaRowContext& ACtx, TPragmaRow& ARow, TQXDatSTable* ATable) {
  const String name = ARow.Text(u"name");
  if (!PassesWildcard(ACtx, name)) return false;
  const TQXPhysIndexKind kind = ARow.Int(u"unique") != 0 ? TQXPhysIndexKind::ikUnique : TQXPhysIndexKind::ikNonUnique;
  return AddRow(ACtx, ATable, {ACtx.Object, name, Variant::Null(), OrdOf(kind)});
}

bool IndexFieldRow(const TQXSQLiteMetaRowContext& ACtx, TPragmaRow& ARow, TQXDatSTable* ATable) {
  const Variant name = ARow.TextOrNull(u"name");
  if (!PassesWildcard(ACtx, VarToStr(name), name.IsNull())) return false;
  return AddRow(ACtx, ATable,
                {ACtx.BaseObject, ACtx.Object, name, Variant(ARow.Int(u"seqno") + 1), u"A", Variant::Null()});
}

// table_info's pk is the column's position in the key (0: not in the key).
bool PrimaryKeyRow(const TQXSQLiteMetaRowContext& ACtx, TPragmaRow& ARow, TQXDatSTable* ATable) {
  static constexpr const char16_t* CName = u"PRIMARY";
  if (ACtx.RowsBefore != 0 || ARow.Int(u"pk") == 0 || !PassesWildcard(ACtx, CName)) return false;
  return AddRow(ACtx, ATable, {ACtx.Object, CName, CName, OrdOf(TQXPhysIndexKind::ikPrimaryKey)});
}

bool PrimaryKeyFieldRow(const TQXSQLiteMetaRowContext& ACtx, TPragmaRow& ARow, TQXDatSTable* ATable) {
  const int64_t position = ARow.Int(u"pk");
  const String name = ARow.Text(u"name");
  if (position == 0 || !PassesWildcard(ACtx, name)) return false;
  return AddRow(ACtx, ATable, {ACtx.BaseObject, u"PRIMARY", name, Variant(position), u"A", Variant::Null()});
}

String ForeignKeyName(TPragmaRow& ARow) { return u"FK_" + IntToStr(ARow.Int(u"id")); }

// foreign_key_list gives one row per column of a key; seq 0 starts a key.
bool ForeignKeyRow(const TQXSQLiteMetaRowContext& ACtx, TPragmaRow& ARow, TQXDatSTable* ATable) {
  if (ARow.Int(u"seq") != 0) return false;
  const String name = ForeignKeyName(ARow);
  if (!PassesWildcard(ACtx, name)) return false;
  return AddRow(ACtx, ATable,
                {ACtx.Object, name, ACtx.Catalog, Variant::Null(), ARow.Text(u"table"),
                 OrdOf(RuleOf(ARow.Text(u"on_delete"))), OrdOf(RuleOf(ARow.Text(u"on_update")))});
}

bool ForeignKeyFieldRow(const TQXSQLiteMetaRowContext& ACtx, TPragmaRow& ARow, TQXDatSTable* ATable) {
  if (!SameText(ForeignKeyName(ARow), ACtx.Object)) return false;
  const String name = ARow.Text(u"from");
  if (!PassesWildcard(ACtx, name)) return false;
  // "to" is null when the key refers to the parent's primary key without naming its columns.
  return AddRow(ACtx, ATable,
                {ACtx.BaseObject, ACtx.Object, name, ARow.TextOrNull(u"to"), Variant(ARow.Int(u"seq"))});
}

}  // namespace

bool QXSQLiteAddMetaRow(const TQXSQLiteMetaRowContext& ACtx, TSQLiteStatement& AStmt, TQXDatSTable* ATable) {
  QX_ASSERT(ATable != nullptr);
  TPragmaRow row(AStmt);
  switch (ACtx.Kind) {
    case MK::mkTableFields: return TableFieldRow(ACtx, row, AStmt, ATable);
    case MK::mkIndexes: return IndexRow(ACtx, row, ATable);
    case MK::mkIndexFields: return IndexFieldRow(ACtx, row, ATable);
    case MK::mkPrimaryKey: return PrimaryKeyRow(ACtx, row, ATable);
    case MK::mkPrimaryKeyFields: return PrimaryKeyFieldRow(ACtx, row, ATable);
    case MK::mkForeignKeys: return ForeignKeyRow(ACtx, row, ATable);
    case MK::mkForeignKeyFields: return ForeignKeyFieldRow(ACtx, row, ATable);
    default: return false;
  }
}

}  // namespace Quonix
