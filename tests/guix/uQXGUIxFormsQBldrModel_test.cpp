// The query builder's rules without widgets: aliases, a table window's size, where a link goes
// and what it paints, and which two links join the same columns.
#include "uQXGUIxFormsQBldrModel.h"

#include <gtest/gtest.h>

#include "RtlString.h"

using namespace Quonix;

// A word starts after an underscore or dot, or at a capital after a lower-case letter, so
// OrderDetails gives OD but EMPLOYEE only E. dbo.SalesOrderHeader gives DS: the later words add
// nothing. A taken or reserved result gets the first free number from 1, and a name without
// letters falls back to T.
TEST(QBldrModel, CreateAliasTakesWordStartsAndSkipsUsedAndReservedNames) {
  struct Case {
    String FName;
    // Compared without regard to case: a used "e" blocks E.
    std::vector<String> FUsed;
    String FAlias;
  } cases[] = {
      {u"OrderDetails", {}, u"OD"},
      {u"order_items", {}, u"OI"},
      {u"EMPLOYEE", {}, u"E"},
      {u"EMPLOYEE", {u"e"}, u"E1"},
      {u"EMPLOYEE", {u"E", u"E1"}, u"E2"},
      {u"Orders", {}, u"O"},
      {u"oil_nuts", {}, u"ON1"},          // ON is an SQL word
      {u"in_stock", {u"IS1"}, u"IS2"},  // IS too,
      {u"dbo.SalesOrderHeader", {}, u"DS"},
      {u"_42", {}, u"T"},
      {u"", {u"T"}, u"T1"},
  };
  for (const Case& c : cases) EXPECT_EQ(QXQBldrCreateAlias(c.FName, c.FUsed), c.FAlias) << StringToUtf8(c.FName);
}

// In these rows the width is 40 more than the wider of list and caption, and at least 150 while
// the list shows: 200 gives 240, but 40 with a caption of 50 gives 150. Minimized, the list width
// of 300 is ignored and the minimum does not apply, hence 90. Three items of 16 add 48 to the
// minimized height of 28, giving 76.
TEST(QBldrModel, TableSizeFollowsItemsOrCaption) {
  struct Case {
    const char* FWhat;
    TQXQBldrSizeInput FIn;
    TQXQBldrSize FOut;
  } cases[] = {
      // minimized: no list, the width from the caption
      {"minimized", {true, 300, 10, 16, 50, 20, 16, 4}, {90, 28}},
      {"narrow items", {false, 40, 3, 16, 50, 20, 16, 4}, {150, 76}},
      {"wide items", {false, 200, 3, 16, 50, 20, 16, 4}, {240, 76}},
      {"long caption with alias", {false, 40, 3, 16, 180, 20, 16, 4}, {220, 76}},
      {"the same caption without alias", {false, 40, 3, 16, 100, 20, 16, 4}, {150, 76}},
  };
  for (const Case& c : cases) {
    TQXQBldrSize size = QXQBldrTableSize(c.FIn);
    EXPECT_EQ(size.FWidth, c.FOut.FWidth) << c.FWhat;
    EXPECT_EQ(size.FHeight, c.FOut.FHeight) << c.FWhat;
  }
}

// An end is a table's left edge, right edge and the row's y. The box reaches 7 above the upper row
// and 7 below the lower one: rows 50 and 80 give top 43 and height 44. Table 1 counts as left only
// with a gap above 15, while on the right exactly 15 is enough. Otherwise the box runs from the
// smaller right edge to 15 past the larger one: 100 to 315 is 215 wide.
TEST(QBldrModel, ReboundPlacesTheLinkBetweenOrAroundItsTables) {
  struct Case {
    const char* FWhat;
    bool FSelf;
    TQXQBldrLinkEnd F1, F2;
    TQXQBldrPlacement FOut;
  } cases[] = {
      {"self-link", true, {10, 110, 50}, {10, 110, 80}, {110, 43, 15, 44, 1, 1}},
      {"table 1 left", false, {0, 100, 50}, {200, 300, 80}, {100, 43, 100, 44, 1, 1}},
      {"just too close to count as left", false, {0, 100, 50}, {115, 300, 80}, {100, 43, 215, 44, 2, 1}},
      {"table 1 right, its row lower", false, {200, 300, 80}, {0, 100, 50}, {100, 43, 100, 44, 4, 2}},
      {"exactly 15 apart on the right", false, {115, 300, 80}, {0, 100, 50}, {100, 43, 15, 44, 4, 2}},
      {"overlapping, table 1 ends first", false, {0, 100, 50}, {50, 150, 50}, {100, 43, 65, 14, 2, 2}},
      {"overlapping, table 2 ends first", false, {50, 150, 10}, {0, 100, 50}, {100, 3, 65, 54, 3, 1}},
      {"equal edges, table 1 starts left", false, {0, 100, 10}, {20, 100, 50}, {100, 3, 15, 54, 2, 1}},
      {"equal edges, table 2 starts left", false, {20, 100, 10}, {0, 100, 50}, {100, 3, 15, 54, 3, 1}},
  };
  for (const Case& c : cases) {
    TQXQBldrPlacement p = QXQBldrRebound(c.FSelf, c.F1, c.F2);
    EXPECT_EQ(p.FLeft, c.FOut.FLeft) << c.FWhat;
    EXPECT_EQ(p.FTop, c.FOut.FTop) << c.FWhat;
    EXPECT_EQ(p.FWidth, c.FOut.FWidth) << c.FWhat;
    EXPECT_EQ(p.FHeight, c.FOut.FHeight) << c.FWhat;
    EXPECT_EQ(p.FLnkY, c.FOut.FLnkY) << c.FWhat;
    // The FLnkX in the self-link row is a placeholder for the initializer and states no
    // expectation.
    if (!c.FSelf) {
      EXPECT_EQ(p.FLnkX, c.FOut.FLnkX) << c.FWhat;
    }
  }
}

// Points are relative to the link's box. The line's ends lie 7 inside top and bottom, which undoes
// the margin QXQBldrRebound adds and puts them back on the rows. The region takes the line's two
// middle points and steps 5 to both sides: (15,7) gives (20,2) and (10,12).
TEST(QBldrModel, LinkShapeRunsFromEndToEnd) {
  using P = TQXQBldrPolygon;
  struct Case {
    const char* FWhat;
    bool FSelf;
    int FLnkX, FLnkY, FW, FH;
    P FLine, FRegion;
  } cases[] = {
      {"self", true, 1, 1, 15, 60, {{{0, 7}, {10, 7}, {10, 53}, {0, 53}}}, {{{15, 2}, {5, 12}, {5, 58}, {15, 48}}}},
      {"1/1", false, 1, 1, 100, 60, {{{0, 7}, {15, 7}, {85, 53}, {100, 53}}},
       {{{20, 2}, {10, 12}, {80, 58}, {90, 48}}}},
      {"4/2", false, 4, 2, 100, 60, {{{0, 7}, {15, 7}, {85, 53}, {100, 53}}},
       {{{20, 2}, {10, 12}, {80, 58}, {90, 48}}}},
      {"1/2", false, 1, 2, 100, 60, {{{100, 7}, {85, 7}, {15, 53}, {0, 53}}},
       {{{80, 2}, {90, 12}, {20, 58}, {10, 48}}}},
      {"4/1", false, 4, 1, 100, 60, {{{100, 7}, {85, 7}, {15, 53}, {0, 53}}},
       {{{80, 2}, {90, 12}, {20, 58}, {10, 48}}}},
      {"2, narrow", false, 2, 1, 20, 60, {{{0, 7}, {8, 7}, {8, 53}, {0, 53}}}, {{{3, 2}, {13, 12}, {13, 58}, {3, 48}}}},
      {"3/2", false, 3, 2, 40, 60, {{{0, 7}, {15, 7}, {35, 53}, {25, 53}}}, {{{20, 2}, {10, 12}, {30, 58}, {40, 48}}}},
      {"2/2", false, 2, 2, 40, 60, {{{25, 7}, {35, 7}, {15, 53}, {0, 53}}}, {{{30, 2}, {40, 12}, {20, 58}, {10, 48}}}},
  };
  for (const Case& c : cases) {
    P line, region;
    QXQBldrLinkShape(c.FSelf, c.FLnkX, c.FLnkY, c.FW, c.FH, line, region);
    EXPECT_EQ(line, c.FLine) << c.FWhat;
    EXPECT_EQ(region, c.FRegion) << c.FWhat;
  }
}

TEST(QBldrModel, LinkEndsMatchInEitherDirection) {
  // Only the two distinct addresses matter; they stand for two tables.
  int a = 0, b = 0;
  TQXQBldrLinkKey link{&a, 1, &b, 2};
  struct Case {
    TQXQBldrLinkKey FOther;
    bool FSame;
  } cases[] = {
      {{&a, 1, &b, 2}, true},  {{&b, 2, &a, 1}, true},  {{&a, 2, &b, 1}, false},
      {{&b, 1, &a, 2}, false}, {{&a, 1, &a, 2}, false}, {{&a, 1, &b, 3}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(link.SameEnds(c.FOther), c.FSame);
  // Table and column must match as a pair: b and 1 both occur in the link, but not at the same
  // end.
  EXPECT_TRUE(link.HasEnd(&b, 2));
  EXPECT_FALSE(link.HasEnd(&b, 1));
}
