// Comparison of raw values per type (tolerances, time-stamp scales, BCD, GUID order, stored
// objects, uncomparable columns), null ordering under every option, rows over column lists with
// the caller's cache, rows by an expression, and one column between two versions of a row.
#include <gtest/gtest.h>

#include <thread>

#include "RtlBcd.h"
#include "RtlNumber.h"
#include "uQXDatSManager_fixture.h"
#include "uQXStanSQLTimeInt.h"

using namespace Quonix;
using namespace QuonixTest;
using enum TQXDataType;
using enum TQXDatSRowVersion;
using enum TQXCompareDataOption;

namespace {

// Takes the characters without the closing zero, so the byte count is the text length.
TBytes Ansi(const char* AText) { return TBytes(AText, AText + std::strlen(AText)); }

TBytes Wide(const String& AText) {
  // Two bytes for each UTF-16 unit, again without a terminator; LengthOf divides by the same two.
  TBytes bytes(AText.size() * 2);
  std::memcpy(bytes.data(), AText.data(), bytes.size());
  return bytes;
}

TBytes Ext(long double AValue) {
  // Uses the ten-byte form of an extended value, so the raw data does not depend on the size of
  // long double on the platform.
  TBytes bytes(10);
  ExtendedToBytes10(AValue, bytes.data());
  return bytes;
}

// The decimal separator is passed explicitly, which keeps the literals independent of regional
// settings.
TBytes Bcd(const char16_t* AText) { return Raw(StrToBcd(AText, u'.')); }

TBytes Stamp(uint16_t AMinute, uint16_t ASecond, uint32_t AFractions) {
  // Date and hour are the same in every stamp, so just the minute, second and fractions can decide
  // a comparison.
  return Raw(TSQLTimeStamp{2024, 5, 6, 7, AMinute, ASecond, AFractions});
}

TBytes Guid(const char16_t* AText) { return Raw(StringToGUID(AText)); }

TBytes Interval(int AHours) {
  // Fields not set here are zero, so two intervals from this helper differ in their hours alone.
  TQXSQLTimeInterval value{};
  value.Kind = TQXSQLTimeIntervalKind::itHour2Second;
  value.Sign = 1;
  value.Hours = static_cast<uint32_t>(AHours);
  return Raw(value);
}

// Lengths as CompareData takes them: characters for text, bytes otherwise.
int LengthOf(TQXDataType AType, const TBytes& ARaw) {
  // Wide "abc" has 6 bytes and gives 3, whereas ANSI "abc" has 3 bytes and gives 3.
  return static_cast<int>(ARaw.size() / (IsWideType(AType) ? 2 : 1));
}

int CompareRaw(TQXDatSTable& ATable, const TBytes& A, const TBytes& B, TQXCompareDataOptions AOptions) {
  // The row is never added to the table, so it is owned and freed here. It merely gives access to
  // the comparison, which takes type, scale and locale from column 0 and its table.
  std::unique_ptr<TQXDatSRow> row(ATable.NewRow(false));
  const TQXDataType type = ATable.GetColumns()->GetItemsI(0)->GetDataType();
  return row->CompareData(0, A.data(), LengthOf(type, A), B.data(), LengthOf(type, B), AOptions);
}

// An object that can be compared: it orders by its key and records the options it was called with,
// so a test can see what the row passed on.
class TStoredObject : public TInterfacedObject, public IQXDataStoredObject {
  QX_CLASS(TStoredObject, TInterfacedObject)
  QX_INTERFACES(TInterfacedObject, IQXDataStoredObject)
 public:
  explicit TStoredObject(int AKey) : FKey(AKey) {}
  // Answers a large magnitude on purpose: the comparison reduces it to a sign.
  int Compare(IQXDataStoredObject* AOther, TQXCompareDataOptions AOptions) override {
    LastOptions = AOptions;
    // The cast requires the other object to be of this class too. Keys 1 and 2 give -100, which
    // the caller has to turn into -1.
    return (FKey - static_cast<TStoredObject*>(AOther)->FKey) * 100;
  }
  TQXCompareDataOptions LastOptions;
  // Shows the reference count so a test can detect a reference that the comparison took and did
  // not release.
  int Refs() const { return FRefCount; }

 private:
  int FKey;
};

// Counts references but does not implement the stored-object interface, so there is nothing the
// comparison could call on it.
class TPlainObject : public TInterfacedObject {
  QX_CLASS(TPlainObject, TInterfacedObject)
};

}  // namespace

TEST(DatSCompareData, EachTypeByItsRule) {
  struct Case {
    const char* Name;
    TQXDataType Type;
    // For date and time values the scale sets the tolerance. At 1000, 5000 and 5999 are equal but
    // 5000 and 6000 are not; at 0 a difference of 0.05 is ignored and 0.2 counts. For time stamps
    // it decides instead which fields take part: seconds count at 60000 and drop out at 60001,
    // fractions count at 1000 and drop out at 1001.
    int Scale;
    // With 0 texts are compared by code units, where "a" comes after "B"; with a locale they are
    // collated, and "a" comes before "B".
    uint32_t Locale;
    TBytes A, B;
    // A partial comparison is one-sided: "abc" against "ab" is equal because the second text is a
    // prefix of the first, while "ab" against "abc" still gives -1.
    TQXCompareDataOptions Options;
    // The exact sign, not just the direction: the comparison must answer -1, 0 or 1.
    int Expected;
  };
  const uint64_t big = UINT64_MAX;
  const TQXCompareDataOptions none;
  // The operands are typed explicitly because their raw bytes must have the width of the column
  // type. Cases near a limit come in pairs, one on each side: doubles 1e-14 apart are equal and
  // 1e-12 apart are not. The stamp pair 2:00 and 1:59 is just a second apart yet differs at scale
  // 60001, since the minutes are compared as a field and not as a distance.
  const Case cases[] = {
      {"Boolean: false before true", dtBoolean, 0, 0, Raw(uint16_t{0}), Raw(uint16_t{1}), none, -1},
      {"Boolean: any non-zero is true", dtBoolean, 0, 0, Raw(uint16_t{2}), Raw(uint16_t{1}), none, 0},
      {"SByte signed", dtSByte, 0, 0, Raw(int8_t{-1}), Raw(int8_t{1}), none, -1},
      {"Int32 signed", dtInt32, 0, 0, Raw(int32_t{-5}), Raw(int32_t{3}), none, -1},
      {"Int64 signed", dtInt64, 0, 0, Raw(INT64_MIN), Raw(INT64_MAX), none, -1},
      {"Byte unsigned", dtByte, 0, 0, Raw(uint8_t{200}), Raw(uint8_t{100}), none, 1},
      {"UInt32 unsigned", dtUInt32, 0, 0, Raw(uint32_t{0xFFFFFFFF}), Raw(uint32_t{1}), none, 1},
      {"UInt64 above 2^63", dtUInt64, 0, 0, Raw(uint64_t{(1ull << 63) + 1}), Raw(big), none, -1},
      {"UInt64 high bit", dtUInt64, 0, 0, Raw(big), Raw(uint64_t{1}), none, 1},
      {"Single within 1e-5", dtSingle, 0, 0, Raw(1.0f), Raw(1.000001f), none, 0},
      {"Single beyond 1e-5", dtSingle, 0, 0, Raw(1.0f), Raw(1.0001f), none, -1},
      {"Double 1e-14 apart", dtDouble, 0, 0, Raw(0.5), Raw(0.5 + 1e-14), none, 0},
      {"Double 1e-12 apart", dtDouble, 0, 0, Raw(0.5 + 1e-12), Raw(0.5), none, 1},
      {"Extended 1e-14 apart", dtExtended, 0, 0, Ext(0.5L), Ext(0.5L + 1e-14L), none, 0},
      {"Extended 1e-12 apart", dtExtended, 0, 0, Ext(0.5L), Ext(0.5L + 1e-12L), none, -1},
      {"Currency scaled", dtCurrency, 0, 0, Raw(int64_t{-10000}), Raw(int64_t{5}), none, -1},
      {"BCD trailing zeros", dtBCD, 0, 0, Bcd(u"1.50"), Bcd(u"1.5"), none, 0},
      {"BCD negative zero", dtFmtBCD, 0, 0, Bcd(u"-0"), Bcd(u"0"), none, 0},
      {"BCD digits", dtFmtBCD, 0, 0, Bcd(u"12.5"), Bcd(u"12.25"), none, 1},
      {"BCD sign", dtBCD, 0, 0, Bcd(u"-3"), Bcd(u"2"), none, -1},
      {"DateTime 0.05 ms, scale 0", dtDateTime, 0, 0, Raw(1000.0), Raw(1000.05), none, 0},
      {"DateTime 0.2 ms, scale 0", dtDateTime, 0, 0, Raw(1000.2), Raw(1000.0), none, 1},
      {"DateTime 999 ms, scale 1000", dtDateTime, 1000, 0, Raw(5000.0), Raw(5999.0), none, 0},
      {"DateTime 1000 ms, scale 1000", dtDateTime, 1000, 0, Raw(5000.0), Raw(6000.0), none, -1},
      {"Time 1 ms, scale 0", dtTime, 0, 0, Raw(int32_t{1001}), Raw(int32_t{1000}), none, 1},
      {"Time 999 ms, scale 1000", dtTime, 1000, 0, Raw(int32_t{1999}), Raw(int32_t{1000}), none, 0},
      {"Date a day apart", dtDate, 0, 0, Raw(int32_t{738000}), Raw(int32_t{738001}), none, -1},
      {"Date extremes", dtDate, 0, 0, Raw(INT32_MIN), Raw(INT32_MAX), none, -1},
      {"Stamp seconds, scale 60000", dtDateTimeStamp, 60000, 0, Stamp(1, 2, 0), Stamp(1, 3, 0), none, -1},
      {"Stamp seconds, scale 60001", dtDateTimeStamp, 60001, 0, Stamp(1, 2, 0), Stamp(1, 3, 0), none, 0},
      {"Stamp minutes, scale 60001", dtDateTimeStamp, 60001, 0, Stamp(2, 0, 0), Stamp(1, 59, 0), none, 1},
      {"Stamp fractions, scale 1000", dtDateTimeStamp, 1000, 0, Stamp(1, 2, 5), Stamp(1, 2, 6), none, -1},
      {"Stamp fractions, scale 1001", dtDateTimeStamp, 1001, 0, Stamp(1, 2, 5), Stamp(1, 2, 6), none, 0},
      {"Interval", dtTimeIntervalDS, 0, 0, Interval(5), Interval(4), none, 1},
      {"Ansi ordinal", dtAnsiString, 0, 0, Ansi("abc"), Ansi("abd"), none, -1},
      {"Ansi ordinal case", dtAnsiString, 0, 0, Ansi("ABC"), Ansi("abc"), none, -1},
      {"Ansi no case", dtMemo, 0, 0, Ansi("ABC"), Ansi("abc"), {coNoCase}, 0},
      {"Ansi partial", dtAnsiString, 0, 0, Ansi("abc"), Ansi("ab"), {coPartial}, 0},
      {"Ansi longer", dtAnsiString, 0, 0, Ansi("abc"), Ansi("ab"), none, 1},
      {"Wide ordinal", dtWideString, 0, 0, Wide(u"ab"), Wide(u"abc"), {coPartial}, -1},
      {"Wide no case", dtWideMemo, 0, 0, Wide(u"Zoë"), Wide(u"ZOë"), {coNoCase}, 0},
      {"Wide collated no case", dtWideString, 0, LOCALE_USER_DEFAULT, Wide(u"Zoë"), Wide(u"ZOË"),
       {coNoCase}, 0},
      {"Wide collated symbols count", dtWideString, 0, LOCALE_USER_DEFAULT, Wide(u"a-b"), Wide(u"ab"), none, -1},
      {"Wide collated symbols ignored", dtXML, 0, LOCALE_USER_DEFAULT, Wide(u"a-b"), Wide(u"a.b"), {coNoSymbols}, 0},
      {"Wide collated symbols ignored, longer", dtWideString, 0, LOCALE_USER_DEFAULT, Wide(u"a-b"), Wide(u"ab"),
       {coNoSymbols}, 1},
      {"Wide collated accents ignored", dtWideMemo, 0, LOCALE_USER_DEFAULT, Wide(u"r\u00E9sum\u00E9"),
       Wide(u"resume"), {coNoSymbols}, 0},
      {"Wide collated letters before case", dtWideString, 0, LOCALE_USER_DEFAULT, Wide(u"a"), Wide(u"B"), none, -1},
      {"Ansi collated no symbols", dtAnsiString, 0, LOCALE_USER_DEFAULT, Ansi("a.b"), Ansi("a,b"), {coNoSymbols}, 0},
      {"Bytes prefix shorter", dtByteString, 0, 0, TBytes{1, 2}, TBytes{1, 2, 3}, none, -1},
      {"Bytes unsigned", dtBlob, 0, 0, TBytes{0x80}, TBytes{0x7F, 9}, none, 1},
      {"GUID first part unsigned", dtGUID, 0, 0, Guid(u"{80000000-0000-0000-0000-000000000000}"),
       Guid(u"{00000001-0000-0000-0000-000000000000}"), none, 1},
      {"GUID second part before third", dtGUID, 0, 0, Guid(u"{00000001-0001-FFFF-0000-000000000000}"),
       Guid(u"{00000001-0002-0000-0000-000000000000}"), none, -1},
      {"GUID last bytes unsigned", dtGUID, 0, 0, Guid(u"{00000001-0001-0001-FF00-000000000000}"),
       Guid(u"{00000001-0001-0001-0100-000000000001}"), none, 1},
      {"Descending negates", dtInt32, 0, 0, Raw(int32_t{2}), Raw(int32_t{1}), {coDescending}, -1},
      {"Descending over a tolerance", dtDouble, 0, 0, Raw(0.5), Raw(0.5 + 1e-14), {coDescending}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // A new table for each case, so neither the scale nor the locale carries over to the next one.
    auto table = OneColumn(c.Type, 0, c.Scale);
    table->SetLocale(c.Locale);
    EXPECT_EQ(CompareRaw(*table, c.A, c.B, c.Options), c.Expected);
    // Swapping the operands must flip the sign, and an equal result stays 0. Partial cases are
    // left out because there the order of the operands matters: "ab" against "abc" is not equal
    // although the reverse is.
    if (!c.Options.Contains(coPartial)) {
      EXPECT_EQ(CompareRaw(*table, c.B, c.A, c.Options), -c.Expected) << "antisymmetric";
    }
  }
}

TEST(DatSCompareData, StoredObjectsCompareThemselves) {
  auto table = OneColumn(dtObject);
  // These two pointers hold the single reference each object has, the count expected at the end.
  IPtr<TStoredObject> one(new TStoredObject(1)), two(new TStoredObject(2));
  // The cast picks the IInterface reached through the stored-object interface; the raw column
  // value is this pointer itself.
  IInterface* a = static_cast<IQXDataStoredObject*>(one.Get());
  IInterface* b = static_cast<IQXDataStoredObject*>(two.Get());
  EXPECT_EQ(CompareRaw(*table, Raw(a), Raw(b), {}), -1) << "the object's answer reduced to a sign";
  // The object answers -100, which is reduced to -1 and then negated for the descending order.
  EXPECT_EQ(CompareRaw(*table, Raw(a), Raw(b), {coDescending, coNoCase}), 1);
  EXPECT_TRUE(one->LastOptions.Contains(coNoCase)) << "the options reach the object";
  EXPECT_EQ(one->Refs(), 1) << "no reference kept";
}

TEST(DatSCompareData, UncomparableColumnsRaise20UnlessSearchable) {
  IPtr<TPlainObject> plain(new TPlainObject), other(new TPlainObject);
  IInterface* a = plain.Get();
  IInterface* b = other.Get();
  // A reference column is never searchable; an object column is unless its attribute is taken.
  auto refs = OneColumn(dtRowSetRef);
  // The objects behind the pointers play no part here: the type of the column alone leads to the
  // error.
  EXPECT_EQ(CodeOf([&] { CompareRaw(*refs, Raw(a), Raw(b), {}); }), 20);
  auto objects = OneColumn(dtObject);
  TQXDatSColumn* column = objects->GetColumns()->GetItemsI(0);
  // Without the searchable attribute the column can no longer be compared by way of objects that
  // lack a comparison of their own, so the next two calls must raise the error.
  column->SetAttributes(column->GetAttributes() - TQXDataAttribute::caSearchable);
  EXPECT_EQ(MessageOf([&] { CompareRaw(*objects, Raw(a), Raw(b), {}); }).find(u"Column [V] is not searchable") !=
                String::npos,
            true);
  EXPECT_EQ(CodeOf([&] { CompareRaw(*objects, Raw(a), Raw(b), {}); }), 20) << "objects that cannot compare";
  column->SetAttributes(column->GetAttributes() + TQXDataAttribute::caSearchable);
  // Same two objects as above, now with the attribute back: different objects count as equal
  // instead of raising an error.
  EXPECT_EQ(CompareRaw(*objects, Raw(a), Raw(b), {}), 0) << "a searchable column answers equal";

  // Row comparison passes over reference columns.
  auto table = std::make_unique<TQXDatSTable>(u"R");
  table->GetColumns()->Add(u"A", dtInt32);
  table->GetColumns()->Add(u"Kids", dtRowSetRef);
  table->GetColumns()->Add(u"B", dtInt32);
  TQXDatSRow* rows[2];
  for (int i = 0; i < 2; ++i) {
    // The row is filled while detached and then handed to the table by Add. Index 1, the row set
    // column, is deliberately left alone.
    rows[i] = table->NewRow(false);
    rows[i]->SetData(0, Variant(1));
    rows[i]->SetData(2, Variant(i));
    table->GetRows()->Add(rows[i]);
  }
  // A is 1 in both rows and Kids is passed over, so B decides with 0 against 1. Had Kids been
  // compared, the call would have raised error 20.
  EXPECT_EQ(rows[0]->CompareRows(rows[1], rvDefault, {}), -1);
}

TEST(DatSCompareNulls, EveryOptionCombination) {
  // Where a null goes against a value, by the three ordering options; two nulls (or two values)
  // are equal unless coNullsNotEqual.
  struct Case {
    bool NullFirst, DescNullLast, Descending;
    // The final sign, with the direction already worked in; a caller must not negate it again for
    // a descending column.
    int NullVsValue;
  };
  // Ascending order looks at NullFirst and ignores DescNullLast; descending order does the
  // reverse. So NullFirst alone gives -1 in either direction, while adding DescNullLast changes
  // the answer to 1 just when descending.
  const Case cases[] = {
      {false, false, false, 1}, {true, false, false, -1}, {false, true, false, 1}, {true, true, false, -1},
      {false, false, true, -1}, {true, false, true, -1},  {false, true, true, 1},  {true, true, true, 1},
  };
  auto table = OneColumn(dtInt32);
  std::unique_ptr<TQXDatSRow> row(table->NewRow(false));
  for (const Case& c : cases)
    for (bool notEqual : {false, true}) {
      TQXCompareDataOptions options;
      if (c.NullFirst) options.Include(coNullFirst);
      if (c.DescNullLast) options.Include(coDescNullLast);
      if (c.Descending) options.Include(coDescending);
      if (notEqual) options.Include(coNullsNotEqual);
      SCOPED_TRACE(testing::Message() << c.NullFirst << c.DescNullLast << c.Descending << notEqual);
      EXPECT_EQ(row->CompareNulls(true, false, options), c.NullVsValue);
      EXPECT_EQ(row->CompareNulls(false, true, options), -c.NullVsValue);
      // With coNullsNotEqual the answer is -1 whichever operand comes first, so it tells that the
      // two differ but gives no usable order. The same holds for two values, as the next check
      // shows.
      EXPECT_EQ(row->CompareNulls(true, true, options), notEqual ? -1 : 0);
      EXPECT_EQ(row->CompareNulls(false, false, options), notEqual ? -1 : 0);
    }
}

// ---------------------------------------------------------------------------------------------
// Rows

namespace {

// A table of an integer "I", a text "S" and a text "W" (wide), locale 0.
std::unique_ptr<TQXDatSTable> KeyTable() {
  auto table = std::make_unique<TQXDatSTable>(u"K");
  table->GetColumns()->Add(u"I", dtInt32);
  table->GetColumns()->Add(u"S", dtAnsiString);
  table->GetColumns()->Add(u"W", dtWideString);
  // Texts are then ordered by code units, so the expected signs do not depend on the machine's
  // language: "X" comes before "x".
  table->SetLocale(0);
  return table;
}

// The values follow the column order I, S, W. Tests that do not need the wide text leave it null.
TQXDatSRow* AddRow(TQXDatSTable& ATable, const Variant& AI, const Variant& AS, const Variant& AW = Variant::Null()) {
  return ATable.GetRows()->Add(TQXVariantArray{AI, AS, AW});
}

// Bundles the three column lists of the long CompareRows: the key columns, those sorted descending
// and those compared without case.
struct Lists {
  TQXDatSColumnSublist Columns, Desc, CaseIns;
  explicit Lists(TQXDatSTable& ATable, const char16_t* AColumns, const char16_t* ADesc = u"",
                 const char16_t* ACaseIns = u"") {
    Columns.Fill(&ATable, AColumns);
    // An empty name leaves the list unfilled, and Compare passes it on as an empty list, not as a
    // null pointer.
    if (*ADesc != 0) Desc.Fill(&ATable, ADesc);
    if (*ACaseIns != 0) CaseIns.Fill(&ATable, ACaseIns);
  }
  int Compare(TQXDatSRow* A, TQXDatSRow* B, int ACount = -1, TQXCompareDataOptions AOptions = {}) {
    // A new cache for each call, so values kept from one comparison cannot leak into the next; -1
    // as count means the whole key list.
    TQXDatSCompareRowsCache cache;
    return A->CompareRows(&Columns, &Desc, &CaseIns, ACount, B, nullptr, rvDefault, AOptions, cache);
  }
};

}  // namespace

TEST(DatSCompareRows, ColumnListsCountAndPerColumnOptions) {
  auto table = KeyTable();
  TQXDatSRow* a = AddRow(*table, 1, AnsiString("x"));
  TQXDatSRow* b = AddRow(*table, 1, AnsiString("y"));
  TQXDatSRow* c = AddRow(*table, 2, AnsiString("X"));
  TQXDatSRow* d = AddRow(*table, Variant::Null(), AnsiString("x"));

  Lists keys(*table, u"I;S");
  EXPECT_EQ(keys.Compare(a, b), -1);
  EXPECT_EQ(keys.Compare(a, b, 1), 0) << "only the first key column decides";
  EXPECT_EQ(keys.Compare(a, b, 7), -1) << "a count beyond the list is cut to it";
  EXPECT_EQ(keys.Compare(a, d), -1) << "nulls last by default";
  EXPECT_EQ(keys.Compare(a, d, -1, {coNullFirst}), 1);

  Lists desc(*table, u"I;S", u"I");
  // 1 against 2 gives -1, which the descending list turns into 1.
  EXPECT_EQ(desc.Compare(a, c), 1) << "descending in I";
  EXPECT_EQ(desc.Compare(a, b), -1) << "S stays ascending";
  // Agrees with the table of null options: descending without coDescNullLast puts the null before
  // the value.
  EXPECT_EQ(desc.Compare(d, a), -1) << "a descending column puts nulls first";

  // The order of names in the list is the order of comparison. Here "x" and "X" tie without case,
  // and then 1 against 2 gives -1.
  Lists bySI(*table, u"S;I", u"", u"S");
  EXPECT_EQ(bySI.Compare(a, c), -1) << "S equal without case, then I decides";
  Lists byIS(*table, u"I;S", u"", u"I");
  TQXDatSRow* e = AddRow(*table, 1, AnsiString("X"));
  EXPECT_EQ(byIS.Compare(a, e), 1) << "case counts in S: the list names only I";

  // All columns of the table, no lists.
  TQXDatSCompareRowsCache cache;
  EXPECT_EQ(a->CompareRows(nullptr, nullptr, nullptr, -1, b, nullptr, rvDefault, {}, cache), -1);
  EXPECT_TRUE(cache.empty()) << "untouched without coCache";
  EXPECT_EQ(a->CompareRows(a, rvDefault, {}), 0);
  EXPECT_EQ(a->CompareRows(a, rvDefault, {coNullsNotEqual}), -1) << "W is null in both";
}

TEST(DatSCompareRows, Error18) {
  auto table = KeyTable();
  auto other = std::make_unique<TQXDatSTable>(u"O");
  other->GetColumns()->Add(u"I", dtInt32);
  other->GetColumns()->Add(u"S", dtWideString);
  TQXDatSRow* a = AddRow(*table, 1, AnsiString("x"));
  TQXDatSRow* o = other->GetRows()->Add(TQXVariantArray{1, String(u"x")});
  // Belongs to the other table and is passed without a list for the first row, a combination the
  // call has to refuse.
  TQXDatSColumnSublist second;
  second.Fill(other.get(), u"I");
  TQXDatSCompareRowsCache cache;
  EXPECT_EQ(CodeOf([&] { a->CompareRows(nullptr, nullptr, nullptr, -1, nullptr, nullptr, rvDefault, {}, cache); }),
            18)
      << "no second row";
  EXPECT_EQ(CodeOf([&] { a->CompareRows(nullptr, nullptr, nullptr, -1, o, &second, rvDefault, {}, cache); }), 18)
      << "a second list without a first";
  EXPECT_EQ(CodeOf([&] { a->CompareRows(o, rvDefault, {}); }), 18) << "S is ANSI here, wide there";
  EXPECT_EQ(CodeOf([&] { a->CompareRows(nullptr, nullptr, nullptr, 1, o, nullptr, rvDefault, {}, cache); }), 0)
      << "I alone has one type on both sides";
  // A first list naming a column the other table lacks.
  Lists third(*table, u"W");
  EXPECT_EQ(CodeOf([&] { a->CompareRows(&third.Columns, nullptr, nullptr, -1, o, nullptr, rvDefault, {}, cache); }),
            18);
}

TEST(DatSCompareRows, CacheKeepsTheSecondRowAndItsOptionsForOneSearch) {
  auto table = KeyTable();
  TQXDatSRow* key = AddRow(*table, 5, AnsiString("m"));
  TQXDatSRow* low = AddRow(*table, 4, AnsiString("z"));
  TQXDatSRow* high = AddRow(*table, 6, AnsiString("a"));
  TQXDatSRow* same = AddRow(*table, 5, AnsiString("M"));
  Lists lists(*table, u"I;S", u"I", u"S");
  TQXDatSCompareRowsCache cache;
  // ARow is the row that changes during a search and AKey the key row whose values are cached. The
  // cache is shared by all calls of this lambda, and the caller must start a new one for another
  // key.
  const auto compare = [&](TQXDatSRow* ARow, TQXDatSRow* AKey, TQXDatSColumnSublist* ADesc, int ACount = -1) {
    return ARow->CompareRows(&lists.Columns, ADesc, &lists.CaseIns, ACount, AKey, nullptr, rvDefault, {coCache},
                             cache);
  };
  // A first call with one column fills one item; a longer one grows the cache.
  EXPECT_EQ(compare(low, key, &lists.Desc, 1), 1);
  // One key column was asked for, so one item is filled: 4 against 5 gives -1, reversed to 1 by
  // the descending list.
  ASSERT_EQ(cache.size(), 1u);
  EXPECT_EQ(compare(same, key, &lists.Desc), 0) << "second column filled now, without case";
  ASSERT_EQ(cache.size(), 2u);
  EXPECT_TRUE(cache[0].FInit && cache[1].FInit);
  // From now on the key's values and the worked-out options come from the cache: another
  // second row and no descending list change nothing.
  EXPECT_EQ(compare(high, low, nullptr), -1) << "6 against the cached 5, descending";
  // 4 against the cached 5 in descending order gives 1. Read anew, 4 against 6 in ascending order
  // would give -1, so the sign shows that both value and options came from the cache.
  EXPECT_EQ(compare(low, high, nullptr), 1);
  // The short form keeps no cache between calls, coCache or not.
  EXPECT_EQ(low->CompareRows(high, rvDefault, {coCache}), -1);
  // The second row changes from one call to the next.
  EXPECT_EQ(low->CompareRows(key, rvDefault, {coCache}), -1);
  // 6 against 5 must give 1. Had the values of the first short call been kept, high would have met
  // its own values and the answer would be 0.
  EXPECT_EQ(high->CompareRows(key, rvDefault, {coCache}), 1);
}

TEST(DatSCompareRows, VersionsOfAModifiedRow) {
  auto table = KeyTable();
  TQXDatSRow* a = AddRow(*table, 1, AnsiString("x"));
  TQXDatSRow* b = AddRow(*table, 2, AnsiString("x"));
  // Accepting fixes 1 and 2 as the original values; the edit that follows changes the current
  // value of a alone.
  a->AcceptChanges();
  b->AcceptChanges();
  a->BeginEdit();
  a->SetData(0, Variant(3));
  a->EndEdit();
  // The version applies to both rows: originally 1 against 2, and currently 3 against 2, so the
  // order of the same two rows turns round.
  EXPECT_EQ(a->CompareRows(b, rvOriginal, {}), -1);
  EXPECT_EQ(a->CompareRows(b, rvCurrent, {}), 1);
}

TEST(DatSCompareRows, ShortFormOnTwoThreads) {
  // Each thread sorts out its own table; nothing is shared between them.
  const auto work = [] {
    // The table is made inside the worker, so each thread has its own rows, and any interference
    // would have to come from state within the comparison itself.
    auto table = KeyTable();
    std::vector<TQXDatSRow*> rows;
    for (int i = 0; i < 200; ++i) rows.push_back(AddRow(*table, i % 7, AnsiString(1, char('a' + i % 5))));
    int checks = 0;
    for (int round = 0; round < 20; ++round)
      for (size_t i = 1; i < rows.size(); ++i) {
        const int expected = (int(i - 1) % 7 != int(i) % 7) ? ((int(i - 1) % 7 < int(i) % 7) ? -1 : 1)
                                                            : ((int(i - 1) % 5 < int(i) % 5) ? -1 : 1);
        // Adds 1 for each right answer, so the worker reports a plain count and the checks are
        // made on the main thread.
        checks += rows[i - 1]->CompareRows(rows[i], rvDefault, {coCache}) == expected;
      }
    return checks;
  };
  // Each thread writes its own variable, and both are read after the joins, so no lock is needed.
  int first = 0, second = 0;
  std::thread t1([&] { first = work(); });
  std::thread t2([&] { second = work(); });
  t1.join();
  t2.join();
  // 200 rows make 199 neighbouring pairs, compared in 20 rounds: 3980 right answers.
  EXPECT_EQ(first, 20 * 199);
  EXPECT_EQ(second, 20 * 199);
}

TEST(DatSCompareColumnVersions, EveryVersionPairOfAModifiedRow) {
  auto table = std::make_unique<TQXDatSTable>(u"T");
  table->GetColumns()->Add(u"Same", dtInt32);
  table->GetColumns()->Add(u"Changed", dtInt32);
  table->GetColumns()->Add(u"Memo", dtMemo);       // null, then an empty out-of-line text
  table->GetColumns()->Add(u"Near", dtDouble);     // changed within the tolerance
  table->GetColumns()->Add(u"ToNull", dtWideMemo); // a text, then null
  TQXDatSRow* row = table->GetRows()->Add(TQXVariantArray{1, 2, Variant::Null(), 0.5, String(u"t")});
  // Fixes the added values as the original version, against which the edit below is measured.
  row->AcceptChanges();
  row->BeginEdit();
  row->SetData(1, Variant(3));
  row->SetData(2, Variant(AnsiString()));
  row->SetData(3, Variant(0.5 + 1e-14));
  // The edit stays open through the loop below, as the proposed version is needed there.
  row->SetData(4, Variant::Null());
  // Versions while editing: original, and the proposed values, which the current version reads.
  struct Case {
    TQXDatSRowVersion V1, V2;
    // One flag for each column in table order: Same, Changed, Memo, Near, ToNull.
    bool Equal[5];
  };
  // Against the original, Changed differs with 2 against 3, and ToNull differs because a text
  // became null. Memo counts as equal although a null became an empty text, and Near does because
  // 1e-14 lies within the tolerance for doubles. The default version behaves like the current one
  // while the row is being edited.
  const Case cases[] = {
      {rvOriginal, rvCurrent, {true, false, true, true, false}},
      {rvCurrent, rvProposed, {true, true, true, true, true}},
      {rvOriginal, rvProposed, {true, false, true, true, false}},
      {rvDefault, rvOriginal, {true, false, true, true, false}},
      {rvOriginal, rvOriginal, {true, true, true, true, true}},
  };
  for (const Case& c : cases)
    for (int column = 0; column < 5; ++column) {
      SCOPED_TRACE(testing::Message() << int(c.V1) << " " << int(c.V2) << " column " << column);
      EXPECT_EQ(row->CompareColumnVersions(column, c.V1, c.V2), c.Equal[column]);
      // Equality must not depend on the order in which the versions are given.
      EXPECT_EQ(row->CompareColumnVersions(column, c.V2, c.V1), c.Equal[column]);
    }
  // Ends the edit, so the new values are now read as the current version without a proposed one.
  row->EndEdit();
  TQXDatSColumnSublist unchanged, all;
  // These three columns are the ones found equal between original and current above; the star
  // takes every column and so brings in the two that differ.
  unchanged.Fill(table.get(), u"Same;Memo;Near");
  all.Fill(table.get(), u"*");
  EXPECT_TRUE(row->CompareColumnsVersions(&unchanged, rvOriginal, rvCurrent));
  EXPECT_FALSE(row->CompareColumnsVersions(&all, rvOriginal, rvCurrent));
  EXPECT_TRUE(row->CompareColumnsVersions(&all, rvCurrent, rvCurrent));
  TQXDatSColumnSublist empty;
  // With no columns listed there is no difference to find, so the answer is true.
  EXPECT_TRUE(row->CompareColumnsVersions(&empty, rvOriginal, rvCurrent));
}

// ---------------------------------------------------------------------------------------------
// Rows by an expression

namespace {

// Evaluates to the value of one column of the data source's current row.
class TColumnEvaluator : public TInterfacedObject, public IQXStanExpressionEvaluator {
  QX_CLASS(TColumnEvaluator, TInterfacedObject)
  QX_INTERFACES(TInterfacedObject, IQXStanExpressionEvaluator)
 public:
  // Creates its own data source over the table. The evaluator reads whatever row that source
  // stands on, so the comparison has to position the source before each evaluation.
  TColumnEvaluator(TQXDatSTable* ATable, int AColumn)
      : FSource(new TQXDatSTableExpressionDS(ATable)), FColumn(AColumn) {}
  // Reports no aggregates; the aggregate methods below are there to complete the interface and
  // return fixed answers.
  int GetSubAggregateCount() override { return 0; }
  TQXAggregateKind GetSubAggregateKind(int) override { return TQXAggregateKind::akSum; }
  // Hands out the same source that Evaluate reads from, so moving its position changes the next
  // result.
  IPtr<IQXStanExpressionDataSource> GetDataSource() override { return FSource; }
  TQXDataType GetDataType() override { return FSource->GetVarType(FColumn); }
  bool HandleNotification(TQXDatSNotificationKind, TQXDatSNotificationReason, intptr_t, intptr_t) override {
    return false;
  }
  // Takes no row: called twice with the source moved in between, it yields the values of two
  // different rows.
  Variant Evaluate() override { return FSource->GetVarData(FColumn); }
  Variant EvaluateSubAggregateArg(int) override { return Variant(); }

 private:
  IPtr<IQXStanExpressionDataSource> FSource;
  int FColumn;
};

}  // namespace

TEST(DatSCompareRowsExp, TextsNullsAndOtherValues) {
  // The table has locale 0, so the text cases below are decided by code units.
  auto table = KeyTable();
  TQXDatSRow* a = AddRow(*table, 1, AnsiString("abc"), String(u"Abc"));
  TQXDatSRow* b = AddRow(*table, 2, AnsiString("ABC"), String(u"abd"));
  // Null in all three columns, so it serves as the null operand for any of the evaluators.
  TQXDatSRow* n = AddRow(*table, Variant::Null(), Variant::Null(), Variant::Null());
  IPtr<TColumnEvaluator> byI(new TColumnEvaluator(table.get(), 0));
  IPtr<TColumnEvaluator> byS(new TColumnEvaluator(table.get(), 1));
  IPtr<TColumnEvaluator> byW(new TColumnEvaluator(table.get(), 2));
  struct Case {
    const char* Name;
    IQXStanExpressionEvaluator* Evaluator;
    TQXDatSRow *A, *B;
    // Passed on as they are: this form has no column lists from which options could be worked out
    // for each column.
    TQXCompareDataOptions Options;
    int Expected;
  };
  // Descending leaves 1 against 2 at -1, as reversing the result is up to the caller here. "abc"
  // against "ABC" gives 1 by code units and 0 without case. "Abc" against "abd" gives -1 both
  // ways, first through "A" before "a", then through "c" before "d". Nulls follow the ascending
  // rules: last unless coNullFirst, and two of them are equal.
  const Case cases[] = {
      {"numbers", byI.Get(), a, b, {}, -1},
      {"descending is the caller's", byI.Get(), a, b, {coDescending}, -1},
      {"ANSI by code units", byS.Get(), a, b, {}, 1},
      {"ANSI without case", byS.Get(), a, b, {coNoCase}, 0},
      {"wide by code units", byW.Get(), a, b, {}, -1},
      {"wide partial", byW.Get(), a, b, {coPartial, coNoCase}, -1},
      {"null last", byI.Get(), n, a, {}, 1},
      {"null first", byI.Get(), n, a, {coNullFirst}, -1},
      {"two nulls", byW.Get(), n, n, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(c.A->CompareRowsExp(c.Evaluator, c.B, rvDefault, c.Options), c.Expected);
  }
  // The last case used byW with n as its second row, and the comparison does not move the source
  // back. Code that shares an evaluator must therefore set the position itself before evaluating.
  EXPECT_EQ(byW->GetDataSource()->GetPosition(), static_cast<void*>(n)) << "the source stays at the second row";
}
