// The registry of expression functions and collations, and the base functions it registers.
#include <gtest/gtest.h>

#include "RtlDateTime.h"
#include "RtlString.h"
#include "uQXDatSManager.h"
#include "uQXDatSManager_fixture.h"
#include "uQXStanFactory.h"

namespace QuonixTest {
namespace {

using DT = TQXDataType;
using SK = TQXExpressionScopeKind;
using EC = TQXEncoding;

// This registry is shared and outlives a single test, so a name left behind would be seen by
// whatever runs next. The tests below that add functions or collations take them out again before
// they end.
TQXExpressionManager& Manager() { return *QXExpressionManager(); }

// One row with a number, an 8-bit text and a wide text, for expressions of constants and fields.
class ExprFunctionsTest : public ::testing::Test {
 protected:
  // Column positions follow the order of the Add calls, so SetData with 0, 1 and 2 below fills
  // Qty, Code and Name.
  ExprFunctionsTest() : Table(u"T") {
    Table.GetColumns()->Add(u"Qty", DT::dtInt32);
    Table.GetColumns()->Add(u"Code", DT::dtAnsiString)->SetSize(10);
    Table.GetColumns()->Add(u"Name", DT::dtWideString)->SetSize(10);
    TQXDatSRow* row = Table.NewRow();
    row->SetData(0, Variant(3));
    // The narrow literal makes an 8-bit Variant, the u literal in the next row a wide one. The two
    // UPPER cases on Code and Name rely on that difference.
    row->SetData(1, Variant("abc"));
    row->SetData(2, Variant(u"Abc"));
    Table.GetRows()->Add(row);
    QXCreateInterface(Parser);
    // The source is given the address of Table, so the table has to outlive it. Table is declared
    // first among the members and is therefore destroyed last.
    Source = MakeIntf<TQXDatSTableExpressionDS, IQXStanExpressionDataSource>(&Table);
  }

  IPtr<IQXStanExpressionEvaluator> Prepare(const String& AText) {
    // With poDefaultExpr a text need not be a condition. Without it a bare value such as Name is
    // refused with code 105.
    IPtr<IQXStanExpressionEvaluator> e =
        Parser->Prepare(Source.Get(), AText, {}, {TQXParserOption::poDefaultExpr}, String());
    // Fields are read from the row the evaluator's data source stands on, so the position is set
    // before anyone calls Evaluate. Item 0 is the one row of the table.
    e->GetDataSource()->SetPosition(Table.GetRows()->GetItemsI(0));
    return e;
  }
  Variant Eval(const String& AText) { return Prepare(AText)->Evaluate(); }

  TQXDatSTable Table;
  IPtr<IQXStanExpressionParser> Parser;
  IPtr<IQXStanExpressionDataSource> Source;
};

TEST(ExprManager, BaseFunctionsAreRegisteredWithTheirDescriptors) {
  // Min and Max bound the argument count, and Families holds as many letters as Max: SUBSTRING
  // takes 2 to 3 arguments and has "sii". TypeArg is the zero-based argument that lends its type
  // when Type is dtUnknown, so IIF takes the type of its second argument. Where Type is fixed,
  // TypeArg is -1.
  struct {
    const char16_t* Name;
    SK Scope;
    int ScopeArg;
    DT Type;
    int TypeArg, Min, Max;
    const char16_t* Families;
  } cases[] = {
      {u"UPPER", SK::ckUnknown, 0, DT::dtUnknown, 0, 1, 1, u"s"},
      {u"SUBSTRING", SK::ckUnknown, 0, DT::dtUnknown, 0, 2, 3, u"sii"},
      {u"TRIMRIGHT", SK::ckUnknown, 0, DT::dtUnknown, 0, 1, 2, u"ss"},
      {u"SECOND", SK::ckUnknown, 0, DT::dtInt16, -1, 1, 1, u"d"},
      {u"GETDATE", SK::ckConst, -1, DT::dtDateTime, -1, 0, 0, u""},
      {u"CMPFILEPATH", SK::ckUnknown, 0, DT::dtBoolean, -1, 2, 2, u"ss"},
      {u"AVG", SK::ckAgg, -1, DT::dtDouble, -1, 1, 1, u"n"},
      {u"COUNT", SK::ckAgg, -1, DT::dtInt32, -1, 0, 1, u"*"},
      {u"TLAST", SK::ckAgg, -1, DT::dtUnknown, 0, 1, 1, u"*"},
      {u"IIF", SK::ckUnknown, 1, DT::dtUnknown, 1, 3, 3, u"b**"},
      {u"IF", SK::ckUnknown, 1, DT::dtUnknown, 1, 3, 3, u"b**"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.Name));
    const int index = Manager().FindFunction(String(c.Name));
    // A name that is not found gives -1, and the ASSERT keeps that from being used as an index.
    ASSERT_GE(index, 0);
    const TQXExpressionFunctionDesc& d = *Manager().GetFunctions(index);
    EXPECT_EQ(d.GetName(), c.Name);
    EXPECT_EQ(d.GetScopeKind(), c.Scope);
    EXPECT_EQ(d.GetScopeKindArg(), c.ScopeArg);
    EXPECT_EQ(d.GetDataType(), c.Type);
    EXPECT_EQ(d.GetDataTypeArg(), c.TypeArg);
    EXPECT_EQ(d.GetArgMin(), c.Min);
    EXPECT_EQ(d.GetArgMax(), c.Max);
    EXPECT_EQ(d.GetArgTypeFamiles(), c.Families);
  }
  // Equal call pointers show that IF and IIF share one routine. The lower-case names show that the
  // lookup ignores case.
  EXPECT_EQ(Manager().GetFunctions(Manager().FindFunction(u"if"))->GetCall(),
            Manager().GetFunctions(Manager().FindFunction(u"iif"))->GetCall());
  // A result strictly below zero for neighbours proves ascending order and also rules out two
  // names that differ in case alone.
  for (int i = 1; i < Manager().GetFunctionCount(); ++i)
    EXPECT_LT(CompareText(Manager().GetFunctions(i - 1)->GetName(), Manager().GetFunctions(i)->GetName()), 0);
}

// The two routines differ in their factor, so the result tells which one ran: with Qty = 3,
// TWICE(Qty) + 1 is 7 through this one and 10 through Thrice.
void Twice(const Variant* A, int, IQXStanExpressionEvaluator*, Variant& R) { R = A[0].AsInt64() * 2; }
void Thrice(const Variant* A, int, IQXStanExpressionEvaluator*, Variant& R) { R = A[0].AsInt64() * 3; }

TEST_F(ExprFunctionsTest, DuplicatesAreRefusedAndRegistryChangesLeavePreparedExpressionsAlone) {
  Manager().AddFunction(u"twice", SK::ckUnknown, 0, DT::dtInt64, -1, 1, 1, u"N", &Twice);
  // Kept to compare with the entry found after the two refused calls below.
  const TQXExpressionFunctionDescRef registered = Manager().GetFunctions(Manager().FindFunction(u"TWICE"));
  EXPECT_EQ(registered->GetName(), u"TWICE");
  EXPECT_EQ(registered->GetArgTypeFamiles(), u"n") << "families are stored in lower case";
  // Scope, type, argument count and routine all differ from the first call. The name alone,
  // ignoring case, makes it a duplicate.
  EXPECT_THROW(Manager().AddFunction(u"Twice", SK::ckConst, -1, DT::dtInt32, -1, 0, 0, u"", &Thrice),
               EStringListError);
  // The second argument is the new name. It is already taken, so a synonym is refused just as a
  // plain registration is.
  EXPECT_THROW(Manager().AddSynonym(u"UPPER", u"TWICE"), EStringListError);
  EXPECT_EQ(Manager().GetFunctions(Manager().FindFunction(u"TWICE")), registered) << "the old entry stays";

  // This has to be prepared while the name still leads to Twice, because the routine is chosen
  // here and not at Evaluate.
  IPtr<IQXStanExpressionEvaluator> e = Prepare(u"TWICE(Qty) + 1");
  // Removing it, registering another under the name and shifting every position: the prepared
  // expression still calls what it was prepared with.
  Manager().RemoveFunction(u"TWICE");
  Manager().RemoveFunction(u"TWICE");  // not registered: nothing happens
  EXPECT_EQ(Manager().FindFunction(u"TWICE"), -1);
  Manager().AddFunction(u"TWICE", SK::ckUnknown, 0, DT::dtInt64, -1, 1, 1, u"n", &Thrice);
  // This name sorts ahead of TWICE and moves it up by one. An evaluator that had stored a list
  // position would now reach another entry.
  Manager().AddFunction(u"AAA_FIRST", SK::ckUnknown, 0, DT::dtInt64, -1, 1, 1, u"n", &Thrice);
  EXPECT_EQ(e->Evaluate().AsInt64(), 7);
  EXPECT_EQ(Eval(u"TWICE(Qty) + 1").AsInt64(), 10) << "a new expression finds the new function";
  // Besides cleaning the shared registry, this leaves no TWICE at all, and e must still give 3 * 2
  // + 1 = 7.
  Manager().RemoveFunction(u"TWICE");
  Manager().RemoveFunction(u"AAA_FIRST");
  EXPECT_EQ(e->Evaluate().AsInt64(), 7);
}

// The lengths go straight into StringView sizes, so they count wide characters and not bytes, and
// no terminator is needed.
int CompareOrdinal(const void* A, int ALenA, const void* B, int ALenB, bool) {
  return CompareStr(StringView(static_cast<const WideChar*>(A), static_cast<size_t>(ALenA)),
                    StringView(static_cast<const WideChar*>(B), static_cast<size_t>(ALenB)));
}
// Looks at the lengths alone. The test needs it as a second routine, to register another encoding
// under the same name.
int CompareBytes(const void*, int ALenA, const void*, int ALenB, bool) { return ALenA - ALenB; }

TEST(ExprManager, CollationsAreKeptPerEncodingWithDefaultAsUtf16) {
  TQXExpressionManager& m = Manager();
  m.AddCollation(u"TestNat", EC::ecDefault, &CompareOrdinal);
  const int index = m.FindCollation(u"TESTNAT", EC::ecUTF16);
  ASSERT_GE(index, 0);
  const TQXExpressionCollation* c = m.GetCollations(index);
  EXPECT_EQ(c->GetName(), u"TestNat") << "the name as first given";
  EXPECT_EQ(c->GetCall(EC::ecUTF16), &CompareOrdinal);
  EXPECT_EQ(c->GetCall(EC::ecDefault), nullptr) << "nothing is stored under ecDefault";
  // The lookup maps ecDefault to UTF-16 just as AddCollation does, so both give the same position.
  EXPECT_EQ(m.FindCollation(u"testnat", EC::ecDefault), index);
  EXPECT_EQ(m.FindCollation(u"TestNat", EC::ecANSI), -1);
  // Adding an encoding to a known name extends the entry and leaves its UTF-16 routine in place,
  // as the synonym made below confirms.
  m.AddCollation(u"testnat", EC::ecUTF8, &CompareBytes);
  EXPECT_EQ(m.FindCollation(u"TestNat", EC::ecUTF8), index) << "the same collation, found by any case";

  // The synonym becomes an entry of its own with the routines present now, UTF-16 and UTF-8 but no
  // ANSI. Removing TestNat later does not take it away.
  m.AddSynonym(u"TestNat", u"TestNatural");
  const int synonym = m.FindCollation(u"TestNatural", EC::ecUTF8);
  ASSERT_GE(synonym, 0);
  EXPECT_EQ(m.GetCollations(synonym)->GetCall(EC::ecUTF16), &CompareOrdinal);
  EXPECT_EQ(m.GetCollations(synonym)->GetCall(EC::ecANSI), nullptr);
  EXPECT_EQ(m.FindFunction(u"TestNatural"), -1) << "no function of that name to copy";

  // Counted while both entries exist, so count - 2 at the end means that both are gone.
  const int count = m.GetCollationCount();
  m.RemoveCollation(u"TestNat", EC::ecANSI);
  EXPECT_EQ(m.GetCollationCount(), count) << "no ANSI routine: not found, not removed";
  m.RemoveCollation(u"TestNat", EC::ecUTF8);
  EXPECT_EQ(m.FindCollation(u"TestNat", EC::ecUTF16), -1) << "every encoding goes";
  m.RemoveCollation(u"TestNatural", EC::ecDefault);
  EXPECT_EQ(m.GetCollationCount(), count - 2);
}

TEST_F(ExprFunctionsTest, BaseFunctionsByTable) {
  const Variant N = Variant::Null();
  const auto day = [](int y, int m, int d) { return Variant(EncodeDate(y, m, d)); };
  // A negative SUBSTRING start counts from the end: -3 in 'abcdef' is the 'd', so length 2 gives
  // "de". Starts of 0 and -10 both act as 1, and an empty result is Null. The second TRIM argument
  // is a set of characters: 'yx' strips 'xyabx' to "ab". CMPFILENAME ignores directories and case,
  // and ignores the extension of the second name when the first has none, so swapping 'report' and
  // 'REPORT.txt' turns true into false.
  struct {
    const char16_t* Text;
    Variant Expected;
  } cases[] = {
      {u"UPPER(Name)", VarAsType(Variant(u"ABC"), varOleStr)},  // a wide system string stays wide
      {u"UPPER(Code)", "ABC"},  // an 8-bit text stays 8-bit
      {u"LOWER('ÄÖ X')", u"äö x"},
      {u"UPPER('')", N},
      {u"SUBSTRING('abcdef', -3, 2)", u"de"},
      {u"SUBSTRING('abcdef', -3, 0)", N},
      {u"SUBSTRING('abcdef', 2)", u"bcdef"},
      {u"SUBSTRING('abcdef', 0, 2)", u"ab"},
      {u"SUBSTRING('abcdef', -10, 2)", u"ab"},
      {u"SUBSTRING('abcdef', 5, 10)", u"ef"},
      {u"SUBSTRING('abc', 4)", N},
      {u"SUBSTRING('abc', NULL)", N},
      {u"SUBSTRING('abc', 1, NULL)", N},
      {u"SUBSTRING(NULL, 1)", N},
      {u"TRIM('    ')", N},
      {u"TRIM('  ab ')", u"ab"},
      {u"TRIM('xyabx', 'yx')", u"ab"},
      {u"TRIMLEFT('xxabx', 'x')", u"abx"},
      {u"TRIMRIGHT('xxabx', 'x')", u"xxab"},
      {u"TRIM('ab', '')", N},
      {u"TRIM('ab', NULL)", N},
      {u"YEAR({d 2024-05-17})", int16_t{2024}},
      {u"MONTH({d 2024-05-17})", int16_t{5}},
      {u"DAY({d 2024-05-17})", int16_t{17}},
      {u"HOUR({dt '2024-05-17 10:30:15'})", int16_t{10}},
      {u"MINUTE({dt '2024-05-17 10:30:15'})", int16_t{30}},
      {u"SECOND({dt '2024-05-17 10:30:15'})", int16_t{15}},
      {u"YEAR(NULL)", N},
      {u"DATE({dt '2024-05-17 10:30:15'})", day(2024, 5, 17)},
      {u"TIME({dt '2024-05-17 06:00:00'})", 0.25},
      {u"DATE(NULL)", N},
      {u"IIF(NULL, 1, 2)", N},
      {u"IF(Qty = 3, 'a', 'b')", u"a"},
      {u"IIF(Qty > 3, 'a', 'b')", u"b"},
      {u"CMPFILENAME('/data/report', '/other/REPORT.txt')", true},
      {u"CMPFILENAME('/other/REPORT.txt', '/data/report')", false},
      {u"CMPFILENAME('a.TXT', 'dir/A.txt')", true},
      {u"CMPFILENAME('a.txt', 'a.csv')", false},
      {u"CMPFILENAME('/x.y/name', 'name')", true},
      {u"CMPFILENAME('', 'a')", false},
      {u"CMPFILENAME(NULL, 'a')", false},
      {u"CMPFILEPATH('/data/a.txt', '/DATA/b.csv')", true},
      {u"CMPFILEPATH('/data/a.txt', '/data/sub/a.txt')", false},
      {u"CMPFILEPATH('/data/', '/data/x')", true},
      {u"CMPFILEPATH('/data/a.txt', '')", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.Text));
    Variant v;
    ASSERT_EQ(CodeOf([&] { v = Eval(c.Text); }), 0);
    // The kind is checked apart from the value: it is the whole check where Null is expected, and
    // elsewhere it catches a right value in a wrong string or number type.
    EXPECT_EQ(v.VarType(), c.Expected.VarType());
    if (!c.Expected.IsNull()) {
      EXPECT_TRUE(VarSameValue(v, c.Expected)) << Utf8Encode(VarToStr(v));
    }
  }
  // The current time has no fixed expected value, so it is held between two clock readings. The
  // bounds are inclusive because the clock may not advance between the calls.
  const double before = Now().Value;
  const double now = Eval(u"GETDATE()").AsDouble();
  EXPECT_TRUE(now >= before && now <= Now().Value);
}

// Empty text of each string kind counts as null, while a blank or the number 0 does not. This
// agrees with the Null expected for UPPER('') and TRIM('    ') above.
TEST(ExprManager, NullTextsAndTheirValues) {
  EXPECT_TRUE(QXStrIsNull(Variant()));
  EXPECT_TRUE(QXStrIsNull(Variant::Null()));
  EXPECT_TRUE(QXStrIsNull(Variant(u"")));
  EXPECT_TRUE(QXStrIsNull(Variant("")));
  EXPECT_TRUE(QXStrIsNull(VarAsType(Variant(u""), varOleStr)));
  EXPECT_FALSE(QXStrIsNull(Variant(u" ")));
  EXPECT_FALSE(QXStrIsNull(Variant(0)));
  EXPECT_TRUE(QXStrToVar(String()).IsNull());
  EXPECT_EQ(QXStrToVar(u"a").VarType(), varUString);
}

}  // namespace
}  // namespace QuonixTest
