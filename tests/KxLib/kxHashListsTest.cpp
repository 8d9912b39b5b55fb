#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kxHashLists.h"
#include "kxHashUtils.h"
#include "kxTrackedObjects.h"

namespace {

std::vector<WideString> ChainKeys(const THashItem* bucket) {
  std::vector<WideString> keys;
  for (TKeyItem* e = bucket->FirstEntry(); e; e = e->NextEntry()) keys.push_back(e->Key());
  return keys;
}

TEST(THashList, HashIsTheSystemHashOverLowBytes) {
  TOwned<THashList> list = MakeOwned<THashList>(251);
  struct {
    WideString Key;
    uint32_t Hash;
  } cases[] = {{u"", 0}, {u"A", 65}, {u"AB", 65 * 16 + 66}, {u"\u0141", 0x41}, {u"\u00FB", 251}};
  for (const auto& c : cases) EXPECT_EQ(list->Hash(c.Key), c.Hash);
  WideString longKey(1000, u'\u7FFF');
  EXPECT_EQ(list->Hash(longKey), HashOfW(longKey));
  EXPECT_LT(list->Hash(longKey), 1u << 28);
}

TEST(THashList, KeysGoToBucketHashModCountInCreationOrder) {
  TOwned<THashList> list = MakeOwned<THashList>(251);
  // Hashes 0, 251 and 251: one bucket. U+00FB and U+01FB differ in the high byte only.
  TKeyItem* empty = list->GetOrAdd(u"");
  TKeyItem* u00fb = list->GetOrAdd(u"\u00FB");
  TKeyItem* u01fb = list->GetOrAdd(u"\u01FB");
  TKeyItem* other = list->GetOrAdd(u"A");
  THashItem* bucket0 = list->GetBucket(0);
  EXPECT_EQ(list->GetBucket(251), bucket0);
  EXPECT_EQ(empty->Bucket(), bucket0);
  EXPECT_EQ(u00fb->Bucket(), bucket0);
  EXPECT_EQ(u01fb->Bucket(), bucket0);
  EXPECT_NE(u00fb, u01fb);
  EXPECT_EQ(other->Bucket(), list->GetBucket(65));
  EXPECT_EQ(ChainKeys(bucket0), (std::vector<WideString>{u"", u"\u00FB", u"\u01FB"}));
  EXPECT_EQ(bucket0->Owner(), list.Get());

  // Unlinking from the middle, the head and the tail keeps the chain whole.
  list->GetOrAdd(u"\u02FB");
  EXPECT_TRUE(list->Delete(u"\u00FB"));
  EXPECT_EQ(ChainKeys(bucket0), (std::vector<WideString>{u"", u"\u01FB", u"\u02FB"}));
  EXPECT_TRUE(list->Delete(u""));
  EXPECT_TRUE(list->Delete(u"\u02FB"));
  EXPECT_EQ(ChainKeys(bucket0), (std::vector<WideString>{u"\u01FB"}));
  EXPECT_EQ(bucket0->FirstEntry(), u01fb);
  EXPECT_EQ(bucket0->LastEntry(), u01fb);
  EXPECT_EQ(u01fb->PrevEntry(), nullptr);
  EXPECT_EQ(u01fb->NextEntry(), nullptr);
}

TEST(THashList, BucketCountIsAtLeastOne) {
  for (int32_t count : {0, -5}) {
    TOwned<THashList> list = MakeOwned<THashList>(count);
    EXPECT_EQ(list->BucketCount(), 1);
    list->GetOrAdd(u"a");
    list->GetOrAdd(u"b");
    EXPECT_TRUE(list->Exists(u"a"));
    EXPECT_TRUE(list->Exists(u"b"));
  }
}

TEST(THashList, LookupsAndTheirCache) {
  TOwned<THashList> list = MakeOwned<THashList>(251);
  bool created = false;
  TKeyItem* key = list->GetOrAddNew(u"key", created);
  EXPECT_TRUE(created);
  EXPECT_EQ(list->GetOrAddNew(u"key", created), key);
  EXPECT_FALSE(created);
  EXPECT_EQ(list->GetOrAdd(u"key"), key);

  // The cache holds the key that was asked: 'Key' misses, then 'key' is found.
  TKeyItem* entry = key;
  EXPECT_FALSE(list->Find(u"Key", entry));
  EXPECT_EQ(entry, nullptr);
  EXPECT_FALSE(list->Exists(u"Key"));  // the cached miss
  EXPECT_TRUE(list->Find(u"key", entry));
  EXPECT_EQ(entry, key);

  // A cached miss turns into the entry when GetOrAdd makes it.
  EXPECT_FALSE(list->Exists(u"new"));
  TKeyItem* added = list->GetOrAdd(u"new");
  EXPECT_TRUE(list->Exists(u"new"));
  EXPECT_TRUE(list->Find(u"new", entry));
  EXPECT_EQ(entry, added);

  // Deleting the entry looked up last, then looking it up again: a miss, and
  // the freed entry is never handed out (the sanitizers watch).
  EXPECT_TRUE(list->Delete(u"new"));
  EXPECT_FALSE(list->Find(u"new", entry));
  EXPECT_EQ(entry, nullptr);
  EXPECT_FALSE(list->Delete(u"new"));
  // Deleting an entry while another key is cached leaves that cache valid.
  EXPECT_TRUE(list->Exists(u"key"));
  list->GetOrAdd(u"third");
  EXPECT_TRUE(list->Exists(u"key"));
  EXPECT_TRUE(list->Delete(u"third"));
  EXPECT_TRUE(list->Find(u"key", entry));
  EXPECT_EQ(entry, key);
}

TEST(THashList, ClearFreesEntriesAndOptionallyTheirObjects) {
  int plainEnds = 0, refEnds = 0;
  TOwned<THashList> list = MakeOwned<THashList>(7);
  TRef<TTrackedRef> shared = MakeRef<TTrackedRef>(&refEnds);
  TTrackedObject* kept = New<TTrackedObject>(&plainEnds);
  list->GetOrAdd(u"a")->Add(kept);
  list->Clear(false);
  EXPECT_EQ(plainEnds, 0);
  EXPECT_FALSE(list->Exists(u"a"));
  Free(kept);

  list->GetOrAdd(u"a")->Add(New<TTrackedObject>(&plainEnds));
  list->GetOrAdd(u"b")->Add(TRef<TTrackedRef>(shared).Detach());
  list->GetOrAdd(u"b")->Add(nullptr);
  list->Clear(true);
  EXPECT_EQ(plainEnds, 2);
  EXPECT_EQ(shared->RefCount(), 1);
  EXPECT_FALSE(list->Exists(u"b"));
  list->GetOrAdd(u"c");  // the buckets are still there
  EXPECT_TRUE(list->Exists(u"c"));
}

// A descendant with its own entry class that watches removals.
class TNamedEntry : public TKeyItem {
public:
  using TKeyItem::TKeyItem;
};

class TWatchingList : public THashList {
public:
  TWatchingList() : THashList(251) {}
  TKeyItem* CreateKeyItem(THashItem* bucket, const WideString& key) override { return New<TNamedEntry>(bucket, key); }
  void ItemRemoved(TKeyItem* entry) override {
    Removed.push_back(entry->Key());
    THashList::ItemRemoved(entry);
  }
  std::vector<WideString> Removed;
};

TEST(THashList, DescendantsMakeTheirEntriesAndSeeThemGo) {
  TOwned<TWatchingList> list = MakeOwned<TWatchingList>();
  EXPECT_NE(dynamic_cast<TNamedEntry*>(list->GetOrAdd(u"x")), nullptr);
  list->GetOrAdd(u"y");
  list->Delete(u"x");
  EXPECT_EQ(list->Removed, (std::vector<WideString>{u"x"}));
  list->Clear(false);
  EXPECT_EQ(list->Removed, (std::vector<WideString>{u"x", u"y"}));
}

}  // namespace
