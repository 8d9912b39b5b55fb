/*
 * Keeps a speed curve as two lists: key times, and intervals that name their keys by index. Since
 * intervals hold indexes and not times, inserting or deleting a key also renumbers them, which
 * ShiftIndexes does for the indexes above a given one. The text form is written and read in the
 * same item order; the reader stops at the first item that fails, and FromText then falls back to
 * a single key at 0.
 */
#include "kxSpeedStorage.h"

#include <algorithm>

#include "kxSaturate.h"
#include "qpStringUtils.h"

TSpeedStorage::TSpeedStorage(int32_t firstKeyTime) { FKeys.push_back({firstKeyTime}); }

// The binary search needs the times in ascending order. With keys 0, 1000, 1000, 2000 a time of
// 1000 gives 3.
int32_t TSpeedStorage::InsertionIndex(int32_t time) const {
  auto after = std::upper_bound(FKeys.begin(), FKeys.end(), time,
                                [](int32_t t, const TSpeedKeyPoint& key) { return t < key.Time; });
  return static_cast<int32_t>(after - FKeys.begin());
}

void TSpeedStorage::ShiftIndexes(int32_t after, int32_t delta) {
  for (TInterval& interval : FIntervals) {
    // Indexes read from a text may be anything; they saturate rather than wrap.
    if (interval.FromIndex > after) interval.FromIndex = SaturatedSum(interval.FromIndex, delta);
    if (interval.ToIndex > after) interval.ToIndex = SaturatedSum(interval.ToIndex, delta);
  }
}

void TSpeedStorage::AddKey(int32_t time) {
  const int32_t oldCount = KeyCount();
  const int32_t b = InsertionIndex(time);
  FKeys.insert(FKeys.begin() + b, {time});
  if (oldCount == 0) return;
  if (oldCount == 1) {
    FIntervals.push_back({0, 1, DefaultX, DefaultY});
    return;
  }
  // Only indexes above 0 move, so (0,1),(1,2) becomes (0,2),(2,3): the first interval reaches back
  // to the new key.
  if (b == 0) {
    ShiftIndexes(0, 1);  // the interval at the old first key now starts at the new one
  } else if (b == KeyCount() - 1) {
    // A curve read without intervals stays without: there is no last one to widen.
    if (!FIntervals.empty()) FIntervals.back().ToIndex = b;
  } else {
    // Indexes from b up move by one, which widens the interval around the new key. With
    // (0,1),(1,2) and b = 1 the result is (0,2),(2,3).
    ShiftIndexes(b - 1, 1);
  }
}

void TSpeedStorage::DeleteKey(int32_t time) {
  // The last remaining key is kept, and a time that does not exist is then no assertion.
  if (KeyCount() < 2) return;
  auto key = std::find_if(FKeys.begin(), FKeys.end(), [time](const TSpeedKeyPoint& k) { return k.Time == time; });
  KX_ASSERT_MSG(key != FKeys.end(), "TSpeedStorage.DeleteKey: no key has that time");
  const int32_t b = static_cast<int32_t>(key - FKeys.begin());
  auto startsAt = std::find_if(FIntervals.begin(), FIntervals.end(), [b](const TInterval& i) { return i.FromIndex == b; });
  auto endsAt = std::find_if(FIntervals.begin(), FIntervals.end(), [b](const TInterval& i) { return i.ToIndex == b; });
  const bool hasC = startsAt != FIntervals.end();
  const bool hasD = endsAt != FIntervals.end();
  // Both neighbours must be found before this shift, while their indexes still name the old keys.
  // The shift changes values but not the list's size, so the iterators stay valid.
  ShiftIndexes(b, -1);
  if (hasD && !hasC) {
    endsAt->ToIndex--;
    // Deleting the last of three keys turns (1,2) into (1,1), which is empty and goes; a wider
    // (0,2) becomes (0,1) and stays.
    if (endsAt->FromIndex == endsAt->ToIndex) FIntervals.erase(endsAt);
  } else if (hasC && !hasD) {
    if (startsAt->FromIndex == startsAt->ToIndex) FIntervals.erase(startsAt);
  } else if (hasC && hasD) {
    // Deleting key 1 from (0,1),(1,2),(2,3) has by now shifted them to (0,1),(1,1),(1,2). The
    // first takes the end of the second, already shifted, and the second goes, leaving
    // (0,1),(1,2).
    endsAt->ToIndex = startsAt->ToIndex;  // d spans both and keeps its own fractions
    FIntervals.erase(startsAt);
  }
  FKeys.erase(FKeys.begin() + b);
}

void TSpeedStorage::SetKeyTimes(std::span<const int32_t> times) {
  KX_ASSERT_MSG(static_cast<int64_t>(times.size()) == KeyCount(), "TSpeedStorage.SetKeyTimes: wrong count");
  // The times are stored as given, so the caller keeps them ascending for InsertionIndex.
  // Intervals need no change.
  for (size_t i = 0; i < times.size(); i++) FKeys[i].Time = times[i];
}

// A curve without intervals passes. Gaps or overlaps between intervals are not looked at.
bool TSpeedStorage::FitsKeyCount(int32_t keyCount) const {
  if (KeyCount() != keyCount) return false;
  return std::all_of(FIntervals.begin(), FIntervals.end(), [keyCount](const TInterval& i) {
    return i.FromIndex >= 0 && i.FromIndex < i.ToIndex && i.ToIndex < keyCount;
  });
}

namespace {

WideString FractionText(double value) { return FloatToStrW(value, 16) + u";"; }
WideString IntegerText(int64_t value) { return IntToStrW(value) + u";"; }

// Reads the items of the text form one by one; every reader is false when the
// item is missing (no ";") or does not parse.
class TSpeedTextReader {
public:
  explicit TSpeedTextReader(std::u16string_view text) : FText(text) {}

  bool AtEnd() const { return FText.empty(); }
  bool ReadInteger(int32_t& value) {
    std::u16string_view item;
    return NextItem(item) && TryStrToIntW(item, value) == 0;
  }
  // value is written only when the item parses.
  bool ReadFraction(double& value) {
    std::u16string_view item;
    double parsed = 0;
    if (!NextItem(item) || TryStrToFloatW(item, parsed) != 0) return false;
    value = parsed;
    return true;
  }
  bool ReadCount(int32_t& count) { return ReadInteger(count) && count >= 0 && count <= MaxSpeedTextItems; }

private:
  // An item exists only up to a ";", so "12" without one fails and leaves the text unread.
  bool NextItem(std::u16string_view& item) {
    size_t end = FText.find(u';');
    if (end == std::u16string_view::npos) return false;
    item = FText.substr(0, end);
    FText.remove_prefix(end + 1);
    return true;
  }
  std::u16string_view FText;
};

}  // namespace

WideString TSpeedStorage::ToText() const {
  WideString text = IntegerText(KeyCount());
  for (const TSpeedKeyPoint& key : FKeys) text += IntegerText(key.Time);
  text += IntegerText(IntervalCount());
  for (const TInterval& i : FIntervals)
    text += IntegerText(i.FromIndex) + IntegerText(i.ToIndex) + FractionText(i.X) + FractionText(i.Y);
  return text + FractionText(DefaultX) + FractionText(DefaultY);
}

void TSpeedStorage::FromText(std::u16string_view text) {
  FKeys.clear();
  FIntervals.clear();
  if (ReadText(text)) return;
  FKeys.assign(1, {0});
  FIntervals.clear();
}

// Appends to the lists, which FromText has emptied; on failure they hold what was read so far.
bool TSpeedStorage::ReadText(std::u16string_view text) {
  TSpeedTextReader reader(text);
  int32_t keyCount = 0;
  if (!reader.ReadCount(keyCount)) return false;
  for (int32_t k = 0; k < keyCount; k++) {
    TSpeedKeyPoint key;
    if (!reader.ReadInteger(key.Time)) return false;
    FKeys.push_back(key);
  }
  int32_t intervalCount = 0;
  if (!reader.ReadCount(intervalCount)) return false;
  for (int32_t n = 0; n < intervalCount; n++) {
    TInterval i;
    if (!reader.ReadInteger(i.FromIndex) || !reader.ReadInteger(i.ToIndex) || !reader.ReadFraction(i.X) ||
        !reader.ReadFraction(i.Y))
      return false;
    // An empty interval is dropped, so fewer may be kept than the text announces. With one key or
    // none it stays, and FitsKeyCount then answers false.
    if (i.FromIndex == i.ToIndex && keyCount > 1) continue;
    FIntervals.push_back(i);
  }
  // A text that ends here leaves both defaults at the values they had before.
  if (reader.AtEnd()) return true;
  return reader.ReadFraction(DefaultX) && reader.ReadFraction(DefaultY);
}
