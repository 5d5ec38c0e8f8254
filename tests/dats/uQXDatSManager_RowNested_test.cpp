// Nested and parent rows: links kept in step on both sides, the edit cycle between parent and
// child rows, child and parent views, imports, copies and load modes over nested tables.
#include <gtest/gtest.h>

#include "uQXDatSManager_fixture.h"

using namespace Quonix;
using namespace QuonixTest;
using enum TQXDataType;
using enum TQXDatSRowState;
using enum TQXDatSHandleMode;

namespace {

// P (ID, KIDS row set, ONE row, ARR array) with the nested tables C, O and A (ID, PARENT), and
// the plain table K (ID, PID) under P by the keyed relation "Keys".
struct Nest {
  std::unique_ptr<TQXDatSManager> Manager = std::make_unique<TQXDatSManager>();
  TQXDatSTable *P, *C, *O, *A, *K;
  static constexpr int Kids = 1, One = 2, Arr = 3;
  Nest() {
    P = Make(u"P", {{u"ID", dtInt32}, {u"KIDS", dtRowSetRef}, {u"ONE", dtRowRef}, {u"ARR", dtArrayRef}});
    C = Make(u"C", {{u"ID", dtInt32}, {u"PARENT", dtParentRowRef}});
    O = Make(u"O", {{u"ID", dtInt32}, {u"PARENT", dtParentRowRef}});
    A = Make(u"A", {{u"ID", dtInt32}, {u"PARENT", dtParentRowRef}});
    K = Make(u"K", {{u"ID", dtInt32}, {u"PID", dtInt32}});
    TQXDatSRelationList* relations = Manager->GetRelations();
    relations->Add(u"Kids", u"KIDS", u"PARENT", P, C, true, false);
    relations->Add(u"One", u"ONE", u"PARENT", P, O, true, false);
    relations->Add(u"Arr", u"ARR", u"PARENT", P, A, true, false);
    relations->Add(u"Keys", u"ID", u"PID", P, K, false, true);
  }
  TQXDatSTable* Make(const String& AName, std::initializer_list<std::pair<const char16_t*, TQXDataType>> AColumns) {
    TQXDatSTable* table = Manager->GetTables()->Add(AName);
    for (const auto& [name, type] : AColumns) table->GetColumns()->Add(name, type);
    return table;
  }
  // A row of ATable with ID AId, under AParent when given, added to the table.
  static TQXDatSRow* Add(TQXDatSTable* ATable, int AId, TQXDatSRow* AParent = nullptr) {
    TQXDatSRow* row = ATable->NewRow();
    row->SetData(0, Variant(AId));
    if (AParent != nullptr) row->SetParentRow(AParent);
    ATable->GetRows()->Add(row);
    return row;
  }
  static TQXDatSRow* AddK(TQXDatSTable* AK, int AId, int APid) {
    return AK->GetRows()->Add(TQXVariantArray{Variant(AId), Variant(APid)});
  }
  static std::vector<int> Ids(const TQXDatSRowListBase* ARows) {
    std::vector<int> ids;
    for (int i = 0; i < ARows->GetCount(); ++i) ids.push_back(ARows->GetItemsI(i)->GetData(0).AsInteger());
    return ids;
  }
};

TEST(DatSNestedRows, LinksInStepOnBothSides) {
  Nest n;
  TQXDatSRow* p1 = Nest::Add(n.P, 1);
  TQXDatSRow* p2 = Nest::Add(n.P, 2);
  TQXDatSRow* c = n.C->NewRow();
  c->SetParentRow(p1);
  c->SetParentRow(p1);
  EXPECT_EQ(c->GetParentRow(), p1);
  EXPECT_EQ(p1->GetNestedRows(Nest::Kids)->GetCount(), 1) << "linked once";
  EXPECT_EQ(CodeOf([&] { c->SetParentRow(p2); }), 23) << "unlinked first";
  EXPECT_EQ(c->GetParentRow(), p1);
  c->SetParentRow(nullptr);
  c->SetParentRow(nullptr);
  c->SetParentRow(p2);
  EXPECT_EQ(p1->GetNestedRows(Nest::Kids)->GetCount(), 0);
  EXPECT_EQ(p2->GetNestedRows(Nest::Kids)->IndexOf(c), 0) << "moved to the new parent";
  n.C->GetRows()->Add(c);

  // The list's own operations link and unlink.
  TQXDatSRow* d = n.C->NewRow();
  p1->GetNestedRows(Nest::Kids)->Add(d);
  EXPECT_EQ(d->GetParentRow(), p1);
  p1->GetNestedRows(Nest::Kids)->RemoveAt(0);
  EXPECT_EQ(d->GetParentRow(), nullptr);
  EXPECT_EQ(p1->GetNestedRows(Nest::Kids)->GetCount(), 0);
  delete d;

  // A row reference holds one row: a new one displaces the old, which is left without parent.
  TQXDatSRow* o1 = n.O->NewRow();
  TQXDatSRow* o2 = n.O->NewRow();
  p1->SetNestedRow(Nest::One, o1);
  EXPECT_EQ(p1->GetNestedRow(Nest::One), o1);
  p1->SetNestedRow(Nest::One, o2);
  EXPECT_EQ(p1->GetNestedRow(Nest::One), o2);
  EXPECT_EQ(o1->GetParentRow(), nullptr);
  delete o1;
  n.O->GetRows()->Add(o2);

  struct Refusal {
    const char* Name;
    std::function<void()> Action;
    int Code;
  };
  std::unique_ptr<TQXDatSRow> k(n.K->NewRow());
  const Refusal refusals[] = {
      {"parent of a table without parent column", [&] { p1->GetParentRow(); }, 24},
      {"linking a row without parent column", [&] { k->SetParentRow(p1); }, 24},
      {"a parent without nested relation", [&] { TQXDatSRow* x = n.O->NewRow(); std::unique_ptr<TQXDatSRow> g(x);
                                                 x->SetParentRow(c); }, 23},
      {"a row set as a single row", [&] { p1->GetNestedRow(Nest::Kids); }, 25},
      {"a single row as a row set", [&] { p1->GetNestedRows(Nest::One); }, 26},
      {"a plain column as a row", [&] { p1->SetNestedRow(0, o2); }, 25},
  };
  for (const Refusal& r : refusals) EXPECT_EQ(CodeOf(r.Action), r.Code) << r.Name;
  EXPECT_EQ(o2->GetParentRow(), p1) << "a refused link changes nothing";
}

// Tables nested in each other: a row never hangs under its own descendant (the two would destroy
// each other twice).
TEST(DatSNestedRows, NoRowUnderItsOwnDescendant) {
  TQXDatSManager manager;
  TQXDatSTable* tables[2];
  for (int i = 0; i < 2; ++i) {
    tables[i] = manager.GetTables()->Add(i == 0 ? u"X" : u"Y");
    tables[i]->GetColumns()->Add(u"KIDS", dtRowSetRef);
    tables[i]->GetColumns()->Add(u"PARENT", dtParentRowRef);
  }
  manager.GetRelations()->Add(u"XY", u"KIDS", u"PARENT", tables[0], tables[1], true, false);
  manager.GetRelations()->Add(u"YX", u"KIDS", u"PARENT", tables[1], tables[0], true, false);
  TQXDatSRow* x = tables[0]->NewRow();
  TQXDatSRow* y = tables[1]->NewRow();
  TQXDatSRow* x2 = tables[0]->NewRow();
  y->SetParentRow(x);
  x2->SetParentRow(y);
  EXPECT_EQ(CodeOf([&] { x->SetParentRow(y); }), 23);
  TQXDatSRow* y3 = tables[1]->NewRow();
  y3->SetParentRow(x2);
  EXPECT_EQ(CodeOf([&] { x->SetParentRow(y3); }), 23) << "a great-grandchild";
  EXPECT_EQ(x->GetParentRow(), nullptr);
  delete x;  // and with it y, x2 and y3
}

// An array column is null exactly when it references no row; its slot is one row, never a list.
TEST(DatSNestedRows, ReferenceColumnsNullAndDump) {
  Nest n;
  TQXDatSRow* p = Nest::Add(n.P, 1);
  const void* buffer = p->GetBuffer(TQXDatSRowVersion::rvDefault);
  EXPECT_TRUE(p->GetIsNull(buffer, Nest::Arr));
  EXPECT_TRUE(p->GetIsNull(buffer, Nest::One));
  EXPECT_FALSE(p->GetIsNull(buffer, Nest::Kids)) << "a row set always holds its list";
  EXPECT_EQ(p->DumpCol(Nest::Arr, true), u"<null>");
  TQXDatSRow* a = Nest::Add(n.A, 7, p);
  TQXDatSRow* o = Nest::Add(n.O, 8, p);
  EXPECT_FALSE(p->GetIsNull(buffer, Nest::Arr));
  EXPECT_FALSE(p->GetIsNull(buffer, Nest::One));
  EXPECT_EQ(p->DumpRow(true), u"P: ID: 1; KIDS: <rowset>; ONE: (O: ID: 8; PARENT: <parent>); ARR: (7; <parent>)");
  a->Delete();
  o->Delete();
  EXPECT_TRUE(p->GetIsNull(buffer, Nest::Arr)) << "the destroyed row left the slot";
  EXPECT_EQ(p->GetData(Nest::Arr).IsNull(), true);
}

// Child rows go with their parent, and a destroyed child leaves its parent's slots; the
// AddressSanitizer build sees any dangling link.
TEST(DatSNestedRows, DestroyingRowsLeavesNoDanglingLink) {
  Nest n;
  TQXDatSRow* p = Nest::Add(n.P, 1);
  Nest::Add(n.C, 10, p);
  TQXDatSRow* c11 = Nest::Add(n.C, 11, p);
  Nest::Add(n.O, 12, p);
  TQXDatSRow* q = Nest::Add(n.P, 2);
  Nest::Add(n.C, 20, q);
  c11->Delete();
  EXPECT_EQ(Nest::Ids(p->GetNestedRows(Nest::Kids)), (std::vector<int>{10}));
  p->Delete();
  EXPECT_EQ(Nest::Ids(n.C->GetRows()), (std::vector<int>{20}));
  EXPECT_EQ(n.O->GetRows()->GetCount(), 0);
  n.C->Clear();
  EXPECT_EQ(q->GetNestedRows(Nest::Kids)->GetCount(), 0);
  Nest::Add(n.C, 21, q);
  n.Manager.reset();  // every table with linked rows
}

TEST(DatSNestedRows, EditCycleBetweenParentAndChild) {
  {
    Nest n;
    TQXDatSRow* lost = n.P->NewRow();
    std::unique_ptr<TQXDatSRow> guard(lost);
    lost->SetData(0, Variant(1));
    TQXDatSRow* c = n.C->NewRow();
    std::unique_ptr<TQXDatSRow> childGuard(c);
    EXPECT_EQ(CodeOf([&] { n.C->GetRows()->Add(c); }), 13) << "a child without parent";
    c->SetParentRow(lost);
    EXPECT_EQ(CodeOf([&] { n.C->GetRows()->Add(c); }), 13) << "a child of a detached parent";
    // The parent entering its table takes its detached child along.
    childGuard.release();
    n.P->GetRows()->Add(guard.release());
    EXPECT_EQ(c->GetRowState(), rsInserted);
    EXPECT_EQ(n.C->GetRows()->IndexOf(c), 0);
  }
  {
    Nest n;
    TQXDatSRow* p = Nest::Add(n.P, 1);
    TQXDatSRow* c = Nest::Add(n.C, 10, p);
    n.Manager->AcceptChanges();
    Modify(c, 11);
    EXPECT_EQ(p->GetRowState(), rsEditing) << "a child's change opens its parent's edit";
    p->EndEdit();
    EXPECT_EQ(p->GetRowState(), rsModified);
    p->BeginEdit();
    c->BeginEdit();
    p->CancelEdit();
    EXPECT_EQ(c->GetRowState(), rsModified) << "cancelling the parent cancels the child's edit";
    p->BeginEdit();
    c->BeginEdit();
    c->SetData(0, Variant(12));
    p->EndEdit();
    EXPECT_EQ(c->GetData(0).AsInteger(), 12) << "ending the parent's edit ends the child's";
    p->RejectChanges();
    EXPECT_EQ(c->GetRowState(), rsUnchanged);
    EXPECT_EQ(c->GetData(0).AsInteger(), 10);
  }
  {
    Nest n;
    TQXDatSRow* p = Nest::Add(n.P, 1);
    TQXDatSRow* kept = Nest::Add(n.C, 10, p);
    n.Manager->AcceptChanges();
    Nest::Add(n.C, 11, p);
    p->EndEdit();  // opened by the insert
    p->Delete();
    EXPECT_EQ(kept->GetRowState(), rsDeleted) << "an unchanged child is marked deleted";
    EXPECT_EQ(Nest::Ids(n.C->GetRows()), (std::vector<int>{10})) << "an inserted child is destroyed";
    p->AcceptChanges();
    EXPECT_EQ(n.C->GetRows()->GetCount(), 0) << "accepting the parent accepts the child's deletion";
  }
  for (const bool detached : {false, true}) {
    Nest n;
    TQXDatSRow* p = Nest::Add(n.P, 1);
    TQXDatSRow* c = Nest::Add(n.C, 10, p);
    n.Manager->AcceptChanges();
    std::unique_ptr<TQXDatSRow> loose;
    if (detached) {
      loose.reset(n.C->NewRow());
      loose->SetParentRow(p);
    } else {
      c->Delete();
      p->EndEdit();
    }
    EXPECT_EQ(CodeOf([&] { p->Delete(); }), 8) << (detached ? "a detached child" : "a deleted child");
  }
}

// The rules between parent and child rows hold whether or not the table or its manager enforces
// constraints: a child needs a live parent, a child's change opens its unchanged parent's edit,
// the parent's edit ends the child's. Only the marking of children when their parent is deleted
// follows the switch: without constraints the children go with their parent, so that a child
// deleted before its parent does not make the parent's deletion fail.
TEST(DatSNestedRows, NestedRulesHoldWithoutConstraints) {
  struct TCase {
    bool Table, Manager;
  } cases[] = {{true, true}, {false, true}, {true, false}};
  for (const TCase& e : cases) {
    SCOPED_TRACE(std::to_string(e.Table) + std::to_string(e.Manager));
    Nest n;
    n.Manager->SetEnforceConstraints(e.Manager);
    for (TQXDatSTable* table : {n.P, n.C}) table->SetEnforceConstraints(e.Table);
    const bool enforced = e.Table && e.Manager;
    std::unique_ptr<TQXDatSRow> orphan(n.C->NewRow());
    EXPECT_EQ(CodeOf([&] { n.C->GetRows()->Add(orphan.get()); }), 13) << "a child without parent";
    TQXDatSRow* p = Nest::Add(n.P, 1);
    TQXDatSRow* c = Nest::Add(n.C, 10, p);
    TQXDatSRow* gone = Nest::Add(n.C, 11, p);
    n.Manager->AcceptChanges();
    Modify(c, 12);
    EXPECT_EQ(p->GetRowState(), rsEditing) << "a child's change opens its parent's edit";
    c->BeginEdit();
    c->SetData(0, Variant(13));
    p->EndEdit();
    EXPECT_EQ(p->GetRowState(), rsModified);
    EXPECT_EQ(c->GetRowState(), rsModified) << "the parent's edit ends the child's";
    EXPECT_EQ(c->GetData(0).AsInteger(), 13);
    gone->Delete();
    EXPECT_EQ(CodeOf([&] { p->Delete(); }), enforced ? 8 : 0) << "a child deleted before its parent";
    p->RejectChanges();
    EXPECT_EQ(Nest::Ids(n.C->GetRows()), (std::vector<int>{10, 11}));
    for (TQXDatSRow* row : {p, c, gone}) EXPECT_EQ(row->GetRowState(), rsUnchanged);
  }
}

// A refresh stores the source's values into a row, which changes nothing: refreshing a child
// leaves its unchanged parent unchanged, and the parent's own refresh can edit it afterwards.
TEST(DatSNestedRows, ARefreshedChildLeavesItsParentUnchanged) {
  Nest n;
  TQXDatSRow* p = Nest::Add(n.P, 1);
  TQXDatSRow* c = Nest::Add(n.C, 10, p);
  n.Manager->AcceptChanges();
  for (TQXDatSRow* row : {c, p}) {
    TQXDatSLoadState load;
    row->GetTable()->BeginLoadData(load, lmRefreshing);
    EXPECT_EQ(CodeOf([&] {
                Modify(row, row->GetData(0).AsInteger() + 1);
                row->AcceptChanges();
              }),
              0);
    row->GetTable()->EndLoadData(load);
    EXPECT_EQ(p->GetRowState(), rsUnchanged);
  }
  EXPECT_EQ(Nest::Ids(n.C->GetRows()), (std::vector<int>{11}));
  EXPECT_EQ(p->GetData(0).AsInteger(), 2);
}

TEST(DatSNestedRows, ChildAndParentViews) {
  Nest n;
  TQXDatSRow* p1 = Nest::Add(n.P, 1);
  TQXDatSRow* p2 = Nest::Add(n.P, 2);
  TQXDatSRow* c = Nest::Add(n.C, 10, p1);
  Nest::Add(n.C, 20, p2);
  Nest::AddK(n.K, 30, 2);
  TQXDatSRow* k = Nest::AddK(n.K, 31, 1);
  Nest::AddK(n.K, 32, 1);

  std::unique_ptr<TQXDatSView> kids(p1->GetChildRows(u"Kids"));
  EXPECT_EQ(Nest::Ids(kids->GetRows()), (std::vector<int>{10}));
  Nest::Add(n.C, 11, p1);
  EXPECT_EQ(Nest::Ids(kids->GetRows()), (std::vector<int>{10, 11})) << "a new child joins the view";
  std::unique_ptr<TQXDatSRow> pending(n.C->NewRow());
  pending->SetParentRow(p1);
  kids->Rebuild();
  EXPECT_EQ(Nest::Ids(kids->GetRows()), (std::vector<int>{10, 11})) << "a child not in its table yet";
  std::unique_ptr<TQXDatSView> one(p1->GetChildRows(n.O));
  EXPECT_EQ(one->GetRows()->GetCount(), 0);
  std::unique_ptr<TQXDatSView> parent(c->GetParentRows(n.P));
  EXPECT_EQ(Nest::Ids(parent->GetRows()), (std::vector<int>{1}));

  std::unique_ptr<TQXDatSView> keyed(p1->GetChildRows(n.K));
  EXPECT_EQ(Nest::Ids(keyed->GetRows()), (std::vector<int>{31, 32}));
  std::unique_ptr<TQXDatSView> master(k->GetParentRows(u"Keys"));
  EXPECT_EQ(Nest::Ids(master->GetRows()), (std::vector<int>{1}));

  EXPECT_EQ(MessageOf([&] { p1->GetChildRows(n.P); }),
            u"[Quonix][DatS]-7. Cannot create child view. Relation [<not found>]");
  EXPECT_EQ(CodeOf([&] { c->GetParentRows(n.K); }), 37);
  EXPECT_EQ(CodeOf([&] { c->GetChildRows(u"Keys"); }), 7) << "a relation of another parent table";
  EXPECT_EQ(CodeOf([&] { p1->GetParentRows(u"Keys"); }), 37);
}

// Details and master ranges show rows only over a source sorted on exactly their keys.
TEST(DatSNestedRows, KeyRangesNeedASortOnTheKeys) {
  Nest n;
  TQXDatSRow* p = Nest::Add(n.P, 1);
  TQXDatSRow* k = Nest::AddK(n.K, 10, 1);
  TQXDatSRelation* keys = n.Manager->GetRelations()->RelationByName(u"Keys");
  struct Case {
    const char* Name;
    bool Details;
    const char16_t* Sort;
    int Rows;
  };
  const Case cases[] = {{"details on the key", true, u"PID", 1},
                        {"details on another column", true, u"ID", 0},
                        {"details on more than the key", true, u"PID;ID", 0},
                        {"master on the key", false, u"ID", 1}};
  for (const Case& c : cases) {
    TQXDatSTable* table = c.Details ? n.K : n.P;
    std::unique_ptr<TQXDatSView> source(new TQXDatSView(table, u"S", TQXDatSViewCreator::vcUser));
    source->GetMechanisms()->AddSort(c.Sort, String(), String(), TQXSortOptions());
    source->SetActive(true);
    for (const bool sorted : {true, false}) {
      std::unique_ptr<TQXDatSView> view(new TQXDatSView(table, u"V", TQXDatSViewCreator::vcUser));
      if (sorted) view->SetSourceView(source.get());
      if (c.Details)
        view->GetMechanisms()->AddDetail(keys, p);
      else
        view->GetMechanisms()->Add(new TQXDatSMechMaster(keys, k));
      view->SetActive(true);
      EXPECT_EQ(view->GetRows()->GetCount(), sorted ? c.Rows : 0) << c.Name << (sorted ? "" : ", unsorted");
    }
  }
  // Without a parent row a details view has no rows, neither built nor arriving later.
  std::unique_ptr<TQXDatSView> source(new TQXDatSView(n.K, u"S", TQXDatSViewCreator::vcUser));
  source->GetMechanisms()->AddSort(u"PID", String(), String(), TQXSortOptions());
  source->SetActive(true);
  std::unique_ptr<TQXDatSView> orphan(new TQXDatSView(n.K, u"V", TQXDatSViewCreator::vcUser));
  orphan->SetSourceView(source.get());
  orphan->GetMechanisms()->AddDetail(keys, nullptr);
  orphan->SetActive(true);
  Nest::AddK(n.K, 11, 1);
  EXPECT_EQ(orphan->GetRows()->GetCount(), 0);
}

// Imports and copies bring the nested rows along, linked to the new parents, once.
TEST(DatSNestedRows, ImportAndCopy) {
  Nest n;
  TQXDatSRow* p = Nest::Add(n.P, 1);
  Nest::Add(n.C, 10, p);
  Nest::Add(n.C, 11, p);
  Nest::Add(n.A, 12, p);
  Nest::Add(n.P, 2);
  n.Manager->AcceptChanges();

  const std::unique_ptr<TQXDatSManager> copy = n.Manager->Copy();
  Nest target;
  target.P->Import(n.P);
  for (TQXDatSManager* m : {copy.get(), target.Manager.get()}) {
    TQXDatSTable* into = m->GetTables()->TableByName(u"P");
    ASSERT_EQ(into->GetRows()->GetCount(), 2);
    TQXDatSRow* q = into->GetRows()->GetItemsI(0);
    EXPECT_EQ(Nest::Ids(q->GetNestedRows(Nest::Kids)), (std::vector<int>{10, 11}));
    EXPECT_EQ(m->GetTables()->TableByName(u"C")->GetRows()->GetCount(), 2) << "each nested row once";
    ASSERT_NE(q->GetNestedRow(Nest::Arr), nullptr);
    EXPECT_EQ(q->GetNestedRow(Nest::Arr)->GetData(0).AsInteger(), 12);
    EXPECT_EQ(q->GetNestedRow(Nest::Arr)->GetParentRow(), q);
    EXPECT_EQ(q->GetRowState(), rsUnchanged);
    EXPECT_EQ(q->GetNestedRows(Nest::Kids)->GetItemsI(0)->GetRowState(), rsUnchanged);
  }
}

TEST(DatSNestedRows, LoadModesEnterNestedTables) {
  Nest n;
  for (const TQXDatSHandleMode mode : {lmFetching, lmHavyFetching, lmHavyMove}) {
    TQXDatSLoadState state;
    n.P->BeginLoadData(state, mode);
    for (TQXDatSTable* table : {n.P, n.C, n.O, n.A}) EXPECT_EQ(table->GetDataHandleMode(), mode);
    EXPECT_EQ(n.K->GetDataHandleMode(), lmStandard) << "a keyed child is no nested table";
    if (mode == lmFetching) {
      // A fetch hangs child rows under a parent that is not in its table yet.
      TQXDatSRow* p = n.P->NewRow();
      TQXDatSRow* c = n.C->NewRow();
      c->SetParentRow(p);
      n.C->GetRows()->Add(c);
      n.P->GetRows()->Add(p);
      EXPECT_EQ(c->GetRowState(), rsUnchanged);
    }
    n.P->EndLoadData(state);
    for (TQXDatSTable* table : {n.P, n.C, n.O, n.A}) EXPECT_EQ(table->GetDataHandleMode(), lmStandard);
  }
  EXPECT_EQ(n.C->GetRows()->GetCount(), 1);
}

// A stored view's details mechanism finds its relation by name once the manager is loaded.
TEST(DatSNestedRows, StoredDetailsFindTheirRelation) {
  for (const bool xml : {false, true}) {
    Nest n;
    auto* source = new TQXDatSView(n.K, u"ByParent", TQXDatSViewCreator::vcUser);
    source->GetMechanisms()->AddSort(u"PID", String(), String(), TQXSortOptions());
    source->SetActive(true);
    auto* view = new TQXDatSView(n.K, u"Details", TQXDatSViewCreator::vcUser);
    view->SetSourceView(source);
    view->GetMechanisms()->AddDetail(n.Manager->GetRelations()->RelationByName(u"Keys"), nullptr);
    view->SetActive(true);
    MemStore m(xml);
    n.Manager->SaveToStorage(m.Open(TQXStorageMode::smWrite));
    m.Close();

    TQXDatSManager loaded;
    loaded.LoadFromStorage(m.Open(TQXStorageMode::smRead));
    TQXDatSView* details = loaded.GetTables()->TableByName(u"K")->GetViews()->ViewByName(u"Details");
    auto* mech = dynamic_cast<TQXDatSMechDetails*>(details->GetMechanisms()->GetItemsI(0));
    ASSERT_NE(mech, nullptr);
    EXPECT_EQ(mech->GetParentRelation(), loaded.GetRelations()->RelationByName(u"Keys"));
    EXPECT_TRUE(mech->GetActive());
    EXPECT_TRUE(details->GetActive());
  }
}

}  // namespace

// Nested rows come back under their parents: each names its parent row, found once the whole
// manager is loaded (the nested tables stand before or after their parent table).
TEST(DatSNestedRows, StoredRowsKeepTheirParents) {
  for (const bool xml : {false, true}) {
    Nest n;
    n.Manager->GetTables()->Move(0, 2);  // P after C and O
    TQXDatSRow* p1 = Nest::Add(n.P, 1);
    TQXDatSRow* p2 = Nest::Add(n.P, 2);
    Nest::Add(n.C, 10, p2);
    Nest::Add(n.C, 11, p1);
    Nest::Add(n.C, 20, p2);
    Nest::Add(n.A, 12, p1);
    TQXDatSLoadState state;  // a row under no parent: only a fetch makes one
    n.O->BeginLoadData(state, lmFetching);
    Nest::Add(n.O, 13);
    n.O->EndLoadData(state);
    MemStore m(xml);
    n.Manager->SaveToStorage(m.Open(TQXStorageMode::smWrite));
    m.Close();

    TQXDatSManager loaded;
    loaded.LoadFromStorage(m.Open(TQXStorageMode::smRead));
    const TQXDatSTableRowList* parents = loaded.GetTables()->TableByName(u"P")->GetRows();
    ASSERT_EQ(parents->GetCount(), 2);
    EXPECT_EQ(Nest::Ids(parents->GetItemsI(0)->GetNestedRows(Nest::Kids)), (std::vector<int>{11}));
    EXPECT_EQ(Nest::Ids(parents->GetItemsI(1)->GetNestedRows(Nest::Kids)), (std::vector<int>{10, 20}));
    ASSERT_NE(parents->GetItemsI(0)->GetNestedRow(Nest::Arr), nullptr);
    EXPECT_EQ(parents->GetItemsI(0)->GetNestedRow(Nest::Arr)->GetData(0).AsInteger(), 12);
    EXPECT_EQ(parents->GetItemsI(0)->GetRowState(), rsInserted);
    EXPECT_EQ(loaded.GetTables()->TableByName(u"O")->GetRows()->GetItemsI(0)->GetParentRow(), nullptr);
  }
}
