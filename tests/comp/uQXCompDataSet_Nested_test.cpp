// Nested datasets two levels deep: a nested dataset's own nested dataset shows the rows of its
// parent's current row, follows the scrolling of every level above, and fetches the rows not yet
// there through the top-level dataset, whose source alone can; changing nested rows is allowed
// only where the field holding them may change; the change journal the levels share rolls back
// through any of them with every level following.
#include <gtest/gtest.h>

#include <algorithm>

#include "RtlConsts.h"
#include "uQXCompClient.h"
#include "uQXCompDataSet_fixture.h"

namespace Quonix::Testing {
namespace {

using FT = TFieldType;
using FO = TQXPhysFillRowOption;

// Customers with items, items with parts, all brought by the customers' table fetch except where
// marked not fetched: customer 1 has items 10 (parts 100, 101) and 11 (parts not fetched: the
// source brings 110); customer 2's items are not fetched (the source brings 20, whose parts it
// brings as 200); customer 3 has no items. Items shows the customers' Items, Parts the items'.
struct TTree {
  struct TManager {
    TQXDatSManager* M = new TQXDatSManager();
    TManager() { M->CountRef(1); }
    ~TManager() { M->RemRef(); }
  } Manager;
  TTestDataSet Cust;
  TTestDataSet Items;
  TTestDataSet Parts;
  TDataSetField* ItemsField = nullptr;
  int ItemsColumn = -1, PartsColumn = -1;
  bool Delivered = false;

  explicit TTree(TQXFetchMode AMode = TQXFetchMode::fmOnDemand, bool AOpenNested = true) {
    Cust.SetName(u"Cust");
    Cust.Manager = Manager.M;
    Cust.GetFieldDefs()->Add(u"ID", FT::ftInteger);
    TFieldDefs* itemDefs = Cust.GetFieldDefs()->Add(u"Items", FT::ftDataSet)->GetChildDefs();
    itemDefs->Add(u"Qty", FT::ftInteger);
    itemDefs->Add(u"Parts", FT::ftDataSet)->GetChildDefs()->Add(u"No", FT::ftInteger);
    auto* id = new TIntegerField(&Cust);
    id->SetFieldName(u"ID");
    id->SetDataSet(&Cust);
    ItemsField = new TDataSetField(&Cust);
    ItemsField->SetFieldName(u"Items");
    ItemsField->SetDataSet(&Cust);
    Cust.OnFetch = [this](TQXDatSTable* ATable) { return Delivered ? 0 : Deliver(ATable); };
    Cust.OnFetchRow = [this](TQXDatSRow* ARow, int AColumn, TQXPhysFillRowOptions AOptions) {
      return FetchRow(ARow, AColumn, AOptions);
    };
    Cust.CreateDataSet();
    Cust.First();
    if (!AOpenNested) return;
    Items.GetFetchOptions()->SetMode(AMode);
    Items.SetDataSetField(ItemsField);
    Items.Open();
    Parts.GetFetchOptions()->SetMode(AMode);
    Parts.SetDataSetField(static_cast<TDataSetField*>(Items.FieldByName(u"Parts")));
    Parts.Open();
  }

  TQXDatSTable* ItemTable() { return Manager.M->GetTables()->TableByName(u"_QX_#Cust#Items"); }
  TQXDatSTable* PartTable() { return ItemTable()->GetColumns()->GetItemsI(PartsColumn)->GetNestedTable(); }

  static TQXDatSRow* Add(TQXDatSTable* ATable, TQXDatSRow* AParent, const Variant& AValue) {
    TQXDatSRow* row = ATable->NewRow();
    row->SetData(0, AValue);
    if (AParent) row->SetParentRow(AParent);
    ATable->GetRows()->Add(row);
    return row;
  }

  int Deliver(TQXDatSTable* ACust) {
    Delivered = true;
    ItemsColumn = ACust->GetColumns()->ColumnByName(u"Items")->GetIndex();
    PartsColumn = ItemTable()->GetColumns()->ColumnByName(u"Parts")->GetIndex();
    TTestDataSet::Loading(ACust, [&] {
      TTestDataSet::Loading(ItemTable(), [&] {
        TTestDataSet::Loading(PartTable(), [&] {
          for (int customer = 1; customer <= 3; ++customer) {
            TQXDatSRow* row = Add(ACust, nullptr, Variant(customer));
            row->SetFetched(ItemsColumn, customer != 2);
            if (customer != 1) continue;
            TQXDatSRow* ten = Add(ItemTable(), row, Variant(10));
            ten->SetFetched(PartsColumn, true);
            for (int no : {100, 101}) Add(PartTable(), ten, Variant(no));
            Add(ItemTable(), row, Variant(11))->SetFetched(PartsColumn, false);
          }
        });
      });
    });
    return 3;
  }

  // The source fills a customer's items or an item's parts, each once; every request is logged
  // as the table name and the column asked for.
  std::vector<String> RowRequests;
  bool FetchRow(TQXDatSRow* ARow, int AColumn, TQXPhysFillRowOptions AOptions) {
    RowRequests.push_back(ARow->GetTable()->GetName() + u":" + IntToStr(AColumn));
    if (!AOptions.Contains(FO::foDetails)) return false;
    const bool customer = ARow->GetTable() == Cust.GetTable();
    const int column = customer ? ItemsColumn : PartsColumn;
    if ((AColumn != -1 && AColumn != column) || ARow->GetFetched(column)) return false;
    TQXDatSTable* nested = customer ? ItemTable() : PartTable();
    TTestDataSet::Loading(nested, [&] {
      TQXDatSRow* row = Add(nested, ARow, Variant(ARow->GetData(0).AsInteger() * 10));
      if (customer) row->SetFetched(PartsColumn, false);
    });
    ARow->SetFetched(column, true);
    return true;
  }

  static String Shown(TDataSet& ADataSet, const char16_t* AField) {
    String s;
    for (ADataSet.First(); !ADataSet.GetEOF(); ADataSet.Next()) s += ADataSet.FieldByName(AField)->GetAsString() + u" ";
    return s;
  }
  String ShownItems() { return Shown(Items, u"Qty"); }
  String ShownParts() { return Shown(Parts, u"No"); }
};

// The top-level fetch brings all three levels; the grandchild shows the parts of the current item
// as the items and the customers scroll; rows not fetched yet come through the customers' source,
// for the row that holds them (an item's parts for that item), once, and never from the nested
// datasets' own sources; with manual fetching only when asked.
TEST(CompDataSetNested, AGrandchildFetchesThroughTheTopLevelDataSet) {
  const String items = u"_QX_#Cust#Items";
  struct TCase {
    TQXFetchMode Mode;
    const char16_t* Item11;
    const char16_t* Cust2Items;
    const char16_t* Cust2Parts;
  } cases[] = {{TQXFetchMode::fmOnDemand, u"110 ", u"20 ", u"200 "}, {TQXFetchMode::fmManual, u"", u"", u""}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Mode));
    TTree t(c.Mode);
    EXPECT_EQ(t.Parts.GetParentDataSet(), &t.Items);
    t.Items.First();
    EXPECT_EQ(t.ShownParts(), u"100 101 ") << "brought by the top-level fetch";
    EXPECT_TRUE(t.RowRequests.empty());
    t.Items.Next();
    EXPECT_EQ(t.ShownParts(), c.Item11);
    EXPECT_EQ(t.ShownItems(), u"10 11 ");
    t.Cust.Next();
    EXPECT_EQ(t.ShownItems(), c.Cust2Items);
    t.Items.First();
    EXPECT_EQ(t.ShownParts(), c.Cust2Parts) << "the grandchild follows the top level's scroll";
    t.Cust.Next();
    EXPECT_EQ(t.ShownItems(), u"");
    EXPECT_EQ(t.ShownParts(), u"");
    t.Cust.First();
    t.Items.Last();
    EXPECT_EQ(t.ShownParts(), c.Item11);
    if (c.Mode == TQXFetchMode::fmOnDemand) {
      EXPECT_EQ(t.RowRequests, (std::vector<String>{items + u":" + IntToStr(t.PartsColumn),
                                                    u"Cust:" + IntToStr(-1), items + u":" + IntToStr(t.PartsColumn)}));
    } else {
      EXPECT_TRUE(t.RowRequests.empty()) << StringToUtf8(t.RowRequests[0]);
      // Asked for, the item's parts come the same way.
      t.Items.FetchDetails(static_cast<TDataSetField*>(t.Items.FieldByName(u"Parts")));
      EXPECT_EQ(t.ShownParts(), u"110 ");
      EXPECT_EQ(t.RowRequests, (std::vector<String>{items + u":" + IntToStr(t.PartsColumn)}));
    }
    EXPECT_EQ(t.Items.RowFetches + t.Parts.RowFetches, 0) << "nested datasets have no source of their own";
  }
}

// Hidden columns show in a nested dataset as they do in its parent, at every level.
TEST(CompDataSetNested, HiddenFieldsFollowTheParent) {
  for (bool hidden : {true, false}) {
    TTree t(TQXFetchMode::fmOnDemand, false);
    t.Cust.GetFieldDefs()->SetHiddenFields(hidden);
    t.Items.GetFieldDefs()->SetHiddenFields(!hidden);
    t.Items.SetDataSetField(t.ItemsField);
    t.Items.Open();
    t.Parts.GetFieldDefs()->SetHiddenFields(!hidden);
    t.Parts.SetDataSetField(static_cast<TDataSetField*>(t.Items.FieldByName(u"Parts")));
    t.Parts.Open();
    EXPECT_EQ(t.Items.GetFieldDefs()->GetHiddenFields(), hidden);
    EXPECT_EQ(t.Parts.GetFieldDefs()->GetHiddenFields(), hidden);
  }
}

// A nested dataset's rows are the value of its parent's field: read-only where the field cannot
// change (the field read-only, its dataset read-only, up the chain), or by its own option; edits
// of a read-only one are refused.
TEST(CompDataSetNested, RowsChangeOnlyWhereTheFieldHoldingThemCan) {
  enum TWhat { None, CustReadOnly, ItemsFieldReadOnly, ItemsReadOnly, PartsFieldReadOnly };
  struct TCase {
    TWhat What;
    bool ItemsCan, PartsCan;
  } cases[] = {{None, true, true},
               {CustReadOnly, false, false},
               {ItemsFieldReadOnly, false, false},
               {ItemsReadOnly, false, false},
               {PartsFieldReadOnly, true, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.What));
    TTree t;
    t.Items.First();
    switch (c.What) {
      case None: break;
      case CustReadOnly: t.Cust.GetUpdateOptions()->SetReadOnly(true); break;
      case ItemsFieldReadOnly: t.ItemsField->SetReadOnly(true); break;
      case ItemsReadOnly: t.Items.GetUpdateOptions()->SetReadOnly(true); break;
      case PartsFieldReadOnly: t.Items.FieldByName(u"Parts")->SetReadOnly(true); break;
    }
    EXPECT_EQ(t.Items.GetCanModify(), c.ItemsCan);
    EXPECT_EQ(t.Parts.GetCanModify(), c.PartsCan);
    EXPECT_EQ(t.Parts.FieldByName(u"No")->GetCanModify(), c.PartsCan);
    const String refused = SDataSetReadOnly;
    EXPECT_EQ(MessageOf([&] { t.Parts.Edit(); }), c.PartsCan ? String() : refused);
    t.Parts.Cancel();
    EXPECT_EQ(MessageOf([&] { t.Items.Append(); }), c.ItemsCan ? String() : refused);
    t.Items.Cancel();
    EXPECT_EQ(t.ShownParts(), u"100 101 ") << "nothing changed";
  }
}

// Customers, items and parts in memory tables, every level in cached mode: customer 1 with items
// 10 (parts 100, 101) and 11 (part 110), customer 2 with item 20 (part 200), all committed.
struct TMemTree {
  TQXMemTable Cust;
  TQXDataSet* Items = nullptr;
  TQXDataSet* Parts = nullptr;
  TMemTree() {
    Cust.SetName(u"Cust");
    Cust.GetFieldDefs()->Add(u"ID", FT::ftInteger);
    TFieldDefs* itemDefs = Cust.GetFieldDefs()->Add(u"Items", FT::ftDataSet)->GetChildDefs();
    itemDefs->Add(u"Qty", FT::ftInteger);
    itemDefs->Add(u"Parts", FT::ftDataSet)->GetChildDefs()->Add(u"No", FT::ftInteger);
    Cust.CreateDataSet();
    Items = static_cast<TQXDataSet*>(NestedOf(&Cust, u"Items"));
    Items->Open();
    Parts = static_cast<TQXDataSet*>(NestedOf(Items, u"Parts"));
    Parts->Open();
    for (TQXDataSet* d : {static_cast<TQXDataSet*>(&Cust), Items, Parts}) d->SetCachedUpdates(true);
    Add(&Cust, 1);
    Add(Items, 10);
    Add(Parts, 100);
    Add(Parts, 101);
    Add(Items, 11);
    Add(Parts, 110);
    Add(&Cust, 2);
    Add(Items, 20);
    Add(Parts, 200);
    Cust.CommitUpdates();
    Items->CommitUpdates();
    Parts->CommitUpdates();
    Cust.First();
  }
  static TDataSet* NestedOf(TDataSet* AParent, const char16_t* AField) {
    return static_cast<TDataSetField*>(AParent->FieldByName(AField))->GetNestedDataSet();
  }
  static void Add(TDataSet* ADataSet, int AValue) {
    ADataSet->Append();
    ADataSet->GetFields()->GetFields(0)->SetAsInteger(AValue);
    ADataSet->Post();
  }
  // Whether every row of every level is unchanged (none pending, none left editing).
  bool Unchanged() {
    for (TQXDataSet* d : {static_cast<TQXDataSet*>(&Cust), Items, Parts}) {
      TQXDatSRowListBase* rows = d->GetTable()->GetRows();
      for (int i = 0; i < rows->GetCount(); ++i)
        if (rows->GetItemsI(i)->GetRowState() != TQXDatSRowState::rsUnchanged) return false;
    }
    return true;
  }
  static void Set(TDataSet* ADataSet, int AValue) {
    ADataSet->Edit();
    ADataSet->GetFields()->GetFields(0)->SetAsInteger(AValue);
    ADataSet->Post();
  }
  // Every level as the application walks it: "1(10[100 101] 11[110]) 2(20[200])"; the current
  // customer, item and part stay where they were.
  String Walk() {
    String s;
    const TBookmark c = Cust.GetBookmark(), i = Items->GetBookmark(), p = Parts->GetBookmark();
    for (Cust.First(); !Cust.GetEOF(); Cust.Next()) {
      if (!s.empty()) s += u" ";
      s += Cust.GetFields()->GetFields(0)->GetAsString() + u"(";
      for (Items->First(); !Items->GetEOF(); Items->Next()) {
        if (Items->GetRecNo() > 1) s += u" ";
        s += Items->GetFields()->GetFields(0)->GetAsString() + u"[";
        for (Parts->First(); !Parts->GetEOF(); Parts->Next())
          s += (Parts->GetRecNo() > 1 ? u" " : u"") + Parts->GetFields()->GetFields(0)->GetAsString();
        s += u"]";
      }
      s += u")";
    }
    for (auto [d, b] : {std::pair{static_cast<TDataSet*>(&Cust), c}, {Items, i}, {Parts, p}})
      if (d->BookmarkValid(b)) d->GotoBookmark(b);
    return s;
  }
};

// Changes at every level rolled back through one dataset (cancelled, reverted, undone, back to a
// save point): every level shows the rows from before the changes, whichever dataset rolled back
// and whatever rows were current (rows freed by the roll-back must not stay behind in another
// level's records), and only what was kept is pending (a kept part with the item and customer
// that carry it).
TEST(CompDataSetNested, ARollBackThroughAnyLevelShowsAtEveryLevel) {
  const String committed = u"1(10[100 101] 11[110]) 2(20[200])";
  using TStep = std::function<void(TMemTree&)>;
  const TStep newCustomer = [](TMemTree& t) {
    TMemTree::Add(&t.Cust, 3);
    TMemTree::Add(t.Items, 30);
    TMemTree::Add(t.Parts, 300);
  };
  const TStep newItems = [](TMemTree& t) {
    t.Items->First();
    TMemTree::Add(t.Parts, 102);
    TMemTree::Add(t.Items, 12);
    TMemTree::Add(t.Parts, 120);
  };
  int savePoint = -1;
  struct TCase {
    const char* Name;
    TStep Change, RollBack;
    String Shown;
    std::vector<bool> Pending;
  } cases[] = {
      {"a new customer with items and parts, cancelled through it", newCustomer,
       [](TMemTree& t) { t.Cust.CancelUpdates(); }, committed, {false, false, false}},
      {"the same, cancelled through the parts", newCustomer, [](TMemTree& t) { t.Parts->CancelUpdates(); },
       committed, {false, false, false}},
      {"the same, reverted through the customers", newCustomer, [](TMemTree& t) { t.Cust.RevertRecord(); },
       committed, {false, false, false}},
      {"the same, undone through the customers", newCustomer,
       [](TMemTree& t) { EXPECT_TRUE(t.Cust.UndoLastChange(true)); }, committed, {false, false, false}},
      {"new items and parts under a kept customer, cancelled through it", newItems,
       [](TMemTree& t) { t.Cust.CancelUpdates(); }, committed, {false, false, false}},
      {"the same, cancelled through the items", newItems, [](TMemTree& t) { t.Items->CancelUpdates(); },
       committed, {false, false, false}},
      {"the same, the new item reverted through the items", newItems, [](TMemTree& t) { t.Items->RevertRecord(); },
       u"1(10[100 101 102] 11[110]) 2(20[200])", {true, true, true}},
      {"edits and deletes at every level, cancelled through the items",
       [](TMemTree& t) {
         t.Cust.Last();
         t.Cust.Edit();
         t.Cust.GetFields()->GetFields(0)->SetAsInteger(4);
         t.Cust.Post();
         t.Parts->Delete();
         t.Cust.First();
         t.Items->Last();
         t.Items->Edit();
         t.Items->GetFields()->GetFields(0)->SetAsInteger(13);
         t.Items->Post();
         t.Parts->Delete();
         t.Items->Delete();
       },
       [](TMemTree& t) { t.Items->CancelUpdates(); }, committed, {false, false, false}},
      {"a new customer and item, another item being inserted, cancelled through the customers",
       [](TMemTree& t) {
         TMemTree::Add(&t.Cust, 3);
         TMemTree::Add(t.Items, 30);
         t.Items->Append();
         t.Items->GetFields()->GetFields(0)->SetAsInteger(31);
       },
       [](TMemTree& t) { t.Cust.CancelUpdates(); }, committed, {false, false, false}},
      {"a new customer and item, a part being inserted, the customer reverted",
       [](TMemTree& t) {
         TMemTree::Add(&t.Cust, 3);
         TMemTree::Add(t.Items, 30);
         t.Parts->Append();
         t.Parts->GetFields()->GetFields(0)->SetAsInteger(301);
       },
       [](TMemTree& t) { t.Cust.RevertRecord(); }, committed, {false, false, false}},
      {"the customer being edited over a new part, cancelled through the parts",
       [](TMemTree& t) {
         t.Items->First();
         TMemTree::Add(t.Parts, 102);
         t.Cust.Edit();
         t.Cust.GetFields()->GetFields(0)->SetAsInteger(9);
       },
       [](TMemTree& t) { t.Parts->CancelUpdates(); }, committed, {false, false, false}},
      {"a new part, then a new customer, back to the save point between them through the parts",
       [&](TMemTree& t) {
         t.Items->First();
         TMemTree::Add(t.Parts, 102);
         savePoint = t.Parts->GetSavePoint();
         newCustomer(t);
       },
       [&](TMemTree& t) { t.Parts->SetSavePoint(savePoint); }, u"1(10[100 101 102] 11[110]) 2(20[200])",
       {true, true, true}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TMemTree t;
    c.Change(t);
    c.RollBack(t);
    for (TDataSet* d : {static_cast<TDataSet*>(&t.Cust), static_cast<TDataSet*>(t.Items), static_cast<TDataSet*>(t.Parts)})
      EXPECT_EQ(d->GetState(), TDataSetState::dsBrowse) << "edits over rows rolled back are cancelled";
    EXPECT_EQ(t.Walk(), c.Shown);
    EXPECT_EQ((std::vector<bool>{t.Cust.UpdatesPending(), t.Items->UpdatesPending(), t.Parts->UpdatesPending()}),
              c.Pending);
  }
}

// A change of nested rows at any level makes the rows above it changed, so that the top-level
// dataset sees it: counted there, offered to its update handler as the change of the customer
// that holds it, applied and committed with that customer through any level, or cancelled
// through the top with every level back as it was. A customer the application edits carries the
// change from its own post (a cancelled edit takes it back: ACancelledParentEditTakesBack...).
TEST(CompDataSetNested, NestedChangesReachTheTopLevelApply) {
  const String committed = u"1(10[100 101] 11[110]) 2(20[200])";
  using TStep = std::function<void(TMemTree&)>;
  struct TCase {
    const char* Name;
    TStep Change;
    String Changed;
    std::vector<String> Posted;  // the customers' update requests
    int ApplyThrough;            // 0 customers, 1 items, 2 parts
  } cases[] = {
      {"a part edited",
       [](TMemTree& t) {
         t.Items->First();
         TMemTree::Set(t.Parts, 105);
       },
       u"1(10[105 101] 11[110]) 2(20[200])", {u"1 update"}, 2},
      {"a part inserted under one customer, one deleted under the other",
       [](TMemTree& t) {
         t.Items->Last();
         TMemTree::Add(t.Parts, 111);
         t.Cust.Last();
         t.Parts->Delete();
       },
       u"1(10[100 101] 11[110 111]) 2(20[])", {u"1 update", u"2 update"}, 0},
      {"an item edited, another deleted with its part",
       [](TMemTree& t) {
         TMemTree::Set(t.Items, 12);
         t.Items->Last();
         t.Items->Delete();
       },
       u"1(12[100 101]) 2(20[200])", {u"1 update"}, 1},
      {"a part deleted, then its item",
       [](TMemTree& t) {
         t.Items->Last();
         t.Parts->Delete();
         t.Items->Delete();
       },
       u"1(10[100 101]) 2(20[200])", {u"1 update"}, 0},
      {"an item with a part inserted under a customer",
       [](TMemTree& t) {
         t.Cust.Last();
         TMemTree::Add(t.Items, 21);
         TMemTree::Add(t.Parts, 210);
       },
       u"1(10[100 101] 11[110]) 2(20[200] 21[210])", {u"2 update"}, 2},
      {"a new customer with an item and a part",
       [](TMemTree& t) {
         TMemTree::Add(&t.Cust, 3);
         TMemTree::Add(t.Items, 30);
         TMemTree::Add(t.Parts, 300);
       },
       committed + u" 3(30[300])", {u"3 insert"}, 0},
      {"a customer deleted with its items and parts",
       [](TMemTree& t) {
         t.Cust.Last();
         t.Cust.Delete();
       },
       u"1(10[100 101] 11[110])", {u"2 delete"}, 0},
      {"a part posted while its customer is edited, then the customer posted",
       [](TMemTree& t) {
         t.Cust.Edit();
         t.Cust.GetFields()->GetFields(0)->SetAsInteger(5);
         t.Items->First();
         TMemTree::Set(t.Parts, 105);
         EXPECT_EQ(t.Cust.GetState(), TDataSetState::dsEdit) << "the application's edit goes on";
         t.Cust.Post();
       },
       u"5(10[105 101] 11[110]) 2(20[200])", {u"5 update"}, 0},
  };
  for (const TCase& c : cases) {
    for (const bool apply : {true, false}) {
      SCOPED_TRACE(std::string(c.Name) + (apply ? ", applied" : ", cancelled"));
      TMemTree t;
      std::vector<String> posted;
      t.Cust.OnUpdateRecord = [&](TDataSet* ASender, TQXActionRequest ARequest, TQXErrorAction&, TQXUpdateRowOptions) {
        const char16_t* kind = ARequest == TQXActionRequest::arInsert   ? u" insert"
                               : ARequest == TQXActionRequest::arDelete ? u" delete"
                                                                        : u" update";
        posted.push_back(ASender->GetFields()->GetFields(0)->GetAsString() + kind);
      };
      c.Change(t);
      EXPECT_EQ(t.Walk(), c.Changed);
      EXPECT_TRUE(t.Cust.UpdatesPending());
      EXPECT_EQ(t.Cust.ChangeCount(), static_cast<int>(c.Posted.size()));
      if (apply) {
        TQXDataSet* through[] = {&t.Cust, t.Items, t.Parts};
        EXPECT_EQ(through[c.ApplyThrough]->ApplyUpdates(-1), 0);
        EXPECT_EQ(posted, c.Posted);
        EXPECT_EQ(t.Walk(), c.Changed);
      } else {
        t.Cust.CancelUpdates();
        EXPECT_EQ(t.Walk(), committed);
      }
      EXPECT_TRUE(t.Unchanged()) << "nothing pending at any level";
      EXPECT_EQ(t.Cust.ChangeCount() + t.Items->ChangeCount() + t.Parts->ChangeCount(), 0);
    }
  }
}

// A customer that fails to apply keeps its nested changes pending with it (the others commit),
// and they apply with it later.
TEST(CompDataSetNested, AFailedParentKeepsItsNestedChanges) {
  TShownErrors shown;
  TMemTree t;
  t.Items->Last();
  TMemTree::Add(t.Parts, 111);
  t.Cust.Last();
  t.Parts->Delete();
  bool refuse = true;
  t.Cust.OnUpdateRecord = [&](TDataSet* ASender, TQXActionRequest, TQXErrorAction&, TQXUpdateRowOptions) {
    if (refuse && ASender->GetFields()->GetFields(0)->GetAsInteger() == 2) throw EQXException(1, u"refused");
  };
  EXPECT_EQ(t.Cust.ApplyUpdates(-1), 1);
  EXPECT_EQ(shown.Messages, std::vector<String>{u"refused"});
  EXPECT_EQ((std::vector<int>{t.Cust.ChangeCount(), t.Items->ChangeCount(), t.Parts->ChangeCount()}),
            (std::vector<int>{1, 1, 1}))
      << "customer 2, item 20 and the deleted part 200 wait";
  refuse = false;
  EXPECT_EQ(t.Parts->ApplyUpdates(-1), 0);
  EXPECT_TRUE(t.Unchanged());
  EXPECT_EQ(t.Walk(), u"1(10[100 101] 11[110 111]) 2(20[])");
}

// Without cached updates a nested post posts the rows above it as their own posts would (each
// level's source sees the lock, update and unlock of its row) and leaves nothing pending; with
// cached updates the change waits for the top-level apply. An apply from the nested dataset's
// after-post event already takes the change just posted.
TEST(CompDataSetNested, ANestedPostPostsTheRowsAboveIt) {
  using AR = TQXActionRequest;
  for (const bool cached : {false, true}) {
    SCOPED_TRACE(cached);
    TTree t;
    for (TTestDataSet* d : {&t.Cust, &t.Items, &t.Parts}) {
      d->SetCachedUpdates(cached);
      d->OnRequest = [](TQXActionRequest, TQXUpdateRowOptions) {};
    }
    int applied = -1;
    if (cached) t.Parts.AfterPost = [&](TDataSet*) { applied = t.Parts.ApplyUpdates(-1); };
    t.Items.First();
    t.Parts.First();
    t.Parts.Edit();
    t.Parts.FieldByName(u"No")->SetAsInteger(105);
    t.Parts.Post();
    const std::vector<AR> posted = {AR::arLock, AR::arUpdate, AR::arUnlock};
    TTestDataSet* levels[] = {&t.Cust, &t.Items, &t.Parts};
    for (int level = 0; level < 3; ++level) {
      SCOPED_TRACE(level);
      TTestDataSet* d = levels[level];
      EXPECT_EQ(d->Requests, cached ? std::vector<AR>{} : posted);
      EXPECT_FALSE(d->UpdatesPending());
      EXPECT_EQ(d->GetTable()->GetRows()->GetItemsI(0)->GetRowState(), TQXDatSRowState::rsUnchanged);
    }
    EXPECT_EQ(applied, cached ? 0 : -1);
    EXPECT_EQ(t.ShownParts(), u"105 101 ");
  }
}

// Without cached updates nested changes posted while the customer is edited wait for the
// customer's post; cancelling the customer's edit takes them back at every level, so that the
// local rows are the source's again (whatever rows the nested records showed) and nothing is
// left pending or accepted that the source never got. With cached updates the cancel takes the
// changes made during the edit out of the change log alike: no later apply posts them.
TEST(CompDataSetNested, ACancelledParentEditTakesBackItsNestedChanges) {
  using TStep = std::function<void(TTree&)>;
  const auto set = [](TDataSet& ADataSet, const char16_t* AField, int AValue, bool AAppend) {
    if (AAppend)
      ADataSet.Append();
    else
      ADataSet.Edit();
    ADataSet.FieldByName(AField)->SetAsInteger(AValue);
    ADataSet.Post();
  };
  struct TCase {
    const char* Name;
    TStep Change;
  } cases[] = {
      {"a part edited", [&](TTree& t) { set(t.Parts, u"No", 105, false); }},
      {"a part inserted", [&](TTree& t) { set(t.Parts, u"No", 102, true); }},
      {"a part deleted", [](TTree& t) { t.Parts.Delete(); }},
      {"an item edited, another inserted with a part",
       [&](TTree& t) {
         set(t.Items, u"Qty", 12, false);
         set(t.Items, u"Qty", 13, true);
         set(t.Parts, u"No", 130, true);
       }},
      {"an item deleted with its parts", [](TTree& t) { t.Items.Delete(); }},
      {"the item after it deleted",
       [](TTree& t) {
         t.Items.Last();
         t.Items.Delete();
       }},
      {"every kind at both levels",
       [&](TTree& t) {
         set(t.Parts, u"No", 105, false);
         t.Parts.Last();
         t.Parts.Delete();
         set(t.Parts, u"No", 102, true);
         set(t.Items, u"Qty", 12, false);
         t.Items.Last();
         t.Items.Delete();
         set(t.Items, u"Qty", 13, true);
         set(t.Parts, u"No", 130, true);
       }},
  };
  const auto updates = [](const TTestDataSet& ADataSet) {
    return std::count(ADataSet.Requests.begin(), ADataSet.Requests.end(), TQXActionRequest::arUpdate);
  };
  for (const bool cached : {false, true})
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Name) + (cached ? ", cached" : ""));
    TTree t;
    for (TTestDataSet* d : {&t.Cust, &t.Items, &t.Parts}) {
      d->OnRequest = [](TQXActionRequest, TQXUpdateRowOptions) {};
      d->SetCachedUpdates(cached);
    }
    t.Cust.Edit();
    t.Cust.FieldByName(u"ID")->SetAsInteger(5);
    t.Items.First();
    t.Parts.First();
    c.Change(t);
    EXPECT_EQ(t.Cust.GetState(), TDataSetState::dsEdit);
    t.Cust.Cancel();
    EXPECT_EQ(updates(t.Cust), 0) << "the customer never posted";
    for (TTestDataSet* d : {&t.Cust, &t.Items, &t.Parts}) {
      EXPECT_EQ(d->GetState(), TDataSetState::dsBrowse);
      EXPECT_FALSE(d->UpdatesPending()) << StringToUtf8(d->GetName());
      TQXDatSRowListBase* rows = d->GetTable()->GetRows();
      for (int i = 0; i < rows->GetCount(); ++i)
        EXPECT_EQ(rows->GetItemsI(i)->GetRowState(), TQXDatSRowState::rsUnchanged) << StringToUtf8(d->GetName()) << " row " << i;
    }
    EXPECT_EQ(t.Cust.FieldByName(u"ID")->GetAsInteger(), 1);
    EXPECT_EQ(t.ShownItems(), u"10 11 ");
    t.Items.First();
    EXPECT_EQ(t.ShownParts(), u"100 101 ");
  }
  // Cached changes made before the edit began are not the edit's: they stay, and so does the
  // customer's change that carries them.
  TTree t;
  for (TTestDataSet* d : {&t.Cust, &t.Items, &t.Parts}) d->SetCachedUpdates(true);
  t.Items.First();
  t.Parts.First();
  set(t.Parts, u"No", 105, false);
  t.Cust.Edit();
  t.Cust.FieldByName(u"ID")->SetAsInteger(5);
  t.Parts.Last();
  set(t.Parts, u"No", 106, false);
  t.Cust.Cancel();
  t.Items.First();
  EXPECT_EQ(t.ShownParts(), u"105 101 ");
  EXPECT_EQ(t.Cust.ChangeCount(), 1);
  EXPECT_EQ(t.Cust.GetTable()->GetRows()->GetItemsI(0)->GetRowState(), TQXDatSRowState::rsModified);
}

}  // namespace
}  // namespace Quonix::Testing

namespace Quonix::Testing {

// A clone of a nested dataset is nested in the same parent as the dataset it was cloned from:
// it shows the rows of the parent's current row, and what goes through a nested dataset's parent
// (fetching missing rows, posting the rows above, applying) goes through that parent; closed, it
// has none.
TEST(CompDataSetNested, ACloneOfANestedDataSetHasItsParent) {
  TTree t;
  TTestDataSet clone;
  clone.CloneCursor(&t.Items, false, false);
  EXPECT_EQ(clone.GetParentDataSet(), &t.Cust);
  EXPECT_TRUE(clone.IsLinkedNested());
  EXPECT_EQ(clone.GetParentRow(), t.Items.GetParentRow());
  EXPECT_EQ(TTree::Shown(clone, u"Qty"), u"10 11 ");
  EXPECT_EQ(clone.RowFetches, 0);
  clone.Close();
  EXPECT_EQ(clone.GetParentDataSet(), nullptr);
}

}  // namespace Quonix::Testing
