// The analyzer engine: decimation and window geometry, the anti-alias cascade against scipy, one frame against numpy
// (the FFT scale), the block processors, the stage pattern, effective sources and listener registrations.

#include "audio/spectral/MSpectralAnalyzer.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <vector>

using Engine = MSpectralAnalyzerT<float, 1024>;
using Advanced = MSpectralAnalyzerAdvancedT<float, 1024>;
using Kind = MSpectralAnalyzerBlockProcessorType;
using MOracleFormat::FromRawBytes;
using MOracleFormat::RawBytes;

namespace
{
constexpr double Pi = 3.14159265358979323846;

// Builds the settings for a state. An average length of 0 makes the running average span a single
// frame, and an overlap of 0 means that no samples are kept from one frame to the next.
Engine::StateSettings Settings(double average, double overlap, bool multi, bool log)
{
  Engine::StateSettings s;
  s.AverageLength = average;
  s.Overlap = overlap;
  s.MultiStage = multi;
  s.LogAveraging = log;
  return s;
}

std::vector<float> Sine(int n, double frequency, double rate)
{
  std::vector<float> x(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i)
    x[std::size_t(i)] = float(std::sin(2 * Pi * frequency * i / rate));
  return x;
}

// Evaluates one section on the unit circle at the given frequency. The minus signs in the
// denominator follow the convention that A1 and A2 are added in the recursion, y = B0·x + B1·x₁ +
// B2·x₂ + A1·y₁ + A2·y₂; with the opposite sign the response would be wrong.
double BiquadMagnitude(MFilter const& f, double frequency, double rate)
{
  std::complex<double> const z1 = std::polar(1.0, -2 * Pi * frequency / rate);
  std::complex<double> const num = f.B0 + f.B1 * z1 + f.B2 * z1 * z1;
  std::complex<double> const den = 1.0 - f.A1 * z1 - f.A2 * z1 * z1;
  return std::abs(num / den);
}
} // namespace

// The rate is halved until it is at most 100 kHz: 384000 needs two halvings and gives factor 4 at
// 96000, while exactly 100000 stays as it is. The four anti-alias sections exist only where the
// rate is reduced.
TEST(MSpectralAnalyzerEngine, DecimationOnlyAbove100kHz)
{
  struct Case
  {
    double rate;
    int factor;
    double analysis;
  } const cases[] = {{44100, 1, 44100}, {100000, 1, 100000}, {176400, 2, 88200}, {192000, 2, 96000},
                     {384000, 4, 96000}, {120000, 2, 60000}};
  for (Case const& c : cases)
  {
    Engine e;
    e.Initialize(c.rate, 4096, 20000, 0);
    EXPECT_EQ(e.GetDecimationFactor(), c.factor) << c.rate;
    EXPECT_DOUBLE_EQ(e.GetAnalysisRate(), c.analysis) << c.rate;
    EXPECT_EQ(e.GetAntiAliasCount(), c.factor > 1 || c.rate > 100000 ? 4 : 0) << c.rate;
  }
  {
    // An absurd rate decimates by a factor beyond any block: blocks go by without a hang.
    Engine huge;
    huge.Initialize(1e12, 1024, 20000, 0);
    // The factor stops at 2^16, although 1e12 / 65536 is still far above 100 kHz.
    EXPECT_EQ(huge.GetDecimationFactor(), 65536);
    Engine::State state;
    huge.InitializeState(state, Settings(0, 0, false, true));
    std::vector<float> x(100000, 0.5f);
    huge.ProcessSamples(state, x.data(), int(x.size()));
    // The 100000 samples contain one whole group of 65536, so one sample has reached the stage.
    EXPECT_EQ(state.Stages[0].Fill, 1) << "one kept sample per piece of a factor";
  }
  Engine e;
  e.Initialize(48000, 4096, 20000, 0);
  for (double bad : {0.5, std::nan(""), double(INFINITY), -48000.0})
  {
    // The call also asks for a different FFT size, so the checks show that a bad rate rejects the
    // whole call and leaves the earlier set-up in place.
    e.Initialize(bad, 1024, 20000, 0);
    EXPECT_EQ(e.GetFFTSize(), 4096) << "a rate below 1 or not finite is ignored";
    EXPECT_EQ(e.GetInputRate(), 48000);
  }
}

// The length runs from the full frame at t = 0 down to 20 ms at t = 1, which is 882 samples at
// 44100 Hz, with weight (1 − t)². At t = 0.5 that gives 882 + int(0.25 · 3214) = 1685.
TEST(MSpectralAnalyzerEngine, WindowSpansTheFrameOrTwentyMilliseconds)
{
  struct Case
  {
    double t;
    int length;
  } const cases[] = {{0, 4096}, {1, 882}, {0.5, 882 + int(0.25 * (4096 - 882))}};
  for (Case const& c : cases)
  {
    Engine e;
    e.Initialize(44100, 4096, 20000, c.t);
    EXPECT_EQ(e.GetWindow().GetCount(), c.length) << c.t;
    // Dividing by the window's sum makes the magnitudes independent of the window length.
    EXPECT_NEAR(e.GetWindowNormaliser(), 1.0f / e.GetWindow().GetSum(), 1e-9);
  }
}

// The anti-alias sections are an 8th-order Butterworth low-pass at 24.9 kHz: scipy's design is the reference.
TEST(MSpectralAnalyzerEngine, AntiAliasCascadeIsScipyButterworth)
{
  Engine e;
  e.Initialize(176400, 4096, 20000, 0);
  ASSERT_EQ(e.GetAntiAliasCount(), 4);
  std::vector<double> freqs;
  // The grid rises by 10 % per step and stops below the Nyquist frequency of 88200 Hz, covering
  // the pass band, the cutoff and the stop band.
  for (double f = 50; f < 88000; f *= 1.1)
    freqs.push_back(f);
  MPythonOracle oracle("tests/audio/spectral_analyzer_oracle.py");
  oracle.Argument("butter").Argument("176400").Argument("24900").FileArgument(RawBytes(freqs));
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::vector<double> expected = FromRawBytes<double>(oracle.Output());
  ASSERT_EQ(expected.size(), freqs.size());
  for (std::size_t i = 0; i < freqs.size(); ++i)
  {
    double h = 1;
    // Sections in series multiply their responses; four second-order sections make up the 8th
    // order.
    for (int s = 0; s < 4; ++s)
      h *= BiquadMagnitude(e.GetAntiAliasSections()[s], freqs[i], 176400);
    // The fixed 1e-9 takes over deep in the stop band, where a purely relative tolerance would
    // fall below rounding error.
    EXPECT_NEAR(h, expected[i], 1e-6 * expected[i] + 1e-9) << freqs[i];
  }
  // The half-band sections: the same shape at a quarter of their rate.
  double h = 1;
  for (int s = 0; s < 4; ++s)
    h *= BiquadMagnitude(e.GetHalfBandSections()[s], 1, 4);
  // At its cutoff a Butterworth filter has magnitude √0.5, about 0.707, whatever its order, so one
  // frequency is enough to check where the cutoff lies.
  EXPECT_NEAR(h, std::sqrt(0.5), 1e-6);
}

// One frame of an on-bin sine, linear single-stage average over one frame: the magnitudes are numpy's rfft of the
// Hann-windowed frame over the window's sum, bin 85 reads 0.5 (−6.02 dB), and its display point within 0.5 dB.
TEST(MSpectralAnalyzerEngine, OnBinSineMatchesNumpyAndTheFFTScale)
{
  int const n = 4096;
  Engine e;
  e.Initialize(48000, n, 20000, 0);
  Engine::State state;
  e.InitializeState(state, Settings(0, 0, false, false));
  // The frequency is 85 · 48000 / 4096, about 996 Hz, which fits exactly 85 cycles into the frame.
  // The Hann window then spreads energy only to the two neighbouring bins.
  std::vector<float> x = Sine(n, 85.0 * 48000 / n, 48000);
  e.ProcessSamples(state, x.data(), n);
  ASSERT_EQ(state.FrameCounts[0], 1);

  MPythonOracle oracle("tests/audio/spectral_analyzer_oracle.py");
  oracle.Argument("frame").Argument(std::to_string(n)).Argument(std::to_string(n)).FileArgument(RawBytes(x));
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::vector<double> expected = FromRawBytes<double>(oracle.Output());
  ASSERT_EQ(expected.size(), std::size_t(n / 2));
  // The engine writes n/2 + 1 bins, including the one at Nyquist, while the reference has n/2; the
  // comparison below therefore stops one bin early.
  std::vector<float> bins(n / 2 + 1);
  state.GetProcessor(0, Kind::BlockProcessorAverage)->GetInto(bins.data());
  for (int k = 0; k < n / 2; ++k)
    ASSERT_NEAR(bins[std::size_t(k)], expected[std::size_t(k)], 2e-6) << k;
  EXPECT_NEAR(bins[85], 0.5f, 1e-4);

  Engine::Result result;
  e.GetResults(state, result, Kind::BlockProcessorAverage, 0, 1);
  EXPECT_NEAR(20 * std::log10(result[579]), -6.02, 0.5) << 20 * std::log10(result[578]);
  int best = 0;
  for (int i = 0; i < 1024; ++i)
    if (result[i] > result[best])
      best = i;
  // The loudest display point may be one off, because the 996 Hz of bin 85 need not fall exactly
  // on a point.
  EXPECT_NEAR(best, 579, 1);
}

TEST(MSpectralAnalyzerEngine, BlockProcessorsAverageHoldAndDecay)
{
  // Makes a frame of four equal values, so looking at one element of the output is enough.
  auto frame = [](float v) {
    MStaticList<float, 0> f;
    f.SetCountZeroIfChanged(4);
    for (float& x : f)
      x = v;
    return f;
  };
  std::vector<float> out(4);
  auto get = [&](Engine::BlockProcessor& p) {
    p.GetInto(out.data());
    return out[0];
  };
  // Moving average over three frames.
  auto average = Engine::CreateBlockProcessor(0);
  average->Initialize(3, 8, 10);
  EXPECT_FLOAT_EQ(get(*average), Engine::EmptyLog);
  for (float v : {1.0f, 2.0f, 3.0f, 4.0f})
    average->Process(frame(v));
  // The first value has left the window of three: (2 + 3 + 4) / 3 = 3.
  EXPECT_FLOAT_EQ(get(*average), 3.0f);
  average->Initialize(3, 8, 10);
  EXPECT_FLOAT_EQ(get(*average), 3.0f) << "unchanged frames and size keep the running average";
  average->Reset(1);
  EXPECT_FLOAT_EQ(get(*average), Engine::EmptyLog);
  // A frame count beyond the ring's bound gives fewer frames, not a giant allocation.
  average->Initialize(1 << 30, 65536, 10);
  average->Process(frame(2.0f));

  // The infinite average skips frames whose loudest value is below ln 1e-4.
  auto infinite = Engine::CreateBlockProcessor(1);
  infinite->Initialize(1, 8, 10);
  // ln 1e-4 is about −9.21, so −9.3 is skipped. It must not be counted as a frame either: the two
  // later values average to (−2 − 4) / 2 = −3.
  infinite->Process(frame(-9.3f));
  EXPECT_FLOAT_EQ(get(*infinite), Engine::EmptyLog);
  infinite->Process(frame(-2.0f));
  infinite->Process(frame(-4.0f));
  EXPECT_FLOAT_EQ(get(*infinite), -3.0f);

  // The peak hold falls by 1/fps per frame.
  auto maximum = Engine::CreateBlockProcessor(2);
  maximum->Initialize(1, 8, 2);
  EXPECT_FLOAT_EQ(get(*maximum), Engine::MaximumStart);
  maximum->Process(frame(0));
  // At 2 frames per second the held value drops by 1/2 per frame, from 0 to −0.5, since the new
  // value of −10 lies below that.
  maximum->Process(frame(-10));
  EXPECT_FLOAT_EQ(get(*maximum), -0.5f);
  auto hold = Engine::CreateBlockProcessor(3);
  hold->Initialize(1, 8, 2);
  hold->Process(frame(1));
  hold->Process(frame(-10));
  // Type 3 keeps its peak with no decay, so the quiet second frame leaves 1 in place.
  EXPECT_FLOAT_EQ(get(*hold), 1.0f);
  // An index past the last type yields null, so a caller must check the result before using it.
  EXPECT_EQ(Engine::CreateBlockProcessor(4), nullptr);
}

// Multi-stage at N = 2048 with 1536 samples kept: each stage hands 256 samples a frame to the next, which fills
// after 2048 and then completes a frame every 512.
TEST(MSpectralAnalyzerEngine, StagesHalveTheirFrameRate)
{
  Engine e;
  e.Initialize(48000, 2048, 20000, 0);
  Engine::State state;
  e.InitializeState(state, Settings(0, 0.75, true, true));
  EXPECT_EQ(state.OverlapSamples, 1536);
  for (int s = 0; s < 5; ++s)
    for (int k = 0; k < 4; ++k)
      EXPECT_NE(state.GetProcessor(s, k), nullptr);
  std::vector<float> x = Sine(48000 * 4, 440, 48000);
  e.ProcessSamples(state, x.data(), int(x.size()));
  // A first frame needs 2048 samples and each further one 512: (192000 − 2048) / 512 + 1 = 372.
  EXPECT_EQ(state.FrameCounts[0], (long long)((x.size() - 2048) / 512 + 1));
  for (int s = 0; s < 4; ++s)
  {
    // Each frame advances by 512 samples but hands on 256, which halves the rate from stage to
    // stage. Stage 1 receives 372 · 256 = 95232 samples and completes 183 frames; the following
    // stages complete 88, 41 and 17. A stage that has received fewer than 2048 samples has none.
    long long const received = state.FrameCounts[s] * 256;
    long long const expected = received >= 2048 ? (received - 2048) / 512 + 1 : 0;
    EXPECT_EQ(state.FrameCounts[s + 1], expected) << s + 1;
  }
  // A single-stage state clears the other four.
  e.InitializeState(state, Settings(0, 0, false, true));
  for (int s = 1; s < 5; ++s)
  {
    // The state was multi-stage just before, so this shows that setting it up again releases the
    // buffers and processors of the unused stages.
    EXPECT_EQ(state.Stages[s].Buffer.GetCount(), 0);
    EXPECT_EQ(state.GetProcessor(s, 0), nullptr);
  }
}

TEST(MSpectralAnalyzerEngine, FramesAdvanceByTheUnkeptSamples)
{
  struct Case
  {
    double overlap;
    int advance;
  } const cases[] = {{0.75, 1024}, {0.0, 4096}, {1.0 - 1.0 / 256, 16}};
  for (Case const& c : cases)
  {
    Engine e;
    e.Initialize(48000, 4096, 20000, 0);
    Engine::State state;
    e.InitializeState(state, Settings(0, c.overlap, false, true));
    // The input is one full frame plus ten advances, so exactly 11 frames are due: an advance one
    // sample too long would lose the last. An overlap of 1 − 1/256 leaves 4096 / 256 = 16 new
    // samples per frame.
    std::vector<float> x(4096 + 10 * std::size_t(c.advance), 0.25f);
    e.ProcessSamples(state, x.data(), int(x.size()));
    EXPECT_EQ(state.FrameCounts[0], 11) << c.overlap;
  }
}

TEST(MSpectralAnalyzerEngine, EffectiveSourceFollowsTheCapabilities)
{
  // Each table is indexed by the requested source and holds the one in effect. With both
  // capabilities the request stands; with input alone, 2 to 5 become 3; with the side chain alone,
  // 0, 1 and 2 become 1, 2 and 5 and the rest become 1.
  int const both[6] = {0, 1, 2, 3, 4, 5}, input[6] = {0, 1, 3, 3, 3, 3}, side[6] = {1, 2, 5, 1, 1, 1};
  Advanced a;
  for (int s = 0; s < 6; ++s)
  {
    a.Source = s;
    a.Features = Engine::InputCapability | Engine::SideChainCapability;
    EXPECT_EQ(a.GetRealSource(), both[s]);
    a.Features = Engine::InputCapability;
    EXPECT_EQ(a.GetRealSource(), input[s]);
    a.Features = Engine::SideChainCapability;
    EXPECT_EQ(a.GetRealSource(), side[s]);
    a.Features = 0;
    EXPECT_EQ(a.GetRealSource(), 1);
  }
  a.Features = Engine::InputCapability;
  for (int bad : {-1, 6, 1000})
  {
    a.Source = bad;
    EXPECT_EQ(a.GetRealSource(), -1) << "a source outside 0..5 analyses nothing";
  }
}

TEST(MSpectralAnalyzerEngine, ListenersUnregisterBothWays)
{
  struct Counter : Engine::Listener
  {
    int calls = 0;
    void BlockProcessed(Engine::State&) override { ++calls; }
  };
  Engine e;
  e.Initialize(48000, 1024, 20000, 0);
  {
    // The state is held by pointer so that it can be destroyed while the listener is still alive;
    // the second half of the test reverses that order.
    auto state = std::make_unique<Engine::State>();
    Counter listener;
    state->RegisterListener(listener);
    e.InitializeState(*state, Settings(0, 0, false, true));
    std::vector<float> x(2048, 0.1f);
    e.ProcessSamples(*state, x.data(), 2048);
    // With no overlap, 2048 samples make two frames of 1024, and the listener is called once per
    // frame.
    EXPECT_EQ(listener.calls, 2);
    state.reset();
    EXPECT_EQ(listener.GetRegistrationCount(), 0) << "a destroyed state leaves no registration";
  }
  Engine::State a, b;
  {
    Counter listener;
    a.RegisterListener(listener);
    b.RegisterListener(listener);
    EXPECT_EQ(listener.GetRegistrationCount(), 2);
  }
  // The listener has just gone out of scope while registered with both states; an entry left in
  // either would point to a dead object at the next frame.
  EXPECT_EQ(a.GetListenerCount(), 0) << "a destroyed listener leaves no entry";
  EXPECT_EQ(b.GetListenerCount(), 0);
}

// Adjacent stages are cross-faded with weights that sum to one at every display point.
TEST(MSpectralAnalyzerEngine, StageCrossFadeWeightsSumToOne)
{
  // Each stage is given ones over its own range and then weighted. The sum runs over all 1024
  // points, so both a gap between neighbouring ranges and a value left outside a stage's range
  // would move it away from 1.
  Engine e;
  e.Initialize(48000, 2048, 20000, 0);
  std::vector<double> sum(1024, 0.0);
  for (int s = 0; s < 5; ++s)
  {
    Engine::Result x;
    for (int i = e.GetStageFirst(s); i <= e.GetStageLast(s); ++i)
      x[i] = 1.0f;
    e.PerformStageCrossFade(s, x);
    for (int i = 0; i < 1024; ++i)
      sum[std::size_t(i)] += x[i];
  }
  for (int i = 0; i < 1024; ++i)
    ASSERT_NEAR(sum[std::size_t(i)], 1.0, 1e-5) << i;
  // The boundaries run downwards: stage 0 begins at the top display point and the last stage ends
  // at point 0.
  EXPECT_EQ(e.GetBoundary(0), 1023);
  EXPECT_EQ(e.GetBoundary(5), 0);
}
