// The driver manager's trace bytes, cut anywhere as the FIFO hands them over, through the chunk
// builder: what comes out joins to the whole input, every piece but the last and the idle flushes
// ends a line, and the pieces decoded one by one give the whole decoded (for well-formed UTF-8,
// also with idle flushes between them).
//
// Input: the first 8 bytes seed the cuts (piece lengths and idle flushes), the rest is the trace.
#include <cstdint>
#include <cstring>

#include "RtlString.h"
#include "uQXPhysODBCWrapper.h"

using namespace Quonix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  uint64_t state = 0;
  std::memcpy(&state, data, 8);
  state |= 1;
  const std::string bytes(reinterpret_cast<const char*>(data) + 8, size - 8);
  const bool wellFormed = Utf8Encode(Utf8ToString(bytes)) == bytes;
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };

  TODBCTraceChunker chunker;
  std::string joined;
  String decoded;
  bool idled = false;
  for (size_t at = 0; at < bytes.size();) {
    const uint64_t r = next();
    if (r % 5 == 0) {
      const std::string flushed = chunker.Flush(false);
      idled = idled || !flushed.empty();
      joined += flushed;
      decoded += Utf8ToString(flushed);
      ODBCTraceText(flushed);
      continue;
    }
    const size_t length = std::min<size_t>(bytes.size() - at, 1 + (r >> 8) % 600);
    const std::string piece = chunker.Add(bytes.data() + at, length);
    at += length;
    if (!piece.empty() && piece.back() != '\n') __builtin_trap();  // whole lines only
    joined += piece;
    decoded += Utf8ToString(piece);
    ODBCTraceText(piece);
  }
  const std::string rest = chunker.Flush(true);
  if (!chunker.Empty()) __builtin_trap();
  joined += rest;
  decoded += Utf8ToString(rest);
  if (joined != bytes) __builtin_trap();
  if ((!idled || wellFormed) && decoded != Utf8ToString(bytes)) __builtin_trap();
  return 0;
}
