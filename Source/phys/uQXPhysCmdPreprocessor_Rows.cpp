// The multi-row form of a one-row INSERT, made from the positions the preprocessor gave: the
// drivers that send an array of parameter rows as one statement share it.
#include "uQXPhysCmdPreprocessor.h"

namespace Quonix {

namespace {

// The 0-based index just past the VALUES keyword at the 1-based position AValuesPos.
size_t RowStart(int AValuesPos) { return static_cast<size_t>(AValuesPos) - 1 + 6; }

}  // namespace

TQXPhysParamMarkers QXValuesRowMarkers(const TQXPhysParamMarkers& AMarkers, int AValuesPos, int AValuesPosEnd) {
  TQXPhysParamMarkers row;
  const int first = static_cast<int>(RowStart(AValuesPos)) + 1;
  for (const TQXPhysParamMarker& marker : AMarkers)
    if (marker.Pos >= first && marker.Pos + marker.Length - 1 <= AValuesPosEnd) row.push_back(marker);
  return row;
}

String QXRepeatValuesRow(StringView ASQL, int AValuesPos, int AValuesPosEnd, const TQXPhysParamMarkers& AMarkers,
                         int ARows, const TQXPhysRowMarkerWriter& AWriteMarker) {
  QX_ASSERT(AValuesPos > 0 && AValuesPosEnd > AValuesPos && static_cast<size_t>(AValuesPosEnd) <= ASQL.size() &&
            ARows >= 1);
  const size_t rowStart = RowStart(AValuesPos);
  const size_t rowEnd = static_cast<size_t>(AValuesPosEnd);  // just past the ")"
  const TQXPhysParamMarkers markers = QXValuesRowMarkers(AMarkers, AValuesPos, AValuesPosEnd);
  String text;
  text.reserve(ASQL.size() + (rowEnd - rowStart + 8) * static_cast<size_t>(ARows));
  text.append(ASQL.substr(0, rowStart));
  for (int row = 0; row < ARows; ++row) {
    if (row > 0) text += u',';
    size_t from = rowStart;
    for (const TQXPhysParamMarker& marker : markers) {
      const size_t at = static_cast<size_t>(marker.Pos) - 1;
      text.append(ASQL.substr(from, at - from));
      AWriteMarker(text, row, marker);
      from = at + static_cast<size_t>(marker.Length);
    }
    text.append(ASQL.substr(from, rowEnd - from));
  }
  text.append(ASQL.substr(rowEnd));
  return text;
}

}  // namespace Quonix
