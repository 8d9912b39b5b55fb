#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <utility>
#include <vector>

#include "kxSort.h"

namespace {

// Sorts a vector of values by their Key; every index it is handed must lie in
// the window lo..hi that the test allows.
template <class T>
class TVectorSorter : public TSorter {
public:
  using TCompareFn = int32_t (*)(const T&, const T&);

  TVectorSorter(std::vector<T>* values, TCompareFn compare) : Values(values), CompareFn(compare) {
    AllowedHi = static_cast<int32_t>(values->size()) - 1;
  }

  int32_t GetCount() override { return static_cast<int32_t>(Values->size()); }
  int32_t Compare(int32_t i, int32_t j) override {
    Check(i);
    Check(j);
    ++Compares;
    TrackStack();
    return CompareFn((*Values)[i], (*Values)[j]);
  }
  int32_t CompareKey(const void* key, int32_t i) override {
    Check(i);
    ++Compares;
    return CompareFn(*static_cast<const T*>(key), (*Values)[i]);
  }
  void Exchange(int32_t i, int32_t j) override {
    Check(i);
    Check(j);
    std::swap((*Values)[i], (*Values)[j]);
  }

  // The deepest stack seen from Compare, measured below base.
  void TrackStack() {
    auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    if (here < Deepest) Deepest = here;
  }

  std::vector<T>* Values;
  TCompareFn CompareFn;
  int32_t AllowedLo = 0, AllowedHi;
  int64_t Compares = 0;
  uintptr_t Deepest = UINTPTR_MAX;

private:
  // Stops the sort before it touches anything outside the window.
  void Check(int32_t i) {
    if (i >= AllowedLo && i <= AllowedHi) return;
    throw std::out_of_range("index outside the range being sorted");
  }
};

int32_t CompareInts(const int& a, const int& b) { return (a > b) - (a < b); }

struct TTagged {
  int Key;
  int Tag;  // original position: tells equal keys apart
  bool operator==(const TTagged&) const = default;
};
int32_t CompareTagged(const TTagged& a, const TTagged& b) { return (a.Key > b.Key) - (a.Key < b.Key); }

template <class T>
TOwned<TVectorSorter<T>> MakeSorter(std::vector<T>& values, typename TVectorSorter<T>::TCompareFn compare) {
  return MakeOwned<TVectorSorter<T>>(&values, compare);
}

// The quicksort as first described: recursion into the lower part, iteration
// over the upper one, unbounded scans. The mended sort must give the very same
// permutation, equal keys included.
void ReferenceSort(std::vector<TTagged>& a, int lo, int hi) {
  int i, j;
  do {
    i = lo;
    j = hi;
    int p = (lo + hi) >> 1;
    do {
      while (CompareTagged(a[i], a[p]) < 0) ++i;
      while (CompareTagged(a[j], a[p]) > 0) --j;
      if (i <= j) {
        if (i == p)
          p = j;
        else if (j == p)
          p = i;
        std::swap(a[i], a[j]);
        ++i;
        --j;
      }
    } while (i <= j);
    if (lo < j) ReferenceSort(a, lo, j);
    lo = i;
  } while (i < hi);
}

TEST(TSorter, SortsLikeStdSortAndLikeTheFirstDescription) {
  std::mt19937 rng(12345);
  for (int round = 0; round < 300; ++round) {
    int size = static_cast<int>(rng() % 200);
    int range = 1 + static_cast<int>(rng() % (round % 3 == 0 ? 4 : 1000));  // some with many duplicates
    std::vector<TTagged> values(static_cast<size_t>(size));
    for (int k = 0; k < size; ++k) values[k] = {static_cast<int>(rng() % range), k};

    std::vector<TTagged> reference = values;
    if (size >= 2) ReferenceSort(reference, 0, size - 1);
    std::vector<int> expectedKeys;
    for (const TTagged& v : values) expectedKeys.push_back(v.Key);
    std::sort(expectedKeys.begin(), expectedKeys.end());

    auto sorter = MakeSorter(values, CompareTagged);
    sorter->Sort();
    ASSERT_EQ(values, reference) << "round " << round;
    for (int k = 0; k < size; ++k) ASSERT_EQ(values[k].Key, expectedKeys[k]);
  }
}

TEST(TSorter, SmallListsAndRanges) {
  std::vector<int> three{3, 1, 2};
  MakeSorter(three, CompareInts)->Sort();
  EXPECT_EQ(three, (std::vector<int>{1, 2, 3}));

  for (std::vector<int> tiny : {std::vector<int>{}, std::vector<int>{7}}) {
    auto sorter = MakeSorter(tiny, CompareInts);
    sorter->Sort();
    EXPECT_EQ(sorter->Compares, 0);
  }

  // Only the range moves; an empty or reversed range is no work.
  std::vector<int> part{9, 8, 7, 6, 5, 4};
  auto sorter = MakeSorter(part, CompareInts);
  sorter->SortRange(1, 4);
  EXPECT_EQ(part, (std::vector<int>{9, 5, 6, 7, 8, 4}));
  sorter->Compares = 0;
  sorter->SortRange(3, 3);
  sorter->SortRange(4, 2);
  EXPECT_EQ(sorter->Compares, 0);
}

// The input that makes the middle element the largest of every partition: each
// pass splits off one element only, the worst case of this quicksort.
std::vector<int> MiddlePivotKiller(int n) {
  std::vector<int> label(static_cast<size_t>(n)), value(static_cast<size_t>(n));
  for (int k = 0; k < n; ++k) label[k] = k;
  for (int m = n; m >= 2; --m) {
    int mid = (m - 1) >> 1;
    value[label[mid]] = m;
    std::swap(label[mid], label[m - 1]);
  }
  value[label[0]] = 1;
  return value;
}

TEST(TSorter, WorstCaseInputKeepsTheStackShallow) {
  const int n = 4000;
  std::vector<int> values = MiddlePivotKiller(n);
  auto sorter = MakeSorter(values, CompareInts);
  sorter->TrackStack();
  uintptr_t base = sorter->Deepest;
  sorter->Sort();
  for (int k = 0; k < n; ++k) ASSERT_EQ(values[k], k + 1);
  // One recursion level per element would take hundreds of kilobytes here.
  EXPECT_LT(base - sorter->Deepest, 16u * 1024u);
  EXPECT_GT(sorter->Compares, int64_t{n} * n / 4) << "the input is not the worst case any more";
}

// A NaN is neither before nor equal to anything: it orders after everything, itself included.
int32_t CompareTimes(const double& a, const double& b) { return a < b ? -1 : a == b ? 0 : 1; }
int32_t AlwaysBefore(const int&, const int&) { return -1; }
int32_t AlwaysAfter(const int&, const int&) { return 1; }
int32_t Coin(const int& a, const int& b) { return ((a * 31 + b * 17) & 2) - 1; }

TEST(TSorter, InconsistentComparisonStaysInsideTheRange) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> times{5, 1, nan, 3, 0, nan, 2, nan, 4, 8, 9};  // the pivot is a NaN
  auto timeSorter = MakeSorter(times, CompareTimes);
  timeSorter->AllowedLo = 1;
  timeSorter->AllowedHi = 9;
  EXPECT_NO_THROW(timeSorter->SortRange(1, 9));
  EXPECT_EQ(times.front(), 5);
  EXPECT_EQ(times.back(), 9);
  EXPECT_EQ(std::count_if(times.begin(), times.end(), [](double t) { return std::isnan(t); }), 3);

  for (auto compare : {AlwaysBefore, AlwaysAfter, Coin}) {
    for (int size : {2, 3, 10, 101}) {
      std::vector<int> values(static_cast<size_t>(size) + 2);
      for (int k = 0; k < size + 2; ++k) values[k] = (k * 7919) % 97;
      std::vector<int> before = values;
      auto sorter = MakeSorter(values, compare);
      sorter->AllowedLo = 1;
      sorter->AllowedHi = size;
      EXPECT_NO_THROW(sorter->SortRange(1, size)) << "size " << size;
      EXPECT_EQ(values.front(), before.front());
      EXPECT_EQ(values.back(), before.back());
      std::sort(values.begin(), values.end());
      std::sort(before.begin(), before.end());
      EXPECT_EQ(values, before) << "the sort lost or doubled an element";
    }
  }
}

TEST(TSorter, FindGivesTheEntryOrTheInsertionPoint) {
  std::vector<int> odd{1, 3, 5, 7};
  auto sorter = MakeSorter(odd, CompareInts);
  struct {
    int Key;
    bool Found;
    int32_t Index;
  } cases[] = {{0, false, 0}, {1, true, 0}, {2, false, 1}, {3, true, 1}, {4, false, 2},
               {5, true, 2},  {6, false, 3}, {7, true, 3}, {8, false, 4}, {9, false, 4}};
  for (const auto& c : cases) {
    int32_t index = -99;
    EXPECT_EQ(sorter->Find(&c.Key, index), c.Found) << c.Key;
    EXPECT_EQ(index, c.Index) << c.Key;
  }

  int key = 4;
  int32_t index = -99;
  EXPECT_FALSE(sorter->FindInRange(&key, 2, 1, index));  // empty range: its start
  EXPECT_EQ(index, 2);

  std::vector<int> empty;
  EXPECT_FALSE(MakeSorter(empty, CompareInts)->Find(&key, index));
  EXPECT_EQ(index, 0);
}

TEST(TSorter, FindAgreesWithLowerBoundOnRandomSortedData) {
  std::mt19937 rng(777);
  for (int round = 0; round < 200; ++round) {
    std::vector<int> values(rng() % 40);
    for (int& v : values) v = static_cast<int>(rng() % 30);
    std::sort(values.begin(), values.end());
    auto sorter = MakeSorter(values, CompareInts);
    for (int key = -1; key <= 31; ++key) {
      int32_t index = -99;
      bool found = sorter->Find(&key, index);
      auto lower = std::lower_bound(values.begin(), values.end(), key);
      bool present = lower != values.end() && *lower == key;
      ASSERT_EQ(found, present);
      if (found)
        ASSERT_EQ(values[index], key);
      else
        ASSERT_EQ(index, lower - values.begin());
    }
  }
}

}  // namespace
