// The portable half of laying out a line of runs: the runs of one font each,
// the arguments of Insert brought into range, the visual order that placement
// answers made consistent, runs cut where that order jumps and sorted into
// visual order, and the segments of a range that the font replacer splits.
#pragma once

#include <cstdint>
#include <vector>

#include "kxTextElement.h"

struct TTextRun {
  TFontParams Font;         // the run's font
  int32_t Start = 0;        // index of the run's first character, from 0
  int32_t Length = 0;       // characters
  int32_t GlyphCount = 0;
  int32_t Width = 0;        // pixels, the sum of the advances of its glyphs
  bool Covered = false;     // false when no installed font has the characters
};

// Where Insert takes and puts characters (all 0-based).
struct TInsertSpan {
  int32_t SourceStart = 0, Count = 0, At = 0;
};
// A source start below 1 means 1, one beyond the source means its length; a
// negative count means none and a count is cut at the source's end; an index
// below 1 means 1 and one beyond the text means the end.
TInsertSpan ClampInsert(int32_t textLength, int32_t index, int32_t sourceLength, int32_t sourceStart, int32_t count);

// The visual order of a placement: order[i] is the position of character i
// among glyphCount glyphs. A consistent order has every value inside the
// glyphs and characters of one value next to each other (a cluster). Some GDI
// implementations give each right-to-left level run positions counted from 0
// instead of from its own start; such an order is repaired by giving every
// descending run [s, e] (consecutive values falling by 1) the positions
// s + e - i. Such a run cannot be told from a left-to-right character before
// it when that character's position is its own index, so a run does not start
// with such a character unless it is of a right-to-left script. Answers
// whether the order is consistent afterwards. text holds the placed characters.
bool IsConsistentOrder(const std::vector<int32_t>& order, int32_t glyphCount);
bool RepairVisualOrder(std::vector<int32_t>& order, int32_t glyphCount, const WideString& text);
// Hebrew, Arabic, Syriac, Thaana, N'Ko and their presentation forms.
bool IsRightToLeftScript(WideChar c);
// Renumbers the values densely (each becomes its rank among the values used).
void DenseRanks(std::vector<int32_t>& order);
bool IsIdentityOrder(const std::vector<int32_t>& order);
// Every value from 0 to size - 1 once.
bool IsPermutation(const std::vector<int32_t>& order);
// Moves values given in logical order (one per character) to their visual
// places: out[order[i]] = values[i]. order must be a permutation.
template <class T>
void ToVisualOrder(std::vector<T>& values, const std::vector<int32_t>& order) {
  std::vector<T> visual(values.size());
  for (size_t i = 0; i < order.size() && i < values.size(); ++i) visual[static_cast<size_t>(order[i])] = values[i];
  values.swap(visual);
}

// Cuts the runs where the visual positions (charToVisual, one per character of
// the line) of two logically neighbouring characters differ by more than 1: the
// rest of the run becomes a new run at the end, examined in its turn.
void CutRunsAtOrderJumps(std::vector<TTextRun>& runs, const std::vector<int32_t>& charToVisual);
// Sorts the runs by the smaller visual position of their first and last
// characters; runs with equal keys keep their order.
void SortRunsVisually(std::vector<TTextRun>& runs, const std::vector<int32_t>& charToVisual);

// The 1-based inclusive segments of count characters from start in which the
// visual positions of neighbours differ by at most 1 (order has one entry per
// character of the range).
struct TSegment {
  int32_t First = 0, Last = 0;
};
std::vector<TSegment> VisualSegments(const std::vector<int32_t>& order, int32_t start);
