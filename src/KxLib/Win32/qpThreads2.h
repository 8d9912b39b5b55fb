// Synchronisation objects and the thread class of the library.
//
// Every worker thread of the program is a TThread descendant. A descendant that
// owns what its Execute uses stops the thread first in its Dispose (StopThread),
// then frees those fields, then calls the inherited Dispose.
#pragma once

#include <atomic>
#include <cstdint>

#include "qpExceptions.h"
#include "qpTypes.h"

KX_COMMON_EXCEPTION(EThreadError, TCommonException);
KX_COMMON_EXCEPTION(EMutexTakeOwnershipError, EThreadError);

// A time-out that never ends.
constexpr uint32_t WaitInfinite = 0xFFFFFFFF;

// The system objects behind the classes (see qpThreadsOS below).
struct TOSCriticalSection;
struct TOSMutex;
struct TOSEvent;
struct TOSThread;

// A process-local lock, re-entrant for the owning thread.
class TCriticalSection : public TCommonObject {
public:
  TCriticalSection();
  void Enter();
  // Enter within the time; false (not entered) when another thread held the
  // lock all that time.
  bool TryEnter(uint32_t timeoutMs);
  void Leave();

protected:
  void Dispose() override;

private:
  TOSCriticalSection* FHandle;
};

// A lock built on a mutex, re-entrant for the owning thread. When its owner
// ended while holding it, the next Enter takes it all the same and sets Abandoned.
class TSafeCriticalSection : public TCommonObject {
public:
  TSafeCriticalSection();
  // True when this entry took the lock over from an owner that ended holding it.
  bool Enter();
  void Leave();
  bool Abandoned() const { return FAbandoned.load(); }

protected:
  void Dispose() override;

private:
  TOSMutex* FHandle;
  std::atomic<bool> FAbandoned{false};
};

// A manual-reset event, created not signalled.
class TEvent : public TCommonObject {
public:
  TEvent();
  bool SetEvent();
  bool ResetEvent();
  void Wait();
  // True when the event was signalled within the time.
  bool WaitFor(uint32_t timeoutMs);

protected:
  void Dispose() override;

private:
  TOSEvent* FHandle;
};

// A mutex that reports abandonment: once a thread ended while owning it, it
// stays abandoned for good and every Acquire fails.
class TMutex : public TCommonObject {
public:
  TMutex();
  // True when the mutex is now owned by the calling thread. The out flag reports
  // Abandoned at the end of the call.
  bool Acquire(uint32_t timeoutMs, bool& abandoned);
  bool Acquire();
  bool Release();
  bool Abandoned() const { return FAbandoned.load(); }

protected:
  void Dispose() override;

private:
  TOSMutex* FHandle;
  std::atomic<bool> FAbandoned{false};
};

class TInterlockedCounter : public TCommonObject {
public:
  explicit TInterlockedCounter(int32_t initial = 0) : FValue(initial) {}
  // Atomic; the new value.
  int32_t Increment() { return FValue.fetch_add(1) + 1; }
  int32_t Value() const { return FValue.load(); }

private:
  std::atomic<int32_t> FValue;
};

// Enters a lock for the life of the guard.
template <class TLock>
class TLockGuard {
public:
  explicit TLockGuard(TLock& lock) : FLock(lock) { FLock.Enter(); }
  ~TLockGuard() { FLock.Leave(); }
  TLockGuard(const TLockGuard&) = delete;
  TLockGuard& operator=(const TLockGuard&) = delete;

private:
  TLock& FLock;
};

// A thread object. The OS thread owns RunMutex for its whole life and never
// releases it: the mutex's abandonment tells the object that the thread is over.
// The object outlives its OS threads; Start may run it again.
class TThread : public TCommonObject {
public:
  TThread() = default;

  // False while the thread runs; else starts a new OS thread (true when created).
  bool Start();
  // True from Start until the OS thread has ended.
  bool IsRunning();
  // Sets Terminated; a descendant may also wake its thread.
  virtual void Terminate();
  // True when the thread ended within the time (true for a thread never started).
  // The time applies to each of two waits.
  bool WaitFor(uint32_t timeoutMs);
  void Wait();
  // Ends a running thread by force (with a beep) and waits for it.
  void Kill();
  // The OS priority value of the thread.
  int32_t GetPriority();
  bool SetPriority(int32_t priority);

  bool Terminated() const { return FTerminated.load(); }

protected:
  // The work of the thread; polls Terminated and returns when it is set.
  virtual void Execute() = 0;
  // Stops a running thread: Terminate, wait 3000 ms, then Kill.
  void StopThread();
  void Dispose() override;

private:
  static uint32_t ThreadProc(void* self) noexcept;

  TMutex* FRunMutex = nullptr;
  TOSThread* FHandle = nullptr;
  std::atomic<bool> FTerminated{false};
  TEvent* FStartEvent = nullptr;
};

// The system's side of the unit (winThreads2.cpp, posixThreads2.cpp).
namespace qpThreadsOS {

enum class TWaitResult { Signalled, Abandoned, TimedOut, Failed };

// Creation raises EOSError when the system refuses.
TOSCriticalSection* NewCriticalSection();
void FreeCriticalSection(TOSCriticalSection* cs);
void EnterCriticalSection(TOSCriticalSection* cs);
// Enters when no other thread holds the lock; never waits.
bool TryEnterCriticalSection(TOSCriticalSection* cs);
void LeaveCriticalSection(TOSCriticalSection* cs);

// An unnamed, initially unowned mutex.
TOSMutex* NewMutex();
void FreeMutex(TOSMutex* mutex);
// Signalled or Abandoned: the caller owns the mutex now.
TWaitResult WaitMutex(TOSMutex* mutex, uint32_t timeoutMs);
bool ReleaseMutex(TOSMutex* mutex);

// An unnamed manual-reset event, initially not signalled.
TOSEvent* NewEvent();
void FreeEvent(TOSEvent* event);
bool SetEvent(TOSEvent* event);
bool ResetEvent(TOSEvent* event);
bool WaitEvent(TOSEvent* event, uint32_t timeoutMs);

// Runs proc(arg) on a new thread (default stack, running at once). The handle
// is stored in `handle` before proc runs, so that the thread may use it; false
// (and null) when the thread could not be created.
bool StartThread(uint32_t (*proc)(void*), void* arg, TOSThread*& handle);
// True once the thread has ended (and for null).
bool ThreadEnded(TOSThread* thread);
// Ends the thread by force and returns once it has ended.
void TerminateThread(TOSThread* thread);
void CloseThread(TOSThread* thread);
int32_t GetThreadPriority(TOSThread* thread);
bool SetThreadPriority(TOSThread* thread, int32_t priority);
// The system's default beep.
void Beep();

}  // namespace qpThreadsOS
