// The program's millisecond clock, sleeps, the multimedia timer resolution and
// date and time as text.
//
// GetTickMs counts from the moment the unit started (qpTimeInitialize) and wraps
// after about 49.7 days; compare two readings with TickDiff (qpTypes).
#pragma once

#include <cstdint>

#include "qpTypes.h"

// The local date and time, field for field as the system's SYSTEMTIME.
struct TSystemTime {
  uint16_t Year = 0;
  uint16_t Month = 0;  // 1..12
  uint16_t DayOfWeek = 0;  // 0 = Sunday
  uint16_t Day = 0;
  uint16_t Hour = 0;
  uint16_t Minute = 0;
  uint16_t Second = 0;
  uint16_t Milliseconds = 0;
};

// Part flags of FormatTimeParts.
enum : uint32_t {
  tpHours = 1,
  tpMinutes = 2,
  tpSeconds = 4,
  tpMilliseconds = 8,
};

// Milliseconds since the time unit started.
uint32_t GetTickMs();
// Suspends the calling thread; 0 gives up the rest of its time slice.
void SleepMs(uint32_t ms);
// Request and release a resolution of the system timer; the system's result (0 on success).
uint32_t TimerBeginPeriod(uint32_t ms);
uint32_t TimerEndPeriod(uint32_t ms);
void GetLocalSystemTime(TSystemTime& time);

bool IsLeapYear(int32_t year);
// Each run of "D"/"d" in the mask becomes the day, of "M"/"m" the month and of
// "Y"/"y" the year, right-aligned in the run: missing digits become "0", surplus
// leading digits are dropped. Other characters stay. An empty mask is "DD.MM.YYYY".
WideString FormatDateMask(const TSystemTime& time, const WideString& mask);
// Hours, minutes and seconds (2 digits) and milliseconds (3 digits), as the flags
// ask, in that order: minutes and seconds follow with ":", milliseconds with ".".
WideString FormatTimeParts(const TSystemTime& time, uint32_t parts);
// FormatDateMask + " " + FormatTimeParts (the blank also when no part is asked).
WideString SystemTimeToText(const TSystemTime& time, const WideString& mask, uint32_t parts);

// Unit start-up: takes the time base.
void qpTimeInitialize();

// The system's side of the unit (winTime.cpp, posixTime.cpp).
namespace qpTimeOS {
// The system's millisecond count (the multimedia timer on Windows).
uint32_t SystemTickCount();
void Sleep(uint32_t ms);
uint32_t BeginPeriod(uint32_t ms);
uint32_t EndPeriod(uint32_t ms);
void LocalTime(TSystemTime& time);
}  // namespace qpTimeOS
