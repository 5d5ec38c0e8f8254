// What the monitor's options dialog decides, apart from its widgets: the values its rows show
// for the settings, whether the rows may be confirmed, and the settings they give back.
#pragma once

#include "RtlDateTime.h"
#include "fMainFrm_Model.h"

namespace Quonix {

// The dialog's rows as values. The integer rows are texts, since a row may be empty.
struct TQXMoniOptionsRows {
  TQXMoniEventKinds EventKinds;
  int BufferMode = 0;  // the list position of the buffer-mode row
  String Port;
  String Count;   // the capacity in items
  String Memory;  // the memory capacity in units of 1024
  String PageFile;

  // Both capacity rows are filled, whatever the mode: Count the capacity, Memory the capacity
  // divided by 1024 with the remainder dropped.
  static TQXMoniOptionsRows FromOptions(const TQXMoniOptions& AOptions);

  // The capacity the rows give for their mode: an empty row gives 1000 items or 262144; -1 when
  // the row holds no number or a capacity out of range.
  int Capacity() const;
  // Empty when the rows may be confirmed; else what the user is told, and the name of the row to
  // mend in ARow. A port outside 1-65535 is refused, and a capacity that holds no line (no item,
  // or below 1 in units of 1024), since the monitor could neither listen nor keep a trace.
  String Check(String& ARow) const;
  // The rows into the settings (a port or capacity that Check refuses keeps the setting); answers whether the buffers are to be cleared (the mode or the
  // capacity changed). The overwrite modes take the page-out file "Trace_" yymmdd_hhnn ".log"
  // of ANow, so a later switch to paging proposes a fresh name.
  bool ApplyTo(TQXMoniOptions& AOptions, TDateTime ANow) const;
};

}  // namespace Quonix
