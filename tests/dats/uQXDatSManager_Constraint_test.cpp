// Constraints: unique and primary keys, foreign keys with their rules and cascades, check
// expressions, enforcement over existing rows, storage; the table's key operations.
#include <gtest/gtest.h>

#include "uQXDatSManager_fixture.h"

using namespace Quonix;
using namespace QuonixTest;
using enum TQXDataType;
using enum TQXDatSRowState;
using enum TQXDatSConstraintRule;
using enum TQXDatSCheckTime;

namespace {

// A manager with the tables P (ID, NAME), C (ID, PID) and G (ID, CID): a three-level chain once
// the foreign keys are added.
struct Chain {
  // The manager owns the tables; the three pointers below are borrowed. A test that removes a
  // table from the manager may use its pointer again only if the removal handed the table out.
  std::unique_ptr<TQXDatSManager> Manager = std::make_unique<TQXDatSManager>();
  TQXDatSTable* P;
  TQXDatSTable* C;
  TQXDatSTable* G;
  Chain() {
    P = Table(u"P", u"NAME");
    C = Table(u"C", u"PID");
    G = Table(u"G", u"CID");
  }
  TQXDatSTable* Table(const String& AName, const String& ASecond) {
    TQXDatSTable* table = Manager->GetTables()->Add(AName);
    table->GetColumns()->Add(u"ID", dtInt32);
    // The second column's type follows from its name: NAME becomes text, anything else an integer.
    // So Table(u"D", u"PID") gives two integer columns, and its PID can refer to P's ID.
    table->GetColumns()->Add(ASecond, ASecond == u"NAME" ? dtWideString : dtInt32)->SetSize(20);
    return table;
  }
  // Values go in column order, ID first. A row that breaks a constraint makes this throw, so the
  // tests wrap the call in CodeOf, where 0 stands for no exception.
  static TQXDatSRow* Add(TQXDatSTable* ATable, const Variant& AId, const Variant& ASecond) {
    return ATable->GetRows()->Add(TQXVariantArray{AId, ASecond});
  }
  // P 1, 2; C 10 -> 1, 11 -> 1, 20 -> 2; all unchanged.
  void Fill() {
    // The tests call Fill before they add foreign keys, so these rows go in without a parent
    // check.
    Add(P, 1, u"a");
    Add(P, 2, u"b");
    Add(C, 10, 1);
    Add(C, 11, 1);
    Add(C, 20, 2);
    // Inserted rows become unchanged here, so a state seen later in a test comes from that test's
    // own changes.
    Manager->AcceptChanges();
  }
  // Reads one column of the rows in list order, with -1 for a null. After parent 1's key is
  // nullified, column 1 of C reads {-1, -1, 2}.
  static std::vector<int> Ids(TQXDatSTable* ATable, int AColumn = 0) {
    std::vector<int> ids;
    for (int i = 0; i < ATable->GetRows()->GetCount(); ++i) {
      TQXDatSRow* row = ATable->GetRows()->GetItemsI(i);
      // A deleted row can stay in the list until its deletion is accepted, so it has to be skipped
      // by state.
      if (row->GetRowState() == rsDeleted) continue;
      const Variant v = row->GetData(AColumn);
      ids.push_back(v.IsNull() ? -1 : v.AsInteger());
    }
    return ids;
  }
};

// Runs a whole edit of one value. On a refusal the edit is cancelled and the exception passed on,
// so CodeOf still sees the code and the row falls back to its former state. Tests that look at a
// row still in rsEditing call BeginEdit and EndEdit themselves.
void Edit(TQXDatSRow* ARow, int AColumn, const Variant& AValue) {
  ARow->BeginEdit();
  try {
    ARow->SetData(AColumn, AValue);
    ARow->EndEdit();
  } catch (...) {
    ARow->CancelEdit();
    throw;
  }
}

}  // namespace

TEST(DatSConstraint, UniqueAndPrimaryKeysRefuseDuplicatesButNotTheRowItself) {
  Chain f;
  // The primary key also changes its column: ID is marked as a key part and stops allowing nulls.
  // Setting an empty key at the end must undo both.
  f.P->SetPrimaryKey(u"ID");
  EXPECT_EQ(f.P->GetPrimaryKey(), u"ID");
  TQXDatSColumn* id = f.P->GetColumns()->GetItemsI(0);
  EXPECT_TRUE(id->GetOptions().Contains(TQXDataOption::coInKey));
  EXPECT_FALSE(id->GetAttributes().Contains(TQXDataAttribute::caAllowNull));
  // soNoCase is what makes "ABC" collide with "abc" below.
  f.P->GetConstraints()->AddUK(u"UName", u"NAME", false)->SetOptions({TQXSortOption::soUnique, TQXSortOption::soNoCase});
  f.P->GetConstraints()->ConstraintByName(u"UName")->SetEnforce(true);
  TQXDatSRow* a = Chain::Add(f.P, 1, u"abc");
  // The first null name. Row 4 below brings a second one, which must pass although the key covers
  // NAME.
  Chain::Add(f.P, 2, Variant::Null());
  // In this test 15 reports a duplicate key and 14 a null where a value is required.
  EXPECT_EQ(CodeOf([&] { Chain::Add(f.P, 1, u"x"); }), 15);
  EXPECT_EQ(CodeOf([&] { Chain::Add(f.P, 3, u"ABC"); }), 15) << "case-insensitive key";
  EXPECT_EQ(CodeOf([&] { Chain::Add(f.P, 4, Variant::Null()); }), 0) << "nulls are never duplicates";
  EXPECT_EQ(CodeOf([&] { Chain::Add(f.P, Variant::Null(), u"n"); }), 14) << "a primary key refuses nulls";
  EXPECT_EQ(CodeOf([&] { Edit(a, 1, u"abc"); }), 0) << "the row itself is no duplicate";
  // ID 2 belongs to the row with the null name. After the refusal this row is back at ID 1 and
  // still counts as inserted, as nothing was accepted so far.
  EXPECT_EQ(CodeOf([&] { Edit(a, 0, 2); }), 15);
  EXPECT_EQ(a->GetRowState(), rsInserted) << "a refused edit is cancelled by the caller";
  // The key's view is built while a row is being checked: the row must still be found later.
  EXPECT_EQ(CodeOf([&] { Edit(a, 0, 7); }), 0);
  EXPECT_EQ(CodeOf([&] { Chain::Add(f.P, 7, u"y"); }), 15);

  // Switching enforcement off on the list lifts the primary key and the name key together, so a
  // second row with ID 7 gets in.
  f.P->GetConstraints()->SetEnforce(false);
  EXPECT_EQ(CodeOf([&] { Chain::Add(f.P, 7, u"dup"); }), 0);
  f.P->SetPrimaryKey(String());
  EXPECT_EQ(f.P->GetPrimaryKey(), String());
  EXPECT_FALSE(id->GetOptions().Contains(TQXDataOption::coInKey));
  EXPECT_TRUE(id->GetAttributes().Contains(TQXDataAttribute::caAllowNull));
}

TEST(DatSConstraint, UniqueSortMakesItsOwnKeyAndFreesIt) {
  Chain f;
  Chain::Add(f.P, 1, u"a");
  auto* view = new TQXDatSView(f.P, u"V", TQXDatSViewCreator::vcUser);
  view->GetMechanisms()->AddSort(u"ID", u"", u"", {TQXSortOption::soUnique});
  // The key lives as long as the view is active: it is there once activation returns, and
  // deactivation removes it.
  view->SetActive(true);
  ASSERT_EQ(f.P->GetConstraints()->GetCount(), 1);
  // The lookup finds column ID under "id". The key has Rely on, which means rows already present
  // are not checked when it is enforced.
  EXPECT_EQ(f.P->GetConstraints()->FindUnique(u"id")->GetRely(), true);
  EXPECT_EQ(CodeOf([&] { Chain::Add(f.P, 1, u"b"); }), 15);
  view->SetActive(false);
  EXPECT_EQ(f.P->GetConstraints()->GetCount(), 0);
  // The same row that was refused above goes in now, which shows that the key itself has gone and
  // not just its entry in the count.
  EXPECT_EQ(CodeOf([&] { Chain::Add(f.P, 1, u"b"); }), 0);
}

TEST(DatSConstraint, ForeignKeyRulesOnParentDeleteAndUpdate) {
  struct Case {
    TQXDatSConstraintRule Rule;
    bool Update;
    int Code;
    std::vector<int> ChildIds;   // C's ids afterwards
    std::vector<int> ChildKeys;  // C's PID afterwards (-1 for null)
  };
  // Parent 1 is deleted, or its ID becomes 5. Children 10 and 11 refer to it; child 20 refers to
  // parent 2 and must stay as it is. A cascade removes 10 and 11 or gives them PID 5, a nullify
  // leaves them with a null PID, and a restrict throws 17 with the children untouched.
  const Case cases[] = {
      {crCascade, false, 0, {20}, {2}},
      {crRestrict, false, 17, {10, 11, 20}, {1, 1, 2}},
      {crNullify, false, 0, {10, 11, 20}, {-1, -1, 2}},
      {crCascade, true, 0, {10, 11, 20}, {5, 5, 2}},
      {crRestrict, true, 17, {10, 11, 20}, {1, 1, 2}},
      {crNullify, true, 0, {10, 11, 20}, {-1, -1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << Ord(c.Rule) << " update " << c.Update);
    Chain f;
    f.Fill();
    TQXDatSForeignKeyConstraint* fk = f.C->GetConstraints()->AddFK(u"FK", f.P, u"ID", u"PID");
    // Both rules get the same value, and the case's Update flag decides which of them is
    // exercised.
    fk->SetDeleteRule(c.Rule);
    fk->SetUpdateRule(c.Rule);
    TQXDatSRow* parent = f.P->GetRows()->GetItemsI(0);
    EXPECT_EQ(CodeOf([&] { c.Update ? Edit(parent, 0, 5) : parent->Delete(); }), c.Code);
    EXPECT_EQ(Chain::Ids(f.C), c.ChildIds);
    EXPECT_EQ(Chain::Ids(f.C, 1), c.ChildKeys);
  }
}

TEST(DatSConstraint, RestrictActsOnlyOnRealKeyChangesAndCustomTextsReplaceTheCatalogue) {
  Chain f;
  f.Fill();
  // No rule is set here, so this test rests on the defaults: a change of the parent's key is
  // refused while children refer to it. The default for a delete is different: it cascades, and
  // other tests in the document depend on that.
  TQXDatSForeignKeyConstraint* fk = f.C->GetConstraints()->AddFK(u"FK", f.P, u"ID", u"PID");
  fk->SetParentMessage(u"still has orders");
  fk->SetMessage(u"no such customer");
  TQXDatSRow* parent = f.P->GetRows()->GetItemsI(0);
  // NAME is no part of the key, so the edit passes although children 10 and 11 refer to this row.
  EXPECT_EQ(CodeOf([&] { Edit(parent, 1, u"renamed"); }), 0);
  // The parent message serves refusals on the parent's side, the plain message those on the
  // child's side.
  EXPECT_NE(MessageOf([&] { Edit(parent, 0, 9); }).find(u"still has orders"), String::npos);
  EXPECT_EQ(MessageOf([&] { Chain::Add(f.C, 30, 9); }).find(u"Constraint"), String::npos);
  EXPECT_NE(MessageOf([&] { Chain::Add(f.C, 30, 9); }).find(u"no such customer"), String::npos);
}

TEST(DatSConstraint, ChildInsertNeedsItsParentUnlessTheKeyIsNullAndValuesAreRequired) {
  Chain f;
  f.Fill();
  TQXDatSForeignKeyConstraint* fk = f.C->GetConstraints()->AddFK(u"FK", f.P, u"ID", u"PID");
  EXPECT_EQ(CodeOf([&] { Chain::Add(f.C, 30, 9); }), 16);
  // By default a null PID is refused with the same code as a PID without a parent.
  EXPECT_EQ(CodeOf([&] { Chain::Add(f.C, 31, Variant::Null()); }), 16);
  EXPECT_EQ(CodeOf([&] { Edit(f.C->GetRows()->GetItemsI(0), 1, 9); }), 16);
  // With this flag on, a null PID is let through without a parent; a PID that has a value still
  // needs one, and 2 has it.
  fk->SetFieldValueRequired(true);
  EXPECT_EQ(CodeOf([&] { Chain::Add(f.C, 31, Variant::Null()); }), 0);
  EXPECT_EQ(CodeOf([&] { Chain::Add(f.C, 32, 2); }), 0);
}

// The parent table leaving the manager switches the key off, whether it is destroyed or handed
// out; rows checked afterwards never reach it.
TEST(DatSConstraint, ForeignKeyLetsGoOfARemovedParentTable) {
  for (const bool destroyed : {true, false}) {
    SCOPED_TRACE(destroyed ? "destroyed" : "handed out");
    Chain f;
    f.Fill();
    TQXDatSForeignKeyConstraint* fk = f.C->GetConstraints()->AddFK(u"FK", f.P, u"ID", u"PID");
    // True as the second argument keeps the table object alive and leaves it to the caller; false
    // destroys it.
    f.Manager->GetTables()->Remove(f.P, !destroyed);
    // Takes over the table that was handed out. In the destroyed case f.P already dangles and must
    // not be read.
    std::unique_ptr<TQXDatSTable> out(destroyed ? nullptr : f.P);
    EXPECT_FALSE(fk->GetEnforce());
    EXPECT_EQ(fk->GetRelatedTable(), nullptr);
    // The table is freed before the rows below are checked, so a key that still held it would
    // reach freed memory. In the destroyed case this does nothing.
    out.reset();
    EXPECT_EQ(CodeOf([&] { Chain::Add(f.C, 30, 9); }), 0);
    EXPECT_EQ(CodeOf([&] { Edit(f.C->GetRows()->GetItemsI(0), 1, 8); }), 0);
  }
}

TEST(DatSConstraint, CascadesRunThroughThreeTablesAndAcceptRejectFollow) {
  Chain f;
  f.Fill();
  Chain::Add(f.G, 100, 10);
  Chain::Add(f.G, 200, 20);
  // The rows of G start as unchanged too, so the rsModified seen later can come only from the
  // cascade.
  f.Manager->AcceptChanges();
  // Only the update rule is set; the delete at the end of the test uses the default rule, which
  // cascades.
  f.C->GetConstraints()->AddFK(u"FK1", f.P, u"ID", u"PID")->SetUpdateRule(crCascade);
  f.G->GetConstraints()->AddFK(u"FK2", f.C, u"ID", u"CID")->SetUpdateRule(crCascade);
  // C's ID 10 becomes 15, and row 100 of G follows from CID 10 to 15. Row 200 refers to 20 and
  // stays.
  Edit(f.C->GetRows()->GetItemsI(0), 0, 15);
  EXPECT_EQ(Chain::Ids(f.G, 1), (std::vector<int>{15, 20}));
  // Rejecting the parent row's change rejects the children's too.
  f.C->GetRows()->GetItemsI(0)->RejectChanges();
  EXPECT_EQ(Chain::Ids(f.C), (std::vector<int>{10, 11, 20}));
  EXPECT_EQ(Chain::Ids(f.G, 1), (std::vector<int>{10, 20}));
  EXPECT_EQ(f.G->GetRows()->GetItemsI(0)->GetRowState(), rsUnchanged);
  // Accepting does the same for the children's cascaded changes.
  Edit(f.C->GetRows()->GetItemsI(0), 0, 16);
  EXPECT_EQ(f.G->GetRows()->GetItemsI(0)->GetRowState(), rsModified);
  f.C->GetRows()->GetItemsI(0)->AcceptChanges();
  EXPECT_EQ(f.G->GetRows()->GetItemsI(0)->GetRowState(), rsUnchanged);
  EXPECT_EQ(Chain::Ids(f.G, 1), (std::vector<int>{16, 20}));

  // Parent 1 takes C's rows 16 and 11 with it, and through 16 also row 100 of G. Row 20 and its
  // child 200 belong to parent 2 and remain.
  f.P->GetRows()->GetItemsI(0)->Delete();
  EXPECT_EQ(Chain::Ids(f.C), (std::vector<int>{20}));
  EXPECT_EQ(Chain::Ids(f.G), (std::vector<int>{200}));
}

// Rows a cascade deleted have no current key and no place in the child view: accepting or
// rejecting the deleted parent must still reach them, and through them their own children.
TEST(DatSConstraint, SettlingADeletedParentReachesTheChildrenItsCascadeDeleted) {
  for (const bool accept : {true, false}) {
    Chain f;
    f.Fill();
    Chain::Add(f.G, 100, 10);
    Chain::Add(f.G, 200, 20);
    f.Manager->AcceptChanges();
    // Neither key sets a rule: the default delete rule has to carry the deletion from P to C and
    // on to G.
    f.C->GetConstraints()->AddFK(u"FK1", f.P, u"ID", u"PID");
    f.G->GetConstraints()->AddFK(u"FK2", f.C, u"ID", u"CID");
    TQXDatSRow* parent = f.P->GetRows()->GetItemsI(0);
    parent->Delete();
    // Without a cascade the checks below would prove nothing, so the test stops here if row 10 is
    // not deleted.
    ASSERT_EQ(f.C->GetRows()->GetItemsI(0)->GetRowState(), rsDeleted);
    if (accept) {
      parent->AcceptChanges();
      // The row count is used here because Ids skips deleted rows and would give the same answer
      // if 10 and 11 were still in the list.
      EXPECT_EQ(f.C->GetRows()->GetCount(), 1) << "the deleted children left with their parent";
      EXPECT_EQ(f.G->GetRows()->GetCount(), 1);
      EXPECT_EQ(Chain::Ids(f.C), (std::vector<int>{20}));
    } else {
      parent->RejectChanges();
      EXPECT_EQ(Chain::Ids(f.C), (std::vector<int>{10, 11, 20}));
      EXPECT_EQ(Chain::Ids(f.G), (std::vector<int>{100, 200}));
      for (TQXDatSTable* table : {f.P, f.C, f.G})
        for (int i = 0; i < table->GetRows()->GetCount(); ++i)
          EXPECT_EQ(table->GetRows()->GetItemsI(i)->GetRowState(), rsUnchanged) << "nothing stays deleted";
    }
    EXPECT_FALSE(f.Manager->HasChanges(TQXDatSRowStates{rsDeleted, rsInserted, rsModified}));
  }
}

TEST(DatSConstraint, ACascadeReachingItsOwnRowIsALoopAndAFailingCascadeLeavesTheEditOpen) {
  Chain f;
  f.Fill();
  // C refers to itself: row 10 is its own parent.
  Edit(f.C->GetRows()->GetItemsI(0), 1, 10);
  // Rows 11 and 20 have PIDs 1 and 2, which match no ID in C, yet adding the key succeeds: rows
  // already present are not checked at that point.
  auto* self = f.C->GetConstraints()->AddFK(u"Self", f.C, u"ID", u"PID");
  self->SetUpdateRule(crCascade);
  TQXDatSRow* row = f.C->GetRows()->GetItemsI(0);
  // The edit is driven by hand because the Edit helper would cancel it on failure and hide the
  // rsEditing state.
  row->BeginEdit();
  row->SetData(0, Variant(12));
  // Changing ID 10 to 12 must cascade to the rows with PID 10, and that is this same row in the
  // middle of its edit, hence code 39.
  EXPECT_EQ(CodeOf([&] { row->EndEdit(); }), 39);
  EXPECT_EQ(row->GetRowState(), rsEditing);
  row->CancelEdit();

  // A grandchild check refusing the cascaded key: the parent's edit stays open.
  self->SetEnforce(false);
  f.C->GetConstraints()->AddFK(u"FK1", f.P, u"ID", u"PID")->SetUpdateRule(crCascade);
  // Row 10 already breaks this check with PID 10, and adding it still succeeds. Only values
  // written later are tested.
  f.C->GetConstraints()->AddChk(u"Small", u"PID < 3");
  TQXDatSRow* parent = f.P->GetRows()->GetItemsI(0);
  parent->BeginEdit();
  parent->SetData(0, Variant(5));
  // Parent 1 becomes 5 and the cascade tries to write PID 5 into row 11, the one child left with
  // PID 1. As 5 < 3 is false, the check's code 5 comes out of the parent's EndEdit, and PID 1
  // stays.
  EXPECT_EQ(CodeOf([&] { parent->EndEdit(); }), 5);
  EXPECT_EQ(parent->GetRowState(), rsEditing);
  EXPECT_EQ(Chain::Ids(f.C, 1), (std::vector<int>{10, 1, 2}));
}

// An edit's end checks what exists at that moment: a table that had nothing to check when its
// rows were edited before checks what was added since, its own constraints as well as the
// foreign keys of another table that refer to it, at edit end and per column.
TEST(DatSConstraint, AnEditEndChecksWhatWasAddedAfterEarlierEditsPassed) {
  // Add runs after two edits of the same column have passed; Value is then tried once more and
  // must give Code.
  struct Case {
    const char* Name;
    std::function<void(Chain&)> Add;
    int Column;
    Variant Value;
    int Code;
  };
  // Row 0 of P holds 1 and "a". The name "b" duplicates row 2's, an ID of 9 fails ID < 5, and
  // moving ID 1 to 9 would leave the children that refer to 1 without a parent.
  const Case cases[] = {
      {"unique key", [](Chain& f) { f.P->GetConstraints()->AddUK(u"U", u"NAME", false); }, 1, u"b", 15},
      {"check at edit end", [](Chain& f) { f.P->GetConstraints()->AddChk(u"K", u"ID < 5"); }, 0, 9, 5},
      {"column check", [](Chain& f) { f.P->GetConstraints()->AddChk(u"K", u"ID < 5", String(), ctAtColumnChange); },
       0, 9, 5},
      {"referring key", [](Chain& f) { f.C->GetConstraints()->AddFK(u"FK", f.P, u"ID", u"PID"); }, 0, 9, 17},
      {"referring key of a table added later",
       [](Chain& f) {
         TQXDatSTable* d = f.Table(u"D", u"PID");
         // This row makes the change refusable: C has no foreign key in this case, so the
         // reference to parent 1 has to come from D.
         Chain::Add(d, 40, 1);
         d->GetConstraints()->AddFK(u"FK", f.P, u"ID", u"PID");
       },
       0, 9, 17},
      {"required column", [](Chain& f) { f.P->GetColumns()->GetItemsI(1)->SetAllowDBNull(false); }, 1,
       Variant::Null(), 14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Chain f;
    f.Fill();
    TQXDatSRow* parent = f.P->GetRows()->GetItemsI(0);
    const Variant original = parent->GetData(c.Column);
    Edit(parent, c.Column, c.Value);  // nothing refuses it yet
    // Putting the old value back is needed: otherwise the final edit would write the value the row
    // already holds, and in the key cases the children would have lost their parent before the key
    // is added.
    Edit(parent, c.Column, original);
    c.Add(f);
    EXPECT_EQ(CodeOf([&] { Edit(parent, c.Column, c.Value); }), c.Code);
    // The state is rsModified, not rsUnchanged, because the two earlier edits went through.
    EXPECT_EQ(parent->GetRowState(), rsModified) << "a refused edit leaves the row as it was";
  }
}

TEST(DatSConstraint, ChecksAtEditEndAndPerColumnSeeTheCandidateValue) {
  Chain f;
  TQXDatSConstraintList* list = f.C->GetConstraints();
  list->AddChk(String(), u"PID >= 0");
  // A check at column change runs inside SetData, so it acts even on a row that has not been added
  // to the table.
  list->AddChk(u"Col", u"ID < 100", u"id too large", ctAtColumnChange);
  TQXDatSRow* row = f.C->NewRow();
  // The bound is exclusive: 100 < 100 is false, so 100 is the smallest ID refused.
  EXPECT_NE(MessageOf([&] { row->SetData(0, Variant(100)); }).find(u"id too large"), String::npos);
  EXPECT_TRUE(row->GetData(0).IsNull()) << "a refused value is not stored";
  row->SetData(0, Variant(1));
  row->SetData(1, Variant(-1));  // checked only when the row is posted
  const String message = MessageOf([&] { f.C->GetRows()->Add(row); });
  EXPECT_NE(message.find(u"PID >= 0"), String::npos) << "a generated name gives way to the expression";
  // A refused Add leaves the row with the caller, who has to free it.
  delete row;
}

TEST(DatSConstraint, EnforcingOverInvalidRowsWithoutRelyFailsAndLeavesTheRows) {
  Chain f;
  f.Fill();
  // One row spoils two cases: PID 9 has no parent in P and also fails PID < 5. The second ID 1 in
  // P is for the unique key.
  Chain::Add(f.C, 30, 9);
  Chain::Add(f.P, 1, u"dup");
  struct Case {
    std::function<TQXDatSConstraintBase*()> Make;
    int Code;
  };
  const Case cases[] = {
      {[&] { return new TQXDatSUniqueConstraint(u"U", u"ID", false); }, 15},
      {[&] { return new TQXDatSForeignKeyConstraint(u"F", u"P", u"ID", u"PID", crCascade, crCascade); }, 16},
      {[&] { return new TQXDatSCheckConstraint(u"K", u"PID < 5", String(), ctAtEditEnd); }, 5},
  };
  for (const Case& c : cases) {
    TQXDatSConstraintBase* constraint = c.Make();
    // Enforcement and Rely go off before the constraint joins the list, so adding it over the bad
    // rows raises nothing and the error comes from SetEnforce below.
    constraint->SetEnforce(false);
    constraint->SetRely(false);
    // The duplicate is in P, so the unique key goes there; the other two constraints belong to the
    // child table.
    TQXDatSTable* table = dynamic_cast<TQXDatSUniqueConstraint*>(constraint) ? f.P : f.C;
    table->GetConstraints()->Add(constraint);
    SCOPED_TRACE(StringToUtf8(constraint->GetName()));
    EXPECT_EQ(CodeOf([&] { constraint->SetEnforce(true); }), c.Code);
    EXPECT_FALSE(constraint->GetEnforce());
    constraint->SetEnforce(false);
    constraint->SetRely(true);
    EXPECT_EQ(CodeOf([&] { constraint->SetEnforce(true); }), 0) << "trusted rows are not checked";
    constraint->SetRely(false);
    // The constraint is in force over bad rows at this point, because Rely let it through. With
    // Rely off again CheckAll does look at them, throws, and leaves the constraint switched off.
    EXPECT_EQ(CodeOf([&] { table->GetConstraints()->CheckAll(); }), c.Code) << "the list passes the error on";
    EXPECT_FALSE(constraint->GetEnforce());
    // The foreign key and the check both go into C's list, so each is removed before the next case
    // runs.
    delete constraint;
  }
  EXPECT_EQ(Chain::Ids(f.C), (std::vector<int>{10, 11, 20, 30}));
  EXPECT_EQ(Chain::Ids(f.P), (std::vector<int>{1, 2, 1}));
}

TEST(DatSConstraint, DefinitionsThatCannotBeResolvedStayOff) {
  Chain f;
  TQXDatSTable other(u"X");
  other.GetColumns()->Add(u"ID", dtInt32);
  struct Case {
    TQXDatSConstraintBase* Constraint;
    int Code;
  };
  // F1 names a table that does not exist (2). F2 pairs a text column with an integer one, and F3
  // makes a column its own parent, both refused with 33. U1 has no columns (34).
  const Case cases[] = {
      {new TQXDatSForeignKeyConstraint(u"F1", u"Missing", u"ID", u"PID", crCascade, crCascade), 2},
      {new TQXDatSForeignKeyConstraint(u"F2", u"P", u"NAME", u"PID", crCascade, crCascade), 33},
      {new TQXDatSForeignKeyConstraint(u"F3", u"C", u"ID", u"ID", crCascade, crCascade), 33},
      {new TQXDatSUniqueConstraint(u"U1", String(), false), 34},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.Constraint->GetName()));
    EXPECT_EQ(CodeOf([&] { f.C->GetConstraints()->Add(c.Constraint); }), c.Code);
    EXPECT_FALSE(c.Constraint->GetEnforce());
    // The test frees the constraint itself, since Add threw.
    delete c.Constraint;
  }
}

TEST(DatSConstraint, StoredConstraintsComeBackEnforcedAfterTheLoad) {
  for (const bool xml : {false, true}) {
    SCOPED_TRACE(xml);
    Chain f;
    f.P->SetPrimaryKey(u"ID");
    TQXDatSForeignKeyConstraint* fk = f.C->GetConstraints()->AddFK(u"FK", f.P, u"ID", u"PID");
    // These settings differ from the defaults, so a setting lost on the way to storage and back
    // would show in the comparison below.
    fk->SetDeleteRule(crNullify);
    fk->SetFieldValueRequired(true);
    f.C->GetConstraints()->AddChk(u"K", u"ID > 0", u"positive", ctAtColumnChange);
    MemStore m(xml);
    f.Manager->SaveToStorage(m.Open(TQXStorageMode::smWrite));
    m.Close();
    TQXDatSManager loaded;
    loaded.LoadFromStorage(m.Open(TQXStorageMode::smRead));
    m.Close();
    EXPECT_TRUE(loaded.GetTables()->TableByName(u"C")->GetConstraints()->IsEqualTo(f.C->GetConstraints()));
    TQXDatSTable* c = loaded.GetTables()->TableByName(u"C");
    auto* loadedFk = static_cast<TQXDatSForeignKeyConstraint*>(c->GetConstraints()->ConstraintByName(u"FK"));
    EXPECT_TRUE(loadedFk->GetActualEnforce());
    // The related table has to be the loaded manager's own P, not the one in the manager that was
    // saved.
    EXPECT_EQ(loadedFk->GetRelatedTable(), loaded.GetTables()->TableByName(u"P"));
    EXPECT_EQ(loadedFk->GetDeleteRule(), crNullify);
    EXPECT_EQ(loaded.GetTables()->TableByName(u"P")->GetPrimaryKey(), u"ID");
    // The loaded P has no rows, so PID 9 finds no parent. ID 1 satisfies the check on ID, which
    // leaves the foreign key as the one to refuse.
    EXPECT_EQ(CodeOf([&] { Chain::Add(c, 1, 9); }), 16);
  }
}

TEST(DatSConstraint, LoadDataRowUpdatesByKeyAndNewRowCopiesParentKeys) {
  Chain f;
  Chain::Add(f.P, 1, u"a");
  f.P->LoadDataRow(TQXVariantArray{2, Variant(u"b")}, true);
  EXPECT_EQ(f.P->GetRows()->GetCount(), 2) << "without a key every row is appended";
  f.P->LoadDataRow(TQXVariantArray{2, Variant(u"b")}, true);
  EXPECT_EQ(f.P->GetRows()->GetCount(), 3);
  // The second row with ID 2 has to go before ID becomes the primary key, and accepting the
  // deletion takes it out of the list, so the count is 2 again.
  f.P->GetRows()->GetItemsI(2)->Delete();
  f.Manager->AcceptChanges();
  f.P->SetPrimaryKey(u"ID");
  // ID 1 now finds row 0, which is updated in place: the count stays, the same row object comes
  // back, and with true as the last argument it ends up unchanged rather than modified.
  TQXDatSRow* row = f.P->LoadDataRow(TQXVariantArray{1, Variant(u"new")}, true);
  EXPECT_EQ(f.P->GetRows()->GetCount(), 2);
  EXPECT_EQ(row, f.P->GetRows()->GetItemsI(0));
  EXPECT_EQ(row->GetData(1).AsString(), u"new");
  EXPECT_EQ(row->GetRowState(), rsUnchanged);

  f.C->GetConstraints()->AddFK(u"FK", f.P, u"ID", u"PID");
  // The null entry in the parent array is passed over. The row of P is matched through the foreign
  // key, so its ID 1 lands in the child's PID. The new row is not in the table, so the pointer
  // here owns it.
  std::unique_ptr<TQXDatSRow> child(f.C->NewRow(true, TQXDatSRowArray{nullptr, row}));
  EXPECT_EQ(child->GetData(1).AsInteger(), 1);
  // A row refused on the way in is not leaked (checked under the sanitizers).
  EXPECT_EQ(CodeOf([&] { f.C->LoadDataRow(TQXVariantArray{5, 9}, false); }), 16);
}
