/*
 * Serves the millisecond clock, sleeps and timer resolution by passing calls on to qpTimeOS, and
 * turns a TSystemTime into text. The one piece of changing shared state is the time base:
 * qpTimeInitialize must store it before readings count from start-up, and until then GetTickMs
 * returns the raw system count. The text functions keep no state between calls.
 */
#include "qpTime.h"

#include <atomic>

namespace {

// Written once at start-up, read by every thread.
std::atomic<uint32_t> TimeBase{0};

// Writes the run [start, end) of text with the last digits of value, "0"-filled.
void PutDigits(WideString& text, size_t start, size_t end, uint32_t value) {
  // Fills from the right, so a short run keeps the low digits: 2024 in two places gives "24", and
  // 7 gives "07".
  for (size_t i = end; i > start; --i) {
    text[i - 1] = static_cast<WideChar>(u'0' + value % 10);
    value /= 10;
  }
}

bool IsDateLetter(WideChar c, WideChar upper) { return c == upper || c == upper + (u'a' - u'A'); }

WideString Padded(uint32_t value, size_t digits) {
  WideString text(digits, u'0');
  PutDigits(text, 0, digits, value);
  return text;
}

}  // namespace

void qpTimeInitialize() { TimeBase.store(qpTimeOS::SystemTickCount(), std::memory_order_relaxed); }

// Unsigned subtraction stays right when the system count wraps past zero: base 0xFFFFFFF0 and
// count 0x10 give 32.
uint32_t GetTickMs() { return qpTimeOS::SystemTickCount() - TimeBase.load(std::memory_order_relaxed); }

void SleepMs(uint32_t ms) { qpTimeOS::Sleep(ms); }

uint32_t TimerBeginPeriod(uint32_t ms) { return qpTimeOS::BeginPeriod(ms); }

uint32_t TimerEndPeriod(uint32_t ms) { return qpTimeOS::EndPeriod(ms); }

void GetLocalSystemTime(TSystemTime& time) { qpTimeOS::LocalTime(time); }

bool IsLeapYear(int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

WideString FormatDateMask(const TSystemTime& time, const WideString& mask) {
  WideString text = mask.empty() ? WideString(u"DD.MM.YYYY") : mask;
  size_t i = 0;
  while (i < text.size()) {
    WideChar letter = 0;
    uint32_t value = 0;
    if (IsDateLetter(text[i], u'D')) letter = u'D', value = time.Day;
    else if (IsDateLetter(text[i], u'M')) letter = u'M', value = time.Month;
    else if (IsDateLetter(text[i], u'Y')) letter = u'Y', value = time.Year;
    if (!letter) {
      ++i;
      continue;
    }
    // The run holds at least text[i] itself, so the outer loop moves forward on every pass.
    size_t end = i;
    while (end < text.size() && IsDateLetter(text[end], letter)) ++end;
    PutDigits(text, i, end, value);
    i = end;
  }
  return text;
}

WideString FormatTimeParts(const TSystemTime& time, uint32_t parts) {
  struct TPart {
    uint32_t Flag;
    uint16_t TSystemTime::*Field;
    size_t Digits;
    WideChar Separator;
  };
  static const TPart kParts[] = {
      {tpHours, &TSystemTime::Hour, 2, u':'},
      {tpMinutes, &TSystemTime::Minute, 2, u':'},
      {tpSeconds, &TSystemTime::Second, 2, u':'},
      {tpMilliseconds, &TSystemTime::Milliseconds, 3, u'.'},
  };
  WideString text;
  for (const TPart& part : kParts) {
    if (!(parts & part.Flag)) continue;
    // A separator belongs to the part after it and is left out before the first one: minute 5 with
    // millisecond 42 gives "05.042".
    if (!text.empty()) text += part.Separator;
    text += Padded(time.*part.Field, part.Digits);
  }
  return text;
}

WideString SystemTimeToText(const TSystemTime& time, const WideString& mask, uint32_t parts) {
  return FormatDateMask(time, mask) + u" " + FormatTimeParts(time, parts);
}
