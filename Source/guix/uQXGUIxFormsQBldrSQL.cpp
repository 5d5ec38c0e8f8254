/*
 * Builds the text of a SELECT statement from a snapshot of the diagram. Generate first stores each
 * table's raw and written names in FTables, because links and columns find their references there,
 * then fills one working list per clause and lays the lists out through AddClause. FROM is made in
 * one of two ways: Oracle lists the tables and puts the links into WHERE, while the other dialects
 * follow the links recursively into join chains, with FPlaced recording the tables already
 * written. A value outside the fixed tables throws before the caller's lines are touched.
 */
#include "uQXGUIxFormsQBldrSQL.h"

#include "RtlFormat.h"
#include "RtlString.h"
#include "uQXPhysConnMeta.h"
#include "uQXStanError.h"

namespace Quonix {

namespace {

// The grid's show text; a column is shown when its show row holds it.
constexpr const char16_t* CShowText = u"Show";
// A line is emitted once it is longer than this.
constexpr size_t CLineWidth = 70;

// Indexed by FLinkType, as is the Access table below, so the order must stay in step with the
// marks LinkEquity sets: 1 keeps all rows of table 1, 2 all rows of table 2.
const char16_t* const CAnsiJoins[4] = {u" INNER JOIN ", u" LEFT OUTER JOIN ", u" RIGHT OUTER JOIN ",
                                       u" FULL OUTER JOIN "};
const char16_t* const CAccessJoins[4] = {u" INNER JOIN ", u" LEFT JOIN ", u" RIGHT JOIN ", u" JOIN "};

// Marked noreturn because callers use the value they checked, often as an array index, right after
// the check.
[[noreturn]] void BadModel(const String& AWhat) {
  throw EQXException(C_QX_QBldrBadModel,
                     Format(u"[Quonix][GUIx]-%d. The query cannot be generated: %s", {C_QX_QBldrBadModel, AWhat}));
}

TQXPhysConnectionMetadata& MetaObj(IQXPhysConnectionMetadata* AMetadata) {
  // Every dialect derives from the metadata base, whose name checks the names need.
  auto* meta = dynamic_cast<TQXPhysConnectionMetadata*>(AMetadata);
  QX_ASSERT(meta != nullptr);
  return *meta;
}

}  // namespace

// Compares exactly, case included. Generate relies on this to let only texts of the fixed tables
// into the SQL, where they stand unquoted. ACount must not exceed the array's length, which the
// pointer does not carry.
int QXQBldrIndexOf(const char16_t* const* ATable, int ACount, const String& AText) {
  for (int i = 0; i < ACount; ++i)
    if (AText == ATable[i]) return i;
  return -1;
}

TQXGUIxFormsQBldrSQLJoinDialect QXQBldrJoinDialect(TQXRDBMSKind AKind) {
  switch (AKind) {
    case TQXRDBMSKind::mkOracle:
      return TQXGUIxFormsQBldrSQLJoinDialect::sdOracle;
    case TQXRDBMSKind::mkMSAccess:
      return TQXGUIxFormsQBldrSQLJoinDialect::sdMSAccess;
    default:
      return TQXGUIxFormsQBldrSQLJoinDialect::sdAnsiSQL;
  }
}

// ---------------------------------------------------------------------------------------------
// Names

TQXGUIxFormsQBldrMetaNames::TQXGUIxFormsQBldrMetaNames(IQXPhysConnectionMetadata* AMetadata)
    : FMetadata(AMetadata) {
  // The pointer is kept as a plain one, so the metadata must outlive this object.
  QX_ASSERT(FMetadata != nullptr);
}

String TQXGUIxFormsQBldrMetaNames::Part(const String& AName, TQXPhysNamePart APart) const {
  TQXPhysConnectionMetadata& meta = MetaObj(FMetadata);
  if (TQXPhysConnectionMetadata::IsNameValid(AName) && !meta.IsKeyword(AName)) return AName;
  String raw = AName;
  if (meta.IsNameQuoted(AName)) {
    // Kept as written only when no quote character of its level stands inside: not every level
    // reads a doubled closing quote as one (SQLite's brackets do not).
    const WideChar left = AName.front(), right = AName.back();
    // The outer pair is cut off before the search, since it would otherwise be found itself.
    const StringView inner = StringView(AName).substr(1, AName.size() - 2);
    if (inner.find(left) == StringView::npos && inner.find(right) == StringView::npos) return AName;
    raw = meta.UnQuoteObjName(AName);
  }
  // By now a quoted name has lost its outer quotes; left on, they would be quoted again as part of
  // the name.
  return meta.QuoteRawName(raw, APart);
}

String TQXGUIxFormsQBldrMetaNames::PartName(const String& AName) const { return Part(AName, TQXPhysNamePart::npObject); }

// Each part is quoted on its own so that the separators stay separators: sales.order becomes
// schema sales and object order, and only order needs quotes if it is a keyword.
String TQXGUIxFormsQBldrMetaNames::TableName(const String& AName) const {
  TQXPhysParsedName name;
  // The link is the one part that does not go through Part below, so a name whose link is not a
  // plain valid one counts as not split.
  bool split = FMetadata->DecodeObjName(AName, name, nullptr, {TQXPhysDecodeOption::doNotRaise}) &&
               !name.FObject.empty() && (name.FLink.empty() || TQXPhysConnectionMetadata::IsNameValid(name.FLink));
  if (!split) {
    // Not a name the dialect can split: all of it is one name.
    name = TQXPhysParsedName();
    name.FObject = AName;
  }
  // An absent part stays empty, so that Part is never asked to quote an empty name.
  name.FCatalog = name.FCatalog.empty() ? String() : Part(name.FCatalog, TQXPhysNamePart::npCatalog);
  name.FSchema = name.FSchema.empty() ? String() : Part(name.FSchema, TQXPhysNamePart::npSchema);
  name.FBaseObject = name.FBaseObject.empty() ? String() : Part(name.FBaseObject, TQXPhysNamePart::npBaseObject);
  name.FObject = Part(name.FObject, TQXPhysNamePart::npObject);
  return FMetadata->EncodeObjName(name, nullptr, {});
}

// ---------------------------------------------------------------------------------------------
// Generation

const TQXGUIxFormsQBldrSQLGenerator::TTableNames& TQXGUIxFormsQBldrSQLGenerator::Table(int AIndex) const {
  // Stops the default index -1 as well. The result refers into FTables, so it holds only until
  // that list changes, and LinkEquity works only once Generate has filled it.
  if (AIndex < 0 || AIndex >= int(FTables.size())) BadModel(Format(u"a link names table %d", {AIndex}));
  return FTables[AIndex];
}

String TQXGUIxFormsQBldrSQLGenerator::ColumnTable(const String& ARefName) const {
  // The window the column belongs to, the last one first as the diagram finds it.
  for (auto it = FTables.rbegin(); it != FTables.rend(); ++it)
    if (AnsiSameText(it->FRawRef, ARefName)) return it->FRef;
  // A reference that no table of the diagram answers to is not refused but written as a table
  // name.
  return FNames.TableName(ARefName);
}

String TQXGUIxFormsQBldrSQLGenerator::ColumnName(const String& AField) const {
  // The star is SQL and not a name, so it must not be quoted.
  return AField == u"*" ? AField : FNames.PartName(AField);
}

String TQXGUIxFormsQBldrSQLGenerator::JoinKeyword(int ALinkType) const {
  if (ALinkType < 0 || ALinkType >= 4) BadModel(Format(u"join type %d", {ALinkType}));
  return FDialect == TQXGUIxFormsQBldrSQLJoinDialect::sdMSAccess ? CAccessJoins[ALinkType] : CAnsiJoins[ALinkType];
}

// Compares references and not table names: ORDERS under the aliases O and P gives an ordinary
// join, while a link from O to O is a self-link.
bool TQXGUIxFormsQBldrSQLGenerator::IsSelfLink(const TQXQBldrLinkSnap& ALink) const {
  return Table(ALink.FTable1).FRawRef == Table(ALink.FTable2).FRawRef;
}

String TQXGUIxFormsQBldrSQLGenerator::LinkEquity(const TQXQBldrLinkSnap& ALink, bool AMarks) const {
  if (ALink.FLinkOpt < 0 || ALink.FLinkOpt >= 6) BadModel(Format(u"join operator %d", {ALink.FLinkOpt}));
  if (ALink.FLinkType < 0 || ALink.FLinkType >= 4) BadModel(Format(u"join type %d", {ALink.FLinkType}));
  String mark1, mark2;
  if (AMarks) {
    // The mark stands on the side whose rows may be missing: a left join (type 1) from O.CUST to
    // C.ID marks C.ID, a right join (type 2) marks O.CUST.
    if (ALink.FLinkType == 2 || ALink.FLinkType == 3) mark1 = u" (+)";
    if (ALink.FLinkType == 1 || ALink.FLinkType == 3) mark2 = u" (+)";
  }
  return Table(ALink.FTable1).FRef + u"." + ColumnName(ALink.FFieldName1) + mark1 + sQBldrLinkOpts[ALink.FLinkOpt] +
         Table(ALink.FTable2).FRef + u"." + ColumnName(ALink.FFieldName2) + mark2;
}

// Works on the raw name with its alias, so the same table under two aliases counts as two, and two
// windows equal in both count as one.
bool TQXGUIxFormsQBldrSQLGenerator::IsPlaced(const String& AFullName) const {
  for (const String& placed : FPlaced)
    if (AnsiSameText(placed, AFullName)) return true;
  return false;
}

void TQXGUIxFormsQBldrSQLGenerator::Place(const String& AFullName) {
  if (!IsPlaced(AFullName)) FPlaced.push_back(AFullName);
}

// Returns the part of the FROM chain that starts at AFullName, going depth first through its
// links. With links A-B and B-C, the call for A writes "A JOIN B ON ..." and calls itself for B,
// which adds "JOIN C ON ..."; the call for C finds both ends placed and adds nothing. FPlaced is
// what ends the recursion.
String TQXGUIxFormsQBldrSQLGenerator::AnsiJoinTable(const TQXQBldrModel& AModel, const String& AFullName) {
  String chain;
  for (const TQXQBldrLinkSnap& link : AModel.FLinks) {
    if (IsSelfLink(link)) continue;  // its condition goes to WHERE
    const TTableNames& t1 = Table(link.FTable1);
    const TTableNames& t2 = Table(link.FTable2);
    if (t1.FRawFull != AFullName && t2.FRawFull != AFullName) continue;
    // Both flags must be read before the Place calls, as they tell which table is new to the
    // chain.
    const bool placed1 = IsPlaced(t1.FRawFull);
    const bool placed2 = IsPlaced(t2.FRawFull);
    Place(t1.FRawFull);
    Place(t2.FRawFull);
    const String keyword = JoinKeyword(link.FLinkType);
    const String on = u" ON " + LinkEquity(link, false);
    // Assigning loses nothing: this case needs AFullName to be unplaced, which holds only for the
    // first link handled, while the chain is still empty.
    if (!placed1 && !placed2)
      chain = t1.FFull + keyword + t2.FFull + on;
    else if (!placed2)
      chain += keyword + t2.FFull + on;
    else if (!placed1)
      chain += keyword + t1.FFull + on;
    // Both placed: the link closes a cycle and adds nothing.
    if (!placed2 && t1.FRawFull == AFullName)
      chain += AnsiJoinTable(AModel, t2.FRawFull);
    else if (!placed1 && t2.FRawFull == AFullName)
      chain += AnsiJoinTable(AModel, t1.FRawFull);
  }
  // Reached when no link to another table touches this one, so it stands alone in FROM. Tables
  // reached by recursion are already placed.
  if (!IsPlaced(AFullName)) {
    Place(AFullName);
    for (const TTableNames& t : FTables)
      if (t.FRawFull == AFullName) return t.FFull;
  }
  return chain;
}

void TQXGUIxFormsQBldrSQLGenerator::AnsiFrom(const TQXQBldrModel& AModel) {
  FPlaced.clear();
  for (const TTableNames& t : FTables) {
    // A table that no earlier chain reached starts a new FROM item. With A linked to B and C
    // alone, the items are the A-B chain and C, parted by a comma.
    if (IsPlaced(t.FRawFull)) continue;
    FSQLfrom.push_back(AnsiJoinTable(AModel, t.FRawFull));
    Place(t.FRawFull);
  }
  for (const TQXQBldrLinkSnap& link : AModel.FLinks)
    if (IsSelfLink(link)) FSQLwhere.push_back(LinkEquity(link, false));
}

void TQXGUIxFormsQBldrSQLGenerator::AddClause(const String& ALead, const std::vector<String>& AItems,
                                              const String& ASeparator) {
  // The lead is written only with a first item, so an empty list leaves out the whole clause. A
  // line breaks after the item that takes it past the limit: with items of 30 characters and ", ",
  // SELECT reaches 39, then 71, and ends after two items.
  String line = ALead;
  for (size_t i = 0; i < AItems.size(); ++i) {
    const bool last = i + 1 == AItems.size();
    line += AItems[i];
    if (!last) line += ASeparator;
    if (line.size() > CLineWidth || last) {
      FSQL.push_back(line);
      line = u"  ";
    }
  }
}

bool TQXGUIxFormsQBldrSQLGenerator::Generate(const TQXQBldrModel& AModel, std::vector<String>& ALines) {
  // The lists are members, so a second run would otherwise add to the first one's statement.
  FSQLcolumns.clear();
  FSQLcolumns_table.clear();
  FSQLcolumns_func.clear();
  FSQLfrom.clear();
  FSQLwhere.clear();
  FSQLgroupby.clear();
  FSQLorderby.clear();
  FSQL.clear();
  FTables.clear();

  for (const TQXQBldrTableSnap& t : AModel.FTables) {
    TTableNames names;
    // The raw forms are for comparing, the other two for the text. ORDERS with alias O has the raw
    // reference "O" and the raw full name "ORDERS O".
    names.FRawRef = t.FTableAlias.empty() ? t.FTableName : t.FTableAlias;
    names.FRawFull = t.FTableAlias.empty() ? t.FTableName : t.FTableName + u" " + t.FTableAlias;
    const String table = FNames.TableName(t.FTableName);
    names.FRef = t.FTableAlias.empty() ? table : FNames.PartName(t.FTableAlias);
    names.FFull = t.FTableAlias.empty() ? table : table + u" " + names.FRef;
    FTables.push_back(std::move(names));
  }

  // The select list, and each shown column's position in it.
  std::vector<int> position(AModel.FColumns.size(), 0);
  for (size_t i = 0; i < AModel.FColumns.size(); ++i) {
    const auto& cells = AModel.FColumns[i].FCells;
    // Hidden columns are checked too, since their sort and function can still reach ORDER BY.
    if (QXQBldrIndexOf(sFuncs, 6, cells[4]) < 0) BadModel(Format(u"function [%s]", {cells[4]}));
    if (QXQBldrIndexOf(sSorts, 3, cells[3]) < 0) BadModel(Format(u"sort [%s]", {cells[3]}));
    if (cells[2] != CShowText) continue;
    FSQLcolumns.push_back(cells[0]);
    FSQLcolumns_table.push_back(cells[1]);
    FSQLcolumns_func.push_back(cells[4]);
    // Taken after the push, so positions count from 1 and 0 means hidden.
    position[i] = int(FSQLcolumns.size());
  }
  if (FSQLcolumns.empty()) return false;

  std::vector<String> select;
  for (size_t i = 0; i < FSQLcolumns.size(); ++i) {
    // A star under a function stands alone, as in COUNT(*); a plain star keeps its table, as in
    // O.*.
    String item = FSQLcolumns[i] == u"*" && !FSQLcolumns_func[i].empty()
                      ? String(u"*")
                      : ColumnTable(FSQLcolumns_table[i]) + u"." + ColumnName(FSQLcolumns[i]);
    select.push_back(FSQLcolumns_func[i].empty() ? item : FSQLcolumns_func[i] + u"(" + item + u")");
  }

  if (FDialect == TQXGUIxFormsQBldrSQLJoinDialect::sdOracle) {
    std::vector<String> listed;
    // Each table and alias is listed once, without regard to case. Self-links need no special care
    // here, because every link becomes a WHERE condition.
    for (const TTableNames& t : FTables) {
      bool seen = false;
      for (const String& l : listed) seen = seen || AnsiSameText(l, t.FRawFull);
      if (seen) continue;
      listed.push_back(t.FRawFull);
      FSQLfrom.push_back(t.FFull);
    }
    for (const TQXQBldrLinkSnap& link : AModel.FLinks) FSQLwhere.push_back(LinkEquity(link, true));
  } else {
    AnsiFrom(AModel);
  }

  // Runs over all columns, not only the shown ones: a hidden column can still group or sort.
  for (size_t i = 0; i < AModel.FColumns.size(); ++i) {
    const auto& cells = AModel.FColumns[i].FCells;
    const String item = ColumnTable(cells[1]) + u"." + ColumnName(cells[0]);
    if (!cells[5].empty()) FSQLgroupby.push_back(item);
    if (cells[3].empty()) continue;
    // A shown aggregate is sorted by its number in the select list: with NAME first and SUM of
    // AMOUNT second, the item is 2. Hidden columns before it do not count.
    String order;
    if (cells[4].empty())
      order = item;
    else if (position[i] > 0)
      order = IntToStr(position[i]);
    else  // an aggregate that is not shown has no place in the select list: sort by the aggregate
      order = cells[4] + u"(" + (cells[0] == u"*" ? String(u"*") : item) + u")";
    if (cells[3] == sSorts[2]) order += u" DESC";
    FSQLorderby.push_back(order);
  }

  AddClause(u"SELECT ", select, u", ");
  AddClause(u"FROM ", FSQLfrom, u", ");
  AddClause(u"WHERE ", FSQLwhere, u" AND ");
  AddClause(u"GROUP BY ", FSQLgroupby, u", ");
  AddClause(u"ORDER BY ", FSQLorderby, u", ");
  // Assigned last, so an exception on the way leaves the caller's lines as they were.
  ALines = FSQL;
  return true;
}

}  // namespace Quonix
