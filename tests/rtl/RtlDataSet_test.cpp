/*
 * Exercises the dataset engine through a dataset over a plain vector of rows, so that a test can
 * compare what the engine shows with what the source holds. Most tests build a small named dataset
 * with a data source and a logging link, open it, drive it through public calls and then check
 * state, rows, active id and link log. Failures are scripted by counters and flags set just before
 * the call under test. The ring tests run once for each buffer count and also change the rows
 * behind the dataset's back. Row ids are handed out in sequence and never reused by the fixture,
 * so an id tells which row a record came from even after rows have moved.
 */
#include "RtlDataSet.h"

#include <gtest/gtest.h>

#include <functional>

#include "RtlDataSetFixture.h"
#include "RtlObjText.h"

using namespace Quonix;
using namespace Quonix::Testing;
using enum TDataSetState;

namespace {

// The message the dataset named "DS" raises for a template.
String DSMessage(const char16_t* ATemplate, TVarRecList AArgs = {}) { return u"DS: " + Format(ATemplate, AArgs); }


// Gives the ids in source order, whatever the ring currently holds; WindowIds gives the ids a link
// shows. An inserted row is recognised by its place: id 5 put before id 3 gives 1, 2, 5, 3, 4.
std::vector<int64_t> RowIds(const TVecDataSet& ADataSet) {
  std::vector<int64_t> ids;
  for (const TVecRow& row : ADataSet.Rows) ids.push_back(row.Id);
  return ids;
}

// A dataset "DS" with a value column V over rows whose V is 1..ARows (ids are the same).
struct TDataSetWithLink {
  // The member order matters: destruction runs from the bottom up, so the link goes first and
  // detaches while the log it refers to, the source and the dataset still exist.
  TVecDataSet DataSet;
  TDataSource Source;
  std::vector<std::string> Log;
  TLogLink Link{Log, "link"};
  TIntegerField* V;

  explicit TDataSetWithLink(int ARows, int ABufferCount = 1) {
    // The name becomes the "DS: " prefix of the dataset's error messages, which DSMessage expects.
    DataSet.SetName(u"DS");
    // The column and its persistent field must be added while the dataset is closed. Being
    // persistent, the field stays the same object when the dataset closes and reopens, so V can be
    // kept.
    V = DataSet.AddField(u"V");
    DataSet.FillRows(ARows);
    Source.SetDataSet(&DataSet);
    Link.SetBufferCount(ABufferCount);
    Link.SetDataSource(&Source);
  }
  int32_t Value() const { return V->GetValue().AsInteger(); }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Lifecycle and states

TEST(DataSetLifecycle, OpenAndCloseRunTheirEventsAndAbortInBeforeOpenIsSilent) {
  TDataSetWithLink t(3);
  std::vector<std::string> events;
  // The name is captured by value because it is a parameter of the outer lambda and is gone once
  // the handler has been returned; the event list outlives that call and is shared by reference.
  auto record = [&](const char* name) { return [&events, name](TDataSet*) { events.push_back(name); }; };
  t.DataSet.BeforeOpen = record("BeforeOpen");
  t.DataSet.AfterOpen = record("AfterOpen");
  t.DataSet.AfterScroll = record("AfterScroll");
  t.DataSet.BeforeClose = record("BeforeClose");
  t.DataSet.AfterClose = record("AfterClose");
  t.DataSet.Open();
  t.DataSet.Close();
  EXPECT_EQ(events, (std::vector<std::string>{"BeforeOpen", "AfterOpen", "AfterScroll", "BeforeClose", "AfterClose"}));
  EXPECT_EQ(t.Log, (std::vector<std::string>{"link: active", "link: inactive"}));

  t.DataSet.BeforeOpen = [](TDataSet*) { Abort(); };
  EXPECT_THROW(t.DataSet.Open(), EAbort);
  EXPECT_EQ(t.DataSet.GetState(), dsInactive);
  // Still the one call from the first Open: the abort left before the cursor was touched.
  EXPECT_EQ(t.DataSet.InternalOpenCalls, 1);
}

TEST(DataSetLifecycle, AsynchronousOpenCompletesOrFails) {
  // Each case is one way for a pending open to end. They share the same checks, which differ only
  // by whether the dataset ends up open.
  struct Case {
    const char* name;
    std::function<void(TVecDataSet&)> finish;
    bool opens;
  } cases[] = {
      {"completes", [](TVecDataSet& ds) { ds.OpenCursorComplete(); }, true},
      {"fails while completing",
       [](TVecDataSet& ds) {
         // The failure is switched on only now, after Open has returned, so the error comes out of
         // the completion call and not out of Open.
         ds.FailInternalOpen = true;
         EXPECT_THROW(ds.OpenCursorComplete(), EDatabaseError);
       },
       false},
      {"reported failed by the descendant", [](TVecDataSet& ds) { ds.FailAsyncOpen(); }, false},
      {"abandoned by Close", [](TVecDataSet& ds) { ds.Close(); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TDataSetWithLink t(3);
    int afterOpen = 0, closeEvents = 0;
    t.DataSet.AfterOpen = [&](TDataSet*) { ++afterOpen; };
    t.DataSet.BeforeClose = t.DataSet.AfterClose = [&](TDataSet*) { ++closeEvents; };
    t.DataSet.AsyncOpen = true;
    t.DataSet.Open();
    EXPECT_EQ(t.DataSet.GetState(), dsOpening);
    EXPECT_FALSE(t.DataSet.GetActive());
    EXPECT_FALSE(t.Link.GetActive()) << "links wait for the open to finish";
    EXPECT_EQ(afterOpen, 0);

    c.finish(t.DataSet);
    EXPECT_EQ(t.DataSet.GetState(), c.opens ? dsBrowse : dsInactive);
    EXPECT_EQ(afterOpen, c.opens ? 1 : 0);
    // An open that never finished has nothing to announce as closed, so neither close event runs,
    // even in the case that ends it with Close.
    EXPECT_EQ(closeEvents, 0);
    EXPECT_EQ(t.Link.GetActive(), c.opens);
    // ActiveId gives 0 when there is no active buffer. Row ids start at 1, so 0 can't be mistaken
    // for a row.
    EXPECT_EQ(t.DataSet.ActiveId(), c.opens ? 1 : 0);
    EXPECT_EQ(t.DataSet.InternalCloseCalls, c.opens ? 0 : 1) << "a failed open still closes the cursor";
    t.DataSet.OpenCursorComplete();  // late completion after failure or success: nothing
    EXPECT_EQ(t.DataSet.GetState(), c.opens ? dsBrowse : dsInactive);
  }
}

TEST(DataSetLifecycle, FailingSynchronousOpenLeavesTheDataSetClosed) {
  TDataSetWithLink t(3);
  t.DataSet.FailInternalOpen = true;
  EXPECT_EQ(DatabaseErrorOf([&] { t.DataSet.Open(); }), u"DS: open failed");
  EXPECT_EQ(t.DataSet.GetState(), dsInactive);
  // The fixture raises before it marks its cursor open, and InternalClose is called all the same.
  // A descendant's InternalClose must therefore cope with an InternalOpen that stopped halfway.
  EXPECT_EQ(t.DataSet.InternalCloseCalls, 1);
  EXPECT_EQ(t.DataSet.GetBufferCount(), 0);
  // The link heard neither "active" nor "inactive": it is told nothing of an open that fails.
  EXPECT_TRUE(t.Log.empty());
}

TEST(DataSetLifecycle, InitFieldDefsOpensForInformationOnly) {
  TVecDataSet ds;
  ds.InitFieldDefs();
  EXPECT_EQ(ds.InitFieldDefsCalls, 1);
  EXPECT_EQ(ds.InternalOpenCalls, 0);
  // InternalClose runs here without any InternalOpen before it, because the information-only open
  // reads the definitions and then closes the cursor as usual.
  EXPECT_EQ(ds.InternalCloseCalls, 1);
  EXPECT_EQ(ds.GetState(), dsInactive);

  ds.Open();
  ds.InitFieldDefs();
  // The open and the second request add only one more reading between them, and the counts below
  // show that the open cursor is used as it is, without another open or close.
  EXPECT_EQ(ds.InitFieldDefsCalls, 2);
  EXPECT_EQ(ds.InternalOpenCalls, 1);
  EXPECT_EQ(ds.InternalCloseCalls, 1);
}

TEST(DataSetLifecycle, StreamedActiveOpensInLoaded) {
  struct Case {
    bool failing, designing, raises;
  } cases[] = {{false, false, false}, {true, false, true}, {true, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "failing " << c.failing << " designing " << c.designing);
    int shown = 0;
    // The handler stands in for the application's error display, so the test can count the errors
    // shown to the user apart from those raised to the caller.
    TApplicationExceptionHandler previous = SetApplicationExceptionHandler([&](const Exception&) { ++shown; });
    TVecDataSet ds;
    ds.SetDesigning(c.designing);
    ds.FailInternalOpen = c.failing;
    ds.BeginReading();
    ds.SetActive(true);
    EXPECT_EQ(ds.GetState(), dsInactive) << "only recorded while reading";
    ds.EndReading();
    // Outside the designer a failed open is raised out of Loaded. In the designer it is only
    // shown, so that the component still loads.
    if (c.raises)
      EXPECT_THROW(ds.Loaded(), EDatabaseError);
    else
      ds.Loaded();
    // The handler is global and refers to the local counter, so the former one goes back before
    // the counter leaves scope.
    SetApplicationExceptionHandler(previous);
    EXPECT_EQ(ds.GetActive(), !c.failing);
    EXPECT_EQ(shown, c.designing ? 1 : 0);
    ds.Close();
    ds.Loaded();  // the streamed value was used up
    EXPECT_FALSE(ds.GetActive());
  }
}

TEST(DataSetLifecycle, DesignerClosesForAChangeAndReopens) {
  TDataSetWithLink t(3);
  auto designer = std::make_unique<TDataSetDesigner>(&t.DataSet);
  EXPECT_EQ(t.DataSet.GetDesigner(), designer.get());
  t.DataSet.Open();
  designer->BeginDesign();
  // Calls nest: the first closes the dataset, and only the EndDesign that matches it opens the
  // dataset again.
  designer->BeginDesign();
  EXPECT_FALSE(t.DataSet.GetActive());
  designer->EndDesign();
  EXPECT_FALSE(t.DataSet.GetActive()) << "nested";
  designer->EndDesign();
  EXPECT_TRUE(t.DataSet.GetActive());
  designer.reset();
  EXPECT_EQ(t.DataSet.GetDesigner(), nullptr);
}

TEST(DataSetStates, WrongStatesRaiseTheHostMessages) {
  TDataSetWithLink t(1);
  // A second dataset with the same name, so that the case needing no rows produces the same
  // message prefix as the others.
  TVecDataSet empty;
  empty.SetName(u"DS");
  empty.AddField(u"V");
  // The cases run in order on shared datasets and depend on it: the first needs the dataset
  // closed, the second opens it for those that follow, and the read-only switch comes last because
  // it would refuse later edits.
  struct Case {
    const char* name;
    std::function<void()> action;
    String message;
  } cases[] = {
      {"edit closed", [&] { t.DataSet.Edit(); }, DSMessage(SDataSetClosed)},
      {"open a field list",
       [&] {
         t.DataSet.Open();
         // The field is refused as it joins the open dataset, before its column is added, so the
         // layout used by the next cases is unchanged.
         t.DataSet.AddField(u"W");
       },
       DSMessage(SDataSetOpen)},
      {"post in browse", [&] { t.DataSet.Post(); }, DSMessage(SNotEditing)},
      {"write in browse", [&] { t.V->SetValue(5); }, DSMessage(SNotEditing)},
      {"missing field", [&] { t.DataSet.FieldByName(u"Nope"); }, DSMessage(SFieldNotFound, {u"Nope"})},
      {"delete on empty",
       [&] {
         empty.Open();
         empty.Delete();
       },
       DSMessage(SDataSetEmpty)},
      {"edit read-only",
       [&] {
         t.DataSet.ReadOnlyDataSet = true;
         t.DataSet.Edit();
       },
       DSMessage(SDataSetReadOnly)},
  };
  for (const Case& c : cases) EXPECT_EQ(DatabaseErrorOf(c.action), c.message) << c.name;
  // None of the refused calls moved the dataset out of browsing.
  EXPECT_EQ(t.DataSet.GetState(), dsBrowse);
}

TEST(DataSetStates, TemporaryStatesKeepModifiedAsideAndSilenceLinks) {
  TDataSetWithLink t(2);
  t.DataSet.Open();
  t.DataSet.Edit();
  t.V->SetValue(7);
  ASSERT_TRUE(t.DataSet.GetModified());
  t.Log.clear();

  // The call returns the state it replaces, and the caller must hand that back to RestoreState.
  // Pairs nest and are undone in reverse order: here dsEdit, then dsSetKey, then dsCalcFields, and
  // back.
  TDataSetState outer = t.DataSet.SetTempState(dsSetKey);
  EXPECT_EQ(outer, dsEdit);
  EXPECT_FALSE(t.DataSet.GetModified());
  // In dsSetKey the fixture sends field writes to the active record, so this write is accepted and
  // sets the flag that belongs to the temporary state.
  t.V->SetValue(8);
  EXPECT_TRUE(t.DataSet.GetModified()) << "the key edit's own Modified";
  TDataSetState key = t.DataSet.SetTempState(dsCalcFields);
  EXPECT_FALSE(t.DataSet.GetModified());
  t.DataSet.RestoreState(key);
  EXPECT_EQ(t.DataSet.GetState(), dsSetKey);
  EXPECT_TRUE(t.DataSet.GetModified());
  t.DataSet.RestoreState(outer);
  EXPECT_EQ(t.DataSet.GetState(), dsEdit);
  EXPECT_TRUE(t.DataSet.GetModified()) << "the outer edit is still modified";
  EXPECT_TRUE(t.Log.empty()) << "links hear nothing of temporary states";
}

// ---------------------------------------------------------------------------------------------
// The ring, with one buffer and with ten

class DataSetRing : public testing::TestWithParam<int> {
 protected:
  // Twenty rows exceed both ring sizes, so the window has to scroll with one buffer as well as
  // with ten.
  TDataSetWithLink T{20, GetParam()};

  // The window is a run of consecutive rows of the source, as long as the ring allows (AFull) or
  // shorter, with the active record inside.
  void ExpectWindowConsistent(int64_t AActiveId, bool AFull = true) {
    // Reading the window makes each of its records active in turn and then puts the link's active
    // record back, so the checks below still see the original position.
    std::vector<int64_t> window = WindowIds(T.Link, T.DataSet);
    std::vector<int64_t> rows = RowIds(T.DataSet);
    // A ring can't be fuller than the source: ten buffers over six rows give a window of six.
    size_t full = std::min<size_t>(static_cast<size_t>(GetParam()), rows.size());
    if (AFull)
      ASSERT_EQ(window.size(), full);
    else
      ASSERT_LE(window.size(), full);
    // Needs a window with at least one record, so the helper is not for an empty dataset.
    auto start = std::find(rows.begin(), rows.end(), window.front());
    // Guards the comparison below, which reads as many rows from start as the window has. It also
    // fails when the first id is not in the source at all, since start is then the end.
    ASSERT_GE(rows.end() - start, static_cast<ptrdiff_t>(window.size()));
    EXPECT_TRUE(std::equal(window.begin(), window.end(), start)) << "window of consecutive rows";
    EXPECT_EQ(T.DataSet.ActiveId(), AActiveId);
    EXPECT_EQ(window.at(static_cast<size_t>(T.Link.GetActiveRecord())), AActiveId);
  }
};

TEST_P(DataSetRing, MovesToBothEndsAndPastThem) {
  T.DataSet.Open();
  EXPECT_EQ(T.DataSet.GetBufferCount(), GetParam());
  enum class Op { First, Last, MoveBy };
  // Each step starts where the one before it stopped. moved is the signed distance really covered:
  // from id 2 a move by 25 covers 18 and stops at id 20 with EOF set; from id 15 a move by -30
  // covers -14 and stops at id 1 with BOF set. Moving away from an end clears its flag.
  struct Step {
    Op op;
    int distance, moved;
    int64_t id;
    bool bof, eof;
  } steps[] = {
      {Op::First, 0, 0, 1, true, false},       {Op::MoveBy, 1, 1, 2, false, false},
      {Op::MoveBy, 25, 18, 20, false, true},   {Op::MoveBy, 1, 0, 20, false, true},
      {Op::MoveBy, -5, -5, 15, false, false},  {Op::MoveBy, -30, -14, 1, true, false},
      {Op::MoveBy, -1, 0, 1, true, false},     {Op::Last, 0, 0, 20, false, true},
      {Op::MoveBy, -12, -12, 8, false, false}, {Op::MoveBy, 3, 3, 11, false, false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << "to id " << s.id);
    int moved = 0;
    if (s.op == Op::First) T.DataSet.First();
    if (s.op == Op::Last) T.DataSet.Last();
    if (s.op == Op::MoveBy) moved = T.DataSet.MoveBy(s.distance);
    EXPECT_EQ(moved, s.moved);
    EXPECT_EQ(T.DataSet.GetBOF(), s.bof);
    EXPECT_EQ(T.DataSet.GetEOF(), s.eof);
    ExpectWindowConsistent(s.id);
    EXPECT_EQ(T.Value(), s.id);
  }
}

TEST_P(DataSetRing, ResyncFollowsRowsThatVanishOrAppear) {
  T.DataSet.Open();
  T.DataSet.SetRecNo(10);
  ExpectWindowConsistent(10);
  // Ten buffers put the active record at index (10 - 1) / 2 = 4, with four records before it and
  // five after; a single buffer gives index 0.
  EXPECT_EQ(T.Link.GetActiveRecord(), (GetParam() - 1) / 2) << "centred";

  // Rows before the active one vanish: it stays. Then it vanishes with the row after it: the next
  // row takes its place.
  auto vanish = [&](std::initializer_list<int64_t> AIds) {
    // Filling the window can leave the source cursor on another row, so it is first put on the
    // active record while that row still exists. Once the row is gone, the remembered position is
    // all that tells where its neighbours are.
    T.DataSet.UpdateCursorPos();
    // The position is looked up anew for each id, as every erased row shifts those after it.
    for (int64_t id : AIds) T.DataSet.Rows.erase(T.DataSet.Rows.begin() + T.DataSet.IndexOfId(id));
  };
  vanish({8, 9});
  T.DataSet.Resync({});
  ExpectWindowConsistent(10);
  // Id 10 now stands at index 7, after ids 1 to 7. With 10 and 11 erased, the cursor keeps index 7
  // but has no row of its own, so reading the current row fails and reading the next one gives id
  // 12, which slid into that place.
  vanish({10, 11});
  T.DataSet.Resync({});
  ExpectWindowConsistent(12);

  // An exact resync insists on the record.
  vanish({12});
  EXPECT_EQ(DatabaseErrorOf([&] { T.DataSet.Resync({TResyncModeItem::rmExact}); }), DSMessage(SRecordNotFound));
  // The refused resync did not lose the place: without the exact mode the next row, id 13, is
  // taken.
  T.DataSet.Resync({});
  ExpectWindowConsistent(13);

  // Rows appear before it and at the end.
  T.DataSet.UpdateCursorPos();
  for (int i = 0; i < 3; ++i) {
    // The index of id 13 is searched in every round because the previous insertion moved it. The
    // rounds use ids in pairs, one before id 13 and one at the end: 21 and 22, 23 and 24, 25 and
    // 26.
    T.DataSet.Rows.insert(T.DataSet.Rows.begin() + T.DataSet.IndexOfId(13), TVecRow{T.DataSet.NextId++, {0}});
    T.DataSet.AddRow({0});
  }
  T.DataSet.Resync({TResyncModeItem::rmExact, TResyncModeItem::rmCenter});
  ExpectWindowConsistent(13);
  EXPECT_EQ(T.Link.GetActiveRecord(), (GetParam() - 1) / 2);
  T.DataSet.Last();
  ExpectWindowConsistent(T.DataSet.Rows.back().Id);

  // All rows vanish.
  T.DataSet.Rows.clear();
  // With no row at, after or before the cursor, the window is emptied, and BOF and EOF are both
  // true.
  T.DataSet.Resync({});
  EXPECT_TRUE(T.DataSet.IsEmpty());
  EXPECT_TRUE(T.DataSet.GetBOF() && T.DataSet.GetEOF());
  EXPECT_EQ(T.Link.GetRecordCount(), 0);
}

TEST_P(DataSetRing, WindowGrowsOverRowsThatAppearBehindIt) {
  // Cuts the source to ids 1 to 3 before opening but leaves the id counter alone, so the rows
  // added later get ids from 21 on.
  T.DataSet.Rows.resize(3);
  T.DataSet.Open();
  for (int i = 0; i < 3; ++i) T.DataSet.AddRow({0});
  // From the first row, four steps reach index 4, the second of the added rows, although the
  // window was filled when only three rows existed.
  EXPECT_EQ(T.DataSet.MoveBy(4), 4);
  ExpectWindowConsistent(T.DataSet.Rows[4].Id, false);  // the ring reads rows as it reaches them
  EXPECT_EQ(T.DataSet.MoveBy(-4), -4);
  ExpectWindowConsistent(1, false);
}

TEST_P(DataSetRing, BookmarksStayValidAcrossOtherDeletionsAndCompareByPosition) {
  T.DataSet.Open();
  auto bookmarkAt = [&](int ARecNo) {
    T.DataSet.SetRecNo(ARecNo);
    return T.DataSet.GetBookmark();
  };
  TBookmark b3 = bookmarkAt(3), b5 = bookmarkAt(5), b8 = bookmarkAt(8);
  T.DataSet.SetRecNo(5);
  T.DataSet.Delete();
  // Record numbers count the rows as they are now. Deleting the fifth row leaves the third in
  // place, and Next then reaches id 4.
  T.DataSet.SetRecNo(3);
  T.DataSet.Next();
  T.DataSet.Delete();  // id 4
  EXPECT_TRUE(T.DataSet.BookmarkValid(b3));
  EXPECT_FALSE(T.DataSet.BookmarkValid(b5));
  // The answer depends on where the rows stand, not on the bookmark bytes. After the two deletions
  // id 3 is at index 2 and id 8 at index 5.
  EXPECT_EQ(T.DataSet.CompareBookmarks(b3, b8), -1);
  EXPECT_EQ(T.DataSet.CompareBookmarks(b8, b3), 1);
  EXPECT_EQ(T.DataSet.CompareBookmarks(b8, b8), 0);
  EXPECT_EQ(T.DataSet.CompareBookmarks(b8, TBookmark()), -1) << "empty sorts last";
  EXPECT_EQ(T.DataSet.CompareBookmarks(TBookmark(), b8), 1);

  T.DataSet.First();
  T.DataSet.GotoBookmark(b8);
  ExpectWindowConsistent(8);
  EXPECT_EQ(DatabaseErrorOf([&] { T.DataSet.GotoBookmark(b5); }), DSMessage(SRecordNotFound));

  // The descendant may change the bookmark size while open; older bookmarks are refused, never
  // read past their end.
  T.DataSet.SetBookmarkSize(16);
  // The row of b3 still exists; the bookmark is refused for its 8 bytes alone, before any search
  // for the row.
  EXPECT_EQ(DatabaseErrorOf([&] { T.DataSet.GotoBookmark(b3); }), DSMessage(SInvalidBookmark, {8, 16}));
  EXPECT_EQ(T.DataSet.GetBookmark().size(), 16u);
}

// With one buffer each move replaces the only record held; with ten, short moves can stay inside
// the window and long ones must scroll it.
INSTANTIATE_TEST_SUITE_P(Buffers, DataSetRing, testing::Values(1, 10));

// ---------------------------------------------------------------------------------------------
// Editing

TEST(DataSetEditing, RequiredFieldIsRefusedAndFocused) {
  TDataSetWithLink t(0);
  TIntegerField* name = t.DataSet.AddField(u"Name", true);
  t.DataSet.Open();
  t.DataSet.Insert();
  t.V->SetValue(1);
  EXPECT_EQ(DatabaseErrorOf([&] { t.DataSet.Post(); }), DSMessage(SFieldRequired, {u"Name"}));
  EXPECT_EQ(t.DataSet.GetState(), dsInsert) << "the record stays for correction";
  // The link notes the field it is asked to focus and clears the caller's pointer, which marks the
  // request as handled.
  EXPECT_EQ(t.Link.FocusedField, name);
  name->SetValue(2);
  t.DataSet.Post();
  ASSERT_EQ(t.DataSet.Rows.size(), 1u);
  // Cells follow the order in which the columns were declared: V, then Name.
  EXPECT_EQ(t.DataSet.Rows[0].Cells, (std::vector<TCell>{1, 2}));
}

TEST(DataSetEditing, ErrorEventsDecideFailAbortOrRetry) {
  struct Case {
    TDataAction action;
    bool aborts, fails;
  } cases[] = {
      {TDataAction::daFail, false, true}, {TDataAction::daAbort, true, false}, {TDataAction::daRetry, false, false}};
  for (const Case& c : cases) {
    for (const char* op : {"post", "delete", "edit"}) {
      SCOPED_TRACE(testing::Message() << op << " " << Utf8Encode(GetEnumName(c.action)));
      // A fresh dataset for each pair of action and operation, because a finished delete or post
      // changes the rows. Next makes id 2 the active record.
      TDataSetWithLink t(3);
      t.DataSet.Open();
      t.DataSet.Next();
      int calls = 0;
      auto handler = [&](TDataSet* ds, EDatabaseError& E, TDataAction& A) {
        ++calls;
        EXPECT_EQ(ds, &t.DataSet);
        EXPECT_EQ(E.GetMessage(), u"DS: injected failure");
        A = c.action;
      };
      std::function<void()> run;
      std::string kind(op);
      if (kind == "post") {
        t.DataSet.OnPostError = handler;
        t.DataSet.Edit();
        t.V->SetValue(42);
        // Exactly one post fails. With daRetry the second attempt therefore succeeds, which is why
        // the handler count below is 1 for every action.
        t.DataSet.FailPosts = 1;
        run = [&] { t.DataSet.Post(); };
      } else if (kind == "delete") {
        t.DataSet.OnDeleteError = handler;
        t.DataSet.FailDeletes = 1;
        run = [&] { t.DataSet.Delete(); };
      } else {
        t.DataSet.OnEditError = handler;
        t.DataSet.FailEdits = 1;
        run = [&] { t.DataSet.Edit(); };
      }
      // Taken after the setup, so it is dsEdit for a post and dsBrowse for the other operations.
      TDataSetState before = t.DataSet.GetState();
      if (c.aborts)
        EXPECT_THROW(run(), EAbort);
      else if (c.fails)
        EXPECT_THROW(run(), EDatabaseError);
      else
        run();
      EXPECT_EQ(calls, 1);
      bool done = !c.aborts && !c.fails;
      if (kind == "post") {
        EXPECT_EQ(t.DataSet.GetState(), done ? dsBrowse : before);
        // The edit works on the buffer's copy of the cells, so 42 reaches the source only when the
        // post succeeds; otherwise the row still holds 2.
        EXPECT_EQ(t.DataSet.Rows[1].Cells[0], done ? 42 : 2);
      } else if (kind == "delete") {
        EXPECT_EQ(t.DataSet.Rows.size(), done ? 2u : 3u);
        // After a successful delete of id 2, the row behind it, id 3, becomes the active one.
        EXPECT_EQ(t.DataSet.ActiveId(), done ? 3 : 2);
      } else {
        EXPECT_EQ(t.DataSet.GetState(), done ? dsEdit : dsBrowse);
      }
    }
  }
}

TEST(DataSetEditing, AbortInABeforeEventIsSilentAndChangesNothing) {
  struct Case {
    const char* name;
    // A pointer to the event member lets the table name which event aborts; it is applied to each
    // case's own dataset below.
    TDataSetNotifyEvent TDataSet::*event;
    std::function<void(TDataSetWithLink&)> action;
    TDataSetState state;
  } cases[] = {
      {"BeforeEdit", &TDataSet::BeforeEdit, [](TDataSetWithLink& t) { t.DataSet.Edit(); }, dsBrowse},
      {"BeforeInsert", &TDataSet::BeforeInsert, [](TDataSetWithLink& t) { t.DataSet.Insert(); }, dsBrowse},
      {"BeforeDelete", &TDataSet::BeforeDelete, [](TDataSetWithLink& t) { t.DataSet.Delete(); }, dsBrowse},
      {"BeforePost", &TDataSet::BeforePost,
       [](TDataSetWithLink& t) {
         t.DataSet.Edit();
         t.V->SetValue(9);
         t.DataSet.Post();
       },
       dsEdit},
      {"BeforeCancel", &TDataSet::BeforeCancel,
       [](TDataSetWithLink& t) {
         t.DataSet.Edit();
         t.DataSet.Cancel();
       },
       dsEdit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int shown = 0, errorEvents = 0;
    TApplicationExceptionHandler previous = SetApplicationExceptionHandler([&](const Exception&) { ++shown; });
    TDataSetWithLink t(3);
    t.DataSet.Open();
    t.DataSet.OnEditError = t.DataSet.OnPostError =
        t.DataSet.OnDeleteError = [&](TDataSet*, EDatabaseError&, TDataAction&) { ++errorEvents; };
    // Set after Open, so that only the action under test meets the abort.
    t.DataSet.*c.event = [](TDataSet*) { Abort(); };
    EXPECT_THROW(c.action(t), EAbort);
    SetApplicationExceptionHandler(previous);
    EXPECT_EQ(t.DataSet.GetState(), c.state);
    EXPECT_EQ(t.DataSet.Rows.size(), 3u);
    // This holds for the BeforePost case too: the 9 is only in the record buffer, and the post
    // never reached the source.
    EXPECT_EQ(t.DataSet.Rows[0].Cells[0], 1);
    EXPECT_EQ(t.DataSet.ActiveId(), 1);
    EXPECT_EQ(shown + errorEvents, 0);
  }
}

TEST(DataSetEditing, CancelRestoresTheRecordAndTheWindow) {
  TDataSetWithLink t(6, 4);
  t.DataSet.Open();
  t.DataSet.MoveBy(2);
  std::vector<int64_t> window = WindowIds(t.Link, t.DataSet);
  t.DataSet.Edit();
  t.V->SetValue(99);
  t.DataSet.Cancel();
  EXPECT_EQ(t.Value(), 3);
  EXPECT_EQ(t.DataSet.Rows[2].Cells[0], 3);

  // An insert takes a place in the full ring of four and pushes a record out, so cancelling has to
  // bring back the earlier window, ids and order included, as well as the active record.
  t.DataSet.Insert();
  t.V->SetValue(50);
  t.DataSet.Cancel();
  EXPECT_EQ(t.DataSet.ActiveId(), 3);
  EXPECT_EQ(WindowIds(t.Link, t.DataSet), window);
  EXPECT_EQ(t.DataSet.Rows.size(), 6u);
}

TEST(DataSetEditing, InsertGoesBeforeTheCurrentRecordAndAppendAtTheEnd) {
  TDataSetWithLink t(4, 3);
  t.DataSet.Open();
  t.DataSet.MoveBy(2);  // id 3
  t.DataSet.Insert();
  t.V->SetValue(30);
  t.DataSet.Post();
  // The new record is placed by the bookmark of the record it was inserted at. Id 3 stands at
  // index 2, so the new row, id 5, goes in there and becomes record number 3.
  EXPECT_EQ(RowIds(t.DataSet), (std::vector<int64_t>{1, 2, 5, 3, 4}));
  EXPECT_EQ(t.DataSet.ActiveId(), 5);
  EXPECT_EQ(t.DataSet.GetRecNo(), 3);
  EXPECT_EQ(WindowIds(t.Link, t.DataSet), (std::vector<int64_t>{1, 2, 5}));

  // Starting from the first record shows that Append ignores the current position.
  t.DataSet.First();
  t.DataSet.Append();
  t.V->SetValue(40);
  t.DataSet.Post();
  EXPECT_EQ(RowIds(t.DataSet), (std::vector<int64_t>{1, 2, 5, 3, 4, 6}));
  EXPECT_EQ(t.DataSet.ActiveId(), 6);
  EXPECT_EQ(WindowIds(t.Link, t.DataSet), (std::vector<int64_t>{3, 4, 6}));

  TVecDataSet empty;
  TIntegerField* v = empty.AddField(u"V");
  empty.Open();
  empty.Edit();  // an empty dataset inserts
  EXPECT_EQ(empty.GetState(), dsInsert);
  v->SetValue(1);
  empty.Post();
  EXPECT_EQ(empty.Rows.size(), 1u);
  EXPECT_FALSE(empty.IsEmpty());
}

TEST(DataSetEditing, FailingNewRecordEventDropsTheInsert) {
  TDataSetWithLink t(3);
  t.DataSet.Open();
  t.DataSet.Next();
  // The event runs when the insert has already begun, so the engine must undo it: the dataset
  // returns to browsing on id 2, where it stood.
  t.DataSet.OnNewRecord = [](TDataSet*) { DatabaseError(u"no default"); };
  EXPECT_THROW(t.DataSet.Insert(), EDatabaseError);
  EXPECT_EQ(t.DataSet.GetState(), dsBrowse);
  EXPECT_EQ(t.DataSet.ActiveId(), 2);
}

TEST(DataSetEditing, DeletingTheLastRowShowsTheNewLastAndThenNothing) {
  TDataSetWithLink t(2, 5);
  t.DataSet.Open();
  t.DataSet.Last();
  t.DataSet.Delete();
  EXPECT_EQ(t.DataSet.ActiveId(), 1);
  EXPECT_EQ(WindowIds(t.Link, t.DataSet), (std::vector<int64_t>{1}));
  t.DataSet.Delete();
  EXPECT_TRUE(t.DataSet.IsEmpty());
  EXPECT_TRUE(t.DataSet.GetBOF());
  EXPECT_TRUE(t.DataSet.GetEOF());
  EXPECT_EQ(t.DataSet.ActiveBuffer(), nullptr);
  // Without a buffer GetData only asks whether there is a value; with no active record there is
  // none.
  EXPECT_FALSE(t.V->GetData(nullptr, 0));
}

TEST(DataSetEditing, CheckBrowseModePostsChangesAndCancelsTheRest) {
  struct Case {
    const char* name;
    std::function<void(TDataSetWithLink&)> setup;
    // The ids expected in the source afterwards. A modified insert on the first record gives 3, 1,
    // 2, so the first value checked is then that of the new row.
    std::vector<int64_t> rows;
    int32_t firstValue;
    const char* event;
  } cases[] = {
      {"modified edit",
       [](TDataSetWithLink& t) {
         t.DataSet.Edit();
         t.V->SetValue(10);
       },
       {1, 2},
       10,
       "AfterPost"},
      {"unmodified edit", [](TDataSetWithLink& t) { t.DataSet.Edit(); }, {1, 2}, 1, "AfterCancel"},
      {"unmodified insert", [](TDataSetWithLink& t) { t.DataSet.Insert(); }, {1, 2}, 1, "AfterCancel"},
      {"modified insert",
       [](TDataSetWithLink& t) {
         t.DataSet.Insert();
         t.V->SetValue(10);
       },
       {3, 1, 2},
       10,
       "AfterPost"},
      {"filter change",
       [](TDataSetWithLink& t) {
         t.DataSet.Edit();
         t.V->SetValue(10);
         // Changing the filter during a modified edit must not lose the edit: the change ends up
         // posted, not cancelled.
         t.DataSet.SetFiltered(true);
       },
       {1, 2},
       10,
       "AfterPost"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TDataSetWithLink t(2);
    std::string last;
    t.DataSet.AfterPost = [&](TDataSet*) { last = "AfterPost"; };
    t.DataSet.AfterCancel = [&](TDataSet*) { last = "AfterCancel"; };
    t.DataSet.Open();
    c.setup(t);
    t.Log.clear();
    t.DataSet.CheckBrowseMode();
    EXPECT_EQ(t.DataSet.GetState(), dsBrowse);
    EXPECT_EQ(RowIds(t.DataSet), c.rows);
    EXPECT_EQ(t.DataSet.Rows[0].Cells[0], c.firstValue);
    EXPECT_EQ(last, c.event);
  }
}

TEST(DataSetEditing, RefreshRereadsTheSource) {
  TDataSetWithLink t(3);
  int before = 0, after = 0;
  t.DataSet.BeforeRefresh = [&](TDataSet*) { ++before; };
  t.DataSet.AfterRefresh = [&](TDataSet*) { ++after; };
  t.DataSet.Open();
  t.DataSet.Next();
  t.DataSet.Rows[1].Cells[0] = 20;
  // The field reads the copy of the cells made when the record was fetched, so the change in the
  // source is invisible until Refresh fetches it again.
  EXPECT_EQ(t.Value(), 2);
  t.DataSet.Refresh();
  EXPECT_EQ(t.Value(), 20);
  EXPECT_EQ(before + after, 2);
}

// ---------------------------------------------------------------------------------------------
// Fields and record buffers

TEST(DataSetFields, FieldValuesReadAndWriteSeveralFields) {
  TVecDataSet ds;
  ds.SetName(u"DS");
  ds.AddField(u"A");
  ds.AddField(u"B");
  ds.AddRow({1, std::nullopt});
  ds.Open();
  // A single name gives the plain value, and case is ignored. Several names give an array of
  // values in the order of the list, with spaces around the names dropped.
  EXPECT_EQ(ds.GetFieldValues(u"a").AsInteger(), 1);
  Variant both = ds.GetFieldValues(u"A; B");
  ASSERT_TRUE(VarIsArray(both));
  EXPECT_EQ(VarArrayGet(both, 0).AsInteger(), 1);
  EXPECT_TRUE(VarArrayGet(both, 1).IsNull());
  ds.Edit();
  // Values pair with the names as listed, not with the column order: B gets 4 and A gets 3, so the
  // row becomes 3, 4.
  ds.SetFieldValues(u"B;A", VarArrayOf({Variant(4), Variant(3)}));
  ds.Post();
  EXPECT_EQ(ds.Rows[0].Cells, (std::vector<TCell>{3, 4}));
  EXPECT_EQ(DatabaseErrorOf([&] { ds.GetFieldValues(u"A;Nope"); }), DSMessage(SFieldNotFound, {u"Nope"}));
}

TEST(DataSetFields, CalculatedAreaBeyond64KiBIsAllocatedWhole) {
  TDataSetWithLink t(3, 3);
  // A wide calculated text puts the next field's value past 64 KiB into the area.
  t.DataSet.AddPersistent<TStringField>(u"Wide", TFieldKind::fkCalculated)->SetSize(30000);
  auto* c = t.DataSet.AddPersistent<TIntegerField>(u"C", TFieldKind::fkCalculated);
  int calcs = 0;
  t.DataSet.OnCalcFields = [&](TDataSet*) {
    ++calcs;
    c->SetValue(t.Value() * 2);
  };
  t.DataSet.Open();
  // At three bytes a character plus the terminator, the wide text alone takes 90001 bytes, so an
  // offset kept in 16 bits would wrap.
  EXPECT_GT(c->GetOffset(), size_t{65536});
  // Each record's result is stored in its own buffer; a wrong buffer size or offset would show as
  // another record's value or as garbage.
  for (int32_t v = 1; v <= 3; ++v, t.DataSet.Next()) EXPECT_EQ(c->GetValue().AsInteger(), v * 2);

  // A change recomputes the current record while AutoCalcFields is on.
  t.DataSet.First();
  t.DataSet.Edit();
  t.V->SetValue(10);
  EXPECT_EQ(c->GetValue().AsInteger(), 20);
  t.DataSet.SetAutoCalcFields(false);
  t.V->SetValue(11);
  // V is 11 now, but C keeps the 20 computed from 10, as nothing recalculates it.
  EXPECT_EQ(c->GetValue().AsInteger(), 20);
  t.DataSet.Cancel();
  EXPECT_GT(calcs, 0);
}

TEST(DataSetFields, RecordBufferLayoutBeyondTheLimitRaises) {
  TDataSetWithLink t(3);
  // Three bytes a character and the terminator fill the limit; the null flag passes it.
  t.DataSet.AddPersistent<TStringField>(u"Huge", TFieldKind::fkCalculated)
      ->SetSize(static_cast<int>((C_MaxRecordBufferSize - 1) / 3));
  EXPECT_EQ(DatabaseErrorOf([&] { t.DataSet.Open(); }),
            DSMessage(SRecordBufferTooLarge, {static_cast<int64_t>(C_MaxRecordBufferSize)}));
  EXPECT_EQ(t.DataSet.GetState(), dsInactive);
  // The refusal comes out of Open, not out of SetSize, and the cursor is closed again as after any
  // failed open.
  EXPECT_EQ(t.DataSet.InternalCloseCalls, 1);
}

TEST(DataSetFields, FieldsOutliveTheirDataSetAndLeaveItWhenFreed) {
  TComponent form;
  auto* ds = new TVecDataSet(&form);
  TIntegerField* v = ds->AddField(u"V");
  TIntegerField* persistent = ds->AddField(u"P");
  // Moves the ownership from the dataset to the form. Otherwise deleting the dataset would delete
  // the field with it, and the checks at the end would read freed memory.
  form.InsertComponent(persistent);  // owned by the form, as persistent fields are
  ds->AddRow({1, 2});
  ds->Open();
  delete v;  // an open dataset closes before its field goes
  EXPECT_FALSE(ds->GetActive());
  EXPECT_EQ(ds->GetFieldCount(), 1);
  // An owned component may be deleted by hand: it takes itself off the form's list, so the form
  // won't free it again.
  delete ds;
  EXPECT_EQ(persistent->GetDataSet(), nullptr);
  EXPECT_TRUE(persistent->GetIsNull());
}

TEST(DataSetProvider, NeutralAnswersOfTheBase) {
  TVecDataSet ds;
  ds.SetName(u"DS");
  ds.AddField(u"Id")->SetProviderFlags({TProviderFlag::pfInKey, TProviderFlag::pfInWhere});
  ds.AddField(u"V");
  ds.AddField(u"Code")->SetProviderFlags({TProviderFlag::pfInKey});
  // Fields flagged pfInKey are joined with semicolons in field order; V is left out. The dataset
  // needn't be open for this.
  EXPECT_EQ(ds.PSGetKeyFields(), u"Id;Code");
  EXPECT_EQ(ds.PSGetQuoteChar(), u"\"");
  EXPECT_FALSE(ds.PSIsSQLBased());
  EXPECT_EQ(DatabaseErrorOf([&] { ds.PSExecute(); }), DSMessage(SProviderExecuteNotSupported));
  TDataSet* result = nullptr;
  EXPECT_EQ(DatabaseErrorOf([&] { ds.PSExecuteStatement(u"select 1", nullptr, result); }),
            DSMessage(SProviderSQLNotSupported));

  EUpdateError previous(u"first", u"", 7, 0, nullptr);
  // The database error is a temporary that dies with this statement, so the result must hold its
  // own copy of it. The 7 checked below is the error code of the previous update error, carried
  // over to link the two.
  std::unique_ptr<EUpdateError> e = ds.PSGetUpdateException(EDatabaseError(u"boom"), &previous);
  EXPECT_EQ(e->GetMessage(), u"boom");
  EXPECT_EQ(e->GetPreviousError(), 7);
  ASSERT_NE(e->GetOriginalException(), nullptr);
  std::unique_ptr<Exception> copy = e->Clone();
  // The clone carries the original exception as well, with its message intact.
  EXPECT_EQ(static_cast<EUpdateError&>(*copy).GetOriginalException()->GetMessage(), u"boom");
}

TEST(DataSetLifecycle, InternalHandleExceptionShowsAllButAbort) {
  struct TShowing : TVecDataSet {
    // InternalHandleException works on the exception being handled, so it has to be called inside
    // a catch block. Raise throws the object as its real type, where a plain throw of the base
    // reference would slice it and EAbort could no longer be told apart.
    void Handle(const Exception& E) {
      try {
        E.Raise();
      } catch (...) {
        InternalHandleException();
      }
    }
  } ds;
  std::vector<String> shown;
  TApplicationExceptionHandler previous =
      SetApplicationExceptionHandler([&](const Exception& E) { shown.push_back(E.GetMessage()); });
  ds.Handle(EDatabaseError(u"lost"));
  ds.Handle(EAbort(u"quiet"));
  SetApplicationExceptionHandler(previous);
  EXPECT_EQ(shown, (std::vector<String>{u"lost"}));
}

TEST(DataSetSearch, BaseFindsNothing) {
  TDataSetWithLink t(3);
  t.DataSet.Open();
  EXPECT_FALSE(t.DataSet.Locate(u"V", 2, {}));
  // The qualified call bypasses the fixture's own Lookup, which does search the rows, and reaches
  // the base version.
  EXPECT_TRUE(t.DataSet.TDataSet::Lookup(u"V", 2, u"V").IsNull());
  EXPECT_FALSE(t.DataSet.FindFirst());
  EXPECT_FALSE(t.DataSet.GetFound());
}

TEST(FieldNames, ExtractFieldNameWalksTheList) {
  String list = u" A ;B;;C";
  // The position is 1-based and is moved past the separator by each call. For this list of 8
  // characters it goes 1, 5, 7, 8, 9; at 7 it stands on a semicolon, which yields the empty name,
  // and 9 ends the loop.
  int pos = 1;
  std::vector<String> names;
  while (pos <= static_cast<int>(list.size())) names.push_back(ExtractFieldName(list, pos));
  EXPECT_EQ(names, (std::vector<String>{u"A", u"B", u"", u"C"}));
}

// ---------------------------------------------------------------------------------------------
// Constraints and provider support

TEST(DataSetConstraints, StoredOnlyWhenPresent) {
  TVecDataSet ds;
  TIntegerField* field = ds.AddField(u"V");
  EXPECT_EQ(ObjectToText(&ds).find(u"Constraints"), String::npos);
  // The search text lacks the final s on purpose: it matches custom and imported constraint
  // properties alike, so none of them may be written.
  EXPECT_EQ(ObjectToText(field).find(u"Constraint"), String::npos);

  TCheckConstraint* check = ds.GetConstraints()->Add();
  check->SetCustomConstraint(u"V > 0");
  check->SetErrorMessage(u"V must be positive");
  field->SetImportedConstraint(u"V < 100");
  TVecDataSet copy;
  ReadObjectText(ObjectToText(&ds), &copy);
  ASSERT_EQ(copy.GetConstraints()->GetCount(), 1);
  EXPECT_EQ(copy.GetConstraints()->GetItems(0)->GetCustomConstraint(), u"V > 0");
  EXPECT_EQ(copy.GetConstraints()->GetItems(0)->GetErrorMessage(), u"V must be positive");
  // The display name follows the constraint's own text.
  EXPECT_EQ(copy.GetConstraints()->GetItems(0)->GetDisplayName(), u"V > 0");
  String fieldText = ObjectToText(field);
  EXPECT_NE(fieldText.find(u"ImportedConstraint = 'V < 100'"), String::npos);
  // Only the imported constraint was set, so the empty custom one stays out of the stream.
  EXPECT_EQ(fieldText.find(u"CustomConstraint"), String::npos);
}

TEST(DataSetProviderSupport, ParametersRoundTripAndTheCommandTypeIsUnknown) {
  TDataSetWithLink t(2);
  t.DataSet.Open();
  TParams params;
  params.CreateParam(TFieldType::ftInteger, u"ID", TParamType::ptInput)->SetValue(7);
  // The text ends in a character outside the basic plane, two code units in UTF-16, so a copy that
  // cut or converted it would be noticed.
  params.CreateParam(TFieldType::ftWideString, u"NAME", TParamType::ptInputOutput)->SetValue(u"x\U0001F600");
  // This parameter gets a type and a size but no value, which covers the copying of a null one.
  params.CreateParam(TFieldType::ftDate, u"WHEN", TParamType::ptOutput)->SetSize(4);
  t.DataSet.PSSetParams(&params);
  EXPECT_FALSE(t.DataSet.GetActive());  // a dataset over a command closes for new parameters
  TParams empty;
  t.DataSet.PSSetParams(&empty);  // an empty list keeps the parameters
  TParams* back = t.DataSet.PSGetParams();
  ASSERT_EQ(back->GetCount(), 3);
  for (int i = 0; i < 3; ++i) {
    TParam* a = params.GetItems(i);
    TParam* b = back->GetItems(i);
    EXPECT_EQ(b->GetName(), a->GetName());
    EXPECT_EQ(b->GetDataType(), a->GetDataType());
    EXPECT_EQ(b->GetParamType(), a->GetParamType());
    EXPECT_EQ(b->GetSize(), a->GetSize());
    EXPECT_EQ(b->GetBound(), a->GetBound());
    // The second half of the condition accepts the parameter without a value: both sides must then
    // be null.
    EXPECT_TRUE(VarSameValue(b->GetValue(), a->GetValue()) || (b->GetIsNull() && a->GetIsNull()));
  }
  EXPECT_EQ(t.DataSet.PSGetCommandType(), TPSCommandType::ctUnknown);
  // The base itself keeps no parameters; the qualified call avoids the fixture's override, which
  // returns its own list.
  EXPECT_EQ(t.DataSet.TDataSet::PSGetParams(), nullptr);
}
