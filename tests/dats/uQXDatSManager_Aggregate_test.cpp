// Aggregates of a view: the value rules per kind, grouping against the sort, slots, activation
// and storage, a randomised model against brute force, and the table's Compute.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <random>
#include <sstream>

#include "uQXDatSManager_fixture.h"

using namespace Quonix;
using namespace QuonixTest;
using enum TQXDataType;
using enum TQXDatSRowState;
using enum TQXDatSViewCreator;

namespace {

// A table "T" (ID int32, G1 int32, G2 int32, X int32 nullable, B FmtBCD) and a view sorted by
// ASort carrying the aggregates.
struct Fixture {
  std::unique_ptr<TQXDatSTable> Table = std::make_unique<TQXDatSTable>(u"T");
  TQXDatSView* View = nullptr;
  int32_t NextId = 1;
  explicit Fixture(const String& ASort = u"G1;G2;ID") {
    Table->GetColumns()->Add(u"ID", dtInt32);
    Table->GetColumns()->Add(u"G1", dtInt32);
    Table->GetColumns()->Add(u"G2", dtInt32);
    Table->GetColumns()->Add(u"X", dtInt32);
    TQXDatSColumn* bcd = Table->GetColumns()->Add(u"B", dtFmtBCD);
    bcd->SetPrecision(18);
    bcd->SetScale(2);
    View = new TQXDatSView(Table.get(), u"V", vcUser);
    if (!ASort.empty()) View->GetMechanisms()->AddSort(ASort, u"", u"", {});
    View->SetActive(true);
  }
  TQXDatSRow* Add(std::optional<int32_t> AX, int32_t AG1 = 0, int32_t AG2 = 0) {
    return Table->GetRows()->Add(
        TQXVariantArray{NextId++, AG1, AG2, AX ? Variant(*AX) : Variant::Null(), Variant::Null()});
  }
  TQXDatSAggregate* Agg(const String& AExpression, int ALevel = 0) {
    return View->GetAggregates()->Add(String(), AExpression, ALevel);
  }
  void Edit(TQXDatSRow* ARow, const String& AColumn, const Variant& AValue) {
    ARow->BeginEdit();
    ARow->SetData(Table->GetColumns()->ColumnByName(AColumn), AValue);
    ARow->EndEdit();
  }
  TQXDatSRow* RowWithX(int32_t AX) {
    for (int i = 0; i < Table->GetRows()->GetCount(); ++i) {
      TQXDatSRow* row = Table->GetRows()->GetItemsI(i);
      if (row->GetData(u"X") == Variant(AX)) return row;
    }
    return nullptr;
  }
};

// "null" for Null, the number otherwise (Unassigned reads "unassigned").
std::string Show(const Variant& AValue) {
  if (VarIsNull(AValue)) return "null";
  if (VarIsEmpty(AValue)) return "unassigned";
  std::ostringstream s;
  s << AValue.AsDouble();
  return s.str();
}

TEST(DatSAggregate, ValueRulesPerKindIgnoreNullsAndFollowRemovals) {
  struct Case {
    const char16_t* Expression;
    std::vector<std::optional<int32_t>> Values;
    std::vector<int32_t> Deleted;        // X of the rows removed, in order
    std::vector<std::string> Expected;   // the value first and after each removal
  };
  const Case cases[] = {
      {u"SUM(X)", {1, std::nullopt, 3}, {3, 1}, {"4", "1", "null"}},
      {u"AVG(X)", {2, 4, std::nullopt}, {2}, {"3", "4"}},
      {u"COUNT(X)", {1, std::nullopt, 3}, {1, 3}, {"2", "1", "null"}},
      {u"COUNT(*)", {1, std::nullopt, 3}, {1}, {"3", "2"}},
      {u"COUNT(X)", {std::nullopt, std::nullopt}, {}, {"null"}},
      {u"MAX(X)", {5, 9}, {9}, {"9", "5"}},
      {u"MIN(X)", {5, std::nullopt, 2}, {2}, {"2", "5"}},
      // First and last follow removals: the group never shows a removed row's value.
      {u"TFIRST(X)", {std::nullopt, 4, 6}, {4}, {"4", "6"}},
      {u"TLAST(X)", {4, 6, std::nullopt}, {6}, {"6", "4"}},
      {u"SUM(X) - MIN(X) + COUNT(*)", {1, 5}, {1}, {"7", "1"}},
      {u"SUM(X)", {}, {}, {"unassigned"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << StringToUtf8(c.Expression) << " " << c.Values.size());
    Fixture f(u"ID");
    for (const auto& x : c.Values) f.Add(x);
    TQXDatSAggregate* agg = f.Agg(c.Expression);
    auto value = [&] {
      return f.View->GetRows()->GetCount() == 0 ? std::string("unassigned") : Show(agg->GetValue(0));
    };
    EXPECT_EQ(value(), c.Expected[0]);
    for (size_t i = 0; i < c.Deleted.size(); ++i) {
      f.RowWithX(c.Deleted[i])->Delete();
      EXPECT_EQ(value(), c.Expected[i + 1]);
    }
  }
}

TEST(DatSAggregate, FirstAndLastFollowWhereAnInsertedRowLands) {
  Fixture f(u"ID");
  f.NextId = 10;
  f.Add(4);
  f.NextId = 30;
  f.Add(6);
  TQXDatSAggregate* first = f.Agg(u"TFIRST(X)");
  TQXDatSAggregate* last = f.Agg(u"TLAST(X)");
  f.NextId = 20;
  f.Add(9);  // between the two
  EXPECT_EQ(Show(first->GetValue(0)), "4");
  EXPECT_EQ(Show(last->GetValue(0)), "6");
  f.NextId = 1;
  f.Add(1);  // before both
  EXPECT_EQ(Show(first->GetValue(0)), "1");
  EXPECT_EQ(Show(last->GetValue(0)), "6");
}

TEST(DatSAggregate, BcdSumsAreExactAndAverageDividesThem) {
  Fixture f(u"ID");
  for (const char16_t* text : {u"0.10", u"0.20", u"0.05"}) {
    TQXDatSRow* row = f.Add(1);
    f.Edit(row, u"B", Variant(String(text)));
  }
  TQXDatSAggregate* sum = f.Agg(u"SUM(B)");
  TQXDatSAggregate* avg = f.Agg(u"AVG(B)");
  EXPECT_EQ(sum->GetValue(0).AsString(), u"0.35");
  EXPECT_EQ(avg->GetValue(0).AsString().substr(0, 6), u"0.1166");
  f.Table->GetRows()->GetItemsI(2)->Delete();
  EXPECT_EQ(sum->GetValue(1).AsString(), u"0.3");
}

TEST(DatSAggregate, GroupsFollowTheSortColumnsAndNewKeysMakeNewGroups) {
  Fixture f(u"G1;ID");
  f.Add(1, 1);
  f.Add(2, 1);
  f.Add(10, 2);
  TQXDatSAggregate* byGroup = f.Agg(u"SUM(X)", 1);
  TQXDatSAggregate* all = f.Agg(u"SUM(X)", 0);
  TQXDatSRowListBase* rows = f.View->GetRows();
  auto sums = [&] {
    std::vector<std::string> out;
    for (int i = 0; i < rows->GetCount(); ++i) out.push_back(Show(byGroup->GetValue(i)));
    return out;
  };
  EXPECT_EQ(sums(), (std::vector<std::string>{"3", "3", "10"}));
  f.Add(100, 3);
  f.Add(5, 0);
  EXPECT_EQ(sums(), (std::vector<std::string>{"5", "3", "3", "10", "100"}));
  EXPECT_EQ(Show(all->GetValue(4)), "118");
  // A key edit that keeps the row in place moves it between groups: both are recalculated.
  f.Edit(rows->GetItemsI(0), u"G1", Variant(1));
  EXPECT_EQ(sums(), (std::vector<std::string>{"8", "8", "8", "10", "100"}));
  f.Edit(rows->GetItemsI(0), u"G1", Variant(0));
  EXPECT_EQ(sums(), (std::vector<std::string>{"1", "7", "7", "10", "100"}));
}

// Groups by text whose values share more leading units than a sort key holds, and by an integer
// then such a text: rows whose keys are equal still split into groups by their values.
TEST(DatSAggregate, GroupsByLongTextsSplitPastTheSortKey) {
  const String stem = u"abcdefghijklmnop";
  for (const char16_t* sort : {u"S;ID", u"G;S;ID"}) {
    SCOPED_TRACE(StringToUtf8(sort));
    TQXDatSTable table(u"T");
    table.SetLocale(0);
    table.GetColumns()->Add(u"ID", dtInt32);
    table.GetColumns()->Add(u"G", dtInt32);
    table.GetColumns()->Add(u"S", dtWideString)->SetSize(30);
    table.GetColumns()->Add(u"X", dtInt32);
    auto* view = new TQXDatSView(&table, u"V", vcUser);
    view->GetMechanisms()->AddSort(sort, u"", u"", {});
    view->SetActive(true);
    const int level = sort[0] == u'S' ? 1 : 2;
    TQXDatSAggregate* sum = view->GetAggregates()->Add(String(), u"SUM(X)", level);
    int32_t id = 1;
    // Rows enter one by one, each joining or starting its group next to rows of an equal key.
    for (const auto& [suffix, x] : {std::pair{u"B", 1}, {u"A", 10}, {u"B", 100}, {u"A", 1000}, {u"C", 10000}})
      table.GetRows()->Add(TQXVariantArray{id++, 7, Variant(stem + suffix), x});
    auto sums = [&] {
      std::vector<std::string> out;
      for (int i = 0; i < view->GetRows()->GetCount(); ++i) out.push_back(Show(sum->GetValue(i)));
      return out;
    };
    EXPECT_EQ(sums(), (std::vector<std::string>{"1010", "1010", "101", "101", "10000"}));
    // A row moves from one such group to another.
    TQXDatSRow* row = table.GetRows()->GetItemsI(0);
    row->BeginEdit();
    row->SetData(2, Variant(stem + u"C"));
    row->EndEdit();
    EXPECT_EQ(sums(), (std::vector<std::string>{"1010", "1010", "100", "10001", "10001"}));
  }
}

TEST(DatSAggregate, GroupingLevelMustFitTheSort) {
  struct Case {
    const char16_t* Sort;
    bool Expression;
    int Level;
    int Code;
  };
  const Case cases[] = {
      {u"G1", false, 2, 31}, {u"", false, 1, 31},  {u"G1;G2", false, 2, 0},
      {u"G1 + G2", true, 1, 0}, {u"G1 + G2", true, 2, 31}, {u"", false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << StringToUtf8(c.Sort) << " level " << c.Level);
    Fixture f(c.Expression ? u"" : c.Sort);
    if (c.Expression) {
      f.View->GetMechanisms()->AddSort(c.Sort, {});
      f.View->SetActive(false);
      f.View->SetActive(true);
    }
    f.Add(1);
    auto* agg = new TQXDatSAggregate(u"A", u"SUM(X)", c.Level);
    agg->SetActive(false);
    f.View->GetAggregates()->Add(agg);
    EXPECT_EQ(CodeOf([&] { agg->SetActive(true); }), c.Code);
    EXPECT_EQ(agg->GetActive(), c.Code == 0);
    EXPECT_EQ(Show(agg->GetValue(0)), c.Code == 0 ? "1" : "unassigned");
  }
}

TEST(DatSAggregate, SixtyFourSlotsAndAFreedSlotIsReused) {
  Fixture f(u"ID");
  f.Add(7);
  std::vector<TQXDatSAggregate*> aggs;
  for (int i = 0; i < 64; ++i) aggs.push_back(f.Agg(u"SUM(X) + " + IntToStr(i)));
  auto* extra = new TQXDatSAggregate(u"Extra", u"MAX(X)", 0);
  extra->SetActive(false);
  f.View->GetAggregates()->Add(extra);
  EXPECT_EQ(CodeOf([&] { extra->SetActive(true); }), 30);
  EXPECT_FALSE(extra->GetActive());
  aggs[10]->SetActive(false);
  EXPECT_EQ(Show(aggs[10]->GetValue(0)), "unassigned");
  extra->SetActive(true);
  EXPECT_EQ(Show(extra->GetValue(0)), "7");
  f.Add(9);
  EXPECT_EQ(Show(extra->GetValue(1)), "9");
  EXPECT_EQ(Show(aggs[63]->GetValue(1)), "79");
  // The freed slot held no stale value: the aggregate taking it answers its own.
  EXPECT_EQ(Show(aggs[11]->GetValue(0)), "27");
}

TEST(DatSAggregate, ChangesDeactivateAndAnInactiveViewOnlyMarksStale) {
  Fixture f(u"G1;ID");
  f.Add(1, 1);
  f.Add(2, 2);
  TQXDatSAggregate* agg = f.Agg(u"SUM(X)", 1);
  EXPECT_EQ(Show(agg->GetValue(1)), "2");
  agg->SetExpression(u"MAX(X)");
  EXPECT_FALSE(agg->GetActive());
  EXPECT_EQ(Show(agg->GetValue(1)), "unassigned");
  agg->SetActive(true);
  EXPECT_EQ(Show(agg->GetValue(1)), "2");
  agg->SetGroupingLevel(0);
  EXPECT_FALSE(agg->GetActive());
  EXPECT_EQ(agg->GetDataType(), dtUnknown);
  agg->SetActive(true);
  EXPECT_EQ(Show(agg->GetValue(0)), "2");

  f.View->SetActive(false);
  f.Add(50, 1);
  EXPECT_FALSE(agg->GetActualActive());
  f.View->SetActive(true);
  EXPECT_EQ(Show(agg->GetValue(0)), "50");
}

TEST(DatSAggregate, OtherAggregatesRowNumberAndParserErrors) {
  Fixture f(u"G1;ID");
  f.Add(1, 1);
  f.Add(3, 1);
  f.Add(5, 2);
  f.View->GetAggregates()->Add(u"S", u"SUM(X)", 1);
  TQXDatSAggregate* share = f.View->GetAggregates()->Add(u"P", u"S * 100 / SUM(X) + COUNT(*)", 0);
  EXPECT_EQ(Show(share->GetValue(0)), "47.4444");
  auto* bad = new TQXDatSAggregate(u"Bad", u"SUM(NOSUCH)", 0);
  bad->SetActive(false);
  f.View->GetAggregates()->Add(bad);
  EXPECT_NE(CodeOf([&] { bad->SetActive(true); }), 0);
  EXPECT_FALSE(bad->GetActive());
  EXPECT_EQ(f.View->GetAggregates()->AggregateByName(u"S")->GetValue(2), Variant(5));
}

TEST(DatSAggregate, StoredAggregatesActivateAfterTheLoadAndCopiesAreEqual) {
  for (const bool xml : {false, true}) {
    SCOPED_TRACE(xml);
    Fixture f(u"G1;ID");
    f.Add(4, 1);
    f.Add(6, 1);
    f.View->GetAggregates()->Add(u"S", u"SUM(X)", 1);
    auto* off = new TQXDatSAggregate(u"Off", u"MIN(X)", 1);
    off->SetActive(false);
    f.View->GetAggregates()->Add(off);
    MemStore m(xml);
    f.Table->SaveToStorage(m.Open(TQXStorageMode::smWrite));
    m.Close();
    TQXDatSTable loaded;
    loaded.LoadFromStorage(m.Open(TQXStorageMode::smRead));
    m.Close();
    TQXDatSAggregateList* aggs = loaded.GetViews()->ViewByName(u"V")->GetAggregates();
    ASSERT_EQ(aggs->GetCount(), 2);
    TQXDatSAggregate* s = aggs->AggregateByName(u"S");
    EXPECT_TRUE(s->GetActualActive());
    EXPECT_EQ(s->GetGroupingLevel(), 1);
    EXPECT_EQ(Show(s->GetValue(1)), "10");
    EXPECT_FALSE(aggs->AggregateByName(u"Off")->GetActive());
    EXPECT_TRUE(s->IsEqualTo(f.View->GetAggregates()->AggregateByName(u"S")));
    EXPECT_FALSE(s->IsEqualTo(off));
    TQXDatSAggregate copy;
    copy.Assign(off);
    EXPECT_TRUE(copy.IsEqualTo(off));
  }
}

TEST(DatSAggregate, RefCountedAggregateGoesWithItsLastReference) {
  Fixture f(u"ID");
  f.Add(1);
  TQXDatSAggregate* agg = f.Agg(u"SUM(X)");
  EXPECT_FALSE(agg->GetIsRefCounted());
  agg->CountRef(1);
  agg->AddRef();
  agg->RemRef();
  EXPECT_EQ(f.View->GetAggregates()->GetCount(), 1);
  agg->RemRef();
  EXPECT_EQ(f.View->GetAggregates()->GetCount(), 0);
  // Its slot came back: all 64 are free again.
  for (int i = 0; i < 64; ++i) EXPECT_EQ(CodeOf([&] { f.Agg(u"COUNT(*)"); }), 0);
  f.Add(2);
  EXPECT_EQ(Show(f.View->GetAggregates()->GetItemsI(63)->GetValue(1)), "2");
}

TEST(DatSAggregate, ComputeOverMatchingRowsAndNone) {
  Fixture f;
  f.Add(2, 1);
  f.Add(3, 1);
  f.Add(7, 2);
  const int views = f.Table->GetViews()->GetCount();
  EXPECT_EQ(Show(f.Table->Compute(u"SUM(X)", u"G1 = 1")), "5");
  EXPECT_EQ(Show(f.Table->Compute(u"MAX(X) * COUNT(*)", u"")), "21");
  EXPECT_EQ(Show(f.Table->Compute(u"SUM(X)", u"G1 = 9")), "null");
  EXPECT_NE(CodeOf([&] { f.Table->Compute(u"SUM(NOSUCH)", u""); }), 0);
  EXPECT_EQ(f.Table->GetViews()->GetCount(), views);
}

// ---------------------------------------------------------------------------------------------
// Randomised: every kind at levels 0 to 2, with expressions over several sub-aggregates and over
// another aggregate, against a brute-force recomputation after every step.

struct Expected {
  std::optional<double> Sum, Min, Max, First, Last;
  int Count = 0, Rows = 0;
  // One row of the group, with its aggregated value (null counts as a row only).
  void Add(const Variant& AValue) {
    ++Rows;
    if (VarIsNull(AValue)) return;
    const double d = AValue.AsDouble();
    ++Count;
    Sum = Sum.value_or(0) + d;
    Min = std::min(Min.value_or(d), d);
    Max = std::max(Max.value_or(d), d);
    if (!First) First = d;
    Last = d;
  }
};

std::optional<double> Value(const Expected& AE, int AKind) {
  switch (AKind) {
    case 0: return AE.Sum;
    case 1: return AE.Count > 0 ? std::optional<double>(*AE.Sum / AE.Count) : std::nullopt;
    case 2: return AE.Count > 0 ? std::optional<double>(AE.Count) : std::nullopt;
    case 3: return AE.Rows > 0 ? std::optional<double>(AE.Rows) : std::nullopt;
    case 4: return AE.Min;
    case 5: return AE.Max;
    case 6: return AE.First;
    case 7: return AE.Last;
    case 8: return AE.Sum && AE.Min ? std::optional<double>(*AE.Sum - *AE.Min * 2 + AE.Rows) : std::nullopt;
    default: {  // S<level> + COUNT(X): the sum read as another aggregate
      return AE.Sum ? std::optional<double>(*AE.Sum + AE.Count) : std::nullopt;
    }
  }
}

TEST(DatSAggregate, RandomEditsMatchBruteForceAtEveryStep) {
  const char16_t* kinds[] = {u"SUM(X)", u"AVG(X)", u"COUNT(X)", u"COUNT(*)", u"MIN(X)", u"MAX(X)",
                             u"TFIRST(X)", u"TLAST(X)", u"SUM(X) - MIN(X) * 2 + COUNT(*)"};
  // Seed 1 keeps deleted rows in the view (their original values count), seed 2 shows live rows
  // only, so that a delete takes the row out.
  for (const unsigned seed : {1u, 2u}) {
    Fixture f;
    if (seed == 2) {
      f.View->GetMechanisms()->AddStates({rsInserted, rsModified, rsUnchanged});
      f.View->Rebuild();
    }
    std::mt19937 random(seed);
    auto pick = [&](int AMax) { return std::uniform_int_distribution<int>(0, AMax)(random); };
    auto x = [&]() { return pick(4) == 0 ? std::optional<int32_t>() : std::optional<int32_t>(pick(20) - 5); };
    for (int i = 0; i < 12; ++i) f.Add(x(), pick(2), pick(1));
    std::vector<std::pair<TQXDatSAggregate*, int>> aggs;  // aggregate, kind
    for (int level = 0; level <= 2; ++level) {
      f.View->GetAggregates()->Add(u"S" + IntToStr(level), u"SUM(X)", level);
      for (int k = 0; k < 9; ++k) aggs.emplace_back(f.Agg(kinds[k], level), k);
      aggs.emplace_back(f.Agg(u"S" + IntToStr(level) + u" + COUNT(X)", level), 9);
    }
    for (int step = 0; step < 600; ++step) {
      TQXDatSTableRowList* rows = f.Table->GetRows();
      const int op = rows->GetCount() < 4 ? 0 : pick(6);
      TQXDatSRow* row = rows->GetCount() > 0 ? rows->GetItemsI(pick(rows->GetCount() - 1)) : nullptr;
      const bool live = row != nullptr && row->GetRowState() != rsDeleted;
      switch (op) {
        case 0: f.Add(x(), pick(2), pick(1)); break;
        case 1:
          if (live) f.Edit(row, pick(1) ? u"G1" : u"G2", Variant(pick(2)));
          break;
        case 2:
          if (live) {
            const auto v = x();
            f.Edit(row, u"X", v ? Variant(*v) : Variant::Null());
          }
          break;
        case 3:
          if (live) row->Delete();
          break;
        case 4: row->AcceptChanges(); break;
        case 5: row->RejectChanges(); break;
        case 6:
          if (live) f.Edit(row, u"ID", Variant(f.NextId++));
          break;
      }
      TQXDatSRowListBase* viewRows = f.View->GetRows();
      const int count = viewRows->GetCount();
      for (const auto& [agg, kind] : aggs) {
        const int level = agg->GetGroupingLevel();
        auto key = [&](int APosition) {
          // As the sort reads them: a deleted row has no current key.
          TQXDatSRow* r = viewRows->GetItemsI(APosition);
          auto part = [&](int AColumn) {
            const Variant v = r->GetData(AColumn, TQXDatSRowVersion::rvCurrent);
            return VarIsNull(v) || VarIsEmpty(v) ? -1 : v.AsInteger();
          };
          return std::pair{level > 0 ? part(1) : 0, level > 1 ? part(2) : 0};
        };
        for (int first = 0; first < count;) {
          int last = first;
          while (last + 1 < count && key(last + 1) == key(first)) ++last;
          Expected e;
          for (int j = first; j <= last; ++j) e.Add(viewRows->GetItemsI(j)->GetData(u"X"));
          const std::optional<double> want = Value(e, kind);
          for (int j = first; j <= last; ++j) {
            const Variant got = agg->GetValue(j);
            SCOPED_TRACE(testing::Message() << "seed " << seed << " step " << step << " op " << op << " "
                                            << StringToUtf8(agg->GetExpression()) << " level " << level << " row " << j);
            ASSERT_EQ(VarIsNull(got), !want.has_value());
            if (want) {
              ASSERT_NEAR(got.AsDouble(), *want, 1e-9);
            }
          }
          first = last + 1;
        }
      }
    }
  }
}

}  // namespace

namespace {

// Random steps against a twin view recalculated from scratch after every step: a row that leaves
// a group takes out what it was counted with (exact kinds), or its group adds up again (floats,
// the group's extreme), and both give exactly the values of a recalculation, type included.
// The filter takes edited rows out of the view and back in; the twin hears the same notices.
struct TwinViews {
  std::unique_ptr<TQXDatSTable> Table = std::make_unique<TQXDatSTable>(u"T");
  TQXDatSView* Kept = nullptr;
  TQXDatSView* Recalculated = nullptr;
  int32_t NextId = 1;
  explicit TwinViews(bool ALiveOnly) {
    TQXDatSColumnList* columns = Table->GetColumns();
    for (const char16_t* name : {u"ID", u"G1", u"G2", u"X"}) columns->Add(name, dtInt32);
    TQXDatSColumn* bcd = columns->Add(u"B", dtFmtBCD);
    bcd->SetPrecision(18);
    bcd->SetScale(2);
    columns->Add(u"D", dtDouble);
    columns->Add(u"S", dtWideString)->SetSize(4);
    for (TQXDatSView** view : {&Kept, &Recalculated}) {
      *view = new TQXDatSView(Table.get(), view == &Kept ? u"Kept" : u"Recalculated", vcUser);
      (*view)->GetMechanisms()->AddSort(u"G1;G2;ID", u"", u"", {});
      (*view)->GetMechanisms()->AddFilter(u"X IS NULL OR X < 12", {});
      if (ALiveOnly) (*view)->GetMechanisms()->AddStates({rsInserted, rsModified, rsUnchanged});
      (*view)->SetActive(true);
      for (int level = 0; level <= 2; ++level)
        for (const char16_t* expression :
             {u"SUM(X)", u"AVG(X)", u"COUNT(X)", u"COUNT(*)", u"MIN(X)", u"MAX(X)", u"SUM(B)", u"AVG(B)", u"MAX(B)",
              u"SUM(D)", u"AVG(D)", u"MIN(D)", u"MIN(S)", u"MAX(S)", u"SUM(X) - MIN(X) * 2 + COUNT(*)", u"TLAST(X)"})
          (*view)->GetAggregates()->Add(String(), expression, level);
    }
  }
};

TEST(DatSAggregate, KeptValuesEqualARecalculationAfterRandomSteps) {
  for (const bool liveOnly : {false, true}) {
    TwinViews twins(liveOnly);
    std::mt19937 random(liveOnly ? 7u : 3u);
    auto pick = [&](int AMax) { return std::uniform_int_distribution<int>(0, AMax)(random); };
    auto nullOr = [&](const Variant& AValue) { return pick(4) == 0 ? Variant::Null() : AValue; };
    // Doubles in quarters, so that every order of adding them gives the same sum.
    auto values = [&](int ACount) {
      TQXVariantArray v{Variant(twins.NextId++), Variant(pick(2)), Variant(pick(1)), nullOr(Variant(pick(20) - 5)),
                        nullOr(Variant(String(IntToStr(pick(400) - 200) + u".2" + IntToStr(pick(9))))),
                        nullOr(Variant(static_cast<double>(pick(80) - 40) / 4)),
                        nullOr(Variant(String(std::u16string(1, static_cast<char16_t>(u'a' + pick(3))))))};
      v.resize(static_cast<size_t>(ACount));
      return v;
    };
    TQXDatSColumnList* columns = twins.Table->GetColumns();
    for (int i = 0; i < 16; ++i) twins.Table->GetRows()->Add(values(7));
    for (int step = 0; step < 500; ++step) {
      TQXDatSTableRowList* rows = twins.Table->GetRows();
      const int op = rows->GetCount() < 4 ? 0 : pick(5);
      TQXDatSRow* row = rows->GetCount() > 0 ? rows->GetItemsI(pick(rows->GetCount() - 1)) : nullptr;
      const bool live = row != nullptr && row->GetRowState() != rsDeleted;
      switch (op) {
        case 0: rows->Add(values(7)); break;
        case 1:
        case 2:
          if (live) {
            // One to three columns of the row at once, the key columns among them.
            const TQXVariantArray v = values(7);
            row->BeginEdit();
            for (int n = pick(2); n >= 0; --n) {
              const int column = 1 + pick(5);
              row->SetData(columns->GetItemsI(column), v[static_cast<size_t>(column)]);
            }
            row->EndEdit();
          }
          break;
        case 3:
          if (live) row->Delete();
          break;
        case 4: row->AcceptChanges(); break;
        case 5: row->RejectChanges(); break;
      }
      twins.Recalculated->GetAggregates()->Recalc();
      TQXDatSRowListBase* viewRows = twins.Kept->GetRows();
      ASSERT_EQ(viewRows->GetCount(), twins.Recalculated->GetRows()->GetCount());
      for (int a = 0; a < twins.Kept->GetAggregates()->GetCount(); ++a) {
        TQXDatSAggregate* kept = twins.Kept->GetAggregates()->GetItemsI(a);
        TQXDatSAggregate* recalculated = twins.Recalculated->GetAggregates()->GetItemsI(a);
        for (int j = 0; j < viewRows->GetCount(); ++j) {
          const Variant got = kept->GetValue(j), want = recalculated->GetValue(j);
          SCOPED_TRACE(testing::Message() << "live only " << liveOnly << " step " << step << " op " << op << " "
                                          << StringToUtf8(kept->GetExpression()) << " level "
                                          << kept->GetGroupingLevel() << " row " << j);
          ASSERT_EQ(got.VarType(), want.VarType());
          if (!VarIsNull(want)) {
            ASSERT_TRUE(got == want) << StringToUtf8(got.AsString()) << " against " << StringToUtf8(want.AsString());
          }
        }
      }
    }
  }
}

}  // namespace

namespace {

// Many rows, so that the rows' entries outgrow their first index and are found again after it
// grows; rows deleted before they are accepted are freed, so new rows may take their addresses;
// aggregates join and leave while the rows hold entries (a freed slot is taken again). Every
// check recomputes each group from the view's rows.
TEST(DatSAggregate, EntriesFollowTheirRowsThroughGrowthAddressReuseAndSlotChanges) {
  Fixture f(u"G1;ID");
  f.View->GetMechanisms()->AddStates({rsInserted, rsModified, rsUnchanged});
  f.View->Rebuild();
  std::mt19937 random(11);
  auto pick = [&](int AMax) { return std::uniform_int_distribution<int>(0, AMax)(random); };
  auto x = [&]() { return pick(5) == 0 ? std::optional<int32_t>() : std::optional<int32_t>(pick(200) - 50); };
  // kind: 0 SUM, 1 MIN, 2 MAX, 3 AVG, 4 COUNT(X), 5 COUNT(*)
  std::vector<std::pair<TQXDatSAggregate*, int>> aggs{{f.Agg(u"SUM(X)", 1), 0}};
  auto check = [&](int AStep) {
    TQXDatSRowListBase* rows = f.View->GetRows();
    const int count = rows->GetCount();
    auto group = [&](int APosition) { return rows->GetItemsI(APosition)->GetData(u"G1").AsInteger(); };
    for (const auto& [agg, kind] : aggs) {
      const int level = agg->GetGroupingLevel();
      for (int first = 0; first < count;) {
        int last = first;
        while (last + 1 < count && (level == 0 || group(last + 1) == group(first))) ++last;
        Expected e;
        for (int j = first; j <= last; ++j) e.Add(rows->GetItemsI(j)->GetData(u"X"));
        const int modelKind[] = {0, 4, 5, 1, 2, 3};
        const std::optional<double> want = Value(e, modelKind[kind]);
        for (int j = first; j <= last; ++j) {
          const Variant got = agg->GetValue(j);
          const bool same = VarIsNull(got) == !want.has_value() && (!want || std::abs(got.AsDouble() - *want) < 1e-9);
          ASSERT_TRUE(same) << "step " << AStep << " " << StringToUtf8(agg->GetExpression()) << " level " << level
                            << " row " << j << ": " << Show(got) << " against "
                            << (want ? Show(Variant(*want)) : std::string("null"));
        }
        first = last + 1;
      }
    }
  };
  for (int i = 0; i < 1500; ++i) f.Add(x(), pick(40));
  check(-1);
  for (int step = 0; step < 3000; ++step) {
    if (step == 600) aggs.emplace_back(f.Agg(u"MIN(X)", 1), 1);
    if (step == 1200) {
      aggs.emplace_back(f.Agg(u"AVG(X)", 1), 3);
      aggs.emplace_back(f.Agg(u"COUNT(*)", 0), 5);
    }
    if (step == 1800) {
      // Its slot is free again and the next aggregate takes it.
      delete aggs[1].first;
      aggs.erase(aggs.begin() + 1);
      aggs.emplace_back(f.Agg(u"MAX(X)", 1), 2);
      aggs.emplace_back(f.Agg(u"COUNT(X)", 1), 4);
    }
    TQXDatSTableRowList* rows = f.Table->GetRows();
    TQXDatSRow* row = rows->GetItemsI(pick(rows->GetCount() - 1));
    const bool live = row->GetRowState() != rsDeleted;
    switch (pick(7)) {
      case 0: case 1: f.Add(x(), pick(40)); break;
      case 2: if (live) row->Delete(); break;
      case 3: if (live) f.Edit(row, u"G1", Variant(pick(40))); break;
      case 4:
        if (live) {
          const auto v = x();
          f.Edit(row, u"X", v ? Variant(*v) : Variant::Null());
        }
        break;
      case 5: row->AcceptChanges(); break;
      case 6: row->RejectChanges(); break;
      case 7: if (live) f.Edit(row, u"ID", Variant(f.NextId++)); break;
    }
    if (step % 100 == 99) check(step);
  }
  check(3000);
}

}  // namespace

namespace {

// An aggregate that joined while its view was inactive is prepared by the view's first rebuild.
// Whether it leaves by removal or by its list being cleared, it gives its slot back to that
// view: a slot it kept would be freed later in whatever view it then joins, where another
// aggregate holds that slot, and the next aggregate there would share it.
TEST(DatSAggregate, AggregatePreparedByARebuildGivesItsSlotBackWhenItLeaves) {
  for (const bool cleared : {false, true}) {
    SCOPED_TRACE(cleared ? "list cleared" : "aggregate removed");
    Fixture from(u"G1;ID"), to(u"G1;ID");
    for (int i = 0; i < 6; ++i) {
      from.Add(i, i % 2);
      to.Add(10 * i, i % 3);
    }
    from.View->SetActive(false);
    TQXDatSAggregate* moved = from.Agg(u"COUNT(*)", 0);
    TQXDatSAggregate* other = from.Agg(u"SUM(X)", 0);
    from.View->SetActive(true);
    ASSERT_EQ(Show(moved->GetValue(0)), "6");
    // Switched off, it has no values, as one prepared while active has none.
    other->SetActive(false);
    EXPECT_EQ(Show(other->GetValue(0)), "unassigned");
    other->SetActive(true);
    EXPECT_EQ(Show(other->GetValue(0)), "15");
    TQXDatSAggregate* sum = to.Agg(u"SUM(X)", 1);
    if (cleared) {
      // The list lets go of its members without destroying them only one by one.
      from.View->GetAggregates()->Remove(moved, true);
      from.View->GetAggregates()->Clear();
    } else {
      from.View->GetAggregates()->Remove(moved, true);
      delete other;
    }
    // The view's slots are all free again: a new aggregate takes the first.
    TQXDatSAggregate* again = from.Agg(u"MAX(X)", 0);
    EXPECT_EQ(Show(again->GetValue(0)), "5");
    to.View->GetAggregates()->AddObject(moved);
    moved->SetActive(true);
    TQXDatSAggregate* max = to.Agg(u"MAX(X)", 1);
    // Groups of G1 in the target: 0 {0, 30}, 1 {10, 40}, 2 {20, 50}.
    const std::pair<TQXDatSAggregate*, std::vector<std::string>> expected[] = {
        {sum, {"30", "30", "50", "50", "70", "70"}},
        {moved, {"6", "6", "6", "6", "6", "6"}},
        {max, {"30", "30", "40", "40", "50", "50"}}};
    for (const auto& [agg, values] : expected)
      for (int j = 0; j < 6; ++j)
        EXPECT_EQ(Show(agg->GetValue(j)), values[static_cast<size_t>(j)]) << StringToUtf8(agg->GetExpression()) << " row " << j;
  }
}

}  // namespace
