// The Direct3D drawer on the machine's device (under Wine: Mesa's llvmpipe),
// read back with CopyToBitmap in capture mode.
#include <gtest/gtest.h>

#include <windows.h>

#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include <d3dcommon.h>

#include "UnsharpShaders.h"
#include "VideoShaders.h"
#include "winDrawerOnDevice.h"

namespace {

std::string ReadSource(const char* name) {
  std::ifstream in(std::string(KX_TEST_DATA_DIR) + "/../../src/ZelLib2/3DEngine/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

using TD3DAssemble = HRESULT(WINAPI*)(const void* data, SIZE_T size, const char* fileName, const void* defines,
                                      void* include, UINT flags, ID3DBlob** shader, ID3DBlob** errors);

// Our tokens (after the byte count) against those of the platform's assembler.
TEST(PixelShaders, TokensEqualThoseOfTheSystemAssembler) {
  HMODULE compiler = LoadLibraryW(L"d3dcompiler_47.dll");
  ASSERT_TRUE(compiler);
  auto assemble = reinterpret_cast<TD3DAssemble>(reinterpret_cast<void*>(GetProcAddress(compiler, "D3DAssemble")));
  ASSERT_TRUE(assemble);
  const std::pair<const char*, std::string> programs[] = {{"ProgressiveYUV.psh", ProgressiveYUVShader()},
                                                          {"FieldYUV.psh", FieldYUVShader()},
                                                          {"Unsharp.psh", UnsharpShader()}};
  for (const auto& [name, ours] : programs) {
    const std::string source = ReadSource(name);
    ASSERT_FALSE(source.empty()) << name;
    ID3DBlob* blob = nullptr;
    ID3DBlob* errors = nullptr;
    const HRESULT hr = assemble(source.data(), source.size(), name, nullptr, nullptr, 0, &blob, &errors);
    if (errors) {
      ADD_FAILURE() << name << ": " << static_cast<const char*>(errors->GetBufferPointer());
      errors->Release();
    }
    ASSERT_EQ(hr, S_OK) << name;
    uint32_t length;
    std::memcpy(&length, ours.data(), 4);
    ASSERT_EQ(length, ours.size() - 4);
    const std::string theirs(static_cast<const char*>(blob->GetBufferPointer()), blob->GetBufferSize());
    blob->Release();
    EXPECT_EQ(ours.substr(4), theirs) << name;
  }
  FreeLibrary(compiler);
}

TEST_F(TDrawerOnDevice, APictureAtScaleOneIsExact) {
  TOwned<TImage> image = RandomPicture(300, 200, 5);  // two tiles across, one seam
  TSysBitmap* picture = BitmapOf(*image);
  ASSERT_TRUE(picture);
  ASSERT_EQ(Drawer->BeginDraw(), DrawResultOk);
  Drawer->Clear(0xFF000000);
  TImageDrawParams params;
  Drawer->DrawImage(image.Get(), {10, 20, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, params);
  TOwned<TSysBitmap> frame = Capture();
  EXPECT_EQ(PixelsApart(*frame, *picture, 10, 20), 0);
}

// A checkerboard wider and higher than a texture tile, scaled down with
// bilinear filtering, against a model of the device's sampling: the tiles
// meet without a seam.
TEST_F(TDrawerOnDevice, ACheckerboardOverTilesIsSeamless) {
  const int32_t w = 400, h = 300;
  auto grey = [](int32_t x, int32_t y) { return (x / 7 + y / 7) % 2 ? 220.0 : 40.0; };
  TOwned<TImage> image = PictureOf(w, h, [&](int32_t x, int32_t y) {
    const uint32_t g = static_cast<uint32_t>(grey(x, y));
    return g << 16 | g << 8 | g;
  });
  ASSERT_EQ(Drawer->BeginDraw(), DrawResultOk);
  Drawer->Clear(0xFF000000);
  TImageDrawParams params;
  params.Filtering = 1;
  const float k = 0.75f;
  Drawer->DrawImage(image.Get(), {0, 0, 0}, {0, 0}, {k, 0, 0}, {0, k, 0}, params);
  TOwned<TSysBitmap> frame = Capture();
  // Pixel centre (x + 0.5, y + 0.5) samples the picture at (x + 0.5) / k
  // pixels, between the texel centres around it.
  auto model = [&](int32_t x, int32_t y) {
    const double u = (x + 0.5) / k - 0.5, v = (y + 0.5) / k - 0.5;
    const int32_t x0 = static_cast<int32_t>(std::floor(u)), y0 = static_cast<int32_t>(std::floor(v));
    const double fx = u - x0, fy = v - y0;
    return (grey(x0, y0) * (1 - fx) + grey(x0 + 1, y0) * fx) * (1 - fy) +
           (grey(x0, y0 + 1) * (1 - fx) + grey(x0 + 1, y0 + 1) * fx) * fy;
  };
  int32_t wrong = 0;
  // The outermost pixel fades against the border; 300 x 225 pixels cross the
  // tiles' seams both ways.
  for (int32_t y = 1; y < 224; ++y)
    for (int32_t x = 1; x < 299; ++x) {
      const int32_t got = static_cast<int32_t>(At(*frame, x, y) & 0xFF);
      const double want = model(x, y);
      if (std::abs(got - want) > 1.5 && ++wrong <= 5)
        ADD_FAILURE() << "pixel " << x << ", " << y << ": " << got << " expected " << want;
    }
  EXPECT_EQ(wrong, 0);
}

TEST_F(TDrawerOnDevice, GradientKindsOnTheDevice) {
  const uint32_t c1 = 0xFFFF0000, c2 = 0xFF0000FF;
  for (uint8_t kind = 0; kind <= 8; ++kind) {
    ASSERT_EQ(Drawer->BeginDraw(), DrawResultOk);
    Drawer->Clear(0xFF000000);
    TShapeFillParams fill;
    fill.Pattern = kind;
    fill.Color1 = c1;
    fill.Color2 = c2;
    fill.Width = 101;
    fill.Height = 101;
    Drawer->DrawGradient({0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, fill);
    TOwned<TSysBitmap> frame = Capture();
    // Corner pixels against the kind's corner colours (interpolated half a
    // pixel in: within 4 per channel of the corner colour).
    const uint32_t avg = 0xFF7F007F;
    const uint32_t table[9][4] = {{c1, avg, avg, c2}, {avg, c1, c2, avg}, {c2, avg, avg, c1}, {avg, c2, c1, avg},
                                  {c2, c2, c1, c1},   {c1, c1, c2, c2},   {c1, c2, c1, c2},   {c2, c1, c2, c1},
                                  {c1, c1, c1, c1}};
    const int32_t corners[4][2] = {{0, 0}, {100, 0}, {0, 100}, {100, 100}};
    for (int32_t i = 0; i < 4; ++i) {
      const uint32_t got = At(*frame, corners[i][0], corners[i][1]), want = table[kind][i];
      for (int32_t shift = 0; shift < 24; shift += 8)
        EXPECT_NEAR(static_cast<int32_t>((got >> shift) & 0xFF), static_cast<int32_t>((want >> shift) & 0xFF), 4)
            << "kind " << int{kind} << " corner " << i << std::hex << " got " << got;
    }
  }
}

// Y, U and V planes with a pattern, drawn at scale 1 through the progressive
// shader, against the conversion formula; clips of odd and wide sizes (their
// chroma planes half the luma texture), the right end of the wide ones shown.
TEST_F(TDrawerOnDevice, VideoFramesWithinTwoOfTheFormula) {
  for (const int32_t width : {64, 65, 200, 513, 720}) {
    const int32_t height = 48;
    TRef<T3DYUV> frame = FrameOf(*Drawer, width, height, RampY, RampU, RampV);
    ASSERT_TRUE(frame);
    ASSERT_FALSE(frame->GreyOnly);
    // The window is 320 wide: a wide clip shows its last 300 columns.
    const int32_t left = std::max(0, width - 300);
    TOwned<TSysBitmap> shot = DrawVideo(*frame, {left, 0, width, height});
    TVideoCheck check;
    for (int32_t r = 0; r < height; ++r)
      for (int32_t x = left; x < width - 1; ++x)
        check.Expect(At(*shot, x - left, r),
                     VideoRgb(RampY(x, r), SampledChroma(RampU, x, r, width, height),
                              SampledChroma(RampV, x, r, width, height)),
                     "width " + std::to_string(width) + " pixel " + std::to_string(x) + ", " + std::to_string(r));
    EXPECT_EQ(check.Wrong, 0) << "width " << width;
  }
}

// An interlaced frame drawn one field at a time: the field's own lines come
// through, the other field's lines are the mean of the field's lines above
// and below.
TEST_F(TDrawerOnDevice, AFieldShowsItsLinesAndInterpolatesTheOthers) {
  const int32_t width = 120, height = 64;
  // The two fields differ everywhere: the first's lines are dark, the second's light.
  auto luma = [](int32_t x, int32_t r) { return static_cast<uint8_t>(r % 2 ? 160 + (x + r) % 60 : 30 + (x * 3 + r) % 60); };
  auto grey = [](int32_t, int32_t) { return static_cast<uint8_t>(128); };
  TRef<T3DYUV> frame = FrameOf(*Drawer, width, height, luma, grey, grey);
  ASSERT_TRUE(frame);
  for (const uint8_t field : {uint8_t{1}, uint8_t{2}}) {
    TOwned<TSysBitmap> shot = DrawVideo(*frame, {0, 0, width, height}, field);
    const int32_t own = field == 1 ? 0 : 1;  // the parity of the field's lines
    TVideoCheck check;
    for (int32_t r = 1; r < height - 1; ++r)
      for (int32_t x = 0; x < width; ++x) {
        const double y = r % 2 == own ? luma(x, r) : (luma(x, r - 1) + luma(x, r + 1)) / 2.0;
        check.Expect(At(*shot, x, r), VideoRgb(y, 128, 128),
                     "field " + std::to_string(field) + " pixel " + std::to_string(x) + ", " + std::to_string(r));
      }
    EXPECT_EQ(check.Wrong, 0) << "field " << int{field};
  }
}

// The unsharp pass's model: per channel (0..1), with C the centre pixel and
// its eight neighbours one pixel away, blur = (the four corners + 2 x the four
// edges + 4 x C) / 16 and d = C - blur; the channel becomes C + amount x d
// where |d| >= threshold and stays C otherwise, clamped and rounded to 8 bits.
// Where |d| lies within float precision of the threshold, the device may take
// either side: both values are accepted.
struct TUnsharpModel {
  double Amount, Threshold;  // amount / 100, threshold / 256, as the drawer sets them
  std::array<int32_t, 2> At(const TSysBitmap& picture, int32_t x, int32_t y, int32_t shift) const {
    auto c = [&](int32_t dx, int32_t dy) {
      return static_cast<double>(TDrawerOnDevice::At(picture, x + dx, y + dy) >> shift & 0xFF) / 255;
    };
    const double corners = c(-1, -1) + c(1, -1) + c(-1, 1) + c(1, 1);
    const double edges = c(0, -1) + c(-1, 0) + c(1, 0) + c(0, 1);
    const double centre = c(0, 0), d = centre - (corners + 2 * edges + 4 * centre) / 16;
    auto byte = [](double v) { return static_cast<int32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    const int32_t sharpened = byte(centre + Amount * d), kept = byte(centre);
    const double margin = std::abs(d) - Threshold;
    if (std::abs(margin) < 1e-5) return {sharpened, kept};
    return margin >= 0 ? std::array<int32_t, 2>{sharpened, sharpened} : std::array<int32_t, 2>{kept, kept};
  }
};

uint32_t Rgb(double r, double g, double b) {
  auto c = [](double v) { return static_cast<uint32_t>(std::clamp(v, 0.0, 255.0)); };
  return c(r) << 16 | c(g) << 8 | c(b);
}

// Noise, smooth curves (small differences the threshold holds back), hard
// edges of full and empty channels (sharpened past the ends) and a
// photograph's mix, each through the pass at several strengths, every pixel
// off the window's border within 1 per channel of the model. At amount 0 the
// frame is the picture exactly, pixel for pixel: the pass neither moves nor
// scales what was drawn into its target.
TEST_F(TDrawerOnDevice, TheUnsharpPassFollowsTheMaskModel) {
  ASSERT_TRUE(Drawer->UnsharpTarget());
  const std::pair<const char*, TOwned<TImage>> pictures[] = {
      {"noise", RandomPicture(Width, Height, 11)},
      {"curves", PictureOf(Width, Height, [](int32_t x, int32_t y) {
         return Rgb(128 + 100 * std::sin(x * 0.05), 128 + 100 * std::cos(y * 0.07), 128 + 90 * std::sin((x + y) * 0.03));
       })},
      {"edges", PictureOf(Width, Height, [](int32_t x, int32_t y) {
         const int32_t cell = x / 5 + 3 * (y / 7);
         return Rgb(cell % 2 ? 255 : 0, cell % 3 ? 230 : 20, cell % 5 ? 128 : 255);
       })},
      {"photo", PictureOf(Width, Height, [](int32_t x, int32_t y) {
         const double grain = ((x * 37 + y * 101) % 17) - 8, hill = 40 * std::sin(x * 0.03) + 120;
         return y < hill ? Rgb(90 + 0.2 * x + grain, 140 + grain, 240 - 0.4 * y + grain)
                         : Rgb(60 + grain + 30 * std::sin(y * 0.2), 120 + 0.3 * (y - hill) + grain, 40 + grain);
       })}};
  struct TStrength {
    float Amount;
    uint8_t Threshold;
  };
  const TStrength strengths[] = {{50, 0}, {100, 0}, {100, 5}, {250, 3}, {400, 40}};
  for (const auto& [name, image] : pictures) {
    SCOPED_TRACE(name);
    const TSysBitmap& picture = *BitmapOf(*image);
    EXPECT_EQ(PixelsApart(*DrawThroughUnsharp(*image, 0, 0), picture), 0);
    for (const TStrength& strength : strengths) {
      SCOPED_TRACE("amount " + std::to_string(strength.Amount) + " threshold " + std::to_string(strength.Threshold));
      TOwned<TSysBitmap> frame = DrawThroughUnsharp(*image, strength.Threshold, strength.Amount);
      const TUnsharpModel model{strength.Amount / 100.0, strength.Threshold / 256.0};
      int32_t wrong = 0, moved = 0;
      for (int32_t y = 1; y < Height - 1; ++y)
        for (int32_t x = 1; x < Width - 1; ++x)
          for (const int32_t shift : {0, 8, 16}) {
            const std::array<int32_t, 2> want = model.At(picture, x, y, shift);
            const int32_t got = static_cast<int32_t>(At(*frame, x, y) >> shift & 0xFF);
            const int32_t kept = static_cast<int32_t>(At(picture, x, y) >> shift & 0xFF);
            moved += std::abs(want[0] - kept) > 1 && std::abs(want[1] - kept) > 1;
            if (std::abs(got - want[0]) > 1 && std::abs(got - want[1]) > 1 && ++wrong <= 5)
              ADD_FAILURE() << "pixel " << x << ", " << y << " shift " << shift << ": " << got << " expected "
                            << want[0] << (want[0] != want[1] ? " or " + std::to_string(want[1]) : std::string());
          }
      EXPECT_EQ(wrong, 0);
      // Every picture but the smooth curves has channels the model moves by
      // more than the tolerance, so a pass that left the frame alone fails.
      if (std::string(name) != "curves") {
        EXPECT_GT(moved, 100);
      }
    }
  }
}

}  // namespace
