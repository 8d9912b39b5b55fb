// Helpers of the thread and monitor tests.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "qpThreads2.h"
#include "qpTime.h"

// A thread whose Execute is given as a function.
class TFunctionThread : public TThread {
public:
  explicit TFunctionThread(std::function<void(TFunctionThread&)> body) : FBody(std::move(body)) {}

protected:
  void Execute() override { FBody(*this); }

private:
  std::function<void(TFunctionThread&)> FBody;
};

// Enters a lock or monitor on a thread of its own, notes that it got in, and leaves.
template <class TLock>
class TEnteringThread {
public:
  explicit TEnteringThread(TLock& lock)
      : FThread([this, &lock] {
          lock.Enter();
          FEntered = true;
          lock.Leave();
        }) {}
  ~TEnteringThread() { Join(); }
  bool Entered() const { return FEntered.load(); }
  void Join() {
    if (FThread.joinable()) FThread.join();
  }

private:
  std::atomic<bool> FEntered{false};
  std::thread FThread;
};

// Polls cond every millisecond for at most timeoutMs; true once it holds.
inline bool WaitUntil(const std::function<bool()>& cond, uint32_t timeoutMs) {
  uint32_t start = GetTickMs();
  while (!cond()) {
    if (static_cast<uint32_t>(GetTickMs() - start) > timeoutMs) return false;
    SleepMs(1);
  }
  return true;
}

// Milliseconds since start (a GetTickMs reading).
inline uint32_t ElapsedMs(uint32_t start) { return GetTickMs() - start; }

// Ends a death test's child process: exit code 0 when ok, else 1 with the detail
// on the standard error (gtest shows it).
[[noreturn]] void EndChild(bool ok, const std::string& detail);
