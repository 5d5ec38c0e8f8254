// Cached updates: applying with an error limit, rows keeping their errors, committing on and off,
// reconciling, save points, undoing, reverting and cancelling, leaving cached mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "uQXCompDataSet_fixture.h"

namespace Quonix::Testing {
namespace {

using DT = TQXDataType;
using RS = TQXDatSRowState;
using AR = TQXActionRequest;
using EA = TQXErrorAction;
using RA = TQXDAptReconcileAction;

// Three accepted rows (ID, Name) in cached mode; Touch edits every name.
struct TCached {
  TTableRef Table{NewTable(u"T", {{u"ID", DT::dtInt32}, {u"Name", DT::dtWideString}})};
  TTestDataSet DS;
  TCached() {
    for (int i = 1; i <= 3; ++i)
      Table->GetRows()->Add(TQXVariantArray{Variant(i), Variant(String(u"n") + IntToStr(i))});
    Table->AcceptChanges();
    DS.AttachTable(Table.Table, nullptr);
    DS.Open();
    DS.SetCachedUpdates(true);
  }
  TField* F(const char16_t* AName) { return DS.FieldByName(AName); }
  void Touch() {
    for (DS.First(); !DS.GetEOF(); DS.Next()) {
      DS.Edit();
      F(u"Name")->SetAsString(F(u"Name")->GetAsString() + u"x");
      DS.Post();
    }
  }
  // The handler fails the rows of AFailing (seeing each row as the dataset's record); ASeen gets
  // the IDs it was called for.
  void FailRows(std::set<int> AFailing, std::vector<int>* ASeen = nullptr) {
    DS.OnUpdateRecord = [this, AFailing, ASeen](TDataSet*, AR, EA& AAction, TQXUpdateRowOptions) {
      const int id = F(u"ID")->GetAsInteger();
      if (ASeen) ASeen->push_back(id);
      if (AFailing.count(id)) throw EQXException(400, u"row " + IntToStr(id) + u" refused");
    };
  }
  TQXDatSRow* RowOf(int AID) {
    for (int i = 0; i < Table->GetRows()->GetCount(); ++i)
      if (Table->GetRows()->GetItemsI(i)->GetData(0) == Variant(AID)) return Table->GetRows()->GetItemsI(i);
    return nullptr;
  }
  int ErrorCode(int AID) {
    EQXException* error = RowOf(AID)->GetRowError();
    return error ? error->GetQXCode() : 0;
  }
};

// The error limit stops the walk; the answer counts the failed rows, each keeping its error;
// with AutoCommitUpdates only the rows that applied are accepted, without it none.
TEST(CompDataSetUpdates, ApplyHonoursTheLimitAndKeepsFailedRows) {
  struct TCase {
    const char* Label;
    int MaxErrors;
    bool AutoCommit;
    int Errors;
    std::vector<int> Seen;
    int Pending;  // changes left
  } cases[] = {
      {"stops at the first failure", 0, true, 1, {1}, 3},
      {"no limit", -1, true, 2, {1, 2, 3}, 2},
      {"one more allowed", 1, true, 2, {1, 2, 3}, 2},
      {"no auto commit", -1, false, 2, {1, 2, 3}, 3},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Label);
    TCached t;
    t.Touch();
    t.DS.SetAutoCommitUpdates(c.AutoCommit);
    std::vector<int> seen;
    t.FailRows({1, 3}, &seen);
    TShownErrors shown;
    t.DS.Last();
    EXPECT_EQ(t.DS.ApplyUpdates(c.MaxErrors), c.Errors);
    EXPECT_EQ(seen, c.Seen) << "the handler saw each row as the record, not the current one";
    EXPECT_EQ(shown.Messages.size(), static_cast<size_t>(c.Errors));
    EXPECT_EQ(t.ErrorCode(1), 400);
    EXPECT_EQ(t.ErrorCode(3), c.Seen.size() > 1 ? 400 : 0);
    EXPECT_EQ(t.RowOf(1)->GetRowState(), RS::rsModified);
    EXPECT_EQ(t.DS.ChangeCount(), c.Pending);
    EXPECT_EQ(t.F(u"ID")->GetAsInteger(), 3) << "the cursor stays";
    EXPECT_EQ(t.DS.GetState(), TDataSetState::dsBrowse);
  }
}

// The base class posts nothing: without a handler every change applies and is committed.
TEST(CompDataSetUpdates, WithoutAHandlerEverythingApplies) {
  TCached t;
  t.Touch();
  t.DS.Append();
  t.F(u"ID")->SetAsInteger(9);
  t.DS.Post();
  t.DS.First();
  t.DS.Delete();
  EXPECT_EQ(t.DS.ChangeCount(), 4);
  EXPECT_EQ(t.DS.ApplyUpdates(-1), 0);
  EXPECT_FALSE(t.DS.UpdatesPending());
  EXPECT_EQ(t.Table->GetRows()->GetCount(), 3);
  EXPECT_EQ(t.RowOf(9)->GetRowState(), RS::rsUnchanged);
  EXPECT_EQ(t.RowOf(2)->GetData(1), Variant(String(u"n2x")));
}

// Every reconcile action on the two failed rows (1 and 3): their state, error and the answer.
TEST(CompDataSetUpdates, ReconcileActions) {
  struct TCase {
    const char* Label;
    RA Action;
    bool Raises;
    RS State;       // of row 1 afterwards
    String Name;    // of row 1
    bool Error;     // row 1 still has its error
    bool Error3;    // row 3 still has its error
    bool Answer;
  } cases[] = {
      {"merge", RA::raMerge, false, RS::rsUnchanged, u"n1x", false, false, true},
      {"correct", RA::raCorrect, false, RS::rsModified, u"n1x", false, false, false},
      {"cancel", RA::raCancel, false, RS::rsUnchanged, u"n1", false, false, true},
      {"skip", RA::raSkip, false, RS::rsModified, u"n1x", true, true, false},
      {"abort", RA::raAbort, false, RS::rsModified, u"n1x", true, true, false},
      {"raising handler", RA::raMerge, true, RS::rsModified, u"n1x", true, true, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Label);
    TCached t;
    t.Touch();
    t.FailRows({1, 3});
    std::vector<RS> kinds;
    t.DS.OnReconcileError = [&](TQXDataSet*, EQXException* E, RS AKind, RA& AAction) {
      EXPECT_EQ(E->GetQXCode(), 400);
      kinds.push_back(AKind);
      if (c.Raises) throw EQXException(401, u"reconcile failed");
      AAction = c.Action;
    };
    TShownErrors shown;
    EXPECT_EQ(t.DS.ApplyUpdates(-1), 2);
    EXPECT_EQ(kinds.front(), RS::rsModified);
    EXPECT_EQ(kinds.size(), c.Action == RA::raAbort ? 1u : 2u);
    EXPECT_EQ(t.RowOf(1)->GetRowState(), c.State);
    EXPECT_EQ(t.RowOf(1)->GetData(1), Variant(c.Name));
    EXPECT_EQ(t.ErrorCode(1) != 0, c.Error);
    EXPECT_EQ(t.ErrorCode(3) != 0, c.Error3);
    EXPECT_EQ(t.RowOf(2)->GetRowState(), RS::rsUnchanged) << "the row that applied is accepted";
    t.DS.OnReconcileError = nullptr;
    EXPECT_EQ(t.DS.Reconcile(), c.Answer) << "without a handler no row is touched";
    EXPECT_EQ(t.RowOf(1)->GetRowState(), c.State);
  }
}

// Save points roll back what came after them; undoing a delete brings the row back and follows
// it; RevertRecord undoes one record; CancelUpdates all.
TEST(CompDataSetUpdates, SavePointsUndoRevertAndCancel) {
  TCached t;
  // The IDs shown (in ID order: a restored row re-enters an unsorted view at its end).
  auto ids = [&] {
    std::vector<int> v;
    for (t.DS.First(); !t.DS.GetEOF(); t.DS.Next()) v.push_back(t.F(u"ID")->GetAsInteger());
    std::sort(v.begin(), v.end());
    return v;
  };
  t.DS.First();
  t.DS.Edit();
  t.F(u"Name")->SetAsString(u"first");
  t.DS.Post();
  const int point = t.DS.GetSavePoint();
  t.DS.Locate(u"ID", 2, {});
  t.DS.Delete();
  t.DS.Append();
  t.F(u"ID")->SetAsInteger(9);
  t.DS.Post();
  EXPECT_EQ(ids(), (std::vector<int>{1, 3, 9}));
  t.DS.SetSavePoint(point);
  EXPECT_EQ(ids(), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(t.DS.ChangeCount(), 1);
  EXPECT_EQ(t.RowOf(1)->GetData(1), Variant(String(u"first")));

  t.DS.Locate(u"ID", 2, {});
  t.DS.Delete();
  t.DS.First();
  EXPECT_TRUE(t.DS.UndoLastChange(true));
  EXPECT_EQ(t.F(u"ID")->GetAsInteger(), 2) << "the undeleted row became current";
  EXPECT_EQ(ids(), (std::vector<int>{1, 2, 3}));

  t.DS.Locate(u"ID", 1, {});
  t.DS.Edit();
  t.F(u"Name")->SetAsString(u"second");
  t.DS.RevertRecord();
  EXPECT_EQ(t.DS.GetState(), TDataSetState::dsBrowse);
  EXPECT_EQ(t.F(u"Name")->GetAsString(), u"n1");
  EXPECT_FALSE(t.DS.UpdatesPending());
  EXPECT_FALSE(t.DS.UndoLastChange(false));

  t.Touch();
  t.DS.CancelUpdates();
  EXPECT_EQ(t.DS.ChangeCount(), 0);
  EXPECT_EQ(t.RowOf(3)->GetData(1), Variant(String(u"n3")));
}

// A change the handler skips was not posted: the apply counts no error for it, it carries none,
// and committing the applied changes leaves it pending; without AutoCommitUpdates none is taken.
TEST(CompDataSetUpdates, ASkippedChangeStaysPending) {
  for (const bool autoCommit : {true, false}) {
    SCOPED_TRACE(autoCommit ? "auto commit" : "no auto commit");
    TCached t;
    t.Touch();
    t.DS.SetAutoCommitUpdates(autoCommit);
    t.DS.OnUpdateRecord = [&t](TDataSet*, AR, EA& AAction, TQXUpdateRowOptions) {
      if (t.F(u"ID")->GetAsInteger() == 2) AAction = EA::eaSkip;
    };
    EXPECT_EQ(t.DS.ApplyUpdates(-1), 0);
    EXPECT_EQ(t.DS.ChangeCount(), autoCommit ? 1 : 3);
    EXPECT_EQ(t.RowOf(2)->GetRowState(), RS::rsModified);
    EXPECT_EQ(t.ErrorCode(2), 0);
    t.DS.OnUpdateRecord = nullptr;
    EXPECT_EQ(t.DS.ApplyUpdates(-1), 0);
    EXPECT_EQ(t.DS.ChangeCount(), autoCommit ? 0 : 3) << "a later apply takes it";
  }
}

// Leaving cached mode with pending changes is refused and changes nothing.
TEST(CompDataSetUpdates, LeavingCachedModeWithPendingChangesIsRefused) {
  TCached t;
  t.DS.Edit();
  t.F(u"Name")->SetAsString(u"kept");
  t.DS.Post();
  EXPECT_EQ(CodeOf([&] { t.DS.SetCachedUpdates(false); }), 218);
  EXPECT_TRUE(t.DS.GetCachedUpdates());
  EXPECT_EQ(t.DS.ChangeCount(), 1);
  EXPECT_EQ(t.F(u"Name")->GetAsString(), u"kept");
  t.DS.CommitUpdates();
  t.DS.SetCachedUpdates(false);
  EXPECT_FALSE(t.DS.GetCachedUpdates());
  EXPECT_EQ(t.RowOf(1)->GetRowState(), RS::rsUnchanged);
}

// Outside cached mode a raising handler fails the post it was asked about: shown once, the
// record stays in editing, the row keeps its error; the next post goes through.
TEST(CompDataSetUpdates, ARaisingHandlerFailsTheImmediatePost) {
  TCached t;
  t.DS.SetCachedUpdates(false);
  bool refuse = true;
  t.DS.OnUpdateRecord = [&](TDataSet*, AR ARequest, EA&, TQXUpdateRowOptions) {
    if (refuse && ARequest == AR::arUpdate) throw EQXException(400, u"refused");
  };
  TShownErrors shown;
  t.DS.Edit();
  t.F(u"Name")->SetAsString(u"new");
  EXPECT_THROW(t.DS.Post(), EAbort);
  EXPECT_EQ(shown.Messages.size(), 1u);
  EXPECT_EQ(t.DS.GetState(), TDataSetState::dsEdit);
  EXPECT_EQ(t.DS.RowError() ? t.DS.RowError()->GetQXCode() : 0, 400);
  refuse = false;
  t.DS.Post();
  EXPECT_EQ(t.RowOf(1)->GetRowState(), RS::rsUnchanged);
  EXPECT_EQ(t.RowOf(1)->GetData(1), Variant(String(u"new")));
}

}  // namespace
}  // namespace Quonix::Testing
