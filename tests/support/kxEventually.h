// Waits for a condition that another thread makes true.
#pragma once

#include <chrono>
#include <cstdint>
#include <thread>

// True once the condition holds; false when it did not within the limit.
template <class F>
bool Eventually(F condition, uint32_t limitMs = 10000) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}
