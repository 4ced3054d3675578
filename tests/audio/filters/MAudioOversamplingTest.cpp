// FIR design and FFT convolution, and oversampling around a processing chain: filter lengths, latency and tail,
// level and delay of a sine, the additive and silent forms, and blocks that allocate nothing once reserved.
#include "audio/filters/MAudioOversampling.h"
#include "audio/filters/MFIR.h"

#include "support/MAllocationCounter.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

using MOracleFormat::FromRawBytes;
using MOracleFormat::RawBytes;

namespace
{
  // Drives the oversampler the way a host would: SetSource fills the oversampled buffer of a
  // State, the chain reads GetSource and writes the one-argument GetDestination, and the longer
  // GetDestination brings the result back to the host rate. The State carries filter memory from
  // block to block, so consecutive blocks must pass through the same State in order. Expected
  // values come from closed formulas, a direct convolution sum, or a Python process running scipy.
  // Tests that need Python skip themselves when it is not configured.
  constexpr double Pi = 3.141592653589793;

  // Runs n host samples through the oversampler in blocks of the given sizes, with the chain passing the
  // oversampled source to the destination unchanged.
  std::vector<float> RunThrough(MAudioOversampling& oversampling, MAudioOversampling::State& state,
                                std::vector<float> const& input, std::vector<int> const& blocks)
  {
    std::vector<float> output(input.size());
    std::size_t done = 0;
    // The list of block sizes repeats until the input is used up, so it must not be empty and its
    // sizes must be positive. The last block is cut to what remains.
    for (std::size_t b = 0; done < input.size(); ++b)
    {
      int n = std::min<int>(blocks[b % blocks.size()], int(input.size() - done));
      oversampling.SetSource(state, input.data() + done, n);
      // The chain's buffers hold n times the factor: 256 host samples at factor 4 are 1024 samples
      // to copy.
      int m = n * oversampling.GetFactor();
      std::copy(MAudioOversampling::GetSource(state), MAudioOversampling::GetSource(state) + m,
                MAudioOversampling::GetDestination(state));
      // The last argument false replaces the output; true would add to what is already there.
      oversampling.GetDestination(state, output.data() + done, n, false);
      done += std::size_t(n);
    }
    return output;
  }

  // Takes the half-open range from..to, which must not be empty because the sum is divided by its
  // length. Accumulating in double keeps rounding well below the 0.05 dB compared later.
  double Rms(std::vector<float> const& x, std::size_t from, std::size_t to)
  {
    double sum = 0;
    for (std::size_t i = from; i < to; ++i)
      sum += double(x[i]) * x[i];
    return std::sqrt(sum / double(to - from));
  }
}

TEST(MFIR, LowPassEqualsScipyFirwin)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "oracle python not configured";
  MFIRFFT<float> fir;
  // Asking for 512 gives 513 taps, an odd count with a true centre tap. The transition width of −1
  // leaves the filter at full length, and the final true applies the Kaiser window.
  fir.InitializeLowPass(0.49 * 44100, 88200, 512, -1, true);
  ASSERT_EQ(fir.GetTapCount(), 513);
  EXPECT_EQ(fir.GetActiveLength(), 513);
  // Kaiser's formula for the window's shape from an attenuation of 170 dB: 0.1102 · 161.3 is about
  // 17.78. Scipy must get the same beta for the taps to be comparable.
  double beta = 0.1102 * (170 - 8.7);
  MPythonOracle oracle("tests/audio/dsp_oracle.py");
  oracle.Argument("firwin").Argument("513").Argument(std::to_string(0.49 * 44100)).Argument("88200");
  ASSERT_TRUE(oracle.Argument(std::to_string(beta)).Run()) << oracle.Error();
  std::vector<double> expected = FromRawBytes<double>(oracle.Output());
  ASSERT_EQ(expected.size(), 513u);
  // Our Kaiser window is centred on N/2 and scaled by N, scipy's by N − 1: the taps differ by at most 6e-6.
  for (int i = 0; i < 513; ++i)
    ASSERT_NEAR(fir.GetTaps()[i], expected[std::size_t(i)], 1e-5) << i;
  EXPECT_EQ(fir.GetTaps()[0], fir.GetTaps()[512]) << "symmetric: linear phase";
}

TEST(MFIR, TransitionWidthLimitsTheFilledTaps)
{
  MFIR<float> fir;
  fir.InitializeLowPass(1000, 48000, 4096, 1000, false);
  EXPECT_EQ(fir.GetTapCount(), 4097);
  // 8640000 / 14357.08 is about 601.8, cut to 601; the | 1 keeps the length odd so that the filled
  // part stays symmetric about the centre tap.
  int const length = int(180.0 * 48000 / (1000 * 14.357078426905355)) | 1;
  EXPECT_EQ(fir.GetActiveLength(), length);
  int const centre = 2048;
  // The centre tap is the limit of sin(x)/x, where the formula of the next check would divide by
  // zero. No window is applied here, so the taps are the plain sinc.
  EXPECT_FLOAT_EQ(fir.GetTaps()[centre], float(2 * 1000.0 / 48000));
  EXPECT_FLOAT_EQ(fir.GetTaps()[centre + 7], float(std::sin(Pi * 7 * 2000.0 / 48000) / (Pi * 7)));
  // With 601 active taps the filled part ends 300 away from the centre. The sinc there is
  // sin(12.5π) / (300π), clearly not zero, and the tap at 301 is zero only because the length was
  // limited.
  EXPECT_NE(fir.GetTaps()[centre + (length - 1) / 2], 0.0f);
  EXPECT_EQ(fir.GetTaps()[centre + (length + 1) / 2], 0.0f);
  EXPECT_EQ(fir.GetTaps()[0], 0.0f);
}

// The FFT convolution is the exact linear convolution with the taps, delayed by half the FFT size, whatever the
// block sizes; one tap counts as two (FFT size 2) instead of giving an FFT of size 0.
TEST(MFIRFFT, ConvolutionEqualsTheDirectSumDelayed)
{
  std::mt19937 random(3);
  std::uniform_real_distribution<float> value(-1, 1);
  for (int taps : {0, 3, 63, 200})
  {
    MFIRFFT<float> fir;
    fir.InitializeLowPass(5000, 44100, taps, -1, taps > 3);
    fir.InitializeFFT();
    int const t = fir.GetTapCount();
    int const f = fir.GetFFTSize();
    // The FFT must hold 2t − 2 samples, rounded up to a power of two: 513 taps would need exactly
    // 1024, and the smallest filter, with t = 2, gives 2.
    EXPECT_EQ(f, t * 2 - 2 < 3 ? t * 2 - 2 : int(std::bit_ceil(unsigned(2 * t - 2)))) << taps;
    EXPECT_GE(t, 2);
    std::vector<float> input(3000);
    for (float& v : input)
      v = value(random);
    MFIRFFT<float>::StateFFT state;
    std::vector<float> output(input.size());
    std::size_t done = 0;
    // The sizes fall below, on and above the FFT sizes in use, so a call may end in the middle of
    // an FFT block or span several. They cycle until the 3000 samples are used.
    int const blocks[] = {1, 37, 512, 5, 128, 1000};
    for (int b = 0; done < input.size(); ++b)
    {
      int n = std::min<int>(blocks[b % 6], int(input.size() - done));
      std::vector<float> io(input.begin() + long(done), input.begin() + long(done) + n);
      fir.ProcessSamplesFFT(state, io.data(), io.data(), n); // in place
      std::copy(io.begin(), io.end(), output.begin() + long(done));
      done += std::size_t(n);
    }
    int const delay = f / 2;
    // Recomputes each output sample straight from the taps. Input before the first sample counts
    // as silence, so terms with a negative index are left out.
    for (int i = 0; i < int(input.size()); ++i)
    {
      double expected = 0;
      for (int k = 0; k < t; ++k)
        if (i - delay - k >= 0)
          expected += double(fir.GetTaps()[k]) * input[std::size_t(i - delay - k)];
      ASSERT_NEAR(output[std::size_t(i)], expected, 2e-5) << "taps " << t << " sample " << i;
    }
  }
}

TEST(MAudioOversampling, FilterLengthsLatencyAndTail)
{
  // Taps of −1 mark cases where the FIR sizes are not checked. For the linear filter at factor 2,
  // one pass delays by 512 for the FFT plus 256 to the centre tap; two passes make 1536
  // oversampled samples, or 768 at the host rate. The tail is 512 / 2 = 256. Taps and FFT double
  // with the factor, so both stay the same in host samples.
  struct Case
  {
    double Rate;
    int Factor;
    bool Linear;
    int Taps, FFTSize, Latency, Tail;
  };
  for (Case c : {Case{44100, 2, true, 513, 1024, 768, 256}, Case{48000, 4, true, 1025, 2048, 768, 256},
                 Case{44100, 8, true, 2049, 4096, 768, 256}, Case{44100, 2, false, -1, -1, 0, 1024},
                 Case{48000, 8, false, -1, -1, 0, 1024}, Case{44100, 1, true, -1, -1, 0, 0},
                 Case{44100, 1, false, -1, -1, 0, 0}})
  {
    MAudioOversampling oversampling;
    EXPECT_EQ(oversampling.GetLatency(), 0);
    EXPECT_TRUE(oversampling.Initialize(c.Rate, c.Factor, c.Linear)) << c.Factor;
    // Doubles near 44100 lie about 7e-12 apart, so adding 1e-11 really does change the argument.
    // The false result therefore shows a tolerance, not an equal value.
    EXPECT_FALSE(oversampling.Initialize(c.Rate + 1e-11, c.Factor, c.Linear)) << "unchanged within 1e-10";
    if (c.Taps > 0)
    {
      EXPECT_EQ(oversampling.GetTapCount(), c.Taps) << c.Factor;
      EXPECT_EQ(oversampling.GetFFTSize(), c.FFTSize) << c.Factor;
    }
    EXPECT_EQ(oversampling.GetLatency(), c.Latency) << c.Factor << " " << c.Linear;
    EXPECT_EQ(oversampling.GetTailSize(), c.Tail) << c.Factor << " " << c.Linear;
    if (c.Factor >= 2 && !c.Linear)
    {
      MFilter const* sections = oversampling.GetSections();
      EXPECT_TRUE(sections[0].AllowOrder4);
      EXPECT_NE(sections[0].Order4, nullptr) << "the fused pairs are made at set-up";
      // The Q values are those of the ten-section entry in MHigherOrderFilterDefinitions, from the
      // most resonant section to the least.
      EXPECT_EQ(sections[0].Q, 6.3727474216);
      EXPECT_EQ(sections[9].Q, 0.5015460992);
      // The cutoff scales with the host rate, 20000 Hz at 44100 and about 21769 Hz at 48000, while
      // the section itself is designed for the oversampled rate.
      EXPECT_DOUBLE_EQ(sections[3].Frequency, 0.45351473922902497 * c.Rate);
      EXPECT_DOUBLE_EQ(sections[3].SampleRate, c.Factor * c.Rate);
    }
  }
}

TEST(MAudioOversampling, AntiAliasingFilterStopsAboveItsBand)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "oracle python not configured";
  MAudioOversampling oversampling;
  oversampling.Initialize(44100, 2, true);
  std::vector<float> taps(oversampling.GetTaps(), oversampling.GetTaps() + oversampling.GetTapCount());
  MPythonOracle oracle("tests/audio/dsp_oracle.py");
  // The stopband is measured from 0.52 of the host rate, 22932 Hz, just above the host's Nyquist
  // frequency of 22050 Hz.
  oracle.Argument("stopband").Argument("88200").Argument(std::to_string(0.52 * 44100)).FileArgument(RawBytes(taps));
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  double stopband = std::stod(oracle.Output());
  EXPECT_LT(stopband, -100.0);
}

// A 1 kHz sine comes back at its level (within 0.05 dB) for every factor, delayed by exactly the latency with the
// linear-phase filter.
TEST(MAudioOversampling, SineReturnsAtItsLevelDelayedByTheLatency)
{
  for (bool linear : {true, false})
    for (int factor : {2, 4, 8})
    {
      MAudioOversampling oversampling;
      oversampling.Initialize(44100, factor, linear);
      MAudioOversampling::State state;
      oversampling.ClearState(state);
      std::vector<float> input(44100 / 2);
      for (std::size_t i = 0; i < input.size(); ++i)
        input[i] = float(0.5 * std::sin(2 * Pi * 1000 * double(i) / 44100));
      std::vector<float> output = RunThrough(oversampling, state, input, {256, 100, 512, 33});
      int const latency = oversampling.GetLatency();
      // Skipping 8192 samples leaves out the filters' start-up. The start must also be at least
      // the latency, since the unsigned subtraction below would wrap otherwise.
      std::size_t const from = 8192, to = input.size();
      double levelDb = 20 * std::log10(Rms(output, from, to) / Rms(input, from - std::size_t(latency),
                                                                        to - std::size_t(latency)));
      EXPECT_NEAR(levelDb, 0.0, 0.05) << "factor " << factor << (linear ? " linear" : " IIR");
      // The recursive filter shifts phase by an amount that depends on frequency and reports a
      // latency of 0, so only its level can be compared, not its samples.
      if (linear)
      {
        for (std::size_t i = from; i < to; ++i)
          ASSERT_NEAR(output[i], input[i - std::size_t(latency)], 2e-3) << "factor " << factor << " sample " << i;
      }
    }
}

TEST(MAudioOversampling, AddingAndSilentChannels)
{
  for (bool linear : {true, false})
  {
    MAudioOversampling oversampling;
    oversampling.Initialize(48000, 2, linear);
    MAudioOversampling::State state;
    oversampling.ClearState(state);
    // A null source stands for a silent channel: 64 host samples at factor 2 must leave 128 zeros
    // for the chain to read.
    oversampling.SetSource(state, nullptr, 64);
    for (int i = 0; i < 128; ++i)
      ASSERT_EQ(MAudioOversampling::GetSource(state)[i], 0.0f);
    std::vector<float> out(64, 0.25f);
    oversampling.GetDestination(state, out.data(), 64, true);
    for (float v : out)
      EXPECT_EQ(v, 0.25f) << "a silent chain adds nothing";
    oversampling.SetNullSource(state, 64);
    MAudioOversampling::GetDestination(state)[0] = 1; // the chain writes an impulse
    std::vector<float> replaced(64, 0.25f), added(64, 0.25f);
    // The copy has to be taken after the impulse is written and before the first GetDestination,
    // which advances the filter memory. Both forms then start from the same state and may differ
    // only by the 0.25 already in the output.
    MAudioOversampling::State twin = state;
    oversampling.GetDestination(state, replaced.data(), 64, false);
    oversampling.GetDestination(twin, added.data(), 64, true);
    for (int i = 0; i < 64; ++i)
      EXPECT_FLOAT_EQ(added[std::size_t(i)], replaced[std::size_t(i)] + 0.25f) << i;
  }
}

// After Reserve for the largest block no block allocates, on either filter; ClearState keeps the storage.
TEST(MAudioOversampling, ReservedBlocksAllocateNothing)
{
  // Without a working counter a count of zero would prove nothing, so the test fails here instead
  // of passing.
  ASSERT_TRUE(MAllocationCounter::IsAvailable());
  for (bool linear : {true, false})
  {
    MAudioOversampling oversampling;
    oversampling.Initialize(48000, 4, linear);
    MAudioOversampling::State states[2];
    for (MAudioOversampling::State& state : states)
    {
      oversampling.ClearState(state);
      oversampling.Reserve(state, 512);
    }
    std::vector<float> in(512, 0.1f), out(512);
    // Counting starts here, after the vectors and both states have their storage. ClearState
    // further down is still inside the counted stretch.
    MAllocationCounter counter;
    for (int round = 0; round < 40; ++round)
      for (int n : {512, 1, 300, 64, 511})
        for (MAudioOversampling::State& state : states)
        {
          oversampling.SetSource(state, in.data(), n);
          oversampling.GetDestination(state, out.data(), n, round % 2 == 0);
        }
    oversampling.ClearState(states[0]);
    oversampling.SetSource(states[0], in.data(), 512);
    oversampling.GetDestination(states[0], out.data(), 512, false);
    EXPECT_EQ(counter.GetCount(), 0) << (linear ? "linear" : "IIR");
    // Only the linear filter has a latency that holds back the constant 0.1 input; the recursive
    // one answers from the first sample.
    if (linear)
    {
      EXPECT_EQ(out[0], 0.0f) << "a cleared state starts with silence";
    }
  }
}

TEST(MAudioOversampling, IIRCascadeEqualsScipySosfilt)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "oracle python not configured";
  std::mt19937 random(7);
  std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
  std::vector<float> input(600);
  for (float& x : input)
    x = noise(random);
  for (int factor : {2, 4})
  {
    MAudioOversampling oversampling;
    oversampling.Initialize(48000, factor, false);
    MAudioOversampling::State state;
    oversampling.Reserve(state, 256);
    oversampling.ClearState(state);
    std::vector<double> rows;
    for (int i = 0; i < MAudioOversampling::SectionCount; ++i)
    {
      MFilter const& f = oversampling.GetSections()[i];
      // Five numbers per section, feedback terms last and in MFilter's own sign, where the
      // denominator is 1 − A1·z⁻¹ − A2·z⁻². Scipy's sections use plus signs, so whoever reads
      // these rows must negate A1 and A2.
      rows.insert(rows.end(), {f.B0, f.B1, f.B2, f.A1, f.A2});
    }
    // Blocks of uneven sizes: the cascade's memory carries across them.
    std::vector<float> source, output(input.size());
    std::size_t done = 0;
    for (int n : {256, 100, 244})
    {
      oversampling.SetSource(state, input.data() + done, n);
      float* up = MAudioOversampling::GetSource(state);
      // Keeps the upsampled signal as well, so that the way up is compared with scipy on its own
      // and not only through the final output.
      source.insert(source.end(), up, up + n * factor);
      std::copy(up, up + n * factor, MAudioOversampling::GetDestination(state));
      oversampling.GetDestination(state, output.data() + done, n, false);
      done += std::size_t(n);
    }
    MPythonOracle oracle("tests/audio/oversampling_oracle.py");
    oracle.Argument(std::to_string(factor)).FileArgument(RawBytes(rows)).FileArgument(RawBytes(input));
    ASSERT_TRUE(oracle.Run()) << oracle.Error();
    std::vector<double> expected = FromRawBytes<double>(oracle.Output());
    // The oracle returns the oversampled source followed by the host-rate output: 1200 + 600
    // values at factor 2, 2400 + 600 at factor 4. The second loop below therefore reads from an
    // offset of source.size().
    ASSERT_EQ(expected.size(), source.size() + output.size());
    double worst = 0;
    for (std::size_t i = 0; i < source.size(); ++i)
      worst = std::max(worst, std::fabs(source[i] - expected[i]));
    for (std::size_t i = 0; i < output.size(); ++i)
      worst = std::max(worst, std::fabs(output[i] - expected[source.size() + i]));
    EXPECT_LT(worst, 2e-5) << "factor " << factor;
  }
}
