/*
 * Tests dataset fields over a vector-backed dataset: conversion between types, text formats,
 * validation, calculated and lookup fields, field and index definitions, and the raw buffers. Most
 * tests loop over a table of cases and compare text, with some errors folded into short codes.
 * TTypedDataSet supplies one column per scalar type already in edit, so a test can write at once,
 * and TOrders joins orders to customers for the calculated fields. Conversions of text depend on
 * the thread's format settings, which is why several tests install a scope object first.
 */
#include "RtlDBFields.h"

#include <gtest/gtest.h>

#include <functional>

#include "RtlDataSetFixture.h"
#include "RtlDateTime.h"
#include "RtlLocaleFixture.h"
#include "RtlVarCustom.h"

using namespace Quonix;
using namespace Quonix::Testing;
using enum TFieldType;

namespace {

// Decimal comma, day first, dots between date parts.
TFormatSettings GermanSettings() {
  // Only the members that differ are changed from the invariant settings. The slash in the date
  // pattern stands for DateSeparator, so "dd/mm/yyyy" matches 31.12.2020 here.
  TFormatSettings s = TFormatSettings::Invariant();
  s.DecimalSeparator = u',';
  s.ThousandSeparator = u'.';
  s.DateSeparator = u'.';
  s.ShortDateFormat = u"dd/mm/yyyy";
  return s;
}

// What an action raised: "" for nothing, "!" for an access error, else the message.
template <class F>
String ErrorOf(F&& AAction) {
  try {
    AAction();
  } catch (const Exception& E) {
    // Access errors are recognised by how their message begins, and folded to "!" so that a caller
    // need not spell the whole message out.
    return E.GetMessage().starts_with(u"Cannot access field") ? String(u"!") : E.GetMessage();
  }
  return String();
}

String Hex(const TBytes& ABytes) {
  String text;
  // Two digits per byte: the text "42", bytes 34 and 32, becomes "3432".
  for (uint8_t b : ABytes) text += IntToHex(b, 2);
  return text;
}

TBytes BytesOf(std::string_view AText) { return TBytes(AText.begin(), AText.end()); }

// A dataset "DS" with one column of each scalar type (default fields) and one row of nulls, in
// edit.
struct TTypedDataSet {
  TVecDataSet DataSet;
  TTypedDataSet() {
    DataSet.SetName(u"DS");
    const struct {
      const char16_t* Name;
      TFieldType Type;
      int Size;
    } columns[] = {{u"S", ftString, 10},    {u"W", ftWideString, 10}, {u"G", ftGuid, 38},    {u"B", ftBytes, 4},
                   {u"VB", ftVarBytes, 4},  {u"SI", ftSmallint, 0},   {u"SH", ftShortint, 0}, {u"BY", ftByte, 0},
                   {u"WO", ftWord, 0},      {u"I", ftInteger, 0},     {u"LW", ftLongWord, 0}, {u"AI", ftAutoInc, 0},
                   {u"L", ftLargeint, 0},   {u"F", ftFloat, 0},       {u"C", ftCurrency, 0},  {u"SG", ftSingle, 0},
                   {u"X", ftExtended, 0},   {u"BCD", ftBCD, 4},       {u"FB", ftFMTBcd, 8},   {u"BO", ftBoolean, 0},
                   {u"D", ftDate, 0},       {u"T", ftTime, 0},        {u"DT", ftDateTime, 0}, {u"TS", ftTimeStamp, 0}};
    for (const auto& c : columns) DataSet.AddColumn(c.Name, c.Type, c.Size);
    DataSet.AddRow({});
    DataSet.Open();
    // The dataset is left in edit for the tests, because setting a field outside edit or insert
    // raises an error.
    DataSet.Edit();
  }
  // Default fields exist from Open until Close, so the pointers handed out hold as long as the
  // dataset stays open.
  TField* F(const char16_t* AName) const { return DataSet.FieldByName(AName); }
};

// The 16 milliseconds show which conversions keep them: a read as TDateTime or SQL timestamp does,
// the plain text form stops at the seconds.
const TDateTime kStamp = EncodeDateTime(2020, 12, 31, 13, 14, 15, 16);

}  // namespace

// ---------------------------------------------------------------------------------------------
// Values and conversions

// Each class read through each accessor. A cell is the result as text, "!" an access error, "R"
// a value the accessor's type cannot hold, "E" a text that does not convert.
TEST(FieldValues, EachClassThroughEachAccessor) {
  TFormatSettingsScope invariant(TFormatSettings::Invariant());
  using TReader = std::function<String(TField*)>;
  // The order of the readers is the order of the cells in Expected below; adding one means a new
  // cell in every row.
  const TReader readers[] = {
      [](TField* f) { return f->GetAsString(); },
      [](TField* f) { return IntToStr(f->GetAsInteger()); },
      [](TField* f) { return IntToStr(f->GetAsLargeInt()); },
      [](TField* f) { return FloatToStr(f->GetAsFloat()); },
      [](TField* f) { return CurrToStr(f->GetAsCurrency()); },
      [](TField* f) { return BcdToStr(f->GetAsBCD()); },
      [](TField* f) { return FormatDateTime(u"yyyy-mm-dd hh:nn:ss.zzz", f->GetAsDateTime()); },
      [](TField* f) { return SQLTimeStampToStr(u"yyyy-mm-dd hh:nn:ss.zzz", f->GetAsSQLTimeStamp()); },
      [](TField* f) { return String(f->GetAsBoolean() ? u"T" : u"F"); },
      [](TField* f) { return Hex(f->GetAsBytes()); },
      [](TField* f) {
        // Byte fields give a variant array, shown in hex. The variant's type name is appended, so
        // 42 read from a string and from an integer field differ: "42:UnicodeString" and
        // "42:Integer".
        Variant v = f->GetAsVariant();
        return (VarIsArray(v) ? Hex(VarArrayToBytes(v)) : VarToStr(v)) + u":" + VarTypeAsText(VarType(v));
      },
  };
  // A range error is a matter of the accessor: 4000000000 is above 2147483647, so the LongWord
  // reads as "R" through AsInteger and fits AsLargeInt. Halves go to the even neighbour on the way
  // to an integer, 2.5 giving 2 and 1.5 giving 2.
  const struct {
    // Text answers AsBoolean without an error, "42" as F and "Tür" as T. AsBytes gives UTF-8 even
    // for the wide string, so its ü appears as C3BC.
    const char16_t* Field;
    // A Single cannot hold 0.1 exactly. Its text is rounded back to 0.1, while the widened double
    // shows 0.100000001490116. Currency keeps four places and gives 0.1 again. The largest Int64
    // is beyond what Currency holds, hence the "R" there.
    Variant Value;
    // AsString | AsInteger | AsLargeInt | AsFloat | AsCurrency | AsBCD | AsDateTime |
    // AsSQLTimeStamp | AsBoolean | AsBytes | AsVariant
    String Expected;
  } cases[] = {
      {u"S", u"42", u"42|42|42|42|42|42|E|E|F|3432|42:UnicodeString"},
      {u"W", u"Tür", u"Tür|E|E|E|E|E|E|E|T|54C3BC72|Tür:UnicodeString"},
      {u"B", VarArrayFromBytes(BytesOf("ABCD")), u"ABCD|!|!|!|!|!|!|!|!|41424344|41424344:Array Byte"},
      {u"VB", VarArrayFromBytes(BytesOf("AB")), u"AB|!|!|!|!|!|!|!|!|4142|4142:Array Byte"},
      {u"SI", -300, u"-300|-300|-300|-300|-300|-300|!|!|!|!|-300:Integer"},
      {u"SH", -100, u"-100|-100|-100|-100|-100|-100|!|!|!|!|-100:Integer"},
      {u"BY", 200, u"200|200|200|200|200|200|!|!|!|!|200:Integer"},
      {u"WO", 60000, u"60000|60000|60000|60000|60000|60000|!|!|!|!|60000:Integer"},
      {u"I", 42, u"42|42|42|42|42|42|!|!|!|!|42:Integer"},
      {u"LW", 4000000000LL,
       u"4000000000|R|4000000000|4000000000|4000000000|4000000000|!|!|!|!|4000000000:LongWord"},
      {u"AI", 7, u"7|7|7|7|7|7|!|!|!|!|7:Integer"},
      {u"L", 9223372036854775807LL,
       u"9223372036854775807|R|9223372036854775807|9.22337203685478E18|R|9223372036854775807|!|!|!|!|"
       u"9223372036854775807:Int64"},
      {u"F", 2.5, u"2.5|2|2|2.5|2.5|2.5|!|!|!|!|2.5:Double"},
      {u"C", 1234.5, u"1234.5|1234|1234|1234.5|1234.5|1234.5|!|!|!|!|1234.5:Double"},
      {u"SG", 0.1, u"0.1|0|0|0.100000001490116|0.1|0.10000000149011612|!|!|!|!|0.1:Single"},
      {u"X", 1.5, u"1.5|2|2|1.5|1.5|1.5|!|!|!|!|1.5:Double"},
      {u"BCD", Currency::FromRaw(123456), u"12.3456|12|12|12.3456|12.3456|12.3456|!|!|!|!|12.3456:Currency"},
      {u"FB", VarFMTBcdCreate(u"1234567.12345678"),
       u"1234567.12345678|1234567|1234567|1234567.12345678|1234567.1235|1234567.12345678|!|!|!|!|"
       u"1234567.12345678:FMTBcd"},
      {u"BO", true, u"True|1|!|!|!|!|!|!|T|!|True:Boolean"},
      {u"D", kStamp,
       u"12/31/2020|!|!|44196|!|!|2020-12-31 00:00:00.000|2020-12-31 00:00:00.000|!|!|12/31/2020:Date"},
      {u"T", kStamp,
       u"13:14:15|!|!|0.551562685185185|!|!|1899-12-30 13:14:15.016|1899-12-30 13:14:15.016|!|!|"
       u"12/30/1899 13:14:15:Date"},
      {u"DT", kStamp,
       u"12/31/2020 13:14:15|!|!|44196.5515626852|!|!|2020-12-31 13:14:15.016|2020-12-31 13:14:15.016|!|!|"
       u"12/31/2020 13:14:15:Date"},
      {u"TS", VarSQLTimeStampCreate(kStamp),
       u"12/31/2020 13:14:15|!|!|44196.5515626852|!|!|2020-12-31 13:14:15.016|2020-12-31 13:14:15.016|!|!|"
       u"12/31/2020 13:14:15:SQLTimeStamp"},
  };
  TTypedDataSet t;
  for (const auto& c : cases) {
    TField* field = t.F(c.Field);
    field->SetValue(c.Value);
    String row;
    for (const TReader& read : readers) {
      String cell;
      try {
        cell = read(field);
      } catch (const EDatabaseError& E) {
        // EDatabaseError has to be caught before Exception, its base. What is not an access error
        // here is a value out of the accessor's range.
        cell = E.GetMessage().starts_with(u"Cannot access field") ? u"!" : u"R";
      } catch (const Exception&) {
        cell = u"E";
      }
      row += (row.empty() ? u"" : u"|") + cell;
    }
    EXPECT_EQ(Utf8Encode(row), Utf8Encode(c.Expected)) << Utf8Encode(c.Field);
  }
}

TEST(FieldValues, NullReadsAsTheTypesZero) {
  TTypedDataSet t;
  for (int i = 0; i < t.DataSet.GetFieldCount(); ++i) {
    TField* field = t.DataSet.GetFields()->GetFields(i);
    SCOPED_TRACE(Utf8Encode(field->GetFieldName()));
    EXPECT_TRUE(field->GetIsNull());
    EXPECT_TRUE(field->GetValue().IsNull());
    EXPECT_EQ(field->GetAsString(), u"");
    EXPECT_EQ(field->GetDisplayText(), u"");
  }
  // The typed reads cannot say null, so they answer zero, False or no bytes; GetIsNull is what
  // tells a stored zero from a missing value.
  EXPECT_EQ(t.F(u"I")->GetAsInteger(), 0);
  EXPECT_EQ(t.F(u"F")->GetAsFloat(), 0.0);
  EXPECT_EQ(t.F(u"BCD")->GetAsCurrency(), Currency{});
  EXPECT_FALSE(t.F(u"BO")->GetAsBoolean());
  EXPECT_EQ(t.F(u"D")->GetAsDateTime().Value, 0.0);
  EXPECT_TRUE(t.F(u"VB")->GetAsBytes().empty());

  // Null and Empty both clear; a value then null again.
  t.F(u"I")->SetValue(5);
  t.F(u"I")->SetValue(Variant());
  EXPECT_TRUE(t.F(u"I")->GetIsNull());
  t.F(u"S")->SetAsString(u"x");
  t.F(u"S")->Clear();
  EXPECT_TRUE(t.F(u"S")->GetIsNull());
}

// Writing what a field cannot hold raises a coded error and keeps the value it had.
TEST(FieldValues, OutOfRangeAndBadInputRaiseAndKeepTheOldValue) {
  TFormatSettingsScope invariant(TFormatSettings::Invariant());
  TTypedDataSet t;
  static_cast<TBCDField*>(t.F(u"BCD"))->SetPrecision(8);  // four places, four integer digits
  static_cast<TIntegerField*>(t.F(u"I"))->SetMaxValue(100);  // with MinValue 0: 0 to 100
  // Two different limits guard the BCD field. 12345.5 has five integer digits where precision 8
  // and four places leave four; 1e16 is beyond Currency itself, so it is refused with Currency's
  // limits in the message. FB with size 8 allows seven integer digits.
  const struct {
    const char16_t* Field;
    // Length is counted in characters for the strings: eleven umlauts overrun a size of 10,
    // reported as 11 and not as the 22 bytes of their UTF-8 form.
    Variant Before;
    std::function<void(TField*)> Write;
    // "E" stands for an exception that is not a database error, whose text is not compared, and
    // "!" for an access error.
    String Error;
  } cases[] = {
      {u"SH", 1, [](TField* f) { f->SetAsInteger(200); },
       u"200 is not a valid value for field 'SH'. The allowed range is -128 to 127"},
      {u"BY", 1, [](TField* f) { f->SetAsInteger(-1); },
       u"-1 is not a valid value for field 'BY'. The allowed range is 0 to 255"},
      {u"WO", 1, [](TField* f) { f->SetAsString(u"70000"); },
       u"70000 is not a valid value for field 'WO'. The allowed range is 0 to 65535"},
      {u"LW", 1, [](TField* f) { f->SetAsLargeInt(-1); },
       u"-1 is not a valid value for field 'LW'. The allowed range is 0 to 4294967295"},
      {u"I", 1, [](TField* f) { f->SetAsInteger(101); },
       u"101 is not a valid value for field 'I'. The allowed range is 0 to 100"},
      {u"AI", 1, [](TField* f) { f->SetAsFloat(1e20); },
       u"1E20 is not a valid value for field 'AI'. The allowed range is -2147483648 to 2147483647"},
      {u"I", 1, [](TField* f) { f->SetAsString(u"12a"); }, u"'12a' is not a valid integer value for field 'I'"},
      {u"SG", 1.0, [](TField* f) { f->SetAsFloat(1e300); },
       u"1E300 is not a valid value for field 'SG'. The allowed range is -3.40282346638529E38 to "
       u"3.40282346638529E38"},
      {u"F", 1.0, [](TField* f) { f->SetAsString(u"1,5"); }, u"'1,5' is not a valid floating point value for field 'F'"},
      {u"BCD", Currency::FromRaw(10000), [](TField* f) { f->SetAsFloat(12345.5); },
       u"Value of field 'BCD' is out of range"},
      {u"BCD", Currency::FromRaw(10000), [](TField* f) { f->SetAsFloat(1e16); },
       u"1E16 is not a valid value for field 'BCD'. The allowed range is -922337203685477.5808 to "
       u"922337203685477.5807"},
      {u"FB", 1, [](TField* f) { f->SetAsString(u"1234567890123456"); },
       u"1234567890123456 is not a valid value for field 'FB'. The allowed range is -9999999.99999999 to "
       u"9999999.99999999"},
      {u"FB", 1, [](TField* f) { f->SetAsString(u"1e5"); }, u"'1e5' is not a valid BCD value for field 'FB'"},
      {u"BO", true, [](TField* f) { f->SetAsString(u"maybe"); }, u"'maybe' is not a valid boolean value for field 'BO'"},
      {u"S", u"ok", [](TField* f) { f->SetAsString(u"eleven char"); },
       u"A value of length 11 does not fit field 'S' of size 10"},
      {u"W", u"ok", [](TField* f) { f->SetAsString(u"ääääääääääö"); },
       u"A value of length 11 does not fit field 'W' of size 10"},
      {u"B", VarArrayFromBytes(BytesOf("AB")), [](TField* f) { f->SetAsBytes(BytesOf("ABCDE")); },
       u"A value of length 5 does not fit field 'B' of size 4"},
      {u"D", kStamp, [](TField* f) { f->SetAsFloat(1e7); }, u"E"},
      {u"DT", kStamp, [](TField* f) { f->SetAsString(u"31.12.2020"); }, u"E"},
      {u"TS", VarSQLTimeStampCreate(kStamp),
       [](TField* f) { f->SetAsSQLTimeStamp(TSQLTimeStamp{2020, 13, 1, 0, 0, 0, 0}); }, u"E"},
      {u"I", 1, [](TField* f) { f->SetAsDateTime(kStamp); }, u"!"},
      {u"BO", true, [](TField* f) { f->SetAsFloat(1); }, u"!"},
  };
  for (const auto& c : cases) {
    TField* field = t.F(c.Field);
    SCOPED_TRACE(Utf8Encode(c.Error));
    // The cases share one dataset and some write the same field, so each starts by setting a known
    // value.
    field->SetValue(c.Before);
    Variant before = field->GetValue();
    String error;
    try {
      c.Write(field);
    } catch (const EDatabaseError& E) {
      error = E.GetMessage().starts_with(u"Cannot access field") ? u"!" : E.GetMessage();
    } catch (const Exception&) {
      error = u"E";
    }
    EXPECT_EQ(Utf8Encode(error), Utf8Encode(c.Error));
    EXPECT_TRUE(VarSameValue(field->GetValue(), before));
  }
  // Reading into an accessor too narrow for the value raises instead of wrapping.
  t.F(u"LW")->SetAsLargeInt(4000000000);
  // 2147483647 is the top of a 32-bit integer, so 4000000000 would come out negative if it
  // wrapped.
  EXPECT_EQ(ErrorOf([&] { t.F(u"LW")->GetAsInteger(); }), u"Value of field 'LW' is out of range");
  t.F(u"F")->SetAsFloat(1e300);
  EXPECT_EQ(ErrorOf([&] { t.F(u"F")->GetAsCurrency(); }), u"Value of field 'F' is out of range");
  // More places than the scale are rounded.
  t.F(u"BCD")->SetAsString(u"1234.56785");
  // Both inputs end in an exact half. The BCD field stays at the even digit, 1234.5678, while the
  // FMTBcd field below goes up, 1.123456785 becoming 1.12345679.
  EXPECT_EQ(t.F(u"BCD")->GetAsString(), u"1234.5678");
  t.F(u"FB")->SetAsString(u"1.123456785");
  EXPECT_EQ(t.F(u"FB")->GetAsString(), u"1.12345679");
}

TEST(FieldValues, TextInputFollowsTheThreadsFormatSettings) {
  const struct {
    bool German;
    const char16_t* Field;
    const char16_t* Text;
    const char16_t* Expected;  // AsString under the invariant settings
  } cases[] = {
      {false, u"F", u"1234.5", u"1234.5"},
      {true, u"F", u"1234,5", u"1234.5"},
      {true, u"BCD", u"-0,25", u"-0.25"},
      {true, u"FB", u"3,14159", u"3.14159"},
      {false, u"D", u"12/31/2020", u"12/31/2020"},
      {true, u"D", u"31.12.2020", u"12/31/2020"},
      {true, u"DT", u"31.12.2020 13:14:15", u"12/31/2020 13:14:15"},
      {true, u"TS", u"31.12.2020 13:14:15", u"12/31/2020 13:14:15"},
  };
  TTypedDataSet t;
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.Text));
    {
      // The case's settings apply just while the text is parsed. The scope ends with this block,
      // so the value is read back under the invariant settings and both kinds of case compare
      // against the same form.
      TFormatSettingsScope settings(c.German ? GermanSettings() : TFormatSettings::Invariant());
      t.F(c.Field)->SetAsString(c.Text);
    }
    TFormatSettingsScope invariant(TFormatSettings::Invariant());
    EXPECT_EQ(t.F(c.Field)->GetAsString(), c.Expected);
  }
}

TEST(FieldValues, DisplayAndEditText) {
  TFormatSettingsScope invariant(TFormatSettings::Invariant());
  TTypedDataSet t;
  // The casts are unchecked and follow from the column types. The Currency column's field is used
  // here through TFloatField.
  auto* f = static_cast<TFloatField*>(t.F(u"F"));
  auto* i = static_cast<TIntegerField*>(t.F(u"I"));
  auto* c = static_cast<TFloatField*>(t.F(u"C"));
  auto* bcd = static_cast<TBCDField*>(t.F(u"BCD"));
  auto* d = static_cast<TDateTimeField*>(t.F(u"D"));
  auto* ts = static_cast<TSQLTimeStampField*>(t.F(u"TS"));
  auto* bo = static_cast<TBooleanField*>(t.F(u"BO"));
  // Display and edit text have separate formats: 1234.5 gives "1,234.50" with the first and
  // "1234.5" with the second, which keeps up to three places.
  f->SetDisplayFormat(u"#,##0.00");
  f->SetEditFormat(u"0.###");
  f->SetAsFloat(1234.5);
  i->SetDisplayFormat(u"000");  // also the edit format while none is set
  i->SetAsInteger(42);
  c->SetAsFloat(1234.5);
  // With Currency on and no format set, the display text has the currency sign and shows a
  // negative amount in parentheses; the edit text has neither, so -7.5 gives "-7.50".
  bcd->SetCurrency(true);
  bcd->SetAsString(u"-7.5");
  // A display format on a date does not reach the edit text, unlike the integer format above:
  // editing still shows 12/31/2020 from the thread's settings.
  d->SetDisplayFormat(u"dd mmm yyyy");
  d->SetAsDateTime(kStamp);
  ts->SetDisplayFormat(u"yyyy-mm-dd");
  ts->SetAsDateTime(kStamp);
  bo->SetDisplayValues(u"Yes;No");
  bo->SetAsBoolean(false);
  const struct {
    TField* Field;
    const char16_t* Display;
    const char16_t* Edit;
  } cases[] = {
      {f, u"1,234.50", u"1234.5"},
      {i, u"042", u"042"},
      {c, u"\u00A41,234.50", u"1234.50"},
      {bcd, u"(\u00A47.50)", u"-7.50"},
      {d, u"31 Dec 2020", u"12/31/2020"},
      {ts, u"2020-12-31", u"12/31/2020 13:14:15"},
      {bo, u"No", u"No"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(Utf8Encode(k.Field->GetFieldName()));
    EXPECT_EQ(k.Field->GetDisplayText(), k.Display);
    EXPECT_EQ(k.Field->GetText(), k.Edit);
  }

  // Boolean text reads either word by any leading part.
  bo->SetText(u"y");
  EXPECT_TRUE(bo->GetAsBoolean());
  bo->SetText(u"NO");
  EXPECT_FALSE(bo->GetAsBoolean());

  // The events take the text over both ways.
  i->OnGetText = [](TField* ASender, String& AText, bool ADisplayText) {
    // GetAsString does not go through this handler; calling GetText here would enter it again.
    AText = (ADisplayText ? u"#" : u"") + ASender->GetAsString();
  };
  // The doubling makes the handler's work visible: the text "5" ends up as 10.
  i->OnSetText = [](TField* ASender, const String& AText) { ASender->SetAsInteger(StrToInt(AText) * 2); };
  EXPECT_EQ(i->GetDisplayText(), u"#42");
  EXPECT_EQ(i->GetText(), u"42");
  i->SetText(u"5");
  EXPECT_EQ(i->GetAsInteger(), 10);
  EXPECT_EQ(t.F(u"G")->GetClassDesc(), u"(Guid)");
  EXPECT_EQ(i->GetClassDesc(), u"(INTEGER)");
}

TEST(FieldValues, GuidFieldKeepsItsTextForm) {
  TTypedDataSet t;
  auto* g = static_cast<TGuidField*>(t.F(u"G"));
  TGUID id = StringToGUID(u"{0123ABCD-0000-0000-0000-000000000001}");
  g->SetAsGuid(id);
  EXPECT_EQ(g->GetAsString(), u"{0123ABCD-0000-0000-0000-000000000001}");
  EXPECT_EQ(g->GetAsGuid(), id);
  // This text is accepted on writing; its form is looked at when the value is read as a GUID.
  g->SetAsString(u"not a guid");
  EXPECT_THROW(g->GetAsGuid(), EConvertError);
}

// ---------------------------------------------------------------------------------------------
// Validation, change and the record's states

TEST(FieldValidation, RejectedValueStaysOutAndAcceptedOneIsAnnounced) {
  TVecDataSet ds;
  TIntegerField* v = ds.AddField(u"V");
  ds.AddRow({10});
  ds.Open();
  std::vector<std::string> log;
  v->OnValidate = [&](TField* ASender) {
    // The value being validated, and the one the record had before the edit.
    log.push_back("validate " + std::to_string(ASender->GetAsInteger()) + " old " +
                  std::to_string(ASender->GetOldValue().AsInteger()));
    if (ASender->GetAsInteger() > 100) DatabaseError(u"too big");
  };
  v->OnChange = [&](TField* ASender) { log.push_back("change " + std::to_string(ASender->GetAsInteger())); };
  ds.Edit();
  // The validator reads 500 from the field while it runs. When it raises, the pending value is
  // dropped: the field reads 10 again and OnChange is not called.
  EXPECT_THROW(v->SetAsInteger(500), EDatabaseError);
  EXPECT_EQ(v->GetAsInteger(), 10);
  v->SetAsInteger(20);
  // The old value stays at 10 for this second write because it comes from the row, not from the
  // previous write in the same edit.
  v->SetAsInteger(30);
  EXPECT_EQ(log, (std::vector<std::string>{"validate 500 old 10", "validate 20 old 10", "change 20",
                                           "validate 30 old 10", "change 30"}));

  // Old, current and new values while editing; the source changed meanwhile.
  ds.Rows[0].Cells[0] = 11;
  // The row was changed behind the edit. The old and current values are read from the row and
  // follow to 11, while the new value is the edit's own 30.
  EXPECT_EQ(v->GetOldValue().AsInteger(), 11);
  EXPECT_EQ(v->GetCurValue().AsInteger(), 11);
  EXPECT_EQ(v->GetNewValue().AsInteger(), 30);
  v->SetNewValue(40);
  EXPECT_EQ(v->GetAsInteger(), 40);
  ds.Post();
  EXPECT_EQ(ds.Rows[0].Cells[0], 40);
  EXPECT_EQ(ds.GetState(), TDataSetState::dsBrowse);
}

TEST(FieldValidation, CanModifyFollowsTheFieldAndTheDataSet) {
  TVecDataSet ds;
  TIntegerField* v = ds.AddField(u"V");
  auto* c = ds.AddPersistent<TIntegerField>(u"C", TFieldKind::fkCalculated);
  ds.AddRow({1});
  EXPECT_FALSE(v->GetCanModify()) << "not bound";
  ds.Open();
  // The dataset is only browsing here: CanModify tells whether an edit would be possible, not
  // whether one is under way.
  EXPECT_TRUE(v->GetCanModify());
  EXPECT_FALSE(c->GetCanModify());
  v->SetReadOnly(true);
  EXPECT_FALSE(v->GetCanModify());
  v->SetReadOnly(false);
  ds.ReadOnlyDataSet = true;
  EXPECT_FALSE(v->GetCanModify());
}

// ---------------------------------------------------------------------------------------------
// Calculated and lookup fields

namespace {

// Customers (Id, Name) and orders (Id, CustId, Qty, Price) with a calculated total, a lookup of
// the customer's name and calculated decimals of both BCD kinds.
struct TOrders {
  TVecDataSet Customers;
  TVecDataSet Orders;
  TStringField* CustName;
  TBCDField* Total;
  TFMTBCDField* Exact;
  // Counts the runs of OnCalcFields, so a test can tell whether a change caused one.
  int Calcs = 0;

  TOrders() {
    Customers.SetName(u"Customers");
    Customers.AddColumn(u"Id", ftInteger);
    Customers.AddColumn(u"Name", ftString, 20);
    Customers.AddRow({1, TCell::Text("Anna")});
    Customers.AddRow({2, TCell::Text("Bert")});

    Orders.SetName(u"Orders");
    Orders.AddField(u"Id");
    Orders.AddField(u"CustId");
    Orders.AddField(u"Qty");
    Orders.AddRow({1, 1, 2});
    Orders.AddRow({2, 2, 3});
    Orders.AddRow({3, 9, 4});  // no such customer
    // The lookup reads CustId here, finds the customer with that Id and takes the Name. For order
    // 2, CustId 2 leads to "Bert".
    CustName = Orders.AddPersistent<TStringField>(u"CustName", TFieldKind::fkLookup);
    CustName->SetLookupDataSet(&Customers);
    CustName->SetKeyFields(u"CustId");
    CustName->SetLookupKeyFields(u"Id");
    CustName->SetLookupResultField(u"Name");
    Total = Orders.AddPersistent<TBCDField>(u"Total", TFieldKind::fkCalculated);
    Exact = Orders.AddPersistent<TFMTBCDField>(u"Exact", TFieldKind::fkCalculated);
    // The product has 20 decimal places, so the field is given 20 places and a precision with room
    // for them: 0.12345678901234567890 times 2 is 0.2469135780246913578.
    Exact->SetPrecision(40);
    Exact->SetSize(20);
    // Captures this, so a TOrders must not be copied or moved after construction.
    Orders.OnCalcFields = [this](TDataSet* ADataSet) {
      ++Calcs;
      int32_t qty = ADataSet->FieldByName(u"Qty")->GetAsInteger();
      // 19 significant digits: more than a double holds.
      Total->SetAsBCD(StrToBcd(u"92233720368.5477", u'.') * IntegerToBcd(qty));
      Exact->SetAsBCD(StrToBcd(u"0.12345678901234567890", u'.') * IntegerToBcd(qty));
    };
  }
};

}  // namespace

TEST(CalculatedFields, RecomputedOnScrollAndAfterAChange) {
  TFormatSettingsScope invariant(TFormatSettings::Invariant());
  TOrders t;
  t.Orders.Open();
  EXPECT_TRUE(t.Customers.GetActive()) << "binding opens the lookup dataset";
  std::vector<std::string> seen;
  for (; !t.Orders.GetEOF(); t.Orders.Next())
    seen.push_back(Utf8Encode(t.CustName->GetAsString() + u" " + t.Total->GetAsString() + u" " +
                              t.Exact->GetAsString()));
  // Order 3 names customer 9, who does not exist. The lookup is then null and reads as "", which
  // leaves the third line starting with a space.
  EXPECT_EQ(seen, (std::vector<std::string>{"Anna 184467440737.0954 0.2469135780246913578",
                                            "Bert 276701161105.6431 0.3703703670370370367",
                                            " 368934881474.1908 0.4938271560493827156"}));

  // A change recomputes at once while AutoCalcFields is on: the calculations and the lookup.
  t.Orders.First();
  t.Orders.Edit();
  t.Orders.FieldByName(u"CustId")->SetAsInteger(2);
  t.Orders.FieldByName(u"Qty")->SetAsInteger(1);
  // CustId went from 1 to 2 and Qty from 2 to 1, so the lookup now finds Bert and the total is one
  // unit price. Neither needed a Post.
  EXPECT_EQ(t.CustName->GetAsString(), u"Bert");
  EXPECT_EQ(t.Total->GetAsString(), u"92233720368.5477");
  t.Orders.Cancel();

  t.Orders.SetAutoCalcFields(false);
  t.Orders.Edit();
  // Taken after Edit, so the comparison counts just the calculations the change itself causes.
  int calcs = t.Calcs;
  t.Orders.FieldByName(u"Qty")->SetAsInteger(1);
  EXPECT_EQ(t.Calcs, calcs) << "no calculation per change";
  // Still the total for Qty 2, out of step with the new Qty until Post.
  EXPECT_EQ(t.Total->GetAsString(), u"184467440737.0954");
  t.Orders.Post();
  EXPECT_EQ(t.Total->GetAsString(), u"92233720368.5477") << "the record read again is calculated";
}

// A column the dataset computes itself: written in dsCalcFields like a calculated field, kept
// in the record like a data field, computed even without a calculated area.
TEST(CalculatedFields, InternalCalculatedFieldsAreComputedPerRecord) {
  TVecDataSet ds;
  TIntegerField* v = ds.AddField(u"V");
  ds.AddColumn(u"Ten", ftInteger);
  // The field binds by name to the column added above, which gives it field number 2 and a place
  // in the record instead of the calculated area.
  auto* ten = ds.AddPersistent<TIntegerField>(u"Ten", TFieldKind::fkInternalCalc);
  ds.FillRows(2);
  ds.OnCalcFields = [&](TDataSet*) { ten->SetAsInteger(v->GetAsInteger() * 10); };
  ds.Open();
  EXPECT_EQ(ds.GetCalcFieldsSize(), size_t{0});
  EXPECT_EQ(ten->GetFieldNo(), 2);
  EXPECT_EQ(ten->GetAsInteger(), 10);
  ds.Next();
  EXPECT_EQ(ten->GetAsInteger(), 20);
}

TEST(CalculatedFields, LookupNeedsItsDefinitionAndAnotherDataSet) {
  const struct {
    const char* Name;
    // Runs before Open, because the lookup definition is examined when the fields are bound.
    std::function<void(TOrders&)> Spoil;
    const char16_t* Error;
  } cases[] = {
      {"no key fields", [](TOrders& t) { t.CustName->SetKeyFields(u""); },
       u"Orders: Lookup information for field 'CustName' is incomplete"},
      {"key lists of different length", [](TOrders& t) { t.CustName->SetKeyFields(u"CustId;Qty"); },
       u"Orders: Lookup information for field 'CustName' is incomplete"},
      {"missing result", [](TOrders& t) { t.CustName->SetLookupResultField(u"Nope"); },
       u"Customers: Field 'Nope' not found"},
      {"itself", [](TOrders& t) { t.CustName->SetLookupDataSet(&t.Orders); },
       u"Orders: Circular data links are not allowed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TOrders t;
    c.Spoil(t);
    // The missing result field is reported by Customers, not Orders, as it is searched for in the
    // lookup dataset.
    EXPECT_EQ(ErrorOf([&] { t.Orders.Open(); }), c.Error);
    EXPECT_FALSE(t.Orders.GetActive());
  }
  // The lookup dataset going away leaves the field without one.
  TOrders t;
  { TVecDataSet gone; t.CustName->SetLookupDataSet(&gone); }
  // gone was destroyed at the closing brace above, and the field has to drop its pointer then, or
  // this call would return a dangling one.
  EXPECT_EQ(t.CustName->GetLookupDataSet(), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Field definitions, default and persistent fields

// The class-chain cast the open path uses answers as dynamic_cast does for every field class and
// each class it asks about (a class that forgot to declare its own would be taken for its parent).
TEST(FieldClasses, ClassCastAnswersAsDynamicCast) {
  // The fields are created without an owner, so the unique pointers free them.
  std::vector<std::unique_ptr<TField>> fields;
  for (TFieldType type : {ftString, ftWideString, ftGuid, ftBytes, ftVarBytes, ftSmallint, ftShortint, ftByte, ftWord,
                          ftInteger, ftLongWord, ftAutoInc, ftLargeint, ftFloat, ftCurrency, ftSingle, ftExtended, ftBCD,
                          ftFMTBcd, ftBoolean, ftDate, ftTime, ftDateTime, ftTimeStamp, ftBlob, ftMemo, ftWideMemo,
                          ftGraphic, ftADT, ftArray, ftDataSet, ftReference, ftVariant})
    fields.emplace_back(static_cast<TField*>(DefaultFieldClass(type)->Create(nullptr)));
  fields.emplace_back(new TAggregateField(nullptr));
  for (const auto& f : fields) {
    TField* field = f.get();
    SCOPED_TRACE(Utf8Encode(field->ClassName()));
    EXPECT_EQ(ClassCast<TField>(field), dynamic_cast<TField*>(field));
    // Both casts give null where the class does not match, so equality also proves that an
    // unrelated class is refused.
    EXPECT_EQ(ClassCast<TNumericField>(field), dynamic_cast<TNumericField*>(field));
    EXPECT_EQ(ClassCast<TLargeintField>(field), dynamic_cast<TLargeintField*>(field));
    EXPECT_EQ(ClassCast<TAutoIncField>(field), dynamic_cast<TAutoIncField*>(field));
    EXPECT_EQ(ClassCast<TDateTimeField>(field), dynamic_cast<TDateTimeField*>(field));
    EXPECT_EQ(ClassCast<TDateField>(field), dynamic_cast<TDateField*>(field));
    EXPECT_EQ(ClassCast<TTimeField>(field), dynamic_cast<TTimeField*>(field));
    EXPECT_EQ(ClassCast<TSQLTimeStampField>(field), dynamic_cast<TSQLTimeStampField*>(field));
    EXPECT_EQ(ClassCast<TBlobField>(field), dynamic_cast<TBlobField*>(field));
    EXPECT_EQ(ClassCast<TObjectField>(field), dynamic_cast<TObjectField*>(field));
    EXPECT_EQ(ClassCast<TDataSetField>(field), dynamic_cast<TDataSetField*>(field));
  }
  TFieldDefs defs(nullptr);
  TCollection plain(TCollectionItem::StaticClass());
  // The argument is passed as a TCollection pointer, so the class has to be found at run time and
  // not from the static type.
  EXPECT_EQ(ClassCast<TDefCollection>(static_cast<TCollection*>(&defs)), &defs);
  EXPECT_EQ(ClassCast<TDefCollection>(&plain), nullptr);
  EXPECT_EQ(ClassCast<TDefCollection>(static_cast<TCollection*>(nullptr)), nullptr);
}

TEST(FieldDefinitions, DefaultFieldsComeFromTheDefinitionsAndGoAtClose) {
  TVecDataSet ds;
  ds.AddColumn(u"Id", ftAutoInc);
  ds.AddColumn(u"Name", ftFixedChar, 12, {TFieldAttribute::faRequired});
  ds.AddColumn(u"Note", ftWideString, 40, {TFieldAttribute::faReadonly});
  ds.AddColumn(u"Secret", ftInteger, 0, {TFieldAttribute::faHiddenCol});
  ds.AddColumn(u"Price", ftFMTBcd, 4);
  ds.Open();
  ASSERT_TRUE(ds.GetDefaultFields());
  std::vector<std::string> fields;
  for (int i = 0; i < ds.GetFieldCount(); ++i) {
    TField* f = ds.GetFields()->GetFields(i);
    fields.push_back(Utf8Encode(f->ClassName() + u" " + f->GetFieldName() + u" " + IntToStr(f->GetFieldNo()) + u" " +
                                IntToStr(f->GetSize())) +
                     (f->GetRequired() ? " required" : "") + (f->GetReadOnly() ? " read-only" : "") +
                     (f->GetFixedChar() ? " fixed" : ""));
  }
  // Secret is skipped as a hidden column but still uses number 4, so Price is field 5 although it
  // is the fourth entry.
  EXPECT_EQ(fields, (std::vector<std::string>{"TAutoIncField Id 1 0", "TStringField Name 2 12 required fixed",
                                              "TWideStringField Note 3 40 read-only", "TFMTBCDField Price 5 4"}));
  ds.Close();
  EXPECT_EQ(ds.GetFieldCount(), 0);
  ds.GetFieldDefs()->SetHiddenFields(true);
  ds.Open();
  EXPECT_NE(ds.FindField(u"Secret"), nullptr);
  ds.Close();

  // Only types with a field class get fields.
  ds.AddColumn(u"Obj", ftCursor);
  // The definitions were read before this column was added, so it has to be brought in with
  // Update.
  ds.GetFieldDefs()->Update();
  EXPECT_EQ(ErrorOf([&] { ds.Open(); }), u"Field 'Obj' is of an unknown type");
  EXPECT_FALSE(ds.GetActive());
  // A failed open leaves nothing half built: the fields made before 'Obj' are gone too.
  EXPECT_EQ(ds.GetFieldCount(), 0);
}

TEST(FieldDefinitions, PersistentFieldsBindByName) {
  TVecDataSet ds;
  ds.SetName(u"DS");
  ds.AddColumn(u"A", ftInteger);
  ds.AddColumn(u"B", ftString, 5);
  ds.AddRow({7, TCell::Text("x")});
  // The lower-case name binds to column B, number 2. Once a persistent field exists, column A gets
  // no default field.
  auto* b = ds.AddPersistent<TStringField>(u"b");
  ds.Open();
  EXPECT_FALSE(ds.GetDefaultFields());
  EXPECT_EQ(ds.GetFieldCount(), 1);
  EXPECT_EQ(b->GetFieldNo(), 2);
  EXPECT_EQ(b->GetAsString(), u"x");
  ds.Close();
  // Closing unbinds the field without freeing it, and number 0 marks that.
  EXPECT_EQ(b->GetFieldNo(), 0);

  const struct {
    const char* Name;
    std::function<void(TVecDataSet&)> Add;
    const char16_t* Error;
  } cases[] = {
      {"type mismatch", [](TVecDataSet& d) { d.AddPersistent<TStringField>(u"A"); },
       u"DS: Type mismatch for field 'A', expecting: String actual: Integer"},
      {"no such column", [](TVecDataSet& d) { d.AddPersistent<TIntegerField>(u"Nope"); }, u"DS: Field 'Nope' not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Add(ds);
    EXPECT_EQ(ErrorOf([&] { ds.Open(); }), c.Error);
    EXPECT_FALSE(ds.GetActive());
    // The field just added is the last one. It has to go, or the next case would fail on it
    // instead of on its own fault.
    delete ds.GetFields()->GetFields(ds.GetFieldCount() - 1);
  }
  // An auto-increment field binds to an integer column and fixed text to text.
  ds.AddPersistent<TAutoIncField>(u"A");
  ds.Open();
  EXPECT_EQ(ds.FieldByName(u"A")->GetAsInteger(), 7);
}

TEST(FieldDefinitions, IndexReordersTheFields) {
  TVecDataSet ds;
  for (const char16_t* name : {u"A", u"B", u"C"}) ds.AddField(name);
  ds.AddRow({1, 2, 3});
  TDataSource source;
  std::vector<std::string> log;
  TLogLink link(log, "link");
  source.SetDataSet(&ds);
  link.SetDataSource(&source);
  ds.Open();
  log.clear();
  auto names = [&] {
    auto list = std::make_unique<TStringList>();
    ds.GetFieldNames(list.get());
    return Utf8Encode(list->GetCommaText());
  };
  ds.FieldByName(u"C")->SetIndex(0);
  EXPECT_EQ(names(), "C,A,B");
  // An index beyond the end is taken as the last place.
  ds.FieldByName(u"C")->SetIndex(99);
  EXPECT_EQ(names(), "A,B,C");
  EXPECT_EQ(ds.FieldByName(u"B")->GetIndex(), 1);
  EXPECT_EQ(log, (std::vector<std::string>{"link: layout", "link: layout"}));
  EXPECT_EQ(ds.FieldByName(u"C")->GetAsInteger(), 3) << "fields keep their columns";
}

TEST(FieldDefinitions, ListsNameTheirItemsOnce) {
  TVecDataSet ds;
  ds.SetName(u"DS");
  struct TDesigner : TDataSetDesigner {
    using TDataSetDesigner::TDataSetDesigner;
    int Changes = 0;
    void DataEvent(TDataEvent AEvent, intptr_t) override { Changes += AEvent == TDataEvent::deStructureChange; }
  } designer(&ds);
  TFieldDefs* defs = ds.GetFieldDefs();
  TFieldDef* id = defs->Add(u"Id", ftInteger);
  defs->Add(u"Name", ftString, 20, true);
  EXPECT_EQ(designer.Changes, 2) << "each change is announced";
  EXPECT_EQ(ErrorOf([&] { defs->Add(u"ID", ftInteger); }), u"DS: Duplicate name 'ID' in TFieldDefs");
  // Renaming goes through the same duplicate check as adding, and the check ignores case.
  EXPECT_EQ(ErrorOf([&] { id->SetName(u"name"); }), u"DS: Duplicate name 'name' in TFieldDefs");
  EXPECT_EQ(ErrorOf([&] { defs->Find(u"Nope"); }), u"DS: Field 'Nope' not found");
  EXPECT_EQ(defs->Find(u"NAME")->GetFieldNo(), 2);
  EXPECT_TRUE(defs->Find(u"Name")->GetRequired());

  TFieldDef* address = defs->Add(u"Address", ftADT);
  address->GetChildDefs()->Add(u"Name", ftString, 30);  // a child list of its own
  EXPECT_TRUE(address->HasChildDefs());
  EXPECT_EQ(address->GetChildDefs()->GetItems(0)->GetParentDef(), address);
  TFieldDefs copy(nullptr);
  copy.Assign(defs);
  EXPECT_EQ(copy.Find(u"Address")->GetChildDefs()->GetItems(0)->GetName(), u"Name");
}

// Every look-up by name after renames, moves, deletions and clearing answers what a walk over
// the list answers, non-ASCII case folded as the duplicate check folds it.
TEST(FieldDefinitions, FoundByNameAfterEveryKindOfChange) {
  TVecDataSet ds;
  TFieldDefs* defs = ds.GetFieldDefs();
  // The reference answer: the first definition whose name matches, found by plain comparison, to
  // hold against IndexOf.
  auto walk = [&](const String& AName) {
    for (int i = 0; i < defs->GetCount(); ++i)
      if (AnsiSameText(defs->GetItems(i)->GetName(), AName)) return i;
    return -1;
  };
  // The probes are asked for at each step, present or not, so a name that should be missing is
  // compared as well: F40 does not exist until the batch of changes below.
  const std::vector<String> probes = {u"F0",    u"f7",         u"F39", u"Renamed",   u"RENAMED", u"Été", u"éTÉ",
                                      u"F40",   u"",           u"Sum", u"\u017Fum",  u"FIELD",   u"field",
                                      u"f\u0131eld", u"LATE"};
  auto check = [&](const char* AStep) {
    SCOPED_TRACE(AStep);
    // A name must lead to its own position, so at a check the list can hold at most one definition
    // without a name.
    for (int i = 0; i < defs->GetCount(); ++i) EXPECT_EQ(defs->IndexOf(defs->GetItems(i)->GetName()), i);
    for (const String& name : probes) EXPECT_EQ(defs->IndexOf(name), walk(name)) << Utf8Encode(name);
  };
  for (int i = 0; i < 40; ++i) defs->Add(u"F" + IntToStr(i), ftInteger);
  check("added");
  defs->GetItems(7)->SetName(u"Renamed");
  check("renamed");
  defs->GetItems(3)->SetName(u"été");
  EXPECT_EQ(ErrorOf([&] { defs->Add(u"ÉTÉ", ftInteger); }), u"Duplicate name 'ÉTÉ' in TFieldDefs");
  check("renamed to a non-ASCII name");
  // Names whose upper-cased forms meet ASCII ones: the dotless i upper-cases to I, the long s to S.
  defs->GetItems(4)->SetName(u"F\u0131eld");
  defs->GetItems(6)->SetName(u"Sum");
  // The dotless name and this one both upper-case to FIELD, so it counts as a duplicate.
  EXPECT_EQ(ErrorOf([&] { defs->Add(u"field", ftInteger); }), u"Duplicate name 'field' in TFieldDefs");
  check("renamed to names that upper-case alike");
  // Moving the first definition to the end shifts the other 39 down by one, so their positions all
  // change in one step.
  defs->GetItems(0)->SetIndex(39);
  defs->GetItems(10)->SetIndex(2);
  check("moved");
  WithinUpdate(*defs, [&] {
    defs->GetItems(5)->SetName(u"F40");
    defs->Delete(1);
    // IndexOf is used inside the update, after a rename and a deletion, so look-ups must already
    // be right before the batch ends.
    defs->Delete(defs->IndexOf(u"F0"));
    defs->AddFieldDef()->SetName(u"F0");
  });
  check("changed within one update");
  // A definition not named yet is found by the empty name until it is named.
  TFieldDef* unnamed = defs->AddFieldDef();
  check("added without a name");
  unnamed->SetName(u"Late");
  check("named after it was added");
  defs->AddFieldDef();
  unnamed->SetIndex(defs->GetCount() - 1);
  check("moved past one not named yet");
  defs->Clear();
  check("cleared");
  // "Renamed" was in use before Clear; adding it shows that clearing released the names.
  defs->Add(u"Renamed", ftInteger);
  check("added after clearing");
}

TEST(FieldDefinitions, FromPersistentFields) {
  TVecDataSet ds;
  auto* name = ds.AddPersistent<TStringField>(u"Name");
  name->SetSize(15);
  name->SetRequired(true);
  auto* price = ds.AddPersistent<TBCDField>(u"Price");
  price->SetPrecision(10);
  price->SetSize(2);
  ds.AddPersistent<TIntegerField>(u"Calc", TFieldKind::fkCalculated);
  ds.InitFieldDefsFromFields();
  TFieldDefs* defs = ds.GetFieldDefs();
  // The calculated field has no column in the source, so it yields no definition.
  ASSERT_EQ(defs->GetCount(), 2);
  EXPECT_EQ(defs->GetItems(0)->GetSize(), 15);
  EXPECT_TRUE(defs->GetItems(0)->GetRequired());
  EXPECT_EQ(defs->GetItems(1)->GetDataType(), ftBCD);
  EXPECT_EQ(defs->GetItems(1)->GetPrecision(), 10);
  EXPECT_EQ(defs->GetItems(1)->GetSize(), 2);
}

// ---------------------------------------------------------------------------------------------
// Index definitions

namespace {

// A dataset whose source offers indexes; counts the reads.
struct TIndexedDataSet : TVecDataSet {
  int Reads = 0;
  void UpdateIndexDefs() override {
    ++Reads;
    TIndexDefs* defs = GetIndexDefs();
    // Cleared first so that a second read replaces the list instead of adding to it.
    defs->Clear();
    defs->Add(u"ById", u"Id", {TIndexOption::ixPrimary, TIndexOption::ixUnique});
    defs->Add(u"ByNameX", u"NameX", {});
    defs->Add(u"ByNameDesc", u"Name", {TIndexOption::ixDescending});
    defs->Add(u"ByName", u"Name;Id", {TIndexOption::ixCaseInsensitive});
    defs->Add(u"ByExpr", u"upper(Name)", {TIndexOption::ixExpression});
  }
};

}  // namespace

TEST(IndexDefinitions, FoundByFieldsAndOptions) {
  TIndexedDataSet ds;
  ds.SetName(u"DS");
  TIndexDefs* defs = ds.GetIndexDefs();
  // A search that ignores case needs an index with ixCaseInsensitive, so "id" finds nothing, while
  // an ordinary search for "Name" does accept one. "Na" is the start of a field name but not a
  // whole one.
  const struct {
    const char16_t* Fields;
    bool CaseInsensitive;
    const char16_t* Index;  // "" for none
  } cases[] = {
      {u"Id", false, u"ById"},          {u"id", true, u""},
      {u"Name", false, u"ByName"},      // a leading part; not NameX, not the descending one
      {u"name", true, u"ByName"},       {u"Name;Id", false, u"ByName"},
      {u"NameX", false, u"ByNameX"},    {u"upper(Name)", false, u""},
      {u"Na", false, u""},
  };
  for (const auto& c : cases) {
    TIndexDef* found = defs->GetIndexForFields(c.Fields, c.CaseInsensitive);
    EXPECT_EQ(found ? found->GetName() : String(), c.Index) << Utf8Encode(c.Fields);
  }
  EXPECT_EQ(ds.Reads, 1) << "read once until marked not updated";
  EXPECT_EQ(ErrorOf([&] { defs->FindIndexForFields(u"Qty"); }), u"DS: No index for fields 'Qty'");
  EXPECT_EQ(ErrorOf([&] { defs->Find(u"Nope"); }), u"DS: Index 'Nope' not found");
  EXPECT_EQ(defs->Find(u"ByExpr")->GetExpression(), u"upper(Name)");
  // For an expression index the text goes into the expression, and the field list stays empty,
  // which also keeps it out of searches by fields.
  EXPECT_EQ(defs->Find(u"ByExpr")->GetFields(), u"");

  // An index is taken if it has one of the options asked for: ById is unique, ByNameDesc
  // descending. An empty set, used below, filters nothing and gives all five. The result belongs
  // to the caller.
  std::unique_ptr<TIndexDefs> unique = ds.PSGetIndexDefs({TIndexOption::ixUnique, TIndexOption::ixDescending});
  ASSERT_EQ(unique->GetCount(), 2);
  EXPECT_EQ(unique->GetItems(0)->GetName(), u"ById");
  EXPECT_EQ(unique->GetItems(1)->GetName(), u"ByNameDesc");
  EXPECT_EQ(ds.PSGetIndexDefs({})->GetCount(), 5);
  EXPECT_EQ(ds.PSGetDefaultOrder(), nullptr);
  // Clearing the mark makes the next Update read the source again, so the count goes to 2.
  defs->SetUpdated(false);
  defs->Update();
  EXPECT_EQ(ds.Reads, 2);
}

// ---------------------------------------------------------------------------------------------
// Buffers

// A source that answers more than a field's buffer holds fills it and no more; the field keeps
// the whole characters (bytes) that arrived. Run under the address sanitizer.
TEST(FieldBuffers, OverLongValuesAreCutNeverWrittenPast) {
  TVecDataSet ds;
  ds.AddColumn(u"S", ftString, 5);
  ds.AddColumn(u"W", ftWideString, 3);
  ds.AddColumn(u"VB", ftVarBytes, 4);
  // Seven units fit (two per character of the size, one for the terminator): the pair straddles
  // the end of the buffer.
  const char16_t wide[] = u"abcdef\U0001F600";
  uint8_t varBytes[40] = {};
  uint16_t claimed = 1000;
  // The first two bytes carry a length. It claims 1000 while eight letters follow and the field
  // holds four, so the result is cut to the field's size, "ABCD".
  std::memcpy(varBytes, &claimed, sizeof claimed);
  std::memcpy(varBytes + 2, "ABCDEFGH", 8);
  ds.AddRow({TCell::Text("a\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4"),
             TCell::Raw(wide, sizeof wide), TCell::Raw(varBytes, sizeof varBytes)});
  ds.Open();
  // 16 bytes arrive: "a", seven two-byte letters, and half of the eighth.
  EXPECT_EQ(ds.FieldByName(u"S")->GetAsString(), u"aäääääää");
  // The source has nine units: six letters, the pair and the terminator. The first half of the
  // pair would take the seventh place, and is dropped because a lone half is not a character.
  EXPECT_EQ(ds.FieldByName(u"W")->GetAsString(), u"abcdef");
  EXPECT_EQ(ds.FieldByName(u"VB")->GetAsBytes(), BytesOf("ABCD"));
}

// ---------------------------------------------------------------------------------------------
// Dates through the dataset's conversion

TEST(FieldBuffers, DatesAndBcdTravelInTheirNativeForms) {
  TTypedDataSet t;
  t.F(u"D")->SetAsDateTime(kStamp);
  t.F(u"T")->SetAsDateTime(kStamp);
  t.F(u"DT")->SetAsDateTime(kStamp);
  // The raw value counts ten-thousandths, so -15 is -0.0015.
  t.F(u"BCD")->SetAsCurrency(Currency::FromRaw(-15));
  TTimeStamp stamp = DateTimeToTimeStamp(kStamp);
  // The buffers differ in type: a day number for the date, milliseconds since midnight for the
  // time and milliseconds as a double for date and time together.
  int32_t date = 0, time = 0;
  double msecs = 0;
  TBcd bcd;
  ASSERT_TRUE(t.F(u"D")->GetData(&date, sizeof date));
  ASSERT_TRUE(t.F(u"T")->GetData(&time, sizeof time));
  ASSERT_TRUE(t.F(u"DT")->GetData(&msecs, sizeof msecs));
  ASSERT_TRUE(t.F(u"BCD")->GetData(&bcd, sizeof bcd));
  EXPECT_EQ(date, stamp.Date);
  // 13:14:15.016 is 47655 seconds and 16 milliseconds, so the time is 47655016.
  EXPECT_EQ(time, stamp.Time);
  EXPECT_EQ(msecs, static_cast<double>(TimeStampToMSecs(stamp)));
  EXPECT_EQ(BcdToStr(bcd, u'.'), u"-0.0015");
  // The field's own form through the conversion.
  TDateTime value;
  // The last argument switches the native conversion off, so the buffer must be a TDateTime, the
  // form the field itself uses, and not the milliseconds above.
  ASSERT_TRUE(t.F(u"DT")->GetData(&value, sizeof value, false));
  EXPECT_EQ(value.Value, kStamp.Value);
}
