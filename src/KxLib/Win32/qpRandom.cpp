#include "qpRandom.h"

#include <bit>

namespace {
uint32_t State = 0;
}

void RandomSetSeed(int32_t seed) { State = static_cast<uint32_t>(seed); }

uint32_t RandomNext() {
  State = State * 1664525u + 1013904223u;
  return State;
}

float RandomFloat() {
  // The bits as the mantissa of a single in [1, 2).
  return std::bit_cast<float>((RandomNext() & 0x7FFFFFu) | 0x3F800000u) - 1.0f;
}

// In double, so that the product stays below the limit's magnitude.
int32_t RandomBelow(int32_t limit) { return static_cast<int32_t>(static_cast<double>(RandomFloat()) * limit); }
