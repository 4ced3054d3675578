// The start-up values the GUI relies on, against Python: the equalizer's frequency limits are the logarithms of
// 20 Hz and 20 kHz to the last bit, the global generator's clock seed is the low 32 bits of the milliseconds
// since 2001-01-01 00:00:00 UTC, and the equalizer's band colours are their HSV colours.
#include "audio/equalizer/MEqualizerBase.h"
#include "audio/generators/MADSR.h"
#include "gui/MControl.h"
#include "kernel/system/MRandom.h"
#include "platform/clock/MPlatformClock.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

namespace
{
  std::string Repr(double x)
  {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", x);
    return text;
  }
}

TEST(MGuiStartupValues, EqualizerFrequencyLimitsAreTheLogarithmsOfTheAudibleRange)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no Python oracle";
  MPythonOracle oracle = MPythonOracle::Inline(
      "import math, sys\n"
      "lo, hi = float(sys.argv[1]), float(sys.argv[2])\n"
      "print(repr(math.log10(20)), repr(math.log10(20000)), repr(math.log10(6)))\n"
      "print(lo == math.log10(20), hi == math.log10(20000))\n"
      "print(abs(10 ** lo - 20) <= 4 * 20 * 2.0 ** -52, abs(10 ** hi - 20000) <= 4 * 20000 * 2.0 ** -52)\n");
  oracle.Argument(Repr(MEqualizerBase::MINEQFREQUENCYLOG)).Argument(Repr(MEqualizerBase::MAXEQFREQUENCYLOG));
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  EXPECT_EQ(oracle.Output(), "1.3010299956639813 4.301029995663981 0.7781512503836436\nTrue True\nTrue True\n");
}

TEST(MGuiStartupValues, TheClockSeedKeepsTheLow32BitsOfMillisecondsSince2001)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no Python oracle";
  // 2026-12-20 06:00:00.123 UTC, and a moment whose millisecond count passes 2^32 by a little.
  for (std::string const stamp : {"2026-12-20T06:00:00.123000", "2001-02-19T17:02:47.299000"})
  {
    SCOPED_TRACE(stamp);
    MPythonOracle oracle = MPythonOracle::Inline(
        "import datetime, sys\n"
        "t = datetime.datetime.fromisoformat(sys.argv[1]).replace(tzinfo=datetime.timezone.utc)\n"
        "ref = datetime.datetime(2001, 1, 1, tzinfo=datetime.timezone.utc)\n"
        "d = t - ref\n"
        "ms = (d.days * 86400 + d.seconds) * 1000 + d.microseconds // 1000\n"
        "print(repr((d.days * 86400 + d.seconds) + d.microseconds / 1e6), ms & 0xFFFFFFFF)\n");
    oracle.Argument(stamp);
    ASSERT_TRUE(oracle.Run()) << oracle.Error();
    double seconds = 0;
    unsigned long long expected = 0;
    ASSERT_EQ(std::sscanf(oracle.Output().c_str(), "%lf %llu", &seconds, &expected), 2) << oracle.Output();
    // The clock keeps the moment to well under a millisecond; half a millisecond more keeps the truncation exact.
    MPlatform::MTestClock clock(seconds + 0.0005);
    EXPECT_EQ(MRand::ClockSeed(), expected);
  }
}

// The ten equalizer band colours are the byte HSV colours of the hues 192 down by 32 to 32, then 255 (not 0), 224,
// 192 and 160, at saturation 255 and values alternating 120 and 60: ours beside Python's HSV written from the byte
// formula.
TEST(MGuiStartupValues, EqualizerBandColoursAreTheirHsvColours)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no Python oracle";
  int const hues[10] = {192, 160, 128, 96, 64, 32, 255, 224, 192, 160};
  std::string ours;
  for (int band = 0; band < 10; ++band)
  {
    MColor made(0xFF, 0xFF, 0xFF, 0xFF);
    made.SetHSV(static_cast<unsigned char>(hues[band]), 255, static_cast<unsigned char>(band % 2 ? 60 : 120));
    made.A = 255;
    MColor const& kept = MEqualizerBase::MEqualizerBandColors[band];
    EXPECT_EQ(made, kept) << band;
    ours += std::to_string(kept.R) + "," + std::to_string(kept.G) + "," + std::to_string(kept.B) + "," +
            std::to_string(kept.A) + "\n";
  }
  MPythonOracle oracle = MPythonOracle::Inline(R"(
def rgb(h, s, v):
    if s == 0:
        return v, v, v
    h6 = h * 6
    sector, f, v1, s1 = h6 >> 8, h6 & 255, v + 1, s + 1
    p = ((255 - s) * v1) >> 8
    if sector % 2 == 0:
        t = ((255 - (((255 - f) * s1) >> 8)) * v1) >> 8
        return {0: (v, t, p), 2: (p, v, t), 4: (t, p, v)}[sector]
    q = ((255 - ((s1 * f) >> 8)) * v1) >> 8
    return {1: (q, v, p), 3: (p, q, v), 5: (v, p, q)}[sector]
hues = [192 - 32 * i for i in range(6)] + [255, 224, 192, 160]
for band, hue in enumerate(hues):
    print('%d,%d,%d,255' % rgb(hue, 255, 60 if band % 2 else 120))
)");
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  EXPECT_EQ(oracle.Output(), ours);
}

// The ADSR's tremolo rates are logarithms: 0.01 to 100 Hz, 6 Hz by default (Python's log10(6) to the last bit); the
// documentation generator's three lists start empty.
TEST(MGuiStartupValues, TremoloRatesAndDocumentationLists)
{
  EXPECT_EQ(MADSR::MinTremoloRate, -2.0);
  EXPECT_EQ(MADSR::MaxTremoloRate, 2.0);
  EXPECT_EQ(MControl::DocumentationFilesPre.GetCount(), 0);
  EXPECT_EQ(MControl::DocumentationFiles.GetCount(), 0);
  EXPECT_EQ(MControl::DocumentationFilesPost.GetCount(), 0);
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no Python oracle";
  MPythonOracle oracle = MPythonOracle::Inline("import math, sys\nprint(float(sys.argv[1]) == math.log10(6))\n");
  oracle.Argument(Repr(MADSR::DefTremoloRate));
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  EXPECT_EQ(oracle.Output(), "True\n");
}
