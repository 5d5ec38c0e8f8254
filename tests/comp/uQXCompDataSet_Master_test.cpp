// Master and detail: a detail following its master's fields through a range on its index, circular
// links refused, delayed scroll (a burst delivered once, disabled scroll, synchronizing), and a
// pending delivery never reaching a freed or closed detail. Nested datasets following their
// parent's current row, inserting under it and applying through it.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "RtlDBSource.h"
#include "RtlThread.h"
#include "uQXCompDataSet_fixture.h"

namespace Quonix::Testing {
namespace {

using DT = TQXDataType;

// A detail counting how often it followed its master.
class TDetail : public TTestDataSet {
 public:
  int Follows = 0;
  void CheckMasterRange() override {
    ++Follows;
    TTestDataSet::CheckMasterRange();
  }
};

// Masters 1, 2, 3 (and 4, without details); details (MID, N): 1 a, 1 b, 2 c, 3 d, 3 e, 3 f,
// linked by ID over the detail's index on MID.
struct TLinked {
  TTableRef MasterTable{NewTable(u"M", {{u"ID", DT::dtInt32}})};
  TTableRef DetailTable{NewTable(u"D", {{u"MID", DT::dtInt32}, {u"N", DT::dtWideString}})};
  TTestDataSet Master;
  TDataSource Source;
  std::unique_ptr<TDetail> Detail = std::make_unique<TDetail>();
  explicit TLinked(int ADelay = 0) {
    for (int id = 1; id <= 4; ++id) MasterTable->GetRows()->Add(TQXVariantArray{Variant(id)});
    const std::pair<int, const char16_t*> rows[] = {{3, u"d"}, {1, u"a"}, {2, u"c"}, {1, u"b"}, {3, u"e"}, {3, u"f"}};
    for (const auto& [mid, n] : rows) DetailTable->GetRows()->Add(TQXVariantArray{Variant(mid), Variant(String(n))});
    MasterTable->AcceptChanges();
    DetailTable->AcceptChanges();
    Master.AttachTable(MasterTable.Table, nullptr);
    Source.SetDataSet(&Master);
    Detail->AttachTable(DetailTable.Table, nullptr);
    Detail->GetFetchOptions()->SetDetailDelay(ADelay);
    Detail->SetIndexFieldNames(u"MID;N");
    Detail->SetMasterSource(&Source);
    Detail->SetMasterFields(u"ID");
    Master.Open();
    Detail->Open();
  }
  String Shown() {
    String s;
    for (Detail->First(); !Detail->GetEOF(); Detail->Next()) s += Detail->FieldByName(u"N")->GetAsString();
    return s;
  }
};

// Pumps the main thread's queue until ADone holds, 30 s at most.
bool PumpUntil(const std::function<bool()>& ADone) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!ADone()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    CheckSynchronize(10);
  }
  return true;
}

// The main thread pumps its queue while it lives (the delayed scroll is delivered there).
struct TPumping {
  bool Previous = GetMainThreadPump();
  TPumping() { SetMainThreadPump(true); }
  ~TPumping() {
    while (CheckSynchronize(0)) {}
    SetMainThreadPump(Previous);
  }
};

// Each master record shows its own details, through a range of the local rows (nothing is
// fetched); a master without details shows none; a master key edited in place moves the detail.
TEST(CompDataSetMaster, FollowsTheMasterThroughARange) {
  TLinked l;
  const int fetches = l.Detail->Fetches;  // the open's
  EXPECT_EQ(l.Shown(), u"ab");
  l.Master.Next();
  EXPECT_EQ(l.Shown(), u"c");
  l.Master.Last();
  EXPECT_EQ(l.Shown(), u"");
  l.Master.Prior();
  EXPECT_EQ(l.Shown(), u"def");
  EXPECT_EQ(l.Detail->Fetches, fetches);
  EXPECT_EQ(l.DetailTable->GetRows()->GetCount(), 6);

  l.Master.First();
  l.Master.Edit();
  l.Master.FieldByName(u"ID")->SetAsInteger(2);
  EXPECT_EQ(l.Shown(), u"c");
  l.Master.Cancel();
  EXPECT_EQ(l.Shown(), u"ab");

  // Unlinked, the detail shows every row again.
  l.Detail->SetMasterSource(nullptr);
  EXPECT_EQ(l.Shown(), u"abcdef");
}

// A source leading back to the dataset is refused (204), directly or through a chain.
TEST(CompDataSetMaster, CircularLinksAreRefused) {
  TLinked l;
  TDataSource detailSource;
  detailSource.SetDataSet(l.Detail.get());
  EXPECT_EQ(CodeOf([&] { l.Master.SetMasterSource(&detailSource); }), 204);
  EXPECT_EQ(CodeOf([&] { l.Detail->SetMasterSource(&detailSource); }), 204);
  EXPECT_EQ(l.Master.GetMasterSource(), nullptr);
  EXPECT_EQ(l.Detail->GetMasterSource(), &l.Source);

  // A nested dataset follows its parent's field, never a master source (203).
  TTestDataSet parent, nested;
  auto* lines = new TDataSetField(&parent);
  lines->SetFieldName(u"Lines");
  lines->SetDataSet(&parent);
  nested.SetDataSetField(lines);
  EXPECT_EQ(CodeOf([&] { nested.SetMasterSource(&l.Source); }), 203);
  EXPECT_EQ(nested.GetMasterSource(), nullptr);
  nested.SetDataSetField(nullptr);
}

// With a delay, a burst of master scrolls is remembered, not delivered; synchronizing delivers
// the last one once; disabled scroll remembers too and delivers once when enabled again; the
// timer delivers by itself after the delay.
TEST(CompDataSetMaster, DelayedScrollDeliversABurstOnce) {
  TPumping pumping;
  {
    TLinked l(60000);
    l.Detail->Follows = 0;
    l.Master.Next();
    l.Master.Next();
    l.Master.Prior();
    EXPECT_EQ(l.Detail->Follows, 0);
    EXPECT_TRUE(l.Detail->GetMasterLink()->GetSyncPending());
    l.Detail->GetMasterLink()->Synchronize();
    EXPECT_EQ(l.Detail->Follows, 1);
    EXPECT_EQ(l.Shown(), u"c");
    l.Detail->GetMasterLink()->Synchronize();
    EXPECT_EQ(l.Detail->Follows, 1);
  }
  {
    TLinked l;
    l.Detail->Follows = 0;
    l.Detail->GetMasterLink()->DisableScroll();
    l.Detail->GetMasterLink()->DisableScroll();
    l.Master.Next();
    l.Master.Next();
    l.Detail->GetMasterLink()->EnableScroll();
    EXPECT_EQ(l.Detail->Follows, 0);
    l.Detail->GetMasterLink()->EnableScroll();
    EXPECT_EQ(l.Detail->Follows, 1);
    EXPECT_EQ(l.Shown(), u"def");
    EXPECT_FALSE(l.Detail->GetMasterLink()->GetSyncPending());
  }
  {
    // A program that pumps no queue: the detail follows at once, whatever the delay.
    SetMainThreadPump(false);
    TLinked l(60000);
    l.Detail->Follows = 0;
    l.Master.Next();
    EXPECT_EQ(l.Detail->Follows, 1);
    EXPECT_EQ(l.Shown(), u"c");
    SetMainThreadPump(true);
  }
  {
    TLinked l(20);
    l.Detail->Follows = 0;
    l.Master.Next();
    EXPECT_TRUE(PumpUntil([&] { return l.Detail->Follows > 0; }));
    EXPECT_EQ(l.Shown(), u"c");
    EXPECT_FALSE(l.Detail->GetMasterLink()->GetSyncPending());
  }
}

// A delivery pending (on the timer, or already queued for the main thread) when the detail, its
// master or the master's source goes, or the detail closes, never runs on what is gone.
TEST(CompDataSetMaster, APendingScrollNeverReachesAFreedDetail) {
  TPumping pumping;
  struct TCase {
    const char* Label;
    bool LetTimerFire;
    std::function<void(TLinked&)> Drop;
  } cases[] = {
      {"free the detail", false, [](TLinked& l) { l.Detail.reset(); }},
      {"free the detail, queued", true, [](TLinked& l) { l.Detail.reset(); }},
      {"close the detail, queued", true, [](TLinked& l) { l.Detail->Close(); }},
      {"free the master's source, queued", true, [](TLinked& l) { l.Source.SetDataSet(nullptr); }},
      {"close the master", false, [](TLinked& l) { l.Master.Close(); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Label);
    TLinked l(5);
    l.Detail->Follows = 0;
    l.Master.Next();
    if (c.LetTimerFire) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    c.Drop(l);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    while (std::chrono::steady_clock::now() < until) CheckSynchronize(10);
    if (l.Detail) {
      EXPECT_EQ(l.Detail->Follows, 0);
    }
  }
}

// Every master's rows kept in the master's manager: with DetailCascade, a relation between the two
// tables carries master key changes and deletes into the detail rows; the relation goes with the
// link. Without it the detail rows keep their keys.
TEST(CompDataSetMaster, MasterKeyChangesCascadeIntoTheKeptDetailRows) {
  for (bool cascade : {true, false}) {
    SCOPED_TRACE(cascade);
    auto* manager = new TQXDatSManager();
    manager->CountRef(1);
    struct Release {
      TQXDatSManager* M;
      ~Release() { M->RemRef(); }
    } release{manager};
    TTableRef masterTable{NewTable(u"M", {{u"ID", DT::dtInt32}})};
    TTableRef detailTable{NewTable(u"D", {{u"MID", DT::dtInt32}, {u"N", DT::dtWideString}})};
    manager->GetTables()->Add(masterTable.Table);
    manager->GetTables()->Add(detailTable.Table);
    for (int id = 1; id <= 3; ++id) masterTable->GetRows()->Add(TQXVariantArray{Variant(id)});
    const std::pair<int, const char16_t*> rows[] = {{1, u"a"}, {2, u"c"}, {1, u"b"}, {3, u"d"}};
    for (const auto& [mid, n] : rows) detailTable->GetRows()->Add(TQXVariantArray{Variant(mid), Variant(String(n))});
    masterTable->AcceptChanges();
    detailTable->AcceptChanges();
    TTestDataSet master;
    TDataSource source;
    TDetail detail;
    master.Manager = manager;
    detail.Manager = manager;
    master.AttachTable(masterTable.Table, nullptr);
    source.SetDataSet(&master);
    detail.AttachTable(detailTable.Table, nullptr);
    detail.GetFetchOptions()->SetDetailCascade(cascade);
    detail.SetIndexFieldNames(u"MID;N");
    detail.SetMasterSource(&source);
    detail.SetMasterFields(u"ID");
    master.Open();
    detail.Open();
    const auto shown = [&] {
      String s;
      for (detail.First(); !detail.GetEOF(); detail.Next()) s += detail.FieldByName(u"N")->GetAsString();
      return s;
    };
    const auto keyed = [&](int AMID) {
      int n = 0;
      for (int i = 0; i < detailTable->GetRows()->GetCount(); ++i)
        n += detailTable->GetRows()->GetItemsI(i)->GetData(0).AsInteger() == AMID;
      return n;
    };
    EXPECT_EQ(shown(), u"ab");
    EXPECT_EQ(manager->GetRelations()->FindRelation(masterTable.Table, detailTable.Table, false) != nullptr, cascade);

    master.Edit();
    master.FieldByName(u"ID")->SetAsInteger(10);
    master.Post();
    EXPECT_EQ(keyed(10), cascade ? 2 : 0);
    EXPECT_EQ(keyed(1), cascade ? 0 : 2);
    EXPECT_EQ(shown(), cascade ? u"ab" : u"");

    master.Next();
    master.Delete();
    EXPECT_EQ(keyed(2), cascade ? 0 : 1) << "a deleted master takes its detail rows";
    EXPECT_EQ(shown(), u"d");

    detail.SetMasterSource(nullptr);
    EXPECT_EQ(manager->GetRelations()->FindRelation(masterTable.Table, detailTable.Table, false), nullptr);
    detail.Close();
    master.Close();
  }
}

// A detail with a parameter ID whose source answers the rows of that master (the rows of TLinked);
// its opens count the refetches.
class TParamDetail : public TTestDataSet {
 public:
  TQXParams Params;
  int Opens = 0;
  TParamDetail() { Params.Add(u"ID", TFieldType::ftUnknown); }
  TQXParams* GetParams() override { return &Params; }
  void DoOpenSource(bool ABlocked, bool AInfoQuery, bool AStructQuery) override {
    ++Opens;
    SourceRows.clear();
    const std::pair<int, const char16_t*> rows[] = {{1, u"a"}, {1, u"b"}, {2, u"c"}, {3, u"d"}, {3, u"e"}};
    const Variant id = Params.GetItems(0)->GetAsVariant();
    for (const auto& [mid, n] : rows)
      if (!id.IsNull() && id.AsInteger() == mid) SourceRows.push_back(TQXVariantArray{Variant(mid), Variant(String(n))});
    NextSourceRow = 0;
    TTestDataSet::DoOpenSource(ABlocked, AInfoQuery, AStructQuery);
  }
};

struct TParamLinked {
  TTableRef MasterTable{NewTable(u"M", {{u"ID", DT::dtInt32}})};
  TTableRef DetailTable{NewTable(u"D", {{u"MID", DT::dtInt32}, {u"N", DT::dtWideString}})};
  TTestDataSet Master;
  TDataSource Source;
  TParamDetail Detail;
  TParamLinked() {
    for (int id = 1; id <= 4; ++id) MasterTable->GetRows()->Add(TQXVariantArray{Variant(id)});
    MasterTable->AcceptChanges();
    Master.AttachTable(MasterTable.Table, nullptr);
    Source.SetDataSet(&Master);
    Detail.AttachTable(DetailTable.Table, nullptr);
    Detail.SetMasterSource(&Source);
    Master.Open();
    Detail.Open();
  }
  String Shown() {
    String s;
    for (Detail.First(); !Detail.GetEOF(); Detail.Next()) s += Detail.FieldByName(u"N")->GetAsString();
    return s;
  }
};

// Without master fields, the master's fields named like the detail's parameters link them once
// the master is open; the detail refetches with the master's values (keeping every master's rows
// would need an index, so that is switched off); a master being inserted or without records
// clears the detail.
TEST(CompDataSetMaster, FollowsTheMasterThroughItsParameters) {
  TParamLinked l;
  EXPECT_EQ(l.Detail.GetMasterFields(), u"ID");
  EXPECT_EQ(l.Detail.Params.GetItems(0)->GetDataType(), TFieldType::ftInteger) << "typed like its field";
  EXPECT_TRUE(l.Detail.IsLinkedDetail());
  EXPECT_FALSE(l.Detail.GetFetchOptions()->GetCache().Contains(TQXFetchItem::fiDetails));
  EXPECT_EQ(l.Shown(), u"ab");
  l.Master.Next();
  EXPECT_EQ(l.Shown(), u"c");
  l.Master.Next();
  EXPECT_EQ(l.Shown(), u"de");
  l.Master.Next();
  EXPECT_EQ(l.Shown(), u"");
  EXPECT_EQ(l.Detail.GetTable()->GetRows()->GetCount(), 0) << "the old master's rows went";

  l.Master.First();
  EXPECT_EQ(l.Shown(), u"ab");
  const int opens = l.Detail.Opens;
  l.Master.Append();
  EXPECT_EQ(l.Shown(), u"");
  EXPECT_EQ(l.Detail.Opens, opens) << "cleared, not refetched";
  l.Master.Cancel();
  EXPECT_EQ(l.Shown(), u"ab") << "back on the master the insert started from";

  l.Master.SetFilter(u"ID = 99");
  l.Master.SetFiltered(true);
  EXPECT_EQ(l.Shown(), u"");
  l.Master.SetFiltered(false);
  l.Master.First();
  EXPECT_EQ(l.Shown(), u"ab");
}

// Following the same master values again refetches only without DetailOptimize.
TEST(CompDataSetMaster, DetailOptimizeSkipsUnchangedMasterValues) {
  for (bool optimize : {true, false}) {
    SCOPED_TRACE(optimize);
    TParamLinked l;
    l.Detail.GetFetchOptions()->SetDetailOptimize(optimize);
    const int opens = l.Detail.Opens;
    l.Detail.ApplyMaster();
    EXPECT_EQ(l.Detail.Opens, opens + (optimize ? 0 : 1));
    EXPECT_EQ(l.Shown(), u"ab");
    l.Master.Next();
    EXPECT_EQ(l.Detail.Opens, opens + (optimize ? 1 : 2)) << "new values refetch in any case";
    EXPECT_EQ(l.Shown(), u"c");
  }
}

// A parent with a dataset field: customers 1 (items 10, 11, fetched), 2 (its items not fetched
// yet: the source brings 20 when asked), 3 (no items); the nested dataset shows Items.
struct TNested {
  struct TManager {
    TQXDatSManager* M = new TQXDatSManager();
    TManager() { M->CountRef(1); }
    ~TManager() { M->RemRef(); }
  } Manager;
  TTestDataSet Parent;
  TTestDataSet Nested;
  TDataSetField* Items = nullptr;
  int ItemsColumn = -1;
  explicit TNested(TQXFetchMode AMode = TQXFetchMode::fmOnDemand) {
    Parent.SetName(u"Cust");
    Parent.Manager = Manager.M;
    Parent.GetFieldDefs()->Add(u"ID", TFieldType::ftInteger);
    Parent.GetFieldDefs()->Add(u"Items", TFieldType::ftDataSet)->GetChildDefs()->Add(u"Qty", TFieldType::ftInteger);
    auto* id = new TIntegerField(&Parent);
    id->SetFieldName(u"ID");
    id->SetDataSet(&Parent);
    Items = new TDataSetField(&Parent);
    Items->SetFieldName(u"Items");
    Items->SetDataSet(&Parent);
    Parent.CreateDataSet();
    TQXDatSTable* table = Parent.GetTable();
    ItemsColumn = table->GetColumns()->ColumnByName(u"Items")->GetIndex();
    for (int customer = 1; customer <= 3; ++customer) {
      TQXDatSRow* row = table->NewRow();
      row->SetData(0, Variant(customer));
      row->SetFetched(ItemsColumn, customer != 2);
      table->GetRows()->Add(row);
      if (customer == 1)
        for (int qty : {10, 11}) AddItem(row, qty);
    }
    table->AcceptChanges();
    Manager.M->GetTables()->TableByName(u"_QX_#Cust#Items")->AcceptChanges();
    Parent.OnFetchRow = [this](TQXDatSRow* ARow, int AColumn, TQXPhysFillRowOptions AOptions) {
      if (!AOptions.Contains(TQXPhysFillRowOption::foDetails) || ARow->GetFetched(ItemsColumn)) return false;
      TTestDataSet::Loading(ItemTable(), [&] { AddItem(ARow, 20); });
      ARow->SetFetched(ItemsColumn, true);
      return true;
    };
    Parent.Resync({});
    Parent.First();
    Nested.GetFetchOptions()->SetMode(AMode);
    Nested.SetDataSetField(Items);
    Nested.Open();
  }
  TQXDatSTable* ItemTable() { return Manager.M->GetTables()->TableByName(u"_QX_#Cust#Items"); }
  void AddItem(TQXDatSRow* AParent, int AQty) {
    TQXDatSRow* child = ItemTable()->NewRow();
    child->SetData(0, Variant(AQty));
    child->SetParentRow(AParent);
    ItemTable()->GetRows()->Add(child);
  }
  String Shown() {
    String s;
    for (Nested.First(); !Nested.GetEOF(); Nested.Next()) s += Nested.FieldByName(u"Qty")->GetAsString() + u" ";
    return s;
  }
};

// The nested dataset shows the items of the parent's current customer and follows its scrolling;
// items not yet fetched come through the parent, once, unless fetching is manual.
TEST(CompDataSetNested, ShowsTheNestedRowsOfTheParentsCurrentRow) {
  struct TCase {
    TQXFetchMode Mode;
    const char16_t* Second;
    int Fetches;
  } cases[] = {{TQXFetchMode::fmOnDemand, u"20 ", 1}, {TQXFetchMode::fmManual, u"", 0}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Mode));
    TNested n(c.Mode);
    EXPECT_EQ(n.Nested.GetParentDataSet(), &n.Parent);
    EXPECT_TRUE(n.Nested.IsLinkedNested());
    EXPECT_EQ(n.Nested.GetFields()->GetCount(), 1) << "the parent reference is no field";
    EXPECT_EQ(n.Shown(), u"10 11 ");
    n.Parent.Next();
    EXPECT_EQ(n.Shown(), c.Second);
    n.Parent.Next();
    EXPECT_EQ(n.Shown(), u"");
    n.Parent.First();
    EXPECT_EQ(n.Shown(), u"10 11 ");
    n.Parent.Next();
    EXPECT_EQ(n.Shown(), c.Second);
    EXPECT_EQ(n.Parent.RowFetches, c.Fetches) << "fetched once, by the parent";

    // Closing and opening again keeps the definitions and shows the same rows.
    n.Nested.Close();
    EXPECT_EQ(n.Nested.GetParentDataSet(), nullptr);
    n.Nested.Open();
    EXPECT_EQ(n.Shown(), c.Second);
    // The parent's close closes it.
    n.Parent.Close();
    EXPECT_FALSE(n.Nested.GetActive());
  }
}

// A new nested row belongs to the parent's current row; inserting under an inserting parent posts
// the parent first; applying goes through the parent.
TEST(CompDataSetNested, InsertsUnderTheParentsRowAndAppliesThroughIt) {
  TNested n;
  n.Nested.Append();
  n.Nested.FieldByName(u"Qty")->SetAsInteger(12);
  n.Nested.Post();
  EXPECT_EQ(n.Shown(), u"10 11 12 ");
  n.Parent.Next();
  EXPECT_EQ(n.Shown(), u"20 ");
  n.Parent.Prior();
  EXPECT_EQ(n.Shown(), u"10 11 12 ");

  n.Parent.Append();
  n.Parent.FieldByName(u"ID")->SetAsInteger(4);
  EXPECT_EQ(n.Shown(), u"") << "a parent being inserted has no nested rows";
  n.Nested.Append();
  EXPECT_EQ(n.Parent.GetState(), TDataSetState::dsBrowse) << "the parent posted first";
  EXPECT_EQ(n.Parent.FieldByName(u"ID")->GetAsInteger(), 4);
  n.Nested.FieldByName(u"Qty")->SetAsInteger(40);
  n.Nested.Post();
  EXPECT_EQ(n.Shown(), u"40 ");
  n.Parent.First();
  EXPECT_EQ(n.Shown(), u"10 11 12 ");
  n.Parent.Last();
  EXPECT_EQ(n.Shown(), u"40 ");
  TQXDatSRow* parentRow = n.Parent.GetRow(n.Parent.ActiveBuffer(), true);
  EXPECT_EQ(parentRow->GetNestedRows(n.ItemsColumn)->GetCount(), 1);

  int parentApplies = 0, nestedErrors = -1;
  n.Parent.BeforeApplyUpdates = [&](TDataSet*) { ++parentApplies; };
  n.Nested.AfterApplyUpdates = [&](TDataSet*, int AErrors) { nestedErrors = AErrors; };
  EXPECT_EQ(n.Nested.ApplyUpdates(), 0);
  EXPECT_EQ(parentApplies, 1);
  EXPECT_EQ(nestedErrors, 0);
}

}  // namespace
}  // namespace Quonix::Testing
