#include "GdiEffTypes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "qpCPUInfo.h"

// Every way of widening 24-bit pixels to 32 bits against the bytes the window
// expects (blue, green, red, 0): lengths around the vector step of sixteen,
// rows starting at every byte offset, nothing written past the row. The input
// is exactly the row's size, so that a read past it fails under the address
// checker.
TEST(GdiEffTypes, RowsWidenedTo32BitsKeepEveryPixel) {
  using TWiden = void (*)(uint32_t*, const uint8_t*, size_t);
  std::vector<std::pair<const char*, TWiden>> ways = {{"chosen", &WidenRowTo32}, {"plain", &WidenRowTo32Plain}};
#ifdef KX_HAVE_SSSE3_WIDENING
  if (CPUInfo.Features & cfSSSE3) ways.push_back({"ssse3", &WidenRowTo32SSSE3});
#endif
  std::mt19937 random(5);
  for (const auto& [name, widen] : ways)
    for (size_t pixels = 0; pixels <= 70; ++pixels)
      for (size_t offset = 0; offset < 4; ++offset) {
        std::vector<uint8_t> in(offset + 3 * pixels);
        for (uint8_t& b : in) b = static_cast<uint8_t>(random());
        std::vector<uint32_t> out(pixels + 2, 0xDEADBEEFu);
        widen(out.data(), in.data() + offset, pixels);
        int32_t wrong = 0;
        for (size_t x = 0; x < pixels; ++x) {
          uint8_t bytes[4];
          std::memcpy(bytes, &out[x], 4);
          const uint8_t* p = in.data() + offset + 3 * x;
          wrong += bytes[0] != p[0] || bytes[1] != p[1] || bytes[2] != p[2] || bytes[3] != 0;
        }
        EXPECT_EQ(wrong, 0) << name << ", " << pixels << " pixels at offset " << offset;
        EXPECT_EQ(out[pixels], 0xDEADBEEFu) << name << ", " << pixels << " pixels";
      }
}
