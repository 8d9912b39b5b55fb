#include "kxBitUtils.h"

namespace {

// The number of set bits of every 16-bit value.
uint8_t BitCounts[65536];

uint8_t ByteBitCount(uint32_t b) {
  b = b - ((b >> 1) & 0x55);
  b = (b & 0x33) + ((b >> 2) & 0x33);
  return static_cast<uint8_t>((b + (b >> 4)) & 0x0F);
}

}  // namespace

void kxBitUtilsInitialize() {
  uint8_t byteCounts[256];
  for (uint32_t b = 0; b < 256; ++b) byteCounts[b] = ByteBitCount(b);
  for (uint32_t v = 0; v < 65536; ++v) BitCounts[v] = static_cast<uint8_t>(byteCounts[v >> 8] + byteCounts[v & 0xFF]);
}

int32_t PopCount32(uint32_t value) { return BitCounts[value & 0xFFFF] + BitCounts[value >> 16]; }

int32_t BitParity(uint32_t value) { return PopCount32(value) & 1; }

// --- TBitSet -----------------------------------------------------------------------

void TBitSet::SetCount(int32_t n) {
  if (n < 0 || n == FCount) return;
  if (n < FCount) {
    // Clear the dropped bits so that growing again finds them clear: one by one up
    // to a byte boundary, then whole bytes. The array keeps its length.
    int32_t i = n;
    for (; i < FCount && (i & 7) != 0; ++i) FBits[static_cast<size_t>(i >> 3)] &= static_cast<uint8_t>(~(1u << (i & 7)));
    for (int32_t byte = (i + 7) >> 3; byte <= (FCount - 1) >> 3; ++byte) FBits[static_cast<size_t>(byte)] = 0;
  } else {
    FBits.resize(static_cast<size_t>((n - 1) / 8 + 1));
  }
  FCount = n;
}

bool TBitSet::GetBit(int32_t index) const {
  if (index < 0 || index >= FCount) return false;
  return (FBits[static_cast<size_t>(index >> 3)] >> (index & 7)) & 1;
}

void TBitSet::SetBit(int32_t index, bool value) {
  if (index < 0 || index >= FCount) return;
  uint8_t& byte = FBits[static_cast<size_t>(index >> 3)];
  uint8_t mask = static_cast<uint8_t>(1u << (index & 7));
  byte = value ? static_cast<uint8_t>(byte | mask) : static_cast<uint8_t>(byte & ~mask);
}
