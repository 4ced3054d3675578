// Per-voice values and per-voice processing: block and per-sample voice values with clamp, wrap and the linear
// frequency domain; gain, volume, panorama, dry/wet and widening against NumPy and against the figures of 10^(x/20);
// the voice entry under a busy lock held elsewhere; no allocation on the per-sample paths.

#include "parameters/ParameterTestSupport.h"
#include "plugin/MAudioPlugin.h"
#include "plugin/modulation/MModulationProcessor.h"
#include "support/MAllocationCounter.h"
#include "support/MNumPyFloats.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace
{
  using Gain = MParameterGainT<MValueGainCO>;
  using Volume = MParameterVolumeSqrT<MValueVolumeSqr>;
  using Pan = MAudioPluginBase::MPanParameter;
  using Mix = MAudioPluginBase::MMixParameter;
  using Width = MAudioPluginBase::MWidthParameter;

  /// A processor whose sources add a fixed amount per block.
  struct FixedModulation : MModulationProcessor
  {
    using MModulationProcessor::MModulationProcessor;
    double Amount = 0.0;
    // The single value and the filled array give the same Amount, so the block-constant and the
    // per-sample path can be held to one expected result.
    double GetModulationValue(MVoiceInfo const&, int) const noexcept override { return Amount; }
    void GenerateModulationValues(MVoiceInfo const&, float* values, int count) const noexcept override
    {
      for (int i = 0; i < count; ++i)
        values[i] = float(Amount);
    }
  };

  struct VoicePlugin : MAudioPlugin
  {
    VoicePlugin() : MAudioPlugin(MPluginCreateParams("VoicePlugin", "")) { BaseChannelCount = 2; }
    std::unique_ptr<MParameterModulation> CreateModulation(MModulationManager& manager,
                                                           MParameterWithGUI& parameter) override
    {
      return std::make_unique<FixedModulation>(manager, parameter, this);
    }
    // Any value other than 0 would do: Full_ProcessVoice returns 0 when the voice is refused or
    // throws, so 7 shows that the voice's own result came through.
    int Result = 7;
    bool Throw = false;
    int Calls = 0;
    int ProcessVoice(MVoiceInfo const&, MVoiceData*, float**, float** out, int n, char) override
    {
      // Counted before the throw, so a failing voice still counts as a call.
      ++Calls;
      if (Throw)
        throw MException("Voice", "voice failed", 1);
      for (int i = 0; i < n; ++i)
        out[0][i] = 1.0f;
      return Result;
    }
  };

  MModulationManager& Manager(VoicePlugin& plugin)
  {
    return *reinterpret_cast<MModulationManager*>(&plugin); // only its address is kept
  }

  int Made = 0; // one counter for every parameter kind: storage ids stay unique

  /// Registers `p` and gives it a processor adding `amount`; modulation is active.
  template<class P>
  FixedModulation& Modulate(VoicePlugin& plugin, P& p, double amount, bool circular = false, int domain = 0)
  {
    // A parameter the test has already registered keeps its name; the others are registered here
    // under the next free "P" number.
    if (!p.Owner)
      p.SetD(&plugin, MStringT<4>(("P" + std::to_string(++Made)).c_str()), "", "");
    p.EnableModulation(Manager(plugin));
    // The cast to a reference throws std::bad_cast if the processor did not come from
    // CreateModulation above, so a wrong set-up fails here and not in a later figure.
    auto& m = dynamic_cast<FixedModulation&>(*p.GetModulationProcessor());
    m.Amount = amount;
    m.SourceCount = 1; // a row, so the per-sample path applies the modulation
    m.Circular = circular;
    m.Domain = domain;
    // Tests that want the per-sample path without an offset set this back to 0 after the call.
    p.Modulated = 1;
    return m;
  }

  // Leaves the parameter as in the middle of a ramp: the block runs from start to end, and the
  // current value is already the end. Both are in the parameter's own units, such as dB for a
  // gain, not ratios.
  template<class P>
  void Ramp(P& p, double start, double end)
  {
    p.BlockStart = start;
    p.BlockEnd = end;
    p.SetProcessingValue(end);
  }

  // A sine of 0.37 radians per sample, about 17 samples per period, never larger than scale.
  // Different offsets make the two channels differ, so swapped channels show up in the comparison.
  std::vector<float> Signal(int n, float scale, float offset)
  {
    std::vector<float> x(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
      x[std::size_t(i)] = std::sin(float(i) * 0.37f + offset) * scale;
    return x;
  }

  using MNumPyFloats::ExpectClose;
  using MNumPyFloats::NumPy;

  // Left first, then right, the same order in which the NumPy expressions concatenate their
  // channels.
  std::vector<float> Join(std::vector<float> a, std::vector<float> const& b)
  {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }
} // namespace

// ---- Voice values -------------------------------------------------------------------------------------------------

TEST(MParameterVoiceValues, WithoutModulationTheBlockValueIsTheCurrentValueEvenWhileRamping)
{
  VoicePlugin plugin;
  Pan pan;
  pan.SetD(&plugin, "Pan", "", "");
  Ramp(pan, -0.5, 0.25);
  EXPECT_DOUBLE_EQ(pan.GetDVoicedConstant(MVoiceInfo{}, 64), 0.25);
  // A processor whose modulation is not active changes nothing either.
  Modulate(plugin, pan, 0.4).Amount = 0.4;
  // If the processor still counted, the ratio of 0.25 would go from 0.625 to 1.025 and the pan
  // would stop at 1.0.
  pan.Modulated = 0;
  EXPECT_DOUBLE_EQ(pan.GetDVoicedConstant(MVoiceInfo{}, 64), 0.25);
}

TEST(MParameterVoiceValues, ModulationClampsOrWrapsTheRatio)
{
  // Amounts add to the ratio, not to the value, and pan -1..1 maps to ratio 0..1. In the last case
  // 0.0 is ratio 0.5, plus 0.1 gives 0.6, which is pan 0.2.
  struct Case
  {
    double start, amount;
    bool circular;
    double expected;
  } const cases[] = {
      {1.0, 0.3, false, 1.0},    // ratio 1.3 stops at +1
      {1.0, 0.3, true, -0.4},    // wraps to ratio 0.3
      {-1.0, -0.25, false, -1.0},
      {-1.0, -0.25, true, 0.5},  // ratio −0.25 wraps to 0.75
      {0.0, 0.1, false, 0.2},
  };
  for (Case const& c : cases)
  {
    VoicePlugin plugin;
    Pan pan;
    Modulate(plugin, pan, c.amount, c.circular);
    // Start and end are equal, so every sample of the per-sample path must give the figure of the
    // block-constant path.
    Ramp(pan, c.start, c.start);
    EXPECT_NEAR(pan.GetDVoicedConstant(MVoiceInfo{}, 8), c.expected, 1e-12) << c.start << " + " << c.amount;
    float values[8];
    pan.GetDVoicedModulated(MVoiceInfo{}, 8, values);
    for (float v : values)
      EXPECT_NEAR(v, c.expected, 1e-6) << c.start << " + " << c.amount;
  }
}

TEST(MParameterVoiceValues, LinearFrequencyDomainAddsHertzInsideTheAudioRange)
{
  // Inverse of f = 20 * 1000^ratio: 20 Hz gives 0, 20 kHz gives 1, and 632.4555 Hz, the geometric
  // middle, gives 0.5.
  auto const ratioOf = [](double hz) { return std::log(hz / 20.0) / std::log(1000.0); };
  struct Case
  {
    // In this domain an amount of 1 adds 10000 Hz: 632.46 becomes 10632.46, and 0.5 takes 1000 to
    // 6000. An amount of 5 would reach 51000 and -2 would take 15000 to -5000, so both stop at the
    // edge of the range.
    double ratio, amount, hertz;
  } const cases[] = {
      {ratioOf(632.4555320336759), 1.0, 10632.455532033676},
      {ratioOf(1000.0), 0.5, 6000.0},
      {ratioOf(1000.0), 5.0, 20000.0}, // never above 20 kHz
      {ratioOf(15000.0), -2.0, 20.0},  // nor below 20 Hz
  };
  for (Case const& c : cases)
  {
    VoicePlugin plugin;
    // A mix runs from 0 to 1, so its value is the ratio itself and can be turned into hertz
    // directly.
    Mix mix;
    Modulate(plugin, mix, c.amount, false, MParameterModulation::LinearFrequencyDomain);
    Ramp(mix, c.ratio, c.ratio);
    double const h = mix.GetDVoicedConstant(MVoiceInfo{}, 16);
    EXPECT_NEAR(20.0 * std::pow(1000.0, h), c.hertz, c.hertz * 1e-9) << c.amount;
    float values[4];
    // The values are floats here, and the exponent multiplies a ratio error by ln 1000, about 6.9;
    // hence the wider tolerance than for the double above.
    mix.GetDVoicedModulated(MVoiceInfo{}, 4, values);
    EXPECT_NEAR(20.0 * std::pow(1000.0, double(values[3])), c.hertz, c.hertz * 1e-5) << c.amount;
  }
}

TEST(MParameterVoiceValues, PerSampleValuesRampFromTheBlockStartOneStepShortOfTheEnd)
{
  VoicePlugin plugin;
  Mix mix;
  mix.SetD(&plugin, "Mix", "", "");
  // The step is (0.6 - 0.2) / 4 = 0.1, so sample 3 holds 0.5. The end value is left for the first
  // sample of a block that starts there, and no value occurs twice at the seam.
  Ramp(mix, 0.2, 0.6);
  float values[4];
  mix.GetDVoicedModulated(MVoiceInfo{}, 4, values);
  float const expected[] = {0.2f, 0.3f, 0.4f, 0.5f};
  for (int i = 0; i < 4; ++i)
    EXPECT_NEAR(values[i], expected[i], 1e-7) << i;
  // A part of the block continues the same ramp.
  float part[2];
  // The 4 is the length of the whole block, so the step stays 0.1 and the part begins at 0.2 + 2 *
  // 0.1 = 0.4. A step taken from the part's own two samples would be 0.2.
  mix.GetDVoicedModulatedPart(MVoiceInfo{}, 4, 2, 2, part);
  EXPECT_NEAR(part[0], 0.4f, 1e-7);
  EXPECT_NEAR(part[1], 0.5f, 1e-7);
}

TEST(MParameterVoiceValues, ANaNRatioOrModulationNeverLeavesTheRange)
{
  VoicePlugin plugin;
  Pan pan;
  FixedModulation& m = Modulate(plugin, pan, 0.0);
  // Every ordered comparison with NaN is false, so a plain pair of "below 0" and "above 1" tests
  // would let it through to the audio.
  float const nan = std::numeric_limits<float>::quiet_NaN();
  for (bool circular : {false, true})
  {
    m.Circular = circular;
    m.Amount = 0.25;
    // The processor changes the ratios in place. 0.5 + 0.25 stays in range in both modes; 2.0 +
    // 0.25 = 2.25 either stops at 1 or wraps to 0.25.
    float ratios[3] = {nan, 0.5f, 2.0f};
    m.GenerateModulation(MVoiceInfo{}, ratios, 3);
    EXPECT_EQ(ratios[0], 0.0f) << "a NaN reaching the clamp gives 0, as on the block-constant path";
    EXPECT_EQ(ratios[1], 0.75f);
    EXPECT_EQ(ratios[2], circular ? 0.25f : 1.0f);
    m.Amount = std::numeric_limits<double>::quiet_NaN();
    float more[2] = {0.5f, nan};
    m.GenerateModulation(MVoiceInfo{}, more, 2);
    EXPECT_EQ(more[0], 0.0f);
    EXPECT_EQ(more[1], 0.0f);
    // Clamping treats infinity like any other ratio above 1. It has no fractional part that
    // wrapping could keep, so the circular mode has to end at 0.
    m.Amount = std::numeric_limits<double>::infinity();
    float far[1] = {0.5f};
    m.GenerateModulation(MVoiceInfo{}, far, 1);
    EXPECT_EQ(far[0], circular ? 0.0f : 1.0f);
  }
}

// ---- Block-constant voice processing -----------------------------------------------------------------------------

TEST(MAudioPluginVoices, BlockConstantGainVolumeAndPanFigures)
{
  VoicePlugin plugin;
  int const n = 32;
  auto left = Signal(n, 0.5f, 0.0f), right = Signal(n, 0.25f, 1.0f);
  // 9.0 lies far outside the signals, so a sample that was not written stands out.
  std::vector<float> outLeft(n, 9.0f), outRight(n, 9.0f);
  float* in[] = {left.data(), right.data()};
  float* out[] = {outLeft.data(), outRight.data()};

  Gain gain;
  gain.SetD(&plugin, "Gain", "", "");
  gain.SetProcessingValue(0.0);
  plugin.ProcessVoiceGain(MVoiceInfo{}, gain, in, out, n, 1.0f, 2);
  EXPECT_EQ(outLeft, left) << "0 dB with scale 1 copies";
  EXPECT_EQ(outRight, right);
  // 1 dB is a factor of 10^(1/20) = 1.1220185. Only one channel is processed, so the right output
  // must still hold the copy made by the call before.
  gain.SetProcessingValue(1.0);
  plugin.ProcessVoiceGain(MVoiceInfo{}, gain, in, out, n, 1.0f, 1);
  for (int i = 0; i < n; ++i)
    EXPECT_NEAR(outLeft[i], left[i] * 1.1220185f, 1e-7) << i;
  EXPECT_EQ(outRight, right) << "maxChannels limits the channels";

  Volume volume;
  volume.SetD(&plugin, "Volume", "", "");
  // The gain is the square of the value: 0.5 gives 0.25.
  volume.SetProcessingValue(0.5);
  plugin.ProcessVoiceVolume(MVoiceInfo{}, volume, in, out, n, false);
  for (int i = 0; i < n; ++i)
    EXPECT_FLOAT_EQ(outRight[i], right[i] * 0.25f) << i;
  // With true the result is added to the output instead of replacing it. The output still holds
  // 0.25 of the input from the call above, so the sum is 0.5; the two calls must stay in this
  // order.
  plugin.ProcessVoiceVolume(MVoiceInfo{}, volume, in, out, n, true);
  for (int i = 0; i < n; ++i)
    EXPECT_FLOAT_EQ(outRight[i], right[i] * 0.5f) << i;

  Pan pan;
  pan.SetD(&plugin, "Pan", "", "");
  // Hard right: the left output is (1 - 1) * L = 0 and the right one takes both channels. A law of
  // 0 dB scales the edge by 10^((0 - 6) / 20) = 0.501187.
  pan.SetProcessingValue(1.0);
  Gain law;
  law.SetD(&plugin, "Law", "", "");
  law.SetProcessingValue(0.0);
  plugin.ProcessVoicePanorama(MVoiceInfo{}, pan, law, in, out, n, false);
  for (int i = 0; i < n; ++i)
  {
    EXPECT_NEAR(outLeft[i], 0.0f, 1e-7) << i;
    EXPECT_NEAR(outRight[i], (right[i] + left[i]) * 0.501187f, 1e-6) << i;
  }
}

TEST(MAudioPluginVoices, WideningCompensatesTheLevel)
{
  struct Case
  {
    // The compensation in dB is 0.55w² - 4.85w for widths from 0 up and -2.3w below. Width 1 gives
    // 0.55 - 4.85 = -4.3 dB, width -1 gives +2.3 dB, and 0.5 gives -2.2875 dB.
    double width, decibels;
  } const cases[] = {{1.0, -4.3}, {-1.0, 2.3}, {0.5, 0.55 * 0.25 - 4.85 * 0.5}};
  for (Case const& c : cases)
  {
    VoicePlugin plugin;
    Width width;
    width.SetD(&plugin, "Width", "", "");
    width.SetProcessingValue(c.width);
    // A mid-only signal keeps its shape under any width: only the compensation changes its level.
    auto left = Signal(48, 0.5f, 0.0f);
    auto right = left;
    float* channels[] = {left.data(), right.data()};
    plugin.ProcessVoiceWidening(MVoiceInfo{}, width, channels, 48);
    // Widening works in place and has overwritten left and right, so the reference is generated
    // again.
    auto const original = Signal(48, 0.5f, 0.0f);
    double const factor = std::pow(10.0, c.decibels / 20.0);
    for (int i = 0; i < 48; ++i)
    {
      EXPECT_NEAR(left[i], original[i] * factor, 1e-6) << c.width << " sample " << i;
      EXPECT_NEAR(right[i], original[i] * factor, 1e-6) << c.width << " sample " << i;
    }
  }
}

TEST(MAudioPluginVoices, BlockConstantDryWetAndPassThrough)
{
  VoicePlugin plugin;
  int const n = 16;
  auto dry = Signal(n, 1.0f, 0.0f), wet = Signal(n, 0.5f, 2.0f);
  auto wet0 = wet;
  // Both channels may read the same dry buffer. The wet buffers are also the output, so they have
  // to be separate, or the second channel would mix into the result of the first.
  float* d[] = {dry.data(), dry.data()};
  float* w[] = {wet.data(), wet0.data()};
  Mix mix;
  mix.SetD(&plugin, "Mix", "", "");
  mix.SetProcessingValue(1.0);
  auto const before = wet;
  plugin.ProcessVoiceDryWet(MVoiceInfo{}, mix, d, w, n, true);
  EXPECT_EQ(wet, before) << "all wet leaves the wet signal";
  // The last argument selects the law: false is linear, so 0.25 gives a quarter wet and three
  // quarters dry; true is the equal-power law.
  mix.SetProcessingValue(0.25);
  plugin.ProcessVoiceDryWet(MVoiceInfo{}, mix, d, w, n, false);
  for (int i = 0; i < n; ++i)
    EXPECT_NEAR(wet[i], before[i] * 0.25f + dry[i] * 0.75f, 1e-6) << i;
}

// ---- Per-sample voice processing against NumPy --------------------------------------------------------------------

TEST(MAudioPluginVoices, PerSampleGainPanDryWetAndWideningMatchNumPy)
{
  // 1300 samples cross two stack chunks; a processor with no modulation makes each parameter per-sample.
  int const n = 1300;
  VoicePlugin plugin;
  auto left = Signal(n, 0.5f, 0.0f), right = Signal(n, 0.3f, 1.3f);
  std::vector<float> outLeft(n), outRight(n);
  float* in[] = {left.data(), right.data()};
  float* out[] = {outLeft.data(), outRight.data()};

  Gain gain;
  Modulate(plugin, gain, 0.0);
  gain.Modulated = 0;
  // The gain runs over 48 dB from -24, so -6 dB is ratio 18/48 and 6 dB is ratio 30/48, the two
  // ends in the NumPy source.
  Ramp(gain, -6.0, 6.0);
  {
    // The counter lives only around the one call, so the allocations of the NumPy run and of the
    // vectors are not counted.
    MAllocationCounter allocations;
    plugin.ProcessVoiceGain(MVoiceInfo{}, gain, in, out, n, 0.5f, 2);
    EXPECT_EQ(allocations.GetCount(), 0);
  }
  // Ratios ramp in float32 over −24..24 dB; the gain is e^(dB × 0.115129255) rounded to float.
  auto expected = NumPy("n = len(a[0]); s = np.float32(18/48); t = np.float32(30/48)\n"
                        "st = (np.float64(30/48) - np.float64(18/48)) / n\n"
                        "r = (18/48 + np.arange(n) * st).astype(np.float32).astype(np.float64)\n"
                        "db = (r * 48 - 24).astype(np.float32).astype(np.float64)\n"
                        "g = np.exp(db * np.float64(np.float32(0.115129255)))\n"
                        "r = np.concatenate([a[0] * g * 0.5, a[1] * g * 0.5])",
                        {left, right});
  ExpectClose(Join(outLeft, outRight), expected, 2e-6, "gain");

  Pan pan;
  Modulate(plugin, pan, 0.0).Amount = 0.0;
  pan.Modulated = 0;
  // As ratios this is 0.1 to 0.95. The ramp passes the centre, so both branches of the pan formula
  // are exercised in one block.
  Ramp(pan, -0.8, 0.9);
  Gain law;
  law.SetD(&plugin, "Law", "", "");
  // The edge factor is now 10^((3 - 6) / 20), about 0.708. It fades in with the distance from the
  // centre, where the level stays 1.
  law.SetProcessingValue(3.0);
  plugin.ProcessVoicePanorama(MVoiceInfo{}, pan, law, in, out, n, false);
  expected = NumPy("n = len(a[0]); st = (0.95 - 0.1) / n\n"
                   "p = ((0.1 + np.arange(n) * st).astype(np.float32).astype(np.float64) * 2 - 1)\n"
                   "F = 10 ** ((3 - 6) / 20); O = 1 + (F - 1) * np.abs(p); L, R = a\n"
                   "l = np.where(p >= 0, (1 - p) * L, L - p * R) * O\n"
                   "rr = np.where(p >= 0, R + p * L, (1 + p) * R) * O\n"
                   "r = np.concatenate([l, rr])",
                   {left, right});
  ExpectClose(Join(outLeft, outRight), expected, 2e-6, "pan law");

  Mix mix;
  Modulate(plugin, mix, 0.0);
  mix.Modulated = 0;
  Ramp(mix, 0.1, 0.9);
  // A copy, because the mix overwrites its wet buffer while right is still needed as input for
  // NumPy. The second channel is processed as well, but only the first is compared.
  auto wet = right;
  float* dry[] = {left.data(), left.data()};
  float* wets[] = {wet.data(), outRight.data()};
  // The equal-power law weighs wet by the sine and dry by the cosine of mix * pi/2, so the squares
  // of the two weights always sum to 1.
  plugin.ProcessVoiceDryWet(MVoiceInfo{}, mix, dry, wets, n, true);
  expected = NumPy("n = len(a[0]); st = (0.9 - 0.1) / n\n"
                   "m = (0.1 + np.arange(n) * st).astype(np.float32).astype(np.float64) * np.pi / 2\n"
                   "r = a[1] * np.sin(m) + a[0] * np.cos(m)",
                   {left, right});
  ExpectClose(wet, expected, 2e-6, "equal-power dry/wet");

  Width width;
  Modulate(plugin, width, 0.0);
  width.Modulated = 0;
  // The whole range of the width: -1 removes the side signal, 0 leaves it alone and 2 triples it,
  // since the side is multiplied by width + 1.
  Ramp(width, -1.0, 2.0);
  auto wl = left, wr = right;
  float* channels[] = {wl.data(), wr.data()};
  // 1300 is 81 stretches of 16 plus 4 samples, so the shorter last stretch is covered too.
  plugin.ProcessVoiceWidening(MVoiceInfo{}, width, channels, n);
  // Widths are read at the first sample of each 16-sample stretch.
  expected = NumPy("n = len(a[0]); st = 1.0 / n\n"
                   "w = ((np.arange(n) * st).astype(np.float32).astype(np.float64) * 3 - 1)\n"
                   "w = np.repeat(w[::16], 16)[:n]\n"
                   "c = np.where(w >= 0, 0.55 * w * w - 4.85 * w, -2.3 * w); g = 10 ** (c / 20)\n"
                   "M = (a[0] + a[1]) / 2; S = (a[0] - a[1]) / 2 * (w + 1)\n"
                   "r = np.concatenate([(M + S) * g, (M - S) * g])",
                   {left, right});
  ExpectClose(Join(wl, wr), expected, 3e-6, "widening");
}

TEST(MAudioPluginVoices, PerSampleModulationReachesEverySample)
{
  // Volume 0.5 modulated by +0.25 of its range per sample: the ratio 0.5 + 0.25 of 0..1 (√-amplitude) squared.
  VoicePlugin plugin;
  Volume volume;
  Modulate(plugin, volume, 0.25);
  // The amount is added to the ratio, and for this parameter ratio and value are not related
  // linearly. The expected figure therefore goes from value to ratio, adds 0.25, stops at 1, goes
  // back to a value and is squared as the gain.
  double const ratio0 = volume.Value.ValueToRatio(0.5);
  Ramp(volume, 0.5, 0.5);
  int const n = 40;
  auto x = Signal(n, 1.0f, 0.0f);
  std::vector<float> y(n);
  // One buffer serves both channels. That works because the call replaces the output: the second
  // channel writes the same figures again, whereas adding would double them.
  float* in[] = {x.data(), x.data()};
  float* out[] = {y.data(), y.data()};
  plugin.ProcessVoiceVolume(MVoiceInfo{}, volume, in, out, n, false);
  double const v = volume.Value.GetMinimum() +
                   (volume.Value.GetMaximum() - volume.Value.GetMinimum()) *
                       volume.Value.ConvertRatioBack(std::min(1.0, ratio0 + 0.25));
  for (int i = 0; i < n; ++i)
    EXPECT_NEAR(y[i], x[i] * v * v, 1e-5) << i;
}

// ---- The voice entry ----------------------------------------------------------------------------------------------

TEST(MAudioPluginVoices, AVoiceMeetingTheBusyLockIsSilentAndAnExceptionGivesZero)
{
  VoicePlugin plugin;
  std::vector<float> a(8, 0.5f), b(8, 0.5f);
  float* in[] = {a.data(), b.data()};
  float* out[] = {a.data(), b.data()};
  // Input and output are the same buffers, so the checks on a and b below see what each call left
  // there.
  EXPECT_EQ(plugin.Full_ProcessVoice(MVoiceInfo{}, nullptr, in, out, 8, false), 7);
  EXPECT_EQ(a[0], 1.0f);

  // Handshake between the threads: the holder sets 1 once it has the lock, and the test sets 2 to
  // let it go.
  std::atomic<int> stage{0};
  std::thread holder(
      [&]
      {
        MLockerT<1> busy(plugin.GetBusyLock(), true, 1);
        stage = 1;
        while (stage.load() != 2)
          std::this_thread::yield();
      });
  while (stage.load() != 1)
    std::this_thread::yield();
  // This must return without waiting for the lock: the holder releases it only after stage becomes
  // 2 on the next line, so a waiting call would hang the test.
  EXPECT_EQ(plugin.Full_ProcessVoice(MVoiceInfo{}, nullptr, in, out, 8, true), 0);
  stage = 2;
  holder.join();
  EXPECT_EQ(plugin.Calls, 1) << "the voice never ran";
  // The first call left 1.0 in a, so these zeros were written by the refused call; merely skipping
  // the voice would have kept the old samples.
  EXPECT_EQ(a, std::vector<float>(8, 0.0f));
  EXPECT_EQ(b, std::vector<float>(8, 0.0f));

  plugin.Throw = true;
  // The exception must not leave the call: it is turned into the result 0.
  EXPECT_EQ(plugin.Full_ProcessVoice(MVoiceInfo{}, nullptr, in, out, 8, false), 0);
  // The locks were left: another thread can take them at once.
  std::thread other([&] { EXPECT_TRUE(plugin.GetBusyLock().Enter(false, 0, false)); plugin.GetBusyLock().Exit(0); });
  other.join();
}

TEST(MAudioPluginVoices, PerSampleVolumeAndPanoramaMatchNumPyAndAllocateNothing)
{
  int const n = 700;
  VoicePlugin plugin;
  auto left = Signal(n, 0.5f, 0.2f), right = Signal(n, 0.4f, 2.1f);
  // The call below adds to the output, so these offsets must reappear in the NumPy result. Their
  // opposite signs also reveal swapped channels.
  std::vector<float> outLeft(n, 0.25f), outRight(n, -0.25f);
  float* in[] = {left.data(), right.data()};
  float* out[] = {outLeft.data(), outRight.data()};
  Volume volume;
  volume.SetD(&plugin, "Volume", "", "");
  volume.SetProcessingValue(0.8); // block-constant: repeated in the per-sample formula
  Pan pan;
  Modulate(plugin, pan, 0.0);
  pan.Modulated = 0;
  // Ratios 0.85 down to 0.05: a falling ramp that again passes the centre, with a negative step.
  Ramp(pan, 0.7, -0.9);
  {
    MAllocationCounter allocations;
    plugin.ProcessVoiceVolumePanorama(MVoiceInfo{}, volume, pan, in, out, n, true);
    EXPECT_EQ(allocations.GetCount(), 0);
  }
  auto expected = NumPy("n = len(a[0]); st = (0.05 - 0.85) / n\n"
                        "p = ((0.85 + np.arange(n) * st).astype(np.float32).astype(np.float64) * 2 - 1)\n"
                        "g = np.float64(np.float32(0.8)) ** 2; L, R = a\n"
                        "l = np.where(p >= 0, (1 - p) * g * L, g * L - p * g * R) + 0.25\n"
                        "rr = np.where(p >= 0, g * R + p * g * L, (1 + p) * g * R) - 0.25\n"
                        "r = np.concatenate([l, rr])",
                        {left, right});
  ExpectClose(Join(outLeft, outRight), expected, 2e-6, "volume and panorama, added");

  // The other per-sample paths allocate nothing either, in blocks longer than one stack chunk.
  Gain gain, law;
  // Modulated stays on here, so generating the modulation is itself part of what is counted.
  Modulate(plugin, gain, 0.1);
  Modulate(plugin, law, 0.0);
  Mix mix;
  Modulate(plugin, mix, 0.2);
  Width width;
  Modulate(plugin, width, -0.1);
  // Created after all the Modulate calls, because making a processor allocates.
  MAllocationCounter allocations;
  plugin.ProcessVoiceGain(MVoiceInfo{}, gain, in, out, n, 1.5f, 2);
  plugin.ProcessVoiceVolume(MVoiceInfo{}, volume, in, out, n, true);
  plugin.ProcessVoicePanorama(MVoiceInfo{}, pan, law, in, out, n, true);
  // Here in is the dry side and out the wet one, which is overwritten. The two calls cover the
  // linear and the equal-power law.
  plugin.ProcessVoiceDryWet(MVoiceInfo{}, mix, in, out, n, false);
  plugin.ProcessVoiceDryWet(MVoiceInfo{}, mix, in, out, n, true);
  plugin.ProcessVoiceWidening(MVoiceInfo{}, width, out, n);
  EXPECT_EQ(allocations.GetCount(), 0);
  // The outputs have passed through the whole chain of calls, so there is no reference figure;
  // only NaN and infinity are ruled out. ASSERT stops at the first bad sample instead of reporting
  // hundreds.
  for (int i = 0; i < n; ++i)
    ASSERT_TRUE(std::isfinite(outLeft[i]) && std::isfinite(outRight[i])) << i;
}
