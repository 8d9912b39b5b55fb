/*
 * Checks TStringList from the outside: how sorted and unsorted lists place and find texts, how
 * slots without an entry behave, and who owns the attached objects. Tests build lists with ListOf
 * and compare whole contents through Texts. That comparison is not passive, because reading an
 * empty slot makes an entry in it, so the order of reads and count checks matters. Where equal
 * texts may land in either order, the tests accept both.
 */
#include <gtest/gtest.h>

#include <vector>

#include "kxStrings.h"
#include "kxTrackedObjects.h"

namespace {

// Reads through GetString, so each empty slot in the list has an entry afterwards. Calling this
// between a SetCount and a check that depends on empty slots changes the result.
std::vector<WideString> Texts(TStringList& list) {
  std::vector<WideString> texts;
  for (int32_t i = 0; i < list.GetCount(); ++i) texts.push_back(list.GetString(i));
  return texts;
}

// Both flags are set before the first Add, so a sorted list places each text as it arrives, using
// the chosen comparison.
TOwned<TStringList> ListOf(std::initializer_list<const char16_t*> texts, bool sorted = false, bool caseInsensitive = false) {
  TOwned<TStringList> list = MakeOwned<TStringList>();
  list->SetCaseInsensitive(caseInsensitive);
  list->SetSorted(sorted);
  for (const char16_t* t : texts) list->Add(t);
  return list;
}

// Counts the entries it makes.
class TCountingList : public TStringList {
public:
  TStringItem* CreateItem(int32_t index) override {
    ++Created;
    return TStringList::CreateItem(index);
  }
  int Created = 0;
};

TEST(TStringList, SortedCaseInsensitiveKeepsEqualTextsTogether) {
  auto list = ListOf({u"beta", u"Alpha", u"alpha"}, true, true);
  std::vector<WideString> texts = Texts(*list);
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[2], u"beta");
  // The two spellings compare equal here, so their relative order is left open; only "beta" has a
  // fixed place.
  EXPECT_TRUE((texts[0] == u"Alpha" && texts[1] == u"alpha") || (texts[0] == u"alpha" && texts[1] == u"Alpha"));
  int32_t index = list->IndexOf(u"ALPHA");
  EXPECT_TRUE(index == 0 || index == 1) << index;
  EXPECT_EQ(list->IndexOf(u"gamma"), -1);
}

TEST(TStringList, CaseSensitiveOrderIsByCodeUnits) {
  // By code unit B (0x42) < a (0x61) < b (0x62) < z (0x7A) < U+00E9, so capitals come first and
  // the accented letter comes last, unlike in a dictionary.
  auto list = ListOf({u"b", u"\u00E9", u"B", u"a", u"z"}, true);
  EXPECT_EQ(Texts(*list), (std::vector<WideString>{u"B", u"a", u"b", u"z", u"\u00E9"}));
  EXPECT_EQ(list->IndexOf(u"A"), -1);
  EXPECT_EQ(list->IndexOf(u"b"), 2);

  auto unsorted = ListOf({u"b", u"B"});
  EXPECT_EQ(unsorted->IndexOf(u"B"), 1);
  unsorted->SetCaseInsensitive(true);
  // With case ignored, the "b" at 0 already matches, ahead of the exact "B" at 1.
  EXPECT_EQ(unsorted->IndexOf(u"B"), 0);
}

TEST(TStringList, AddObjectInsertsAtTheSearchPlace) {
  auto list = ListOf({u"c", u"a"}, true);
  EXPECT_EQ(list->Add(u"b"), 1);
  EXPECT_EQ(list->Add(u"d"), 3);
  EXPECT_EQ(list->Add(u""), 0);
  // The list is now "", a, b, c, d, so a second "b" may go before the existing one (2) or after it
  // (3).
  int32_t dup = list->Add(u"b");  // duplicates are accepted
  EXPECT_TRUE(dup == 2 || dup == 3) << dup;
  EXPECT_EQ(Texts(*list), (std::vector<WideString>{u"", u"a", u"b", u"b", u"c", u"d"}));

  auto unsorted = ListOf({u"c", u"a"});
  EXPECT_EQ(unsorted->Add(u"b"), 2);
}

TEST(TStringList, EmptySlotsAndTheEmptyString) {
  // Slot 1 holds an entry with an empty text, slot 2 is empty (no entry yet).
  TOwned<TCountingList> list = MakeOwned<TCountingList>();
  list->Add(u"x");
  list->Add(u"");
  list->SetCount(3);
  EXPECT_EQ(list->Created, 2);
  EXPECT_EQ(list->IndexOf(u""), 1);  // unsorted: the entry with the empty text
  // Removing the entry with the empty text moves the empty slot from 2 down to 1.
  list->Delete(1);
  EXPECT_EQ(list->IndexOf(u""), 1);  // an empty slot matches too

  // Sorted, the empty key orders before every filled slot and equals an empty
  // slot only: an entry with an empty text is not found.
  auto sorted = ListOf({u"b", u"", u"a"}, true);
  EXPECT_EQ(Texts(*sorted), (std::vector<WideString>{u"", u"a", u"b"}));
  EXPECT_EQ(sorted->IndexOf(u""), -1);
  sorted->SetCount(4);  // an empty slot at the end...
  sorted->Sort();       // ...orders before the filled ones
  EXPECT_EQ(sorted->IndexOf(u""), 0);
  // After the sort the order is empty slot, "", a, b, which puts "a" at 2.
  EXPECT_EQ(sorted->IndexOf(u"a"), 2);
}

TEST(TStringList, SetCountMakesEmptySlotsThatGetEntriesWhenRead) {
  TOwned<TCountingList> list = MakeOwned<TCountingList>();
  list->SetCount(3);
  EXPECT_EQ(list->GetCount(), 3);
  EXPECT_EQ(list->Created, 0);
  EXPECT_EQ(list->GetString(1), u"");
  EXPECT_EQ(list->Created, 1);
  EXPECT_NE(list->GetItem(1), nullptr);
  EXPECT_EQ(list->Created, 1);
  // Index 3 equals the count, the first one out of range.
  EXPECT_EQ(list->GetString(3), u"");  // out of range: nothing made
  EXPECT_EQ(list->GetItem(-1), nullptr);
  EXPECT_EQ(list->GetObject(5), nullptr);
  EXPECT_EQ(list->Created, 1);

  list->SetString(0, u"first");
  list->SetCount(1);
  EXPECT_EQ(Texts(*list), (std::vector<WideString>{u"first"}));
  // A negative count is ignored and the list keeps its entry.
  list->SetCount(-1);
  EXPECT_EQ(list->GetCount(), 1);
  // Unlike reads, which give an empty text or null out of range, a write at the count throws.
  EXPECT_THROW(list->SetString(1, u"beyond"), EAbort);
}

TEST(TStringList, InsertDeleteAndExtract) {
  int ends = 0;
  auto list = ListOf({u"a", u"c"});
  EXPECT_TRUE(list->Insert(1, u"b"));
  // An index equal to the count appends; with four entries, 5 is already too far.
  EXPECT_TRUE(list->Insert(3, u"d"));
  EXPECT_FALSE(list->Insert(5, u"f"));
  EXPECT_FALSE(list->Insert(-1, u"f"));
  EXPECT_EQ(Texts(*list), (std::vector<WideString>{u"a", u"b", u"c", u"d"}));

  TTrackedObject* obj = New<TTrackedObject>(&ends);
  list->AddObject(u"e", obj);
  EXPECT_EQ(list->GetObject(4), obj);
  // Extract drops the entry and hands its object to the caller, hence the Free below.
  EXPECT_EQ(list->Extract(4), obj);  // the object stays alive
  EXPECT_EQ(ends, 0);
  Free(obj);
  EXPECT_EQ(list->Extract(9), nullptr);
  list->Delete(0);
  list->Delete(7);
  EXPECT_EQ(Texts(*list), (std::vector<WideString>{u"b", u"c", u"d"}));

  auto sorted = ListOf({u"b", u"d"}, true);
  EXPECT_TRUE(sorted->Insert(0, u"z"));  // the sort puts it in place
  EXPECT_EQ(Texts(*sorted), (std::vector<WideString>{u"b", u"d", u"z"}));
  // Changing a text in a sorted list moves the entry: "y" replaces "b" at 0 and ends up at 1.
  sorted->SetString(0, u"y");
  EXPECT_EQ(Texts(*sorted), (std::vector<WideString>{u"d", u"y", u"z"}));
}

TEST(TStringList, ClearWithObjectsReleasesSharedAndFreesPlainObjects) {
  int refEnds = 0, plainEnds = 0;
  TRef<TTrackedRef> shared = MakeRef<TTrackedRef>(&refEnds);
  auto list = ListOf({});
  // The temporary copy raises the count to 2 and Detach leaves that reference with the list;
  // clearing must give back exactly this one, so the count returns to 1.
  list->AddObject(u"shared", TRef<TTrackedRef>(shared).Detach());
  list->AddObject(u"plain", New<TTrackedObject>(&plainEnds));
  list->Add(u"none");
  list->SetCount(4);  // and an empty slot
  list->ClearWithObjects(true);
  EXPECT_EQ(shared->RefCount(), 1);
  EXPECT_EQ(plainEnds, 1);
  EXPECT_EQ(list->GetCount(), 0);

  TTrackedObject* kept = New<TTrackedObject>(&plainEnds);
  list->AddObject(u"kept", kept);
  // With false the entries go but the object survives, so plainEnds stays at 1 and the test frees
  // it.
  list->ClearWithObjects(false);
  EXPECT_EQ(plainEnds, 1);
  Free(kept);
}

TEST(TStringList, CopiesBetweenLists) {
  int ends = 0;
  // Owned here because source and copy both carry the same raw pointer; declared before them, it
  // outlives both.
  TOwned<TTrackedObject> obj = MakeOwned<TTrackedObject>(&ends);
  auto source = ListOf({u"b", u"a"});
  source->AddObject(u"c", obj.Get());

  auto copy = ListOf({u"old", u"x", u"y", u"z"});
  copy->Assign(source.Get());
  EXPECT_EQ(Texts(*copy), (std::vector<WideString>{u"b", u"a", u"c"}));
  EXPECT_EQ(copy->GetObject(2), obj.Get());

  // AssignStrings takes texts only: objects of existing entries stay.
  auto texts = ListOf({u"p", u"q", u"r", u"s"});
  copy->AssignStrings(texts.Get());
  EXPECT_EQ(Texts(*copy), (std::vector<WideString>{u"p", u"q", u"r", u"s"}));
  EXPECT_EQ(copy->GetObject(2), obj.Get());

  auto sorted = ListOf({u"c"}, true);
  // The temporary list lives until the end of the full expression, so the raw pointer is valid
  // throughout the call.
  sorted->AddStrings(ListOf({u"b", u"a"}).Get());
  EXPECT_EQ(Texts(*sorted), (std::vector<WideString>{u"a", u"b", u"c"}));
  sorted->AddList(source.Get());
  EXPECT_EQ(Texts(*sorted), (std::vector<WideString>{u"a", u"a", u"b", u"b", u"c", u"c"}));
  // A sorted target keeps its own order: b, a, c arrives as a, b, c.
  sorted->Assign(source.Get());
  EXPECT_EQ(Texts(*sorted), (std::vector<WideString>{u"a", u"b", u"c"}));

  // A list appended to itself doubles.
  source->AddList(source.Get());
  EXPECT_EQ(Texts(*source), (std::vector<WideString>{u"b", u"a", u"c", u"b", u"a", u"c"}));
  EXPECT_EQ(source->GetObject(5), obj.Get());
}

TEST(TStringList, InterfaceReachesTheListsOperations) {
  auto list = ListOf({u"one"});
  IStrings* strings = list.Get();
  EXPECT_EQ(strings->Add(u"two"), 1);
  EXPECT_TRUE(strings->Insert(0, u"zero"));
  strings->SetString(2, u"TWO");
  strings->Delete(1);
  EXPECT_EQ(strings->GetCount(), 2);
  EXPECT_EQ(strings->GetString(1), u"TWO");
  strings->SetCount(1);
  EXPECT_EQ(Texts(*list), (std::vector<WideString>{u"zero"}));

  StringsClear(strings);
  StringsAdd(strings, u"iptc");
  EXPECT_EQ(Texts(*list), (std::vector<WideString>{u"iptc"}));
}

TEST(TStringList, SortedSwitchAndRanges) {
  auto list = ListOf({u"d", u"c", u"b", u"a"});
  list->SortRange(-5, 1);  // clamped to 0..1
  EXPECT_EQ(Texts(*list), (std::vector<WideString>{u"c", u"d", u"b", u"a"}));
  list->SortRange(2, 99);
  EXPECT_EQ(Texts(*list), (std::vector<WideString>{u"c", u"d", u"a", u"b"}));
  list->SetSorted(true);
  EXPECT_EQ(Texts(*list), (std::vector<WideString>{u"a", u"b", u"c", u"d"}));
  // Switching off leaves the order as it is, but the next Add appends: "0" lands at 4, not in
  // front.
  list->SetSorted(false);
  list->Add(u"0");
  EXPECT_EQ(list->GetString(4), u"0");

  int32_t index = -1;
  // The low bound is clamped to 0. The searched part a, b, c is in order; the stray "0" at 4 lies
  // outside it.
  EXPECT_TRUE(list->FindInRange(u"c", -3, 2, index));
  EXPECT_EQ(index, 2);
  EXPECT_FALSE(list->FindInRange(u"d", 0, 2, index));
  EXPECT_EQ(index, 3);  // after the range searched
  list->Exchange(0, 3);
  EXPECT_EQ(list->GetString(0), u"d");
}

}  // namespace
