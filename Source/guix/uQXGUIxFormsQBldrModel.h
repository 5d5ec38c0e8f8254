// The query builder's diagram without widgets: a snapshot of the tables, links and output columns
// that the SQL generator and the query file read and that the diagram controls are rebuilt from,
// and the rules the controls follow (aliases, a table window's size, where a link goes and what
// it paints), so each can be tested without a window.
#pragma once

#include <array>
#include <vector>

#include "RtlTypes.h"

namespace Quonix {

// The texts of the grid's sort and function rows, as generated SQL and the query file use them.
extern const char16_t* const sSorts[3];
extern const char16_t* const sFuncs[6];
// The join operators (a link's LinkOpt) and join types (its LinkType), in the dialog's order.
extern const char16_t* const sQBldrLinkOpts[6];
extern const char16_t* const sQBldrLinkTypes[4];

struct TQXQBldrTableSnap {
  String FTableName;
  String FTableAlias;
  int FLeft = 0;  // in the diagram's coordinates, scrolling left out
  int FTop = 0;
  int FWidth = -1;
  int FHeight = -1;
  bool FMinimized = false;
  std::vector<String> FFields;  // the field list items, "*" first
  std::vector<bool> FChecked;   // one per field list item
};

struct TQXQBldrLinkSnap {
  int FTable1 = -1;  // indexes into the snapshot's tables; equal for a self-link
  int FTable2 = -1;
  String FFieldName1;
  String FFieldName2;
  int FLinkOpt = 0;
  int FLinkType = 0;
};

// Rows: field, table (its reference name), show, sort, function, group.
struct TQXQBldrColumnSnap {
  std::array<String, 6> FCells;
};

struct TQXQBldrModel {
  std::vector<TQXQBldrTableSnap> FTables;
  std::vector<TQXQBldrLinkSnap> FLinks;
  std::vector<TQXQBldrColumnSnap> FColumns;  // in output order; empty for an empty grid
};

// A short alias for a table called AName that is none of AUsed (compared without regard to case)
// and no short SQL word: the first letter and each letter that starts a word part, at most two,
// upper-cased ("T" when there is none), then followed by 1, 2, ... until it is free.
String QXQBldrCreateAlias(StringView AName, const std::vector<String>& AUsed);

// What a table window's size depends on, in pixels.
struct TQXQBldrSizeInput {
  bool FMinimized = false;
  int FWidestItem = 0;   // the widest field list text
  int FItemCount = 0;
  int FItemHeight = 0;
  int FCaptionWidth = 0;  // the caption text as shown
  int FCheckWidth = 0;    // a list row's check box
  int FCaptionHeight = 0;
  int FBorderWidth = 0;
};

struct TQXQBldrSize {
  int FWidth = 0;
  int FHeight = 0;
};

TQXQBldrSize QXQBldrTableSize(const TQXQBldrSizeInput& AInput);

struct TQXQBldrPoint {
  int X = 0;
  int Y = 0;
  bool operator==(const TQXQBldrPoint&) const = default;
};
using TQXQBldrPolygon = std::array<TQXQBldrPoint, 4>;

// One end of a link: the table window's left and right edges and its end row's height, all in
// the diagram's coordinates.
struct TQXQBldrLinkEnd {
  int FLeft = 0;
  int FRight = 0;
  int FRowY = 0;
};

// Where a link lies and how it runs: LnkX 1 (table 1 left of table 2) to 4 (right of it), 2 and
// 3 for overlapping tables (the link loops round the right edges); LnkY 1 when table 1's row is
// the upper one, else 2.
struct TQXQBldrPlacement {
  int FLeft = 0;
  int FTop = 0;
  int FWidth = 0;
  int FHeight = 0;
  int FLnkX = 1;
  int FLnkY = 1;
};

TQXQBldrPlacement QXQBldrRebound(bool ASelfLink, const TQXQBldrLinkEnd& AEnd1, const TQXQBldrLinkEnd& AEnd2);

// The line a link paints and the region that takes its clicks, in the link's own coordinates.
void QXQBldrLinkShape(bool ASelfLink, int ALnkX, int ALnkY, int AWidth, int AHeight, TQXQBldrPolygon& ALine,
                      TQXQBldrPolygon& ARegion);

// A link's two ends, (table, field list item); the table only as an identity.
struct TQXQBldrLinkKey {
  const void* FTbl1 = nullptr;
  int FFldN1 = -1;
  const void* FTbl2 = nullptr;
  int FFldN2 = -1;

  // The same two ends, in either direction.
  bool SameEnds(const TQXQBldrLinkKey& AOther) const;
  bool HasEnd(const void* ATable, int AField) const;
};

}  // namespace Quonix
