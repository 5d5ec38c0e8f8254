// Rows: the state-transition table with every version's values and the notices sent, the edit
// cycle's failures leaving state and buffers as they were, the write checks by mode, structure
// changes refused while rows exist, row errors and lock identifiers, data callbacks, persistence
// through both storages with crafted elements refused; and what columns do with rows (the
// expression data source and FixAutoIncs).
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "RtlString.h"
#include "uQXDatSManager_fixture.h"

using namespace Quonix;
using namespace QuonixTest;
using enum TQXDataType;
using enum TQXDatSRowState;
using enum TQXDatSRowVersion;
using enum TQXDatSNotificationKind;
using enum TQXDatSHandleMode;

namespace Quonix {

// A table that records the row notices that reach it, with what the row's versions read at that
// moment.
class TQXDatSTestTable : public TQXDatSTable {
  QX_DATS_CLASS(TQXDatSTestTable, TQXDatSTable)
 public:
  // What is kept per notice. The values are read when the notice arrives, since the buffers change
  // again once the operation goes on.
  struct TSeen {
    TQXDatSNotificationKind Kind;
    TQXDatSRow* Row;
    std::optional<int> Previous, Original;  // the Id column, nullopt for null or no buffer
  };
  std::vector<TSeen> Seen;
  // Set by a test after its rows are built, because building them sends notices that would raise
  // as well.
  bool Refuse = false;  // every row notice raises

  // Records first and then passes the notice to the base class, so the table behaves as usual. A
  // refusal comes before both: nothing is recorded and the base class does not see the notice.
  void HandleNotification(const TQXDatSNotifyParam& AParam) override {
    if (Refuse && (AParam.FKind == snRowStateChanged || AParam.FReason == TQXDatSNotificationReason::srDataChange))
      throw Exception(u"handler refuses");
    if (AParam.FKind == snRowStateChanged || AParam.FKind == snRowErrorStateChanged) {
      // For both kinds of notice recorded here the first parameter is the row itself.
      auto* row = QXDatSParamObj<TQXDatSRow>(AParam.FParam1);
      const auto read = [row](TQXDatSRowVersion AVersion) -> std::optional<int> {
        // Expects column 0 to be an integer Id, as MakeTable builds it. A version without a buffer
        // reads as null, so both cases give nullopt.
        const Variant v = row->GetData(0, AVersion);
        return v.IsNull() ? std::nullopt : std::optional<int>(v.AsInteger());
      };
      Seen.push_back({AParam.FKind, row, read(rvPrevious), read(rvOriginal)});
    }
    TQXDatSTable::HandleNotification(AParam);
  }
  int Count(TQXDatSNotificationKind AKind) const {
    return static_cast<int>(std::count_if(Seen.begin(), Seen.end(), [&](const TSeen& s) { return s.Kind == AKind; }));
  }
};

}  // namespace Quonix

namespace {

// Id int32, Name wide string 20, Note memo (out of line). AWide adds an inline wide string of
// 600 characters, so that a buffer is larger than the arena's small blocks.
std::unique_ptr<TQXDatSTestTable> MakeTable(bool AWide = false) {
  // The tests address the columns by position: 0 is Id, 1 is Name, 2 is Note. The optional wide
  // column comes last and leaves these positions as they are.
  auto table = std::make_unique<TQXDatSTestTable>();
  table->SetName(u"T");
  table->GetColumns()->Add(u"Id", dtInt32);
  table->GetColumns()->Add(u"Name", dtWideString)->SetSize(20);
  table->GetColumns()->Add(u"Note", dtMemo);
  if (AWide) table->GetColumns()->Add(u"Wide", dtWideString)->SetSize(600);
  return table;
}

// The row is in no list yet, so the caller has to add it or delete it. It can be written without
// BeginEdit because a new row already has a proposed buffer.
TQXDatSRow* NewDetached(TQXDatSTable& ATable, int AId) {
  TQXDatSRow* row = ATable.NewRow();
  row->SetData(0, Variant(AId));
  return row;
}

// Adding outside a fetch gives the inserted state. From then on the row goes with the table's list
// and the caller must not delete it.
TQXDatSRow* AddInserted(TQXDatSTable& ATable, int AId) {
  TQXDatSRow* row = NewDetached(ATable, AId);
  ATable.GetRows()->Add(row);
  return row;
}

// A row as a fetch leaves it: unchanged, only an original buffer.
TQXDatSRow* AddFetched(TQXDatSTable& ATable, int AId) {
  // The load mode makes the difference: the same Add that gives an inserted row elsewhere gives an
  // unchanged one here. The mode ends before the row is returned, so later writes are checked as
  // usual.
  TQXDatSLoadState state;
  ATable.BeginLoadData(state, lmFetching);
  TQXDatSRow* row = ATable.NewRow(false);
  row->SetData(0, Variant(AId));
  ATable.GetRows()->Add(row);
  ATable.EndLoadData(state);
  return row;
}

// Leaves the edit open on purpose; the caller decides whether to end, cancel or keep it.
void Edit(TQXDatSRow* ARow, int AId) {
  ARow->BeginEdit();
  ARow->SetData(0, Variant(AId));
}

// Leaves two buffers, the fetched value as original and the edited one as current.
TQXDatSRow* AddModified(TQXDatSTable& ATable, int AOriginal, int ACurrent) {
  TQXDatSRow* row = AddFetched(ATable, AOriginal);
  Edit(row, ACurrent);
  row->EndEdit();
  return row;
}

// The Id each version reads: -1 for a version without a buffer, -2 for null.
std::vector<int> Versions(TQXDatSRow* ARow) {
  std::vector<int> ids;
  // The order of this list is the order of the expected values throughout the tests: default,
  // current, original, previous, proposed.
  for (TQXDatSRowVersion v : {rvDefault, rvCurrent, rvOriginal, rvPrevious, rvProposed}) {
    // Asked before reading, because a read gives null both for a missing buffer and for a stored
    // null. The two marks -1 and -2 mean that tests must not use these numbers as an Id.
    if (!ARow->HasVersion(v)) {
      ids.push_back(-1);
      continue;
    }
    const Variant value = ARow->GetData(0, v);
    ids.push_back(value.IsNull() ? -2 : value.AsInteger());
  }
  return ids;
}

// Everything a failed operation must leave as it was.
struct TRowPicture {
  TQXDatSRowState State, Prior;
  std::vector<int> Ids;
  // Addresses, not contents: a failed operation that replaced a buffer by an equal copy would keep
  // the values and still be noticed here.
  std::vector<void*> Buffers;
  bool operator==(const TRowPicture&) const = default;
};

// Taken before and after an operation that must fail; the two pictures are then compared as
// wholes.
TRowPicture PictureOf(TQXDatSRow* ARow) {
  std::vector<void*> buffers;
  for (TQXDatSRowVersion v : {rvDefault, rvCurrent, rvOriginal, rvPrevious, rvProposed})
    buffers.push_back(ARow->GetBuffer(v));
  return {ARow->GetRowState(), ARow->GetRowPriorState(), Versions(ARow), buffers};
}

struct TCallback : TInterfacedObject, IQXDatSTableDataCallback {
  QX_INTERFACES(TInterfacedObject, IQXDatSTableDataCallback)
 public:
  // The rows are kept as bare pointers and compared by address only, since a reported row may be
  // destroyed later.
  std::vector<std::pair<TQXDatSRow*, TQXDatSRowState>> Calls;
  void DataChanged(TQXDatSRow* ARow, TQXDatSRowState ARowState) override { Calls.emplace_back(ARow, ARowState); }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// States, versions and notices

TEST(DatSRow, StateTransitionsWithEveryVersionAndTheNoticesSent) {
  using TMake = std::function<TQXDatSRow*(TQXDatSTable&)>;
  struct Case {
    const char* Name;
    TMake Make;                  // the row before the transition
    std::function<void(TQXDatSRow*)> Action;
    TQXDatSRowState State;
    std::vector<int> Ids;        // default, current, original, previous, proposed (-1: no buffer)
    // Counts the state notices of the action alone; those sent while the row was prepared are
    // cleared before it.
    int StateNotices;
  };
  // The makers give each buffer a number of its own: 1 is the original value, 2 the current one
  // and 3 the proposed one. An expected list thus tells which buffer a version was read from.
  const TMake detached = [](TQXDatSTable& t) { return NewDetached(t, 1); };
  const TMake inserted = [](TQXDatSTable& t) { return AddInserted(t, 1); };
  const TMake unchanged = [](TQXDatSTable& t) { return AddFetched(t, 1); };
  const TMake modified = [](TQXDatSTable& t) { return AddModified(t, 1, 2); };
  const TMake editingUnchanged = [](TQXDatSTable& t) {
    TQXDatSRow* r = AddFetched(t, 1);
    Edit(r, 2);
    return r;
  };
  const TMake editingModified = [](TQXDatSTable& t) {
    TQXDatSRow* r = AddModified(t, 1, 2);
    Edit(r, 3);
    return r;
  };
  const TMake deletedModified = [](TQXDatSTable& t) {
    TQXDatSRow* r = AddModified(t, 1, 2);
    r->Delete();
    return r;
  };
  const auto nothing = [](TQXDatSRow*) {};
  // An example of reading the lists: editing a modified row expects {3, 3, 1, 2, 3}. Default and
  // current read the open edit's 3, the original stays 1, the previous value is the 2 the edit
  // began from. After the edit ends the list is {3, 3, 1, 1, -1}, as the buffer with 2 is gone.
  const Case cases[] = {
      {"a new row is detached", detached, nothing, rsDetached, {1, 1, -1, 1, 1}, 0},
      {"added outside a fetch it is inserted", detached, [](TQXDatSRow* r) { r->GetTable()->GetRows()->Add(r); },
       rsInserted, {1, 1, -1, 1, -1}, 0},
      {"a fetched row is unchanged", unchanged, nothing, rsUnchanged, {1, 1, 1, 1, -1}, 0},
      {"editing an unchanged row", unchanged, [](TQXDatSRow* r) { Edit(r, 2); }, rsEditing, {2, 2, 1, 1, 2}, 1},
      {"ending that edit", editingUnchanged, [](TQXDatSRow* r) { r->EndEdit(); }, rsModified, {2, 2, 1, 1, -1}, 1},
      {"cancelling it", editingUnchanged, [](TQXDatSRow* r) { r->CancelEdit(); }, rsUnchanged, {1, 1, 1, 1, -1}, 1},
      {"editing a modified row", modified, [](TQXDatSRow* r) { Edit(r, 3); }, rsEditing, {3, 3, 1, 2, 3}, 1},
      {"ending that edit keeps the first original", editingModified, [](TQXDatSRow* r) { r->EndEdit(); }, rsModified,
       {3, 3, 1, 1, -1}, 1},
      {"editing an inserted row", inserted, [](TQXDatSRow* r) { Edit(r, 2); }, rsEditing, {2, 2, -1, 1, 2}, 1},
      {"ending it keeps it inserted", inserted,
       [](TQXDatSRow* r) {
         // Beginning and ending are both part of the action in this case, hence the two notices it
         // expects.
         Edit(r, 2);
         r->EndEdit();
       },
       rsInserted, {2, 2, -1, 2, -1}, 2},
      {"deleting an unchanged row", unchanged, [](TQXDatSRow* r) { r->Delete(); }, rsDeleted, {1, -1, 1, 1, -1}, 1},
      {"deleting a modified row keeps its current values as previous", modified, [](TQXDatSRow* r) { r->Delete(); },
       rsDeleted, {1, -1, 1, 2, -1}, 1},
      {"deleting while editing cancels the edit", editingModified, [](TQXDatSRow* r) { r->Delete(); }, rsDeleted,
       {1, -1, 1, 2, -1}, 1},
      {"accepting a modified row", modified, [](TQXDatSRow* r) { r->AcceptChanges(); }, rsUnchanged,
       {2, 2, 2, 2, -1}, 1},
      {"accepting an inserted row", inserted, [](TQXDatSRow* r) { r->AcceptChanges(); }, rsUnchanged,
       {1, 1, 1, 1, -1}, 1},
      {"accepting while editing ends the edit", editingUnchanged, [](TQXDatSRow* r) { r->AcceptChanges(); },
       rsUnchanged, {2, 2, 2, 2, -1}, 2},
      {"rejecting a modified row", modified, [](TQXDatSRow* r) { r->RejectChanges(); }, rsUnchanged,
       {1, 1, 1, 1, -1}, 1},
      {"rejecting a deleted, modified row", deletedModified, [](TQXDatSRow* r) { r->RejectChanges(); }, rsUnchanged,
       {1, 1, 1, 1, -1}, 1},
      {"an inserted row removed from its table is detached", inserted,
       [](TQXDatSRow* r) { r->GetTable()->GetRows()->Remove(r, true); }, rsDetached, {1, 1, -1, 1, 1}, 0},
      {"clearing an inserted row", inserted, [](TQXDatSRow* r) { r->Clear(false); }, rsInserted, {-2, -2, -1, -2, -1},
       1},
      {"clearing a detached row sends nothing", detached, [](TQXDatSRow* r) { r->Clear(false); }, rsDetached,
       {-2, -2, -1, -2, -2}, 0},
  };
  // Each transition runs twice, as buffers beyond the arena's small blocks are allocated and
  // released differently.
  for (const bool wide : {false, true})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.Name) + (wide ? ", buffers beyond the small blocks" : ""));
      auto table = MakeTable(wide);
      TQXDatSRow* row = c.Make(*table);
      // Preparing the row has sent notices of its own, for example two for an edit that was ended.
      table->Seen.clear();
      c.Action(row);
      EXPECT_EQ(row->GetRowState(), c.State);
      EXPECT_EQ(Versions(row), c.Ids);
      EXPECT_EQ(table->Count(snRowStateChanged), c.StateNotices);
      // A row that ended in no list is destroyed here, while its table still exists. The others go
      // with the list.
      if (row->GetRowList() == nullptr) delete row;
    }
}

// Rows name their buffers and extra information by references into their table's arena: with
// many rows holding two or three versions each, errors on some, every version still reads its
// own row's values through edits, rejections and acceptance.
TEST(DatSRow, ManyRowsWithSeveralVersionsKeepTheirOwnValues) {
  // Row i uses the values i, i + 3000 and i + 6000. With i below 3000 these ranges do not overlap,
  // so a reference to a wrong buffer or a wrong row always shows as a wrong number.
  constexpr int CRows = 3000;
  const auto name = [](int AId) { return Variant(u"n" + IntToStr(AId)); };
  for (const bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "buffers beyond the small blocks" : "small buffers");
    auto table = MakeTable(wide);
    TQXDatSLoadState state;
    table->BeginLoadData(state, lmFetching);
    for (int i = 0; i < CRows; ++i) {
      TQXDatSRow* row = table->NewRow(false);
      row->SetData(0, Variant(i));
      row->SetData(1, name(i));
      row->SetData(2, Variant(AnsiString("note ") + AnsiString(std::to_string(i).c_str())));
      table->GetRows()->Add(row);
    }
    table->EndLoadData(state);
    TQXDatSTableRowList* rows = table->GetRows();
    // One local error serves all rows, as each row takes a copy of it.
    const EQXException error(501, u"row failed");
    // i % 3: 0 modified (two buffers), 1 editing over modified (three), 2 unchanged; every
    // fifth row holds an error.
    for (int i = 0; i < CRows; ++i) {
      TQXDatSRow* row = rows->GetItemsI(i);
      if (i % 3 != 2) {
        Edit(row, i + CRows);
        row->SetData(1, name(i + CRows));
        row->EndEdit();
      }
      // These rows get a second edit that stays open, so they hold three buffers through the
      // checks.
      if (i % 3 == 1) {
        Edit(row, i + 2 * CRows);
        row->SetData(1, name(i + 2 * CRows));
      }
      // An error needs the row's extra information, so blocks of that kind lie in the arena among
      // the buffers. The step of 5 against the step of 3 mixes errors with all three kinds of row.
      if (i % 5 == 0) row->SetRowError(&error);
    }
    for (int i = 0; i < CRows; ++i) {
      SCOPED_TRACE(i);
      TQXDatSRow* row = rows->GetItemsI(i);
      // Row 4, for example, has 4 % 3 == 1: its first edit wrote 3004 and the open one 6004, so
      // the list is {6004, 6004, 4, 3004, 6004}.
      const std::vector<int> expected = i % 3 == 0   ? std::vector<int>{i + CRows, i + CRows, i, i, -1}
                                        : i % 3 == 1 ? std::vector<int>{i + 2 * CRows, i + 2 * CRows, i, i + CRows,
                                                                        i + 2 * CRows}
                                                     : std::vector<int>{i, i, i, i, -1};
      // Stops at the first wrong row; going on could print thousands of follow-up failures.
      ASSERT_EQ(Versions(row), expected);
      EXPECT_EQ(row->GetData(1, rvOriginal).AsString(), name(i).AsString());
      EXPECT_EQ(row->GetData(1, rvDefault).AsString(), name(expected[0]).AsString());
      // The note was not written by any edit, so the default version must still read the fetched
      // text through whichever buffer it uses.
      EXPECT_EQ(row->GetData(2, rvDefault).AsAnsiString(), AnsiString("note ") + AnsiString(std::to_string(i).c_str()));
      ASSERT_EQ(row->GetHasErrors(), i % 5 == 0);
      if (i % 5 == 0) {
        EXPECT_EQ(row->GetRowError()->GetQXCode(), 501);
      }
    }
    for (int i = 0; i < CRows; ++i) {
      // Even rows are rejected and odd ones accepted. Rows with an open edit are included:
      // rejecting drops the edit along with the change before it, accepting ends the edit first.
      TQXDatSRow* row = rows->GetItemsI(i);
      if (i % 2 == 0)
        row->RejectChanges();
      else
        row->AcceptChanges();
      // Releases the extra information of the rows with errors, which the last check below relies
      // on.
      row->ClearErrors();
    }
    for (int i = 0; i < CRows; ++i) {
      SCOPED_TRACE(i);
      TQXDatSRow* row = rows->GetItemsI(i);
      // Row 7 is odd with 7 % 3 == 1, so its open edit was accepted and it reads 6007. Row 3 is
      // odd with remainder 0 and reads 3003. Row 6 is even and is back at 6.
      const int now = i % 2 == 0 || i % 3 == 2 ? i : i + (i % 3 == 1 ? 2 : 1) * CRows;
      ASSERT_EQ(Versions(row), (std::vector<int>{now, now, now, now, -1}));
      EXPECT_EQ(row->GetData(1, rvDefault).AsString(), name(now).AsString());
      EXPECT_EQ(row->GetRowInfo(false), nullptr) << "no extra information is left";
    }
  }
}

// Compares what a handler sees during the notice with what the row holds afterwards. The end of an
// edit on a modified row has three sets of values to deal with (1, 2 and 3), and the notice must
// still offer those from before this edit.
TEST(DatSRow, PreviousValuesDuringTheEndEditNotice) {
  auto table = MakeTable();
  TQXDatSRow* modified = AddModified(*table, 1, 2);
  TQXDatSRow* unchanged = AddFetched(*table, 5);
  Edit(modified, 3);
  Edit(unchanged, 6);
  // Drops the notices of the setup, so entry 0 below belongs to the modified row and entry 1 to
  // the unchanged one.
  table->Seen.clear();
  modified->EndEdit();
  unchanged->EndEdit();
  // The entries are addressed by index next, so a missing notice has to stop the test here.
  ASSERT_EQ(table->Seen.size(), 2u);
  EXPECT_EQ(table->Seen[0].Previous, 2) << "the values before the edit";
  EXPECT_EQ(table->Seen[0].Original, 2) << "a modified row's original slot holds them for the notice";
  // An unchanged row has just its original values from before the edit, so previous and original
  // are the same here.
  EXPECT_EQ(table->Seen[1].Previous, 5);
  EXPECT_EQ(table->Seen[1].Original, 5);
  EXPECT_EQ(Versions(modified), (std::vector<int>{3, 3, 1, 1, -1})) << "afterwards the original is back";
}

// A fetched mark tells whether a column's value was delivered. Outside a fetch there is nothing to
// be missing, so all marks start set; during a fetch they start cleared and a write sets the mark
// of its column.
TEST(DatSRow, NewRowsAreAllNullAndFetchedRowsCarryFetchedMarks) {
  auto table = MakeTable();
  TQXDatSRow* fresh = table->NewRow();
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(fresh->GetData(i, rvDefault).IsNull());
    EXPECT_TRUE(fresh->GetFetched(i)) << "outside a fetch every mark is set";
  }
  EXPECT_EQ(fresh->GetBuffer(rvOriginal), nullptr);
  // The value for a row that has no identifier yet; one is given when the row enters a list.
  EXPECT_EQ(fresh->GetRowID(), UINT32_MAX);
  delete fresh;

  TQXDatSLoadState state;
  table->BeginLoadData(state, lmFetching);
  TQXDatSRow* fetched = table->NewRow(false);
  EXPECT_FALSE(fetched->GetFetched(0));
  fetched->SetData(0, Variant(7));
  EXPECT_TRUE(fetched->GetFetched(0));
  EXPECT_FALSE(fetched->GetFetched(1)) << "a value not delivered";
  table->GetRows()->Add(fetched);
  table->EndLoadData(state);
  // An unchanged row has one buffer that serves both versions, so fetching needs no second copy.
  EXPECT_EQ(fetched->GetBuffer(rvCurrent), fetched->GetBuffer(rvOriginal));
  // Identifiers start at 0. The row created and deleted above did not use one up, because it was
  // not in the list.
  EXPECT_EQ(fetched->GetRowID(), 0u);
  EXPECT_EQ(AddInserted(*table, 2)->GetRowID(), 1u);
}

// ---------------------------------------------------------------------------------------------
// Failures change nothing

TEST(DatSRow, FailuresLeaveStateAndBuffersAsTheyWere) {
  // Make brings the row to the state in which Action must fail with Code. The number that begins
  // each name is that code, so a trace shows it too.
  struct Case {
    const char* Name;
    std::function<TQXDatSRow*(TQXDatSTable&)> Make;
    std::function<void(TQXDatSRow*)> Action;
    int Code;
  };
  // The helpers fill the Id alone, so the Name is null in their rows and this setting is enough to
  // make them incomplete.
  const auto required = [](TQXDatSTable& t) {
    t.GetColumns()->GetItemsI(1)->SetAllowDBNull(false);
  };
  const Case cases[] = {
      {"6: editing a detached row", [](TQXDatSTable& t) { return NewDetached(t, 1); },
       [](TQXDatSRow* r) { r->BeginEdit(); }, 6},
      {"6: editing a deleted row", [](TQXDatSTable& t) {
         TQXDatSRow* r = AddFetched(t, 1);
         r->Delete();
         return r;
       },
       [](TQXDatSRow* r) { r->BeginEdit(); }, 6},
      {"8: deleting a detached row", [](TQXDatSTable& t) { return NewDetached(t, 1); },
       [](TQXDatSRow* r) { r->Delete(); }, 8},
      {"8: removing an unchanged row from its table", [](TQXDatSTable& t) { return AddFetched(t, 1); },
       [](TQXDatSRow* r) { r->GetTable()->GetRows()->Remove(r); }, 8},
      {"8: removing an edited unchanged row keeps the edit", [](TQXDatSTable& t) {
         TQXDatSRow* r = AddFetched(t, 1);
         Edit(r, 2);
         return r;
       },
       [](TQXDatSRow* r) { r->GetTable()->GetRows()->Remove(r); }, 8},
      {"11: writing outside an edit", [](TQXDatSTable& t) { return AddFetched(t, 1); },
       [](TQXDatSRow* r) { r->SetData(0, Variant(9)); }, 11},
      {"12: writing a read-only column while editing",
       [](TQXDatSTable& t) {
         t.GetColumns()->GetItemsI(0)->SetReadOnly(true);
         // The fetch fills the read-only Id all the same, as writes are checked in the standard
         // mode alone. The refused write comes later, inside an ordinary edit.
         TQXDatSRow* r = AddFetched(t, 1);
         r->BeginEdit();
         return r;
       },
       [](TQXDatSRow* r) { r->SetData(0, Variant(9)); }, 12},
      {"13: inserting a row that is being force-written",
       [](TQXDatSTable& t) {
         TQXDatSRow* r = NewDetached(t, 1);
         // Leaves the row in the force-write state; the loop below ends it before the row is
         // deleted.
         r->BeginForceWrite();
         return r;
       },
       [](TQXDatSRow* r) { r->GetTable()->GetRows()->Add(r); }, 13},
      {"14: inserting a row without a required value",
       [&](TQXDatSTable& t) {
         required(t);
         return NewDetached(t, 1);
       },
       [](TQXDatSRow* r) { r->GetTable()->GetRows()->Add(r); }, 14},
      {"14: ending an edit without a required value keeps the edit open",
       [&](TQXDatSTable& t) {
         TQXDatSRow* r = AddFetched(t, 1);
         // Set after the row has entered the table, so the missing Name is first met when the edit
         // ends.
         required(t);
         Edit(r, 4);
         return r;
       },
       [](TQXDatSRow* r) { r->EndEdit(); }, 14},
      {"28: accepting a row that is being force-written",
       [](TQXDatSTable& t) {
         TQXDatSRow* r = NewDetached(t, 1);
         r->BeginForceWrite();
         return r;
       },
       [](TQXDatSRow* r) { r->AcceptChanges(); }, 28},
      {"40: locking twice", [](TQXDatSTable& t) {
         TQXDatSRow* r = AddFetched(t, 1);
         // The first lock succeeds and is still held when the action asks for another one.
         r->DBLock(7);
         return r;
       },
       [](TQXDatSRow* r) { r->DBLock(8); }, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto table = MakeTable();
    TQXDatSRow* row = c.Make(*table);
    // Taken after the preparation, so the picture shows the row just before the failing call, with
    // an open edit where the case has one.
    const TRowPicture before = PictureOf(row);
    const int count = table->GetRows()->GetCount();
    table->Seen.clear();
    EXPECT_EQ(CodeOf([&] { c.Action(row); }), c.Code);
    EXPECT_EQ(PictureOf(row), before);
    EXPECT_EQ(table->GetRows()->GetCount(), count);
    // A refusal has to come before any notice, or listeners would be told of a change that did not
    // take place.
    EXPECT_TRUE(table->Seen.empty());
    // The failed call must not have ended the force-write state either; it is closed here so that
    // the row can be destroyed from an ordinary state.
    if (row->GetRowState() == rsForceWrite) row->EndForceWrite();
    if (row->GetRowList() == nullptr) delete row;
  }
  auto table = MakeTable();
  table->GetColumns()->GetItemsI(1)->SetAllowDBNull(false);
  // The row stays with the test because the list refuses it. If Add succeeded, two owners would
  // hold the same row.
  const std::unique_ptr<TQXDatSRow> refused(NewDetached(*table, 1));
  EXPECT_EQ(MessageOf([&] { table->GetRows()->Add(refused.get()); }),
            u"[Quonix][DatS]-14. Column [Name] value must be not null");
}

// A lock lives in the row's extra information, which may also exist for other reasons. Unlocking
// must look at the lock itself and not take the presence of that block as a sign of one, or it
// would drop an error or a journal entry.
TEST(DatSRow, UnlockingARowThatHoldsNoLockDoesNothing) {
  // Rows with and without extra information: the journal entry and the error give them some.
  using TMake = std::function<TQXDatSRow*(TQXDatSTable&)>;
  const struct {
    const char* Name;
    TMake Make;
  } cases[] = {
      {"fetched", [](TQXDatSTable& t) { return AddFetched(t, 1); }},
      {"journaled", [](TQXDatSTable& t) { return AddModified(t, 1, 2); }},
      {"with an error",
       [](TQXDatSTable& t) {
         TQXDatSRow* r = AddFetched(t, 1);
         const EQXException error(501, u"failed");
         r->SetRowError(&error);
         return r;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto table = MakeTable();
    // With the journal on, the modified row gets an entry and with it extra information.
    table->SetUpdatesRegistry(true);
    TQXDatSRow* row = c.Make(*table);
    const TRowPicture before = PictureOf(row);
    const bool hadError = row->GetHasErrors();
    // The table may have no journal, which counts as no entries.
    const int journaled = table->GetUpdates() ? table->GetUpdates()->GetCount(nullptr) : 0;
    // Code 0 means that nothing was raised.
    EXPECT_EQ(CodeOf([&] { row->DBUnlock(); }), 0);
    EXPECT_EQ(PictureOf(row), before);
    EXPECT_EQ(row->GetHasErrors(), hadError);
    EXPECT_EQ(table->GetUpdates() ? table->GetUpdates()->GetCount(nullptr) : 0, journaled);
    // A real lock and its release come between two idle unlocks, so the last call meets a row that
    // once held a lock.
    row->DBLock(5);
    row->DBUnlock();
    EXPECT_EQ(row->GetDBLockID(), 0u);
    EXPECT_EQ(CodeOf([&] { row->DBUnlock(); }), 0) << "a second unlock";
  }
}

// After the refused end the edit must still be open: otherwise the write of the missing Name would
// fail with error 11, as writes outside an edit do.
TEST(DatSRow, AFailedEndEditCanBeCorrected) {
  auto table = MakeTable();
  TQXDatSRow* row = AddFetched(*table, 1);
  table->GetColumns()->GetItemsI(1)->SetAllowDBNull(false);
  Edit(row, 4);
  EXPECT_EQ(CodeOf([&] { row->EndEdit(); }), 14);
  row->SetData(1, Variant(u"named"));
  row->EndEdit();
  EXPECT_EQ(row->GetRowState(), rsModified);
  EXPECT_EQ(row->GetData(0, rvCurrent).AsInteger(), 4);
  // Turns the check off for the whole table. The column itself still forbids null, so the next
  // edit can end with one only because of this switch.
  table->SetCheckNotNull(false);
  Edit(row, 5);
  row->SetData(1, Variant::Null());
  row->EndEdit();
  EXPECT_EQ(row->GetRowState(), rsModified) << "not-null checks off";
}

// The not-null check at an edit's end finds a null in any column of a wide row (its null bits
// span two bytes) and names that column; a row with a value in every column passes.
TEST(DatSRow, AnEditEndFindsANullInAnyRequiredColumn) {
  TQXDatSTable table(u"W");
  // One byte holds the null bits of eight columns, so ten columns need a second byte. Columns 7
  // and 8 tested below lie on the two sides of that border.
  constexpr int CColumns = 10;
  for (int i = 0; i < CColumns; ++i) table.GetColumns()->Add(u"C" + IntToStr(i), dtInt32);
  TQXDatSRow* row = table.GetRows()->Add(TQXVariantArray(CColumns, Variant(1)));
  // Makes the added row unchanged, so the edits below begin from a complete row.
  table.AcceptChanges();
  for (int i = 0; i < CColumns; ++i) table.GetColumns()->GetItemsI(i)->SetAllowDBNull(false);
  // -1 stands for no null at all. That pass runs first and leaves the row modified with the same
  // ones in it, so the following passes still start from a full row.
  for (const int nullColumn : {-1, 0, 3, 7, 8, 9}) {
    SCOPED_TRACE(nullColumn);
    row->BeginEdit();
    if (nullColumn >= 0) row->SetData(nullColumn, Variant::Null());
    // An empty text means that the edit ended without an error.
    const String message = MessageOf([&] { row->EndEdit(); });
    if (nullColumn < 0) {
      EXPECT_EQ(message, String());
      EXPECT_EQ(row->GetRowState(), rsModified);
      continue;
    }
    // The names run from C0 to C9, so none is contained in another and the search cannot match the
    // wrong column.
    EXPECT_NE(message.find(u"C" + IntToStr(nullColumn)), String::npos);
    EXPECT_EQ(row->GetRowState(), rsEditing);
    // Takes the null back before the next column is tried; otherwise two nulls would be present
    // and the message could name the earlier one.
    row->CancelEdit();
  }
}

// Walks one row through the ways past a read-only column: force writing, a loading mode, the
// table's read-only switch and its constraint switch. Each write uses a new number, so a value
// left over from the step before cannot pass for success.
TEST(DatSRow, WriteChecksOnlyInStandardModeAndForceWriteFillsReadOnlyColumns) {
  auto table = MakeTable();
  table->GetColumns()->GetItemsI(0)->SetReadOnly(true);
  TQXDatSRow* row = table->NewRow();
  EXPECT_EQ(CodeOf([&] { row->SetData(0, Variant(1)); }), 12) << "not even while detached";
  row->BeginForceWrite();
  row->SetData(0, Variant(1));
  // The force-write state must be over before the row is added, as a row still in it is refused
  // with error 13.
  row->EndForceWrite();
  EXPECT_EQ(row->GetData(0, rvDefault).AsInteger(), 1);
  table->GetRows()->Add(row);

  TQXDatSLoadState state;
  table->BeginLoadData(state, lmHavyMove);
  row->SetData(0, Variant(2));  // inserted, not editing, read-only: no checks in this mode
  table->EndLoadData(state);
  EXPECT_EQ(row->GetData(0, rvCurrent).AsInteger(), 2);

  table->SetCheckReadOnly(false);
  row->BeginEdit();
  row->SetData(0, Variant(3));
  row->EndEdit();
  EXPECT_EQ(row->GetData(0, rvCurrent).AsInteger(), 3);
  // The read-only switch goes back on first, so that the write below gets through because of the
  // constraint switch alone.
  table->SetCheckReadOnly(true);
  table->SetEnforceConstraints(false);
  row->BeginEdit();
  row->SetData(0, Variant(4));
  EXPECT_EQ(row->GetData(0, rvProposed).AsInteger(), 4) << "a table that enforces nothing checks no read-only column";
  row->CancelEdit();
}

TEST(DatSRow, StructureChangesAreRefusedWhileTheTableHasRows) {
  auto table = MakeTable();
  // One row is enough: the rows' buffers are laid out by the columns, and a change would leave
  // this buffer unreadable.
  AddFetched(*table, 1);
  TQXDatSColumnList* list = table->GetColumns();
  TQXDatSColumn* id = list->GetItemsI(0);
  // Each entry changes something the buffers depend on. The loop calls them one after another on
  // the same table, which works because a refused change must leave the definition exactly as it
  // was.
  const std::pair<const char*, std::function<void()>> changes[] = {
      {"a type", [&] { id->SetDataType(dtInt64); }},
      {"a size", [&] { list->GetItemsI(1)->SetSize(5); }},
      {"auto-increment", [&] { id->SetAutoIncrement(true); }},
      {"out of line", [&] {
         TQXDatSColumn* name = list->GetItemsI(1);  // a fixed-size column never goes out of line
         name->SetAttributes(name->GetAttributes() + TQXDataAttribute::caBlobData);
       }},
      {"a new column", [&] { list->Add(u"More", dtInt32); }},
      {"a removed column", [&] { list->RemoveAt(2); }},
      {"a moved column", [&] { list->Move(0, 2); }},
      {"a copied definition", [&] { id->Assign(list->GetItemsI(1)); }},
      {"the inline size", [&] { list->SetInlineDataSize(10); }},
  };
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    EXPECT_EQ(CodeOf(change), 38);
    // The layout is checked as well, since a change that dropped it before being refused would
    // leave the existing row without one.
    EXPECT_TRUE(list->GetHasLayout());
    EXPECT_EQ(list->GetCount(), 3);
    EXPECT_EQ(list->GetItemsI(0), id);
    EXPECT_EQ(id->GetDataType(), dtInt32);
    EXPECT_EQ(list->GetItemsI(1)->GetSize(), 20u);
    EXPECT_FALSE(id->GetAutoIncrement());
  }
  // The text names the table, which MakeTable calls T.
  EXPECT_EQ(MessageOf([&] { id->SetDataType(dtInt64); }),
            u"[Quonix][DatS]-38. Cannot change table [T] structure, when table has rows");
  // The precision of an integer column does not affect how rows are stored, so it is accepted with
  // the row in place.
  id->SetPrecision(5);  // what the layout does not depend on may change
  EXPECT_EQ(id->GetPrecision(), 5);
}

// ---------------------------------------------------------------------------------------------
// Deletion, callbacks, errors and locks

TEST(DatSRow, DeletionReportsADestroyedRowAsNil) {
  auto table = MakeTable();
  IPtr<TCallback> callback(new TCallback());
  table->AddDataCallback(callback.Get());
  table->AddDataCallback(callback.Get());  // once only
  TQXDatSRow* gone = AddInserted(*table, 1);
  TQXDatSRow* kept = AddInserted(*table, 2);
  TQXDatSRow* deleted = AddFetched(*table, 3);  // no report while fetching
  // The two inserted rows were reported when they were added; those calls are not the subject
  // here.
  callback->Calls.clear();
  // An inserted row has nothing to remember once it is deleted, so it is destroyed, and the
  // callback gets nil instead of a pointer that is no longer valid.
  gone->Delete();
  // With true the row object survives. It leaves the list and is reported by its address, and from
  // here on the test has to delete it.
  kept->Delete(true);
  // A fetched row is only marked as deleted. It stays in the list until the deletion is accepted,
  // which is why the count below is still 1.
  deleted->Delete();
  using TCall = std::pair<TQXDatSRow*, TQXDatSRowState>;
  EXPECT_EQ(callback->Calls, (std::vector<TCall>{{nullptr, rsDeleted}, {kept, rsDeleted}, {deleted, rsDeleted}}));
  EXPECT_EQ(kept->GetRowState(), rsDetached);
  EXPECT_EQ(kept->GetData(0, rvDefault).AsInteger(), 2) << "its values stay in the proposed buffer";
  EXPECT_EQ(table->GetRows()->GetCount(), 1);
  deleted->AcceptChanges();
  EXPECT_EQ(table->GetRows()->GetCount(), 0) << "an accepted deletion removes the row";
  delete kept;
  // A second reference to the same callback. Removing clears this one, while the first keeps the
  // object alive so that its calls can still be read.
  IPtr<IQXDatSTableDataCallback> handle(callback.Get());
  table->RemoveDataCallback(handle);
  EXPECT_FALSE(handle);
  // Three calls remain after this insertion. That also shows that adding the callback twice had
  // registered it once, as one removal was enough.
  AddInserted(*table, 4);
  EXPECT_EQ(callback->Calls.size(), 3u);
}

TEST(DatSRow, RejectingAnInsertedRowDestroysIt) {
  auto table = MakeTable();
  // The returned pointer is used up in this statement, because the rejection destroys the row.
  AddInserted(*table, 1)->RejectChanges();
  EXPECT_EQ(table->GetRows()->GetCount(), 0);
  TQXDatSRow* editedInsert = AddInserted(*table, 2);
  Edit(editedInsert, 3);
  // Deleting ends the edit first, which puts the row back to inserted, and an inserted row is
  // destroyed rather than kept as deleted.
  editedInsert->Delete();
  EXPECT_EQ(table->GetRows()->GetCount(), 0) << "an inserted row deleted while edited leaves as inserted rows do";
}

// The result of SetRowError tells whether an earlier error was there: false when there is nothing
// to clear, false for the first error, true when the second replaces it.
TEST(DatSRow, RowErrorsAreCopiesAndClearingNotifiesOnce) {
  auto table = MakeTable();
  TQXDatSRow* row = AddFetched(*table, 1);
  EXPECT_FALSE(row->SetRowError(nullptr)) << "nothing to clear";
  {
    // The error lives in this inner block alone, so reading it from the row afterwards works only
    // if the row took a copy.
    const EQXException error(501, u"first");
    EXPECT_FALSE(row->SetRowError(&error));
  }
  ASSERT_TRUE(row->GetHasErrors());
  EXPECT_EQ(row->GetRowError()->GetQXCode(), 501) << "the row owns a copy";
  const EQXException second(502, u"second");
  EXPECT_TRUE(row->SetRowError(&second));
  table->Seen.clear();
  row->ClearErrors();
  // The second call finds no error and must stay silent, so one notice is counted for the two
  // calls.
  row->ClearErrors();
  EXPECT_EQ(table->Count(snRowErrorStateChanged), 1);
  EXPECT_FALSE(row->GetHasErrors());

  row->DBUnlock();  // without extra information: nothing
  row->DBLock(9);
  EXPECT_EQ(row->GetDBLockID(), 9u);
  row->AcceptChanges();
  EXPECT_EQ(row->GetDBLockID(), 0u) << "accepting releases the lock";
}

// Out-of-line values are kept in blocks which the row buffers refer to. The test follows the block
// addresses to see when an edit shares the original's block and when it gets its own, and after
// each step reads the original text again.
TEST(DatSRow, EditsWorkOnCopiesOfOutOfLineValues) {
  auto table = MakeTable();
  TQXDatSLoadState state;
  table->BeginLoadData(state, lmFetching);
  TQXDatSRow* row = table->NewRow(false);
  row->SetData(2, Variant(AnsiString("original note")));
  table->GetRows()->Add(row);
  table->EndLoadData(state);
  row->BeginEdit();
  void* originalBlock = nullptr;
  void* proposedBlock = nullptr;
  uint32_t len = 0;
  // With false as the last argument the call hands out the address of the block and its length, so
  // the addresses of two versions can be compared.
  ASSERT_TRUE(row->GetData(2, rvOriginal, originalBlock, 0, len, false));
  ASSERT_TRUE(row->GetData(2, rvProposed, proposedBlock, 0, len, false));
  EXPECT_EQ(originalBlock, proposedBlock) << "a value the edit has not written is shared with the original";
  row->SetData(2, Variant(AnsiString("the same length")));
  ASSERT_TRUE(row->GetData(2, rvProposed, proposedBlock, 0, len, false));
  EXPECT_NE(originalBlock, proposedBlock) << "a written value has a block of its own, also at the same length";
  EXPECT_EQ(row->GetData(2, rvOriginal).AsAnsiString(), "original note");
  // Replaces a value the edit has already written, so the proposed block is exchanged a second
  // time; the original's block must not be touched by that either.
  row->SetData(2, Variant(AnsiString("a longer replacement note")));
  row->SetData(1, Variant::Null());
  EXPECT_EQ(row->GetData(2, rvOriginal).AsAnsiString(), "original note");
  // Drops the proposed values with their blocks. The default version then reads the original
  // again, which shows that the shared value was not released with them.
  row->CancelEdit();
  EXPECT_EQ(row->GetData(2, rvDefault).AsAnsiString(), "original note");
  row->BeginEdit();
  // A text of length 0 is a value. The null written after it must be told apart from it by the
  // null mark and not by the length.
  row->SetData(2, Variant(AnsiString()));
  EXPECT_FALSE(row->GetData(2, rvProposed).IsNull()) << "an empty value is not null";
  row->SetData(2, Variant::Null());
  EXPECT_TRUE(row->GetData(2, rvProposed).IsNull());
  row->EndEdit();
  EXPECT_EQ(row->GetData(2, rvOriginal).AsAnsiString(), "original note");
}

TEST(DatSRow, ARowThatLeftWithOnlyItsOriginalValuesReentersWithThem) {
  auto table = MakeTable();
  TQXDatSRow* row = AddFetched(*table, 1);
  TQXDatSLoadState state;
  table->BeginLoadData(state, lmHavyMove);  // where an unchanged row may leave
  // The second argument keeps the row object alive after it has left the list.
  table->GetRows()->Remove(row, true);
  table->EndLoadData(state);
  EXPECT_EQ(row->GetRowState(), rsDetached);
  // The row is detached but has no proposed buffer, unlike a newly made row: the fetched buffer is
  // all it has, so the original version reads and the current one does not.
  EXPECT_EQ(Versions(row), (std::vector<int>{1, -1, 1, 1, -1}));
  EXPECT_EQ(CodeOf([&] { row->BeginEdit(); }), 6);
  // On entering, the original values become the current ones of an inserted row, as nothing in the
  // database is known to match them any more. Accepting then turns them into original values
  // again.
  table->GetRows()->Add(row);
  EXPECT_EQ(row->GetRowState(), rsInserted);
  EXPECT_EQ(Versions(row), (std::vector<int>{1, 1, -1, 1, -1}));
  row->AcceptChanges();
  EXPECT_EQ(Versions(row), (std::vector<int>{1, 1, 1, 1, -1}));
}

// A check makes the candidate value readable through the row for as long as it runs. The test sets
// and clears it by hand, first on a row without extra information and then on one whose lock
// already needs that block.
TEST(DatSRow, CheckInfoLivesOnlyWhileAValueIsUnderCheck) {
  auto table = MakeTable();
  TQXDatSRow* row = AddFetched(*table, 1);
  // The row keeps the address and not a copy, as the comparison below shows, so the candidate must
  // live until the check information is cleared.
  const int32_t candidate = 5;
  const void* value = nullptr;
  uint32_t len = 0;
  EXPECT_EQ(row->GetRowInfo(false), nullptr);
  row->SetCheckInfo(0, &candidate, sizeof candidate);
  EXPECT_TRUE(row->GetCheckInfo(0, value, len));
  EXPECT_EQ(value, &candidate);
  EXPECT_EQ(len, sizeof candidate);
  EXPECT_FALSE(row->GetCheckInfo(1, value, len)) << "only the column under check answers";
  // Column -1 means that no value is under check.
  row->SetCheckInfo(-1, nullptr, 0);
  EXPECT_FALSE(row->GetCheckInfo(0, value, len));
  EXPECT_EQ(row->GetRowInfo(false), nullptr) << "released once empty";
  row->DBLock(3);
  row->SetCheckInfo(0, &candidate, sizeof candidate);
  row->SetCheckInfo(-1, nullptr, 0);
  EXPECT_EQ(row->GetDBLockID(), 3u) << "kept while the lock uses it";
}

// While a row has extra information its identifier lives there: every way of taking that block
// and giving it back keeps the identifier, the list's search by identifier finds rows holding it,
// and a row that enters with it gets its identifier there.
TEST(DatSRow, IdentifiersStayWhileExtraInformationComesAndGoes) {
  const EQXException error(501, u"failed");
  const int32_t candidate = 7;
  struct Case {
    const char* Name;
    // Take makes the row need extra information and GiveBack removes that need. A pair must belong
    // together, or the final check for no block left would fail.
    std::function<void(TQXDatSRow*)> Take, GiveBack;
  };
  const Case cases[] = {
      {"row error", [&](TQXDatSRow* ARow) { ARow->SetRowError(&error); }, [](TQXDatSRow* ARow) { ARow->ClearErrors(); }},
      {"lock", [](TQXDatSRow* ARow) { ARow->DBLock(3); }, [](TQXDatSRow* ARow) { ARow->DBUnlock(); }},
      {"value under check", [&](TQXDatSRow* ARow) { ARow->SetCheckInfo(0, &candidate, sizeof candidate); },
       [](TQXDatSRow* ARow) { ARow->SetCheckInfo(-1, nullptr, 0); }},
      {"journal",
       [](TQXDatSRow* ARow) {
         // Ending an edit with the journal on enters the row there, and accepting the change takes
         // it out again.
         Edit(ARow, 100);
         ARow->EndEdit();
       },
       [](TQXDatSRow* ARow) { ARow->AcceptChanges(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto table = MakeTable();
    table->SetUpdatesRegistry(true);
    TQXDatSTableRowList* list = table->GetRows();
    std::vector<TQXDatSRow*> rows;
    std::vector<uint32_t> ids;
    for (int i = 0; i < 7; ++i) {
      rows.push_back(AddFetched(*table, i));
      ids.push_back(rows.back()->GetRowID());
    }
    std::vector<TQXDatSRow*> taking;
    // Rows 1, 3 and 5 take a block and the others do not, so the list's search meets both ways of
    // storing an identifier side by side.
    for (size_t i = 1; i < rows.size(); i += 2) taking.push_back(rows[i]);
    for (TQXDatSRow* row : taking) c.Take(row);
    ASSERT_NE(rows[1]->GetRowInfo(false), nullptr);
    // A row goes: its place is searched by identifier among rows that hold extra information.
    delete rows[2];
    // The pointer to the destroyed row is dropped together with its identifier. The remaining
    // identifiers are 0, 1, 3, 4, 5 and 6, so from here on position and identifier differ: the row
    // at position 2 has identifier 3.
    rows.erase(rows.begin() + 2);
    ids.erase(ids.begin() + 2);
    for (size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i]->GetRowID(), ids[i]) << i;
      // The position must be found by searching for the identifier, which works only while the
      // identifiers still rise along the list.
      EXPECT_EQ(list->IndexOf(rows[i]), static_cast<int>(i)) << i;
    }
    // The removed row had index 2 and was not among those that took a block, so all pointers here
    // are still valid.
    for (TQXDatSRow* row : taking) c.GiveBack(row);
    for (size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i]->GetRowInfo(false), nullptr) << i;
      EXPECT_EQ(rows[i]->GetRowID(), ids[i]) << i;
      EXPECT_EQ(list->IndexOf(rows[i]), static_cast<int>(i)) << i;
    }
  }
  auto table = MakeTable();
  AddFetched(*table, 1);
  TQXDatSRow* late = NewDetached(*table, 2);
  // Gives the row its extra information before it has an identifier, so the one assigned on
  // entering has to be written there.
  late->SetRowError(&error);
  EXPECT_EQ(late->GetRowID(), UINT32_MAX);
  table->GetRows()->Add(late);
  EXPECT_EQ(late->GetRowID(), 1u) << "the next identifier, kept in the extra information";
  late->ClearErrors();
  late->AcceptChanges();  // out of the journal too
  // With the error and the journal entry gone the block is released, and the identifier has to
  // move back into the row before that.
  EXPECT_EQ(late->GetRowInfo(false), nullptr);
  EXPECT_EQ(late->GetRowID(), 1u);
  EXPECT_EQ(table->GetRows()->IndexOf(late), 1);
}

TEST(DatSRow, DestructionNeverRaises) {
  // An open edit is cancelled with a notice whose handler fails, the row holds an error but no
  // lock, and the list's removal notices fail too: the rows go all the same, without a leak.
  auto table = MakeTable();
  TQXDatSRow* editing = AddModified(*table, 1, 2);
  Edit(editing, 3);
  const EQXException error(501, u"failed");
  editing->SetRowError(&error);
  TQXDatSRow* detached = NewDetached(*table, 4);
  detached->SetRowError(&error);
  // Set last, as the edits and insertions above send notices that would raise as well.
  table->Refuse = true;
  delete detached;
  // A destructor that lets an exception out ends the program, so what the handlers raise must be
  // held back inside. The count afterwards shows that the row was still taken out of the list.
  EXPECT_NO_THROW(delete editing);
  EXPECT_EQ(table->GetRows()->GetCount(), 0);
}

// ---------------------------------------------------------------------------------------------
// Persistence

class DatSRowStore : public ::testing::TestWithParam<bool> {};

namespace {

// Loads over a row that has already entered the list. The state, the buffers and the identifier it
// got on entering are replaced by the stored ones, which the comparisons in the test rely on.
TQXDatSRow* LoadInto(TQXDatSTable& ATable, MemStore& AStore) {
  TQXDatSRow* row = ATable.NewRow(false);
  ATable.GetRows()->Add(row);
  row->LoadFromStorage(AStore.Open(TQXStorageMode::smRead));
  return row;
}

}  // namespace

TEST_P(DatSRowStore, RowsKeepStatesBuffersIdentifierAndError) {
  struct Case {
    const char* Name;
    std::function<TQXDatSRow*(TQXDatSTable&)> Make;
    bool HasError;
  };
  const Case cases[] = {
      {"modified with an error",
       [](TQXDatSTable& t) {
         // Takes identifier 0, so the row under test has 1. The target table would hand out 0 by
         // itself, and a lost identifier would be noticed.
         AddFetched(t, 0);
         TQXDatSRow* r = AddFetched(t, 1);
         r->BeginEdit();
         r->SetData(0, Variant(2));
         r->SetData(1, Variant(u"Zoë"));
         // Long enough to show that a large out-of-line value is stored in full; the name before
         // it does the same for a character outside ASCII.
         r->SetData(2, Variant(AnsiString(5000, 'x')));
         r->EndEdit();
         // An exception of a derived class, so that the check after loading can tell whether the
         // class was stored or just the code and the text.
         EQXDBEngineException error(501, u"row failed");
         r->SetRowError(&error);
         return r;
       },
       true},
      {"inserted with a lock only",
       [](TQXDatSTable& t) {
         TQXDatSRow* r = AddInserted(t, 4);
         r->DBLock(3);
         return r;
       },
       false},
      {"deleted after a change", [](TQXDatSTable& t) {
         TQXDatSRow* r = AddModified(t, 1, 2);
         r->Delete();
         return r;
       },
       false},
      {"editing", [](TQXDatSTable& t) {
         TQXDatSRow* r = AddModified(t, 1, 2);
         Edit(r, 3);
         return r;
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto source = MakeTable();
    TQXDatSRow* row = c.Make(*source);
    // The parameter picks the storage format: false is binary and true is XML.
    MemStore m(GetParam());
    row->SaveToStorage(m.Open(TQXStorageMode::smWrite));
    // Ends the writing, so that the same store can be opened again for reading.
    m.Close();
    auto target = MakeTable();
    TQXDatSRow* loaded = LoadInto(*target, m);
    EXPECT_EQ(loaded->GetRowState(), row->GetRowState());
    EXPECT_EQ(loaded->GetRowPriorState(), row->GetRowPriorState());
    EXPECT_EQ(loaded->GetRowID(), row->GetRowID());
    // These are the versions that have an element of their own in a stored row; default and
    // previous are read through them.
    for (TQXDatSRowVersion v : {rvCurrent, rvOriginal, rvProposed}) {
      ASSERT_EQ(loaded->HasVersion(v), row->HasVersion(v));
      if (!row->HasVersion(v)) continue;
      for (int i = 0; i < 3; ++i) EXPECT_TRUE(VarSameValue(loaded->GetData(i, v), row->GetData(i, v))) << i;
    }
    ASSERT_EQ(loaded->GetHasErrors(), c.HasError);
    if (c.HasError) {
      EXPECT_EQ(loaded->GetRowError()->GetQXCode(), 501);
      EXPECT_TRUE(loaded->GetRowError()->InheritsFrom(EQXDBEngineException::StaticClass()));
    }
    EXPECT_EQ(loaded->GetDBLockID(), 0u) << "a lock is not stored";
    // Closes the edit of the loaded row before its table goes.
    if (loaded->GetRowState() == rsEditing) loaded->CancelEdit();
  }
}

TEST_P(DatSRowStore, OldStreamsNameTheRowElementDatSRow) {
  auto table = MakeTable();
  TQXDatSRow* row = AddFetched(*table, 1);
  for (int version : {3, 4, 5}) {
    // The second argument is the version of the stream to write. From 5 on the element has the
    // shorter name, so 3 and 4 check the old name and 5 the new one.
    MemStore m(GetParam(), version);
    row->SaveToStorage(m.Open(TQXStorageMode::smWrite));
    m.Close();
    TQXStorage* reader = m.Open(TQXStorageMode::smRead);
    EXPECT_TRUE(reader->TestObject(version < 5 ? u"DatSRow" : u"Row")) << version;
  }
}

// Writes elements by hand that saving a row would not produce, and loads them over a row with
// known values. Two kinds of refusal appear: 711 for a state that may not be stored, and 712 for
// contents that do not fit a valid state.
TEST_P(DatSRowStore, CraftedRowElementsAreRefused) {
  struct TVersion {
    const char16_t* Name;
    std::optional<int> Id;
  };
  struct Case {
    const char* Name;
    // Editing is a state that can be stored, so its prior state matters too: a row cannot have
    // been deleted before its edit, as BeginEdit refuses such a row.
    TQXDatSRowState State, Prior;
    const char16_t* ExceptionElement;  // the element inside "Exception", or nil
    std::vector<TVersion> Versions;
    int Code;
  };
  const Case cases[] = {
      {"a transient state", rsCalculating, rsUnchanged, nullptr, {{u"Original", 1}}, 711},
      {"an importing state", rsImportingCurent, rsDetached, nullptr, {{u"Current", 1}}, 711},
      {"a detached row", rsDetached, rsDetached, nullptr, {{u"Proposed", 1}}, 711},
      {"a transient prior state", rsUnchanged, rsChecking, nullptr, {{u"Original", 1}}, 711},
      {"editing a deleted row", rsEditing, rsDeleted, nullptr, {{u"Original", 1}, {u"Proposed", 1}}, 711},
      {"modified without its original", rsModified, rsUnchanged, nullptr, {{u"Current", 1}}, 712},
      {"inserted with an original", rsInserted, rsDetached, nullptr, {{u"Original", 1}, {u"Current", 1}}, 712},
      {"unchanged without buffers", rsUnchanged, rsDetached, nullptr, {}, 712},
      {"editing without a proposed buffer", rsEditing, rsUnchanged, nullptr, {{u"Original", 1}}, 712},
      {"an error that is no exception", rsUnchanged, rsDetached, u"Column", {{u"Original", 1}}, 712},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    MemStore m(GetParam());
    TQXStorage* w = m.Open(TQXStorageMode::smWrite);
    w->WriteObjectBegin(u"Row");
    // The identifier differs from the 0 of the row that is loaded over, so the last check shows
    // whether a refused element still left its number behind.
    w->WriteLongWord(u"RowID", 5, UINT32_MAX);
    w->WriteEnum(u"RowState", c.State, rsDetached);
    w->WriteEnum(u"RowPriorState", c.Prior, rsDetached);
    // The inner element names the class of the error. Column is the name of a class that is no
    // exception, so it must be refused and not created.
    if (c.ExceptionElement != nullptr) {
      w->WriteObjectBegin(u"Exception");
      w->WriteObjectBegin(c.ExceptionElement);
      w->WriteObjectEnd(c.ExceptionElement);
      w->WriteObjectEnd(u"Exception");
    }
    for (const TVersion& v : c.Versions) {
      w->WriteObjectBegin(v.Name);
      // All versions in the cases above have an Id, so reading the optional is valid here.
      const int32_t id = *v.Id;
      w->WriteValue(u"Id", 0, dtInt32, &id, sizeof id);
      w->WriteObjectEnd(v.Name);
    }
    w->WriteObjectEnd(u"Row");
    m.Close();
    auto table = MakeTable();
    TQXDatSRow* row = AddInserted(*table, 9);
    const TRowPicture before = PictureOf(row);
    EXPECT_EQ(CodeOf([&] { row->LoadFromStorage(m.Open(TQXStorageMode::smRead)); }), c.Code);
    // Compares state and values. The loading has to read and check the whole element before it
    // gives up anything the row holds.
    EXPECT_EQ(PictureOf(row).State, before.State);
    EXPECT_EQ(PictureOf(row).Ids, before.Ids) << "a refused row keeps what it had";
    EXPECT_EQ(row->GetRowID(), 0u);
  }
}

// A stored date, time or date-time value that no date can show is refused with the column's name;
// values at the ends of the calendar and the day load.
TEST_P(DatSRowStore, DateValuesBeyondTheCalendarAreRefused) {
  constexpr double CDay = 86400000.0;
  struct Case {
    const char* Name;
    TQXDataType Type;
    double Value;  // milliseconds for date-times and times, days for dates
    int Code;
  };
  // Day 1 is the first day that can be shown and 3652059 is 9999-12-31. Date-times may thus run
  // from 1 * CDay to 3652060 * CDay - 1 milliseconds; the cases take the last refused and the
  // first accepted value at each end. A time runs from 0 to below 86400000.
  const Case cases[] = {
      {"a date-time on day 0", dtDateTime, 0, 711},
      {"a date-time before day 1", dtDateTime, CDay - 1, 711},
      {"a date-time past 9999-12-31", dtDateTime, 3652060 * CDay, 711},
      {"the first date-time", dtDateTime, CDay, 0},
      {"the last date-time", dtDateTime, 3652060 * CDay - 1, 0},
      {"date 0", dtDate, 0, 711},
      {"a date past 9999-12-31", dtDate, 3652060, 711},
      {"the last date", dtDate, 3652059, 0},
      {"a negative time", dtTime, -1, 711},
      {"a time of 24 hours", dtTime, CDay, 711},
      {"midnight", dtTime, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // The XML text of a time holds the clock's hours, minutes and seconds: what it writes of a
    // time beyond the day reads back as a time of the day.
    if (GetParam() && c.Type == dtTime && c.Code != 0) continue;
    MemStore m(GetParam());
    TQXStorage* w = m.Open(TQXStorageMode::smWrite);
    w->WriteObjectBegin(u"Row");
    w->WriteLongWord(u"RowID", 5, UINT32_MAX);
    w->WriteEnum(u"RowState", rsUnchanged, rsDetached);
    w->WriteEnum(u"RowPriorState", rsDetached, rsDetached);
    w->WriteObjectBegin(u"Original");
    const int32_t id = 1;
    w->WriteValue(u"Id", 0, dtInt32, &id, sizeof id);
    const int32_t small = static_cast<int32_t>(c.Value);
    // The XML text of some of these values cannot even be written: such a file holds none.
    bool written = true;
    try {
      if (c.Type == dtDateTime)
        w->WriteValue(u"At", 1, c.Type, &c.Value, sizeof c.Value);
      else
        w->WriteValue(u"At", 1, c.Type, &small, sizeof small);
    } catch (const Exception&) {
      written = false;
    }
    if (!written) {
      // A failed write is fine only for an invalid value in XML; in the binary format, or with a
      // valid value, it is an error of the test's subject.
      EXPECT_TRUE(GetParam() && c.Code != 0) << "a valid value or the binary format failed to write";
      continue;
    }
    w->WriteObjectEnd(u"Original");
    w->WriteObjectEnd(u"Row");
    m.Close();
    auto table = std::make_unique<TQXDatSTestTable>();
    table->GetColumns()->Add(u"Id", dtInt32);
    table->GetColumns()->Add(u"At", c.Type);
    TQXDatSRow* row = table->NewRow();
    // Fills the Id and leaves the second column null, so any value found there after loading must
    // come from the stored row.
    row->SetData(0, Variant(9));
    table->GetRows()->Add(row);
    // Gives 0 when the row loads, which is the code the valid cases expect.
    const int code = CodeOf([&] { row->LoadFromStorage(m.Open(TQXStorageMode::smRead)); });
    EXPECT_EQ(code, c.Code);
    if (code == 0) {
      EXPECT_FALSE(VarIsNull(row->GetData(1)));
    } else {
      EXPECT_TRUE(VarIsNull(row->GetData(1))) << "a refused row keeps what it had";
    }
  }
}

// Runs the store tests once per format and names the runs, so a failure shows which format it
// concerns.
INSTANTIATE_TEST_SUITE_P(BothStorages, DatSRowStore, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "XML" : "Binary"; });

// ---------------------------------------------------------------------------------------------
// Columns over rows

TEST(DatSExpressionDS, ReadsAndWritesTheCurrentRow) {
  auto table = MakeTable();
  AddInserted(*table, 1);
  TQXDatSRow* second = AddInserted(*table, 2);
  // The data source is how expressions reach a table: it finds columns by name and reads or writes
  // them in the row it is set to.
  IPtr<IQXStanExpressionDataSource> source = MakeIntf<TQXDatSTableExpressionDS, IQXStanExpressionDataSource>(table.get());
  source->SetPosition(second);
  EXPECT_EQ(source->GetPosition(), second);
  // The column is called Id, so names are found without regard to case.
  EXPECT_EQ(source->GetVarData(source->GetVarIndex(u"ID")).AsInteger(), 2);
  EXPECT_TRUE(source->GetVarData(1).IsNull());
  // Row numbers count from 1, which leaves 0 for a row that is in no list, as checked at the end.
  EXPECT_EQ(source->GetRowNum(), 2);
  // Writing through the data source follows the rules of the row, so a row in the list needs an
  // open edit. The detached row below is written without one.
  second->BeginEdit();
  source->SetVarData(1, Variant(u"written"));
  second->EndEdit();
  EXPECT_EQ(second->GetData(1, rvCurrent).AsString(), u"written");
  TQXDatSRow* detached = table->NewRow();
  source->SetPosition(detached);
  source->SetVarData(0, Variant(5));
  EXPECT_EQ(detached->GetData(0, rvDefault).AsInteger(), 5);
  EXPECT_EQ(source->GetRowNum(), 0) << "a row in no list";
  delete detached;
}

TEST(DatSColumnList, FixAutoIncsMovesCountersPastLoadedValues) {
  struct Case {
    const char* Name;
    // Up counts upwards and Down counts downwards, so a loaded value moves a counter only if it
    // lies further on in that counter's direction.
    std::optional<int> Up, Down;  // the loaded values; nullopt for null
    int64_t UpCounter, DownCounter;
  };
  // Loading 100 and -50 moves the counters to these values, and the next ones given are 101 and
  // -51. Values of 0 are no further than the counters, which stay at 0 and go on with 1 and -1.
  // Nulls have the same outcome.
  for (const Case& c : {Case{"past both", 100, -50, 100, -50}, Case{"behind both", 0, 0, 0, 0},
                        Case{"nulls move nothing", std::nullopt, std::nullopt, 0, 0}}) {
    SCOPED_TRACE(c.Name);
    TQXDatSTable table;
    TQXDatSColumn* up = table.GetColumns()->Add(u"Up", dtInt64);
    up->SetAutoIncrement(true);
    TQXDatSColumn* down = table.GetColumns()->Add(u"Down", dtInt32);
    down->SetServerAutoIncrement(true);
    // Prepares the counters before there is a row, so both can be checked at their starting value
    // of 0.
    table.UpdateLayout();
    TQXDatSColumnList* list = table.GetColumns();
    ASSERT_EQ(list->GetCurrValues(0), 0);
    ASSERT_EQ(list->GetCurrValues(1), 0);
    TQXDatSLoadState state;
    table.BeginLoadData(state, lmHavyLoading);
    TQXDatSRow* row = table.NewRow(false);
    row->SetData(0, c.Up ? Variant(static_cast<long long>(*c.Up)) : Variant::Null());
    row->SetData(1, c.Down ? Variant(*c.Down) : Variant::Null());
    table.GetRows()->Add(row);
    // Looks at the given row alone and moves the counters; loading by itself does not take the
    // values from them.
    list->FixAutoIncs(row);
    table.EndLoadData(state);
    EXPECT_EQ(list->GetCurrValues(0), c.UpCounter);
    EXPECT_EQ(list->GetCurrValues(1), c.DownCounter);
    // Asked after the counters were compared, since taking the next value moves them.
    EXPECT_EQ(list->NextAutoInc(0), c.UpCounter + 1);
    EXPECT_EQ(list->NextAutoInc(1), c.DownCounter - 1);
  }
}

namespace Quonix {

// A manager that counts the row state notices that reach it.
class TQXDatSTestManager : public TQXDatSManager {
  QX_DATS_CLASS(TQXDatSTestManager, TQXDatSManager)
 public:
  int Seen = 0;
  void HandleNotification(const TQXDatSNotifyParam& AParam) override {
    // Counts and passes the notice on, so the manager still does its ordinary work.
    if (AParam.FKind == snRowStateChanged) ++Seen;
    TQXDatSManager::HandleNotification(AParam);
  }
};

}  // namespace Quonix

namespace {

// A row skips its state notices only where nothing could act on them: a handler of a derived
// class anywhere in the tree still sees the edit's two notices (begin and end), whichever table
// the row is in.
TEST(DatSRow, StateNoticesReachAHandlerAnywhereInTheTree) {
  struct TCase {
    const char* Name;
    bool DerivedManager;
    bool DerivedNeighbour;  // a second table, of a derived class, beside the edited plain one
  };
  for (const TCase& c : {TCase{"a derived manager", true, false}, TCase{"a derived neighbour table", false, true},
                         TCase{"both", true, true}}) {
    SCOPED_TRACE(c.Name);
    std::unique_ptr<TQXDatSManager> manager =
        c.DerivedManager ? std::make_unique<TQXDatSTestManager>() : std::make_unique<TQXDatSManager>();
    auto plain = std::make_unique<TQXDatSTable>(u"Plain");
    plain->GetColumns()->Add(u"Id", dtInt32);
    // Kept as a plain pointer because the manager takes the table over in the next line. The same
    // is done with the neighbour.
    TQXDatSTable* edited = plain.get();
    manager->GetTables()->Add(plain.release());
    TQXDatSTestTable* neighbour = nullptr;
    if (c.DerivedNeighbour) {
      auto derived = MakeTable();
      neighbour = derived.get();
      manager->GetTables()->Add(derived.release());
    }
    // A fetch sends no state notices, so the counts below come from the edit alone.
    TQXDatSRow* row = AddFetched(*edited, 1);
    Edit(row, 2);
    row->EndEdit();
    EXPECT_EQ(row->GetData(0).AsInteger(), 2);
    if (c.DerivedManager) {
      EXPECT_EQ(static_cast<TQXDatSTestManager*>(manager.get())->Seen, 2);
    }
    if (neighbour != nullptr) {
      // The notice concerns a row of another table. It reaches the neighbour through the manager
      // that both belong to.
      EXPECT_EQ(neighbour->Count(snRowStateChanged), 2);
    }
  }
}

// Whether a row's notices are heard is kept between edits: every change of the tree around the
// table that makes something hear them, or stop hearing them, is seen at the next edit. Each
// case starts from a plain table and a plain neighbour in a plain manager (not heard), makes its
// change, and undoes it.
TEST(DatSRow, WhetherRowNoticesAreHeardFollowsEveryChangeOfTheTree) {
  // A tree in which nothing listens. It is built anew for each case, so a change that was not
  // undone completely cannot reach the next one.
  struct TTree {
    TQXDatSManager Manager;
    TQXDatSTable* Edited;
    TQXDatSTable* Neighbour;
    TTree() {
      Edited = Manager.GetTables()->Add(u"Edited");
      Edited->GetColumns()->Add(u"Id", dtInt32);
      Neighbour = Manager.GetTables()->Add(u"Neighbour");
      Neighbour->GetColumns()->Add(u"Id", dtInt32);
    }
  };
  struct TCase {
    const char* Name;
    // Undo must restore a tree that nothing hears, because the answer is asked for again after it.
    std::function<void(TTree&)> Change, Undo;
  };
  // The manager a table moves to, with a relation between two tables of its own.
  TQXDatSManager other;
  // These tables stay in the second manager for all cases. The relation makes any table that joins
  // them heard, although it has no part in the relation itself.
  TQXDatSTable* a = other.GetTables()->Add(u"A");
  a->GetColumns()->Add(u"Id", dtInt32);
  TQXDatSTable* b = other.GetTables()->Add(u"B");
  b->GetColumns()->Add(u"Id", dtInt32);
  other.GetRelations()->Add(u"R", u"Id", u"Id", a, b, false, false);
  const TCase cases[] = {
      {"a constraint in the table", [](TTree& t) { t.Edited->GetConstraints()->AddUK(u"U", u"Id", false); },
       [](TTree& t) { t.Edited->GetConstraints()->Clear(); }},
      {"a view of the table", [](TTree& t) { t.Edited->GetDefaultView(); },
       [](TTree& t) { t.Edited->GetViews()->Clear(); }},
      {"a constraint in the neighbour", [](TTree& t) { t.Neighbour->GetConstraints()->AddUK(u"U", u"Id", false); },
       [](TTree& t) { t.Neighbour->GetConstraints()->Clear(); }},
      {"a view of the neighbour", [](TTree& t) { t.Neighbour->GetDefaultView(); },
       [](TTree& t) { t.Neighbour->GetViews()->Clear(); }},
      {"a relation in the manager",
       [](TTree& t) { t.Manager.GetRelations()->Add(u"R", u"Id", u"Id", t.Edited, t.Neighbour, false, false); },
       [](TTree& t) { t.Manager.GetRelations()->Clear(); }},
      {"a table of a derived class joining",
       [](TTree& t) {
         // MakeTable names its tables T; this one gets a name of its own so that the undo step can
         // find it.
         auto derived = MakeTable();
         derived->SetName(u"Derived");
         t.Manager.GetTables()->Add(derived.release());
       },
       [](TTree& t) { t.Manager.GetTables()->Remove(t.Manager.GetTables()->TableByName(u"Derived")); }},
      {"a table with a constraint joining",
       [](TTree& t) {
         auto keyed = std::make_unique<TQXDatSTable>(u"Keyed");
         keyed->GetColumns()->Add(u"Id", dtInt32);
         keyed->GetConstraints()->AddUK(u"U", u"Id", false);
         t.Manager.GetTables()->Add(keyed.release());
       },
       [](TTree& t) { t.Manager.GetTables()->Remove(t.Manager.GetTables()->TableByName(u"Keyed")); }},
      {"the table moving to a manager with a relation",
       [&](TTree& t) {
         // Extract takes the table out without destroying it, unlike Remove in the cases above, so
         // the same object can be added to the other manager.
         t.Manager.GetTables()->Extract(t.Edited);
         other.GetTables()->Add(t.Edited);
       },
       [&](TTree& t) {
         // The table has to return to its own manager before the tree is destroyed, and the other
         // manager must be as before for the second round of cases.
         other.GetTables()->Extract(t.Edited);
         t.Manager.GetTables()->Add(t.Edited);
       }},
  };
  // A tree is used by one thread at a time, but not always by the same one: a change made by
  // another thread is seen here too.
  for (const bool elsewhere : {false, true})
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(c.Name) + (elsewhere ? ", on another thread" : ""));
      TTree t;
      // Runs a step here or on another thread. The thread is joined at once, so the two never use
      // the tree at the same time; what is tested is that an answer kept by one thread does not
      // miss a change made by another.
      const auto run = [&](const std::function<void(TTree&)>& AStep) {
        if (elsewhere)
          std::thread([&] { AStep(t); }).join();
        else
          AStep(t);
      };
      // A full edit comes before the change, so that an answer is already kept. Without it the
      // first question after the change would be worked out afresh, and an outdated answer could
      // not show.
      TQXDatSRow* row = AddFetched(*t.Edited, 1);
      Edit(row, 2);
      row->EndEdit();
      EXPECT_FALSE(t.Edited->GetRowNoticesHeard());
      run(c.Change);
      EXPECT_TRUE(t.Edited->GetRowNoticesHeard());
      run(c.Undo);
      EXPECT_FALSE(t.Edited->GetRowNoticesHeard());
    }
}

// Edits of a table that nothing hears take a short way past the checks: a key or a view that comes
// afterwards still sees the next edit, in a table alone and in a manager.
TEST(DatSRow, AKeyOrAViewAddedAfterUnheardEditsSeesTheNextOne) {
  for (const bool inManager : {false, true}) {
    SCOPED_TRACE(inManager ? "in a manager" : "alone");
    TQXDatSManager manager;
    // Declared outside the expression below so that the table lives until the end of the pass; the
    // plain pointer serves both variants.
    std::unique_ptr<TQXDatSTable> alone;
    TQXDatSTable* table =
        inManager ? manager.GetTables()->Add(u"T") : (alone = std::make_unique<TQXDatSTable>(u"T")).get();
    table->GetColumns()->Add(u"Id", dtInt32);
    TQXDatSRow* first = AddFetched(*table, 1);
    TQXDatSRow* second = AddFetched(*table, 2);
    // Passes unheard and leaves the Id at 3. The key added later must know this value, although
    // nothing listened when it was written.
    Edit(first, 3);
    first->EndEdit();
    ASSERT_FALSE(table->GetRowNoticesHeard());
    TQXDatSView* view = table->GetDefaultView();
    table->GetConstraints()->AddUK(u"U", u"Id", false);
    // Repeats the 3 of the first row, so ending the edit violates the new key.
    Edit(second, 3);
    EXPECT_THROW(second->EndEdit(), EQXException);
    // The refused edit is still open, so the value can be corrected to 4 and the edit ended.
    EXPECT_EQ(second->GetRowState(), rsEditing);
    second->SetData(0, Variant(4));
    second->EndEdit();
    EXPECT_EQ(second->GetRowState(), rsModified);
    // The view was created after the first edit; it holds both rows and must show the second one
    // with its corrected value.
    ASSERT_EQ(view->GetRows()->GetCount(), 2);
    EXPECT_EQ(view->GetRows()->GetItemsI(1)->GetData(0).AsInteger(), 4);
  }
}

// Many edits, cancels, accepts and rejects over a few rows: the proposed buffers come from the
// arena's reused blocks, copied without clearing, and every version must still read exactly
// what the model holds, out-of-line values included (also with buffers too large for the
// arena's small blocks).
TEST(DatSRow, VersionsHoldThroughManyEditCyclesOnReusedBuffers) {
  // One version of a row in the model. A missing Note stands for null, which keeps it apart from
  // an empty text; a null Name is turned into a fixed text by the reader below.
  struct TValues {
    int Id;
    String Name;
    std::optional<std::string> Note;
    bool operator==(const TValues&) const = default;
  };
  const auto read = [](TQXDatSRow* ARow, TQXDatSRowVersion AVersion) {
    const Variant name = ARow->GetData(1, AVersion);
    const Variant note = ARow->GetData(2, AVersion);
    return TValues{ARow->GetData(0, AVersion).AsInteger(), name.IsNull() ? String(u"<null>") : name.AsString(),
                   note.IsNull() ? std::nullopt : std::optional<std::string>(note.AsAnsiString())};
  };
  for (const bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "large buffers" : "small buffers");
    auto table = MakeTable(wide);
    struct TModel {
      TQXDatSRow* Row;
      TValues Original;
      // Empty while the row is unchanged; then the default version has to read the original
      // values.
      std::optional<TValues> Current;
    };
    std::vector<TModel> rows;
    for (int i = 0; i < 6; ++i) {
      TQXDatSRow* row = AddFetched(*table, i);
      rows.push_back({row, {i, u"<null>", std::nullopt}, std::nullopt});
    }
    // The generator has a fixed start and its sequence is laid down by the C++ standard, so a
    // failure comes back at the same step.
    std::mt19937 random(20261220);
    for (int step = 0; step < 1500; ++step) {
      TModel& m = rows[random() % rows.size()];
      // 0 to 3 edit and end, 4 and 5 edit and cancel, 6 and 7 reject, 8 accepts. 9 rejects the
      // whole table, but only at steps divisible by 7, so that changes can pile up in between.
      const int op = static_cast<int>(random() % 10);
      if (op < 6) {
        // Values are derived from the step, so no two edits write the same Id or name. The note is
        // null at each third step and otherwise has step % 50 characters: step 50 gives an empty
        // text that is not null.
        const TValues next{step, u"name " + IntToStr(step),
                           step % 3 == 0 ? std::nullopt : std::optional<std::string>(std::string(step % 50, 'n'))};
        m.Row->BeginEdit();
        m.Row->SetData(0, Variant(next.Id));
        m.Row->SetData(1, Variant(next.Name));
        m.Row->SetData(2, next.Note ? Variant(AnsiString(*next.Note)) : Variant::Null());
        ASSERT_EQ(read(m.Row, rvProposed), next);
        if (op < 4) {
          m.Row->EndEdit();
          m.Current = next;
        } else {
          m.Row->CancelEdit();
        }
      } else if (op < 8) {
        // May meet a row without changes, which must stay as it is.
        m.Row->RejectChanges();
        m.Current.reset();
      } else if (op == 8) {
        m.Row->AcceptChanges();
        // Moves the current values to the original ones and empties the model's current entry in
        // one go.
        if (m.Current) m.Original = *std::exchange(m.Current, std::nullopt);
      } else if (step % 7 == 0) {
        table->RejectChanges();
        for (TModel& each : rows) each.Current.reset();
      }
      // Checks all rows after each step and not just the one that was changed, because a block
      // handed out twice spoils the values of some other row.
      for (const TModel& each : rows) {
        ASSERT_EQ(each.Row->GetRowState(), each.Current ? rsModified : rsUnchanged) << "step " << step;
        ASSERT_EQ(read(each.Row, rvOriginal), each.Original) << "step " << step;
        ASSERT_EQ(read(each.Row, rvDefault), each.Current.value_or(each.Original)) << "step " << step;
        ASSERT_FALSE(each.Row->HasVersion(rvProposed));
      }
      const auto changed = std::count_if(rows.begin(), rows.end(), [](const TModel& each) { return each.Current; });
      // The journal must hold exactly the modified rows, so accepting and rejecting have to take
      // their entries out.
      ASSERT_EQ(table->GetUpdates()->GetCount(nullptr), static_cast<int>(changed));
    }
  }
}

// Versions share the blocks of the out-of-line values an edit did not write: a model of every
// row's versions, through edits that write some values (new lengths, the same length, in place
// by direct writing, null, empty) and leave the others, ended or cancelled, and through accepting,
// rejecting, deleting and editing modified rows again. A block released while another version
// still names it, or released twice, is handed out again by the arena and shows as a changed
// value of some row.
TEST(DatSRow, VersionsShareUnwrittenOutOfLineValuesAndEachKeepsItsOwn) {
  using TValues = std::array<std::optional<std::string>, 3>;
  auto table = std::make_unique<TQXDatSTable>(u"T");
  table->GetColumns()->Add(u"Id", dtInt32);
  table->GetColumns()->Add(u"Note", dtMemo);
  table->GetColumns()->Add(u"Data", dtBlob);
  table->GetColumns()->Add(u"Text", dtAnsiString)->SetSize(5000);  // out of line by its size
  // Reads the blocks directly with their lengths. The text is copied at once, as the address
  // belongs to the row and the next write may release it; a null leaves the entry empty.
  const auto read = [](TQXDatSRow* ARow, TQXDatSRowVersion AVersion) {
    TValues values;
    for (int c = 1; c <= 3; ++c) {
      void* block = nullptr;
      uint32_t len = 0;
      if (ARow->GetData(c, AVersion, block, 0, len, false))
        values[static_cast<size_t>(c - 1)] = std::string(static_cast<const char*>(block), len);
    }
    return values;
  };
  struct TModel {
    TQXDatSRow* Row;
    TValues Original;
    std::optional<TValues> Current;
  };
  std::vector<TModel> rows;
  std::mt19937 random(20261225);
  // Random letters make it very unlikely that a reused block holds the expected text by chance, so
  // a block that was released too early shows as a difference.
  const auto text = [&random](size_t ALen) {
    std::string s(ALen, ' ');
    for (char& ch : s) ch = static_cast<char>('a' + random() % 26);
    return s;
  };
  for (int i = 0; i < 8; ++i) {
    TQXDatSLoadState state;
    table->BeginLoadData(state, lmFetching);
    TQXDatSRow* row = table->NewRow(false);
    TValues values;
    for (int c = 1; c <= 3; ++c) {
      // The lengths run from 5 for the first row to 12 for the last, so blocks of several sizes
      // are in use from the start.
      values[static_cast<size_t>(c - 1)] = text(5 + static_cast<size_t>(i));
      row->SetData(c, Variant(AnsiString(*values[static_cast<size_t>(c - 1)])));
    }
    table->GetRows()->Add(row);
    table->EndLoadData(state);
    rows.push_back({row, values, std::nullopt});
  }
  for (int step = 0; step < 3000; ++step) {
    SCOPED_TRACE(step);
    TModel& m = rows[random() % rows.size()];
    // 0 to 4 edit and end, 5 and 6 edit and cancel, 7 and 8 accept, 9 and 10 reject, and 11
    // deletes the row and takes the deletion back.
    const int op = static_cast<int>(random() % 12);
    if (op < 7) {
      // Starts from what the row reads now, so a column the edit leaves alone must keep exactly
      // this value.
      TValues next = m.Current.value_or(m.Original);
      m.Row->BeginEdit();
      for (int c = 1; c <= 3; ++c) {
        std::optional<std::string>& value = next[static_cast<size_t>(c - 1)];
        const size_t len = value ? value->size() : 0;
        // Decided per column, so one edit can mix values it shares with the version before and
        // values it writes itself.
        switch (random() % 6) {
          case 0: case 1: break;  // left as it is
          case 2:
            // For a null the length is 0, so this writes an empty text and the value is no longer
            // null.
            value = text(len);
            m.Row->SetData(c, Variant(AnsiString(*value)));
            break;
          case 3:
            // Lengths from 0 to 39, so the value may shrink, grow or become empty.
            value = text(random() % 40);
            m.Row->SetData(c, Variant(AnsiString(*value)));
            break;
          case 4:
            // A null or empty value has no bytes to write in place.
            if (len == 0) break;
            value = text(len);
            // The caller fills the block it is given directly. If that were the block shared with
            // the original, the original would change along with it, which the check of all rows
            // at the end of the step would show.
            std::memcpy(m.Row->BeginDirectWriteBlob(c, static_cast<uint32_t>(len)), value->data(), len);
            m.Row->EndDirectWriteBlob(c, -1);
            break;
          default:
            value.reset();
            m.Row->SetData(c, Variant::Null());
            break;
        }
      }
      // Checked while the edit is open, so a wrong proposed value is told apart from one spoilt
      // when the edit ends.
      ASSERT_EQ(read(m.Row, rvProposed), next);
      if (op < 5) {
        m.Row->EndEdit();
        m.Current = next;
      } else {
        m.Row->CancelEdit();
      }
    } else if (op < 9) {
      m.Row->AcceptChanges();
      if (m.Current) m.Original = *std::exchange(m.Current, std::nullopt);
    } else if (op < 11) {
      m.Row->RejectChanges();
      m.Current.reset();
    } else {
      // The deletion is taken back at once. Rejecting returns to the original values, so a change
      // made before the deletion is lost too, as the model does it.
      m.Row->Delete();
      ASSERT_EQ(read(m.Row, rvOriginal), m.Original);
      m.Row->RejectChanges();
      m.Current.reset();
    }
    // The original and default versions of all rows are read again, whichever row the step worked
    // on.
    for (const TModel& each : rows) {
      ASSERT_EQ(read(each.Row, rvOriginal), each.Original);
      ASSERT_EQ(read(each.Row, rvDefault), each.Current.value_or(each.Original));
    }
  }
}

}  // namespace

// A row answers the list that holds it: its own table's list, or none while it is detached (its
// table, not a list, owns it then), also once it left the list; an imported row, its new table's.
TEST(DatSRow, ARowAnswersTheRowListThatHoldsIt) {
  auto table = MakeTable();
  auto other = MakeTable();
  TQXDatSRow* detached = NewDetached(*table, 1);
  TQXDatSRow* held = AddFetched(*table, 2);
  TQXDatSRow* left = AddInserted(*table, 3);
  // Keeps the object after it has left, so it can still be asked for its list.
  table->GetRows()->Remove(left, true);
  // The source row stays in the first table; importing gives a row of its own to the second one,
  // and that is the row returned.
  TQXDatSRow* imported = other->ImportRow(AddFetched(*table, 4));
  const struct {
    const char* Name;
    TQXDatSRow* Row;
    TQXDatSTableRowList* List;
  } cases[] = {
      {"detached", detached, nullptr},
      {"in its table", held, table->GetRows()},
      {"left its table", left, nullptr},
      {"imported into another table", imported, other->GetRows()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(c.Row->GetRowList(), c.List);
  }
  // These two are in no list, so the test deletes them; the other rows go with their tables.
  delete detached;
  delete left;
}
