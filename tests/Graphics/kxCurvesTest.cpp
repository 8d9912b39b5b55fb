/*
 * Checks that tone curves loaded from presets or from a point stream give the right 256-entry
 * table, and that bad input leaves a defined state. PointList builds the stream bytes, Load feeds
 * them to a curve, and ExpectIdentity recognises the straight line that a failed load must leave
 * behind. A refused stream resets the curve, whereas a bad preset index keeps it.
 */
#include <gtest/gtest.h>

#include <vector>

#include "ContourPresets.h"
#include "kxCurves.h"

namespace {

// A point list in the stream format.
AnsiString PointList(int32_t count, const std::vector<TPoint>& points) {
  // The count and each coordinate take two bytes, high byte first, so 256 is written as 1, 0. The
  // count is separate from the points so that a list can claim more points than it holds.
  AnsiString s;
  s += static_cast<char>(count >> 8);
  s += static_cast<char>(count);
  for (const TPoint& p : points) {
    s += static_cast<char>(p.X >> 8);
    s += static_cast<char>(p.X);
    s += static_cast<char>(p.Y >> 8);
    s += static_cast<char>(p.Y);
  }
  return s;
}

bool Load(TCurvesData& curve, const AnsiString& bytes) {
  TOwned<TStringStream> s(New<TStringStream>(bytes));
  return curve.LoadFromStream(*s);
}

void ExpectIdentity(const TCurvesData& curve) {
  // ASSERT_EQ returns from this helper only; the calling test carries on.
  for (int32_t i = 0; i < 256; ++i) ASSERT_EQ(curve.GetValue(i), i) << i;
  EXPECT_EQ(curve.FirstPoint(), (TPoint{0, 0}));
  EXPECT_EQ(curve.LastPoint(), (TPoint{255, 255}));
  EXPECT_TRUE(curve.MiddlePoints().empty());
}

TEST(TCurvesData, LinearPresetIsTheIdentity) {
  TCurvesData curve;
  // Another preset is loaded first, so the identity must come from loading preset 0 and not from
  // the curve's initial state.
  curve.LoadPreset(1);
  curve.LoadPreset(0);
  EXPECT_EQ(curve.PresetName(), "Linear");
  EXPECT_EQ(curve.PresetIndex(), 0);
  ExpectIdentity(curve);
}

TEST(TCurvesData, ConePeaksInTheMiddle) {
  TCurvesData curve;
  curve.LoadPreset(1);
  EXPECT_EQ(curve.PresetName(), "Cone");
  EXPECT_EQ(curve.GetValue(128), 255);
  EXPECT_EQ(curve.GetValue(0), 0);
  EXPECT_EQ(curve.GetValue(255), 0);
  EXPECT_GT(curve.GetValue(64), 100);
  EXPECT_GT(curve.GetValue(192), 100);
}

TEST(TCurvesData, EveryPresetLoadsItsNameAndPoints) {
  const char* names[] = {"Linear", "Cone", "Cone - Inverted", "Cove - Deep", "Cove - Shallow",
                         "Gaussian", "Half Round", "Ring", "Ring - Double", "Tooth"};
  TCurvesData curve;
  for (int32_t i = 0; i < ContourPresetCount; ++i) {
    curve.LoadPreset(i);
    EXPECT_EQ(curve.PresetName(), names[i]);
    // The table has to pass through the last point itself, whatever the preset's shape.
    EXPECT_EQ(curve.GetValue(curve.LastPoint().X), curve.LastPoint().Y);
  }
  curve.LoadPreset(9);
  EXPECT_EQ(curve.MiddlePoints().size(), 3u);
  EXPECT_EQ(curve.GetValue(128), 1);
  EXPECT_EQ(curve.GetValue(64), 127);
}

TEST(TCurvesData, InvalidPresetIndexKeepsTheCurve) {
  TCurvesData curve;
  curve.LoadPreset(1);
  for (int32_t index : {-1, 10, 1000}) {
    // The index and name are cleared but the table stays, so 128 still gives the Cone's 255 after
    // each bad index.
    curve.LoadPreset(index);
    EXPECT_EQ(curve.PresetIndex(), -1);
    EXPECT_EQ(curve.PresetName(), "");
    EXPECT_EQ(curve.GetValue(128), 255);
  }
}

TEST(TCurvesData, BadPointListsResetToTheIdentity) {
  const AnsiString cases[] = {
      PointList(1, {{0, 0}}),
      PointList(256, {{0, 0}, {255, 255}}),
      PointList(0, {}),
      PointList(3, {{0, 0}, {128, 256}, {255, 0}}),  // coordinate beyond 255
      PointList(3, {{0, 0}, {128, 255}}),             // truncated
      AnsiString(1, '\0'),
  };
  for (const AnsiString& bytes : cases) {
    TCurvesData curve;
    // Starting from the Cone proves that the failed load itself resets the curve.
    curve.LoadPreset(1);
    EXPECT_FALSE(Load(curve, bytes));
    ExpectIdentity(curve);
  }
}

TEST(TCurvesData, MiddlePointsWithTheSameXAreSkipped) {
  TCurvesData a, b;
  ASSERT_TRUE(Load(a, PointList(4, {{0, 0}, {100, 200}, {100, 20}, {255, 255}})));
  ASSERT_TRUE(Load(b, PointList(3, {{0, 0}, {100, 200}, {255, 255}})));
  // At X = 100 the first point wins, giving 200 and not 20. The repeated point is left out of the
  // table only: MiddlePoints still returns both.
  EXPECT_EQ(a.Table(), b.Table());
  EXPECT_EQ(a.GetValue(100), 200);
  EXPECT_EQ(a.MiddlePoints().size(), 2u);
}

TEST(TCurvesData, EndsBeyondTheFirstAndLastPointAreFlat) {
  TCurvesData curve;
  ASSERT_TRUE(Load(curve, PointList(2, {{40, 10}, {200, 250}})));
  for (int32_t i = 0; i < 40; ++i) EXPECT_EQ(curve.GetValue(i), 10) << i;
  for (int32_t i = 200; i < 256; ++i) EXPECT_EQ(curve.GetValue(i), 250) << i;
  // Halfway between X 40 and 200 the line reaches 10 + 240 * 80 / 160 = 130.
  EXPECT_NEAR(curve.GetValue(120), 130, 1);  // on the line between the ends, up to rounding
}

TEST(ReadPresetName, LengthsOutsideTheRangeGiveNoName) {
  for (int32_t length : {0, -5, 1000000}) {
    // The length is written in the machine's own byte order with no characters after it, so a
    // reader that trusted 1000000 would run past the stream's end.
    AnsiString bytes(reinterpret_cast<const char*>(&length), 4);
    TOwned<TStringStream> s(New<TStringStream>(bytes));
    EXPECT_EQ(ReadPresetName(*s), "");
  }
}

}  // namespace
