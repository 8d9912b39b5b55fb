// Firing an event to its subscribers, and the round trip of a posted event.
#include <benchmark/benchmark.h>

#include "kxEventList.h"

namespace {

struct TSink {
  int64_t Calls = 0;
  void Handle(TCommonObject*, int32_t, void*) { ++Calls; }
};

// Fire with a number of subscriptions of the id, and as many of other ids in the same bucket.
void BM_Fire(benchmark::State& state) {
  TOwned<TEventList> list(New<TEventList>());
  std::vector<TSink> sinks(static_cast<size_t>(state.range(0)));
  for (TSink& sink : sinks) {
    list->Subscribe(3, TEventHandler::Of<&TSink::Handle>(&sink));
    list->Subscribe(19, TEventHandler::Of<&TSink::Handle>(&sink));
  }
  for (auto _ : state) list->Fire(nullptr, 3, nullptr);
  benchmark::DoNotOptimize(sinks.front().Calls);
}
BENCHMARK(BM_Fire)->Arg(1)->Arg(4)->Arg(16);

class TPayload : public TCommonObject {};

// One posted event through the queue: post, dispatch, free.
void BM_PostAndProcess(benchmark::State& state) {
  TOwned<TThreadEventList> queue(New<TThreadEventList>());
  TSink sink;
  queue->Subscribe(1, TEventHandler::Of<&TSink::Handle>(&sink));
  for (auto _ : state) {
    queue->PostEvent(1, New<TPayload>());
    queue->ProcessMessages();
  }
  benchmark::DoNotOptimize(sink.Calls);
}
BENCHMARK(BM_PostAndProcess);

}  // namespace
