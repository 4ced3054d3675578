#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <sstream>

#include "audio/equalizer/MEqualizerBase.h"
#include "audio/spectral/MFA.h"
#include "audio/filters/MFilter.h"
#include "audio/generators/MFloatINT32.h"
#include "audio/scratch/MTemp.h"
#include "audio/types/MColor.h"
#include "gui/bitmaps/MBitmap.h"
#include "kernel/events/MEvent.h"
#include "runtime/MGlobals.h"
#include "runtime/MModule.h"
#include "kernel/system/MRandom.h"
#include "support/MPythonOracle.h"

// Python computes the constants from their definitions and packs them with struct, so the bits are checked
// against an outside formatter rather than against our own literals.
TEST(LoadTimeConstants, EqualizerLimitsAndMiddleFrequencyHaveTheirBits)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "oracle python not configured";
  MPythonOracle oracle = MPythonOracle::Inline(
    "import math, struct\n"
    "def bits(x): return struct.unpack('<Q', struct.pack('<d', x))[0]\n"
    "lo, hi = math.log10(20), math.log10(20000)\n"
    "print('%x %x %x %x' % (bits(lo), bits(hi), bits(math.exp(math.log(10) * ((lo + hi) / 2))), bits(math.sqrt(20 * 20000))))\n");
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::istringstream answer(oracle.Output());
  std::string minLog, maxLog, middle, sqrtMiddle;
  answer >> minLog >> maxLog >> middle >> sqrtMiddle;

  EXPECT_EQ(minLog, "3ff4d104d427de80");
  EXPECT_EQ(MOracleFormat::BitsHex(MEqualizerBase::MINEQFREQUENCYLOG), minLog);
  EXPECT_EQ(MOracleFormat::BitsHex(MEqualizerBase::MAXEQFREQUENCYLOG), maxLog);
  // The stored middle is exp(ln 10 * the mean of the logs), which differs from the correctly rounded square root.
  EXPECT_EQ(MOracleFormat::BitsHex(MFA::MiddleFrequency), middle);
  EXPECT_EQ(MOracleFormat::BitsHex(MFA::MiddleFrequency), "4083c3a4edfa975e");
  EXPECT_NE(sqrtMiddle, middle);
}

TEST(LoadTimeConstants, BandColoursAreTheirHsvColours)
{
  unsigned char const hues[10] = {
    static_cast<unsigned char>(-64), static_cast<unsigned char>(-96), static_cast<unsigned char>(-128),
    static_cast<unsigned char>(-160), static_cast<unsigned char>(-192), static_cast<unsigned char>(-224),
    255, 224, 192, 160};
  for (int i = 0; i < 10; ++i)
  {
    MColor expected(0, 0, 0, 255);
    expected.SetHSV(hues[i], 255, i % 2 == 0 ? 120 : 60);
    EXPECT_EQ(MEqualizerBase::MEqualizerBandColors[i], expected) << "band " << i;
  }
  EXPECT_EQ(MEqualizerBase::MEqualizerBandColors[0], MColor(60, 0, 120));
  EXPECT_EQ(MEqualizerBase::MEqualizerBandColors[9], MColor(0, 15, 60));
}

TEST(LoadTimeConstants, GlobalRandomIsSeededFromTheClockOnce)
{
  // The seed is milliseconds since the reference date, low 32 bits; it was set at load, so it lies within the
  // test run's past and fits 32 bits.
  std::uint64_t const seed = MRand::Global.GetState();
  EXPECT_LE(seed, 0xFFFFFFFFull);
  std::uint64_t const now = MRand::ClockSeed();
  EXPECT_LT((now - seed) & 0xFFFFFFFFull, 600000u) << "seeded more than ten minutes before the test";

  // The recurrence of the 48-bit generator, draw by draw from a known state.
  MRand generator(0x1234ABCD330Eull);
  std::uint64_t state = 0x1234ABCD330Eull;
  for (int i = 0; i < 4; ++i)
  {
    state = (state * 0x5DEECE66Dull + 11) & 0xFFFFFFFFFFFFull;
    EXPECT_EQ(generator.Next(), static_cast<unsigned int>(state >> 16));
  }
}

TEST(LoadTimeState, KernelObjectsExistEmptyBeforeTheFirstModule)
{
  EXPECT_EQ(MGetModuleCount(), 0);
  EXPECT_EQ(MEventProcessor::Global.GetQueuedCount(), 0);
  // The audio unit's scratch pipelines hold no block until something asks for one.
  for (MTemp::MPipeline& pipeline : MTemp::Pipelines)
    EXPECT_EQ(pipeline.GetFreeCount(), 0);
  EXPECT_EQ(MTemp::PipelineUnlimited.GetFreeCount(), 0);
  // The filter icons exist, empty, for the editors to fill.
  for (MBitmap const& image : MFilterType::Images)
    EXPECT_FALSE(image.HasPixels());
  for (MBitmap const& image : MFilterSVFType::Images)
    EXPECT_FALSE(image.HasPixels());
  EXPECT_EQ(std::size(MFilterType::Images), 12u);
  EXPECT_EQ(std::size(MFilterSVFType::Images), 5u);
}

TEST(LoadTimeConstants, FixedPointFractions)
{
  EXPECT_EQ(MFloatINT32::C0, 0u);
  EXPECT_EQ(MFloatINT32::C05, 0x7FFFFFFFu);
  EXPECT_EQ(MFloatINT32::C1, 0xFFFFFFFFu);
}
