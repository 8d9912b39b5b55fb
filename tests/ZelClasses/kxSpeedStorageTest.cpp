/*
 * Checks the speed curve: a list of key times, and intervals that join two keys by index and carry
 * an X and a Y. Curves come mainly from text, are changed with AddKey and DeleteKey, and are read
 * back as plain lists. An edit of the keys shifts the indexes behind it, so both lists are
 * compared after each one. Text written by ToText must read back as the same curve, while refused
 * text leaves the single key 0.
 */
#include <gtest/gtest.h>

#include <random>

#include "kxSpeedStorage.h"

namespace {

std::vector<int32_t> Keys(const TSpeedStorage& c) {
  std::vector<int32_t> keys;
  for (int32_t k = 0; k < c.KeyCount(); k++) keys.push_back(c.KeyTime(k));
  return keys;
}

// A plain copy of an interval whose doubles compare exactly, so a value that only nearly survives
// a round trip fails.
struct TIv {
  int32_t From, To;
  double X, Y;
  bool operator==(const TIv&) const = default;
};

std::vector<TIv> Intervals(const TSpeedStorage& c) {
  std::vector<TIv> out;
  for (int32_t n = 0; n < c.IntervalCount(); n++) {
    const TInterval& i = c.GetInterval(n);
    out.push_back({i.FromIndex, i.ToIndex, i.X, i.Y});
  }
  return out;
}

// The curve starts with one key at time 0, which is also what the tests expect after refused text.
TSpeedStorage Curve(std::u16string_view text) {
  TSpeedStorage c(0);
  c.FromText(text);
  return c;
}

TEST(TSpeedStorage, FromText) {
  struct TCase {
    const char16_t* Text;
    std::vector<int32_t> Keys;
    std::vector<TIv> Intervals;
    double DefaultX, DefaultY;
  };
  // The text holds the key count, the key times, the interval count, then from, to, X and Y for
  // each interval, and last the optional default X and Y. So 2;0;3000;1;0;1;0;1; means keys 0 and
  // 3000 and one interval from key 0 to key 1 with X 0 and Y 1. An interval with equal ends is
  // dropped unless the curve has just one key.
  const TCase cases[] = {
      {u"", {0}, {}, 0, 1},
      {u"2;0;3000;1;0;1;0;1;", {0, 3000}, {{0, 1, 0, 1}}, 0, 1},
      {u"2;0;3000;1;0;1;0.5;0.5", {0}, {}, 0, 1},  // the last ";" missing
      {u"10001;", {0}, {}, 0, 1},
      {u"-1;", {0}, {}, 0, 1},
      {u"1;0;1;0;0;0;1;", {0}, {{0, 0, 0, 1}}, 0, 1},  // one key: (0, 0) stays
      {u"3;0;1000;2000;1;1;1;0;1;", {0, 1000, 2000}, {}, 0, 1},
      {u"2;0;3000;1;0;1;0.25;0.75;0.1;0.9;", {0, 3000}, {{0, 1, 0.25, 0.75}}, 0.1, 0.9},
      {u"2;0;3000;1;0;1;0;1;0;1;what follows is ignored", {0, 3000}, {{0, 1, 0, 1}}, 0, 1},
      // A failure after a default was read keeps it.
      {u"2;0;3000;1;0;1;0.25;0.75;0.1;x;", {0}, {}, 0.1, 1},
      {u"2;0;abc;1;0;1;0;1;", {0}, {}, 0, 1},
      {u"2;0;3000;2;0;1;0;1;", {0}, {}, 0, 1},  // an interval short
      {u"2;0;3000;1;0;1;0,5;1;", {0}, {}, 0, 1},  // no locale's comma
      {u"0;0;", {}, {}, 0, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Text, c.Text + std::char_traits<char16_t>::length(c.Text)));
    const TSpeedStorage curve = Curve(c.Text);
    EXPECT_EQ(Keys(curve), c.Keys);
    EXPECT_EQ(Intervals(curve), c.Intervals);
    EXPECT_EQ(curve.DefaultX, c.DefaultX);
    EXPECT_EQ(curve.DefaultY, c.DefaultY);
  }
}

TEST(TSpeedStorage, ToTextForms) {
  TSpeedStorage c(0);
  c.AddKey(3000);
  EXPECT_EQ(c.ToText(), u"2;0;3000;1;0;1;0;1;0;1;");
  // The defaults are written even if the text read had none, so the result can be longer than its
  // source.
  EXPECT_EQ(Curve(u"2;0;3000;1;0;1;0.25;0.75;").ToText(), u"2;0;3000;1;0;1;0.25;0.75;0;1;");
  EXPECT_EQ(Curve(u"3;-500;0;7;0;").ToText(), u"3;-500;0;7;0;0;1;");
}

TEST(TSpeedStorage, ShortDecimalsRoundTrip) {
  for (double x : {0.0, 0.1, 0.2, 0.25, 0.3, 1.0 / 3, 0.123456789, 0.00001, 0.9999999, 1.0}) {
    TSpeedStorage c(0);
    // Later checks compare with what c made of these digits, not with x: a third cut to 16 digits
    // need not be the same double.
    c.FromText(u"2;0;1000;1;0;1;" + FloatToStrW(x, 16) + u";" + FloatToStrW(1 - x, 16) + u";" +
               FloatToStrW(x / 2, 16) + u";0.5;");
    const WideString text = c.ToText();
    const TSpeedStorage back = Curve(text);
    EXPECT_EQ(Keys(back), Keys(c)) << x;
    EXPECT_EQ(Intervals(back), Intervals(c)) << x;
    EXPECT_EQ(back.DefaultX, c.DefaultX) << x;
    EXPECT_EQ(back.DefaultY, 0.5) << x;
    EXPECT_EQ(back.ToText(), text);
  }
  // Written in decimals: 0.1 stays 0.1 (no binary tail in the text).
  EXPECT_EQ(Curve(u"2;0;1000;1;0;1;0.1;0.9;").ToText(), u"2;0;1000;1;0;1;0.1;0.9;0;1;");
}

TEST(TSpeedStorage, AddKey) {
  TSpeedStorage c(0);
  c.AddKey(3000);  // the second key makes the interval
  EXPECT_EQ(Intervals(c), (std::vector<TIv>{{0, 1, 0, 1}}));
  // 1500 takes index 1 and pushes 3000 to index 2, so the interval's end moves from 1 to 2; it is
  // stretched, not split.
  c.AddKey(1500);
  EXPECT_EQ(Keys(c), (std::vector<int32_t>{0, 1500, 3000}));
  EXPECT_EQ(Intervals(c), (std::vector<TIv>{{0, 2, 0, 1}}));

  struct TCase {
    const char16_t* Text;
    int32_t Time;
    std::vector<int32_t> Keys;
    std::vector<TIv> Intervals;
  };
  // A new key goes behind one of equal time: the second 1000 lands at index 2, so interval 0 to 1
  // stays and 1 to 2 becomes 1 to 3.
  const TCase cases[] = {
      {u"2;0;3000;1;0;1;0;1;", -500, {-500, 0, 3000}, {{0, 2, 0, 1}}},  // in front
      {u"2;0;3000;1;0;1;0;1;", 5000, {0, 3000, 5000}, {{0, 2, 0, 1}}},  // at the end
      {u"3;0;1000;2000;2;0;1;0;1;1;2;0.2;0.8;", 1000, {0, 1000, 1000, 2000}, {{0, 1, 0, 1}, {1, 3, 0.2, 0.8}}},  // the interval holding it grows
      {u"2;0;3000;0;", 5000, {0, 3000, 5000}, {}},  // keys without intervals get none
      {u"2;0;3000;0;", 1000, {0, 1000, 3000}, {}},
      {u"0;0;", 700, {700}, {}},
  };
  for (const TCase& t : cases) {
    TSpeedStorage curve = Curve(t.Text);
    curve.AddKey(t.Time);
    EXPECT_EQ(Keys(curve), t.Keys) << t.Time;
    EXPECT_EQ(Intervals(curve), t.Intervals) << t.Time;
  }
}

TEST(TSpeedStorage, DeleteKeyCases) {
  struct TCase {
    const char* Name;
    const char16_t* Text;
    int32_t Time;
    std::vector<int32_t> Keys;
    std::vector<TIv> Intervals;
  };
  // The cases go by which intervals touch the key. In case 1 the end steps back one key, 0 to 2
  // becoming 0 to 1; an interval 0 to 1 would shrink to nothing and is removed. In case 3 the left
  // interval keeps its X and Y and takes over the right one's end, giving 0 to 2, which becomes 0
  // to 1 once the indexes close up.
  const TCase cases[] = {
      {"1 only an interval ends there", u"3;0;1000;2000;1;0;2;0.1;0.9;", 2000, {0, 1000}, {{0, 1, 0.1, 0.9}}},
      {"1, emptied", u"2;0;1000;1;0;1;0;1;", 1000, {0}, {}},
      {"2 only an interval starts there", u"3;0;1000;2000;1;0;2;0;1;", 0, {1000, 2000}, {{0, 1, 0, 1}}},
      {"2, emptied", u"2;0;1000;1;0;1;0;1;", 0, {1000}, {}},
      {"3 both: they join", u"3;0;1000;2000;2;0;1;0.2;0.8;1;2;0.3;0.7;", 1000, {0, 2000}, {{0, 1, 0.2, 0.8}}},
      {"4 neither: the middle key", u"3;0;1500;3000;1;0;2;0;1;", 1500, {0, 3000}, {{0, 1, 0, 1}}},
      {"4 with later intervals", u"4;0;1000;2000;3000;2;0;2;0;1;2;3;0.5;0.5;", 1000, {0, 2000, 3000},
       {{0, 1, 0, 1}, {1, 2, 0.5, 0.5}}},
      {"one key: nothing", u"1;5;0;", 5, {5}, {}},
  };
  for (const TCase& t : cases) {
    TSpeedStorage curve = Curve(t.Text);
    curve.DeleteKey(t.Time);
    EXPECT_EQ(Keys(curve), t.Keys) << t.Name;
    EXPECT_EQ(Intervals(curve), t.Intervals) << t.Name;
  }
  TSpeedStorage curve = Curve(u"2;0;1000;1;0;1;0;1;");
  // No key lies at 500; the call throws rather than take the nearest one.
  EXPECT_THROW(curve.DeleteKey(500), EAbort);
}

TEST(TSpeedStorage, SetKeyTimesChecksTheCount) {
  TSpeedStorage c = Curve(u"2;0;1000;1;0;1;0;1;");
  const int32_t times[] = {10, 20};
  c.SetKeyTimes(times);
  EXPECT_EQ(Keys(c), (std::vector<int32_t>{10, 20}));
  // Intervals name keys by index, so the number of keys may not change here: one time for two keys
  // throws.
  EXPECT_THROW(c.SetKeyTimes(std::span(times, 1)), EAbort);
}

// A curve fits if it has exactly the given number of keys and each interval runs forward within
// them: 0 <= from < to < count. With 3 keys the last valid index is 2.
TEST(TSpeedStorage, FitsKeyCount) {
  EXPECT_TRUE(Curve(u"3;0;1;2;2;0;1;0;1;1;2;0;1;").FitsKeyCount(3));
  EXPECT_FALSE(Curve(u"3;0;1;2;2;0;1;0;1;1;2;0;1;").FitsKeyCount(4));  // another key count
  EXPECT_FALSE(Curve(u"3;0;1;2;1;2;1;0;1;").FitsKeyCount(3));          // backwards
  EXPECT_FALSE(Curve(u"3;0;1;2;1;-1;1;0;1;").FitsKeyCount(3));         // a negative index
  EXPECT_FALSE(Curve(u"3;0;1;2;1;0;3;0;1;").FitsKeyCount(3));          // one past the last key
  EXPECT_FALSE(Curve(u"1;0;1;0;0;0;1;").FitsKeyCount(1));              // (0, 0) names no interval
  EXPECT_TRUE(Curve(u"1;0;0;").FitsKeyCount(1));
}

// Curves read from any text stand every operation: indexes at the ends of the
// integer range, keys out of order, fractions beyond 0..1 (UBSan watches the
// index arithmetic).
TEST(TSpeedStorage, HostileCurvesStandEveryOperation) {
  const char16_t* texts[] = {
      u"2;0;1;1;2147483647;-2147483648;0;1;",
      u"3;5000;0;-7;2;-2147483648;2147483647;1e300;-1e300;2147483647;2147483647;0;1;",
      u"2;2147483647;-2147483648;1;0;1;5;-5;",
      u"4;1;1;1;1;3;0;1;0;1;0;1;0;1;0;1;0;1;",
  };
  // The fixed seed repeats the same steps on every run, so a failure can be reproduced.
  std::mt19937 random(7);
  for (const char16_t* text : texts) {
    TSpeedStorage c = Curve(text);
    for (int32_t step = 0; step < 50; step++) {
      // The time is taken from an existing key, since an unknown one throws. With fewer than two
      // keys a key is added instead.
      if (random() % 2 && c.KeyCount() >= 2) {
        c.DeleteKey(c.KeyTime(static_cast<int32_t>(random() % c.KeyCount())));
      } else {
        // The cast makes about half of the times negative, so keys are also added in front.
        c.AddKey(static_cast<int32_t>(random()));
      }
    }
    const WideString written = c.ToText();
    // Whatever the edits left must be accepted on reading and written again without a change.
    EXPECT_EQ(Curve(written).ToText(), written);
  }
}

}  // namespace
