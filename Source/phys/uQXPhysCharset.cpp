// The server's character sets as the system's converter names them.
#include "uQXPhysCharset.h"

#include "RtlString.h"
#include "uQXStanError.h"

namespace Quonix {

String QXPhysCharsetSystemName(std::span<const TQXPhysCharsetName> ANames, const String& ASet, TObject* AInitiator,
                               const TQXStringArray& ALayers, int ACode) {
  for (const TQXPhysCharsetName& name : ANames) {
    if (!SameText(ASet, name.Server)) continue;
    // Tried on a converter of its own before any session's changes: a refused set leaves the
    // session's encoder as it was.
    if (name.System) {
      try {
        TQXEncoder(nullptr).SetCharset(name.System);
        return name.System;
      } catch (const Exception&) {
      }
    }
    QXException(AInitiator, ALayers, ACode, {ASet});
  }
  return String();
}

}  // namespace Quonix
