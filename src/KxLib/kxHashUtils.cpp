/*
 * Hashes byte and UTF-16 strings and keeps a growing map from byte strings to integers. SetValue
 * appends an entry only when Find misses, and Rebuild doubles a full array and links the entries
 * anew. Chains hold array indexes, not pointers, so growth may move the array.
 */
#include "kxHashUtils.h"

namespace {

// The largest bucket count whose doubling still fits the signed 32-bit count.
constexpr int32_t MaxCapacity = 1 << 30;

}  // namespace

uint32_t HashOfA(std::string_view text) {
  uint32_t h = 0;
  // "ab" gives 0x61·16 + 0x62 = 0x672.
  for (char c : text) h = HashStep(h, static_cast<uint8_t>(c));
  return h;
}

uint32_t HashOfW(std::u16string_view text) {
  uint32_t h = 0;
  for (char16_t c : text) h = HashStep(h, static_cast<uint8_t>(c));
  return h;
}

uint32_t HashOfWMod(std::u16string_view text, uint32_t n) {
  KX_ASSERT_MSG(n > 0, "HashOfWMod: no buckets");
  return HashOfW(text) % n;
}

// --- TIntHashList ----------------------------------------------------------------

int32_t TIntHashList::Find(std::string_view key, uint32_t hash) const {
  if (Capacity == 0) return -1;
  // With a power of two the mask equals the remainder: hash 0x672 falls into bucket 2 of 16, or 18
  // of 32.
  uint32_t bucket = hash & static_cast<uint32_t>(Capacity - 1);
  for (int32_t i = Items[bucket].Head - 1; i >= 0; i = Items[static_cast<size_t>(i)].Next) {
    const TIntHashItem& item = Items[static_cast<size_t>(i)];
    if (item.Hash == hash && item.Key == key) return i;
  }
  return -1;
}

int32_t TIntHashList::GetValue(std::string_view key, int32_t defaultValue) const {
  int32_t i = Find(key, HashOfA(key));
  return i >= 0 ? Items[static_cast<size_t>(i)].Value : defaultValue;
}

void TIntHashList::SetValue(std::string_view key, int32_t value) {
  uint32_t hash = HashOfA(key);
  int32_t i = Find(key, hash);
  if (i >= 0) {
    Items[static_cast<size_t>(i)].Value = value;
    return;
  }
  if (Count == Capacity) {
    KX_ASSERT_MSG(Capacity < MaxCapacity, "TIntHashList: too many entries");
    Rebuild(Capacity == 0 ? 16 : Capacity * 2);
  }
  // Taken after Rebuild, which may move the array. Head is left alone, because this slot may
  // already serve as a bucket for earlier entries.
  TIntHashItem& item = Items[static_cast<size_t>(Count)];
  item.Key = key;
  item.Hash = hash;
  item.Value = value;
  Link(Count);
  ++Count;
}

void TIntHashList::Rebuild(int32_t n) {
  KX_ASSERT(n > 0 && (n & (n - 1)) == 0);
  // Heads left from the old mask would mix former chains into the new ones.
  for (int32_t i = 0; i < Capacity; ++i) Items[static_cast<size_t>(i)].Head = 0;
  Items.resize(static_cast<size_t>(n));
  Capacity = n;
  for (int32_t j = 0; j < Count; ++j) Link(j);
}

// Puts entry index at the front of its bucket's chain.
void TIntHashList::Link(int32_t index) {
  TIntHashItem& item = Items[static_cast<size_t>(index)];
  TIntHashItem& bucket = Items[item.Hash & static_cast<uint32_t>(Capacity - 1)];
  // Linking entry 5 into an empty bucket sets its Next to -1 and the bucket's Head to 6; entry 9
  // then gets Next 5, and Head becomes 10.
  item.Next = bucket.Head - 1;
  bucket.Head = index + 1;
}
