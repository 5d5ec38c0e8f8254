// Defining local tables from result sets: names, types and sizes of the columns, the update
// classification and the key, nested row sets, the mapping handler, the merge modes, the clean-up
// after a failure, metadata commands, and fetching every result set into a manager.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "uQXDatSManager.h"
#include "uQXPhysManager.h"
#include "uQXPhysTestDriver.h"
#include "uQXStanUtil.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

using DT = TQXDataType;
using A = TQXDataAttribute;
using O = TQXDataOption;
using MM = TQXPhysMetaInfoMergeMode;
using MR = TQXPhysMappingResult;
using Col = TTestResultSet::TColumn;

TTestResultSet Set(std::vector<Col> AColumns, std::vector<TQXVariantArray> ARows = {}) {
  TTestResultSet set;
  set.Columns = std::move(AColumns);
  set.Rows = std::move(ARows);
  return set;
}

// An open connection of the fake driver to database "db1", running silent.
struct TDefineEnv {
  TTestManagerScope Scope;
  IPtr<IQXPhysConnection> Conn;

  TDefineEnv() {
    Conn = MakeConnection(Scope, u"DriverID=Test;Database=db1");
    TopOptions(Conn)->SetSilentMode(true);
    Conn->Open();
    TestDriverScript().TakeLog();
  }
  IPtr<IQXPhysCommand> Command(const String& AText, std::vector<TTestResultSet> ASets) {
    TestDriverScript().ResultSets = std::move(ASets);
    IPtr<IQXPhysCommand> cmd;
    Conn->CreateCommand(cmd);
    cmd->SetCommandText(AText);
    return cmd;
  }
};

TQXBottomUpdateOptions* UpdateOptions(IQXPhysCommand* ACmd) {
  return static_cast<TQXBottomUpdateOptions*>(ACmd->GetOptions()->GetUpdateOptions());
}

TQXDatSColumn* ColumnOf(TQXDatSTable* ATable, const String& AName) {
  return ATable->GetColumns()->ColumnByName(AName);
}

String ColumnNames(TQXDatSTable* ATable) {
  String result;
  TQXDatSColumnList* cols = ATable->GetColumns();
  for (int i = 0; i < cols->GetCount(); ++i) result += (i ? u";" : u"") + cols->GetItemsI(i)->GetName();
  return result;
}

// The columns whose options hold AOption.
String ColumnsWith(TQXDatSTable* ATable, O AOption) {
  String result;
  TQXDatSColumnList* cols = ATable->GetColumns();
  for (int i = 0; i < cols->GetCount(); ++i) {
    auto* col = static_cast<TQXDatSColumn*>(cols->GetItemsI(i));
    if (col->GetOptions().Contains(AOption)) result += (result.empty() ? u"" : u";") + col->GetName();
  }
  return result;
}

// Answers per result-set column source name (mrDefault for the rest); throws at FThrowAt.
class TTestMapping : public TInterfacedObject, public IQXPhysMappingHandler {
  QX_CLASS(TTestMapping, TInterfacedObject)
  QX_INTERFACES(TInterfacedObject, IQXPhysMappingHandler)
 public:
  MR TableAnswer = MR::mrDefault;
  TQXDatSTable* TableTarget = nullptr;
  std::map<String, std::pair<MR, TQXDatSColumn*>> Columns;
  String ThrowAt;

  MR MapRecordSet(const Variant&, TQXPhysNameKind AKind, int&, String&, String& ADatSName, String&,
                  TQXDatSTable*& ADatSTable) override {
    if (AKind != TQXPhysNameKind::nkSource) return MR::mrDefault;
    ADatSTable = TableTarget;
    if (TableTarget) ADatSName = TableTarget->GetName();
    return TableAnswer;
  }
  MR MapRecordSetColumn(const Variant&, TQXPhysNameKind, const Variant& AColumn, TQXPhysNameKind AColumnKind, int&,
                        String&, String& ADatSName, String&, TQXDatSColumn*& ADatSColumn) override {
    if (AColumnKind != TQXPhysNameKind::nkSource) return MR::mrDefault;
    const String name = AColumn.AsString();
    if (name == ThrowAt) throw Exception(u"mapping failed");
    auto it = Columns.find(name);
    if (it == Columns.end()) return MR::mrDefault;
    ADatSColumn = it->second.second;
    if (ADatSColumn) ADatSName = ADatSColumn->GetName();
    return it->second.first;
  }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Columns

// Names, types, sizes, precision and scale of every kind of column: unnamed ones, the internal
// prefix, a repeated source name, and the DataSnap limit of 32 digits.
TEST(PhysDefine, ColumnLayouts) {
  TDefineEnv env;
  IPtr<IQXPhysCommand> cmd = env.Command(
      u"SELECT * FROM T",
      {Set({{u"ID", DT::dtInt32, u"T", u"ID", {}, 0, 10},
            {u"NAME", DT::dtWideString, u"T", u"NAME", {}, 40},
            {u"PRICE", DT::dtFmtBCD, u"T", u"PRICE", {}, 0, 18, 4},
            {u"BIG", DT::dtFmtBCD, u"T", u"BIG", {}, 0, 40, 40},
            {u"AT", DT::dtDateTimeStamp, u"T", u"AT", {}, 0, 0, 3},
            {u"CODE", DT::dtAnsiString, u"T", u"CODE", {}, -1},
            {u"", DT::dtInt32},
            {u"qx__STAMP", DT::dtInt64, u"T", u""},
            {u"NAME", DT::dtWideString, u"T", u"NAME2", {}, 10}})});
  cmd->GetOptions()->GetFormatOptions()->SetDataSnapCompatibility(true);
  TQXDatSTable table(u"Result");
  ASSERT_EQ(cmd->Define(&table, MM::mmReset), &table);

  struct Expected {
    const char16_t* Name;
    DT Type;
    uint32_t Size;
    int Prec, Scale;
    const char16_t* SourceName;
    int SourceID;
    const char16_t* OriginCol;
    bool Internal, ReadOnly, Unnamed;
  };
  const Expected expected[] = {
      {u"ID", DT::dtInt32, 0, 10, 0, u"ID", 1, u"ID", false, false, false},
      {u"NAME", DT::dtWideString, 40, 0, 0, u"NAME", 2, u"NAME", false, false, false},
      {u"PRICE", DT::dtFmtBCD, 0, 18, 4, u"PRICE", 3, u"PRICE", false, false, false},
      {u"BIG", DT::dtFmtBCD, 0, 32, 13, u"BIG", 4, u"BIG", false, false, false},
      // Origin names are encoded as the dialect writes them: a keyword is quoted.
      {u"AT", DT::dtDateTimeStamp, 0, 0, 3, u"AT", 5, u"\"AT\"", false, false, false},
      // A length of -1 leaves the engine's default size.
      {u"CODE", DT::dtAnsiString, ColumnOf(&table, u"CODE")->GetSize(), 0, 0, u"CODE", 6, u"CODE", false, false,
       false},
      {u"Unnamed7", DT::dtInt32, 0, 0, 0, u"Unnamed7", 7, u"\"Unnamed7\"", false, true, true},
      {u"STAMP", DT::dtInt64, 0, 0, 0, u"STAMP", 8, u"STAMP", true, true, false},
      {u"NAME_1", DT::dtWideString, 10, 0, 0, u"NAME", 9, u"NAME2", false, false, false},
  };
  ASSERT_EQ(table.GetColumns()->GetCount(), static_cast<int>(std::size(expected)));
  EXPECT_NE(ColumnOf(&table, u"CODE")->GetSize(), static_cast<uint32_t>(-1));
  for (const Expected& e : expected) {
    SCOPED_TRACE(Utf8Encode(e.Name));
    TQXDatSColumn* col = ColumnOf(&table, e.Name);
    EXPECT_EQ(col->GetDataType(), e.Type);
    if (e.Type == DT::dtWideString || e.Type == DT::dtAnsiString) {
      EXPECT_EQ(col->GetSize(), e.Size);
    }
    EXPECT_EQ(col->GetPrecision(), e.Prec);
    EXPECT_EQ(col->GetScale(), e.Scale);
    EXPECT_EQ(col->GetSourceName(), e.SourceName);
    EXPECT_EQ(col->GetSourceID(), e.SourceID);
    EXPECT_EQ(col->GetOriginColName(), e.OriginCol);
    EXPECT_EQ(col->GetAttributes().Contains(A::caInternal), e.Internal);
    EXPECT_EQ(col->GetOptions().Contains(O::coReadOnly), e.ReadOnly);
    EXPECT_EQ(col->GetAttributes().Contains(A::caUnnamed), e.Unnamed);
  }
  EXPECT_EQ(table.GetSourceName(), u"T");
  EXPECT_EQ(table.GetMinimumCapacity(), cmd->GetOptions()->GetFetchOptions()->GetActualRowsetSize());
}

// Which columns an update may write: base columns of the update table, computed columns, columns
// of a joined table, with and without UpdateNonBaseFields, and a result set that is not from the
// table the statement names.
TEST(PhysDefine, UpdateClassification) {
  struct Case {
    const char* What;
    const char16_t* Text;
    bool UpdateNonBase;
    const char16_t* ReadOnly;
    const char16_t* Base;
    const char16_t* Expr;
  };
  const Case cases[] = {
      {"one table", u"SELECT * FROM T", false, u"TOTAL;OTHER", u"ID;NAME", u"TOTAL"},
      {"non-base fields updatable", u"SELECT * FROM T", true, u"", u"ID;NAME", u"TOTAL"},
      // The first origin table is not the FROM object: nothing tells which table to update.
      {"another table named", u"SELECT * FROM T2", false, u"", u"ID;NAME;TOTAL;OTHER", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TDefineEnv env;
    IPtr<IQXPhysCommand> cmd = env.Command(c.Text, {Set({{u"ID", DT::dtInt32, u"T", u"ID"},
                                                         {u"NAME", DT::dtWideString, u"T", u"NAME", {}, 20},
                                                         {u"TOTAL", DT::dtDouble},
                                                         {u"OTHER", DT::dtInt32, u"T2", u"X"}})});
    cmd->GetOptions()->GetUpdateOptions()->SetUpdateNonBaseFields(c.UpdateNonBase);
    TQXDatSTable table;
    cmd->Define(&table, MM::mmReset);
    EXPECT_EQ(ColumnsWith(&table, O::coReadOnly), c.ReadOnly);
    String base, expr;
    for (const char16_t* name : {u"ID", u"NAME", u"TOTAL", u"OTHER"}) {
      TQXDatSColumn* col = ColumnOf(&table, name);
      if (col->GetAttributes().Contains(A::caBase)) base += (base.empty() ? u"" : u";") + String(name);
      if (col->GetAttributes().Contains(A::caExpr)) expr += (expr.empty() ? u"" : u";") + String(name);
      EXPECT_TRUE(col->GetOptions().Contains(O::coAfterInsChanged) == !col->GetAttributes().Contains(A::caBase));
    }
    EXPECT_EQ(base, c.Base);
    EXPECT_EQ(expr, c.Expr);
  }
}

// The key: KeyFields, the primary key from the metadata (kept in or dropped from the cache as
// the Cache option says), a ROWID column when nothing else tells, or none.
TEST(PhysDefine, KeySources) {
  struct Case {
    const char* What;
    const char16_t* KeyFields;
    bool MetaItems;
    bool MetaCache;
    const char16_t* Key;
    int Lookups;  // metadata fetches over two defines
  };
  const Case cases[] = {
      {"KeyFields", u"NAME", true, true, u"NAME", 0},
      {"metadata, cached", u"", true, true, u"ID", 1},
      {"metadata, not cached", u"", true, false, u"ID", 2},
      {"ROWID without metadata", u"", false, true, u"RID", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TDefineEnv env;
    TestDriverScript().MetaRows[{TQXPhysMetaInfoKind::mkPrimaryKeyFields, u"T"}] = {
        {Variant(1), Variant(u""), Variant(u""), Variant(u"T"), Variant(u"PK_T"), Variant(u"ID"), Variant(1),
         Variant(u"A"), Variant(u"")}};
    IPtr<IQXPhysCommand> cmd =
        env.Command(u"SELECT * FROM T", {Set({{u"ID", DT::dtInt32, u"T", u"ID"},
                                              {u"NAME", DT::dtWideString, u"T", u"NAME", {}, 20},
                                              {u"RID", DT::dtInt64, u"T", u"RID", {A::caROWID}}})});
    UpdateOptions(cmd.Get())->SetKeyFields(c.KeyFields);
    TQXFetchOptions* fetch = cmd->GetOptions()->GetFetchOptions();
    if (!c.MetaItems) fetch->SetItems({TQXFetchItem::fiBlobs});
    if (!c.MetaCache) fetch->SetCache({TQXFetchItem::fiBlobs});
    for (int round = 0; round < 2; ++round) {
      TQXDatSTable table;
      cmd->Define(&table, MM::mmReset);
      EXPECT_EQ(ColumnsWith(&table, O::coInKey), c.Key);
    }
    int lookups = 0;
    for (const String& line : TestDriverScript().TakeLog()) lookups += line == u"meta mkPrimaryKeyFields T|";
    EXPECT_EQ(lookups, c.Lookups);
  }
  // Nothing tells the key.
  TDefineEnv env;
  IPtr<IQXPhysCommand> cmd = env.Command(u"SELECT * FROM T", {Set({{u"ID", DT::dtInt32, u"T", u"ID"}})});
  TQXDatSTable table;
  cmd->Define(&table, MM::mmReset);
  EXPECT_EQ(ColumnsWith(&table, O::coInKey), u"");
}

// ---------------------------------------------------------------------------------------------
// Tables in a manager

// A row-set column defines its nested table first, then the parent-reference column that ties
// the nested rows to theirs; without a manager the row-set column is left out.
TEST(PhysDefine, NestedRowSets) {
  TDefineEnv env;
  IPtr<IQXPhysCommand> cmd = env.Command(
      u"SELECT * FROM T",
      {Set({{u"ID", DT::dtInt32, u"T", u"ID"},
            {u"ITEMS", DT::dtRowSetRef, u"", u"", {}, 0, 0, 0, {{u"LINE", DT::dtInt32}, {u"QTY", DT::dtInt32}}},
            {u"NOTE", DT::dtWideString, u"T", u"NOTE", {}, 30}})});
  TQXDatSManager manager;
  TQXDatSTable* top = cmd->Define(&manager, nullptr, MM::mmReset);
  ASSERT_NE(top, nullptr);
  ASSERT_EQ(manager.GetTables()->GetCount(), 2);
  TQXDatSTable* nested = manager.GetTables()->TableByName(u"T.ITEMS");
  EXPECT_EQ(top->GetName(), u"T");
  EXPECT_EQ(ColumnNames(top), u"ID;ITEMS;NOTE");
  EXPECT_EQ(ColumnNames(nested), u"LINE;QTY;_QX_#T");
  TQXDatSColumn* parentRef = ColumnOf(nested, u"_QX_#T");
  EXPECT_EQ(parentRef->GetDataType(), DT::dtParentRowRef);
  EXPECT_EQ(parentRef->GetSourceID(), -1);
  EXPECT_TRUE(parentRef->GetAttributes().Contains(A::caInternal));
  // The nested relation from the row-set column to the parent reference links the rows.
  ASSERT_EQ(manager.GetRelations()->GetCount(), 1);
  TQXDatSRelation* relation = manager.GetRelations()->GetItemsI(0);
  EXPECT_EQ(relation->GetName(), u"_QX_#T#T.ITEMS");
  EXPECT_TRUE(relation->GetNested());
  EXPECT_EQ(relation->GetParentColumns(0), ColumnOf(top, u"ITEMS"));
  EXPECT_EQ(relation->GetChildColumns(0), parentRef);
  TQXDatSLoadState load;
  top->BeginLoadData(load, TQXDatSHandleMode::lmFetching);
  TQXDatSRow* order = top->NewRow();
  order->SetData(0, Variant(1));
  top->GetRows()->Add(order);
  TQXDatSRow* line = nested->NewRow();
  line->SetParentRow(order);
  nested->GetRows()->Add(line);
  top->EndLoadData(load);
  EXPECT_EQ(order->GetNestedRows(1)->IndexOf(line), 0);

  // Defined again over the same manager: the tables are found, nothing is added twice.
  cmd->Define(&manager, nullptr, MM::mmOverride);
  EXPECT_EQ(manager.GetTables()->GetCount(), 2);
  EXPECT_EQ(manager.GetRelations()->GetCount(), 1);
  EXPECT_EQ(ColumnNames(nested), u"LINE;QTY;_QX_#T");

  TQXDatSTable alone;
  cmd->Define(&alone, MM::mmReset);
  EXPECT_EQ(ColumnNames(&alone), u"ID;NOTE");
  // A caller's table outside the manager gets its nested table there, but no relation the
  // manager would keep after the caller frees the table.
  TQXDatSManager other;
  cmd->Define(&other, &alone, MM::mmReset);
  EXPECT_EQ(ColumnNames(&alone), u"ID;ITEMS;NOTE");
  EXPECT_EQ(other.GetTables()->GetCount(), 1);
  EXPECT_EQ(other.GetRelations()->GetCount(), 0);
}

// A table of another manager moves into the one given; a table of no manager stays the caller's.
TEST(PhysDefine, TableOwnership) {
  TDefineEnv env;
  IPtr<IQXPhysCommand> cmd = env.Command(u"SELECT * FROM T", {Set({{u"ID", DT::dtInt32, u"T", u"ID"}})});
  TQXDatSManager from, to;
  TQXDatSTable* moved = from.GetTables()->Add(u"Mine");
  EXPECT_EQ(cmd->Define(&to, moved, MM::mmReset), moved);
  EXPECT_EQ(moved->GetManager(), &to);
  EXPECT_EQ(from.GetTables()->GetCount(), 0);
  TQXDatSTable own;
  EXPECT_EQ(cmd->Define(&to, &own, MM::mmReset), &own);
  EXPECT_EQ(own.GetManager(), nullptr);
  EXPECT_EQ(to.GetTables()->GetCount(), 1);
}

// Each answer of the mapping handler for a table and for a column.
TEST(PhysDefine, MappingHandler) {
  struct Case {
    const char* What;
    MR TableAnswer;
    MR ColumnAnswer;  // for column "A"
    const char16_t* Columns;
    const char16_t* XSource;
  };
  const Case cases[] = {
      {"defaults", MR::mrDefault, MR::mrDefault, u"X;A;B", u"X"},
      {"column mapped", MR::mrDefault, MR::mrMapped, u"X;B", u"A"},
      {"column not mapped", MR::mrDefault, MR::mrNotMapped, u"X;B", u"X"},
      {"table mapped", MR::mrMapped, MR::mrDefault, u"X;A;B", u"X"},
      {"table not mapped", MR::mrNotMapped, MR::mrDefault, nullptr, u"X"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TDefineEnv env;
    IPtr<IQXPhysCommand> cmd =
        env.Command(u"SELECT * FROM T", {Set({{u"A", DT::dtInt32, u"T", u"A"}, {u"B", DT::dtInt32, u"T", u"B"}})});
    TQXDatSManager manager;
    TQXDatSTable* target = manager.GetTables()->Add(u"Target");
    TQXDatSColumn* x = target->GetColumns()->Add(u"X", DT::dtInt32);
    x->SetSourceName(u"X");
    IPtr<TTestMapping> mapping(new TTestMapping());
    mapping->TableAnswer = c.TableAnswer;
    mapping->TableTarget = c.TableAnswer == MR::mrMapped ? target : nullptr;
    mapping->Columns[u"A"] = {c.ColumnAnswer, x};
    cmd->SetMappingHandler(mapping.Get());
    TQXDatSTable* result = c.TableAnswer == MR::mrDefault ? cmd->Define(&manager, target, MM::mmOverride)
                                                          : cmd->Define(&manager, nullptr, MM::mmOverride);
    if (!c.Columns) {
      EXPECT_EQ(result, nullptr);
      EXPECT_EQ(manager.GetTables()->GetCount(), 1);
      EXPECT_EQ(ColumnNames(target), u"X");
      continue;
    }
    EXPECT_EQ(result, target);
    EXPECT_EQ(ColumnNames(target), c.Columns);
    EXPECT_EQ(x->GetSourceName(), c.XSource);
  }
}

// mmRely takes the table as it is and refuses a result set that does not fit it (313); mmOverride
// completes the table, mmReset rebuilds it.
TEST(PhysDefine, MergeModes) {
  TDefineEnv env;
  IPtr<IQXPhysCommand> cmd = env.Command(
      u"SELECT * FROM T", {Set({{u"ID", DT::dtInt32, u"T", u"ID"}}),
                           Set({{u"ID", DT::dtInt32, u"T", u"ID"},
                                {u"NAME", DT::dtWideString, u"T", u"NAME", {}, 10}})});
  TQXDatSManager manager;
  TQXDatSTable* first = cmd->Define(&manager, nullptr, MM::mmReset);
  ASSERT_NE(first, nullptr);
  // The same result set relies on its own table; a table of that source found by the manager
  // is not the one relied on.
  EXPECT_EQ(cmd->Define(first, MM::mmRely), first);
  EXPECT_EQ(CatchQX([&] { cmd->Define(&manager, nullptr, MM::mmRely); }).Code, 313);
  // The second result set does not fit the first one's table.
  cmd->Open(true);
  cmd->SetNextRecordSet(true);
  cmd->Close();
  cmd->Open(true);
  EXPECT_EQ(CatchQX([&] { cmd->Define(first, MM::mmRely); }).Code, 313);
  EXPECT_EQ(ColumnNames(first), u"ID");
  first->GetColumns()->Add(u"EXTRA", DT::dtInt32);
  cmd->Define(first, MM::mmOverride);
  EXPECT_EQ(ColumnNames(first), u"ID;EXTRA;NAME");
  cmd->Define(first, MM::mmReset);
  EXPECT_EQ(ColumnNames(first), u"ID;NAME");
}

// A failure halfway takes back every table, column and parent reference it created;
// what was there before stays as it was.
TEST(PhysDefine, FailureLeavesManagerAsItWas) {
  TDefineEnv env;
  IPtr<IQXPhysCommand> cmd = env.Command(
      u"SELECT * FROM T",
      {Set({{u"ID", DT::dtInt32, u"T", u"ID"},
            {u"ITEMS", DT::dtRowSetRef, u"", u"", {}, 0, 0, 0, {{u"LINE", DT::dtInt32}}},
            {u"EXTRA", DT::dtInt32, u"T", u"EXTRA"},
            {u"BAD", DT::dtInt32, u"T", u"BAD"}})});
  IPtr<TTestMapping> mapping(new TTestMapping());
  mapping->ThrowAt = u"BAD";
  cmd->SetMappingHandler(mapping.Get());

  struct Case {
    const char* What;
    bool Existing;
  };
  for (const Case& c : {Case{"new tables", false}, Case{"an existing table", true}}) {
    SCOPED_TRACE(c.What);
    TQXDatSManager manager;
    manager.GetTables()->Add(u"Keep")->GetColumns()->Add(u"K", DT::dtInt32);
    if (c.Existing) {
      TQXDatSTable* t = manager.GetTables()->Add(u"T");
      t->SetSourceName(u"T");
      t->GetColumns()->Add(u"ID", DT::dtInt32)->SetSourceName(u"ID");
    }
    const int tables = manager.GetTables()->GetCount();
    EXPECT_THROW(cmd->Define(&manager, nullptr, MM::mmOverride), Exception);
    EXPECT_EQ(manager.GetTables()->GetCount(), tables);
    EXPECT_EQ(manager.GetRelations()->GetCount(), 0) << "the nested relation goes too";
    EXPECT_EQ(ColumnNames(manager.GetTables()->TableByName(u"Keep")), u"K");
    if (c.Existing) {
      EXPECT_EQ(ColumnNames(manager.GetTables()->TableByName(u"T")), u"ID");
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Metadata commands, refusals

// A metadata command's table takes the dialect's layout and name, and only mmReset (328).
TEST(PhysDefine, MetaInfoCommand) {
  TDefineEnv env;
  IPtr<IQXPhysMetaInfoCommand> cmd;
  env.Conn->CreateMetaInfoCommand(cmd);
  cmd->SetMetaInfoKind(TQXPhysMetaInfoKind::mkCatalogs);
  TQXDatSManager manager;
  EXPECT_EQ(CatchQX([&] { cmd->Define(&manager, nullptr, MM::mmOverride); }).Code, 328);
  TQXDatSTable* table = cmd->Define(&manager, nullptr, MM::mmReset);
  EXPECT_EQ(table->GetName(), u"_QX_#db1#CATALOGS");
  EXPECT_EQ(ColumnNames(table), u"RECNO;CATALOG_NAME");
  EXPECT_EQ(manager.GetTables()->GetCount(), 1);
  // A manager's reset keeps the table that is to receive the definition.
  EXPECT_EQ(cmd->Define(&manager, table, MM::mmReset), table);
  EXPECT_EQ(manager.GetTables()->GetCount(), 1);
  EXPECT_EQ(ColumnNames(table), u"RECNO;CATALOG_NAME");
  // Fetched into a manager: its table with the rows.
  TestDriverScript().MetaRows[{TQXPhysMetaInfoKind::mkCatalogs, u""}] = {{Variant(1), Variant(u"A")}};
  cmd->Fetch(&manager, MM::mmReset);
  ASSERT_EQ(manager.GetTables()->GetCount(), 1);
  EXPECT_EQ(manager.GetTables()->GetItemsI(0)->GetRows()->GetCount(), 1);
  EXPECT_EQ(cmd->GetRowsAffected(), 1);
}

TEST(PhysDefine, StatementWithoutResultSet) {
  TDefineEnv env;
  TestDriverScript().NoResultSet = {u"UPDATE T SET X = 1"};
  IPtr<IQXPhysCommand> cmd = env.Command(u"UPDATE T SET X = 1", {});
  TQXDatSTable table;
  EXPECT_EQ(CatchQX([&] { cmd->Define(&table, MM::mmReset); }).Code, 308);
  TQXDatSManager manager;
  EXPECT_EQ(CatchQX([&] { cmd->Fetch(&manager, MM::mmReset); }).Code, 0);
  EXPECT_EQ(manager.GetTables()->GetCount(), 0);
}

// ---------------------------------------------------------------------------------------------
// Fetch into a manager

// One table per result set of a batch, with every row, whether AutoClose closes the cursors or
// the fetch does; afterwards the statement can run again.
TEST(PhysDefine, FetchIntoManager) {
  for (bool autoClose : {true, false}) {
    SCOPED_TRACE(autoClose ? "AutoClose" : "no AutoClose");
    TDefineEnv env;
    IPtr<IQXPhysCommand> cmd = env.Command(
        u"SELECT * FROM T",
        {Set({{u"ID", DT::dtInt32, u"T", u"ID"}}, {{Variant(1)}, {Variant(2)}}),
         Set({{u"NAME", DT::dtWideString, u"U", u"NAME", {}, 10}}, {}),
         Set({{u"X", DT::dtInt32}, {u"Y", DT::dtInt32}}, {{Variant(1), Variant(2)}, {Variant(3), Variant(4)},
                                                           {Variant(5), Variant(6)}})});
    cmd->GetOptions()->GetFetchOptions()->SetAutoClose(autoClose);
    cmd->GetOptions()->GetFetchOptions()->SetRowsetSize(2);
    TQXDatSManager manager;
    for (int round = 0; round < 2; ++round) {
      cmd->Fetch(&manager, MM::mmReset);
      EXPECT_EQ(cmd->GetRowsAffected(), 5);
      EXPECT_EQ(cmd->GetState(), TQXPhysCommandState::csPrepared);
      ASSERT_EQ(manager.GetTables()->GetCount(), 3);
      const int rows[] = {2, 0, 3};
      const char16_t* columns[] = {u"ID", u"NAME", u"X;Y"};
      for (int i = 0; i < 3; ++i) {
        TQXDatSTable* table = manager.GetTables()->GetItemsI(i);
        EXPECT_EQ(table->GetRows()->GetCount(), rows[i]);
        EXPECT_EQ(ColumnNames(table), columns[i]);
      }
      EXPECT_EQ(manager.GetTables()->GetItemsI(1)->GetSourceName(), u"T#1");
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Traces

// What a recording monitor hears of a definition: its start and end, each column added and the
// key read from the metadata.
TEST(PhysDefine, Traces) {
  TTestManagerScope scope;
  TTestMoniFactories factories;
  IPtr<IQXPhysConnection> conn = MakeConnection(scope, u"DriverID=Test;Database=db1;MonitorBy=Custom");
  TopOptions(conn)->SetSilentMode(true);
  conn->Open();
  TestDriverScript().MetaRows[{TQXPhysMetaInfoKind::mkPrimaryKeyFields, u"T"}] = {
      {Variant(1), Variant(u""), Variant(u""), Variant(u"T"), Variant(u"PK_T"), Variant(u"ID"), Variant(1),
       Variant(u"A"), Variant(u"")}};
  TestDriverScript().ResultSets = {Set({{u"ID", DT::dtInt32, u"T", u"ID", {}, 0, 10}})};
  IPtr<IQXPhysCommand> cmd;
  conn->CreateCommand(cmd);
  cmd->SetCommandText(u"SELECT * FROM T");
  TQXDatSManager manager;
  manager.SetName(u"M");
  MonitorOf(conn.Get())->Lines();
  cmd->Define(&manager, nullptr, MM::mmReset);
  const std::vector<String> lines = MonitorOf(conn.Get())->Lines(TQXMoniEventKind::ekCmdPrepare);
  for (const char16_t* expected :
       {u"ekCmdPrepare esStart Define(TQXDatSManager) ADatSManager=M ATable=<nil> Command=SELECT * FROM T",
        u"ekCmdPrepare esProgress Col add Index=1 SrcName=ID @SrcType=Int32 SrcSize=0 SrcPrec=10 SrcScale=0 "
        u"@Type=Int32 Size=0 Prec=10 Scale=0 OrigTabName=T OrigColName=ID",
        u"ekCmdPrepare esProgress Primary key Cols=ID",
        u"ekCmdPrepare esEnd Define(TQXDatSManager) Command=SELECT * FROM T"}) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), String(expected)), lines.end()) << Utf8Encode(expected);
  }
}
