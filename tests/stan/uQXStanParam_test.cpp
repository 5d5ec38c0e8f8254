/*
 * Exercises parameter and macro collections through their public calls: numbering and lookup,
 * array sizes, typed values, copying, and the SQL text that macros render. Items are added to a
 * collection, driven through setters, and read back as type, size, value or error code; ErrorCode
 * yields 0 when nothing was raised. Collections live on the stack except where reference counting
 * is exercised. One made with an owner callback takes the name in its messages and its design
 * state from the data set, which must outlive it. Macro collections also report changes, and
 * several tests count those reports to check how changes are grouped.
 */
#include "uQXStanParam.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "../rtl/RtlLocaleFixture.h"
#include "RtlDBParams.h"
#include "RtlDataSet.h"
#include "RtlDateTime.h"
#include "RtlLocale.h"
#include "RtlExcept.h"
#include "RtlVarCustom.h"
#include "uQXStanError.h"
#include "uQXStanErrorCode_fixture.h"
#include "uQXStanSQLTimeInt.h"

using namespace Quonix;
using namespace QuonixTest;
using Quonix::Testing::TFormatSettingsScope;
using enum TFieldType;

// ---------------------------------------------------------------------------------------------
// Numbering, naming and lookup

TEST(QXParamsPrepare, NumbersUnnamedParametersWithoutPositions) {
  TQXParams params;
  // No name, position or type is given, so Prepare has all of these to settle. The size of -5 must
  // read as 0 afterwards.
  for (int i = 0; i < 3; ++i) params.Add()->SetSize(-5);
  params.Prepare(ftString, TParamType::ptInput);
  EXPECT_EQ(params.GetBindMode(), TQXParamBindMode::pbByNumber);
  for (int i = 0; i < 3; ++i) {
    // Positions count from 1, so the item at index 0 gets position 1.
    EXPECT_EQ(params.GetItems(i)->GetPosition(), i + 1);
    EXPECT_EQ(params.GetItems(i)->GetDataType(), ftString);
    EXPECT_EQ(params.GetItems(i)->GetParamType(), TParamType::ptInput);
    EXPECT_EQ(params.GetItems(i)->GetSize(), 0);
  }
}

// Prepare fills in only what is unset. A keeps ftInteger although ftString is passed as the
// default, and B keeps ptOutput although ptInput is passed.
TEST(QXParamsPrepare, KeepsNamedBindingAndPositions) {
  TQXParams named;
  named.Add(u"A", ftInteger);
  named.Add(u"B", ftInteger)->SetParamType(TParamType::ptOutput);
  named.Prepare(ftString, TParamType::ptInput);
  EXPECT_EQ(named.GetBindMode(), TQXParamBindMode::pbByName);
  // Binding by name gives out no positions, so this stays 0.
  EXPECT_EQ(named.GetItems(0)->GetPosition(), 0);
  EXPECT_EQ(named.GetItems(0)->GetDataType(), ftInteger);
  EXPECT_EQ(named.GetItems(1)->GetParamType(), TParamType::ptOutput);

  // Unnamed parameters that already have positions bind by number and keep them.
  TQXParams positioned;
  positioned.Add()->SetPosition(4);
  // Positions 4 and 2 are neither in order nor without gaps, so any renumbering would show.
  positioned.Add()->SetPosition(2);
  positioned.Prepare(ftString, TParamType::ptInput);
  EXPECT_EQ(positioned.GetBindMode(), TQXParamBindMode::pbByNumber);
  EXPECT_EQ(positioned.GetItems(0)->GetPosition(), 4);
  EXPECT_EQ(positioned.GetItems(1)->GetPosition(), 2);
}

// The name used in SQL depends on the bind mode, the parameter type, and whether the parameter has
// a name.
TEST(QXParam, SQLName) {
  TQXParams params;
  params.SetBindMode(TQXParamBindMode::pbByNumber);
  TQXParam* result = params.Add();
  result->SetParamType(TParamType::ptResult);
  result->SetPosition(1);
  TQXParam* second = params.Add();
  second->SetParamType(TParamType::ptInput);
  second->SetPosition(2);
  TQXParam* quoted = params.Add(u"Id", ftInteger);
  quoted->SetIsCaseSensitive(true);
  // The result parameter gets a fixed word although it has position 1; other unnamed ones get P
  // and their position.
  EXPECT_EQ(result->GetSQLName(), u"RESULT");
  EXPECT_EQ(second->GetSQLName(), u"P2");
  // Case sensitivity adds the quotes, and a name is used even while the collection binds by
  // number.
  EXPECT_EQ(quoted->GetSQLName(), u"\"Id\"");
  params.SetBindMode(TQXParamBindMode::pbByName);
  // An unnamed parameter has nothing to be called by once binding goes by name.
  EXPECT_EQ(second->GetSQLName(), u"");
}

TEST(QXParams, FindByNameAndPosition) {
  TQXParams params;
  params.Add(u"First", ftInteger)->SetPosition(2);
  params.Add(u"Second", ftInteger)->SetPosition(1);
  // Equal to the first name apart from case, so a lookup by name has two candidates and must
  // choose the lower index.
  params.Add(u"first", ftString)->SetPosition(3);

  EXPECT_EQ(params.FindParam(u"FIRST"), params.GetItems(0));  // case-insensitive, the first match
  EXPECT_EQ(params.FindParam(u"none"), nullptr);
  EXPECT_EQ(params.FindParam(2), params.GetItems(0));  // not the second item, the one at position 2
  EXPECT_EQ(params.FindParam(3), params.GetItems(2));
  EXPECT_EQ(params.FindParam(7), nullptr);
  EXPECT_EQ(params.ParamByPosition(1), params.GetItems(1));

  TDataSet dataSet;
  dataSet.SetName(u"Orders");
  // The callback is the only link to the data set. It captures by reference, which works because
  // the data set is declared first and so destroyed after the collection.
  TQXParams owned([&dataSet]() -> TPersistent* { return &dataSet; });
  EXPECT_EQ(owned.GetDataSet(), &dataSet);
  try {
    owned.ParamByName(u"Missing");
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    // The owner's name leads the message. A missing position is reported in the same form, with a
    // number sign before it.
    EXPECT_EQ(e.GetMessage(), u"Orders: Parameter 'Missing' not found");
  }
  try {
    owned.ParamByPosition(5);
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.GetMessage(), u"Orders: Parameter '#5' not found");
  }
}

// Lookups by name in a collection of many parameters agree with a scan for the first of the name
// while parameters are added, inserted, deleted, moved and renamed (directly and by assignment).
TEST(QXParams, LookupsByNameAgreeWithAScanUnderEdits) {
  // The fixed seed repeats the same edits on every run of a build, so the step number in a failure
  // leads back to the same state.
  std::mt19937 random(70);
  TQXParams params;
  TQXParams other;
  other.Add(u"Assigned", ftInteger);
  // Only 40 numbers with two spellings of the letter are in use, so duplicates and names differing
  // in case turn up often. Those are the cases in which it matters which item counts as the first.
  auto name = [&] { return String(random() % 2 ? u"p" : u"P") + IntToStr(static_cast<int>(random() % 40)); };
  // The plain definition of the right answer: the first item in index order whose name matches
  // without regard to case.
  auto scan = [&](const String& AName) -> TQXParam* {
    for (int i = 0; i < params.GetCount(); ++i)
      if (SameText(params.GetItems(i)->GetName(), AName)) return params.GetItems(i);
    return nullptr;
  };
  // Needs at least one item, as it divides by the count. The choice of operation below sees to
  // that.
  auto pick = [&] { return static_cast<int>(random() % static_cast<unsigned>(params.GetCount())); };
  for (int step = 0; step < 1500; ++step) {
    // Below 20 items only additions happen. The collection therefore grows first, is topped up
    // after deletions, and has items to pick from in the other branches.
    const unsigned op = params.GetCount() < 20 ? 0 : random() % 6;
    switch (op) {
      case 0: params.Add(name(), ftInteger); break;
      case 1: static_cast<TQXParam*>(params.Insert(pick()))->SetName(name()); break;
      // Deleting the item itself also takes it out of its collection, so the lookup must drop it
      // without a call on the collection.
      case 2: delete params.GetItems(pick()); break;
      // A move changes no name, yet it can change which of several equal names comes first.
      case 3: params.GetItems(pick())->SetIndex(pick()); break;
      case 4: params.GetItems(pick())->SetName(name()); break;
      // Renames through Assign, a path that does not call the name setter from here; each item
      // treated this way ends up with the same name.
      default: params.GetItems(pick())->Assign(other.GetItems(0)); break;
    }
    // Probes a name that may occur several times, the assigned name in another case, and one that
    // no item ever gets.
    for (const String& probe : {name(), String(u"ASSIGNED"), String(u"none")})
      ASSERT_EQ(params.FindParam(probe), scan(probe)) << step << " " << Utf8Encode(probe);
  }
  params.Clear();
  // Emptying the collection must empty whatever the lookup remembers too; a leftover entry would
  // point at a destroyed item.
  EXPECT_EQ(params.FindParam(u"p1"), nullptr);
}

// Several names separated by semicolons read or write an array in the order of the list, not of
// the collection. A single name gives the bare value.
TEST(QXParams, ParamValuesByNameList) {
  TQXParams params;
  params.Add(u"A", Variant(1));
  params.Add(u"B", Variant(u"x"));
  // B is asked for first, so "x" lands at index 0 and 1 at index 1.
  Variant values = params.GetParamValues(u"B;A");
  ASSERT_TRUE(VarIsArray(values));
  EXPECT_EQ(VarArrayLowBound(values, 1), 0);
  EXPECT_EQ(VarArrayHighBound(values, 1), 1);
  EXPECT_EQ(VarToStr(VarArrayGet(values, 0)), u"x");
  EXPECT_EQ(VarArrayGet(values, 1).AsInteger(), 1);
  EXPECT_EQ(params.GetParamValues(u"a").AsInteger(), 1);

  params.SetParamValues(u"A;B", VarArrayOf({Variant(7), Variant(u"y")}));
  EXPECT_EQ(params.ParamByName(u"A")->GetAsVariant().AsInteger(), 7);
  EXPECT_EQ(VarToStr(params.ParamByName(u"B")->GetAsVariant()), u"y");
  EXPECT_THROW(params.GetParamValues(u"A;C"), EDatabaseError);
  // Two names but one value. The next check shows that A did not take the 8, so the array's length
  // must be known to fit before the first value is written.
  EXPECT_THROW(params.SetParamValues(u"A;B", VarArrayOf({Variant(8)})), EVariantError);
  EXPECT_EQ(params.ParamByName(u"A")->GetAsVariant().AsInteger(), 7);  // a short array changes nothing
}

TEST(QXParams, ReferenceCountFreesWithTheLastHolder) {
  // Lives outside the watched object, because it has to be read after the object has destroyed
  // itself.
  bool freed = false;
  struct TWatched : TQXParams {
    bool* FFreed;
    // Passing an owner callback, even one that returns null, is what makes the collection counted;
    // the plain collection further down is made without one and is not.
    explicit TWatched(bool* AFreed) : TQXParams(TQXGetOwner([] { return nullptr; })), FFreed(AFreed) {}
    ~TWatched() override { *FFreed = true; }
  };
  // Created holding one reference. AddRef makes it two, the first RemRef leaves one and the second
  // frees the object, so there must be no delete here.
  auto* params = new TWatched(&freed);
  EXPECT_TRUE(params->GetIsRefCounted());
  params->AddRef();
  params->RemRef();
  EXPECT_FALSE(freed);
  params->RemRef();
  EXPECT_TRUE(freed);

  TQXParams plain;
  EXPECT_FALSE(plain.GetIsRefCounted());
  plain.RemRef();  // not counted: nothing happens
  EXPECT_EQ(plain.GetOwner(), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Array size rules and the index check

TEST(QXParamArray, SizeRules) {
  // The array size and the array type move together: a size above 1 makes an array, and 1 makes it
  // a scalar again unless the parameter is a PL/SQL table.
  TQXParams params;
  TQXParam* p = params.Add(u"A", ftInteger);
  p->SetArraySize(10);
  EXPECT_EQ(p->GetArrayType(), TQXParamArrayType::atArray);
  // The last and the first element are set: 9 proves the full range is usable, and 0 is the value
  // that must outlive the shrinking.
  p->SetAsVariants(9, Variant(9));
  p->SetAsVariants(0, Variant(0));

  // New parameters follow the first one's array size; the collection reports it.
  TQXParam* follower = params.Add();
  EXPECT_EQ(follower->GetArrayType(), TQXParamArrayType::atArray);
  EXPECT_EQ(follower->GetArraySize(), 10);
  EXPECT_EQ(params.GetArraySize(), 10);

  p->SetArraySize(1);
  EXPECT_EQ(p->GetArrayType(), TQXParamArrayType::atScalar);
  EXPECT_EQ(p->GetAsVariant().AsInteger(), 0);  // the first value stays

  TQXParam* table = params.Add();
  // The type is chosen before the size, to show that a size of 1 does not turn a table back into a
  // scalar.
  table->SetArrayType(TQXParamArrayType::atPLSQLTable);
  table->SetArraySize(1);
  EXPECT_EQ(table->GetArrayType(), TQXParamArrayType::atPLSQLTable);

  // The rule in the other direction: choosing the scalar type brings the size from 10 down to 1.
  follower->SetArrayType(TQXParamArrayType::atScalar);
  EXPECT_EQ(follower->GetArraySize(), 1);
  EXPECT_EQ(params.GetArraySize(), 1);  // the first parameter is scalar now
}

TEST(QXParamArray, IndexCheckRaises707) {
  TQXParams params;
  TQXParam* p = params.Add(u"Rows", ftInteger);
  p->SetArraySize(3);
  // With 3 elements the valid indexes are 0 to 2, so 3 is the first one refused.
  EXPECT_EQ(ErrorCode([&] { p->SetAsVariants(3, Variant(1)); }), 707);
  EXPECT_EQ(ErrorCode([&] { p->GetAsVariants(-7); }), 0);  // 0 or less stands for 0
  try {
    p->GetIsNulls(5);
  } catch (const EQXException& e) {
    EXPECT_NE(e.GetMessage().find(u"Parameter [Rows] value index [5] is out of range [0..2]"), String::npos);
  }

  // An empty array parameter rejects every index.
  p->SetArraySize(1);
  p->SetArraySize(0);
  EXPECT_EQ(p->GetArrayType(), TQXParamArrayType::atArray);
  for (int index : {-1, 0, 1})
    EXPECT_EQ(ErrorCode([&] { p->GetAsVariants(index); }), 707) << index;
  EXPECT_EQ(ErrorCode([&] { p->Clear(0); }), 707);

  // An array too long to hold is refused before anything is allocated, for one parameter or all.
  TQXParams many;
  many.Add(u"A", ftInteger)->SetArraySize(3);
  many.Add(u"B", ftInteger);
  // One above the limit tests the boundary itself; the much larger sizes, up to the largest int,
  // must give the same error instead of overflowing or running out of memory.
  for (int size : {C_QX_MaxParamArraySize + 1, 100000000, INT_MAX}) {
    EXPECT_EQ(ErrorCode([&] { many.GetItems(1)->SetArraySize(size); }), 707) << size;
    // The setter for the whole collection must refuse before it touches an item. Both sizes read 3
    // afterwards: A's was set above, and B took it over when it was added.
    EXPECT_EQ(ErrorCode([&] { many.SetArraySize(size); }), 707) << size;
    EXPECT_EQ(many.GetItems(0)->GetArraySize(), 3);
    EXPECT_EQ(many.GetItems(1)->GetArraySize(), 3);
  }

  // New parameters take the empty array shape too; a scalar one clears its only value whatever
  // the index.
  EXPECT_EQ(ErrorCode([&] { params.Add(u"S", Variant(5)); }), 707);
  TQXParams scalars;
  // Needs a fresh collection, since a parameter added to the one above would take over its empty
  // array shape.
  TQXParam* scalar = scalars.Add(u"S", Variant(5));
  scalar->Clear(5);
  EXPECT_TRUE(scalar->GetIsNull());
}

// ---------------------------------------------------------------------------------------------
// The central setter

TEST(QXParamValue, InfersFieldTypeAndBoundFlag) {
  // The variant's own type code determines the expected field type. Both signed and unsigned
  // 64-bit numbers map to ftLargeint, and a byte array to ftBlob.
  struct TCase {
    Variant Value;
    TFieldType Expected;
  };
  const TCase cases[] = {
      {Variant(int16_t(1)), ftSmallint}, {Variant(1), ftInteger},        {Variant(1.5f), ftSingle},
      {Variant(1.5), ftFloat},           {Variant(Currency::FromRaw(1)), ftCurrency}, {Variant(TDateTime(1)), ftDateTime},
      {Variant(u"a"), ftString},         {Variant("a"), ftString},       {Variant(true), ftBoolean},
      {Variant(int8_t(1)), ftShortint},  {Variant(uint8_t(1)), ftByte},  {Variant(uint16_t(1)), ftWord},
      {Variant(1u), ftLongWord},         {Variant(1LL), ftLargeint},     {Variant(1ULL), ftLargeint},
      {VarArrayFromBytes(TBytes{1, 2}), ftBlob}, {Variant::Null(), ftUnknown},
      {VarFMTBcdCreate(u"1.5"), ftFMTBcd},       {VarSQLTimeStampCreate(), ftTimeStamp},
      {QXVarSQLTimeIntervalCreate(), ftOraInterval},
  };
  for (const TCase& c : cases) {
    // A new collection for each value, because the type is inferred only while the parameter has
    // none.
    TQXParams params;
    TQXParam* p = params.Add();
    p->SetAsVariant(c.Value);
    EXPECT_EQ(p->GetDataType(), c.Expected) << c.Value.VarType();
    // Holds for Null as well: it leaves the type unknown and still counts as a bound value.
    EXPECT_TRUE(p->GetBound());
  }
  TQXParams params;
  TQXParam* p = params.Add();
  // Empty means that no value was given, unlike Null, which is a value and binds.
  p->SetAsVariant(Variant());
  EXPECT_FALSE(p->GetBound());  // Empty does not bind a scalar
  p->SetArraySize(2);
  p->SetAsVariants(1, Variant());
  EXPECT_TRUE(p->GetBound());  // but an array element always binds
}

TEST(QXParamValue, TextFormFollowsTheFieldType) {
  // The variant type in which text is kept follows the parameter's type and not the form in which
  // it arrived: 8-bit for ftString, wide for ftWideString.
  TQXParams params;
  TQXParam* untyped = params.Add();
  untyped->SetAsVariant(Variant(u"Grüße"));
  EXPECT_EQ(untyped->GetDataType(), ftString);
  EXPECT_EQ(untyped->GetAsVariant().VarType(), varString);
  // Non-ASCII letters read back unchanged, so the move to the 8-bit form loses nothing.
  EXPECT_EQ(untyped->GetAsVariant().AsString(), u"Grüße");

  TQXParam* wide = params.Add(u"W", ftWideString);
  wide->SetAsVariant(Variant("abc"));
  EXPECT_EQ(wide->GetAsVariant().VarType(), varUString);

  TQXParam* clob = params.Add(u"C", ftOraClob);
  // With the wide memo data type set, the text given as 8-bit is held as wide text. It is set
  // before the value, since the conversion takes place as the value is stored.
  clob->SetQXDataType(TQXDataType::dtWideMemo);
  clob->SetAsVariant(Variant("abc"));
  EXPECT_EQ(clob->GetAsVariant().VarType(), varUString);
}

// Untyped text is stored as given, typed by inference only when the parameter has no type; an
// interval makes an ftOraInterval parameter and reads back, Null as the null interval; both at
// any index of an array.
TEST(QXParamValue, UntypedTextAndIntervals) {
  TQXParams params;
  TQXParam* untyped = params.Add();
  untyped->SetText(u"Grüße");
  EXPECT_EQ(untyped->GetDataType(), ftString);
  EXPECT_EQ(untyped->GetAsVariant().VarType(), varString);
  EXPECT_EQ(untyped->GetText(), u"Grüße");
  TQXParam* number = params.Add(u"N", ftInteger);
  number->SetArraySize(2);
  // The text "12" is set on an integer element and must read as the number 12, with the type left
  // alone.
  number->SetTexts(1, u"12");
  EXPECT_EQ(number->GetDataType(), ftInteger) << "a typed parameter keeps its type";
  EXPECT_EQ(number->GetAsIntegers(1), 12);
  EXPECT_NE(number->GetAsStrings(0), u"12") << "only the element asked for";

  // Sign, days, time and milliseconds are all present, so the text comparison below notices the
  // loss of any of them.
  const TQXSQLTimeInterval interval = QXStr2SQLTimeInterval(u"-3 04:05:06.007");
  TQXParam* span = params.Add();
  EXPECT_EQ(QXSQLTimeInterval2Str(span->GetAsSQLTimeInterval()), u"") << "no value: the null interval";
  span->SetAsSQLTimeInterval(interval);
  EXPECT_EQ(span->GetDataType(), ftOraInterval);
  EXPECT_EQ(QXSQLTimeInterval2Str(span->GetAsSQLTimeInterval()), u"-3 04:05:06.007");
  // Declared as a string on purpose, so that the change to ftOraInterval shows the interval setter
  // overriding a type already set.
  TQXParam* spans = params.Add(u"S", ftString);
  spans->SetArraySize(3);
  spans->SetAsSQLTimeIntervals(2, interval);
  EXPECT_EQ(spans->GetDataType(), ftOraInterval) << "the interval form sets the type";
  EXPECT_EQ(QXSQLTimeIntervalCompare(spans->GetAsSQLTimeIntervals(2), interval), 0);
  // The explicit Null must read as the null interval, whose text form is empty.
  spans->SetAsVariants(1, Variant::Null());
  EXPECT_EQ(QXSQLTimeInterval2Str(spans->GetAsSQLTimeIntervals(1)), u"");
}

TEST(QXParamValue, SizeCheckRaises704AndKeepsTheValue) {
  TQXParams params;
  // The limit is 3 characters: "abc" is stored, "abcd" is refused, and the earlier text must then
  // still be there.
  TQXParam* text = params.Add(u"T", ftString, 3);
  text->SetAsVariant(Variant(u"abc"));
  EXPECT_EQ(ErrorCode([&] { text->SetAsVariant(Variant(u"abcd")); }), 704);
  EXPECT_EQ(text->GetAsVariant().AsString(), u"abc");

  TQXParam* bytes = params.Add(u"B", ftBytes, 3);
  EXPECT_EQ(ErrorCode([&] { bytes->SetAsVariant(VarArrayFromBytes(TBytes{1, 2, 3, 4})); }), 704);
  EXPECT_TRUE(bytes->GetIsNull());
  // The refusal comes before the parameter counts as bound; a bound flag here would send a value
  // that was not accepted.
  EXPECT_FALSE(bytes->GetBound());
  EXPECT_EQ(ErrorCode([&] { bytes->SetAsVariant(Variant(12345)); }), 0);  // integers are not measured

  TQXParam* untyped = params.Add();
  // A size without a type is enough for the check. As the text is refused, the type stays unknown
  // and is not inferred from it.
  untyped->SetSize(2);
  EXPECT_EQ(ErrorCode([&] { untyped->SetAsVariant(Variant(u"abc")); }), 704);
  EXPECT_EQ(untyped->GetDataType(), ftUnknown);

  // Characters, not bytes, of wide text count.
  TQXParam* wide = params.Add(u"W", ftWideString, 3);
  // Three letters that take two bytes each in UTF-8, so a count of bytes would give 6 and refuse
  // them.
  EXPECT_EQ(ErrorCode([&] { wide->SetAsVariant(Variant(u"äöü")); }), 0);
}

// ---------------------------------------------------------------------------------------------
// Retyping, copying, comparison

TEST(QXParam, RetypingClearsOutsideDesignTime) {
  TQXParams params;
  TQXParam* p = params.Add(u"A", Variant(u"12"));
  // Outside design time a new type discards the value, although "12" could be turned into a
  // number.
  p->SetDataType(ftInteger);
  EXPECT_TRUE(p->GetIsNull());

  TDataSet dataSet;
  // The design state is set on the data set, and the parameter learns of it only through the
  // collection's owner callback.
  dataSet.SetDesigning(true);
  TQXParams designed([&dataSet]() -> TPersistent* { return &dataSet; });
  TQXParam* d = designed.Add(u"A", Variant(u"12"));
  // At design time the same change converts the value, from the text "12" to the integer 12.
  d->SetDataType(ftInteger);
  EXPECT_EQ(d->GetAsVariant().VarType(), varInteger);
  EXPECT_EQ(d->GetAsVariant().AsInteger(), 12);
  d->SetAsVariant(Variant(u"abc"));
  d->SetDataType(ftFloat);  // the cast fails: cleared, no error
  EXPECT_TRUE(d->GetIsNull());
  // Gives the parameter a value again after the failed cast cleared it, so that the null below is
  // due to the change to ftCursor.
  d->SetAsVariant(Variant(1));
  d->SetDataType(ftCursor);  // no cast for this type
  EXPECT_TRUE(d->GetIsNull());
}

// Covers settings of the collection (bind mode and markers) as well as those of each item,
// including an array next to a scalar.
TEST(QXParams, AssignCopiesEverythingAndCompares) {
  TQXParams source;
  source.SetBindMode(TQXParamBindMode::pbByNumber);
  TStringList markers;
  markers.Add(u":A");
  source.SetMarkers(&markers);
  TQXParam* a = source.Add(u"A", ftString, 20, TParamType::ptInput);
  a->SetAsVariant(Variant(u"x"));
  a->SetPosition(1);
  a->SetIsCaseSensitive(true);
  TQXParam* b = source.Add(u"B", ftInteger);
  b->SetArraySize(3);
  // Only the last of three elements has a value, so the copy must keep its index and not just the
  // value.
  b->SetAsVariants(2, Variant(3));

  TQXParams copy;
  copy.Assign(&source);
  EXPECT_EQ(copy.GetBindMode(), TQXParamBindMode::pbByNumber);
  EXPECT_EQ(copy.GetMarkers()->GetText(), markers.GetText());
  EXPECT_TRUE(copy.IsEqual(&source));
  EXPECT_EQ(copy.GetItems(1)->GetAsVariants(2).AsInteger(), 3);

  copy.GetItems(1)->SetAsVariants(2, Variant(4));
  EXPECT_FALSE(copy.IsEqual(&source));
  // Restores equality first, so that the changed name alone makes the next comparison fail.
  copy.GetItems(1)->SetAsVariants(2, Variant(3));
  copy.GetItems(0)->SetName(u"a");  // names compare exactly
  EXPECT_FALSE(copy.IsEqual(&source));
}

// Values go to parameters of the same name in the target; unmatched ones keep what they have. The
// bind mode and the design state change how the pairs are formed and whether a value is taken.
TEST(QXParams, AssignValuesByName) {
  TQXParams source;
  source.Add(u"ID", Variant(5));
  source.Add(u"Name", Variant(u"x"));
  TQXParams target;
  // Spelled in lower case and untyped, but with a parameter type. The match ignores case, the name
  // takes the source's spelling, and ptInput stays.
  target.Add(u"id", ftUnknown)->SetParamType(TParamType::ptInput);
  target.Add(u"Other", ftInteger);
  // A second parameter that matches ID, typed differently. Outside design time it takes over the
  // source's integer type.
  target.Add(u"ID", ftFloat);
  target.AssignValues(&source);
  EXPECT_EQ(target.GetItems(0)->GetAsVariant().AsInteger(), 5);
  EXPECT_EQ(target.GetItems(0)->GetName(), u"ID");
  EXPECT_EQ(target.GetItems(0)->GetParamType(), TParamType::ptInput);  // kept: it was set
  EXPECT_TRUE(target.GetItems(1)->GetIsNull());
  EXPECT_EQ(target.GetItems(2)->GetDataType(), ftInteger);  // every same-named parameter gets the copy

  // At design time a parameter typed differently keeps its own value.
  TDataSet dataSet;
  dataSet.SetDesigning(true);
  TQXParams designed([&dataSet]() -> TPersistent* { return &dataSet; });
  // The source's ID is an integer, so the types differ and 1.5 stays.
  designed.Add(u"ID", ftFloat)->SetAsVariant(Variant(1.5));
  designed.AssignValues(&source);
  EXPECT_EQ(designed.GetItems(0)->GetAsVariant().AsDouble(), 1.5);

  // By number, items pair by index.
  TQXParams byNumber;
  // The mode of the target decides. Its only item has no name to match by and still receives the
  // first source parameter along with its name.
  byNumber.SetBindMode(TQXParamBindMode::pbByNumber);
  byNumber.Add();
  byNumber.AssignValues(&source);
  EXPECT_EQ(byNumber.GetItems(0)->GetName(), u"ID");
}

TEST(QXParamTables, NameAndCastTables) {
  // The tables are indexed by the number of the enum value, so an entry must stand in the same
  // place as its value in the enum. Changing one without the other shifts the names after it.
  EXPECT_EQ(C_ParamTypeNames[static_cast<size_t>(TParamType::ptInputOutput)], u"ptInputOutput");
  EXPECT_EQ(C_QXParamArrayTypeNames[2], u"atPLSQLTable");
  EXPECT_EQ(C_QXDataAttributeNames[static_cast<size_t>(TQXDataAttribute::caExpr)], u"Expression");
  EXPECT_EQ(C_QXDataOptionNames[static_cast<size_t>(TQXDataOption::coAfterUpdChanged)], u"AfterUpdChanged");
  // Looks up the variant type to which a value of the given field type is cast.
  auto castOf = [](TFieldType AType) { return C_FieldType2VarType[static_cast<size_t>(AType)]; };
  EXPECT_EQ(castOf(ftGuid), varString);
  EXPECT_EQ(castOf(ftWideMemo), varOleStr);
  EXPECT_EQ(castOf(ftObject), varError);
  // The codes of custom variant types come from function calls and are no constants, so these
  // entries must be in place before the table is first used.
  EXPECT_EQ(castOf(ftTimeStamp), VarSQLTimeStamp());  // stored at start-up
  EXPECT_EQ(castOf(ftFMTBcd), VarFMTBcd());
  EXPECT_EQ(castOf(ftOraInterval), QXVarSQLTimeInterval());
}

// ---------------------------------------------------------------------------------------------
// Macros

namespace {

// Settings chosen to disturb literals that depend on them: 1.5 would come out as 1,5, the date
// with the day first and dots between, and 13:45 on a 12-hour clock with a slash.
TFormatSettings DottedSettings() {
  TFormatSettings fs = TFormatSettings::Invariant();
  fs.DecimalSeparator = u',';
  fs.ThousandSeparator = u'.';
  fs.DateSeparator = u'.';
  fs.TimeSeparator = u'/';
  fs.ShortDateFormat = u"dd/mm/yyyy";
  fs.LongTimeFormat = u"hh:nn:ss AMPM";
  return fs;
}

}  // namespace

TEST(QXMacroRender, EveryTypeRendersTheSameUnderAnyLocale) {
  // A date-time is a day number plus a fraction of a day, so the two parts can simply be added.
  // 13:45 is 13.75 / 24, about 0.573.
  const TDateTime moment = EncodeDate(2012, 9, 17).Value + EncodeTime(13, 45, 0, 0).Value;
  struct TCase {
    // Brings a new macro into the state to be rendered; Expected is the SQL text it must then give
    // under both sets of format settings.
    std::function<void(TQXMacro&)> Set;
    String Expected;
  };
  // The escape sequences carry their type in braces, whereas integers and raw text are written
  // bare. A cleared macro renders as NULL, except an identifier, which renders as nothing.
  const TCase cases[] = {
      {[](TQXMacro& m) { m.SetAsString(u"abc"); }, u"{s 'abc'}"},
      {[](TQXMacro& m) { m.SetAsIdentifier(u"Orders"); }, u"{id 'Orders'}"},
      {[](TQXMacro& m) { m.SetAsInteger(42); }, u"42"},
      {[](TQXMacro& m) { m.SetAsInteger(-7); }, u"-7"},
      {[](TQXMacro& m) { m.SetData(Variant(true), TQXMacroDataType::mdBoolean); }, u"{l True}"},
      {[](TQXMacro& m) { m.SetData(Variant(0), TQXMacroDataType::mdBoolean); }, u"{l False}"},
      {[](TQXMacro& m) { m.SetAsFloat(1.5); }, u"{e 1.5}"},
      {[](TQXMacro& m) { m.SetAsFloat(-1234567.25); }, u"{e -1234567.25}"},
      {[](TQXMacro& m) { m.SetAsFloat(1e20); }, u"{e 1E20}"},
      {[&](TQXMacro& m) { m.SetAsDate(moment); }, u"{d '2012-09-17'}"},
      {[&](TQXMacro& m) { m.SetAsTime(moment); }, u"{t '13:45:00'}"},
      {[&](TQXMacro& m) { m.SetAsDateTime(moment); }, u"{dt '2012-09-17 13:45:00'}"},
      {[](TQXMacro& m) { m.SetAsRaw(u"a = 'b'"); }, u"a = 'b'"},
      {[](TQXMacro& m) { m.SetValue(Variant(u"t1")); }, u"t1"},  // a new value of a raw macro stays raw
      {[](TQXMacro& m) { m.SetData(Variant::Null(), TQXMacroDataType::mdString); }, u"NULL"},  // Null as before, typed
      {[](TQXMacro& m) { m.SetAsString(u"x"); m.Clear(); }, u"NULL"},
      {[](TQXMacro& m) { m.SetAsIdentifier(u"x"); m.Clear(); }, u""},
      {[](TQXMacro& m) { m.SetAsInteger(1); m.Clear(); }, u"NULL"},
      {[](TQXMacro& m) { m.SetAsDate(1); m.Clear(); }, u"NULL"},
  };
  for (const TFormatSettings& fs : {TFormatSettings::Invariant(), DottedSettings()}) {
    // A named variable, so the settings stay in force for the whole inner loop and not just for
    // this statement.
    TFormatSettingsScope scope(fs);
    for (size_t i = 0; i < std::size(cases); ++i) {
      // A new macro for each case, since the data type stays with a macro and would influence the
      // next one.
      TQXMacros macros;
      TQXMacro* macro = macros.Add();
      cases[i].Set(*macro);
      EXPECT_EQ(macro->GetSQL(), cases[i].Expected) << "case " << i << ", decimal separator " << char(fs.DecimalSeparator);
    }
  }
}

// Each single quote in a string or identifier is doubled, so the literal ends only at the quote
// the renderer adds itself.
TEST(QXMacroRender, QuotesInTextCannotEndTheLiteral) {
  TQXMacros macros;
  TQXMacro* macro = macros.Add();
  macro->SetAsString(u"O'Brien");
  EXPECT_EQ(macro->GetSQL(), u"{s 'O''Brien'}");
  macro->SetAsString(u"x'); DROP TABLE t;--");
  EXPECT_EQ(macro->GetSQL(), u"{s 'x''); DROP TABLE t;--'}");
  // The identifier form uses the same quoting, so it needs the same doubling.
  macro->SetAsIdentifier(u"x'); DROP TABLE t;--");
  EXPECT_EQ(macro->GetSQL(), u"{id 'x''); DROP TABLE t;--'}");
  // Two quotes become four, and the delimiters bring the total to six.
  EXPECT_EQ(QXVar2SQL(Variant(u"''")), u"{s ''''''}");
}

// QXVar2SQL picks the macro type from the variant and renders it at once. Currency and BCD values
// both use the number form, and a time stamp the date-time form.
TEST(QXMacroRender, InferredTypesAndConversionErrors) {
  EXPECT_EQ(QXVar2SQL(Variant(int64_t(5))), u"5");
  EXPECT_EQ(QXVar2SQL(VarAsType(Variant(2.5), varCurrency)), u"{e 2.5}");
  EXPECT_EQ(QXVar2SQL(Variant("a")), u"{s 'a'}");
  EXPECT_EQ(QXVar2SQL(Variant(false)), u"{l False}");
  // The time is written out even at midnight, so the literal keeps its full form.
  EXPECT_EQ(QXVar2SQL(VarSQLTimeStampCreate(EncodeDate(2001, 2, 3))), u"{dt '2001-02-03 00:00:00'}");
  EXPECT_EQ(QXVar2SQL(VarFMTBcdCreate(u"0.25")), u"{e 0.25}");
  EXPECT_EQ(QXVar2SQL(Variant::Null()), u"NULL");
  EXPECT_EQ(QXVarType2FieldType(VarArrayFromBytes(TBytes{1})), TQXMacroDataType::mdUnknown);

  TQXMacros macros;
  TQXMacro* macro = macros.Add();
  // Setting the pair raises nothing although the text is no number; the conversion, and with it
  // the error, waits until the SQL is asked for.
  macro->SetData(Variant(u"abc"), TQXMacroDataType::mdInteger);
  EXPECT_THROW(macro->GetSQL(), EConvertError);
  // 2 to the 40th is 1099511627776, too large for 32 bits. It must raise an overflow error and not
  // be cut down to a wrong number.
  macro->SetData(Variant(int64_t(1) << 40), TQXMacroDataType::mdInteger);
  EXPECT_THROW(macro->GetSQL(), EVariantOverflowError);
  EXPECT_EQ(macro->GetDataType(), TQXMacroDataType::mdInteger);
}

// Whether something changed is judged by value and type together. The same text as an identifier
// renders differently, so it must be stored and reported.
TEST(QXMacro, EqualValueWithANewTypeChangesTheType) {
  TQXMacros macros;
  int notified = 0;
  macros.SetOnChanged([&notified](TObject*) { ++notified; });
  TQXMacro* macro = macros.Add();
  macro->SetAsString(u"Orders");
  EXPECT_EQ(notified, 1);
  macro->SetAsString(u"Orders");
  EXPECT_EQ(notified, 1);  // nothing changed
  macro->SetAsIdentifier(u"Orders");
  EXPECT_EQ(macro->GetDataType(), TQXMacroDataType::mdIdentifier);
  EXPECT_EQ(macro->GetSQL(), u"{id 'Orders'}");
  EXPECT_EQ(notified, 2);
  // SetValue gives no type, so the macro stays an identifier, and with the same value there is
  // nothing to report.
  macro->SetValue(Variant(u"Orders"));  // no type given: kept
  EXPECT_EQ(macro->GetDataType(), TQXMacroDataType::mdIdentifier);
  EXPECT_EQ(notified, 2);
}

TEST(QXMacros, NotificationsUpdatesAndTempLock) {
  TQXMacros macros;
  int notified = 0;
  macros.SetOnChanged([&](TObject* ASender) {
    // The sender is the collection, although the change was made on one of its macros.
    EXPECT_EQ(ASender, &macros);
    ++notified;
  });
  TQXMacro* macro = macros.Add();
  // Suppresses one notification only: the next change is silent and the one after it is reported
  // again, with no unlock call.
  macros.TempLockUpdate();
  macro->SetAsInteger(1);
  EXPECT_EQ(notified, 0);
  macro->SetAsInteger(2);
  EXPECT_EQ(notified, 1);

  // Updates nest. The two changes made inside are held back until the count returns to zero, so
  // the inner EndUpdate reports nothing.
  macros.BeginUpdate();
  macros.BeginUpdate();
  macro->SetAsInteger(3);
  macro->SetDataType(TQXMacroDataType::mdFloat);
  macros.EndUpdate();
  EXPECT_EQ(notified, 1);
  macros.EndUpdate();
  EXPECT_EQ(notified, 2);  // one for the outermost update

  TQXMacros source;
  source.Add()->SetName(u"M");
  source.GetItems(0)->SetAsRaw(u"x");
  macro->SetName(u"m");
  // The source's "M" matches "m" without regard to case and brings its spelling, type and value.
  // Renaming the macro and assigning the values add one notification between them.
  macros.AssignValues(&source);
  EXPECT_EQ(notified, 3);
  EXPECT_EQ(macro->GetName(), u"M");
  EXPECT_EQ(macro->GetDataType(), TQXMacroDataType::mdRaw);
  EXPECT_TRUE(macros.IsEqual(&source));
}

TEST(QXMacros, StringListsAndLookups) {
  TStringList lines;
  lines.Add(u"A=1");
  // Splits at the first equals sign only, so the value is "x=y".
  lines.Add(u"B=x=y");
  // A line without an equals sign becomes an unnamed macro with the whole line as its raw value.
  lines.Add(u"loose");
  TQXMacros macros;
  int notified = 0;
  macros.SetOnChanged([&](TObject*) { ++notified; });
  macros.Assign(&lines);
  // Three macros are created, but the assignment is reported once.
  EXPECT_EQ(notified, 1);
  ASSERT_EQ(macros.GetCount(), 3);
  EXPECT_EQ(macros.MacroByName(u"a")->GetAsRaw(), u"1");
  EXPECT_EQ(macros.MacroByName(u"B")->GetSQL(), u"x=y");
  EXPECT_EQ(macros.GetItems(2)->GetName(), u"");
  EXPECT_EQ(macros.GetItems(2)->GetAsRaw(), u"loose");
  EXPECT_EQ(macros.FindMacro(u"C"), nullptr);
  try {
    macros.MacroByName(u"C");
    FAIL() << "no error";
  } catch (const EQXException& e) {
    EXPECT_EQ(e.GetQXCode(), 706);
    EXPECT_NE(e.GetMessage().find(u"Macro [C] is not found"), String::npos);
  }

  TStringList back;
  // An earlier line that the assignment must replace, not add to.
  back.Add(u"stale");
  // The cast selects the general Assign of TPersistent, which accepts the macro collection as its
  // source.
  static_cast<TPersistent&>(back).Assign(&macros);
  // The unnamed macro is written with an empty name, so "loose" comes back as "=loose" and not as
  // the original line.
  EXPECT_EQ(back.GetText(), u"A=1\r\nB=x=y\r\n=loose\r\n");

  TQXMacros copy;
  copy.Assign(&macros);
  EXPECT_TRUE(copy.IsEqual(&macros));
  copy.GetItems(0)->SetAsInteger(1);  // an equal value, another type
  EXPECT_FALSE(copy.IsEqual(&macros));
}

TEST(QXMacro, TypedGettersAndOwner) {
  TDataSet dataSet;
  // Created on the heap with an owner callback, so it is reference counted and has to be released
  // with RemRef, not delete.
  auto* macros = new TQXMacros([&dataSet]() -> TPersistent* { return &dataSet; });
  TQXMacro* macro = macros->Add();
  EXPECT_EQ(macro->GetCollectionOwner(), &dataSet);
  EXPECT_EQ(macros->GetDataSet(), &dataSet);
  // A new macro is null, and the typed getters answer with zero or an empty text where one might
  // expect a conversion error.
  EXPECT_TRUE(macro->GetIsNull());
  EXPECT_EQ(macro->GetAsInteger(), 0);
  EXPECT_EQ(macro->GetAsFloat(), 0);
  EXPECT_EQ(macro->GetAsString(), u"");
  // The value has both a day and a quarter of a day. As a time only the fraction 0.25 is kept; as
  // a date, below, only the whole day.
  macro->SetAsTime(EncodeDate(2012, 9, 17).Value + 0.25);
  EXPECT_DOUBLE_EQ(macro->GetAsTime().Value, 0.25);
  macro->SetAsDate(EncodeDate(2012, 9, 17).Value + 0.25);
  EXPECT_DOUBLE_EQ(macro->GetAsDate().Value, EncodeDate(2012, 9, 17).Value);
  // Read as an integer, a date gives its day number.
  EXPECT_EQ(macro->GetAsInteger(), static_cast<int>(EncodeDate(2012, 9, 17).Value));
  macros->RemRef();  // the creator's reference frees it
}

TEST(QXParamProperties, PublishedByName) {
  TQXParams params;
  TQXParam* p = params.Add();
  // Goes through the property name, as stored forms and designers do, so these names and enum
  // texts must remain valid.
  SetEnumProp(p, u"DataType", u"ftWideString");
  // The size set by name has to follow the same rule as the setter, which is why the array type is
  // checked below.
  SetOrdProp(p, u"ArraySize", 3);
  SetStrProp(p, u"Name", u"Id");
  EXPECT_EQ(p->GetDataType(), ftWideString);
  EXPECT_EQ(p->GetArrayType(), TQXParamArrayType::atArray);
  EXPECT_EQ(GetEnumProp(p, u"ParamType"), u"ptUnknown");
  EXPECT_EQ(GetStrProp(p, u"Name"), u"Id");

  TQXMacros macros;
  TQXMacro* m = macros.Add();
  SetEnumProp(m, u"DataType", u"mdIdentifier");
  EXPECT_EQ(m->GetDataType(), TQXMacroDataType::mdIdentifier);
}

// Runs the exchange both ways between the data set's own parameter class and this one, including a
// null value.
TEST(QXParam, ExchangeWithDatasetParameters) {
  TParams dlp;
  dlp.CreateParam(ftInteger, u"First", TParamType::ptInput);
  // Created second, so its position must arrive as 2, one more than its index.
  TParam* text = dlp.CreateParam(ftString, u"Text", TParamType::ptInputOutput);
  text->SetValue(Variant(u"Grüße"));
  text->SetSize(30);

  TQXParams params;
  TQXParam* p = params.Add();
  // The array size and case sensitivity are set beforehand, so that the scalar shape and the
  // cleared flag below show Assign resetting them.
  p->SetArraySize(4);
  p->SetIsCaseSensitive(true);
  p->Assign(text);
  EXPECT_EQ(p->GetName(), u"Text");
  EXPECT_EQ(p->GetPosition(), 2);
  EXPECT_EQ(p->GetArrayType(), TQXParamArrayType::atScalar);
  EXPECT_EQ(p->GetArraySize(), 1);
  EXPECT_FALSE(p->GetIsCaseSensitive());
  EXPECT_EQ(p->GetParamType(), TParamType::ptInputOutput);
  EXPECT_EQ(p->GetSize(), 30);
  EXPECT_EQ(p->GetAsVariant().VarType(), varString);
  EXPECT_EQ(p->GetAsVariant().AsString(), u"Grüße");
  EXPECT_TRUE(p->GetBound());

  text->SetValue(Variant::Null());
  // The second assignment goes onto a parameter that already holds text; Null must replace that
  // and not be skipped.
  p->Assign(text);
  EXPECT_TRUE(p->GetIsNull());

  TQXParam* number = params.Add(u"N", Variant(5));
  TParam* target = dlp.GetItems(0);
  target->SetParamType(TParamType::ptUnknown);
  // The way back, through the general Assign of TPersistent. The target was created as "First"
  // without a value and must come out with the source's name, its value 5, and marked as bound.
  static_cast<TPersistent*>(target)->Assign(number);
  EXPECT_EQ(target->GetName(), u"N");
  EXPECT_EQ(target->GetDataType(), ftInteger);
  EXPECT_EQ(target->GetValue().AsInteger(), 5);
  EXPECT_TRUE(target->GetBound());
}
