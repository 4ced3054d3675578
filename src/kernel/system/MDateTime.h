#pragma once

// Moments in UTC as calendar fields: MTime (time of day to the microsecond), MDate (a date of the proleptic
// Gregorian calendar) and MDateTime (both). They convert to and from text ("2024-05-06 12:30:45") and to and from a
// 64-bit count of microseconds since 0001-01-01 00:00:00. There are no time zones and no daylight saving.
//
// Fields are not limited to their ranges: parsing "2024-13-45 25:61:61" keeps month 13 and hour 25, and the count
// takes a month above 12 as December and one below 1 as January. Years below 1 count as common years.
// Threads: plain values; no shared state.

#include "kernel/strings/MString.h"

class MTime
{
public:
  /// 00:00:00 with 0 microseconds.
  MTime() noexcept = default;
  MTime(int hour, int minute, int second, int microsecond = 0) noexcept
    : Hour(static_cast<signed char>(hour)), Minute(static_cast<signed char>(minute)),
      Second(static_cast<signed char>(second)), Microsecond(microsecond)
  {
  }

  /// "09:05:00"; with withFraction nonzero also the microseconds as six digits: "09:05:00.000012". Allocates.
  MStringT<60> GetString(int withFraction = 0) const;

  /// Reads "hh:mm:ss.micro" from the front of text. Fields the text does not reach stay 0 ("12:30" gives
  /// 12:30:00); a field without digits reads as 0 and ends the reading. Never fails.
  static MTime ParseString(MStringT<60> const& text);

  signed char Hour = 0;
  signed char Minute = 0;
  signed char Second = 0;
  int Microsecond = 0;
};

class MDate
{
public:
  /// 1980-01-01.
  MDate() noexcept = default;
  MDate(int year, int month, int day) noexcept
    : Year(static_cast<short>(year)), Month(static_cast<signed char>(month)), Day(static_cast<signed char>(day))
  {
  }

  /// "2024-05-06"; the year has at least four digits ("0800", "12345"). Allocates.
  MStringT<60> GetString() const;

  /// Reads "yyyy-mm-dd" from the front of text by the rules of MTime::ParseString, starting from 1980-01-01:
  /// "2024" gives 2024-01-01. Never fails.
  static MDate ParseString(MStringT<60> const& text);

  /// Whether year is a leap year: at least 1, divisible by 4, and not by 100 unless by 400.
  static bool IsLeapYear(int year) noexcept { return year >= 1 && year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

  /// Days from 0001-01-01 to this date (0 for that day), in the proleptic Gregorian calendar.
  long long GetDayCount() const noexcept;

  short Year = 1980;
  signed char Month = 1;
  signed char Day = 1;
};

/// Days before the first of each month in a common year and in a leap year.
extern int const MonthDays[12];
extern int const MonthDaysLeap[12];

class MDateTime
{
public:
  /// 1980-01-01 00:00:00.
  MDateTime() noexcept = default;
  MDateTime(MDate const& date, MTime const& time) noexcept : Time(time), Date(date) {}

  /// The date, one blank and the time without fraction: "2024-05-06 09:05:00". Allocates.
  MStringT<60> GetString() const;

  /// Reads a date, one blank and a time, after trimming white space at both ends. Throws MException "Invalid
  /// datetime format." (code 0) when the text has no blank; malformed parts give the defaults of MDate and MTime.
  static MDateTime ParseString(MStringT<60> const& text);

  /// The current moment in UTC, to the second (microseconds 0). [any thread]
  static MDateTime GetCurrentUTC();

  /// Sets this moment from seconds since 0001-01-01 00:00:00 (not negative); microseconds become 0. Every date of
  /// the years 1 to 32767 comes back from its own count.
  void SecondsToDateTime(long long seconds) noexcept;

  /// Microseconds since 0001-01-01 00:00:00 (the unit is the microsecond, whatever the name says).
  long long DateTimeToNanoSeconds() const noexcept;

  /// -1, 0 or 1 as this moment is earlier than, equal to or later than other (by the counts).
  int Compare(MDateTime const& other) const noexcept;

  MTime Time;
  MDate Date;
};
