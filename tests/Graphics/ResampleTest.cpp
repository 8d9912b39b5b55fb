#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "Resample.h"
#include "kxResampleReference.h"
#include "qpLoadCallBack.h"

namespace {

TOwned<TSysBitmap> Grey(int32_t w, int32_t h, uint8_t value = 0) {
  TOwned<TSysBitmap> b(CreateSysBitmap(w, h, A8));
  for (int32_t y = 0; y < h; ++y) std::fill(b->ScanLine(y), b->ScanLine(y) + w, value);
  return b;
}

TEST(ResampleKernels, TableOfSeven) {
  const char* names[] = {"Box", "Triangle", "Hermite", "Bell", "B-Spline", "Lanczos3", "Mitchell"};
  const float supports[] = {0.5f, 1, 1, 1.5f, 2, 3, 2};
  for (size_t i = 0; i < 7; ++i) {  // 0 at the support, except the box, which takes in +0.5
    EXPECT_STREQ(ResampleKernels[i].Name, names[i]);
    EXPECT_EQ(ResampleKernels[i].Support, supports[i]);
    if (i > 0) {
      EXPECT_EQ(ResampleKernels[i].Kernel(supports[i]), 0.0f) << names[i];
    }
  }
  EXPECT_FLOAT_EQ(BSplineKernel(0), 2.0f / 3);
  EXPECT_FLOAT_EQ(BSplineKernel(1), 1.0f / 6);
  EXPECT_FLOAT_EQ(BSplineKernel(-1), 1.0f / 6);
  EXPECT_EQ(BoxKernel(-0.5f), 0.0f);
  EXPECT_EQ(BoxKernel(0.5f), 1.0f);
  EXPECT_FLOAT_EQ(Lanczos3Kernel(0), 1.0f);
  EXPECT_NEAR(Lanczos3Kernel(1), 0.0f, 1e-6);
  EXPECT_FLOAT_EQ(MitchellKernel(0), 16.0f / 18);
  EXPECT_FLOAT_EQ(BellKernel(1), 0.125f);
  EXPECT_FLOAT_EQ(HermiteKernel(0.5f), 0.5f);
}

namespace ref = resample_reference;

const ref::TKernel ReferenceKernels[] = {ref::Box, ref::Triangle, ref::Hermite, ref::Bell,
                                         ref::BSpline, ref::Lanczos3, ref::Mitchell};

TEST(ResampleKernels, AgreeWithTheWrittenOutKernelsEverywhere) {
  // Every 1/256 over twice the widest support, and just around the pieces'
  // borders and the supports.
  std::vector<float> xs;
  for (int32_t i = -1536; i <= 1536; ++i) xs.push_back(static_cast<float>(i) / 256);
  for (float border : {0.5f, 1.0f, 1.5f, 2.0f, 3.0f})
    for (float x : {std::nextafter(border, 0.0f), border, std::nextafter(border, 9.0f)}) {
      xs.push_back(x);
      xs.push_back(-x);
    }
  for (size_t k = 0; k < ResampleKernels.size(); ++k)
    for (float x : xs)
      ASSERT_NEAR(ResampleKernels[k].Kernel(x), ReferenceKernels[k](x), 1e-6f) << ResampleKernels[k].Name << " at " << x;
}

// Random pictures through every kernel at reductions and enlargements,
// against the written-out passes (with the same kernel, so that they must
// agree to the bit); the sources are wide enough for one reflection.
TEST(FilteredResize8, MatchesTheWrittenOutResizeForEveryKernelAndScale) {
  std::mt19937 random(3);
  constexpr int32_t W = 29, H = 17;
  TOwned<TSysBitmap> src(CreateSysBitmap(W, H, A8));
  ref::TPlane plane(H, std::vector<int32_t>(W));
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) src->ScanLine(y)[x] = static_cast<uint8_t>(plane[y][x] = random() % 256);
  std::vector<uint8_t> contour(4096);
  for (uint8_t& c : contour) c = static_cast<uint8_t>(random());
  const float scales[] = {1, 0.5f, 0.37f, 0.25f, 1.6f, 2, 3.5f};
  for (size_t k = 0; k < ResampleKernels.size(); ++k)
    for (float scale : scales)
      for (bool withContour : {false, true}) {
        const int32_t w = static_cast<int32_t>(W * scale) + 1, h = static_cast<int32_t>(H * scale) + 1;
        auto dst = Grey(w, h, 7);
        const std::vector<uint8_t> used = withContour ? contour : std::vector<uint8_t>{};
        FilteredResize8(src.Get(), dst.Get(), ReferenceKernels[k], ResampleKernels[k].Support, scale, nullptr, used);
        const ref::TPlane expected = ref::Resize(plane, w, h, ReferenceKernels[k], ResampleKernels[k].Support, scale, used);
        int32_t wrong = 0;
        for (int32_t y = 0; y < h; ++y)
          for (int32_t x = 0; x < w; ++x) wrong += dst->ScanLine(y)[x] != expected[y][x];
        EXPECT_EQ(wrong, 0) << ResampleKernels[k].Name << " scale " << scale << (withContour ? " with contour" : "");
      }
}

// Scale 1 with the B-spline: every output is (left + 4 x centre + right) / 6
// in each direction; a single bright column shows the weights.
TEST(FilteredResize8, BSplineAtScaleOneBlursWithOneSixthTwoThirdsOneSixth) {
  auto src = Grey(9, 9, 0);
  for (int32_t y = 0; y < 9; ++y) src->ScanLine(y)[4] = 240;
  auto dst = Grey(9, 9);
  FilteredResize8(src.Get(), dst.Get(), BSplineKernel, 2, 1, nullptr, {});
  for (int32_t y = 0; y < 9; ++y) {
    EXPECT_EQ(dst->ScanLine(y)[4], 160) << y;  // 240 x 2/3
    EXPECT_EQ(dst->ScanLine(y)[3], 40) << y;   // 240 / 6
    EXPECT_EQ(dst->ScanLine(y)[5], 40) << y;
    EXPECT_EQ(dst->ScanLine(y)[2], 0) << y;    // the weight at distance 2 is 0
  }
}

TEST(FilteredResize8, LeftEdgeReflects) {
  // Column 0 reads columns 1, 0, 1: (60 + 4 x 0 + 60) / 6 = 20 with 60 in column 1.
  auto src = Grey(6, 4, 0);
  for (int32_t y = 0; y < 4; ++y) src->ScanLine(y)[1] = 60;
  auto dst = Grey(6, 4);
  FilteredResize8(src.Get(), dst.Get(), BSplineKernel, 2, 1, nullptr, {});
  EXPECT_EQ(dst->ScanLine(2)[0], 20);
}

TEST(FilteredResize8, ConstantPictureStaysConstantForEveryKernelAndScale) {
  const float scales[] = {1, 0.5f, 0.25f, 0.3f, 2, 3.5f, 0.1f};
  for (const TResampleKernelInfo& k : ResampleKernels)
    for (float scale : scales)
      for (uint8_t value : {uint8_t{255}, uint8_t{100}}) {
        auto src = Grey(40, 30, value);
        const int32_t w = std::max(1, static_cast<int32_t>(40 * scale)), h = std::max(1, static_cast<int32_t>(30 * scale));
        auto dst = Grey(w, h, 7);
        FilteredResize8(src.Get(), dst.Get(), k.Kernel, k.Support, scale, nullptr, {});
        for (int32_t y = 0; y < h; ++y)
          for (int32_t x = 0; x < w; ++x)
            ASSERT_NEAR(dst->ScanLine(y)[x], value, value == 255 ? 0 : 1)
                << k.Name << " scale " << scale << " at " << x << "," << y;
      }
}

TEST(FilteredResize8, ContourMapsTheOutput) {
  std::vector<uint8_t> contour(4096);
  for (size_t j = 0; j < contour.size(); ++j) contour[j] = static_cast<uint8_t>(255 - j * 255 / 4095);
  auto src = Grey(8, 8, 255);
  auto dst = Grey(8, 8, 9);
  FilteredResize8(src.Get(), dst.Get(), BSplineKernel, 2, 1, nullptr, contour);
  // 65525 x 4095 / 65535 rounds to 4094, whose entry is 255 - 254.
  EXPECT_EQ(dst->ScanLine(3)[3], 1);
}

TEST(FilteredResize8, SmallSourcesAndBadScalesAreRefused) {
  auto dst = Grey(4, 4);
  for (TSize size : {TSize{1, 5}, TSize{5, 1}, TSize{1, 1}}) {
    auto src = Grey(size.Width, size.Height);
    try {
      FilteredResize8(src.Get(), dst.Get(), BSplineKernel, 2, 1, nullptr, {});
      ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), "Source bitmap too small");
    }
  }
  auto src = Grey(4, 4);
  for (float scale : {0.0f, -1.0f, INFINITY, NAN}) {
    try {
      FilteredResize8(src.Get(), dst.Get(), BSplineKernel, 2, scale, nullptr, {});
      ADD_FAILURE() << "no error for " << scale;
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), "Invalid resampling scale");
    }
  }
}

// A reach much wider than the source reflects beyond the far edge; the
// indexes are clamped and nothing outside the source is read (ASan).
TEST(FilteredResize8, ReachWiderThanTheSourceStaysInside) {
  auto src = Grey(2, 2, 200);
  auto dst = Grey(1, 1);
  FilteredResize8(src.Get(), dst.Get(), Lanczos3Kernel, 3, 0.05f, nullptr, {});
  auto big = Grey(7, 3, 50);
  FilteredResize8(src.Get(), big.Get(), BSplineKernel, 2, 3.5f, nullptr, {});
  EXPECT_NEAR(big->ScanLine(1)[6], 200, 1);
}

TEST(FilteredResize8, StopsWhenTheLoadCallbackSaysSo) {
  auto src = Grey(8, 8, 255);
  auto dst = Grey(8, 8, 9);
  SetLoadCallBackMode(lcmCancel);
  FilteredResize8(src.Get(), dst.Get(), BSplineKernel, 2, 1, nullptr, {});
  SetLoadCallBackMode(lcmContinue);
  EXPECT_EQ(dst->ScanLine(0)[0], 9);
}

}  // namespace
