// Speed curves: how fast one group of animated values (pan, zoom or rotation
// of a slide object) moves through its key points. The key points are divided
// into intervals, each with an ease-in and an ease-out fraction; the curve
// keeps its own copy of the key times (whole milliseconds) so that intervals
// name their keys by index.
//
// Text form, one line, every item followed by ";", no blanks:
//   key count; each key time; interval count; per interval FromIndex; ToIndex;
//   X; Y; then, optionally, DefaultX; DefaultY;
// Integers in decimal; fractions in fixed notation with 16 decimals, trailing
// zeros cut (and the point when no digit follows), "." as the decimal point
// whatever the user's locale: "2;0;3000;1;0;1;0;1;0;1;".
//
// The ease fractions are kept as doubles. A fraction of up to 15 decimals (what
// a user sets) reads back as the same double; any other is kept to 16 decimals.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "qpTypes.h"

struct TSpeedKeyPoint {
  int32_t Time = 0;  // milliseconds
};

struct TInterval {
  int32_t FromIndex = 0;  // the interval's first key
  int32_t ToIndex = 0;    // its last key (greater than FromIndex in a sound curve)
  double X = 0;           // fraction of the duration at which acceleration ends
  double Y = 1;           // fraction at which deceleration begins
};

// At most this many keys and intervals are read from a text.
inline constexpr int32_t MaxSpeedTextItems = 10000;

class TSpeedStorage {
public:
  // One key at that time, no interval, default fractions 0 and 1.
  explicit TSpeedStorage(int32_t firstKeyTime);

  // Inserts a key after the keys of equal time and widens the interval that
  // holds it; the first two keys make the interval (0, 1).
  void AddKey(int32_t time);
  // Removes the key of that time (an assertion when none has it) and narrows or
  // joins the intervals at it. Nothing with fewer than two keys.
  void DeleteKey(int32_t time);
  // Replaces every key's time, index by index; the count must be the key count.
  void SetKeyTimes(std::span<const int32_t> times);

  int32_t KeyCount() const { return static_cast<int32_t>(FKeys.size()); }
  int32_t KeyTime(int32_t index) const { return FKeys[index].Time; }
  int32_t IntervalCount() const { return static_cast<int32_t>(FIntervals.size()); }
  const TInterval& GetInterval(int32_t index) const { return FIntervals[index]; }
  // True when every interval names keys of a curve over keyCount key points
  // and the curve holds exactly that many keys.
  bool FitsKeyCount(int32_t keyCount) const;

  WideString ToText() const;
  // Replaces the whole curve from the text form. A damaged text gives one key
  // at 0 and no interval (the defaults keep what was read of them).
  void FromText(std::u16string_view text);

  double DefaultX = 0;  // the fractions of new intervals
  double DefaultY = 1;

private:
  // The index before the first key whose time is greater (after equal times).
  int32_t InsertionIndex(int32_t time) const;
  // Every interval index greater than after changes by delta.
  void ShiftIndexes(int32_t after, int32_t delta);
  // FromText's reading; false at the first failure.
  bool ReadText(std::u16string_view text);

  std::vector<TSpeedKeyPoint> FKeys;
  std::vector<TInterval> FIntervals;
};
