// Row values as variants: values outside a type's range and failed conversions refused with the
// previous value kept, the error texts, the conversions with rules of their own, the forms by
// key and column list; generated defaults, calculated columns and default expressions (through
// the stand-in evaluator), and the dumps.
#include <gtest/gtest.h>

#include "RtlBcd.h"
#include "RtlDateTime.h"
#include "RtlString.h"
#include "RtlVarCustom.h"
#include "uQXDatSManager_fixture.h"
#include "uQXStanUtil.h"

using namespace Quonix;
using namespace QuonixTest;
using enum TQXDataType;
using enum TQXDatSRowState;
using enum TQXDatSRowVersion;
using enum TQXDatSHandleMode;

namespace {

// A value written to a column of the type.
struct TValueCase {
  const char* Name;
  TQXDataType Type;
  Variant Value;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Refused values

TEST(DatSRowVariant, ValuesOutsideTheTypesRangeRaise43AndKeepThePreviousValue) {
  for (const TValueCase& c : {
           TValueCase{"300 into a byte", dtByte, Variant(300)},
           TValueCase{"-1 into a byte", dtByte, Variant(-1)},
           TValueCase{"'300' into a byte", dtByte, Variant(u"300")},
           TValueCase{"128 into a short int", dtSByte, Variant(128)},
           TValueCase{"-129 into a short int", dtSByte, Variant(-129)},
           TValueCase{"40000 into a small int", dtInt16, Variant(40000)},
           TValueCase{"65536 into a word", dtUInt16, Variant(65536)},
           TValueCase{"2^31 into an integer", dtInt32, Variant(int64_t{1} << 31)},
           TValueCase{"1e10 into an integer", dtInt32, Variant(1e10)},
           TValueCase{"-1 into a long word", dtUInt32, Variant(-1)},
           TValueCase{"2^32 into a long word", dtUInt32, Variant(int64_t{1} << 32)},
           TValueCase{"2^63 into an Int64", dtInt64, Variant(uint64_t{1} << 63)},
           TValueCase{"-1 into a UInt64", dtUInt64, Variant(-1)},
           TValueCase{"1e39 into a single", dtSingle, Variant(1e39)},
           TValueCase{"1e20 into a currency", dtCurrency, Variant(1e20)},
           TValueCase{"1e70 into a BCD", dtFmtBCD, Variant(1e70)},
       }) {
    SCOPED_TRACE(c.Name);
    auto table = OneColumn(c.Type);
    std::unique_ptr<TQXDatSRow> row(table->NewRow());
    row->SetData(0, Variant(1));
    const std::optional<TBytes> before = RawOf(row.get());
    EXPECT_EQ(CodeOf([&] { row->SetData(0, c.Value); }), 43);
    EXPECT_EQ(RawOf(row.get()), before);
  }
  auto table = OneColumn(dtByte);
  std::unique_ptr<TQXDatSRow> row(table->NewRow());
  EXPECT_EQ(MessageOf([&] { row->SetData(0, Variant(300)); }),
            u"[Quonix][DatS]-43. Value [300] is out of range of [Byte] data type");
}

TEST(DatSRowVariant, FailedConversionsRaise42WithTheValueAndThePlatformsMessage) {
  for (const TValueCase& c : {
           TValueCase{"text into an integer", dtInt32, Variant(u"abc")},
           TValueCase{"text into a BCD", dtFmtBCD, Variant(u"abc")},
           TValueCase{"text into a date-time", dtDateTime, Variant(u"not a date")},
           TValueCase{"text into a time stamp", dtDateTimeStamp, Variant(u"not a date")},
           TValueCase{"text into an interval", dtTimeIntervalDS, Variant(u"not an interval")},
           TValueCase{"text into a GUID", dtGUID, Variant(u"{not a guid}")},
           TValueCase{"an array into a double", dtDouble, VarArrayOf({Variant(1)})},
       }) {
    SCOPED_TRACE(c.Name);
    auto table = OneColumn(c.Type);
    std::unique_ptr<TQXDatSRow> row(table->NewRow());
    EXPECT_EQ(CodeOf([&] { row->SetData(0, c.Value); }), 42);
    EXPECT_TRUE(row->GetData(0).IsNull()) << "nothing stored";
  }
  auto table = OneColumn(dtInt32);
  std::unique_ptr<TQXDatSRow> row(table->NewRow());
  const String platform = MessageOf([] { (void)Variant(u"abc").AsInt64(); });
  ASSERT_FALSE(platform.empty());
  EXPECT_EQ(MessageOf([&] { row->SetData(0, Variant(u"abc")); }),
            u"[Quonix][DatS]-42. Assigning value [abc] is not compatible with column [V] data type.\r\n" + platform);
  EXPECT_NE(MessageOf([&] { row->SetData(0, VarArrayOf({Variant(1), Variant(2)})); }).find(u"value [<unknown>]"),
            String::npos)
      << "a value without a text";
}

TEST(DatSRowVariant, ErrorTextsOfTheRawForms) {
  auto table = std::make_unique<TQXDatSTable>(u"T");
  table->GetColumns()->Add(u"Id", dtInt32);
  table->GetColumns()->Add(u"Name", dtWideString)->SetSize(4);
  table->GetColumns()->Add(u"Kids", dtRowSetRef);
  table->GetColumns()->Add(u"One", dtRowRef);
  std::unique_ptr<TQXDatSRow> row(table->NewRow());
  const int64_t eight = 8;
  uint32_t len = 0;
  void* block = nullptr;
  EXPECT_EQ(MessageOf([&] { row->GetBlobData(row->GetBuffer(rvDefault), 0, len, block); }),
            u"[Quonix][DatS]-9. Column [Id] must have blob value");
  EXPECT_EQ(MessageOf([&] { row->SetData(0, &eight, 8); }),
            u"[Quonix][DatS]-10. Fixed length column [Id] data length mismatch.\r\nValue length - [8], column fixed "
            u"length - [4]");
  EXPECT_EQ(MessageOf([&] { row->SetData(1, u"abcde", 5); }),
            u"[Quonix][DatS]-32. Variable length column [Name] overflow.\r\nValue length - [5], column maximum length "
            u"- [4]");
  EXPECT_EQ(MessageOf([&] { row->SetData(2, &eight, 0); }),
            u"[Quonix][DatS]-22. Cannot read data from or write data to the invariant column [Kids].\r\nHint: use "
            u"properties and methods, like a NestedTable");
  // A reference column is null by its slot alone: a row set always holds its list, a row
  // reference to no row is null whatever its null bit says.
  row->SetData(2, nullptr, 0);
  EXPECT_EQ(CodeOf([&] { row->GetData(2); }), 22);
  row->SetData(3, nullptr, 0);
  EXPECT_TRUE(row->GetData(3).IsNull()) << "null changes nothing but the null bit";
  row->SetIsNull(row->GetBuffer(rvDefault), 3, false);
  EXPECT_TRUE(row->GetData(3).IsNull());
}

// ---------------------------------------------------------------------------------------------
// Conversions with rules of their own

TEST(DatSRowVariant, ConversionsWithRulesOfTheirOwn) {
  {
    auto table = OneColumn(dtGUID);
    std::unique_ptr<TQXDatSRow> row(table->NewRow());
    TBytes bytes(16);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 17);
    row->SetData(0, VarArrayFromBytes(bytes));
    EXPECT_EQ(RawOf(row.get()), bytes) << "a byte array as it is";
    bytes.pop_back();
    EXPECT_EQ(CodeOf([&] { row->SetData(0, VarArrayFromBytes(bytes)); }), 10);
  }
  {
    auto table = OneColumn(dtFmtBCD);
    std::unique_ptr<TQXDatSRow> row(table->NewRow());
    row->SetData(0, Variant(0.1));
    EXPECT_EQ(BcdToStr(VarToBcd(row->GetData(0)), u'.'), u"0.1") << "a double through its decimal text";
    row->SetData(0, Variant(u"12345678901234567890.123"));
    EXPECT_EQ(BcdToStr(VarToBcd(row->GetData(0)), u'.'), u"12345678901234567890.123");
  }
  {
    auto table = OneColumn(dtTime);
    std::unique_ptr<TQXDatSRow> row(table->NewRow());
    const int32_t zero = 0;
    row->SetData(0, &zero, sizeof zero);
    const Variant midnight = row->GetData(0);
    EXPECT_EQ(midnight.VarType(), VarSQLTimeStamp());
    EXPECT_TRUE(VarSameValue(midnight, VarSQLTimeStampCreate(QXTime2SQLTimeStamp(0))));
    const int32_t negative = -1000;
    row->SetData(0, &negative, sizeof negative);
    EXPECT_EQ(row->GetData(0).VarType(), varDate) << "a negative time as a date-time";
    row->SetData(0, Variant(TDateTime(EncodeDateTime(2024, 5, 6, 7, 8, 9, 10))));
    const int32_t timeOfDay = 7 * 3600000 + 8 * 60000 + 9 * 1000 + 10;
    EXPECT_EQ(RawOf(row.get()), Raw(timeOfDay)) << "the time of day of a date-time";
  }
  {
    auto table = OneColumn(dtDateTime);
    std::unique_ptr<TQXDatSRow> row(table->NewRow());
    const TDateTime written = EncodeDateTime(2024, 5, 6, 7, 8, 9, 10).Value + 0.4 / MSecsPerDay;
    row->SetData(0, Variant(written));
    double stored;
    std::memcpy(&stored, RawOf(row.get())->data(), sizeof stored);
    EXPECT_EQ(stored, QXDateTime2MSecs(EncodeDateTime(2024, 5, 6, 7, 8, 9, 10))) << "whole milliseconds";
  }
  {
    auto table = OneColumn(dtBoolean);
    std::unique_ptr<TQXDatSRow> row(table->NewRow());
    const uint16_t allBits = 0xFFFF;
    row->SetData(0, &allBits, sizeof allBits);
    EXPECT_EQ(RawOf(row.get()), (TBytes{1, 0})) << "true is kept as 1";
    row->SetData(0, Variant(5));
    EXPECT_EQ(RawOf(row.get()), (TBytes{1, 0}));
  }
  {
    auto table = OneColumn(dtAnsiString, 10);
    std::unique_ptr<TQXDatSRow> row(table->NewRow());
    row->SetData(0, Variant(u"\u00e4"));
    EXPECT_EQ(RawOf(row.get()), (TBytes{0xC3, 0xA4})) << "wide text as UTF-8";
    row->SetData(0, VarArrayOf({Variant(65), Variant(66)}));
    EXPECT_EQ(RawOf(row.get()), (TBytes{'A', 'B'})) << "an array's elements as bytes";
  }
  {
    auto table = OneColumn(dtWideString, 10);
    std::unique_ptr<TQXDatSRow> row(table->NewRow());
    row->SetData(0, Variant(42));
    EXPECT_EQ(row->GetData(0).AsString(), u"42");
  }
  {
    auto table = OneColumn(dtObject);
    std::unique_ptr<TQXDatSRow> row(table->NewRow());
    row->SetData(0, Variant(42));
    EXPECT_TRUE(row->GetData(0).IsNull()) << "only an interface is an object";
  }
}

// ---------------------------------------------------------------------------------------------
// Forms by key and column list

TEST(DatSRowVariant, ValuesByKeyAndByColumnList) {
  auto table = std::make_unique<TQXDatSTable>(u"T");
  table->GetColumns()->Add(u"A", dtInt32);
  table->GetColumns()->Add(u"B", dtWideString)->SetSize(10);
  table->GetColumns()->Add(u"C", dtInt64);
  std::unique_ptr<TQXDatSRow> row(table->NewRow());

  row->SetValues(u"A;C", VarArrayOf({Variant(5), Variant(6)}));
  row->SetValues(u"b", Variant(u"x"));
  const Variant both = row->GetValues(u"A; B");
  ASSERT_TRUE(VarIsArray(both));
  EXPECT_EQ(VarArrayLowBound(both, 1), 0);
  EXPECT_EQ(VarArrayHighBound(both, 1), 1);
  EXPECT_EQ(VarArrayGet(both, 0).AsInteger(), 5);
  EXPECT_EQ(VarArrayGet(both, 1).AsString(), u"x");
  EXPECT_EQ(row->GetValues(u"C").AsInteger(), 6) << "one name: the plain value";

  row->SetValues(TQXVariantArray{Variant(7), Variant(), Variant::Null()});
  EXPECT_EQ(row->GetDataI(0).AsInteger(), 7);
  EXPECT_EQ(row->GetDataI(1).AsString(), u"x") << "an Empty element is skipped";
  EXPECT_TRUE(row->GetDataI(2).IsNull()) << "a Null element is written";

  EXPECT_EQ(row->GetDataV(Variant(1)).AsString(), u"x");
  EXPECT_EQ(row->GetDataV(Variant(0.0)).AsInteger(), 7);
  EXPECT_EQ(row->GetDataV(Variant(u"a")).AsInteger(), 7);
  EXPECT_TRUE(row->GetDataV(Variant(true)).IsEmpty()) << "no such key";
  row->SetDataV(Variant(int16_t{2}), Variant(8));
  row->SetDataV(Variant(AnsiString("B")), Variant(u"y"));
  row->SetDataV(Variant(true), Variant(9));
  EXPECT_EQ(row->GetDataO(table->GetColumns()->GetItemsI(2)).AsInteger(), 8);
  EXPECT_EQ(row->GetDataS(u"B").AsString(), u"y");

  EXPECT_EQ(row->GetAsString(u"A"), u"7");
  row->SetAsString(u"C", u"12");
  EXPECT_EQ(row->GetDataI(2).AsInteger(), 12);
  row->SetDataS(u"C", Variant::Null());
  EXPECT_EQ(row->GetAsString(u"C"), u"") << "null as an empty text";
  EXPECT_EQ(CodeOf([&] { row->GetDataS(u"Missing"); }), 2);
  EXPECT_EQ(CodeOf([&] { row->SetValues(u"A;Missing", VarArrayOf({Variant(1), Variant(2)})); }), 2);
}

// ---------------------------------------------------------------------------------------------
// Defaults

TEST(DatSRowVariant, AutoIncrementColumnsTakeTheirCountersInRange) {
  struct Case {
    const char* Name;
    TQXDataType Type;
    int Seed, Step;
    std::vector<TBytes> Values;  // of the first rows; then error 43 when the column's range ends
    bool Ends;
  };
  for (const Case& c : {
           Case{"Int32", dtInt32, 1, 1, {Raw(int32_t{1}), Raw(int32_t{2}), Raw(int32_t{3})}, false},
           Case{"Int64 by 5", dtInt64, 10, 5, {Raw(int64_t{10}), Raw(int64_t{15})}, false},
           Case{"Byte to its end", dtByte, 254, 1, {Raw(uint8_t{254}), Raw(uint8_t{255})}, true},
           Case{"SByte down to its end", dtSByte, -127, -1, {Raw(int8_t{-127}), Raw(int8_t{-128})}, true},
           Case{"UInt32 placeholders of the server", dtUInt32, -1, -1,
                {Raw(uint32_t{4294967295}), Raw(uint32_t{4294967294})}, false},
           Case{"Double", dtDouble, 1, 1, {Raw(1.0), Raw(2.0)}, false},
           Case{"FmtBCD", dtFmtBCD, 3, 1, {Raw(StrToBcd(u"3", u'.')), Raw(StrToBcd(u"4", u'.'))}, false},
       }) {
    SCOPED_TRACE(c.Name);
    auto table = std::make_unique<TQXDatSTable>(u"T");
    TQXDatSColumn* column = table->GetColumns()->Add(u"Id", c.Type);
    column->SetAutoIncrement(true);
    column->SetAutoIncrementSeed(c.Seed);
    column->SetAutoIncrementStep(c.Step);
    column->SetReadOnly(true);
    for (const TBytes& expected : c.Values) {
      std::unique_ptr<TQXDatSRow> row(table->NewRow());
      EXPECT_EQ(RawOf(row.get()), expected);
      EXPECT_EQ(row->GetRowState(), rsDetached) << "the initialising state is over";
    }
    if (!c.Ends) continue;
    const int64_t last = table->GetColumns()->GetCurrValues(0);
    EXPECT_EQ(CodeOf([&] { delete table->NewRow(); }), 43);
    EXPECT_EQ(CodeOf([&] { delete table->NewRow(); }), 43);
    EXPECT_EQ(table->GetColumns()->GetCurrValues(0), last) << "a refused value does not move the counter";
  }

  auto table = OneColumn(dtInt32);
  table->GetColumns()->GetItemsI(0)->SetAutoIncrement(true);
  TQXDatSLoadState state;
  table->BeginLoadData(state, lmFetching);
  std::unique_ptr<TQXDatSRow> fetched(table->NewRow(true));
  table->EndLoadData(state);
  EXPECT_TRUE(fetched->GetData(0).IsNull()) << "fetched rows take no defaults";
  EXPECT_EQ(table->GetColumns()->GetCurrValues(0), 0);
}

// ---------------------------------------------------------------------------------------------
// Calculated columns

namespace {

// Records the row's states while the calculate event runs, and writes a read-only column there.
struct TCalcHandler {
  std::vector<std::pair<TQXDatSRowState, TQXDatSRowState>> States;
  void Calc(TQXDatSRow* ARow) {
    States.emplace_back(ARow->GetRowState(), ARow->GetRowPriorState());
    const Variant total = ARow->GetDataS(u"Total");
    ARow->SetDataS(u"Note", total.IsNull() ? Variant::Null() : Variant(u"total " + total.AsString()));
  }
};

}  // namespace

TEST(DatSRowVariant, CalculatedColumnsAndDefaultExpressions) {
  auto table = std::make_unique<TQXDatSTable>(u"T");
  TQXDatSColumnList* columns = table->GetColumns();
  columns->Add(u"Qty", dtInt32);
  columns->Add(u"Price", dtInt32);
  columns->Add(u"Total", dtInt32, u"Qty * Price");
  TQXDatSColumn* label = columns->Add(u"Label", dtWideString);
  label->SetSize(20);
  label->SetSourceID(1);  // a database column: its expression is the default of new rows
  label->SetExpression(u"'new'");
  columns->Add(u"Note", dtWideString)->SetSize(30);
  columns->GetItemsI(4)->SetReadOnly(true);
  TCalcHandler handler;
  columns->SetOnCalcColumns(TQXDatSColumnsCalculateEvent(&handler, &TCalcHandler::Calc));
  EXPECT_TRUE(columns->GetItemsI(2)->GetReadOnly());
  EXPECT_FALSE(label->GetReadOnly());

  TQXDatSRow* row = table->NewRow();
  EXPECT_EQ(row->GetDataS(u"Label").AsString(), u"new");
  EXPECT_TRUE(handler.States.empty()) << "defaults run the expressions, not the calculate event";
  row->SetDataS(u"Qty", Variant(3));
  row->SetDataS(u"Price", Variant(4));
  row->SetDataS(u"Label", Variant(u"mine"));
  table->GetRows()->Add(row);
  EXPECT_EQ(row->GetDataS(u"Total").AsInteger(), 12);
  EXPECT_EQ(row->GetDataS(u"Label").AsString(), u"mine") << "a default is not calculated again";
  EXPECT_EQ(row->GetDataS(u"Note").AsString(), u"total 12");
  ASSERT_EQ(handler.States.size(), 1u);
  EXPECT_EQ(handler.States[0], std::make_pair(rsCalculating, rsInserted));
  EXPECT_EQ(row->GetRowState(), rsInserted);

  row->BeginEdit();
  row->SetDataS(u"Qty", Variant(5));
  row->EndEdit();
  EXPECT_EQ(row->GetDataS(u"Total").AsInteger(), 20);
  EXPECT_EQ(row->GetDataS(u"Note").AsString(), u"total 20");
  EXPECT_EQ(handler.States.back(), std::make_pair(rsCalculating, rsInserted));
  EXPECT_EQ(CodeOf([&] {
              row->BeginEdit();
              row->SetDataS(u"Total", Variant(1));
            }),
            12)
      << "a calculated column is read-only outside the calculation";
  row->CancelEdit();
}

TEST(DatSRowVariant, AFailedCalculationLeavesStateAndDataSourceAsTheyWere) {
  auto table = std::make_unique<TQXDatSTable>(u"T");
  table->GetColumns()->Add(u"Qty", dtInt32);
  table->GetColumns()->Add(u"Small", dtByte, u"Qty * 100");
  std::unique_ptr<TQXDatSRow> row(table->NewRow());
  row->SetData(0, Variant(3));
  EXPECT_EQ(CodeOf([&] { row->CalculateColumns(false); }), 43) << "300 does not fit a byte";
  EXPECT_EQ(row->GetRowState(), rsDetached);
  EXPECT_TRUE(row->GetData(1).IsNull());
  const IPtr<IQXStanExpressionEvaluator> evaluator = table->GetColumns()->GetItemsI(1)->GetEvaluator();
  EXPECT_EQ(evaluator->GetDataSource()->GetPosition(), nullptr);
  row->SetData(0, Variant(2));
  row->CalculateColumns(false);
  EXPECT_EQ(row->GetData(1).AsInteger(), 200);
}

// ---------------------------------------------------------------------------------------------
// Dumps

TEST(DatSRowVariant, DumpsShowNamesValuesAndNulls) {
  auto table = std::make_unique<TQXDatSTable>(u"Orders");
  TQXDatSColumnList* columns = table->GetColumns();
  columns->Add(u"Id", dtInt32);
  columns->Add(u"Name", dtWideString)->SetSize(10);
  columns->Add(u"Stamp", dtDateTime);
  columns->Add(u"At", dtTime);
  columns->Add(u"Note", dtMemo);
  columns->Add(u"Bytes", dtByteString)->SetSize(4);
  columns->Add(u"Kids", dtRowSetRef);
  std::unique_ptr<TQXDatSRow> row(table->NewRow());
  row->SetData(0, Variant(7));
  row->SetData(1, Variant(u"abc"));
  row->SetData(2, Variant(EncodeDateTime(2024, 2, 29, 13, 14, 15, 16)));
  const int32_t at = 45296000;
  row->SetData(3, &at, sizeof at);
  row->SetData(5, "\x0a\xff", 2);
  const String time = TimeToStr(QXTime2DateTime(at));
  EXPECT_EQ(row->DumpRow(true), u"Orders: Id: 7; Name: abc; Stamp: 2024-02-29 13:14:15.016; At: " + time +
                                    u"; Note: <null>; Bytes: 0AFF; Kids: <rowset>");
  EXPECT_EQ(row->DumpRow(false), u"7; abc; 2024-02-29 13:14:15.016; " + time + u"; <null>; 0AFF; <rowset>");
  EXPECT_EQ(row->DumpCol(0, false, rvOriginal), u"<null>") << "a version without a buffer";
}
