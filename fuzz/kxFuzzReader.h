// The input of a fuzz target read as a stream of values: bytes, then zeros
// once the data ends; the check that stops a run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

inline void Check(bool condition) {
  if (!condition) __builtin_trap();
}

class TFuzzReader {
public:
  TFuzzReader(const uint8_t* data, size_t size) : FData(data), FSize(size) {}
  bool Empty() const { return FPos >= FSize; }
  uint8_t Byte() { return FPos < FSize ? FData[FPos++] : 0; }
  // Any float, NaN and infinities included.
  float Float() {
    uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) bits |= static_cast<uint32_t>(Byte()) << (8 * i);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
  }

private:
  const uint8_t* FData;
  size_t FSize;
  size_t FPos = 0;
};
