/*
 * Finds, makes and removes keyed entries in a table whose buckets are made on demand. Lookups go
 * through a cache of the last key, its bucket and its entry, and LookupOrAdd relies on it to place
 * a new entry without hashing again. Entries link themselves into their bucket's chain and, when
 * disposed, unlink and report to ItemRemoved, so the cache does not keep a freed entry. Bucket and
 * list must therefore outlive the entries.
 */
#include "kxHashLists.h"

#include <algorithm>

#include "kxHashUtils.h"

// --- THashItem -----------------------------------------------------------------

void THashItem::FreeEntries(bool freeObjects) {
  // Each entry unlinks itself as it goes, so the chain's head moves on.
  while (TKeyItem* entry = FFirst) {
    // Has to come before Free, which ends the list through which the objects are reached.
    if (freeObjects) entry->FreeAll();
    Free(entry);
  }
}

void THashItem::Dispose() {
  FreeEntries(false);
  TCommonObject::Dispose();
}

// --- TKeyItem ------------------------------------------------------------------

void TKeyItem::AfterConstruction() {
  TList::AfterConstruction();
  KX_ASSERT(FBucket != nullptr);
  FPrev = FBucket->FLast;
  if (FPrev)
    FPrev->FNext = this;
  else
    FBucket->FFirst = this;
  FBucket->FLast = this;
}

void TKeyItem::Unlink() {
  // All links are checked before any is changed, so a failed check leaves the chain whole.
  KX_ASSERT(FPrev ? FPrev->FNext == this : FBucket->FFirst == this);
  KX_ASSERT(FNext ? FNext->FPrev == this : FBucket->FLast == this);
  (FPrev ? FPrev->FNext : FBucket->FFirst) = FNext;
  (FNext ? FNext->FPrev : FBucket->FLast) = FPrev;
  FPrev = FNext = nullptr;
  FBucket->FOwner->ItemRemoved(this);
}

void TKeyItem::Dispose() {
  // Unlinking precedes TList::Dispose, so ItemRemoved still gets an entry whose list is intact.
  if (FBucket) Unlink();
  TList::Dispose();
}

// --- THashList -----------------------------------------------------------------

THashList::THashList(int32_t bucketCount) : FBuckets(static_cast<size_t>(std::max(bucketCount, 1)), nullptr) {}

uint32_t THashList::Hash(const WideString& key) { return HashOfW(key); }

THashItem* THashList::GetBucket(uint32_t hash) {
  // The reference lets a new bucket be stored straight into its slot. With 251 buckets, hash 1000
  // falls into slot 247.
  THashItem*& bucket = FBuckets[hash % FBuckets.size()];
  if (!bucket) bucket = New<THashItem>(this);
  return bucket;
}

TKeyItem* THashList::CreateKeyItem(THashItem* bucket, const WideString& key) { return New<TKeyItem>(bucket, key); }

void THashList::ItemRemoved(TKeyItem* entry) {
  // A cached miss has a null FLastItem and stays, since removing an entry cannot make a missing
  // key appear.
  if (entry != FLastItem) return;
  FLastItem = nullptr;
  FLastBucket = nullptr;
  FLastKey.clear();
}

TKeyItem* THashList::Lookup(const WideString& key) {
  // This may also answer a remembered miss with null. That holds only while new entries are made
  // through LookupOrAdd, which updates FLastItem.
  if (FLastBucket && FLastKey == key) return FLastItem;
  FLastKey = key;
  FLastItem = nullptr;
  FLastBucket = GetBucket(Hash(key));
  for (TKeyItem* entry = FLastBucket->FirstEntry(); entry; entry = entry->NextEntry())
    if (entry->Key() == key) return FLastItem = entry;
  return nullptr;
}

bool THashList::Exists(const WideString& key) { return Lookup(key) != nullptr; }

bool THashList::Find(const WideString& key, TKeyItem*& entry) {
  entry = Lookup(key);
  return entry != nullptr;
}

TKeyItem* THashList::LookupOrAdd(const WideString& key, bool& created) {
  created = false;
  if (TKeyItem* entry = Lookup(key)) return entry;
  // Lookup has just missed, so FLastBucket is the bucket of this key; storing the new entry
  // replaces the cached miss.
  FLastItem = CreateKeyItem(FLastBucket, key);
  created = true;
  return FLastItem;
}

TKeyItem* THashList::GetOrAdd(const WideString& key) {
  bool created;
  return LookupOrAdd(key, created);
}

TKeyItem* THashList::GetOrAddNew(const WideString& key, bool& created) { return LookupOrAdd(key, created); }

bool THashList::Delete(const WideString& key) {
  TKeyItem* entry = Lookup(key);
  if (!entry) return false;
  Free(entry);
  return true;
}

void THashList::Clear(bool freeObjects) {
  for (auto it = FBuckets.rbegin(); it != FBuckets.rend(); ++it)
    if (*it) (*it)->FreeEntries(freeObjects);
}

void THashList::Dispose() {
  for (auto it = FBuckets.rbegin(); it != FBuckets.rend(); ++it) FreeAndNil(*it);
  TCommonObject::Dispose();
}
