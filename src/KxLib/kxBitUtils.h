// Bit counts from a table made at start-up, parity, little-endian numbers read from
// bytes, and a resizable array of bits.
#pragma once

#include <cstdint>

#include "qpTypes.h"

// The number of set bits of value.
int32_t PopCount32(uint32_t value);
// 0 or 1: the parity of the set bits of value.
int32_t BitParity(uint32_t value);

// The number whose least significant byte is p[0].
inline uint16_t ReadLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t ReadLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// A resizable array of bits; bit i is bit i mod 8 (least significant first) of
// byte i div 8. Starts with 0 bits. Carries no lock.
class TBitSet : public TCommonObject {
public:
  int32_t Count() const { return FCount; }
  const TBytes& Bits() const { return FBits; }

  // Bits added by growing are clear; a negative count changes nothing.
  void SetCount(int32_t n);
  // False outside 0 .. Count-1.
  bool GetBit(int32_t index) const;
  // Does nothing outside 0 .. Count-1.
  void SetBit(int32_t index, bool value);

private:
  int32_t FCount = 0;
  TBytes FBits;
};

// Unit start-up: fills the bit-count table.
void kxBitUtilsInitialize();
