// The synchronisation objects and threads of qpThreads2 over the C++ standard
// library, for the native build. Mutexes behave as Windows mutexes do: owned by
// a thread, re-entrant, and abandoned when their owner ends while holding them
// (the next wait takes them and reports it). Where the standard library has no
// equivalent: a thread cannot be ended by force (TerminateThread waits for its
// end instead), and priorities are kept on the thread object, not applied.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "qpThreads2.h"

namespace {

struct TMutexState {
  std::mutex Lock;
  std::condition_variable Freed;
  std::thread::id Owner;  // none while free
  int32_t Count = 0;
  bool AbandonedPending = false;  // the last owner ended holding it
};

// The mutexes the calling thread owns; those still owned when it ends are abandoned.
class TOwnedMutexes {
public:
  ~TOwnedMutexes() {
    for (const auto& state : FStates) {
      std::lock_guard<std::mutex> lock(state->Lock);
      state->Owner = std::thread::id();
      state->Count = 0;
      state->AbandonedPending = true;
      state->Freed.notify_one();
    }
  }
  void Add(const std::shared_ptr<TMutexState>& state) { FStates.push_back(state); }
  void Remove(const TMutexState* state) {
    auto it = std::find_if(FStates.begin(), FStates.end(), [&](const auto& s) { return s.get() == state; });
    if (it != FStates.end()) FStates.erase(it);
  }

private:
  std::vector<std::shared_ptr<TMutexState>> FStates;
};

thread_local TOwnedMutexes OwnedMutexes;

// Waits on cv until ready() for at most timeoutMs (WaitInfinite: without limit).
template <class TReady>
bool WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, uint32_t timeoutMs, TReady ready) {
  if (timeoutMs == WaitInfinite) {
    cv.wait(lock, ready);
    return true;
  }
  return cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
}

}  // namespace

struct TOSCriticalSection {
  std::recursive_mutex Lock;
};

// The state is shared with the owner's list, which may outlive the object.
struct TOSMutex {
  std::shared_ptr<TMutexState> State = std::make_shared<TMutexState>();
};

// Each SetEvent starts a new generation: a waiter also wakes when the generation
// it began in has ended, so SetEvent followed at once by ResetEvent still
// releases every thread that was waiting, as the system's event does.
struct TOSEvent {
  std::mutex Lock;
  std::condition_variable Changed;
  bool Signalled = false;
  uint64_t Generation = 0;
};

struct TOSThread {
  std::mutex Publishing;  // held while StartThread stores the handle
  std::thread Thread;
  std::shared_ptr<std::atomic<bool>> Ended = std::make_shared<std::atomic<bool>>(false);
  std::atomic<int32_t> Priority{0};  // the thread may set its own while its owner reads it
};

namespace qpThreadsOS {

TOSCriticalSection* NewCriticalSection() { return new TOSCriticalSection; }
void FreeCriticalSection(TOSCriticalSection* cs) { delete cs; }
void EnterCriticalSection(TOSCriticalSection* cs) { cs->Lock.lock(); }
bool TryEnterCriticalSection(TOSCriticalSection* cs) { return cs->Lock.try_lock(); }
void LeaveCriticalSection(TOSCriticalSection* cs) { cs->Lock.unlock(); }

TOSMutex* NewMutex() { return new TOSMutex; }
void FreeMutex(TOSMutex* mutex) { delete mutex; }

TWaitResult WaitMutex(TOSMutex* mutex, uint32_t timeoutMs) {
  TMutexState& state = *mutex->State;
  std::thread::id me = std::this_thread::get_id();
  std::unique_lock<std::mutex> lock(state.Lock);
  if (state.Owner == me) {
    ++state.Count;
    return TWaitResult::Signalled;
  }
  if (!WaitUntil(state.Freed, lock, timeoutMs, [&] { return state.Owner == std::thread::id(); }))
    return TWaitResult::TimedOut;
  state.Owner = me;
  state.Count = 1;
  OwnedMutexes.Add(mutex->State);
  bool abandoned = std::exchange(state.AbandonedPending, false);
  return abandoned ? TWaitResult::Abandoned : TWaitResult::Signalled;
}

bool ReleaseMutex(TOSMutex* mutex) {
  TMutexState& state = *mutex->State;
  std::lock_guard<std::mutex> lock(state.Lock);
  if (state.Owner != std::this_thread::get_id()) return false;
  if (--state.Count == 0) {
    state.Owner = std::thread::id();
    OwnedMutexes.Remove(&state);
    state.Freed.notify_one();
  }
  return true;
}

TOSEvent* NewEvent() { return new TOSEvent; }
void FreeEvent(TOSEvent* event) { delete event; }

bool SetEvent(TOSEvent* event) {
  std::lock_guard<std::mutex> lock(event->Lock);
  event->Signalled = true;
  ++event->Generation;
  event->Changed.notify_all();
  return true;
}

bool ResetEvent(TOSEvent* event) {
  std::lock_guard<std::mutex> lock(event->Lock);
  event->Signalled = false;
  return true;
}

bool WaitEvent(TOSEvent* event, uint32_t timeoutMs) {
  std::unique_lock<std::mutex> lock(event->Lock);
  uint64_t generation = event->Generation;
  return WaitUntil(event->Changed, lock, timeoutMs,
                   [&] { return event->Signalled || event->Generation != generation; });
}

bool StartThread(uint32_t (*proc)(void*), void* arg, TOSThread*& handle) {
  auto* thread = new TOSThread;
  // The new thread waits for the creator to store the handle and the std::thread.
  std::unique_lock<std::mutex> publishing(thread->Publishing);
  try {
    thread->Thread = std::thread([proc, arg, thread, ended = thread->Ended] {
      { std::lock_guard<std::mutex> published(thread->Publishing); }
      proc(arg);  // the procedure catches everything; it may free the handle
      ended->store(true);
    });
  } catch (const std::system_error&) {
    publishing.unlock();
    delete thread;
    handle = nullptr;
    return false;
  }
  handle = thread;
  return true;
}

bool ThreadEnded(TOSThread* thread) { return !thread || thread->Ended->load(); }

void TerminateThread(TOSThread* thread) {
  if (thread && thread->Thread.joinable() && thread->Thread.get_id() != std::this_thread::get_id())
    thread->Thread.join();
}

void CloseThread(TOSThread* thread) {
  if (!thread) return;
  if (thread->Thread.joinable()) {
    if (thread->Thread.get_id() == std::this_thread::get_id()) thread->Thread.detach();  // freed from its own thread
    else thread->Thread.join();  // over already, or about to be: its mutexes are released
  }
  delete thread;
}

int32_t GetThreadPriority(TOSThread* thread) { return thread ? thread->Priority.load() : 0; }

bool SetThreadPriority(TOSThread* thread, int32_t priority) {
  if (!thread) return false;
  thread->Priority.store(priority);
  return true;
}

void Beep() {}

}  // namespace qpThreadsOS
