// The dynamics-matching module: its parameters as host and stored graphs see them, the follower and compressor
// settings of the change notification, the level-matching gain against NumPy, the side-chain's active buses, the
// voice record, and the convolution: responses made by the flac tool convolved as scipy's fftconvolve gives (mono on
// both channels, stereo per channel), a missing, silent or too long file, no retry of a failed file until "File" or
// "Resampling" changes, and the rebuild on the pool with its cross-fade. File tests run in the sandbox.

#include "modules/dynamics/MBrovanePlugin.h"

#include "data/MFileTestEnvironment.h"
#include "modules/ModuleTestSupport.h"
#include "kernel/events/MRealtimeThread.h"
#include "runtime/MModule.h"
#include "support/MAllocationCounter.h"
#include "support/MNumPyFloats.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace
{
  using ModuleTest::Text;

  /// A module initialised for stereo at 44.1 kHz, not yet set up.
  struct Brovane
  {
    MPluginCreateParams params{"ModularTest", ""};
    std::unique_ptr<MAudioPlugin> owned{&MBrovanePluginBasicInterface(params)};
    MBrovanePlugin& p = static_cast<MBrovanePlugin&>(*owned);
    Brovane()
    {
      p.InitializePlugin();
      p.ChannelsPerBus = 2;
      p.BaseChannelCount = 2;
      p.SampleRate = 44100.0;
      p.HostMaxBlockSize = 512;
    }
    void Setup()
    {
      p.SetupBasicPlugin();
      p.AnyChangeNotify();
    }
    /// The convolution alone: no amp, no compressor, no matching, the convolution all wet.
    void ConvolutionOnly()
    {
      p.Amp.SetState(0);
      p.Compressor.SetState(0);
      Hold(p.Dynamics, 0.0);
      Hold(p.ConvolutionDryWet, 1.0);
    }
    void UseFile(std::string const& path)
    {
      p.File.SetTextAndCustomPath(MFileTest::Str(path), true);
      MOnNotifyParams none;
      p.OnSampleChange(none);
    }
    template<class P>
    static void Hold(P& parameter, double value)
    {
      parameter.SetEditedAndProcessing(value);
      parameter.SetPreviousValue(value);
    }
    /// `left` and `right` through blocks of `block` samples; the side-chain bus carries `side`.
    std::vector<float> Run(std::vector<float> left, std::vector<float> right, int block,
                           std::vector<float> side = {})
    {
      std::size_t const n = left.size();
      if (side.empty())
        side.assign(n, 0.0f);
      std::vector<float> outL(n), outR(n);
      for (std::size_t at = 0; at < n; at += std::size_t(block))
      {
        int const count = int(std::min(n - at, std::size_t(block)));
        float* in[4] = {left.data() + at, right.data() + at, side.data() + at, side.data() + at};
        float* out[2] = {outL.data() + at, outR.data() + at};
        p.ProcessBasicPlugin(in, out, count);
      }
      outL.insert(outL.end(), outR.begin(), outR.end());
      return outL;
    }
  };

  std::vector<float> Noise(int n, unsigned seed, float scale = 0.3f)
  {
    std::vector<float> x(static_cast<std::size_t>(n), 0.0f);
    for (auto& v : x)
    {
      seed = seed * 1664525u + 1013904223u;
      v = scale * float(int(seed >> 8) - (1 << 23)) / float(1 << 23);
    }
    return x;
  }

  /// The test responses in a sandbox folder, and the samples of mono.flac and stereo.flac as the flac tool decodes
  /// them.
  struct Responses
  {
    std::string folder = MFileTest::Scratch("responses");
    std::vector<float> mono, left, right;
    Responses()
    {
      MPythonOracle oracle("tests/modules/dynamics/response_oracle.py");
      oracle.Argument(folder);
      EXPECT_TRUE(oracle.Run()) << oracle.Error();
      auto const all = MOracleFormat::FromRawBytes<float>(oracle.Output());
      EXPECT_EQ(all.size(), 3u * 11025u);
      if (all.size() != 3u * 11025u)
        return;
      mono.assign(all.begin(), all.begin() + 11025);
      left.assign(all.begin() + 11025, all.begin() + 22050);
      right.assign(all.begin() + 22050, all.end());
    }
    std::string Path(char const* name) const { return folder + "/" + name; }
  };

  Responses const& TestResponses()
  {
    static Responses r;
    return r;
  }

  /// The gain the module applied to the response it loaded: its peak sample over the file's.
  double AppliedGain(MBrovanePlugin& p, std::vector<float> const& file)
  {
    std::size_t k = 0;
    for (std::size_t i = 0; i < file.size(); ++i)
      if (std::fabs(file[i]) > std::fabs(file[k]))
        k = i;
    return double(p.Holder.Response.samples[0][k]) / double(file[k]);
  }

  /// The parameters that request the change notification, with the ratios a host automation sweep sets in turn
  /// (the compressor's curve goes from 4 to 5 points and back: a threshold near its bottom adds the range end).
  struct AnyChange
  {
    MParameter* parameter;
    std::vector<double> ratios;
  };
  std::vector<AnyChange> AnyChangeSweep(MBrovanePlugin& p)
  {
    return {{&p.CompThreshold, {0.0, 0.8, 0.02, 1.0, 0.0}}, {&p.CompRatio, {0.0, 1.0, 0.97, 0.3}},
            {&p.Speed, {0.0, 1.0, 0.4}},           {&p.Attack, {0.0, 1.0, 0.2}},
            {&p.Sustain, {0.0, 1.0, 0.7}},         {&p.CompAttack, {0.0, 1.0, 0.3}},
            {&p.CompRelease, {0.0, 1.0, 0.6}},     {&p.CompDryWet, {0.0, 1.0, 0.8}},
            {&p.CompGainOut, {0.0, 1.0, 0.25}},    {&p.CompMeasureInput, {1.0, 0.0, 1.0}},
            {&p.Resampling, {1.0, 0.0}}};
  }
} // namespace

TEST(MBrovanePlugin, ParametersInHostOrderWithIdsDefaultsAndTheAnyChangeSet)
{
  Brovane b;
  MBrovanePlugin& p = b.p;
  EXPECT_EQ(Text(p.GetPluginID()), "MBrovane");
  EXPECT_EQ(Text(p.GetDescription()), "Dynamics");
  EXPECT_EQ(p.InputBuses, 2);
  EXPECT_EQ(p.OutputBuses, 1);
  EXPECT_EQ(p.LFOCount, 4);
  EXPECT_TRUE(p.HasStructureFlag(MAudioPlugin::ReportsGainReduction));
  EXPECT_TRUE(p.HasStructureFlag(MAudioPlugin::Basic));
  struct Expect
  {
    char const* name;
    char const* id;
    bool anyChange;
  };
  Expect const expects[] = {
      {"Globals", "Globals", false},
      {"Side-chain", "SideChain", false},
      {"Dry/Wet", "DryWet", false},
      {"Dynamics", "Dynamics", false},
      {"Mode", "Mode", false},
      {"Drive", "GainIn", false},
      {"Range", "Range", false},
      {"Gain Out", "GainOut", false},
      {"Speed", "Speed", true},
      {"Attack", "Attack", true},
      {"Sustain", "Sustain", true},
      {"Psycho-acoustic prefiltering", "PsychoAcousticPrefiltering", false},
      {"Amp", "EnableAmp", false},
      {"Type", "AmpType", false},
      {"Drive", "AmpDrive", false},
      {"Character", "AmpCharacter", false},
      {"Compressor", "EnableComp", false},
      {"Dry/Wet", "CompDryWet", true},
      {"Gain Out", "CompGainOut", true},
      {"Threshold", "CompThreshold", true},
      {"Ratio", "CompRatio", true},
      {"Attack", "CompAttack", true},
      {"Release", "CompRelease", true},
      {"Measure input", "CompMeasureInput", true},
      {"Convolution", "EnableConvolution", false},
      {"Dry/Wet", "ConvolutionDryWet", false},
      {"Widening", "ConvolutionWidth", false},
      {"High-pass", "HP", false},
      {"Low-pass", "LP", false},
      {"File", "ConvolutionFile", false},
      {"Resampling", "ConvolutionResampling", true},
  };
  ASSERT_EQ(p.GetParameterCount(), 31);
  for (int i = 0; i < 31; ++i)
  {
    MParameterWithGUI* q = p.GetParameter(i);
    EXPECT_EQ(Text(q->Name), expects[i].name) << i;
    std::string const id = Text(q->ID).empty() ? Text(q->Name) : Text(q->ID);
    EXPECT_EQ(id, expects[i].id) << i;
    EXPECT_EQ(q->HasFlag(MParameter::MarkOwnerChanged), expects[i].anyChange) << expects[i].id;
  }
  // A fresh module: the panels on, "Matching (no boost)", full dynamics and wet, 40 dB range, 40 ms speed.
  EXPECT_TRUE(p.Amp.GetState() && p.Compressor.GetState() && p.Convolution.GetState());
  EXPECT_EQ(Text(p.Mode.GetParameterValueText()), "Matching (no boost)");
  EXPECT_EQ(p.Mode.GetParameterValueCount(), 3);
  EXPECT_EQ(p.Dynamics.GetEditedValue(), 1.0);
  EXPECT_EQ(p.DryWet.GetEditedValue(), 1.0);
  EXPECT_EQ(p.Range.GetEditedValue(), 40.0);
  EXPECT_EQ(p.Range.Value.GetMaximum(), 60.0);
  EXPECT_EQ(p.Speed.GetEditedValue(), 0.04);
  EXPECT_EQ(p.CompRatio.GetEditedValue(), 20.0);
  EXPECT_EQ(p.CompGainOut.GetEditedValue(), 12.0);
  EXPECT_EQ(Text(p.File.GetText()), "Plate/Medium 01.flac");
  EXPECT_EQ(Text(p.AmpType.GetParameterValueText()), "Vintage 1");
  EXPECT_TRUE(p.GainOut.HasFlag(0x2000));
  EXPECT_FALSE(p.Drive.HasFlag(0x80));

  // The level pre-filter's settings travel in the sub-item "Preprocessor".
  MXmlItem saved(MStringT<60>("Plugin"));
  MXmlStore save(MXmlStore::Saving, saved);
  p.Store(save);
  EXPECT_TRUE(saved.HasSubItem(MStringT<60>("Preprocessor")));
}

// The change notification: "Ratio" 20 is an infinite ratio, 19.5 stays; "Attack" 1 and "Sustain" −1 give the
// reference follower a tenth of "Speed" to rise and a twentieth to fall; the output follower takes "Speed" both ways.
TEST(MBrovanePlugin, ChangeNotificationSetsFollowersAndCompressor)
{
  Brovane b;
  MBrovanePlugin& p = b.p;
  b.Setup();
  EXPECT_EQ(p.CompressorItem.ratio, 1.7e308);
  EXPECT_NEAR(p.CompressorItem.threshold, 0.01, 1e-15);
  Brovane::Hold(p.CompRatio, 19.5);
  Brovane::Hold(p.Attack, 1.0);
  Brovane::Hold(p.Sustain, -1.0);
  Brovane::Hold(p.Speed, 0.2);
  p.AnyChangeNotify();
  EXPECT_EQ(p.CompressorItem.ratio, 19.5);
  EXPECT_NEAR(p.ReferenceFollowerSettings.Attack, 0.02, 1e-12);
  EXPECT_NEAR(p.ReferenceFollowerSettings.Release, 0.01, 1e-12);
  EXPECT_EQ(p.OutputFollowerSettings.Attack, 0.2);
  EXPECT_EQ(p.OutputFollowerSettings.Release, 0.2);
  EXPECT_EQ(p.OutputFollowerSettings.ReleaseTimeMode, MDynamicsProcessorFollower::MReleaseTimeProcessor::Mode::Opto);
  EXPECT_EQ(p.ReferenceFollowerSettings.SampleRate, 44100.0);
}

// After set-up the change notification allocates nothing: every parameter of the any-change set moved through its
// range as host automation moves it on the audio thread (the processing value set, then the block's notification),
// and the notification called directly as well.
TEST(MBrovanePlugin, ChangeNotificationAllocatesNothingAfterSetUp)
{
  ASSERT_TRUE(MAllocationCounter::IsAvailable());
  Brovane b;
  MBrovanePlugin& p = b.p;
  b.Setup();
  p.ProcessVoicesBefore(512); // takes a change request left by set-up
  int notifications = 0;
  auto const sweep = AnyChangeSweep(p);
  for (std::size_t k = 0; k < sweep.size(); ++k)
    for (double ratio : sweep[k].ratios)
    {
      AnyChange const& change = sweep[k];
      MDynamicsProcessor::ItemSettings const item = p.CompressorItem;
      double const release = p.ReferenceFollowerSettings.Release;
      change.parameter->SetParameterProcessing(ratio);
      long long count;
      {
        MRealtimeThread::Scope audio;
        MAllocationCounter counter;
        p.ProcessVoicesBefore(512);
        p.AnyChangeNotify();
        count = counter.GetCount();
      }
      EXPECT_EQ(count, 0) << "sweep entry " << k << ", ratio " << ratio;
      notifications += item.threshold != p.CompressorItem.threshold || item.ratio != p.CompressorItem.ratio ||
                       release != p.ReferenceFollowerSettings.Release;
    }
  EXPECT_GT(notifications, 8) << "the sweep reached the settings";
  int const points = p.CompressorSettings.Shape.GetCount();
  EXPECT_TRUE(points == 4 || points == 5) << points;
}

// The curve rebuilt in place over many changes equals the one a fresh Settings with CreateShape gives (points and
// the gain at every level), and a module taken through the whole sweep renders sample for sample what a module
// set up fresh with the final values renders.
TEST(MBrovanePlugin, ReusedCompressorCurveEqualsAFreshBuild)
{
  int const n = 8192;
  auto const x = Noise(n, 5, 0.8f);
  Brovane swept, fresh;
  for (Brovane* b : {&swept, &fresh})
    b->p.Convolution.SetState(0);
  swept.Setup();
  auto const sweep = AnyChangeSweep(swept.p);
  for (AnyChange const& change : sweep)
    for (double ratio : change.ratios)
    {
      change.parameter->SetParameterProcessing(ratio);
      swept.p.ProcessVoicesBefore(512);
    }
  auto const freshSweep = AnyChangeSweep(fresh.p);
  for (std::size_t k = 0; k < sweep.size(); ++k)
    freshSweep[k].parameter->SetParameterProcessing(sweep[k].ratios.back());
  fresh.Setup();

  // The old path: a new Settings, CreateShape, the processor's Initialize in the logarithmic domain.
  MDynamicsProcessor::Settings reference;
  MDynamicsProcessor::CreateShape(&swept.p.CompressorItem, 1, nullptr, reference.Shape, 20.0, false);
  reference.ShapeMode = MDynamicsProcessor::ShapeMode::Logarithmic;
  MDynamicsProcessor referenceProcessor;
  referenceProcessor.Initialize(reference);
  MEnvelope const& rebuilt = swept.p.CompressorSettings.Shape;
  ASSERT_EQ(rebuilt.GetCount(), reference.Shape.GetCount());
  for (int i = 0; i < rebuilt.GetCount(); ++i)
  {
    EXPECT_EQ(rebuilt.GetPoint(i).x, reference.Shape.GetPoint(i).x) << i;
    EXPECT_EQ(rebuilt.GetPoint(i).y, reference.Shape.GetPoint(i).y) << i;
    EXPECT_EQ(rebuilt.GetPoint(i).flags, reference.Shape.GetPoint(i).flags) << i;
  }
  MDynamicsProcessor& used = swept.p.CompressorProcessor;
  for (double db = -150.0; db <= 30.0; db += 0.5)
  {
    double const level = std::pow(10.0, db / 10.0);
    ASSERT_EQ(used.shapeFunction(used.shapeParams, level),
              referenceProcessor.shapeFunction(referenceProcessor.shapeParams, level))
        << db;
  }

  EXPECT_EQ(swept.p.CompressorItem.threshold, fresh.p.CompressorItem.threshold);
  EXPECT_EQ(swept.p.CompressorItem.ratio, fresh.p.CompressorItem.ratio);
  auto const a = swept.Run(x, x, 256, Noise(n, 11));
  auto const b = fresh.Run(x, x, 256, Noise(n, 11));
  EXPECT_EQ(a, b);
  float peak = 0.0f;
  for (float v : a)
    peak = std::max(peak, std::fabs(v));
  EXPECT_GT(peak, 0.01f);
}

// The gain per sample against NumPy over levels from silence to loud, in every mode, at several ranges and amounts;
// then the edges by name.
TEST(MBrovanePlugin, MatchingGainFollowsTheModesRangeAndAmount)
{
  std::vector<float> r, p;
  for (float a : {0.0f, 1e-12f, 1e-6f, 0.001f, 0.05f, 0.3f, 1.0f, 4.0f})
    for (float c : {0.0f, 1e-9f, 0.002f, 0.1f, 0.5f, 2.0f})
    {
      r.push_back(a);
      p.push_back(c);
    }
  for (int mode = 0; mode < 3; ++mode)
    for (double range : {0.0, 12.0, 40.0, 60.0})
      for (double d : {0.0, 0.5, 1.0})
      {
        std::vector<float> got;
        for (std::size_t i = 0; i < r.size(); ++i)
          got.push_back(MBrovanePlugin::MatchingGain(mode, r[i], p[i], range, d));
        std::string const script =
            "f = np.float32; mode = " + std::to_string(mode) + "; rng = " + std::to_string(range) +
            "; d = f(" + std::to_string(d) +
            ")\n"
            "R = np.maximum(a[0].astype(f), f(1e-10)); P = np.maximum(a[1].astype(f), f(1e-10))\n"
            "lo = f(np.exp(-0.11512925464970228 * rng)); hi = f(np.exp(0.11512925464970228 * rng))\n"
            "g = R / P if mode == 0 else (np.minimum(R / P, f(1)) if mode == 1 else np.maximum(np.minimum(lo / R, f(1)), lo))\n"
            "g = np.clip(g, lo, hi).astype(f)\n"
            "r = g * d + (f(1) - d)";
        auto const expected = MNumPyFloats::NumPy(script, {r, p});
        ASSERT_EQ(expected.size(), got.size());
        for (std::size_t i = 0; i < got.size(); ++i)
          ASSERT_NEAR(got[i], expected[i], 1e-6 * std::max(1.0f, std::fabs(expected[i])))
              << mode << " " << range << " " << d << " " << r[i] << " " << p[i];
      }
  // "Dynamics" 0 and "Range" 0 give exactly 1; silence in "Matching" 1; ducking never below 0.01 at 40 dB; no boost.
  EXPECT_EQ(MBrovanePlugin::MatchingGain(0, 0.5f, 0.001f, 40.0, 0.0), 1.0f);
  EXPECT_EQ(MBrovanePlugin::MatchingGain(0, 0.5f, 0.001f, 0.0, 1.0), 1.0f);
  EXPECT_EQ(MBrovanePlugin::MatchingGain(0, 0.0f, 0.0f, 40.0, 1.0), 1.0f);
  EXPECT_EQ(MBrovanePlugin::MatchingGain(2, 1e-12f, 0.3f, 40.0, 1.0), 1.0f);
  EXPECT_NEAR(MBrovanePlugin::MatchingGain(2, 8.0f, 0.3f, 40.0, 1.0), 0.01f, 1e-8);
  EXPECT_LE(MBrovanePlugin::MatchingGain(1, 0.9f, 0.001f, 60.0, 1.0), 1.0f);
}

// The block form of the gains (vectorised loops) gives, bit for bit, what the per-sample form with std::max, std::min
// and std::clamp gives, for every mode, range and amount, over levels with NaNs, infinities, signed zeros, subnormals
// and values at the floor, in blocks of several lengths; so does the pass that also scales a stereo pair, whose
// channels come out as each sample times its gain.
TEST(MBrovanePlugin, BlockGainsEqualThePerSampleFormBitForBit)
{
  float const nan = std::numeric_limits<float>::quiet_NaN();
  float const inf = std::numeric_limits<float>::infinity();
  std::vector<float> const special = {0.0f,  -0.0f, 1e-45f, 1e-39f, 1e-10f, 1.0000001e-10f, 1e-12f, 0.001f, 0.3f,
                                      1.0f,  7.0f,  1e30f,  inf,    -inf,   nan,            -nan,   -0.5f};
  std::vector<float> r, p;
  for (float a : special)
    for (float c : special)
    {
      r.push_back(a);
      p.push_back(c);
    }
  unsigned seed = 12345u;
  for (int i = 0; i < 1000; ++i)
  {
    seed = seed * 1664525u + 1013904223u;
    r.push_back(std::ldexp(float(seed >> 8) / float(1 << 24), -int(seed % 40u)));
    seed = seed * 1664525u + 1013904223u;
    p.push_back(std::ldexp(float(seed >> 8) / float(1 << 24), -int(seed % 40u)));
  }
  auto const perSample = [](int mode, float a, float c, double rangeDB, double dynamics)
  {
    double const toExponent = 0.11512925464970228; // ln(10) / 20
    float const lo = float(std::exp(-toExponent * rangeDB));
    float const hi = float(std::exp(toExponent * rangeDB));
    a = std::max(a, MBrovanePlugin::LevelFloor);
    c = std::max(c, MBrovanePlugin::LevelFloor);
    float g = mode == 0 ? a / c : mode == 1 ? std::min(a / c, 1.0f) : std::max(std::min(lo / a, 1.0f), lo);
    g = std::clamp(g, lo, hi);
    float const d = float(dynamics);
    return g * d + (1.0f - d);
  };
  auto const bits = [](float x)
  {
    std::uint32_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
  };
  std::vector<float> channels[2];
  for (std::size_t i = 0; i < r.size(); ++i)
  {
    channels[0].push_back(0.75f - float(i % 7) * 0.25f);
    channels[1].push_back(i % 5 == 0 ? 1e-39f : -0.5f * float(i % 5)); // finite: one NaN operand at most
  }
  for (int mode = 0; mode < 3; ++mode)
    for (double range : {0.0, 6.0, 40.0, 96.0})
      for (double d : {0.0, 0.37, 1.0})
        for (int block : {1, 3, 64, 67, int(r.size())})
        {
          std::vector<float> gains = r;
          // The pass that also scales a stereo pair: the same gains, each channel times its gain.
          std::vector<float> pairGains = r, left = channels[0], right = channels[1];
          for (std::size_t at = 0; at < r.size(); at += std::size_t(block))
          {
            int const length = int(std::min(std::size_t(block), r.size() - at));
            MBrovanePlugin::MatchingGains(mode, gains.data() + at, p.data() + at, length, range, d);
            MBrovanePlugin::MatchingGains(mode, pairGains.data() + at, p.data() + at, length, range, d,
                                          left.data() + at, right.data() + at);
          }
          int wrong = 0;
          for (std::size_t i = 0; i < r.size(); ++i)
          {
            float const want = perSample(mode, r[i], p[i], range, d);
            float const one = MBrovanePlugin::MatchingGain(mode, r[i], p[i], range, d);
            bool const pairRight = bits(pairGains[i]) == bits(want) &&
                                   bits(left[i]) == bits(channels[0][i] * want) &&
                                   bits(right[i]) == bits(channels[1][i] * want);
            if (bits(gains[i]) != bits(want) || bits(one) != bits(want) || !pairRight)
              if (++wrong <= 3)
                ADD_FAILURE() << "mode " << mode << " range " << range << " amount " << d << " block " << block
                              << ": r " << r[i] << " p " << p[i] << " gives " << gains[i] << ", want " << want;
          }
          EXPECT_EQ(wrong, 0);
        }
}

// "Dynamics" 0 leaves amp and compressor alone at work: the same output as "Range" 0; the side-chain switch reports
// two active input buses; the voice record is built in place and set up.
TEST(MBrovanePlugin, ChainSideChainAndVoices)
{
  int const n = 4096;
  auto const x = Noise(n, 3);
  std::vector<float> outputs[2];
  for (int k = 0; k < 2; ++k)
  {
    Brovane b;
    b.p.Convolution.SetState(0);
    if (k == 0)
      Brovane::Hold(b.p.Dynamics, 0.0);
    else
      Brovane::Hold(b.p.Range, 0.0);
    b.Setup();
    outputs[k] = b.Run(x, x, 256);
  }
  EXPECT_EQ(outputs[0], outputs[1]);
  float peak = 0.0f;
  for (float v : outputs[0])
  {
    ASSERT_TRUE(std::isfinite(v));
    peak = std::max(peak, std::fabs(v));
  }
  EXPECT_GT(peak, 0.01f);

  Brovane b;
  b.Setup();
  b.Run(x, x, 512);
  EXPECT_EQ(b.p.CurrentInputBuses, 1);
  b.p.SideChain.SetState(1);
  b.Run(x, x, 512, Noise(n, 9));
  EXPECT_EQ(b.p.CurrentInputBuses, 2);
  {
    // A side-chain bus without buffers reads as the main input.
    std::vector<float> l = x, r = x, ol(x.size()), orr(x.size());
    float* in[4] = {l.data(), r.data(), nullptr, nullptr};
    float* out[2] = {ol.data(), orr.data()};
    b.p.ProcessBasicPlugin(in, out, 512);
    for (int i = 0; i < 512; ++i)
      ASSERT_TRUE(std::isfinite(ol[std::size_t(i)]));
  }
  {
    // Blocks allocate nothing (the buffers made before counting), with every section on and the side-chain.
    std::vector<float> l = x, r = x, s = Noise(n, 9), ol(x.size()), orr(x.size());
    MAllocationCounter counter;
    for (int at = 0; at < n; at += 512)
    {
      float* in[4] = {l.data() + at, r.data() + at, s.data() + at, s.data() + at};
      float* out[2] = {ol.data() + at, orr.data() + at};
      b.p.ProcessBasicPlugin(in, out, 512);
    }
    EXPECT_EQ(counter.GetCount(), 0);
  }

  int const size = b.p.AllocateVoice(nullptr);
  EXPECT_EQ(size, int(sizeof(MBrovanePlugin::MVoice)));
  alignas(std::max_align_t) static unsigned char memory[sizeof(MBrovanePlugin::MVoice)];
  auto* data = reinterpret_cast<MVoiceData*>(memory);
  EXPECT_EQ(b.p.AllocateVoice(data), size);
  MVoiceInfo info{};
  EXPECT_TRUE(b.p.CreateVoice(info, data));
  auto& voice = static_cast<MBrovanePlugin::MVoice&>(*data);
  EXPECT_EQ(voice.Amp.size(), 2u);
  EXPECT_EQ(voice.CompressorPointers.size(), 2u);
  std::vector<float> l = x, r = x, ol(x.size()), orr(x.size());
  float* in[4] = {l.data(), r.data(), l.data(), r.data()};
  float* out[2] = {ol.data(), orr.data()};
  EXPECT_EQ(b.p.ProcessVoice(info, data, in, out, 512, 0), 0);
  voice.~MVoice();
}

// A block within the set-up's block limit takes its scratch (levels, pre-filter output, dry copies) from the voice,
// a longer one from the scratch pools: the same samples either way, with every stage that uses the scratch on.
TEST(MBrovanePlugin, BlocksOverTheSetUpLimitGiveTheSameSamples)
{
  Responses const& files = TestResponses();
  ASSERT_FALSE(files.mono.empty());
  int const n = 8192;
  auto const x = Noise(n, 31), side = Noise(n, 32);
  std::vector<float> outputs[2];
  for (int k = 0; k < 2; ++k)
  {
    Brovane b;
    b.p.HostMaxBlockSize = k == 0 ? 4096 : 512;
    b.p.PsychoAcousticPrefiltering.SetState(1);
    b.p.SideChain.SetState(1);
    b.UseFile(files.Path("mono.flac"));
    b.Setup();
    ASSERT_EQ(b.p.Voice.Scratch.size(), std::size_t(k == 0 ? 4096 : 1024) * 5u);
    outputs[k] = b.Run(x, x, 2048, side);
  }
  EXPECT_EQ(outputs[0], outputs[1]);
  float peak = 0.0f;
  for (float v : outputs[0])
    peak = std::max(peak, std::fabs(v));
  EXPECT_GT(peak, 0.01f);
}

// With the convolution, the compressor and the matching off the module is its amp: every change of the amp's type,
// drive or character between blocks (and back) reaches the model, bit for bit as a model given the same values.
TEST(MBrovanePlugin, AmpFollowsEachChangeBetweenBlocks)
{
  struct Case
  {
    char const* name;
    int type;
    double drive;
    double character;
  };
  Case const cases[] = {{"drive", 0, 0.8, 0.5}, {"character", 0, 0.5, 0.1}, {"type", 2, 0.5, 0.5},
                        {"type 1", 1, 0.5, 0.5}, {"all three", 2, 0.2, 0.9}};
  int const block = 64;
  auto const x = Noise(block * 4, 5, 0.8f);
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.name);
    Brovane b;
    b.p.Convolution.SetState(0);
    b.p.Compressor.SetState(0);
    Brovane::Hold(b.p.Dynamics, 0.0);
    b.Setup();
    MAudioAmp model;
    model.Initialize(44100.0);
    MAudioAmp::State states[2] = {};
    std::vector<float> expected[2] = {x, x};
    auto const set = [&](int type, double drive, double character)
    {
      b.p.AmpType.Value.SetIndex(type);
      Brovane::Hold(b.p.AmpDrive, drive);
      Brovane::Hold(b.p.AmpCharacter, character);
      model.SetParameters(MAudioAmp::Type::Enum(type), b.p.AmpDrive.GetProcessingValue(),
                          b.p.AmpCharacter.GetProcessingValue(), 0);
    };
    std::vector<float> out[2] = {std::vector<float>(x.size()), std::vector<float>(x.size())};
    for (int k = 0; k < 4; ++k)
    {
      if (k == 0 || k == 3)
        set(0, 0.5, 0.5);
      else
        set(c.type, c.drive, c.character);
      std::size_t const at = std::size_t(k * block);
      std::vector<float> l(x.begin() + std::ptrdiff_t(at), x.begin() + std::ptrdiff_t(at) + block);
      std::vector<float> r = l;
      float* in[4] = {l.data(), r.data(), l.data(), r.data()};
      float* o[2] = {out[0].data() + at, out[1].data() + at};
      b.p.ProcessBasicPlugin(in, o, block);
      for (int ch = 0; ch < 2; ++ch)
        model.ProcessSamples(states[ch], expected[ch].data() + at, expected[ch].data() + at, block);
    }
    EXPECT_EQ(out[0], expected[0]);
    EXPECT_EQ(out[1], expected[1]);
  }
}

// Against a silent side-chain the gain sits at the range's floor: each "Range" set between blocks (and back) gives
// that block the floor of its own value.
TEST(MBrovanePlugin, RangeChangesReachTheNextBlock)
{
  Brovane b;
  b.p.Amp.SetState(0);
  b.p.Convolution.SetState(0);
  b.p.Compressor.SetState(0);
  b.p.SideChain.SetState(1);
  Brovane::Hold(b.p.Dynamics, 1.0);
  b.Setup();
  int const block = 512;
  std::vector<float> const x(std::size_t(block), 0.5f);
  b.Run(std::vector<float>(4 * block, 0.5f), std::vector<float>(4 * block, 0.5f), block);
  for (double range : {6.0, 12.0, 12.0, 6.0, 24.0})
  {
    Brovane::Hold(b.p.Range, range);
    auto const y = b.Run(x, x, block);
    float const floor = MBrovanePlugin::MatchingGain(b.p.Mode.Value.GetIndex(), 0.0f, 1.0f,
                                                     b.p.Range.GetProcessingValue(), b.p.Dynamics.GetProcessingValue());
    EXPECT_LT(floor, 1.0f) << range;
    for (std::size_t i = std::size_t(block) - 64; i < std::size_t(block); ++i)
      ASSERT_EQ(y[i], 0.5f * floor) << range << " at " << i;
  }
}

// A mono response convolves both channels; a stereo one each channel with its own; both as scipy's fftconvolve
// gives, scaled by the loudness gain the module applied.
TEST(MBrovanePlugin, ConvolutionMatchesScipy)
{
  Responses const& files = TestResponses();
  ASSERT_FALSE(files.mono.empty());
  int const n = 6000;
  auto const left = Noise(n, 21), right = Noise(n, 22);
  for (bool stereo : {false, true})
  {
    Brovane b;
    b.ConvolutionOnly();
    b.UseFile(files.Path(stereo ? "stereo.flac" : "mono.flac"));
    b.Setup();
    ASSERT_EQ(b.p.Holder.Response.channelCount, stereo ? 2 : 1);
    double const gain = AppliedGain(b.p, stereo ? files.left : files.mono);
    EXPECT_TRUE(gain > 0.0 && std::isfinite(gain));
    auto const got = b.Run(left, right, 333);
    auto const expected = MNumPyFloats::NumPy(
        "from scipy import signal\n"
        "n = len(a[0]); g = " +
            std::to_string(gain) +
            "\n"
            "r = np.concatenate([signal.fftconvolve(a[0], a[2])[:n] * g, signal.fftconvolve(a[1], a[3])[:n] * g])",
        {left, right, stereo ? files.left : files.mono, stereo ? files.right : files.mono});
    ASSERT_EQ(expected.size(), got.size());
    for (std::size_t i = 0; i < got.size(); ++i)
      ASSERT_NEAR(got[i], expected[i], 2e-4) << (stereo ? "stereo " : "mono ") << i;
  }
}

// A missing file, a file longer than 60 s and a silent response reach no host: the first two leave a cleared
// processor passing its input, the silent one convolves to silence. A failed file is not read again until "File" or
// "Resampling" changes.
TEST(MBrovanePlugin, FailedAndSilentResponses)
{
  Responses const& files = TestResponses();
  int const n = 2048;
  auto const x = Noise(n, 5);
  for (char const* name : {"missing.flac", "long.flac"})
  {
    Brovane b;
    b.ConvolutionOnly();
    b.UseFile(files.Path(name));
    b.Setup();
    EXPECT_EQ(b.p.Holder.Response.length, 0) << name;
    EXPECT_EQ(b.p.Holder.LoadCount.load(), 1) << name;
    auto const y = b.Run(x, x, 512);
    for (int i = 0; i < n; ++i)
      ASSERT_NEAR(y[std::size_t(i)], x[std::size_t(i)], 1e-6) << name << " " << i;
    // Set up again with the same settings: not read again; a change of "Resampling" reads it again.
    b.p.SetupBasicPlugin();
    EXPECT_EQ(b.p.Holder.LoadCount.load(), 1) << name;
    b.p.Resampling.SetState(1);
    MOnNotifyParams none;
    b.p.OnSampleChange(none);
    b.p.SetupBasicPlugin();
    EXPECT_EQ(b.p.Holder.LoadCount.load(), 2) << name;
  }
  // The default file is not in the sandbox's library: the same cleared processor.
  {
    Brovane b;
    b.ConvolutionOnly();
    b.Setup();
    EXPECT_EQ(b.p.Holder.Response.length, 0);
    EXPECT_NE(Text(b.p.File.GetTFullPath()).find("Impulse Responses/Plate/Medium 01.flac"), std::string::npos);
  }
  Brovane b;
  b.ConvolutionOnly();
  b.UseFile(files.Path("silent.flac"));
  b.Setup();
  EXPECT_EQ(b.p.Holder.Response.length, 4410);
  auto const y = b.Run(x, x, 512);
  for (float v : y)
    ASSERT_EQ(v, 0.0f);
}

// A change of "File" rebuilds on the pool while the old convolution plays, then cross-fades to the new one.
TEST(MBrovanePlugin, FileChangeRebuildsOnThePoolAndCrossFades)
{
  Responses const& files = TestResponses();
  Brovane b;
  b.ConvolutionOnly();
  b.UseFile(files.Path("missing.flac"));
  b.Setup();
  b.UseFile(files.Path("mono.flac"));
  int const block = 256;
  auto const x = Noise(block, 1);
  bool faded = false;
  bool built = false;
  auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline)
  {
    b.Run(x, x, block);
    faded = faded || b.p.Holder.IsFading();
    // The response is the building thread's until this thread has taken the built processor up.
    built = built || (!b.p.Holder.IsBuilding() && b.p.Holder.Response.length == 11025);
    if (built && faded && !b.p.Holder.IsFading() && !b.p.Holder.IsBuilding())
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_TRUE(built);
  EXPECT_TRUE(faded);
  EXPECT_EQ(b.p.Holder.LoadCount.load(), 2);
}

// The convolution section's filters: "High-pass" filters from 21 Hz, not at 20 ("Off"); "Low-pass" filters at
// 19999 Hz, not at 20000 ("Off"), and not above 0.499 × the sample rate (15000 Hz at 22.05 kHz). The response is
// missing, so the section passes its input unless a filter acts.
TEST(MBrovanePlugin, ConvolutionFiltersActOnlyInsideTheirRanges)
{
  struct Case
  {
    double rate, highPass, lowPass;
    bool filters;
  };
  Case const cases[] = {{44100.0, 21.0, 20000.0, true},  {44100.0, 20.0, 20000.0, false},
                        {44100.0, 20.0, 19999.0, true},  {22050.0, 20.0, 15000.0, false},
                        {22050.0, 20.0, 10000.0, true}};
  auto const x = Noise(2048, 17);
  for (Case const& c : cases)
  {
    Brovane b;
    b.p.SampleRate = c.rate;
    b.ConvolutionOnly();
    b.UseFile(TestResponses().Path("missing.flac"));
    Brovane::Hold(b.p.HighPass, c.highPass);
    Brovane::Hold(b.p.LowPass, c.lowPass);
    b.Setup();
    auto const y = b.Run(x, x, 512);
    double difference = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i)
      difference = std::max(difference, double(std::fabs(y[i] - x[i])));
    if (c.filters)
    {
      EXPECT_GT(difference, 1e-4) << c.rate << " " << c.highPass << " " << c.lowPass;
    }
    else
      EXPECT_LT(difference, 1e-6) << c.rate << " " << c.highPass << " " << c.lowPass;
  }
}

// The generated library in the all-users folder (the sandbox's): a fresh module finds its default plate there.
TEST(MBrovanePlugin, DefaultPlateComesFromTheGeneratedLibrary)
{
  std::string const folder = MFileTest::Text(MModule::GetDataPath_Global(MStringT<60>("Impulse Responses")));
  MPythonOracle oracle("tools/audio/make_impulse_responses.py");
  oracle.Argument(folder);
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  Brovane b;
  b.ConvolutionOnly();
  b.Setup();
  EXPECT_EQ(b.p.Holder.Response.channelCount, 2);
  EXPECT_EQ(b.p.Holder.Response.length, 3 * 44100);
  auto const x = Noise(4096, 2);
  auto const y = b.Run(x, x, 512);
  double energy = 0.0;
  for (float v : y)
  {
    ASSERT_TRUE(std::isfinite(v));
    energy += double(v) * v;
  }
  EXPECT_GT(energy, 1e-3);
}
