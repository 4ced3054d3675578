// The multiband ratio module as its registry creator makes it: six basic ratio bands of which three are active at
// 200 and 2000 Hz, its own modulators and multi-parameters, the bands' parameters under "Band k"; and its sound: the
// analog split of both inputs, each band blended by its own ratio, against scipy's Linkwitz-Riley design.

#include "modules/ratio/MRatioPlugin.h"

#include "modules/ModuleTestSupport.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace
{
  using ModuleTest::Text;
  using Fixture = ModuleTest::Fixture<MRatioMBPlugin, MRatioMBPluginInterface>;

  bool HasParameter(MAudioPlugin& p, std::string const& name)
  {
    for (int i = 0; i < p.GetAutomationCount(); ++i)
      if (Text(p.GetParameterID(i)) == name)
        return true;
    return false;
  }
} // namespace

TEST(MRatioMBPlugin, CreatedDirectlyWithSixRatioBandsOfWhichThreeSplitAt200And2000Hz)
{
  Fixture f;
  MRatioMBPlugin& p = f.plugin;
  EXPECT_EQ(Text(p.GetPluginID()), "MRatioMB");
  EXPECT_FALSE(p.HasStructureFlag(MAudioPlugin::Basic)) << "no basic build";
  EXPECT_FALSE(p.IsSubPlugin());
  EXPECT_EQ(p.InputBuses, 2);
  EXPECT_EQ(p.CurrentInputBuses, 2);
  EXPECT_EQ(p.OutputBuses, 1);
  EXPECT_EQ(p.LFOCount, 4);
  EXPECT_EQ(p.LFOs.GetCount(), 4);
  EXPECT_EQ(p.MultiParameterCount, 64);
  EXPECT_EQ(p.MultiParameters.GetCount(), 64);
  EXPECT_NE(p.HostingFlags & MAudioPlugin::FullPlugin, 0u);
  EXPECT_EQ(p.FeatureSwitches & MAudioPlugin::HostOversamplingParameters, 0u);

  ASSERT_EQ(p.GetBandPluginCount(), 6);
  EXPECT_EQ(p.BandCount, 3);
  EXPECT_NEAR(std::pow(10.0, p.BandLimits.GetItem(0).GetProcessingValue()), 200.0, 1e-6);
  EXPECT_NEAR(std::pow(10.0, p.BandLimits.GetItem(1).GetProcessingValue()), 2000.0, 1e-6);
  for (int i = 0; i < 6; ++i)
  {
    auto* band = dynamic_cast<MRatioPluginBasic*>(&p.GetBandPlugin(i));
    ASSERT_NE(band, nullptr) << i;
    EXPECT_TRUE(band->HasStructureFlag(MAudioPlugin::Basic)) << i;
    EXPECT_EQ(band->Parent, &p) << i;
    EXPECT_EQ(band->InputBuses, 2) << i;
    // A band makes no modulators or multi-parameters of its own.
    EXPECT_EQ(band->MultiParameters.GetCount(), 0) << i;
    EXPECT_EQ(band->LFOs.GetCount(), 0) << i;
    EXPECT_DOUBLE_EQ(band->Ratio.GetParameterEdited(), 0.5) << i;
    EXPECT_EQ(band->Blender.Mode, MRatioBlender::ConstantPower) << i;
    EXPECT_EQ(Text(band->Mode.GetParameterValueText()), "Constant power") << i;
    // Each band's ratio is a host parameter of the module under its band.
    std::string const prefix = "Band " + std::to_string(i + 1) + " - ";
    for (char const* name : {"Ratio", "Gain", "Volume", "Mode"})
      EXPECT_TRUE(HasParameter(p, prefix + name)) << prefix + name;
  }
}

// White noise on the main input and an independent one on the side-chain, three bands at the ratios 0, 1 and 0.25
// (constant power): the output is, per band, cos(r·π/2) × the main band + sin(r·π/2) × the side band, the bands
// being scipy's fourth-order Linkwitz-Riley splits (Butterworth squared) at 200 and 2000 Hz with the low band passed
// through the upper split's all-pass.
TEST(MRatioMBPlugin, EachBandBlendsItsTwoInputsByItsOwnRatio)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no Python oracle";
  Fixture f;
  MRatioMBPlugin& p = f.plugin;
  p.HostSampleRate = 48000.0;
  p.HostChannels = 2;
  p.Setup();
  ASSERT_EQ(p.BandCount, 3);
  ASSERT_EQ(p.CurrentCrossoverType, MAudioPluginMB::MCrossoverType::Analog);
  ASSERT_EQ(p.IIRCrossover.GetType(), MCrossoverGeneralizedType::Slope24);
  double const ratios[3] = {0.0, 1.0, 0.25};
  for (int i = 0; i < 3; ++i)
    Fixture::Hold(p.GetRatioBand(i).Ratio, ratios[i]);
  // The block preparation the core runs before each block: the ratio bands take a side-chain, so it is split too.
  p.PreProcessAudioInitial(512);
  ASSERT_TRUE(p.SplitSideChain);

  int const block = 512;
  int const blocks = 64;
  std::mt19937 random(11);
  std::normal_distribution<float> noise(0.0f, 0.1f);
  std::vector<float> mainIn, sideIn, output;
  std::vector<std::vector<float>> in(4, std::vector<float>(std::size_t(block)));
  std::vector<std::vector<float>> out(2, std::vector<float>(std::size_t(block)));
  float* inPointers[4] = {in[0].data(), in[1].data(), in[2].data(), in[3].data()};
  float* outPointers[2] = {out[0].data(), out[1].data()};
  for (int b = 0; b < blocks; ++b)
  {
    for (int k = 0; k < block; ++k)
    {
      in[0][std::size_t(k)] = in[1][std::size_t(k)] = noise(random);
      in[2][std::size_t(k)] = in[3][std::size_t(k)] = noise(random);
    }
    p.ProcessBasicPlugin(inPointers, outPointers, block);
    mainIn.insert(mainIn.end(), in[0].begin(), in[0].end());
    sideIn.insert(sideIn.end(), in[2].begin(), in[2].end());
    output.insert(output.end(), out[0].begin(), out[0].end());
    for (int k = 0; k < block; ++k)
      ASSERT_EQ(out[0][std::size_t(k)], out[1][std::size_t(k)]) << "both channels alike";
  }

  std::ostringstream r;
  r.precision(17);
  r << "[" << ratios[0] << "," << ratios[1] << "," << ratios[2] << "]";
  auto oracle = MPythonOracle::Inline(
      "import sys, numpy, scipy.signal as s\n"
      "x = numpy.fromfile(sys.argv[1], dtype='<f4').astype(float)\n"
      "c = numpy.fromfile(sys.argv[2], dtype='<f4').astype(float)\n"
      "y = numpy.fromfile(sys.argv[3], dtype='<f4').astype(float)\n"
      "fs = 48000.0\n"
      "def lr(f, kind):\n"
      "    b = s.butter(2, f, kind, fs=fs, output='sos')\n"
      "    return numpy.vstack([b, b])\n"
      "lp0, hp0, lp1, hp1 = lr(200, 'low'), lr(200, 'high'), lr(2000, 'low'), lr(2000, 'high')\n"
      "def band(v, k):\n"
      "    if k == 0:\n"
      "        l = s.sosfilt(lp0, v)\n"
      "        return s.sosfilt(lp1, l) + s.sosfilt(hp1, l)\n"
      "    h = s.sosfilt(hp0, v)\n"
      "    return s.sosfilt(lp1 if k == 1 else hp1, h)\n"
      "ratios = " + r.str() + "\n"
      "ref = sum(numpy.cos(q * numpy.pi / 2) * band(x, k) + numpy.sin(q * numpy.pi / 2) * band(c, k)\n"
      "          for k, q in enumerate(ratios))\n"
      "print(float(numpy.max(numpy.abs(y - ref))), float(numpy.sqrt(numpy.mean(ref ** 2))))\n");
  oracle.FileArgument(MOracleFormat::RawBytes(mainIn));
  oracle.FileArgument(MOracleFormat::RawBytes(sideIn));
  oracle.FileArgument(MOracleFormat::RawBytes(output));
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::istringstream answer(oracle.Output());
  double difference = 1.0;
  double level = 0.0;
  answer >> difference >> level;
  EXPECT_GT(level, 0.05) << oracle.Output();
  EXPECT_LT(difference, 1e-4) << oracle.Output();
}
