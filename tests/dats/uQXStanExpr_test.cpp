/*
 * Runs expression texts through the parser and compares what comes out, either a prepared tree
 * written as text or an error. Most cases sit in one table, which goes through a helper that
 * prepares a text against a fixed list of columns and turns tree or exception into a string.
 * Further tests cover long literals, depth limits, reference counts and the list of aggregates.
 * The last ones change a function registry, first a local one and then the shared one that the
 * parser looks names up in, where added names have to be removed again. Expected trees depend on
 * the order of the columns and on the registered descriptors.
 */
#include "uQXStanExpr.h"

#include <gtest/gtest.h>

#include "RtlString.h"
#include "uQXStanError.h"
#include "uQXStanExpr_fixture.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

using PO = TQXParserOption;
// These sets stay above kCases, which copies them: objects at namespace scope in one source file
// are initialized in the order of their definitions. With no option the text has to be a
// condition, so Name alone gives error 105.
const TQXParserOptions kNone;
// The text must be aggregated here: Price > 0 gives error 102. Without the option the reverse
// holds, and COUNT(*) gives 103.
const TQXParserOptions kAgg{PO::poAggregate};
// Accepts a plain value as the root. If a fixed field is named too, the root becomes an ASSIGN
// with the value on the left and that field on the right.
const TQXParserOptions kDef{PO::poDefaultExpr};
const TQXParserOptions kAggDef{PO::poAggregate, PO::poDefaultExpr};
// A name that is no column stands for the fixed field: Whatever > 1 with Qty reads Qty#2. A real
// column keeps its meaning, so Price > 1 still reads Price although the fixed name Nope does not
// exist.
const TQXParserOptions kGiven{PO::poFieldNameGiven};
const TQXParserOptions kCheck{PO::poCheck};

// Common tail of the errors with code 100. The cases put the code and the unknown name in front,
// and the line break is part of the text compared.
const char16_t* const kHint =
    u"is not found.\r\nHint: if the name is a function name, then add uQXStanExprFuncs to uses clause";

// Gives each test its own source and parser. The registry behind them is shared, so the Functions
// member fills in the functions that are missing and removes those again.
class ExprParserTest : public testing::Test {
 protected:
  ExprParserTest() : DS(new TTestExprDataSource), Parser(MakeIntf<TQXExpressionParser, IQXStanExpressionParser>()) {
    // Filled before the first Prepare, since names are resolved to positions in this list. These
    // positions are the numbers after # in the expected trees.
    DS->Columns = TTestExprDataSource::Standard();
  }

  IPtr<IQXStanExpressionEvaluator> Prepare(const String& AText, TQXParserOptions AOptions = kNone,
                                           const String& AFixed = String()) {
    // The evaluator returned holds the data source, and the parser keeps its own reference after
    // the call. The reference counts checked further down rest on both.
    return Parser->Prepare(DS.Get(), AText, {}, AOptions, AFixed);
  }

  // Reaches the class behind the interface to get at its root node. The pointer is borrowed, so
  // the evaluator has to stay alive while it is used.
  static TQXExpression* AsExpression(const IPtr<IQXStanExpressionEvaluator>& AEval) {
    return dynamic_cast<TQXExpression*>(AEval.Get());
  }

  // The tree's text form, "<code> <message>" for a library error (whose layers are checked), or
  // "convert: <message>" for a number or date that does not convert.
  String Outcome(const String& AText, TQXParserOptions AOptions, const String& AFixed) {
    try {
      // The evaluator is a temporary that lives until the end of this statement. The tree is
      // therefore turned into a String here and no node pointer leaves the function.
      return DumpExprNode(AsExpression(Prepare(AText, AOptions, AFixed))->GetRoot());
    } catch (const EQXException& e) {
      // The prefix names the layers and repeats the code. It is checked here once and cut off,
      // which lets the table hold short forms such as "114 Expected [AND]".
      const String prefix = u"[Quonix][Stan][Eval]-" + IntToStr(e.GetQXCode()) + u". ";
      EXPECT_EQ(e.GetMessage().substr(0, prefix.size()), prefix);
      return IntToStr(e.GetQXCode()) + u" " + e.GetMessage().substr(prefix.size());
    } catch (const EConvertError& e) {
      // A failed conversion arrives as a different exception class without a library code, so the
      // word "convert" takes the place of the number.
      return u"convert: " + e.GetMessage();
    }
  }

  // Being the first member, it registers the functions before the parser is made and removes them
  // after the parser is gone.
  TTestExprFunctions Functions;
  // Held as the concrete class so that tests can set Columns and read RefCount. This pointer
  // accounts for one reference.
  IPtr<TTestExprDataSource> DS;
  IPtr<IQXStanExpressionParser> Parser;
};

// The type shown for a constant depends on its surroundings. In Qty = 1 it takes the type of the
// field, Int32, while in Qty + 2 * 3 > 1 the numbers stay Double. It is a label that leaves the
// value alone: Qty = .5 shows 0.5 as Int32.
struct TCase {
  const char16_t* Text;
  TQXParserOptions Options;
  const char16_t* Fixed;
  // The last letter of a node is its scope. Constants alone give C, a constant with a field gives
  // F, and a constant with an aggregate gives A: SUM(Price) > 10 is A. A field and an aggregate
  // under one operator do not combine and give error 116. The member is a String because the rows
  // with kHint are joined at run time.
  String Expected;
};

// Columns: Price#0 Currency, Name#1 WideString, Qty#2 Int32, Born#3 Date, Stamp#4 DateTime,
// Notes#5 Memo, Active#6 Boolean, "First Name"#7 AnsiString, T#8 Boolean, Total#9 Double
// (aggregated), Upper#10 WideString, Memo2#11 WideMemo, Guid#12 GUID.
const TCase kCases[] = {
    // Signs: part of a number unless a value ends before them.
    {u"Price > -5", kNone, u"", u"(GT:Boolean:F Price#0:Currency:F -5:Currency:C)"},
    {u"Price - 5 > 0", kNone, u"", u"(GT:Boolean:F (SUB:Double:F Price#0:Currency:F 5:Double:C) 0:Double:C)"},
    {u"Price-5>0", kNone, u"", u"(GT:Boolean:F (SUB:Double:F Price#0:Currency:F 5:Double:C) 0:Double:C)"},
    {u"Price 5 > 0", kNone, u"", u"107 Invalid character found [5 > 0]"},
    {u"Qty = 5 5", kNone, u"", u"107 Invalid character found [5]"},
    {u"Qty BETWEEN -10 AND -1", kNone, u"", u"(BETWEEN:Boolean:F Qty#2:Int32:F [-10:Double:C -1:Double:C])"},
    {u"Qty BETWEEN 1 OR 2", kNone, u"", u"114 Expected [AND]"},
    {u"Qty = 1 OR -1 = Qty", kNone, u"",
     u"(OR:Boolean:F (EQ:Boolean:F Qty#2:Int32:F 1:Int32:C) (EQ:Boolean:F -1:Int32:C Qty#2:Int32:F))"},
    {u"Qty = + 5", kNone, u"", u"(EQ:Boolean:F Qty#2:Int32:F 5:Int32:C)"},
    {u"Qty = .5", kNone, u"", u"(EQ:Boolean:F Qty#2:Int32:F 0.5:Int32:C)"},
    {u"Qty = -", kNone, u"", u"convert: '' is not a valid floating point value"},
    {u"Qty = 1.2.3", kNone, u"", u"convert: '1.2.3' is not a valid floating point value"},

    // Strings and quoted names.
    {u"Name = 'O''Brien'", kNone, u"", u"(EQ:Boolean:F Name#1:WideString:F 'O'Brien':WideString:C)"},
    {u"Name = ''", kNone, u"", u"(EQ:Boolean:F Name#1:WideString:F '':WideString:C)"},
    {u"[First Name] = \"Name\"", kNone, u"", u"(EQ:Boolean:F First Name#7:AnsiString:F Name#1:WideString:F)"},
    {u"Name = 'abc", kNone, u"", u"109 String constant is not terminated properly"},
    {u"[First Name = 'x'", kNone, u"", u"108 Name is not terminated properly"},
    {u"\"Name = 'x'", kNone, u"", u"108 Name is not terminated properly"},

    // Escapes.
    {u"Born = {D 2024-05-17}", kNone, u"", u"(EQ:Boolean:F Born#3:Date:F 2024-05-17 00:00:00:Date:C)"},
    {u"{d '2024-05-17'} < Born", kNone, u"", u"(LT:Boolean:F 2024-05-17 00:00:00:Date:C Born#3:Date:F)"},
    {u"Stamp > {DT 2024-05-17 13:45:10}", kNone, u"",
     u"(GT:Boolean:F Stamp#4:DateTime:F 2024-05-17 13:45:10:DateTime:C)"},
    {u"Stamp > { t 13:45:10 }", kNone, u"", u"(GT:Boolean:F Stamp#4:DateTime:F 1899-12-30 13:45:10:DateTime:C)"},
    {u"Price = {E 12.5}", kNone, u"", u"(EQ:Boolean:F Price#0:Currency:F 12.5:Currency:C)"},
    {u"Active = {L true }", kNone, u"", u"(EQ:Boolean:F Active#6:Boolean:F True:Boolean:C)"},
    {u"Active = {L yes}", kNone, u"", u"(EQ:Boolean:F Active#6:Boolean:F False:Boolean:C)"},
    {u"Name = {S abc }", kNone, u"", u"(EQ:Boolean:F Name#1:WideString:F 'abc ':WideString:C)"},
    {u"{ID First Name} = 'x'", kNone, u"", u"(EQ:Boolean:F First Name#7:AnsiString:F 'x':AnsiString:C)"},
    {u"{fn UPPER}(Name) = 'A'", kNone, u"",
     u"(EQ:Boolean:F UPPER(Name#1:WideString:F):WideString:F 'A':AnsiString:C)"},
    {u"{X foo} = 1", kNone, u"", String(u"100 Column or function [X] ") + kHint},
    {u"Born = {D 2024-05-17", kNone, u"", u"101 Expression unexpectedly terminated"},
    {u"Born = {D 17.05.2024}", kNone, u"", u"convert: '17.05.2024' is not a valid date"},

    // Comments: one before a token.
    {u"/* lead */ Qty = 1 -- tail", kNone, u"", u"(EQ:Boolean:F Qty#2:Int32:F 1:Int32:C)"},
    {u"/**/Qty = --x\r\n1", kNone, u"", u"(EQ:Boolean:F Qty#2:Int32:F 1:Int32:C)"},
    {u"/*a*/ /*b*/ Qty = 1", kNone, u"", u"114 Expected ['/']"},
    {u"/* a * b */ Qty = 1", kNone, u"", u"107 Invalid character found [* b */ Qty = 1]"},
    {u"Qty = 1 /* open", kNone, u"", u"107 Invalid character found []"},

    // Operator characters.
    {u"Qty <> 1 OR Qty != 2 OR Qty ^= 3", kNone, u"",
     u"(OR:Boolean:F (OR:Boolean:F (NE:Boolean:F Qty#2:Int32:F 1:Int32:C) (NE:Boolean:F Qty#2:Int32:F 2:Int32:C)) "
     u"(NE:Boolean:F Qty#2:Int32:F 3:Int32:C))"},
    {u"Qty <= 1 OR Qty >= 2 OR Qty < 3 OR Qty > 4", kNone, u"",
     u"(OR:Boolean:F (OR:Boolean:F (OR:Boolean:F (LE:Boolean:F Qty#2:Int32:F 1:Int32:C) "
     u"(GE:Boolean:F Qty#2:Int32:F 2:Int32:C)) (LT:Boolean:F Qty#2:Int32:F 3:Int32:C)) "
     u"(GT:Boolean:F Qty#2:Int32:F 4:Int32:C))"},
    {u"Qty ! 1", kNone, u"", u"107 Invalid character found [! 1]"},
    {u"Qty ^ 1", kNone, u"", u"107 Invalid character found [^ 1]"},
    {u"Name | 'a' = 'b'", kNone, u"", u"107 Invalid character found [| 'a' = 'b']"},
    {u"Name || 'a' = 'b'", kNone, u"",
     u"(EQ:Boolean:F (CONCAT:AnsiString:F Name#1:WideString:F 'a':AnsiString:C) 'b':AnsiString:C)"},
    {u"Qty @ 1", kNone, u"", u"107 Invalid character found [@ 1]"},
    {u"_Qty = 1", kNone, u"", u"107 Invalid character found [_Qty = 1]"},

    // Keywords.
    {u"Name LIKE 'A%'", kNone, u"", u"(LIKE:Boolean:F Name#1:WideString:F 'A%':WideString:C)"},
    {u"Name not like 'A|%' escape '|'", kNone, u"",
     u"(NOTLIKE:Boolean:F Name#1:WideString:F 'A|%':WideString:C ['|':AnsiString:C])"},
    {u"Qty IN (1, Price)", kNone, u"", u"(IN:Boolean:F Qty#2:Int32:F [1:Double:C Price#0:Currency:F])"},
    {u"Qty NOT IN (1)", kNone, u"", u"(NOTIN:Boolean:F Qty#2:Int32:F [1:Double:C])"},
    {u"Qty NOT BETWEEN 1 AND 2", kNone, u"", u"(NOTBETWEEN:Boolean:F Qty#2:Int32:F [1:Double:C 2:Double:C])"},
    {u"Name IS NULL", kNone, u"", u"(ISBLANK:Boolean:F Name#1:WideString:F)"},
    {u"Name is  not  null", kNone, u"", u"(NOTBLANK:Boolean:F Name#1:WideString:F)"},
    {u"Name IS 5", kNone, u"", u"106 Invalid use of keyword"},
    {u"Name IS NOT 5", kNone, u"", u"106 Invalid use of keyword"},
    {u"Qty = ANY (1, 2)", kNone, u"", u"(EQ:Boolean:F Qty#2:Int32:F (ANY:Double:U [1:Double:C 2:Double:C]))"},
    {u"Qty > SOME (Price)", kNone, u"", u"(GT:Boolean:F Qty#2:Int32:F (ANY:Currency:U [Price#0:Currency:F]))"},
    {u"Qty < ALL (1)", kNone, u"", u"(LT:Boolean:F Qty#2:Int32:F (ALL:Double:U [1:Double:C]))"},
    {u"ANY (1) = Qty", kNone, u"", u"114 Expected ['ANY']"},
    {u"NOT Active", kNone, u"", u"(NOT:Boolean:F Active#6:Boolean:F)"},
    {u"NOT NOT Active", kNone, u"", String(u"100 Column or function [NOT] ") + kHint},
    {u"NOT IN_STOCK", kNone, u"", String(u"100 Column or function [IN_STOCK] ") + kHint},

    // Precedence.
    {u"Qty = 1 OR Qty = 2 AND Active", kNone, u"",
     u"(OR:Boolean:F (EQ:Boolean:F Qty#2:Int32:F 1:Int32:C) "
     u"(AND:Boolean:F (EQ:Boolean:F Qty#2:Int32:F 2:Int32:C) Active#6:Boolean:F))"},
    {u"NOT Qty = 1 AND Active", kNone, u"",
     u"(AND:Boolean:F (NOT:Boolean:F (EQ:Boolean:F Qty#2:Int32:F 1:Int32:C)) Active#6:Boolean:F)"},
    {u"Qty + 2 * 3 > 1", kNone, u"",
     u"(GT:Boolean:F (ADD:Double:F Qty#2:Int32:F (MUL:Double:C 2:Double:C 3:Double:C)) 1:Double:C)"},
    {u"(Qty + 2) / 3 > 1", kNone, u"",
     u"(GT:Boolean:F (DIV:Double:F (ADD:Double:F Qty#2:Int32:F 2:Double:C) 3:Double:C) 1:Double:C)"},
    {u"Qty - 1 - 2 > 0", kNone, u"",
     u"(GT:Boolean:F (SUB:Double:F (SUB:Double:F Qty#2:Int32:F 1:Double:C) 2:Double:C) 0:Double:C)"},
    {u"Qty = 1 = 2", kNone, u"", u"101 Expression unexpectedly terminated"},
    {u"(Qty = 1", kNone, u"", u"112 ')' expected but [<nothing>] found"},
    {u"(Qty = 1 Name", kNone, u"", u"112 ')' expected but ['Name'] found"},

    // Lists.
    {u"Qty IN ()", kNone, u"", u"113 IN predicate list may not be empty"},
    {u"Qty IN (1, 2", kNone, u"", u"111 ')' or ',' expected but [<nothing>] found"},
    {u"Qty IN (1,", kNone, u"", u"112 ')' expected but [<nothing>] found"},
    {u"Qty IN 1", kNone, u"", u"110 '(' expected but ['1'] found"},
    {u"Qty IN (1 Name)", kNone, u"", u"111 ')' or ',' expected but ['Name'] found"},
    {u"Qty = ANY ()", kNone, u"", u"113 IN predicate list may not be empty"},
    {u"Qty = ANY (1,", kNone, u"", u"111 ')' or ',' expected but [<nothing>] found"},
    {u"Qty = ALL Name", kNone, u"", u"110 '(' expected but ['Name'] found"},

    // Functions.
    {u"upper (Name) = 'A'", kNone, u"",
     u"(EQ:Boolean:F UPPER(Name#1:WideString:F):WideString:F 'A':AnsiString:C)"},
    {u"UPPER(Name, Name) = 'A'", kNone, u"", u"104 Type mismatch in expression"},
    {u"UPPER() = 'A'", kNone, u"", u"104 Type mismatch in expression"},
    {u"Upper = 'A'", kNone, u"", u"(EQ:Boolean:F Upper#10:WideString:F 'A':WideString:C)"},
    {u"GETDATE > Stamp", kNone, u"", u"(GT:Boolean:F GETDATE():DateTime:C Stamp#4:DateTime:F)"},
    {u"UPPER(Name", kNone, u"", u"111 ')' or ',' expected but [<nothing>] found"},
    {u"UPPER(Name,", kNone, u"", u"112 ')' expected but [<nothing>] found"},
    {u"ROWNUM() > 1", kNone, u"", u"(GT:Boolean:F ROWNUM():Int32:F 1:Double:C)"},
    {u"IIF(Active, Name, 'x')", kDef, u"",
     u"IIF(Active#6:Boolean:F Name#1:WideString:F 'x':AnsiString:C):WideString:F"},
    {u"IIF(Active, 1, 2)", kDef, u"", u"IIF(Active#6:Boolean:F 1:Double:C 2:Double:C):Double:C"},

    // Aggregates and scopes.
    {u"COUNT(*)", kAgg, u"", u"COUNT():Int32:A"},
    {u"COUNT(*)", kNone, u"", u"103 Expression cannot be aggregated"},
    {u"COUNT(*, Qty)", kAgg, u"", u"114 Expected [',']"},
    {u"SUM(Price) > 10", kAgg, u"", u"(GT:Boolean:A SUM(Price#0:Currency:F):Double:A 10:Double:C)"},
    {u"SUM(Price) + Price", kAgg, u"", u"116 Operation cannot mix aggregate value with record-varying value"},
    {u"Price > 0", kAgg, u"", u"102 Expression must be aggregated"},
    {u"Total * 2", kAggDef, u"", u"(MUL:Double:A Total#9:Double:A 2:Double:C)"},
    {u"Total > Qty", kAgg, u"", u"116 Operation cannot mix aggregate value with record-varying value"},
    {u"MAX(Born) + 1", kAggDef, u"", u"(ADD:DateTime:A MAX(Born#3:Date:F):Date:A 1:Double:C)"},

    // Leading parts of TRUE and FALSE, unless a column has the name.
    {u"tru", kNone, u"", u"True:Boolean:C"},
    {u"T", kNone, u"", u"T#8:Boolean:F"},
    {u"f OR Active", kNone, u"", u"(OR:Boolean:F False:Boolean:C Active#6:Boolean:F)"},
    {u"Truth", kNone, u"", String(u"100 Column or function [Truth] ") + kHint},

    // Comparison types.
    {u"Born > UPPER(Name)", kNone, u"", u"(GT:Boolean:F Born#3:Date:F UPPER(Name#1:WideString:F):Date:F)"},
    {u"Born IN ('2024-01-01', Name)", kNone, u"",
     u"(IN:Boolean:F Born#3:Date:F ['2024-01-01':Date:C Name#1:Date:F])"},
    {u"Notes = 'x'", kNone, u"", u"104 Type mismatch in expression"},
    {u"Notes LIKE 'x%'", kNone, u"", u"(LIKE:Boolean:F Notes#5:Memo:F 'x%':AnsiString:C)"},
    {u"Notes IS NULL", kNone, u"", u"(ISBLANK:Boolean:F Notes#5:Memo:F)"},
    {u"Name LIKE Notes", kNone, u"", u"104 Type mismatch in expression"},
    {u"Notes IN ('a')", kNone, u"", u"104 Type mismatch in expression"},
    {u"Memo2 = 'x'", kNone, u"", u"(EQ:Boolean:F Memo2#11:WideMemo:F 'x':WideMemo:C)"},

    // Arithmetic types.
    {u"Name + Guid = 'ab'", kNone, u"",
     u"(EQ:Boolean:F (ADD:AnsiString:F Name#1:WideString:F Guid#12:GUID:F) 'ab':AnsiString:C)"},
    {u"Name - 'x' = 'y'", kNone, u"", u"104 Type mismatch in expression"},
    {u"Stamp + 1 > Stamp", kNone, u"",
     u"(GT:Boolean:F (ADD:DateTime:F Stamp#4:DateTime:F 1:Double:C) Stamp#4:DateTime:F)"},
    {u"Born - 1 > Born", kNone, u"", u"(GT:Boolean:F (SUB:Date:F Born#3:Date:F 1:Double:C) Born#3:Date:F)"},
    {u"Stamp - Born > 1", kNone, u"",
     u"(GT:Boolean:F (SUB:Double:F Stamp#4:DateTime:F Born#3:Date:F) 1:Double:C)"},
    {u"'2024-01-01' - Stamp > 1", kNone, u"",
     u"(GT:Boolean:F (SUB:Double:F '2024-01-01':DateTime:C Stamp#4:DateTime:F) 1:Double:C)"},
    {u"'2024-01-01' + 1 > Stamp", kNone, u"",
     u"(GT:Boolean:F (ADD:Unknown:C '2024-01-01':DateTime:C 1:Double:C) Stamp#4:DateTime:F)"},
    {u"Qty + NULL > 1", kNone, u"", u"104 Type mismatch in expression"},
    {u"Active + 1 > 1", kNone, u"", u"104 Type mismatch in expression"},
    {u"1 + Born > 1", kNone, u"", u"104 Type mismatch in expression"},
    {u"Born * 2 > Born", kNone, u"", u"104 Type mismatch in expression"},
    {u"Stamp || 1 > Stamp", kNone, u"", u"104 Type mismatch in expression"},

    // The root, default expressions and a given field name.
    {u"Name", kNone, u"", u"105 Expression is incorrect"},
    {u"Name", kDef, u"", u"Name#1:WideString:F"},
    {u"Active", kCheck, u"", u"Active#6:Boolean:F"},
    {u"", kNone, u"", u"117 Empty expression"},
    {u"   ", kNone, u"", u"114 Expected [<nothing>]"},
    {u"1 + 2", kDef, u"Qty", u"(ASSIGN:Unknown:F (ADD:Double:C 1:Double:C 2:Double:C) Qty#2:Int32:F)"},
    {u"'x'", kDef, u"Qty", u"104 Type mismatch in expression"},
    {u"'2024-01-01'", kDef, u"Born", u"(ASSIGN:Unknown:F '2024-01-01':Date:C Born#3:Date:F)"},
    {u"'True'", kDef, u"Active", u"(ASSIGN:Unknown:F 'True':Boolean:C Active#6:Boolean:F)"},
    {u"NULL", kDef, u"Qty", u"(ASSIGN:Unknown:F null:Unknown:C Qty#2:Int32:F)"},
    {u"Qty", kDef, u"Name", u"104 Type mismatch in expression"},
    {u"GETDATE", kDef, u"Stamp", u"(ASSIGN:Unknown:F GETDATE():DateTime:C Stamp#4:DateTime:F)"},
    {u"1", kDef, u"Nope", String(u"100 Column or function [Nope] ") + kHint},
    {u"Whatever > 1", kGiven, u"Qty", u"(GT:Boolean:F Whatever#2:Int32:F 1:Int32:C)"},
    {u"Price > 1", kGiven, u"Nope", u"(GT:Boolean:F Price#0:Currency:F 1:Currency:C)"},
};

// EXPECT and not ASSERT, so one failing row does not hide the rows after it, and the trace names
// the text that failed.
TEST_F(ExprParserTest, TextsGiveTreesOrErrors) {
  for (const TCase& c : kCases) {
    SCOPED_TRACE(Utf8Encode(c.Text));
    // Both sides are encoded as UTF-8 so that a mismatch prints as readable text.
    EXPECT_EQ(Utf8Encode(Outcome(c.Text, c.Options, c.Fixed)), Utf8Encode(c.Expected));
  }
}

// A constant compared against keeps every character written, however long.
TEST_F(ExprParserTest, KeepsLongStringLiteralsWhole) {
  // 150 + 1 + 149 = 300 characters with a quote in the middle, so that the scan has to go on past
  // a doubled quote and still keep both halves.
  const String value = String(150, u'a') + u"'" + String(149, u'b');
  String quoted;
  // Inside a literal a quote is written twice, so 301 characters stand between the outer quotes
  // while the value has 300.
  for (WideChar ch : value) quoted += ch == u'\'' ? String(u"''") : String(1, ch);
  IPtr<IQXStanExpressionEvaluator> eval = Prepare(u"Name = '" + quoted + u"'");
  // The constant is the right operand of the comparison, and its data must hold the single quote
  // again.
  EXPECT_EQ(AsExpression(eval)->GetRoot()->FRight->FData.AsString(), value);
}

// Nesting and operator chains are bounded, so a stored filter cannot overflow the stack.
TEST_F(ExprParserTest, BoundsNestingAndDepth) {
  // Puts n pairs of parentheses around one column: nested(2) is ((Active)).
  auto nested = [](int n) { return String(static_cast<size_t>(n), u'(') + u"Active" + String(static_cast<size_t>(n), u')'); };
  // Joins n comparisons with n - 1 ORs: chain(3) is Qty = 0 OR Qty = 1 OR Qty = 2. Such chains
  // nest to the left, as the table shows, so the tree gets deeper with n although there are no
  // parentheses.
  auto chain = [](int n) {
    String s = u"Qty = 0";
    for (int i = 1; i < n; ++i) s += u" OR Qty = " + IntToStr(i);
    return s;
  };
  // One below the constant is accepted here and the constant itself is refused below, which fixes
  // the limit exactly. A change to CMaxNesting needs no change here.
  EXPECT_NO_THROW(Prepare(nested(TQXExpressionParser::CMaxNesting - 1)));
  // For chains the test gives a range and no exact limit: 1000 comparisons must pass and 1100 must
  // not.
  EXPECT_NO_THROW(Prepare(chain(1000)));
  // The longest texts check that the refusal comes early. A parser that went down the whole text
  // before counting would run out of stack instead of throwing.
  for (const String& text : {nested(TQXExpressionParser::CMaxNesting), nested(100000), chain(1100), chain(100000),
                             [] {
                               // Builds NOT (NOT (... Active)) 5000 levels deep. The parentheses
                               // are needed because NOT NOT is no valid text and would fail with
                               // error 100 instead.
                               String s;
                               for (int i = 0; i < 5000; ++i) s += u"NOT (";
                               return s + u"Active" + String(5000, u')');
                             }()}) {
    try {
      Prepare(text);
      // Reports the length and not the text, since the longest chain has more than a million
      // characters.
      ADD_FAILURE() << "accepted " << text.size() << " characters";
    } catch (const EQXException& e) {
      // Too much depth shares code 105 with an incorrect expression, such as the bare Name in the
      // table.
      EXPECT_EQ(e.GetQXCode(), 105);
    }
  }
}

// The expression holds the data source; after a failure nothing holds it but the caller and the
// parser, so the expression with all its nodes is gone.
TEST_F(ExprParserTest, FailedPrepareFreesTheExpression) {
  // Nothing has been prepared yet, so the fixture's own pointer is the single holder.
  EXPECT_EQ(DS->RefCount(), 1);
  // The texts fail in different ways: an argument list that breaks off, an aggregate beside a
  // plain field, a number that does not convert and a root that is no condition.
  for (const char16_t* text : {u"Qty = 1 AND UPPER(Name,", u"SUM(Price) + Price", u"Qty = 1.2.3", u"Name"}) {
    // Any exception will do, because the malformed number raises EConvertError while others raise
    // the library's own class.
    EXPECT_ANY_THROW(Prepare(text));
    // An expression left behind would show as 3 or more. The count also must not grow from one
    // text to the next.
    EXPECT_EQ(DS->RefCount(), 2) << Utf8Encode(text);  // ours and the parser's
  }
  IPtr<IQXStanExpressionEvaluator> eval = Prepare(u"Qty = 1");
  // The third holder is the finished expression, next to the fixture and the parser.
  EXPECT_EQ(DS->RefCount(), 3);
  // The cast selects the interface part of the object, so both sides of the comparison are
  // pointers of the same type.
  EXPECT_EQ(eval->GetDataSource().Get(), static_cast<IQXStanExpressionDataSource*>(DS.Get()));
  EXPECT_EQ(Parser->GetDataSource().Get(), static_cast<IQXStanExpressionDataSource*>(DS.Get()));
  EXPECT_EQ(eval->GetDataType(), TQXDataType::dtBoolean);
  // Dropping the last pointer to the evaluator destroys the expression, which lets go of the
  // source. The parser still holds it, hence 2 and not 1.
  eval = nullptr;
  EXPECT_EQ(DS->RefCount(), 2);
}

// Aggregate nodes in the order they were made, an outer one before those in its argument.
TEST_F(ExprParserTest, ListsSubAggregates) {
  using AK = TQXAggregateKind;
  // Order follows the text and not the evaluation: SUM comes first although the product of MAX and
  // COUNT is computed before the sum. Total has aggregated scope but is a column and no function
  // call, so its list is empty.
  const struct {
    const char16_t* Text;
    std::vector<AK> Kinds;
  } cases[] = {{u"SUM(Qty) + MAX(Price) * COUNT(*)", {AK::akSum, AK::akMax, AK::akCount}},
               {u"MAX(SUM(Qty))", {AK::akMax, AK::akSum}},
               {u"Total + 1", {}}};
  for (const auto& c : cases) {
    IPtr<IQXStanExpressionEvaluator> eval = Prepare(c.Text, kAggDef);
    std::vector<AK> kinds;
    // The kind is what the registered aggregate routine returns as its result, as the last test
    // shows with a routine that answers 7.
    for (int i = 0; i < eval->GetSubAggregateCount(); ++i) kinds.push_back(eval->GetSubAggregateKind(i));
    EXPECT_EQ(kinds, c.Kinds) << Utf8Encode(c.Text);
  }
}

// ---------------------------------------------------------------------------------------------
// The registry

void Answer7(const Variant*, int, IQXStanExpressionEvaluator*, Variant& AResult) { AResult = 7; }
// Differs from Answer7 in address and in result, so a test can tell by either which registration
// is in use.
void Answer8(const Variant*, int, IQXStanExpressionEvaluator*, Variant& AResult) { AResult = 8; }

TEST(ExprManager, RegistersFindsAndRemovesByNameIgnoringCase) {
  using SK = TQXExpressionScopeKind;
  using DT = TQXDataType;
  // A manager of its own keeps these names out of the shared registry, so nothing has to be
  // removed at the end.
  TQXExpressionManager m;
  // Later positions are given relative to this count, so the test still holds when base functions
  // are added, as long as their names sort between the two.
  const int base = m.GetFunctionCount();  // the base functions, all sorting after "ALPHA" and before "ZETA"
  m.AddFunction(u"Zeta", SK::ckUnknown, 0, DT::dtInt32, -1, 1, 2, u"SI", &Answer7);
  // Added second but expected at position 0, which shows that the list is sorted and not kept in
  // the order of the calls.
  m.AddFunction(u"alpha", SK::ckConst, -1, DT::dtDouble, -1, 0, 0, u"", &Answer7);
  EXPECT_THROW(m.AddFunction(u"ZETA", SK::ckField, -1, DT::dtBoolean, -1, 0, 0, u"", &Answer8), EStringListError);
  // Two more and not three: the refused call left nothing behind. The ASSERT stops here because
  // the positions below would be wrong otherwise.
  ASSERT_EQ(m.GetFunctionCount(), base + 2);
  EXPECT_EQ(m.GetFunctions(0)->GetName(), u"ALPHA");
  const int zeta = m.FindFunction(u"zEtA");
  // The base functions and ALPHA stand before it, which makes base + 1 its zero-based position.
  ASSERT_EQ(zeta, base + 1);
  const TQXExpressionFunctionDesc& d = *m.GetFunctions(zeta);
  EXPECT_EQ(d.GetName(), u"ZETA");
  EXPECT_EQ(d.GetScopeKind(), SK::ckUnknown);
  EXPECT_EQ(d.GetDataType(), DT::dtInt32);
  EXPECT_EQ(d.GetArgMax(), 2);
  EXPECT_EQ(d.GetArgTypeFamiles(), u"si");
  EXPECT_EQ(d.GetCall(), &Answer7);  // the first registration stays
  // Removing an unknown name does nothing and does not throw.
  m.RemoveFunction(u"missing");
  m.RemoveFunction(u"alpha");
  EXPECT_EQ(m.FindFunction(u"ALPHA"), -1);
  // With ALPHA gone the entry moves from base + 1 to base. A position is good only until the next
  // change of the registry, so look the name up again afterwards.
  EXPECT_EQ(m.FindFunction(u"ZETA"), base);
}

// A prepared expression keeps its function when the registry changes under it.
TEST_F(ExprParserTest, PreparedCallsSurviveRegistryChanges) {
  using SK = TQXExpressionScopeKind;
  // The routine's answer serves as the aggregate kind, and 7 can be told apart from the 8 of the
  // function added later.
  QXExpressionManager()->AddFunction(u"QXTEST_AGG", SK::ckAgg, -1, TQXDataType::dtDouble, -1, 1, 1, u"n", &Answer7);
  IPtr<IQXStanExpressionEvaluator> eval = Prepare(u"QXTEST_AGG(Qty)", kAggDef);
  QXExpressionManager()->RemoveFunction(u"QXTEST_AGG");
  // This name sorts just ahead of the removed one and can take over its position. An expression
  // that had kept a position would then answer 8.
  QXExpressionManager()->AddFunction(u"QXTEST_AAA", SK::ckAgg, -1, TQXDataType::dtDouble, -1, 1, 1, u"n", &Answer8);
  EXPECT_EQ(static_cast<int>(eval->GetSubAggregateKind(0)), 7);
  QXExpressionManager()->RemoveFunction(u"QXTEST_AAA");
  // A new text no longer finds the name, so the removal did take effect and the 7 above came from
  // what the evaluator itself holds.
  EXPECT_EQ(Outcome(u"QXTEST_AGG(Qty)", kAggDef, u""), String(u"100 Column or function [QXTEST_AGG] ") + kHint);
}

}  // namespace
