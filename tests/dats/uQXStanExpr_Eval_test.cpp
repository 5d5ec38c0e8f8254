// Evaluating expressions over the rows of a real table through its expression data source: the
// null, comparison, partial, LIKE, IN and quantified rules, arithmetic, error 118, and the typed
// path agreeing with the general one.
#include <gtest/gtest.h>

#include "RtlDateTime.h"
#include "RtlString.h"
#include "uQXDatSManager.h"
#include "uQXDatSManager_fixture.h"
#include "uQXStanFactory.h"

namespace QuonixTest {
namespace {

using DT = TQXDataType;
using EO = TQXExpressionOption;

// Three rows: 0 filled, 1 mostly null with an empty Name, 2 other values.
class ExprEvalTest : public ::testing::Test {
 protected:
  // The order of the Add calls fixes the column indexes, from Id at 0 to Notes at 9. AddRow fills
  // values by that position and a later test writes Big as column 8, so inserting or moving a
  // column means changing both.
  ExprEvalTest() : Table(u"T") {
    TQXDatSColumnList* c = Table.GetColumns();
    c->Add(u"Id", DT::dtInt32);
    c->Add(u"Price", DT::dtCurrency);
    c->Add(u"Name", DT::dtWideString)->SetSize(20);
    c->Add(u"Code", DT::dtAnsiString)->SetSize(20);
    c->Add(u"Qty", DT::dtInt32);
    c->Add(u"Born", DT::dtDateTime);
    c->Add(u"Active", DT::dtBoolean);
    c->Add(u"Ratio", DT::dtDouble);
    c->Add(u"Big", DT::dtInt64);
    c->Add(u"Notes", DT::dtMemo);
    const Variant N = Variant::Null();
    // FromRaw takes the amount in ten-thousandths, so 125000 is 12.5. That is why Price > 10 holds
    // here and Price LIKE '12%' matches.
    AddRow({1, Currency::FromRaw(125000), u"Anna", "ab%c", 3, TDateTime(EncodeDateTime(2024, 5, 17, 10, 30, 0, 0)),
            true, 0.5, int64_t{2000000000}, "first note"});
    // Name is an empty string while Code is null, and the cases depend on the difference: Name
    // LIKE '%' is true here, but a null Code matches no LIKE. IS NULL is still expected to be true
    // for the empty Name. Big holds the largest int64, so adding Id, which is 2, overflows and
    // must end in error 118.
    AddRow({2, N, u"", N, N, N, N, N, int64_t{INT64_MAX}, N});
    AddRow({3, Currency::FromRaw(90000), u"bob", "x_y", 0, TDateTime(EncodeDate(2023, 1, 1)), false, -1.0,
            int64_t{-5}, "second"});
    QXCreateInterface(Parser);
    // The data source gets the address of Table, so the columns and rows above are in place before
    // any expression is prepared against it.
    Source = MakeIntf<TQXDatSTableExpressionDS, IQXStanExpressionDataSource>(&Table);
  }

  // Values are matched to columns by position alone, starting at index 0. The row joins the table
  // only after it is filled, and its place in the row list is the row number used by the cases.
  void AddRow(std::initializer_list<Variant> AValues) {
    TQXDatSRow* row = Table.NewRow();
    int i = 0;
    for (const Variant& v : AValues) row->SetData(i++, v);
    Table.GetRows()->Add(row);
  }

  IPtr<IQXStanExpressionEvaluator> Prepare(const String& AText, TQXExpressionOptions AOptions = {}) {
    // A value expression: no assignment, any result type.
    return Parser->Prepare(Source.Get(), AText, AOptions, {TQXParserOption::poDefaultExpr}, String());
  }

  // Prepares the text anew on each call, then moves the evaluator's own data source to the row
  // before evaluating, since column values are read from the current position. Errors from
  // preparing and from evaluating both reach the caller, so an expected code may come from either
  // step.
  Variant Eval(const String& AText, int ARow, TQXExpressionOptions AOptions = {}) {
    IPtr<IQXStanExpressionEvaluator> e = Prepare(AText, AOptions);
    e->GetDataSource()->SetPosition(Table.GetRows()->GetItemsI(ARow));
    return e->Evaluate();
  }

  // Members are destroyed in reverse order, so Source and Parser let go of their references before
  // Table, whose address Source was given. Keep Table declared first.
  TQXDatSTable Table;
  IPtr<IQXStanExpressionParser> Parser;
  IPtr<IQXStanExpressionDataSource> Source;
};

// Same kind and value; doubles within rounding.
::testing::AssertionResult SameValue(const Variant& AActual, const Variant& AExpected) {
  // The kind is checked before the value, so a result that widens wrongly fails even if the number
  // is equal: an int64 4 does not pass for the int32 4 expected from Qty + Id.
  if (AActual.VarType() != AExpected.VarType())
    return ::testing::AssertionFailure() << "type " << AActual.VarType() << " instead of " << AExpected.VarType()
                                         << " (" << Utf8Encode(VarToStr(AActual)) << ")";
  if (AExpected.IsNull() || AExpected.IsEmpty()) return ::testing::AssertionSuccess();
  // Dates are compared as day counts, so the tolerance of 1e-9 is about 0.09 milliseconds for
  // them. Other kinds must match exactly.
  const bool same = AExpected.VarType() == varDouble || AExpected.VarType() == varDate
                        ? std::abs(AActual.AsDouble() - AExpected.AsDouble()) < 1e-9
                        : VarSameValue(AActual, AExpected);
  if (same) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << Utf8Encode(VarToStr(AActual)) << " instead of "
                                       << Utf8Encode(VarToStr(AExpected));
}

// One expression, the row it runs on and the outcome. A case that expects an error still has to
// fill Expected, because Code comes after it, but that value is not compared.
struct TCase {
  const char16_t* Text;
  int Row;
  TQXExpressionOptions Options;
  Variant Expected;  // when Code is 0
  int Code = 0;
};

// Partial lets a trailing * in an equality match a prefix: 'An*' equals Anna with it and not
// without it. NoCase alone leaves plain equality case sensitive, so 'anna' still differs from
// Anna; it takes effect in LIKE and, together with Partial, in the star patterns.
const TQXExpressionOptions NoCase{EO::ekNoCase}, Partial{EO::ekPartial}, Both{EO::ekNoCase, EO::ekPartial};

TEST_F(ExprEvalTest, RulesByTable) {
  const Variant N = Variant::Null();
  // Qty / 0 on row 0 gives 118 by itself, which makes it the probe in the short circuit cases: if
  // the skipped side were evaluated, the case would end in 118 instead of its value. For the
  // dates, 17 May 10:30 less 16 May is 1 day and 10.5 hours, so 1 + 10.5 / 24 = 1.4375.
  const TCase cases[] = {
      // nulls: equal to each other, before everything else; a null Boolean cannot be converted
      {u"Price = NULL", 1, {}, true},
      {u"Price < 1", 1, {}, true},
      {u"Price > 1", 1, {}, false},
      {u"Name IS NULL", 1, {}, true},
      {u"Name IS NOT NULL", 1, {}, false},
      {u"Code IS NULL", 0, {}, false},
      {u"Active = TRUE", 1, {}, false},
      {u"NOT Active", 1, {}, N, 118},
      {u"Active AND Qty > 0", 1, {}, N, 118},
      {u"Price + 1", 1, {}, N},
      {u"Name || Code", 1, {}, N},
      // plain comparison
      {u"Price > 10", 0, {}, true},
      {u"Price > 10", 2, {}, false},
      {u"Price >= 9", 2, {}, true},
      {u"Name = 'Anna'", 0, {}, true},
      {u"Name = 'anna'", 0, NoCase, false},
      {u"Name < 'Bob'", 0, {}, true},
      {u"Name < 'Bob'", 2, {}, false},
      {u"Code = 'ab%c'", 0, {}, true},
      {u"Code <> Name", 0, {}, true},
      {u"Born > {d 2024-01-01}", 0, {}, true},
      {u"Born < {d 2024-01-01}", 2, {}, true},
      {u"Active = 'True'", 0, {}, true},
      {u"Qty = '3'", 0, {}, true},
      {u"Qty = 'x'", 0, {}, N, 118},
      {u"Ratio < Qty", 2, {}, true},
      {u"Big > Id", 1, {}, true},
      // partial equality
      {u"Name = 'An*'", 0, Partial, true},
      {u"Name = 'An*'", 0, {}, false},
      {u"Name = 'an*'", 0, Partial, false},
      {u"Name = 'an*'", 0, Both, true},
      {u"Name <> 'An*'", 0, Partial, false},
      {u"Name = 'Ann'", 0, Partial, false},
      {u"Name = 'Anna*'", 0, Partial, true},
      {u"Name = 'Annas*'", 0, Partial, false},
      {u"Name > 'ANNA'", 0, Both, false},
      {u"Name = 'bo*'", 2, Both, true},
      // LIKE: null is false, the escape character, case only with ekNoCase
      {u"Name LIKE 'An%'", 0, {}, true},
      {u"Name LIKE 'an%'", 0, {}, false},
      {u"Name LIKE 'an%'", 0, NoCase, true},
      {u"Name LIKE '%NN%'", 0, NoCase, true},
      {u"Name LIKE '_nn_'", 0, {}, true},
      {u"Name LIKE '%'", 1, {}, true},
      {u"Name LIKE 'A%'", 1, {}, false},
      {u"Code LIKE 'a%'", 1, {}, false},
      {u"Code NOT LIKE 'a%'", 1, {}, true},
      {u"Code LIKE 'ab!%c' ESCAPE '!'", 0, {}, true},
      {u"Code LIKE 'abx%c' ESCAPE 'x'", 0, {}, true},
      {u"Code LIKE 'abx%' ESCAPE 'x'", 0, {}, false},
      {u"Code LIKE 'a!%c' ESCAPE '!'", 0, {}, false},
      {u"Code LIKE 'x!_y' ESCAPE '!'", 2, {}, true},
      {u"Code LIKE 'x!_' ESCAPE '!'", 2, {}, false},
      {u"Code LIKE 'ab%c' ESCAPE ''", 0, {}, true},
      {u"Name LIKE Code", 2, {}, false},
      {u"Code LIKE Code", 2, {}, true},
      {u"Notes LIKE '%note'", 0, {}, true},
      {u"Price LIKE '12%'", 0, {}, true},
      {u"Notes LIKE IIF(Code LIKE 'ab%', 'first%', 'x')", 0, {}, true},
      {u"Notes LIKE IIF(Code LIKE 'ab%', 'first%', 'x')", 0, NoCase, true},
      // IN and quantified lists
      {u"Qty IN (1, 2, 3)", 0, {}, true},
      {u"Qty NOT IN (1, 2, 3)", 0, {}, false},
      {u"Price IN (1, NULL)", 1, {}, true},
      {u"Name IN ('anna')", 0, Both, false},
      {u"Qty > ANY (5, 2)", 0, {}, true},
      {u"Qty > ALL (5, 2)", 0, {}, false},
      {u"Qty <> ALL (1, 2)", 0, {}, true},
      {u"Name = ANY ('Bo*', 'An*')", 0, Partial, true},
      {u"Name <> ANY ('An*')", 0, Partial, true},
      {u"Qty = SOME (3)", 0, {}, true},
      // BETWEEN
      {u"Qty BETWEEN 1 AND 3", 0, {}, true},
      {u"Qty NOT BETWEEN 1 AND 3", 0, {}, false},
      {u"Price BETWEEN 1 AND 2", 1, {}, false},
      {u"Name BETWEEN 'a*' AND 'B'", 0, Both, true},
      // arithmetic: integers stay integers, widening; "/" in floating point; dates in days
      {u"Qty * Id", 2, {}, int32_t{0}},
      {u"Qty + Id", 0, {}, int32_t{4}},
      {u"Big + Big", 0, {}, int64_t{4000000000}},
      {u"Big + Id", 1, {}, N, 118},
      {u"Qty / 2", 0, {}, 1.5},
      {u"Qty / Id", 0, {}, 3.0},
      {u"Qty / 0", 0, {}, N, 118},
      {u"Qty / (Qty - 3)", 0, {}, N, 118},
      {u"Ratio * 2", 0, {}, 1.0},
      {u"Name + Name", 0, {}, u"AnnaAnna"},
      {u"Name || '!'", 0, {}, u"Anna!"},
      {u"'1' + 2", 0, {}, 3.0},
      {u"Born + 1", 0, {}, TDateTime(EncodeDateTime(2024, 5, 18, 10, 30, 0, 0))},
      {u"Born - 1", 0, {}, TDateTime(EncodeDateTime(2024, 5, 16, 10, 30, 0, 0))},
      {u"Born - {d 2024-05-16}", 0, {}, 1.4375},
      // short circuit: the right side is never evaluated
      {u"Qty = 3 OR Qty / 0 > 1", 0, {}, true},
      {u"Qty = 4 AND Qty / 0 > 1", 0, {}, false},
      {u"Qty NOT BETWEEN 5 AND Qty / 0", 0, {}, true},
      {u"Qty IN (3, Qty / 0)", 0, {}, true},
      {u"Qty = ANY (3, Qty / 0)", 0, {}, true},
      {u"IIF(Qty = 3, 'three', Qty / 0)", 0, {}, u"three"},
      {u"IF(Qty > 3, Qty / 0, 'small')", 0, {}, u"small"},
      {u"IIF(Active, Qty / 0, Qty / 0)", 1, {}, N},
      {u"IIF(Name, 1, 2)", 1, {}, N},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.Text) + " on row " + std::to_string(c.Row));
    Variant value;
    // The value is captured by reference and assigned only if Eval returns. A code of 0 means that
    // nothing was raised.
    const int code = CodeOf([&] { value = Eval(c.Text, c.Row, c.Options); });
    EXPECT_EQ(code, c.Code);
    // The value is compared only when success was both expected and reached. After a failure it is
    // still unassigned, and the wrong code has already been reported above.
    if (code == 0 && c.Code == 0) {
      EXPECT_TRUE(SameValue(value, c.Expected));
    }
  }
}

// The typed LIKE shapes answer what the general match answers, also for texts read from UTF-8.
TEST_F(ExprEvalTest, TypedPathAgreesWithTheGeneralMatch) {
  // Covers a lone %, prefix, suffix, contained and exact texts, the empty pattern, doubled %, and
  // shapes with _ or an inner %. Each runs on both text columns and all three rows, so the null
  // Code and the empty Name are included.
  const char16_t* patterns[] = {u"%",    u"An%",  u"%na",  u"%nn%", u"Anna", u"A%a",  u"",
                                u"%%",   u"_%",   u"ab%",  u"%c",   u"%b%",  u"ab%c", u"x_y",
                                u"bob%", u"%bob", u"%o%",  u"b",    u"%%b",  u"Anna%"};
  for (const char16_t* p : patterns) {
    for (const char16_t* column : {u"Name", u"Code"}) {
      // The pattern is pasted between quotes as it is, so a new pattern must not contain a single
      // quote.
      const String text = String(column) + u" LIKE '" + p + u"'";
      // One evaluator serves all three rows; only its position changes between evaluations.
      IPtr<IQXStanExpressionEvaluator> e = Prepare(text);
      for (int row = 0; row < 3; ++row) {
        TQXDatSRow* r = Table.GetRows()->GetItemsI(row);
        e->GetDataSource()->SetPosition(r);
        const Variant v = r->GetDataS(column);
        // A null never matches, so it is settled before the general match is called. No pattern
        // contains a tab, so the last argument has no effect on them, and the % in 'ab%c' stays a
        // wildcard on both sides.
        const bool expected = !v.IsNull() && QXStrLike(v.AsString(), p, false, u'%', u'_', u'\t');
        EXPECT_EQ(e->Evaluate().AsBoolean(), expected) << Utf8Encode(text) << " on row " << row;
      }
    }
  }
}

// 118 wraps the platform's failure once, keeping its message after a line break; the library's
// own errors pass as they are.
TEST_F(ExprEvalTest, FailuresBecomeError118Once) {
  struct {
    const char16_t* Text;
    // A null Inner means that only the code and the single wrapping are checked, not the
    // platform's own text.
    const char16_t* Inner;
  } cases[] = {
      {u"Qty = 'x'", u"Could not convert"},
      {u"(Qty / 0) + 1 > 1", u"division by zero"},
      {u"YEAR(Code) = 1", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.Text));
    // The expression runs twice: CodeOf catches the first failure to check its code, and the
    // second is left to escape so that MessageOf can return its text.
    const String message = MessageOf([&] {
      const int code = CodeOf([&] { Eval(c.Text, 0); });
      EXPECT_EQ(code, 118);
      Eval(c.Text, 0);
    });
    const int at = Pos(u"Error evaluating expression.\r\n", message);
    EXPECT_GT(at, 0) << Utf8Encode(message);
    // The search resumes one character past the first hit, so a second header anywhere later is
    // found. The case (Qty / 0) + 1 > 1 matters here: its failure passes through two enclosing
    // operators, and wrapping at each would repeat the header.
    EXPECT_EQ(Pos(u"Error evaluating expression.", message, at + 1), 0) << "wrapped once";
    if (c.Inner) {
      EXPECT_GT(Pos(c.Inner, message), 0) << Utf8Encode(message);
    }
  }
  // A library error raised while evaluating passes unchanged: a value too large for the column
  // a default expression writes.
  std::unique_ptr<TQXDatSRow> row(Table.NewRow());
  // Column 8 is Big. 2 to the power 40 is 1099511627776, far above the int32 limit of 2147483647
  // that applies to Id. The cast comes before the shift because a 32-bit int cannot be shifted by
  // 40.
  row->SetData(8, Variant(int64_t{1} << 40));
  // The last argument names Id as the column the result is meant for, so reading Big succeeds and
  // fitting the value to Id is what fails.
  IPtr<IQXStanExpressionEvaluator> e =
      Parser->Prepare(Source.Get(), u"Big", {}, {TQXParserOption::poDefaultExpr}, u"Id");
  // The row was never added to the table, so the unique_ptr keeps it alive. The evaluator is
  // declared after it and is released first.
  e->GetDataSource()->SetPosition(row.get());
  // Code 43 rather than 118 shows that the library's error was not wrapped.
  EXPECT_EQ(CodeOf([&] { e->Evaluate(); }), 43);
}

TEST_F(ExprEvalTest, AggregatesAndRowFunctionsAskTheDataSource) {
  IPtr<IQXStanExpressionEvaluator> e =
      Parser->Prepare(Source.Get(), u"COUNT(*) + SUM(Qty * 2)", {}, {TQXParserOption::poAggregate}, String());
  // An assertion that stops the test, since the calls below index sub-aggregates 0 and 1. They are
  // numbered in the order they appear in the text.
  ASSERT_EQ(e->GetSubAggregateCount(), 2);
  EXPECT_EQ(e->GetSubAggregateKind(0), TQXAggregateKind::akCount);
  EXPECT_EQ(e->GetSubAggregateKind(1), TQXAggregateKind::akSum);
  e->GetDataSource()->SetPosition(Table.GetRows()->GetItemsI(0));
  // COUNT(*) has no column to read, so its argument evaluates to the text * itself.
  EXPECT_TRUE(SameValue(e->EvaluateSubAggregateArg(0), u"*"));
  // Row 0 has Qty 3, so the argument is 3 * 2 = 6. It must come back as a double, because
  // SameValue would reject an integer 6.
  EXPECT_TRUE(SameValue(e->EvaluateSubAggregateArg(1), 6.0));
}

}  // namespace
}  // namespace QuonixTest
