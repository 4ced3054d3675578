// Analyzer processing: routing by effective source, channel modes, entry conditions (Freeze, EnableWhenHidden, no
// editor), silence, peak isolation, the post-processing chain (slope, bars, normalisation), deharmonising, the
// prefilter curve, single-frame averages, no allocation per block, and settings changes racing the audio thread.

#include "audio/spectral/MSpectralAnalyzer.h"
#include "data/xml/MXmlItem.h"
#include "data/xml/MXmlStore.h"
#include "support/MAllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

using Advanced = MSpectralAnalyzerAdvancedT<float, 1024>;
using Engine = MSpectralAnalyzerT<float, 1024>;
using Kind = MSpectralAnalyzerBlockProcessorType;

namespace
{
constexpr double Pi = 3.14159265358979323846;
constexpr double Rate = 48000;

// Phase starts at 0 and the frequency is relative to Rate, whatever rate the analyzer under test
// was initialised with.
std::vector<float> Sine(int n, double frequency, double amplitude = 1.0)
{
  std::vector<float> x(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i)
    x[std::size_t(i)] = float(amplitude * std::sin(2 * Pi * frequency * i / Rate));
  return x;
}

// A shown analyzer (one editor attached), single stage, linear, N = 4096 without overlap.
void Prepare(Advanced& a, unsigned char features = Engine::InputCapability | Engine::SideChainCapability)
{
  a.Features = features;
  a.LogAveraging = false;
  a.OverlapPow = 0;
  // With no averaging length the history holds one frame, so a single 4096-sample block gives a
  // complete result. Tests set Source, channel mode and the like before calling Prepare, because
  // Initialize comes last here.
  a.AverageLength = 0;
  // Without an attached editor Process would skip the block unless EnableWhenHidden is set; see
  // EntryConditions.
  a.SetAttachedEditorCount(1);
  a.Initialize(Rate, 1);
}

// Returns the display point with the largest average, the first one on a tie, or -1 when nothing
// exceeds 1e-6. A state that received no signal therefore reads -1 rather than point 0.
int PeakPoint(Advanced& a, int state)
{
  Engine::Result r;
  a.GetResults(a.States[state], r, Kind::BlockProcessorAverage, 0);
  int best = 0;
  for (int i = 0; i < 1024; ++i)
    if (r[i] > r[best])
      best = i;
  return r[best] > 1e-6f ? best : -1;
}

// The 1024 points are spaced logarithmically from 20 Hz (point 0) to 20 kHz (point 1023), a ratio
// of 1000. For 2 kHz that is 1023 * ln(100) / ln(1000) = 682.
int PointOf(double frequency)
{
  return int(std::lround(1023.0 * std::log(frequency / 20.0) / std::log(1000.0)));
}
} // namespace

// Input 500 Hz, side-chain 2 kHz, output 8 kHz: each effective source sends its signals to the states the table
// names, through Process and through the ProcessInput / ProcessOutput pair.
TEST(MSpectralAnalyzerProcess, RoutingFollowsTheEffectiveSource)
{
  std::vector<float> in = Sine(4096, 500), side = Sine(4096, 2000), out = Sine(4096, 8000);
  float* i[1] = {in.data()};
  float* s[1] = {side.data()};
  float* o[1] = {out.data()};
  int const pi = PointOf(500), ps = PointOf(2000), po = PointOf(8000);
  struct Case
  {
    // Expected peak point per state; -1 means the state must stay empty.
    int source, state0, state1;
  } const cases[] = {{0, pi, -1}, {1, po, -1}, {2, ps, -1}, {3, pi, po}, {4, pi, ps}, {5, po, ps}};
  for (bool split : {false, true})
    for (Case const& c : cases)
    {
      // A new analyzer for each case, so no frame from an earlier source can show up in the unused
      // state.
      Advanced a;
      a.Source = c.source;
      Prepare(a);
      if (split)
      {
        a.ProcessInput(i, s, 4096, 1);
        a.ProcessOutput(o, 4096, 1);
      }
      else
        a.Process(i, s, o, 4096, 1);
      // The tolerance covers the bin grid: bins are 48000 / 4096 = 11.72 Hz apart, so 500 Hz falls
      // at bin 42.67 and the nearest bin, 43, lies at 503.9 Hz, about 1.2 points higher.
      EXPECT_NEAR(PeakPoint(a, 0), c.state0, 2) << c.source << " " << split;
      if (c.state1 < 0)
      {
        EXPECT_EQ(PeakPoint(a, 1), -1) << c.source;
      }
      else
      {
        EXPECT_NEAR(PeakPoint(a, 1), c.state1, 2) << c.source << " " << split;
      }
    }
  // Source 2 with only the input capability: input into state 0, output into state 1.
  Advanced a;
  a.Source = 2;
  Prepare(a, Engine::InputCapability);
  a.Process(i, s, o, 4096, 1);
  EXPECT_NEAR(PeakPoint(a, 0), pi, 2);
  EXPECT_NEAR(PeakPoint(a, 1), po, 2);
}

TEST(MSpectralAnalyzerProcess, ChannelModes)
{
  // Each channel has its own frequency and level, so a swapped, dropped or wrongly weighted
  // channel changes the spectrum.
  std::vector<float> l = Sine(4096, 500, 0.8), r = Sine(4096, 3000, 0.4), c = Sine(4096, 1000, 0.2);
  auto result = [](Advanced& a, int state) {
    Engine::Result x;
    a.GetResults(a.States[state], x, Kind::BlockProcessorAverage, 0);
    return x;
  };
  // Expected spectra come from a second analyzer fed the finished signal as one channel. Both
  // sides then share the same FFT and mapping, which allows a bitwise comparison. The const_cast
  // is only there because Process takes non-const channel pointers.
  auto reference = [&](std::vector<float> const& x) {
    Advanced b;
    b.Source = 0;
    Prepare(b);
    float* ch[1] = {const_cast<float*>(x.data())};
    b.Process(ch, ch, ch, 4096, 1);
    return result(b, 0);
  };
  std::vector<float> mix2(4096), mix3(4096);
  for (int i = 0; i < 4096; ++i)
  {
    // Float arithmetic in this exact form matters, since the results are compared with memcmp:
    // dividing by 3 can round differently from multiplying by 1.0f / 3.0f.
    mix2[std::size_t(i)] = 0.5f * l[std::size_t(i)] + 0.5f * r[std::size_t(i)];
    mix3[std::size_t(i)] = (l[std::size_t(i)] + r[std::size_t(i)] + c[std::size_t(i)]) * (1.0f / 3.0f);
  }
  float* two[2] = {l.data(), r.data()};
  float* three[3] = {l.data(), r.data(), c.data()};
  struct Case
  {
    int mode;
    float** channels;
    // Passed separately from the array: the last row hands over two pointers but a count of 1, so
    // the right channel must not be analysed.
    int count;
    std::vector<float> const* expected0;
    std::vector<float> const* expected1;
  } const cases[] = {{MSpectralAnalyzerChannelMode::Mix, two, 2, &mix2, nullptr},
                     {MSpectralAnalyzerChannelMode::Mix, three, 3, &mix3, nullptr},
                     {MSpectralAnalyzerChannelMode::Left, two, 2, &l, nullptr},
                     {MSpectralAnalyzerChannelMode::Right, two, 2, &r, nullptr},
                     {MSpectralAnalyzerChannelMode::LeftAndRight, two, 2, &l, &r},
                     {MSpectralAnalyzerChannelMode::LeftAndRight, two, 1, &l, nullptr}};
  for (Case const& k : cases)
  {
    Advanced a;
    a.Source = 0;
    a.AnalyzerChannelMode = k.mode;
    Prepare(a);
    a.Process(k.channels, k.channels, k.channels, 4096, k.count);
    Engine::Result got = result(a, 0), want = reference(*k.expected0);
    EXPECT_EQ(std::memcmp(got.Values, want.Values, sizeof(got.Values)), 0) << k.mode << " " << k.count;
    if (k.expected1)
    {
      got = result(a, 1);
      want = reference(*k.expected1);
      EXPECT_EQ(std::memcmp(got.Values, want.Values, sizeof(got.Values)), 0) << k.mode;
    }
    else
    {
      // Counting frames is stricter than looking for a quiet spectrum: the second state must not
      // have been fed at all, not even with zeros.
      EXPECT_EQ(a.States[1].FrameCounts[0], 0) << k.mode << " " << k.count;
    }
  }
}

TEST(MSpectralAnalyzerProcess, EntryConditions)
{
  std::vector<float> x = Sine(4096, 1000);
  float* ch[1] = {x.data()};
  struct Case
  {
    // The rows follow one rule: a block is analysed when hidden is set, or when an editor is
    // attached, the analyzer is enabled and it is not frozen. The hidden flag overrides each of
    // the other three.
    bool editor, freeze, hidden, enabled;
    // One block of 4096 samples without overlap completes exactly one frame, so the count is 1 or
    // 0.
    long long frames;
  } const cases[] = {{true, false, false, true, 1}, {false, false, false, true, 0}, {true, true, false, true, 0},
                     {true, true, true, true, 1},   {false, false, true, true, 1},  {true, false, false, false, 0},
                     {true, false, true, false, 1}};
  for (Case const& c : cases)
  {
    Advanced a;
    a.Source = 0;
    a.Freeze = c.freeze;
    a.EnableWhenHidden = c.hidden;
    a.Enabled = c.enabled;
    Prepare(a);
    // Has to follow Prepare, which sets the count to 1 itself.
    a.SetAttachedEditorCount(c.editor ? 1 : 0);
    a.Process(ch, ch, ch, 4096, 1);
    EXPECT_EQ(a.States[0].FrameCounts[0], c.frames) << c.editor << c.freeze << c.hidden << c.enabled;
  }
}

TEST(MSpectralAnalyzerProcess, SilenceFeedsBothStatesWhenTwoSignalsAreAnalysed)
{
  for (int mode : {MSpectralAnalyzerChannelMode::Mix, MSpectralAnalyzerChannelMode::LeftAndRight})
  {
    Advanced a;
    a.Source = 0;
    a.AnalyzerChannelMode = mode;
    Prepare(a);
    // 8192 samples are two frames of 4096, so each state in use must count 2; in Mix mode the
    // second state is not in use and stays at 0.
    a.ProcessSilence(8192);
    EXPECT_EQ(a.States[0].FrameCounts[0], 2);
    EXPECT_EQ(a.States[1].FrameCounts[0], mode == MSpectralAnalyzerChannelMode::LeftAndRight ? 2 : 0);
  }
}

// PeakDetection 1: the on-bin sine keeps its level, every other bin drops by 120 dB.
TEST(MSpectralAnalyzerProcess, PeakIsolation)
{
  // Exactly 85 periods fit the 4096-sample frame (about 996.1 Hz), so the peak sits on bin 85 and
  // not between two bins.
  std::vector<float> x = Sine(4096, 85.0 * Rate / 4096);
  // A weak, irregular component gives the other bins a level above zero; with the pure sine the
  // ratios taken below would rest on rounding noise.
  for (int i = 0; i < 4096; ++i)
    x[std::size_t(i)] += 1e-3f * float(std::sin(i * 1.2345 + std::cos(i * 0.017) * 40));
  float* ch[1] = {x.data()};
  // A 4096-point real FFT has 4096 / 2 + 1 = 2049 bins.
  float bins[2][2049];
  for (int p = 0; p < 2; ++p)
  {
    Advanced a;
    a.Source = 0;
    a.PeakDetection = p;
    Prepare(a);
    a.Process(ch, ch, ch, 4096, 1);
    a.States[0].GetProcessor(0, 0)->GetInto(bins[p]);
  }
  EXPECT_FLOAT_EQ(bins[1][85], bins[0][85]);
  // A drop of 120 dB is a factor of 1e-6 in amplitude. The bins checked lie well away from bin 85
  // on both sides.
  for (int k : {10, 300, 1500})
    EXPECT_NEAR(20 * std::log10(bins[1][k] / bins[0][k]), -120, 0.01) << k;
}

TEST(MSpectralAnalyzerProcess, SlopeBarsAndNormalisation)
{
  Advanced a;
  // Smoothing is switched off so that neighbouring points do not blend into the exact values
  // expected below.
  a.Smoothness = 0;
  a.UpdateSmoothness();
  Engine::Result x;
  for (float& v : x.Values)
    v = 1.0f;
  a.Slope = 3;
  a.Gain = 0;
  a.ProcessResultPre(x);
  // The slope is in dB per octave and pivots on the first point: 20 Hz to 20 kHz spans log2(1000)
  // = 9.966 octaves, times 3 dB gives 29.9 dB.
  EXPECT_NEAR(20 * std::log10(x[1023] / x[0]), 29.9, 0.05);
  EXPECT_FLOAT_EQ(x[0], 1.0f);

  a.Slope = 0;
  a.ViewType = 2;
  // Scatters the values 0 to 100 over the points, so a bar's maximum is generally not at its edge.
  for (int i = 0; i < 1024; ++i)
    x[i] = float((i * 37) % 101);
  // ProcessResultPre works in place, so the expected maxima need a copy taken beforehand.
  Engine::Result original = x;
  a.ProcessResultPre(x);
  for (int b = 0; b < 10; ++b)
  {
    // Integer bounds make the ten bars meet without gaps or overlap: bar 0 covers points 0 to 101,
    // bar 1 covers 102 to 203, and bar 9 ends at 1023.
    int const first = 1024 * b / 10, end = 1024 * (b + 1) / 10;
    float m = 0;
    for (int i = first; i < end; ++i)
      m = std::max(m, original[i]);
    for (int i = first; i < end; ++i)
      ASSERT_EQ(x[i], m) << b << " " << i;
  }

  a.UsePeakMax = false;
  a.Normalize = false;
  // With only this flag a result is scaled down when its peak exceeds 1: 2.0 becomes 1.0, while
  // 0.5 is left alone instead of being raised.
  a.NormalizeAbove0 = true;
  for (float peak : {0.5f, 2.0f})
  {
    for (float& v : x.Values)
      v = 0.1f;
    x[300] = peak;
    a.ProcessBeforePainting(x);
    EXPECT_FLOAT_EQ(x[300], peak > 1 ? 1.0f : peak);
  }
  a.Normalize = true;
  a.UsePeakMax = true;
  // The shared peak replaces the result's own: 0.5 / 0.25 = 2, where dividing by its own maximum
  // would give 1.
  a.PeakMax = 0.25f;
  x[300] = 0.5f;
  a.ProcessBeforePainting(x);
  EXPECT_FLOAT_EQ(x[300], 2.0f) << "the common peak is the reference";
}

TEST(MSpectralAnalyzerProcess, DeharmonizeOneKeepsOnlyTheLowThird)
{
  int const n = 64;
  std::vector<float> v(n), scratch(n);
  // Levels cycle from 0.1 to 0.4, so the old maximum is 0.1 + 6 * 0.05 = 0.4.
  for (int i = 0; i < n; ++i)
    v[std::size_t(i)] = 0.1f + float(i % 7) * 0.05f;
  Engine::PerformDeharmonize(v.data(), n, 1.0, scratch.data());
  EXPECT_EQ(v[0], 0.0f);
  // (64 + 2) / 3 = 22 is 64 / 3 rounded up; points 22 to 63 must be zero at full strength.
  for (int i = (n + 2) / 3; i < n; ++i)
    EXPECT_EQ(v[std::size_t(i)], 0.0f) << i;
  float m = 0;
  for (float value : v)
    m = std::max(m, value);
  EXPECT_FLOAT_EQ(m, 0.4f) << "rescaled to the old maximum";
  std::vector<float> quiet(n, 1e-6f), before = quiet;
  Engine::PerformDeharmonize(quiet.data(), n, 1.0, scratch.data());
  EXPECT_EQ(quiet, before) << "nothing at or below 1e-5";
}

TEST(MSpectralAnalyzerProcess, PrefilterCurveAndSingleFrameAverage)
{
  Advanced a;
  a.Prefiltering.Points.Clear();
  // Equal values at both ends make a flat curve. A stored 6 acts as 6 dB of attenuation, a gain of
  // 10^(-6/20) = 0.501.
  a.Prefiltering.Points.Add(new MEnvelopeItem(a.Prefiltering.MinX, 6.0, 0.0));
  a.Prefiltering.Points.Add(new MEnvelopeItem(a.Prefiltering.MaxX, 6.0, 0.0));
  a.Prefiltering.Bump();
  a.Source = 0;
  Prepare(a);
  ASSERT_TRUE(a.IsPrefilterOn());
  EXPECT_NEAR(a.GetPrefilterCurve()[500], std::pow(10.0, -6.0 / 20), 1e-5);
  Engine::Result r;
  for (float& v : r.Values)
    v = 1;
  a.PostProcessResults(r);
  EXPECT_NEAR(r[0], 0.501, 0.001);

  // AverageLength 0: one history frame, so the average is the last frame.
  std::vector<float> loud = Sine(4096, 1000, 1.0), soft = Sine(4096, 1000, 0.1);
  float* ch[1] = {loud.data()};
  a.Process(ch, ch, ch, 4096, 1);
  ch[0] = soft.data();
  // The same state gets both blocks. The soft frame alone peaks near 0.05; a mean with the ten
  // times louder first frame would be near 0.275 and fail.
  a.Process(ch, ch, ch, 4096, 1);
  float bins[2049];
  a.States[0].GetProcessor(0, 0)->GetInto(bins);
  float m = 0;
  for (int k = 0; k < 2048; ++k)
    m = std::max(m, bins[k]);
  EXPECT_NEAR(m, 0.05, 0.01);
}

TEST(MSpectralAnalyzerProcess, SuperResolutionUsesFiveStagesOf2048)
{
  Advanced a;
  a.Source = 0;
  a.SuperResolution = true;
  // Would mean 32768 points in the ordinary mode; super resolution ignores it and keeps 2048 per
  // stage.
  a.FFTSizePow = 15;
  a.Features = Engine::InputCapability;
  a.SetAttachedEditorCount(1);
  a.KindEnabled[3] = true;
  a.Initialize(Rate, 1);
  EXPECT_EQ(a.GetFFTSize(), 2048);
  // Two seconds, 96000 samples in one block, are enough for all five stages to complete a frame.
  std::vector<float> x = Sine(Rate * 2, 100);
  float* ch[1] = {x.data()};
  a.Process(ch, ch, ch, int(x.size()), 1);
  for (int s = 0; s < 5; ++s)
    EXPECT_GT(a.States[0].FrameCounts[s], 0) << s;
  Engine::Result r;
  a.GetResults(a.States[0], r, Kind::BlockProcessorAverage, 0);
  int best = 0;
  for (int i = 0; i < 1024; ++i)
    if (r[i] > r[best])
      best = i;
  // Shows that a finer stage supplies the low range: one 2048-point FFT at 48 kHz has bins 23.4 Hz
  // apart, and its nearest, 93.75 Hz, lies almost ten points below 100 Hz.
  EXPECT_NEAR(best, PointOf(100), 3);
  // r still holds the average from above, so reading zeros proves that the call overwrites it.
  a.GetResults(a.States[0], r, Kind::BlockProcessorAverageInfinite, 0);
  for (float v : r.Values)
    ASSERT_EQ(v, 0.0f) << "a kind without a processor reads all zeros";
}

TEST(MSpectralAnalyzerProcess, NoAllocationPerBlockAfterInitialize)
{
  // Fails instead of skipping, because a counter without hooks would report zero and the test
  // would pass without checking anything.
  if (!MAllocationCounter::IsAvailable())
    GTEST_FAIL() << "allocation hooks unavailable";
  for (bool super : {false, true})
  {
    Advanced a;
    a.Source = 0;
    a.SuperResolution = super;
    a.KindEnabled[1] = a.KindEnabled[2] = a.KindEnabled[3] = true;
    a.Features = Engine::InputCapability;
    a.SetAttachedEditorCount(1);
    a.Initialize(192000, 1);
    std::vector<float> l = Sine(3000, 440), r = Sine(3000, 880);
    float* ch[2] = {l.data(), r.data()};
    Engine::Result result;
    // Counting starts only after the signals, the result and the analyzer's own buffers exist;
    // anything allocated from here on is charged to the processing calls.
    MAllocationCounter counter;
    for (int block = 0; block < 200; ++block)
      a.Process(ch, ch, ch, 3000, 2);
    a.ProcessSilence(5000);
    a.GetResults(a.States[0], result, Kind::BlockProcessorMaximum, 0.5);
    EXPECT_EQ(counter.GetCount(), 0) << super;
    // Guards against a hollow pass: 600000 samples went in, so frames must really have been
    // computed.
    EXPECT_GT(a.States[0].FrameCounts[0], 10);
  }
}

// Settings loads and re-initialisations on one thread while another feeds blocks and a third reads results.
TEST(MSpectralAnalyzerProcess, SettingsChangesRaceAudio)
{
  Advanced a;
  a.Source = 0;
  a.Features = Engine::InputCapability;
  a.SetAttachedEditorCount(1);
  a.Initialize(Rate, 1);
  std::atomic<bool> stop{false};
  // Captures the analyzer by reference, so both threads have to be joined before it goes out of
  // scope.
  std::thread audio([&] {
    std::vector<float> x = Sine(512, 1000);
    float* ch[2] = {x.data(), x.data()};
    while (!stop.load())
    {
      a.Process(ch, ch, ch, 512, 2);
      a.ProcessSilence(256);
    }
  });
  std::thread editor([&] {
    Engine::Result r;
    while (!stop.load())
      a.GetResults(a.States[0], r, Kind::BlockProcessorAverage, 0.2);
  });
  for (int i = 0; i < 40; ++i)
  {
    MXmlItem item("A");
    // Cycles through FFT sizes 256 to 8192, so the buffers change size while the other threads use
    // them.
    item.SetAttribute("FFTSizePow", 8 + i % 6);
    item.SetAttribute("SuperResolution", char(i % 3 == 0));
    item.SetAttribute("AnalyzerChannelMode", MStringT<60>(i % 2 ? "Left and right" : "Mix"));
    MXmlStore store(0, item);
    a.Store(store);
    a.Initialize(i % 4 == 0 ? 96000.0 : Rate, 1);
  }
  stop.store(true);
  audio.join();
  editor.join();
  // No values are compared; the test passes when all three threads finish without a crash or a
  // hang.
  SUCCEED();
}

TEST(MSpectralAnalyzerProcess, InterpolatorForms)
{
  std::vector<float> v(1024);
  for (int i = 0; i < 1024; ++i)
    v[std::size_t(i)] = float(i % 10);
  Engine::Interpolator in;
  in.Values = v.data();
  // No row expects -1, so a Choose that leaves the form unwritten fails.
  int form = -1;
  struct Case
  {
    double r;
    int form, halfWidth;
  } const cases[] = {{0.5, 0, -1}, {1.0, 0, -1}, {2.5, 1, 0}, {3.5, 2, 1}, {9.0, 2, 4}};
  for (Case const& c : cases)
  {
    in.Choose(c.r, form);
    EXPECT_EQ(form, c.form) << c.r;
    EXPECT_EQ(in.HalfWidth, c.halfWidth) << c.r;
  }
  // Halfway between point 14 (value 4) and point 15 (value 5): interpolation gives 4.5, the larger
  // neighbour 5.
  double const x = 14.5 / 1023.0;
  EXPECT_FLOAT_EQ(in.GetValue_Interpolated(x), 4.5f);
  EXPECT_FLOAT_EQ(in.GetValue_Max(x), 5.0f);
  // Replaces the 4 left by the last Choose. Five points to each side make eleven, more than one
  // cycle of the ramp, so a 9 is always within reach.
  in.HalfWidth = 5;
  EXPECT_FLOAT_EQ(in.GetValue_ArrayMax(x), 9.0f);
  EXPECT_FLOAT_EQ(in.GetValue_Interpolated(1.0), v[1023]) << "the last position reads point 1023";
}
