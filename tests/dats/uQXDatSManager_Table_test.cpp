// Tables and their change journal: the load modes, import and copy across tables, the journal's
// order, save points and owner filter, accepting and rejecting, callbacks by mode, settings from
// option sets, and the table with its delta through both storages at several stream versions.
#include <gtest/gtest.h>

#include "uQXDatSManager_fixture.h"

using namespace QuonixTest;
using enum TQXDataType;
using enum TQXDatSHandleMode;
using enum TQXDatSRowState;
using enum TQXDatSRowVersion;

namespace {

// "T": Id (32-bit) and Name (wide text).
std::unique_ptr<TQXDatSTable> MakeTable(const String& AName = u"T") {
  // The table is given no key, so equal Ids may stand side by side; the callback test and the
  // LoadDataRow test rely on this when they add Id 1 repeatedly.
  auto table = std::make_unique<TQXDatSTable>(AName);
  table->GetColumns()->Add(u"Id", dtInt32);
  table->GetColumns()->Add(u"Name", dtWideString)->SetSize(20);
  return table;
}

// Loads one row as a fetch would. The fetching mode makes it come out unchanged, with the same
// values as current and original and no journal entry; added in the standard mode it would be
// journalled as inserted. Callers keep the returned pointer without freeing it, as the row has
// joined the table's list.
TQXDatSRow* Fetch(TQXDatSTable& ATable, int AId, const char16_t* AName = u"x") {
  TQXDatSLoadState state;
  ATable.BeginLoadData(state, lmFetching);
  TQXDatSRow* row = ATable.NewRow(false);
  row->SetData(0, Variant(AId));
  row->SetData(1, Variant(String(AName)));
  ATable.GetRows()->Add(row);
  ATable.EndLoadData(state);
  return row;
}

// Rows in every persistent state: 1 unchanged, 2 modified to 20, 3 deleted, 4 inserted (in this
// order of change: modified, deleted, inserted).
void FillEveryState(TQXDatSTable& ATable) {
  // All three rows are fetched before the first change, so the journal holds just the changes: the
  // modification gets number 0, the deletion 1 and the insertion 2, which Journal reads as 20, 3,
  // 4.
  Fetch(ATable, 1, u"one");
  TQXDatSRow* modified = Fetch(ATable, 2, u"two");
  TQXDatSRow* deleted = Fetch(ATable, 3, u"three");
  Modify(modified, 20);
  deleted->Delete();
  Insert(ATable, 4);
}

// The rows as "state:current/original" of Id, in row order.
std::vector<std::string> Picture(TQXDatSTable& ATable) {
  // A fetched row 2 changed to 20 reads "rsModified:20/2". A deleted row 3 has no current version
  // and reads "rsDeleted:-/3", an inserted row 4 has no original and reads "rsInserted:4/-".
  std::vector<std::string> rows;
  for (int i = 0; i < ATable.GetRows()->GetCount(); ++i) {
    TQXDatSRow* row = ATable.GetRows()->GetItemsI(i);
    const auto text = [&](TQXDatSRowVersion AVersion) {
      // The version is tested before it is read, so that a version the row lacks shows as "-" and
      // stays distinct from a version that exists but holds a null.
      if (!row->HasVersion(AVersion)) return std::string("-");
      const Variant value = row->GetData(0, AVersion);
      return value.IsNull() ? std::string("null") : std::to_string(value.AsInteger());
    };
    rows.push_back(StringToUtf8(GetEnumName(row->GetRowState())) + ":" + text(rvCurrent) + "/" + text(rvOriginal));
  }
  return rows;
}

// The journal as the Ids (current, else original) of its rows in change order.
std::vector<int> Journal(TQXDatSUpdatesJournal* AJournal, TQXDatSObject* AOwner = nullptr) {
  // Walks from FirstChange through NextChange, passing the same owner to both, so a filtered walk
  // stays within one table; a null owner takes the rows of every table. A deleted row has no
  // current version, hence the fallback to its original Id.
  std::vector<int> ids;
  for (TQXDatSRow* row = AJournal->FirstChange(AOwner); row != nullptr; row = AJournal->NextChange(row, AOwner))
    ids.push_back(row->GetData(0, row->HasVersion(rvCurrent) ? rvCurrent : rvOriginal).AsInteger());
  return ids;
}

// Writes one line per notice, such as "first row rsInserted", or "first nil rsDeleted" when the
// row passed is null. The tag tells several callbacks on one log apart, which makes their calling
// order visible.
struct TCallback : TInterfacedObject, IQXDatSTableDataCallback {
  QX_INTERFACES(TInterfacedObject, IQXDatSTableDataCallback)
 public:
  TCallback(std::vector<std::string>* ALog, std::string ATag) : FLog(ALog), FTag(std::move(ATag)) {}
  void DataChanged(TQXDatSRow* ARow, TQXDatSRowState ARowState) override {
    FLog->push_back(FTag + (ARow == nullptr ? " nil " : " row ") + StringToUtf8(GetEnumName(ARowState)));
  }

 private:
  // Not owned: the vector belongs to the test and has to outlive the calls made through this
  // object.
  std::vector<std::string>* FLog;
  std::string FTag;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Load modes

TEST(DatSTable, LoadModesSwitchOffAndRestoreByTheirKind) {
  // What each mode is expected to switch while it lasts. The heavy modes and lmDestroying lock
  // notifications and turn constraints and views off; lmMove and lmFetching turn off constraints
  // alone; lmRefreshing switches none of these. The two fetching modes also note how many rows
  // were there at the start.
  struct Case {
    TQXDatSHandleMode Mode;
    bool Locks, ConstraintsOff, ViewsOff, MarksRowCount;
  };
  const Case cases[] = {
      {lmMove, false, true, false, false},         {lmHavyMove, true, true, true, false},
      {lmFetching, false, true, false, true},      {lmHavyFetching, true, true, true, true},
      {lmDestroying, true, true, true, false},     {lmRefreshing, false, false, false, false},
      {lmHavyLoading, true, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(GetEnumName(c.Mode)));
    auto table = MakeTable();
    // One row is present before the mode begins, so a marked row count must read 1, while -1
    // stands for no mark.
    Fetch(*table, 1);
    TQXDatSLoadState state;
    table->BeginLoadData(state, c.Mode);
    // The state object remembers that this call was the one that entered the mode; EndLoadData
    // restores only through such a state, which is what lets calls be nested.
    EXPECT_TRUE(state.FRestoreState);
    EXPECT_EQ(table->GetDataHandleMode(), c.Mode);
    EXPECT_EQ(table->GetNotificationLocked(), c.Locks);
    EXPECT_EQ(table->GetEnforceConstraints(), !c.ConstraintsOff);
    EXPECT_EQ(table->GetViews()->GetActive(), !c.ViewsOff);
    EXPECT_EQ(table->GetRows()->GetLastRowCount(), c.MarksRowCount ? 1 : -1);

    // A nested call answers that it restores nothing, and its end leaves the outer mode alone.
    TQXDatSLoadState inner;
    table->BeginLoadData(inner, lmHavyLoading);
    EXPECT_FALSE(inner.FRestoreState);
    table->EndLoadData(inner);
    EXPECT_EQ(table->GetDataHandleMode(), c.Mode);
    EXPECT_EQ(table->GetNotificationLocked(), c.Locks);

    // Ending with the outer state brings back the standard mode and each setting the case
    // switched, and clears the row count mark to -1.
    table->EndLoadData(state);
    EXPECT_EQ(table->GetDataHandleMode(), lmStandard);
    EXPECT_FALSE(table->GetNotificationLocked());
    EXPECT_TRUE(table->GetEnforceConstraints());
    EXPECT_TRUE(table->GetViews()->GetActive());
    EXPECT_EQ(table->GetRows()->GetLastRowCount(), -1);
  }
}

// Constraints and views are off before the heavy move begins, so restoring must mean going back to
// the earlier values, not simply switching everything on. The end is reached through the exception
// handler, as a caller whose load fails would reach it.
TEST(DatSTable, LoadModesRestoreWhatWasThereAndSurviveAFailureInside) {
  auto table = MakeTable();
  table->SetEnforceConstraints(false);
  table->GetViews()->SetActive(false);
  TQXDatSLoadState state;
  try {
    table->BeginLoadData(state, lmHavyMove);
    Insert(*table, 1);
    // This row is not added to the table, so the unique pointer has to free it when the exception
    // unwinds the block.
    std::unique_ptr<TQXDatSRow> detached(table->NewRow());
    detached->SetData(0, Variant(u"not a number"));  // raises
    FAIL();
  } catch (const EQXException&) {
    table->EndLoadData(state);
  }
  EXPECT_EQ(table->GetDataHandleMode(), lmStandard);
  EXPECT_FALSE(table->GetNotificationLocked());
  EXPECT_FALSE(table->GetEnforceConstraints()) << "switched off before, so off after";
  EXPECT_FALSE(table->GetViews()->GetActive());
  // The count is 1 for the row inserted before the failure; the detached row was never added and
  // leaves no entry.
  EXPECT_EQ(table->GetUpdates()->GetCount(nullptr), 1) << "a heavy move still registers changes";
  table->EndLoadData(state);  // a second end changes nothing
  EXPECT_EQ(table->GetDataHandleMode(), lmStandard);
  EXPECT_FALSE(table->GetNotificationLocked());
}

// A window of rows replaced again and again under each load mode: the rows that leave take
// their open edit, their journal entries and their aggregate entries with them, and a view and
// its aggregate show only the rows that came in (the sanitizer build sees any row left behind).
TEST(DatSTable, ClearAndRefillInEveryLoadModeLeavesViewsAggregatesAndJournalTrue) {
  // Each case fills a sorted view with a sum over Id, then empties and refills the table three
  // times in one mode. The modes differ in whether notifications reach the view during the change
  // or the view is brought up to date at the end; the rows shown and the sum must come out the
  // same.
  struct Case {
    TQXDatSHandleMode Mode;
    bool Registered;  // whether rows added in the mode are journalled as inserted
  };
  for (const Case& c : {Case{lmStandard, true}, Case{lmHavyMove, true}, Case{lmHavyFetching, false}}) {
    SCOPED_TRACE(StringToUtf8(GetEnumName(c.Mode)));
    auto table = MakeTable();
    auto* view = new TQXDatSView(table.get(), u"V", TQXDatSViewCreator::vcUser);
    view->GetMechanisms()->AddSort(u"Name", u"", u"", {});
    view->SetActive(true);
    TQXDatSAggregate* sum = view->GetAggregates()->Add(String(), u"SUM(Id)", 0);
    TQXDatSRow* edited = Fetch(*table, 1, u"c");
    Fetch(*table, 2, u"a");
    Insert(*table, 3);
    // The edit is neither ended nor cancelled, so the first Clear meets a row that is still being
    // edited, besides a fetched one and an inserted one.
    edited->BeginEdit();
    edited->SetData(0, Variant(100));
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE(round);
      TQXDatSLoadState state;
      table->BeginLoadData(state, c.Mode);
      table->Clear();
      for (const auto& [id, name] : {std::pair{10 + round, u"z"}, {20 + round, u"y"}}) {
        TQXDatSRow* row = table->NewRow(false);
        row->SetData(0, Variant(id));
        row->SetData(1, Variant(String(name)));
        table->GetRows()->Add(row);
      }
      table->EndLoadData(state);
      std::vector<int> ids;
      for (int i = 0; i < view->GetRows()->GetCount(); ++i)
        ids.push_back(view->GetRows()->GetItemsI(i)->GetData(0).AsInteger());
      // The view sorts by Name, so "y" comes before "z" although it was added second. In round 1
      // the rows are 11 "z" and 21 "y", the view shows 21, 11 and the sum is 30 + 2 * 1 = 32.
      EXPECT_EQ(ids, (std::vector<int>{20 + round, 10 + round}));
      EXPECT_EQ(sum->GetValue(0).AsInteger(), 30 + 2 * round);
      // The journal keeps the order of adding, not that of the view, and must hold nothing of the
      // previous round: in round 1 it reads 11, 21 where the mode registers, and is empty under
      // the heavy fetch.
      const std::vector<int> journalled = c.Registered ? std::vector<int>{10 + round, 20 + round} : std::vector<int>{};
      EXPECT_EQ(Journal(table->GetUpdates()), journalled);
      EXPECT_EQ(table->GetRows()->IndexOf(table->GetRows()->GetItemsI(1)), 1);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The journal

TEST(DatSUpdatesJournal, OrderWithAndWithoutTheLock) {
  // A row has one place in the journal. Changing it again normally moves it to the end under a new
  // number; while the journal is locked it keeps both its place and its number.
  for (const bool locked : {false, true}) {
    SCOPED_TRACE(locked ? "locked" : "unlocked");
    auto table = MakeTable();
    TQXDatSRow* a = Fetch(*table, 1);
    TQXDatSRow* b = Fetch(*table, 2);
    TQXDatSRow* c = Fetch(*table, 3);
    TQXDatSUpdatesJournal* journal = table->GetUpdates();
    Modify(a, 10);
    Modify(b, 20);
    Modify(c, 30);
    EXPECT_EQ((std::vector<uint32_t>{NumberOf(a), NumberOf(b), NumberOf(c)}), (std::vector<uint32_t>{0, 1, 2}));
    if (locked) journal->Lock();
    // The first three changes took numbers 0, 1 and 2. Unlocked, this one takes 3 and moves the
    // row behind the other two, leaving the save point at 4. Locked, the row stays first with
    // number 0 and the save point stays at 3.
    Modify(a, 11);
    if (locked) journal->Unlock();
    EXPECT_FALSE(journal->GetLocked());
    EXPECT_EQ(Journal(journal), locked ? (std::vector<int>{11, 20, 30}) : (std::vector<int>{20, 30, 11}));
    EXPECT_EQ(NumberOf(a), locked ? 0u : 3u);
    EXPECT_EQ(journal->LastChange(nullptr), locked ? c : a);
    EXPECT_EQ(journal->GetSavePoint(), locked ? 3u : 4u);
  }
}

// A save point is the number the next change will get, so going back to it undoes the rows whose
// number is that or higher. The deletion takes 0 and the change of a takes 1, which makes afterA
// 2.
TEST(DatSUpdatesJournal, SavePointsRollBackTheLaterChangesLatestFirst) {
  auto table = MakeTable();
  TQXDatSRow* a = Fetch(*table, 1);
  TQXDatSRow* b = Fetch(*table, 2);
  Fetch(*table, 3)->Delete();
  TQXDatSUpdatesJournal* journal = table->GetUpdates();
  Modify(a, 10);
  const uint32_t afterA = journal->GetSavePoint();
  Modify(b, 20);
  Insert(*table, 4);
  Modify(b, 21);  // changed before and after the save point: rolled back whole
  // By now row 4 has number 3 and b has number 4, its second change having moved its only entry.
  // Both lie at or above 2: b returns to its original 2, not to the 20 between, and the inserted
  // row leaves the table.
  journal->SetSavePoint(afterA);
  EXPECT_EQ(Picture(*table), (std::vector<std::string>{"rsModified:10/1", "rsUnchanged:2/2", "rsDeleted:-/3"}));
  EXPECT_EQ(Journal(journal), (std::vector<int>{3, 10}));
  EXPECT_EQ(journal->GetSavePoint(), 5u) << "rolling back does not lower the number";
  // Zero lies below every number, so the remaining two changes go as well: a returns to 1 and the
  // deleted row 3 comes back as unchanged.
  journal->SetSavePoint(0);
  EXPECT_EQ(Picture(*table),
            (std::vector<std::string>{"rsUnchanged:1/1", "rsUnchanged:2/2", "rsUnchanged:3/3"}));
  EXPECT_FALSE(journal->HasChanges(nullptr));
}

// Fetched rows have no entry in their own tables' journals, so what the shared journal answers
// comes from the registrations made here.
TEST(DatSUpdatesJournal, OwnerFilterSelectsRowsOfOneTable) {
  auto t1 = MakeTable(u"T1");
  auto t2 = MakeTable(u"T2");
  TQXDatSRow* a = Fetch(*t1, 1);
  TQXDatSRow* b = Fetch(*t2, 2);
  TQXDatSRow* c = Fetch(*t1, 3);
  {
    // A journal shared by two tables, as a manager's is.
    TQXDatSUpdatesJournal shared(t1.get());
    // Registered in the order a, b, c, with b from the other table: a walk filtered by t1 has to
    // step over an entry in the middle.
    for (TQXDatSRow* row : {a, b, c}) shared.RegisterRow(row);
    EXPECT_EQ(shared.GetCount(nullptr), 3);
    EXPECT_EQ(shared.GetCount(t1.get()), 2);
    EXPECT_EQ(Journal(&shared, t2.get()), (std::vector<int>{2}));
    EXPECT_EQ(shared.LastChange(t2.get()), b);
    EXPECT_EQ(shared.NextChange(a, t1.get()), c);
    // The tables' own journals hold nothing of these: a row leaving them changes nothing here.
    t1->GetUpdates()->UnregisterRow(a);
    // A row remembers its number but may be listed by a journal other than its table's.
    // Unregistering through a journal that does not hold it must therefore leave the holder's
    // entry in place.
    EXPECT_EQ(shared.GetCount(nullptr), 3);
    shared.UnregisterRow(b);
    EXPECT_EQ(Journal(&shared), (std::vector<int>{1, 3}));
  }
  // UINT32_MAX is the number of a row in no journal. The rows outlive the shared journal, whose
  // end of scope has to reset them, or they would go on pointing to an entry that is gone.
  EXPECT_EQ(NumberOf(a), UINT32_MAX) << "a freed journal lets its rows go";
}

// The two deletions come first and next to each other in the journal. Accepting them takes their
// rows out of the table, so the walk loses its current entry twice running and must still reach
// the modified and the inserted row behind them.
TEST(DatSUpdatesJournal, AcceptanceWhileRowsLeaveTheTable) {
  auto table = MakeTable();
  TQXDatSRow* kept = Fetch(*table, 1);
  Fetch(*table, 2)->Delete();
  Fetch(*table, 3)->Delete();
  Modify(kept, 10);
  Insert(*table, 4);
  table->AcceptChanges();
  EXPECT_EQ(Picture(*table), (std::vector<std::string>{"rsUnchanged:10/10", "rsUnchanged:4/4"}));
  EXPECT_FALSE(table->GetUpdates()->HasChanges(nullptr));
  Modify(kept, 11);
  EXPECT_EQ(Journal(table->GetUpdates()), (std::vector<int>{11})) << "the journal goes on after an acceptance";
}

// Rows removed while the table purges them leave the journal; a later walk must meet only live
// rows (the sanitizer build sees any freed one).
TEST(DatSUpdatesJournal, RowsDestroyedWhilePurgingLeaveTheJournal) {
  auto table = MakeTable();
  TQXDatSRow* removed = Insert(*table, 1);
  TQXDatSRow* destroyed = Insert(*table, 2);
  Insert(*table, 3);
  TQXDatSLoadState state;
  table->BeginLoadData(state, lmDestroying);
  // One row leaves through the list and the other by being destroyed directly. Both ways must take
  // the row out of the table's list and out of the journal, which leaves row 3 alone in each.
  table->GetRows()->Remove(removed);
  delete destroyed;
  table->EndLoadData(state);
  EXPECT_EQ(table->GetRows()->GetCount(), 1);
  EXPECT_EQ(Journal(table->GetUpdates()), (std::vector<int>{3}));
  table->Clear();
  EXPECT_EQ(table->GetRows()->GetCount(), 0);
  EXPECT_FALSE(table->HasChanges({rsInserted}));
  Insert(*table, 4);
  EXPECT_EQ(Journal(table->GetUpdates()), (std::vector<int>{4}));
}

// ---------------------------------------------------------------------------------------------
// Accepting and rejecting

TEST(DatSTable, AcceptAndRejectWithAndWithoutTheOwnJournal) {
  // Accepting and rejecting work from the journal when the table registers its changes, and
  // otherwise by looking at each row's state. Both ways must end in the same rows. Accepting drops
  // row 3 and makes 20 and 4 the originals; rejecting restores 2 and 3 and drops 4.
  struct Case {
    bool Registry, Accept;
    std::vector<std::string> Rows;
  };
  const Case cases[] = {
      {true, true, {"rsUnchanged:1/1", "rsUnchanged:20/20", "rsUnchanged:4/4"}},
      {false, true, {"rsUnchanged:1/1", "rsUnchanged:20/20", "rsUnchanged:4/4"}},
      {true, false, {"rsUnchanged:1/1", "rsUnchanged:2/2", "rsUnchanged:3/3"}},
      {false, false, {"rsUnchanged:1/1", "rsUnchanged:2/2", "rsUnchanged:3/3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Registry ? "own journal " : "row walk ") + (c.Accept ? "accept" : "reject"));
    auto table = MakeTable();
    // Set before the rows are filled in, so that with the registry off none of the three changes
    // is journalled.
    table->SetUpdatesRegistry(c.Registry);
    FillEveryState(*table);
    EXPECT_TRUE(table->HasChanges({rsDeleted}));
    // No row here is detached. With the journal, any entry answers yes whatever states are asked
    // for; without it, the rows are compared with the set and the answer is no.
    EXPECT_EQ(table->HasChanges({rsDetached}), c.Registry) << "the journal does not look at the states";
    if (c.Accept)
      table->AcceptChanges();
    else
      table->RejectChanges();
    EXPECT_EQ(Picture(*table), c.Rows);
    EXPECT_FALSE(table->HasChanges({rsInserted, rsDeleted, rsModified}));
    EXPECT_EQ(table->GetUpdates()->GetCount(nullptr), 0);
  }
}

// ---------------------------------------------------------------------------------------------
// Import and copy

TEST(DatSTable, CopyKeepsVersionsStatesAndJournalsChangedRowsOnly) {
  auto source = MakeTable();
  FillEveryState(*source);
  source->SetRound2Scale(true);
  // Switched off after the changes were made. The copy takes over this setting, yet its journal
  // must still list the three changed rows, leaving out the unchanged row 1.
  source->SetUpdatesRegistry(false);
  std::unique_ptr<TQXDatSTable> copy = source->Copy();
  EXPECT_TRUE(copy->IsEqualTo(source.get()));
  EXPECT_TRUE(copy->GetRound2Scale());
  EXPECT_FALSE(copy->GetUpdatesRegistry());
  EXPECT_EQ(Picture(*copy), (std::vector<std::string>{"rsUnchanged:1/1", "rsModified:20/2", "rsDeleted:-/3",
                                                       "rsInserted:4/-"}));
  EXPECT_EQ(copy->GetRows()->GetItemsI(0)->GetData(1, rvOriginal).AsString(), u"one");
  EXPECT_EQ(Journal(copy->GetUpdates()), (std::vector<int>{20, 3, 4}));
  // The name takes part in the comparison, so a table with the same columns and rows under another
  // name is not equal.
  copy->SetName(u"Other");
  EXPECT_FALSE(copy->IsEqualTo(source.get()));
}

// Columns are matched by name without regard to case, so "Id" feeds "ID". A source column with no
// namesake is dropped and a target column with none stays null. Every version a row has is
// converted: the modified row arrives as the texts "20" and "2".
TEST(DatSTable, ImportConvertsAcrossColumnTypesAndFailsWithoutAHalfMadeRow) {
  auto source = MakeTable();
  FillEveryState(*source);
  // Id as text, Name missing, Extra with no namesake.
  TQXDatSTable target(u"Target");
  target.GetColumns()->Add(u"ID", dtWideString)->SetSize(10);
  target.GetColumns()->Add(u"Extra", dtInt32);
  target.Import(source.get());
  ASSERT_EQ(target.GetRows()->GetCount(), 4);
  TQXDatSRow* modified = target.GetRows()->GetItemsI(1);
  EXPECT_EQ(modified->GetRowState(), rsModified);
  EXPECT_EQ(modified->GetData(0, rvCurrent).AsString(), u"20");
  EXPECT_EQ(modified->GetData(0, rvOriginal).AsString(), u"2");
  EXPECT_TRUE(modified->GetData(1, rvCurrent).IsNull());
  EXPECT_EQ(target.GetUpdates()->GetCount(nullptr), 3);

  // Back into numbers: a text that is no number fails, and the table is as it was.
  auto back = MakeTable();
  Fetch(*back, 7);
  TQXDatSRow* bad = target.NewRow();
  bad->SetData(0, Variant(u"seven"));
  target.GetRows()->Add(bad);
  // The target now holds 1, 2, 3, 4 and "seven" in that order, and back already has row 7. Four
  // rows convert before the last one fails, giving 1 + 4 = 5 rows, of which the modified, deleted
  // and inserted ones are journalled.
  EXPECT_NE(CodeOf([&] { back->Import(target.GetRows()); }), 0);
  EXPECT_EQ(back->GetRows()->GetCount(), 5) << "rows imported before the failure stay, the failing one does not";
  EXPECT_EQ(back->GetUpdates()->GetCount(nullptr), 3);
  // The import must leave its load mode on failure too, or the table would stay with constraints
  // switched off.
  EXPECT_EQ(back->GetDataHandleMode(), lmStandard);
  const int before = back->GetRows()->GetCount();
  EXPECT_NE(CodeOf([&] { back->ImportRow(bad); }), 0);
  EXPECT_EQ(back->GetRows()->GetCount(), before);

  // Into a row the caller gives: the versions the source lacks go.
  TQXDatSRow* into = back->GetRows()->GetItemsI(0);
  // The receiving row was fetched as 7 and so has an original version. The source row 4 is
  // inserted and has none, so the original must be removed, not left at 7, for the state to become
  // rsInserted.
  back->Import(source->GetRows()->GetItemsI(3), into);
  EXPECT_EQ(into->GetRowState(), rsInserted);
  EXPECT_FALSE(into->HasVersion(rvOriginal));
  EXPECT_EQ(into->GetData(0).AsInteger(), 4);
}

// ---------------------------------------------------------------------------------------------
// Callbacks

TEST(DatSTable, DataCallbacksOnlyInTheirModesInRegistrationOrder) {
  // Callbacks are told of a change in the standard, move and destroying modes and stay silent in
  // the others. Rows added in the silent modes remain in the table, which does no harm as equal
  // Ids are allowed.
  auto table = MakeTable();
  std::vector<std::string> log;
  IPtr<IQXDatSTableDataCallback> first(new TCallback(&log, "first"));
  IPtr<IQXDatSTableDataCallback> second(new TCallback(&log, "second"));
  table->AddDataCallback(first.Get());
  table->AddDataCallback(second.Get());
  table->AddDataCallback(first.Get());
  for (const TQXDatSHandleMode mode : {lmStandard, lmMove, lmHavyMove, lmFetching, lmHavyFetching, lmRefreshing,
                                       lmHavyLoading, lmDestroying}) {
    TQXDatSLoadState state;
    table->BeginLoadData(state, mode);
    TQXDatSRow* row = Insert(*table, 1);
    if (mode == lmStandard || mode == lmMove || mode == lmDestroying) {
      EXPECT_EQ(log, (std::vector<std::string>{"first row rsInserted", "second row rsInserted"})) << StringToUtf8(GetEnumName(mode));
      log.clear();
      // Deleting a row that is still inserted removes it outright, so there is no row left to hand
      // over and the callbacks get null with the state rsDeleted.
      if (row->GetRowState() == rsInserted) {
        row->Delete();
        EXPECT_EQ(log, (std::vector<std::string>{"first nil rsDeleted", "second nil rsDeleted"})) << StringToUtf8(GetEnumName(mode));
      }
    } else {
      EXPECT_TRUE(log.empty()) << StringToUtf8(GetEnumName(mode));
    }
    log.clear();
    table->EndLoadData(state);
  }
  // The first callback was added twice but logged once per change, and one removal is enough to
  // silence it. The call also clears the pointer passed in, as the next check shows.
  table->RemoveDataCallback(first);
  EXPECT_FALSE(first);
  Insert(*table, 2);
  EXPECT_EQ(log, (std::vector<std::string>{"second row rsInserted"}));
}

// ---------------------------------------------------------------------------------------------
// Settings

TEST(DatSTable, SetupTakesTheOptionSetsAndRefusesALayoutChangeUnderRows) {
  IPtr<IQXStanOptions> options{new TQXOptionsContainer(nullptr, TQXFetchOptions::StaticClass(),
                                                       TQXUpdateOptions::StaticClass(),
                                                       TQXResourceOptions::StaticClass(), nullptr)};
  options->GetFetchOptions()->SetRowsetSize(77);
  options->GetFormatOptions()->SetInlineDataSize(300);
  options->GetFormatOptions()->SetRound2Scale(true);
  options->GetFormatOptions()->SetStrsTrim2Len(true);
  options->GetFormatOptions()->SetSortLocale(0);
  options->GetUpdateOptions()->SetCheckRequired(false);
  options->GetUpdateOptions()->SetCheckReadOnly(false);
  auto table = MakeTable();
  table->Setup(options.Get());
  // Compared with the actual rowset size the options work out, not with the 77 set above, as the
  // two need not be equal.
  EXPECT_EQ(table->GetMinimumCapacity(), options->GetFetchOptions()->GetActualRowsetSize());
  EXPECT_EQ(table->GetColumns()->GetInlineDataSize(), 300);
  EXPECT_TRUE(table->GetRound2Scale());
  EXPECT_TRUE(table->GetStrsTrim2Len());
  EXPECT_EQ(table->GetLocale(), 0u);
  EXPECT_FALSE(table->GetCheckNotNull());
  EXPECT_FALSE(table->GetCheckReadOnly());

  auto withRows = MakeTable();
  Fetch(*withRows, 1);
  // An inline data size of 300 would change how rows are laid out in memory, which cannot be done
  // under existing rows. The check has to come before any setting is applied: Round2Scale, also on
  // in these options, must still be off afterwards.
  EXPECT_EQ(CodeOf([&] { withRows->Setup(options.Get()); }), 38);
  EXPECT_FALSE(withRows->GetRound2Scale()) << "nothing changed";
  EXPECT_EQ(withRows->GetColumns()->GetInlineDataSize(), TQXDatSTable().GetColumns()->GetInlineDataSize());
  // With the size set to the one the table already has, the other options can be applied although
  // rows are present.
  options->GetFormatOptions()->SetInlineDataSize(withRows->GetColumns()->GetInlineDataSize());
  withRows->Setup(options.Get());
  EXPECT_TRUE(withRows->GetRound2Scale()) << "the same layout is no change";
  EXPECT_EQ(withRows->GetRows()->GetItemsI(0)->GetData(0).AsInteger(), 1);
}

TEST(DatSTable, ReferenceCountAndTableList) {
  auto* table = new TQXDatSTable(u"Counted");
  EXPECT_FALSE(table->GetIsRefCounted());
  // If this call did count, it would destroy the table and the calls below would use freed memory.
  table->RemRef();  // not counted: nothing
  table->CountRef(1);
  table->AddRef();
  table->CountRef(5);  // already counted: nothing
  // Counting started at 1 and AddRef made it 2; the 5 was ignored. The two RemRef calls that
  // follow bring it to zero, after which the pointer must not be used.
  EXPECT_EQ(table->GetRefCount(), 2);
  table->RemRef();
  table->RemRef();  // destroys it (the sanitizer build sees a leak otherwise)

  TQXDatSTableList list;
  TQXDatSTable* orders = list.Add(u"Orders");
  EXPECT_EQ(list.TableByName(u"orders"), orders);
  EXPECT_EQ(orders->GetTableList(), &list);
  EXPECT_EQ(CodeOf([&] { list.TableByName(u"Missing"); }), 2);
}

// ---------------------------------------------------------------------------------------------
// Persistence

class DatSTableStore : public ::testing::TestWithParam<std::tuple<bool, int>> {};

TEST_P(DatSTableStore, EveryStateAndTheDeltaComeBack) {
  const auto [xml, version] = GetParam();
  auto source = MakeTable();
  FillEveryState(*source);
  source->SetCaseSensitive(false);
  source->SetNested(true);
  // Three changes took numbers 0 to 2, so this is 3. It is stored with the delta, so that
  // numbering in the loaded table goes on where the source stopped.
  const uint32_t savePoint = source->GetUpdates()->GetSavePoint();
  MemStore m(xml, version);
  source->SaveToStorage(m.Open(TQXStorageMode::smWrite));
  m.Close();

  // Settings newer streams carry are set apart from what the source holds.
  TQXDatSTable target;
  // Both settings are the reverse of the source's, so a stored value shows as a flip and an absent
  // one leaves what is set here. Version 5 flips neither, version 6 only CheckReadOnly, versions 7
  // and 9 both; XML flips both whatever version was asked for.
  target.SetStrsTrim2Len(true);
  target.SetCheckReadOnly(false);
  target.LoadFromStorage(m.Open(TQXStorageMode::smRead));
  EXPECT_EQ(target.GetName(), u"T");
  EXPECT_FALSE(target.GetCaseSensitive());
  EXPECT_TRUE(target.GetNested());
  // An XML document records no version: it is read as the newest.
  const int read = xml ? 9 : version;
  EXPECT_EQ(target.GetStrsTrim2Len(), read < 7) << "stored from version 7 on";
  EXPECT_EQ(target.GetCheckReadOnly(), read >= 6) << "stored from version 6 on";
  EXPECT_EQ(Picture(target), Picture(*source));
  EXPECT_EQ(Journal(target.GetUpdates()), (std::vector<int>{20, 3, 4}));
  EXPECT_EQ(target.GetUpdates()->GetSavePoint(), savePoint);
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(NumberOf(target.GetRows()->GetItemsI(i)), NumberOf(source->GetRows()->GetItemsI(i))) << i;
  // Rejecting works only if the original values and the journal came back whole: 20 returns to 2,
  // the deleted row 3 reappears and the inserted row 4 goes.
  target.RejectChanges();
  EXPECT_EQ(Picture(target), (std::vector<std::string>{"rsUnchanged:1/1", "rsUnchanged:2/2", "rsUnchanged:3/3"}));
}

INSTANTIATE_TEST_SUITE_P(BothStoragesByVersion, DatSTableStore,
                         ::testing::Combine(::testing::Values(false, true), ::testing::Values(5, 6, 7, 9)),
                         [](const auto& info) {
                           // Gives names such as "BinaryV5" and "XMLV9". The test framework needs
                           // them unique and made of letters, digits or underscores.
                           return std::string(std::get<0>(info.param) ? "XML" : "Binary") + "V" +
                                  std::to_string(std::get<1>(info.param));
                         });

class DatSUpdatesJournalStore : public ::testing::TestWithParam<bool> {};

// A delta of changes (row identifier, change number) written by hand.
TEST_P(DatSUpdatesJournalStore, CraftedDeltasAreRefusedWhole) {
  // The rows have identifiers 0, 1 and 2 for Ids 1, 2 and 3. An identifier the table lacks is
  // skipped, but a repeated row or numbers that do not strictly rise refuse the delta with code
  // 711 and leave the journal empty, even of the valid entries read before the bad one.
  struct Case {
    const char* Name;
    std::vector<std::pair<uint32_t, uint32_t>> Changes;
    int Code;
    std::vector<int> Journal;
  };
  const Case cases[] = {
      {"in order, a missing row skipped", {{0, 7}, {99, 8}, {2, 9}}, 0, {1, 3}},
      {"a row listed twice", {{0, 1}, {1, 2}, {0, 3}}, 711, {}},
      {"numbers out of order", {{0, 5}, {1, 3}}, 711, {}},
      {"the same number twice", {{0, 5}, {1, 5}}, 711, {}},
      {"a number that means none", {{0, UINT32_MAX}}, 711, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto table = MakeTable();
    for (int id = 1; id <= 3; ++id) Fetch(*table, id);
    MemStore m(GetParam());
    TQXStorage* out = m.Open(TQXStorageMode::smWrite);
    // The name is asked of the journal itself, so that the object written by hand is the one
    // LoadFromStorage looks for.
    const String name = table->GetUpdates()->StreamingName(out);
    out->WriteObjectBegin(name);
    // The stored save point of 2 is lower than the change numbers of the accepted case, so the
    // loader cannot simply take it over: the next number must be 9 + 1 = 10, or later changes
    // would sort before loaded ones.
    out->WriteLongWord(u"SavePoint", 2, 0);
    for (const auto& [rowID, number] : c.Changes) {
      out->WriteObjectBegin(u"Change");
      out->WriteLongWord(u"RowID", rowID, UINT32_MAX);
      out->WriteLongWord(u"ChangeNumber", number, UINT32_MAX);
      out->WriteObjectEnd(u"Change");
    }
    out->WriteObjectEnd(name);
    m.Close();
    EXPECT_EQ(CodeOf([&] { table->GetUpdates()->LoadFromStorage(m.Open(TQXStorageMode::smRead)); }), c.Code);
    EXPECT_EQ(Journal(table->GetUpdates()), c.Journal);
    if (c.Code == 0) {
      TQXDatSRow* row = table->GetRows()->GetItemsI(1);
      Modify(row, 22);
      EXPECT_EQ(NumberOf(row), 10u) << "numbering goes on past the largest stored number";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BothStorages, DatSUpdatesJournalStore, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "XML" : "Binary"; });

// With no key to find an existing row by, a second call with the same Id adds a row instead of
// updating the first. The flag decides its state: true accepts it at once, giving 1/1 and no
// journal entry; false leaves it inserted and journalled.
TEST(DatSTable, LoadDataRowWithoutAKeyAlwaysAppends) {
  auto table = MakeTable();
  TQXDatSRow* accepted = table->LoadDataRow({Variant(1), Variant(u"a")}, true);
  TQXDatSRow* pending = table->LoadDataRow({Variant(1), Variant(u"b")}, false);
  EXPECT_NE(accepted, pending);
  EXPECT_EQ(Picture(*table), (std::vector<std::string>{"rsUnchanged:1/1", "rsInserted:1/-"}));
  EXPECT_EQ(Journal(table->GetUpdates()), (std::vector<int>{1}));
  EXPECT_EQ(pending->GetData(1).AsString(), u"b");
  // The text cannot be converted for the integer Id, so the call fails before the new row joins
  // the table.
  EXPECT_NE(CodeOf([&] { table->LoadDataRow({Variant(u"x")}, true); }), 0);
  EXPECT_EQ(table->GetRows()->GetCount(), 2) << "a refused row is not added";
}
