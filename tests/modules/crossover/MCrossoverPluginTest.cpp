// The crossover module: its parameters, the band count against the grid's lines, each kind of split (the "Analog"
// bands against SciPy's Butterworth sections, the linear-phase bands summing to one delayed impulse, the level split
// against its closed form in NumPy float32, held and moving), mutes in every kind, mono and copies, the stored mute
// flags (read back by xml.etree), the latency and its one notification, rebuilds in place or requested from the
// audio thread, and no allocation per block.

#include "modules/crossover/MCrossoverPlugin.h"

#include "data/streams/MMemoryStream.h"
#include "data/xml/MXmlItem.h"
#include "data/xml/MXmlStore.h"
#include "kernel/events/MRealtimeThread.h"
#include "modules/ModuleTestSupport.h"
#include "support/MAllocationCounter.h"
#include "support/MNumPyFloats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{
  using ModuleTest::Text;
  using Type = MCrossoverPlugin::MCrossoverType;

  /// A module made by its creator, initialised and set up at `rate` with `buses` output buses of two channels.
  struct Module
  {
    MPluginCreateParams params{"ModularTest", ""};
    std::unique_ptr<MAudioPlugin> owned{&MCrossoverPluginBasicInterface(params)};
    MCrossoverPlugin& p = static_cast<MCrossoverPlugin&>(*owned);
    explicit Module(int buses = 2, double rate = 48000.0, int type = Type::Analog, int block = 512)
    {
      p.InitializePlugin();
      p.Crossover.Value.SetIndex(type);
      p.StaggerIndex = 0; // the plain frame schedule, whatever other tests made before
      SetUp(buses, rate, block);
    }
    void SetUp(int buses, double rate = 48000.0, int block = 512)
    {
      p.OutputBuses = buses;
      p.HostSampleRate = rate;
      p.HostChannels = 2;
      p.HostMaxBlockSize = block;
      p.Setup();
      p.ChannelsPerBus = 2;
      p.BaseChannelCount = 2;
    }
    /// Applies a changed design the way a block does off the audio thread.
    void Rebuild() { p.AnyChangeNotify(); }
  };

  /// Input channels and output buses (preset to 7) of n samples.
  struct Buffers
  {
    std::vector<float> in[2];
    std::vector<std::vector<float>> out;
    float* ins[2] = {};
    std::vector<float*> outs;
    Buffers(int n, int buses)
    {
      for (int c = 0; c < 2; ++c)
      {
        in[c].resize(std::size_t(n));
        for (int i = 0; i < n; ++i)
          in[c][std::size_t(i)] = 0.7f * std::sin(float(i) * (0.037f + 0.05f * float(c))) +
                                  0.2f * std::sin(float(i) * (0.9f - 0.3f * float(c)));
        ins[c] = in[c].data();
      }
      out.assign(std::size_t(2 * buses), std::vector<float>(std::size_t(n), 7.0f));
      for (auto& o : out)
        outs.push_back(o.data());
    }
    std::vector<float> const& Band(int bus, int channel = 0) const { return out[std::size_t(2 * bus + channel)]; }
  };

  /// The impulse response of each band of channel 0 over n samples, in blocks of `block`.
  std::vector<std::vector<float>> ImpulseResponses(MCrossoverPlugin& p, int bands, int n, int block = 512)
  {
    std::vector<std::vector<float>> responses(static_cast<std::size_t>(bands), std::vector<float>(static_cast<std::size_t>(n)));
    std::vector<float> in[2] = {std::vector<float>(std::size_t(block)), std::vector<float>(std::size_t(block))};
    std::vector<std::vector<float>> out(std::size_t(2 * bands), std::vector<float>(std::size_t(block)));
    for (int start = 0; start < n; start += block)
    {
      std::fill(in[0].begin(), in[0].end(), 0.0f);
      if (start == 0)
        in[0][0] = 1.0f;
      float* ins[2] = {in[0].data(), in[1].data()};
      std::vector<float*> outs;
      for (auto& o : out)
        outs.push_back(o.data());
      p.ProcessBasicPlugin(ins, outs.data(), block);
      for (int b = 0; b < bands; ++b)
        for (int i = 0; i < block && start + i < n; ++i)
          responses[std::size_t(b)][std::size_t(start + i)] = out[std::size_t(2 * b)][std::size_t(i)];
    }
    return responses;
  }

  struct LatencyCounter : MEventTarget
  {
    int count = 0;
    void On(MOnNotifyParams&) { ++count; }
  };

  double LimitHz(MCrossoverPlugin& p, int i)
  {
    return std::pow(10.0, p.BandLimits[i]->GetProcessingValue());
  }
} // namespace

TEST(MCrossoverPlugin, ParametersInHostOrderWithIdsDefaultsAndRanges)
{
  Module m;
  MCrossoverPlugin& p = m.p;
  EXPECT_EQ(Text(p.GetPluginID()), "MCrossover");
  EXPECT_EQ(Text(p.GetDescription()), "Filter");
  EXPECT_TRUE(p.HasStructureFlag(MAudioPlugin::Basic));
  EXPECT_NE(dynamic_cast<MCrossoverPluginBasic*>(&p), nullptr);
  EXPECT_EQ(p.InputBuses, 1);
  EXPECT_EQ(p.GetLineCount(), 6);
  ASSERT_EQ(p.GetParameterCount(), 9 + 5 + 6);

  struct Expect
  {
    char const* name;
    char const* id;
    double minimum;
    double maximum;
    double defaultValue; // in the value's own unit
  };
  Expect const expects[] = {
      {"Level value", "LevelValue", 0.0, 1.0, 0.5},
      {"Level slope", "LevelSlope", 0.0, 1.0, 0.5},
      {"Transient release", "TransientRelease", 0.0, 1.0, 0.05},
      {"Transient resolution", "TransientResolution", 0.0, 0.2, 0.05},
      {"Smoothing", "Smoothing", 0.0, 1.0, 0.0},
      {"Spectral resolution", "SpectralResolution", 0.0, 1.0, 0.5},
      {"Tone", "Tone", -12.0, 12.0, 0.0},
  };
  EXPECT_EQ(p.GetParameter(0), &p.Crossover);
  EXPECT_EQ(Text(p.Crossover.ID), "Crossover");
  EXPECT_EQ(p.Crossover.GetParameterValueCount(), 13);
  EXPECT_EQ(Text(p.Crossover.GetParameterValueText()), "Analog");
  EXPECT_EQ(p.GetParameter(1), &p.Slope);
  EXPECT_EQ(p.Slope.GetParameterValueCount(), 8);
  EXPECT_EQ(Text(p.Slope.GetParameterValueText()), "24dB/oct");
  for (int i = 0; i < 7; ++i)
  {
    auto* q = static_cast<MParameterDoubleBase*>(p.GetParameter(2 + i));
    Expect const& e = expects[i];
    EXPECT_EQ(Text(q->Name), e.name);
    EXPECT_EQ(Text(q->ID), e.id);
    auto* v = dynamic_cast<MValueDouble*>(q->GetValue());
    ASSERT_NE(v, nullptr) << e.name;
    EXPECT_DOUBLE_EQ(v->GetMinimum(), e.minimum) << e.name;
    EXPECT_DOUBLE_EQ(v->GetMaximum(), e.maximum) << e.name;
    EXPECT_NEAR(v->GetDefaultValue(), e.defaultValue, 1e-12) << e.name;
    EXPECT_EQ(q->HasFlag(MParameter::MarkOwnerChanged), i != 0) << e.name << ": only the level is read per block";
  }
  double const hz[] = {63.245553, 200.0, 632.45553, 2000.0, 6324.5553};
  for (int i = 0; i < 5; ++i)
  {
    MParameterWithGUI* q = p.GetParameter(9 + i);
    EXPECT_EQ(q, p.BandLimits[i]);
    EXPECT_EQ(Text(q->Name), "Band limit " + std::to_string(i + 1));
    EXPECT_EQ(Text(q->ID), "BandLimit" + std::to_string(i + 1));
    EXPECT_NEAR(LimitHz(p, i), hz[i], 1e-6 * hz[i]) << i;
    EXPECT_TRUE(q->HasFlag(MParameter::MarkOwnerChanged));
  }
  for (int i = 0; i < 6; ++i)
  {
    MParameterWithGUI* q = p.GetParameter(14 + i);
    EXPECT_EQ(Text(q->Name), "Band gain " + std::to_string(i + 1));
    EXPECT_EQ(Text(q->ID), "BandGain" + std::to_string(i + 1));
    EXPECT_DOUBLE_EQ(p.BandGains[i]->Value.GetMinimum(), -12.0);
    EXPECT_DOUBLE_EQ(p.BandGains[i]->Value.GetMaximum(), 12.0);
  }
  EXPECT_EQ(p.Mutes.GetCount(), 6);
}

// Before the first set-up B is −1: a plain copy to the first bus. One output bus copies too; more output buses than
// lines get bands for the lines only, the rest cleared.
TEST(MCrossoverPlugin, BandCountFollowsTheBusesUpToTheLines)
{
  int const n = 64;
  {
    MPluginCreateParams params("ModularTest", "");
    std::unique_ptr<MAudioPlugin> owned(&MCrossoverPluginBasicInterface(params));
    auto& p = static_cast<MCrossoverPlugin&>(*owned);
    p.InitializePlugin();
    p.ChannelsPerBus = 2;
    p.BaseChannelCount = 2;
    EXPECT_EQ(p.GetActiveBandCount(), -1);
    Buffers b(n, 2);
    p.ProcessBasicPlugin(b.ins, b.outs.data(), n);
    EXPECT_EQ(b.Band(0, 0), b.in[0]);
    EXPECT_EQ(b.Band(0, 1), b.in[1]);
    EXPECT_EQ(b.Band(1, 0), std::vector<float>(n, 0.0f));
    EXPECT_EQ(p.GetLatency(), 0);
  }
  {
    Module m(1, 48000.0, Type::LinearPhase);
    EXPECT_EQ(m.p.GetActiveBandCount(), 1);
    EXPECT_EQ(m.p.GetLatency(), 0);
    Buffers b(n, 1);
    m.p.ProcessBasicPlugin(b.ins, b.outs.data(), n);
    EXPECT_EQ(b.Band(0, 0), b.in[0]);
  }
  {
    Module m(8);
    EXPECT_EQ(m.p.GetActiveBandCount(), 6);
    Buffers b(n, 8);
    m.p.ProcessBasicPlugin(b.ins, b.outs.data(), n);
    for (int bus : {6, 7})
      EXPECT_EQ(b.Band(bus, 1), std::vector<float>(n, 0.0f)) << bus;
    EXPECT_NE(b.Band(5, 0), std::vector<float>(n, 7.0f));
  }
}

// "Analog" at 24 dB/oct: each band's magnitude is SciPy's squared Butterworth section (sosfreqz of butter(2, ...,
// output='sos')), and three bands add up to a flat response within 0.01 dB. Latency 0, tail 4096.
TEST(MCrossoverPlugin, AnalogBandsMatchSciPyButterworthAndSumFlat)
{
  int const n = 16384;
  Module two(2);
  EXPECT_EQ(two.p.GetLatency(), 0);
  EXPECT_EQ(two.p.GetTailSamples(), 4096);
  EXPECT_EQ(two.p.GetCurrentKind(), 0);
  auto pair = ImpulseResponses(two.p, 2, n);
  Module three(3);
  auto bands = ImpulseResponses(three.p, 3, n);
  std::vector<float> limits = {float(LimitHz(three.p, 0)), float(LimitHz(three.p, 1))};
  auto result = MNumPyFloats::NumPy(
      "from scipy import signal\n"
      "fs = 48000.0; f0, f1 = a[4][0], a[4][1]\n"
      "freqs = np.fft.rfftfreq(len(a[0]), 1 / fs)\n"
      "keep = (freqs >= 20) & (freqs <= 20000)\n"
      "def resp(x): return np.abs(np.fft.rfft(x))[keep]\n"
      "def butter(kind, f):\n"
      "    sos = signal.butter(2, f, kind, fs=fs, output='sos')\n"
      "    w, h = signal.sosfreqz(sos, worN=freqs[keep], fs=fs)\n"
      "    return np.abs(h) ** 2\n"
      "def db(x): return 20 * np.log10(np.maximum(x, 1e-12))\n"
      "low, high = resp(a[0]), resp(a[1])\n"
      "lo_ref, hi_ref = butter('low', f0), butter('high', f0)\n"
      "m_lo, m_hi = lo_ref > 1e-2, hi_ref > 1e-2\n"
      "total = np.abs(np.fft.rfft(a[2] + a[3] + a[5]))[keep]\n"
      "r = [np.max(np.abs(db(low[m_lo]) - db(lo_ref[m_lo]))), np.max(np.abs(db(high[m_hi]) - db(hi_ref[m_hi]))),"
      " np.max(np.abs(db(total)))]",
      {pair[0], pair[1], bands[0], bands[1], limits, bands[2]});
  ASSERT_EQ(result.size(), 3u);
  EXPECT_LT(result[0], 0.05) << "low band against SciPy, dB";
  EXPECT_LT(result[1], 0.05) << "high band against SciPy, dB";
  EXPECT_LT(result[2], 0.01) << "three bands summed, dB";
}

// "Linear-phase" and "Hybrid" take FIR length 2048 at 44.1 and 48 kHz (1881.6 rounds to 1882, nearer 2048); the
// latency is half the first band filter's taps plus FFT length, the tail twice that; two bands sum to one impulse at
// the latency.
TEST(MCrossoverPlugin, LinearPhaseBandsSumToOneImpulseAtTheLatency)
{
  for (double rate : {44100.0, 48000.0})
    for (int type : {Type::LinearPhase, Type::Hybrid})
    {
      Module m(2, rate, type);
      MCrossoverPlugin& p = m.p;
      EXPECT_EQ(p.GetCurrentKind(), type);
      EXPECT_EQ(p.GetFIRLength(), 2048) << rate;
      MFIRFFT<float>& first = p.FIRCrossover.GetFilter(0);
      int const latency = (first.GetTapCount() + first.GetFFTSize()) / 2;
      ASSERT_GT(latency, 0);
      EXPECT_EQ(p.GetLatency(), latency);
      EXPECT_EQ(p.GetTailSamples(), 2 * latency);
      auto bands = ImpulseResponses(p, 2, latency + 2048);
      for (int i = 0; i < latency + 2048; ++i)
      {
        double const sum = double(bands[0][std::size_t(i)]) + double(bands[1][std::size_t(i)]);
        ASSERT_NEAR(sum, i == latency ? 1.0 : 0.0, 2e-6) << rate << " " << type << " sample " << i;
      }
    }
}

// "Analog LP": the FIR length follows the slope (2048 up to 48 dB/oct, 4096 at 72 and 96, 8192 at 120 at 48 kHz);
// with a 6 dB/oct slope it is "Analog". Kinds 9 to 12 are processed as "Tonal/Transient".
TEST(MCrossoverPlugin, KindsThatStandForOthersAndAnalogLPLengths)
{
  int const lengths[] = {0, 0, 2048, 2048, 2048, 4096, 4096, 8192};
  for (int slope = 0; slope < 8; ++slope)
  {
    Module m(2, 48000.0, Type::AnalogLP);
    m.p.Slope.Value.SetIndex(slope);
    m.Rebuild();
    EXPECT_EQ(m.p.GetCurrentKind(), slope < 2 ? 0 : 1) << slope;
    if (slope < 2)
    {
      EXPECT_EQ(m.p.GetLatency(), 0) << slope;
      continue;
    }
    EXPECT_EQ(m.p.GetFIRLength(), lengths[slope]) << slope;
    EXPECT_EQ(m.p.GetLatency(), m.p.FIRCrossover.GetLatency()) << slope;
  }
  Module reference(2, 48000.0, Type::TonalTransient);
  for (int type = Type::Reserved1; type <= Type::Reserved4; ++type)
  {
    Module m(2, 48000.0, type);
    EXPECT_EQ(m.p.GetCurrentKind(), Type::TonalTransient) << type;
    EXPECT_EQ(m.p.GetLatency(), reference.p.GetLatency());
    EXPECT_EQ(m.p.GetTailSamples(), 2 * reference.p.GetLatency());
  }
  EXPECT_EQ(reference.p.GetLatency(), 2048) << "FFT size 2048 at the default resolution";
  Module level(2, 48000.0, Type::Level);
  EXPECT_EQ(level.p.GetTailSamples(), 0);
}

// "Level" with "Level value" held: every band is the input times the closed form's gain (NumPy float32); moving, the
// per-sample level ramps from the previous block's value and ends one step short of the new one.
TEST(MCrossoverPlugin, LevelSplitFollowsItsClosedFormHeldAndMoving)
{
  int const n = 64;
  int const bands = 4;
  Module m(bands, 48000.0, Type::Level);
  MCrossoverPlugin& p = m.p;
  ModuleTest::Fixture<MCrossoverPlugin, MCrossoverPluginBasicInterface>::Hold(p.LevelValue, 0.3);
  std::vector<float> ones(n, 1.0f);
  auto run = [&](std::vector<std::vector<float>>& gains) {
    std::vector<float> in = ones;
    std::vector<std::vector<float>> out(std::size_t(2 * bands), std::vector<float>(n));
    float* ins[2] = {in.data(), in.data()};
    std::vector<float*> outs;
    for (auto& o : out)
      outs.push_back(o.data());
    p.ProcessBasicPlugin(ins, outs.data(), n);
    gains.clear();
    for (int b = 0; b < bands; ++b)
      gains.push_back(out[std::size_t(2 * b)]);
  };
  std::vector<std::vector<float>> held, moving, after;
  run(held);
  p.LevelValue.SetProcessingValue(0.8); // a change between blocks
  run(moving);
  run(after);
  std::vector<float> limits;
  for (int i = 0; i < bands - 1; ++i)
    limits.push_back(float(p.BandLimits[i]->GetProcessingValue()));
  auto expected = MNumPyFloats::NumPy(
      "f32 = np.float32; n = 64; x = a[0]; s = 0.5\n"
      "ratio = (x - np.log10(20.0)) / 3\n"
      "T = 20 * np.log10(np.maximum(ratio * ratio, 1e-4)); w = 10 * s ** 3 + 0.1\n"
      "up, lo = T + 6 / w, T - 6 / w\n"
      "def gains(level):\n"
      "    out = []\n"
      "    for b in range(len(x) + 1):\n"
      "        u = np.zeros_like(level, dtype=np.float64)\n"
      "        for j in range(b): u += np.minimum(w * (level - up[j]), 0)\n"
      "        for j in range(b, len(x)): u += np.minimum(w * (lo[j] - level), 0)\n"
      "        out.append(np.exp(u.astype(f32).astype(np.float64) * np.log(10) / 20).astype(f32))\n"
      "    return np.concatenate(out)\n"
      "def db(v): v = f32(v); return np.float64(f32(20) * np.log10(np.maximum(v * v, f32(1e-4))).astype(f32))\n"
      "ramp = (0.3 + np.arange(n) * ((0.8 - 0.3) / n)).astype(f32)\n"
      "rampdb = (f32(20) * np.log10(np.maximum(ramp * ramp, f32(1e-4)))).astype(f32).astype(np.float64)\n"
      "r = np.concatenate([gains(np.full(n, db(0.3))), gains(rampdb), gains(np.full(n, db(0.8)))])",
      {limits});
  ASSERT_EQ(expected.size(), std::size_t(3 * bands * n));
  std::vector<std::vector<float>>* blocks[] = {&held, &moving, &after};
  for (int k = 0; k < 3; ++k)
    for (int b = 0; b < bands; ++b)
      for (int i = 0; i < n; ++i)
      {
        float const e = expected[std::size_t((k * bands + b) * n + i)];
        ASSERT_NEAR((*blocks[k])[std::size_t(b)][std::size_t(i)], e, 2e-6 * std::max(1.0f, e))
            << "block " << k << " band " << b << " sample " << i;
      }
  EXPECT_EQ(p.LevelValue.GetPreviousValue(), 0.8);
}

// A muted band is silent in every kind; the spectral kinds still analyse a muted band 0, so band 1 is unchanged.
TEST(MCrossoverPlugin, MutedBandsAreSilentInEveryKind)
{
  int const n = 512;
  for (int type = 0; type <= Type::TonalTransient; ++type)
  {
    Module plain(2, 48000.0, type), muted(2, 48000.0, type);
    muted.p.Mutes[0] = 1;
    Buffers a(n, 2), b(n, 2);
    for (int block = 0; block < 12; ++block)
    {
      plain.p.ProcessBasicPlugin(a.ins, a.outs.data(), n);
      muted.p.ProcessBasicPlugin(b.ins, b.outs.data(), n);
    }
    EXPECT_EQ(b.Band(0, 0), std::vector<float>(n, 0.0f)) << type;
    EXPECT_EQ(b.Band(0, 1), std::vector<float>(n, 0.0f)) << type;
    EXPECT_EQ(b.Band(1, 0), a.Band(1, 0)) << type << ": the other band as without the mute";
    double energy = 0;
    for (float v : a.Band(1, 0))
      energy += double(v) * v;
    if (type != Type::Level && type != Type::Panorama) // at the defaults these give band 1 little
    {
      EXPECT_GT(energy, 1e-6) << type;
    }
  }
}

// Mono input in "Panorama" and "Mid/Side": the input on the first output bus only.
TEST(MCrossoverPlugin, MonoPanoramaCopiesToTheFirstBus)
{
  int const n = 100;
  for (int type : {Type::Panorama, Type::MidSide})
  {
    Module m(2, 48000.0, type);
    m.p.BaseChannelCount = 1;
    Buffers b(n, 2);
    m.p.ProcessBasicPlugin(b.ins, b.outs.data(), n);
    EXPECT_EQ(b.Band(0, 0), b.in[0]) << type;
    EXPECT_EQ(b.Band(1, 0), std::vector<float>(n, 0.0f)) << type;
    EXPECT_EQ(b.Band(0, 1), std::vector<float>(n, 7.0f)) << type << ": only the processed channel";
    // Stereo: the bands add up to the input.
    m.p.BaseChannelCount = 2;
    Buffers s(n, 2);
    m.p.ProcessBasicPlugin(s.ins, s.outs.data(), n);
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < n; ++i)
        ASSERT_NEAR(s.Band(0, c)[std::size_t(i)] + s.Band(1, c)[std::size_t(i)], s.in[c][std::size_t(i)], 1e-6)
            << type << " " << c << " " << i;
  }
}

// Band gains scale their band; an output lying on the input gives what separate buffers give.
TEST(MCrossoverPlugin, BandGainsAndOutputsOnTheInput)
{
  int const n = 256;
  for (int type : {Type::Analog, Type::LinearPhase, Type::Level, Type::MidSide, Type::Spectrum})
  {
    Module a(2, 48000.0, type), b(2, 48000.0, type);
    ModuleTest::Fixture<MCrossoverPlugin, MCrossoverPluginBasicInterface>::Hold(*a.p.BandGains[1], -6.0);
    ModuleTest::Fixture<MCrossoverPlugin, MCrossoverPluginBasicInterface>::Hold(*b.p.BandGains[1], -6.0);
    for (int block = 0; block < 10; ++block)
    {
      Buffers separate(n, 2), shared(n, 2);
      a.p.ProcessBasicPlugin(separate.ins, separate.outs.data(), n);
      // Bus 0 on the input channels.
      shared.outs[0] = shared.ins[0];
      shared.outs[1] = shared.ins[1];
      b.p.ProcessBasicPlugin(shared.ins, shared.outs.data(), n);
      ASSERT_EQ(shared.in[0], separate.Band(0, 0)) << type << " block " << block;
      ASSERT_EQ(shared.in[1], separate.Band(0, 1)) << type << " block " << block;
      ASSERT_EQ(shared.Band(1, 0), separate.Band(1, 0)) << type << " block " << block;
    }
  }
  // −6 dB on band 1 of "Level": exactly the factor on the ungained band.
  Module plain(2, 48000.0, Type::Level), gained(2, 48000.0, Type::Level);
  ModuleTest::Fixture<MCrossoverPlugin, MCrossoverPluginBasicInterface>::Hold(*gained.p.BandGains[1], -6.0);
  Buffers x(n, 2), y(n, 2);
  plain.p.ProcessBasicPlugin(x.ins, x.outs.data(), n);
  gained.p.ProcessBasicPlugin(y.ins, y.outs.data(), n);
  float const factor = float(std::exp(-6.0 * 0.11512925464970228));
  for (int i = 0; i < n; ++i)
    ASSERT_EQ(y.Band(1, 0)[std::size_t(i)], x.Band(1, 0)[std::size_t(i)] * factor) << i;
  EXPECT_EQ(y.Band(0, 0), x.Band(0, 0));
}

// "Panorama" on a stereo pair in separate buffers gives, bit for bit, what its crossover class alone gives and what
// the module gives with a band's outputs on the input (the general path), over held blocks and a moved position's
// ramp; a muted band and a band gain keep their effect.
TEST(MCrossoverPlugin, PanoramaPairMatchesTheClassAndTheGeneralPath)
{
  int const n = 256;
  Module lean(2, 48000.0, Type::Panorama), general(2, 48000.0, Type::Panorama), alone(2, 48000.0, Type::Panorama);
  for (int block = 0; block < 6; ++block)
  {
    if (block == 2)
      for (Module* m : {&lean, &general, &alone})
      {
        m->p.BandLimits[0]->SetProcessingValue(0.3);
        m->Rebuild();
      }
    Buffers a(n, 2), b(n, 2), c(n, 2);
    lean.p.ProcessBasicPlugin(a.ins, a.outs.data(), n);
    b.outs[0] = b.ins[0];
    b.outs[1] = b.ins[1];
    general.p.ProcessBasicPlugin(b.ins, b.outs.data(), n);
    for (int band = 0; band < 2; ++band)
      alone.p.PanoramaCrossover.Process(band, c.ins[0], c.ins[1], c.outs[std::size_t(2 * band)],
                                        c.outs[std::size_t(2 * band + 1)], n);
    for (int ch = 0; ch < 2; ++ch)
    {
      ASSERT_EQ(a.Band(0, ch), c.Band(0, ch)) << "block " << block << " channel " << ch;
      ASSERT_EQ(a.Band(1, ch), c.Band(1, ch)) << "block " << block << " channel " << ch;
      ASSERT_EQ(a.Band(0, ch), b.in[std::size_t(ch)]) << "block " << block << " channel " << ch;
      ASSERT_EQ(a.Band(1, ch), b.Band(1, ch)) << "block " << block << " channel " << ch;
    }
    if (block == 2)
    {
      ASSERT_NE(a.Band(1, 0)[1] / a.in[0][1], a.Band(1, 0).back() / a.in[0].back()) << "a ramp";
    }
  }
  Module plain(2, 48000.0, Type::Panorama), muted(2, 48000.0, Type::Panorama), gained(2, 48000.0, Type::Panorama);
  muted.p.Mutes[1] = 1;
  ModuleTest::Fixture<MCrossoverPlugin, MCrossoverPluginBasicInterface>::Hold(*gained.p.BandGains[0], -6.0);
  Buffers x(n, 2), y(n, 2), z(n, 2);
  plain.p.ProcessBasicPlugin(x.ins, x.outs.data(), n);
  muted.p.ProcessBasicPlugin(y.ins, y.outs.data(), n);
  gained.p.ProcessBasicPlugin(z.ins, z.outs.data(), n);
  EXPECT_EQ(y.Band(1, 0), std::vector<float>(n, 0.0f));
  EXPECT_NE(z.Band(0, 0), x.Band(0, 0));
  EXPECT_EQ(z.Band(1, 0), x.Band(1, 0));
}

// Saving with lines 1 and 4 muted writes "Mute1" and "Mute4" only (read back by xml.etree); a settings item without
// mute entries unmutes every line; the sub-item form loads too.
TEST(MCrossoverPlugin, MuteFlagsAreStoredForMutedLinesOnly)
{
  Module m;
  m.p.Mutes[1] = 1;
  m.p.Mutes[4] = 1;
  MXmlItem saved(MStringT<60>("PluginSettings"));
  MXmlStore save(1, saved);
  m.p.Store(save);
  MMemoryStream stream;
  saved.SaveXML(stream, 0, 0);
  std::vector<float> bytes;
  for (long long i = 0; i < stream.GetSize(); ++i)
    bytes.push_back(float(stream.GetData()[i]));
  auto mutes = MNumPyFloats::NumPy("import xml.etree.ElementTree as ET\n"
                                   "text = bytes(int(v) for v in a[0]).decode('utf-8')\n"
                                   "root = ET.fromstring(text.replace('#', 'stored_'))\n"
                                   "names = sorted(k for k in root.attrib if k.startswith('Mute'))\n"
                                   "r = [int(k[4:]) for k in names] + [int(root.attrib[k]) for k in names]",
                                   {bytes});
  EXPECT_EQ(mutes, (std::vector<float>{1, 4, 1, 1}));

  Module loaded;
  loaded.p.Mutes[2] = 1;
  MXmlStore load(0, saved);
  loaded.p.Store(load);
  EXPECT_EQ(std::vector<char>(loaded.p.Mutes.begin(), loaded.p.Mutes.end()), (std::vector<char>{0, 1, 0, 0, 1, 0}));

  MXmlItem none(MStringT<60>("PluginSettings"));
  none.GetSubItem(MStringT<60>("Mute3"))->SetAttribute("value", MVariant(MStringT<60>("1")));
  MXmlStore loadNone(0, none);
  loaded.p.Store(loadNone);
  EXPECT_EQ(std::vector<char>(loaded.p.Mutes.begin(), loaded.p.Mutes.end()), (std::vector<char>{0, 0, 0, 1, 0, 0}));
  MXmlItem empty(MStringT<60>("PluginSettings"));
  MXmlStore loadEmpty(0, empty);
  loaded.p.Store(loadEmpty);
  EXPECT_EQ(std::vector<char>(loaded.p.Mutes.begin(), loaded.p.Mutes.end()), (std::vector<char>(6, 0)));
}

// One notification per latency change, none for a rebuild that keeps the latency; a latency change clears the FIR
// states.
TEST(MCrossoverPlugin, LatencyChangesNotifyOnce)
{
  Module m;
  MCrossoverPlugin& p = m.p;
  LatencyCounter counter;
  p.OnLatencyChange.Add(&counter, &LatencyCounter::On);
  p.Crossover.Value.SetIndex(Type::LinearPhase);
  m.Rebuild();
  EXPECT_EQ(counter.count, 1);
  int const latency = p.GetLatency();
  EXPECT_GT(latency, 0);
  EXPECT_EQ(p.GetFull_Latency(), latency);
  Buffers b(512, 2);
  p.ProcessBasicPlugin(b.ins, b.outs.data(), 512);
  p.BandLimits[0]->SetProcessingValue(3.0);
  int const builds = p.GetBuildCount();
  m.Rebuild();
  EXPECT_EQ(p.GetBuildCount(), builds + 1);
  EXPECT_EQ(counter.count, 1) << "same latency: no notification";
  p.Crossover.Value.SetIndex(Type::Spectrum);
  m.Rebuild();
  EXPECT_EQ(counter.count, 2);
  EXPECT_EQ(p.GetLatency(), 2048);
  p.Crossover.Value.SetIndex(Type::Analog);
  m.Rebuild();
  EXPECT_EQ(counter.count, 3);
  p.Crossover.Value.SetIndex(Type::Panorama);
  m.Rebuild();
  EXPECT_EQ(counter.count, 3) << "0 to 0";
  // Back to the FIR kind: its states start empty again, so the first block is the delayed impulse's zeros.
  p.Crossover.Value.SetIndex(Type::LinearPhase);
  m.Rebuild();
  EXPECT_EQ(counter.count, 4);
  for (auto* channel : p.FIRStates)
  {
    EXPECT_TRUE(p.FIRCrossover.IsReady(*channel));
    EXPECT_EQ(channel->Fill, 0);
    EXPECT_EQ(channel->Head, 0);
    for (float v : channel->Output)
      ASSERT_EQ(v, 0.0f);
  }
}

// On the audio thread: a change that keeps the sizes rebuilds in place without allocating; a change of kind or size
// is requested, the old crossover running on, and the main thread's latency report serves it; a band gain rebuilds
// nothing.
TEST(MCrossoverPlugin, AudioThreadRebuildsInPlaceOrRequestsTheMainThread)
{
  ASSERT_TRUE(MAllocationCounter::IsAvailable());
  struct Case
  {
    int type;
    MParameterDoubleBase* (*parameter)(MCrossoverPlugin&);
    double value;
    bool inPlace;
  };
  auto limit = [](MCrossoverPlugin& p) -> MParameterDoubleBase* { return p.BandLimits[0]; };
  auto levelSlope = [](MCrossoverPlugin& p) -> MParameterDoubleBase* { return &p.LevelSlope; };
  auto resolution = [](MCrossoverPlugin& p) -> MParameterDoubleBase* { return &p.SpectralResolution; };
  auto window = [](MCrossoverPlugin& p) -> MParameterDoubleBase* { return &p.TransientResolution; };
  auto release = [](MCrossoverPlugin& p) -> MParameterDoubleBase* { return &p.TransientRelease; };
  auto tone = [](MCrossoverPlugin& p) -> MParameterDoubleBase* { return &p.Tone; };
  Case const cases[] = {
      {Type::Analog, limit, 3.1, true},         {Type::AnalogLP, limit, 3.1, true},
      {Type::LinearPhase, limit, 3.1, true},    {Type::Hybrid, limit, 2.5, true},
      {Type::Level, levelSlope, 0.8, true},     {Type::Panorama, limit, 2.9, true},
      {Type::MidSide, limit, 2.9, true},        {Type::Spectrum, tone, 3.0, true},
      {Type::Spectrum, limit, 2.2, true},       {Type::TonalTransient, release, 0.2, true},
      {Type::Spectrum, resolution, 1.0, false}, {Type::TonalTransient, window, 0.15, false},
  };
  int const n = 256;
  for (Case const& c : cases)
  {
    Module m(3, 48000.0, c.type, n);
    MCrossoverPlugin& p = m.p;
    Buffers b(n, 3);
    for (int block = 0; block < 4; ++block)
      p.ProcessBasicPlugin(b.ins, b.outs.data(), n);
    int const builds = p.GetBuildCount();
    int const latency = p.GetLatency();
    MParameterDoubleBase& q = *c.parameter(p);
    q.SetParameterProcessing(q.GetValue()->ValueToRatio(c.value));
    ASSERT_TRUE(p.IsChanged()) << c.type;
    long long allocations = 0;
    {
      MRealtimeThread::Scope audio;
      MAllocationCounter counter;
      p.ProcessVoicesBefore(n);
      p.ProcessBasicPlugin(b.ins, b.outs.data(), n);
      allocations = counter.GetCount();
    }
    if (c.inPlace)
    {
      EXPECT_EQ(allocations, 0) << c.type;
      EXPECT_EQ(p.GetBuildCount(), builds + 1) << c.type;
      EXPECT_FALSE(p.IsRebuildPending()) << c.type;
      continue;
    }
    EXPECT_EQ(p.GetBuildCount(), builds) << c.type << ": the old crossover runs on";
    EXPECT_TRUE(p.IsRebuildPending()) << c.type;
    EXPECT_TRUE(p.IsDeferredLatencyReportRequested()) << c.type;
    EXPECT_EQ(p.GetLatency(), latency);
    EXPECT_TRUE(p.ReportLatencyNow(true, false));
    EXPECT_FALSE(p.IsRebuildPending()) << c.type;
    EXPECT_EQ(p.GetBuildCount(), builds + 1) << c.type;
    if (&q == &p.SpectralResolution)
    {
      EXPECT_EQ(p.GetLatency(), 8192) << "the finest resolution";
    }
    MAllocationCounter counter;
    p.ProcessBasicPlugin(b.ins, b.outs.data(), n);
    EXPECT_EQ(counter.GetCount(), 0) << c.type << ": the served rebuild reserved for the block";
  }

  // A kind change on the audio thread: requested, processed by the old kind until the main thread serves it.
  Module m(2, 48000.0, Type::Analog, n);
  MCrossoverPlugin& p = m.p;
  LatencyCounter counter;
  p.OnLatencyChange.Add(&counter, &LatencyCounter::On);
  p.Crossover.Value.SetIndex(Type::LinearPhase); // an enumeration's edit is its processing value
  p.SetChanged();
  Buffers b(n, 2);
  {
    MRealtimeThread::Scope audio;
    MAllocationCounter allocations;
    p.ProcessVoicesBefore(n);
    p.ProcessBasicPlugin(b.ins, b.outs.data(), n);
    EXPECT_EQ(allocations.GetCount(), 0);
  }
  EXPECT_EQ(p.GetCurrentKind(), Type::Analog);
  EXPECT_EQ(p.GetLatency(), 0);
  EXPECT_TRUE(p.ServePendingRebuild());
  EXPECT_FALSE(p.ServePendingRebuild());
  EXPECT_EQ(p.GetCurrentKind(), Type::LinearPhase);
  EXPECT_EQ(counter.count, 1);

  // Automating "Band gain 3" rebuilds nothing, nor does a band limit beyond the bands.
  int const builds = p.GetBuildCount();
  p.BandGains[2]->SetParameterProcessing(0.9);
  p.BandLimits[3]->SetParameterProcessing(0.2);
  EXPECT_TRUE(p.IsChanged());
  {
    MRealtimeThread::Scope audio;
    p.ProcessVoicesBefore(n);
  }
  EXPECT_EQ(p.GetBuildCount(), builds);
  EXPECT_FALSE(p.IsRebuildPending());
}

// The spectral kinds' frames are staggered like the spectral modules': instance k starts (64·k) mod hop samples
// into its hop, so two crossovers do not transform in the same block, and the latency stays N. With the same index
// two instances give the same bits; another index changes only where the frames fall.
TEST(MCrossoverPlugin, SpectralFramesAreStaggeredByInstance)
{
  int const n = 64;
  for (int type : {Type::Spectrum, Type::TonalTransient})
  {
    Module a(2, 48000.0, type), b(2, 48000.0, type), c(2, 48000.0, type);
    b.p.StaggerIndex = 1;
    b.SetUp(2);
    int const hop = a.p.SpectralCrossover.GetHop();
    ASSERT_GT(hop, 64) << type;
    EXPECT_EQ(a.p.SpectralCrossover.StartOffset, 0) << type;
    EXPECT_EQ(b.p.SpectralCrossover.StartOffset, 64) << type;
    EXPECT_EQ(b.p.GetLatency(), a.p.GetLatency()) << type;
    EXPECT_EQ(b.p.SpectralCrossover.GetFill(), a.p.SpectralCrossover.GetFill() + 64) << type;
    // The first frame of b completes 64 samples (one block) before a's: their frame blocks differ.
    int firstA = -1, firstB = -1;
    for (int block = 0; block * n < 2 * hop && (firstA < 0 || firstB < 0); ++block)
    {
      Buffers x(n, 2), y(n, 2), z(n, 2);
      int const fillA = a.p.SpectralCrossover.GetFill(), fillB = b.p.SpectralCrossover.GetFill();
      a.p.ProcessBasicPlugin(x.ins, x.outs.data(), n);
      b.p.ProcessBasicPlugin(y.ins, y.outs.data(), n);
      c.p.ProcessBasicPlugin(z.ins, z.outs.data(), n);
      if (firstA < 0 && a.p.SpectralCrossover.GetFill() < fillA + n)
        firstA = block;
      if (firstB < 0 && b.p.SpectralCrossover.GetFill() < fillB + n)
        firstB = block;
      for (int bus = 0; bus < 2; ++bus)
        for (int ch = 0; ch < 2; ++ch)
          ASSERT_EQ(z.Band(bus, ch), x.Band(bus, ch)) << type << " block " << block << ": the same index";
    }
    ASSERT_GE(firstA, 0) << type;
    ASSERT_GE(firstB, 0) << type;
    EXPECT_EQ(firstB + 1, firstA) << type;
  }
}

// Blocks allocate nothing in any kind, the level kind ramping or held, blocks longer than set-up's limit included.
TEST(MCrossoverPlugin, BlocksAllocateNothing)
{
  ASSERT_TRUE(MAllocationCounter::IsAvailable());
  for (int type = 0; type <= Type::TonalTransient; ++type)
  {
    Module m(3, 48000.0, type, 512);
    Buffers b(2048, 3);
    MAllocationCounter counter;
    for (int n : {64, 512, 2048, 100})
    {
      m.p.LevelValue.SetProcessingValue(n % 3 ? 0.2 : 0.7);
      m.p.ProcessBasicPlugin(b.ins, b.outs.data(), n);
      m.p.ProcessBasicPlugin(b.ins, b.outs.data(), n);
    }
    // An output on the input: the copy is the set-up's.
    b.outs[0] = b.ins[0];
    m.p.ProcessBasicPlugin(b.ins, b.outs.data(), 2048);
    EXPECT_EQ(counter.GetCount(), 0) << type;
  }
}

// The band limits show frequencies for the filter banks, and the level, panorama or percent texts of the other kinds.
TEST(MCrossoverPlugin, BandLimitTextsFollowTheKind)
{
  Module m;
  MCrossoverPlugin& p = m.p;
  std::string texts[4];
  int const types[] = {Type::Analog, Type::Level, Type::Panorama, Type::MidSide};
  for (int k = 0; k < 4; ++k)
  {
    p.Crossover.Value.SetIndex(types[k]);
    m.Rebuild();
    texts[k] = Text(p.BandLimits[1]->GetParameterValueText());
  }
  EXPECT_NE(texts[0].find("Hz"), std::string::npos) << texts[0];
  EXPECT_NE(texts[1].find("dB"), std::string::npos) << texts[1];
  EXPECT_NE(texts[3].find("%"), std::string::npos) << texts[3];
  EXPECT_NE(texts[2], texts[3]);
  EXPECT_EQ(texts[0].find("Hz") == std::string::npos, false);
}

// "Analog" reports 4096 samples of tail where its filters ring out within them, and longer where they do not (high
// rates, a low limit, a steep slope): after the tail of silence the output is below 1e-7.
TEST(MCrossoverPlugin, AnalogTailCoversTheRinging)
{
  struct Case
  {
    double rate;
    int slope;
    double limit; // log10 Hz of the first limit
  };
  for (Case c : {Case{48000.0, 3, 0.0}, Case{96000.0, 3, 0.0}, Case{192000.0, 3, 0.0}, Case{48000.0, 7, 1.30103},
                 Case{192000.0, 7, 1.30103}, Case{44100.0, 0, 1.30103}})
  {
    Module m(2, c.rate);
    MCrossoverPlugin& p = m.p;
    p.Slope.Value.SetIndex(c.slope);
    if (c.limit > 0)
      p.BandLimits[0]->SetEditedAndProcessing(c.limit);
    m.Rebuild();
    int const tail = p.GetTailSamples();
    if (c.rate == 48000.0 && c.limit == 0)
    {
      EXPECT_EQ(tail, 4096);
    }
    EXPECT_GE(tail, 4096);
    int const n = 1024;
    Buffers noise(n, 2);
    for (int block = 0; block < 4; ++block)
      p.ProcessBasicPlugin(noise.ins, noise.outs.data(), n);
    Buffers silence(n, 2);
    std::fill(silence.in[0].begin(), silence.in[0].end(), 0.0f);
    std::fill(silence.in[1].begin(), silence.in[1].end(), 0.0f);
    for (int played = 0; played < tail; played += n)
      p.ProcessBasicPlugin(silence.ins, silence.outs.data(), std::min(n, tail - played));
    p.ProcessBasicPlugin(silence.ins, silence.outs.data(), n);
    float loudest = 0;
    for (auto const& o : silence.out)
      for (float v : o)
        loudest = std::max(loudest, std::fabs(v));
    EXPECT_LT(loudest, 1e-7f) << c.rate << " slope " << c.slope << " tail " << tail;
  }
}
