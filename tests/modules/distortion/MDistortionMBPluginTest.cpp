// The multiband distortion module as its registry creator makes it: six basic distortion bands of which one is
// active, its own modulators and multi-parameters, the bands' parameters under "Band k"; its sound: one band is the
// distortion module itself, and split bands are scipy's Linkwitz-Riley bands each through its own chain (output
// gains, the sine and square destroyers, numpy's curves); the bands' settings in the stored state; no allocation per
// block with six bands and every panel on.

#include "data/xml/MXmlItem.h"
#include "data/xml/MXmlStore.h"
#include "modules/ModuleTestSupport.h"
#include "modules/distortion/MDistortionPlugin.h"
#include "support/MAllocationCounter.h"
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
  using Fixture = ModuleTest::Fixture<MDistortionMBPlugin, MDistortionMBPluginInterface>;

  template<class P>
  void Hold(P& p, double value)
  {
    Fixture::Hold(p, value);
  }

  bool HasParameter(MAudioPlugin& p, std::string const& name)
  {
    for (int i = 0; i < p.GetAutomationCount(); ++i)
      if (Text(p.GetParameterID(i)) == name)
        return true;
    return false;
  }

  /// Gate, amp simulator, destroyer and equalizer off: the band is its output gain.
  void Bare(MDistortionPlugin& d)
  {
    Hold(d.GateThreshold, -120.0);
    d.AmpSimulator.SetState(0);
    d.Destroyer.SetState(0);
    d.Equalizer.SetState(0);
  }

  /// The module at 48 kHz on two channels with `bands` active bands at the base's layout for that count.
  void Prepare(MDistortionMBPlugin& p, int bands)
  {
    p.HostSampleRate = 48000.0;
    p.HostChannels = 2;
    p.HostMaxBlockSize = 512;
    p.CreateDefaultBands(bands, false);
    p.Setup();
    for (int i = 0; i < p.GetBandPluginCount(); ++i)
      p.GetDistortionBand(i).AnyChangeNotify();
    p.PreProcessAudioInitial(512);
  }

  /// Blocks of independent noise on both channels through `p`; the inputs and outputs of channel 0 appended.
  void Render(MAudioPlugin& p, int blocks, int block, unsigned seed, std::vector<float>& input,
              std::vector<float>& output, float level = 0.2f)
  {
    std::mt19937 random(seed);
    std::normal_distribution<float> noise(0.0f, level);
    std::vector<std::vector<float>> in(4, std::vector<float>(std::size_t(block)));
    std::vector<std::vector<float>> out(2, std::vector<float>(std::size_t(block)));
    float* inPointers[4] = {in[0].data(), in[1].data(), in[2].data(), in[3].data()};
    float* outPointers[2] = {out[0].data(), out[1].data()};
    for (int b = 0; b < blocks; ++b)
    {
      for (int k = 0; k < block; ++k)
      {
        in[0][std::size_t(k)] = noise(random);
        in[1][std::size_t(k)] = noise(random);
        in[2][std::size_t(k)] = in[3][std::size_t(k)] = 0.0f;
      }
      p.ProcessBasicPlugin(inPointers, outPointers, block);
      input.insert(input.end(), in[0].begin(), in[0].end());
      output.insert(output.end(), out[0].begin(), out[0].end());
    }
  }
} // namespace

TEST(MDistortionMBPlugin, CreatedDirectlyWithSixDistortionBandsOfWhichOneIsActive)
{
  Fixture f;
  MDistortionMBPlugin& p = f.plugin;
  EXPECT_EQ(Text(p.GetPluginID()), "MDistortionMB");
  EXPECT_EQ(Text(p.GetDescription()), "Distortion");
  EXPECT_EQ(Text(p.GetFurtherName(0)), "MDistortionMB");
  EXPECT_EQ(Text(p.GetFurtherName(1)), "MMultiBandDistortion");
  EXPECT_EQ(Text(p.GetFurtherName(2)), "MMultiBandDistortion");
  EXPECT_FALSE(p.HasStructureFlag(MAudioPlugin::Basic)) << "no basic build";
  EXPECT_FALSE(p.IsSubPlugin());
  EXPECT_EQ(p.InputBuses, 2);
  EXPECT_EQ(p.OutputBuses, 1);
  EXPECT_EQ(p.LFOCount, 4);
  EXPECT_EQ(p.LFOs.GetCount(), 4);
  EXPECT_EQ(p.MultiParameterCount, 64);
  EXPECT_EQ(p.MultiParameters.GetCount(), 64);
  // The base's mix and gain parts stay, with the module's own bit beside them.
  for (std::uint16_t bit : {MAudioPluginMB::HasDryWet, MAudioPluginMB::HasInputGain, MAudioPluginMB::HasOutputGain,
                            MAudioPluginMB::MasterSwitch, MDistortionMBPlugin::DistortionFeatureBit})
  {
    EXPECT_TRUE(p.HasFeature(bit)) << bit;
  }
  for (char const* name : {"Dry/Wet", "Input gain", "Output gain", "Crossover type"})
  {
    EXPECT_TRUE(HasParameter(p, name)) << name;
  }

  ASSERT_EQ(p.GetBandPluginCount(), 6);
  EXPECT_EQ(p.BandCount, 1) << "one band: no split";
  for (int i = 0; i < 6; ++i)
  {
    auto* band = dynamic_cast<MDistortionPluginBasic*>(&p.GetBandPlugin(i));
    ASSERT_NE(band, nullptr) << i;
    EXPECT_TRUE(band->HasStructureFlag(MAudioPlugin::Basic)) << i;
    EXPECT_EQ(band->Parent, &p) << i;
    EXPECT_EQ(band->BandIndex, i);
    EXPECT_EQ(band->MultiParameters.GetCount(), 0) << i;
    EXPECT_EQ(band->LFOs.GetCount(), 0) << i;
    // The distortion module's full set with its defaults: amp simulator and equalizer on, destroyer off.
    EXPECT_EQ(band->GetParameterCount(), 28) << i;
    EXPECT_EQ(band->AmpSimulator.GetState(), 1) << i;
    EXPECT_EQ(band->Equalizer.GetState(), 1) << i;
    EXPECT_EQ(band->Destroyer.GetState(), 0) << i;
    EXPECT_DOUBLE_EQ(band->Drive.GetEditedValue(), 30.0) << i;
    EXPECT_DOUBLE_EQ(band->GateThreshold.GetEditedValue(), -70.0) << i;
    EXPECT_EQ(Text(band->Style.GetParameterValueText()), "Default") << i;
    std::string const prefix = "Band " + std::to_string(i + 1) + " - ";
    for (char const* name : {"Gate threshold", "Amp simulator - Drive", "Amp simulator - Style",
                             "Destroyer - Crusher bits", "Equalizer - Treble"})
    {
      EXPECT_TRUE(HasParameter(p, prefix + name)) << prefix + name;
    }
  }
}

// One band splits nothing: the module sounds as one distortion module with the same settings, every panel on.
TEST(MDistortionMBPlugin, OneBandIsTheDistortionModule)
{
  Fixture f;
  MDistortionMBPlugin& p = f.plugin;
  ModuleTest::Fixture<MDistortionPlugin, MDistortionPluginBasicInterface> single;
  MDistortionPlugin& d = single.plugin;
  for (MDistortionPlugin* m : {static_cast<MDistortionPlugin*>(&p.GetDistortionBand(0)), &d})
  {
    m->Destroyer.SetState(1);
    m->Style.Value.SetIndex(2);
    Hold(m->Fatalizer, 0.3);
    Hold(m->Demolisher, 0.4);
    Hold(m->Crusher, 0.2);
    Hold(m->Reducer, 9000.0);
    Hold(m->Harshness, 0.6);
  }
  Prepare(p, 1);
  d.SampleRate = 48000.0;
  d.HostMaxBlockSize = 512;
  d.SetupBasicPlugin();
  d.AnyChangeNotify();
  ASSERT_EQ(p.BandCount, 1);
  std::vector<float> in, got, alone, inAlone;
  Render(p, 300, 256, 5, in, got);
  Render(d, 300, 256, 5, inAlone, alone);
  ASSERT_EQ(got.size(), alone.size());
  double level = 0.0;
  for (std::size_t i = 0; i < got.size(); ++i)
  {
    ASSERT_NEAR(got[i], alone[i], 1e-6) << "sample " << i;
    level += double(alone[i]) * double(alone[i]);
  }
  EXPECT_GT(std::sqrt(level / double(alone.size())), 0.01);
}

// Three bands at 200 and 2000 Hz, each through its own chain: band 1 at -6 dB with every panel off, band 2 with the
// sine destroyer at 100 % and the square at 50 %, band 3 at +4 dB with the sine at 60 %. The output is scipy's
// fourth-order Linkwitz-Riley bands (the low band through the upper split's all-pass), each through numpy's curves,
// the ±1 clamp and its gain, summed.
TEST(MDistortionMBPlugin, EachBandDistortsItsOwnBand)
{
  ASSERT_TRUE(MPythonOracle::IsConfigured()) << "no Python oracle";
  Fixture f;
  MDistortionMBPlugin& p = f.plugin;
  struct Band
  {
    double gainDb, sine, square;
  } const bands[3] = {{-6.0, 0.0, 0.0}, {0.0, 1.0, 0.5}, {4.0, 0.6, 0.0}};
  for (int i = 0; i < 3; ++i)
  {
    MDistortionPlugin& d = p.GetDistortionBand(i);
    Bare(d);
    Hold(d.OutputGain, bands[i].gainDb);
    if (bands[i].sine > 0.0 || bands[i].square > 0.0)
    {
      d.Destroyer.SetState(1);
      Hold(d.Demolisher, bands[i].sine);
      Hold(d.Fatalizer, bands[i].square);
    }
  }
  Prepare(p, 3);
  ASSERT_EQ(p.BandCount, 3);
  ASSERT_EQ(p.CurrentCrossoverType, MAudioPluginMB::MCrossoverType::Analog);
  ASSERT_EQ(p.IIRCrossover.GetType(), MCrossoverGeneralizedType::Slope24);
  std::vector<float> in, out;
  Render(p, 64, 512, 9, in, out, 0.3f);

  std::ostringstream table;
  table.precision(17);
  table << "[";
  for (Band const& b : bands)
    table << "(" << b.gainDb << "," << b.sine << "," << b.square << "),";
  table << "]";
  auto oracle =
      MPythonOracle::Inline("import sys, numpy, scipy.signal as s\n"
                            "x = numpy.fromfile(sys.argv[1], dtype='<f4').astype(float)\n"
                            "y = numpy.fromfile(sys.argv[2], dtype='<f4').astype(float)\n"
                            "fs = 48000.0\n"
                            "def lr(f, kind):\n"
                            "    b = s.butter(2, f, kind, fs=fs, output='sos')\n"
                            "    return numpy.vstack([b, b])\n"
                            "lp0, hp0, lp1, hp1 = lr(200, 'low'), lr(200, 'high'), lr(2000, 'low'), lr(2000, 'high')\n"
                            "l = s.sosfilt(lp0, x)\n"
                            "h = s.sosfilt(hp0, x)\n"
                            "split = [s.sosfilt(lp1, l) + s.sosfilt(hp1, l), s.sosfilt(lp1, h), s.sosfilt(hp1, h)]\n"
                            "ref = 0.0\n"
                            "for v, (gain, sine, square) in zip(split, " +
                            table.str() +
                            "):\n"
                            "    v = v + (v * v - v) * square\n"
                            "    v = v + (numpy.sin(v * numpy.pi / 2) - v) * sine\n"
                            "    ref = ref + numpy.clip(v, -1, 1) * 10 ** (gain / 20)\n"
                            "print(float(numpy.max(numpy.abs(y - ref))), float(numpy.sqrt(numpy.mean(ref ** 2))))\n");
  oracle.FileArgument(MOracleFormat::RawBytes(in));
  oracle.FileArgument(MOracleFormat::RawBytes(out));
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::istringstream answer(oracle.Output());
  double difference = 1.0;
  double level = 0.0;
  answer >> difference >> level;
  EXPECT_GT(level, 0.05) << oracle.Output();
  EXPECT_LT(difference, 1e-4) << oracle.Output();
}

// The band layout and every active band's own settings are stored and come back in a new module; inactive bands are
// not stored and keep their defaults.
TEST(MDistortionMBPlugin, TheBandsSettingsComeBack)
{
  Fixture f;
  MDistortionMBPlugin& p = f.plugin;
  p.CreateDefaultBands(4, false);
  p.GetDistortionBand(0).Destroyer.SetState(1);
  Hold(p.GetDistortionBand(1).Drive, 12.5);
  p.GetDistortionBand(2).Style.Value.SetIndex(7);
  Hold(p.GetDistortionBand(3).CrusherBits, 3.25);
  Hold(p.GetDistortionBand(4).Drive, 40.0); // inactive: not stored
  MXmlItem saved;
  MXmlStore save(MXmlStore::Saving, saved);
  p.Store(save);
  ASSERT_TRUE(saved.HasSubItem(MStringT<60>("band3")));
  EXPECT_FALSE(saved.HasSubItem(MStringT<60>("band4")));

  Fixture g;
  MDistortionMBPlugin& q = g.plugin;
  MXmlStore load(0, saved);
  q.Store(load);
  EXPECT_EQ(q.BandCount, 4);
  EXPECT_NEAR(std::pow(10.0, q.BandLimits.GetItem(2).GetProcessingValue()), 5000.0, 1e-6);
  EXPECT_EQ(q.GetDistortionBand(0).Destroyer.GetState(), 1);
  EXPECT_DOUBLE_EQ(q.GetDistortionBand(1).Drive.GetEditedValue(), 12.5);
  EXPECT_EQ(q.GetDistortionBand(2).Style.Value.GetIndex(), 7);
  EXPECT_DOUBLE_EQ(q.GetDistortionBand(3).CrusherBits.GetEditedValue(), 3.25);
  EXPECT_DOUBLE_EQ(q.GetDistortionBand(4).Drive.GetEditedValue(), 30.0);
  EXPECT_EQ(q.GetDistortionBand(1).Destroyer.GetState(), 0);
}

// Six bands with every panel on, band gains and a split moving, a style changed through the change notification,
// across block 257 (the shapers rebuilt every block from then on): nothing is allocated.
TEST(MDistortionMBPlugin, NoAllocationPerBlockWithSixBands)
{
  ASSERT_TRUE(MAllocationCounter::IsAvailable());
  Fixture f;
  MDistortionMBPlugin& p = f.plugin;
  for (int i = 0; i < 6; ++i)
  {
    MDistortionPlugin& d = p.GetDistortionBand(i);
    d.Destroyer.SetState(1);
    d.Style.Value.SetIndex(2 + i);
    for (auto* q : {&d.Devastator, &d.Fatalizer, &d.Annihilator, &d.Demolisher, &d.SampleHold, &d.Crusher})
      Hold(*q, 0.3);
    Hold(d.Reducer, 5000.0);
  }
  Prepare(p, 6);
  ASSERT_EQ(p.BandCount, 6);
  int const n = 256;
  std::vector<std::vector<float>> in(4, std::vector<float>(std::size_t(n)));
  std::vector<std::vector<float>> out(2, std::vector<float>(std::size_t(n)));
  float* inPointers[4] = {in[0].data(), in[1].data(), in[2].data(), in[3].data()};
  float* outPointers[2] = {out[0].data(), out[1].data()};
  for (int c = 0; c < 2; ++c)
    for (int k = 0; k < n; ++k)
      in[std::size_t(c)][std::size_t(k)] = 0.4f * std::sin(0.01f * float(k) * float(c + 1));
  p.ProcessBasicPlugin(inPointers, outPointers, n); // the first block settles the scratch
  long long allocations = 0;
  for (int k = 0; k < 300; ++k)
  {
    p.BandGains.GetItem(k % 6).SetEditedAndProcessing(double(k % 5) - 2.0);
    if (k % 50 == 0)
    {
      p.BandLimits.GetItem(2).SetEditedAndProcessing(std::log10(900.0 + 10.0 * k));
      p.CrossoverReinitRequest = true;
    }
    MDistortionPlugin& d = p.GetDistortionBand(k % 6);
    d.Style.Value.SetIndex(k % 15);
    MAllocationCounter counter;
    d.AnyChangeNotify();
    p.ProcessBasicPlugin(inPointers, outPointers, n);
    allocations += counter.GetCount();
  }
  EXPECT_EQ(allocations, 0);
  bool finite = true;
  for (auto const& channel : out)
    for (float v : channel)
      finite = finite && std::isfinite(v);
  EXPECT_TRUE(finite);
}
