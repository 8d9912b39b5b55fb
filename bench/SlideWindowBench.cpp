// The slide window as the loader keeps it: each step of the show moves the
// window by one slide, which drops a container (handed over), builds the next
// one with its 20-object slide and hands the window over again. The limit is
// the same work done by a plain loop: the 20 object records of a slide copied
// into a new slide and a three-slot window shifted by one.
#include <benchmark/benchmark.h>

#include <array>
#include <vector>

#include "kxIniFile.h"
#include "kxZelFileAccessor2.h"
#include "kxZelSlideUtils3.h"
#include "kxZelSource2.h"
#include "qpStreams.h"
#include "qpUnits.h"

namespace {

constexpr int32_t ObjectsPerSlide = 20;

// What a slide object carries to the drawer each frame.
struct TObjectRecord {
  TPoint3F Position, XAxis, YAxis;
  TPointF Anchor;
  TImageDrawParams Params;
};

const std::array<TObjectRecord, ObjectsPerSlide>& ObjectTemplate() {
  static const auto records = [] {
    std::array<TObjectRecord, ObjectsPerSlide> r{};
    for (int32_t i = 0; i < ObjectsPerSlide; ++i) r[i].Position = {float(i), float(2 * i), 0};
    return r;
  }();
  return records;
}

class TBenchSlide : public TDrawItem {
public:
  TBenchSlide() : Objects(ObjectTemplate().begin(), ObjectTemplate().end()) {}
  void Draw(TDeviceDrawer*) override {}
  std::vector<TObjectRecord> Objects;
};

class TBenchBuilder : public TSlideBuilder {
public:
  TDrawItem* BuildSlide(const TSlideRequest&) override { return New<TBenchSlide>(); }
  TDrawItem* BuildDialog(TSlideProducer*, TIniSection*, const WideString&, bool) override { return nullptr; }
  void SetSlideTime(TDrawItem*, double) override {}
};

TZelSource* NewShow() {
  AnsiString text = "[main]\r\nopt_slidescount=50\r\nopt_fx_enable=1\r\nopt_fx_time=500\r\nopt_fx_eff3=1\r\n";
  for (int32_t i = 1; i <= 50; ++i) text += "opt_synchpos" + std::to_string(i) + "=" + std::to_string(i * 1000) + "\r\n";
  TOwned<TIniFile> settings(New<TIniFile>());
  TOwned<TStringStream> stream(New<TStringStream>(text));
  settings->LoadFromStream(stream.Get());
  auto* source = New<TZelSource>(CreateDiskFileAccessor(), true, settings.Release());
  source->SetOwnsAccessor(true);
  return source;
}

void BM_SlideWindowRefill(benchmark::State& state) {
  static const bool started = (InitializeUnits(), true);
  (void)started;
  TBenchBuilder builder;
  auto* producer = New<TSlideProducer>(NewShow(), true);
  producer->Builder = &builder;
  producer->CurrentTiming = MakeRef<TTiming>();
  TOwned<TSlideCache> cache(New<TSlideCache>(producer, 3, true));
  int64_t handOvers = 0;
  struct TCounter {
    int64_t* Count;
    void Changed(TDrawContainer* const*, int32_t, int32_t) { ++*Count; }
  } counter{&handOvers};
  cache->OnWindowChanged = TWindowChangedEvent::Of<&TCounter::Changed>(&counter);
  double t = 1200;
  while (cache->Refill(t) != 0) {
  }
  for (auto _ : state) {
    t += 1000;
    while (cache->Refill(t) != 0) {
    }
  }
  benchmark::DoNotOptimize(handOvers);
}
BENCHMARK(BM_SlideWindowRefill);

void BM_SlideWindowRefill_Limit(benchmark::State& state) {
  std::array<std::vector<TObjectRecord>*, 3> window{};
  for (auto& slide : window) slide = new std::vector<TObjectRecord>(ObjectTemplate().begin(), ObjectTemplate().end());
  int64_t handOvers = 0;
  for (auto _ : state) {
    delete window[0];
    window[0] = window[1];
    window[1] = window[2];
    ++handOvers;
    window[2] = new std::vector<TObjectRecord>(ObjectTemplate().begin(), ObjectTemplate().end());
    ++handOvers;
    benchmark::DoNotOptimize(window[2]->data());
  }
  for (auto* slide : window) delete slide;
  benchmark::DoNotOptimize(handOvers);
}
BENCHMARK(BM_SlideWindowRefill_Limit);

}  // namespace
