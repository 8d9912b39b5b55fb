// A shareable recursive monitor whose Wait returns after any other thread has
// entered it, and a monitor with one worker thread that runs a callback inside it.
//
// A Wait returns after any entry by another thread, not after a particular
// change: callers re-check their condition in a loop.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "qpThreads2.h"
#include "qpTypes.h"

class TMonitor : public TCommonRefObject {
public:
  TMonitor();
  // Enters the monitor; re-entrant for the owning thread.
  virtual void Enter();
  // Leaves once; on the thread that entered (any other is an assertion failure).
  void Leave();
  // Inside the monitor (outside it an assertion failure): leaves it completely, sleeps until another thread has
  // entered it, and enters again with the same depth (after that thread has left).
  void Wait();

protected:
  void DoEnter();
  // Wait that also ends after timeoutMs; true when another thread entered.
  bool WaitPulse(uint32_t timeoutMs);
  // Leave and Wait are for the thread inside the monitor: any other is an assertion failure.
  void CheckOwner() const;
  void Dispose() override;

private:
  TOwned<TSafeCriticalSection> FOwnerLock;
  TOwned<TCriticalSection> FGate;  // one waiter at a time
  int32_t FRecursionCount = 0;     // the owner's depth; it holds FOwnerLock once while above 0
  TOwned<TEvent> FPulseEvent;      // set by every entry while a waiter waits
  // The thread inside (a number no other thread ever has, see the .cpp), 0 while none.
  std::atomic<uint64_t> FOwnerThread{0};
  std::atomic<bool> FWaiting{false};  // a waiter sleeps on FPulseEvent
};

class TActiveThread;

// A monitor with a worker thread that runs one callback of the monitor's owner,
// usually holding the monitor and releasing it only in its waits. The worker
// holds a reference to the monitor until the callback has returned.
class TActiveMonitor : public TMonitor {
public:
  // Starts the worker, once: false when it exists already or could not start.
  // With waitForWorker, clients' Enter waits until the worker has entered.
  bool Start(bool waitForWorker, std::function<void()> callback);
  void Enter() override;
  // Sets StopRequested inside the monitor (the entry wakes a waiting worker).
  virtual void RequestStop();
  // Read by the callback inside the monitor to know when to return.
  bool StopRequested() const { return FStopRequested.load(); }
  // After RequestStop, from another thread outside the monitor: waits up to
  // timeoutMs for the worker to end, its reference given back. True when it
  // has ended (or never started); on the worker itself true at once.
  bool WaitForWorker(uint32_t timeoutMs);

protected:
  TActiveThread* Thread() const { return FThread.load(); }
  void Dispose() override;

private:
  friend class TActiveThread;
  // True once a worker that Start attached has ended (false while Start runs).
  bool WorkerEnded() const;
  // A worker whose thread ended before it ran its callback (COM was shutting
  // down) never gives its reference back: take it back with its callback, so
  // the monitor can go.
  void ReleaseEndedWorker();

  std::atomic<TActiveThread*> FThread{nullptr};
  std::atomic<bool> FNotStarted{false};
  std::atomic<bool> FStopRequested{false};
  std::atomic<bool> FWorkerAttached{false};  // set once Start has attached and started the worker
};

// The worker of a TActiveMonitor.
class TActiveThread : public TThread {
public:
  explicit TActiveThread(std::function<void()> callback) : FCallback(std::move(callback)) {}
  // Takes a reference to the monitor, links both and starts the thread; undone
  // when the start fails. False without a callback.
  bool Attach(TActiveMonitor* monitor);

protected:
  void Execute() override;

private:
  friend class TActiveMonitor;
  // Frees the callback and what it holds; done before the worker's reference goes.
  void DropCallback();

  std::atomic<TActiveMonitor*> FMonitor{nullptr};
  std::function<void()> FCallback;
};

// Unit shut-down: waits up to 10,000 ms, checking every 10 ms, for the workers
// of all active monitors to end.
void kxMonitorsFinalize();
