// 16.16 fixed point: a signed 32-bit integer read as value / 65536. The drawers
// and the software renderers step through source pictures in these units.
#pragma once

#include <cstdint>

#include "kxGeometry.h"

using TFixed = int32_t;

struct TFixedPoint {
  TFixed X = 0, Y = 0;
  bool operator==(const TFixedPoint&) const = default;
};

inline float FixedToSingle(TFixed value) { return static_cast<float>(value / 65536.0); }
// round(x * 65536 - 0.5) in extended precision, ties to even: a value between
// two integers rounds down, an exact integer n stays n when even and becomes
// n - 1 when odd. Saturates at the int32 range; NaN gives 0.
TFixed SingleToFixed(double value);
TFixedPoint PointToFixed(const TPointF& point);
// Sums wrap around in 32 bits as the stepping loops expect.
inline TFixed FixedAdd(TFixed a, TFixed b) {
  return static_cast<TFixed>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline TFixedPoint AddFixedPoints(const TFixedPoint& a, const TFixedPoint& b) {
  return {FixedAdd(a.X, b.X), FixedAdd(a.Y, b.Y)};
}
