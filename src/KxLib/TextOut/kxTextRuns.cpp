/*
 * Turns the positions a placement gives to characters into an order that text can be drawn in from
 * left to right. RepairVisualOrder checks an order and rewrites it when it is inconsistent, while
 * the run functions split and sort font runs by such an order. SortRunsVisually looks just at the
 * two ends of a run, so its result relies on runs already cut by CutRunsAtOrderJumps. Nothing is
 * kept between calls.
 */
#include "kxTextRuns.h"

#include <algorithm>
#include <cstdlib>

TInsertSpan ClampInsert(int32_t textLength, int32_t index, int32_t sourceLength, int32_t sourceStart, int32_t count) {
  TInsertSpan span;
  // An empty source still gets start 1, and its count then becomes 0. With a source of 4, a start
  // of 3 and a count of 10, SourceStart is 2 and Count is 4 - 3 + 1 = 2.
  const int32_t start = std::clamp(sourceStart, 1, std::max(sourceLength, 1));
  span.SourceStart = start - 1;
  span.Count = std::clamp(count, 0, std::max(sourceLength - start + 1, 0));
  span.At = std::clamp(index, 1, textLength + 1) - 1;
  return span;
}

bool IsConsistentOrder(const std::vector<int32_t>& order, int32_t glyphCount) {
  // Holds the last index at which each position was seen, -1 for none. {1, 1, 0} passes; {0, 1, 0}
  // fails because position 0 comes back after a gap.
  std::vector<int32_t> lastIndex(static_cast<size_t>(std::max(glyphCount, 0)), -1);
  for (size_t i = 0; i < order.size(); ++i) {
    const int32_t v = order[i];
    if (v < 0 || v >= glyphCount) return false;
    int32_t& last = lastIndex[static_cast<size_t>(v)];
    if (last >= 0 && last != static_cast<int32_t>(i) - 1) return false;  // a cluster split in two
    last = static_cast<int32_t>(i);
  }
  return true;
}

bool IsRightToLeftScript(WideChar c) {
  return (c >= 0x0590 && c <= 0x07FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF);
}

bool RepairVisualOrder(std::vector<int32_t>& order, int32_t glyphCount, const WideString& text) {
  if (IsConsistentOrder(order, glyphCount)) return true;
  const int32_t n = static_cast<int32_t>(order.size());
  // With {0, 1, 0}, a right-to-left second character starts the run [1, 2] and gives {0, 2, 1}; a
  // left-to-right one stays alone and gives {0, 1, 2}. A run of one takes its own index.
  for (int32_t s = 0; s < n;) {
    int32_t e = s;
    while (e + 1 < n && order[e + 1] == order[e] - 1) ++e;
    const bool rightToLeft = static_cast<size_t>(s) < text.size() && IsRightToLeftScript(text[static_cast<size_t>(s)]);
    if (e > s && order[s] == s && !rightToLeft) e = s;  // a left-to-right character in its own place
    for (int32_t i = s; i <= e; ++i) order[i] = s + e - i;
    s = e + 1;
  }
  // The order stays rewritten even when this answers false.
  return IsConsistentOrder(order, glyphCount);
}

void DenseRanks(std::vector<int32_t>& order) {
  std::vector<int32_t> values = order;
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  for (int32_t& v : order) v = static_cast<int32_t>(std::lower_bound(values.begin(), values.end(), v) - values.begin());
}

bool IsIdentityOrder(const std::vector<int32_t>& order) {
  for (size_t i = 0; i < order.size(); ++i)
    if (order[i] != static_cast<int32_t>(i)) return false;
  return true;
}

bool IsPermutation(const std::vector<int32_t>& order) {
  std::vector<bool> seen(order.size(), false);
  for (int32_t v : order) {
    if (v < 0 || static_cast<size_t>(v) >= order.size() || seen[static_cast<size_t>(v)]) return false;
    seen[static_cast<size_t>(v)] = true;
  }
  return true;
}

namespace {

int32_t VisualAt(const std::vector<int32_t>& charToVisual, int32_t index) {
  return index >= 0 && static_cast<size_t>(index) < charToVisual.size() ? charToVisual[static_cast<size_t>(index)] : 0;
}

}  // namespace

void CutRunsAtOrderJumps(std::vector<TTextRun>& runs, const std::vector<int32_t>& charToVisual) {
  for (size_t r = 0; r < runs.size(); ++r) {
    for (int32_t i = 1; i < runs[r].Length; ++i) {
      const int32_t c = runs[r].Start + i;
      if (std::abs(VisualAt(charToVisual, c) - VisualAt(charToVisual, c - 1)) <= 1) continue;
      // Copied before push_back, which may move the runs. The outer loop reads size() afresh and
      // so reaches the new run. Positions {0, 1, 5, 4} cut a run of four into two of two.
      TTextRun rest = runs[r];
      rest.Start = c;
      rest.Length = runs[r].Length - i;
      runs[r].Length = i;
      runs.push_back(rest);
      break;
    }
  }
}

void SortRunsVisually(std::vector<TTextRun>& runs, const std::vector<int32_t>& charToVisual) {
  auto key = [&](const TTextRun& run) {
    // A right-to-left run has its leftmost character last: positions 3, 2 give the key 2.
    return std::min(VisualAt(charToVisual, run.Start), VisualAt(charToVisual, run.Start + run.Length - 1));
  };
  std::stable_sort(runs.begin(), runs.end(), [&](const TTextRun& a, const TTextRun& b) { return key(a) < key(b); });
}

std::vector<TSegment> VisualSegments(const std::vector<int32_t>& order, int32_t start) {
  std::vector<TSegment> segments;
  if (order.empty()) return segments;
  TSegment current{start, start};
  for (size_t i = 1; i < order.size(); ++i) {
    const int32_t position = start + static_cast<int32_t>(i);
    // Order {0, 1, 5, 4} with start 3 gives the segments 3 to 4 and 5 to 6.
    if (std::abs(order[i] - order[i - 1]) > 1) {
      segments.push_back(current);
      current.First = position;
    }
    current.Last = position;
  }
  segments.push_back(current);
  return segments;
}
