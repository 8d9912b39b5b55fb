// The one string hash of the library, and a compact table from byte-string keys
// to integers.
//
// Every lookup by name hashes with HashOfW/HashOfWMod (callers that want case to
// be ignored lower-case the text first); nothing else writes a hash of its own.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "qpTypes.h"

// One byte of the ELF hash of the System V object format, for callers that
// hash while they read a text (they get HashOfA's and HashOfW's values).
inline uint32_t HashStep(uint32_t h, uint8_t b) {
  h = (h << 4) + b;
  const uint32_t g = h & 0xF0000000u;
  if (g != 0) h = (h ^ (g >> 24)) & 0x0FFFFFFFu;
  return h;
}

// The ELF hash of the System V object format over the bytes of text: a value
// below 2^28.
uint32_t HashOfA(std::string_view text);
// The same over the low byte of each UTF-16 code unit (the high bytes are not
// hashed: texts that differ only there hash alike, and callers compare keys).
uint32_t HashOfW(std::u16string_view text);
// HashOfW(text) modulo n; n must be above 0.
uint32_t HashOfWMod(std::u16string_view text, uint32_t n);

struct TIntHashItem {
  AnsiString Key;
  uint32_t Hash = 0;
  int32_t Value = 0;
  int32_t Next = -1;  // the next entry of the same bucket, -1 at the end
  int32_t Head = 0;   // for the entry at index i: 1 + the first entry of bucket i, 0 when empty
};

// Byte-string keys (compared byte for byte) to integers. The buckets share the
// entries' array: Items has Capacity entries (0 or a power of two), of which the
// first Count are in use. Entries are never removed. Carries no lock.
struct TIntHashList {
  std::vector<TIntHashItem> Items;
  int32_t Capacity = 0;
  int32_t Count = 0;

  int32_t GetValue(std::string_view key, int32_t defaultValue) const;
  void SetValue(std::string_view key, int32_t value);

private:
  int32_t Find(std::string_view key, uint32_t hash) const;
  // Spreads the entries over n buckets (a power of two).
  void Rebuild(int32_t n);
  void Link(int32_t index);
};
