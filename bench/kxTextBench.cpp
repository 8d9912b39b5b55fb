// The text paths that lists, streams and settings run for every key and line.
#include <benchmark/benchmark.h>

#include "kxColors.h"
#include "kxHashUtils.h"
#include "kxUTF8.h"
#include "qpStringUtils.h"
#include "qpUnits.h"

namespace {

void StartUnits() {
  // The comma expression calls InitializeUnits() and yields true, and the static makes later calls
  // do nothing.
  static const bool started = (InitializeUnits(), true);
  (void)started;
}

// A settings-like line of n bytes: mostly ASCII with some two- and three-byte characters.
std::string MixedUTF8(size_t n) {
  // One piece is 31 bytes of UTF-8 but 27 UTF-16 units: two characters of two bytes, one of three,
  // and the rest ASCII.
  const std::string piece = "Caption=Sommer \xC3\xA9t\xC3\xA9 \xE2\x82\xAC 2024; ";
  // Whole pieces are appended while they fit, so no character is cut in half and the result may be
  // shorter than n: 64 gives 62 bytes, and anything below 31 gives an empty string.
  std::string text;
  while (text.size() + piece.size() <= n) text += piece;
  return text;
}

void BM_UTF8ToWideAscii(benchmark::State& state) {
  std::string text(static_cast<size_t>(state.range(0)), 'a');
  for (auto _ : state) benchmark::DoNotOptimize(UTF8ToWide(text));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_UTF8ToWideAscii)->Arg(64)->Arg(64 << 10);

// The limit of a conversion: a plain copy of the same bytes into a new string.
void BM_UTF8ToWideAscii_Limit(benchmark::State& state) {
  std::string text(static_cast<size_t>(state.range(0)), 'a');
  for (auto _ : state) benchmark::DoNotOptimize(std::string(text));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_UTF8ToWideAscii_Limit)->Arg(64)->Arg(64 << 10);

void BM_UTF8ToWideMixed(benchmark::State& state) {
  std::string text = MixedUTF8(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(UTF8ToWide(text));
  // Counted from the text itself, since MixedUTF8 may return fewer bytes than the argument asks
  // for. The limit counts the same way, which keeps the two rates comparable.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_UTF8ToWideMixed)->Arg(64)->Arg(64 << 10);

void BM_UTF8ToWideMixed_Limit(benchmark::State& state) {
  std::string text = MixedUTF8(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(std::string(text));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_UTF8ToWideMixed_Limit)->Arg(64)->Arg(64 << 10);

void BM_WideToUTF8Mixed(benchmark::State& state) {
  WideString text = UTF8ToWide(MixedUTF8(static_cast<size_t>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(WideToUTF8(text));
  // The rate is in bytes of the UTF-16 input, two per unit: for argument 64 that is 54 units, so
  // 108 bytes and not the 62 of the UTF-8 form.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size() * 2));
}
BENCHMARK(BM_WideToUTF8Mixed)->Arg(64)->Arg(64 << 10);

void BM_WideToUTF8Mixed_Limit(benchmark::State& state) {
  WideString text = UTF8ToWide(MixedUTF8(static_cast<size_t>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(WideString(text));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size() * 2));
}
BENCHMARK(BM_WideToUTF8Mixed_Limit)->Arg(64)->Arg(64 << 10);

void BM_HashOfWMod(benchmark::State& state) {
  WideString key = u"backgroundpicturefilename";
  for (auto _ : state) benchmark::DoNotOptimize(HashOfWMod(key, 251));
}
BENCHMARK(BM_HashOfWMod);

void BM_LowerCaseW(benchmark::State& state) {
  StartUnits();
  // Argument 0 is pure ASCII; argument 1 ends in a capital E with acute, which ASCII case rules
  // alone cannot lower. The keys also differ in length, 25 units against 18, so the times are not
  // per-character comparisons.
  WideString key = state.range(0) ? u"BackgroundPicture\u00C9" : u"BackgroundPictureFileName";
  for (auto _ : state) benchmark::DoNotOptimize(LowerCaseW(key));
}
BENCHMARK(BM_LowerCaseW)->Arg(0)->Arg(1);

void BM_TryStrToIntW(benchmark::State& state) {
  WideString text = u"-1234567";
  int32_t value = 0;
  for (auto _ : state) benchmark::DoNotOptimize(TryStrToIntW(text, value));
}
BENCHMARK(BM_TryStrToIntW);

void BM_TryStrToFloatW(benchmark::State& state) {
  WideString text = u"1234.5678";
  double value = 0;
  for (auto _ : state) benchmark::DoNotOptimize(TryStrToFloatW(text, value));
}
BENCHMARK(BM_TryStrToFloatW);

void BM_BlendColorOver(benchmark::State& state) {
  std::vector<TColorARGB> pixels(4096);
  // The product is cut to 32 bits, so alpha and colour channels both vary along the array: index 1
  // gives 0x01030507, index 2 gives 0x02060A0E.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<TColorARGB>(i * 0x01030507u);
  // The shift binds tighter than the OR, so argument 0x80 makes 0x80336699, a half-transparent
  // colour.
  TColorARGB color = static_cast<TColorARGB>(state.range(0)) << 24 | 0x336699;
  for (auto _ : state) {
    // The pixels are not refilled between iterations, so each pass works on what the one before
    // left.
    for (TColorARGB& p : pixels) BlendColorOver(&p, color);
    // Makes the compiler treat the pixel writes as observed, so it cannot drop them.
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(pixels.size()));
}
BENCHMARK(BM_BlendColorOver)->Arg(0x80);

}  // namespace
