/*
 * Drives in-memory datasets through a data source and checks what the links attached to it hear.
 * The usual path runs from a dataset call, through the source, to the links, which write short
 * lines into a log that the test compares whole. Links of one test share that log, so it proves
 * the order between links as well as the events themselves. Tests clear it after the setup steps
 * whose events they don't compare. The last two tests cover master-detail links, where one dataset
 * follows another and loops must be refused.
 */
#include "RtlDBSource.h"

#include <gtest/gtest.h>

#include "RtlDataSetFixture.h"

using namespace Quonix;
using namespace Quonix::Testing;

using TLog = std::vector<std::string>;

namespace {

// Row i holds V = i and W = i * 10, so row 3 is {3, 30}. The dataset is left closed for each test
// to open when its links are ready. Source is declared after DataSet and so is destroyed first,
// while the dataset it points to still exists.
struct TSourced {
  TVecDataSet DataSet;
  TDataSource Source;
  TIntegerField* V;
  explicit TSourced(int ARows) {
    V = DataSet.AddField(u"V");
    DataSet.AddField(u"W");
    for (int i = 1; i <= ARows; ++i) DataSet.AddRow({i, i * 10});
    Source.SetDataSet(&DataSet);
  }
};

}  // namespace

TEST(DataLinks, HearEventsInOrderSingleRecordLinksBeforeGrids) {
  TSourced s(5);
  TLog log;
  TLogLink grid(log, "grid"), a(log, "a"), b(log, "b");
  grid.SetBufferCount(3);
  // The grid is attached first yet expected last, so the order checked below can't simply be the
  // order of attachment.
  grid.SetDataSource(&s.Source);
  a.SetDataSource(&s.Source);
  b.SetDataSource(&s.Source);
  int dataChanges = 0;
  s.Source.OnDataChange = [&](TObject*, TField*) { ++dataChanges; };

  s.DataSet.Open();
  EXPECT_EQ(log, (TLog{"a: active", "b: active", "grid: active"}));
  log.clear();
  s.DataSet.Next();
  s.DataSet.Edit();
  s.V->SetValue(7);
  s.DataSet.Post();
  // Every link in turn: the two single-record links, then the grid.
  auto each = [](const std::string& AWhat) { return TLog{"a: " + AWhat, "b: " + AWhat, "grid: " + AWhat}; };
  TLog expected;
  // Next moves from row 1 to row 2. The grid's three-row window already holds row 2 and shifts by
  // 0, while a one-row window must shift by 1.
  for (const TLog& part : {each("check"), TLog{"a: scroll 1", "b: scroll 1", "grid: scroll 0"},  // Next
                           each("check"), each("editing"), each("record"),                       // Edit
                           each("field V"),                                                      // the write
                           each("update"), each("check"), each("browsing"), each("change")})     // Post
    expected.insert(expected.end(), part.begin(), part.end());
  EXPECT_EQ(log, expected);
  // The handler runs per event, not per link: the scroll, record, field V and change rounds make
  // four.
  EXPECT_EQ(dataChanges, 4);

  // A scroll that shifts the ring tells every link how far its window moved.
  s.DataSet.Last();
  log.clear();
  s.DataSet.First();
  s.DataSet.MoveBy(3);
  expected.clear();
  // First puts the grid's window on rows 1 to 3. Moving by 3 reaches row 4, so that window becomes
  // 2 to 4, a shift of 1 with the active row at index 2. One-row windows shift by the full 3 and
  // stay at index 0.
  for (const TLog& part :
       {each("check"), each("change"), each("check"), TLog{"a: scroll 3", "b: scroll 3", "grid: scroll 1"}})
    expected.insert(expected.end(), part.begin(), part.end());
  EXPECT_EQ(log, expected);
  EXPECT_EQ(grid.GetActiveRecord(), 2);
  EXPECT_EQ(a.GetActiveRecord(), 0);
}

TEST(DataLinks, DisabledControlsCollapseIntoOneEventAfterTheLastEnable) {
  struct Case {
    const char* name;
    std::function<void(TVecDataSet&)> whileDisabled;
    TLog heard;
  } cases[] = {
      {"scrolls",
       [](TVecDataSet& ds) {
         // Seven moves in all, which must come out as a single change.
         for (int i = 0; i < 5; ++i) ds.Next();
         ds.Prior();
         ds.Last();
       },
       {"a: change", "grid: change"}},
      {"an edit", [](TVecDataSet& ds) { ds.Edit(); }, {"a: editing", "grid: editing", "a: change", "grid: change"}},
      {"close and open",
       [](TVecDataSet& ds) {
         // The links end up active as they began, so they hear a layout event instead of inactive
         // followed by active.
         ds.Close();
         ds.Open();
       },
       {"a: layout", "grid: layout"}},
      {"close", [](TVecDataSet& ds) { ds.Close(); }, {"a: inactive", "grid: inactive"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TSourced s(20);
    TLog log;
    TLogLink a(log, "a"), grid(log, "grid");
    grid.SetBufferCount(4);
    a.SetDataSource(&s.Source);
    grid.SetDataSource(&s.Source);
    s.DataSet.Open();
    log.clear();
    // Disabling nests: two calls need two enables, and the first enable must not release anything.
    s.DataSet.DisableControls();
    s.DataSet.DisableControls();
    EXPECT_TRUE(s.DataSet.ControlsDisabled());
    c.whileDisabled(s.DataSet);
    s.DataSet.EnableControls();
    EXPECT_TRUE(log.empty()) << "still disabled once";
    s.DataSet.EnableControls();
    EXPECT_EQ(log, c.heard);
    // The closed case is skipped because an inactive link has no window. Elsewhere the grid's
    // active index must point at the dataset's current row; at() throws if that index falls
    // outside the window.
    if (s.DataSet.GetActive()) {
      EXPECT_EQ(WindowIds(grid, s.DataSet).at(static_cast<size_t>(grid.GetActiveRecord())), s.DataSet.ActiveId());
    }
  }
}

TEST(DataLinks, RingFollowsTheLargestLinkAndKeepsTheActiveRecord) {
  TSourced s(30);
  TLog log;
  TLogLink grid(log, "grid");
  grid.SetDataSource(&s.Source);
  s.DataSet.Open();
  EXPECT_EQ(s.DataSet.GetBufferCount(), 1);
  grid.SetBufferCount(10);
  EXPECT_EQ(s.DataSet.GetBufferCount(), 10);
  s.DataSet.MoveBy(8);
  EXPECT_EQ(s.DataSet.ActiveId(), 9);
  // Row 9 sat at index 8 of rows 1 to 10. Shrinking to three rows has to slide the window to 7, 8,
  // 9, since keeping its start would lose the active row.
  grid.SetBufferCount(3);
  EXPECT_EQ(s.DataSet.ActiveId(), 9);
  EXPECT_EQ(WindowIds(grid, s.DataSet), (std::vector<int64_t>{7, 8, 9}));
  // With its only link gone, the ring falls back to one record, still on row 9.
  grid.SetDataSource(nullptr);
  EXPECT_EQ(s.DataSet.GetBufferCount(), 1);
  EXPECT_EQ(s.DataSet.ActiveId(), 9);
  EXPECT_THROW(grid.SetActiveRecord(0), EListError) << "an inactive link has no window";
}

TEST(DataLinks, DisabledSourceAndSwitchedDataSetShowTheirStates) {
  TSourced one(2), two(3);
  TLog log;
  TLogLink link(log, "l");
  link.SetDataSource(&one.Source);
  one.DataSet.Open();
  // Nothing is logged here, as the link is attached to the other source.
  two.DataSet.Open();
  one.Source.SetEnabled(false);
  one.Source.SetEnabled(true);
  one.Source.SetDataSet(&two.DataSet);  // both open: the link still sees the switch
  EXPECT_EQ(log, (TLog{"l: active", "l: inactive", "l: active", "l: inactive", "l: active"}));
  EXPECT_EQ(link.GetDataSet(), &two.DataSet);
}

TEST(DataLinks, DestroyingEitherSideLeavesNoDanglingLink) {
  TLog log;
  TLogLink link(log, "l");
  TDataSource source;
  auto dataSet = std::make_unique<TVecDataSet>();
  dataSet->AddRow({1});
  source.SetDataSet(dataSet.get());
  link.SetDataSource(&source);
  dataSet->Open();
  // The dataset dies while open. The source must forget it and the link must go inactive, though
  // the link stays attached to the source.
  dataSet.reset();
  EXPECT_EQ(source.GetDataSet(), nullptr);
  EXPECT_FALSE(link.GetActive());

  TVecDataSet other;
  other.AddRow({1});
  auto otherSource = std::make_unique<TDataSource>();
  otherSource->SetDataSet(&other);
  // Moving an inactive link to a source whose dataset is closed adds no line to the log.
  link.SetDataSource(otherSource.get());
  other.Open();
  otherSource.reset();
  EXPECT_EQ(link.GetDataSource(), nullptr);
  other.Next();  // nobody left to tell
  EXPECT_EQ(log, (TLog{"l: active", "l: inactive", "l: active", "l: inactive"}));
}

TEST(MasterDataLink, FollowsItsMasterAndReportsDisable) {
  TSourced master(3);
  TVecDataSet detail;
  detail.AddField(u"MasterV");
  detail.AddRow({1});
  TMasterDataLink link(&detail);
  int changes = 0, disables = 0;
  link.OnMasterChange = [&](TObject* sender) {
    EXPECT_EQ(sender, &link);
    ++changes;
  };
  link.OnMasterDisable = [&](TObject*) { ++disables; };
  // The name is given while the master is closed; the field itself is looked up once the master
  // opens.
  link.SetFieldNames(u"V");
  link.SetDataSource(&master.Source);
  detail.Open();
  EXPECT_EQ(changes + disables, 0) << "nothing to follow while the master is closed";

  master.DataSet.Open();
  EXPECT_EQ(link.GetFields(), (std::vector<TField*>{master.V}));
  EXPECT_EQ(changes, 1);
  master.DataSet.Next();
  EXPECT_EQ(changes, 2);
  master.DataSet.Edit();  // the whole record
  EXPECT_EQ(changes, 3);
  master.DataSet.FieldByName(u"W")->SetValue(99);
  EXPECT_EQ(changes, 3) << "not a master field";
  master.V->SetValue(99);
  EXPECT_EQ(changes, 4);
  // Cancel restores the whole record, so it counts as one change even though both V and W had been
  // written.
  master.DataSet.Cancel();
  EXPECT_EQ(changes, 5);

  // The detail posts its pending edit before the master moves.
  detail.Edit();
  detail.FieldByName(u"MasterV")->SetValue(5);
  // Moving the master makes the detail leave edit mode first, and the 5 must reach its stored row
  // rather than be dropped.
  master.DataSet.Next();
  EXPECT_EQ(detail.GetState(), TDataSetState::dsBrowse);
  EXPECT_EQ(detail.Rows[0].Cells[0], 5);

  std::vector<TDataSet*> details;
  master.DataSet.GetDetailDataSets(details);
  EXPECT_EQ(details, (std::vector<TDataSet*>{&detail}));

  master.DataSet.Close();
  EXPECT_EQ(disables, 1);
  EXPECT_TRUE(link.GetFields().empty());
  master.DataSet.Open();
  master.DataSet.SetName(u"M");
  // V exists but Nope doesn't. The list is all or nothing, so the valid field is not kept either.
  EXPECT_THROW(link.SetFieldNames(u"V;Nope"), EDatabaseError);
  EXPECT_TRUE(link.GetFields().empty());
}

TEST(MasterDataLink, CircularMasterChainsAreRefused) {
  TVecDataSet a, b, c;
  a.SetName(u"A");
  TDataSource sa, sb, sc;
  sa.SetDataSet(&a);
  sb.SetDataSet(&b);
  sc.SetDataSet(&c);
  // Master sources point upward: b follows a through sa, and c follows b through sb.
  b.SetMasterSource(&sa);  // a -> b -> c
  c.SetMasterSource(&sb);
  struct Case {
    const char* name;
    std::function<void()> link;
  } refused[] = {
      {"a follows c", [&] { a.SetMasterSource(&sc); }},
      {"a follows itself", [&] { a.SetMasterSource(&sa); }},
      {"b's master source shows c", [&] { sa.SetDataSet(&c); }},
  };
  // Each attempt would close a loop. The third does so without touching a master source: b follows
  // whatever sa shows, so showing c there makes b follow c, which already follows b.
  for (const Case& r : refused) {
    SCOPED_TRACE(r.name);
    try {
      r.link();
      ADD_FAILURE() << "accepted";
    } catch (const EDatabaseError& E) {
      EXPECT_NE(E.GetMessage().find(SCircularDataLink), String::npos);
    }
  }
  // A refused call leaves the old links in place: a still has no master and sa still shows a. The
  // cases rely on this, since they run in turn on the same objects.
  EXPECT_EQ(a.GetDataSource(), nullptr);
  EXPECT_EQ(sa.GetDataSet(), &a);
  EXPECT_FALSE(c.IsLinkedTo(&sa)) << "following masters from a never reaches c";
}
