// Native stand-ins of the system's clock and sleeps. The native build has no
// timer resolution to request: the period calls answer success.
#include <time.h>

#include <chrono>
#include <thread>

#include "qpTime.h"

namespace qpTimeOS {

uint32_t SystemTickCount() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
  return static_cast<uint32_t>(ms.count());  // wraps like the system's counter
}

void Sleep(uint32_t ms) {
  if (ms == 0) std::this_thread::yield();
  else std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

uint32_t BeginPeriod(uint32_t) { return 0; }
uint32_t EndPeriod(uint32_t) { return 0; }

void LocalTime(TSystemTime& time) {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  tm local;
  localtime_r(&now.tv_sec, &local);
  time = {static_cast<uint16_t>(local.tm_year + 1900), static_cast<uint16_t>(local.tm_mon + 1),
          static_cast<uint16_t>(local.tm_wday), static_cast<uint16_t>(local.tm_mday),
          static_cast<uint16_t>(local.tm_hour), static_cast<uint16_t>(local.tm_min),
          static_cast<uint16_t>(local.tm_sec), static_cast<uint16_t>(now.tv_nsec / 1000000)};
}

}  // namespace qpTimeOS
