/*
 * Checks the pointer list TList: how its capacity grows, which indexes its calls accept, and what
 * happens to the items when it is emptied. The fixture tests share one list and five objects owned
 * outside it, so entries are compared by address and the Ends counter shows whether the list freed
 * anything. The later tests mostly hand objects over to the list and count their disposals. Misuse
 * that counts as a programming error surfaces as EAbort, while other bad arguments are ignored or
 * answered with null, false or -1.
 */
#include <gtest/gtest.h>

#include <vector>

#include "kxLists.h"
#include "kxTrackedObjects.h"

namespace {

// A list and a few objects it refers to; the objects outlive the list.
class TListFixture : public testing::Test {
protected:
  TListFixture() {
    for (int k = 0; k < 5; ++k) Objects.emplace_back(New<TTrackedObject>(&Ends));
  }
  TCommonObject* Obj(int k) { return Objects[k].Get(); }
  // Reads through Count and Get, so null entries appear in the result and are compared too.
  std::vector<TCommonObject*> Items() {
    std::vector<TCommonObject*> items;
    for (int32_t i = 0; i < List->Count(); ++i) items.push_back(List->Get(i));
    return items;
  }
  // The list holding objects 0 .. n-1.
  void Fill(int n) {
    // Appends to what is there, so the list is exactly 0 .. n-1 only when it was empty before.
    for (int k = 0; k < n; ++k) List->Add(Obj(k));
  }

  // Declared first and so destroyed last: the objects keep the address of this counter.
  int Ends = 0;
  std::vector<TOwned<TTrackedObject>> Objects;
  TOwned<TList> List = MakeOwned<TList>();
};

// A full list grows by 4 while small (0, 4, 8, 12), then by 16 (12, 28, 44, 60, 76), then to twice
// its size (76, 152, 304). The cases sit on both sides of each step.
TEST_F(TListFixture, CapacityGrowsBy4Then16ThenDoubles) {
  struct {
    int Adds;
    int32_t Capacity;
  } cases[] = {{1, 4}, {4, 4}, {5, 8}, {8, 8}, {9, 12}, {12, 12}, {13, 28}, {29, 44}, {45, 60}, {61, 76}, {76, 76}, {77, 152}, {153, 304}};
  // Runs on across the cases, so their Adds must ascend: each case adds only the difference to the
  // one before.
  int added = 0;
  for (const auto& c : cases) {
    // Null is an ordinary entry here, and Add returns the index it got, which is the count before
    // the call.
    for (; added < c.Adds; ++added) ASSERT_EQ(List->Add(nullptr), added);
    EXPECT_EQ(List->Capacity(), c.Capacity) << c.Adds << " adds";
  }
  EXPECT_EQ(List->Count(), 153);
}

TEST_F(TListFixture, InsertDeleteAndExtractEdges) {
  Fill(2);  // [0, 1]
  EXPECT_FALSE(List->Insert(-1, Obj(4)));
  EXPECT_FALSE(List->Insert(3, Obj(4)));  // count + 1
  EXPECT_TRUE(List->Insert(2, Obj(2)));   // at count: appends
  // From [0, 1, 2] this gives [3, 0, 1, 2], and the next insert at 2 gives [3, 0, 4, 1, 2].
  EXPECT_TRUE(List->Insert(0, Obj(3)));
  EXPECT_TRUE(List->Insert(2, Obj(4)));
  EXPECT_EQ(Items(), (std::vector<TCommonObject*>{Obj(3), Obj(0), Obj(4), Obj(1), Obj(2)}));

  // With five entries, -1 and 5 lie just outside the range, and Delete ignores both.
  List->Delete(-1);
  List->Delete(5);
  EXPECT_EQ(List->Count(), 5);
  List->Delete(0);
  List->Delete(3);  // the last
  EXPECT_EQ(Items(), (std::vector<TCommonObject*>{Obj(0), Obj(4), Obj(1)}));
  // The vacated entries are null again: growing over them shows no stale item.
  ASSERT_TRUE(List->Grow(2));
  // The count is 5 again, so these nulls come from the stored entries and not from an index out of
  // range.
  EXPECT_EQ(List->Get(3), nullptr);
  EXPECT_EQ(List->Get(4), nullptr);
  List->SetCount(3);

  // Extract hands back the entry it takes out, or null for a bad index. Remove returns the index
  // the entry had, or -1 when it is absent.
  EXPECT_EQ(List->Extract(1), Obj(4));
  EXPECT_EQ(List->Extract(7), nullptr);
  EXPECT_EQ(List->Remove(Obj(1)), 1);
  EXPECT_EQ(List->Remove(Obj(1)), -1);
  EXPECT_EQ(List->IndexOf(Obj(0)), 0);
  EXPECT_EQ(List->IndexOf(Obj(3)), -1);
  EXPECT_EQ(List->Get(-1), nullptr);
  EXPECT_EQ(List->Get(1), nullptr);
  EXPECT_EQ(List->First(), Obj(0));
  EXPECT_EQ(List->Last(), Obj(0));
  List->Delete(0);
  EXPECT_EQ(List->First(), nullptr);
  EXPECT_EQ(List->Last(), nullptr);
}

TEST_F(TListFixture, RemoveAndIndexOfTakeTheFirstIdenticalEntry) {
  Fill(2);
  List->Add(Obj(0));  // [0, 1, 0]
  EXPECT_EQ(List->IndexOf(Obj(0)), 0);
  EXPECT_EQ(List->Remove(Obj(0)), 0);
  EXPECT_EQ(Items(), (std::vector<TCommonObject*>{Obj(1), Obj(0)}));
}

TEST_F(TListFixture, SetItemGrowExtendsWithNullEntries) {
  // On the empty list, storing at 5 makes the count 6 and leaves 0 .. 4 null.
  List->SetItemGrow(5, Obj(0));
  EXPECT_EQ(List->Count(), 6);
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(List->Get(i), nullptr);
  EXPECT_EQ(List->Get(5), Obj(0));
  List->SetItemGrow(2, Obj(1));  // inside: just stores
  EXPECT_EQ(List->Count(), 6);
  EXPECT_EQ(List->Get(2), Obj(1));
}

TEST_F(TListFixture, ProgrammingErrorsAreAssertions) {
  Fill(2);
  EXPECT_THROW(List->SetItemGrow(-1, Obj(0)), EAbort);
  // The count itself is no valid index for Put, although Insert accepts it.
  EXPECT_THROW(List->Put(2, Obj(0)), EAbort);
  EXPECT_THROW(List->Put(-1, Obj(0)), EAbort);
  EXPECT_THROW(List->Exchange(0, 2), EAbort);
  List->Exchange(0, 1);
  // Also shows that the refused calls before the exchange changed nothing.
  EXPECT_EQ(Items(), (std::vector<TCommonObject*>{Obj(1), Obj(0)}));
}

TEST_F(TListFixture, SetCountAndGrowRules) {
  Fill(3);
  // The current count, a negative count and anything from MaxCount up leave the list alone.
  for (int32_t ignored : {3, -1, TList::MaxCount, TList::MaxCount + 5}) {
    List->SetCount(ignored);
    EXPECT_EQ(List->Count(), 3) << ignored;
  }
  // Adding a fifth item would have made the capacity 8; SetCount takes just what it needs.
  List->SetCount(10);  // capacity 4 -> exactly 10
  EXPECT_EQ(List->Count(), 10);
  EXPECT_EQ(List->Capacity(), 10);
  List->SetCount(1);  // shrinking clears, keeps the capacity
  EXPECT_EQ(List->Capacity(), 10);
  List->SetCount(3);
  // Objects 1 and 2 do not reappear, because shrinking to 1 had cleared their entries.
  EXPECT_EQ(Items(), (std::vector<TCommonObject*>{Obj(0), nullptr, nullptr}));

  EXPECT_FALSE(List->Grow(0));
  EXPECT_FALSE(List->Grow(-2));
  EXPECT_FALSE(List->Grow(TList::MaxCount - 3));  // the count would reach the limit
  // Adding this to the count of 3 exceeds 32 bits, and the call must still refuse.
  EXPECT_FALSE(List->Grow(INT32_MAX));
  EXPECT_EQ(List->Count(), 3);
  EXPECT_TRUE(List->Grow(2));
  EXPECT_EQ(List->Count(), 5);

  List->Clear();
  EXPECT_EQ(List->Count(), 0);
  EXPECT_EQ(List->Capacity(), 0);
  EXPECT_EQ(Ends, 0);  // Clear frees no item
}

TEST(TList, FreeAllReleasesSharedItemsAndFreesPlainOnes) {
  int refEnds = 0, plainEnds = 0;
  TRef<TTrackedRef> shared = MakeRef<TTrackedRef>(&refEnds);
  TOwned<TList> list = MakeOwned<TList>();
  // The temporary copy adds a reference, and Detach gives it up without releasing it, so the
  // list's entry accounts for it.
  list->Add(TRef<TTrackedRef>(shared).Detach());  // the list holds a second reference
  list->Add(nullptr);
  list->Add(New<TTrackedObject>(&plainEnds));
  ASSERT_EQ(shared->RefCount(), 2);

  list->FreeAll();
  EXPECT_EQ(shared->RefCount(), 1);
  EXPECT_EQ(refEnds, 0);
  EXPECT_EQ(plainEnds, 1);
  EXPECT_EQ(list->Count(), 0);
  EXPECT_EQ(list->Capacity(), 0);
}

TEST(TList, SafeFreeAllShowsAnEmptyListToTheReleases) {
  int ends = 0;
  TOwned<TList> list = MakeOwned<TList>();
  // Belongs to no list until the first disposal below adds it.
  TTrackedObject* added = New<TTrackedObject>(&ends);
  std::vector<int32_t> countsSeen;
  for (int k = 0; k < 2; ++k) {
    TTrackedObject* item = New<TTrackedObject>(&ends);
    item->OnDispose = [&] {
      countsSeen.push_back(list->Count());
      // The first disposal sees 0 entries and adds the object; the second sees that one entry and
      // does not add it twice.
      if (list->IndexOf(added) < 0) list->Add(added);
    };
    list->Add(item);
  }
  list->SafeFreeAll();
  EXPECT_EQ(countsSeen, (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(ends, 2);
  ASSERT_EQ(list->Count(), 1);  // added meanwhile: stays
  EXPECT_EQ(list->Get(0), added);
  list->FreeAll();
  EXPECT_EQ(ends, 3);
}

TEST(TList, FreeListItemsHidesTheListAndRestoresIt) {
  int ends = 0;
  TList* list = New<TList>();
  std::vector<TList*> seen;
  TTrackedObject* item = New<TTrackedObject>(&ends);
  // Captures the variable by reference, so it records what the variable holds during the release:
  // null.
  item->OnDispose = [&] { seen.push_back(list); };
  list->Add(item);
  TList* held = list;
  EXPECT_EQ(FreeListItems(list), held);
  EXPECT_EQ(seen, (std::vector<TList*>{nullptr}));
  EXPECT_EQ(list, held);
  EXPECT_EQ(list->Count(), 0);

  // A failing release: the variable comes back all the same.
  bool fail = true;
  TTrackedObject* bad = New<TTrackedObject>(&ends);
  bad->OnDispose = [&] {
    if (fail) throw EAbort("release failed");
  };
  list->Add(bad);
  EXPECT_THROW(FreeListItems(list), EAbort);
  EXPECT_EQ(list, held);
  fail = false;
  FreeListItems(list);  // the object stayed alive: now it goes
  Free(list);
}

// Orders by address. The difference of the two comparisons is -1, 0 or 1, whereas a difference of
// addresses need not fit the 32-bit result.
int32_t ByEnds(TCommonObject* a, TCommonObject* b) {
  return static_cast<int32_t>(reinterpret_cast<uintptr_t>(a) > reinterpret_cast<uintptr_t>(b)) -
         static_cast<int32_t>(reinterpret_cast<uintptr_t>(a) < reinterpret_cast<uintptr_t>(b));
}

TEST_F(TListFixture, SortAndSortByMethod) {
  for (int k : {3, 1, 4, 0, 2}) List->Add(Obj(k));
  List->Sort(ByEnds);
  std::vector<TCommonObject*> ascending = Items();
  for (size_t k = 1; k < ascending.size(); ++k) EXPECT_LT(ascending[k - 1], ascending[k]);

  int calls = 0;
  List->SortByMethod([&](TCommonObject* a, TCommonObject* b) {
    ++calls;
    // Swapped arguments reverse the order.
    return ByEnds(b, a);
  });
  std::vector<TCommonObject*> descending(ascending.rbegin(), ascending.rend());
  EXPECT_EQ(Items(), descending);
  EXPECT_GT(calls, 0);
}

class TBase : public TCommonObject {};
class TDerived : public TBase {};
class TOther : public TCommonObject {};

TEST(TList, FindOfClassScansForInstancesAndDescendants) {
  TOwned<TBase> base = MakeOwned<TBase>();
  TOwned<TDerived> derived = MakeOwned<TDerived>();
  TOwned<TOther> other = MakeOwned<TOther>();
  TOwned<TList> list = MakeOwned<TList>();
  // The list gets bare addresses; the handles above stay the owners, so FreeAll must not be called
  // on it.
  list->Add(other.Get());
  list->Add(base.Get());
  list->Add(nullptr);
  list->Add(derived.Get());

  int32_t index = -7;
  ASSERT_TRUE(list->FindFirstOfClass<TBase>(index));
  EXPECT_EQ(index, 1);
  ASSERT_TRUE(list->FindNextOfClass<TBase>(index));
  EXPECT_EQ(index, 3);
  EXPECT_FALSE(list->FindNextOfClass<TBase>(index));
  // A failed search leaves the index at the count, here 4, and for the empty list below 0.
  EXPECT_EQ(index, 4);
  EXPECT_FALSE(list->FindNextOfClass<TBase>(index));  // already past the end

  EXPECT_TRUE(list->FindFirstOfClass<TDerived>(index));
  EXPECT_EQ(index, 3);
  TOwned<TList> empty = MakeOwned<TList>();
  EXPECT_FALSE(empty->FindFirstOfClass<TBase>(index));
  EXPECT_EQ(index, 0);
}

}  // namespace
