// What the units of the PostgreSQL command share: the type OIDs it names and the groups of
// library types it handles alike.
#pragma once

#include <cstdint>

#include "uQXStanIntf.h"

namespace Quonix::PgCommand {

using T = TQXDataType;

// The type OIDs the command names.
enum : uint32_t {
  COidBool = 16, COidBytea = 17, COidChar = 18, COidName = 19, COidInt8 = 20, COidInt2 = 21, COidInt4 = 23,
  COidRegproc = 24, COidText = 25, COidOid = 26, COidTid = 27, COidXid = 28, COidCid = 29, COidXml = 142,
  COidSmgr = 210, COidCidr = 650, COidFloat4 = 700, COidFloat8 = 701, COidAbstime = 702, COidReltime = 703,
  COidUnknown = 705, COidMoney = 790, COidMacaddr = 829, COidInet = 869, COidAclitem = 1033, COidBpchar = 1042,
  COidVarchar = 1043, COidDate = 1082, COidTime = 1083, COidTimestamp = 1114, COidTimestamptz = 1184,
  COidInterval = 1186, COidTimetz = 1266, COidBit = 1560, COidVarbit = 1562, COidNumeric = 1700,
  COidRefcursor = 1790, COidRegprocedure = 2202, COidRegoper = 2203, COidRegoperator = 2204, COidRegclass = 2205,
  COidRegtype = 2206, COidAny = 2276, COidVoid = 2278, COidUuid = 2950
};

inline bool IsWideText(T AType) {
  return AType == T::dtWideString || AType == T::dtWideMemo || AType == T::dtXML || AType == T::dtWideHMemo;
}

// Texts and byte strings: bound and stored from their own bytes.
inline bool IsStringType(T AType) { return AType >= T::dtAnsiString && AType <= T::dtXML; }

}  // namespace Quonix::PgCommand
