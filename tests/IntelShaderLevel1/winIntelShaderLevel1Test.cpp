// The Direct3D drawer on an Intel adapter with pixel shader 2.0 (shader level
// 1): this program's own Wine settings name an Intel card and cap pixel
// shaders at model 2 (tests/CMakeLists.txt writes them into the test prefix
// before the program starts, since Wine reads them when its Direct3D library
// loads, before any code of ours runs).
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "winDrawerOnDevice.h"

namespace {

using TIntelShaderLevel1 = TDrawerOnDevice;

void ExpectLevelOne(TD3DApp& app, TD3DDrawer& drawer) {
  EXPECT_EQ(app.Engine()->GetCaps("Vendor", 0), 0x8086) << "the program's Wine settings were not applied";
  EXPECT_EQ(drawer.GetShaderLevel(), 1);
}

// Video still goes through the shaders at level 1, in colour.
TEST_F(TIntelShaderLevel1, VideoFramesAreConvertedByTheShaders) {
  ExpectLevelOne(*App, *Drawer);
  const int32_t width = 130, height = 48;
  TRef<T3DYUV> frame = FrameOf(*Drawer, width, height, RampY, RampU, RampV);
  ASSERT_TRUE(frame);
  EXPECT_FALSE(frame->GreyOnly);
  TOwned<TSysBitmap> shot = DrawVideo(*frame, {0, 0, width, height});
  TVideoCheck check;
  for (int32_t r = 0; r < height; ++r)
    for (int32_t x = 0; x < width - 1; ++x)
      check.Expect(At(*shot, x, r),
                   VideoRgb(RampY(x, r), SampledChroma(RampU, x, r, width, height),
                            SampledChroma(RampV, x, r, width, height)),
                   "pixel " + std::to_string(x) + ", " + std::to_string(r));
  EXPECT_EQ(check.Wrong, 0);
}

// Level 1 has no unsharp pass: no target, and the frame is the picture as drawn.
TEST_F(TIntelShaderLevel1, FramesAreDrawnWithoutTheUnsharpPass) {
  ExpectLevelOne(*App, *Drawer);
  EXPECT_EQ(Drawer->UnsharpTarget(), nullptr);
  TOwned<TImage> image = RandomPicture(Width, Height, 4);
  TOwned<TSysBitmap> frame = DrawThroughUnsharp(*image, 0, 400);
  EXPECT_EQ(PixelsApart(*frame, *BitmapOf(*image)), 0);
}

}  // namespace
