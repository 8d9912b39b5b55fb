// The sort and search engine of the library's lists: a quicksort and a binary
// search that work on indexes only, through four operations a descendant gives.
#pragma once

#include <cstdint>

#include "qpTypes.h"

class TSorter : public TCommonObject {
public:
  virtual int32_t GetCount() = 0;
  // Negative when entry i orders before entry j, 0 when equal, positive after.
  virtual int32_t Compare(int32_t i, int32_t j) = 0;
  // The same for a key (which only the descendant interprets) against entry i.
  virtual int32_t CompareKey(const void* key, int32_t i) = 0;
  virtual void Exchange(int32_t i, int32_t j) = 0;

  // Sorts all entries; not stable (equal entries may change order).
  virtual void Sort();
  // Sorts the entries lo..hi (inclusive).
  virtual void SortRange(int32_t lo, int32_t hi);
  // Binary search of a sorted list. When not found, index is the insertion point
  // that keeps the order; among equal entries any one may be found.
  virtual bool Find(const void* key, int32_t& index);
  virtual bool FindInRange(const void* key, int32_t lo, int32_t hi, int32_t& index);

private:
  void QuickSort(int32_t lo, int32_t hi);
  // One partition pass over lo..hi; the parts left to sort are lo..j and i..hi.
  void Partition(int32_t lo, int32_t hi, int32_t& i, int32_t& j);
};
