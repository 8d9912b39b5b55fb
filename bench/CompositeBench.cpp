// Mixing a composite sound of 16 items with 4 envelopes each, in seconds of
// audio per second of CPU, against a plain loop that does the same arithmetic
// (16 sample streams, a product of 4 ramps per frame, a 64-bit sum saturated to
// 16 bits: the limit). Opening the composite (parsing its text, opening the 16
// items, which all start within its first 5 s) is timed on its own. A second
// pair mixes one item whose 4 envelopes hold 10,000 points each and whose gain
// is 20 (the mixer works such a gain out afresh every frame) against the same
// plain loop for one item.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "CompositeConverter.h"
#include "CompositeSound.h"
#include "MusicClasses.h"
#include "qpUnits.h"

namespace {

constexpr int Items = 16, Envelopes = 4;
constexpr uint32_t ItemMs = 30000, MixMs = 30000;

void StartUnits() {
  static const bool started = (InitializeUnits(), true);
  (void)started;
}

TBytes ToneWav(uint32_t ms, int seed) {
  const uint32_t frames = 44100 * ms / 1000, data = frames * 4;
  TBytes bytes(44 + data);
  auto put = [&bytes](size_t at, uint32_t value, int n) {
    for (int i = 0; i < n; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
  };
  std::memcpy(&bytes[0], "RIFF", 4), put(4, 36 + data, 4), std::memcpy(&bytes[8], "WAVEfmt ", 8);
  put(16, 16, 4), put(20, 1, 2), put(22, 2, 2), put(24, 44100, 4), put(28, 176400, 4), put(32, 4, 2), put(34, 16, 2);
  std::memcpy(&bytes[36], "data", 4), put(40, data, 4);
  for (uint32_t i = 0; i < frames * 2; ++i) put(44 + 2 * i, static_cast<uint16_t>((i * 37 + seed * 101) % 4000 - 2000), 2);
  return bytes;
}

class TBenchPlayer : public TMusicPlayer {
public:
  std::map<WideString, TBytes> Files;
  bool IsDeviceReady() override { return false; }
  void SetReleaseStreamHook(const TReleaseStreamHook&) override {}
  void SetOpenStreamHook(const TOpenStreamHook&) override {}
  TOpenStreamHook GetOpenStreamHook() override { return {&Open, this}; }
  TReleaseStreamHook GetReleaseStreamHook() override { return {}; }
  double GetClockTime() override { return 0; }
  TChannel* CreateChannel(const WideString&, int32_t) override { return nullptr; }

private:
  static TStream* Open(void* data, TCommonObject*, const WideString& name) {
    const TBytes& bytes = static_cast<TBenchPlayer*>(data)->Files.at(name);
    TMemoryStream* stream = New<TMemoryStream>();
    stream->Write(TConstByteSpan(bytes.data(), bytes.size()), 0, static_cast<int32_t>(bytes.size()));
    stream->SetPosition(0);
    return stream;
  }
};

// One item of ManyPointsMs at gain 20: envelope 0 at 20x, three at 1x, each of
// 10,000 points at distinct times before the item starts (none is dropped as a
// duplicate), so the whole item lies in the last segment of every envelope.
constexpr uint32_t ManyPointsMs = 10000;

struct TBenchComposite {
  TBenchPlayer* Player = New<TBenchPlayer>();
  WideString Text;
  struct TManyPoints {};
  explicit TBenchComposite(TManyPoints) {
    TOwned<TCompositeParams> params(New<TCompositeParams>());
    params->Duration = ManyPointsMs + 1000;
    Player->Files[u"item.wav"] = ToneWav(ManyPointsMs, 0);
    TCompositeItem* item = params->AddItem(u"item.wav", 0);
    item->Duration = ManyPointsMs;
    for (int k = 0; k < 4; ++k) {
      TVolumeParams* envelope = item->AddVolumeParams();
      for (int j = 0; j < 10000; ++j) envelope->AddPoint(-1 - j, k == 0 ? 20000 : 1000);
    }
    params->SaveToText(Text);
  }
  TBenchComposite() {
    TOwned<TCompositeParams> params(New<TCompositeParams>());
    params->Duration = 4500 + MixMs + 1000;
    for (int i = 0; i < Items; ++i) {
      const WideString name = u"item" + WideString(1, char16_t(u'a' + i)) + u".wav";
      Player->Files[name] = ToneWav(ItemMs, i);
      TCompositeItem* item = params->AddItem(name, i * 300);
      item->Duration = ItemMs;
      for (int k = 0; k < Envelopes; ++k) {
        TVolumeParams* envelope = item->AddVolumeParams();
        for (int j = 0; j < 6; ++j) envelope->AddPoint(j * 6000 + k * 500, 300 + ((i + j + k) % 5) * 150);
      }
    }
    params->SaveToText(Text);
  }
  ~TBenchComposite() { Free(Player); }
  TWavConverter* Open() const {
    TMediaInfo info;
    GetCompositeMediaInfo(Text, info);
    TWavConverter* mixer = CreateCompositeConverter(Player, Text, info);
    mixer->Open(info);
    return mixer;
  }
};

const TBenchComposite& Composite() {
  StartUnits();
  static const TBenchComposite composite;
  return composite;
}

void BM_CompositeOpen(benchmark::State& state) {
  const TBenchComposite& composite = Composite();
  for (auto _ : state) {
    TWavConverter* mixer = composite.Open();
    benchmark::DoNotOptimize(mixer);
    state.PauseTiming();
    Free(mixer);
    state.ResumeTiming();
  }
  state.counters["items"] = Items;
}
BENCHMARK(BM_CompositeOpen)->Unit(benchmark::kMillisecond);

// Mixes ms of the composite from startMs on, in seconds of audio per second.
void MixComposite(benchmark::State& state, const TBenchComposite& composite, uint32_t startMs, uint32_t ms) {
  const uint32_t blocks = static_cast<uint32_t>(CompositeBytes(ms) / TCompositeConverter::MixBlockBytes);
  for (auto _ : state) {
    state.PauseTiming();
    TWavConverter* mixer = composite.Open();
    mixer->Seek(startMs);
    state.ResumeTiming();
    for (uint32_t b = 0; b < blocks; ++b) {
      mixer->Fill(TCompositeConverter::MixBlockBytes);
      mixer->Output().Consume(TCompositeConverter::MixBlockBytes);
    }
    state.PauseTiming();
    Free(mixer);
    state.ResumeTiming();
  }
  state.counters["audio_s_per_s"] = benchmark::Counter(double(ms) / 1000 * state.iterations(), benchmark::Counter::kIsRate);
}

// The plain loop: items streams of ms, each under a product of 4 ramps.
void MixLimit(benchmark::State& state, int items, uint32_t ms) {
  const uint32_t frames = 44100 * ms / 1000;
  std::vector<std::vector<int16_t>> sources(items, std::vector<int16_t>(size_t{frames} * 2));
  for (int i = 0; i < items; ++i)
    for (uint32_t s = 0; s < frames * 2; ++s) sources[i][s] = static_cast<int16_t>((s * 37 + i * 101) % 4000 - 2000);
  std::vector<int16_t> out(size_t{frames} * 2);
  std::vector<int64_t> sums(size_t{frames} * 2);
  for (auto _ : state) {
    std::fill(sums.begin(), sums.end(), 0);
    for (int i = 0; i < items; ++i) {
      double gains[Envelopes] = {0.3, 0.45, 0.6, 0.75};
      for (uint32_t f = 0; f < frames; ++f) {
        double g = 1;
        for (double& e : gains) g *= (e += 1e-7);
        for (int c = 0; c < 2; ++c) sums[2 * f + c] += static_cast<int64_t>(std::nearbyint(g * sources[i][2 * f + c]));
      }
    }
    for (size_t s = 0; s < sums.size(); ++s) out[s] = static_cast<int16_t>(std::clamp<int64_t>(sums[s], -32768, 32767));
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["audio_s_per_s"] = benchmark::Counter(double(ms) / 1000 * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_CompositeMix(benchmark::State& state) { MixComposite(state, Composite(), 4500, MixMs); }  // every item playing
BENCHMARK(BM_CompositeMix)->Unit(benchmark::kMillisecond);

void BM_CompositeMix_Limit(benchmark::State& state) { MixLimit(state, Items, MixMs); }
BENCHMARK(BM_CompositeMix_Limit)->Unit(benchmark::kMillisecond);

void BM_CompositeManyPoints(benchmark::State& state) {
  StartUnits();
  static const TBenchComposite composite{TBenchComposite::TManyPoints{}};
  MixComposite(state, composite, 0, ManyPointsMs);
}
BENCHMARK(BM_CompositeManyPoints)->Unit(benchmark::kMillisecond);

void BM_CompositeManyPoints_Limit(benchmark::State& state) { MixLimit(state, 1, ManyPointsMs); }
BENCHMARK(BM_CompositeManyPoints_Limit)->Unit(benchmark::kMillisecond);

}  // namespace
