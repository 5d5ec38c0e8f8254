// Bytes from outside (text files, client libraries) decoded by each kind of encoding, whole and
// block by block as a reader does: the blocks give the same text as the whole, stateful
// encodings refuse to be read in blocks, and UTF-8 text written again reads back the same.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "RtlEncoding.h"
#include "RtlString.h"

using namespace Quonix;

namespace {

// The encodings under test; those made by code page live for the whole run.
std::vector<const TEncoding*>& Encodings() {
  static std::vector<std::unique_ptr<TEncoding>> owned;
  static std::vector<const TEncoding*> list = [] {
    std::vector<const TEncoding*> r = {TEncoding::UTF8(), TEncoding::Unicode(), TEncoding::BigEndianUnicode(),
                                       TEncoding::ASCII(), TEncoding::ANSI()};
    for (int cp : {1252, 850, 932, 936, 949, 950, 51932, 54936, 20866, 12000, 50220, 65000}) {
      owned.push_back(TEncoding::GetEncoding(cp));
      r.push_back(owned.back().get());
    }
    return r;
  }();
  return list;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const TEncoding* enc = Encodings()[data[0] % Encodings().size()];
  const size_t block = data[1] % 16 + 1;
  const uint8_t* bytes = data + 2;
  const size_t count = size - 2;
  const String whole = enc->GetString(bytes, count);

  if (enc->IsStateful()) {
    try {
      enc->GetCompleteByteCount(bytes, count);
      __builtin_trap();
    } catch (const EEncodingError&) {
    }
    return 0;
  }
  // A reader: each block joins what was carried over; the complete part is decoded.
  String pieces;
  std::vector<uint8_t> carry;
  for (size_t at = 0; at < count; at += block) {
    carry.insert(carry.end(), bytes + at, bytes + std::min(count, at + block));
    const size_t complete = enc->GetCompleteByteCount(carry.data(), carry.size());
    if (complete > carry.size()) __builtin_trap();
    pieces += enc->GetString(carry.data(), complete);
    carry.erase(carry.begin(), carry.begin() + static_cast<ptrdiff_t>(complete));
  }
  pieces += enc->GetString(carry.data(), carry.size());
  if (pieces != whole) __builtin_trap();

  if (enc == TEncoding::UTF8()) {
    const TBytes again = enc->GetBytes(whole);
    if (enc->GetString(again) != whole) __builtin_trap();
  }
  return 0;
}
