#include "kxTextRuns.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(ClampInsert, BringsArgumentsIntoRange) {
  struct {
    int32_t TextLength, Index, SourceLength, SourceStart, Count;
    TInsertSpan Expected;
  } cases[] = {
      {0, 0, 5, 1, 5, {0, 5, 0}},      // index 0 of an empty text appends
      {3, 9, 5, 2, 2, {1, 2, 3}},      // beyond the text: appended
      {3, 2, 5, 0, 2, {0, 2, 1}},      // a start below 1 is 1
      {3, 1, 5, 9, 3, {4, 1, 0}},      // a start beyond the source is its length, the count cut there
      {3, 1, 5, 4, 10, {3, 2, 0}},     // the count is cut at the source's end
      {3, 2, 5, 1, -4, {0, 0, 1}},     // a negative count inserts nothing
      {3, 2, 0, 1, 3, {0, 0, 1}},      // an empty source
  };
  for (const auto& c : cases) {
    const TInsertSpan s = ClampInsert(c.TextLength, c.Index, c.SourceLength, c.SourceStart, c.Count);
    EXPECT_EQ(s.SourceStart, c.Expected.SourceStart) << c.Index << " " << c.SourceStart << " " << c.Count;
    EXPECT_EQ(s.Count, c.Expected.Count) << c.Index << " " << c.SourceStart << " " << c.Count;
    EXPECT_EQ(s.At, c.Expected.At) << c.Index << " " << c.SourceStart << " " << c.Count;
  }
}

TEST(VisualOrder, RepairsRunsNumberedFromZero) {
  struct {
    const char* Name;
    std::vector<int32_t> Order;
    int32_t GlyphCount;
    std::vector<int32_t> Expected;
  } cases[] = {
      {"left-to-right is kept", {0, 1, 2}, 3, {0, 1, 2}},
      {"a consistent right-to-left run is kept", {0, 1, 2, 5, 4, 3}, 6, {0, 1, 2, 5, 4, 3}},
      {"a ligature cluster is kept", {0, 1, 1, 2}, 3, {0, 1, 1, 2}},
      {"a right-to-left run numbered from 0", {0, 1, 2, 2, 1, 0, 6, 7, 8}, 9, {0, 1, 2, 5, 4, 3, 6, 7, 8}},
      {"two such runs", {0, 1, 0, 3, 1, 0}, 6, {0, 2, 1, 3, 5, 4}},
      {"a value beyond the glyphs", {0, 7}, 2, {0, 1}},
      // "abc " and three Arabic letters: the blank is in its own place, not the run's start.
      {"a left-to-right character before the run", {0, 1, 2, 3, 2, 1, 0}, 7, {0, 1, 2, 3, 6, 5, 4}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.Name);
    WideString text(c.Order.size(), u'a');
    for (size_t i = 0; i < text.size(); ++i)
      if (c.Expected[i] != static_cast<int32_t>(i)) text[i] = u'\u0627';
    EXPECT_TRUE(RepairVisualOrder(c.Order, c.GlyphCount, text));
    EXPECT_EQ(c.Order, c.Expected);
  }
}

TEST(VisualOrder, ARightToLeftLetterInItsOwnPlaceStartsTheRun) {
  // Three Arabic letters after two Latin ones, the middle one in its own place.
  std::vector<int32_t> order{0, 1, 2, 1, 0};
  EXPECT_TRUE(RepairVisualOrder(order, 5, u"ab\u0627\u0644\u0639"));
  EXPECT_EQ(order, (std::vector<int32_t>{0, 1, 4, 3, 2}));
}

TEST(VisualOrder, RanksAndPermutations) {
  std::vector<int32_t> order{4, 9, 7};
  DenseRanks(order);
  EXPECT_EQ(order, (std::vector<int32_t>{0, 2, 1}));
  EXPECT_TRUE(IsPermutation(order));
  EXPECT_FALSE(IsPermutation({0, 0, 1}));
  EXPECT_FALSE(IsPermutation({0, 3}));
  std::vector<char> values{'a', 'b', 'c'};
  ToVisualOrder(values, {2, 1, 0});
  EXPECT_EQ(values, (std::vector<char>{'c', 'b', 'a'}));
}

std::vector<std::pair<int32_t, int32_t>> Spans(const std::vector<TTextRun>& runs) {
  std::vector<std::pair<int32_t, int32_t>> spans;
  for (const TTextRun& run : runs) spans.emplace_back(run.Start, run.Length);
  return spans;
}

TEST(VisualOrder, RunsAreCutAtJumpsAndSortedVisually) {
  // "ab" + three right-to-left characters + "cd", the middle run in another font,
  // and a first run that spans a jump.
  const std::vector<int32_t> visual{0, 1, 4, 3, 2, 5, 6};
  std::vector<TTextRun> runs(2);
  runs[0].Start = 0;
  runs[0].Length = 3;
  runs[1].Start = 3;
  runs[1].Length = 4;
  CutRunsAtOrderJumps(runs, visual);
  EXPECT_EQ(Spans(runs), (std::vector<std::pair<int32_t, int32_t>>{{0, 2}, {3, 2}, {2, 1}, {5, 2}}));
  SortRunsVisually(runs, visual);
  EXPECT_EQ(Spans(runs), (std::vector<std::pair<int32_t, int32_t>>{{0, 2}, {3, 2}, {2, 1}, {5, 2}}));
  std::vector<TTextRun> reversed{runs[3], runs[2], runs[1], runs[0]};
  SortRunsVisually(reversed, visual);
  EXPECT_EQ(Spans(reversed), Spans(runs));
}

TEST(VisualOrder, SegmentsEndWhereTheOrderJumps) {
  const std::vector<TSegment> segments = VisualSegments({0, 1, 4, 3, 2, 5}, 3);
  ASSERT_EQ(segments.size(), 3u);
  EXPECT_EQ(segments[0].First, 3);
  EXPECT_EQ(segments[0].Last, 4);
  EXPECT_EQ(segments[1].First, 5);
  EXPECT_EQ(segments[1].Last, 7);
  EXPECT_EQ(segments[2].First, 8);
  EXPECT_EQ(segments[2].Last, 8);
  EXPECT_TRUE(VisualSegments({}, 1).empty());
}

}  // namespace
