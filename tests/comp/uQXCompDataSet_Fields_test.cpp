// The dataset's own field classes (auto-increment, wide memo, XML, interval) and its blob
// stream: which class a type gets, the classes' property rules and round trips, blobs fetched
// on demand, and writes that fail or are refused, through streams and setters.
#include <gtest/gtest.h>

#include <cstring>

#include "RtlConsts.h"
#include "RtlObjText.h"
#include "RtlTypInfo.h"
#include "uQXCompDataSet_fixture.h"

namespace Quonix::Testing {
namespace {

using A = TQXDataAttribute;
using DT = TQXDataType;
using FT = TFieldType;

TEST(CompDataSetFields, TheDataSetChoosesItsOwnClasses) {
  TTestDataSet ds;
  const std::pair<FT, TFieldClass> cases[] = {
      {FT::ftAutoInc, TQXAutoIncField::StaticClass()},
      {FT::ftWideMemo, TQXWideMemoField::StaticClass()},
      {FT::ftFmtMemo, TQXWideMemoField::StaticClass()},
      {FT::ftDBaseOle, TQXXMLField::StaticClass()},
      {FT::ftOraInterval, TQXSQLTimeIntervalField::StaticClass()},
      {FT::ftParadoxOle, TQXSQLTimeIntervalField::StaticClass()},
      {FT::ftMemo, TMemoField::StaticClass()},
      {FT::ftInteger, TIntegerField::StaticClass()},
  };
  for (const auto& [type, cls] : cases) EXPECT_EQ(ds.GetFieldClass(type), cls) << StringToUtf8(GetEnumName(type));

  // Default fields of the local types are made of them.
  TTableRef table(NewTable(u"T", {{u"Id", DT::dtInt32}, {u"Notes", DT::dtWideMemo}, {u"Doc", DT::dtXML},
                                  {u"Span", DT::dtTimeIntervalDS}, {u"Age", DT::dtTimeIntervalYM}}));
  TQXDatSColumn* id = table->GetColumns()->ColumnByName(u"Id");
  id->SetAttributes(id->GetAttributes() + TQXDataAttributes{A::caAutoInc});
  table->GetColumns()->ColumnByName(u"Doc")->SetSourceDataTypeName(u"XMLTYPE");
  ds.AttachTable(table.Table, nullptr);
  ds.Open();
  EXPECT_NE(dynamic_cast<TQXAutoIncField*>(ds.FieldByName(u"Id")), nullptr);
  EXPECT_NE(dynamic_cast<TQXWideMemoField*>(ds.FieldByName(u"Notes")), nullptr);
  auto* doc = dynamic_cast<TQXXMLField*>(ds.FieldByName(u"Doc"));
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->GetSchemaName(), u"XMLTYPE");
  auto* span = dynamic_cast<TQXSQLTimeIntervalField*>(ds.FieldByName(u"Span"));
  auto* age = dynamic_cast<TQXSQLTimeIntervalField*>(ds.FieldByName(u"Age"));
  ASSERT_TRUE(span && age);
  EXPECT_EQ(span->GetIntervalKind(), TQXSQLTimeIntervalKind::itDay2Second);
  EXPECT_EQ(age->GetIntervalKind(), TQXSQLTimeIntervalKind::itYear2Month);
  TQXXMLField lone;
  EXPECT_EQ(lone.GetSchemaName(), u"") << "known only from an open dataset";
  EXPECT_EQ(TQXSQLTimeIntervalField().GetIntervalKind(), TQXSQLTimeIntervalKind::itUnknown);
}

TEST(CompDataSetFields, AutoIncrementSettingsFollowTheirRules) {
  TQXAutoIncField field;
  EXPECT_TRUE(field.GetReadOnly());
  EXPECT_FALSE(field.GetRequired());
  EXPECT_EQ(field.GetProviderFlags(), TProviderFlags{TProviderFlag::pfInWhere});
  EXPECT_EQ(field.GetAutoGenerateValue(), TAutoRefreshFlag::arAutoInc);
  EXPECT_FALSE(field.GetIdentityInsert());
  EXPECT_EQ(ObjectToText(&field).find(u"AutoIncrement"), String::npos) << "defaults are not stored";

  struct Case {
    bool Server;
    TAutoRefreshFlag Generated;
    int Seed;
    bool InUpdate;
  };
  for (const Case& c : {Case{false, TAutoRefreshFlag::arNone, 1, true}, Case{true, TAutoRefreshFlag::arAutoInc, -1, false}}) {
    SCOPED_TRACE(c.Server);
    field.SetServerAutoIncrement(c.Server);
    EXPECT_EQ(field.GetAutoGenerateValue(), c.Generated);
    EXPECT_EQ(field.GetAutoIncrementSeed(), c.Seed);
    EXPECT_EQ(field.GetAutoIncrementStep(), c.Seed);
    EXPECT_EQ(field.GetProviderFlags().Contains(TProviderFlag::pfInUpdate), c.InUpdate);
  }
  // Setting the same value again changes nothing.
  field.SetAutoIncrementSeed(7);
  field.SetServerAutoIncrement(true);
  EXPECT_EQ(field.GetAutoIncrementSeed(), 7);

  field.SetIdentityInsert(true);
  EXPECT_FALSE(field.GetReadOnly());
  EXPECT_TRUE(field.GetProviderFlags().Contains(TProviderFlag::pfInUpdate));
  EXPECT_TRUE(field.GetIdentityInsert());
  field.SetIdentityInsert(false);
  EXPECT_TRUE(field.GetReadOnly());
  EXPECT_FALSE(field.GetIdentityInsert());

  // Published: the streamed form names the changed settings and reads back.
  field.SetGeneratorName(u"GEN_ID");
  SetOrdProp(&field, u"ClientAutoIncrement", 0);
  const String text = ObjectToText(&field);
  EXPECT_NE(text.find(u"GeneratorName"), String::npos);
  EXPECT_NE(text.find(u"AutoIncrementSeed"), String::npos);
  TQXAutoIncField copy;
  ReadObjectText(text, &copy);
  EXPECT_EQ(copy.GetGeneratorName(), u"GEN_ID");
  EXPECT_FALSE(copy.GetClientAutoIncrement());
  EXPECT_EQ(copy.GetAutoIncrementSeed(), 7);
}

// The settings change while the dataset is closed, or in its designer.
TEST(CompDataSetFields, AutoIncrementSettingsWaitForAClosedDataSet) {
  TTableRef table(NewTable(u"T", {{u"Id", DT::dtInt32}}));
  TQXDatSColumn* id = table->GetColumns()->ColumnByName(u"Id");
  id->SetAttributes(id->GetAttributes() + TQXDataAttributes{A::caAutoInc});
  TTestDataSet ds;
  ds.AttachTable(table.Table, nullptr);
  auto* field = new TQXAutoIncField(&ds);  // persistent: it outlives the designer's reopening
  field->SetFieldName(u"Id");
  field->SetDataSet(&ds);
  ds.Open();
  EXPECT_THROW(field->SetAutoIncrementStep(5), EDatabaseError);
  EXPECT_EQ(field->GetAutoIncrementStep(), -1);
  TDataSetDesigner designer(&ds);
  field->SetAutoIncrementStep(5);
  EXPECT_EQ(field->GetAutoIncrementStep(), 5);
}

// Values written in force-row mode into a new row and read back; each case checks its class's
// text and variant forms and its class description, null and not.
TEST(CompDataSetFields, IntervalAndWideMemoRoundTrips) {
  TTableRef table(NewTable(u"T", {{u"Span", DT::dtTimeIntervalDS}, {u"Notes", DT::dtWideMemo}, {u"Doc", DT::dtXML}}));
  TTestDataSet ds;
  ds.AttachTable(table.Table, nullptr);
  ds.Open();
  auto* span = static_cast<TQXSQLTimeIntervalField*>(ds.FieldByName(u"Span"));
  TField* notes = ds.FieldByName(u"Notes");
  TField* doc = ds.FieldByName(u"Doc");

  TQXDatSRow* row = table->NewRow();
  std::unique_ptr<TQXDatSRow> owned(row);
  ds.BeginForceRow(row, true, false);
  EXPECT_EQ(span->GetClassDesc(), u"(SQLTimeInterval)");
  EXPECT_EQ(notes->GetClassDesc(), u"(WideMemo)");
  EXPECT_EQ(doc->GetClassDesc(), u"(xml)");
  EXPECT_TRUE(span->GetAsVariant().IsNull());
  const TQXSQLTimeInterval none = span->GetAsSQLTimeInterval();
  EXPECT_EQ(std::memcmp(&none, &C_NullSQLTimeInterval, sizeof(none)), 0);

  span->SetAsString(u"3 04:05:06");
  const String text = u"a\U0001F600b";  // a character outside the basic plane: two code units
  notes->SetAsString(text);
  doc->SetAsVariant(Variant(String(u"<r/>")));
  EXPECT_EQ(span->GetAsString(), u"3 04:05:06");
  EXPECT_EQ(QXSQLTimeInterval2Str(QXVar2SQLTimeInterval(span->GetAsVariant())), u"3 04:05:06");
  const uint32_t days = span->GetAsSQLTimeInterval().Days;  // a packed record: read by value
  EXPECT_EQ(days, 3u);
  EXPECT_EQ(span->GetClassDesc(), u"(SQLTIMEINTERVAL)");
  EXPECT_EQ(notes->GetAsString(), text);
  EXPECT_EQ(notes->GetAsWideString(), text);
  EXPECT_EQ(notes->GetAsVariant().AsString(), text);
  EXPECT_EQ(notes->GetClassDesc(), u"(WIDEMEMO)");
  EXPECT_EQ(doc->GetAsString(), u"<r/>");
  EXPECT_EQ(doc->GetClassDesc(), u"(XML)");

  span->SetAsString(u"");
  EXPECT_TRUE(span->GetIsNull()) << "an empty text clears";
  span->SetAsSQLTimeInterval(QXStr2SQLTimeInterval(u"1 00:00:01"));
  ds.EndForceRow();

  // The row holds the wide text in characters.
  void* raw = nullptr;
  uint32_t len = 0;
  ASSERT_TRUE(row->GetData(1, TQXDatSRowVersion::rvDefault, raw, 0, len, false));
  EXPECT_EQ(len, 4u);
  EXPECT_EQ(std::memcmp(raw, text.data(), 8), 0);
  EXPECT_EQ(QXSQLTimeInterval2Str(QXVar2SQLTimeInterval(row->GetData(0))), u"1 00:00:01");
}

// A table whose memo is not fetched with its row; the source fills it on request.
struct TLazyMemo {
  TTableRef Table{NewTable(u"T", {{u"N", DT::dtInt32}, {u"Memo", DT::dtMemo}})};
  TTestDataSet DS;
  int Changes = 0;
  TLazyMemo() {
    for (int i = 1; i <= 2; ++i) {
      TQXDatSRow* row = Table->NewRow();
      row->SetData(0, Variant(i));
      row->SetFetched(1, false);
      Table->GetRows()->Add(row);
    }
    Table->AcceptChanges();
    DS.AttachTable(Table.Table, nullptr);
    DS.GetFetchOptions()->SetItems({TQXFetchItem::fiDetails, TQXFetchItem::fiMeta});
    DS.OnFetchRow = [](TQXDatSRow* ARow, int, TQXPhysFillRowOptions AOptions) {
      EXPECT_TRUE(AOptions.Contains(TQXPhysFillRowOption::foBlobs));
      TTestDataSet::FillRow(ARow, 1, Variant(String(u"memo ") + IntToStr(ARow->GetData(0).AsInteger())));
      ARow->SetFetched(1, true);
      return true;
    };
    DS.OnDataEvent = [this](TDataEvent AEvent, intptr_t) {
      if (AEvent == TDataEvent::deDataSetChange) ++Changes;
    };
  }
  TField* Memo() { return DS.FieldByName(u"Memo"); }
};

TEST(CompDataSetFields, BlobsNotFetchedWithTheRowComeWhenRead) {
  TLazyMemo s;
  s.DS.Open();
  s.Changes = 0;
  EXPECT_FALSE(s.Memo()->GetIsNull()) << "null is known once fetched";
  EXPECT_EQ(s.Memo()->GetAsString(), u"memo 1");
  EXPECT_EQ(s.DS.RowFetches, 1) << "fetched once";
  EXPECT_EQ(s.Changes, 0) << "no change event for a value being read";
  {
    std::unique_ptr<TCustomBlobStream> stream = s.DS.CreateBlobStream(s.Memo(), TBlobStreamMode::bmRead);
    EXPECT_EQ(stream->GetSize(), 6);
  }
  EXPECT_EQ(s.DS.RowFetches, 1);

  // Kept at hand, they stay when the row is left.
  s.DS.Next();
  s.DS.Prior();
  EXPECT_TRUE(s.Table->GetRows()->GetItemsI(0)->GetFetched(1));
  EXPECT_EQ(s.DS.RowFetches, 1);

  // Not cached, leaving the row drops its blobs: the row stays unchanged, and coming back
  // fetches them again.
  s.DS.GetFetchOptions()->SetCache({TQXFetchItem::fiDetails, TQXFetchItem::fiMeta});
  s.DS.Next();
  EXPECT_EQ(s.Memo()->GetAsString(), u"memo 2");
  EXPECT_FALSE(s.Table->GetRows()->GetItemsI(0)->GetFetched(1));
  EXPECT_EQ(s.Table->GetRows()->GetItemsI(0)->GetRowState(), TQXDatSRowState::rsUnchanged);
  s.DS.Prior();
  s.Changes = 0;
  EXPECT_EQ(s.Memo()->GetAsString(), u"memo 1");
  EXPECT_EQ(s.DS.RowFetches, 3);
  EXPECT_EQ(s.Changes, 0);
}

TEST(CompDataSetFields, ManualFetchingReadsUnfetchedBlobsEmpty) {
  TLazyMemo s;
  s.DS.GetFetchOptions()->SetMode(TQXFetchMode::fmManual);
  s.DS.Open();
  EXPECT_TRUE(s.Memo()->GetIsNull());
  EXPECT_EQ(s.Memo()->GetAsString(), u"");
  EXPECT_EQ(s.DS.RowFetches, 0);
}

// Writing streams: refused outside editing and on read-only fields with the host's errors; a
// value the dataset refuses keeps the old one, from a setter (raised) as from the stream's last
// try when it goes (shown).
TEST(CompDataSetFields, RefusedAndFailingBlobWrites) {
  TTableRef table(NewTable(u"T", {{u"Memo", DT::dtMemo}}));
  table->GetRows()->Add(TQXVariantArray{Variant(String(u"old"))});
  table->AcceptChanges();
  TTestDataSet ds;
  ds.AttachTable(table.Table, nullptr);
  ds.Open();
  TField* memo = ds.FieldByName(u"Memo");
  EXPECT_EQ(MessageOf([&] { ds.CreateBlobStream(memo, TBlobStreamMode::bmWrite); }), String(SNotEditing));
  {
    std::unique_ptr<TCustomBlobStream> reader = ds.CreateBlobStream(memo, TBlobStreamMode::bmRead);
    EXPECT_THROW(reader->Write("x", 1), EDatabaseError);
  }
  ds.Edit();
  memo->SetReadOnly(true);
  EXPECT_EQ(MessageOf([&] { ds.CreateBlobStream(memo, TBlobStreamMode::bmReadWrite); }),
            Format(SFieldReadOnly, {String(u"Memo")}));
  memo->SetReadOnly(false);

  memo->OnValidate = [](TField*) { throw EDatabaseError(u"refused"); };
  EXPECT_EQ(MessageOf([&] { memo->SetAsString(u"new"); }), u"refused");
  EXPECT_EQ(memo->GetAsString(), u"old");
  {
    TShownErrors shown;
    {
      std::unique_ptr<TCustomBlobStream> writer = ds.CreateBlobStream(memo, TBlobStreamMode::bmWrite);
      writer->Write("new", 3);
    }
    ASSERT_EQ(shown.Messages.size(), 1u);
    EXPECT_EQ(shown.Messages[0], u"refused");
  }
  EXPECT_EQ(memo->GetAsString(), u"old");
  memo->OnValidate = nullptr;
  memo->SetAsString(u"new");
  EXPECT_EQ(memo->GetAsString(), u"new");
  EXPECT_TRUE(static_cast<TBlobField*>(memo)->GetModified());
}

// A setter stores a blob's whole value as a write stream committed at once does: the same bytes
// (empty is a value, not null), the field marked modified, and the same refusals outside editing
// and on a read-only field. Texts of each size the setter encodes on the stack or not.
TEST(CompDataSetFields, BlobSettersStoreWhatACommittedStreamStores) {
  TTableRef table(NewTable(u"T", {{u"Memo", DT::dtMemo}, {u"Wide", DT::dtWideMemo}, {u"Bytes", DT::dtBlob}}));
  table->GetRows()->Add(TQXVariantArray{Variant(String(u"old")), Variant(String(u"old")), Variant(String(u"old"))});
  table->GetRows()->Add(TQXVariantArray{Variant(String(u"old")), Variant(String(u"old")), Variant(String(u"old"))});
  table->AcceptChanges();
  TTestDataSet ds;
  ds.AttachTable(table.Table, nullptr);
  ds.Open();
  const String astral = u"a\U0001F600b";
  const String texts[] = {u"", u"plain", astral, String(256, u'x'), String(256, u'\u00E9'), String(257, u'\u20AC'),
                          String(1000, u'y') + astral, String(1, u'\xD800') + u"lone"};
  for (const char16_t* name : {u"Memo", u"Wide", u"Bytes"}) {
    auto* field = static_cast<TBlobField*>(ds.FieldByName(name));
    EXPECT_EQ(MessageOf([&] { field->SetAsString(u"x"); }), String(SNotEditing)) << Utf8Encode(String(name));
    for (const String& text : texts) {
      SCOPED_TRACE(Utf8Encode(String(name) + u" " + IntToStr(static_cast<int>(text.size())) + u" units"));
      // Row 1 through a stream of the bytes the setter's field class makes, row 0 through the setter.
      ds.Last();
      ds.Edit();
      const AnsiString utf8 = Utf8Encode(text);
      const bool wide = String(name) == u"Wide";
      {
        std::unique_ptr<TCustomBlobStream> writer = ds.CreateBlobStream(field, TBlobStreamMode::bmWrite);
        if (wide)
          writer->WriteBuffer(text.data(), static_cast<int64_t>(text.size() * sizeof(char16_t)));
        else
          writer->WriteBuffer(utf8.data(), static_cast<int64_t>(utf8.size()));
      }
      const TBytes streamed = field->GetAsBytes();
      ds.Post();
      ds.First();
      ds.Edit();
      field->SetModified(false);
      field->SetAsString(text);
      EXPECT_TRUE(field->GetModified());
      EXPECT_FALSE(field->GetIsNull());
      EXPECT_EQ(field->GetAsBytes(), streamed);
      ds.Post();
    }
    ds.Edit();
    field->SetReadOnly(true);
    EXPECT_EQ(MessageOf([&] { field->SetAsString(u"x"); }), Format(SFieldReadOnly, {String(name)}));
    ds.GetUpdateOptions()->SetCheckReadOnly(false);
    field->SetAsString(u"allowed");
    EXPECT_EQ(field->GetAsString(), u"allowed");
    ds.GetUpdateOptions()->SetCheckReadOnly(true);
    field->SetReadOnly(false);
    ds.Cancel();
  }
}

// A value refreshed from the source replaces the row's; an unknown row is added, unchanged.
TEST(CompDataSetFields, RecordRefreshTakesTheSourcesValues) {
  TTableRef table(NewTable(u"T", {{u"N", DT::dtInt32}, {u"S", DT::dtAnsiString}}));
  for (int i = 1; i <= 3; ++i) table->GetRows()->Add(TQXVariantArray{Variant(i), Variant(String(u"old"))});
  table->AcceptChanges();
  TTestDataSet ds;
  ds.AttachTable(table.Table, nullptr);
  std::vector<TQXPhysFillRowOptions> requests;
  ds.OnFetchRow = [&](TQXDatSRow* ARow, int AColumn, TQXPhysFillRowOptions AOptions) {
    requests.push_back(AOptions);
    TTestDataSet::FillRow(ARow, 1, Variant(String(u"source ") + IntToStr(ARow->GetData(0).AsInteger())));
    return true;
  };
  ds.Open();
  ds.Next();
  ds.RefreshRecord(false);
  EXPECT_EQ(ds.FieldByName(u"S")->GetAsString(), u"source 2");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_FALSE(requests[0].Contains(TQXPhysFillRowOption::foClear));

  TQXDatSRow* added = ds.RefreshUnknownRecord(TQXVariantArray{Variant(9), Variant(String(u"given"))});
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1], (TQXPhysFillRowOptions{TQXPhysFillRowOption::foClear, TQXPhysFillRowOption::foUnkRec}));
  EXPECT_EQ(table->GetRows()->GetCount(), 4);
  EXPECT_EQ(added->GetRowState(), TQXDatSRowState::rsUnchanged);
  EXPECT_EQ(ds.FieldByName(u"N")->GetAsInteger(), 9) << "gone to";
  EXPECT_EQ(ds.FieldByName(u"S")->GetAsString(), u"source 9");
  EXPECT_FALSE(ds.IsForceRowMode());

  // A value the table refuses leaves no row behind.
  EXPECT_THROW(ds.RefreshUnknownRecord(TQXVariantArray{Variant(String(u"not a number"))}, false, false), Exception);
  EXPECT_EQ(table->GetRows()->GetCount(), 4);
}

}  // namespace
}  // namespace Quonix::Testing
