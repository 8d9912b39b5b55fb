#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <limits>

#include "kxSaturate.h"

namespace {

// Ties go to the even neighbour on both sides of 0 and up to where doubles
// have no fraction left (2^52); beyond the integer ranges the results saturate.
TEST(RoundToInt, TiesToEvenAndSaturates) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  const struct {
    double In;
    int64_t Out64;
    int32_t Out32;
  } cases[] = {
      {0.5, 0, 0},
      {1.5, 2, 2},
      {2.5, 2, 2},
      {-0.5, 0, 0},
      {-1.5, -2, -2},
      {-2.5, -2, -2},
      {2.4999999999999996, 2, 2},
      {-3.5000000000000004, -4, -4},
      {4503599627370494.5, 4503599627370494, 2147483647},   // 2^52 - 1.5
      {4503599627370495.5, 4503599627370496, 2147483647},   // 2^52 - 0.5
      {-4503599627370493.5, -4503599627370494, -2147483647 - 1},
      {9007199254740993.0, 9007199254740992, 2147483647},  // 2^53 + 1 is not a double
      {2147483646.5, 2147483646, 2147483646},
      {2147483647.5, 2147483648, 2147483647},
      {-2147483648.5, -2147483648, -2147483647 - 1},
      {1e300, 9223372036854775807, 2147483647},
      {-inf, -9223372036854775807 - 1, -2147483647 - 1},
      {nan, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RoundToInt64(c.In), c.Out64) << std::setprecision(17) << c.In;
    EXPECT_EQ(RoundToInt32(c.In), c.Out32) << std::setprecision(17) << c.In;
  }
}

}  // namespace
