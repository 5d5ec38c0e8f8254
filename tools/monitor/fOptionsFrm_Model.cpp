/*
 * Turns the monitor's settings into row texts and back. FromOptions fills the rows, Check judges
 * the edited ones and ApplyTo writes them into the settings. Check and ApplyTo both read the
 * buffer size through Capacity, so they agree on which row counts and what it yields.
 */
#include "fOptionsFrm_Model.h"

#include <climits>

#include "RtlString.h"

namespace Quonix {

namespace {

using M = TQXMoniBufferMode;

constexpr int CEmptyCountCapacity = 1000;
constexpr int CEmptyMemoryCapacity = 262144;
constexpr int CMemoryUnit = 1024;

bool CountMode(M AMode) { return AMode == M::tmLimitItems || AMode == M::tmLimitItemsAndPage; }
bool PagingMode(M AMode) { return AMode == M::tmLimitItemsAndPage || AMode == M::tmLimitMemoryAndPage; }

}  // namespace

TQXMoniOptionsRows TQXMoniOptionsRows::FromOptions(const TQXMoniOptions& AOptions) {
  TQXMoniOptionsRows rows;
  rows.EventKinds = AOptions.EventKinds;
  rows.BufferMode = static_cast<int>(AOptions.BufferMode);
  rows.Port = IntToStr(AOptions.ListeningPort);
  rows.Count = IntToStr(AOptions.BufferCapacity);
  rows.Memory = IntToStr(AOptions.BufferCapacity / CMemoryUnit);
  rows.PageFile = AOptions.BufferPageFile;
  return rows;
}

int TQXMoniOptionsRows::Capacity() const {
  const bool count = CountMode(QXMoniBufferModeOf(BufferMode));
  const String& row = count ? Count : Memory;
  // Only the row of the chosen mode is read, so bad text in the other one blocks nothing.
  if (Trim(row).empty()) return count ? CEmptyCountCapacity : CEmptyMemoryCapacity;
  int value = 0;
  if (!TryStrToInt(Trim(row), value) || value < 1) return -1;
  if (count) return value;
  // Tested before multiplying, as int would overflow: 2097151 still gives 2147482624, while
  // 2097152 is refused.
  return value <= INT_MAX / CMemoryUnit ? value * CMemoryUnit : -1;
}

String TQXMoniOptionsRows::Check(String& ARow) const {
  int port = 0;
  if (!TryStrToInt(Trim(Port), port) || port < 1 || port > 65535) {
    ARow = u"edtPort";
    return u"The port must be a number from 1 to 65535.";
  }
  if (Capacity() < 0) {
    if (CountMode(QXMoniBufferModeOf(BufferMode))) {
      ARow = u"edtCount";
      return u"The count must be a number of at least 1: a buffer must hold at least one line.";
    }
    ARow = u"edtMemory";
    return u"The memory must be a number from 1 to " + IntToStr(INT_MAX / CMemoryUnit) +
           u" (units of 1024): a buffer must hold at least one line.";
  }
  ARow.clear();
  return String();
}

bool TQXMoniOptionsRows::ApplyTo(TQXMoniOptions& AOptions, TDateTime ANow) const {
  bool clear = false;
  AOptions.EventKinds = EventKinds;
  const M mode = QXMoniBufferModeOf(BufferMode);
  // Compared before the assignment, since the answer depends on the old mode.
  if (mode != AOptions.BufferMode) {
    AOptions.BufferMode = mode;
    clear = true;
  }
  // Capacity reads this object's own mode, so the order of the steps here does not affect it; -1
  // fails the test below and the old capacity stays.
  const int capacity = Capacity();
  if (capacity > 0 && capacity != AOptions.BufferCapacity) {
    AOptions.BufferCapacity = capacity;
    clear = true;
  }
  // Decided by the new mode; nn is the minutes, so at 14:07 the name ends in _1407.log.
  AOptions.BufferPageFile = PagingMode(mode) ? PageFile : u"Trace_" + FormatDateTime(u"yymmdd_hhnn", ANow) + u".log";
  int port = 0;
  if (TryStrToInt(Trim(Port), port) && port >= 1 && port <= 65535) AOptions.ListeningPort = port;
  return clear;
}

}  // namespace Quonix
