/*
 * Checks the ELF string hash in its narrow and wide forms, its remainder for picking a bucket, and
 * a list that maps byte strings to integers with that hash. The list allocates nothing until the
 * first key, chains keys that share a bucket, and doubles its capacity when a key no longer fits.
 */
#include <gtest/gtest.h>

#include <string>

#include "kxHashUtils.h"

namespace {

struct HashCase {
  const char* Text;
  uint32_t Hash;
};

// Reference values of the ELF hash ("printf" is the System V ABI's own example).
const HashCase HashCases[] = {
    {"", 0},
    {"a", 0x61},
    {"ab", 0x672},
    {"exit", 0x6CF04},
    {"printf", 0x077905A6},
    {"abcdefghijklmnopqrstuvwxyz", 0x08D1E00A},
    {"\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 0x10EF},
};

TEST(HashOf, MatchesTheElfHashInBothForms) {
  for (const HashCase& c : HashCases) {
    std::string text = c.Text;
    WideString wide;
    // Where char is signed, 0xFF would widen to U+FFFF; going through uint8_t makes it U+00FF.
    for (char ch : text) wide += static_cast<WideChar>(static_cast<uint8_t>(ch));
    EXPECT_EQ(HashOfA(text), c.Hash) << text;
    EXPECT_EQ(HashOfW(wide), c.Hash) << text;
    EXPECT_LT(c.Hash, 1u << 28);
  }
}

TEST(HashOf, WideFormIgnoresTheHighBytes) {
  // U+0161 and U+4E61 share the low byte 0x61 with "a".
  EXPECT_EQ(HashOfW(u"\u0161"), HashOfA("a"));
  EXPECT_EQ(HashOfW(u"\u4E61b"), HashOfA("ab"));
}

TEST(HashOf, ModIsTheUnsignedRemainder) {
  EXPECT_EQ(HashOfWMod(u"printf", 251), 0x077905A6u % 251);
  EXPECT_EQ(HashOfWMod(u"printf", 9973), 0x077905A6u % 9973);
  EXPECT_EQ(HashOfWMod(u"", 251), 0u);
  EXPECT_THROW(HashOfWMod(u"a", 0), EAbort);
}

TEST(TIntHashList, EmptyListFindsNothing) {
  TIntHashList list;
  EXPECT_EQ(list.GetValue("a", -7), -7);
  EXPECT_EQ(list.Capacity, 0);
}

TEST(TIntHashList, StoresReplacesAndComparesKeysByteForByte) {
  TIntHashList list;
  list.SetValue("Key", 1);
  list.SetValue("key", 2);
  list.SetValue("", 3);
  // The length is passed because the key holds a zero byte; from the bare literal the string would
  // end after "a".
  list.SetValue(std::string("a\0b", 3), 4);
  list.SetValue("Key", 5);  // replaces
  EXPECT_EQ(list.Count, 4);
  EXPECT_EQ(list.GetValue("Key", 0), 5);
  EXPECT_EQ(list.GetValue("key", 0), 2);
  EXPECT_EQ(list.GetValue("", 0), 3);
  EXPECT_EQ(list.GetValue(std::string("a\0b", 3), 0), 4);
  EXPECT_EQ(list.GetValue("a", -1), -1);
  EXPECT_EQ(list.GetValue("KEY", -1), -1);
}

TEST(TIntHashList, KeysOfOneBucketChain) {
  // "a" (0x61) and "q" (0x71) fall into bucket 1 of 16.
  TIntHashList list;
  list.SetValue("a", 10);
  list.SetValue("q", 20);
  ASSERT_EQ(HashOfA("a") & 15, HashOfA("q") & 15);
  EXPECT_EQ(list.GetValue("a", 0), 10);
  EXPECT_EQ(list.GetValue("q", 0), 20);
  // Head counts entries from 1, so 2 means Items[1], which holds "q". Next is a plain index, so 0
  // leads on to "a" in Items[0].
  EXPECT_EQ(list.Items[1].Head, 2);  // the newer entry heads the chain
  EXPECT_EQ(list.Items[1].Next, 0);
}

TEST(TIntHashList, GrowsByDoublingAndKeepsEveryKey) {
  TIntHashList list;
  for (int32_t i = 0; i < 16; ++i) list.SetValue("key" + std::to_string(i), i);
  EXPECT_EQ(list.Capacity, 16);
  // Sixteen keys fill the capacity of 16 exactly; one more doubles it. A thousand keys therefore
  // end at 1024, with the earlier keys still found after each growth.
  list.SetValue("key16", 16);  // the seventeenth key
  EXPECT_EQ(list.Capacity, 32);
  EXPECT_EQ(list.Count, 17);
  EXPECT_EQ(list.Items.size(), 32u);
  for (int32_t i = 17; i < 1000; ++i) list.SetValue("key" + std::to_string(i), i);
  EXPECT_EQ(list.Capacity, 1024);
  for (int32_t i = 0; i < 1000; ++i) EXPECT_EQ(list.GetValue("key" + std::to_string(i), -1), i) << i;
}

}  // namespace
