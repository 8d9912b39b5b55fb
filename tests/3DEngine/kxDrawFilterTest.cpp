#include "kxDrawFilter.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "kxMeshCoverage.h"
#include "kxRecordingTiles.h"

namespace {

constexpr int32_t W = 64, H = 48;
const TRect Rect{0, 0, W, H};

// The mask initialised over the 64 x 48 rectangle (also its view) with a
// duration of 1000, positioned at t, drawn into a 2 x 2 grid.
std::vector<TRecordedTriangle> MaskAt(TCommonFilter* mask, float t, float softEdge, float duration = 1000) {
  mask->Init(Rect, duration, softEdge);
  mask->SetViewRect(Rect);
  mask->SetPosition(t * duration);
  auto c = TOwned<TRecordingController>(TRecordingController::Uniform(W, H, 2, 2));
  mask->BuildMesh(c.Get());
  return c->Triangles();
}

std::vector<double> CoverageAt(TCommonFilter* mask, float t, float softEdge) {
  return Coverage(MaskAt(mask, t, softEdge), W, H);
}

double At(const std::vector<double>& grid, int32_t x, int32_t y) { return grid[static_cast<size_t>(y * W + x)]; }

struct TMaskCase {
  const char* Name;
  std::function<TCommonFilter*()> Make;
  bool Reversed;
};

const TMaskCase MaskCases[] = {
    {"circle", [] { return New<TCircleFilter>(false, 0.5f, 0.5f); }, false},
    {"circle off-centre", [] { return New<TCircleFilter>(false, 0.2f, 0.9f); }, false},
    {"circle outside", [] { return New<TCircleFilter>(false, 1.5f, 0.5f); }, false},
    {"circle reversed", [] { return New<TCircleFilter>(true, 0.5f, 0.5f); }, true},
    {"hlines", [] { return New<THLines>(0.5f, 0.5f); }, false},
    {"hlines from the left", [] { return New<THLines>(0.0f, 0.5f); }, false},
    {"vlines", [] { return New<TVLines>(0.5f, 0.3f); }, false},
    {"rhomb", [] { return New<TRhombFilter>(0.5f, 0.5f); }, false},
    {"square", [] { return New<TSquareFilter>(0.5f, 0.5f); }, false},
    {"diag 8/1", [] { return TDiagLines::CreateFor(8, 1); }, true},
    {"diag 8/2", [] { return TDiagLines::CreateFor(8, 2); }, false},
    {"diag 8/3", [] { return TDiagLines::CreateFor(8, 3); }, true},
    {"diag 8/4", [] { return TDiagLines::CreateFor(8, 4); }, false},
    {"diag 10/1", [] { return TDiagLines::CreateFor(10, 1); }, false},
    {"diag 10/2", [] { return TDiagLines::CreateFor(10, 2); }, false},
    {"diag 10/3", [] { return TDiagLines::CreateFor(10, 3); }, false},
    {"diag 10/4", [] { return TDiagLines::CreateFor(10, 4); }, false},
};

// Normal masks open from nothing to the whole rectangle, reversed ones close.
TEST(TCommonFilter, MasksOpenFromNothingToEverythingAndReversedOnesClose) {
  for (const TMaskCase& m : MaskCases)
    for (float soft : {0.0f, 12.0f}) {
      SCOPED_TRACE(std::string(m.Name) + " soft " + std::to_string(soft));
      TOwned<TCommonFilter> mask(m.Make());
      EXPECT_EQ(mask->Reversed(), m.Reversed);
      const std::vector<double> start = CoverageAt(mask.Get(), 0, soft), end = CoverageAt(mask.Get(), 1, soft);
      const std::vector<double>& open = m.Reversed ? start : end;
      const std::vector<double>& closed = m.Reversed ? end : start;
      for (size_t i = 0; i < open.size(); ++i) {
        ASSERT_NEAR(open[i], 255, 1e-3) << "pixel " << i % W << "," << i / W;
        ASSERT_LE(closed[i], 0) << "pixel " << i % W << "," << i / W;
      }
    }
}

// Records the bands a mask emits.
class TBandProbe : public THLines {
public:
  TBandProbe() : THLines(0.5f, 0.5f) {}
  struct TBand {
    int32_t Index;
    float D0, D1, A0, A1;
  };
  std::vector<TBand> Bands;

protected:
  void EmitBand(int32_t index, float d0, float d1, float a0, float a1) override {
    Bands.push_back({index, d0, d1, a0, a1});
    THLines::EmitBand(index, d0, d1, a0, a1);
  }
};

TEST(TCommonFilter, NoSoftEdgeGivesOneOpaqueBandAndTheFinalOne) {
  TOwned<TBandProbe> probe(New<TBandProbe>());
  MaskAt(probe.Get(), 0.5f, 0);
  ASSERT_EQ(probe->Bands.size(), 2u);
  const float f = 0.5f * probe->Radius();
  EXPECT_EQ(probe->Bands[0].Index, -1);
  EXPECT_EQ(probe->Bands[0].D1, f);
  EXPECT_EQ(probe->Bands[0].A0, 255);
  EXPECT_EQ(probe->Bands[1].Index, 0);
  EXPECT_EQ(probe->Bands[1].D0, f);
  EXPECT_EQ(probe->Bands[1].D1, f);
  EXPECT_EQ(probe->Bands[1].A1, 0);
  // A soft edge wider than the front: the first band starts at the centre with
  // the curve's value there; at most 15 bands, none of 2 pixels or less but the last.
  probe->Bands.clear();
  MaskAt(probe.Get(), 0.05f, 40);
  ASSERT_FALSE(probe->Bands.empty());
  EXPECT_EQ(probe->Bands[0].Index, 0);
  EXPECT_EQ(probe->Bands[0].D0, 0);
  EXPECT_GT(probe->Bands[0].A0, 0);
  EXPECT_LT(probe->Bands[0].A0, 255);
  EXPECT_LE(probe->Bands.size(), 15u);
  for (size_t i = 0; i + 1 < probe->Bands.size(); ++i) EXPECT_GT(probe->Bands[i].D1 - probe->Bands[i].D0, 2);
  // Masks other than the circle (whose zero-width ring has slivers between
  // chords) show only opaque pixels without a soft edge.
  for (const TMaskCase& m : MaskCases) {
    if (std::string(m.Name).starts_with("circle")) continue;
    SCOPED_TRACE(m.Name);
    TOwned<TCommonFilter> mask(m.Make());
    for (double v : CoverageAt(mask.Get(), 0.4f, 0)) EXPECT_TRUE(std::fabs(v - 255) < 1e-3 || v == -1) << v;
  }
}

TEST(TSoftEdge, TableRows) {
  const TSoftEdgeTable table = BuildSoftEdgeTable();
  const struct {
    size_t I;
    float P, C;
  } rows[] = {{0, 0, 0},
              {1, 18.214285f, 2.591876f},
              {7, 127.49999f, 127.00194f},
              {8, 145.71428f, 161.69243f},
              {13, 236.78571f, 252.40813f},
              {14, 254.99998f, 255.0f}};
  for (const auto& r : rows) {
    EXPECT_FLOAT_EQ(table.P[r.I], r.P) << r.I;
    EXPECT_FLOAT_EQ(table.C[r.I], r.C) << r.I;
  }
  EXPECT_LT(table.P[7], 127.5f);  // takes the first branch of the curve
}

// With a soft edge of 255 pixels every band is wider than 2 pixels, so the
// alpha at inner + p[k] is 255 - c[k] exactly, and linear between.
TEST(TSoftEdge, BandsFollowTheCurve) {
  const TSoftEdgeTable table = BuildSoftEdgeTable();
  TOwned<THLines> lines(New<THLines>(0.0f, 0.5f));
  lines->Init(TRect{0, 0, 1000, 48}, 1000, 255);
  lines->SetViewRect(TRect{0, 0, 1000, 48});
  lines->SetPosition(600);  // front at 0.6 x (1000 + 255) = 753, inside from 498
  auto c = TOwned<TRecordingController>(TRecordingController::Uniform(1000, 48, 3, 2));
  lines->BuildMesh(c.Get());
  const float outer = 0.6f * 1255, inner = outer - 255;
  const auto alphaAt = [&](double x) -> double {
    for (const TRecordedTriangle& t : c->Triangles())
      if (auto z = ZInside(t.Destination, x, 10)) return *z;
    return -1;
  };
  for (size_t k = 0; k < table.P.size(); ++k) EXPECT_NEAR(alphaAt(inner + table.P[k]), 255 - table.C[k], 0.01) << k;
  EXPECT_NEAR(alphaAt(inner + (table.P[3] + table.P[4]) / 2), 255 - (table.C[3] + table.C[4]) / 2, 0.01);
  EXPECT_NEAR(alphaAt(inner - 100), 255, 1e-3);
  EXPECT_EQ(alphaAt(outer + 2), -1);
}

TEST(TCircleFilter, CentreOutsideTheRectangleUses256SegmentsAndArrivesLate) {
  TOwned<TCircleFilter> inside(New<TCircleFilter>(false, 0.5f, 0.5f));
  inside->Init(Rect, 1000, 0);
  EXPECT_EQ(inside->SegmentCount(), 128);
  TOwned<TCircleFilter> outside(New<TCircleFilter>(false, 2.0f, 0.5f));  // 64 pixels right of the rectangle
  // Its bands start at the nearest point: early on only the right edge changes.
  const std::vector<double> early = CoverageAt(outside.Get(), 0.02f, 0);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W - 2; ++x) EXPECT_EQ(At(early, x, y), -1) << x << "," << y;
  EXPECT_EQ(outside->SegmentCount(), 256);
  // Its front travels from the nearest point (64 away) to the farthest corner.
  EXPECT_NEAR(outside->Radius(), std::hypot(128.0f, 24.0f) - 64, 1e-3);
  const std::vector<double> g = CoverageAt(outside.Get(), 0.5f, 0);
  EXPECT_NEAR(At(g, W - 1, H / 2), 255, 1e-3);
  EXPECT_EQ(At(g, 0, H / 2), -1);
}

TEST(THLines, OpensFromTheCentreLine) {
  TOwned<THLines> left(New<THLines>(0.0f, 0.5f)), right(New<THLines>(1.0f, 0.5f));
  const std::vector<double> l = CoverageAt(left.Get(), 0.5f, 0), r = CoverageAt(right.Get(), 0.5f, 0);
  EXPECT_NEAR(At(l, 2, 10), 255, 1e-3);
  EXPECT_EQ(At(l, W - 3, 10), -1);
  EXPECT_EQ(At(r, 2, 10), -1);
  EXPECT_NEAR(At(r, W - 3, 10), 255, 1e-3);
}

TEST(TDiagLines, ModesAndVariants) {
  const struct {
    int32_t Type, Variant;
    uint8_t Mode;
    bool Flip, Reversed;
  } table[] = {{8, 1, 1, false, true},  {8, 2, 1, false, false}, {8, 3, 1, true, true},  {8, 4, 1, true, false},
               {10, 1, 0, false, false}, {10, 2, 2, false, false}, {10, 3, 0, true, false}, {10, 4, 2, true, false}};
  for (const auto& row : table) {
    TOwned<TDiagLines> d(TDiagLines::CreateFor(row.Type, row.Variant));
    EXPECT_EQ(d->Mode(), row.Mode) << row.Type << "/" << row.Variant;
    EXPECT_EQ(d->Flip(), row.Flip) << row.Type << "/" << row.Variant;
    EXPECT_EQ(d->Reversed(), row.Reversed) << row.Type << "/" << row.Variant;
  }
  // Which corner a quarter of the way through has reached: mode 0 the top
  // left, mode 2 the bottom right, flipped the bottom left and top right; mode
  // 1 the middle diagonal and neither corner.
  const auto covered = [](int32_t type, int32_t variant, int32_t x, int32_t y) {
    TOwned<TDiagLines> d(TDiagLines::CreateFor(type, variant));
    return At(CoverageAt(d.Get(), 0.25f, 0), x, y) > 254.999;
  };
  EXPECT_TRUE(covered(10, 1, 1, 1));
  EXPECT_FALSE(covered(10, 1, W - 2, H - 2));
  EXPECT_TRUE(covered(10, 2, W - 2, H - 2));
  EXPECT_FALSE(covered(10, 2, 1, 1));
  EXPECT_TRUE(covered(10, 3, 1, H - 2));
  EXPECT_FALSE(covered(10, 3, W - 2, 1));
  EXPECT_TRUE(covered(10, 4, W - 2, 1));
  EXPECT_TRUE(covered(8, 2, W / 2, H / 2));
  EXPECT_FALSE(covered(8, 2, 1, 1));
  EXPECT_FALSE(covered(8, 2, W - 2, H - 2));
  // Reversed: closes from the corners toward the middle.
  EXPECT_TRUE(covered(8, 1, W / 2, H / 2));
  EXPECT_FALSE(covered(8, 1, 1, 1));
  EXPECT_FALSE(covered(8, 1, W - 2, H - 2));
}

TEST(TDrawFilter, PositionDurationAndSoftEdgeAreKeptInRange) {
  TOwned<TCircleFilter> m(New<TCircleFilter>(false, 0.5f, 0.5f));
  m->Init(Rect, 1000, -3);
  EXPECT_EQ(m->SoftEdge(), 0);
  m->Init(Rect, 1000, std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(m->SoftEdge(), 0);
  const struct {
    float In, Stored;
  } positions[] = {{-5, 0}, {std::numeric_limits<float>::quiet_NaN(), 0}, {400, 400}, {2000, 1000}};
  for (const auto& p : positions) {
    m->SetPosition(p.In);
    EXPECT_EQ(m->Position(), p.Stored) << p.In;
  }
  // A duration that is no number keeps t at 0, whatever the position.
  m->Init(Rect, std::numeric_limits<float>::infinity(), 0);
  m->SetPosition(std::numeric_limits<float>::infinity());
  EXPECT_EQ(m->T(), 0);
  // A duration of 0 keeps the mask shut.
  EXPECT_TRUE(MaskAt(m.Get(), 1, 0, 0).empty());
  m->BuildMesh(nullptr);
}

TEST(TCommonFilter, PointsAreMappedOntoTheViewRectangle) {
  TOwned<THLines> m(New<THLines>(0.5f, 0.5f));
  m->Init(TRect{100, 100, 164, 148}, 1000, 0);
  m->SetViewRect(TRect{0, 0, 128, 96});  // twice the size, at the origin
  m->SetPosition(1000);
  auto c = TOwned<TRecordingController>(TRecordingController::Uniform(128, 96, 1, 1));
  m->BuildMesh(c.Get());
  const std::vector<double> g = Coverage(c->Triangles(), 128, 96);
  for (double v : g) ASSERT_NEAR(v, 255, 1e-3);
}

}  // namespace
