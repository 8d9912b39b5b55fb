// The 256-entry S-curve of the soft edges of the transitions: a quadratic ease
// in over the first half, mirrored into an ease out over the second,
//   t[i] = i * i div 128 and t[255 - i] = 255 - t[i] for i in 0..127,
// so t[0] = 0, t[127] = 126, t[128] = 129, t[255] = 255. Every generator that
// shapes an edge with it (the clock hand and the broom of the Direct3D
// transitions, the blend weights and shades of the GDI ones) reads this one
// table: it is constant, so no unit builds, owns or frees a copy.
#pragma once

#include <array>
#include <cstdint>

constexpr std::array<uint8_t, 256> BuildSCurveTable() {
  std::array<uint8_t, 256> table{};
  for (int32_t i = 0; i < 128; ++i) {
    const int32_t value = (i * i) >> 7;
    table[static_cast<size_t>(i)] = static_cast<uint8_t>(value);
    table[static_cast<size_t>(255 - i)] = static_cast<uint8_t>(255 - value);
  }
  return table;
}

inline constexpr std::array<uint8_t, 256> SCurveTable = BuildSCurveTable();

// The table entry at index, the index clamped to 0..255 first (callers index it
// with positions computed from geometry, which may lie past either end).
inline int32_t SCurveAt(int32_t index) {
  return SCurveTable[static_cast<size_t>(index < 0 ? 0 : (index > 255 ? 255 : index))];
}
