// What the wrapper's sources share and nothing else uses.
#pragma once

#include <cstddef>

#include "uQXPhysADSWrapper.h"

namespace Quonix {

// Engine text of at most ABufLen bytes, of which the engine reported ALen. An engine that reports
// more than the buffer holds (a text cut to fit, or a length counted before cutting) never makes
// us read past the buffer: the length is clamped to it, and stops at a terminator inside.
String ADSEngineText(const UNSIGNED8* ABuf, size_t ABufLen, size_t ALen);
AnsiString ADSEngineBytes(const UNSIGNED8* ABuf, size_t ABufLen, size_t ALen);

// The layers of the driver's errors ("Phys", "ADS").
const TQXStringArray& ADSLayers();

// An 8-bit text as the engine takes it: a pointer to its bytes (the engine does not write them).
inline UNSIGNED8* ADSText(const AnsiString& AText) {
  return reinterpret_cast<UNSIGNED8*>(const_cast<char*>(AText.c_str()));
}

// The engine's codes of the lock and table types.
inline UNSIGNED16 ADSLockCode(TADSLockType AValue) { return AValue == TADSLockType::ltCompatible ? 0 : 1; }

inline UNSIGNED16 ADSTableCode(TADSTableType AValue) {
  switch (AValue) {
    case TADSTableType::ttNTX: return 1;
    case TADSTableType::ttCDX: return 2;
    case TADSTableType::ttADT: return 3;
    case TADSTableType::ttVFP: return 4;
    default: return 0;
  }
}

}  // namespace Quonix
