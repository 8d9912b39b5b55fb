// Ends the test program when a test hangs, so that a hang fails within its
// limit instead of blocking the whole run. Arm it for the part that could hang.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "qpSystem.h"

class TWatchdog {
public:
  TWatchdog(uint32_t limitMs, std::string what) : FWhat(std::move(what)) {
    FThread = std::thread([this, limitMs] {
      std::unique_lock<std::mutex> lock(FLock);
      if (FDisarmed.wait_for(lock, std::chrono::milliseconds(limitMs), [this] { return FDone; })) return;
      std::fprintf(stderr, "watchdog: %s did not end within %u ms\n", FWhat.c_str(), limitMs);
      qpSystem::ExitProcessNow(3);
    });
  }
  ~TWatchdog() {
    {
      std::lock_guard<std::mutex> lock(FLock);
      FDone = true;
    }
    FDisarmed.notify_one();
    FThread.join();
  }
  TWatchdog(const TWatchdog&) = delete;
  TWatchdog& operator=(const TWatchdog&) = delete;

private:
  std::string FWhat;
  std::mutex FLock;
  std::condition_variable FDisarmed;
  bool FDone = false;
  std::thread FThread;
};
