// The expression function library through the real parser and evaluator: the registered
// descriptors, each function's results by tables of cases, and the limits that keep hostile
// arguments from crashing, hanging or exhausting memory.
#include <gtest/gtest.h>

#include <cmath>

#include "RtlDateTime.h"
#include "RtlLocale.h"
#include "RtlString.h"
#include "RtlVarCustom.h"
#include "uQXDatSManager.h"
#include "uQXDatSManager_fixture.h"
#include "uQXStanExprFuncs.h"
#include "uQXStanFactory.h"
#include "uQXStanSQLTimeInt.h"

namespace QuonixTest {
namespace {

using DT = TQXDataType;
using SK = TQXExpressionScopeKind;

// One row: Big holds the smallest 64-bit integer, Day a date-time, Name a text. Format settings
// are pinned to the invariant ones for the test and restored after it.
class ExprFuncsTest : public ::testing::Test {
 protected:
  // Saved copies the thread's format settings in the initialiser list, before the body replaces
  // them. Reading them later would save the invariant settings and leave them in place for
  // whatever test runs next on this thread.
  ExprFuncsTest() : Table(u"T"), Saved(FormatSettings()) {
    SetThreadFormatSettings(TFormatSettings::Invariant());
    Table.GetColumns()->Add(u"Big", DT::dtInt64);
    Table.GetColumns()->Add(u"Day", DT::dtDateTime);
    Table.GetColumns()->Add(u"Name", DT::dtWideString)->SetSize(20);
    TQXDatSRow* row = Table.NewRow();
    // The smallest 64-bit integer is the awkward operand for MOD: dividing it by -1 gives 2^63,
    // which does not fit in 64 bits, so a plain remainder operation would overflow.
    row->SetData(0, Variant(int64_t{INT64_MIN}));
    // Each part of this value is read back by a date test: EXTRACT expects 2024, 5, 17, 10, 30 and
    // 15, and 250000 for the 250 milliseconds. Changing it means changing those rows as well.
    row->SetData(1, Variant(EncodeDateTime(2024, 5, 17, 10, 30, 15, 250)));
    row->SetData(2, Variant(u"Anna"));
    // The row must be in the table before any test body runs, because Eval fetches it back by
    // index 0.
    Table.GetRows()->Add(row);
    QXCreateInterface(Parser);
    // The data source is built on the address of Table, not on a copy, so Table has to outlive it.
    Source = MakeIntf<TQXDatSTableExpressionDS, IQXStanExpressionDataSource>(&Table);
  }
  ~ExprFuncsTest() override { SetThreadFormatSettings(Saved); }

  // Prepares the text afresh on each call, so no parsed state carries over between two evaluations
  // of the same text. An error from either preparing or evaluating leaves through this method, and
  // the callers that expect one catch it with CodeOf.
  Variant Eval(const String& AText) {
    IPtr<IQXStanExpressionEvaluator> e =
        Parser->Prepare(Source.Get(), AText, {}, {TQXParserOption::poDefaultExpr}, String());
    // The evaluator needs a current row before Evaluate, or column names such as Big, Day and Name
    // would have nothing to read.
    e->GetDataSource()->SetPosition(Table.GetRows()->GetItemsI(0));
    return e->Evaluate();
  }

  struct TCase {
    const char16_t* Text;
    // The C++ type written in a row is part of the expectation: int32_t{2} for CEIL(1.2) and 2.0
    // for ROUND(2.5) are different kinds, and one does not pass for the other.
    Variant Expected;
  };
  // Each text evaluates without error to a value of the expected kind and value (floats and
  // dates within rounding).
  void Check(std::initializer_list<TCase> ACases) {
    for (const TCase& c : ACases) {
      SCOPED_TRACE(Utf8Encode(c.Text));
      Variant v;
      // The evaluation stores its result in v by reference. The second Eval, on the right, runs
      // only when the assertion fails, to fetch the message. A failure returns from Check, so the
      // remaining rows of that table are skipped, but the calling test carries on after it.
      ASSERT_EQ(CodeOf([&] { v = Eval(c.Text); }), 0) << Utf8Encode(MessageOf([&] { Eval(c.Text); }));
      EXPECT_EQ(v.VarType(), c.Expected.VarType()) << Utf8Encode(VarToStr(v));
      // For an expected null the kind comparison above is the whole test. After a kind mismatch
      // the values are not compared either, since reading them as numbers could raise an error
      // that hides the real failure.
      if (c.Expected.IsNull() || v.VarType() != c.Expected.VarType()) continue;
      // Dates are compared as their count of days, so the tolerance of 1e-9 is about 0.09
      // milliseconds: tight enough to notice one lost millisecond, loose enough for fractions such
      // as 90.0 / 1440.
      if (v.VarType() == varDouble || v.VarType() == varDate || v.VarType() == varSingle)
        EXPECT_NEAR(v.AsDouble(), c.Expected.AsDouble(), 1e-9);
      else
        EXPECT_TRUE(VarSameValue(v, c.Expected)) << Utf8Encode(VarToStr(v));
    }
  }

  // Members are destroyed in reverse order of declaration, so Source and Parser are released while
  // Table still exists. Keep Table above Source.
  TQXDatSTable Table;
  TFormatSettings Saved;
  IPtr<IQXStanExpressionParser> Parser;
  IPtr<IQXStanExpressionDataSource> Source;
};

const Variant N = Variant::Null();
// Milliseconds are fixed at zero; rows that need them call EncodeDateTime directly. This helper is
// unrelated to the column Day that appears inside the expression texts.
Variant Day(int y, int m, int d, int h = 0, int n = 0, int s = 0) { return Variant(EncodeDateTime(y, m, d, h, n, s, 0)); }

// Every field but the name.
void ExpectSameDescriptor(const TQXExpressionFunctionDesc& AActual, const TQXExpressionFunctionDesc& AExpected) {
  EXPECT_EQ(AActual.GetScopeKind(), AExpected.GetScopeKind());
  EXPECT_EQ(AActual.GetScopeKindArg(), AExpected.GetScopeKindArg());
  EXPECT_EQ(AActual.GetDataType(), AExpected.GetDataType());
  EXPECT_EQ(AActual.GetDataTypeArg(), AExpected.GetDataTypeArg());
  EXPECT_EQ(AActual.GetArgMin(), AExpected.GetArgMin());
  EXPECT_EQ(AActual.GetArgMax(), AExpected.GetArgMax());
  EXPECT_EQ(AActual.GetArgTypeFamiles(), AExpected.GetArgTypeFamiles());
  // For a synonym this is the decisive comparison: it shows that both names run the same
  // implementation and do not merely look alike.
  EXPECT_EQ(AActual.GetCall(), AExpected.GetCall());
}

TEST(ExprFuncsRegistry, EveryFunctionAndSynonymHasItsDescriptor) {
  constexpr SK U = SK::ckUnknown, F = SK::ckField, C = SK::ckConst;
  constexpr DT X = DT::dtUnknown, D = DT::dtDouble, I = DT::dtInt32, S = DT::dtInt16, A = DT::dtAnsiString,
               T = DT::dtDateTime;
  // Stands for an open-ended argument list; DECODE, GREATEST and LEAST use it as their maximum.
  constexpr int M = INT32_MAX;
  struct {
    const char16_t* Name;
    SK Scope;
    int ScopeArg;
    DT Type;
    // TypeArg is -1 in every row that names a concrete type. The rows with type X have 0 instead,
    // apart from DECODE with 2 and CONVERT with -1.
    int TypeArg, Min, Max;
    // One letter per argument, so the length equals Max, except in the three open-ended rows:
    // DECODE has three letters, GREATEST and LEAST one.
    const char16_t* Kinds;
  } expected[] = {
      {u"ABS", U, 0, D, -1, 1, 1, u"f"},          {u"CEIL", U, 0, I, -1, 1, 1, u"f"},
      {u"COS", U, 0, D, -1, 1, 1, u"f"},          {u"COSH", U, 0, D, -1, 1, 1, u"f"},
      {u"EXP", U, 0, D, -1, 1, 1, u"f"},          {u"FLOOR", U, 0, I, -1, 1, 1, u"f"},
      {u"LN", U, 0, D, -1, 1, 1, u"f"},           {u"LOG", U, 0, D, -1, 1, 2, u"ff"},
      {u"MOD", U, 0, I, -1, 2, 2, u"ii"},         {u"POWER", U, 0, D, -1, 2, 2, u"ff"},
      {u"ROUND", U, 0, D, -1, 1, 2, u"fs"},       {u"SIGN", U, 0, I, -1, 1, 1, u"f"},
      {u"SIN", U, 0, D, -1, 1, 1, u"f"},          {u"SINH", U, 0, D, -1, 1, 1, u"f"},
      {u"SQRT", U, 0, D, -1, 1, 1, u"f"},         {u"TAN", U, 0, D, -1, 1, 1, u"f"},
      {u"TANH", U, 0, D, -1, 1, 1, u"f"},         {u"TRUNC", U, 0, D, -1, 1, 2, u"fs"},
      {u"ROWNUM", F, -1, I, -1, 0, 0, u""},       {u"DATABASE", F, -1, A, -1, 0, 0, u""},
      {u"USER", F, -1, A, -1, 0, 0, u""},         {u"CHR", U, 0, A, -1, 1, 1, u"i"},
      {u"CONCAT", U, 0, X, 0, 2, 2, u"ss"},       {u"INITCAP", U, 0, X, 0, 1, 1, u"s"},
      {u"LPAD", U, 0, X, 0, 2, 3, u"sis"},        {u"RPAD", U, 0, X, 0, 2, 3, u"sis"},
      {u"REPLACE", U, 0, X, 0, 2, 3, u"sss"},     {u"TRANSLATE", U, 0, X, 0, 3, 3, u"sss"},
      {u"ASCII", U, 0, I, -1, 1, 1, u"a"},        {u"INSTR", U, 0, I, -1, 2, 4, u"ssii"},
      {u"LENGTH", U, 0, I, -1, 1, 1, u"s"},       {u"ADD_MONTHS", U, 0, T, -1, 2, 2, u"di"},
      {u"MONTHS_BETWEEN", U, 0, I, -1, 2, 2, u"dd"}, {u"LAST_DAY", U, 0, T, -1, 1, 1, u"d"},
      {u"FIRST_DAY", U, 0, T, -1, 1, 1, u"d"},    {u"NEXT_DAY", U, 0, T, -1, 2, 2, u"ds"},
      {u"TO_CHAR", U, 0, A, -1, 1, 2, u"*s"},     {u"TO_DATE", U, 0, T, -1, 1, 2, u"ss"},
      {u"TO_TIME", U, 0, T, -1, 1, 2, u"ss"},     {u"TO_NUMBER", U, 0, D, -1, 1, 2, u"ss"},
      {u"DECODE", U, 2, X, 2, 3, M, u"***"},      {u"NVL", U, 0, X, 0, 2, 2, u"**"},
      {u"GREATEST", U, 0, X, 0, 1, M, u"*"},      {u"LEAST", U, 0, X, 0, 1, M, u"*"},
      {u"REGEXP_LIKE", U, 0, DT::dtBoolean, -1, 2, 2, u"ss"}, {u"INSERT", U, 0, A, -1, 4, 4, u"siis"},
      {u"LEFT", U, 0, A, -1, 2, 2, u"si"},        {u"LOCATE", U, 0, I, -1, 2, 3, u"ssi"},
      {u"OCTET_LENGTH", U, 0, S, -1, 1, 1, u"s"}, {u"POSITION", U, 0, I, -1, 2, 2, u"ss"},
      {u"REPEAT", U, 0, A, -1, 2, 2, u"si"},      {u"RIGHT", U, 0, A, -1, 2, 2, u"si"},
      {u"SPACE", U, 0, A, -1, 1, 1, u"i"},        {u"ACOS", U, 0, D, -1, 1, 1, u"f"},
      {u"ASIN", U, 0, D, -1, 1, 1, u"f"},         {u"ATAN", U, 0, D, -1, 1, 1, u"f"},
      {u"ATAN2", U, 0, D, -1, 2, 2, u"ff"},       {u"CEILING", U, 0, I, -1, 1, 1, u"f"},
      {u"COT", U, 0, D, -1, 1, 1, u"f"},          {u"DEGREES", U, 0, D, -1, 1, 1, u"f"},
      {u"LOG10", U, 0, D, -1, 1, 1, u"f"},        {u"PI", C, 0, D, -1, 0, 0, u""},
      {u"RADIANS", U, 0, D, -1, 1, 1, u"f"},      {u"RAND", U, 0, X, 0, 0, 2, u"*i"},
      {u"CURRENT_DATE", C, -1, T, -1, 0, 0, u""}, {u"CURRENT_TIME", C, -1, T, -1, 0, 0, u""},
      {u"DAYNAME", U, 0, A, -1, 1, 1, u"d"},      {u"DAYOFWEEK", U, 0, S, -1, 1, 1, u"d"},
      {u"DAYOFYEAR", U, 0, S, -1, 1, 1, u"d"},    {u"EXTRACT", U, 0, I, -1, 2, 2, u"sd"},
      {u"MONTHNAME", U, 0, A, -1, 1, 1, u"d"},    {u"QUARTER", U, 0, S, -1, 1, 1, u"d"},
      {u"TIMESTAMPADD", U, 0, T, -1, 3, 3, u"sid"}, {u"TIMESTAMPDIFF", U, 0, I, -1, 3, 3, u"sdd"},
      {u"WEEK", U, 0, S, -1, 1, 1, u"d"},         {u"CONVERT", U, 0, X, -1, 2, 2, u"s*"},
      {u"NEWGUID", C, -1, DT::dtGUID, -1, 0, 0, u""},
  };
  // Counts the rows of the table above, so a row dropped by accident is noticed. It says nothing
  // about how many functions the manager holds; adding a row means raising this number.
  EXPECT_EQ(std::size(expected), 77u);
  TQXExpressionManager& m = *QXExpressionManager();
  for (const auto& e : expected) {
    SCOPED_TRACE(Utf8Encode(e.Name));
    const int i = m.FindFunction(e.Name);
    // The index goes straight into GetFunctions, so a name that is not found has to stop the test
    // here.
    ASSERT_GE(i, 0);
    const TQXExpressionFunctionDesc& d = *m.GetFunctions(i);
    EXPECT_EQ(d.GetName(), e.Name);
    // The expected descriptor borrows the call of the actual one, so this loop checks everything
    // except which implementation is attached. The CEILING check and the synonym loop below
    // compare calls between two registered names.
    ExpectSameDescriptor(d, TQXExpressionFunctionDesc(e.Name, e.Scope, e.ScopeArg, e.Type, e.TypeArg, e.Min, e.Max,
                                                      e.Kinds, d.GetCall()));
  }
  EXPECT_EQ(m.GetFunctions(m.FindFunction(u"CEILING"))->GetCall(), m.GetFunctions(m.FindFunction(u"CEIL"))->GetCall());

  // Each pair is the synonym, then its target. Several targets, such as GETDATE, SUBSTRING and
  // LOWER, have no row in the table above, so they are only compared with their synonyms here.
  const char16_t* const synonyms[][2] = {
      {u"LTRIM", u"TRIMLEFT"},       {u"RTRIM", u"TRIMRIGHT"},     {u"SUBSTR", u"SUBSTRING"},
      {u"SYSDATE", u"GETDATE"},      {u"TODAY", u"GETDATE"},       {u"CHAR", u"CHR"},
      {u"CHAR_LENGTH", u"LENGTH"},   {u"CHARACTER_LENGTH", u"LENGTH"}, {u"LCASE", u"LOWER"},
      {u"UCASE", u"UPPER"},          {u"TRUNCATE", u"TRUNC"},      {u"CURRENT_TIMESTAMP", u"GETDATE"},
      {u"CURDATE", u"CURRENT_DATE"}, {u"CURTIME", u"CURRENT_TIME"}, {u"DAYOFMONTH", u"DAY"},
      {u"NOW", u"GETDATE"},          {u"IFNULL", u"NVL"}};
  for (const auto& s : synonyms) {
    SCOPED_TRACE(Utf8Encode(s[0]));
    ASSERT_GE(m.FindFunction(s[0]), 0);
    const TQXExpressionFunctionDesc& syn = *m.GetFunctions(m.FindFunction(s[0]));
    const TQXExpressionFunctionDesc& target = *m.GetFunctions(m.FindFunction(s[1]));
    // The synonym keeps its own name in its descriptor, which is why ExpectSameDescriptor leaves
    // the name out.
    EXPECT_EQ(syn.GetName(), s[0]);
    ExpectSameDescriptor(syn, target);
  }
}

// The kind of a result can differ from the registered type: FLOOR is registered as a 32-bit
// integer, yet FLOOR(1000000000000.5) must come back as 64-bit because the value does not fit. MOD
// takes the sign of the dividend, so -7 and 3 give -1, and a zero divisor returns the dividend.
// MOD(Big, 10) is -8, the last digit of -9223372036854775808.
TEST_F(ExprFuncsTest, Mathematics) {
  // ROUND sends halves to the even neighbour: 2.5 gives 2 and 3.5 gives 4. LOG takes the base
  // first when it has two arguments, so LOG(2, 8) is 3, and uses the natural logarithm with one.
  // Arguments outside the domain, as in ACOS(1.5) or COT(0), give null and not an error.
  Check({
      {u"ABS(-2.5)", 2.5},           {u"ABS(NULL)", N},
      {u"CEIL(1.2)", int32_t{2}},    {u"CEILING(-1.2)", int32_t{-1}},
      {u"FLOOR(-1.2)", int32_t{-2}}, {u"FLOOR(1000000000000.5)", int64_t{1000000000000}},
      {u"LOG(8)", std::log(8.0)},    {u"LOG(2, 8)", 3.0},
      {u"LOG(2, NULL)", N},          {u"LN(1)", 0.0},
      {u"LOG10(1000)", 3.0},         {u"EXP(0)", 1.0},
      {u"MOD(7, 3)", int32_t{1}},    {u"MOD(-7, 3)", int32_t{-1}},
      {u"MOD(7, 0)", int32_t{7}},    {u"MOD(Big, -1)", int32_t{0}},
      {u"MOD(Big, 10)", int32_t{-8}}, {u"MOD(NULL, 2)", N},
      {u"POWER(2, 10)", 1024.0},     {u"SQRT(9)", 3.0},
      {u"ROUND(2.5)", 2.0},          {u"ROUND(3.5)", 4.0},
      {u"ROUND(-2.5, 'x')", -2.0},   {u"TRUNC(-2.7)", -2.0},
      {u"TRUNCATE(2.7, 1)", 2.0},    {u"SIGN(-3)", int32_t{-1}},
      {u"SIGN(0)", int32_t{0}},      {u"SIN(0)", 0.0},
      {u"COS(0)", 1.0},              {u"TAN(0)", 0.0},
      {u"SINH(0)", 0.0},             {u"COSH(0)", 1.0},
      {u"TANH(0)", 0.0},             {u"ACOS(1)", 0.0},
      {u"ACOS(1.5)", N},             {u"ASIN(-2)", N},
      {u"ATAN(1)", std::atan(1.0)},  {u"ATAN2(2, 2)", std::atan(1.0)},
      {u"ATAN2(0, 1)", N},           {u"COT(0)", N},
      {u"COT(1)", 1 / std::tan(1.0)}, {u"DEGREES(PI())", 180.0},
      {u"RADIANS(180)", 3.14159265358979323846}, {u"PI()", 3.14159265358979323846},
  });
}

// Empty and null are not handled alike everywhere: LENGTH('') and REPLACE('b', 'b') give null,
// while LEFT, RIGHT, REPEAT and SPACE with a zero or negative count give an empty text. A null
// count makes LEFT and REPEAT return the text unchanged, but makes LPAD and INSERT null.
TEST_F(ExprFuncsTest, Texts) {
  // Some results worth tracing: LPAD('abc', 6, 'xy') needs three characters and cuts the repeated
  // filler to "xyx"; TRANSLATE('abc', 'ab', 'x') maps a to x and drops b, which has no
  // counterpart; INSERT('abcdef', 2, 3, 'XY') removes "bcd" and puts "XY" in its place. CHAR(65 +
  // 65536) keeps only the low 16 bits, hence "A". REPLACE does not search the text it has just
  // inserted, so three a's become six.
  Check({
      {u"LENGTH('')", N},
      {u"LENGTH('abc')", int32_t{3}},
      {u"CHAR_LENGTH(Name)", int32_t{4}},
      {u"OCTET_LENGTH('aä€')", int16_t{6}},
      {u"CHR(65)", u"A"},
      {u"CHAR(65 + 65536)", u"A"},
      {u"ASCII('Abc')", int32_t{65}},
      {u"ASCII('')", N},
      {u"CONCAT('a', NULL)", u"a"},
      {u"CONCAT(NULL, 'b')", u"b"},
      {u"CONCAT(NULL, NULL)", N},
      {u"CONCAT('a', 1)", u"a1"},
      {u"INITCAP('hELLO wORLD')", u"Hello world"},
      {u"LPAD('abc', 6, 'xy')", u"xyxabc"},
      {u"LPAD('abcdef', 3)", u"abcdef"},
      {u"RPAD('ab', 5)", u"ab   "},
      {u"RPAD('ab', 4, '')", N},
      {u"LPAD('ab', NULL)", N},
      {u"REPLACE('aaa', 'a', 'aa')", u"aaaaaa"},
      {u"REPLACE('abc', 'b')", u"ac"},
      {u"REPLACE('b', 'b')", N},
      {u"REPLACE('abc', NULL, 'x')", u"abc"},
      {u"REPLACE(NULL, 'a')", N},
      {u"TRANSLATE('banana', 'a', 'o')", u"bonana"},
      {u"TRANSLATE('abc', 'ab', 'x')", u"xc"},
      {u"TRANSLATE('a', 'a', NULL)", N},
      {u"INSERT('abcdef', 2, 3, 'XY')", u"aXYef"},
      {u"INSERT('abc', 0, 1, 'X')", u"Xabc"},
      {u"INSERT('abc', 9, 1, 'X')", u"abcX"},
      {u"INSERT('abc', 2, 9, NULL)", u"a"},
      {u"INSERT('abc', NULL, 1, 'X')", N},
      {u"LEFT('abc', 2)", u"ab"},
      {u"LEFT('abc', 9)", u"abc"},
      {u"LEFT('abc', -1)", String()},
      {u"LEFT('abc', NULL)", u"abc"},
      {u"RIGHT('abc', 2)", u"bc"},
      {u"RIGHT('abc', 0)", String()},
      {u"REPEAT('ab', 3)", u"ababab"},
      {u"REPEAT('ab', -1)", String()},
      {u"REPEAT('ab', NULL)", u"ab"},
      {u"SPACE(3)", u"   "},
      {u"SPACE(-3)", String()},
      {u"POSITION('b', 'abcabc')", int32_t{2}},
      {u"POSITION('x', 'abc')", int32_t{0}},
      {u"LOCATE('b', 'abcabc', 3)", int32_t{5}},
      {u"LOCATE('b', 'abc', 9)", int32_t{0}},
      {u"LOCATE('b', 'abc', -4)", int32_t{2}},
      {u"LOCATE('b', 'abc', NULL)", int32_t{2}},
      {u"REGEXP_LIKE('abc123', '[0-9]+$')", true},
      {u"REGEXP_LIKE('abc', '^b')", false},
      {u"REGEXP_LIKE('Straße', '^\\w+$')", true},
      {u"REGEXP_LIKE(NULL, 'a')", N},
  });
}

// Positions forward and backward, further occurrences, and starts outside the text: never a
// read outside it (the sanitizer build checks that).
TEST_F(ExprFuncsTest, InstrSearchesForwardAndBackwardWithinTheText) {
  // A start of -k limits the search to the last k characters and takes matches from the right. For
  // 'abcabc' and -5 that is "bcabc": the first b found is at 5, the second at 2, and a third gives
  // 0. With -3 only "abc" is left, so a second b is not found. Results still count from the start
  // of the whole text. Matches do not overlap: in 'aaaa' the second 'aa' is at 3 going forward and
  // at 1 going backward.
  Check({
      {u"INSTR('abcabc', 'b')", int32_t{2}},
      {u"INSTR('abcabc', 'b', 3)", int32_t{5}},
      {u"INSTR('abcabc', 'b', 1, 2)", int32_t{5}},
      {u"INSTR('abcabc', 'b', 1, 3)", int32_t{0}},
      {u"INSTR('aaaa', 'aa', 1, 2)", int32_t{3}},
      {u"INSTR('abc', 'b', 1, 0)", N},
      {u"INSTR('abc', 'b', NULL)", N},
      {u"INSTR('abc', 'b', 1, NULL)", N},
      {u"INSTR('abcabc', 'b', -1)", int32_t{0}},  // only "c" is searched
      {u"INSTR('abcabc', 'b', -2)", int32_t{5}},
      {u"INSTR('abcabc', 'b', -3)", int32_t{5}},
      {u"INSTR('abcabc', 'a', -3)", int32_t{4}},
      {u"INSTR('abcabc', 'b', -5, 2)", int32_t{2}},
      {u"INSTR('abcabc', 'b', -5, 3)", int32_t{0}},
      {u"INSTR('abcabc', 'b', -3, 2)", int32_t{0}},
      {u"INSTR('aaaa', 'aa', -4, 2)", int32_t{1}},
      {u"INSTR('abc', 'abcd', -1)", int32_t{0}},
      {u"INSTR('abc', 'b', -99)", int32_t{0}},
      {u"INSTR('abc', 'b', 0)", int32_t{0}},
      {u"INSTR('abc', 'b', 4)", int32_t{0}},
      {u"INSTR('abc', 'b', 99999999999)", int32_t{0}},
  });
}

TEST_F(ExprFuncsTest, ConditionalsAndComparisons) {
  // DECODE compares its first argument with each search value in turn, and null matches null
  // there. With no match and no default it returns the tested value itself, so DECODE(3, 1, 'one')
  // is 3.0, a double like other plain number literals here. NVL treats an empty text as null, and
  // a single null argument makes GREATEST null.
  Check({
      {u"DECODE(2, 1, 'one', 2, 'two')", u"two"},
      {u"DECODE(3, 1, 'one', 'other')", u"other"},
      {u"DECODE(3, 1, 'one')", 3.0},
      {u"DECODE(NULL, 1, 'one', NULL, 'none')", u"none"},
      {u"NVL(NULL, 'x')", u"x"},
      {u"IFNULL('', 'x')", u"x"},
      {u"NVL('a', 'x')", u"a"},
      {u"GREATEST(1, 3, 2)", 3.0},
      {u"LEAST('b', 'a', 'c')", u"a"},
      {u"GREATEST(1, NULL)", N},
  });
}

// Month arithmetic clamps to the end of a shorter month: 31 January 2024 plus one month is 29
// February. ADD_MONTHS and LAST_DAY keep the time of day, while FIRST_DAY drops it. MONTHS_BETWEEN
// gives a double and counts odd days in 31sts, so 1 January against 16 January is -15/31.
TEST_F(ExprFuncsTest, DatesAndNames) {
  // 17 May 2024 is a Friday, so NEXT_DAY with 'friday' must move a full week to the 24th: the
  // result is always later than the input. DAYOFWEEK counts from Sunday as 1. WEEK counts blocks
  // of seven days from 1 January, so the 7th is in week 1 and the 8th in week 2.
  Check({
      {u"ADD_MONTHS({d 2024-01-31}, 1)", Day(2024, 2, 29)},
      {u"ADD_MONTHS(Day, -12)", Variant(EncodeDateTime(2023, 5, 17, 10, 30, 15, 250))},
      {u"MONTHS_BETWEEN({d 2024-03-15}, {d 2024-01-15})", 2.0},
      {u"MONTHS_BETWEEN({d 2024-01-01}, {d 2024-01-16})", -15.0 / 31},
      {u"LAST_DAY({dt '2024-02-10 06:00:00'})", Day(2024, 2, 29, 6)},
      {u"FIRST_DAY(Day)", Day(2024, 5, 1)},
      {u"NEXT_DAY({d 2024-05-17}, 'friday')", Day(2024, 5, 24)},
      {u"NEXT_DAY({d 2024-05-17}, 'Monday')", Day(2024, 5, 20)},
      {u"NEXT_DAY({d 2024-05-17}, 'Funday')", N},
      {u"DAYNAME({d 2024-05-17})", u"Friday"},
      {u"MONTHNAME({d 2024-05-17})", u"May"},
      {u"DAYOFWEEK({d 2024-05-19})", int16_t{1}},
      {u"DAYOFYEAR({d 2024-02-01})", int16_t{32}},
      {u"DAYOFMONTH({d 2024-02-03})", int16_t{3}},
      {u"QUARTER({d 2024-06-30})", int16_t{2}},
      {u"QUARTER({d 2024-10-01})", int16_t{4}},
      {u"WEEK({d 2024-01-07})", int16_t{1}},
      {u"WEEK({d 2024-01-08})", int16_t{2}},
      {u"TO_CHAR({d 2024-05-07}, 'dd.mm.yyyy')", u"07.05.2024"},
      {u"TO_CHAR({d 2024-05-07}, 'yyyy-mm-dd')", u"2024-05-07"},
      {u"TO_CHAR({d 2024-05-07}, 'd mmmm yyyy')", u"7 May 2024"},
      {u"TO_CHAR({dt '2024-05-07 10:30:00'}, 'hh:nn')", u"10:30"},
      {u"TO_CHAR(1234.5, '0.00')", u"1234.50"},
      {u"TO_CHAR(12)", u"12"},
      {u"TO_CHAR('x', 'yy')", u"x"},
      {u"TO_DATE('17.05.2024', 'dd.mm.yyyy')", Day(2024, 5, 17)},
      {u"TO_DATE('05/17/2024')", Day(2024, 5, 17)},
      {u"TO_DATE('17-05-49', 'dd-mm-yy')", Day(2049, 5, 17)},
      {u"TO_TIME('10.30', 'hh.nn')", Variant(EncodeTime(10, 30, 0, 0))},
      {u"TO_NUMBER('12.5')", 12.5},
      {u"TO_NUMBER(NULL)", N},
  });
  // The clock is read before the two expressions are evaluated, so midnight may pass in between;
  // the check below therefore accepts the next day too. Reading it afterwards would need the
  // opposite allowance.
  const double now = Now().Value;
  const double today = Eval(u"CURRENT_DATE()").AsDouble(), time = Eval(u"CURTIME()").AsDouble();
  EXPECT_TRUE(today == std::trunc(now) || today == std::trunc(now) + 1);
  // A time without a date is a fraction of one day, hence the range from 0 up to but not including
  // 1.
  EXPECT_TRUE(time >= 0 && time < 1);
}

TEST_F(ExprFuncsTest, ExtractTimestampArithmeticAndConvert) {
  // Rows written as d.AsDouble() plus an offset expect a plain double, not a date: TIMESTAMPADD
  // gives that for units from WEEK down to SECOND, with 6 hours as 0.25. For FRAC_SECOND, MONTH,
  // QUARTER and YEAR the expected kind is a date.
  const Variant d = Day(2024, 1, 1);
  // FRAC_SECOND counts microseconds: 7 milliseconds read as 7000, and adding 1500000 moves a date
  // by 1.5 seconds. TIMESTAMPDIFF drops unfinished units, so 5 hours 59 minutes is 5 hours. The
  // two YEAR rows pin the kind as well as the value: 730 days give the double 2.0, 731 days the
  // integer 2.
  Check({
      {u"EXTRACT('year', Day)", int32_t{2024}},
      {u"EXTRACT(' Month ', Day)", int32_t{5}},
      {u"EXTRACT('DAY', Day)", int32_t{17}},
      {u"EXTRACT('HOUR', Day)", int32_t{10}},
      {u"EXTRACT('MINUTE', Day)", int32_t{30}},
      {u"EXTRACT('SECOND', Day)", int32_t{15}},
      {u"EXTRACT('FRAC_SECOND', Day)", int32_t{250000}},
      {u"EXTRACT('DAY', CONVERT('INTERVAL_DAY_TO_SECOND', '3 04:05:06.007'))", int32_t{3}},
      {u"EXTRACT('HOUR', CONVERT('INTERVAL', '3 04:05:06.007'))", int32_t{4}},
      {u"EXTRACT('SECOND', CONVERT('INTERVAL', '3 04:05:06.007'))", int32_t{6}},
      {u"EXTRACT('FRAC_SECOND', CONVERT('INTERVAL', '3 04:05:06.007'))", int32_t{7000}},
      {u"EXTRACT('YEAR', CONVERT('INTERVAL_YEAR_TO_MONTH', '1-02'))", int32_t{1}},
      {u"EXTRACT('MONTH', CONVERT('INTERVAL_YEAR_TO_MONTH', '1-02'))", int32_t{2}},
      {u"TIMESTAMPADD('DAY', 3, {d 2024-01-01})", d.AsDouble() + 3},
      {u"TIMESTAMPADD('WEEK', -1, {d 2024-01-01})", d.AsDouble() - 7},
      {u"TIMESTAMPADD('HOUR', 6, {d 2024-01-01})", d.AsDouble() + 0.25},
      {u"TIMESTAMPADD('MINUTE', 90, {d 2024-01-01})", d.AsDouble() + 90.0 / 1440},
      {u"TIMESTAMPADD('SECOND', 30, {d 2024-01-01})", d.AsDouble() + 30.0 / 86400},
      {u"TIMESTAMPADD('FRAC_SECOND', 1500000, {d 2024-01-01})", Variant(TDateTime(d.AsDouble() + 1500.0 / 86400000))},
      {u"TIMESTAMPADD('MONTH', 1, {d 2024-01-31})", Day(2024, 2, 29)},
      {u"TIMESTAMPADD('QUARTER', 1, {d 2024-01-31})", Day(2024, 4, 30)},
      {u"TIMESTAMPADD('YEAR', 1, {d 2024-02-29})", Day(2025, 2, 28)},
      {u"TIMESTAMPADD('DAY', NULL, {d 2024-01-01})", N},
      {u"TIMESTAMPDIFF('YEAR', {d 2024-01-01}, {d 2024-01-01} + 730)", 2.0},
      {u"TIMESTAMPDIFF('YEAR', {d 2024-01-01}, {d 2024-01-01} + 731)", int32_t{2}},
      {u"TIMESTAMPDIFF('YEAR', {d 2024-01-01}, {d 2024-01-01})", int32_t{0}},
      {u"TIMESTAMPDIFF('DAY', {d 2024-01-02}, {d 2024-01-01})", int32_t{-1}},
      {u"TIMESTAMPDIFF('HOUR', {d 2024-01-01}, {dt '2024-01-01 05:59:00'})", int32_t{5}},
      {u"TIMESTAMPDIFF('MINUTE', {d 2024-01-01}, {dt '2024-01-01 01:01:00'})", int32_t{61}},
      {u"TIMESTAMPDIFF('SECOND', {d 2024-01-01}, {dt '2024-01-01 00:01:00'})", int32_t{60}},
      {u"TIMESTAMPDIFF('FRAC_SECOND', {d 2024-01-01}, {dt '2024-01-01 00:00:02'})", int64_t{2000000}},
      {u"TIMESTAMPDIFF('WEEK', {d 2024-01-01}, {d 2024-01-15})", int32_t{2}},
      {u"TIMESTAMPDIFF('MONTH', {d 2024-01-01}, {d 2024-03-02})", int32_t{2}},
      {u"TIMESTAMPDIFF('QUARTER', {d 2024-01-01}, {d 2024-12-31})", int32_t{3}},
      {u"CONVERT('INTEGER', '42')", int32_t{42}},
      {u"CONVERT('bigint', 5)", int64_t{5}},
      {u"CONVERT('SMALLINT', 5)", int16_t{5}},
      {u"CONVERT('TINYINT', 5)", int8_t{5}},
      {u"CONVERT('BIT', 1)", true},
      {u"CONVERT('DOUBLE', '2.5')", 2.5},
      {u"CONVERT('REAL', 2.5)", 2.5f},
      {u"CONVERT('VARCHAR', 7)", "7"},
      {u"CONVERT('WCHAR', 7)", u"7"},
      {u"CONVERT('GUID', '{0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9}')", u"{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}"},
      {u"CONVERT('DATE', {dt '2024-05-17 10:30:00'})", Day(2024, 5, 17).AsDouble()},
      {u"CONVERT('TIME', {dt '2024-05-17 06:00:00'})", 0.25},
      {u"CONVERT('INTEGER', NULL)", N},
  });
  // Decimal, timestamp and interval results are checked by their text or by a kind predicate
  // instead of a table row.
  EXPECT_EQ(VarToStr(Eval(u"CONVERT('NUMERIC', '12.25')")), u"12.25");
  EXPECT_TRUE(VarIsFMTBcd(Eval(u"CONVERT('DECIMAL', 1)")));
  EXPECT_TRUE(VarIsSQLTimeStamp(Eval(u"CONVERT('TIMESTAMP', {d 2024-05-17})")));
  // The sign applies to the whole interval and survives the round trip, while the leading zero of
  // the hours does not.
  EXPECT_EQ(VarToStr(Eval(u"CONVERT('INTERVAL_HOUR_TO_SECOND', '-04:05:06')")), u"-4:05:06");
}

// Unknown units and type names are type mismatches (104); values the platform cannot read,
// invalid or runaway patterns and oversized results are evaluation errors (118). None ends the
// process or hangs.
TEST_F(ExprFuncsTest, BadArgumentsRaiseCodedErrors) {
  // The huge counts aim at size arithmetic as much as at memory. In the last row, 1000000000000
  // days times 86400000000 microseconds is about 8.6e22, far above the 64-bit limit of about
  // 9.2e18. The long run of a's ends in b, so '(a+)+$' can never match, and a backtracking matcher
  // would try a number of splits that doubles with each a.
  const struct {
    const char16_t* Text;
    int Code;
  } cases[] = {
      {u"EXTRACT('WEEK', Day)", 104},
      {u"TIMESTAMPADD('DECADE', 1, Day)", 104},
      {u"TIMESTAMPDIFF('CENTURY', Day, Day)", 104},
      {u"CONVERT('BINARY', 'ab')", 104},
      {u"CONVERT('NOTYPE', 'ab')", 104},
      {u"CONVERT('INTERVAL_WEEK', '1')", 104},
      {u"CONVERT('INTEGER', 'abc')", 118},
      {u"CONVERT('GUID', 'nope')", 118},
      {u"TO_DATE('31.02.2024', 'dd.mm.yyyy')", 118},
      {u"TO_NUMBER('1x')", 118},
      {u"REGEXP_LIKE('abc', '(')", 118},
      {u"REGEXP_LIKE('aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab', '(a+)+$')", 118},
      {u"REPEAT('abc', 2147483647)", 118},
      {u"REPEAT('a', 9000000000000000000)", 118},
      {u"SPACE(9000000000000000000)", 118},
      {u"LPAD('a', 9000000000000000000, 'xy')", 118},
      {u"RPAD('a', 2147483647)", 118},
      {u"RAND('ab', 9000000000000000000)", 118},
      {u"ADD_MONTHS(Day, 2147483647)", 118},
      {u"TIMESTAMPADD('YEAR', 9000000000000000000, Day)", 118},
      {u"TIMESTAMPDIFF('FRAC_SECOND', 0, 1000000000000)", 118},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.Text));
    // A non-fatal check, so one wrong code does not hide the rows after it.
    EXPECT_EQ(CodeOf([&] { Eval(c.Text); }), c.Code);
  }
  // The message must also say where the pattern fails: 'a(b' has three characters, so offset 3 is
  // its end, where the closing parenthesis is still missing.
  EXPECT_NE(MessageOf([&] { Eval(u"REGEXP_LIKE('abc', 'a(b')"); }).find(u"offset 3"), String::npos);
}

TEST_F(ExprFuncsTest, RandomValuesStayInTheirRanges) {
  // Repetition only makes a value outside the bounds likelier to show up; the checks hold for any
  // generator that respects the ranges, so the test does not depend on a seed.
  for (int i = 0; i < 50; ++i) {
    const double f = Eval(u"RAND()").AsDouble();
    EXPECT_TRUE(f >= 0 && f < 1);
    const int64_t n = Eval(u"RAND(3)").AsInt64();
    EXPECT_TRUE(n >= 0 && n < 3);
    const String s = Eval(u"RAND('ab', 3)").AsString();
    // The length has to be asserted first, because an empty text would pass the character check
    // below.
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s.find_first_not_of(u"ab"), String::npos);
  }
  // A limit of zero or less, an empty alphabet and a null argument give null, whereas a real
  // alphabet with a count of 0 gives an empty text.
  Check({{u"RAND('')", N}, {u"RAND(0)", N}, {u"RAND(-5)", N}, {u"RAND('ab', 0)", String()}, {u"RAND(NULL)", N}});
  // Without a count the text form yields one character, and a single-letter alphabet makes the
  // result predictable.
  EXPECT_EQ(Eval(u"RAND('x')").AsString(), u"x");
}

TEST_F(ExprFuncsTest, NewGuidIsRegistryFormAndFresh) {
  const String a = Eval(u"NEWGUID()").AsString(), b = Eval(u"NEWGUID()").AsString();
  // 38 is 32 hexadecimal digits, four hyphens and two braces.
  ASSERT_EQ(a.size(), 38u);
  EXPECT_EQ(a.front(), u'{');
  EXPECT_EQ(a.back(), u'}');
  // Lower-case digits are missing from this set, so the upper-case form is required.
  EXPECT_EQ(a.find_first_not_of(u"{}-0123456789ABCDEF"), String::npos);
  // NEWGUID is registered with the constant scope, yet two separately prepared expressions must
  // not share a value.
  EXPECT_NE(a, b);
}

TEST_F(ExprFuncsTest, DataSourceFunctionsReadTheRow) {
  // The expected row number is read from Source while the case list is built, before Check
  // evaluates anything, so Source has to be positioned here and cannot rely on Eval.
  Source->SetPosition(Table.GetRows()->GetItemsI(0));
  Check({{u"ROWNUM()", int32_t{Source->GetRowNum()}}});
  // Both sides are compared as text, so the kind of string the function returns does not matter
  // here.
  EXPECT_EQ(VarToStr(Eval(u"DATABASE()")), Source->GetDatabase());
  EXPECT_EQ(VarToStr(Eval(u"USER()")), Source->GetUser());
}

}  // namespace
}  // namespace QuonixTest
