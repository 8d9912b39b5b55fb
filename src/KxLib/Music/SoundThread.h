// The worker threads of the sound output: TDSEventThread, which runs a start
// routine once and then a routine at every wake-up (an output buffer's refill
// thread, a timer channel's polling thread), and the rule by which every sound
// thread is ended.
//
// Ending a thread: it is asked to stop, waited for a bounded time, and only then
// ended by force, while the stopper holds the stream lock (StreamWrapper). So the
// thread forced is never inside a stream operation (a decoder reading, a stream
// being released): forcing it there would leave that stream, and the lock's other
// users, in a broken state. A thread that holds the stream lock when the wait
// runs out is waited for until it lets go of it.
#pragma once

#include <atomic>
#include <cstdint>

#include "kxMethod.h"
#include "qpThreads2.h"

// Waits up to waitMs for a thread that was asked to stop, then ends it by force
// outside the stream lock (above). True when it ended by itself within the wait.
bool EndSoundThread(TThread& thread, uint32_t waitMs);

using TSoundRoutine = TMethod<void()>;

class TDSEventThread;

// Holds a pass lock (a TMutex) for the life of the guard; Owned() is false when
// it could not be taken (a mutex left by a forced owner).
class TPassGuard {
public:
  explicit TPassGuard(TMutex& lock) : FLock(lock), FOwned(lock.Acquire()) {}
  ~TPassGuard() {
    if (FOwned) FLock.Release();
  }
  TPassGuard(const TPassGuard&) = delete;
  TPassGuard& operator=(const TPassGuard&) = delete;
  bool Owned() const { return FOwned; }

private:
  TMutex& FLock;
  bool FOwned;
};

// Closes a worker whose passes run under passLock and return at once once
// `closed` is set. The lock is tried for at most waitMs and `stop` runs under it
// when it was taken; the thread is then ended by the stop rule either way, so a
// pass stuck in a callback cannot hold the close up for ever, and `stop` runs
// after that when the lock was not taken. The thread is freed and set to nil.
void CloseSoundWorker(std::atomic<bool>& closed, TMutex& passLock, TDSEventThread*& thread,
                      const TSoundRoutine& stop, uint32_t waitMs);

class TDSEventThread : public TThread {
public:
  // start runs once when the thread begins (may be empty); routine runs at every
  // wake-up: each Wake, and intervalMs after the last one at the latest.
  TDSEventThread(TSoundRoutine start, TSoundRoutine routine, uint32_t intervalMs);

  // Starts the thread (once).
  void Resume();
  // Runs the routine at once (any thread).
  void Wake();
  // Asks the thread to stop and wakes it.
  void Terminate() override;

  // How long Dispose waits before it ends the thread by force.
  static constexpr uint32_t StopWaitMs = 1000;

protected:
  void Execute() override;
  // Stops the thread (ask, wait StopWaitMs, then force outside the stream lock).
  void Dispose() override;

private:
  // Runs a routine; what it raises is reported once and the thread goes on.
  void Run(const TSoundRoutine& routine);

  TSoundRoutine FStart;
  TSoundRoutine FRoutine;
  uint32_t FIntervalMs;
  TOwned<TEvent> FWake;
  bool FReported = false;
};
