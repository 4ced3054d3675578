// Resampling and the stretching transfer: the sinc interpolator against its table and scipy's polyphase resampler,
// the transfer's splitting, lead-in, mixing table and refusals. The transfer runs the stretch and mixing kernels
// through their pointers, so this test runs once per forced instruction-set level.
#include "audio/AudioTestSupport.h"
#include "audio/buffers/MAudioBuffer.h"
#include "audio/buffers/MWAVReader.h"
#include "audio/envelopes/MEnvelope.h"
#include "audio/envelopes/MEnvelopeComputer.h"
#include "audio/envelopes/MInterpolation.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

using MAudioTest::Interleaved;

namespace
{
  void FillRandom(MAudioBuffer& buffer, unsigned seed)
  {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    for (int c = 0; c < buffer.channelCount; ++c)
      for (int k = 0; k < buffer.length; ++k)
        buffer.samples[c][k] = value(random);
  }

  std::vector<float> Channel(MAudioBuffer const& buffer, int channel)
  {
    return std::vector<float>(buffer.samples[channel], buffer.samples[channel] + buffer.length);
  }
} // namespace

TEST(MAudioResample, FirstSincOutputFollowsTheTable)
{
  MAudioBuffer buffer;
  buffer.Create(1, 44100, 100, 0);
  FillRandom(buffer, 1);
  buffer.name = MStringT<60>("custom");
  buffer.customChunks = new MWAVCustomChunks();
  std::vector<float> const source = Channel(buffer, 0);
  buffer.ResampleToLength(8192, 1, 0);
  ASSERT_EQ(buffer.length, 8192);
  EXPECT_EQ(buffer.sampleRate, 44100.0);
  EXPECT_EQ(buffer.name.GetLength(), 0);
  EXPECT_EQ(buffer.customChunks, nullptr);
  // At position 0: s[0]·K(0) + Σ s[k]·K(k), K(k) the table's entry 128·k.
  double const* table = MInterpolation::SincCoefficients;
  double sum = double(source[0]) * table[0];
  for (int k = 1; k <= 18; ++k)
    sum += double(source[std::size_t(k)]) * table[128 * k];
  EXPECT_EQ(buffer.samples[0][0], float(sum));
}

TEST(MAudioResample, SincFollowsScipysPolyphaseResampler)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "oracle python not configured";
  int const n = 4000;
  std::vector<double> x(n);
  MAudioBuffer buffer;
  buffer.Create(1, 48000, n, 0);
  for (int k = 0; k < n; ++k)
  {
    x[std::size_t(k)] = 0.6 * std::sin(2 * M_PI * 0.01 * k) + 0.3 * std::sin(2 * M_PI * 0.043 * k + 1.0);
    buffer.samples[0][k] = float(x[std::size_t(k)]);
  }
  buffer.ResampleToLength(2 * n, 1, 0);
  MPythonOracle oracle("tests/audio/audio_file_oracle.py");
  oracle.Argument("resample-poly").Argument("2").Argument("1").FileArgument(MOracleFormat::RawBytes(x));
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::vector<double> reference = MOracleFormat::FromRawBytes<double>(oracle.Output());
  ASSERT_EQ(reference.size(), std::size_t(2 * n));
  // Loosely: two different low-pass kernels over a band-limited signal, away from the ends.
  double worst = 0;
  for (int j = 200; j < 2 * n - 200; ++j)
    worst = std::max(worst, std::fabs(buffer.samples[0][j] - reference[std::size_t(j)]));
  EXPECT_LT(worst, 0.01);
}

// Lowering the rate keeps the band to 0.8 of the target's Nyquist frequency within 0.1 dB and leaves a tone above
// that frequency at least 90 dB down, beside sox's very-high-quality converter on the same input. Raising it keeps
// the 37-tap interpolator, which is flat to 0.7 of the source's Nyquist frequency (2.8 dB down at 0.8).
TEST(MAudioResample, RatePairsFilterAgainstSox)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "oracle python not configured";
  struct Case
  {
    double from, to, hz;
  } const cases[] = {{44100, 48000, 1000},  {44100, 48000, 15435}, {48000, 44100, 17640}, {48000, 44100, 22700},
                     {48000, 44100, 23800}, {96000, 22050, 8820},  {96000, 22050, 12000}, {96000, 22050, 15000},
                     {96000, 22050, 30000}, {48000, 8000, 3200},   {48000, 8000, 4500},   {48000, 8000, 19000},
                     {22050, 96000, 440},   {22050, 96000, 7717.5}};
  for (Case const& c : cases)
  {
    int const n = int(c.from * 0.5);
    MAudioBuffer buffer;
    buffer.Create(1, c.from, n, 0);
    std::vector<double> x(std::size_t(n), 0.0);
    for (int k = 0; k < n; ++k)
    {
      x[std::size_t(k)] = double(float(0.5 * std::sin(2 * M_PI * c.hz * k / c.from)));
      buffer.samples[0][k] = float(x[std::size_t(k)]);
    }
    buffer.Resample(c.to, 1, 0);
    ASSERT_EQ(buffer.sampleRate, c.to);
    std::vector<double> ours(buffer.samples[0], buffer.samples[0] + buffer.length);
    MPythonOracle oracle("tests/audio/audio_file_oracle.py");
    oracle.Argument("rate-levels").Argument(std::to_string(c.from)).Argument(std::to_string(c.to));
    oracle.Argument(std::to_string(c.hz)).FileArgument(MOracleFormat::RawBytes(x));
    oracle.FileArgument(MOracleFormat::RawBytes(ours));
    ASSERT_TRUE(oracle.Run()) << oracle.Error();
    double level = 0, sox = 0;
    ASSERT_EQ(std::sscanf(oracle.Output().c_str(), "%lf %lf", &level, &sox), 2) << oracle.Output();
    std::string const where = std::to_string(c.from) + " -> " + std::to_string(c.to) + ", " + std::to_string(c.hz);
    if (c.hz < c.to / 2)
    {
      EXPECT_NEAR(level, 0.0, 0.1) << where << " (sox " << sox << " dB)";
    }
    else
    {
      EXPECT_LE(level, -90.0) << where << " (sox " << sox << " dB)";
    }
  }
}

TEST(MAudioResample, ResampleRules)
{
  MAudioBuffer buffer;
  buffer.Create(2, 48000, 48000, 1);
  buffer.Resample(48000.4, 0, 0);
  EXPECT_EQ(buffer.length, 48000);
  for (double bad : {0.5, 0.0, -44100.0, std::numeric_limits<double>::quiet_NaN(), HUGE_VAL})
  {
    buffer.Resample(bad, 1, 0);
    EXPECT_EQ(buffer.length, 48000) << bad;
    EXPECT_EQ(buffer.sampleRate, 48000.0) << bad;
  }
  buffer.Resample(44100, 0, 0);
  EXPECT_EQ(buffer.length, 44100);
  EXPECT_EQ(buffer.sampleRate, 44100.0);
  EXPECT_EQ(buffer.channelCount, 2);

  MAudioBuffer empty;
  empty.Resample(22050, 1, 0);
  EXPECT_EQ(empty.sampleRate, 48000.0);

  buffer.ResampleToLength(0, 1, 0);
  EXPECT_EQ(buffer.length, 0);
  EXPECT_EQ(buffer.samples.GetCount(), 0);

  // A cleared buffer keeps its channel count: stretching it gives silent channels.
  buffer.ResampleToLength(10, 1, 0);
  ASSERT_EQ(buffer.length, 10);
  EXPECT_EQ(buffer.samples[1][9], 0.0f);
  buffer.Clear();
  buffer.ResampleToLength(10, 0, 0);
  EXPECT_EQ(buffer.samples[0][0], 0.0f);
}

TEST(MAudioResample, FastPathScalesAndEndsInZeros)
{
  MAudioBuffer buffer;
  buffer.Create(1, 44100, 100, 0);
  buffer.bitsPerSample = 16;
  for (int k = 0; k < 100; ++k)
    buffer.samples[0][k] = 1.0f;
  buffer.ResampleToLength(200, 0, 1);
  ASSERT_EQ(buffer.length, 200);
  EXPECT_EQ(buffer.bitsPerSample, 16);
  // Scaled by the ratio 0.5; the last 4 outputs lie beyond what the cubic kernel may read.
  EXPECT_FLOAT_EQ(buffer.samples[0][100], 0.5f);
  EXPECT_NE(buffer.samples[0][195], 0.0f);
  for (int k = 196; k < 200; ++k)
    EXPECT_EQ(buffer.samples[0][k], 0.0f) << k;
}

TEST(MAudioResample, TransferSplitsLongRunsAndLeadsIn)
{
  MAudioBuffer source;
  source.Create(2, 44100, 5000, 0);
  FillRandom(source, 2);

  // 3000 samples are done as 1024 + 1024 + 952.
  MAudioBuffer whole, parts;
  whole.Create(2, 44100, 3000, 1);
  parts.Create(2, 44100, 3000, 1);
  double const end = whole.TransferStretch(0, 3000, source, 0.25, 1.5, 0.8f, 0.0f, 1.0f, nullptr, 0);
  EXPECT_DOUBLE_EQ(end, 0.25 + 3000 * 1.5);
  double p = parts.TransferStretch(0, 1024, source, 0.25, 1.5, 0.8f, 0.0f, 1.0f, nullptr, 0);
  p = parts.TransferStretch(1024, 1024, source, p, 1.5, 0.8f, 0.0f, 1.0f, nullptr, 0);
  p = parts.TransferStretch(2048, 952, source, p, 1.5, 0.8f, 0.0f, 1.0f, nullptr, 0);
  EXPECT_EQ(p, end);
  EXPECT_EQ(Interleaved(whole), Interleaved(parts));

  // Position -10.5, step 1: 11 zeros, then the source from position 0.5.
  MAudioBuffer lead, direct;
  lead.Create(2, 44100, 40, 0);
  direct.Create(2, 44100, 40, 0);
  for (int k = 0; k < 40; ++k)
    lead.samples[0][k] = lead.samples[1][k] = 9.0f;
  double const after = lead.TransferStretch(0, 40, source, -10.5, 1.0, 1.0f, 0.0f, 1.0f, nullptr, 0);
  direct.TransferStretch(11, 29, source, 0.5, 1.0, 1.0f, 0.0f, 1.0f, nullptr, 0);
  EXPECT_DOUBLE_EQ(after, -10.5 + 40);
  for (int c = 0; c < 2; ++c)
    for (int k = 0; k < 40; ++k)
      ASSERT_EQ(lead.samples[c][k], k < 11 ? 0.0f : direct.samples[c][k]) << c << " " << k;
}

TEST(MAudioResample, TransferRefusesStepsThatDoNotMoveForward)
{
  MAudioBuffer source;
  source.Create(1, 44100, 100, 0);
  FillRandom(source, 3);
  for (double step : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), HUGE_VAL})
  {
    MAudioBuffer target;
    target.Create(1, 44100, 10, 0);
    for (int k = 0; k < 10; ++k)
      target.samples[0][k] = 3.0f;
    EXPECT_EQ(target.TransferStretch(0, 10, source, 2.0, step, 1.0f, 0.0f, 1.0f, nullptr, 1), 2.0) << step;
    EXPECT_EQ(target.samples[0][5], 3.0f) << "adding writes nothing for step " << step;
    target.TransferStretch(0, 10, source, 2.0, step, 1.0f, 0.0f, 1.0f, nullptr, 0);
    EXPECT_EQ(target.samples[0][5], 0.0f) << "writing leaves only zeros for step " << step;
  }
}

TEST(MAudioResample, TransferMixingTable)
{
  MAudioBuffer mono, stereo, three;
  mono.Create(1, 44100, 300, 0);
  stereo.Create(2, 44100, 300, 0);
  FillRandom(mono, 4);
  FillRandom(stereo, 5);
  std::vector<float> reference(200);

  // Mono into stereo without panning: both channels get the source times the gain; added when asked.
  MAudioBuffer single;
  single.Create(1, 44100, 200, 1);
  single.TransferStretch(0, 200, mono, 3.0, 0.75, 1.0f, 0.0f, 1.0f, nullptr, 0);
  MAudioBuffer out;
  out.Create(2, 44100, 200, 1);
  out.TransferStretch(0, 200, mono, 3.0, 0.75, 0.5f, 0.0f, 1.0f, nullptr, 0);
  for (int k = 0; k < 200; ++k)
  {
    ASSERT_FLOAT_EQ(out.samples[0][k], single.samples[0][k] * 0.5f);
    ASSERT_FLOAT_EQ(out.samples[1][k], single.samples[0][k] * 0.5f);
  }
  out.TransferStretch(0, 200, mono, 3.0, 0.75, 0.5f, 0.0f, 1.0f, nullptr, 1);
  EXPECT_FLOAT_EQ(out.samples[1][50], single.samples[0][50]);

  // Panned mono: the widening kernel with width 0, h = 0.5/sqrt(1/2): left (1 - pan)·2h·x, right (1 + pan)·2h·x.
  out.TransferStretch(0, 200, mono, 3.0, 0.75, 1.0f, 0.5f, 1.0f, nullptr, 0);
  double const h2 = 2 * 0.5 / std::sqrt(0.5);
  for (int k = 0; k < 200; k += 7)
  {
    ASSERT_NEAR(out.samples[0][k], 0.5 * h2 * single.samples[0][k], 1e-5);
    ASSERT_NEAR(out.samples[1][k], 1.5 * h2 * single.samples[0][k], 1e-5);
  }

  // Three destination channels from a stereo source: channel c reads source channel c mod 2.
  three.Create(3, 44100, 200, 1);
  three.TransferStretch(0, 200, stereo, 1.0, 1.25, 1.0f, 0.0f, 1.0f, nullptr, 0);
  MAudioBuffer pair;
  pair.Create(2, 44100, 200, 1);
  pair.TransferStretch(0, 200, stereo, 1.0, 1.25, 1.0f, 0.0f, 1.0f, nullptr, 0);
  EXPECT_EQ(Channel(three, 0), Channel(pair, 0));
  EXPECT_EQ(Channel(three, 1), Channel(pair, 1));
  EXPECT_EQ(Channel(three, 2), Channel(pair, 0));
}

TEST(MAudioResample, TransferWithAGainEnvelope)
{
  MAudioBuffer source;
  source.Create(1, 44100, 400, 0);
  FillRandom(source, 6);
  MEnvelope envelope;
  envelope.MinX = 0.0;
  envelope.MaxX = 400.0;
  envelope.AddEnvelopePoints(0.0, 1.0);
  MEnvelopeComputer computer(envelope);
  MAudioBuffer plain, shaped;
  plain.Create(1, 44100, 300, 1);
  shaped.Create(1, 44100, 300, 1);
  plain.TransferStretch(0, 300, source, 10.0, 1.0, 1.0f, 0.0f, 1.0f, nullptr, 0);
  // Run once further on, so the computer's cursor must move back for the second run.
  shaped.TransferStretch(0, 100, source, 200.0, 1.0, 2.0f, 0.0f, 1.0f, &computer, 0);
  shaped.TransferStretch(0, 300, source, 10.0, 1.0, 2.0f, 0.0f, 1.0f, &computer, 0);
  for (int k = 0; k < 300; k += 11)
    ASSERT_NEAR(shaped.samples[0][k], plain.samples[0][k] * 2.0 * envelope.Get(10.0 + k), 1e-5) << k;
}

TEST(MAudioResample, AttachedSourceReadsNoSampleBeforeItsStart)
{
  // Borrowed memory with a NaN where an owned buffer keeps its zero guard: the first outputs must not see it.
  std::vector<float> memory(202, 0.0f);
  std::mt19937 random(7);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  for (std::size_t k = 1; k < 201; ++k)
    memory[k] = value(random);
  memory[0] = std::numeric_limits<float>::quiet_NaN();
  float* channel = memory.data() + 1;
  MAudioBuffer borrowed;
  borrowed.Attach(&channel, 1, 200, 0);
  MAudioBuffer owned;
  owned.Create(1, 44100, 200, 0);
  for (int k = 0; k < 200; ++k)
    owned.samples[0][k] = channel[k];
  MAudioBuffer fromBorrowed, fromOwned;
  fromBorrowed.Create(1, 44100, 100, 1);
  fromOwned.Create(1, 44100, 100, 1);
  fromBorrowed.TransferStretch(0, 100, borrowed, 0.0, 0.5, 1.0f, 0.0f, 1.0f, nullptr, 0);
  fromOwned.TransferStretch(0, 100, owned, 0.0, 0.5, 1.0f, 0.0f, 1.0f, nullptr, 0);
  EXPECT_EQ(Channel(fromBorrowed, 0), Channel(fromOwned, 0));
}
