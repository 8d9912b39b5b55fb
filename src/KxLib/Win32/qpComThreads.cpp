#include "qpComThreads.h"

#include <atomic>

#include "qpTime.h"

namespace {

std::atomic<int32_t> ComThreadCount{0};
std::atomic<bool> ComShuttingDown{false};
// Successful initialisations of this thread not yet undone.
thread_local int32_t ThreadComDepth = 0;

}  // namespace

bool ThreadCoInitialize() {
  // Counted before the shutdown flag is read: either WaitForComThreads sees this
  // thread, or this thread sees the flag.
  ComThreadCount.fetch_add(1);
  if (ComShuttingDown.load() || !qpComThreadsOS::Initialize()) {
    ComThreadCount.fetch_sub(1);
    return !ComShuttingDown.load();
  }
  ++ThreadComDepth;
  return true;
}

void ThreadCoUninitialize() {
  if (ThreadComDepth == 0) return;
  --ThreadComDepth;
  qpComThreadsOS::Uninitialize();
  ComThreadCount.fetch_sub(1);
}

bool WaitForComThreads(uint32_t timeoutMs) {
  ComShuttingDown.store(true);
  uint32_t start = GetTickMs();
  while (ComThreadCount.load() > 0) {
    SleepMs(0);
    if (static_cast<uint32_t>(GetTickMs() - start) > timeoutMs) return false;
  }
  return true;
}

void qpComThreadsFinalize() { WaitForComThreads(5000); }
