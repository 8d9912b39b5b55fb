/*
 * Decides which slide stands at a position of the show, in settings order or shuffled, and finds
 * that slide's settings section. GetSlideSection asks GetSlideRandomList for the project's order,
 * which is made once per path and slide count and kept in Orders, so later calls meet the same
 * shuffle. OrdersLock guards the table and the entries of its orders. kxZelSlideRandomInitialize
 * must run before an order is looked up.
 */
#include "kxZelSlideRandom.h"

#include <algorithm>
#include <atomic>

#include "kxHashLists.h"
#include "kxIniFile.h"
#include "qpStringUtils.h"
#include "qpThreads2.h"

namespace {

class TProgramRandom final : public IShowRandom {
public:
  void Randomize() override { ::Randomize(); }
  int32_t Random(int32_t range) override { return ::Random(range); }
};

TProgramRandom ProgramRandom;
// Never null: SetShowRandom puts ProgramRandom in place of a null argument.
std::atomic<IShowRandom*> CurrentRandom{&ProgramRandom};

// The orders of all projects by path, each key holding the orders made for
// that path (one per slide count), and the lock that guards them.
THashList* Orders = nullptr;
TSafeCriticalSection* OrdersLock = nullptr;

constexpr int32_t OrderBuckets = 251;
constexpr int32_t RandomKeyRange = 1000000;

TSafeCriticalSection& Lock() {
  KX_ASSERT_MSG(OrdersLock, "kxZelSlideRandom not Initialized");
  return *OrdersLock;
}

const TIniSection* MainSection(const TIniStorage& settings) { return settings.FindSection(u"main"); }

int32_t SlideCountOf(const TIniStorage& settings) {
  return IniReadInteger(MainSection(settings), u"opt_slidescount", 0);
}

// The order made for the slide count among the orders of one path; null when none.
TSlideRandomList* FindOrder(const TKeyItem& orders, int32_t slideCount) {
  for (int32_t i = 0; i < orders.Count(); ++i)
    if (auto* order = dynamic_cast<TSlideRandomList*>(orders.Get(i)); order && order->SlideCount() == slideCount)
      return order;
  return nullptr;
}

}  // namespace

IShowRandom& ShowRandom() { return *CurrentRandom.load(std::memory_order_acquire); }

IShowRandom* SetShowRandom(IShowRandom* random) {
  return CurrentRandom.exchange(random ? random : &ProgramRandom, std::memory_order_acq_rel);
}

// --- TSlideRandomList ------------------------------------------------------------------

TSlideRandomList::TSlideRandomList(const TIniStorage& settings) {
  const TIniSection* main = MainSection(settings);
  KX_ASSERT_MSG(main, "TSlideRandomList.Create - Main Section not Found");
  FSlideCount = IniReadInteger(main, u"opt_slidescount", 0);
  // A count beyond the longest order is no show the timeline accepts; its
  // positions are served in settings order.
  const int32_t entries = std::clamp(FSlideCount, 0, MaxSlideOrderLength);
  FEntries.resize(static_cast<size_t>(entries));
  for (int32_t i = 0; i < entries; ++i) FEntries[static_cast<size_t>(i)].Slide = i;
  if (IniReadBool(main, u"opt_random", false)) ShuffleByRandomKeys(FEntries);
}

// With 5 slides, position -1 wraps to 4, but position 7 does not wrap: the list grows to 8
// entries, and 5 to 7 stand for themselves. From MaxSlideOrderLength on, the position is returned
// without being stored, which bounds the memory.
int32_t TSlideRandomList::SlideAt(int32_t position) {
  if (position < 0) {
    if (FSlideCount <= 0) return -1;
    position = PositiveModulo(position, FSlideCount);
  }
  TLockGuard<TSafeCriticalSection> guard(Lock());
  const auto index = static_cast<size_t>(position);
  if (index >= FEntries.size()) {
    if (position >= MaxSlideOrderLength) return position;
    const size_t oldLength = FEntries.size();
    FEntries.resize(index + 1);
    for (size_t i = oldLength; i <= index; ++i) FEntries[i].Slide = static_cast<int32_t>(i);
  }
  return FEntries[index].Slide;
}

int32_t TSlideRandomList::Length() const {
  TLockGuard<TSafeCriticalSection> guard(Lock());
  return static_cast<int32_t>(FEntries.size());
}

// --- Shuffling ----------------------------------------------------------------------------

TLargestKeys::TLargestKeys(std::span<TSlideOrderEntry> entries) : FEntries(entries) {
  while (FLeaves < entries.size()) FLeaves *= 2;
  // A binary tree in an array: node k has the children 2k and 2k + 1, entry i sits at leaf FLeaves
  // + i, and -1 marks an empty place. An inner node holds the index of the preferred entry below
  // it.
  FNodes.assign(2 * FLeaves, -1);
  // Entry 0 stays out of the tree: it is the scan's starting point.
  for (size_t i = 1; i < entries.size(); ++i) FNodes[FLeaves + i] = static_cast<int32_t>(i);
  for (size_t node = FLeaves - 1; node >= 1; --node) FNodes[node] = Preferred(FNodes[2 * node], FNodes[2 * node + 1]);
}

int32_t TLargestKeys::Preferred(int32_t a, int32_t b) const {
  if (a < 0 || b < 0) return a < 0 ? b : a;
  const int32_t keyA = FEntries[static_cast<size_t>(a)].Key, keyB = FEntries[static_cast<size_t>(b)].Key;
  // The scan from the top keeps the first of equal keys it meets: the higher index.
  return keyA > keyB || (keyA == keyB && a > b) ? a : b;
}

// The leaf keeps its index, as only the key behind it changed; the nodes above it are chosen anew
// up to the root.
void TLargestKeys::Update(int32_t index) {
  if (index <= 0) return;
  for (size_t node = (FLeaves + static_cast<size_t>(index)) / 2; node >= 1; node /= 2)
    FNodes[node] = Preferred(FNodes[2 * node], FNodes[2 * node + 1]);
}

int32_t TLargestKeys::IndexOfLargestKey(int32_t n) const {
  // The preferred entry among 1 .. n - 1, from the nodes that cover them.
  int32_t best = -1;
  const size_t last = std::min(static_cast<size_t>(std::max(n, 1)), FEntries.size());
  // A half-open range of nodes that moves up a level each round, after taking a node at an odd
  // end. With 8 leaves and n = 5 it starts as 9 to 13: nodes 9 (entry 1) and 12 (entry 4) are
  // taken, then node 5 (entries 2 and 3).
  size_t low = FLeaves + 1, high = FLeaves + last;
  for (; low < high; low /= 2, high /= 2) {
    if (low & 1) best = Preferred(best, FNodes[low++]);
    if (high & 1) best = Preferred(best, FNodes[--high]);
  }
  // Entry 0 keeps its place unless a key is strictly larger.
  return best >= 0 && FEntries[static_cast<size_t>(best)].Key > FEntries[0].Key ? best : 0;
}

// The updates must follow the swap; the second also settles the ancestors both leaves share.
void TLargestKeys::Exchange(int32_t a, int32_t b) {
  std::swap(FEntries[static_cast<size_t>(a)], FEntries[static_cast<size_t>(b)]);
  Update(a);
  Update(b);
}

// A selection sort by ascending key, with the tree finding the largest. Keys 5, 9, 2 of slides 0,
// 1, 2 become 5, 2, 9 and then 2, 5, 9, which gives the slide order 2, 0, 1.
void ShuffleByRandomKeys(std::span<TSlideOrderEntry> entries) {
  IShowRandom& random = ShowRandom();
  random.Randomize();
  for (TSlideOrderEntry& entry : entries) entry.Key = random.Random(RandomKeyRange);
  TLargestKeys largestKeys(entries);
  for (auto n = static_cast<int32_t>(entries.size()); n >= 2; --n) {
    const int32_t largest = largestKeys.IndexOfLargestKey(n);
    if (largest != n - 1) largestKeys.Exchange(largest, n - 1);
  }
}

// --- Lookups ------------------------------------------------------------------------------

TSlideRandomList* GetSlideRandomList(const TIniStorage* settings) {
  if (!settings) return nullptr;
  const TIniSection* main = MainSection(*settings);
  const WideString path = main ? main->ReadString(u"ProjectFilePath", u"") : WideString();
  if (path.empty()) return nullptr;
  const int32_t slideCount = SlideCountOf(*settings);
  // Held over both search and insertion, or two threads could each make an order for the same
  // path. Only path and slide count are compared, so a change of opt_random alone still finds the
  // earlier order.
  TLockGuard<TSafeCriticalSection> guard(Lock());
  TKeyItem* orders = Orders->GetOrAdd(path);
  if (TSlideRandomList* order = FindOrder(*orders, slideCount)) return order;
  TOwned<TSlideRandomList> order(New<TSlideRandomList>(*settings));
  if (!orders->Insert(0, order.Get())) return nullptr;  // the table cannot grow
  return order.Release();
}

TIniSection* GetSlideSection(const TIniStorage* settings, int32_t position) {
  KX_ASSERT_MSG(settings, "GetSlideSection - Settings not Assigned");
  int32_t slide = position;
  if (TSlideRandomList* order = GetSlideRandomList(settings)) {
    slide = order->SlideAt(position);
  } else if (position < 0) {
    const int32_t count = SlideCountOf(*settings);
    slide = count > 0 ? PositiveModulo(position, count) : -1;
  }
  if (slide < 0) return nullptr;
  // Slides count from 0 and sections from 1, so slide 4 is "Slide5". The 64-bit sum keeps the
  // largest int32_t from overflowing.
  return settings->FindSection(u"Slide" + IntToStrW(static_cast<int64_t>(slide) + 1));
}

void kxZelSlideRandomInitialize() {
  OrdersLock = New<TSafeCriticalSection>();
  Orders = New<THashList>(OrderBuckets);
}

void kxZelSlideRandomFinalize() {
  // Takes no lock, so no lookup may still be running; the lock itself goes last.
  if (Orders) Orders->Clear(true);
  FreeAndNil(Orders);
  FreeAndNil(OrdersLock);
}
