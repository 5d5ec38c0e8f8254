// A table's arena: blocks of mixed sizes over many pages stay apart and keep what was written
// into them, released blocks are handed out again before the arena takes more from the heap,
// and a resize keeps the contents across the size classes and the large blocks.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "uQXDatSManager.h"

using namespace Quonix;

namespace {

struct TBlock {
  void* Ptr;
  uint32_t Size;
  uint8_t Fill;
};

void FillBlock(const TBlock& ABlock) { std::memset(ABlock.Ptr, ABlock.Fill, ABlock.Size); }

bool HoldsFill(const TBlock& ABlock) {
  const auto* p = static_cast<const uint8_t*>(ABlock.Ptr);
  for (uint32_t i = 0; i < ABlock.Size; ++i)
    if (p[i] != ABlock.Fill) return false;
  return true;
}

// Sizes that hit the smallest class, odd sizes, a row-sized block, the largest small block and
// the first large ones.
constexpr uint32_t CSizes[] = {1, 8, 13, 40, 127, 1000, TQXDatSArena::C_MaxSmall, TQXDatSArena::C_MaxSmall + 1, 5000};

}  // namespace

TEST(DatSArena, MixedBlocksOverManyPagesStayApartAndAreReused) {
  TQXDatSArena arena;
  std::vector<TBlock> blocks;
  // About 3 MiB of small blocks: every page size up to the largest, and a few of those.
  for (int i = 0; i < 12000; ++i) {
    const uint32_t size = CSizes[static_cast<size_t>(i) % std::size(CSizes)];
    TBlock block{arena.Allocate(size), size, static_cast<uint8_t>(i * 7 + 1)};
    ASSERT_EQ(reinterpret_cast<uintptr_t>(block.Ptr) % 8, 0u) << "block " << i;
    FillBlock(block);
    blocks.push_back(block);
  }
  for (size_t i = 0; i < blocks.size(); ++i) {
    ASSERT_TRUE(HoldsFill(blocks[i])) << "block " << i;
  }

  // Every other block back, then the same sizes again: they come from the released blocks.
  const size_t held = arena.GetHeldBytes();
  size_t smallHeld = 0;
  for (size_t i = 0; i < blocks.size(); i += 2) {
    arena.Release(blocks[i].Ptr, blocks[i].Size);
    if (blocks[i].Size > TQXDatSArena::C_MaxSmall) smallHeld += blocks[i].Size;
  }
  EXPECT_EQ(arena.GetHeldBytes(), held - smallHeld);
  for (size_t i = 0; i < blocks.size(); i += 2) {
    blocks[i].Ptr = arena.Allocate(blocks[i].Size);
    blocks[i].Fill = static_cast<uint8_t>(~blocks[i].Fill);
    FillBlock(blocks[i]);
  }
  EXPECT_EQ(arena.GetHeldBytes(), held);
  for (size_t i = 0; i < blocks.size(); ++i) {
    ASSERT_TRUE(HoldsFill(blocks[i])) << "block " << i;
  }
  for (const TBlock& block : blocks) arena.Release(block.Ptr, block.Size);
}

TEST(DatSArena, ResizeKeepsTheContents) {
  struct TCase {
    uint32_t From, To;
    bool SameBlock;  // within one size class the block stays where it is
  };
  const TCase cases[] = {
      {9, 16, true},       {16, 9, true},   {16, 17, false},  {200, 24, false},
      {1000, 1025, false}, {1025, 4000, false}, {4000, 1025, false}, {3000, 100, false},
  };
  TQXDatSArena arena;
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.From << " -> " << c.To);
    void* block = arena.Allocate(c.From);
    for (uint32_t i = 0; i < c.From; ++i) static_cast<uint8_t*>(block)[i] = static_cast<uint8_t>(i * 31 + 5);
    void* const old = block;
    arena.Resize(block, c.From, c.To);
    if (c.SameBlock) {
      EXPECT_EQ(block, old);
    }
    for (uint32_t i = 0; i < std::min(c.From, c.To); ++i) {
      ASSERT_EQ(static_cast<uint8_t*>(block)[i], static_cast<uint8_t>(i * 31 + 5)) << "byte " << i;
    }
    // The resized block is the arena's to take back at its new size.
    std::memset(block, 0xA5, c.To);
    arena.Release(block, c.To);
  }
}
