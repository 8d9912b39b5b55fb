// The sprite intervals, the sprite frame and the button's picture width
// against models written from their descriptions, over many random inputs.
// The interval model splits the text as written out (a comma appended, items
// up to their comma); the frame model walks the frames one by one, summing
// their intervals over the repetitions, where the code finds the repetition
// by division.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "kxZelImage.h"
#include "kxZelObjects4.h"

namespace {

using TRng = std::mt19937;

int32_t Pick(TRng& rng, int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); }

// --- Intervals ---------------------------------------------------------------------

// A decimal integer with an optional sign after blanks and tabs; nothing else.
std::optional<int64_t> ModelItem(const std::u16string& item) {
  size_t i = item.find_first_not_of(u" \t");
  if (i == std::u16string::npos) return std::nullopt;
  int sign = 1;
  if (item[i] == u'+' || item[i] == u'-') sign = item[i++] == u'-' ? -1 : 1;
  if (i == item.size() || item.size() - i > 12) return std::nullopt;
  int64_t v = 0;
  for (; i < item.size(); ++i) {
    if (item[i] < u'0' || item[i] > u'9') return std::nullopt;
    v = v * 10 + (item[i] - u'0');
  }
  v *= sign;
  if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
  return v;
}

std::vector<int32_t> ModelIntervals(const std::u16string& text, int32_t count) {
  std::vector<std::u16string> items;
  std::u16string item;
  for (char16_t c : text + u",") {
    if (c == u',') {
      items.push_back(item);
      item.clear();
    } else {
      item += c;
    }
  }
  std::vector<int32_t> out;
  for (int32_t k = 0; k < count && k < static_cast<int32_t>(items.size()); ++k) {
    const std::optional<int64_t> v = ModelItem(items[static_cast<size_t>(k)]);
    if (!v) return std::vector<int32_t>(static_cast<size_t>(count), 100);
    out.push_back(static_cast<int32_t>(*v));
  }
  while (static_cast<int32_t>(out.size()) < count) out.push_back(out.back());
  return out;
}

std::u16string RandomIntervalText(TRng& rng) {
  static const char16_t* const pieces[] = {u"0",  u"1",   u"7",  u"100", u"-5", u"+3", u" ",  u"\t", u",",
                                           u",", u"x",   u"9999999999", u"2147483647", u"-2147483648",
                                           u"2147483648", u"-", u"+", u"  12"};
  std::u16string text;
  for (int32_t k = Pick(rng, 0, 8); k > 0; --k) text += pieces[Pick(rng, 0, std::size(pieces) - 1)];
  return text;
}

TEST(ZelImageModels, IntervalTextsReadAsTheModel) {
  TRng rng(4952);
  for (int run = 0; run < 20000; ++run) {
    const std::u16string text = RandomIntervalText(rng);
    const int32_t count = Pick(rng, 1, 6);
    ASSERT_EQ(ParseAnimIntervals(WideString(text), count), ModelIntervals(text, count))
        << std::string(text.begin(), text.end()) << " count " << count;
  }
}

// --- Sprite frames -----------------------------------------------------------------

// The frames walked one by one from the start, as described: the first frame
// whose running sum reaches x; after the last frame the next repetition; with
// RepCount the last frame once that many repetitions are done.
int32_t ModelFrame(const std::vector<int32_t>& intervals, int32_t repCount, double x) {
  if (x < 0) x = 0;
  double sum = 0;
  for (int64_t repetition = 0;; ++repetition) {
    for (size_t i = 0; i < intervals.size(); ++i) {
      sum += intervals[i];
      if (sum >= x) return static_cast<int32_t>(i);
    }
    if (repCount > 0 && repetition + 1 >= repCount) return static_cast<int32_t>(intervals.size()) - 1;
  }
}

TEST(ZelImageModels, SpriteFramesFollowTheWalkThroughTheFrames) {
  TRng rng(52);
  for (int run = 0; run < 3000; ++run) {
    TImageAnimationParams a;
    a.Columns = Pick(rng, 1, 4);
    a.Rows = Pick(rng, 1, 3);
    a.Count = Pick(rng, 1, 14);
    a.RepCount = Pick(rng, -1, 4);
    const int32_t n = AnimationFrameCount(a);
    a.Intervals.clear();
    for (int32_t k = 0; k < n; ++k) a.Intervals.push_back(Pick(rng, 0, 5) == 0 ? 0 : Pick(rng, 1, 300));
    int64_t cycle = 0;
    for (int32_t v : a.Intervals) cycle += v;
    if (cycle == 0) {
      EXPECT_EQ(AnimationFrameAt(a, Pick(rng, 0, 1000)), 0);
      continue;
    }
    for (int probe = 0; probe < 40; ++probe) {
      // Whole and half milliseconds, with the ends of the intervals among them.
      const double x = Pick(rng, -100, static_cast<int32_t>(cycle) * 6) + (Pick(rng, 0, 3) == 0 ? 0.5 : 0.0);
      ASSERT_EQ(AnimationFrameAt(a, x), ModelFrame(a.Intervals, a.RepCount, x))
          << "run " << run << " x " << x << " reps " << a.RepCount;
    }
  }
}

// --- Button width --------------------------------------------------------------------

// Rounding to the nearest integer, halves to even, as the show's tool rounds.
double Nearest(double v) { return std::nearbyint(v); }

TEST(ZelImageModels, ButtonPictureWidthFollowsTheFormula) {
  TRng rng(160);
  for (int run = 0; run < 100000; ++run) {
    const int32_t h = Pick(rng, 1, 120);
    // Quarter steps, so that halves meet the rounding.
    const double margin = Pick(rng, -40, 400) / 4.0, minWidth = Pick(rng, 0, 1600) / 4.0;
    const double offsetX = Pick(rng, 0, 800) / 4.0, aspect = Pick(rng, 1, 80) / 8.0;
    const double expected =
        std::max<double>(h, std::max(Nearest(h * minWidth / 100), Nearest((h - Nearest(margin * h / 100)) * aspect + h * offsetX / 100)));
    ASSERT_EQ(ButtonPictureWidth(h, margin, aspect, minWidth, offsetX), static_cast<int32_t>(expected))
        << h << " " << margin << " " << aspect << " " << minWidth << " " << offsetX;
  }
}

}  // namespace
