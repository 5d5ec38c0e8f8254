// PostgreSQL values arrive as bytes from the server, or from whatever answers on its port. Any
// bytes, as the binary or the text value of any type the conversions know, must give a library
// value or a coded error; nothing may crash or read beyond the value. What reads also renders as a
// trace text and writes back (a text too long for the 64-byte buffer is error 345).
//
// The walks over complex values (arrays, geometric point lists, composites) must likewise give
// elements inside the value, or a coded error.
//
// Input: byte 0 chooses the type (an index into CPgValueOids); byte 1 the context: bit 0 text
// format, bit 1 floating date/times, bit 2 the encoder in UTF-8 mode, bit 3 StrsTrim, bit 4
// StrsEmpty2Null, bit 5 timestamptz offset +3 hours. The rest is the value. With bit 6 the value
// is walked instead: as a composite with bit 7, else as an array of the type CPgWalkOids gives
// for byte 0, each element in turn and the elements of an element that is an array itself.
// With byte 0 at 255 and bits 6 and 7 both set, the rest is a stored routine's argument lists as
// the catalog gives them (types, modes and names, ";"-separated, the three lists apart by a line
// break, in UTF-8): they must give arguments or the refusal of an unknown mode.
#include <cstdint>
#include <cstring>
#include <memory>

#include "pg_values_fuzz.h"
#include "RtlString.h"
#include "uQXPhysPG.h"
#include "uQXPhysPGWrapper.h"

using namespace Quonix;

namespace {

// Every element of an array-like value, and of its elements that are arrays (a box's points).
void WalkArray(TPgValueContext& ACtx, TPgType* AType, const uint8_t* AValue, uint32_t ALen, int ADepth) {
  TPgArrayInfo info;
  ACtx.GetArrayInfo(AType, AValue, ALen, info);
  TPgType* member = AType->GetMembers()[0]->GetTypeRef();
  // At most 64 elements: the walk to each is linear, and later ones add nothing new.
  for (int64_t i = info.LBound; i <= info.HBound && i < int64_t{info.LBound} + 64; ++i) {
    const uint8_t* element = nullptr;
    uint32_t len = 0;
    if (ACtx.GetArrayElement(AType, info, static_cast<int>(i), element, len) && ADepth < 2 &&
        member->GetAttrs().Contains(TPgTypeAttr::paArray))
      WalkArray(ACtx, member, element, len, ADepth + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  static TPgTypesManager types(nullptr);
  static TQXBuffer buffer;
  static TQXEncoder encoder(&buffer);
  if (ASize < 2) return 0;
  const uint8_t flags = AData[1];
  TPgType* type = types.GetTypes(CPgValueOids[AData[0] % std::size(CPgValueOids)]);
  TPgValueContext ctx;
  encoder.SetEncoding(flags & 4 ? TQXEncoding::ecUTF8 : TQXEncoding::ecANSI);
  ctx.Encoder = &encoder;
  ctx.WireFormat = flags & 1 ? 0 : 1;
  ctx.IntegerDateTimes = !(flags & 2);
  ctx.StrsTrim = flags & 8;
  ctx.StrsEmpty2Null = flags & 16;
  ctx.TimeZoneOffset = flags & 32 ? 3 : 0;
  ctx.Encoding = flags & 4 ? TQXEncoding::ecUTF16 : TQXEncoding::ecANSI;
  // The value alone in memory of its own size, so that a read beyond it is seen.
  const size_t n = ASize - 2;
  std::unique_ptr<uint8_t[]> wire(new uint8_t[n ? n : 1]);
  std::memcpy(wire.get(), AData + 2, n);
  // Room for any library value: a decoded text has at most one UTF-16 character a byte.
  std::unique_ptr<uint8_t[]> value(new uint8_t[2 * n + 64]);
  void* dest = value.get();
  uint32_t len = 0;
  if (AData[0] == 255 && (flags & 192) == 192) {
    String lists[3];
    size_t part = 0;
    for (size_t i = 2; i < ASize && part < 3; ++i) {
      if (AData[i] == '\n') {
        ++part;
        continue;
      }
      lists[part] += static_cast<char16_t>(AData[i]);
    }
    TQXProcArgRecs args;
    try {
      TQXPhysPgSPDescriber::ParseProcArgs(lists[0], lists[1], lists[2], args,
                                          [](const String&) { throw EQXException(0, u"mode"); });
    } catch (const EQXException&) {
    }
    return 0;
  }
  if (flags & 64) {
    try {
      if (flags & 128) {
        const uint8_t* attr = nullptr;
        uint32_t attrLen = 0;
        for (int i = 0; i < 64; ++i) ctx.GetRecordAttr(wire.get(), static_cast<uint32_t>(n), i, attr, attrLen);
      } else {
        WalkArray(ctx, types.GetTypes(CPgWalkOids[AData[0] % std::size(CPgWalkOids)]), wire.get(),
                  static_cast<uint32_t>(n), 0);
      }
    } catch (const EQXException&) {
    }
    return 0;
  }
  try {
    void* ref = nullptr;
    ctx.Pg2QXData(type, wire.get(), true, len, ref, static_cast<uint32_t>(n));
    if (!ctx.Pg2QXData(type, wire.get(), false, len, dest, static_cast<uint32_t>(n))) return 0;
    ctx.DumpQXValue(type, value.get(), len);
    // reltime, refcursor and void values are only read.
    if (type->GetId() == 703 || type->GetId() == 1790 || type->GetId() == 2278) return 0;
    alignas(8) uint8_t out[64];
    void* outp = out;
    uint32_t outLen = sizeof out;
    int format;
    ctx.QX2PgData(type, value.get(), len, outp, outLen, format, false);
  } catch (const EQXException&) {
  }
  return 0;
}
