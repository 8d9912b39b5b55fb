// Sorts of index ranges through a compare and an exchange callback: the sorts
// never touch the items themselves, they only pass indexes. All ranges are
// inclusive (L and R are both indexes of the range).
#pragma once

#include <cstdint>

struct TSortCallbacks {
  // Negative, zero or positive for item i before, equal to or after item j.
  using TCompare = int32_t (*)(void* data, int32_t i, int32_t j);
  // Swaps the two items.
  using TExchange = void (*)(void* data, int32_t i, int32_t j);

  TCompare Compare = nullptr;
  void* CompareData = nullptr;
  TExchange Exchange = nullptr;
  void* ExchangeData = nullptr;
};

void InitSortCallbacks(TSortCallbacks& callbacks, TSortCallbacks::TCompare compare, void* compareData,
                       TSortCallbacks::TExchange exchange, void* exchangeData);

// Nothing when R <= L; the quicksort for more than 16 items, else the selection sort.
void SortRange(const TSortCallbacks& callbacks, int32_t L, int32_t R);
// Not stable. Recurses into the smaller part only, so the depth stays
// logarithmic whatever the input.
void QuickSortRange(const TSortCallbacks& callbacks, int32_t L, int32_t R);
// Moves the largest item to the end of the range, then the next, and so on; of
// equal candidates the first found is kept.
void SelectionSortRange(const TSortCallbacks& callbacks, int32_t L, int32_t R);
// The cocktail sort: one pass when the range is already in order. Returns the
// number of exchanges.
int32_t ShakerSortRange(const TSortCallbacks& callbacks, int32_t L, int32_t R);
