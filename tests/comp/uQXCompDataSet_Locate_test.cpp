// Locate and lookup by key values and by expression, on the rows the dataset shows: the key
// search (scanned, or binary on a sort leading with the key), its expression form for calculated
// fields, the search options and positions, FindFirst .. FindLast and GotoCurrent.
#include <gtest/gtest.h>

#include "../rtl/RtlLocaleFixture.h"
#include "RtlDateTime.h"
#include "uQXCompDataSet_fixture.h"

namespace Quonix::Testing {
namespace {

using DT = TQXDataType;
using LO = TQXDataSetLocateOption;

TDateTime Stamp(int AMsec) { return EncodeDateTime(2024, 1, 2, 10, 11, 12, AMsec); }

// Five books with persistent fields, two of them calculated: Label (the title and the ID) and
// When (the stamp), which are not columns of the table.
struct TBooks {
  TTableRef Table{NewTable(u"Books", {{u"ID", DT::dtInt32},
                                      {u"Title", DT::dtWideString},
                                      {u"Stamp", DT::dtDateTime},
                                      {u"Price", DT::dtDouble},
                                      {u"Note", DT::dtWideString}})};
  TTestDataSet DS;
  TBooks() {
    struct TRow {
      const char16_t* Title;
      int Msec;
      double Price;
      const char16_t* Note;
    } rows[] = {{u"Dune", 345, 9.5, nullptr},
                {u"emma", 678, 12.25, u"x"},
                {u"Dracula", 1, 9.5, nullptr},
                {u"O'Neil", 999, 3.0, u"y"},
                {u"Zama", 500, 7.0, nullptr}};
    int id = 1;
    for (const TRow& r : rows)
      Table->GetRows()->Add(TQXVariantArray{Variant(id++), Variant(String(r.Title)), Variant(Stamp(r.Msec)),
                                            Variant(r.Price), r.Note ? Variant(String(r.Note)) : Variant::Null()});
    Table->AcceptChanges();
    DS.AttachTable(Table.Table, nullptr);
    Add<TIntegerField>(u"ID");
    Add<TWideStringField>(u"Title", 20);
    Add<TDateTimeField>(u"Stamp");
    Add<TFloatField>(u"Price");
    Add<TWideStringField>(u"Note", 20);
    Add<TWideStringField>(u"Label", 30)->SetFieldKind(TFieldKind::fkCalculated);
    Add<TDateTimeField>(u"When")->SetFieldKind(TFieldKind::fkCalculated);
    DS.OnCalcFields = [this](TDataSet*) {
      DS.FieldByName(u"Label")->SetAsString(DS.FieldByName(u"Title")->GetAsString() + u" #" +
                                            DS.FieldByName(u"ID")->GetAsString());
      DS.FieldByName(u"When")->SetAsDateTime(DS.FieldByName(u"Stamp")->GetAsDateTime());
    };
  }
  template <class F>
  F* Add(const char16_t* AName, int ASize = 0) {
    auto* field = new F(&DS);
    field->SetFieldName(AName);
    if (ASize > 0) field->SetSize(ASize);
    field->SetDataSet(&DS);
    return field;
  }
  int ID() { return DS.FieldByName(u"ID")->GetAsInteger(); }
};

struct TKeyCase {
  const char* Label;
  const char16_t* Fields;
  Variant Values;
  TQXDataSetLocateOptions Options;
  int ID;  // 0: not found
};

Variant Pair(const Variant& A, const Variant& B) { return VarArrayOf({A, B}); }

// Each search runs over the unsorted rows (a scan) and, where its first key is a column, over
// rows sorted by that column (the view's binary search); the answer is the same.
TEST(CompDataSetLocate, KeySearchesScannedAndBinary) {
  const TKeyCase cases[] = {
      {"one key", u"Title", Variant(String(u"Dracula")), {}, 3},
      {"case counts", u"Title", Variant(String(u"DRACULA")), {}, 0},
      {"case ignored", u"Title", Variant(String(u"DRACULA")), {LO::lxoCaseInsensitive}, 3},
      {"partial", u"Title", Variant(String(u"Dra")), {LO::lxoPartialKey}, 3},
      {"partial, case ignored", u"Title", Variant(String(u"EM")), {LO::lxoPartialKey, LO::lxoCaseInsensitive}, 2},
      {"partial is not whole", u"Title", Variant(String(u"Dra")), {}, 0},
      {"two keys", u"Title;Price", Pair(Variant(String(u"Dune")), Variant(9.5)), {}, 1},
      {"two keys, second differs", u"Title;Price", Pair(Variant(String(u"Dune")), Variant(7.0)), {}, 0},
      {"a number", u"Price", Variant(12.25), {}, 2},
      {"a null", u"Note", Variant::Null(), {}, 1},
      {"a null among keys", u"Price;Note", Pair(Variant(7.0), Variant::Null()), {}, 5},
      {"a 64-bit value", u"ID", Variant(int64_t{4}), {}, 4},
  };
  for (const bool sorted : {false, true}) {
    for (const TKeyCase& c : cases) {
      SCOPED_TRACE(std::string(c.Label) + (sorted ? ", sorted" : ", scanned"));
      TBooks b;
      if (sorted) {
        const String fields = c.Fields;
        b.DS.SetIndexFieldNames(fields.substr(0, fields.find(u';')));
      }
      b.DS.Open();
      b.DS.Last();
      const int last = b.ID();
      const bool found = c.Options.Empty() ? b.DS.Locate(c.Fields, c.Values, {})
                                           : b.DS.LocateEx(c.Fields, c.Values, c.Options, nullptr);
      EXPECT_EQ(found, c.ID != 0);
      EXPECT_EQ(b.DS.GetFound(), found);
      EXPECT_EQ(b.ID(), c.ID != 0 ? c.ID : last) << "a search that fails does not move";
    }
  }
}

// Calculated fields are no columns: the search goes by an expression of the values, which must
// read back as the same values whatever the format settings (a stamp to the millisecond, text
// with quotes).
TEST(CompDataSetLocate, CalculatedKeysGoByExpression) {
  const TKeyCase cases[] = {
      {"text", u"Label", Variant(String(u"Dracula #3")), {}, 3},
      {"text with a quote", u"Label", Variant(String(u"O'Neil #4")), {}, 4},
      {"partial text", u"Label", Variant(String(u"o'n")), {LO::lxoPartialKey, LO::lxoCaseInsensitive}, 4},
      {"a stamp to the millisecond", u"When", Variant(Stamp(678)), {}, 2},
      {"a stamp a millisecond off", u"When", Variant(Stamp(679)), {}, 0},
      {"with a column", u"Price;Label", Pair(Variant(9.5), Variant(String(u"Dune #1"))), {}, 1},
      {"with a null", u"Note;When", Pair(Variant::Null(), Variant(Stamp(500))), {}, 5},
  };
  TFormatSettings dotted = TFormatSettings::Invariant();
  dotted.DecimalSeparator = u',';
  dotted.DateSeparator = u'.';
  dotted.TimeSeparator = u'/';
  dotted.ShortDateFormat = u"dd/mm/yyyy";
  dotted.LongTimeFormat = u"hh:nn AMPM";
  for (const bool local : {false, true}) {
    TFormatSettingsScope settings(local ? dotted : TFormatSettings::Invariant());
    for (const TKeyCase& c : cases) {
      SCOPED_TRACE(std::string(c.Label) + (local ? ", dotted settings" : ""));
      TBooks b;
      b.DS.Open();
      const bool found = b.DS.LocateEx(c.Fields, c.Values, c.Options, nullptr);
      EXPECT_EQ(found, c.ID != 0);
      EXPECT_EQ(b.ID(), c.ID != 0 ? c.ID : 1);
    }
  }
}

// The options that decide where a search starts and whether it moves.
TEST(CompDataSetLocate, PositionsAndOptions) {
  TBooks b;
  b.DS.Open();
  b.DS.Last();
  EXPECT_TRUE(b.DS.LocateEx(u"Price", Variant(9.5), {LO::lxoCheckOnly}, nullptr));
  EXPECT_TRUE(b.DS.GetFound());
  EXPECT_EQ(b.ID(), 5) << "checking only";

  int position = 0;
  EXPECT_TRUE(b.DS.LocateEx(u"Price", Variant(9.5), {LO::lxoFromCurrent}, &position));
  EXPECT_EQ(position, 2) << "after the position given";
  EXPECT_FALSE(b.DS.LocateEx(u"Price", Variant(9.5), {LO::lxoFromCurrent}, &position));
  EXPECT_EQ(position, 2) << "not found: the position stays";
  EXPECT_TRUE(b.DS.LocateEx(u"Price", Variant(9.5), {}, &position));
  EXPECT_EQ(position, 0) << "without lxoFromCurrent from the start";
  EXPECT_TRUE(b.DS.LocateEx(u"Price", Variant(9.5), {LO::lxoBackward}, &position));
  EXPECT_EQ(position, 2) << "backward from the end";
  EXPECT_TRUE(b.DS.LocateEx(u"Price", Variant(9.5), {LO::lxoBackward, LO::lxoFromCurrent}, &position));
  EXPECT_EQ(position, 0);
  EXPECT_EQ(b.ID(), 5) << "with a position the dataset stays";

  b.DS.First();
  EXPECT_TRUE(b.DS.LocateEx(u"Price", Variant(9.5), {LO::lxoFromCurrent}, nullptr));
  EXPECT_EQ(b.ID(), 3) << "from the current record";
  EXPECT_TRUE(b.DS.LocateEx(u"Price > 5 AND Price < 10", {LO::lxoBackward}, nullptr));
  EXPECT_EQ(b.ID(), 5);
  EXPECT_TRUE(b.DS.LocateEx(u"Label = 'emma #2'", {}, nullptr)) << "expressions know calculated fields";
  EXPECT_EQ(b.ID(), 2);
  EXPECT_TRUE(b.DS.LocateEx(u"Title = 'D*'", {LO::lxoFromCurrent, LO::lxoPartialKey}, nullptr));
  EXPECT_EQ(b.ID(), 3);
}

TEST(CompDataSetLocate, LookupNeverMoves) {
  TBooks b;
  b.DS.Open();
  b.DS.Next();
  const Variant both = b.DS.Lookup(u"Title", Variant(String(u"O'Neil")), u"ID;Label");
  ASSERT_TRUE(VarIsArray(both));
  EXPECT_EQ(VarArrayGet(both, 0).AsInteger(), 4);
  EXPECT_EQ(VarArrayGet(both, 1).AsString(), u"O'Neil #4") << "calculated for the row found";
  EXPECT_TRUE(VarIsNull(b.DS.Lookup(u"Title", Variant(String(u"Nope")), u"ID")));
  EXPECT_EQ(b.DS.Lookup(u"Label", Variant(String(u"Zama #5")), u"Price").AsDouble(), 7.0);
  int position = -1;
  EXPECT_EQ(b.DS.LookupEx(u"Price < 5", u"Title", {}, &position).AsString(), u"O'Neil");
  EXPECT_EQ(position, 3);
  EXPECT_EQ(b.ID(), 2);
  EXPECT_EQ(b.DS.GetRecNo(), 2);
}

// FindFirst .. FindLast search by the filter text while the dataset is not filtered.
TEST(CompDataSetLocate, FindRecordUsesTheFilterText) {
  TBooks b;
  b.DS.SetFilter(u"Price = 9.5");
  b.DS.Open();
  EXPECT_TRUE(b.DS.FindFirst());
  EXPECT_EQ(b.ID(), 1);
  EXPECT_TRUE(b.DS.FindNext());
  EXPECT_EQ(b.ID(), 3);
  EXPECT_FALSE(b.DS.FindNext());
  EXPECT_FALSE(b.DS.GetFound());
  EXPECT_EQ(b.ID(), 3);
  EXPECT_TRUE(b.DS.FindPrior());
  EXPECT_EQ(b.ID(), 1);
  EXPECT_TRUE(b.DS.FindLast());
  EXPECT_EQ(b.ID(), 3);
  // A key search between the two leaves the locator as the next one needs it.
  EXPECT_TRUE(b.DS.LocateEx(u"ID = 4", {}, nullptr));
  EXPECT_TRUE(b.DS.FindPrior());
  EXPECT_EQ(b.ID(), 3);

  // Filtered, every row shown passes: the next is the next row, whatever was searched before.
  TBooks f;
  f.DS.SetFilter(u"Price = 9.5");
  f.DS.SetFiltered(true);
  f.DS.Open();
  EXPECT_TRUE(f.DS.LocateEx(u"ID = 3", {}, nullptr));
  EXPECT_TRUE(f.DS.FindPrior());
  EXPECT_EQ(f.ID(), 1);
  EXPECT_TRUE(f.DS.FindNext());
  EXPECT_EQ(f.ID(), 3);
}

TEST(CompDataSetLocate, RefusedSearches) {
  TBooks b;
  b.DS.Open();
  EXPECT_EQ(CodeOf([&] { b.DS.Locate(u"Title;Nope", Pair(Variant(1), Variant(2)), {}); }), 216);
  EXPECT_EQ(CodeOf([&] { b.DS.Lookup(u"Nope", Variant(1), u"ID"); }), 216);

  TTestDataSet uni;
  uni.ScriptNumbers(5, 2);
  TTableRef table(NewTable(u"T", {{u"N", DT::dtInt32}}));
  uni.AttachTable(table.Table, nullptr);
  uni.GetFetchOptions()->SetUnidirectional(true);
  uni.Open();
  EXPECT_EQ(CodeOf([&] { uni.Locate(u"N", Variant(4), {}); }), 211);
  EXPECT_EQ(CodeOf([&] { uni.Lookup(u"N", Variant(4), u"N"); }), 211);
  EXPECT_TRUE(uni.LocateEx(u"N", Variant(2), {LO::lxoNoFetchAll}, nullptr)) << "in the rows at hand";
}

// A search fetches the rows still to come first.
TEST(CompDataSetLocate, SearchesSeeRowsStillToCome) {
  TTestDataSet ds;
  ds.ScriptNumbers(20, 3);
  TTableRef table(NewTable(u"T", {{u"N", DT::dtInt32}}));
  ds.AttachTable(table.Table, nullptr);
  ds.Open();
  EXPECT_TRUE(ds.Locate(u"N", Variant(17), {}));
  EXPECT_EQ(ds.GetRecNo(), 17);
}

// Two datasets on one table, sorted differently: one goes to the other's row.
TEST(CompDataSetLocate, GotoCurrentBetweenDatasetsOnOneTable) {
  TBooks b;
  TTestDataSet other;
  other.AttachTable(b.Table.Table, nullptr);
  other.SetIndexFieldNames(u"Title:D");
  other.Open();
  b.DS.Open();
  other.First();
  b.DS.GotoCurrent(&other);
  EXPECT_EQ(b.ID(), 5);
  EXPECT_EQ(b.DS.GetRecNo(), 5);
  b.DS.First();
  other.GotoCurrent(&b.DS);
  EXPECT_EQ(other.FieldByName(u"ID")->GetAsInteger(), 1);
  other.Close();
  EXPECT_THROW(b.DS.GotoCurrent(&other), EDatabaseError);
}

}  // namespace
}  // namespace Quonix::Testing
