// The stores of the drivers' fetch loops into the rows of a local table: a value written into a
// row made by NewRow for a table in a fetching mode by the place its column has in the layout
// (TQXDatSColumnList::GetFetchPlace, GetFetchBlockPlace, taken once while the layout stays), or
// through SetFetchedData where it has none. Part of unit uQXPhysManager.
#pragma once

#include "uQXDatSManager.h"

namespace Quonix {

// A fixed-size value into ABuffer, the row's GetFetchBuffer, at APlace (Column -1: none, or a
// place of another size: stored by the column AColumn). Always inline: one per fixed-size value,
// whose call would cost more than the write.
template <class T>
[[gnu::always_inline]] inline void QXStoreFetchedFixed(TQXDatSRow* ARow, uint8_t* ABuffer,
                                                       const TQXDatSFetchPlace& APlace, int AColumn, const T& AValue) {
  if (ABuffer != nullptr && APlace.Column >= 0 && APlace.Size == sizeof AValue)
    ARow->PutFetchedFixed(ABuffer, APlace, AValue);
  else
    ARow->SetFetchedData(AColumn, &AValue, sizeof AValue);
}

// The same for an out-of-line value of ALen characters or bytes: its block, filled from ABuff
// unless nil (the caller fills it then). An inline column (no block place) takes ABuff through
// SetFetchedData, which cuts or refuses it as any write does.
void* QXStoreFetchedBlock(TQXDatSRow* ARow, uint8_t* ABuffer, const TQXDatSFetchPlace& APlace, int AColumn,
                          const void* ABuff, uint32_t ALen);

// Widens ASize bytes of ASCII text into ADest, eight at a time; false at the first byte past
// ASCII (ADest then holds a part of the text): other text takes the encoder's way.
bool QXWidenAscii(const uint8_t* AText, uint32_t ASize, char16_t* ADest);

// ALen bytes of 8-bit text into a UTF-16 column as QXStoreFetchedBlock stores a value: widened
// straight into the row's block (a block place), else on the stack and written by SetFetchedData
// (an inline column). False at the first byte past ASCII, and for an inline text beyond 256
// bytes: the caller's general write takes the value then (and replaces a block this one made).
bool QXStoreFetchedAscii(TQXDatSRow* ARow, uint8_t* ABuffer, const TQXDatSFetchPlace& APlace, int AColumn,
                         const uint8_t* AText, uint32_t ALen);

}  // namespace Quonix
