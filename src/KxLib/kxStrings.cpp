/*
 * Keeps texts with attached objects in a list of slots whose entries are made when first asked
 * for. Sorting and searching come from the base class, which calls back with indexes, and the
 * comparisons here decide the order. In a sorted list, setting a text, inserting at an index and
 * filling in bulk end with a full sort, whereas adding one text places it by binary search. The
 * list owns its entries but not their objects.
 */
#include "kxStrings.h"

#include <algorithm>

#include "qpStringUtils.h"

// --- TStringItem ---------------------------------------------------------------

void TStringItem::Assign(const TStringItem* other) {
  SetText(other->Text());
  SetObject(other->Object());
}

// --- TStringList ---------------------------------------------------------------

TStringList::TStringList() : FItems(New<TList>()) {}

void TStringList::Dispose() {
  Clear();
  FItems.Reset();
  TSorter::Dispose();
}

void TStringList::SetSorted(bool value) {
  // Because of this return, setting true twice does not sort again; after a change of the case
  // rule on a sorted list, Sort has to be called.
  if (value == FSorted) return;
  FSorted = value;
  if (value) Sort();
}

void TStringList::SortIfSorted() {
  if (FSorted) Sort();
}

int32_t TStringList::GetCount() { return FItems->Count(); }

int32_t TStringList::Compare(int32_t i, int32_t j) {
  if (i == j) return 0;
  TStringItem* a = Slot(i);
  TStringItem* b = Slot(j);
  if (a && b) return CompareText(a->Text(), b->Text());
  return (a ? 1 : 0) - (b ? 1 : 0);
}

int32_t TStringList::CompareKey(const void* key, int32_t i) {
  const WideString& text = *static_cast<const WideString*>(key);
  TStringItem* item = Slot(i);
  if (text.empty()) return item ? -1 : 0;
  if (!item) return 1;
  return CompareText(text, item->Text());
}

void TStringList::Exchange(int32_t i, int32_t j) { FItems->Exchange(i, j); }

void TStringList::SortRange(int32_t lo, int32_t hi) { TSorter::SortRange(std::max(lo, 0), std::min(hi, GetCount() - 1)); }

TStringItem* TStringList::CreateItem(int32_t index) { return New<TStringItem>(); }

// The unsorted IndexOf uses this test and the sorted one CompareText, so a descendant that changes
// one must keep the other in agreement.
bool TStringList::SameText(const WideString& a, const WideString& b) {
  return FCaseInsensitive ? CompareStrW(a, b, true) == 0 : a == b;
}

int32_t TStringList::CompareText(const WideString& a, const WideString& b) {
  if (FCaseInsensitive) return CompareStrW(a, b, true);
  int c = a.compare(b);  // by code units
  return (c > 0) - (c < 0);
}

void TStringList::SetCount(int32_t count) {
  if (count < 0 || count >= TList::MaxCount) return;
  for (int32_t i = count; i < GetCount(); ++i) {
    TStringItem* item = Slot(i);
    FItems->Put(i, nullptr);
    Free(item);
  }
  FItems->SetCount(count);
}

TStringItem* TStringList::GetItem(int32_t index) {
  if (index < 0 || index >= GetCount()) return nullptr;
  TStringItem* item = Slot(index);
  if (!item) {
    // Even a read through GetString or GetObject gets here and leaves an entry behind; code that
    // must not create entries uses Slot.
    item = CreateItem(index);
    FItems->Put(index, item);
  }
  return item;
}

WideString TStringList::GetString(int32_t index) {
  TStringItem* item = GetItem(index);
  return item ? item->Text() : WideString();
}

TCommonObject* TStringList::GetObject(int32_t index) {
  TStringItem* item = GetItem(index);
  return item ? item->Object() : nullptr;
}

void TStringList::SetString(int32_t index, const WideString& text) {
  TStringItem* item = GetItem(index);
  KX_ASSERT(item != nullptr);
  item->SetText(text);
  // The sort may move the entry, so index need not refer to this text afterwards.
  SortIfSorted();
}

void TStringList::Clear() { FItems->FreeAll(); }

void TStringList::ClearWithObjects(bool freeObjects) {
  if (freeObjects) {
    for (int32_t i = 0; i < GetCount(); ++i) {
      TStringItem* item = Slot(i);
      if (!item || !item->Object()) continue;
      TCommonObject* obj = item->Object();
      // Detached first, so that the entry holds no pointer to an object that may be gone after the
      // release.
      item->SetObject(nullptr);
      ReleaseOrFree(obj);
    }
  }
  Clear();
}

void TStringList::Assign(TStringList* other) {
  int32_t count = other->GetCount();
  SetCount(count);
  for (int32_t i = 0; i < count; ++i) GetItem(i)->Assign(other->GetItem(i));
  SortIfSorted();
}

void TStringList::AssignStrings(IStrings* strings) {
  int32_t count = strings->GetCount();
  SetCount(count);
  for (int32_t i = 0; i < count; ++i) GetItem(i)->SetText(strings->GetString(i));
  SortIfSorted();
}

void TStringList::AddList(TStringList* other) {
  int32_t first = GetCount();
  int32_t count = other->GetCount();  // before growing: other may be this list
  if (!FItems->Grow(count)) return;
  // For a list of 3 added to itself, first and count are both 3, so entries 0..2 are copied to
  // 3..5 before the sort.
  for (int32_t i = 0; i < count; ++i) GetItem(first + i)->Assign(other->GetItem(i));
  SortIfSorted();
}

void TStringList::AddStrings(IStrings* strings) {
  int32_t first = GetCount();
  int32_t count = strings->GetCount();
  if (!FItems->Grow(count)) return;
  for (int32_t i = 0; i < count; ++i) GetItem(first + i)->SetText(strings->GetString(i));
  SortIfSorted();
}

int32_t TStringList::Add(const WideString& text) { return AddObject(text, nullptr); }

int32_t TStringList::AddObject(const WideString& text, TCommonObject* obj) {
  int32_t index = GetCount();
  // The result is ignored because duplicates are accepted; index is set either way. Adding b to a,
  // c gives 1, and no sort follows.
  if (FSorted) Find(text, index);
  return InsertItem(index, text, obj) ? index : -1;
}

bool TStringList::InsertItem(int32_t index, const WideString& text, TCommonObject* obj) {
  TOwned<TStringItem> item(CreateItem(index));
  item->SetText(text);
  item->SetObject(obj);
  // The local owner keeps the entry until the list has taken it, so a refused insertion frees it.
  if (!FItems->Insert(index, item.Get())) return false;
  item.Release();
  return true;
}

bool TStringList::Insert(int32_t index, const WideString& text) {
  if (index < 0 || index > GetCount() || !InsertItem(index, text, nullptr)) return false;
  SortIfSorted();
  return true;
}

void TStringList::Delete(int32_t index) { Extract(index); }

TCommonObject* TStringList::Extract(int32_t index) {
  if (index < 0 || index >= GetCount()) return nullptr;
  TStringItem* item = Slot(index);
  FItems->Delete(index);
  // Read before the entry is freed below. The object goes to the caller; Delete drops this result
  // and does not free the object.
  TCommonObject* obj = item ? item->Object() : nullptr;
  Free(item);
  return obj;
}

int32_t TStringList::IndexOf(const WideString& text) {
  if (FSorted) {
    int32_t index;
    return Find(text, index) ? index : -1;
  }
  for (int32_t i = 0; i < GetCount(); ++i) {
    TStringItem* item = Slot(i);
    if (item ? SameText(item->Text(), text) : text.empty()) return i;
  }
  return -1;
}

// CompareKey casts the pointer back, so the key passed must be the address of a WideString.
bool TStringList::Find(const WideString& text, int32_t& index) { return TSorter::Find(&text, index); }

bool TStringList::FindInRange(const WideString& text, int32_t lo, int32_t hi, int32_t& index) {
  return TSorter::FindInRange(&text, std::max(lo, 0), std::min(hi, GetCount() - 1), index);
}

void StringsClear(IStrings* holder) {
  if (holder) holder->Clear();
}

void StringsAdd(IStrings* holder, const WideString& text) {
  if (holder) holder->Add(text);
}
