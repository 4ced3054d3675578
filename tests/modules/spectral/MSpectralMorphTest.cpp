// The spectral morph: identity, the parameter table in order, the curves and their envelope sets, the stored curves,
// frames against a numpy re-implementation (tests/modules/spectral/morph_frame_oracle.py) with every processor
// active over several frames, the exact ends of the ratio, the dry range, the follow factor, solo and the source
// switches, LR encoding, formant shift, a silent frame, the tone's kept gains, and whole blocks allocating nothing.

#include "modules/spectral/MSpectralPlugins.h"

#include "audio/kernels/MKernels.h"
#include "data/xml/MXmlStore.h"
#include "modules/ModuleTestSupport.h"
#include "support/MAllocationCounter.h"
#include "support/MNumPyFloats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
  using ModuleTest::Text;
  using Morph = MAudioPluginSpectralT<MS_MorphPlugin, 0, 11, 25>;

  /// A morph set up at 48 kHz with frames of 2^exponent samples.
  struct Module : ModuleTest::Fixture<Morph, MMorphPluginInterface>
  {
    explicit Module(int channels = 2, int exponent = 8) : Fixture(channels)
    {
      plugin.SampleRate = 48000.0;
      plugin.HostMaxBlockSize = 512;
      plugin.StaggerIndex = 0;
      plugin.BufferSize.Value.SetValue(exponent);
      plugin.SetupBasicPlugin();
    }
    template<class P>
    void Set(P& p, double v)
    {
      Hold(p, v);
    }
  };

  /// Random packed spectra: a falling envelope with random phases, one per bus and channel.
  std::vector<std::vector<float>> Spectra(int N, int count, unsigned seed, float scale = 1.0f)
  {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
    std::vector<std::vector<float>> s(std::size_t(count), std::vector<float>(static_cast<std::size_t>(N)));
    for (auto& x : s)
      for (int j = 0; j < N / 2; ++j)
      {
        float const m = scale * 40.0f * uniform(random) / (1.0f + 0.05f * float(j));
        float const p = 6.2831853f * uniform(random);
        x[std::size_t(2 * j)] = m * std::cos(p);
        x[std::size_t(2 * j + 1)] = m * std::sin(p);
      }
    return s;
  }

  /// One frame: spectra of bus 0 (channels 0, 1) and bus 1 (channels 0, 1) in; two output spectra.
  std::vector<std::vector<float>> Frame(Morph& p, std::vector<std::vector<float>> const& in)
  {
    int const N = int(in[0].size());
    std::vector<std::vector<float>> out(2, std::vector<float>(std::size_t(N), 7.0f));
    float* inputs[4];
    for (int i = 0; i < 4; ++i)
      inputs[i] = const_cast<float*>(in[std::size_t(i)].data());
    float* outputs[2] = {out[0].data(), out[1].data()};
    p.ProcessSpectral(inputs, outputs, N);
    return out;
  }

  float Largest(std::vector<float> const& x)
  {
    float m = 0.0f;
    for (float v : x)
      m = std::max(m, std::fabs(v));
    return m;
  }
} // namespace

TEST(MS_MorphPlugin, IdentityAndTheParameterTableInOrder)
{
  Module m;
  Morph& p = m.plugin;
  EXPECT_EQ(Text(p.GetPluginID()), "MMorph");
  EXPECT_EQ(Text(p.GetDescription()), "");
  EXPECT_FALSE(p.HasStructureFlag(MAudioPlugin::Basic));
  EXPECT_EQ(p.InputBuses, 2);
  EXPECT_EQ(p.CurrentInputBuses, 2);
  EXPECT_EQ(p.MultiParameterCountFull, 64);
  EXPECT_EQ(p.LFOCount, 4);
  EXPECT_EQ(p.GetLatency(), 256);
  {
    MPluginCreateParams params{"ModularTest", ""};
    std::unique_ptr<MAudioPlugin> basic(&MMorphPluginBasicInterface(params));
    EXPECT_TRUE(basic->HasStructureFlag(MAudioPlugin::Basic));
    EXPECT_EQ(basic->MultiParameterCount, 4);
    EXPECT_NE(dynamic_cast<MMorphPluginBasic*>(basic.get()), nullptr);
  }

  struct Row
  {
    MParameterWithGUI* p;
    char const* name;
    char const* id;
    double minimum, maximum, value;
  };
  // The value parameters in registration order (groups and containers are checked by name below).
  Row const rows[] = {
      {&p.Ratio, "Ratio", "Ratio", 0, 1, 0.5}, {&p.DryA, "Dry A", "DryA", 0, 1, 0}, {&p.DryB, "Dry B", "DryB", 0, 1, 0},
      {&p.Wet, "Wet", "Wet", 0, 1, 1}, {&p.FormantShift, "Formant shift", "FormantShift", -12, 12, 0},
      {&p.GainOut, "Gain Out", "GainOut", -24, 24, 0}, {&p.CompressionA, "Compression", "CompressionA", -1, 1, 0.25},
      {&p.ToneA, "Tone", "ToneA", -12, 12, -6}, {&p.FlatteningA, "Flattening", "FlatteningA", 0, 1, 0.25},
      {&p.FlatteningThresholdA, "Flattening threshold", "FlatteningThresholdA", -200, 0, -200},
      {&p.HarmonicsA, "Harmonics", "HarmonicsA", 0, 1, 0},
      {&p.HarmonicsThresholdA, "Harmonics threshold", "HarmonicsThresholdA", -200, 0, -100},
      {&p.AttackA, "Attack", "AttackA", 0, 1, 0}, {&p.ReleaseA, "Release", "ReleaseA", 0, 10, 0},
      {&p.GainInA, "Gain", "GainInA", -24, 24, 0}, {&p.GateA, "Gate", "GateA", -100, 0, -100},
      {&p.CompressionB, "Compression", "CompressionB", -1, 1, -0.25}, {&p.ToneB, "Tone", "ToneB", -12, 12, 0},
      {&p.WhiteningB, "Whitening", "WhiteningB", 0, 1, 0},
      {&p.WhiteningThresholdB, "Whitening threshold", "WhiteningThresholdB", -200, 0, -60},
      {&p.HarmonicsB, "Harmonics", "HarmonicsB", 0, 1, 0},
      {&p.HarmonicsThresholdB, "Harmonics threshold", "HarmonicsThresholdB", -200, 0, -100},
      {&p.AttackB, "Attack", "AttackB", 0, 1, 0}, {&p.ReleaseB, "Release", "ReleaseB", 0, 10, 0},
      {&p.GainInB, "Gain", "GainInB", -24, 24, 0}, {&p.GateB, "Gate", "GateB", -100, 0, -100},
      {&p.CompressionOut, "Compression", "CompressionOut", -1, 1, 0.25},
      {&p.FlatteningOut, "Flattening", "FlatteningOut", 0, 1, 0.5},
      {&p.FlatteningThresholdOut, "Flattening threshold", "FlatteningThresholdOut", -200, 0, -60},
      {&p.AttackOut, "Attack", "AttackOut", 0, 1, 0}, {&p.ReleaseOut, "Release", "ReleaseOut", 0, 10, 0},
      {&p.AutoLevelLimit, "Auto-level limit", "AutoLevelLimit", 0, 100, 30},
      {&p.DryRange, "Dry range", "DryRange", 0, 1, 0.1}};
  for (Row const& row : rows)
  {
    EXPECT_EQ(Text(row.p->Name), row.name);
    EXPECT_EQ(Text(row.p->ID), row.id) << row.name;
    auto* value = dynamic_cast<MValueDouble*>(row.p->GetValue());
    ASSERT_NE(value, nullptr) << row.name;
    EXPECT_DOUBLE_EQ(value->GetMinimum(), row.minimum) << row.id;
    EXPECT_DOUBLE_EQ(value->GetMaximum(), row.maximum) << row.id;
    EXPECT_DOUBLE_EQ(value->GetDefaultValue(), row.value) << row.id;
  }
  // Order: the 45 rows come first, before the spectral settings.
  std::vector<MParameterWithGUI*> order = {&p.Ratio, &p.DryA, &p.DryB, &p.Wet, &p.FormantShift, &p.GainOut,
                                           &p.SwapAB, &p.LREncoding, &p.MainInputOnly, &p.FollowRatio,
                                           &p.CompressionA, &p.SoloA, &p.CompressionB, &p.SoloB,
                                           &p.CompressionOut, &p.DryRange, &p.BufferSize};
  int previous = -1;
  for (MParameterWithGUI* q : order)
  {
    int const index = p.GetParameterIndex(*q);
    EXPECT_GT(index, previous) << Text(q->Name);
    previous = index;
  }
  EXPECT_EQ(p.FollowRatio.GetState(), 1);
  EXPECT_EQ(p.SwapAB.GetState(), 0);
  EXPECT_EQ(p.LREncoding.Number, 92000);
  EXPECT_EQ(Text(MStringT<60>(p.GainOut.ShortName)), "Output");
  // Only tone, attack, release and solo changes reach the owner.
  EXPECT_FALSE(p.Ratio.HasFlag(MParameter::MarkOwnerChanged));
  EXPECT_FALSE(p.DryRange.HasFlag(MParameter::MarkOwnerChanged));
  EXPECT_TRUE(p.ToneA.HasFlag(MParameter::MarkOwnerChanged));
  EXPECT_TRUE(p.ReleaseOut.HasFlag(MParameter::MarkOwnerChanged));
  EXPECT_TRUE(p.SoloB.HasFlag(MParameter::MarkOwnerChanged));
  EXPECT_TRUE(p.ToneB.HasFlag(MParameter::Stepped));
  EXPECT_EQ(p.GroupA.PresentationBytes[1], 93);
  EXPECT_EQ(p.GroupB.PresentationBytes[2], 125);

  for (int i = 0; i < 2; ++i)
  {
    MEnvelope& curve = p.Curves[i];
    ASSERT_EQ(curve.GetCount(), 2);
    EXPECT_EQ(curve.GetPoint(0).x, 0.0);
    EXPECT_EQ(curve.GetPoint(0).y, 0.0);
    EXPECT_EQ(curve.GetPoint(1).x, 1.0);
    EXPECT_EQ(curve.GetPoint(1).y, 1.0);
  }
  EXPECT_EQ(Text(p.CurvePoints[0].Section), "Morphing curve A");
  EXPECT_EQ(Text(p.CurvePoints[1].Section), "Morphing curve B");
}

TEST(MS_MorphPlugin, StoredCurvesAndMissingOnesBackToTheirLine)
{
  Module a;
  MEnvelope& curve = a.plugin.Curves[1];
  curve.Points.Add(new MEnvelopeItem(0.5, 0.2, 0.0));
  curve.Sort();
  curve.Bump();
  a.Set(a.plugin.Ratio, 0.3);
  MXmlItem saved(MStringT<60>("Plugin"));
  {
    MXmlStore store(MXmlStore::Saving, saved);
    a.plugin.Store(store);
  }
  EXPECT_TRUE(saved.HasSubItem(MStringT<60>("Graph0")));
  EXPECT_TRUE(saved.HasSubItem(MStringT<60>("Graph1")));
  Module b;
  {
    MXmlStore store(0, saved);
    b.plugin.Store(store);
  }
  EXPECT_NEAR(b.plugin.Ratio.Value.GetValue(), 0.3, 1e-12);
  ASSERT_EQ(b.plugin.Curves[1].GetCount(), 3);
  EXPECT_NEAR(b.plugin.Curves[1].GetPoint(1).y, 0.2, 1e-12);
  EXPECT_EQ(b.plugin.Curves[0].GetCount(), 2);

  // Settings without the curves (as the product's stored graphs are): each curve its default line.
  MXmlItem bare(MStringT<60>("Plugin"));
  {
    MXmlStore store(MXmlStore::Saving, bare);
    a.plugin.Store(store);
  }
  bare.DeleteSubItems(MStringT<60>("Graph0"));
  bare.DeleteSubItems(MStringT<60>("Graph1"));
  Module c;
  c.plugin.Curves[0].Points.Clear();
  {
    MXmlStore store(0, bare);
    c.plugin.Store(store);
  }
  for (int i = 0; i < 2; ++i)
  {
    ASSERT_EQ(c.plugin.Curves[i].GetCount(), 2) << i;
    EXPECT_EQ(c.plugin.Curves[i].GetPoint(0).y, 0.0);
    EXPECT_EQ(c.plugin.Curves[i].GetPoint(1).y, 1.0);
  }
}

TEST(MS_MorphPlugin, FramesMatchTheNumPyFrameWithEveryProcessorActive)
{
  struct Case
  {
    double ratio, formant;
    bool follow;
    /// A's spectra with empty bins and bins below the smallest normal float (the phase there is that of the
    /// bin's own direction, 0 for an empty one, and no quotient may overflow).
    bool holes = false;
  };
  for (Case k : {Case{0.5, 0.0, true}, Case{0.3, 3.0, true}, Case{0.8, -5.0, false}, Case{0.4, 0.0, false, true}})
  {
    Module m;
    Morph& p = m.plugin;
    int const N = p.SpectralFrameSize;
    ASSERT_EQ(N, 256);
    m.Set(p.Ratio, k.ratio);
    p.FollowRatio.SetState(k.follow ? 1 : 0);
    m.Set(p.FormantShift, k.formant);
    m.Set(p.GainOut, 2.0);
    m.Set(p.GainInA, 3.0);
    m.Set(p.GateA, -10.0);
    m.Set(p.GainInB, -2.0);
    m.Set(p.CompressionA, 0.6);
    m.Set(p.CompressionB, -0.4);
    m.Set(p.CompressionOut, 0.3);
    m.Set(p.WhiteningB, 0.7);
    m.Set(p.WhiteningThresholdB, -80.0);
    m.Set(p.ToneA, -3.0);
    m.Set(p.ToneB, 4.0);
    m.Set(p.FlatteningA, 0.6);
    m.Set(p.FlatteningThresholdA, -90.0);
    m.Set(p.FlatteningOut, 0.4);
    m.Set(p.FlatteningThresholdOut, -70.0);
    m.Set(p.HarmonicsA, 0.5);
    m.Set(p.HarmonicsThresholdA, -200.0);
    m.Set(p.HarmonicsB, 0.3);
    m.Set(p.HarmonicsThresholdB, -200.0);
    m.Set(p.AttackA, 0.01);
    m.Set(p.ReleaseA, 0.05);
    m.Set(p.AttackB, 0.002);
    m.Set(p.ReleaseB, 0.2);
    m.Set(p.AttackOut, 0.0);
    m.Set(p.ReleaseOut, 0.03);
    m.Set(p.AutoLevelLimit, 20.0);
    m.Set(p.DryRange, 0.2);
    m.Set(p.DryA, 0.3);
    m.Set(p.DryB, 0.2);
    m.Set(p.Wet, 0.9);
    int const frames = 4;
    std::vector<float> allA, allB, ours;
    for (int f = 0; f < frames; ++f)
    {
      auto in = Spectra(N, 4, 100u + unsigned(f), f == 2 ? 0.01f : 1.0f);
      if (k.holes)
        for (int c = 0; c < 2; ++c)
          for (int j = 0; j < N / 2; j += 5)
          {
            bool const empty = j % 2 == 0;
            in[std::size_t(c)][std::size_t(2 * j)] = empty ? 0.0f : 3e-39f;
            in[std::size_t(c)][std::size_t(2 * j + 1)] = empty ? 0.0f : -4e-39f;
          }
      allA.insert(allA.end(), in[0].begin(), in[0].end());
      allB.insert(allB.end(), in[2].begin(), in[2].end());
      auto out = Frame(p, in);
      ours.insert(ours.end(), out[0].begin(), out[0].end());
    }
    std::vector<float> const parameters = {
        float(N), 48000.0f, float(p.SpectralFrameRate), float(k.ratio), 2.0f, k.follow ? 1.0f : 0.0f,
        float(k.formant), 3.0f, -10.0f, -2.0f, -100.0f, 0.6f, -0.4f, 0.3f, 0.7f, -80.0f, -3.0f, 4.0f, 0.6f, -90.0f,
        0.4f, -70.0f, 0.5f, -200.0f, 0.3f, -200.0f, 0.01f, 0.05f, 0.002f, 0.2f, 0.0f, 0.03f, 20.0f, 0.2f, 0.3f, 0.2f,
        0.9f};
    auto const reference = MNumPyFloats::NumPy(
        "import os\n"
        "exec(open(os.path.join(os.environ['VH_SOURCE_DIR'], 'tests/modules/spectral/morph_frame_oracle.py')).read())\n",
        {allA, allB, parameters});
    ASSERT_EQ(reference.size(), ours.size());
    for (int f = 0; f < frames; ++f)
    {
      std::vector<float> const expected(reference.begin() + f * N, reference.begin() + (f + 1) * N);
      float const scale = std::max(Largest(expected), 1e-6f);
      for (int i = 0; i < N; ++i)
      {
        ASSERT_TRUE(std::isfinite(ours[std::size_t(f * N + i)])) << "frame " << f << " float " << i;
        ASSERT_NEAR(ours[std::size_t(f * N + i)], expected[std::size_t(i)], 2e-4f * scale)
            << "ratio " << k.ratio << " frame " << f << " float " << i;
      }
    }
  }
}

TEST(MS_MorphPlugin, RatioEndsDryRangeAndFollowRatio)
{
  Module m;
  Morph& p = m.plugin;
  int const N = p.SpectralFrameSize;
  auto const in = Spectra(N, 4, 7u);
  // Exact ends: A at 0, B at 1, whatever the processors would do.
  m.Set(p.HarmonicsA, 1.0);
  m.Set(p.WhiteningB, 1.0);
  m.Set(p.Ratio, 0.0);
  auto y = Frame(p, in);
  EXPECT_EQ(y[0], in[0]);
  EXPECT_EQ(y[1], in[1]);
  m.Set(p.Ratio, 1.0);
  y = Frame(p, in);
  EXPECT_EQ(y[0], in[2]);
  EXPECT_EQ(y[1], in[3]);

  m.Set(p.HarmonicsA, 0.0);
  m.Set(p.WhiteningB, 0.0);
  // 0.5 with the default dry range: the processed signal alone, which the dry weights would change.
  m.Set(p.Ratio, 0.5);
  auto const processed = Frame(p, in);
  m.Set(p.DryRange, 0.6);
  auto const withDry = Frame(p, in);
  EXPECT_NE(processed[0], withDry[0]);
  m.Set(p.DryRange, 0.1);
  EXPECT_EQ(Frame(p, in)[0], processed[0]) << "no state changed the result";

  // Dry range 0 acts as 1e-5: at 5e-6 from the end A is still half dry.
  m.Set(p.DryRange, 0.0);
  m.Set(p.Ratio, 5e-6);
  m.Set(p.Wet, 0.0);
  y = Frame(p, in);
  for (int i = 0; i < N; ++i)
    ASSERT_NEAR(y[0][std::size_t(i)], 0.5f * in[0][std::size_t(i)], 1e-5f * 40.0f);

  // Follow ratio on at the ends: J = 0 turns compression, tone, harmonics, whitening and attack/release off (the
  // states stay zero); off, the same settings act fully.
  m.Set(p.Wet, 1.0);
  m.Set(p.DryRange, 0.1);
  m.Set(p.ReleaseA, 1.0);
  m.Set(p.ReleaseB, 1.0);
  m.Set(p.ReleaseOut, 1.0);
  m.Set(p.WhiteningB, 1.0);
  for (double end : {0.0, 1.0})
  {
    Module fresh;
    Morph& q = fresh.plugin;
    for (auto* x : {&q.ReleaseA, &q.ReleaseB, &q.ReleaseOut})
      fresh.Set(*x, 1.0);
    fresh.Set(q.WhiteningB, 1.0);
    fresh.Set(q.Ratio, end);
    for (bool follow : {true, false})
    {
      q.FollowRatio.SetState(follow ? 1 : 0);
      Frame(q, in);
      for (auto* ar : {&q.AttackReleaseA, &q.AttackReleaseB, &q.AttackReleaseOut})
      {
        EXPECT_EQ(ar->Enabled, !follow) << end;
        EXPECT_EQ(Largest(std::vector<float>(ar->States[0].begin(), ar->States[0].end())) > 0.0f, !follow) << end;
      }
      EXPECT_EQ(q.Whitening.Enabled, !follow) << end;
    }
  }
}

TEST(MS_MorphPlugin, SoloSourcesLREncodingFormantAndSilence)
{
  Module m;
  Morph& p = m.plugin;
  int const N = p.SpectralFrameSize;
  auto const in = Spectra(N, 4, 11u);
  // Solo plays a bus as it arrives: A's wins, swap does not move it.
  p.SoloA.SetState(1);
  p.SoloB.SetState(1);
  p.SwapAB.SetState(1);
  EXPECT_EQ(Frame(p, in)[0], in[0]);
  p.SoloA.SetState(0);
  EXPECT_EQ(Frame(p, in)[1], in[3]);
  p.SoloB.SetState(0);
  // Swap: A is bus 1. Main input only with swap: both from bus 1.
  m.Set(p.Ratio, 0.0);
  EXPECT_EQ(Frame(p, in)[0], in[2]);
  m.Set(p.Ratio, 1.0);
  EXPECT_EQ(Frame(p, in)[0], in[0]);
  p.MainInputOnly.SetState(1);
  EXPECT_EQ(Frame(p, in)[0], in[2]);
  m.Set(p.Ratio, 0.0);
  EXPECT_EQ(Frame(p, in)[0], in[2]);
  p.MainInputOnly.SetState(0);
  p.SwapAB.SetState(0);

  // LR encoding: A is channel 0 and B channel 1 of bus 0, for every output channel.
  p.LREncoding.SetState(1);
  m.Set(p.Ratio, 1.0);
  auto y = Frame(p, in);
  EXPECT_EQ(y[0], in[1]);
  EXPECT_EQ(y[1], in[1]);
  m.Set(p.Ratio, 0.0);
  EXPECT_EQ(Frame(p, in)[1], in[0]);
  // With one channel it is off.
  {
    Module mono(1);
    mono.plugin.LREncoding.SetState(1);
    mono.Set(mono.plugin.Ratio, 1.0);
    EXPECT_EQ(Frame(mono.plugin, in)[0], in[2]);
  }
  p.LREncoding.SetState(0);

  // Formant shift 0 is the plain product; a shift changes the result.
  m.Set(p.Ratio, 0.5);
  auto const plain = Frame(p, in);
  m.Set(p.FormantShift, 4.0);
  EXPECT_NE(Frame(p, in)[0], plain[0]);
  m.Set(p.FormantShift, 0.0);

  // A silent frame stays silent; so does a silent A with B playing.
  std::vector<std::vector<float>> silent(4, std::vector<float>(std::size_t(N), 0.0f));
  for (auto const& out : Frame(p, silent))
    EXPECT_EQ(Largest(out), 0.0f);
  auto half = in;
  std::fill(half[0].begin(), half[0].end(), 0.0f);
  std::fill(half[1].begin(), half[1].end(), 0.0f);
  EXPECT_EQ(Largest(Frame(p, half)[0]), 0.0f);
}

TEST(MS_MorphPlugin, FormantShiftWithTheSmallestFramesChangesBinZeroOnly)
{
  // Frames of 2 floats (one bin): harmonics and formant interpolation need N ≥ 4, the widths stay 1.
  Module m;
  Morph& p = m.plugin;
  p.SpectralFrameSize = 2;
  p.MS_MorphPlugin::SetupBasicPlugin();
  m.Set(p.Ratio, 0.5);
  m.Set(p.FormantShift, 7.0);
  m.Set(p.HarmonicsA, 1.0);
  std::vector<std::vector<float>> in = {{3.0f, 4.0f}, {1.0f, 0.0f}, {0.0f, 2.0f}, {1.0f, 1.0f}};
  auto const y = Frame(p, in);
  for (auto const& out : y)
    for (float v : out)
      EXPECT_TRUE(std::isfinite(v));
  EXPECT_GT(Largest(y[0]), 0.0f);
}

// The tone's kept gains follow every change of slope, rate and size, bit for bit the kernel's product, and a size
// beyond the room set up still gets the slope.
TEST(MS_MorphPlugin, ToneGainsFollowSlopeRateAndSize)
{
  struct Step
  {
    int count;
    double slope, rate;
  };
  MS_MorphPlugin::MToneGains tone;
  tone.Clear(300);
  std::mt19937 random(5);
  std::uniform_real_distribution<float> uniform(0.0f, 2.0f);
  for (Step k : {Step{300, -6.0, 48000.0}, Step{300, -6.0, 48000.0}, Step{300, 4.5, 48000.0},
                 Step{300, 4.5, 96000.0}, Step{129, 4.5, 96000.0}, Step{300, 0.0, 96000.0},
                 Step{300, -12.0, 44100.0}, Step{512, 3.0, 48000.0}})
  {
    std::vector<float> x(std::size_t(k.count));
    for (float& v : x)
      v = uniform(random);
    std::vector<float> expected = x;
    MArray_SlopeFFTPtr(expected.data(), expected.data(), k.count, k.slope, k.rate);
    tone.Apply(x.data(), k.count, k.slope, k.rate);
    for (int j = 0; j < k.count; ++j)
      ASSERT_EQ(x[std::size_t(j)], expected[std::size_t(j)]) << k.count << " " << k.slope << " " << k.rate << " " << j;
  }
}

TEST(MS_MorphPlugin, BlocksAllocateNothing)
{
  ASSERT_TRUE(MAllocationCounter::IsAvailable());
  Module m(2, 11);
  Morph& p = m.plugin;
  m.Set(p.WhiteningB, 0.5);
  m.Set(p.ReleaseOut, 0.2);
  m.Set(p.HarmonicsA, 0.4);
  int const block = 512;
  std::vector<std::vector<float>> x(4, std::vector<float>(std::size_t(block)));
  for (int c = 0; c < 4; ++c)
    for (int i = 0; i < block; ++i)
      x[std::size_t(c)][std::size_t(i)] = std::sin(0.01f * float(i * (c + 1)));
  std::vector<std::vector<float>> y(2, std::vector<float>(std::size_t(block)));
  float* in[4] = {x[0].data(), x[1].data(), x[2].data(), x[3].data()};
  float* out[2] = {y[0].data(), y[1].data()};
  p.ProcessBasicPlugin(in, out, block);
  MAllocationCounter counter;
  for (int k = 0; k < 20; ++k)
  {
    if (k == 7)
    {
      p.Curves[0].GetPoint(0).y = 0.3;
      p.Curves[0].Bump();
    }
    p.ProcessBasicPlugin(in, out, block);
  }
  EXPECT_EQ(counter.GetCount(), 0);
}
