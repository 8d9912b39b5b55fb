#include <gtest/gtest.h>

#include <cstring>

#include "kxColors.h"

namespace {

TEST(Colors, PackAndSwapChannels) {
  TColorTriple triple;
  RGBToTriple(0x11, 0x22, 0x33, triple);
  uint8_t bytes[3];
  std::memcpy(bytes, &triple, 3);
  EXPECT_EQ(bytes[0], 0x33);  // stored blue, green, red
  EXPECT_EQ(bytes[1], 0x22);
  EXPECT_EQ(bytes[2], 0x11);
  EXPECT_EQ(RGBAToColor(0x11, 0x22, 0x33, 0x44), 0x44112233u);
  EXPECT_EQ(ColorWithAlpha(0x80, triple), 0x80112233u);
  EXPECT_EQ(ColorToColorRef(0xFF112233u), 0x00332211u);
  TColorTriple fromRef;
  ColorRefToTriple(0x00332211u, fromRef);
  EXPECT_EQ(fromRef.R, 0x11);
  EXPECT_EQ(fromRef.G, 0x22);
  EXPECT_EQ(fromRef.B, 0x33);
  EXPECT_TRUE(SameTriple(triple, fromRef));
  fromRef.G = 0;
  EXPECT_FALSE(SameTriple(triple, fromRef));
  TColorARGB pixel = RGBAToColor(1, 2, 3, 4);
  std::memcpy(bytes, &pixel, 3);
  EXPECT_EQ(bytes[0], 3);  // the pixel in memory: blue first
}

TEST(Colors, AverageIsPerChannelAlphaIncluded) {
  EXPECT_EQ(AverageColors(0xFF000000u, 0x01FFFFFFu), 0x807F7F7Fu);
  EXPECT_EQ(AverageColors(0xFFFFFFFFu, 0xFFFFFFFFu), 0xFFFFFFFFu);
  EXPECT_EQ(AverageColors(0x01030507u, 0x01010101u), 0x01020304u);
}

TEST(Colors, SameColorCanIgnoreTransparentColours) {
  EXPECT_TRUE(SameColor(0x00FF0000u, 0x0000FF00u, true));
  EXPECT_FALSE(SameColor(0x00FF0000u, 0x0000FF00u, false));
  EXPECT_TRUE(SameColor(0x12345678u, 0x12345678u, false));
  EXPECT_FALSE(SameColor(0x01FF0000u, 0x00FF0000u, true));
}

// Colour s over pixel d, at the corners of both alphas (0, partial, 255) and at
// negative products, where the blend floors.
TEST(BlendColorOver, CoversTheAlphaCorners) {
  const struct {
    TColorARGB Pixel, Color, Result;
  } cases[] = {
      {0xFF123456u, 0x00FFFFFFu, 0xFF123456u},  // transparent colour: nothing changes
      {0x80123456u, 0x00FFFFFFu, 0x80123456u},
      {0x00123456u, 0x00FFFFFFu, 0x00123456u},
      {0x80123456u, 0xFFABCDEFu, 0xFFABCDEFu},  // opaque colour: copied
      {0x00123456u, 0xFFABCDEFu, 0xFFABCDEFu},
      {0x00123456u, 0x80ABCDEFu, 0x80ABCDEFu},  // transparent pixel: copied
      {0xFF000000u, 0x80FFFFFFu, 0xFF7F7F7Fu},  // opaque pixel
      {0xFFFFFFFFu, 0x80000000u, 0xFF7F7F7Fu},  // floor(-127.5) is -128
      {0xFFFFFFFFu, 0x01000000u, 0xFFFEFEFEu},  // floor(-0.996) is -1
      {0xFF102030u, 0x80102030u, 0xFF102030u},
      {0x80FFFFFFu, 0x80000000u, 0xC0555555u},  // both partial
      {0x80000000u, 0x80FFFFFFu, 0xC0A9A9A9u},
      {0xFEFFFFFFu, 0xFEFFFFFFu, 0xFFFEFEFEu},  // the union reaches 256: alpha 255
      {0x01000000u, 0x01FFFFFFu, 0x027F7F7Fu},  // equal weights: half way
  };
  for (const auto& c : cases) {
    TColorARGB pixel = c.Pixel;
    BlendColorOver(&pixel, c.Color);
    EXPECT_EQ(pixel, c.Result) << std::hex << c.Color << " over " << c.Pixel;
  }
}

}  // namespace
