#include "kxMonitors.h"

#include "qpTime.h"

namespace {

// Workers started and not yet freed with their monitor.
std::atomic<int32_t> RunningWorkers{0};

// How often a client waiting for the worker's first entry checks that the worker still lives.
constexpr uint32_t WorkerCheckMs = 10;

// The calling thread's number for the monitors' owner field. Not the system's
// thread id: that is given again to a later thread, and a thread that ended
// inside a monitor leaves its number there until the next owner takes the lock.
// A later thread with the same id would take itself for the owner and get in
// without the lock beside the thread that takes the abandoned lock.
uint64_t MonitorThreadNumber() {
  static std::atomic<uint64_t> last{0};
  thread_local const uint64_t number = last.fetch_add(1) + 1;
  return number;
}

}  // namespace

// --- TMonitor ------------------------------------------------------------------

TMonitor::TMonitor()
    : FOwnerLock(MakeOwned<TSafeCriticalSection>()), FGate(MakeOwned<TCriticalSection>()),
      FPulseEvent(MakeOwned<TEvent>()) {}

void TMonitor::Enter() { DoEnter(); }

// Under Wine every call on the owner lock or the event is a round trip to the
// server, so a nested entry and an entry with nobody waiting make none they can
// do without.
//
// A nested entry only counts: the owner holds the lock already. FOwnerThread
// holds this thread's number only when this thread stored it (the numbers are
// never reused) and has not cleared it since, that is while it is inside; other
// threads store theirs only while they hold the lock, which they cannot while
// this thread is inside. FRecursionCount is then this thread's alone.
//
// Only an entry that takes the lock wakes a waiter, and only while one waits.
// FWaiting is set by the waiter while it holds the lock, before it releases it,
// so the next thread to take the lock sees it. The waiter clears it once its
// wait has ended, before it leaves FGate; a later waiter sets it only after
// entering FGate, so a clear never hides a later waiter. An entry that reads it
// just as the waiter clears it sets the event needlessly, which is harmless:
// every Set and Reset of the event happens under the lock, and the next waiter
// resets it before it waits. A nested entry need not wake anyone: no thread can
// have begun a wait since this thread took the lock, and the entry that took it
// has woken the waiter that was waiting then.
void TMonitor::DoEnter() {
  const uint64_t self = MonitorThreadNumber();
  if (FOwnerThread.load(std::memory_order_relaxed) == self) {
    ++FRecursionCount;
    return;
  }
  // An owner that ended inside left its depth behind: this thread starts from 0.
  if (FOwnerLock->Enter()) FRecursionCount = 0;
  ++FRecursionCount;  // to 1: the nested entries end above
  FOwnerThread.store(self);
  if (FWaiting.load()) FPulseEvent->SetEvent();  // an entry by another thread wakes the waiter
}

void TMonitor::CheckOwner() const {
  // The depth belongs to the owner and is guarded by the owner lock: a thread
  // outside the monitor would change it beside the owner and free a lock it does not hold.
  KX_ASSERT(FOwnerThread.load() == MonitorThreadNumber());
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
  FWaiting.store(true);
  int32_t depth = FRecursionCount;
  FRecursionCount = 0;
  FOwnerThread.store(0);
  FOwnerLock->Leave();
  SleepMs(0);
  bool pulsed = FPulseEvent->WaitFor(timeoutMs);
  FWaiting.store(false);
  FGate->Leave();
  FOwnerLock->Enter();
  FRecursionCount = depth;
  FOwnerThread.store(MonitorThreadNumber());
  // A second waiter that was queued on FGate has set FWaiting again by now (it
  // held the lock, which this thread has just taken after it): this entry wakes it.
  if (FWaiting.load()) FPulseEvent->SetEvent();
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
