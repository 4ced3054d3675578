/*
 * Checks the calendar types three ways: fixed texts and parses, arithmetic on known dates, and a
 * comparison with Python's datetime. The tests build values through Moment, turn results into
 * UTF-8 with Text so that failures print readably, and compare field by field in ExpectMoment. The
 * arithmetic rests on a day count that is 0 on 1 January of year 1 and on moments counted in
 * microseconds from there. The Python part needs an interpreter and is skipped when none is
 * configured.
 */
#include "kernel/strings/MStringUtf8.h"
#include "kernel/system/MDateTime.h"
#include "kernel/system/MException.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <ctime>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace
{
  std::string Text(MStringT<60> const& s) { return MStringDetail::EncodeUtf8(s); }

  // One day in microseconds, the unit DateTimeToNanoSeconds really returns: 1 h 1 min 1 s and 7
  // microseconds come out as 3661000007.
  constexpr long long Day = 86400LL * 1000000LL;

  MDateTime Moment(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int us = 0)
  {
    return MDateTime(MDate(y, mo, d), MTime(h, mi, s, us));
  }

  // The month indexes the table directly, so it must lie in 1..12.
  int MonthLength(int year, int month)
  {
    static int const lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && MDate::IsLeapYear(year) ? 29 : lengths[month - 1];
  }

  // The text in what names the case in each failure message, since the line number alone points
  // into this helper.
  void ExpectMoment(MDateTime const& t, int y, int mo, int d, int h, int mi, int s, int us, std::string const& what)
  {
    EXPECT_EQ(t.Date.Year, y) << what;
    EXPECT_EQ(t.Date.Month, mo) << what;
    EXPECT_EQ(t.Date.Day, d) << what;
    EXPECT_EQ(t.Time.Hour, h) << what;
    EXPECT_EQ(t.Time.Minute, mi) << what;
    EXPECT_EQ(t.Time.Second, s) << what;
    EXPECT_EQ(t.Time.Microsecond, us) << what;
  }
} // namespace

TEST(MDateTimeTest, Texts)
{
  EXPECT_EQ(Text(Moment(2024, 5, 6, 9, 5, 0).GetString()), "2024-05-06 09:05:00");
  EXPECT_EQ(Text(MDate(5, 1, 1).GetString()), "0005-01-01");
  EXPECT_EQ(Text(MDate(800, 12, 31).GetString()), "0800-12-31");
  EXPECT_EQ(Text(MDate(12345, 1, 1).GetString()), "12345-01-01"); // the width is a minimum
  EXPECT_EQ(Text(MTime(9, 5, 0).GetString(0)), "09:05:00");
  // A default moment is the start of 1980, and MDate::ParseString falls back to that same date for
  // an empty text.
  EXPECT_EQ(Text(MDateTime().GetString()), "1980-01-01 00:00:00");

  // The fraction always has six digits, so the text reads back as the same number of microseconds.
  struct Case
  {
    int microsecond;
    char const* text;
  };
  for (Case c : {Case{12, "09:05:00.000012"}, Case{0, "09:05:00.000000"}, Case{500000, "09:05:00.500000"},
                 Case{999999, "09:05:00.999999"}})
  {
    // Six digits matter because the parser reads the digits after the point as a plain number: 12
    // has to be written as 000012, and both forms read back as 12.
    MTime time(9, 5, 0, c.microsecond);
    EXPECT_EQ(Text(time.GetString(1)), c.text);
    EXPECT_EQ(MTime::ParseString(time.GetString(1)).Microsecond, c.microsecond) << c.text;
  }
}

TEST(MDateTimeTest, Parsing)
{
  struct Case
  {
    char const* text;
    int h, mi, s, us;
  };
  // The digits after the point are a count of microseconds, not a decimal fraction, so ".5" gives
  // 5 and not 500000. Parsing ends at the first field without digits: "7:x:30" keeps the hour 7
  // and leaves the 30 unread. Ranges are not checked, so 25:61:61 comes through unchanged.
  Case const times[] = {
    {"12:30", 12, 30, 0, 0},          {"12:30:45", 12, 30, 45, 0}, {"12:30:45.5", 12, 30, 45, 5},
    {"12:30:45.000012", 12, 30, 45, 12}, {"x", 0, 0, 0, 0},          {"", 0, 0, 0, 0},
    {"7:x:30", 7, 0, 0, 0},             {"25:61:61", 25, 61, 61, 0},
  };
  for (Case const& c : times)
  {
    MTime t = MTime::ParseString(c.text);
    EXPECT_EQ(t.Hour, c.h) << c.text;
    EXPECT_EQ(t.Minute, c.mi) << c.text;
    EXPECT_EQ(t.Second, c.s) << c.text;
    EXPECT_EQ(t.Microsecond, c.us) << c.text;
  }

  // Fields the text doesn't reach keep the default's values, here month 1 and day 1. In "x-05" the
  // year becomes 0 and reading stops there, so the month stays 1 instead of becoming 5.
  MDate d = MDate::ParseString("2024");
  EXPECT_EQ(Text(d.GetString()), "2024-01-01");
  EXPECT_EQ(Text(MDate::ParseString("2024-05").GetString()), "2024-05-01");
  EXPECT_EQ(Text(MDate::ParseString("").GetString()), "1980-01-01"); // no field reached
  EXPECT_EQ(Text(MDate::ParseString("x-05").GetString()), "0000-01-01"); // a field without digits reads as 0

  // The outer blanks must go first, because a blank is what separates date from time. Once that
  // separator is found, a faulty time or an impossible date such as month 13 is still accepted.
  ExpectMoment(MDateTime::ParseString("  2024-05-06 12:30:45  "), 2024, 5, 6, 12, 30, 45, 0, "trimmed");
  ExpectMoment(MDateTime::ParseString("2024-05-06 x"), 2024, 5, 6, 0, 0, 0, 0, "bad time");
  ExpectMoment(MDateTime::ParseString("2024-13-45 25:61:61"), 2024, 13, 45, 25, 61, 61, 0, "out of range");
  ExpectMoment(MDateTime::ParseString(Moment(1, 2, 3, 4, 5, 6).GetString()), 1, 2, 3, 4, 5, 6, 0, "round trip");

  // None of these has a blank between two parts after trimming, which is the case that throws. A
  // date alone therefore fails here, although MDate::ParseString accepts one.
  for (char const* bad : {"2024-05-06T12:30:45", "", "   ", "2024-05-06"})
  {
    try
    {
      MDateTime::ParseString(bad);
      ADD_FAILURE() << "no exception for '" << bad << "'";
    }
    catch (MException const& e)
    {
      EXPECT_EQ(Text(e.GetMessage()), "Invalid datetime format.");
      EXPECT_EQ(e.GetCode(), 0);
      EXPECT_TRUE(e.GetContext().IsEmpty());
    }
  }
}

TEST(MDateTimeTest, CountsAndComparison)
{
  EXPECT_EQ(Moment(1, 1, 1).DateTimeToNanoSeconds(), 0);
  // 1969 full years precede 1970: 1969 * 365 = 718685 days, plus 492 - 19 + 4 = 477 leap days,
  // makes 719162.
  EXPECT_EQ(Moment(1970, 1, 1).DateTimeToNanoSeconds(), 719162 * Day);
  // The century rule: 2000 is divisible by 400 and has a 29 February, so two days lie between
  // these dates, while 1900 has none and only one day passes.
  EXPECT_EQ(Moment(2000, 3, 1).DateTimeToNanoSeconds() - Moment(2000, 2, 28).DateTimeToNanoSeconds(), 2 * Day);
  EXPECT_EQ(Moment(1900, 3, 1).DateTimeToNanoSeconds() - Moment(1900, 2, 28).DateTimeToNanoSeconds(), 1 * Day);
  EXPECT_EQ(Moment(1, 1, 1, 1, 1, 1, 7).DateTimeToNanoSeconds(), 3661000007LL);
  // Months outside 1..12 count as January or December; the day is added as it is.
  EXPECT_EQ(Moment(2023, 0, 1).DateTimeToNanoSeconds(), Moment(2023, 1, 1).DateTimeToNanoSeconds());
  // Month 13 is taken as December, and day 45 lies 44 days after the 1st, so the count runs on
  // into the next year.
  EXPECT_EQ(Moment(2023, 13, 45).DateTimeToNanoSeconds(), Moment(2023, 12, 1).DateTimeToNanoSeconds() + 44 * Day);

  EXPECT_EQ(Moment(2024, 1, 1, 0, 0, 0, 1).Compare(Moment(2024, 1, 1, 0, 0, 0, 2)), -1);
  EXPECT_EQ(Moment(2024, 1, 1, 0, 0, 0, 2).Compare(Moment(2024, 1, 1, 0, 0, 0, 1)), 1);
  EXPECT_EQ(Moment(2024, 1, 1, 0, 0, 0, 2).Compare(Moment(2024, 1, 1, 0, 0, 0, 2)), 0);
  EXPECT_EQ(Moment(2023, 12, 31, 23, 59, 59).Compare(Moment(2024, 1, 1)), -1);
}

TEST(MDateTimeTest, SecondsToDateTime)
{
  MDateTime t;
  // Years 1 to 4 have 1461 days, numbered 0 to 1460, so this is the leap day's extra day at the
  // end of the cycle. Plain division by 365 would give 4 full years and land in year 5.
  t.SecondsToDateTime(1460LL * 86400);
  ExpectMoment(t, 4, 12, 31, 0, 0, 0, 0, "day 1460");
  // A leftover fraction must not survive the next conversion; the check below expects 0.
  t.Time.Microsecond = 5;
  t.SecondsToDateTime(719162LL * 86400 + 3661);
  ExpectMoment(t, 1970, 1, 1, 1, 1, 1, 0, "1970 plus 3661 s");

  // Every day of the years 1 to 32767: the count inverts, and the dates follow one another day by day.
  MDate previous(0, 12, 31);
  long long const end = MDate(32767, 12, 31).GetDayCount();
  for (long long day = 0; day <= end; ++day)
  {
    // The last second of the day, 23:59:59, shows any rounding that would spill into the following
    // day.
    t.SecondsToDateTime(day * 86400 + 86399);
    ASSERT_EQ(t.Date.GetDayCount(), day);
    ASSERT_EQ(t.Time.Hour, 23);
    bool nextDay = t.Date.Day == previous.Day + 1 && t.Date.Month == previous.Month && t.Date.Year == previous.Year;
    bool nextMonth = t.Date.Day == 1 && (t.Date.Month == previous.Month + 1 ||
                                         (t.Date.Month == 1 && previous.Month == 12 && t.Date.Year == previous.Year + 1));
    ASSERT_TRUE(nextDay || nextMonth) << "day " << day << ": " << Text(t.Date.GetString());
    previous = t.Date;
  }
  EXPECT_EQ(Text(previous.GetString()), "32767-12-31");
}

TEST(MDateTimeTest, CurrentUTC)
{
  // Reading the clock on both sides brackets the tested call, so the test holds even when a second
  // passes in between.
  long long before = std::time(nullptr);
  MDateTime now = MDateTime::GetCurrentUTC();
  long long after = std::time(nullptr);
  // Microseconds become whole seconds, and taking off the 719162 days before 1970 gives the Unix
  // time.
  long long seconds = now.DateTimeToNanoSeconds() / 1000000 - 719162LL * 86400;
  EXPECT_GE(seconds, before);
  EXPECT_LE(seconds, after);
  EXPECT_EQ(now.Time.Microsecond, 0);
  std::time_t instant = std::time_t(seconds);
  std::tm broken;
  // The broken-down time comes from the same instant as now, not from a new clock reading, so
  // midnight can't fall between the two. tm_year counts from 1900 and tm_mon from 0.
  gmtime_r(&instant, &broken);
  EXPECT_EQ(now.Date.Year, broken.tm_year + 1900);
  EXPECT_EQ(now.Date.Month, broken.tm_mon + 1);
  EXPECT_EQ(now.Date.Day, broken.tm_mday);
  EXPECT_EQ(now.Time.Hour, broken.tm_hour);
}

// Python's datetime is the calendar oracle: day counts, dates from counts and the texts of random moments.
TEST(MDateTimeTest, AgainstPythonDatetime)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no oracle interpreter (VH_ORACLE_PYTHON)";
  // The fixed seed makes a failing moment come up again on the next run of the same build.
  std::mt19937 random(20240506);
  std::uniform_int_distribution<int> year(1, 9999), month(1, 12), day(1, 31), hour(0, 23), minute(0, 59),
    microsecond(0, 999999);
  // The last day of year 9999 is also the last date Python's datetime can hold.
  std::uniform_int_distribution<long long> count(0, MDate(9999, 12, 31).GetDayCount());
  int const n = 3000;
  std::vector<MDateTime> moments;
  std::vector<long long> counts;
  std::string input;
  for (int i = 0; i < n; ++i)
  {
    int y = year(random), m = month(random);
    int d = day(random);
    // Day 31 may be drawn for any month; cutting it to the month's length, such as 28 for February
    // 2023, keeps the date valid for Python.
    if (d > MonthLength(y, m))
      d = MonthLength(y, m);
    // C++ leaves open in which order these arguments draw their numbers, so the request below
    // reads the values back from t. The minute range serves for the seconds too.
    moments.push_back(Moment(y, m, d, hour(random), minute(random), minute(random), microsecond(random)));
    MDateTime const& t = moments.back();
    counts.push_back(count(random));
    std::ostringstream line;
    // Three requests for each moment; the answers are read back in exactly this order. The int
    // casts make the time fields print as numbers even if their type is character-sized.
    line << "ordinal " << y << ' ' << m << ' ' << d << "\ndate " << counts.back() << "\ntext " << y << ' ' << m << ' '
         << d << ' ' << int(t.Time.Hour) << ' ' << int(t.Time.Minute) << ' ' << int(t.Time.Second) << ' '
         << t.Time.Microsecond << '\n';
    input += line.str();
  }
  MPythonOracle oracle("tests/kernel/date_oracle.py");
  // All requests go through one run of the interpreter, which spares starting it 3000 times.
  ASSERT_TRUE(oracle.Input(input).Run()) << oracle.Error();
  std::istringstream answers(oracle.Output());
  for (int i = 0; i < n; ++i)
  {
    MDateTime const& t = moments[i];
    long long ordinal;
    int y, m, d;
    std::string date, time, fraction;
    ASSERT_TRUE(static_cast<bool>(answers >> ordinal >> y >> m >> d >> date >> time >> fraction));
    // Both sides must count from 0 on 1 January of year 1; Python's own toordinal gives 1 for that
    // day.
    EXPECT_EQ(t.Date.GetDayCount(), ordinal) << Text(t.Date.GetString());
    MDateTime back;
    back.SecondsToDateTime(counts[i] * 86400);
    EXPECT_EQ(back.Date.Year, y) << counts[i];
    EXPECT_EQ(back.Date.Month, m) << counts[i];
    EXPECT_EQ(back.Date.Day, d) << counts[i];
    EXPECT_EQ(Text(t.GetString()), date + " " + time);
    // Despite its name, fraction holds the whole time of day with its six digits, since
    // GetString(1) returns both.
    EXPECT_EQ(Text(t.Time.GetString(1)), fraction);
  }
}
