// Saturating conversions: values from outside or from geometry become integers
// only through these, so that no conversion overflows or wraps around.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

// The nearest integer (ties to even) as a double; NaN and infinities pass.
// std::rint in the default rounding mode, which the program never changes, is
// std::nearbyint but for the inexact flag (floating-point exceptions stay
// masked), and optimising compilers inline it on every target, where the MinGW-w64
// runtime's nearbyint switches the x87 control word twice per call: on Windows
// that call was most of the rasteriser's time.
inline double RoundHalfEven(double value) { return std::rint(value); }

// value clamped to the range of int32.
inline int32_t SaturateToInt32(int64_t value) {
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

// The nearest integer (ties to even), clamped to the range of int32; NaN gives 0.
inline int32_t RoundToInt32(double value) {
  if (std::isnan(value)) return 0;
  double rounded = RoundHalfEven(value);
  if (rounded >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (rounded <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(rounded);
}

// The integer part (toward zero), clamped to the range of int32; NaN gives 0.
inline int32_t TruncToInt32(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

// The nearest integer (ties to even), clamped to the range of int64; NaN gives 0.
inline int64_t RoundToInt64(double value) {
  if (std::isnan(value)) return 0;
  double rounded = RoundHalfEven(value);
  if (rounded >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  if (rounded <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(rounded);
}

// to - from and a + b without overflow (the extent and the end of a rectangle).
inline int32_t SaturatedExtent(int32_t from, int32_t to) { return SaturateToInt32(static_cast<int64_t>(to) - from); }
inline int32_t SaturatedSum(int32_t a, int32_t b) { return SaturateToInt32(static_cast<int64_t>(a) + b); }
