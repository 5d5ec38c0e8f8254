// Record buffers over local rows: browsing the source view, field reads and writes of the column
// types through host fields, bounded reads, bookmarks.
#include <gtest/gtest.h>

#include <cstring>

#include "RtlBcd.h"
#include "RtlVarCustom.h"
#include "RtlString.h"
#include "uQXCompDataSet_fixture.h"
#include "uQXStanSQLTimeInt.h"

namespace Quonix::Testing {
namespace {

using A = TQXDataAttribute;
using DT = TQXDataType;

const TGUID C_Guid = StringToGUID(u"{6F9619FF-8B86-D011-B42D-00C04FC964FF}");

// One column, the raw value stored in the row, and what the field shows.
struct TReadCase {
  const char16_t* Name;
  DT Type;
  uint32_t Size;
  TQXDataAttributes Attrs;
  std::function<void(TQXDatSRow*, int)> Store;
  std::function<void(TField*)> Check;
};

TEST(CompDataSetBuffer, ColumnTypesReadThroughHostFields) {
  const TReadCase cases[] = {
      {u"Fixed", DT::dtAnsiString, 5, {A::caFixedLen},
       [](TQXDatSRow* r, int c) { r->SetData(c, "ab   ", 5); },
       [](TField* f) { EXPECT_EQ(f->GetAsString(), u"ab"); }},
      {u"Empty", DT::dtAnsiString, 5, {},
       [](TQXDatSRow* r, int c) { r->SetData(c, "", 0); },
       [](TField* f) { EXPECT_TRUE(f->GetIsNull()); }},
      {u"Text", DT::dtAnsiString, 10, {},
       [](TQXDatSRow* r, int c) { r->SetData(c, Variant(String(u"zäh"))); },
       [](TField* f) { EXPECT_EQ(f->GetAsString(), u"zäh"); }},
      {u"Wide", DT::dtWideString, 10, {A::caFixedLen},
       [](TQXDatSRow* r, int c) { r->SetData(c, Variant(String(u"wö  "))); },
       [](TField* f) { EXPECT_EQ(f->GetAsString(), u"wö"); }},
      {u"Money", DT::dtCurrency, 0, {},
       [](TQXDatSRow* r, int c) {
         const int64_t raw = 12345;
         r->SetData(c, &raw, 0);
       },
       [](TField* f) { EXPECT_DOUBLE_EQ(f->GetAsFloat(), 1.2345); }},
      {u"Guid", DT::dtGUID, 0, {},
       [](TQXDatSRow* r, int c) { r->SetData(c, &C_Guid, 0); },
       [](TField* f) { EXPECT_EQ(f->GetAsString(), u"{6F9619FF-8B86-D011-B42D-00C04FC964FF}"); }},
      {u"VarBytes", DT::dtByteString, 8, {},
       [](TQXDatSRow* r, int c) { r->SetData(c, "\x01\x00\x02", 3); },
       [](TField* f) { EXPECT_EQ(f->GetAsBytes(), (TBytes{1, 0, 2})); }},
      {u"FixBytes", DT::dtByteString, 4, {A::caFixedLen},
       [](TQXDatSRow* r, int c) { r->SetData(c, "\x07\x08", 2); },
       [](TField* f) { EXPECT_EQ(f->GetAsBytes(), (TBytes{7, 8, 0, 0})); }},
      {u"Bcd", DT::dtFmtBCD, 0, {},
       [](TQXDatSRow* r, int c) { r->SetData(c, VarFMTBcdCreate(u"12.345")); },
       [](TField* f) { EXPECT_EQ(BcdToStr(f->GetAsBCD(), u'.'), u"12.345"); }},
      {u"Flag", DT::dtBoolean, 0, {},
       [](TQXDatSRow* r, int c) { r->SetData(c, Variant(true)); },
       [](TField* f) { EXPECT_TRUE(f->GetAsBoolean()); }},
      {u"Big", DT::dtInt64, 0, {},
       [](TQXDatSRow* r, int c) { r->SetData(c, Variant(int64_t{1} << 40)); },
       [](TField* f) { EXPECT_EQ(f->GetAsLargeInt(), int64_t{1} << 40); }},
      {u"When", DT::dtDateTime, 0, {},
       [](TQXDatSRow* r, int c) { r->SetData(c, Variant(TDateTime(45000.5))); },
       [](TField* f) { EXPECT_DOUBLE_EQ(f->GetAsDateTime(), 45000.5); }},
      {u"Day", DT::dtDate, 0, {},
       [](TQXDatSRow* r, int c) { r->SetData(c, Variant(TDateTime(45000))); },
       [](TField* f) { EXPECT_DOUBLE_EQ(f->GetAsDateTime(), 45000); }},
  };
  TTableRef table(NewTable(u"T", {}));
  for (const TReadCase& c : cases) {
    TQXDatSColumn* col = table->GetColumns()->Add(c.Name, c.Type);
    if (c.Size) col->SetSize(c.Size);
    col->SetAttributes(col->GetAttributes() + c.Attrs);
  }
  TQXDatSRow* row = table->NewRow();
  for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) cases[i].Store(row, i);
  table->GetRows()->Add(row);

  TTestDataSet ds;
  ds.GetFormatOptions()->SetStrsTrim(true);
  ds.GetFormatOptions()->SetStrsEmpty2Null(true);
  ds.AttachTable(table.Table, nullptr);
  ds.Open();
  for (const TReadCase& c : cases) {
    SCOPED_TRACE(testing::Message() << StringToUtf8(c.Name));
    c.Check(ds.FieldByName(c.Name));
  }

  // Without trimming a fixed-length text keeps its blanks.
  ds.Close();
  ds.GetFormatOptions()->SetStrsTrim(false);
  ds.Open();
  EXPECT_EQ(ds.FieldByName(u"Fixed")->GetAsString(), u"ab   ");
}

// Intervals and nested references have no field classes of their own yet: their native values
// and presence are read by field number.
TEST(CompDataSetBuffer, IntervalReadsAsItsRecord) {
  TTableRef table(NewTable(u"T", {{u"Span", DT::dtTimeIntervalDS}}));
  TQXDatSRow* row = table->NewRow();
  const TQXSQLTimeInterval span = QXStr2SQLTimeInterval(u"3 04:05:06");
  row->SetData(0, &span, 0);
  table->GetRows()->Add(row);
  TTestDataSet ds;
  ds.AttachTable(table.Table, nullptr);
  // A persistent calculated field keeps the dataset from making default fields (there is no
  // interval field class to make).
  auto* field = new TIntegerField(&ds);
  field->SetFieldName(u"Other");
  field->SetFieldKind(TFieldKind::fkCalculated);
  field->SetDataSet(&ds);
  ds.Open();
  TQXSQLTimeInterval read{};
  ASSERT_TRUE(ds.GetFieldData(1, &read, sizeof(read)));
  EXPECT_EQ(std::memcmp(&read, &span, sizeof(span)), 0);
}

// A value longer than the caller's buffer is cut at a whole character and terminated inside it.
TEST(CompDataSetBuffer, ReadsStayInsideTheCallersCapacity) {
  TTableRef table(NewTable(u"T", {{u"S", DT::dtAnsiString}, {u"W", DT::dtWideString}, {u"B", DT::dtByteString}}));
  TQXDatSRow* row = table->NewRow();
  row->SetData(0, Variant(String(u"ääääää")));
  row->SetData(1, Variant(String(u"abcdefgh")));
  row->SetData(2, "0123456789", 10);
  table->GetRows()->Add(row);
  TTestDataSet ds;
  ds.AttachTable(table.Table, nullptr);
  ds.Open();
  struct Case {
    int FieldNo;
    size_t Capacity;
    std::vector<uint8_t> Expected;
  };
  const Case cases[] = {
      {1, 4, {0xC3, 0xA4, 0}},           // a second "ä" and its terminator do not fit
      {1, 1, {0}},
      {2, 6, {'a', 0, 'b', 0, 0, 0}},
      {3, 5, {3, 0, '0', '1', '2'}},     // the length prefix tells what was copied
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.FieldNo << "/" << c.Capacity);
    // Exactly the capacity on the heap: a write past it is caught by the address sanitizer.
    auto buffer = std::make_unique<uint8_t[]>(c.Capacity);
    std::memset(buffer.get(), 0xEE, c.Capacity);
    ASSERT_TRUE(ds.GetFieldData(c.FieldNo, buffer.get(), c.Capacity));
    EXPECT_EQ(std::vector<uint8_t>(buffer.get(), buffer.get() + c.Expected.size()), c.Expected);
  }
}

// Values written through fields (in force-row mode, as event handlers write other rows) arrive in
// the row in the local format.
TEST(CompDataSetBuffer, FieldWritesConvertIntoTheRow) {
  TTableRef table(NewTable(u"T", {{u"Money", DT::dtCurrency}, {u"Guid", DT::dtGUID}, {u"Fix", DT::dtAnsiString},
                                  {u"Short", DT::dtWideString}, {u"Opt", DT::dtAnsiString}}));
  table->GetColumns()->ColumnByName(u"Fix")->SetAttributes({A::caFixedLen, A::caAllowNull, A::caBase});
  table->GetColumns()->ColumnByName(u"Short")->SetSize(3);
  TTestDataSet ds;
  ds.GetFormatOptions()->SetStrsTrim(true);
  ds.GetFormatOptions()->SetStrsTrim2Len(true);
  ds.GetFormatOptions()->SetStrsEmpty2Null(true);
  ds.AttachTable(table.Table, nullptr);
  ds.Open();

  TQXDatSRow* row = table->NewRow();
  ds.BeginForceRow(row, true, false);
  ds.FieldByName(u"Money")->SetAsFloat(1.2345);
  ds.FieldByName(u"Guid")->SetAsString(u"6F9619FF-8B86-D011-B42D-00C04FC964FF");
  ds.FieldByName(u"Fix")->SetAsString(u"xy  ");
  ds.FieldByName(u"Short")->SetAsString(u"abc");
  ds.FieldByName(u"Opt")->SetAsString(u"");
  EXPECT_EQ(ds.FieldByName(u"Money")->GetAsFloat(), 1.2345) << "read back in force-row mode";
  ds.EndForceRow();
  table->GetRows()->Add(row);

  void* raw = nullptr;
  uint32_t len = 0;
  ASSERT_TRUE(row->GetData(0, TQXDatSRowVersion::rvDefault, raw, 0, len, false));
  int64_t money;
  std::memcpy(&money, raw, sizeof(money));
  EXPECT_EQ(money, 12345);
  ASSERT_TRUE(row->GetData(1, TQXDatSRowVersion::rvDefault, raw, 0, len, false));
  EXPECT_EQ(std::memcmp(raw, &C_Guid, sizeof(TGUID)), 0) << "braces added";
  EXPECT_EQ(row->GetData(2).AsString(), u"xy");
  EXPECT_EQ(row->GetData(3).AsString(), u"abc");
  EXPECT_TRUE(row->GetData(4).IsNull());

  // A value shorter than its column's width is read no further than given (the address
  // sanitizer sees the heap block end).
  TQXDatSRow* shortRow = table->NewRow();
  std::unique_ptr<TQXDatSRow> ownedShort(shortRow);
  ds.BeginForceRow(shortRow, true, false);
  auto one = std::make_unique<uint8_t[]>(1);
  one[0] = 0;
  ds.SetFieldData(ds.FieldByName(u"Money"), one.get(), 1);
  EXPECT_EQ(ds.FieldByName(u"Money")->GetAsFloat(), 0.0);
  ds.EndForceRow();

  // A malformed GUID is the host's conversion error and stores nothing.
  TQXDatSRow* other = table->NewRow();
  std::unique_ptr<TQXDatSRow> owned(other);
  ds.BeginForceRow(other, true, false);
  EXPECT_THROW(ds.FieldByName(u"Guid")->SetAsString(u"not a guid"), Exception);
  EXPECT_TRUE(ds.FieldByName(u"Guid")->GetIsNull());
  ds.EndForceRow();
}

TEST(CompDataSetBuffer, BrowsingFollowsTheSourceView) {
  TTableRef table(NewTable(u"T", {{u"N", DT::dtInt32}}));
  for (int i = 1; i <= 5; ++i) table->GetRows()->Add(TQXVariantArray{Variant(i)});
  TTestDataSet ds;
  ds.AttachTable(table.Table, nullptr);
  ds.Open();
  std::vector<int> seen;
  for (ds.First(); !ds.GetEOF(); ds.Next()) seen.push_back(ds.FieldByName(u"N")->GetAsInteger());
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(ds.GetRecordCount(), 5);
  ds.SetRecNo(3);
  EXPECT_EQ(ds.GetRecNo(), 3);
  EXPECT_EQ(ds.FieldByName(u"N")->GetAsInteger(), 3);

  // Bookmarks: back to the row; invalid once the row list was cleared.
  TBookmark mark = ds.GetBookmark();
  ds.Last();
  EXPECT_EQ(ds.FieldByName(u"N")->GetAsInteger(), 5);
  EXPECT_EQ(ds.CompareBookmarks(mark, ds.GetBookmark()), -1);
  EXPECT_EQ(ds.CompareBookmarks(mark, TBookmark()), -1) << "an empty bookmark sorts last";
  ds.GotoBookmark(mark);
  EXPECT_EQ(ds.FieldByName(u"N")->GetAsInteger(), 3);
  EXPECT_TRUE(ds.BookmarkValid(mark));
  table->Clear();
  table->GetRows()->Add(TQXVariantArray{Variant(9)});
  EXPECT_FALSE(ds.BookmarkValid(mark)) << "whatever row lies at the stored reference now";
  EXPECT_EQ(CodeOf([&] { ds.GotoBookmark(mark); }), 200);
}

// Blobs of the current row come from the source only while not fetched; clearing them leaves an
// unchanged row unchanged.
TEST(CompDataSetBuffer, BlobsOfTheCurrentRowOnDemand) {
  TTableRef table(NewTable(u"T", {{u"N", DT::dtInt32}, {u"Memo", DT::dtMemo}}));
  TQXDatSRow* row = table->NewRow();
  row->SetData(0, Variant(1));
  row->SetFetched(1, false);
  table->GetRows()->Add(row);
  table->AcceptChanges();
  TTestDataSet ds;
  ds.AttachTable(table.Table, nullptr);
  std::vector<TQXPhysFillRowOptions> requests;
  ds.OnFetchRow = [&](TQXDatSRow* ARow, int AColumn, TQXPhysFillRowOptions AOptions) {
    EXPECT_EQ(AColumn, -1);
    requests.push_back(AOptions);
    ARow->BeginEdit();
    ARow->SetData(1, "long text", 9);
    ARow->EndEdit();
    ARow->AcceptChanges();
    ARow->SetFetched(1, true);
    return true;
  };
  ds.Open();
  ds.FetchBlobs();
  ds.FetchBlobs();  // fetched already: the source is not asked again
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0], TQXPhysFillRowOptions{TQXPhysFillRowOption::foBlobs});
  EXPECT_EQ(ds.FieldByName(u"Memo")->GetAsString(), u"long text");

  ds.ClearBlobs();
  EXPECT_TRUE(ds.FieldByName(u"Memo")->GetIsNull());
  EXPECT_FALSE(row->GetFetched(1));
  EXPECT_EQ(row->GetRowState(), TQXDatSRowState::rsUnchanged);
  EXPECT_FALSE(table->HasChanges({TQXDatSRowState::rsModified}));

  // A refresh that clears the row drops its changes and asks for everything the options name.
  row->BeginEdit();
  row->SetData(0, Variant(5));
  row->EndEdit();
  ds.RefreshRecord(true);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_TRUE(requests[1].Contains(TQXPhysFillRowOption::foClear));
  EXPECT_TRUE(requests[1].Contains(TQXPhysFillRowOption::foData));
  EXPECT_EQ(ds.FieldByName(u"N")->GetAsInteger(), 1) << "the change was rejected";
}

// Filtering by row state: only the states asked for are shown.
TEST(CompDataSetBuffer, FilterChangesSelectRowStates) {
  TTableRef table(NewTable(u"T", {{u"N", DT::dtInt32}}));
  for (int i = 1; i <= 3; ++i) table->GetRows()->Add(TQXVariantArray{Variant(i)});
  table->AcceptChanges();
  TQXDatSRow* second = table->GetRows()->GetItemsI(1);
  second->BeginEdit();
  second->SetData(0, Variant(20));
  second->EndEdit();
  TTestDataSet ds;
  ds.AttachTable(table.Table, nullptr);
  ds.Open();
  EXPECT_EQ(ds.GetRecordCount(), 3);
  ds.SetFilterChanges({TQXUpdateRecordType::rtModified});
  EXPECT_EQ(ds.GetRecordCount(), 1);
  ds.First();
  EXPECT_EQ(ds.FieldByName(u"N")->GetAsInteger(), 20);
  ds.SetFilterChanges({TQXUpdateRecordType::rtUnmodified});
  EXPECT_EQ(ds.GetRecordCount(), 2);
}

}  // namespace
}  // namespace Quonix::Testing
