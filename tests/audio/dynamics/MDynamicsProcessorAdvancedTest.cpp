// The advanced dynamics processor: pass-through, the look-ahead delay against the gains of the same detection,
// gain-only output, in-place use, monitoring of the filtered detection signal, the tail test and allocation-free
// blocks after Reserve.
#include "audio/dynamics/MDynamicsProcessorAdvanced.h"

#include "runtime/MModule.h"
#include "support/MAllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace
{
  using DA = MDynamicsProcessorAdvanced;

  // At 48 kHz the attack is 24 samples and the release 240, both short against the test signals,
  // so the gain can fall and recover within one run.
  DA::Settings Compressor()
  {
    DA::Settings s;
    s.SampleRate = 48000;
    s.Attack = 0.0005;
    s.Release = 0.005;
    DA::ItemSettings item;
    item.threshold = 0.1;
    item.ratio = 4;
    DA::CreateShape(&item, 1, nullptr, s.Shape, 20, false);
    return s;
  }

  /// A burst: silence, a loud 1 kHz stretch, quiet again.
  std::vector<float> Burst(int n)
  {
    std::vector<float> x(static_cast<std::size_t>(n));
    // For n = 4096 samples 1025 to 2047 are loud. The compressor's threshold of 0.1 lies between
    // the two amplitudes, so only that stretch is compressed.
    for (int i = 0; i < n; ++i)
      x[std::size_t(i)] = float((i > n / 4 && i < n / 2 ? 0.9 : 0.02) * std::sin(2 * std::numbers::pi * 1000 * i / 48000));
    return x;
  }

  struct Channel
  {
    std::unique_ptr<DA::State> state = std::make_unique<DA::State>();
    DA::State* ptr = state.get();
  };

  // Tests set options such as `lookAhead` before calling this, so that they are in place when the
  // processor and the state are initialised.
  void SetUpProcessor(DA& da, DA::State& state, int maxBlock = 4096)
  {
    DA::Settings s = Compressor();
    da.Reset(48000);
    da.Initialize(s);
    da.ResetState(state);
    // Must follow ResetState: a state that was only reset passes the signal undelayed, as the
    // look-ahead test shows.
    da.InitializeState(state);
    da.Reserve(state, maxBlock);
  }

  /// The gains of one channel's whole signal, without look-ahead.
  std::vector<float> Gains(std::vector<float> const& x)
  {
    DA da;
    DA::State state;
    SetUpProcessor(da, state);
    std::vector<float> g(x.size());
    float* in[1] = {const_cast<float*>(x.data())};
    float* out[1] = {g.data()};
    DA::State* states[1] = {&state};
    // No side-chain keys are passed, and the final `true` asks for the gains themselves instead of
    // the scaled signal. They become the reference for the look-ahead test.
    da.ProcessChannels(in, out, nullptr, int(x.size()), 1, states, true);
    return g;
  }
}

TEST(MDynamicsProcessorAdvanced, PassThroughMultipliesByTheConstantGainAndReportsNothing)
{
  DA da;
  da.passThrough = true;
  da.levelReport = da.gainReport = true;
  DA::Settings s = Compressor();
  s.GainFactor = 2;
  da.Initialize(s);
  DA::State state;
  da.ResetState(state);
  da.InitializeState(state);
  da.Reserve(state, 256);
  std::vector<float> x = Burst(256), y(256);
  float* in[1] = {x.data()};
  float* out[1] = {y.data()};
  DA::State* states[1] = {&state};
  da.ProcessChannels(in, out, nullptr, 256, 1, states, false);
  for (int i = 0; i < 256; ++i)
  {
    // Exact equality holds because doubling a float only changes its exponent.
    ASSERT_EQ(y[std::size_t(i)], x[std::size_t(i)] * 2.0f);
    // In pass-through the report buffers are still filled, with the neutral values level 0 and
    // gain 1, so a reader does not see leftovers.
    ASSERT_EQ(state.levelBuffer[i], 0.0f);
    ASSERT_EQ(state.gainBuffer[i], 1.0f);
  }
  EXPECT_TRUE(da.IsFinished(1, states));
}

TEST(MDynamicsProcessorAdvanced, LookAheadDelaysTheSignalAndScalesItByTheGainAtLeavingTime)
{
  int const n = 4096, delay = 64;
  std::vector<float> x = Burst(n);
  std::vector<float> const g = Gains(x);
  // With a gain that stayed near 1 the comparisons below could not tell the right gain from a
  // shifted one.
  ASSERT_LT(*std::min_element(g.begin(), g.end()), 0.5f); // the burst is compressed

  DA da;
  da.lookAhead = delay;
  DA::State state;
  SetUpProcessor(da, state);
  ASSERT_TRUE(da.lookAheadActive);
  DA::State* states[1] = {&state};

  // Gain-only output is not delayed.
  std::vector<float> gainOnly(static_cast<std::size_t>(n)), y(static_cast<std::size_t>(n));
  {
    float* in[1] = {x.data()};
    float* out[1] = {gainOnly.data()};
    da.ProcessChannels(in, out, nullptr, n, 1, states, true);
  }
  // Exact, because look-ahead must not change the detection: the gains are those of the processor
  // without it.
  EXPECT_EQ(gainOnly, g);

  // In blocks, partly in place: out[i] = in[i − 64] · gain[i].
  da.ResetState(state);
  da.InitializeState(state);
  std::vector<float> work = x;
  // 4096 is forty blocks of 100 and one of 96, so the 64-sample delay has to carry over every
  // block boundary.
  for (int at = 0, len = 100; at < n; at += len)
  {
    len = std::min(len, n - at);
    float* in[1] = {work.data() + at};
    // Every second block is processed in place. This overwrites only that block of `work`, so the
    // input of later blocks is intact, and the copy below gathers the result in `y`.
    float* out[1] = {at % 200 == 0 ? work.data() + at : y.data() + at};
    da.ProcessChannels(in, out, nullptr, len, 1, states, false);
    if (out[0] != y.data() + at)
      std::copy(work.begin() + at, work.begin() + at + len, y.begin() + at);
  }
  for (int i = 0; i < n; ++i)
  {
    // Output 100 is x[36] · g[100]: the gain already reflects input up to sample 100, which is how
    // it can fall before a loud onset leaves the delay. The first 64 outputs are silence.
    float const delayed = i >= delay ? x[std::size_t(i - delay)] : 0.0f;
    ASSERT_NEAR(y[std::size_t(i)], delayed * g[std::size_t(i)], 1e-6f) << i;
  }

  // After ResetState, before InitializeState, the signal passes undelayed (a quiet sine: gain 1).
  da.ResetState(state);
  std::vector<float> quiet(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i)
    quiet[std::size_t(i)] = float(0.01 * std::sin(0.05 * i));
  float* in[1] = {quiet.data()};
  float* out[1] = {y.data()};
  da.ProcessChannels(in, out, nullptr, n, 1, states, false);
  for (int i = 0; i < n; ++i)
    ASSERT_NEAR(y[std::size_t(i)], quiet[std::size_t(i)], 1e-7f) << i;
}

TEST(MDynamicsProcessorAdvanced, MonitoringOutputsTheFilteredDetectionSignalAndTheSideChainDrivesTheGain)
{
  int const n = 2048;
  std::vector<float> x = Burst(n), key(static_cast<std::size_t>(n), 0.0f), y(static_cast<std::size_t>(n));
  MModule module;
  DA da;
  da.Create(module);
  da.preprocessor.EnabledSideChain = true;
  // The 1 kHz test tone lies below this limit, so the filter clearly alters it and the monitored
  // output cannot be mistaken for the input.
  da.preprocessor.SideChainMinF = 2000;
  da.monitorSideChain = true;
  DA::State state;
  SetUpProcessor(da, state);
  DA::State* states[1] = {&state};
  float* in[1] = {x.data()};
  float* out[1] = {y.data()};
  da.ProcessChannels(in, out, nullptr, n, 1, states, false);

  // A separate preprocessor with the same settings, rate and fresh state gives the detection
  // signal; the monitored output must match it bit for bit, with no gain applied.
  MDynamicsProcessorPreprocessor reference;
  reference.EnabledSideChain = true;
  reference.SideChainMinF = 2000;
  reference.Reset(48000);
  MDynamicsProcessorPreprocessor::State rs;
  reference.ResetState(rs);
  std::vector<float> expected(static_cast<std::size_t>(n));
  reference.ProcessSamples(rs, x.data(), expected.data(), n, 0);
  EXPECT_EQ(y, expected);

  // A silent side-chain key leaves the loud main signal at the gain of silence.
  da.monitorSideChain = false;
  da.sideChainInput = true;
  da.preprocessor.EnabledSideChain = false;
  DA::Settings s = Compressor();
  // The options have changed and the state holds the previous run's envelope, so both are
  // initialised again before the next run.
  da.Initialize(s);
  da.ResetState(state);
  da.InitializeState(state);
  float* keys[1] = {key.data()};
  da.ProcessChannels(in, out, keys, n, 1, states, false);
  // The main signal's burst would be compressed if it drove the detection. Output equal to input
  // shows that the gain came from the silent key.
  for (int i = 0; i < n; ++i)
    ASSERT_FLOAT_EQ(y[std::size_t(i)], x[std::size_t(i)]) << i;
}

TEST(MDynamicsProcessorAdvanced, IsFinishedAfterResetDuringDecayAndWithLookAheadTails)
{
  DA da;
  da.lookAhead = 64;
  DA::State a, b;
  SetUpProcessor(da, a);
  SetUpProcessor(da, b);
  DA::State* states[2] = {&a, &b};

  // Just reset: the envelope is silent and nothing is held.
  EXPECT_TRUE(da.IsFinished(2, states));

  struct Case
  {
    // `lowest` is the smallest envelope seen so far, with −1 meaning none since the reset. A
    // channel above the audible floor counts as finished only when its envelope is no longer below
    // that value: 0.2 against 0.3 is still falling, 0.5 against 0.3 is not.
    double envelope, lowest;
    bool delayHoldsSignal;
    bool expected;
    char const* what;
  };
  Case const cases[] = {
      {0.3, -1, false, false, "first look at a loud channel after a reset"},
      {1e-6, -1, false, true, "first look at a quiet channel"},
      {0.2, 0.3, false, false, "still falling"},
      {0.3, 0.3, false, true, "holding steady"},
      {0.5, 0.3, false, true, "rising"},
      {1e-6, 0.3, false, true, "fallen below the audible floor"},
      {0, 0, true, false, "silent envelope, tail in the look-ahead"},
  };
  for (Case const& c : cases)
  {
    // Clears the delay and the envelope fields left by the previous case. Channel b is kept
    // silent, so channel a alone decides the result.
    SetUpProcessor(da, a);
    a.envelope = c.envelope;
    a.lowestEnvelope = c.lowest;
    b.envelope = 0;
    b.lowestEnvelope = 0;
    if (c.delayHoldsSignal)
    {
      // 16 samples in a 64-sample delay: none has come out yet, so the tail is pending although
      // the envelope is 0.
      std::vector<float> x(16, 0.5f), y(16);
      a.lookAheadDelay.ProcessSamples(x.data(), y.data(), 16);
    }
    EXPECT_EQ(da.IsFinished(2, states), c.expected) << c.what;
  }

  // A real decay: a loud block, then silence until the envelope and the delay have emptied.
  SetUpProcessor(da, a);
  SetUpProcessor(da, b);
  std::vector<float> loud(512, 0.8f), silence(512, 0.0f), y(512);
  float* in[2] = {loud.data(), loud.data()};
  float* out[2] = {y.data(), y.data()};
  da.ProcessChannels(in, out, nullptr, 512, 2, states, false);
  EXPECT_FALSE(da.IsFinished(2, states));
  in[0] = in[1] = silence.data();
  // 16 silent samples push out only part of the delay; 48 loud ones remain.
  da.ProcessChannels(in, out, nullptr, 16, 2, states, false);
  EXPECT_FALSE(da.IsFinished(2, states)); // the delay still holds the loud block
  int blocks = 0;
  // The cap turns a tail that never ends into a failed check below instead of a test that hangs.
  while (!da.IsFinished(2, states) && blocks < 1000)
  {
    da.ProcessChannels(in, out, nullptr, 512, 2, states, false);
    ++blocks;
  }
  EXPECT_LT(blocks, 1000);
  EXPECT_GT(blocks, 0);
  EXPECT_LT(a.envelope, 1e-5);
}

TEST(MDynamicsProcessorAdvanced, StereoBlocksDoNotAllocateAfterReserve)
{
  MModule module;
  DA da;
  da.Create(module);
  da.lookAhead = 64;
  da.levelReport = da.gainReport = true;
  // The filter options are switched on before set-up, so that Reserve runs with them active and
  // their processing falls under the allocation count too.
  da.preprocessor.DynamicsPsychoAcousticPrefilteringITU1770 = true;
  da.preprocessor.ThreePhaseFiltering = true;
  da.preprocessor.SideChainEqEnabled = true;
  DA::State l, r;
  SetUpProcessor(da, l, 4096);
  SetUpProcessor(da, r, 4096);
  DA::State* states[2] = {&l, &r};
  std::vector<float> x = Burst(4096), y(4096), z(4096);
  float* in[2] = {x.data(), x.data()};
  float* out[2] = {y.data(), z.data()};
  // Without a working counter the zero at the end would prove nothing.
  ASSERT_TRUE(MAllocationCounter::IsAvailable());
  MAllocationCounter counter;
  // A short block, an odd length and the full reserved size, each with signal and gain-only
  // output. IsFinished is also called before the count is read, so it must not allocate either.
  for (int n : {128, 129, 4096})
  {
    da.ProcessChannels(in, out, nullptr, n, 2, states, false);
    da.ProcessChannels(in, out, nullptr, n, 2, states, true);
  }
  EXPECT_FALSE(da.IsFinished(2, states));
  EXPECT_EQ(counter.GetCount(), 0);
}
