// The signal merger: the dry/wet law, each merge mode's defining case, the clamped displacements and the product
// lines that never allocate within the depth they were sized for.

#include "audio/delays/MSignalMerger.h"
#include "support/MAllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

namespace
{
  constexpr double Rate = 44100.0;

  struct Stereo
  {
    std::vector<float> left, right;
    float* ptr[2];
    explicit Stereo(std::vector<float> l, std::vector<float> r) : left(std::move(l)), right(std::move(r))
    {
      ptr[0] = left.data();
      ptr[1] = right.data();
    }
    explicit Stereo(std::vector<float> both) : Stereo(both, both) {}
  };

  std::vector<float> Sine(double frequency, int n, double phase = 0.0)
  {
    std::vector<float> x(std::size_t(n), 0.0f);
    for (int i = 0; i < n; ++i)
      x[std::size_t(i)] = float(std::sin(2 * std::numbers::pi * frequency * i / Rate + phase));
    return x;
  }

  std::vector<float> Ramp(int n, float scale)
  {
    std::vector<float> x(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
      x[std::size_t(i)] = scale * float((i * 37) % 101 - 50) / 50.0f;
    return x;
  }
} // namespace

TEST(MSignalMerger, DefaultVibratoSizeIsTenMilliseconds)
{
  EXPECT_EQ(MSignalMerger::GetDefaultMaxVibratoSize(44100), 441);
  EXPECT_EQ(MSignalMerger::GetDefaultMaxVibratoSize(48000), 480);
  EXPECT_EQ(MSignalMerger::GetDefaultMaxVibratoSize(22050.5), 221);
  EXPECT_EQ(MSignalMergerMode::ParseString("frequency shift"), MSignalMergerMode::FrequencyShift);
  EXPECT_EQ(MSignalMergerMode::ParseString("Matching (no boost)"), MSignalMergerMode::MatchingNoBoost);
  EXPECT_EQ(MSignalMergerMode::ParseString("nonsense"), MSignalMergerMode::Mix);
}

TEST(MSignalMerger, MixFollowsTheDryWetLaw)
{
  struct Case
  {
    double mix;
    double dry, wet; // expected output = dry × output + wet × input
  };
  std::vector<float> const in = Ramp(300, 0.7f), out = Ramp(300, -0.3f);
  for (Case c : {Case{1, 1, 1}, Case{2, 0, 1}, Case{0, 1, 0}, Case{1.5, 0.5, 1}, Case{-0.5, 1, -0.5},
                 Case{0.25, 1, 0.25}, Case{-2, 0, -1}, Case{2.5, -0.5, 1}})
  {
    MSignalMerger merger;
    merger.Initialize(2, Rate, MSignalMergerMode::Mix, 441, 0);
    Stereo input(in), output(out);
    merger.Process(input.ptr, output.ptr, 300, c.mix, 0, 0, 0, 0, 0);
    for (std::size_t i = 0; i < out.size(); ++i)
    {
      ASSERT_NEAR(output.left[i], c.dry * out[i] + c.wet * in[i], 1e-6) << c.mix << " at " << i;
      ASSERT_EQ(output.left[i], output.right[i]);
    }
  }
}

TEST(MSignalMerger, RampedMixClampsTheWetAndFadesTheDry)
{
  // Mix from −1.5 to 2.5 over the block: wet gain clamp(v, −1, 1), dry gain min(2 − |v|, 1), per sample.
  int const n = 2000;
  std::vector<float> const in = Ramp(n, 0.5f), out = Ramp(n, 0.9f);
  MSignalMerger merger;
  merger.Initialize(1, Rate, MSignalMergerMode::Mix, 441, 0);
  Stereo input(in), output(out);
  double const step = 4.0 / n;
  merger.Process(input.ptr, output.ptr, n, -1.5, step, 1, 0, 0, 0);
  for (int i = 0; i < n; ++i)
  {
    double v = -1.5 + i * step;
    double expected = std::clamp(v, -1.0, 1.0) * in[std::size_t(i)] + std::min(2 - std::fabs(v), 1.0) * out[std::size_t(i)];
    ASSERT_NEAR(output.left[std::size_t(i)], expected, 2e-6) << i;
  }
  // A chunked mode carries the ramp across its 1024-sample chunks.
  MSignalMerger ring;
  ring.Initialize(1, Rate, MSignalMergerMode::RingModulation, 441, 0);
  std::vector<float> ones(std::size_t(n), 1.0f);
  Stereo one(ones), output2(out);
  ring.Process(one.ptr, output2.ptr, n, -1.5, step, 1, 0, 0, 0);
  for (int i = 0; i < n; ++i)
  {
    double v = -1.5 + i * step;
    double expected = (std::clamp(v, -1.0, 1.0) + std::min(2 - std::fabs(v), 1.0)) * out[std::size_t(i)];
    ASSERT_NEAR(output2.left[std::size_t(i)], expected, 2e-6) << i;
  }
}

TEST(MSignalMerger, SimpleModesFormTheirWetSignals)
{
  int const n = 1500;
  std::vector<float> const in = Ramp(n, 0.8f), out = Sine(440, n);
  {
    // Ring modulation of a constant 1 at mix 2 leaves the output as it was.
    MSignalMerger merger;
    merger.Initialize(2, Rate, MSignalMergerMode::RingModulation, 441, 0);
    Stereo input(std::vector<float>(std::size_t(n), 1.0f)), output(out);
    merger.Process(input.ptr, output.ptr, n, 2, 0, 0, 1, 0, 0);
    EXPECT_EQ(output.left, out);
    EXPECT_EQ(output.right, out);
  }
  {
    // Maximization at mix 2: the larger of the two signals.
    MSignalMerger merger;
    merger.Initialize(1, Rate, MSignalMergerMode::Maximization, 441, 0);
    Stereo input(in), output(out);
    merger.Process(input.ptr, output.ptr, n, 2, 0, 0, 1, 0, 0);
    for (int i = 0; i < n; ++i)
      ASSERT_EQ(output.left[std::size_t(i)], std::max(in[std::size_t(i)], out[std::size_t(i)])) << i;
  }
  {
    // Convolution at depth 0: a single slot, so W = |input| × output.
    MSignalMerger merger;
    merger.Initialize(1, Rate, MSignalMergerMode::Convolution, 441, 0);
    Stereo input(in), output(out);
    merger.Process(input.ptr, output.ptr, n, 2, 0, 0, 0, 0, 0);
    EXPECT_EQ(merger.GetProductLineLength(0), 1);
    for (int i = 0; i < n; ++i)
      ASSERT_FLOAT_EQ(output.left[std::size_t(i)], std::fabs(in[std::size_t(i)]) * out[std::size_t(i)]) << i;
  }
}

TEST(MSignalMerger, FrequencyModulationAtDepthZeroIsAFixedDelay)
{
  int const n = 3000;
  std::vector<float> const out = Sine(300, n), in = Ramp(n, 1.0f);
  for (char sinc : {char(0), char(1)})
    for (auto mode : {MSignalMergerMode::FrequencyModulation, MSignalMergerMode::FrequencyModulationAbs})
    {
      MSignalMerger merger;
      merger.Initialize(1, Rate, mode, 441, sinc);
      Stereo input(in), output(out);
      merger.Process(input.ptr, output.ptr, n, 2, 0, 0, 0, 0, 0);
      int const delay = sinc ? 19 : 2;
      for (int i = 40; i < n; ++i)
        ASSERT_NEAR(output.left[std::size_t(i)], out[std::size_t(i - delay)], sinc ? 2e-3 : 1e-6)
            << "mode " << mode << " sinc " << int(sinc) << " at " << i;
    }
}

TEST(MSignalMerger, ModulationDisplacementsStayInsideTheRing)
{
  // NaN and huge inputs, and depths beyond the prepared vibrato size, read inside the written history.
  int const n = 2048;
  std::vector<float> in(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i)
    in[std::size_t(i)] = i % 3 == 0 ? std::numeric_limits<float>::quiet_NaN() : (i % 3 == 1 ? 1e30f : -1e30f);
  for (auto mode : {MSignalMergerMode::FrequencyModulation, MSignalMergerMode::FrequencyModulationAbs})
    for (double depth : {1.0, 25.0, -3.0})
    {
      MSignalMerger merger;
      merger.Initialize(1, Rate, mode, 441, 0);
      Stereo input(in), output(Sine(200, n));
      merger.Process(input.ptr, output.ptr, n, 2, 0, 0, depth, 0, 0);
      for (float v : output.left)
        ASSERT_TRUE(std::isfinite(v)) << "mode " << mode << " depth " << depth;
    }
}

TEST(MSignalMerger, SyncOfIdenticalSignalsIsTheFixedDelay)
{
  int const n = 4000;
  std::vector<float> const x = Sine(250, n, 0.3);
  for (char sinc : {char(0), char(1)})
  {
    MSignalMerger merger;
    merger.Initialize(1, Rate, MSignalMergerMode::Sync, 441, sinc);
    Stereo input(x), output(x);
    merger.Process(input.ptr, output.ptr, n, 2, 0, 0, 1, 0, 0);
    int const delay = sinc ? 19 : 2;
    for (int i = 200; i < n; ++i)
      ASSERT_NEAR(output.left[std::size_t(i)], x[std::size_t(i - delay)], 1e-6) << "sinc " << int(sinc) << " at " << i;
  }
}

TEST(MSignalMerger, SyncLinesUpRisingZeroCrossings)
{
  // The input is the output 30 samples late. At each rising crossing of the output the counter holds −(P − 30)
  // (P = 210 samples at 210 Hz), so the wet signal is the input read 2 + 180 samples back: the output 212 samples,
  // one period and the fixed 2, back.
  int const n = 6000, lag = 30;
  std::vector<float> const out = Sine(210, n, 0.1);
  std::vector<float> in(std::size_t(n), -0.5f);
  for (int i = lag; i < n; ++i)
    in[std::size_t(i)] = out[std::size_t(i - lag)];
  MSignalMerger merger;
  merger.Initialize(1, Rate, MSignalMergerMode::Sync, 441, 0);
  Stereo input(in), output(out);
  merger.Process(input.ptr, output.ptr, n, 2, 0, 0, 1, 0, 0);
  for (int i = 1000; i < n; ++i)
    ASSERT_NEAR(output.left[std::size_t(i)], out[std::size_t(i - 212)], 1e-6) << i;
}

TEST(MSignalMerger, FrequencyShiftMovesASineByTheInputFrequency)
{
  // U(out)·V(in) + V(out)·U(in) = sin(a + b) for quadrature pairs: 1 kHz shifted by 300 Hz gives 1.3 kHz.
  int const n = 8192;
  MSignalMerger merger;
  merger.Initialize(1, Rate, MSignalMergerMode::FrequencyShift, 441, 0);
  Stereo input(Sine(300, n)), output(Sine(1000, n));
  merger.Process(input.ptr, output.ptr, n, 2, 0, 0, 1, 0, 0);
  auto power = [&](double f) {
    double re = 0, im = 0;
    for (int i = 4096; i < n; ++i)
    {
      re += output.left[std::size_t(i)] * std::cos(2 * std::numbers::pi * f * i / Rate);
      im += output.left[std::size_t(i)] * std::sin(2 * std::numbers::pi * f * i / Rate);
    }
    return re * re + im * im;
  };
  double const up = power(1300), down = power(700);
  EXPECT_GT(up, 100 * down) << "one sideband only";
  EXPECT_NEAR(std::sqrt(up) / 2048, 1.0, 0.05) << "at unit amplitude";
}

TEST(MSignalMerger, ProductLinesFollowTheDepthAndAllocateOnlyBeyondDepthOne)
{
  int const n = 1024;
  std::vector<float> const in = Ramp(n, 1.0f), out = Sine(100, n);
  MSignalMerger merger;
  merger.Initialize(2, Rate, MSignalMergerMode::Convolution, 441, 0);
  Stereo input(in), output(out);
  {
    MAllocationCounter counter;
    merger.Process(input.ptr, output.ptr, n, 1, 0, 0, 1.0, 0, 0);
    merger.Process(input.ptr, output.ptr, n, 1, 0, 0, 0.5, 0, 0);
    EXPECT_EQ(counter.GetCount(), 0) << "depths up to 1 fit the lines sized at Initialize";
  }
  EXPECT_EQ(merger.GetProductLineLength(0), 101); // trunc(0.5 × 200) + 1
  // The product sum at depth d over T + 1 slots: (Σ |in|·out) / trunc(√(T + 1)).
  MSignalMerger check;
  check.Initialize(1, Rate, MSignalMergerMode::Convolution, 441, 0);
  Stereo a(in), b(out);
  check.Process(a.ptr, b.ptr, n, 2, 0, 0, 0.05, 0, 0); // T = 10
  for (int i = 20; i < n; ++i)
  {
    double sum = 0;
    for (int k = 0; k <= 10; ++k)
      sum += std::fabs(in[std::size_t(i - k)]) * out[std::size_t(i - k)];
    ASSERT_NEAR(b.left[std::size_t(i)], sum / 3, 1e-5) << i;
  }
  // A negative depth writes the lines (length kept at 1) and merges silence.
  MSignalMerger negative;
  negative.Initialize(1, Rate, MSignalMergerMode::Convolution, 441, 0);
  Stereo c(in), d(out);
  negative.Process(c.ptr, d.ptr, n, 2, 0, 0, -1.0, 0, 0);
  EXPECT_EQ(negative.GetProductLineLength(0), 1);
  for (float v : d.left)
    ASSERT_EQ(v, 0.0f);
}

TEST(MSignalMerger, ProcessingAllocatesNothingAndAnUnpreparedModeLeavesTheOutput)
{
  int const n = 4096;
  std::vector<float> const in = Ramp(n, 1.0f), out = Sine(100, n);
  for (int mode = 0; mode <= 7; ++mode)
  {
    MSignalMerger merger;
    merger.Initialize(2, Rate, MSignalMergerMode::Enum(mode), 441, 1);
    Stereo input(in), output(out);
    MAllocationCounter counter;
    merger.Process(input.ptr, output.ptr, n, 0.7, 1e-4, 1, 0.3, 1e-4, 1);
    EXPECT_EQ(counter.GetCount(), 0) << "mode " << mode;
  }
  // Initialised for mode 0 and switched without Initialize: there is no state, so nothing is merged.
  MSignalMerger merger;
  merger.Initialize(2, Rate, MSignalMergerMode::Mix, 441, 0);
  merger.Initialize(0, Rate, MSignalMergerMode::Mix, 441, 0);
  Stereo input(in), output(out);
  merger.Process(input.ptr, output.ptr, n, 1, 0, 0, 1, 0, 0);
  EXPECT_EQ(output.left, out) << "no channels, nothing processed";
}

// Prepared once, the merger switches between all modes without allocating, and each switch gives the same output
// as a merger initialised for that mode from scratch.
TEST(MSignalMerger, PreparedMergerSwitchesModesWithoutAllocating)
{
  int const n = 2048;
  std::vector<float> const in = Sine(440, n), out = Sine(97, n, 0.3);
  MSignalMerger prepared;
  prepared.Prepare(2, Rate, MSignalMergerMode::Mix, MSignalMerger::GetDefaultMaxVibratoSize(Rate), 1);
  EXPECT_EQ(prepared.GetMode(), MSignalMergerMode::Mix);
  for (int mode : {3, 1, 6, 4, 7, 2, 5, 0, 6})
  {
    {
      MAllocationCounter counter;
      prepared.Initialize(2, Rate, MSignalMergerMode::Enum(mode), MSignalMerger::GetDefaultMaxVibratoSize(Rate), 1);
      EXPECT_EQ(counter.GetCount(), 0) << "mode " << mode;
    }
    MSignalMerger fresh;
    fresh.Initialize(2, Rate, MSignalMergerMode::Enum(mode), MSignalMerger::GetDefaultMaxVibratoSize(Rate), 1);
    Stereo a(in), b(in), oa(out), ob(out);
    prepared.Process(a.ptr, oa.ptr, n, 1.0, 0.0, 0, 0.5, 0.0, 0);
    fresh.Process(b.ptr, ob.ptr, n, 1.0, 0.0, 0, 0.5, 0.0, 0);
    EXPECT_EQ(oa.left, ob.left) << "mode " << mode;
    EXPECT_EQ(oa.right, ob.right) << "mode " << mode;
  }
}

// The running signal read from another array gives what copying it into the output first gives, bit for bit, in
// every mode, over the dry/wet law's shortcuts (0, 1, 2, a fading dry, an inverted wet) and a ramp, over two chunks;
// the dry arrays stay as they were.
TEST(MSignalMerger, DryReadFromItsOwnArraysEqualsMergingIntoACopy)
{
  int const n = MSignalMerger::ChunkLength + 300;
  struct Mix
  {
    double start, step;
    char ramp;
  };
  Mix const mixes[] = {{0.0, 0.0, 0}, {1.0, 0.0, 0}, {2.0, 0.0, 0}, {0.4, 0.0, 0},
                       {1.6, 0.0, 0}, {-0.7, 0.0, 0}, {-0.5, 2.5 / n, 1}};
  for (int mode = 0; mode < MSignalMergerMode::Count; ++mode)
    for (Mix const& mix : mixes)
    {
      MSignalMerger separate, copied;
      for (MSignalMerger* m : {&separate, &copied})
        m->Initialize(2, Rate, MSignalMergerMode::Enum(mode), MSignalMerger::GetDefaultMaxVibratoSize(Rate), 0);
      Stereo input(Sine(313.0, n), Ramp(n, 0.6f));
      Stereo dry(Ramp(n, 0.8f), Sine(97.0, n, 0.3));
      Stereo const dryBefore(dry.left, dry.right);
      Stereo a(std::vector<float>(std::size_t(n), 5.0f)), b(dry.left, dry.right);
      separate.Process(input.ptr, dry.ptr, a.ptr, n, mix.start, mix.step, mix.ramp, 0.6, 0.0, 0);
      copied.Process(input.ptr, b.ptr, n, mix.start, mix.step, mix.ramp, 0.6, 0.0, 0);
      for (int c = 0; c < 2; ++c)
      {
        std::vector<float> const& got = c == 0 ? a.left : a.right;
        std::vector<float> const& expected = c == 0 ? b.left : b.right;
        ASSERT_EQ(0, std::memcmp(got.data(), expected.data(), sizeof(float) * std::size_t(n)))
            << "mode " << mode << ", mix " << mix.start << (mix.ramp ? " ramp" : "") << ", channel " << c;
      }
      EXPECT_EQ(dry.left, dryBefore.left);
      EXPECT_EQ(dry.right, dryBefore.right);
    }
}
