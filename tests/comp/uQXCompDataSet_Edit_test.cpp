// Editing: row states through insert, edit and delete, immediate and cached; failing requests;
// the update options' switches; re-sorting after a post; update status and refresh.
#include <gtest/gtest.h>

#include "RtlConsts.h"
#include "uQXCompDataSet_fixture.h"

namespace Quonix::Testing {
namespace {

using DT = TQXDataType;
using RS = TQXDatSRowState;
using AR = TQXActionRequest;
using EA = TQXErrorAction;

// Three rows (ID, Name), accepted, browsed by a scripted dataset.
struct TRows {
  TTableRef Table{NewTable(u"T", {{u"ID", DT::dtInt32}, {u"Name", DT::dtWideString}})};
  TTestDataSet DS;
  explicit TRows(bool ACached = false) {
    for (int i = 1; i <= 3; ++i)
      Table->GetRows()->Add(TQXVariantArray{Variant(i), Variant(String(u"n") + IntToStr(i))});
    Table->AcceptChanges();
    DS.AttachTable(Table.Table, nullptr);
    DS.Open();
    DS.SetCachedUpdates(ACached);
  }
  TField* F(const char16_t* AName) { return DS.FieldByName(AName); }
  std::vector<int> IDs() {
    std::vector<int> ids;
    for (DS.First(); !DS.GetEOF(); DS.Next()) ids.push_back(F(u"ID")->GetAsInteger());
    return ids;
  }
  TQXDatSRow* RowOf(int AID) {
    for (int i = 0; i < Table->GetRows()->GetCount(); ++i) {
      TQXDatSRow* row = Table->GetRows()->GetItemsI(i);
      if (row->GetData(0) == Variant(AID)) return row;
    }
    return nullptr;
  }
};

// Each operation, immediate and cached: the row's state afterwards, the record's update status,
// the journal's count; immediate changes are accepted at once.
TEST(CompDataSetEdit, RowStatesThroughTheCycle) {
  struct TCase {
    const char* Label;
    bool Cached;
    std::function<void(TRows&)> Change;
    RS State;  // of row 9 (inserted) or row 2 (edited, deleted)
    TUpdateStatus Status;
    int Changes;
    std::vector<int> IDs;
  } cases[] = {
      {"insert", false, [](TRows& r) { r.DS.Append(); r.F(u"ID")->SetAsInteger(9); r.DS.Post(); },
       RS::rsUnchanged, TUpdateStatus::usUnmodified, 0, {1, 2, 3, 9}},
      {"edit", false, [](TRows& r) { r.DS.Locate(u"ID", 2, {}); r.DS.Edit(); r.F(u"Name")->SetAsString(u"x"); r.DS.Post(); },
       RS::rsUnchanged, TUpdateStatus::usUnmodified, 0, {1, 2, 3}},
      {"delete", false, [](TRows& r) { r.DS.Locate(u"ID", 2, {}); r.DS.Delete(); },
       RS::rsDetached, TUpdateStatus::usUnmodified, 0, {1, 3}},
      {"cached insert", true, [](TRows& r) { r.DS.Append(); r.F(u"ID")->SetAsInteger(9); r.DS.Post(); },
       RS::rsInserted, TUpdateStatus::usInserted, 1, {1, 2, 3, 9}},
      {"cached edit", true, [](TRows& r) { r.DS.Locate(u"ID", 2, {}); r.DS.Edit(); r.F(u"Name")->SetAsString(u"x"); r.DS.Post(); },
       RS::rsModified, TUpdateStatus::usModified, 1, {1, 2, 3}},
      {"cached delete", true, [](TRows& r) { r.DS.Locate(u"ID", 2, {}); r.DS.Delete(); },
       RS::rsDeleted, TUpdateStatus::usDeleted, 1, {1, 3}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Label);
    TRows r(c.Cached);
    c.Change(r);
    EXPECT_EQ(r.DS.GetState(), TDataSetState::dsBrowse);
    const bool insert = std::string(c.Label).find("insert") != std::string::npos;
    TQXDatSRow* row = r.RowOf(insert ? 9 : 2);
    EXPECT_EQ(row ? row->GetRowState() : RS::rsDetached, c.State);
    if (c.State != RS::rsDetached && c.State != RS::rsDeleted) {
      EXPECT_EQ(r.F(u"ID")->GetAsInteger(), insert ? 9 : 2);  // the changed record stays current
      EXPECT_EQ(r.DS.UpdateStatus(), c.Status);
    }
    EXPECT_EQ(r.DS.ChangeCount(), c.Changes);
    EXPECT_EQ(r.DS.UpdatesPending(), c.Changes > 0);
    EXPECT_EQ(r.IDs(), c.IDs);
  }
}

// Inserting in the middle puts the row before the current one; cancelling an insert or an edit
// leaves the rows and the cursor as they were.
TEST(CompDataSetEdit, InsertPlacesAndCancelRestores) {
  TRows r;
  r.DS.Locate(u"ID", 2, {});
  r.DS.Insert();
  r.F(u"ID")->SetAsInteger(7);
  r.DS.Post();
  EXPECT_EQ(r.F(u"ID")->GetAsInteger(), 7);
  EXPECT_EQ(r.IDs(), (std::vector<int>{1, 7, 2, 3}));

  r.DS.Locate(u"ID", 2, {});
  r.DS.Append();
  r.F(u"ID")->SetAsInteger(8);
  r.DS.Cancel();
  EXPECT_EQ(r.F(u"ID")->GetAsInteger(), 2);
  r.DS.Edit();
  r.F(u"Name")->SetAsString(u"changed");
  r.DS.Cancel();
  EXPECT_EQ(r.F(u"Name")->GetAsString(), u"n2");
  EXPECT_EQ(r.RowOf(2)->GetRowState(), RS::rsUnchanged);
  EXPECT_EQ(r.IDs(), (std::vector<int>{1, 7, 2, 3}));
}

// A source refusing an insert fails the post; the record being inserted stays with its values
// and posts once the source takes it.
TEST(CompDataSetEdit, AFailedInsertKeepsTheRecordForCorrection) {
  TRows r;
  bool refuse = true;
  r.DS.OnRequest = [&](AR ARequest, TQXUpdateRowOptions) {
    if (ARequest == AR::arInsert && refuse) throw EQXException(400, u"refused");
  };
  r.DS.Append();
  r.F(u"ID")->SetAsInteger(9);
  r.F(u"Name")->SetAsString(u"new");
  EXPECT_EQ(CodeOf([&] { r.DS.Post(); }), 400);
  EXPECT_EQ(r.DS.GetState(), TDataSetState::dsInsert);
  EXPECT_EQ(r.F(u"Name")->GetAsString(), u"new");
  EXPECT_EQ(r.Table->GetRows()->GetCount(), 3);
  refuse = false;
  r.DS.Post();
  EXPECT_EQ(r.IDs(), (std::vector<int>{1, 2, 3, 9}));
  EXPECT_EQ(r.RowOf(9)->GetRowState(), RS::rsUnchanged);
}

// A delete whose source row is already gone completes; any other failure restores the row
// before the error passes on.
TEST(CompDataSetEdit, DeleteFailures) {
  struct TCase {
    const char* Label;
    TQXCommandExceptionKind Kind;
    bool Raises;
    std::vector<int> IDs;
  } cases[] = {
      {"row already gone", TQXCommandExceptionKind::ekNoDataFound, false, {1, 3}},
      {"row locked", TQXCommandExceptionKind::ekRecordLocked, true, {1, 2, 3}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Label);
    TRows r;
    r.DS.OnRequest = [&](AR ARequest, TQXUpdateRowOptions) {
      if (ARequest != AR::arDelete) return;
      EQXDBEngineException E(400, u"delete failed");
      E.AppendError(1, 1, u"delete failed", String(), c.Kind, 0, -1);
      throw E;
    };
    r.DS.Locate(u"ID", 2, {});
    EXPECT_EQ(CodeOf([&] { r.DS.Delete(); }) != 0, c.Raises);
    EXPECT_EQ(r.IDs(), c.IDs);
    if (c.Raises) {
      EXPECT_EQ(r.RowOf(2)->GetRowState(), RS::rsUnchanged);
    }
    EXPECT_FALSE(r.DS.UpdatesPending());
  }
}

// The update options' switches hold: each refused operation changes nothing.
TEST(CompDataSetEdit, UpdateOptionSwitchesHold) {
  struct TCase {
    const char* Label;
    std::function<void(TQXBottomUpdateOptions*)> Set;
    std::function<void(TRows&)> Act;
    int Code;  // -1: the host's error
  } cases[] = {
      {"insert disabled", [](auto* o) { o->SetEnableInsert(false); }, [](TRows& r) { r.DS.Append(); }, 214},
      {"update disabled", [](auto* o) { o->SetEnableUpdate(false); }, [](TRows& r) { r.DS.Edit(); }, 213},
      {"delete disabled", [](auto* o) { o->SetEnableDelete(false); }, [](TRows& r) { r.DS.Delete(); }, 215},
      {"read-only", [](auto* o) { o->SetReadOnly(true); }, [](TRows& r) { r.DS.Edit(); }, -1},
      {"required", [](auto* o) { o->SetCheckRequired(true); },
       [](TRows& r) {
         r.F(u"Name")->SetRequired(true);
         r.DS.Edit();
         r.F(u"Name")->Clear();
         r.DS.Post();
       },
       -1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Label);
    TRows r;
    c.Set(r.DS.GetUpdateOptions());
    EXPECT_EQ(CodeOf([&] { c.Act(r); }), c.Code);
    if (r.DS.GetState() != TDataSetState::dsBrowse) r.DS.Cancel();
    EXPECT_EQ(r.IDs(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(r.RowOf(1)->GetData(1), Variant(String(u"n1")));
  }
  TRows r;
  r.DS.GetUpdateOptions()->SetReadOnly(true);
  EXPECT_FALSE(r.DS.GetCanModify());
}

// A dataset over one integer column A with an internally calculated field Neg holding -A.
struct TNegated {
  TTableRef Table{NewTable(u"T", {{u"A", DT::dtInt32}})};
  TTestDataSet DS;
  TIntegerField* A = nullptr;
  TIntegerField* Neg = nullptr;
  TNegated() {
    DS.AttachTable(Table.Table, nullptr);
    A = new TIntegerField(&DS);
    A->SetFieldName(u"A");
    A->SetDataSet(&DS);
    Neg = new TIntegerField(&DS);
    Neg->SetFieldName(u"Neg");
    Neg->SetFieldKind(TFieldKind::fkInternalCalc);
    Neg->SetDataSet(&DS);
    DS.OnCalcFields = [this](TDataSet*) { Neg->SetAsInteger(-A->GetAsInteger()); };
  }
};

// A sort on an internally calculated field places each posted insert and each posted edit by
// its calculated value, immediate and cached, with and without a filter view over the sort, and
// the record follows its row there.
TEST(CompDataSetEdit, ASortOnACalculatedFieldPlacesPostedRows) {
  struct TCase {
    const char* Label;
    bool Cached;
    bool Filtered;
  } cases[] = {{"immediate", false, false}, {"cached", true, false}, {"filtered", false, true},
               {"cached, filtered", true, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Label);
    TNegated n;
    TTestDataSet& ds = n.DS;
    TIntegerField* a = n.A;
    if (c.Filtered) {
      ds.SetFilter(u"A <> 100");
      ds.SetFiltered(true);
    }
    ds.Open();
    ds.SetCachedUpdates(c.Cached);
    ds.SetIndexFieldNames(u"Neg");
    for (int i = 1; i <= 4; ++i) {
      ds.Append();
      a->SetAsInteger(i);
      ds.Post();
      EXPECT_EQ(a->GetAsInteger(), i);
      EXPECT_EQ(ds.GetRecNo(), 1);
    }
    const auto order = [&] {
      std::vector<int> values;
      for (ds.First(); !ds.GetEOF(); ds.Next()) values.push_back(a->GetAsInteger());
      return values;
    };
    EXPECT_EQ(order(), (std::vector<int>{4, 3, 2, 1}));
    // The first record goes last, then the last one first; the record follows each time.
    ds.First();
    ds.Edit();
    a->SetAsInteger(0);
    ds.Post();
    EXPECT_EQ(a->GetAsInteger(), 0);
    EXPECT_EQ(ds.GetRecNo(), 4);
    ds.Edit();
    a->SetAsInteger(9);
    ds.Post();
    EXPECT_EQ(ds.GetRecNo(), 1);
    EXPECT_EQ(order(), (std::vector<int>{9, 3, 2, 1}));
    ds.Locate(u"A", 2, {});
    ds.Edit();
    a->SetAsInteger(5);
    ds.Post();
    EXPECT_EQ(ds.GetRecNo(), 2);
    EXPECT_EQ(order(), (std::vector<int>{9, 5, 3, 1}));
    if (c.Cached) {
      ds.CancelUpdates();
      EXPECT_EQ(order(), (std::vector<int>{}));
    }
  }
}

// Computing an internally calculated field stores its value in the row without making the row
// changed: browsed rows stay unchanged and nothing waits to be applied; a real edit is the only
// change, and its calculated value follows it. The sorted case orders the view by that field.
TEST(CompDataSetEdit, CalculatingAFieldLeavesTheRowUnchanged) {
  struct TCase {
    const char* Label;
    bool Cached;
    bool Sorted;
  } cases[] = {{"immediate", false, false}, {"cached", true, false}, {"cached, sorted", true, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Label);
    TNegated n;
    TTestDataSet& ds = n.DS;
    TIntegerField* a = n.A;
    ds.Open();
    for (int i = 1; i <= 3; ++i) {
      ds.Append();
      a->SetAsInteger(i);
      ds.Post();
    }
    n.Table->AcceptChanges();
    ds.SetCachedUpdates(c.Cached);
    if (c.Sorted) ds.SetIndexFieldNames(u"Neg");
    std::vector<int> updated;
    ds.OnUpdateRecord = [&](TDataSet*, AR ARequest, EA&, TQXUpdateRowOptions) {
      if (ARequest == AR::arUpdate) updated.push_back(a->GetAsInteger());
    };
    for (ds.First(); !ds.GetEOF(); ds.Next()) {
      EXPECT_EQ(n.Neg->GetAsInteger(), -a->GetAsInteger());
      EXPECT_EQ(ds.UpdateStatus(), TUpdateStatus::usUnmodified);
    }
    for (int i = 0; i < 3; ++i) EXPECT_EQ(n.Table->GetRows()->GetItemsI(i)->GetRowState(), RS::rsUnchanged) << i;
    EXPECT_EQ(ds.ChangeCount(), 0);
    EXPECT_FALSE(ds.UpdatesPending());

    ds.Locate(u"A", 2, {});
    ds.Edit();
    a->SetAsInteger(7);
    ds.Post();
    EXPECT_EQ(n.Neg->GetAsInteger(), -7);
    if (c.Sorted) {
      EXPECT_EQ(ds.GetRecNo(), 1);
    }
    int changed = 0;
    for (int i = 0; i < 3; ++i) changed += n.Table->GetRows()->GetItemsI(i)->GetRowState() != RS::rsUnchanged;
    if (c.Cached) {
      EXPECT_EQ(changed, 1);
      EXPECT_EQ(ds.ChangeCount(), 1);
      EXPECT_EQ(ds.ApplyUpdates(-1), 0);
    } else {
      EXPECT_EQ(changed, 0) << "the posted edit is accepted";
    }
    EXPECT_EQ(updated, (std::vector<int>{7})) << "the edited row only";
  }
}

// Refresh of the scripted source reads the rows anew and keeps the current record by its key;
// with pending cached changes it is refused and changes nothing.
TEST(CompDataSetEdit, RefreshKeepsTheRecordByKey) {
  TTableRef table(NewTable(u"T", {{u"ID", DT::dtInt32}}));
  TTestDataSet ds;
  ds.ScriptNumbers(5, 0);
  ds.OnOpenSource = [&](bool, bool) { ds.NextSourceRow = 0; };
  ds.AttachTable(table.Table, nullptr);
  ds.Open();
  ds.FieldByName(u"ID")->SetProviderFlags({TProviderFlag::pfInWhere, TProviderFlag::pfInKey});
  ds.Locate(u"ID", 4, {});
  // The source now sends the rows in another order.
  ds.SourceRows = {TQXVariantArray{Variant(4)}, TQXVariantArray{Variant(5)}, TQXVariantArray{Variant(1)},
                   TQXVariantArray{Variant(2)}, TQXVariantArray{Variant(3)}};
  ds.Refresh();
  EXPECT_EQ(ds.FieldByName(u"ID")->GetAsInteger(), 4);
  EXPECT_EQ(ds.GetRecNo(), 1);

  ds.SetCachedUpdates(true);
  ds.Edit();
  ds.FieldByName(u"ID")->SetAsInteger(40);
  ds.Post();
  EXPECT_EQ(CodeOf([&] { ds.Refresh(); }), 205);
  EXPECT_EQ(ds.FieldByName(u"ID")->GetAsInteger(), 40);
  EXPECT_EQ(ds.GetRecordCount(), 5);
}

}  // namespace
}  // namespace Quonix::Testing
