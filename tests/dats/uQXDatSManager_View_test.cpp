// Views: building, incremental maintenance and its notices (with a randomised model), searching,
// grouping, index lookup, source views, storage and copying; the table's own views and Select.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <tuple>

#include "uQXDatSManager_fixture.h"

using namespace Quonix;
using namespace QuonixTest;
using enum TQXDataType;
using enum TQXDatSRowState;
using enum TQXDatSRowVersion;
using enum TQXSortOption;
using enum TQXLocateOption;
using enum TQXDatSViewUpdateInfoKind;
using enum TQXDatSGroupPosition;
using enum TQXDatSViewCreator;
using enum TQXDatSHandleMode;

namespace {

// A view that records the update notices every view of its table sends.
class Recorder : public TQXDatSView {
 public:
  std::map<const TQXDatSView*, std::vector<TQXDatSViewUpdateInfo>> Notices;
  void HandleNotification(const TQXDatSNotifyParam& AParam) override {
    if (AParam.FKind == TQXDatSNotificationKind::snViewUpdated)
      Notices[QXDatSParamObj<TQXDatSView>(AParam.FParam1)].push_back(
          *QXDatSParamObj<TQXDatSViewUpdateInfo>(AParam.FParam2));
    TQXDatSView::HandleNotification(AParam);
  }
};

// A table "T" (ID int32, GRP int32, NAME string) and the rows added to it.
struct Fixture {
  std::unique_ptr<TQXDatSTable> Table = std::make_unique<TQXDatSTable>(u"T");
  Fixture() {
    Table->SetLocale(0);  // text by code units: "B" before "a"
    Table->GetColumns()->Add(u"ID", dtInt32);
    Table->GetColumns()->Add(u"GRP", dtInt32);
    Table->GetColumns()->Add(u"NAME", dtWideString)->SetSize(20);
  }
  TQXDatSRow* Add(int32_t AId, int32_t AGrp, const String& AName = u"x") {
    return Table->GetRows()->Add(TQXVariantArray{AId, AGrp, Variant(AName)});
  }
  // The six rows most cases search: groups 1, 1, 2, 2, 2, 3.
  void AddSix() {
    const int32_t grps[] = {1, 1, 2, 2, 2, 3};
    const char16_t* names[] = {u"a", u"B", u"c", u"D", u"e", u"f"};
    for (int i = 0; i < 6; ++i) Add(i + 1, grps[i], names[i]);
  }
  // A user view named AName with a column sort (or none when ASort is empty), active.
  TQXDatSView* Sorted(const String& AName, const String& ASort, TQXSortOptions AOptions = {}) {
    auto* view = new TQXDatSView(Table.get(), AName, vcUser);
    if (!ASort.empty()) view->GetMechanisms()->AddSort(ASort, u"", u"", AOptions);
    view->SetActive(true);
    return view;
  }
  void Edit(TQXDatSRow* ARow, const String& AColumn, const Variant& AValue) {
    ARow->BeginEdit();
    ARow->SetData(Table->GetColumns()->ColumnByName(AColumn), AValue);
    ARow->EndEdit();
  }
};

std::vector<int32_t> Ids(const TQXDatSView* AView) {
  std::vector<int32_t> ids;
  for (int i = 0; i < AView->GetRows()->GetCount(); ++i)
    ids.push_back(AView->GetRows()->GetItemsI(i)->GetData(u"ID").AsInteger());
  return ids;
}

TQXDatSRowArray RowsOf(const TQXDatSView* AView) {
  TQXDatSRowArray rows;
  for (int i = 0; i < AView->GetRows()->GetCount(); ++i) rows.push_back(AView->GetRows()->GetItemsI(i));
  return rows;
}

// Each key a view's rows keep equals the key their packer makes of the row's current values now;
// searches trust the kept keys without reading the rows.
void ExpectKeptKeysFresh(const TQXDatSView* AView) {
  auto* rows = static_cast<TQXDatSViewRowList*>(AView->GetRows());
  const TQXDatSRowKeyPacker* packer = rows->GetKeyPacker();
  ASSERT_NE(packer, nullptr);
  for (int i = 0; i < rows->GetCount(); ++i) {
    TQXDatSRowKey fresh;
    packer->Pack(rows->GetItemsI(i), rvCurrent, fresh);
    ASSERT_TRUE(std::equal(std::begin(fresh.FWords), std::end(fresh.FWords), rows->KeyAt(i).FWords)) << "row " << i;
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Construction, building and activity

TEST(DatSView, ConstructorsNameCountAndShowLiveRows) {
  Fixture f;
  f.AddSix();
  f.Table->GetRows()->GetItemsI(0)->AcceptChanges();
  f.Table->GetRows()->GetItemsI(0)->Delete();  // deleted: shown by no view without a state set
  f.Edit(f.Table->GetRows()->GetItemsI(1), u"NAME", Variant(u"b2"));
  auto* view = new TQXDatSView(f.Table.get(), u"GRP > 1", u"NAME", {});
  EXPECT_TRUE(view->GetActualActive());
  EXPECT_TRUE(view->GetActual());
  EXPECT_EQ(view->GetViewList(), f.Table->GetViews());
  EXPECT_EQ(Ids(view), (std::vector<int32_t>{4, 3, 5, 6}));  // D c e f
  EXPECT_EQ(view->GetRowFilter(), u"GRP > 1");
  EXPECT_EQ(view->GetSort(), u"NAME");
  EXPECT_FALSE(view->GetRowStateFilter().Contains(rsDeleted));
  view->SetRowFilter(u"");
  EXPECT_EQ(Ids(view), (std::vector<int32_t>{4, 2, 3, 5, 6}));  // D b2 c e f

  auto* first = new TQXDatSView(f.Table.get(), u"Idx", vcDataSetIndex, true);
  auto* second = new TQXDatSView(f.Table.get(), u"Idx", vcDataSetIndex);
  EXPECT_EQ(first->GetName(), u"Idx");
  EXPECT_EQ(second->GetName(), u"Idx_1");
  EXPECT_EQ(first->GetCreator(), vcDataSetIndex);
  EXPECT_FALSE(first->GetActive());
  EXPECT_TRUE(first->GetIsRefCounted());
  EXPECT_FALSE(second->GetIsRefCounted());
  first->AddRef();
  first->RemRef();
  EXPECT_EQ(f.Table->GetViews()->IndexOf(first), 1);
  first->RemRef();
  EXPECT_EQ(f.Table->GetViews()->IndexOfName(u"Idx"), -1);
  EXPECT_EQ(f.Table->GetViews()->GetCount(), 2);
}

TEST(DatSView, RebuildSkipsRowsBeingEditedOrCheckedAndKeepsAnEditedRowInPlace) {
  Fixture f;
  f.AddSix();
  TQXDatSView* view = f.Sorted(u"V", u"");
  TQXDatSRow* edited = f.Table->GetRows()->GetItemsI(2);
  edited->BeginEdit();
  edited->SetData(0, Variant(30));
  EXPECT_EQ(Ids(view), (std::vector<int32_t>{1, 2, 30, 4, 5, 6}));  // entering the edit moves nothing
  view->Rebuild();
  EXPECT_EQ(Ids(view), (std::vector<int32_t>{1, 2, 4, 5, 6}));
  edited->EndEdit();
  EXPECT_EQ(Ids(view), (std::vector<int32_t>{1, 2, 4, 5, 6, 30}));
}

TEST(DatSView, HeavyFetchAppendsScanningOnlyTheNewRowsAndHeavyLoadRebuildsOnce) {
  Fixture f;
  f.AddSix();
  int scanned = 0;
  auto* view = new TQXDatSView(f.Table.get(), u"V", vcUser);
  struct Counter {
    int* Count;
    bool Accept(TQXDatSMechFilter*, TQXDatSRow*, TQXDatSRowVersion) { return ++*Count > 0; }
  } counter{&scanned};
  view->GetMechanisms()->AddFilter(u"", {}, TQXFilterRowEvent(&counter, &Counter::Accept));
  view->SetActive(true);
  ASSERT_EQ(scanned, 6);
  TQXDatSLoadState state;
  f.Table->BeginLoadData(state, lmHavyFetching);
  f.Add(7, 1);
  f.Add(8, 1);
  EXPECT_EQ(view->GetRows()->GetCount(), 6);  // switched off meanwhile
  f.Table->EndLoadData(state);
  EXPECT_EQ(scanned, 8);
  EXPECT_EQ(Ids(view), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8}));

  // A sorted view is rebuilt whole, once.
  scanned = 0;
  view->GetMechanisms()->AddSort(u"ID:D", u"", u"", {});
  scanned = 0;
  f.Table->BeginLoadData(state, lmHavyLoading);
  f.Add(9, 1);
  f.Table->EndLoadData(state);
  EXPECT_EQ(scanned, 9);
  EXPECT_EQ(Ids(view), (std::vector<int32_t>{9, 8, 7, 6, 5, 4, 3, 2, 1}));
}

// A window replaced under a heavy fetch, smaller than, as large as and larger than one block of
// a list's room, then smaller again, and a packet appended to each: every kind of view (plain,
// which takes only the appended rows, sorted, filtered with a sum, over another view) holds each
// of its rows once, in its order, its kept keys and its sum true.
TEST(DatSView, HeavyRefillsOfEverySizeGiveEachViewItsRowsOnceWithTrueKeysAndSums) {
  Fixture f;
  TQXDatSView* plain = f.Sorted(u"Plain", u"");
  TQXDatSView* down = f.Sorted(u"Down", u"ID:D");
  auto* odd = new TQXDatSView(f.Table.get(), u"GRP = 1", u"", {});
  TQXDatSAggregate* sum = odd->GetAggregates()->Add(String(), u"SUM(ID)", 0);
  auto* evenDown = new TQXDatSView(f.Table.get(), u"EvenDown", vcUser);
  evenDown->SetSourceView(down);
  evenDown->GetMechanisms()->AddFilter(u"GRP = 0", {}, TQXFilterRowEvent());
  evenDown->SetActive(true);
  // Rows AFrom .. ATo under a heavy fetch, the table emptied first with AClear.
  const auto load = [&](int AFrom, int ATo, bool AClear) {
    TQXDatSLoadState state;
    f.Table->BeginLoadData(state, lmHavyFetching);
    if (AClear) f.Table->Clear();
    for (int id = AFrom; id <= ATo; ++id) f.Add(id, id % 2);
    f.Table->EndLoadData(state);
  };
  const auto check = [&](int ACount) {
    std::vector<int32_t> all, odds, evensDown;
    int64_t oddSum = 0;
    for (int id = 1; id <= ACount; ++id) {
      all.push_back(id);
      if (id % 2 == 0) continue;
      odds.push_back(id);
      oddSum += id;
    }
    for (int id = ACount; id >= 1; --id)
      if (id % 2 == 0) evensDown.push_back(id);
    EXPECT_EQ(Ids(plain), all);
    EXPECT_EQ(Ids(down), std::vector<int32_t>(all.rbegin(), all.rend()));
    EXPECT_EQ(Ids(odd), odds);
    EXPECT_EQ(Ids(evenDown), evensDown);
    if (ACount == 0) return;
    ExpectKeptKeysFresh(down);
    EXPECT_EQ(sum->GetValue(0).AsInt64(), oddSum);
  };
  for (const int count : {50, 4096, 5000, 3, 0, 4097}) {
    SCOPED_TRACE(count);
    load(1, count, true);
    check(count);
    const int more = count / 2 + 10;
    load(count + 1, count + more, false);
    check(count + more);
  }
}

// A row appended to a list that keeps its sort's keys takes its key along.
TEST(DatSView, ARowAppendedToAKeyedListTakesItsKeyAlong) {
  Fixture f;
  f.AddSix();
  TQXDatSView* byId = f.Sorted(u"ById", u"ID");
  auto* rows = static_cast<TQXDatSViewRowList*>(byId->GetRows());
  ASSERT_NE(rows->GetKeyPacker(), nullptr);
  // The views are off while the table loads: the new row reaches only the list it is given to.
  TQXDatSLoadState state;
  f.Table->BeginLoadData(state, lmHavyFetching);
  TQXDatSRow* last = f.Add(7, 1);
  rows->AppendRow(last);
  EXPECT_EQ(Ids(byId), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7}));
  ASSERT_NE(rows->GetKeyPacker(), nullptr);
  ExpectKeptKeysFresh(byId);
  f.Table->EndLoadData(state);
  EXPECT_EQ(Ids(byId), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7}));
}

// A keyed list cut by its capacity or filled by a copy keeps no key its rows do not have: rows
// that join later are placed by the search in sort order.
TEST(DatSView, AKeyedListCutOrCopiedOverPlacesRowsThatJoinLaterInSortOrder) {
  for (const bool copied : {false, true}) {
    SCOPED_TRACE(copied ? "copied" : "cut");
    Fixture f;
    for (int32_t i = 1; i <= 40; ++i) f.Add(i, i % 8);
    TQXDatSView* byGrp = f.Sorted(u"ByGrp", u"GRP;ID");
    TQXDatSView* high = f.Sorted(u"High", u"GRP;ID");
    high->GetMechanisms()->AddFilter(u"GRP >= 4", {});
    auto* rows = static_cast<TQXDatSViewRowList*>(byGrp->GetRows());
    ASSERT_NE(rows->GetKeyPacker(), nullptr);
    if (copied)
      rows->Copy(high->GetRows());
    else
      rows->SetCapacity(20);
    for (int32_t i = 41; i <= 60; ++i) f.Add(i, i % 8);
    for (int j = 1; j < rows->GetCount(); ++j) {
      const int32_t before = rows->GetItemsI(j - 1)->GetData(u"GRP").AsInteger();
      const int32_t after = rows->GetItemsI(j)->GetData(u"GRP").AsInteger();
      ASSERT_TRUE(before < after || (before == after && rows->GetItemsI(j - 1)->GetData(u"ID").AsInteger() <
                                                            rows->GetItemsI(j)->GetData(u"ID").AsInteger()))
          << "row " << j;
    }
    if (rows->GetKeyPacker() != nullptr) ExpectKeptKeysFresh(byGrp);
  }
}

TEST(DatSView, FailuresLeaveTheViewOutdatedAndTheErrorPasses) {
  Fixture f;
  f.AddSix();
  bool fail = false;
  struct Failing {
    bool* Fail;
    bool Accept(TQXDatSMechFilter*, TQXDatSRow* ARow, TQXDatSRowVersion) {
      if (*Fail) throw Exception(u"filter failed");
      return ARow->GetData(u"GRP").AsInteger() < 3;
    }
  } filter{&fail};
  auto* index = new TQXDatSView(f.Table.get(), u"V", vcUser);
  index->GetMechanisms()->AddSort(u"GRP", u"", u"", {});
  index->GetMechanisms()->AddFilter(u"", {}, TQXFilterRowEvent(&filter, &Failing::Accept));
  index->SetActive(true);
  ASSERT_EQ(Ids(index), (std::vector<int32_t>{1, 2, 3, 4, 5}));

  // Rebuilding: empty and outdated.
  fail = true;
  EXPECT_EQ(MessageOf([&] { index->Rebuild(); }), u"filter failed");
  EXPECT_EQ(index->GetRows()->GetCount(), 0);
  EXPECT_FALSE(index->GetActual());
  fail = false;
  index->Rebuild();

  // Following a row: the change stands, the view is outdated until rebuilt.
  TQXDatSRow* row = f.Table->GetRows()->GetItemsI(0);
  fail = true;
  EXPECT_EQ(MessageOf([&] { f.Edit(row, u"GRP", Variant(2)); }), u"filter failed");
  EXPECT_EQ(row->GetData(u"GRP").AsInteger(), 2);
  EXPECT_FALSE(index->GetActual());
  fail = false;
  index->Rebuild();
  EXPECT_TRUE(index->GetActual());
  EXPECT_EQ(Ids(index), (std::vector<int32_t>{2, 1, 3, 4, 5}));

  // A view whose filter cannot be prepared never joins the table.
  EXPECT_NE(MessageOf([&] { f.Table->Select(u"NOSUCH > 1", u"", {}); }), u"");
  EXPECT_EQ(f.Table->GetViews()->GetCount(), 1);
}

// A range narrows the scan only over rows in its sort's order: the table's own rows are not.
TEST(DatSView, RangesNarrowOnlySortedSourceRows) {
  Fixture f;
  for (const int32_t id : {5, 1, 4, 2, 3, 6}) f.Add(id, 1);
  std::unique_ptr<TQXDatSRow> bottom(f.Table->NewRow(TQXVariantArray{2, 0, Variant()}));
  std::unique_ptr<TQXDatSRow> top(f.Table->NewRow(TQXVariantArray{4, 0, Variant()}));
  auto addRange = [&](TQXDatSView* AView) {
    auto* range = new TQXDatSMechRange();
    range->SetBottom(bottom.get());
    range->SetTop(top.get());
    AView->GetMechanisms()->Add(range);
    range->SetActive(true);
  };
  TQXDatSView* own = f.Sorted(u"Own", u"ID");
  addRange(own);
  EXPECT_EQ(Ids(own), (std::vector<int32_t>{2, 3, 4}));
  auto* over = new TQXDatSView(f.Table.get(), u"Over", vcUser);
  over->SetSourceView(f.Sorted(u"Base", u"ID"));
  addRange(over);
  over->SetActive(true);
  EXPECT_EQ(Ids(over), (std::vector<int32_t>{2, 3, 4}));
}

TEST(DatSView, AViewListSwitchedOnAgainBringsItsViewsUpToDate) {
  Fixture f;
  f.AddSix();
  TQXDatSView* view = f.Sorted(u"V", u"ID:D");
  f.Table->GetViews()->SetActive(false);
  f.Add(7, 1);
  f.Table->GetRows()->GetItemsI(0)->Delete();
  EXPECT_FALSE(view->GetActual());
  EXPECT_EQ(f.Table->GetViews()->FindSortedView(u"ID:D", {}, {}), nullptr);
  f.Table->GetViews()->SetActive(true);
  EXPECT_TRUE(view->GetActual());
  EXPECT_EQ(Ids(view), (std::vector<int32_t>{7, 6, 5, 4, 3, 2}));
}

TEST(DatSView, DeleteAllDeletesTheViewsRowsAndMayAcceptAtOnce) {
  for (const bool accept : {false, true}) {
    SCOPED_TRACE(accept);
    Fixture f;
    f.AddSix();
    f.Table->GetRows()->GetItemsI(2)->AcceptChanges();  // ID 3 unchanged, the others inserted
    auto* view = new TQXDatSView(f.Table.get(), u"GRP = 2", u"ID:D", {});
    view->DeleteAll(accept);
    EXPECT_EQ(view->GetRows()->GetCount(), 0);
    std::vector<int32_t> left;
    for (int i = 0; i < f.Table->GetRows()->GetCount(); ++i)
      left.push_back(f.Table->GetRows()->GetItemsI(i)->GetData(u"ID").AsInteger());
    EXPECT_EQ(left, (accept ? std::vector<int32_t>{1, 2, 6} : std::vector<int32_t>{1, 2, 3, 6}));
    EXPECT_EQ(f.Table->GetChangesView({rsDeleted})->GetRows()->GetCount(), accept ? 0 : 1);
  }
}

// ---------------------------------------------------------------------------------------------
// Incremental maintenance

TEST(DatSView, SortedViewsKeepEqualKeysInRowIdOrderAndReportMoves) {
  Fixture f;
  auto* recorder = new Recorder();
  f.Table->GetViews()->Add(recorder);
  recorder->SetActive(true);
  TQXDatSView* view = f.Sorted(u"V", u"GRP");
  for (int id = 1; id <= 5; ++id) f.Add(id, id % 2);  // groups 1 0 1 0 1
  EXPECT_EQ(Ids(view), (std::vector<int32_t>{2, 4, 1, 3, 5}));
  TQXDatSRow* row = f.Table->GetRows()->GetItemsI(3);  // ID 4, group 0, position 1
  recorder->Notices.clear();
  f.Edit(row, u"GRP", Variant(1));
  EXPECT_EQ(Ids(view), (std::vector<int32_t>{2, 1, 3, 4, 5}));
  ASSERT_EQ(recorder->Notices[view].size(), 1u);
  const TQXDatSViewUpdateInfo info = recorder->Notices[view][0];
  EXPECT_EQ(info.FKind, vuRowChanged);
  EXPECT_EQ(info.FPrevIndex, 1);
  EXPECT_EQ(info.FIndex, 3);
  EXPECT_EQ(info.FRow, row);
  EXPECT_EQ(view->GetLastUpdatePosition(), 3);
}

TEST(DatSView, FilteredAndUnsortedViewsReportAddsChangesAndDeletes) {
  struct Case {
    const char* Name;
    const char16_t* Filter;
    int32_t NewGrp;
    int Proposed;
    TQXDatSViewUpdateInfoKind Kind;
    int Index, PrevIndex;
    std::vector<int32_t> After;
  };
  // Rows 1..4 in groups 1, 2, 1, 2; the second row (ID 2) changes its group.
  const Case cases[] = {
      {"leaves the filter", u"GRP = 2", 1, -1, vuRowDeleted, 0, -1, {4}},
      {"enters the filter", u"GRP = 1", 1, -1, vuRowAdded, 2, -1, {1, 3, 2}},
      {"stays in place unsorted", u"", 3, -1, vuRowChanged, -1, -1, {1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Fixture f;
    auto* recorder = new Recorder();
    f.Table->GetViews()->Add(recorder);
    recorder->SetActive(true);
    auto* view = new TQXDatSView(f.Table.get(), c.Filter, u"", {});
    for (int id = 1; id <= 4; ++id) f.Add(id, 2 - id % 2);
    recorder->Notices.clear();
    f.Edit(f.Table->GetRows()->GetItemsI(1), u"GRP", Variant(c.NewGrp));
    EXPECT_EQ(Ids(view), c.After);
    const auto& notices = recorder->Notices[view];
    if (c.Index == -1) {
      EXPECT_TRUE(notices.empty());  // unchanged: no notice
      continue;
    }
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].FKind, c.Kind);
    EXPECT_EQ(notices[0].FIndex, c.Index);
  }

  // A new row goes to the proposed position, else to the end; the next change of a row takes the
  // hint as the row's place.
  Fixture f;
  TQXDatSView* view = f.Sorted(u"V", u"");
  f.Add(1, 1);
  f.Add(2, 1);
  view->SetProposedPosition(1);
  TQXDatSRow* third = f.Add(3, 1);
  EXPECT_EQ(view->GetProposedPosition(), 1);
  f.Edit(third, u"GRP", Variant(2));
  EXPECT_EQ(view->GetProposedPosition(), -1);
  f.Add(4, 1);
  EXPECT_EQ(Ids(view), (std::vector<int32_t>{1, 3, 2, 4}));
}

// Thousands of random changes on a table with views of every kind: after each change every
// view's notices, replayed on its rows from before, give its rows now, and a rebuild gives the
// same rows (in the same order where the view is sorted).
TEST(DatSView, RandomChangesKeepEveryViewEqualToARebuild) {
  for (const unsigned seed : {7u, 2024u}) {
    SCOPED_TRACE(seed);
    Fixture f;
    auto* recorder = new Recorder();
    f.Table->GetViews()->Add(recorder);
    recorder->SetActive(true);
    // A unique index holds live rows only: deleted rows have no current key.
    auto* unique = new TQXDatSView(f.Table.get(), u"Unique", vcUser);
    unique->GetMechanisms()->AddSort(u"ID", u"", u"", {soUnique});
    unique->GetMechanisms()->AddStates({rsInserted, rsModified, rsUnchanged});
    unique->SetActive(true);
    std::vector<TQXDatSView*> views{
        unique,
        f.Sorted(u"Grp", u"GRP"),
        new TQXDatSView(f.Table.get(), u"GRP < 2", u"", {}),
        new TQXDatSView(f.Table.get(), u"", u"", {rsInserted, rsModified, rsDeleted}),
        f.Sorted(u"Chain1", u"GRP;NAME:D"),
    };
    TQXDatSView* chain2 = new TQXDatSView(f.Table.get(), u"Chain2", vcUser);
    TQXDatSView* chain3 = new TQXDatSView(f.Table.get(), u"Chain3", vcUser);
    chain3->SetSourceView(chain2);
    chain2->SetSourceView(views[4]);
    chain2->GetMechanisms()->AddFilter(u"GRP > 0", {});
    chain3->GetMechanisms()->AddStates({rsInserted, rsUnchanged});
    chain2->SetActive(true);
    chain3->SetActive(true);
    views.push_back(chain2);
    views.push_back(chain3);
    ASSERT_LT(f.Table->GetViews()->IndexOf(views[4]), f.Table->GetViews()->IndexOf(chain2));
    ASSERT_LT(f.Table->GetViews()->IndexOf(chain2), f.Table->GetViews()->IndexOf(chain3));

    std::mt19937 random(seed);
    auto pick = [&](int AMax) { return std::uniform_int_distribution<int>(0, AMax)(random); };
    int32_t nextId = 1;
    const char16_t* names[] = {u"a", u"b", u"c"};
    for (int step = 0; step < 1500; ++step) {
      std::vector<TQXDatSRowArray> before;
      for (TQXDatSView* view : views) before.push_back(RowsOf(view));
      recorder->Notices.clear();
      TQXDatSTableRowList* rows = f.Table->GetRows();
      const int op = rows->GetCount() < 5 ? 0 : pick(5);
      TQXDatSRow* row = rows->GetCount() > 0 ? rows->GetItemsI(pick(rows->GetCount() - 1)) : nullptr;
      const bool live = row != nullptr && row->GetRowState() != rsDeleted;
      switch (op) {
        case 0: f.Add(nextId++, pick(3), names[pick(2)]); break;
        case 1:
          if (live) f.Edit(row, u"GRP", Variant(pick(3)));
          break;
        case 2:
          if (live && pick(1) == 0)
            f.Edit(row, u"ID", Variant(nextId++));
          else if (live)
            f.Edit(row, u"NAME", Variant(names[pick(2)]));
          break;
        case 3:
          if (live) row->Delete();
          break;
        case 4: row->AcceptChanges(); break;
        case 5: row->RejectChanges(); break;
      }
      for (size_t v = 0; v < views.size(); ++v) {
        SCOPED_TRACE(testing::Message() << "step " << step << ", operation " << op << ", view " << v);
        TQXDatSRowArray replay = before[v];
        for (const TQXDatSViewUpdateInfo& info : recorder->Notices[views[v]]) {
          ASSERT_NE(info.FRow, nullptr);
          if (info.FKind != vuRowAdded) {
            const int from = info.FKind == vuRowChanged ? info.FPrevIndex : info.FIndex;
            ASSERT_TRUE(from >= 0 && from < static_cast<int>(replay.size()) && replay[from] == info.FRow);
            replay.erase(replay.begin() + from);
          }
          if (info.FKind != vuRowDeleted) {
            ASSERT_TRUE(info.FIndex >= 0 && info.FIndex <= static_cast<int>(replay.size()));
            replay.insert(replay.begin() + info.FIndex, info.FRow);
          }
        }
        const TQXDatSRowArray now = RowsOf(views[v]);
        ASSERT_EQ(replay, now);
        views[v]->Rebuild();
        TQXDatSRowArray rebuilt = RowsOf(views[v]);
        if (views[v]->GetSortingMechanism() != nullptr) {
          ASSERT_EQ(now, rebuilt);
        } else {
          ASSERT_EQ(std::set<TQXDatSRow*>(now.begin(), now.end()),
                    std::set<TQXDatSRow*>(rebuilt.begin(), rebuilt.end()));
        }
      }
    }
    EXPECT_GT(f.Table->GetRows()->GetCount(), 20);
  }
}

// ---------------------------------------------------------------------------------------------
// Searching, lookup and grouping

TEST(DatSView, FindSearchesTheSortOrScansAndAnswersMinusOneUnsorted) {
  Fixture f;
  f.AddSix();
  TQXDatSView* byGrp = f.Sorted(u"G", u"GRP");
  TQXDatSView* unsorted = f.Sorted(u"U", u"");
  TQXDatSView* byRowId = f.Sorted(u"R", u"#");
  TQXDatSTableRowList* rows = f.Table->GetRows();
  struct Case {
    const char* Name;
    std::function<int()> Find;
    int Expected;
  };
  const Case cases[] = {
      {"first of a run", [&] { return byGrp->Find(TQXVariantArray{2}, {}); }, 2},
      {"last of a run", [&] { return byGrp->Find(TQXVariantArray{2}, {loLast}); }, 4},
      {"missing value", [&] { return byGrp->Find(TQXVariantArray{4}, {}); }, -1},
      {"by a row's sort values", [&] { return byGrp->Find(rows->GetItemsI(4), {}); }, 2},
      {"other columns scan", [&] { return byGrp->Find(TQXVariantArray{Variant(u"D")}, u"NAME", {}); }, 3},
      {"scan without case", [&] { return byGrp->Find(TQXVariantArray{Variant(u"d")}, u"NAME", {loNoCase}); }, 3},
      {"scan with case", [&] { return byGrp->Find(TQXVariantArray{Variant(u"d")}, u"NAME", {}); }, -1},
      {"sort columns by name", [&] { return byGrp->Find(TQXVariantArray{3}, u"GRP", {}); }, 5},
      {"row id", [&] { return byRowId->Find(TQXVariantArray{int(rows->GetItemsI(3)->GetRowID())}, {}); }, 3},
      {"unsorted by values", [&] { return unsorted->Find(TQXVariantArray{2}, {}); }, -1},
      {"unsorted by row", [&] { return unsorted->Find(rows->GetItemsI(1), {}); }, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(c.Find(), c.Expected);
  }
}

// A sorted view orders each row by its current values, a deleted row (it has none) among the
// nulls (last here); a search must read the probed rows the same way, with kept keys and without, or a
// deleted row's original values send it the wrong way past live rows.
TEST(DatSView, SearchesReadTheRowsByTheValuesTheySortBy) {
  Fixture f;
  for (int32_t grp = 1; grp <= 5; ++grp) f.Add(grp, grp, u"n");
  f.Table->AcceptChanges();
  TQXDatSView* byGrp = f.Sorted(u"G", u"GRP");
  TQXDatSView* byGrpName = f.Sorted(u"GN", u"GRP;NAME");
  TQXDatSRowArray rows;
  for (int i = 0; i < 5; ++i) rows.push_back(f.Table->GetRows()->GetItemsI(i));
  for (int i = 0; i < 3; ++i) rows[static_cast<size_t>(i)]->Delete();
  ASSERT_EQ(Ids(byGrp), (std::vector<int32_t>{4, 5, 1, 2, 3}));
  struct Case {
    const char* Name;
    std::function<int()> Find;
    int Expected;
  };
  const Case cases[] = {
      {"the first live row", [&] { return byGrp->Find(TQXVariantArray{4}, {}); }, 0},
      {"the last live row", [&] { return byGrp->Find(TQXVariantArray{5}, {}); }, 1},
      {"a live row by the row", [&] { return byGrp->Find(rows[4], {}); }, 1},
      {"two columns", [&] { return byGrpName->Find(TQXVariantArray{5, Variant(u"n")}, {}); }, 1},
      {"a deleted row's original values", [&] { return byGrp->Find(TQXVariantArray{1}, {}); }, -1},
      {"the first deleted row as null", [&] { return byGrp->Find(TQXVariantArray{Variant::Null()}, {}); }, 2},
      {"the last deleted row as null", [&] { return byGrp->Find(TQXVariantArray{Variant::Null()}, {loLast}); }, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(c.Find(), c.Expected);
  }
  // Without kept keys (a sort by the general comparison) the answers are the same.
  using TCompare = int (IQXDatSMechSort::*)(TQXDatSRow*, TQXDatSRow*, int, TQXCompareDataOptions);
  byGrp->GetRows()->Sort(TQXCompareRowsProc(byGrp->GetSortingMechanism(),
                                            static_cast<TCompare>(&IQXDatSMechSort::CompareRows)),
                         {});
  ASSERT_EQ(Ids(byGrp), (std::vector<int32_t>{4, 5, 1, 2, 3}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(c.Find(), c.Expected);
  }
}

// A sort that ignores case, by its own option or its table's, places a new or changed row by that
// rule, as a rebuild orders it; equal names in any case keep their row id order.
TEST(DatSView, ACaseInsensitiveSortPlacesNewAndChangedRowsByItsRule) {
  for (const bool byTable : {false, true}) {
    SCOPED_TRACE(byTable ? "table not case sensitive" : "sort option");
    Fixture f;
    if (byTable) f.Table->SetCaseSensitive(false);
    const TQXSortOptions options = byTable ? TQXSortOptions{} : TQXSortOptions{soNoCase};
    TQXDatSView* kept = f.Sorted(u"Kept", u"NAME", options);
    TQXDatSView* twin = f.Sorted(u"Twin", u"NAME", options);
    const char16_t* names[] = {u"a", u"B", u"c", u"D", u"e"};
    for (int i = 0; i < 5; ++i) f.Add(i + 1, 0, names[i]);
    twin->Rebuild();
    ASSERT_EQ(Ids(kept), (std::vector<int32_t>{1, 2, 3, 4, 5}));
    const std::pair<int, const char16_t*> edits[] = {{0, u"C"}, {4, u"b"}, {2, u"A"}, {1, u"d"}, {3, u"E"}};
    for (const auto& [index, name] : edits) {
      f.Edit(f.Table->GetRows()->GetItemsI(index), u"NAME", Variant(String(name)));
      f.Add(10 + index, 0, name);
      twin->Rebuild();
      SCOPED_TRACE(testing::Message() << "renamed row " << index);
      ASSERT_EQ(Ids(kept), Ids(twin));
    }
  }
}

// A sort that ignores case holds names that differ in case alone in one run, in row id order: a
// search that heeds case must still find each of them (a plain search by case would go the wrong
// way inside the run), and one that ignores case answers the run's first or last row.
TEST(DatSView, FindHeedingCaseOnASortThatIgnoresItFindsEveryRow) {
  for (const bool byTable : {false, true}) {
    SCOPED_TRACE(byTable ? "table not case sensitive" : "sort option");
    Fixture f;
    if (byTable) f.Table->SetCaseSensitive(false);
    const char16_t* names[] = {u"a", u"B", u"c", u"D", u"e", u"E", u"b"};
    for (int i = 0; i < 7; ++i) f.Add(i + 1, i % 2, names[i]);
    TQXDatSView* byName = f.Sorted(u"N", u"NAME", byTable ? TQXSortOptions{} : TQXSortOptions{soNoCase});
    TQXDatSView* byGrpName = f.Sorted(u"GN", u"GRP;NAME", byTable ? TQXSortOptions{} : TQXSortOptions{soNoCase});
    ASSERT_EQ(Ids(byName), (std::vector<int32_t>{1, 2, 7, 3, 4, 5, 6}));
    struct Case {
      const char16_t* Name;
      TQXLocateOptions Options;
      int Expected;  // ID of the row found, 0 for none
    };
    const Case cases[] = {
        {u"E", {}, 6},        {u"e", {}, 5},         {u"b", {}, 7},         {u"B", {}, 2},
        {u"B", {loLast}, 2},  {u"a", {}, 1},         {u"D", {}, 4},         {u"A", {}, 0},
        {u"d", {}, 0},        {u"A", {loNoCase}, 1}, {u"b", {loNoCase}, 2}, {u"b", {loNoCase, loLast}, 7},
        {u"x", {}, 0},
    };
    auto idAt = [](TQXDatSView* AView, int AIndex) {
      return AIndex < 0 ? 0 : AView->GetRows()->GetItemsI(AIndex)->GetData(u"ID").AsInteger();
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "case " << &c - cases);
      EXPECT_EQ(idAt(byName, byName->Find(TQXVariantArray{Variant(String(c.Name))}, c.Options)), c.Expected);
      // The same run in the second column, behind the group.
      const int grp = c.Expected > 0 ? (c.Expected - 1) % 2 : 0;
      const int found = byGrpName->Find(TQXVariantArray{grp, Variant(String(c.Name))}, c.Options);
      if (c.Expected > 0) {
        EXPECT_EQ(idAt(byGrpName, found), c.Expected);
      }
    }
    // By a row of the table, its own values.
    for (int i = 0; i < 7; ++i) EXPECT_EQ(idAt(byName, byName->Find(f.Table->GetRows()->GetItemsI(i), {})), i + 1);
  }
}

// A sort that heeds case need not hold the names that differ in case alone side by side: a search
// that ignores case over it must still find each of them, by the values, by a row, and from a
// dataset's key search (leading columns), and must not take a row equal with case only.
TEST(DatSView, FindIgnoringCaseOnASortThatHeedsItFindsEveryRow) {
  Fixture f;
  const char16_t* names[] = {u"a", u"B", u"c", u"D", u"e", u"E", u"b", u"A", u"\u00e9", u"\u00c9"};
  for (int i = 0; i < 10; ++i) f.Add(i + 1, i % 2, names[i]);
  TQXDatSView* byName = f.Sorted(u"N", u"NAME");
  TQXDatSView* byNameGrp = f.Sorted(u"NG", u"NAME;GRP");
  auto nameAt = [](TQXDatSView* AView, int AIndex) {
    return AIndex < 0 ? String(u"-") : VarToStr(AView->GetRows()->GetItemsI(AIndex)->GetData(u"NAME"));
  };
  auto upper = [](String AText) {
    for (char16_t& c : AText) c = c == u'\u00e9' ? u'\u00c9' : static_cast<char16_t>(std::toupper(c));
    return AText;
  };
  for (const char16_t* name : {u"a", u"A", u"b", u"B", u"c", u"C", u"d", u"e", u"E", u"\u00e9", u"\u00c9"}) {
    SCOPED_TRACE(testing::Message() << "name " << Utf8Encode(name));
    for (const TQXLocateOptions options : {TQXLocateOptions{loNoCase}, TQXLocateOptions{loNoCase, loLast}}) {
      for (TQXDatSView* view : {byName, byNameGrp}) {
        const int found = view->Find(TQXVariantArray{Variant(String(name))}, u"NAME", options);
        EXPECT_EQ(upper(nameAt(view, found)), upper(name));
        EXPECT_EQ(upper(nameAt(view, view->Find(TQXVariantArray{Variant(String(name))}, options))), upper(name));
      }
    }
  }
  EXPECT_EQ(byName->Find(TQXVariantArray{Variant(u"x")}, {loNoCase}), -1);
  EXPECT_EQ(nameAt(byName, byName->Find(TQXVariantArray{Variant(u"d")}, {})), u"-") << "heeding case";
}

// Views of a few thousand rows keep their rows and packed keys in blocks of different sizes; rows
// moving across many of both, entering and leaving, must leave the order a rebuild gives and
// searches that find the row a scan finds.
TEST(DatSView, KeptKeysFollowRowsMovingAcrossBlocks) {
  Fixture f;
  std::mt19937 random(72);
  auto pick = [&](int AMax) { return std::uniform_int_distribution<int>(0, AMax)(random); };
  auto name = [&] { return Variant(String(1, static_cast<char16_t>(u'a' + pick(25))) + IntToStr(pick(999))); };
  for (int i = 0; i < 5000; ++i) f.Table->GetRows()->Add(TQXVariantArray{i + 1, pick(40), name()});
  TQXDatSView* kept = f.Sorted(u"Kept", u"GRP;NAME");
  TQXDatSView* twin = f.Sorted(u"Twin", u"GRP;NAME");
  int32_t nextId = 5001;
  for (int step = 0; step < 400; ++step) {
    TQXDatSTableRowList* rows = f.Table->GetRows();
    TQXDatSRow* row = rows->GetItemsI(pick(rows->GetCount() - 1));
    switch (pick(5)) {
      case 0: rows->Add(TQXVariantArray{nextId++, pick(40), name()}); break;
      case 1:
        // Unchanged first: a row still inserted would go at once with its delete.
        row->AcceptChanges();
        row->Delete();
        row->AcceptChanges();
        break;
      case 2: f.Edit(row, u"NAME", name()); break;
      default: f.Edit(row, u"GRP", Variant(pick(40))); break;
    }
    if (step % 20 != 0) continue;
    SCOPED_TRACE(step);
    twin->Rebuild();
    ASSERT_EQ(RowsOf(kept), RowsOf(twin));
    for (int i = 0; i < kept->GetRows()->GetCount(); i += 97) {
      TQXDatSRow* probe = kept->GetRows()->GetItemsI(i);
      const TQXVariantArray key{probe->GetData(u"GRP"), probe->GetData(u"NAME")};
      int first = i;
      while (first > 0 && kept->GetRows()->GetItemsI(first - 1)->GetData(u"GRP") == key[0] &&
             kept->GetRows()->GetItemsI(first - 1)->GetData(u"NAME") == key[1])
        --first;
      ASSERT_EQ(kept->Find(key, {}), first);
    }
  }
}

TEST(DatSView, SearchFromCurrentNearestAndBackwardOnBothPaths) {
  Fixture f;
  f.AddSix();
  TQXDatSView* byGrp = f.Sorted(u"G", u"GRP");
  TQXDatSView* unsorted = f.Sorted(u"U", u"");
  TQXDatSView* byGrpDesc = f.Sorted(u"D", u"GRP:D");  // groups 3 2 2 2 1 1
  std::unique_ptr<TQXDatSRow> key(f.Table->NewRow(TQXVariantArray{0, 2, Variant(u"e")}));
  TQXDatSColumnSublist grp, name;
  grp.Fill(f.Table.get(), u"GRP");
  name.Fill(f.Table.get(), u"NAME");
  struct Case {
    const char* Name;
    TQXDatSView* View;
    TQXDatSColumnSublist* Columns;
    TQXLocateOptions Options;
    int Start;
    int Result, Index;
    bool Found;
  };
  const Case cases[] = {
      {"sorted", byGrp, nullptr, {}, -1, 0, 2, true},
      {"next equal row", byGrp, nullptr, {loFromCurrent}, 2, 0, 3, true},
      {"past the run", byGrp, nullptr, {loFromCurrent}, 4, 0, 5, false},
      {"back within the run", byGrp, nullptr, {loFromCurrent, loBackward}, 3, 0, 2, true},
      {"current sorts after the key", byGrp, nullptr, {loFromCurrent}, 5, -1, -1, false},
      {"current before the key searches", byGrp, &grp, {loFromCurrent}, 0, 0, 2, true},
      {"invalid current ignored", byGrp, nullptr, {loFromCurrent, loLast}, 99, 0, 4, true},
      {"unsorted scan", unsorted, &grp, {}, -1, 0, 2, true},
      {"unsorted backward", unsorted, &grp, {loBackward}, -1, 0, 4, true},
      {"unsorted from current", unsorted, &grp, {loFromCurrent}, 2, 0, 3, true},
      {"unsorted from current backward", unsorted, &grp, {loFromCurrent, loBackward}, 2, -1, 2, false},
      {"unsorted other column", unsorted, &name, {}, -1, 0, 4, true},
      {"unsorted nearest without match", unsorted, &name, {loNearest, loFromCurrent}, 4, 1, 6, false},
      {"sorted on other columns scans", byGrp, &name, {}, -1, 0, 4, true},
      {"descending: current before the key", byGrpDesc, nullptr, {loFromCurrent}, 0, 0, 1, true},
      {"descending: current after the key", byGrpDesc, nullptr, {loFromCurrent}, 5, -1, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    int index = c.Start;
    bool found = !c.Found;
    EXPECT_EQ(c.View->Search(key.get(), c.Columns, nullptr, -1, c.Options, index, found), c.Result);
    EXPECT_EQ(index, c.Index);
    EXPECT_EQ(found, c.Found);
  }
  // A row of the table is looked up as itself on the unsorted path.
  int index = -1;
  bool found = false;
  EXPECT_EQ(unsorted->Search(f.Table->GetRows()->GetItemsI(3), &name, nullptr, -1, {}, index, found), 0);
  EXPECT_EQ(index, 3);
}

TEST(DatSView, IndexOfTriesRowIdHintAndUniqueSortBeforeScanning) {
  Fixture f;
  f.AddSix();
  TQXDatSView* unique = f.Sorted(u"U", u"NAME", {soUnique});  // a B c D e f: by code unit, B and D first
  TQXDatSView* plain = f.Sorted(u"P", u"GRP:D");
  TQXDatSTableRowList* rows = f.Table->GetRows();
  std::unique_ptr<TQXDatSRow> outsider(f.Table->NewRow(TQXVariantArray{9, 9, Variant(u"z")}));
  for (TQXDatSView* view : {unique, plain}) {
    SCOPED_TRACE(view == unique ? "unique" : "plain");
    for (int i = 0; i < rows->GetCount(); ++i) {
      TQXDatSRow* row = rows->GetItemsI(i);
      const TQXDatSRowArray list = RowsOf(view);
      const int position = static_cast<int>(std::find(list.begin(), list.end(), row) - list.begin());
      EXPECT_EQ(view->IndexOf(row, rvDefault), position);
      EXPECT_EQ(view->IndexOf(row, rvDefault, position), position);
      EXPECT_EQ(view->IndexOf(row, rvDefault, (position + 1) % 6), position);
    }
    EXPECT_EQ(view->IndexOf(outsider.get(), rvDefault), -1);
  }
}

TEST(DatSView, LocateVisitsRowsTheLocatorsAccept) {
  Fixture f;
  f.AddSix();
  TQXDatSView* view = f.Sorted(u"V", u"");
  TQXDatSMechFilter* locator = view->GetMechanisms()->AddFilter(u"GRP = 2", {});
  locator->SetActive(false);
  locator->SetLocator(true);
  locator->SetActive(true);
  ASSERT_EQ(view->GetRows()->GetCount(), 6);  // a locator filters nothing
  struct Case {
    int Start;
    bool Forward, Restart, Result;
    int Index;
  };
  const Case cases[] = {
      {-1, true, true, true, 2}, {2, true, false, true, 3},  {4, true, false, false, 4},
      {0, false, true, true, 4}, {2, false, false, false, 2}, {9, false, false, false, 9},
  };
  for (const Case& c : cases) {
    int index = c.Start;
    EXPECT_EQ(view->Locate(index, c.Forward, c.Restart), c.Result) << c.Start;
    EXPECT_EQ(index, c.Index) << c.Start;
  }
}

TEST(DatSView, GroupStateByLevel) {
  Fixture f;
  f.AddSix();
  TQXDatSView* view = f.Sorted(u"V", u"GRP;NAME");
  const TQXDatSGroupPositions first{gpFirst}, middle{gpMiddle}, last{gpLast}, alone{gpFirst, gpLast};
  const std::vector<TQXDatSGroupPositions> level0{first, middle, middle, middle, middle, last};
  const std::vector<TQXDatSGroupPositions> level1{first, last, first, middle, last, alone};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(view->GetGroupState(i, 0), level0[i]) << i;
    EXPECT_EQ(view->GetGroupState(i, 1), level1[i]) << i;
    EXPECT_EQ(view->GetGroupState(i, 2), alone) << i;
  }
  EXPECT_EQ(view->GetGroupingLevel(), 2);
  view->SetRowFilter(u"ID = 3");
  EXPECT_EQ(view->GetGroupState(0, 0), alone);
}

// ---------------------------------------------------------------------------------------------
// The view list, source views, storage and copying

TEST(DatSView, FindSortedViewTakesOnlyUpToDatePureSortsWithFittingOptions) {
  Fixture f;
  f.AddSix();
  f.Sorted(u"Filtered", u"ID")->GetMechanisms()->AddFilter(u"GRP > 0", {});
  f.Sorted(u"Off", u"ID")->SetActive(false);
  f.Sorted(u"NoCase", u"NAME", {soNoCase});
  f.Sorted(u"Unique", u"NAME;GRP", {soUnique});
  f.Sorted(u"Desc", u"GRP:D;ID");
  TQXDatSViewList* views = f.Table->GetViews();
  struct Case {
    const char16_t* Columns;
    TQXSortOptions Required, Prohibited;
    const char16_t* Expected;
  };
  const Case cases[] = {
      {u"ID", {}, {}, nullptr},
      {u"NAME", {}, {}, u"NoCase"},
      {u"NAME", {}, {soNoCase}, u"Unique"},
      {u"NAME", {soPrimary}, {}, u"Unique"},
      {u"NAME;GRP", {soUnique}, {soNoCase}, u"Unique"},
      {u"GRP", {}, {}, nullptr},
      {u"GRP:D", {}, {}, u"Desc"},
  };
  for (const Case& c : cases) {
    TQXDatSView* found = views->FindSortedView(c.Columns, c.Required, c.Prohibited);
    EXPECT_EQ(found != nullptr ? found->GetName() : String(u"-"), c.Expected != nullptr ? String(c.Expected) : u"-")
        << c.Required.Contains(soPrimary) << c.Prohibited.Contains(soNoCase);
  }
}

TEST(DatSView, SourceViewsHearTheTableFirstAndLoseTheirSourceWithIt) {
  Fixture f;
  f.AddSix();
  auto* top = new TQXDatSView(f.Table.get(), u"Top", vcUser);
  auto* middle = new TQXDatSView(f.Table.get(), u"Middle", vcUser);
  TQXDatSView* base = f.Sorted(u"Base", u"NAME");
  middle->SetSourceView(base);
  top->SetSourceView(middle);
  EXPECT_EQ(f.Table->GetViews()->IndexOf(base), 0);
  EXPECT_EQ(f.Table->GetViews()->IndexOf(middle), 1);
  middle->GetMechanisms()->AddFilter(u"GRP < 3", {});
  middle->SetActive(true);
  top->SetActive(true);
  EXPECT_EQ(top->GetSortingMechanism(), base->GetSortingMechanism());
  EXPECT_EQ(Ids(top), (std::vector<int32_t>{2, 4, 1, 3, 5}));
  f.Add(7, 1, u"A");
  EXPECT_EQ(Ids(top), (std::vector<int32_t>{7, 2, 4, 1, 3, 5}));
  EXPECT_EQ(top->Find(TQXVariantArray{Variant(u"c")}, {}), 4);

  delete base;
  EXPECT_EQ(middle->GetSourceView(), nullptr);
  EXPECT_FALSE(middle->GetActualActive());
  EXPECT_FALSE(top->GetActualActive());
  EXPECT_EQ(top->GetSortingMechanism(), nullptr);
}

// A view that keeps a changed row in its place (unsorted, or sorted by row id) still passes the
// change on: the views over it sort and filter on the new values.
TEST(DatSView, ViewsOverAnUnmovedRowFollowItsNewValues) {
  for (const bool byRowId : {false, true}) {
    SCOPED_TRACE(byRowId);
    Fixture f;
    f.AddSix();
    TQXDatSView* base = f.Sorted(u"Base", u"");
    if (byRowId) {
      base->GetMechanisms()->AddSort(u"#", u"", u"", {});
      base->SetActive(true);
    }
    auto* sorted = new TQXDatSView(f.Table.get(), u"Sorted", vcUser);
    sorted->SetSourceView(base);
    sorted->GetMechanisms()->AddSort(u"GRP:D;ID", u"", u"", {});
    sorted->SetActive(true);
    auto* filtered = new TQXDatSView(f.Table.get(), u"Filtered", vcUser);
    filtered->SetSourceView(sorted);
    filtered->GetMechanisms()->AddFilter(u"GRP > 1", {});
    filtered->SetActive(true);
    EXPECT_EQ(Ids(sorted), (std::vector<int32_t>{6, 3, 4, 5, 1, 2}));
    f.Edit(f.Table->GetRows()->GetItemsI(0), u"GRP", 9);  // ID 1 moves first and shows
    f.Edit(f.Table->GetRows()->GetItemsI(5), u"GRP", 0);  // ID 6 moves last and goes
    EXPECT_EQ(Ids(base), (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(Ids(sorted), (std::vector<int32_t>{1, 3, 4, 5, 2, 6}));
    EXPECT_EQ(Ids(filtered), (std::vector<int32_t>{1, 3, 4, 5}));
    EXPECT_EQ(filtered->GetLastUpdatePosition(), -1);
  }
}

TEST(DatSView, StoredUserViewsComeBackWithTheirSourcesAndCopiesAreEqual) {
  for (const bool xml : {false, true}) {
    SCOPED_TRACE(xml);
    Fixture f;
    f.AddSix();
    TQXDatSView* base = f.Sorted(u"Base", u"NAME:D");
    auto* over = new TQXDatSView(f.Table.get(), u"Over", vcUser);
    over->SetSourceView(base);
    over->GetMechanisms()->AddFilter(u"GRP = 2", {});
    over->SetActive(true);
    f.Table->GetDefaultView();
    f.Table->GetErrors();
    MemStore m(xml);
    f.Table->SaveToStorage(m.Open(TQXStorageMode::smWrite));
    m.Close();
    TQXDatSTable loaded;
    loaded.LoadFromStorage(m.Open(TQXStorageMode::smRead));
    m.Close();
    ASSERT_EQ(loaded.GetViews()->GetCount(), 2);
    TQXDatSView* loadedOver = loaded.GetViews()->ViewByName(u"Over");
    EXPECT_EQ(loadedOver->GetSourceView(), loaded.GetViews()->ViewByName(u"Base"));
    EXPECT_TRUE(loadedOver->GetActualActive());
    EXPECT_EQ(Ids(loadedOver), (std::vector<int32_t>{5, 3, 4}));

    // A copied table's views take their sources among the copies.
    TQXDatSTable copied;
    copied.Assign(f.Table.get());
    TQXDatSView* copiedOver = copied.GetViews()->ViewByName(u"Over");
    EXPECT_EQ(copiedOver->GetSourceView(), copied.GetViews()->ViewByName(u"Base"));
    EXPECT_TRUE(copiedOver->GetActualActive());
    EXPECT_EQ(copied.GetErrors()->GetName(), u"_QX_ERR");
    EXPECT_EQ(copied.GetViews()->GetCount(), 4);

    // A copy is equal once its source view is the same object.
    TQXDatSView copy;
    copy.Assign(over);
    EXPECT_EQ(copy.GetSourceView(), base);
    EXPECT_TRUE(copy.IsEqualTo(over));
    copy.SetSourceView(nullptr);
    EXPECT_FALSE(copy.IsEqualTo(over));
  }
}

// Stored sources that are missing or would close a circle of views are refused with a code.
TEST(DatSView, StoredSourcesThatAreMissingOrCircularAreRefused) {
  Fixture f;
  auto* over = new TQXDatSView(f.Table.get(), u"Over", vcUser);
  over->SetSourceView(f.Table->GetDefaultView());
  MemStore m(false);
  f.Table->SaveToStorage(m.Open(TQXStorageMode::smWrite));
  m.Close();
  TQXDatSTable loaded;
  EXPECT_EQ(CodeOf([&] { loaded.LoadFromStorage(m.Open(TQXStorageMode::smRead)); }), 2);

  // "A" is stored over "B"; the table read into holds "B" over "A".
  Fixture g;
  auto* b = new TQXDatSView(g.Table.get(), u"B", vcUser);
  auto* a = new TQXDatSView(g.Table.get(), u"A", vcUser);
  a->SetSourceView(b);
  MemStore n(true);
  g.Table->SaveToStorage(n.Open(TQXStorageMode::smWrite));
  n.Close();
  Fixture target;
  auto* ta = new TQXDatSView(target.Table.get(), u"A", vcUser);
  auto* tb = new TQXDatSView(target.Table.get(), u"B", vcUser);
  tb->SetSourceView(ta);
  EXPECT_EQ(CodeOf([&] { target.Table->LoadFromStorage(n.Open(TQXStorageMode::smRead)); }), 711);
  EXPECT_FALSE(ta->GetSourceView() == tb && tb->GetSourceView() == ta);
}

// ---------------------------------------------------------------------------------------------
// The table's own views

TEST(DatSView, TheTablesOwnViewsAndSelect) {
  Fixture f;
  f.AddSix();
  TQXDatSTableRowList* rows = f.Table->GetRows();
  for (int i = 0; i < 4; ++i) rows->GetItemsI(i)->AcceptChanges();
  rows->GetItemsI(0)->Delete();                      // ID 1 deleted
  f.Edit(rows->GetItemsI(1), u"GRP", Variant(5));  // ID 2 modified
  EQXException error(1, u"bad");
  rows->GetItemsI(2)->SetRowError(&error);  // ID 3 has an error

  TQXDatSView* def = f.Table->GetDefaultView();
  EXPECT_EQ(def, f.Table->GetDefaultView());
  EXPECT_EQ(def->GetName(), u"_QX_QXF");
  EXPECT_EQ(Ids(def), (std::vector<int32_t>{2, 3, 4, 5, 6}));
  EXPECT_EQ(Ids(f.Table->GetErrors()), std::vector<int32_t>{3});
  EXPECT_EQ(f.Table->GetErrors()->GetCreator(), vcErrorView);

  TQXDatSView* changes = f.Table->GetChanges2();
  EXPECT_EQ(Ids(changes), (std::vector<int32_t>{1, 2, 5, 6}));
  EXPECT_EQ(f.Table->GetChangesView({rsInserted, rsDeleted, rsModified}), changes);
  // Another state set gets a view of its own: no deleted rows among the inserted ones.
  TQXDatSView* inserted = f.Table->GetChangesView({rsInserted});
  EXPECT_NE(inserted, changes);
  EXPECT_EQ(Ids(inserted), (std::vector<int32_t>{5, 6}));
  EXPECT_EQ(f.Table->GetChangesView({rsInserted}), inserted);
  std::unique_ptr<TQXDatSTable> copy = f.Table->GetChanges({rsDeleted});
  ASSERT_EQ(copy->GetRows()->GetCount(), 1);
  EXPECT_EQ(copy->GetRows()->GetItemsI(0)->GetRowState(), rsDeleted);
  EXPECT_EQ(copy->GetDefaultView()->GetName(), u"_QX_QXF");
  EXPECT_EQ(Ids(copy->GetDefaultView()), std::vector<int32_t>{});

  TQXDatSView* selected = f.Table->Select(u"GRP < 5", u"NAME", {});
  EXPECT_EQ(selected->GetCreator(), vcSelectView);
  EXPECT_EQ(selected->GetName(), u"_QX_SEL");
  EXPECT_EQ(Ids(selected), (std::vector<int32_t>{4, 3, 5, 6}));  // D c e f
  EXPECT_EQ(f.Table->Select(u"", u"", {})->GetName(), u"_QX_SEL_1");

  delete def;
  EXPECT_NE(f.Table->GetDefaultView(), nullptr);
  f.Table->Reset();
  EXPECT_EQ(f.Table->GetViews()->GetCount(), 0);
}

namespace {

// The sorted views keep their rows' packed keys between rebuilds: random steps with no rebuild of
// those views must leave them in the order of a twin rebuilt after every step, and Find (whole
// key and leading column) must answer the first row a scan of the twin finds with equal values.
// The views searched hold live rows only: a deleted row is sorted by its current values (none)
// but searched by its original ones.
TEST(DatSView, KeptKeysFollowRandomStepsWithoutRebuilds) {
  struct SortCase {
    const char16_t* Sort;
    TQXSortOptions Options;
    bool LiveOnly;
  };
  const SortCase sorts[] = {
      {u"GRP;NAME", {}, true},  {u"NAME:D;ID", {}, false}, {u"GRP;ID", {soNullFirst}, false},
      {u"GRP:D;NAME", {soDescNullLast}, false}, {u"ID", {soUnique}, true}, {u"NAME;GRP", {}, true},
      {u"GRP;NAME", {}, false}, {u"NAME;ID", {soNoCase}, false},
  };
  for (const unsigned seed : {5u, 11u}) {
    Fixture f;
    std::vector<std::pair<TQXDatSView*, TQXDatSView*>> views;  // kept, twin
    for (const SortCase& sort : sorts) {
      TQXDatSView* kept = f.Sorted(u"Kept" + IntToStr(static_cast<int>(views.size())), sort.Sort, sort.Options);
      TQXDatSView* twin = f.Sorted(u"Twin" + IntToStr(static_cast<int>(views.size())), sort.Sort, sort.Options);
      // Deleted rows have no current key, so equal nulls would have no order in a unique sort.
      if (sort.LiveOnly)
        for (TQXDatSView* view : {kept, twin}) view->GetMechanisms()->AddStates({rsInserted, rsModified, rsUnchanged});
      views.emplace_back(kept, twin);
    }
    std::mt19937 random(seed);
    auto pick = [&](int AMax) { return std::uniform_int_distribution<int>(0, AMax)(random); };
    const char16_t* names[] = {u"a", u"B", u"ab", u"abcdefghijklmnop", u"abcdefghijklmnoq"};
    auto grp = [&] { return pick(5) == 0 ? Variant::Null() : Variant(pick(3) - 1); };
    auto name = [&] { return pick(5) == 0 ? Variant::Null() : Variant(String(names[pick(4)])); };
    int32_t nextId = 1;
    for (int step = 0; step < 800; ++step) {
      TQXDatSTableRowList* rows = f.Table->GetRows();
      const int op = rows->GetCount() < 5 ? 0 : pick(5);
      TQXDatSRow* row = rows->GetCount() > 0 ? rows->GetItemsI(pick(rows->GetCount() - 1)) : nullptr;
      const bool live = row != nullptr && row->GetRowState() != rsDeleted;
      switch (op) {
        case 0: rows->Add(TQXVariantArray{nextId++, grp(), name()}); break;
        case 1:
          if (live) f.Edit(row, u"GRP", grp());
          break;
        case 2:
          if (live && pick(1) == 0)
            f.Edit(row, u"ID", Variant(nextId++));
          else if (live)
            f.Edit(row, u"NAME", name());
          break;
        case 3:
          if (live) row->Delete();
          break;
        case 4: row->AcceptChanges(); break;
        case 5: row->RejectChanges(); break;
      }
      for (size_t v = 0; v < views.size(); ++v) {
        SCOPED_TRACE(testing::Message() << "seed " << seed << " step " << step << " op " << op << " view " << v);
        auto [kept, twin] = views[v];
        twin->Rebuild();
        ASSERT_EQ(RowsOf(kept), RowsOf(twin));
        ExpectKeptKeysFresh(kept);
        if (HasFatalFailure()) return;
      }
      // Find on "GRP;NAME" and "NAME;GRP" by both values and by the leading one alone, also where
      // deleted rows stand among the nulls.
      auto same = [](const Variant& A, const Variant& B) { return VarIsNull(A) ? VarIsNull(B) : A == B; };
      for (const auto& [v, first, second] : {std::tuple{0, 1, 2}, std::tuple{5, 2, 1}, std::tuple{6, 1, 2}}) {
        TQXDatSRowListBase* sorted = views[static_cast<size_t>(v)].second->GetRows();
        const Variant a = first == 1 ? grp() : name(), b = second == 1 ? grp() : name();
        int both = -1, leading = -1;
        for (int i = sorted->GetCount() - 1; i >= 0; --i) {
          TQXDatSRow* r = sorted->GetItemsI(i);
          const bool sameA = same(r->GetData(first, TQXDatSRowVersion::rvCurrent), a);
          if (sameA) leading = i;
          if (sameA && same(r->GetData(second, TQXDatSRowVersion::rvCurrent), b)) both = i;
        }
        SCOPED_TRACE(testing::Message() << "seed " << seed << " step " << step << " view " << v);
        ASSERT_EQ(views[static_cast<size_t>(v)].first->Find(TQXVariantArray{a, b}, {}), both);
        ASSERT_EQ(views[static_cast<size_t>(v)].first->Find(TQXVariantArray{a}, {}), leading);
      }
    }
  }
}

}  // namespace
