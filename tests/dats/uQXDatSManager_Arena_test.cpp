// A table's arena: blocks of mixed sizes over many pages, named by pointers and by references in
// the same arena, stay apart and keep what was written into them; released blocks are handed out
// again before the arena takes more from the heap; and a resize keeps the contents across the
// size classes and the large blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "uQXDatSManager.h"

using namespace Quonix;

namespace {

// A block named by a pointer, or (ByRef) by a reference resolved when it is used.
struct TBlock {
  bool ByRef;
  uint32_t Size;
  uint8_t Fill;
  void* Ptr = nullptr;
  uint32_t Ref = 0;

  void* At(const TQXDatSArena& AArena) const { return ByRef ? AArena.Resolve(Ref) : Ptr; }
  void Allocate(TQXDatSArena& AArena) {
    if (ByRef)
      Ref = AArena.AllocateRef(Size);
    else
      Ptr = AArena.Allocate(Size);
  }
  void Release(TQXDatSArena& AArena) const {
    if (ByRef)
      AArena.ReleaseRef(Ref, Size);
    else
      AArena.Release(Ptr, Size);
  }
  void Resize(TQXDatSArena& AArena, uint32_t ASize) {
    if (ByRef)
      AArena.ResizeRef(Ref, Size, ASize);
    else
      AArena.Resize(Ptr, Size, ASize);
    Size = ASize;
  }
  void Write(const TQXDatSArena& AArena) const { std::memset(At(AArena), Fill, Size); }
  bool HoldsFill(const TQXDatSArena& AArena) const {
    const auto* p = static_cast<const uint8_t*>(At(AArena));
    return std::all_of(p, p + Size, [&](uint8_t b) { return b == Fill; });
  }
};

// Sizes that hit the smallest class, odd sizes, a row-sized block, the largest small block and
// the first large ones.
constexpr uint32_t CSizes[] = {1, 8, 13, 40, 127, 1000, TQXDatSArena::C_MaxSmall, TQXDatSArena::C_MaxSmall + 1, 5000};

}  // namespace

TEST(DatSArena, MixedBlocksOverManyPagesStayApartAndAreReused) {
  TQXDatSArena arena;
  EXPECT_EQ(arena.Resolve(0), nullptr);
  std::vector<TBlock> blocks;
  // About 3 MiB of small blocks: every page size up to the largest, and a few of those; every
  // third block named by a pointer, the others by references.
  for (int i = 0; i < 12000; ++i) {
    TBlock block{i % 3 != 0, CSizes[static_cast<size_t>(i) % std::size(CSizes)], static_cast<uint8_t>(i * 7 + 1)};
    block.Allocate(arena);
    ASSERT_NE(block.At(arena), nullptr) << "block " << i;
    ASSERT_EQ(reinterpret_cast<uintptr_t>(block.At(arena)) % 8, 0u) << "block " << i;
    if (block.ByRef) {
      ASSERT_NE(block.Ref, 0u) << "block " << i;
    }
    block.Write(arena);
    blocks.push_back(block);
  }
  for (size_t i = 0; i < blocks.size(); ++i) {
    ASSERT_TRUE(blocks[i].HoldsFill(arena)) << "block " << i;
  }

  // Every other block back, then the same sizes again: they come from the released blocks.
  const size_t held = arena.GetHeldBytes();
  size_t largeHeld = 0;
  for (size_t i = 0; i < blocks.size(); i += 2) {
    blocks[i].Release(arena);
    if (blocks[i].Size > TQXDatSArena::C_MaxSmall) largeHeld += blocks[i].Size;
  }
  EXPECT_EQ(arena.GetHeldBytes(), held - largeHeld);
  for (size_t i = 0; i < blocks.size(); i += 2) {
    blocks[i].Allocate(arena);
    blocks[i].Fill = static_cast<uint8_t>(~blocks[i].Fill);
    blocks[i].Write(arena);
  }
  EXPECT_EQ(arena.GetHeldBytes(), held);
  for (size_t i = 0; i < blocks.size(); ++i) {
    ASSERT_TRUE(blocks[i].HoldsFill(arena)) << "block " << i;
  }
  for (const TBlock& block : blocks) block.Release(arena);
}

TEST(DatSArena, ResizeKeepsTheContents) {
  struct TCase {
    uint32_t From, To;
    bool SameBlock;  // within one size class the block stays where it is
  };
  const TCase cases[] = {
      {9, 16, true},       {16, 9, true},       {16, 17, false},     {200, 24, false},
      {1000, 1025, false}, {1025, 4000, false}, {4000, 1025, false}, {3000, 100, false},
  };
  TQXDatSArena arena;
  for (const bool byRef : {false, true}) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(testing::Message() << (byRef ? "by reference " : "by pointer ") << c.From << " -> " << c.To);
      TBlock block{byRef, c.From, 0};
      block.Allocate(arena);
      auto* bytes = static_cast<uint8_t*>(block.At(arena));
      for (uint32_t i = 0; i < c.From; ++i) bytes[i] = static_cast<uint8_t>(i * 31 + 5);
      block.Resize(arena, c.To);
      if (c.SameBlock) {
        EXPECT_EQ(block.At(arena), bytes);
      }
      bytes = static_cast<uint8_t*>(block.At(arena));
      for (uint32_t i = 0; i < std::min(c.From, c.To); ++i) {
        ASSERT_EQ(bytes[i], static_cast<uint8_t>(i * 31 + 5)) << "byte " << i;
      }
      // The resized block is the arena's to take back at its new size.
      block.Fill = 0xA5;
      block.Write(arena);
      block.Release(arena);
    }
  }
}
