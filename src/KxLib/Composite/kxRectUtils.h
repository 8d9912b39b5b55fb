// A growable list of integer rectangles, and an object that carries a copy of one.
//
// The text producer records the box of every rendered line in a list; the show
// model hangs a wrapper with those boxes on a text picture and tests mouse
// points against it. Empty rectangles (right <= left or bottom <= top) are
// never stored.
#pragma once

#include <cstdint>
#include <vector>

#include "qpTypes.h"

struct TRectList {
  // The length of the array is the capacity: 4 at the first addition, then
  // doubled until it exceeds the index to be written.
  std::vector<TRect> Items;
  int32_t Count = 0;  // rectangles in use
};

// Appends a copy and returns its index; -1 (nothing stored) for an empty rectangle.
int32_t AddRect(TRectList& list, const TRect& rect);
// Frees the array; Count = 0.
void ClearRectList(TRectList& list);
// Adds dx to left and right, dy to top and bottom.
void OffsetRect(TRect& rect, int32_t dx, int32_t dy);
// True when some rectangle has left <= x < right and top <= y < bottom.
bool RectListContains(const TRectList& list, int32_t x, int32_t y);

class TRectListWrapper : public TCommonObject {
public:
  // Copies the list: later changes to the source do not reach the wrapper.
  explicit TRectListWrapper(const TRectList& list) : FList(list) {}

  const TRectList& List() const { return FList; }

private:
  TRectList FList;
};
