// The order in which a show plays its slides, and the settings section of a
// playing position.
//
// A show plays its slides in settings order or, with "opt_random", in an order
// drawn once per project ("main"/"ProjectFilePath") and slide count and kept
// for the life of the process, so that reopening the same show keeps it. Every
// reader of a slide's section goes through GetSlideSection.
//
// Threads: GetSlideSection and GetSlideRandomList run on the GUI thread, the
// engine thread and the loader threads. One process-wide lock guards the table
// of orders and every order array, which a read beyond its end makes grow: the
// array is read under that lock too. The settings document is only read.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "qpTypes.h"

class TIniSection;
class TIniStorage;

// The random numbers of slide orders and transition choices: the program's
// generator unless a test puts a generator of its own in place.
class IShowRandom {
public:
  // Seeds the sequence afresh (the program's generator: from the clock).
  virtual void Randomize() = 0;
  // An integer in 0 .. range - 1 (0 for a range of 0 or less).
  virtual int32_t Random(int32_t range) = 0;

protected:
  ~IShowRandom() = default;
};

IShowRandom& ShowRandom();
// Puts random in place of the generator (null: the program's again) and
// returns the one it replaces. Set before the threads that draw start.
IShowRandom* SetShowRandom(IShowRandom* random);

// One entry of an order: the 0-based slide number (its section is "Slide" and
// the number plus 1) and the key it was sorted by.
struct TSlideOrderEntry {
  int32_t Slide = 0;
  int32_t Key = 0;
};

// The longest an order grows: positions beyond it are served in settings
// order without growing (what growth would have given them).
inline constexpr int32_t MaxSlideOrderLength = 1 << 20;

class TSlideRandomList : public TCommonObject {
public:
  // Entry i holds slide i for every slide of "opt_slidescount", shuffled when
  // "opt_random" is set. A document without a "main" section is an assertion failure.
  explicit TSlideRandomList(const TIniStorage& settings);

  // The slide count the order was made for.
  int32_t SlideCount() const { return FSlideCount; }
  // The slide number shown at a position; -1 for a negative position of a
  // show without slides. Negative positions count back from the end of the
  // slides (a modulo that is never negative). Takes the process-wide lock.
  int32_t SlideAt(int32_t position);
  // The current length of the order. Takes the process-wide lock.
  int32_t Length() const;

private:
  std::vector<TSlideOrderEntry> FEntries;
  int32_t FSlideCount;
};

// Draws a new key in 0 .. 999,999 for every entry after seeding the generator
// afresh and sorts the entries by key, smallest first: a selection sort that
// exchanges the entry IndexOfLargestKey names with the last of the unsorted
// ones, which decides the order of equal keys.
void ShuffleByRandomKeys(std::span<TSlideOrderEntry> entries);

// The entry with the largest key among the first n of the entries it
// watches: entry 0 to begin with, then entries n - 1 down to 1, each taken
// only when its key is strictly larger. So entry 0 wins a tie with it and
// otherwise the highest index of the tied entries wins. A tree of the winners
// of entries 1 .. n - 1 answers in log n steps, so that sorting the order of
// a show with many slides costs n log n, not n squared.
class TLargestKeys {
public:
  explicit TLargestKeys(std::span<TSlideOrderEntry> entries);

  int32_t IndexOfLargestKey(int32_t n) const;
  // Exchanges two entries and updates the tree.
  void Exchange(int32_t a, int32_t b);

private:
  // The later of two entries in the scan's order of preference; -1 for none.
  int32_t Preferred(int32_t a, int32_t b) const;
  void Update(int32_t index);

  std::span<TSlideOrderEntry> FEntries;
  size_t FLeaves = 1;
  std::vector<int32_t> FNodes;  // the preferred entry of each subtree of entries 1 ..
};

// The shared order of the project; null when its "ProjectFilePath" is empty.
// Shows with the same path and slide count share one order.
TSlideRandomList* GetSlideRandomList(const TIniStorage* settings);

// The settings section of the slide shown at a playing position (0-based),
// matched without regard to case; null when there is none. Without an order
// (no project path) position p gives "Slide" + (p + 1). A null document is an
// assertion failure.
TIniSection* GetSlideSection(const TIniStorage* settings, int32_t position);

// p mod n in 0 .. n - 1 for n above 0, also for negative p.
inline int32_t PositiveModulo(int32_t p, int32_t n) {
  const int32_t r = p % n;
  return r < 0 ? r + n : r;
}

void kxZelSlideRandomInitialize();
void kxZelSlideRandomFinalize();
