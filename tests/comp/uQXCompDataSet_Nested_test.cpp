// Nested datasets two levels deep: a nested dataset's own nested dataset shows the rows of its
// parent's current row, follows the scrolling of every level above, and fetches the rows not yet
// there through the top-level dataset, whose source alone can; changing nested rows is allowed
// only where the field holding them may change.
#include <gtest/gtest.h>

#include "RtlConsts.h"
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

}  // namespace
}  // namespace Quonix::Testing
