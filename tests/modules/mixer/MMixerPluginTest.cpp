// The mixer module: its panels as host and stored graphs see them (with and without voices), the selection of inputs
// (no bus, mute, solo, muted and soloed, surplus buses), the merge modes' dry/wet law against NumPy, the ramps of a
// moved dry/wet, the re-initialisation of one merger on a mode change without allocating, and the voice path.

#include "modules/mixer/MMixerPlugin.h"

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

  /// A mixer initialised without a parent (six input sets), set up for `buses` stereo input buses at 44.1 kHz.
  struct Mixer
  {
    MPluginCreateParams params{"ModularTest", ""};
    std::unique_ptr<MAudioPlugin> owned;
    MMixerPlugin* plugin = nullptr;
    explicit Mixer(int buses, bool voices = false)
    {
      owned.reset(&MMixerPluginBasicInterface(params));
      plugin = static_cast<MMixerPlugin*>(owned.get());
      if (voices)
        plugin->StructureFlags |= MAudioPlugin::Instrument;
      plugin->InitializePlugin();
      plugin->ChannelsPerBus = 2;
      plugin->BaseChannelCount = 2;
      plugin->SampleRate = 44100.0;
      plugin->InputBuses = plugin->CurrentInputBuses = buses;
      plugin->SetupBasicPlugin();
    }
    MMixerPlugin::MInputParameters& In(int j) { return *plugin->InputSets[j]; }
  };

  /// `buses` stereo input buses of n samples (bus b, channel c: a sine of its own) and one stereo output.
  struct Buffers
  {
    std::vector<std::vector<float>> ch;
    std::vector<float*> in;
    std::vector<float> out[2];
    float* outs[2] = {};
    Buffers(int buses, int n) : ch(std::size_t(2 * buses)), in(std::size_t(2 * buses))
    {
      for (std::size_t k = 0; k < ch.size(); ++k)
      {
        ch[k].resize(std::size_t(n));
        for (int i = 0; i < n; ++i)
          ch[k][std::size_t(i)] = 0.5f * std::sin(float(i) * (0.05f + 0.031f * float(k)) + float(k));
        in[k] = ch[k].data();
      }
      for (int c = 0; c < 2; ++c)
      {
        out[c].assign(std::size_t(n), 7.0f);
        outs[c] = out[c].data();
      }
    }
    std::vector<float> Sum(std::initializer_list<int> buses, int c) const
    {
      std::vector<float> s(ch[0].size(), 0.0f);
      for (int b : buses)
        for (std::size_t i = 0; i < s.size(); ++i)
          s[i] += ch[std::size_t(2 * b + c)][i];
      return s;
    }
  };

  void ExpectNear(std::vector<float> const& actual, std::vector<float> const& expected, double tolerance,
                  std::string const& what)
  {
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (std::size_t i = 0; i < actual.size(); ++i)
      ASSERT_NEAR(actual[i], expected[i], tolerance) << what << " sample " << i;
  }
} // namespace

TEST(MMixerPlugin, PanelsInHostOrderWithIdsRangesAndFlags)
{
  Mixer m(2);
  MMixerPlugin& p = *m.plugin;
  EXPECT_EQ(Text(p.GetPluginID()), "MMixer");
  EXPECT_EQ(Text(p.GetDescription()), "Tools");
  EXPECT_TRUE(p.HasStructureFlag(MAudioPlugin::Basic));
  EXPECT_EQ(p.GetTailSamples(), 0);
  ASSERT_EQ(p.InputSets.GetCount(), MMixerPlugin::DefaultInputCount);
  // Input 1 has no merge controls; each later input has nine entries.
  ASSERT_EQ(p.GetParameterCount(), 6 + 5 * 9);
  int index = 0;
  for (int i = 0; i < 6; ++i)
  {
    auto& set = m.In(i);
    std::string const k = std::to_string(i + 1);
    struct Expect
    {
      MParameterWithGUI* parameter;
      std::string name, id;
      double defaultValue; // as a ratio
    };
    std::vector<Expect> expects = {{&set, "Input " + k, "Input" + k, 0.0},
                                   {&set.Mute, "Mute", "Mute" + k, 0.0},
                                   {&set.Solo, "Solo", "Solo" + k, 0.0},
                                   {&set.VolumePlain, "Volume", "Volume" + k, std::sqrt(0.5)},
                                   {&set.Gain, "Gain", "Gain" + k, 0.5},
                                   {&set.Panorama, "Panorama", "Panorama" + k, 0.5}};
    if (i >= 1)
    {
      expects.push_back({&set.DryWet, "Dry/Wet", "DryWet" + k, 0.75});
      expects.push_back({&set.Depth, "Depth", "Depth" + k, 0.5});
      expects.push_back({&set.Mode, "Mode", "Mode" + k, 0.0});
    }
    for (Expect const& e : expects)
    {
      ASSERT_EQ(p.GetParameter(index), e.parameter) << e.id;
      ++index;
      EXPECT_EQ(Text(e.parameter->Name), e.name);
      EXPECT_EQ(Text(e.parameter->ID), e.id);
      EXPECT_NEAR(e.parameter->GetParameterDefaultValue(), e.defaultValue, 1e-12) << e.id;
      EXPECT_FALSE(e.parameter->HasFlag(MParameter::MarkOwnerChanged)) << e.id;
      EXPECT_EQ(e.parameter->HasFlag(0x80), e.parameter == &set.Depth || e.parameter == &set.DryWet) << e.id;
      EXPECT_NE(Text(e.parameter->Help).find("<name>"), std::string::npos) << e.id;
    }
    EXPECT_EQ(set.DisplayKind, 3);
    EXPECT_EQ(set.VolumePlain.Value.GetMaximum(), 2.0);
    EXPECT_EQ(set.Gain.Value.GetMinimum(), -48.0);
    EXPECT_EQ(set.Gain.Value.GetMaximum(), 48.0);
    EXPECT_EQ(set.Panorama.PresentationBytes[1], 0x7F);
    EXPECT_EQ(set.Panorama.PresentationBytes[2], 0x7D);
    if (i >= 1)
    {
      EXPECT_EQ(set.Mode.GetParameterValueCount(), 8);
      EXPECT_EQ(Text(set.Mode.GetParameterValueText()), "Mix");
      EXPECT_EQ(Text(set.Mode.GetParameterValueTextFrom01(1.0)), "Sync");
      EXPECT_EQ(set.DryWet.Value.GetMinimum(), -2.0);
      EXPECT_EQ(set.DryWet.Value.GetMaximum(), 2.0);
      EXPECT_EQ(set.Depth.GetEditedValue(), 0.5);
      EXPECT_EQ(Text(MStringT<60>(set.Mode.Help)).rfind("<name>Mode</name> defines the way the input is combined with "
                                                         "the previous one. ",
                                                         0),
                0u);
    }
  }
}

// With voices the panel offers the voice-mixing volume and no merge controls; the plain-mixing volume, never
// registered, still holds unity.
TEST(MMixerPlugin, WithVoicesThePanelsHaveNoMergeControls)
{
  Mixer m(2, true);
  MMixerPlugin& p = *m.plugin;
  ASSERT_EQ(p.GetParameterCount(), 6 * 6);
  for (int i = 0; i < 6; ++i)
  {
    EXPECT_EQ(p.GetParameter(6 * i + 3), &m.In(i).VolumeVoice);
    EXPECT_EQ(m.In(i).VolumeVoice.Value.GetMaximum(), 2.0);
    EXPECT_EQ(m.In(i).VolumePlain.GetProcessingValue(), 1.0);
  }
  int const n = 64;
  Buffers b(2, n);
  p.ProcessBasicPlugin(b.in.data(), b.outs, n);
  for (int c = 0; c < 2; ++c)
    ExpectNear(b.out[c], b.Sum({0, 1}, c), 1e-6, "plain path at unity");
}

// Which inputs take part: a table of mute and solo settings over three buses.
TEST(MMixerPlugin, MuteAndSoloSelectTheInputs)
{
  struct Case
  {
    char const* what;
    std::vector<int> muted, soloed;
    std::vector<int> heard;
  };
  Case const cases[] = {
      {"defaults: everything", {}, {}, {0, 1, 2}},
      {"input 0 muted", {0}, {}, {1, 2}},
      {"input 2 soloed", {}, {2}, {2}},
      {"inputs 0 and 1 soloed", {}, {0, 1}, {0, 1}},
      {"input 1 muted and soloed: solo active, nothing heard", {1}, {1}, {}},
      {"input 1 muted and soloed, input 2 soloed", {1}, {1, 2}, {2}},
  };
  int const n = 96;
  for (Case const& c : cases)
  {
    Mixer m(3);
    for (int j : c.muted)
      m.In(j).Mute.SetState(1);
    for (int j : c.soloed)
      m.In(j).Solo.SetState(1);
    Buffers b(3, n);
    m.plugin->ProcessBasicPlugin(b.in.data(), b.outs, n);
    std::vector<float> expected[2] = {std::vector<float>(std::size_t(n), 0.0f),
                                      std::vector<float>(std::size_t(n), 0.0f)};
    for (int ch = 0; ch < 2; ++ch)
      for (int j : c.heard)
        for (int i = 0; i < n; ++i)
          expected[ch][std::size_t(i)] += b.ch[std::size_t(2 * j + ch)][std::size_t(i)];
    for (int ch = 0; ch < 2; ++ch)
      ExpectNear(b.out[ch], expected[ch], 1e-6, c.what);
  }
}

TEST(MMixerPlugin, NoBusOrNoInputGivesSilenceAndSurplusBusesAreIgnored)
{
  int const n = 32;
  {
    Mixer m(0);
    Buffers b(1, n);
    m.plugin->ProcessBasicPlugin(b.in.data(), b.outs, n);
    EXPECT_EQ(b.out[0], std::vector<float>(std::size_t(n), 0.0f));
    Buffers c(1, n);
    m.plugin->ProcessBasicPlugin(nullptr, c.outs, n);
    EXPECT_EQ(c.out[1], std::vector<float>(std::size_t(n), 0.0f));
  }
  // Eight buses routed to a mixer of six input sets: the first six are mixed.
  Mixer m(8);
  EXPECT_EQ(m.plugin->GetUsedInputCount(), 6);
  Buffers b(8, n);
  m.plugin->ProcessBasicPlugin(b.in.data(), b.outs, n);
  for (int c = 0; c < 2; ++c)
    ExpectNear(b.out[c], b.Sum({0, 1, 2, 3, 4, 5}, c), 1e-6, "six of eight");
}

// Input 0 muted, input 1 in "Mix": the output is input 1 with its gain, volume and panorama, as NumPy forms them
// (linear pan law: left × min(1, 1 − p), right × min(1, 1 + p)).
TEST(MMixerPlugin, MixModeAppliesGainVolumeAndPanorama)
{
  int const n = 128;
  Mixer m(2);
  m.In(0).Mute.SetState(1);
  auto& in1 = m.In(1);
  ModuleTest::Fixture<MMixerPlugin, MMixerPluginBasicInterface>::Hold(in1.Gain, 6.0);
  ModuleTest::Fixture<MMixerPlugin, MMixerPluginBasicInterface>::Hold(in1.VolumePlain, 1.5);
  Buffers b(2, n);
  m.plugin->ProcessBasicPlugin(b.in.data(), b.outs, n);
  double const factor = 1.5 * 1.5 * std::pow(10.0, 6.0 / 20.0);
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < n; ++i)
      ASSERT_NEAR(b.out[c][std::size_t(i)], b.ch[std::size_t(2 + c)][std::size_t(i)] * factor, 1e-5) << c << " " << i;
  // Mix ignores Dry/Wet and Depth.
  ModuleTest::Fixture<MMixerPlugin, MMixerPluginBasicInterface>::Hold(in1.DryWet, -1.0);
  ModuleTest::Fixture<MMixerPlugin, MMixerPluginBasicInterface>::Hold(in1.Depth, 0.0);
  Buffers again(2, n);
  m.plugin->ProcessBasicPlugin(again.in.data(), again.outs, n);
  EXPECT_EQ(again.out[0], b.out[0]);
  EXPECT_EQ(again.out[1], b.out[1]);
}

// Held, centred inputs are only scaled: input 0 placed and input 1 mixed in one pass, later ones added, a merged one
// read straight from its bus (never written); a moving gain or an off-centre panorama takes the ramped passes, and
// the next held block the one-pass path again. Expected values from the parameters' own laws, in double.
TEST(MMixerPlugin, HeldInputsAreScaledAndMixedInOnePassAndMovesStillRamp)
{
  using F = ModuleTest::Fixture<MMixerPlugin, MMixerPluginBasicInterface>;
  int const n = 96;
  struct Case
  {
    double volume0, gain0, volume1, gain1, volume2;
    bool mute1;
  };
  for (Case const& k : {Case{1.0, 0.0, 1.0, 0.0, 1.0, false}, Case{1.2, -6.0, 0.7, 3.0, 1.0, false},
                        Case{0.5, 12.0, 1.0, -24.0, 1.3, false}, Case{1.1, 2.0, 1.0, 0.0, 0.9, true}})
  {
    Mixer m(3);
    F::Hold(m.In(0).VolumePlain, k.volume0);
    F::Hold(m.In(0).Gain, k.gain0);
    F::Hold(m.In(1).VolumePlain, k.volume1);
    F::Hold(m.In(1).Gain, k.gain1);
    F::Hold(m.In(2).VolumePlain, k.volume2);
    m.In(1).Mute.SetState(k.mute1 ? 1 : 0);
    Buffers b(3, n);
    auto const inputs = b.ch;
    m.plugin->ProcessBasicPlugin(b.in.data(), b.outs, n);
    auto factor = [](double volume, double db) { return volume * volume * std::pow(10.0, db / 20.0); };
    double const f0 = factor(k.volume0, k.gain0), f1 = k.mute1 ? 0.0 : factor(k.volume1, k.gain1),
                 f2 = factor(k.volume2, 0.0);
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < n; ++i)
      {
        std::size_t const s = std::size_t(i);
        double const expected = b.ch[std::size_t(c)][s] * f0 + b.ch[std::size_t(2 + c)][s] * f1 +
                                b.ch[std::size_t(4 + c)][s] * f2;
        ASSERT_NEAR(b.out[c][s], expected, 2e-6 * std::max(1.0, std::fabs(expected))) << k.volume0 << " " << c << " " << i;
      }
    EXPECT_EQ(b.ch, inputs) << "inputs are never written";
  }

  // Input 1 ring-modulates at full Dry/Wet: unscaled it is read from its bus, scaled it goes through the scratch.
  for (double volume : {1.0, 1.5})
  {
    Mixer m(2);
    m.In(1).Mode.Value.SetIndex(MSignalMergerMode::RingModulation);
    F::Hold(m.In(1).VolumePlain, volume);
    Buffers b(2, n);
    auto const inputs = b.ch;
    m.plugin->ProcessBasicPlugin(b.in.data(), b.outs, n);
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < n; ++i)
      {
        std::size_t const s = std::size_t(i);
        double const x = b.ch[std::size_t(c)][s];
        double const expected = x * b.ch[std::size_t(2 + c)][s] * volume * volume + x;
        ASSERT_NEAR(b.out[c][s], expected, 2e-6) << volume << " " << c << " " << i;
      }
    EXPECT_EQ(b.ch, inputs) << "the merger never writes its input";
  }

  // A gain moving from 0 to +6 dB on input 1 ramps over the block; the next block holds it.
  Mixer m(2);
  m.In(1).Gain.SetEditedAndProcessing(6.0); // previous value stays 0 dB
  Buffers b(2, n);
  m.plugin->ProcessBasicPlugin(b.in.data(), b.outs, n);
  double const g = std::pow(10.0, 6.0 / 20.0);
  for (int i = 0; i < n; ++i)
  {
    std::size_t const s = std::size_t(i);
    ASSERT_NEAR(b.out[0][s], b.ch[0][s] + b.ch[2][s] * (1.0 + (g - 1.0) * i / n), 1e-5) << "ramp " << i;
  }
  m.plugin->ProcessBasicPlugin(b.in.data(), b.outs, n);
  for (int i = 0; i < n; ++i)
  {
    std::size_t const s = std::size_t(i);
    ASSERT_NEAR(b.out[1][s], b.ch[1][s] + b.ch[3][s] * g, 1e-5) << "held " << i;
  }
  // An off-centre panorama on input 0 leaves the one-pass path: its left and right differ.
  F::Hold(m.In(0).Panorama, 0.8);
  m.plugin->ProcessBasicPlugin(b.in.data(), b.outs, n);
  double left = 0, right = 0;
  for (int i = 0; i < n; ++i)
  {
    std::size_t const s = std::size_t(i);
    left += std::fabs(b.out[0][s] - b.ch[2][s] * g - b.ch[0][s]);
    right += std::fabs(b.out[1][s] - b.ch[3][s] * g - b.ch[1][s]);
  }
  EXPECT_GT(left, 0.1) << "panned right, input 0's left is lowered";
  EXPECT_NE(left, right);
}

// In a merge mode the dry/wet law is out = clamp(w, −1, 1) × merged + min(2 − |w|, 1) × earlier: 1 adds, 2 replaces,
// 0 leaves the earlier inputs, −1 subtracts. Ring modulation's merged signal is the product, so NumPy forms it all.
TEST(MMixerPlugin, MergeModesFollowTheDryWetLaw)
{
  int const n = 256;
  for (double w : {1.0, 2.0, 0.0, -1.0, 0.5, 1.5})
  {
    Mixer m(2);
    auto& in1 = m.In(1);
    in1.Mode.Value.SetIndex(MSignalMergerMode::RingModulation);
    ModuleTest::Fixture<MMixerPlugin, MMixerPluginBasicInterface>::Hold(in1.DryWet, w);
    Buffers b(2, n);
    m.plugin->ProcessBasicPlugin(b.in.data(), b.outs, n);
    std::string const script = "w = " + std::to_string(w) +
                               "\nf32 = np.float32\n"
                               "r = np.concatenate([f32(np.clip(w, -1, 1)) * (a[c].astype(f32) * a[2 + c].astype(f32))"
                               " + f32(min(2 - abs(w), 1)) * a[c].astype(f32) for c in (0, 1)])";
    auto const expected = MNumPyFloats::NumPy(script, {b.ch[0], b.ch[1], b.ch[2], b.ch[3]});
    ASSERT_EQ(expected.size(), std::size_t(2 * n));
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < n; ++i)
        ASSERT_NEAR(b.out[c][std::size_t(i)], expected[std::size_t(c * n + i)], 1e-6) << w << " " << c << " " << i;
  }
}

// A moved Dry/Wet ramps from its previous value over the block it arrives in, then holds.
TEST(MMixerPlugin, MovedDryWetRampsOverOneBlock)
{
  int const n = 100;
  Mixer m(2);
  auto& in1 = m.In(1);
  in1.Mode.Value.SetIndex(MSignalMergerMode::Maximization);
  in1.DryWet.SetEditedAndProcessing(0.0); // previous value stays 1
  Buffers b(2, n);
  std::fill(b.ch[0].begin(), b.ch[0].end(), 0.0f); // earlier 0, input 1: merged = max = 1
  std::fill(b.ch[2].begin(), b.ch[2].end(), 1.0f);
  m.plugin->ProcessBasicPlugin(b.in.data(), b.outs, n);
  for (int i = 0; i < n; ++i)
    ASSERT_NEAR(b.out[0][std::size_t(i)], 1.0 - double(i) / n, 1e-6) << i;
  EXPECT_EQ(in1.DryWet.GetPreviousValue(), 0.0);
  m.plugin->ProcessBasicPlugin(b.in.data(), b.outs, n);
  EXPECT_EQ(b.out[0], std::vector<float>(std::size_t(n), 0.0f));
}

// A mode change re-initialises that input's merger alone, once, allocating nothing; blocks allocate nothing, in any
// mode, for blocks up to and beyond the set-up's limit.
TEST(MMixerPlugin, ModeChangeReinitialisesOneMergerWithoutAllocating)
{
  Mixer m(3);
  MMixerPlugin& p = *m.plugin;
  int const n = 512;
  Buffers b(3, n);
  p.ProcessBasicPlugin(b.in.data(), b.outs, n);
  for (int j = 0; j < 3; ++j)
    EXPECT_EQ(p.GetMergerInitializeCount(j), 1) << j;
  m.In(1).Mode.Value.SetIndex(MSignalMergerMode::RingModulation);
  {
    MAllocationCounter counter;
    p.ProcessBasicPlugin(b.in.data(), b.outs, n);
    p.ProcessBasicPlugin(b.in.data(), b.outs, n);
    EXPECT_EQ(counter.GetCount(), 0);
  }
  EXPECT_EQ(p.GetMergerInitializeCount(0), 1);
  EXPECT_EQ(p.GetMergerInitializeCount(1), 2);
  EXPECT_EQ(p.GetMergerInitializeCount(2), 1);
  EXPECT_EQ(p.Voice.Mergers[1]->GetMode(), MSignalMergerMode::RingModulation);

  int const longBlock = p.HostMaxBlockSize * 3 + 17;
  Buffers big(3, longBlock);
  for (int mode = 1; mode < MMixerPlugin::ModeCount; ++mode)
  {
    m.In(1).Mode.Value.SetIndex(mode);
    m.In(2).Mode.Value.SetIndex(MMixerPlugin::ModeCount - mode);
    m.In(2).Depth.SetEditedAndProcessing(0.1 * mode);
    MAllocationCounter counter;
    p.ProcessBasicPlugin(b.in.data(), b.outs, n);
    p.ProcessBasicPlugin(big.in.data(), big.outs, longBlock);
    EXPECT_EQ(counter.GetCount(), 0) << mode;
    for (float x : big.out[0])
      ASSERT_TRUE(std::isfinite(x)) << mode;
  }
}

// A block longer than the set-up's limit is mixed in stretches: in "Mix" the same sum as one pass.
TEST(MMixerPlugin, LongBlocksMixInStretches)
{
  Mixer m(2);
  int const n = m.plugin->HostMaxBlockSize * 2 + 5;
  Buffers b(2, n);
  m.plugin->ProcessBasicPlugin(b.in.data(), b.outs, n);
  for (int c = 0; c < 2; ++c)
    ExpectNear(b.out[c], b.Sum({0, 1}, c), 1e-6, "stretches");
}

// The voice path mixes additively with each input's voiced volume, gain and mute; the per-block update runs.
TEST(MMixerPlugin, VoicePathMixesAdditively)
{
  Mixer m(3, true);
  MMixerPlugin& p = *m.plugin;
  m.In(1).Mute.SetState(1);
  ModuleTest::Fixture<MMixerPlugin, MMixerPluginBasicInterface>::Hold(m.In(2).Gain, -6.0);
  int const n = 200;
  Buffers b(3, n);
  MVoiceInfo voice{};
  p.ProcessVoicesBefore(n);
  EXPECT_EQ(p.ProcessVoice(voice, nullptr, b.in.data(), b.outs, n, 0), 0);
  double const g = std::pow(10.0, -6.0 / 20.0);
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < n; ++i)
      ASSERT_NEAR(b.out[c][std::size_t(i)],
                  b.ch[std::size_t(c)][std::size_t(i)] + g * b.ch[std::size_t(4 + c)][std::size_t(i)], 1e-6)
          << c << " " << i;
  MAllocationCounter counter;
  p.ProcessVoice(voice, nullptr, b.in.data(), b.outs, n, 0);
  EXPECT_EQ(counter.GetCount(), 0);
}

// An unscaled input 0 is merged from its own bus by the first merge that takes part; what is mixed or merged after
// it, or a block with no merge at all, sees the same running signal as when input 0 is copied first: bit for bit
// against a copy and stand-alone mergers, with the output apart from the inputs and on input 0's own buffers.
TEST(MMixerPlugin, AnUnscaledFirstInputMergedFromItsBusEqualsItsCopy)
{
  int const n = 200;
  constexpr int Muted = -1;
  struct Case
  {
    char const* what;
    int modes[2]; // inputs 1 and 2: a merge mode, Mix, or Muted
  };
  Case const cases[] = {
      {"ring then maximum", {MSignalMergerMode::RingModulation, MSignalMergerMode::Maximization}},
      {"input 1 muted, ring", {Muted, MSignalMergerMode::RingModulation}},
      {"mix then ring", {MSignalMergerMode::Mix, MSignalMergerMode::RingModulation}},
      {"ring then mix", {MSignalMergerMode::RingModulation, MSignalMergerMode::Mix}},
      {"both muted", {Muted, Muted}},
  };
  for (Case const& k : cases)
    for (bool inPlace : {false, true})
    {
      Mixer m(3);
      Buffers b(3, n);
      std::vector<float> expected[2] = {b.ch[0], b.ch[1]};
      for (int j = 1; j < 3; ++j)
      {
        int const mode = k.modes[j - 1];
        auto& set = m.In(j);
        ModuleTest::Fixture<MMixerPlugin, MMixerPluginBasicInterface>::Hold(set.DryWet, 1.0);
        if (mode == Muted)
        {
          set.Mute.SetState(1);
          continue;
        }
        set.Mode.Value.SetIndex(mode);
        float* source[2] = {b.ch[std::size_t(2 * j)].data(), b.ch[std::size_t(2 * j + 1)].data()};
        float* running[2] = {expected[0].data(), expected[1].data()};
        if (mode == MSignalMergerMode::Mix)
        {
          for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
              running[c][i] += source[c][i];
          continue;
        }
        MSignalMerger merger;
        merger.Initialize(2, 44100.0, MSignalMergerMode::Enum(mode), MSignalMerger::GetDefaultMaxVibratoSize(44100.0),
                          0);
        merger.Process(source, running, n, 1.0, 0.0, 0, set.Depth.GetProcessingValue(), 0.0, 0);
      }
      std::vector<float> inputZero[2] = {b.ch[0], b.ch[1]};
      float* outs[2] = {b.outs[0], b.outs[1]};
      if (inPlace)
      {
        outs[0] = b.in[0];
        outs[1] = b.in[1];
      }
      m.plugin->ProcessBasicPlugin(b.in.data(), outs, n);
      for (int c = 0; c < 2; ++c)
      {
        std::vector<float> const got(outs[c], outs[c] + n);
        EXPECT_EQ(got, expected[c]) << k.what << (inPlace ? ", in place" : "") << ", channel " << c;
        if (!inPlace)
        {
          EXPECT_EQ(b.ch[std::size_t(c)], inputZero[c]) << k.what << ": input 0's bus is read, never written";
        }
      }
    }
}
