#include "uQXStanResStrs.h"

#include <gtest/gtest.h>

using namespace Quonix;

TEST(ErrorMessages, CodeToTemplate) {
  EXPECT_EQ(QXGetErrorMessage(1, {}), u"Name [%s] is duplicated in the list");
  EXPECT_EQ(QXGetErrorMessage(1701, {}), u"Cannot perform action. DBTOOLn.DLL is not found");
  EXPECT_EQ(QXGetErrorMessage(718, {}), u"Invalid date interval format [%s]");
  // Line breaks are CR LF.
  EXPECT_EQ(QXGetErrorMessage(300, {}), u"Driver [%s] is not registered.\r\n%s");
  // Two codes share one entry.
  EXPECT_EQ(QXGetErrorMessage(304, {}), u"Transaction [%s] must be active");
  EXPECT_EQ(QXGetErrorMessage(514, {}), QXGetErrorMessage(304, {}));
  // Codes without an entry: gaps, array execution (341), native SQLite errors (1600), out of range.
  for (int code : {0, -1, 27, 44, 341, 1600, 1602, 9999}) EXPECT_EQ(QXGetErrorMessage(code, {}), u"") << code;
}

TEST(ErrorMessages, ConstraintCodesUseTheConstraintsOwnMessageUnlessFlaggedAsName) {
  const String name = u"CHK_PRICE";
  const String own = u"Price must be positive";
  struct Case {
    int Code;
    const char16_t* Template;
  };
  for (Case c : {Case{5, u"Check condition violated.\r\nConstraint [%s]"},
                 Case{15, u"Duplicate row found on unique index. Constraint [%s]"},
                 Case{16, u"Cannot process - no parent row. Constraint [%s]"},
                 Case{17, u"Cannot process - child rows found. Constraint [%s]"}}) {
    EXPECT_EQ(QXGetErrorMessage(c.Code, {name, 1}), c.Template) << c.Code;
    EXPECT_EQ(QXGetErrorMessage(c.Code, {own, 0}), own) << c.Code;
    EXPECT_EQ(QXGetErrorMessage(c.Code, {own, 2}), own) << c.Code;
  }
  // Other codes ignore a flag-like second argument.
  EXPECT_EQ(QXGetErrorMessage(14, {own, 0}), u"Column [%s] value must be not null");
  // A constraint code raised without the flag keeps its template.
  EXPECT_EQ(QXGetErrorMessage(5, {name}), u"Check condition violated.\r\nConstraint [%s]");
}
