// The character set a server session sends its texts in, when that is neither UTF-8 nor bytes:
// the drivers whose sessions may use such a set (MySQL, PostgreSQL) name it to the system's
// converter (TQXEncoder::SetCharset) through a table of their server's names, and convert a
// session's texts through the connection's encoder (FromCharset when read, ToCharset when
// written).
#pragma once

#include <span>

#include "uQXStanUtil.h"

namespace Quonix {

struct TQXPhysCharsetName {
  const char16_t* Server;  // the server's name of the set
  const char16_t* System;  // the converter's name; nullptr: the system cannot convert the set
};

// The converter's name of ASet in ANames, letter case ignored; empty for a set the table does not
// hold (UTF-8, binary, or a name the driver does not know: its texts pass as they are). A set
// the table holds without a converter's name, or one the system's converter does not know,
// raises ACode in ALayers on behalf of AInitiator, the message naming the set.
String QXPhysCharsetSystemName(std::span<const TQXPhysCharsetName> ANames, const String& ASet, TObject* AInitiator,
                               const TQXStringArray& ALayers, int ACode);

}  // namespace Quonix
