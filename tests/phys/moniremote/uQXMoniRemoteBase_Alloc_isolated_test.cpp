// A packet's body costs memory as its bytes arrive, not as its length announces: a peer that
// announces a large body and sends little must not make the reader allocate the whole of it.
// This program replaces the global allocation functions to see the largest single allocation.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "uQXMoniRemoteTest_fixture.h"

// The replacements pair malloc with free; the compiler cannot see that across inlined calls.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
std::atomic<bool> GWatching{false};
std::atomic<size_t> GLargest{0};

void Note(std::size_t n) {
  if (!GWatching.load(std::memory_order_relaxed)) return;
  size_t seen = GLargest.load();
  while (n > seen && !GLargest.compare_exchange_weak(seen, n)) {
  }
}
}  // namespace

void* operator new(std::size_t n) {
  Note(n);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  Note(n);
  return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

using namespace Quonix;
using namespace QuonixTest;

namespace {

// The largest allocation while reading the bytes as one packet, and whether the read succeeded.
size_t LargestWhileReading(const TBytes& ABytes, bool& AOk) {
  TMemoryStream source;
  source.WriteBuffer(ABytes.data(), static_cast<int64_t>(ABytes.size()));
  source.SetPosition(0);
  TQXMoniRemoteStream stream;
  GLargest = 0;
  GWatching = true;
  try {
    stream.Open(&source);
    stream.Close();
    AOk = true;
  } catch (const EQXMoniException&) {
    AOk = false;
  }
  GWatching = false;
  return GLargest.load();
}

TEST(MoniRemoteStreamMemory, ABodyIsAllocatedAsItArrives) {
  const uint32_t bodyOfTenBytes = 10;
  const struct {
    const char* Name;
    uint32_t Announced;
    uint32_t Sent;
    bool Ok;
  } cases[] = {
      {"the largest body announced, ten bytes sent", C_QX_Mon_MaxPacketSize, bodyOfTenBytes, false},
      {"a megabyte announced, one chunk sent", 1024 * 1024, C_QX_Mon_ReadChunkSize, false},
      {"a whole body of two chunks", 2 * C_QX_Mon_ReadChunkSize, 2 * C_QX_Mon_ReadChunkSize, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TBytes bytes(4 + c.Sent, 0x20);
    std::memcpy(bytes.data(), &c.Announced, 4);
    bool ok = false;
    const size_t largest = LargestWhileReading(bytes, ok);
    EXPECT_EQ(ok, c.Ok);
    // What arrived, with room for the buffer's doubling and one more chunk.
    EXPECT_LE(largest, 2 * (static_cast<size_t>(c.Sent) + C_QX_Mon_ReadChunkSize));
  }
}

}  // namespace
