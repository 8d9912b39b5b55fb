// The containers under the program's bookkeeping: sorting a list of objects
// (against std::sort on the same pointers), filling a sorted string list, and
// hash-list lookups of present and missing keys with the cache of the last key
// defeated.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "kxHashLists.h"
#include "kxLists.h"
#include "kxStrings.h"

namespace {

// Each benchmark builds its input before the timed loop, so generating values and names is not
// measured. The two sort benchmarks draw the same value sequence from RandomValues and order it
// through CompareValues, which keeps their times comparable. The string list and hash list
// benchmarks take their keys from Names.
class TValue : public TCommonObject {
public:
  explicit TValue(int value) : Value(value) {}
  int Value;
};

// Two comparisons give -1, 0 or 1 without the overflow a subtraction could hit: 3 against 5 gives
// 0 - 1 = -1. Both objects must be TValue, as the casts are unchecked.
int32_t CompareValues(TCommonObject* a, TCommonObject* b) {
  int x = static_cast<TValue*>(a)->Value, y = static_cast<TValue*>(b)->Value;
  return (x > y) - (x < y);
}

// The fixed seed repeats the same sequence on each call. The modulus forces duplicates: 1000
// objects share the values 0 to 500. The caller must free the objects.
std::vector<TValue*> RandomValues(int count) {
  std::mt19937 rng(42);
  std::vector<TValue*> values;
  for (int k = 0; k < count; ++k) values.push_back(New<TValue>(static_cast<int>(rng() % (count / 2 + 1))));
  return values;
}

void BM_TListSort(benchmark::State& state) {
  std::vector<TValue*> values = RandomValues(static_cast<int>(state.range(0)));
  TOwned<TList> list = MakeOwned<TList>();
  for (auto _ : state) {
    state.PauseTiming();
    // Sorting reorders the list in place, so each iteration refills it in the original random
    // order, off the clock. Clear has to leave the objects alive, because the same pointers are
    // added again.
    list->Clear();
    for (TValue* v : values) list->Add(v);
    state.ResumeTiming();
    list->Sort(CompareValues);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  for (TValue* v : values) Free(v);
}
BENCHMARK(BM_TListSort)->Arg(1000)->Arg(100000);

void BM_StdSortBaseline(benchmark::State& state) {
  std::vector<TValue*> values = RandomValues(static_cast<int>(state.range(0)));
  std::vector<TValue*> work;
  for (auto _ : state) {
    state.PauseTiming();
    work = values;
    state.ResumeTiming();
    std::sort(work.begin(), work.end(), [](TValue* a, TValue* b) { return CompareValues(a, b) < 0; });
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  for (TValue* v : values) Free(v);
}
BENCHMARK(BM_StdSortBaseline)->Arg(1000)->Arg(100000);

// Multiplying by 7919 modulo 100003 scatters the numbers without repeats for counts up to 100003,
// as the two share no factor: k = 13 gives 102947 % 100003 = 2944.
std::vector<WideString> Names(int count, const char16_t* prefix) {
  std::vector<WideString> names;
  for (int k = 0; k < count; ++k) {
    std::string digits = std::to_string(k * 7919 % 100003);
    names.push_back(prefix + WideString(digits.begin(), digits.end()));
  }
  return names;
}

void BM_SortedStringListAdd(benchmark::State& state) {
  std::vector<WideString> names = Names(static_cast<int>(state.range(0)), u"picture_");
  for (auto _ : state) {
    // A fresh list per iteration keeps every Add a first insertion; its construction and
    // destruction are timed too.
    TOwned<TStringList> list = MakeOwned<TStringList>();
    list->SetSorted(true);
    for (const WideString& name : names) list->Add(name);
    benchmark::DoNotOptimize(list->GetCount());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SortedStringListAdd)->Arg(1000)->Arg(10000);

void BM_HashListLookup(benchmark::State& state) {
  const int count = 2000;
  std::vector<WideString> present = Names(count, u"c:\\show\\images\\");
  std::vector<WideString> missing = Names(count, u"c:\\show\\other\\");
  TOwned<THashList> list = MakeOwned<THashList>(251);
  for (const WideString& key : present) list->GetOrAdd(key);
  const std::vector<WideString>& keys = state.range(0) ? present : missing;
  size_t k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(list->Exists(keys[k]));
    k = k + 1 == keys.size() ? 0 : k + 1;
  }
  state.SetLabel(state.range(0) ? "present" : "missing");
}
BENCHMARK(BM_HashListLookup)->Arg(1)->Arg(0);

}  // namespace
