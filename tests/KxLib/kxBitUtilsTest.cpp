/*
 * Checks bit parity, a 32-bit population count and a resizable bit set that packs eight bits to a
 * byte. The set is driven through its count first and its bits after, and the raw bytes are read
 * back too, so the tests pin both what callers see and how much storage a resize leaves.
 */
#include <gtest/gtest.h>

#include <bit>

#include "kxBitUtils.h"

namespace {

TEST(BitParity, Cases) {
  const struct {
    uint32_t Value;
    int32_t Parity;
  } cases[] = {{0, 0}, {7, 1}, {0x80000001u, 0}, {0xFFFFFFFFu, 0}, {0x10000, 1}, {0x80000000u, 1}};
  for (const auto& c : cases) EXPECT_EQ(BitParity(c.Value), c.Parity) << std::hex << c.Value;
}

TEST(PopCount32, AgreesWithTheProcessorCountOverBothHalves) {
  for (uint32_t i = 0; i < 65536; ++i) {
    // Flipping fixed bits of i keeps the mapping one to one, so the low half also takes all 65536
    // patterns while differing from the high half.
    uint32_t v = (i << 16) | (i ^ 0x5A5Au);
    ASSERT_EQ(PopCount32(v), std::popcount(v)) << std::hex << v;
  }
}

TEST(TBitSet, StartsEmptyAndIgnoresIndexesOutside) {
  TOwned<TBitSet> set = MakeOwned<TBitSet>();
  EXPECT_EQ(set->Count(), 0);
  EXPECT_FALSE(set->GetBit(0));
  set->SetCount(10);
  set->SetBit(-1, true);
  set->SetBit(10, true);
  EXPECT_EQ(set->Bits(), TBytes({0, 0}));
  set->SetBit(9, true);
  EXPECT_TRUE(set->GetBit(9));
  EXPECT_FALSE(set->GetBit(-1));
  EXPECT_FALSE(set->GetBit(10));
  set->SetCount(-1);
  EXPECT_EQ(set->Count(), 10);
  set->SetBit(9, false);
  EXPECT_FALSE(set->GetBit(9));
}

// Set every bit of a set of From bits, shrink it to To, grow it back to Again:
// the bits below To stay set, every other bit is clear.
TEST(TBitSet, ShrinkingClearsTheDroppedBits) {
  const struct {
    int32_t From, To, Again;
    // Shrinking leaves the storage as it was: 20 bits take (20 - 1) / 8 + 1 = 3 bytes, and a count
    // of 8 still has 3.
    size_t BytesAfterShrink;
  } cases[] = {{10, 3, 10, 2}, {10, 9, 10, 2}, {16, 8, 16, 2}, {20, 8, 24, 3}, {9, 0, 9, 2}, {64, 13, 70, 8}};
  for (const auto& c : cases) {
    TOwned<TBitSet> set = MakeOwned<TBitSet>();
    set->SetCount(c.From);
    EXPECT_EQ(set->Bits().size(), static_cast<size_t>((c.From - 1) / 8 + 1));
    for (int32_t i = 0; i < c.From; ++i) set->SetBit(i, true);
    set->SetCount(c.To);
    EXPECT_EQ(set->Count(), c.To);
    EXPECT_EQ(set->Bits().size(), c.BytesAfterShrink) << c.From << "->" << c.To;
    set->SetCount(c.Again);
    for (int32_t i = 0; i < c.Again; ++i) EXPECT_EQ(set->GetBit(i), i < c.To) << c.From << "->" << c.To << " bit " << i;
  }
}

}  // namespace
