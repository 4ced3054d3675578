/*
 * Converts between calendar fields, text and a count from 0001-01-01. Parsing splits a text at its
 * first blank and hands the halves to the date and time parsers, which check no ranges.
 * GetDayCount feeds the microsecond count that Compare relies on; SecondsToDateTime goes the other
 * way, and GetCurrentUTC gives it the system clock moved to the same origin.
 */
#include "kernel/system/MDateTime.h"

#include "kernel/system/MException.h"
#include "kernel/text/MStringFormatter.h"

#include <ctime>

int const MonthDays[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
int const MonthDaysLeap[12] = {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335};

namespace
{
  constexpr long long MicrosecondsPerSecond = 1000000;
  constexpr long long SecondsPerDay = 86400;
  constexpr long long MicrosecondsPerDay = SecondsPerDay * MicrosecondsPerSecond;
  // 1970-01-01 counted from 0001-01-01.
  constexpr long long UnixEpochDay = 719162;
} // namespace

MStringT<60> MTime::GetString(int withFraction) const
{
  if (!withFraction)
    return MStringFormatter("{0:02}:{1:02}:{2:02}").arg(Hour).arg(Minute).arg(Second);
  // Six digits, so 12 µs reads back as 12 µs rather than as .12 of a second.
  return MStringFormatter("{0:02}:{1:02}:{2:02}.{3:06}").arg(Hour).arg(Minute).arg(Second).arg(Microsecond);
}

MTime MTime::ParseString(MStringT<60> const& text)
{
  char hour = 0, minute = 0, second = 0;
  int microsecond = 0;
  MStringScanner("{0:02}:{1:02}:{2:02}.{3}", text).arg(hour).arg(minute).arg(second).arg(microsecond);
  return MTime(static_cast<signed char>(hour), static_cast<signed char>(minute), static_cast<signed char>(second),
               microsecond);
}

MStringT<60> MDate::GetString() const
{
  return MStringFormatter("{0:04}-{1:02}-{2:02}").arg(Year).arg(Month).arg(Day);
}

MDate MDate::ParseString(MStringT<60> const& text)
{
  short year = 1980;
  char month = 1, day = 1;
  MStringScanner("{0:04}-{1:02}-{2:02}", text).arg(year).arg(month).arg(day);
  return MDate(year, static_cast<signed char>(month), static_cast<signed char>(day));
}

long long MDate::GetDayCount() const noexcept
{
  // Keeps k - 1 within the tables' 0 to 11, since a parsed month can be out of range. Day is not
  // clamped: 2024-02-30 counts the same as 2024-03-01.
  int k = Month > 12 ? 12 : Month < 2 ? 1 : Month;
  long long y = static_cast<long long>(Year) - 1;
  int const* table = IsLeapYear(Year) ? MonthDaysLeap : MonthDays;
  // Days of the whole years before, their leap days, then the days within this year. 2024-05-06
  // gives 738395 + 505 - 20 + 5 + 121 + 6 - 1 = 739011.
  return 365 * y + y / 4 - y / 100 + y / 400 + table[k - 1] + Day - 1;
}

MStringT<60> MDateTime::GetString() const
{
  MStringT<60> text = Date.GetString();
  text << MChar(' ') << Time.GetString(0);
  return text;
}

MDateTime MDateTime::ParseString(MStringT<60> const& text)
{
  MStringT<60> trimmed(text);
  // Trimming comes first because a leading blank would otherwise be taken as the separator and
  // leave an empty date.
  trimmed.CutOffFromBeginningT(MStringT<60>::CutOffClassificators::Whitespace());
  trimmed.CutOffFromEndT(MStringT<60>::CutOffClassificators::Whitespace());
  int blank = -1;
  for (int i = 0; i < trimmed.GetLength(); ++i)
    if (trimmed[i].Code == ' ')
    {
      blank = i;
      break;
    }
  if (blank < 0)
    throw MException(MStringT<60>(), MStringT<60>("Invalid datetime format."), 0);
  return MDateTime(MDate::ParseString(trimmed.GetSubString(0, blank)),
                   MTime::ParseString(trimmed.GetSubString(blank + 1, trimmed.GetLength() - blank - 1)));
}

MDateTime MDateTime::GetCurrentUTC()
{
  long long now = static_cast<long long>(std::time(nullptr));
  MDateTime result;
  result.SecondsToDateTime(UnixEpochDay * SecondsPerDay + now);
  return result;
}

void MDateTime::SecondsToDateTime(long long seconds) noexcept
{
  long long days = seconds / SecondsPerDay;
  long long r = seconds - days * SecondsPerDay;
  Time = MTime(int(r / 3600), int((r / 60) % 60), int(r % 60), 0);

  // Civil date from a day number: shift the count so that eras of 400 years (146097 days) begin on 0000-03-01,
  // which puts the leap day last in each year of the era.
  long long z = days + 306; // 0000-03-01 lies 306 days before 0001-01-01
  long long era = (z >= 0 ? z : z - 146096) / 146097;
  long long dayOfEra = z - era * 146097;
  // Takes out the leap days passed so far, so that dividing by 365 gives 0 to 399. On the era's
  // last day 146096 - 100 + 4 - 1 = 145999 gives 399; without the last term it would give 400.
  long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // Five months from March span 153 days, and (153 * m + 2) / 5 is the number of days before month
  // m: 0, 31, 61. For day count 0, dayOfYear is 306, which gives shiftedMonth 10, day 1, January.
  long long shiftedMonth = (5 * dayOfYear + 2) / 153; // 0 is March
  long long day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
  long long month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
  // January and February end a year that began in March, so they belong to the next calendar year.
  long long year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  Date = MDate(int(year), int(month), int(day));
}

long long MDateTime::DateTimeToNanoSeconds() const noexcept
{
  // Unsigned arithmetic: out-of-range fields of a parsed text must not overflow into undefined behaviour.
  unsigned long long timeOfDay =
    (static_cast<unsigned long long>(Time.Hour * 3600LL + Time.Minute * 60LL + Time.Second) * MicrosecondsPerSecond) +
    static_cast<unsigned long long>(static_cast<long long>(Time.Microsecond));
  // A negative field wraps modulo 2^64 and the sum still comes out as the right signed count.
  return static_cast<long long>(timeOfDay + static_cast<unsigned long long>(Date.GetDayCount()) * MicrosecondsPerDay);
}

// Different fields can compare equal: 24:00:00 has the same count as 00:00:00 of the next day.
int MDateTime::Compare(MDateTime const& other) const noexcept
{
  long long a = DateTimeToNanoSeconds();
  long long b = other.DateTimeToNanoSeconds();
  return a < b ? -1 : a > b ? 1 : 0;
}
