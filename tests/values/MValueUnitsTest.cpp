// Unit value kinds: every text of the unit tables, the readings (with the display texts that read back as what they
// show), the time hooks, and the special kinds (ratio, powers of two, pitch, dry/wet, widening).
#include "values/MValueUnits.h"

#include "values/ValueTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>

namespace
{
  using MValueTesting::Text;

  template<class V>
  std::string TextOf(V& value, double v)
  {
    // SetValue limits to the range, so the object passed in needs a range that holds the samples;
    // otherwise the text of an end would be compared.
    value.SetValue(v);
    return Text(value.GetText_());
  }
}

TEST(MValueUnits, TextsOfTheUnitTables)
{
  MValuePercents percents;
  percents.SetRange(-10, 10);
  // One decimal from one percent on, two below it: 0.01 shows "1.0%" and 0.005 shows "0.50%".
  for (auto [v, text] : {std::pair{0.5, "50.0%"}, {0.005, "0.50%"}, {-0.25, "-25.0%"}, {0.0, "0.00%"},
                         {0.004, "0.40%"}, {0.01, "1.0%"}, {1.0, "100.0%"}})
    EXPECT_EQ(TextOf(percents, v), text) << v;

  MValueTimeMS time(0.0, 0, 10);
  // Smaller times get more decimals, and exactly 0 gets none. 12.5 ms is a tie and goes to the
  // even 12.
  for (auto [v, text] : {std::pair{5e-5, "0.050 ms"}, {5e-4, "0.50 ms"}, {5e-3, "5.0 ms"}, {1.25e-2, "12 ms"},
                         {2.5, "2500 ms"}, {0.0, "0 ms"}, {1.5, "1500 ms"}})
    EXPECT_EQ(TextOf(time, v), text) << v;

  MValueVolume volume(1.0, 0, 100);
  // The text is 20 * log10(v), so 0.5 gives -6.02. Zero has no logarithm and gets a word instead.
  for (auto [v, text] : {std::pair{1.0, "0.00 dB"}, {0.5, "-6.02 dB"}, {10.0, "20.0 dB"}, {0.0, "silence"}})
    EXPECT_EQ(TextOf(volume, v), text) << v;
  MValueVolumeSqr volumeSqr(1.0, 0, 1);
  // The squared kind counts double: 40 * log10(0.5) is about -12.04 dB.
  EXPECT_EQ(TextOf(volumeSqr, 0.5), "-12.0 dB");

  MValueFrequencyLinear linear(440.0, 0, 30000);
  for (auto [v, text] : {std::pair{440.0, "440.0 Hz"}, {1000.0, "1000 Hz"}, {20000.0, "20.0 kHz"},
                         {50.0, "50.00 Hz"}, {5.0, "5.000 Hz"}})
    EXPECT_EQ(TextOf(linear, v), text) << v;
  MValueFrequencyLog log;
  // This kind stores the base-ten logarithm of the frequency, not the frequency; the text converts
  // it back to Hz.
  EXPECT_EQ(TextOf(log, std::log10(20000.0)), "20.0 kHz");
  EXPECT_EQ(TextOf(log, std::log10(440.0)), "440.0 Hz");

  MValuePanorama pan;
  // The side follows the sign even when the percentage rounds to 0, so -0.004 is "0% left" and not
  // "center".
  for (auto [v, text] : {std::pair{0.0, "center"}, {1.0, "100% right"}, {-0.25, "25% left"}, {-0.004, "0% left"}})
    EXPECT_EQ(TextOf(pan, v), text) << v;

  MValueDegrees01 degrees(0.0, 0, 1);
  for (auto [v, text] : {std::pair{0.25, "90\u00B0 (25.0%)"}, {1.0, "360\u00B0 (100.0%)"}, {0.0, "0\u00B0 (0%)"}})
    EXPECT_EQ(TextOf(degrees, v), text) << v;

  MValuePitch pitch(0.0, -12, 12);
  // Values this close to 0 lose sign and decimals, so a rounding remnant doesn't show as "+0.00".
  for (auto [v, text] : {std::pair{1e-11, "0"}, {0.5, "+0.50"}, {-7.0, "-7.00"}})
    EXPECT_EQ(TextOf(pitch, v), text) << v;
  EXPECT_EQ(Text(pitch.GetRatioText(0.5)), "0");

  MValueGain gain(0.0, -24, 24);
  for (auto [v, text] : {std::pair{3.0, "+3.00 dB"}, {-6.0, "-6.00 dB"}, {0.0, "0.00 dB"}})
    EXPECT_EQ(TextOf(gain, v), text) << v;

  MValueDryWet dryWet(0.0, 0, 2);
  // Up to 1 the wet share grows while dry stays full; beyond 1 wet stays full and dry falls as 2 -
  // v, so 1.5 leaves 50% dry.
  for (auto [v, text] : {std::pair{0.0, "0% wet, 100% dry"}, {1.0, "100% wet, 100% dry"},
                         {1.5, "100% wet, 50% dry"}, {2.0, "100% wet, 0% dry"}, {0.333, "33% wet, 100% dry"}})
    EXPECT_EQ(TextOf(dryWet, v), text) << v;

  MValueRatioT<20> ratio(1.0, 0, 20);
  // Below 1 the sides swap and the text shows 2 - v: 0.5 becomes "1 : 1.50". The template argument
  // itself, 20, is shown as "Infinity".
  for (auto [v, text] : {std::pair{20.0, "Infinity"}, {4.0, "4.00 : 1"}, {1.0, "1.00 : 1"}, {0.5, "1 : 1.50"},
                         {0.0, "1 : 2.00"}})
    EXPECT_EQ(TextOf(ratio, v), text) << v;

  MValueIntPow2 power(0, 0, 30);
  // The value is an exponent: 10 shows 1024, and 30 shows the highest power of two that a 32-bit
  // int can hold.
  EXPECT_EQ(TextOf(power, 0), "1");
  EXPECT_EQ(TextOf(power, 10), "1024");
  EXPECT_EQ(Text(power.GetRatioText(1.0)), "1073741824");
  power.SetFormat("{0} samples");
  EXPECT_EQ(TextOf(power, 4), "16 samples");
}

TEST(MValueUnits, ReadingsOfTheUnitTables)
{
  MValuePercents percents;
  percents.SetText_("12,5");
  EXPECT_DOUBLE_EQ(percents.GetValue(), 0.125);

  MValueTimeMS time;
  EXPECT_TRUE(time.SetTime(0.5));
  EXPECT_EQ(time.GetValue(), 0.5);
  time.SetText_("250 ms");
  EXPECT_DOUBLE_EQ(time.GetValue(), 0.25);

  MValueFrequencyLinear linear;
  // A time sets the frequency 1 / t, so 0.002 s is 500 Hz. Time 0 has no frequency: the call
  // returns false and the value stays.
  EXPECT_TRUE(linear.SetTime(0.002));
  EXPECT_DOUBLE_EQ(linear.GetValue(), 500);
  EXPECT_FALSE(linear.SetTime(0));
  EXPECT_DOUBLE_EQ(linear.GetValue(), 500);
  linear.SetText_("1.5 kHz");
  EXPECT_DOUBLE_EQ(linear.GetValue(), 1500);
  EXPECT_EQ(linear.ParseRatioText("-5"), 0.0) << "0 or less gives the ratio of the minimum";

  MValueFrequencyLog log;
  double before = log.GetValue();
  // Zero and negative frequencies have no logarithm, so the text is refused and the old value
  // kept, while ParseRatioText falls back to ratio 0.
  EXPECT_FALSE(log.SetText_("0"));
  EXPECT_FALSE(log.SetText_("-100"));
  EXPECT_EQ(log.GetValue(), before);
  EXPECT_EQ(log.ParseRatioText("0"), 0.0);
  EXPECT_TRUE(log.SetText_("1 kHz"));
  EXPECT_DOUBLE_EQ(log.GetValue(), 3);
  // 1 / 0.01 s is 100 Hz, stored as 2. The 1e-10 s below would mean 1e10 Hz and is answered with
  // false.
  EXPECT_TRUE(log.SetTime(0.01));
  EXPECT_DOUBLE_EQ(log.GetValue(), 2);
  EXPECT_FALSE(log.SetTime(1e-10));

  MValueVolume volume(0.5, 0, 1);
  // -6 dB is 10 to the power of -6 / 20, about 0.501.
  volume.SetText_("-6");
  EXPECT_NEAR(volume.GetValue(), std::pow(10.0, -0.3), 1e-15);
  volume.SetText_("nonsense");
  EXPECT_DOUBLE_EQ(volume.GetValue(), 1) << "no number reads as 0 dB";

  MValueRatioT<20> ratio(1.0, -1, 20);
  // "1 : 3" reads as 2 - 3 = -1, the reverse of the display rule. Without the spaces, as in "1:3"
  // below, only the leading 1 is read.
  EXPECT_DOUBLE_EQ(ratio.RatioToValue(ratio.ParseRatioText("1 : 3")), -1);
  EXPECT_DOUBLE_EQ(ratio.RatioToValue(ratio.ParseRatioText("4 : 1")), 4);
  EXPECT_DOUBLE_EQ(ratio.RatioToValue(ratio.ParseRatioText("1:3")), 1);
  EXPECT_EQ(ratio.ParseRatioText("Infinity"), 1.0);
  ratio.SetText_("4 : 1");
  EXPECT_NEAR(ratio.GetValue(), 4, 1e-12);

  // The typed number is rounded down to a power of two: 1000 lies between 512 and 1024 and gives
  // 9. Zero and negative numbers give 0, and a number too large for int ends at 30.
  struct PowCase
  {
    char const* Text;
    int Exponent;
  } pows[] = {{"1000", 9}, {"1024", 10}, {"3", 1}, {"0", 0}, {"-8", 0}, {"4096", 12},
              {"99999999999999999999999999999", 30}};
  for (PowCase c : pows)
  {
    // The start at 5 is none of the expected exponents, so a text that was ignored would fail.
    MValueIntPow2 power(5, 0, 30);
    power.SetText_(c.Text);
    EXPECT_EQ(power.GetValue(), c.Exponent) << c.Text;
  }

  MValueDryWet dryWet(0.0, 0, 2);
  // A bare number is the position in percent over the range 0..2, so 150 means full wet with half
  // dry.
  dryWet.SetText_("150");
  EXPECT_DOUBLE_EQ(dryWet.GetValue(), 1.5);
}

TEST(MValueUnits, DisplayTextsReadBackAsWhatTheyShow)
{
  MValueVolume volume(0.5, 0, 1);
  // The word needs its own rule: as a text without a number it would read as 0 dB, which is full
  // volume.
  EXPECT_TRUE(volume.SetText_("silence"));
  EXPECT_EQ(volume.GetValue(), 0.0);
  EXPECT_EQ(volume.ParseRatioText("  SILENCE "), 0.0);
  MValueVolumeSqr volumeSqr(0.5, 0, 1);
  volumeSqr.SetText_("silence");
  EXPECT_EQ(volumeSqr.GetValue(), 0.0);

  MValuePanorama pan;
  // The word supplies the sign; a bare number, as in "50" below, counts as right.
  pan.SetText_("25% left");
  EXPECT_DOUBLE_EQ(pan.GetValue(), -0.25);
  pan.SetText_("50% right");
  EXPECT_DOUBLE_EQ(pan.GetValue(), 0.5);
  pan.SetText_("50");
  EXPECT_DOUBLE_EQ(pan.GetValue(), 0.5);
  pan.SetText_("center");
  EXPECT_EQ(pan.GetValue(), 0.0);

  // Every shown text of these kinds reads back to the value it shows.
  MValueDryWet dryWet(0.0, 0, 2);
  for (double v : {0.0, 0.25, 1.0, 1.5, 1.99, 2.0})
  {
    dryWet.SetValue(v);
    MStringT<60> shown = dryWet.GetText_();
    MValueDryWet back(1.0, 0, 2);
    back.SetText_(shown);
    // The text shows whole percents, so the reading may miss by half a percent, 0.005. For 1.99
    // the text is "100% wet, 1% dry", and the 1% has to be read from the dry side.
    EXPECT_NEAR(back.GetValue(), v, 0.005) << Text(shown);
  }
  for (double v : {-1.0, -0.5, 0.0, 0.37, 1.0})
  {
    pan.SetValue(v);
    MValuePanorama back;
    back.SetText_(pan.GetText_());
    EXPECT_NEAR(back.GetValue(), v, 0.005) << Text(pan.GetText_());
  }
}

TEST(MValueUnits, ConstructionOfTheKinds)
{
  MValueVolume volume;
  EXPECT_EQ(volume.GetValue(), 1.0);
  EXPECT_TRUE(volume.IsDefault());
  MValueTimeMS time;
  EXPECT_EQ(time.GetValue(), 1.0);
  EXPECT_EQ(time.GetMaximum(), 1.0);
  MValueFrequencyLinear linear;
  EXPECT_EQ(linear.GetValue(), 1000.0);
  EXPECT_EQ(linear.GetIncrement(), 1.0);
  EXPECT_EQ(linear.GetLargeIncrement(), 100.0);
  MValueFrequencyLog log;
  EXPECT_DOUBLE_EQ(log.GetMinimum(), std::log10(20.0));
  EXPECT_DOUBLE_EQ(log.GetValue(), std::log10(440.0));
  // A 0.00025 part of three decades, since the steps are taken in the stored logarithm.
  EXPECT_EQ(log.GetIncrement(), 0.00075);
  MValuePanorama pan;
  EXPECT_EQ(pan.GetOrigin(), 0.5);
  EXPECT_EQ(pan.GetMinimum(), -1.0);
  EXPECT_EQ(MValuePercentsCO().GetOrigin(), 0.5);
  EXPECT_EQ(MValueGainCO(0.0, -12, 12).GetOrigin(), 0.5);
  EXPECT_EQ(MValuePitch(0.0, -12, 12).GetOrigin(), 0.5);

  MValueWidening widening(1.0, -1, 2);
  // The origin is where 0 lies in the range: one unit above -1 in a width of three.
  EXPECT_DOUBLE_EQ(widening.GetOrigin(), 1.0 / 3);
  widening.SetValue(-1);
  EXPECT_EQ(Text(widening.GetText_()), "Mono");
  widening.SetValue(0.5);
  EXPECT_EQ(Text(widening.GetText_()), "50.0%");
  EXPECT_TRUE(widening.SetText_("mono"));
  EXPECT_EQ(widening.GetValue(), -1.0);
}

TEST(MValueUnits, PowersOfTwoKeepTheirExponentShiftDefined)
{
  // The range deliberately goes past both usable ends. Shifting by a negative count, or by the
  // full width of the type, is undefined, so the exponent is limited to 0..30 for display.
  MValueIntPow2 power(0, -5, 40);
  EXPECT_EQ(TextOf(power, 40), "1073741824") << "exponents beyond 30 show 2^30";
  EXPECT_EQ(TextOf(power, -3), "1");
  // Converting NaN to an integer is undefined as well; the text falls back to exponent 0.
  EXPECT_EQ(Text(power.GetRatioText(std::nan(""))), "1");
}
