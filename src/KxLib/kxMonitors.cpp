#include "kxMonitors.h"

#include "qpSystem.h"
#include "qpTime.h"

namespace {

// Workers started and not yet freed with their monitor.
std::atomic<int32_t> RunningWorkers{0};

// How often a client waiting for the worker's first entry checks that the worker still lives.
constexpr uint32_t WorkerCheckMs = 10;

}  // namespace

// --- TMonitor ------------------------------------------------------------------

TMonitor::TMonitor()
    : FOwnerLock(MakeOwned<TSafeCriticalSection>()), FGate(MakeOwned<TCriticalSection>()),
      FPulseEvent(MakeOwned<TEvent>()) {}

void TMonitor::Enter() { DoEnter(); }

void TMonitor::DoEnter() {
  // An owner that ended inside left its depth behind: this thread starts from 0.
  if (FOwnerLock->Enter()) FRecursionCount = 0;
  if (++FRecursionCount > 1)
    FOwnerLock->Leave();  // held once already
  else
    FOwnerThread.store(qpSystem::CurrentThreadId());
  FPulseEvent->SetEvent();  // every entry wakes a waiter
}

void TMonitor::CheckOwner() const {
  // The depth belongs to the owner and is guarded by the owner lock: a thread
  // outside the monitor would change it beside the owner and free a lock it does not hold.
  KX_ASSERT(FOwnerThread.load() == qpSystem::CurrentThreadId());
}

void TMonitor::Leave() {
  CheckOwner();
  if (FRecursionCount-- == 1) {
    FOwnerThread.store(0);
    FOwnerLock->Leave();
  }
}

void TMonitor::Wait() { WaitPulse(WaitInfinite); }

bool TMonitor::WaitPulse(uint32_t timeoutMs) {
  CheckOwner();
  FGate->Enter();
  FPulseEvent->ResetEvent();
  int32_t depth = FRecursionCount;
  FRecursionCount = 0;
  FOwnerThread.store(0);
  FOwnerLock->Leave();
  SleepMs(0);
  bool pulsed = FPulseEvent->WaitFor(timeoutMs);
  FGate->Leave();
  FOwnerLock->Enter();
  FRecursionCount = depth;
  FOwnerThread.store(qpSystem::CurrentThreadId());
  FPulseEvent->SetEvent();
  return pulsed;
}

void TMonitor::Dispose() {
  FOwnerLock.Reset();
  FGate.Reset();
  FPulseEvent.Reset();
  TCommonRefObject::Dispose();
}

// --- TActiveMonitor --------------------------------------------------------------

bool TActiveMonitor::Start(bool waitForWorker, std::function<void()> callback) {
  KX_ASSERT(callback);
  if (FThread.load()) return false;
  FNotStarted.store(waitForWorker);
  TActiveThread* thread = New<TActiveThread>(std::move(callback));
  if (!thread->Attach(this)) {
    FNotStarted.store(false);  // no worker will ever enter
    Free(thread);
    return false;
  }
  RunningWorkers.fetch_add(1);
  FWorkerAttached.store(true);
  return true;
}

bool TActiveMonitor::WorkerEnded() const {
  // Until Start has attached the worker, the thread's state is still being
  // written there: a worker being started has not ended.
  return FWorkerAttached.load() && !FThread.load()->IsRunning();
}

void TActiveMonitor::ReleaseEndedWorker() {
  if (!WorkerEnded()) return;
  TActiveThread* thread = FThread.load();
  if (TActiveMonitor* monitor = thread->FMonitor.exchange(nullptr)) {
    thread->DropCallback();
    ReleaseObject(monitor);  // never the last reference: the caller holds one
  }
}

void TActiveMonitor::Enter() {
  DoEnter();
  while (FNotStarted.load()) {
    // A worker that ended at once, or whose entry failed, never enters: stop waiting for it.
    if (WorkerEnded()) {
      FNotStarted.store(false);
      ReleaseEndedWorker();
      break;
    }
    WaitPulse(WorkerCheckMs);
  }
}

void TActiveMonitor::RequestStop() {
  Enter();
  FStopRequested.store(true);
  ReleaseEndedWorker();
  Leave();
}

bool TActiveMonitor::WaitForWorker(uint32_t timeoutMs) {
  if (!FWorkerAttached.load()) return true;
  TActiveThread* thread = FThread.load();  // freed only by Dispose, after the caller's reference
  return !thread || thread->WaitFor(timeoutMs);
}

void TActiveMonitor::Dispose() {
  // The worker goes before the locks it uses.
  if (TActiveThread* thread = FThread.load()) {
    KX_ASSERT(thread->FMonitor.load() == nullptr);  // else the worker still runs its callback
    FThread.store(nullptr);
    Free(thread);
    RunningWorkers.fetch_sub(1);
  }
  TMonitor::Dispose();
}

// --- TActiveThread ---------------------------------------------------------------

bool TActiveThread::Attach(TActiveMonitor* monitor) {
  KX_ASSERT(monitor);
  KX_ASSERT(monitor->RefCount() > 0);
  if (!FCallback) return false;
  AddRefObject(monitor);
  FMonitor.store(monitor);
  monitor->FThread.store(this);
  if (Start()) return true;
  monitor->FThread.store(nullptr);
  FMonitor.store(nullptr);
  ReleaseObject(monitor);
  return false;
}

void TActiveThread::DropCallback() {
  // What the callback holds goes before the worker's reference: a reference to
  // the monitor among it must not keep the monitor alive.
  FCallback = nullptr;
}

void TActiveThread::Execute() {
  TActiveMonitor* monitor = FMonitor.load();
  if (!monitor) return;
  bool entered = false, enterFailed = false;
  if (monitor->FNotStarted.load()) {
    try {
      monitor->DoEnter();
      entered = true;
      monitor->FNotStarted.store(false);
    } catch (...) {
      enterFailed = true;  // clients stop waiting once this thread has ended
    }
  }
  if (!enterFailed) {
    try {
      FCallback();
    } catch (...) {
      // A callback that raises ends silently.
    }
  }
  FMonitor.store(nullptr);
  if (entered) monitor->Leave();
  DropCallback();
  // Possibly the last reference: the monitor then frees this object, so
  // nothing here is touched after the release.
  ReleaseObject(monitor);
}

void kxMonitorsFinalize() {
  uint32_t start = GetTickMs();
  while (RunningWorkers.load() > 0 && TickDiff(GetTickMs(), start) < 10000) SleepMs(10);
}
