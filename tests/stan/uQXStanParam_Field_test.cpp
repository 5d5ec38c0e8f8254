// Parameters taken from fields and given back to them.
#include <gtest/gtest.h>

#include "../rtl/RtlDataSetFixture.h"
#include "RtlDateTime.h"
#include "RtlVarCustom.h"
#include "uQXStanParam.h"

using namespace Quonix;
using namespace Quonix::Testing;
using enum TFieldType;

namespace {

// Takes the characters as bytes without a terminator, so "abc" gives exactly 3 bytes, which
// matches the size expected for the ftBytes column.
TBytes BytesOf(std::string_view AText) { return TBytes(AText.begin(), AText.end()); }

}  // namespace

// Each value travels from a source field to a parameter and on to a field of the same definition
// in the target. Comparing the two fields as text at the end shows a loss in either direction,
// because both format their values with the same type and size.
TEST(QXParamFromField, EachFieldTypeThereAndBack) {
  const struct {
    const char16_t* Name;
    TFieldType Type;
    int Size;
    TFieldAttributes Attributes;
    Variant Value;
    // Differs from the field's type only for the two faFixed rows, where the attribute turns
    // ftString into ftFixedChar and ftWideString into ftFixedWideChar.
    TFieldType ParamType;
    // For 8-bit text this is three bytes per character plus one: 10 * 3 + 1 = 31 and 4 * 3 + 1 =
    // 13. Fixed wide text of 3 characters takes (3 * 2 + 1) units of two bytes, 14 in all.
    // ftVarBytes adds two bytes to the field's 3, and ftGuid one to its 38.
    int ParamSize;
    int Scale;
  } cases[] = {
      {u"S", ftString, 10, {}, u"Tür", ftString, 31, 0},  // 8-bit text: UTF-8 bytes and a NUL
      {u"FC", ftString, 4, {TFieldAttribute::faFixed}, u"ab", ftFixedChar, 13, 0},
      {u"W", ftWideString, 10, {}, u"Tür", ftWideString, 10, 0},
      // Fixed wide text: the field's buffer, two UTF-16 units per character and a terminator.
      {u"FW", ftWideString, 3, {TFieldAttribute::faFixed}, u"xy", ftFixedWideChar, 14, 0},
      {u"G", ftGuid, 38, {}, u"{0123ABCD-0000-0000-0000-000000000001}", ftGuid, 39, 0},
      {u"B", ftBytes, 3, {}, VarArrayFromBytes(BytesOf("abc")), ftBytes, 3, 0},
      {u"VB", ftVarBytes, 3, {}, VarArrayFromBytes(BytesOf("ab")), ftVarBytes, 5, 0},
      {u"SI", ftSmallint, 0, {}, -300, ftSmallint, 2, 0},
      {u"SH", ftShortint, 0, {}, -100, ftShortint, 1, 0},
      {u"BY", ftByte, 0, {}, 200, ftByte, 1, 0},
      {u"WO", ftWord, 0, {}, 60000, ftWord, 2, 0},
      {u"I", ftInteger, 0, {}, 42, ftInteger, 4, 0},
      {u"LW", ftLongWord, 0, {}, 4000000000LL, ftLongWord, 4, 0},
      {u"AI", ftAutoInc, 0, {}, 7, ftAutoInc, 4, 0},
      {u"L", ftLargeint, 0, {}, 9000000000LL, ftLargeint, 8, 0},
      {u"F", ftFloat, 0, {}, 2.5, ftFloat, 8, 0},
      {u"C", ftCurrency, 0, {}, 1234.5, ftCurrency, 8, 0},
      {u"SG", ftSingle, 0, {}, 0.5, ftSingle, 4, 0},
      {u"X", ftExtended, 0, {}, 1.25, ftExtended, 10, 0},
      {u"BCD", ftBCD, 2, {}, Currency::FromRaw(123400), ftBCD, 34, 2},
      {u"FB", ftFMTBcd, 6, {}, VarFMTBcdCreate(u"-1.234567"), ftFMTBcd, 34, 6},
      {u"BO", ftBoolean, 0, {}, true, ftBoolean, 2, 0},
      {u"D", ftDate, 0, {}, EncodeDate(2020, 12, 31), ftDate, 4, 0},
      {u"T", ftTime, 0, {}, EncodeTime(13, 14, 15, 16), ftTime, 4, 0},
      {u"DT", ftDateTime, 0, {}, EncodeDateTime(2020, 12, 31, 13, 14, 15, 16), ftDateTime, 8, 0},
      {u"TS", ftTimeStamp, 0, {}, VarSQLTimeStampCreate(EncodeDateTime(2020, 1, 2, 3, 4, 5, 6)), ftTimeStamp, 16, 0},
  };
  TVecDataSet source, target;
  for (TVecDataSet* ds : {&source, &target})
    for (const auto& c : cases) ds->AddColumn(c.Name, c.Type, c.Size, c.Attributes);
  // Two rows without values: the first is filled by the edit below, the second stays null for the
  // end of the test.
  source.AddRow({});
  source.AddRow({});
  source.Open();
  source.Edit();
  for (const auto& c : cases) source.FieldByName(c.Name)->SetValue(c.Value);
  source.Post();
  target.Open();
  // The appended row is not posted, so the assignments to target fields below all go to this one
  // pending row.
  target.Append();

  TQXParams params;
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.Name));
    TField* from = source.FieldByName(c.Name);
    TQXParam* p = params.Add();
    p->Assign(from);
    EXPECT_EQ(p->GetName(), c.Name);
    EXPECT_EQ(p->GetDataType(), c.ParamType);
    EXPECT_EQ(p->GetSize(), c.ParamSize);
    EXPECT_EQ(p->GetNumericScale(), c.Scale);
    EXPECT_TRUE(p->GetBound());
    EXPECT_EQ(p->GetArrayType(), TQXParamArrayType::atScalar);

    TField* to = target.FieldByName(c.Name);
    // The way back: the field reads its value from the parameter, which by now has its own type
    // and size.
    to->Assign(p);
    EXPECT_EQ(to->GetAsString(), from->GetAsString());
    EXPECT_FALSE(to->GetIsNull());
  }

  // A null field gives a bound null parameter, and a null parameter clears the field.
  source.Next();
  TQXParam* p = params.Add();
  p->Assign(source.FieldByName(u"I"));
  EXPECT_TRUE(p->GetIsNull());
  EXPECT_TRUE(p->GetBound());
  // This field still holds 42 from the loop, so reading null afterwards proves that the assignment
  // cleared it.
  target.FieldByName(u"I")->Assign(p);
  EXPECT_TRUE(target.FieldByName(u"I")->GetIsNull());
}

// The declared size decides whether a memo field becomes a string parameter. The rows put the
// limit between 255, which stays a memo, and 256, which turns into a string. Only the wide strings
// keep the size; the 8-bit string and the fields that stay memos report 0.
TEST(QXParamFromField, LongMemosBecomeStrings) {
  const struct {
    TFieldType FieldType;
    int FieldSize;
    TFieldType ParamType;
    int ParamSize;
  } cases[] = {
      {ftMemo, 300, ftString, 0},          {ftMemo, 255, ftMemo, 0},
      {ftFmtMemo, 300, ftWideString, 300}, {ftWideMemo, 256, ftWideString, 256},
      {ftWideMemo, 10, ftWideMemo, 0},
  };
  TQXParams params;
  for (const auto& c : cases) {
    // The memo field a definition of the type makes, outside a dataset.
    std::unique_ptr<TField> field(TFieldDef(u"M", c.FieldType, c.FieldSize).CreateField(nullptr));
    ASSERT_TRUE(dynamic_cast<TMemoField*>(field.get()));
    TQXParam* p = params.Add();
    // Made an array first, so that the size of 1 checked below shows the assignment turning it
    // back into a scalar.
    p->SetArraySize(3);
    // The value is passed beside the field, which gives only the definition, so the field needs no
    // data set or current row.
    p->AssignFieldValue(field.get(), u"text");
    EXPECT_EQ(p->GetDataType(), c.ParamType) << Utf8Encode(GetEnumName(c.FieldType)) << " " << c.FieldSize;
    EXPECT_EQ(p->GetSize(), c.ParamSize);
    EXPECT_EQ(p->GetArraySize(), 1);
    EXPECT_EQ(p->GetAsString(), u"text");
  }
  TQXParam* unchanged = params.Add();
  unchanged->SetName(u"Keep");
  // A null field is accepted and leaves the parameter's name as it was.
  unchanged->AssignField(nullptr);
  EXPECT_EQ(unchanged->GetName(), u"Keep");
}
