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
  // Goes into the failure trace, so a failing row of a case table can be told from its neighbours.
  const char* Name;
  TQXDataType Type;
  Variant Value;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Refused values

TEST(DatSRowVariant, ValuesOutsideTheTypesRangeRaise43AndKeepThePreviousValue) {
  // The integer cases sit at or past an end of the type. A short int holds -128 to 127, so 128 and
  // -129 are the first values beyond it; a word ends at 65535, an integer at 2^31 - 1. The text
  // '300' shows that a value which converts well is still checked against the range afterwards.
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
    // A fresh table and row per case, so that one refused write cannot influence the next case.
    auto table = OneColumn(c.Type);
    std::unique_ptr<TQXDatSRow> row(table->NewRow());
    // 1 fits every type in the list, so the row holds real bytes before the bad write; a write
    // that cleared or half filled the slot would show.
    row->SetData(0, Variant(1));
    // The stored bytes are compared rather than a value read back, because a conversion on reading
    // could hide a changed slot.
    const std::optional<TBytes> before = RawOf(row.get());
    EXPECT_EQ(CodeOf([&] { row->SetData(0, c.Value); }), 43);
    EXPECT_EQ(RawOf(row.get()), before);
  }
  auto table = OneColumn(dtByte);
  std::unique_ptr<TQXDatSRow> row(table->NewRow());
  // The message carries the value's text and the name of the data type, but not the column's name,
  // unlike the text of error 42 below.
  EXPECT_EQ(MessageOf([&] { row->SetData(0, Variant(300)); }),
            u"[Quonix][DatS]-43. Value [300] is out of range of [Byte] data type");
}

// Error 42 stands for a value that cannot be converted at all, in contrast to 43, where the
// conversion works and the result does not fit. The first part checks the code for several types,
// the second the exact text.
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
    // The row is new and its column still null, so the null read on the next line proves that the
    // failed conversion left no partial value.
    EXPECT_EQ(CodeOf([&] { row->SetData(0, c.Value); }), 42);
    EXPECT_TRUE(row->GetData(0).IsNull()) << "nothing stored";
  }
  auto table = OneColumn(dtInt32);
  std::unique_ptr<TQXDatSRow> row(table->NewRow());
  // The platform's wording is taken at run time from the same failing conversion instead of being
  // written out, so the expected text below follows whatever the runtime says.
  const String platform = MessageOf([] { (void)Variant(u"abc").AsInt64(); });
  // With an empty platform text the comparison below would no longer prove that the message is
  // passed on, so the test stops here.
  ASSERT_FALSE(platform.empty());
  EXPECT_EQ(MessageOf([&] { row->SetData(0, Variant(u"abc")); }),
            u"[Quonix][DatS]-42. Assigning value [abc] is not compatible with column [V] data type.\r\n" + platform);
  // An array has no text form, so the message shows a placeholder for it. Only that part is
  // searched for, as the rest of the text was compared in full above.
  EXPECT_NE(MessageOf([&] { row->SetData(0, VarArrayOf({Variant(1), Variant(2)})); }).find(u"value [<unknown>]"),
            String::npos)
      << "a value without a text";
}

// Goes through the raw forms, which take a pointer and a length instead of a variant, and checks
// the full text of each refusal. The columns' positions 0 to 3 are used below in the order in
// which they are added.
TEST(DatSRowVariant, ErrorTextsOfTheRawForms) {
  auto table = std::make_unique<TQXDatSTable>(u"T");
  table->GetColumns()->Add(u"Id", dtInt32);
  // The size counts characters: the five characters written below exceed it by one.
  table->GetColumns()->Add(u"Name", dtWideString)->SetSize(4);
  table->GetColumns()->Add(u"Kids", dtRowSetRef);
  table->GetColumns()->Add(u"One", dtRowRef);
  std::unique_ptr<TQXDatSRow> row(table->NewRow());
  // An eight-byte integer, so handing it with its true length to the four-byte Id column gives the
  // length mismatch; the row set column below gets the same pointer with length 0.
  const int64_t eight = 8;
  uint32_t len = 0;
  void* block = nullptr;
  EXPECT_EQ(MessageOf([&] { row->GetBlobData(row->GetBuffer(rvDefault), 0, len, block); }),
            u"[Quonix][DatS]-9. Column [Id] must have blob value");
  EXPECT_EQ(MessageOf([&] { row->SetData(0, &eight, 8); }),
            u"[Quonix][DatS]-10. Fixed length column [Id] data length mismatch.\r\nValue length - [8], column fixed "
            u"length - [4]");
  // The length passed and the one shown in the message are characters, not bytes: the text is five
  // characters but ten bytes of UTF-16.
  EXPECT_EQ(MessageOf([&] { row->SetData(1, u"abcde", 5); }),
            u"[Quonix][DatS]-32. Variable length column [Name] overflow.\r\nValue length - [5], column maximum length "
            u"- [4]");
  // The refusal comes from the column's type: even a length of 0 with a pointer that is not null
  // is not accepted.
  EXPECT_EQ(MessageOf([&] { row->SetData(2, &eight, 0); }),
            u"[Quonix][DatS]-22. Cannot read data from or write data to the invariant column [Kids].\r\nHint: use "
            u"properties and methods, like a NestedTable");
  // A reference column is null by its slot alone: a row set always holds its list, a row
  // reference to no row is null whatever its null bit says.
  row->SetData(2, nullptr, 0);
  // Since the row set column is not null even after a null was written, reading it as a variant
  // raises the error for such columns instead of giving Null.
  EXPECT_EQ(CodeOf([&] { row->GetData(2); }), 22);
  row->SetData(3, nullptr, 0);
  EXPECT_TRUE(row->GetData(3).IsNull()) << "null changes nothing but the null bit";
  // Clears the null bit by hand while the slot still refers to no row. The read that follows must
  // go by the slot, or it would hand out a reference to nothing.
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
    // Gives 0x00, 0x11, 0x22 up to 15 * 17 = 255 = 0xFF. All sixteen bytes differ, so any
    // reordering of the GUID's parts would be noticed.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 17);
    row->SetData(0, VarArrayFromBytes(bytes));
    EXPECT_EQ(RawOf(row.get()), bytes) << "a byte array as it is";
    // With 15 bytes left the array no longer fills the slot. The error is 10, the length mismatch
    // of fixed columns, not the conversion error 42.
    bytes.pop_back();
    EXPECT_EQ(CodeOf([&] { row->SetData(0, VarArrayFromBytes(bytes)); }), 10);
  }
  {
    auto table = OneColumn(dtFmtBCD);
    std::unique_ptr<TQXDatSRow> row(table->NewRow());
    // 0.1 has no exact binary form; converting its bits would give a long tail of digits such as
    // 0.1000000000000000055.
    row->SetData(0, Variant(0.1));
    EXPECT_EQ(BcdToStr(VarToBcd(row->GetData(0)), u'.'), u"0.1") << "a double through its decimal text";
    // 23 significant digits, more than a double can hold, so the text must reach the BCD without
    // passing through one.
    row->SetData(0, Variant(u"12345678901234567890.123"));
    EXPECT_EQ(BcdToStr(VarToBcd(row->GetData(0)), u'.'), u"12345678901234567890.123");
  }
  {
    auto table = OneColumn(dtTime);
    std::unique_ptr<TQXDatSRow> row(table->NewRow());
    // The raw form of a time is a 32-bit count of milliseconds since midnight, so 0 is midnight
    // and must read as a value, not as null.
    const int32_t zero = 0;
    row->SetData(0, &zero, sizeof zero);
    const Variant midnight = row->GetData(0);
    EXPECT_EQ(midnight.VarType(), VarSQLTimeStamp());
    EXPECT_TRUE(VarSameValue(midnight, VarSQLTimeStampCreate(QXTime2SQLTimeStamp(0))));
    // One second before midnight. A time stamp has no negative time of day, so the read falls back
    // to another variant kind.
    const int32_t negative = -1000;
    row->SetData(0, &negative, sizeof negative);
    EXPECT_EQ(row->GetData(0).VarType(), varDate) << "a negative time as a date-time";
    row->SetData(0, Variant(TDateTime(EncodeDateTime(2024, 5, 6, 7, 8, 9, 10))));
    // 25200000 + 480000 + 9000 + 10 = 25689010 milliseconds; the date 2024-05-06 leaves no trace
    // in the stored value.
    const int32_t timeOfDay = 7 * 3600000 + 8 * 60000 + 9 * 1000 + 10;
    EXPECT_EQ(RawOf(row.get()), Raw(timeOfDay)) << "the time of day of a date-time";
  }
  {
    auto table = OneColumn(dtDateTime);
    std::unique_ptr<TQXDatSRow> row(table->NewRow());
    // A date-time counts days, so 0.4 / MSecsPerDay adds four tenths of a millisecond, which must
    // be gone after storing.
    const TDateTime written = EncodeDateTime(2024, 5, 6, 7, 8, 9, 10).Value + 0.4 / MSecsPerDay;
    row->SetData(0, Variant(written));
    double stored;
    // The column keeps a date-time as a double of milliseconds, so its eight bytes are copied into
    // one for the comparison.
    std::memcpy(&stored, RawOf(row.get())->data(), sizeof stored);
    EXPECT_EQ(stored, QXDateTime2MSecs(EncodeDateTime(2024, 5, 6, 7, 8, 9, 10))) << "whole milliseconds";
  }
  {
    auto table = OneColumn(dtBoolean);
    std::unique_ptr<TQXDatSRow> row(table->NewRow());
    // Sixteen bits, the width of a boolean slot. Any non-zero pattern means true and is brought to
    // 1 on writing, so stored booleans can be compared byte by byte.
    const uint16_t allBits = 0xFFFF;
    row->SetData(0, &allBits, sizeof allBits);
    EXPECT_EQ(RawOf(row.get()), (TBytes{1, 0})) << "true is kept as 1";
    row->SetData(0, Variant(5));
    EXPECT_EQ(RawOf(row.get()), (TBytes{1, 0}));
  }
  {
    auto table = OneColumn(dtAnsiString, 10);
    std::unique_ptr<TQXDatSRow> row(table->NewRow());
    // One character outside ASCII becomes two bytes, so lengths in this column count bytes of
    // UTF-8, not characters.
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
    // The write raises nothing and the column stays null, which differs from the other types,
    // where an unsuitable value gives error 42.
    row->SetData(0, Variant(42));
    EXPECT_TRUE(row->GetData(0).IsNull()) << "only an interface is an object";
  }
}

// ---------------------------------------------------------------------------------------------
// Fixed-size values through the versions

// One column per fixed-size type: a fetched row (A), modified (B), then under an open edit (C).
// Every version of each state reads the value it was given, of the kind the type reads as, and
// null where the version has no buffer or holds null.
TEST(DatSRowVariant, FixedSizeValuesReadTheirVersionInEveryState) {
  // A, B and C are the values of three successive states of the same column. A later check picks
  // one of them through a pointer to member, so one set of loops serves all states.
  struct TFixedCase {
    TQXDataType Type;
    Variant A, B, C;
    // The kind a read must give, which need not be the written one's name: a single column reads
    // as a double.
    TVarType Kind;
  };
  // The moment passes through whole milliseconds and back, as it does in the column, so that the
  // expected double equals the one read to the last bit.
  const auto stamp = [](int AMSec) {
    return Variant(QXMSecs2DateTime(QXDateTime2MSecs(EncodeDateTime(2024, 2, 29, 13, 14, 15, AMSec))));
  };
  // Many values sit where a mix-up of width or sign would show: 4000000000 is above the signed
  // 32-bit range, INT32_MIN and UINT64_MAX are ends. The single values 1.5, -2.5 and 0.25 are
  // exact in binary, so no rounding disturbs the comparison.
  const TFixedCase cases[] = {
      {dtBoolean, Variant(true), Variant(false), Variant(true), varBoolean},
      {dtSByte, Variant(int8_t{-5}), Variant(int8_t{6}), Variant(int8_t{-7}), varShortInt},
      {dtInt16, Variant(int16_t{-300}), Variant(int16_t{301}), Variant(int16_t{-302}), varSmallint},
      {dtInt32, Variant(100000), Variant(-100001), Variant(INT32_MIN), varInteger},
      {dtInt64, Variant(int64_t{1} << 40), Variant(-(int64_t{1} << 41)), Variant(INT64_MAX), varInt64},
      {dtByte, Variant(uint8_t{200}), Variant(uint8_t{0}), Variant(uint8_t{255}), varByte},
      {dtUInt16, Variant(uint16_t{60000}), Variant(uint16_t{1}), Variant(uint16_t{65535}), varWord},
      {dtUInt32, Variant(uint32_t{4000000000}), Variant(uint32_t{2}), Variant(UINT32_MAX), varLongWord},
      {dtUInt64, Variant((uint64_t{1} << 63) + 5), Variant(uint64_t{3}), Variant(UINT64_MAX), varUInt64},
      {dtSingle, Variant(1.5), Variant(-2.5), Variant(0.25), varDouble},
      {dtDouble, Variant(2.25), Variant(-1e300), Variant(0.1), varDouble},
      {dtCurrency, Variant(Currency::FromRaw(123456)), Variant(Currency::FromRaw(-1)), Variant(Currency::FromRaw(INT64_MAX)),
       varCurrency},
      {dtDateTime, stamp(16), stamp(17), stamp(999), varDate},
  };
  auto table = std::make_unique<TQXDatSTable>(u"T");
  // Columns are added in the order of the cases, so column i belongs to cases[i] everywhere below.
  for (const TFixedCase& c : cases) table->GetColumns()->Add(u"C" + IntToStr(table->GetColumns()->GetCount()), c.Type);
  const int count = table->GetColumns()->GetCount();
  const auto writeAll = [&](TQXDatSRow* ARow, Variant TFixedCase::*AValue) {
    for (int i = 0; i < count; ++i) ARow->SetData(i, cases[i].*AValue);
  };
  TQXDatSLoadState load;
  table->BeginLoadData(load, lmFetching);
  TQXDatSRow* row = table->NewRow(false);
  writeAll(row, &TFixedCase::A);
  table->GetRows()->Add(row);
  table->EndLoadData(load);

  using TExpected = std::pair<TQXDatSRowVersion, Variant TFixedCase::*>;  // nil: null
  // Checks all columns for each listed version. A null member pointer stands for a version that
  // must read as null, whether its buffer is absent or holds a null; reading a version without a
  // buffer does not raise.
  const auto expect = [&](const char* AState, std::initializer_list<TExpected> AVersions) {
    for (const auto& [version, value] : AVersions)
      for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(std::string(AState) + ", version " + std::to_string(Ord(version)) + ", column " + std::to_string(i));
        const Variant read = row->GetData(i, version);
        if (value == nullptr) {
          EXPECT_TRUE(read.IsNull()) << StringToUtf8(VarToStr(read));
          continue;
        }
        // The kind is checked on its own, since two variants of different kinds can still hold the
        // same value.
        EXPECT_EQ(read.VarType(), cases[i].Kind);
        EXPECT_TRUE(VarSameValue(read, cases[i].*value)) << StringToUtf8(VarToStr(read));
      }
  };
  const auto A = &TFixedCase::A, B = &TFixedCase::B, C = &TFixedCase::C;
  expect("unchanged", {{rvDefault, A}, {rvCurrent, A}, {rvOriginal, A}, {rvPrevious, A}, {rvProposed, nullptr}});
  row->BeginEdit();
  writeAll(row, B);
  row->EndEdit();
  ASSERT_EQ(row->GetRowState(), rsModified);
  // Once the edit has ended there are two buffers left, so the previous values are the original
  // ones again.
  expect("modified", {{rvDefault, B}, {rvCurrent, B}, {rvOriginal, A}, {rvPrevious, A}, {rvProposed, nullptr}});
  row->BeginEdit();
  writeAll(row, C);
  // An open edit's current values are the proposed ones; the previous ones are those it began from.
  expect("editing", {{rvDefault, C}, {rvProposed, C}, {rvCurrent, C}, {rvOriginal, A}, {rvPrevious, B}});
  // The nulls go to the proposed buffer alone; the original and previous values in the next check
  // must not follow them.
  for (int i = 0; i < count; ++i) row->SetData(i, Variant::Null());
  expect("editing to null", {{rvDefault, nullptr}, {rvCurrent, nullptr}, {rvOriginal, A}, {rvPrevious, B}});
  row->CancelEdit();
  row->Delete();
  ASSERT_EQ(row->GetRowState(), rsDeleted);
  // Without a current buffer the default version falls back to the original, A, while the values
  // replaced by the deletion can still be read as the previous ones, B.
  expect("deleted", {{rvDefault, A}, {rvOriginal, A}, {rvPrevious, B}, {rvCurrent, nullptr}});
}

// A variant of the column's own kind is stored as it is; any other kind is converted, negative
// and fractional values too (never its bytes taken as the column's).
TEST(DatSRowVariant, OwnKindsAreStoredAsTheyAreOtherKindsConverted) {
  // Each case writes one value and names the one expected back, with its kind. Currency raw values
  // count ten-thousandths, so -2 becomes -20000 and 1.25 becomes 12500. Copying the four bytes of
  // the Int32 -7 into an Int64 without its sign would give 4294967289, which is the mistake the
  // negative values would expose.
  const struct {
    const char* Name;
    TQXDataType Type;
    Variant Written, Read;
  } cases[] = {
      {"own Int64", dtInt64, Variant(int64_t{-7}), Variant(int64_t{-7})},
      {"Int32 into Int64", dtInt64, Variant(-7), Variant(int64_t{-7})},
      {"Int64 into Int32", dtInt32, Variant(int64_t{-7}), Variant(-7)},
      {"own Int32", dtInt32, Variant(-7), Variant(-7)},
      {"Int32 into Int16", dtInt16, Variant(-300), Variant(int16_t{-300})},
      {"text into Int16", dtInt16, Variant(u"12"), Variant(int16_t{12})},
      {"own Double", dtDouble, Variant(-0.5), Variant(-0.5)},
      {"Int32 into Double", dtDouble, Variant(-3), Variant(-3.0)},
      {"Single into Double", dtDouble, Variant(1.5f), Variant(1.5)},
      {"Int64 into Currency", dtCurrency, Variant(int64_t{-2}), Variant(Currency::FromRaw(-20000))},
      {"Double into Currency", dtCurrency, Variant(1.25), Variant(Currency::FromRaw(12500))},
      {"own Currency", dtCurrency, Variant(Currency::FromRaw(-3)), Variant(Currency::FromRaw(-3))},
      {"Int32 into Boolean", dtBoolean, Variant(0), Variant(false)},
      {"own Boolean", dtBoolean, Variant(true), Variant(true)},
      {"Int64 into UInt64", dtUInt64, Variant(int64_t{5}), Variant(uint64_t{5})},
      {"own UInt32", dtUInt32, Variant(UINT32_MAX), Variant(UINT32_MAX)},
      {"own SByte", dtSByte, Variant(int8_t{-128}), Variant(int8_t{-128})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto table = OneColumn(c.Type);
    TQXDatSRow* row = Insert(*table, 1);
    row->BeginEdit();
    row->SetData(0, c.Written);
    row->EndEdit();
    const Variant read = row->GetData(0);
    EXPECT_EQ(read.VarType(), c.Read.VarType());
    EXPECT_TRUE(VarSameValue(read, c.Read)) << StringToUtf8(VarToStr(read));
  }
}

// A column check reads the value under check, not the one in the buffer, whatever way it is read.
TEST(DatSRowVariant, AColumnCheckReadsTheCandidateOfEveryFixedSizeType) {
  for (const TQXDataType type : {dtInt16, dtInt32, dtInt64, dtDouble, dtCurrency, dtByte, dtDateTime}) {
    SCOPED_TRACE(Ord(type));
    auto table = OneColumn(type);
    // The check runs at the write itself and not at the end of the edit. V is the name of the
    // column made by OneColumn.
    table->GetConstraints()->AddChk(u"Small", u"V IS NULL OR V < 50", u"too large", TQXDatSCheckTime::ctAtColumnChange);
    // Date-times are compared as day numbers, so day 1 and day 60 lie on the two sides of the same
    // limit of 50.
    const bool date = type == dtDateTime;
    const Variant small = date ? Variant(TDateTime(1.0)) : Variant(1);
    const Variant large = date ? Variant(TDateTime(60.0)) : Variant(60);
    TQXDatSRow* row = Insert(*table, 0);
    row->BeginEdit();
    row->SetData(0, small);
    // The buffer holds the small value, which satisfies the check. The refusal therefore proves
    // that the expression saw the candidate 60 and not the stored 1.
    EXPECT_NE(MessageOf([&] { row->SetData(0, large); }).find(u"too large"), String::npos);
    // The small value is first brought to the kind the column reads as, so the comparison is
    // between like kinds.
    EXPECT_TRUE(VarSameValue(row->GetData(0), VarAsType(small, row->GetData(0).VarType()))) << "the value stays";
    row->CancelEdit();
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

  // Names and array elements are matched by position: A gets 5 and C gets 6. The next write shows
  // that names are found without regard to case, and the read after it that a space after the
  // semicolon is allowed.
  row->SetValues(u"A;C", VarArrayOf({Variant(5), Variant(6)}));
  row->SetValues(u"b", Variant(u"x"));
  const Variant both = row->GetValues(u"A; B");
  ASSERT_TRUE(VarIsArray(both));
  EXPECT_EQ(VarArrayLowBound(both, 1), 0);
  EXPECT_EQ(VarArrayHighBound(both, 1), 1);
  EXPECT_EQ(VarArrayGet(both, 0).AsInteger(), 5);
  EXPECT_EQ(VarArrayGet(both, 1).AsString(), u"x");
  EXPECT_EQ(row->GetValues(u"C").AsInteger(), 6) << "one name: the plain value";

  // Here the elements go by column position. Empty and Null differ: Empty leaves the column alone,
  // Null overwrites it.
  row->SetValues(TQXVariantArray{Variant(7), Variant(), Variant::Null()});
  EXPECT_EQ(row->GetDataI(0).AsInteger(), 7);
  EXPECT_EQ(row->GetDataI(1).AsString(), u"x") << "an Empty element is skipped";
  EXPECT_TRUE(row->GetDataI(2).IsNull()) << "a Null element is written";

  // The key's own kind decides how it is used: a number, whole or floating, is a position, and a
  // text is a name. A boolean is neither, which gives Empty on reading instead of an error.
  EXPECT_EQ(row->GetDataV(Variant(1)).AsString(), u"x");
  EXPECT_EQ(row->GetDataV(Variant(0.0)).AsInteger(), 7);
  EXPECT_EQ(row->GetDataV(Variant(u"a")).AsInteger(), 7);
  EXPECT_TRUE(row->GetDataV(Variant(true)).IsEmpty()) << "no such key";
  row->SetDataV(Variant(int16_t{2}), Variant(8));
  row->SetDataV(Variant(AnsiString("B")), Variant(u"y"));
  // A write under an unusable key is ignored without an error: the reads below find 7, y and 8 in
  // the three columns, and no 9.
  row->SetDataV(Variant(true), Variant(9));
  EXPECT_EQ(row->GetDataO(table->GetColumns()->GetItemsI(2)).AsInteger(), 8);
  EXPECT_EQ(row->GetDataS(u"B").AsString(), u"y");

  EXPECT_EQ(row->GetAsString(u"A"), u"7");
  row->SetAsString(u"C", u"12");
  EXPECT_EQ(row->GetDataI(2).AsInteger(), 12);
  row->SetDataS(u"C", Variant::Null());
  EXPECT_EQ(row->GetAsString(u"C"), u"") << "null as an empty text";
  EXPECT_EQ(CodeOf([&] { row->GetDataS(u"Missing"); }), 2);
  // One unknown name in a list refuses the call with the same error as a single unknown name.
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
    // True where the value after the listed ones would leave the column's range, for example 256
    // for the byte column that starts at 254.
    bool Ends;
  };
  // The counter itself is signed and wider than these columns. For the UInt32 column it runs -1,
  // -2, which are stored as 4294967295 and 4294967294, so negative placeholders are not counted as
  // out of range there.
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
    // The defaults must get through although the column refuses ordinary writes; a new row is
    // filled in a state of its own, which has to be over when the row is returned.
    column->SetReadOnly(true);
    for (const TBytes& expected : c.Values) {
      // The row is destroyed at the end of each pass, and the counter still goes on: a value given
      // to a discarded row is not given again.
      std::unique_ptr<TQXDatSRow> row(table->NewRow());
      EXPECT_EQ(RawOf(row.get()), expected);
      EXPECT_EQ(row->GetRowState(), rsDetached) << "the initialising state is over";
    }
    if (!c.Ends) continue;
    const int64_t last = table->GetColumns()->GetCurrValues(0);
    // The row is deleted in case one is returned after all, so a failing check does not leak. The
    // second call must fail in the same way, because the counter has not stepped past the refused
    // value.
    EXPECT_EQ(CodeOf([&] { delete table->NewRow(); }), 43);
    EXPECT_EQ(CodeOf([&] { delete table->NewRow(); }), 43);
    EXPECT_EQ(table->GetColumns()->GetCurrValues(0), last) << "a refused value does not move the counter";
  }

  auto table = OneColumn(dtInt32);
  table->GetColumns()->GetItemsI(0)->SetAutoIncrement(true);
  TQXDatSLoadState state;
  table->BeginLoadData(state, lmFetching);
  // The argument is true here, where the other fetches pass false, and the load mode alone still
  // keeps defaults out and the counter at 0.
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
  // Runs after the expressions, so Total is already up to date and can be used to build Note. A
  // null Total gives a null Note instead of a text.
  void Calc(TQXDatSRow* ARow) {
    States.emplace_back(ARow->GetRowState(), ARow->GetRowPriorState());
    const Variant total = ARow->GetDataS(u"Total");
    ARow->SetDataS(u"Note", total.IsNull() ? Variant::Null() : Variant(u"total " + total.AsString()));
  }
};

}  // namespace

// Follows one row through creation, insertion and an edit, and checks at which of these points the
// default expression, the calculated column and the calculate event run.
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
  // Position 4 is Note. Being read-only, it can be filled by the handler only because the row is
  // in the calculating state then.
  columns->GetItemsI(4)->SetReadOnly(true);
  TCalcHandler handler;
  columns->SetOnCalcColumns(TQXDatSColumnsCalculateEvent(&handler, &TCalcHandler::Calc));
  // A column with an expression and no source becomes read-only by itself, while the default
  // expression of Label leaves that column writable.
  EXPECT_TRUE(columns->GetItemsI(2)->GetReadOnly());
  EXPECT_FALSE(label->GetReadOnly());

  TQXDatSRow* row = table->NewRow();
  EXPECT_EQ(row->GetDataS(u"Label").AsString(), u"new");
  EXPECT_TRUE(handler.States.empty()) << "defaults run the expressions, not the calculate event";
  row->SetDataS(u"Qty", Variant(3));
  row->SetDataS(u"Price", Variant(4));
  row->SetDataS(u"Label", Variant(u"mine"));
  // Adding the row calculates 3 * 4 = 12 and then calls the event once. The handler sees the
  // calculating state, with inserted as the prior one, so it can tell what the row is about to be.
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
  // The edit opened in here stays open when the write is refused, which is why it is cancelled
  // after the check.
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
  // The evaluator's data source is pointed at a row during a calculation. If a failure left it
  // there, it would go on naming this row after the row is gone.
  const IPtr<IQXStanExpressionEvaluator> evaluator = table->GetColumns()->GetItemsI(1)->GetEvaluator();
  EXPECT_EQ(evaluator->GetDataSource()->GetPosition(), nullptr);
  // 2 * 100 = 200 fits a byte, so the same row can be calculated normally after the failure.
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
  // 12:34:56 as milliseconds: (12 * 3600 + 34 * 60 + 56) * 1000.
  const int32_t at = 45296000;
  row->SetData(3, &at, sizeof at);
  row->SetData(5, "\x0a\xff", 2);
  // The dump shows a time in the platform's own format, so the expected text is built by the same
  // function; the date-time column has a fixed format and is written out below.
  const String time = TimeToStr(QXTime2DateTime(at));
  // Note was not written and shows as null, whereas the row set column, not written either, shows
  // a fixed mark because it is not null.
  EXPECT_EQ(row->DumpRow(true), u"Orders: Id: 7; Name: abc; Stamp: 2024-02-29 13:14:15.016; At: " + time +
                                    u"; Note: <null>; Bytes: 0AFF; Kids: <rowset>");
  EXPECT_EQ(row->DumpRow(false), u"7; abc; 2024-02-29 13:14:15.016; " + time + u"; <null>; 0AFF; <rowset>");
  EXPECT_EQ(row->DumpCol(0, false, rvOriginal), u"<null>") << "a version without a buffer";
}
