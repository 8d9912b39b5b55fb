/*
 * Runs sorts that work through callbacks and checks their results against std::sort. The sorts are
 * given positions, not items: one callback orders two positions, the other swaps them, and both
 * reach the data through a void pointer to an object owned by the test. That object must therefore
 * stay in place until the sort returns. Further tests count exchanges, pin down what happens to
 * equal keys, and measure the stack depth of the quick sort.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include "kxSort2.h"

namespace {

struct TItems {
  std::vector<int32_t> V;
  static int32_t Compare(void* self, int32_t i, int32_t j) {
    auto& v = static_cast<TItems*>(self)->V;
    return v[i] < v[j] ? -1 : (v[i] > v[j] ? 1 : 0);
  }
  static void Exchange(void* self, int32_t i, int32_t j) {
    auto& v = static_cast<TItems*>(self)->V;
    std::swap(v[i], v[j]);
  }
  TSortCallbacks Callbacks() {
    TSortCallbacks c;
    InitSortCallbacks(c, Compare, this, Exchange, this);
    return c;
  }
};

std::vector<std::vector<int32_t>> Inputs() {
  // The fixed seed repeats the same inputs on each run, so a failure can be reproduced.
  std::mt19937 random(11);
  std::vector<int32_t> shuffled(200), few(100);
  std::iota(shuffled.begin(), shuffled.end(), 0);
  std::shuffle(shuffled.begin(), shuffled.end(), random);
  // One hundred items share the four values 0 to 3, so most comparisons during partitioning meet
  // long runs of equal keys.
  for (auto& x : few) x = static_cast<int32_t>(random() % 4);
  std::vector<int32_t> ascending(40), descending(40);
  std::iota(ascending.begin(), ascending.end(), 0);
  std::iota(descending.rbegin(), descending.rend(), 0);
  return {{}, {1}, {2, 1}, {3, 1, 2}, {5, 5, 5, 5}, shuffled, few, ascending, descending,
          std::vector<int32_t>(shuffled.begin(), shuffled.begin() + 16),
          std::vector<int32_t>(shuffled.begin(), shuffled.begin() + 17)};
}

TEST(Sort2, EverySortOrdersTheRange) {
  using TSort = void (*)(const TSortCallbacks&, int32_t, int32_t);
  // The lambda drops the exchange count that ShakerSortRange returns, because a function with a
  // result does not convert to TSort.
  const std::pair<const char*, TSort> sorts[] = {
      {"SortRange", SortRange},
      {"QuickSortRange", QuickSortRange},
      {"SelectionSortRange", SelectionSortRange},
      {"ShakerSortRange", [](const TSortCallbacks& c, int32_t l, int32_t r) { ShakerSortRange(c, l, r); }},
  };
  for (const auto& [name, sort] : sorts)
    for (const auto& input : Inputs()) {
      TItems items{input};
      if (input.empty()) {
        // Both bounds are inclusive, so an empty range is written 0 to -1.
        sort(items.Callbacks(), 0, -1);
        continue;
      }
      sort(items.Callbacks(), 0, static_cast<int32_t>(input.size()) - 1);
      std::vector<int32_t> expected = input;
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(items.V, expected) << name << " of " << input.size();
    }
}

TEST(Sort2, SubRangesOnly) {
  TItems items{{9, 8, 7, 6, 5, 4}};
  // Positions 1 to 4 hold 8, 7, 6, 5 and are reversed; the 9 and the 4 outside would move if the
  // bounds were overrun.
  SortRange(items.Callbacks(), 1, 4);
  EXPECT_EQ(items.V, (std::vector<int32_t>{9, 5, 6, 7, 8, 4}));
}

TEST(ShakerSortRange, CountsExchanges) {
  // Each expected count is the number of pairs in the wrong order, since swapping two neighbours
  // mends exactly one pair: {3, 1, 2} has (3, 1) and (3, 2), and {4, 3, 2, 1} has all 6.
  struct {
    std::vector<int32_t> In;
    int32_t Exchanges;
  } const cases[] = {{{1, 2, 3, 4}, 0}, {{3, 1, 2}, 2}, {{4, 3, 2, 1}, 6}, {{1, 2, 4, 3}, 1}};
  for (const auto& c : cases) {
    TItems items{c.In};
    EXPECT_EQ(ShakerSortRange(items.Callbacks(), 0, static_cast<int32_t>(c.In.size()) - 1), c.Exchanges);
  }
}

TEST(SelectionSortRange, EqualCandidatesKeepTheFirstFound) {
  // Items are (key, tag); the compare looks at the key only.
  struct TPairs {
    std::vector<std::pair<int32_t, char>> V;
    static int32_t Compare(void* self, int32_t i, int32_t j) {
      auto& v = static_cast<TPairs*>(self)->V;
      return v[i].first - v[j].first;
    }
    static void Exchange(void* self, int32_t i, int32_t j) {
      auto& v = static_cast<TPairs*>(self)->V;
      std::swap(v[i], v[j]);
    }
  } pairs{{{2, 'a'}, {1, 'b'}, {2, 'c'}}};
  TSortCallbacks c;
  InitSortCallbacks(c, TPairs::Compare, &pairs, TPairs::Exchange, &pairs);
  SelectionSortRange(c, 0, 2);
  // M starts at the last item (2, c); (2, a) does not order after it, so it stays.
  EXPECT_EQ(pairs.V[2].second, 'c');
  // The next pass covers the first two positions and swaps (2, a) with (1, b), giving b, a, c.
  EXPECT_EQ(pairs.V[1].second, 'a');
}

// McIlroy's adversary: the compare decides the items' values lazily so that
// every partition is as bad as it can be. The sort still ends ordered, and the
// recursion on the smaller part keeps the stack shallow.
struct TAdversary {
  // Exchange moves ids here and leaves Value alone, so an item keeps its value wherever it is
  // moved.
  std::vector<int32_t> Items;  // positions hold item ids
  std::vector<int32_t> Value;  // per id; Gas until frozen
  // Gas is n, above every frozen value; Solid is the next value to hand out, and Candidate the
  // unfrozen id last compared with a frozen one, probably the pivot.
  int32_t Gas, Solid = 0, Candidate = 0;
  uintptr_t Lowest = UINTPTR_MAX;

  explicit TAdversary(int32_t n) : Items(static_cast<size_t>(n)), Value(static_cast<size_t>(n), n), Gas(n) {
    std::iota(Items.begin(), Items.end(), 0);
  }
  static int32_t Compare(void* self, int32_t i, int32_t j) {
    auto* a = static_cast<TAdversary*>(self);
    // The stack grows downwards on the usual targets, so the lowest frame address marks the
    // deepest call.
    a->Lowest = std::min(a->Lowest, reinterpret_cast<uintptr_t>(__builtin_frame_address(0)));
    const int32_t x = a->Items[i], y = a->Items[j];
    // Of two unfrozen items one must get a value now. Solid is above all values frozen earlier and
    // below Gas, so answers already given stay true.
    if (a->Value[x] == a->Gas && a->Value[y] == a->Gas) a->Value[x == a->Candidate ? x : y] = a->Solid++;
    if (a->Value[x] == a->Gas)
      a->Candidate = x;
    else if (a->Value[y] == a->Gas)
      a->Candidate = y;
    return a->Value[x] - a->Value[y];
  }
  static void Exchange(void* self, int32_t i, int32_t j) {
    auto* a = static_cast<TAdversary*>(self);
    std::swap(a->Items[i], a->Items[j]);
  }
};

TEST(QuickSortRange, DepthStaysLogarithmicOnAdversarialInput) {
  const int32_t n = 4000;
  TAdversary a(n);
  TSortCallbacks c;
  InitSortCallbacks(c, TAdversary::Compare, &a, TAdversary::Exchange, &a);
  const auto top = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  QuickSortRange(c, 0, n - 1);
  // Items that were never frozen all still equal Gas, so neighbours may be equal.
  for (int32_t k = 1; k < n; ++k) EXPECT_LE(a.Value[a.Items[k - 1]], a.Value[a.Items[k]]);
  // About a dozen levels; a recursion into the larger part would take thousands.
  EXPECT_LT(top - a.Lowest, 64u * 1024u);
}

}  // namespace
