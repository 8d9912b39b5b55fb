#include "AffinnLoops.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "kxAffinnModel.h"
#include "kxPixelFormat.h"

namespace {

constexpr int32_t TargetWidth = 64, TargetHeight = 48;

TSysBitmap* RandomPicture(std::mt19937& rng, int32_t w, int32_t h, bool alpha) {
  TSysBitmap* b = CreateSysBitmap(w, h, alpha ? A8R8G8B8 : R8G8B8);
  std::uniform_int_distribution<int32_t> byte(0, 255), pick(0, 3);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w * b->BytesPerPixel(); ++x) {
      int32_t value = byte(rng);
      // Alpha takes its special values 0 and 255 often.
      if (alpha && x % 4 == 3) value = pick(rng) == 0 ? 0 : pick(rng) == 1 ? 255 : value;
      b->ScanLine(y)[x] = static_cast<uint8_t>(value);
    }
  return b;
}

void RandomFill(std::mt19937& rng, TEffDIB& dib) {
  std::uniform_int_distribution<int32_t> byte(0, 255);
  for (int32_t y = 0; y < dib.Height(); ++y)
    for (int32_t x = 0; x < dib.Width() * 3; ++x) dib.Row(y)[x] = static_cast<uint8_t>(byte(rng));
}

bool SameDIB(const TEffDIB& a, const TEffDIB& b) {
  for (int32_t y = 0; y < a.Height(); ++y)
    if (std::memcmp(a.Row(y), b.Row(y), static_cast<size_t>(a.Width()) * 3) != 0) return false;
  return true;
}

// An engine on a 64 x 48 surface with a random placement: rotated, scaled,
// sheared, sometimes mirrored.
struct TPlaced {
  TOwned<TGdiEffSurface> Surface;
  TOwned<TAffinn> Engine;
};
TPlaced RandomPlacement(std::mt19937& rng, bool alpha, TLoopFamily family) {
  std::uniform_real_distribution<float> unit(0, 1);
  std::uniform_int_distribution<int32_t> side(1, 40);
  TPlaced p{TOwned<TGdiEffSurface>(New<TGdiEffSurface>()), TOwned<TAffinn>(New<TAffinn>())};
  p.Surface->SetDIB(New<TEffDIB>(TargetWidth, TargetHeight));
  const int32_t w = side(rng), h = side(rng);
  p.Engine->SetSource(RandomPicture(rng, w, h, alpha));
  std::uniform_int_distribution<int32_t> l(0, w - 1), t(0, h - 1);
  const int32_t left = l(rng) / 3, top = t(rng) / 3;
  p.Engine->SetSourceRect({left, top, left + 1 + (w - 1 - left) * 9 / 10, top + 1 + (h - 1 - top) * 9 / 10});
  p.Engine->SetSurface(p.Surface.Get());
  p.Engine->SetOpacity(unit(rng) * 100);
  if (family == TLoopFamily::MaskEdge || family == TLoopFamily::MaskInterior)
    p.Engine->SetMaskColour({static_cast<uint8_t>(side(rng) * 6), 77, static_cast<uint8_t>(side(rng))});
  const float angle = unit(rng) * 6.2832f, scale = 0.3f + unit(rng) * 3, shear = unit(rng) * 0.5f - 0.25f;
  const float mirror = unit(rng) < 0.2f ? -1.0f : 1.0f;
  const TPointF x{scale * std::cos(angle), scale * std::sin(angle)};
  const TPointF y{mirror * (-scale * std::sin(angle) + shear), mirror * scale * std::cos(angle)};
  // A quarter of the placements are unit steps at whole or half pixels, the
  // rows the loops copy or blend whole.
  if (unit(rng) < 0.25f) {
    const float half = unit(rng) < 0.5f ? 0.5f : 0.0f;
    p.Engine->SetTransform({std::floor(unit(rng) * 64 - 8) + half, std::floor(unit(rng) * 48 - 8) + half}, {1, 0},
                           {0, 1});
    return p;
  }
  p.Engine->SetTransform({unit(rng) * 64 - 8, unit(rng) * 48 - 8}, x, y);
  return p;
}

struct TLoopCase {
  TLoopFamily Family;
  TLoopVariant Variant;
};

bool Interior(TLoopFamily f) {
  return f == TLoopFamily::CentredInterior || f == TLoopFamily::CorneredInterior || f == TLoopFamily::MaskInterior;
}

}  // namespace

// Every family and variant against the model over many random placements;
// interior loops are run over the inner limits only, where the model checks
// that every neighbour they read lies in the picture.
TEST(AffinnLoops, EveryLoopMatchesTheModelBitForBit) {
  std::mt19937 rng(58);
  std::vector<TLoopCase> cases;
  for (TLoopFamily f : {TLoopFamily::Nearest, TLoopFamily::CentredEdge, TLoopFamily::CentredInterior,
                        TLoopFamily::CorneredEdge, TLoopFamily::CorneredInterior, TLoopFamily::MaskEdge,
                        TLoopFamily::MaskInterior})
    for (TLoopVariant v : {TLoopVariant::AO, TLoopVariant::PO, TLoopVariant::AT, TLoopVariant::PT})
      if (PictureLoop(f, v)) cases.push_back({f, v});
  EXPECT_EQ(cases.size(), 24u);
  int32_t interiorRuns = 0;
  for (const TLoopCase& c : cases)
    for (int32_t trial = 0; trial < 120; ++trial) {
      const bool alpha = c.Variant == TLoopVariant::AO || c.Variant == TLoopVariant::AT;
      TPlaced p = RandomPlacement(rng, alpha, c.Family);
      TOwned<TEffDIB> expected(New<TEffDIB>(TargetWidth, TargetHeight));
      RandomFill(rng, *expected);
      TEffDIB& actual = *p.Surface->DIB();
      std::memcpy(actual.Bits(), expected->Bits(), static_cast<size_t>(actual.Stride()) * TargetHeight);
      for (int32_t band = 0; band < 6; ++band) {
        int64_t from = -5, to = 70;
        if (Interior(c.Family)) {
          const TAffinnBand& b = p.Engine->Bands()[static_cast<size_t>(band)];
          from = CeilPlus(b.InnerLeft);
          to = Trunc64(b.InnerRight);
          if (from >= to) continue;
          ++interiorRuns;
        }
        // Half of the trials paint the band row by row, as the target does.
        if (trial % 2 == 0) {
          PictureLoop(c.Family, c.Variant)(*p.Engine, actual, band, from, to, -1);
        } else {
          for (int32_t row = 0; row < 8; ++row) PictureLoop(c.Family, c.Variant)(*p.Engine, actual, band, from, to, row);
        }
        affinn_model::Paint(c.Family, c.Variant, *p.Engine, *expected, band, from, to);
        if (HasFatalFailure()) return;
      }
      ASSERT_TRUE(SameDIB(actual, *expected)) << "family " << static_cast<int>(c.Family) << " variant "
                                              << static_cast<int>(c.Variant) << " trial " << trial;
    }
  EXPECT_GT(interiorRuns, 500);
}

// Rows of a thousand pixels, as a slide's: the interior loops of sources
// without alpha, opaque and translucent, with whichever kernel is in use
// (the translucent one blends the kernel's samples a piece of the row at a
// time), against the model, over zooms with and without a slight turn.
TEST(AffinnLoops, LongInteriorRowsMatchTheModelBitForBit) {
  std::mt19937 rng(1024);
  std::uniform_real_distribution<float> unit(0, 1);
  constexpr int32_t Wide = 1000, Rows = 16;
  for (TLoopFamily f : {TLoopFamily::CentredInterior, TLoopFamily::CorneredInterior})
    for (TLoopVariant v : {TLoopVariant::PO, TLoopVariant::PT})
      for (int32_t trial = 0; trial < 12; ++trial) {
        TOwned<TGdiEffSurface> surface(New<TGdiEffSurface>());
        surface->SetDIB(New<TEffDIB>(Wide, Rows));
        TOwned<TAffinn> e(New<TAffinn>());
        e->SetSource(RandomPicture(rng, 700, 40, false));
        e->SetSourceRect({0, 0, 700, 40});
        e->SetSurface(surface.Get());
        e->SetOpacity(10 + unit(rng) * 80);
        const float scale = 1.45f + unit(rng) * 0.2f, angle = trial % 2 ? 0.0f : unit(rng) * 0.01f - 0.005f;
        e->SetTransform({-20 - unit(rng) * 10, -5 - unit(rng) * 5}, {scale * std::cos(angle), scale * std::sin(angle)},
                        {-scale * std::sin(angle), scale * std::cos(angle)});
        TOwned<TEffDIB> expected(New<TEffDIB>(Wide, Rows));
        RandomFill(rng, *expected);
        std::memcpy(surface->DIB()->Bits(), expected->Bits(), static_cast<size_t>(expected->Stride()) * Rows);
        for (int32_t band = 0; band < 2; ++band) {
          const TAffinnBand& b = e->Bands()[static_cast<size_t>(band)];
          const int64_t from = CeilPlus(b.InnerLeft), to = Trunc64(b.InnerRight);
          ASSERT_GT(to - from, 900);
          PictureLoop(f, v)(*e, *surface->DIB(), band, from, to, -1);
          affinn_model::Paint(f, v, *e, *expected, band, from, to);
          if (HasFatalFailure()) return;
        }
        ASSERT_TRUE(SameDIB(*surface->DIB(), *expected))
            << "family " << static_cast<int>(f) << " variant " << static_cast<int>(v) << " trial " << trial;
      }
}

TEST(AffinnLoops, FillsMatchTheModelBitForBit) {
  std::mt19937 rng(5171);
  std::uniform_real_distribution<float> unit(0, 1);
  std::uniform_int_distribution<uint32_t> colour(0, 0xFFFFFFFFu);
  for (TLoopVariant v : {TLoopVariant::AO, TLoopVariant::PO, TLoopVariant::AT, TLoopVariant::PT})
    for (int32_t trial = 0; trial < 200; ++trial) {
      TOwned<TGdiEffSurface> surface(New<TGdiEffSurface>());
      surface->SetDIB(New<TEffDIB>(TargetWidth, TargetHeight));
      TOwned<TAffinn> e(New<TAffinn>());
      e->SetFill(true);
      e->SetSourceRect({0, 0, 1 + trial % 30, 1 + trial % 17});
      e->SetSurface(surface.Get());
      e->SetOpacity(unit(rng) * 100);
      const TPointF d{unit(rng) * 4 - 2, unit(rng) * 4 - 2};
      e->SetGradient(colour(rng), colour(rng), trial % 9 == 0 ? TPointF{0, 0} : d);
      const float a = unit(rng) * 6.2832f, s = 0.5f + unit(rng) * 4;
      e->SetTransform({unit(rng) * 64, unit(rng) * 48}, {s * std::cos(a), s * std::sin(a)},
                      {-s * std::sin(a), s * std::cos(a)});
      TOwned<TEffDIB> expected(New<TEffDIB>(TargetWidth, TargetHeight));
      RandomFill(rng, *expected);
      std::memcpy(surface->DIB()->Bits(), expected->Bits(), static_cast<size_t>(expected->Stride()) * TargetHeight);
      for (int32_t band = 0; band < 6; ++band) {
        if (trial % 2 == 0) {
          FillRun(v, *e, *surface->DIB(), band, 0, 64);
        } else {
          for (int32_t row = 0; row < 8; ++row) FillRun(v, *e, *surface->DIB(), band, 0, 64, row);
        }
        affinn_model::Fill(v, *e, *expected, band, 0, 64);
      }
      ASSERT_TRUE(SameDIB(*surface->DIB(), *expected)) << "variant " << static_cast<int>(v) << " trial " << trial;
    }
}

TEST(AffinnLoops, BlendDividesBy256) {
  EXPECT_EQ(BlendChannel(255, 0, 128), 127);
  EXPECT_EQ(BlendChannel(0, 255, 128), 127);
  EXPECT_EQ(BlendChannel(10, 10, 200), 10);
  EXPECT_EQ(BlendChannel(0, 255, 255), 254);
}

TEST(AffinnLoops, FixedPointHelpers) {
  for (double x : {0.0, 1.0, -1.0, 0.25, -0.25, 123.456, -32767.5, 1e-9})
    EXPECT_EQ(SingleToFixed64(x), SingleToFixed(x)) << x;
  EXPECT_EQ(SingleToFixed64(40000.0), int64_t{40000} * 65536);  // beyond the 32-bit range
  EXPECT_EQ(SingleToFixed64(std::nan("")), 0);
  EXPECT_EQ(CeilPlus(2.0), 2);
  EXPECT_EQ(CeilPlus(2.5), 3);
  EXPECT_EQ(CeilPlus(-2.5), -1);
  EXPECT_EQ(CeilPlus(std::nan("")), 0);
}

namespace {

struct TTexel32 {
  uint8_t B, G, R, A;
};
TTexel32 TexelOf(const TSysBitmap& b, int32_t x, int32_t y) {
  const uint8_t* p = b.ScanLine(y) + static_cast<ptrdiff_t>(x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

}  // namespace

// The four strips of a 3 x 3 picture: sizes, alphas, and the colours of the
// opaque neighbour in the transparent texels.
TEST(AffinnLoops, EdgeStripsOfBothSourceFormats) {
  for (bool alpha : {false, true}) {
    TOwned<TSysBitmap> source(CreateSysBitmap(3, 3, alpha ? A8R8G8B8 : R8G8B8));
    const int32_t bpp = source->BytesPerPixel();
    for (int32_t y = 0; y < 3; ++y)
      for (int32_t x = 0; x < 3; ++x) {
        uint8_t* p = source->ScanLine(y) + x * bpp;
        p[0] = static_cast<uint8_t>(10 * x + y);
        p[1] = static_cast<uint8_t>(100 + y);
        p[2] = static_cast<uint8_t>(200 + x);
        if (alpha) p[3] = static_cast<uint8_t>(50 + 10 * x + y);
      }
    TSysBitmap *l = nullptr, *r = nullptr, *t = nullptr, *b = nullptr;
    if (alpha) BuildEdgeStrips32(l, r, t, *source, b);
    else BuildEdgeStrips24(l, r, t, *source, b);
    TOwned<TSysBitmap> ol(l), orr(r), ot(t), ob(b);
    ASSERT_EQ(l->Width(), 2);
    ASSERT_EQ(l->Height(), 5);
    ASSERT_EQ(t->Width(), 2);
    ASSERT_EQ(t->Height(), 2);
    const auto alphaOf = [&](int32_t x, int32_t y) { return alpha ? 50 + 10 * x + y : 255; };
    for (int32_t y = 0; y < 5; ++y) {
      const int32_t sy = std::clamp(y - 1, 0, 2);
      const bool image = y >= 1 && y <= 3;
      EXPECT_EQ(TexelOf(*l, 0, y).A, 0);
      EXPECT_EQ(TexelOf(*l, 1, y).A, image ? alphaOf(0, sy) : 0) << y;
      EXPECT_EQ(TexelOf(*l, 0, y).B, sy);  // the colour of column 0
      EXPECT_EQ(TexelOf(*r, 0, y).A, image ? alphaOf(2, sy) : 0);
      EXPECT_EQ(TexelOf(*r, 1, y).A, 0);
      EXPECT_EQ(TexelOf(*r, 1, y).R, 202);
    }
    for (int32_t x = 0; x < 2; ++x) {
      EXPECT_EQ(TexelOf(*t, x, 0).A, 0);
      EXPECT_EQ(TexelOf(*t, x, 1).A, alphaOf(x, 0));
      EXPECT_EQ(TexelOf(*t, x, 0).B, 10 * x);
      EXPECT_EQ(TexelOf(*b, x, 0).A, alphaOf(x, 2));
      EXPECT_EQ(TexelOf(*b, x, 1).A, 0);
      EXPECT_EQ(TexelOf(*b, x, 1).G, 102);
    }
  }
}

// A source pixel of alpha 0 leaves the target in every alpha loop; alpha 255
// in an opaque loop writes its colour exactly.
TEST(AffinnLoops, AlphaZeroLeavesAndOpaqueAlphaReplaces) {
  for (uint8_t a : {uint8_t{0}, uint8_t{255}}) {
    TOwned<TGdiEffSurface> surface(New<TGdiEffSurface>());
    surface->SetDIB(New<TEffDIB>(8, 8));
    TOwned<TAffinn> e(New<TAffinn>());
    TSysBitmap* source = CreateSysBitmap(8, 8, A8R8G8B8);
    for (int32_t y = 0; y < 8; ++y)
      for (int32_t x = 0; x < 8; ++x) {
        uint8_t* p = source->ScanLine(y) + x * 4;
        p[0] = 11, p[1] = 22, p[2] = 33, p[3] = a;
      }
    e->SetSource(source);
    e->SetSurface(surface.Get());
    e->SetOpacity(100);
    e->SetTransform({0, 0}, {1, 0}, {0, 1});
    for (TLoopFamily f : {TLoopFamily::Nearest, TLoopFamily::CentredEdge, TLoopFamily::CorneredEdge})
      for (TLoopVariant v : {TLoopVariant::AO, TLoopVariant::AT}) {
        std::memset(surface->DIB()->Bits(), 200, static_cast<size_t>(surface->DIB()->Stride()) * 8);
        PictureLoop(f, v)(*e, *surface->DIB(), 0, 0, 8, -1);
        const uint8_t* px = surface->DIB()->Row(3) + 9;
        if (a == 0) {
          EXPECT_EQ(px[0], 200);
          EXPECT_EQ(px[2], 200);
        } else if (v == TLoopVariant::AO) {
          EXPECT_EQ(px[0], 11);
          EXPECT_EQ(px[2], 33);
        }
      }
  }
}

// A pixel centre at u = -0.25 has the integer part -1 and is not painted.
TEST(AffinnLoops, EdgeLoopsSkipPositionsLeftOfTheSource) {
  TOwned<TGdiEffSurface> surface(New<TGdiEffSurface>());
  surface->SetDIB(New<TEffDIB>(16, 8));
  TOwned<TAffinn> e(New<TAffinn>());
  std::mt19937 rng(1);
  e->SetSource(RandomPicture(rng, 4, 4, false));
  e->SetSurface(surface.Get());
  e->SetOpacity(100);
  e->SetTransform({0.75f, 0}, {1, 0}, {0, 1});  // pixel 0's centre 0.5 is u = -0.25
  std::memset(surface->DIB()->Bits(), 7, static_cast<size_t>(surface->DIB()->Stride()) * 8);
  PictureLoop(TLoopFamily::Nearest, TLoopVariant::PO)(*e, *surface->DIB(), 0, 0, 16, -1);
  EXPECT_EQ(surface->DIB()->Row(0)[0], 7);
  EXPECT_NE(std::memcmp(surface->DIB()->Row(0) + 3, "\7\7\7", 3), 0);
}

// The vector kernels of the bilinear rows write what the plain kernel writes,
// byte for byte and no byte beyond the row, over placements that zoom, turn
// and mirror, with positions at and around every fraction that flips the sign
// of a 16-bit lane, level rows and slanted ones, short runs and runs of
// hundreds of pixels that end at each place of a vector step; they stop where
// the plain one stops.
TEST(AffinnLoops, BilinearRowKernelsAgreeWithThePlainOne) {
  std::mt19937 rng(72);
  TOwned<TSysBitmap> source(CreateSysBitmap(253, 37, R8G8B8));
  for (int32_t y = 0; y < source->Height(); ++y)
    for (int32_t i = 0; i < source->Width() * 3; ++i) source->ScanLine(y)[i] = static_cast<uint8_t>(rng());
  // The extremes first, so that texels of 0 and 255 meet fractions of 0x7FFF and 0x8000.
  for (int32_t i = 0; i < 60; ++i) source->ScanLine(3)[i] = i % 2 ? 255 : 0;
  std::uniform_int_distribution<int64_t> position(0, (int64_t{250} << 16) - 1), row(0, (int64_t{35} << 16) - 1);
  std::uniform_int_distribution<int64_t> step(-0x18000, 0x18000);
  const int64_t fractions[] = {0, 1, 0x7FFF, 0x8000, 0x8001, 0xFFFF};
  // Rows that run to the source's right edge (the last columns an 8-byte read
  // may start from) and to its bottom row.
  const int64_t lastColumn = int64_t{250} << 16, lastRow = int64_t{35} << 16;
  for (const TSpanKernel kernel : {TSpanKernel::SSE2, TSpanKernel::AVX2}) {
    if (UsableSpanKernel(kernel) != kernel) continue;
    int32_t vectorPixels = 0, stopped = 0;
    for (int32_t trial = 0; trial < 6000; ++trial) {
      int64_t u = position(rng), v = row(rng);
      if (trial < 400) {
        u = (u & ~int64_t{0xFFFF}) | fractions[trial % 6];
        v = (int64_t{3} << 16) | fractions[(trial / 6) % 6];
      }
      int64_t du = trial % 5 == 0 ? 0x10000 : step(rng), dv = trial % 3 == 0 ? 0 : step(rng) / 8;
      if (trial % 7 == 1) dv = 0;
      int32_t count = 1 + static_cast<int32_t>(rng() % (trial % 2 ? 40 : 300));
      if (trial % 11 == 2) {
        // A run that meets the edge after a chosen count of pixels.
        du = 0x8000 + static_cast<int64_t>(rng() % 0x10000);
        count = 250;
        u = lastColumn - 1 - du * static_cast<int64_t>(rng() % 40) - static_cast<int64_t>(rng() % 0x100);
      } else if (trial % 11 == 4) {
        dv = 0x100 + static_cast<int64_t>(rng() % 0x800);
        v = lastRow - 1 - dv * static_cast<int64_t>(rng() % 90);
      }
      std::vector<uint8_t> plain(static_cast<size_t>(count) * 3 + 32, 0xA5), vector = plain;
      const int32_t plainDone = BilinearRow24(TSpanKernel::Plain, plain.data(), *source, u, v, du, dv, count);
      const int32_t vectorDone = BilinearRow24(kernel, vector.data(), *source, u, v, du, dv, count);
      ASSERT_EQ(vectorDone, plainDone) << "trial " << trial;
      vectorPixels += vectorDone;
      stopped += vectorDone > 0 && vectorDone < count;
      // The kernels stop before the first pixel whose reads leave the source.
      int32_t inside = 0;
      for (; inside < count; ++inside) {
        const int64_t c = (u + inside * du) >> 16, r = (v + inside * dv) >> 16;
        if (c < 0 || c > 250 || r < 0 || r > 35) break;
      }
      ASSERT_EQ(plainDone, inside) << "trial " << trial;
      ASSERT_EQ(plain, vector) << "kernel " << static_cast<int>(kernel) << " trial " << trial;
    }
    EXPECT_GT(vectorPixels, 200000);
    EXPECT_GT(stopped, 500);
  }
}
