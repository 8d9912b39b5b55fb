// The system's clock, sleeps and timer resolution on Windows.
#include <windows.h>
#include <mmsystem.h>

#include "qpTime.h"

namespace qpTimeOS {

uint32_t SystemTickCount() { return timeGetTime(); }
void Sleep(uint32_t ms) { ::Sleep(ms); }
uint32_t BeginPeriod(uint32_t ms) { return timeBeginPeriod(ms); }
uint32_t EndPeriod(uint32_t ms) { return timeEndPeriod(ms); }

void LocalTime(TSystemTime& time) {
  SYSTEMTIME st;
  GetLocalTime(&st);
  time = {st.wYear, st.wMonth, st.wDayOfWeek, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds};
}

}  // namespace qpTimeOS
