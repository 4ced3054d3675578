// The band-pass module: its parameters as host and stored graphs see them, the section design (the Butterworth
// table's Q values against scipy's buttap, the resonant first section, the limit below the Nyquist frequency), the
// static response against scipy's Butterworth design, the pass-through cases (both panels off, slope "Off"), the
// per-sample glide against a NumPy biquad redesigned per sample, and no allocation per block.

#include "modules/bandpass/MBandPass2Plugin.h"

#include "modules/ModuleTestSupport.h"
#include "support/MAllocationCounter.h"
#include "support/MNumPyFloats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
  using ModuleTest::Text;
  using Fixture = ModuleTest::Fixture<MBandPass2Plugin, MBandPass2PluginBasicInterface>;
  constexpr double Root2Half = 0.7071067811865476;

  /// A module set up for stereo at `rate`.
  struct BandPass : Fixture
  {
    explicit BandPass(double rate = 44100.0)
    {
      plugin.SampleRate = rate;
      plugin.SetupBasicPlugin();
    }
    /// Panels and slopes as given, then the change notification.
    void Configure(bool highPass, int highSlope, double highHz, bool lowPass, int lowSlope, double lowHz)
    {
      plugin.HighPass.SetState(highPass ? 1 : 0);
      plugin.LowPass.SetState(lowPass ? 1 : 0);
      plugin.HighPassSlope.Value.SetIndex(highSlope);
      plugin.LowPassSlope.Value.SetIndex(lowSlope);
      Hold(plugin.HighPassFrequency, std::log10(highHz));
      Hold(plugin.LowPassFrequency, std::log10(lowHz));
      plugin.AnyChangeNotify();
    }
    /// Left and right of `input` through one block.
    std::vector<float> Process(std::vector<float> const& input)
    {
      std::vector<float> l = input, r = input, ol(input.size()), orr(input.size());
      float* in[2] = {l.data(), r.data()};
      float* out[2] = {ol.data(), orr.data()};
      plugin.ProcessBasicPlugin(in, out, int(input.size()));
      EXPECT_EQ(ol, orr);
      return ol;
    }
  };

  std::vector<float> Noise(int n, unsigned seed)
  {
    std::vector<float> x(static_cast<std::size_t>(n), 0.0f);
    for (auto& v : x)
    {
      seed = seed * 1664525u + 1013904223u;
      v = float(int(seed >> 8) - (1 << 23)) / float(1 << 24);
    }
    return x;
  }
} // namespace

TEST(MBandPass2Plugin, ParametersInHostOrderWithIdsDefaultsAndFlags)
{
  Fixture f;
  MBandPass2Plugin& p = f.plugin;
  EXPECT_EQ(Text(p.GetPluginID()), "MBandPass");
  EXPECT_EQ(Text(p.GetDescription()), "Filter");
  EXPECT_TRUE(p.HasStructureFlag(MAudioPlugin::Basic));
  EXPECT_EQ(p.MultiParameterCount, 2);
  EXPECT_EQ(p.LFOCount, 2);
  EXPECT_FALSE(p.HasFeatureSwitch(std::uint64_t(1) << 16));
  EXPECT_EQ(p.GetTailSamples(), 16384);
  EXPECT_EQ(p.GetLatency(), 0);
  struct Expect
  {
    MParameterWithGUI* parameter;
    char const* name;
    char const* id;
    double defaultRatio;
    bool anyChange;
  };
  Expect const expects[] = {
      {&p.DryWet, "Dry/Wet", "depth", 1.0, false},
      {&p.Gain, "Gain", "gain", 0.5, true},
      {&p.HighPass, "High-pass filter", "HPEnable", 0.0, true},
      {&p.HighPassFrequency, "Frequency", "HPF", 0.0, true},
      {&p.HighPassQ, "Q", "HPQ", p.HighPassQ.Value.ValueToRatio(Root2Half), true},
      {&p.HighPassSlope, "Slope", "HPSlope", 2.0 / 11.0, true},
      {&p.LowPass, "Low-pass filter", "LPEnable", 0.0, true},
      {&p.LowPassFrequency, "Frequency", "LPF", 1.0, true},
      {&p.LowPassQ, "Q", "LPQ", p.LowPassQ.Value.ValueToRatio(Root2Half), true},
      {&p.LowPassSlope, "Slope", "LPSlope", 2.0 / 11.0, true},
  };
  ASSERT_EQ(p.GetParameterCount(), 10);
  for (int i = 0; i < 10; ++i)
  {
    Expect const& e = expects[i];
    EXPECT_EQ(p.GetParameter(i), e.parameter) << e.id;
    EXPECT_EQ(Text(e.parameter->Name), e.name);
    EXPECT_EQ(Text(e.parameter->ID), e.id);
    EXPECT_NEAR(e.parameter->GetParameterDefaultValue(), e.defaultRatio, 1e-9) << e.id;
    EXPECT_NEAR(e.parameter->GetParameterEdited(), e.defaultRatio, 1e-9) << e.id;
    EXPECT_EQ(e.parameter->HasFlag(MParameter::MarkOwnerChanged), e.anyChange) << e.id;
    EXPECT_TRUE(e.parameter->HasFlag(MParameter::Storable)) << e.id;
    EXPECT_NE(Text(e.parameter->Help).find("<name>"), std::string::npos) << e.id;
  }
  EXPECT_FALSE(p.Gain.HasFlag(0x80));
  EXPECT_TRUE(p.Gain.HasFlag(0x2000));
  EXPECT_EQ(p.HighPassQ.Value.GetMinimum(), 0.05);
  EXPECT_EQ(p.HighPassQ.Value.GetMaximum(), 100.0);
  EXPECT_EQ(p.HighPassSlope.GetParameterValueCount(), 12);
  EXPECT_EQ(Text(p.HighPassSlope.GetParameterValueText()), "HP 12");
  EXPECT_EQ(Text(p.LowPassSlope.GetParameterValueText()), "LP 12");
  EXPECT_EQ(Text(p.LowPassSlope.GetParameterValueTextFrom01(1.0)), "LP 120");
  EXPECT_NEAR(std::pow(10.0, p.LowPassFrequency.GetEditedValue()), 20000.0, 1e-6);
  EXPECT_FALSE(p.HighPassEnabled);
  EXPECT_FALSE(p.LowPassEnabled);
}

// The Butterworth table's Q values are those of scipy's analog prototype poles, and each slope designs its sections.
TEST(MBandPass2Plugin, SectionDesignFollowsTheSlopeTable)
{
  auto const poles = MNumPyFloats::NumPy(
      "from scipy import signal\n"
      "r = []\n"
      "for m in range(1, 11):\n"
      "  z, p, k = signal.buttap(2 * m)\n"
      "  q = sorted({round(1 / (2 * np.cos(np.pi - abs(np.angle(x)))), 9) for x in p}, reverse=True)\n"
      "  r += q + [0] * (10 - len(q))",
      {});
  ASSERT_EQ(poles.size(), 100u); // float32: within 1e-6
  for (int m = 1; m <= 10; ++m)
  {
    ASSERT_EQ(MHigherOrderFilterDefinitions[m - 1].Count, m);
    for (int j = 0; j < m; ++j)
      EXPECT_NEAR(MHigherOrderFilterDefinitions[m - 1].Q[j], poles[std::size_t(10 * (m - 1) + j)], 1e-6) << m;
    if (m == 1)
      continue; // one section is slope 2, the plain biquad at q
    // Slope s ≥ 3 cascades s − 1 sections.
    MMultiFilter<10> sections;
    MBandPass2Plugin::Design(sections, true, m + 1, 1000.0, Root2Half, 44100.0, false);
    ASSERT_EQ(sections.Count, m);
    for (int j = 0; j < m; ++j)
    {
      EXPECT_NEAR(sections.Filters[j].Q, poles[std::size_t(10 * (m - 1) + j)], 1e-6) << m << " " << j;
      EXPECT_EQ(sections.Filters[j].Type, MFilterType::HighPass);
    }
  }
  MMultiFilter<10> s;
  MBandPass2Plugin::Design(s, true, MHighPassType::HP24, 1000.0, Root2Half, 44100.0, false);
  EXPECT_NEAR(s.Filters[0].Q, 1.306563, 1e-6);
  EXPECT_NEAR(s.Filters[1].Q, 0.541196, 1e-6);
  MBandPass2Plugin::Design(s, true, MHighPassType::HP24, 1000.0, 1.0, 44100.0, false);
  EXPECT_NEAR(s.Filters[0].Q, 1.306563 * std::sqrt(2.0), 1e-5);
  EXPECT_NEAR(s.Filters[1].Q, 0.541196, 1e-6);
  MBandPass2Plugin::Design(s, true, MHighPassType::HP24, 1000.0, 1.0, 44100.0, true);
  EXPECT_NEAR(s.Filters[0].Q, 1.306563, 1e-6);

  MBandPass2Plugin::Design(s, false, MLowPassType::LP6, 500.0, 3.0, 44100.0, false);
  EXPECT_EQ(s.Count, 1);
  EXPECT_EQ(s.Filters[0].Type, MFilterType::LowPass6);
  MBandPass2Plugin::Design(s, false, MLowPassType::LP12, 500.0, 3.0, 44100.0, false);
  EXPECT_EQ(s.Count, 1);
  EXPECT_EQ(s.Filters[0].Type, MFilterType::LowPass);
  EXPECT_EQ(s.Filters[0].Q, 3.0);
  MBandPass2Plugin::Design(s, false, MLowPassType::Off, 500.0, 3.0, 44100.0, false);
  EXPECT_EQ(s.Count, 0);
  // Never above 0.499 × the sample rate.
  MBandPass2Plugin::Design(s, false, MLowPassType::LP48, 20000.0, Root2Half, 32000.0, false);
  for (int j = 0; j < 4; ++j)
    EXPECT_DOUBLE_EQ(s.Filters[j].Frequency, 15968.0);

  // The default high-pass panel: 12 dB per octave at 20 Hz, Q 1/√2.
  BandPass b;
  b.plugin.HighPass.SetState(1);
  b.plugin.AnyChangeNotify();
  EXPECT_TRUE(b.plugin.HighPassEnabled);
  ASSERT_EQ(b.plugin.HighPassStage.Sections.Count, 1);
  EXPECT_EQ(b.plugin.HighPassStage.Sections.Filters[0].Type, MFilterType::HighPass);
  EXPECT_NEAR(b.plugin.HighPassStage.Sections.Filters[0].Frequency, 20.0, 1e-9);
  EXPECT_NEAR(b.plugin.HighPassStage.Sections.Filters[0].Q, Root2Half, 1e-12);
}

// The static response of each stage at q = 1/√2 is scipy's Butterworth of twice the section count, within 0.01 dB
// wherever it lies above −50 dB: the impulse response of the module against sosfreqz.
TEST(MBandPass2Plugin, StaticResponseIsScipysButterworth)
{
  int const n = 16384;
  struct Case
  {
    bool highPass;
    int slope;
    double hz;
    int order;
  };
  Case const cases[] = {{true, MHighPassType::HP12, 632.4, 2},   {true, MHighPassType::HP24, 1000.0, 4},
                        {true, MHighPassType::HP72, 3000.0, 12}, {true, MHighPassType::HP120, 5000.0, 20},
                        {false, MLowPassType::LP12, 632.4, 2},   {false, MLowPassType::LP48, 2000.0, 8},
                        {false, MLowPassType::LP120, 8000.0, 20}};
  for (Case const& c : cases)
  {
    BandPass b;
    b.Configure(c.highPass, c.slope, c.hz, !c.highPass, c.slope, c.hz);
    std::vector<float> impulse(std::size_t(n), 0.0f);
    impulse[0] = 1.0f;
    std::vector<float> const h = b.Process(impulse);
    std::string const script = "from scipy import signal\n"
                               "sos = signal.butter(" +
                               std::to_string(c.order) + ", " + std::to_string(c.hz) + ", btype='" +
                               (c.highPass ? "highpass" : "lowpass") +
                               "', fs=44100, output='sos')\n"
                               "w, H = signal.sosfreqz(sos, worN=np.fft.rfftfreq(len(a[0]), 1 / 44100), fs=44100)\n"
                               "ref = 20 * np.log10(np.maximum(np.abs(H), 1e-30))\n"
                               "got = 20 * np.log10(np.maximum(np.abs(np.fft.rfft(a[0])), 1e-30))\n"
                               "m = ref > -50\n"
                               "r = [np.max(np.abs(got[m] - ref[m])), np.count_nonzero(m)]";
    auto const r = MNumPyFloats::NumPy(script, {h});
    ASSERT_EQ(r.size(), 2u);
    EXPECT_LT(r[0], 0.01) << c.slope << (c.highPass ? " HP" : " LP");
    EXPECT_GT(r[1], 100.0f);
  }
}

// Both panels off: input × gain, whatever Dry/Wet says; an enabled panel with slope "Off" passes its stage, so the
// output is the gain and dry/wet of the unfiltered input.
TEST(MBandPass2Plugin, PanelsOffAndSlopeOffPassTheInput)
{
  int const n = 300;
  auto const x = Noise(n, 7);
  double const g = std::pow(10.0, -4.0 / 20.0);
  {
    BandPass b;
    b.Configure(false, MHighPassType::HP48, 1000.0, false, MLowPassType::LP48, 2000.0);
    Fixture::Hold(b.plugin.Gain, -4.0);
    Fixture::Hold(b.plugin.DryWet, 0.3);
    auto const y = b.Process(x);
    for (int i = 0; i < n; ++i)
      ASSERT_NEAR(y[std::size_t(i)], x[std::size_t(i)] * g, 1e-7) << i;
  }
  {
    BandPass b;
    b.Configure(true, MHighPassType::Off, 1000.0, false, MLowPassType::LP48, 2000.0);
    Fixture::Hold(b.plugin.Gain, -4.0);
    Fixture::Hold(b.plugin.DryWet, 0.25);
    auto const y = b.Process(x);
    // wet = x × g, mixed linearly with the dry x.
    for (int i = 0; i < n; ++i)
      ASSERT_NEAR(y[std::size_t(i)], x[std::size_t(i)] * (0.25 * g + 0.75), 1e-6) << i;
  }
  {
    // Dry/Wet 0 with a working filter gives the dry input.
    BandPass b;
    b.Configure(true, MHighPassType::HP24, 1000.0, true, MLowPassType::LP24, 3000.0);
    Fixture::Hold(b.plugin.DryWet, 0.0);
    auto const y = b.Process(x);
    for (int i = 0; i < n; ++i)
      ASSERT_NEAR(y[std::size_t(i)], x[std::size_t(i)], 1e-7) << i;
  }
}

// A frequency (and a Q) moved over one block: sample t is filtered by the design at x_prev + (t + 1)·(x − x_prev)/n,
// here redesigned per sample in NumPy with the cookbook biquads (which the static test ties to scipy's Butterworth);
// the glide ends on the new value, whose design the next block keeps.
TEST(MBandPass2Plugin, GlideRedesignsEverySample)
{
  int const n = 256;
  auto const x = Noise(3 * n, 11);
  struct Case
  {
    bool highPass;
    int slope;
    double qFrom, qTo;
  };
  for (Case const c : {Case{true, MHighPassType::HP12, 0.9, 2.5}, Case{false, MLowPassType::LP24, Root2Half, Root2Half},
                       Case{true, MHighPassType::HP36, 1.2, 1.2}})
  {
    BandPass b;
    b.Configure(c.highPass, c.slope, 300.0, !c.highPass, c.slope, 300.0);
    auto& frequency = c.highPass ? b.plugin.HighPassFrequency : b.plugin.LowPassFrequency;
    auto& q = c.highPass ? b.plugin.HighPassQ : b.plugin.LowPassQ;
    Fixture::Hold(q, c.qFrom);
    b.plugin.AnyChangeNotify();
    std::vector<float> first(x.begin(), x.begin() + n), second(x.begin() + n, x.begin() + 2 * n),
        third(x.begin() + 2 * n, x.end());
    std::vector<float> y = b.Process(first);
    frequency.SetEditedAndProcessing(std::log10(3000.0)); // the previous value stays at 300 Hz
    q.SetEditedAndProcessing(c.qTo);
    b.plugin.AnyChangeNotify();
    auto const glided = b.Process(second);
    auto const held = b.Process(third);
    y.insert(y.end(), glided.begin(), glided.end());
    y.insert(y.end(), held.begin(), held.end());
    auto const& sections = c.highPass ? b.plugin.HighPassStage.Sections : b.plugin.LowPassStage.Sections;
    EXPECT_NEAR(sections.Filters[0].Frequency, 3000.0, 1e-6);

    std::string const script =
        "n = " + std::to_string(n) + "; hp = " + (c.highPass ? "True" : "False") +
        "; slope = " + std::to_string(c.slope) + "\n" + "q0, q1 = " + std::to_string(c.qFrom) + ", " +
        std::to_string(c.qTo) +
        "\n"
        "x0, x1 = np.log10(300.0), np.log10(3000.0)\n"
        "m = 1 if slope == 2 else slope - 1\n"
        "table = sorted([1 / (2 * np.cos((2 * j - 1) * np.pi / (4 * m))) for j in range(1, m + 1)], reverse=True)\n"
        "def design(f, q, table_q):\n"
        "  qs = [q] if slope == 2 else [t if (j or table_q) else q * np.sqrt(2) * t for j, t in enumerate(table)]\n"
        "  w = 2 * np.pi * f / 44100; cw = np.cos(w); out = []\n"
        "  for qq in qs:\n"
        "    al = np.sin(w) / (2 * qq)\n"
        "    b = [(1 + cw) / 2, -(1 + cw), (1 + cw) / 2] if hp else [(1 - cw) / 2, 1 - cw, (1 - cw) / 2]\n"
        "    out.append((np.array(b) / (1 + al), np.array([-2 * cw, 1 - al]) / (1 + al)))\n"
        "  return out\n"
        "still = abs(q1 - q0) < 1e-10\n"
        "tq = slope >= 3 and still and abs(q0 - np.sqrt(0.5)) < 0.001\n"
        "st = [[0.0] * 4 for _ in range(m)]\n"
        "def run(secs, v):\n"
        "  for s, (bb, aa) in zip(st, secs):\n"
        "    y = bb[0] * v + bb[1] * s[0] + bb[2] * s[1] - aa[0] * s[2] - aa[1] * s[3]\n"
        "    y = min(max(y, -1e5), 1e5); s[1] = s[0]; s[0] = v; s[3] = s[2]; s[2] = y; v = y\n"
        "  return v\n"
        "r = []\n"
        "static = design(300.0, q0, False)\n"
        "for t in range(n): r.append(run(static, np.float64(np.float32(a[0][t]))))\n"
        "for t in range(n):\n"
        "  d = design(10 ** (x0 + (t + 1) * (x1 - x0) / n), q0 + (t + 1) * (q1 - q0) / n, tq)\n"
        "  r.append(run(d, a[0][n + t]))\n"
        "for t in range(n): r.append(run(d, a[0][2 * n + t]))\n"
        "r = np.float32(r)";
    auto const expected = MNumPyFloats::NumPy(script, {x});
    ASSERT_EQ(expected.size(), y.size());
    for (std::size_t i = 0; i < y.size(); ++i)
      ASSERT_NEAR(y[i], expected[i], 2e-5) << c.slope << " sample " << i;
  }
}

// A moved frequency reaches the same filter at every block size: blocks of 1, 37 and 4096 agree once the longest
// glide is over. Moved between set-up and the first block, it takes effect at once: they agree from the first sample.
TEST(MBandPass2Plugin, EveryBlockSizeEndsOnTheSameFilter)
{
  int const n = 8192;
  auto const x = Noise(n, 23);
  auto render = [&](int block, bool beforeFirstBlock) {
    BandPass b;
    b.Configure(true, MHighPassType::HP24, 200.0, true, MLowPassType::LP12, 8000.0);
    std::vector<float> l = x, r = x, ol(x.size()), orr(x.size());
    auto run = [&](int from, int to) {
      for (int start = from; start < to; start += block)
      {
        int const m = std::min(block, to - start);
        float* in[2] = {l.data() + start, r.data() + start};
        float* out[2] = {ol.data() + start, orr.data() + start};
        b.plugin.ProcessBasicPlugin(in, out, m);
      }
    };
    int const moved = beforeFirstBlock ? 0 : 256;
    run(0, moved);
    // A host value: processing side only, the previous value stays where the stage was.
    b.plugin.HighPassFrequency.SetEditedAndProcessing(std::log10(1500.0));
    b.plugin.LowPassFrequency.SetEditedAndProcessing(std::log10(2500.0));
    b.plugin.AnyChangeNotify();
    run(moved, n);
    EXPECT_NEAR(b.plugin.HighPassStage.Sections.Filters[0].Frequency, 1500.0, 1e-6) << block;
    EXPECT_NEAR(b.plugin.LowPassStage.Sections.Filters[0].Frequency, 2500.0, 1e-6) << block;
    return ol;
  };
  for (bool beforeFirstBlock : {false, true})
  {
    auto const reference = render(4096, beforeFirstBlock);
    std::size_t const from = beforeFirstBlock ? 0 : 256 + 4096 + 2048; // past the longest glide and its ringing
    for (int block : {1, 37})
    {
      auto const y = render(block, beforeFirstBlock);
      double error = 0.0, energy = 0.0;
      for (std::size_t i = from; i < y.size(); ++i)
      {
        error += (y[i] - reference[i]) * (y[i] - reference[i]);
        energy += reference[i] * reference[i];
      }
      EXPECT_LT(std::sqrt(error / energy), 1e-5) << "block " << block << (beforeFirstBlock ? ", before" : ", after");
    }
  }
}

// The glide keeps every design below 0.499 × the sample rate; blocks, static or gliding, allocate nothing.
TEST(MBandPass2Plugin, GlideStaysBelowNyquistAndBlocksAllocateNothing)
{
  BandPass b(32000.0);
  b.Configure(false, MHighPassType::HP12, 100.0, true, MLowPassType::LP120, 1000.0);
  int const n = 512;
  auto const x = Noise(n, 5);
  std::vector<float> l = x, r = x, ol(x.size()), orr(x.size());
  float* in[2] = {l.data(), r.data()};
  float* out[2] = {ol.data(), orr.data()};
  MAllocationCounter counter;
  b.plugin.ProcessBasicPlugin(in, out, n);
  b.plugin.LowPassFrequency.SetEditedAndProcessing(std::log10(20000.0));
  b.plugin.ProcessBasicPlugin(in, out, n);
  EXPECT_EQ(counter.GetCount(), 0);
  for (int j = 0; j < 10; ++j)
    EXPECT_LE(b.plugin.LowPassStage.Sections.Filters[j].Frequency, 15968.0);
  for (float v : ol)
    ASSERT_TRUE(std::isfinite(v));
}
