#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <array>
#include <algorithm>
#include <vector>

#include "SysBilinearUtils.h"
#include "qpCPUInfo.h"

namespace {

// The row blend written from its definition: a + floor(g (b - a) / 256), with
// floor division of a possibly negative product.
uint8_t ModelBlend(uint8_t a, uint8_t b, int32_t g) {
  const int32_t product = g * (static_cast<int32_t>(b) - a);
  const int32_t floored = product >= 0 ? product / 256 : -((-product + 255) / 256);
  return static_cast<uint8_t>(a + floored);
}

std::vector<uint8_t> RandomBytes(std::mt19937& random, size_t count) {
  std::vector<uint8_t> bytes(count);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random() & 0xFF);
  return bytes;
}

// Every kernel this processor can run.
std::vector<TBlendRowsProc> Kernels() {
  std::vector<TBlendRowsProc> kernels{BlendRowsPlain};
#ifdef KX_HAVE_SSE2_KERNELS
  kernels.push_back(BlendRowsSSE2);
  if (CPUInfo.Features & cfAVX2) kernels.push_back(BlendRowsAVX2);
#endif
  return kernels;
}

#ifdef KX_HAVE_SSE2_KERNELS
TEST(BlendRows, TheWidestKernelIsInstalled) {
  SysBilinearUtilsInitialize();
  EXPECT_EQ(BlendRows, (CPUInfo.Features & cfAVX2) ? BlendRowsAVX2 : BlendRowsSSE2);
}
#endif

// Weights at the ends and the middle, every length from empty through two SSE2
// groups and a tail of each size, with rows where b < a (negative differences).
TEST(BlendRows, EachKernelMatchesTheFlooringModel) {
  std::mt19937 random(7);
  for (TBlendRowsProc kernel : Kernels()) {
    for (int32_t g : {0, 1, 2, 127, 128, 129, 255, 256}) {
      for (int32_t count = 0; count <= 40; ++count) {
        std::vector<uint8_t> a = RandomBytes(random, static_cast<size_t>(count));
        std::vector<uint8_t> b = RandomBytes(random, static_cast<size_t>(count));
        if (count > 0) {
          a[0] = 255, b[0] = 0;  // the widest negative difference
          a.back() = 1, b.back() = 0;  // truncation would give 1 here for any g < 256
        }
        std::vector<uint8_t> out(static_cast<size_t>(count) + 1, 0xAB);
        kernel(out.data(), b.data(), a.data(), g, count);
        for (int32_t k = 0; k < count; ++k)
          ASSERT_EQ(out[static_cast<size_t>(k)], ModelBlend(a[static_cast<size_t>(k)], b[static_cast<size_t>(k)], g))
              << "g " << g << " count " << count << " k " << k;
        EXPECT_EQ(out.back(), 0xAB) << "wrote past the row";
      }
    }
  }
}

// Every byte pair, as one row of all 65,536, at the weights where a lane's
// product is at its limits or rounds differently, so a kernel's arithmetic is
// checked wherever it can leave its lane.
TEST(BlendRows, EachKernelMatchesTheModelOnEveryBytePair) {
  std::vector<uint8_t> a(65536), b(65536), expected(65536), out(65536);
  for (size_t k = 0; k < a.size(); ++k) a[k] = static_cast<uint8_t>(k >> 8), b[k] = static_cast<uint8_t>(k);
  for (int32_t g : {0, 1, 2, 3, 64, 127, 128, 129, 192, 253, 254, 255, 256}) {
    for (size_t k = 0; k < a.size(); ++k) expected[k] = ModelBlend(a[k], b[k], g);
    for (TBlendRowsProc kernel : Kernels()) {
      kernel(out.data(), b.data(), a.data(), g, static_cast<int32_t>(out.size()));
      const size_t k = static_cast<size_t>(std::mismatch(out.begin(), out.end(), expected.begin()).first - out.begin());
      ASSERT_EQ(k, out.size()) << "a " << int{a[k]} << " b " << int{b[k]} << " g " << g << ": " << int{out[k]}
                               << " for " << int{expected[k]};
    }
  }
}

// Random rows of every length up to a few vector groups and some long ones, at
// every start offset within a vector, each between guard bytes: a kernel
// writes exactly its row, in place too (the destination being row a, as the
// software drawer's blends call it).
TEST(BlendRows, EachKernelWritesExactlyItsRowOnRandomRows) {
  constexpr size_t Guard = 40;
  std::mt19937 random(11);
  for (TBlendRowsProc kernel : Kernels()) {
    for (int32_t round = 0; round < 600; ++round) {
      const int32_t count = round < 200 ? round : static_cast<int32_t>(random() % 2000);
      const size_t offset = static_cast<size_t>(round % 32);
      const int32_t g = round % 5 == 0 ? 256 * (round % 2) : static_cast<int32_t>(random() % 257);
      const size_t n = static_cast<size_t>(count);
      const std::vector<uint8_t> a = RandomBytes(random, n + offset), b = RandomBytes(random, n + offset);
      std::vector<uint8_t> out = RandomBytes(random, n + offset + 2 * Guard);
      const std::vector<uint8_t> before = out;
      kernel(out.data() + Guard + offset, b.data() + offset, a.data() + offset, g, count);
      for (size_t k = 0; k < out.size(); ++k) {
        const bool inRow = k >= Guard + offset && k < Guard + offset + n;
        const uint8_t expected =
            inRow ? ModelBlend(a[k - Guard], b[k - Guard], g) : before[k];
        ASSERT_EQ(out[k], expected) << (inRow ? "row" : "guard") << " byte " << k << ", count " << count << " offset "
                                    << offset << " g " << g;
      }
      std::vector<uint8_t> inPlace = a;
      kernel(inPlace.data() + offset, b.data() + offset, inPlace.data() + offset, g, count);
      for (size_t k = offset; k < offset + n; ++k)
        ASSERT_EQ(inPlace[k], ModelBlend(a[k], b[k], g)) << "in place, byte " << k << ", count " << count;
    }
  }
}

TOwned<TSysBitmap> RandomBitmap(std::mt19937& random, int32_t w, int32_t h) {
  TOwned<TSysBitmap> bitmap(CreateSysBitmap(w, h, A8R8G8B8));
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < 4 * w; ++x) bitmap->ScanLine(y)[x] = static_cast<uint8_t>(random() & 0xFF);
  return bitmap;
}

uint8_t Byte(const TSysBitmap& b, int32_t x, int32_t y, int32_t channel) { return b.ScanLine(y)[4 * x + channel]; }

// The resize written from its description, one channel value at a time: the
// vertical blend of two source rows (floored), then the horizontal one.
uint8_t ModelResize(const TSysBitmap& s, int32_t dw, int32_t dh, int32_t c, int32_t i, int32_t channel) {
  const int32_t sw = s.Width(), sh = s.Height();
  auto weightOf = [](double p, int32_t& index) {
    index = static_cast<int32_t>(std::trunc(p));
    return static_cast<int32_t>(std::nearbyint((p - index) * 256));
  };
  int32_t row = 0, g = 0;
  if (sh >= 2) g = weightOf(dh < 2 ? 0 : static_cast<double>(sh - 1) / (dh - 1) * i, row);
  const int32_t next = row + 1 < sh ? row + 1 : row;
  auto vertical = [&](int32_t x) { return ModelBlend(Byte(s, x, row, channel), Byte(s, x, next, channel), g); };
  if (sw == dw) return vertical(c);
  if (sw == 1) return vertical(0);
  int32_t index = 0;
  int32_t w = weightOf(dw < 2 ? 0 : static_cast<double>(sw - 1) / (dw - 1) * c, index);
  if (c == dw - 1) index = sw - 2, w = 256;
  return ModelBlend(vertical(index), vertical(index + 1), w);
}

TEST(BilinearResize, MatchesTheModelOverManySizes) {
  std::mt19937 random(3);
  const int32_t sizes[] = {1, 2, 3, 4, 5, 7, 16, 33};
  for (int32_t sw : sizes)
    for (int32_t sh : sizes)
      for (int32_t dw : {1, 2, 3, 7, 12, 64})
        for (int32_t dh : {1, 2, 5, 31}) {
          TOwned<TSysBitmap> source = RandomBitmap(random, sw, sh);
          TOwned<TSysBitmap> dest(CreateSysBitmap(dw, dh, A8R8G8B8));
          ResizeBitmapParams(BitmapParamsOf(*dest), BitmapParamsOf(*source));
          for (int32_t y = 0; y < dh; ++y)
            for (int32_t x = 0; x < dw; ++x)
              for (int32_t ch = 0; ch < 4; ++ch)
                ASSERT_EQ(Byte(*dest, x, y, ch), ModelResize(*source, dw, dh, x, y, ch))
                    << sw << "x" << sh << " -> " << dw << "x" << dh << " at " << x << "," << y << " channel " << ch;
        }
}

// The resize in exact arithmetic: the horizontal position c (S.width - 1) /
// (D.width - 1) as a whole part and a remainder, its weight the remainder in
// 256ths rounded to the nearest (ties to even) in integers, so no step is
// rounded before it is multiplied. Wide destinations whose width - 1 is a
// multiple of 512 have weights exactly between two 256ths.
struct TExactResize {
  const TSysBitmap& S;
  int32_t Dw, Dh;

  static int32_t RoundedShare(int64_t numerator, int64_t denominator) {  // round(256 n / d), ties to even
    const int64_t q = 256 * numerator / denominator, r = 256 * numerator % denominator;
    return static_cast<int32_t>(2 * r > denominator || (2 * r == denominator && (q & 1)) ? q + 1 : q);
  }
  void Column(int32_t c, int32_t& index, int32_t& weight) const {
    const int32_t sw = S.Width();
    if (Dw < 2) {
      index = 0, weight = 0;
    } else {
      const int64_t numerator = static_cast<int64_t>(c) * (sw - 1);
      index = static_cast<int32_t>(numerator / (Dw - 1));
      weight = RoundedShare(numerator % (Dw - 1), Dw - 1);
    }
    if (sw > 1 && c == Dw - 1) index = sw - 2, weight = 256;
  }
  // Vertically the step is (S.height - 1) / (D.height - 1), times the row.
  void Row(int32_t i, int32_t& index, int32_t& weight) const {
    const int32_t sh = S.Height();
    const double e = Dh < 2 ? 0 : static_cast<double>(sh - 1) / (Dh - 1);
    const double p = sh < 2 ? 0 : e * i;
    index = static_cast<int32_t>(p);
    weight = static_cast<int32_t>(std::nearbyint((p - index) * 256));
  }
  uint8_t At(int32_t c, int32_t i, int32_t channel) const {
    int32_t row, g;
    Row(i, row, g);
    const int32_t next = row + 1 < S.Height() ? row + 1 : row;
    auto vertical = [&](int32_t x) { return ModelBlend(Byte(S, x, row, channel), Byte(S, x, next, channel), g); };
    if (S.Width() == Dw) return vertical(c);
    if (S.Width() == 1) return vertical(0);
    int32_t index, w;
    Column(c, index, w);
    return ModelBlend(vertical(index), vertical(index + 1), w);
  }
};

TEST(BilinearResize, MatchesExactPositionsOnRandomAndWideSizes) {
  std::mt19937 random(17);
  std::vector<std::array<int32_t, 4>> sizes;  // source w, h, destination w, h
  for (int32_t dw : {513, 1025, 1537, 2561, 3585})
    for (int32_t sw : {2, 3, 7, 100, 641, 1000, 2047}) sizes.push_back({sw, 2, dw, 3});
  for (int32_t round = 0; round < 300; ++round)
    sizes.push_back({static_cast<int32_t>(1 + random() % 300), static_cast<int32_t>(1 + random() % 40),
                     static_cast<int32_t>(1 + random() % 300), static_cast<int32_t>(1 + random() % 40)});
  int64_t mismatches = 0;
  std::string first;
  for (const auto& [sw, sh, dw, dh] : sizes) {
    TOwned<TSysBitmap> source = RandomBitmap(random, sw, sh);
    TOwned<TSysBitmap> dest(CreateSysBitmap(dw, dh, A8R8G8B8));
    ResizeBitmapParams(BitmapParamsOf(*dest), BitmapParamsOf(*source));
    const TExactResize model{*source, dw, dh};
    for (int32_t y = 0; y < dh; ++y)
      for (int32_t x = 0; x < dw; ++x)
        for (int32_t ch = 0; ch < 4; ++ch)
          if (Byte(*dest, x, y, ch) != model.At(x, y, ch) && mismatches++ == 0)
            first = std::to_string(sw) + "x" + std::to_string(sh) + " -> " + std::to_string(dw) + "x" +
                    std::to_string(dh) + " at " + std::to_string(x) + "," + std::to_string(y);
  }
  EXPECT_EQ(mismatches, 0) << "first at " << first;
}

// Every level of a chain from 2^a x 2^b down to 1 x 1, by the box average
// where both sides halve and the exact resize where only one does.
TEST(ReduceMipLevel, ChainsMatchTheBoxAverageAndTheExactResize) {
  std::mt19937 random(19);
  for (const auto& [w, h] : {std::pair{64, 32}, std::pair{8, 128}, std::pair{256, 1}, std::pair{1, 16}}) {
    TOwned<TSysBitmap> larger = RandomBitmap(random, w, h);
    for (int32_t lw = w, lh = h; lw > 1 || lh > 1;) {
      const int32_t sw = std::max(lw / 2, 1), sh = std::max(lh / 2, 1);
      TOwned<TSysBitmap> smaller(CreateSysBitmap(sw, sh, A8R8G8B8));
      ReduceMipLevel(*larger, *smaller);
      const bool half = lw == 2 * sw && lh == 2 * sh;
      const TExactResize model{*larger, sw, sh};
      for (int32_t y = 0; y < sh; ++y)
        for (int32_t x = 0; x < sw; ++x)
          for (int32_t ch = 0; ch < 4; ++ch) {
            const int32_t expected =
                half ? (Byte(*larger, 2 * x, 2 * y, ch) + Byte(*larger, 2 * x + 1, 2 * y, ch) +
                        Byte(*larger, 2 * x, 2 * y + 1, ch) + Byte(*larger, 2 * x + 1, 2 * y + 1, ch)) >> 2
                     : model.At(x, y, ch);
            ASSERT_EQ(Byte(*smaller, x, y, ch), expected) << lw << "x" << lh << " at " << x << "," << y;
          }
      larger = std::move(smaller);
      lw = sw, lh = sh;
    }
  }
}

TEST(BilinearResize, FourPixelRowToSevenKeepsTheEnds) {
  TOwned<TSysBitmap> source(CreateSysBitmap(4, 1, A8R8G8B8));
  const uint32_t pixels[] = {0xFF102030, 0x80FFFFFF, 0x00000000, 0x7F0A0B0C};
  std::memcpy(source->ScanLine(0), pixels, sizeof pixels);
  TOwned<TSysBitmap> dest(CreateSysBitmap(7, 1, A8R8G8B8));
  ResizeBitmapParams(BitmapParamsOf(*dest), BitmapParamsOf(*source));
  uint32_t out[7];
  std::memcpy(out, dest->ScanLine(0), sizeof out);
  EXPECT_EQ(out[0], pixels[0]);
  EXPECT_EQ(out[6], pixels[3]);
  EXPECT_EQ(out[2], pixels[1]);  // position 2 x 3 / 6 = 1 exactly
}

TEST(BilinearResize, KeptStateRebuildsTheMapForNewWidths) {
  std::mt19937 random(5);
  TBilinearParams state;
  for (int32_t dw : {9, 9, 17}) {
    TOwned<TSysBitmap> source = RandomBitmap(random, 6, 4);
    TOwned<TSysBitmap> kept(CreateSysBitmap(dw, 3, A8R8G8B8)), fresh(CreateSysBitmap(dw, 3, A8R8G8B8));
    BilinearResize(state, BitmapParamsOf(*kept), BitmapParamsOf(*source));
    ResizeBitmapParams(BitmapParamsOf(*fresh), BitmapParamsOf(*source));
    for (int32_t y = 0; y < 3; ++y) ASSERT_EQ(0, std::memcmp(kept->ScanLine(y), fresh->ScanLine(y), 4 * dw));
  }
}

TEST(BilinearResize, RefusesOtherPixelSizes) {
  TOwned<TSysBitmap> grey(CreateSysBitmap(4, 4, Y8));
  TOwned<TSysBitmap> colour(CreateSysBitmap(2, 2, A8R8G8B8));
  EXPECT_THROW(ResizeBitmapParams(BitmapParamsOf(*colour), BitmapParamsOf(*grey)), EAbort);
  EXPECT_THROW(ReduceMipLevel(*grey, *colour), EAbort);
}

TEST(ReduceMipLevel, ExactHalfIsTheFlooredBoxAverage) {
  std::mt19937 random(9);
  TOwned<TSysBitmap> larger = RandomBitmap(random, 10, 6);
  TOwned<TSysBitmap> smaller(CreateSysBitmap(5, 3, A8R8G8B8));
  ReduceMipLevel(*larger, *smaller);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 5; ++x)
      for (int32_t ch = 0; ch < 4; ++ch) {
        const int32_t sum = Byte(*larger, 2 * x, 2 * y, ch) + Byte(*larger, 2 * x + 1, 2 * y, ch) +
                            Byte(*larger, 2 * x, 2 * y + 1, ch) + Byte(*larger, 2 * x + 1, 2 * y + 1, ch);
        ASSERT_EQ(Byte(*smaller, x, y, ch), sum >> 2);
      }
}

TEST(ReduceMipLevel, OtherSizesResampleBilinearly) {
  std::mt19937 random(13);
  TOwned<TSysBitmap> larger = RandomBitmap(random, 2, 1);  // only the width halves
  TOwned<TSysBitmap> smaller(CreateSysBitmap(1, 1, A8R8G8B8));
  ReduceMipLevel(*larger, *smaller);
  for (int32_t ch = 0; ch < 4; ++ch) EXPECT_EQ(Byte(*smaller, 0, 0, ch), ModelResize(*larger, 1, 1, 0, 0, ch));
}

}  // namespace
