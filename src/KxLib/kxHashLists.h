// THashList: a hash table from UTF-16 keys to entries that are themselves object
// lists (a command-line option and its value words, a file name and its images).
//
// Keys are compared exactly, code unit by code unit. A caller that looks names
// up without regard to case lower-cases the key itself, on every insert and
// every lookup: the command line (option names), the settings indexes (section
// and key names), the image cache and the file-name mapping do so.
//
// No lock: a list is used by one thread at a time or under its owner's lock.
// Every lookup writes the cache of the last key, so even lookups need the lock.
#pragma once

#include <cstdint>
#include <vector>

#include "kxLists.h"
#include "qpTypes.h"

class THashList;
class TKeyItem;

// One bucket: a chain of entries in creation order (the first is the oldest).
class THashItem : public TCommonObject {
public:
  explicit THashItem(THashList* owner) : FOwner(owner) {}

  THashList* Owner() const { return FOwner; }
  TKeyItem* FirstEntry() const { return FFirst; }
  TKeyItem* LastEntry() const { return FLast; }

  // Frees the entries from the oldest on; with freeObjects each entry first
  // releases or frees its own items (TList::FreeAll).
  void FreeEntries(bool freeObjects);

protected:
  void Dispose() override;

private:
  friend class TKeyItem;
  THashList* FOwner;
  TKeyItem* FFirst = nullptr;
  TKeyItem* FLast = nullptr;
};

// One entry: its key and, as a TList, the objects filed under it.
class TKeyItem : public TList {
public:
  TKeyItem(THashItem* bucket, WideString key) : FBucket(bucket), FKey(std::move(key)) {}

  const WideString& Key() const { return FKey; }
  THashItem* Bucket() const { return FBucket; }
  TKeyItem* PrevEntry() const { return FPrev; }
  TKeyItem* NextEntry() const { return FNext; }

  // Appends the entry to its bucket's chain (a null bucket is an assertion failure).
  void AfterConstruction() override;

protected:
  // Unlinks the entry and clears its list's lookup cache when that names it.
  void Dispose() override;

private:
  void Unlink();

  THashItem* FBucket;
  TKeyItem* FPrev = nullptr;
  TKeyItem* FNext = nullptr;
  WideString FKey;
};

class THashList : public TCommonObject {
public:
  // Most lists of the program have 251 buckets; at least 1.
  explicit THashList(int32_t bucketCount);

  int32_t BucketCount() const { return static_cast<int32_t>(FBuckets.size()); }

  // The hash of the system (HashOfW): low byte of each code unit, below 2^28.
  virtual uint32_t Hash(const WideString& key);
  // The bucket at hash mod BucketCount, made (empty) on first use.
  virtual THashItem* GetBucket(uint32_t hash);
  // Makes the entry of a new key; descendants make their own entry class.
  virtual TKeyItem* CreateKeyItem(THashItem* bucket, const WideString& key);
  // Called by an entry that goes: forgets the cached lookup when it names the
  // entry (descendants also drop state derived from it).
  virtual void ItemRemoved(TKeyItem* entry);
  virtual bool Exists(const WideString& key);
  // The entry of key, made when missing.
  virtual TKeyItem* GetOrAdd(const WideString& key);
  // As GetOrAdd; created tells whether this call made the entry.
  virtual TKeyItem* GetOrAddNew(const WideString& key, bool& created);
  // Whether found; entry is null when missing.
  virtual bool Find(const WideString& key, TKeyItem*& entry);
  // Frees the entry of key (not the objects in its list); whether it existed.
  bool Delete(const WideString& key);
  // Frees every entry, from the last bucket to the first; with freeObjects the
  // objects in the entries go too. The buckets stay.
  void Clear(bool freeObjects);

protected:
  void Dispose() override;

private:
  // Finds the entry of key through the cache of the last lookup and leaves the
  // key, its bucket and the entry (null for a miss) in the cache.
  TKeyItem* Lookup(const WideString& key);
  // As Lookup, making the entry of a missing key in the cached bucket.
  TKeyItem* LookupOrAdd(const WideString& key, bool& created);

  std::vector<THashItem*> FBuckets;  // null until first used
  WideString FLastKey;
  THashItem* FLastBucket = nullptr;  // null: nothing cached
  TKeyItem* FLastItem = nullptr;
};
