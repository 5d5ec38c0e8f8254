/*
 * Checks how format options resolve data types through map rules and translate between library
 * types and field types in both directions. Levels builds a top container that owns its rules and
 * a connection below it that finds its parent by callback, so most tests set rules at the top and
 * resolve from the connection. Resolution takes the first rule that fits, so the order in which a
 * test adds rules is part of what it checks.
 */
#include <gtest/gtest.h>

#include "RtlDBFields.h"
#include "uQXStanError.h"
#include "uQXStanOption.h"

using namespace Quonix;

namespace {
using DT = TQXDataType;
using FT = TFieldType;

struct Levels {
  IPtr<IQXStanOptions> Top, Conn;
  Levels() {
    Top = Make(nullptr);
    Top->GetFormatOptions()->SetOwnMapRules(true);
    // The callback captures this and reads Top when called, so a Levels must stay where it was
    // built: the Conn of a copy would still ask the first object.
    Conn = Make([this](IPtr<IQXStanOptions>& p) { p = Top; });
  }
  static IPtr<IQXStanOptions> Make(TQXOptionsParentCallback cb) {
    return IPtr<IQXStanOptions>(new TQXOptionsContainer(nullptr, TQXFetchOptions::StaticClass(),
                                                        TQXUpdateOptions::StaticClass(),
                                                        TQXTopResourceOptions::StaticClass(), std::move(cb)));
  }
};

// Wraps ResolveDataType with defaults for a nameless column. The scale is passed as 0 throughout,
// so rules that depend on scale can't be tested through it.
DT Resolve(TQXFormatOptions* f, DT src, int prec = 0, const String& name = u"", bool fwd = true,
           uint32_t size = 0, uint32_t* outSize = nullptr) {
  DT dst;
  uint32_t ds;
  f->ResolveDataType(name, src, size, prec, 0, dst, ds, fwd);
  if (outSize) *outSize = ds;
  return dst;
}

void ExpectCode(const std::function<void()>& fn, int code) {
  try {
    fn();
    // ADD_FAILURE records the failure without throwing, so it does not end up in the handler
    // below. An exception of another type passes through and fails the test.
    ADD_FAILURE() << "no exception";
  } catch (const EQXException& e) {
    EXPECT_EQ(e.GetQXCode(), code);
    // The text is that of error 19, so a test for another code would need its own message.
    EXPECT_EQ(e.GetMessage(), u"[Quonix][Stan]-19. Data type conversion is not supported");
  }
}
}  // namespace

TEST(FormatOptions, MapRuleResolution) {
  Levels l;
  TQXFormatOptions* f = l.Conn->GetFormatOptions();
  uint32_t size = 0;
  EXPECT_EQ(Resolve(f, DT::dtBCD, 8, u"", true, 5, &size), DT::dtBCD);  // no rules: unchanged
  EXPECT_EQ(size, 5u);

  TQXMapRules* rules = f->GetMapRules();  // the parent's list itself
  EXPECT_EQ(rules, l.Top->GetFormatOptions()->GetMapRules());
  TQXMapRule* r = rules->Add(DT::dtBCD, DT::dtDouble);
  r->SetPrecMax(10);
  // The limited rule must come before this open one, since the first fit wins: precision 8 is
  // within 10 and gives dtDouble, while 20 fails the limit and falls through to dtFmtBCD.
  rules->Add(DT::dtBCD, DT::dtFmtBCD);
  EXPECT_EQ(Resolve(f, DT::dtBCD, 8), DT::dtDouble);
  EXPECT_EQ(Resolve(f, DT::dtBCD, 20), DT::dtFmtBCD);
  EXPECT_EQ(Resolve(f, DT::dtBCD, 0), DT::dtDouble);  // an unknown precision passes every limit
  // Backward looks up the target type and answers the source type of the rule, so dtDouble leads
  // back to dtBCD.
  EXPECT_EQ(Resolve(f, DT::dtDouble, 0, u"", false), DT::dtBCD);  // backward

  // A mask rule maps by name whatever the type; backward resolution ignores it.
  TQXMapRule* m = rules->Add();
  m->SetNameMask(u"ID%");
  m->SetTargetDataType(DT::dtInt64);
  // The mask ignores case and is bound to the start of the name: "idx" fits ID%, "xid" does not
  // and keeps its type.
  EXPECT_EQ(Resolve(f, DT::dtGUID, 0, u"idx"), DT::dtInt64);
  EXPECT_EQ(Resolve(f, DT::dtGUID, 0, u"xid"), DT::dtGUID);
  EXPECT_EQ(Resolve(f, DT::dtInt64, 0, u"", false), DT::dtInt64);
  EXPECT_EQ(m->GetDisplayName(), u"ID% -> Int64");
  EXPECT_EQ(r->GetDisplayName(), u"BCD -> Double");

  // Large objects mapped to strings get MaxStringSize.
  rules->Add(DT::dtMemo, DT::dtAnsiString);
  EXPECT_EQ(Resolve(f, DT::dtMemo, 0, u"notes", true, 100000, &size), DT::dtAnsiString);
  // The column's own size of 100000 gives way to the limit, 32767 by default.
  EXPECT_EQ(size, 32767u);
}

TEST(FormatOptions, RefusedRuleKeepsItsType) {
  Levels l;
  TQXMapRules* rules = l.Top->GetFormatOptions()->GetMapRules();
  TQXMapRule* r = rules->Add(DT::dtInt32, DT::dtInt64);
  // The setter has to check the pair before it stores the new target; otherwise the rule would
  // keep a conversion that can't be done.
  ExpectCode([&] { r->SetTargetDataType(DT::dtGUID); }, 19);
  EXPECT_EQ(r->GetTargetDataType(), DT::dtInt64);
  int before = rules->GetCount();
  ExpectCode([&] { rules->Add(DT::dtInt32, DT::dtDateTime); }, 19);
  // A refused Add must leave no half-made rule in the list.
  EXPECT_EQ(rules->GetCount(), before);
  // Permission depends on direction: a full interval can't become a year-month one, but the
  // reverse is allowed.
  ExpectCode([&] { l.Top->GetFormatOptions()->CheckConversion(DT::dtTimeIntervalFull, DT::dtTimeIntervalYM); }, 19);
  EXPECT_NO_THROW(l.Top->GetFormatOptions()->CheckConversion(DT::dtTimeIntervalYM, DT::dtTimeIntervalFull));
}

TEST(FormatOptions, OwnMapRulesCopiesAndClears) {
  Levels l;
  l.Top->GetFormatOptions()->GetMapRules()->Add(DT::dtInt16, DT::dtInt32);
  TQXFormatOptions* f = l.Conn->GetFormatOptions();
  // Switching to own rules starts from a copy of the inherited list, so the count is 1 at once.
  // The rule added next makes it 2 here and leaves the parent's at 1.
  f->SetOwnMapRules(true);
  ASSERT_NE(f->GetMapRules(), l.Top->GetFormatOptions()->GetMapRules());
  EXPECT_EQ(f->GetMapRules()->GetCount(), 1);
  f->GetMapRules()->Add(DT::dtInt64, DT::dtBCD);
  EXPECT_EQ(l.Top->GetFormatOptions()->GetMapRules()->GetCount(), 1);
  f->SetOwnMapRules(false);
  EXPECT_EQ(f->GetMapRules()->GetCount(), 1);  // the parent's again
}

TEST(FormatOptions, ColumnDefToFieldDef) {
  Levels l;
  TQXFormatOptions* f = l.Conn->GetFormatOptions();
  using A = TQXDataAttribute;
  // The first two rows stand on either side of the string limit: 32767 remains a string and 32768
  // becomes a memo. Likewise a BCD of 19 digits needs ftFMTBcd while 18 digits with 4 decimals
  // stay ftBCD. A GUID field gets 38, the length of its text, though the column size is 0.
  struct Case {
    DT Type;
    uint32_t Size;
    int Prec, Scale;
    TQXDataAttributes Attrs;
    FT Field;
    uint32_t FieldSize;
  } cases[] = {
      {DT::dtAnsiString, 32767, 0, 0, {}, FT::ftString, 32767},
      {DT::dtAnsiString, 32768, 0, 0, {}, FT::ftMemo, 32768},
      {DT::dtAnsiString, 10, 0, 0, {A::caFixedLen}, FT::ftFixedChar, 10},
      {DT::dtWideString, 10, 0, 0, {}, FT::ftWideString, 10},
      {DT::dtByteString, 8, 0, 0, {A::caFixedLen}, FT::ftBytes, 8},
      {DT::dtBCD, 0, 19, 2, {}, FT::ftFMTBcd, 0},
      {DT::dtBCD, 0, 18, 4, {}, FT::ftBCD, 0},
      {DT::dtInt32, 0, 0, 0, {A::caAutoInc}, FT::ftAutoInc, 0},
      {DT::dtUInt32, 0, 0, 0, {}, FT::ftLongWord, 0},
      {DT::dtTimeIntervalYM, 0, 0, 0, {}, FT::ftOraInterval, 0},
      {DT::dtXML, 0, 0, 0, {}, FT::ftDBaseOle, 0},
      {DT::dtGUID, 0, 0, 0, {}, FT::ftGuid, 38},
  };
  for (const Case& c : cases) {
    FT ft;
    uint32_t size;
    int32_t prec, scale;
    f->ColumnDef2FieldDef(c.Type, c.Size, c.Prec, c.Scale, c.Attrs, ft, size, prec, scale);
    EXPECT_EQ(ft, c.Field) << Utf8Encode(GetEnumName(c.Type));
    EXPECT_EQ(size, c.FieldSize) << Utf8Encode(GetEnumName(c.Type));
  }
}

TEST(FormatOptions, FieldDefToColumnDefRoundTrips) {
  Levels l;
  TQXFormatOptions* f = l.Conn->GetFormatOptions();
  // Every field type with a library counterpart maps back to itself (sizes within the limits).
  for (int i = 0; i < EnumCount<FT>(); ++i) {
    FT ft = static_cast<FT>(i), back;
    DT dt;
    uint32_t size, size2;
    int32_t prec, scale, prec2, scale2;
    TQXDataAttributes attrs;
    f->FieldDef2ColumnDef(ft, 20, 10, 2, dt, size, prec, scale, attrs);
    if (dt == DT::dtUnknown) continue;
    // attrs must travel along with the type: a fixed-length string and an ordinary one share
    // dtAnsiString and are told apart by caFixedLen alone.
    f->ColumnDef2FieldDef(dt, size, prec, scale, attrs, back, size2, prec2, scale2);
    // Types that share a library type come back as the first of them.
    static const std::pair<FT, FT> aliases[] = {{FT::ftGraphic, FT::ftBlob},         {FT::ftTypedBinary, FT::ftBlob},
                                                {FT::ftFmtMemo, FT::ftWideMemo},     {FT::ftParadoxOle, FT::ftOraInterval},
                                                {FT::ftIDispatch, FT::ftInterface}};
    FT expected = ft;
    for (auto [from, to] : aliases)
      if (ft == from) expected = to;
    EXPECT_EQ(back, expected) << Utf8Encode(GetEnumName(ft));
  }
  DT dt;
  uint32_t size;
  int32_t prec, scale;
  TQXDataAttributes attrs;
  // Zero precision and scale go in and 19 and 4 come out, so for this type they come from the type
  // and not from the arguments.
  f->FieldDef2ColumnDef(FT::ftCurrency, 0, 0, 0, dt, size, prec, scale, attrs);
  EXPECT_EQ(prec, 19);
  EXPECT_EQ(scale, 4);

  TBCDField bcd;
  bcd.SetPrecision(12);
  // For decimal fields Size means the number of decimals, so 3 is expected back as scale. The
  // field definition below does the same with its size of 6.
  bcd.SetSize(3);
  f->FieldDef2ColumnDef(&bcd, dt, size, prec, scale, attrs);
  EXPECT_EQ(dt, DT::dtBCD);
  EXPECT_EQ(prec, 12);
  EXPECT_EQ(scale, 3);
  TFieldDef def(u"F", FT::ftFMTBcd, 6, 30);
  f->FieldDef2ColumnDef(&def, dt, size, prec, scale, attrs);
  EXPECT_EQ(dt, DT::dtFmtBCD);
  EXPECT_EQ(prec, 30);
  EXPECT_EQ(scale, 6);
}

TEST(FormatOptions, ResolveFieldTypeUsesTheHint) {
  Levels l;
  TQXFormatOptions* f = l.Conn->GetFormatOptions();
  FT dest;
  uint32_t size;
  int32_t prec, scale;
  DT src, dst;
  // ftDateTime alone would leave the source type open; the hint settles it as dtDateTimeStamp, and
  // the field type is then worked out again and becomes ftTimeStamp.
  f->ResolveFieldType(u"", FT::ftDateTime, DT::dtDateTimeStamp, 0, 0, 0, dest, size, prec, scale, src, dst, true);
  EXPECT_EQ(src, DT::dtDateTimeStamp);
  EXPECT_EQ(dest, FT::ftTimeStamp);
  f->ResolveFieldType(u"", FT::ftOraInterval, DT::dtTimeIntervalYM, 0, 0, 0, dest, size, prec, scale, src, dst, true);
  EXPECT_EQ(src, DT::dtTimeIntervalYM);
  l.Top->GetFormatOptions()->GetMapRules()->Add(DT::dtInt32, DT::dtInt64);
  // With dtUnknown there is no hint, so the source type follows from ftInteger. The rule set at
  // the top then turns dtInt32 into dtInt64, which gives ftLargeint.
  f->ResolveFieldType(u"", FT::ftInteger, DT::dtUnknown, 0, 0, 0, dest, size, prec, scale, src, dst, true);
  EXPECT_EQ(dest, FT::ftLargeint);
}

TEST(FormatOptions, AssignCopiesRulesIntoTheAnsweredList) {
  Levels l;
  IPtr<IQXStanOptions> other = Levels::Make(nullptr);
  TQXFormatOptions* src = other->GetFormatOptions();
  src->GetMapRules()->Add(DT::dtInt16, DT::dtInt32);
  src->SetOwnMapRules(true);
  src->SetMaxStringSize(100);
  src->SetStrsDivLen2(true);
  TQXFormatOptions* dst = l.Conn->GetFormatOptions();
  uint32_t v = dst->GetVersion();
  // dst has no list of its own, so its GetMapRules answers the top's list and the copied rule
  // lands there, visible to every level that inherits it. The flag for own rules does not travel
  // with it.
  dst->Assign(src);
  EXPECT_EQ(l.Top->GetFormatOptions()->GetMapRules()->GetCount(), 1);  // went to the parent's list
  EXPECT_FALSE(dst->GetOwnMapRules());
  EXPECT_EQ(dst->GetMaxStringSize(), 100u);
  EXPECT_FALSE(dst->GetStrsDivLen2());  // never copied
  // The version rises by one for the whole Assign, although both a value and a rule were copied.
  EXPECT_EQ(dst->GetVersion(), v + 1);
}
