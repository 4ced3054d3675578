// The continuous kinds beside the plain gain: the linear volume, the gain with an "Off" minimum, the log frequency
// with an "Off" at either end and the cubic frequency shift: their ramps, SetGain limits, texts and parsing, with the
// dB, cube-root and log10 values checked against Python's math.

#include "parameters/MParameterFrequency.h"
#include "parameters/MParameterGain.h"
#include "parameters/ParameterTestSupport.h"
#include "support/MPythonOracle.h"
#include "values/MValueScales.h"
#include "values/MValueUnits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <vector>

using namespace MParameterTesting;

namespace
{
  using Volume = MParameterVolumeT<MValueVolume>;
  using OffGain = MParameterGainT<MValueMinOffT<MValueGain>>;
  using MinOffFrequency = MParameterFrequency_GetSetLogT<MParameterDoubleT<MValueMinOffT<MValueFrequencyLog>, double>>;
  using MaxOffFrequency = MParameterFrequency_GetSetLogT<MParameterDoubleT<MValueMaxOffT<MValueFrequencyLog>, double>>;
  using Shift = MParameterFrequencyShiftT<1000>;

  constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

  /// Python's answers, one float.hex per printed line.
  std::vector<double> Ask(std::string const& code)
  {
    // The prefix puts math at the disposal of the code passed in, which has to print one
    // hexadecimal float per line.
    MPythonOracle oracle = MPythonOracle::Inline("import math\n" + code);
    std::vector<double> values;
    if (!oracle.Run())
    {
      // A failed run is recorded here and gives an empty list, so callers must check the size
      // before they index the answers.
      ADD_FAILURE() << oracle.Error();
      return values;
    }
    std::istringstream lines(oracle.Output());
    std::string line;
    // strtod reads the hexadecimal form without loss, so the values are the very doubles Python
    // computed.
    while (std::getline(lines, line))
      values.push_back(std::strtod(line.c_str(), nullptr));
    return values;
  }

  // Writes both ends of the next ramp directly, past the parameter's setters, so that a processing
  // value outside the range, such as 5.0, can reach ProcessGainParameter.
  template<class P>
  void SetRamp(P& p, double previous, double processing)
  {
    p.Previous = previous;
    *p.Processing.Pointer = processing;
  }

  template<class P>
  double Ratio(P const& p, char const* text)
  {
    return p.ParseParameterValueText(MStringT<60>(text));
  }
}

TEST(MParameterKinds, VolumeRampsAndScalesTheAmplitude)
{
  Volume v;
  EXPECT_EQ(v.GetEditedValue(), 1.0);
  EXPECT_EQ(v.Value.GetDefaultValue(), 1.0);
  // No ramp below starts or steps at -1, so an output left unwritten would show.
  double start = -1, step = -1;
  SetRamp(v, 0.5, 1.0);
  EXPECT_TRUE(v.ProcessGainParameter(64, start, step, 1.0));
  EXPECT_EQ(start, 0.5);
  EXPECT_EQ(step, 0.5 / 64);
  // The first call moved the ramp's start on to 1.0. Both ends are now equal, so the answer is
  // false, with a step of 0 and the steady amplitude in start.
  EXPECT_FALSE(v.ProcessGainParameter(64, start, step, 1.0));
  EXPECT_EQ(start, 1.0);
  EXPECT_EQ(step, 0.0);
  SetRamp(v, 0.25, 0.75);
  EXPECT_TRUE(v.ProcessGainParameter(8, start, step, 2.0)) << "the factor scales both ends";
  EXPECT_EQ(start, 0.5);
  // The ends become 0.5 and 1.5, so eight samples climb by 1/8 each.
  EXPECT_EQ(step, 1.0 / 8);
  SetRamp(v, 0.0, 5.0); // a processing value beyond the range never reaches the audio unclamped
  v.ProcessGainParameter(4, start, step, 1.0);
  // Four steps from 0 end at 1.0, a step of 0.25; the unlimited 5.0 would have given 1.25.
  EXPECT_EQ(start + 4 * step, 1.0);

  struct Case
  {
    double edited;
    double factor;
    double expected;
  };
  // In order: 1.5 limited to 1, a plain product, -0.5 limited to 0, a NaN factor giving 0, and a
  // huge factor that leaves 0 at 0.
  Case const cases[] = {{0.75, 2.0, 1.0}, {0.75, 0.5, 0.375}, {0.5, -1.0, 0.0}, {0.5, NaN, 0.0}, {0.0, 1e300, 0.0}};
  for (Case const& c : cases)
  {
    Volume scaled;
    scaled.Value.SetValue(c.edited);
    // True even for the last case, where 0 stays 0, so the result does not tell whether the value
    // changed.
    EXPECT_TRUE(scaled.SetGain(c.factor));
    EXPECT_EQ(scaled.GetEditedValue(), c.expected) << c.edited << " × " << c.factor;
    EXPECT_EQ(scaled.GetProcessingValue(), c.expected);
  }
}

TEST(MParameterKinds, VolumeTextsAgainstPython)
{
  // Skips the whole test, including the checks further down that need no Python answer.
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no oracle interpreter";
  std::vector<double> py = Ask("print((10 ** (-6 / 20)).hex())\n"
                               "print((10 ** (-24 / 20)).hex())\n");
  ASSERT_EQ(py.size(), 2u);
  Volume v;
  // The volume runs from 0 to 1, so its ratio is the amplitude itself: -6 dB is about 0.501.
  EXPECT_NEAR(Ratio(v, "-6"), py[0], 1e-15);
  EXPECT_NEAR(Ratio(v, "-6 dB"), py[0], 1e-15) << "a unit after the number is ignored";
  EXPECT_EQ(Ratio(v, "silence"), 0.0) << "the text of amplitude 0 reads back as 0";
  EXPECT_EQ(Ratio(v, "abc"), 1.0) << "no number reads as 0 dB";
  EXPECT_EQ(Text(v.GetParameterValueTextFrom01(0.0)), "silence");
  EXPECT_EQ(Text(v.GetParameterValueText()), Text(MVOLUMETOSTRING(1.0)));

  // The "Off" minimum of the gain kind still ramps as its number.
  OffGain g;
  g.Value.SetValue(-24.0);
  double start = -1, step = -1;
  SetRamp(g, -24.0, -24.0);
  EXPECT_FALSE(g.ProcessGainParameter(16, start, step, 1.0));
  // The value sits at the minimum, whose text is "Off", yet the amplitude is that of -24 dB, about
  // 0.063, and not 0.
  EXPECT_NEAR(start, py[1], 1e-15);
}

TEST(MParameterKinds, GainWithAnOffMinimum)
{
  OffGain g;
  EXPECT_EQ(g.Value.GetIncrement(), 0.012);
  EXPECT_EQ(g.Value.GetLargeIncrement(), 0.12);
  EXPECT_EQ(Text(g.GetParameterValueTextFrom01(0.0)), "Off");
  EXPECT_EQ(Text(g.GetParameterValueTextFrom01(1e-10)), "Off");
  EXPECT_EQ(Text(g.GetParameterValueTextFrom01(1.0)), "+24.00 dB");
  // "Off" has a small tolerance: 1e-11 dB above the minimum still counts as the minimum.
  g.Value.SetValue(-24.0 + 1e-11);
  EXPECT_EQ(Text(g.GetParameterValueText()), "Off");
  EXPECT_EQ(Ratio(g, "Off"), 0.0);
  EXPECT_EQ(Ratio(g, "abc"), 0.0) << "no number: the minimum";
  // The range is -24 to 24 dB, so +12 is (12 + 24) / 48.
  EXPECT_NEAR(Ratio(g, "+12.00 dB"), 0.75, 1e-12);

  g.Value.SetValue(20.0);
  // Doubling the amplitude adds about 6.02 dB; 20 would become 26.02 and stops at the maximum.
  EXPECT_TRUE(g.SetGain(2.0));
  EXPECT_EQ(g.GetEditedValue(), 24.0) << "limited";
  EXPECT_EQ(g.GetProcessingValue(), 24.0);
}

TEST(MParameterKinds, LogFrequencyWithAnOffEnd)
{
  MaxOffFrequency top;
  MinOffFrequency bottom;
  // The value is the log10 of the frequency, so 20 Hz to 20 kHz is about 1.301 to 4.301, three
  // decades wide.
  EXPECT_EQ(top.Value.GetMinimum(), std::log10(20.0));
  EXPECT_EQ(bottom.Value.GetMaximum(), std::log10(20000.0));
  EXPECT_EQ(top.Value.GetIncrement(), 0.00075);
  // Together with the next check this brackets the tolerance of "Off": 1e-10 below the end is
  // inside it, 1e-9 below is not.
  EXPECT_EQ(Text(top.GetParameterValueTextFrom01(1.0 - 1e-10)), "Off");
  EXPECT_NE(Text(top.GetParameterValueTextFrom01(1.0 - 1e-9)), "Off");
  EXPECT_EQ(Text(top.GetParameterValueTextFrom01(0.0)), "20.00 Hz");
  EXPECT_EQ(Text(bottom.GetParameterValueTextFrom01(0.0)), "Off");
  EXPECT_EQ(Ratio(top, "Off"), 1.0) << "\"Off\" reads back as the end it marks";
  EXPECT_EQ(Ratio(bottom, "Off"), 0.0);
  // Zero and negative frequencies have no logarithm; they read as the minimum.
  EXPECT_EQ(Ratio(top, "0"), 0.0);
  EXPECT_EQ(Ratio(top, "-5"), 0.0);
  // 1 kHz is 3 in log10, so its ratio is (3 - 1.301) / 3, about 0.566.
  EXPECT_NEAR(Ratio(top, "1 kHz"), (3.0 - std::log10(20.0)) / 3.0, 1e-12);
  top.Value.SetValue(std::log10(20000.0));
  EXPECT_EQ(Text(top.GetParameterValueText()), "Off");

  // A period: 0.5 s is 2 Hz, limited up to 20 Hz; a period not above 0 changes nothing.
  MValueFrequencyLog& value = top.Value;
  // The value stands at 20 kHz from the check above, so going down to 20 Hz is a change and
  // answers true.
  EXPECT_TRUE(value.SetTime(0.5));
  EXPECT_EQ(top.GetEditedValue(), std::log10(20.0));
  EXPECT_FALSE(value.SetTime(0.0));
  EXPECT_FALSE(value.SetTime(-1.0));
  EXPECT_EQ(top.GetEditedValue(), std::log10(20.0));
}

TEST(MParameterKinds, FrequencyShiftAgainstPython)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no oracle interpreter";
  // The value is the cube root of the shift over 1000. 300 Hz gives about 0.669 and a ratio of
  // 0.835. For -7 Hz the minus stays outside the power, since Python answers a fractional power of
  // a negative number with a complex one.
  std::vector<double> py = Ask("print((0.5 + 0.5 * 0.3 ** (1 / 3)).hex())\n"
                               "print((-(0.007 ** (1 / 3))).hex())\n");
  ASSERT_EQ(py.size(), 2u);
  Shift s;
  EXPECT_EQ(s.Value.GetMinimum(), -1.0);
  EXPECT_EQ(s.Value.GetMaximum(), 1.0);
  EXPECT_EQ(s.GetEditedValue(), 0.0);
  EXPECT_EQ(Text(s.GetParameterValueTextFrom01(0.5)), "0 Hz");
  EXPECT_EQ(Text(s.GetParameterValueTextFrom01(1.0)), Text(MFREQUENCYTOSTRING(1000.0)));
  // Ratio 0.25 is the value -0.5, whose cube is -0.125, and times 1000 that is -125 Hz.
  EXPECT_EQ(Text(s.GetParameterValueTextFrom01(0.25)), Text(MFREQUENCYTOSTRING(-125.0)));

  struct Case
  {
    char const* text;
    double ratio;
  };
  // 5000 has a cube root of about 1.71, which is limited to 1. A text without a number counts as 0
  // Hz, the middle of the range.
  Case const cases[] = {{"-125", 0.25}, {"5000", 1.0}, {"-5000", 0.0}, {"0", 0.5}, {"abc", 0.5}, {"300", py[0]}};
  for (Case const& c : cases)
    EXPECT_NEAR(Ratio(s, c.text), c.ratio, 1e-15) << c.text;

  EXPECT_TRUE(s.Value.SetText_(MStringT<60>("-125")));
  EXPECT_NEAR(s.GetEditedValue(), -0.5, 1e-15);
  EXPECT_EQ(Text(s.GetParameterValueText()), Text(MFREQUENCYTOSTRING(-125.0)));
  // The same text again gives the same -0.5, so nothing changes and the answer is false.
  EXPECT_FALSE(s.Value.SetText_(MStringT<60>("-125")));
  EXPECT_TRUE(s.Value.SetText_(MStringT<60>("-7")));
  EXPECT_NEAR(s.GetEditedValue(), py[1], 1e-15);
  EXPECT_TRUE(s.Value.SetText_(MStringT<60>("8000"))) << "the unlimited cube root 2 differs";
  EXPECT_EQ(s.GetEditedValue(), 1.0);
  // The new 2 is compared with the held 1.0, so the repeated text answers true although the value
  // stays at 1.0.
  EXPECT_TRUE(s.Value.SetText_(MStringT<60>("8000"))) << "measured before the limit";

  double start = -1, step = -1;
  EXPECT_FALSE(s.ProcessGainParameter(8, start, step, 1.0)) << "no gain";
  EXPECT_EQ(start, 0.0);
  EXPECT_FALSE(s.SetGain(2.0));
}
