/*
 * Gives the query builder its word tables and its calculations: aliases for tables, the size of a
 * table's window, the place and outline of a link, and the comparison of links. The functions keep
 * no state and work from their arguments alone. The placement from QXQBldrRebound supplies the
 * numbers QXQBldrLinkShape takes, so the margins of 7 and 15 pixels in the two must agree.
 */
#include "uQXGUIxFormsQBldrModel.h"

#include <algorithm>

#include "RtlString.h"

namespace Quonix {

const char16_t* const sSorts[3] = {u"", u"Asc", u"Desc"};
const char16_t* const sFuncs[6] = {u"", u"Avg", u"Count", u"Max", u"Min", u"Sum"};
// Query files store a link's operator and type as indexes into these two tables, so a changed
// order would change the meaning of saved links.
const char16_t* const sQBldrLinkOpts[6] = {u"=", u"<", u">", u"<=", u">=", u"<>"};
const char16_t* const sQBldrLinkTypes[4] = {u"Inner", u"Left Outer", u"Right Outer", u"Full Outer"};

namespace {

bool IsAsciiLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }
bool IsAsciiUpper(char16_t c) { return c >= u'A' && c <= u'Z'; }
bool IsAsciiLower(char16_t c) { return c >= u'a' && c <= u'z'; }

// Two-letter words an alias may not be, since it stands where SQL expects a name.
const char16_t* const CReservedAliases[] = {u"AS", u"AT", u"BY", u"GO", u"IN", u"IS",
                                            u"NO", u"OF", u"ON", u"OR", u"TO"};

// Case is ignored for both the reserved words and the aliases in use.
bool IsFree(const String& ACandidate, const std::vector<String>& AUsed) {
  for (const char16_t* word : CReservedAliases)
    if (SameText(ACandidate, word)) return false;
  for (const String& used : AUsed)
    if (SameText(ACandidate, used)) return false;
  return true;
}

}  // namespace

String QXQBldrCreateAlias(StringView AName, const std::vector<String>& AUsed) {
  String base;
  for (size_t i = 0; i < AName.size() && base.size() < 2; ++i) {
    char16_t c = AName[i];
    if (!IsAsciiLetter(c)) continue;
    char16_t prev = i > 0 ? AName[i - 1] : u'\0';
    // Takes the first letter, then the next one that starts a word: a capital after a small
    // letter, or a letter after a non-letter. "OrderDetails" gives OD, "order_items" OI, but
    // "ORDERS" just O.
    if (base.empty() || (IsAsciiUpper(c) && IsAsciiLower(prev)) || (i > 0 && !IsAsciiLetter(prev))) base += c;
  }
  base = base.empty() ? String(u"T") : UpperCase(base);
  if (IsFree(base, AUsed)) return base;
  // Numbers are tried from 1 until one is free: "OrderRows" gives the reserved OR and so becomes
  // OR1.
  for (int n = 1;; ++n) {
    String candidate = base + IntToStr(n);
    if (IsFree(candidate, AUsed)) return candidate;
  }
}

TQXQBldrSize QXQBldrTableSize(const TQXQBldrSizeInput& AInput) {
  int textWidth = AInput.FMinimized ? 0 : std::max(110, AInput.FWidestItem);
  int listHeight = AInput.FMinimized ? 0 : AInput.FItemCount * AInput.FItemHeight;
  TQXQBldrSize size;
  // Amounts to the larger of caption + 40 and check + text + 20. With check 20 and text 110, a
  // caption of 100 gives 150 and one of 120 gives 160.
  if (AInput.FCheckWidth + textWidth - 20 < AInput.FCaptionWidth)
    size.FWidth = AInput.FCaptionWidth + 40;
  else
    size.FWidth = AInput.FCheckWidth + textWidth + 20;
  size.FHeight = listHeight + AInput.FCaptionHeight + 2 * AInput.FBorderWidth + 4;
  return size;
}

TQXQBldrPlacement QXQBldrRebound(bool ASelfLink, const TQXQBldrLinkEnd& AEnd1, const TQXQBldrLinkEnd& AEnd2) {
  TQXQBldrPlacement p;
  int x1, x2;
  if (ASelfLink) {
    x1 = AEnd1.FRight;
    x2 = AEnd1.FRight + 15;
  } else if (AEnd1.FRight + 15 < AEnd2.FLeft) {
    p.FLnkX = 1;
    x1 = AEnd1.FRight;
    x2 = AEnd2.FLeft;
  } else if (AEnd1.FLeft >= AEnd2.FRight + 15) {
    p.FLnkX = 4;
    x1 = AEnd2.FRight;
    x2 = AEnd1.FLeft;
  } else {
    // The tables overlap sideways or stand too close, so the link runs around their right edges:
    // edges at 200 and 230 give a box from 200 to 245.
    x1 = std::min(AEnd1.FRight, AEnd2.FRight);
    x2 = std::max(AEnd1.FRight, AEnd2.FRight) + 15;
    bool firstLeft = AEnd1.FRight < AEnd2.FRight || (AEnd1.FRight == AEnd2.FRight && AEnd1.FLeft < AEnd2.FLeft);
    p.FLnkX = firstLeft ? 2 : 3;
  }
  p.FLnkY = AEnd1.FRowY < AEnd2.FRowY ? 1 : 2;
  int upper = std::min(AEnd1.FRowY, AEnd2.FRowY), lower = std::max(AEnd1.FRowY, AEnd2.FRowY);
  p.FLeft = x1;
  p.FWidth = x2 - x1;
  // Seven pixels are added above and below the rows: rows at 40 and 60 give top 33 and height 34,
  // so y = 7 and y = H - 7 in the box fall on the rows.
  p.FTop = upper - 7;
  p.FHeight = lower + 7 - p.FTop;
  return p;
}

void QXQBldrLinkShape(bool ASelfLink, int ALnkX, int ALnkY, int AWidth, int AHeight, TQXQBldrPolygon& ALine,
                      TQXQBldrPolygon& ARegion) {
  const int W = AWidth, H = AHeight;
  if (ASelfLink) {
    ALine = {{{0, 7}, {10, 7}, {10, H - 7}, {0, H - 7}}};
    ARegion = {{{15, 2}, {5, 12}, {5, H - 2}, {15, H - 12}}};
  } else if ((ALnkX == 1 && ALnkY == 1) || (ALnkX == 4 && ALnkY == 2)) {
    // The left table's row is the upper one, whichever end it is, so the line falls to the right;
    // the next branch is its mirror image.
    ALine = {{{0, 7}, {15, 7}, {W - 15, H - 7}, {W, H - 7}}};
    ARegion = {{{20, 2}, {10, 12}, {W - 20, H - 2}, {W - 10, H - 12}}};
  } else if (ALnkX == 1 || ALnkX == 4) {
    ALine = {{{W, 7}, {W - 15, 7}, {15, H - 7}, {0, H - 7}}};
    ARegion = {{{W - 20, 2}, {W - 10, 12}, {20, H - 2}, {10, H - 12}}};
  } else if (W < 28) {
    // The right edges are less than 13 pixels apart, too little for a slanted line, so a plain
    // bracket is drawn.
    ALine = {{{0, 7}, {W - 12, 7}, {W - 12, H - 7}, {0, H - 7}}};
    ARegion = {{{W - 17, 2}, {W - 7, 12}, {W - 7, H - 2}, {W - 17, H - 12}}};
  } else if ((ALnkX == 2 && ALnkY == 1) || (ALnkX == 3 && ALnkY == 2)) {
    // The upper table ends further left. Its line starts at 0, while the lower one meets its edge
    // at W - 15, the box being 15 wider than that edge.
    ALine = {{{0, 7}, {15, 7}, {W - 5, H - 7}, {W - 15, H - 7}}};
    ARegion = {{{20, 2}, {10, 12}, {W - 10, H - 2}, {W, H - 12}}};
  } else {
    ALine = {{{W - 15, 7}, {W - 5, 7}, {15, H - 7}, {0, H - 7}}};
    ARegion = {{{W - 10, 2}, {W, 12}, {20, H - 2}, {10, H - 12}}};
  }
}

// A link has no direction here: (A,1,B,2) equals (B,2,A,1).
bool TQXQBldrLinkKey::SameEnds(const TQXQBldrLinkKey& AOther) const {
  return (FTbl1 == AOther.FTbl1 && FFldN1 == AOther.FFldN1 && FTbl2 == AOther.FTbl2 && FFldN2 == AOther.FFldN2) ||
         (FTbl2 == AOther.FTbl1 && FFldN2 == AOther.FFldN1 && FTbl1 == AOther.FTbl2 && FFldN1 == AOther.FFldN2);
}

// Table and column must match on the same end: (A,1,B,2) has the end A,1 but not A,2.
bool TQXQBldrLinkKey::HasEnd(const void* ATable, int AField) const {
  return (FTbl1 == ATable && FFldN1 == AField) || (FTbl2 == ATable && FFldN2 == AField);
}

}  // namespace Quonix
