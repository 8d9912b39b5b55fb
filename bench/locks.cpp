// Costs of the lock classes and the clock on the hot paths of caches, queues
// and the video frame monitors (native build).
#include <benchmark/benchmark.h>

#include "kxMonitors.h"
#include "qpThreads2.h"
#include "qpTime.h"

namespace {

template <class TLock>
void BM_EnterLeave(benchmark::State& state) {
  TOwned<TLock> lock = MakeOwned<TLock>();
  for (auto _ : state) {
    lock->Enter();
    lock->Leave();
  }
}
BENCHMARK(BM_EnterLeave<TCriticalSection>);
BENCHMARK(BM_EnterLeave<TSafeCriticalSection>);

void BM_MonitorEnterLeave(benchmark::State& state) {
  TRef<TMonitor> monitor = MakeRef<TMonitor>();
  for (auto _ : state) {
    monitor->Enter();
    monitor->Leave();
  }
}
BENCHMARK(BM_MonitorEnterLeave);

// Four threads taking turns on one monitor.
void BM_MonitorContended(benchmark::State& state) {
  static TMonitor* monitor = nullptr;
  if (state.thread_index() == 0) monitor = New<TMonitor>();
  for (auto _ : state) {
    monitor->Enter();
    monitor->Leave();
  }
  if (state.thread_index() == 0) ReleaseObject(monitor);
}
BENCHMARK(BM_MonitorContended)->Threads(4)->UseRealTime();

void BM_GetTickMs(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(GetTickMs());
}
BENCHMARK(BM_GetTickMs);

}  // namespace
