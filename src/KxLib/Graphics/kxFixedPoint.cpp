/*
 * Converts doubles and points to 16.16 units; 1.0 scales to 65535.5, which rounds to 65536.
 */
#include "kxFixedPoint.h"

#include "kxSaturate.h"

TFixed SingleToFixed(double value) {
  const long double scaled = static_cast<long double>(value) * 65536.0L - 0.5L;
  return RoundToInt32(static_cast<double>(scaled));
}

TFixedPoint PointToFixed(const TPointF& point) { return {SingleToFixed(point.X), SingleToFixed(point.Y)}; }
