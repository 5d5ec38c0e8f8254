// A table's arena: pages cut into blocks by size, released blocks kept for reuse by size.
#include <cstdlib>
#include <cstring>

#include "RtlExcept.h"
#include "uQXDatSManager.h"

namespace Quonix {

namespace {

// The first page is small, so that a table of a few rows holds little; each next one doubles
// up to the largest. A page is a power of two less the heap's own header: the heap maps a large
// block as whole memory pages with its header in front, so a page of exactly 1 MiB would take
// one more memory page than it uses (about 0.4% of a big table).
constexpr size_t CFirstPage = 16 * 1024;
constexpr size_t CLargestPage = 1024 * 1024;
constexpr size_t CHeapHeader = 64;

size_t PageSize(size_t AIndex) { return (AIndex >= 6 ? CLargestPage : CFirstPage << AIndex) - CHeapHeader; }

void* HeapBlock(size_t ASize) {
  void* block = std::malloc(ASize);
  if (block == nullptr) throw EOutOfMemory(u"Out of memory");
  return block;
}

}  // namespace

TQXDatSArena::~TQXDatSArena() {
  for (void* block : FHeapBlocks) std::free(block);
  for (size_t i = 0; i < FPages.size(); ++i) {
    QX_ARENA_UNPOISON(FPages[i], PageSize(i));
    std::free(FPages[i]);
  }
}

void TQXDatSArena::NewPage() {
  // The rest of the current page serves the blocks of its size.
  if (const size_t rest = static_cast<size_t>(FEnd - FNext); rest >= 8) {
    QX_ARENA_UNPOISON(FNext, rest);
    auto* free = reinterpret_cast<TFree*>(FNext);
    free->Next = FFree[rest / 8];
    FFree[rest / 8] = free;
    QX_ARENA_POISON(FNext, rest);
  }
  const size_t pageSize = PageSize(FPages.size());
  FPages.reserve(FPages.size() + 1);
  FNext = static_cast<uint8_t*>(HeapBlock(pageSize));
  FEnd = FNext + pageSize;
  FPages.push_back(FNext);
  FHeld += pageSize;
  QX_ARENA_POISON(FNext, pageSize);
}

// Small enough to be inlined where blocks are cut: a fetch cuts two or three per row.
inline void* TQXDatSArena::NewPageBlock(uint32_t AClass) {
  const size_t size = size_t{AClass} * 8;
  if (static_cast<size_t>(FEnd - FNext) < size) NewPage();
  void* block = FNext;
  FNext += size;
  QX_ARENA_UNPOISON(block, size);
  return block;
}

void* TQXDatSArena::Allocate(uint32_t ASize) {
  QX_ASSERT(ASize > 0);
  if (ASize > C_MaxSmall) {
    void* block = HeapBlock(ASize);
    FHeld += ASize;
    return block;
  }
  const uint32_t cls = ClassOf(ASize);
  if (TFree* free = FFree[cls]) {
    QX_ARENA_UNPOISON(free, size_t{cls} * 8);
    FFree[cls] = free->Next;
    return free;
  }
  return NewPageBlock(cls);
}

void TQXDatSArena::Release(void* ABlock, uint32_t ASize) noexcept {
  if (ABlock == nullptr) return;
  if (ASize > C_MaxSmall) {
    std::free(ABlock);
    FHeld -= ASize;
    return;
  }
  const uint32_t cls = ClassOf(ASize);
  auto* free = static_cast<TFree*>(ABlock);
  free->Next = FFree[cls];
  FFree[cls] = free;
  QX_ARENA_POISON(ABlock, size_t{cls} * 8);
}

uint32_t TQXDatSArena::HeapRef(void* ABlock) {
  if (!FFreeHeapRefs.empty()) {
    const uint32_t index = FFreeHeapRefs.back();
    FFreeHeapRefs.pop_back();
    FHeapBlocks[index] = ABlock;
    return C_HeapRef | index;
  }
  try {
    if (FHeapBlocks.size() >= C_HeapRef - 1) throw EOutOfMemory(u"Out of memory");
    // Room for every entry's number to wait as free, so that a release never allocates.
    if (FFreeHeapRefs.capacity() <= FHeapBlocks.size()) FFreeHeapRefs.reserve(2 * FHeapBlocks.size() + 16);
    FHeapBlocks.push_back(ABlock);
  } catch (...) {
    std::free(ABlock);
    throw;
  }
  return C_HeapRef | static_cast<uint32_t>(FHeapBlocks.size() - 1);
}

uint32_t TQXDatSArena::NewRef(uint32_t ASize) {
  if (ASize <= C_MaxSmall && FPages.size() <= C_MaxRefPages) {
    void* block = NewPageBlock(ClassOf(ASize));
    if (FPages.size() <= C_MaxRefPages) {
      const size_t page = FPages.size() - 1;
      const auto place = static_cast<uint32_t>((static_cast<uint8_t*>(block) - static_cast<uint8_t*>(FPages[page])) / 8);
      return static_cast<uint32_t>(page + 1) << C_PlaceBits | place;
    }
    // A page too many to name: the block serves the pointer-named blocks.
    Release(block, ASize);
  }
  const uint32_t ref = HeapRef(HeapBlock(ASize));
  FHeld += ASize;
  return ref;
}

void TQXDatSArena::ReleaseHeapRef(uint32_t ARef, uint32_t ASize) noexcept {
  const uint32_t index = ARef & ~C_HeapRef;
  std::free(FHeapBlocks[index]);
  FHeapBlocks[index] = nullptr;
  FFreeHeapRefs.push_back(index);  // within the capacity HeapRef keeps
  FHeld -= ASize;
}

void TQXDatSArena::ResizeRef(uint32_t& ARef, uint32_t AOldSize, uint32_t ASize) {
  if (ARef == 0) {
    ARef = AllocateRef(ASize);
    return;
  }
  if (ARef & C_HeapRef) {
    if (AOldSize > C_MaxSmall && ASize > C_MaxSmall) {
      void*& entry = FHeapBlocks[ARef & ~C_HeapRef];
      void* block = std::realloc(entry, ASize);
      if (block == nullptr) throw EOutOfMemory(u"Out of memory");
      entry = block;
      FHeld = FHeld - AOldSize + ASize;
      return;
    }
  } else if (ASize <= C_MaxSmall && ClassOf(AOldSize) == ClassOf(ASize)) {
    return;
  }
  const uint32_t ref = AllocateRef(ASize);
  std::memcpy(Resolve(ref), Resolve(ARef), std::min(AOldSize, ASize));
  ReleaseRef(ARef, AOldSize);
  ARef = ref;
}

void TQXDatSArena::Resize(void*& ABlock, uint32_t AOldSize, uint32_t ASize) {
  if (ABlock == nullptr) {
    ABlock = Allocate(ASize);
    return;
  }
  if (AOldSize > C_MaxSmall && ASize > C_MaxSmall) {
    void* block = std::realloc(ABlock, ASize);
    if (block == nullptr) throw EOutOfMemory(u"Out of memory");
    FHeld = FHeld - AOldSize + ASize;
    ABlock = block;
    return;
  }
  if (AOldSize <= C_MaxSmall && ASize <= C_MaxSmall && ClassOf(AOldSize) == ClassOf(ASize)) return;
  void* block = Allocate(ASize);
  std::memcpy(block, ABlock, std::min(AOldSize, ASize));
  Release(ABlock, AOldSize);
  ABlock = block;
}

}  // namespace Quonix
