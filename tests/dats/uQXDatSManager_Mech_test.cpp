// View mechanisms: the sort's binary search against a linear oracle, sort sources and suffixes,
// options and row-id ties, request matching; range, distinct, filter, row state and error;
// activity on failed preparation; storage, copying and equality.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "uQXDatSManager_fixture.h"

using namespace Quonix;
using namespace QuonixTest;
using enum TQXDataType;
using enum TQXDatSRowVersion;
using enum TQXSortOption;
using enum TQXLocateOption;
using enum TQXCompareDataOption;
using enum TQXDatSMechSortSource;

namespace {

// A table "T" (ID int32, GRP int32, NAME string, then what ASetup adds) with one active view whose
// mechanisms the tests add.
struct Fixture {
  // The table is declared before the raw View pointer and is the only member the fixture frees
  // itself; the view is handed to the table's view list and is not deleted here.
  std::unique_ptr<TQXDatSTable> Table = std::make_unique<TQXDatSTable>(u"T");
  TQXDatSView* View;
  // ASetup runs after the three fixed columns are added and before the view exists, so the first
  // column it adds has index 3. The view is switched on last, once it is in the table's list, so
  // mechanisms added later join a view that is already active.
  explicit Fixture(bool ACaseSensitive = true, const std::function<void(TQXDatSTable*)>& ASetup = {}) {
    Table->SetCaseSensitive(ACaseSensitive);
    Table->GetColumns()->Add(u"ID", dtInt32);
    Table->GetColumns()->Add(u"GRP", dtInt32);
    Table->GetColumns()->Add(u"NAME", dtAnsiString)->SetSize(20);
    if (ASetup) ASetup(Table.get());
    View = new TQXDatSView();
    Table->GetViews()->Add(View);
    View->SetActive(true);
  }
  // Appends a row and returns it by taking the last item of the row list. The values are
  // positional: ID, GRP, NAME. In a table that ASetup has widened, the further columns get no
  // value here, which the null Boolean test uses to obtain a null FLAG.
  TQXDatSRow* Add(int32_t AId, int32_t AGrp, const String& AName) {
    TQXDatSTableRowList* rows = Table->GetRows();
    rows->Add(TQXVariantArray{AId, AGrp, Variant(AName)});
    return rows->GetItemsI(rows->GetCount() - 1);
  }
  TQXDatSViewMechList* Mechs() const { return View->GetMechanisms(); }
  // The view's rows: the table's rows, sorted by ASort.
  TQXDatSRowListBase* Sorted(TQXDatSMechSort* ASort) {
    TQXDatSRowListBase* list = View->GetRows();
    // The active view may already have filled its own list, so it is emptied first; otherwise the
    // loop would enter rows twice. The list is refilled in insertion order, whatever the view's
    // filters would say.
    list->Clear();
    for (int i = 0; i < Table->GetRows()->GetCount(); ++i) list->Add(Table->GetRows()->GetItemsI(i));
    ASort->Sort(list);
    return list;
  }
};

// Reads the IDs in list order, so a comparison with an expected vector checks both the members and
// their sequence.
std::vector<int32_t> Ids(TQXDatSRowListBase* AList) {
  std::vector<int32_t> ids;
  for (int i = 0; i < AList->GetCount(); ++i) ids.push_back(AList->GetItemsI(i)->GetData(u"ID").AsInteger());
  return ids;
}

// Asks one mechanism about each row of the table, not of the view. The result is therefore in
// insertion order and does not depend on the other mechanisms in the view.
std::vector<int32_t> Accepted(Fixture& F, TQXDatSMechBase* AMech) {
  std::vector<int32_t> ids;
  for (int i = 0; i < F.Table->GetRows()->GetCount(); ++i) {
    TQXDatSRow* row = F.Table->GetRows()->GetItemsI(i);
    if (AMech->AcceptRow(row, rvCurrent)) ids.push_back(row->GetData(u"ID").AsInteger());
  }
  return ids;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Binary search

// Random lists with ties (lower-case names, ordered alike with and without case), keys taken
// from the list and new ones, every combination of the six options: found rows, their runs and
// the nearest positions agree with a linear scan.
TEST(DatSMechSearch, AgreesWithALinearOracle) {
  // The position of a flag is its bit in the mask below: mask 9 has bits 0 and 3 set and so means
  // loNearest with loUseRowID.
  const TQXLocateOption flags[] = {loNearest, loLast, loExcludeKeyRow, loUseRowID, loNoCase, loPartial};
  const char16_t* names[] = {u"a", u"ab", u"abc", u"b", u"ba", u"c", u"ca"};
  const char16_t* keys[] = {u"", u"A", u"AB", u"ab", u"b", u"bb", u"c", u"d", u"0"};
  // The fixed seed makes the lists the same on each run, so a failing size, mask and key can be
  // reproduced.
  std::mt19937 random(12345);
  for (int size : {0, 1, 2, 3, 5, 8, 17, 40}) {
    Fixture f;
    // Names ascend with the row ids, so that a partial key's run is ordered by row id as well.
    std::vector<int> picks;
    for (int i = 0; i < size; ++i) picks.push_back(static_cast<int>(random() % 7));
    // The names array is itself in ascending order, so ascending picks give ascending names. Picks
    // 0, 2, 2, 3 become a, abc, abc, b.
    std::sort(picks.begin(), picks.end());
    for (int i = 0; i < size; ++i) f.Add(i, 0, names[picks[i]]);
    TQXDatSMechSort* sort = f.Mechs()->AddSort(u"NAME", u"", u"", TQXSortOptions{soNoSymbols});
    TQXDatSRowListBase* list = f.Sorted(sort);
    std::vector<TQXDatSRow*> keyRows;
    // The step keeps the number of keys taken from the list at six or fewer: size 5 steps by 1 and
    // gives five keys, size 40 steps by 7 and takes rows 0, 7, 14, 21, 28 and 35.
    for (int i = 0; i < size; i += 1 + size / 6) keyRows.push_back(list->GetItemsI(i));
    // These key rows are created by the table but not added to its row list, so the test owns
    // them. The vector has to live as long as keyRows, which holds plain pointers to them.
    std::vector<std::unique_ptr<TQXDatSRow, void (*)(TQXDatSRow*)>> fresh;
    for (const char16_t* key : keys) {
      fresh.emplace_back(f.Table->NewRow(TQXVariantArray{1000, 0, Variant(String(key))}),
                         [](TQXDatSRow* ARow) { delete ARow; });
      keyRows.push_back(fresh.back().get());
    }
    for (TQXDatSRow* key : keyRows) {
      for (int mask = 0; mask < 64; ++mask) {
        TQXLocateOptions options;
        for (int b = 0; b < 6; ++b)
          if (mask & (1 << b)) options.Include(flags[b]);
        // The comparison options mirror the sort's soNoSymbols and the two locate options that
        // change what counts as equal. If they differed from what the search uses, the oracle
        // would judge by another order.
        TQXCompareDataOptions compare{coNoSymbols};
        if (options.Contains(loNoCase)) compare.Include(coNoCase);
        if (options.Contains(loPartial)) compare.Include(coPartial);
        const bool exclude = options.Contains(loExcludeKeyRow);
        // Gives the sign of the row against the key: negative when the row sorts before it, zero
        // when it matches, positive when it sorts after.
        auto oracle = [&](int AIdx) {
          TQXDatSRow* row = list->GetItemsI(AIdx);
          TQXDatSCompareRowsCache cache;
          int r = row->CompareRows(sort->GetSortColumnList(), nullptr, nullptr, -1, key, nullptr, rvDefault, compare,
                                   cache);
          // With loUseRowID, rows with equal values are told apart by row id, so only the key row
          // itself can still compare as zero. A fresh key, which is not in the list, then has no
          // match at all.
          if (r == 0 && options.Contains(loUseRowID) && row != key) r = row->GetRowID() < key->GetRowID() ? -1 : 1;
          return r;
        };
        // Matching positions are gathered in ascending order, so the front is the first row of the
        // run and the back is the last. With loExcludeKeyRow the key row is left out even though
        // it equals itself.
        std::vector<int> equal;
        for (int i = 0; i < size; ++i)
          if (!(exclude && list->GetItemsI(i) == key) && oracle(i) == 0) equal.push_back(i);
        // Both outputs start with values that are wrong for a missing key: found is true, and -5
        // lies below the lowest position the last branch accepts.
        int index = -5;
        bool found = true;
        const int result = sort->Search(list, key, nullptr, nullptr, -1, options, index, found, rvDefault);
        SCOPED_TRACE(testing::Message() << "size " << size << " mask " << mask << " key "
                                        << StringToUtf8(key->GetData(u"NAME").AsString()));
        // A fatal assertion leaves the test at once, because the index checks below depend on
        // found being right.
        ASSERT_EQ(found, !equal.empty());
        if (found) {
          EXPECT_EQ(result, 0);
          // If rows 3, 4 and 5 match, the search must return 5 with loLast and 3 without it.
          EXPECT_EQ(index, options.Contains(loLast) ? equal.back() : equal.front());
        } else if (options.Contains(loNearest) || options.Contains(loLast)) {
          // An insertion point: every other row before it sorts before the key, every one from it after.
          const int at = std::max(index, 0);
          // A search may report -1 for a key below the first row, so the position is raised to 0
          // before it is used as an insertion point. The size itself is allowed and means after
          // the last row.
          ASSERT_LE(at, size);
          for (int i = 0; i < size; ++i)
            if (!(exclude && list->GetItemsI(i) == key)) {
              // With position 2 in a list of five, rows 0 and 1 must compare below the key and
              // rows 2 to 4 must not. The excluded key row is skipped, since it equals the key and
              // belongs to neither side.
              EXPECT_EQ(oracle(i) < 0, i < at) << "row " << i;
            }
        } else {
          // Without loNearest or loLast the position of a missing key is not specified further; it
          // only has to stay between -1 and the size.
          EXPECT_GE(index, -1);
          EXPECT_LE(index, size);
        }
      }
    }
  }
}

// Pins the exact positions at the edges, which the oracle test above accepts more loosely: there
// -1 and 0 are treated alike.
TEST(DatSMechSearch, BoundaryPositions) {
  Fixture f;
  for (int i : {10, 20, 30}) f.Add(i, 0, u"x");
  TQXDatSMechSort* sort = f.Mechs()->AddSort(u"ID", u"", u"", TQXSortOptions{soNoSymbols});
  TQXDatSRowListBase* list = f.Sorted(sort);
  // The list is a parameter so that the same sort can search lists other than the view's own, such
  // as the empty one and the one-row one below.
  auto search = [&](TQXDatSRowListBase* AList, TQXDatSRow* AKey, TQXLocateOptions AOptions) {
    int index = -5;
    bool found = true;
    sort->Search(AList, AKey, nullptr, nullptr, -1, AOptions, index, found, rvDefault);
    return std::make_pair(index, found);
  };
  std::unique_ptr<TQXDatSRow> below(f.Table->NewRow(TQXVariantArray{5, 0, Variant(String(u"x"))}));
  std::unique_ptr<TQXDatSRow> above(f.Table->NewRow(TQXVariantArray{35, 0, Variant(String(u"x"))}));
  // The list holds 10, 20, 30. Key 5 lies before the first row and gives -1; key 35 lies after the
  // last and gives 3, the row count, with loNearest as well as with loLast.
  EXPECT_EQ(search(list, below.get(), {loNearest}), std::make_pair(-1, false));
  EXPECT_EQ(search(list, above.get(), {loNearest}), std::make_pair(3, false));
  EXPECT_EQ(search(list, above.get(), {loLast}), std::make_pair(3, false));

  TQXDatSViewRowList empty;
  // An empty list gives 0, not the -1 that a key below the first row of a filled list gives.
  EXPECT_EQ(search(&empty, below.get(), {loNearest}), std::make_pair(0, false));
  TQXDatSViewRowList one;
  one.Add(list->GetItemsI(1));
  // The only row is the key itself. Excluding it leaves nothing to find, though the position is
  // still 0; the next check finds the same row at 0 once it is not excluded.
  EXPECT_EQ(search(&one, list->GetItemsI(1), {loExcludeKeyRow}), std::make_pair(0, false));
  EXPECT_EQ(search(&one, list->GetItemsI(1), {}), std::make_pair(0, true));
}

// ---------------------------------------------------------------------------------------------
// Sort sources, suffixes and options

TEST(DatSMechSort, SourcesAndSuffixes) {
  // Each case describes one sort and the IDs it must yield. Direction and case handling can be
  // given either as a suffix on the column or by naming the column in Desc or CaseIns, and paired
  // cases check that both ways give the same order.
  struct Case {
    const char16_t* Columns;
    const char16_t* Desc;
    const char16_t* CaseIns;
    const char16_t* Expression;
    TQXDatSMechSortSource Source;
    // For GRP;ID:D, group 1 holds IDs 1, 2, 5 and comes out as 5, 2, 1; group 2 then gives 4, 3.
    // For NAME:ND the names descend, c before b and B before a and A, but the ties b/B and a/A
    // stay in ascending row order: 5, 1, 2, 3, 4.
    std::vector<int32_t> Order;
  };
  // ID: insertion order; names b, B, a, A, c in groups 1, 1, 2, 2, 1.
  const Case cases[] = {
      {u"#", u"", u"", u"", ssRowId, {1, 2, 3, 4, 5}},
      {u"", u"", u"", u"", ssRowId, {1, 2, 3, 4, 5}},
      {u"ID:D", u"", u"", u"", ssColumns, {5, 4, 3, 2, 1}},
      {u"ID", u"ID", u"", u"", ssColumns, {5, 4, 3, 2, 1}},
      {u"GRP;ID:D", u"", u"", u"", ssColumns, {5, 2, 1, 4, 3}},
      {u"GRP:D;ID", u"", u"", u"", ssColumns, {3, 4, 1, 2, 5}},
      {u"NAME:N", u"", u"", u"", ssColumns, {3, 4, 1, 2, 5}},
      {u"NAME", u"", u"NAME", u"", ssColumns, {3, 4, 1, 2, 5}},
      {u"NAME:ND", u"", u"", u"", ssColumns, {5, 1, 2, 3, 4}},
      {u"NAME:DN", u"", u"", u"", ssColumns, {5, 1, 2, 3, 4}},
      {u"", u"", u"", u"0 - ID", ssExpression, {5, 4, 3, 2, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << StringToUtf8(c.Columns) << " / " << StringToUtf8(c.Expression));
    Fixture f;
    f.Add(1, 1, u"b");
    f.Add(2, 1, u"B");
    f.Add(3, 2, u"a");
    f.Add(4, 2, u"A");
    f.Add(5, 1, u"c");
    // An expression that is not empty selects the overload that sorts by expression; otherwise the
    // three column lists are used, which may all be empty and then mean row id order.
    TQXDatSMechSort* sort = *c.Expression != 0 ? f.Mechs()->AddSort(c.Expression, TQXSortOptions{soNoSymbols})
                                               : f.Mechs()->AddSort(c.Columns, c.Desc, c.CaseIns, {soNoSymbols});
    EXPECT_EQ(sort->GetSortSource(), c.Source);
    // The view exposes its sort through an interface, so the pointer is converted to that type
    // before the two are compared.
    EXPECT_EQ(f.View->GetSortingMechanism(), static_cast<IQXDatSMechSort*>(sort));
    EXPECT_EQ(Ids(f.Sorted(sort)), c.Order);
  }
}

// The column sort packs leading keys into bytes and falls back on the values where those tie;
// its order must be the one CompareRows gives. Integers of every width with negative values,
// ANSI and wide text (long shared prefixes, embedded zeros, letters past ASCII, empty), a kind
// that does not pack, descending, case-insensitive and null-ordering variants, more integer
// columns than the packed bytes hold, and a unique sort; under code-unit order and a collation.
TEST(DatSMechSort, KeyedSortMatchesCompareRows) {
  struct Case {
    const char16_t* Columns;
    TQXSortOptions Options;
  };
  const Case cases[] = {
      {u"GRP;NAME", {soNoSymbols}},
      {u"NAME:D;GRP", {soNoSymbols}},
      {u"NAME:N", {soNoSymbols}},
      {u"GRP:D;NAME:ND", {soNullFirst}},
      {u"NAME;GRP", {soDescNullLast, soDescending}},
      {u"I8;W", {}},
      {u"W:D;I8", {soNoSymbols}},
      {u"W:N;U16", {}},
      {u"W:ND;NAME:N", {soNullFirst}},
      {u"I64;CUR;U32;I8;U16;W", {}},
      {u"I64:D;CUR;U32:D;I8:D;W", {soDescNullLast}},
      {u"D;W", {}},
      {u"U32:D;NAME", {soNullFirst}},
      {u"NAME;I8", {soDescNullLast, soDescending}},
      {u"W;ID", {soUnique}},
      // Negative 32-bit integers past the packed bytes: the first value left open, then a later one.
      {u"I64;CUR;I8;S32", {}},
      {u"I64;CUR;U32;I8;S32:D", {}},
  };
  // Texts from a few units so that long prefixes are shared and ties are common.
  const char16_t units[] = {u'a', u'A', u'b', u'\0', u'\u00E9', u'\uFF21', u' ', u'-'};
  // The whole set of cases runs once for each locale, since text keys are ordered differently
  // under the two.
  for (uint32_t locale : {0u, LOCALE_USER_DEFAULT}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << StringToUtf8(c.Columns) << " locale " << locale);
      Fixture f(true, [locale](TQXDatSTable* ATable) {
        ATable->SetLocale(locale);
        // Columns are appended after ID, GRP and NAME in the order I8, U16, I64, CUR, U32, D, W,
        // S32. The value array further down is positional and must keep to this order.
        for (auto [name, type] : {std::pair{u"I8", dtSByte}, {u"U16", dtUInt16}, {u"I64", dtInt64},
                                  {u"CUR", dtCurrency}, {u"U32", dtUInt32}, {u"D", dtDouble}})
          ATable->GetColumns()->Add(name, type);
        ATable->GetColumns()->Add(u"W", dtWideString)->SetSize(30);
        ATable->GetColumns()->Add(u"S32", dtInt32);
      });
      // Seeding inside the loop gives each case the same 300 rows, so the cases differ only in
      // sort and locale.
      std::mt19937 random(7);
      // Makes about one value in ten null, so that null ordering is exercised in the columns that
      // use it.
      auto maybe = [&](Variant AValue) { return random() % 10 == 0 ? Variant::Null() : AValue; };
      // Builds a text of 0 to 13 units. About three units in four come from the first three
      // entries, a, A and b, and the rest from all eight, which keeps shared prefixes frequent
      // while still mixing in zeros and letters past ASCII.
      auto text = [&] {
        String result(random() % 14, u'a');
        for (char16_t& unit : result) {
          const unsigned span = random() % 4 == 0 ? 8 : 3;
          unit = units[random() % span];
        }
        return result;
      };
      const char16_t* names[] = {u"b", u"B", u"a", u"ab", u"A", u""};
      // ID takes the loop counter and is never null, so W;ID stays free of duplicates. The
      // soUnique case needs this, because a unique sort refuses equal keys and W alone repeats.
      for (int i = 0; i < 300; ++i) {
        const int sign = random() % 2 ? 1 : -1;
        // The values sit where a wrong width or sign would change the order. U16 takes 0, 30000 or
        // 60000, the last above the signed 16-bit limit; U32 reaches 4000000000, above the signed
        // 32-bit limit; I64 uses multiples of 2 to the power 40, whose low 32 bits are zero. S32
        // runs from -4000 to 4000.
        f.Table->GetRows()->Add(TQXVariantArray{
            i, maybe(static_cast<int32_t>(random() % 4)), maybe(String(names[random() % 6])),
            maybe(static_cast<int8_t>(sign * static_cast<int>(random() % 4))),
            maybe(static_cast<uint16_t>(random() % 3 * 30000)),
            maybe(sign * static_cast<long long>(random() % 3) * (1LL << 40)),
            maybe(Currency::FromRaw(sign * static_cast<int64_t>(random() % 3))),
            maybe(static_cast<uint32_t>(random() % 3 * 2000000000u)), maybe(0.5 * (random() % 3)), maybe(text()),
            static_cast<int32_t>(sign * (i % 5) * 1000)});
      }
      TQXDatSMechSort* sort = f.Mechs()->AddSort(c.Columns, u"", u"", c.Options);
      TQXDatSRowListBase* list = f.Sorted(sort);
      ASSERT_EQ(list->GetCount(), 300);
      // Checking neighbours is enough, as the order is transitive. The comparison must be strictly
      // below zero: rows with equal keys are still separated by row id in a non-unique sort, and a
      // unique sort has no equal keys.
      for (int i = 1; i < list->GetCount(); ++i)
        ASSERT_LT(sort->CompareRows(list->GetItemsI(i - 1), list->GetItemsI(i), -1), 0) << i;
    }
  }
  // An expression sort takes the general path, in the same order.
  Fixture f;
  // With ID written as 7q + r the expression equals r - 7q, which differs for each row. ID 9 has q
  // 1 and r 2, giving -5. The expression alone therefore decides the order, without row id ties.
  for (int i = 0; i < 50; ++i) f.Add(i, i % 7, u"x");
  TQXDatSMechSort* sort = f.Mechs()->AddSort(u"GRP * 2 - ID", {soDescending});
  TQXDatSRowListBase* list = f.Sorted(sort);
  for (int i = 1; i < list->GetCount(); ++i)
    ASSERT_LT(sort->CompareRows(list->GetItemsI(i - 1), list->GetItemsI(i), -1), 0) << i;
}

// Rows that come in the sort's order, its reverse, nearly either, or with equal keys whose row
// ids decide, end in the sort's own order; a search over the kept keys finds each row.
TEST(DatSMechSort, PresortedAndReversedInput) {
  // Ids gives the order in which rows are inserted, and thus the order in which the sort receives
  // them.
  struct Case {
    const char* Name;
    std::vector<int32_t> Ids;
  };
  const Case cases[] = {
      {"ascending", {0, 1, 2, 3, 4, 5, 6, 7}},
      {"descending", {7, 6, 5, 4, 3, 2, 1, 0}},
      {"descending, one pair swapped", {7, 6, 4, 5, 3, 2, 1, 0}},
      {"ascending, last out of place", {1, 2, 3, 4, 5, 6, 7, 0}},
      {"equal keys descending", {6, 6, 4, 4, 2, 2, 0, 0}},
      {"two rows descending", {1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Fixture f;
    // Halving the ID puts two neighbouring IDs in each group. With GRP ascending and ID
    // descending, the cases holding 0 to 7 must all end as 1, 0, 3, 2, 5, 4, 7, 6.
    for (int32_t id : c.Ids) f.Add(id, id / 2, u"x");
    TQXDatSMechSort* sort = f.Mechs()->AddSort(u"GRP;ID:D", u"", u"", {});
    TQXDatSRowListBase* list = f.Sorted(sort);
    ASSERT_EQ(list->GetCount(), static_cast<int>(c.Ids.size()));
    for (int i = 1; i < list->GetCount(); ++i)
      ASSERT_LT(sort->CompareRows(list->GetItemsI(i - 1), list->GetItemsI(i), -1), 0) << i;
    for (int i = 0; i < list->GetCount(); ++i) {
      int index = -1;
      bool found = false;
      // loUseRowID is needed for the case with repeated IDs: two rows there share GRP and ID, and
      // without the row id the search could return the other one, so index would not equal i.
      sort->Search(list, list->GetItemsI(i), nullptr, nullptr, -1, {TQXLocateOption::loUseRowID}, index, found,
                   TQXDatSRowVersion::rvCurrent);
      ASSERT_TRUE(found) << i;
      EXPECT_EQ(index, i);
    }
  }
}

// A colon followed by other letters is part of the name; an unknown column fails preparation,
// which leaves the switch on and the recorded activity as it was, so activation retries.
TEST(DatSMechSort, FailedPreparationKeepsSwitchAndActivity) {
  Fixture f;
  f.Table->GetColumns()->Add(u"A:X", dtInt32);
  // X is not a suffix the sort knows, so the whole text A:X is looked up as one column name.
  TQXDatSMechSort* ok = f.Mechs()->AddSort(u"A:X", u"", u"", {});
  EXPECT_EQ(ok->GetSortColumnList()->GetCount(), 1);
  EXPECT_EQ(ok->GetSortColumnList()->GetItemsI(0)->GetName(), u"A:X");

  // The sort is built by hand instead of through AddSort, so that adding it to the list and
  // switching it on are separate steps and the failure falls in the second.
  auto* sort = new TQXDatSMechSort();
  sort->SetColumns(u"MISSING");
  f.Mechs()->Add(sort);
  EXPECT_EQ(CodeOf([&] { sort->SetActive(true); }), 2);
  EXPECT_TRUE(sort->GetActive());
  // The failed sort has its switch on but does not take over; the view goes on using the earlier
  // one.
  EXPECT_EQ(f.View->GetSortingMechanism(), static_cast<IQXDatSMechSort*>(ok));
  sort->SetColumns(u"ID");  // deactivates
  EXPECT_FALSE(sort->GetActive());
  sort->SetActive(true);
  EXPECT_EQ(sort->GetSortColumnList()->GetCount(), 1);
  EXPECT_EQ(f.View->GetSortingMechanism(), static_cast<IQXDatSMechSort*>(sort));

  // A filter follows the same rule. Its expression lacks the right operand, so switching it on
  // fails while the switch stays on; the test turns it off, replaces the expression and activates
  // it again.
  auto* filter = new TQXDatSMechFilter();
  filter->SetExpression(u"ID >");
  f.Mechs()->Add(filter);
  const int code = CodeOf([&] { filter->SetActive(true); });
  // Any code from 100 to 118 is accepted, as the test does not depend on which expression error is
  // reported for the missing operand.
  EXPECT_TRUE(code >= 100 && code <= 118) << code;
  EXPECT_TRUE(filter->GetActive());
  filter->SetActive(false);
  filter->SetExpression(u"ID > 1");
  filter->SetActive(true);
  EXPECT_TRUE(filter->GetActualActive());
}

// The table ignores case here. Empty options passed to AddSort count as never set and pick up
// soNoCase; soNullFirst alone counts as set and does not.
TEST(DatSMechSort, OptionsFollowTheTableOnlyWhileNeverSet) {
  Fixture f(false);
  EXPECT_TRUE(f.Mechs()->AddSort(u"NAME", u"", u"", {})->GetSortOptions().Contains(soNoCase));
  EXPECT_FALSE(f.Mechs()->AddSort(u"NAME", u"", u"", {soNullFirst})->GetSortOptions().Contains(soNoCase));
  auto* set = new TQXDatSMechSort();
  set->SetColumns(u"NAME");
  set->SetSortOptions({soNullFirst});
  // Going back to an empty set still counts as having been set, so activation must not add
  // soNoCase from the table, although the options look the same as in the first check.
  set->SetSortOptions({});
  f.Mechs()->Add(set);
  set->SetActive(true);
  EXPECT_FALSE(set->GetSortOptions().Contains(soNoCase));
}

// Ties on the key are broken by row id only in a full comparison of a non-unique sort.
TEST(DatSMechSort, RowIdTieBreak) {
  Fixture f;
  TQXDatSRow* r1 = f.Add(1, 7, u"x");
  TQXDatSRow* r2 = f.Add(2, 7, u"x");
  // The view shows no rows: a unique sort in force would refuse to build it over the duplicates.
  f.Mechs()->AddStates({});
  TQXDatSMechSort* plain = f.Mechs()->AddSort(u"GRP", u"", u"", {soNoSymbols});
  TQXDatSMechSort* unique = f.Mechs()->AddSort(u"GRP", u"", u"", {soUnique});
  TQXDatSMechSort* byId = f.Mechs()->AddSort(u"#", u"", u"", {soNoSymbols});
  // Both rows have GRP 7. A column count of -1 asks for the full comparison, where the row ids
  // decide; a count of 1 compares the key alone and gives 0.
  EXPECT_LT(plain->CompareRows(r1, r2, -1), 0);
  EXPECT_GT(plain->CompareRows(r2, r1, -1), 0);
  EXPECT_EQ(plain->CompareRows(r1, r2, 1), 0);
  EXPECT_EQ(plain->CompareRows(r1, r1, -1), 0);
  EXPECT_EQ(unique->CompareRows(r1, r2, -1), 0);
  // In a row id sort the row id is the key itself, so it decides even when a column count is
  // given.
  EXPECT_LT(byId->CompareRows(r1, r2, 1), 0);
  // A unique sort over duplicates refuses to sort.
  EXPECT_EQ(CodeOf([&] { f.Sorted(unique); }), 15);
}

// Checks when an existing sort can serve a request. The requested columns must be the leading
// columns of the sort with the same direction and case handling: ID;GRP serves ID, but GRP;ID does
// not.
TEST(DatSMechSort, SortingOn) {
  struct Case {
    const char16_t* SortColumns;
    const char16_t* SortDesc;
    TQXSortOptions SortOptions;
    const char16_t* Request;
    // All the required options must be present and none of the prohibited ones. soUnique and
    // soPrimary stand in for each other: a unique sort meets a demand for soPrimary, and a primary
    // sort is turned down when soUnique is prohibited.
    TQXSortOptions Required, Prohibited;
    bool Expected;
  };
  const Case cases[] = {
      {u"ID", u"", {}, u"ID", {}, {}, true},
      {u"ID;GRP", u"", {}, u"ID", {}, {}, true},
      {u"ID", u"", {}, u"ID;GRP", {}, {}, false},
      {u"GRP;ID", u"", {}, u"ID", {}, {}, false},
      {u"ID", u"ID", {}, u"ID", {}, {}, false},
      {u"ID", u"ID", {}, u"ID:D", {}, {}, true},
      {u"ID:D;GRP", u"", {}, u"ID:D;GRP", {}, {}, true},
      {u"NAME:N", u"", {}, u"NAME", {}, {}, false},
      {u"NAME:N", u"", {}, u"NAME:N", {}, {}, true},
      {u"ID", u"", {soUnique}, u"ID", {soPrimary}, {}, true},
      {u"ID", u"", {soPrimary}, u"ID", {soUnique}, {}, true},
      {u"ID", u"", {soPrimary}, u"ID", {}, {soUnique}, false},
      {u"ID", u"", {soNoCase}, u"ID", {}, {soNoCase}, false},
      {u"ID", u"", {soNoCase}, u"ID", {soNoCase}, {}, true},
      {u"ID", u"", {}, u"ID", {soNoCase}, {}, false},
      {u"#", u"", {}, u"#", {}, {}, true},
      {u"", u"", {}, u"#", {}, {}, true},
      {u"#", u"", {}, u"ID", {}, {}, false},
      {u"ID", u"", {}, u"#", {}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << StringToUtf8(c.SortColumns) << " vs " << StringToUtf8(c.Request));
    Fixture f;
    TQXDatSMechSort* sort = f.Mechs()->AddSort(c.SortColumns, c.SortDesc, u"", c.SortOptions + soNoSymbols);
    EXPECT_EQ(sort->SortingOn(c.Request, c.Required, c.Prohibited), c.Expected);
  }
  Fixture f;
  TQXDatSMechSort* expr = f.Mechs()->AddSort(u"ID + 1", {});
  // A sort by expression has no columns to offer, so it serves no column request, not even the one
  // without a list, which a column sort accepts at the end of this test.
  EXPECT_FALSE(expr->SortingOn(u"ID", {}, {}));
  EXPECT_FALSE(expr->SortingOn(nullptr, -1, {}, {}));
  TQXDatSMechSort* sort = f.Mechs()->AddSort(u"ID;GRP", u"", u"", {soNoSymbols});
  TQXDatSColumnSublist request;
  // The request names ID;NAME while the sort has ID;GRP. With a count of 1 only ID is compared and
  // the request is served; with 2, NAME meets GRP and it is not.
  request.Fill(sort, u"ID;NAME");
  EXPECT_TRUE(sort->SortingOn(&request, 1, {}, {}));
  EXPECT_FALSE(sort->SortingOn(&request, 2, {}, {}));
  EXPECT_TRUE(sort->SortingOn(nullptr, -1, {}, {}));
}

// ---------------------------------------------------------------------------------------------
// Filtering mechanisms

TEST(DatSMechRange, BoundsExclusivenessAndColumnCounts) {
  struct Case {
    int32_t BottomGrp, BottomId, TopGrp, TopId;
    // The counts limit how many leading sort columns of a bound are compared; -1 compares all of
    // them. With bottom (2,0), count 1 and exclusive, the whole of group 2 is shut out and the
    // result starts at ID 6.
    int BottomCount, TopCount;
    bool BottomExcl, TopExcl;
    // A bound need not match a row. Bottom (1,9) lies after (1,2), and top (3,0) lies before
    // (3,6), so only the IDs 3, 4, 5 of group 2 remain.
    std::vector<int32_t> Expected;
  };
  // Rows (GRP, ID): (1,1) (1,2) (2,3) (2,4) (2,5) (3,6) (3,7), sorted on GRP;ID.
  const Case cases[] = {
      {2, 3, 2, 5, -1, -1, false, false, {3, 4, 5}},
      {2, 3, 2, 5, -1, -1, true, false, {4, 5}},
      {2, 3, 2, 5, -1, -1, false, true, {3, 4}},
      {2, 3, 2, 5, -1, -1, true, true, {4}},
      {2, 0, 2, 0, 1, 1, false, false, {3, 4, 5}},
      {2, 0, 9, 9, 1, -1, true, false, {6, 7}},
      {1, 9, 3, 0, -1, -1, false, false, {3, 4, 5}},
      {0, 0, 9, 9, -1, -1, false, false, {1, 2, 3, 4, 5, 6, 7}},
      {4, 0, 9, 9, -1, -1, false, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.BottomGrp << "," << c.BottomId << " .. " << c.TopGrp << "," << c.TopId);
    Fixture f;
    const int32_t grps[] = {1, 1, 2, 2, 2, 3, 3};
    for (int i = 0; i < 7; ++i) f.Add(i + 1, grps[i], u"x");
    TQXDatSMechSort* sort = f.Mechs()->AddSort(u"GRP;ID", u"", u"", {soNoSymbols});
    TQXDatSRowListBase* list = f.Sorted(sort);
    // The bounds are rows of the same table that are not added to it, so they do not appear among
    // the accepted rows. The array is in column order, ID before GRP, the reverse of the case's
    // fields; NAME is not part of the sort and stays null.
    std::unique_ptr<TQXDatSRow> bottom(f.Table->NewRow(TQXVariantArray{c.BottomId, c.BottomGrp, Variant()}));
    std::unique_ptr<TQXDatSRow> top(f.Table->NewRow(TQXVariantArray{c.TopId, c.TopGrp, Variant()}));
    auto* range = new TQXDatSMechRange();
    range->SetBottom(bottom.get());
    range->SetTop(top.get());
    range->SetBottomColumnCount(c.BottomCount);
    range->SetTopColumnCount(c.TopCount);
    range->SetBottomExclusive(c.BottomExcl);
    range->SetTopExclusive(c.TopExcl);
    f.Mechs()->Add(range);
    range->SetActive(true);
    // No sort was assigned to the range; on activation it found the one in force in the view.
    ASSERT_EQ(range->GetSortMech(), static_cast<IQXDatSMechSort*>(sort));
    EXPECT_EQ(Accepted(f, range), c.Expected);
    // The narrowed scan holds every accepted row.
    TQXDatSRowListBase* scan = list;
    // Rows are read through scan after the call, and the limits start at -9, so limits left unset
    // would give an empty scan and fail the cases that expect rows.
    int from = -9, to = -9;
    ASSERT_TRUE(range->GetRowsRange(scan, from, to));
    std::vector<int32_t> inRange;
    // The lower limit may be negative and is raised to 0; an upper limit below it makes the loop
    // run zero times. Each row is still put to AcceptRow, so the scan may be wider than the range
    // but must not miss a row.
    for (int i = std::max(from, 0); i <= to; ++i)
      if (range->AcceptRow(scan->GetItemsI(i), rvCurrent)) inRange.push_back(scan->GetItemsI(i)->GetData(u"ID").AsInteger());
    EXPECT_EQ(inRange, c.Expected);
  }
  // Without a sort a plain range accepts every row and does not narrow the scan.
  Fixture f;
  f.Add(1, 1, u"x");
  auto* range = new TQXDatSMechRange();
  f.Mechs()->Add(range);
  range->SetActive(true);
  EXPECT_FALSE(range->NoRangeNoRecords());
  EXPECT_EQ(Accepted(f, range), std::vector<int32_t>{1});
  TQXDatSRowListBase* scan = f.View->GetRows();
  int from = 0, to = 0;
  EXPECT_FALSE(range->GetRowsRange(scan, from, to));
}

// A row already in the view is not its own duplicate.
TEST(DatSMechDistinct, ByColumnCountExcludingTheRowItself) {
  Fixture f;
  f.Add(1, 1, u"x");
  f.Add(2, 1, u"x");
  f.Add(3, 2, u"x");
  TQXDatSMechSort* sort = f.Mechs()->AddSort(u"GRP;ID", u"", u"", {soNoSymbols});
  // With one column only GRP is compared, so IDs 1 and 2 are duplicates although ID is also part
  // of the sort.
  TQXDatSMechDistinct* distinct = f.Mechs()->AddDistinct(1);
  EXPECT_EQ(distinct->GetSortMech(), static_cast<IQXDatSMechSort*>(sort));
  TQXDatSRowListBase* list = f.Sorted(sort);
  // Sorted has put all three rows into the list; this step keeps the first of each run of equal
  // GRP and drops ID 2.
  distinct->PostProcess(list);
  EXPECT_EQ(Ids(list), (std::vector<int32_t>{1, 3}));
  // IDs 1 and 3 are found in the list as themselves and pass. ID 2 meets ID 1 with the same GRP
  // and is refused.
  EXPECT_TRUE(distinct->AcceptRow(f.Table->GetRows()->GetItemsI(0), rvCurrent));
  EXPECT_TRUE(distinct->AcceptRow(f.Table->GetRows()->GetItemsI(2), rvCurrent));
  EXPECT_FALSE(distinct->AcceptRow(f.Table->GetRows()->GetItemsI(1), rvCurrent));
  // Count -1 takes the sort's column count.
  EXPECT_EQ(f.Mechs()->AddDistinct(-1)->GetColumnCount(), 2);
}

// Supplies the method bound to a filter's row event. It refuses the listed IDs and accepts the
// rest, so an empty list accepts all rows. The event is given the object's address, so the object
// must exist while the filter can call it.
struct CallbackFilter {
  std::vector<int32_t> Refused;
  bool Accept(TQXDatSMechFilter*, TQXDatSRow* ARow, TQXDatSRowVersion) {
    const int32_t id = ARow->GetData(u"ID").AsInteger();
    return std::find(Refused.begin(), Refused.end(), id) == Refused.end();
  }
};

TEST(DatSMechFilter, ExpressionCallbackStateAndError) {
  Fixture f;
  // IDs 1 and 2 are named abc, 3 and 4 xyz. The pattern AB* must match the first two, which needs
  // both the case-insensitive and the partial option.
  for (int i = 1; i <= 4; ++i) f.Add(i, i % 2, i < 3 ? u"abc" : u"xyz");
  CallbackFilter callback{{3}};
  EXPECT_EQ(Accepted(f, f.Mechs()->AddFilter(u"ID > 1", {})), (std::vector<int32_t>{2, 3, 4}));
  EXPECT_EQ(Accepted(f, f.Mechs()->AddFilter(u"NAME = 'AB*'", {TQXExpressionOption::ekNoCase, TQXExpressionOption::ekPartial})),
            (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(Accepted(f, f.Mechs()->AddFilter(u"", {})), (std::vector<int32_t>{1, 2, 3, 4}));
  TQXDatSMechFilter* both =
      f.Mechs()->AddFilter(u"ID > 1", {}, TQXFilterRowEvent(&callback, &CallbackFilter::Accept));
  // Expression and callback must both accept: ID > 1 leaves 2, 3, 4, and the callback then refuses
  // 3.
  EXPECT_EQ(Accepted(f, both), (std::vector<int32_t>{2, 4}));
  EXPECT_EQ(Accepted(f, f.Mechs()->AddFilter(u"", {}, TQXFilterRowEvent(&callback, &CallbackFilter::Accept))),
            (std::vector<int32_t>{1, 2, 4}));
  // The whole list: every mechanism, in order.
  std::vector<int32_t> all;
  // All five filters added so far apply together: ID > 1 drops 1, the name pattern drops 3 and 4,
  // and only ID 2 is left. Row i carries ID i + 1.
  for (int i = 0; i < 4; ++i)
    if (f.Mechs()->AcceptRow(f.Table->GetRows()->GetItemsI(i), rvCurrent)) all.push_back(i + 1);
  EXPECT_EQ(all, std::vector<int32_t>{2});

  // A second fixture keeps the filters above from taking part in the state and error checks.
  Fixture g;
  for (int i = 1; i <= 3; ++i) g.Add(i, 0, u"x");
  // Accepting the changes turns the newly added rows into unchanged ones; without it no row would
  // be reported as unchanged. The edit of GRP then makes ID 2 the only modified row.
  g.Table->AcceptChanges();
  g.Table->GetRows()->GetItemsI(1)->BeginEdit();
  g.Table->GetRows()->GetItemsI(1)->SetData(1, Variant(5));
  g.Table->GetRows()->GetItemsI(1)->EndEdit();
  EXPECT_EQ(Accepted(g, g.Mechs()->AddStates({TQXDatSRowState::rsUnchanged})), (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(Accepted(g, g.Mechs()->AddStates({TQXDatSRowState::rsModified})), (std::vector<int32_t>{2}));
  EQXException error(1, u"bad");
  // Only the third row carries an error, so it is the only one the error mechanism may accept.
  g.Table->GetRows()->GetItemsI(2)->SetRowError(&error);
  EXPECT_EQ(Accepted(g, g.Mechs()->AddError()), (std::vector<int32_t>{3}));
  // The error mechanism's second constructor switches it on, the plain one does not.
  auto* created = new TQXDatSMechError(0);
  g.Mechs()->Add(created);
  // SetActive is not called here: the switch set by the constructor is enough, and the mechanism
  // becomes effective when it joins a list whose view is active.
  EXPECT_TRUE(created->GetActualActive());
  EXPECT_EQ(Accepted(g, created), (std::vector<int32_t>{3}));
  EXPECT_FALSE(TQXDatSMechError().GetActive());
}

// A null Boolean fails a filter or a check with the evaluator's error, whether it stands alone or
// is an operand.
TEST(DatSMechFilter, NullBooleansFailWithTheEvaluatorsError) {
  for (const char16_t* expression : {u"FLAG", u"NOT FLAG", u"FLAG AND ID > 0"}) {
    SCOPED_TRACE(Utf8Encode(expression));
    Fixture f(true, [](TQXDatSTable* t) { t->GetColumns()->Add(u"FLAG", dtBoolean); });
    // The first row has FLAG set to true, so each of the three expressions can be evaluated for it
    // and the filter can be added without an error.
    f.Table->GetRows()->Add(TQXVariantArray{1, 0, Variant(u"a"), Variant(true)});
    TQXDatSMechFilter* filter = f.Mechs()->AddFilter(expression, {});
    // Add passes three values and leaves FLAG null, so the error arises while the row is being
    // added, when the view evaluates its filter.
    EXPECT_EQ(CodeOf([&] { f.Add(2, 0, u"null"); }), 118) << "the view filters the new row";
    // The filter has to be off before the second half; otherwise the error at the end of the edit
    // could come from it and not from the check constraint.
    EXPECT_EQ(CodeOf([&] { filter->SetActive(false); }), 0);

    auto* check = new TQXDatSCheckConstraint(u"K", expression, String(), TQXDatSCheckTime::ctAtEditEnd);
    f.Table->GetConstraints()->Add(check);
    TQXDatSRow* row = f.Table->GetRows()->GetItemsI(0);
    row->BeginEdit();
    // Index 3 is FLAG, the column added after the three fixed ones. Setting it raises nothing
    // here; the constraint is checked only when the edit ends.
    row->SetData(3, Variant::Null());
    EXPECT_EQ(CodeOf([&] { row->EndEdit(); }), 118);
    // EndEdit has failed, so the edit is abandoned explicitly before the fixture is torn down.
    row->CancelEdit();
  }
}

// ---------------------------------------------------------------------------------------------
// Activity, storage, copying and equality

TEST(DatSMechBase, ActivityFollowsSwitchListAndView) {
  Fixture f;
  TQXDatSMechSort* sort = f.Mechs()->AddSort(u"ID", u"", u"", {});
  EXPECT_TRUE(sort->GetActualActive());
  // Changing the columns switches the sort off and empties its prepared column list, so the view
  // is left without a sort until it is switched on again.
  sort->SetColumns(u"GRP");
  EXPECT_FALSE(sort->GetActive());
  EXPECT_EQ(sort->GetSortColumnList()->GetCount(), 0);
  EXPECT_EQ(f.View->GetSortingMechanism(), nullptr);
  sort->SetActive(true);
  EXPECT_EQ(f.View->GetSortingMechanism(), static_cast<IQXDatSMechSort*>(sort));
  // Switching off the view ends the sort's effect and clears its prepared columns, but not its own
  // switch. That is why it is prepared again on GRP as soon as the view comes back, without a call
  // on the sort.
  f.View->SetActive(false);
  EXPECT_FALSE(sort->GetActualActive());
  EXPECT_EQ(sort->GetSortColumnList()->GetCount(), 0);
  f.View->SetActive(true);
  EXPECT_EQ(sort->GetSortColumnList()->GetItemsI(0)->GetName(), u"GRP");
  // A locator raises no notice, so the view keeps its sort in force.
  auto* locator = new TQXDatSMechSort();
  locator->SetColumns(u"ID");
  locator->SetLocator(true);
  f.Mechs()->Add(locator);
  locator->SetActive(true);
  EXPECT_TRUE(locator->GetActualActive());
  EXPECT_EQ(f.View->GetSortingMechanism(), static_cast<IQXDatSMechSort*>(sort));
  f.Mechs()->Remove(locator);
  // Removing the column the sort uses switches it off.
  f.Table->GetColumns()->RemoveAt(1);
  EXPECT_FALSE(sort->GetActive());
  f.Mechs()->Clear();
  EXPECT_EQ(f.Mechs()->GetCount(), 0);
}

TEST(DatSMechBase, StorageAssignAndEquality) {
  Fixture f;
  CallbackFilter callback;
  // The positions matter: items 0, 1 and 3 are picked out again after the loops and cast to their
  // types. The vector owns nothing; the first five belong to the view's list, and the two added
  // below are local objects.
  std::vector<TQXDatSMechBase*> mechs = {
      f.Mechs()->AddSort(u"ID:D;NAME", u"GRP", u"NAME", {soNoCase, soUnique}),
      f.Mechs()->AddSort(u"ID * 2", {soDescending}),
      f.Mechs()->AddStates({TQXDatSRowState::rsInserted, TQXDatSRowState::rsForceWrite}),
      f.Mechs()->AddFilter(u"ID > 2", {TQXExpressionOption::ekPartial}),
      f.Mechs()->AddError(),
  };
  // Sort references are not stored: these two stay outside a view, so they have none.
  TQXDatSMechDistinct distinct(2);
  mechs.push_back(&distinct);
  TQXDatSMechRange range;
  range.SetBottomExclusive(true);
  range.SetTopColumnCount(1);
  mechs.push_back(&range);
  // Sets the locator flag on one mechanism, so that the comparison after loading covers true as
  // well as false.
  mechs[1]->SetLocator(true);
  for (bool xml : {false, true}) {
    for (TQXDatSMechBase* mech : mechs) {
      SCOPED_TRACE(testing::Message() << StringToUtf8(mech->ClassName()) << (xml ? " xml" : " bin"));
      {
        MemStore store(xml);
        // The store is closed after writing and opened again for reading, so the copy is built
        // from the stored form alone. This is done in both the XML and the binary format.
        store.Open(TQXStorageMode::smWrite)->SaveObject(mech);
        store.Close();
        std::unique_ptr<TObject> loaded = store.Open(TQXStorageMode::smRead)->LoadObject();
        store.Close();
        auto* copy = static_cast<TQXDatSMechBase*>(loaded.get());
        EXPECT_TRUE(copy->IsEqualTo(mech));
        // The switch and the locator flag are compared separately, in addition to the equality
        // check.
        EXPECT_EQ(copy->GetActive(), mech->GetActive());
        EXPECT_EQ(copy->GetLocator(), mech->GetLocator());
      }
      // Creates an empty object of the same class through its class type, so that Assign has to
      // bring over everything that equality looks at.
      std::unique_ptr<TQXDatSMechBase> assigned(static_cast<TQXDatSMechBase*>(mech->ClassType()->NewInstance()));
      assigned->Assign(mech);
      EXPECT_TRUE(assigned->IsEqualTo(mech));
    }
  }
  auto* sort = static_cast<TQXDatSMechSort*>(mechs[0]);
  EXPECT_FALSE(sort->IsEqualTo(mechs[1]));
  auto* other = new TQXDatSMechSort();
  other->Assign(sort);
  // After Assign the two sorts are alike; leaving out soUnique is the one difference, and it must
  // be enough to make them unequal. This sort was not added to a list, so the test deletes it.
  other->SetSortOptions({soNoCase});
  EXPECT_FALSE(other->IsEqualTo(sort));
  delete other;
  auto* filter = static_cast<TQXDatSMechFilter*>(mechs[3]);
  // Expression and options are the same as in the stored filter; only the callback differs, and
  // that alone must make them unequal.
  TQXDatSMechFilter withCallback(u"ID > 2", {TQXExpressionOption::ekPartial},
                                 TQXFilterRowEvent(&callback, &CallbackFilter::Accept));
  EXPECT_FALSE(withCallback.IsEqualTo(filter));
}

// A view's mechanism list is stored with its members, the distinct mechanism among them.
TEST(DatSMechBase, MechanismListRoundTrip) {
  for (bool xml : {false, true}) {
    SCOPED_TRACE(xml ? "xml" : "bin");
    Fixture f;
    f.Mechs()->AddSort(u"GRP", u"", u"", {soNoSymbols});
    // The locator flag is switched on so that its value after loading cannot be mistaken for the
    // one a new mechanism starts with.
    f.Mechs()->AddDistinct(1)->SetLocator(true);
    MemStore store(xml);
    store.Open(TQXStorageMode::smWrite)->SaveObject(f.Mechs());
    store.Close();
    std::unique_ptr<TObject> loaded = store.Open(TQXStorageMode::smRead)->LoadObject();
    store.Close();
    auto* list = dynamic_cast<TQXDatSViewMechList*>(loaded.get());
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->GetCount(), 2);
    // The cast checks that the item came back as its own class, and the index that the order of
    // the list was kept.
    auto* distinct = dynamic_cast<TQXDatSMechDistinct*>(list->GetItemsI(1));
    ASSERT_NE(distinct, nullptr);
    EXPECT_EQ(distinct->GetColumnCount(), 1);
    // The loaded list is not attached to a view here, so this reads the stored switch, not whether
    // the mechanism is in effect.
    EXPECT_TRUE(distinct->GetActive());
    EXPECT_TRUE(distinct->GetLocator());
    EXPECT_TRUE(list->GetItemsI(0)->IsEqualTo(f.Mechs()->GetItemsI(0)));
  }
}
