// Row lists: the sort (against std::stable_sort, with counted comparisons and a bounded stack,
// including keys chosen by an adversary), duplicates, value lists, aggregate-free entries, and
// the table's row identifiers through appends, inserts, removals, Clear and a load.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <set>

#include "uQXDatSManager_fixture.h"

using namespace Quonix;
using namespace QuonixTest;
using enum TQXDataType;
using enum TQXDatSRowVersion;
using enum TQXCompareDataOption;

namespace {

// GetData points value at the key's bytes, and they are copied out from there. When it returns
// false there is nothing to copy, and INT32_MIN stands in, which orders such a row before every
// other key.
int32_t KeyOf(TQXDatSRow* ARow) {
  void* value = nullptr;
  uint32_t len = 0;
  if (!ARow->GetData(0, rvDefault, value, 0, len, false)) return INT32_MIN;
  int32_t key;
  std::memcpy(&key, value, sizeof key);
  return key;
}

// Rows are appended in the order of AKeys to a fresh table, so the row for AKeys[i] starts at
// position i with identifier i. The tests below count on both.
std::unique_ptr<TQXDatSTable> IntTable(const std::vector<int32_t>& AKeys) {
  auto table = OneColumn(dtInt32);
  for (int32_t key : AKeys) table->GetRows()->Add(TQXVariantArray{key});
  return table;
}

std::vector<int32_t> KeysOf(const TQXDatSRowListBase& AList) {
  std::vector<int32_t> keys;
  for (int i = 0; i < AList.GetCount(); ++i) keys.push_back(KeyOf(AList.GetItemsI(i)));
  return keys;
}

// A set drops repeats: if a sort wrote one row over another, the list would keep its count but its
// set would be one smaller. Comparing the sets before and after therefore shows a lost row that
// the keys alone could hide.
std::set<TQXDatSRow*> RowsOf(const TQXDatSRowListBase& AList) {
  std::set<TQXDatSRow*> rows;
  for (int i = 0; i < AList.GetCount(); ++i) rows.insert(AList.GetItemsI(i));
  return rows;
}

// Compares the rows' keys through AOrder (of the keys), counting the calls and the spread of the
// stack frames it is called from: the spread bounds the depth of the sort's recursion.
struct TCountingCompare {
  std::function<int(int32_t, int32_t)> Order = [](int32_t A, int32_t B) { return A < B ? -1 : A > B ? 1 : 0; };
  int64_t Calls = 0;
  // The zero-based number of the call that throws. Calls starts at 0 and only grows, so -1 matches
  // no call.
  int64_t FailAt = -1;
  // The starting values are the wrong way round on purpose: the first call replaces both, whatever
  // its frame address.
  uintptr_t LowFrame = UINTPTR_MAX, HighFrame = 0;

  // The column count and the options are ignored: the order rests on the first column's key and on
  // Order alone.
  int Compare(TQXDatSRow* ARow1, TQXDatSRow* ARow2, int, TQXCompareDataOptions) {
    const auto frame = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    LowFrame = std::min(LowFrame, frame);
    HighFrame = std::max(HighFrame, frame);
    // The count goes up before the throw, so the failing call is included: with FailAt 7, seven
    // comparisons succeed and Calls ends at 8.
    if (Calls++ == FailAt) throw Exception(u"comparison failed");
    return Order(KeyOf(ARow1), KeyOf(ARow2));
  }
  // The proc refers to this object, so the object must stay in place and outlive the sort. Calls
  // and the frame marks add up over all sorts run with it, which is why the tests take a fresh one
  // for each count.
  TQXCompareRowsProc Proc() { return TQXCompareRowsProc(this, &TCountingCompare::Compare); }
  uintptr_t StackSpread() const { return HighFrame - LowFrame; }
};

// McIlroy's adversary: keys start as "gas" (greater than every fixed key) and are fixed, lowest
// first, only when the sort compares two of them; the one it seems to use as a pivot stays gas as
// long as possible. Whatever the partitioning, this yields the sort's worst case.
struct TAdversary {
  // Indexed by item number, so the compared keys must be 0 to ACount - 1. Each entry starts at
  // Gas, which is ACount; fixed values count up from 0, one per item at most, and so stay below
  // Gas.
  std::vector<int32_t> Value;
  int32_t Gas, NextSolid = 0, Candidate = -1;
  explicit TAdversary(int ACount) : Value(static_cast<size_t>(ACount), ACount), Gas(ACount) {}
  // Answers stay consistent though values change during the sort. A gas item already compares
  // greater than the fixed ones, and when it is fixed it gets a number above all numbers given
  // before, so no earlier answer is reversed.
  int operator()(int32_t A, int32_t B) {
    int32_t& a = Value[static_cast<size_t>(A)];
    int32_t& b = Value[static_cast<size_t>(B)];
    // Of two gas items, A is fixed if it is the Candidate, otherwise B. With four items, comparing
    // 0 and 1 fixes item 1 at 0, makes item 0 the Candidate and returns 1. Comparing 0 and 2 then
    // fixes item 0 at 1, makes item 2 the Candidate and returns -1.
    if (a == Gas && b == Gas) (A == Candidate ? a : b) = NextSolid++;
    if (a == Gas)
      Candidate = A;
    else if (b == Gas)
      Candidate = B;
    return a < b ? -1 : a > b ? 1 : 0;
  }
};

// Counts below 2 are raised to 2, so the result is at least 1 and a bound built on it does not
// fall to zero or to minus infinity.
double Log2(int ACount) { return std::log2(static_cast<double>(std::max(ACount, 2))); }

}  // namespace

TEST(DatSRowListSort, MatchesStableSortOnEveryInputShape) {
  const int n = 3000;
  // The fixed seed gives the same keys on each run, so a failure can be repeated.
  std::mt19937 random(7);
  // For n = 3000, organPipe climbs from 0 to 1500 at the middle and falls back to 1, so nearly
  // every key occurs twice, far apart. descending runs from 3000 to 1.
  std::vector<int32_t> randomKeys(n), ascending(n), descending(n), equal(n, 42), fewKeys(n), organPipe(n);
  for (int i = 0; i < n; ++i) {
    randomKeys[i] = static_cast<int32_t>(random() % 100000);
    ascending[i] = i;
    descending[i] = n - i;
    fewKeys[i] = static_cast<int32_t>(random() % 3);
    organPipe[i] = std::min(i, n - i);
  }
  const std::pair<const char*, const std::vector<int32_t>*> inputs[] = {
      {"random", &randomKeys}, {"sorted", &ascending}, {"reverse", &descending},
      {"all equal", &equal},   {"three keys", &fewKeys}, {"organ pipe", &organPipe},
  };
  for (const auto& [name, keys] : inputs) {
    SCOPED_TRACE(name);
    auto table = IntTable(*keys);
    TQXDatSTableRowList* rows = table->GetRows();
    const std::set<TQXDatSRow*> before = RowsOf(*rows);
    TCountingCompare compare;
    rows->Sort(compare.Proc(), {});
    std::vector<int32_t> expected = *keys;
    // Equal integers can't be told apart, so this fixes the order of the keys but says nothing
    // about the order of rows with equal keys.
    std::stable_sort(expected.begin(), expected.end());
    EXPECT_EQ(KeysOf(*rows), expected);
    EXPECT_EQ(RowsOf(*rows), before) << "every row once";
    // For 3000 rows the bound is about 104,000 calls. A quadratic sort would need some 4.5
    // million, so an input shape that degrades the partitioning shows up clearly.
    EXPECT_LE(compare.Calls, static_cast<int64_t>(3 * n * Log2(n)));
    // Recursion one level per row would pass this limit with frames of just 22 bytes: 3000 times
    // 22 is 66,000, against 65,536.
    EXPECT_LT(compare.StackSpread(), 64u * 1024) << "logarithmic recursion";
  }
}

// The sort by columns gives the order of the row comparison over the same columns, options and
// version, ties by row id: on packed keys for rows of one table, by the comparison itself for a
// list of rows from two tables.
TEST(DatSRowListSort, ByColumnsOrdersAsTheRowComparison) {
  using enum TQXDatSRowState;
  // Column names are separated by semicolons. Descending and CaseInsensitive name columns out of
  // Columns, and an empty string leaves the matching sublist unfilled.
  struct Case {
    const char16_t* Columns;
    const char16_t* Descending;
    const char16_t* CaseInsensitive;
    TQXCompareDataOptions Options;
    TQXDatSRowVersion Version;
    uint32_t Locale;
  };
  const Case cases[] = {
      {u"I;W", u"", u"", {}, rvDefault, 0},
      {u"W;I", u"W", u"", {coNullFirst}, rvDefault, 0},
      {u"W;I", u"", u"W", {}, rvCurrent, 0},
      {u"I;W", u"I", u"", {coNoCase}, rvOriginal, LOCALE_USER_DEFAULT},
      {u"W", u"", u"", {coDescending, coDescNullLast}, rvDefault, LOCALE_USER_DEFAULT},
  };
  // Pairs that differ in case alone tie when case is ignored, "ab" is a prefix of the longest
  // name, and that name's 21 characters fit the column size of 30 set below.
  const char16_t* names[] = {u"b", u"B", u"a", u"ab", u"A", u"abcdefghijklmnopqrstu"};
  auto makeTable = [&](uint32_t ALocale, unsigned ASeed) {
    auto table = std::make_unique<TQXDatSTable>(u"T");
    table->SetLocale(ALocale);
    table->GetColumns()->Add(u"I", dtInt32);
    table->GetColumns()->Add(u"W", dtWideString)->SetSize(30);
    std::mt19937 random(ASeed);
    // About one value in eight becomes null. The argument is drawn before this draw, and the
    // braces below evaluate from left to right, so a seed gives the same table on every run.
    auto maybe = [&](Variant AValue) { return random() % 8 == 0 ? Variant::Null() : AValue; };
    for (int i = 0; i < 200; ++i)
      table->GetRows()->Add(TQXVariantArray{maybe(static_cast<int32_t>(random() % 5)), maybe(String(names[random() % 6]))});
    // Accepting first gives the rows a settled original version. Without it the edits and
    // deletions below would act on newly inserted rows.
    table->AcceptChanges();
    // Changed and deleted rows: the versions differ.
    for (int i = 0; i < 200; i += 3) {
      TQXDatSRow* row = table->GetRows()->GetItemsI(i);
      // The loop visits every third row: even positions (0, 6, 12) are deleted, odd ones (3, 9,
      // 15) edited. Deleted rows must keep their places, because the positions used here and the
      // 200 rows read later depend on it.
      if (i % 2 == 0) {
        row->Delete();
      } else {
        row->BeginEdit();
        row->SetData(0, Variant(static_cast<int32_t>(random() % 5)));
        row->EndEdit();
      }
    }
    return table;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << StringToUtf8(c.Columns) << " version " << static_cast<int>(c.Version));
    // Different seeds give the two tables different rows, while the same builder gives them the
    // same column layout. That lets column lists filled from the first table also serve for rows
    // of the second.
    auto table = makeTable(c.Locale, 3), other = makeTable(c.Locale, 4);
    TQXDatSColumnSublist columns, desc, caseIns;
    columns.Fill(table.get(), c.Columns);
    if (*c.Descending != 0) desc.Fill(table.get(), c.Descending);
    if (*c.CaseInsensitive != 0) caseIns.Fill(table.get(), c.CaseInsensitive);
    auto compare = [&](TQXDatSRow* A, TQXDatSRow* B) {
      // A new cache for each call keeps one comparison from influencing the next, so the reference
      // order depends on the two rows alone.
      TQXDatSCompareRowsCache cache;
      return A->CompareRows(&columns, &desc, &caseIns, -1, B, nullptr, c.Version, c.Options, cache);
    };
    for (const bool mixed : {false, true}) {
      SCOPED_TRACE(mixed ? "two tables" : "one table");
      TQXDatSViewRowList list;
      TQXDatSRowArray expected;
      for (int i = 0; i < 200; ++i) {
        expected.push_back(table->GetRows()->GetItemsI(i));
        // The rows of the two tables alternate, so the mixed list holds 400 rows and the sort
        // can't find them already grouped by table.
        if (mixed) expected.push_back(other->GetRows()->GetItemsI(i));
      }
      for (TQXDatSRow* row : expected) list.Add(row);
      list.Sort(&columns, &desc, &caseIns, c.Options, c.Version);
      TQXDatSRowArray sorted;
      for (int i = 0; i < list.GetCount(); ++i) sorted.push_back(list.GetItemsI(i));
      if (!mixed) {
        // Identifiers are unique within one table, so breaking ties by them makes the order total.
        // There is exactly one correct result, and std::sort finds it without having to be stable.
        std::sort(expected.begin(), expected.end(), [&](TQXDatSRow* A, TQXDatSRow* B) {
          const int result = compare(A, B);
          return result != 0 ? result < 0 : A->GetRowID() < B->GetRowID();
        });
        EXPECT_EQ(sorted, expected);
        continue;
      }
      // Rows of two tables can share an identifier, so ties have no single right order. The test
      // asks for the same rows, and below for no neighbour pair that is out of order.
      EXPECT_EQ(std::set<TQXDatSRow*>(sorted.begin(), sorted.end()), std::set<TQXDatSRow*>(expected.begin(), expected.end()));
      for (size_t i = 1; i < sorted.size(); ++i) ASSERT_LE(compare(sorted[i - 1], sorted[i]), 0) << i;
    }
  }
}

TEST(DatSRowListSort, AdversarialKeysStayNLogN) {
  // The adversary picks the keys while the sort runs, then the same keys are sorted again as an
  // ordinary input: both runs stay within n log n comparisons and a small stack.
  const int n = 20000;
  std::vector<int32_t> items(n);
  // Each key equals its item's number, because the adversary uses the key as an index into Value.
  std::iota(items.begin(), items.end(), 0);
  auto table = IntTable(items);
  TQXDatSTableRowList* rows = table->GetRows();
  TAdversary adversary(n);
  TCountingCompare compare;
  // The adversary is captured by reference. Passing the object itself would give std::function a
  // copy, and adversary.Value would still be all gas after the sort.
  compare.Order = [&](int32_t A, int32_t B) { return adversary(A, B); };
  rows->Sort(compare.Proc(), {});
  // For 20,000 rows this is about 1.14 million calls, against some 200 million for a quadratic
  // sort.
  EXPECT_LE(compare.Calls, static_cast<int64_t>(4 * n * Log2(n)));
  EXPECT_LT(compare.StackSpread(), 64u * 1024);
  std::vector<int32_t> fixed;
  // Translates the sorted items into the values they ended up with. Items still gas share the
  // value 20,000, which is_sorted accepts as equal neighbours.
  for (int32_t item : KeysOf(*rows)) fixed.push_back(adversary.Value[static_cast<size_t>(item)]);
  EXPECT_TRUE(std::is_sorted(fixed.begin(), fixed.end()));

  // The keys the adversary fixed, in the original order, are a killer input for this sort.
  auto killer = IntTable(adversary.Value);
  TCountingCompare again;
  killer->GetRows()->Sort(again.Proc(), {});
  std::vector<int32_t> expected = adversary.Value;
  std::stable_sort(expected.begin(), expected.end());
  EXPECT_EQ(KeysOf(*killer->GetRows()), expected);
  EXPECT_LE(again.Calls, static_cast<int64_t>(4 * n * Log2(n)));
  EXPECT_LT(again.StackSpread(), 64u * 1024);
}

TEST(DatSRowListSort, ShortListsKeepTheirComparisonCounts) {
  struct Case {
    const char* Name;
    std::vector<int32_t> Keys;
    // An exact count, not a limit: a change to the partitioning or to the size at which it starts
    // shows up here. Five sorted rows take one call for each row after the first, 4 in all; five
    // reversed rows take 1 + 2 + 3 + 4 = 10.
    int64_t Calls;
  };
  const Case cases[] = {
      {"empty", {}, 0},
      {"one row", {5}, 0},
      {"five sorted: the insertion pass alone", {1, 2, 3, 4, 5}, 4},
      {"five reversed: the insertion pass alone", {5, 4, 3, 2, 1}, 10},
      {"six sorted: one partition, then the insertion pass", {1, 2, 3, 4, 5, 6}, 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto table = IntTable(c.Keys);
    TCountingCompare compare;
    table->GetRows()->Sort(compare.Proc(), {});
    EXPECT_EQ(compare.Calls, c.Calls);
    const std::vector<int32_t> keys = KeysOf(*table->GetRows());
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  }
}

TEST(DatSRowListSort, AFailingComparisonLeavesEveryRowOnce) {
  std::vector<int32_t> keys(200);
  std::mt19937 random(3);
  for (int32_t& key : keys) key = static_cast<int32_t>(random() % 50);
  TCountingCompare counting;
  // A first run without failure measures the number of calls. The same keys in the same starting
  // order lead to the same comparisons, so any index below total is sure to be reached later. The
  // temporary table lives until the end of this statement.
  IntTable(keys)->GetRows()->Sort(counting.Proc(), {});
  const int64_t total = counting.Calls;
  // In the first partition, deep in the quicksort, and in the insertion pass up to its last call.
  for (int64_t failAt : {int64_t{0}, int64_t{7}, total / 3, total - 150, total - 1}) {
    SCOPED_TRACE(failAt);
    // A new table for each failure point, since an interrupted sort leaves its rows partly
    // reordered and the call numbers would no longer match those of the first run.
    auto table = IntTable(keys);
    const std::set<TQXDatSRow*> before = RowsOf(*table->GetRows());
    TCountingCompare compare;
    compare.FailAt = failAt;
    EXPECT_THROW(table->GetRows()->Sort(compare.Proc(), {}), Exception);
    EXPECT_EQ(table->GetRows()->GetCount(), 200);
    // Together with the count of 200, equal sets of 200 distinct rows mean that none was lost and
    // none appears twice.
    EXPECT_EQ(RowsOf(*table->GetRows()), before);
  }
}

// ---------------------------------------------------------------------------------------------
// Duplicates and values

namespace {

// The sort mechanism's shape over one key column list of a table.
struct TKeyCompare {
  TQXDatSColumnSublist Columns;
  // The options of the latest call. They show what the caller really passed to the comparison,
  // which may differ from what the test handed to it.
  TQXCompareDataOptions Seen;
  TKeyCompare(TQXDatSTable& ATable, const char16_t* AColumns) { Columns.Fill(&ATable, AColumns); }
  // AColumnCount is passed on, so the caller can limit the comparison to the leading columns; the
  // tests use -1 for all of them and 1 for the first.
  int Compare(TQXDatSRow* ARow1, TQXDatSRow* ARow2, int AColumnCount, TQXCompareDataOptions AOptions) {
    Seen = AOptions;
    TQXDatSCompareRowsCache cache;
    return ARow1->CompareRows(&Columns, nullptr, nullptr, AColumnCount, ARow2, nullptr, rvDefault, AOptions, cache);
  }
  TQXCompareRowsProc Proc() { return TQXCompareRowsProc(this, &TKeyCompare::Compare); }
};

std::unique_ptr<TQXDatSTable> PairTable(const std::vector<std::pair<Variant, Variant>>& ARows) {
  auto table = std::make_unique<TQXDatSTable>(u"T");
  table->GetColumns()->Add(u"A", dtInt32);
  table->GetColumns()->Add(u"B", dtWideString);
  table->SetLocale(0);
  for (const auto& [a, b] : ARows) table->GetRows()->Add(TQXVariantArray{a, b});
  return table;
}

}  // namespace

TEST(DatSRowListDuplicates, CheckIgnoresNullsAndNamesTheOwner) {
  const Variant null = Variant::Null();
  // Equal keys are neighbours here: null, null, 1, 2. The two null rows also agree in B, so only
  // the null rule keeps them from counting as duplicates.
  auto table = PairTable({{null, String(u"a")}, {null, String(u"a")}, {1, String(u"a")}, {2, String(u"a")}});
  TKeyCompare byA(*table, u"A");
  TQXDatSTableRowList* rows = table->GetRows();
  EXPECT_EQ(CodeOf([&] { rows->CheckDuplicates(byA.Proc(), {coNoSymbols}); }), 0) << "two null keys";
  // The call was given just coNoSymbols, yet the comparison sees coNullsNotEqual and no
  // coNoSymbols: the check adjusts the options before comparing.
  EXPECT_TRUE(byA.Seen.Contains(coNullsNotEqual));
  EXPECT_FALSE(byA.Seen.Contains(coNoSymbols)) << "symbols count";

  // The owner is named when it is a named object (a view, or here the table).
  TQXDatSViewRowList ownerless;
  for (int i = 0; i < rows->GetCount(); ++i) ownerless.Add(rows->GetItemsI(i));
  // The row with key 2 is listed a second time, right after itself, so the comparison finds an
  // equal pair without the table holding one.
  ownerless.Add(rows->GetItemsI(3));
  EXPECT_EQ(CodeOf([&] { ownerless.CheckDuplicates(byA.Proc(), {}); }), 15);
  EXPECT_NE(MessageOf([&] { ownerless.CheckDuplicates(byA.Proc(), {}); }).find(u"unique index. Constraint []"),
            String::npos);
  // A second key 2 gives the table a true duplicate. B differs, but byA does not look at it.
  rows->Add(TQXVariantArray{2, String(u"b")});
  EXPECT_NE(MessageOf([&] { rows->CheckDuplicates(byA.Proc(), {}); }).find(u"Constraint [T]"), String::npos);
}

TEST(DatSRowListDuplicates, RemoveKeepsTheFirstOfEachRun) {
  auto table = PairTable({{1, String(u"x")}, {1, String(u"y")}, {2, String(u"x")}, {2, String(u"x")},
                          {2, String(u"z")}, {3, String(u"x")}});
  TQXDatSTableRowList* rows = table->GetRows();
  std::vector<TQXDatSRow*> all;
  for (int i = 0; i < rows->GetCount(); ++i) all.push_back(rows->GetItemsI(i));
  TKeyCompare byAB(*table, u"A;B");

  TQXDatSViewRowList view;
  for (TQXDatSRow* row : all) view.Add(row);
  // On both columns just all[3] repeats its predecessor, as (2, x), so five rows remain.
  view.RemoveDuplicates(byAB.Proc(), -1, {});
  EXPECT_EQ(RowsOf(view), (std::set<TQXDatSRow*>{all[0], all[1], all[2], all[4], all[5]}));
  EXPECT_EQ(rows->GetCount(), 6) << "a view's list does not own its rows";

  // The table still has its six rows with A = 1, 1, 2, 2, 2, 3. Compared on A alone, the runs
  // start at 0, 2 and 5.
  rows->RemoveDuplicates(byAB.Proc(), 1, {});
  ASSERT_EQ(rows->GetCount(), 3) << "on the first column only";
  // These checks compare addresses without reading the rows, since all also holds pointers to rows
  // the table has just dropped.
  EXPECT_EQ(rows->GetItemsI(0), all[0]);
  EXPECT_EQ(rows->GetItemsI(1), all[2]);
  EXPECT_EQ(rows->GetItemsI(2), all[5]);
}

TEST(DatSRowList, ValuesListAndDump) {
  auto table = OneColumn(dtInt32);
  TQXDatSTableRowList* rows = table->GetRows();
  for (const Variant& value : {Variant(1), Variant::Null(), Variant(3)}) rows->Add(TQXVariantArray{value});
  EXPECT_EQ(rows->GetValuesList(u"v", u",", u"<null>"), u"1,<null>,3") << "names without regard to case";
  // Without a text for null, the null row adds nothing but still gets its separators, so the
  // positions of the other values can be told.
  EXPECT_EQ(rows->GetValuesList(u"V", u" | "), u"1 |  | 3");
  EXPECT_EQ(rows->DumpCol(0, true), u"V: 1; <null>; 3");
  EXPECT_EQ(rows->DumpCol(0, false), u"1; <null>; 3");
  // With no rows, the column name need not lead to a column: the result is an empty string, not an
  // error.
  TQXDatSViewRowList empty;
  EXPECT_EQ(empty.GetValuesList(u"V", u","), u"");
}

// ---------------------------------------------------------------------------------------------
// Row identifiers

namespace {

// Every row of the list is found at its position.
void ExpectIndexOfFindsEveryRow(const TQXDatSTableRowList& ARows) {
  for (int i = 0; i < ARows.GetCount(); ++i) EXPECT_EQ(ARows.IndexOf(ARows.GetItemsI(i)), i) << i;
}

std::vector<uint32_t> IDsOf(const TQXDatSTableRowList& ARows) {
  std::vector<uint32_t> ids;
  for (int i = 0; i < ARows.GetCount(); ++i) ids.push_back(ARows.GetItemsI(i)->GetRowID());
  return ids;
}

}  // namespace

TEST(DatSTableRowList, IdentifiersThroughAppendsInsertsRemovalsAndClear) {
  auto table = IntTable({10, 11, 12});
  TQXDatSTableRowList* rows = table->GetRows();
  EXPECT_EQ(IDsOf(*rows), (std::vector<uint32_t>{0, 1, 2}));
  ExpectIndexOfFindsEveryRow(*rows);
  // This row belongs to no list, so the test must free it itself.
  std::unique_ptr<TQXDatSRow> detached(table->NewRow(true));
  EXPECT_EQ(rows->IndexOf(detached.get()), -1);

  // A row inserted in the middle: found all the same, and so is every other row.
  TQXDatSRow* middle = table->NewRow(true);
  rows->AddAt(middle, 1);
  // Identifiers are given when a row is added, not by NewRow: the detached row took none, so this
  // one gets 3. The list now reads 0, 3, 1, 2, which a search relying on ascending identifiers
  // would get wrong.
  EXPECT_EQ(middle->GetRowID(), 3u);
  ExpectIndexOfFindsEveryRow(*rows);

  // A row that leaves and comes back keeps its identifier, now out of order.
  auto fresh = IntTable({1, 2, 3});
  TQXDatSTableRowList* freshRows = fresh->GetRows();
  TQXDatSRow* first = freshRows->GetItemsI(0);
  // The row must survive its removal, because the next line adds the same object again.
  freshRows->Remove(first, true);
  freshRows->Add(first);
  EXPECT_EQ(IDsOf(*freshRows), (std::vector<uint32_t>{1, 2, 0}));
  ExpectIndexOfFindsEveryRow(*freshRows);
  freshRows->Add(TQXVariantArray{4});
  // The new identifier follows the highest one given, not that of the last row: 0 + 1 would give
  // 1, which is already in use.
  EXPECT_EQ(freshRows->GetItemsI(3)->GetRowID(), 3u) << "fresh identifiers go on";

  // Rows reordered in place (a sort, a move) are searched for linearly from then on.
  auto reordered = IntTable({5, 4, 3, 2, 1, 0});
  TCountingCompare byKey;
  // Sorting the reversed keys turns the identifiers into 5, 4, 3, 2, 1, 0; the move below makes
  // them 1, 2, 0.
  reordered->GetRows()->Sort(byKey.Proc(), {});
  ExpectIndexOfFindsEveryRow(*reordered->GetRows());
  auto moved = IntTable({0, 1, 2});
  moved->GetRows()->Move(0, 2);
  ExpectIndexOfFindsEveryRow(*moved->GetRows());

  const int resultSet = rows->GetResultSetNum();
  rows->Clear();
  EXPECT_EQ(rows->GetResultSetNum(), resultSet + 1);
  EXPECT_EQ(rows->GetLastRowCount(), -1);
  TQXDatSRow* afterClear = rows->Add(TQXVariantArray{7});
  // Clear starts the numbering again from 0, which is possible because no earlier row remains in
  // the list.
  EXPECT_EQ(afterClear->GetRowID(), 0u);
  EXPECT_EQ(rows->IndexOf(afterClear), 0);
}

// A full fetch appends without the insertion notices: the table comes out of the load as it
// does when the rows are added one by one, with the same identifiers, states, calculated values,
// empty journal, view order and aggregates (a refused row leaves the rows before it).
TEST(DatSTableRowList, RowsAddedByAFullFetchMatchRowsAddedOneByOne) {
  // Builds the same table twice, differing just in how the five rows enter it, and writes the
  // outcome as text so that one string comparison covers it all.
  const auto build = [](bool AFetched) {
    auto table = std::make_unique<TQXDatSTable>(u"T");
    table->GetColumns()->Add(u"K", dtInt32);
    table->GetColumns()->Add(u"Twice", dtInt32, u"K * 2");
    auto* view = new TQXDatSView(table.get(), u"V", TQXDatSViewCreator::vcUser);
    view->GetMechanisms()->AddSort(u"K", u"K", u"", {});  // descending
    view->SetActive(true);
    TQXDatSAggregate* sum = view->GetAggregates()->Add(String(), u"SUM(K)", 0);
    // The view and the sum are active before any row exists, so both have to be right after the
    // load without being switched on again.
    sum->SetActive(true);
    // Added outside the load, so it stays rsInserted and accounts for the single change in the
    // journal; the loaded rows end as rsUnchanged and add none.
    table->GetRows()->Add(TQXVariantArray{100});  // a row before the fetch
    TQXDatSLoadState load;
    table->BeginLoadData(load, TQXDatSHandleMode::lmHavyFetching);
    for (const int k : {5, 1, 4, 2, 3}) {
      TQXDatSRow* row = table->NewRow(false);
      row->SetData(0, Variant(k));
      if (AFetched)
        table->GetRows()->AddFetched(row);
      else
        table->GetRows()->Add(row);
    }
    // The load must be closed before the results are read: AddFetched appends without notices, so
    // the view, the calculated values and the sum may not be current until then.
    table->EndLoadData(load);
    std::string shown = "rows";
    for (int i = 0; i < table->GetRows()->GetCount(); ++i) {
      TQXDatSRow* row = table->GetRows()->GetItemsI(i);
      shown += " " + std::to_string(row->GetRowID()) + ":" + StringToUtf8(VarToStr(row->GetData(0))) + "/" +
               StringToUtf8(VarToStr(row->GetData(1))) + "/" + StringToUtf8(GetEnumName(row->GetRowState()));
      // The search by identifier finds every row where it is.
      if (table->GetRows()->IndexOf(row) != i) shown += "(lost)";
    }
    // With identifiers 0 to 5 handed out this gives 6, the next one to use.
    shown += "; next " + std::to_string(table->GetRows()->GetLastRowID());
    shown += "; view";
    for (int i = 0; i < view->GetRows()->GetCount(); ++i)
      shown += " " + StringToUtf8(VarToStr(view->GetRows()->GetItemsI(i)->GetData(0)));
    shown += "; sum " + StringToUtf8(VarToStr(sum->GetValue(0)));
    shown += "; changes " + std::to_string(table->GetUpdates()->GetCount(nullptr));
    return shown;
  };
  const std::string added = build(false);
  // Equality alone would also hold if both ways were wrong in the same manner, so the text is then
  // checked against fixed values. In "1:5/10", row 1 has K = 5 and Twice = 10; the sum is 100 + 5
  // + 1 + 4 + 2 + 3 = 115.
  EXPECT_EQ(build(true), added);
  EXPECT_EQ(added,
            "rows 0:100/200/rsInserted 1:5/10/rsUnchanged 2:1/2/rsUnchanged 3:4/8/rsUnchanged 4:2/4/rsUnchanged "
            "5:3/6/rsUnchanged; next 6; view 100 5 4 3 2 1; sum 115; changes 1");
}

// The parameter picks the storage format that MemStore uses: true for XML, false for binary.
class DatSTableRowListStore : public ::testing::TestWithParam<bool> {};

TEST_P(DatSTableRowListStore, LoadedIdentifiersGuideNewOnesAndIndexOf) {
  struct Case {
    const char* Name;
    std::function<void(TQXDatSTableRowList&)> Shape;  // over five appended rows, ids 0..4
    std::vector<uint32_t> LoadedIDs;
  };
  // "gaps" removes position 3 before 1, so the first removal does not shift the second.
  // "descending start" moves identifier 4 to the front, giving 4, 0, 1, 2, 3, and then removes
  // position 2, which holds 1. The last case removes the front row four times.
  const Case cases[] = {
      {"gaps", [](TQXDatSTableRowList& r) { r.RemoveAt(3); r.RemoveAt(1); }, {0, 2, 4}},
      {"descending start", [](TQXDatSTableRowList& r) { r.Move(4, 0); r.RemoveAt(2); }, {4, 0, 2, 3}},
      {"only the last", [](TQXDatSTableRowList& r) { for (int i = 0; i < 4; ++i) r.RemoveAt(0); }, {4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto source = IntTable({0, 1, 2, 3, 4});
    c.Shape(*source->GetRows());
    MemStore m(GetParam());
    source->GetRows()->SaveToStorage(m.Open(TQXStorageMode::smWrite));
    // The writer is closed before the same store is opened for reading.
    m.Close();
    auto target = IntTable({});
    TQXDatSTableRowList* rows = target->GetRows();
    rows->LoadFromStorage(m.Open(TQXStorageMode::smRead));
    EXPECT_EQ(IDsOf(*rows), c.LoadedIDs);
    ExpectIndexOfFindsEveryRow(*rows);
    TQXDatSRow* added = rows->Add(TQXVariantArray{9});
    // The highest loaded identifier counts, not the last: after 4, 0, 2, 3 the new row gets 5,
    // since 3 + 1 would repeat 4.
    EXPECT_EQ(added->GetRowID(), *std::max_element(c.LoadedIDs.begin(), c.LoadedIDs.end()) + 1)
        << "past every loaded identifier";
    ExpectIndexOfFindsEveryRow(*rows);
    std::set<uint32_t> unique;
    for (uint32_t id : IDsOf(*rows)) EXPECT_TRUE(unique.insert(id).second) << "identifier " << id << " twice";
  }
}

TEST_P(DatSTableRowListStore, ARowThatFailsToLoadIsDroppedAndTheErrorPassesOn) {
  auto source = IntTable({1});
  MemStore m(GetParam());
  TQXStorage* w = m.Open(TQXStorageMode::smWrite);
  // The list is written by hand, so it must carry the name that the load will look for in this
  // storage.
  const String listName = source->GetRows()->StreamingName(w);
  w->WriteObjectBegin(listName);
  source->GetRows()->GetItemsI(0)->SaveToStorage(w);
  // A second row with a state that can't be loaded and no values. It follows a good row, so the
  // test can tell dropping one row from dropping them all.
  w->WriteObjectBegin(u"Row");
  w->WriteEnum(u"RowState", TQXDatSRowState::rsCalculating, TQXDatSRowState::rsDetached);
  w->WriteObjectEnd(u"Row");
  w->WriteObjectEnd(listName);
  m.Close();
  auto target = IntTable({});
  EXPECT_EQ(CodeOf([&] { target->GetRows()->LoadFromStorage(m.Open(TQXStorageMode::smRead)); }), 711);
  ASSERT_EQ(target->GetRows()->GetCount(), 1) << "the rows before it stay";
  EXPECT_EQ(KeyOf(target->GetRows()->GetItemsI(0)), 1);
}

// The name function ends each test's name in XML or Binary, so a failure shows the format it
// happened with.
INSTANTIATE_TEST_SUITE_P(BothStorages, DatSTableRowListStore, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "XML" : "Binary"; });
