#include "kxZelSlideRandom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "kxScriptedRandom.h"
#include "kxShowSettings.h"
#include "kxWatchdog.h"
#include "kxZelSource2.h"

namespace {

// Every test gets a project path of its own: orders live as long as the process.
std::string UniquePath(const char* name) {
  static std::atomic<int32_t> counter{0};
  return std::string("ProjectFilePath=C:\\Shows\\") + name + std::to_string(++counter) + ".zel";
}

TOwned<TIniFile> Show(const std::string& pathLine, int32_t slides, bool random) {
  const std::string count = "opt_slidescount=" + std::to_string(slides);
  const AnsiString text = JoinLines({"[main]", pathLine.c_str(), count.c_str(), random ? "opt_random=1" : "opt_random=0"}) +
                          JoinLines({"[Slide1]", "[slide2]", "[SLIDE3]", "[Slide4]", "[Slide5]", "[Slide6]", "[Slide7]",
                                     "[Slide8]", "[Slide9]"});
  return TOwned<TIniFile>(NewSettings(text));
}

// The section names of positions, as "Slide" + number, "-" for none.
std::vector<std::string> SectionsAt(const TIniStorage& settings, std::initializer_list<int32_t> positions) {
  std::vector<std::string> names;
  for (int32_t position : positions) {
    const TIniSection* section = GetSlideSection(&settings, position);
    const WideString name = section ? section->GetName() : u"-";
    names.emplace_back(name.begin(), name.end());
  }
  return names;
}

using Names = std::vector<std::string>;

}  // namespace

TEST(GetSlideSection, IdentityOrdersGiveSettingsOrderAlsoBeyondTheCount) {
  struct {
    const char* What;
    std::string PathLine;
    bool Random;
  } cases[] = {
      {"no random order", UniquePath("identity"), false},
      {"random but no project path", "ProjectFilePath=", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    TScriptedRandom random({9, 8, 7, 6, 5});  // would reverse the slides if it were asked
    TShowRandomScope scope(random);
    TOwned<TIniFile> show = Show(c.PathLine, 5, c.Random);
    EXPECT_EQ(SectionsAt(*show, {0, 1, 2, 4, 5, 8, 9}),
              (Names{"Slide1", "slide2", "SLIDE3", "Slide5", "Slide6", "Slide9", "-"}));
    EXPECT_EQ(random.Next, 0u);
  }
}

TEST(GetSlideSection, NegativePositionsCountBackFromTheLastSlide) {
  for (const std::string& pathLine : {UniquePath("negative"), std::string("ProjectFilePath=")}) {
    SCOPED_TRACE(pathLine);
    TOwned<TIniFile> show = Show(pathLine, 4, false);
    EXPECT_EQ(SectionsAt(*show, {-1, -4, -5, -2147483647 - 1}), (Names{"Slide4", "Slide1", "Slide4", "Slide1"}));
    TOwned<TIniFile> empty = Show(pathLine + "x", 0, false);
    EXPECT_EQ(SectionsAt(*empty, {-1, 0, 3}), (Names{"-", "Slide1", "Slide4"}));
  }
}

TEST(ShuffleByRandomKeys, SortsByKeyAndSettlesTiesByTheScanOrder) {
  // Keys 7 3 7 3 7 for slides 0..4. Entry 0 wins a tie with it; among other
  // tied entries the highest index wins.
  TScriptedRandom random({7, 3, 7, 3, 7});
  TShowRandomScope scope(random);
  std::vector<TSlideOrderEntry> entries(5);
  for (int32_t i = 0; i < 5; ++i) entries[static_cast<size_t>(i)].Slide = i;
  ShuffleByRandomKeys(entries);
  std::vector<int32_t> slides, keys;
  for (const TSlideOrderEntry& entry : entries) {
    slides.push_back(entry.Slide);
    keys.push_back(entry.Key);
  }
  EXPECT_EQ(slides, (std::vector<int32_t>{1, 3, 2, 4, 0}));
  EXPECT_EQ(keys, (std::vector<int32_t>{3, 3, 7, 7, 7}));
  EXPECT_EQ(random.Reseeds, 1);
  EXPECT_EQ(random.Ranges, (std::vector<int32_t>(5, 1000000)));
}

TEST(IndexOfLargestKey, PrefersEntryZeroThenTheHighestIndex) {
  struct {
    std::vector<int32_t> Keys;
    int32_t N, Expected;
  } cases[] = {
      {{5, 5, 5}, 3, 0}, {{1, 5, 5}, 3, 2}, {{1, 5, 5}, 2, 1}, {{1, 9, 5}, 3, 1}, {{4}, 1, 0}, {{1, 2, 3, 9}, 3, 2},
  };
  for (const auto& c : cases) {
    std::vector<TSlideOrderEntry> entries;
    for (int32_t key : c.Keys) entries.push_back({0, key});
    const TLargestKeys largest(entries);
    EXPECT_EQ(largest.IndexOfLargestKey(c.N), c.Expected) << ::testing::PrintToString(c.Keys) << " n " << c.N;
  }
}

// The selection sort as the order has always been drawn: n from the count
// down to 2, the entry the scan from the top finds exchanged with entry n - 1.
std::vector<TSlideOrderEntry> SelectionSorted(std::vector<TSlideOrderEntry> entries) {
  for (auto n = static_cast<int32_t>(entries.size()); n >= 2; --n) {
    int32_t largest = 0;
    for (int32_t i = n - 1; i >= 1; --i)
      if (entries[static_cast<size_t>(i)].Key > entries[static_cast<size_t>(largest)].Key) largest = i;
    if (largest != n - 1) std::swap(entries[static_cast<size_t>(largest)], entries[static_cast<size_t>(n - 1)]);
  }
  return entries;
}

TEST(ShuffleByRandomKeys, OrdersAsTheSelectionSortDoesAlsoWithManyTies) {
  std::mt19937 rng(43);
  for (int32_t trial = 0; trial < 320; ++trial) {
    const int32_t count = std::uniform_int_distribution<int32_t>(0, trial < 300 ? 40 : 3000)(rng);
    // Few distinct keys: ties everywhere.
    const int32_t distinct = std::uniform_int_distribution<int32_t>(1, trial % 2 ? 4 : 1000000)(rng);
    TScriptedRandom random;
    for (int32_t i = 0; i < count; ++i) random.Script.push_back(std::uniform_int_distribution<int32_t>(0, distinct - 1)(rng));
    TShowRandomScope scope(random);
    std::vector<TSlideOrderEntry> entries(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) entries[static_cast<size_t>(i)] = {i, random.Script[static_cast<size_t>(i)]};
    const std::vector<TSlideOrderEntry> expected = SelectionSorted(entries);
    ShuffleByRandomKeys(entries);
    for (int32_t i = 0; i < count; ++i) {
      ASSERT_EQ(entries[static_cast<size_t>(i)].Slide, expected[static_cast<size_t>(i)].Slide) << "trial " << trial << " entry " << i;
      ASSERT_EQ(entries[static_cast<size_t>(i)].Key, expected[static_cast<size_t>(i)].Key);
    }
  }
}

// A show of the most slides there may be, in random order, is opened at once
// (a selection sort that scans every remaining entry took minutes here). It takes
// well under a second; the bound leaves room for the test programs that load
// the machine beside it under Wine.
TEST(ShuffleByRandomKeys, TheLargestShowIsOrderedQuickly) {
  TWatchdog watchdog(120000, "the order of a show of 100,000 slides");
  const std::string count = "opt_slidescount=" + std::to_string(MaxSlideCount);
  TOwned<TIniFile> show(NewSettings({"[main]", UniquePath("largest").c_str(), count.c_str(), "opt_random=1"}));
  TSlideRandomList* order = GetSlideRandomList(show.Get());
  ASSERT_NE(order, nullptr);
  EXPECT_EQ(order->Length(), MaxSlideCount);
  std::vector<bool> seen(static_cast<size_t>(MaxSlideCount));
  for (int32_t p = 0; p < MaxSlideCount; ++p) seen[static_cast<size_t>(order->SlideAt(p))] = true;
  EXPECT_EQ(std::count(seen.begin(), seen.end(), true), MaxSlideCount);
}

TEST(GetSlideSection, RandomOrderIsDrawnOnceAndSharedBySameProjectAndCount) {
  const std::string path = UniquePath("shared");
  TScriptedRandom random({7, 3, 7, 3, 7, 1, 2, 3, 4, 5, 6});
  TShowRandomScope scope(random);
  TOwned<TIniFile> first = Show(path, 5, true);
  const Names order{"slide2", "Slide4", "SLIDE3", "Slide5", "Slide1"};
  EXPECT_EQ(SectionsAt(*first, {0, 1, 2, 3, 4}), order);
  // Reopened (a new document of the same project): the same order, nothing drawn.
  TOwned<TIniFile> again = Show(path, 5, true);
  EXPECT_EQ(GetSlideRandomList(again.Get()), GetSlideRandomList(first.Get()));
  EXPECT_EQ(SectionsAt(*again, {0, 1, 2, 3, 4}), order);
  EXPECT_EQ(random.Next, 5u);
  // The same path with another slide count is another show: an order of its own.
  TOwned<TIniFile> other = Show(path, 3, true);
  EXPECT_NE(GetSlideRandomList(other.Get()), GetSlideRandomList(first.Get()));
  EXPECT_EQ(GetSlideRandomList(other.Get())->SlideCount(), 3);
  EXPECT_EQ(random.Next, 8u);
  EXPECT_EQ(SectionsAt(*first, {0}), Names{"slide2"});
}

TEST(TSlideRandomList, GrowsWithIdentityEntriesToTheLastPositionAsked) {
  TOwned<TIniFile> show = Show(UniquePath("growth"), 3, false);
  TSlideRandomList* order = GetSlideRandomList(show.Get());
  ASSERT_NE(order, nullptr);
  EXPECT_EQ(order->Length(), 3);
  EXPECT_EQ(order->SlideAt(7), 7);
  EXPECT_EQ(order->Length(), 8);
  EXPECT_EQ(order->SlideAt(5), 5);
  EXPECT_EQ(order->Length(), 8);
  // Far positions are served in settings order without an array to match.
  EXPECT_EQ(order->SlideAt(2147483647), 2147483647);
  EXPECT_EQ(order->SlideAt(MaxSlideOrderLength), MaxSlideOrderLength);
  EXPECT_EQ(order->Length(), 8);
}

TEST(TSlideRandomList, ZeroSlidesGiveIdentityEntries) {
  TOwned<TIniFile> show = Show(UniquePath("zero"), 0, true);
  TSlideRandomList* order = GetSlideRandomList(show.Get());
  ASSERT_NE(order, nullptr);
  EXPECT_EQ(order->Length(), 0);
  EXPECT_EQ(SectionsAt(*show, {0, 1, 2}), (Names{"Slide1", "slide2", "SLIDE3"}));
}

TEST(TSlideRandomList, DocumentWithoutMainIsAnAssertion) {
  TOwned<TIniFile> noMain(NewSettings({"[Slide1]"}));
  EXPECT_THROW(New<TSlideRandomList>(*noMain), EAbort);
  EXPECT_THROW(GetSlideSection(nullptr, 0), EAbort);
}

// Readers on several threads while others make the order grow: every read
// sees the entry of its position, and (under TSan) no access races.
TEST(TSlideRandomList, GrowthAgainstReadsOnManyThreads) {
  TScriptedRandom random({4, 3, 2, 1, 0});  // slides 4 3 2 1 0
  TShowRandomScope scope(random);
  TOwned<TIniFile> show = Show(UniquePath("stress"), 5, true);
  TSlideRandomList* order = GetSlideRandomList(show.Get());
  ASSERT_NE(order, nullptr);
  std::atomic<int32_t> wrong{0};
  std::vector<std::thread> threads;
  for (int32_t t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int32_t i = 0; i < 4000; ++i) {
        const int32_t position = t % 2 == 0 ? i * 3 + t : i % 5;  // growing, and the shuffled front
        const int32_t expected = position < 5 ? 4 - position : position;
        if (order->SlideAt(position) != expected) ++wrong;
        if (i % 500 == 0 && !GetSlideSection(show.Get(), i % 5)) ++wrong;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_GE(order->Length(), 3 * 3999 + 3);
}
