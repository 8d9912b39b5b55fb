#include "kxSort.h"

void TSorter::Sort() {
  int32_t count = GetCount();
  if (count >= 2) SortRange(0, count - 1);
}

void TSorter::SortRange(int32_t lo, int32_t hi) {
  if (lo < hi) QuickSort(lo, hi);
}

void TSorter::Partition(int32_t lo, int32_t hi, int32_t& i, int32_t& j) {
  i = lo;
  j = hi;
  int32_t p = static_cast<int32_t>((static_cast<uint32_t>(lo) + static_cast<uint32_t>(hi)) >> 1);
  do {
    // With a consistent order the pivot stops both scans inside lo..hi; the
    // bounds keep a comparison that is no order (a NaN) from running past them.
    while (i < hi && Compare(i, p) < 0) ++i;
    while (j > lo && Compare(j, p) > 0) --j;
    if (i <= j) {
      // The pivot index follows the pivot element through the exchange.
      if (i == p)
        p = j;
      else if (j == p)
        p = i;
      Exchange(i, j);
      ++i;
      --j;
    }
  } while (i <= j);
}

void TSorter::QuickSort(int32_t lo, int32_t hi) {
  while (lo < hi) {
    int32_t i, j;
    Partition(lo, hi, i, j);
    // The parts lo..j and i..hi are disjoint, so their order of sorting does not
    // matter: recursing into the smaller one keeps the depth logarithmic.
    if (j - lo < hi - i) {
      if (lo < j) QuickSort(lo, j);
      lo = i;
    } else {
      if (i < hi) QuickSort(i, hi);
      hi = j;
    }
  }
}

bool TSorter::Find(const void* key, int32_t& index) { return FindInRange(key, 0, GetCount() - 1, index); }

bool TSorter::FindInRange(const void* key, int32_t lo, int32_t hi, int32_t& index) {
  for (;;) {
    int64_t n = static_cast<int64_t>(hi) - lo;
    if (n < 0) {  // empty range
      index = lo;
      return false;
    }
    if (n <= 1) {
      int32_t c = CompareKey(key, lo);
      if (n == 0 || c <= 0) {
        index = c > 0 ? lo + 1 : lo;
        return c == 0;
      }
      c = CompareKey(key, hi);
      index = c > 0 ? hi + 1 : hi;
      return c == 0;
    }
    int32_t m = static_cast<int32_t>(lo + n / 2);
    index = m;
    int32_t c = CompareKey(key, m);
    if (c == 0) return true;
    if (c < 0)
      hi = m - 1;
    else
      lo = m + 1;
  }
}
