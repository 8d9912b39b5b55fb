/*
 * Checks the calendar, clock and tick helpers declared in qpTime.h. The formatting tests fill a
 * TSystemTime by hand, often through Date, and compare the result with fixed text, mostly from
 * tables of cases. The tests that read the running clock can't know the exact answer, so they
 * assert ranges.
 */
#include <gtest/gtest.h>

#include "qpTime.h"

namespace {

TSystemTime Date(uint16_t year, uint16_t month, uint16_t day) {
  TSystemTime t;
  t.Year = year;
  t.Month = month;
  t.Day = day;
  return t;
}

TEST(FormatDateMask, FillsEachRunRightAligned) {
  struct {
    TSystemTime Time;
    const char16_t* Mask;
    const char16_t* Expected;
  } cases[] = {
      {Date(2009, 7, 3), u"", u"03.07.2009"},          // the default mask
      {Date(2009, 7, 3), u"D.M.YY", u"3.7.09"},
      {Date(2024, 12, 15), u"D", u"5"},                // surplus leading digits dropped
      {Date(2024, 1, 5), u"DD", u"05"},                // missing ones become 0
      {Date(2024, 1, 5), u"YY", u"24"},
      {Date(812, 1, 5), u"YYYYYY", u"000812"},
      {Date(2024, 3, 9), u"dd/mm/yyyy", u"09/03/2024"},  // either case
      {Date(2024, 3, 9), u"DdMm", u"0903"},            // a run may mix cases
      {Date(2024, 3, 9), u"Day Month Year", u"9a4 3onth 4ear"},  // every letter run counts
      {Date(2024, 3, 9), u"YYYY-MM-DDTx", u"2024-03-09Tx"},
  };
  // In the mask "Day Month Year" the y of "Day" is a year run of its own. One letter takes one
  // digit from the right, so 2024 gives 4 and the word becomes "9a4".
  for (const auto& c : cases) EXPECT_EQ(FormatDateMask(c.Time, c.Mask), WideString(c.Expected)) << (int)c.Time.Day;
}

TEST(FormatTimeParts, JoinsThePartsAsked) {
  TSystemTime t;
  t.Hour = 7;
  t.Minute = 5;
  t.Second = 9;
  t.Milliseconds = 42;
  struct {
    uint32_t Parts;
    const char16_t* Expected;
  } cases[] = {
      {0, u""},
      {tpHours, u"07"},
      {tpHours | tpMinutes | tpSeconds, u"07:05:09"},
      {tpMinutes | tpSeconds, u"05:09"},  // the first part present has no separator
      {tpHours | tpMilliseconds, u"07.042"},
      {tpMilliseconds, u"042"},
      {15, u"07:05:09.042"},
  };
  // The bare 15 sets all four part flags at once. Milliseconds are three digits wide and follow a
  // point, so 42 reads ".042".
  for (const auto& c : cases) EXPECT_EQ(FormatTimeParts(t, c.Parts), WideString(c.Expected)) << c.Parts;
}

TEST(SystemTimeToText, JoinsDateAndTimeWithABlank) {
  TSystemTime t = Date(2009, 7, 3);
  t.Hour = 23;
  t.Minute = 59;
  t.Second = 1;
  EXPECT_EQ(SystemTimeToText(t, u"DD.MM.YYYY", 7), WideString(u"03.07.2009 23:59:01"));
  // The blank is written even when no time part is asked for, so the text ends in it.
  EXPECT_EQ(SystemTimeToText(t, u"", 0), WideString(u"03.07.2009 "));
}

TEST(IsLeapYear, FollowsTheGregorianRule) {
  EXPECT_TRUE(IsLeapYear(2024));
  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_FALSE(IsLeapYear(1900));
  EXPECT_FALSE(IsLeapYear(2023));
}

TEST(GetTickMs, CountsFromUnitStartAndFollowsSleeps) {
  uint32_t before = GetTickMs();
  EXPECT_LT(before, 60u * 60 * 1000);  // counted from the unit's start, not from boot
  SleepMs(50);
  // The signed difference stays right if the counter wraps between the two readings.
  int32_t slept = TickDiff(GetTickMs(), before);
  EXPECT_GE(slept, 45);  // the multimedia timer may step a few ms at a time
  EXPECT_LT(slept, 5000);
}

TEST(GetLocalSystemTime, GivesAPlausibleDate) {
  TSystemTime now;
  GetLocalSystemTime(now);
  EXPECT_GE(now.Year, 2020);
  EXPECT_GE(now.Month, 1);
  EXPECT_LE(now.Month, 12);
  EXPECT_GE(now.Day, 1);
  EXPECT_LE(now.Day, 31);
  EXPECT_LE(now.DayOfWeek, 6);
  EXPECT_LE(now.Hour, 23);
  EXPECT_LE(now.Milliseconds, 999);
}

TEST(TimerPeriod, RequestAndReleaseSucceed) {
  EXPECT_EQ(TimerBeginPeriod(1), 0u);
  // The release passes the same period as the request, so the pair balances.
  EXPECT_EQ(TimerEndPeriod(1), 0u);
}

}  // namespace
