// Aggregates: per grouping level of the selected index, tied to an index, aggregate fields, group
// states, values while inserting, through chain rebuilds; errors 208 and 210.
#include <gtest/gtest.h>

#include "RtlDBFields.h"
#include "uQXCompDataSet_fixture.h"

namespace Quonix::Testing {
namespace {

using DT = TQXDataType;
using GP = TQXDatSGroupPosition;

// Six accepted rows (ID, Grp, Amount): group 1 holds 10, 20; group 2 holds 5; group 3 holds
// 1, 2, 3. Index "ByGrp" on Grp; the aggregates "Total" (all rows), "PerGrp" (per group, tied to
// "ByGrp") and "Count" (per group, tied to no index).
struct TGroups {
  TTableRef Table{NewTable(u"T", {{u"ID", DT::dtInt32}, {u"Grp", DT::dtInt32}, {u"Amount", DT::dtInt32}})};
  TTestDataSet DS;
  explicit TGroups(bool AOpen = true) {
    const int rows[][3] = {{1, 1, 10}, {2, 2, 5}, {3, 1, 20}, {4, 3, 1}, {5, 3, 2}, {6, 3, 3}};
    for (const auto& r : rows) Table->GetRows()->Add(TQXVariantArray{Variant(r[0]), Variant(r[1]), Variant(r[2])});
    Table->AcceptChanges();
    DS.AttachTable(Table.Table, nullptr);
    DS.AddIndex(u"ByGrp", u"Grp;ID", u"", {});
    Add(u"Total", u"Sum(Amount)", 0, u"");
    Add(u"PerGrp", u"Sum(Amount)", 1, u"ByGrp");
    Add(u"Count", u"Count(*)", 1, u"");
    DS.SetAggregatesActive(true);
    if (AOpen) DS.Open();
  }
  TQXAggregate* Add(const String& AName, const String& AExpression, int ALevel, const String& AIndexName) {
    TQXAggregate* aggregate = DS.GetAggregates()->Add();
    aggregate->BeginUpdate();
    aggregate->SetName(AName);
    aggregate->SetExpression(AExpression);
    aggregate->SetGroupingLevel(ALevel);
    aggregate->SetIndexName(AIndexName);
    aggregate->SetActive(true);
    aggregate->EndUpdate();
    return aggregate;
  }
  Variant Value(const char16_t* AName) { return DS.GetAggregates()->AggregateByName(AName)->GetValue(); }
  // Per record in order: "ID:value" of the aggregate.
  std::vector<String> PerRecord(const char16_t* AName) {
    std::vector<String> values;
    for (DS.First(); !DS.GetEOF(); DS.Next())
      values.push_back(IntToStr(DS.FieldByName(u"ID")->GetAsInteger()) + u":" + VarToStr(Value(AName)));
    return values;
  }
};

// Unsorted, only the ungrouped total has a value; the aggregate tied to "ByGrp" has none until
// that index is selected; grouped ones then follow each record's group; group states mark the
// first, middle and last record of each group; an edit moves the sums.
TEST(CompDataSetAggregate, PerGroupingLevelOfTheSelectedIndex) {
  TGroups g;
  EXPECT_EQ(g.Value(u"Total").AsInteger(), 41);
  EXPECT_TRUE(g.Value(u"PerGrp").IsNull());
  EXPECT_FALSE(g.DS.GetAggregates()->AggregateByName(u"PerGrp")->GetInUse());
  EXPECT_EQ(g.DS.GetGroupState(1), TQXDatSGroupPositions());  // no local index selected

  g.DS.SetIndexName(u"ByGrp");
  // The aggregate fields' list has none built: its level is the index's two fields.
  EXPECT_EQ(g.DS.GetGroupingLevel(), 2);
  EXPECT_EQ(g.PerRecord(u"PerGrp"), (std::vector<String>{u"1:30", u"3:30", u"2:5", u"4:6", u"5:6", u"6:6"}));
  EXPECT_EQ(g.PerRecord(u"Count"), (std::vector<String>{u"1:2", u"3:2", u"2:1", u"4:3", u"5:3", u"6:3"}));
  EXPECT_EQ(g.PerRecord(u"Total"), (std::vector<String>{u"1:41", u"3:41", u"2:41", u"4:41", u"5:41", u"6:41"}));
  std::vector<TQXDatSGroupPositions> states;
  for (g.DS.First(); !g.DS.GetEOF(); g.DS.Next()) states.push_back(g.DS.GetGroupState(1));
  const TQXDatSGroupPositions first{GP::gpFirst}, middle{GP::gpMiddle}, last{GP::gpLast}, alone{GP::gpFirst, GP::gpLast};
  EXPECT_EQ(states, (std::vector<TQXDatSGroupPositions>{first, last, alone, first, middle, last}));

  g.DS.Locate(u"ID", 5, {});
  g.DS.Edit();
  g.DS.FieldByName(u"Amount")->SetAsInteger(12);
  g.DS.Post();
  EXPECT_EQ(g.Value(u"PerGrp").AsInteger(), 16);
  EXPECT_EQ(g.Value(u"Total").AsInteger(), 51);

  // Back to no index: the tied aggregate has no value again.
  g.DS.SetIndexName(u"");
  EXPECT_TRUE(g.Value(u"PerGrp").IsNull());
  EXPECT_EQ(g.Value(u"Total").AsInteger(), 51);
}

// No value while inserting, nor with aggregates switched off; a filter narrows the rows summed,
// and rebuilding the chain (filter changes, index changes, reopening) keeps the aggregates valid.
TEST(CompDataSetAggregate, InsertingFilteringAndSwitchingOff) {
  TGroups g;
  g.DS.SetIndexName(u"ByGrp");
  g.DS.Append();
  EXPECT_TRUE(g.Value(u"Total").IsNull());
  EXPECT_EQ(g.DS.GetGroupState(1), TQXDatSGroupPositions());
  g.DS.FieldByName(u"ID")->SetAsInteger(7);
  g.DS.FieldByName(u"Grp")->SetAsInteger(2);
  g.DS.FieldByName(u"Amount")->SetAsInteger(100);
  g.DS.Post();
  EXPECT_EQ(g.Value(u"Total").AsInteger(), 141);
  EXPECT_EQ(g.Value(u"PerGrp").AsInteger(), 105);

  g.DS.SetFilter(u"Amount < 50");
  g.DS.SetFiltered(true);
  EXPECT_EQ(g.Value(u"Total").AsInteger(), 41);
  g.DS.SetFilter(u"Grp = 3");
  EXPECT_EQ(g.Value(u"Total").AsInteger(), 6);
  EXPECT_EQ(g.Value(u"PerGrp").AsInteger(), 6);
  g.DS.SetIndexName(u"");
  g.DS.SetIndexName(u"ByGrp");
  EXPECT_EQ(g.Value(u"Count").AsInteger(), 3);

  g.DS.SetAggregatesActive(false);
  EXPECT_TRUE(g.Value(u"Total").IsNull());
  EXPECT_EQ(g.DS.GetGroupState(1), TQXDatSGroupPositions());
  g.DS.SetAggregatesActive(true);
  EXPECT_EQ(g.Value(u"Total").AsInteger(), 6);
  g.DS.Close();
  g.DS.Open();
  EXPECT_EQ(g.Value(u"Total").AsInteger(), 6);
  // Changing a built aggregate makes it again at once.
  g.DS.GetAggregates()->AggregateByName(u"Total")->SetExpression(u"Max(Amount)");
  EXPECT_EQ(g.Value(u"Total").AsInteger(), 3);
}

// An aggregate field reads its aggregate; a change of its properties re-assigns it.
TEST(CompDataSetAggregate, AggregateFields) {
  TGroups g(false);
  for (const char16_t* name : {u"ID", u"Grp", u"Amount"}) {
    auto* field = new TIntegerField(&g.DS);
    field->SetFieldName(name);
    field->SetDataSet(&g.DS);
  }
  auto* top = new TAggregateField(&g.DS);
  top->SetFieldName(u"Top");
  top->SetFieldKind(TFieldKind::fkAggregate);
  top->SetDataSet(&g.DS);
  top->SetExpression(u"Max(Amount)");
  top->SetGroupingLevel(1);
  top->SetIndexName(u"ByGrp");
  top->SetActive(true);
  g.DS.SetIndexName(u"ByGrp");
  g.DS.Open();
  g.DS.Locate(u"ID", 1, {});
  EXPECT_EQ(top->GetAsVariant().AsInteger(), 20);
  EXPECT_EQ(top->GetResultType(), TFieldType::ftInteger);
  g.DS.Locate(u"ID", 4, {});
  EXPECT_EQ(top->GetAsVariant().AsInteger(), 3);
  top->SetExpression(u"Min(Amount)");
  EXPECT_EQ(top->GetAsVariant().AsInteger(), 1);
  top->SetActive(false);
  EXPECT_TRUE(top->GetAsVariant().IsNull());
  g.DS.Close();
  EXPECT_EQ(top->GetHandle(), nullptr);
}

// 210 for an aggregate activated without a name or an expression (nothing changes); 208 for an
// unknown name.
TEST(CompDataSetAggregate, IncompleteAndUnknownAggregatesRaise) {
  TGroups g;
  TQXAggregate* unnamed = g.DS.GetAggregates()->Add();
  unnamed->SetExpression(u"Sum(ID)");
  EXPECT_EQ(CodeOf([&] { unnamed->SetActive(true); }), 210);
  EXPECT_FALSE(unnamed->GetActive());
  TQXAggregate* empty = g.DS.GetAggregates()->Add();
  empty->SetName(u"Empty");
  EXPECT_EQ(CodeOf([&] { empty->SetActive(true); }), 210);
  EXPECT_EQ(g.DS.GetAggregates()->FindAggregate(u"total"), g.DS.GetAggregates()->AggregateByName(u"Total"));
  EXPECT_EQ(g.DS.GetAggregates()->FindAggregate(u"Nope"), nullptr);
  EXPECT_EQ(CodeOf([&] { g.DS.GetAggregates()->AggregateByName(u"Nope"); }), 208);
  EXPECT_EQ(g.Value(u"Total").AsInteger(), 41);
}

}  // namespace
}  // namespace Quonix::Testing
