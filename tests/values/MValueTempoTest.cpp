// The tempo value under its "Off" end and fourth-power knob: texts at and just above the minimum, the knob's middle,
// SetTime's one-second floor and clamp, Increase at the ends, the empty range, and the array forms.
#include "values/MValueTempo.h"

#include "values/ValueTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
  using MValueTesting::Text;

  // The storage carries the starting value, which also becomes the default; the range follows as
  // separate arguments.
  MTempoValue ArpTempo() { return MTempoValue(MTempoValue::Storage(10.0), 10, 3200); }
}

TEST(MValueTempo, OffAtTheMinimumAndNumbersAboveIt)
{
  MTempoValue tempo = ArpTempo();
  EXPECT_EQ(tempo.GetValue(), 10.0);
  EXPECT_EQ(tempo.GetDefaultValue(), 10.0);
  // The steps are shares of the linear width: 0.7975 bpm for the small one and 7.975 for the large
  // one.
  EXPECT_DOUBLE_EQ(tempo.GetIncrement(), 3190 * 0.00025);
  EXPECT_DOUBLE_EQ(tempo.GetLargeIncrement(), 3190 * 0.0025);
  EXPECT_EQ(Text(tempo.GetText_()), "Off");
  // Half the threshold above 10 still counts as the end, so "Off" doesn't need an exact match with
  // the minimum.
  tempo.SetValue(10 + 0.5e-10);
  EXPECT_EQ(Text(tempo.GetText_()), "Off") << "within 1e-10 of the minimum";
  tempo.SetValue(120);
  EXPECT_EQ(Text(tempo.GetText_()), "120.0000 bpm");
  EXPECT_EQ(Text(tempo.GetRatioText(0)), "Off");
  EXPECT_EQ(Text(tempo.GetRatioText(1e-10)), "Off");
  EXPECT_EQ(Text(tempo.GetRatioText(1)), "3200.0000 bpm");

  // Half travel: 10 + 0.5⁴ × 3190.
  EXPECT_EQ(tempo.RatioToValue(0.5), 209.375);
  EXPECT_EQ(Text(tempo.GetRatioText(0.5)), "209.3750 bpm");
  tempo.SetRatio(0.5);
  EXPECT_EQ(tempo.GetValue(), 209.375);
  EXPECT_DOUBLE_EQ(tempo.GetRatio(), 0.5);
  tempo.SetValue(120);
  // The way back takes the fourth root of the linear share: 110 / 3190 is about 0.0345, which
  // stands at about 0.43 of the travel.
  EXPECT_NEAR(tempo.GetRatio(), std::pow(110.0 / 3190, 0.25), 1e-15);
  EXPECT_NEAR(tempo.GetRatio(), 0.43, 0.01);

  // "Off" typed reads as the minimum.
  EXPECT_TRUE(tempo.SetText_("off"));
  EXPECT_EQ(tempo.GetValue(), 10.0);
  EXPECT_TRUE(tempo.SetText_("140"));
  EXPECT_EQ(tempo.GetValue(), 140.0);
}

TEST(MValueTempo, SetTimeTakesABeatOfAtLeastOneSecond)
{
  MTempoValue tempo(MTempoValue::Storage(100.0), 1, 3200);
  struct Case
  {
    // The tempo is 60 divided by the time, with times under one second, and NaN, taken as one
    // second. 2 s gives 30 bpm; 100 s gives 0.6 and is raised to the minimum 1.
    double seconds, tempo;
  } const cases[] = {{0.5, 60}, {2, 30}, {1, 60}, {0, 60}, {-3, 60}, {NAN, 60}, {100, 1}};
  for (Case c : cases)
  {
    // The flag is cleared in each round because several rows in a row give 60: SetTime must return
    // true and set the flag even when the number stays the same.
    tempo.SetChanged(false);
    EXPECT_TRUE(tempo.SetTime(c.seconds));
    EXPECT_EQ(tempo.GetValue(), c.tempo) << c.seconds;
    EXPECT_TRUE(tempo.GetChanged());
  }
  MTempoValue arp = ArpTempo();
  arp.SetValue(100);
  EXPECT_TRUE(arp.SetTime(10));
  EXPECT_EQ(arp.GetValue(), 10.0) << "6 bpm clamped to the minimum";
  EXPECT_EQ(Text(arp.GetText_()), "Off");
}

TEST(MValueTempo, IncreaseAlongTheKnobAndTheEmptyRange)
{
  MTempoValue tempo = ArpTempo();
  EXPECT_FALSE(tempo.Increase(-1));
  EXPECT_EQ(tempo.GetValue(), 10.0);
  EXPECT_TRUE(tempo.Increase(4000));
  EXPECT_EQ(tempo.GetValue(), 3200.0);
  EXPECT_FALSE(tempo.Increase(1));
  // From the top, 2000 steps are half the travel, which lands on the middle value again.
  EXPECT_TRUE(tempo.Increase(-2000));
  EXPECT_DOUBLE_EQ(tempo.GetValue(), 209.375);

  MTempoValue empty(MTempoValue::Storage(50.0), 50, 50);
  // An empty range has no width to take a share of, so fixed steps of 1 and 10 stand in, and
  // Increase still can't move the value.
  EXPECT_EQ(empty.GetIncrement(), 1.0);
  EXPECT_EQ(empty.GetLargeIncrement(), 10.0);
  EXPECT_FALSE(empty.Increase(10));
  EXPECT_EQ(empty.GetValue(), 50.0);

  MTempoValue clamped(MTempoValue::Storage(5000.0), 10, 3200);
  EXPECT_EQ(clamped.GetValue(), 3200.0);
  EXPECT_EQ(clamped.GetDefaultValue(), 5000.0) << "the default is the storage's number as given";
}

TEST(MValueTempo, ArrayFormsEqualTheScalarOnes)
{
  MTempoValue tempo = ArpTempo();
  // 203 is no multiple of 4 or 8, so a loop that works in blocks also has to handle a remainder.
  std::vector<float> floats(203);
  std::vector<double> doubles(203);
  for (size_t i = 0; i < floats.size(); ++i)
  {
    doubles[i] = double(i) / 202;
    floats[i] = float(doubles[i]);
  }
  std::vector<float> f = floats;
  std::vector<double> d = doubles;
  tempo.ConvertRatioBackArray(f.data(), int(f.size()));
  tempo.ConvertRatioBackArray(d.data(), int(d.size()));
  for (size_t i = 0; i < f.size(); ++i)
  {
    float const x = floats[i];
    // The comparison is exact, so the float form must square twice in single precision; a pow call
    // or another order of multiplication could differ in the last bit.
    EXPECT_EQ(f[i], (x * x) * (x * x)) << i;
    EXPECT_EQ(d[i], tempo.ConvertRatioBack(doubles[i])) << i;
  }
  EXPECT_EQ(tempo.ConvertRatio(0.0625), 0.5);
}
