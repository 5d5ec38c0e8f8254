// Filters: the filter text with its options, the filter handler, both together, malformed texts,
// the change states shown, searching among the rows shown, expressions for callers.
#include <gtest/gtest.h>

#include "uQXCompDataSet_fixture.h"

namespace Quonix::Testing {
namespace {

using DT = TQXDataType;
using FO = TFilterOption;
using RT = TQXUpdateRecordType;
using AR = TQXActionRequest;
using EA = TQXErrorAction;

// Four accepted rows (ID, Name): Ann, ann, Andrew, Bob.
struct TNames {
  TTableRef Table{NewTable(u"T", {{u"ID", DT::dtInt32}, {u"Name", DT::dtWideString}})};
  TTestDataSet DS;
  explicit TNames(bool AOpen = true) {
    const char16_t* names[] = {u"Ann", u"ann", u"Andrew", u"Bob"};
    for (int i = 0; i < 4; ++i) Table->GetRows()->Add(TQXVariantArray{Variant(i + 1), Variant(String(names[i]))});
    Table->AcceptChanges();
    DS.AttachTable(Table.Table, nullptr);
    if (AOpen) DS.Open();
  }
  TField* F(const char16_t* AName) { return DS.FieldByName(AName); }
  std::vector<int> IDs() {
    std::vector<int> ids;
    for (DS.First(); !DS.GetEOF(); DS.Next()) ids.push_back(F(u"ID")->GetAsInteger());
    return ids;
  }
};

// The text's options: case-insensitive, and partial (a trailing star) unless switched off; set on
// an open dataset or before the open; switching the filter off shows every row again.
TEST(CompDataSetFilter, TextWithCaseAndPartialOptions) {
  struct TCase {
    const char16_t* Text;
    TFilterOptions Options;
    std::vector<int> IDs;
  } cases[] = {
      {u"Name = 'Ann'", {}, {1}},
      {u"Name = 'ann'", {FO::foCaseInsensitive}, {1, 2}},
      {u"Name = 'An*'", {}, {1, 3}},
      {u"Name = 'an*'", {FO::foCaseInsensitive}, {1, 2, 3}},
      {u"Name = 'An*'", {FO::foNoPartialCompare}, {}},
      {u"ID > 2 and Name <> 'Bob'", {}, {3}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.Text));
    for (const bool beforeOpen : {false, true}) {
      TNames n(!beforeOpen);
      n.DS.SetFilterOptions(c.Options);
      n.DS.SetFilter(c.Text);
      n.DS.SetFiltered(true);
      if (beforeOpen) n.DS.Open();
      EXPECT_EQ(n.IDs(), c.IDs) << beforeOpen;
      EXPECT_EQ(n.DS.GetRecordCount(), static_cast<int>(c.IDs.size()));
      n.DS.SetFiltered(false);
      EXPECT_EQ(n.IDs(), (std::vector<int>{1, 2, 3, 4}));
    }
  }
  // Changing the options of a filtered dataset rebuilds at once.
  TNames n;
  n.DS.SetFilter(u"Name = 'ann'");
  n.DS.SetFiltered(true);
  EXPECT_EQ(n.IDs(), (std::vector<int>{2}));
  n.DS.SetFilterOptions({FO::foCaseInsensitive});
  EXPECT_EQ(n.IDs(), (std::vector<int>{1, 2}));
}

// The handler sees each row as the record, with its fields; it works alone and together with the
// text (a row must pass both); an error inside it is shown, the row's acceptance stays as the
// handler left it; rows posted later pass through it too; Locate and FindNext see only the rows
// shown.
TEST(CompDataSetFilter, HandlerAloneAndWithTheText) {
  TShownErrors shown;
  for (const bool beforeOpen : {false, true}) {
    SCOPED_TRACE(beforeOpen);
    TNames n(!beforeOpen);
    std::vector<String> seen;
    n.DS.SetOnFilterRecord([&](TDataSet* ADataSet, bool& AAccept) {
      EXPECT_EQ(ADataSet->GetState(), TDataSetState::dsFilter);
      const int id = n.F(u"ID")->GetAsInteger();
      seen.push_back(n.F(u"Name")->GetAsString());
      if (id == 3) {
        AAccept = false;
        throw EQXException(400, u"three refused");
      }
      if (id == 4) throw EQXException(400, u"four kept");
      AAccept = id != 2;
    });
    n.DS.SetFiltered(true);
    if (beforeOpen) n.DS.Open();
    EXPECT_EQ(n.IDs(), (std::vector<int>{1, 4}));
    EXPECT_NE(std::find(seen.begin(), seen.end(), String(u"Andrew")), seen.end());
    EXPECT_FALSE(shown.Messages.empty());
    EXPECT_TRUE(shown.Messages.back() == u"four kept");

    EXPECT_FALSE(n.DS.Locate(u"ID", 2, {}));
    EXPECT_TRUE(n.DS.Locate(u"ID", 4, {}));
    n.DS.First();
    EXPECT_TRUE(n.DS.FindNext());
    EXPECT_EQ(n.F(u"ID")->GetAsInteger(), 4);

    n.DS.SetFilter(u"Name = 'A*'");
    EXPECT_EQ(n.IDs(), (std::vector<int>{1}));

    // A new row the handler rejects leaves the rows shown; one it accepts joins them.
    n.DS.SetFilter(u"");
    n.DS.Append();
    n.F(u"ID")->SetAsInteger(2);
    n.F(u"Name")->SetAsString(u"two again");
    n.DS.Post();
    n.DS.Append();
    n.F(u"ID")->SetAsInteger(5);
    n.DS.Post();
    EXPECT_EQ(n.IDs(), (std::vector<int>{1, 4, 5}));

    // Without the handler the text alone decides again.
    n.DS.SetOnFilterRecord(nullptr);
    EXPECT_EQ(n.DS.GetRecordCount(), 6);
  }
}

// A malformed text raises from the setter on an open dataset and leaves the filter off, the rows
// all shown; on a closed dataset the open raises and the dataset stays closed.
TEST(CompDataSetFilter, MalformedTextRaisesAndLeavesTheFilterOff) {
  {
    TNames n;
    n.DS.SetFilter(u"ID >");
    EXPECT_NE(CodeOf([&] { n.DS.SetFiltered(true); }), 0);
    EXPECT_FALSE(n.DS.GetFiltered());
    EXPECT_EQ(n.IDs(), (std::vector<int>{1, 2, 3, 4}));
  }
  {
    TNames n;
    n.DS.SetFilter(u"ID > 3");
    n.DS.SetFiltered(true);
    EXPECT_EQ(n.IDs(), (std::vector<int>{4}));
    EXPECT_NE(CodeOf([&] { n.DS.SetFilter(u"NoSuchColumn = 1"); }), 0);
    EXPECT_FALSE(n.DS.GetFiltered());
    EXPECT_EQ(n.IDs(), (std::vector<int>{1, 2, 3, 4}));
  }
  {
    TNames n(false);
    n.DS.SetFilter(u"ID > > 1");
    n.DS.SetFiltered(true);
    EXPECT_NE(CodeOf([&] { n.DS.Open(); }), 0);
    EXPECT_FALSE(n.DS.GetActive());
    n.DS.SetFilter(u"ID > 1");
    n.DS.Open();
    EXPECT_EQ(n.IDs(), (std::vector<int>{2, 3, 4}));
  }
}

// The change states shown in cached mode: the default hides deleted rows; deleted ones alone;
// modified and inserted; rows with errors only (left by a failed apply).
TEST(CompDataSetFilter, FilterChangesSelectsStatesAndRowsWithErrors) {
  struct TCase {
    const char* Label;
    TQXUpdateRecordTypes Types;
    std::vector<int> IDs;
  } cases[] = {
      {"default", {RT::rtModified, RT::rtInserted, RT::rtUnmodified}, {1, 3, 4, 9}},
      {"deleted", {RT::rtDeleted}, {2}},
      {"deleted and unmodified", {RT::rtDeleted, RT::rtUnmodified}, {2, 3, 4}},
      {"modified, inserted", {RT::rtModified, RT::rtInserted}, {1, 9}},
      {"with errors", {RT::rtHasErrors}, {9}},
  };
  TShownErrors shown;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Label);
    TNames n;
    n.DS.SetCachedUpdates(true);
    n.DS.Locate(u"ID", 1, {});
    n.DS.Edit();
    n.F(u"Name")->SetAsString(u"x");
    n.DS.Post();
    n.DS.Locate(u"ID", 2, {});
    n.DS.Delete();
    n.DS.Append();
    n.F(u"ID")->SetAsInteger(9);
    n.DS.Post();
    n.DS.OnUpdateRecord = [&](TDataSet*, AR, EA&, TQXUpdateRowOptions) {
      if (n.F(u"ID")->GetAsInteger() == 9) throw EQXException(400, u"nine refused");
    };
    n.DS.SetAutoCommitUpdates(false);
    EXPECT_EQ(n.DS.ApplyUpdates(-1), 1);
    n.DS.SetFilterChanges(c.Types);
    EXPECT_EQ(n.IDs(), c.IDs);
    n.DS.SetFilterChanges({RT::rtModified, RT::rtInserted, RT::rtUnmodified});
    EXPECT_EQ(n.IDs(), (std::vector<int>{1, 3, 4, 9}));
  }
}

// An expression for the caller reads the current row; it follows the row it is positioned on.
TEST(CompDataSetFilter, CreateExpressionReadsTheCurrentRow) {
  TNames n;
  n.DS.Locate(u"ID", 3, {});
  IPtr<IQXStanExpressionEvaluator> e = n.DS.CreateExpression(u"ID * 10");
  EXPECT_EQ(e->Evaluate().AsInteger(), 30);
  IPtr<IQXStanExpressionEvaluator> text = n.DS.CreateExpression(u"Name + '!'");
  EXPECT_TRUE(text->Evaluate().AsString() == u"Andrew!");
  EXPECT_NE(CodeOf([&] { n.DS.CreateExpression(u"ID +"); }), 0);
}

}  // namespace
}  // namespace Quonix::Testing
