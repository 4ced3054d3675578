// The multiband base on the grid's path: a multiband module of six ratio bands placed in the modular host, fed white
// noise on both buses at 48 kHz, its analog 24 dB/oct bands at ratio 0 summing to the main input through the splits'
// all-passes: the magnitude of the grid's response (a Welch estimate) is within 0.05 dB of the exported all-pass
// sections' (scipy), whose sosfreqz is flat; the side-chain does not leak into the output.

#include "modules/multiband/MultibandTestSupport.h"

#include "modular/MAudioPluginModular.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace
{
  using MultibandTest::Plugin;

  MAudioPlugin& MultibandCreator(MPluginCreateParams&)
  {
    return *new Plugin();
  }

  /// A grid of six lines whose registry holds the test multiband kind "MB" (two inputs, one output).
  class Grid : public MAudioPluginModular
  {
  public:
    Grid() : MAudioPluginModular(MPluginCreateParams("MultibandGrid", ""))
    {
      HostChannels = 2;
      LineCount = 6;
      descriptors.Add(new MPluginDescriptor(MStringT<60>("MB"), MStringT<60>(), MStringT<60>(), MStringT<60>("Tests"),
                                            MultibandCreator, 2, 1, 0));
      InitializePlugin();
      InputBuses = CurrentInputBuses = 2;
      OutputBuses = 1;
      HostSampleRate = 48000.0;
      Setup();
    }
    ~Grid() override { DestroyPlugin(); }
  };

  std::string Sections(MCrossoverGeneralized const& crossover)
  {
    std::ostringstream rows;
    rows.precision(17);
    rows << "[";
    for (int s = 0; s + 1 < crossover.GetBandCount(); ++s)
    {
      MMultiFilter<5> const& set = crossover.GetAllPass(s);
      for (int k = 0; k < set.Count; ++k)
      {
        MFilter const& f = set.Filters[k];
        rows << "[" << f.B0 << "," << f.B1 << "," << f.B2 << ",1," << -f.A1 << "," << -f.A2 << "],";
      }
    }
    rows << "]";
    return rows.str();
  }
} // namespace

TEST(MAudioPluginMBGrid, AnalogBandsAtRatioZeroSumFlatThroughTheGrid)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no Python oracle";
  Grid grid;
  MAudioPluginModular::MModularSubPlugin* slot = grid.PutPlugin(MVector2DT<int>(0, 4), *grid.GetPluginDescriptorByID(MStringT<60>("MB")), 0);
  ASSERT_NE(slot, nullptr);
  slot->InputIndex[0] = 0;
  slot->InputIndex[1] = 3;
  slot->InputSteal[1] = 1;
  grid.Setup();
  Plugin& mb = static_cast<Plugin&>(*slot->plugin);
  ASSERT_EQ(mb.BandCount, 3);
  ASSERT_EQ(mb.CurrentCrossoverType, MAudioPluginMB::MCrossoverType::Analog);
  ASSERT_EQ(mb.IIRCrossover.GetType(), MCrossoverGeneralizedType::Slope24);
  for (int i = 0; i < mb.GetBandPluginCount(); ++i)
  {
    mb.band(i).Ratio.SetEditedAndProcessing(0.0);
    mb.band(i).Ratio.SetPreviousValue(0.0);
  }

  int const block = 512;
  int const blocks = 128;
  std::mt19937 random(5);
  std::normal_distribution<float> noise(0.0f, 0.1f);
  std::vector<float> input;
  std::vector<float> output;
  std::vector<std::vector<float>> in(4, std::vector<float>(std::size_t(block)));
  std::vector<std::vector<float>> out(2, std::vector<float>(std::size_t(block)));
  float* inPointers[4] = {in[0].data(), in[1].data(), in[2].data(), in[3].data()};
  float* outPointers[2] = {out[0].data(), out[1].data()};
  for (int b = 0; b < blocks; ++b)
  {
    for (auto& channel : in)
      for (float& x : channel)
        x = noise(random);
    grid.ProcessBasicPlugin(inPointers, outPointers, block);
    input.insert(input.end(), in[0].begin(), in[0].end());
    output.insert(output.end(), out[0].begin(), out[0].end());
  }

  // The Welch estimate of a response with a delay is biased low where the group delay is long (the splits): the
  // grid's estimate is held against the same estimate of scipy's sosfilt through the exported sections, whose own
  // response (sosfreqz) must be flat.
  auto oracle = MPythonOracle::Inline(
      "import sys, numpy, scipy.signal\n"
      "x = numpy.fromfile(sys.argv[1], dtype='<f4').astype(float)\n"
      "y = numpy.fromfile(sys.argv[2], dtype='<f4').astype(float)\n"
      "sos = numpy.array(" + Sections(mb.IIRCrossover) + ")\n"
      "r = scipy.signal.sosfilt(sos, x)\n"
      "f, pxx = scipy.signal.welch(x, fs=48000, nperseg=4096)\n"
      "f, pxy = scipy.signal.csd(x, y, fs=48000, nperseg=4096)\n"
      "f, pxr = scipy.signal.csd(x, r, fs=48000, nperseg=4096)\n"
      "w, ref = scipy.signal.sosfreqz(sos, worN=f, fs=48000)\n"
      "band = (f >= 20) & (f <= 20000)\n"
      "d = 20 * numpy.log10(numpy.abs(pxy[band]) / numpy.abs(pxr[band]))\n"
      "print(float(numpy.max(numpy.abs(d))), float(numpy.max(numpy.abs(20 * numpy.log10(numpy.abs(ref[band]))))),\n"
      "      float(numpy.max(numpy.abs(y - r))))\n");
  oracle.FileArgument(MOracleFormat::RawBytes(input));
  oracle.FileArgument(MOracleFormat::RawBytes(output));
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::istringstream answer(oracle.Output());
  double deviation = 1.0;
  double reference = 1.0;
  double difference = 1.0;
  answer >> deviation >> reference >> difference;
  EXPECT_LT(deviation, 0.05) << oracle.Output();
  EXPECT_LT(reference, 1e-6) << "the exported sections are all-passes";
  // Sample by sample the output is the main input through the all-passes: nothing of the side-chain.
  EXPECT_LT(difference, 1e-4);
}
