// Knob scales and end values: the curves at their ends and middles, the logarithmic midpoint against Python's math,
// Increase along the knob, the end texts at the 1e-10 thresholds and their readings, and the array forms against
// the scalar ones.
#include "values/MValueUnits.h"

#include "support/MAllocationCounter.h"
#include "support/MPythonOracle.h"
#include "values/ValueTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace
{
  using MValueTesting::Text;

  using Power4Time = MValueScalePowerT<MValueTimeMS, 4>;
  using Power2Time = MValueScalePowerT<MValueTimeMS, 2>;
  using BipolarPercents = MValueScalePower11T<MValuePercents, 2>;
  using SqrPercents = MValueScaleSqrT<MValuePercents>;
  using LogFrequency = MValueScaleLogT<MValueFrequencyLinear>;
  using Power4Double2 = MValueScalePowerT<MValueDouble2, 4>;
}

// The powers of 0.5 used here are exact in binary, so those results are compared with EXPECT_EQ;
// curves that round on the way use a tolerance.
TEST(MValueScales, CurvesAtTheirEndsAndMiddles)
{
  // The knob ratio is raised to the fourth power before it is spread over the range: 0.5 gives
  // 0.0625 s, which is 62.5 ms.
  Power4Time power4(0.0, 0, 1);
  power4.SetRatio(0.5);
  EXPECT_EQ(power4.GetValue(), 0.0625);
  EXPECT_EQ(Text(power4.GetText_()), "62 ms") << "62.5 ties to even";
  EXPECT_EQ(power4.GetRatio(), 0.5);
  Power2Time power2(0.0, 0, 1);
  power2.SetRatio(0.5);
  EXPECT_EQ(power2.GetValue(), 0.25);

  BipolarPercents bipolar(0.0, 0, 1);
  // The distance from the centre is squared and its side kept. For 0.75 the distance is 0.5 of the
  // half travel, squared 0.25, so the value is 0.5 + 0.25 / 2 = 0.625; 0.25 mirrors that to 0.375.
  for (auto [ratio, value] : {std::pair{0.75, 0.625}, {0.25, 0.375}, {0.5, 0.5}, {0.0, 0.0}, {1.0, 1.0}})
  {
    bipolar.SetRatio(ratio);
    EXPECT_DOUBLE_EQ(bipolar.GetValue(), value) << ratio;
  }
  bipolar.SetValue(0.625);
  EXPECT_DOUBLE_EQ(bipolar.GetRatio(), 0.75);

  SqrPercents sqr(0.0, 0, 1);
  sqr.SetRatio(0.5);
  EXPECT_EQ(sqr.GetValue(), 0.25);
  // ConvertRatio takes the root, from linear share to knob position. A negative share gives 0
  // here, where a plain square root would give NaN.
  EXPECT_EQ(sqr.ConvertRatio(-0.1), 0.0);

  // 0 and 1 of every curve, both ways.
  MValue* curves[] = {&power4, &power2, &bipolar, &sqr};
  // The logarithmic curve stays out of this loop because its upper end may miss by a rounding
  // error; it gets its own checks below.
  for (MValue* v : curves)
  {
    EXPECT_EQ(v->ConvertRatio(0), 0.0);
    EXPECT_EQ(v->ConvertRatio(1), 1.0);
    EXPECT_EQ(v->ConvertRatioBack(0), 0.0);
    EXPECT_EQ(v->ConvertRatioBack(1), 1.0);
  }
  LogFrequency log(20.0, 20, 20000);
  // Exactly 0, since the logarithm of the minimum is subtracted from itself; the other end goes
  // through a division and is compared loosely.
  EXPECT_EQ(log.ValueToRatio(20), 0.0);
  EXPECT_DOUBLE_EQ(log.ValueToRatio(20000), 1.0);
  EXPECT_DOUBLE_EQ(log.RatioToValue(0), 20.0);
  EXPECT_NEAR(log.RatioToValue(1), 20000.0, 1e-9);
  // The origin comes from the wrapped kind, not from the curve: plain percent starts at 0, the CO
  // kind at 0.5.
  EXPECT_EQ(bipolar.GetOrigin(), 0.0);
  MValueScalePower11T<MValuePercentsCO, 2> centred(0.5, 0, 1);
  EXPECT_EQ(centred.GetOrigin(), 0.5) << "a bipolar knob keeps its centre under the curve";
}

TEST(MValueScales, LogarithmicMidpointIsTheGeometricMean)
{
  // Python prints the mean as a hexadecimal float, so strtod gets back the same bits and no
  // decimal rounding enters the comparison.
  MPythonOracle oracle = MPythonOracle::Inline("import math\nprint(math.sqrt(20 * 20000).hex())");
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no oracle interpreter";
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::string answer = oracle.Output();
  double mean = std::strtod(answer.c_str(), nullptr);
  LogFrequency log(20.0, 20, 20000);
  log.SetRatio(0.5);
  EXPECT_NEAR(log.GetValue(), mean, mean * 1e-12);
  EXPECT_EQ(Text(log.GetText_()), "632.5 Hz");
  // Below the minimum the ratio is held at 0. Above the maximum it runs on: 40000 Hz gives
  // log(2000) / log(1000), about 1.1.
  EXPECT_EQ(log.ValueToRatio(10), 0.0);
  EXPECT_GT(log.ValueToRatio(40000), 1.0) << "no upper clamp";
  // SetRange has to renew the stored logarithms. With 100..10000 they are 2 and 4 in base ten, so
  // 1000 Hz lies at (3 - 2) / 2 = 0.5.
  log.SetRange(100, 10000);
  EXPECT_NEAR(log.ValueToRatio(1000), 0.5, 1e-15) << "after a range change the ratios follow the new logarithms";
  // The reported increment is still a share of the linear range, 9900 * 0.00025 = 2.475 Hz,
  // although the knob itself is logarithmic.
  EXPECT_DOUBLE_EQ(log.GetIncrement(), (10000 - 100) * 0.00025);
}

TEST(MValueScales, IncreaseMovesAlongTheKnob)
{
  // 0.0625 stands at knob position 0.5. Four steps of 0.00025 move it to 0.501, and the value
  // follows as 0.501 to the fourth power, about 0.0630.
  Power4Time power4(0.0625, 0, 1);
  power4.Increase(4);
  EXPECT_DOUBLE_EQ(power4.GetValue(), std::pow(0.5 + 4 * 0.00025, 4));
  // 10000 steps down would be -2.5 of the travel; the position has to stop at 0, because an even
  // power of a negative position would give a positive value again.
  power4.Increase(-10000);
  EXPECT_EQ(power4.GetValue(), 0.0);
  // 4000 counts cross any knob.
  LogFrequency log(20.0, 20, 20000);
  BipolarPercents bipolar(0.0, 0, 1);
  SqrPercents sqr(0.0, 0, 1);
  Power4Double2 double2(0.0, 0, 10);
  auto crosses = [](auto& knob) {
    // 4000 * 0.00025 is 1, the whole travel. The tolerance at the top grows with the maximum, so
    // that 20000 Hz and 1 s are judged alike.
    knob.Increase(4000);
    EXPECT_NEAR(knob.GetValue(), knob.GetMaximum(), 1e-9 * knob.GetMaximum());
    knob.Increase(-4000);
    EXPECT_NEAR(knob.GetValue(), knob.GetMinimum(), 1e-12);
  };
  crosses(power4);
  crosses(log);
  crosses(bipolar);
  crosses(sqr);
  crosses(double2);
}

TEST(MValueScales, EndTextsSwitchAtTheThreshold)
{
  MValueMinOffT<Power4Time> minOff(0.0, 0, 1);
  EXPECT_EQ(Text(minOff.GetText_()), "Off");
  minOff.SetValue(2e-10);
  EXPECT_EQ(Text(minOff.GetText_()), "0.000 ms") << "2e-10 above the minimum shows the unit text";
  // The threshold applies to the knob ratio itself. At ratio 2e-10 the fourth power gives a value
  // near 1.6e-39, far within 1e-10 of the minimum, and yet the number is shown.
  EXPECT_EQ(Text(minOff.GetRatioText(1e-10)), "Off");
  EXPECT_NE(Text(minOff.GetRatioText(2e-10)), "Off");

  MValueMaxOffT<LogFrequency> maxOff(20000.0, 20, 20000);
  EXPECT_EQ(Text(maxOff.GetText_()), "Off");
  EXPECT_EQ(Text(maxOff.GetRatioText(1 - 1e-10)), "Off");
  EXPECT_EQ(Text(maxOff.GetRatioText(1 - 2e-10)), "20.0 kHz");
  // This is 4e-6 Hz under the maximum: more than the threshold, so no "Off", but too little to
  // change the rounded number.
  maxOff.SetValue(20000 - 2e-10 * 20000);
  EXPECT_EQ(Text(maxOff.GetText_()), "20.0 kHz");

  // The three end words at the threshold: 1e-10 above the end shows the word, 2e-10 the number.
  MValueWidening widening(1.0, -1, 2);
  MValueMinAutoT<Power4Time> autoAtEnd(0.0);
  // The three kinds share this numeric base, so one loop can set and read them although their
  // wrappers differ.
  struct Case
  {
    MValueNumber<double, double, 0, 0>* Value;
    char const* Word;
  } ends[] = {{&minOff, "Off"}, {&widening, "Mono"}, {&autoAtEnd, "Auto"}};
  for (Case c : ends)
  {
    // The offset is added to the kind's own minimum, because widening starts at -1 and the two
    // times at 0.
    c.Value->SetValue(c.Value->GetMinimum() + 1e-10);
    EXPECT_EQ(Text(c.Value->GetText_()), c.Word);
    c.Value->SetValue(c.Value->GetMinimum() + 2e-10);
    EXPECT_NE(Text(c.Value->GetText_()), c.Word);
    EXPECT_EQ(Text(c.Value->GetRatioText(1e-10)), c.Word);
    EXPECT_NE(Text(c.Value->GetRatioText(2e-10)), c.Word);
  }

  MValueMinAutoT<Power4Time> autoTime(0.3);
  EXPECT_EQ(Text(autoTime.GetText_()), "300 ms");
  // One 0.00025 part of a range one second wide, the range this kind has when only a value is
  // given.
  EXPECT_EQ(autoTime.GetIncrement(), 0.00025);
  autoTime.SetValue(0);
  EXPECT_EQ(Text(autoTime.GetText_()), "Auto");
}

TEST(MValueScales, EndTextsReadBackAsTheEndTheyMark)
{
  MValueMinOffT<LogFrequency> minOff(1000.0, 20, 20000);
  // Spaces around the word and its case don't matter, in SetText_ as in ParseRatioText.
  EXPECT_TRUE(minOff.SetText_(" off "));
  EXPECT_EQ(minOff.GetValue(), 20.0);
  EXPECT_EQ(minOff.ParseRatioText("OFF"), 0.0);
  minOff.SetText_("1 kHz");
  EXPECT_DOUBLE_EQ(minOff.GetValue(), 1000) << "plain numbers read as before";

  MValueMaxOffT<LogFrequency> maxOff(1000.0, 20, 20000);
  EXPECT_TRUE(maxOff.SetText_("Off"));
  EXPECT_EQ(maxOff.GetValue(), 20000.0);
  EXPECT_DOUBLE_EQ(maxOff.ParseRatioText("off"), 1.0);

  MValueMinAutoT<Power4Time> autoTime(0.3);
  autoTime.SetText_("auto");
  EXPECT_EQ(autoTime.GetValue(), 0.0);
  // Only the kind's own end word is recognised. "Off" means nothing to the "Auto" kind and ends at
  // 0 merely because it holds no number.
  autoTime.SetText_("Off");
  EXPECT_EQ(autoTime.GetValue(), 0.0) << "another word reads by the unit's rule: no number is 0 ms";
  autoTime.SetText_("250");
  EXPECT_DOUBLE_EQ(autoTime.GetValue(), 0.25);
}

TEST(MValueScales, InvalidLogarithmicRangesKeepTheLastLogarithms)
{
#ifdef NDEBUG
  LogFrequency log(100.0, 20, 20000);
  double lmin = log.GetLogMinimum(), lmax = log.GetLogMaximum();
  // Zero has no logarithm, and the equal bounds further down would leave a zero width to divide
  // by. Both calls must leave the stored logarithms as they were.
  log.SetRange(0, 100);
  EXPECT_EQ(log.GetLogMinimum(), lmin);
  EXPECT_EQ(log.GetLogMaximum(), lmax);
  log.SetRange(500, 500);
  EXPECT_EQ(log.GetLogMaximum(), lmax);
  float ratios[3] = {0, 0.5f, 1};
  log.RatioToValueArray(ratios, 3);
  for (float r : ratios)
    EXPECT_TRUE(std::isfinite(r));
  // A NaN ratio must not reach the result either.
  EXPECT_TRUE(std::isfinite(log.RatioToValue(std::nan(""))));
#else
  // An assertion would end the whole test program, so the invalid ranges are tried only where
  // NDEBUG is set.
  GTEST_SKIP() << "debug builds assert";
#endif
}

namespace
{
  template<class V>
  void ExpectArraysEqualScalar(V const& value, char const* name)
  {
    std::vector<float> floats;
    std::vector<double> doubles;
    for (int i = 0; i <= 100; ++i)
    {
      floats.push_back(float(i / 100.0));
      // The double array gets the ratio already rounded to float, so that both arrays can be
      // compared with one scalar result.
      doubles.push_back(double(float(i / 100.0)));
    }
    // The arrays are converted in place and the ratios are lost, which is why the loop below
    // computes them again from i.
    value.RatioToValueArray(floats.data(), int(floats.size()));
    value.RatioToValueArray(doubles.data(), int(doubles.size()));
    for (int i = 0; i <= 100; ++i)
    {
      double scalar = value.RatioToValue(double(float(i / 100.0)));
      // The relative part covers large values, 0.08 Hz at 20000 Hz; the absolute part covers
      // results at or near 0.
      EXPECT_NEAR(floats[i], scalar, 4e-6 * std::fabs(scalar) + 1e-6) << name << " " << i;
      EXPECT_NEAR(doubles[i], scalar, 1e-12 * std::fabs(scalar) + 1e-15) << name << " " << i;
    }
  }
}

TEST(MValueScales, ArrayFormsEqualTheScalarResults)
{
  ExpectArraysEqualScalar(Power4Time(0.0, 0, 2), "power 4");
  // Minimums other than 0, here and in the next two lines, show that the array form adds the
  // offset as well as the width.
  ExpectArraysEqualScalar(Power2Time(0.0, 0.5, 2), "power 2");
  ExpectArraysEqualScalar(SqrPercents(0.0, -1, 1), "square root");
  ExpectArraysEqualScalar(BipolarPercents(0.0, -1, 1), "bipolar");
  ExpectArraysEqualScalar(LogFrequency(20.0, 20, 20000), "log");
  ExpectArraysEqualScalar(MValueMinOffT<Power4Time>(0.0, 0, 1), "min off over power 4");
}

TEST(MValueScales, ArrayFormsAllocateNothing)
{
  if (!MAllocationCounter::IsAvailable())
    GTEST_SKIP() << "no allocation hook";
  Power4Time power4(0.0, 0, 2);
  Power2Time power2(0.0, 0, 2);
  SqrPercents sqr(0.0, 0, 2);
  BipolarPercents bipolar(0.0, 0, 2);
  LogFrequency log(20.0, 20, 20000);
  std::vector<float> floats(512, 0.5f);
  std::vector<double> doubles(512, 0.5);
  // The counter starts after the knobs and vectors are built, so that their own memory isn't
  // counted.
  MAllocationCounter counter;
  power4.RatioToValueArray(floats.data(), 512);
  power2.RatioToValueArray(doubles.data(), 512);
  // The same buffer runs through several conversions and its contents soon mean nothing; only the
  // allocations matter here.
  sqr.ConvertRatioBackArray(floats.data(), 512);
  bipolar.RatioToValueArray(floats.data(), 512);
  log.RatioToValueArray(floats.data(), 512);
  log.RatioToValueArray(doubles.data(), 512);
  power4.SetRatio(0.25);
  log.SetRatio(0.5);
  EXPECT_EQ(counter.GetCount(), 0);
}
