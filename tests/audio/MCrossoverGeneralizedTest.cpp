// Generalized IIR crossover in double precision and the linear-phase bands derived from it: Linkwitz-Riley band
// shapes against scipy's Butterworth designs, sums of the bands for the eight types, the optimised order against
// band-by-band processing, the centred FIR bands, short tap counts, contract checks and processing without
// allocation.
#include "audio/MCrossoverGeneralized.h"

#include "audio/kernels/MKernels.h"
#include "kernel/MDebugCheck.h"
#include "support/MAllocationCounter.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <string>
#include <vector>

using MOracleFormat::FromRawBytes;

namespace
{
  constexpr double Rate = 48000;

  // The generator is seeded by the caller, so a test sees the same samples on each run and a
  // failure repeats. Tests that need two unlike streams pass two seeds.
  std::vector<double> Noise(int n, unsigned seed)
  {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> value(-1, 1);
    std::vector<double> x(static_cast<std::size_t>(n));
    for (double& v : x)
      v = value(random);
    return x;
  }

  // |DFT|² of a response at bins 0 .. n/2 (plain double DFT through the recurrence-free direct sum on a few bins
  // would be slow; the FFT of the library's layer is checked elsewhere against numpy).
  std::vector<double> PowerSpectrum(std::vector<double> h)
  {
    // The vector is taken by value because Forward overwrites its argument with the spectrum; the
    // caller's response stays as it was.
    int const n = int(h.size());
    MFFT<double> fft;
    fft.SetSize(n);
    fft.Forward(h.data());
    std::vector<double> p(static_cast<std::size_t>(n / 2 + 1));
    // Forward packs the n/2 + 1 bins of a real signal into n doubles: DC in h[0], Nyquist in h[1],
    // then real and imaginary pairs. For n = 8, bin 1 is h[2], h[3], bin 3 is h[6], h[7], and bin
    // 4 is h[1].
    p[0] = h[0] * h[0];
    p[std::size_t(n / 2)] = h[1] * h[1];
    for (int k = 1; k < n / 2; ++k)
      p[std::size_t(k)] =
          h[std::size_t(2 * k)] * h[std::size_t(2 * k)] + h[std::size_t(2 * k + 1)] * h[std::size_t(2 * k + 1)];
    return p;
  }

  // Runs one band over the whole input from a new, silent state. Calls for different bands share
  // no memory, so their outputs line up sample by sample and can be summed.
  std::vector<double> Band(MCrossoverGeneralized& x, int band, std::vector<double> const& in)
  {
    MCrossoverGeneralized::State state;
    std::vector<double> out(in.size());
    x.Process(state, band, in.data(), out.data(), int(in.size()));
    return out;
  }

  // n must be at least 1, because the first sample is written without a check.
  std::vector<double> Impulse(int n)
  {
    std::vector<double> h(static_cast<std::size_t>(n), 0.0);
    h[0] = 1;
    return h;
  }

  std::vector<double> Butter(int order, double f, int n, char const* kind)
  {
    MPythonOracle oracle("tests/audio/spectral_oracle.py");
    oracle.Argument("butter").Argument(std::to_string(order)).Argument(std::to_string(f));
    oracle.Argument(std::to_string(Rate)).Argument(std::to_string(n)).Argument(kind);
    // EXPECT is used because ASSERT returns without a value and compiles only in void functions.
    // After a failed run the output is still converted, and the caller's size check then stops the
    // test.
    EXPECT_TRUE(oracle.Run()) << oracle.Error();
    return FromRawBytes<double>(oracle.Output());
  }
} // namespace

TEST(MCrossoverGeneralized, TypeNames)
{
  // The list follows the values of the enumeration, so the index t ties each name to its type in
  // both directions: value to name, and name back to value through ParseString.
  char const* expected[] = {"6dB/oct A", "6dB/oct B", "12dB/oct", "24dB/oct",
                            "48dB/oct",  "72dB/oct",  "96dB/oct", "120dB/oct"};
  for (int t = 0; t < 8; ++t)
  {
    EXPECT_STREQ(MCrossoverGeneralizedType::Names[t], expected[t]);
    EXPECT_EQ(MCrossoverGeneralizedType::ParseString(MStringT<60>(expected[t])), t);
  }
}

TEST(MCrossoverGeneralized, TwoBandsHaveTheLinkwitzRileyShapesOfScipysButterworths)
{
  // The response must have died away by sample n, or its cut tail would show in the spectrum. The
  // bins lie 48000 / 32768, about 1.46 Hz, apart, so the 1 kHz split falls near bin 683.
  int const n = 32768;
  double const f = 1000;
  for (int type = 2; type <= 7; ++type)
  {
    MCrossoverGeneralized x;
    x.Initialize(2, &f, Rate, MCrossoverGeneralizedType::Enum(type));
    std::vector<double> low = Band(x, 0, Impulse(n)), high = Band(x, 1, Impulse(n));
    // Type 2 squares one first-order Butterworth; type t ≥ 3 squares the Butterworth of order 2(t − 2).
    int const order = type == 2 ? 1 : 2 * (type - 2);
    // Squaring doubles the slope: type 7 gives order 2 · (7 − 2) = 10, that is 60 dB per octave,
    // and its square the 120 of the type's name. The oracle's values are therefore compared with
    // the magnitude of the band, the root of its power.
    std::vector<double> lowExpected = Butter(order, f, n, "lowpass"), highExpected = Butter(order, f, n, "highpass");
    std::vector<double> lowPower = PowerSpectrum(low), highPower = PowerSpectrum(high);
    ASSERT_EQ(lowExpected.size(), lowPower.size());
    for (std::size_t k = 1; k < lowPower.size(); ++k)
    {
      ASSERT_NEAR(std::sqrt(lowPower[k]), lowExpected[k], 1e-6) << "type " << type << " bin " << k;
      ASSERT_NEAR(std::sqrt(highPower[k]), highExpected[k], 1e-6) << "type " << type << " bin " << k;
    }
    std::vector<double> sum(low.size());
    for (std::size_t i = 0; i < sum.size(); ++i)
      sum[i] = low[i] + high[i];
    for (double p : PowerSpectrum(sum))
      ASSERT_NEAR(p, 1.0, 1e-6) << "the sum is an all-pass, type " << type;
    if (type == 2)
    {
      // The high band comes out negated: the plain high-pass of Q 0.5 is its opposite.
      MFilter hp;
      // Q 0.5 puts both poles at one real point, the square of a first-order section. With the
      // split at s = j, low minus high is (1 − s²) / (1 + s)² = (1 − s) / (1 + s), an all-pass.
      // Added without the sign change, 1 + s² would vanish at the split and leave a hole there.
      hp.Initialize(MFilterType::HighPass, 0, f, Rate, 0.5);
      MFilterState state;
      std::vector<double> direct = Impulse(64);
      MFilterMultiProcessSamplesDoublePtr(&hp, &state, 1, direct.data(), direct.data(), 64, 0);
      for (int i = 0; i < 64; ++i)
        EXPECT_NEAR(high[std::size_t(i)], -direct[std::size_t(i)], 1e-15);
    }
  }
}

TEST(MCrossoverGeneralized, SumsOfTheBandsForEveryTypeAtTwoAndFourBands)
{
  // A crossover of n bands has n − 1 split frequencies, so two bands use only 150 Hz and one band
  // uses none of the list.
  double const splits[] = {150, 1200, 6000};
  int const n = 32768;
  for (int bands : {1, 2, 4})
    for (int type = 0; type <= 7; ++type)
    {
      MCrossoverGeneralized x;
      x.Initialize(bands, splits, Rate, MCrossoverGeneralizedType::Enum(type));
      // Types 0 and 1 are compared with the input sample by sample, so noise serves. The others
      // sum to an all-pass, which changes phase, so only the spectrum of an impulse response can
      // be compared.
      std::vector<double> in = type <= 1 ? Noise(4096, 3) : Impulse(n), sum(in.size(), 0.0);
      for (int b = 0; b < bands; ++b)
      {
        std::vector<double> band = Band(x, b, in);
        for (std::size_t i = 0; i < sum.size(); ++i)
          sum[i] += band[i];
      }
      // A single band passes the input through whatever its type, so it takes the exact check too
      // and skips the spectrum.
      if (type <= 1 || bands == 1)
      {
        for (std::size_t i = 0; i < sum.size(); ++i)
          ASSERT_NEAR(sum[i], in[i], 1e-12) << "the first-order bands add up to the input; type " << type;
        continue;
      }
      // The limit applies to the magnitude, hence the root below: 0.13 allows 0.87 to 1.13, about
      // −1.2 to +1.1 dB.
      double const tolerance = type == 2 && bands > 2 ? 0.13 : 1e-6; // type 2 is near flat beyond two bands
      for (double p : PowerSpectrum(sum))
        ASSERT_NEAR(std::sqrt(p), 1.0, tolerance) << "type " << type << ", " << bands << " bands";
    }
}

TEST(MCrossoverGeneralized, OptimizedEqualsProcessBandByBand)
{
  double const splits[] = {90, 400, 2500, 9000};
  std::vector<double> in = Noise(5000, 5);
  // The sizes cover a single sample, the full reserved 1024 and an empty block, which must leave
  // both kinds of state unchanged. One round is 2292 samples; after two rounds and blocks of 1 and
  // 64, the 500 is cut to the remaining 351.
  std::vector<int> const blocks{1, 64, 500, 3, 1024, 0, 700};
  for (int bands : {1, 2, 3, 5})
    for (int type = 0; type <= 7; ++type)
    {
      MCrossoverGeneralized x;
      x.Initialize(bands, splits, Rate, MCrossoverGeneralizedType::Enum(type));
      // Process keeps one state per band, while ProcessOptimized shares one state among all bands
      // of a block. That is why the loop over bands lies inside the loop over blocks: the
      // optimised calls must go from band 0 upwards on the same input.
      std::vector<MCrossoverGeneralized::State> plain(static_cast<std::size_t>(bands));
      MCrossoverGeneralized::StateOptimized<double> optimized;
      optimized.Reserve(bands, 1024);
      std::vector<double> a(1024), b(1024);
      int done = 0;
      for (std::size_t k = 0; done < int(in.size()); ++k)
      {
        int const n = std::min(blocks[k % blocks.size()], int(in.size()) - done);
        for (int band = 0; band < bands; ++band)
        {
          x.Process(plain[std::size_t(band)], band, in.data() + done, a.data(), n);
          x.ProcessOptimized(optimized, band, in.data() + done, b.data(), n);
          for (int i = 0; i < n; ++i)
            ASSERT_NEAR(a[std::size_t(i)], b[std::size_t(i)], 1e-12)
                << "type " << type << " bands " << bands << " band " << band << " at " << done + i;
        }
        done += n;
      }
    }
}

TEST(MCrossoverGeneralized, StatesKeepTheirMemoryUntilTheBandCountChanges)
{
  double const splits[] = {300, 3000, 8000};
  MCrossoverGeneralized x;
  x.Initialize(3, splits, Rate, MCrossoverGeneralizedType::Slope48);
  MCrossoverGeneralized::State state;
  std::vector<double> in = Noise(256, 6), out(256);
  x.Process(state, 0, in.data(), out.data(), 256);
  // The slot count depends on the bands and not on the slope: 4 · 3² = 36 here, then 4 · 4² = 64
  // and 4 · 8² = 256 below.
  EXPECT_EQ(state.Slots.GetCount(), 36);
  double const memory = state.Slot(2, 0).States[0].Y1;
  // Without a value other than zero here, the later check that the memory was kept could pass on a
  // state that had been cleared.
  EXPECT_NE(memory, 0.0);
  double const moved[] = {350, 2900};
  x.Initialize(3, moved, Rate, MCrossoverGeneralizedType::Slope24);
  state.SetBandCount(3);
  EXPECT_EQ(state.Slot(2, 0).States[0].Y1, memory) << "same band count: memory kept";
  x.Initialize(4, splits, Rate, MCrossoverGeneralizedType::Slope24);
  // A call with no samples is enough to resize the state to the new band count. As nothing is
  // filtered, the zeros found below come from the reset alone.
  x.Process(state, 3, in.data(), out.data(), 0);
  EXPECT_EQ(state.Slots.GetCount(), 64);
  for (auto const& slot : state.Slots)
    for (auto const& s : slot.States)
      ASSERT_EQ(s.Y1, 0.0) << "a new band count starts from silence";
  MCrossoverGeneralized::State big;
  // Eight bands need seven splits. The temporary vector ends with this statement, so the pointer
  // may be read only during the call.
  x.Initialize(8, std::vector<double>{100, 200, 400, 800, 1600, 3200, 6400}.data(), Rate,
               MCrossoverGeneralizedType::Slope120);
  big.SetBandCount(8); // beyond the inline room
  EXPECT_EQ(big.Slots.GetCount(), 256);
}

TEST(MCrossoverGeneralized, ProcessingAllocatesNothingAfterSetUp)
{
  double const splits[] = {100, 1000, 5000};
  MCrossoverGeneralized x;
  x.Initialize(4, splits, Rate, MCrossoverGeneralizedType::Slope72);
  MCrossoverGeneralized::State plain;
  MCrossoverGeneralized::StateOptimized<double> optimized;
  // Process resizes a state whose band count differs, so both states get their count before the
  // counter starts.
  plain.SetBandCount(4);
  optimized.SetBandCount(4);
  optimized.Reserve(4, 512);
  std::vector<double> in = Noise(512, 7), out(512);
  // Counting begins here, after the vectors, the states and the reserve of 512 samples have taken
  // their memory.
  MAllocationCounter counter;
  for (int block = 0; block < 4; ++block)
    for (int band = 0; band < 4; ++band)
    {
      x.Process(plain, band, in.data(), out.data(), 512);
      x.ProcessNoAP(plain, band, in.data(), out.data(), 512);
      // The lengths 512, 511, 510 and 509 stay within the reserve, so a change of block size must
      // not cause a new allocation either.
      x.ProcessOptimized(optimized, band, in.data(), out.data(), 512 - block);
    }
  EXPECT_EQ(counter.GetCount(), 0);
}

#if VH_DEBUG_CHECKS
TEST(MCrossoverGeneralized, OptimizedChecksItsCallingOrderInDebugBuilds)
{
  // The vector is static so that the hook, a lambda without captures, can reach it. It then
  // outlives the test body, so it is cleared for the case that the test runs again in the same
  // process.
  static std::vector<std::string> reasons;
  reasons.clear();
  MDebugCheckHook previous = MSetDebugCheckHook([](char const* reason) { reasons.emplace_back(reason); });
  double const splits[] = {100, 1000};
  MCrossoverGeneralized x;
  x.Initialize(3, splits, Rate, MCrossoverGeneralizedType::Slope24);
  MCrossoverGeneralized::StateOptimized<double> state;
  state.Reserve(3, 64);
  std::vector<double> in = Noise(64, 8), other = Noise(64, 9), out(64);
  x.ProcessOptimized(state, 0, in.data(), out.data(), 64);
  x.ProcessOptimized(state, 2, in.data(), out.data(), 64); // band 1 skipped
  // Starting again at band 0 is allowed even after a broken pass, so this call adds no reason. The
  // two expected reasons come from the skipped band and from the changed input.
  x.ProcessOptimized(state, 0, in.data(), out.data(), 64);
  x.ProcessOptimized(state, 1, other.data(), out.data(), 64); // another input
  // The earlier hook is put back before the result is checked, so later tests do not report into
  // this vector.
  MSetDebugCheckHook(previous);
  EXPECT_EQ(reasons.size(), 2u);
}
#endif

TEST(MCrossoverFIRFFT, LinearPhaseBandsAreCentredWithTheIIRMagnitudes)
{
  double const splits[] = {800, 5000};
  MCrossoverGeneralized x;
  x.Initialize(3, splits, Rate, MCrossoverGeneralizedType::Slope24);
  MCrossoverFIRFFT<double> fir;
  // The requested 1000 taps become 1024, the next power of two, and the FFT is twice that.
  fir.InitializeByCrossover(3, x, 1000);
  ASSERT_EQ(fir.GetFilterCount(), 3);
  // A 24 dB/oct band is the square of a second-order Butterworth. Asking for n = 1024 gives the
  // same bin spacing as the 1024 taps.
  std::vector<double> lowExpected = Butter(2, 800, 1024, "lowpass");
  for (int b = 0; b < 3; ++b)
  {
    MFIRFFT<double>& f = fir.GetFilter(b);
    ASSERT_EQ(f.GetTapCount(), 1024);
    EXPECT_EQ(f.GetFFTSize(), 2048);
    double const* h = f.GetTaps();
    // Tap 0 has no partner, since its mirror image would be tap 1024, so k ends at 511.
    for (int k = 1; k < 512; ++k)
      ASSERT_NEAR(h[512 + k], h[512 - k], 1e-12) << "band " << b << " symmetric about 512";
  }
  // The low band's magnitude follows the IIR band: |LP|² of the Butterworth (truncation of the response aside).
  std::vector<double> taps(fir.GetFilter(0).GetTaps(), fir.GetFilter(0).GetTaps() + 1024);
  std::vector<double> power = PowerSpectrum(taps);
  for (std::size_t k = 1; k < power.size(); ++k)
    ASSERT_NEAR(std::sqrt(power[k]), lowExpected[k], 2e-3) << k;
  // A stream through every band: the bands sum to the input delayed by the latency, within the magnitude error of
  // the all-pass prefix left out.
  std::vector<double> in = Noise(8000, 10), sum(8000, 0.0);
  for (int b = 0; b < 3; ++b)
  {
    MFIRFFT<double>::StateFFT state;
    std::vector<double> out(8000);
    fir.GetFilter(b).ProcessSamplesFFT(state, in.data(), out.data(), 8000);
    for (std::size_t i = 0; i < sum.size(); ++i)
      sum[i] += out[i];
  }
  // The reported latency is that of the block processing only. The 512 samples by which the
  // centred taps delay the signal come on top, so in[0] comes out at 1536, where the comparison
  // starts.
  EXPECT_EQ(fir.GetFilter(0).GetLatency(), 1024);
  double error = 0, energy = 0;
  for (int i = 1024 + 512; i < 8000; ++i)
  {
    double d = sum[std::size_t(i)] - in[std::size_t(i - 1024 - 512)];
    error += d * d;
    energy += in[std::size_t(i - 1536)] * in[std::size_t(i - 1536)];
  }
  EXPECT_LT(error / energy, 0.05) << "the bands add up to the input delayed by half the taps and the latency";
}

TEST(MCrossoverFIRFFT, ShortLengthsAndFirstOrderTypesEnd)
{
  double const f = 1000;
  for (int type : {0, 3})
    for (int length : {0, 1, 2, 3, 5})
    {
      MCrossoverGeneralized x;
      x.Initialize(2, &f, Rate, MCrossoverGeneralizedType::Enum(type));
      MCrossoverFIRFFT<double> fir;
      // Lengths down to 0 must still give a usable filter: with an FFT of at least 2 points each
      // block can advance, while a block of no samples would never reach the end of the stream.
      fir.InitializeByCrossover(2, x, length);
      ASSERT_EQ(fir.GetFilterCount(), 2);
      for (int b = 0; b < 2; ++b)
      {
        MFIRFFT<double>& filter = fir.GetFilter(b);
        EXPECT_GE(filter.GetFFTSize(), 2) << length;
        MFIRFFT<double>::StateFFT state;
        std::vector<double> in = Noise(100, 11), out(100);
        filter.ProcessSamplesFFT(state, in.data(), out.data(), 100); // ends: blocks of at least one sample
        for (double v : out)
          ASSERT_TRUE(std::isfinite(v));
      }
    }
  MCrossoverGeneralized x;
  // One band has no split frequency, so a null list is accepted.
  x.Initialize(1, nullptr, Rate, MCrossoverGeneralizedType::Slope24);
  MCrossoverFIRFFT<double> fir;
  fir.InitializeByCrossover(1, x, 512);
  EXPECT_EQ(fir.GetFilterCount(), 0) << "one band needs no filter";
}
