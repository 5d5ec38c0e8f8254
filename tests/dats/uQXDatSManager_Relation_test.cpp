// Relations: validation, setters, key constraints, lookups, references that leave the manager,
// copies and storage.
#include <gtest/gtest.h>

#include "uQXDatSManager_fixture.h"

using namespace Quonix;
using namespace QuonixTest;
using enum TQXDataType;
using enum TQXDatSConstraintRule;

namespace {

// A manager with P (ID, ID2, KIDS row set, CUR cursor, ONE row, ARR array), C (ID, PID, PARENT),
// S (KIDS, PARENT), a table that could hang from itself, and K (ID, PID), rows of no parent.
struct Tables {
  // Owns nothing but the shared setting: P, C, S and K below are raw pointers to tables that
  // belong to this manager's list, so a test that removes a table must not use its pointer
  // afterwards.
  TQXDatSManager Manager;
  TQXDatSTable* P;
  TQXDatSTable* C;
  TQXDatSTable* S;
  TQXDatSTable* K;
  Tables() {
    // P carries one column of each reference type a nested relation may start from, plus two plain
    // integers, so Validation can vary the parent side without other tables.
    P = Make(u"P", {{u"ID", dtInt32}, {u"ID2", dtInt32}, {u"KIDS", dtRowSetRef}, {u"CUR", dtCursorRef},
                    {u"ONE", dtRowRef}, {u"ARR", dtArrayRef}});
    C = Make(u"C", {{u"ID", dtInt32}, {u"PID", dtInt32}, {u"PARENT", dtParentRowRef}});
    S = Make(u"S", {{u"KIDS", dtRowSetRef}, {u"PARENT", dtParentRowRef}});
    K = Make(u"K", {{u"ID", dtInt32}, {u"PID", dtInt32}});
  }
  // Adds the columns in the order given, and that order is the index order by which row arrays are
  // matched later: for K, {10, 1} means ID 10 and PID 1.
  TQXDatSTable* Make(const String& AName, std::initializer_list<std::pair<const char16_t*, TQXDataType>> AColumns) {
    TQXDatSTable* table = Manager.GetTables()->Add(AName);
    for (const auto& [name, type] : AColumns) table->GetColumns()->Add(name, type);
    return table;
  }
  TQXDatSRelationList* Relations() { return Manager.GetRelations(); }
  TQXDatSTable* ByName(const char16_t* AName) { return Manager.GetTables()->TableByName(AName); }
};

TEST(DatSRelation, Validation) {
  struct Case {
    const char* Name;
    bool Nested;
    const char16_t* ParentTable;
    const char16_t* ParentColumns;
    const char16_t* ChildTable;
    const char16_t* ChildColumns;
    // The expected error code, with 0 standing for a relation that is accepted without an
    // exception.
    int Code;
  };
  const Case cases[] = {
      {"row set to parent reference", true, u"P", u"KIDS", u"C", u"PARENT", 0},
      {"cursor to parent reference", true, u"P", u"CUR", u"C", u"PARENT", 0},
      {"row to parent reference", true, u"P", u"ONE", u"C", u"PARENT", 0},
      {"array to parent reference", true, u"P", u"ARR", u"C", u"PARENT", 0},
      {"nested child column of another type", true, u"P", u"KIDS", u"C", u"PID", 36},
      {"nested parent column of another type", true, u"P", u"ID", u"C", u"PARENT", 36},
      {"nested with two parent columns", true, u"P", u"KIDS;ONE", u"C", u"PARENT", 36},
      {"nested on its own table", true, u"S", u"KIDS", u"S", u"PARENT", 36},
      {"plain keys", false, u"P", u"ID", u"C", u"PID", 0},
      {"plain to a parent reference", false, u"P", u"ID", u"C", u"PARENT", 36},
      {"plain from a row set", false, u"P", u"KIDS", u"C", u"PID", 36},
      {"plain on its own table, other columns", false, u"P", u"ID", u"P", u"ID2", 0},
      {"plain on its own table, the same columns", false, u"P", u"ID;ID2", u"P", u"ID;ID2", 36},
  };
  for (const Case& c : cases) {
    // Each case starts from new tables, as a relation left over from an earlier case would change
    // both the count and the nested state checked below.
    Tables t;
    const int code = CodeOf([&] {
      t.Relations()->Add(u"R", c.ParentColumns, c.ChildColumns, t.ByName(c.ParentTable), t.ByName(c.ChildTable),
                         c.Nested, false);
    });
    EXPECT_EQ(code, c.Code) << c.Name;
    EXPECT_EQ(t.Relations()->GetCount(), c.Code == 0 ? 1 : 0) << c.Name << ": a refused relation is not kept";
    if (c.Code == 0) {
      EXPECT_TRUE(t.Relations()->GetItemsI(0)->GetIsDefined()) << c.Name;
    }
    // Looks at the child table itself: it has to become nested through an accepted nested relation
    // and stay plain when the same attempt is refused.
    EXPECT_EQ(t.ByName(c.ChildTable)->GetNested(), c.Nested && c.Code == 0) << c.Name << ": nested table";
  }
}

TEST(DatSRelation, FailingSettersClearTheChangedSide) {
  Tables t;
  TQXDatSRelation* r = t.Relations()->Add(u"R", u"KIDS", u"PARENT", t.P, t.C, true, false);
  // PID is an integer, which a nested relation refuses as its child column. The setter does not go
  // back to PARENT but leaves the child side empty, and so the relation is no longer defined.
  EXPECT_EQ(CodeOf([&] { r->SetChildColumnNames(u"PID"); }), 36);
  EXPECT_EQ(r->GetChildColumnNames(), u"");
  EXPECT_EQ(r->GetChildColumnCount(), 0);
  EXPECT_EQ(r->GetParentColumnNames(), u"KIDS") << "the other side stays";
  EXPECT_FALSE(r->GetIsDefined());

  // Puts the child side back first. A relation with an empty side is accepted, as Loose in the
  // lookup test shows, so the next step needs both sides filled to have something to refuse.
  r->SetChildColumnNames(u"PARENT");
  // Unlike the column setters this one restores its old value, because KIDS to PARENT is valid as
  // a nested pair and refused as a plain one.
  EXPECT_EQ(CodeOf([&] { r->SetNested(false); }), 36);
  EXPECT_TRUE(r->GetNested()) << "the former value comes back";

  // The parent column name is still KIDS, and C has no such column, hence the lookup code 2
  // instead of 36. Both the table and the resolved columns are dropped.
  EXPECT_EQ(CodeOf([&] { r->SetParentTable(t.C); }), 2) << "a parent column the table lacks";
  EXPECT_EQ(r->GetParentTable(), nullptr);
  EXPECT_EQ(r->GetParentColumnCount(), 0);
  r->SetParentTable(t.S);
  // S has a PARENT column, so the name resolves and the refusal comes from parent and child being
  // one table. The parent side and the nested flag are untouched.
  EXPECT_EQ(CodeOf([&] { r->SetChildTable(t.S); }), 36) << "nested on its own table";
  EXPECT_EQ(r->GetChildTable(), nullptr);
  EXPECT_EQ(r->GetChildColumnCount(), 0);
  EXPECT_EQ(r->GetParentTable(), t.S);
  EXPECT_TRUE(r->GetNested());
}

TEST(DatSRelation, KeyConstraints) {
  Tables t;
  // The last argument asks for key constraints: a primary key on P.ID and a foreign key on K.PID
  // are made together with the relation.
  TQXDatSRelation* r = t.Relations()->Add(u"R", u"ID", u"PID", t.P, t.K, false, true);
  TQXDatSUniqueConstraint* pk = r->GetParentKeyConstraint();
  TQXDatSForeignKeyConstraint* fk = r->GetChildKeyConstraint();
  ASSERT_NE(pk, nullptr);
  ASSERT_NE(fk, nullptr);
  EXPECT_EQ(pk->GetTable(), t.P);
  EXPECT_TRUE(pk->GetIsPrimaryKey());
  EXPECT_EQ(pk->GetColumnNames(), u"ID");
  EXPECT_EQ(fk->GetTable(), t.K);
  EXPECT_EQ(fk->GetRelatedTable(), t.P);
  EXPECT_EQ(fk->GetDeleteRule(), crCascade);
  EXPECT_EQ(fk->GetUpdateRule(), crRestrict);
  // The two values go to ID and ID2; the four reference columns of P are left without a value.
  TQXDatSRow* parent = t.P->GetRows()->Add(TQXVariantArray{Variant(1), Variant(1)});
  EXPECT_EQ(CodeOf([&] { t.K->GetRows()->Add(TQXVariantArray{Variant(10), Variant(2)}); }), 16) << "no parent 2";
  t.K->GetRows()->Add(TQXVariantArray{Variant(10), Variant(1)});
  // The delete rule is cascade, so removing parent 1 also takes the child row whose PID is 1.
  parent->Delete();
  EXPECT_EQ(t.K->GetRows()->GetCount(), 0) << "the inserted child went with its parent";

  // A relation made from keys takes everything from them and is never nested.
  TQXDatSRelation* fromKeys = t.Relations()->Add(u"K", pk, fk);
  EXPECT_EQ(fromKeys->GetParentTable(), t.P);
  EXPECT_EQ(fromKeys->GetChildTable(), t.K);
  EXPECT_EQ(fromKeys->GetParentColumnNames(), u"ID");
  EXPECT_EQ(fromKeys->GetChildColumnNames(), u"PID");
  EXPECT_FALSE(fromKeys->GetNested());
  EXPECT_TRUE(fromKeys->GetIsDefined());
  // Chk sits in the same table K as the foreign key, so the name can be found there and it is the
  // kind of constraint that makes the call fail.
  t.K->GetConstraints()->AddChk(u"Chk", u"ID > 0");
  EXPECT_EQ(CodeOf([&] { fromKeys->ResolveReferences(u"ChildKeyConstraint", u"Chk"); }), 2)
      << "a stored key name that names another kind of constraint";
  // The failed resolve leaves the key that was set before.
  EXPECT_EQ(fromKeys->GetChildKeyConstraint(), fk);
  // The keys were made for R and are shared with this relation, so they have to outlive it.
  t.Relations()->Remove(fromKeys);
  EXPECT_EQ(t.P->GetConstraints()->GetCount(), 1) << "a freed relation leaves its keys";
}

TEST(DatSRelation, LookupsPreferDefinedRelations) {
  Tables t;
  TQXDatSRelationList* list = t.Relations();
  TQXDatSRelation* loose = list->Add(u"Loose", u"", u"", t.P, t.C, false, false);
  EXPECT_EQ(list->FindRelation(t.P, t.C, false), loose) << "the only candidate";
  // Added after Loose on purpose: finding Plain below then shows that being defined counts for
  // more than coming first in the list.
  TQXDatSRelation* plain = list->Add(u"Plain", u"ID", u"PID", t.P, t.C, false, false);
  TQXDatSRelation* looseNested = list->Add(u"LooseNested", u"", u"", t.P, t.C, true, false);
  TQXDatSRelation* nested = list->Add(u"Nested", u"KIDS", u"PARENT", t.P, t.C, true, false);
  TQXDatSRelation* one = list->Add(u"One", u"ONE", u"PARENT", t.P, t.S, true, false);

  EXPECT_EQ(list->FindRelation(t.P, t.C, false), plain);
  EXPECT_EQ(list->FindRelation(t.P, t.C, true), nested);
  // Parent and child are not interchangeable: the same two tables in reverse order find nothing.
  EXPECT_EQ(list->FindRelation(t.C, t.P, false), nullptr);
  // With a column as second argument the search goes from the nested parent column to its
  // relation, so KIDS and ONE of the same table lead to different relations.
  EXPECT_EQ(list->FindRelation(t.P, t.P->GetColumns()->GetItemsS(u"KIDS")), nested);
  EXPECT_EQ(list->FindRelation(t.P, t.P->GetColumns()->GetItemsS(u"ONE")), one);
  EXPECT_EQ(list->FindRelation(t.P, t.P->GetColumns()->GetItemsS(u"ID")), nullptr);
  // With one table the search is for the nested relation in which it is the child. LooseNested
  // comes earlier but is undefined, so Nested wins; P is a child in none.
  EXPECT_EQ(list->FindRelation(t.C), nested);
  EXPECT_EQ(list->FindRelation(t.P), nullptr);
  // Names are matched without regard to case.
  EXPECT_EQ(list->RelationByName(u"loosenested"), looseNested);
  EXPECT_EQ(CodeOf([&] { list->RelationByName(u"None"); }), 2);

  // True collects the relations in which the table is the child, false those in which it is the
  // parent. Undefined relations are included, and the result keeps the order of adding.
  EXPECT_EQ(list->GetRelationsForTable(true, t.C), (TQXDatSRelationArray{loose, plain, looseNested, nested}));
  EXPECT_EQ(list->GetRelationsForTable(false, t.P), (TQXDatSRelationArray{loose, plain, looseNested, nested, one}));
  EXPECT_TRUE(list->GetRelationsForTable(true, t.P).empty());
  EXPECT_EQ(t.C->GetParentRelations(), list->GetRelationsForTable(true, t.C));
  EXPECT_EQ(t.S->GetParentRelations(), (TQXDatSRelationArray{one}));

  EXPECT_EQ(t.P->GetColumns()->GetItemsS(u"KIDS")->GetNestedTable(), t.C);
  EXPECT_EQ(t.P->GetColumns()->GetItemsS(u"ID")->GetNestedTable(), nullptr);
  EXPECT_EQ(t.C->GetColumns()->GetItemsS(u"PARENT")->GetParentColumn(), t.P->GetColumns()->GetItemsS(u"KIDS"));
  EXPECT_EQ(t.P->GetColumns()->GetItemsS(u"ID")->GetParentColumn(), nullptr);
}

// What leaves the manager leaves the relations: no relation keeps a freed table, key or column.
TEST(DatSRelation, ReferencesLeaveWithTheirObjects) {
  Tables t;
  TQXDatSRelation* r = t.Relations()->Add(u"R", u"ID", u"PID", t.P, t.K, false, true);
  // Removing the constraint must clear the relation's pointer to it, while the child table and its
  // columns remain.
  t.K->GetConstraints()->Remove(r->GetChildKeyConstraint());
  EXPECT_EQ(r->GetChildKeyConstraint(), nullptr);
  EXPECT_EQ(r->GetChildTable(), t.K);

  t.K->GetColumns()->Remove(t.K->GetColumns()->GetItemsS(u"PID"));
  EXPECT_EQ(r->GetChildColumnNames(), u"");
  EXPECT_EQ(r->GetChildColumnCount(), 0);

  // Removing P takes the table, its primary key and its columns from the parent side in one step;
  // the relation itself stays in the list and can still be read.
  t.Manager.GetTables()->Remove(t.P);
  EXPECT_EQ(r->GetParentTable(), nullptr);
  EXPECT_EQ(r->GetParentKeyConstraint(), nullptr) << "the key went with its table";
  EXPECT_EQ(r->GetParentColumnCount(), 0);
  t.Manager.GetTables()->Remove(t.K);
  EXPECT_EQ(r->GetChildTable(), nullptr);
}

// A relation tree saved and loaded: tables, keys and columns found by name once every table is
// there (the relations are read first), and a copy across managers finds them by name too.
TEST(DatSRelation, StorageAndCopies) {
  // Runs the whole round trip once for each of the two formats the store offers.
  for (const bool xml : {false, true}) {
    Tables t;
    t.Relations()->Add(u"Keys", u"ID", u"PID", t.P, t.K, false, true);
    // Made without key constraints, which is why the child key of Rows is expected to be null
    // after loading.
    t.Relations()->Add(u"Rows", u"KIDS", u"PARENT", t.P, t.S, true, false);
    MemStore m(xml);
    t.Manager.SaveToStorage(m.Open(TQXStorageMode::smWrite));
    m.Close();

    TQXDatSManager loaded;
    loaded.LoadFromStorage(m.Open(TQXStorageMode::smRead));
    // Copies the loaded manager, not the first one, so the references restored by loading are
    // themselves the source of the copy.
    const std::unique_ptr<TQXDatSManager> copy = loaded.Copy();
    for (TQXDatSManager* target : {&loaded, copy.get()}) {
      // The tables are looked up anew in each target, so the pointer comparisons below fail if a
      // relation of the copy still points into the loaded manager.
      TQXDatSTable* p = target->GetTables()->TableByName(u"P");
      TQXDatSTable* c = target->GetTables()->TableByName(u"K");
      TQXDatSTable* s = target->GetTables()->TableByName(u"S");
      ASSERT_EQ(target->GetRelations()->GetCount(), 2);
      TQXDatSRelation* keys = target->GetRelations()->RelationByName(u"Keys");
      EXPECT_EQ(keys->GetParentTable(), p);
      EXPECT_EQ(keys->GetChildTable(), c);
      ASSERT_NE(keys->GetParentKeyConstraint(), nullptr);
      EXPECT_EQ(keys->GetParentKeyConstraint()->GetTable(), p);
      ASSERT_NE(keys->GetChildKeyConstraint(), nullptr);
      EXPECT_EQ(keys->GetChildKeyConstraint()->GetTable(), c);
      EXPECT_EQ(keys->GetChildColumns(0), c->GetColumns()->GetItemsS(u"PID"));
      EXPECT_FALSE(keys->GetNested());
      TQXDatSRelation* rows = target->GetRelations()->RelationByName(u"Rows");
      EXPECT_TRUE(rows->GetNested());
      EXPECT_EQ(rows->GetParentColumns(0), p->GetColumns()->GetItemsS(u"KIDS"));
      EXPECT_EQ(rows->GetChildColumns(0), s->GetColumns()->GetItemsS(u"PARENT"));
      EXPECT_EQ(rows->GetChildKeyConstraint(), nullptr);
      // P and C remain: K is the child of a plain relation and S of a nested one, while C takes
      // part in no relation here.
      EXPECT_EQ(target->GetRootTables(), (TQXDatSTableArray{p, target->GetTables()->TableByName(u"C")}))
          << "child tables are no roots";
    }
  }
}

}  // namespace
