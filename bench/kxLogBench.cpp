// The cost of one log line: composing it and writing it to a memory log.
#include <benchmark/benchmark.h>

#include "kxLog.h"

namespace {

void BM_MemLogAdd(benchmark::State& state) {
  TOwned<TMemLog> log(New<TMemLog>(false, u""));
  log->ShowThreadID = state.range(0) != 0;
  log->ShowTime = state.range(0) != 0;
  for (auto _ : state) {
    log->Add(u"TZelEngine: OpenShow Async");
    if (log->Stream()->GetSize() > (1 << 20)) log->Stream()->Clear();  // bounded memory; the mark comes again
  }
}
BENCHMARK(BM_MemLogAdd)->Arg(0)->Arg(1);

void BM_LogTextToUTF8(benchmark::State& state) {
  const WideString plain = u"TZelDrawController: device reset after 3 frames, window 1280 x 1024";
  const WideString emoji = u"Slide title \U0001F600 with a picture \U0001F4F7 and music \u266B";
  const WideString& text = state.range(0) ? emoji : plain;
  for (auto _ : state) benchmark::DoNotOptimize(LogTextToUTF8(text));
}
BENCHMARK(BM_LogTextToUTF8)->Arg(0)->Arg(1);

}  // namespace
