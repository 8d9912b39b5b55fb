#include "kxSort2.h"

namespace {

int32_t Cmp(const TSortCallbacks& c, int32_t i, int32_t j) { return c.Compare(c.CompareData, i, j); }
void Swap(const TSortCallbacks& c, int32_t i, int32_t j) { c.Exchange(c.ExchangeData, i, j); }

}  // namespace

void InitSortCallbacks(TSortCallbacks& callbacks, TSortCallbacks::TCompare compare, void* compareData,
                       TSortCallbacks::TExchange exchange, void* exchangeData) {
  callbacks.Compare = compare;
  callbacks.CompareData = compareData;
  callbacks.Exchange = exchange;
  callbacks.ExchangeData = exchangeData;
}

void SortRange(const TSortCallbacks& callbacks, int32_t L, int32_t R) {
  if (R <= L) return;
  if (static_cast<int64_t>(R) - L > 15)
    QuickSortRange(callbacks, L, R);
  else
    SelectionSortRange(callbacks, L, R);
}

void QuickSortRange(const TSortCallbacks& callbacks, int32_t L, int32_t R) {
  while (L < R) {
    int32_t i = L, j = R;
    int32_t p = static_cast<int32_t>((static_cast<uint32_t>(L) + static_cast<uint32_t>(R)) >> 1);
    do {
      // The bounds keep a comparison that is no order from running past the range.
      while (i < R && Cmp(callbacks, i, p) < 0) ++i;
      while (j > L && Cmp(callbacks, j, p) > 0) --j;
      if (i <= j) {
        // The pivot index follows the pivot item through the exchange.
        if (i == p)
          p = j;
        else if (j == p)
          p = i;
        Swap(callbacks, i, j);
        ++i;
        --j;
      }
    } while (i <= j);
    // L..j and i..R are disjoint: sorting the smaller one first by recursion and
    // the larger one in this loop keeps the depth logarithmic.
    if (static_cast<int64_t>(j) - L < static_cast<int64_t>(R) - i) {
      if (L < j) QuickSortRange(callbacks, L, j);
      L = i;
    } else {
      if (i < R) QuickSortRange(callbacks, i, R);
      R = j;
    }
  }
}

void SelectionSortRange(const TSortCallbacks& callbacks, int32_t L, int32_t R) {
  while (L < R) {
    int32_t m = R;
    for (int32_t i = L; i < R; ++i)
      if (Cmp(callbacks, m, i) < 0) m = i;
    if (m != R) Swap(callbacks, m, R);
    --R;
  }
}

int32_t ShakerSortRange(const TSortCallbacks& callbacks, int32_t L, int32_t R) {
  int32_t count = 0, last = R;
  ++L;
  while (L <= R) {
    for (int32_t k = R; k >= L; --k)
      if (Cmp(callbacks, k - 1, k) > 0) {
        Swap(callbacks, k - 1, k);
        ++count;
        last = k;
      }
    L = last + 1;
    for (int32_t k = L; k <= R; ++k)
      if (Cmp(callbacks, k - 1, k) > 0) {
        Swap(callbacks, k - 1, k);
        ++count;
        last = k;
      }
    R = last - 1;
  }
  return count;
}
