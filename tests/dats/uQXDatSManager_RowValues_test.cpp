// Row values in their raw forms: every type written and read raw and as a variant, with the
// fixed-length errors and a stored and reloaded row; reads within the caller's capacity; strings
// against their column's size; rounding of dates, times and intervals to the column's scale;
// out-of-line values and direct writing; copying buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <utility>

#include "RtlBcd.h"
#include "RtlDateTime.h"
#include "RtlNumber.h"
#include "RtlString.h"
#include "RtlVarCustom.h"
#include "uQXDatSManager_fixture.h"
#include "uQXStanSQLTimeInt.h"
#include "uQXStanUtil.h"

using namespace Quonix;
using namespace QuonixTest;
using enum TQXDataType;
using enum TQXDatSRowVersion;
using enum TQXDatSHandleMode;

namespace {

using QuonixTest::Raw;
// Gives the bytes up to the first zero, without the terminator, as strlen counts them. A value
// with a zero byte inside has to be written as a TBytes list instead, as the blob case does.
TBytes Raw(const char* AText) { return TBytes(AText, AText + std::strlen(AText)); }

// Two bytes for each UTF-16 code unit, without a terminator: u"abcdef" becomes 12 bytes. A
// surrogate pair takes four bytes.
TBytes Raw(const String& AText) {
  TBytes bytes(AText.size() * 2);
  std::memcpy(bytes.data(), AText.data(), bytes.size());
  return bytes;
}

// Copies ALen bytes out of a row's memory, so the result stays usable after the row changes. APtr
// may be null when ALen is 0, as it is for an empty out-of-line value that has no block.
TBytes Bytes(const void* APtr, size_t ALen) {
  const auto* p = static_cast<const uint8_t*>(APtr);
  return TBytes(p, p + ALen);
}

// SetData counts a wide column's length in characters and other columns' in bytes, so the byte
// count is halved for wide types: the 12 bytes of u"abcdef" go in as length 6. ARaw must hold an
// even number of bytes for a wide column, since an odd last byte would be dropped by the division.
void SetRaw(TQXDatSRow* ARow, int AColumn, const TBytes& ARaw) {
  const TQXDataType type = ARow->GetTable()->GetColumns()->GetItemsI(AColumn)->GetDataType();
  ARow->SetData(AColumn, ARaw.data(), static_cast<uint32_t>(ARaw.size() / (IsWideType(type) ? 2 : 1)));
}

// Array variants are compared by their bytes and the rest by VarSameValue. An array against a
// non-array is unequal, so a byte string that came back as text would not pass.
bool SameValue(const Variant& A, const Variant& B) {
  if (VarIsArray(A) || VarIsArray(B)) return VarIsArray(A) && VarIsArray(B) && VarArrayToBytes(A) == VarArrayToBytes(B);
  return VarSameValue(A, B);
}

// One value of each type that has a value of its own in a buffer: its raw form, a variant that
// writes it, and the variant that reading gives back.
struct TTypeCase {
  // Serves both as the trace text and, in the stored-row test, as the name of the column that
  // holds the case.
  const char* Name;
  TQXDataType Type;
  // The column's size for the string types. 0 means that the type takes none, and the stored-row
  // test then leaves the size unset.
  uint32_t Size;
  // Exactly the value's bytes, without a terminator; for the fixed-size types its length is the
  // type's length.
  TBytes RawValue;
  Variant Value;
  Variant Back;  // Empty: Value itself
  // The variant type a read gives, which can differ from the column's own kind: a Single reads as
  // varDouble, and a Date as a time stamp variant.
  TVarType VarType;
};

// Each call builds the list anew. The codes of the time stamp, interval and BCD variants come from
// function calls, so they are fetched here and not written as constants.
std::vector<TTypeCase> TypeCases() {
  // A date-time's raw form is a count of milliseconds held in a double. The moment chosen has a
  // non-zero value in every part down to the milliseconds, so a part lost on the way changes the
  // result.
  const double stampMSecs = QXDateTime2MSecs(EncodeDateTime(2024, 2, 29, 13, 14, 15, 16));
  const int32_t day = QXSQLTimeStamp2Date(DateTimeToSQLTimeStamp(EncodeDate(2024, 2, 29)));
  const TSQLTimeStamp stamp{2024, 2, 29, 13, 14, 15, 16};
  // Value-initialized, so the fields that a kind does not use are zero. This matters because the
  // tests compare the raw forms byte for byte.
  TQXSQLTimeInterval full{}, yearMonth{}, dayTime{};
  full.Sign = 1, full.Kind = TQXSQLTimeIntervalKind::itDay2Second, full.Days = 3, full.Hours = 4, full.Minutes = 5,
  full.Seconds = 6, full.Fractions = 7;
  yearMonth.Sign = -1, yearMonth.Kind = TQXSQLTimeIntervalKind::itYear2Month, yearMonth.Years = 2, yearMonth.Months = 3;
  dayTime = full;
  // An hour-to-second interval has no days, so the 3 days and 4 hours of the full interval are
  // folded into hours: 3 * 24 + 4 = 76. Minutes, seconds and fractions stay as copied.
  dayTime.Kind = TQXSQLTimeIntervalKind::itHour2Second, dayTime.Days = 0, dayTime.Hours = 76;
  const TBcd bcd = StrToBcd(u"-123.45", u'.');
  uint8_t extended[10];
  // 3.5 is exact in both the 10-byte and the 8-byte form, so reading it back as a varDouble loses
  // nothing.
  ExtendedToBytes10(3.5, extended);
  const TGUID guid = StringToGUID(u"{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}");
  // Holds a zero and a 255 byte, so code that stopped at a terminator or converted the bytes as
  // text would give a different value.
  const TBytes blob{0, 1, 2, 255};
  const auto ansi = [](const char* s) { return Variant(AnsiString(s)); };
  const TVarType ts = VarSQLTimeStamp(), interval = QXVarSQLTimeInterval(), wide = varOleStr;
  // The integers lie where a wrong sign or width shows: 200, 60000 and 4000000000 exceed the
  // signed range of their width, and so does 2^63 + 5. The time 47655016 is 13:14:15.016, that is
  // 46800000 + 840000 + 15000 + 16 milliseconds. The raw currency 123456 stands for 12.3456, as
  // its unit is a ten-thousandth. The three string types come twice, with size 10 and with size
  // 2000, to meet both ways of keeping them.
  return {
      {"Boolean", dtBoolean, 0, Raw(uint16_t{1}), Variant(true), {}, varBoolean},
      {"SByte", dtSByte, 0, Raw(int8_t{-5}), Variant(int8_t{-5}), {}, varShortInt},
      {"Int16", dtInt16, 0, Raw(int16_t{-300}), Variant(int16_t{-300}), {}, varSmallint},
      {"Int32", dtInt32, 0, Raw(int32_t{100000}), Variant(int32_t{100000}), {}, varInteger},
      {"Int64", dtInt64, 0, Raw(int64_t{1} << 40), Variant(int64_t{1} << 40), {}, varInt64},
      {"Byte", dtByte, 0, Raw(uint8_t{200}), Variant(uint8_t{200}), {}, varByte},
      {"UInt16", dtUInt16, 0, Raw(uint16_t{60000}), Variant(uint16_t{60000}), {}, varWord},
      {"UInt32", dtUInt32, 0, Raw(uint32_t{4000000000}), Variant(uint32_t{4000000000}), {}, varLongWord},
      {"UInt64", dtUInt64, 0, Raw((uint64_t{1} << 63) + 5), Variant((uint64_t{1} << 63) + 5), {}, varUInt64},
      {"Single", dtSingle, 0, Raw(1.5f), Variant(1.5), {}, varDouble},
      {"Double", dtDouble, 0, Raw(2.25), Variant(2.25), {}, varDouble},
      {"Extended", dtExtended, 0, Raw(extended), Variant(3.5), {}, varDouble},
      {"Currency", dtCurrency, 0, Raw(int64_t{123456}), Variant(Currency::FromRaw(123456)), {}, varCurrency},
      {"BCD", dtBCD, 0, Raw(bcd), VarFMTBcdCreate(bcd), {}, VarFMTBcd()},
      {"FmtBCD", dtFmtBCD, 0, Raw(bcd), VarFMTBcdCreate(bcd), {}, VarFMTBcd()},
      {"DateTime", dtDateTime, 0, Raw(stampMSecs), Variant(QXMSecs2DateTime(stampMSecs)), {}, varDate},
      {"Time", dtTime, 0, Raw(int32_t{47655016}), VarSQLTimeStampCreate(QXTime2SQLTimeStamp(47655016)), {}, ts},
      {"Date", dtDate, 0, Raw(day), VarSQLTimeStampCreate(QXDate2SQLTimeStamp(day)), {}, ts},
      {"DateTimeStamp", dtDateTimeStamp, 0, Raw(stamp), VarSQLTimeStampCreate(stamp), {}, ts},
      {"TimeIntervalFull", dtTimeIntervalFull, 0, Raw(full), QXVarSQLTimeIntervalCreate(full), {}, interval},
      {"TimeIntervalYM", dtTimeIntervalYM, 0, Raw(yearMonth), QXVarSQLTimeIntervalCreate(yearMonth), {}, interval},
      {"TimeIntervalDS", dtTimeIntervalDS, 0, Raw(dayTime), QXVarSQLTimeIntervalCreate(dayTime), {}, interval},
      {"AnsiString", dtAnsiString, 10, Raw("abc"), ansi("abc"), {}, varString},
      {"WideString", dtWideString, 10, Raw(String(u"\u00e4bc")), Variant(u"\u00e4bc"), {}, wide},
      {"ByteString", dtByteString, 10, TBytes{1, 2, 0, 3}, VarArrayFromBytes(TBytes{1, 2, 0, 3}), {},
       varArray | varByte},
      {"long AnsiString", dtAnsiString, 2000, Raw("out of line"), ansi("out of line"), {}, varString},
      {"long WideString", dtWideString, 2000, Raw(String(u"out of line")), Variant(u"out of line"), {}, wide},
      {"long ByteString", dtByteString, 2000, blob, VarArrayFromBytes(blob), {}, varArray | varByte},
      {"Blob", dtBlob, 0, blob, VarArrayFromBytes(blob), Variant(AnsiString("\0\1\2\xff", 4)), varString},
      {"Memo", dtMemo, 0, Raw("memo"), ansi("memo"), {}, varString},
      {"WideMemo", dtWideMemo, 0, Raw(String(u"wide \u00e4")), Variant(u"wide \u00e4"), {}, wide},
      {"XML", dtXML, 0, Raw(String(u"<a/>")), Variant(u"<a/>"), {}, wide},
      {"HBlob", dtHBlob, 0, Raw("hb"), ansi("hb"), {}, varString},
      {"HMemo", dtHMemo, 0, Raw("hm"), ansi("hm"), {}, varString},
      {"WideHMemo", dtWideHMemo, 0, Raw(String(u"whm")), Variant(u"whm"), {}, wide},
      {"HBFile", dtHBFile, 0, Raw("file"), ansi("file"), {}, varString},
      {"GUID", dtGUID, 0, Raw(guid), Variant(GUIDToString(guid)), {}, varUString},
  };
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Every type

TEST(DatSRowValues, EveryTypeRoundTripsRawAndAsVariant) {
  for (const TTypeCase& c : TypeCases()) {
    SCOPED_TRACE(c.Name);
    auto table = OneColumn(c.Type, c.Size);
    std::unique_ptr<TQXDatSRow> row(table->NewRow());
    // The lengths passed to and reported by the row count characters, while RawValue counts bytes,
    // hence the division.
    const uint32_t charSize = IsWideType(c.Type) ? 2 : 1;
    const auto len = static_cast<uint32_t>(c.RawValue.size() / charSize);

    // Fixed means a value kept in the row's buffer whose length is set by its type. The length
    // checks at the end of the loop apply to these alone; strings and out-of-line values may be
    // shorter or longer.
    const bool fixed = !table->GetColumns()->GetItemsI(0)->GetAttributes().Contains(TQXDataAttribute::caBlobData) &&
                       c.Type != dtAnsiString && c.Type != dtWideString && c.Type != dtByteString;

    SetRaw(row.get(), 0, c.RawValue);
    EXPECT_EQ(RawOf(row.get()), c.RawValue);
    const Variant read = row->GetData(0);
    EXPECT_EQ(read.VarType(), c.VarType);
    EXPECT_TRUE(SameValue(read, c.Back.IsEmpty() ? c.Value : c.Back)) << StringToUtf8(VarToStr(read));
    // Two spare bytes leave room for a wide terminator after a string. A fixed value is read with
    // exactly its own length, because a larger capacity is refused for it, as checked further
    // down.
    TBytes copy(c.RawValue.size() + 2, 0xEE);
    void* target = copy.data();
    uint32_t copied = 0;
    ASSERT_TRUE(row->GetData(0, rvDefault, target, fixed ? len : static_cast<uint32_t>(copy.size()), copied, true));
    EXPECT_EQ(copied, len);
    EXPECT_EQ(Bytes(copy.data(), c.RawValue.size()), c.RawValue) << "a copy by value";

    // The value is set to null before the variant is written, so the raw form found afterwards
    // must come from the variant and cannot be left over from the raw write.
    row->SetData(0, Variant::Null());
    EXPECT_EQ(RawOf(row.get()), std::nullopt);
    EXPECT_TRUE(row->GetData(0).IsNull());
    row->SetData(0, c.Value);
    EXPECT_EQ(RawOf(row.get()), c.RawValue) << "the variant's raw form";

    if (!fixed) continue;
    // Fixed-size values take their own length or 0, nothing else.
    const TBytes longer = [&] {
      // One real extra byte, so that a length of len + 1 stays within the memory passed in even if
      // the row were to read it all.
      TBytes b = c.RawValue;
      b.push_back(0);
      return b;
    }();
    EXPECT_EQ(CodeOf([&] { row->SetData(0, longer.data(), len + 1); }), 10);
    EXPECT_EQ(RawOf(row.get()), c.RawValue) << "a refused value leaves the previous one";
    // Starts from null again, so a write of length 0 that did nothing would be noticed.
    row->SetData(0, Variant::Null());
    row->SetData(0, c.RawValue.data(), 0);
    EXPECT_EQ(RawOf(row.get()), c.RawValue) << "length 0 stands for the type's length";
    // GetData takes the pointer by reference and may change it, so it is set afresh before the
    // next read. The copy buffer is two bytes longer than the value, so len + 1 bytes would still
    // fit.
    target = copy.data();
    EXPECT_EQ(CodeOf([&] { row->GetData(0, rvDefault, target, len + 1, copied, true); }), 10);
    void* inside = nullptr;
    // A read by reference checks the length as well: 1 passes for the one-byte types, SByte and
    // Byte, and gives error 10 for wider ones.
    EXPECT_EQ(CodeOf([&] { row->GetData(0, rvDefault, inside, 1, copied, false); }), len == 1 ? 0 : 10);
  }
}

// The parameter picks the storage format that MemStore uses: false for binary, true for XML.
class DatSRowValuesStore : public ::testing::TestWithParam<bool> {};

// One row carries a column for each type case, plus a null and an empty one. It is saved, loaded
// into a row of a second table with the same columns, and compared column by column in raw form.
TEST_P(DatSRowValuesStore, AStoredRowReloadsEqualSlotForSlot) {
  const std::vector<TTypeCase> cases = TypeCases();
  // Both tables come from this one function, since the comparison goes by column index and needs
  // the same columns in the same order.
  const auto makeTable = [&] {
    auto table = std::make_unique<TQXDatSTable>(u"T");
    for (const TTypeCase& c : cases) {
      TQXDatSColumn* column = table->GetColumns()->Add(Utf8ToString(c.Name), c.Type);
      if (c.Size != 0) column->SetSize(c.Size);
    }
    // Two columns after the cases: the one at index cases.size() is left unwritten and so stays
    // null, the one after it gets an empty value. Storage has to keep the two apart.
    table->GetColumns()->Add(u"Null", dtInt32);
    table->GetColumns()->Add(u"Empty", dtMemo);
    return table;
  };
  auto source = makeTable();
  TQXDatSLoadState state;
  source->BeginLoadData(state, lmFetching);
  TQXDatSRow* row = source->NewRow(false);
  for (size_t i = 0; i < cases.size(); ++i) SetRaw(row, static_cast<int>(i), cases[i].RawValue);
  // A length of 0 with a non-null pointer stores an empty value; a null pointer would store null.
  row->SetData(static_cast<int>(cases.size()) + 1, "", 0);
  source->GetRows()->Add(row);
  source->EndLoadData(state);

  MemStore m(GetParam());
  row->SaveToStorage(m.Open(TQXStorageMode::smWrite));
  m.Close();
  auto target = makeTable();
  TQXDatSRow* loaded = target->NewRow(false);
  // The row enters its table while it has no values, and the load then fills it in place, so the
  // pointer can be used for the comparison below.
  target->GetRows()->Add(loaded);
  loaded->LoadFromStorage(m.Open(TQXStorageMode::smRead));
  for (int i = 0; i < source->GetColumns()->GetCount(); ++i) {
    SCOPED_TRACE(StringToUtf8(source->GetColumns()->GetItemsI(i)->GetName()));
    EXPECT_EQ(RawOf(loaded, i), RawOf(row, i));
  }
  // Checked against a literal as well, because the loop compares the two rows with each other and
  // would also pass if both had turned the empty value into null.
  EXPECT_EQ(RawOf(loaded, static_cast<int>(cases.size()) + 1), TBytes()) << "empty, not null";
}

INSTANTIATE_TEST_SUITE_P(BothStorages, DatSRowValuesStore, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "XML" : "Binary"; });

// ---------------------------------------------------------------------------------------------
// Reading within the caller's capacity

TEST(DatSRowValues, ReadsTakeTheCallersCapacityAndNeverWritePastIt) {
  struct Case {
    const char* Name;
    TQXDataType Type;
    uint32_t Size;
    TBytes Stored;
    // The capacity in bytes for wide types too, while DataLen below counts characters.
    uint32_t BuffLen;
    uint32_t DataLen;  // reported
    TBytes Written;    // what lands in the caller's buffer; the rest stays untouched
  };
  const TBytes wide = Raw(String(u"abcdef"));
  // A string column keeps one character of the capacity for the terminator: 10 bytes hold 5 wide
  // characters, so 4 are copied and the fifth place takes the zero. Memos and byte strings are
  // copied without one. An odd capacity is rounded down to whole characters: 7 bytes give 3 wide
  // characters, and the seventh byte stays untouched. Capacity 0 reports the full length and
  // writes nothing.
  for (const Case& c : {
           Case{"wide into 10 bytes: 4 characters and a terminator", dtWideString, 10, wide, 10, 4,
                {'a', 0, 'b', 0, 'c', 0, 'd', 0, 0, 0}},
           Case{"wide into 1 byte: nothing fits", dtWideString, 10, wide, 1, 0, {}},
           Case{"wide into 2 bytes: only the terminator", dtWideString, 10, wide, 2, 0, {0, 0}},
           Case{"wide into 0 bytes: the length only", dtWideString, 10, wide, 0, 6, {}},
           Case{"ANSI into 3 bytes", dtAnsiString, 10, Raw("abcdef"), 3, 2, {'a', 'b', 0}},
           Case{"ANSI into 0 bytes", dtAnsiString, 10, Raw("abcdef"), 0, 6, {}},
           Case{"bytes keep no room for a terminator", dtByteString, 10, TBytes{1, 2, 3, 4, 5}, 4, 4, {1, 2, 3, 4}},
           Case{"a memo into 5 bytes", dtMemo, 0, Raw("abcdefgh"), 5, 5, Raw("abcde")},
           Case{"a memo into 0 bytes: the length only", dtMemo, 0, Raw("abcdefgh"), 0, 8, {}},
           Case{"a wide memo into 7 bytes: whole characters", dtWideMemo, 0, wide, 7, 3, Raw(String(u"abc"))},
       }) {
    SCOPED_TRACE(c.Name);
    auto table = OneColumn(c.Type, c.Size);
    std::unique_ptr<TQXDatSRow> row(table->NewRow());
    SetRaw(row.get(), 0, c.Stored);
    // The buffer is larger than any capacity in the list, the largest being 10, and is filled with
    // a marker, so a write past the capacity shows up in the comparison of all 16 bytes.
    TBytes buffer(16, 0xEE);
    void* target = buffer.data();
    uint32_t len = 99;
    ASSERT_TRUE(row->GetData(0, rvDefault, target, c.BuffLen, len, true));
    EXPECT_EQ(len, c.DataLen);
    TBytes expected(16, 0xEE);
    std::copy(c.Written.begin(), c.Written.end(), expected.begin());
    EXPECT_EQ(buffer, expected);
    // A null pointer asks for the length alone.
    void* none = nullptr;
    // The length asked for alone is still bounded by the capacity: the wide text with 10 bytes
    // reports 4 here too, not 6. The full length needs capacity 0.
    ASSERT_TRUE(row->GetData(0, rvDefault, none, c.BuffLen, len, true));
    EXPECT_EQ(len, c.DataLen);
  }
}

TEST(DatSRowValues, ReadsByReferencePointIntoTheRowWithinTheGivenLength) {
  auto table = OneColumn(dtWideString, 10);
  std::unique_ptr<TQXDatSRow> row(table->NewRow());
  SetRaw(row.get(), 0, Raw(String(u"abcdef")));
  void* value = nullptr;
  uint32_t len = 0;
  // With capacity 0 the read is not limited and reports all 6 characters. The pointer leads into
  // the row's own memory, so no copy is made.
  ASSERT_TRUE(row->GetData(0, rvDefault, value, 0, len, false));
  EXPECT_EQ(String(static_cast<const char16_t*>(value), len), u"abcdef");
  EXPECT_EQ(static_cast<const char16_t*>(value)[len], 0) << "inline text is terminated in the row";
  const void* inside = value;
  // 8 bytes are 4 wide characters, less one for the terminator, which leaves 3. The address stays
  // the same; the limit changes the reported length and not the text in the row.
  ASSERT_TRUE(row->GetData(0, rvDefault, value, 8, len, false));
  EXPECT_EQ(value, inside);
  EXPECT_EQ(len, 3u) << "room for a terminator is kept back";
  ASSERT_TRUE(row->GetData(0, rvDefault, value, 1, len, false));
  EXPECT_EQ(len, 0u);
  // A null pointer stores null. The read then returns false and also resets both the pointer and
  // the length, so nothing from the earlier read remains in them.
  row->SetData(0, nullptr, 0);
  EXPECT_FALSE(row->GetData(0, rvDefault, value, 0, len, false));
  EXPECT_EQ(value, nullptr);
  EXPECT_EQ(len, 0u);
}

// A text read in place is handed out as characters: its address is a character's, whatever the
// count of columns before the values (their fetched marks take one byte per eight columns).
TEST(DatSRowValues, TextsReadInPlaceLieAtACharactersAddressForAnyCountOfColumns) {
  // Counts 1 to 8 need one byte of fetched marks, 9 to 16 two and 17 to 24 three, so the values
  // are tried behind both odd and even numbers of mark bytes.
  for (int count = 1; count <= 24; ++count) {
    SCOPED_TRACE(count);
    auto table = OneColumn(dtWideString, 10);
    for (int i = 1; i < count; ++i) table->GetColumns()->Add(u"I" + IntToStr(i), dtInt32);
    for (const bool fetched : {false, true}) {
      // A plain pointer, because the owner differs between the two passes: a row that was added
      // belongs to the table and goes with the Clear below, while a detached one is deleted at the
      // end of its pass.
      TQXDatSRow* row = table->NewRow();
      SetRaw(row, 0, Raw(String(u"abc")));
      if (fetched) table->GetRows()->Add(row);
      void* value = nullptr;
      uint32_t len = 0;
      ASSERT_TRUE(row->GetData(0, rvDefault, value, 0, len, false));
      EXPECT_EQ(reinterpret_cast<uintptr_t>(value) % alignof(char16_t), 0u) << (fetched ? "in the table" : "detached");
      EXPECT_EQ(String(static_cast<const char16_t*>(value), len), u"abc");
      if (!fetched) delete row;
    }
    table->GetRows()->Clear();
  }
}

// ---------------------------------------------------------------------------------------------
// Strings against the column's size

TEST(DatSRowValues, InlineStringsLongerThanTheColumnRaise32OrAreCutToWholeCharacters) {
  struct Case {
    const char* Name;
    TQXDataType Type;
    TBytes Value;  // for a column of size 4
    // The longest part of Value that fits. It is used twice: written by itself it must be accepted
    // unchanged, and it is what remains of Value when trimming is on.
    TBytes Cut;
  };
  // The column's size is 4. The second ANSI value has a two-byte character at bytes 4 and 5;
  // cutting after 4 bytes would split it, so 3 bytes remain. In the wide value with pairs, 4
  // characters take 6 code units, which shows that the size counts characters there and not code
  // units.
  for (const Case& c : {
           Case{"ANSI", dtAnsiString, Raw("abcde"), Raw("abcd")},
           Case{"ANSI cut before a two-byte character", dtAnsiString, Raw("abc\xc3\xa4x"), Raw("abc")},
           Case{"wide", dtWideString, Raw(String(u"abcde")), Raw(String(u"abcd"))},
           // A surrogate pair is one character: four of them fill the column, the fifth is cut.
           Case{"wide with surrogate pairs", dtWideString, Raw(String(u"a\U0001F600b\U0001F601\U0001F602")),
                Raw(String(u"a\U0001F600b\U0001F601"))},
           Case{"bytes", dtByteString, TBytes{1, 2, 3, 4, 5}, TBytes{1, 2, 3, 4}},
       }) {
    SCOPED_TRACE(c.Name);
    auto table = OneColumn(c.Type, 4);
    std::unique_ptr<TQXDatSRow> row(table->NewRow());
    SetRaw(row.get(), 0, c.Cut);
    EXPECT_EQ(RawOf(row.get()), c.Cut) << "a value as long as the column";
    // A short value valid for each type here, two bytes or one wide character, and different from
    // Cut. The refused write must leave exactly this one behind.
    SetRaw(row.get(), 0, TBytes{'x', 0});
    const TBytes kept = *RawOf(row.get());
    EXPECT_EQ(CodeOf([&] { SetRaw(row.get(), 0, c.Value); }), 32);
    EXPECT_EQ(RawOf(row.get()), kept);
    // The same write that raised 32 now succeeds: the switch turns the error into a cut.
    table->SetStrsTrim2Len(true);
    SetRaw(row.get(), 0, c.Value);
    EXPECT_EQ(RawOf(row.get()), c.Cut);
  }
}

// ---------------------------------------------------------------------------------------------
// Rounding to the column's scale

TEST(DatSRowValues, TimesRoundToTheColumnsScale) {
  const int32_t noon = 12 * 3600000;
  struct Case {
    int Scale;
    int32_t Written, Stored;
  };
  // Scale 3 moves the last digit to 0, 3 or 7: 1 goes to 0, 2 and 4 to 3, 5 to 8 to 7, and 9 to
  // the next 10. Scale 60000 rounds to the minute and goes up from 29999 milliseconds, not from
  // 30000. Scales 1000 and 10 cut down: 999 becomes 0, and 15 becomes 10.
  for (const Case& c : {Case{3, noon + 1, noon},           Case{3, noon + 2, noon + 3},     Case{3, noon + 4, noon + 3},
                        Case{3, noon + 5, noon + 7},       Case{3, noon + 6, noon + 7},     Case{3, noon + 8, noon + 7},
                        Case{3, noon + 9, noon + 10},      Case{3, noon + 13, noon + 13},   Case{3, -9, -9},
                        Case{60000, noon + 29998, noon},   Case{60000, noon + 29999, noon + 60000},
                        Case{1000, noon + 999, noon},      Case{10, noon + 15, noon + 10}}) {
    SCOPED_TRACE(testing::Message() << "scale " << c.Scale << ", " << c.Written);
    for (TQXDataType type : {dtTime, dtDateTime}) {
      auto table = OneColumn(type, 0, c.Scale);
      table->SetRound2Scale(true);
      std::unique_ptr<TQXDatSRow> row(table->NewRow());
      if (type == dtTime) {
        row->SetData(0, &c.Written, sizeof c.Written);
        EXPECT_EQ(RawOf(row.get()), Raw(c.Stored));
      } else {
        // Whole milliseconds of this size are exact in a double, so the stored value can be
        // compared byte for byte. The day is a whole number of minutes and ends in 0, so adding it
        // does not alter how the time part rounds.
        const double day = 739000.0 * 86400000;  // a day in 2024
        const double written = day + c.Written, stored = day + c.Stored;
        // The negative time is tried for dtTime alone.
        if (c.Written < 0) continue;
        row->SetData(0, &written, sizeof written);
        EXPECT_EQ(RawOf(row.get()), Raw(stored)) << "date-time";
      }
    }
  }
}

TEST(DatSRowValues, TimeStampsAndIntervalsRoundToTheColumnsScale) {
  using TS = TSQLTimeStamp;
  struct Case {
    const char* Name;
    int Scale;
    TS Written, Stored;
  };
  // The scale is in milliseconds. Scale 3 takes a fraction of 5 to 7, and one of 999 up to 1000,
  // which carries into the second and, at 23:59:59, on into the day, month or year. Scale 60000
  // goes down at 29.998 seconds and up at 30. Scales 100 and 5000 cut down: 456 becomes 400, and
  // second 33 becomes 30. A scale of two minutes changes nothing.
  for (const Case& c : {
           Case{"scale 1000 drops the fractions", 1000, TS{2024, 3, 1, 10, 20, 30, 999}, TS{2024, 3, 1, 10, 20, 30, 0}},
           Case{"scale 3", 3, TS{2024, 3, 1, 10, 20, 30, 5}, TS{2024, 3, 1, 10, 20, 30, 7}},
           Case{"scale 3 carries into the second", 3, TS{2024, 3, 1, 10, 20, 30, 999}, TS{2024, 3, 1, 10, 20, 31, 0}},
           Case{"scale 60000 rounds up", 60000, TS{2024, 3, 1, 10, 20, 30, 0}, TS{2024, 3, 1, 10, 21, 0, 0}},
           Case{"scale 60000 rounds down", 60000, TS{2024, 3, 1, 10, 20, 29, 998}, TS{2024, 3, 1, 10, 20, 0, 0}},
           Case{"midnight is the next day", 3, TS{2024, 2, 29, 23, 59, 59, 999}, TS{2024, 3, 1, 0, 0, 0, 0}},
           Case{"midnight at the year's end", 60000, TS{2023, 12, 31, 23, 59, 45, 0}, TS{2024, 1, 1, 0, 0, 0, 0}},
           Case{"scale 100", 100, TS{2024, 3, 1, 10, 20, 30, 456}, TS{2024, 3, 1, 10, 20, 30, 400}},
           Case{"scale 5000", 5000, TS{2024, 3, 1, 10, 20, 33, 456}, TS{2024, 3, 1, 10, 20, 30, 0}},
           Case{"scale 120000 leaves it", 120000, TS{2024, 3, 1, 10, 20, 33, 456}, TS{2024, 3, 1, 10, 20, 33, 456}},
       }) {
    SCOPED_TRACE(c.Name);
    auto table = OneColumn(dtDateTimeStamp, 0, c.Scale);
    table->SetRound2Scale(true);
    std::unique_ptr<TQXDatSRow> row(table->NewRow());
    row->SetData(0, &c.Written, sizeof c.Written);
    EXPECT_EQ(RawOf(row.get()), Raw(c.Stored));
  }

  TQXSQLTimeInterval written{};
  written.Sign = 1, written.Kind = TQXSQLTimeIntervalKind::itDay2Second, written.Days = 1, written.Hours = 2,
  written.Minutes = 3, written.Seconds = 47, written.Fractions = 456;
  struct IntervalCase {
    int Scale;
    uint32_t Seconds, Fractions;
  };
  // Intervals are cut: 456 becomes 450 at scale 10, and 47 seconds become 45 at scale 5000. Scale
  // 60000 leaves an interval as it is, whereas a time stamp is rounded to the minute by it.
  for (const IntervalCase& c : {IntervalCase{1000, 47, 0}, IntervalCase{10, 47, 450}, IntervalCase{5000, 45, 0},
                                IntervalCase{60000, 47, 456}}) {
    SCOPED_TRACE(testing::Message() << "interval, scale " << c.Scale);
    auto table = OneColumn(dtTimeIntervalDS, 0, c.Scale);
    table->SetRound2Scale(true);
    std::unique_ptr<TQXDatSRow> row(table->NewRow());
    row->SetData(0, &written, sizeof written);
    // Starts from the written value, so the comparison also proves that sign, kind, days, hours
    // and minutes are untouched.
    TQXSQLTimeInterval stored = written;
    stored.Seconds = c.Seconds, stored.Fractions = c.Fractions;
    EXPECT_EQ(RawOf(row.get()), Raw(stored));
  }
}

TEST(DatSRowValues, NothingIsRoundedWithoutRounding2ScaleAScaleOrOutsideAFetch) {
  // One millisecond past noon, which scale 3 would take back to noon. Any result other than odd -
  // 1 therefore means that no rounding took place. For dtDate the same number simply serves as a
  // 32-bit value.
  const int32_t odd = 12 * 3600000 + 1;
  // Writes odd into a new row under the given settings and returns its raw form. The table is
  // declared before the row, so the row is destroyed first, while its table still exists.
  const auto stored = [&](TQXDataType AType, int AScale, bool ARound, TQXDatSHandleMode AMode) {
    auto table = OneColumn(AType, 0, AScale);
    table->SetRound2Scale(ARound);
    TQXDatSLoadState state;
    table->BeginLoadData(state, AMode);
    std::unique_ptr<TQXDatSRow> row(table->NewRow(false));
    row->SetData(0, &odd, sizeof odd);
    table->EndLoadData(state);
    return RawOf(row.get());
  };
  // The control: the other calls differ from it in the switch, the scale, the type or the mode, so
  // each shows what alone stops the rounding.
  EXPECT_EQ(stored(dtTime, 3, true, lmStandard), Raw(odd - 1)) << "the one that rounds";
  EXPECT_EQ(stored(dtTime, 3, false, lmStandard), Raw(odd));
  EXPECT_EQ(stored(dtTime, 0, true, lmStandard), Raw(odd));
  EXPECT_EQ(stored(dtDate, 3, true, lmStandard), Raw(odd)) << "dates are never rounded";
  for (TQXDatSHandleMode mode : {lmFetching, lmHavyFetching, lmRefreshing}) EXPECT_EQ(stored(dtTime, 3, true, mode), Raw(odd));
}

// ---------------------------------------------------------------------------------------------
// Out-of-line values

TEST(DatSRowValues, OutOfLineValuesAreNullOnlyWithoutASource) {
  auto table = OneColumn(dtMemo);
  std::unique_ptr<TQXDatSRow> row(table->NewRow());
  // Fetched once and used for all reads below, so the test relies on the row's buffer staying in
  // place while the value's block is replaced.
  void* buffer = row->GetBuffer(rvDefault);
  // Block and length start with values that cannot be right, so a call that left them unset would
  // show.
  void* block = reinterpret_cast<void*>(1);
  uint32_t len = 99;
  EXPECT_FALSE(row->GetBlobData(buffer, 0, len, block));
  EXPECT_EQ(block, nullptr);

  row->SetData(0, "", 0);
  ASSERT_TRUE(row->GetBlobData(buffer, 0, len, block)) << "an empty value is not null";
  EXPECT_EQ(block, nullptr) << "and has no block";
  EXPECT_EQ(len, 0u);

  // The value grows from 5 to 19 bytes and then shrinks to 4; after each write the length read
  // must be the new one, with nothing left of the longer text.
  row->SetData(0, "short", 5);
  ASSERT_TRUE(row->GetBlobData(buffer, 0, len, block));
  EXPECT_EQ(Bytes(block, len), Raw("short"));
  row->SetData(0, "a much longer value", 19);
  EXPECT_EQ(RawOf(row.get()), Raw("a much longer value")) << "resized";
  row->SetData(0, "tiny", 4);
  EXPECT_EQ(RawOf(row.get()), Raw("tiny"));
  // The third argument decides what a length of 0 means: true stores an empty value, false stores
  // null.
  row->SetBlobData(buffer, 0, true, 0, nullptr);
  EXPECT_EQ(RawOf(row.get()), TBytes()) << "forced: empty, not null";
  row->SetBlobData(buffer, 0, false, 0, nullptr);
  EXPECT_EQ(RawOf(row.get()), std::nullopt);

  // An empty value without a block reads as an empty text, narrow or wide.
  for (TQXDataType type : {dtMemo, dtWideMemo}) {
    auto memo = OneColumn(type);
    std::unique_ptr<TQXDatSRow> empty(memo->NewRow());
    empty->SetData(0, "", 0);
    const Variant value = empty->GetData(0);
    EXPECT_FALSE(value.IsNull());
    EXPECT_EQ(VarToStr(value), u"");
  }
}

// The table's arena hands out and takes back rows, their second versions and values of every
// size, small (kept for reuse by size) and large (plain heap blocks): under random edits, row
// removals and new rows every value reads back as last written.
TEST(DatSRowValues, ValuesKeepTheirBytesWhileTheArenaReusesBlocks) {
  auto table = OneColumn(dtWideMemo);
  table->GetColumns()->Add(u"B", dtBlob);
  std::vector<TQXDatSRow*> rows;
  // What each row should hold, at the same index as in rows, so both lists must be added to and
  // erased from together. A new row has an empty pair here.
  std::vector<std::pair<String, TBytes>> model;
  uint32_t seed = 12345;
  // A small generator with a fixed seed, so a failing run repeats step by step. The low bits of
  // such a generator repeat quickly, hence the shift by 8. AMax must not be 0; the test for empty
  // rows below keeps it from being so.
  const auto next = [&seed](uint32_t AMax) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % AMax;
  };
  // The letters depend on the position and on the tag, which is the step number, so bytes from
  // another step's value or from a shifted block are likely to differ.
  const auto value = [&](uint32_t ALen, uint32_t ATag) {
    String text(ALen, u'a');
    for (uint32_t i = 0; i < ALen; ++i) text[i] = static_cast<char16_t>(u'a' + (i + ATag) % 26);
    return text;
  };
  // Lengths around the small blocks' steps and their limit, and far past it.
  const uint32_t lengths[] = {0, 1, 3, 4, 5, 11, 12, 13, 255, 511, 512, 513, 2000, 70000};
  for (int step = 0; step < 3000; ++step) {
    // Of ten outcomes, 0 and 1 add a row, 2 removes one, 3 edits and cancels, and 4 to 9 edit and
    // keep the result. An empty list forces an addition.
    const uint32_t action = next(10);
    if (rows.empty() || action < 2) {
      TQXDatSRow* row = table->NewRow();
      table->GetRows()->Add(row);
      rows.push_back(row);
      model.emplace_back();
      continue;
    }
    const size_t at = next(static_cast<uint32_t>(rows.size()));
    TQXDatSRow* row = rows[at];
    if (action == 2) {
      table->GetRows()->Remove(row);
      rows.erase(rows.begin() + static_cast<long>(at));
      model.erase(model.begin() + static_cast<long>(at));
      continue;
    }
    const String text = value(lengths[next(std::size(lengths))], static_cast<uint32_t>(step));
    // Half the number of two-byte characters, so the blob takes about as many bytes as the length
    // picked: 513 / 2 = 256 characters give 512 bytes.
    const String blob = value(lengths[next(std::size(lengths))] / 2, static_cast<uint32_t>(step) + 7);
    const auto* blobChars = reinterpret_cast<const uint8_t*>(blob.data());
    const TBytes bytes(blobChars, blobChars + blob.size() * 2);
    // Editing keeps a second buffer while the edit is open.
    row->BeginEdit();
    row->SetData(0, text.data(), static_cast<uint32_t>(text.size()));
    row->SetData(1, bytes.data(), static_cast<uint32_t>(bytes.size()));
    // A cancelled edit leaves the model alone: the row has to return to its former values,
    // although blocks for the new ones were written meanwhile.
    if (action == 3) {
      row->CancelEdit();
    } else {
      row->EndEdit();
      model[at] = {text, bytes};
    }
  }
  ASSERT_FALSE(rows.empty());
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    const std::optional<TBytes> text = RawOf(rows[i], 0), bytes = RawOf(rows[i], 1);
    const auto* chars = reinterpret_cast<const uint8_t*>(model[i].first.data());
    // Null counts as empty here, because a row that was never edited is null while its model entry
    // is empty.
    EXPECT_EQ(text.value_or(TBytes()), TBytes(chars, chars + model[i].first.size() * 2));
    EXPECT_EQ(bytes.value_or(TBytes()), model[i].second);
  }
}

TEST(DatSRowValues, DirectWritingFillsABlockInPiecesAndMarksItFetched) {
  auto table = std::make_unique<TQXDatSTable>(u"T");
  table->GetColumns()->Add(u"Id", dtInt32);
  table->GetColumns()->Add(u"Text", dtAnsiString)->SetSize(5000);
  table->GetColumns()->Add(u"Wide", dtWideMemo);
  TQXDatSLoadState state;
  table->BeginLoadData(state, lmHavyFetching);
  TQXDatSRow* row = table->NewRow(false);
  // Asks for room for 100 characters; the value gets its final length from EndDirectWriteBlob,
  // here 6 + 6 = 12. The pointer is meant for filling between the two calls.
  auto* text = static_cast<char*>(row->BeginDirectWriteBlob(1, 100));
  ASSERT_NE(text, nullptr);
  std::memcpy(text, "first ", 6);
  std::memcpy(text + 6, "second", 6);
  row->EndDirectWriteBlob(1, 12);
  // Lengths are in characters, so 3 give room for the 6 bytes copied here.
  auto* wide = static_cast<char16_t*>(row->BeginDirectWriteBlob(2, 3));
  std::memcpy(wide, u"xyz", 6);
  row->EndDirectWriteBlob(2, -1);
  EXPECT_TRUE(row->GetFetched(1));
  EXPECT_TRUE(row->GetFetched(2));
  EXPECT_FALSE(row->GetFetched(0));
  table->GetRows()->Add(row);
  table->EndLoadData(state);
  EXPECT_EQ(row->GetData(1).AsAnsiString(), "first second");
  void* block = nullptr;
  uint32_t len = 0;
  // The block was opened for 100 characters and closed at 12, so the terminator must stand right
  // after the final length and not at the end of the room asked for.
  ASSERT_TRUE(row->GetData(1, rvDefault, block, 0, len, false));
  EXPECT_EQ(static_cast<const char*>(block)[len], 0) << "an ANSI block stays terminated";
  EXPECT_EQ(row->GetData(2).AsString(), u"xyz") << "-1 keeps the length";

  row->BeginEdit();
  row->BeginDirectWriteBlob(2, 10);
  row->EndDirectWriteBlob(2, 0);
  EXPECT_TRUE(row->GetData(2).IsNull()) << "a final length of 0 is null";
  row->CancelEdit();
  // The row is neither being edited nor loaded by now, so the write is refused. The integer column
  // below gives 9 in the same state, so the column's kind is checked before the state.
  EXPECT_EQ(CodeOf([&] { row->BeginDirectWriteBlob(2, 1); }), 11) << "the write checks of the state";
  EXPECT_EQ(CodeOf([&] { row->BeginDirectWriteBlob(0, 1); }), 9);
}

namespace {

// A value of exactly N bytes, since an array of bytes needs no padding. It lets PutFetchedFixed,
// which goes by the type it is given, be called for any size.
template <size_t N>
struct TFixedBytes {
  uint8_t B[N];
};

// PutFetchedFixed of ARaw as a value of its own size (false for a size beyond those tried).
template <size_t... N>
bool PutFixedBytes(TQXDatSRow* ARow, uint8_t* ABuffer, const TQXDatSFetchPlace& APlace, const TBytes& ARaw,
                   std::index_sequence<N...>) {
  // The pointer argument is null and serves only to pass the size M to the lambda. Nothing is
  // written unless the raw value has exactly that size.
  const auto put = [&]<size_t M>(TFixedBytes<M>*) {
    if (ARaw.size() != M) return false;
    TFixedBytes<M> value;
    std::memcpy(value.B, ARaw.data(), M);
    ARow->PutFetchedFixed(ABuffer, APlace, value);
    return true;
  };
  // Tries the sizes 1 to sizeof...(N) in turn and stops at the first that fits. With the sequence
  // of 64 used below, these are 1 to 64 bytes.
  return (put(static_cast<TFixedBytes<N + 1>*>(nullptr)) || ...);
}

}  // namespace

// A fetch loop's shorter write leaves the row as SetData would: the same raw value, not null,
// marked fetched, with SetData's errors; an out-of-line column's block made for the caller to
// fill, also over a value already there. A fixed-size value copied as it comes has a place in
// the layout, and a write by that place leaves the row alike.
TEST(DatSRowValues, FetchedWritesLeaveTheRowAsSetDataWould) {
  for (const TTypeCase& c : TypeCases()) {
    SCOPED_TRACE(c.Name);
    auto table = OneColumn(c.Type, c.Size);
    // A neighbour that is not written, to show that a fetched write touches neither the null bit
    // nor the fetched mark of another column.
    table->GetColumns()->Add(u"Other", dtInt32);
    TQXDatSLoadState state;
    table->BeginLoadData(state, lmHavyFetching);
    std::unique_ptr<TQXDatSRow> general(table->NewRow(false)), fetched(table->NewRow(false));
    const uint32_t charSize = IsWideType(c.Type) ? 2 : 1;
    const auto len = static_cast<uint32_t>(c.RawValue.size() / charSize);
    general->SetData(0, c.RawValue.data(), len);
    fetched->SetFetchedData(0, c.RawValue.data(), len);
    EXPECT_EQ(RawOf(fetched.get()), RawOf(general.get()));
    EXPECT_TRUE(fetched->GetFetched(0));
    EXPECT_FALSE(fetched->GetFetched(1));
    const bool outOfLine = table->GetColumns()->GetItemsI(0)->GetAttributes().Contains(TQXDataAttribute::caBlobData);
    // Types whose values are not simply copied into the buffer. GetFetchPlace must refuse them, as
    // it must refuse the out-of-line columns.
    const bool interpreted = c.Type == dtAnsiString || c.Type == dtWideString || c.Type == dtByteString ||
                             c.Type == dtBoolean || c.Type == dtObject || TQXDatSColumnList::IsInvariantType(c.Type);
    TQXDatSFetchPlace place;
    ASSERT_EQ(table->GetColumns()->GetFetchPlace(0, place), !outOfLine && !interpreted);
    if (!outOfLine && !interpreted) {
      ASSERT_EQ(place.Size, c.RawValue.size());
      std::unique_ptr<TQXDatSRow> placed(table->NewRow(false));
      placed->SetFetchedFixed(place, c.RawValue.data());
      EXPECT_EQ(RawOf(placed.get()), RawOf(general.get()));
      EXPECT_TRUE(placed->GetFetched(0));
      EXPECT_FALSE(placed->GetFetched(1));
      EXPECT_TRUE(placed->GetData(1).IsNull()) << "the neighbour's null bit stays";
      // The same by the buffer asked for once per row, a value of the place's size.
      std::unique_ptr<TQXDatSRow> put(table->NewRow(false));
      uint8_t* buffer = put->GetFetchBuffer();
      ASSERT_NE(buffer, nullptr);
      ASSERT_TRUE(PutFixedBytes(put.get(), buffer, place, c.RawValue, std::make_index_sequence<64>()));
      EXPECT_EQ(RawOf(put.get()), RawOf(general.get()));
      EXPECT_TRUE(put->GetFetched(0));
      EXPECT_FALSE(put->GetFetched(1));
      EXPECT_TRUE(put->GetData(1).IsNull()) << "the neighbour's null bit stays";
      // A row in a list has its values elsewhere: no fetch buffer, SetFetchedFixed's way instead.
      table->GetRows()->Add(put.release());
      // The table owns the row since the release above, so it is looked up as the last one in the
      // list. Callers of GetFetchBuffer have to expect null for such a row.
      EXPECT_EQ(table->GetRows()->GetItemsI(table->GetRows()->GetCount() - 1)->GetFetchBuffer(), nullptr);
    }
    TQXDatSFetchPlace blockPlace;
    ASSERT_EQ(table->GetColumns()->GetFetchBlockPlace(0, blockPlace), outOfLine);
    if (outOfLine) {
      // By the column and by its place alike: filled by the caller, over a value already there
      // and into a new row; given at once; of no characters.
      using TWrite = std::function<void*(TQXDatSRow*, const void*, uint32_t)>;
      const TWrite byColumn = [](TQXDatSRow* ARow, const void* ABuff, uint32_t ALen) {
        return ARow->SetFetchedData(0, ABuff, ALen);
      };
      // The buffer is asked for again on each write, because the function is called with different
      // rows; blockPlace belongs to the column and can be shared by them.
      const TWrite byPlace = [&](TQXDatSRow* ARow, const void* ABuff, uint32_t ALen) {
        return ARow->SetFetchedBlock(ARow->GetFetchBuffer(), blockPlace, ABuff, ALen);
      };
      for (const TWrite& write : {byColumn, byPlace}) {
        // Four rows for four situations: one that already holds a value, one still null, one given
        // its bytes in the call, and one given no characters.
        std::unique_ptr<TQXDatSRow> over(table->NewRow(false)), fresh(table->NewRow(false)),
            given(table->NewRow(false)), empty(table->NewRow(false));
        over->SetFetchedData(0, c.RawValue.data(), len);
        for (TQXDatSRow* row : {over.get(), fresh.get()}) {
          // A null source with a length hands back a block of that length for the caller to fill,
          // unlike SetData, where a null pointer stores null.
          void* block = write(row, nullptr, len);
          ASSERT_NE(block, nullptr);
          std::memcpy(block, c.RawValue.data(), c.RawValue.size());
          EXPECT_EQ(RawOf(row), RawOf(general.get()));
          EXPECT_TRUE(row->GetFetched(0));
          EXPECT_FALSE(row->GetFetched(1));
          EXPECT_TRUE(row->GetData(1).IsNull()) << "the neighbour's null bit stays";
        }
        {
          // A block of the same size given back with its bytes spoilt, which the next one takes:
          // its terminator is written, not found.
          std::unique_ptr<TQXDatSRow> spoilt(table->NewRow(false));
          // This row is destroyed at the end of the braces, before the next write, so its spoilt
          // block is free to be reused. The fill covers the terminator's bytes too, which is why
          // zeros found there later must have been written.
          void* block = spoilt->SetFetchedData(0, nullptr, len);
          std::memset(block, 0xFF, c.RawValue.size() + blockPlace.TermBytes);
        }
        write(given.get(), c.RawValue.data(), len);
        EXPECT_EQ(RawOf(given.get()), RawOf(general.get()));
        void* p = nullptr;
        uint32_t chars = 0;
        ASSERT_TRUE(given->GetData(0, rvDefault, p, 0, chars, false));
        for (uint32_t i = 0; i < blockPlace.TermBytes; ++i)
          EXPECT_EQ(static_cast<const uint8_t*>(p)[size_t{chars} * blockPlace.CharSize + i], 0) << "terminated";
        write(empty.get(), "", 0);
        EXPECT_EQ(RawOf(empty.get()), TBytes{}) << "no bytes, not null";
      }
    } else if (c.Type != dtAnsiString && c.Type != dtWideString && c.Type != dtByteString) {
      // As in the round-trip test, the extra byte keeps a length of len + 1 within the memory
      // passed in.
      const TBytes longer = [&] {
        TBytes b = c.RawValue;
        b.push_back(0);
        return b;
      }();
      std::unique_ptr<TQXDatSRow> wrong(table->NewRow(false));
      EXPECT_EQ(CodeOf([&] { wrong->SetFetchedData(0, longer.data(), len + 1); }), 10);
    }
    table->EndLoadData(state);
  }
}

// ---------------------------------------------------------------------------------------------
// Copying buffers

namespace {

// The smallest object a dtObject column can hold: it compares equal to everything and shows its
// reference count, by which the test sees who still holds it.
class TStoredObject : public TInterfacedObject, public IQXDataStoredObject {
  QX_CLASS(TStoredObject, TInterfacedObject)
  QX_INTERFACES(TInterfacedObject, IQXDataStoredObject)
 public:
  int Compare(IQXDataStoredObject*, TQXCompareDataOptions) override { return 0; }
  int Refs() const { return FRefCount; }
};

}  // namespace

TEST(DatSRowValues, CopyBufferGivesIndependentBlocksAndObjectReferences) {
  auto table = std::make_unique<TQXDatSTable>(u"T");
  TQXDatSColumnList* columns = table->GetColumns();
  columns->Add(u"Id", dtInt32);
  columns->Add(u"Name", dtWideString)->SetSize(8);
  columns->Add(u"Note", dtMemo);
  columns->Add(u"Empty", dtWideMemo);
  columns->Add(u"Null", dtBlob);
  columns->Add(u"Obj", dtObject);
  const IPtr<IQXDataStoredObject> held = MakeIntf<TStoredObject, IQXDataStoredObject>();
  // A view of the same object that does not count as a reference; it stays valid as long as held
  // does.
  const auto* object = dynamic_cast<const TStoredObject*>(held.Get());
  std::unique_ptr<TQXDatSRow> row(table->NewRow());
  row->SetData(0, Variant(7));
  row->SetData(1, Variant(u"name"));
  row->SetData(2, Variant(AnsiString("a note")));
  row->SetData(3, Variant(String()));
  row->SetData(5, Variant(held));
  // Taken once the row has the object, so it includes the references held by the test and by the
  // row. The changes below are measured from here.
  const int refs = object->Refs();

  // The buffer is known by a number, which BufferOf turns into an address. FreeBuffer takes the
  // number and sets it to 0, so the copy must not be used after that.
  uint32_t copyRef = row->AllocBuffer();
  void* copy = row->BufferOf(copyRef);
  row->CopyBuffer(copy, row->GetBuffer(rvDefault));
  EXPECT_EQ(object->Refs(), refs + 1) << "a reference of its own";
  void* sourceBlock = nullptr;
  void* copyBlock = nullptr;
  uint32_t len = 0;
  ASSERT_TRUE(row->GetBlobData(row->GetBuffer(rvDefault), 2, len, sourceBlock));
  ASSERT_TRUE(row->GetBlobData(copy, 2, len, copyBlock));
  // Equal bytes at different addresses: a shared block would be changed or freed through one
  // buffer while the other still pointed to it.
  EXPECT_NE(copyBlock, sourceBlock);
  EXPECT_EQ(Bytes(copyBlock, len), Raw("a note"));
  EXPECT_TRUE(row->GetBlobData(copy, 3, len, copyBlock)) << "empty stays not null";
  EXPECT_TRUE(row->GetIsNull(copy, 4));
  // Compares up to the start of column 2, that is the part with Id and Name. From the memo on, the
  // buffers refer to different blocks and may differ.
  EXPECT_EQ(std::memcmp(copy, row->GetBuffer(rvDefault), columns->GetDataOffsets(2)), 0) << "inline values byte for byte";

  row->SetData(2, Variant(AnsiString("changed")));
  EXPECT_EQ(Bytes(copyBlock, 0), TBytes());
  // Read again, because copyBlock was last set by the read of the empty column.
  ASSERT_TRUE(row->GetBlobData(copy, 2, len, copyBlock));
  EXPECT_EQ(Bytes(copyBlock, len), Raw("a note")) << "the copy keeps its own block";
  // A null source empties the buffer: it releases the object and makes each column null. This
  // comes before FreeBuffer so that the release can be seen by itself.
  row->CopyBuffer(copy, nullptr);
  EXPECT_EQ(object->Refs(), refs) << "cleaning releases the copy's reference";
  for (int i = 0; i < columns->GetCount(); ++i) EXPECT_TRUE(row->GetIsNull(copy, i));
  row->FreeBuffer(copyRef);
  EXPECT_EQ(copyRef, 0u);
  row.reset();
  EXPECT_EQ(object->Refs(), 1) << "only the test's own reference is left";
}
