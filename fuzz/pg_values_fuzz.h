// The types the PostgreSQL value fuzz target and its seeds go through, by index.
#pragma once

#include <cstdint>

inline constexpr uint32_t CPgValueOids[] = {16,  17,  18,   19,   20,   21,   23,   24,   25,   26,   27,
                                            28,  29,  142,  650,  700,  701,  702,  705,  790,  829,  869,
                                            1033, 1042, 1043, 1082, 1083, 1114, 1184, 1186, 1266, 1560, 1562,
                                            1700, 1790, 2205, 2276, 2278, 2950, 703};

// The array-like types whose walks the target runs (flag bit 6): int4[], text[], int2vector,
// point, lseg, path, box, polygon, line, circle, _point, anyarray.
inline constexpr uint32_t CPgWalkOids[] = {1007, 1009, 22, 600, 601, 602, 603, 604, 628, 718, 1017, 2277};
