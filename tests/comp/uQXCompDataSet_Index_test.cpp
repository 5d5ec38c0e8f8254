// Indexes, keys and ranges: local indexes from definitions and AddIndex, the sort chosen by index
// name or by field names, key searches through the key buffers, and ranges over the index fields.
#include <gtest/gtest.h>

#include "RtlConsts.h"
#include "uQXCompDataSet_fixture.h"

namespace Quonix::Testing {
namespace {

using DT = TQXDataType;
using SO = TQXSortOption;

// Six people: ID, Name, Grp. Names differ in case so that case-insensitive sorts show.
struct TPeople {
  TTableRef Table{NewTable(u"People", {{u"ID", DT::dtInt32}, {u"Name", DT::dtWideString}, {u"Grp", DT::dtInt32}})};
  TTestDataSet DS;
  TPeople() {
    // IDs are given in the order of this list: dora 1, Bob 2, carl 3, Alice 4, erin 5, bea 6.
    // Group 1 therefore holds 2, 4 and 6, group 2 holds 1 and 3, and group 3 holds 5. The expected
    // ID lists of the tests using this fixture rest on these numbers, so a changed row means
    // tracing them again.
    const std::pair<const char16_t*, int> rows[] = {{u"dora", 2}, {u"Bob", 1}, {u"carl", 2},
                                                    {u"Alice", 1}, {u"erin", 3}, {u"bea", 1}};
    int id = 1;
    for (const auto& [name, grp] : rows)
      Table->GetRows()->Add(TQXVariantArray{Variant(id++), Variant(String(name)), Variant(grp)});
    // Accepting here makes the rows unchanged ones instead of pending inserts.
    Table->AcceptChanges();
    // The dataset is left closed, so that a test can add indexes or choose a sort before it opens.
    DS.AttachTable(Table.Table, nullptr);
  }
  // The IDs in the dataset's order.
  std::vector<int> IDs() {
    std::vector<int> ids;
    // The walk moves the cursor and ends at EOF, so a test that cares about the current row must
    // read ID() before it calls this.
    for (DS.First(); !DS.GetEOF(); DS.Next()) ids.push_back(ID());
    return ids;
  }
  int ID() { return DS.FieldByName(u"ID")->GetAsInteger(); }
};

// Each index, selected by name, orders (and filters) the rows as its definition says.
TEST(CompDataSetIndex, IndexesSortAsDefined) {
  // In "one field descending" the groups still ascend while the IDs fall inside each: 6, 4, 2 for
  // group 1, then 3, 1, then 5. "distinct" keeps one row per group, the first of each by ID: 2, 1,
  // 5. "expression" sorts by the negated ID, so 6 (as -6) comes first.
  struct TCase {
    const char* Label;
    const char16_t* Fields;
    const char16_t* Expression;
    TQXSortOptions Options;
    const char16_t* DescFields;
    const char16_t* CaseInsFields;
    bool Distinct;
    const char16_t* Filter;
    std::vector<int> IDs;
  } cases[] = {
      {"by name, case ignored", u"Name", u"", {SO::soNoCase}, u"", u"", false, u"", {4, 6, 2, 3, 1, 5}},
      {"case ignored for one field", u"Name", u"", {}, u"", u"Name", false, u"", {4, 6, 2, 3, 1, 5}},
      {"descending", u"Grp;ID", u"", {SO::soDescending}, u"", u"", false, u"", {5, 3, 1, 6, 4, 2}},
      {"one field descending", u"Grp;ID", u"", {}, u"ID", u"", false, u"", {6, 4, 2, 3, 1, 5}},
      {"expression", u"", u"ID * -1", {}, u"", u"", false, u"", {6, 5, 4, 3, 2, 1}},
      {"distinct", u"Grp", u"", {}, u"", u"", true, u"", {2, 1, 5}},
      {"filtered", u"ID", u"", {}, u"", u"", false, u"Grp = 1", {2, 4, 6}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Label);
    TPeople p;
    p.DS.AddIndex(u"Ix", c.Fields, c.Expression, c.Options, c.DescFields, c.CaseInsFields, c.Distinct);
    // AddIndex is given no filter here, so it is set on the index afterwards; an empty text leaves
    // the index unfiltered.
    if (*c.Filter) p.DS.GetIndexes()->FindIndex(u"Ix")->SetFilter(c.Filter);
    p.DS.SetIndexName(u"Ix");
    p.DS.Open();
    EXPECT_EQ(p.IDs(), c.IDs);
    EXPECT_TRUE(p.DS.GetIndexes()->FindIndex(u"IX")->GetSelected()) << "names ignore case";
  }
}

// Definitions become indexes at open (and the indexes definitions when there were none); a
// change of an index while it sorts the dataset re-sorts in place.
TEST(CompDataSetIndex, DefinitionsBothWays) {
  using IO = TIndexOption;
  TPeople p;
  // Both options reach the sort: group 3 comes first, and within group 1 ignoring case puts Bob
  // (2) before bea (6) and Alice (4), which gives 5, 1, 3, 2, 6, 4.
  p.DS.GetIndexDefs()->Add(u"ByGrp", u"Grp;Name", {IO::ixDescending, IO::ixCaseInsensitive});
  // A non-maintained definition still yields an index, but an inactive one, as checked below.
  p.DS.GetIndexDefs()->Add(u"Idle", u"ID", {IO::ixNonMaintained});
  p.DS.SetIndexName(u"ByGrp");
  p.DS.Open();
  ASSERT_EQ(p.DS.GetIndexes()->GetCount(), 2);
  TQXIndex* byGrp = p.DS.GetIndexes()->IndexByName(u"ByGrp");
  EXPECT_TRUE(byGrp->GetOptions().Contains(SO::soDescending));
  EXPECT_TRUE(byGrp->GetOptions().Contains(SO::soNoCase));
  EXPECT_FALSE(p.DS.GetIndexes()->IndexByName(u"Idle")->GetActive());
  EXPECT_EQ(p.IDs(), (std::vector<int>{5, 1, 3, 2, 6, 4}));
  // The walk above ended at EOF, so the cursor is placed anew: the first row is 5 and the next is
  // 1.
  p.DS.First();
  p.DS.Next();  // dora
  // Only the fields are replaced. The descending option stays in force, which is why the IDs then
  // run from 6 down to 1.
  byGrp->SetFields(u"ID");
  EXPECT_EQ(p.DS.GetIndexName(), u"ByGrp") << "still selected";
  // Checked before IDs() is called again, since that walk would move the cursor.
  EXPECT_EQ(p.ID(), 1) << "the current row stays current";
  EXPECT_EQ(p.IDs(), (std::vector<int>{6, 5, 4, 3, 2, 1}));
  p.DS.Close();

  // The other direction: this dataset starts with an index and no definitions, so opening it
  // derives the definition from the index, with soUnique and soNoCase turned into their
  // index-definition options.
  TPeople q;
  q.DS.AddIndex(u"ByName", u"Name", u"", {SO::soUnique, SO::soNoCase});
  q.DS.Open();
  TStringList names;
  q.DS.GetIndexNames(&names);
  ASSERT_EQ(names.GetCount(), 1);
  EXPECT_EQ(names.GetStrings(0), u"ByName");
  TIndexDef* def = q.DS.GetIndexDefs()->Find(u"ByName");
  EXPECT_EQ(def->GetFields(), u"Name");
  EXPECT_TRUE(def->GetOptions().Contains(IO::ixUnique));
  EXPECT_TRUE(def->GetOptions().Contains(IO::ixCaseInsensitive));
  q.DS.Close();
  EXPECT_EQ(q.DS.GetIndexDefs()->GetCount(), 0) << "generated definitions go with the close";
  EXPECT_EQ(q.DS.GetIndexes()->GetCount(), 1);
}

// One temporary view per field list, reused; ":D" sorts that field descending.
TEST(CompDataSetIndex, FieldNamesReuseOneTemporaryView) {
  TPeople p;
  // One open and close first, so that views which remain after a close are already counted in the
  // baseline.
  p.DS.Open();
  p.DS.Close();
  const int closed = p.Table->GetViews()->GetCount();  // the table's default view stays
  p.DS.Open();
  // Counted while open and unsorted, so that the difference further down is due to the sorts
  // alone.
  const int views = p.Table->GetViews()->GetCount();
  p.DS.SetIndexFieldNames(u"Grp;ID:D");
  EXPECT_EQ(p.IDs(), (std::vector<int>{6, 4, 2, 3, 1, 5}));
  p.DS.SetIndexFieldNames(u"ID");
  // The third selection repeats the first list. The two distinct lists account for the two added
  // views; without reuse there would be three.
  p.DS.SetIndexFieldNames(u"Grp;ID:D");
  EXPECT_EQ(p.IDs(), (std::vector<int>{6, 4, 2, 3, 1, 5}));
  EXPECT_EQ(p.Table->GetViews()->GetCount(), views + 2) << "one view per field list";
  EXPECT_NE(p.Table->GetViews()->FindSortedView(u"Grp;ID:D", {}, {}), nullptr);
  EXPECT_EQ(p.Table->GetViews()->FindSortedView(u"Grp;ID:D", {}, {})->GetName(), u"_QX_IND_Grp;ID:D");
  EXPECT_EQ(p.DS.GetIndexFieldCount(), 2);
  // The ":D" suffix belongs to the sort, not to the name, so the second index field is plain ID.
  EXPECT_EQ(p.DS.GetIndexField(1)->GetFieldName(), u"ID");
  EXPECT_TRUE(p.DS.GetIsIndexField(p.DS.FieldByName(u"Grp")));
  EXPECT_FALSE(p.DS.GetIsIndexField(p.DS.FieldByName(u"Name")));
  p.DS.Close();
  EXPECT_EQ(p.Table->GetViews()->GetCount(), closed) << "the dataset's views go at close";
}

// A refused selection raises and also clears both IndexName and IndexFieldNames, so the dataset
// falls back to its unsorted rows instead of keeping the former sort.
TEST(CompDataSetIndex, RefusedSelectionsAndDefinitions) {
  TPeople p;
  // An index with nothing but a filter may be activated, unlike the one named Bare further down,
  // which has no fields, expression or filter and raises when activated.
  TQXIndex* filterOnly = p.DS.GetIndexes()->Add();
  filterOnly->SetName(u"Flt");
  filterOnly->SetFilter(u"Grp = 2");
  filterOnly->SetActive(true);
  p.DS.Open();
  const auto bothEmpty = [&] { return p.DS.GetIndexName().empty() && p.DS.GetIndexFieldNames().empty(); };
  // A working sort is set first, so that the refusal below has something to clear.
  p.DS.SetIndexFieldNames(u"ID");
  EXPECT_EQ(CodeOf([&] { p.DS.SetIndexName(u"Flt"); }), 201) << "a filter alone does not sort";
  EXPECT_TRUE(bothEmpty());
  EXPECT_FALSE(p.DS.IsIndexed());
  EXPECT_NE(CodeOf([&] { p.DS.SetIndexFieldNames(u"Nope"); }), 0);
  EXPECT_TRUE(bothEmpty());
  EXPECT_NE(CodeOf([&] { p.DS.SetIndexName(u"Nope"); }), 0);
  EXPECT_TRUE(bothEmpty());
  // All six rows also show that the filter of Flt is not applied; it would leave just 1 and 3.
  EXPECT_EQ(p.IDs(), (std::vector<int>{1, 2, 3, 4, 5, 6})) << "the dataset browses unsorted";

  // The name differs from Flt in case alone and so counts as taken.
  EXPECT_EQ(CodeOf([&] { p.DS.AddIndex(u"FLT", u"ID", u"", {}); }), 1);
  EXPECT_EQ(CodeOf([&] { p.DS.AddIndex(u"UGrp", u"Grp", u"", {SO::soUnique}); }), 15) << "duplicates in the rows";
  EXPECT_EQ(p.DS.GetIndexes()->FindIndex(u"UGrp"), nullptr) << "a failed index is not kept";
  EXPECT_EQ(CodeOf([&] { p.DS.DeleteIndex(u"Nope"); }), 207);
  TQXIndex* bare = p.DS.GetIndexes()->Add();
  bare->SetName(u"Bare");
  EXPECT_EQ(CodeOf([&] { bare->SetActive(true); }), 209);
  p.DS.DeleteIndex(u"Flt");
  EXPECT_EQ(p.DS.GetIndexes()->FindIndex(u"Flt"), nullptr);
}

TEST(CompDataSetIndex, FindIndexForFieldsMatchesWholeFieldNames) {
  TTableRef table(NewTable(u"T", {{u"A", DT::dtInt32}, {u"AB", DT::dtInt32}, {u"B", DT::dtInt32}}));
  TTestDataSet ds;
  ds.AttachTable(table.Table, nullptr);
  // The dataset is never opened here: the search goes by the index definitions, not by rows.
  TQXIndexes* indexes = ds.GetIndexes();
  ds.AddIndex(u"Longer", u"AB;B", u"", {});
  ds.AddIndex(u"Desc", u"A;B", u"", {SO::soDescending});
  ds.AddIndex(u"Asc", u"A;AB", u"", {});
  ds.AddIndex(u"Dist", u"B", u"", {}, u"", u"", true);
  // The given fields must be the leading fields of an index, compared whole and without regard to
  // case. "A" passes over Longer, whose first field is AB, and takes Desc, which was added before
  // Asc; prohibiting soDescending then leaves Asc. "B" stands second in Longer and Desc, which
  // does not count, and Dist is passed over as distinct.
  struct TCase {
    const char16_t* Fields;
    TQXSortOptions Required, Prohibited;
    const char16_t* Found;  // nil: none
  } cases[] = {
      {u"A", {}, {}, u"Desc"},
      {u"a;b", {}, {}, u"Desc"},
      {u"A", {}, {SO::soDescending}, u"Asc"},
      {u"A", {SO::soNoCase}, {}, nullptr},
      {u"AB", {}, {}, u"Longer"},
      {u"B", {}, {}, nullptr},  // only a distinct index
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.Fields));
    TQXIndex* index = indexes->FindIndexForFields(c.Fields, c.Required, c.Prohibited);
    // The name is read through a null check, so a missing index fails the comparison instead of
    // crashing the test.
    if (c.Found)
      EXPECT_EQ(index ? index->GetName() : String(u"none"), c.Found);
    else
      EXPECT_EQ(index, nullptr);
  }
}

// The whole source comes in before a client-side sort: at open and when the sort changes.
TEST(CompDataSetIndex, SortingFetchesEveryRowFirst) {
  TTableRef table(NewTable(u"T", {{u"N", DT::dtInt32}}));
  for (const bool atOpen : {true, false}) {
    SCOPED_TRACE(atOpen);
    TTestDataSet ds;
    ds.ScriptNumbers(10, 3);
    // Both passes share the table, so the rows fetched by the first must go before the second
    // starts.
    table->Clear();
    ds.AttachTable(table.Table, nullptr);
    if (atOpen) ds.SetIndexFieldNames(u"N:D");
    ds.Open();
    if (!atOpen) {
      // Confirms that the open alone did not exhaust the source; otherwise the check after the
      // sort change would prove nothing.
      EXPECT_FALSE(ds.GetSourceEOF());
      ds.SetIndexFieldNames(u"N:D");
    }
    EXPECT_TRUE(ds.GetSourceEOF());
    ds.First();
    // Sorting just the rows already fetched would put the highest of those first, not 10.
    EXPECT_EQ(ds.FieldByName(u"N")->GetAsInteger(), 10);
  }
}

// A sort on a calculated column is marked, for editing to re-sort after each post.
TEST(CompDataSetIndex, SortOnACalculatedColumnIsMarked) {
  TTableRef table(NewTable(u"T", {{u"A", DT::dtInt32}}));
  TTestDataSet ds;
  ds.AttachTable(table.Table, nullptr);
  // The fields are created and attached before the open, so that the dataset uses them, the
  // calculated one included, instead of making default fields.
  auto* a = new TIntegerField(&ds);
  a->SetFieldName(u"A");
  a->SetDataSet(&ds);
  auto* twice = new TIntegerField(&ds);
  twice->SetFieldName(u"Twice");
  // An internally calculated value is stored with the record, which is what lets a view sort on
  // it.
  twice->SetFieldKind(TFieldKind::fkInternalCalc);
  twice->SetDataSet(&ds);
  ds.OnCalcFields = [&](TDataSet*) { twice->SetAsInteger(a->GetAsInteger() * 2); };
  ds.Open();
  ds.SetIndexFieldNames(u"Twice");
  EXPECT_TRUE(ds.GetFlags().Contains(TQXDataSetFlag::dfCalcFieldInIndex));
  // The flag follows the current sort, so moving to a stored column must clear it again.
  ds.SetIndexFieldNames(u"A");
  EXPECT_FALSE(ds.GetFlags().Contains(TQXDataSetFlag::dfCalcFieldInIndex));
}

// -- Keys

TEST(CompDataSetIndex, KeySearches) {
  // In the Grp;Name sort group 2 reads carl (3), dora (1). The key (2, "czz") falls between them:
  // the nearest search lands on dora but reports not found. With "do" the nearest search accepts
  // the start of the text as a match and reports found. Past the last key, a nearest search goes
  // to the last row, 5, while an exact one does not move.
  struct TCase {
    const char* Label;
    const char16_t* Sort;
    TQXVariantArray Key;
    bool Nearest;
    bool Found;
    int ID;  // where the cursor is afterwards
  } cases[] = {
      {"exact", u"Grp;Name", {Variant(2), Variant(String(u"dora"))}, false, true, 1},
      {"missing: no move", u"Grp;Name", {Variant(2), Variant(String(u"dan"))}, false, false, 4},
      {"partial key: first of the group", u"Grp;Name", {Variant(2)}, false, true, 3},
      {"nearest between keys", u"Grp;Name", {Variant(2), Variant(String(u"czz"))}, true, false, 1},
      {"nearest, partial text", u"Grp;Name", {Variant(2), Variant(String(u"do"))}, true, true, 1},
      {"nearest past the last key", u"Grp;Name", {Variant(9)}, true, false, 5},
      {"past the last key", u"Grp;Name", {Variant(9)}, false, false, 4},
      {"case as stored", u"Name", {Variant(String(u"bob"))}, false, false, 4},
      {"case ignored", u"Name:N", {Variant(String(u"bob"))}, false, true, 2},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Label);
    TPeople p;
    p.DS.SetIndexFieldNames(c.Sort);
    p.DS.Open();
    // Starts each case on a known row. In the sorts used here that is Alice, so ID 4 afterwards
    // means that the cursor did not move.
    p.DS.First();
    bool found;
    if (c.Nearest) {
      // FindNearest gives no result of its own here, so the outcome is read from GetFound; for
      // FindKey the result and GetFound must agree.
      p.DS.FindNearest(c.Key);
      found = p.DS.GetFound();
    } else {
      found = p.DS.FindKey(c.Key);
    }
    EXPECT_EQ(found, c.Found);
    EXPECT_EQ(p.DS.GetFound(), c.Found);
    EXPECT_EQ(p.ID(), c.ID);
  }
}

TEST(CompDataSetIndex, NearestOnAnEmptyViewStaysBeforeTheFirstRow) {
  TTableRef table(NewTable(u"T", {{u"N", DT::dtInt32}}));
  TTestDataSet ds;
  ds.AttachTable(table.Table, nullptr);
  ds.SetIndexFieldNames(u"N");
  ds.Open();
  // With rows present, a key past the end lands on the last one; here there is no row to land on,
  // and the search must neither raise nor leave BOF.
  ds.FindNearest({Variant(5)});
  EXPECT_FALSE(ds.GetFound());
  EXPECT_TRUE(ds.IsEmpty());
  EXPECT_TRUE(ds.GetBOF());
}

// The key is edited through the index fields in dsSetKey; its settings exist only then; Cancel
// brings back the key as it was.
TEST(CompDataSetIndex, KeyBuffersWhileAKeyIsEdited) {
  TPeople p;
  p.DS.SetIndexFieldNames(u"Grp;ID");
  p.DS.Open();
  EXPECT_THROW(p.DS.GetKeyFieldCount(), EDatabaseError);
  EXPECT_THROW(p.DS.SetKeyExclusive(true), EDatabaseError);
  p.DS.SetKey();
  EXPECT_EQ(p.DS.GetState(), TDataSetState::dsSetKey);
  p.DS.FieldByName(u"Grp")->SetAsInteger(3);
  EXPECT_THROW(p.DS.FieldByName(u"Name")->SetAsString(u"x"), EDatabaseError) << "not an index field";
  // Limits the key to Grp, so the ID left unset in the key does not take part and GotoKey finds
  // erin, the one row of group 3.
  p.DS.SetKeyFieldCount(1);
  // In dsSetKey, Post stores the key and returns to browsing; no record is written.
  p.DS.Post();
  EXPECT_EQ(p.DS.GetState(), TDataSetState::dsBrowse);
  EXPECT_TRUE(p.DS.GotoKey());
  EXPECT_EQ(p.ID(), 5);

  p.DS.EditKey();
  EXPECT_EQ(p.DS.FieldByName(u"Grp")->GetAsInteger(), 3) << "the key as posted";
  EXPECT_EQ(p.DS.GetKeyFieldCount(), 1);
  // This edit is dropped by the Cancel, so the next EditKey must show 3 again, not 1.
  p.DS.FieldByName(u"Grp")->SetAsInteger(1);
  p.DS.Cancel();
  p.DS.EditKey();
  EXPECT_EQ(p.DS.FieldByName(u"Grp")->GetAsInteger(), 3) << "cancelled";
  p.DS.Cancel();

  // The sort has two fields and the key three values. The refusal must also leave the dataset
  // browsing, not stuck in dsSetKey.
  EXPECT_EQ(CodeOf([&] { p.DS.FindKey({Variant(1), Variant(2), Variant(3)}); }), 216) << "more values than fields";
  EXPECT_EQ(p.DS.GetState(), TDataSetState::dsBrowse);
  p.DS.SetIndexFieldNames(String());
  EXPECT_THROW(p.DS.SetKey(), EDatabaseError) << "no index";
}

// -- Ranges

TEST(CompDataSetIndex, RangesOverTheIndexFields) {
  // The rows in Grp;ID order are (1,2), (1,4), (1,6), (2,1), (2,3), (3,5). From (1,4) to (2,1)
  // this gives 4, 6, 1, and an exclusive end drops just its own row. With partial keys an
  // exclusive end drops the whole group: from 1 to 3, both exclusive, leaves group 2, which is 1
  // and 3. An empty key leaves that side open.
  struct TCase {
    const char* Label;
    TQXVariantArray From, To;
    bool FromExclusive, ToExclusive;
    std::vector<int> IDs;
  } cases[] = {
      {"inclusive", {Variant(1), Variant(4)}, {Variant(2), Variant(1)}, false, false, {4, 6, 1}},
      {"exclusive start", {Variant(1), Variant(4)}, {Variant(2), Variant(1)}, true, false, {6, 1}},
      {"exclusive end", {Variant(1), Variant(4)}, {Variant(2), Variant(1)}, false, true, {4, 6}},
      {"partial keys", {Variant(2)}, {Variant(3)}, false, false, {1, 3, 5}},
      {"partial, exclusive", {Variant(1)}, {Variant(3)}, true, true, {1, 3}},
      {"open start", {}, {Variant(1)}, false, false, {2, 4, 6}},
      {"open end", {Variant(3)}, {}, false, false, {5}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Label);
    TPeople p;
    p.DS.SetIndexFieldNames(u"Grp;ID");
    p.DS.Open();
    p.DS.SetRange(c.From, c.To, c.FromExclusive, c.ToExclusive);
    EXPECT_TRUE(p.DS.IsRanged());
    EXPECT_EQ(p.IDs(), c.IDs);
    EXPECT_EQ(p.DS.GetRecordCount(), static_cast<int>(c.IDs.size()));
  }
}

TEST(CompDataSetIndex, RangeLifecycle) {
  TPeople p;
  p.DS.SetIndexFieldNames(u"Grp;ID");
  p.DS.Open();
  const int views = p.Table->GetViews()->GetCount();
  p.DS.SetRange({Variant(1)}, {Variant(2)});
  // The view itself is compared, not its rows, because a rebuilt view would show the same rows and
  // hide the extra work.
  TQXDatSView* ranged = p.DS.GetSourceView();
  p.DS.SetRange({Variant(1)}, {Variant(2)});
  EXPECT_EQ(p.DS.GetSourceView(), ranged) << "the same range again rebuilds nothing";

  // The range in force holds its own ends: editing them changes nothing until applied.
  p.DS.EditRangeEnd();
  p.DS.FieldByName(u"Grp")->SetAsInteger(1);
  p.DS.Post();
  // Still groups 1 to 2 after the edited end is posted; ApplyRange below is what narrows the range
  // to group 1.
  EXPECT_EQ(p.IDs(), (std::vector<int>{2, 4, 6, 1, 3}));
  p.DS.ApplyRange();
  EXPECT_EQ(p.IDs(), (std::vector<int>{2, 4, 6}));

  p.DS.CancelRange();
  EXPECT_FALSE(p.DS.IsRanged());
  EXPECT_EQ(p.IDs().size(), 6u);
  EXPECT_EQ(p.Table->GetViews()->GetCount(), views) << "a rebuilt filter view leaves none behind";

  p.DS.SetRange({Variant(3)}, {Variant(3)});
  // The range was made for the fields Grp;ID, and its key values would not fit a sort by ID.
  p.DS.SetIndexFieldNames(u"ID");
  EXPECT_FALSE(p.DS.IsRanged()) << "a new sort drops the range";
  EXPECT_EQ(p.IDs(), (std::vector<int>{1, 2, 3, 4, 5, 6}));

  // Through the local query adapter.
  IPtr<IQXPhysLocalQueryAdapter> adapter;
  // The adapter is obtained from the dataset as an interface and works on that same dataset, so
  // its sort and range show in p.IDs().
  ASSERT_TRUE(Supports(static_cast<TComponent*>(&p.DS), adapter));
  adapter->SetIndexFieldNames(u"Grp");
  adapter->SetRange({2}, {3}, false, false);
  EXPECT_EQ(p.IDs(), (std::vector<int>{1, 3, 5}));
  adapter->CancelRange();
  EXPECT_EQ(p.IDs().size(), 6u);

  // A range within a filter.
  TPeople f;
  // The filter leaves 4, 5 and 6, of which 4 and 6 are in group 1. Cancelling the range brings
  // back 5 but not 1 to 3, since the filter stays in force, and the Grp;ID order puts 5 last.
  f.DS.SetFilter(u"ID > 3");
  f.DS.SetFiltered(true);
  f.DS.SetIndexFieldNames(u"Grp;ID");
  f.DS.Open();
  f.DS.SetRange({Variant(1)}, {Variant(1)});
  EXPECT_EQ(f.IDs(), (std::vector<int>{4, 6}));
  f.DS.CancelRange();
  EXPECT_EQ(f.IDs(), (std::vector<int>{4, 6, 5}));
}

}  // namespace
}  // namespace Quonix::Testing
