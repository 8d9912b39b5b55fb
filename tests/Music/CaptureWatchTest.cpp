// Placing the frames of a recording in time from when its pieces arrived, against
// a model of the test environment's sink and recorder: the sink plays in real
// time and is suspended once for 50 ms; the recorder hands on pieces of 10 ms,
// each some ms after the sink played its last frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "kxCaptureWatch.h"

namespace {

constexpr double Rate = 44100;
constexpr int64_t Piece = 441;
constexpr double StallStart = 1.5, StallSeconds = 0.05;

// When the sink played frame f (s): from 0.2 s on, the frames after 1.5 s of
// sound 50 ms later.
double PlayedAt(double f) {
  const double t = 0.2 + f / Rate;
  return t <= 0.2 + StallStart ? t : t + StallSeconds;
}

// The frame played at t: the inverse of PlayedAt, standing during the stall.
double TrueFrameAt(double t) {
  const double stallAt = 0.2 + StallStart;
  if (t <= stallAt) return (t - 0.2) * Rate;
  if (t <= stallAt + StallSeconds) return StallStart * Rate;
  return (t - 0.2 - StallSeconds) * Rate;
}

std::vector<TCaptureArrival> ModelArrivals() {
  std::vector<TCaptureArrival> arrivals;
  for (int64_t k = 1; k * Piece <= 3 * 44100; ++k) {
    // Mostly a ms or two late, now and then up to 15 (the recorder's thread was not run).
    const double delayMs = k % 7 == 3 ? double(k * 37 % 16) : double(k * 13 % 3);
    arrivals.push_back({PlayedAt(double(k * Piece)) + delayMs / 1000, k * Piece});
  }
  return arrivals;
}

TEST(CaptureWatch, PlacesEveryFrameWithinAFewMsAlsoAcrossAStall) {
  const std::vector<TCaptureArrival> arrivals = ModelArrivals();
  const std::vector<double> played = PlayedTimes(arrivals, Rate, 0.3);
  for (size_t j = 1; j < played.size(); ++j) EXPECT_GE(played[j], played[j - 1]);
  // Each piece's bound comes from the soonest arrival of a piece after it: 2 ms
  // late at most here, except for the last piece before the stall, which has
  // only its own arrival (up to 15 ms late).
  double worst = 0, worstAt = 0, worstNearStall = 0;
  for (double t = 0.21; t < 0.2 + 2.9; t += 0.0007) {
    const double off = std::abs(FrameAt(arrivals, played, Rate, t) - TrueFrameAt(t)) / Rate * 1000;
    const bool nearStall = std::abs(t - (0.2 + StallStart)) < 0.02;
    if (nearStall) {
      worstNearStall = std::max(worstNearStall, off);
    } else if (off > worst) {
      worst = off;
      worstAt = t;
    }
  }
  EXPECT_LE(worst, 2.5) << "at " << worstAt << " s";
  EXPECT_LE(worstNearStall, 15.0);
}

TEST(CaptureWatch, BeforeTheFirstAndAfterTheLastArrival) {
  const std::vector<TCaptureArrival> arrivals = {{1.0, 4410}, {1.1, 8820}};
  const std::vector<double> played = PlayedTimes(arrivals, Rate, 0.3);
  EXPECT_DOUBLE_EQ(played[0], 1.0);
  EXPECT_NEAR(FrameAt(arrivals, played, Rate, 0.95), 4410 - 0.05 * Rate, 1e-6);  // its frames ran up to it
  EXPECT_EQ(FrameAt(arrivals, played, Rate, 0.8), -1);                           // before the watch
  EXPECT_NEAR(FrameAt(arrivals, played, Rate, 1.05), 8820 - 0.05 * Rate, 1e-6);  // up to the next in real time
  EXPECT_EQ(FrameAt(arrivals, played, Rate, 1.5), 8820);                         // nothing known after
  EXPECT_EQ(FrameAt({}, {}, Rate, 1.0), -1);
}

}  // namespace
