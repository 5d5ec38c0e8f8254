// Bytes from any TCP peer through the remote monitor's reader: the input is read as a sequence of
// packets (framing, body, argument block), as the server reads a connection. Allowed outcomes:
// items, or EQXMoniException at the first malformed packet. Every item read must write and read
// back to the same item, and no single allocation may exceed the packet limit (a malloc hook
// traps on one while the reader runs).
#include <sanitizer/allocator_interface.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "uQXMoniRemoteBase.h"

using namespace Quonix;

namespace {

thread_local bool GReading = false;

void MallocHook(const volatile void*, size_t ASize) {
  if (GReading && ASize > C_QX_Mon_MaxPacketSize) __builtin_trap();
}

void FreeHook(const volatile void*) {}

void ExpectSame(const TQXMoniRemoteQueueItem& A, const TQXMoniRemoteQueueItem& B) {
  TMemoryStream& argsA = const_cast<TQXMoniRemoteArgsStream&>(A.FArgs);
  TMemoryStream& argsB = const_cast<TQXMoniRemoteArgsStream&>(B.FArgs);
  // An empty block may have no memory at all: memcmp must not see its null pointer.
  const auto size = static_cast<size_t>(argsA.GetSize());
  const bool same = A.FEvent == B.FEvent && A.FHandle == B.FHandle && A.FTime == B.FTime &&
                    A.FMessage == B.FMessage && A.FPath == B.FPath && A.FKind == B.FKind && A.FStep == B.FStep &&
                    argsA.GetSize() == argsB.GetSize() &&
                    (size == 0 || std::memcmp(argsA.GetMemory(), argsB.GetMemory(), size) == 0);
  if (!same) __builtin_trap();
}

void ReadAll(const uint8_t* AData, size_t ASize) {
  TMemoryStream source;
  source.SetPointer(const_cast<uint8_t*>(AData), static_cast<int64_t>(ASize));
  TQXMoniRemoteStream stream;
  while (source.GetPosition() < source.GetSize()) {
    TQXMoniRemoteQueueItem item;
    try {
      GReading = true;
      stream.Open(&source);
      stream.ReadItem(item);
      stream.Close();
      item.GetArgs();
      GReading = false;
    } catch (const EQXMoniException&) {
      GReading = false;
      return;
    }
    TQXMoniRemoteStream writer;
    writer.Open(nullptr, TQXMoniRemoteStreamMode::omWrite);
    writer.WriteItem(item);
    const TBytes packet = writer.GetPacket();
    TMemoryStream again;
    again.WriteBuffer(packet.data(), static_cast<int64_t>(packet.size()));
    again.SetPosition(0);
    TQXMoniRemoteQueueItem copy;
    stream.Open(&again);
    stream.ReadItem(copy);
    stream.Close();
    ExpectSame(item, copy);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Without the hook the allocation limit would go unchecked.
  if (!__sanitizer_install_malloc_and_free_hooks(MallocHook, FreeHook)) __builtin_trap();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  ReadAll(AData, ASize);
  return 0;
}
