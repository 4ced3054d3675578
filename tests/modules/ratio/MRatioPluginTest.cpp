// The ratio module: its parameters as the host and stored graphs see them, the block path (shared side-chain
// buffers, the ends of the ratio, the defaults, a moved ratio ramping over one block, mono without panorama), the
// change notification, the voice path (per-sample weights while the ratio moves, stack or scratch pools by block
// length) and no allocation per block.

#include "modules/ratio/MRatioPlugin.h"

#include "audio/scratch/MTemp.h"
#include "modules/ModuleTestSupport.h"
#include "plugin/modulation/MModulationProcessor.h"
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
  using Fixture = ModuleTest::Fixture<MRatioPlugin, MRatioPluginBasicInterface>;

  /// Main (bus 0) and side-chain (bus 1) inputs of n samples, and one stereo output.
  struct Buffers
  {
    std::vector<float> ch[4];
    std::vector<float> out[2];
    float* in[4] = {};
    float* outs[2] = {};
    explicit Buffers(int n)
    {
      for (int c = 0; c < 4; ++c)
      {
        ch[c].resize(std::size_t(n));
        for (int i = 0; i < n; ++i)
          ch[c][std::size_t(i)] = std::sin(float(i) * (0.11f + 0.07f * float(c)) + float(c));
        in[c] = ch[c].data();
      }
      for (int c = 0; c < 2; ++c)
      {
        out[c].assign(std::size_t(n), 7.0f);
        outs[c] = out[c].data();
      }
    }
    /// The side-chain bus pointing at the main bus's buffers.
    void ShareSideChain()
    {
      in[2] = in[0];
      in[3] = in[1];
    }
  };

  double const Root2Half = 0.7071067811865476;
} // namespace

TEST(MRatioPlugin, ParametersInHostOrderWithIdsDefaultsAndFlags)
{
  Fixture f;
  MRatioPlugin& p = f.plugin;
  EXPECT_EQ(Text(p.GetPluginID()), "MRatio");
  EXPECT_EQ(Text(p.GetDescription()), "Tools");
  EXPECT_EQ(p.InputBuses, 2);
  EXPECT_EQ(p.CurrentInputBuses, 2);
  EXPECT_EQ(p.OutputBuses, 1);
  EXPECT_EQ(p.MultiParameterCount, 2);
  EXPECT_EQ(p.LFOCount, 2);
  EXPECT_TRUE(p.HasStructureFlag(MAudioPlugin::Basic));
  EXPECT_EQ(p.StructureFlags & 0x08u, 0u);
  EXPECT_FALSE(p.HasFeatureSwitch(std::uint64_t(1) << 16));
  EXPECT_EQ(p.GetTailSamples(), 0);
  EXPECT_EQ(Text(p.GetInputBusName(1)), "Sidechain");

  struct Expect
  {
    MParameterWithGUI* parameter;
    char const* name;
    char const* id;
    double defaultValue;
    bool anyChange;
    bool flag80;
  };
  Expect const expects[] = {
      {&p.Ratio, "Ratio", "Ratio", 0.5, false, true},     {&p.Gain, "Gain", "Gain", 0.5, false, false},
      {&p.Volume, "Volume", "Volume", 1.0, false, false}, {&p.Panorama, "Panorama", "panorama", 0.5, false, false},
      {&p.Mode, "Mode", "Mode", 2.0 / 7.0, true, false},
  };
  ASSERT_EQ(p.GetParameterCount(), 5);
  for (int i = 0; i < 5; ++i)
  {
    Expect const& e = expects[i];
    EXPECT_EQ(p.GetParameter(i), e.parameter) << e.name;
    EXPECT_EQ(Text(e.parameter->Name), e.name);
    EXPECT_EQ(Text(e.parameter->ID), e.id);
    EXPECT_NEAR(e.parameter->GetParameterDefaultValue(), e.defaultValue, 1e-12) << e.name;
    EXPECT_NEAR(e.parameter->GetParameterEdited(), e.defaultValue, 1e-12) << e.name;
    EXPECT_EQ(e.parameter->HasFlag(MParameter::MarkOwnerChanged), e.anyChange) << e.name;
    EXPECT_EQ(e.parameter->HasFlag(0x80), e.flag80) << e.name;
    EXPECT_TRUE(e.parameter->HasFlag(MParameter::Storable)) << e.name;
    EXPECT_NE(Text(e.parameter->Help).find("<name>"), std::string::npos) << e.name;
  }
  EXPECT_TRUE(p.Gain.HasFlag(0x2000));
  EXPECT_FALSE(p.Ratio.HasFlag(0x2000));
  EXPECT_EQ(Text(p.Panorama.GetStorageIdentifier(1, 0)), "#panorama");
  EXPECT_EQ(p.Panorama.PresentationBytes[0], 0);
  EXPECT_EQ(p.Panorama.PresentationBytes[1], 127);
  EXPECT_EQ(p.Panorama.PresentationBytes[2], 125);
  EXPECT_EQ(p.Panorama.PresentationBytes[3], 255);
  EXPECT_EQ(p.Mode.GetParameterValueCount(), 8);
  EXPECT_EQ(Text(p.Mode.GetParameterValueText()), "Constant power");
  EXPECT_EQ(p.Blender.Mode, 2u);
  EXPECT_EQ(p.Gain.Value.GetMinimum(), -24.0);
  EXPECT_EQ(p.Gain.Value.GetMaximum(), 24.0);
  EXPECT_EQ(p.Volume.Value.GetMinimum(), 0.0);
  EXPECT_EQ(p.Volume.Value.GetMaximum(), 1.0);
  EXPECT_EQ(p.Panorama.Value.GetMinimum(), -1.0);
  EXPECT_EQ(p.Panorama.Value.GetMaximum(), 1.0);
}

// With the side-chain on the main bus's buffers the output is the processed main signal whatever ratio and mode
// say: exactly what ratio 0 gives with a separate side-chain (main weight 1, side weight 0 in every mode).
TEST(MRatioPlugin, SharedSideChainAndRatioZeroGiveTheProcessedMain)
{
  int const n = 96;
  for (int mode = 0; mode < 8; ++mode)
  {
    Fixture f;
    MRatioPlugin& p = f.plugin;
    Fixture::Hold(p.Volume, 0.5);
    Fixture::Hold(p.Gain, 6.0);
    Fixture::Hold(p.Panorama, 0.0);
    p.Mode.Value.SetIndex(mode);
    Fixture::Hold(p.Ratio, 0.3);
    Buffers shared(n);
    shared.ShareSideChain();
    p.ProcessBasicPlugin(shared.in, shared.outs, n);
    double const factor = 0.25 * std::pow(10.0, 6.0 / 20.0);
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < n; ++i)
        ASSERT_NEAR(shared.out[c][std::size_t(i)], shared.ch[c][std::size_t(i)] * factor, 2e-6) << mode;

    // Off centre, the same main processing reaches the output at ratio 0 with a separate side-chain.
    Fixture::Hold(p.Panorama, -0.5);
    Buffers a(n), b(n);
    a.ShareSideChain();
    p.ProcessBasicPlugin(a.in, a.outs, n);
    Fixture::Hold(p.Ratio, 0.0);
    p.ProcessBasicPlugin(b.in, b.outs, n);
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < n; ++i)
        ASSERT_NEAR(a.out[c][std::size_t(i)], b.out[c][std::size_t(i)], 1e-15) << mode << " " << i;
    EXPECT_NE(a.out[0], shared.out[0]) << "the panorama moved the main signal";
  }
}

TEST(MRatioPlugin, RatioOneGivesTheSideChainAloneInEveryMode)
{
  int const n = 80;
  for (int mode = 0; mode < 8; ++mode)
  {
    Fixture f;
    MRatioPlugin& p = f.plugin;
    Fixture::Hold(p.Volume, 0.7);
    Fixture::Hold(p.Gain, -9.0);
    Fixture::Hold(p.Panorama, 0.4);
    p.Mode.Value.SetIndex(mode);
    Fixture::Hold(p.Ratio, 1.0);
    Buffers b(n);
    p.ProcessBasicPlugin(b.in, b.outs, n);
    // "Constant power" keeps cos(float π/2) ≈ −4.4e-8 of the main signal.
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < n; ++i)
        ASSERT_NEAR(b.out[c][std::size_t(i)], b.ch[2 + c][std::size_t(i)], 1e-7) << mode;
  }
}

TEST(MRatioPlugin, DefaultsWeighBothSignalsRootTwoHalf)
{
  int const n = 64;
  Fixture f;
  Buffers b(n);
  f.plugin.ProcessBasicPlugin(b.in, b.outs, n);
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < n; ++i)
      ASSERT_NEAR(b.out[c][std::size_t(i)], (b.ch[c][std::size_t(i)] + b.ch[2 + c][std::size_t(i)]) * Root2Half, 2e-7)
          << c << " " << i;
}

// A ratio moved between blocks ramps over the block it arrives in and holds from the next one: in "Linear" from 0
// to 1 the side-chain weights are i/n, then 1; in "Constant power" the block matches NumPy float32.
TEST(MRatioPlugin, MovedRatioRampsOverOneBlock)
{
  for (int n : {64, 1500})
  {
    Fixture f;
    MRatioPlugin& p = f.plugin;
    p.Mode.Value.SetIndex(MRatioBlender::Linear);
    Fixture::Hold(p.Ratio, 0.0);
    p.Ratio.Value.SetValue(1.0); // the edit
    Buffers b(n);
    std::fill(b.ch[0].begin(), b.ch[0].end(), 1.0f); // main left 1, side left 0: the main weight
    std::fill(b.ch[2].begin(), b.ch[2].end(), 0.0f);
    std::fill(b.ch[1].begin(), b.ch[1].end(), 0.0f); // main right 0, side right 1: the side weight
    std::fill(b.ch[3].begin(), b.ch[3].end(), 1.0f);
    p.ProcessBasicPlugin(b.in, b.outs, n);
    for (int i = 0; i < n; ++i)
    {
      ASSERT_NEAR(b.out[1][std::size_t(i)], double(i) / n, 1e-7) << n << " " << i;
      ASSERT_NEAR(b.out[0][std::size_t(i)], 1.0 - double(i) / n, 1e-7) << n << " " << i;
    }
    EXPECT_EQ(p.Ratio.GetProcessingValue(), 1.0);
    p.ProcessBasicPlugin(b.in, b.outs, n);
    EXPECT_EQ(b.out[1], std::vector<float>(std::size_t(n), 1.0f));
    EXPECT_EQ(b.out[0], std::vector<float>(std::size_t(n), 0.0f));
  }

  int const n = 512;
  Fixture f;
  MRatioPlugin& p = f.plugin;
  Fixture::Hold(p.Ratio, 0.2);
  p.Ratio.Value.SetValue(0.9);
  Buffers b(n);
  p.ProcessBasicPlugin(b.in, b.outs, n);
  auto expected = MNumPyFloats::NumPy(
      "f32 = np.float32\n"
      "ang = ((0.2 * np.float64(f32(1.5707964))) + np.arange(512) * ((0.9 - 0.2) / 512 * np.float64(f32(1.5707964))))"
      ".astype(f32)\n"
      "s = np.sin(ang.astype(np.float64)).astype(f32); m = np.cos(ang.astype(np.float64)).astype(f32)\n"
      "r = np.concatenate([a[c].astype(f32) * m + a[2 + c].astype(f32) * s for c in (0, 1)])",
      {b.ch[0], b.ch[1], b.ch[2], b.ch[3]});
  ASSERT_EQ(expected.size(), std::size_t(2 * n));
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < n; ++i)
      ASSERT_NEAR(b.out[c][std::size_t(i)], expected[std::size_t(c * n + i)], 3e-7) << c << " " << i;
}

TEST(MRatioPlugin, MonoAppliesVolumeAndGainButNoPanorama)
{
  int const n = 50;
  Fixture f(1);
  MRatioPlugin& p = f.plugin;
  Fixture::Hold(p.Volume, 0.5);
  Fixture::Hold(p.Gain, -6.0);
  Fixture::Hold(p.Panorama, -1.0);
  Fixture::Hold(p.Ratio, 0.0);
  Buffers b(n);
  p.ProcessBasicPlugin(b.in, b.outs, n);
  double const factor = 0.25 * std::pow(10.0, -6.0 / 20.0);
  for (int i = 0; i < n; ++i)
    ASSERT_NEAR(b.out[0][std::size_t(i)], b.ch[0][std::size_t(i)] * factor, 1e-6) << i;
  EXPECT_EQ(b.out[1], std::vector<float>(std::size_t(n), 7.0f)) << "only the processed channel is written";
}

namespace
{
  class MRatioEditorCounting : public MRatioPlugin
  {
  public:
    using MRatioPlugin::MRatioPlugin;
    void InvalidateEditor() override { ++invalidated; }
    void InitializeEditor() override { ++initialized; }
    int invalidated = 0;
    int initialized = 0;
  };
} // namespace

// Only "Mode" asks for the change notification, which only requests the editor's repaint.
TEST(MRatioPlugin, ModeChangeRequestsARepaintOnly)
{
  MPluginCreateParams params("ModularTest", "");
  MRatioEditorCounting p(params);
  MMarkBasicModule(p);
  p.InitializePlugin();
  p.TakeChanged();
  for (MParameterWithGUI* q :
       {static_cast<MParameterWithGUI*>(&p.Ratio), static_cast<MParameterWithGUI*>(&p.Gain),
        static_cast<MParameterWithGUI*>(&p.Volume), static_cast<MParameterWithGUI*>(&p.Panorama)})
  {
    q->SetParameterProcessing(0.2);
    EXPECT_FALSE(p.IsChanged()) << Text(q->Name);
  }
  p.ProcessVoicesBefore(64);
  p.ProcessUpdate();
  EXPECT_EQ(p.invalidated, 0);
  p.Mode.SetParameterProcessing(1.0);
  EXPECT_TRUE(p.IsChanged());
  p.ProcessVoicesBefore(64);
  EXPECT_FALSE(p.IsChanged());
  p.ProcessUpdate();
  EXPECT_EQ(p.invalidated, 1);
  EXPECT_EQ(p.initialized, 0);
  p.ProcessUpdate();
  EXPECT_EQ(p.invalidated, 1);
}

// Without modulation the voice path gives the block path's output for a held ratio, taking the edited value.
TEST(MRatioPlugin, VoicePathMatchesTheBlockPathForAHeldRatio)
{
  int const n = 128;
  for (int mode : {0, 2, 5, 7})
  {
    Fixture f;
    MRatioPlugin& p = f.plugin;
    Fixture::Hold(p.Volume, 0.8);
    Fixture::Hold(p.Gain, 3.0);
    Fixture::Hold(p.Panorama, 0.25);
    Fixture::Hold(p.Ratio, 0.35);
    p.Mode.Value.SetIndex(mode);
    Buffers block(n), voice(n);
    p.ProcessBasicPlugin(block.in, block.outs, n);
    MVoiceInfo info;
    p.ProcessVoicesBefore(n);
    EXPECT_EQ(p.ProcessVoice(info, nullptr, voice.in, voice.outs, n, 0), 0);
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < n; ++i)
        ASSERT_NEAR(voice.out[c][std::size_t(i)], block.out[c][std::size_t(i)], 2e-6) << mode << " " << i;
    // Shared side-chain: the processed main alone.
    Buffers shared(n);
    shared.ShareSideChain();
    p.ProcessVoice(info, nullptr, shared.in, shared.outs, n, 0);
    Buffers zero(n);
    Fixture::Hold(p.Ratio, 0.0);
    p.ProcessVoice(info, nullptr, zero.in, zero.outs, n, 0);
    // The smooth curves' double-precision side weight at ratio 0 is 0.5 − 0.5·sin(float π/2), about 4e-16.
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < n; ++i)
        ASSERT_NEAR(shared.out[c][std::size_t(i)], zero.out[c][std::size_t(i)], 1e-15) << mode << " " << i;
  }
}

// With a modulation processor and a ratio that moved, the voices take per-sample weights along the ratio's ramp;
// a block of 1024 samples keeps them on the stack, 1025 takes them from the scratch pools (which set-up reserves).
TEST(MRatioPlugin, VoiceRatioRampsPerSampleFromTheStackOrThePools)
{
  ASSERT_TRUE(MAllocationCounter::IsAvailable());
  for (int n : {1024, 1025})
  {
    Fixture f;
    MRatioPlugin& p = f.plugin;
    p.Ratio.EnableModulation(*reinterpret_cast<MModulationManager*>(&p)); // only its address is kept
    ASSERT_NE(p.Ratio.GetModulation(), nullptr);
    p.Mode.Value.SetIndex(MRatioBlender::Linear);
    p.Ratio.SetPreviousValue(0.0);
    p.Ratio.SetProcessingValue(1.0);
    p.ProcessVoicesBefore(n);
    Buffers b(n);
    std::fill(b.ch[1].begin(), b.ch[1].end(), 0.0f);
    std::fill(b.ch[3].begin(), b.ch[3].end(), 1.0f);
    MVoiceInfo info;
    MTemp::Close();
    long long allocations = 0;
    {
      MAllocationCounter counter;
      p.ProcessVoice(info, nullptr, b.in, b.outs, n, 0);
      allocations = counter.GetCount();
    }
    for (int i = 0; i < n; ++i)
      ASSERT_NEAR(b.out[1][std::size_t(i)], double(i) / n, 1e-6) << n << " " << i;
    if (n <= MRatioPlugin::StackSamples)
      EXPECT_EQ(allocations, 0) << "the stack serves " << n;
    else
      EXPECT_GT(allocations, 0) << "an empty pool serves " << n;
    // Set-up reserves the pool block: no block allocates afterwards.
    MTemp::Close();
    p.HostMaxBlockSize = n;
    p.SetupBasicPlugin();
    p.ProcessVoicesBefore(n);
    MAllocationCounter counter;
    p.ProcessVoice(info, nullptr, b.in, b.outs, n, 0);
    EXPECT_EQ(counter.GetCount(), 0) << n;
  }
}

TEST(MRatioPlugin, BlocksAllocateNothing)
{
  ASSERT_TRUE(MAllocationCounter::IsAvailable());
  Fixture f;
  MRatioPlugin& p = f.plugin;
  p.HostMaxBlockSize = 2048;
  p.SetupBasicPlugin();
  Buffers b(2048);
  for (int n : {64, 512, 2048})
    for (int mode = 0; mode < 8; ++mode)
    {
      p.Mode.Value.SetIndex(mode);
      MAllocationCounter counter;
      p.Ratio.Value.SetValue(mode % 2 ? 0.9 : 0.1); // a ramp, then a held block
      p.ProcessBasicPlugin(b.in, b.outs, n);
      p.ProcessBasicPlugin(b.in, b.outs, n);
      EXPECT_EQ(counter.GetCount(), 0) << n << " " << mode;
    }
}

TEST(MRatioPlugin, WithoutAnInputTheOutputsAreCleared)
{
  Fixture f;
  Buffers b(16);
  f.plugin.ProcessBasicPlugin(nullptr, b.outs, 16);
  EXPECT_EQ(b.out[0], std::vector<float>(16, 0.0f));
  EXPECT_EQ(b.out[1], std::vector<float>(16, 0.0f));
  Buffers v(16);
  MVoiceInfo voice;
  EXPECT_EQ(f.plugin.ProcessVoice(voice, nullptr, nullptr, v.outs, 16, 0), 0);
  EXPECT_EQ(v.out[0], std::vector<float>(16, 0.0f));
}

// With the panorama at the centre the main signal's volume, gain and blend run in one pass per channel: bit for bit
// what the block gain passes and the blend give one after another, held or ramping, in every mode, in stereo and
// mono, with a ratio held or moving, and with the output on the main input's buffers.
TEST(MRatioPlugin, CentredOnePassEqualsThePassesOneAfterAnother)
{
  struct Case
  {
    double volume, previousVolume, gain, previousGain, ratio, previousRatio;
  };
  Case const cases[] = {
      {1.0, 1.0, 0.0, 0.0, 0.5, 0.5},   {0.6, 0.6, 0.0, 0.0, 0.3, 0.3},   {1.0, 1.0, -7.5, -7.5, 0.8, 0.8},
      {0.45, 0.45, 4.0, 4.0, 0.2, 0.2}, {0.9, 0.4, 4.0, 4.0, 0.2, 0.2},   {0.45, 0.45, 3.0, -6.0, 0.6, 0.6},
      {1.0, 1.0, 0.0, 0.0, 0.9, 0.1},   {0.7, 0.3, -2.0, 5.0, 0.35, 0.75},
  };
  int const n = 131;
  for (int channels : {2, 1})
    for (bool inPlace : {false, true})
      for (int mode = 0; mode < 8; ++mode)
        for (Case const& c : cases)
        {
          Fixture module(channels), reference(channels);
          for (MRatioPlugin* p : {&module.plugin, &reference.plugin})
          {
            p->Mode.Value.SetIndex(mode);
            Fixture::Hold(p->Panorama, 0.0);
            Fixture::Hold(p->Volume, c.previousVolume);
            p->Volume.SetEditedAndProcessing(c.volume);
            Fixture::Hold(p->Gain, c.previousGain);
            p->Gain.SetEditedAndProcessing(c.gain);
            Fixture::Hold(p->Ratio, c.previousRatio);
            p->Ratio.Value.SetValue(c.ratio);
          }
          Buffers a(n), b(n);
          if (inPlace)
          {
            a.outs[0] = a.in[0];
            a.outs[1] = a.in[1];
          }
          module.plugin.ProcessBasicPlugin(a.in, a.outs, n);

          MRatioPlugin& r = reference.plugin;
          r.ProcessGainPan(r.Volume, r.Panorama, b.in, b.outs, n, 1.0, 0.0, false);
          r.ProcessGain(r.Gain, b.outs, n, 1.0);
          r.Blender.Mode = std::uint32_t(mode);
          std::vector<float> s(static_cast<std::size_t>(n)), m(static_cast<std::size_t>(n));
          if (c.ratio != c.previousRatio)
            r.Blender.GetRatioValues(c.previousRatio, (c.ratio - c.previousRatio) / n, n, s.data(), m.data());
          else
          {
            r.Blender.GetRatioValue(c.ratio, s[0], m[0]);
            std::fill(s.begin(), s.end(), s[0]);
            std::fill(m.begin(), m.end(), m[0]);
          }
          for (int ch = 0; ch < channels; ++ch)
          {
            for (int i = 0; i < n; ++i)
              b.outs[ch][i] = b.outs[ch][i] * m[std::size_t(i)] + b.ch[2 + ch][std::size_t(i)] * s[std::size_t(i)];
            for (int i = 0; i < n; ++i)
              ASSERT_EQ(a.outs[ch][i], b.outs[ch][i])
                  << "channels " << channels << " in place " << inPlace << " mode " << mode << " volume " << c.volume
                  << " gain " << c.gain << " ratio " << c.ratio << " channel " << ch << " sample " << i;
          }
          if (channels == 1 && !inPlace)
          {
            EXPECT_EQ(a.out[1], std::vector<float>(std::size_t(n), 7.0f)) << "only the processed channel is written";
          }
          EXPECT_EQ(module.plugin.Ratio.GetProcessingValue(), c.ratio);
          EXPECT_EQ(module.plugin.Volume.GetPreviousValue(), c.volume);
          EXPECT_EQ(module.plugin.Gain.GetPreviousValue(), c.gain);
        }
}

// A held centred block keeps its plan while every value it read stays: each move below (one value, the rest held)
// gives what a fresh module in the same state gives, in the block of the move and the held block after it.
TEST(MRatioPlugin, AHeldCentredPlanFollowsEveryValueItRead)
{
  int const n = 64;
  struct Move
  {
    char const* what;
    void (*apply)(MRatioPlugin&);
  };
  Move const moves[] = {
      {"mode", [](MRatioPlugin& p) { p.Mode.Value.SetIndex(5); }},
      {"edited ratio", [](MRatioPlugin& p) { p.Ratio.Value.SetValue(0.8); }},
      {"held ratio", [](MRatioPlugin& p) { Fixture::Hold(p.Ratio, 0.25); }},
      {"volume's previous value", [](MRatioPlugin& p) { p.Volume.SetPreviousValue(0.4); }},
      {"gain", [](MRatioPlugin& p) { Fixture::Hold(p.Gain, -6.0); }},
      {"gain's previous value", [](MRatioPlugin& p) { p.Gain.SetPreviousValue(3.0); }},
      {"panorama off the centre", [](MRatioPlugin& p) { Fixture::Hold(p.Panorama, 0.5); }},
  };
  for (Move const& move : moves)
  {
    Fixture kept(2), fresh(2);
    for (MRatioPlugin* p : {&kept.plugin, &fresh.plugin})
    {
      p->Mode.Value.SetIndex(2);
      Fixture::Hold(p->Panorama, 0.0);
      Fixture::Hold(p->Volume, 0.7);
      Fixture::Hold(p->Gain, 2.0);
      Fixture::Hold(p->Ratio, 0.4);
      p->Ratio.Value.SetValue(0.4);
    }
    Buffers first(n);
    kept.plugin.ProcessBasicPlugin(first.in, first.outs, n);
    for (int block = 0; block < 2; ++block)
    {
      if (block == 0)
      {
        move.apply(kept.plugin);
        move.apply(fresh.plugin);
      }
      Buffers a(n), b(n);
      kept.plugin.ProcessBasicPlugin(a.in, a.outs, n);
      fresh.plugin.ProcessBasicPlugin(b.in, b.outs, n);
      for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ(a.out[ch], b.out[ch]) << move.what << ", block " << block << ", channel " << ch;
    }
  }
}
