#include "kernel/strings/MStringUtf8.h"
#include "kernel/text/MRounding.h"
#include "kernel/text/MValueTexts.h"

#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace
{
  std::string Utf8(MString const& s)
  {
    return MStringDetail::EncodeUtf8(s);
  }

  double const NaN = std::numeric_limits<double>::quiet_NaN();
  double const Inf = std::numeric_limits<double>::infinity();
} // namespace

TEST(MRounding, DefinedConversionToInt32)
{
  struct Case
  {
    double Value;
    int Expected;
  } cases[] = {
    {2.5, 2}, {3.5, 4}, {-2.5, -2}, {-0.4, 0}, {1e9, 1000000000},
    {4294967296.0 + 5, 5}, {2147483648.0, INT_MIN}, {-2147483649.0, INT_MAX},
    {1e300, 0}, {-1e300, 0}, {NaN, 0}, {Inf, 0}, {-Inf, 0},
  };
  for (Case const& c : cases)
    EXPECT_EQ(MRoundToInt32(c.Value), c.Expected) << c.Value;
  EXPECT_TRUE(MRoundsIntoInt32(2147483647.4));
  EXPECT_FALSE(MRoundsIntoInt32(2147483647.5)); // ties to even: 2^31
  EXPECT_TRUE(MRoundsIntoInt32(-2147483648.5));
  EXPECT_FALSE(MRoundsIntoInt32(NaN));
  EXPECT_FALSE(MRoundsIntoInt32(-Inf));
}

TEST(MValueTexts, Times)
{
  MLocale locale;
  struct Case
  {
    double Seconds;
    char const* Text;
  } times[] = {
    {1e-11, "0 ms"}, {-1e-11, "0 ms"}, {0.0001, "0.10 ms"}, {0.001, "1.0 ms"}, {0.01, "10 ms"},
    {0.0125, "12 ms"}, {-0.005, "-5.0 ms"}, {0.25, "250 ms"}, {2, "2000 ms"}, {0.00005, "0.050 ms"},
  };
  for (Case const& c : times)
    EXPECT_EQ(Utf8(locale.TimeToStringMS(c.Seconds)), c.Text) << c.Seconds;

  struct AxisCase
  {
    int Milliseconds;
    char PreferMilliseconds;
    char const* Text;
  } axis[] = {
    {0, 0, "0 s"},        {0, 1, "0 s"},         {3000, 1, "3 s"},      {3001, 1, "3001ms"},
    {3001, 0, "3,001"},   {1500, 0, "1,5"},      {1250, 0, "1,25"},     {1005, 0, "1,005"},
    {2000, 0, "2 s"},     {1500, 1, "1500ms"},   {999, 0, "0,999"},     {10, 0, "0,01"},
    {-1500, 0, "-1,5"},   {-500, 0, "-0,5"},     {-2000, 0, "-2 s"},    {-1500, 1, "-1500ms"},
    {INT_MIN, 0, "-2147483,648"}, {INT_MAX, 0, "2147483,647"},
  };
  for (AxisCase const& c : axis)
    EXPECT_EQ(Utf8(locale.TimeToStringMSInt(c.Milliseconds, c.PreferMilliseconds)), c.Text) << c.Milliseconds;
}

TEST(MValueTexts, Percents)
{
  MLocale locale;
  struct Case
  {
    double Ratio;
    char const* Plain;
    char const* Plus;
  } cases[] = {
    {0.5, "50.0%", "+50.0%"},   {0.005, "0.50%", "+0.50%"}, {0, "0.00%", "0.00%"},
    {-0.25, "-25.0%", "-25.0%"}, {0.0099, "0.99%", "+0.99%"}, {0.01, "1.0%", "+1.0%"},
    {-0.5, "-50.0%", "-50.0%"},
  };
  for (Case const& c : cases)
  {
    EXPECT_EQ(Utf8(locale.PercentsToString(c.Ratio)), c.Plain) << c.Ratio;
    EXPECT_EQ(Utf8(locale.PercentsToStringPlus(c.Ratio)), c.Plus) << c.Ratio;
  }
}

TEST(MValueTexts, NotesOfNumbers)
{
  struct Case
  {
    int Note;
    char const* Text;
  } cases[] = {
    {60, "C4"}, {69, "A4"}, {0, "C-1"}, {127, "G9"}, {-1, "B-2"}, {-12, "C-2"}, {-13, "B-3"},
    {INT_MIN, "E-178956972"}, {INT_MAX, "G178956969"},
  };
  for (Case const& c : cases)
    EXPECT_EQ(Utf8(MNoteToString(c.Note)), c.Text) << c.Note;
}

TEST(MValueTexts, GainsFrequenciesPansAndPhases)
{
  struct Case
  {
    MString (*Function)(double);
    double Value;
    char const* Text;
  } cases[] = {
    {MVOLUMETOSTRING, 1, "0.00 dB"},        {MVOLUMETOSTRING, 0.5, "-6.02 dB"},
    {MVOLUMETOSTRING, 2, "6.02 dB"},        {MVOLUMETOSTRING, 10, "20.0 dB"},
    {MVOLUMETOSTRING, 0.01, "-40.0 dB"},    {MVOLUMETOSTRING, 0, "silence"},
    {MVOLUMETOSTRING, -1, "silence"},       {MVOLUMETOSTRING, 0.316, "-10.0 dB"},
    {MVOLUMETOSTRING, 0.3163, "-10.00 dB"}, {MVOLUMETOSTRING_NODB, 0, "-inf"},
    {MVOLUMETOSTRING_NODB, 0.5, "-6.02"},   {MVOLUMETOSTRING_NODB, 10, "20.0"},
    {MFREQUENCYTOSTRING, 440, "440.0 Hz"},  {MFREQUENCYTOSTRING, 1000, "1000 Hz"},
    {MFREQUENCYTOSTRING, 12345, "12.3 kHz"}, {MFREQUENCYTOSTRING, 20, "20.00 Hz"},
    {MFREQUENCYTOSTRING, 0.5, "0.5000 Hz"}, {MFREQUENCYTOSTRING, 999.99999999995, "1000 Hz"},
    {MFREQUENCYTOSTRING, 9999.99999999995, "10.0 kHz"}, {MFREQUENCYTOSTRING, -440, "-440.0 Hz"},
    {MFREQUENCYTOSTRING, 5e-6, "0 Hz"},     {MFREQUENCYTOSTRING, 0, "0 Hz"},
    {MFREQUENCYTOSTRING, 5, "5.000 Hz"},
    {MFREQUENCYTOSTRINGASNOTE, 440, "A4"},  {MFREQUENCYTOSTRINGASNOTE, 261.63, "C4"},
    {MFREQUENCYTOSTRINGASNOTE, 27.5, "A0"}, {MFREQUENCYTOSTRINGASNOTE, 8.1758, "C-1"},
    {MFREQUENCYTOSTRINGASNOTE, 452.9, "A#4"}, {MFREQUENCYTOSTRINGASNOTE, 452.8, "A4"},
    {MFREQUENCYTOSTRINGASNOTE, 466.16, "A#4"},
    {MFREQUENCYTOSTRINGASCENTS, 440, "0 cents"}, {MFREQUENCYTOSTRINGASCENTS, 445, "+20 cents"},
    {MFREQUENCYTOSTRINGASCENTS, 435, "-20 cents"},
    {MFREQUENCYTOSTRINGASNOTEWITHCENTS, 440, "A4 (0 cents)"},
    {MFREQUENCYTOSTRINGASNOTEWITHCENTS, 445, "A4 (+20 cents)"},
    {MPANTOSTRING, 1e-11, "center"},        {MPANTOSTRING, -1e-11, "center"},
    {MPANTOSTRING, 0.5, "50% right"},       {MPANTOSTRING, 0.004, "0% right"},
    {MPANTOSTRING, -1, "100% left"},        {MPANTOSTRING, -0.004, "0% left"},
    {MPHASETOSTRING, 0.25, "90\u00B0 (25.0%)"}, {MPHASETOSTRING, 0.5, "180\u00B0 (50.0%)"},
    {MPHASETOSTRING, -0.25, "-90\u00B0 (-25.0%)"}, {MPHASETOSTRING, 0, "0\u00B0 (0%)"},
    {MPHASETOSTRING, 1.0, "360\u00B0 (100.0%)"},
  };
  for (Case const& c : cases)
    EXPECT_EQ(Utf8(c.Function(c.Value)), c.Text) << c.Value;
}

TEST(MValueTexts, NoteTextsAreEmptyOutsideTheirDomain)
{
  double const outside[] = {0, -0.0, -440, NaN, -NaN, Inf, -Inf, 1e-300, 4.9e-324};
  for (double f : outside)
  {
    EXPECT_TRUE(MFREQUENCYTOSTRINGASNOTE(f).IsEmpty()) << f;
    EXPECT_TRUE(MFREQUENCYTOSTRINGASCENTS(f).IsEmpty()) << f;
    EXPECT_TRUE(MFREQUENCYTOSTRINGASNOTEWITHCENTS(f).IsEmpty()) << f;
  }
  // The largest double is still a note, far above the keyboard.
  EXPECT_FALSE(MFREQUENCYTOSTRINGASNOTE(std::numeric_limits<double>::max()).IsEmpty());
}

TEST(MValueTexts, FrequencyTextsReadBackAsTheyShow)
{
  struct Case
  {
    MString Text;
    double Value;
  } cases[] = {
    {"1,5 kHz", 1500}, {"440 Hz", 440}, {"2 KHZ", 2000}, {"kHz", 0}, {"0 Hz", 0}, {"", 0}, {"12.3 kHz", 12300},
  };
  for (Case const& c : cases)
    EXPECT_EQ(MSTRINGTOFREQUENCY(c.Text), c.Value) << Utf8(c.Text);

  std::mt19937_64 random(77);
  std::uniform_real_distribution<double> exponent(-7, 9);
  std::vector<double> values = {0, 9.9999e-6, 0.9999999999, 9.9999999999, 99.9999999999, 999.9999999999,
                                9999.9999999999, 1e300, -1e300, 123456789.0};
  for (int i = 0; i < 5000; ++i)
    values.push_back((i % 2 ? -1 : 1) * std::pow(10.0, exponent(random)));
  for (double f : values)
  {
    std::string text = Utf8(MFREQUENCYTOSTRING(f));
    double back = MSTRINGTOFREQUENCY(MString(text.c_str()));
    // The number as shown, read independently of the library, in the unit shown.
    bool kilo = text.size() > 4 && text.compare(text.size() - 4, 4, " kHz") == 0;
    double shown = std::strtod(text.c_str(), nullptr) * (kilo ? 1000 : 1);
    EXPECT_EQ(back, shown) << text;
    // ... and what is shown is the value to within half of its last digit.
    std::size_t point = text.find('.');
    std::size_t blank = text.find(' ');
    int decimals = point == std::string::npos ? 0 : int(blank - point - 1);
    double unit = std::pow(10.0, -decimals) * (kilo ? 1000 : 1);
    if (std::fabs(f) >= 9.9999e-6)
    {
      EXPECT_LE(std::fabs(back - f), unit / 2 * (1 + 1e-9) + std::fabs(f) * 1e-15) << text << " for " << f;
    }
  }
}

TEST(MValueTexts, DecibelNoteAndCentTextsAgreeWithPython)
{
  std::mt19937_64 random(4242);
  std::uniform_real_distribution<double> decades(-12, 6);
  std::uniform_real_distribution<double> octaves(-10, 14);
  std::vector<std::pair<char, double>> inputs;
  for (double g : {0.0, -1.0, 1e-10, 0.99999999e-10, 0.316, 0.3163, 0.31622776601683794, 3.1622776601683795, 1.0,
                   1.0000000001, 0.9999999999})
    inputs.push_back({'V', g});
  for (int i = 0; i < 3000; ++i)
    inputs.push_back({'V', std::pow(10.0, decades(random))});
  std::vector<double> frequencies = {440, 445, 435, 452.9, 452.8, 466.16, 8.1758, 1e-300, 1e300, 20000, 0.001};
  for (int i = 0; i < 3000; ++i)
    frequencies.push_back(440 * std::pow(2.0, octaves(random)));
  for (int k = -60; k <= 80; ++k) // the midpoints between notes, where rounding decides
    frequencies.push_back(440 * std::pow(2.0, (k + 0.5) / 12.0));
  for (double f : frequencies)
    for (char kind : {'N', 'C', 'W'})
      inputs.push_back({kind, f});

  std::ostringstream input;
  for (auto const& [kind, value] : inputs)
  {
    char hex[64];
    std::snprintf(hex, sizeof(hex), "%a", value);
    input << kind << ' ' << hex << '\n';
  }
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "Python oracle not configured";
  MPythonOracle oracle("tests/kernel/value_texts_oracle.py");
  oracle.Input(input.str());
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::istringstream lines(oracle.Output());
  for (auto const& [kind, value] : inputs)
  {
    std::string expected;
    ASSERT_TRUE(static_cast<bool>(std::getline(lines, expected)));
    MString text = kind == 'V'   ? MVOLUMETOSTRING(value)
                   : kind == 'N' ? MFREQUENCYTOSTRINGASNOTE(value)
                   : kind == 'C' ? MFREQUENCYTOSTRINGASCENTS(value)
                                 : MFREQUENCYTOSTRINGASNOTEWITHCENTS(value);
    std::string actual = text.IsEmpty() ? "<empty>" : Utf8(text);
    EXPECT_EQ(actual, expected) << kind << ' ' << value;
  }
}
