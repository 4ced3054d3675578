// Custom samples and sample analysis of the signal generator, with the two resampling routines the analysis uses.
// Recordings of known pitch come from sox; the others are built here so each shows one path of the analysis.

#include "audio/AudioTestSupport.h"
#include "audio/envelopes/MInterpolation.h"
#include "audio/generators/MOscillator.h"
#include "support/MPythonOracle.h"
#include "support/MTemporaryFolder.h"
#include "support/MTestRequirements.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <string>
#include <vector>

namespace
{
  // Table indices in these tests are fractions of this length. With 8192 samples, 2048 is a
  // quarter of a period and 4096 is half.
  constexpr int N = MOscillator::PeriodSize;
  using MAudioTest::Text;

  // Counts deliveries, not changes. The generator queues its notification, so the count moves when
  // the event processor is drained, not when a sample is loaded or cleared.
  class Listener : public MEventTarget
  {
  public:
    int calls = 0;
    void On(MOnNotifyParams&) { ++calls; }
  };

  // Builds a one-channel recording from x. Create has to come first, since the copy goes into the
  // channel it sets up with x.size() samples.
  void Fill(MAudioBuffer& buffer, std::vector<float> const& x, double rate)
  {
    buffer.Create(1, rate, int(x.size()), 0);
    std::copy(x.begin(), x.end(), buffer.samples[0]);
  }

  /// Magnitude of harmonic k of one period of N samples.
  double Harmonic(float const* x, int k)
  {
    // One bin of a discrete Fourier transform, summed directly and not normalised. A sine of
    // amplitude A in harmonic k gives A · N / 2, so callers compare ratios of harmonics and the
    // factor drops out.
    std::complex<double> sum = 0;
    for (int i = 0; i < N; ++i)
      sum += double(x[i]) * std::polar(1.0, -2.0 * std::numbers::pi * k * i / N);
    return std::abs(sum);
  }

  // Turns the analysis message into a std::string so that the tests can search it, cut it and
  // parse numbers out of it.
  std::string Message(MOscillator const& osc) { return Text(MStringT<60>(osc.Generator.AnalysisMessage)); }
}

TEST(MOscillatorSample, LoadingACustomSampleScalesOnlyLoudPeaksAndMarksARender)
{
  MOscillator osc;
  // Whatever construction queued is delivered before the listener is attached. Otherwise such an
  // event could be counted as the result of a load.
  MEventProcessor::Global.ExecuteEvents();
  Listener changed;
  osc.OnChanged.Add(&changed, &Listener::On);

  MAudioBuffer empty;
  // A marker value: the rejected load must leave the stored sample, its present flag and the
  // pending update as they were, so the refusal has to come before anything is written.
  osc.Normal.CustomSample[3] = 0.7f;
  EXPECT_EQ(MAudioTest::Failure([&] { osc.LoadCustomSample(empty); }), "The specified sample is empty.");
  EXPECT_FALSE(osc.Normal.CustomSamplePresent);
  EXPECT_EQ(osc.Normal.CustomSample[3], 0.7f);
  EXPECT_FALSE(osc.UpdatePending.load());

  struct Case
  {
    float peak;
    float stored;
  };
  // A peak of 2.0 is brought down to 1.0, while a peak of 0.5 stays at 0.5. A quiet sample is
  // therefore not raised to full level.
  for (Case c : {Case{2.0f, 1.0f}, Case{0.5f, 0.5f}})
  {
    std::vector<float> x(1000);
    for (int i = 0; i < 1000; ++i)
      x[std::size_t(i)] = c.peak * float(std::sin(2 * std::numbers::pi * i / 1000.0));
    MAudioBuffer buffer;
    Fill(buffer, x, 44100);
    // Set beforehand so that the check below can tell that a load withdraws a waiting harmonic
    // regeneration. A flag that was already false would prove nothing.
    osc.RegenerateHarmonics.store(true);
    osc.LoadCustomSample(buffer);
    EXPECT_EQ(buffer.length, N) << "resampled in place";
    // The stretch from 1000 to 8192 samples need not put a sample exactly on the crest, so the
    // peak is compared with a tolerance of 2e-3.
    float peak = 0;
    for (int i = 0; i < N; ++i)
      peak = std::max(peak, std::fabs(osc.Normal.CustomSample[i]));
    EXPECT_NEAR(peak, c.stored, 2e-3) << c.peak;
    EXPECT_TRUE(osc.Normal.CustomSamplePresent);
    EXPECT_TRUE(osc.UpdatePending.load());
    EXPECT_FALSE(osc.RegenerateHarmonics.load());
  }
  MEventProcessor::Global.ExecuteEvents();
  EXPECT_EQ(changed.calls, 1) << "two loads before the drain queue one call";

  // Sample 2048 lies near the crest of the last loaded sine, at about 0.5. Being far from zero, it
  // would show if clearing also wiped the data.
  float const kept = osc.Normal.CustomSample[2048];
  osc.UpdatePending.store(false);
  osc.ClearCustomSample();
  EXPECT_FALSE(osc.Normal.CustomSamplePresent);
  EXPECT_TRUE(osc.UpdatePending.load());
  EXPECT_EQ(osc.Normal.CustomSample[2048], kept) << "clearing keeps the data";
  MEventProcessor::Global.ExecuteEvents();
  EXPECT_EQ(changed.calls, 2);
}

TEST(MOscillatorSample, ResizingStretchesInPlaceAndResamplesPeriodically)
{
  // Two source values stand at the front of the buffer they are stretched into. The -9 marks the
  // rest, so an element left unwritten would show. The ends map to the ends: output i reads source
  // position i / (N - 1), and the last output is exactly the second value.
  std::vector<float> ramp(N, -9.0f);
  ramp[0] = 0.0f;
  ramp[1] = 1.0f;
  MInterpolation::ResizeBuffer(ramp.data(), 2, N);
  for (int i = 0; i < N; ++i)
    ASSERT_NEAR(ramp[std::size_t(i)], i / double(N - 1), 1e-6) << i;
  // With a single source value there is no interval to interpolate over, so the whole output
  // repeats it exactly.
  std::vector<float> constant(N, -9.0f);
  constant[0] = 0.3f;
  MInterpolation::ResizeBuffer(constant.data(), 1, N);
  for (float v : constant)
    ASSERT_EQ(v, 0.3f);

  // Four samples a quarter period apart; halfway between them the Catmull-Rom cubic over wrapped neighbours.
  float const source[4] = {0.0f, 1.0f, 0.0f, -1.0f};
  std::vector<float> out(N);
  // The step of 4 / N is 1 / 2048 of a source sample, so output 1024 reads position 0.5. Its
  // neighbours are -1, 0, 1, 0, and the cubic gives (1 + 0 + 9 - 0) / 16 = 0.625. Output 7168
  // reads position 3.5 with neighbours 0, -1, 0, 1 and gives (-9 - 1) / 16 = -0.625, the last two
  // coming from the wrapped start.
  MInterpolation::ResizeBufferPeriodic<float>(source, 4, out.data(), N, 4.0 / N, 0);
  // Outputs at whole source positions must return the source value itself, without rounding, hence
  // the exact comparison.
  for (int k = 0; k < 4; ++k)
    EXPECT_EQ(out[std::size_t(k * 2048)], source[k]) << k;
  EXPECT_FLOAT_EQ(out[1024], 0.625f);
  EXPECT_FLOAT_EQ(out[3072], 0.625f);
  EXPECT_FLOAT_EQ(out[5120], -0.625f);
  EXPECT_FLOAT_EQ(out[7168], -0.625f) << "the segment after the last sample runs back to the first";
}

TEST(MOscillatorSample, AnalysisFailuresLeaveTheModeAndHarmonicsAlone)
{
  MOscillator osc;
  osc.Generator.SampleAvailable = true;
  float const magnitude = osc.EditedHarmonics.Magnitudes[0];

  struct Case
  {
    char const* what;
    std::vector<float> samples;
    double averaging;
    char const* message;
  };
  // The tone swings between -0.5 and 0.5. The second signal is the same tone halved and lifted to
  // between 0.35 and 0.85, so it has a clear pitch but stays above zero throughout.
  std::vector<float> tone(48000), positive(48000);
  for (int i = 0; i < 48000; ++i)
  {
    tone[std::size_t(i)] = float(0.5 * std::sin(2 * std::numbers::pi * 220 * i / 48000.0));
    positive[std::size_t(i)] = 0.6f + tone[std::size_t(i)] * 0.5f;
  }
  // The first case is one sample below the 8192 the analysis asks for. The last two carry a plain
  // 220 Hz pitch, so it is the search for a period that turns them down, not the pitch detection.
  Case const cases[] = {
    {"8191 samples", std::vector<float>(8191, 0.1f), 1.0, "Sample was not loaded or is too short."},
    {"silence", std::vector<float>(48000, 0.0f), 1.0, "Unable to detect the sample pitch."},
    {"no rising crossing", positive, 1.0, "Unable to find a period in the sample."},
    {"averaging 0.05", tone, 0.05, "Unable to find a period in the sample."},
  };
  // One generator goes through all the cases, so each failure also has to leave it fit for the
  // next. The available flag is raised again each time because every failure is expected to lower
  // it.
  for (Case const& c : cases)
  {
    Fill(osc.Generator.Sample, c.samples, 48000);
    osc.Generator.SampleAveraging = c.averaging;
    osc.Generator.SampleAvailable = true;
    osc.HarmonicGeneratorAnalyzeSample();
    EXPECT_EQ(Message(osc), c.message) << c.what;
    EXPECT_FALSE(osc.Generator.SampleAvailable) << c.what;
    EXPECT_EQ(osc.Mode, MOscillatorMode::Normal) << c.what;
    EXPECT_EQ(osc.Generator.Count, 32) << c.what;
    EXPECT_EQ(osc.EditedHarmonics.Magnitudes[0], magnitude) << c.what;
  }
}

TEST(MOscillatorSample, AToneFromSoxIsAnalysedAtItsPitchAndPeriod)
{
  if (!MPythonOracle::IsConfigured())
  {
    VH_SKIP_OR_FAIL("oracle python not configured");
    return;
  }
  MTest::TemporaryFolder folder;
  std::string const path = folder / "sine.wav";
  MPythonOracle sox("tests/audio/oscillator_sample_oracle.py");
  sox.Argument("sine").Argument(path).Argument("48000").Argument("220").Argument("1");
  ASSERT_TRUE(sox.Run()) << sox.Error();

  // The three detection modes may take different routes to the pitch, but all must arrive at the
  // same note, period and spectrum.
  for (int mode : {0, 1, 2})
  {
    MOscillator osc;
    osc.Generator.Sample.Load(MAudioTest::Path(path));
    ASSERT_EQ(osc.Generator.Sample.length, 48000);
    osc.Generator.DetectionMode = mode;
    osc.HarmonicGeneratorAnalyzeSample();
    std::string const message = Message(osc);
    ASSERT_TRUE(osc.Generator.SampleAvailable) << message;
    std::string const head = "Sample was analyzed successfully.\nDetected pitch ";
    ASSERT_EQ(message.substr(0, head.size()), head);
    // stod reads the leading number and stops at the blank before "Hz", so the rest of the message
    // does not matter here.
    double const f = std::stod(message.substr(head.size()));
    EXPECT_NEAR(f, 220.0, 0.5);
    EXPECT_NE(message.find(" Hz (A3"), std::string::npos) << message;
    // 48000 / 220 = 218.2 samples: the next rising crossing of the reference level lies 218 or 219 samples on,
    // as the crossing's fraction falls.
    std::string const length = "length of a period ";
    std::size_t const at = message.find(length);
    ASSERT_NE(at, std::string::npos) << message;
    int const samples = std::stoi(message.substr(at + length.size()));
    EXPECT_TRUE(samples == 218 || samples == 219) << message;
    // A successful analysis switches the mode to Harmonics and raises the count to 256. The
    // failure test above checks the opposite, Normal and 32.
    EXPECT_EQ(osc.Mode, MOscillatorMode::Harmonics);
    EXPECT_EQ(osc.Generator.Count, 256);
    ASSERT_EQ(osc.Generator.SamplePeriod.length, N);
    // The stored period is stretched to N samples but keeps the rate of the recording, so this
    // rate does not describe the period's pitch.
    EXPECT_EQ(osc.Generator.SamplePeriod.sampleRate, 48000.0);
    // One period of a sine from its rising crossing, at peak 1.
    float const* period = osc.Generator.SamplePeriod.samples[0];
    // One sample out of about 218 is a phase shift of 2π / 218, roughly 0.029. The bound of 0.03
    // thus allows the start to be about one sample off, and little more.
    double error = 0;
    for (int i = 0; i < N; ++i)
      error = std::max(error, std::fabs(period[i] - std::sin(2 * std::numbers::pi * i / N)));
    EXPECT_LT(error, 0.03) << "mode " << mode;
    EXPECT_GT(osc.Generator.SampleMagnitudes[0], 0.99f);
    EXPECT_LT(osc.Generator.SampleMagnitudes[1], 0.1f);
  }
}

TEST(MOscillatorSample, AveragingWeightsTheLastPeriodByItsFraction)
{
  // 240 Hz at 48 kHz: periods of exactly 200 samples from sample 1 on; the third carries a second harmonic of
  // half the fundamental's level, so the averaged second harmonic tells which periods were taken and how much.
  std::vector<float> x(48000);
  for (int i = 0; i < 48000; ++i)
  {
    // The half-sample offset makes sample 0 about -0.008 and sample 1 about +0.008. The rising
    // crossing falls between them, and no sample sits exactly on zero where rounding could decide.
    double const theta = 2 * std::numbers::pi * (i - 0.5) / 200.0;
    double const c = ((i - 1) / 200 == 2 && i >= 1) ? 0.5 : 0.0;
    x[std::size_t(i)] = float(0.5 * (std::sin(theta) + c * std::sin(2 * theta)));
  }
  struct Case
  {
    double averaging;
    double ratio; // second harmonic over the first, 0.5 · (weight of the third period) / (sum of weights)
  };
  // An averaging of 2.5 weights the periods 1, 1 and 0.5, so the second harmonic comes out at 0.5
  // · 0.5 / 2.5 = 0.1 of the first. At 3.0 it is 0.5 / 3 ≈ 0.167, and up to 2.0 the third period
  // must not contribute at all.
  for (Case c : {Case{1.0, 0.0}, Case{2.0, 0.0}, Case{2.5, 0.25 / 2.5}, Case{3.0, 0.5 / 3.0}})
  {
    MOscillator osc;
    Fill(osc.Generator.Sample, x, 48000);
    osc.Generator.SamplePosition = 0.0;
    osc.Generator.SampleAveraging = c.averaging;
    osc.HarmonicGeneratorAnalyzeSample();
    ASSERT_TRUE(osc.Generator.SampleAvailable) << Message(osc);
    float const* period = osc.Generator.SamplePeriod.samples[0];
    // The ratio is independent of the level to which the averaged period was scaled, so it depends
    // on the weights alone.
    EXPECT_NEAR(Harmonic(period, 2) / Harmonic(period, 1), c.ratio, 0.01) << c.averaging;
    std::string const message = Message(osc);
    EXPECT_NE(message.find("length of a period 200 samples ("), std::string::npos) << message;
  }
}

TEST(MOscillatorSample, TheStartFollowsThePositionWithinTheRecording)
{
  // Before sample 83616 a 150 Hz tone, from there on 300 Hz: position 1.0 of 100000 samples starts at 83616, so it
  // finds what a recording of the tail alone finds.
  std::vector<float> x(100000);
  for (int i = 0; i < 100000; ++i)
    x[std::size_t(i)] =
      float(0.5 * std::sin(2 * std::numbers::pi * (i < 83616 ? 150.0 : 300.0) * (i - 83616 + 0.5) / 48000.0));
  // The tail holds 100000 - 83616 = 16384 samples, twice the period size. A start that ignored the
  // position would find the 150 Hz tone, with 320 samples to a period instead of 160.
  std::vector<float> tail(x.begin() + 83616, x.end());
  MOscillator whole, alone;
  Fill(whole.Generator.Sample, x, 48000);
  whole.Generator.SamplePosition = 1.0;
  whole.HarmonicGeneratorAnalyzeSample();
  Fill(alone.Generator.Sample, tail, 48000);
  alone.Generator.SamplePosition = 0.0;
  alone.HarmonicGeneratorAnalyzeSample();
  ASSERT_TRUE(whole.Generator.SampleAvailable) << Message(whole);
  // Equal messages mean equal pitch and period length. The sample comparison below is exact, so
  // both runs must have started on the same sample.
  EXPECT_EQ(Message(whole), Message(alone));
  EXPECT_EQ(std::vector<float>(whole.Generator.SamplePeriod.samples[0], whole.Generator.SamplePeriod.samples[0] + N),
            std::vector<float>(alone.Generator.SamplePeriod.samples[0], alone.Generator.SamplePeriod.samples[0] + N));

  // 10000 samples start at 0 whatever the position says.
  std::vector<float> shortTone(x.begin() + 83616, x.begin() + 93616);
  // Holds the period found at position 0.0, against which the later positions are compared. The
  // recording is shorter than the 16384 samples left after the start at position 1.0 above, so
  // there is no room to move the start.
  std::vector<float> first;
  for (double position : {0.0, 0.5, 1.0})
  {
    MOscillator osc;
    Fill(osc.Generator.Sample, shortTone, 48000);
    osc.Generator.SamplePosition = position;
    osc.HarmonicGeneratorAnalyzeSample();
    ASSERT_TRUE(osc.Generator.SampleAvailable) << Message(osc);
    std::vector<float> period(osc.Generator.SamplePeriod.samples[0], osc.Generator.SamplePeriod.samples[0] + N);
    if (first.empty())
      first = period;
    EXPECT_EQ(period, first) << position;
  }
}

TEST(MOscillatorSample, PeriodsLongerThanTheScratchAreReadFromTheSource)
{
  // 21 Hz at 192 kHz: a period of 9143 samples, beyond the 8192-sample scratch.
  std::vector<float> x(192000 * 2);
  // Two seconds hold about 42 periods of this tone. The half-sample offset again puts the first
  // rising crossing between samples 0 and 1.
  for (std::size_t i = 0; i < x.size(); ++i)
    x[i] = float(0.5 * std::sin(2 * std::numbers::pi * 21.0 * (double(i) - 0.5) / 192000.0));
  for (int mode : {0, 1, 2})
  {
    MOscillator osc;
    Fill(osc.Generator.Sample, x, 192000);
    osc.Generator.SamplePosition = 0.0;
    osc.Generator.DetectionMode = mode;
    osc.HarmonicGeneratorAnalyzeSample();
    ASSERT_TRUE(osc.Generator.SampleAvailable) << Message(osc);
    float const* period = osc.Generator.SamplePeriod.samples[0];
    double error = 0;
    for (int i = 0; i < N; ++i)
      error = std::max(error, std::fabs(period[i] - std::sin(2 * std::numbers::pi * i / N)));
    EXPECT_LT(error, 0.05) << "mode " << mode << " " << Message(osc);
  }

  // Noise at a high rate: whatever the lengths found, nothing is read or written outside a buffer.
  std::vector<float> noise(192000);
  unsigned state = 12345;
  for (float& v : noise)
  {
    // A linear congruential generator with a fixed seed, so every run gets the same noise.
    // Unsigned overflow wraps by definition, and the shift leaves 23 bits, which fit an int
    // without a sign. The samples range from -0.5 to 0.5.
    state = state * 1103515245u + 12345u;
    v = float(int(state >> 9) % 2001 - 1000) / 2000.0f;
  }
  for (int mode : {0, 1, 2})
  {
    MOscillator osc;
    Fill(osc.Generator.Sample, noise, 192000);
    osc.Generator.DetectionMode = mode;
    osc.Generator.SampleAveraging = 3.0;
    osc.HarmonicGeneratorAnalyzeSample();
    // Whether the analysis accepts the noise is left open. In either case the render table must
    // hold finite numbers, including the two entries past the end of the period.
    for (int i = 0; i < N + 2; ++i)
      ASSERT_TRUE(std::isfinite(osc.Interpolator.Table[i]));
  }
}
