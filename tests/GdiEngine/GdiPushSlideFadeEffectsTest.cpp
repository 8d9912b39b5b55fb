#include "GdiPushSlideFadeEffects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>
#include <functional>
#include <string>
#include <tuple>

#include "AffinnLoops.h"
#include "SysBilinearUtils.h"
#include "kxEffectSurfaces.h"
#include "qpCPUInfo.h"

namespace {

// Picture column x or memory row r of a pattern, by what the case moves.
TPixel Column(const TPainter& p, int32_t x, int32_t y) { return p(x, y); }

}  // namespace

// The kernel: second + floor((first - second) x w / 256), negative differences
// included, at both ends and the middle.
TEST(GdiFade, BlendBytesAtTheEndsAndTheMiddle) {
  uint8_t first[21], second[21], out[21];
  for (int32_t k = 0; k < 21; ++k) {
    first[k] = static_cast<uint8_t>(k * 12);
    second[k] = static_cast<uint8_t>(255 - k * 11);
  }
  for (const int32_t w : {0, 1, 128, 255, 256}) {
    BlendBytes(out, first, second, w, 21);
    for (int32_t k = 0; k < 21; ++k) {
      const int32_t d = first[k] - second[k];
      const int32_t floorDiv = (d * w >= 0) ? d * w / 256 : -((-d * w + 255) / 256);
      EXPECT_EQ(out[k], second[k] + floorDiv) << w << " byte " << k;
    }
  }
  BlendBytes(out, first, second, 256, 21);
  EXPECT_EQ(std::memcmp(out, first, 21), 0);
  BlendBytes(out, first, second, 0, 21);
  EXPECT_EQ(std::memcmp(out, second, 21), 0);
}

// Every kernel gives the description's bytes over random rows of every
// length up to 80 and every weight: whole groups second + floor((first -
// second) x w / 256), the tail bytes second - floor(((second - first) x w +
// 255) / 256); the unit picks the one of the span kernel in use.
TEST(GdiFade, TheBlendKernelsAgreeAndTheUnitPicksOne) {
  std::vector<TBlendBytesProc> kernels = {BlendRowsPlain};
#if defined(__x86_64__)
  if (CPUInfo.Features & cfSSE2) kernels.push_back(BlendRowsSSE2);
  if (CPUInfo.Features & cfAVX2) kernels.push_back(BlendRowsAVX2);
  EXPECT_EQ(BlendBytes, SpanKernel() == TSpanKernel::AVX2   ? BlendRowsAVX2
                        : SpanKernel() == TSpanKernel::SSE2 ? BlendRowsSSE2
                                                            : BlendRowsPlain);
#else
  EXPECT_EQ(BlendBytes, BlendRowsPlain);
#endif
  std::mt19937 random(5);
  uint8_t first[80], second[80], out[81];
  for (int32_t n = 0; n <= 80; ++n)
    for (int32_t w = 0; w <= 256; ++w) {
      for (int32_t k = 0; k < n; ++k) first[k] = static_cast<uint8_t>(random()), second[k] = static_cast<uint8_t>(random());
      for (const TBlendBytesProc kernel : kernels) {
        out[n] = 0xA5;
        kernel(out, first, second, w, n);
        ASSERT_EQ(out[n], 0xA5) << "wrote past the row";
        for (int32_t k = 0; k < n; ++k) {
          const int32_t group = second[k] + static_cast<int32_t>(std::floor((first[k] - second[k]) * w / 256.0));
          const int32_t tail = second[k] - static_cast<int32_t>(std::floor(((second[k] - first[k]) * w + 255) / 256.0));
          ASSERT_EQ(out[k], k < n / 4 * 4 ? group : tail) << "length " << n << " weight " << w << " byte " << k;
        }
      }
    }
}

// Position 0 shows the second input, 256 the first, 128 the halfway blend;
// positions past the end do not wrap.
TEST(GdiFade, EndsMiddleAndAlternateRows) {
  TEffectSurfaces e(13, 9);
  TOwned<TGdiFade> fade(New<TGdiFade>(e.Output, e.Second, e.First));
  EXPECT_EQ(fade->FirstPosition(), 0);
  EXPECT_EQ(fade->LastPosition(), 256);
  e.First->FullUpdate = true;
  for (const float p : {0.0f, 128.0f, 256.0f, 400.0f}) {
    fade->Render(p);
    const int32_t w = p > 256 ? 256 : static_cast<int32_t>(p);
    for (int32_t y = 0; y < 9; ++y)
      for (int32_t x = 0; x < 13; ++x) {
        const TPixel a = FirstPattern(x, y), b = SecondPattern(x, y), o = PixelAt(*e.Output, x, y);
        for (int32_t c = 0; c < 3; ++c) {
          const int32_t d = (a[c] - b[c]) * w;
          ASSERT_EQ(o[c], b[c] + (d >= 0 ? d / 256 : -((-d + 255) / 256))) << p << " at " << x << ", " << y;
        }
      }
    EXPECT_TRUE(e.Output->Cell(1, 1).Dirty);
  }
  // Without a full update every other picture row, alternating: the odd rows
  // first, which the drawer's alternate-row blit sends after this frame.
  e.First->FullUpdate = false;
  const bool parity = fade->RowParity();
  fade->Render(0);
  EXPECT_EQ(PixelAt(*e.Output, 2, parity ? 0 : 1), SecondPattern(2, parity ? 0 : 1));
  EXPECT_EQ(PixelAt(*e.Output, 2, parity ? 1 : 0), FirstPattern(2, parity ? 1 : 0));
  fade->Render(0);
  EXPECT_EQ(PixelAt(*e.Output, 2, parity ? 1 : 0), SecondPattern(2, parity ? 1 : 0));
  EXPECT_EQ(fade->RowParity(), parity);
}

// Push and every slide at both ends of their range and in the middle: where
// each output line comes from.
TEST(GdiPushSlide, LinesAtBothEndsAndTheMiddle) {
  const int32_t W = 11, H = 7;
  // (x, y) of the output -> (input 1 = first, 2 = second, and its pixel), at position q.
  struct TCase {
    const char* Name;
    std::function<TGdiEffect*(TEffectSurfaces&)> Make;
    std::function<std::tuple<int32_t, int32_t, int32_t>(int32_t x, int32_t y, int32_t q)> Source;
  };
  // Memory row r of the picture is row H - 1 - r.
  const auto mem = [](int32_t y) { return H - 1 - y; };
  const TCase cases[] = {
      {"push horizontal", [](TEffectSurfaces& e) { return New<TGdiPush>(e.Output, 1, e.Second, e.First); },
       [](int32_t x, int32_t y, int32_t q) {
         return x <= q ? std::tuple{1, W - 1 - q + x, y} : std::tuple{2, x - q - 1, y};
       }},
      {"push vertical", [](TEffectSurfaces& e) { return New<TGdiPush>(e.Output, 2, e.Second, e.First); },
       [mem](int32_t x, int32_t y, int32_t q) {
         const int32_t r = mem(y);
         return r <= q ? std::tuple{1, x, mem(H - 1 - q + r)} : std::tuple{2, x, mem(r - q - 1)};
       }},
      {"slide from the left", [](TEffectSurfaces& e) { return New<TGdiSlide>(e.Output, 1, e.Second, e.First); },
       [](int32_t x, int32_t y, int32_t q) { return x < q ? std::tuple{1, W - 1 - q + x, y} : std::tuple{2, x, y}; }},
      {"slide from the right", [](TEffectSurfaces& e) { return New<TGdiSlide>(e.Output, 2, e.Second, e.First); },
       [](int32_t x, int32_t y, int32_t q) { return x > q ? std::tuple{1, x - q, y} : std::tuple{2, x, y}; }},
      {"slide from the bottom", [](TEffectSurfaces& e) { return New<TGdiSlide>(e.Output, 3, e.Second, e.First); },
       [mem](int32_t x, int32_t y, int32_t q) {
         const int32_t r = mem(y);
         return r < q ? std::tuple{1, x, mem(H - 1 - q + r)} : std::tuple{2, x, y};
       }},
      {"slide from the top", [](TEffectSurfaces& e) { return New<TGdiSlide>(e.Output, 4, e.Second, e.First); },
       [mem](int32_t x, int32_t y, int32_t q) {
         const int32_t r = mem(y);
         return r > q ? std::tuple{1, x, mem(r - q)} : std::tuple{2, x, y};
       }},
  };
  for (const TCase& c : cases) {
    TEffectSurfaces e(W, H);
    TOwned<TGdiEffect> effect(c.Make(e));
    // A slide starts from the outgoing picture before its first frame.
    if (std::string(c.Name).find("slide") == 0) {
      EXPECT_EQ(PixelAt(*e.Output, 4, 4), SecondPattern(4, 4)) << c.Name;
    }
    const int32_t lo = std::min(effect->FirstPosition(), effect->LastPosition());
    const int32_t hi = std::max(effect->FirstPosition(), effect->LastPosition());
    for (const int32_t q : {lo, (lo + hi) / 2, hi}) {
      effect->Render(static_cast<float>(q));
      int32_t wrong = 0;
      for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
          const auto [input, sx, sy] = c.Source(x, y, q);
          wrong += PixelAt(*e.Output, x, y) != (input == 1 ? Column(FirstPattern, sx, sy) : Column(SecondPattern, sx, sy));
        }
      EXPECT_EQ(wrong, 0) << c.Name << " at " << q;
      EXPECT_TRUE(e.Output->Cell(0, 0).Dirty);
    }
    // Past the range: the end itself, no column outside the pictures.
    effect->Render(1e6f);
    effect->Render(-1e6f);
  }
}
