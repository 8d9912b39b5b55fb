// TList: a growable array of object pointers. The list owns nothing unless its
// owner calls FreeAll; freeing the list frees only its storage.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "qpTypes.h"

// Compare callbacks of TList::Sort: negative when item1 orders before item2.
using TListCompare = int32_t (*)(TCommonObject* item1, TCommonObject* item2);
using TListCompareMethod = std::function<int32_t(TCommonObject* item1, TCommonObject* item2)>;

class TList : public TCommonObject {
public:
  // Counts of this size or more are refused.
  static constexpr int32_t MaxCount = 0x7FFFFFF;

  TList() = default;

  int32_t Count() const { return FCount; }
  int32_t Capacity() const { return static_cast<int32_t>(FItems.size()); }

  // The new index; -1 when the list cannot grow.
  int32_t Add(TCommonObject* item);
  // 0 <= index <= Count; false for other indexes or when the list cannot grow.
  bool Insert(int32_t index, TCommonObject* item);
  // Null for an index out of range.
  TCommonObject* Get(int32_t index) const {
    return index >= 0 && index < FCount ? FItems[static_cast<size_t>(index)] : nullptr;
  }
  // An index out of range is an assertion failure.
  void Put(int32_t index, TCommonObject* item);
  // Stores at index, first extending the count with null entries when index lies
  // beyond the end; a negative index is an assertion failure.
  virtual void SetItemGrow(int32_t index, TCommonObject* item);
  // Removes without freeing; an index out of range does nothing.
  void Delete(int32_t index);
  // Get, then Delete: the item, or null and no change out of range.
  TCommonObject* Extract(int32_t index);
  // Deletes the first entry identical to item: its former index, or -1.
  int32_t Remove(TCommonObject* item);
  int32_t IndexOf(const TCommonObject* item) const;
  TCommonObject* First() const { return Get(0); }
  TCommonObject* Last() const { return Get(FCount - 1); }
  // An index out of range is an assertion failure.
  void Exchange(int32_t i, int32_t j);
  // Ignored for the current count, a negative count and MaxCount or more. The
  // capacity becomes exactly n when it is smaller; entries from n on are cleared.
  void SetCount(int32_t n);
  // Adds n null entries at the end; false for n <= 0 or a count of MaxCount or more.
  bool Grow(int32_t n);
  // Count 0 and the storage released; the items are not freed.
  void Clear();
  // Releases every reference-counted item once and frees every other item, in
  // index order, then clears the list.
  void FreeAll();
  // As FreeAll, but the list reads empty while the items go: code run by a
  // release sees no items, and items added meanwhile stay in the list.
  void SafeFreeAll();

  // Quicksort of all items (not stable).
  void Sort(TListCompare compare);
  void SortByMethod(const TListCompareMethod& compare);

  // The first item that is a T (or a descendant), scanning from index 0: true
  // with its index, else false with index = Count.
  template <class T>
  bool FindFirstOfClass(int32_t& index) const {
    index = -1;
    return FindNextOfClass<T>(index);
  }
  // Continues the scan after index, advancing it in place; false (index = Count)
  // when no further instance is found.
  template <class T>
  bool FindNextOfClass(int32_t& index) const {
    for (index = index < 0 ? 0 : index < FCount ? index + 1 : FCount; index < FCount; ++index)
      if (dynamic_cast<T*>(FItems[static_cast<size_t>(index)])) return true;
    index = FCount;
    return false;
  }

protected:
  void Dispose() override;

private:
  // The storage of a count: the capacity grows by 4 up to 8, by 16 up to 64,
  // then doubles.
  void Reserve(int32_t count);

  std::vector<TCommonObject*> FItems;  // its size is the capacity; entries from FCount on are null
  int32_t FCount = 0;
};

// Releases a reference-counted object once, frees any other one.
void ReleaseOrFree(TCommonObject* obj);

// Runs FreeAll with the variable set to null, so that code run by the releases
// sees no list there; the variable is restored (also when an exception passes).
template <class T>
T* FreeListItems(T*& list) {
  T* held = list;
  list = nullptr;
  struct Restore {
    T*& Var;
    T* Value;
    ~Restore() { Var = Value; }
  } restore{list, held};
  if (held) held->FreeAll();
  return held;
}
