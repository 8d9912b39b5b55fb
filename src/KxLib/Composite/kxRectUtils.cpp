/*
 * Keeps rectangles in an array whose length is the capacity, so Count alone tells which entries
 * are real, and moves and hit-tests boxes.
 */
#include "kxRectUtils.h"

#include <algorithm>

#include "kxSaturate.h"

int32_t AddRect(TRectList& list, const TRect& rect) {
  KX_ASSERT(list.Count >= 0);
  if (rect.Right <= rect.Left || rect.Bottom <= rect.Top) return -1;
  const size_t index = static_cast<size_t>(list.Count);
  if (list.Items.size() <= index) {
    // With 4 entries in use, index is 4 and capacity goes from 4 to 8.
    size_t capacity = list.Items.empty() ? 4 : list.Items.size();
    while (capacity <= index) capacity *= 2;
    list.Items.resize(capacity);
  }
  list.Items[index] = rect;
  return list.Count++;
}

void ClearRectList(TRectList& list) {
  list.Items = {};
  list.Count = 0;
}

void OffsetRect(TRect& rect, int32_t dx, int32_t dy) {
  // A box moved beyond the integer range stays at its edge rather than wrapping.
  rect.Left = SaturatedSum(rect.Left, dx);
  // Edges saturate separately: 2147483600 and 2147483640 moved by 100 both become 2147483647.
  rect.Right = SaturatedSum(rect.Right, dx);
  rect.Top = SaturatedSum(rect.Top, dy);
  rect.Bottom = SaturatedSum(rect.Bottom, dy);
}

bool RectListContains(const TRectList& list, int32_t x, int32_t y) {
  // A Count below zero or beyond the array is cut to the entries that exist.
  const size_t count = std::min(static_cast<size_t>(std::max(list.Count, 0)), list.Items.size());
  for (size_t i = 0; i < count; ++i) {
    const TRect& r = list.Items[i];
    if (r.Left <= x && x < r.Right && r.Top <= y && y < r.Bottom) return true;
  }
  return false;
}
