/*
 * Implements an array of object pointers together with the sorter adapters that order it in place.
 * Adding, inserting and extending pass through Grow, which checks the limit and obtains storage
 * before the count rises. The vector's size serves as the capacity, and slots past the count stay
 * null, so newly exposed entries need no clearing. Removing entries leaves the objects alone; they
 * are released or freed just in FreeAll and SafeFreeAll.
 */
#include "kxLists.h"

#include <algorithm>
#include <utility>

#include "kxSort.h"

namespace {

// The sorter that TList::Sort and TList::SortByMethod make for one sort; the
// key of CompareKey is an item.
template <class TCompare>
class TListSorterOf : public TSorter {
public:
  TListSorterOf(TList* list, const TCompare& compare) : FList(list), FCompare(compare) {}
  int32_t GetCount() override { return FList->Count(); }
  int32_t Compare(int32_t i, int32_t j) override { return FCompare(FList->Get(i), FList->Get(j)); }
  int32_t CompareKey(const void* key, int32_t i) override {
    return FCompare(static_cast<TCommonObject*>(const_cast<void*>(key)), FList->Get(i));
  }
  void Exchange(int32_t i, int32_t j) override { FList->Exchange(i, j); }

private:
  TList* FList;
  // Held by reference, so the comparison must outlive the sorter.
  const TCompare& FCompare;
};

using TListSorter = TListSorterOf<TListCompare>;
using TListSorter2 = TListSorterOf<TListCompareMethod>;

// From an empty list the capacities run 0, 4, 8, 12, 28, 44, 60, 76, 152.
int32_t NextCapacity(int32_t capacity) {
  if (capacity <= 8) return capacity + 4;
  if (capacity <= 64) return capacity + 16;
  return capacity * 2;
}

}  // namespace

void ReleaseOrFree(TCommonObject* obj) {
  if (!obj) return;
  if (dynamic_cast<TCommonRefObject*>(obj))
    ReleaseObject(obj);
  else
    Free(obj);
}

void TList::Dispose() {
  Clear();
  TCommonObject::Dispose();
}

void TList::Reserve(int32_t count) {
  int64_t capacity = Capacity();
  if (capacity >= count) return;
  while (capacity < count) capacity = NextCapacity(static_cast<int32_t>(capacity));
  FItems.reserve(static_cast<size_t>(capacity));
  FItems.resize(static_cast<size_t>(capacity), nullptr);
}

bool TList::Grow(int32_t n) {
  // The sum is taken in 64 bits so that a large n cannot overflow before the limit is tested.
  if (n <= 0 || static_cast<int64_t>(FCount) + n >= MaxCount) return false;
  Reserve(FCount + n);
  FCount += n;
  return true;
}

int32_t TList::Add(TCommonObject* item) {
  if (!Grow(1)) return -1;
  FItems[static_cast<size_t>(FCount - 1)] = item;
  return FCount - 1;
}

bool TList::Insert(int32_t index, TCommonObject* item) {
  if (index < 0 || index > FCount || !Grow(1)) return false;
  // Taken after Grow, which may reallocate and invalidate earlier iterators. Inserting at 1 into
  // three items makes the count 4 and moves entries 1 and 2 to 2 and 3, last one first.
  auto at = FItems.begin() + index;
  std::move_backward(at, FItems.begin() + (FCount - 1), FItems.begin() + FCount);
  *at = item;
  return true;
}

void TList::Put(int32_t index, TCommonObject* item) {
  KX_ASSERT(index >= 0 && index < FCount);
  FItems[static_cast<size_t>(index)] = item;
}

void TList::SetItemGrow(int32_t index, TCommonObject* item) {
  KX_ASSERT(index >= 0);
  if (index >= FCount) Grow(index + 1 - FCount);
  Put(index, item);
}

void TList::Delete(int32_t index) {
  if (index < 0 || index >= FCount) return;
  std::move(FItems.begin() + index + 1, FItems.begin() + FCount, FItems.begin() + index);
  --FCount;
  // The vacated slot must be null again, because a later Grow exposes it as it stands.
  FItems[static_cast<size_t>(FCount)] = nullptr;
}

TCommonObject* TList::Extract(int32_t index) {
  TCommonObject* item = Get(index);
  Delete(index);
  return item;
}

int32_t TList::IndexOf(const TCommonObject* item) const {
  for (int32_t i = 0; i < FCount; ++i)
    if (FItems[static_cast<size_t>(i)] == item) return i;
  return -1;
}

int32_t TList::Remove(TCommonObject* item) {
  int32_t index = IndexOf(item);
  // An item not found gives -1, which Delete ignores.
  Delete(index);
  return index;
}

void TList::Exchange(int32_t i, int32_t j) {
  // Both indexes are checked first, so a failed check changes nothing.
  KX_ASSERT(i >= 0 && i < FCount && j >= 0 && j < FCount);
  std::swap(FItems[static_cast<size_t>(i)], FItems[static_cast<size_t>(j)]);
}

void TList::SetCount(int32_t n) {
  if (n == FCount || n < 0 || n >= MaxCount) return;
  if (Capacity() < n) {
    FItems.reserve(static_cast<size_t>(n));
    FItems.resize(static_cast<size_t>(n), nullptr);
  }
  // Shrinking keeps the capacity, so the dropped entries are nulled here.
  if (n < FCount) std::fill(FItems.begin() + n, FItems.begin() + FCount, nullptr);
  FCount = n;
}

void TList::Clear() {
  // Swapping with an empty temporary gives the storage back, which the vector's own clear need not
  // do.
  std::vector<TCommonObject*>().swap(FItems);
  FCount = 0;
}

void TList::FreeAll() {
  for (int32_t i = 0; i < FCount; ++i) ReleaseOrFree(FItems[static_cast<size_t>(i)]);
  Clear();
}

void TList::SafeFreeAll() {
  std::vector<TCommonObject*> items;
  items.swap(FItems);
  // The count drops to zero before the first release, matching the storage already swapped out.
  int32_t count = std::exchange(FCount, 0);
  for (int32_t i = 0; i < count; ++i) ReleaseOrFree(items[static_cast<size_t>(i)]);
}

void TList::Sort(TListCompare compare) {
  TOwned<TListSorter> sorter(New<TListSorter>(this, compare));
  sorter->Sort();
}

void TList::SortByMethod(const TListCompareMethod& compare) {
  TOwned<TListSorter2> sorter(New<TListSorter2>(this, compare));
  sorter->Sort();
}
