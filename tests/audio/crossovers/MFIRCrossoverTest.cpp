// The windowed-sinc design and its complement, FFT convolution edges, and the level and panorama splitters.
#include "audio/crossovers/MCrossoverGeneralized.h"
#include "audio/crossovers/MCrossoverLevel.h"
#include "audio/crossovers/MCrossoverPanorama.h"
#include "audio/filters/MFIR.h"
#include "support/MAllocationCounter.h"
#include "support/MNumPyFloats.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>
#include <random>
#include <string>
#include <vector>

using MOracleFormat::FromRawBytes;

namespace
{
  // The same seed gives the same samples on each run with a given standard library, so tests can
  // ask for a signal again instead of storing it. n must not be negative, since it is cast to an
  // unsigned size.
  std::vector<float> Noise(int n, unsigned seed)
  {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> d(-1, 1);
    std::vector<float> v(static_cast<std::size_t>(n));
    for (float& x : v)
      x = d(random);
    return v;
  }

  // Converts a gain ratio to decibels: 0.5 gives about -6.02. A gain of zero gives minus infinity,
  // which still passes an upper-bound check, while a negative gain gives NaN and fails the
  // comparisons used here.
  double Db(double gain) { return 20 * std::log10(gain); }
} // namespace

// The taps against scipy's firwin: the plain sinc exactly (boxcar), the Kaiser-windowed one within the
// difference of the window's centring.
TEST(MFIRTest, LowPassMatchesScipyFirwin)
{
  struct Case
  {
    double cutoff;
    int taps;
    bool window;
    double tolerance;
  } const cases[]{{1000, 2048, false, 1e-7}, {5000, 101, false, 1e-7}, {1000, 2048, true, 2e-5}, {9000, 64, true, 2e-3}};
  for (Case const& c : cases)
  {
    MFIR<float> fir;
    fir.InitializeLowPass(c.cutoff, 48000, c.taps, 0, c.window);
    // An even count is raised to the next odd one, so that a single tap sits at the centre: 2048
    // becomes 2049 and 64 becomes 65, while 101 stays as it is.
    int const count = c.taps | 1;
    ASSERT_EQ(fir.GetTapCount(), count);
    // The centre of an unscaled sinc is twice the cutoff over the sample rate, and the window is 1
    // there, so the same value holds with and without it: 1000 Hz at 48 kHz gives 1/24, about
    // 0.0417.
    EXPECT_FLOAT_EQ(fir.GetTaps()[count / 2], float(2 * c.cutoff / 48000));
    std::string window = c.window ? "('kaiser', scipy.signal.kaiser_beta(170))" : "'boxcar'";
    // scale=False matters: by default firwin normalises the gain at DC to 1, which would shift all
    // the taps. The script writes little-endian doubles, the layout FromRawBytes<double> reads
    // back.
    auto oracle = MPythonOracle::Inline(
      "import sys, numpy, scipy.signal\n"
      "h = scipy.signal.firwin(" + std::to_string(count) + ", " + std::to_string(c.cutoff) + ", window=" + window +
      ", scale=False, fs=48000)\n"
      "sys.stdout.buffer.write(h.astype('<f8').tobytes())\n");
    ASSERT_TRUE(oracle.Run()) << oracle.Error();
    std::vector<double> expected = FromRawBytes<double>(oracle.Output());
    // The sizes must agree before the loop indexes expected, so this has to stop the test rather
    // than merely record a failure.
    ASSERT_EQ(int(expected.size()), count);
    for (int i = 0; i < count; ++i)
      ASSERT_NEAR(fir.GetTaps()[i], expected[std::size_t(i)], c.tolerance) << c.taps << " " << i;
  }
}

// The double design against the same firwin taps: the plain sinc to double precision, the windowed one within the
// window's centring as in float; and the float design is the double one rounded.
TEST(MFIRTest, DoubleLowPassMatchesScipyFirwinAndTheFloatDesign)
{
  struct Case
  {
    double cutoff;
    int taps;
    bool window;
    double tolerance;
  } const cases[]{{1000, 2048, false, 1e-13}, {5000, 101, false, 1e-13}, {1000, 2048, true, 2e-5}, {9000, 64, true, 2e-3}};
  for (Case const& c : cases)
  {
    MFIR<double> fir;
    fir.InitializeLowPass(c.cutoff, 48000, c.taps, 0, c.window);
    int const count = c.taps | 1;
    ASSERT_EQ(fir.GetTapCount(), count);
    EXPECT_EQ(fir.GetActiveLength(), count);
    EXPECT_DOUBLE_EQ(fir.GetTaps()[count / 2], 2 * c.cutoff / 48000);
    std::string window = c.window ? "('kaiser', scipy.signal.kaiser_beta(170))" : "'boxcar'";
    auto oracle = MPythonOracle::Inline(
      "import sys, numpy, scipy.signal\n"
      "h = scipy.signal.firwin(" + std::to_string(count) + ", " + std::to_string(c.cutoff) + ", window=" + window +
      ", scale=False, fs=48000)\n"
      "sys.stdout.buffer.write(h.astype('<f8').tobytes())\n");
    ASSERT_TRUE(oracle.Run()) << oracle.Error();
    std::vector<double> expected = FromRawBytes<double>(oracle.Output());
    ASSERT_EQ(int(expected.size()), count);
    MFIR<float> single;
    single.InitializeLowPass(c.cutoff, 48000, c.taps, 0, c.window);
    for (int i = 0; i < count; ++i)
    {
      ASSERT_NEAR(fir.GetTaps()[i], expected[std::size_t(i)], c.tolerance) << c.taps << " " << i;
      // The largest tap in the cases is 2·9000/48000 = 0.375, where neighbouring floats lie about
      // 3e-8 apart, so 1e-7 leaves room for rounding but not for a different formula.
      ASSERT_NEAR(single.GetTaps()[i], fir.GetTaps()[i], 1e-7) << c.taps << " " << i;
    }
  }
  // The transition width's limit and the complement, as in float.
  MFIR<double> fir;
  fir.InitializeLowPass(3000, 48000, 2048, 1000, true);
  EXPECT_EQ(fir.GetActiveLength(), 601);
  // The filled stretch starts at (2049 - 601) / 2 = 724, so index 723 is the last tap before it
  // and must be exactly zero.
  EXPECT_EQ(fir.GetTaps()[(2049 - 601) / 2 - 1], 0.0);
  // The sum of the taps is the response at DC. Inverting turns h into a unit impulse minus h, so
  // the sum must become one minus the old sum.
  double const lowSum = std::accumulate(fir.GetTaps(), fir.GetTaps() + 2049, 0.0);
  fir.Invert();
  EXPECT_NEAR(std::accumulate(fir.GetTaps(), fir.GetTaps() + 2049, 0.0), 1 - lowSum, 1e-12);
}

TEST(MFIRTest, TransitionWidthLimitsTheFilledLengthAndInvertComplements)
{
  MFIR<float> fir;
  fir.InitializeLowPass(3000, 48000, 2048, 1000, true);
  EXPECT_EQ(fir.GetActiveLength(), 601);
  float const* t = fir.GetTaps();
  // 601 taps centred in 2049 run from 724 to 1324, that is 300 on either side of the centre at
  // 1024.
  int const first = (2049 - 601) / 2;
  for (int i = 0; i < 2049; ++i)
  {
    if (i < first || i >= first + 601)
    {
      ASSERT_EQ(t[i], 0.0f) << i;
    }
  }
  // Both ends of the stretch must be non-zero; otherwise the filter would really be shorter than
  // the active length it reports.
  EXPECT_NE(t[first], 0.0f);
  EXPECT_NE(t[first + 600], 0.0f);
  double const lowSum = std::accumulate(t, t + 2049, 0.0);
  // The low-pass taps are copied before Invert replaces them, because the loop below compares the
  // complement with them tap by tap.
  std::vector<float> low(t, t + 2049);
  fir.Invert();
  double const highSum = std::accumulate(fir.GetTaps(), fir.GetTaps() + 2049, 0.0);
  EXPECT_NEAR(highSum, 1 - lowSum, 1e-5);
  for (int i = 0; i < 2049; ++i)
    ASSERT_FLOAT_EQ(fir.GetTaps()[i], (i == 1024 ? 1.0f : 0.0f) - low[std::size_t(i)]) << i;
  // The odd-length estimate: 180·48000/(1000·14.357…) is just above 601.
  fir.InitializeLowPass(3000, 48000, 2048, 4000, false);
  // Here the estimate is about 150.4, truncated to 150 and made odd by the last bit: 151 taps. The
  // width limits the length without the window too.
  EXPECT_EQ(fir.GetActiveLength(), int(180.0 * 48000 / (4000 * 14.357078426905355)) | 1);
}

// Tap counts below four never leave a zero block size (which would loop for ever), in both precisions.
TEST(MFIRTest, SmallTapCountsChooseAUsableFFTSize)
{
  struct Case
  {
    // The size is not simply the next power of two at or above the count: 2049 taps give 4096, but
    // so do the 2048 taps of the crossover tests below, while 2 taps give 2. Code that sizes
    // buffers should ask GetFFTSize.
    int taps, size;
  } const cases[]{{0, 2}, {1, 2}, {2, 2}, {3, 4}, {2049, 4096}};
  for (Case const& c : cases)
  {
    MFIRFFT<float> f;
    f.SetTapCount(c.taps);
    f.InitializeFFT();
    EXPECT_EQ(f.GetFFTSize(), c.size) << c.taps;
    MFIRFFT<double> d;
    d.SetTapCount(c.taps);
    d.InitializeFFT();
    EXPECT_EQ(d.GetFFTSize(), c.size) << c.taps;
    // What counts here is that processing returns for these sizes; the output values are checked
    // by the next test.
    std::vector<float> x = Noise(50, 3), y(50);
    MFIRFFT<float>::StateFFT state;
    f.Reserve(state, 50);
    f.ProcessSamplesFFT(state, x.data(), y.data(), 50);
    std::vector<double> xd(x.begin(), x.end()), yd(50);
    // Unlike the float state, this one is processed without a call to Reserve, so
    // ProcessSamplesFFT has to accept a state that was not prepared.
    MFIRFFT<double>::StateFFT stateD;
    d.ProcessSamplesFFT(stateD, xd.data(), yd.data(), 50);
  }
}

// The delay has two parts: half the FFT size from the block processing and the position of the
// centre tap. With F = 4 and the impulse at index 1 that is 2 + 1 = 3 samples, whatever the block
// sizes.
TEST(MFIRTest, CentreTapDelaysByHalfTheFFTSizePlusOneInAnyBlocking)
{
  MFIRFFT<float> f;
  f.InitializeLowPass(1000, 48000, 2, 0, false); // 3 taps
  ASSERT_EQ(f.GetTapCount(), 3);
  // Replace the taps by 0, 1, 0.
  f.SetTapCount(0);
  // Going through a count of zero drops the low-pass taps, so the three new ones are zeros and
  // Invert leaves just the impulse. Setting 3 directly would keep the old taps and the expected
  // output would be wrong.
  f.SetTapCount(3);
  f.Invert(); // active length 3: δ at the centre
  f.InitializeFFT();
  ASSERT_EQ(f.GetFFTSize(), 4);
  int const total = 200;
  std::vector<float> x = Noise(total, 5);
  // The patterns cover one large block, single samples, a size that does not fit the FFT block,
  // and a mix with an empty call. The block of 200 is larger than the 64 reserved and still must
  // not allocate.
  for (std::vector<int> blocks : {std::vector<int>{total}, {1}, {7}, {1, 13, 0, 64}})
  {
    MFIRFFT<float>::StateFFT state;
    f.Reserve(state, 64);
    std::vector<float> y(total);
    // The counter starts after the state and the output buffer exist, so it sees the processing
    // loop and not their set-up.
    MAllocationCounter counter;
    for (int done = 0, k = 0; done < total; ++k)
    {
      // k advances even when the pattern gives an empty block, so the loop moves on to the next
      // size and ends although done stood still.
      int n = std::min(blocks[std::size_t(k) % blocks.size()], total - done);
      f.ProcessSamplesFFT(state, x.data() + done, y.data() + done, n);
      done += n;
    }
    EXPECT_EQ(counter.GetCount(), 0);
    for (int i = 0; i < total; ++i)
      ASSERT_NEAR(y[std::size_t(i)], i < 3 ? 0.0f : x[std::size_t(i - 3)], 1e-6) << i;
  }
}

// A low-pass times the complement of a lower low-pass passes the band between them.
TEST(MFIRTest, MultiplyWithInverseGivesTheBandBetween)
{
  MFIRFFT<double> low, band;
  low.SetTapCount(257);
  band.SetTapCount(257);
  // Plain sinc low-passes at 0.1 and 0.3 of the sample rate (Hann-free: only the magnitudes' order matters).
  for (int i = 0; i < 257; ++i)
  {
    // 257 taps have their centre at index 128, so k runs from -128 to 128.
    double k = i - 128;
    // At k = 0 the quotient would be 0/0, so its limit is written out: twice the cutoff fraction,
    // 0.2 for 0.1 of the sample rate and 0.6 for 0.3.
    low.GetTaps()[i] = k == 0 ? 0.2 : std::sin(M_PI * k * 0.2) / (M_PI * k);
    band.GetTaps()[i] = k == 0 ? 0.6 : std::sin(M_PI * k * 0.6) / (M_PI * k);
  }
  // Convolving two responses of 257 taps gives 513 samples, more than the original count, so band
  // is enlarged before its spectrum is taken. low has just its taps set and no FFT initialised
  // when it is passed in.
  band.SetTapCount(512);
  band.InitializeFFT();
  band.MultiplyFFTWithInverse(low);
  double const* s = band.GetSpectrum();
  int const n = band.GetFFTSize();
  // The spectrum holds real and imaginary parts in turn, bin k at 2k and 2k + 1. The first pair is
  // special: s[0] is DC and s[1] the Nyquist bin, so this formula must not be used for bin 0, and
  // DC is read from s[0] directly below.
  auto magnitude = [&](double fraction) {
    int k = int(fraction * n);
    return std::hypot(s[2 * k], s[2 * k + 1]);
  };
  // The three probes lie below, inside and above the band from 0.1 to 0.3. The bounds are loose
  // because unwindowed sincs ripple near their edges.
  EXPECT_LT(magnitude(0.02), 0.1);
  EXPECT_NEAR(magnitude(0.2), 1.0, 0.1);
  EXPECT_LT(magnitude(0.45), 0.1);
  EXPECT_NEAR(s[0], 0.0, 0.05); // DC removed by the complement
}

namespace
{
  // Runs every band of a crossover over one stream in blocks of 333 and returns the bands.
  template<class T>
  std::vector<std::vector<T>> RunBands(MCrossoverFIRFFT<T>& crossover, std::vector<T> const& in)
  {
    typename MCrossoverFIRFFT<T>::State state;
    // Reserving for the largest block, 333, has to come before the counter is created, as the
    // bands are expected to process without allocating.
    crossover.Reserve(state, 333);
    int const total = int(in.size());
    std::vector<std::vector<T>> bands(std::size_t(crossover.GetFilterCount()), std::vector<T>(in.size()));
    MAllocationCounter counter;
    // Running one band over the whole stream before the next works because each has a state of its
    // own. The last block is cut to what is left: 8000 samples are 24 blocks of 333 and one of 8.
    for (int b = 0; b < crossover.GetFilterCount(); ++b)
      for (int done = 0; done < total; done += 333)
        crossover.GetFilter(b).ProcessSamplesFFT(*state.Bands[b], in.data() + done, bands[std::size_t(b)].data() + done,
                                                 std::min(333, total - done));
    EXPECT_EQ(counter.GetCount(), 0);
    return bands;
  }
} // namespace

TEST(MCrossoverFIRFFTTest, TwoSincBandsAddUpToTheDelayedInput)
{
  for (bool scaled : {false, true})
  {
    MCrossoverFIRFFT<float> crossover;
    double const split = 2000;
    // The splits are passed as a pointer to one value fewer than there are bands, so a single
    // double serves for two.
    crossover.Initialize(2, &split, 48000, 2048, scaled);
    ASSERT_EQ(crossover.GetFilterCount(), 2);
    // Half the tap count plus half the FFT size: 1024 + 2048 = 3072 samples.
    EXPECT_EQ(crossover.GetLatency(), 3072);
    for (int b = 0; b < 2; ++b)
    {
      ASSERT_EQ(crossover.GetFilter(b).GetTapCount(), 2048);
      // Centred on P/2: the first P/4 taps are the shifted-in zeros.
      EXPECT_EQ(crossover.GetFilter(b).GetTaps()[511], 0.0f);
      EXPECT_NE(crossover.GetFilter(b).GetTaps()[1024], 0.0f);
    }
    if (scaled) // a transition width of 2 kHz at 48 kHz fills int(180·24/14.357…) | 1 = 301 taps
    {
      EXPECT_EQ(crossover.GetFilter(0).GetActiveLength(), 301);
    }
    std::vector<float> in = Noise(8000, 4);
    // The two bands are complements of each other, so their sum is a delayed impulse response:
    // silence for the latency, then the input unchanged. This must hold with and without a limited
    // transition width.
    auto bands = RunBands(crossover, in);
    for (int i = 0; i < 8000; ++i)
      ASSERT_NEAR(bands[0][std::size_t(i)] + bands[1][std::size_t(i)], i < 3072 ? 0.0f : in[std::size_t(i - 3072)],
                  2e-5)
        << i;
  }
}

TEST(MCrossoverFIRFFTTest, ThreeSincBandsSplitTheSpectrum)
{
  MCrossoverFIRFFT<float> crossover;
  double const splits[]{500, 5000};
  crossover.Initialize(3, splits, 48000, 4096, false);
  ASSERT_EQ(crossover.GetLatency(), (4096 + 8192) / 2);
  // A sine per band passes its own band and not the others; the bands add up to about the delayed input away from
  // the transitions.
  for (auto [frequency, band] : {std::pair{100.0, 0}, {1500.0, 1}, {12000.0, 2}})
  {
    std::vector<float> in(20000);
    for (std::size_t i = 0; i < in.size(); ++i)
      in[i] = float(std::sin(2 * M_PI * frequency * double(i) / 48000));
    auto bands = RunBands(crossover, in);
    for (int b = 0; b < 3; ++b)
    {
      double energy = 0;
      // Measuring from 10000 skips the latency of 6144 samples and the time the filters need to
      // settle after the sine starts abruptly; its transient would otherwise leak into the bands
      // that should be silent.
      for (std::size_t i = 10000; i < in.size(); ++i)
        energy += double(bands[std::size_t(b)][i]) * bands[std::size_t(b)][i];
      // The second half has 10000 samples, hence the divisor. A unit sine has an RMS of √0.5,
      // about 0.707, so the passing band must keep its level, while the others must stay about 57
      // dB below it.
      double rms = std::sqrt(energy / 10000);
      if (b == band)
      {
        EXPECT_NEAR(rms, std::sqrt(0.5), 0.01) << frequency << " " << b;
      }
      else
      {
        EXPECT_LT(rms, 1e-3) << frequency << " " << b;
      }
    }
  }
}

namespace
{
  // Tap counts 0 to 3 through both initialisations: FFT sizes as the rounding rules give, finite bands.
  template<class T>
  void CheckSmallTapCounts(MCrossoverGeneralized& iir, double split)
  {
    for (int taps : {0, 1, 2, 3})
    {
      MCrossoverFIRFFT<T> sinc;
      sinc.Initialize(2, &split, 48000, taps, true);
      MCrossoverFIRFFT<T> measured;
      measured.InitializeByCrossover(2, iir, taps);
      // Both objects go through the same checks by pointer; comparing c with &measured is what
      // picks the expected size for three taps.
      for (MCrossoverFIRFFT<T>* c : {&sinc, &measured})
      {
        ASSERT_EQ(c->GetFilterCount(), 2);
        // Three taps: 3 for the sinc bands (F = 4), raised to 4 for the measured ones (F = 8).
        EXPECT_EQ(c->GetFilter(0).GetFFTSize(), taps < 3 ? 2 : c == &measured ? 8 : 4) << taps;
        std::vector<float> noise = Noise(100, 6);
        // The noise is drawn in float and widened, so both precisions are fed the same values.
        std::vector<T> in(noise.begin(), noise.end());
        for (auto const& band : RunBands(*c, in))
          for (T v : band)
            ASSERT_TRUE(std::isfinite(v));
      }
    }
  }
} // namespace

TEST(MCrossoverFIRFFTTest, SmallTapCountsAndMeasuredBandsInFloat)
{
  double const split = 1000;
  MCrossoverGeneralized iir;
  iir.Initialize(2, &split, 48000, MCrossoverGeneralizedType::Slope24);
  CheckSmallTapCounts<float>(iir, split);
  // The float instance follows the double one.
  MCrossoverFIRFFT<float> f;
  MCrossoverFIRFFT<double> d;
  // The same iir has already been measured at four small counts and is now measured twice more, so
  // the comparison also relies on a measurement leaving nothing behind that changes the next.
  f.InitializeByCrossover(2, iir, 2048);
  d.InitializeByCrossover(2, iir, 2048);
  EXPECT_EQ(f.GetLatency(), d.GetLatency());
  for (int b = 0; b < 2; ++b)
    for (int i = 0; i < 2048; ++i)
      ASSERT_NEAR(f.GetFilter(b).GetTaps()[i], d.GetFilter(b).GetTaps()[i], 1e-5) << b << " " << i;
}

TEST(MCrossoverFIRFFTTest, DoubleSincBandsAddUpToTheDelayedInputAndFollowTheFloatOnes)
{
  for (bool scaled : {false, true})
  {
    double const split = 2000;
    MCrossoverFIRFFT<double> crossover;
    crossover.Initialize(2, &split, 48000, 2048, scaled);
    ASSERT_EQ(crossover.GetFilterCount(), 2);
    EXPECT_EQ(crossover.GetLatency(), 3072);
    MCrossoverFIRFFT<float> single;
    single.Initialize(2, &split, 48000, 2048, scaled);
    for (int b = 0; b < 2; ++b)
    {
      ASSERT_EQ(crossover.GetFilter(b).GetTapCount(), 2048);
      EXPECT_EQ(crossover.GetFilter(b).GetTaps()[511], 0.0);
      for (int i = 0; i < 2048; ++i)
        ASSERT_NEAR(crossover.GetFilter(b).GetTaps()[i], single.GetFilter(b).GetTaps()[i], 1e-7) << b << " " << i;
    }
    std::vector<float> noise = Noise(8000, 4);
    std::vector<double> in(noise.begin(), noise.end());
    auto bands = RunBands(crossover, in);
    // In double the sum must match to 1e-12, where the float test allows 2e-5: an error that float
    // rounding could hide would show here.
    for (int i = 0; i < 8000; ++i)
      ASSERT_NEAR(bands[0][std::size_t(i)] + bands[1][std::size_t(i)], i < 3072 ? 0.0 : in[std::size_t(i - 3072)],
                  1e-12)
        << i;
  }
  // Three bands: the middle band is a band-pass built from both splits.
  double const splits[]{500, 5000};
  MCrossoverFIRFFT<double> three;
  three.Initialize(3, splits, 48000, 4096, false);
  EXPECT_EQ(three.GetLatency(), (4096 + 8192) / 2);
  MCrossoverFIRFFT<float> threeSingle;
  threeSingle.Initialize(3, splits, 48000, 4096, false);
  // These are the taps alone. A middle band's full response lies in its spectrum, which the
  // partition test below reads.
  for (int b = 0; b < 3; ++b)
    for (int i = 0; i < 4096; ++i)
      ASSERT_NEAR(three.GetFilter(b).GetTaps()[i], threeSingle.GetFilter(b).GetTaps()[i], 1e-6) << b << " " << i;
}

TEST(MCrossoverFIRFFTTest, SmallTapCountsInDouble)
{
  double const split = 1000;
  MCrossoverGeneralized iir;
  iir.Initialize(2, &split, 48000, MCrossoverGeneralizedType::Slope24);
  CheckSmallTapCounts<double>(iir, split);
}

// The partitioned form against SciPy: band b is scipy.signal.convolve of the input with the band's response (its
// taps; a middle band's response numpy's irfft of its spectrum product) delayed by F/2, the overlap-add form's delay,
// in uneven blocks. Float sums in another order: the worst error is within 2e-6 of the reference's peak (measured
// 1e-7 to 3e-7 at partitions of 64 and 256, 1.4e-6 at partitions of one sample), as the overlap-add form is (1e-7 to
// 3e-7). Partitions are powers of two up to F/2; processing and an unchanged rebuild allocate nothing.
TEST(MCrossoverFIRFFTTest, PartitionedBandsMatchSciPyConvolutionAtTheOverlapAddDelay)
{
  // The test expects a count of zero, which would prove nothing if the counter could not count.
  ASSERT_TRUE(MAllocationCounter::IsAvailable());
  struct Case
  {
    int bands;
    bool measured;
    int partition;
    int expected;
  };
  // The last three cases test how a request is adjusted: 100 is rounded down to 64, 1 << 20 is cut
  // to half the FFT size, 2048, and 1 is allowed as it stands.
  Case const cases[] = {{2, false, 256, 256}, {3, false, 256, 256}, {2, true, 64, 64}, {2, false, 100, 64},
                        {2, false, 1 << 20, 2048}, {2, false, 1, 1}};
  double const splits[] = {500, 4000};
  int const total = 9000;
  std::vector<float> in = Noise(total, 11);
  in[100] = 4; // an impulse: one response whole
  // The sizes cycle and add up to 1922, so they keep shifting against the partitions. After four
  // rounds and four more blocks 738 samples remain, and the block of 1023 is cut to that.
  int const blocks[] = {1, 17, 256, 300, 1023, 64, 256, 5};
  for (Case const& c : cases)
  {
    MCrossoverFIRFFT<float> crossover;
    MCrossoverGeneralized iir;
    if (c.measured)
    {
      iir.Initialize(c.bands, splits, 48000, MCrossoverGeneralizedType::Slope24);
      crossover.InitializeByCrossover(c.bands, iir, 2048);
    }
    else
      crossover.Initialize(c.bands, splits, 48000, 2048, false);
    // Partitions are prepared after the filters are designed and before the state is reserved,
    // since ReservePartitioned follows the sizes chosen here.
    crossover.PreparePartitions(c.partition);
    ASSERT_EQ(crossover.GetPartitionSize(), c.expected) << c.partition;
    int const fftSize = crossover.GetFilter(0).GetFFTSize();
    ASSERT_EQ(fftSize, 4096);
    MCrossoverFIRFFT<float>::PartitionedState state;
    crossover.ReservePartitioned(state);
    ASSERT_TRUE(crossover.IsReady(state));
    std::vector<std::vector<float>> out(std::size_t(c.bands), std::vector<float>(std::size_t(total)));
    {
      MAllocationCounter counter;
      crossover.PreparePartitions(c.partition); // the same sizes: rebuilt in place
      // Three is the largest band count in the cases; a case with more bands needs a larger array
      // here and in the reset check below.
      float* targets[3];
      for (int done = 0, k = 0; done < total; ++k)
      {
        int const n = std::min(blocks[k % 8], total - done);
        for (int b = 0; b < c.bands; ++b)
          targets[b] = out[std::size_t(b)].data() + done;
        // All the bands are produced in one call from the shared input, so the output pointers are
        // moved on by done for every block.
        crossover.ProcessPartitioned(state, in.data() + done, targets, c.bands, n);
        done += n;
      }
      EXPECT_EQ(counter.GetCount(), 0);
    }
    for (int b = 0; b < c.bands; ++b)
    {
      MFIRFFT<float>& filter = crossover.GetFilter(b);
      // A band between two splits is a spectrum product, so its taps alone do not describe it.
      // Among the cases this is band 1 of the three-band one; measured bands are described by
      // their taps.
      bool const product = b >= 1 && b < c.bands - 1 && !c.measured;
      std::vector<float> response = product ? std::vector<float>(filter.GetSpectrum(), filter.GetSpectrum() + fftSize)
                                            : std::vector<float>(filter.GetTaps(), filter.GetTaps() + filter.GetTapCount());
      // The overlap-add form on the same input, for its own distance from SciPy.
      std::vector<float> overlapAdd(static_cast<std::size_t>(total));
      // The overlap-add state is separate from the partitioned one and reserved for 1023, the
      // largest block in the pattern.
      MFIRFFT<float>::StateFFT plain;
      filter.Reserve(plain, 1023);
      for (int done = 0, k = 0; done < total; ++k)
      {
        int const n = std::min(blocks[k % 8], total - done);
        filter.ProcessSamplesFFT(plain, in.data() + done, overlapAdd.data() + done, n);
        done += n;
      }
      // The fifth array is a flag: when set, the script unpacks the packed spectrum (DC, Nyquist,
      // then real and imaginary pairs) and transforms it back into a response. The convolution is
      // then shifted by F/2 = 2048 samples and cut to the input length, and both errors are
      // returned relative to its peak.
      std::vector<float> const result = MNumPyFloats::NumPy(
          "import scipy.signal\n"
          "x, h, ours, oa = a[0], a[1], a[2], a[3]\n"
          "F = 4096\n"
          "if a[4][0] > 0:\n"
          "    X = np.zeros(F // 2 + 1, complex); X[0] = h[0]; X[F // 2] = h[1]\n"
          "    X[1:F // 2] = h[2::2] + 1j * h[3::2]\n"
          "    h = np.fft.irfft(X, F)\n"
          "y = np.zeros(len(x)); y[F // 2:] = scipy.signal.convolve(x, h)[:len(x) - F // 2]\n"
          "peak = np.max(np.abs(y))\n"
          "r = [np.max(np.abs(ours - y)) / peak, np.max(np.abs(oa - y)) / peak, peak]",
          {in, response, out[std::size_t(b)], overlapAdd, {product ? 1.0f : 0.0f}});
      ASSERT_EQ(result.size(), 3u);
      // The errors are divided by the peak, so a nearly silent reference would make them
      // meaningless; this checks that the band carries a signal.
      EXPECT_GT(result[2], 0.01f) << "band " << b;
      EXPECT_LT(result[0], 2e-6) << c.bands << " bands, partition " << c.partition << ", band " << b
                                 << " (overlap-add: " << result[1] << ")";
      EXPECT_LT(result[1], 2e-6) << "overlap-add band " << b;
    }
    // A reset state starts from silence again: the first F/2 samples are zeros.
    MCrossoverFIRFFT<float>::ResetPartitioned(state);
    std::vector<float> again(std::size_t(c.bands) * 4096);
    float* targets[3];
    for (int b = 0; b < c.bands; ++b)
      targets[b] = again.data() + b * 4096;
    // Exactly half the FFT size is requested: the delay keeps the response to in[0] out of these
    // samples, so a non-zero value must come from history that the reset did not clear.
    crossover.ProcessPartitioned(state, in.data(), targets, c.bands, 2048);
    for (int b = 0; b < c.bands; ++b)
      EXPECT_TRUE(std::all_of(targets[b], targets[b] + 2048, [](float v) { return v == 0.0f; })) << b;
  }
}

// The float bands measured from a "24dB/oct" crossover against scipy directly: |rfft| of the taps against |H|² of
// the second-order Butterworths (sosfreqz), the Linkwitz-Riley magnitudes, within the truncation.
TEST(MCrossoverFIRFFTTest, FloatMeasuredBandsHaveScipysLinkwitzRileyMagnitudes)
{
  double const split = 1000;
  MCrossoverGeneralized iir;
  iir.Initialize(2, &split, 48000, MCrossoverGeneralizedType::Slope24);
  MCrossoverFIRFFT<float> measured;
  measured.InitializeByCrossover(2, iir, 2048);
  ASSERT_EQ(measured.GetFilterCount(), 2);
  for (int b = 0; b < 2; ++b)
  {
    MFIRFFT<float>& filter = measured.GetFilter(b);
    ASSERT_EQ(filter.GetTapCount(), 2048);
    // The centre is at index 1024, so tap 0 has no mirror partner; the symmetry check below
    // therefore covers 1024 ± k for k up to 1023.
    std::vector<float> taps(filter.GetTaps(), filter.GetTaps() + 2048);
    // The reference squares the magnitude because a Linkwitz-Riley filter of fourth order is two
    // equal second-order Butterworths in series. At the 1000 Hz split each has |H|² = 0.5, so both
    // bands are at half amplitude there. The bins are 48000/2048, about 23.4 Hz, apart.
    auto oracle = MPythonOracle::Inline(
      "import sys, numpy as np, scipy.signal as signal\n"
      "h = np.fromfile(sys.argv[1], dtype='<f4').astype(np.float64)\n"
      "n = len(h)\n"
      "sos = signal.butter(2, 1000.0, btype='" + std::string(b == 0 ? "lowpass" : "highpass") +
      "', fs=48000.0, output='sos')\n"
      "_, H = signal.sosfreqz(sos, worN=np.arange(n // 2 + 1) * 48000.0 / n, fs=48000.0)\n"
      "out = np.concatenate([np.abs(np.fft.rfft(h)), np.abs(H) ** 2])\n"
      "sys.stdout.buffer.write(out.astype('<f8').tobytes())\n");
    oracle.FileArgument(MOracleFormat::RawBytes(taps));
    ASSERT_TRUE(oracle.Run()) << oracle.Error();
    // The first 1025 values are the magnitudes of the taps and the next 1025 the reference, so bin
    // k is compared with entry 1025 + k.
    std::vector<double> both = FromRawBytes<double>(oracle.Output());
    ASSERT_EQ(both.size(), std::size_t(2 * 1025));
    for (std::size_t k = 1; k < 1025; ++k)
      ASSERT_NEAR(both[k], both[1025 + k], 2e-3) << "band " << b << " bin " << k;
    // Linear phase: symmetric about the centre, so every band has the same delay.
    for (int k = 1; k < 1024; ++k)
      ASSERT_NEAR(taps[std::size_t(1024 + k)], taps[std::size_t(1024 - k)], 1e-6) << b << " " << k;
  }
  // With equal latency the bands can be added without delaying one against the other.
  EXPECT_EQ(measured.GetFilter(0).GetLatency(), measured.GetFilter(1).GetLatency());
}

TEST(MCrossoverLevelTest, ProcessingAllocatesNothingUpToEightBands)
{
  ASSERT_TRUE(MAllocationCounter::IsAvailable());
  for (int bands = 1; bands <= 8; ++bands)
  {
    std::vector<double> thresholds;
    // One threshold fewer than bands: none for one band, and seven from -60 to -12 for eight.
    for (int k = 0; k + 1 < bands; ++k)
      thresholds.push_back(-60.0 + 8.0 * k);
    MCrossoverLevel level;
    level.Initialize(bands, thresholds.data(), int(thresholds.size()), 1);
    std::vector<float> in = Noise(1024, 12), levels(1024), out(1024);
    // The levels climb from -70 to just under 0, so they cross all the thresholds and the
    // processing meets both open and attenuated bands.
    for (std::size_t i = 0; i < levels.size(); ++i)
      levels[i] = -70.0f + 70.0f * float(i) / 1024.0f;
    std::vector<double> inD(in.begin(), in.end()), outD(1024);
    MAllocationCounter counter;
    for (int block = 0; block < 1024; block += 256)
      for (int b = 0; b < bands; ++b)
      {
        // Input, output and levels advance together, one level per sample. The levels stay in
        // float for the double samples as well.
        level.Process(b, in.data() + block, out.data() + block, 256, levels.data() + block);
        level.Process(b, inD.data() + block, outD.data() + block, 256, levels.data() + block);
      }
    EXPECT_EQ(counter.GetCount(), 0) << bands << " bands";
  }
}

TEST(MCrossoverLevelTest, TwoAndThreeBandGains)
{
  MCrossoverLevel level;
  double const threshold = -20;
  level.Initialize(2, &threshold, 1, 1);
  // With slope 1 the edges lie 6 dB either side of the threshold, at -26 and -14. Level -30 is
  // under -26, so band 0 is open, and it is 16 below -14, so band 1 gets -16 dB. At the threshold
  // itself both bands are 6 dB down.
  struct Case
  {
    float level;
    double band0, band1;
  } const cases[]{{-20, -6, -6}, {-30, 0, -16}, {-10, -16, 0}};
  for (Case const& c : cases)
  {
    std::vector<float> in(4, 0.5f), out(4), levels(4, c.level);
    level.Process(0, in.data(), out.data(), 4, levels.data());
    EXPECT_NEAR(Db(out[3] / 0.5), c.band0, 1e-4) << c.level;
    // Band 1 may overwrite the input because band 0 has already been computed from it into a
    // separate buffer.
    level.Process(1, in.data(), in.data(), 4, levels.data()); // in place
    EXPECT_NEAR(Db(in[3] / 0.5), c.band1, 1e-4) << c.level;
  }
  double const thresholds[]{-40, -10};
  level.Initialize(3, thresholds, 2, 1);
  // The middle band is attenuated from both sides. Its edges are -40 + 6 = -34 and -10 - 6 = -16,
  // so -60 and 10 both lie 26 dB outside and give -26 dB.
  for (float v : {-60.0f, 10.0f})
  {
    float in = 1, out = 0;
    level.Process(1, &in, &out, 1, &v);
    EXPECT_LT(Db(out), -20) << v;
  }
  // -25 lies between -34 and -16, so neither edge attenuates and the gain is exactly 0 dB.
  float v = -25, in = 1, out = 0;
  level.Process(1, &in, &out, 1, &v);
  EXPECT_NEAR(out, 1.0f, 1e-6);

  // One band has no thresholds, so a null pointer with a count of zero must be accepted. With no
  // edges the gain is 1, and the output is compared for equality, not within a tolerance.
  level.Initialize(1, nullptr, 0, 1);
  std::vector<float> x = Noise(9, 1), y(9), levels(9, -3);
  level.Process(0, x.data(), y.data(), 9, levels.data());
  EXPECT_EQ(x, y);
}

// The gain sum is formed in double over the edges and rounded once to single precision, then exponentiated in
// double and rounded again: numpy doing the same gives every sample bit for bit, at four bands and a module slope.
TEST(MCrossoverLevelTest, GainsMatchNumpyBitForBit)
{
  double const thresholds[]{-47.3, -21.9, -8.05};
  // The script repeats this expression and the thresholds. Both must change together and keep the
  // order of multiplication, since a last-bit difference in the slope can change the output bits.
  double const slope = 10 * 0.63 * 0.63 * 0.63 + 0.1;
  MCrossoverLevel level;
  level.Initialize(4, thresholds, 3, slope);
  std::vector<float> in = Noise(2000, 3), levels(2000);
  for (std::size_t i = 0; i < levels.size(); ++i)
    levels[i] = float(-70.0 + 75.0 * double(i) / 1999.0);
  std::vector<float> got;
  for (int b = 0; b < 4; ++b)
  {
    std::vector<float> out(in.size());
    level.Process(b, in.data(), out.data(), int(in.size()), levels.data());
    got.insert(got.end(), out.begin(), out.end());
  }
  // For band b the script adds one term for each threshold: those below it attenuate levels under
  // t + 6/s, the others levels over t - 6/s, and each term is capped at 0 dB. The casts to float32
  // sit where the class rounds, and moving one would break bit equality.
  auto oracle = MPythonOracle::Inline(
    "import sys, numpy as np\n"
    "x = np.fromfile(sys.argv[1], dtype='<f4')\n"
    "v = np.fromfile(sys.argv[2], dtype='<f4').astype(np.float64)\n"
    "t = np.array([-47.3, -21.9, -8.05]); s = 10 * 0.63 * 0.63 * 0.63 + 0.1\n"
    "up, lo = t + 6 / s, t - 6 / s\n"
    "out = []\n"
    "for b in range(4):\n"
    "    g = np.zeros_like(v)\n"
    "    for k in range(b): g += np.minimum(s * (v - up[k]), 0.0)\n"
    "    for k in range(b, 3): g += np.minimum(s * (lo[k] - v), 0.0)\n"
    "    g = g.astype(np.float32).astype(np.float64) * 0.11512925464970228\n"
    "    out.append(x * np.exp(g).astype(np.float32))\n"
    "sys.stdout.buffer.write(np.concatenate(out).astype('<f4').tobytes())\n");
  oracle.FileArgument(MOracleFormat::RawBytes(in)).FileArgument(MOracleFormat::RawBytes(levels));
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::vector<float> want = FromRawBytes<float>(oracle.Output());
  ASSERT_EQ(want.size(), got.size());
  int differing = 0;
  // Counting the mismatches gives one failure with their number instead of up to 8000 messages. A
  // NaN counts as differing, since it equals nothing.
  for (std::size_t i = 0; i < got.size(); ++i)
    differing += got[i] != want[i];
  EXPECT_EQ(differing, 0);
}

TEST(MCrossoverLevelTest, ZeroSlopeStaysFinite)
{
  MCrossoverLevel level;
  double const threshold = -20;
  // The edges lie 6/slope from the threshold, which is infinite at slope 0, and multiplying that
  // by 0 would give NaN. The expected result is the limit: -6 dB in both bands at any level.
  level.Initialize(2, &threshold, 1, 0);
  for (float v : {-100.0f, -20.0f, 0.0f})
    for (int b = 0; b < 2; ++b)
    {
      // Starting from -1 exposes a call that writes nothing: -1 is finite, but its decibel value
      // is NaN and fails the second check.
      float in = 1, out = -1;
      level.Process(b, &in, &out, 1, &v);
      EXPECT_TRUE(std::isfinite(out)) << v << " " << b;
      EXPECT_NEAR(Db(out), -6, 1e-3);
    }
}

TEST(MCrossoverPanoramaTest, GainsAndBandSums)
{
  MCrossoverPanorama pan;
  double position = 0.5;
  pan.Initialize(2, &position, false);
  // For each channel the gains of the bands add up to 1, here 2/3 + 1/3, which is why the band
  // outputs add up to the input below.
  EXPECT_NEAR(pan.GetFirstGain(0), 2.0 / 3, 1e-12);
  EXPECT_NEAR(pan.GetFirstGain(1), 1.0 / 3, 1e-12);
  EXPECT_NEAR(pan.GetSecondGain(0), 1.0 / 3, 1e-12);
  EXPECT_NEAR(pan.GetSecondGain(1), 2.0 / 3, 1e-12);
  std::vector<float> l = Noise(64, 1), r = Noise(64, 2);
  std::vector<float> l0(64), r0(64), l1(64), r1(64);
  pan.Process(0, l.data(), r.data(), l0.data(), r0.data(), 64);
  pan.Process(1, l.data(), r.data(), l1.data(), r1.data(), 64);
  for (int i = 0; i < 64; ++i)
  {
    ASSERT_NEAR(l0[std::size_t(i)] + l1[std::size_t(i)], l[std::size_t(i)], 1e-6);
    ASSERT_NEAR(r0[std::size_t(i)] + r1[std::size_t(i)], r[std::size_t(i)], 1e-6);
    // This holds from the first sample, so a first Initialize applies its gains at once instead of
    // ramping to them.
    ASSERT_NEAR(l0[std::size_t(i)], l[std::size_t(i)] * 2 / 3, 1e-6);
  }

  MCrossoverPanorama zero;
  position = 0;
  // At position 0 the first channel is shared equally, and the second goes wholly to band 1. The
  // sums are still 1 per channel.
  zero.Initialize(2, &position, false);
  EXPECT_DOUBLE_EQ(zero.GetFirstGain(0), 0.5);
  EXPECT_DOUBLE_EQ(zero.GetFirstGain(1), 0.5);
  EXPECT_DOUBLE_EQ(zero.GetSecondGain(0), 0);
  EXPECT_DOUBLE_EQ(zero.GetSecondGain(1), 1);

  MCrossoverPanorama ms;
  // A single band has no positions, so null is passed. It must return its input, within rounding,
  // with the last argument set as well.
  ms.Initialize(1, nullptr, true);
  std::vector<float> ol(64), orr(64);
  ms.Process(0, l.data(), r.data(), ol.data(), orr.data(), 64);
  for (int i = 0; i < 64; ++i)
  {
    ASSERT_NEAR(ol[std::size_t(i)], l[std::size_t(i)], 1e-6);
    ASSERT_NEAR(orr[std::size_t(i)], r[std::size_t(i)], 1e-6);
  }

  // Positions outside 0 to 1 that cancel a sum leave finite gains.
  MCrossoverPanorama odd;
  double const positions[]{1.5, 1.5};
  odd.Initialize(3, positions, false);
  for (int b = 0; b < 3; ++b)
    EXPECT_TRUE(std::isfinite(odd.GetFirstGain(b)) && std::isfinite(odd.GetSecondGain(b))) << b;
}

TEST(MCrossoverPanoramaTest, SameBandCountRampsOnceChangedCountAppliesAtOnce)
{
  MCrossoverPanorama pan;
  double position = 0.5;
  pan.Initialize(2, &position, false);
  position = 0;
  // Initialising again with the same band count keeps the old gains as the start of a ramp, which
  // the next Process call on a band runs through.
  pan.Initialize(2, &position, false); // band 0: left 2/3 → 1/2, right 1/3 → 0
  // An input of ones makes the output samples equal to the gains, so the ramp can be read off
  // directly.
  std::vector<float> ones(8, 1.0f), l(8), r(8);
  pan.Process(0, ones.data(), ones.data(), l.data(), r.data(), 8);
  // The ramp divides by the block length and starts at the old gain, so its last sample stops one
  // step short: the left gain at i = 7 is 2/3 - 7/48, about 0.521. The target 0.5 is reached at
  // the start of the next block.
  for (int i = 0; i < 8; ++i)
  {
    ASSERT_NEAR(l[std::size_t(i)], 2.0 / 3 + i * (0.5 - 2.0 / 3) / 8, 1e-6) << i;
    ASSERT_NEAR(r[std::size_t(i)], 1.0 / 3 - i * (1.0 / 3) / 8, 1e-6) << i;
  }
  pan.Process(0, ones.data(), ones.data(), l.data(), r.data(), 8);
  EXPECT_NEAR(l[0], 0.5f, 1e-7);
  EXPECT_NEAR(r[0], 0.0f, 1e-7);
  // A zero-sample call consumes the ramp.
  pan.Process(1, ones.data(), ones.data(), l.data(), r.data(), 0);
  // Ramps are kept per band: the two calls on band 0 left band 1's ramp pending, and the empty
  // call used it up. So this block already starts at the new gains, 1/2 and 1.
  pan.Process(1, ones.data(), ones.data(), l.data(), r.data(), 8);
  EXPECT_NEAR(l[0], 0.5f, 1e-7);
  EXPECT_NEAR(r[0], 1.0f, 1e-7);
  // A changed band count applies at once.
  double const positions[]{0.25, 0.75};
  // Going from two bands to three leaves no matching old gains to ramp from, so the first and last
  // sample of the block must both have the new gain.
  pan.Initialize(3, positions, false);
  pan.Process(0, ones.data(), ones.data(), l.data(), r.data(), 8);
  EXPECT_NEAR(l[0], float(pan.GetFirstGain(0)), 1e-7);
  EXPECT_NEAR(l[7], float(pan.GetFirstGain(0)), 1e-7);
  // Up to 8 bands allocate nothing in processing.
  std::vector<double> eight{0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7};
  // Eight bands take seven positions. The set-up is done before the counter starts, so just the
  // processing has to be free of allocations.
  pan.Initialize(8, eight.data(), true);
  MAllocationCounter counter;
  for (int b = 0; b < 8; ++b)
    pan.Process(b, ones.data(), ones.data(), l.data(), r.data(), 8);
  EXPECT_EQ(counter.GetCount(), 0);
}
